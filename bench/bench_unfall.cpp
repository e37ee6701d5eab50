// Speed of the accident application: changing one benefit of a six-person application
// with all field rules, the person's premium and the application totals
// (target: median under 100 us).
#include "unfall_application.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

using namespace zl24;

namespace {

void BM_ChangeOneFieldOfSixPersons(benchmark::State& state)
{
    bench::SixPersonApplication app;
    int wert = 60;
    for (auto _ : state) {
        app.changeBenefit(wert);
        wert = wert == 60 ? 70 : 60;
        benchmark::DoNotOptimize(app.dm->Formulardaten.fieldByName(QStringLiteral("GesamtsummeJahr")).asFloat());
    }
}
BENCHMARK(BM_ChangeOneFieldOfSixPersons)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
