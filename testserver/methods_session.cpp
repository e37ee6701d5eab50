// Session and login methods.
#include "appserver.h"

#include <QRegularExpression>

namespace zl24::server {

namespace {

enum UserExists { UE_NOT_EXISTING = 0, UE_NEW_PASSWORD = 1, UE_EXISTS = 2 };

// An unknown name and a deactivated account both give UE_NOT_EXISTING, since the query leaves out
// rows with Aktiv 0. An active account whose hash is empty or blank gives UE_NEW_PASSWORD, the one
// state in which User_SavePassword stores a hash.
int UserState(Db& db, const QString& user)
{
    const Rows r = db.query(QStringLiteral("SELECT PasswortHash FROM Benutzer WHERE Benutzername = ? AND Aktiv <> 0"),
                            {user.trimmed()});
    if (r.isEmpty())
        return UE_NOT_EXISTING;
    return r.rows[0][0].toString().trimmed().isEmpty() ? UE_NEW_PASSWORD : UE_EXISTS;
}

// True only for a call signed in as a clerk whose account name equals the given one, ignoring
// case; a login of another kind fails even under the same name.
bool IsOwnAccount(const Call& c, const QString& user)
{
    return c.who.isClerk() && c.who.user.compare(user.trimmed(), Qt::CaseInsensitive) == 0;
}

}  // namespace

void RegisterSessionMethods(Registry& r)
{
    r.insert(QStringLiteral("Log_StartUp"), [](Call& c) {
        const QString user = c.str("pUsername");
        // Written before the block is looked up, so a refused start leaves a row too. It holds the
        // name the client gave beside the account the call is signed in with.
        c.db.run(QStringLiteral("INSERT INTO Startprotokoll (Zeit, Benutzername, Konto) VALUES (?, ?, ?)"),
                 {NowDb(), user, c.who.user});
        const Rows blocked =
            c.db.query(QStringLiteral("SELECT Grund FROM Startsperre WHERE Benutzername = ?"), {user.trimmed()});
        if (!blocked.isEmpty()) {
            const QString why = blocked.rows[0][0].toString();
            c.refuse(why.isEmpty() ? QStringLiteral("Der Start ist für %1 gesperrt.").arg(user) : why);
            return;
        }
        c.result(true);
    });

    r.insert(QStringLiteral("CloseSession"), [](Call&) {});
    r.insert(QStringLiteral("TestConnection"), [](Call& c) { c.result(true); });

    r.insert(QStringLiteral("User_Exists"), [](Call& c) { c.result(UserState(c.db, c.str("pUsername"))); });

    r.insert(QStringLiteral("User_LoginAndGetData"), [](Call& c) {
        const QString user = c.str("pUsername").trimmed();
        const QString hash = c.str("pPasswordHash").trimmed();
        // One text serves an unknown name, a foreign account, a missing password and a wrong hash,
        // so the reply doesn't tell which it was.
        const QString refusal = QStringLiteral("Der Benutzer %1 ist unbekannt oder das Passwort ist ungültig.").arg(user);
        // The connection must already be signed in as this clerk, and the hash must match.
        if (!IsOwnAccount(c, user) || UserState(c.db, user) != UE_EXISTS) {
            c.refuse(refusal);
            return;
        }
        // Needs no Aktiv condition: UserState has just found the account active and with a hash.
        const QString stored = c.db.scalar(QStringLiteral("SELECT PasswortHash FROM Benutzer WHERE Benutzername = ?"),
                                           {user}).toString().trimmed();
        // Hexadecimal digits mean the same in either case; User_SavePassword stores them in upper
        // case.
        if (stored.compare(hash, Qt::CaseInsensitive) != 0) {
            c.refuse(refusal);
            return;
        }
        auto t = c.db.queryTable(
            QStringLiteral("Sachbearbeiter"),
            QStringLiteral("SELECT anrede, Vorname, Nachname, Strasse, plz, ort, tel, fax, email, Abteilung_txt, "
                           "Zugriff_Berichtsdesigner, Zugriff_RN24, Zugriff_KX24, Zugriff_WD24, Zugriff_AntragLoeschen, "
                           "Zugriff_Vertragsdruck, Zugriff_MassenVertragsdruck FROM Benutzer WHERE Benutzername = ?"),
            {user});
        // The list borrows the table by raw pointer; t owns it and must live until the encoding is
        // done.
        c.out("pResDS", wire::EncodeDataSetList(std::vector<const MemTable*>{t.get()}));
        c.result(true);
    });

    r.insert(QStringLiteral("User_SavePassword"), [](Call& c) {
        const QString user = c.str("pUsername").trimmed();
        const QString hash = c.str("pPasswordHash").trimmed().toUpper();
        if (!IsOwnAccount(c, user)) {
            c.refuse(QStringLiteral("Das Passwort kann nur für den eigenen Benutzer vergeben werden."));
            return;
        }
        // Keeps an existing hash from being overwritten: only an active account with an empty one
        // goes on.
        if (UserState(c.db, user) != UE_NEW_PASSWORD) {
            c.refuse(QStringLiteral("Für den Benutzer %1 ist bereits ein Passwort vergeben.").arg(user));
            return;
        }
        // The hash was upper-cased above, so lower-case digits pass too; anything but exactly 32
        // hexadecimal digits is refused. Static, so the pattern is built once.
        static const QRegularExpression md5(QStringLiteral("^[0-9A-F]{32}$"));
        if (!md5.match(hash).hasMatch()) {
            c.refuse(QStringLiteral("Das Passwort hat nicht die erwartete Form."));
            return;
        }
        c.db.run(QStringLiteral("UPDATE Benutzer SET PasswortHash = ? WHERE Benutzername = ?"), {hash, user});
        c.result(true);
    });

    r.insert(QStringLiteral("GetLastErrorMessage"), [](Call& c) { c.result(c.session.lastError); });
}

}  // namespace zl24::server
