#include "requestcheck.h"

#include "appserver.h"
#include "records.h"

#include <QJsonObject>

namespace zl24::server {

namespace {

QString CheckRecord(const QJsonObject& o, const FieldList& fields)
{
    for (auto it = o.begin(); it != o.end(); ++it) {
        const auto pos = fields.index.constFind(it.key().toLower());
        if (pos == fields.index.constEnd())
            continue;
        const QString reason = ValueRefusal(fields.fields[*pos], *it);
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
            return ValueRefusal(FieldDef{QLatin1String(t.column), FieldType::String, t.size}, v);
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
