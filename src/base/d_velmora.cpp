/*
 * Looks up brokers and persons in the portal database and copies broker data into an in-memory
 * table. A broker lookup runs from the public method through QueryBroker and RunSelect, and its
 * result reaches the table through ChangeRecord; the person lookup calls RunSelect directly and
 * yields only a bool. The portal is asked before the record enters edit state, so a failed query
 * leaves the record alone. No connection outlives a lookup; between calls the object keeps its
 * settings, a connection name and the last error text. That text is written on failure and not
 * cleared by a later success.
 */
#include "base/d_velmora.h"

#include "base/settings.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

namespace zl24 {

namespace {

// The LEFT JOIN keeps a broker who has no row in the flags table; Policenversand_Per_EMail is then
// NULL. QueryBroker reads the columns by these aliases, so an alias changed here must be changed
// there too.
const char* const kBrokerSql =
    "SELECT tblWebUser.Kontakt_Anrede AS Anrede, tblWebUser.Forename AS Vorname, tblWebUser.Surname AS Nachname, "
    "tblWebUser.Kontakt_Telefon AS Telefon, tblWebUser.Kontakt_Fax AS fax, tblWebUser.Kontakt_Email AS email, "
    "tblWebUser.Kontakt_Firma AS firma, tblWebUser.Kontakt_Strasse AS str, tblWebUser.Kontakt_Nr AS hnr, "
    "tblWebUser.Kontakt_Plz AS plz, tblWebUser.Kontakt_Ort AS ort, tblWebUser.Aktiv, "
    "tblWebUser_ZL24_Kennzeichen.Policenversand_Per_EMail "
    "FROM tblWebUser LEFT JOIN tblWebUser_ZL24_Kennzeichen "
    "ON tblWebUser_ZL24_Kennzeichen.benutzer_id = tblWebUser.id "
    "WHERE tblWebUser.Username = ? LIMIT 1";

// The placeholders are filled by position, so their order must match the parameter list in
// GetPersonStatusAktiv.
const char* const kPersonSql =
    "SELECT STATUS_ID FROM extranetportal_personen "
    "WHERE Name = ? AND Vorname = ? AND PLZ = ? AND GEBDATUM = ? LIMIT 1";

constexpr int kStatusInaktiv = 13;

// MySQL client errors of a connection that went away in the middle of a statement.
bool ConnectionLost(const QSqlError& e)
{
    const QString code = e.nativeErrorCode();
    return code == QLatin1String("2006") || code == QLatin1String("2013");
}

// Turns a database NULL into an empty string, so a Broker's text fields do not tell NULL from
// empty.
QString Text(const QVariant& v)
{
    return v.isNull() ? QString() : v.toString();
}

}  // namespace

// The timeouts are not read from the settings; they keep the struct's defaults of 10 and 30
// seconds.
VelmoraSettings VelmoraSettings::FromSettings(const Settings& s)
{
    VelmoraSettings v;
    v.host = s.webportalHost();
    // Zero or a negative number counts as not set and gives the usual MySQL port.
    v.port = s.webportalPort() > 0 ? s.webportalPort() : 3306;
    v.database = s.webportalDatabase();
    v.user = s.webportalUser();
    v.password = s.webportalPassword();
    v.useTls = s.intValue(QStringLiteral("Webportal"), QStringLiteral("TLS")) != 0;
    v.caFile = s.caFile(QStringLiteral("Webportal"));
    v.poolBrokerNumber = s.poolBrokerNumber().trimmed();
    // SkipEmptyParts drops only parts of length zero, so blank ones need the test after trimming:
    // "12; ;34" gives "12" and "34". A blank entry must not get in, as the list is compared with
    // trimmed broker numbers.
    for (const QString& n : s.noPersonNameBrokerNumbers().split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!n.trimmed().isEmpty())
            v.noPersonNameBrokerNumbers << n.trimmed();
    v.noPersonNameFirmPrefix = s.noPersonNameFirmPrefix().trimmed();
    return v;
}

VelmoraSettings VelmoraSettings::FromSettings() { return FromSettings(Settings::Get()); }

// The row of a broker as the portal keeps it.
struct TDM_Velmora::Broker {
    QString anrede, vorname, nachname, telefon, fax, email, firma, str, hnr, plz, ort;
    QVariant aktiv;
    QVariant policenversand;
};

// Qt keeps connections in a registry by name, and adding a name a second time replaces the first
// connection. The UUID keeps two objects from doing that to each other.
TDM_Velmora::TDM_Velmora(const VelmoraSettings& settings)
    : m_settings(settings),
      m_connectionName(QStringLiteral("velmora-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

TDM_Velmora::~TDM_Velmora() = default;

namespace {

// Runs one parameterised statement on a connection made for it and closed afterwards.
// A connection that is lost during the statement is made again once and the statement
// repeated. Returns the first row in `row` (empty record when none).
bool RunSelect(const VelmoraSettings& s, const QString& connectionName, const QString& sql,
               const QVariantList& params, bool& found, QSqlRecord& row, QString& error)
{
    bool ok = false;
    found = false;
    {
        // The block ends the life of db and of every query before removeDatabase runs; Qt requires
        // that no object still uses a connection when it is removed. The row survives because a
        // QSqlRecord holds its own values.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), connectionName);
        db.setHostName(s.host);
        db.setPort(s.port);
        db.setDatabaseName(s.database);
        db.setUserName(s.user);
        db.setPassword(s.password);
        // The write timeout takes the read timeout's value, as the settings have no separate one.
        QStringList options{QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=%1").arg(s.connectTimeoutSeconds),
                            QStringLiteral("MYSQL_OPT_READ_TIMEOUT=%1").arg(s.readTimeoutSeconds),
                            QStringLiteral("MYSQL_OPT_WRITE_TIMEOUT=%1").arg(s.readTimeoutSeconds)};
        if (s.useTls) {
            // A CA is always named, so that the client checks the server's certificate
            // chain: the configured one, else the system's store.
            options << QStringLiteral("CLIENT_SSL=1");
            if (!s.caFile.isEmpty())
                options << QStringLiteral("SSL_CA=") + s.caFile;
            else
                options << QStringLiteral("SSL_CAPATH=/etc/ssl/certs");
        }
        // Connect options take effect when the connection is opened, so they must be set before
        // the loop.
        db.setConnectOptions(options.join(QLatin1Char(';')));
        // At most two rounds. The second is reached only when the statement failed with a lost
        // connection; a syntax error, for example, ends the loop at once. Repeating is harmless
        // for data because both callers pass a SELECT.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // A failed open is not tried again, not even in the second round, where its message
            // replaces that of the lost connection.
            if (!db.open()) {
                error = db.lastError().text();
                break;
            }
            QSqlQuery q(db);
            q.setForwardOnly(true);
            bool executed = q.prepare(sql);
            if (executed) {
                for (const QVariant& p : params)
                    q.addBindValue(p);
                executed = q.exec();
            }
            if (executed) {
                // No row is still a success: ok becomes true, found stays false and row is not
                // touched. Callers must therefore check the return value first and found second.
                if (q.next()) {
                    found = true;
                    row = q.record();
                }
                ok = true;
                q.finish();
                break;
            }
            // The error is copied before finish and close, since the decision to repeat is made
            // after them.
            const QSqlError e = q.lastError();
            error = e.text();
            q.finish();
            db.close();
            if (!ConnectionLost(e))
                break;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    return ok;
}

}  // namespace

// Failed and NotFound are kept apart because GetMaklerDataFromVelmara clears the record only for a
// broker who is really absent. The Broker is filled only on Found.
TDM_Velmora::Lookup TDM_Velmora::QueryBroker(const QString& vmNr, Broker& out)
{
    bool found = false;
    QSqlRecord r;
    QString error;
    if (!RunSelect(m_settings, m_connectionName, QString::fromLatin1(kBrokerSql), {vmNr}, found, r, error)) {
        m_lastErrorMsg = QStringLiteral("Fehler beim Datenabruf: ") + error;
        return Lookup::Failed;
    }
    if (!found)
        return Lookup::NotFound;
    // A name that the record does not contain yields an invalid QVariant, which Text turns into an
    // empty string; a mistyped column name would thus show up as missing data, not as an error.
    out.anrede = Text(r.value(QStringLiteral("Anrede")));
    out.vorname = Text(r.value(QStringLiteral("Vorname")));
    out.nachname = Text(r.value(QStringLiteral("Nachname")));
    out.telefon = Text(r.value(QStringLiteral("Telefon")));
    out.fax = Text(r.value(QStringLiteral("fax")));
    out.email = Text(r.value(QStringLiteral("email")));
    out.firma = Text(r.value(QStringLiteral("firma")));
    out.str = Text(r.value(QStringLiteral("str")));
    out.hnr = Text(r.value(QStringLiteral("hnr")));
    out.plz = Text(r.value(QStringLiteral("plz")));
    out.ort = Text(r.value(QStringLiteral("ort")));
    // Both flags stay QVariants so that NULL remains distinct from 0 for IstInaktiv and IntOrNull.
    out.aktiv = r.value(QStringLiteral("Aktiv"));
    out.policenversand = r.value(QStringLiteral("Policenversand_Per_EMail"));
    return Lookup::Found;
}

namespace {

// 0 and 2 mean inactive; NULL and other numbers, such as 1, mean active. A value that is not a
// number converts to 0 and so counts as inactive.
bool IstInaktiv(const QVariant& aktiv)
{
    if (aktiv.isNull())
        return false;
    const int v = aktiv.toInt();
    return v == 0 || v == 2;
}

// Keeps an unknown flag as null in the record instead of making it 0.
QVariant IntOrNull(const QVariant& v)
{
    return v.isNull() ? QVariant() : QVariant(v.toLongLong());
}

// Changes a record in edit state; when a change fails, the edit this started is undone
// so that the record stays as it was.
template <class F>
void ChangeRecord(MemTable& t, F&& change)
{
    // Remembers whose edit this is: one already open belongs to the caller and is not cancelled on
    // failure. On success it is posted either way, together with whatever the caller had changed
    // before.
    const bool wasEditing = t.state() == TableState::Edit || t.state() == TableState::Insert;
    EnsureEditing(t);
    try {
        change();
        t.post();
    } catch (...) {
        // The state is asked again because the edit may already have ended when the exception
        // arrives.
        if (!wasEditing && (t.state() == TableState::Edit || t.state() == TableState::Insert))
            t.cancel();
        throw;
    }
}

}  // namespace

// Leaves VM_Nr and Policenversand_Per_EMail as they are; only the fields named here are reset.
void TDM_Velmora::ClearMakler(MemTable& makler)
{
    ChangeRecord(makler, [&] {
        for (const char* name : {"anrede", "firma", "Name", "Strasse", "plz", "ort", "tel", "fax", "email"})
            makler.fieldByName(QLatin1String(name)).setValue(QString());
        makler.fieldByName(QStringLiteral("IstInaktiv")).setAsBoolean(false);
    });
}

bool TDM_Velmora::GetMaklerDataFromVelmara(const QString& vmNr, MemTable& makler)
{
    const QString n = vmNr.trimmed();
    try {
        // This comes before the query, so the pool's own number needs no connection. The check for
        // an empty setting keeps an empty broker number from passing as the pool.
        if (!m_settings.poolBrokerNumber.isEmpty() && n == m_settings.poolBrokerNumber) {
            ClearMakler(makler);
            return true;
        }
        if (n.isEmpty()) {
            ClearMakler(makler);
            return false;
        }
        Broker b;
        // Only Found goes on. Failed returns without touching the record, while NotFound empties
        // it so that no data of a previous broker remains.
        switch (QueryBroker(n, b)) {
        case Lookup::Failed:
            return false;
        case Lookup::NotFound:
            ClearMakler(makler);
            return false;
        case Lookup::Found:
            break;
        }

        QString firma;
        QString name;
        // The comparison ignores case, so "FIRMA" counts as a company too. Otherwise the row
        // describes a person, whose name is joined from first name and surname.
        if (b.anrede.toLower() != QLatin1String("firma")) {
            firma = b.firma;
            name = b.vorname + QLatin1Char(' ') + b.nachname;
        } else {
            // A company: its name is kept as the surname; the first name field holds
            // the contact person, if any.
            firma = b.nachname;
            // Example: surname "Muster GmbH", empty first name and firma "Vertrieb" give firma
            // "Muster GmbH" and name "Vertrieb".
            name = b.vorname.trimmed().isEmpty() ? b.firma : b.vorname;
        }
        // An empty prefix has to be excluded below, because every string starts with the empty
        // string and all names would be cleared.
        const QString prefix = m_settings.noPersonNameFirmPrefix.toLower();
        // Runs after the branch above because it tests the firm name chosen there. One match of
        // the three is enough; by the last, "0012" loses its name and "012" keeps it.
        if (m_settings.noPersonNameBrokerNumbers.contains(n) ||
            (!prefix.isEmpty() && firma.trimmed().toLower().startsWith(prefix)) || n.startsWith(QLatin1String("00")))
            name.clear();

        ChangeRecord(makler, [&] {
            makler.fieldByName(QStringLiteral("anrede")).setValue(b.anrede);
            makler.fieldByName(QStringLiteral("firma")).setValue(firma);
            makler.fieldByName(QStringLiteral("Name")).setValue(name);
            makler.fieldByName(QStringLiteral("Strasse")).setValue(b.str + QLatin1Char(' ') + b.hnr);
            makler.fieldByName(QStringLiteral("plz")).setValue(b.plz);
            makler.fieldByName(QStringLiteral("ort")).setValue(b.ort);
            makler.fieldByName(QStringLiteral("tel")).setValue(b.telefon);
            makler.fieldByName(QStringLiteral("fax")).setValue(b.fax);
            makler.fieldByName(QStringLiteral("email")).setValue(b.email);
            makler.fieldByName(QStringLiteral("IstInaktiv")).setAsBoolean(IstInaktiv(b.aktiv));
            makler.fieldByName(QStringLiteral("Policenversand_Per_EMail")).setValue(IntOrNull(b.policenversand));
            // Stores the trimmed number that was looked up, not the text the caller passed.
            makler.fieldByName(QStringLiteral("VM_Nr")).setValue(n);
        });
        return true;
    } catch (const DataError& e) {
        m_lastErrorMsg = QStringLiteral("Fehler beim Datenabruf: ") + e.message();
        return false;
    }
}

// Unlike GetMaklerDataFromVelmara, an unknown broker does not clear the record here, and the
// pool's number gets no special treatment.
bool TDM_Velmora::RefreshKennzeichenMaklerDataFromVelmara(const QString& vmNr, MemTable& makler)
{
    const QString n = vmNr.trimmed();
    if (n.isEmpty())
        return false;
    try {
        Broker b;
        if (QueryBroker(n, b) != Lookup::Found)
            return false;
        ChangeRecord(makler, [&] {
            makler.fieldByName(QStringLiteral("Policenversand_Per_EMail")).setValue(IntOrNull(b.policenversand));
            makler.fieldByName(QStringLiteral("IstInaktiv")).setAsBoolean(IstInaktiv(b.aktiv));
        });
        return true;
    } catch (const DataError& e) {
        m_lastErrorMsg = QStringLiteral("Fehler beim Datenabruf: ") + e.message();
        return false;
    }
}

// Errs on the side of active: only a row with the inactive status gives false, so a failed query
// does not shut a person out. A caller who must tell the cases apart needs LastErrorMsg.
bool TDM_Velmora::GetPersonStatusAktiv(const QString& name, const QString& vorname, const QString& plz,
                                       TDateTime geburtsdatum)
{
    bool found = false;
    QSqlRecord r;
    QString error;
    const QVariantList params{name.trimmed(), vorname.trimmed(), plz.trimmed(), ToQDateTime(geburtsdatum)};
    if (!RunSelect(m_settings, m_connectionName, QString::fromLatin1(kPersonSql), params, found, r, error)) {
        m_lastErrorMsg = QStringLiteral("Fehler beim Datenabruf (Personen-Status): ") + error;
        return true;
    }
    // A NULL status counts as active, like a person without a row. With LIMIT 1 and no ORDER BY,
    // the database picks which of several matching rows decides.
    return !(found && r.value(0).toInt() == kStatusInaktiv && !r.value(0).isNull());
}

}  // namespace zl24
