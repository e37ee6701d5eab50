#pragma once
// The program's start against the reference server: a private home (documents folder
// and program folder with a configuration.ini that points at the server), the start
// order of the program (modules, main window) and access to the server's call log and
// fault injection. Messages are scripted through a recording presenter.
#include "base/ZL24_ClientModule.h"
#include "base/d_start.h"
#include "base/settings.h"
#include "base/u_FtpComm.h"
#include "base/u_hilfsfunktionen.h"
#include "platform/data/memtable.h"
#include "platform/data/tablefile.h"
#include "platform/net/httpclient.h"
#include "platform/system/messages.h"
#include "platform/system/system.h"
#include "shell/u_modul.h"
#include "shell/u_start.h"
#include "shell/u_updateChecker.h"
#include "shell/u_updateDokument.h"
#include "support/testenv.h"
#include "support/testserver.h"
#include "support/windows.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace zl24::test {

// A port on 127.0.0.1 on which nothing listens.
inline int ClosedPort()
{
    QTcpServer s;
    s.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    const int port = s.serverPort();
    s.close();
    return port;
}

// A tariff window that records what the main window asks of it.
class FakeModul : public TF_Modul {
    Q_OBJECT
public:
    explicit FakeModul(TModulTyp typ, QWidget* parent = nullptr) : TF_Modul(parent), m_typ(typ)
    {
        setWindowTitle(QStringLiteral("Tarif %1").arg(int(typ)));
        setMinimumSize(200, 150);
    }
    TModulTyp GetModuleType() override { return m_typ; }
    void Antrag_New() override { calls << QStringLiteral("Antrag_New"); }
    void Antrag_Save() override { calls << QStringLiteral("Antrag_Save"); }
    void Antrag_Load(const QString& f) override { calls << QStringLiteral("Antrag_Load:") + f; }
    void ShowAntragHistorie() override { calls << QStringLiteral("ShowAntragHistorie"); }
    void ShowAntragFehlendePolicen() override { calls << QStringLiteral("ShowAntragFehlendePolicen"); }
    void ShowAntragNotwendigeDynamisierung() override { calls << QStringLiteral("Dynamisierung"); }
    qint64 GetCurrentAntragID() override { return antragID; }
    void EnableDatasets(bool on) override { calls << QStringLiteral("EnableDatasets:%1").arg(on); }

    QStringList calls;
    qint64 antragID = 0;

private:
    TModulTyp m_typ;
};

// Registers fake windows for the three products while it lives.
class FakeFactories {
public:
    FakeFactories()
    {
        for (TModulTyp t : {mtRN24, mtKX24, mtWD24})
            Tf_start::RegisterModulFactory(t, [t](QWidget* parent) { return new FakeModul(t, parent); });
    }
    ~FakeFactories()
    {
        for (TModulTyp t : {mtRN24, mtKX24, mtWD24})
            Tf_start::RegisterModulFactory(t, nullptr);
    }
};

class ShellTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { LaunchServer(); }
    static void TearDownTestSuite() { server.reset(); }
    static void LaunchServer(const TestServer::Options& options = {})
    {
        server = std::make_unique<TestServer>(options);
        ASSERT_TRUE(server->isRunning());
    }

    void SetUp() override
    {
        ASSERT_TRUE(server && server->isRunning());
        ClearCalls();
        ClearFaults();
        home = std::make_unique<QTemporaryDir>();
        QDir(home->path()).mkpath(QStringLiteral("Documents"));
        QDir(home->path()).mkpath(QStringLiteral("program"));
        SystemInfo::setDocumentsDir(home->path() + QStringLiteral("/Documents"));
        SystemInfo::setProgramDir(programDir());
        SystemInfo::setUserName(QStringLiteral("h12.nutzer"));
        Settings::setFilePath(programDir() + QStringLiteral("/zelvanto24.ini"));
        WriteConfiguration(server->port());
        // The template update at the first show finds no FTP server; the update check, if
        // it ever runs, asks the reference server.
        FtpSettings ftp;
        ftp.host = QStringLiteral("127.0.0.1");
        ftp.port = ClosedPort();
        ftp.connectTimeoutSeconds = 2;
        SetDokumentUpdateFtpSettings(ftp);
        // The template update window's pauses are only there to be seen.
        SetDokumentUpdatePause([](int) {});
        UpdateSettings update;
        update.host = QStringLiteral("127.0.0.1:%1/files").arg(server->port());
        SetUpdateSettings(update);
    }

    void TearDown() override
    {
        program.reset();
        SetDokumentUpdateFtpSettings(std::nullopt);
        SetDokumentUpdatePause(nullptr);
        SetUpdateSettings({});
        SystemInfo::setProgramDir(QString());
        SystemInfo::setUserName(QString());
        SystemInfo::setDocumentsDir(RunDir() + QStringLiteral("/Documents"));
        Settings::setFilePath(QString());
        home.reset();
    }

    QString programDir() const { return home->path() + QStringLiteral("/program"); }
    QString zl24Dir() const { return home->path() + QStringLiteral("/Documents/ZL24"); }

    void WriteConfiguration(int port, bool testsystem = false)
    {
        QFile f(programDir() + QStringLiteral("/configuration.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QStringLiteral("[REST]\nREST_SERVER=127.0.0.1\nREST_PORT=%1\n[SONSTIGES]\nIstTestsystem=%2\n")
                    .arg(port)
                    .arg(testsystem ? 1 : 0)
                    .toUtf8());
    }

    // The broker file as the dialog writes it.
    void WriteBroker(int typ, const QString& name = QStringLiteral("Anna Muster"),
                     const QString& vmNr = QStringLiteral("12345-67"))
    {
        MemTable t(QStringLiteral("Maklerdaten"));
        t.setFieldDefs({{QStringLiteral("Typ"), FieldType::Int32},
                        {QStringLiteral("Name"), FieldType::String, 200},
                        {QStringLiteral("VM_Nr"), FieldType::String, 30}});
        t.open();
        t.append();
        t[QStringLiteral("Typ")].setAsInteger(typ);
        t[QStringLiteral("Name")].setValue(name);
        t[QStringLiteral("VM_Nr")].setValue(vmNr);
        t.post();
        const QString file = GetBeraterdatenFile(bMaklerdaten);
        QDir().mkpath(QFileInfo(file).absolutePath());
        SaveTableFile(t, file);
    }

    // The modules of the program in their order; the retry pauses are recorded.
    void CreateModules()
    {
        program = std::make_unique<TProgramStart>();
        program->CreateModules();
        ASSERT_NE(dm_start, nullptr);
        dm_start->pause = [this](int ms) { pauses << ms; };
    }

    // The modules and the main window with its start-up checks; null when the start was
    // abandoned.
    Tf_start* Start()
    {
        CreateModules();
        Tf_start* w = program->CreateMainWindow();
        if (w)
            w->timer_checkUpdate->stop();
        return w;
    }

    // Shows the main window and waits for the first show (templates, product menu).
    void ShowMain(Tf_start* w)
    {
        bool shown = false;
        QObject::connect(w, &Tf_start::FirstShowDone, w, [&shown] { shown = true; });
        w->resize(1400, 900);
        w->show();
        ASSERT_TRUE(WaitFor([&shown] { return shown; }));
        w->timer_checkUpdate->stop();
    }

    // Call log of the server (method empty: all calls).
    static QJsonArray Calls(const QString& method = QString()) { return server->calls(method); }
    static QStringList CallUsers(const QString& method)
    {
        QStringList users;
        for (const auto& c : Calls(method))
            users << c.toObject().value(QStringLiteral("user")).toString();
        return users;
    }
    static void ClearCalls() { server->clearCalls(); }
    static void ClearFaults() { server->clearFaults(); }
    static void AddFault(const QString& method, int nth, const QString& action, const QString& text = QString())
    {
        server->addFault(method, nth, action, text);
    }
    static void PutClerk(const QJsonObject& clerk) { server->putClerk(clerk); }

    static inline std::unique_ptr<TestServer> server;
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<TProgramStart> program;
    RecordingPresenter messages;
    QList<int> pauses;
};

}  // namespace zl24::test
