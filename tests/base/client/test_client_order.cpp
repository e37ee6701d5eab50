// SendAntrag and SaveAntrag with objects whose members keep the tables' field order:
// the reference server reads the members by name, and they come back with GetAntrag.
#include "base/ZL24_ClientClasses.h"
#include "platform/net/httpclient.h"
#include "support/testserver.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace zl24;
using zl24::test::TestServer;

namespace {

// Sends one application record to a test server through the REST client, then changes it, and
// checks each step from both sides: the argument array the server logged, and the table that
// GetAntrag reads back. One server process serves the whole suite, while the connection and the
// client are made anew for each test. The input is built as a list of name and value pairs and
// turned into a QJsonObject only for the comparison with the logged call.
std::string S(const QString& s) { return s.toStdString(); }

// QJsonObject sorts its keys, so the member order is lost here: a comparison of two results covers
// names and values, not the order in which they were sent. If a name came twice, the later value
// would replace the earlier one.
QJsonObject AsObject(const wire::OrderedObject& o)
{
    QJsonObject r;
    for (const auto& m : o)
        r.insert(m.first, m.second);
    return r;
}

class OrderedClient : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_server = new TestServer(); }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_server->isRunning()) << S(s_server->output());
        con.setHost(QStringLiteral("127.0.0.1"));
        con.setPort(s_server->port());
        con.setUserName(QStringLiteral("Antragsteller"));
        con.setPassword(TestServer::ServicePassword());
    }
    // The arguments of the last call of the method as the server read them.
    QJsonArray lastArgs(const QString& method)
    {
        HttpRequest r;
        r.url = s_server->url(QStringLiteral("/test/calls?method=") + method);
        // With no logged call the result is an empty array, so a comparison with expected
        // arguments fails cleanly.
        const QJsonArray c = QJsonDocument::fromJson(HttpClient::perform(r).body).array();
        return c.isEmpty() ? QJsonArray() : c.last().toObject().value(QStringLiteral("args")).toArray();
    }

    static TestServer* s_server;
    RestConnection con;
    // Holds the address of con and so has to stay declared after it: members are built in this
    // order and destroyed in reverse.
    TZL24_ServerMethodsClient client{&con};
};
TestServer* OrderedClient::s_server = nullptr;

// Field order, not alphabetical order; text that needs escaping.
wire::OrderedObject Antrag(const QString& name)
{
    return {{QStringLiteral("vorname"), QStringLiteral("Erika")},
            {QStringLiteral("name"), name},
            {QStringLiteral("plz"), QStringLiteral("10115")},
            {QStringLiteral("ort"), QStringLiteral("Berlin")},
            {QStringLiteral("Lastschrift"), true},
            {QStringLiteral("Bemerkung"), QJsonValue(QJsonValue::Null)},
            {QStringLiteral("Beitrag"), QStringLiteral("123,45")}};
}

}  // namespace

TEST_F(OrderedClient, SendAndSaveWithOrderedObjectsRoundTrip)
{
    // The quote and the backslash have to be escaped in JSON, and ü is more than one byte in
    // UTF-8.
    const QString name = QStringLiteral("Mü\"ller\\Schmidt");
    const QList<wire::OrderedObject> leistung{
        {{QStringLiteral("Position"), QStringLiteral("1")}, {QStringLiteral("Deckung"), QStringLiteral("Hausrat")}}};
    const wire::OrderedObject makler{{QStringLiteral("VM_Nr"), QStringLiteral("4711")},
                                     {QStringLiteral("Name"), QStringLiteral("Makler GmbH")}};
    // Starts at -1, so the check for a positive id passes only if the call wrote one.
    qint64 id = -1;
    ASSERT_TRUE(client.SendAntrag(1, Antrag(name), leistung, makler, 2, QStringLiteral("0123456789"), false, id, 0))
        << S(client.GetLastErrorMessage());
    EXPECT_GT(id, 0);
    // The log holds the inputs in call order. The variable id, which stands between false and the
    // last 0 in the call, is absent because it is an output.
    EXPECT_EQ(lastArgs(QStringLiteral("SendAntrag")),
              (QJsonArray{1, AsObject(Antrag(name)), QJsonArray{AsObject(leistung.first())}, AsObject(makler), 2,
                          "0123456789", false, 0}));

    auto list = client.GetAntrag(1, id);
    ASSERT_NE(list, nullptr);
    MemTable& antrag = list->tableByName(QStringLiteral("Antrag"));
    ASSERT_NE(antrag.findField(QStringLiteral("name")), nullptr);
    EXPECT_EQ(S(antrag.fieldByName(QStringLiteral("name")).asString()), S(name));
    EXPECT_EQ(S(antrag.fieldByName(QStringLiteral("plz")).asString()), "10115");

    const QString changed = QStringLiteral("Neu\tname");
    qint64 newId = -1;
    ASSERT_TRUE(client.SaveAntrag(1, id, Antrag(changed), leistung, makler, 0, false, newId))
        << S(client.GetLastErrorMessage());
    EXPECT_EQ(newId, id);
    // Index 2 is the record, after the leading 1 and the id.
    EXPECT_EQ(lastArgs(QStringLiteral("SaveAntrag")).at(2).toObject(), AsObject(Antrag(changed)));
    list = client.GetAntrag(1, id);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(S(list->tableByName(QStringLiteral("Antrag")).fieldByName(QStringLiteral("name")).asString()),
              S(changed));
}
