// HttpClient against the reference server on 127.0.0.1: answers, error statuses,
// redirects, certificate checks, transport errors and what arrives at the server.
#include "platform/net/httpclient.h"
#include "support/testenv.h"
#include "support/logrecorder.h"
#include "support/qtprint.h"
#include "support/rawtlsserver.h"
#include "support/testserver.h"
#include "support/waits.h"
#include "support/window_input.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QMessageBox>
#include <QPushButton>
#include <QApplication>
#include <QWidget>
#include <QTest>
#include <QTimer>
#include <QJsonObject>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <httplib.h>
#include <chrono>
#include <thread>
#include <zlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace zl24;
using zl24::test::LogRecorder;
using zl24::test::RawTlsServer;
using zl24::test::TestServer;

namespace {

// One server for the tests that need a trusted, well-behaved peer.
class HttpClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new TestServer();
        QFile f(server->filesDir() + QStringLiteral("/hallo.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Grüße vom Server\n");
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(server && server->isRunning()) << (server ? server->output().toStdString() : "");
        HttpClient::setCaFile(TestServer::CaFile());
        HttpClient::setEventPump({});
    }
    void TearDown() override { HttpClient::setEventPump({}); }

    static QJsonObject Echo(HttpRequest request)
    {
        request.url = server->url(QStringLiteral("/test/echo"));
        const HttpResponse r = HttpClient::perform(request);
        return QJsonDocument::fromJson(r.body).object();
    }

    // Lets the server's held answer of the key go (its worker is free at once, not after 30 s).
    static void ReleaseHeld(const QString& key)
    {
        try {
            HttpClient::get(server->url(QStringLiteral("/test/release/") + key));
        } catch (const NetError&) {
        }
    }

    static TestServer* server;
};
TestServer* HttpClientTest::server = nullptr;

// The status of a NetError thrown by fn, or -1 when nothing was thrown.
template <class Fn>
int ThrownStatus(Fn fn, QString* message = nullptr, QByteArray* body = nullptr)
{
    try {
        fn();
    } catch (const NetError& e) {
        if (message) *message = e.message();
        if (body) *body = e.body();
        return e.status();
    }
    return -1;
}

}  // namespace

TEST_F(HttpClientTest, GetReturnsBodyOfAFile)
{
    EXPECT_EQ(HttpClient::get(server->url(QStringLiteral("/files/hallo.txt"))), QByteArray("Grüße vom Server\n"));

    HttpRequest request;
    request.url = server->url(QStringLiteral("/files/hallo.txt"));
    const HttpResponse r = HttpClient::perform(request);
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.header("content-type").startsWith("text/plain"));
    EXPECT_EQ(r.header("Content-Type"), r.header("content-type"));   // name given in any case
}

TEST_F(HttpClientTest, ErrorStatusThrowsWithStatusAndBodyUnlessAllowed)
{
    // The whole message: the status and the server's reason, each once.
    struct Case { const char* path; int status; const char* message; } cases[] = {
        {"/files/fehlt.txt", 404, "Der Server 127.0.0.1 antwortet mit dem Fehler 404 (Not Found)."},
        {"/test/status/400", 400, "Der Server 127.0.0.1 antwortet mit dem Fehler 400 (Bad Request)."},
        {"/test/status/401", 401, "Der Server 127.0.0.1 antwortet mit dem Fehler 401 (Unauthorized)."},
        {"/test/status/500", 500, "Der Server 127.0.0.1 antwortet mit dem Fehler 500 (Internal Server Error)."},
        {"/test/status/503", 503, "Der Server 127.0.0.1 antwortet mit dem Fehler 503 (Service Unavailable)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        HttpRequest request;
        request.url = server->url(QString::fromLatin1(c.path));
        QString message;
        QByteArray body;
        EXPECT_EQ(ThrownStatus([&] { HttpClient::perform(request); }, &message, &body), c.status);
        EXPECT_EQ(message.toStdString(), c.message);
        if (QByteArray(c.path).startsWith("/test/")) {
            EXPECT_EQ(body, "Status " + QByteArray::number(c.status));
        }

        const HttpResponse allowed = HttpClient::perform(request, true);
        EXPECT_EQ(allowed.status, c.status);
    }
    // get() checks the status too.
    EXPECT_EQ(ThrownStatus([] { HttpClient::get(server->url(QStringLiteral("/test/status/404"))); }), 404);
}

TEST_F(HttpClientTest, RedirectFollowedOnlyWhenAsked)
{
    HttpRequest request;
    request.url = server->url(QStringLiteral("/test/redirect?to=/files/hallo.txt"));
    const HttpResponse followed = HttpClient::perform(request);
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(followed.body, QByteArray("Grüße vom Server\n"));
    EXPECT_TRUE(followed.header("location").isEmpty());   // headers of the last answer only

    request.followRedirects = false;
    const HttpResponse kept = HttpClient::perform(request);
    EXPECT_EQ(kept.status, 302);
    EXPECT_EQ(kept.header("location"), QByteArray("/files/hallo.txt"));

    // A redirect to a missing file ends in that file's error.
    request.followRedirects = true;
    request.url = server->url(QStringLiteral("/test/redirect?to=/files/fehlt.txt"));
    EXPECT_EQ(ThrownStatus([&] { HttpClient::perform(request); }), 404);
}

TEST_F(HttpClientTest, RequestArrivesWithMethodBodyHeadersAndBasicCredentials)
{
    HttpRequest request;
    request.method = QStringLiteral("POST");
    request.body = QByteArray("{\"a\":\"ü\"}");
    request.headers = {{"Content-Type", "application/json"}, {"Pragma", "dssession=1234.5"}};
    request.user = QStringLiteral("Müller");
    request.password = QStringLiteral("geh:eim ß");
    request.noCache = true;
    const QJsonObject echo = Echo(request);
    EXPECT_EQ(echo.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
    EXPECT_EQ(echo.value(QStringLiteral("body")).toString(), QStringLiteral("{\"a\":\"ü\"}"));
    const QJsonObject headers = echo.value(QStringLiteral("headers")).toObject();
    EXPECT_EQ(headers.value(QStringLiteral("authorization")).toString(),
              QStringLiteral("Basic ") + QString::fromLatin1(QStringLiteral("Müller:geh:eim ß").toUtf8().toBase64()));
    EXPECT_EQ(headers.value(QStringLiteral("pragma")).toString(), QStringLiteral("dssession=1234.5"));
    EXPECT_EQ(headers.value(QStringLiteral("cache-control")).toString(), QStringLiteral("no-cache"));
    EXPECT_FALSE(headers.contains(QStringLiteral("expect")));

    // Without a user no credentials are sent.
    HttpRequest plain;
    const QJsonObject anonymous = Echo(plain);
    EXPECT_EQ(anonymous.value(QStringLiteral("method")).toString(), QStringLiteral("GET"));
    EXPECT_FALSE(anonymous.value(QStringLiteral("headers")).toObject().contains(QStringLiteral("authorization")));
}

// The pump runs while a call waits: the server holds its answer until the pump, on its
// third run, releases it (by a call of its own). A progress callback that says stop ends
// a transfer that the server holds after its first part, so the stop is the only way the
// call can end before the server gives up.
TEST_F(HttpClientTest, EventPumpRunsWhileWaitingAndProgressCanAbort)
{
    int pumped = 0;
    HttpClient::setEventPump([&] {
        if (++pumped == 3)
            HttpClient::get(server->url(QStringLiteral("/test/release/pump")));
    });
    EXPECT_EQ(HttpClient::get(server->url(QStringLiteral("/test/hold/pump"))), QByteArray("frei"));
    EXPECT_GT(pumped, 2);

    HttpRequest request;
    request.url = server->url(QStringLiteral("/test/held/200000"));
    qint64 lastReceived = 0;
    request.progress = [&](qint64 received, qint64) {
        lastReceived = received;
        return received < 100000;
    };
    QString message;
    EXPECT_EQ(ThrownStatus([&] { HttpClient::perform(request); }, &message), 0);
    EXPECT_EQ(message, QStringLiteral("Die Übertragung wurde abgebrochen."));
    EXPECT_GE(lastReceived, 100000);
}

// A person reads a box that opened while a call runs for longer than the server waits
// for the rest of a request (3 s): the call must not depend on it. The box opens from a
// queued call, or from the handler of a click made during the call on a window that opened
// during it, and is closed after
// 4 s; the call succeeds meanwhile and returns once the box is closed.
TEST_F(HttpClientTest, ACallGoesOnWhileABoxOpenedDuringItStaysOpen)
{
    const auto boxReadFor4s = [](QElapsedTimer& open) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Frage"), QStringLiteral("Weiter?"),
                        QMessageBox::Yes | QMessageBox::No);
        QTimer::singleShot(4000, Qt::PreciseTimer, &box, [&box] { box.done(QMessageBox::Yes); });
        open.start();
        box.exec();
    };
    enum class Trigger { QueuedCall, ClickOnAWindowOfTheCall };
    for (const Trigger trigger : {Trigger::QueuedCall, Trigger::ClickOnAWindowOfTheCall}) {
        SCOPED_TRACE(trigger == Trigger::QueuedCall ? "queued call" : "click on a window of the call");
        QElapsedTimer open;
        qint64 openFor = -1;
        QPushButton button(QStringLiteral("Prüfen"));
        QObject::connect(&button, &QPushButton::clicked, [&] {
            boxReadFor4s(open);
            openFor = open.elapsed();
        });
        if (trigger == Trigger::QueuedCall) {
            button.show();
            QTimer::singleShot(0, [&] {
                boxReadFor4s(open);
                openFor = open.elapsed();
            });
        } else {
            // A window that opened during the call takes its clicks (windows shown before
            // take none, see below).
            QTimer::singleShot(0, &button, [&button] {
                button.show();
                QTest::mouseClick(&button, Qt::LeftButton);
            });
        }
        QByteArray body;
        QString error;
        try {
            body = HttpClient::get(server->url(QStringLiteral("/test/delay/300")));
        } catch (const NetError& e) {
            error = e.message();
        }
        EXPECT_EQ(error, QString());
        EXPECT_EQ(body, QByteArray("spät"));
        EXPECT_GE(openFor, 3990) << "the box did not open during the call";
    }
}

// An exception thrown by a queued call while a call waits reaches the caller of the
// call as it was thrown; the transfer has been ended first (the server's answer, held
// until released or 30 s, is not waited for), and the client serves the next call.
TEST_F(HttpClientTest, AnExceptionFromAQueuedCallReachesTheCallerAfterTheTransferEnded)
{
    QTimer::singleShot(200, [] { throw std::logic_error("aus dem Slot"); });
    QElapsedTimer elapsed;
    elapsed.start();
    std::string thrown;
    try {
        HttpClient::get(server->url(QStringLiteral("/test/hold/queuedthrow")));
    } catch (const std::logic_error& e) {
        thrown = e.what();
    }
    const qint64 ms = elapsed.elapsed();
    ReleaseHeld(QStringLiteral("queuedthrow"));
    EXPECT_EQ(thrown, "aus dem Slot");
    EXPECT_LT(ms, 20000) << "the transfer was waited for (the held answer comes after 30 s)";
    EXPECT_EQ(HttpClient::get(server->url(QStringLiteral("/test/status/200"))), QByteArray("Status 200"));
}

// Quitting the application during a call ends the call at once, as aborted, and not
// when the server answers (here held until released, or 30 s); the window is painted
// while the call waits (the quit comes once it has been, or once the call has ended).
TEST_F(HttpClientTest, QuittingDuringACallEndsItAtOnce)
{
    struct PaintCount : QWidget {
        int paints = 0;
        void paintEvent(QPaintEvent*) override { ++paints; }
    } window;
    window.resize(200, 100);
    window.show();
    QTimer repaint;
    QObject::connect(&repaint, &QTimer::timeout, &window, [&window] { window.update(); });
    repaint.start(20);

    QString message;
    int paintsBeforeQuit = 0;
    qint64 endedAfterQuit = -1;
    QElapsedTimer sinceQuit;
    bool callEnded = false;
    int paintsAtCall = -1;
    QTimer::singleShot(0, [&] {
        paintsAtCall = window.paints;
        try {
            HttpClient::get(server->url(QStringLiteral("/test/hold/quit")));
        } catch (const NetError& e) {
            message = e.message();
        }
        if (sinceQuit.isValid())
            endedAfterQuit = sinceQuit.elapsed();
        callEnded = true;
    });
    QTimer quitter;
    QObject::connect(&quitter, &QTimer::timeout, [&] {
        if (!callEnded && (paintsAtCall < 0 || window.paints < paintsAtCall + 6))
            return;
        quitter.stop();
        paintsBeforeQuit = window.paints - paintsAtCall;
        sinceQuit.start();
        QCoreApplication::quit();
    });
    quitter.start(20);
    QApplication::exec();
    ReleaseHeld(QStringLiteral("quit"));

    EXPECT_EQ(message, QStringLiteral("Die Übertragung wurde abgebrochen."));
    EXPECT_GE(endedAfterQuit, 0) << "the call ended before the quit";
    EXPECT_LT(endedAfterQuit, 20000) << "the call waited for the server (the held answer comes after 30 s)";
    EXPECT_GT(paintsBeforeQuit, 5) << "the window was not painted while the call waited";
}

// Clicks on a window that was shown when the call began, made while it waits (taken
// from the window system's queue during the wait, or still queued at its end), are
// dropped, not carried out after the call.
TEST_F(HttpClientTest, AClickDuringACallIsDroppedNotCarriedOutAfterwards)
{
    QPushButton button(QStringLiteral("Übermitteln"));
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&clicks] { ++clicks; });
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button, zl24::test::kWaitMs));
    zl24::test::QueueClick(&button);
    QTimer::singleShot(0, &button, [&button] { zl24::test::QueueClick(&button); });
    EXPECT_EQ(HttpClient::get(server->url(QStringLiteral("/test/delay/300"))), QByteArray("spät"));
    QTest::qWait(200);
    EXPECT_EQ(clicks, 0);
    // Afterwards a click is a click.
    zl24::test::QueueClick(&button);
    EXPECT_TRUE(zl24::test::WaitFor([&clicks] { return clicks >= 1; }));
    EXPECT_EQ(clicks, 1);
}

// Also when a call just before, with the CA trusted, left its connection open: a kept
// connection is not used once the trusted certificates have changed.
TEST_F(HttpClientTest, ServerIsRefusedWithoutItsCa)
{
    EXPECT_EQ(HttpClient::get(server->url(QStringLiteral("/test/status/200"))), QByteArray("Status 200"));
    HttpClient::setCaFile(QString());
    QString message;
    EXPECT_EQ(ThrownStatus([] { HttpClient::get(server->url(QStringLiteral("/files/hallo.txt"))); }, &message), 0);
    EXPECT_TRUE(message.contains(QStringLiteral("sichere Verbindung"))) << message.toStdString();
}

TEST_F(HttpClientTest, OnlyHttpsAddressesAreUsed)
{
    const QString plain = server->url(QStringLiteral("/files/hallo.txt")).replace(QStringLiteral("https:"), QStringLiteral("http:"));
    EXPECT_EQ(ThrownStatus([&] { HttpClient::get(plain); }), 0);
}

TEST(HttpClientCertificates, WrongHostNameAndUntrustedCertificateAreRefused)
{
    struct Case { TestServer::Cert cert; const char* name; } cases[] = {
        {TestServer::Cert::WrongHost, "wrong host"},
        {TestServer::Cert::SelfSigned, "self-signed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer::Options options;
        options.cert = c.cert;
        TestServer server(options);
        ASSERT_TRUE(server.isRunning()) << server.output().toStdString();
        for (const QString& host : {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")}) {
            const QString url = QStringLiteral("https://%1:%2/test/status/200").arg(host).arg(server.port());
            QString message;
            EXPECT_EQ(ThrownStatus([&] { HttpClient::get(url); }, &message), 0) << host.toStdString();
            EXPECT_TRUE(message.contains(QStringLiteral("sichere Verbindung"))) << message.toStdString();
        }
    }
    // The CA's own server certificate is good under both names.
    TestServer good;
    ASSERT_TRUE(good.isRunning());
    for (const QString& host : {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")})
        EXPECT_EQ(HttpClient::get(QStringLiteral("https://%1:%2/test/status/200").arg(host).arg(good.port())),
                  QByteArray("Status 200"));
}

namespace {

// gzip of `mebibytes` MiB of zero bytes, built from one compressed MiB: after a full
// flush deflate starts afresh, so every further MiB compresses to the same bytes.
QByteArray GzipOfZeros(int mebibytes)
{
    const QByteArray zeros(1 << 20, '\0');
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    auto flushed = [&] {
        QByteArray out(1 << 16, Qt::Uninitialized);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.constData()));
        z.avail_in = uInt(zeros.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        deflate(&z, Z_FULL_FLUSH);
        out.truncate(out.size() - qsizetype(z.avail_out));
        return out;
    };
    QByteArray gz = flushed();   // the gzip header and the first MiB
    const QByteArray block = flushed();
    deflateEnd(&z);
    uLong crc = crc32(0, Z_NULL, 0);
    for (int i = 0; i < mebibytes; ++i) {
        if (i > 0)
            gz += block;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(zeros.constData()), uInt(zeros.size()));
    }
    gz += QByteArray("\x03\x00", 2);   // the last block: empty, fixed codes
    const quint32 trailer[2] = {quint32(crc), quint32(quint64(mebibytes) << 20)};
    gz.append(reinterpret_cast<const char*>(trailer), sizeof trailer);   // little-endian
    return gz;
}

// Zero bytes for a streamed answer until `total` bytes went out or the client left.
bool SendZeros(httplib::DataSink& sink, size_t offset, size_t total)
{
    static const std::string block(1 << 20, '\0');
    const size_t n = std::min(block.size(), total - offset);
    return sink.write(block.data(), n);
}

// An HTTPS server on 127.0.0.1 that answers /gzip with the given bytes, declared as
// gzip-encoded, and /plain/<MiB> and /chunked/<MiB> with that many MiB of plain zero
// bytes, with and without a Content-Length.
class GzipServer {
public:
    explicit GzipServer(QByteArray gzip = {}) : m_gzip(gzip.toStdString())
    {
        const QByteArray cert = QFile::encodeName(TestServer::CertDir() + QStringLiteral("/server.pem"));
        const QByteArray key = QFile::encodeName(TestServer::CertDir() + QStringLiteral("/server.key"));
        m_server = std::make_unique<httplib::SSLServer>(cert.constData(), key.constData());
        m_server->Get("/gzip", [this](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Encoding", "gzip");
            res.set_content(m_gzip, "application/octet-stream");
        });
        m_server->Get(R"(/plain/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            const size_t total = std::stoul(req.matches[1].str()) << 20;
            res.set_content_provider(total, "application/octet-stream", [total](size_t offset, size_t, httplib::DataSink& sink) {
                return SendZeros(sink, offset, total);
            });
        });
        m_server->Get(R"(/chunked/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            const size_t total = std::stoul(req.matches[1].str()) << 20;
            res.set_chunked_content_provider("application/octet-stream", [total](size_t offset, httplib::DataSink& sink) {
                if (offset >= total) {
                    sink.done();
                    return true;
                }
                return SendZeros(sink, offset, total);
            });
        });
        m_port = m_server->bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
        if (!test::WaitWithoutEvents([this] { return m_server->is_running(); }))
            ADD_FAILURE() << "gzip server: did not begin to serve within " << test::kWaitMs / 1000 << " s";
    }
    ~GzipServer()
    {
        m_server->stop();
        m_thread.join();
    }
    bool isRunning() const { return m_port > 0 && m_server->is_running(); }
    QString url(const QString& path = QStringLiteral("/gzip")) const
    {
        return QStringLiteral("https://127.0.0.1:%1").arg(m_port) + path;
    }

private:
    std::string m_gzip;
    std::unique_ptr<httplib::SSLServer> m_server;
    std::thread m_thread;
    int m_port = 0;
};

}  // namespace

TEST(HttpClientCompression, AGzipAnswerIsUnpackedButABombIsRefused)
{
    HttpClient::setCaFile(TestServer::CaFile());
    HttpClient::setEventPump({});
    {
        // A compressed answer of ordinary size arrives unpacked.
        GzipServer server(GzipOfZeros(3));
        ASSERT_TRUE(server.isRunning());
        EXPECT_EQ(HttpClient::get(server.url()), QByteArray(3 << 20, '\0'));
    }
    // 600 KB of gzip that unpack to 640 MiB: refused once the unpacked answer passes its
    // bound, well above the largest real answer (a dataset list of 100,000 rows x 30
    // columns, about 72 MB).
    const QByteArray bomb = GzipOfZeros(640);
    ASSERT_LT(bomb.size(), 1 << 20);
    GzipServer server(bomb);
    ASSERT_TRUE(server.isRunning());
    QString message;
    EXPECT_EQ(ThrownStatus([&] { HttpClient::get(server.url()); }, &message), 0);
    EXPECT_EQ(message, QStringLiteral("Die Antwort des Servers 127.0.0.1 ist zu groß (entpackt mehr als 512 MB)."));
}

// A plain answer has the same bound as an unpacked one: one that announces more is
// refused before it is read, one without a length once it passes the bound.
TEST(HttpClientCompression, APlainAnswerOverTheBoundIsRefusedLikeABomb)
{
    HttpClient::setCaFile(TestServer::CaFile());
    HttpClient::setEventPump({});
    GzipServer server;
    ASSERT_TRUE(server.isRunning());
    EXPECT_EQ(HttpClient::get(server.url(QStringLiteral("/plain/3"))), QByteArray(3 << 20, '\0'));
    EXPECT_EQ(HttpClient::get(server.url(QStringLiteral("/chunked/3"))), QByteArray(3 << 20, '\0'));
    const struct {
        const char* path;
        qint64 mostRead;
    } cases[] = {
        {"/plain/700", qint64(16) << 20},     // refused at its first bytes
        {"/chunked/600", qint64(520) << 20},  // refused where it passes the bound
    };
    for (const auto& [path, mostRead] : cases) {
        SCOPED_TRACE(path);
        QString message;
        qint64 received = 0;
        HttpRequest request;
        request.url = server.url(QString::fromLatin1(path));
        request.progress = [&received](qint64 now, qint64) {
            received = now;
            return true;
        };
        EXPECT_EQ(ThrownStatus([&] { HttpClient::perform(request); }, &message), 0);
        EXPECT_EQ(message, QStringLiteral("Die Antwort des Servers 127.0.0.1 ist zu groß (entpackt mehr als 512 MB)."));
        EXPECT_LE(received, mostRead);
    }
}

// Fetches the address in a child process whose address space may grow by the given
// bytes and expects the German message, with nothing thrown past the client.
static void ExpectChildToldInGerman(const QString& url, qint64 addressSpace, const QString& expected)
{
    const int result = zl24::test::RunWithAddressSpaceLeft(addressSpace, [&] {
        HttpClient::setEventPump([] {});   // no user interface in the child
        QString message;
        if (ThrownStatus([&] { HttpClient::get(url); }, &message) != 0)
            return 1;
        return message == expected ? 0 : 2;
    });
    EXPECT_EQ(result, 0) << "child result " << result << " (" << zl24::test::kChildBadAlloc
                         << ": std::bad_alloc escaped, -1: ended by a signal)";
}

// An answer without a declared length is held near the bound until it is refused: the
// body never reserves past it (left alone, the array doubles to twice the bound just
// before it). In a child process whose address space may grow by the bound and 192 MB.
TEST(HttpClientCompression, AnAnswerWithoutLengthStaysNearTheBoundInMemory)
{
    HttpClient::setCaFile(TestServer::CaFile());
    HttpClient::setEventPump({});
    GzipServer server;
    ASSERT_TRUE(server.isRunning());
    ExpectChildToldInGerman(server.url(QStringLiteral("/chunked/600")), (qint64(512) + 192) << 20,
                            QStringLiteral("Die Antwort des Servers 127.0.0.1 ist zu groß (entpackt mehr als 512 MB)."));
}

// An answer without a declared length that does not fit into what memory is left (far
// below the bound) ends as a German error, with nothing thrown through the transfer
// library. In a child process whose address space may grow by 64 MB.
TEST(HttpClientCompression, AnAnswerThatDoesNotFitIntoMemoryIsAGermanError)
{
    HttpClient::setCaFile(TestServer::CaFile());
    HttpClient::setEventPump({});
    GzipServer server;
    ASSERT_TRUE(server.isRunning());
    ExpectChildToldInGerman(server.url(QStringLiteral("/chunked/300")), qint64(64) << 20,
                            QStringLiteral("Für die Antwort des Servers 127.0.0.1 reicht der Arbeitsspeicher nicht aus."));
}

TEST(HttpClientTransport, RefusedConnectionIsNetErrorWithStatusZero)
{
    // A port that was just free and has no listener.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();

    QString message;
    EXPECT_EQ(ThrownStatus([&] { HttpClient::get(QStringLiteral("https://127.0.0.1:%1/").arg(port)); }, &message), 0);
    EXPECT_TRUE(message.contains(QStringLiteral("127.0.0.1"))) << message.toStdString();

    // A server that went away in the middle of a test.
    TestServer server;
    ASSERT_TRUE(server.isRunning());
    const QString url = server.url(QStringLiteral("/test/status/200"));
    EXPECT_EQ(HttpClient::get(url), QByteArray("Status 200"));
    server.stop();
    EXPECT_EQ(ThrownStatus([&] { HttpClient::get(url); }), 0);
}

namespace {

// A document of a few KB (the start of a PDF and filler), sent whole or cut in half.
std::string CutDocument()
{
    std::string doc = "%PDF-1.4\n";
    while (doc.size() < 8000)
        doc += "% Zeile mit Fülltext, damit die Antwort mehr als ein Paket ist.\n";
    return doc + "%%EOF\n";
}

// The answers of the crafted server (see RawTlsServer) by path, each followed by the end
// of the connection, as a server or a line does that breaks off:
//  /ganz           the whole document without a declared length, ended with the TLS
//                  close_notify (a proper end);
//  /abgeschnitten  half of it without a declared length, the connection closed without
//                  close_notify;
//  /laenge         half of it with the whole document's length declared;
//  /chunks         the first of its chunks, then the end;
//  /kopf/<cut>     the head of an answer cut inside it (see CutHeads), "?tls-ende" with
//                  close_notify;
//  /leer           a whole head and no body (a declared length of 0), close_notify.
struct CutHead {
    const char* name;
    const char* bytes;
    bool noStatus = false;   // not even the status line came: the library says so itself
};
const CutHead kCutHeads[] = {
    {"status-line-alone", "HTTP/1.1 200 OK\r\n"},
    {"half-a-status-line", "HTTP/1.1 20", true},
    {"partial-head", "HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\n"},
    {"cut-inside-a-header-line", "HTTP/1.1 200 OK\r\nContent-Type: applic"},
    {"head-without-its-blank-line",
     "HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\nContent-Length: 0\r\nConnection: close\r\n"},
};

RawTlsServer::Answer CutAnswer(const std::string& target)
{
    const std::string doc = CutDocument();
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\nConnection: close\r\n";
    if (target == "/ganz")
        return {head + "\r\n" + doc, true};
    if (target == "/abgeschnitten")
        return {head + "\r\n" + doc.substr(0, doc.size() / 2), false};
    if (target == "/laenge")
        return {head + "Content-Length: " + std::to_string(doc.size()) + "\r\n\r\n" + doc.substr(0, doc.size() / 2), false};
    if (target == "/chunks")
        return {head + "Transfer-Encoding: chunked\r\n\r\n400\r\n" + doc.substr(0, 0x400) + "\r\n", false};
    if (target == "/leer")
        return {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", true};
    if (target == "/halten")
        return {{}, false, true};
    for (const CutHead& cut : kCutHeads) {
        const std::string path = std::string("/kopf/") + cut.name;
        if (target == path)
            return {cut.bytes, false};
        if (target == path + "?tls-ende")
            return {cut.bytes, true};
    }
    return {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", true};
}

class CuttingServer : public RawTlsServer {
public:
    CuttingServer() : RawTlsServer(&CutAnswer) {}
    QString url(const char* path) const { return RawTlsServer::url(QString::fromLatin1(path)); }
};

const QString kBrokenOff = QStringLiteral("Fehler bei der Übertragung mit dem Server 127.0.0.1.\n"
                                          "Die Verbindung brach ab, bevor die Daten vollständig übertragen waren.");
const QString kNoAnswer = QStringLiteral("Fehler bei der Übertragung mit dem Server 127.0.0.1.\n"
                                         "Der Server hat die Verbindung beendet, ohne zu antworten.");

}  // namespace

// An answer that breaks off before its end is an error in German for every caller (an
// error status allowed or not), also when no length was declared and the connection
// ended without TLS's close_notify; an answer ended properly arrives whole.
TEST(HttpClientTransport, AnAnswerCutBeforeItsEndIsAGermanError)
{
    HttpClient::setCaFile(TestServer::CaFile());
    HttpClient::setEventPump({});
    CuttingServer server;
    ASSERT_TRUE(server.isRunning());
    EXPECT_EQ(HttpClient::get(server.url("/ganz")), QByteArray::fromStdString(CutDocument()));
    for (const char* path : {"/abgeschnitten", "/laenge", "/chunks"}) {
        SCOPED_TRACE(path);
        HttpRequest request;
        request.url = server.url(path);
        for (const bool allowErrorStatus : {false, true}) {
            QString message;
            EXPECT_EQ(ThrownStatus([&] { HttpClient::perform(request, allowErrorStatus); }, &message), 0);
            EXPECT_EQ(message, kBrokenOff);
        }
    }
}

// An answer whose head did not end (the connection ended after the status line, inside
// a header line, or before the blank line that ends the head, with or without TLS's
// close_notify) broke off: never an answer without body, for every way of asking. A
// whole head without body is an answer.
TEST(HttpClientTransport, AnAnswerCutInsideItsHeadIsABrokenOffTransfer)
{
    HttpClient::setCaFile(TestServer::CaFile());
    HttpClient::setEventPump({});
    CuttingServer server;
    ASSERT_TRUE(server.isRunning());
    for (const CutHead& cut : kCutHeads) {
        for (const char* end : {"", "?tls-ende"}) {
            const std::string path = std::string("/kopf/") + cut.name + end;
            SCOPED_TRACE(path);
            const QString expected = cut.noStatus ? kNoAnswer : kBrokenOff;
            HttpRequest request;
            request.url = server.url(path.c_str());
            for (const char* method : {"GET", "HEAD", "POST"}) {
                SCOPED_TRACE(method);
                request.method = QString::fromLatin1(method);
                for (const bool allowErrorStatus : {false, true}) {
                    QString message;
                    EXPECT_EQ(ThrownStatus([&] { HttpClient::perform(request, allowErrorStatus); }, &message), 0);
                    EXPECT_EQ(message, expected);
                }
            }
            QString message;
            EXPECT_EQ(ThrownStatus([&] { HttpClient::get(server.url(path.c_str())); }, &message), 0);
            EXPECT_EQ(message, expected);
        }
    }
    for (const char* method : {"GET", "HEAD"}) {
        SCOPED_TRACE(method);
        HttpRequest empty;
        empty.url = server.url("/leer");
        empty.method = QString::fromLatin1(method);
        const HttpResponse r = HttpClient::perform(empty);
        EXPECT_EQ(r.status, 200);
        EXPECT_TRUE(r.body.isEmpty());
    }
}

namespace {

// A port on 127.0.0.1 where nothing listens.
quint16 ClosedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

}  // namespace

// Each failure of a transfer that the crafted server brings about reaches the user as a
// German line that says what failed and the German sentence for the transfer library's
// result; the library's own English words go to the program's log only.
TEST(HttpClientTransport, EveryTransferFailureIsToldInGermanAndTheLibrarysWordsOnlyLogged)
{
    HttpClient::setEventPump({});
    CuttingServer server;
    ASSERT_TRUE(server.isRunning());
    const quint16 closed = ClosedPort();
    ASSERT_NE(closed, 0);
    struct Case {
        const char* name;
        QString url;
        bool trusted;        // the test CA is trusted
        int timeoutSeconds;
        const char* code;    // the transfer library's result as logged
        QString message;
    };
    const Case cases[] = {
        {"cut head", server.url("/kopf/partial-head"), true, 120, "(libcurl 18)", kBrokenOff},
        {"cut status line", server.url("/kopf/half-a-status-line"), true, 120, "(libcurl 52)", kNoAnswer},
        {"cut body with length", server.url("/laenge"), true, 120, "(libcurl 18)", kBrokenOff},
        {"cut chunked body", server.url("/chunks"), true, 120, "(libcurl 18)", kBrokenOff},
        {"cut body without length", server.url("/abgeschnitten"), true, 120, "(libcurl 18)", kBrokenOff},
        {"refused connection", QStringLiteral("https://127.0.0.1:%1/").arg(closed), true, 120, "(libcurl 7)",
         QStringLiteral("Keine Verbindung zum Server 127.0.0.1 möglich.\nDer Server nimmt keine Verbindung an.")},
        {"certificate refused", server.url("/ganz"), false, 120, "(libcurl 60)",
         QStringLiteral("Die sichere Verbindung zum Server 127.0.0.1 ist fehlgeschlagen.\n"
                        "Das Zertifikat des Servers wurde nicht anerkannt.")},
        // The server holds the request for as long as the client waits: the client's
        // own time bound ends it, however fast the machine is.
        {"no answer in time", server.url("/halten"), true, 1, "(libcurl 28)",
         QStringLiteral("Der Server 127.0.0.1 antwortet nicht rechtzeitig.\nDie Zeit für die Übertragung ist abgelaufen.")},
        {"plain http", QStringLiteral("http://127.0.0.1:%1/").arg(server.port()), true, 120, "(libcurl 1)",
         QStringLiteral("Nur HTTPS-Adressen sind erlaubt.\nDie Adresse verwendet ein nicht erlaubtes Protokoll.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpClient::setCaFile(c.trusted ? TestServer::CaFile() : QString());
        HttpRequest request;
        request.url = c.url;
        request.timeoutSeconds = c.timeoutSeconds;
        QString message;
        QString log;
        {
            const LogRecorder recorder;
            EXPECT_EQ(ThrownStatus([&] { HttpClient::perform(request); }, &message), 0);
            log = recorder.text();
        }
        EXPECT_EQ(message, c.message);
        // The log holds the library's result and its words; none of them is in the message.
        const qsizetype at = log.indexOf(QString::fromLatin1(c.code));
        ASSERT_GE(at, 0) << log.toStdString();
        const QString words = log.mid(at + qsizetype(qstrlen(c.code))).section(u'\n', 0, 0).remove(0, 2).trimmed();
        EXPECT_FALSE(words.isEmpty()) << log.toStdString();
        EXPECT_FALSE(message.contains(words)) << words.toStdString();
    }
    HttpClient::setCaFile(TestServer::CaFile());
}
