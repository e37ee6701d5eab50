#pragma once
// A six-person accident application with all field rules, for the benchmarks: the start
// data module with the lookups the rules read, rates for every risk group, six persons
// with birth date, occupation and benefits, and the totals calculated.
#include "base/d_start.h"
#include "platform/format/datetime.h"
#include "tariffs/d_unfalltarif.h"

#include <memory>

namespace zl24::bench {

inline TLeistungBeitrag UnfallRates()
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

// The clock stands still at one working day while the application lives.
struct SixPersonApplication {
    ScopedClock clock{EncodeDate(2025, 2, 3) + EncodeTime(9, 5, 0)};
    Tdm_start start{nullptr, false};
    std::unique_ptr<Tdm_unfalltarif> dm;

    SixPersonApplication()
    {
        start.lut_Ausfertigungsgrund.open();
        start.lut_titel.open();
        start.q_berufe.appendRowRaw({QStringLiteral("Angestellter"), QStringLiteral("A")});
        dm = std::make_unique<Tdm_unfalltarif>(&start);
        dm->initValues();
        for (TLeistungBeitrag& r : dm->LeistungBeitrag)
            r = UnfallRates();
        dm->initFormular();
        MemTable& p = dm->Personendaten;
        for (int i = 0; i < 6; ++i) {
            p.append();
            dm->initPerson(true, 0);
            dm->IsLoading = true;
            p.fieldByName(QStringLiteral("Geburtsdatum")).setAsDateTime(EncodeDate(1970 + i, 3, 1));
            p.fieldByName(QStringLiteral("taetigkeit")).setValue(QStringLiteral("Angestellter"));
            p.fieldByName(QStringLiteral("grundinvaliditaet")).setAsInteger(50 + i);
            p.fieldByName(QStringLiteral("unfalltod")).setAsInteger(10);
            p.fieldByName(QStringLiteral("khtg")).setAsInteger(20);
            dm->IsLoading = false;
            p.post();
        }
        dm->RefreshAll();
        p.setRecNo(3);
    }

    // One change as the user makes it: a benefit of the current person, the rules, the
    // person's premium and the application totals.
    void changeBenefit(int value)
    {
        MemTable& p = dm->Personendaten;
        p.edit();
        p.fieldByName(QStringLiteral("grundinvaliditaet")).setAsInteger(value);
        p.post();
        dm->RefreshAntrag();
    }
};

}  // namespace zl24::bench
