/*
 * Turns JSON values into typed column values and gives a German reason for those a column cannot
 * hold. Conversion and checking are separate: FieldValueFromJson cuts fractions off whole-number
 * fields and yields an invalid QVariant for what it cannot read, while ValueRefusal reports such
 * values. StoredMember joins the two for one member, checking first and converting afterwards;
 * RecordsToTable converts whole records without the check. Both find members through Member, which
 * ignores case.
 */
#include "records.h"

#include "platform/format/datetime.h"
#include "platform/format/format.h"

#include <cmath>
#include <limits>

namespace zl24::server {

namespace {

// A number whose whole part a 64-bit integer holds (converting one that none holds is
// undefined).
bool FitsInt64(double d)
{
    // 2^63 is a double, its integer is not: the range is [-2^63, 2^63).
    return d >= -9223372036854775808.0 && d < 9223372036854775808.0;
}

// A day number of a date the calendar has (the years 1 to 9999).
bool IsCalendarDay(double d)
{
    static const double first = EncodeDate(1, 1, 1);
    // The day after the last one, used as an open limit, so that a time of day on 31.12.9999 (a
    // fraction added to the day number) still counts as inside.
    static const double afterLast = EncodeDate(9999, 12, 31) + 1;
    return std::isfinite(d) && d >= first && d < afterLast;
}

QString TooLong(const QString& name, int size)
{
    return QStringLiteral("Der Wert für %1 ist zu lang: höchstens %2 Zeichen sind erlaubt.").arg(name).arg(size);
}

QString WrongKind(const QString& name, const QString& kind)
{
    // Both texts go in with one arg call, so a percent sign inside the name is not taken for a
    // placeholder of the second.
    return QStringLiteral("Der Wert für %1 ist ungültig: erwartet wird %2.").arg(name, kind);
}

void Range(FieldType t, qint64& low, qint64& high)
{
    switch (t) {
    case FieldType::Int16: low = -32768; high = 32767; break;
    case FieldType::Int32: low = -2147483648LL; high = 2147483647; break;
    // Stands for Int64, the only other type ValueRefusal asks about.
    default:
        low = std::numeric_limits<qint64>::min();
        high = std::numeric_limits<qint64>::max();
        break;
    }
}

// The whole number a JSON number holds exactly (a JSON integer is kept as one, beyond the
// 53 bits of a double); false when it holds no 64-bit integer.
bool ExactInteger(const QJsonValue& v, qint64& out)
{
    // toInteger returns its default when the value is no whole number in range, so two different
    // defaults reveal that case: 1.5 gives 0 and 1 and fails, while a real 0 gives 0 both times
    // and passes.
    const qint64 a = v.toInteger(0), b = v.toInteger(1);
    if (a != b)
        return false;
    out = a;
    return true;
}

// An integer value as text or JSON number: state Empty when it is empty; NotWhole when it is
// no whole number at all; Whole with the exact value; Beyond for a whole number that no
// 64-bit integer holds.
enum class IntegerRead { Empty, NotWhole, Whole, Beyond };

// Integers are tried first and doubles only afterwards, because a double would round large values.
// The number 2.5 ends as NotWhole; 1e19 is whole but above 2^63 and ends as Beyond. The output is
// meaningful only with Whole.
IntegerRead ReadInteger(const QJsonValue& v, qint64& out)
{
    double d = 0;
    if (v.isDouble()) {
        if (ExactInteger(v, out))
            return IntegerRead::Whole;
        d = v.toDouble();
    } else if (v.isString()) {
        const QString t = v.toString().trimmed();
        if (t.isEmpty())
            return IntegerRead::Empty;
        if (TryStrToInt64(t, out))
            return IntegerRead::Whole;
        if (!TryStrToFloat(t, d))
            return IntegerRead::NotWhole;
    } else if (v.isBool()) {
        out = v.toBool() ? 1 : 0;
        return IntegerRead::Whole;
    } else if (v.isNull() || v.isUndefined()) {
        return IntegerRead::Empty;
    } else {
        return IntegerRead::NotWhole;
    }
    // Reached by numbers and texts that did not read as a 64-bit integer. The finite test comes
    // first because infinity equals its own floor and would pass as whole.
    if (!std::isfinite(d) || d != std::floor(d))
        return IntegerRead::NotWhole;
    // Must precede the cast below, which is undefined for a double outside the 64-bit range.
    if (!FitsInt64(d))
        return IntegerRead::Beyond;
    out = qint64(d);
    return IntegerRead::Whole;
}

}  // namespace

QJsonValue Member(const QJsonObject& o, const QString& name)
{
    const auto it = o.constFind(name);
    if (it != o.constEnd())
        return *it;
    // Only when the exact spelling is missing: a scan over all keys, where the first match wins if
    // several differ only in case.
    for (auto i = o.constBegin(); i != o.constEnd(); ++i)
        if (i.key().compare(name, Qt::CaseInsensitive) == 0)
            return *i;
    return QJsonValue(QJsonValue::Null);
}

QString DisplayText(const QJsonValue& v)
{
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (v.isDouble())
        return FloatToStr(v.toDouble());
    if (v.isString())
        return v.toString();
    // Null, records and lists have no text form here and give an empty text.
    return {};
}

QString MemberText(const QJsonObject& o, const QString& name) { return DisplayText(Member(o, name)); }

// Lenient conversion: an invalid QVariant means null or unreadable, and the two cannot be told
// apart afterwards. It doesn't check the narrower range of Int16 and Int32 or a text's length;
// callers that must refuse such values ask ValueRefusal first.
QVariant FieldValueFromJson(const QJsonValue& v, FieldType type)
{
    if (v.isNull() || v.isUndefined())
        return {};
    if (v.isBool()) {
        if (type == FieldType::Bool)
            return QVariant(v.toBool());
        if (type == FieldType::String || type == FieldType::Memo)
            return QVariant(v.toBool() ? QStringLiteral("True") : QStringLiteral("False"));
        return QVariant(qint64(v.toBool() ? 1 : 0));
    }
    if (v.isDouble()) {
        switch (type) {
        case FieldType::Int16:
        case FieldType::Int32:
        case FieldType::Int64: {
            qint64 i = 0;
            if (ExactInteger(v, i))
                return QVariant(i);
            // A fraction is cut off towards zero, so 2.9 becomes 2 and -2.9 becomes -2.
            // ValueRefusal refuses such a number, so this matters for callers that convert without
            // checking.
            return FitsInt64(v.toDouble()) ? QVariant(qint64(v.toDouble())) : QVariant();
        }
        case FieldType::Bool:
            return QVariant(v.toDouble() != 0);
        case FieldType::String:
        case FieldType::Memo:
            return QVariant(FloatToStr(v.toDouble()));
        case FieldType::DateTime:
            return IsCalendarDay(v.toDouble()) ? QVariant(v.toDouble()) : QVariant();
        default:
            return QVariant(v.toDouble());
        }
    }
    const QString text = v.toString();
    // Texts and Blob contents are taken from the untrimmed value; the other types are parsed
    // without surrounding spaces.
    const QString t = text.trimmed();
    switch (type) {
    case FieldType::String:
    case FieldType::Memo:
        return QVariant(text);
    case FieldType::Blob:
        return QVariant(QByteArray::fromBase64(text.toLatin1()));
    case FieldType::Bool: {
        const QString l = t.toLower();
        // Both 1 and -1 count as true in a text; a word outside these two lists gives null, not
        // false.
        if (l == QLatin1String("true") || l == QLatin1String("wahr") || l == QLatin1String("1") || l == QLatin1String("-1"))
            return QVariant(true);
        if (l == QLatin1String("false") || l == QLatin1String("falsch") || l == QLatin1String("0"))
            return QVariant(false);
        return {};
    }
    case FieldType::Int16:
    case FieldType::Int32:
    case FieldType::Int64: {
        qint64 i = 0;
        if (TryStrToInt64(t, i))
            return QVariant(i);
        double d = 0;
        // A text that is a number but no integer is cut like a JSON number, provided it fits 64
        // bits.
        if (TryStrToFloat(t, d) && FitsInt64(d))
            return QVariant(qint64(d));
        return {};
    }
    case FieldType::Float: {
        double d = 0;
        return TryStrToFloat(t, d) ? QVariant(d) : QVariant();
    }
    case FieldType::DateTime: {
        TDateTime dt = 0;
        return TryStrToDateTime(t, dt) ? QVariant(double(dt)) : QVariant();
    }
    }
    return {};
}

// Stricter than the conversion: it refuses what FieldValueFromJson would cut, round or turn into
// null. The first fault found decides the text. An empty result means the value fits.
QString ValueRefusal(const FieldDef& f, const QJsonValue& v)
{
    if (v.isObject() || v.isArray())
        return WrongKind(f.name, QStringLiteral("ein einzelner Wert"));
    if (v.isNull() || v.isUndefined())
        return {};
    switch (f.type) {
    case FieldType::String:
    case FieldType::Memo: {
        // The program sends every text as a JSON string; a number or a Boolean is no text.
        if (!v.isString())
            return WrongKind(f.name, QStringLiteral("ein Text"));
        const QString text = v.toString();
        if (text.contains(QChar(0)))
            return WrongKind(f.name, QStringLiteral("ein Text ohne Nullzeichen"));
        // Counted in UTF-16 units, as QString counts: a character outside the basic plane takes
        // two. A size of 0 means no limit.
        if (f.size > 0 && text.size() > f.size)
            return TooLong(f.name, f.size);
        return {};
    }
    case FieldType::Bool: {
        // As the program sends it (true/false), or as a number 0 or 1.
        if (v.isBool())
            return {};
        qint64 i = 0;
        // Narrower than the conversion: the texts "true" and "wahr" would convert but are refused
        // here, as are spaces around the digit.
        if ((v.isDouble() && ExactInteger(v, i) && (i == 0 || i == 1)) ||
            (v.isString() && (v.toString() == u"0" || v.toString() == u"1")))
            return {};
        return WrongKind(f.name, QStringLiteral("ein Wahrheitswert (true/false oder 0/1)"));
    }
    case FieldType::Int16:
    case FieldType::Int32:
    case FieldType::Int64: {
        qint64 n = 0;
        const IntegerRead read = ReadInteger(v, n);
        if (read == IntegerRead::NotWhole)
            return WrongKind(f.name, QStringLiteral("eine ganze Zahl"));
        qint64 low = 0, high = 0;
        Range(f.type, low, high);
        // Compared as integers: the limits of a 64-bit column are no doubles.
        if (read == IntegerRead::Beyond || (read == IntegerRead::Whole && (n < low || n > high))) {
            // The refused value is shown as sent where possible: a text as it stands, an exact
            // integer with all its digits. Only a JSON number beyond 64 bits goes through the
            // double.
            QString shown;
            if (v.isString())
                shown = v.toString().trimmed();
            else if (v.isDouble() && read == IntegerRead::Whole)
                shown = QString::number(n);
            else
                shown = FloatToStr(v.toDouble());
            // The first arg call fills %1 and %2 together; the next two fill the lowest
            // placeholder left, so low must come before high.
            return QStringLiteral("Der Wert %1 für %2 liegt außerhalb des erlaubten Bereichs (%3 bis %4).")
                .arg(shown, f.name)
                .arg(low)
                .arg(high);
        }
        return {};
    }
    case FieldType::Float: {
        if (v.isDouble())
            return std::isfinite(v.toDouble()) ? QString() : WrongKind(f.name, QStringLiteral("eine Zahl"));
        double d = 0;
        const QString t = v.isString() ? v.toString().trimmed() : QString();
        if (v.isString() && !t.isEmpty() && (!TryStrToFloat(t, d) || !std::isfinite(d)))
            return WrongKind(f.name, QStringLiteral("eine Zahl"));
        return {};
    }
    case FieldType::DateTime: {
        // A day number of the calendar, or a date as the program writes it.
        if (v.isString() && v.toString().trimmed().isEmpty())
            return {};
        // Asks the conversion itself, so the check and the later stored value cannot disagree.
        // Booleans are kept out beforehand, because the conversion would turn them into 1 or 0.
        if ((v.isDouble() || v.isString()) && FieldValueFromJson(v, FieldType::DateTime).isValid())
            return {};
        return WrongKind(f.name, QStringLiteral("ein Datum"));
    }
    default:
        return {};
    }
}

FieldList TableColumns(Db& db, const QString& table)
{
    QStringList decls;
    const QStringList names = db.tableColumns(table, &decls);
    FieldList list;
    for (int i = 0; i < names.size(); ++i) {
        FieldDef f{names[i], FieldType::String, 0};
        // A column whose declared type isn't recognised is left out, so positions in the list can
        // differ from those in the table.
        if (!FieldTypeFromDecl(decls[i], f.type, f.size))
            continue;
        // Inserted before the field is appended, when the list's size is still the position the
        // field is about to get. Keys are lower case; lookups must lower theirs too.
        list.index.insert(f.name.toLower(), int(list.fields.size()));
        list.fields << f;
    }
    return list;
}

QVariant StoredMember(const QJsonObject& o, const QString& member, const FieldList& columns, const QString& column)
{
    const auto pos = columns.index.constFind(column.toLower());
    // An unknown column is an error of the calling code or the schema, hence DbError; a bad value
    // from the client gives DbRefusal below.
    if (pos == columns.index.constEnd())
        throw DbError(QStringLiteral("Die Spalte %1 gibt es nicht.").arg(column));
    const FieldDef& c = columns.fields[*pos];
    // The member's name as the record spells it, found as Member finds it.
    QString spelled = member;
    if (!o.contains(member))
        for (auto i = o.constBegin(); i != o.constEnd(); ++i)
            if (i.key().compare(member, Qt::CaseInsensitive) == 0) {
                spelled = i.key();
                break;
            }
    const QJsonValue v = Member(o, member);
    // Checked under the record's own spelling but with the column's type and size, so the reason
    // names what the client sent.
    const QString reason = ValueRefusal(FieldDef{spelled, c.type, c.size}, v);
    if (!reason.isEmpty())
        throw DbRefusal(reason);
    // After the check a text column can only have a string or nothing here; DisplayText turns
    // nothing into "" where the conversion would give null.
    if (c.type == FieldType::String || c.type == FieldType::Memo)
        return DisplayText(v);
    const QVariant value = FieldValueFromJson(v, c.type);
    if (c.type == FieldType::DateTime && value.isValid())
        return DateTimeToDb(value.toDouble());
    return value;
}

QVariant MemberInt(const QJsonObject& o, const QString& name)
{
    return FieldValueFromJson(Member(o, name), FieldType::Int64);
}

std::unique_ptr<MemTable> RecordsToTable(const QString& name, const FieldList& fields, const QList<QJsonObject>& records)
{
    std::vector<QList<QVariant>> rows;
    rows.reserve(records.size());
    for (const QJsonObject& o : records) {
        QList<QVariant> row;
        row.reserve(fields.fields.size());
        // Each row gets one value per field in field order, which keeps values and columns
        // aligned. Members without a field are dropped, and unreadable ones become null without a
        // refusal.
        for (const FieldDef& f : fields.fields)
            row << FieldValueFromJson(Member(o, f.name), f.type);
        rows.push_back(std::move(row));
    }
    return MakeTable(name, fields.fields, rows);
}

}  // namespace zl24::server
