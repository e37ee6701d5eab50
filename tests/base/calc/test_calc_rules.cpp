// The shared contract calculations that need no server: age, the pro-rata first
// premium, the credit from a paid period, deadlines with the Christmas rule, the
// settlement period, the due-payment warning, the issue-reason corrections and the
// house-number check.
#include "calc_fixture.h"

#include "base/d_start.h"
#include "platform/system/messages.h"

#include <cmath>

using namespace zl24;
using namespace zl24::test;

// ---------------------------------------------------------------------------------
// Age

TEST(CalcAlter, ExactAndByYear)
{
    // Both ages come from the same pair of dates: exakt counts completed years of life, jahr is
    // the bare difference of the calendar years. Both stop at 0 and never go negative.
    struct Case {
        TDateTime geburt, stichtag;
        int exakt, jahr;
    };
    // Born 15.6.1980, the difference to 2024 is 44; on 14.6.2024 the birthday is still to come, so
    // the exact age is 43 while the age by year stays 44. A birthday on 29 February counts as
    // reached on 1 March in a common year, hence 42 on 28.2.2023 and 43 a day later. A reference
    // date up to 1.1.1900 counts as no date and gives 0, but one day later the person born in 1880
    // is 19 or 20.
    const Case cases[] = {
        {D(1980, 6, 15), D(2024, 6, 14), 43, 44},   // the day before the birthday
        {D(1980, 6, 15), D(2024, 6, 15), 44, 44},   // on the birthday
        {D(1980, 6, 15), D(2024, 5, 20), 43, 44},   // an earlier month
        {D(1980, 6, 15), D(2024, 12, 31), 44, 44},
        {D(1980, 2, 29), D(2023, 2, 28), 42, 43},   // born on a leap day, common year
        {D(1980, 2, 29), D(2023, 3, 1), 43, 43},
        {D(1980, 6, 15), D(1900, 1, 1), 0, 0},      // reference up to 1.1.1900
        {D(1880, 6, 15), D(1900, 1, 1), 0, 0},
        {D(1880, 6, 15), D(1900, 1, 2), 19, 20},
        {D(2030, 1, 1), D(2024, 6, 1), 0, 0},       // born after the reference date
        {D(2024, 12, 31), D(2024, 6, 1), 0, 0},     // later the same year
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(DateText(c.geburt).toStdString() + " / " + DateText(c.stichtag).toStdString());
        // The third argument selects the kind of age: true subtracts a year while the birthday is
        // still ahead, false ignores day and month.
        EXPECT_EQ(Tdm_start::CalcAlter(c.geburt, c.stichtag, true), c.exakt);
        EXPECT_EQ(Tdm_start::CalcAlter(c.geburt, c.stichtag, false), c.jahr);
    }
}

// ---------------------------------------------------------------------------------
// Pro-rata first premium (an annual amount of 360 gives the days)

TEST(CalcErstebeitrag, DaysByThe30_360Rule)
{
    // tage is a double because the function returns an amount. With 360 a year one day costs
    // exactly 1, so the amount can be read as a number of days.
    struct Case {
        const char* what;
        TDateTime aenderung;
        QVariant erstbeitragBis;
        double tage;
    };
    // The month of the change counts 30 - day + 1 days, and each later month up to Erstbeitragbis
    // counts 30 whatever its real length. For 15.3. to 31.12.2024 that is 16 for March plus 9 * 30
    // = 270, together 286. The 31st gives 30 - 31 + 1 = 0, and 28 February gives 3 although only
    // one calendar day is left in a common year. An Erstbeitragbis on the 1st adds nothing for its
    // own month.
    const Case cases[] = {
        {"example: 15th to year end", D(2024, 3, 15), Dv(2024, 12, 31), 16 + 270},
        {"from the 1st: 30 days", D(2024, 3, 1), Dv(2024, 12, 31), 30 + 270},
        {"from the 30th: 1 day", D(2024, 3, 30), Dv(2024, 12, 31), 1 + 270},
        {"from the 31st: 0 days", D(2024, 3, 31), Dv(2024, 12, 31), 0 + 270},
        {"from 1 February", D(2023, 2, 1), Dv(2023, 12, 31), 30 + 300},
        {"from 28 February, common year", D(2023, 2, 28), Dv(2023, 12, 31), 3 + 300},
        {"from 29 February, leap year", D(2024, 2, 29), Dv(2024, 12, 31), 2 + 300},
        {"to the end of February", D(2023, 1, 15), Dv(2023, 2, 28), 16 + 30},
        {"over the turn of the year", D(2024, 11, 15), Dv(2025, 6, 30), 16 + 210},
        {"change on Erstbeitragbis", D(2024, 12, 31), Dv(2024, 12, 31), 0},
        {"change on Erstbeitragbis mid-month", D(2024, 6, 15), Dv(2024, 6, 15), 0},
        {"Erstbeitragbis on the 1st after the change", D(2024, 3, 15), Dv(2024, 4, 1), 16},
        {"same month", D(2024, 3, 10), Dv(2024, 3, 31), 21},
        // A change after the end of the period leaves nothing to pay.
        {"change after Erstbeitragbis, same month", D(2024, 3, 15), Dv(2024, 3, 10), 0},
        {"change after Erstbeitragbis, next month", D(2025, 1, 15), Dv(2024, 12, 31), 0},
        {"change months after Erstbeitragbis", D(2025, 6, 15), Dv(2024, 12, 31), 0},
        {"no Erstbeitragbis", D(2024, 3, 15), QVariant(), 0},
    };
    // One record serves all rows, since Put overwrites the single field that the calculation takes
    // from it.
    MemTable antrag;
    MakeAntrag(antrag);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Put(antrag, {{"Erstbeitragbis", c.erstbeitragBis}});
        // The tolerance absorbs the binary error of dividing by 360 and multiplying back; it is
        // far too small to hide a wrong day.
        EXPECT_NEAR(Tdm_start::CalcErstebeitrag(360.0, c.aenderung, antrag), c.tage, 1e-9);
    }
}

// The result must keep its fractions: 1000 / 360 * 286 is 794.444..., and a calculation that
// rounded to cents would return 794.44 and fail here.
TEST(CalcErstebeitrag, ScalesTheAnnualAmountUnrounded)
{
    MemTable antrag;
    MakeAntrag(antrag);
    Put(antrag, {{"Erstbeitragbis", Dv(2024, 12, 31)}});
    // The 286 days are the first row of the table above, 16 for March and 270 for April to
    // December.
    EXPECT_DOUBLE_EQ(Tdm_start::CalcErstebeitrag(1000.0, D(2024, 3, 15), antrag), 1000.0 / 360.0 * 286);
    // A time of day on either date changes nothing.
    Put(antrag, {{"Erstbeitragbis", QVariant(D(2024, 12, 31) + 0.75)}});
    // 31.12. at 18:00 and 15.3. at 12:00 must still give 286 days, so the day count has to work on
    // whole dates.
    EXPECT_DOUBLE_EQ(Tdm_start::CalcErstebeitrag(1000.0, D(2024, 3, 15) + 0.5, antrag), 1000.0 / 360.0 * 286);
    // The calculation only reads the record, so it must not leave it in edit state.
    EXPECT_EQ(antrag.state(), TableState::Browse);
}

// ---------------------------------------------------------------------------------
// Remaining part of a paid period (paid amount = the period's days gives the days)

TEST(CalcRestguthaben, RemainingDays)
{
    // The paid period runs from von to bis, and zum is the first day that is no longer used up.
    // bezahlt is spread evenly over the days of the period.
    struct Case {
        const char* what;
        TDateTime von, bis, zum;
        double bezahlt, rest;
    };
    // Used days are 30 for each month begun since von plus the day of the cut minus 1. A cut on
    // 1.7. uses 6 * 30 = 180 of 360 days and leaves 180; a cut on 30.6. uses 5 * 30 + 29 = 179 and
    // leaves 181. The 31st uses 30 days, the same as the 1st of the next month, so both leave 330.
    // A period starting on 15.1. has 16 + 330 = 346 days in total, one starting on the 31st only
    // 330.
    const Case cases[] = {
        {"example: half a year", D(2024, 1, 1), D(2024, 12, 31), D(2024, 7, 1), 360, 180},
        {"cut on the first day", D(2024, 1, 1), D(2024, 12, 31), D(2024, 1, 1), 360, 360},
        {"cut in the first month", D(2024, 1, 1), D(2024, 12, 31), D(2024, 1, 15), 360, 346},
        {"cut on the 31st", D(2024, 1, 1), D(2024, 12, 31), D(2024, 1, 31), 360, 330},
        {"cut on the 1st after", D(2024, 1, 1), D(2024, 12, 31), D(2024, 2, 1), 360, 330},
        {"cut on the 30th", D(2024, 1, 1), D(2024, 12, 31), D(2024, 6, 30), 360, 181},
        {"cut on the last day", D(2024, 1, 1), D(2024, 12, 31), D(2024, 12, 31), 360, 0},
        {"period from the 15th", D(2024, 1, 15), D(2024, 12, 31), D(2024, 2, 1), 346, 330},
        {"period from the 30th", D(2024, 1, 30), D(2024, 12, 31), D(2024, 7, 1), 331, 180},
        {"period from the 31st", D(2024, 1, 31), D(2024, 12, 31), D(2024, 1, 31), 330, 330},
        {"February only", D(2023, 2, 1), D(2023, 2, 28), D(2023, 2, 15), 30, 16},
        {"February in a leap year", D(2024, 2, 1), D(2024, 2, 29), D(2024, 2, 29), 30, 2},
        {"amount per day", D(2024, 1, 1), D(2024, 12, 31), D(2024, 7, 2), 100, 100.0 / 360 * 179},
        // A cut outside the period: before it nothing is used, after it everything.
        {"cut before the period", D(2024, 1, 1), D(2024, 12, 31), D(2023, 11, 15), 360, 360},
        {"cut the day after the period", D(2024, 1, 1), D(2024, 12, 31), D(2025, 1, 1), 360, 0},
        {"cut months after the period", D(2024, 1, 1), D(2024, 6, 30), D(2025, 3, 15), 180, 0},
        {"no cut date", D(2024, 1, 1), D(2024, 12, 31), 0, 360, 360},
        // A period without days gives no credit (not minus the days used).
        {"one day at a month's end", D(2024, 1, 31), D(2024, 1, 31), D(2024, 3, 15), 100, 0},
        {"end before start", D(2024, 6, 1), D(2024, 1, 31), D(2024, 3, 1), 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // In most rows bezahlt equals the days of the period, so rest is a day count; the row with
        // 100 shows the scaling, 100 / 360 * 179.
        EXPECT_NEAR(Tdm_start::CalcRestguthaben(c.bezahlt, c.von, c.bis, c.zum), c.rest, 1e-9);
    }
}

// ---------------------------------------------------------------------------------
// Credit on the record

namespace {

// A record paid with 100 for the whole of 2024 and changed on 2.7., which leaves 179 of 360 days
// and a credit of 49.72. The fees add up to 10 + 5 = 15 and the payments to 300 + 15 = 315; the
// expected values in the tests build on these numbers.
struct GuthabenRecord : ::testing::Test {
    void SetUp() override
    {
        MakeAntrag(antrag);
        Put(antrag, {{"Erstbeitragbis", Dv(2024, 12, 31)},
                     {"BezahlterBeitragszeitrum_Von", Dv(2024, 1, 1)},
                     {"BezahlterBeitragszeitrum_Bis", Dv(2024, 12, 31)},
                     {"AenderungAb", Dv(2024, 7, 2)},
                     {"BezahlterBeitrag", 100.0},
                     {"Erstbeitrag", 500.0},
                     {"AusfertigungGebuehr", 10.0},
                     {"SonstigeGebuehren", 5.0},
                     {"BezahlterBeitrag_Einzahlung_Beitrag", 300.0},
                     {"BezahlterBeitrag_Einzahlung_Gebuehren", 15.0}});
        // The tests write single fields directly, which needs a record in edit state.
        EnsureEditing(antrag);
    }
    double V(const char* name) const { return antrag.fieldByName(QLatin1String(name)).asFloat(); }

    MemTable antrag;
};

}  // namespace

// Recalculating must be repeatable. The credit already taken off has to be given back first,
// otherwise the second run would end at 500 - 2 * 49.72 = 400.56 instead of 450.28.
TEST_F(GuthabenRecord, CreditReducesTheFirstPremiumOnceOnly)
{
    const double k = 100.0 / 360 * 179;   // 49.7222...
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        // The second argument leaves the first premium at the same 450.28 that the tests calling
        // without it expect.
        Tdm_start::CalcGuthaben(antrag, 12.0);
        // The cut date was empty, so the first run fills it from AenderungAb; the following runs
        // find it set.
        EXPECT_DOUBLE_EQ(antrag[QStringLiteral("BezahlterBeitragszeitrum_AenderungZum")].asDateTime(), D(2024, 7, 2));
        // The credit is kept twice: unrounded in this field and rounded to cents in Guthaben. Only
        // the rounded one reduces the first premium.
        EXPECT_DOUBLE_EQ(V("BezahlterBeitrag_Guthaben"), k);
        EXPECT_DOUBLE_EQ(V("Guthaben"), 49.72);
        EXPECT_NEAR(V("Erstbeitrag"), 450.28, 1e-9);
        // The total is the reduced premium plus the unrounded credit, 450.28 + 49.7222 = 500.0022,
        // and the premium share is that total less the fees of 15, so 485.0022. The odd fraction
        // comes from mixing the rounded and the unrounded credit and belongs to the expected
        // result.
        EXPECT_NEAR(V("BezahlterBeitrag_Aenderung_Beitrag"), 450.28 + k - 15, 1e-9);
        EXPECT_DOUBLE_EQ(V("BezahlterBeitrag_Aenderung_Gebuehren"), 15.0);
        EXPECT_NEAR(V("BezahlterBeitrag_Aenderung_Gesamtbeitrag"), 450.28 + k, 1e-9);
        // Paid in were 300 + 15 = 315 against a first premium of 450.28, so this balance is
        // negative, -135.28.
        EXPECT_NEAR(V("BezahlterBeitrag_Einzahlung_Guthaben"), 315 - 450.28, 1e-9);
        EXPECT_EQ(antrag.state(), TableState::Edit);   // the caller posts
    }
}

TEST_F(GuthabenRecord, ANewCreditReplacesTheOldOne)
{
    Tdm_start::CalcGuthaben(antrag);
    // An assertion that stops the test, because the numbers below make sense only if the first
    // credit was really taken off.
    ASSERT_NEAR(V("Erstbeitrag"), 450.28, 1e-9);
    // The cut moves to 1 July: the old credit goes back before the new one is taken off.
    antrag[QStringLiteral("BezahlterBeitragszeitrum_AenderungZum")].setAsDateTime(D(2024, 7, 1));
    // With the cut on 1.7. there are 180 days left, 100 / 360 * 180 = 50. The premium goes 450.28
    // + 49.72 - 50 = 450.
    Tdm_start::CalcGuthaben(antrag);
    EXPECT_DOUBLE_EQ(V("BezahlterBeitrag_Guthaben"), 50.0);
    EXPECT_DOUBLE_EQ(V("Guthaben"), 50.0);
    EXPECT_NEAR(V("Erstbeitrag"), 450.0, 1e-9);
    // A later AenderungAb does not move a cut date that is already set.
    antrag[QStringLiteral("AenderungAb")].setAsDateTime(D(2024, 10, 1));
    Tdm_start::CalcGuthaben(antrag);
    // AenderungAb is only the default for an empty cut date. Had it been taken again, the cut on
    // 1.10. would leave 90 days and a credit of 25.
    EXPECT_DOUBLE_EQ(antrag[QStringLiteral("BezahlterBeitragszeitrum_AenderungZum")].asDateTime(), D(2024, 7, 1));
    EXPECT_NEAR(V("Erstbeitrag"), 450.0, 1e-9);
}

// The comparison of the stored and the new credit needs a tolerance. An exact one would take a
// difference of 1e-9 for a new credit and write both fields again.
TEST_F(GuthabenRecord, ACreditThatDiffersInTheLastBitsCountsAsTheSame)
{
    Tdm_start::CalcGuthaben(antrag);
    const double erstbeitrag = V("Erstbeitrag");
    Field& stored = antrag[QStringLiteral("BezahlterBeitrag_Guthaben")];
    stored.setAsFloat(stored.asFloat() + 1e-9);
    // The first premium is not touched again: its change rules do not run.
    int changes = 0;
    // The handlers are attached after the first calculation, so they count only writes made by the
    // second one.
    antrag[QStringLiteral("Erstbeitrag")].onChange = [&changes](Field&) { ++changes; };
    antrag[QStringLiteral("Guthaben")].onChange = [&changes](Field&) { ++changes; };
    Tdm_start::CalcGuthaben(antrag);
    EXPECT_EQ(changes, 0);
    // Compared exactly on purpose: a premium that was reduced, restored and reduced again could
    // differ in its last bits.
    EXPECT_EQ(V("Erstbeitrag"), erstbeitrag);
    EXPECT_DOUBLE_EQ(V("Guthaben"), 49.72);
}

// A manual first premium is fixed: the credit is still worked out and stored, but neither taken
// off nor given back.
TEST_F(GuthabenRecord, ManualFirstPremiumKeepsItsAmount)
{
    antrag[QStringLiteral("ErstbeitragManuell")].setAsFloat(400.0);
    antrag[QStringLiteral("Erstbeitrag")].setAsFloat(400.0);
    Tdm_start::CalcGuthaben(antrag);
    // The second run would show a wrongly returned credit, as 400 + 49.72 = 449.72.
    Tdm_start::CalcGuthaben(antrag);
    EXPECT_DOUBLE_EQ(V("Guthaben"), 49.72);
    EXPECT_DOUBLE_EQ(V("Erstbeitrag"), 400.0);
    // The change amounts use the manual premium as it stands: 400 + 49.7222 - 15 = 434.7222.
    EXPECT_NEAR(V("BezahlterBeitrag_Aenderung_Beitrag"), 400 + 100.0 / 360 * 179 - 15, 1e-9);
}

// A negative paid amount is taken over whole and not spread over the days; pro rata it would be
// only about -9.95. Being negative, it raises the first premium: 500 + 20 = 520.
TEST_F(GuthabenRecord, NegativePaidAmountIsTheCredit)
{
    antrag[QStringLiteral("BezahlterBeitrag")].setAsFloat(-20.004);
    Tdm_start::CalcGuthaben(antrag);
    EXPECT_DOUBLE_EQ(V("BezahlterBeitrag_Guthaben"), -20.004);
    EXPECT_DOUBLE_EQ(V("Guthaben"), -20.0);
    EXPECT_NEAR(V("Erstbeitrag"), 520.0, 1e-9);
    // Here too the unrounded credit enters the sum, 520 - 20.004 - 15 = 484.996, while the premium
    // was changed by the rounded 20.00.
    EXPECT_NEAR(V("BezahlterBeitrag_Aenderung_Beitrag"), 520 - 20.004 - 15, 1e-9);
    EXPECT_NEAR(V("BezahlterBeitrag_Einzahlung_Guthaben"), 315 - 520, 1e-9);
}

TEST_F(GuthabenRecord, WithoutPaidPeriodOnlyTheResultsAreZero)
{
    // An older credit on the record. If the calculation gave it back before noticing the missing
    // date, the first premium would rise to 530.
    antrag[QStringLiteral("Guthaben")].setAsFloat(30.0);
    for (const char* missing : {"BezahlterBeitragszeitrum_Von", "BezahlterBeitragszeitrum_Bis", "Erstbeitragbis"}) {
        SCOPED_TRACE(missing);
        // The value is put back at the end of the round, so that exactly one of the three dates is
        // missing each time.
        const QVariant keep = antrag.fieldByName(QLatin1String(missing)).value();
        // Filled with 7 so that a field the calculation skips is noticed.
        for (const char* f : {"BezahlterBeitrag_Guthaben", "BezahlterBeitrag_Aenderung_Beitrag",
                              "BezahlterBeitrag_Aenderung_Gebuehren", "BezahlterBeitrag_Aenderung_Gesamtbeitrag",
                              "BezahlterBeitrag_Einzahlung_Guthaben"})
            antrag.fieldByName(QLatin1String(f)).setAsFloat(7.0);
        antrag.fieldByName(QLatin1String(missing)).clear();
        Tdm_start::CalcGuthaben(antrag);
        for (const char* f : {"BezahlterBeitrag_Guthaben", "BezahlterBeitrag_Aenderung_Beitrag",
                              "BezahlterBeitrag_Aenderung_Gebuehren", "BezahlterBeitrag_Aenderung_Gesamtbeitrag",
                              "BezahlterBeitrag_Einzahlung_Guthaben"}) {
            // The results must be a real 0 and not null; ClearGuthaben, in contrast, leaves its
            // fields null.
            EXPECT_FALSE(antrag.fieldByName(QLatin1String(f)).isNull()) << f;
            EXPECT_EQ(V(f), 0.0) << f;
        }
        EXPECT_EQ(V("Guthaben"), 30.0);
        EXPECT_EQ(V("Erstbeitrag"), 500.0);
        // Without a complete paid period the calculation ends before it fills the cut date from
        // AenderungAb.
        EXPECT_TRUE(antrag[QStringLiteral("BezahlterBeitragszeitrum_AenderungZum")].isNull());
        antrag.fieldByName(QLatin1String(missing)).setValue(keep);
    }
}

TEST_F(GuthabenRecord, ClearGuthabenEmptiesThePaidPeriod)
{
    Tdm_start::CalcGuthaben(antrag);
    // Posted first, so that ClearGuthaben has to switch the record to edit state itself. It leaves
    // the posting to the caller, as CalcGuthaben does.
    antrag.post();
    Tdm_start::ClearGuthaben(antrag);
    EXPECT_EQ(antrag.state(), TableState::Edit);
    for (const char* f : {"BezahlterBeitragszeitrum_Von", "BezahlterBeitragszeitrum_Bis", "BezahlterBeitrag",
                          "BezahlterBeitrag_Einzahlung_Beitrag", "BezahlterBeitrag_Einzahlung_Gebuehren",
                          "BezahlterBeitrag_Guthaben", "BezahlterBeitrag_Aenderung_Beitrag",
                          "BezahlterBeitrag_Aenderung_Gebuehren", "BezahlterBeitrag_Aenderung_Gesamtbeitrag",
                          "Guthaben"})
        EXPECT_TRUE(antrag.fieldByName(QLatin1String(f)).isNull()) << f;
    // The first premium and the cut date are not part of the paid period.
    EXPECT_NEAR(V("Erstbeitrag"), 450.28, 1e-9);
    // Because the cut date survives, a later CalcGuthaben would use it again instead of taking
    // AenderungAb.
    EXPECT_FALSE(antrag[QStringLiteral("BezahlterBeitragszeitrum_AenderungZum")].isNull());
}

// ---------------------------------------------------------------------------------
// Christmas window, transfer deadline, settlement period

TEST(Weihnachtsfrieden, TheWindowOfTheDatesOwnYear)
{
    struct Case {
        TDateTime datum, ergebnis;
    };
    // The window runs from 23 December 00:00 to 1 January 00:00, both included, and everything in
    // it moves to 2 January. A moved date loses its time of day, while a date outside the window
    // comes back unchanged with its time.
    const Case cases[] = {
        {D(2024, 12, 22), D(2024, 12, 22)},
        {D(2024, 12, 23), D(2025, 1, 2)},
        {D(2024, 12, 23) + 0.5, D(2025, 1, 2)},
        {D(2024, 12, 31) + 0.99, D(2025, 1, 2)},
        {D(2025, 1, 1), D(2025, 1, 2)},
        {D(2025, 1, 1) + 0.25, D(2025, 1, 1) + 0.25},   // the window closes at 1 January 00:00
        {D(2025, 1, 2), D(2025, 1, 2)},
        {D(2024, 6, 15) + 0.5, D(2024, 6, 15) + 0.5},
        {D(2031, 12, 24), D(2032, 1, 2)},
        {D(2019, 1, 1), D(2019, 1, 2)},
    };
    // Whatever today is: on 1 January a deadline of that day still moves.
    for (TDateTime heute : {D(2024, 6, 1), D(2024, 12, 23), D(2025, 1, 1), D(2031, 12, 31)}) {
        // Each date is tried under four different current days with the same expected result. A
        // window built from today's year instead of the date's own year would fail in some of
        // them.
        ScopedClock clock(heute + 0.4);
        for (const Case& c : cases) {
            SCOPED_TRACE(DateText(heute).toStdString() + ": " + DateText(c.datum).toStdString());
            EXPECT_DOUBLE_EQ(Tdm_start::CheckWeihnachtsfrieden(c.datum), c.ergebnis);
        }
    }
}

TEST(UeberweisungBis, DaysAfterTheChangeOutOfTheChristmasWindow)
{
    struct Case {
        TDateTime aenderung;
        int tage;
        TDateTime ergebnis;
    };
    // The days are added first, then the window is applied. 8.12. + 14 is 22.12. and stays, 9.12.
    // + 14 is 23.12. and moves to 2.1.; 19.12. + 14 is 2.1. without any move.
    const Case cases[] = {
        {D(2024, 12, 1), 14, D(2024, 12, 15)},
        {D(2024, 12, 8), 14, D(2024, 12, 22)},
        {D(2024, 12, 9), 14, D(2025, 1, 2)},
        {D(2024, 12, 18), 14, D(2025, 1, 2)},   // 1 January moves on a day too
        {D(2024, 12, 18) + 14, 0, D(2025, 1, 2)},
        {D(2024, 12, 19), 14, D(2025, 1, 2)},
    };
    MemTable antrag;
    MakeAntrag(antrag);
    for (const Case& c : cases) {
        SCOPED_TRACE(DateText(c.aenderung).toStdString());
        Put(antrag, {{"UeberweisungBisTage", c.tage}});
        Tdm_start::CalcUeberweisungBis(antrag, c.aenderung);
        EXPECT_EQ(antrag.state(), TableState::Edit);   // not posted
        EXPECT_DOUBLE_EQ(antrag[QStringLiteral("UeberweisungBis")].asDateTime(), c.ergebnis);
        // Drops the unposted deadline, so the next row starts from a clean record in browse state.
        antrag.cancel();
    }
}

TEST(Abrechnungszeitraum, FromTheSecondToTheFirst)
{
    struct Case {
        TDateTime stichtag, von, bis;
    };
    // The first day of a month still belongs to the period that ends on it: 1.3. gives 2.2. to
    // 1.3., while 2.3. already gives 2.3. to 1.4. In January and December the period crosses the
    // year. A time of day does not carry over into the limits.
    const Case cases[] = {
        {D(2024, 3, 1), D(2024, 2, 2), D(2024, 3, 1)},
        {D(2024, 3, 15), D(2024, 3, 2), D(2024, 4, 1)},
        {D(2024, 3, 2), D(2024, 3, 2), D(2024, 4, 1)},
        {D(2024, 3, 31), D(2024, 3, 2), D(2024, 4, 1)},
        {D(2024, 1, 1), D(2023, 12, 2), D(2024, 1, 1)},
        {D(2024, 12, 20) + 0.5, D(2024, 12, 2), D(2025, 1, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(DateText(c.stichtag).toStdString());
        // Starting values that no row expects, so an output left unwritten is noticed.
        TDateTime von = -1, bis = -1;
        Tdm_start::GetAbrechnungszeitraum(c.stichtag, von, bis);
        EXPECT_DOUBLE_EQ(von, c.von);
        EXPECT_DOUBLE_EQ(bis, c.bis);
    }
}

// ---------------------------------------------------------------------------------
// Warning about a payment due before the change (today fixed at 10 June 2024)

TEST(ZahlungFaellig, WarnsWhenTheDueDateLiesBetweenTodayAndTheChange)
{
    const QString warnung =
        QStringLiteral("ACHTUNG: Bei diesem Vorgang ist noch eine Zahlung vor dem Tag der Änderung fällig!");
    struct Case {
        const char* what;
        QVariant aenderungAb, naechste;
        bool warnt;
    };
    // The due date must lie strictly between today and the change, in whichever direction the
    // change lies. For a change on 1.8. that means after 10.6. and before 1.8.; for one on 1.4.
    // after 1.4. and before 10.6. Either limit itself gives no warning, nor does a missing date.
    const Case cases[] = {
        {"change ahead, due before it", Dv(2024, 8, 1), Dv(2024, 7, 1), true},
        {"change ahead, due on the change", Dv(2024, 8, 1), Dv(2024, 8, 1), false},
        {"change ahead, due today", Dv(2024, 8, 1), Dv(2024, 6, 10), false},
        {"change ahead, due after it", Dv(2024, 8, 1), Dv(2024, 9, 1), false},
        {"change ahead, due passed", Dv(2024, 8, 1), Dv(2024, 5, 1), false},
        {"change back, due between", Dv(2024, 4, 1), Dv(2024, 5, 1), true},
        {"change back, due on the change", Dv(2024, 4, 1), Dv(2024, 4, 1), false},
        {"change back, due ahead", Dv(2024, 4, 1), Dv(2024, 7, 1), false},
        {"change today", Dv(2024, 6, 10), Dv(2024, 6, 10), false},
        {"no change date", QVariant(), Dv(2024, 5, 1), false},
        {"no due date", Dv(2024, 8, 1), QVariant(), false},
    };
    // 0.6 of a day is 14:24, so today carries a time while the dates on the record are whole days.
    ScopedClock clock(D(2024, 6, 10) + 0.6);
    MemTable antrag;
    MakeAntrag(antrag);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new recorder for each row, so that texts() holds only the messages of this row.
        RecordingPresenter messages;
        Put(antrag, {{"AenderungAb", c.aenderungAb}, {"NaechsteFaelligkeit", c.naechste}});
        Tdm_start::CheckZahlungFaellig(antrag);
        EXPECT_EQ(messages.texts(), c.warnt ? QStringList{warnung} : QStringList());
        EXPECT_EQ(antrag.state(), TableState::Browse);
    }
}

// ---------------------------------------------------------------------------------
// House number

TEST(Hausnummer, ADigitAnywhere)
{
    EXPECT_TRUE(Tdm_start::CheckHausnummerForAdresse(QStringLiteral("Hauptstraße 12a")));
    // The digits belong to the street name here, yet the check accepts them: it looks for a digit
    // and does not examine its position or meaning.
    EXPECT_TRUE(Tdm_start::CheckHausnummerForAdresse(QStringLiteral("Straße des 17. Juni")));
    EXPECT_TRUE(Tdm_start::CheckHausnummerForAdresse(QStringLiteral("0")));
    EXPECT_FALSE(Tdm_start::CheckHausnummerForAdresse(QStringLiteral("Hauptstraße")));
    // Numbers written as words do not count.
    EXPECT_FALSE(Tdm_start::CheckHausnummerForAdresse(QStringLiteral("Am Markt ein/zwei")));
    EXPECT_FALSE(Tdm_start::CheckHausnummerForAdresse(QString()));
}
