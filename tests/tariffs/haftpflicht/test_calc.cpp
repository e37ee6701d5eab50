// Liability premium: the worked example and a table of options on plain rates, rows that
// cannot be priced, the totals per payment frequency, the first premium, contract end and
// list numbers with a fixed clock, the payment-frequency limit and the rate records.
#include "haftpflicht_fixture.h"

using namespace zl24;
using namespace zl24::test;

namespace {

// The benefits of the worked example.
QVariantMap Beispiel()
{
    // The numbers are choice ids, not amounts: sum 2 is priced at 60.00 below and deductible 2
    // takes 15 percent. The risk surcharge of the example is not in this map, because it is a
    // field of the application; the tests pass it to Price as a separate argument.
    return {{QStringLiteral("Typ_Privat"), true},        {QStringLiteral("Tarif"), 1},
            {QStringLiteral("Variante"), 1},             {QStringLiteral("Versicherungssumme"), 2},
            {QStringLiteral("Opferhilfe"), true},        {QStringLiteral("Forderungsausfall"), true},
            {QStringLiteral("BestLeistungsgarantie"), true}, {QStringLiteral("Vorschadenfreiheit"), true},
            {QStringLiteral("Selbstbeteiligung"), 2}};
}

// Tariff 1, sum 2, no option.
QVariantMap Plain(int tarif = 1, int summe = 2)
{
    // The option flags are left out rather than set to false, so the rows also show that an option
    // nobody has touched costs nothing. Deductible 1 is the choice without a discount. Tariff and
    // sum go in as given, which lets the tests below build rows with 0, -1 or 1000.
    return {{QStringLiteral("Typ_Privat"), true}, {QStringLiteral("Tarif"), tarif},
            {QStringLiteral("Variante"), 1},      {QStringLiteral("Versicherungssumme"), summe},
            {QStringLiteral("Selbstbeteiligung"), 1}};
}

// The first map is taken by value, so the additions change a copy.
QVariantMap With(QVariantMap m, const QVariantMap& more)
{
    // QVariantMap::insert replaces the value of a key that is already there. An entry with an
    // empty QVariant therefore turns a preset such as Tarif into null instead of removing it, and
    // the null cases below depend on that.
    for (auto it = more.begin(); it != more.end(); ++it)
        m.insert(it.key(), it.value());
    return m;
}

}  // namespace

// Offline fixture for the calculation tests. Price sets up one complete situation and calculates
// it; L and A then read the results from the benefits row and from the application.
class HaftpflichtCalc : public HaftpflichtOffline {
protected:
    // The row's premium with the given rates and benefits.
    void Price(const QList<WDRate>& rows, const QVariantMap& leistungen, double risikozuschlag = 0)
    {
        // Rates that an earlier call loaded are not cleared by this: a tariff the new list lacks
        // keeps its old record. Within one test the order of the Price calls can therefore matter.
        LoadRates(rows);
        NewApplication();
        // The row goes in without the rule that fits the sum to the variant. Variant 1 with sum 4
        // stays as it is here and is priced at 90.00, while the same choice entered field by field
        // would be corrected to sum 2. Preset result fields can be planted the same way.
        RawRow(dm->q_leistungen, leistungen);
        if (risikozuschlag != 0)
            Put(dm->q_antrag, {{"Risikozuschlag", risikozuschlag}});
        // The calculation has to come last, after rates, benefits and surcharge are all in place,
        // since the expected amounts depend on all three.
        dm->RefreshAll();
    }
    double L(const char* n) const { return Val(dm->q_leistungen, n); }
    double A(const char* n) const { return Val(dm->q_antrag, n); }
};

// ---------------------------------------------------------------------------------------
// CalcLeistungen

TEST_F(HaftpflichtCalc, WorkedExample)
{
    // The steps are 60 + 5 + 3 + 10 = 78.00; less 10 percent for no claims (7.80) gives 70.20;
    // less 15 percent for the deductible (10.53) gives 59.67; plus the 10 percent risk surcharge
    // gives 65.637, rounded to 65.64. Each step works on the result of the one before, so changing
    // their order changes the single amounts.
    Price(AllTariffs(WDRate{}), Beispiel(), 10);
    // Net amounts are gross divided by 1.19 and rounded to cents, for example 7.80 / 1.19 =
    // 6.5546, so 6.55. The tax is the difference of the two rounded yearly amounts: 65.64 - 55.16
    // = 10.48.
    const std::pair<const char*, double> expected[] = {
        {"cVersicherungssummeBeitrag", 60.00},     {"cOpferhilfeBeitrag", 5.00},
        {"cOpferhilfeBeitragNetto", 4.20},         {"cForderungsausfallBeitrag", 3.00},
        {"cForderungsausfallBeitragNetto", 2.52},  {"cBestLeistungsgarantieBeitrag", 10.00},
        {"cBestLeistungsgarantieBeitragNetto", 8.40}, {"cVorschadenfreiheitBeitrag", -7.80},
        {"cVorschadenfreiheitBeitragNetto", -6.55}, {"cSelbstbeteiligungBeitrag", -10.53},
        {"cSelbstbeteiligungBeitragNetto", -8.85}, {"cDiffMindestbeitrag", 0},
        {"cJahresbruttobeitrag", 65.64},           {"cJahresnettobeitrag", 55.16},
        {"cSteuer", 10.48}};
    for (const auto& [field, value] : expected)
        EXPECT_NEAR(L(field), value, 1e-9) << field;
    // The base's net amount stays unrounded.
    EXPECT_NEAR(L("cVersicherungssummeBeitragNetto"), 60.0 / 1.19, 1e-12);
    // The instalments come from the rounded yearly amount plus a surcharge of 3, 5 or 7 percent:
    // 65.64 x 1.03 / 2 = 33.8046, 65.64 x 1.05 / 4 = 17.2305 and 65.64 x 1.07 / 12 = 5.8529, each
    // rounded to cents.
    EXPECT_NEAR(A("GesamtsummeJahr"), 65.64, 1e-9);
    EXPECT_NEAR(A("GesamtsummeHalbjahr"), 33.80, 1e-9);
    EXPECT_NEAR(A("GesamtsummeVierteljahr"), 17.23, 1e-9);
    EXPECT_NEAR(A("GesamtsummeMonatlich"), 5.85, 1e-9);
    // This field holds text, with a decimal comma and two places, so it is compared as a string.
    EXPECT_EQ(Txt(dm->q_antrag, "JahresbeitragrNetto"), QStringLiteral("55,16"));
}

TEST_F(HaftpflichtCalc, TotalsPerPaymentFrequency)
{
    // One calculation serves all four cases; only the payment frequency changes between them.
    Price(AllTariffs(WDRate{}), Beispiel(), 10);
    // The surcharge is written as a formula because the field keeps it unrounded. The instalment,
    // its net and its tax are rounded: 33.80 / 1.19 = 28.403 gives 28.40, and 33.80 - 28.40 leaves
    // a tax of 5.40.
    struct Case {
        int zahlweise;
        double rate, ratenzuschlag, netto, steuer;
        const char* anzeige;   // BeitragZahlweiseAnzeige: instalment without the surcharge
    } cases[] = {{1, 65.64, 0.0, 55.16, 10.48, "65,64 EUR"},
                 {2, 33.80, 65.64 / 2 * (1.03 - 1), 28.40, 5.40, "32,82 EUR"},
                 {3, 17.23, 65.64 / 4 * (1.05 - 1), 14.48, 2.75, "16,41 EUR"},
                 {4, 5.85, 65.64 / 12 * (1.07 - 1), 4.92, 0.93, "5,47 EUR"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zahlweise);
        Put(dm->q_antrag, {{"Zahlweise", c.zahlweise}});
        dm->RefreshAll();
        EXPECT_NEAR(A("GesamtsummeZahlweise"), c.rate, 1e-9);
        EXPECT_NEAR(A("BruttoZahlweise"), c.rate, 1e-9);
        // The tight tolerance is deliberate: a surcharge rounded to cents would fail here, 0.38
        // instead of 0.3829 in the monthly case.
        EXPECT_NEAR(A("Ratenzuschlag"), c.ratenzuschlag, 1e-12);
        EXPECT_NEAR(A("RatenzuschlagNetto"), c.ratenzuschlag / 1.19, 1e-12);
        EXPECT_NEAR(A("NettoZahlweise"), c.netto, 1e-9);
        EXPECT_NEAR(A("Steuer"), c.steuer, 1e-9);
        EXPECT_EQ(Txt(dm->q_antrag, "BeitragZahlweiseAnzeige"), QString::fromUtf8(c.anzeige));
    }
    // The monthly figures of the example.
    EXPECT_NEAR(A("Ratenzuschlag"), 0.3829, 1e-9);
    // These two checks rely on the loop having ended with frequency 4. 65.64 / 12 = 5.47, 7
    // percent of it is 0.3829, and divided by 1.19 that is 0.32176.
    EXPECT_NEAR(A("RatenzuschlagNetto"), 0.321764705882, 1e-9);
}

TEST_F(HaftpflichtCalc, OptionsTable)
{
    // A case lists only the fields that matter for it; fields it does not name are not checked.
    struct Case {
        const char* what;
        WDRate rate;
        QVariantMap leistungen;
        double zuschlag;
        std::vector<std::pair<const char*, double>> expected;
    };
    // A rate of 0 means that the option has no price in this list. Each of the three records
    // blanks one rate, so that choosing the matching option must leave the yearly 60.00 unchanged.
    WDRate ohneOpfer;
    ohneOpfer.Opferhilfe = 0;
    WDRate ohneBest;
    // Index 1 is the rate that belongs to sum 2, the sum Plain uses by default.
    ohneBest.BL[1] = 0;
    WDRate ohneVorschaden;
    ohneVorschaden.Nachlass_Vorschadenfreiheit_Prozent = 0;
    // The percentages apply to the base plus the chosen options: with victim help the no-claims
    // discount is 10 percent of 65.00, so 6.50, and 58.50 remains. Deductible 3 takes 25 percent
    // of 60.00. A surcharge of -10 lowers 60.00 to 54.00. The planted 9.99 and 8.39 are leftovers
    // of an earlier calculation that have to be overwritten with 0. An unknown or null deductible
    // counts as none and does not stop the pricing.
    const std::vector<Case> cases = {
        {"no option: the base rate rounded and its net", WDRate{}, Plain(), 0,
         {{"cJahresbruttobeitrag", 60.00}, {"cJahresnettobeitrag", 50.42}, {"cSteuer", 9.58},
          {"cOpferhilfeBeitrag", 0}, {"cSelbstbeteiligungBeitrag", 0}}},
        {"victim help with rate 0 adds nothing", ohneOpfer, With(Plain(), {{QStringLiteral("Opferhilfe"), true}}), 0,
         {{"cOpferhilfeBeitrag", 0}, {"cOpferhilfeBeitragNetto", 0}, {"cJahresbruttobeitrag", 60.00}}},
        {"best performance with rate 0 resets both amounts", ohneBest,
         With(Plain(), {{QStringLiteral("BestLeistungsgarantie"), true},
                        {QStringLiteral("cBestLeistungsgarantieBeitrag"), 9.99},
                        {QStringLiteral("cBestLeistungsgarantieBeitragNetto"), 8.39}}),
         0, {{"cBestLeistungsgarantieBeitrag", 0}, {"cBestLeistungsgarantieBeitragNetto", 0}, {"cJahresbruttobeitrag", 60.00}}},
        {"best performance not chosen", WDRate{},
         With(Plain(), {{QStringLiteral("cBestLeistungsgarantieBeitragNetto"), 8.39}}), 0,
         {{"cBestLeistungsgarantieBeitrag", 0}, {"cBestLeistungsgarantieBeitragNetto", 0}}},
        {"best performance by the sum (50 million)", WDRate{},
         With(Plain(1, 4), {{QStringLiteral("BestLeistungsgarantie"), true}}), 0,
         {{"cVersicherungssummeBeitrag", 90.00}, {"cBestLeistungsgarantieBeitrag", 15.00},
          {"cBestLeistungsgarantieBeitragNetto", 12.61}, {"cJahresbruttobeitrag", 105.00}}},
        {"no-claims discount without a rate", ohneVorschaden, With(Plain(), {{QStringLiteral("Vorschadenfreiheit"), true}}),
         0, {{"cVorschadenfreiheitBeitrag", 0}, {"cVorschadenfreiheitBeitragNetto", 0}, {"cJahresbruttobeitrag", 60.00}}},
        {"no-claims discount includes the options", WDRate{},
         With(Plain(), {{QStringLiteral("Opferhilfe"), true}, {QStringLiteral("Vorschadenfreiheit"), true}}), 0,
         {{"cVorschadenfreiheitBeitrag", -6.50}, {"cVorschadenfreiheitBeitragNetto", -5.46}, {"cJahresbruttobeitrag", 58.50}}},
        {"deductible 500", WDRate{}, With(Plain(), {{QStringLiteral("Selbstbeteiligung"), 3}}), 0,
         {{"cSelbstbeteiligungBeitrag", -15.00}, {"cSelbstbeteiligungBeitragNetto", -12.61}, {"cJahresbruttobeitrag", 45.00}}},
        {"deductible choice 1", WDRate{}, With(Plain(), {{QStringLiteral("Selbstbeteiligung"), 1}}), 0,
         {{"cSelbstbeteiligungBeitrag", 0}, {"cJahresbruttobeitrag", 60.00}}},
        {"deductible null", WDRate{}, With(Plain(), {{QStringLiteral("Selbstbeteiligung"), QVariant()}}), 0,
         {{"cSelbstbeteiligungBeitrag", 0}, {"cJahresbruttobeitrag", 60.00}}},
        {"deductible choice unknown", WDRate{}, With(Plain(), {{QStringLiteral("Selbstbeteiligung"), 7}}), 0,
         {{"cSelbstbeteiligungBeitrag", 0}, {"cJahresbruttobeitrag", 60.00}}},
        {"sum 5 million", WDRate{}, Plain(1, 1), 0, {{"cVersicherungssummeBeitrag", 50.00}}},
        {"sum 20 million", WDRate{}, Plain(1, 3), 0, {{"cVersicherungssummeBeitrag", 70.00}}},
        {"negative risk surcharge", WDRate{}, Plain(), -10, {{"cJahresbruttobeitrag", 54.00}, {"cJahresnettobeitrag", 45.38}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rates and application are set up anew for each case, and the list holds all three
        // tariffs, so a zero rate of one case is replaced in the next.
        Price(AllTariffs(c.rate), c.leistungen, c.zuschlag);
        for (const auto& [field, value] : c.expected)
            EXPECT_NEAR(L(field), value, 1e-9) << field;
    }
}

TEST_F(HaftpflichtCalc, EachTariffPricesWithItsOwnRecord)
{
    // Three different base rates make a mix-up visible: if a tariff took its neighbour's record,
    // the premium would be 61, 72 or 93 in the wrong place.
    QList<WDRate> rows = AllTariffs(WDRate{});
    rows[0].VS[1] = 61.00;
    rows[1].VS[1] = 72.00;
    rows[2].VS[1] = 93.00;
    for (int tarif = 1; tarif <= 3; ++tarif) {
        SCOPED_TRACE(tarif);
        Price(rows, Plain(tarif, 2));
        EXPECT_NEAR(L("cJahresbruttobeitrag"), rows[tarif - 1].VS[1], 1e-9);
    }
}

TEST_F(HaftpflichtCalc, RowsWithoutADefinedPremiumGetNone)
{
    // Rates for tariff 1 only: tariff 2 never got rates from the server.
    WDRate nurEins;
    // A list without tariff 3: tariffs 1 and 2 price, tariff 3 (never in any list) does not.
    QList<WDRate> ohneDrei = AllTariffs(WDRate{});
    // The last row of the full list is tariff 3, so this leaves tariffs 1 and 2.
    ohneDrei.removeLast();
    const struct Case {
        const char* what;
        QVariantMap leistungen;
        // Without a list of its own a case gets rates for tariff 1 only. The case for tariff 2
        // without rates must stand before the one that uses the list without tariff 3: that list
        // gives tariff 2 a record, which later loads do not take away.
        QList<WDRate> liste = {WDRate{}};
    } cases[] = {
        {"tariff 0", Plain(0)},
        {"tariff null", With(Plain(), {{QStringLiteral("Tarif"), QVariant()}})},
        {"tariff 4", Plain(4)},
        {"tariff 5", Plain(5)},
        {"tariff 6", Plain(6)},
        {"tariff -1", Plain(-1)},
        {"tariff 1000", Plain(1000)},
        {"tariff without rates", Plain(2)},
        {"tariff 3 never in any list", Plain(3), ohneDrei},
        {"without private liability", With(Plain(), {{QStringLiteral("Typ_Privat"), false}})},
        {"private liability null", With(Plain(), {{QStringLiteral("Typ_Privat"), QVariant()}})},
        {"sum null", With(Plain(), {{QStringLiteral("Versicherungssumme"), QVariant()}})},
        {"sum 0", Plain(1, 0)},
        {"sum 5", Plain(1, 5)},
    };
    // Each row starts with amounts already filled in and with an option chosen. A calculation that
    // merely returned early would leave 123.45 standing and look like a priced contract.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Values of an earlier calculation must not survive.
        Price(c.liste, With(c.leistungen, {{QStringLiteral("cJahresbruttobeitrag"), 123.45},
                                             {QStringLiteral("cVersicherungssummeBeitrag"), 100.0},
                                             {QStringLiteral("cOpferhilfeBeitrag"), 5.0},
                                             {QStringLiteral("Opferhilfe"), true}}));
        // Null, not 0, marks a premium that is not defined; the option's amount goes too, although
        // its own rate is known.
        for (const char* f : {"cJahresbruttobeitrag", "cJahresnettobeitrag", "cSteuer", "cVersicherungssummeBeitrag",
                              "cVersicherungssummeBeitragNetto", "cOpferhilfeBeitrag"})
            EXPECT_TRUE(IsNull(dm->q_leistungen, f)) << f;
        // The totals on the application read as 0 at the same time, so no sum of an earlier case
        // is left there.
        EXPECT_EQ(A("GesamtsummeJahr"), 0.0);
        EXPECT_EQ(A("GesamtsummeZahlweise"), 0.0);
        // Nothing without a premium reaches the server; the reason is shown.
        viewer.clear();
        // A return value of 0 means that nothing was sent. The text of the message matters as
        // well, because the call near the end of this test also returns 0, but for a different
        // reason.
        EXPECT_EQ(dm->SendAntragToServer(1, QStringLiteral("1234567890"), 0, false), 0);
        ASSERT_EQ(viewer.messages.size(), 1);
        EXPECT_TRUE(viewer.messages[0].contains(QStringLiteral("nicht übermittelt"))) << viewer.messages[0].toStdString();
        // Saving is refused for the same rows, not just sending.
        EXPECT_FALSE(dm->SaveAntrag(false, false));
    }
    // The lookup answers nullptr for a number outside 1 to 3 and for a tariff that never got
    // rates. Callers have to check the pointer before they use it.
    EXPECT_EQ(dm->Beitragssatz(0), nullptr);
    EXPECT_EQ(dm->Beitragssatz(4), nullptr);
    EXPECT_EQ(dm->Beitragssatz(5), nullptr);
    EXPECT_EQ(dm->Beitragssatz(-1), nullptr);
    EXPECT_EQ(dm->Beitragssatz(3), nullptr);
    ASSERT_NE(dm->Beitragssatz(1), nullptr);
    // Tariff 2 got its rates from the list without tariff 3 and keeps them through the
    // later lists of tariff 1 only.
    ASSERT_NE(dm->Beitragssatz(2), nullptr);

    // The tariffs the list has price although tariff 3 is missing.
    Price(ohneDrei, Plain(2, 2));
    EXPECT_NEAR(L("cJahresbruttobeitrag"), 60.0, 1e-9);
    EXPECT_EQ(dm->Beitragssatz(3), nullptr);

    // The same row with a valid tariff is priced and passes the check (the transmission
    // itself fails here for want of a server).
    Price({nurEins}, Plain(1, 2));
    EXPECT_NEAR(L("cJahresbruttobeitrag"), 60.0, 1e-9);
    viewer.clear();
    EXPECT_EQ(dm->SendAntragToServer(1, QStringLiteral("1234567890"), 0, false), 0);
    ASSERT_EQ(viewer.messages.size(), 1);
    // This other message proves that the call got past the premium check and failed only at the
    // upload.
    EXPECT_TRUE(viewer.messages[0].startsWith(QStringLiteral("Allgemeiner Fehler beim Upload der Daten: ")));
}

// ---------------------------------------------------------------------------------------
// CalcAntrag

TEST_F(HaftpflichtCalc, NewApplicationShowsNoTotalsOfTheOneBefore)
{
    // The 60.00 has to be there first, otherwise the zeros below would prove nothing.
    Price(AllTariffs(WDRate{}), Plain());
    ASSERT_NEAR(A("GesamtsummeJahr"), 60.0, 1e-9);
    dm->initAntrag();
    for (const char* n : {"GesamtsummeJahr", "GesamtsummeMonatlich", "GesamtsummeZahlweise", "BruttoZahlweise",
                          "NettoZahlweise", "Steuer", "Erstbeitrag", "Erstbeitrag_Netto"})
        EXPECT_EQ(A(n), 0.0) << n;
    // Refreshing with a fresh benefits row must not bring the old total back.
    dm->initLeistungen();
    dm->RefreshAll();
    EXPECT_EQ(A("GesamtsummeJahr"), 0.0);
}

TEST_F(HaftpflichtCalc, ContractEndByStartDate)
{
    Price(AllTariffs(WDRate{}), Plain());
    // A start on the first of a month ends the day before the anniversary. A start on any other
    // day runs to the end of the anniversary month: 15 March 2025 gives 31 March 2026, and 31
    // January 2024 gives 31 January 2025.
    struct Case {
        TDateTime beginn, ende;
    } cases[] = {{Day(2025, 3, 1), Day(2026, 2, 28)},
                 {Day(2024, 1, 31), Day(2025, 1, 31)},
                 {Day(2025, 1, 1), Day(2025, 12, 31)},
                 {Day(2025, 3, 15), Day(2026, 3, 31)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(DateToStr(c.beginn).toStdString());
        // No RefreshAll follows: setting the start date must by itself bring the end date up to
        // date.
        Put(dm->q_antrag, {{"vertragsbeginn", c.beginn}});
        EXPECT_EQ(dm->q_antrag.fieldByName(QStringLiteral("Vertragsende")).asDateTime(), c.ende);
    }
}

TEST_F(HaftpflichtCalc, ListNumbers)
{
    // The number counts months, with October 2023 as 1: (year - 2023) x 12 + month - 9. March 2025
    // gives 24 + 3 - 9 = 18. Earlier months run through 0 into negative numbers, and neither the
    // day nor the time of day plays a part.
    const struct {
        TDateTime d;
        const char* nummer;
    } cases[] = {{Day(2023, 10, 1), "1"}, {Day(2023, 10, 31), "1"}, {Day(2023, 9, 30), "0"}, {Day(2023, 8, 1), "-1"},
                 {Day(2024, 1, 1), "4"},  {Day(2025, 3, 31) + 0.99, "18"}, {Day(2022, 12, 1), "-9"}};
    for (const auto& c : cases)
        EXPECT_EQ(dm->GetListennummer(c.d), QString::fromLatin1(c.nummer)) << DateToStr(c.d).toStdString();
}

TEST_F(HaftpflichtCalc, ListNumbersAndFollowUpWithAClock)
{
    // Today 15 March 2025 (list 18); a new application starts on 1 April (list 19).
    Price(AllTariffs(WDRate{}), Plain());
    // April 2025 is 24 + 4 - 9 = 19. It lies above today's 18, and that sets the follow-up flag
    // checked two lines below.
    EXPECT_EQ(Txt(dm->q_antrag, "Listennummer"), QStringLiteral("19"));
    EXPECT_EQ(Txt(dm->q_antrag, "Listennummer_VEnde"), QStringLiteral("30"));   // 31 March 2026
    EXPECT_EQ(dm->q_antrag.fieldByName(QStringLiteral("IstWiedervorlage")).asInteger(), 1);

    Put(dm->q_antrag, {{"vertragsbeginn", Day(2025, 3, 1)}});
    EXPECT_EQ(Txt(dm->q_antrag, "Listennummer"), QStringLiteral("18"));
    // A list number equal to today's does not count as later, so the flag goes off again.
    EXPECT_EQ(dm->q_antrag.fieldByName(QStringLiteral("IstWiedervorlage")).asInteger(), 0);

    // The change date, when set, is the reference date.
    Put(dm->q_antrag, {{"AenderungAb", Day(2025, 5, 1)}});
    EXPECT_EQ(Txt(dm->q_antrag, "Listennummer"), QStringLiteral("20"));
    EXPECT_EQ(dm->q_antrag.fieldByName(QStringLiteral("IstWiedervorlage")).asInteger(), 1);

    // List numbers compare as numbers: December 2023 (3) lies before October 2024 (13).
    SetNow(Day(2023, 12, 10) + 0.4);
    // The change date has to be cleared first; while it is set it outranks the start date, and the
    // list number would stay at that of May 2025.
    Put(dm->q_antrag, {{"AenderungAb", QVariant()}});
    Put(dm->q_antrag, {{"vertragsbeginn", Day(2024, 10, 1)}});
    EXPECT_EQ(Txt(dm->q_antrag, "Listennummer"), QStringLiteral("13"));
    // Compared as text, "13" would sort before "3" and the flag would wrongly stay off.
    EXPECT_EQ(dm->q_antrag.fieldByName(QStringLiteral("IstWiedervorlage")).asInteger(), 1);
}

TEST_F(HaftpflichtCalc, FirstPremium)
{
    Price(AllTariffs(WDRate{}), Beispiel(), 10);   // 65.64 a year, 5.85 per month
    // The first-premium period: none, or 1 April to 31 December (270 of 360 days).
    const QVariant keine;
    // April to December are nine months of 30 days each, which makes the 270 days.
    const QVariant april = Day(2025, 12, 31);
    // In these cases the first premium is the premium share less the credit, plus the fees. A
    // result of one cent either way is dropped to 0, while two cents stay. The net covers only the
    // premium share after the credit: with 32.98 due, of which 3.75 are fees, it is 29.23 / 1.19 =
    // 24.56. A manual amount replaces the whole result, so 100 stays 100 although 3.50 of fees are
    // entered.
    struct Case {
        const char* what;
        int zahlweise, abbuchungTag;
        TDateTime beginn;
        QVariant bis;
        double gebuehr, sonstige, guthaben, manuell;
        bool manualEnd;
        double erstbeitrag, netto;
    } cases[] = {
        {"debit 10 March, start 5 March: extended by one instalment", 4, 10, Day(2025, 3, 5), keine, 0, 0, 0, 0, false,
         5.85, 4.92},   // 0 + the instalment's net
        {"first debit 15 April, start 20 March: not extended", 4, 15, Day(2025, 3, 20), keine, 0, 0, 0, 0, false, 0, 0},
        {"debit day 1 never extends", 4, 1, Day(2025, 3, 5), keine, 0, 0, 0, 0, false, 0, 0},
        {"a manual first-premium end switches it off", 4, 10, Day(2025, 3, 5), keine, 0, 0, 0, 0, true, 0, 0},
        {"yearly never extends", 1, 10, Day(2025, 3, 5), keine, 0, 0, 0, 0, false, 0, 0},
        {"fees are part of it", 1, 1, Day(2025, 4, 1), keine, 2.5, 1.25, 0, 0, false, 3.75, 0},
        {"one cent becomes 0", 1, 1, Day(2025, 4, 1), keine, 0.01, 0, 0, 0, false, 0, 0},
        {"minus one cent becomes 0", 1, 1, Day(2025, 4, 1), keine, 0, -0.01, 0, 0, false, 0, 0},
        {"two cents stay", 1, 1, Day(2025, 4, 1), keine, 0.02, 0, 0, 0, false, 0.02, 0},
        {"a manual first premium replaces it, without the fees", 1, 1, Day(2025, 4, 1), keine, 2.5, 1.0, 0, 100, false,
         100, 0},
        // 65.64 x 270 / 360 = 49.23; net 41.37.
        {"pro rata from 1 April to 31 December", 1, 1, Day(2025, 4, 1), april, 0, 0, 0, 0, false, 49.23, 41.37},
        // The credit comes off the premium share: 29.23, net 24.56.
        {"a credit of 20.00 makes it 20.00 lower", 1, 1, Day(2025, 4, 1), april, 0, 0, 20.0, 0, false, 29.23, 24.56},
        // The fees are added after the credit: 29.23 + 2.50 + 1.25.
        {"a credit with fees", 1, 1, Day(2025, 4, 1), april, 2.5, 1.25, 20.0, 0, false, 32.98, 24.56},
        // A credit above the premium share leaves a negative first premium: 49.23 - 60.00.
        {"a credit above the premium", 1, 1, Day(2025, 4, 1), april, 0, 0, 60.0, 0, false, -10.77, -9.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All inputs are written in each case, because the cases share one application and a value
        // left from the one before would change the result. The net starts at -1.0, an amount no
        // case expects from the calculation, which shows whether it was written at all.
        Put(dm->q_antrag, {{"Zahlweise", c.zahlweise},
                           {"AbbuchungTag", c.abbuchungTag},
                           {"vertragsbeginn", c.beginn},
                           {"Erstbeitragbis", c.bis},
                           {"AusfertigungGebuehr", c.gebuehr},
                           {"SonstigeGebuehren", c.sonstige},
                           {"Guthaben", c.guthaben},
                           {"ErstbeitragManuell", c.manuell},
                           {"ErstbeitragBisManualChanged", c.manualEnd},
                           {"Erstbeitrag_Netto", -1.0}});
        dm->RefreshAll();
        EXPECT_NEAR(A("Erstbeitrag"), c.erstbeitrag, 1e-9);
        if (c.manuell != 0)
            EXPECT_EQ(A("Erstbeitrag_Netto"), -1.0);   // untouched
        else
            EXPECT_NEAR(A("Erstbeitrag_Netto"), c.netto, 1e-9);
        // Calculating reads the credit but does not use it up, so a second refresh gives the same
        // result.
        EXPECT_NEAR(A("Guthaben"), c.guthaben, 1e-9);
    }
}

// ---------------------------------------------------------------------------------------
// Payment-frequency limit

TEST_F(HaftpflichtCalc, FrequencyLimitBoundaries)
{
    // The limit lies at a rounded instalment of 5.00: 56.01 x 1.07 / 12 = 4.994 gives 4.99 and
    // fails, 56.02 gives 4.995, so 5.00, and passes. For 18.00 a year the quarterly 4.73 is too
    // low and the half-yearly 9.27 is enough, so 2 is the highest frequency. At 9.00 even the
    // half-yearly 4.64 fails, which leaves yearly payment, unless the minimum is switched off.
    struct Case {
        double jahr;
        bool deaktiviert;
        double monatlich;
        int max;
    } cases[] = {{56.01, false, 4.99, 3}, {56.02, false, 5.00, 4}, {50.00, false, 4.46, 3},
                 {18.00, false, 1.61, 2}, {9.00, false, 0.80, 1},  {9.00, true, 0.80, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jahr);
        WDRate r;
        r.VS[1] = c.jahr;
        Price(AllTariffs(r), Plain());
        Put(dm->q_antrag, {{"Zahlweise", 4}, {"IstMindestpraemieDeaktiviert", c.deaktiviert}});
        // The check works on the instalments of the application, so they have to be calculated
        // before it runs.
        dm->RefreshAll();
        viewer.clear();
        dm->CheckZahlweiseMindestbetrag();
        EXPECT_NEAR(A("GesamtsummeJahr"), c.jahr, 1e-9);
        EXPECT_NEAR(A("GesamtsummeMonatlich"), c.monatlich, 1e-9);
        EXPECT_EQ(dm->MaxZahlart(), c.max);
        // The list must hold exactly one entry: the window is told the frequency once, even when
        // the chosen one may stay.
        EXPECT_EQ(viewer.zahlweise, QList<int>{c.max});
        EXPECT_EQ(dm->q_antrag.fieldByName(QStringLiteral("Zahlweise")).asInteger(), c.max);
        // The mark for a deviating frequency is set only where the wish for 4 was lowered.
        EXPECT_EQ(dm->q_antrag.fieldByName(QStringLiteral("pol_abw_zahlweise")).asBoolean(), c.max < 4);
        EXPECT_TRUE(viewer.messages.isEmpty());   // outside policy mode silently
    }
}

// ---------------------------------------------------------------------------------------
// Rate records

TEST_F(HaftpflichtCalc, RatesAreLoadedOnlyForAVariantAndATariff)
{
    // A variant of 0 means none is chosen, so the load is refused before anything is requested.
    EXPECT_FALSE(dm->LoadLeistungenBeitrag(Date(), 2, 0));
    EXPECT_TRUE(anfragen.empty());
    // Tariff id 0 means the standard tariff.
    EXPECT_TRUE(dm->LoadLeistungenBeitrag(Day(2025, 4, 1), 0, 3));
    ASSERT_EQ(anfragen.size(), 1u);
    EXPECT_EQ(anfragen[0].datum, Day(2025, 4, 1));
    // The request carries the standard tariff's id 2, not the 0 that was passed in.
    EXPECT_EQ(anfragen[0].tarifID, 2);
    EXPECT_EQ(anfragen[0].variante, 3);
    anfragen.clear();
    // Without a standard tariff there is nothing to put in place of 0, and the load is refused, as
    // it is for a negative id. Neither shows a message, because nothing has failed.
    dm->StandardTarifID = 0;
    EXPECT_FALSE(dm->LoadLeistungenBeitrag(Date(), 0, 1));
    EXPECT_FALSE(dm->LoadLeistungenBeitrag(Date(), -4, 1));
    EXPECT_TRUE(anfragen.empty());
    EXPECT_TRUE(viewer.messages.isEmpty());
}

TEST_F(HaftpflichtCalc, TariffSlotsFromAnUnorderedOrIncompleteList)
{
    // This full load gives tariff 2 the record it is expected to keep after the incomplete list
    // below.
    LoadRates(AllTariffs(WDRate{}));
    WDRate drei, sieben, null, eins;
    drei.Tarif = 3;
    drei.VS[0] = 93;
    sieben.Tarif = 7;
    sieben.VS[0] = 97;
    null.Tarif = 0;
    null.VS[0] = 90;
    eins.Tarif = 1;
    eins.VS[0] = 91;
    // The order is mixed on purpose: a record has to be filed by its Tarif value and not by its
    // position in the list. The rows for 7 and 0 have no place and must be dropped without making
    // the load fail.
    rates = {drei, sieben, null, eins};
    ASSERT_TRUE(dm->LoadLeistungenBeitrag(Date(), 2, 1));
    EXPECT_EQ(dm->Beitragssatz(1)->Versicherungssumme_5, 91);
    ASSERT_NE(dm->Beitragssatz(2), nullptr);   // missing from this answer: keeps the rates it had
    EXPECT_EQ(dm->Beitragssatz(2)->Versicherungssumme_5, 50);
    EXPECT_EQ(dm->Beitragssatz(3)->Versicherungssumme_5, 93);
    EXPECT_EQ(dm->Beitragssatz(3)->BestLeistung_50, 15);
    EXPECT_EQ(dm->Beitragssatz(7), nullptr);
    // The six slots: 0 to 4 exist, 5 stays empty; 0 and 4 never get rates.
    for (int i = 0; i <= 4; ++i)
        ASSERT_NE(dm->LeistungBeitrag[size_t(i)], nullptr) << i;
    EXPECT_EQ(dm->LeistungBeitrag[5], nullptr);
    // The list did contain a row for tariff 0 with 90, so the 0 here shows that the row was not
    // stored. The slot object exists all the same, while Beitragssatz(0) answers nullptr; the
    // lookup is the one to ask.
    EXPECT_EQ(dm->LeistungBeitrag[0]->Versicherungssumme_5, 0);
    EXPECT_EQ(dm->LeistungBeitrag[4]->Versicherungssumme_5, 0);
}

// A failed load shows its error and leaves the rates as they were: the premium is then
// calculated from the old rates.
TEST_F(HaftpflichtCalc, FailedRateLoadKeepsTheOldRates)
{
    // A good load comes first, so that there are old rates to keep.
    Price(AllTariffs(WDRate{}), Plain());
    EXPECT_NEAR(L("cJahresbruttobeitrag"), 60.0, 1e-9);
    failRates = true;
    EXPECT_FALSE(dm->LoadLeistungenBeitrag(Date(), 2, 2));
    EXPECT_EQ(viewer.messages, QStringList{QStringLiteral("Fehler beim Laden der Prämien: Server nicht erreichbar")});
    dm->RefreshAll();
    EXPECT_NEAR(L("cJahresbruttobeitrag"), 60.0, 1e-9);
    for (int tarif = 1; tarif <= 3; ++tarif) {
        ASSERT_NE(dm->Beitragssatz(tarif), nullptr) << tarif;
        EXPECT_EQ(dm->Beitragssatz(tarif)->Versicherungssumme_10, 60) << tarif;
    }
    // Through the variant rule as well: the message, and the premium of the old rates for
    // the sum the new variant offers.
    viewer.clear();
    // Variant 3 also offers sum 2, so the sum is not corrected and the premium stays at 60.00
    // although the request behind the rule failed.
    Put(dm->q_leistungen, {{"Variante", 3}});
    EXPECT_EQ(viewer.messages, QStringList{QStringLiteral("Fehler beim Laden der Prämien: Server nicht erreichbar")});
    EXPECT_NEAR(L("cJahresbruttobeitrag"), 60.0, 1e-9);
    failRates = false;
    ASSERT_TRUE(dm->LoadLeistungenBeitrag(Date(), 2, 2));
    dm->RefreshAll();
    // Once the server answers again, the same call loads normally; the failure leaves no lasting
    // state behind.
    EXPECT_NEAR(L("cJahresbruttobeitrag"), 60.0, 1e-9);

    // A list that lacks a column changes none of the records, not even the rows before.
    failRates = false;
    viewer.clear();
    // The replaced source delivers a table that arrives without an error but lacks a column. This
    // is a failure found while reading the answer, unlike the failed request above.
    dm->PraemienSource = [](TDateTime, qint64, int) {
        WDRate r;
        r.VS[1] = 11;
        auto t = PraemienTable({r});
        auto kurz = std::make_unique<MemTable>(QStringLiteral("Praemien"));
        QList<FieldDef> defs = t->fieldDefs();
        defs.removeIf([](const FieldDef& d) { return d.name == QLatin1String("BestLeistung_50"); });
        kurz->setFieldDefs(defs);
        kurz->open();
        QList<QVariant> row = t->rowValues(0);
        // The row must have as many values as the shortened definition has columns. Dropping the
        // last value relies on BestLeistung_50 being the last column.
        row.removeLast();
        kurz->appendRowRaw(row);
        auto list = std::make_unique<wire::DataSetList>();
        list->add(std::move(kurz));
        return list;
    };
    EXPECT_FALSE(dm->LoadLeistungenBeitrag(Date(), 2, 2));
    ASSERT_EQ(viewer.messages.size(), 1);
    EXPECT_TRUE(viewer.messages[0].startsWith(QStringLiteral("Fehler beim Laden der Prämien: ")));
    ASSERT_NE(dm->Beitragssatz(1), nullptr);
    // All columns have to be found before any record is changed; otherwise the 11 would have
    // replaced the 60 before the missing column was noticed.
    EXPECT_EQ(dm->Beitragssatz(1)->Versicherungssumme_10, 60);   // not the 11 of the broken row
}
