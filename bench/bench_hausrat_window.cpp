// The household window as a clerk and a broker meet it, against the reference server on
// 127.0.0.1 (with the demo's contracts), in the real main window:
//   - opening the window and loading a household contract from the server until the
//     window is painted (aim < 400 ms); the first run in the fresh process, then a
//     median over new windows;
//   - one keystroke in the living-area edit (a digit and Enter) until the premium label
//     shows the new premium (aim < 5 ms);
//   - GeneratePdf of the application (aim < 80 ms, < 30 MB extra);
//   - the window with its module (aim < 40 MB).
// Anchor: a bare Qt window shown and closed in the same process, with the ratios.
#include "bench_util.h"
#include "program_bench_env.h"

#include "base/start/start_fixture.h"

#include "base/d_start.h"
#include "platform/data/tablefile.h"
#include "platform/format/datetime.h"
#include "platform/system/system.h"
#include "platform/widgets/dbwidgets.h"
#include "support/testenv.h"
#include "support/windows.h"
#include "tariffwindows/u_hausrattarif.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <cstdio>
#include <memory>

using namespace zl24;

namespace {

constexpr qint64 kDemoContract = 1070;   // KX300101, a household policy of the demo

QString g_error;
std::vector<double> g_openMs, g_keyMs, g_pdfMs, g_windowMs;
double g_firstOpenMs = 0, g_firstPdfMs = 0, g_pdfExtraMb = 0, g_windowMb = 0;
Tf_start* g_main = nullptr;

// The clerk's login as the login dialog does it (a first login chooses the password).
bool Login(const QString& user) { return test::LoginClerk(*dm_start, user, QStringLiteral("Demo-") + user); }

TF_HausratTarif* Window() { return qobject_cast<TF_HausratTarif*>(g_main->kx24); }

// A new household window in the main window with the demo contract loaded and painted.
double OpenAndLoad()
{
    if (TF_Modul* old = g_main->kx24) {
        g_main->kx24 = nullptr;
        if (QWidget* sub = old->parentWidget())
            delete sub;
        else
            delete old;
        QCoreApplication::processEvents();
    }
    QElapsedTimer t;
    t.start();
    g_main->ShowHausratTarif();
    TF_HausratTarif* kx = Window();
    if (!kx) {
        g_error = QStringLiteral("household window not created");
        return 0;
    }
    kx->LoadAntragFromServer(kDemoContract, 2);
    kx->repaint();
    QCoreApplication::processEvents();
    const double ms = t.nsecsElapsed() / 1e6;
    if (kx->GetCurrentAntragID() != kDemoContract && g_error.isEmpty())
        g_error = QStringLiteral("contract not loaded");
    return ms;
}

void BM_OpenAndLoadContract(benchmark::State& state) { bench::RunTimed(state, g_error, g_openMs, OpenAndLoad); }

// One keystroke: the living area gets one more digit and Enter; until the label shows it.
double Keystroke()
{
    TF_HausratTarif* kx = Window();
    auto* edit = kx->findChild<QLineEdit*>(QStringLiteral("e_wohnflaeche"));
    auto* label = kx->findChild<QLabel*>(QStringLiteral("l_cJahresbruttobeitrag"));
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, QStringLiteral("8"));
    const QString before = label->text();
    QElapsedTimer t;
    t.start();
    // 81 to 89 m²: every keystroke a new premium.
    QTest::keyClick(edit, char('1' + int(g_keyMs.size() % 9)));
    QTest::keyClick(edit, Qt::Key_Return);
    const double ms = t.nsecsElapsed() / 1e6;
    if (label->text() == before && g_error.isEmpty())
        g_error = QStringLiteral("premium label did not change");
    return ms;
}

void BM_KeystrokeToPremium(benchmark::State& state) { bench::RunTimed(state, g_error, g_keyMs, Keystroke); }

double OnePdf()
{
    // A new file each time: replacing one waits 200 ms for a viewer that may hold it.
    const QString dir = Window()->GetLocalModulPath() + QStringLiteral("Dokumente");
    for (const QString& f : QDir(dir).entryList({QStringLiteral("*.pdf")}, QDir::Files))
        QFile::remove(dir + u'/' + f);
    QElapsedTimer t;
    t.start();
    const QString pdf = Window()->GeneratePdf(dtAntrag, false, false, QString(), QString());
    const double ms = t.nsecsElapsed() / 1e6;
    if (pdf.isEmpty() && g_error.isEmpty())
        g_error = QStringLiteral("no PDF");
    return ms;
}

void BM_GeneratePdf(benchmark::State& state) { bench::RunTimed(state, g_error, g_pdfMs, OnePdf); }

void BM_BareWindow(benchmark::State& state) { bench::BareWindows(state, g_windowMs); }

}  // namespace

BENCHMARK(BM_OpenAndLoadContract)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_KeystrokeToPremium)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(50);
BENCHMARK(BM_GeneratePdf)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);
BENCHMARK(BM_BareWindow)->Unit(benchmark::kMillisecond)->Iterations(30);

int main(int argc, char** argv)
{
    test::PrepareEnvironment();
    QApplication app(argc, argv);
    test::PrepareFolders();
    benchmark::Initialize(&argc, argv);
    bench::ProgramEnvOptions o;
    o.registerWindow = [] { TF_HausratTarif::Register(); };
    o.server = test::TestServer::Options::Demo();
    auto env = std::make_unique<bench::ProgramEnv>(o);
    RecordingPresenter& messages = env->messages;
    g_main = env->main;
    g_error = env->error;
    if (g_main && !Login(QStringLiteral("sb.mueller")))
        g_error = QStringLiteral("clerk login failed");
    if (g_error.isEmpty()) {
        // First run in the fresh process: the window's memory and its first load.
        const long before = bench::StatusKb("VmRSS");
        g_firstOpenMs = OpenAndLoad();
        g_windowMb = (bench::StatusKb("VmRSS") - before) / 1024.0;
        const QString vorlagen = Window()->GetLocalModulPath() + QStringLiteral("Vorlagen");
        QDir().mkpath(vorlagen);
        QFile::copy(QStringLiteral(ZL24_SOURCE_DIR "/data/templates/Vorlage_Antrag_KX24.fr3"),
                    vorlagen + QStringLiteral("/Vorlage_Antrag_KX24.fr3"));
        const long beforePdf = bench::StatusKb("VmRSS");
        bench::ResetPeakRss();
        g_firstPdfMs = OnePdf();
        g_pdfExtraMb = (bench::StatusKb("VmHWM") - beforePdf) / 1024.0;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const QString said = messages.texts().join(u'|');
    env.reset();
    if (!g_error.isEmpty()) {
        std::fprintf(stderr, "%s | %s\n", qPrintable(g_error), qPrintable(said));
        return 1;
    }
    using bench::Median;
    const double open = Median(g_openMs), key = Median(g_keyMs), pdf = Median(g_pdfMs), window = Median(g_windowMs);
    auto ratio = [window](double v) { return window > 0 ? v / window : 0.0; };
    std::printf("\nOpen the household window and load a contract until painted: first run %.1f ms; median %.1f ms over "
                "%zu new windows (aim < 400 ms)\n",
                g_firstOpenMs, open, g_openMs.size());
    std::printf("One keystroke in the living-area edit to the premium label updated: median %.2f ms over %zu (aim < 5 ms)\n",
                key, g_keyMs.size());
    std::printf("GeneratePdf of the application: first run %.1f ms, %.1f MB extra; median %.1f ms over %zu (aim < 80 ms, "
                "< 30 MB)\n",
                g_firstPdfMs, g_pdfExtraMb, pdf, g_pdfMs.size());
    std::printf("The window with its module: %.1f MB (aim < 40 MB)\n", g_windowMb);
    std::printf("Bare Qt window shown and closed: median %.2f ms; ratios: open+load %.1f : 1, keystroke %.2f : 1, PDF %.1f : 1\n",
                window, ratio(open), ratio(key), ratio(pdf));
    return 0;
}
