#pragma once
// The program as a broker starts it for the window benchmarks, against the reference
// server on 127.0.0.1: a private home, the configuration pointing at the server, no FTP
// server for the template update, a broker file, nothing opened with the desktop, and the
// main window shown.
#include "base/d_configuration.h"
#include "base/d_start.h"
#include "base/settings.h"
#include "base/u_FtpComm.h"
#include "base/u_hilfsfunktionen.h"
#include "platform/data/tablefile.h"
#include "platform/system/messages.h"
#include "platform/system/system.h"
#include "shell/start/shell_fixture.h"
#include "shell/u_start.h"
#include "shell/u_updateChecker.h"
#include "shell/u_updateDokument.h"
#include "support/testenv.h"
#include "support/testserver.h"
#include "support/windows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSize>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace zl24::bench {

struct ProgramEnvOptions {
    QSize size{1280, 800};                  // of the main window
    std::function<void()> registerWindow;   // the product window's factory, before the start
    QString brokerEmail;                    // the broker file's e-mail address; none when empty
    test::TestServer::Options server;       // e.g. the demo data
};

struct ProgramEnv {
    std::unique_ptr<test::TestServer> server;
    QTemporaryDir home;
    RecordingPresenter messages;
    std::unique_ptr<TProgramStart> program;
    Tf_start* main = nullptr;

    QString error;   // why the program could not be brought up, empty when it was

    explicit ProgramEnv(const ProgramEnvOptions& o)
    {
        server = std::make_unique<test::TestServer>(o.server);
        if (!server->isRunning()) {
            error = QStringLiteral("reference server did not start");
            return;
        }
        const QString prog = home.path() + QStringLiteral("/program");
        QDir().mkpath(prog);
        QDir().mkpath(home.path() + QStringLiteral("/Documents"));
        SystemInfo::setDocumentsDir(home.path() + QStringLiteral("/Documents"));
        SystemInfo::setProgramDir(prog);
        SystemInfo::setUserName(QStringLiteral("bench.nutzer"));
        Settings::setFilePath(prog + QStringLiteral("/zelvanto24.ini"));
        QFile ini(prog + QStringLiteral("/configuration.ini"));
        ini.open(QIODevice::WriteOnly);
        ini.write(QStringLiteral("[REST]\nREST_SERVER=127.0.0.1\nREST_PORT=%1\n[SONSTIGES]\nIstTestsystem=0\n")
                      .arg(server->port())
                      .toUtf8());
        ini.close();
        FtpSettings ftp;
        ftp.host = QStringLiteral("127.0.0.1");
        ftp.port = test::ClosedPort();
        ftp.connectTimeoutSeconds = 2;
        SetDokumentUpdateFtpSettings(ftp);
        UpdateSettings update;
        update.host = QStringLiteral("127.0.0.1:%1/files").arg(server->port());
        SetUpdateSettings(update);
        WriteBroker(o.brokerEmail);
        Shell::setOpener([](const QString&) { return true; });

        if (o.registerWindow)
            o.registerWindow();
        program = std::make_unique<TProgramStart>();
        program->CreateModules();
        dm_start->pause = [](int) {};
        main = program->CreateMainWindow();
        if (!main) {
            error = QStringLiteral("main window not created");
            return;
        }
        main->timer_checkUpdate->stop();
        bool shown = false;
        QObject::connect(main, &Tf_start::FirstShowDone, main, [&shown] { shown = true; });
        main->resize(o.size);
        main->show();
        test::WaitFor([&shown] { return shown; });
        main->timer_checkUpdate->stop();
    }

    ~ProgramEnv()
    {
        program.reset();
        Shell::setOpener(nullptr);
        SetDokumentUpdateFtpSettings(std::nullopt);
        SetUpdateSettings({});
    }

    ProgramEnv(const ProgramEnv&) = delete;
    ProgramEnv& operator=(const ProgramEnv&) = delete;

    // A broker's file (type 1) of Anna Muster.
    static void WriteBroker(const QString& email)
    {
        MemTable t(QStringLiteral("Maklerdaten"));
        QList<FieldDef> defs{{QStringLiteral("Typ"), FieldType::Int32},
                             {QStringLiteral("Name"), FieldType::String, 200},
                             {QStringLiteral("VM_Nr"), FieldType::String, 30}};
        if (!email.isEmpty())
            defs.append(FieldDef{QStringLiteral("Email"), FieldType::String, 200});
        t.setFieldDefs(defs);
        t.open();
        t.append();
        t[QStringLiteral("Typ")].setAsInteger(1);
        t[QStringLiteral("Name")].setValue(QStringLiteral("Anna Muster"));
        t[QStringLiteral("VM_Nr")].setValue(QStringLiteral("12345-67"));
        if (!email.isEmpty())
            t[QStringLiteral("Email")].setValue(email);
        t.post();
        const QString file = GetBeraterdatenFile(bMaklerdaten);
        QDir().mkpath(QFileInfo(file).absolutePath());
        SaveTableFile(t, file);
    }
};

}  // namespace zl24::bench
