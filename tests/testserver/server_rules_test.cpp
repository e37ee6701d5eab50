// The reference server's own rules: credentials and sessions, the clerk login, rights,
// edit locks, change logs applied in one transaction, fault injection and call log,
// the application round trip with its versions, and how it holds up in long and rough
// runs (clients that hold connections open, a bounded call log, a disk that refuses more).
#include "serverclient.h"
#include "support/testenv.h"
#include "support/waits.h"

#include <memory>

#include "platform/data/memtable.h"
#include "platform/format/datetime.h"
#include "platform/net/httpclient.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSslSocket>
#include <QTest>
#include <QTimer>
#include <QUuid>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace zl24;
using namespace zl24::test;

namespace {

// Fixture for the tests below that talk to a server of their own. GoogleTest builds a new object
// for each test, so a test starts with its own TestServer and may count on exact totals, such as
// the 7 logged calls in FaultInjectionAndCallLog. Clerk, Send and Antrag give a test its accounts
// and stored applications; nearly everything else goes through the server's methods or straight to
// its database with queryDb.
class ServerRules : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a server
    // that did not start or with a null service pointer.
    void SetUp() override
    {
        server = std::make_unique<TestServer>();
        ASSERT_TRUE(server->isRunning()) << server->output().toStdString();
        // Without a name and password the client speaks as the service account; the call log in
        // FaultInjectionAndCallLog shows its user as "Antragsteller". That account counts as no
        // clerk: it may transmit and save, but it gets no edit lock and no administrative method.
        service = std::make_unique<ServerClient>(*server);
    }

    // A clerk with a password and the given rights (all when rights is null).
    std::unique_ptr<ServerClient> Clerk(const QString& name, const QJsonValue& rights = QJsonValue())
    {
        // The password follows from the name: the clerk "anna" gets "pw-anna", and the returned
        // client logs in with the same text. Both places must build it alike, or each call of the
        // clerk ends in a 401.
        QJsonObject c{{QStringLiteral("Benutzername"), name}, {QStringLiteral("Passwort"), QStringLiteral("pw-") + name},
                      {QStringLiteral("Vorname"), QStringLiteral("Vor")}, {QStringLiteral("Nachname"), name}};
        // The member is left out, not sent as null, when no list was given. An empty array is
        // still an array and is sent, so it differs from the default.
        if (rights.isArray())
            c.insert(QStringLiteral("rights"), rights);
        // The service client creates the account before the clerk's own client is handed out, so
        // that client's first call already finds the user.
        service->clerk(c);
        return std::make_unique<ServerClient>(*server, name, QStringLiteral("pw-") + name);
    }

    // Transmits an application of the product (accident unless told) as a contract; returns its id.
    qint64 Send(ServerClient& as, const QJsonObject& antrag, bool alsVertrag = true, qint64 chain = 0, int modul = 0)
    {
        // One insured person goes with each transmission, so one Leistungen row belongs to each
        // application sent here. Tests rely on that: SearchAndWorkLists expects as many rows per
        // person as per contract, and the longest stored name in another test is the 6 characters
        // of "Muster". Numbers travel as German text, "60,5" with a decimal comma.
        const QJsonArray persons{QJsonObject{{QStringLiteral("ID"), QStringLiteral("1")},
                                             {QStringLiteral("name"), QStringLiteral("Muster")},
                                             {QStringLiteral("vorname"), QStringLiteral("Max")},
                                             {QStringLiteral("grundinvaliditaet"), QStringLiteral("50")},
                                             {QStringLiteral("Jahresbrutto"), QStringLiteral("60,5")}}};
        // The arguments in order: product, record, persons, broker, source, the sender's code,
        // whether it is a contract, and the application it is chained to (0 for none). The source
        // 1 is what GetAntraege later filters by, and DelAntrag must show the same code
        // "0123456789" to take the application back.
        const Answer a = as.call("SendAntrag", {modul, antrag, persons, QJsonObject{{QStringLiteral("VM_Nr"), QStringLiteral("12345-01")}},
                                                1, QStringLiteral("0123456789"), alsVertrag, chain});
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void. The test therefore goes on after a failed transmission, and callers that
        // depend on the id check that it is above 0.
        EXPECT_TRUE(a.ok()) << a.error.toStdString();
        EXPECT_EQ(a.last(), QJsonValue(true));
        // A successful answer carries the new id first and the Boolean outcome last. An answer
        // without any elements, as after an HTTP error, gives 0 in place of an access beyond the
        // array.
        return a.result.isEmpty() ? 0 : wire::JsonToInt64(a.result[0]);
    }

    // Static, so that the lambdas without a capture in later tests (record, with) can call it too.
    static QJsonObject Antrag(const QString& name = QStringLiteral("Muster"))
    {
        // The values are texts in the German form the server has to convert: "12,5" reads back as
        // the float 12.5 and "01.02.1980" as 1 February 1980, while the null Bemerkung stays null.
        // The member number RN 100200 is the same in each record made here, so two contracts from
        // this helper count as duplicates unless a test replaces the number.
        return {{QStringLiteral("name"), name},
                {QStringLiteral("vorname"), QStringLiteral("Erika")},
                {QStringLiteral("plz"), QStringLiteral("01067")},
                {QStringLiteral("geburtsdatum"), QStringLiteral("01.02.1980")},
                {QStringLiteral("Guthaben"), QStringLiteral("12,5")},
                {QStringLiteral("AbbuchungErsten"), true},
                {QStringLiteral("MitgliedsNr"), QStringLiteral("100200")},
                {QStringLiteral("Mitgliedsprefix"), QStringLiteral("RN")},
                {QStringLiteral("Bemerkung"), QJsonValue()}};
    }

    // Declared before the client, so it is destroyed after it: the server outlives the client that
    // refers to it.
    std::unique_ptr<TestServer> server;
    std::unique_ptr<ServerClient> service;
};

}  // namespace

// Goes from refused logins to the life of a session and ends with raw HTTP requests, because the
// rules on verbs and number ranges show only when the request is not built by ServerClient.
TEST_F(ServerRules, CredentialsAndSessions)
{
    // A known user with a wrong password and an unknown user with an empty one get the same status
    // 401. The empty password matters for the second: for a clerk who has not chosen a password
    // yet it is accepted, as ClerkChoosesPasswordThenLogsIn shows.
    ServerClient wrong(*server, QStringLiteral("Antragsteller"), QStringLiteral("falsch"));
    const Answer refused = wrong.call("TestConnection");
    EXPECT_EQ(refused.status, 401);
    EXPECT_FALSE(refused.error.isEmpty());
    ServerClient unknown(*server, QStringLiteral("niemand"), QString());
    EXPECT_EQ(unknown.call("TestConnection").status, 401);

    const Answer first = service->call("TestConnection");
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first.last(), QJsonValue(true));
    ASSERT_FALSE(first.session.isEmpty());
    EXPECT_EQ(service->call("TestConnection").session, first.session);   // kept while sent back

    // The last refusal belongs to its session only.
    EXPECT_EQ(service->call("Log_StartUp", {QStringLiteral("gesperrt")}).last(), QJsonValue(false));
    // The refusal itself is only a false; its text has to be fetched by a second call in the same
    // session. A client that has just been created has another session and reads an empty text,
    // although it uses the same account.
    EXPECT_FALSE(service->call("GetLastErrorMessage").last().toString().isEmpty());
    ServerClient other(*server);
    EXPECT_EQ(other.call("GetLastErrorMessage").last().toString(), QString());

    // After CloseSession the id is gone: the next call gets a new session.
    const QString old = service->session();
    // The id was copied beforehand because the client takes over whatever session the next answer
    // names. After the close the comparison needs the old value.
    EXPECT_TRUE(service->call("CloseSession").ok());
    EXPECT_NE(service->call("TestConnection").session, old);
    // A session id opened by other credentials is not taken over.
    auto clerk = Clerk(QStringLiteral("sb.eins"));
    clerk->call("TestConnection");
    ServerClient thief(*server);
    thief.call("TestConnection");
    const Answer mine = clerk->call("TestConnection");
    EXPECT_NE(mine.session, thief.session());

    // Verb and quoting belong to the method.
    HttpRequest post;
    // These requests carry valid credentials, so the 404 comes from the verb and not from a failed
    // login: TestConnection is not found by POST, and SendAntrag further down is not found by GET.
    post.method = QStringLiteral("POST");
    post.user = QStringLiteral("Antragsteller");
    post.password = TestServer::ServicePassword();
    post.url = server->baseUrl() + QStringLiteral("/quintara/rest/TZL24_ServerMethods/TestConnection");
    EXPECT_EQ(HttpClient::perform(post, true).status, 404);
    // Copying the POST request keeps its user and password; only the verb and the address change
    // from here on.
    HttpRequest get = post;
    get.method = QStringLiteral("GET");
    get.url = server->baseUrl() + QStringLiteral("/quintara/rest/TZL24_ServerMethods/SendAntrag");
    EXPECT_EQ(HttpClient::perform(get, true).status, 404);
    // 2147483648 is 2^31, one more than the largest signed 32-bit integer, 2147483647. The method
    // and the verb are right this time, so the answer is a 400 for the argument and not a 404.
    get.url = server->baseUrl() + QStringLiteral("/quintara/rest/TZL24_ServerMethods/GetAntrag/0/2147483648");
    EXPECT_EQ(HttpClient::perform(get, true).status, 400);   // beyond a 32-bit Integer
}

// Follows one account through its states as User_Exists reports them: 0 for an unknown name, 1
// while the account has no password, 2 once it has one. The order of the calls matters, since each
// step depends on the state the one before it left.
TEST_F(ServerRules, ClerkChoosesPasswordThenLogsIn)
{
    // No Passwort member is sent, which leaves the account in the state where the clerk still has
    // to choose one. The fixture's Clerk helper would set a password and skip that state.
    service->clerk({{QStringLiteral("Benutzername"), QStringLiteral("neu.sb")},
                    {QStringLiteral("Vorname"), QStringLiteral("Nina")},
                    {QStringLiteral("Nachname"), QStringLiteral("Neu")},
                    {QStringLiteral("rights"), QJsonArray{QStringLiteral("Zugriff_KX24")}}});
    // Asked in capitals although the account is stored in small letters: the name is compared
    // without regard to case.
    EXPECT_EQ(service->call("User_Exists", {QStringLiteral("NEU.SB")}).last(), QJsonValue(1));
    EXPECT_EQ(service->call("User_Exists", {QStringLiteral("unbekannt")}).last(), QJsonValue(0));

    // The server is given the hash and not the password itself in User_SavePassword and
    // User_LoginAndGetData, while the client's credentials further down hold the plain text
    // "geheim". The two must belong together for the later calls to be accepted.
    const QString hash = Hash(QStringLiteral("geheim"));
    // An empty password logs the clerk in only as long as none has been chosen. After the
    // successful save below the same client is answered with 401.
    ServerClient clerk(*server, QStringLiteral("neu.sb"), QString());
    // Only the clerk himself chooses his password, and only once.
    EXPECT_EQ(service->call("User_SavePassword", {QStringLiteral("neu.sb"), hash}).last(), QJsonValue(false));
    // A text that does not have the form of a hash is refused and does not use up the one choice:
    // the next call with a proper hash still succeeds.
    EXPECT_EQ(clerk.call("User_SavePassword", {QStringLiteral("neu.sb"), QStringLiteral("kein-hash")}).last(), QJsonValue(false));
    EXPECT_EQ(clerk.call("User_SavePassword", {QStringLiteral("neu.sb"), hash}).last(), QJsonValue(true));
    EXPECT_EQ(service->call("User_Exists", {QStringLiteral("neu.sb")}).last(), QJsonValue(2));
    EXPECT_EQ(clerk.call("TestConnection").status, 401);   // the empty password is no longer accepted

    // Without the new credentials the next calls would fail with 401 before they reach the method,
    // and the refusal of a second choice could not be told from a failed login.
    clerk.setCredentials(QStringLiteral("neu.sb"), QStringLiteral("geheim"));
    EXPECT_EQ(clerk.call("User_SavePassword", {QStringLiteral("neu.sb"), hash}).last(), QJsonValue(false));
    const Answer bad = clerk.call("User_LoginAndGetData", {QStringLiteral("neu.sb"), Hash(QStringLiteral("anders"))});
    EXPECT_EQ(bad.last(), QJsonValue(false));
    // Has to follow the refused login directly and on the same client, as the message belongs to
    // that session's last refusal.
    EXPECT_FALSE(clerk.call("GetLastErrorMessage").last().toString().isEmpty());

    const Answer good = clerk.call("User_LoginAndGetData", {QStringLiteral("neu.sb"), hash});
    ASSERT_EQ(good.last(), QJsonValue(true));
    auto lists = ServerClient::Lists(good.result[0]);
    // Checked with a fatal assertion because the next line takes a pointer into these lists. The
    // lists own their tables, so they have to stay alive as long as row is used.
    ASSERT_TRUE(lists && lists->count() >= 1);
    MemTable* row = lists->table(0);
    ASSERT_EQ(row->recordCount(), 1);
    EXPECT_EQ(row->fieldByName(QStringLiteral("Vorname")).asString(), QStringLiteral("Nina"));
    // The rights come back as numbers: 1 for the one granted when the account was created, 0 for
    // one that was not in its list.
    EXPECT_EQ(row->fieldByName(QStringLiteral("Zugriff_KX24")).asInteger(), 1);
    EXPECT_EQ(row->fieldByName(QStringLiteral("Zugriff_AntragLoeschen")).asInteger(), 0);
    // Only the presence of the columns is tested, not their values. findField gives a null pointer
    // for a missing column, so one failure names each missing field instead of stopping at the
    // first.
    for (const char* name : {"anrede", "Nachname", "Strasse", "plz", "ort", "tel", "fax", "email", "Abteilung_txt",
                             "Zugriff_Berichtsdesigner", "Zugriff_RN24", "Zugriff_WD24", "Zugriff_Vertragsdruck",
                             "Zugriff_MassenVertragsdruck"})
        EXPECT_NE(row->findField(QString::fromLatin1(name)), nullptr) << name;
}

// Compares three callers on the same application: the service account, a clerk with a list of
// rights that lacks the needed one, and a clerk with all rights. The refused calls run first, so
// that the unchanged status can be read before the permitted ones alter it.
TEST_F(ServerRules, AdministrativeMethodsNeedTheClerksRight)
{
    const qint64 id = Send(*service, Antrag());
    auto without = Clerk(QStringLiteral("ohne.recht"), QJsonArray{QStringLiteral("Zugriff_RN24")});
    auto with = Clerk(QStringLiteral("mit.recht"));

    // In SetAntragStatusAdmin the second argument picks which status is set: 0 the application's,
    // 1 the contract's. With 0 and 20 the first element of GetAntragStatus becomes 20, with 1 and
    // 30 the second becomes 30.
    struct Case { const char* method; QJsonArray args; } cases[] = {
        {"SetAntragStatusAdmin", {id, 0, 20}},
        {"DelAntragAdmin", {id, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        // For both callers the refusal is an ordinary answer that ends in false, not an HTTP
        // error, and the reason is read in the caller's own session.
        for (ServerClient* who : {service.get(), without.get()}) {
            const Answer a = who->call(c.method, c.args);
            EXPECT_TRUE(a.ok());
            EXPECT_EQ(a.last(), QJsonValue(false));
            EXPECT_TRUE(who->call("GetLastErrorMessage").last().toString().contains(QStringLiteral("Berechtigung")));
        }
    }
    Answer status = service->call("GetAntragStatus", {id});
    EXPECT_EQ(status.result[0], QJsonValue(0));   // unchanged

    EXPECT_EQ(with->call("SetAntragStatusAdmin", {id, 0, 20}).last(), QJsonValue(true));
    EXPECT_EQ(with->call("SetAntragStatusAdmin", {id, 1, 30}).last(), QJsonValue(true));
    // 25 is refused even with the right, and the 30 set just before survives, as the second
    // element read below shows.
    EXPECT_EQ(with->call("SetAntragStatusAdmin", {id, 1, 25}).last(), QJsonValue(false));   // no such status
    status = service->call("GetAntragStatus", {id});
    EXPECT_EQ(status.result[0], QJsonValue(20));
    EXPECT_EQ(status.result[1], QJsonValue(30));

    // Definition updates: an error for the service account and a clerk without the right.
    const QJsonValue noChanges = QJsonArray{};
    // The change list is empty, so there is nothing in the data to object to. The clerk with the
    // right gets the same list accepted below, which leaves the missing right as the cause. This
    // method has no negative answer of its own and reports the refusal as status 500.
    for (ServerClient* who : {service.get(), without.get()}) {
        const Answer a = who->call("UpdateEmailDefinitionen", {noChanges});
        EXPECT_EQ(a.status, 500);
        EXPECT_TRUE(a.error.contains(QStringLiteral("Berechtigung"))) << a.error.toStdString();
    }
    EXPECT_TRUE(with->call("UpdateEmailDefinitionen", {noChanges}).ok());

    // Once deleted, the application has no status any more, so GetAntragStatus ends in false. The
    // deletion has to come last because every check above needs the record.
    EXPECT_EQ(with->call("DelAntragAdmin", {id, true}).last(), QJsonValue(true));
    EXPECT_EQ(service->call("GetAntragStatus", {id}).last(), QJsonValue(false));
}

// Both applications belong to product 0, whose right is Zugriff_RN24. That is why carl may release
// another clerk's lock on them and bert, who has only Zugriff_KX24, may not. anna has all rights
// and holds the locks.
TEST_F(ServerRules, EditLocks)
{
    const qint64 id = Send(*service, Antrag());
    const qint64 other = Send(*service, Antrag(QStringLiteral("Zweiter")));
    auto anna = Clerk(QStringLiteral("anna"));
    auto bert = Clerk(QStringLiteral("bert"), QJsonArray{QStringLiteral("Zugriff_KX24")});
    auto carl = Clerk(QStringLiteral("carl"), QJsonArray{QStringLiteral("Zugriff_RN24")});

    // The name in the call has to be the caller's own, and a clerk's: the service account is
    // refused although it names itself.
    EXPECT_EQ(anna->call("SetAntragLock", {id, QStringLiteral("bert")}).last(), QJsonValue(false));   // not for others
    EXPECT_EQ(service->call("SetAntragLock", {id, QStringLiteral("Antragsteller")}).last(), QJsonValue(false));
    EXPECT_EQ(anna->call("SetAntragLock", {id, QStringLiteral("anna")}).last(), QJsonValue(true));
    EXPECT_EQ(anna->call("SetAntragLock", {other, QStringLiteral("anna")}).last(), QJsonValue(true));
    // Refused because anna already holds the lock. GetAntragLock then answers true for "locked"
    // and gives the holder's name as its first element.
    EXPECT_EQ(bert->call("SetAntragLock", {id, QStringLiteral("bert")}).last(), QJsonValue(false));
    Answer lock = bert->call("GetAntragLock", {id});
    EXPECT_EQ(lock.last(), QJsonValue(true));
    EXPECT_EQ(lock.result[0], QJsonValue(QStringLiteral("anna")));

    // Someone else's lock: not through the user form, not without the product's right.
    EXPECT_EQ(bert->call("ReleaseAntragLock", {0, QStringLiteral("anna"), -1}).last(), QJsonValue(false));
    // Naming himself does not help bert, since the lock is not his. An empty name asks for the
    // release whoever holds the lock; that needs the right for the record's product, so it fails
    // for bert and the service account and works for carl below.
    EXPECT_EQ(bert->call("ReleaseAntragLock", {id, QStringLiteral("bert"), -1}).last(), QJsonValue(false));
    EXPECT_EQ(bert->call("ReleaseAntragLock", {id, QString(), -1}).last(), QJsonValue(false));
    EXPECT_EQ(service->call("ReleaseAntragLock", {id, QString(), -1}).last(), QJsonValue(false));
    EXPECT_EQ(bert->call("GetAntragLock", {id}).last(), QJsonValue(true));
    // A locked contract is not stored by another clerk.
    EXPECT_EQ(bert->call("SaveAntrag", {0, id, Antrag(), QJsonArray{}, QJsonObject{}, 0, false}).last(), QJsonValue(false));

    // carl holds no lock himself. His right for product 0 is enough to remove anna's, and the
    // record is free afterwards.
    EXPECT_EQ(carl->call("ReleaseAntragLock", {id, QString(), -1}).last(), QJsonValue(true));
    EXPECT_EQ(carl->call("GetAntragLock", {id}).last(), QJsonValue(false));

    // Id 0 releases all of the caller's own locks of the product.
    EXPECT_EQ(anna->call("ReleaseAntragLock", {0, QStringLiteral("anna"), 1}).last(), QJsonValue(true));
    EXPECT_EQ(anna->call("GetAntragLock", {other}).last(), QJsonValue(true));   // an accident record stays
    EXPECT_EQ(anna->call("ReleaseAntragLock", {0, QStringLiteral("anna"), -1}).last(), QJsonValue(true));
    EXPECT_EQ(anna->call("GetAntragLock", {other}).last(), QJsonValue(false));

    // Releasing the accident locks (product 0) leaves the household and liability locks,
    // and the locks of other clerks.
    const qint64 hausrat = Send(*service, Antrag(QStringLiteral("Hausrat")), true, 0, 1);
    // The last argument of Send is the product: 0 accident, 1 household, 2 liability. With id from
    // above anna now locks one record of each.
    const qint64 haftpflicht = Send(*service, Antrag(QStringLiteral("Haftpflicht")), true, 0, 2);
    for (const qint64 r : {id, hausrat, haftpflicht})
        ASSERT_EQ(anna->call("SetAntragLock", {r, QStringLiteral("anna")}).last(), QJsonValue(true));
    // Possible only because anna's lock on this record was released above. It puts a lock of
    // another clerk into the same product, which anna's release must leave alone.
    ASSERT_EQ(carl->call("SetAntragLock", {other, QStringLiteral("carl")}).last(), QJsonValue(true));
    EXPECT_EQ(anna->call("ReleaseAntragLock", {0, QStringLiteral("anna"), 0}).last(), QJsonValue(true));
    EXPECT_EQ(anna->call("GetAntragLock", {id}).last(), QJsonValue(false));
    for (const qint64 r : {hausrat, haftpflicht}) {
        const Answer held = anna->call("GetAntragLock", {r});
        EXPECT_EQ(held.last(), QJsonValue(true)) << r;
        EXPECT_EQ(held.result[0], QJsonValue(QStringLiteral("anna"))) << r;
    }
    EXPECT_EQ(anna->call("GetAntragLock", {other}).last(), QJsonValue(true));
}

// Edits local copies of the lists, sends only the recorded changes and reads the lists again to
// see what was stored. It covers a change log that succeeds, one that fails in its second row, and
// one whose tables refer to each other by a key the client made up.
TEST_F(ServerRules, ChangeLogsAreAppliedWholeOrNotAtAll)
{
    auto designer = Clerk(QStringLiteral("designer"));
    auto read = [&] {
        const Answer a = designer->call("GetEmailDefinitionen", {QString()});
        EXPECT_TRUE(a.ok()) << a.error.toStdString();
        EXPECT_TRUE(a.result[0].toString().contains(QStringLiteral("MitgliedsNr_Gesamt")));
        return ServerClient::Lists(a.last());
    };
    // mails points into lists and becomes invalid as soon as lists is assigned again. After each
    // new read the pointer has to be fetched anew.
    auto lists = read();
    MemTable* mails = lists->table(0);
    const int before = mails->recordCount();
    ASSERT_GE(before, 3);

    // Insert one, change one, delete one.
    mails->clearChanges();
    // The log was cleared just before, so it holds exactly the three edits that follow: one
    // insert, one change, one delete. The number of rows therefore ends where it began, which is
    // what the comparison with before relies on.
    mails->append();
    mails->fieldByName(QStringLiteral("ID")).setValue(QStringLiteral("099_Neu"));
    mails->fieldByName(QStringLiteral("Betreff")).setValue(QStringLiteral("Neu"));
    mails->post();
    ASSERT_TRUE(mails->locate(QStringLiteral("ID"), QStringLiteral("001_Begleitschein")));
    mails->edit();
    mails->fieldByName(QStringLiteral("Betreff")).setValue(QStringLiteral("Geändert ü & /"));
    mails->post();
    ASSERT_TRUE(mails->locate(QStringLiteral("ID"), QStringLiteral("002_Police")));
    mails->deleteRecord();
    // Only the change log of the table is encoded, not its rows. The server has to find the
    // changed and deleted rows by itself.
    Answer upd = designer->call("UpdateEmailDefinitionen", {QJsonValue(wire::EncodeDeltaList(std::vector<const MemTable*>{mails}))});
    ASSERT_TRUE(upd.ok()) << upd.status << " " << upd.error.toStdString();

    lists = read();
    mails = lists->table(0);
    EXPECT_EQ(mails->recordCount(), before);
    // locate also moves the cursor onto the row it finds, and the next line reads the key from
    // there. The client set no EMail_Definition_ID, so a value above 0 was given by the server.
    EXPECT_TRUE(mails->locate(QStringLiteral("ID"), QStringLiteral("099_Neu")));
    EXPECT_GT(mails->fieldByName(QStringLiteral("EMail_Definition_ID")).asLargeInt(), 0);   // key from the server
    EXPECT_FALSE(mails->locate(QStringLiteral("ID"), QStringLiteral("002_Police")));
    ASSERT_TRUE(mails->locate(QStringLiteral("ID"), QStringLiteral("001_Begleitschein")));
    EXPECT_EQ(mails->fieldByName(QStringLiteral("Betreff")).asString(), QStringLiteral("Geändert ü & /"));

    // A change log whose second row is not found changes nothing at all.
    mails->clearChanges();
    // The cursor still stands on 001_Begleitschein from the locate above, so this is the row that
    // changes. It is valid and comes first in the log; the deletion that cannot be carried out
    // comes second.
    mails->edit();
    mails->fieldByName(QStringLiteral("Betreff")).setValue(QStringLiteral("Nie gespeichert"));
    mails->post();
    ASSERT_TRUE(mails->locate(QStringLiteral("ID"), QStringLiteral("099_Neu")));
    mails->deleteRecord();
    // A second copy is read while 099_Neu still exists and is used to delete it on the server. The
    // first copy does not learn of that and still sends its own deletion afterwards.
    auto stale = designer->call("GetEmailDefinitionen", {QString()});   // someone else deletes it first
    auto otherCopy = ServerClient::Lists(stale.last());
    MemTable* theirs = otherCopy->table(0);
    theirs->clearChanges();
    ASSERT_TRUE(theirs->locate(QStringLiteral("ID"), QStringLiteral("099_Neu")));
    theirs->deleteRecord();
    ASSERT_TRUE(designer->call("UpdateEmailDefinitionen", {QJsonValue(wire::EncodeDeltaList(std::vector<const MemTable*>{theirs}))}).ok());
    upd = designer->call("UpdateEmailDefinitionen", {QJsonValue(wire::EncodeDeltaList(std::vector<const MemTable*>{mails}))});
    // The first entry alone could have been stored. That the subject still reads "Geändert ü & /"
    // below shows that the failing second entry undid it as well.
    EXPECT_EQ(upd.status, 500);
    EXPECT_TRUE(upd.error.contains(QStringLiteral("nicht gefunden"))) << upd.error.toStdString();
    lists = read();
    ASSERT_TRUE(lists->table(0)->locate(QStringLiteral("ID"), QStringLiteral("001_Begleitschein")));
    EXPECT_EQ(lists->table(0)->fieldByName(QStringLiteral("Betreff")).asString(), QStringLiteral("Geändert ü & /"));

    // A new folder and a new definition in it arrive together; the definition gets the folder's key.
    const Answer defs = designer->call("GetDokumentDefinitionen", {-1});
    // The -1 asks for the definitions of all products. Of the four tables in the answer the test
    // uses the first, the definitions, and the third, their folders.
    ASSERT_TRUE(defs.ok()) << defs.error.toStdString();
    auto dl = ServerClient::Lists(defs.last());
    ASSERT_EQ(dl->count(), 4);
    MemTable* docs = dl->table(0);
    MemTable* groups = dl->table(2);
    docs->clearChanges();
    groups->clearChanges();
    groups->append();
    // A negative number stands in for the key the server has not given yet. The new definition
    // further down names the same -1 as its folder, and the server puts the real key into both.
    groups->fieldByName(QStringLiteral("Dokument_Gruppe_ID")).setValue(-1);
    groups->fieldByName(QStringLiteral("Parent_ID")).setValue(0);
    groups->fieldByName(QStringLiteral("Bezeichnung")).setValue(QStringLiteral("Neuer Ordner"));
    groups->post();
    docs->append();
    docs->fieldByName(QStringLiteral("Bezeichnung")).setValue(QStringLiteral("Neues Dokument"));
    docs->fieldByName(QStringLiteral("Dokument_Gruppe_ID")).setValue(-1);
    docs->fieldByName(QStringLiteral("Modul_ID")).setValue(-1);
    docs->post();
    // The tables go out under these names, and the server assigns each change log by them. The
    // hand-built change logs in DefinitionChangeLogsAreRefusedBeyondTheirColumns use the same two.
    docs->setName(QStringLiteral("Dokumente"));
    groups->setName(QStringLiteral("Dokument_Gruppe"));
    // The definition's table comes before the folder's, so the definition refers to a folder that
    // appears only later in the same list. The link is still resolved, so the sender need not
    // order the tables.
    upd = designer->call("UpdateDokumentDefinitionen", {QJsonValue(wire::EncodeDeltaList(std::vector<const MemTable*>{docs, groups}))});
    ASSERT_TRUE(upd.ok()) << upd.error.toStdString();
    dl = ServerClient::Lists(designer->call("GetDokumentDefinitionen", {-1}).last());
    ASSERT_TRUE(dl->table(2)->locate(QStringLiteral("Bezeichnung"), QStringLiteral("Neuer Ordner")));
    const qint64 folder = dl->table(2)->fieldByName(QStringLiteral("Dokument_Gruppe_ID")).asLargeInt();
    EXPECT_GT(folder, 0);
    ASSERT_TRUE(dl->table(0)->locate(QStringLiteral("Bezeichnung"), QStringLiteral("Neues Dokument")));
    EXPECT_EQ(dl->table(0)->fieldByName(QStringLiteral("Dokument_Gruppe_ID")).asLargeInt(), folder);
    // The client left TS empty; the server fills in its own time stamp.
    EXPECT_FALSE(dl->table(0)->fieldByName(QStringLiteral("TS")).isNull());
}

// A fault names a method, the number of the call it strikes, the kind of failure and, where
// needed, a text. Calls are counted for each method on its own, so the faults set here do not
// disturb one another.
TEST_F(ServerRules, FaultInjectionAndCallLog)
{
    // Strikes the second call of TestConnection: the first succeeds, the second answers 500 with
    // the given text, the third succeeds again.
    service->fault(QStringLiteral("TestConnection"), 2, QStringLiteral("error"), QStringLiteral("Datenbank nicht erreichbar"));
    service->fault(QStringLiteral("GetKX24Tarifzonen"), 1, QStringLiteral("false"));
    service->fault(QStringLiteral("GetParameter"), 1, QStringLiteral("drop"));

    EXPECT_TRUE(service->call("TestConnection").ok());
    const Answer failed = service->call("TestConnection");
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.error, QStringLiteral("Datenbank nicht erreichbar"));
    EXPECT_TRUE(service->call("TestConnection").ok());   // only the n-th call

    const Answer no = service->call("GetKX24Tarifzonen", {QStringLiteral("10115"), 0, 0});
    ASSERT_TRUE(no.ok());
    // The fault "false" keeps the shape of a real answer. Where the undisturbed call gives 4, 5
    // and true, this one gives 0, 0 and false with a good HTTP status, so the client has to look
    // at the last element to notice it.
    EXPECT_EQ(no.result, (QJsonArray{0, 0, false}));   // an ordinary negative answer
    EXPECT_EQ(service->call("GetKX24Tarifzonen", {QStringLiteral("10115"), 0, 0}).result, (QJsonArray{4, 5, true}));

    const Answer dropped = service->call("GetParameter");
    // Status 0 means that no HTTP answer arrived at all, unlike the 500 of the "error" fault. The
    // client still has to supply an error text of its own.
    EXPECT_EQ(dropped.status, 0);
    EXPECT_FALSE(dropped.error.isEmpty());
    EXPECT_TRUE(service->call("GetParameter").ok());

    const QJsonArray log = service->calls(QStringLiteral("GetKX24Tarifzonen"));
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0].toObject().value(QStringLiteral("args")).toArray(), (QJsonArray{QStringLiteral("10115"), 0, 0}));
    EXPECT_EQ(log[0].toObject().value(QStringLiteral("outcome")).toString(), QStringLiteral("false"));
    EXPECT_EQ(log[1].toObject().value(QStringLiteral("user")).toString(), QStringLiteral("Antragsteller"));
    // Three calls of TestConnection, two of GetKX24Tarifzonen and two of GetParameter make 7. The
    // failed and the dropped calls are in the log as well, while setting faults and reading the
    // log are not counted.
    EXPECT_EQ(service->calls().size(), 7);
}

// Takes one application through its life: transmitted, read back, saved as a new version, saved in
// place, and finally taken back by the sender, with the cases where that is no longer allowed.
// Later parts use the ids of earlier ones.
TEST_F(ServerRules, ApplicationVersionsHistoryAndDelete)
{
    const qint64 id = Send(*service, Antrag());
    ASSERT_GT(id, 0);
    Answer got = service->call("GetAntrag", {0, id});
    ASSERT_TRUE(got.ok()) << got.error.toStdString();
    auto lists = ServerClient::Lists(got.last());
    MemTable& antrag = lists->tableByName(QStringLiteral("Antrag"));
    ASSERT_EQ(antrag.recordCount(), 1);
    // The record was sent as text, yet the list declares typed fields: the amount comes back as a
    // float. The checks below do the same for a date, a Boolean and a null.
    EXPECT_EQ(antrag.fieldByName(QStringLiteral("Guthaben")).type(), FieldType::Float);
    EXPECT_DOUBLE_EQ(antrag.fieldByName(QStringLiteral("Guthaben")).asFloat(), 12.5);
    EXPECT_EQ(antrag.fieldByName(QStringLiteral("geburtsdatum")).asDateTime(), EncodeDate(1980, 2, 1));
    EXPECT_TRUE(antrag.fieldByName(QStringLiteral("AbbuchungErsten")).asBoolean());
    EXPECT_TRUE(antrag.fieldByName(QStringLiteral("Bemerkung")).isNull());
    MemTable& persons = lists->tableByName(QStringLiteral("Leistungen"));
    ASSERT_EQ(persons.recordCount(), 1);
    // The ID "1" in the person sent is the client's own numbering. The server gives the person row
    // a key of its own, and a later save refers to the person by that key.
    const qint64 personId = persons.fieldByName(QStringLiteral("Antrag_Leistung_RN24_ID")).asLargeInt();
    EXPECT_GT(personId, 0);
    EXPECT_EQ(lists->tableByName(QStringLiteral("Police")).recordCount(), 1);
    EXPECT_EQ(lists->tableByName(QStringLiteral("Makler")).fieldByName(QStringLiteral("VM_Nr")).asString(),
              QStringLiteral("12345-01"));

    // The prefix is matched without regard to case, and the product has to fit too: the same
    // number under product 1 gives 0, which stands for not found.
    EXPECT_EQ(service->call("ExistsAntragForMitgliedsNr", {0, QStringLiteral("rn"), QStringLiteral("100200")}).last(),
              QJsonValue(id));
    EXPECT_EQ(service->call("ExistsAntragForMitgliedsNr", {1, QStringLiteral("RN"), QStringLiteral("100200")}).last(),
              QJsonValue(0));

    // A new version with one changed value.
    QJsonObject changed = Antrag();
    // The one value that differs from the first version. The person is sent with its known key and
    // an unchanged name, so the list of changed values further down has to hold exactly one row.
    changed.insert(QStringLiteral("Guthaben"), QStringLiteral("20"));
    const QJsonArray samePerson{QJsonObject{{QStringLiteral("Antrag_Leistung_RN24_ID"), QString::number(personId)},
                                            {QStringLiteral("name"), QStringLiteral("Muster")}}};
    // The arguments in order: product, application, record, persons, broker, the application to
    // chain to (0 for none), and whether to store a new version. With true the answer's first
    // element is a new id; with false it is the one passed in.
    const Answer saved = service->call("SaveAntrag", {0, id, changed, samePerson, QJsonObject{}, 0, true});
    ASSERT_EQ(saved.last(), QJsonValue(true));
    const qint64 v2 = wire::JsonToInt64(saved.result[0]);
    EXPECT_NE(v2, id);
    const Answer history = service->call("GetAntragHistory", {v2});
    ASSERT_TRUE(history.ok());
    EXPECT_EQ(history.result[0], QJsonValue(2));   // count
    EXPECT_EQ(history.result[1], QJsonValue(2));   // current version number
    auto changes = ServerClient::Lists(service->call("GetAntragChangedValues", {v2}).last());
    MemTable* diff = changes->table(0);
    ASSERT_EQ(diff->recordCount(), 1);
    // The change is shown in the form in which the values were sent, "12,5" with its comma and
    // "20", and not as converted numbers.
    EXPECT_EQ(diff->fieldByName(QStringLiteral("Feld")).asString(), QStringLiteral("Guthaben"));
    EXPECT_EQ(diff->fieldByName(QStringLiteral("WertAlt")).asString(), QStringLiteral("12,5"));
    EXPECT_EQ(diff->fieldByName(QStringLiteral("WertNeu")).asString(), QStringLiteral("20"));
    EXPECT_EQ(service->call("ExistsAntragForMitgliedsNr", {0, QStringLiteral("RN"), QStringLiteral("100200")}).last(),
              QJsonValue(v2));   // the current version

    // Storing in place keeps the person's server id.
    ASSERT_EQ(service->call("SaveAntrag", {0, v2, changed, samePerson, QJsonObject{}, 0, false}).last(), QJsonValue(true));
    // Read again because the new version has person rows with keys of their own. The key of the
    // first version's person would no longer name the row that is to be kept.
    lists = ServerClient::Lists(service->call("GetAntrag", {0, v2}).last());
    // (the new version got new person rows; storing it again keeps those)
    const qint64 v2Person = lists->tableByName(QStringLiteral("Leistungen")).fieldByName(QStringLiteral("Antrag_Leistung_RN24_ID")).asLargeInt();
    // The name differs and the key stays, so the save below changes the existing row. The
    // comparison after it shows that the row was not deleted and inserted anew, which would have
    // given it another key.
    const QJsonArray v2Persons{QJsonObject{{QStringLiteral("Antrag_Leistung_RN24_ID"), QString::number(v2Person)},
                                           {QStringLiteral("name"), QStringLiteral("Neu")}}};
    ASSERT_EQ(service->call("SaveAntrag", {0, v2, changed, v2Persons, QJsonObject{}, 0, false}).last(), QJsonValue(true));
    lists = ServerClient::Lists(service->call("GetAntrag", {0, v2}).last());
    EXPECT_EQ(lists->tableByName(QStringLiteral("Leistungen")).fieldByName(QStringLiteral("Antrag_Leistung_RN24_ID")).asLargeInt(),
              v2Person);

    // The transmitting client takes back only its own fresh application.
    const qint64 fresh = Send(*service, Antrag(QStringLiteral("Frisch")), false);
    EXPECT_EQ(service->call("DelAntrag", {fresh, QStringLiteral("9999999999")}).last(), QJsonValue(false));
    EXPECT_EQ(service->call("DelAntrag", {v2, QStringLiteral("0123456789")}).last(), QJsonValue(false));   // a later version
    EXPECT_EQ(service->call("DelAntrag", {fresh, QStringLiteral("0123456789")}).last(), QJsonValue(true));
    // GetAntrag has no negative answer for a missing record; it ends in an error status. The
    // earlier calls of this test on existing records were answered normally.
    EXPECT_EQ(service->call("GetAntrag", {0, fresh}).status, 500);
    // Not once a clerk has worked on it (its status is no longer 0), whoever asks.
    const qint64 worked = Send(*service, Antrag(QStringLiteral("Bearbeitet")), false);
    QJsonObject letter = Antrag(QStringLiteral("Bearbeitet"));
    // Saving the record with Status 10 is enough to end the time in which it can be taken back,
    // even though the right code is shown below and the save came from the same account.
    letter.insert(QStringLiteral("Status"), QStringLiteral("10"));
    ASSERT_EQ(service->call("SaveAntrag", {0, worked, letter, QJsonArray{}, QJsonObject{}, 0, false}).last(), QJsonValue(true));
    EXPECT_EQ(service->call("DelAntrag", {worked, QStringLiteral("0123456789")}).last(), QJsonValue(false));
    EXPECT_TRUE(service->call("GetAntrag", {0, worked}).ok());

    // Refusals of a transmission carry their reason.
    const Answer noName = service->call("SendAntrag", {1, QJsonObject{}, QJsonArray{}, QJsonObject{}, 1,
                                                      QStringLiteral("0123456789"), false, 0});
    EXPECT_EQ(noName.last(), QJsonValue(false));
    EXPECT_FALSE(service->call("GetLastErrorMessage").last().toString().isEmpty());
}

// The contract state as the clerk's steps leave it: the accompanying letter ("Speichern
// und Begleitschein drucken": Status 10, the record's VertragsStatus reset to 0) makes
// the application a contract that is "lebend"; the policy (Status 20) keeps it so, a
// policy for a cancellation or withdrawal makes it "storniert"; a status the clerk set
// stays; a new version takes its chain's status.
TEST_F(ServerRules, LetterAndPolicyMakeAContract)
{
    // A clerk and not the service account, since SetAntragStatusAdmin is used on the way and needs
    // the right for it.
    auto clerk = Clerk(QStringLiteral("sb.vertrag"));
    // Gives the application's status and the contract's status as a pair. An answer with fewer
    // than two elements becomes (-1, -1), which equals no expected pair, so the comparison fails
    // instead of reading beyond the array.
    auto state = [&](qint64 id) {
        const Answer a = clerk->call("GetAntragStatus", {id});
        EXPECT_EQ(a.last(), QJsonValue(true));
        return a.result.size() >= 2 ? QPair<int, int>(a.result[0].toInt(), a.result[1].toInt()) : QPair<int, int>(-1, -1);
    };
    // Collects the application ids of whichever list method is named, in the order of the list.
    // Comparing the whole list also catches rows that should not be there, such as an older
    // version of the same contract.
    auto contracts = [&](const char* method, const QJsonArray& args) {
        QList<qint64> out;
        auto l = ServerClient::Lists(clerk->call(method, args).last());
        MemTable* t = l->table(0);
        for (t->first(); !t->eof(); t->next())
            out << t->fieldByName(QStringLiteral("Antrag_ID")).asLargeInt();
        return out;
    };
    // The history holds a row for each version, so the one with the wanted id is searched for. An
    // empty text means that there is no such row.
    auto historyText = [&](qint64 id) {
        auto l = ServerClient::Lists(clerk->call("GetAntragHistory", {id}).last());
        MemTable* t = l ? l->table(0) : nullptr;
        if (!t)
            return QString();
        for (t->first(); !t->eof(); t->next())
            if (t->fieldByName(QStringLiteral("Antrag_ID")).asLargeInt() == id)
                return t->fieldByName(QStringLiteral("VertragsStatus_TXT")).asString();
        return QString();
    };
    // The clerk's save: the record as the window sends it.
    auto save = [&](qint64 id, const QString& status, const QString& reason, bool newVersion) {
        QJsonObject a = Antrag();
        a.insert(QStringLiteral("Status"), status);
        // Sent as 0 in each of these saves, even when the server already keeps another contract
        // status. The expected states below therefore show what the server works out itself and
        // not an echo of the record.
        a.insert(QStringLiteral("VertragsStatus"), QStringLiteral("0"));
        a.insert(QStringLiteral("Ausfertigungsgrund"), reason);
        const Answer r = clerk->call("SaveAntrag", {0, id, a, QJsonArray{}, QJsonObject{}, 0, newVersion});
        EXPECT_EQ(r.last(), QJsonValue(true)) << r.error.toStdString();
        // The id the record is stored under: the one passed in after a save in place, another one
        // after a new version. The callers compare it to see which of the two happened.
        return r.result.isEmpty() ? 0 : wire::JsonToInt64(r.result[0]);
    };

    // A broker's transmission: an application, no contract.
    const qint64 id = Send(*service, Antrag(), false);
    ASSERT_GT(id, 0);
    EXPECT_EQ(state(id), qMakePair(0, 0));
    // The second argument chooses the kind of record: 20 lists contracts and 0 applications. It is
    // no exact match on a status, since further down a contract with the states 0 and 10 is listed
    // under 20 as well.
    EXPECT_TRUE(contracts("GetAntraege", {0, 20, 1}).isEmpty());

    // "Speichern" before any letter changes nothing.
    EXPECT_EQ(save(id, QStringLiteral("0"), QStringLiteral("0"), false), id);
    EXPECT_EQ(state(id), qMakePair(0, 0));

    // The accompanying letter (stored in place: no contract with this member number yet).
    EXPECT_EQ(save(id, QStringLiteral("10"), QStringLiteral("0"), false), id);
    // The record carried Status 10 and a contract status of 0. The server keeps the 10 and raises
    // the contract status to 20, "lebend".
    EXPECT_EQ(state(id), qMakePair(10, 20));
    EXPECT_EQ(contracts("GetAntraege", {0, 20, 1}), QList<qint64>{id});
    EXPECT_TRUE(contracts("GetAntraege", {0, 0, 1}).isEmpty());
    // A contract without a policy yet: it is in this list at Status 10 and drops out once the
    // policy has set Status 20.
    EXPECT_EQ(contracts("GetAntraegeKeinePolice", {0}), QList<qint64>{id});
    EXPECT_EQ(contracts("GetAuswertung", {0, false, 0}), QList<qint64>{id});
    EXPECT_EQ(historyText(id), QStringLiteral("lebend"));
    auto got = ServerClient::Lists(clerk->call("GetAntrag", {0, id}).last());
    EXPECT_EQ(got->tableByName(QStringLiteral("Police")).recordCount(), 1);
    // The stored record also reads back 20 and not the 0 that was sent, so a window that loads it
    // sees the same state as the lists.
    EXPECT_EQ(got->tableByName(QStringLiteral("Antrag")).fieldByName(QStringLiteral("VertragsStatus")).asInteger(), 20);

    // The policy.
    EXPECT_EQ(save(id, QStringLiteral("20"), QStringLiteral("0"), false), id);
    EXPECT_EQ(state(id), qMakePair(20, 20));
    EXPECT_TRUE(contracts("GetAntraegeKeinePolice", {0}).isEmpty());

    // A later letter and policy for a change: a new version, still a contract.
    const qint64 v2 = save(id, QStringLiteral("10"), QStringLiteral("4"), true);
    ASSERT_NE(v2, id);
    EXPECT_EQ(state(v2), qMakePair(10, 20));
    // The new version takes the place of the old one in the list. If both ids appeared, the
    // contract would count twice.
    EXPECT_EQ(contracts("GetAntraege", {0, 20, 1}), QList<qint64>{v2});

    // A status the clerk set is the server's and stays through later saves.
    ASSERT_EQ(clerk->call("SetAntragStatusAdmin", {v2, 1, 10}).last(), QJsonValue(true));
    EXPECT_EQ(save(v2, QStringLiteral("20"), QStringLiteral("4"), false), v2);
    EXPECT_EQ(state(v2), qMakePair(20, 10));

    // Policies for a cancellation (23 "Storno") or a withdrawal (27 "Rücktritt").
    struct Case { const char* reason; int letter; int policy; } cases[] = {{"23", 10, 30}, {"27", 10, 30}, {"2", 10, 10}};
    for (const Case& c : cases) {
        const qint64 v = save(v2, QStringLiteral("10"), QLatin1String(c.reason), true);
        EXPECT_EQ(state(v).second, c.letter) << c.reason;
        EXPECT_EQ(save(v, QStringLiteral("20"), QLatin1String(c.reason), false), v);
        EXPECT_EQ(state(v).second, c.policy) << c.reason;
        // The next round makes a new version in the same chain, and a new version takes over the
        // chain's contract status. Without this reset the 30 of one case would be the starting
        // point of the next.
        ASSERT_EQ(clerk->call("SetAntragStatusAdmin", {v, 1, 10}).last(), QJsonValue(true));   // back to dormant
    }

    // A new version below status 10 under the contract is a version of that contract: it
    // is the contract's current version in the lists, not an application of its own.
    const qint64 v0 = save(v2, QStringLiteral("0"), QStringLiteral("4"), true);
    ASSERT_GT(v0, 0);
    EXPECT_EQ(state(v0), qMakePair(0, 10));
    EXPECT_EQ(contracts("GetAntraege", {0, 20, 1}), QList<qint64>{v0});
    EXPECT_TRUE(contracts("GetAntraege", {0, 0, 1}).isEmpty());
    EXPECT_EQ(contracts("GetAuswertung", {0, false, 0}), QList<qint64>{v0});
    EXPECT_EQ(historyText(v0), QStringLiteral("ruhend / Anwartschaft"));

    // A clerk's copy of a contract sent without an id keeps the contract status it carries.
    QJsonObject copy = Antrag(QStringLiteral("Kopie"));
    copy.insert(QStringLiteral("Status"), QStringLiteral("20"));
    copy.insert(QStringLiteral("VertragsStatus"), QStringLiteral("10"));
    const qint64 copied = Send(*clerk, copy, true);
    EXPECT_EQ(state(copied), qMakePair(20, 10));
}

// The contract end the server keeps is the record's manual end where it has one, else its
// end; the date a version counts from is its change date, else its begin. Both read back
// so in the search list, the history and the evaluation, after a transmission, a save in
// place (over other dates) and a save as a new version.
TEST_F(ServerRules, ContractEndAndChangeDateReadBackAfterEverySave)
{
    const TDateTime begin = EncodeDate(2026, 1, 1);
    // Adds the given dates to the common record with a fixed begin. A member that is already there
    // is replaced, so a case can also set a date to an empty text or to null, which is not the
    // same as leaving it out.
    const auto record = [](const QJsonObject& dates) {
        QJsonObject a = Antrag();
        a.insert(QStringLiteral("vertragsbeginn"), QStringLiteral("01.01.2026"));
        for (auto it = dates.begin(); it != dates.end(); ++it)
            a.insert(it.key(), *it);
        return a;
    };
    // What an earlier save left: other dates throughout.
    const QJsonObject earlier = record({{QStringLiteral("Vertragsende"), QStringLiteral("31.12.2040")},
                                        {QStringLiteral("VertragsendeManuell"), QStringLiteral("31.12.2039")},
                                        {QStringLiteral("AenderungAb"), QStringLiteral("01.01.2039")}});
    // A date of a list's row of the application; -1 when the row is missing, 0 when null.
    const auto listed = [&](const char* method, const QJsonArray& args, qint64 id, const char* field) -> TDateTime {
        // The two special results must stay apart: -1 for a row that is missing altogether, 0 for
        // a row whose date is null. The case without any end expects 0, and a list that lost the
        // row must not pass for that.
        auto lists = ServerClient::Lists(service->call(method, args).last());
        MemTable* t = lists ? lists->table(0) : nullptr;
        if (!t)
            return -1;
        for (t->first(); !t->eof(); t->next())
            if (t->fieldByName(QStringLiteral("Antrag_ID")).asLargeInt() == id) {
                const Field& f = t->fieldByName(QLatin1String(field));
                return f.isNull() ? 0 : f.asDateTime();
            }
        return -1;
    };
    // Each case gives the dates sent and the two that must come back. With an end of 31.12.2030
    // and a manual end of 30.06.2028 the server keeps 30.06.2028. A manual end that is empty or
    // null counts as none, and a missing change date gives way to the begin, 01.01.2026.
    struct Case {
        const char* what;
        QJsonObject dates;
        TDateTime end;      // 0: none
        TDateTime giltAb;
    } cases[] = {
        {"an end without a manual end",
         {{QStringLiteral("Vertragsende"), QStringLiteral("31.12.2030")}, {QStringLiteral("AenderungAb"), QStringLiteral("01.07.2026")}},
         EncodeDate(2030, 12, 31), EncodeDate(2026, 7, 1)},
        {"a manual end",
         {{QStringLiteral("Vertragsende"), QStringLiteral("31.12.2030")},
          {QStringLiteral("VertragsendeManuell"), QStringLiteral("30.06.2028")},
          {QStringLiteral("AenderungAb"), QStringLiteral("01.07.2026")}},
         EncodeDate(2028, 6, 30), EncodeDate(2026, 7, 1)},
        {"a manual end left empty",
         {{QStringLiteral("Vertragsende"), QStringLiteral("31.12.2030")}, {QStringLiteral("VertragsendeManuell"), QString()},
          {QStringLiteral("AenderungAb"), QStringLiteral("15.03.2027")}},
         EncodeDate(2030, 12, 31), EncodeDate(2027, 3, 15)},
        {"no change date",
         {{QStringLiteral("Vertragsende"), QStringLiteral("31.12.2031")}, {QStringLiteral("VertragsendeManuell"), QJsonValue()}},
         EncodeDate(2031, 12, 31), begin},
        {"neither end nor change date", {}, 0, begin},
    };
    for (const Case& c : cases) {
        for (const char* how : {"transmitted", "saved in place", "saved as a new version"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + how);
            qint64 id = 0;
            // how is a plain character pointer, so it is compared through std::string; comparing
            // two pointers would not compare the texts.
            if (how == std::string("transmitted")) {
                id = Send(*service, record(c.dates));
            } else {
                // First stores a record full of other dates and then saves the case over it, in
                // place or as a new version. Both paths thus start with old values in the database
                // that the save has to replace.
                const qint64 first = Send(*service, earlier);
                const bool newVersion = how == std::string("saved as a new version");
                const Answer saved = service->call("SaveAntrag", {0, first, record(c.dates), QJsonArray{}, QJsonObject{}, 0, newVersion});
                ASSERT_EQ(saved.last(), QJsonValue(true)) << saved.error.toStdString();
                id = wire::JsonToInt64(saved.result[0]);
                EXPECT_EQ(id != first, newVersion);
            }
            ASSERT_GT(id, 0);
            // The third argument is 0 here and 1 in other tests. With 0 the search also finds a
            // record that was sent with source 1.
            EXPECT_EQ(listed("GetAntraege", {0, 20, 0}, id, "Vertragsende"), c.end);
            EXPECT_EQ(listed("GetAuswertung", {0, false, 0}, id, "Vertragsende"), c.end);
            EXPECT_EQ(listed("GetAntragHistory", {id}, id, "Vertragsende"), c.end);
            EXPECT_EQ(listed("GetAntragHistory", {id}, id, "Datum_GiltAb"), c.giltAb);
            const Answer history = service->call("GetAntragHistory", {id});
            ASSERT_GE(history.result.size(), 3);
            // The third element of the answer is the date of the current version. The record under
            // test is the newest of its chain in all three ways of storing it, so it must equal
            // the date in its own row.
            EXPECT_EQ(wire::JsonToDateTime(history.result[2]), c.giltAb);   // of the current version
        }
    }
}

// The customer mails greet by the salutation the record holds ("Sehr geehrter Herr
// Wagner"), by the name without one, and a firm with "Sehr geehrte Damen und Herren".
TEST_F(ServerRules, CustomerMailsGreetByTheSalutationTheRecordHolds)
{
    // The gender code and the salutation text are separate members. The third row has the code 2
    // and no text and is still greeted as "Frau"; only when both are empty does the greeting use
    // the full name, with the first name Erika from the common record. A firm is greeted without
    // its name.
    struct Case { const char* geschlecht; const char* anrede; const char* name; const char* gruss; } cases[] = {
        {"1", "Herr", "Wagner", "Sehr geehrter Herr Wagner,"},
        {"2", "Frau", "Wagner", "Sehr geehrte Frau Wagner,"},
        {"2", "", "Wagner", "Sehr geehrte Frau Wagner,"},
        {"3", "Firma", "Wagner GmbH", "Sehr geehrte Damen und Herren,"},
        {"", "", "Wagner", "Guten Tag Erika Wagner,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gruss);
        QJsonObject a = Antrag(QLatin1String(c.name));
        a.insert(QStringLiteral("Geschlecht"), QLatin1String(c.geschlecht));
        a.insert(QStringLiteral("GeschlechtTmp"), QString::fromUtf8(c.anrede));
        const qint64 id = Send(*service, a);
        // All five customer mails are checked with the same record, since each has a text of its
        // own in which the greeting has to be resolved.
        for (const char* definition :
             {"001_Begleitschein", "002_Police", "005_Mitgliedsantrag", "001_Eingang_Kunde", "006_Policenversand_Neu_Kunde"}) {
            const Answer mail = service->call("GetEmail", {QLatin1String(definition), id});
            ASSERT_EQ(mail.last(), QJsonValue(true)) << definition;
            // The third element of the answer is the subject and the fourth the text. The greeting
            // has to open the text, so a salutation further down does not count.
            EXPECT_TRUE(mail.result[3].toString().startsWith(QString::fromUtf8(c.gruss)))
                << definition << ": " << mail.result[3].toString().toStdString();
        }
    }
}

// The customer reads the dates of his application as days, whatever time of day the
// record holds ("Ihr Mitgliedsantrag vom 18.12.2026", not "... 00:15:28").
TEST_F(ServerRules, CustomerMailsGiveTheDatesAsDays)
{
    // The dates are read back for each product, because the record is stored and resolved per
    // product.
    for (int modul : {0, 1, 2}) {
        SCOPED_TRACE(modul);
        QJsonObject a = Antrag();
        // Both dates carry a time, one that is not midnight and one that is. Neither may show up
        // in a mail.
        a.insert(QStringLiteral("AntragDatum"), QStringLiteral("18.12.2026 00:15:28"));
        a.insert(QStringLiteral("vertragsbeginn"), QStringLiteral("01.01.2027 00:00:00"));
        const qint64 id = Send(*service, a, true, 0, modul);
        const Answer antrag = service->call("GetEmail", {QStringLiteral("005_Mitgliedsantrag"), id});
        ASSERT_EQ(antrag.last(), QJsonValue(true));
        EXPECT_EQ(antrag.result[2].toString(), QStringLiteral("Ihr Mitgliedsantrag vom 18.12.2026"));
        const Answer eingang = service->call("GetEmail", {QStringLiteral("001_Eingang_Kunde"), id});
        // The expected text goes on with the full stop right behind the day. A time of day after
        // the date would break the match, which a search for the bare date would not notice. The
        // check for 01.01.2027 below works the same way.
        EXPECT_TRUE(eingang.result[3].toString().contains(QStringLiteral("Ihren Antrag vom 18.12.2026. Er ist")))
            << eingang.result[3].toString().toStdString();
        const Answer annahme = service->call("GetEmail", {QStringLiteral("002_Annahme_Kunde"), id});
        EXPECT_TRUE(annahme.result[3].toString().contains(QStringLiteral("beginnt am 01.01.2027.")))
            << annahme.result[3].toString().toStdString();
    }
}

// Resolves mail definitions for an application first, then follows mails through their states: one
// that goes at once, one that waits for its attachment, and some whose attachment names need
// cutting or are refused.
TEST_F(ServerRules, MailCountsAsSentAtOnceOrWhenAnAttachmentArrives)
{
    const qint64 id = Send(*service, Antrag());
    const Answer resolved = service->call("GetEmail", {QStringLiteral("005_Mitgliedsantrag"), id});
    ASSERT_EQ(resolved.last(), QJsonValue(true));
    // The common record has no application date. The placeholder becomes an empty text and leaves
    // the blank before it, so the subject ends in "vom " and the mail is still resolved.
    EXPECT_EQ(resolved.result[2].toString(), QStringLiteral("Ihr Mitgliedsantrag vom "));   // a field without value
    EXPECT_TRUE(resolved.result[3].toString().startsWith(QStringLiteral("Guten Tag Erika Muster")));
    EXPECT_EQ(service->call("GetEmail", {QStringLiteral("999_Fehlt"), id}).last(), QJsonValue(false));

    // The Boolean decides the first state: with true the mail counts as sent at once, with false
    // it waits for an attachment. The answer is the mail's id alone, and 0 means that it was
    // refused.
    const qint64 direct = wire::JsonToInt64(service->call("PrepareEmail", {int(id), QStringLiteral("a@example.org"), QString(),
                                                                          QStringLiteral("Sofort"), QStringLiteral("<p>x</p>"),
                                                                          true, QStringLiteral("005_Mitgliedsantrag")}).last());
    const qint64 later = wire::JsonToInt64(service->call("PrepareEmail", {int(id), QStringLiteral("a@example.org"), QString(),
                                                                         QStringLiteral("Mit Anhang"), QStringLiteral("<p>y</p>"),
                                                                         false, QStringLiteral("002_Police")}).last());
    EXPECT_GT(direct, 0);
    EXPECT_GT(later, direct);
    EXPECT_EQ(service->call("PrepareEmail", {int(id), QString(), QString(), QString(), QString(), true, QString()}).last(),
              QJsonValue(0));

    // Finds the mail by its subject, so each mail in this test needs a subject of its own. A
    // subject that is not in the list gives an empty text, which equals neither state.
    auto status = [&](const QString& subject) {
        auto lists = ServerClient::Lists(service->call("GetEmailListe", {int(id)}).last());
        MemTable* t = lists->table(0);
        return t->locate(QStringLiteral("Betreff"), subject) ? t->fieldByName(QStringLiteral("Status_TXT")).asString() : QString();
    };
    EXPECT_EQ(status(QStringLiteral("Sofort")), QStringLiteral("Gesendet"));
    EXPECT_EQ(status(QStringLiteral("Mit Anhang")), QStringLiteral("Wartet auf Anhang"));

    // "***" holds no Base64 characters, so the content cannot be decoded and the attachment is
    // refused. The mail stays open: the proper file sent next is accepted and moves it to
    // "Gesendet".
    const QJsonObject bad{{QStringLiteral("Data"), QStringLiteral("***")}};
    EXPECT_EQ(service->call("PrepareAttachment", {int(later), QStringLiteral("police.pdf"), bad}).last(), QJsonValue(false));
    const QJsonObject file{{QStringLiteral("Data"), QString::fromLatin1(QByteArray("%PDF-1.4 ...").toBase64())}};
    EXPECT_EQ(service->call("PrepareAttachment", {int(later), QStringLiteral("police.pdf"), file}).last(), QJsonValue(true));
    EXPECT_EQ(status(QStringLiteral("Mit Anhang")), QStringLiteral("Gesendet"));
    EXPECT_EQ(service->call("PrepareAttachment", {999999, QStringLiteral("x.pdf"), file}).last(), QJsonValue(false));

    // The name an attachment is stored under: no folder, no separator; nothing left, refused.
    const struct {
        QString sent;
        // From "../a/b:c.pdf" only the part after the last slash is left, "b:c.pdf", and the colon
        // is dropped: "bc.pdf". The backslash separates folders too, so the second name becomes
        // "police.pdf". The third consists of control characters only, which leaves nothing to
        // store.
        QString stored;   // empty: refused
    } names[] = {{QStringLiteral("../a/b:c.pdf"), QStringLiteral("bc.pdf")},
                 {QStringLiteral("..\\x\\police.pdf"), QStringLiteral("police.pdf")},
                 {QStringLiteral("\u0001\u0002\t\u001f"), QString()}};
    for (const auto& n : names) {
        // The distance from the start of the array is the index, so the subjects are "Anhang 0",
        // "Anhang 1" and "Anhang 2". status needs them to be distinct.
        const QString subject = QStringLiteral("Anhang %1").arg(&n - names);
        const qint64 mail = wire::JsonToInt64(service->call("PrepareEmail", {int(id), QStringLiteral("a@example.org"), QString(),
                                                                            subject, QStringLiteral("<p>z</p>"), false,
                                                                            QStringLiteral("002_Police")}).last());
        ASSERT_GT(mail, 0);
        EXPECT_EQ(service->call("PrepareAttachment", {int(mail), n.sent, file}).last(), QJsonValue(!n.stored.isEmpty()))
            << n.sent.toStdString();
        // Read straight from the table, since the answer of PrepareAttachment tells only whether
        // the file was taken and not under which name.
        const QList<QVariantList> rows =
            server->queryDb(QStringLiteral("SELECT Dateiname FROM Email_Anhaenge WHERE Email_ID = ?"), {mail});
        if (n.stored.isEmpty()) {
            EXPECT_TRUE(rows.isEmpty()) << n.sent.toStdString();
            // A refused attachment does not count as the one the mail waits for, so the state is
            // unchanged.
            EXPECT_EQ(status(subject), QStringLiteral("Wartet auf Anhang"));
        } else {
            ASSERT_EQ(rows.size(), 1) << n.sent.toStdString();
            EXPECT_EQ(rows[0][0].toString(), n.stored);
        }
    }
}

// Starts with one application and one contract and adds records step by step; the expected ids and
// counts depend on what was sent before each call.
TEST_F(ServerRules, SearchAndWorkLists)
{
    const qint64 application = Send(*service, Antrag(QStringLiteral("Antragsteller")), false);
    const qint64 contract = Send(*service, Antrag(QStringLiteral("Vertrag")), true);
    // Collects the application ids of a list in list order. An exact comparison shows missing rows
    // and surplus ones alike.
    auto ids = [&](const char* method, const QJsonArray& args) {
        QList<qint64> out;
        auto l = ServerClient::Lists(service->call(method, args).last());
        MemTable* t = l->table(0);
        for (t->first(); !t->eof(); t->next())
            out << t->fieldByName(QStringLiteral("Antrag_ID")).asLargeInt();
        return out;
    };
    EXPECT_EQ(ids("GetAntraege", {0, 0, 1}), QList<qint64>{application});
    EXPECT_EQ(ids("GetAntraege", {0, 20, 1}), QList<qint64>{contract});
    EXPECT_TRUE(ids("GetAntraege", {0, 20, 2}).isEmpty());   // another source
    EXPECT_TRUE(ids("GetAntraege", {1, 20, 1}).isEmpty());   // another product

    // Only the contract is counted; the application without a policy is not.
    EXPECT_EQ(service->call("GetAntraegeKeinePoliceCount", {0}).last(), QJsonValue(1));
    // The application and the contract already share the member number, yet the count is 0,
    // because only contracts are compared. The twin sent next makes two contracts with the same
    // number, and both are counted.
    EXPECT_EQ(service->call("GetAntraegeDoppelteMitgliedsnummernCount", {0}).last(), QJsonValue(0));
    const qint64 twin = Send(*service, Antrag(QStringLiteral("Zwilling")), true);   // same member number, own chain
    EXPECT_EQ(service->call("GetAntraegeDoppelteMitgliedsnummernCount", {0}).last(), QJsonValue(2));
    EXPECT_EQ(ids("GetAntraegeDoppelteMitgliedsnummern", {0}).size(), 2);

    auto admin = Clerk(QStringLiteral("admin"));
    // The policy status takes the first contract off the list of contracts without a policy, which
    // leaves the twin as the only row.
    ASSERT_EQ(admin->call("SetAntragStatusAdmin", {contract, 0, 20}).last(), QJsonValue(true));
    EXPECT_EQ(ids("GetAntraegeKeinePolice", {0}), QList<qint64>{twin});

    // The evaluation: one row per contract or per insured person, the application id last.
    for (bool persons : {false, true}) {
        auto l = ServerClient::Lists(service->call("GetAuswertung", {0, persons, 0}).last());
        MemTable* t = l->table(0);
        // Two rows either way, because each contract was sent with exactly one person by Send. The
        // application from the beginning does not appear in the evaluation.
        EXPECT_EQ(t->recordCount(), 2);
        EXPECT_EQ(t->field(t->fieldCount() - 1).name(), QStringLiteral("Antrag_ID"));
    }
    // The last argument limits the number of rows. The 0 used above means no limit, since it gave
    // both contracts.
    auto limited = ServerClient::Lists(service->call("GetAuswertung", {0, false, 1}).last());
    EXPECT_EQ(limited->table(0)->recordCount(), 1);

    // Broker numbers that differ from the back-office system's.
    QJsonObject known = Antrag(QStringLiteral("Bestand"));
    known.insert(QStringLiteral("MitgliedsNr"), QStringLiteral("100001"));   // back office: broker 12345-01
    Send(*service, known, true);   // sent with broker 12345-01: no deviation
    EXPECT_EQ(service->call("GetAntraegeAbweichendeVM_Nr", {0, 0}).result[0], QJsonValue(0));
    // The same member number, this time with another broker than the back office has for it. The
    // first element of the list method's answer is the count, and the list itself must name
    // exactly this contract.
    const Answer other = service->call("SendAntrag", {0, known, QJsonArray{}, QJsonObject{{QStringLiteral("VM_Nr"), QStringLiteral("99999-09")}},
                                                     1, QStringLiteral("0123456789"), true, 0});
    ASSERT_EQ(other.last(), QJsonValue(true));
    const Answer deviating = service->call("GetAntraegeAbweichendeVM_Nr", {0, 0});
    EXPECT_EQ(deviating.result[0], QJsonValue(1));
    auto dl = ServerClient::Lists(deviating.last());
    ASSERT_EQ(dl->table(0)->recordCount(), 1);
    EXPECT_EQ(dl->table(0)->fieldByName(QStringLiteral("Antrag_ID")).asLargeInt(), wire::JsonToInt64(other.result[0]));
}

// The server writes its lists as JSON text itself: texts that need escapes, and
// characters beyond ASCII, come back in the lists exactly as they were sent.
TEST_F(ServerRules, ListsKeepTextsThatNeedEscapes)
{
    // Covers what a JSON text has to escape: a quotation mark, a backslash, a tab, a line break
    // and the control character 1. The slash may stand as it is. The smiley lies beyond the 16-bit
    // range and takes two UTF-16 units, which have to stay together.
    const QString name = QStringLiteral("O\"Brien \\ Tab\tZeile\nM\u00fcller \U0001F600 /\u0001");
    // The same name goes in once as an application and once as a contract, because the search
    // below lists applications and the evaluation lists contracts.
    const qint64 application = Send(*service, Antrag(name), false);
    Send(*service, Antrag(name), true);

    auto search = ServerClient::Lists(service->call("GetAntraege", {0, 0, 1}).last());
    MemTable* t = search->table(0);
    ASSERT_EQ(t->recordCount(), 1);
    EXPECT_EQ(t->fieldByName(QStringLiteral("Antrag_ID")).asLargeInt(), application);
    // The search list joins first name and name into one field, so the special characters follow
    // "Erika " and must survive the joining too.
    EXPECT_EQ(t->fieldByName(QStringLiteral("Name_Antragstelle_Gesamt")).asString(), QStringLiteral("Erika ") + name);

    auto evaluation = ServerClient::Lists(service->call("GetAuswertung", {0, false, 0}).last());
    ASSERT_EQ(evaluation->table(0)->recordCount(), 1);
    EXPECT_EQ(evaluation->table(0)->fieldByName(QStringLiteral("Name")).asString(), name);
}

TEST_F(ServerRules, UpdateCheckerAnswersByMode)
{
    // The program asks for updatechecker.php; the answers come from the folder of that name
    // without the ending, where the mode picks the file: version gives version.txt.
    const QString folder = server->filesDir() + QStringLiteral("/zl24_update/updatechecker");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile version(folder + QStringLiteral("/version.txt"));
    ASSERT_TRUE(version.open(QIODevice::WriteOnly));
    version.write("1.0.0.2\n");
    version.close();
    // The first question of a mode after the start may have an answer of its own (the
    // demo's check at program start finds no update; "Update suchen" later does).
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/start")));
    QFile atStart(folder + QStringLiteral("/start/version.txt"));
    ASSERT_TRUE(atStart.open(QIODevice::WriteOnly));
    atStart.write("1.0.0.1\n");
    atStart.close();

    // The rows form a sequence and cannot be reordered. The first question for the mode uses up
    // the answer from the start folder; from the second on the file in the folder itself is read.
    // The encoded "..%2Fversion" stands for "../version" and is not taken as a mode, although a
    // version.txt exists.
    struct Case { const char* query; int status; QByteArray body; } cases[] = {
        {"?mode=version", 200, "1.0.0.1\n"},   // the first question
        {"?mode=version", 200, "1.0.0.2\n"},
        {"?mode=version", 200, "1.0.0.2\n"},
        {"?mode=new", 404, {}},              // no file for the mode
        {"?mode=..%2Fversion", 404, {}},      // letters only
        {"", 404, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        HttpRequest r;
        r.url = server->url(QStringLiteral("/files/zl24_update/updatechecker.php") + QString::fromLatin1(c.query));
        const HttpResponse a = HttpClient::perform(r, true);
        EXPECT_EQ(a.status, c.status);
        if (c.status == 200)
            EXPECT_EQ(a.body, c.body);
    }
}

// The slow clients have to be connected at the same moment as the normal call; otherwise a quick
// answer would prove nothing. That is why allHeld is checked both before and after it.
TEST_F(ServerRules, ConnectionsHeldOpenDoNotStallOtherCalls)
{
    // Each slow client sends a request whose headers never end: a byte now and then, well
    // within any read timeout, so that it holds its connection for as long as it likes.
    constexpr int kSlowClients = 16;
    std::vector<std::unique_ptr<QSslSocket>> slow;
    for (int i = 0; i < kSlowClients; ++i) {
        auto s = std::make_unique<QSslSocket>();
        s->setPeerVerifyMode(QSslSocket::VerifyNone);
        // Captures the plain pointer because the unique_ptr is moved into the list below; the
        // socket itself stays where it is. The request can be written only once the encryption
        // stands, and the socket as context object ends the connection with its own life.
        QObject::connect(s.get(), &QSslSocket::encrypted, s.get(), [raw = s.get()] {
            // There is no empty line at the end, so the server has to go on waiting for the rest
            // of the headers. The letters written later all extend the value of the last header.
            raw->write("GET /test/status/200 HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Langsam: ");
        });
        s->connectToHostEncrypted(server->host(), quint16(server->port()));
        slow.push_back(std::move(s));
    }
    QTimer trickle;
    // Skips sockets that are not encrypted yet, since their request has not begun. The timer is
    // declared after the list and so is destroyed first, and cannot fire into sockets that are
    // gone.
    QObject::connect(&trickle, &QTimer::timeout, [&] {
        for (auto& s : slow)
            if (s->isEncrypted())
                s->write("a");
    });
    // The timer fires only while the event loop of this thread runs, which qWaitFor and the call
    // below take care of.
    trickle.start(250);
    const auto allHeld = [&] {
        return std::all_of(slow.begin(), slow.end(), [](const auto& s) {
            return s->isEncrypted() && s->state() == QAbstractSocket::ConnectedState;
        });
    };
    ASSERT_TRUE(QTest::qWaitFor(allHeld, zl24::test::kWaitMs)) << "the server did not take all slow clients";

    const Answer other = service->call("TestConnection");   // the HTTPS client keeps the trickle going
    EXPECT_TRUE(other.ok()) << other.error.toStdString();
    EXPECT_TRUE(allHeld()) << "the slow clients were let go before the call";
}

TEST_F(ServerRules, CallLogKeepsTheNewestCalls)
{
    // The loop sends 502 calls, nutzer0 to nutzer501. With room for 500 the two oldest have to
    // give way, so the log runs from nutzer2 to nutzer501. A change of the server's number has to
    // be repeated here.
    constexpr int kLogSize = 500;   // the server's fixed number
    for (int i = 0; i < kLogSize + 2; ++i)
        ASSERT_TRUE(service->call("User_Exists", {QStringLiteral("nutzer%1").arg(i)}).ok());
    const QJsonArray log = service->calls();
    ASSERT_EQ(log.size(), kLogSize);
    EXPECT_EQ(log.first().toObject().value(QStringLiteral("args")).toArray(), QJsonArray{QStringLiteral("nutzer2")});
    EXPECT_EQ(log.last().toObject().value(QStringLiteral("args")).toArray(),
              QJsonArray{QStringLiteral("nutzer%1").arg(kLogSize + 1)});
}

TEST_F(ServerRules, AWriteTheDiskRefusesIsReportedAsSuch)
{
    // A second server whose files may not grow much beyond the size of a fresh database
    // (the limit and the ignored signal pass on to the server process).
    const qint64 fresh = QFileInfo(server->dbPath()).size() + QFileInfo(server->dbPath() + QStringLiteral("-wal")).size();
    // Lives outside the block so that the server goes on running after the limit has been taken
    // back for the test process.
    std::unique_ptr<TestServer> started;
    {
        // A process takes over its parent's limits when it starts, so the server has to be started
        // while this object exists. The test process needs its own limit back at the end of the
        // block. The extra 1 MiB leaves the server room to start and to do small writes.
        zl24::test::FileSizeLimit limit(fresh + 1024 * 1024);
        ASSERT_TRUE(limit.active());
        started = std::make_unique<TestServer>();
    }
    TestServer& small = *started;
    ASSERT_TRUE(small.isRunning()) << small.output().toStdString();

    ServerClient client(small);
    // (a member the record's field list does not limit: it is kept with the record)
    const QJsonObject antrag{{QStringLiteral("name"), QStringLiteral("Voll")},
                             {QStringLiteral("Anlage"), QString(int(fresh) + 4 * 1024 * 1024, QLatin1Char('x'))}};
    // The record is about 4 MiB larger than a fresh database and the files may grow by only 1 MiB,
    // so the write must fail while the record is being stored.
    const Answer a = client.call("SendAntrag", {0, antrag, QJsonArray{}, QJsonObject{}, 1, QStringLiteral("0123456789"),
                                                false, 0});
    // A failed write is an error and not a refusal by a rule, so it comes as status 500 and not as
    // an answer ending in false.
    EXPECT_EQ(a.status, 500);
    // SQLite names the cause (a full disk, or the write error of a file at its limit); the
    // rollback after it is no news.
    EXPECT_TRUE(a.error.contains(QLatin1String("database or disk is full")) ||
                a.error.contains(QLatin1String("disk I/O error")))
        << a.error.toStdString();
    EXPECT_FALSE(a.error.contains(QLatin1String("rollback"))) << a.error.toStdString();
    EXPECT_TRUE(client.call("TestConnection").ok());   // the server goes on
}

// A text longer than the column that stores it is refused with the reason, whatever
// brings it (a transmission, its persons, a save in place, a mail); nothing of the call is
// stored. A text of the column's size is taken.
TEST_F(ServerRules, TextsLongerThanTheirColumnAreRefusedWithTheReason)
{
    // The letter takes two bytes in UTF-8, so the name is 200 characters long but 400 bytes. It is
    // accepted, which shows that the limit counts characters.
    const QString name200(200, u'ä');
    const QString zuLang = name200 + u'x';
    const QString reason = QStringLiteral("Der Wert für %1 ist zu lang: höchstens %2 Zeichen sind erlaubt.");
    const qint64 stored = Send(*service, Antrag(name200));
    ASSERT_GT(stored, 0);
    // Counted in the database itself, so a row that was stored in spite of a refusal would be
    // noticed even if no list showed it.
    const auto count = [&] { return server->queryDb(QStringLiteral("SELECT COUNT(*) FROM Antraege"))[0][0].toLongLong(); };
    const qint64 before = count();

    // The record around this person is valid; only the person's name is too long. The whole
    // transmission must be refused, not just the person.
    const QJsonArray person{QJsonObject{{QStringLiteral("name"), zuLang}}};
    const QJsonObject makler{{QStringLiteral("VM_Nr"), QStringLiteral("12345-01")}};
    const QString code = QStringLiteral("0123456789");
    // The expected answer is kept with each case because the methods refuse differently: false for
    // a transmission or a save, 0 for PrepareEmail, whose answer is an id.
    struct Case {
        const char* what;
        const char* method;
        QJsonArray args;
        QJsonValue refused;   // the answer of a refusal
        QString message;
    } cases[] = {
        {"a name of 201 characters", "SendAntrag", {0, Antrag(zuLang), QJsonArray{}, makler, 1, code, true, 0}, false,
         reason.arg(QStringLiteral("name")).arg(200)},
        {"a name of 2 million characters", "SendAntrag",
         {0, Antrag(QString(2'000'000, u'N')), QJsonArray{}, makler, 1, code, true, 0}, false,
         reason.arg(QStringLiteral("name")).arg(200)},
        {"a person's name", "SendAntrag", {0, Antrag(), person, makler, 1, code, true, 0}, false,
         reason.arg(QStringLiteral("name")).arg(200)},
        {"a save in place", "SaveAntrag", {0, stored, Antrag(zuLang), QJsonArray{}, makler, 0, false}, false,
         reason.arg(QStringLiteral("name")).arg(200)},
        {"a mail's subject", "PrepareEmail",
         {int(stored), QStringLiteral("a@example.org"), QString(), QString(256, u's'), QStringLiteral("<p>x</p>"), true,
          QStringLiteral("002_Police")},
         0, reason.arg(QStringLiteral("Betreff")).arg(255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Answer a = service->call(c.method, c.args);
        // A refusal by a rule still has a good HTTP status. The error text is cut to 300
        // characters so that a value of two million does not flood the output.
        ASSERT_TRUE(a.ok()) << a.status << " " << a.error.left(300).toStdString();
        EXPECT_EQ(a.last(), c.refused);
        EXPECT_EQ(service->call("GetLastErrorMessage").last().toString(), c.message);
        EXPECT_EQ(count(), before);
    }
    // The save in place was refused, so the stored name is still the 200 characters from the
    // beginning.
    EXPECT_EQ(server->queryDb(QStringLiteral("SELECT Name FROM Antraege WHERE Antrag_ID = ?"), {stored})[0][0].toString(), name200);
    EXPECT_TRUE(server->queryDb(QStringLiteral("SELECT 1 FROM Emails")).isEmpty());
    // The only person stored is the one Send added, named "Muster". A longer maximum would mean
    // that the refused person got in without its application.
    EXPECT_EQ(server->queryDb(QStringLiteral("SELECT MAX(length(Name)) FROM Leistungen"))[0][0].toLongLong(), 6);   // "Muster"
}

// Hostile requests are refused with their reason while the request is decoded, and
// nothing of them is stored: a value longer than its field (also one that is kept only in
// the stored record, not in a column of its own), a number beyond its column's range or
// not a whole number, a value of the wrong kind, persons that are not records.
TEST_F(ServerRules, HostileRecordsAreRefusedWithTheirReason)
{
    // This application serves the cases that save over something or prepare a mail. It must look
    // the same at the end, when its status is read once more.
    const qint64 stored = Send(*service, Antrag());
    ASSERT_GT(stored, 0);
    const auto count = [&](const char* table) {
        return server->queryDb(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table)))[0][0].toLongLong();
    };
    const qint64 antraege = count("Antraege"), leistungen = count("Leistungen");
    // Replaces or adds one member in an otherwise valid record, so the message can only concern
    // that member.
    const auto with = [](const char* member, const QJsonValue& v) {
        QJsonObject a = Antrag();
        a.insert(QLatin1String(member), v);
        return a;
    };
    const QJsonObject makler{{QStringLiteral("VM_Nr"), QStringLiteral("12345-01")}};
    const QString code = QStringLiteral("0123456789");
    // Puts the record into a complete argument list for SendAntrag. An empty broker is replaced by
    // a valid one, so a case that is not about the broker cannot fail because of it.
    const auto send = [&](const QJsonObject& a, const QJsonArray& persons = {}, const QJsonObject& m = {}) {
        return QJsonArray{0, a, persons, m.isEmpty() ? makler : m, 1, code, true, 0};
    };
    // The message quotes the value as it arrived: the number 1e30 appears as "1E30", the text
    // "1e30" stays as it was written. Rows of persons are counted from 1, and the first bad one is
    // named, so a text and a number in one list are reported as row 1, while a valid person
    // followed by the number 5 gives row 2.
    struct Case {
        const char* what;
        const char* method;
        QJsonArray args;
        QString message;
    } cases[] = {
        {"a remark of 256 characters (kept in the record only)", "SendAntrag",
         send(with("Bemerkung", QString(256, u'b'))),
         QStringLiteral("Der Wert für Bemerkung ist zu lang: höchstens 255 Zeichen sind erlaubt.")},
        {"a remark of 20 million characters", "SendAntrag", send(with("Bemerkung", QString(20'000'000, u'b'))),
         QStringLiteral("Der Wert für Bemerkung ist zu lang: höchstens 255 Zeichen sind erlaubt.")},
        {"a broker's name of 201 characters", "SendAntrag",
         send(Antrag(), {}, QJsonObject{{QStringLiteral("Name"), QString(201, u'm')}}),
         QStringLiteral("Der Wert für Name ist zu lang: höchstens 200 Zeichen sind erlaubt.")},
        {"a status of 1e30 as a number", "SendAntrag", send(with("Status", 1e30)),
         QStringLiteral("Der Wert 1E30 für Status liegt außerhalb des erlaubten Bereichs (-32768 bis 32767).")},
        {"a status of 1e30 as text", "SendAntrag", send(with("Status", QStringLiteral("1e30"))),
         QStringLiteral("Der Wert 1e30 für Status liegt außerhalb des erlaubten Bereichs (-32768 bis 32767).")},
        {"a status one beyond its column", "SaveAntrag",
         {0, stored, with("Status", QStringLiteral("32768")), QJsonArray{}, makler, 0, false},
         QStringLiteral("Der Wert 32768 für Status liegt außerhalb des erlaubten Bereichs (-32768 bis 32767).")},
        {"a 32-bit number beyond its column", "SendAntrag", send(with("Zahlweise", QStringLiteral("2147483648"))),
         QStringLiteral("Der Wert 2147483648 für Zahlweise liegt außerhalb des erlaubten Bereichs (-2147483648 bis 2147483647).")},
        {"a whole number given as a fraction", "SendAntrag", send(with("Zahlweise", QStringLiteral("1,5"))),
         QStringLiteral("Der Wert für Zahlweise ist ungültig: erwartet wird eine ganze Zahl.")},
        {"a whole number given as a word", "SendAntrag", send(with("Zahlweise", QStringLiteral("jährlich"))),
         QStringLiteral("Der Wert für Zahlweise ist ungültig: erwartet wird eine ganze Zahl.")},
        {"an amount given as a word", "SendAntrag", send(with("Guthaben", QStringLiteral("viel"))),
         QStringLiteral("Der Wert für Guthaben ist ungültig: erwartet wird eine Zahl.")},
        {"a name given as an object", "SendAntrag", send(with("name", QJsonObject{{QStringLiteral("a"), 1}})),
         QStringLiteral("Der Wert für name ist ungültig: erwartet wird ein einzelner Wert.")},
        {"persons given as a text and a number", "SendAntrag",
         send(Antrag(), QJsonArray{QStringLiteral("x"), 5}),
         QStringLiteral("Die Zeile 1 der Leistungen ist kein Datensatz.")},
        {"a second person given as a number", "SaveAntrag",
         {0, stored, Antrag(), QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("Muster")}}, 5}, makler, 0, true},
         QStringLiteral("Die Zeile 2 der Leistungen ist kein Datensatz.")},
        {"a person's benefit beyond its column", "SendAntrag",
         send(Antrag(), QJsonArray{QJsonObject{{QStringLiteral("grundinvaliditaet"), QStringLiteral("99999999999")}}}),
         QStringLiteral("Der Wert 99999999999 für grundinvaliditaet liegt außerhalb des erlaubten Bereichs "
                        "(-2147483648 bis 2147483647).")},
        {"a mail's recipient of 256 characters", "PrepareEmail",
         {int(stored), QString(245, u'a') + QStringLiteral("@example.org"), QString(), QStringLiteral("x"),
          QStringLiteral("<p>x</p>"), true, QStringLiteral("002_Police")},
         QStringLiteral("Der Wert für Empfaenger ist zu lang: höchstens 255 Zeichen sind erlaubt.")},
        {"a mail's subject holding NUL", "PrepareEmail",
         {int(stored), QStringLiteral("a@example.org"), QString(), QStringLiteral("Be") + QChar(0) + QStringLiteral("treff"),
          QStringLiteral("<p>x</p>"), true, QStringLiteral("002_Police")},
         QStringLiteral("Der Wert für Betreff ist ungültig: erwartet wird ein Text ohne Nullzeichen.")},
        {"a mail's text holding NUL", "PrepareEmail",
         {int(stored), QStringLiteral("a@example.org"), QString(), QStringLiteral("Betreff"),
          QStringLiteral("<p>x") + QChar(0) + QStringLiteral("</p>"), true, QStringLiteral("002_Police")},
         QStringLiteral("Der Wert für Nachricht ist ungültig: erwartet wird ein Text ohne Nullzeichen.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Answer a = service->call(c.method, c.args);
        ASSERT_TRUE(a.ok()) << a.status << " " << a.error.left(300).toStdString();
        // PrepareEmail answers with an id, so its refusal is 0; the transmissions and saves end in
        // false.
        EXPECT_EQ(a.last(), QString::fromLatin1(c.method) == QLatin1String("PrepareEmail") ? QJsonValue(0) : QJsonValue(false));
        EXPECT_EQ(service->call("GetLastErrorMessage").last().toString(), c.message);
        // The tables are counted after each case and not once at the end, so a failure points at
        // the case that stored something.
        EXPECT_EQ(count("Antraege"), antraege);
        EXPECT_EQ(count("Leistungen"), leistungen);
        EXPECT_EQ(count("Emails"), 0);
    }
    // The stored application is as it was; values of their kind and size are taken.
    EXPECT_EQ(server->queryDb(QStringLiteral("SELECT Status FROM Antraege WHERE Antrag_ID = ?"), {stored})[0][0].toLongLong(), 0);
    // Values exactly at the edge: the smallest 16-bit number, 255 characters, the largest 32-bit
    // number. "1.234,56" has a point for the thousands and a comma for the decimals and must pass
    // as an amount.
    QJsonObject fitting = with("Status", QStringLiteral("-32768"));
    fitting.insert(QStringLiteral("Bemerkung"), QString(255, u'b'));
    fitting.insert(QStringLiteral("Zahlweise"), QStringLiteral("2147483647"));
    fitting.insert(QStringLiteral("Guthaben"), QStringLiteral("1.234,56"));
    EXPECT_GT(Send(*service, fitting), 0);
}

// Every member the server takes into a column of its own is checked against that column,
// whatever the product and whichever method stores it: a number beyond the column's range
// (as text or as a JSON number no 64-bit integer holds), a date that is none, a text longer
// than the column or not a single value. So is every member the product's field lists name
// by its type: a JSON number or Boolean where a text belongs, a Boolean that is neither
// true/false nor 0/1, a text holding NUL (also in a member kept only in the record). The
// product itself is one of the known whole numbers, never a text. The refusal reads as the
// accident product's for the same value, and nothing of the record is stored.
TEST_F(ServerRules, MembersAreRefusedBeyondTheirColumnForEveryProduct)
{
    const auto count = [&](const char* table) {
        return server->queryDb(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table)))[0][0].toLongLong();
    };
    // The templates are filled twice: with the value and the limits when the table is built, and
    // with the member's name when a case runs. The first step passes "%1" as the name and gives
    // all four texts to one arg call, which replaces them in a single pass. Chained calls would
    // take the inserted "%1" for the next place to fill.
    const QString range = QStringLiteral("Der Wert %1 für %2 liegt außerhalb des erlaubten Bereichs (%3 bis %4).");
    const QString noDate = QStringLiteral("Der Wert für %1 ist ungültig: erwartet wird ein Datum.");
    const QString noText = QStringLiteral("Der Wert für %1 ist ungültig: erwartet wird ein Text.");
    const QString noBool = QStringLiteral("Der Wert für %1 ist ungültig: erwartet wird ein Wahrheitswert (true/false oder 0/1).");
    const QString withNul = QStringLiteral("Der Wert für %1 ist ungültig: erwartet wird ein Text ohne Nullzeichen.");
    const QString tooLong = QStringLiteral("Der Wert für %1 ist zu lang: höchstens %2 Zeichen sind erlaubt.");
    const QString noProduct = QStringLiteral("Der Wert für %1 ist ungültig: erwartet wird ein Produkt (0, 1 oder 2).");
    // Built from pieces, because a zero character in the middle of a literal is easily lost when a
    // text is taken to end there.
    const QString nul = QStringLiteral("Mus") + QChar(0) + QStringLiteral("ter");
    const QJsonObject makler{{QStringLiteral("VM_Nr"), QStringLiteral("12345-01")}};
    const QString code = QStringLiteral("0123456789");
    // Says where a case puts its value: into the record, the person, the broker, or in place of
    // the product argument.
    enum Part { InRecord, InPerson, InBroker, AsProduct };
    struct Case {
        const char* what;
        Part part;
        const char* member;   // "%1" stands for the product
        QJsonValue value;
        QString message;      // "%1" stands for the member
    } cases[] = {
        {"a 16-bit status one beyond", InRecord, "Status", QStringLiteral("32768"),
         range.arg(QStringLiteral("32768"), QStringLiteral("%1"), QStringLiteral("-32768"), QStringLiteral("32767"))},
        {"a 32-bit dynamic increase of eleven digits", InRecord, "dynamisierung", QStringLiteral("99999999999"),
         range.arg(QStringLiteral("99999999999"), QStringLiteral("%1"), QStringLiteral("-2147483648"), QStringLiteral("2147483647"))},
        {"a 32-bit dynamic increase of 1e30", InRecord, "dynamisierung", 1e30,
         range.arg(QStringLiteral("1E30"), QStringLiteral("%1"), QStringLiteral("-2147483648"), QStringLiteral("2147483647"))},
        {"a 64-bit person id of 1e30", InPerson, "Antrag_Leistung_%1_ID", 1e30,
         range.arg(QStringLiteral("1E30"), QStringLiteral("%1"), QStringLiteral("-9223372036854775808"),
                   QStringLiteral("9223372036854775807"))},
        {"a 64-bit person id one beyond", InPerson, "Antrag_Leistung_%1_ID", QStringLiteral("9223372036854775808"),
         range.arg(QStringLiteral("9223372036854775808"), QStringLiteral("%1"), QStringLiteral("-9223372036854775808"),
                   QStringLiteral("9223372036854775807"))},
        {"a birth date of 1e300", InRecord, "geburtsdatum", 1e300, noDate},
        {"a person's birth date of 1e300", InPerson, "Geburtsdatum", 1e300, noDate},
        {"a person's birth date as a word", InPerson, "Geburtsdatum", QStringLiteral("gestern"), noDate},
        {"a person's name of 201 characters", InPerson, "name", QString(201, u'n'),
         QStringLiteral("Der Wert für %1 ist zu lang: höchstens 200 Zeichen sind erlaubt.")},
        {"a person's name given as a record", InPerson, "name", QJsonObject{{QStringLiteral("a"), 1}},
         QStringLiteral("Der Wert für %1 ist ungültig: erwartet wird ein einzelner Wert.")},
        // Texts by the field lists: a number is no text, however short or long its digits.
        {"a DATEV id of twelve digits as a number", InRecord, "DATEV_ID", 100000000000.0, noText},
        {"a DATEV id of one digit as a number", InRecord, "DATEV_ID", 7, noText},
        {"a DATEV id of eleven characters", InRecord, "DATEV_ID", QStringLiteral("12345678901"), tooLong.arg(QStringLiteral("%1"), QStringLiteral("10"))},
        {"a person's postcode as a number", InPerson, "PLZ", 12345678901.0, noText},
        {"a person's postcode as a Boolean", InPerson, "PLZ", true, noText},
        {"a broker's phone as a number", InBroker, "Tel", 1e25, noText},
        {"a broker's fax as a number", InBroker, "Fax", 123, noText},
        {"a broker's postcode as a number", InBroker, "PLZ", 1067, noText},
        {"a broker's chamber number as a number", InBroker, "IHK", 1e21, noText},
        {"a broker's salutation as a number", InBroker, "Anrede", 1, noText},
        {"a broker's postcode of 21 characters", InBroker, "PLZ", QString(21, u'9'), tooLong.arg(QStringLiteral("%1"), QStringLiteral("20"))},
        // Booleans: true/false as the program sends them, or 0/1.
        {"a Boolean as a word", InRecord, "AbbuchungErsten", QStringLiteral("vielleicht"), noBool},
        {"a Boolean as the number 5", InRecord, "AbbuchungErsten", 5, noBool},
        {"a Boolean as the number 0.5", InRecord, "AbbuchungErsten", 0.5, noBool},
        {"a Boolean as the text true", InRecord, "AbbuchungErsten", QStringLiteral("true"), noBool},
        {"a Boolean as an empty text", InRecord, "AbbuchungErsten", QString(), noBool},
        {"a broker's Boolean as the number -1", InBroker, "IstInaktiv", -1, noBool},
        // NUL in a text, also in a member the field lists do not name.
        {"a name holding NUL", InRecord, "name", nul, withNul},
        {"a member of the record only holding NUL", InRecord, "Notiz_Eigen", nul, withNul},
        {"a person's name holding NUL", InPerson, "name", nul, withNul},
        {"a broker's name holding NUL", InBroker, "Name", nul, withNul},
        // The product: one of the known whole numbers, not as a text (the field lists'
        // checks depend on it: a record beyond them must not come through).
        {"the product as the text 1", AsProduct, "pModul", QStringLiteral("1"), noProduct},
        {"the product as the text 0", AsProduct, "pModul", QStringLiteral("0"), noProduct},
        {"the product 3", AsProduct, "pModul", 3, noProduct},
        {"the product -1", AsProduct, "pModul", -1, noProduct},
    };
    for (int modul : {0, 1, 2}) {
        // The product's short name by its number; it is part of the name of the person key, such
        // as Antrag_Leistung_KX24_ID for product 1.
        const QString product = QStringList{QStringLiteral("RN24"), QStringLiteral("KX24"), QStringLiteral("WD24")}[modul];
        const qint64 stored = Send(*service, Antrag(), true, 0, modul);
        ASSERT_GT(stored, 0);
        const QString idMember = QStringLiteral("Antrag_Leistung_%1_ID").arg(product);
        // The key the server gave the person. The saves below send it back, so the person in them
        // is the stored one and a save in place concerns an existing row.
        const QList<QVariantList> personRows =
            server->queryDb(QStringLiteral("SELECT Leistung_ID FROM Leistungen WHERE Antrag_ID = ?"), {stored});
        ASSERT_EQ(personRows.size(), 1);
        const QJsonObject person{{idMember, QString::number(personRows[0][0].toLongLong())},
                                 {QStringLiteral("name"), QStringLiteral("Muster")}};
        // The record, the broker and the person as stored. Counting rows would not reveal a save
        // in place that changed something before it was refused; comparing these three texts does.
        const auto storedNow = [&] {
            return server->queryDb(QStringLiteral("SELECT a.Antrag_JSON, a.Makler_JSON, l.Daten_JSON FROM Antraege a "
                                                  "JOIN Leistungen l ON l.Antrag_ID = a.Antrag_ID WHERE a.Antrag_ID = ?"),
                                   {stored});
        };
        const QList<QVariantList> before = storedNow();
        ASSERT_EQ(before.size(), 1);
        const qint64 antraege = count("Antraege"), leistungen = count("Leistungen");
        for (const Case& c : cases) {
            // Only the person key contains the "%1"; other names pass unchanged.
            const QString member = QString::fromLatin1(c.member).replace(QStringLiteral("%1"), product);
            QJsonObject antrag = Antrag();
            // Fresh copies for each case, so that one bad value does not stay for the next case
            // and only one part of the call is wrong at a time.
            QJsonObject p = person;
            QJsonObject m = makler;
            QJsonValue modulArg = modul;
            switch (c.part) {
            case InRecord: antrag.insert(member, c.value); break;
            case InPerson: p.insert(member, c.value); break;
            case InBroker: m.insert(member, c.value); break;
            case AsProduct:
                modulArg = c.value;
                // A second bad value beside the wrong product. The message must still be about the
                // product, which shows that it is judged before the record and that a record of an
                // unknown product is not stored unchecked.
                antrag.insert(QStringLiteral("Antragsart"), 1e30);   // beyond its column
                break;
            }
            struct Call {
                const char* how;
                const char* method;
                QJsonArray args;
            } calls[] = {
                {"transmitted", "SendAntrag", {modulArg, antrag, QJsonArray{p}, m, 1, code, true, 0}},
                {"saved in place", "SaveAntrag", {modulArg, stored, antrag, QJsonArray{p}, m, 0, false}},
                {"saved as a new version", "SaveAntrag", {modulArg, stored, antrag, QJsonArray{p}, m, 0, true}},
            };
            // Each bad value goes through all three ways of storing a record. The expected text is
            // the same for each, so a check that sits in only one of the methods would be noticed.
            for (const Call& call : calls) {
                SCOPED_TRACE(product.toStdString() + ": " + c.what + ", " + call.how);
                const Answer a = service->call(call.method, call.args);
                ASSERT_TRUE(a.ok()) << a.status << " " << a.error.left(300).toStdString();
                EXPECT_EQ(a.last(), QJsonValue(false));
                // Here the "%1" left in the message is filled with the member's real name for this
                // product.
                EXPECT_EQ(service->call("GetLastErrorMessage").last().toString(), c.message.arg(member));
                EXPECT_EQ(count("Antraege"), antraege);
                EXPECT_EQ(count("Leistungen"), leistungen);
                EXPECT_EQ(storedNow(), before);
            }
        }
        // Values the columns take are stored as they came.
        QJsonObject fitting = Antrag();
        // The largest value of the 32-bit column, as the counterpart to the refused eleven digits
        // above.
        fitting.insert(QStringLiteral("dynamisierung"), QStringLiteral("2147483647"));
        QJsonObject p = person;
        p.insert(QStringLiteral("Geburtsdatum"), QStringLiteral("03.04.1990"));
        const Answer a = service->call("SaveAntrag", {modul, stored, fitting, QJsonArray{p}, makler, 0, false});
        ASSERT_EQ(a.last(), QJsonValue(true)) << product.toStdString();
        EXPECT_EQ(server->queryDb(QStringLiteral("SELECT Dynamisierung FROM Antraege WHERE Antrag_ID = ?"), {stored})[0][0]
                      .toLongLong(),
                  2147483647);
        // The date 03.04.1990 is kept as 1990-04-03, day and month not exchanged, and the person
        // row still has the key it had before the save.
        EXPECT_EQ(server->queryDb(QStringLiteral("SELECT Leistung_ID, substr(Geburtsdatum, 1, 10) FROM Leistungen "
                                                 "WHERE Antrag_ID = ?"),
                                  {stored}),
                  (QList<QVariantList>{{personRows[0][0], QStringLiteral("1990-04-03")}}));

        // A Boolean as true/false or 0/1 (also as text), read back as the Boolean it is.
        const struct {
            QJsonValue sent;
            bool read;
        } booleans[] = {{true, true}, {false, false}, {1, true}, {0, false}, {QStringLiteral("1"), true}, {QStringLiteral("0"), false}};
        for (const auto& b : booleans) {
            SCOPED_TRACE(product.toStdString() + ": AbbuchungErsten " + QJsonDocument(QJsonArray{b.sent}).toJson(QJsonDocument::Compact).toStdString());
            QJsonObject antrag = Antrag();
            antrag.insert(QStringLiteral("AbbuchungErsten"), b.sent);
            // Ten characters, the limit of the column; the eleven of a case above were refused.
            // All digits, but sent and read back as a text.
            antrag.insert(QStringLiteral("DATEV_ID"), QStringLiteral("1234567890"));
            ASSERT_EQ(service->call("SaveAntrag", {modul, stored, antrag, QJsonArray{person}, makler, 0, false}).last(),
                      QJsonValue(true));
            auto lists = ServerClient::Lists(service->call("GetAntrag", {modul, stored}).last());
            ASSERT_TRUE(lists);
            MemTable& got = lists->tableByName(QStringLiteral("Antrag"));
            EXPECT_EQ(got.fieldByName(QStringLiteral("AbbuchungErsten")).asBoolean(), b.read);
            EXPECT_EQ(got.fieldByName(QStringLiteral("DATEV_ID")).asString(), QStringLiteral("1234567890"));
        }
        // The limits of a 64-bit column, compared exactly: the last two numbers it holds are
        // taken (as text and as a JSON number), one beyond is refused (above).
        for (const QJsonValue& id : {QJsonValue(QStringLiteral("9223372036854775806")), QJsonValue(QStringLiteral("9223372036854775807")),
                                     QJsonValue(qint64(9223372036854775806)), QJsonValue(QStringLiteral("-9223372036854775808"))}) {
            SCOPED_TRACE(product.toStdString() + ": person id " + QJsonDocument(QJsonArray{id}).toJson(QJsonDocument::Compact).toStdString());
            // Such a key belongs to no stored person; the transmission takes it all the same, as
            // it lies within the column's range. A comparison by double would fail here: the
            // doubles next to 2^63 are 1024 apart, so 9223372036854775807 would round to
            // 9223372036854775808 and look like the refused value.
            const QJsonObject far{{idMember, id}, {QStringLiteral("name"), QStringLiteral("Fern")}};
            const Answer sent = service->call("SendAntrag", {modul, Antrag(), QJsonArray{far}, makler, 1, code, true, 0});
            EXPECT_EQ(sent.last(), QJsonValue(true)) << service->call("GetLastErrorMessage").last().toString().toStdString();
        }
    }
}

// The product of every method that takes one is read alike by the request's checks and by
// the method: 0, 1 or 2, and -1 (every product) only where the method takes it. Another
// number, or a known one sent as a text, is refused with the reason (a list method, which has
// no negative answer, with an error), and nothing changes: no number is handed out, no lock
// released.
TEST_F(ServerRules, ProductsOtherThanTheKnownNumbersAreRefused)
{
    auto clerk = Clerk(QStringLiteral("sb.produkt"));
    const qint64 id = Send(*service, Antrag());
    // Gives the refused releases something they could wrongly remove; without a lock in the table
    // the count would stay the same whatever happened.
    ASSERT_EQ(clerk->call("SetAntragLock", {id, QStringLiteral("sb.produkt")}).last(), QJsonValue(true));
    const auto state = [&] {
        // The sum of all number counters and the number of locks, the two things these methods
        // could change. COALESCE turns the null that SUM gives for an empty table into 0, so the
        // later addition has a number to start from.
        return server->queryDb(QStringLiteral("SELECT (SELECT COALESCE(SUM(Wert), 0) FROM Zaehler), "
                                              "(SELECT COUNT(*) FROM Sperren)"));
    };
    const QList<QVariantList> before = state();
    const QString known = QStringLiteral("Der Wert für pModul ist ungültig: erwartet wird ein Produkt (0, 1 oder 2).");
    const QString knownOrAll =
        QStringLiteral("Der Wert für pModul ist ungültig: erwartet wird ein Produkt (0, 1, 2 oder -1 für alle).");
    const QString user = QStringLiteral("sb.produkt");
    // Marks the cases whose method has no negative answer. An undefined value cannot be mistaken
    // for a real expected answer such as false, 0 or an empty text.
    const QJsonValue error(QJsonValue::Undefined);   // an error answer
    struct Case {
        const char* what;
        const char* method;
        QJsonArray args;
        // The cases with the product as a text are sent by POST, those with a number are not. The
        // last calls of the test show that a known number is accepted by POST too, so the verb is
        // not what is refused.
        bool asPost;
        QJsonValue refused;
        QString message;
    } cases[] = {
        {"a member number of product 3", "GetNextNK_Nummer", {QStringLiteral("MITGLIEDS_NR"), 3}, false, QString(), known},
        {"a member number of every product", "GetNextNK_Nummer", {QStringLiteral("MITGLIEDS_NR"), -1}, false, QString(), known},
        {"a member number of the text 0", "GetNextNK_Nummer", {QStringLiteral("MITGLIEDS_NR"), QStringLiteral("0")}, true,
         QString(), known},
        {"a carrier of the text 1", "GetNextRisikotraegerID", {QStringLiteral("1")}, true, 0, known},
        {"the lookups of every product", "GetNachschlagewerte", {-1}, false, error, known},
        {"a search of the text 0", "GetAntraege", {QStringLiteral("0"), 0, 0}, true, error, known},
        {"the definitions of product 3", "GetDokumentDefinitionen", {3}, false, error, knownOrAll},
        {"the definitions of the text -1", "GetDokumentDefinitionen", {QStringLiteral("-1")}, true, error, knownOrAll},
        {"the locks of product 5", "ReleaseAntragLock", {0, user, 5}, false, false, knownOrAll},
        {"the locks of the text -1", "ReleaseAntragLock", {0, user, QStringLiteral("-1")}, true, false, knownOrAll},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Answer a = clerk->call(c.method, c.args, c.asPost);
        if (c.refused.isUndefined()) {
            EXPECT_EQ(a.status, 500);
            EXPECT_EQ(a.error, c.message);
        } else {
            ASSERT_TRUE(a.ok()) << a.status << " " << a.error.toStdString();
            EXPECT_EQ(a.last(), c.refused);
            EXPECT_EQ(clerk->call("GetLastErrorMessage").last().toString(), c.message);
        }
        // Checked after each case, also after the refused member numbers: a number that was drawn
        // and then not given out would still raise the sum.
        EXPECT_EQ(state(), before);
    }
    // The known products, by either verb.
    EXPECT_TRUE(clerk->call("GetDokumentDefinitionen", {-1}).ok());
    EXPECT_TRUE(clerk->call("GetAntraege", {2, 0, 0}, true).ok());
    EXPECT_FALSE(clerk->call("GetNextNK_Nummer", {QStringLiteral("MITGLIEDS_NR"), 0}, true).last().toString().isEmpty());
    EXPECT_EQ(clerk->call("ReleaseAntragLock", {0, user, -1}).last(), QJsonValue(true));
    // The one accepted request for a member number raised the sum by 1, and the release with -1
    // removed the only lock.
    EXPECT_EQ(state(), (QList<QVariantList>{{before[0][0].toLongLong() + 1, 0}}));
}

// Every value a definition change log writes into a column is checked against that column,
// as a record's members are: a number beyond the column's range (as a float, as text or in a
// field the client calls 32-bit), a fraction or a word where a whole number belongs, a text
// longer than the column. The call is refused with the reason, and nothing of the list is
// stored, not even the valid rows before the refused one. Values of every kind the windows
// send are stored as they came, the new folders' keys and the server's time stamp as ever.
TEST_F(ServerRules, DefinitionChangeLogsAreRefusedBeyondTheirColumns)
{
    // Builds the change logs by hand with wire::DeltaTable instead of editing a table, so that a
    // field can be declared with a type or size that does not fit the column it is written to.
    auto designer = Clerk(QStringLiteral("designer"));
    const auto rows = [&](const char* table) {
        // Ordered by the first column, the key, so two readings of the same data have the same
        // order. The test also reaches into these rows by position: 0 is the key, and in the mail
        // table 1 is the ID, 5 the subject and 6 the text.
        return server->queryDb(QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(QLatin1String(table)));
    };
    // The three tables' rows in short: their numbers and a digest of every stored value.
    const auto snapshot = [&] {
        // The row counts stay readable in a failure message, while the digest covers each stored
        // value. The type name goes in with the value, so null and an empty text, or the number 1
        // and the text "1", give different digests.
        QString counts;
        QCryptographicHash digest(QCryptographicHash::Sha1);
        for (const char* t : {"Dokument_Definitionen", "Dokument_Gruppen", "Email_Definitionen"}) {
            const QList<QVariantList> all = rows(t);
            counts += QStringLiteral("%1 %2, ").arg(QLatin1String(t)).arg(all.size());
            for (const QVariantList& row : all)
                for (const QVariant& v : row)
                    digest.addData(QByteArray(v.typeName() ? v.typeName() : "null") + ':' +
                                   (v.typeId() == QMetaType::QByteArray ? v.toByteArray().toHex() : v.toString().toUtf8()) + ';');
        }
        return counts + QString::fromLatin1(digest.result().toHex());
    };
    // Taken once before the cases. Since no case may store anything, each of them is compared with
    // this same text.
    const QString untouched = snapshot();
    const QList<QVariantList> docRows = rows("Dokument_Definitionen"), mailRows = rows("Email_Definitionen");
    ASSERT_FALSE(docRows.isEmpty());
    ASSERT_GE(mailRows.size(), 2);
    using T = FieldType;
    const auto field = [](const char* name, T type, int size = 0) { return FieldDef{QString::fromLatin1(name), type, size}; };
    // An inserted row has no old values; a modified row brings them along beside the new ones.
    const auto inserted = [](const QVariantList& values) { return ChangeEntry{RowStatus::Inserted, values, {}}; };
    const auto modified = [](const QVariantList& values, const QVariantList& old) {
        return ChangeEntry{RowStatus::Modified, values, old};
    };
    // A valid new row first, then one that carries the value in the field.
    const auto docs = [&](const FieldDef& f, const QVariant& v) {
        // The first row leaves the tested field null and is valid. The second is refused, and the
        // snapshot then shows that the first was not kept on its own.
        return wire::DeltaTable{QStringLiteral("Dokumente"), {field("Bezeichnung", T::String, 255), f},
                                {inserted({QStringLiteral("Gültig"), QVariant()}), inserted({QStringLiteral("Zweite"), v})}};
    };
    const auto folders = [&](const FieldDef& f, const QVariant& v) {
        return wire::DeltaTable{QStringLiteral("Dokument_Gruppe"),
                                {field("Dokument_Gruppe_ID", T::Int32), field("Bezeichnung", T::String, 255), f},
                                {inserted({-1, QStringLiteral("Gültig"), QVariant()}), inserted({-2, QStringLiteral("Zweiter"), v})}};
    };
    const auto mails = [&](const FieldDef& f, const QVariant& v) {
        return wire::DeltaTable{QStringLiteral("Emails"), {field("Beschreibung", T::String, 255), f},
                                {inserted({QStringLiteral("Gültig"), QVariant()}), inserted({QStringLiteral("Zweite"), v})}};
    };
    // Existing rows for the cases that change something. The modified entries name them by key and
    // give their present contents as old values, so the only thing wrong is the new value.
    const qint64 firstDoc = docRows[0][0].toLongLong();
    const qint64 firstMail = mailRows[0][0].toLongLong(), secondMail = mailRows[1][0].toLongLong();
    const QString range = QStringLiteral("Der Wert %1 für %2 liegt außerhalb des erlaubten Bereichs (-2147483648 bis 2147483647).");
    const QString whole = QStringLiteral("Der Wert für %1 ist ungültig: erwartet wird eine ganze Zahl.");
    const QString tooLong = QStringLiteral("Der Wert für %1 ist zu lang: höchstens %2 Zeichen sind erlaubt.");
    struct Case {
        const char* what;
        const char* method;
        // A list of tables, since some cases need more than one: in one of them a valid new folder
        // comes first and the refused definition follows in another table, and the folder must not
        // stay either.
        wire::DeltaList deltas;
        QString message;
    } cases[] = {
        {"a product of 1e30 as a float", "UpdateDokumentDefinitionen", {docs(field("Modul_ID", T::Float), 1e30)},
         range.arg(QStringLiteral("1E30"), QStringLiteral("Modul_ID"))},
        {"a product of eleven digits as text", "UpdateDokumentDefinitionen",
         {docs(field("Modul_ID", T::String, 20), QStringLiteral("99999999999"))},
         range.arg(QStringLiteral("99999999999"), QStringLiteral("Modul_ID"))},
        {"a product of eleven digits in a 32-bit field", "UpdateDokumentDefinitionen",
         {docs(field("Modul_ID", T::Int32), qint64(99999999999))}, range.arg(QStringLiteral("99999999999"), QStringLiteral("Modul_ID"))},
        {"a switch of one half", "UpdateDokumentDefinitionen", {docs(field("IstPDF_Speichern", T::Float), 0.5)},
         whole.arg(QStringLiteral("IstPDF_Speichern"))},
        {"a switch as a word", "UpdateDokumentDefinitionen", {docs(field("IstEmailVerand", T::String, 20), QStringLiteral("ja"))},
         whole.arg(QStringLiteral("IstEmailVerand"))},
        {"a file name of 256 characters", "UpdateDokumentDefinitionen",
         {docs(field("Ausgabe_Dateiname", T::String, 300), QString(256, u'd'))}, tooLong.arg(QStringLiteral("Ausgabe_Dateiname")).arg(255)},
        {"a folder list of 1001 characters", "UpdateDokumentDefinitionen",
         {docs(field("Ausgabe_Pfad", T::Memo), QString(1001, u'p'))}, tooLong.arg(QStringLiteral("Ausgabe_Pfad")).arg(1000)},
        {"a folder's parent of 1e30", "UpdateDokumentDefinitionen", {folders(field("Parent_ID", T::Float), 1e30)},
         range.arg(QStringLiteral("1E30"), QStringLiteral("Parent_ID"))},
        {"a folder's picture as a word", "UpdateDokumentDefinitionen", {folders(field("icon", T::String, 20), QStringLiteral("Ordner"))},
         whole.arg(QStringLiteral("icon"))},
        {"a new folder, then a definition in a folder of 1e30", "UpdateDokumentDefinitionen",
         {folders(field("icon", T::Int32), 3), docs(field("Dokument_Gruppe_ID", T::Float), 1e30)},
         range.arg(QStringLiteral("1E30"), QStringLiteral("Dokument_Gruppe_ID"))},
        {"a changed definition's product of 1e30", "UpdateDokumentDefinitionen",
         {wire::DeltaTable{QStringLiteral("Dokumente"),
                           {field("Dokument_Definition_ID", T::Int64), field("Bezeichnung", T::String, 255), field("Modul_ID", T::Float)},
                           {inserted({-7, QStringLiteral("Gültig"), 1.0}),
                            modified({firstDoc, QStringLiteral("Geändert"), 1e30}, {firstDoc, docRows[0][1], 0.0})}}},
         range.arg(QStringLiteral("1E30"), QStringLiteral("Modul_ID"))},
        {"a mail's subject of 256 characters", "UpdateEmailDefinitionen", {mails(field("Betreff", T::String, 300), QString(256, u's'))},
         tooLong.arg(QStringLiteral("Betreff")).arg(255)},
        {"a mail's id of 101 characters", "UpdateEmailDefinitionen", {mails(field("ID", T::String, 200), QString(101, u'i'))},
         tooLong.arg(QStringLiteral("ID")).arg(100)},
        {"a changed mail's subject of 256 characters", "UpdateEmailDefinitionen",
         {wire::DeltaTable{QStringLiteral("Emails"),
                           {field("EMail_Definition_ID", T::Int64), field("Betreff", T::String, 300)},
                           {modified({firstMail, QStringLiteral("Gültig")}, {firstMail, mailRows[0][5]}),
                            modified({secondMail, QString(256, u's')}, {secondMail, mailRows[1][5]})}}},
         tooLong.arg(QStringLiteral("Betreff")).arg(255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Answer a = designer->call(c.method, {QJsonValue(wire::EncodeDeltaList(c.deltas))});
        // These methods answer with nothing but success, so the refusal is an error whose text is
        // the bare reason, without anything put before or after it.
        EXPECT_EQ(a.status, 500);
        EXPECT_EQ(a.error, c.message);
        EXPECT_EQ(snapshot(), untouched);
    }

    // Values of every kind, each at the edge of its column, with a new folder and a folder
    // and a definition in it by the folder's key the client made up.
    const QByteArray vorlage("<?xml?>\0\xff\x01 Vorlage", 18);
    // A date far in the past for each TS the client sends. The server has to set its own, and this
    // one could not be taken for it.
    const TDateTime theirTs = EncodeDate(2001, 2, 3);
    const QString folderName(255, u'o');
    // The folders have the made-up keys -1 and -2; the second names -1 as its parent and the
    // definition names -2 as its folder. A true, the float -1.0 and the text "-1" go into
    // whole-number columns and come back as 1, -1 and -1. EMail_Definition_ID is -2147483648, a
    // negative number that stands for no new row and must stay as it is.
    const wire::DeltaList fitting{
        {QStringLiteral("Dokument_Gruppe"),
         {field("Dokument_Gruppe_ID", T::Int32), field("Parent_ID", T::Int32), field("Bezeichnung", T::String, 255),
          field("icon", T::Int32), field("TS", T::DateTime)},
         {inserted({-1, 0, folderName, 15, theirTs}), inserted({-2, -1, QStringLiteral("Unterordner"), 0, theirTs})}},
        {QStringLiteral("Dokumente"),
         {field("Dokument_Definition_ID", T::Int64), field("Bezeichnung", T::String, 255), field("Ausgabe_Pfad", T::Memo),
          field("Modul_ID", T::Int32), field("IstXML_Erzeugung", T::Bool), field("IstPDF_Speichern", T::Float),
          field("IstEmailVerand", T::String, 20), field("EMail_Definition_ID", T::Int32), field("Dokument_Gruppe_ID", T::Int32),
          field("TS", T::DateTime), field("Vorlage", T::Blob)},
         {inserted({-9, QStringLiteral("Passend"), QString(1000, u'p'), 2147483647, true, -1.0, QStringLiteral("-1"),
                    -2147483648LL, -2, theirTs, vorlage})}},
    };
    Answer a = designer->call("UpdateDokumentDefinitionen", {QJsonValue(wire::EncodeDeltaList(fitting))});
    ASSERT_TRUE(a.ok()) << a.status << " " << a.error.toStdString();
    // Sorted by key, so the folder inserted first, the parent, comes first. The checks below count
    // on that when they call the rows folder and subfolder.
    const QList<QVariantList> folderRows = server->queryDb(
        QStringLiteral("SELECT Dokument_Gruppe_ID, Parent_ID, icon FROM Dokument_Gruppen WHERE Bezeichnung IN (?, 'Unterordner') "
                       "ORDER BY Dokument_Gruppe_ID"),
        {folderName});
    ASSERT_EQ(folderRows.size(), 2);
    const qint64 folder = folderRows[0][0].toLongLong(), subfolder = folderRows[1][0].toLongLong();
    EXPECT_GT(folder, 0);
    EXPECT_EQ(folderRows[0][1].toLongLong(), 0);
    EXPECT_EQ(folderRows[0][2].toLongLong(), 15);
    // The made-up -1 has been replaced by the parent's real key; the definition's -2 is likewise
    // checked against the subfolder's further down.
    EXPECT_EQ(folderRows[1][1].toLongLong(), folder);
    const QList<QVariantList> doc = server->queryDb(
        QStringLiteral("SELECT length(Ausgabe_Pfad), Modul_ID, IstXML_Erzeugung, IstPDF_Speichern, IstEmailVerand, "
                       "EMail_Definition_ID, Dokument_Gruppe_ID, Vorlage, TS, Dokument_Definition_ID FROM Dokument_Definitionen "
                       "WHERE Bezeichnung = 'Passend'"));
    ASSERT_EQ(doc.size(), 1);
    EXPECT_EQ(doc[0][0].toLongLong(), 1000);
    EXPECT_EQ(doc[0][1].toLongLong(), 2147483647);
    EXPECT_EQ(doc[0][2].toLongLong(), 1);
    EXPECT_EQ(doc[0][3].toLongLong(), -1);
    EXPECT_EQ(doc[0][4].toLongLong(), -1);
    EXPECT_EQ(doc[0][5].toLongLong(), -2147483648LL);
    EXPECT_EQ(doc[0][6].toLongLong(), subfolder);
    // The template holds a zero byte and bytes that are no text. The comparison covers all 18 of
    // them, so a template cut off at the zero byte would fail.
    EXPECT_EQ(doc[0][7].toByteArray(), vorlage);
    EXPECT_FALSE(doc[0][8].isNull());
    EXPECT_NE(doc[0][8].toString(), wire::DateTimeToWire(theirTs));   // the server's own
    // The -9 the client sent as the definition's key was not stored; the server gave its own.
    EXPECT_GT(doc[0][9].toLongLong(), 0);

    // The text column has no small limit like the subject's, so a body of 100,000 characters has
    // to come through whole.
    const QString body(100'000, u'b');
    // One changed and one new mail in the same log. The subject has 255 characters and the ID 100,
    // each one less than the length refused above.
    const wire::DeltaList mailEdits{
        {QStringLiteral("Emails"),
         {field("EMail_Definition_ID", T::Int64), field("ID", T::String, 100), field("Betreff", T::String, 255),
          field("Body", T::Memo), field("TS", T::DateTime)},
         {modified({firstMail, mailRows[0][1], QString(255, u's'), body, theirTs}, {firstMail, mailRows[0][1], mailRows[0][5],
                                                                                   mailRows[0][6], QVariant()}),
          inserted({-1, QString(100, u'i'), QStringLiteral("Neu"), QString(), theirTs})}},
    };
    a = designer->call("UpdateEmailDefinitionen", {QJsonValue(wire::EncodeDeltaList(mailEdits))});
    ASSERT_TRUE(a.ok()) << a.status << " " << a.error.toStdString();
    EXPECT_EQ(server->queryDb(QStringLiteral("SELECT length(Betreff), Body FROM Email_Definitionen WHERE EMail_Definition_ID = ?"),
                              {firstMail}),
              (QList<QVariantList>{{255, body}}));
    EXPECT_EQ(server->queryDb(QStringLiteral("SELECT Betreff FROM Email_Definitionen WHERE ID = ?"), {QString(100, u'i')}),
              (QList<QVariantList>{{QStringLiteral("Neu")}}));
}

// A clerk records that he opened or changed an application, in his own name only; the
// service account records nothing.
TEST_F(ServerRules, OpeningsAndChangesAreRecordedInTheCallersOwnName)
{
    const qint64 id = Send(*service, Antrag());
    auto anna = Clerk(QStringLiteral("anna"));
    // The returned client is not needed, only the account: the refusal for "bert" below must
    // concern a user who exists, unlike "Irgendwer".
    Clerk(QStringLiteral("bert"));
    const QString refusal = QStringLiteral("Das Öffnen oder Ändern eines Antrags kann nur der angemeldete Sachbearbeiter "
                                           "für sich selbst vermerken.");
    for (const char* method : {"SaveAntragLastOpened", "SaveAntragLastChanged"}) {
        SCOPED_TRACE(method);
        const QString column = QString::fromLatin1(method) == QLatin1String("SaveAntragLastOpened")
                                   ? QStringLiteral("Letzte_Oeffnung_Von")
                                   : QStringLiteral("Letzte_Aenderung_Von");
        // Reads the column from the database, with null turned into an empty text, so that "nobody
        // recorded" can be compared like any name.
        const auto recorded = [&] {
            return server->queryDb(QStringLiteral("SELECT COALESCE(%1, '') FROM Antraege WHERE Antrag_ID = ?").arg(column), {id})[0][0]
                .toString();
        };
        // Each row pairs a caller with the name he gives. anna fails with another clerk, an
        // unknown name and no name; the service account fails even with its own name.
        struct Case { ServerClient* who; const char* user; } refused[] = {
            {anna.get(), "bert"}, {anna.get(), "Irgendwer"}, {anna.get(), ""}, {service.get(), "Antragsteller"}, {service.get(), "anna"}};
        for (const auto& c : refused) {
            SCOPED_TRACE(c.user);
            EXPECT_EQ(c.who->call(method, {id, QLatin1String(c.user)}).last(), QJsonValue(false));
            EXPECT_EQ(c.who->call("GetLastErrorMessage").last().toString(), refusal);
            // Checked after each refusal, before the accepted call below fills the column and
            // would hide an earlier wrong entry.
            EXPECT_EQ(recorded(), QString());
        }
        // The name is matched without regard to case, but the stored one comes from the account:
        // "ANNA" in the call becomes "anna" in the record.
        EXPECT_EQ(anna->call(method, {id, QStringLiteral("ANNA")}).last(), QJsonValue(true));
        EXPECT_EQ(recorded(), QStringLiteral("anna"));   // the account's name as stored
    }
}

// The file area serves a regular file that lies inside it, also through a link inside
// it; a link that leads out of the area (to the server's own database, to a folder
// outside), a folder, a pipe and what is not there are not found.
TEST_F(ServerRules, FileAreaServesOnlyRegularFilesInsideIt)
{
    // Sets up one file inside the area, one outside it and several ways to get from the one to the
    // other, then asks for each path and compares the status and, for a hit, the content.
    const QString area = server->filesDir();
    const QString outside = server->workDir() + QStringLiteral("/draussen");
    ASSERT_TRUE(QDir().mkpath(area + QStringLiteral("/ordner")));
    ASSERT_TRUE(QDir().mkpath(outside));
    QFile in(area + QStringLiteral("/ordner/brief.txt"));
    ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    in.write("Inhalt");
    in.close();
    QFile secret(outside + QStringLiteral("/geheim.txt"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("geheim");
    secret.close();
    ASSERT_TRUE(QFile::link(server->dbPath(), area + QStringLiteral("/db.pdf")));
    // Links a whole folder. The file requested through it has an ordinary name and is a regular
    // file, so only the resolved place of the file shows that it lies outside.
    ASSERT_TRUE(QFile::link(outside, area + QStringLiteral("/raus")));
    // The target is relative and is resolved from the folder that holds the link, so this link
    // stays inside the area and has to work.
    ASSERT_TRUE(QFile::link(QStringLiteral("ordner/brief.txt"), area + QStringLiteral("/verweis.txt")));
    // Opening a pipe for reading normally waits until someone writes to it, and nobody does here.
    // The server has to look at the kind of file first, or the request would hang.
    ASSERT_EQ(mkfifo(QFile::encodeName(area + QStringLiteral("/rohr.txt")).constData(), 0600), 0);

    struct Case { const char* path; int status; QByteArray body; } cases[] = {
        {"/files/ordner/brief.txt", 200, "Inhalt"},
        {"/files/verweis.txt", 200, "Inhalt"},         // a link inside the area to a file inside it
        {"/files/db.pdf", 404, {}},                    // a link to the server's database
        {"/files/raus/geheim.txt", 404, {}},           // through a link to a folder outside
        {"/files/ordner/../../draussen/geheim.txt", 404, {}},
        {"/files/ordner", 404, {}},
        {"/files/", 404, {}},
        {"/files/rohr.txt", 404, {}},
        {"/files/fehlt.pdf", 404, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        HttpRequest r;
        r.url = server->url(QLatin1String(c.path));
        const HttpResponse a = HttpClient::perform(r, true);
        EXPECT_EQ(a.status, c.status);
        // For a 404 the body must not contain any of the protected content either. An SQLite
        // database begins with the text "SQLite format 3", and "geheim" is the content of the file
        // outside.
        if (c.status == 200)
            EXPECT_EQ(a.body, c.body);
        else
            EXPECT_FALSE(a.body.contains("SQLite") || a.body.contains("geheim"));
    }
}

// Requests that point at nothing or at what is not the caller's are refused with their
// reason, and nothing of them is stored: a new version chained to an unknown application,
// a mail for an unknown application, an attachment to a mail that went at once, and an
// attachment to another user's mail.
TEST_F(ServerRules, RequestsForWhatIsNotThereOrNotTheCallersAreRefused)
{
    // The first application of this server's test data; a message further down names the next one
    // as id + 1.
    const qint64 id = Send(*service, Antrag());
    auto clerk = Clerk(QStringLiteral("sb.anhang"));
    // Prepares a mail in the name of the given client and returns its id. The sender is what
    // matters: the same call by two clients gives mails with different owners.
    auto prepare = [&](ServerClient& as, bool direkt) {
        return wire::JsonToInt64(as.call("PrepareEmail", {int(id), QStringLiteral("a@example.org"), QString(), QStringLiteral("Betreff"),
                                                          QStringLiteral("<p>x</p>"), direkt, QStringLiteral("002_Police")})
                                     .last());
    };
    // Three mails for three situations: one already sent, one waiting that belongs to the clerk,
    // one waiting that belongs to the service account, which makes the requests below.
    const qint64 gesendet = prepare(*service, true);
    const qint64 fremd = prepare(*clerk, false);
    const qint64 eigen = prepare(*service, false);
    ASSERT_GT(gesendet, 0);
    ASSERT_GT(fremd, 0);
    ASSERT_GT(eigen, 0);
    const QJsonObject file{{QStringLiteral("Data"), QString::fromLatin1(QByteArray("%PDF-1.4 ...").toBase64())}};
    const auto rows = [&](const char* table) {
        return server->queryDb(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table)))[0][0].toLongLong();
    };
    // Counted before the table of cases is built, because building it stores one more application.
    const qint64 antraege = rows("Antraege"), emails = rows("Emails");

    struct Case {
        const char* what;
        const char* method;
        QJsonArray args;
        QJsonValue refused;
        QString message;
    } cases[] = {
        {"a new version chained to an unknown application", "SaveAntrag", {0, id, Antrag(), QJsonArray{}, QJsonObject{}, 999999, true},
         false, QStringLiteral("Der verknüpfte Vorgang 999999 wurde nicht gefunden.")},
        {"a new version chained to an application of another product", "SaveAntrag",
         {0, id, Antrag(), QJsonArray{}, QJsonObject{}, Send(*service, Antrag(), true, 0, 1), true}, false,
         QStringLiteral("Der verknüpfte Vorgang %1 wurde nicht gefunden.").arg(id + 1)},
        {"a mail for an unknown application", "PrepareEmail",
         {999999, QStringLiteral("a@example.org"), QString(), QStringLiteral("x"), QStringLiteral("<p>x</p>"), true, QString()}, 0,
         QStringLiteral("Der Antrag 999999 wurde nicht gefunden.")},
        {"an attachment to a mail that went at once", "PrepareAttachment", {int(gesendet), QStringLiteral("a.pdf"), file}, false,
         QStringLiteral("Die E-Mail %1 wurde bereits gesendet; ein Anhang kann nicht mehr hinzugefügt werden.").arg(gesendet)},
        {"an attachment to another user's mail", "PrepareAttachment", {int(fremd), QStringLiteral("a.pdf"), file}, false,
         QStringLiteral("Die E-Mail %1 wurde von einem anderen Benutzer vorbereitet; nur er kann ihr Anhänge hinzufügen.").arg(fremd)},
    };
    const qint64 antraegeDanach = antraege + 1;   // the other product's application above
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Answer a = service->call(c.method, c.args);
        ASSERT_TRUE(a.ok()) << a.status << " " << a.error.toStdString();
        EXPECT_EQ(a.last(), c.refused);
        EXPECT_EQ(service->call("GetLastErrorMessage").last().toString(), c.message);
        // Compared with the raised number: the extra application was already there before the
        // first case ran, and none of the cases may add another.
        EXPECT_EQ(rows("Antraege"), antraegeDanach);
        EXPECT_EQ(rows("Emails"), emails);
        EXPECT_EQ(rows("Email_Anhaenge"), 0);
    }
    // The same requests where all is there and the caller's.
    EXPECT_EQ(service->call("PrepareAttachment", {int(eigen), QStringLiteral("a.pdf"), file}).last(), QJsonValue(true));
    // The first attachment does not close the mail for a second one. That differs from a mail
    // prepared to go at once, which takes none at all.
    EXPECT_EQ(service->call("PrepareAttachment", {int(eigen), QStringLiteral("b.pdf"), file}).last(), QJsonValue(true));
    EXPECT_EQ(clerk->call("PrepareAttachment", {int(fremd), QStringLiteral("a.pdf"), file}).last(), QJsonValue(true));
    // The application 0 means that the mail belongs to none and is allowed, whereas 999999 names
    // one that does not exist and was refused above.
    EXPECT_GT(wire::JsonToInt64(service->call("PrepareEmail", {0, QStringLiteral("a@example.org"), QString(), QStringLiteral("x"),
                                                               QStringLiteral("<p>x</p>"), true, QString()}).last()),
              0);   // a mail that names no application
    // Chained to the application itself, which exists and has the same product, so the version is
    // stored.
    const Answer version = service->call("SaveAntrag", {0, id, Antrag(), QJsonArray{}, QJsonObject{}, id, true});
    EXPECT_EQ(version.last(), QJsonValue(true));
    // Two files for the service account's mail and one for the clerk's; the refused attachments
    // left no row.
    EXPECT_EQ(rows("Email_Anhaenge"), 3);
}

// The list of contracts due for their yearly dynamic increase takes a contract whose
// yearly date is 62 days away and not one 63 days away, and its count agrees. "Today" is
// the server's local day: so in a zone far ahead of UTC and in one far behind it.
TEST(ServerDynamicIncrease, ListedUpToSixtyTwoDaysAheadByTheLocalDay)
{
    // The two zones lie 26 hours apart, so at any moment their calendar dates differ, and at least
    // one of them differs from the UTC date. A server that took the UTC day would be a day off in
    // that zone.
    struct Zone {
        const char* tz;        // POSIX form: "UTC-14" is 14 hours ahead of UTC
        int offsetHours;
    } zones[] = {{"UTC-14", 14}, {"UTC+12", -12}};
    // qgetenv gives an empty value both for an unset variable and for an empty one, so whether it
    // was set is remembered separately.
    const QByteArray savedTz = qgetenv("TZ");
    const bool hadTz = qEnvironmentVariableIsSet("TZ");
    for (const Zone& z : zones) {
        SCOPED_TRACE(z.tz);
        // The server takes over the environment when it starts, so the zone has to be set before
        // that.
        qputenv("TZ", z.tz);
        TestServer server;
        // Put back right after the start and before the first fatal assertion, which could leave
        // the test early with the wrong zone still set.
        if (hadTz)
            qputenv("TZ", savedTz);
        else
            qunsetenv("TZ");
        ASSERT_TRUE(server.isRunning()) << server.output().toStdString();
        ServerClient service(server);
        // The server's today, and yearly dates 62 and 63 days from it (contracts that began
        // four years earlier, so that a 29 February stays one).
        const QDate today = QDateTime::currentDateTimeUtc().addSecs(z.offsetHours * 3600).date();
        QList<qint64> ids;
        // (and one 62 days away without a dynamic increase: "1" is none)
        for (const auto& [days, dynamik] : {std::pair{62, "2"}, std::pair{63, "3"}, std::pair{62, "1"}}) {
            // The begin lies four years before the wanted yearly date. With a today of 1 March
            // 2026, 62 days on is 2 May 2026, so the contract begins on 02.05.2022 and its next
            // yearly date is 62 days away.
            const QJsonObject antrag{{QStringLiteral("name"), QStringLiteral("In %1 Tagen").arg(days)},
                                     {QStringLiteral("VertragsStatus"), QStringLiteral("20")},
                                     {QStringLiteral("dynamisierung"), QLatin1String(dynamik)},
                                     {QStringLiteral("vertragsbeginn"),
                                      today.addDays(days).addYears(-4).toString(QStringLiteral("dd.MM.yyyy"))}};
            const Answer a = service.call("SendAntrag", {0, antrag, QJsonArray{}, QJsonObject{}, 1, QStringLiteral("0123456789"), true, 0});
            ASSERT_EQ(a.last(), QJsonValue(true)) << a.error.toStdString();
            // The ids are kept in the order of the loop, so ids[0] is the contract 62 days away
            // with a dynamic increase, the only one that may be listed.
            ids << wire::JsonToInt64(a.result[0]);
        }
        auto lists = ServerClient::Lists(service.call("GetAntraegeNotwendigeDynamisierung").last());
        ASSERT_TRUE(lists);
        QList<qint64> listed;
        MemTable* t = lists->table(0);
        for (t->first(); !t->eof(); t->next())
            listed << t->fieldByName(QStringLiteral("Antrag_ID")).asLargeInt();
        // Compares the whole list, so the contract at 63 days and the one without a dynamic
        // increase are shown to be missing by the same check. The count asked for next must follow
        // the same rules as the list.
        EXPECT_EQ(listed, QList<qint64>{ids[0]});
        EXPECT_EQ(service.call("GetAntraegeNotwendigeDynamisierungCount").last(), QJsonValue(1));
    }
}
