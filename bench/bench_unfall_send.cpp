// The accident window's documents and transmission against the reference server on
// 127.0.0.1, in the real main window:
//   - GeneratePdf of a six-person application (the application's PDF from its template):
//     first run of the process, median of the later runs, and the memory it adds;
//   - "Antrag übermitteln" from the click to the end: the transmission, the PDF, the mail
//     window prepared and the mail with its attachment sent; the time the mail window
//     waits for the user's click is taken out (the click comes as soon as it is shown).
// Anchor: a bare Qt window shown and closed in the same process, with the ratio.
#include "base/d_configuration.h"
#include "base/d_start.h"
#include "base/settings.h"
#include "base/u_FtpComm.h"
#include "base/u_hilfsfunktionen.h"
#include "bench_util.h"
#include "platform/data/tablefile.h"
#include "platform/format/datetime.h"
#include "platform/system/messages.h"
#include "platform/system/system.h"
#include "records/u_email_daten.h"
#include "shell/u_start.h"
#include "shell/u_updateChecker.h"
#include "shell/u_updateDokument.h"
#include "support/testenv.h"
#include "shell/start/shell_fixture.h"
#include "support/testserver.h"
#include "support/windows.h"
#include "tariffwindows/u_unfalltarif.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

using namespace zl24;
using zl24::bench::Median;

namespace {

std::vector<double> g_pdfMs, g_sendMs, g_windowMs;
double g_firstPdfMs = 0, g_pdfExtraMb = 0;
QString g_error;

// The program as a broker starts it: configuration pointing at the server, a broker
// file, the main window with the accident window open.
struct Env {
    std::unique_ptr<test::TestServer> server;
    QTemporaryDir home;
    RecordingPresenter messages;
    std::unique_ptr<TProgramStart> program;
    Tf_start* main = nullptr;
    TF_Unfalltarif* rn = nullptr;

    Env()
    {
        server = std::make_unique<test::TestServer>();
        if (!server->isRunning()) {
            g_error = QStringLiteral("reference server did not start");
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
            g_error = QStringLiteral("main window not created");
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
            g_error = QStringLiteral("accident window not shown");
            return;
        }
        const QString vorlagen = rn->GetLocalModulPath() + QStringLiteral("Vorlagen");
        QDir().mkpath(vorlagen);
        QFile::copy(QStringLiteral(ZL24_SOURCE_DIR "/data/templates/Vorlage_Antrag_RN24.fr3"),
                    vorlagen + QStringLiteral("/Vorlage_Antrag_RN24.fr3"));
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

Env* g_env = nullptr;

double OnePdf()
{
    QElapsedTimer t;
    t.start();
    const QString pdf = g_env->rn->GeneratePdf(dtAntrag);
    const double ms = t.nsecsElapsed() / 1e6;
    if (pdf.isEmpty() && g_error.isEmpty())
        g_error = QStringLiteral("no PDF: ") + g_env->messages.texts().join(u'|');
    return ms;
}

void BM_GeneratePdf(benchmark::State& state)
{
    if (!g_error.isEmpty()) {
        state.SkipWithError(qPrintable(g_error));
        return;
    }
    for (auto _ : state) {
        const double ms = OnePdf();
        g_pdfMs.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
}

// One "Antrag übermitteln" with the send button clicked as soon as the mail window shows.
double OneTransmission()
{
    QElapsedTimer t;
    qint64 shownAt = -1, clickedAt = -1;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* f = qobject_cast<Tf_email_daten*>(QApplication::activeModalWidget());
        if (!f || shownAt >= 0)
            return;
        shownAt = t.nsecsElapsed();
        for (QPushButton* b : f->findChildren<QPushButton*>()) {
            if (b->text() == QStringLiteral("Antrag übermitteln")) {
                clickedAt = t.nsecsElapsed();
                b->click();
                break;
            }
        }
    });
    poll.start();
    auto* button = g_env->rn->findChild<QPushButton*>(QStringLiteral("b_antragUebermitteln"));
    t.start();
    button->click();
    const double ms = (t.nsecsElapsed() - (clickedAt - shownAt)) / 1e6;
    poll.stop();
    if ((shownAt < 0 || g_env->rn->GetCurrentAntragID() <= 0) && g_error.isEmpty())
        g_error = QStringLiteral("transmission failed: ") + g_env->messages.texts().join(u'|');
    return ms;
}

void BM_AntragUebermitteln(benchmark::State& state)
{
    if (!g_error.isEmpty()) {
        state.SkipWithError(qPrintable(g_error));
        return;
    }
    for (auto _ : state) {
        const double ms = OneTransmission();
        g_sendMs.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
}

// The anchor: a bare window with one label, shown and closed.
void BM_BareWindow(benchmark::State& state)
{
    for (auto _ : state)
        g_windowMs.push_back(bench::BareWindowMs());
}

}  // namespace

BENCHMARK(BM_GeneratePdf)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);
BENCHMARK(BM_AntragUebermitteln)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
BENCHMARK(BM_BareWindow)->Unit(benchmark::kMillisecond)->Iterations(30);

int main(int argc, char** argv)
{
    test::PrepareEnvironment();
    QApplication app(argc, argv);
    test::PrepareFolders();
    benchmark::Initialize(&argc, argv);
    {
        Env env;
        g_env = &env;
        if (g_error.isEmpty()) {
            // The first PDF of the process: template and fonts read cold; its added memory.
            const long before = bench::StatusKb("VmRSS");
            bench::ResetPeakRss();
            g_firstPdfMs = OnePdf();
            g_pdfExtraMb = (bench::StatusKb("VmHWM") - before) / 1024.0;
        }
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        g_env = nullptr;
    }
    if (!g_error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(g_error));
        return 1;
    }
    const double pdf = Median(g_pdfMs), send = Median(g_sendMs), window = Median(g_windowMs);
    auto ratio = [window](double v) { return window > 0 ? v / window : 0.0; };
    std::printf("\nGeneratePdf, six-person application: first run %.1f ms, %.1f MB extra; median %.1f ms over %zu runs "
                "(aim < 150 ms, < 40 MB)\n",
                g_firstPdfMs, g_pdfExtraMb, pdf, g_pdfMs.size());
    std::printf("\"Antrag übermitteln\" (send, PDF, mail with attachment; without the user's time in the mail window): "
                "median %.1f ms over %zu runs (aim < 1 s)\n",
                send, g_sendMs.size());
    std::printf("Bare Qt window shown and closed: median %.2f ms; ratios: PDF %.1f : 1, transmission %.1f : 1\n", window,
                ratio(pdf), ratio(send));
    return 0;
}
