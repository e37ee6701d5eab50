// Reading the occupation list at program start (the template update hands it to the start
// data module): 20,000 lines in Windows-1252, in no order, read into the list that the
// accident window shows in German dictionary order (target: under 0.5 s).
//
// Anchor, measured in the same run: one sort of the same 20,000 names in German order;
// the benchmark reports it and the ratio of the read to it.
#include "base/d_start.h"
#include "platform/format/format.h"
#include "bench_util.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <random>

using namespace zl24;

namespace {

constexpr int kLines = 20000;

// kLines different names of three syllables, umlauts among them, shuffled.
QStringList Names()
{
    static const char* const syllables[] = {"bä", "ker", "mau", "rer", "zim", "mer", "öl", "ma", "ler", "dach",
                                            "de", "ü", "ber", "fli", "sen", "ärz", "tin", "buch", "hal", "ter",
                                            "gärt", "ne", "schlos", "ser", "kö", "chin", "ß", "flö"};
    constexpr int n = int(sizeof(syllables) / sizeof(syllables[0]));
    QStringList names;
    for (int a = 0; a < n && names.size() < kLines; ++a)
        for (int b = 0; b < n && names.size() < kLines; ++b)
            for (int c = 0; c < n && names.size() < kLines; ++c) {
                QString name = QString::fromUtf8(syllables[a]) + QString::fromUtf8(syllables[b]) + QString::fromUtf8(syllables[c]);
                name[0] = name[0].toUpper();
                names << name;
            }
    std::mt19937 rng(42);
    std::shuffle(names.begin(), names.end(), rng);
    return names;
}

void BM_ReadOccupationList20k(benchmark::State& state)
{
    const QStringList names = Names();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Berufe.csv"));
    {
        QString text = QStringLiteral("Bezeichnung;gefahrengruppe\r\n");
        for (int i = 0; i < names.size(); ++i)
            text += names[i] + (i % 2 ? QStringLiteral(";A\r\n") : QStringLiteral(";B\r\n"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(ToWindows1252(text)) < 0) {
            state.SkipWithError("cannot write the list");
            return;
        }
    }
    Tdm_start start(nullptr, false);
    std::vector<double> readMs, sortMs;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const int rows = start.loadBerufe(path);
        const double ms = t.nsecsElapsed() / 1e6;
        state.SetIterationTime(ms / 1000);
        readMs.push_back(ms);
        if (rows != kLines) {
            state.SkipWithError("not every line was read");
            return;
        }

        state.PauseTiming();
        QStringList sorted = names;
        QElapsedTimer s;
        s.start();
        std::sort(sorted.begin(), sorted.end(), [](const QString& x, const QString& y) { return CompareTextGerman(x, y) < 0; });
        sortMs.push_back(s.nsecsElapsed() / 1e6);
        start.q_berufe.first();
        if (start.q_berufe.fieldByName(QStringLiteral("Bezeichnung")).asString() != sorted.first()) {
            state.SkipWithError("the list is not in German order");
            return;
        }
        state.ResumeTiming();
    }
    const double anchor = bench::Median(sortMs);
    state.counters["read_ms"] = bench::Median(readMs);
    state.counters["anchor_sort_ms"] = anchor;
    state.counters["ratio"] = anchor > 0 ? bench::Median(readMs) / anchor : 0;
}
BENCHMARK(BM_ReadOccupationList20k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace

int main(int argc, char** argv)
{
    bench::UseOffscreenUnlessSet();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
