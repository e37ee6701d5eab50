/*
 * Builds a complete accident data module in memory for each test and lets the test drive it
 * through a few helpers. SetUp creates the start module first, hangs the data module on it,
 * connects the recording notifier, fills in made-up rates and initialises one application. From
 * then on the helpers work on the module's tables: Antrag and AddPerson write with IsLoading set,
 * so that the field rules stay quiet, while Person lets them run. What the module reports back
 * collects in the notifier. TearDown takes the modules down in the opposite order.
 */
#pragma once
// Shared by the tests of the accident data module: a start module without a server,
// a recording notifier, a fixed clock and rates made up per risk group.
#include "base/d_start.h"
#include "platform/format/datetime.h"
#include "platform/rest/wirecodec.h"
#include "tariffs/d_unfalltarif.h"

#include <QMap>
#include <QPair>
#include <QStringList>
#include <deque>
#include <memory>

#include <gtest/gtest.h>

namespace zl24::test {

inline TDateTime D(int y, int m, int d)
{
    return EncodeDate(y, m, d);
}

// Records every notification; questions and the consent are answered from a script.
class FakeNotifier : public IDataNotifier {
public:
    // Notifications by name, with the argument appended where there is one. Messages, questions
    // and amounts go into their own lists and do not appear here.
    QStringList calls;
    QStringList messages;
    QStringList questions;
    // Answers are used up from the front, one per question; when none is left, defaultAnswer
    // applies, which is No unless a test changes it.
    std::deque<bool> answers;
    bool defaultAnswer = false;
    bool consent = true;
    // Every gross amount sent, in order: person number and amount.
    QList<QPair<int, double>> betraege;
    // The last amount sent per person number.
    QMap<int, double> letzteBetraege() const
    {
        // A later amount overwrites an earlier one for the same person: (1, 10), (2, 5), (1, 12)
        // gives 12 for person 1 and 5 for person 2.
        QMap<int, double> m;
        for (const auto& [nr, summe] : betraege)
            m[nr] = summe;
        return m;
    }

    void PersonChanged() override { calls << QStringLiteral("PersonChanged"); }
    void GefahrengruppeChanged() override { calls << QStringLiteral("GefahrengruppeChanged"); }
    void AusfertigungsgrundChanged() override { calls << QStringLiteral("AusfertigungsgrundChanged"); }
    void GGManuellChanged() override { calls << QStringLiteral("GGManuellChanged"); }
    void TarifChanged(int id) override { calls << QStringLiteral("TarifChanged %1").arg(id); }
    void ResetVarianteAnzeige(int v) override { calls << QStringLiteral("ResetVarianteAnzeige %1").arg(v); }
    void ShowCurPersonBetrag(int nr, double summe) override { betraege.append({nr, summe}); }
    void ShowMessageForm(const QString& m) override { messages << m; }
    bool ShowMessageFormQuestion(const QString& m) override
    {
        questions << m;
        // front and pop_front on an empty deque are undefined, so the default has to be taken
        // before them.
        if (answers.empty())
            return defaultAnswer;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
    void EnableGeburtsdatum(bool e) override { calls << QStringLiteral("EnableGeburtsdatum %1").arg(e); }
    // EnableEingabe, ReOrderElements and ActivateMaskEdits leave no trace, so a test cannot check
    // whether they were called.
    void EnableEingabe(bool) override {}
    void ShowProgression(bool s) override { calls << QStringLiteral("ShowProgression %1").arg(s); }
    void ShowEinmalzahlungErkrankung(bool s) override { calls << QStringLiteral("ShowEinmalzahlungErkrankung %1").arg(s); }
    void ReOrderElements() override {}
    void SomeFieldChanged() override { calls << QStringLiteral("SomeFieldChanged"); }
    void TarifartChanged(int a) override { calls << QStringLiteral("TarifartChanged %1").arg(a); }
    bool ShowEinwilligungserklaerung() override { return consent; }
    void ActivateMaskEdits(bool) override {}
};

// Rates of one group: every rate derived from the group so that groups differ.
inline TLeistungBeitrag RatesForGroup(int g)
{
    TLeistungBeitrag r;
    r.GrundsummeML90 = 1.2;
    r.GrundsummeML225 = 1.5;
    r.GrundsummeML350 = 2.0;
    r.GrundsummeML500 = 2.5;
    r.GrundsummeOhneProgression = 3.0;
    r.Unfalltod = 1.0;
    r.UnfallKrankenhaustagesgeld = 0.5;
    r.ErweiterteUebergangsleistung = 2.0;
    r.UnfallrenteEinfach = 4.0;
    r.UnfallrenteDoppelt = 6.0;
    r.Knochenbruchklausel = 7.0;
    r.EinmalzahlungSchwereErkrankungen = 3.0;
    r.Familienhilfe = 8.0;
    r.Schulausfallgeld = 1.5;
    r.RehaManagement = 9.0;
    r.KosmetischeOperationenKostenfreiBis = 10000;
    r.KosmetischeOperationenKostenfreiBisPremium = 20000;
    r.KosmetischeOperationenWeitere5000 = 4.0;
    r.Oberschenkelhaltsbruch = 5.0;
    r.AmbulanteHilfeleistung = 6.5;
    r.ProzentVerbesserteGliedertaxe = 10;
    r.ProzentVerbesserteGliedertaxe_XL = 20;
    r.ProzentVerbesserteGliedertaxe_XXL = 30;
    r.ProzentBeitragsbefreiungArbeitslosigkeit = 5;
    r.ProzentZusatzpaketPremium = 10;
    // Maxima are in the unit of the person's fields, not in EUR: MaxUnfalltod 200 bounds the field
    // unfalltod at 200, which stands for 200.000.
    r.MaxKrankenhaustagesgeld = 100;
    r.MaxUnfallrente = 20;
    r.MaxUnfalltod = 200;
    r.MaxUebergangsleistung = 50;
    r.MaxGrundsummeML90 = 500;
    r.MaxGrundsummeML225 = 400;
    r.MaxGrundsummeML350 = 300;
    r.MaxGrundsummeML500 = 200;
    r.MaxGrundsummeOhneProgression = 100;
    // The only rate that depends on g: 12 in group 1 and 0 in the others. A test that needs a
    // difference between groups has to use this one or change the rates itself.
    r.SorglosPaket = g == 1 ? 12.0 : 0.0;
    r.Kurkostenbeihilfe = 500;
    return r;
}

// A derived fixture that overrides SetUp must call this one first, since dm and start are null
// until then.
class UnfallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        start = std::make_unique<Tdm_start>(nullptr, false);
        // Opened by hand where the start module has not done so.
        for (MemTable* t : {&start->lut_Ausfertigungsgrund, &start->lut_titel})
            if (!t->active())
                t->open();
        AddBeruf(QStringLiteral("Angestellter"), QStringLiteral("A"));
        AddBeruf(QStringLiteral("Dachdecker"), QStringLiteral("B"));
        AddBeruf(QStringLiteral("Schüler"), QStringLiteral("K"));
        AddBeruf(QStringLiteral("Stuntman"), QStringLiteral("X"));
        dm = std::make_unique<Tdm_unfalltarif>(start.get());
        // Viewer and ShowMessages are set before the init calls, so that anything these report is
        // already recorded.
        dm->Viewer = &viewer;
        dm->ShowMessages = true;
        dm->initValues();
        // The rates are indexed by risk group minus one: group 1 is at 0, group 5 at 4.
        for (int g = 1; g <= 5; ++g)
            dm->LeistungBeitrag[g - 1] = RatesForGroup(g);
        dm->initFormular();
        // Overwrites the start date that initFormular derives from the clock; ages in the tests
        // are worked out against this day.
        Antrag({{"vertragsbeginn", D(2025, 3, 1)}});
    }
    void TearDown() override
    {
        // dm was built with a raw pointer to the start module, so it has to go first.
        dm.reset();
        start.reset();
    }

    void AddBeruf(const QString& name, const QString& letter)
    {
        // The values go in by column position: name first, then letter.
        start->q_berufe.appendRowRaw({name, letter});
    }

    // Sets application fields with the rules off and posts.
    void Antrag(std::initializer_list<std::pair<const char*, QVariant>> values, bool rules = false)
    {
        MemTable& a = dm->Formulardaten;
        // The flag is saved and put back, so Antrag can be called while a test already has
        // IsLoading set. The post also falls under the switch.
        const bool saved = dm->IsLoading;
        dm->IsLoading = !rules;
        EnsureEditing(a);
        for (const auto& [n, v] : values)
            a.fieldByName(QLatin1String(n)).setValue(v);
        a.post();
        dm->IsLoading = saved;
    }

    // Appends a person with defaults, then the given values (rules off), and posts.
    void AddPerson(std::initializer_list<std::pair<const char*, QVariant>> values, int variante = 0)
    {
        MemTable& p = dm->Personendaten;
        p.append();
        // Defaults first, then the given values, so that the caller's values win. initPerson works
        // on the record just appended.
        dm->initPerson(true, variante);
        dm->IsLoading = true;
        for (const auto& [n, v] : values)
            p.fieldByName(QLatin1String(n)).setValue(v);
        // The rules are on again before the post, unlike in Antrag, and the flag is set to false
        // whatever it was before.
        dm->IsLoading = false;
        p.post();
    }

    // Sets person fields of the current person with the rules on (posts unless told not).
    void Person(std::initializer_list<std::pair<const char*, QVariant>> values, bool post = true)
    {
        MemTable& p = dm->Personendaten;
        // Works on the record the table stands on, which after AddPerson is the new person. The
        // fields are set in the order given, and each one can trigger rules that see only the
        // fields set before it.
        EnsureEditing(p);
        for (const auto& [n, v] : values)
            p.fieldByName(QLatin1String(n)).setValue(v);
        if (post)
            p.post();
    }

    double P(const char* name) const { return dm->Personendaten.fieldByName(QLatin1String(name)).asFloat(); }
    double A(const char* name) const { return dm->Formulardaten.fieldByName(QLatin1String(name)).asFloat(); }
    QString PT(const char* name) const { return dm->Personendaten.fieldByName(QLatin1String(name)).asString(); }
    QString AT(const char* name) const { return dm->Formulardaten.fieldByName(QLatin1String(name)).asString(); }

    // Runs the premium of the current person and posts.
    void Calc()
    {
        MemTable& p = dm->Personendaten;
        EnsureEditing(p);
        // The calculation writes its results into the record, so the table must be in edit mode
        // before it and posted after it.
        dm->CalcLeistungen(p);
        p.post();
    }

    // Declared before the modules, so the fixed time is in force before they are built and lasts
    // until they are gone.
    ScopedClock clock{EncodeDate(2025, 2, 3) + EncodeTime(9, 5, 0)};
    std::unique_ptr<Tdm_start> start;
    std::unique_ptr<Tdm_unfalltarif> dm;
    // The module holds only a raw pointer to this object. It is destroyed before dm would be,
    // which is harmless because TearDown has already reset dm.
    FakeNotifier viewer;
};

}  // namespace zl24::test
