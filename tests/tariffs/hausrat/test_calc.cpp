// Household premium: the benefits row's premium for a table of covers on plain rates,
// the totals, first premium, contract end and list numbers with a fixed clock, and the
// payment-frequency limit.
#include "hausrat_fixture.h"

using namespace zl24;
using namespace zl24::test;

namespace {

// The benefits of the worked example (all zones 1).
QVariantMap Beispiel()
{
    // 80.6 m² count as 80 whole square metres at 650 each, which gives the sum insured of 52,000
    // behind the premiums. Selbstbeteiligung 1 takes the first deductible rate, 5 %, and zone 0
    // reads the record with Tarifzone 1.
    return {{QStringLiteral("Wohnflaeche"), 80.6},         {QStringLiteral("Variante"), 2},
            {QStringLiteral("JungeLeute"), true},          {QStringLiteral("Selbstbeteiligung"), 1},
            {QStringLiteral("ElementarVersicherung"), true}, {QStringLiteral("Fahrraddiebstahl"), 1000},
            {QStringLiteral("Glasversicherung"), 1},       {QStringLiteral("BestLeistungsgarantie"), true},
            {QStringLiteral("Tarifzone_Grundbeitrag"), 0}, {QStringLiteral("Tarifzone_Elementar"), 0},
            {QStringLiteral("Tarifzone_Fahrraddiebstahl"), 0}};
}

// Area, variant and zones only, so the contents premium stands alone. Plain(80, 2) costs 1.50 x 52
// = 78.00 at the basic rate; variant 3 takes the premium rate, 1.90 x 52 = 98.80.
QVariantMap Plain(double flaeche, int variante)
{
    return {{QStringLiteral("Wohnflaeche"), flaeche},        {QStringLiteral("Variante"), variante},
            {QStringLiteral("Tarifzone_Grundbeitrag"), 0}, {QStringLiteral("Tarifzone_Elementar"), 0},
            {QStringLiteral("Tarifzone_Fahrraddiebstahl"), 0}};
}

// Entries of more replace those of m with the same name. m is a copy, so the caller's map is left
// as it was.
QVariantMap With(QVariantMap m, const QVariantMap& more)
{
    for (auto it = more.begin(); it != more.end(); ++it)
        m.insert(it.key(), it.value());
    return m;
}

// In percentage mode the rate is per mille for each percent covered: 3 % on 52,000 costs 0.6 x 3 x
// 52 = 93.60 in the basic variant and pays up to 1,560. frei is a percentage as well; in the
// premium variant a share up to it costs nothing.
RateRow Prozent(double frei)
{
    RateRow r;
    r.FahrraddiebstahlAlsProzent = 1;
    r.Fahrraddiebstahl = 0.6;
    r.FreiBisPremium = frei;
    return r;
}

}  // namespace

class HausratCalc : public HausratOffline {
protected:
    // The row's premium with the given rates (all zones) and benefits.
    void Price(const RateRow& rate, const QVariantMap& leistungen)
    {
        // Raw values set off no calculation, so the order is rates, new rows, values, and
        // RefreshAll last to price them. NewApplication also empties the window's record, so
        // messages seen afterwards come from the pricing or from the test.
        LoadRates(AllZones(rate));
        NewApplication();
        RawRow(dm->q_leistungen, leistungen);
        dm->RefreshAll();
    }
    double L(const char* n) const { return Val(dm->q_leistungen, n); }
    double A(const char* n) const { return Val(dm->q_antrag, n); }
};

// ---------------------------------------------------------------------------------------
// CalcLeistungen

TEST_F(HausratCalc, WorkedExample)
{
    // The comparison premium is built differently from the row's own. Both discounts come off the
    // full 98.80 (15 %, 14.82), only the bicycle amount above the free 500 is charged (10.00), and
    // the guarantee adds nothing. That makes 93.98 and 30.40 net, with 15.18 and 5.78 tax 145.34;
    // rounding only once at the end would give 145.33.
    Price(RateRow{}, Beispiel());
    // Contents group: 78.00 less 10 % (7.80), less 5 % of the remaining 70.20 (3.51), plus 10 % of
    // the remaining 66.69 (6.67), plus 20.00 for the bicycle make 93.36. Natural hazards, 0.20 x
    // 52 = 10.40, and glass, 20.00, make 30.40 in cJahresnettobeitragFahrrad_Glas; despite that
    // name the bicycle counts in the contents group. Taxes of 16.15 % and 19 % are rounded per
    // group to 15.08 and 5.78, which lifts 123.76 net to 144.62 gross.
    const std::pair<const char*, double> expected[] = {
        {"cVersicherungssumme", 52000},          {"cGrundbeitrag", 78.00},
        {"cJungeLeuteBeitrag", -7.80},           {"cSelbstbeteiligungBeitrag", -3.51},
        {"cElementarVersicherungBeitrag", 10.40}, {"cFahrraddiebstahlBeitrag", 20.00},
        {"cGlasversicherungBeitrag", 20.00},     {"cBestLeistungsgarantieBeitrag", 6.67},
        {"cJahresnettobeitragHausrat", 93.36},   {"cJahresnettobeitragFahrrad_Glas", 30.40},
        {"cJahresnettobeitrag", 123.76},         {"cSteuerHausrat", 15.08},
        {"cSteuerFahrrad_Glas", 5.78},           {"cJahresbruttobeitrag", 144.62},
        {"cJahresbruttobeitragPremium", 145.34}, {"cDiffMindestBeitrag", 0},
        {"cEntschaedigungFahrraddiebstahl", 1000}};
    for (const auto& [field, value] : expected)
        EXPECT_NEAR(L(field), value, 0.005) << field;
    // The instalments are the yearly gross divided and rounded to the cent: 144.62 / 4 = 36.155
    // becomes 36.16, and 144.62 / 12 = 12.0517 becomes 12.05. Four or twelve of them need not add
    // up to the yearly amount.
    EXPECT_NEAR(A("GesamtsummeJahr"), 144.62, 1e-9);
    EXPECT_NEAR(A("GesamtsummeHalbjahr"), 72.31, 1e-9);
    EXPECT_NEAR(A("GesamtsummeVierteljahr"), 36.16, 1e-9);
    EXPECT_NEAR(A("GesamtsummeMonatlich"), 12.05, 1e-9);
    EXPECT_EQ(Txt(dm->q_leistungen, "cUnbewohnteWohnung"), QStringLiteral("Bis 60 Tage"));
    EXPECT_EQ(Txt(dm->q_antrag, "JahresbeitragrNetto"), QStringLiteral("123,76"));
}

TEST_F(HausratCalc, CoverTable)
{
    // leistungen goes into the benefits row without events, antrag into the application with
    // events. The fields in expected are read from the benefits row, and a case names only those
    // it is about.
    struct Case {
        const char* what;
        RateRow rate;
        QVariantMap leistungen;
        QVariantMap antrag;
        std::vector<std::pair<const char*, double>> expected;
    };
    // 10 m² would give 6,500 and are raised to 10,000, so these rates yield 10.00 in the basic
    // variant and 12.00 in the comparison, both below the minimum of 15.00 net. The missing 5.00
    // goes into cDiffMindestBeitrag, and 15.00 x 1.1615 gives 17.42 gross. The minimum is measured
    // against both groups together, so 10.00 for the contents and 20.00 for glass need no
    // difference.
    RateRow billig;
    billig.Grundbeitrag_Basis = 1.00;
    billig.Grundbeitrag_Premium = 1.20;
    // The cases pair this rate with the benefits field Vorschadenfreiheit. The 10 % is already
    // contained in each cover's own amount, unlike the young people's discount with its separate
    // field: 78.00 turns into 70.20 and glass into 18.00. With 11.34 and 3.42 tax that is 102.96
    // gross.
    RateRow vorschaden;
    vorschaden.Nachlass_Vorschadenfreiheit_Prozent = 10;
    RateRow krumm;   // 1.537 per mille of 52,000 is 79.924
    krumm.Grundbeitrag_Basis = 1.537;
    // The sums insured follow from whole square metres at 650: 15 give 9,750 and rise to 10,000,
    // 384 give 249,600, and 385 give 250,250, which is cut to 250,000 and loses the waiver. An own
    // sum replaces the area's value and is not cut, so 300,000 stays. It keeps the waiver at
    // 60,000 against 52,000, but not at 40,000, nor above the cap.
    const std::vector<Case> cases = {
        {"minimum premium raises both groups to 15 net", billig, Plain(10, 0), {},
         {{"cVersicherungssumme", 10000}, {"cGrundbeitrag", 10.00}, {"cDiffMindestBeitrag", 5.00},
          {"cJahresnettobeitrag", 15.00}, {"cJahresbruttobeitrag", 17.42}, {"cJahresbruttobeitragPremium", 17.42}}},
        {"contents below the minimum, with glass above it: no difference", billig,
         With(Plain(10, 0), {{QStringLiteral("Glasversicherung"), 1}}), {},
         {{"cGrundbeitrag", 10.00}, {"cGlasversicherungBeitrag", 20.00}, {"cDiffMindestBeitrag", 0},
          {"cJahresnettobeitrag", 30.00}, {"cJahresbruttobeitrag", 35.42}}},
        {"minimum premium switched off", billig, Plain(10, 0), {{QStringLiteral("IstMindestpraemieDeaktiviert"), true}},
         {{"cDiffMindestBeitrag", 0}, {"cJahresnettobeitrag", 10.00}, {"cJahresbruttobeitrag", 11.62},
          {"cJahresbruttobeitragPremium", 13.94}}},
        {"no-claims discount on the basic premium and the glass", vorschaden,
         With(Plain(80, 2), {{QStringLiteral("Glasversicherung"), 1}, {QStringLiteral("Vorschadenfreiheit"), true}}), {},
         {{"cGrundbeitrag", 70.20}, {"cGlasversicherungBeitrag", 18.00}, {"cJahresbruttobeitrag", 102.96}}},
        // 10.40 and 20.00 less 10 %; the comparison takes the bicycle above the free 500 less
        // 10 % too: 88.92 + 9.00 = 97.92 net.
        {"no-claims discount on natural hazards and the bicycle", vorschaden,
         With(Plain(80, 2), {{QStringLiteral("ElementarVersicherung"), true}, {QStringLiteral("Fahrraddiebstahl"), 1000},
                             {QStringLiteral("Vorschadenfreiheit"), true}}),
         {},
         {{"cElementarVersicherungBeitrag", 9.36}, {"cFahrraddiebstahlBeitrag", 18.00}, {"cJahresbruttobeitrag", 113.58},
          {"cJahresbruttobeitragPremium", 124.87}}},
        // Glass by house size: each choice its own fixed amount, whatever the area.
        {"glass for a house up to 200 m²", RateRow{}, With(Plain(80, 2), {{QStringLiteral("Glasversicherung"), 2}}), {},
         {{"cGlasversicherungBeitrag", 40.00}, {"cJahresnettobeitragFahrrad_Glas", 40.00}, {"cJahresbruttobeitrag", 138.20}}},
        {"glass for a house of 200 to 350 m²", RateRow{}, With(Plain(80, 2), {{QStringLiteral("Glasversicherung"), 3}}), {},
         {{"cGlasversicherungBeitrag", 60.00}, {"cJahresnettobeitragFahrrad_Glas", 60.00}, {"cJahresbruttobeitrag", 162.00}}},
        {"glass for a house over 350 m²", RateRow{}, With(Plain(80, 2), {{QStringLiteral("Glasversicherung"), 4}}), {},
         {{"cGlasversicherungBeitrag", 80.00}, {"cJahresnettobeitragFahrrad_Glas", 80.00}, {"cJahresbruttobeitrag", 185.80}}},
        {"15.9 m² is raised to the smallest sum", RateRow{}, Plain(15.9, 2), {},
         {{"cVersicherungssumme", 10000}, {"cVersicherungssummeOrig", 10000}, {"cUnterversicherungsverzicht", 1}}},
        {"384.6 m² stays below the cap", RateRow{}, Plain(384.6, 2), {},
         {{"cVersicherungssumme", 249600}, {"cUnterversicherungsverzicht", 1}}},
        {"385 m² is capped and loses the waiver", RateRow{}, Plain(385, 2), {},
         {{"cVersicherungssumme", 250000}, {"cUnterversicherungsverzicht", 0}}},
        {"own sum above the cap", RateRow{}, With(Plain(80, 2), {{QStringLiteral("VersicherungssummeAnpassung"), 300000.0}}),
         {}, {{"cVersicherungssumme", 300000}, {"cVersicherungssummeOrig", 52000}, {"cUnterversicherungsverzicht", 0}}},
        {"own sum below the area's value", RateRow{},
         With(Plain(80, 2), {{QStringLiteral("VersicherungssummeAnpassung"), 40000.0}}), {},
         {{"cVersicherungssumme", 40000}, {"cUnterversicherungsverzicht", 0}, {"cGrundbeitrag", 60.00}}},
        {"own sum above the area's value", RateRow{},
         With(Plain(80, 2), {{QStringLiteral("VersicherungssummeAnpassung"), 60000.0}}), {},
         {{"cVersicherungssumme", 60000}, {"cUnterversicherungsverzicht", 1}}},
        {"variant 3 includes the guarantee", RateRow{}, With(Plain(80, 3), {{QStringLiteral("BestLeistungsgarantie"), false}}),
         {}, {{"cGrundbeitrag", 98.80}, {"cBestLeistungsgarantieBeitrag", 0}, {"BestLeistungsgarantie", 1}}},
        {"percentage mode, premium variant, 3 % with 1 % free", Prozent(1),
         With(Plain(80, 1), {{QStringLiteral("Fahrraddiebstahl"), 3}}), {},
         {{"cFahrraddiebstahlBeitrag", 62.40}, {"cEntschaedigungFahrraddiebstahl", 1560}}},
        {"percentage mode, premium variant, 1 % with 1 % free", Prozent(1),
         With(Plain(80, 1), {{QStringLiteral("Fahrraddiebstahl"), 1}}), {}, {{"cFahrraddiebstahlBeitrag", 0}}},
        // Above the free share a percentage is priced less one percent, whatever the free
        // share: 0.6 x (3 - 1) x 52 = 62.40; the comparison likewise: 98.80 + 62.40 = 161.20
        // net, 187.23 gross.
        {"percentage mode, premium variant, 3 % with 2 % free counts 2 %", Prozent(2),
         With(Plain(80, 1), {{QStringLiteral("Fahrraddiebstahl"), 3}}), {},
         {{"cFahrraddiebstahlBeitrag", 62.40}, {"cJahresbruttobeitragPremium", 187.23}}},
        {"percentage mode, premium variant, 2 % with 2 % free", Prozent(2),
         With(Plain(80, 1), {{QStringLiteral("Fahrraddiebstahl"), 2}}), {},
         {{"cFahrraddiebstahlBeitrag", 0}, {"cJahresbruttobeitragPremium", 114.76}}},
        {"percentage mode, basic variant, 3 % with 2 % free: the comparison counts 2 %", Prozent(2),
         With(Plain(80, 2), {{QStringLiteral("Fahrraddiebstahl"), 3}}), {},
         {{"cFahrraddiebstahlBeitrag", 93.60}, {"cJahresbruttobeitragPremium", 187.23}}},
        {"percentage mode, basic variant, 1 %", Prozent(1), With(Plain(80, 2), {{QStringLiteral("Fahrraddiebstahl"), 1}}),
         {}, {{"cFahrraddiebstahlBeitrag", 31.20}, {"cEntschaedigungFahrraddiebstahl", 520}}},
        {"amount mode, premium variant within the free amount", RateRow{},
         With(Plain(80, 1), {{QStringLiteral("Fahrraddiebstahl"), 500}}), {}, {{"cFahrraddiebstahlBeitrag", 0}}},
        {"risk surcharge on both groups", RateRow{}, Plain(80, 2), {{QStringLiteral("Risikozuschlag"), 10.0}},
         {{"cJahresnettobeitrag", 85.80}, {"cJahresbruttobeitrag", 99.66}}},
        // Contents 78.00 + bicycle 20.00, natural hazards 10.40 + glass 20.00, each group plus
        // 10 %; the comparison (98.80 + 10.00 above the free bicycle amount) likewise.
        {"risk surcharge on the bicycle, natural hazards and glass", RateRow{},
         With(Plain(80, 2), {{QStringLiteral("ElementarVersicherung"), true}, {QStringLiteral("Fahrraddiebstahl"), 1000},
                             {QStringLiteral("Glasversicherung"), 1}}),
         {{QStringLiteral("Risikozuschlag"), 10.0}},
         {{"cJahresnettobeitragHausrat", 107.80}, {"cJahresnettobeitragFahrrad_Glas", 33.44},
          {"cJahresnettobeitrag", 141.24}, {"cJahresbruttobeitrag", 165.00}, {"cJahresbruttobeitragPremium", 178.80}}},
        {"fire and roof surcharges on the basic premium", RateRow{},
         With(Plain(80, 2), {{QStringLiteral("FeuergefaehrlicheBetriebeInNaehe"), true},
                             {QStringLiteral("KeineHarteDachung"), true}}),
         {}, {{"cFeuergefBetriebeBeitrag", 11.70}, {"cKeineHarteDachungBeitrag", 15.60}}},
        {"basic premium rounded to the cent before the totals", krumm,
         With(Plain(80, 2), {{QStringLiteral("Selbstbeteiligung"), 1}}), {},
         {{"cGrundbeitrag", 79.92}, {"cSelbstbeteiligungBeitrag", -4.00}, {"cJahresnettobeitrag", 75.92},
          {"cJahresnettobeitragHausrat", 75.92}, {"cSteuerHausrat", 12.26}, {"cJahresbruttobeitrag", 88.18}}},
        {"deductible 7 takes its own rate", RateRow{}, With(Plain(80, 2), {{QStringLiteral("Selbstbeteiligung"), 7}}), {},
         {{"cSelbstbeteiligungBeitrag", -21.84}}},
    };
    // Each case gets its own rates and new rows, so a risk surcharge or a switched-off minimum
    // premium of one case does not reach the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoadRates(AllZones(c.rate));
        NewApplication();
        RawRow(dm->q_leistungen, c.leistungen);
        for (auto it = c.antrag.begin(); it != c.antrag.end(); ++it) {
            // Has to be repeated for each field, because the post below ends the editing.
            EnsureEditing(dm->q_antrag);
            dm->q_antrag.fieldByName(it.key()).setValue(it.value());
            dm->q_antrag.post();
        }
        // For cases without application fields this is the step that prices the row, as the
        // benefits were written without events.
        dm->RefreshAll();
        // Half a cent of tolerance tells neighbouring cent amounts apart. Flags such as
        // cUnterversicherungsverzicht are compared the same way, as 0 or 1.
        for (const auto& [field, value] : c.expected)
            EXPECT_NEAR(L(field), value, 0.005) << field;
    }
}

TEST_F(HausratCalc, ZonesPickTheirRecords)
{
    // Zone 3 for the basic premium, zone 2 natural hazards, zone 4 bicycle theft; the
    // discounts and glass always from zone 1.
    QList<RateRow> rows = AllZones(RateRow{});
    // Index and zone fields both count from 0, so rows[2] is zone 3 and is picked by
    // Tarifzone_Grundbeitrag 2. Each rate is changed in one zone only; reading the wrong record
    // would show the usual amount, for example 78.00 instead of 2.00 x 52 = 104.00.
    rows[2].Grundbeitrag_Basis = 2.00;
    rows[1].Elementar = 1.00;
    rows[3].Fahrraddiebstahl = 30.00;
    rows[2].GlasWohnung = 99;   // not zone 1: never read
    LoadRates(rows);
    NewApplication();
    RawRow(dm->q_leistungen, With(Beispiel(), {{QStringLiteral("Tarifzone_Grundbeitrag"), 2},
                                               {QStringLiteral("Tarifzone_Elementar"), 1},
                                               {QStringLiteral("Tarifzone_Fahrraddiebstahl"), 3}}));
    dm->RefreshAll();
    EXPECT_NEAR(L("cGrundbeitrag"), 104.00, 1e-9);
    EXPECT_NEAR(L("cElementarVersicherungBeitrag"), 52.00, 1e-9);
    // The rate covers 500 EUR, so the 1,000 of the example cost twice the 30.00 of zone 4.
    EXPECT_NEAR(L("cFahrraddiebstahlBeitrag"), 60.00, 1e-9);
    EXPECT_NEAR(L("cGlasversicherungBeitrag"), 20.00, 1e-9);
}

TEST_F(HausratCalc, ZonesWithoutRateRecordPriceNothing)
{
    LoadRates(AllZones(RateRow{}));
    NewApplication();
    // Basic zone outside the five records: no premium at all, and no transmission.
    RawRow(dm->q_leistungen, With(Beispiel(), {{QStringLiteral("Tarifzone_Grundbeitrag"), 7}}));
    dm->RefreshAll();
    // Null rather than 0 marks a row that was not priced; the application's total, in contrast, is
    // a plain 0.
    EXPECT_TRUE(dm->q_leistungen.fieldByName(QStringLiteral("cJahresbruttobeitrag")).isNull());
    EXPECT_EQ(A("GesamtsummeJahr"), 0.0);
    EXPECT_EQ(dm->SendAntragToServer(1, QStringLiteral("0123456789"), 0, false), 0);
    // With no server behind the fixture the 0 alone would say little. The message shows that the
    // zone is what stopped the transmission.
    ASSERT_FALSE(viewer.messages.isEmpty());
    EXPECT_TRUE(viewer.messages.last().contains(QStringLiteral("keine gültige Tarifzone")));

    // A ZÜRS zone of -1 or a bicycle zone of 5: only that cover goes unpriced.
    for (const auto& [field, value, cover] : {std::tuple{"Tarifzone_Elementar", -1, "cElementarVersicherungBeitrag"},
                                              std::tuple{"Tarifzone_Fahrraddiebstahl", 5, "cFahrraddiebstahlBeitrag"}}) {
        SCOPED_TRACE(field);
        // -1 and 5 lie directly outside the valid range of 0 to 4, so an index check that is off
        // by one at either end would show here.
        RawRow(dm->q_leistungen, With(Beispiel(), {{QString::fromLatin1(field), value}}));
        dm->RefreshAll();
        EXPECT_EQ(L(cover), 0.0);
        // A missing record for one cover must not stop the pricing of the others, unlike a missing
        // basic zone.
        EXPECT_NEAR(L("cGrundbeitrag"), 78.00, 1e-9);
    }
    // A null basic zone (no postcode found yet) prices nothing either.
    RawRow(dm->q_leistungen, With(Beispiel(), {{QStringLiteral("Tarifzone_Grundbeitrag"), QVariant()}}));
    dm->RefreshAll();
    EXPECT_TRUE(dm->q_leistungen.fieldByName(QStringLiteral("cJahresbruttobeitrag")).isNull());
}

TEST_F(HausratCalc, NoLivingAreaChangesNothing)
{
    LoadRates(AllZones(RateRow{}));
    NewApplication();
    // 12.34 is an amount that these rates would not produce for the row; finding it again proves
    // that the calculation left the row alone instead of writing zeros.
    RawRow(dm->q_leistungen, With(Plain(0, 2), {{QStringLiteral("cGrundbeitrag"), 12.34}}));
    // Calls the calculation directly, so the result depends on its own check of the area and not
    // on what RefreshAll does around it.
    dm->CalcLeistungen(dm->q_leistungen, true);
    EXPECT_EQ(L("cGrundbeitrag"), 12.34);
    EXPECT_TRUE(dm->q_leistungen.fieldByName(QStringLiteral("cVersicherungssumme")).isNull());
}

TEST_F(HausratCalc, WithoutRatesNothingIsPricedOrSent)
{
    // init found no rates (no server): the records stay unusable.
    NewApplication();
    // There is deliberately no LoadRates here, so the module is still in the state in which init
    // left it.
    RawRow(dm->q_leistungen, Beispiel());
    dm->RefreshAll();
    EXPECT_TRUE(dm->q_leistungen.fieldByName(QStringLiteral("cJahresbruttobeitrag")).isNull());
    EXPECT_EQ(A("GesamtsummeJahr"), 0.0);
    EXPECT_FALSE(dm->SaveAntrag(false, false));
    ASSERT_FALSE(viewer.messages.isEmpty());
    EXPECT_TRUE(viewer.messages.last().startsWith(QStringLiteral("Die Prämien konnten nicht geladen werden")));
    // Saving is refused before the user is asked anything.
    EXPECT_TRUE(viewer.questions.isEmpty());
    // SetUp cleared the window after init, so the messages of that time are found only in this
    // copy.
    EXPECT_TRUE(initMessages.contains(QStringLiteral("Fehler beim Laden der Nachschlagewerte!")));
}

TEST_F(HausratCalc, FailedRateLoadKeepsRatesAndRestoresTheTariff)
{
    LoadRates(AllZones(RateRow{}));
    NewApplication();
    RawRow(dm->q_leistungen, Beispiel());
    dm->RefreshAll();
    // The starting point for the rest of the test: the same amount has to come out again after the
    // failed load.
    ASSERT_NEAR(L("cJahresbruttobeitrag"), 144.62, 1e-9);

    // The clerk picks tariff 1 and its rates do not come.
    Put(dm->q_antrag, {{"TarifID", 1}});
    failRates = true;
    EXPECT_FALSE(dm->LoadLeistungenBeitrag(Date(), 1));
    // NewApplication emptied the record, and neither the pricing nor the tariff change may add a
    // message, so the failed load accounts for the only one.
    ASSERT_EQ(viewer.messages.size(), 1);
    EXPECT_EQ(viewer.messages[0], QStringLiteral("Fehler beim Laden der Prämien: Server nicht erreichbar"));
    EXPECT_EQ(dm->q_antrag.fieldByName(QStringLiteral("TarifID")).asInteger(), 2);
    EXPECT_EQ(dm->PraemienTarifID(), 2);
    // Pricing again shows that the old rates are still usable, not merely that the old amount was
    // left in the row.
    dm->RefreshAll();
    EXPECT_NEAR(L("cJahresbruttobeitrag"), 144.62, 1e-9);

    // A list without any zone row is no rate list either.
    failRates = false;
    // The request succeeds this time and delivers a table without records, so the rejection comes
    // from looking at the content, not from an exception.
    rates.clear();
    Put(dm->q_antrag, {{"TarifID", 1}});
    EXPECT_FALSE(dm->LoadLeistungenBeitrag(Date(), 1));
    EXPECT_EQ(dm->q_antrag.fieldByName(QStringLiteral("TarifID")).asInteger(), 2);

    // Tariff 0 means the standard tariff; without one nothing is asked.
    rates = AllZones(RateRow{});
    // The list still holds the requests for tariffs 2 and 1 made above.
    requestedTarife.clear();
    EXPECT_TRUE(dm->LoadLeistungenBeitrag(Date(), 0));
    EXPECT_EQ(requestedTarife, QList<qint64>{2});
    dm->StandardTarifID = 0;
    EXPECT_FALSE(dm->LoadLeistungenBeitrag(Date(), 0));
    // Still the one request from before: without a standard tariff the load fails before the
    // source is asked.
    EXPECT_EQ(requestedTarife.size(), 1);
}

// ---------------------------------------------------------------------------------------
// CalcAntrag

TEST_F(HausratCalc, ContractEndByStartDate)
{
    LoadRates(AllZones(RateRow{}));
    struct Case {
        TDateTime beginn;
        TDateTime ende;
    } cases[] = {{Day(2025, 3, 1), Day(2026, 2, 28)},
                 {Day(2024, 1, 31), Day(2025, 1, 31)},
                 {Day(2025, 1, 1), Day(2025, 12, 31)},
                 {Day(2025, 3, 15), Day(2026, 3, 31)},
                 {Day(2024, 2, 29), Day(2025, 2, 28)}};
    // The expected ends fit one rule: the day before the first anniversary, moved to the end of
    // its month. A start on 15 March 2025 leads to 14 March 2026 and so to 31 March; a start on 1
    // March 2025 leads straight to 28 February 2026; 29 February 2024 ends on 28 February 2025.
    for (const Case& c : cases) {
        SCOPED_TRACE(DateToStr(c.beginn).toStdString());
        NewApplication();
        Put(dm->q_antrag, {{"vertragsbeginn", c.beginn}});
        EXPECT_EQ(dm->q_antrag.fieldByName(QStringLiteral("Vertragsende")).asDateTime(), c.ende);
        EXPECT_EQ(dm->GetVertragsEnde(), c.ende);
    }
    // A manual end wins; an issue reason that keeps the end keeps it when the start moves.
    NewApplication();
    Put(dm->q_antrag, {{"VertragsendeManuell", Day(2027, 6, 30)}});
    EXPECT_EQ(dm->q_antrag.fieldByName(QStringLiteral("Vertragsende")).asDateTime(), Day(2027, 6, 30));
    // Once the manual end is cleared, moving the start has to bring back a computed end, here 30
    // April 2026.
    Put(dm->q_antrag, {{"VertragsendeManuell", QVariant()}});
    Put(dm->q_antrag, {{"vertragsbeginn", Day(2025, 5, 1)}});
    EXPECT_EQ(dm->q_antrag.fieldByName(QStringLiteral("Vertragsende")).asDateTime(), Day(2026, 4, 30));
    dm->q_antrag.edit();
    dm->q_antrag.fieldByName(QStringLiteral("Ausfertigungsgrund")).setValue(4);   // no viewer rule effects needed
    dm->q_antrag.post();
    // With the reason set to 4 the end stays at 30 April 2026; computed from the new start it
    // would be 31 May 2026.
    Put(dm->q_antrag, {{"vertragsbeginn", Day(2025, 6, 1)}});
    EXPECT_EQ(dm->q_antrag.fieldByName(QStringLiteral("Vertragsende")).asDateTime(), Day(2026, 4, 30));
}

TEST_F(HausratCalc, ListNumbers)
{
    // A list period runs from the 2nd of a month to the 1st of the next, and the one starting on 2
    // April 2018 has number 1. January 2019 is nine months later and gets 10, but its first day
    // still belongs to December's 9. Earlier dates run through 0 into negative numbers, and the
    // time of day does not count.
    const std::pair<TDateTime, const char*> cases[] = {
        {Day(2018, 4, 2), "1"},  {Day(2018, 4, 1), "0"},  {Day(2018, 5, 2), "2"},
        {Day(2018, 5, 1), "1"},  {Day(2018, 3, 1), "-1"}, {Day(2018, 4, 1) + 0.99, "0"},
        {Day(2018, 4, 2) + 0.01, "1"}, {Day(2019, 1, 2), "10"}, {Day(2019, 1, 1), "9"}};
    for (const auto& [d, n] : cases)
        EXPECT_EQ(dm->GetListennummer(d), QString::fromLatin1(n)) << DateTimeToStr(d).toStdString();
}

TEST_F(HausratCalc, FollowUpWhenTheStartLiesInALaterListPeriod)
{
    LoadRates(AllZones(RateRow{}));
    struct Case {
        TDateTime heute;
        TDateTime beginn;
        int wiedervorlage;
    } cases[] = {{Day(2025, 3, 15), Day(2025, 4, 1), 0},   // 1 April still belongs to March's period
                 {Day(2025, 3, 15), Day(2025, 4, 2), 1},
                 {Day(2018, 12, 15), Day(2019, 1, 2), 1},  // "9" before "10": compared as numbers
                 {Day(2019, 1, 15), Day(2018, 12, 15), 0}};
    // The list number of the start is compared with that of today. 15 March and 1 April 2025 both
    // have 84, so there is no follow-up; 2 April has 85. As text "10" would sort before "9", and
    // the December case would be missed.
    for (const Case& c : cases) {
        SCOPED_TRACE(DateToStr(c.beginn).toStdString());
        // Today's date goes into the comparison, so the clock is moved before the application is
        // created. The added 0.4 is a time within that day.
        SetNow(c.heute + 0.4);
        NewApplication();
        Put(dm->q_antrag, {{"vertragsbeginn", c.beginn}});
        EXPECT_EQ(dm->q_antrag.fieldByName(QStringLiteral("IstWiedervorlage")).asInteger(), c.wiedervorlage);
        EXPECT_EQ(Txt(dm->q_antrag, "Listennummer"), dm->GetListennummer(c.beginn));
    }
}

TEST_F(HausratCalc, FirstPremiumExtendedByOneInstalment)
{
    // The days run from the start to the first debit, both included: 5 to 10 March are 6, 20 March
    // to 15 April are 27. A short gap adds the next instalment to the first premium, unless the
    // debit day is the 1st or the first-premium period was changed by hand.
    struct Case {
        TDateTime beginn;
        int tag;
        bool manuell;
        bool erweitert;
    } cases[] = {{Day(2025, 3, 5), 10, false, true},   // first debit 10 March: 6 days
                 {Day(2025, 3, 20), 15, false, false}, // first debit 15 April: 27 days
                 {Day(2025, 3, 5), 1, false, false},   // the 1st never extends
                 {Day(2025, 3, 5), 10, true, false},
                 {Day(2025, 3, 12), 10, false, false}}; // first debit 10 April: 30 days
    Price(RateRow{}, Beispiel());
    for (const Case& c : cases) {
        SCOPED_TRACE((DateToStr(c.beginn) + QStringLiteral(" Tag %1").arg(c.tag)).toStdString());
        // Zahlweise 4 is monthly, so the extra instalment is 12.05. Erstbeitragbis is cleared
        // last, so a value entered by the event of an earlier field would not survive.
        Put(dm->q_antrag, {{"Zahlweise", 4}, {"AbbuchungTag", c.tag}, {"ErstbeitragBisManualChanged", c.manuell},
                           {"vertragsbeginn", c.beginn}, {"Erstbeitragbis", QVariant()}});
        dm->RefreshAll();
        EXPECT_EQ(dm->GetErweiterterErstbeitrag(), c.erweitert);
        // Without a first-premium period only the extra instalment is due.
        EXPECT_NEAR(A("Erstbeitrag"), c.erweitert ? 12.05 : 0.0, 1e-9);
    }
}

TEST_F(HausratCalc, FirstPremiumOfOneCentBecomesZero)
{
    Price(RateRow{}, Beispiel());
    // With no period the first premium is just the credit with its sign turned. One cent in either
    // direction is dropped, two cents are kept.
    const std::pair<double, double> cases[] = {{0.01, 0.0}, {-0.01, 0.0}, {0.02, -0.02}, {-0.02, 0.02}};
    for (const auto& [guthaben, erst] : cases) {
        SCOPED_TRACE(guthaben);
        Put(dm->q_antrag, {{"Guthaben", guthaben}, {"Erstbeitragbis", QVariant()}, {"AusfertigungGebuehr", 0.0}});
        dm->RefreshAll();
        EXPECT_NEAR(A("Erstbeitrag"), erst, 1e-9);
    }
    // The fees come after the rounding to zero.
    Put(dm->q_antrag, {{"Guthaben", 0.01}, {"AusfertigungGebuehr", 2.5}});
    dm->RefreshAll();
    EXPECT_NEAR(A("Erstbeitrag"), 2.5, 1e-9);
}

TEST_F(HausratCalc, InstalmentTaxAndNetPerFrequency)
{
    Price(RateRow{}, Beispiel());
    // Zahlweise 3 is quarterly, so yearly amounts are divided by 4.
    Put(dm->q_antrag, {{"Zahlweise", 3}});
    dm->RefreshAll();
    EXPECT_NEAR(A("GesamtsummeZahlweise"), 36.16, 1e-9);
    EXPECT_NEAR(A("BruttoZahlweise"), 36.16, 1e-9);
    EXPECT_NEAR(A("GesamtsummeZahlweisePremium"), 36.34, 1e-9);   // 145.34 / 4 = 36.335
    EXPECT_NEAR(A("Steuer_GrundgefahrElementar"), 3.77, 1e-9);    // 15.08 / 4
    EXPECT_NEAR(A("Steuer_GlasFahrraddiebstahl"), 1.45, 1e-9);    // 5.78 / 4 = 1.445
    // Sum of the two rounded group taxes, 3.77 + 1.45. Together with the net of 30.94 it gives
    // exactly the gross instalment of 36.16, so the split adds up to the cent in this case.
    EXPECT_NEAR(A("Steuer"), 5.22, 1e-9);
    EXPECT_NEAR(A("NettoZahlweise_GrundgefahrElementar"), 23.34, 1e-9);
    EXPECT_NEAR(A("NettoZahlweise_GlasFahrraddiebstahl"), 7.60, 1e-9);
    EXPECT_NEAR(A("NettoZahlweise"), 30.94, 1e-9);
    EXPECT_EQ(A("Ratenzuschlag"), 0.0);
}

TEST_F(HausratCalc, FirstPremiumTaxSplitByGroup)
{
    // The worked example: yearly gross 144.62, net 93.36 in the contents group and 30.40
    // in the group of natural hazards and glass (net per year 123.76). From 1 April to 31
    // December the first premium counts 30 + 8 x 30 = 270 of 360 days: 108.465, so 108.47
    // gross, h = 70.02 and g = 22.80 net; the tax of the contents group is 16.15 %, of the
    // other group 19 %.
    struct Case {
        const char* what;
        int zahlweise;
        TDateTime beginn;
        TDateTime erstbeitragBis;
        int abbuchungTag;
        double guthaben;
        double manuell;
        double erst, netto, steuerHausrat, steuerGlas, guthabenNetto;
    } cases[] = {
        {"yearly, no credit", 1, Day(2025, 4, 1), Day(2025, 12, 31), 1, 0, 0,
         108.47, 92.82, 11.30823, 4.332, 0},
        // 88.47 is left after the credit: every net and tax share by 88.47 / 108.47; the
        // credit's net share 20 x 123.76 / 144.62.
        {"yearly, credit of 20.00", 1, Day(2025, 4, 1), Day(2025, 12, 31), 1, 20.0, 0,
         88.47, 75.705590486, 9.223187131, 3.533253803, 17.115198451},
        // A manual 50.00 scales the shares once more by 50 / 88.47.
        {"yearly, credit and a manual first premium", 1, Day(2025, 4, 1), Day(2025, 12, 31), 1, 20.0, 50.0,
         50.00, 42.786023785, 5.212607172, 1.996865493, 17.115198451},
        // Monthly from 5 March, debit on the 10th: 26 days (10.4433) plus the next instalment
        // 12.05 gives 22.49; h = 6.74, g = 2.20, and the net instalment 7.78 + 2.53 = 10.31
        // is added to the net first premium.
        {"monthly, extended by one instalment", 4, Day(2025, 3, 5), Day(2025, 3, 31), 10, 0, 0,
         22.49, 19.25, 1.08851, 0.418, 0},
    };
    Price(RateRow{}, Beispiel());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The application is shared by all cases, so each writes every input again, zeros
        // included; otherwise the credit of 20.00 or the manual 50.00 would carry over. The fee is
        // set to 0 because it would be added to the first premium.
        Put(dm->q_antrag, {{"Zahlweise", c.zahlweise}, {"AbbuchungTag", c.abbuchungTag}, {"vertragsbeginn", c.beginn},
                           {"Erstbeitragbis", c.erstbeitragBis}, {"Guthaben", c.guthaben},
                           {"ErstbeitragManuell", c.manuell}, {"AusfertigungGebuehr", 0.0}});
        dm->RefreshAll();
        EXPECT_NEAR(A("Erstbeitrag"), c.erst, 1e-9);
        // Net and tax shares are not rounded to the cent, hence five or more decimals in the
        // table: 70.02 x 0.1615 = 11.30823. Only the first premium itself is a cent amount.
        EXPECT_NEAR(A("Erstbeitrag_Netto"), c.netto, 1e-8);
        EXPECT_NEAR(A("Steuer_Erstbeitrag_GrundgefahrElementar"), c.steuerHausrat, 1e-8);
        EXPECT_NEAR(A("Steuer_Erstbeitrag_GlasFahrraddiebstahl"), c.steuerGlas, 1e-8);
        // The credit's net share depends on the yearly net and gross alone, so a manual first
        // premium leaves it unchanged.
        EXPECT_NEAR(A("Guthaben_Netto"), c.guthabenNetto, 1e-8);
    }
}

TEST_F(HausratCalc, NewApplicationShowsNoTotalsOfTheOneBefore)
{
    Price(RateRow{}, Beispiel());
    ASSERT_NEAR(A("GesamtsummeJahr"), 144.62, 1e-9);
    // Only the application is new at this point; the benefits row has not been started again, and
    // still none of the old totals may show.
    dm->initAntrag();
    for (const char* n : {"GesamtsummeJahr", "GesamtsummeMonatlich", "GesamtsummeZahlweise", "BruttoZahlweise",
                          "NettoZahlweise", "Steuer", "Erstbeitrag", "Erstbeitrag_Netto", "GesamtsummeZahlweisePremium"})
        EXPECT_EQ(A(n), 0.0) << n;
    dm->initLeistungen();
    // The totals have to stay at 0 after a refresh too, when the new benefits row has been through
    // the calculation.
    dm->RefreshAll();
    EXPECT_EQ(A("GesamtsummeJahr"), 0.0);
    EXPECT_EQ(Txt(dm->q_antrag, "GesamtsummeZahlweiseAnzeige"), QStringLiteral("0,00 EUR"));
}

// ---------------------------------------------------------------------------------------
// Payment-frequency limit

TEST_F(HausratCalc, FrequencyLimitBoundaries)
{
    NewApplication();
    // Otherwise the module could replace the hand-set totals with calculated ones, and boundaries
    // such as 4.99 against 5.00 could not be set up.
    dm->IsCalculateValues = false;   // the totals below are set by hand
    // An instalment must reach 5.00, with 5.00 itself allowed. The result is the most frequent
    // payment that does: 4 monthly, 3 quarterly, 2 half-yearly, and 1 yearly as the fallback. The
    // totals need not match each other; 4.99, 4.99 and 5.00 single out the half-yearly check. With
    // the minimum switched off no limit applies.
    struct Case {
        double monatlich, vierteljahr, halbjahr;
        bool deaktiviert;
        int max;
    } cases[] = {{5.00, 15.00, 30.00, false, 4}, {4.99, 14.97, 29.94, false, 3}, {4.99, 5.00, 9.98, false, 3},
                 {4.99, 4.99, 5.00, false, 2},   {1.45, 4.36, 8.71, false, 2},   {1.45, 4.36, 4.99, false, 1},
                 {1.45, 4.36, 4.99, true, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.monatlich + c.vierteljahr + c.halbjahr);
        // Starts each case at monthly payment without the deviation mark, so a lower frequency or
        // a set pol_abw_zahlweise afterwards comes from the check below.
        Put(dm->q_antrag, {{"GesamtsummeMonatlich", c.monatlich}, {"GesamtsummeVierteljahr", c.vierteljahr},
                           {"GesamtsummeHalbjahr", c.halbjahr}, {"GesamtsummeZahlweise", c.monatlich},
                           {"IstMindestpraemieDeaktiviert", c.deaktiviert}, {"Zahlweise", 4}, {"pol_abw_zahlweise", false}});
        viewer.clear();
        dm->CheckZahlweiseMindestbetrag();
        EXPECT_EQ(dm->MaxZahlart(), c.max);
        // The limit is reported to the window even when it is 4 and restricts nothing.
        EXPECT_EQ(viewer.zahlweise, QList<int>{c.max});
        EXPECT_EQ(dm->q_antrag.fieldByName(QStringLiteral("Zahlweise")).asInteger(), c.max);
        EXPECT_EQ(dm->q_antrag.fieldByName(QStringLiteral("pol_abw_zahlweise")).asBoolean(), c.max < 4);
        EXPECT_TRUE(viewer.messages.isEmpty());   // outside policy mode silently
        // The check may leave the application in edit state when it changes the frequency; posting
        // here lets the next case start from a stored row.
        if (dm->q_antrag.state() != TableState::Browse)
            dm->q_antrag.post();
    }
    // Nothing happens without totals.
    Put(dm->q_antrag, {{"GesamtsummeMonatlich", 0.0}, {"Zahlweise", 4}});
    viewer.clear();
    dm->CheckZahlweiseMindestbetrag();
    EXPECT_TRUE(viewer.zahlweise.isEmpty());
}

TEST_F(HausratCalc, SmallPremiumAllowsOnlyYearlyPayment)
{
    RateRow billig;
    billig.Grundbeitrag_Basis = 1.00;
    billig.Grundbeitrag_Premium = 1.20;
    // The minimum premium makes this 17.42 gross a year; the instalments are 17.42 / 12 = 1.45,
    // 17.42 / 4 = 4.36 and 17.42 / 2 = 8.71.
    Price(billig, Plain(10, 0));
    Put(dm->q_antrag, {{"Zahlweise", 4}});
    dm->RefreshAll();
    EXPECT_NEAR(A("GesamtsummeMonatlich"), 1.45, 1e-9);
    EXPECT_NEAR(A("GesamtsummeVierteljahr"), 4.36, 1e-9);
    EXPECT_NEAR(A("GesamtsummeHalbjahr"), 8.71, 1e-9);
    // Removes what the refresh reported, so the list below holds only the limit from the direct
    // call.
    viewer.clear();
    dm->CheckZahlweiseMindestbetrag();
    // Monthly and quarterly are below 5 EUR, half-yearly 8.71 is not: up to half-yearly.
    EXPECT_EQ(viewer.zahlweise, QList<int>{2});
    EXPECT_EQ(dm->q_antrag.fieldByName(QStringLiteral("Zahlweise")).asInteger(), 2);
    // The minimum switched off: every frequency, and the premium without the difference.
    Put(dm->q_antrag, {{"IstMindestpraemieDeaktiviert", true}});
    EXPECT_EQ(dm->MaxZahlart(), 4);
    EXPECT_NEAR(L("cJahresbruttobeitrag"), 11.62, 1e-9);
    // The check above had lowered the frequency to 2. Monthly is chosen again and has to survive a
    // second check, although 11.62 / 12 is far below 5.00.
    Put(dm->q_antrag, {{"Zahlweise", 4}});
    dm->CheckZahlweiseMindestbetrag();
    EXPECT_EQ(dm->q_antrag.fieldByName(QStringLiteral("Zahlweise")).asInteger(), 4);
}
