// Rates, per-person premium, totals, list numbers, contract end, dynamic increase,
// target premium, risk groups, member-number prefix and order number.
#include "unfall_fixture.h"

#include <cmath>

namespace zl24::test {

namespace {

// A "Praemien" list: one row per listed group, with the rates of RatesForGroup (plus the
// group number in the ML90 rate so that groups can be told apart).
DataSetListPtr PraemienList(const QList<int>& groups, double maxUnfallrente = 2000)
{
    auto t = std::make_unique<MemTable>(QStringLiteral("Praemien"));
    // The order of these names is the order in which the values are appended further down. A
    // column added or moved here needs the same change there, because appendRowRaw takes values by
    // position.
    const char* cols[] = {"GG_ID", "Grundsumme_ML90", "Grundsumme_ML225", "Grundsumme_ML350", "Grundsumme_ML500",
                          "Grundsumme_Ohne_Progression", "Unfall_Tod", "Unfall_Krankenhaustagesgeld",
                          "Erweiterte_Uebergangsleistung", "Schulausfallgeld", "Unfall_Rente_Einfach",
                          "Unfall_Rente_Doppelt", "Knochenbruchklausel", "Einmalzahlung_schwere_Erkrankungen",
                          "Familienhilfe", "Reha_Management", "Kosmetische_Operationen_5000_EUR",
                          "Kosmetische_Operationen_Kostenfei_Bis_EUR", "Kosmetische_Operationen_Kostenfei_Bis_EUR_Premium",
                          "Kosmetische_Operationen_Je_Weitere_5000_EUR", "Oberschenkelhalsbruch", "Ambulante_Hilfeleistung",
                          "SorglosPaket", "Kurkostenbeihilfe", "Prozent_Verbesserte_Gliedertaxe", "Prozent_Gliedertaxe_XL",
                          "Prozent_Gliedertaxe_XXL", "Prozent_Beitragsbefreiung_Arbeitslosigkeit",
                          "Beitragsbefreiung_Arbeitslosigkeit_Monate", "Beitragsbefreiung_Arbeitslosigkeit_Monate_Premium",
                          "Prozent_Zusatzpaket_Premium", "MaxKrankenhaustagesgeld", "MaxUnfallrente", "MaxUnfalltod",
                          "MaxUebergangsleistung", "MaxGrundsumme_ML90", "MaxGrundsumme_ML225", "MaxGrundsumme_ML350",
                          "MaxGrundsumme_ML500", "MaxGrundsumme_Ohne_Progression"};
    // All of these columns are floats, the group number included, which is why whole numbers are
    // converted to double when the row is built. The one text column follows as the last.
    for (const char* c : cols)
        t->addField(QLatin1String(c), FieldType::Float);
    t->addField(QStringLiteral("PostfixVariante"), FieldType::String, 20);
    t->open();
    for (int g : groups) {
        // Groups 0 and 6 borrow the rates of their neighbours 1 and 5, so their rows look
        // plausible and a loader that failed to ignore them would take them in.
        const TLeistungBeitrag r = RatesForGroup(std::clamp(g, 1, 5));
        // The group number added to the ML90 rate makes each row recognisable: the base is 1.2, so
        // group 2 has 3.2 and group 5 has 6.2. The maxima are in euros, while the module keeps
        // them in larger units.
        t->appendRowRaw({double(g), r.GrundsummeML90 + g, r.GrundsummeML225, r.GrundsummeML350, r.GrundsummeML500,
                         r.GrundsummeOhneProgression, r.Unfalltod, r.UnfallKrankenhaustagesgeld,
                         r.ErweiterteUebergangsleistung, r.Schulausfallgeld, r.UnfallrenteEinfach, r.UnfallrenteDoppelt,
                         r.Knochenbruchklausel, r.EinmalzahlungSchwereErkrankungen, r.Familienhilfe, r.RehaManagement,
                         7.0, double(r.KosmetischeOperationenKostenfreiBis),
                         double(r.KosmetischeOperationenKostenfreiBisPremium), r.KosmetischeOperationenWeitere5000,
                         r.Oberschenkelhaltsbruch, r.AmbulanteHilfeleistung, r.SorglosPaket, double(r.Kurkostenbeihilfe),
                         r.ProzentVerbesserteGliedertaxe, r.ProzentVerbesserteGliedertaxe_XL,
                         r.ProzentVerbesserteGliedertaxe_XXL, r.ProzentBeitragsbefreiungArbeitslosigkeit, 0.0, 0.0,
                         r.ProzentZusatzpaketPremium, 100.0, maxUnfallrente, 200000.0, 50000.0, 500000.0, 400000.0,
                         300000.0, 200000.0, 100000.0, QStringLiteral(" X")});
    }
    // The list takes over the table, and the caller takes over the list, so each call of a source
    // delivers a fresh answer.
    auto list = std::make_unique<wire::DataSetList>();
    list->add(std::move(t));
    return list;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Rates

TEST_F(UnfallTest, RatesLoadMapsColumnsAndIgnoresOtherGroups)
{
    QList<qint64> tarife;
    // Stands in for the server call and notes the tariff asked for. The function refers to the
    // local list, so it must not be called after this test has ended.
    dm->PraemienSource = [&](TDateTime, qint64 tarif, int) {
        tarife << tarif;
        return PraemienList({0, 1, 2, 3, 4, 5, 6}, 250);
    };
    ASSERT_TRUE(dm->LoadLeistungenBeitrag(D(2025, 1, 1), 0, 0));
    // Tariff 0 is requested from the source as tariff 1.
    EXPECT_EQ(tarife, QList<qint64>{1});
    // The rates are held from index 0, so group 2 is found at index 1.
    const TLeistungBeitrag& r2 = dm->LeistungBeitrag[1];
    // 1.2 + 2. If the row of group 0 had been counted in, this place would hold the 2.2 of group
    // 1.
    EXPECT_DOUBLE_EQ(r2.GrundsummeML90, 3.2);
    EXPECT_DOUBLE_EQ(r2.KosmetischeOperationen5000, 7.0);
    EXPECT_EQ(r2.KosmetischeOperationenKostenfreiBisPremium, 20000);
    EXPECT_EQ(r2.MaxUnfallrente, 2);   // 250 / 100 = 2.5, half to even
    // 200000 EUR are kept as 200 thousand, whereas the pension maximum is divided by 100.
    EXPECT_EQ(r2.MaxUnfalltod, 200);
    EXPECT_EQ(r2.MaxGrundsummeOhneProgression, 100);
    EXPECT_EQ(r2.PostfixVariante, QStringLiteral(" X"));
    // 6.2 belongs to group 5; the row for group 6, had it been taken, would have left 7.2.
    EXPECT_DOUBLE_EQ(dm->LeistungBeitrag[4].GrundsummeML90, 6.2);
    dm->PraemienSource = [&](TDateTime, qint64, int) { return PraemienList({1, 2, 3, 4, 5}, 350); };
    ASSERT_TRUE(dm->LoadLeistungenBeitrag(D(2025, 1, 1), 7, 0));
    // 3.5 goes to the even 4, as 2.5 went to 2 above. The two results together rule out both
    // cutting off and rounding halves up.
    EXPECT_EQ(dm->LeistungBeitrag[0].MaxUnfallrente, 4);
    EXPECT_TRUE(viewer.messages.isEmpty());
}

// An answer without rows for groups 1 to 5 is a load that brings nothing: it succeeds
// silently, so that a tariff change goes on. Only a failed call is told and returns false.
// Either way the rates stay as they were and price as before.
TEST_F(UnfallTest, RatesLoadWithoutRowsOrFailingKeepsTheOldRatesAndPricesWithThem)
{
    dm->PraemienSource = [](TDateTime, qint64, int) { return PraemienList({1, 2, 3, 4, 5}); };
    ASSERT_TRUE(dm->LoadLeistungenBeitrag(D(2025, 1, 1), 1, 0));
    AddPerson({{"grundinvaliditaet", 50}});
    // 50 × 2.2 = 110.00, priced with the loaded rate 1.2 + 1 of group 1. The cases below must come
    // back to this figure.
    EXPECT_DOUBLE_EQ(P("Jahresbrutto"), 50 * 2.2);
    struct Case {
        const char* what;
        // A function and not a ready answer, so that the error case throws only at the moment the
        // module asks.
        std::function<DataSetListPtr()> source;
        bool ergebnis;
        const char* meldung;   // nullptr: no message
    } cases[] = {
        {"empty list", [] { return PraemienList({}); }, true, nullptr},
        {"only other groups", [] { return PraemienList({0, 6}); }, true, nullptr},
        {"no list", [] { return DataSetListPtr(); }, true, nullptr},
        {"list without Praemien", [] { return DataSetListPtr(std::make_unique<wire::DataSetList>()); }, true, nullptr},
        {"error", []() -> DataSetListPtr { throw DataError(QStringLiteral("Verbindung getrennt")); }, false,
         "Fehler beim Laden der Prämien: Verbindung getrennt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        viewer.messages.clear();
        // The function holds c by reference, so it is valid for this pass only; the next pass
        // replaces it before loading again.
        dm->PraemienSource = [&](TDateTime, qint64, int) { return c.source(); };
        EXPECT_EQ(dm->LoadLeistungenBeitrag(D(2025, 1, 1), 2, 0), c.ergebnis);
        if (c.meldung)
            EXPECT_EQ(viewer.messages, QStringList{QString::fromUtf8(c.meldung)});
        else
            EXPECT_TRUE(viewer.messages.isEmpty()) << viewer.messages.join(QLatin1Char('|')).toStdString();
        for (int g = 1; g <= 5; ++g) {
            // A load that brings nothing does not withdraw the mark that a group once received its
            // rates.
            EXPECT_TRUE(dm->LeistungenBeitragGeladen(g)) << "group " << g;
            EXPECT_DOUBLE_EQ(dm->LeistungBeitrag[g - 1].GrundsummeML90, 1.2 + g) << "group " << g;
        }
        // Recalculates everything, so that an unchanged premium shows the kept rates in use and is
        // not just a value left from before.
        dm->RefreshAll();
        EXPECT_DOUBLE_EQ(P("Jahresbrutto"), 50 * 2.2);
        EXPECT_DOUBLE_EQ(A("GesamtsummeJahr"), 50 * 2.2);
    }
}

// The rates the module starts with are zeros, not rates: a group that never received
// rates from the server is not priced when a load fails or its list lacks the group.
TEST_F(UnfallTest, GroupsWithoutServerRatesStayUnpricedWhenTheLoadBringsNone)
{
    AddPerson({{"grundinvaliditaet", 50}});
    // 50 × 1.20, with the rates the fixture put in place and not with rates from a load. The later
    // 110.00 is therefore clearly the work of the source.
    EXPECT_DOUBLE_EQ(P("Jahresbrutto"), 60.0);
    dm->PraemienSource = [](TDateTime, qint64, int) -> DataSetListPtr {
        throw DataError(QStringLiteral("Verbindung getrennt"));
    };
    // From this failed load on, the module tells groups with received rates from groups without
    // them, and so far none has any.
    EXPECT_FALSE(dm->LoadLeistungenBeitrag(D(2025, 1, 1), 1, 0));
    for (int g = 1; g <= 5; ++g)
        EXPECT_FALSE(dm->LeistungenBeitragGeladen(g)) << "group " << g;
    dm->RefreshAll();
    // Null and not 0: an unpriced person stays distinguishable from one whose premium is nothing.
    // The total still counts such a person as 0, and the completeness check refuses.
    EXPECT_TRUE(dm->Personendaten.fieldByName("Jahresbrutto").isNull());
    EXPECT_EQ(A("GesamtsummeJahr"), 0.0);
    EXPECT_FALSE(dm->CheckAllePersonenKalkuliert());

    dm->PraemienSource = [](TDateTime, qint64, int) { return PraemienList({1, 2, 3, 4}); };
    ASSERT_TRUE(dm->LoadLeistungenBeitrag(D(2025, 1, 1), 1, 0));
    // The mark is kept for each group separately, so group 5 stays unpriced although the load as a
    // whole succeeded.
    for (int g = 1; g <= 5; ++g)
        EXPECT_EQ(dm->LeistungenBeitragGeladen(g), g != 5) << "group " << g;
    dm->RefreshAll();
    EXPECT_DOUBLE_EQ(P("Jahresbrutto"), 50 * 2.2);
}

// A list that lacks a group leaves that group's rates as they were and takes the others.
TEST_F(UnfallTest, ListWithoutAGroupKeepsThatGroupsOldRates)
{
    struct Case {
        const char* what;
        // The order of the rows must not matter, and a repeated group or the unknown group 6 must
        // not disturb the others.
        QList<int> liste;
        int fehlend;   // the group the list lacks
    } cases[] = {
        {"without group 5", {1, 2, 3, 4}, 5},
        {"without group 1, unordered", {4, 2, 5, 3}, 1},
        {"without group 3, others twice", {1, 2, 2, 4, 5, 6}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A complete load first, so that each group counts as loaded before the incomplete list
        // arrives.
        dm->PraemienSource = [](TDateTime, qint64, int) { return PraemienList({1, 2, 3, 4, 5}); };
        ASSERT_TRUE(dm->LoadLeistungenBeitrag(D(2025, 1, 1), 1, 0));
        // What the earlier tariff's answer left in the lacking group.
        for (int g = 1; g <= 5; ++g)
            dm->LeistungBeitrag[g - 1].GrundsummeML90 = 9.5;
        // The people of the previous case would otherwise be added into the total checked below.
        dm->Personendaten.emptyTable();
        // The first person needs a group that the new list does contain: group 1, or group 2 where
        // group 1 is the one left out.
        const int priced = c.fehlend == 1 ? 2 : 1;
        // Group 5 needs a death or pension benefit to be priced.
        AddPerson({{"GG_Manuell", true}, {"gefahrengruppe", priced}, {"grundinvaliditaet", 50}, {"unfalltod", 10}});
        // The second person is in the group left out and can be priced only if its old rates are
        // still used.
        AddPerson({{"GG_Manuell", true}, {"gefahrengruppe", c.fehlend}, {"grundinvaliditaet", 50}, {"unfalltod", 10}});
        viewer.messages.clear();
        dm->PraemienSource = [&](TDateTime, qint64, int) { return PraemienList(c.liste); };
        ASSERT_TRUE(dm->LoadLeistungenBeitrag(D(2025, 1, 1), 2, 0));
        EXPECT_TRUE(viewer.messages.isEmpty());
        for (int g = 1; g <= 5; ++g) {
            EXPECT_TRUE(dm->LeistungenBeitragGeladen(g)) << "group " << g;
            // 9.5 cannot come from any of the lists, whose highest value for groups 1 to 5 is 6.2.
            // Finding it proves that the group was left alone, and 1.2 + g elsewhere proves that
            // the others were overwritten.
            EXPECT_DOUBLE_EQ(dm->LeistungBeitrag[g - 1].GrundsummeML90, g == c.fehlend ? 9.5 : 1.2 + g) << "group " << g;
        }
        dm->RefreshAll();
        MemTable& p = dm->Personendaten;
        p.first();
        const double erste = P("Jahresbrutto");
        EXPECT_GT(erste, 0.0);
        p.next();
        EXPECT_GT(P("Jahresbrutto"), 0.0);
        // The total contains both people, the one with new rates and the one with kept rates.
        EXPECT_DOUBLE_EQ(A("GesamtsummeJahr"), erste + P("Jahresbrutto"));
        EXPECT_TRUE(dm->CheckAllePersonenKalkuliert());
    }
}

// ---------------------------------------------------------------------------------------
// Per-person premium

struct PremiumCase {
    const char* name;
    int gruppe;
    // In the cases 0 means no progression, 1 is ML90, 2 is the 225 form and 4 the 500 form.
    int progression;
    // In thousands of euros: 50 stands for 50,000 EUR.
    int inv;
    TDateTime beginn;
    TDateTime geburt;
    int tarifart;
    // The premium package; it is written to the person's field and also handed to AddPerson.
    int variante;
    int verbess;
    // 1 switches off the age rules for this person and lets groups 4 and 5 be priced like the
    // younger ones.
    int altersregelnAus;
    double invBetrag;
    // Payment in euros at full invalidity, after progression and its limits.
    double voll;
    double brutto;
};

TEST_F(UnfallTest, PremiumGoldenTable)
{
    const TDateTime b25 = D(2025, 3, 1);
    // ML90 doubles the sum below 65, so 100 gives 200000, and at 65 it stays at 100000. For 200
    // the doubled 400000 is held at 350000. Before 1 July 2022 the 225 form is not granted at 74:
    // the premium falls to 100 × 1.20 and the sum stays plain. Surcharges and discount multiply:
    // 60 × 1.10 × 1.20 × 0.75 = 59.40.
    const PremiumCase cases[] = {
        // Invalidity 50 (50,000 EUR) at ML90 1.20 without progression.
        {"ohne Progression", 1, 0, 50, b25, D(1990, 5, 5), 1, 0, 0, 0, 60.0, 50000, 60.0},
        {"Finanzdienstleister", 1, 0, 50, b25, D(1990, 5, 5), 2, 0, 0, 0, 45.0, 50000, 45.0},
        {"ML90 mit 64", 1, 1, 100, b25, D(1961, 6, 1), 1, 0, 0, 0, 120.0, 200000, 120.0},
        {"ML90 mit 65", 1, 1, 100, b25, D(1960, 1, 1), 1, 0, 0, 0, 120.0, 100000, 120.0},
        {"ML90 Deckel", 1, 1, 200, b25, D(1980, 1, 1), 1, 0, 0, 0, 240.0, 350000, 240.0},
        {"225 vor Stichtag 74", 1, 2, 100, D(2022, 6, 30), D(1948, 1, 1), 1, 0, 0, 0, 120.0, 100000, 120.0},
        {"225 ab Stichtag 74", 1, 2, 100, D(2022, 7, 1), D(1948, 1, 1), 1, 0, 0, 0, 150.0, 225000, 150.0},
        {"225 vor Stichtag 73", 1, 2, 100, D(2022, 6, 30), D(1949, 1, 1), 1, 0, 0, 0, 150.0, 225000, 150.0},
        {"500", 2, 4, 100, b25, D(1990, 1, 1), 1, 0, 0, 0, 250.0, 500000, 250.0},
        // Premium package (10 %), XL (20 %), financial services (0.75).
        {"Premium XL FD", 1, 0, 50, b25, D(1990, 1, 1), 2, 1, 2, 0, 59.40, 50000, 59.40},
        {"Gruppe 4", 4, 1, 50, b25, D(1949, 1, 1), 1, 0, 0, 0, 150.0, 50000, 150.0},
        {"Gruppe 5", 5, 1, 50, b25, D(1940, 1, 1), 1, 0, 0, 0, 0.0, 0, 0.0},
        {"Gruppe 5 Altersregeln aus", 5, 0, 50, b25, D(1940, 1, 1), 1, 0, 0, 1, 150.0, 50000, 150.0},
        // The premium package of a mixed contract: groups 4 and 5 pay it only with the age rules off.
        {"Gruppe 4 Premium", 4, 0, 50, b25, D(1949, 1, 1), 1, 1, 0, 0, 150.0, 50000, 150.0},
        {"Gruppe 4 Premium Altersregeln aus", 4, 0, 50, b25, D(1949, 1, 1), 1, 1, 0, 1, 165.0, 50000, 165.0},
        {"Gruppe 5 Premium Altersregeln aus", 5, 0, 50, b25, D(1940, 1, 1), 1, 4, 0, 1, 165.0, 50000, 165.0},
    };
    for (const PremiumCase& c : cases) {
        dm->Personendaten.emptyTable();
        // Start date and tariff type enter the premium, so they are set before the person is added
        // and calculated.
        Antrag({{"vertragsbeginn", c.beginn}, {"Tarifart", c.tarifart}});
        // The value -1 for cosmetic surgery adds nothing to the premium, so in each case the
        // yearly gross equals the invalidity premium alone.
        AddPerson({{"gefahrengruppe", c.gruppe},
                   {"progression", c.progression},
                   {"grundinvaliditaet", c.inv},
                   {"Geburtsdatum", c.geburt},
                   {"ZusatzpaketPremium", c.variante},
                   {"verbessGliedertaxe", c.verbess},
                   {"kosmetischeOperationen", -1},
                   {"Deakt_AlterDynamisierung", c.altersregelnAus}},
                  c.variante);
        Calc();
        EXPECT_DOUBLE_EQ(P("grundinvaliditaetBetrag"), c.invBetrag) << c.name;
        EXPECT_DOUBLE_EQ(P("Vollinvaliditaet"), c.voll) << c.name;
        EXPECT_DOUBLE_EQ(P("Jahresbrutto"), c.brutto) << c.name;
    }
}

TEST_F(UnfallTest, PremiumComponentsByGroup)
{
    // Group 5 with age rules on: no invalidity, transitional benefit or family help;
    // the pension at the single rate.
    AddPerson({{"gefahrengruppe", 5},
               {"grundinvaliditaet", 50},
               {"uebergangsleistung", 10},
               {"Familienhilfe", 1},
               {"unfallrente", 10},
               {"unfallrenteVerdopplung", 1},
               {"unfalltod", 10},
               {"Geburtsdatum", D(1940, 1, 1)}});
    Calc();
    EXPECT_EQ(P("grundinvaliditaetBetrag"), 0.0);
    EXPECT_EQ(P("uebergangsleistungBetrag"), 0.0);
    EXPECT_EQ(P("FamilienhilfeBetrag"), 0.0);
    // 10 × 4.00, although the doubled pension is asked for; the higher rate is not used in group
    // 5.
    EXPECT_DOUBLE_EQ(P("unfallrenteBetrag"), 40.0);
    EXPECT_DOUBLE_EQ(P("unfalltodBetrag"), 10.0);
    EXPECT_DOUBLE_EQ(P("Jahresbrutto"), 50.0);
    // Age rules off: all of them count.
    Person({{"Deakt_AlterDynamisierung", 1}});
    Calc();
    EXPECT_DOUBLE_EQ(P("grundinvaliditaetBetrag"), 150.0);
    EXPECT_DOUBLE_EQ(P("uebergangsleistungBetrag"), 20.0);
    EXPECT_DOUBLE_EQ(P("FamilienhilfeBetrag"), 8.0);
    // 150 + 20 + 8 + 10 for the death benefit + 40 for the pension. Switching the age rules off
    // thus brings the other benefits back, but not the doubled pension rate.
    EXPECT_DOUBLE_EQ(P("Jahresbrutto"), 228.0);
    // Group 1: the doubled pension rate.
    Person({{"gefahrengruppe", 1}, {"Deakt_AlterDynamisierung", 0}});
    Calc();
    // The same request in group 1 costs 10 × 6.00.
    EXPECT_DOUBLE_EQ(P("unfallrenteBetrag"), 60.0);
}

TEST_F(UnfallTest, CosmeticSurgeryAboveTheFreeAmount)
{
    // The figures fit a level s standing for (s + 1) × 5,000 EUR, at 4.00 for each 5,000 above the
    // free amount. Level 3 is 20,000: with 10,000 free, two steps cost 8.00. Level 1 over 7,500
    // leaves half a step, 2.00. At or below the free amount the benefit costs nothing and never
    // turns negative.
    struct Case {
        int frei;
        int stufe;
        double betrag;
    } cases[] = {{10000, 3, 8.0}, {20000, 3, 0.0}, {7500, 1, 2.0}, {10000, 1, 0.0}, {10000, 0, 0.0}};
    for (const Case& c : cases) {
        dm->Personendaten.emptyTable();
        // Written straight into the rates of group 1, before the person is added, so that the
        // calculation sees the new free amount.
        dm->LeistungBeitrag[0].KosmetischeOperationenKostenfreiBis = c.frei;
        AddPerson({{"grundinvaliditaet", 50}, {"kosmetischeOperationen", c.stufe}, {"Geburtsdatum", D(1990, 1, 1)}});
        Calc();
        EXPECT_DOUBLE_EQ(P("kosmetischeOperationenBetrag"), c.betrag) << c.frei << " " << c.stufe;
        EXPECT_DOUBLE_EQ(P("Jahresbrutto"), 60.0 + c.betrag);
    }
}

TEST_F(UnfallTest, RoundingPerComponentAgainstTheSum)
{
    // Both benefits come to 1.005. Rounded one by one they give 1.01 + 1.01 = 2.02; added first
    // they give 2.01. As a double, 1.005 lies slightly below its decimal value, so a rounding that
    // ignores this would give 1.00 and fail here.
    dm->LeistungBeitrag[0].UnfallKrankenhaustagesgeld = 0.1005;
    dm->LeistungBeitrag[0].Unfalltod = 1.005;
    AddPerson({{"khtg", 10}, {"unfalltod", 1}, {"kosmetischeOperationen", -1}, {"Geburtsdatum", D(1990, 1, 1)}});
    Calc();
    EXPECT_DOUBLE_EQ(P("khtgBetrag"), 1.01);
    EXPECT_DOUBLE_EQ(P("unfalltodBetrag"), 1.01);
    EXPECT_DOUBLE_EQ(P("Jahresbrutto"), 2.02);
    // Switches to rounding the sum; the rates and the person stay the same, so the cent of
    // difference comes from the procedure alone.
    dm->AltesRundungsverfahren = true;
    Calc();
    EXPECT_NEAR(P("Jahresbrutto"), 2.01, 1e-9);
    // States the difference outright, since a flag without effect would leave 2.02.
    EXPECT_NE(P("Jahresbrutto"), 2.02);
}

TEST_F(UnfallTest, MinimumInvalidityWhenOtherBenefitsNeedIt)
{
    AddPerson({{"gefahrengruppe", 4}, {"grundinvaliditaet", 0}, {"khtg", 20}, {"Geburtsdatum", D(1949, 1, 1)}});
    Calc();
    // The calculation raises the insured value in the person's record itself, from 0 to 10, and
    // not just the premium derived from it.
    EXPECT_EQ(dm->Personendaten.fieldByName("grundinvaliditaet").asInteger(), 10);
}

// ---------------------------------------------------------------------------------------
// Totals

TEST_F(UnfallTest, TotalsByPaymentPeriod)
{
    // Keeps the module from recalculating the yearly premiums given below, so that the totals can
    // be tested with chosen figures.
    dm->IsCalculateValues = false;
    AddPerson({{"Jahresbrutto", 100.0}});
    AddPerson({{"Jahresbrutto", 50.50}});
    // An inactive person with a conspicuous amount: if it were counted, the total would jump from
    // 150.50 to 1149.50.
    AddPerson({{"Jahresbrutto", 999.0}, {"IstInaktiv", 1}});
    // The totals are rounded, but surcharge and gross are not. Half-yearly, 150.50 / 2 = 75.25 and
    // 3 % of it is 2.2575; their sum 77.5075 becomes 77.51. The surcharge rises with the number of
    // instalments: 3, 5 and 7 %.
    struct Case {
        int zahlweise;
        double zahlweiseSumme, zuschlag, brutto;
    } cases[] = {{1, 150.50, 0.0, 150.50},
                 {2, 77.51, 150.50 / 2 * (1.03 - 1), 75.25},
                 {3, 39.51, 150.50 / 4 * (1.05 - 1), 37.625},
                 {4, 13.42, 150.50 / 12 * (1.07 - 1), 150.50 / 12}};
    for (const Case& c : cases) {
        Antrag({{"Zahlweise", c.zahlweise}});
        dm->RefreshAntrag();
        // All four totals are filled whatever the payment period is; the period only decides which
        // of them becomes GesamtsummeZahlweise.
        EXPECT_DOUBLE_EQ(A("GesamtsummeJahr"), 150.50);
        EXPECT_DOUBLE_EQ(A("GesamtsummeHalbjahr"), 77.51);
        EXPECT_DOUBLE_EQ(A("GesamtsummeVierteljahr"), 39.51);
        EXPECT_DOUBLE_EQ(A("GesamtsummeMonatlich"), 13.42);
        EXPECT_DOUBLE_EQ(A("GesamtsummeZahlweise"), c.zahlweiseSumme) << c.zahlweise;
        EXPECT_DOUBLE_EQ(A("Ratenzuschlag"), c.zuschlag) << c.zahlweise;
        EXPECT_DOUBLE_EQ(A("BruttoZahlweise"), c.brutto) << c.zahlweise;
        // The gross amount includes 19 % tax, so the tax is the gross less gross / 1.19 and not 19
        // % of the gross.
        EXPECT_DOUBLE_EQ(A("Steuer"), 150.50 - 150.50 / 1.19);
        // Only the fee; there is no pro-rata part here.
        EXPECT_DOUBLE_EQ(A("Erstbeitrag"), 2.5);
    }
    // After the loop the record still holds the last case, monthly payment: 150.50 / 12 × 0.07.
    EXPECT_NEAR(A("Ratenzuschlag"), 0.8779, 1e-4);
    EXPECT_NEAR(A("Steuer"), 24.0294, 1e-4);
    // Summen has one entry per person in row order. The inactive one keeps its place with 0, so
    // the positions still match the rows.
    EXPECT_EQ(dm->Summen.size(), 3u);
    EXPECT_EQ(dm->Summen[2], 0.0);
}

// A change with a period already paid: the first premium is fee + the pro-rata premium
// up to Erstbeitragbis - the credit of the paid period, on every recalculation.
TEST_F(UnfallTest, FirstPremiumAfterAChangeSubtractsTheCreditOnEveryRecalculation)
{
    dm->IsCalculateValues = false;
    AddPerson({{"Jahresbrutto", 120.0}});
    // Change from 1 July, first premium up to 31 December: 6 of 12 months of 120.00 = 60.00.
    // Paid 36.00 for the whole year: half of it, 18.00, is credit.
    Antrag({{"Zahlweise", 1},
            {"AenderungAb", D(2025, 7, 1)},
            {"Erstbeitragbis", D(2025, 12, 31)},
            {"BezahlterBeitragszeitrum_Von", D(2025, 1, 1)},
            {"BezahlterBeitragszeitrum_Bis", D(2025, 12, 31)},
            {"BezahlterBeitrag", 36.0}});
    // Repeated because the result must depend on the inputs alone. If the credit were taken from
    // the previous result, the first premium would fall from 44.50 to 26.50 in the second pass.
    for (int lauf = 1; lauf <= 3; ++lauf) {
        SCOPED_TRACE(lauf);
        dm->RefreshAntrag();
        EXPECT_DOUBLE_EQ(A("Guthaben"), 18.0);
        EXPECT_DOUBLE_EQ(A("Erstbeitrag"), 2.5 + 60.0 - 18.0);
        EXPECT_EQ(AT("ErstbeitragAnzeige"), QStringLiteral("44,50 EUR"));
    }
    // A premium change recalculates with the same credit.
    dm->Personendaten.first();
    // IsLoading is set only around the change and its post, and the recalculation is then asked
    // for explicitly. The flag must be taken back before RefreshAntrag is called.
    dm->IsLoading = true;
    EnsureEditing(dm->Personendaten);
    dm->Personendaten.fieldByName("Jahresbrutto").setValue(240.0);
    dm->Personendaten.post();
    dm->IsLoading = false;
    for (int lauf = 1; lauf <= 2; ++lauf) {
        dm->RefreshAntrag();
        // Half of the new 240.00 is 120.00. The credit stays at 18.00 because it comes from the
        // 36.00 already paid, so the result is 104.50.
        EXPECT_DOUBLE_EQ(A("Erstbeitrag"), 2.5 + 120.0 - 18.0) << lauf;
    }
}

TEST_F(UnfallTest, ContractEndAndListNumbers)
{
    // A start on the first of a month ends a year later on the day before. A later day moves the
    // end to the last day of the starting month, one year on: 2 July 2024 gives 31 July 2025.
    const std::pair<TDateTime, TDateTime> enden[] = {{D(2024, 7, 1), D(2025, 6, 30)},
                                                     {D(2024, 7, 2), D(2025, 7, 31)},
                                                     {D(2024, 3, 1), D(2025, 2, 28)},
                                                     {D(2024, 3, 15), D(2025, 3, 31)}};
    for (const auto& [beginn, ende] : enden)
        EXPECT_EQ(Tdm_unfalltarif::CalcVertragsende(beginn), ende) << DateToStr(beginn).toStdString();
    // There is one number per month, and it changes on the second: 1 September 2017 still has 27,
    // the day after has 28. Twelve months add twelve, so 2 September 2018 has 40.
    const std::pair<TDateTime, const char*> listen[] = {{D(2017, 9, 1), "27"},  {D(2017, 9, 2), "28"},
                                                        {D(2017, 10, 1), "28"}, {D(2017, 10, 2), "29"},
                                                        {D(2017, 8, 1), "26"},  {D(2017, 8, 2), "27"},
                                                        {D(2018, 9, 2), "40"},  {D(2016, 9, 1), "15"}};
    for (const auto& [datum, nummer] : listen)
        EXPECT_EQ(dm->GetListennummer(datum), QLatin1String(nummer)) << DateToStr(datum).toStdString();

    // A new start recomputes the end of a stored application.
    Antrag({{"vertragsbeginn", D(2024, 7, 2)}}, true);
    // The last argument makes the change count as an edit, which recalculates the end; without it
    // the values are taken as loaded.
    EXPECT_EQ(dm->Formulardaten.fieldByName("vertragsende").asDateTime(), D(2025, 7, 31));
    Antrag({{"vertragsbeginn", D(2024, 7, 1)}}, true);
    EXPECT_EQ(dm->Formulardaten.fieldByName("vertragsende").asDateTime(), D(2025, 6, 30));
    // Loading keeps a stored end.
    Antrag({{"vertragsbeginn", D(2024, 3, 15)}});
    // The loaded start alone would give 31 March 2025, so the value from the step before proves
    // that nothing was recalculated.
    EXPECT_EQ(dm->Formulardaten.fieldByName("vertragsende").asDateTime(), D(2025, 6, 30));
    // A manual end wins.
    Antrag({{"VertragsendeManuell", D(2026, 1, 31)}});
    // The manual end is not taken over when it is loaded but by this recalculation.
    dm->RefreshAntrag();
    EXPECT_EQ(dm->Formulardaten.fieldByName("vertragsende").asDateTime(), D(2026, 1, 31));

    // Resubmission: a change dated today (3 February 2025, list 117) is not one; a change
    // in a later list (2 March 2025, list 118) is.
    Antrag({{"AenderungAb", D(2025, 2, 3)}});
    dm->RefreshAntrag();
    EXPECT_EQ(AT("Listennummer"), QStringLiteral("117"));
    // Decided by comparing list numbers, with the fixed date of the tests as today.
    EXPECT_EQ(dm->Formulardaten.fieldByName("IstWiedervorlage").asInteger(), 0);
    Antrag({{"AenderungAb", D(2025, 3, 2)}});
    dm->RefreshAntrag();
    EXPECT_EQ(AT("Listennummer"), QStringLiteral("118"));
    EXPECT_EQ(dm->Formulardaten.fieldByName("IstWiedervorlage").asInteger(), 1);
}

TEST_F(UnfallTest, ExtendedFirstPremiumFourteenDays)
{
    // The cases fit one rule: with monthly payment, the next collection day must come after the
    // start and less than 14 days later. From 1 March, the 14th is 13 days away and counts, the
    // 15th does not. From 20 March, day 2 means 2 April, also 13 days. An end of the first premium
    // set by hand rules the extension out.
    struct Case {
        int zahlweise, tag;
        TDateTime beginn;
        bool manuell, erwartet;
    } cases[] = {{4, 14, D(2025, 3, 1), false, true},  {4, 15, D(2025, 3, 1), false, false},
                 {4, 1, D(2025, 3, 1), false, false},  {1, 14, D(2025, 3, 1), false, false},
                 {4, 14, D(2025, 3, 1), true, false},  {4, 2, D(2025, 3, 20), false, true},
                 {4, 5, D(2025, 3, 20), false, false}};
    for (const Case& c : cases) {
        Antrag({{"Zahlweise", c.zahlweise},
                {"AbbuchungTag", c.tag},
                {"vertragsbeginn", c.beginn},
                {"ErstbeitragBisManualChanged", c.manuell}});
        EXPECT_EQ(dm->GetErweiterterErstbeitrag(), c.erwartet) << c.tag << " " << DateToStr(c.beginn).toStdString();
    }
}

TEST_F(UnfallTest, PremiumWaiverPeriodText)
{
    // An empty text is the answer where no waiver period applies; it is a result and not an error.
    EXPECT_EQ(dm->GetBeitragsBefreigungAbMonate(0, 1, false), QStringLiteral("12 Monate"));
    EXPECT_EQ(dm->GetBeitragsBefreigungAbMonate(4, 1, false), QStringLiteral("36 Monate"));
    EXPECT_EQ(dm->GetBeitragsBefreigungAbMonate(2, 1, false), QString());
    EXPECT_EQ(dm->GetBeitragsBefreigungAbMonate(0, 1, true), QStringLiteral("5 Jahre"));
    EXPECT_EQ(dm->GetBeitragsBefreigungAbMonate(0, 4, true), QString());
}

// ---------------------------------------------------------------------------------------
// Dynamic increase

TEST_F(UnfallTest, DynamicIncreaseRoundsUpAndStopsAtTheMaximum)
{
    dm->PolicierungActivated = true;
    dm->LeistungBeitrag[0].MaxGrundsummeML90 = 104;
    Antrag({{"dynamisierung", 2}});
    AddPerson({{"grundinvaliditaet", 100}, {"Geburtsdatum", D(1990, 1, 1)}});
    AddPerson({{"grundinvaliditaet", 101}, {"unfalltod", 10}, {"Geburtsdatum", D(1990, 1, 1)}});
    // The maxima are read at each call, so changing them between calls is enough to move the
    // limit. 500 leaves room for the first increase.
    dm->LeistungBeitrag[0].MaxGrundsummeML90 = 500;
    dm->ShowMessages = true;
    // The step is 3 %, always rounded up to a whole unit: 100 gives 103, and 101 gives 104.03 and
    // therefore 105.
    ASSERT_TRUE(dm->CalcDynamisierung());
    // The caller's setting for messages must still be in force after the run.
    EXPECT_TRUE(dm->ShowMessages);
    MemTable& p = dm->Personendaten;
    p.first();
    EXPECT_EQ(p.fieldByName("grundinvaliditaet").asInteger(), 103);
    p.next();
    EXPECT_EQ(p.fieldByName("grundinvaliditaet").asInteger(), 105);
    EXPECT_EQ(p.fieldByName("unfalltod").asInteger(), 11);   // 10.3 rounded up
    EXPECT_EQ(dm->Formulardaten.fieldByName("DynamikDatum").asDateTime(), D(2025, 2, 3));

    dm->LeistungBeitrag[0].MaxGrundsummeML90 = 104;
    // The first person would reach 107 and stops at 104. The second already stood at 105, above
    // the lowered maximum, and is brought down to it. The death benefit goes from 11 to 11.33 and
    // so to 12.
    ASSERT_TRUE(dm->CalcDynamisierung());
    p.first();
    EXPECT_EQ(p.fieldByName("grundinvaliditaet").asInteger(), 104);
    p.next();
    EXPECT_EQ(p.fieldByName("grundinvaliditaet").asInteger(), 104);
    // Death 12 is below its maximum of 200.
    EXPECT_FALSE(dm->CheckDynamisierungMaximum());
    // With death at its maximum too, nothing is left that could grow, and only then does the check
    // answer true.
    dm->LeistungBeitrag[0].MaxUnfalltod = 12;
    EXPECT_TRUE(dm->CheckDynamisierungMaximum());
    // A person without any benefits has nothing to increase and must not turn the answer back.
    AddPerson({});
    EXPECT_TRUE(dm->CheckDynamisierungMaximum());
}

// ---------------------------------------------------------------------------------------
// Target premium

TEST_F(UnfallTest, TargetPremiumRaisesOfferedBenefitsOnly)
{
    AddPerson({{"gefahrengruppe", 4}, {"grundinvaliditaet", 10}, {"Geburtsdatum", D(1949, 1, 1)}});
    // A target no premium can reach, so the adjustment has to end by itself once each offered
    // benefit is at its maximum.
    dm->LeistungsAnpassungBeitrag(1.0e9);
    MemTable& p = dm->Personendaten;
    // Null and not 0: a benefit not offered to group 4 is not even written.
    EXPECT_TRUE(p.fieldByName("uebergangsleistung").isNull());
    EXPECT_TRUE(p.fieldByName("KindSchulausfallgeld").isNull());
    EXPECT_EQ(p.fieldByName("grundinvaliditaet").asInteger(), 500);   // the ML90 maximum
    EXPECT_EQ(p.fieldByName("unfalltod").asInteger(), 200);
    EXPECT_GT(P("Jahresbrutto"), 0.0);
    EXPECT_EQ(A("GesamtsummeJahr"), P("Jahresbrutto"));
}

TEST_F(UnfallTest, TargetPremiumReachesAndLowers)
{
    AddPerson({{"grundinvaliditaet", 50}, {"kosmetischeOperationen", -1}, {"Geburtsdatum", D(1990, 1, 1)}});
    EXPECT_DOUBLE_EQ(P("Jahresbrutto"), 60.0);
    dm->LeistungsAnpassungBeitrag(80.0);
    // The benefits move in whole units, so the target is rarely met exactly. Raising must end at
    // or above it and lowering at or below it, which is why only bounds are tested.
    EXPECT_GE(P("Jahresbrutto"), 80.0);
    // Kept so that the second call is shown to lower the premium, and not merely to find it below
    // the target.
    const double erhoeht = P("Jahresbrutto");
    dm->LeistungsAnpassungBeitrag(70.0);
    EXPECT_LE(P("Jahresbrutto"), 70.0);
    EXPECT_LT(P("Jahresbrutto"), erhoeht);
}

// ---------------------------------------------------------------------------------------
// Risk groups

TEST_F(UnfallTest, GroupFromAgeAndOccupation)
{
    // Age decides before occupation: a roofer is in group 3 at 17 and in group 4 at 79, and only
    // in between does the occupation count. Occupations are compared with exact case, so
    // "dachdecker" is unknown and falls to group 1. Group 0 means no group, for a refused
    // occupation as for a negative age.
    struct Case {
        int alter;
        const char* beruf;
        int gruppe;
    } cases[] = {{17, "Dachdecker", 3}, {0, "Angestellter", 3}, {75, "Angestellter", 4}, {79, "Dachdecker", 4},
                 {80, "Angestellter", 5}, {30, "Dachdecker", 2},  {30, "Angestellter", 1}, {30, "Schüler", 1},
                 {30, "Stuntman", 0},    {30, "unbekannt", 1},   {30, "dachdecker", 1},   {-1, "Angestellter", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(dm->GetGefahrenGruppe(c.alter, QString::fromUtf8(c.beruf)), c.gruppe) << c.alter << " " << c.beruf;
}

TEST_F(UnfallTest, ProgressionAgeRule)
{
    Antrag({{"vertragsbeginn", D(2022, 6, 1)}});
    AddPerson({{"progression", 2}, {"Geburtsdatum", D(1940, 1, 1)}});
    viewer.calls.clear();
    // With the start before 1 July 2022 the progression is refused for this birth year; the check
    // empties the field itself and tells the view.
    dm->CheckProgression(-1);
    EXPECT_TRUE(dm->Personendaten.fieldByName("progression").isNull());
    EXPECT_TRUE(viewer.calls.contains(QStringLiteral("ShowProgression 0")));
    // Ends the edit of the person's row before the contract start is changed.
    dm->Personendaten.post();
    Antrag({{"vertragsbeginn", D(2022, 7, 1)}});
    Person({{"progression", 2}});
    // Removes the earlier entries, so that the "1" found below can only come from the second
    // check.
    viewer.calls.clear();
    dm->CheckProgression(-1);
    EXPECT_EQ(dm->Personendaten.fieldByName("progression").asInteger(), 2);
    EXPECT_TRUE(viewer.calls.contains(QStringLiteral("ShowProgression 1")));
}

// ---------------------------------------------------------------------------------------
// Member numbers and order number

TEST_F(UnfallTest, MemberNumberPrefixTable)
{
    // Rows are filled by position; the last value is the letter that appears in the prefix.
    dm->lut_tarif.appendRowRaw({1, QStringLiteral("Tarif A"), 1, 0, 0, 0, QStringLiteral("A")});
    dm->lut_tarif.appendRowRaw({5, QStringLiteral("Tarif B"), 0, 0, 0, 0, QStringLiteral("B")});
    dm->lut_tarif.appendRowRaw({6, QStringLiteral("Ohne"), 0, 0, 0, 0, QString()});
    AddPerson({});
    struct Case {
        // The prefix is made of a letter code, "2", the letter of the tariff and the two-digit
        // year of the date passed in: UV, 2, B, 25. Groups 4 and 5 add A or B to the code. A
        // tariff without a letter and a tariff missing from the list both leave the letter out.
        int gruppe, variante, tarifart, traeger, tarif;
        const char* praefix;
    } cases[] = {{2, 4, 1, 0, 5, "UV2B25"}, {1, 0, 1, 0, 1, "RN2A25"}, {1, 1, 2, 1, 1, "FDL2A25"},
                 {3, 2, 1, 2, 1, "ZL3A25"}, {3, 2, 2, 0, 1, "FT2A25"}, {2, 3, 2, 0, 1, "FT2A25"},
                 {4, 3, 1, 0, 1, "ZLA2A25"}, {4, 0, 2, 0, 1, "FDA2A25"}, {5, 0, 1, 0, 1, "ZLB2A25"},
                 {5, 0, 2, 0, 1, "FDB2A25"}, {1, 0, 1, 0, 6, "RN225"},   {1, 0, 1, 0, 99, "RN225"}};
    for (const Case& c : cases) {
        // The combinations are set as loaded data, with the stored prefix emptied, because an
        // existing one would influence the result.
        dm->IsLoading = true;
        Person({{"gefahrengruppe", c.gruppe}, {"ZusatzpaketPremium", c.variante}});
        Antrag({{"Tarifart", c.tarifart}, {"RisikotraegerID", c.traeger}, {"TarifID", c.tarif}, {"Mitgliedsprefix", ""}});
        dm->IsLoading = false;
        EXPECT_EQ(dm->GetMitgliedsNummerPraefix(D(2025, 6, 1)), QLatin1String(c.praefix))
            << c.gruppe << " " << c.variante << " " << c.tarifart;
    }
    Antrag({{"Mitgliedsprefix", "qu17"}});
    // A code already stored wins over the table; it is put in capitals and its old digits are
    // replaced. The tariff is still 99 from the last case, hence no letter between 2 and 25.
    EXPECT_EQ(dm->GetMitgliedsNummerPraefix(D(2025, 6, 1)), QStringLiteral("QU225"));
    dm->IsLoading = true;
    Person({{"gefahrengruppe", 0}});
    dm->IsLoading = false;
    // Without a risk group there is no prefix at all, even though a stored one exists.
    EXPECT_EQ(dm->GetMitgliedsNummerPraefix(D(2025, 6, 1)), QString());
}

TEST_F(UnfallTest, PrefixYearOfAStoredContract)
{
    dm->lut_tarif.appendRowRaw({1, QStringLiteral("Tarif A"), 1, 0, 0, 0, QStringLiteral("A")});
    AddPerson({});
    dm->PolicierungActivated = true;
    // For a contract that already has a member number the year comes from its stored prefix and
    // not from today. Two digits are kept as they are, 80 and 81 as well as 07; anything that is
    // not a number becomes 00.
    const std::pair<const char*, const char*> faelle[] = {
        {"RN2A80", "RN2A80"}, {"RN2A81", "RN2A81"}, {"RN2A07", "RN2A07"}, {"RN2Axy", "RN2A00"}};
    for (const auto& [alt, neu] : faelle) {
        Antrag({{"TarifID", 1}, {"MitgliedsNr", "123"}, {"Mitgliedsprefix", alt}});
        dm->setMitgliedsnummerPraefix(false, false);
        EXPECT_EQ(AT("Mitgliedsprefix"), QLatin1String(neu)) << alt;
        // Completes the record, so that the next case starts from a posted row.
        dm->Formulardaten.post();
    }
}

TEST_F(UnfallTest, OrderNumberFromSafeCharacters)
{
    // The number is made of the date, the broker number without outer blanks, and the time as
    // hours and minutes, here 09:05 from the fixed clock of the tests.
    ASSERT_TRUE(dm->CreateAuftragsnummer(QStringLiteral(" 12345-67 ")));
    EXPECT_EQ(AT("Auftragsnummer"), QStringLiteral("20250203-12345-67-0905"));
    // Written only once.
    ASSERT_TRUE(dm->CreateAuftragsnummer(QStringLiteral("99999-99")));
    EXPECT_EQ(AT("Auftragsnummer"), QStringLiteral("20250203-12345-67-0905"));
    Antrag({{"Auftragsnummer", ""}});
    ASSERT_TRUE(dm->CreateAuftragsnummer(QStringLiteral("../12/34\\x")));
    // Unlike in the file names, unsuitable characters are dropped and not replaced, so
    // "../12/34\x" shrinks to 1234x.
    EXPECT_EQ(AT("Auftragsnummer"), QStringLiteral("20250203-1234x-0905"));
    // Refused although the record already has an order number, so the broker number is checked
    // first.
    EXPECT_FALSE(dm->CreateAuftragsnummer(QStringLiteral("  ")));
    EXPECT_EQ(viewer.messages.last(), QStringLiteral("Ohne VM-Nummer kann keine Auftragsnummer generiert werden!"));
    // A customer has the broker number 00000-00.
    start->Maklerdaten.append();
    start->Maklerdaten.fieldByName("Typ").setAsInteger(2);
    start->Maklerdaten.post();
    Antrag({{"Auftragsnummer", ""}});
    // The same empty broker number that was refused above is accepted here, because the type 2
    // record makes the user a customer.
    ASSERT_TRUE(dm->CreateAuftragsnummer(QString()));
    EXPECT_EQ(AT("Auftragsnummer"), QStringLiteral("20250203-00000-00-0905"));
    // Other sources are left alone.
    Antrag({{"Auftragsnummer", ""}, {"Quelle", 2}});
    // True with an empty field: leaving a record from another source alone is the intended outcome
    // and no failure.
    ASSERT_TRUE(dm->CreateAuftragsnummer(QStringLiteral("12345-67")));
    EXPECT_EQ(AT("Auftragsnummer"), QString());
}

}  // namespace zl24::test
