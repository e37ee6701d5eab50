// The confirmation PDF of a sent mail (receipt or acceptance), as the receipt dialog
// makes it after each successful mail: the report module is created, its one row
// filled, the template read from the household templates folder and the PDF written
// into the documents folder.
//
// Prints the first run of the process (what the user meets at the first "Ja"), the
// median of the later runs, and as anchor a bare Qt window shown and closed in the same
// process, with the ratio of the two.
#include "bench_util.h"
#include "platform/system/system.h"
#include "records/d_email_report.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zl24;

namespace {

std::vector<double> g_pdfMs, g_windowMs;
double g_firstPdfMs = 0;

using bench::Median;

double OnePdf(int n)
{
    QElapsedTimer t;
    t.start();
    Tdm_email_report report;
    report.init(QStringLiteral("erika.muster@example.org"), QStringLiteral("Annahme Ihres Antrages RN100200"), mtRN24,
                QStringLiteral("Annahmebestätigung"));
    const QString pdf = report.CreatePDF(QStringLiteral("PK-A-Annahme RN%1.pdf").arg(n), false);
    const double ms = t.nsecsElapsed() / 1e6;
    if (pdf.isEmpty())
        std::fprintf(stderr, "no PDF: %s\n", qPrintable(report.ErrMsg));
    return ms;
}

void BM_ConfirmationPdf(benchmark::State& state)
{
    int n = 1;
    for (auto _ : state)
        g_pdfMs.push_back(OnePdf(++n));
}

// The anchor: a bare window with one label, shown and closed.
void BM_BareWindow(benchmark::State& state) { bench::BareWindows(state, g_windowMs); }

}  // namespace

BENCHMARK(BM_ConfirmationPdf)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_BareWindow)->Unit(benchmark::kMillisecond)->Iterations(40);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir home;
    SystemInfo::setDocumentsDir(home.path());
    const QString templates = home.path() + QStringLiteral("/ZL24/KX24/Vorlagen");
    QDir().mkpath(templates);
    QFile::copy(QFileInfo(QStringLiteral(__FILE__)).dir().absoluteFilePath(
                    QStringLiteral("../data/templates/Vorlage_Email_Bestaetigung.fr3")),
                templates + QStringLiteral("/Vorlage_Email_Bestaetigung.fr3"));
    benchmark::Initialize(&argc, argv);
    g_firstPdfMs = OnePdf(0);   // the first in this process: fonts and template read cold
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double pdf = Median(g_pdfMs);
    const double window = Median(g_windowMs);
    std::printf("\nConfirmation PDF: first run %.1f ms, median %.1f ms over %zu runs (goal < 50 ms)\n", g_firstPdfMs, pdf,
                g_pdfMs.size());
    if (window > 0)
        std::printf("Bare Qt window shown and closed: median %.2f ms; ratio %.1f : 1\n", window, pdf / window);
    return 0;
}
