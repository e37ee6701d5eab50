// The server methods proxy against the reference server: the wire form per parameter
// type as the server records it, POST methods, out and in-out values, dataset and delta
// lists, error mapping, TLS checks, the session and a switch of credentials.
#include "base/ZL24_ClientClasses.h"
#include "base/ZL24_ClientModule.h"
#include "base/d_configuration.h"
#include "base/settings.h"
#include "platform/net/httpclient.h"
#include "platform/system/system.h"
#include "support/testserver.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zl24;
using zl24::test::TestServer;

namespace {

std::string S(const QString& s) { return s.toStdString(); }

// A text that does not parse fails the test without ending it; whatever value d holds then is
// still returned and the caller goes on.
TDateTime DT(const char* wire)
{
    TDateTime d = 0;
    EXPECT_TRUE(wire::DateTimeFromWire(QString::fromLatin1(wire), d)) << wire;
    return d;
}

// The test endpoints of the reference server (loopback only).
struct ServerControl {
    TestServer& server;

    // An empty method asks for the calls of all methods. A body that is no JSON array comes back
    // as an empty array, so an unreadable answer looks like no calls.
    QJsonArray calls(const QString& method = QString())
    {
        HttpRequest r;
        // The name is put into the query as it stands, without escaping, so it has to be a plain
        // method name.
        r.url = server.url(QStringLiteral("/test/calls") + (method.isEmpty() ? QString() : QStringLiteral("?method=") + method));
        return QJsonDocument::fromJson(HttpClient::perform(r).body).array();
    }
    void clearCalls() { send(QStringLiteral("DELETE"), QStringLiteral("/test/calls"), {}); }
    // Makes the nth call of the method counted from now fail in the given way. ErrorMapping shows
    // the counting: it sets nth 1 again after TestConnection has already run, and the very next
    // call is hit. The text is given here just with the action "error".
    void fault(const QString& method, int nth, const QString& action, const QString& text = QString())
    {
        send(QStringLiteral("POST"), QStringLiteral("/test/faults"),
             QJsonObject{{"method", method}, {"nth", nth}, {"action", action}, {"text", text}});
    }
    void clerk(const QJsonObject& c) { send(QStringLiteral("POST"), QStringLiteral("/test/clerks"), c); }
    // The answer is dropped, so a control request that fails shows up in the checks that follow
    // it. An empty body sends neither content nor a Content-Type header, which is how clearCalls
    // uses it.
    void send(const QString& verb, const QString& path, const QJsonObject& body)
    {
        HttpRequest r;
        r.method = verb;
        r.url = server.url(path);
        if (!body.isEmpty()) {
            r.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
            r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        }
        HttpClient::perform(r);
    }
};

// One server runs for the whole suite, while the connection and the client are new for each test.
// SetUp clears recorded calls and faults but no stored data, so a test that needs an application
// or a clerk creates it itself.
class Client : public ::testing::Test {
protected:
    // Runs before the first fixture object is built. The member ctl relies on that, because it
    // binds to *s_server during construction.
    static void SetUpTestSuite() { s_server = new TestServer(); }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    // The server has to run before anything else, as the clearing is itself done by requests to
    // it. A fault whose call never came would otherwise hit a later test.
    void SetUp() override
    {
        ASSERT_TRUE(s_server->isRunning()) << S(s_server->output());
        ctl.clearCalls();
        HttpRequest r;
        r.method = QStringLiteral("DELETE");
        r.url = s_server->url(QStringLiteral("/test/faults"));
        HttpClient::perform(r);
        con.setHost(QStringLiteral("127.0.0.1"));
        con.setPort(s_server->port());
        con.setUserName(QStringLiteral("Antragsteller"));
        con.setPassword(TestServer::ServicePassword());
    }
    // Creates the clerk on the server first and then moves the connection to it. The session is
    // reset last, so that the next call opens one under the new name and does not go on in the
    // session of the service account.
    void asClerk(const QString& name, const QString& password)
    {
        ctl.clerk(QJsonObject{{"Benutzername", name}, {"Passwort", password}, {"Vorname", "Erika"},
                              {"Nachname", "Muster"}, {"keepIfExists", true}});
        con.setUserName(name);
        con.setPassword(password);
        con.resetSession();
    }
    // Takes the newest record, because earlier calls of the same test stay listed. If the method
    // never reached the server the result is empty, and a comparison with the expected arguments
    // fails instead of reading past the end.
    QJsonArray lastArgs(const QString& method)
    {
        const QJsonArray c = ctl.calls(method);
        return c.isEmpty() ? QJsonArray() : c.last().toObject().value(QStringLiteral("args")).toArray();
    }

    static TestServer* s_server;
    // Dereferences s_server when the fixture is built, so the server must exist by then and
    // outlive the test.
    ServerControl ctl{*s_server};
    // Declared before client, which keeps its address: members are built in this order and
    // destroyed in reverse.
    RestConnection con;
    TZL24_ServerMethodsClient client{&con};
};
TestServer* Client::s_server = nullptr;

// Mixes texts, a boolean, a JSON null and an amount with a decimal comma, so that the recorded
// arguments show each kind arriving unchanged. The tests compare against a second call of this
// function, so it has to return the same object each time.
QJsonObject Antrag()
{
    return QJsonObject{{"name", "Musterfrau"}, {"vorname", "Erika"}, {"plz", "10115"}, {"ort", "Berlin"},
                       {"Lastschrift", true}, {"Bemerkung", QJsonValue::Null}, {"Beitrag", "123,45"}};
}

}  // namespace

TEST_F(Client, WireTablePerParameterTypeAsTheServerRecordsIt)
{
    try {
        // 4294967301 is 2^32 + 5. Cut to 32 bits it would arrive as 5, which the comparison below
        // would show.
        client.GetPraemien(0, DT("2024-03-01T14:05:06.789"), 4294967301LL, 1);
    } catch (const RestError&) {
        // Whether rates exist for this id is the server's business; the arguments count here.
    }
    EXPECT_EQ(lastArgs(QStringLiteral("GetPraemien")),
              (QJsonArray{0, "2024-03-01T14:05:06.789", qint64(4294967301LL), 1}));

    // A null QString is recorded as an empty text, not as null. The other text holds characters
    // that separate or end parts of an address, so it arrives whole just when they are escaped.
    EXPECT_EQ(client.ExistsAntragForMitgliedsNr(2, QString(), QStringLiteral("/ ? % ü &")), 0);
    EXPECT_EQ(lastArgs(QStringLiteral("ExistsAntragForMitgliedsNr")), (QJsonArray{2, "", "/ ? % ü &"}));

    client.GetAuswertung(0, false, 3);
    EXPECT_EQ(lastArgs(QStringLiteral("GetAuswertung")), (QJsonArray{0, false, 3}));
    client.DelAntragAdmin(5, true);
    EXPECT_EQ(lastArgs(QStringLiteral("DelAntragAdmin")), (QJsonArray{5, true}));

    // An Int64 parameter carries ids beyond 32 bits as they are.
    client.SaveAntragLastOpened(8589934592LL, QStringLiteral("Müller & Co/?"));
    // 8589934592 is 2^33, whose lower 32 bits are all zero: a cut id would be recorded as 0.
    EXPECT_EQ(lastArgs(QStringLiteral("SaveAntragLastOpened")), (QJsonArray{qint64(8589934592LL), "Müller & Co/?"}));

    // An id beyond 32 bits for an Integer parameter is refused before sending, never cut.
    struct Refused {
        const char* method;
        std::function<void()> call;
    };
    // 2147483648 and -2147483649 are the first values outside the 32-bit range on either side.
    // 4294967297 and 4294967296 would turn into 1 and 0 when cut, and 1 could name somebody else's
    // application.
    const Refused refused[] = {
        {"GetAntrag", [&] { client.GetAntrag(0, 2147483648LL); }},
        {"ReleaseAntragLock", [&] { client.ReleaseAntragLock(-2147483649LL, QString(), -1); }},
        {"DelAntrag", [&] { client.DelAntrag(4294967297LL, QStringLiteral("0123456789")); }},
        {"PrepareAttachment", [&] { client.PrepareAttachment(4294967296LL, QStringLiteral("a.pdf"), QJsonObject()); }},
    };
    // The refusal has the same exception type as an error from the server, so the message must
    // name the range and the method. The empty call record then proves that nothing was sent; it
    // works because this test calls these four methods nowhere else.
    for (const Refused& r : refused) {
        try {
            r.call();
            ADD_FAILURE() << r.method << ": an id beyond 32 bits was sent";
        } catch (const RestError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("außerhalb des Integer-Bereichs"))) << e.what();
            EXPECT_TRUE(e.message().contains(QString::fromLatin1(r.method))) << e.what();
        }
        EXPECT_TRUE(ctl.calls(QString::fromLatin1(r.method)).isEmpty()) << r.method;
    }
}

TEST_F(Client, PostMethodsAndTheOrderOfOutValues)
{
    // Starts at -1, a value the later check rejects, so an out value that was not written is
    // noticed.
    qint64 id = -1;
    const QJsonArray leistungen{QJsonObject{{"Position", "1"}, {"Deckung", "Hausrat"}}};
    const QJsonObject makler{{"VM_Nr", "4711"}, {"Name", "Makler GmbH"}};
    ASSERT_TRUE(client.SendAntrag(1, Antrag(), leistungen, makler, 2, QStringLiteral("0123456789"), false, id, 0))
        << S(client.GetLastErrorMessage());
    EXPECT_GT(id, 0);
    const QJsonArray args = lastArgs(QStringLiteral("SendAntrag"));
    // Nine arguments are passed but eight recorded: id, between false and the last 0, is purely an
    // out value and does not travel to the server.
    EXPECT_EQ(args, (QJsonArray{1, Antrag(), leistungen, makler, 2, "0123456789", false, 0}));

    int bearbeitung = -1, vertrag = -1;
    EXPECT_TRUE(client.GetAntragStatus(id, bearbeitung, vertrag));
    EXPECT_GE(bearbeitung, 0);
    EXPECT_GE(vertrag, 0);

    // Refused by the server: an ordinary false with its reason, not an error.
    qint64 none = -1;
    // Differs from the accepted call above in the code alone, five digits in place of ten, so the
    // refusal comes from that argument.
    EXPECT_FALSE(client.SendAntrag(1, Antrag(), leistungen, makler, 2, QStringLiteral("12345"), false, none, 0));
    EXPECT_FALSE(client.GetLastErrorMessage().isEmpty());

    // In-out values go out as given and come back in order.
    qint16 grund = 7, fahrrad = 8;
    // Both values differ from each other and from the answer. 7 and 8 must reach the server, 4 and
    // 5 must come back, and a swapped pair would fail on either way.
    EXPECT_TRUE(client.GetKX24Tarifzonen(QStringLiteral("10115"), grund, fahrrad));
    EXPECT_EQ(lastArgs(QStringLiteral("GetKX24Tarifzonen")), (QJsonArray{"10115", 7, 8}));
    EXPECT_EQ(grund, 4);
    EXPECT_EQ(fahrrad, 5);

    QString iban, bic, bank, err;
    // Lower case and grouping blanks are accepted, and the IBAN comes back in upper case without
    // blanks.
    EXPECT_TRUE(client.CheckIBAN(QStringLiteral("de89 3704 0044 0532 0130 00"), iban, bic, bank, err)) << S(err);
    EXPECT_EQ(iban, QStringLiteral("DE89370400440532013000"));
    EXPECT_EQ(bic, QStringLiteral("COBADEFFXXX"));
    EXPECT_EQ(bank, QStringLiteral("Commerzbank Köln"));
    EXPECT_TRUE(err.isEmpty());
    // The same account with check digits 00 instead of 89. The variables are reused, and err was
    // just seen to be empty, so its text comes from this call.
    EXPECT_FALSE(client.CheckIBAN(QStringLiteral("DE00370400440532013000"), iban, bic, bank, err));
    EXPECT_FALSE(err.isEmpty());

    QString placeholders;   // sent empty
    auto defs = client.GetEmailDefinitionen(placeholders);
    ASSERT_NE(defs, nullptr);
    EXPECT_EQ(lastArgs(QStringLiteral("GetEmailDefinitionen")), (QJsonArray{""}));
    EXPECT_TRUE(placeholders.contains(u';')) << S(placeholders);

    int count = -1, nr = -1;
    TDateTime giltAb = -1;
    // Uses the id stored by SendAntrag above, which is why at least one entry can be expected.
    auto history = client.GetAntragHistory(id, count, nr, giltAb);
    ASSERT_NE(history, nullptr);
    EXPECT_GE(count, 1);
    EXPECT_GE(nr, 1);
    EXPECT_GE(history->table(0)->recordCount(), 1);

    TDateTime haupt = 0, naechste = 0;
    EXPECT_TRUE(client.GetFaelligkeiten(0, DT("2025-03-01"), DT("2026-03-01"), 1, haupt, naechste));
    EXPECT_GT(haupt, 0);
    EXPECT_GT(naechste, 0);

    QJsonObject found;
    EXPECT_TRUE(client.CheckAdress(QStringLiteral("10115"), QStringLiteral("Berlin"), QStringLiteral("Invalidenstraße"),
                                   QStringLiteral("1"), found));
    EXPECT_GE(found.value(QStringLiteral("Anzahl")).toInt(), 1);
    // With no address in the list, the chain ends in an empty object and the check fails without a
    // crash.
    EXPECT_TRUE(found.value(QStringLiteral("Adressen")).toArray().first().toObject().contains(QStringLiteral("Hnr")));
}

TEST_F(Client, DataSetListsByNameAndByPosition)
{
    auto lookups = client.GetAllgemeineNachschlagewerte();
    ASSERT_NE(lookups, nullptr);
    for (const char* n : {"LUT_Ausfertigungsgrund", "LUT_Quelle", "LUT_Titel", "Grundeinstellungen"})
        EXPECT_NE(lookups->findTable(QString::fromLatin1(n)), nullptr) << n;

    auto params = client.GetParameter();
    ASSERT_NE(params, nullptr);
    MemTable& p = params->tableByName(QStringLiteral("Parameter"));
    EXPECT_NE(p.findField(QStringLiteral("Parameter")), nullptr);
    EXPECT_NE(p.findField(QStringLiteral("Wert")), nullptr);
    EXPECT_GT(p.recordCount(), 0);

    // The tables are checked for being open, not for having rows.
    auto docs = client.GetDokumentDefinitionen(0);
    ASSERT_NE(docs, nullptr);
    EXPECT_EQ(docs->count(), 4);
    for (int i = 0; i < docs->count(); ++i)
        EXPECT_TRUE(docs->table(i)->active());

    // Stores its own application, so the test does not depend on what another one left behind.
    qint64 id = 0;
    ASSERT_TRUE(client.SendAntrag(1, Antrag(), QJsonArray{QJsonObject{{"Position", "1"}}}, QJsonObject{{"VM_Nr", "1"}},
                                  1, QStringLiteral("1111111111"), false, id, 0));
    auto antrag = client.GetAntrag(1, id);
    ASSERT_NE(antrag, nullptr);
    for (const char* n : {"Antrag", "Leistungen", "Police", "Makler"})
        EXPECT_NE(antrag->findTable(QString::fromLatin1(n)), nullptr) << n;
    // The name lookup above does not fix the order; this does, for callers that go by position.
    EXPECT_EQ(antrag->name(0), QStringLiteral("Antrag"));
}

TEST_F(Client, ANullListIsNoListAndNoError)
{
    // The fault applies to one call, so the same method delivers a list again right afterwards.
    ctl.fault(QStringLiteral("GetParameter"), 1, QStringLiteral("false"));
    EXPECT_EQ(client.GetParameter(), nullptr);
    EXPECT_NE(client.GetParameter(), nullptr);
}

TEST_F(Client, CallingAListMethodTwiceKeepsTheFirstCopy)
{
    auto first = client.GetParameter();
    ASSERT_NE(first, nullptr);
    // A reference into the first list, which therefore has to stay alive to the end of the test.
    MemTable& a = first->tableByName(QStringLiteral("Parameter"));
    a.first();
    const QString name = a[QStringLiteral("Parameter")].asString();
    const int rows = a.recordCount();
    {
        auto second = client.GetParameter();
        ASSERT_NE(second, nullptr);
        MemTable& b = second->tableByName(QStringLiteral("Parameter"));
        EXPECT_NE(&a, &b);
        b.first();
        // Removes the first row of the second copy. If both shared their rows, the count and the
        // first name of a, checked after this block, would both change.
        b.deleteRecord();
    }
    EXPECT_EQ(a.recordCount(), rows);
    a.first();
    EXPECT_EQ(a[QStringLiteral("Parameter")].asString(), name);
}

TEST_F(Client, DeltaListOfInsertUpdateDeleteAppliedByTheServer)
{
    // Changing definitions needs a clerk; the end of this test shows the service account being
    // refused.
    asClerk(QStringLiteral("gestalter"), QStringLiteral("Geheim-1"));
    QString ph;
    auto list = client.GetEmailDefinitionen(ph);
    ASSERT_NE(list, nullptr);
    MemTable& t = list->tableByName(QStringLiteral("Emails"));
    const int before = t.recordCount();
    // The first row is edited and the last one deleted, so with a single row both steps would meet
    // the same one.
    ASSERT_GE(before, 2);
    t.first();
    const QString changedId = t[QStringLiteral("ID")].asString();
    t.edit();
    t[QStringLiteral("Betreff")].setValue(QStringLiteral("Neuer Betreff äöü"));
    t.post();
    t.last();
    const QString deletedId = t[QStringLiteral("ID")].asString();
    t.deleteRecord();
    t.append();
    t[QStringLiteral("ID")].setValue(QStringLiteral("099_Neu"));
    t[QStringLiteral("Beschreibung")].setValue(QStringLiteral("Neu angelegt"));
    t[QStringLiteral("Betreff")].setValue(QStringLiteral("Hallo"));
    t.post();
    // Collects the three changes posted to t. The list is sent a second time at the end, under the
    // service account.
    const wire::DeltaList deltas = wire::DeltaListFromTables({&t});
    client.UpdateEmailDefinitionen(&deltas);

    // Read anew from the server, so the checks see what it stored and not the local edits in t.
    auto after = client.GetEmailDefinitionen(ph);
    MemTable& u = after->tableByName(QStringLiteral("Emails"));
    // One row deleted and one inserted leave the count as it was.
    EXPECT_EQ(u.recordCount(), before);
    ASSERT_TRUE(u.locate(QStringLiteral("ID"), changedId));
    EXPECT_EQ(u[QStringLiteral("Betreff")].asString(), QStringLiteral("Neuer Betreff äöü"));
    EXPECT_FALSE(u.locate(QStringLiteral("ID"), deletedId));
    ASSERT_TRUE(u.locate(QStringLiteral("ID"), QStringLiteral("099_Neu")));
    EXPECT_EQ(u[QStringLiteral("Beschreibung")].asString(), QStringLiteral("Neu angelegt"));

    // A nil list is sent as null and changes nothing.
    client.UpdateEmailDefinitionen(nullptr);
    EXPECT_EQ(lastArgs(QStringLiteral("UpdateEmailDefinitionen")), (QJsonArray{QJsonValue::Null}));

    // A row that is not there refuses the whole list: the insert before it is not kept.
    wire::DeltaTable bad;
    bad.name = QStringLiteral("Emails");
    bad.fields = {{QStringLiteral("ID"), FieldType::String, 50, FieldKind::Data},
                  {QStringLiteral("Betreff"), FieldType::String, 200, FieldKind::Data}};
    // Values follow the order of the fields, ID and then Betreff. The insert is valid and comes
    // first, so a server that stored change by change would have kept 098_Teil by the time it met
    // the ID that matches no row.
    bad.changes = {{RowStatus::Inserted, {QStringLiteral("098_Teil"), QStringLiteral("x")}, {}},
                   {RowStatus::Modified, {QStringLiteral("gibt_es_nicht"), QStringLiteral("y")},
                    {QStringLiteral("gibt_es_nicht"), QStringLiteral("y")}}};
    const wire::DeltaList badList{bad};
    EXPECT_THROW(client.UpdateEmailDefinitionen(&badList), RestError);
    auto unchanged = client.GetEmailDefinitionen(ph);
    EXPECT_FALSE(unchanged->tableByName(QStringLiteral("Emails")).locate(QStringLiteral("ID"), QStringLiteral("098_Teil")));

    // The service account has no right to change definitions.
    con.setUserName(QStringLiteral("Antragsteller"));
    con.setPassword(TestServer::ServicePassword());
    con.resetSession();
    EXPECT_THROW(client.UpdateEmailDefinitionen(&deltas), RestError);
}

TEST_F(Client, ErrorMapping)
{
    // 500 with the server's text.
    ctl.fault(QStringLiteral("TestConnection"), 1, QStringLiteral("error"), QStringLiteral("Datenbank nicht erreichbar"));
    try {
        client.TestConnection();
        ADD_FAILURE() << "error answer not reported";
    } catch (const RestError& e) {
        // The text must match exactly: the client adds nothing of its own to what the server
        // reports.
        EXPECT_EQ(e.message(), QStringLiteral("Datenbank nicht erreichbar"));
        EXPECT_EQ(e.status(), 500);
    }
    // A false answer is no error.
    ctl.fault(QStringLiteral("TestConnection"), 1, QStringLiteral("false"));
    EXPECT_FALSE(client.TestConnection());
    EXPECT_TRUE(client.TestConnection());
    // A dropped connection is an error.
    ctl.fault(QStringLiteral("TestConnection"), 1, QStringLiteral("drop"));
    EXPECT_THROW(client.TestConnection(), RestError);

    // 401: refused credentials.
    con.setPassword(QStringLiteral("falsch"));
    try {
        client.TestConnection();
        ADD_FAILURE() << "wrong password accepted";
    } catch (const RestError& e) {
        EXPECT_EQ(e.status(), 401);
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Anmeldung am Server fehlgeschlagen"))) << e.what();
        // The password must not show up in a message that may be displayed or logged.
        EXPECT_FALSE(e.message().contains(QStringLiteral("falsch")));
    }
}

// Each case needs a server with its own certificate, so this test does without the shared fixture.
TEST(ClientTransport, RefusedConnectionUntrustedCertificateAndWrongHost)
{
    struct Case {
        TestServer::Cert cert;
        bool stop;
        const char* name;
    };
    // The first case has the regular certificate and fails because nothing listens any more; the
    // other two servers run and fail on their certificate.
    const Case cases[] = {
        {TestServer::Cert::Server, true, "refused connection"},
        {TestServer::Cert::SelfSigned, false, "untrusted certificate"},
        {TestServer::Cert::WrongHost, false, "wrong host name"},
    };
    for (const Case& c : cases) {
        TestServer::Options o;
        o.cert = c.cert;
        TestServer server(o);
        ASSERT_TRUE(server.isRunning()) << c.name;
        // Read while the server still runs, so that the client is pointed at the port it has just
        // left.
        const int port = server.port();
        if (c.stop)
            server.stop();
        RestConnection con;
        con.setHost(QStringLiteral("127.0.0.1"));
        con.setPort(port);
        con.setUserName(QStringLiteral("Antragsteller"));
        con.setPassword(TestServer::ServicePassword());
        TZL24_ServerMethodsClient client(&con);
        try {
            client.TestConnection();
            ADD_FAILURE() << c.name << ": call went through";
        } catch (const RestError& e) {
            // Status 0 means that no HTTP answer arrived, unlike the 401 and 500 in ErrorMapping.
            EXPECT_EQ(e.status(), 0) << c.name;
            EXPECT_FALSE(e.message().isEmpty());
        }
    }
    // The same checks let a proper certificate through, by address and by name.
    TestServer ok;
    for (const char* host : {"127.0.0.1", "localhost"}) {
        RestConnection con;
        con.setHost(QString::fromLatin1(host));
        con.setPort(ok.port());
        con.setUserName(QStringLiteral("Antragsteller"));
        con.setPassword(TestServer::ServicePassword());
        EXPECT_TRUE(TZL24_ServerMethodsClient(&con).TestConnection()) << host;
    }
}

TEST_F(Client, SessionKeptAndCredentialSwitch)
{
    QTemporaryDir dir;
    SystemInfo::setProgramDir(dir.path());
    {
        // The inner block closes the file, so its content is written out before the configuration
        // is created.
        QFile f(dir.filePath(QStringLiteral("configuration.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[REST]\nREST_SERVER=localhost\nREST_PORT=%1\n").arg(s_server->port()).toUtf8());
    }
    Settings::setFilePath(dir.filePath(QStringLiteral("zelvanto24.ini")));   // none: built-in service password
    // Done through ctl and not asClerk, which would switch con; this test uses the module's own
    // connection.
    ctl.clerk(QJsonObject{{"Benutzername", "sachb"}, {"Passwort", "Richtig-9"}, {"keepIfExists", true}});
    {
        // Both objects live in this block, so they are gone before the paths are reset below.
        Tdm_Configuration cfg;
        TZL24_ClientModule m;
        RestConnection& c = m.DSRestConnection1();
        TZL24_ServerMethodsClient& p = m.ZL24_ServerMethodsClient();
        EXPECT_TRUE(p.Log_StartUp(QStringLiteral("tester")));
        const QString s1 = c.sessionId();
        EXPECT_FALSE(s1.isEmpty());
        EXPECT_TRUE(p.TestConnection());
        EXPECT_EQ(c.sessionId(), s1);
        QJsonArray calls = ctl.calls();
        // Log_StartUp and TestConnection, nothing more: neither creating the module nor opening
        // the session adds a recorded call.
        ASSERT_EQ(calls.size(), 2);
        EXPECT_EQ(calls[1].toObject().value("session").toString(), s1);
        EXPECT_EQ(calls[1].toObject().value("user").toString(), QStringLiteral("Antragsteller"));

        // Saved before the switch, because RestoreCredentials needs them after the failed login.
        const TZL24_ClientModule::Credentials service = m.CurrentCredentials();
        ctl.clearCalls();
        m.SetUserNameAndPassword(QStringLiteral("sachb"), QStringLiteral("Richtig-9"));
        calls = ctl.calls();
        ASSERT_EQ(calls.size(), 1);   // exactly one TestConnection, under the new credentials and a new session
        EXPECT_EQ(calls[0].toObject().value("method").toString(), QStringLiteral("TestConnection"));
        EXPECT_EQ(calls[0].toObject().value("user").toString(), QStringLiteral("sachb"));
        const QString s2 = calls[0].toObject().value("session").toString();
        EXPECT_NE(s2, s1);
        EXPECT_EQ(c.sessionId(), s2);

        // Wrong credentials: the switch itself stays quiet, the next call reports the refusal.
        m.SetUserNameAndPassword(QStringLiteral("sachb"), QStringLiteral("falsch"));
        EXPECT_THROW(p.TestConnection(), RestError);
        // Back to the credentials saved before the login.
        m.RestoreCredentials(service);
        EXPECT_TRUE(p.TestConnection());
        EXPECT_EQ(ctl.calls().last().toObject().value("user").toString(), QStringLiteral("Antragsteller"));

        // Closing the session drops it on both sides.
        const QString s3 = c.sessionId();
        p.CloseSession();
        EXPECT_TRUE(c.sessionId().isEmpty());
        EXPECT_TRUE(p.TestConnection());
        EXPECT_NE(c.sessionId(), s3);
    }
    // Both settings are static and would otherwise still point to the temporary directory in later
    // tests.
    SystemInfo::setProgramDir(QString());
    Settings::setFilePath(QString());
}

// A short mail goes in the address (GET); one too long for an address goes as POST with the
// quoted method name, and the server receives the same arguments either way.
TEST_F(Client, ALongMailBodyReachesTheServerWhole)
{
    qint64 id = 0;
    const QJsonArray leistungen{QJsonObject{{"Position", "1"}}};
    ASSERT_TRUE(client.SendAntrag(2, Antrag(), leistungen, QJsonObject{{"VM_Nr", "1"}}, 1,
                                  QStringLiteral("9876543210"), false, id, 0));
    QString body;
    // Just %1 is replaced by the line number; the % before <br> is no place marker and stays.
    for (int i = 0; i < 600; ++i)
        body += QStringLiteral("Zeile %1 mit Umlauten äöü & Sonderzeichen /?%<br>").arg(i);
    // Makes sure the body is really too long for an address. A line takes 88 characters encoded
    // plus its number, so 600 lines come to 54490.
    ASSERT_GT(body.toUtf8().toPercentEncoding().size(), 40000);
    const qint64 mail = client.PrepareEmail(id, QStringLiteral("kunde@example.org"), QString(),
                                            QStringLiteral("Ihr Antrag"), body, true, QStringLiteral("005_Mitgliedsantrag"));
    EXPECT_GT(mail, 0);
    // Index 4 is the body, after the id, the recipient, an empty text and the subject.
    EXPECT_EQ(lastArgs(QStringLiteral("PrepareEmail")).at(4).toString(), body);

    const qint64 shortMail = client.PrepareEmail(id, QStringLiteral("kunde@example.org"), QString(),
                                                 QStringLiteral("Kurz"), QStringLiteral("a/b?c%d"), true,
                                                 QStringLiteral("005_Mitgliedsantrag"));
    // Ids grow with each mail, so a higher one shows that a second mail was stored.
    EXPECT_GT(shortMail, mail);
    EXPECT_EQ(lastArgs(QStringLiteral("PrepareEmail")).at(4).toString(), QStringLiteral("a/b?c%d"));
}
