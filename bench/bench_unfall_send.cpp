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
#include "unfall_bench_env.h"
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

using Env = bench::Env;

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

void BM_GeneratePdf(benchmark::State& state) { bench::RunTimed(state, g_error, g_pdfMs, OnePdf); }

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

void BM_AntragUebermitteln(benchmark::State& state) { bench::RunTimed(state, g_error, g_sendMs, OneTransmission); }

// The anchor: a bare window with one label, shown and closed.
void BM_BareWindow(benchmark::State& state) { bench::BareWindows(state, g_windowMs); }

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
        Env env({QStringLiteral("Vorlage_Antrag_RN24.fr3")});
        g_env = &env;
        if (g_error.isEmpty())
            g_error = env.error;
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
