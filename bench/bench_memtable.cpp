// Speed and memory of the in-memory table:
// - setting a field that has one change handler while one calculated field follows it
//   (target: under 1 us);
// - filling 100,000 rows of 40 fields (target: under 0.5 s and under 200 MB peak).
#include "platform/data/memtable.h"

#include <QFile>
#include <benchmark/benchmark.h>
#include <memory>

using namespace zl24;

namespace {

// Peak resident set of the process in MB (VmHWM of /proc/self/status).
double PeakRssMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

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

void BM_Fill100kRows40Fields(benchmark::State& state)
{
    constexpr int kRows = 100000;
    QList<FieldDef> defs;
    for (int i = 0; i < 12; ++i)
        defs << FieldDef{QStringLiteral("Text%1").arg(i), FieldType::String, 30};
    for (int i = 0; i < 10; ++i)
        defs << FieldDef{QStringLiteral("Zahl%1").arg(i), FieldType::Int32};
    for (int i = 0; i < 8; ++i)
        defs << FieldDef{QStringLiteral("Betrag%1").arg(i), FieldType::Float};
    for (int i = 0; i < 5; ++i)
        defs << FieldDef{QStringLiteral("Datum%1").arg(i), FieldType::DateTime};
    for (int i = 0; i < 5; ++i)
        defs << FieldDef{QStringLiteral("Flag%1").arg(i), FieldType::Bool};
    for (auto _ : state) {
        auto table = std::make_unique<MemTable>();
        MemTable& t = *table;
        t.setFieldDefs(defs);
        t.reserve(kRows);
        for (int r = 0; r < kRows; ++r) {
            // The values as a server result brings them: distinct texts in every row.
            QList<QVariant> row;
            row.reserve(40);
            const QString n = QString::number(r);
            for (int i = 0; i < 12; ++i)
                row.append(QVariant(QStringLiteral("Wert ") + n));
            for (int i = 0; i < 10; ++i)
                row.append(QVariant(qint64(r + i)));
            for (int i = 0; i < 8; ++i)
                row.append(QVariant(r * 0.25 + i));
            for (int i = 0; i < 5; ++i)
                row.append(QVariant(45000.0 + r % 1000));
            for (int i = 0; i < 5; ++i)
                row.append(QVariant(((r + i) & 1) != 0));
            t.appendRowRaw(std::move(row));
        }
        t.open();
        benchmark::DoNotOptimize(t.recordCount());
        state.PauseTiming();   // freeing the table is not part of the fill
        state.counters["peak_rss_MB"] = PeakRssMb();
        table.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_Fill100kRows40Fields)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same values built and dropped without a table: the share of the fill that the
// caller's own value building takes.
void BM_BuildValuesOnly(benchmark::State& state)
{
    constexpr int kRows = 100000;
    for (auto _ : state) {
        for (int r = 0; r < kRows; ++r) {
            QList<QVariant> row;
            row.reserve(40);
            const QString n = QString::number(r);
            for (int i = 0; i < 12; ++i)
                row.append(QVariant(QStringLiteral("Wert ") + n));
            for (int i = 0; i < 10; ++i)
                row.append(QVariant(qint64(r + i)));
            for (int i = 0; i < 8; ++i)
                row.append(QVariant(r * 0.25 + i));
            for (int i = 0; i < 5; ++i)
                row.append(QVariant(45000.0 + r % 1000));
            for (int i = 0; i < 5; ++i)
                row.append(QVariant(((r + i) & 1) != 0));
            benchmark::DoNotOptimize(row);
        }
    }
}
BENCHMARK(BM_BuildValuesOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
