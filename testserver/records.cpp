#include "records.h"

#include "platform/format/format.h"

namespace zl24::server {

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
            return QVariant(qint64(v.toDouble()));
        case FieldType::Bool:
            return QVariant(v.toDouble() != 0);
        case FieldType::String:
        case FieldType::Memo:
            return QVariant(FloatToStr(v.toDouble()));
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
        if (TryStrToFloat(t, d))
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

QVariant MemberNumber(const QJsonObject& o, const QString& name)
{
    return FieldValueFromJson(Member(o, name), FieldType::Float);
}

QVariant MemberInt(const QJsonObject& o, const QString& name)
{
    return FieldValueFromJson(Member(o, name), FieldType::Int64);
}

QVariant MemberDate(const QJsonObject& o, const QString& name)
{
    const QVariant v = FieldValueFromJson(Member(o, name), FieldType::DateTime);
    return v.isValid() ? QVariant(DateTimeToDb(v.toDouble())) : QVariant();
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
