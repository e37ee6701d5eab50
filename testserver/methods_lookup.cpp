// Lookups, parameters, rates and the household tariff zones.
#include "appserver.h"

#include "platform/format/format.h"

#include <QRegularExpression>
#include <QSet>

namespace zl24::server {

QString NormalStreet(const QString& s);   // methods_checks.cpp

namespace {

// A table name cannot be bound as a parameter, so it goes into the SQL as a quoted identifier;
// inner quotes are doubled, which turns a"b into "a""b".
QString Quoted(const QString& table) { return u'"' + QString(table).replace(u'"', QStringLiteral("\"\"")) + u'"'; }

// The lists of one product (-1: the common lookups), as the list table names them.
void AnswerLists(Call& c, int modul)
{
    const Rows lists = c.db.query(
        QStringLiteral("SELECT Liste FROM Nachschlagelisten WHERE Modul = ? ORDER BY Reihenfolge"), {modul});
    // Owns the tables until the answer is written; ptrs below merely borrows them, so this vector
    // has to outlive the call of resultList.
    std::vector<std::unique_ptr<MemTable>> tables;
    for (const auto& row : lists.rows) {
        const QString table = row[0].toString();
        const QStringList cols = c.db.tableColumns(table);
        // A listed table without columns ends the whole call with an error instead of leaving a
        // gap in the answer.
        if (cols.isEmpty())
            throw ServerError(QStringLiteral("Die Liste %1 gibt es nicht.").arg(table));
        QString sql = QStringLiteral("SELECT * FROM %1").arg(Quoted(table));
        QVariantList params;
        // Lists without a Modul column go out whole for a product, and the common lookups (-1) are
        // not filtered even if a table has that column.
        if (modul >= 0 && cols.contains(QStringLiteral("Modul"))) {
            sql += QStringLiteral(" WHERE Modul = ?");
            params << modul;
        }
        sql += QStringLiteral(" ORDER BY rowid");
        tables.push_back(c.db.queryTable(table, sql, params));
    }
    std::vector<const MemTable*> ptrs;
    for (const auto& t : tables)
        ptrs.push_back(t.get());
    c.resultList(ptrs);
}

}  // namespace

void RegisterLookupMethods(Registry& r)
{
    r.insert(QStringLiteral("GetAllgemeineNachschlagewerte"), [](Call& c) { AnswerLists(c, -1); });

    r.insert(QStringLiteral("GetParameter"), [](Call& c) {
        const Rows rows = c.db.query(QStringLiteral("SELECT Parameter, Wert FROM Parameter ORDER BY rowid"));
        std::vector<QList<QVariant>> values;
        // Placeholders are resolved at each call, so the stored Wert can differ from the one sent.
        // The order in the row has to follow the two field definitions below.
        for (const auto& row : rows.rows)
            values.push_back({row[0], ResolvePlaceholders(row[1].toString(), c.app)});
        auto t = MakeTable(QStringLiteral("Parameter"),
                           {FieldDef{QStringLiteral("Parameter"), FieldType::String, 50},
                            FieldDef{QStringLiteral("Wert"), FieldType::String, 255}},
                           values);
        c.resultList({t.get()});
    });

    r.insert(QStringLiteral("GetNachschlagewerte"), [](Call& c) {
        const int modul = c.modul();
        if (!ValidModul(modul))
            throw ServerError(QStringLiteral("Unbekanntes Produkt %1").arg(modul));
        AnswerLists(c, modul);
    });

    // The rate rows valid on the date for tariff and variant; a row for the variant
    // itself wins over a row for every variant (Variante 0).
    r.insert(QStringLiteral("GetPraemien"), [](Call& c) {
        const int modul = c.modul();
        const QString table = QStringLiteral("Praemien_") + ModulName(modul);
        // The column that tells the rate rows of one tariff apart depends on the product. It
        // decides which general row a variant's own row replaces, and it sorts the answer.
        const QString key = modul == 0 ? QStringLiteral("GG_ID") : modul == 1 ? QStringLiteral("Tarifzone")
                                                                                : QStringLiteral("Tarif");
        const QString day = DateTimeToDb(c.dt("pDatum")).left(10);
        const int variante = c.i32("pVariante");
        // The NOT part drops a general row if the variant has its own row with the same key valid
        // that day. For variant 2, a key with rows for 0 and 2 gives row 2, and a key with 0 alone
        // gives row 0. For variant 0 the subquery would find the general row itself, so "? <> 0"
        // switches it off. Both end days count, and a missing GueltigBis means no end. The eight
        // values bind in the order of the question marks.
        auto t = c.db.queryTable(
            QStringLiteral("Praemien"),
            QStringLiteral("SELECT * FROM %1 p WHERE TarifID = ? AND (Variante = ? OR Variante = 0) "
                           "AND substr(GueltigAb, 1, 10) <= ? AND (GueltigBis IS NULL OR substr(GueltigBis, 1, 10) >= ?) "
                           "AND NOT (Variante = 0 AND EXISTS (SELECT 1 FROM %1 q WHERE q.TarifID = p.TarifID "
                           "AND q.%2 = p.%2 AND q.Variante = ? AND ? <> 0 AND substr(q.GueltigAb, 1, 10) <= ? "
                           "AND (q.GueltigBis IS NULL OR substr(q.GueltigBis, 1, 10) >= ?))) ORDER BY %2")
                .arg(Quoted(table), key),
            {c.i64("pTarifID"), variante, day, day, variante, variante, day, day});
        c.resultList({t.get()});
    });

    r.insert(QStringLiteral("GetKX24Tarifzonen"), [](Call& c) {
        const Rows z = c.db.query(
            QStringLiteral("SELECT Tarifzone_Grundbeitrag, Tarifzone_Fahrraddiebstahl FROM KX24_Tarifzonen WHERE PLZ = ?"),
            {c.str("pPLZ").trimmed()});
        if (z.isEmpty()) {
            c.refuse(QStringLiteral("Für die Postleitzahl %1 gibt es keine Tarifzone.").arg(c.str("pPLZ")));
            return;
        }
        c.out("pTarifzone_Grundbeitrag", z.rows[0][0].toLongLong());
        c.out("pTarifzone_Fahrraddiebstahl", z.rows[0][1].toLongLong());
        c.result(true);
    });

    r.insert(QStringLiteral("GetKX24ZuersZone"), [](Call& c) {
        const QString street = NormalStreet(c.str("pStrasse"));
        static const QRegularExpression digits(QStringLiteral("^\\s*(\\d+)"));
        // Takes the leading digits: "12a" gives 12. Without any, the number is -1 and the range
        // test below is skipped, so the first row of the street decides.
        const auto m = digits.match(c.str("pHNr"));
        const qint64 number = m.hasMatch() ? m.captured(1).toLongLong() : -1;
        const Rows z = c.db.query(QStringLiteral("SELECT Strasse, Hnr_Von, Hnr_Bis, Zone FROM KX24_Zuerszonen WHERE PLZ = ?"),
                                  {c.str("pPLZ").trimmed()});
        for (const auto& row : z.rows) {
            // Compared here and not in the SQL, because the stored name has to pass through
            // NormalStreet like the one asked for.
            if (NormalStreet(row[0].toString()) != street)
                continue;
            // Both ends belong to the range: with 1 to 20, number 20 fits and 21 moves on to the
            // next row.
            if (number >= 0 && (number < row[1].toLongLong() || number > row[2].toLongLong()))
                continue;
            c.out("pTarifzone_Elementar", row[3].toLongLong());
            c.result(true);
            return;
        }
        c.refuse(QStringLiteral("Für die Adresse wurde keine ZÜRS-Zone gefunden."));
    });
}

}  // namespace zl24::server
