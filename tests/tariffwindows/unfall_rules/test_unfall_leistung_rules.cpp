// The benefit rules of the accident window: panels, values, lists, captions and enabling
// by risk group and variant, the copy of benefits and the target-premium answer.
#include "support/qtprint.h"
#include "tariffwindows/unfall_leistung_rules.h"
#include "tariffwindows/unfall_rules/unfall_rules_beispiel.h"

#include <gtest/gtest.h>

using namespace zl24;
using namespace zl24::unfall;
using zl24::test::Q;

namespace {

// The panels in the column order of the expectation rows below.
const char* const kSpalten[] = {
    "p_grundinvaliditaet",         "p_gliedertaxe",
    "p_grundinvaliditaetGliedertaxe", "p_ZusatzpaketPremium",
    "p_ZusatzpaketPremiumTitel",   "p_uebergangsleistung",
    "p_knochenbruchklausel",       "p_familienhilfe",
    "p_RehaManagement_Bis100000",  "p_RehaManagement_Standard",
    "p_RehaManagement",            "p_kosmetischeOperationen",
    "p_unfallrente",               "p_unfallrente_verdopplung90",
    "p_unfallrente_verdopplung100", "p_AmbulanteHilfeleistung",
    "p_oberschenkelhalsbruch",     "p_schulausfallgeld",
    "p_kurkostenbeihilfe",         "p_SorglosPaket",
};

// Forwards to the shared example person, so every test starts from the same input: basic
// invalidity 50, TarifID 3 and rates that offer both extras. A test then changes single fields of
// the returned copy before it runs the rules. A new default in BeispielEingabe therefore shifts
// the expectations of the tests here.
LeistungsRegelEingabe Eingabe(int g, int v, bool deakt = false)
{
    return zl24::unfall::test::BeispielEingabe(g, v, deakt);
}

// Turns the visibility answers into one string with a character per entry of kSpalten, in that
// order. The result has twenty characters, so each panels text in the tables needs twenty as well;
// a column added to kSpalten means a new character at the same place in each row.
QString Panels(const LeistungsRegelErgebnis& r)
{
    QString s;
    for (const char* p : kSpalten) {
        // The answer has three states. An empty optional means the rules said nothing about the
        // panel and gives '-', which is not the same as hidden. Group 1 shows this for
        // p_RehaManagement, the eleventh column.
        const auto v = r.sichtbar(QString::fromLatin1(p));
        s += !v ? u'-' : *v ? u'S' : u'H';
    }
    return s;
}

// Same coding as in Panels, for one optional flag. Comparing characters keeps "unchanged" apart
// from "hidden", which a plain conversion to bool would merge.
char Tri(const std::optional<bool>& b)
{
    return !b ? '-' : *b ? 'S' : 'H';
}

// Expected state of one group and variant: the panel columns (S shown, H hidden,
// - unchanged), the "Tarifart" group (S enabled, H disabled, - unchanged), the pension
// check boxes and the "inklusive" labels.
struct Zeile {
    // The rows for switched-off age rules carry 0 here, because there the loop of the test
    // supplies the group and this field is not read.
    int g;
    int v;
    // Position i belongs to kSpalten[i]. In the row for group 3, variant 0, the eighteenth
    // character is S, so p_schulausfallgeld is shown; in the row for group 1, variant 0, it is H.
    const char* panels;
    // Besides the enabling of the group, an 'H' here makes PruefeZeile demand that the rules write
    // 1 to the application's "Tarifart". With 'S' or '-' that field must stay unwritten.
    char tarifart;
    char checkboxen;
    char inklusive;
};

// Kurkostenbeihilfe and carefree package offered by the rates, TarifID 3.
const Zeile kOhneDeaktivierung[] = {
    {1, 0, "SHSSSSSSSH-SSSHHHHSH", 'S', 'S', 'H'}, {1, 1, "SHSSSSSSSH-SSSHHHHSH", 'S', 'S', 'H'},
    {1, 2, "SSHSSHHHHS-HHSHHHHSH", 'H', 'S', 'H'}, {1, 3, "SSHSSSSSSS-SSSHHHHSH", 'S', 'S', 'H'},
    {1, 4, "SSHSSSSSSS-SSSHHHHSS", 'S', 'S', 'H'},
    {2, 0, "SHSSSSSSSH-SSSHHHHSH", 'S', 'S', 'H'}, {2, 1, "SHSSSSSSSH-SSSHHHHSH", 'S', 'S', 'H'},
    {2, 2, "SSHSSHHHHS-HHSHHHHSH", 'H', 'S', 'H'}, {2, 3, "SSHSSSSSSS-SSSHHHHSH", 'S', 'S', 'H'},
    {2, 4, "SSHSSSSSSS-SSSHHHHSS", 'S', 'S', 'H'},
    {3, 0, "SHSSSSSSSH-SSSHHHSSH", 'S', 'S', 'H'}, {3, 1, "SHSSSSSSSH-SSSHHHSSH", 'S', 'S', 'H'},
    {3, 2, "SSHSSHHHHS-HHSHHHHSH", 'H', 'S', 'H'}, {3, 3, "SSHSSSSSSS-SSSHHHSSH", 'S', 'S', 'H'},
    {3, 4, "SSHSSSSSSS-SSSHHHSSS", 'S', 'S', 'H'},
    {4, 0, "SSHHHHHHSHSSSSSSSHSH", 'S', 'H', 'S'}, {4, 1, "SSHHHHHHSHSSSSSSSHSH", 'S', 'H', 'S'},
    {4, 2, "SSHHHHHHSHSSSSSSSHSH", 'S', 'H', 'S'}, {4, 3, "SSHHHHHHSHSSSSSSSHSH", 'S', 'H', 'S'},
    {4, 4, "SSHHHHHHSHSSSSSSSHSS", 'S', 'H', 'S'},
    {5, 0, "HHHHHHHHSHSSSSSSHHSH", 'S', 'H', 'S'}, {5, 1, "HHHHHHHHSHSSSSSSHHSH", 'S', 'H', 'S'},
    {5, 2, "HHHHHHHHSHSSSSSSHHSH", 'S', 'H', 'S'}, {5, 3, "HHHHHHHHSHSSSSSSHHSH", 'S', 'H', 'S'},
    {5, 4, "HHHHHHHHSHSSSSSSHHSS", 'S', 'H', 'S'},
};

// With "Altersgrenzen deaktivieren" every group shows the same panels; only the
// Gliedertaxe sub-panel follows the variant.
const Zeile kMitDeaktivierung[] = {
    {0, 0, "SHSSSSSSSH---SSSSSSS", '-', 'S', 'S'}, {0, 1, "SHSSSSSSSH---SSSSSSS", '-', 'S', 'S'},
    {0, 2, "SSHSSSSSSH---SSSSSSS", '-', 'S', 'S'}, {0, 3, "SSHSSSSSSH---SSSSSSS", '-', 'S', 'S'},
    {0, 4, "SSHSSSSSSH---SSSSSSS", '-', 'S', 'S'},
};

// A failed ASSERT leaves only this helper, so the caller's loop goes on with its next row. The
// first check is fatal because the remaining comparisons say nothing useful about a result that is
// not active.
void PruefeZeile(const Zeile& z, const LeistungsRegelErgebnis& r)
{
    ASSERT_TRUE(r.aktiv);
    // One string comparison covers all panels. On a mismatch, count to the differing character and
    // look up the same position in kSpalten to find the panel.
    EXPECT_EQ(Panels(r), QString::fromLatin1(z.panels));
    EXPECT_EQ(Tri(r.tarifartAktiv), z.tarifart);
    EXPECT_EQ(Tri(r.rentenCheckboxenSichtbar), z.checkboxen);
    EXPECT_EQ(Tri(r.inklusiveSichtbar), z.inklusive);
    // A disabled "Tarifart" group sets the application to "Normal".
    if (z.tarifart == 'H')
        EXPECT_EQ(r.wert("Tarifart", Tabelle::Antrag), QVariant(1));
    else
        EXPECT_FALSE(r.wert("Tarifart", Tabelle::Antrag).has_value());
}

}  // namespace

// The table holds 25 rows, five groups with five variants, so each valid pair is compared once
// with the age rules in force.
TEST(UnfallLeistungsRegeln, PanelsByGroupAndVariant)
{
    for (const Zeile& z : kOhneDeaktivierung) {
        SCOPED_TRACE(testing::Message() << "Gruppe " << z.g << " Variante " << z.v);
        PruefeZeile(z, LeistungsRegeln(Eingabe(z.g, z.v)));
    }
}

TEST(UnfallLeistungsRegeln, PanelsWithAgeRulesOff)
{
    // The five variant rows are run against each of the five groups, which gives 25 combinations
    // and proves that the group does not change the panels once the age rules are off. The trace
    // therefore names the loop's group and not z.g.
    for (int g = 1; g <= 5; ++g)
        for (const Zeile& z : kMitDeaktivierung) {
            SCOPED_TRACE(testing::Message() << "Gruppe " << g << " Variante " << z.v);
            const LeistungsRegelErgebnis r = LeistungsRegeln(Eingabe(g, z.v, true));
            // These rows have '-' for "Tarifart", so the helper takes its else branch and also
            // confirms that the application's "Tarifart" is not written.
            PruefeZeile(z, r);
            // No list filter, no checks, no enabling: those steps are left out.
            EXPECT_EQ(r.kosmetikListe, KosmetikListe::Ungefiltert);
            EXPECT_FALSE(r.gliedertaxeFilter.has_value());
            EXPECT_FALSE(r.progressionFilter.has_value());
            EXPECT_FALSE(r.modulPruefungen);
            EXPECT_FALSE(r.freigabe.has_value());
        }
}

TEST(UnfallLeistungsRegeln, ValuesWithAgeRulesOff)
{
    // One row per group. Each flag tells whether the rules write the field at all: group 3 keeps
    // its school allowance, group 4 keeps its femoral-neck benefit, and groups 1 to 3 get the two
    // zeros.
    struct Fall {
        int g;
        bool schulausfallGeleert;
        bool oberschenkelGeleert;
        bool nullGesetzt;   // unfallrenteVerdopplung100 and AmbulanteHilfeleistung
    } faelle[] = {{1, true, true, true}, {2, true, true, true}, {3, false, true, true}, {4, true, false, false},
                  {5, true, true, false}};
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.g);
        const LeistungsRegelErgebnis r = LeistungsRegeln(Eingabe(f.g, 3, true));
        // The answer of wert has two levels. An empty optional means the rules leave the field as
        // it is; a present but null QVariant means the field is to be cleared. Mixing them up
        // would turn "keep" into "delete".
        EXPECT_EQ(r.wert("KindSchulausfallgeld").has_value(), f.schulausfallGeleert);
        EXPECT_EQ(r.wert("RowOberschenkelhalsbruch").has_value(), f.oberschenkelGeleert);
        if (f.schulausfallGeleert) {
            // The field was written, and what was written is null, not 0. The arrow is used behind
            // the flag because an optional without a value must not be dereferenced.
            EXPECT_TRUE(r.wert("KindSchulausfallgeld")->isNull());
        }
        if (f.nullGesetzt) {
            EXPECT_EQ(r.wert("unfallrenteVerdopplung100"), QVariant(0));
            EXPECT_EQ(r.wert("AmbulanteHilfeleistung"), QVariant(0));
        } else {
            EXPECT_FALSE(r.wert("unfallrenteVerdopplung100").has_value());
        }
        // The group rules do not run: nothing else is cleared.
        EXPECT_FALSE(r.wert("grundinvaliditaet").has_value());
        EXPECT_FALSE(r.wert("SorglosPaket").has_value());
    }
}

TEST(UnfallLeistungsRegeln, NothingWithoutValidGroup)
{
    // The valid groups run from 1 to 5, so 0 and 6 are the values just outside both ends, and -1
    // stands for a negative group. The variant is a valid 3, which leaves the group as the sole
    // reason for the empty result.
    for (int g : {-1, 0, 6}) {
        const LeistungsRegelErgebnis r = LeistungsRegeln(Eingabe(g, 3));
        EXPECT_FALSE(r.aktiv) << g;
        // Besides the flag, both collections must be empty. A caller that applied the result
        // without looking at aktiv would then find no panel and no field to change.
        EXPECT_TRUE(r.panels.empty());
        EXPECT_TRUE(r.felder.empty());
    }
}

TEST(UnfallLeistungsRegeln, StandardVariantClearsBenefitsAndSetsCaptions)
{
    // Variant 2 has this effect in groups 1 to 3. Groups 4 and 5 are left out because their
    // captions and clearing do not follow it, as the case 4/2 in the caption test shows.
    for (int g : {1, 2, 3}) {
        SCOPED_TRACE(g);
        const LeistungsRegelErgebnis r = LeistungsRegeln(Eingabe(g, 2));
        // Two kinds of reset are told apart here. These eight fields become null, while the flags
        // in the next loop become 0. The example's basic invalidity of 50 is not touched, so the
        // person keeps the main benefit.
        for (const char* f : {"uebergangsleistung", "unfallrente", "einmalzahlungErkrankung", "kosmetischeOperationen",
                              "RehaManagement", "SorglosPaket", "RowOberschenkelhalsbruch", "KindSchulausfallgeld"}) {
            // This has to be a fatal check, since the next line dereferences the optional.
            ASSERT_TRUE(r.wert(f).has_value()) << f;
            EXPECT_TRUE(r.wert(f)->isNull()) << f;
        }
        for (const char* f :
             {"unfallrenteVerdopplung", "unfallrenteVerdopplung100", "knochenbruchklausel", "Familienhilfe",
              "AmbulanteHilfeleistung"})
            EXPECT_EQ(r.wert(f), QVariant(0)) << f;
        EXPECT_EQ(r.beschriftung("l_BergungsRettungskosten"), Q("bis 25.000 €"));
        EXPECT_EQ(r.beschriftung("l_RehaManagement_Standard"), Q("20.000 €"));
        EXPECT_FALSE(r.wert("grundinvaliditaet").has_value());
    }
}

TEST(UnfallLeistungsRegeln, LabelCaptionsByVariant)
{
    // Three caption pairs are covered. Groups 1 to 3 get the lower amounts in variant 2, and from
    // variant 3 on the rehabilitation text gains a "bis" at the same 30.000. Group 4 with variant
    // 2 and group 5 with variant 4 show that the senior groups keep the plain pair.
    struct Fall {
        int g, v;
        const char* bergung;
        const char* reha;
    } faelle[] = {{1, 0, "100.000 €", "30.000 €"},     {1, 1, "100.000 €", "30.000 €"},
                  {1, 2, "bis 25.000 €", "20.000 €"},  {1, 3, "100.000 €", "bis 30.000 €"},
                  {3, 4, "100.000 €", "bis 30.000 €"}, {4, 2, "100.000 €", "30.000 €"},
                  {5, 4, "100.000 €", "30.000 €"}};
    for (const Fall& f : faelle) {
        SCOPED_TRACE(testing::Message() << f.g << "/" << f.v);
        const LeistungsRegelErgebnis r = LeistungsRegeln(Eingabe(f.g, f.v));
        EXPECT_EQ(r.beschriftung("l_BergungsRettungskosten"), Q(f.bergung));
        EXPECT_EQ(r.beschriftung("l_RehaManagement_Standard"), Q(f.reha));
    }
}

TEST(UnfallLeistungsRegeln, VariantCaptionsCarryThePostfixOfTheRates)
{
    // The postfix is appended as it stands, with the leading blank as part of it: "Exclusiv" and "
    // (2025)" give "Exclusiv (2025)". The example's own " (2024)" is overwritten so that the
    // caption demonstrably comes from this input.
    LeistungsRegelEingabe e = Eingabe(4, 3);
    e.raten.PostfixVariante = QStringLiteral(" (2025)");
    LeistungsRegelErgebnis r = LeistungsRegeln(e);
    EXPECT_EQ(r.varianteExclusiv, Q("Exclusiv (2025)"));
    EXPECT_EQ(r.variantePremium, Q("Premium (2025)"));
    // Without a postfix the bare names must remain, with no blank left at the end.
    e.raten.PostfixVariante.clear();
    r = LeistungsRegeln(e);
    EXPECT_EQ(r.varianteExclusiv, Q("Exclusiv"));
    EXPECT_EQ(r.variantePremium, Q("Premium"));
    // From a rate record.
    TLeistungBeitrag rate;
    rate.PostfixVariante = QStringLiteral(" (2023)");
    rate.Kurkostenbeihilfe = 300;
    rate.SorglosPaket = 9.9;
    // The rules take a small set of facts instead of the whole rate record. This checks that the
    // conversion carries over all three values set above, since a forgotten one would silently
    // hide an extra or drop the postfix.
    const RatenFakten fakten = RatenFakten::aus(rate);
    EXPECT_EQ(fakten.PostfixVariante, Q(" (2023)"));
    EXPECT_EQ(fakten.Kurkostenbeihilfe, 300);
    EXPECT_DOUBLE_EQ(fakten.SorglosPaket, 9.9);
}

TEST(UnfallLeistungsRegeln, OfferedExtrasFollowTheRates)
{
    for (int g = 1; g <= 5; ++g) {
        SCOPED_TRACE(g);
        // Variant 4 is used because it is the variant in which the expectation rows show the
        // carefree package. With both rates at 0, the rates alone can be the cause when the panels
        // vanish.
        LeistungsRegelEingabe e = Eingabe(g, 4);
        e.raten.Kurkostenbeihilfe = 0;
        e.raten.SorglosPaket = 0;
        const LeistungsRegelErgebnis r = LeistungsRegeln(e);
        // Comparing the optional with false demands a stated "hidden". An empty answer would fail
        // here, because an optional without a value does not equal false.
        EXPECT_EQ(r.sichtbar("p_kurkostenbeihilfe"), false);
        EXPECT_EQ(r.sichtbar("p_SorglosPaket"), false);
        ASSERT_TRUE(r.wert("SorglosPaket").has_value());
    }
    // Offered and chosen in group 1 with variant 4: kept.
    EXPECT_FALSE(LeistungsRegeln(Eingabe(1, 4)).wert("SorglosPaket").has_value());
    // The rates offer the package here, but variant 3 does not show it, so the choice is written
    // as 0. In groups 4 and 5 the same field is cleared to null instead.
    EXPECT_EQ(LeistungsRegeln(Eingabe(1, 3)).wert("SorglosPaket"), QVariant(0));
}

TEST(UnfallLeistungsRegeln, SeniorGroupsClearTheirBenefits)
{
    const LeistungsRegelErgebnis r4 = LeistungsRegeln(Eingabe(4, 4));
    for (const char* f : {"SorglosPaket", "KindSchulausfallgeld", "uebergangsleistung"})
        EXPECT_TRUE(r4.wert(f).value_or(QVariant(7)).isNull()) << f;
    EXPECT_EQ(r4.wert("knochenbruchklausel"), QVariant(0));
    EXPECT_EQ(r4.wert("Familienhilfe"), QVariant(0));
    // Group 4 still shows the panels of these two benefits, so their values must survive. Group 5
    // hides both panels, and below both values are cleared.
    EXPECT_FALSE(r4.wert("grundinvaliditaet").has_value());
    EXPECT_FALSE(r4.wert("RowOberschenkelhalsbruch").has_value());

    const LeistungsRegelErgebnis r5 = LeistungsRegeln(Eingabe(5, 4));
    for (const char* f :
         {"SorglosPaket", "KindSchulausfallgeld", "RowOberschenkelhalsbruch", "uebergangsleistung", "grundinvaliditaet"})
        EXPECT_TRUE(r5.wert(f).value_or(QVariant(7)).isNull()) << f;
    for (const char* f : {"knochenbruchklausel", "Familienhilfe", "verbessGliedertaxe"})
        EXPECT_EQ(r5.wert(f), QVariant(0)) << f;
}

TEST(UnfallLeistungsRegeln, GroupFourGliedertaxePanelFollowsTheTariff)
{
    // The boundary lies between 2 and 3. Tariffs 0, 1 and 2 show the combined panel, 3 and 7 the
    // separate one, and in each case the other panel is hidden, so the two are not shown together.
    for (int tarif : {0, 1, 2, 3, 7}) {
        LeistungsRegelEingabe e = Eingabe(4, 0);
        e.tarifID = tarif;
        const LeistungsRegelErgebnis r = LeistungsRegeln(e);
        EXPECT_EQ(r.sichtbar("p_gliedertaxe"), tarif > 2) << tarif;
        EXPECT_EQ(r.sichtbar("p_grundinvaliditaetGliedertaxe"), tarif <= 2) << tarif;
    }
}

TEST(UnfallLeistungsRegeln, SchoolAllowanceOnlyForChildrenOutsideStandard)
{
    for (int v = 0; v <= 4; ++v) {
        // Group 3 is the one in which the expectation rows show this panel. The stored value is
        // cleared exactly where the panel is hidden, in variant 2; otherwise a hidden amount would
        // stay in the record.
        const LeistungsRegelErgebnis r = LeistungsRegeln(Eingabe(3, v));
        EXPECT_EQ(r.sichtbar("p_schulausfallgeld"), v != 2) << v;
        EXPECT_EQ(r.wert("KindSchulausfallgeld").has_value(), v == 2) << v;
    }
}

TEST(UnfallLeistungsRegeln, ListFilters)
{
    struct Fall {
        int g, v;
        // nullptr expects an unset optional, which means the list keeps its present filter. Any
        // text expects the optional to be set and to hold exactly that text.
        const char* gliedertaxe;   // nullptr: unchanged
        const char* progression;
    } faelle[] = {{1, 0, "", "kennzeichen_Variante2 = 1"},
                  {2, 1, "", "kennzeichen_Variante2 = 1"},
                  {1, 2, "kennzeichen_Variante1 = 1", "kennzeichen_Variante1 = 1"},
                  {3, 3, "kennzeichen_Variante2 = 1", "kennzeichen_Variante2 = 1"},
                  {1, 4, "kennzeichen_Variante3 = 1", "kennzeichen_Variante3 = 1"},
                  {4, 0, "kennzeichen_Variante3 = 1", nullptr},
                  {4, 2, "kennzeichen_Variante3 = 1", nullptr},
                  {5, 3, nullptr, nullptr}};
    // The number in the filter is not the variant number: in groups 1 to 3, variant 2 filters on
    // mark 1, variant 3 on mark 2 and variant 4 on mark 3. Variants 0 and 1 filter the progression
    // on mark 2. Group 4 uses mark 3 for the Gliedertaxe whatever the variant.
    for (const Fall& f : faelle) {
        SCOPED_TRACE(testing::Message() << f.g << "/" << f.v);
        const LeistungsRegelErgebnis r = LeistungsRegeln(Eingabe(f.g, f.v));
        EXPECT_EQ(r.kosmetikListe, KosmetikListe::ModulFilter);
        EXPECT_EQ(r.gliedertaxeFilter.has_value(), f.gliedertaxe != nullptr);
        if (f.gliedertaxe) {
            EXPECT_EQ(*r.gliedertaxeFilter, QString::fromLatin1(f.gliedertaxe));
        }
        EXPECT_EQ(r.progressionFilter.has_value(), f.progression != nullptr);
        if (f.progression) {
            EXPECT_EQ(*r.progressionFilter, QString::fromLatin1(f.progression));
        }
    }
}

TEST(UnfallLeistungsRegeln, CosmeticAndSevereIllnessDefaultsInUpperVariants)
{
    struct Fall {
        int v;
        // The first entry of the filtered list is 2 in the example. In variants 3 and 4 an empty
        // choice and the lower 1 are lifted to 2, whereas 2 and 5 stay unwritten. Variants 0 and 1
        // write nothing, even for the value 1.
        std::optional<int> kosmetik;
        std::optional<int> erwartet;   // empty: not written
    } faelle[] = {{3, std::nullopt, 2}, {4, 1, 2}, {3, 2, std::nullopt}, {4, 5, std::nullopt}, {1, std::nullopt, std::nullopt},
                  {0, 1, std::nullopt}};
    for (const Fall& f : faelle) {
        LeistungsRegelEingabe e = Eingabe(1, f.v);
        e.kosmetischeOperationen = f.kosmetik;
        const auto w = LeistungsRegeln(e).wert("kosmetischeOperationen");
        EXPECT_EQ(w.has_value(), f.erwartet.has_value()) << f.v;
        if (f.erwartet) {
            EXPECT_EQ(*w, QVariant(*f.erwartet));
        }
    }
    // An empty filtered list leaves the choice alone.
    LeistungsRegelEingabe e = Eingabe(1, 3);
    // Here the choice is empty and variant 3 would normally fill it. Without a first entry there
    // is nothing to fill it with, so no write may come, not even of null.
    e.kosmetikErsteID.reset();
    EXPECT_FALSE(LeistungsRegeln(e).wert("kosmetischeOperationen").has_value());
    // Severe illness: empty becomes 0, a value stays.
    e.einmalzahlungErkrankung.reset();
    EXPECT_EQ(LeistungsRegeln(e).wert("einmalzahlungErkrankung"), QVariant(0));
    // The same input is used again with one field changed at a time. Together the steps show that
    // 0 is filled in for an empty value in variant 3, that an existing 3 is kept, and that variant
    // 1 leaves even an empty value alone.
    e.einmalzahlungErkrankung = 3;
    EXPECT_FALSE(LeistungsRegeln(e).wert("einmalzahlungErkrankung").has_value());
    e.variante = 1;
    e.einmalzahlungErkrankung.reset();
    EXPECT_FALSE(LeistungsRegeln(e).wert("einmalzahlungErkrankung").has_value());
}

TEST(UnfallLeistungsRegeln, ProgressionAndGliedertaxeFitTheFilteredLists)
{
    // The example list offers 0, 1 and 2 under mark 2, only 1 under mark 1, and 1, 2 and 4 under
    // mark 3. A value missing from the filtered list is replaced: with variant 4, a progression of
    // 0 becomes 1. A hidden panel or an empty value suppresses the correction.
    struct Fall {
        int v;
        bool sichtbar;
        std::optional<int> progression;
        std::optional<int> erwartet;
    } faelle[] = {
        {3, true, 0, std::nullopt},   // 0 is offered with mark 2
        {2, true, 0, 1},              // mark 1 offers only 1
        {4, true, 0, 1},              // mark 3 offers 1, 2, 4
        {4, false, 0, std::nullopt},  // panel hidden
        {4, true, std::nullopt, std::nullopt},
        {4, true, 2, std::nullopt},
    };
    for (const Fall& f : faelle) {
        LeistungsRegelEingabe e = Eingabe(1, f.v);
        e.progressionSichtbar = f.sichtbar;
        e.progression = f.progression;
        const auto w = LeistungsRegeln(e).wert("progression");
        EXPECT_EQ(w.has_value(), f.erwartet.has_value()) << f.v;
        if (f.erwartet) {
            EXPECT_EQ(*w, QVariant(*f.erwartet));
        }
    }

    // Here the replacement is not simply the first entry. In variant 3 the list holds 0 and 2, and
    // a chosen 3 becomes 2; in variant 2 only 0 is left, so 3 becomes 0. Variant 4 offers 3 and
    // keeps it, and variant 1 does not correct at all.
    struct Taxe {
        int v;
        std::optional<int> taxe;
        std::optional<int> erwartet;
    } taxen[] = {{2, 3, 0}, {3, 3, 2}, {4, 3, std::nullopt}, {2, 0, std::nullopt}, {1, 3, std::nullopt},
                 {3, std::nullopt, std::nullopt}};
    for (const Taxe& t : taxen) {
        LeistungsRegelEingabe e = Eingabe(2, t.v);
        e.verbessGliedertaxe = t.taxe;
        const auto w = LeistungsRegeln(e).wert("verbessGliedertaxe");
        EXPECT_EQ(w.has_value(), t.erwartet.has_value()) << t.v;
        if (t.erwartet) {
            EXPECT_EQ(*w, QVariant(*t.erwartet));
        }
    }
}

TEST(UnfallLeistungsRegeln, UnemploymentWaiverCaption)
{
    LeistungsRegelEingabe e = Eingabe(1, 3);
    e.beitragsbefreiungText = QStringLiteral("36 Monate");
    LeistungsRegelErgebnis r = LeistungsRegeln(e);
    EXPECT_TRUE(r.beitragsbefreiungAktiv);
    EXPECT_EQ(r.beitragsbefreiungText, Q("beitragsfrei bis 36 Monate"));
    EXPECT_FALSE(r.wert("BeitragsbefreieungArbeitslosigkeit", Tabelle::Antrag).has_value());
    // With no text there is no waiver to offer, so the caption goes inactive and the application's
    // answer is set to 0. Otherwise a waiver chosen earlier would remain stored.
    e.beitragsbefreiungText.clear();
    e.altersgrenzenDeaktiviert = true;
    r = LeistungsRegeln(e);
    EXPECT_FALSE(r.beitragsbefreiungAktiv);
    // The table is part of the lookup. The same field name asked for without Tabelle::Antrag finds
    // nothing, so a caller has to pass the table to get at application fields.
    EXPECT_EQ(r.wert("BeitragsbefreieungArbeitslosigkeit", Tabelle::Antrag), QVariant(0));
    // Not a person field.
    EXPECT_FALSE(r.wert("BeitragsbefreieungArbeitslosigkeit").has_value());
}

TEST(UnfallLeistungsRegeln, RatesReloadedForSeniorGroups)
{
    // A reload is asked for in groups 4 and 5 alone. Tariffs 3 and 5 request the rates of variant
    // 3, tariff 2 those of variant 0. While a variant change is being post-processed the same
    // group 4 gets no reload, which keeps that step from starting another one.
    struct Fall {
        int g, tarif;
        bool nachbearbeitung;
        std::optional<int> variante;   // empty: no reload
    } faelle[] = {{4, 3, false, 3}, {5, 2, false, 0}, {5, 5, false, 3}, {4, 3, true, std::nullopt},
                  {1, 3, false, std::nullopt}, {3, 1, false, std::nullopt}};
    for (const Fall& f : faelle) {
        const auto r = RatenVorDenRegeln(f.g, f.tarif, f.nachbearbeitung);
        EXPECT_EQ(r.has_value(), f.variante.has_value()) << f.g << "/" << f.tarif;
        if (r) {
            EXPECT_EQ(r->tarifID, f.tarif);
            EXPECT_EQ(r->variante, *f.variante);
        }
    }
    // The persons table is refreshed unless a variant change is being post-processed.
    LeistungsRegelEingabe e = Eingabe(1, 3);
    EXPECT_TRUE(LeistungsRegeln(e).personenAktualisieren);
    e.varianteNachbearbeitung = true;
    EXPECT_FALSE(LeistungsRegeln(e).personenAktualisieren);
}

TEST(UnfallLeistungsFreigabe, GroupFiveEnablesByDeathOrPensionSum)
{
    // Either sum is enough, and 0 counts like an empty one: {0, 0} leaves the further inputs
    // disabled, {0, 5} and {10, empty} enable them. The basic invalidity is passed as empty
    // throughout because group 5 does not depend on it.
    struct Fall {
        std::optional<int> tod, rente;
        bool weitere;
    } faelle[] = {{std::nullopt, std::nullopt, false}, {0, 0, false}, {10, std::nullopt, true}, {0, 5, true}};
    for (const Fall& f : faelle) {
        const auto fr = EnableEingabe(5, true, true, std::nullopt, f.tod, f.rente, QString());
        ASSERT_TRUE(fr.has_value());
        EXPECT_EQ(fr->unfalltod, true);
        EXPECT_EQ(fr->unfallrente, true);
        // This input follows the enable argument and not the sums, so it is on even in the cases
        // where khtg and the others are off.
        EXPECT_EQ(fr->gliedertaxe, true);
        EXPECT_EQ(fr->khtg, f.weitere);
        EXPECT_EQ(fr->KindSchulausfallgeld, f.weitere);
        EXPECT_EQ(fr->BezugsrechtTod, f.weitere);
        EXPECT_EQ(fr->Jahresbrutto, f.weitere);
        // An empty optional means the enabling of the carefree package is left as it is, which
        // differs from switching it off.
        EXPECT_FALSE(fr->SorglosPaket.has_value());
        EXPECT_FALSE(fr->hinweisSichtbar);
    }
    // pEnable false: the sums stay enabled, all else follows.
    const auto aus = EnableEingabe(5, false, true, std::nullopt, 10, 0, QString());
    // The death sum of 10 would enable the further inputs, yet the enable argument false wins for
    // them. The two sums stay on, so a user can still enter the value on which the others depend.
    EXPECT_EQ(aus->unfalltod, true);
    EXPECT_EQ(aus->khtg, false);
    EXPECT_EQ(aus->gliedertaxe, false);
    EXPECT_EQ(aus->BezugsrechtTodGeborenAm, false);

    // Through the rules: group 5 enables even though its basic invalidity is cleared.
    LeistungsRegelEingabe e = Eingabe(5, 3);
    // The example's basic invalidity of 50 is cleared by the rules for this group, so the enabling
    // must come from this sum of 20. The hint about a missing basic invalidity must stay hidden
    // too.
    e.unfalltod = 20;
    const LeistungsRegelErgebnis r = LeistungsRegeln(e);
    ASSERT_TRUE(r.freigabe.has_value());
    EXPECT_EQ(r.freigabe->khtg, true);
    EXPECT_FALSE(r.freigabe->hinweisSichtbar);
}

TEST(UnfallLeistungsFreigabe, OtherGroupsNeedABasicInvalidity)
{
    // A basic invalidity above 0: everything follows pEnable.
    auto f = EnableEingabe(1, true, true, 50, std::nullopt, std::nullopt, QString());
    EXPECT_EQ(f->khtg, true);
    EXPECT_EQ(f->SorglosPaket, true);
    EXPECT_EQ(f->Mitwirkungsanteil, true);
    EXPECT_FALSE(f->hinweisSichtbar);
    // 0 is not empty but no basic invalidity: extras disabled, the hint shown.
    f = EnableEingabe(2, true, true, 0, std::nullopt, std::nullopt, QString());
    // A stored 0 splits the inputs in two: khtg, cosmetic surgery and gross income go off, while
    // death benefit, beneficiary and carefree package still follow the enable argument.
    EXPECT_EQ(f->khtg, false);
    EXPECT_EQ(f->kosmetischeOperationen, false);
    EXPECT_EQ(f->Jahresbrutto, false);
    EXPECT_EQ(f->unfalltod, true);
    EXPECT_EQ(f->BezugsrechtTod, true);
    EXPECT_EQ(f->SorglosPaket, true);
    EXPECT_TRUE(f->hinweisSichtbar);
    // A hidden benefit group changes nothing.
    EXPECT_FALSE(EnableEingabe(1, true, false, 50, 1, 1, QString()).has_value());

    // Through the rules: an empty basic invalidity enables with false.
    LeistungsRegelEingabe e = Eingabe(1, 3);
    // An empty value is stricter than 0. The rules then pass false as the enable argument, so even
    // the death benefit is disabled, which stays enabled for a stored 0 in the case above.
    e.grundinvaliditaet.reset();
    LeistungsRegelErgebnis r = LeistungsRegeln(e);
    EXPECT_EQ(r.freigabe->unfalltod, false);
    EXPECT_EQ(r.freigabe->khtg, false);
    EXPECT_TRUE(r.freigabe->hinweisSichtbar);
    e.leistungenSichtbar = false;
    EXPECT_FALSE(LeistungsRegeln(e).freigabe.has_value());
}

TEST(UnfallLeistungsFreigabe, EnableValueByBasicInvalidity)
{
    // Of the four calls, one gives false: group 1 with both flags true. Changing either flag lifts
    // the block, and group 5 is exempt even with both flags set.
    EXPECT_TRUE(FreigabeDurchGrundinvaliditaet(5, true, true));
    EXPECT_FALSE(FreigabeDurchGrundinvaliditaet(1, true, true));
    EXPECT_TRUE(FreigabeDurchGrundinvaliditaet(1, true, false));
    EXPECT_TRUE(FreigabeDurchGrundinvaliditaet(4, false, true));
}

TEST(UnfallLeistungsFreigabe, BenefitGroupVisibility)
{
    // The first call meets all three conditions. Each following call breaks exactly one of them,
    // so a failure points at the condition that is no longer honoured.
    EXPECT_TRUE(LeistungenSichtbar(false, true, Q("Angestellter")));
    EXPECT_FALSE(LeistungenSichtbar(true, true, Q("Angestellter")));
    EXPECT_FALSE(LeistungenSichtbar(false, false, Q("Angestellter")));
    EXPECT_FALSE(LeistungenSichtbar(false, true, QString()));
}

TEST(UnfallLeistungsFreigabe, BeneficiaryBirthDate)
{
    // The comparison is exact. A capital letter or a trailing blank already makes it a different
    // text, and an empty text counts as a beneficiary for whom the birth date stays enabled.
    EXPECT_FALSE(BezugsrechtGeborenAmAktiv(Q("entfällt")));
    EXPECT_TRUE(BezugsrechtGeborenAmAktiv(Q("Entfällt")));
    EXPECT_TRUE(BezugsrechtGeborenAmAktiv(Q("entfällt ")));
    EXPECT_TRUE(BezugsrechtGeborenAmAktiv(Q("Ehegatte")));
    EXPECT_TRUE(BezugsrechtGeborenAmAktiv(QString()));
    // Group 5 applies it when enabling.
    EXPECT_EQ(EnableEingabe(5, true, true, std::nullopt, 1, 0, Q("entfällt"))->BezugsrechtTodGeborenAm, false);
    EXPECT_EQ(EnableEingabe(5, true, true, std::nullopt, 1, 0, Q("Entfällt"))->BezugsrechtTodGeborenAm, true);
}

TEST(UnfallLeistungenUebernehmen, FieldsInOrderAndNotOnTheFirstPerson)
{
    // Comparing the lists checks the order as well as the content. A new benefit that is to be
    // copied from one person to the next must be added here at its place, and the count below must
    // be raised.
    const QStringList erwartet{"ZusatzpaketPremium",     "progression",         "grundinvaliditaet",
                               "verbessGliedertaxe",     "khtg",                "uebergangsleistung",
                               "unfalltod",              "unfallrente",         "unfallrenteVerdopplung",
                               "unfallrenteVerdopplung100", "knochenbruchklausel", "Familienhilfe",
                               "RehaManagement",         "AmbulanteHilfeleistung", "KindSchulausfallgeld",
                               "RowOberschenkelhalsbruch", "kosmetischeOperationen", "einmalzahlungErkrankung",
                               "SorglosPaket"};
    EXPECT_EQ(LeistungenUebernehmenFelder(), erwartet);
    EXPECT_EQ(LeistungenUebernehmenFelder().size(), 19);
    // The first person is refused even when the second argument allows copying, because no earlier
    // person exists to copy from. From person 2 on that argument decides.
    EXPECT_FALSE(LeistungenUebernehmenErlaubt(1, true));
    EXPECT_FALSE(LeistungenUebernehmenErlaubt(2, false));
    EXPECT_TRUE(LeistungenUebernehmenErlaubt(2, true));
    EXPECT_TRUE(LeistungenUebernehmenErlaubt(6, true));
}

TEST(UnfallZielpraemie, Answers)
{
    using Art = ZielpraemieAntwort::Art;
    // German notation is expected: a point must be followed by three digits, and decimals must be
    // ",00". "12.00" is refused instead of being read as 1200, and "99,50" is refused instead of
    // being rounded. Blanks around a number are dropped, but a text of blanks alone is invalid,
    // whereas an empty one means no answer.
    struct Fall {
        const char* text;
        Art art;
        int betrag;
    } faelle[] = {{"", Art::Nichts, 0},          {"1.200", Art::Betrag, 1200},     {"850", Art::Betrag, 850},
                  {"99,00", Art::Betrag, 99},    {"1.200,00", Art::Betrag, 1200},  {" 750 ", Art::Betrag, 750},
                  {"99,50", Art::Ungueltig, 0},  {"1,2", Art::Ungueltig, 0},       {"abc", Art::Ungueltig, 0},
                  {"12.00", Art::Ungueltig, 0},  {"99.50", Art::Ungueltig, 0},     {" ", Art::Ungueltig, 0},
                  {"1e12", Art::Ungueltig, 0},   {"1.200 €", Art::Ungueltig, 0}};
    for (const Fall& f : faelle) {
        const ZielpraemieAntwort z = ZielpraemieLesen(Q(f.text));
        EXPECT_EQ(z.art, f.art) << f.text;
        // The amount is compared for valid answers only, so callers must look at the kind before
        // they use it. The message in turn belongs to the invalid kind and is empty for the other
        // two.
        if (f.art == Art::Betrag) {
            EXPECT_EQ(z.betrag, f.betrag) << f.text;
        }
        EXPECT_EQ(z.meldung, f.art == Art::Ungueltig ? Q("Sie haben einen ungültigen Betrag angegeben!") : QString())
            << f.text;
    }
    EXPECT_EQ(kZielpraemieTitel, Q("Jahresbeitrag-Assistent"));
    EXPECT_EQ(kZielpraemieFrage, Q("Wunsch-Jahresbeitrag"));
}
