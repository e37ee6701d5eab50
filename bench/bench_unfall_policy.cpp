// Policy mode of the accident window against the reference server on 127.0.0.1, in the
// real main window with a clerk logged in:
//   - loading a six-person contract from the server (edit lock, corrections after the
//     load, full recalculation) until the window is painted: the first load of the
//     process and the median of the later ones;
//   - the letter run "Speichern und Begleitschein drucken" (save on the server, contract
//     XML, accompanying-letter PDF); the receipt window is closed as soon as it shows.
// Anchor: a bare Qt window shown and closed in the same process, with the ratio.
#include "bench_util.h"
#include "unfall_bench_env.h"

#include "records/u_email_eingangsbestaetigung.h"
#include "shell/u_inputpwd.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QLineEdit>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

using namespace zl24;
using zl24::bench::Median;

namespace {

std::vector<double> g_loadMs, g_letterMs, g_windowMs;
double g_firstLoadMs = 0;
QString g_error;
bench::Env* g_env = nullptr;
qint64 g_id = 0;

// Answers the next modal dialogs while it lives: the clerk's login, the receipt window.
class Dialogs {
public:
    Dialogs()
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [] {
            QWidget* w = QApplication::activeModalWidget();
            if (auto* login = qobject_cast<TF_InputPwd*>(w)) {
                login->e_passwort->setText(QStringLiteral("Bench-2024"));
                login->b_okClick();
            } else if (auto* d = qobject_cast<QDialog*>(w)) {
                d->reject();
            }
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
};

// The clerk logs in with Ctrl+Alt+P's operation; the contract goes to the server.
bool PreparePolicyMode()
{
    TF_Unfalltarif& rn = *g_env->rn;
    Tdm_unfalltarif& m = *rn.GetDatamodule();
    g_id = m.SendAntragToServer(2, Tdm_start::GetClientCode(), 0, false);
    if (g_id <= 0)
        return false;
    g_env->server->putClerk({{QStringLiteral("Benutzername"), QStringLiteral("bench.nutzer")},
                             {QStringLiteral("Passwort"), QStringLiteral("Bench-2024")},
                             {QStringLiteral("Vorname"), QStringLiteral("Bea")},
                             {QStringLiteral("Nachname"), QStringLiteral("Bench")}});
    Dialogs dialogs;
    rn.Antrag_OpenPolicierung();
    return m.PolicierungActivated;
}

double OneLoad()
{
    TF_Unfalltarif& rn = *g_env->rn;
    QElapsedTimer t;
    t.start();
    const bool ok = rn.LoadAntragFromServer(g_id, 0);
    g_env->main->repaint();
    QCoreApplication::processEvents();
    const double ms = t.nsecsElapsed() / 1e6;
    if (!ok && g_error.isEmpty())
        g_error = QStringLiteral("load failed: ") + g_env->messages.texts().join(u'|');
    return ms;
}

void BM_LoadContract(benchmark::State& state) { bench::RunTimed(state, g_error, g_loadMs, OneLoad); }

double OneLetterRun()
{
    TF_Unfalltarif& rn = *g_env->rn;
    Tdm_unfalltarif& m = *rn.GetDatamodule();
    MemTable& a = m.Formulardaten;
    // What the clerk chooses on the page: the source and the insurer.
    a.edit();
    a.fieldByName(QStringLiteral("Quelle")).setAsInteger(1);
    a.fieldByName(QStringLiteral("RisikotraegerID")).setAsInteger(1);
    a.post();
    rn.findChild<QCheckBox*>(QStringLiteral("chk_keineAdresspruefung"))->setChecked(true);
    Dialogs dialogs;
    QElapsedTimer t;
    t.start();
    const bool ok = rn.SaveBegleitschein(true, true);
    const double ms = t.nsecsElapsed() / 1e6;
    if (!ok && g_error.isEmpty())
        g_error = QStringLiteral("letter run failed: ") + g_env->messages.texts().join(u'|');
    return ms;
}

void BM_LetterRun(benchmark::State& state) { bench::RunTimed(state, g_error, g_letterMs, OneLetterRun); }

void BM_BareWindow(benchmark::State& state) { bench::BareWindows(state, g_windowMs); }

}  // namespace

BENCHMARK(BM_LoadContract)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_LetterRun)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_BareWindow)->Unit(benchmark::kMillisecond)->Iterations(30);

int main(int argc, char** argv)
{
    test::PrepareEnvironment();
    QApplication app(argc, argv);
    test::PrepareFolders();
    benchmark::Initialize(&argc, argv);
    {
        bench::Env env({QStringLiteral("Vorlage_Begleitschein_RN24.fr3"), QStringLiteral("Vorlage_Police_RN24.fr3")});
        g_env = &env;
        g_error = env.error;
        if (g_error.isEmpty() && !PreparePolicyMode())
            g_error = QStringLiteral("policy mode not reached: ") + env.messages.texts().join(u'|');
        if (g_error.isEmpty())
            g_firstLoadMs = OneLoad();   // the first load of the process
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        g_env = nullptr;
    }
    if (!g_error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(g_error));
        return 1;
    }
    const double load = Median(g_loadMs), letter = Median(g_letterMs), window = Median(g_windowMs);
    auto ratio = [window](double v) { return window > 0 ? v / window : 0.0; };
    std::printf("\nLoading a six-person contract in policy mode (lock, corrections, recalculation) to the painted "
                "window: first %.1f ms, median %.1f ms over %zu runs (aim < 400 ms)\n",
                g_firstLoadMs, load, g_loadMs.size());
    std::printf("Letter run (save, XML, accompanying-letter PDF): median %.1f ms over %zu runs (aim < 1 s)\n", letter,
                g_letterMs.size());
    std::printf("Bare Qt window shown and closed: median %.2f ms; ratios: load %.1f : 1, letter run %.1f : 1\n", window,
                ratio(load), ratio(letter));
    return 0;
}
