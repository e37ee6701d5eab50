// Speed of the accident application: changing one benefit of a six-person application
// with all field rules, the person's premium and the application totals
// (target: median under 100 us).
#include "base/d_start.h"
#include "platform/format/datetime.h"
#include "tariffs/d_unfalltarif.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <memory>

using namespace zl24;

namespace {

TLeistungBeitrag Rates()
{
    TLeistungBeitrag r;
    r.GrundsummeML90 = 1.2;
    r.GrundsummeML225 = 1.5;
    r.GrundsummeOhneProgression = 3.0;
    r.Unfalltod = 1.0;
    r.UnfallKrankenhaustagesgeld = 0.5;
    r.UnfallrenteEinfach = 4.0;
    r.UnfallrenteDoppelt = 6.0;
    r.KosmetischeOperationenKostenfreiBis = 10000;
    r.KosmetischeOperationenWeitere5000 = 4.0;
    r.ProzentZusatzpaketPremium = 10;
    r.MaxKrankenhaustagesgeld = 100;
    r.MaxUnfallrente = 20;
    r.MaxUnfalltod = 200;
    r.MaxUebergangsleistung = 50;
    r.MaxGrundsummeML90 = 500;
    r.MaxGrundsummeML225 = 400;
    r.MaxGrundsummeOhneProgression = 100;
    return r;
}

void BM_ChangeOneFieldOfSixPersons(benchmark::State& state)
{
    ScopedClock clock(EncodeDate(2025, 2, 3) + EncodeTime(9, 5, 0));
    Tdm_start start(nullptr, false);
    start.lut_Ausfertigungsgrund.open();
    start.lut_titel.open();
    start.q_berufe.appendRowRaw({QStringLiteral("Angestellter"), QStringLiteral("A")});
    Tdm_unfalltarif dm(&start);
    dm.initValues();
    for (TLeistungBeitrag& r : dm.LeistungBeitrag)
        r = Rates();
    dm.initFormular();
    MemTable& p = dm.Personendaten;
    for (int i = 0; i < 6; ++i) {
        p.append();
        dm.initPerson(true, 0);
        dm.IsLoading = true;
        p.fieldByName(QStringLiteral("Geburtsdatum")).setAsDateTime(EncodeDate(1970 + i, 3, 1));
        p.fieldByName(QStringLiteral("taetigkeit")).setValue(QStringLiteral("Angestellter"));
        p.fieldByName(QStringLiteral("grundinvaliditaet")).setAsInteger(50 + i);
        p.fieldByName(QStringLiteral("unfalltod")).setAsInteger(10);
        p.fieldByName(QStringLiteral("khtg")).setAsInteger(20);
        dm.IsLoading = false;
        p.post();
    }
    dm.RefreshAll();
    p.setRecNo(3);
    int wert = 60;
    for (auto _ : state) {
        p.edit();
        p.fieldByName(QStringLiteral("grundinvaliditaet")).setAsInteger(wert);
        p.post();
        dm.RefreshAntrag();
        wert = wert == 60 ? 70 : 60;
        benchmark::DoNotOptimize(dm.Formulardaten.fieldByName(QStringLiteral("GesamtsummeJahr")).asFloat());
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
