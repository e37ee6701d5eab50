#pragma once
// Starts the reference application server (zl24_testserver) for a test: a free port on
// 127.0.0.1, a fresh database, a served folder of its own, and the test CA installed as
// trusted in HttpClient. The server stops when the object goes.
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QVariant>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace zl24::test {

class TestServer {
public:
    enum class Cert { Server, WrongHost, SelfSigned };
    struct Options {
        Cert cert = Cert::Server;
        QString dataDir;                // demo data; empty: data/server of the source tree
        QString servicePassword;        // empty: ServicePassword()
        QStringList extraArguments;
        bool installCa = true;          // HttpClient::setCaFile(CaFile())

        // The server with its demo contracts, clerks and definitions ("--demo").
        static Options Demo()
        {
            Options o;
            o.extraArguments << QStringLiteral("--demo");
            return o;
        }
    };

    TestServer();
    explicit TestServer(const Options& options);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    bool isRunning() const;
    int port() const { return m_port; }
    QString host() const { return QStringLiteral("127.0.0.1"); }
    QString baseUrl() const;                      // "https://127.0.0.1:<port>"
    QString url(const QString& path) const;       // baseUrl() + path (path starts with "/")
    QString filesDir() const;                     // served under /files/
    QString dbPath() const;
    // Rows of a query on the server's database (read-only, beside the running server).
    QList<QVariantList> queryDb(const QString& sql, const QVariantList& args = {}) const;
    QString workDir() const;
    QString output() const;                       // what the server wrote to stderr so far

    // Stops the server process now (a later call of a method sees a refused connection).
    void stop();

    // The server's test endpoints (loopback only).
    // Call log, oldest first (method empty: all calls); each entry has "method", "user", "args", ...
    QJsonArray calls(const QString& method = QString()) const;
    void clearCalls() const;
    void clearFaults() const;
    // The nth call of the method from now on fails: action "error", "false", "drop",
    // "dropanswer", "lostanswer" or "answer" (text: the JSON array to answer with); see
    // docs/reference-server.md. Throws NetError when refused.
    void addFault(const QString& method, int nth, const QString& action, const QString& text = QString()) const;
    void putClerk(const QJsonObject& clerk) const;

    // Certificates of this test run, made once (scripts/make-test-certs.sh) in the build folder.
    static QString CertDir();
    static QString CaFile();
    // The service account's password the fixture starts the server with.
    static QString ServicePassword();
    static QString BinaryPath();

private:
    void start(const Options& options);
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
};

}  // namespace zl24::test
