// Edit locks of applications.
#include "appserver.h"

namespace zl24::server {

namespace {
// Gives an empty text when no lock exists; the handlers below take that as free.
QString Holder(Db& db, qint64 id)
{
    return db.scalar(QStringLiteral("SELECT Benutzername FROM Sperren WHERE Antrag_ID = ?"), {id}).toString();
}
// Two empty names are the same here, so callers test for an empty holder or user where that
// matters.
bool Same(const QString& a, const QString& b) { return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0; }
}  // namespace

void RegisterLockMethods(Registry& r)
{
    r.insert(QStringLiteral("GetAntragLock"), [](Call& c) {
        const QString holder = Holder(c.db, c.i64("pAntrag_ID"));
        if (holder.isEmpty()) {
            c.result(false);
            return;
        }
        c.out("pUser", holder);
        c.result(true);
    });

    // A clerk takes the lock for himself; a lock held by someone else stays.
    r.insert(QStringLiteral("SetAntragLock"), [](Call& c) {
        // The checks run from the caller's identity to the application's existence to the present
        // holder, and a refusal at one of them leaves Sperren untouched.
        const qint64 id = c.i64("pAntrag_ID");
        const QString user = c.str("pUser").trimmed();
        if (!c.who.isClerk() || !Same(user, c.who.user)) {
            c.refuse(QStringLiteral("Eine Sperre kann nur der angemeldete Sachbearbeiter für sich selbst setzen."));
            return;
        }
        const QVariant modul = c.db.scalar(QStringLiteral("SELECT Modul FROM Antraege WHERE Antrag_ID = ?"), {id});
        if (!modul.isValid()) {
            c.refuse(QStringLiteral("Der Antrag %1 wurde nicht gefunden.").arg(id));
            return;
        }
        // A lock the user already holds does not stop him: the call goes on and writes it again
        // with a new Seit.
        const QString holder = Holder(c.db, id);
        if (!holder.isEmpty() && !Same(holder, user)) {
            c.refuse(QStringLiteral("Antrag %1 ist gesperrt von %2").arg(id).arg(holder));
            return;
        }
        // Stores the name of the login, not the spelling sent in pUser, and the product of the
        // application, by which ReleaseAntragLock later filters and picks the right to ask for.
        c.db.run(QStringLiteral("INSERT OR REPLACE INTO Sperren (Antrag_ID, Benutzername, Modul, Seit) VALUES (?, ?, ?, ?)"),
                 {id, c.who.user, modul, NowDb()});
        c.result(true);
    });

    // Id 0: every lock of the user for the product (-1: all products); only the user's own.
    // An id with an empty user and product -1: the lock of that application whoever holds
    // it, for a clerk with the right of its product. An id with a user: that user's lock.
    r.insert(QStringLiteral("ReleaseAntragLock"), [](Call& c) {
        const qint64 id = c.i64("pAntrag_ID");
        const QString user = c.str("pUser").trimmed();
        const int modul = c.modul();
        if (id == 0) {
            if (user.isEmpty() || !Same(user, c.who.user)) {
                c.refuse(QStringLiteral("Sperren können nur für den eigenen Benutzer aufgehoben werden."));
                return;
            }
            if (modul == -1)
                c.db.run(QStringLiteral("DELETE FROM Sperren WHERE Benutzername = ? COLLATE NOCASE"), {user});
            else
                c.db.run(QStringLiteral("DELETE FROM Sperren WHERE Benutzername = ? COLLATE NOCASE AND Modul = ?"), {user, modul});
            // The answer is true even if the user held no lock.
            c.result(true);
            return;
        }
        const QString holder = Holder(c.db, id);
        if (user.isEmpty()) {
            if (modul != -1) {
                c.refuse(QStringLiteral("Ungültige Anfrage zum Aufheben der Sperre."));
                return;
            }
            // An application nobody holds counts as released, so a repeated call succeeds too.
            if (holder.isEmpty()) {
                c.result(true);
                return;
            }
            // The product comes from the lock row, since the request carries -1 here. If it is no
            // valid product, the right asked for is Zugriff_RN24. The holder himself needs no
            // right: Same is tested first and requireRight is then not called.
            const int product = c.db.scalar(QStringLiteral("SELECT Modul FROM Sperren WHERE Antrag_ID = ?"), {id}).toInt();
            const QString right = QStringLiteral("Zugriff_") + (ValidModul(product) ? ModulName(product) : QStringLiteral("RN24"));
            if (!Same(holder, c.who.user)
                && !c.requireRight(right, QStringLiteral("Das Aufheben der Sperre eines anderen Benutzers")))
                return;
            c.db.run(QStringLiteral("DELETE FROM Sperren WHERE Antrag_ID = ?"), {id});
            c.result(true);
            return;
        }
        // The named user has to be the caller, and the lock either his own or absent; with no lock
        // the DELETE finds nothing and the answer is still true. The product sent along plays no
        // part in this case.
        if (!Same(user, c.who.user) || (!holder.isEmpty() && !Same(holder, user))) {
            c.refuse(QStringLiteral("Die Sperre von Antrag %1 gehört einem anderen Benutzer.").arg(id));
            return;
        }
        c.db.run(QStringLiteral("DELETE FROM Sperren WHERE Antrag_ID = ?"), {id});
        c.result(true);
    });
}

}  // namespace zl24::server
