/*
 * Converts QVariants of many types into the few forms that fields hold, and compares them.
 * CoerceValue chooses by field type and gives null, text, qint64, double, bool or bytes, or throws
 * DataError. CompareValues ranks two values by trying numbers, text, numeric text and bytes before
 * it falls back to text; CompareForSort deals with nulls before calling it, and SameValue demands
 * the same type as well. The helpers classify values by metatype id. Dates are ranked as doubles,
 * by way of FromQDate and FromQDateTime.
 */
#include "platform/data/valueutil.h"

#include "platform/format/format.h"

#include <QDate>
#include <QDateTime>
#include <cmath>
#include <cstring>
#include <limits>

namespace zl24::data {

namespace {

// Bool is not among them: CoerceValue turns true into -1, not 1, and needs a branch of its own for
// it.
bool IsIntegralId(int id)
{
    switch (id) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

bool IsFloatId(int id)
{
    return id == QMetaType::Double || id == QMetaType::Float;
}

// Gives the string inside the variant without a copy. The caller must have checked that the type
// is QString and must keep the variant alive.
const QString& StringRef(const QVariant& v)
{
    return *static_cast<const QString*>(v.constData());
}

// Text of a non-text value, as a text field takes it.
QString TextFromValue(const QVariant& v)
{
    const int id = v.metaType().id();
    if (id == QMetaType::QString)
        return StringRef(v);
    // quint64 needs the unsigned route, since values above 2^63-1 do not fit a qint64.
    if (IsIntegralId(id))
        return id == QMetaType::ULongLong ? QString::number(v.toULongLong()) : QString::number(v.toLongLong());
    if (IsFloatId(id))
        return FloatToStr(v.toDouble());
    if (id == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    if (id == QMetaType::QDate)
        return DateToStr(FromQDate(v.toDate()));
    if (id == QMetaType::QDateTime)
        return DateTimeToStr(FromQDateTime(v.toDateTime()));
    if (id == QMetaType::QByteArray)
        return QString::fromUtf8(v.toByteArray());
    return v.toString();
}

[[noreturn]] void NotConvertible(const QString& fieldName, const QVariant& v, const QString& kind)
{
    QString shown = TextFromValue(v);
    if (shown.size() > 60)
        shown = shown.left(60) + QStringLiteral("...");
    // All three texts go into one arg call, so a "%2" inside the shown value is not taken for a
    // placeholder.
    throw DataError(QStringLiteral("'%1' ist kein gültiger %2 für das Feld '%3'").arg(shown, kind, fieldName));
}

constexpr double kInt64Limit = 9223372036854775808.0;   // 2^63

// 2^63 is exact as a double; 2^63-1 is not and would round up to it. Hence the upper limit is
// excluded, while -2^63 is a valid qint64 and included.
bool DoubleFitsInt64(double d)
{
    return std::isfinite(d) && d >= -kInt64Limit && d < kInt64Limit;
}

// Case and outer blanks do not matter. "-1" counts as true, matching the -1 that CoerceValue makes
// of true for number fields; "2" is refused, although the number 2 counts as true there. When the
// result is false, out is left as it was.
bool ParseBool(const QString& text, bool& out)
{
    const QString s = text.trimmed().toLower();
    static const QStringList yes = {QStringLiteral("true"), QStringLiteral("wahr"), QStringLiteral("ja"),
                                    QStringLiteral("j"), QStringLiteral("t"), QStringLiteral("y"),
                                    QStringLiteral("yes"), QStringLiteral("1"), QStringLiteral("-1")};
    static const QStringList no = {QStringLiteral("false"), QStringLiteral("falsch"), QStringLiteral("nein"),
                                   QStringLiteral("n"), QStringLiteral("f"), QStringLiteral("no"), QStringLiteral("0")};
    if (yes.contains(s)) {
        out = true;
        return true;
    }
    if (no.contains(s)) {
        out = false;
        return true;
    }
    return false;
}

}  // namespace

bool IsNullValue(const QVariant& v)
{
    return !v.isValid() || v.metaType().id() == QMetaType::Nullptr;
}

bool IsNumericValue(const QVariant& v)
{
    const int id = v.metaType().id();
    return IsIntegralId(id) || IsFloatId(id) || id == QMetaType::Bool;
}

// size applies to text fields alone, and only with cut set; a size of 0 or less sets no limit.
// Blank text becomes null for number, date and Bool fields but stays text in text fields.
QVariant CoerceValue(FieldType t, int size, const QString& fieldName, const QVariant& v, bool cut)
{
    if (IsNullValue(v))
        return QVariant();
    const int id = v.metaType().id();
    switch (t) {
    case FieldType::String:
    case FieldType::Memo: {
        if (id == QMetaType::QString && (!cut || size <= 0 || StringRef(v).size() <= size))
            return v;
        QString s = TextFromValue(v);
        if (cut && size > 0 && s.size() > size) {
            // size counts UTF-16 units: with size 5 and a high surrogate as the fifth unit, 4
            // units remain.
            qsizetype n = size;
            if (s.at(n - 1).isHighSurrogate())
                --n;   // never keep half a character
            s.truncate(n);
        }
        return QVariant(s);
    }
    case FieldType::Int16:
    case FieldType::Int32:
    case FieldType::Int64: {
        qint64 i = 0;
        if (IsIntegralId(id)) {
            if (id == QMetaType::ULongLong || id == QMetaType::ULong) {
                const quint64 u = v.toULongLong();
                if (u > quint64(std::numeric_limits<qint64>::max()))
                    NotConvertible(fieldName, v, QStringLiteral("Integerwert"));
                i = qint64(u);
            } else {
                i = v.toLongLong();
            }
        } else if (IsFloatId(id)) {
            const double d = v.toDouble();
            if (!DoubleFitsInt64(d))
                NotConvertible(fieldName, v, QStringLiteral("Integerwert"));
            i = RoundBankers(d);
        } else if (id == QMetaType::Bool) {
            i = v.toBool() ? -1 : 0;
        } else if (id == QMetaType::QString) {
            const QString s = StringRef(v).trimmed();
            if (s.isEmpty())
                return QVariant();
            // Text that is no plain integer may still be a whole number in float notation. A
            // fraction is refused in text, while a floating-point variant is rounded above.
            if (!TryStrToInt64(s, i)) {
                double d = 0;
                if (TryStrToFloat(s, d) && DoubleFitsInt64(d) && d == std::floor(d))
                    i = qint64(d);
                else
                    NotConvertible(fieldName, v, QStringLiteral("Integerwert"));
            }
        } else {
            bool ok = false;
            i = v.toLongLong(&ok);
            if (!ok)
                NotConvertible(fieldName, v, QStringLiteral("Integerwert"));
        }
        // The value is worked out as qint64 for each width and checked here: 40000 passes for
        // Int32 but throws for Int16.
        qint64 lo = std::numeric_limits<qint64>::min(), hi = std::numeric_limits<qint64>::max();
        if (t == FieldType::Int16) {
            lo = -32768;
            hi = 32767;
        } else if (t == FieldType::Int32) {
            lo = std::numeric_limits<qint32>::min();
            hi = std::numeric_limits<qint32>::max();
        }
        if (i < lo || i > hi)
            throw DataError(QStringLiteral("%1 ist kein gültiger Wert für das Feld '%2'. Der erlaubte Bereich ist %3 bis %4")
                                .arg(i)
                                .arg(fieldName)
                                .arg(lo)
                                .arg(hi));
        // Stored as qint64 whatever the width, so SameValue can compare by its LongLong case.
        return QVariant(i);
    }
    case FieldType::Float:
    case FieldType::DateTime: {
        const bool isDate = t == FieldType::DateTime;
        double d = 0;
        if (IsFloatId(id) || IsIntegralId(id)) {
            d = v.toDouble();
        } else if (id == QMetaType::Bool) {
            d = v.toBool() ? -1 : 0;
        } else if (id == QMetaType::QDate) {
            d = FromQDate(v.toDate());
        } else if (id == QMetaType::QDateTime) {
            d = FromQDateTime(v.toDateTime());
        } else if (id == QMetaType::QString) {
            const QString s = StringRef(v).trimmed();
            if (s.isEmpty())
                return QVariant();
            const bool ok = isDate ? TryStrToDateTime(s, d) : TryStrToFloat(s, d);
            if (!ok)
                NotConvertible(fieldName, v, isDate ? QStringLiteral("Datumswert") : QStringLiteral("Gleitkommawert"));
        } else {
            bool ok = false;
            d = v.toDouble(&ok);
            if (!ok)
                NotConvertible(fieldName, v, isDate ? QStringLiteral("Datumswert") : QStringLiteral("Gleitkommawert"));
        }
        // A NaN is neither less nor greater than a number, so Sign would call it equal to each of
        // them.
        if (!std::isfinite(d))
            NotConvertible(fieldName, v, isDate ? QStringLiteral("Datumswert") : QStringLiteral("Gleitkommawert"));
        return QVariant(d);
    }
    case FieldType::Bool: {
        if (id == QMetaType::Bool)
            return v;
        if (IsIntegralId(id) || IsFloatId(id))
            return QVariant(v.toDouble() != 0);
        if (id == QMetaType::QString) {
            if (StringRef(v).trimmed().isEmpty())
                return QVariant();
            bool b = false;
            if (!ParseBool(StringRef(v), b))
                NotConvertible(fieldName, v, QStringLiteral("Wahrheitswert"));
            return QVariant(b);
        }
        NotConvertible(fieldName, v, QStringLiteral("Wahrheitswert"));
    }
    case FieldType::Blob: {
        if (id == QMetaType::QByteArray)
            return v;
        if (id == QMetaType::QString)
            return QVariant(StringRef(v).toUtf8());
        NotConvertible(fieldName, v, QStringLiteral("Binärwert"));
    }
    }
    return QVariant();
}

namespace {

template <typename T>
int Sign(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

int CompareNumbers(const QVariant& a, const QVariant& b)
{
    const int ia = a.metaType().id(), ib = b.metaType().id();
    // With a Bool on either side both count as truth values: true equals 5, and false sorts before
    // true.
    if (ia == QMetaType::Bool || ib == QMetaType::Bool)
        return Sign(a.toDouble() != 0, b.toDouble() != 0);
    // Two signed integers compare exactly; as doubles, 2^53 and 2^53+1 would be equal. With a
    // quint64 on one side the double route is taken.
    if (IsIntegralId(ia) && IsIntegralId(ib) && ia != QMetaType::ULongLong && ib != QMetaType::ULongLong)
        return Sign(a.toLongLong(), b.toLongLong());
    return Sign(a.toDouble(), b.toDouble());
}

QVariant DateAsNumber(const QVariant& v)
{
    const int id = v.metaType().id();
    if (id == QMetaType::QDate)
        return QVariant(FromQDate(v.toDate()));
    if (id == QMetaType::QDateTime)
        return QVariant(FromQDateTime(v.toDateTime()));
    return v;
}

}  // namespace

// Gives -1, 0 or 1. Null has no rank of its own here: it would end as empty text, so a caller that
// can meet nulls has to test for them first, as CompareForSort does.
int CompareValues(const QVariant& a0, const QVariant& b0, bool caseInsensitive)
{
    const QVariant a = DateAsNumber(a0), b = DateAsNumber(b0);
    const bool an = IsNumericValue(a), bn = IsNumericValue(b);
    if (an && bn)
        return CompareNumbers(a, b);
    const int ia = a.metaType().id(), ib = b.metaType().id();
    const Qt::CaseSensitivity cs = caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
    if (ia == QMetaType::QString && ib == QMetaType::QString) {
        const int c = StringRef(a).compare(StringRef(b), cs);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    // Text that reads as a number is compared by value: 10 against "9" gives 1, where text order
    // would give -1. Otherwise the last comparison, text against text, decides.
    if (an && ib == QMetaType::QString) {
        double d = 0;
        if (TryStrToFloat(StringRef(b).trimmed(), d))
            return Sign(a.toDouble(), d);
    }
    if (bn && ia == QMetaType::QString) {
        double d = 0;
        // The arguments keep the order a, b, so swapping the two sides flips the sign.
        if (TryStrToFloat(StringRef(a).trimmed(), d))
            return Sign(d, b.toDouble());
    }
    if (ia == QMetaType::QByteArray && ib == QMetaType::QByteArray) {
        const int c = a.toByteArray().compare(b.toByteArray());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    const int c = TextFromValue(a).compare(TextFromValue(b), cs);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Stricter than CompareValues: qint64 1 and double 1.0 differ, since the types must match. Two
// nulls are the same, even if one is invalid and the other a nullptr.
bool SameValue(const QVariant& a, const QVariant& b)
{
    const bool na = IsNullValue(a), nb = IsNullValue(b);
    if (na || nb)
        return na == nb;
    const int id = a.metaType().id();
    if (id != b.metaType().id())
        return false;
    switch (id) {
    case QMetaType::QString:
        return *static_cast<const QString*>(a.constData()) == *static_cast<const QString*>(b.constData());
    case QMetaType::LongLong:
        return *static_cast<const qint64*>(a.constData()) == *static_cast<const qint64*>(b.constData());
    case QMetaType::Double:
        // Compares the bit pattern: 0.0 and -0.0 differ, and a NaN equals an identical NaN.
        return std::memcmp(a.constData(), b.constData(), sizeof(double)) == 0;
    case QMetaType::Bool:
        return *static_cast<const bool*>(a.constData()) == *static_cast<const bool*>(b.constData());
    case QMetaType::QByteArray:
        return *static_cast<const QByteArray*>(a.constData()) == *static_cast<const QByteArray*>(b.constData());
    default:
        return a == b;
    }
}

// Nulls sort before other values and tie with each other, which keeps them out of CompareValues.
int CompareForSort(const QVariant& a, const QVariant& b, bool caseInsensitive)
{
    const bool na = IsNullValue(a), nb = IsNullValue(b);
    if (na || nb)
        return na == nb ? 0 : (na ? -1 : 1);
    return CompareValues(a, b, caseInsensitive);
}

// Order and duplicates stay: "A; B;;A" gives A, B, A. An empty text gives an empty list.
QStringList SplitFieldNames(const QString& names)
{
    QStringList out;
    for (const QString& part : names.split(u';')) {
        const QString n = part.trimmed();
        if (!n.isEmpty())
            out << n;
    }
    return out;
}

}  // namespace zl24::data
