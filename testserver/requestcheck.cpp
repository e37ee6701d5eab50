/*
 * Checks a call's arguments by parameter name and returns the first German reason against them, or
 * an empty text. CheckArguments goes from stored texts to the product and then, for SendAntrag and
 * SaveAntrag, to the records, since the product chooses their field lists. Those lists come from
 * the lookup the caller passes in, and the rules for single values from ValueRefusal.
 */
#include "requestcheck.h"

#include "appserver.h"
#include "records.h"

#include <QJsonObject>

#include <algorithm>

namespace zl24::server {

namespace {

QString NulRefusal(const QString& name)
{
    return QStringLiteral("Der Wert für %1 ist ungültig: erwartet wird ein Text ohne Nullzeichen.").arg(name);
}

// Walks the members that were sent, not the fields, so a missing field is no fault. Names are
// matched in lower case, as the list's index holds them.
QString CheckRecord(const QJsonObject& o, const FieldList& fields)
{
    for (auto it = o.begin(); it != o.end(); ++it) {
        const auto pos = fields.index.constFind(it.key().toLower());
        if (pos == fields.index.constEnd()) {
            // Kept as it comes in the stored record: a text there holds no NUL either.
            if (it->isString() && it->toString().contains(QChar(0)))
                return NulRefusal(it.key());
            continue;
        }
        const QString reason = ValueRefusal(fields.fields[*pos], *it);
        if (!reason.isEmpty())
            return reason;
    }
    return {};
}

// The stored text arguments of the other methods: parameter, column, its size (0: not limited).
struct TextColumn {
    const char* method;
    const char* param;
    const char* column;
    int size;
};
// Each row applies to one method and parameter. A PrepareEmail subject of 300 characters exceeds
// 255 and is refused under the column name Betreff; Msg is checked only for NUL.
constexpr TextColumn kTextColumns[] = {
    {"PrepareEmail", "adress", "Empfaenger", 255},
    {"PrepareEmail", "adressCC", "Empfaenger_CC", 255},
    {"PrepareEmail", "subject", "Betreff", 255},
    {"PrepareEmail", "pDefinitionID", "Definition", 100},
    {"PrepareEmail", "Msg", "Nachricht", 0},
    {"PrepareAttachment", "filename", "Dateiname", 255},
};

// The methods whose product may be -1: every product.
bool TakesEveryProduct(const QString& method)
{
    return method == QLatin1String("GetDokumentDefinitionen") || method == QLatin1String("ReleaseAntragLock");
}

}  // namespace

std::optional<int> ReadModul(const wire::MethodDesc& method, const QJsonValue& v)
{
    // A JSON number only: the product "1" as a text is none.
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // Compared as doubles before the cast, so 1.5 is refused instead of being cut to 1.
    if (d == 0 || d == 1 || d == 2 || (d == -1 && TakesEveryProduct(QString::fromLatin1(method.name))))
        return int(d);
    return std::nullopt;
}

QString ModulRefusal(const wire::MethodDesc& method)
{
    return QStringLiteral("Der Wert für pModul ist ungültig: erwartet wird ein Produkt (%1).")
        .arg(TakesEveryProduct(QString::fromLatin1(method.name)) ? QStringLiteral("0, 1, 2 oder -1 für alle")
                                                                  : QStringLiteral("0, 1 oder 2"));
}

QString CheckArguments(const wire::MethodDesc& method, const QJsonArray& inputs, const FieldListLookup& fields)
{
    const auto ins = method.inputs();
    auto input = [&](const char* name) {
        // Arguments are matched to parameters by position. The second bound covers a call with
        // fewer arguments than the method declares: the rest read as null.
        for (size_t i = 0; i < ins.size() && int(i) < inputs.size(); ++i)
            if (qstrcmp(ins[i].name, name) == 0)
                return inputs[int(i)];
        return QJsonValue();
    };
    const QString name = QString::fromLatin1(method.name);
    for (const TextColumn& t : kTextColumns) {
        const QJsonValue v = input(t.param);
        if (name != QLatin1String(t.method) || !v.isString())
            continue;
        if (v.toString().contains(QChar(0)))
            return NulRefusal(QLatin1String(t.column));
        // The length is already known to be too great; ValueRefusal is called for its wording.
        if (t.size > 0 && v.toString().size() > t.size)
            return ValueRefusal(FieldDef{QLatin1String(t.column), FieldType::String, t.size}, v);
    }
    // The product, read as the method reads it.
    const bool namesProduct = std::any_of(ins.begin(), ins.end(), [](const wire::ParamDesc& p) {
        return qstrcmp(p.name, "pModul") == 0;
    });
    std::optional<int> modul;
    if (namesProduct) {
        modul = ReadModul(method, input("pModul"));
        if (!modul)
            return ModulRefusal(method);
    }
    if (name != QLatin1String("SendAntrag") && name != QLatin1String("SaveAntrag"))
        return {};
    // Both methods need a pModul parameter: the check above then guarantees a value here, and one
    // of 0, 1 or 2, because neither takes -1.
    const QString product = ModulName(*modul);
    struct Part {
        const char* param;
        const char* list;
        bool rows;   // an array of records
    } parts[] = {{"pAntrag", "_Antrag", false}, {"pLeistung", "_Leistungen", true}, {"pMakler", "_Makler", false}};
    for (const Part& p : parts) {
        // The product's name and the suffix form the list's name, such as RN24_Antrag. A part is
        // skipped when its list is unknown or its argument is missing or null.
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
