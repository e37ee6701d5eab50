// Numbers: rounding of amounts, FormatFloat, FloatToStr, number texts, code pages.
#include "locale_fixture.h"
#include "platform/format/format.h"

#include <cmath>
#include <limits>

using namespace zl24;
using zl24::test::LocaleKind;
using zl24::test::LocaleTest;

namespace {
// Reads the literal's bytes as UTF-8, which "€", "m²" and the umlauts in the expected texts depend
// on.
QString U(const char* s)
{
    return QString::fromUtf8(s);
}
}  // namespace

// The empty subclass names the suite; each TEST_P on it runs under both locales, so a decimal
// separator taken from the surroundings would show up in one of the runs.
class Numbers : public LocaleTest {};
INSTANTIATE_TEST_SUITE_P(Locales, Numbers, ::testing::Values(LocaleKind::C, LocaleKind::German),
                         zl24::test::LocaleName);

TEST_P(Numbers, RoundCommercialRoundsHalvesAwayFromZeroOnTheEightDecimalText)
{
    // The double nearest to 1.005 lies slightly below it, so scaled by 100 it is 100.4999...
    // Written with eight decimals that reads 100.50000000 and rounds up to 1.01. In the same way
    // 0.124999999999 becomes 12.50000000 and gives 0.13, while 0.1249999 stays at 12.49999000 and
    // gives 0.12.
    struct Case { int decimals; double in; double out; } cases[] = {
        {2, 1.005, 1.01},   {2, 2.675, 2.68},   {2, 2.674, 2.67},  {2, -1.235, -1.24},
        {2, -1.234, -1.23}, {2, 0.0, 0.0},      {2, 12.3, 12.3},   {2, 0.995, 1.0},
        {2, -0.995, -1.0},  {2, 0.124999999999, 0.13},             {2, 0.1249999, 0.12},
        {2, 1234567.885, 1234567.89},           {2, 99.999, 100.0}, {2, -0.001, 0.0},
        {0, 2.5, 3.0},      {0, -2.5, -3.0},    {0, 0.49, 0.0},    {3, 1.0005, 1.001},
    };
    for (const auto& c : cases) {
        const double r = RoundCommercial(c.decimals, false, c.in);
        EXPECT_DOUBLE_EQ(r, c.out) << c.in << " with " << c.decimals << " decimals";
        // EXPECT_DOUBLE_EQ takes -0.0 and 0.0 as equal, so the sign bit needs its own check. The
        // input -0.001 is the case that could bring it out.
        EXPECT_FALSE(std::signbit(r) && r == 0) << "negative zero for " << c.in;
    }
}

TEST_P(Numbers, RoundCommercialAgreesWithIntegerArithmeticOnEveryThreeDecimalAmount)
{
    // Every amount k/1000 as typed: cents = (|k| + 5) / 10, the half always up. Up to
    // half a million: beyond it a double carries fewer than eight decimals of the
    // scaled fraction, so the eight-decimal reading no longer hides its error.
    auto check = [](qint64 k) {
        const double x = double(k) / 1000.0;
        // Worked in integers, so no binary error enters the expected value: k = 2675 gives 2680 /
        // 10 = 268 cents, k = 2674 gives 2679 / 10 = 267. The sign is put back afterwards, which
        // makes halves go away from zero.
        const qint64 cents = (std::llabs(k) + 5) / 10;
        const double expected = double(k < 0 ? -cents : cents) / 100.0;
        const double r = RoundCommercial(2, false, x);
        // Exact comparison is intended: the result must be the very double nearest to the whole
        // number of cents.
        if (r != expected) {
            ADD_FAILURE() << x << " gave " << r << ", expected " << expected;
            // Returning false ends the calling loop at the first wrong amount; otherwise a broken
            // rounding could report hundreds of thousands of failures.
            return false;
        }
        return true;
    };
    for (qint64 k = -200000; k <= 200000; ++k)
        if (!check(k))
            return;
    // Samples about a thousand amounts up to the limit. The step ends in 9, so the last digit of k
    // runs through all ten values and the half, digit 5, keeps coming up.
    for (qint64 k = 200001; k < 500000000LL; k += 499979)
        if (!check(k) || !check(-k))
            return;
}

TEST_P(Numbers, RoundCommercialPlainModeRoundsTiesToEven)
{
    // 0.125 and 0.375 are exact in binary, so 12.5 and 37.5 are true ties and go to the even
    // neighbours 12 and 38.
    struct Case { int decimals; double in; double out; } cases[] = {
        {0, 2.5, 2.0}, {0, 3.5, 4.0}, {0, -2.5, -2.0}, {0, 2.6, 3.0},
        {2, 0.125, 0.12}, {2, 0.375, 0.38},
        {2, 1.005, 1.0},   // no text trick in plain mode: 100.4999... stays below the half
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(RoundCommercial(c.decimals, true, c.in), c.out) << c.in;
}

TEST_P(Numbers, FormatFloatPatterns)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Patterns use the comma for grouping and the point for decimals, whereas the output has them
    // the German way round. Up to three sections separated by semicolons serve positive, negative
    // and zero values; the zero section is chosen after rounding, and an empty negative section
    // falls back to the first one with a minus sign.
    struct Case { const char* pattern; double value; const char* text; } cases[] = {
        {"#,##0.00", 1234.5, "1.234,50"},
        {"#,##0.00", -1234.5, "-1.234,50"},
        {"#,##0.00", 0.004, "0,00"},
        {"#,##0.00", -0.004, "0,00"},                 // no "-0,00"
        {"0.00", 2.675, "2,68"},
        {"0.00", 1.005, "1,01"},
        {"0.00", 2.674, "2,67"},
        {"##,#00.00 €", 5, "05,00 €"},
        {"##,#00.00 €", 1234567.891, "1.234.567,89 €"},
        {"#,##0 m²", 80, "80 m²"},
        {"#,##0 m²", 1500.5, "1.501 m²"},
        {"#,##0.00 EUR", 0, "0,00 EUR"},
        {"##0.00", 12345.678, "12345,68"},
        {"#,##0", 1e9, "1.000.000.000"},
        {"0", 2.5, "3"},
        {"0", -2.5, "-3"},
        {"0.##", 5, "5"},
        {"0.##", 5.1, "5,1"},
        {"#.00", 0.5, ",50"},
        {"#", 0, ""},
        {"000", 7, "007"},
        {"0.00;(0.00);'null'", -5, "(5,00)"},
        {"0.00;(0.00);'null'", 0, "null"},
        {"0.00;(0.00);'null'", 0.001, "null"},       // rounds to zero: zero section
        {"0.00;;'null'", -5, "-5,00"},                // empty negative section
        {"'Summe: '#,##0.00", 1000, "Summe: 1.000,00"},
        {"\"ca. \"0", 12.4, "ca. 12"},
        {"0.00E+00", 12345, "1,23E+04"},
        {"0.0E-0", 0.000123, "1,2E-4"},
        {"0.00E+00", 0, "0,00E+00"},
        {"", 1.5, "1,5"},
        {"0.00", nan, "NAN"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFloat(U(c.pattern), c.value), U(c.text)) << c.pattern << " / " << c.value;
    // The half cent goes away from zero for negative amounts too, hence ,57 and not ,56.
    EXPECT_EQ(FormatCurrency(-1234.565), U("-1.234,57 €"));
}

TEST_P(Numbers, FormatFloatAnyTakesCStyleDisplayFormats)
{
    // The width counts the finished text, comma included: eight blanks and seven characters make
    // 15.
    EXPECT_EQ(FormatFloatAny(U("%15.2f"), 1234.5), U("        1234,50"));
    EXPECT_EQ(FormatFloatAny(U("%15.2f"), -2.675), U("          -2,68"));
    // The minus sign pads on the right, and the "|" after the format is copied as it stands. The
    // exact tie 2.25 becomes 2,3, rounded commercially, where glibc's printf would write 2.2.
    EXPECT_EQ(FormatFloatAny(U("%-8.1f|"), 2.25), U("2,3     |"));
    EXPECT_EQ(FormatFloatAny(U("%d"), 2.5), U("3"));
    EXPECT_EQ(FormatFloatAny(U("%s"), 12.5), U("12,5"));
    // A text without a percent format is treated as a FormatFloat pattern.
    EXPECT_EQ(FormatFloatAny(U("#,##0.00"), 1234.5), U("1.234,50"));
}

TEST_P(Numbers, FloatToStrWritesFifteenDigitsWithDecimalComma)
{
    // Fifteen significant digits hide binary noise: 0.1 + 0.2 is stored as 0.30000000000000004 and
    // is written as "0,3". A number with sixteen digits before the comma, such as 1e15, changes to
    // exponent form, and so does the small 1.5e-7, while 1e-5 is still written out.
    struct Case { double value; const char* text; } cases[] = {
        {12.5, "12,5"}, {0, "0"}, {-0.0, "0"}, {100, "100"}, {-1234567.125, "-1234567,125"},
        {1.0 / 3, "0,333333333333333"}, {0.1 + 0.2, "0,3"}, {2.675, "2,675"},
        {999999999999999.0, "999999999999999"}, {1e15, "1E15"}, {1.5e20, "1,5E20"},
        {1e-5, "0,00001"}, {1.5e-7, "1,5E-7"}, {-2.5e-9, "-2,5E-9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToStr(c.value), U(c.text)) << c.value;
}

TEST_P(Numbers, StrToFloatReadsGermanTextOnly)
{
    // Points are accepted only as thousands separators, and digits may be missing on one side of
    // the comma, as in ",5" and "5,".
    struct Good { const char* text; double value; } good[] = {
        {"12,5", 12.5}, {"1.234,5", 1234.5}, {" -3 ", -3}, {",5", 0.5}, {"+7", 7},
        {"1,5E3", 1500}, {"1.234.567", 1234567}, {"5,", 5}, {"-0,001", -0.001},
    };
    for (const auto& c : good) {
        double v = 0;
        EXPECT_TRUE(TryStrToFloat(U(c.text), v)) << c.text;
        EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        EXPECT_DOUBLE_EQ(StrToFloat(U(c.text)), c.value) << c.text;
    }
    // A point must be followed by groups of exactly three digits. So "12.5" is an error and is not
    // quietly read as 125, and "1234.567" fails because its first group is too long.
    for (const char* bad : {"12.5", "1.23,4", "1234.567", "", " ", "abc", "1,2,3", "1e", "inf", "nan",
                            "1.", "0x10", "1e999", "- 1", "1 000", "12,5 €", "1.2345", "1.234.5678"}) {
        // The 42 is a marker: a failed TryStrToFloat must not touch the caller's variable.
        double v = 42;
        EXPECT_FALSE(TryStrToFloat(U(bad), v)) << bad;
        EXPECT_EQ(v, 42) << bad;
        EXPECT_EQ(StrToFloatDef(U(bad), -1), -1) << bad;
    }
    try {
        StrToFloat(U("abc"));
        ADD_FAILURE() << "no error";
    } catch (const ConvertError& e) {
        EXPECT_EQ(e.message(), U("'abc' ist kein gültiger Gleitkommawert"));
    }
    // What the program writes, it reads back.
    for (double v : {1234.5, -0.001, 123456789.125, 1.5e20, 2.5e-9})
        EXPECT_EQ(StrToFloat(FloatToStr(v)), v) << v;
}

TEST_P(Numbers, StrToIntAcceptsSignAndDigitsOnly)
{
    EXPECT_EQ(StrToInt(U("42")), 42);
    EXPECT_EQ(StrToInt(U(" -7 ")), -7);
    EXPECT_EQ(StrToInt(U("+3")), 3);
    // The smallest 64-bit value has no positive counterpart, so digits read as a positive number
    // and negated afterwards would overflow here. The same digits without the sign are in the list
    // of bad texts.
    EXPECT_EQ(StrToInt64(U("-9223372036854775808")), std::numeric_limits<qint64>::min());
    for (const char* bad : {"4,2", "", "-", "1e3", "0x10", "9223372036854775808"}) {
        qint64 v = 0;
        EXPECT_FALSE(TryStrToInt64(U(bad), v)) << bad;
    }
    // The text fits into 64 bits but not into 32, so the default is returned instead of a
    // truncated number.
    EXPECT_EQ(StrToIntDef(U("9999999999"), -1), -1);   // beyond Integer
    // One more than the largest 32-bit value.
    EXPECT_THROW(StrToInt(U("2147483648")), ConvertError);
    try {
        StrToInt(U("x1"));
        ADD_FAILURE() << "no error";
    } catch (const ConvertError& e) {
        EXPECT_EQ(e.message(), U("'x1' ist kein gültiger Integerwert"));
    }
    EXPECT_EQ(IntToStr(-1234567), U("-1234567"));
}

TEST_P(Numbers, IsNumericUsesAStrictDecimalPointGrammar)
{
    // The reverse of StrToFloat's grammar: the point is the decimal sign, the comma is refused,
    // and blanks are not trimmed. Digits must be ASCII, so the Arabic-Indic ones in the last row
    // do not count, and a value too large for a double is not numeric either.
    struct Case { const char* text; bool numeric; } cases[] = {
        {"12.5", true},  {"-3", true},   {"1e5", true},   {".5", true},    {"+1.5E-3", true},
        {"1.", true},    {"0", true},
        {"12,5", false}, {"", false},    {" 1", false},   {"1 ", false},   {"inf", false},
        {"nan", false},  {"0x1p3", false}, {"1e", false}, {".", false},    {"-", false},
        {"1e999", false}, {"1.2.3", false}, {"١٢", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsNumeric(U(c.text)), c.numeric) << c.text;
    EXPECT_DOUBLE_EQ(StrToFloatDot(U("12.5")), 12.5);
    EXPECT_THROW(StrToFloatDot(U("12,5")), ConvertError);
}

TEST(CodePage, Windows1252RoundTripsUmlautsAndEuro)
{
    const QString text = U("äöüß€ÄÖÜ");
    const QByteArray bytes = ToWindows1252(text);
    // One byte for each character; the euro sign is 0x80 in this code page.
    EXPECT_EQ(bytes, QByteArray("\xE4\xF6\xFC\xDF\x80\xC4\xD6\xDC"));
    EXPECT_EQ(FromWindows1252(bytes), text);

    // Every byte survives decoding and encoding again, the 0x80..0x9F block included.
    QByteArray all;
    // Built byte by byte because the zero byte belongs to the test, and a C string literal would
    // end there. The loop also covers the five codes to which Windows-1252 assigns no character,
    // such as 0x81.
    for (int b = 0; b < 256; ++b)
        all += char(b);
    EXPECT_EQ(ToWindows1252(FromWindows1252(all)), all);
    EXPECT_EQ(FromWindows1252("\x84\x93\x94\x96\x99\x9F"), U("„“”–™Ÿ"));

    // Characters outside the page become one '?' each, also outside the basic plane.
    EXPECT_EQ(ToWindows1252(U("Ω a😀b")), QByteArray("? a?b"));
    // Latin-1 has no euro sign, so it becomes '?' here although ToWindows1252 can encode it. The
    // emoji takes two UTF-16 units but still gives a single '?'.
    EXPECT_EQ(ToLatin1Strict(U("ä€😀")), QByteArray("\xE4??"));
}

// German dictionary order whatever the machine's locale: umlauts with their base letters,
// case ignored (by character codes "Ä", "ä" and "ü" would come after every plain letter).
class GermanOrder : public LocaleTest {};
INSTANTIATE_TEST_SUITE_P(Locales, GermanOrder, ::testing::Values(LocaleKind::C, LocaleKind::German),
                         zl24::test::LocaleName);

TEST_P(GermanOrder, UmlautsSortWithTheirBaseLetters)
{
    // In "Schüler" and "Schuster" the ü counts as u, so the next letters decide, l before s. The
    // last row compares a word with a longer one that begins with the same base letters: the
    // shorter comes first.
    const struct {
        const char* before;
        const char* after;
    } rows[] = {
        {"Bäcker", "Buchhalter"},
        {"Ärztin", "Bäcker"},
        {"Schüler", "Schuster"},
        {"Schreiner", "Schüler"},
        {"apotheker", "Bäcker"},
        {"Müller", "Mutter"},
        {"Bauer", "bäuerin"},
    };
    for (const auto& r : rows) {
        const QString a = QString::fromUtf8(r.before), b = QString::fromUtf8(r.after);
        EXPECT_LT(CompareTextGerman(a, b), 0) << r.before << " / " << r.after;
        // The swapped call must give the opposite sign, since a sort relies on both directions
        // agreeing.
        EXPECT_GT(CompareTextGerman(b, a), 0) << r.after << " / " << r.before;
    }
    // Words that differ only in case compare as equal, so this comparison alone does not fix their
    // order in a list.
    EXPECT_EQ(CompareTextGerman(QStringLiteral("Maler"), QStringLiteral("maler")), 0);
}
