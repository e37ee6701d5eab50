// Applications and contracts: transmit, store as new version, load, status, delete,
// marks, duplicate checks, history and changed values.
#include "appserver.h"
#include "records.h"

#include "platform/format/format.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

namespace zl24::server {

namespace {

// The form in which the JSON columns hold a record; ParseObject reads it back.
QString JsonText(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }
// An empty or malformed text, or one that holds no object, gives an empty object, so callers need
// no error branch.
QJsonObject ParseObject(const QVariant& v) { return QJsonDocument::fromJson(v.toString().toUtf8()).object(); }

// The columns of an application row that searches and lists use, read from the record.
struct Extract {
    // One value for each name of columns(), in the same order. InsertApplication and SaveAntrag
    // pair the two lists by position only, so a new column must be added at the same place here
    // and in ExtractColumns.
    QVariantList values;
    static QStringList columns()
    {
        // Antrag_JSON and Makler_JSON hold the whole records, from which Load rebuilds the
        // application. The others repeat single members, so that SQL can filter and list by them.
        // The names go into the INSERT and UPDATE text as they are and must be columns of
        // Antraege.
        return {QStringLiteral("Status"), QStringLiteral("VertragsStatus"), QStringLiteral("Quelle"),
                QStringLiteral("Mitgliedsprefix"), QStringLiteral("MitgliedsNr"), QStringLiteral("Auftragsnummer"),
                QStringLiteral("Name"), QStringLiteral("Vorname"), QStringLiteral("PLZ"), QStringLiteral("Ort"),
                QStringLiteral("Geburtsdatum"), QStringLiteral("AntragDatum"), QStringLiteral("VertragsBeginn"),
                QStringLiteral("Vertragsende"), QStringLiteral("AenderungAb"), QStringLiteral("Ausfertigungsgrund"),
                QStringLiteral("GesamtsummeJahr"), QStringLiteral("Dynamisierung"), QStringLiteral("Makler_VM_Nr"),
                QStringLiteral("Makler_Name"), QStringLiteral("Anzahl_Personen"), QStringLiteral("Antrag_JSON"),
                QStringLiteral("Makler_JSON")};
    }
};

// The columns are read from the record as the server keeps them, each member checked
// against its column of Antraege, whatever the product's field list names.
Extract ExtractColumns(Db& db, const QJsonObject& a, const QJsonArray& persons, const QJsonObject& makler)
{
    const FieldList columns = TableColumns(db, QStringLiteral("Antraege"));
    // Member and column are named separately because they can differ, as "name" and "Name", or
    // VertragsendeManuell, which is stored in Vertragsende.
    const auto take = [&](const QJsonObject& o, const char* member, const char* column) {
        return StoredMember(o, QLatin1String(member), columns, QLatin1String(column));
    };
    // As text the prefix and number can be trimmed below. ExistsAntragForMitgliedsNr compares with
    // trimmed input, so a stored blank would make a contract impossible to find.
    const auto text = [&](const QJsonObject& o, const char* member, const char* column) {
        return take(o, member, column).toString();
    };
    Extract e;
    const QVariant status = take(a, "Status", "Status");
    const QVariant vstatus = take(a, "VertragsStatus", "VertragsStatus");
    // An end set in VertragsendeManuell goes before Vertragsende. Both are checked as the one
    // column that takes the result.
    const QVariant manualEnd = take(a, "VertragsendeManuell", "Vertragsende");
    const QVariant end = manualEnd.isValid() ? manualEnd : take(a, "Vertragsende", "Vertragsende");
    // Follows the order of columns(). A missing status counts as 0. The VertragsStatus put in here
    // is provisional: both callers replace it through ApplyContractState before they store the
    // values.
    e.values << (status.isValid() ? status : QVariant(0)) << (vstatus.isValid() ? vstatus : QVariant(0))
             << take(a, "Quelle", "Quelle") << text(a, "Mitgliedsprefix", "Mitgliedsprefix").trimmed()
             << text(a, "MitgliedsNr", "MitgliedsNr").trimmed() << text(a, "Auftragsnummer", "Auftragsnummer")
             << text(a, "name", "Name") << text(a, "vorname", "Vorname") << text(a, "plz", "PLZ") << text(a, "ort", "Ort")
             << take(a, "geburtsdatum", "Geburtsdatum") << take(a, "AntragDatum", "AntragDatum")
             << take(a, "vertragsbeginn", "VertragsBeginn") << end << take(a, "AenderungAb", "AenderungAb")
             << take(a, "Ausfertigungsgrund", "Ausfertigungsgrund") << take(a, "GesamtsummeJahr", "GesamtsummeJahr")
             << take(a, "dynamisierung", "Dynamisierung") << text(makler, "VM_Nr", "Makler_VM_Nr")
             << text(makler, "Name", "Makler_Name") << qint64(persons.size()) << JsonText(a) << JsonText(makler);
    return e;
}

// Index of a column in Extract::columns().
int ExtractIndex(const char* column)
{
    // Built once, at the first call. The search respects case and gives -1 for an unknown name,
    // which is no valid index into the values, so pass only names that stand in columns().
    static const QStringList cols = Extract::columns();
    return int(cols.indexOf(QLatin1String(column)));
}

// The contract state of a version as a pool's server keeps it. The processing status
// (Status) is the client's: 10 once the accompanying letter is printed, 20 once the
// policy is issued. From 10 on the version is a contract (AlsVertrag), and stays one.
// The contract status (VertragsStatus) is the server's own; the record's value is not
// taken: a contract that is still "In Bearbeitung" (0) becomes "lebend" (20) with its
// letter or policy; a policy issued for a cancellation or withdrawal (the issue reason's
// IstStornierung or IstWiderruf, or the record's own IstStornierung) makes it
// "storniert" (30); anything else keeps what the server holds (a clerk changes it with
// SetAntragStatusAdmin).
struct ContractState {
    bool alsVertrag = false;
    int vertragsstatus = 0;
};

// The record's own flag decides first and saves the query. Otherwise the issue reason is looked
// up, and either of its two flags is enough. A record without a reason, or with one that the table
// does not know, is no cancellation.
bool IsCancellation(Db& db, const QJsonObject& a)
{
    const QVariant own = MemberInt(a, QStringLiteral("IstStornierung"));
    if (own.isValid() && own.toLongLong() != 0)
        return true;
    const QVariant reason = MemberInt(a, QStringLiteral("Ausfertigungsgrund"));
    if (!reason.isValid())
        return false;
    const Rows r = db.query(QStringLiteral("SELECT COALESCE(IstStornierung, 0), COALESCE(IstWiderruf, 0) "
                                           "FROM LUT_Ausfertigungsgrund WHERE ID = ?"),
                            {reason.toLongLong()});
    return !r.isEmpty() && (r.rows[0][0].toLongLong() != 0 || r.rows[0][1].toLongLong() != 0);
}

// With previous 0, status 10 or 20 gives 20; with previous 10 it stays 10. A cancellation at
// status 20 gives 30 whatever was there before, but at status 10 it is not yet looked at.
ContractState NextContractState(Db& db, const QJsonObject& a, bool wasContract, int previous)
{
    const QVariant statusValue = MemberInt(a, QStringLiteral("Status"));
    const int status = statusValue.isValid() ? int(statusValue.toLongLong()) : 0;
    // Begins with what the server holds. The contract flag can only be added here, so a contract
    // saved again with a status below 10 stays a contract and keeps its contract status.
    ContractState s{wasContract || status >= 10, previous};
    if (status < 10)
        return s;
    // The cancellation has to be tested before previous == 0; otherwise a cancellation policy for
    // a contract still at 0 would become 20. The status is compared first, so lower ones need no
    // lookup.
    if (status >= 20 && IsCancellation(db, a))
        s.vertragsstatus = 30;
    else if (previous == 0)
        s.vertragsstatus = 20;
    return s;
}

// Puts the contract state into the extracted values (in place of the record's own).
void ApplyContractState(Extract& e, const ContractState& s)
{
    // Changes the column value only. Antrag_JSON keeps what the record said, and GetAntrag puts
    // the column's value over it when reading.
    e.values[ExtractIndex("VertragsStatus")] = s.vertragsstatus;
}

// The member that carries a person's server id is named after the product. StorePersons reads it
// and GetAntrag writes it, so both must take the name from here.
QString PersonIdField(int modul) { return QStringLiteral("Antrag_Leistung_%1_ID").arg(ModulName(modul)); }

// Replaces the person rows of an application; rows that carry the server id of one of
// its persons keep that id.
void StorePersons(Db& db, qint64 antragId, int modul, const QJsonArray& persons, bool keepIds)
{
    // Ids of the rows that belong to the new list, whether updated or inserted; at the end the
    // application's other rows are deleted.
    QSet<qint64> kept;
    const QString idField = PersonIdField(modul);
    const FieldList columns = TableColumns(db, QStringLiteral("Leistungen"));
    int position = 0;
    for (const auto& v : persons) {
        const QJsonObject p = v.toObject();
        // Positions count from 1 in the order of the array. GetAntrag sorts by them and gives them
        // as ID to persons that have none.
        ++position;
        // The person's server id names a row of Leistungen: checked as that column, also
        // where it is not used.
        const QVariant personId = StoredMember(p, idField, columns, QStringLiteral("Leistung_ID"));
        // The order matches Name, Vorname, Geburtsdatum, Daten_JSON in both statements below.
        const QVariantList cols{StoredMember(p, QStringLiteral("name"), columns, QStringLiteral("Name")),
                                StoredMember(p, QStringLiteral("vorname"), columns, QStringLiteral("Vorname")),
                                StoredMember(p, QStringLiteral("Geburtsdatum"), columns, QStringLiteral("Geburtsdatum")),
                                JsonText(p)};
        // For a new version keepIds is false: the ids in its record name the persons of an earlier
        // version, whose rows must stay as they are. With 0 each person gets a row of its own.
        const qint64 id = keepIds ? personId.toLongLong() : 0;
        // The condition on Antrag_ID restricts the update to persons of this application. An id
        // that belongs elsewhere or no longer exists changes no row, and the person is then
        // inserted as a new one.
        if (id > 0 && db.run(QStringLiteral("UPDATE Leistungen SET Position = ?, Name = ?, Vorname = ?, Geburtsdatum = ?, "
                                            "Daten_JSON = ? WHERE Leistung_ID = ? AND Antrag_ID = ?"),
                             QVariantList{position} + cols + QVariantList{id, antragId}) > 0) {
            kept.insert(id);
            continue;
        }
        db.run(QStringLiteral("INSERT INTO Leistungen (Antrag_ID, Position, Name, Vorname, Geburtsdatum, Daten_JSON) "
                              "VALUES (?, ?, ?, ?, ?, ?)"),
               QVariantList{antragId, position} + cols);
        // Has to be read directly after the insert. Without it the loop below would delete the row
        // just written.
        kept.insert(db.lastInsertId());
    }
    // With rows 5, 6 and 7 stored and a list that carries 5, 7 and a person without id, the new
    // person gets, say, 8. The query then finds 5, 6, 7 and 8, and only 6 is deleted.
    const Rows existing = db.query(QStringLiteral("SELECT Leistung_ID FROM Leistungen WHERE Antrag_ID = ?"), {antragId});
    for (const auto& row : existing.rows)
        if (!kept.contains(row[0].toLongLong()))
            db.run(QStringLiteral("DELETE FROM Leistungen WHERE Leistung_ID = ?"), {row[0]});
}

// Adds a version: a new chain, or the next version of the chain that chainOf belongs
// to. The contract state follows NextContractState (alsVertrag: sent or kept as a
// contract).
qint64 InsertApplication(Call& c, int modul, const QJsonObject& a, const QJsonArray& persons, const QJsonObject& makler,
                         qint64 chainOf, bool alsVertrag, const QVariantList& extraValues, const QStringList& extraColumns)
{
    // Writes the row, its Stamm_ID and its persons in separate statements, so it has to run inside
    // a transaction, as both callers do. A stamm of 0 means that a new chain begins.
    qint64 stamm = 0;
    int vorgang = 1;
    // A new chain starts from the record's own contract status (a clerk's copy of a
    // contract carries the server's), a new version from the chain's current version.
    const QVariant own = MemberInt(a, QStringLiteral("VertragsStatus"));
    int previous = own.isValid() ? int(own.toLongLong()) : 0;
    if (chainOf > 0) {
        // chainOf may be any version of the chain, not just the newest; its Stamm_ID leads to the
        // others.
        stamm = c.db.scalar(QStringLiteral("SELECT Stamm_ID FROM Antraege WHERE Antrag_ID = ?"), {chainOf}).toLongLong();
        // Takes the highest number, not the count of rows. If version 2 of three was deleted, the
        // next is 4, while counting would give 3 a second time.
        vorgang = c.db.scalar(QStringLiteral("SELECT MAX(VorgangsNr) FROM Antraege WHERE Stamm_ID = ?"), {stamm}).toInt() + 1;
        previous = c.db.scalar(QStringLiteral("SELECT VertragsStatus FROM Antraege WHERE Stamm_ID = ? "
                                              "ORDER BY VorgangsNr DESC LIMIT 1"),
                               {stamm}).toInt();
    }
    Extract e = ExtractColumns(c.db, a, persons, makler);
    // alsVertrag takes the place of the earlier contract flag, so a record transmitted as a
    // contract becomes one even with status 0.
    const ContractState state = NextContractState(c.db, a, alsVertrag, previous);
    ApplyContractState(e, state);
    // cols and vals grow in the same steps: the extracted columns, the caller's extras, then the
    // server's own. A column added to one list needs its value at the same place in the other.
    QStringList cols = Extract::columns() + extraColumns;
    cols << QStringLiteral("AlsVertrag") << QStringLiteral("Modul") << QStringLiteral("VorgangsNr") << QStringLiteral("Erstellt_Am")
         << QStringLiteral("Erstellt_Von") << QStringLiteral("Geaendert_Am") << QStringLiteral("Geaendert_Von");
    QVariantList vals = e.values + extraValues;
    vals << (state.alsVertrag ? 1 : 0) << modul << vorgang << NowDb() << c.who.user << NowDb() << c.who.user;
    // Only column names go into the statement text; the values are bound, one placeholder for each
    // column.
    QStringList marks;
    for (int i = 0; i < cols.size(); ++i)
        marks << QStringLiteral("?");
    c.db.run(QStringLiteral("INSERT INTO Antraege (%1) VALUES (%2)").arg(cols.join(u','), marks.join(u',')), vals);
    const qint64 id = c.db.lastInsertId();
    // The first version carries its own id as Stamm_ID, which is known only after the insert. If
    // the first row gets id 12, its Stamm_ID is 12, and a later version with id 15 has 12 there as
    // well.
    c.db.run(QStringLiteral("UPDATE Antraege SET Stamm_ID = ? WHERE Antrag_ID = ?"), {stamm > 0 ? stamm : id, id});
    StorePersons(c.db, id, modul, persons, false);
    return id;
}

// One row of Antraege as the handlers need it. When found is false the other members hold only
// their defaults, so found has to be checked before they are used.
struct Stored {
    bool found = false;
    int modul = 0;
    qint64 stamm = 0;
    int vorgang = 0;
    // Both status values come from the columns, which SetAntragStatusAdmin changes without
    // touching the record in antrag, so the two can differ.
    int status = 0;
    int vertragsstatus = 0;
    bool alsVertrag = false;
    // Given with SendAntrag and handed on to new versions by SaveAntrag; DelAntrag compares it
    // with the caller's code.
    QString clientCode;
    QJsonObject antrag;
    QJsonObject makler;
};

// The row is read by index, so the order of the SELECT list and of the assignments below must
// change together. An unknown id is no error here: the caller decides whether to refuse, to throw
// or to answer with an empty table.
Stored Load(Db& db, qint64 id)
{
    Stored s;
    const Rows r = db.query(QStringLiteral("SELECT Modul, Stamm_ID, VorgangsNr, Status, VertragsStatus, AlsVertrag, "
                                           "ClientCode, Antrag_JSON, Makler_JSON FROM Antraege WHERE Antrag_ID = ?"),
                            {id});
    if (r.isEmpty())
        return s;
    const auto& row = r.rows[0];
    s.found = true;
    s.modul = row[0].toInt();
    s.stamm = row[1].toLongLong();
    s.vorgang = row[2].toInt();
    s.status = row[3].toInt();
    s.vertragsstatus = row[4].toInt();
    s.alsVertrag = row[5].toLongLong() != 0;
    s.clientCode = row[6].toString();
    s.antrag = ParseObject(row[7]);
    s.makler = ParseObject(row[8]);
    return s;
}

// An empty text means that nobody holds the application. SaveAntrag asks for it before it writes.
QString LockHolder(Db& db, qint64 id)
{
    return db.scalar(QStringLiteral("SELECT Benutzername FROM Sperren WHERE Antrag_ID = ?"), {id}).toString();
}

// The id of the current (newest) version of the chain that id belongs to.
qint64 CurrentVersion(Db& db, qint64 stamm)
{
    // Expects a Stamm_ID, not the id of some version. The newest version is the one with the
    // highest VorgangsNr, whatever its Antrag_ID.
    return db.scalar(QStringLiteral("SELECT Antrag_ID FROM Antraege WHERE Stamm_ID = ? ORDER BY VorgangsNr DESC LIMIT 1"),
                     {stamm}).toLongLong();
}

// Removes a single version. The others keep their Stamm_ID, so the chain holds together even when
// its first row goes, and after the newest is deleted the one before it counts as current.
void DeleteApplication(Db& db, qint64 id)
{
    db.run(QStringLiteral("DELETE FROM Sperren WHERE Antrag_ID = ?"), {id});
    db.run(QStringLiteral("DELETE FROM Antraege WHERE Antrag_ID = ?"), {id});
}

// arg() replaces both places of %1 with the same column. A value without a text shows as its
// number, so 15 gives '15'.
const char* kStatusText = "CASE %1 WHEN 0 THEN 'Antrag' WHEN 10 THEN 'Begleitschein erstellt' WHEN 20 THEN 'Policiert' "
                          "ELSE CAST(%1 AS TEXT) END";
// The codes are those that SetAntragStatusAdmin accepts for the contract status; one added there
// needs its text here.
const char* kVertragsStatusText = "CASE %1 WHEN 0 THEN 'In Bearbeitung' WHEN 10 THEN 'ruhend / Anwartschaft' "
                                  "WHEN 20 THEN 'lebend' WHEN 30 THEN 'storniert' ELSE CAST(%1 AS TEXT) END";

}  // namespace

// The column goes into the SQL text unchanged, here and in VertragsStatusTextSql. Pass a column
// name or a fixed expression, never a value from a request.
QString StatusTextSql(const QString& column) { return QString::fromLatin1(kStatusText).arg(column); }
QString VertragsStatusTextSql(const QString& column) { return QString::fromLatin1(kVertragsStatusText).arg(column); }

// Each handler takes its parameters, the user and the database from its Call, so nothing of a
// request is kept between calls. After c.refuse a handler must return itself; otherwise it would
// run on into the code that stores.
void RegisterApplicationMethods(Registry& r)
{
    // The checks all come before the transaction, so a refused application leaves no rows behind.
    r.insert(QStringLiteral("SendAntrag"), [](Call& c) {
        const int modul = c.modul();
        if (!ValidModul(modul)) {
            c.refuse(QStringLiteral("Unbekanntes Produkt %1").arg(modul));
            return;
        }
        const QJsonObject a = c.obj("pAntrag");
        const QJsonArray persons = c.arr("pLeistung");
        const QJsonObject makler = c.obj("pMakler");
        const QString code = c.str("pClientCode");
        static const QRegularExpression tenDigits(QStringLiteral("^[0-9]{10}$"));
        // The code is stored with the application and is what DelAntrag later asks for; without
        // one the client could not take its application back.
        if (!tenDigits.match(code).hasMatch()) {
            c.refuse(QStringLiteral("Der Client-Code muss aus zehn Ziffern bestehen."));
            return;
        }
        if (MemberText(a, QStringLiteral("name")).trimmed().isEmpty()) {
            c.refuse(QStringLiteral("Der Antrag enthält keinen Namen des Antragstellers."));
            return;
        }
        const qint64 chain = c.i64("pVerkettungZuAntragID");
        // 0 means no link. An unknown id must be refused here, because InsertApplication would
        // find no Stamm_ID for it and quietly begin a new chain. The product has to match because
        // a chain holds versions of one product.
        if (chain > 0) {
            const Stored linked = Load(c.db, chain);
            if (!linked.found || linked.modul != modul) {
                c.refuse(QStringLiteral("Der verknüpfte Vorgang %1 wurde nicht gefunden.").arg(chain));
                return;
            }
        }
        qint64 id = 0;
        c.db.transaction([&] {
            // The extra values and their column names are paired by position. Without a link the
            // value is an empty QVariant, not 0, which would look like an id.
            id = InsertApplication(c, modul, a, persons, makler, chain, c.flag("pAlsVertrag"),
                                   {c.i32("pUebermittlungsweg"), code, chain > 0 ? QVariant(chain) : QVariant()},
                                   {QStringLiteral("Uebermittlungsweg"), QStringLiteral("ClientCode"),
                                    QStringLiteral("Verkettung_ID")});
        });
        // Set only after the transaction has returned, so the client does not get the id of a row
        // that was not stored.
        c.out("pAntragID", id);
        c.result(true);
    });

    // Overwrites the application in place or, with pCreateNewAntragID, adds a version and leaves
    // the row of pAntragID as it is. pNewAntragID names the row that was written in either case,
    // so in place it equals pAntragID.
    r.insert(QStringLiteral("SaveAntrag"), [](Call& c) {
        const int modul = c.modul();
        const qint64 id = c.i64("pAntragID");
        const Stored s = Load(c.db, id);
        if (!s.found || s.modul != modul) {
            c.refuse(QStringLiteral("Der Antrag %1 wurde nicht gefunden.").arg(id));
            return;
        }
        const QString holder = LockHolder(c.db, id);
        // User names are compared without regard to case, so the holder of the lock can save under
        // any spelling. The lock of pAntragID also stops a new version made from it.
        if (!holder.isEmpty() && holder.compare(c.who.user, Qt::CaseInsensitive) != 0) {
            c.refuse(QStringLiteral("Antrag %1 ist gesperrt von %2").arg(id).arg(holder));
            return;
        }
        const QJsonObject a = c.obj("pAntrag");
        const QJsonArray persons = c.arr("pLeistung");
        const QJsonObject makler = c.obj("pMakler");
        const qint64 chain = c.i64("pVerkettungZuAntragID");
        // The link matters only for a new version; saving in place does not use
        // pVerkettungZuAntragID.
        if (c.flag("pCreateNewAntragID") && chain > 0) {
            // A new version goes only into the chain of an application of the product.
            const Stored linked = Load(c.db, chain);
            if (!linked.found || linked.modul != modul) {
                c.refuse(QStringLiteral("Der verknüpfte Vorgang %1 wurde nicht gefunden.").arg(chain));
                return;
            }
        }
        qint64 newId = id;
        c.db.transaction([&] {
            if (c.flag("pCreateNewAntragID")) {
                // A new version ("Vorgang") of the contract, or of the linked contract.
                const Stored linked = chain > 0 ? Load(c.db, chain) : Stored{};
                // Without a link the new version joins the chain of the application being saved.
                const qint64 chainOf = linked.found ? chain : id;
                // Either side is enough: an application that is no contract yet becomes one when
                // it is added to the chain of a contract.
                const bool chainIsContract = s.alsVertrag || (linked.found && linked.alsVertrag);
                newId = InsertApplication(c, modul, a, persons, makler, chainOf, chainIsContract,
                                          {s.clientCode, chain > 0 ? QVariant(chain) : QVariant()},
                                          {QStringLiteral("ClientCode"), QStringLiteral("Verkettung_ID")});
            } else {
                Extract e = ExtractColumns(c.db, a, persons, makler);
                // Builds on the stored row, not on the record. A client that still holds an old
                // VertragsStatus thus cannot undo what a clerk has set since it loaded the
                // application.
                const ContractState state = NextContractState(c.db, a, s.alsVertrag, s.vertragsstatus);
                ApplyContractState(e, state);
                QStringList sets;
                // The placeholders follow columns(), then the three added here, then the id; the
                // bound values must keep that order. Version number, chain, creation data and
                // client code are not in the list and stay as they were.
                for (const QString& col : Extract::columns())
                    sets << col + QStringLiteral(" = ?");
                sets << QStringLiteral("AlsVertrag = ?") << QStringLiteral("Geaendert_Am = ?")
                     << QStringLiteral("Geaendert_Von = ?");
                c.db.run(QStringLiteral("UPDATE Antraege SET %1 WHERE Antrag_ID = ?").arg(sets.join(u',')),
                         e.values + QVariantList{state.alsVertrag ? 1 : 0, NowDb(), c.who.user, id});
                // The persons keep their rows here, so the server ids that the client holds remain
                // valid after saving.
                StorePersons(c.db, id, modul, persons, true);
            }
        });
        c.out("pNewAntragID", newId);
        c.result(true);
    });

    // Returns four tables in the order application, persons, policy, broker. Loading does not
    // record the opening; the client reports that with SaveAntragLastOpened.
    r.insert(QStringLiteral("GetAntrag"), [](Call& c) {
        const int modul = c.modul();
        const qint64 id = c.i64("pID");
        const Stored s = Load(c.db, id);
        if (!s.found || s.modul != modul)
            throw ServerError(QStringLiteral("Der Antrag %1 wurde nicht gefunden.").arg(id));
        const QString p = ModulName(modul);
        // The status values are the server's: they change without a new record.
        QJsonObject antrag = s.antrag;
        // Covers any spelling of the two members. The inserts below add the exact spelling where
        // it is missing, so that a record with "status" does not end up with two different values.
        for (auto it = antrag.begin(); it != antrag.end(); ++it) {
            if (it.key().compare(QLatin1String("Status"), Qt::CaseInsensitive) == 0)
                *it = QString::number(s.status);
            else if (it.key().compare(QLatin1String("VertragsStatus"), Qt::CaseInsensitive) == 0)
                *it = QString::number(s.vertragsstatus);
        }
        if (!antrag.contains(QStringLiteral("Status")))
            antrag.insert(QStringLiteral("Status"), QString::number(s.status));
        if (!antrag.contains(QStringLiteral("VertragsStatus")))
            antrag.insert(QStringLiteral("VertragsStatus"), QString::number(s.vertragsstatus));
        // When and by whom the record was opened last: the server's own columns.
        {
            const Rows o = c.db.query(
                QStringLiteral("SELECT Letzte_Oeffnung, Letzte_Oeffnung_Von FROM Antraege WHERE Antrag_ID = ?"), {id});
            // For an application that was never opened the record's members stay as they are.
            if (!o.isEmpty() && !o.rows[0][0].toString().isEmpty()) {
                const QDateTime am = QDateTime::fromString(o.rows[0][0].toString(), Qt::ISODateWithMs);
                // Turns the stored ISO text into the German form that the records use:
                // 2024-03-05T14:07:09 becomes 05.03.2024 14:07:09.
                antrag.insert(QStringLiteral("Geoffnet_Am"), am.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")));
                antrag.insert(QStringLiteral("Geoffnet_Von"), o.rows[0][1].toString());
            }
        }
        auto tAntrag = RecordsToTable(QStringLiteral("Antrag"), c.app.fieldList(p + QStringLiteral("_Antrag")), {antrag});

        QList<QJsonObject> persons;
        const Rows pr = c.db.query(
            QStringLiteral("SELECT Leistung_ID, Position, Daten_JSON FROM Leistungen WHERE Antrag_ID = ? ORDER BY Position"),
            {id});
        // A copy, because the id field may be added to it below and that must not reach the
        // product's own list.
        FieldList personFields = c.app.fieldList(p + QStringLiteral("_Leistungen"));
        const QString idField = PersonIdField(modul);
        if (!personFields.index.contains(idField.toLower())) {
            // The position is taken before the field is appended, when size() is still the index
            // that the new field will get.
            personFields.index.insert(idField.toLower(), personFields.fields.size());
            personFields.fields << FieldDef{idField, FieldType::Int64, 0};
        }
        for (const auto& row : pr.rows) {
            QJsonObject o = ParseObject(row[2]);
            // Drops the id from the record in any spelling, as it may name a person of an earlier
            // version. The row's own id takes its place, so that a later save finds the row again.
            // erase() returns the next member, so the loop must not step on by itself.
            for (auto it = o.begin(); it != o.end();)
                it = it.key().compare(idField, Qt::CaseInsensitive) == 0 ? o.erase(it) : it + 1;
            o.insert(idField, row[0].toLongLong());
            if (Member(o, QStringLiteral("ID")).isNull())
                o.insert(QStringLiteral("ID"), row[1].toLongLong());
            persons << o;
        }
        auto tPersons = RecordsToTable(QStringLiteral("Leistungen"), personFields, persons);

        FieldList policeFields;
        // A fixed list, since this table has the same fields for each product, unlike the other
        // three.
        for (const FieldDef& f : {FieldDef{QStringLiteral("Antrag_ID"), FieldType::Int64, 0},
                                  FieldDef{QStringLiteral("Status"), FieldType::Int16, 0},
                                  FieldDef{QStringLiteral("VertragsStatus"), FieldType::Int16, 0},
                                  FieldDef{QStringLiteral("GesamtsummeJahr"), FieldType::Float, 0},
                                  FieldDef{QStringLiteral("GesamtsummeZahlweise"), FieldType::Float, 0},
                                  FieldDef{QStringLiteral("Vertragsende"), FieldType::DateTime, 0},
                                  FieldDef{QStringLiteral("VertragsendeManuell"), FieldType::DateTime, 0}}) {
            policeFields.index.insert(f.name.toLower(), policeFields.fields.size());
            policeFields.fields << f;
        }
        QList<QJsonObject> police;
        // Only a contract has a policy row; otherwise the table is sent with its fields but empty.
        // The copy is made after the status members were replaced, so the policy shows the
        // server's values too.
        if (s.alsVertrag) {
            QJsonObject o = antrag;
            o.insert(QStringLiteral("Antrag_ID"), id);
            police << o;
        }
        auto tPolice = RecordsToTable(QStringLiteral("Police"), policeFields, police);
        auto tMakler = RecordsToTable(QStringLiteral("Makler"), c.app.fieldList(p + QStringLiteral("_Makler")), {s.makler});
        c.resultList({tAntrag.get(), tPersons.get(), tPolice.get(), tMakler.get()});
    });

    r.insert(QStringLiteral("GetAntragStatus"), [](Call& c) {
        const Stored s = Load(c.db, c.i64("pAntragID"));
        if (!s.found) {
            c.refuse(QStringLiteral("Der Antrag %1 wurde nicht gefunden.").arg(c.i64("pAntragID")));
            return;
        }
        // Both values come from the columns, so a change made by a clerk shows at once.
        c.out("pBearbeitungsstatus", s.status);
        c.out("pVertragsstatus", s.vertragsstatus);
        c.result(true);
    });

    // Only the client that has just transmitted an application may take it back.
    r.insert(QStringLiteral("DelAntrag"), [](Call& c) {
        const qint64 id = c.i64("pAntragID");
        const Stored s = Load(c.db, id);
        const QString code = c.str("pClientCode");
        // An empty code is refused before the comparison, as it would match an application stored
        // without one. Status 0 and version 1 limit this to a first transmission whose letter is
        // not yet printed. One message covers all the cases, so the answer does not tell which
        // condition failed.
        if (!s.found || code.isEmpty() || s.clientCode != code || s.status != 0 || s.vorgang != 1) {
            c.refuse(QStringLiteral("Der Antrag %1 kann nicht gelöscht werden.").arg(id));
            return;
        }
        DeleteApplication(c.db, id);
        c.result(true);
    });

    r.insert(QStringLiteral("DelAntragAdmin"), [](Call& c) {
        if (!c.requireRight(QStringLiteral("Zugriff_AntragLoeschen"), QStringLiteral("Das Löschen von Anträgen")))
            return;
        const qint64 id = c.i64("pAntragID");
        const Stored s = Load(c.db, id);
        if (!s.found) {
            c.refuse(QStringLiteral("Der Antrag %1 wurde nicht gefunden.").arg(id));
            return;
        }
        c.db.transaction([&] {
            // With pAlleVorgaenge the id may name any version, and the whole chain goes. The ids
            // are collected before the first delete, and the transaction keeps a failure from
            // leaving half a chain.
            if (c.flag("pAlleVorgaenge")) {
                const Rows all = c.db.query(QStringLiteral("SELECT Antrag_ID FROM Antraege WHERE Stamm_ID = ?"), {s.stamm});
                for (const auto& row : all.rows)
                    DeleteApplication(c.db, row[0].toLongLong());
            } else {
                DeleteApplication(c.db, id);
            }
        });
        c.result(true);
    });

    r.insert(QStringLiteral("SetAntragStatusAdmin"), [](Call& c) {
        if (!c.requireRight(QStringLiteral("Zugriff_AntragLoeschen"), QStringLiteral("Das Setzen des Status")))
            return;
        const qint64 id = c.i64("pAntragID");
        const int art = c.i32("pArt");
        const int status = c.i32("pStatus");
        if (!Load(c.db, id).found) {
            c.refuse(QStringLiteral("Der Antrag %1 wurde nicht gefunden.").arg(id));
            return;
        }
        // pArt chooses the column: 0 the processing status, 1 the contract status. 30 is valid
        // only for the contract status, so status 30 with art 0 is refused.
        static const QSet<int> processing{0, 10, 20};
        static const QSet<int> contract{0, 10, 20, 30};
        if ((art == 0 && !processing.contains(status)) || (art == 1 && !contract.contains(status)) || art < 0 || art > 1) {
            c.refuse(QStringLiteral("Ungültiger Status %1 der Art %2").arg(status).arg(art));
            return;
        }
        // The column name is one of two constants, the values are bound. Antrag_JSON keeps its old
        // status, which GetAntrag replaces when reading.
        c.db.run(QStringLiteral("UPDATE Antraege SET %1 = ?, Geaendert_Am = ?, Geaendert_Von = ? WHERE Antrag_ID = ?")
                     .arg(art == 0 ? QStringLiteral("Status") : QStringLiteral("VertragsStatus")),
                 {status, NowDb(), c.who.user, id});
        c.result(true);
    });

    // A clerk records his own opening or change, never one in another clerk's name.
    auto mark = [](const QString& column) {
        // Makes one handler for each pair of columns: %1 fills both the time column and the one
        // with _Von. The name is captured by value, because the handler lives on in the registry
        // after this function has returned.
        return [column](Call& c) {
            const qint64 id = c.i64("pAntrag");
            if (!c.who.isClerk() || c.str("pUser").trimmed().compare(c.who.user, Qt::CaseInsensitive) != 0) {
                c.refuse(QStringLiteral("Das Öffnen oder Ändern eines Antrags kann nur der angemeldete Sachbearbeiter "
                                        "für sich selbst vermerken."));
                return;
            }
            // Stores the logged-in user's name instead of pUser, which may differ in case. No
            // changed row means that the id does not exist.
            const qint64 n = c.db.run(QStringLiteral("UPDATE Antraege SET %1 = ?, %1_Von = ? WHERE Antrag_ID = ?").arg(column),
                                      {NowDb(), c.who.user, id});
            if (n == 0) {
                c.refuse(QStringLiteral("Der Antrag %1 wurde nicht gefunden.").arg(id));
                return;
            }
            c.result(true);
        };
    };
    r.insert(QStringLiteral("SaveAntragLastOpened"), mark(QStringLiteral("Letzte_Oeffnung")));
    r.insert(QStringLiteral("SaveAntragLastChanged"), mark(QStringLiteral("Letzte_Aenderung")));

    r.insert(QStringLiteral("ExistsAntragForMitgliedsNr"), [](Call& c) {
        const QString nr = c.str("pMitgliedsNr").trimmed();
        // Without this an empty number would match contracts that were stored without one.
        if (nr.isEmpty()) {
            c.result(qint64(0));
            return;
        }
        // Looks for the number among contracts only, with a missing prefix equal to an empty one.
        // The row found may be an old version, so the answer goes through its chain to the current
        // one; 0 means that there is none.
        const QVariant stamm = c.db.scalar(
            QStringLiteral("SELECT Stamm_ID FROM Antraege WHERE Modul = ? AND AlsVertrag <> 0 AND MitgliedsNr = ? "
                           "AND lower(COALESCE(Mitgliedsprefix, '')) = lower(?) ORDER BY Antrag_ID DESC LIMIT 1"),
            {c.modul(), nr, c.str("pPrefix").trimmed()});
        c.result(stamm.isValid() ? CurrentVersion(c.db, stamm.toLongLong()) : qint64(0));
    });

    r.insert(QStringLiteral("ExistsAntragForVN"), [](Call& c) {
        const qint64 cur = c.i64("pCurAntragID");
        // The other versions of the application being edited name the same person and would all be
        // reported, so its whole chain is left out. For one not yet stored both values are 0 and
        // exclude nothing.
        const qint64 curStamm =
            cur > 0 ? c.db.scalar(QStringLiteral("SELECT Stamm_ID FROM Antraege WHERE Antrag_ID = ?"), {cur}).toLongLong() : 0;
        // The first ten characters are the day, yyyy-MM-dd. The column is cut in the same way, so
        // a time of day does not matter.
        const QString birth = DateTimeToDb(c.dt("pGeburtsdatum")).left(10);
        const Rows found = c.db.query(
            QStringLiteral("SELECT Antrag_ID, AntragDatum, COALESCE(Mitgliedsprefix, '') || COALESCE(MitgliedsNr, '') "
                           "FROM Antraege WHERE Modul = ? AND Antrag_ID <> ? AND Stamm_ID <> ? AND lower(Name) = lower(?) "
                           "AND lower(Vorname) = lower(?) AND PLZ = ? AND substr(Geburtsdatum, 1, 10) = ? "
                           "ORDER BY Antrag_ID"),
            {c.modul(), cur, curStamm, c.str("pName").trimmed(), c.str("pVorname").trimmed(),
             c.str("pPLZ").trimmed(), birth});
        QStringList parts;
        for (const auto& row : found.rows) {
            QString text = QStringLiteral("Antrag %1").arg(row[0].toLongLong());
            TDateTime d = 0;
            // A date that cannot be read is left out. Two finds without dates, the first with
            // member number A100, give "Antrag 12 (Mitglieds-Nr. A100), Antrag 15"; an empty text
            // means no duplicate.
            if (wire::DateTimeFromWire(row[1].toString(), d))
                text += QStringLiteral(" vom %1").arg(DateToStr(d));
            if (!row[2].toString().isEmpty())
                text += QStringLiteral(" (Mitglieds-Nr. %1)").arg(row[2].toString());
            parts << text;
        }
        c.result(parts.join(QStringLiteral(", ")));
    });

    r.insert(QStringLiteral("GetAntragHistory"), [](Call& c) {
        const Stored s = Load(c.db, c.i64("pID"));
        // No chain has -1, so an unknown id gives an empty table, a count of 0 and version number
        // 0 instead of an error.
        const qint64 stamm = s.found ? s.stamm : -1;
        auto t = c.db.queryTable(
            QStringLiteral("Historie"),
            QStringLiteral("SELECT Antrag_ID, COALESCE(Mitgliedsprefix, '') || COALESCE(MitgliedsNr, '') AS \"MitgliedsNr|TEXT(100)\", "
                           "CASE WHEN VorgangsNr = (SELECT MAX(VorgangsNr) FROM Antraege b WHERE b.Stamm_ID = a.Stamm_ID) "
                           "THEN 1 ELSE 0 END AS \"IsCurAntrag|INT32\", VorgangsNr, Ausfertigungsgrund, VertragsBeginn, "
                           "Vertragsende, %1 AS \"Status_TXT|TEXT(50)\", %2 AS \"VertragsStatus_TXT|TEXT(50)\", "
                           "COALESCE(AenderungAb, VertragsBeginn) AS \"Datum_GiltAb|DATETIME\", "
                           "COALESCE(Geaendert_Von, Erstellt_Von) AS \"Bearbeitet_Von|TEXT(100)\", GesamtsummeJahr "
                           "FROM Antraege a WHERE Stamm_ID = ? ORDER BY VorgangsNr")
                .arg(StatusTextSql(QStringLiteral("Status")), VertragsStatusTextSql(QStringLiteral("VertragsStatus"))),
            {stamm});
        int curNr = 0;
        TDateTime curGilt = 0;
        // Takes number and date from the row that the query marked as current, so the output
        // values cannot differ from the table.
        for (t->first(); !t->eof(); t->next()) {
            if (t->fieldByName(QStringLiteral("IsCurAntrag")).asInteger() == 1) {
                curNr = t->fieldByName(QStringLiteral("VorgangsNr")).asInteger();
                curGilt = t->fieldByName(QStringLiteral("Datum_GiltAb")).asDateTime();
            }
        }
        // The loop leaves the table at its end; this sets it back to the first row.
        t->first();
        c.out("pCount", t->recordCount());
        c.out("pCurVorgangsNr", curNr);
        c.outDate("pCurGiltAb", curGilt);
        c.resultList({t.get()});
    });

    // The fields of a version whose values differ from the version before it.
    r.insert(QStringLiteral("GetAntragChangedValues"), [](Call& c) {
        const qint64 id = c.i64("pID");
        const Stored s = Load(c.db, id);
        std::vector<QList<QVariant>> rows;
        if (s.found) {
            // Takes the nearest lower number, not the number minus one: if version 2 was deleted,
            // version 3 is compared with version 1. The first version has none before it and gives
            // an empty table.
            const QVariant prevId = c.db.scalar(
                QStringLiteral("SELECT Antrag_ID FROM Antraege WHERE Stamm_ID = ? AND VorgangsNr < ? ORDER BY VorgangsNr DESC LIMIT 1"),
                {s.stamm, s.vorgang});
            if (prevId.isValid()) {
                const Stored prev = Load(c.db, prevId.toLongLong());
                const FieldList& fields = c.app.fieldList(ModulName(s.modul) + QStringLiteral("_Antrag"));
                // Compares the application's fields as text, and only those in the product's field
                // list. Changes to persons or broker do not appear.
                for (const FieldDef& f : fields.fields) {
                    const QString before = MemberText(prev.antrag, f.name);
                    const QString after = MemberText(s.antrag, f.name);
                    if (before != after)
                        rows.push_back({f.name, before, after});
                }
            }
        }
        // Built even without rows, so the client gets the three columns in any case.
        auto t = MakeTable(QStringLiteral("Aenderungen"),
                           {FieldDef{QStringLiteral("Feld"), FieldType::String, 100},
                            FieldDef{QStringLiteral("WertAlt"), FieldType::String, 255},
                            FieldDef{QStringLiteral("WertNeu"), FieldType::String, 255}},
                           rows);
        c.resultList({t.get()});
    });
}

}  // namespace zl24::server
