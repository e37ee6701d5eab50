#pragma once
// Starts the reference application server (zl24_testserver) for a test: a free port on
// 127.0.0.1, a fresh database, a served folder of its own, and the test CA installed as
// trusted in HttpClient. The server stops when the object goes.
#include <QProcess>
#include <QString>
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
    QString workDir() const;
    QString output() const;                       // what the server wrote to stderr so far

    // Stops the server process now (a later call of a method sees a refused connection).
    void stop();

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
