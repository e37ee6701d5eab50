#include "records.h"

#include "platform/format/datetime.h"
#include "platform/format/format.h"

#include <cmath>
#include <limits>
#include <optional>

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
    static const double afterLast = EncodeDate(9999, 12, 31) + 1;
    return std::isfinite(d) && d >= first && d < afterLast;
}

QString TooLong(const QString& name, int size)
{
    return QStringLiteral("Der Wert für %1 ist zu lang: höchstens %2 Zeichen sind erlaubt.").arg(name).arg(size);
}

QString WrongKind(const QString& name, const QString& kind)
{
    return QStringLiteral("Der Wert für %1 ist ungültig: erwartet wird %2.").arg(name, kind);
}

void Range(FieldType t, double& low, double& high)
{
    switch (t) {
    case FieldType::Int16: low = -32768; high = 32767; break;
    case FieldType::Int32: low = -2147483648.0; high = 2147483647.0; break;
    default: low = -9223372036854775808.0; high = 9223372036854775807.0; break;
    }
}

// An integer value as text or JSON number: null when it is empty; false when it is no
// whole number at all.
bool ReadInteger(const QJsonValue& v, std::optional<double>& out)
{
    out.reset();
    if (v.isDouble()) {
        out = v.toDouble();
    } else if (v.isString()) {
        const QString t = v.toString().trimmed();
        if (t.isEmpty())
            return true;
        qint64 i = 0;
        double d = 0;
        if (TryStrToInt64(t, i))
            out = double(i);
        else if (TryStrToFloat(t, d))
            out = d;
        else
            return false;
    } else if (v.isBool()) {
        out = v.toBool() ? 1 : 0;
    } else {
        return v.isNull() || v.isUndefined();
    }
    return std::isfinite(*out) && *out == std::floor(*out);
}

}  // namespace

QJsonValue Member(const QJsonObject& o, const QString& name)
{
    const auto it = o.constFind(name);
    if (it != o.constEnd())
        return *it;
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
    return {};
}

QString MemberText(const QJsonObject& o, const QString& name) { return DisplayText(Member(o, name)); }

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
        case FieldType::Int64:
            return FitsInt64(v.toDouble()) ? QVariant(qint64(v.toDouble())) : QVariant();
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
    const QString t = text.trimmed();
    switch (type) {
    case FieldType::String:
    case FieldType::Memo:
        return QVariant(text);
    case FieldType::Blob:
        return QVariant(QByteArray::fromBase64(text.toLatin1()));
    case FieldType::Bool: {
        const QString l = t.toLower();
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

QString ValueRefusal(const FieldDef& f, const QJsonValue& v)
{
    if (v.isObject() || v.isArray())
        return WrongKind(f.name, QStringLiteral("ein einzelner Wert"));
    if (v.isNull() || v.isUndefined())
        return {};
    switch (f.type) {
    case FieldType::String:
    case FieldType::Memo:
        if (f.size > 0 && v.isString() && v.toString().size() > f.size)
            return TooLong(f.name, f.size);
        return {};
    case FieldType::Int16:
    case FieldType::Int32:
    case FieldType::Int64: {
        std::optional<double> n;
        if (!ReadInteger(v, n))
            return WrongKind(f.name, QStringLiteral("eine ganze Zahl"));
        double low = 0, high = 0;
        Range(f.type, low, high);
        // The upper bound of a 64-bit column is not a double: its next double is out of range.
        if (n && (*n < low || *n > high || (f.type == FieldType::Int64 && *n >= 9223372036854775807.0)))
            return QStringLiteral("Der Wert %1 für %2 liegt außerhalb des erlaubten Bereichs (%3 bis %4).")
                .arg(v.isString() ? v.toString().trimmed() : FloatToStr(v.toDouble()), f.name)
                .arg(qint64(low))
                .arg(f.type == FieldType::Int64 ? std::numeric_limits<qint64>::max() : qint64(high));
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
        if (!FieldTypeFromDecl(decls[i], f.type, f.size))
            continue;
        list.index.insert(f.name.toLower(), int(list.fields.size()));
        list.fields << f;
    }
    return list;
}

QVariant StoredMember(const QJsonObject& o, const QString& member, const FieldList& columns, const QString& column)
{
    const auto pos = columns.index.constFind(column.toLower());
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
    const QString reason = ValueRefusal(FieldDef{spelled, c.type, c.size}, v);
    if (!reason.isEmpty())
        throw DbRefusal(reason);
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
        for (const FieldDef& f : fields.fields)
            row << FieldValueFromJson(Member(o, f.name), f.type);
        rows.push_back(std::move(row));
    }
    return MakeTable(name, fields.fields, rows);
}

}  // namespace zl24::server
