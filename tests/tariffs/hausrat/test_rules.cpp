// Household field rules: glass and bicycle choices, the sum and start limits, the
// consent rule (never while loading), young people, account holder, salutation, issue
// reason, dispatch fee, member-number prefix, order number, and the display texts.
#include "hausrat_fixture.h"

using namespace zl24;
using namespace zl24::test;

namespace {

// Reads the IDs by row position and keeps them in the table's own order. The lists compared with
// the result therefore check the sequence of the offered choices as well as which ones are
// offered: {9, 5, 6} and {5, 6, 9} are not equal.
QList<int> VisibleIds(MemTable& t)
{
    QList<int> ids;
    for (int i = 0; i < t.recordCount(); ++i)
        ids << t.rowValue(i, t.fieldByName(QStringLiteral("ID")).index()).toInt();
    return ids;
}

// Rates for percentage mode: the bicycle choice is then a percentage of the insured sum instead of
// an EUR amount. Members not set here keep the RateRow defaults. Tests load it through AllZones()
// in place of the amount-mode rates from SetUp().
RateRow ProzentRate()
{
    RateRow r;
    r.FahrraddiebstahlAlsProzent = 1;
    r.Fahrraddiebstahl = 0.6;
    r.FreiBisPremium = 1;
    return r;
}

}  // namespace

// Fixture of the field-rule tests. A test changes a field with Put(), which sets off the rules,
// then reads the corrected field and what the recording viewer was told. Each test starts with
// amount-mode rates and a new application; those that need a benefits row call Leistungen()
// themselves.
class HausratRules : public HausratOffline {
protected:
    // The base class comes first because the two calls after it already work on what it prepares.
    // A default RateRow means amount mode, so a test of percentage mode has to load ProzentRate()
    // on top.
    void SetUp() override
    {
        HausratOffline::SetUp();
        LoadRates(AllZones(RateRow{}));
        NewApplication();
    }
    // A priced benefits row in zone 1 (events run from here on).
    void Leistungen(const QVariantMap& more = {})
    {
        // Zones are stored from 0, so 0 here is zone 1 and a stored 4 is shown as "5".
        // Immobilienart 4 offers all glass choices, which leaves the living area as the only
        // ground for refusing one.
        QVariantMap m{{QStringLiteral("Wohnflaeche"), 80.0},
                      {QStringLiteral("Variante"), 2},
                      {QStringLiteral("Immobilienart"), 4},
                      {QStringLiteral("Glasversicherung"), 0},
                      {QStringLiteral("Fahrraddiebstahl"), 0},
                      {QStringLiteral("Tarifzone_Grundbeitrag"), 0},
                      {QStringLiteral("Tarifzone_Elementar"), 0},
                      {QStringLiteral("Tarifzone_Fahrraddiebstahl"), 0}};
        // insert() replaces the value of a key that is already there, so the caller's values win
        // over the defaults. Passing QVariant() makes a field null, and keys missing above, such
        // as PLZ or Strasse, are simply added.
        for (auto it = more.begin(); it != more.end(); ++it)
            m.insert(it.key(), it.value());
        RawRow(dm->q_leistungen, m);
        // The row is complete before anything is calculated, so the calculated fields belong to
        // the finished row and not to a half-filled one.
        dm->RefreshAll();
        // Drops whatever the preparation reported. The tests compare whole message lists, so a
        // leftover entry would make them fail. Messages recorded before a call to this helper are
        // gone as well.
        viewer.clear();
    }
    int LInt(const char* n) const { return dm->q_leistungen.fieldByName(QLatin1String(n)).asInteger(); }
    MemTable& L() { return dm->q_leistungen; }
    MemTable& A() { return dm->q_antrag; }
};

// ---------------------------------------------------------------------------------------
// Glass

TEST_F(HausratRules, GlassChoiceByLivingArea)
{
    // The refusal texts are compared in full, so a change of wording in the rule has to be
    // repeated here.
    const QString ueber200 = QStringLiteral("Diese Auswahl ist für eine Wohnfläche über 200 m² nicht zulässig!");
    const QString nicht201bis350 =
        QStringLiteral("Diese Auswahl ist für eine Wohnfläche unter 201 m² oder über 350 m² nicht zulässig!");
    const QString unter350 = QStringLiteral("Diese Auswahl ist für eine Wohnfläche unter 350 m² nicht zulässig!");
    // The limits from both sides. Choice 2 goes up to and including 200 m², so 200.5 is refused.
    // Choice 3 runs from 201 to 350 inclusive, so 200 and 351 are refused. Choice 4 needs more
    // than 350, so 350 is refused and 350.5 accepted. Choices 0 and 1 are accepted at the far
    // ends, 10 and 1000 m².
    struct Case {
        double flaeche;
        int wahl;
        QString meldung;   // empty: accepted
    } cases[] = {{200, 2, {}},          {200.5, 2, ueber200},     {200, 3, nicht201bis350}, {201, 3, {}},
                 {350, 3, {}},          {351, 3, nicht201bis350}, {350, 4, unter350},       {350.5, 4, {}},
                 {1000, 1, {}},         {10, 0, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 m², Wahl %2").arg(c.flaeche).arg(c.wahl).toStdString());
        // Builds the row anew for each case, with glass back at 0 and the viewer cleared, so no
        // case sees the choice or the message of the one before.
        Leistungen({{QStringLiteral("Wohnflaeche"), c.flaeche}});
        Put(L(), {{"Glasversicherung", c.wahl}});
        if (c.meldung.isEmpty()) {
            EXPECT_EQ(LInt("Glasversicherung"), c.wahl);
            EXPECT_TRUE(viewer.messages.isEmpty());
            EXPECT_TRUE(viewer.glas.isEmpty());
        } else {
            // A refused choice falls back to 0, not to a neighbouring choice that would fit the
            // area. The viewer gets one message and is told the corrected value once.
            EXPECT_EQ(LInt("Glasversicherung"), 0);
            EXPECT_EQ(viewer.messages, QStringList{c.meldung});
            EXPECT_EQ(viewer.glas, QList<int>{0});
        }
    }
}

// A change of property kind does two things: it narrows the offered glass choices and replaces a
// choice that no longer fits. The replacement is 0 if the kind does not offer the old choice,
// otherwise the house choice that matches the living area.
TEST_F(HausratRules, GlassChoicesByPropertyKind)
{
    // vorher is the choice before the change, nachher the one expected after it, angeboten the
    // list then offered. With all choices on offer, a 3 at 150 m² becomes 2 and at 400 m² becomes
    // 4, by the same area limits as above. The last case guards the list search: entries must
    // match as a whole, since "1" is also part of "12".
    struct Case {
        const char* what;
        int art;
        double flaeche;
        int vorher;
        int nachher;
        QList<int> angeboten;
    } cases[] = {
        {"flat lists 0 and 1: a house choice goes", 1, 150, 2, 0, {0, 1}},
        {"all choices: a house of 150 m² gets choice 2", 4, 150, 3, 2, {0, 1, 2, 3, 4}},
        {"all choices: a house of 400 m² gets choice 4", 4, 400, 3, 4, {0, 1, 2, 3, 4}},
        {"all choices: 250 m² keeps 3", 4, 250, 3, 3, {0, 1, 2, 3, 4}},
        {"a kind without a list resets to 0", 99, 150, 1, 0, {0, 1, 2, 3, 4}},
        {"'1' is not in '0,12'", 5, 150, 1, 0, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from kind 3, which no case uses as its target, so the Put() below is a real
        // change every time.
        Leistungen({{QStringLiteral("Wohnflaeche"), c.flaeche},
                    {QStringLiteral("Immobilienart"), 3},
                    {QStringLiteral("Glasversicherung"), c.vorher}});
        Put(L(), {{"Immobilienart", c.art}});
        EXPECT_EQ(LInt("Glasversicherung"), c.nachher);
        // For the kind without a list the two results differ: the choice is reset to 0, yet every
        // choice stays on offer.
        EXPECT_EQ(VisibleIds(dm->lut_Glasversicherung), c.angeboten);
    }
    // A new living area moves a house choice along.
    Leistungen({{QStringLiteral("Wohnflaeche"), 150.0}, {QStringLiteral("Glasversicherung"), 2}});
    // Going from 150 to 300 m² leaves the range of choice 2 and enters that of choice 3. The
    // viewer hears of the new area exactly once.
    Put(L(), {{"Wohnflaeche", 300.0}});
    EXPECT_EQ(LInt("Glasversicherung"), 3);
    EXPECT_EQ(viewer.wohnflaeche, QList<double>{300.0});
}

// ---------------------------------------------------------------------------------------
// Bicycle theft

TEST_F(HausratRules, BicyclePercentageIsCappedAtFiveThousand)
{
    // Percentage mode has to be loaded before the rows are built, because the cap applies only
    // there.
    LoadRates(AllZones(ProzentRate()));
    const QString meldung = QStringLiteral("Die max. Entschädigung von 5000 € für Fahrraddiebstahl wurde überschritten. "
                                           "Die Auswahl wird automatisch angepasst!");
    // The cap is 5000 EUR of cover, and reaching it exactly is allowed: 5 % of 100000 is 5000 and
    // stays. 6 % would be 6000 and drops to 5. With 250000, 3 % would be 7500 and drops to 2 %,
    // which is 5000 again, while 1 % is only 2500.
    struct Case {
        double summe;
        int wahl;
        int ergebnis;
    } cases[] = {{100000, 6, 5}, {100000, 5, 5}, {250000, 3, 2}, {250000, 2, 2}, {250000, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 EUR, %2 %").arg(c.summe).arg(c.wahl).toStdString());
        // The sum is given as the contract's own sum, so the base of the percentage does not
        // depend on the living area.
        Leistungen({{QStringLiteral("VersicherungssummeAnpassung"), c.summe}});
        Put(L(), {{"Fahrraddiebstahl", c.wahl}});
        EXPECT_EQ(LInt("Fahrraddiebstahl"), c.ergebnis);
        // The message and the call to the viewer are expected only when the choice was lowered. An
        // accepted choice has to stay silent.
        if (c.ergebnis < c.wahl) {
            EXPECT_EQ(viewer.messages, QStringList{meldung});
            EXPECT_EQ(viewer.fahrrad, QList<int>{c.ergebnis});
        } else {
            EXPECT_TRUE(viewer.messages.isEmpty());
        }
    }
    // In the amount mode the rule does nothing.
    LoadRates(AllZones(RateRow{}));
    // 3000 is an EUR amount here. Read as a percentage of 250000 it would be far above the cap, so
    // an unchanged 3000 shows that the rule looks at the mode first.
    Leistungen({{QStringLiteral("VersicherungssummeAnpassung"), 250000.0}});
    Put(L(), {{"Fahrraddiebstahl", 3000}});
    EXPECT_EQ(LInt("Fahrraddiebstahl"), 3000);
    EXPECT_TRUE(viewer.messages.isEmpty());
}

// The variant decides which bicycle choices are offered and what the smallest cover is. The steps
// build on each other: the 500 set by the first change is the value that the later switch to
// percentage mode has to get rid of.
TEST_F(HausratRules, VariantSwitchesTheBicycleChoices)
{
    // Amount mode: a premium variant offers from 500 EUR, the basic one keeps it.
    Leistungen({{QStringLiteral("pol_abw_fahrraddiebstahl"), true}});
    // The row starts with bicycle cover 0 and variant 2. Variant 1 raises the cover to 500 and
    // also takes back the flag that marked the bicycle cover as deviating.
    Put(L(), {{"Variante", 1}});
    EXPECT_EQ(LInt("Fahrraddiebstahl"), 500);
    EXPECT_FALSE(L().fieldByName(QStringLiteral("pol_abw_fahrraddiebstahl")).asBoolean());
    EXPECT_EQ(viewer.variante, QList<int>{1});
    EXPECT_EQ(VisibleIds(dm->lut_fahrraddiebstahl), (QList<int>{5, 6}));   // Typ 1 without "no cover"
    Put(L(), {{"Variante", 2}});
    EXPECT_EQ(LInt("Fahrraddiebstahl"), 500);
    // The basic variant offers "no cover" again, as the first entry, but does not choose it: the
    // 500 is kept.
    EXPECT_EQ(VisibleIds(dm->lut_fahrraddiebstahl), (QList<int>{9, 5, 6}));

    // Percentage mode: a premium variant starts at 1 %, a basic one drops amounts.
    LoadRates(AllZones(ProzentRate()));   // the rate load applies the choice rule as well
    // The stored 500 was an amount and has no meaning as a percentage, so loading the rates has
    // already reset it to 0.
    EXPECT_EQ(LInt("Fahrraddiebstahl"), 0);
    // Variant 3 behaves as a premium variant too: 0 is raised to 1 and is missing from the offered
    // list.
    Put(L(), {{"Variante", 3}});
    EXPECT_EQ(LInt("Fahrraddiebstahl"), 1);
    EXPECT_EQ(VisibleIds(dm->lut_fahrraddiebstahl), (QList<int>{1, 2, 3, 4}));
    // Goes on before the variant is changed, so that the list checked next is the one for policy
    // mode.
    dm->PolicierungActivated = true;
    Put(L(), {{"Variante", 1}});
    EXPECT_EQ(VisibleIds(dm->lut_fahrraddiebstahl), (QList<int>{0, 1, 2, 3, 4}));   // policy mode: "no cover" too
}

// ---------------------------------------------------------------------------------------
// Limits of sum and start

TEST_F(HausratRules, OwnSumAboveTheCapIsOnRequestOnly)
{
    Leistungen();
    // One euro above the limit. The sum is cut to 250000 and not cleared, and the text is shown
    // once.
    Put(L(), {{"VersicherungssummeAnpassung", 250001.0}});
    EXPECT_EQ(Val(L(), "VersicherungssummeAnpassung"), 250000.0);
    EXPECT_EQ(viewer.messages,
              QStringList{QStringLiteral("Eine Versicherungssumme von mehr als 250.000 EUR ist nur auf Anfrage möglich!")});
    // Without this the message of the first step would still be in the list and hide whether the
    // exact limit is accepted silently.
    viewer.clear();
    Put(L(), {{"VersicherungssummeAnpassung", 250000.0}});
    EXPECT_TRUE(viewer.messages.isEmpty());
    EXPECT_EQ(Val(L(), "cVersicherungssumme"), 250000.0);
    // Removing the own sum leaves the field null, not 0, and the calculated sum goes back to the
    // one from the living area: 52000 for 80 m², which is 650 EUR per m².
    dm->DelVSAnpassung();
    EXPECT_TRUE(L().fieldByName(QStringLiteral("VersicherungssummeAnpassung")).isNull());
    EXPECT_EQ(Val(L(), "cVersicherungssumme"), 52000.0);
}

// The same one-year limit guards the contract start and the date of a change. A refused date is
// replaced by the first of the next month, here 1 April 2025.
TEST_F(HausratRules, StartMoreThanAYearAheadIsRefused)
{
    const QString meldung = QStringLiteral("Der Vertragsbeginn darf nicht mehr als ein Jahr in der Zukunft liegen!");
    // Today is 15 March 2025.
    Put(A(), {{"vertragsbeginn", Day(2026, 3, 16)}});
    EXPECT_EQ(viewer.messages, QStringList{meldung});
    EXPECT_EQ(A().fieldByName(QStringLiteral("vertragsbeginn")).asDateTime(), Day(2025, 4, 1));
    // The prefix carries the year of the corrected start. Had it been taken from the refused date,
    // it would read KX2026.
    EXPECT_EQ(Txt(A(), "Mitgliedsprefix"), QStringLiteral("KX2025"));

    viewer.clear();
    // Exactly one year ahead is still allowed, and the prefix follows the start into 2026.
    Put(A(), {{"vertragsbeginn", Day(2026, 3, 15)}});
    EXPECT_TRUE(viewer.messages.isEmpty());
    EXPECT_EQ(Txt(A(), "Mitgliedsprefix"), QStringLiteral("KX2026"));

    // The viewer was last cleared before the accepted start, which reported nothing, so this one
    // message can only come from the change date.
    Put(A(), {{"AenderungAb", Day(2026, 5, 1)}});
    EXPECT_EQ(viewer.messages, QStringList{meldung});
    EXPECT_EQ(A().fieldByName(QStringLiteral("AenderungAb")).asDateTime(), Day(2025, 4, 1));

    // An issue reason, or a record being loaded, is not corrected.
    viewer.clear();
    Put(A(), {{"Ausfertigungsgrund", 12}, {"vertragsbeginn", Day(2027, 1, 1)}});
    EXPECT_TRUE(viewer.messages.isEmpty());
    EXPECT_EQ(A().fieldByName(QStringLiteral("vertragsbeginn")).asDateTime(), Day(2027, 1, 1));
    // Back to 0, the value without an issue reason, so that only the loading flag can hold the
    // rule back in the next step.
    Put(A(), {{"Ausfertigungsgrund", 0}});
    dm->IsLoading = true;
    Put(A(), {{"vertragsbeginn", Day(2028, 1, 1)}});
    dm->IsLoading = false;
    EXPECT_TRUE(viewer.messages.isEmpty());
    EXPECT_EQ(A().fieldByName(QStringLiteral("vertragsbeginn")).asDateTime(), Day(2028, 1, 1));
}

// When the manual end is emptied, the contract end goes with it under reason 0 but stays under
// reasons 23 and 4.
TEST_F(HausratRules, ClearingTheManualEndByIssueReason)
{
    dm->IsCalculateValues = false;   // watch the rule alone, not the recalculation after it
    for (const auto& [grund, bleibt] : {std::pair{0, false}, std::pair{23, true}, std::pair{4, true}}) {
        SCOPED_TRACE(grund);
        // Both dates are set again on every pass, because the pass with reason 0 leaves the
        // contract end empty.
        Put(A(), {{"Vertragsende", Day(2026, 3, 31)}, {"VertragsendeManuell", Day(2026, 6, 30)}});
        EnsureEditing(A());
        A().fieldByName(QStringLiteral("Ausfertigungsgrund")).setValue(grund);
        A().post();
        // An invalid QVariant makes the field null; this clearing is the event under test.
        Put(A(), {{"VertragsendeManuell", QVariant()}});
        EXPECT_EQ(A().fieldByName(QStringLiteral("Vertragsende")).isNull(), !bleibt);
    }
}

// Choosing an issue reason empties the dates and the amount paid that belong to the previous
// transaction and works out a new transfer deadline. All this depends on a viewer being attached.
TEST_F(HausratRules, IssueReasonClearsDatesAndCredit)
{
    // The fields are filled beforehand, so finding them null later proves that the rule emptied
    // them and not that they never had a value.
    Put(A(), {{"Eingangsdatum", Day(2025, 3, 1)}, {"AenderungAb", Day(2025, 4, 1)}, {"Guthaben", 12.5},
              {"BezahlterBeitrag", 40.0}, {"SEPA_Datum", Day(2025, 3, 1)}});
    Put(A(), {{"Ausfertigungsgrund", 18}});
    EXPECT_EQ(viewer.ausfertigungsgrund, 1);
    for (const char* n : {"Eingangsdatum", "AenderungAb", "SEPA_Datum", "BezahlterBeitrag"})
        EXPECT_TRUE(A().fieldByName(QLatin1String(n)).isNull()) << n;
    // The deadline is not emptied but calculated again from the contract start and the default of
    // 14 transfer days.
    EXPECT_EQ(A().fieldByName(QStringLiteral("UeberweisungBis")).asDateTime(), Day(2025, 4, 15));   // 1 April + 14

    // Without a window nothing of this happens.
    dm->Viewer = nullptr;
    // Filled again because the first part emptied it. With the viewer detached the same kind of
    // change has to leave it alone.
    Put(A(), {{"AenderungAb", Day(2025, 4, 1)}});
    Put(A(), {{"Ausfertigungsgrund", 5}});
    EXPECT_FALSE(A().fieldByName(QStringLiteral("AenderungAb")).isNull());
}

// ---------------------------------------------------------------------------------------
// Consent

TEST_F(HausratRules, ConsentRefusedClearsTheField)
{
    Leistungen();
    // The viewer's answer to every consent question from here on, until it is changed below.
    viewer.einwilligung = false;
    Put(A(), {{"geburtsdatum", Day(1980, 5, 5)}});
    EXPECT_TRUE(A().fieldByName(QStringLiteral("geburtsdatum")).isNull());
    // Unlike the date of birth, these fields sit in the benefits row. Each of them puts the
    // question on its own, so one refusal does not settle the others.
    for (const char* n : {"Strasse", "HNr", "Ort"}) {
        // post() ends the editing, so every pass has to open the row again before it sets a value.
        EnsureEditing(L());
        L().fieldByName(QLatin1String(n)).setValue(QStringLiteral("X"));
        L().post();
        EXPECT_TRUE(L().fieldByName(QLatin1String(n)).isNull()) << n;
    }
    // One question for the date of birth and one each for the three address fields. The count also
    // shows that the rule's own clearing of a field does not ask again.
    EXPECT_EQ(viewer.einwilligungGefragt, 4);
    // Given consent keeps the value; the postcode never asks.
    viewer.einwilligung = true;
    Put(A(), {{"geburtsdatum", Day(1980, 5, 5)}});
    EXPECT_EQ(A().fieldByName(QStringLiteral("geburtsdatum")).asDateTime(), Day(1980, 5, 5));
    EXPECT_EQ(viewer.einwilligungGefragt, 5);
}

// Two separate ways to keep the question away: the IsLoading flag and a copy with the controls
// switched off. Either must be enough alone, or loading a stored contract could wipe personal
// data.
TEST_F(HausratRules, ConsentIsNotAskedWhileLoading)
{
    Leistungen();
    // Refusing is the stricter setting: if a question slipped through, the field would be emptied
    // and the value checks below would fail as well as the counter.
    viewer.einwilligung = false;
    // A load copies with the controls off; the window sets IsLoading as well.
    dm->IsLoading = true;
    Put(A(), {{"geburtsdatum", Day(1980, 5, 5)}});
    dm->IsLoading = false;
    // A small source table with two of the row's field names. IsLoading is already off again when
    // it is copied, so this part does not lean on the flag.
    MemTable quelle;
    quelle.setFieldDefs({{QStringLiteral("Strasse"), FieldType::String, 80}, {QStringLiteral("HNr"), FieldType::String, 50}});
    quelle.open();
    // The values go in by position and have to follow the order of the field definitions above.
    quelle.appendRowRaw({QStringLiteral("Hohe Straße"), QStringLiteral("7")});
    CopyDataSetRows(L(), quelle, false);
    EXPECT_EQ(viewer.einwilligungGefragt, 0);
    EXPECT_EQ(A().fieldByName(QStringLiteral("geburtsdatum")).asDateTime(), Day(1980, 5, 5));
    EXPECT_EQ(Txt(L(), "Strasse"), QStringLiteral("Hohe Straße"));
    EXPECT_EQ(Txt(L(), "HNr"), QStringLiteral("7"));
}

// ---------------------------------------------------------------------------------------
// Applicant

TEST_F(HausratRules, YoungPeopleByAgeAtTheStart)
{
    Leistungen();
    // The age counts on the day the contract starts, not today, so the start is fixed before any
    // date of birth is entered.
    Put(A(), {{"vertragsbeginn", Day(2025, 4, 1)}});
    // The limit is the 30th birthday. Born on 2 April 1995, the applicant is still 29 on 1 April
    // 2025 and gets the discount; born a day earlier, they turn 30 on that very day and do not.
    // The third is 25 and would qualify, but the discount is switched off for the contract.
    struct Case {
        TDateTime geburt;
        bool deaktiviert;
        bool jung;
    } cases[] = {{Day(1995, 4, 2), false, true},    // 29
                 {Day(1995, 4, 1), false, false},   // 30
                 {Day(2000, 1, 1), true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(DateToStr(c.geburt).toStdString());
        // Set ahead of the date of birth, so the switch is in place when the new date makes the
        // rule decide.
        Put(L(), {{"pol_jungeLeuteDeaktiviert", c.deaktiviert}});
        Put(A(), {{"geburtsdatum", c.geburt}});
        EXPECT_EQ(L().fieldByName(QStringLiteral("JungeLeute")).asBoolean(), c.jung);
        // The discount is a negative amount. Without it the field has to be 0.
        EXPECT_EQ(Val(L(), "cJungeLeuteBeitrag"), c.jung ? -7.80 : 0.0);
    }
    // An age nobody knows (a record loaded without one) gives no discount.
    dm->IsCalculateValues = false;
    // The discount flag is set by hand, so that the empty age in the next step has something to
    // take away.
    Put(L(), {{"pol_jungeLeuteDeaktiviert", false}, {"JungeLeute", true}});
    Put(L(), {{"Alter", QVariant()}});
    EXPECT_FALSE(L().fieldByName(QStringLiteral("JungeLeute")).asBoolean());
}

// The account holder is put together from first name and name. In policy mode a holder entered by
// hand is kept as long as an IBAN stands beside it.
TEST_F(HausratRules, AccountHolderFollowsTheName)
{
    Put(A(), {{"vorname", QStringLiteral("Erika")}, {"name", QStringLiteral("Muster")}});
    EXPECT_EQ(Txt(A(), "kontoinhaber"), QStringLiteral("Erika Muster"));
    dm->PolicierungActivated = true;
    Put(A(), {{"kontoinhaber", QStringLiteral("Firma X")}, {"iban", QStringLiteral("DE02120300000000202051")}});
    Put(A(), {{"vorname", QStringLiteral("Max")}});
    EXPECT_EQ(Txt(A(), "kontoinhaber"), QStringLiteral("Firma X"));
    // With the IBAN emptied the holder follows the name again, even though the first name is set
    // to the value it already has.
    Put(A(), {{"iban", QString()}, {"vorname", QStringLiteral("Max")}});
    EXPECT_EQ(Txt(A(), "kontoinhaber"), QStringLiteral("Max Muster"));
}

// The salutation follows the Geschlecht value: 3 gives "Firma", 2 gives "Frau", 4 gives an empty
// text. In policy mode, changing to 4 also empties the name, the first name and the account
// holder.
TEST_F(HausratRules, SalutationRule)
{
    Put(A(), {{"vorname", QStringLiteral("Erika")}, {"name", QStringLiteral("Muster")}});
    // Entering the name may reach the viewer as well, and the checks below count exact calls.
    viewer.clear();
    Put(A(), {{"Geschlecht", 3}});
    EXPECT_EQ(Txt(A(), "GeschlechtTmp"), QStringLiteral("Firma"));
    EXPECT_EQ(viewer.maskEdits, QList<bool>{false});
    EXPECT_EQ(viewer.someField, 1);
    EXPECT_EQ(Txt(A(), "name"), QStringLiteral("Muster"));   // outside policy mode only the salutation
    dm->PolicierungActivated = true;
    Put(A(), {{"Geschlecht", 4}});
    EXPECT_TRUE(A().fieldByName(QStringLiteral("name")).isNull());
    EXPECT_TRUE(A().fieldByName(QStringLiteral("vorname")).isNull());
    EXPECT_TRUE(A().fieldByName(QStringLiteral("kontoinhaber")).isNull());
    EXPECT_EQ(Txt(A(), "GeschlechtTmp"), QString());
    Put(A(), {{"Geschlecht", 2}});
    EXPECT_EQ(dm->GetGeschlechtAntragsteller(), QStringLiteral("Frau"));
    // Only the last entry is compared, because the earlier changes in this test have added to the
    // list too.
    EXPECT_EQ(viewer.maskEdits.last(), true);
}

// The fee depends on the way of dispatch: 1 costs nothing, 2 and 3 cost 2.50 EUR. The steps are
// chained, since the 0.0 left by dispatch 1 is the stored fee that the loading part must not
// touch.
TEST_F(HausratRules, DispatchFee)
{
    Put(A(), {{"IstPolicenversandPerEmail", 2}});
    EXPECT_EQ(Val(A(), "AusfertigungGebuehr"), 2.5);
    Put(A(), {{"IstPolicenversandPerEmail", 1}});
    EXPECT_EQ(Val(A(), "AusfertigungGebuehr"), 0.0);
    // During a load a stored fee stays; a missing one is filled in.
    dm->IsLoading = true;
    Put(A(), {{"IstPolicenversandPerEmail", 2}});
    // Dispatch 2 would cost 2.50, but 0.0 is a stored value and not a missing one, so it survives
    // the load.
    EXPECT_EQ(Val(A(), "AusfertigungGebuehr"), 0.0);
    // Only null counts as missing; the next change of dispatch then fills in the fee even though
    // IsLoading is still on.
    Put(A(), {{"AusfertigungGebuehr", QVariant()}});
    Put(A(), {{"IstPolicenversandPerEmail", 3}});
    EXPECT_EQ(Val(A(), "AusfertigungGebuehr"), 2.5);
    dm->IsLoading = false;
    // A lower limit only: the number of calls beyond the third is left open.
    EXPECT_GE(viewer.someField, 3);
}

// A change of the days makes the old deadline invalid. The rule empties it, and the calculation,
// if switched on, fills it again. The two halves of the test separate these steps.
TEST_F(HausratRules, TransferDeadlineClearedWhenTheDaysChange)
{
    // Otherwise the deadline would be worked out again at once and the clearing could not be seen.
    dm->IsCalculateValues = false;
    Put(A(), {{"UeberweisungBis", Day(2025, 4, 15)}});
    Put(A(), {{"UeberweisungBisTage", 20}});
    EXPECT_TRUE(A().fieldByName(QStringLiteral("UeberweisungBis")).isNull());
    // With the calculation on, the deadline follows the new days.
    dm->IsCalculateValues = true;
    Put(A(), {{"UeberweisungBisTage", 30}});
    // 1 April 2025 plus 30 days is 1 May 2025.
    EXPECT_EQ(A().fieldByName(QStringLiteral("UeberweisungBis")).asDateTime(), Day(2025, 5, 1));
}

// ---------------------------------------------------------------------------------------
// Numbers

TEST_F(HausratRules, MemberNumberPrefix)
{
    // The prefix is made of a code and the year of the contract start: KX, KX_FDL for Tarifart 2,
    // or QU if the old prefix begins with "qu" in either case. An old prefix is kept only if there
    // is a member number and the record is in policy mode or a change (Antragsart 2). Without a
    // number even policy mode builds a new one, so KX2019 becomes KX_FDL2026.
    struct Case {
        const char* what;
        bool policy;
        int antragsart;
        int tarifart;
        const char* prefixVorher;
        const char* nummer;
        const char* prefix;
    } cases[] = {{"new application", false, 1, 1, "", "", "KX2026"},
                 {"financial-services tariff", false, 1, 2, "", "", "KX_FDL2026"},
                 {"qu contract without number", false, 1, 1, "qu2019", "", "QU2026"},
                 {"policy mode with a number keeps it", true, 1, 1, "KX2019", "4711", "KX2019"},
                 {"change with a number keeps it", false, 2, 1, "KX2019", "4711", "KX2019"},
                 {"policy mode without a number", true, 1, 2, "KX2019", "", "KX_FDL2026"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewApplication();
        // The fields are filled outside policy mode in every case; the mode under test is switched
        // on only just before the call.
        dm->PolicierungActivated = false;
        Put(A(), {{"vertragsbeginn", Day(2026, 1, 1)}, {"Antragsart", c.antragsart}, {"Tarifart", c.tarifart}});
        // A Put() of its own, after the start date: changing the start sets the prefix itself and
        // would overwrite the old one the case needs.
        Put(A(), {{"Mitgliedsprefix", QString::fromLatin1(c.prefixVorher)}, {"MitgliedsNr", QString::fromLatin1(c.nummer)}});
        dm->PolicierungActivated = c.policy;
        dm->setMitgliedsnummerPraefix();
        EXPECT_EQ(Txt(A(), "Mitgliedsprefix"), QString::fromLatin1(c.prefix));
        // The call may leave the row in editing. It is posted here so that the next case does not
        // begin with an open edit.
        if (A().state() != TableState::Browse)
            A().post();
    }
    Put(A(), {{"Mitgliedsprefix", QStringLiteral(" KX2025 ")}, {"MitgliedsNr", QStringLiteral(" 123 ")}});
    // Spaces around both parts are removed before they are joined; the display text of the prefix
    // is trimmed as well.
    EXPECT_EQ(Txt(A(), "MitgliedsNrGesamt"), QStringLiteral("KX2025123"));
    EXPECT_EQ(A().fieldByName(QStringLiteral("Mitgliedsprefix")).displayText(), QStringLiteral("KX2025"));
}

// The order number is date, broker number and time, joined by hyphens: 14 March 2025, 09:30 and
// broker 12345-67 give 20250314-12345-67-0930. The return value says whether the application may
// go on, so it is true as well when an existing number is kept or no number is wanted.
TEST_F(HausratRules, OrderNumber)
{
    SetNow(Day(2025, 3, 14) + EncodeTime(9, 30, 0));
    EXPECT_TRUE(dm->CreateAuftragsnummer(QStringLiteral("12345-67")));
    EXPECT_EQ(Txt(A(), "Auftragsnummer"), QStringLiteral("20250314-12345-67-0930"));
    EXPECT_EQ(A().fieldByName(QStringLiteral("AntragDatum")).asDateTime(), Day(2025, 3, 14) + EncodeTime(9, 30, 0));
    {
        // An existing number stays; the date moves.
        SetNow(Day(2025, 3, 15) + EncodeTime(10, 0, 0));
        // Broker number and clock both differ from the first call, so a newly built number could
        // not be mistaken for the old one.
        EXPECT_TRUE(dm->CreateAuftragsnummer(QStringLiteral("99999-99")));
        EXPECT_EQ(Txt(A(), "Auftragsnummer"), QStringLiteral("20250314-12345-67-0930"));
        EXPECT_EQ(A().fieldByName(QStringLiteral("AntragDatum")).asDateTime(), Day(2025, 3, 15) + EncodeTime(10, 0, 0));
        // Back to the first time, on which the number expected at the end of the test depends.
        SetNow(Day(2025, 3, 14) + EncodeTime(9, 30, 0));
    }
    // A comparison platform's application is left alone.
    Put(A(), {{"Auftragsnummer", QString()}, {"Quelle", 2}});
    EXPECT_TRUE(dm->CreateAuftragsnummer(QStringLiteral("12345-67")));
    EXPECT_EQ(Txt(A(), "Auftragsnummer"), QString());
    // Without a broker number nothing is generated.
    Put(A(), {{"Quelle", 1}});
    // A broker number of blanks only counts as none.
    EXPECT_FALSE(dm->CreateAuftragsnummer(QStringLiteral("  ")));
    EXPECT_EQ(viewer.messages.last(), QStringLiteral("Ohne VM-Nummer kann keine Auftragsnummer generiert werden!"));
    // A customer carries "00000-00".
    start->Maklerdaten.open();
    start->Maklerdaten.append();
    // Typ 2 marks the user as a customer. The same missing broker number that was refused a moment
    // ago is then accepted and replaced by zeros.
    start->Maklerdaten.fieldByName(QStringLiteral("Typ")).setValue(2);
    start->Maklerdaten.post();
    EXPECT_TRUE(dm->CreateAuftragsnummer(QString()));
    EXPECT_EQ(Txt(A(), "Auftragsnummer"), QStringLiteral("20250314-00000-00-0930"));
}

// ---------------------------------------------------------------------------------------
// Display texts

TEST_F(HausratRules, ApplicationTexts)
{
    // Geschlecht 4 has no salutation, so the full name must begin with the first name and not with
    // a blank.
    Put(A(), {{"vorname", QStringLiteral("Erika")}, {"name", QStringLiteral("Muster")}, {"Geschlecht", 4},
              {"GeschlechtTmp", QString()}});
    EXPECT_EQ(Txt(A(), "NameGesamtAnzeige"), QStringLiteral("Erika Muster"));
    EXPECT_EQ(Txt(A(), "GeschlechtAnzeige"), QString());
    Put(A(), {{"Geschlecht", 1}, {"Antragsart", 2}, {"Mitgliedsprefix", QStringLiteral("KX2025")},
              {"MitgliedsNr", QStringLiteral("7")}, {"Tarifart", 2}, {"Status", 20}, {"VertragsStatus", 30}});
    // With a salutation the same name gets "Herr" in front.
    EXPECT_EQ(Txt(A(), "NameGesamtAnzeige"), QStringLiteral("Herr Erika Muster"));
    // The text joins prefix and number without a separator, KX2025 and 7. Tarifart 2 alone changes
    // the two texts after it; Berufsstatus is not set here.
    EXPECT_EQ(Txt(A(), "AntragsartAnzeige"), QStringLiteral("Änderung zur Mitgliedsnummer KX20257"));
    EXPECT_EQ(Txt(A(), "TarifartAnzeige"), QStringLiteral("Finanzdienstleistertarif"));
    EXPECT_EQ(Txt(A(), "BerufsstatusAnzeige"), QStringLiteral("Finanzdienstleister"));
    EXPECT_EQ(Txt(A(), "Status_TXT"), QStringLiteral("Policiert"));
    EXPECT_EQ(Txt(A(), "VertragsStatus_TXT"), QStringLiteral("storniert"));
    EXPECT_EQ(Txt(A(), "VersionPolicierung"), QStringLiteral("1.0.0.186"));
    EXPECT_EQ(Txt(A(), "ZahlartAnzeige"), QStringLiteral("SEPA Basislastschrift"));
    // Only the beginning and the end of the mandate are compared. The end matters for the print:
    // two lines of 55 underscores with a tab between them, and the two captions below separated by
    // a tab in the same way.
    const QString mandat = Txt(A(), "ZahlartSepaUnterschrift");
    const QString linie(55, u'_');
    EXPECT_TRUE(mandat.startsWith(QStringLiteral("Hiermit ermächtige(n) ich/ wir der Gesellschaft widerruflich,")));
    EXPECT_TRUE(mandat.endsWith(QStringLiteral("vereinbarten Bedingungen.\r\n\r\n\r\n\r\n") + linie + u'\t' + linie +
                                QStringLiteral("\r\nOrt, Datum\tUnterschrift Kontoinhaber")));
    // Paying by transfer needs no mandate, so its text becomes empty and not "-".
    Put(A(), {{"Zahlart", 1}});
    EXPECT_EQ(Txt(A(), "ZahlartAnzeige"), QStringLiteral("Überweisung"));
    EXPECT_EQ(Txt(A(), "ZahlartSepaUnterschrift"), QString());
    EXPECT_EQ(Txt(A(), "Datum_BegleitscheindruckAnzeige"), QStringLiteral("-"));
    EXPECT_EQ(Txt(A(), "ErstbeitragTitel"), QStringLiteral("Erstbeitrag"));

    // Field texts: the stored values stay as they are.
    dm->IsCalculateValues = false;   // IstWiedervorlage set by hand
    Put(A(), {{"Risikozuschlag", 10.0}});
    Put(A(), {{"iban", QStringLiteral("de02120300000000202051")}, {"bic", QString()}, {"PoliceVersendetAm", QVariant()},
              {"IstWiedervorlage", 1}, {"SEPA_Datum", Day(2025, 3, 1)}});
    // The display is in capitals while the stored IBAN keeps its small letters, as the next check
    // shows.
    EXPECT_EQ(A().fieldByName(QStringLiteral("iban")).displayText(), QStringLiteral("DE02120300000000202051"));
    EXPECT_EQ(Txt(A(), "iban"), QStringLiteral("de02120300000000202051"));
    EXPECT_EQ(A().fieldByName(QStringLiteral("bic")).displayText(), QStringLiteral("Wird automatisch ermittelt"));
    EXPECT_EQ(A().fieldByName(QStringLiteral("PoliceVersendetAm")).displayText(), QStringLiteral("-"));
    EXPECT_EQ(A().fieldByName(QStringLiteral("PoliceVersendetDurch")).displayText(), QStringLiteral("-"));
    EXPECT_EQ(A().fieldByName(QStringLiteral("IstWiedervorlage")).displayText(), QStringLiteral("Wiedervorlage"));
    EXPECT_EQ(A().fieldByName(QStringLiteral("Risikozuschlag")).displayText(), QStringLiteral("10,00 %"));
    EXPECT_EQ(A().fieldByName(QStringLiteral("SEPA_Datum")).displayText(), QStringLiteral("01.03.2025"));
    A().disableControls();   // a report reads in bulk: transfer payers show no SEPA date
    EXPECT_EQ(A().fieldByName(QStringLiteral("SEPA_Datum")).displayText(), QString());
    // Closes the disableControls() above; without it the later checks would still run in the
    // bulk-reading state.
    A().enableControls();
    Put(A(), {{"PoliceVersendetAm", Day(2025, 3, 2) + EncodeTime(14, 5, 0)}});
    EXPECT_EQ(A().fieldByName(QStringLiteral("PoliceVersendetAm")).displayText(), QStringLiteral("02.03.2025 14:05 Uhr"));
}

// With an extended first premium the period shown ends one month later than the stored date, and
// the following premium starts the day after. Without the extension the stored date is shown as it
// is.
TEST_F(HausratRules, PremiumDatesAtTheMonthEnd)
{
    Leistungen();
    // Keeps the end date entered by hand from being calculated again.
    dm->IsCalculateValues = false;
    // A month's end needs care, as the next month may be shorter: 31 March becomes 30 April and 31
    // January becomes 28 February, so the following premium starts on 1 March. A day in mid-month
    // just moves to the same day, 15 March to 15 April.
    struct Case {
        TDateTime bis;
        bool erweitert;
        const char* bisText;
        const char* abText;
    } cases[] = {{Day(2025, 3, 31), true, "30.04.2025", "01.05.2025"},
                 {Day(2025, 3, 15), true, "15.04.2025", "16.04.2025"},
                 {Day(2025, 1, 31), true, "28.02.2025", "01.03.2025"},
                 {Day(2025, 3, 31), false, "31.03.2025", "01.04.2025"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bisText);
        // Start and debit day are the same in every case. The payment mode alone, 4 or 1, decides
        // whether the first premium is extended.
        Put(A(), {{"vertragsbeginn", Day(2025, 3, 5)}, {"Zahlweise", c.erweitert ? 4 : 1}, {"AbbuchungTag", 10},
                  {"Erstbeitragbis", c.bis}});
        EXPECT_EQ(dm->GetErweiterterErstbeitrag(), c.erweitert);
        EXPECT_EQ(Txt(A(), "ErstbeitragBisAnzeige"), QString::fromLatin1(c.bisText));
        EXPECT_EQ(Txt(A(), "FolgebeitragAbAnzeige"), QString::fromLatin1(c.abText));
    }
}

// The texts a reader sees for the benefits row, first in amount mode and then in percentage mode,
// where the bicycle text names the percentage instead of just "vereinbart".
TEST_F(HausratRules, BenefitTexts)
{
    Leistungen({{QStringLiteral("Variante"), 1},
                {QStringLiteral("Fahrraddiebstahl"), 500},
                {QStringLiteral("ElementarVersicherung"), true},
                {QStringLiteral("pol_abw_selbstbeteiligung"), true},
                {QStringLiteral("Tarifzone_Grundbeitrag"), 4},
                {QStringLiteral("Tarifzone_Elementar"), QVariant()},
                {QStringLiteral("Tarifzone_Fahrraddiebstahl"), 2}});
    // Field and expected text. The zones are shown one higher than stored, 4 as "5" and 2 as "3",
    // and the zone that was set to null reads "1".
    const std::pair<const char*, const char*> texts[] = {
        {"cVarianteAnzeige", "Premium"},
        {"cElementarVersicherungAnzeige", "vereinbart"},
        {"cBestLeistungsgarantieAnzeige", "nicht gewünscht"},
        {"cJungeLeuteAnzeige", "nicht möglich"},
        {"cUnterversicherungsverAnzeige", "ja"},
        {"cWertsachenanteilAnzeige", "bis 100% der VSS"},
        {"cWertsachenEntBargeldAnzeige", "Bargeld, Geldkarten: 3.500 EUR"},
        {"cWertsachenEntUrkundenAnzeige", "Urkunden, Sparbücher, Wertpapiere: 30.000 EUR"},
        {"cWertsachenEntSchmuckAnzeige", "Schmuck, Edelsteine, Münzen: 40.000 EUR"},
        {"cTarifzone_GrundbeitragAnzeige", "5"},
        {"cTarifzone_ElementarAnzeige", "1"},
        {"cTarifzone_FahrraddiebAnzeige", "3"},
        {"cFahrraddiebstahlAnzeige", "vereinbart"},
        {"cVorschadenfreiheitAnzeige", "Nein"},
        {"cUnbewohnteWohnung", "Bis 180 Tage"}};
    for (const auto& [field, text] : texts)
        EXPECT_EQ(Txt(L(), field), QString::fromUtf8(text)) << field;
    // One deviating benefit is enough for the overall flag; here it is the excess,
    // pol_abw_selbstbeteiligung.
    EXPECT_EQ(LInt("pol_IstEineLeistungAbweichend"), 1);
    EXPECT_EQ(L().fieldByName(QStringLiteral("Wohnflaeche")).displayText(), QStringLiteral("80 m²"));
    EXPECT_EQ(L().fieldByName(QStringLiteral("cGrundbeitrag")).displayText(), QStringLiteral("98,80 €"));

    LoadRates(AllZones(ProzentRate()));
    Put(L(), {{"Fahrraddiebstahl", 3}});
    EXPECT_EQ(Txt(L(), "cFahrraddiebstahlAnzeige"), QStringLiteral("3 %"));
    Put(L(), {{"Fahrraddiebstahl", 0}, {"Variante", 0}});
    EXPECT_EQ(Txt(L(), "cFahrraddiebstahlAnzeige"), QStringLiteral("nicht gewünscht"));
    // The cash limit depends on the variant: 2.500 EUR for variant 0 against 3.500 EUR for variant
    // 1 above.
    EXPECT_EQ(Txt(L(), "cWertsachenEntBargeldAnzeige"), QStringLiteral("Bargeld, Geldkarten: 2.500 EUR"));
}

// The starting values of a new application depend on the day and on who enters it. The second case
// puts both to the test: on 31 December the start falls into the next year and takes the prefix
// with it, and a customer gets dispatch 2 with its fee of 2.50.
TEST_F(HausratRules, NewApplicationDefaults)
{
    struct Case {
        const char* what;
        TDateTime heute;
        bool kunde;
        TDateTime beginn;
        const char* prefix;
        int versand;
        double gebuehr;
    } cases[] = {{"broker in March", Day(2025, 3, 15), false, Day(2025, 4, 1), "KX2025", 1, 0.0},
                 {"customer on 31 December", Day(2025, 12, 31), true, Day(2026, 1, 1), "KX2026", 2, 2.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 0.6 of a day is 14:24. The dates expected below have no time, so the time of day must
        // have been cut off.
        SetNow(c.heute + 0.6);
        if (!start->Maklerdaten.active())
            start->Maklerdaten.open();
        // Removes the customer row a previous case may have left. An empty table stands for the
        // broker.
        start->Maklerdaten.emptyTable();
        if (c.kunde)
            start->Maklerdaten.appendRowRaw({2});
        dm->initAntrag();
        dm->initLeistungen();
        const std::pair<const char*, QVariant> expected[] = {
            {"vertragsbeginn", c.beginn},       {"Tarifart", 1},          {"AntragDatum", c.heute},
            {"SEPA_Datum", c.heute},            {"AbbuchungTag", 1},      {"Zahlart", 2},
            {"Zahlweise", 1},                   {"Antragsart", 1},        {"Geschlecht", 1},
            {"GeschlechtTmp", QStringLiteral("Herr")}, {"UeberweisungBisTage", 14}, {"Berufsstatus", 4},
            {"Ausfertigungsgrund", 0},          {"Quelle", 0},            {"ErstbeitragManuell", 0.0},
            {"Guthaben", 0.0},                  {"iban", QStringLiteral("DE")}, {"TarifID", 2},
            {"Mitgliedsprefix", QString::fromLatin1(c.prefix)}, {"IstPolicenversandPerEmail", c.versand},
            {"AusfertigungGebuehr", c.gebuehr}, {"SonstigeGebuehrenBeschriftung", QStringLiteral("Sonstige Gebühren")},
            {"RisikozuschlagBeschriftung", QStringLiteral("Risikozuschlag")}, {"pol_abw_zahlweise", false}};
        // Compared as text, so that an expected int also matches a field that returns a wider
        // number type.
        for (const auto& [field, value] : expected)
            EXPECT_EQ(A().fieldByName(QLatin1String(field)).value().toString(), value.toString()) << field;
        EXPECT_FALSE(A().fieldByName(QStringLiteral("Programmversion")).asString().isEmpty());
        EXPECT_EQ(A().state(), TableState::Browse);
        EXPECT_FALSE(dm->IsLoading);
        // The second case runs on the same tables, so one row means that the old application was
        // replaced and not added to.
        EXPECT_EQ(A().recordCount(), 1);
        EXPECT_EQ(LInt("Variante"), 2);
        EXPECT_EQ(LInt("Wertsachenanteil"), 1);
        EXPECT_EQ(LInt("Glasversicherung"), 0);
        EXPECT_EQ(LInt("Fahrraddiebstahl"), 0);
        // Living area and zone have no default. They stay null until someone enters them, which
        // keeps them apart from a real 0, the first zone.
        EXPECT_TRUE(L().fieldByName(QStringLiteral("Wohnflaeche")).isNull());
        EXPECT_TRUE(L().fieldByName(QStringLiteral("Tarifzone_Grundbeitrag")).isNull());
        EXPECT_EQ(Txt(L(), "cVarianteAnzeige"), QStringLiteral("Exclusiv (2023)"));
    }
    // The zone texts of the window.
    ASSERT_EQ(dm->lut_tarifzone_anzeige.recordCount(), 5);
    // The IDs count from 0 as the stored zones do, so the last of the five rows, ID 4, is zone 5.
    EXPECT_EQ(dm->lut_tarifzone_anzeige.lookup(QStringLiteral("ID"), 4, QStringLiteral("Bezeichnung")).toString(),
              QStringLiteral("Zone 5"));
}

// The insured address is copied to the applicant only while the applicant's address is blank. The
// second half covers the tables handed to the reports.
TEST_F(HausratRules, AddressToApplicantAndReportDatasets)
{
    Leistungen({{QStringLiteral("PLZ"), QStringLiteral("50667")},
                {QStringLiteral("Ort"), QStringLiteral("Köln")},
                {QStringLiteral("Strasse"), QStringLiteral("Hohe Straße")},
                {QStringLiteral("HNr"), QStringLiteral("7a")}});
    dm->UebernehmeAdresseZuAntragsteller();
    EXPECT_EQ(Txt(A(), "Adresse"), QStringLiteral("Hohe Straße 7a"));
    EXPECT_EQ(Txt(A(), "plz"), QStringLiteral("50667"));
    Put(A(), {{"ort", QStringLiteral("Bonn")}});
    // Makes the two addresses differ. If the second call copied again, the applicant would move to
    // number 9.
    Put(L(), {{"HNr", QStringLiteral("9")}});
    dm->UebernehmeAdresseZuAntragsteller();   // not blank any more: nothing taken
    EXPECT_EQ(Txt(A(), "Adresse"), QStringLiteral("Hohe Straße 7a"));

    dm->EnableDatasets(true);
    // The pointers are compared: the report has to read the live tables, not copies that would
    // miss later changes.
    EXPECT_EQ(start->reportDataSets.table(QStringLiteral("frxDBAntrag")), &A());
    EXPECT_EQ(start->reportDataSets.table(QStringLiteral("frxDBLeistungen")), &L());
    EXPECT_EQ(start->reportDataSets.table(QStringLiteral("frxDBMaklerPolicierung")), &dm->Maklerdaten_Policierung);
}

// How the broker record of policy mode acts on the application: it supplies the broker fields, can
// force the dispatch by e-mail, and can be cleared in part.
TEST_F(HausratRules, PolicyBrokerRecord)
{
    Put(dm->Maklerdaten_Policierung, {{"VM_Nr", QStringLiteral("12345-67")}, {"Name", QStringLiteral("Makler")},
                                      {"IHK", QStringLiteral("D-ABC")}, {"Policenversand_Per_EMail", 1},
                                      {"Email", QStringLiteral("m@example.org")}});
    EXPECT_EQ(Txt(dm->Maklerdaten_Policierung, "Policenvers_Per_EMail_Anz"), QStringLiteral("Policenversand per E-Mail"));
    // The broker fields of the application are filled from the broker record by this refresh, so
    // it has to come before they are read.
    dm->RefreshAntrag();
    EXPECT_EQ(Txt(A(), "Makler_VMNr"), QStringLiteral("12345-67"));
    EXPECT_EQ(Txt(A(), "Makler_Name"), QStringLiteral("Makler"));

    // A broker whose policies go by e-mail: dispatch by e-mail without a fee.
    Put(A(), {{"IstPolicenversandPerEmail", 2}});
    // Makes sure a fee is there to begin with; otherwise the 0.0 expected after the call would
    // prove nothing.
    ASSERT_EQ(Val(A(), "AusfertigungGebuehr"), 2.5);
    dm->BearbeiteMaklerKennzeichen();
    EXPECT_EQ(A().fieldByName(QStringLiteral("IstPolicenversandPerEmail")).asInteger(), 1);
    EXPECT_EQ(Val(A(), "AusfertigungGebuehr"), 0.0);
    // The call posts its own change and leaves no open edit behind.
    EXPECT_EQ(A().state(), TableState::Browse);
    // While loading a stored dispatch stays.
    Put(A(), {{"IstPolicenversandPerEmail", 2}});
    dm->IsLoading = true;
    dm->BearbeiteMaklerKennzeichen();
    dm->IsLoading = false;
    EXPECT_EQ(A().fieldByName(QStringLiteral("IstPolicenversandPerEmail")).asInteger(), 2);

    // Clears the broker number and the e-mail address but keeps the IHK entry and the dispatch
    // flag, so it is not the same as an empty record.
    dm->ClearPolicierungMaklerdaten();
    EXPECT_TRUE(dm->Maklerdaten_Policierung.fieldByName(QStringLiteral("VM_Nr")).isNull());
    EXPECT_TRUE(dm->Maklerdaten_Policierung.fieldByName(QStringLiteral("Email")).isNull());
    EXPECT_EQ(Txt(dm->Maklerdaten_Policierung, "IHK"), QStringLiteral("D-ABC"));
    EXPECT_EQ(dm->Maklerdaten_Policierung.fieldByName(QStringLiteral("Policenversand_Per_EMail")).asInteger(), 1);

    // An imported application gets this program's version when it has none.
    Put(A(), {{"Programmversion", QString()}, {"Quelle", 2}});
    dm->CorrectDataMrMoney();
    EXPECT_FALSE(Txt(A(), "Programmversion").isEmpty());
    // Filling in the version must not change the origin of the application.
    EXPECT_EQ(A().fieldByName(QStringLiteral("Quelle")).asInteger(), 2);
}
