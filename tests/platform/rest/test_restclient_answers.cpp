// What a server call takes as its result: only a whole 2xx answer. A crafted server on
// 127.0.0.1 gives each call the same valid result under other statuses, and answers cut
// inside their head.
#include "platform/net/httpclient.h"
#include "platform/rest/restclient.h"
#include "support/rawtlsserver.h"
#include "support/testserver.h"

#include <gtest/gtest.h>
#include <mutex>
#include <optional>

using namespace zl24;
using namespace zl24::test;

namespace {

// A valid result of TestConnection under status, followed by the end of the connection;
// "cut" gives a head without its end, "cut-tls-ende" the status line alone, ended with
// close_notify.
RawTlsServer::Answer AnswerOf(const std::string& status)
{
    const std::string body = "{\"result\":[true]}";
    if (status == "cut")
        return {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n", false};
    if (status == "cut-tls-ende")
        return {"HTTP/1.1 200 OK\r\n", true};
    return {"HTTP/1.1 " + status + " Irgendwas\r\nLocation: /anderswo\r\nContent-Type: application/json\r\n"
                "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body,
            true};
}

class RestAnswerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isRunning());
        HttpClient::setCaFile(TestServer::CaFile());
        HttpClient::setEventPump({});
        connection.setHost(QStringLiteral("127.0.0.1"));
        connection.setPort(server.port());
        connection.setUserName(QStringLiteral("makler"));
        connection.setPassword(QStringLiteral("geheim"));
    }

    // Calls TestConnection, which the server answers as `answer` says; the error, or
    // nothing when the call gave its result.
    std::optional<RestError> Call(const std::string& answer)
    {
        {
            std::lock_guard lock(m_mutex);
            m_answer = answer;
        }
        try {
            const wire::ResultValues values = connection.call(QStringLiteral("TestConnection"), QJsonArray{});
            EXPECT_EQ(values.size(), 1);
            return std::nullopt;
        } catch (const RestError& e) {
            return e;
        }
    }

    std::mutex m_mutex;
    std::string m_answer;   // what the server answers next
    RawTlsServer server{[this](const std::string&) {
        std::lock_guard lock(m_mutex);
        return AnswerOf(m_answer);
    }};
    RestConnection connection;
};

}  // namespace

// A server call takes only a 2xx answer as its result. Any other status, a redirect
// (never followed) whose body happens to be a valid result among them, is a German error
// that names the status.
TEST_F(RestAnswerTest, OnlyA2xxAnswerIsTheResultOfACall)
{
    for (const char* status : {"200", "203"}) {
        SCOPED_TRACE(status);
        EXPECT_FALSE(Call(status).has_value());
    }
    for (const char* status : {"300", "301", "302", "303", "307", "308"}) {
        SCOPED_TRACE(status);
        const std::optional<RestError> e = Call(status);
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->message().toStdString(), "Der Server antwortete mit dem HTTP-Status " + std::string(status) + ".");
        EXPECT_EQ(e->status(), QByteArray(status).toInt());
    }
}

// A call whose answer breaks off inside its head fails with the transfer error, not as
// an answer of the wrong form.
TEST_F(RestAnswerTest, AnAnswerCutInsideItsHeadIsTheTransferError)
{
    for (const char* cut : {"cut", "cut-tls-ende"}) {
        SCOPED_TRACE(cut);
        const std::optional<RestError> e = Call(cut);
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->message().toStdString(), "Fehler bei der Übertragung mit dem Server 127.0.0.1.\n"
                                              "Die Verbindung brach ab, bevor die Daten vollständig übertragen waren.");
        EXPECT_EQ(e->status(), 0);
    }
}
