#include "requestcheck.h"

#include "appserver.h"

#include "platform/format/format.h"

#include <QJsonObject>
#include <cmath>
#include <limits>
#include <optional>

namespace zl24::server {

namespace {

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

// One member of a record against its field; empty when it fits.
QString CheckMember(const FieldDef& f, const QJsonValue& v)
{
    if (v.isObject() || v.isArray())
        return WrongKind(f.name, QStringLiteral("ein einzelner Wert"));
    if (v.isNull() || v.isUndefined())
        return {};
    switch (f.type) {
    case FieldType::String:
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
    default:
        return {};
    }
}

QString CheckRecord(const QJsonObject& o, const FieldList& fields)
{
    for (auto it = o.begin(); it != o.end(); ++it) {
        const auto pos = fields.index.constFind(it.key().toLower());
        if (pos == fields.index.constEnd())
            continue;
        const QString reason = CheckMember(fields.fields[*pos], *it);
        if (!reason.isEmpty())
            return reason;
    }
    return {};
}

// The stored text arguments of the other methods: parameter, column, its size.
struct TextColumn {
    const char* method;
    const char* param;
    const char* column;
    int size;
};
constexpr TextColumn kTextColumns[] = {
    {"PrepareEmail", "adress", "Empfaenger", 255},
    {"PrepareEmail", "adressCC", "Empfaenger_CC", 255},
    {"PrepareEmail", "subject", "Betreff", 255},
    {"PrepareEmail", "pDefinitionID", "Definition", 100},
    {"PrepareAttachment", "filename", "Dateiname", 255},
};

}  // namespace

QString CheckArguments(const wire::MethodDesc& method, const QJsonArray& inputs, const FieldListLookup& fields)
{
    const auto ins = method.inputs();
    auto input = [&](const char* name) {
        for (size_t i = 0; i < ins.size() && int(i) < inputs.size(); ++i)
            if (qstrcmp(ins[i].name, name) == 0)
                return inputs[int(i)];
        return QJsonValue();
    };
    const QString name = QString::fromLatin1(method.name);
    for (const TextColumn& t : kTextColumns) {
        const QJsonValue v = input(t.param);
        if (name == QLatin1String(t.method) && v.isString() && v.toString().size() > t.size)
            return TooLong(QLatin1String(t.column), t.size);
    }
    if (name != QLatin1String("SendAntrag") && name != QLatin1String("SaveAntrag"))
        return {};
    const int modul = int(input("pModul").toDouble(-1));
    if (!ValidModul(modul))
        return {};   // the method's own refusal names the product
    const QString product = ModulName(modul);
    struct Part {
        const char* param;
        const char* list;
        bool rows;   // an array of records
    } parts[] = {{"pAntrag", "_Antrag", false}, {"pLeistung", "_Leistungen", true}, {"pMakler", "_Makler", false}};
    for (const Part& p : parts) {
        const FieldList* list = fields(product + QLatin1String(p.list));
        const QJsonValue v = input(p.param);
        if (!list || v.isNull() || v.isUndefined())
            continue;
        if (!p.rows) {
            const QString reason = CheckRecord(v.toObject(), *list);
            if (!reason.isEmpty())
                return reason;
            continue;
        }
        const QJsonArray rows = v.toArray();
        for (int i = 0; i < rows.size(); ++i) {
            if (!rows[i].isObject())
                return QStringLiteral("Die Zeile %1 der Leistungen ist kein Datensatz.").arg(i + 1);
            const QString reason = CheckRecord(rows[i].toObject(), *list);
            if (!reason.isEmpty())
                return reason;
        }
    }
    return {};
}

}  // namespace zl24::server
