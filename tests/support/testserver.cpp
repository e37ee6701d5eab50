/*
 * Runs the reference server as a child process in a temporary folder of its own and lets a test
 * steer and inspect it. start() gets the certificates, launches the binary and waits for the port
 * it reports; when a step fails it returns early and isRunning() stays false, so a test should
 * check that first. After that, the recorded calls, faults and clerks go over HTTPS to the
 * server's /test/ paths, while queryDb() reads its SQLite file directly and output() its log.
 */
#include "support/testserver.h"

#include "support/waits.h"

#include "platform/net/httpclient.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>
#include <QUuid>
#include <gtest/gtest.h>
#include <mutex>

namespace zl24::test {

QString TestServer::BinaryPath() { return QStringLiteral(ZL24_BINARY_DIR "/testserver/zl24_testserver"); }

// The script runs once per test program, however many servers are started, and later callers share
// the result. A failed run counts as done too: dir stays empty, the script is not tried again, and
// only the first caller reports the failure.
QString TestServer::CertDir()
{
    static QString dir;
    static std::once_flag once;
    std::call_once(once, [] {
        const QString out = QStringLiteral(ZL24_BINARY_DIR "/testcerts");
        QProcess p;
        p.start(QStringLiteral("bash"),
                {QStringLiteral(ZL24_SOURCE_DIR "/scripts/make-test-certs.sh"), out});
        if (const QString ended = WaitForEnd(p); !ended.isEmpty()) {
            ADD_FAILURE() << "make-test-certs.sh failed: " << ended.toStdString() << "\n"
                          << p.readAllStandardError().toStdString();
            return;
        }
        // Set only after the script succeeded, so a path that is not empty means that it ran to
        // its end.
        dir = out;
    });
    return dir;
}

QString TestServer::CaFile() { return CertDir() + QStringLiteral("/ca.pem"); }

QString TestServer::ServicePassword() { return QStringLiteral("R7mSg8Au0EaD2kIt"); }   // the program's built-in default

TestServer::TestServer() { start(Options{}); }

TestServer::TestServer(const Options& options) { start(options); }

// The process is stopped before the members are destroyed, so it no longer works in the folder
// when QTemporaryDir removes it.
TestServer::~TestServer() { stop(); }

void TestServer::start(const Options& o)
{
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/zl24-server-XXXXXX"));
    QDir(workDir()).mkpath(QStringLiteral("files"));
    const QString certs = CertDir();
    // No failure is added here, because CertDir() reported it when the script ran.
    if (certs.isEmpty())
        return;
    if (!QFileInfo::exists(BinaryPath())) {
        ADD_FAILURE() << "server binary missing: " << BinaryPath().toStdString();
        return;
    }
    // The name picks a certificate and its key together: Cert::SelfSigned gives selfsigned.pem and
    // selfsigned.key. Every other value than the two tested here gives server.pem and server.key.
    QString name = QStringLiteral("server");
    if (o.cert == Cert::WrongHost)
        name = QStringLiteral("wronghost");
    else if (o.cert == Cert::SelfSigned)
        name = QStringLiteral("selfsigned");

    QStringList args{QStringLiteral("--port"), QStringLiteral("0"),
                     QStringLiteral("--cert"), certs + QLatin1Char('/') + name + QStringLiteral(".pem"),
                     QStringLiteral("--key"), certs + QLatin1Char('/') + name + QStringLiteral(".key"),
                     QStringLiteral("--files"), filesDir(),
                     QStringLiteral("--db"), dbPath(),
                     QStringLiteral("--data"),
                     o.dataDir.isEmpty() ? QStringLiteral(ZL24_SOURCE_DIR "/data/server") : o.dataDir,
                     QStringLiteral("--with-parent")};
    // Appended last, after the fixed arguments.
    args += o.extraArguments;

    m_process = std::make_unique<QProcess>();
    // The password goes through the environment, not the command line that anyone can list.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // insert replaces a value inherited from the test's own environment, so the server's password
    // depends on the options alone.
    env.insert(QStringLiteral("ZL24_SERVICE_PASSWORD"),
               o.servicePassword.isEmpty() ? ServicePassword() : o.servicePassword);
    m_process->setProcessEnvironment(env);
    m_process->setProgram(BinaryPath());
    m_process->setArguments(args);
    // Only the error output goes to the file; standard output stays with QProcess, where the PORT
    // line is awaited.
    m_process->setStandardErrorFile(workDir() + QStringLiteral("/server.log"));
    m_process->start();
    // The server writes "PORT <n>" once it listens; on a busy machine that may take a while.
    const LineWait port = WaitForLine(*m_process, "PORT ");
    // "PORT 43817" gives 43817. toInt gives 0 for text that is no number, so a garbled line ends
    // in the same failure as a missing one.
    m_port = port.ok() ? port.rest.toInt() : 0;
    if (m_port <= 0) {
        ADD_FAILURE() << "the reference server did not report its port: "
                      << (port.ok() ? "PORT " + port.rest : port.error.toLocal8Bit()).constData()
                      << "\nserver log:\n" << output().toStdString();
        return;
    }
    // The setting is made through a static function, not on this object, and stop() does not take
    // it back.
    if (o.installCa)
        HttpClient::setCaFile(CaFile());
}

bool TestServer::isRunning() const { return m_process && m_process->state() == QProcess::Running && m_port > 0; }

QString TestServer::baseUrl() const { return QStringLiteral("https://127.0.0.1:%1").arg(m_port); }

QString TestServer::url(const QString& path) const { return baseUrl() + path; }

namespace {
// A body is announced as JSON; the DELETE requests pass an empty one and go without the header.
void SendTest(const TestServer& s, const QString& verb, const QString& path, const QByteArray& body)
{
    HttpRequest r;
    r.method = verb;
    r.url = s.url(path);
    r.body = body;
    if (!body.isEmpty())
        r.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    HttpClient::perform(r);
}
}  // namespace

// The method name is percent-encoded so that characters such as & or + in it stay part of the
// value. A reply that is not a JSON array gives an empty array, the same as no calls.
QJsonArray TestServer::calls(const QString& method) const
{
    QString path = QStringLiteral("/test/calls");
    if (!method.isEmpty())
        path += QStringLiteral("?method=") + QString::fromLatin1(QUrl::toPercentEncoding(method));
    return QJsonDocument::fromJson(HttpClient::get(url(path))).array();
}

void TestServer::clearCalls() const { SendTest(*this, QStringLiteral("DELETE"), QStringLiteral("/test/calls"), {}); }

void TestServer::clearFaults() const { SendTest(*this, QStringLiteral("DELETE"), QStringLiteral("/test/faults"), {}); }

void TestServer::addFault(const QString& method, int nth, const QString& action, const QString& text) const
{
    SendTest(*this, QStringLiteral("POST"), QStringLiteral("/test/faults"),
             QJsonDocument(QJsonObject{{QStringLiteral("method"), method},
                                       {QStringLiteral("nth"), nth},
                                       {QStringLiteral("action"), action},
                                       {QStringLiteral("text"), text}})
                 .toJson(QJsonDocument::Compact));
}

void TestServer::putClerk(const QJsonObject& clerk) const
{
    SendTest(*this, QStringLiteral("POST"), QStringLiteral("/test/clerks"),
             QJsonDocument(clerk).toJson(QJsonDocument::Compact));
}

// The paths of the files folder, the database and the log are all built on this one. stop() keeps
// m_dir, so the database and the log can still be read after the server has ended.
QString TestServer::workDir() const { return m_dir ? m_dir->path() : QString(); }

QString TestServer::filesDir() const { return workDir() + QStringLiteral("/files"); }

QString TestServer::dbPath() const { return workDir() + QStringLiteral("/server.sqlite"); }

// Gives one list of column values for each row. The args are bound by position, so the sql needs a
// ? for each, in the same order. A database that does not open and a statement that fails both
// give an empty list, just like a query without hits.
QList<QVariantList> TestServer::queryDb(const QString& sql, const QVariantList& args) const
{
    QList<QVariantList> rows;
    // A fresh connection name for each call, since addDatabase replaces an existing connection of
    // the same name.
    const QString name = QUuid::createUuid().toString();
    {
        // The inner block ends db and q before removeDatabase below, which must not be called
        // while a connection or query of that name is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(dbPath());
        // Read-only, so that a look into the database cannot change what the server works on.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(sql);
            for (const QVariant& a : args)
                q.addBindValue(a);
            q.exec();
            while (q.next()) {
                QVariantList row;
                for (int i = 0; i < q.record().count(); ++i)
                    row << q.value(i);
                rows << row;
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

QString TestServer::output() const
{
    QFile f(workDir() + QStringLiteral("/server.log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Asks the process to end, and kills it if it is still there after 5 seconds. A second call finds
// m_process empty and returns at once, so a test may stop the server itself before the destructor
// does.
void TestServer::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    m_process.reset();
}

}  // namespace zl24::test
