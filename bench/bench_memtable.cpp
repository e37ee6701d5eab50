// Speed and memory of the in-memory table:
// - setting a field that has one change handler while one calculated field follows it
//   (target: under 1 us);
// - filling 100,000 rows of 40 fields as a user meets it: the first fill in a fresh
//   process (target: under 0.5 s and under 150 MB peak), beside the same fill into an
//   in-memory SQLite table in one transaction, with the ratio.
//
// Each fill runs in a process of its own: the benchmark starts itself again with
// --fill-once=<kind>, the child fills once and reports the time and its peak memory.
#include "platform/data/memtable.h"
#include "bench_util.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sqlite3.h>
#include <vector>

using namespace zl24;

namespace {

constexpr int kRows = 100000;
constexpr int kTexts = 12, kInts = 10, kFloats = 8, kDates = 5, kFlags = 5;

void BM_SetFieldWithChangeAndCalc(benchmark::State& state)
{
    const bool byName = state.range(0) != 0;
    MemTable t(QStringLiteral("Personendaten"));
    Field& qty = t.addField(QStringLiteral("Menge"), FieldType::Int32);
    Field& price = t.addField(QStringLiteral("Preis"), FieldType::Float);
    Field& total = t.addField(QStringLiteral("Summe"), FieldType::Float, 0, FieldKind::Calculated);
    t.addField(QStringLiteral("Name"), FieldType::String, 50);
    qint64 changes = 0;
    qty.onChange = [&changes](Field&) { ++changes; };
    if (byName)
        t.onCalcFields = [](MemTable& tt) {
            tt[QStringLiteral("Summe")].setValue(tt[QStringLiteral("Menge")].asFloat() * tt[QStringLiteral("Preis")].asFloat());
        };
    else
        t.onCalcFields = [&](MemTable&) { total.setValue(qty.asFloat() * price.asFloat()); };
    t.appendRowRaw({1, 2.5, QVariant(), QStringLiteral("Anna")});
    t.open();
    t.edit();
    int i = 0;
    for (auto _ : state) {
        qty.setValue(QVariant(++i & 0x7fff));
        benchmark::DoNotOptimize(total);
    }
    if (changes != qint64(state.iterations()) || total.asFloat() != (i & 0x7fff) * 2.5)
        state.SkipWithError("change handler or calculation did not run");
    state.SetLabel(byName ? "handlers look fields up by name" : "handlers hold the fields");
}
BENCHMARK(BM_SetFieldWithChangeAndCalc)->Arg(0)->Arg(1);

// ---------------------------------------------------------------------------------
// The fill, as the child process runs it

// One row as a server result brings it: distinct texts in every row.
QList<QVariant> MakeRow(int r)
{
    QList<QVariant> row;
    row.reserve(40);
    const QString n = QString::number(r);
    for (int i = 0; i < kTexts; ++i)
        row.append(QVariant(QStringLiteral("Wert ") + n));
    for (int i = 0; i < kInts; ++i)
        row.append(QVariant(qint64(r + i)));
    for (int i = 0; i < kFloats; ++i)
        row.append(QVariant(r * 0.25 + i));
    for (int i = 0; i < kDates; ++i)
        row.append(QVariant(45000.0 + r % 1000));
    for (int i = 0; i < kFlags; ++i)
        row.append(QVariant(((r + i) & 1) != 0));
    return row;
}

QList<FieldDef> Defs()
{
    QList<FieldDef> defs;
    for (int i = 0; i < kTexts; ++i)
        defs << FieldDef{QStringLiteral("Text%1").arg(i), FieldType::String, 30};
    for (int i = 0; i < kInts; ++i)
        defs << FieldDef{QStringLiteral("Zahl%1").arg(i), FieldType::Int32};
    for (int i = 0; i < kFloats; ++i)
        defs << FieldDef{QStringLiteral("Betrag%1").arg(i), FieldType::Float};
    for (int i = 0; i < kDates; ++i)
        defs << FieldDef{QStringLiteral("Datum%1").arg(i), FieldType::DateTime};
    for (int i = 0; i < kFlags; ++i)
        defs << FieldDef{QStringLiteral("Flag%1").arg(i), FieldType::Bool};
    return defs;
}

// Fills the table and leaves it alive (freeing is not part of the fill). False on a wrong result.
bool FillMemTable()
{
    auto* table = new MemTable;   // left to the end of the process
    MemTable& t = *table;
    t.setFieldDefs(Defs());
    t.reserve(kRows);
    for (int r = 0; r < kRows; ++r)
        t.appendRowRaw(MakeRow(r));
    t.open();
    t.last();
    return t.recordCount() == kRows && t.fieldByName(QStringLiteral("Text11")).asString() == QStringLiteral("Wert 99999") &&
           t.fieldByName(QStringLiteral("Zahl9")).asInteger() == kRows - 1 + 9;
}

int BindValue(sqlite3_stmt* st, int i, const QVariant& v)
{
    switch (v.metaType().id()) {
    case QMetaType::QString: {
        const QString& s = *static_cast<const QString*>(v.constData());
        return sqlite3_bind_text16(st, i, s.utf16(), int(s.size() * 2), SQLITE_STATIC);
    }
    case QMetaType::LongLong:
        return sqlite3_bind_int64(st, i, v.toLongLong());
    case QMetaType::Double:
        return sqlite3_bind_double(st, i, v.toDouble());
    case QMetaType::Bool:
        return sqlite3_bind_int(st, i, v.toBool() ? 1 : 0);
    default:
        return sqlite3_bind_null(st, i);
    }
}

// The same rows into an in-memory SQLite table, one prepared INSERT in one transaction.
bool FillSqlite()
{
    sqlite3* db = nullptr;   // left to the end of the process
    if (sqlite3_open(":memory:", &db) != SQLITE_OK)
        return false;
    QStringList cols, marks;
    for (const FieldDef& d : Defs()) {
        const char* type = d.type == FieldType::String ? "TEXT" : d.type == FieldType::Float || d.type == FieldType::DateTime ? "REAL" : "INTEGER";
        cols << d.name + u' ' + QLatin1String(type);
        marks << QStringLiteral("?");
    }
    const QByteArray create = QStringLiteral("CREATE TABLE t (%1)").arg(cols.join(u',')).toUtf8();
    const QByteArray insert = QStringLiteral("INSERT INTO t VALUES (%1)").arg(marks.join(u',')).toUtf8();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_exec(db, create.constData(), nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, insert.constData(), -1, &st, nullptr) != SQLITE_OK)
        return false;
    for (int r = 0; r < kRows; ++r) {
        const QList<QVariant> row = MakeRow(r);
        for (int i = 0; i < row.size(); ++i)
            BindValue(st, i + 1, row[i]);
        if (sqlite3_step(st) != SQLITE_DONE)
            return false;
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &count, nullptr);
    const bool ok = sqlite3_step(count) == SQLITE_ROW && sqlite3_column_int(count, 0) == kRows;
    sqlite3_finalize(count);
    return ok;
}

// Only the values, built and dropped: the caller's share of both fills.
bool BuildValuesOnly()
{
    qint64 sum = 0;
    for (int r = 0; r < kRows; ++r)
        sum += MakeRow(r).size();
    return sum == qint64(kRows) * 40;
}

// Child mode: one fill, then "FILL <ms> <peak MB> <MB before>" on standard output.
int FillOnce(const QByteArray& kind)
{
    const double before = bench::StatusKb("VmRSS") / 1024.0;
    QElapsedTimer timer;
    timer.start();
    bool ok = false;
    if (kind == "memtable")
        ok = FillMemTable();
    else if (kind == "sqlite")
        ok = FillSqlite();
    else if (kind == "values")
        ok = BuildValuesOnly();
    const double ms = timer.nsecsElapsed() / 1e6;
    if (!ok) {
        std::fprintf(stderr, "fill %s gave a wrong result\n", kind.constData());
        return 1;
    }
    std::printf("FILL %.3f %.1f %.1f\n", ms, bench::StatusKb("VmHWM") / 1024.0, before);
    std::fflush(stdout);
    std::_Exit(0);   // no teardown: freeing is not part of the fill
}

// ---------------------------------------------------------------------------------
// The parent: one fresh process per measurement

struct FillFigures {
    std::vector<double> ms, peakMb, baseMb;
};
FillFigures g_memtable, g_sqlite, g_values;

void RunFresh(benchmark::State& state, const char* kind, FillFigures& out)
{
    for (auto _ : state) {
        QProcess p;
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--fill-once=") + QLatin1String(kind)});
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            state.SkipWithError(("child failed: " + p.readAllStandardError()).constData());
            return;
        }
        const QList<QByteArray> parts = p.readAllStandardOutput().trimmed().split(' ');
        if (parts.size() != 4 || parts[0] != "FILL") {
            state.SkipWithError("child gave no figures");
            return;
        }
        const double ms = parts[1].toDouble();
        out.ms.push_back(ms);
        out.peakMb.push_back(parts[2].toDouble());
        out.baseMb.push_back(parts[3].toDouble());
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["peak_rss_MB"] = out.peakMb.empty() ? 0 : out.peakMb.back();
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_FirstFill100kRows40Fields_MemTable(benchmark::State& state)
{
    RunFresh(state, "memtable", g_memtable);
}
void BM_FirstFill100kRows40Fields_Sqlite(benchmark::State& state)
{
    RunFresh(state, "sqlite", g_sqlite);
}
void BM_FirstBuildValuesOnly(benchmark::State& state)
{
    RunFresh(state, "values", g_values);
}
BENCHMARK(BM_FirstFill100kRows40Fields_MemTable)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_FirstFill100kRows40Fields_Sqlite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_FirstBuildValuesOnly)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

void PrintFill(const char* what, const FillFigures& f)
{
    std::printf("%-44s median %7.1f ms over %zu fresh processes, peak RSS %6.1f MB (%.1f MB before the fill)\n", what,
                bench::Median(f.ms), f.ms.size(), bench::Median(f.peakMb), bench::Median(f.baseMb));
}

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--fill-once=", 12) == 0)
            return FillOnce(QByteArray(argv[i] + 12));

    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (!g_memtable.ms.empty() || !g_sqlite.ms.empty()) {
        std::printf("\nFirst fill of 100,000 rows x 40 fields in a fresh process:\n");
        PrintFill("MemTable (appendRowRaw, open)", g_memtable);
        PrintFill("SQLite in-memory table, one transaction", g_sqlite);
        if (!g_values.ms.empty())
            PrintFill("building the values only (both include it)", g_values);
        if (!g_memtable.ms.empty() && !g_sqlite.ms.empty())
            std::printf("ratio MemTable : SQLite = %.2f : 1\n", bench::Median(g_memtable.ms) / bench::Median(g_sqlite.ms));
    }
    return 0;
}
