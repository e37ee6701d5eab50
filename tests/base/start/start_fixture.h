#pragma once
// Shared by the tests of the start data module: a reference server on 127.0.0.1, a
// client module pointed at it, a start data module over that client, and access to
// the server's call log and fault injection.
#include "base/ZL24_ClientModule.h"
#include "base/d_start.h"
#include "base/settings.h"
#include "platform/net/httpclient.h"
#include "platform/system/messages.h"
#include "support/testserver.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace zl24::test {

inline void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

inline QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A copy of the server's demo data that a suite can change before its server starts.
class DemoDataCopy {
public:
    DemoDataCopy() { Copy(QStringLiteral(ZL24_SOURCE_DIR "/data/server"), m_dir.path()); }
    QString path() const { return m_dir.path(); }
    // Appends lines (UTF-8) to tables/<table>.csv.
    void append(const QString& table, const QStringList& lines)
    {
        QFile f(m_dir.path() + QStringLiteral("/tables/") + table + QStringLiteral(".csv"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray all = f.readAll();
        if (!all.isEmpty() && !all.endsWith('\n'))
            f.write("\n");
        for (const QString& l : lines)
            f.write(l.toUtf8() + "\n");
    }
    // Drops the lines of tables/<table>.csv that start with prefix.
    void removeLines(const QString& table, const QString& prefix)
    {
        const QString path = m_dir.path() + QStringLiteral("/tables/") + table + QStringLiteral(".csv");
        QStringList kept;
        for (const QString& l : QString::fromUtf8(ReadBytes(path)).split(u'\n'))
            if (!l.startsWith(prefix))
                kept << l;
        WriteBytes(path, kept.join(u'\n').toUtf8());
    }

private:
    static void Copy(const QString& from, const QString& to)
    {
        QDir src(from);
        QDir().mkpath(to);
        for (const QFileInfo& fi : src.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (fi.isDir())
                Copy(fi.filePath(), to + u'/' + fi.fileName());
            else
                QFile::copy(fi.filePath(), to + u'/' + fi.fileName());
        }
    }
    QTemporaryDir m_dir;
};

// A client module that talks to the server as the service account.
inline std::unique_ptr<TZL24_ClientModule> ServiceClient(const TestServer& server)
{
    auto client = std::make_unique<TZL24_ClientModule>(nullptr, Settings::Get());
    RestConnection& c = client->DSRestConnection1();
    c.setHost(server.host());
    c.setPort(server.port());
    c.setUserName(QStringLiteral("Antragsteller"));
    c.setPassword(TestServer::ServicePassword());
    return client;
}

// Logs a clerk in as policy mode does; a clerk without a password chooses this one first.
// False (the module has shown why) when the server refuses.
inline bool LoginClerk(Tdm_start& module, const QString& user, const QString& password)
{
    const QString hash =
        QString::fromLatin1(QCryptographicHash::hash(password.toLatin1(), QCryptographicHash::Md5).toHex().toUpper());
    if (module.LoginUserExists(user) == UE_NEW_PASSWORD) {
        module.ResetREST_UsernameAndPassword(user, QString());
        if (!module.LoginUserSavePassword(user, hash))
            return false;
    }
    module.ResetREST_UsernameAndPassword(user, password);
    return module.LoginUserAndGetData(user, hash);
}

// One server for a whole test suite; each test gets a fresh client and module.
class StartModuleTest : public ::testing::Test {
protected:
    static void LaunchServer(const TestServer::Options& options = {})
    {
        server = std::make_unique<TestServer>(options);
        ASSERT_TRUE(server->isRunning());
    }
    static void StopServer() { server.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(server && server->isRunning());
        ClearCalls();
        ClearFaults();
        client = ServiceClient(*server);
        module = std::make_unique<Tdm_start>(client.get(), loadAtCreate());
        module->pause = [this](int ms) { pauses << ms; };
    }
    void TearDown() override
    {
        module.reset();
        client.reset();
    }
    virtual bool loadAtCreate() const { return false; }

    // Call log of the server (method empty: all calls).
    static QJsonArray Calls(const QString& method = QString()) { return server->calls(method); }
    static QJsonArray Args(const QString& method, int index = 0)
    {
        return Calls(method).at(index).toObject().value(QStringLiteral("args")).toArray();
    }
    static void ClearCalls() { server->clearCalls(); }
    static void ClearFaults() { server->clearFaults(); }
    // action: "error", "false" or "drop"; nth counts the method's calls from now on.
    static void AddFault(const QString& method, int nth, const QString& action, const QString& text = QString())
    {
        server->addFault(method, nth, action, text);
    }
    static void PutClerk(const QJsonObject& clerk) { server->putClerk(clerk); }
    // False when the server does not know the fault action.
    static bool TryAddFault(const QString& method, int nth, const QString& action, const QString& text = QString())
    {
        try {
            AddFault(method, nth, action, text);
            return true;
        } catch (const NetError&) {
            return false;
        }
    }

    static inline std::unique_ptr<TestServer> server;
    std::unique_ptr<TZL24_ClientModule> client;
    std::unique_ptr<Tdm_start> module;
    QList<int> pauses;
};

}  // namespace zl24::test
