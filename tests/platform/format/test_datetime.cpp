// Dates: the day-number date, calendar arithmetic, date texts, the clock.
#include "locale_fixture.h"
#include "platform/format/format.h"

using namespace zl24;
using zl24::test::LocaleKind;
using zl24::test::LocaleTest;

namespace {
// Reads the literal's bytes as UTF-8, which expected texts with umlauts such as "März" depend on.
QString U(const char* s)
{
    return QString::fromUtf8(s);
}
// Joins day and time through ComposeDateTime instead of adding them, because before day 0 the time
// is subtracted: day -1 with 0.25 is -1.25, while a plain sum of -0.75 would be 18:00 on day 0.
TDateTime At(int y, int m, int d, int h = 0, int n = 0, int s = 0, int z = 0)
{
    return ComposeDateTime(EncodeDate(y, m, d), EncodeTime(h, n, s, z));
}
// Writes a value out to the millisecond. Comparing these texts instead of the doubles ignores
// differences in the last bits of the day fraction and makes a failure readable.
QString Full(TDateTime dt)
{
    return FormatDateTime(U("dd.mm.yyyy hh:nn:ss.zzz"), dt);
}
}  // namespace

TEST(DayNumber, CountsDaysFrom30December1899BothWays)
{
    // Whole day numbers are exact in a double, so plain equality is right here; the fraction of a
    // day below gets EXPECT_DOUBLE_EQ.
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
    EXPECT_EQ(EncodeDate(2024, 6, 15), 45458.0);
    EXPECT_EQ(EncodeDate(1899, 12, 29), -1.0);
    EXPECT_DOUBLE_EQ(EncodeTime(18, 0, 0), 0.75);
    // Before day 0 the fraction is still the time of day, by its absolute value.
    EXPECT_EQ(Full(-1.25), U("29.12.1899 06:00:00.000"));
    // The whole part of -0.5 is 0, so this is noon on day 0 itself and not on the day before.
    EXPECT_EQ(Full(-0.5), U("30.12.1899 12:00:00.000"));
    // The last millisecond of a leap day: the stored fraction must neither lose a millisecond nor
    // carry over into 1 March.
    EXPECT_EQ(Full(At(2024, 2, 29, 23, 59, 59, 999)), U("29.02.2024 23:59:59.999"));
    EXPECT_EQ(DayOfWeekIso(EncodeDate(2024, 6, 15)), 6);   // Saturday
    EXPECT_EQ(DayOfWeekIso(EncodeDate(1900, 1, 1)), 1);    // Monday
    // The day is found by cutting toward zero: -1.25 belongs to day -1, a Friday. Rounding down
    // would give day -2, a Thursday.
    EXPECT_EQ(DayOfWeekIso(-1.25), 5);                     // Friday
    EXPECT_EQ(ToQDate(45458.75), QDate(2024, 6, 15));
    // 06:00 is a quarter of a day, taken away from day -1 because the day number is negative.
    EXPECT_EQ(FromQDateTime(QDateTime(QDate(1899, 12, 29), QTime(6, 0))), -1.25);
    EXPECT_EQ(DateOf(-1.25), -1.0);
    EXPECT_DOUBLE_EQ(TimeOf(-1.25), 0.25);
    EXPECT_EQ(ComposeDateTime(-1.0, 0.25), -1.25);
    EXPECT_EQ(ComposeDateTime(2.0, 0.25), 2.25);

    EXPECT_THROW(EncodeDate(2023, 2, 29), DateError);
    EXPECT_THROW(EncodeDate(2024, 13, 1), ConvertError);
    // Hour 24 is an error; it is not carried into the next day.
    EXPECT_THROW(EncodeTime(24, 0, 0), DateError);
    // The 7 is a marker: a failed TryEncodeDate must leave the caller's variable as it was.
    TDateTime out = 7;
    EXPECT_FALSE(TryEncodeDate(2024, 4, 31, out));
    EXPECT_EQ(out, 7);
}

TEST(Calendar, IncMonthClampsToTheMonthEndAndKeepsTheTime)
{
    // When the target month lacks the day, its last day is taken: 31 January plus one month is 29
    // February in 2024 but 28 February in 2023. Going back 13 months from January 2024 crosses two
    // year ends and lands in December 2022.
    struct Case { TDateTime from; int months; TDateTime to; } cases[] = {
        {At(2024, 1, 31, 13, 45), 1, At(2024, 2, 29, 13, 45)},
        {At(2023, 1, 31), 1, At(2023, 2, 28)},
        {At(2024, 3, 31), -1, At(2024, 2, 29)},
        {At(2024, 2, 29), 12, At(2025, 2, 28)},
        {At(2024, 11, 30), 3, At(2025, 2, 28)},
        {At(2024, 1, 15), -13, At(2022, 12, 15)},
        // across day 0: the time of day stays 06:00 although the sign of the value flips
        {EncodeDate(1899, 12, 15) - 0.25, 1, At(1900, 1, 15, 6)},
        {At(1900, 1, 15, 6), -1, EncodeDate(1899, 12, 15) - 0.25},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Full(IncMonth(c.from, c.months)), Full(c.to)) << Full(c.from).toStdString() << " + " << c.months;
    EXPECT_EQ(Full(IncYear(At(2024, 2, 29, 8), 1)), Full(At(2025, 2, 28, 8)));
    // The start is -1.25, 29.12.1899 06:00. Simply adding 2 would give 0.75, which is 30.12.1899
    // 18:00; the right answer is 1.25.
    EXPECT_EQ(Full(IncDay(EncodeDate(1899, 12, 29) - 0.25, 2)), Full(At(1899, 12, 31, 6)));
    EXPECT_EQ(Full(StartOfTheMonth(At(2024, 2, 14, 9))), Full(At(2024, 2, 1)));
    EXPECT_EQ(Full(EndOfTheMonth(At(2024, 2, 14, 9))), U("29.02.2024 23:59:59.999"));
    // A century year is a leap year only when 400 divides it, so 2100 has no 29 February and 2000
    // has one.
    EXPECT_EQ(DaysInMonth(2100, 2), 28);
    EXPECT_EQ(DaysInMonth(2000, 2), 29);
}

TEST(Calendar, MonthsBetweenCountsWholeMonthsWithTheTimeOfDayInEitherOrder)
{
    // A month counts once the same day and time are reached. From 31 January to 29 February that
    // is 0, although IncMonth takes 31 January to 29 February in one step, so the two functions
    // are not exact inverses.
    struct Case { TDateTime a; TDateTime b; int months; } cases[] = {
        {At(2024, 5, 5), At(2024, 5, 5), 0},
        {At(2024, 1, 31), At(2024, 2, 29), 0},
        {At(2024, 1, 31), At(2024, 3, 1), 1},
        {At(2023, 1, 31), At(2023, 3, 1), 1},
        {At(2024, 1, 15), At(2024, 3, 15), 2},
        {At(2024, 1, 15, 10), At(2024, 3, 15, 9), 1},    // the later time of day is not reached
        {At(2024, 1, 15, 9), At(2024, 3, 15, 10), 2},
        {At(2023, 6, 15), At(2024, 6, 14), 11},
        {At(2023, 6, 15), At(2024, 6, 15), 12},
        {At(2024, 4, 1), At(2025, 1, 1, 23, 59, 59, 999), 9},
        {At(1899, 1, 15, 10), At(1899, 3, 15, 9), 1},    // before day 0
    };
    // Each pair is checked in both orders against the same count: the result is a distance and
    // carries no sign.
    for (const auto& c : cases) {
        EXPECT_EQ(MonthsBetween(c.a, c.b), c.months) << Full(c.a).toStdString() << " .. " << Full(c.b).toStdString();
        EXPECT_EQ(MonthsBetween(c.b, c.a), c.months) << Full(c.b).toStdString() << " .. " << Full(c.a).toStdString();
    }
    EXPECT_EQ(GetMonthsBetween(At(2024, 3, 15), At(2024, 1, 15)), 2);
    // One day short of 44 full years.
    EXPECT_EQ(YearsBetween(At(2024, 6, 15), At(1980, 6, 16)), 43);
    // These moments are 47 hours apart, which holds one whole day.
    EXPECT_EQ(DaysBetween(At(2024, 1, 1, 12), At(2024, 1, 3, 11)), 1);
    EXPECT_EQ(DaysBetween(At(2024, 1, 3, 11), At(2024, 1, 1, 12)), 1);
    EXPECT_EQ(DaysBetween(-1.25, 1.25), 2);   // 29.12.1899 06:00 .. 31.12.1899 06:00
}

// The empty subclass gives these tests a suite name of their own, so that each TEST_P below runs
// once for each locale listed in the instantiation.
class DateTexts : public LocaleTest {};
INSTANTIATE_TEST_SUITE_P(Locales, DateTexts, ::testing::Values(LocaleKind::C, LocaleKind::German),
                         zl24::test::LocaleName);

TEST_P(DateTexts, FormatDateTimePatterns)
{
    // Hour, minute and second have one digit and the milliseconds two, so padded and unpadded
    // fields give different texts.
    const TDateTime dt = At(2024, 6, 15, 9, 5, 7, 42);   // a Saturday
    struct Case { const char* pattern; const char* text; } cases[] = {
        {"dd.mm.yyyy", "15.06.2024"},
        {"d.m.yy", "15.6.24"},
        {"hh:nn:ss", "09:05:07"},
        {"h:n:s", "9:5:7"},
        {"hh:mm", "09:05"},                 // "mm" after hours means minutes
        {"hh 'Uhr' mm", "09 Uhr 05"},
        {"dd mmmm", "15 Juni"},
        {"yyyy_mm", "2024_06"},
        {"yyyymmdd_hhnnss", "20240615_090507"},
        {"ddd, dd. mmm yyyy", "Sa, 15. Jun 2024"},
        {"dddd", "Samstag"},
        {"dd/mm/yyyy", "15.06.2024"},
        {"'Stand:' dd.mm.yyyy", "Stand: 15.06.2024"},
        {"\"Uhr\" hh", "Uhr 09"},
        {"z zzz", "42 042"},
        {"c", "15.06.2024 09:05:07"},
        {"ddddd", "15.06.2024"},
        {"dddddd", "Samstag, 15. Juni 2024"},
        {"t", "09:05"},
        {"hh:nn am/pm", "09:05 am"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateTime(U(c.pattern), dt), U(c.text)) << c.pattern;
    EXPECT_EQ(FormatDateTime(U("dd. mmmm yyyy"), At(2024, 3, 1)), U("01. März 2024"));
    // 15:30 turns into 3 on the twelve-hour clock, and the marker follows the pattern's case:
    // "AM/PM" gives "PM", "am/pm" gives "am".
    EXPECT_EQ(FormatDateTime(U("h:nn AM/PM"), At(2024, 3, 1, 15, 30)), U("3:30 PM"));
    // At exactly midnight the time is left out; one second later it appears.
    EXPECT_EQ(DateTimeToStr(At(2024, 3, 1)), U("01.03.2024"));
    EXPECT_EQ(DateTimeToStr(At(2024, 3, 1, 0, 0, 1)), U("01.03.2024 00:00:01"));
    EXPECT_EQ(DateToStr(At(2024, 3, 1, 18)), U("01.03.2024"));
    EXPECT_EQ(TimeToStr(At(2024, 3, 1, 18, 2, 3)), U("18:02:03"));
}

TEST_P(DateTexts, StrToDateReadsGermanDates)
{
    // Two-digit years split at 50: 49 is read as 2049 and 50 as 1950. Blanks around the text and
    // missing leading zeros are accepted.
    struct Good { const char* text; TDateTime value; } good[] = {
        {"15.06.2024", At(2024, 6, 15)}, {"1.2.2024", At(2024, 2, 1)}, {" 5.6.2024 ", At(2024, 6, 5)},
        {"15.06.24", At(2024, 6, 15)},   {"15.06.49", At(2049, 6, 15)}, {"15.06.50", At(1950, 6, 15)},
        {"29.02.2024", At(2024, 2, 29)}, {"01.01.1899", At(1899, 1, 1)},
    };
    for (const auto& c : good) {
        EXPECT_EQ(StrToDate(U(c.text)), c.value) << c.text;
        // StrToDateTime also takes a date alone and reads it as midnight, whereas StrToDate
        // refuses a text with a time.
        EXPECT_EQ(StrToDateTime(U(c.text)), c.value) << c.text;
    }
    EXPECT_EQ(StrToDateTime(U("15.06.2024 13:45")), At(2024, 6, 15, 13, 45));
    EXPECT_EQ(StrToDateTime(U("15.06.2024 13:45:30")), At(2024, 6, 15, 13, 45, 30));
    EXPECT_EQ(StrToDateTime(U("29.12.1899 06:00")), -1.25);
    EXPECT_EQ(StrToDateTime(DateTimeToStr(At(2024, 6, 15, 7, 8, 9))), At(2024, 6, 15, 7, 8, 9));

    for (const char* bad : {"31.02.2024", "15-06-2024", "2024-06-15", "", "15.06.", "15.06.202",
                            "15.06.2024 13:45", "32.01.2024", "15.6.2024x", "0.1.2024"}) {
        TDateTime v = 7;
        EXPECT_FALSE(TryStrToDate(U(bad), v)) << bad;
        EXPECT_EQ(v, 7) << bad;
    }
    for (const char* bad : {"15.06.2024 25:00", "15.06.2024 12:60", "15.06.2024 12", "15.06.2024T12:00"}) {
        TDateTime v = 7;
        EXPECT_FALSE(TryStrToDateTime(U(bad), v)) << bad;
    }
    // The error is caught by hand because its message is checked too; ADD_FAILURE reports the case
    // where nothing was thrown.
    try {
        StrToDate(U("31.02.2024"));
        ADD_FAILURE() << "no error";
    } catch (const ConvertError& e) {
        EXPECT_EQ(e.message(), U("'31.02.2024' ist kein gültiges Datum"));
    }
}

TEST(Clock, AFixedClockHoldsUntilItsScopeEnds)
{
    {
        ScopedClock fixed(At(2024, 12, 24, 15, 30));
        EXPECT_EQ(Now(), At(2024, 12, 24, 15, 30));
        EXPECT_EQ(Date(), At(2024, 12, 24));
    }
    const TDateTime real = FromQDateTime(QDateTime::currentDateTime());
    // Values count in days, so the tolerance of 1.0 / 24 is one hour. It allows for the time
    // between the two clock readings.
    EXPECT_NEAR(Now(), real, 1.0 / 24);
}
