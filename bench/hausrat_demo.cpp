// Shows the household window against the reference server with its demo records, for a
// look at it (screenshots at 1280x800): hausrat_demo PAGE, PAGE 0 to 3 the broker's way
// with a filled application, 4 the policy page with the demo contract KX300101 loaded.
#include "base/d_start.h"
#include "base/start/start_fixture.h"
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
#include "tariffwindows/u_hausrattarif.h"

#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cstdio>

using namespace zl24;

namespace {

// Writes one field and posts the row at once. It calls edit only from the Browse state, so a row
// already being edited or inserted is carried on with and then posted.
void Set(MemTable& t, const char* field, const QVariant& v)
{
    if (t.state() == TableState::Browse)
        t.edit();
    t.fieldByName(QString::fromLatin1(field)).setValue(v);
    t.post();
}

}  // namespace

int main(int argc, char** argv)
{
    // Comes before the QApplication, which reads its environment, such as the platform choice,
    // when it is constructed.
    test::PrepareEnvironment();
    QApplication app(argc, argv);
    test::PrepareFolders();
    // Without an argument the page is 1. Text that is not a number becomes 0, which shows the
    // first page with nothing filled in.
    const int page = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1;
    RecordingPresenter messages;
    messages.answer(MsgButton::Yes);
    test::TestServer server(test::TestServer::Options::Demo());
    if (!server.isRunning()) {
        std::fprintf(stderr, "reference server did not start\n");
        return 1;
    }
    // Holds the settings, the configuration and the documents folder of this run. It is declared
    // before program, so it is removed only after the program object has been destroyed.
    QTemporaryDir home;
    const QString prog = home.path() + QStringLiteral("/program");
    QDir().mkpath(prog);
    SystemInfo::setDocumentsDir(home.path() + QStringLiteral("/Documents"));
    SystemInfo::setProgramDir(prog);
    SystemInfo::setUserName(QStringLiteral("demo.nutzer"));
    Settings::setFilePath(prog + QStringLiteral("/zelvanto24.ini"));
    QFile ini(prog + QStringLiteral("/configuration.ini"));
    ini.open(QIODevice::WriteOnly);
    ini.write(QStringLiteral("[REST]\nREST_SERVER=127.0.0.1\nREST_PORT=%1\n").arg(server.port()).toUtf8());
    // Closed here so that the server's address and port are on disk before the program starts.
    ini.close();
    FtpSettings ftp;
    ftp.host = QStringLiteral("127.0.0.1");
    // Nothing listens on this port, so the template update fails quickly instead of reaching an
    // FTP server.
    ftp.port = test::ClosedPort();
    ftp.connectTimeoutSeconds = 1;
    SetDokumentUpdateFtpSettings(ftp);
    MemTable broker(QStringLiteral("Maklerdaten"));
    broker.setFieldDefs({{QStringLiteral("Typ"), FieldType::Int32}, {QStringLiteral("Name"), FieldType::String, 200},
                         {QStringLiteral("VM_Nr"), FieldType::String, 30}});
    broker.open();
    // The values follow the order of the field definitions above: Typ, Name, VM_Nr.
    broker.appendRowRaw({1, QStringLiteral("Anna Muster"), QStringLiteral("12345-67")});
    const QString file = GetBeraterdatenFile(bMaklerdaten);
    QDir().mkpath(QFileInfo(file).absolutePath());
    SaveTableFile(broker, file);
    TF_HausratTarif::Register();
    // Replaces the login with a fixed demo clerk. The function reads dm_start only when it is
    // called, so it can be set before CreateModules runs.
    TF_KXWDTarifBase::SetLogin(
        [](QWidget*) { return test::LoginClerk(*dm_start, QStringLiteral("sb.mueller"), QStringLiteral("Demo-sb.mueller")); });

    TProgramStart program;
    program.CreateModules();
    Tf_start* main = program.CreateMainWindow();
    if (!main)
        return 1;
    main->timer_checkUpdate->stop();
    main->resize(1280, 800);
    main->showMaximized();
    bool shown = false;
    QObject::connect(main, &Tf_start::FirstShowDone, main, [&shown] { shown = true; });
    test::WaitFor([&shown] { return shown; });
    // Stopped a second time, since events have been processed since the first stop and the timer
    // may have been started again.
    main->timer_checkUpdate->stop();
    main->ShowHausratTarif();
    auto* kx = qobject_cast<TF_HausratTarif*>(main->kx24);
    if (!kx)
        return 1;
    test::WaitFor([kx] { return kx->firstStart; });
    Tdm_hausrattarif& m = *kx->GetDatamodule();
    QTabWidget* pc = kx->PageControl();

    if (page == 4) {
        kx->PolicierungShortcut();
        kx->LoadAntragFromServer(1070, 2);
    } else if (page > 0) {
        // The consent time is posted before the button is updated, and the application fields
        // follow after that.
        Set(m.q_antrag, "EinwilligErklAkzeptiertAm", QVariant(Now()));
        kx->ShowEinwilligungserklaerungWeiterButton();
        MemTable& l = m.q_leistungen;
        Set(l, "PLZ", QStringLiteral("20095"));
        Set(l, "Ort", QStringLiteral("Hamburg"));
        Set(l, "Strasse", QStringLiteral("Mönckebergstraße"));
        Set(l, "HNr", QStringLiteral("7"));
        Set(l, "Wohnflaeche", 80);
        Set(l, "Immobilienart", 1);
        Set(l, "BauartKlasse", 1);
        Set(l, "Glasversicherung", 1);
        // Set writes only to the table, so the window is told of the floor area separately. The
        // number must be the same as the one written to Wohnflaeche.
        kx->WohnflaecheChanged(80);
        MemTable& a = m.q_antrag;
        Set(a, "Geschlecht", 2);
        Set(a, "name", QStringLiteral("Weber"));
        Set(a, "vorname", QStringLiteral("Jana"));
        Set(a, "geburtsdatum", EncodeDate(1988, 1, 30));
        Set(a, "email", QStringLiteral("jana.weber@example.org"));
        Set(a, "Adresse", QStringLiteral("Mönckebergstraße 7"));
        Set(a, "plz", QStringLiteral("20095"));
        Set(a, "ort", QStringLiteral("Hamburg"));
        Set(a, "kontoinhaber", QStringLiteral("Jana Weber"));
        Set(a, "iban", QStringLiteral("DE02120300000000202051"));
        Set(a, "VorversicherungNichtZahlung", 2);
        Set(a, "VorversicherungSchaeden", 2);
        // Called once, after the last field, so that it works on the complete application.
        m.RefreshAll();
    }
    // Enables the tabs up to the wanted one: page 2 enables 1 and 2, page 4 enables 1 to 3, and
    // page 0 none.
    for (int i = 1; i <= page && i <= 3; ++i)
        pc->setTabEnabled(i, true);
    pc->setCurrentIndex(page);
    return app.exec();
}
