// Searches, work lists and the evaluation list.
#include "appserver.h"

#include <QDate>

namespace zl24::server {

namespace {

// The columns of the search dialog's list.
QString SearchSelect()
{
    // The text closes with a space so that callers can append WHERE directly, and
    // GetAntraegeAbweichendeVM_Nr searches it for "a.Modul " to put one more column behind it.
    // Both joins are LEFT: an application without a lock or a source keeps its row, with IsOpened
    // 0 or no Quelle_TXT.
    return QStringLiteral(
               "SELECT a.Antrag_ID, a.Auftragsnummer, "
               "COALESCE(a.Mitgliedsprefix, '') || COALESCE(a.MitgliedsNr, '') AS \"MitgliedsNr_Gesamt|TEXT(100)\", "
               "a.Status, %1 AS \"Status_TXT|TEXT(50)\", a.VertragsStatus, %2 AS \"VertragsStatus_TXT|TEXT(50)\", "
               "a.VertragsStatus AS \"Status_Anzeige|INT32\", a.Status AS \"Status_Antrag|INT32\", "
               "CASE WHEN s.Antrag_ID IS NULL THEN 0 ELSE 1 END AS \"IsOpened|INT32\", "
               "q.Bezeichnung AS \"Quelle_TXT|TEXT(50)\", a.Makler_VM_Nr, a.Anzahl_Personen, a.Makler_Name, "
               "TRIM(COALESCE(a.Vorname, '') || ' ' || COALESCE(a.Name, '')) AS \"Name_Antragstelle_Gesamt|TEXT(400)\", "
               "a.AntragDatum, a.VertragsBeginn AS \"VertragsBeginn_Real|DATETIME\", a.Vertragsende, a.Letzte_Oeffnung, "
               "a.Letzte_Aenderung, a.GesamtsummeJahr, a.Modul "
               "FROM Antraege a LEFT JOIN Sperren s ON s.Antrag_ID = a.Antrag_ID "
               "LEFT JOIN LUT_Quelle q ON q.ID = a.Quelle ")
        .arg(StatusTextSql(QStringLiteral("a.Status")), VertragsStatusTextSql(QStringLiteral("a.VertragsStatus")));
}

// Passes the record with the highest VorgangsNr of its Stamm_ID: of 1, 2 and 3 just number 3. The
// maximum is taken over applications and contracts alike, and the outer query has to name its
// table a.
const char* kCurrent = "a.VorgangsNr = (SELECT MAX(b.VorgangsNr) FROM Antraege b WHERE b.Stamm_ID = a.Stamm_ID)";

QString KeinePoliceWhere() { return QStringLiteral("a.Modul = ? AND a.AlsVertrag <> 0 AND %1 AND a.Status < 20").arg(QLatin1String(kCurrent)); }

// Two contracts are doubles when product, number and prefix agree but Stamm_ID differs; without
// that last test the older versions of a contract would count as its doubles. Prefixes compare
// without case and NULL equals empty, so "ab" 123 and "AB" 123 match. Empty numbers are left out,
// or contracts still without a number would match each other.
QString DoppelteWhere()
{
    return QStringLiteral("a.Modul = ? AND a.AlsVertrag <> 0 AND %1 AND COALESCE(a.MitgliedsNr, '') <> '' AND EXISTS "
                          "(SELECT 1 FROM Antraege d WHERE d.Modul = a.Modul AND d.AlsVertrag <> 0 AND d.Stamm_ID <> a.Stamm_ID "
                          "AND d.MitgliedsNr = a.MitgliedsNr AND lower(COALESCE(d.Mitgliedsprefix, '')) = "
                          "lower(COALESCE(a.Mitgliedsprefix, '')))")
        .arg(QLatin1String(kCurrent));
}

// Live accident contracts with a dynamic increase (3 % or 5 %: Dynamisierung 2 or 3; 1 is
// none) whose yearly date (the day and month of
// the contract start) lies within the next 62 days, both ends included: today's date is
// the one parameter (?1, DynamisierungHeute), the local day, as the demo data's days.
QString DynamisierungWhere()
{
    // Characters 5 to 10 of the start ("-01-15") are put behind today's year, and behind the next
    // year if that day has passed. On 2026-12-10 a start of 2020-01-15 first gives 2026-01-15,
    // then 2027-01-15, which is 36 days away and listed. The date chosen is not before today, so
    // the difference needs no lower bound.
    return QStringLiteral(
               "a.Modul = 0 AND a.AlsVertrag <> 0 AND %1 AND a.VertragsStatus = 20 AND a.Dynamisierung IN (2, 3) "
               "AND a.VertragsBeginn IS NOT NULL AND julianday(CASE WHEN substr(?1, 1, 4) || substr(a.VertragsBeginn, 5, 6) "
               ">= ?1 THEN substr(?1, 1, 4) || substr(a.VertragsBeginn, 5, 6) ELSE "
               "CAST(substr(?1, 1, 4) + 1 AS TEXT) || substr(a.VertragsBeginn, 5, 6) END) - julianday(?1) <= 62")
        .arg(QLatin1String(kCurrent));
}

// The form yyyy-MM-dd is required: DynamisierungWhere compares the dates as text and cuts the year
// out by position.
QVariantList DynamisierungHeute() { return {QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))}; }

QString VmWhere()
{
    // A contract without an entry in Bestandsmakler is not listed. NULL and empty VM numbers are
    // equal, but an empty one against a filled one counts as a difference.
    return QStringLiteral("a.Modul = ? AND a.AlsVertrag <> 0 AND %1 AND EXISTS (SELECT 1 FROM Bestandsmakler m WHERE "
                          "m.Modul = a.Modul AND m.MitgliedsNr = a.MitgliedsNr AND lower(COALESCE(m.Mitgliedsprefix, '')) = "
                          "lower(COALESCE(a.Mitgliedsprefix, '')) AND COALESCE(m.VM_Nr, '') <> COALESCE(a.Makler_VM_Nr, ''))")
        .arg(QLatin1String(kCurrent));
}

void AnswerSearch(Call& c, const QString& where, const QVariantList& params)
{
    c.resultQueryList(QStringLiteral("Antraege"),
                      SearchSelect() + QStringLiteral("WHERE ") + where + QStringLiteral(" ORDER BY a.Antrag_ID DESC"), params);
}

int Count(Call& c, const QString& where, const QVariantList& params)
{
    // The joins of SearchSelect are absent here, so a condition shared with AnswerSearch may refer
    // to the alias a and its own subqueries, but not to s or q.
    return c.db.scalar(QStringLiteral("SELECT COUNT(*) FROM Antraege a WHERE ") + where, params).toInt();
}

int CheckedModul(Call& c)
{
    const int modul = c.modul();
    if (!ValidModul(modul))
        throw ServerError(QStringLiteral("Unbekanntes Produkt %1").arg(modul));
    return modul;
}

}  // namespace

void RegisterListMethods(Registry& r)
{
    // Kind 0: applications; kind 20: contracts (their current version). Source 0 or
    // less: every source; source 1 (the program itself) also takes records without one.
    r.insert(QStringLiteral("GetAntraege"), [](Call& c) {
        const int modul = CheckedModul(c);
        const int typ = c.i32("pAntragTyp");
        const int quelle = c.i32("pAntragQuelle");
        QString where = QStringLiteral("a.Modul = ?");
        QVariantList params{modul};
        // A kind other than 20 is answered with applications, and these come without the version
        // filter.
        if (typ == 20)
            where += QStringLiteral(" AND a.AlsVertrag <> 0 AND ") + QLatin1String(kCurrent);
        else
            where += QStringLiteral(" AND a.AlsVertrag = 0");
        if (quelle == 1) {
            where += QStringLiteral(" AND COALESCE(a.Quelle, 0) IN (0, 1)");
        } else if (quelle > 1) {
            where += QStringLiteral(" AND a.Quelle = ?");
            // Values bind by position, so the source has to follow the product just as its ?
            // follows in the text.
            params << quelle;
        }
        AnswerSearch(c, where, params);
    });
    r.insert(QStringLiteral("GetAntraegeKeinePolice"), [](Call& c) { AnswerSearch(c, KeinePoliceWhere(), {CheckedModul(c)}); });
    r.insert(QStringLiteral("GetAntraegeKeinePoliceCount"), [](Call& c) { c.result(Count(c, KeinePoliceWhere(), {CheckedModul(c)})); });
    r.insert(QStringLiteral("GetAntraegeDoppelteMitgliedsnummern"), [](Call& c) { AnswerSearch(c, DoppelteWhere(), {CheckedModul(c)}); });
    r.insert(QStringLiteral("GetAntraegeDoppelteMitgliedsnummernCount"), [](Call& c) { c.result(Count(c, DoppelteWhere(), {CheckedModul(c)})); });
    // The condition fixes product 0 itself, so the call reads no product and binds today's date
    // alone.
    r.insert(QStringLiteral("GetAntraegeNotwendigeDynamisierung"), [](Call& c) { AnswerSearch(c, DynamisierungWhere(), DynamisierungHeute()); });
    r.insert(QStringLiteral("GetAntraegeNotwendigeDynamisierungCount"), [](Call& c) { c.result(Count(c, DynamisierungWhere(), DynamisierungHeute())); });

    r.insert(QStringLiteral("GetAntraegeAbweichendeVM_Nr"), [](Call& c) {
        const int modul = CheckedModul(c);
        // The extra column is placed by text replacement: if "a.Modul " no longer stood in
        // SearchSelect, replace would change nothing and VM_Nr_Bestand would be missing without an
        // error. The row count of the same query goes out as pCount.
        const qsizetype count = c.resultQueryList(
            QStringLiteral("Antraege"),
            SearchSelect().replace(QStringLiteral("a.Modul "), QStringLiteral(
                "a.Modul, (SELECT m.VM_Nr FROM Bestandsmakler m WHERE m.Modul = a.Modul AND m.MitgliedsNr = a.MitgliedsNr "
                "LIMIT 1) AS \"VM_Nr_Bestand|TEXT(30)\" "))
                + QStringLiteral("WHERE ") + VmWhere() + QStringLiteral(" ORDER BY a.Antrag_ID DESC"),
            {modul});
        c.out("pCount", qint64(count));
    });

    // The evaluation of all contracts (current versions) or of all their insured persons;
    // the application id is the last column.
    r.insert(QStringLiteral("GetAuswertung"), [](Call& c) {
        const int modul = CheckedModul(c);
        const int limit = c.i32("pLimit");
        // Shared by both forms below; it reads q.Bezeichnung, so each of them has to join
        // LUT_Quelle as q.
        const QString common = QStringLiteral(
            "COALESCE(a.Mitgliedsprefix, '') || COALESCE(a.MitgliedsNr, '') AS \"MitgliedsNr_Gesamt|TEXT(100)\", "
            "a.Auftragsnummer, a.Name, a.Vorname, a.PLZ, a.Ort, a.Geburtsdatum, a.VertragsBeginn, a.Vertragsende, "
            "%1 AS \"Status_TXT|TEXT(50)\", %2 AS \"VertragsStatus_TXT|TEXT(50)\", a.Ausfertigungsgrund, a.GesamtsummeJahr, "
            "a.Makler_VM_Nr, a.Makler_Name, q.Bezeichnung AS \"Quelle_TXT|TEXT(50)\", a.VorgangsNr")
            .arg(StatusTextSql(QStringLiteral("a.Status")), VertragsStatusTextSql(QStringLiteral("a.VertragsStatus")));
        QString sql;
        // With persons the inner join gives one row per person, so a contract without rows in
        // Leistungen drops out; the other form gives one row per contract.
        if (c.flag("pMitPersonen"))
            sql = QStringLiteral("SELECT %1, l.Position AS \"Person_Nr|INT32\", l.Name AS \"Person_Name|TEXT(200)\", "
                                 "l.Vorname AS \"Person_Vorname|TEXT(200)\", l.Geburtsdatum AS \"Person_Geburtsdatum|DATETIME\", "
                                 "a.Antrag_ID FROM Antraege a JOIN Leistungen l ON l.Antrag_ID = a.Antrag_ID "
                                 "LEFT JOIN LUT_Quelle q ON q.ID = a.Quelle WHERE a.Modul = ? AND a.AlsVertrag <> 0 AND %2 "
                                 "ORDER BY a.Antrag_ID, l.Position").arg(common, QLatin1String(kCurrent));
        else
            sql = QStringLiteral("SELECT %1, a.Antrag_ID FROM Antraege a LEFT JOIN LUT_Quelle q ON q.ID = a.Quelle "
                                 "WHERE a.Modul = ? AND a.AlsVertrag <> 0 AND %2 ORDER BY a.Antrag_ID")
                      .arg(common, QLatin1String(kCurrent));
        QVariantList params{modul};
        // The limit counts rows, not contracts: with persons, a limit of 10 can end in the middle
        // of a contract. Zero or less means no limit.
        if (limit > 0) {
            sql += QStringLiteral(" LIMIT ?");
            params << limit;
        }
        c.resultQueryList(QStringLiteral("Auswertung"), sql, params);
    });
}

}  // namespace zl24::server
