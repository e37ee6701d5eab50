// How the reference server holds up in long and rough runs: clients that hold their
// connections open, a call log that would otherwise grow without end, and a disk that
// refuses to take more.
#include "serverclient.h"

#include <QFileInfo>
#include <QSslSocket>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>

using namespace zl24;
using namespace zl24::test;

namespace {

class ServerRobustness : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = std::make_unique<TestServer>();
        ASSERT_TRUE(server->isRunning()) << server->output().toStdString();
        service = std::make_unique<ServerClient>(*server);
    }

    std::unique_ptr<TestServer> server;
    std::unique_ptr<ServerClient> service;
};

}  // namespace

TEST_F(ServerRobustness, ConnectionsHeldOpenDoNotStallOtherCalls)
{
    // Each slow client sends a request whose headers never end: a byte now and then, well
    // within any read timeout, so that it holds its connection for as long as it likes.
    constexpr int kSlowClients = 16;
    std::vector<std::unique_ptr<QSslSocket>> slow;
    for (int i = 0; i < kSlowClients; ++i) {
        auto s = std::make_unique<QSslSocket>();
        s->setPeerVerifyMode(QSslSocket::VerifyNone);
        QObject::connect(s.get(), &QSslSocket::encrypted, s.get(), [raw = s.get()] {
            raw->write("GET /test/status/200 HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Langsam: ");
        });
        s->connectToHostEncrypted(server->host(), quint16(server->port()));
        slow.push_back(std::move(s));
    }
    QTimer trickle;
    QObject::connect(&trickle, &QTimer::timeout, [&] {
        for (auto& s : slow)
            if (s->isEncrypted())
                s->write("a");
    });
    trickle.start(250);
    const auto allHeld = [&] {
        return std::all_of(slow.begin(), slow.end(), [](const auto& s) {
            return s->isEncrypted() && s->state() == QAbstractSocket::ConnectedState;
        });
    };
    ASSERT_TRUE(QTest::qWaitFor(allHeld, 60000)) << "the server did not take all slow clients";

    const Answer other = service->call("TestConnection");   // the HTTPS client keeps the trickle going
    EXPECT_TRUE(other.ok()) << other.error.toStdString();
    EXPECT_TRUE(allHeld()) << "the slow clients were let go before the call";
}

TEST_F(ServerRobustness, CallLogKeepsTheNewestCalls)
{
    constexpr int kLogSize = 500;   // the server's fixed number
    for (int i = 0; i < kLogSize + 2; ++i)
        ASSERT_TRUE(service->call("User_Exists", {QStringLiteral("nutzer%1").arg(i)}).ok());
    const QJsonArray log = service->calls();
    ASSERT_EQ(log.size(), kLogSize);
    EXPECT_EQ(log.first().toObject().value(QStringLiteral("args")).toArray(), QJsonArray{QStringLiteral("nutzer2")});
    EXPECT_EQ(log.last().toObject().value(QStringLiteral("args")).toArray(),
              QJsonArray{QStringLiteral("nutzer%1").arg(kLogSize + 1)});
}

TEST_F(ServerRobustness, AWriteTheDiskRefusesIsReportedAsSuch)
{
    // A second server whose files may not grow much beyond the size of a fresh database
    // (the limit and the ignored signal pass on to the server process).
    const qint64 fresh = QFileInfo(server->dbPath()).size() + QFileInfo(server->dbPath() + QStringLiteral("-wal")).size();
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit limited = old;
    limited.rlim_cur = rlim_t(fresh + 1024 * 1024);
    auto* const oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    TestServer small;
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(small.isRunning()) << small.output().toStdString();

    ServerClient client(small);
    const QJsonObject antrag{{QStringLiteral("name"), QStringLiteral("Voll")},
                             {QStringLiteral("Bemerkung"), QString(int(fresh) + 4 * 1024 * 1024, QLatin1Char('x'))}};
    const Answer a = client.call("SendAntrag", {0, antrag, QJsonArray{}, QJsonObject{}, 1, QStringLiteral("0123456789"),
                                                false, 0});
    EXPECT_EQ(a.status, 500);
    // SQLite names the cause (a full disk, or the write error of a file at its limit); the
    // rollback after it is no news.
    EXPECT_TRUE(a.error.contains(QLatin1String("database or disk is full")) ||
                a.error.contains(QLatin1String("disk I/O error")))
        << a.error.toStdString();
    EXPECT_FALSE(a.error.contains(QLatin1String("rollback"))) << a.error.toStdString();
    EXPECT_TRUE(client.call("TestConnection").ok());   // the server goes on
}
