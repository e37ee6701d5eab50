// A server call that changes something goes out once: when the server has run it and the
// connection then ends without a byte of the answer, on a connection kept open from an
// earlier call, the call fails with the transfer error and nothing is sent again. A
// reading call in the same situation is sent again on a new connection and succeeds.
#include "base/ZL24_ClientClasses.h"
#include "platform/net/httpclient.h"
#include "support/testserver.h"

#include <QJsonDocument>
#include <functional>
#include <gtest/gtest.h>

using namespace zl24;
using zl24::test::TestServer;

namespace {

std::string S(const QString& s) { return s.toStdString(); }

class SentOnce : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Connections stay open for the whole suite, however many requests they carry, so
        // that the call after a control request always finds the connection it left open.
        TestServer::Options o;
        o.extraArguments << QStringLiteral("--keep-alive") << QStringLiteral("600");
        s_server = new TestServer(o);
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_server->isRunning()) << S(s_server->output());
        s_server->clearFaults();
        s_server->clearCalls();
        con.setHost(s_server->host());
        con.setPort(s_server->port());
        con.setUserName(QStringLiteral("Antragsteller"));
        con.setPassword(TestServer::ServicePassword());
    }

    // The next call of the method runs on the server, whose connection then ends before
    // any byte of the answer. The fault is set by a request to the same server, whose
    // connection stays open for the call that follows.
    static void LoseNextAnswerOf(const QString& method)
    {
        s_server->addFault(method, 1, QStringLiteral("lostanswer"));
    }

    static qint64 Count(const QString& sql, const QVariantList& args)
    {
        const QList<QVariantList> rows = s_server->queryDb(sql, args);
        return rows.isEmpty() ? -1 : rows.first().value(0).toLongLong();
    }

    qint64 SendApplication(const QString& clientCode)
    {
        qint64 id = 0;
        const QJsonObject antrag{{"name", "Musterfrau"}, {"vorname", "Erika"}, {"plz", "10115"}, {"ort", "Berlin"}};
        if (!client.SendAntrag(1, antrag, QJsonArray{QJsonObject{{"Position", "1"}}}, QJsonObject{{"VM_Nr", "4711"}},
                               2, clientCode, false, id, 0))
            return 0;
        return id;
    }

    static TestServer* s_server;
    RestConnection con;
    TZL24_ServerMethodsClient client{&con};
};
TestServer* SentOnce::s_server = nullptr;

}  // namespace

TEST_F(SentOnce, AStoringCallWhoseAnswerIsLostRunsOnceAndFailsWithTheTransferError)
{
    struct Case {
        const char* method;
        std::function<void()> call;        // makes the call whose answer is lost
        std::function<qint64()> stored;    // what the server holds of it afterwards
    };
    const QString code = QStringLiteral("5550001111");
    qint64 mail = 0;
    const std::vector<Case> cases{
        {"SendAntrag",
         [&] {
             LoseNextAnswerOf(QStringLiteral("SendAntrag"));
             SendApplication(code);
         },
         [&] { return Count(QStringLiteral("SELECT COUNT(*) FROM Antraege WHERE ClientCode = ?"), {code}); }},
        {"PrepareAttachment",
         [&] {
             const qint64 id = SendApplication(QStringLiteral("5550002222"));
             ASSERT_GT(id, 0);
             mail = client.PrepareEmail(id, QStringLiteral("kunde@example.org"), QString(), QStringLiteral("Ihr Antrag"),
                                        QStringLiteral("Anbei"), false, QStringLiteral("005_Mitgliedsantrag"));
             ASSERT_GT(mail, 0);
             LoseNextAnswerOf(QStringLiteral("PrepareAttachment"));
             client.PrepareAttachment(mail, QStringLiteral("Antrag.pdf"),
                                      QJsonObject{{"Data", QString::fromLatin1(QByteArray("%PDF-1.4").toBase64())}});
         },
         [&] { return Count(QStringLiteral("SELECT COUNT(*) FROM Email_Anhaenge WHERE Email_ID = ?"), {mail}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        try {
            c.call();
            ADD_FAILURE() << "a call whose answer was lost reported success";
        } catch (const RestError& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Fehler bei der Übertragung mit dem Server 127.0.0.1.\n")))
                << e.what();
        }
        EXPECT_EQ(c.stored(), 1);
        const QJsonArray calls = s_server->calls(QString::fromLatin1(c.method));
        EXPECT_EQ(calls.size(), 1) << QJsonDocument(calls).toJson().toStdString();
        EXPECT_EQ(calls.first().toObject().value(QStringLiteral("outcome")).toString(), QStringLiteral("lostanswer"));
    }
}

TEST_F(SentOnce, AReadingCallWhoseAnswerIsLostOnAKeptConnectionIsSentAgainAndSucceeds)
{
    ASSERT_NE(client.GetParameter(), nullptr);   // the session is open
    LoseNextAnswerOf(QStringLiteral("GetParameter"));
    const DataSetListPtr parameters = client.GetParameter();
    ASSERT_NE(parameters, nullptr);
    EXPECT_GT(parameters->table(0)->recordCount(), 0);
    const QJsonArray calls = s_server->calls(QStringLiteral("GetParameter"));
    ASSERT_EQ(calls.size(), 3) << QJsonDocument(calls).toJson().toStdString();
    EXPECT_EQ(calls.at(1).toObject().value(QStringLiteral("outcome")).toString(), QStringLiteral("lostanswer"));
    EXPECT_EQ(calls.at(2).toObject().value(QStringLiteral("outcome")).toString(), QStringLiteral("ok"));
}
