// Speed of the accident application: changing one benefit of a six-person application
// with all field rules, the person's premium, its display texts and the application
// totals, as one edit in the window costs it (target: median under 30 us, 99th
// percentile under 60 us).
// Anchor, measured in the same run and interleaved with the change: the same edit done
// by SQLite on an in-memory table of six persons (one UPDATE, one SUM). The counters give
// median and 99th percentile of both and the ratio of the medians.
#include "unfall_application.h"

#include <QCoreApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <sqlite3.h>
#include <vector>

using namespace zl24;

namespace {

// The anchor: six persons in SQLite, one benefit changed and the total read back.
class SqliteAnker {
public:
    SqliteAnker()
    {
        sqlite3_open(":memory:", &m_db);
        sqlite3_exec(m_db,
                     "CREATE TABLE personen (id INTEGER PRIMARY KEY, gruppe INTEGER, inv INTEGER, tod INTEGER, "
                     "khtg INTEGER, brutto REAL)",
                     nullptr, nullptr, nullptr);
        for (int i = 1; i <= 6; ++i) {
            const std::string sql = "INSERT INTO personen VALUES (" + std::to_string(i) + ", 1, " + std::to_string(49 + i) +
                                    ", 10, 20, 0)";
            sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr);
        }
        sqlite3_prepare_v2(m_db, "UPDATE personen SET inv = ?1, brutto = ?1 * 1.2 + tod + khtg * 0.5 WHERE id = 4", -1,
                           &m_update, nullptr);
        sqlite3_prepare_v2(m_db, "SELECT SUM(brutto) FROM personen", -1, &m_sum, nullptr);
    }
    ~SqliteAnker()
    {
        sqlite3_finalize(m_update);
        sqlite3_finalize(m_sum);
        sqlite3_close(m_db);
    }
    double Aendern(int wert)
    {
        sqlite3_bind_int(m_update, 1, wert);
        sqlite3_step(m_update);
        sqlite3_reset(m_update);
        sqlite3_step(m_sum);
        const double summe = sqlite3_column_double(m_sum, 0);
        sqlite3_reset(m_sum);
        return summe;
    }

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_update = nullptr;
    sqlite3_stmt* m_sum = nullptr;
};

// Iterations per repetition: 20000 unless ZL24_BENCH_ITERATIONS says otherwise (a short
// run under a profiler).
benchmark::IterationCount Iterationen()
{
    const QByteArray n = qgetenv("ZL24_BENCH_ITERATIONS");
    return n.isEmpty() ? 20000 : std::max<benchmark::IterationCount>(1, n.toLongLong());
}

double Perzentil(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

void BM_ChangeOneFieldOfSixPersons(benchmark::State& state)
{
    bench::SixPersonApplication app;
    SqliteAnker anker;
    using Uhr = std::chrono::steady_clock;
    const auto us = [](Uhr::duration d) { return std::chrono::duration<double, std::micro>(d).count(); };
    std::vector<double> aenderung, ankerZeiten;
    aenderung.reserve(size_t(state.max_iterations));
    ankerZeiten.reserve(size_t(state.max_iterations));
    int wert = 60;
    for (auto _ : state) {
        const auto t0 = Uhr::now();
        app.changeBenefit(wert);
        benchmark::DoNotOptimize(app.dm->Formulardaten.fieldByName(QStringLiteral("GesamtsummeJahr")).asFloat());
        const auto t1 = Uhr::now();
        benchmark::DoNotOptimize(anker.Aendern(wert));
        const auto t2 = Uhr::now();
        aenderung.push_back(us(t1 - t0));
        ankerZeiten.push_back(us(t2 - t1));
        wert = wert == 60 ? 70 : 60;
    }
    const double median = Perzentil(aenderung, 0.5);
    const double ankerMedian = Perzentil(ankerZeiten, 0.5);
    state.counters["median_us"] = median;
    state.counters["p99_us"] = Perzentil(aenderung, 0.99);
    state.counters["anchor_median_us"] = ankerMedian;
    state.counters["anchor_p99_us"] = Perzentil(ankerZeiten, 0.99);
    state.counters["ratio_median"] = ankerMedian > 0 ? median / ankerMedian : 0;
}
BENCHMARK(BM_ChangeOneFieldOfSixPersons)->Unit(benchmark::kMicrosecond)->Iterations(Iterationen())->Repetitions(3);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
