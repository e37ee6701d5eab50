#pragma once
// The record windows against the reference server with its demo applications and
// contracts: one server for a suite (a copy of the demo data with a contract whose ids
// lie beyond 32 bits), a client module and a start data module for each test, a clerk
// of the demo logged in, the wait message and the messages recorded, the documents
// folder in a fresh temporary folder.
#include "base/ZL24_ClientModule.h"
#include "base/d_start.h"
#include "base/settings.h"
#include "base/start/start_fixture.h"
#include "platform/system/messages.h"
#include "platform/system/system.h"
#include "records/u_antrag_search.h"
#include "support/testenv.h"
#include "support/testserver.h"
#include "support/windows.h"

#include <QApplication>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace zl24::test {

// The demo's clerks: the first has every right, the second may not delete.
inline const QString kMueller = QStringLiteral("sb.mueller");
inline const QString kSchmidt = QStringLiteral("sb.schmidt");

// The contract whose two versions have ids beyond 32 bits.
inline constexpr qint64 kBigFirst = 5000000001LL;
inline constexpr qint64 kBigSecond = 5000000002LL;

class RecordsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        data = std::make_unique<DemoDataCopy>();
        AddBigContract(data->path() + QStringLiteral("/demo/Antraege.csv"));
        StartServer();
    }
    static void StartServer()
    {
        server.reset();
        TestServer::Options o = TestServer::Options::Demo();
        o.dataDir = data->path();
        server = std::make_unique<TestServer>(o);
        ASSERT_TRUE(server->isRunning()) << server->output().toStdString();
    }
    static void TearDownTestSuite()
    {
        server.reset();
        data.reset();
    }

    void SetUp() override
    {
        ASSERT_TRUE(server && server->isRunning());
        server->clearCalls();
        server->clearFaults();
        home = std::make_unique<QTemporaryDir>();
        SystemInfo::setDocumentsDir(home->path());
        client = ServiceClient(*server);
        module = std::make_unique<Tdm_start>(client.get(), true);
        ASSERT_EQ(dm_start, module.get());
        module->loadingMessage.show = [this](const QString& t) { wait << QStringLiteral("show:") + t; };
        module->loadingMessage.hide = [this] { wait << QStringLiteral("hide"); };
        messages.clear();
    }

    void TearDown() override
    {
        // The search dialog lives as long as the program and keeps its search text and
        // position: the next test starts with a new one.
        QList<QPointer<TF_AntragSearch>> dialogs;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<TF_AntragSearch*>(w))
                dialogs << d;
        for (const QPointer<TF_AntragSearch>& d : dialogs)
            delete d.data();
        module.reset();
        client.reset();
        SystemInfo::setDocumentsDir(RunDir() + QStringLiteral("/Documents"));
        home.reset();
        if (m_changesServer)
            StartServer();   // the next test finds the demo records as they were
    }

    // The test changes records on the server.
    void ChangesServer() { m_changesServer = true; }

    // Logs the demo clerk in as policy mode does (a first login chooses the password).
    void LoginAs(const QString& user)
    {
        ASSERT_TRUE(LoginClerk(*module, user, QStringLiteral("Demo-") + user)) << messages.texts().join(u'|').toStdString();
        server->clearCalls();
        messages.clear();
    }

    // The arguments of the calls of a method since the last clearing, oldest first.
    static QList<QJsonArray> Args(const QString& method)
    {
        QList<QJsonArray> out;
        for (const auto& c : server->calls(method))
            out << c.toObject().value(QStringLiteral("args")).toArray();
        return out;
    }
    // The arguments of the last call of a method since the last clearing; empty when none.
    static QJsonArray LastArgs(const QString& method)
    {
        const QList<QJsonArray> all = Args(method);
        return all.isEmpty() ? QJsonArray() : all.last();
    }
    static void AddFault(const QString& method, const QString& action, const QString& text = QString())
    {
        server->addFault(method, 1, action, text);
    }

    static inline std::unique_ptr<DemoDataCopy> data;
    static inline std::unique_ptr<TestServer> server;
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<TZL24_ClientModule> client;
    std::unique_ptr<Tdm_start> module;
    RecordingPresenter messages;
    QStringList wait;

private:
    bool m_changesServer = false;

    // Two versions of an accident contract, with the columns of the demo file.
    static void AddBigContract(const QString& path)
    {
        const QStringList lines = QString::fromUtf8(ReadBytes(path)).split(u'\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty());
        const QStringList header = lines.first().split(u';');
        QByteArray out = ReadBytes(path);
        for (qint64 id : {kBigFirst, kBigSecond}) {
            const QHash<QString, QString> values{
                {QStringLiteral("Antrag_ID"), QString::number(id)}, {QStringLiteral("Modul"), QStringLiteral("0")},
                {QStringLiteral("Stamm_ID"), QString::number(kBigFirst)},
                {QStringLiteral("VorgangsNr"), id == kBigFirst ? QStringLiteral("1") : QStringLiteral("2")},
                {QStringLiteral("Status"), QStringLiteral("20")}, {QStringLiteral("VertragsStatus"), QStringLiteral("20")},
                {QStringLiteral("Quelle"), QStringLiteral("1")}, {QStringLiteral("AlsVertrag"), QStringLiteral("1")},
                {QStringLiteral("Mitgliedsprefix"), QStringLiteral("RN")}, {QStringLiteral("MitgliedsNr"), QStringLiteral("700701")},
                {QStringLiteral("Name"), QStringLiteral("Groß")}, {QStringLiteral("Vorname"), QStringLiteral("Zahl")},
                {QStringLiteral("VertragsBeginn"), QStringLiteral("{HEUTE-100}")},
                {QStringLiteral("GesamtsummeJahr"), id == kBigFirst ? QStringLiteral("100") : QStringLiteral("110")},
                {QStringLiteral("Antrag_JSON"),
                 id == kBigFirst ? QStringLiteral("\"{\"\"name\"\":\"\"Groß\"\",\"\"ort\"\":\"\"Bonn\"\"}\"")
                                 : QStringLiteral("\"{\"\"name\"\":\"\"Groß\"\",\"\"ort\"\":\"\"Köln\"\"}\"")}};
            QStringList row;
            for (const QString& h : header)
                row << values.value(h);
            out += row.join(u';').toUtf8() + "\n";
        }
        WriteBytes(path, out);
    }
};

}  // namespace zl24::test
