/*
 * Builds tagged values for report expressions and converts them from one kind to another. Each
 * factory sets the kind together with the one member that belongs to it, and the conversions look
 * at m_kind before they read any storage. Dates share m_number with plain numbers, so only the
 * kind tells them apart. fromField chooses a factory by column type, and toDate hands everything
 * except text on to toNumber.
 */
#include "platform/report/report_value.h"

#include "platform/data/memtable.h"
#include "platform/format/format.h"

namespace zl24 {

ReportError::ReportError(const QString& message)
    : std::runtime_error(message.toStdString()), m_message(message)
{
}

ReportValue ReportValue::number(double v)
{
    ReportValue r;
    r.m_kind = Kind::Number;
    r.m_number = v;
    return r;
}

ReportValue ReportValue::text(const QString& v)
{
    ReportValue r;
    r.m_kind = Kind::Text;
    r.m_text = v;
    return r;
}

ReportValue ReportValue::boolean(bool v)
{
    ReportValue r;
    r.m_kind = Kind::Bool;
    r.m_bool = v;
    return r;
}

ReportValue ReportValue::date(TDateTime v)
{
    ReportValue r;
    r.m_kind = Kind::Date;
    r.m_number = v;
    return r;
}

ReportValue ReportValue::bytes(const QByteArray& v)
{
    ReportValue r;
    r.m_kind = Kind::Bytes;
    r.m_bytes = v;
    return r;
}

// The null test comes before the type switch, so a null column of whatever type becomes Kind::Null
// and not a typed zero or empty text.
ReportValue ReportValue::fromField(const Field& field)
{
    if (field.isNull())
        return {};
    switch (field.type()) {
    case FieldType::String:
    case FieldType::Memo:
        return text(field.asString());
    case FieldType::Int16:
    case FieldType::Int32:
    case FieldType::Int64:
        return number(double(field.asLargeInt()));
    case FieldType::Float:
        return number(field.asFloat());
    case FieldType::Bool:
        return boolean(field.asBoolean());
    case FieldType::DateTime:
        return date(field.asDateTime());
    case FieldType::Blob:
        return bytes(field.asBytes());
    }
    return {};
}

double ReportValue::toNumber() const
{
    switch (m_kind) {
    case Kind::Null:
        return 0;
    case Kind::Number:
    case Kind::Date:
        return m_number;
    case Kind::Bool:
        return m_bool ? 1 : 0;
    case Kind::Text: {
        const QString t = m_text.trimmed();
        if (t.isEmpty())
            return 0;
        double v = 0;
        // This reading comes first, so a text that both parsers would accept takes its value from
        // here; the dotted form is only a fallback.
        if (TryStrToFloat(t, v))
            return v;
        if (IsNumeric(t))
            return StrToFloatDot(t);
        throw ReportError(QStringLiteral("'%1' ist keine Zahl").arg(m_text));
    }
    case Kind::Bytes:
        // Leaves the switch for the throw below it; binary data has no numeric reading, not even
        // when empty.
        break;
    }
    throw ReportError(QStringLiteral("Binärdaten können nicht als Zahl verwendet werden"));
}

QString ReportValue::toText() const
{
    switch (m_kind) {
    case Kind::Null:
        return QString();
    case Kind::Number:
        return FloatToStr(m_number);
    case Kind::Date:
        return DateTimeToStr(m_number);
    case Kind::Bool:
        return m_bool ? QStringLiteral("Ja") : QStringLiteral("Nein");
    case Kind::Text:
        return m_text;
    case Kind::Bytes:
        return QString();
    }
    return QString();
}

bool ReportValue::toBool() const
{
    switch (m_kind) {
    case Kind::Null:
        return false;
    case Kind::Number:
    case Kind::Date:
        return m_number != 0;
    case Kind::Bool:
        return m_bool;
    case Kind::Text: {
        const QString t = m_text.trimmed().toLower();
        // " Nein " is trimmed and lowered and gives false, but the text "0,0" gives true, because
        // only these exact spellings count and no number is parsed.
        return !(t.isEmpty() || t == u"0" || t == u"false" || t == u"nein");
    }
    case Kind::Bytes:
        return !m_bytes.isEmpty();
    }
    return false;
}

TDateTime ReportValue::toDate() const
{
    switch (m_kind) {
    case Kind::Text: {
        TDateTime d = 0;
        if (TryStrToDateTime(m_text.trimmed(), d))
            return d;
        throw ReportError(QStringLiteral("'%1' ist kein gültiges Datum").arg(m_text));
    }
    // Null thus becomes day 0, and bytes throw the error of toNumber.
    default:
        return toNumber();
    }
}

QByteArray ReportValue::toBytes() const
{
    if (m_kind == Kind::Bytes)
        return m_bytes;
    if (m_kind == Kind::Text)
        return m_text.toUtf8();
    // Numbers, dates, Booleans and Null give an empty array here without an error.
    return QByteArray();
}

}  // namespace zl24
