/*
 * Turns numbers and date-times into German display text and back, rounds amounts and converts text
 * to and from single-byte code pages. Numbers are written by way of Decimal, a string of decimal
 * digits on which rounding is done, so results follow the digits a user sees and not the binary
 * value. Numbers are read into NumberParts by one of two grammars, with decimal comma or decimal
 * point, which share their ending and the conversion to double. Date patterns are interpreted by
 * one loop that calls itself for composite tokens, and date texts go through one parser.
 * RoundCommercial uses both number paths, writing digits and reading them back.
 */
#include "platform/format/format.h"

#include <QCollator>
#include <QLocale>
#include <QRegularExpression>
#include <QVector>
#include <charconv>
#include <climits>
#include <cmath>
#include <string>

namespace zl24 {

// ---------------------------------------------------------------------------------------
// Regional names

namespace fmt {

QString ShortDateFormat()
{
    return QStringLiteral("dd.mm.yyyy");
}

QString LongMonthName(int month)
{
    // März holds a character outside ASCII, so this table is read as UTF-8, while the other name
    // tables are plain ASCII. A month outside 1 to 12 gives an empty text.
    static const char* const names[12] = {"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                                          "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
    return month >= 1 && month <= 12 ? QString::fromUtf8(names[month - 1]) : QString();
}

QString ShortMonthName(int month)
{
    static const char* const names[12] = {"Jan", "Feb", "Mrz", "Apr", "Mai", "Jun",
                                          "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
    return month >= 1 && month <= 12 ? QString::fromLatin1(names[month - 1]) : QString();
}

QString LongDayName(int isoDay)
{
    static const char* const names[7] = {"Montag",  "Dienstag", "Mittwoch", "Donnerstag",
                                         "Freitag", "Samstag",  "Sonntag"};
    return isoDay >= 1 && isoDay <= 7 ? QString::fromLatin1(names[isoDay - 1]) : QString();
}

QString ShortDayName(int isoDay)
{
    static const char* const names[7] = {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};
    return isoDay >= 1 && isoDay <= 7 ? QString::fromLatin1(names[isoDay - 1]) : QString();
}

}  // namespace fmt

namespace {

// FormatDateTime feeds these patterns back into itself for the long d and the t tokens, so they
// must not contain those tokens or c, or the recursion would not end.
const QString LongDateFormat = QStringLiteral("dddd, d. mmmm yyyy");
const QString ShortTimeFormat = QStringLiteral("hh:nn");
const QString LongTimeFormat = QStringLiteral("hh:nn:ss");

// ---------------------------------------------------------------------------------------
// Decimal digits of a double: value = 0.d1d2d3... * 10^exponent. The digits are the value
// correctly rounded to 15 significant digits (the precision the program shows), so a
// value such as 2.675, stored a hair below, reads "2675" and rounds like its text.

constexpr int Precision = 15;

// The point stands before the first digit: 1234.5 is "12345" with exponent 4, and 0.05 is "5" with
// exponent -1. The first digit is never 0, and zero has empty digits, exponent 0 and no sign.
struct Decimal {
    bool negative = false;
    std::string digits;   // no leading or trailing zeros; empty for zero
    int exponent = 0;

    bool isZero() const { return digits.empty(); }
};

// Trailing zeros can go without touching the exponent, because the digits are anchored at their
// left end. A value rounded away to nothing also loses its sign, which keeps "-0,00" from being
// written.
void Normalize(Decimal& d)
{
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    if (d.digits.empty()) {
        d.exponent = 0;
        d.negative = false;
    }
}

// NaN and infinity come back as zero, so callers that must show them test for them first. 2.675 is
// written as "2.67500000000000e+00" and ends as digits "2675" with exponent 1.
Decimal ToDecimal(double value)
{
    Decimal d;
    if (value == 0 || !std::isfinite(value))
        return d;
    d.negative = value < 0;
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, Precision - 1);
    const std::string text(buf, res.ptr);   // "d.dddde+XX"
    const auto e = text.find('e');
    for (size_t i = 0; i < e; ++i)
        if (text[i] != '.')
            d.digits += text[i];
    // One more than the printed exponent, since the point moves from behind the first digit to
    // before it.
    d.exponent = std::stoi(text.substr(e + 1)) + 1;
    Normalize(d);
    return d;
}

// Keeps `keep` significant digits, rounding half away from zero on the digit text.
void KeepDigits(Decimal& d, int keep)
{
    if (keep >= int(d.digits.size()))
        return;
    // The first digit lies at least one place below the rounding digit, so the value is less than
    // half a unit and becomes zero: 0.0009 at two decimals has exponent -3 and keep -1.
    if (keep < 0) {
        d = Decimal();
        return;
    }
    // With keep 0 this looks at the first digit: 0.005 at two decimals has exponent -2 and rounds
    // up to "1" with exponent -1, which is 0.01.
    const bool up = d.digits[size_t(keep)] >= '5';
    d.digits.resize(size_t(keep));
    if (up) {
        // A nine that takes the carry becomes a trailing zero, which is not stored, so it is
        // simply dropped. When nothing is left, the number gains a place: 9.996 at two decimals
        // keeps "999" and turns into "1" with exponent 2, which is 10.
        while (!d.digits.empty() && d.digits.back() == '9')
            d.digits.pop_back();
        if (d.digits.empty()) {
            d.digits = "1";
            d.exponent += 1;
        } else {
            d.digits.back() = char(d.digits.back() + 1);
        }
    }
    Normalize(d);
}

void RoundToDecimals(Decimal& d, int decimals)
{
    // The exponent is the count of digits before the point. For 2.675 and two decimals, 1 + 2 = 3
    // digits stay, and the 5 behind them makes "267" into "268".
    KeepDigits(d, d.exponent + decimals);
}

// Integer digits of a rounded decimal ("" for values below one).
std::string IntegerDigits(const Decimal& d)
{
    if (d.exponent <= 0)
        return {};
    std::string s = d.digits.substr(0, size_t(std::min<int>(d.exponent, int(d.digits.size()))));
    // Restores the zeros that Normalize removed: 1200 is stored as "12" with exponent 4.
    s.append(size_t(d.exponent) - s.size(), '0');
    return s;
}

// Fraction digits of a rounded decimal, without trailing zeros.
std::string FractionDigits(const Decimal& d)
{
    if (d.isZero())
        return {};
    if (d.exponent >= 0)
        return int(d.digits.size()) > d.exponent ? d.digits.substr(size_t(d.exponent)) : std::string();
    // A negative exponent stands for zeros right after the point: 0.05 gives "05".
    return std::string(size_t(-d.exponent), '0') + d.digits;
}

QString SpecialValue(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

QString Grouped(const std::string& intDigits)
{
    QString out;
    const int n = int(intDigits.size());
    for (int i = 0; i < n; ++i) {
        out += QLatin1Char(intDigits[size_t(i)]);
        const int rest = n - i - 1;
        if (rest > 0 && rest % 3 == 0)
            out += fmt::ThousandSeparator;
    }
    return out;
}

// Plain fixed-point text with a decimal comma and exactly `decimals` decimals.
QString FixedText(double value, int decimals, bool grouping)
{
    // The sign is read after rounding, so -0.001 at two decimals is written "0,00".
    Decimal d = ToDecimal(value);
    RoundToDecimals(d, decimals);
    std::string intDigits = IntegerDigits(d);
    if (intDigits.empty())
        intDigits = "0";
    std::string frac = FractionDigits(d);
    frac.append(size_t(std::max(0, decimals - int(frac.size()))), '0');
    QString out = d.negative ? QStringLiteral("-") : QString();
    out += grouping ? Grouped(intDigits) : QString::fromLatin1(intDigits.data(), int(intDigits.size()));
    if (decimals > 0)
        out += fmt::DecimalSeparator + QString::fromLatin1(frac.data(), int(frac.size()));
    return out;
}

// ---------------------------------------------------------------------------------------
// FormatFloat patterns

QStringList SplitSections(const QString& pattern)
{
    QStringList sections;
    QString current;
    // Holds the open quote character, null outside quotes. A semicolon inside quotes does not
    // split, and only the same character closes a quote. The quotes stay in the section, since
    // Analyze and ApplySection interpret them again.
    QChar quote;
    for (const QChar c : pattern) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u';') {
            sections << current;
            current.clear();
            continue;
        }
        current += c;
    }
    sections << current;
    return sections;
}

// For "#,##0.00" this holds intCount 4, minInt 1, decCount 2, minDec 2 and grouping set.
struct SectionInfo {
    int intCount = 0;      // digit placeholders before the decimal point
    int minInt = 0;        // of those, the ones from the first '0' on
    int decCount = 0;      // digit placeholders after the decimal point
    int minDec = 0;        // up to the last '0' after the point
    bool grouping = false;
    bool scientific = false;
    bool hasPlaceholders = false;
};

bool IsExponentAt(const QString& s, int i)
{
    // An E without a sign behind it is literal text, so a unit or word with an e does not switch
    // to scientific notation.
    return (s[i] == u'E' || s[i] == u'e') && i + 1 < s.size() && (s[i + 1] == u'+' || s[i + 1] == u'-');
}

SectionInfo Analyze(const QString& s)
{
    SectionInfo info;
    bool point = false;
    int firstIntZero = -1;
    for (int i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'"' || c == u'\'') {
            // A quote that is never closed runs to the end of the section. ApplySection must skip
            // quotes in the same way, or its placeholders would no longer match these counts.
            const int end = s.indexOf(c, i + 1);
            i = end < 0 ? int(s.size()) : end;
            continue;
        }
        if (c == u'0' || c == u'#') {
            info.hasPlaceholders = true;
            if (!point) {
                // Each placeholder after the first 0 is mandatory as well, so "0##" has minInt 3.
                if (c == u'0' && firstIntZero < 0)
                    firstIntZero = info.intCount;
                ++info.intCount;
            } else {
                ++info.decCount;
                if (c == u'0')
                    info.minDec = info.decCount;
            }
        } else if (c == u'.') {
            point = true;
        } else if (c == u',') {
            // A comma anywhere before the exponent turns grouping on; its position does not
            // matter.
            info.grouping = true;
        } else if (IsExponentAt(s, i)) {
            info.scientific = true;
            break;   // the rest are exponent digits and literal text
        }
    }
    info.minInt = firstIntZero < 0 ? 0 : info.intCount - firstIntZero;
    return info;
}

// Applies one section to an absolute value that is already rounded (digits of `d`).
QString ApplySection(const QString& s, const SectionInfo& info, const Decimal& d, bool minus)
{
    std::string intDigits;
    std::string frac;
    int shownExponent = 0;
    // Scientific notation fills all integer placeholders and moves the rest into the exponent.
    // 1234.5 with "0.00E+00" arrives as "123" with exponent 4: "1" before the point, "23" after
    // it, shown exponent 4 - 1 = 3, so "1,23E+03".
    if (info.scientific) {
        if (!d.isZero())
            shownExponent = d.exponent - info.intCount;
        intDigits = d.digits.substr(0, size_t(std::min<int>(info.intCount, int(d.digits.size()))));
        intDigits.append(size_t(info.intCount) - intDigits.size(), '0');
        if (int(d.digits.size()) > info.intCount)
            frac = d.digits.substr(size_t(info.intCount));
    } else {
        intDigits = IntegerDigits(d);
        frac = FractionDigits(d);
        // Without a 0 before the point nothing is added: 0.5 reads ",50" with "#.00" and "0,50"
        // with "0.00".
        if (int(intDigits.size()) < info.minInt)
            intDigits.insert(0, size_t(info.minInt - int(intDigits.size())), '0');
    }
    // Digits carry no trailing zeros, so those demanded by a 0 in the pattern are put back here.
    frac.append(size_t(std::max(0, info.minDec - int(frac.size()))), '0');

    const bool grouping = info.grouping && !info.scientific;
    const int n = int(intDigits.size());
    QString out = minus ? QStringLiteral("-") : QString();
    // Grouping depends on how many digits still follow, not on the pattern, so literal text
    // between placeholders does not shift the separators.
    auto emitDigit = [&](int idx) {
        out += QLatin1Char(intDigits[size_t(idx)]);
        const int rest = n - idx - 1;
        if (grouping && rest > 0 && rest % 3 == 0)
            out += fmt::ThousandSeparator;
    };

    int intSeen = 0;
    int decSeen = 0;
    bool point = false;
    bool leadingDone = false;   // digits beyond the placeholders are written at the first one
    // Also called at the point and at the exponent, so a pattern without integer placeholders
    // still shows the whole part: 12.5 with ".00" gives "12,50".
    auto emitLeading = [&] {
        if (leadingDone)
            return;
        leadingDone = true;
        for (int idx = 0; idx < n - info.intCount; ++idx)
            emitDigit(idx);
    };

    for (int i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'"' || c == u'\'') {
            const int end = s.indexOf(c, i + 1);
            out += s.mid(i + 1, (end < 0 ? s.size() : end) - i - 1);
            i = end < 0 ? int(s.size()) : end;
            continue;
        }
        if (info.scientific && IsExponentAt(s, i)) {
            emitLeading();
            const bool alwaysSign = s[i + 1] == u'+';
            int expDigits = 0;
            int j = i + 2;
            // The zeros after the sign set the least width of the exponent, so 3 with "00" is
            // written "03".
            while (j < s.size() && s[j] == u'0') {
                ++expDigits;
                ++j;
            }
            out += s[i];
            if (shownExponent < 0)
                out += u'-';
            else if (alwaysSign)
                out += u'+';
            out += QString::number(std::abs(shownExponent)).rightJustified(expDigits, u'0');
            out += s.mid(j);   // what follows the exponent is literal text
            break;
        }
        if ((c == u'0' || c == u'#') && !point) {
            emitLeading();
            // Aligns digits and placeholders at the right. 42 with "###0" gives -2 and -1 for the
            // first two placeholders, which write nothing, then 0 and 1. 1234 with "00" starts at
            // 2, after emitLeading has written the digits 0 and 1.
            const int idx = n - (info.intCount - intSeen);
            ++intSeen;
            if (idx >= 0)
                emitDigit(idx);
        } else if ((c == u'0' || c == u'#') && point) {
            // A # past the last stored digit writes nothing: 2.5 with "0.0##" gives "2,5".
            if (decSeen < int(frac.size()))
                out += QLatin1Char(frac[size_t(decSeen)]);
            ++decSeen;
        } else if (c == u'.' && !point) {
            emitLeading();
            point = true;
            // The decimal comma appears only if a digit follows it, so 3 with "0.##" is "3".
            if (!frac.empty())
                out += fmt::DecimalSeparator;
        } else if (c == u',') {
            // marks thousands grouping; not written itself
        } else {
            out += c;
        }
    }
    return out;
}

// Rounds to the precision of this section before anything is written. The flag zero reports that
// no digit survived, which lets FormatFloat choose again; a section of pure text never sets it, so
// its text is kept.
QString FormatWithSection(const QString& section, double absValue, bool minus, bool& zero)
{
    const SectionInfo info = Analyze(section);
    Decimal d = ToDecimal(absValue);
    if (info.scientific)
        KeepDigits(d, std::max(1, info.intCount + info.decCount));
    else
        RoundToDecimals(d, info.decCount);
    zero = d.isZero() && info.hasPlaceholders;
    return ApplySection(section, info, d, minus && !d.isZero());
}

// ---------------------------------------------------------------------------------------
// Number texts

struct NumberParts {
    // Digits are plain ASCII without separators, and the exponent is the one typed in the text.
    bool negative = false;
    std::string intDigits;
    std::string fracDigits;
    long exponent = 0;
};

// Converts parts to a double without any locale; false when the value overflows.
bool PartsToDouble(const NumberParts& p, double& out)
{
    const std::string all = p.intDigits + p.fracDigits;
    const auto first = all.find_first_not_of('0');
    // All digits zero gives a positive zero, even after a minus sign or with a huge exponent.
    if (first == std::string::npos) {
        out = 0.0;
        return true;
    }
    // Power of ten of the first non-zero digit, counted as in Decimal: "0.05" gives 1 - 2 = -1. It
    // settles extreme exponents early; too large is an error, too small becomes 0.
    const long magnitude = long(p.intDigits.size()) - long(first) + p.exponent;
    if (magnitude > 310)
        return false;
    if (magnitude < -330) {
        out = 0.0;
        return true;
    }
    std::string text = (p.intDigits.empty() ? std::string("0") : p.intDigits);
    if (!p.fracDigits.empty())
        text += "." + p.fracDigits;
    if (p.exponent != 0)
        text += "e" + std::to_string(p.exponent);
    double v = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
    if (res.ptr != text.data() + text.size())
        return false;
    // from_chars reports overflow and underflow with the same code and leaves v unchanged, so the
    // magnitude has to tell them apart.
    if (res.ec == std::errc::result_out_of_range) {
        if (magnitude > 0)
            return false;
        v = 0.0;
    } else if (res.ec != std::errc() || !std::isfinite(v)) {
        return false;
    }
    out = p.negative ? -v : v;
    return true;
}

bool IsDigit(QChar c)
{
    // Only ASCII digits count. QChar::isDigit would also accept those of other scripts, for which
    // subtracting '0' gives no digit value.
    return c >= u'0' && c <= u'9';
}

// Reads "[eE][+-]digits" at i; the exponent saturates far beyond any double.
bool ReadExponent(const QString& s, int& i, long& exponent)
{
    // A missing exponent is a success and leaves the value 0, whereas an e without digits behind
    // it is an error.
    if (i >= s.size() || (s[i] != u'e' && s[i] != u'E'))
        return true;
    ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
        neg = s[i++] == u'-';
    if (i >= s.size() || !IsDigit(s[i]))
        return false;
    long e = 0;
    while (i < s.size() && IsDigit(s[i])) {
        // Growth stops once e reaches 100000, so it never exceeds 999999. The remaining digits are
        // still consumed, because FinishNumber demands that the whole text is used up.
        if (e < 100000)
            e = e * 10 + (s[i].unicode() - u'0');
        ++i;
    }
    exponent = neg ? -e : e;
    return true;
}

std::string ReadDigits(const QString& s, int& i)
{
    std::string out;
    while (i < s.size() && IsDigit(s[i]))
        out += char(s[i++].unicode());
    return out;
}

// The rest of a number after its whole part: fraction after the decimal separator,
// exponent, end of the text; then the value.
bool FinishNumber(const QString& s, int i, QChar decimal, NumberParts& p, double& out)
{
    if (i < s.size() && s[i] == decimal) {
        ++i;
        p.fracDigits = ReadDigits(s, i);
    }
    // One side of the separator may be empty, so "5," and ",5" are numbers, but a lone sign or
    // separator is not.
    if (p.intDigits.empty() && p.fracDigits.empty())
        return false;
    if (!ReadExponent(s, i, p.exponent) || i != s.size())
        return false;
    return PartsToDouble(p, out);
}

// German grammar: [sign] digits with optional thousands dots in groups of three,
// optional decimal comma and digits, optional exponent; blanks around it.
bool ParseGermanFloat(const QString& text, double& out)
{
    const QString s = text.trimmed();
    NumberParts p;
    int i = 0;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
        p.negative = s[i++] == u'-';
    p.intDigits = ReadDigits(s, i);
    if (i < s.size() && s[i] == fmt::ThousandSeparator) {
        // Once a thousands dot is used, the first group has one to three digits and each later one
        // exactly three. "1.234" is therefore 1234, while "1.5" and "1234.567" are refused and not
        // taken for decimals.
        if (p.intDigits.empty() || p.intDigits.size() > 3)
            return false;
        while (i < s.size() && s[i] == fmt::ThousandSeparator) {
            ++i;
            const std::string group = ReadDigits(s, i);
            if (group.size() != 3)
                return false;
            p.intDigits += group;
        }
    }
    return FinishNumber(s, i, fmt::DecimalSeparator, p, out);
}

// Grammar with a decimal point and nothing around it (the program's own number texts).
bool ParseDotFloat(const QString& s, double& out)
{
    // Blanks are not trimmed and thousands separators are unknown here, so " 1.5" and "1,5" both
    // fail.
    NumberParts p;
    int i = 0;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
        p.negative = s[i++] == u'-';
    p.intDigits = ReadDigits(s, i);
    return FinishNumber(s, i, u'.', p, out);
}

QString FloatErrorText(const QString& text)
{
    return QStringLiteral("'%1' ist kein gültiger Gleitkommawert").arg(text);
}

QString IntErrorText(const QString& text)
{
    return QStringLiteral("'%1' ist kein gültiger Integerwert").arg(text);
}

QString DateErrorText(const QString& text)
{
    return QStringLiteral("'%1' ist kein gültiges Datum").arg(text);
}

QString Pad(int value, int width)
{
    return QString::number(value).rightJustified(width, u'0');
}

}  // namespace

// ---------------------------------------------------------------------------------------

QString FormatFloat(const QString& pattern, double value)
{
    if (!std::isfinite(value))
        return SpecialValue(value);
    if (pattern.isEmpty())
        return FloatToStr(value);
    const QStringList sections = SplitSections(pattern);
    const bool negative = value < 0;
    int index = 0;
    // An empty or absent negative section falls back to the first one, which then writes the minus
    // sign itself.
    if (negative && sections.size() > 1 && !sections[1].isEmpty())
        index = 1;
    const bool zeroSection = sections.size() > 2 && !sections[2].isEmpty();
    bool zero = false;
    if (value == 0 && zeroSection)
        return FormatWithSection(sections[2], 0.0, false, zero);
    // The section of the value's sign writes no minus sign of its own when it is the
    // negative section; a value that rounds to zero is written as zero without a sign.
    const QString out = FormatWithSection(sections[index], std::fabs(value), negative && index == 0, zero);
    if (!zero)
        return out;
    // Formats again when rounding left zero. -0.001 with "0.00;(0.00)" first yields "(0,00)" and
    // is then written with the first section as "0,00".
    if (zeroSection)
        return FormatWithSection(sections[2], 0.0, false, zero);
    return FormatWithSection(sections[0], 0.0, false, zero);
}

// Patterns that do not fit the C form, including those with a second percent sign, go to
// FormatFloat. Both forms write a decimal comma.
QString FormatFloatAny(const QString& pattern, double value)
{
    // C style: text, then %[-][0][width][.precision](f|d|s), then text.
    static const QRegularExpression re(QStringLiteral("^([^%]*)%(-?)(0?)([0-9]*)(?:\\.([0-9]+))?([fds])([^%]*)$"));
    const QRegularExpressionMatch m = re.match(pattern);
    if (!m.hasMatch())
        return FormatFloat(pattern, value);
    const bool left = !m.captured(2).isEmpty();
    // Left alignment wins over zero padding, as in printf.
    const bool zeros = !m.captured(3).isEmpty() && !left;
    // The caps on width and decimals bound the length of the text that a pattern can ask for.
    const int width = m.captured(4).isEmpty() ? 0 : std::min(m.captured(4).toInt(), 1000);
    const QChar conv = m.captured(6).at(0);
    QString body;
    if (!std::isfinite(value)) {
        body = SpecialValue(value);
    } else if (conv == u'f') {
        const int decimals = m.captured(5).isEmpty() ? 6 : std::min(m.captured(5).toInt(), 30);
        body = FixedText(value, decimals, false);
    } else if (conv == u'd') {
        // Rounds to a whole number on the decimal digits, so 2.5 gives "3"; a precision in the
        // pattern has no effect for d and s.
        body = FixedText(value, 0, false);
    } else {
        body = FloatToStr(value);
    }
    if (body.size() < width) {
        if (left)
            body = body.leftJustified(width, u' ');
        else if (zeros && conv != u's') {
            // Zeros go between the sign and the digits: "%08.2f" turns -3.14159 into "-3,14" and
            // then into "-0003,14".
            const bool sign = body.startsWith(u'-');
            body = (sign ? QStringLiteral("-") : QString()) + body.mid(sign ? 1 : 0).rightJustified(width - (sign ? 1 : 0), u'0');
        } else
            body = body.rightJustified(width, u' ');
    }
    return m.captured(1) + body + m.captured(7);
}

QString FloatToStr(double value)
{
    if (!std::isfinite(value))
        return SpecialValue(value);
    const Decimal d = ToDecimal(value);
    if (d.isZero())
        return QStringLiteral("0");
    QString out = d.negative ? QStringLiteral("-") : QString();
    // The exponent counts from before the first digit, so the printed one is lower by one. 1e14
    // has exponent 15 and is written in full, 1e15 becomes "1E15"; 0.00001 stays "0,00001" and
    // 0.000001 becomes "1E-6".
    if (d.exponent > Precision || d.exponent < -4) {
        out += QLatin1Char(d.digits[0]);
        if (d.digits.size() > 1)
            out += fmt::DecimalSeparator + QString::fromLatin1(d.digits.data() + 1, int(d.digits.size()) - 1);
        out += QStringLiteral("E") + QString::number(d.exponent - 1);
        return out;
    }
    const std::string intDigits = IntegerDigits(d);
    const std::string frac = FractionDigits(d);
    out += intDigits.empty() ? QStringLiteral("0") : QString::fromLatin1(intDigits.data(), int(intDigits.size()));
    if (!frac.empty())
        out += fmt::DecimalSeparator + QString::fromLatin1(frac.data(), int(frac.size()));
    return out;
}

bool TryStrToFloat(const QString& text, double& out)
{
    return ParseGermanFloat(text, out);
}

double StrToFloat(const QString& text)
{
    double v = 0;
    if (!ParseGermanFloat(text, v))
        throw ConvertError(FloatErrorText(text));
    return v;
}

double StrToFloatDef(const QString& text, double def)
{
    double v = 0;
    return ParseGermanFloat(text, v) ? v : def;
}

// Accepts blanks around the number and a sign, but no thousands dots. The output is left untouched
// on failure.
bool TryStrToInt64(const QString& text, qint64& out)
{
    const QString s = text.trimmed();
    int i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
        neg = s[i++] == u'-';
    if (i >= s.size())
        return false;
    quint64 v = 0;
    // The digits are gathered unsigned, since the smallest qint64 has a magnitude one above the
    // largest.
    const quint64 limit = neg ? quint64(LLONG_MAX) + 1 : quint64(LLONG_MAX);
    for (; i < s.size(); ++i) {
        if (!IsDigit(s[i]))
            return false;
        const quint64 digit = s[i].unicode() - u'0';
        // Tests before multiplying that v * 10 + digit stays within the limit, so the product
        // cannot wrap around.
        if (v > (limit - digit) / 10)
            return false;
        v = v * 10 + digit;
    }
    // Negation is done unsigned, because the magnitude of the smallest qint64 has no positive
    // qint64.
    out = neg ? qint64(0 - v) : qint64(v);
    return true;
}

qint64 StrToInt64(const QString& text)
{
    qint64 v = 0;
    if (!TryStrToInt64(text, v))
        throw ConvertError(IntErrorText(text));
    return v;
}

int StrToInt(const QString& text)
{
    qint64 v = 0;
    // A number outside the int range gets the same error as a text that is no number.
    if (!TryStrToInt64(text, v) || v < INT_MIN || v > INT_MAX)
        throw ConvertError(IntErrorText(text));
    return int(v);
}

int StrToIntDef(const QString& text, int def)
{
    qint64 v = 0;
    if (!TryStrToInt64(text, v) || v < INT_MIN || v > INT_MAX)
        return def;
    return int(v);
}

QString IntToStr(qint64 value)
{
    return QString::number(value);
}

QString FormatCurrency(double value)
{
    // 1234.5 gives "1.234,50 €"; the blank and the sign are literal text of the pattern.
    return FormatFloat(QStringLiteral("#,##0.00 €"), value);
}

// ---------------------------------------------------------------------------------------
// Dates

QString FormatDateTime(const QString& pattern, TDateTime dt)
{
    const QString p = pattern.isEmpty() ? QStringLiteral("c") : pattern;
    int year, month, day, hour, minute, second, msec;
    DecodeDate(dt, year, month, day);
    DecodeTime(dt, hour, minute, second, msec);

    // With an am/pm marker the hours run from 1 to 12.
    const QString lower = p.toLower();
    // Decided for the whole pattern in advance, since the marker usually stands behind the hour it
    // affects.
    const bool twelve = lower.contains(QStringLiteral("am/pm")) || lower.contains(QStringLiteral("a/p"));

    QString out;
    // Remembers the last token so that m after h means minutes. Separators and quoted text leave
    // it alone, so "hh:mm" works; the minutes are stored as N, which makes a later m a month
    // again.
    QChar lastToken;
    for (int i = 0; i < p.size();) {
        const QChar c = p[i];
        if (c == u'"' || c == u'\'') {
            const int end = p.indexOf(c, i + 1);
            out += p.mid(i + 1, (end < 0 ? p.size() : end) - i - 1);
            i = end < 0 ? int(p.size()) : end + 1;
            continue;
        }
        if (c == u'/') {
            out += fmt::DateSeparator;
            ++i;
            continue;
        }
        if (c == u':') {
            out += fmt::TimeSeparator;
            ++i;
            continue;
        }
        const QChar upper = c.toUpper();
        if (upper == u'A') {
            if (p.mid(i, 5).compare(QStringLiteral("am/pm"), Qt::CaseInsensitive) == 0) {
                QString marker = hour < 12 ? QStringLiteral("am") : QStringLiteral("pm");
                out += c.isUpper() ? marker.toUpper() : marker;
                i += 5;
                continue;
            }
            if (p.mid(i, 3).compare(QStringLiteral("a/p"), Qt::CaseInsensitive) == 0) {
                const QChar marker = hour < 12 ? u'a' : u'p';
                out += c.isUpper() ? marker.toUpper() : marker;
                i += 3;
                continue;
            }
        }
        if (!QStringLiteral("YMDHNSZTC").contains(upper)) {
            if (upper >= u'A' && upper <= u'Z')
                lastToken = upper;   // any letter ends an hour: "h" ... "m" is minutes only right after it
            out += c;
            ++i;
            continue;
        }
        int count = 1;
        // Upper and lower case count as one run, so "Dd" is the same as "dd".
        while (i + count < p.size() && p[i + count].toUpper() == upper)
            ++count;
        i += count;
        QChar token = upper;
        if (token == u'M' && lastToken == u'H')
            token = u'N';
        lastToken = token;
        switch (token.unicode()) {
        case u'Y':
            out += count <= 2 ? Pad(year % 100, 2) : Pad(year, 4);
            break;
        case u'M':
            if (count == 1)
                out += QString::number(month);
            else if (count == 2)
                out += Pad(month, 2);
            else if (count == 3)
                out += fmt::ShortMonthName(month);
            else
                out += fmt::LongMonthName(month);
            break;
        case u'D':
            // The count is the least width: day 5 is "5" for d and "05" for dd, and day 15 is "15"
            // for both.
            if (count <= 2)
                out += Pad(day, count);
            else if (count == 3)
                out += fmt::ShortDayName(DayOfWeekIso(dt));
            else if (count == 4)
                out += fmt::LongDayName(DayOfWeekIso(dt));
            else if (count == 5)
                out += FormatDateTime(fmt::ShortDateFormat(), dt);
            else
                out += FormatDateTime(LongDateFormat, dt);
            break;
        case u'H': {
            int h = hour;
            if (twelve) {
                // Hour 0 and hour 12 both show as 12, and 13 shows as 1.
                h = hour % 12;
                if (h == 0)
                    h = 12;
            }
            out += Pad(h, std::min(count, 2));
            break;
        }
        case u'N':
            out += Pad(minute, std::min(count, 2));
            break;
        case u'S':
            out += Pad(second, std::min(count, 2));
            break;
        case u'Z':
            out += count >= 3 ? Pad(msec, 3) : QString::number(msec);
            break;
        case u'T':
            out += FormatDateTime(count == 1 ? ShortTimeFormat : LongTimeFormat, dt);
            break;
        case u'C':
            out += DateTimeToStr(dt);
            break;
        }
    }
    return out;
}

QString DateToStr(TDateTime dt)
{
    return FormatDateTime(fmt::ShortDateFormat(), dt);
}

QString TimeToStr(TDateTime dt)
{
    return FormatDateTime(LongTimeFormat, dt);
}

QString DateTimeToStr(TDateTime dt)
{
    QString out = DateToStr(dt);
    // TimeOf counts in whole milliseconds, so the comparison with 0 is exact. A time of under one
    // second is still appended and reads 00:00:00.
    if (TimeOf(dt) != 0)
        out += u' ' + TimeToStr(dt);
    return out;
}

namespace {

// Matches the whole trimmed text and writes out only on success. If allowTime is false, a text
// with a time is refused and the time is not dropped.
bool ParseDateText(const QString& text, bool allowTime, TDateTime& out)
{
    static const QRegularExpression re(QStringLiteral(
        "^([0-9]{1,2})\\.([0-9]{1,2})\\.([0-9]{1,2}|[0-9]{4})"
        "(?:[ \\t]+([0-9]{1,2}):([0-9]{1,2})(?::([0-9]{1,2}))?)?$"));
    const QRegularExpressionMatch m = re.match(text.trimmed());
    if (!m.hasMatch())
        return false;
    const QString yearText = m.captured(3);
    int year = yearText.toInt();
    // The number of digits decides, not the value: "49" is 2049 and "50" is 1950, but "0049" stays
    // the year 49.
    if (yearText.size() <= 2)
        year += year < 50 ? 2000 : 1900;
    TDateTime date = 0;
    if (!TryEncodeDate(year, m.captured(2).toInt(), m.captured(1).toInt(), date))
        return false;
    TDateTime time = 0;
    if (m.hasCaptured(4)) {
        if (!allowTime)
            return false;
        const int seconds = m.hasCaptured(6) ? m.captured(6).toInt() : 0;
        if (!TryEncodeTime(m.captured(4).toInt(), m.captured(5).toInt(), seconds, 0, time))
            return false;
    }
    // Adding date and time would go wrong for days before 30 December 1899, where the fraction
    // counts away from zero.
    out = ComposeDateTime(date, time);
    return true;
}

}  // namespace

bool TryStrToDate(const QString& text, TDateTime& out)
{
    return ParseDateText(text, false, out);
}

bool TryStrToDateTime(const QString& text, TDateTime& out)
{
    return ParseDateText(text, true, out);
}

TDateTime StrToDate(const QString& text)
{
    TDateTime v = 0;
    if (!ParseDateText(text, false, v))
        throw ConvertError(DateErrorText(text));
    return v;
}

TDateTime StrToDateTime(const QString& text)
{
    TDateTime v = 0;
    if (!ParseDateText(text, true, v))
        throw ConvertError(DateErrorText(text));
    return v;
}

// ---------------------------------------------------------------------------------------
// Rounding

double RoundCommercial(int decimals, bool plain, double value)
{
    if (!std::isfinite(value))
        return value;
    decimals = std::clamp(decimals, 0, 15);
    double p = 1.0;
    for (int i = 0; i < decimals; ++i)
        p *= 10.0;
    double result;
    if (plain) {
        // The plain way sends ties to the even digit and works on the binary product; the other
        // way rounds half away from zero on decimal digits.
        result = double(RoundBankers(value * p)) / p;
    } else {
        // The scaled fraction is written with eight decimals and read back, so that
        // representation error beyond them never decides the rounding.
        const double f = Frac(value) * p;
        Decimal d = ToDecimal(f);
        // For 2.675 and two decimals f is slightly below 67.5; the digits make it 67.5 exactly, so
        // digit is 5, cents 68 and the result 268 / 100 = 2.68.
        RoundToDecimals(d, 8);
        NumberParts parts;
        parts.negative = d.negative;
        parts.intDigits = IntegerDigits(d);
        parts.fracDigits = FractionDigits(d);
        double b = 0;
        PartsToDouble(parts, b);
        // First decimal of b, which alone decides the rounding. It is zero or negative for
        // negative values, hence the absolute value below: -7.944 gives b = -94.4, digit -4 and
        // cents -94.
        const qint64 digit = Trunc(Frac(b) * 10);
        double cents;   // the kept part of the scaled fraction, a whole number
        if (value >= 0)
            cents = digit < 5 ? Int(b) : Int(b + 1);
        else
            cents = std::llabs(digit) < 5 ? Int(b) : Int(b - 1);
        // Int(value) + cents / p, but with one division of an exact whole number, so
        // that the result is the double nearest to the rounded amount (-7.944 gives
        // exactly the double of -7.94, not one unit in the last place beside it).
        const double whole = Int(value) * p + cents;
        // From 2^53 on a double no longer holds every whole number, so the quotient would lose its
        // exact numerator and the parts are added instead.
        if (std::fabs(whole) < 9007199254740992.0)
            result = whole / p;
        else
            result = Int(value) + cents / p;
    }
    // Negative zero compares equal to 0 and is replaced, so -0.001 does not come back as -0.
    return result == 0 ? 0.0 : result;
}

bool IsNumeric(const QString& text)
{
    // Follows the decimal point grammar, so "1.5" is numeric and "1,5" is not, the opposite of
    // TryStrToFloat.
    double v = 0;
    return ParseDotFloat(text, v);
}

double StrToFloatDot(const QString& text)
{
    double v = 0;
    if (!ParseDotFloat(text, v))
        throw ConvertError(FloatErrorText(text));
    return v;
}

// ---------------------------------------------------------------------------------------
// Code pages

namespace {

// Windows-1252 0x80..0x9F. The five unused bytes map to the C1 control of the same
// number, as the system's own conversion does, so that they survive a round trip.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char EncodeCp1252(char32_t cp)
{
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return char(cp);
    // Finds the byte by searching the decoding table, so both directions cannot drift apart. A
    // character without a byte of its own becomes a question mark.
    for (int i = 0; i < 32; ++i)
        if (Cp1252High[i] == cp)
            return char(0x80 + i);
    return '?';
}

// Writes one byte per code point. A surrogate pair is joined first and gives a single question
// mark for a character outside the code page, not two.
template <typename Encode>
QByteArray EncodeText(const QString& text, Encode encode)
{
    QByteArray out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        char32_t cp = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        out += encode(cp);
    }
    return out;
}

}  // namespace

QByteArray ToWindows1252(const QString& text)
{
    return EncodeText(text, EncodeCp1252);
}

QString FromWindows1252(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const unsigned char b = static_cast<unsigned char>(ch);
        // Each byte has a character, so decoding cannot fail; outside the table range the byte
        // value is the code point itself.
        out += b >= 0x80 && b < 0xA0 ? QChar(Cp1252High[b - 0x80]) : QChar(b);
    }
    return out;
}

QByteArray ToLatin1Strict(const QString& text)
{
    // Unlike Windows-1252, the euro sign has no byte here and becomes a question mark.
    return EncodeText(text, [](char32_t cp) { return cp <= 0xFF ? char(cp) : '?'; });
}

int CompareTextGerman(const QString& a, const QString& b)
{
    // Each thread builds its collator on its first call and keeps it, which avoids both locking
    // and the cost of one per comparison. The fixed German locale makes the order independent of
    // the system's settings.
    thread_local const QCollator collator = [] {
        QCollator c{QLocale(QLocale::German, QLocale::Germany)};
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator.compare(a, b);
}

}  // namespace zl24
