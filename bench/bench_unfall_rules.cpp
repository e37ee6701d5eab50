// Speed of the accident window's benefit rules: one run of the pure rule for a person
// (panels, values, list filters, captions, enabling) as the window runs it on every
// change of risk group or variant. Target: the whole run in a window, with applying the
// result to the panels, below 3 ms; the pure part should be a small share of it.
// Anchor, measured in the same run and interleaved: one SQLite query that filters a
// three-row list by a variant mark, as the window's list filter does.
// The first run in a fresh process (what the user meets on the first change) is printed
// before the repeated runs.
#include "tariffwindows/unfall_leistung_rules.h"
#include "tariffwindows/unfall_rules/unfall_rules_beispiel.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <sqlite3.h>

using namespace zl24;
using namespace zl24::unfall;

namespace {

using Uhr = std::chrono::steady_clock;

double Mikrosekunden(Uhr::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

// The tests' person, with a progression 0 and the XXL Gliedertaxe so that the list
// defaults run as well.
LeistungsRegelEingabe Eingabe(int g, int v)
{
    LeistungsRegelEingabe e = unfall::test::BeispielEingabe(g, v);
    e.progression = 0;
    e.verbessGliedertaxe = 3;
    e.progressionSichtbar = true;
    return e;
}

class SqliteAnker {
public:
    SqliteAnker()
    {
        sqlite3_open(":memory:", &m_db);
        sqlite3_exec(m_db,
                     "CREATE TABLE gliedertaxe (ID INTEGER, kennzeichen_Variante1 INTEGER, "
                     "kennzeichen_Variante2 INTEGER, kennzeichen_Variante3 INTEGER);"
                     "INSERT INTO gliedertaxe VALUES (0,1,1,1),(2,0,1,1),(3,0,0,1);",
                     nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(m_db, "SELECT ID FROM gliedertaxe WHERE kennzeichen_Variante2 = 1 ORDER BY ID", -1, &m_stmt,
                           nullptr);
    }
    ~SqliteAnker()
    {
        sqlite3_finalize(m_stmt);
        sqlite3_close(m_db);
    }
    int Abfrage()
    {
        int letzte = -1;
        while (sqlite3_step(m_stmt) == SQLITE_ROW)
            letzte = sqlite3_column_int(m_stmt, 0);
        sqlite3_reset(m_stmt);
        return letzte;
    }

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
};

// The first run of the rule and of the anchor in this process.
void ErsterLauf()
{
    const LeistungsRegelEingabe e = Eingabe(1, 3);
    const auto t0 = Uhr::now();
    const LeistungsRegelErgebnis r = LeistungsRegeln(e);
    const auto t1 = Uhr::now();
    SqliteAnker anker;
    const auto t2 = Uhr::now();
    const int id = anker.Abfrage();
    const auto t3 = Uhr::now();
    benchmark::DoNotOptimize(r.panels.size());
    benchmark::DoNotOptimize(id);
    const double regel = Mikrosekunden(t1 - t0);
    const double sql = Mikrosekunden(t3 - t2);
    std::printf("first run: rules %.1f us, SQLite query %.1f us, ratio %.2f (target for the window: < 3000 us)\n",
                regel, sql, sql > 0 ? regel / sql : 0.0);
}

// One run per iteration, cycling through all groups and variants.
void BM_BenefitRules(benchmark::State& state)
{
    std::vector<LeistungsRegelEingabe> faelle;
    for (int g = 1; g <= 5; ++g)
        for (int v = 0; v <= 4; ++v)
            faelle.push_back(Eingabe(g, v));
    SqliteAnker anker;
    double regel = 0, sql = 0;
    size_t i = 0;
    for (auto _ : state) {
        const auto t0 = Uhr::now();
        LeistungsRegelErgebnis r = LeistungsRegeln(faelle[i]);
        benchmark::DoNotOptimize(r.felder.data());
        const auto t1 = Uhr::now();
        benchmark::DoNotOptimize(anker.Abfrage());
        const auto t2 = Uhr::now();
        regel += Mikrosekunden(t1 - t0);
        sql += Mikrosekunden(t2 - t1);
        i = (i + 1) % faelle.size();
    }
    const double n = double(state.iterations());
    state.counters["rules_us"] = regel / n;
    state.counters["anchor_sqlite_us"] = sql / n;
    state.counters["ratio"] = sql > 0 ? regel / sql : 0;
}
BENCHMARK(BM_BenefitRules)->Unit(benchmark::kMicrosecond)->Iterations(20000)->Repetitions(3);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ErsterLauf();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
