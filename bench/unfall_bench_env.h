#pragma once
// The program as the accident window's benchmarks bring it up against the reference
// server on 127.0.0.1: a private home, the main window with the accident window open and
// a six-person application with a complete applicant.
#include "base/d_configuration.h"
#include "base/d_start.h"
#include "base/settings.h"
#include "base/u_FtpComm.h"
#include "base/u_hilfsfunktionen.h"
#include "platform/data/tablefile.h"
#include "platform/format/datetime.h"
#include "platform/system/messages.h"
#include "platform/system/system.h"
#include "shell/start/shell_fixture.h"
#include "shell/u_start.h"
#include "shell/u_updateChecker.h"
#include "shell/u_updateDokument.h"
#include "support/testenv.h"
#include "support/testserver.h"
#include "support/windows.h"
#include "tariffwindows/u_unfalltarif.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

namespace zl24::bench {

// The program as a broker starts it: configuration pointing at the server, a broker
// file, the main window with the accident window open.
struct Env {
    std::unique_ptr<test::TestServer> server;
    QTemporaryDir home;
    RecordingPresenter messages;
    std::unique_ptr<TProgramStart> program;
    Tf_start* main = nullptr;
    TF_Unfalltarif* rn = nullptr;

    QString error;   // why the program could not be brought up, empty when it was

    // templates: the report templates put into the window's Vorlagen folder.
    explicit Env(const QStringList& templates)
    {
        server = std::make_unique<test::TestServer>();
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
        WriteBroker();
        Shell::setOpener([](const QString&) { return true; });

        TF_Unfalltarif::Register();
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
        main->resize(1400, 900);
        main->show();
        test::WaitFor([&shown] { return shown; });
        main->timer_checkUpdate->stop();
        FillBerufe();
        main->ShowUnfallTarif();
        rn = qobject_cast<TF_Unfalltarif*>(main->rn24);
        if (!rn || !test::WaitFor([this] { return rn->GetDatamodule()->ShowMessages; })) {
            error = QStringLiteral("accident window not shown");
            return;
        }
        const QString vorlagen = rn->GetLocalModulPath() + QStringLiteral("Vorlagen");
        QDir().mkpath(vorlagen);
        for (const QString& name : templates)
            QFile::copy(QStringLiteral(ZL24_SOURCE_DIR "/data/templates/") + name, vorlagen + u'/' + name);
        SixPersons();
    }

    ~Env()
    {
        program.reset();
        Shell::setOpener(nullptr);
        SetDokumentUpdateFtpSettings(std::nullopt);
        SetUpdateSettings({});
    }

    void WriteBroker()
    {
        MemTable t(QStringLiteral("Maklerdaten"));
        t.setFieldDefs({{QStringLiteral("Typ"), FieldType::Int32},
                        {QStringLiteral("Name"), FieldType::String, 200},
                        {QStringLiteral("VM_Nr"), FieldType::String, 30},
                        {QStringLiteral("Email"), FieldType::String, 200}});
        t.open();
        t.append();
        t[QStringLiteral("Typ")].setAsInteger(1);
        t[QStringLiteral("Name")].setValue(QStringLiteral("Anna Muster"));
        t[QStringLiteral("VM_Nr")].setValue(QStringLiteral("12345-67"));
        t[QStringLiteral("Email")].setValue(QStringLiteral("anna.muster@example.org"));
        t.post();
        const QString file = GetBeraterdatenFile(bMaklerdaten);
        QDir().mkpath(QFileInfo(file).absolutePath());
        SaveTableFile(t, file);
    }

    static void FillBerufe()
    {
        MemTable& b = dm_start->q_berufe;
        if (!b.active())
            b.open();
        b.emptyTable();
        b.append();
        b[QStringLiteral("Bezeichnung")].setValue(QStringLiteral("Bürokauffrau"));
        b[QStringLiteral("gefahrengruppe")].setValue(QStringLiteral("A"));
        b.post();
    }

    // Six priced persons and a complete applicant paying by SEPA debit.
    void SixPersons()
    {
        Tdm_unfalltarif& m = *rn->GetDatamodule();
        MemTable& a = m.Formulardaten;
        a.edit();
        auto set = [](MemTable& t, const char* f, const QVariant& v) { t.fieldByName(QString::fromLatin1(f)).setValue(v); };
        set(a, "EinwilligErklAkzeptiertAm", QVariant(Now()));
        a.post();
        MemTable& p = m.Personendaten;
        p.first();
        const int variante = p.fieldByName(QStringLiteral("ZusatzpaketPremium")).asInteger();
        for (int i = 0; i < 6; ++i) {
            if (i == 0) {
                p.first();
                p.edit();
            } else {
                p.append();
                m.initPerson(true, variante);
            }
            set(p, "name", QStringLiteral("Muster"));
            set(p, "vorname", QStringLiteral("Person%1").arg(i + 1));
            p.fieldByName(QStringLiteral("Geburtsdatum")).setAsDateTime(EncodeDate(1970 + i, 3, 1));
            set(p, "taetigkeit", QStringLiteral("Bürokauffrau"));
            set(p, "grundinvaliditaet", 100 + 10 * i);
            set(p, "unfalltod", 50);
            set(p, "BezugsrechtTod", QStringLiteral("gesetzliche Erben"));
            p.post();
        }
        m.RefreshAll();
        a.edit();
        set(a, "Geschlecht", 2);
        set(a, "name", QStringLiteral("Muster"));
        set(a, "vorname", QStringLiteral("Erika"));
        a.fieldByName(QStringLiteral("geburtsdatum")).setAsDateTime(EncodeDate(1980, 2, 1));
        set(a, "email", QStringLiteral("erika.muster@example.org"));
        set(a, "plz", QStringLiteral("10115"));
        set(a, "ort", QStringLiteral("Berlin"));
        set(a, "Adresse", QStringLiteral("Lindenweg 7"));
        set(a, "Zahlart", 2);
        set(a, "kontoinhaber", QStringLiteral("Erika Muster"));
        set(a, "iban", QStringLiteral("DE02120300000000202051"));
        set(a, "VorversicherungNichtZahlung", 2);
        set(a, "IstPolicenversandPerEmail", 2);
        a.post();
        m.CreateAuftragsnummer(QStringLiteral("12345-67"));
        // The print page, as after "Zum Antrag".
        for (int page : {1, 2, 3})
            rn->PageControl()->setTabEnabled(page, true);
        rn->PageControl()->setCurrentIndex(3);
        QCoreApplication::processEvents();
    }
};

}  // namespace zl24::bench
