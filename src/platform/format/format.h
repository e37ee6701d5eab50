#pragma once
// German regional formats, whatever the machine's locale: decimal comma, thousands
// dot, dates day.month.year, German month and day names. Every text that the program
// shows, sends to the server or prints goes through these routines.
#include "platform/format/datetime.h"

#include <QByteArray>
#include <QString>

namespace zl24 {

// ConvertError (a text that is no number or no date) is declared in datetime.h.

namespace fmt {
inline constexpr QChar DecimalSeparator = u',';
inline constexpr QChar ThousandSeparator = u'.';
inline constexpr QChar DateSeparator = u'.';
inline constexpr QChar TimeSeparator = u':';
QString ShortDateFormat();   // "dd.mm.yyyy"
QString LongMonthName(int month);    // 1..12: "Januar" ... "Dezember"
QString ShortMonthName(int month);   // "Jan" ... "Dez"
QString LongDayName(int isoDay);     // 1 Monday: "Montag" ...
QString ShortDayName(int isoDay);    // "Mo" ...
}  // namespace fmt

// Floating-point values.
// FormatFloat with the patterns of the original platform: "0", "#", ".", ",", quoted
// literal text, E+/E- exponents, up to three sections separated by ";" (positive,
// negative, zero); '.' in the pattern stands for the decimal comma, ',' for the
// thousands dot. Rounding is half away from zero on the decimal text of the value
// (its 15 significant digits, as FloatToStr shows it; so 2.675 with "0.00" gives "2,68").
// A value that rounds to zero is written without a minus sign, with the zero section
// when there is one. NaN and infinities give "NAN", "INF", "-INF". Examples:
// FormatFloat("#,##0.00", 1234.5) == "1.234,50"; FormatFloat("#,##0 m²", 80) == "80 m²".
QString FormatFloat(const QString& pattern, double value);
// Also accepts C-style "%15.2f" / "%d" / "%s" patterns used as display formats
// (one conversion with optional text around it; flags '-' and '0', width, precision).
QString FormatFloatAny(const QString& pattern, double value);
// General decimal text with up to 15 significant digits and a decimal comma,
// without thousands separators; large or tiny values in exponent form as the
// original platform writes them ("1,5E20", "1,5E-7"): fixed form from 0,00001 up to
// 15 integer digits.
QString FloatToStr(double value);
// Strict German number text: optional sign, digits with optional thousands dots in
// groups of three, optional decimal comma and digits, optional exponent.
// Surrounding blanks are allowed. Throws ConvertError
// ("'<text>' ist kein gültiger Gleitkommawert").
double StrToFloat(const QString& text);
bool TryStrToFloat(const QString& text, double& out);
double StrToFloatDef(const QString& text, double def);
// Integer text: optional sign and digits only. Throws ConvertError
// ("'<text>' ist kein gültiger Integerwert").
qint64 StrToInt64(const QString& text);
int StrToInt(const QString& text);
bool TryStrToInt64(const QString& text, qint64& out);
int StrToIntDef(const QString& text, int def);
QString IntToStr(qint64 value);

// Currency-like helpers used all over the tariffs.
QString FormatCurrency(double value);   // "#,##0.00 €"

// Dates.
// Patterns of the original platform: d dd ddd dddd m mm mmm mmmm yy yyyy h hh n nn
// s ss z zzz am/pm, c, ddddd, "/" date separator, ":" time separator, quoted text.
// "mm" after "h"/"hh" means minutes, as in the original. German names.
QString FormatDateTime(const QString& pattern, TDateTime dt);
QString DateToStr(TDateTime dt);       // "dd.mm.yyyy"
QString TimeToStr(TDateTime dt);       // "hh:nn:ss"
QString DateTimeToStr(TDateTime dt);   // date, plus " hh:nn:ss" when not midnight
// "d.m.yyyy", "dd.mm.yy" (two-digit years: 00-49 -> 2000s, 50-99 -> 1900s); the
// DateTime forms also take an optional time "h:n[:s]" after blanks, StrToDate refuses a
// time. Blanks around the text are allowed. Throws ConvertError
// ("'<text>' ist kein gültiges Datum").
TDateTime StrToDate(const QString& text);
TDateTime StrToDateTime(const QString& text);
bool TryStrToDate(const QString& text, TDateTime& out);
bool TryStrToDateTime(const QString& text, TDateTime& out);

// Rounding of amounts.
// Commercial mode (plain == false): half away from zero, the deciding digit read from
// the scaled fraction first written with eight decimals, so that representation
// error never changes the result (1.005 -> 1.01, 2.675 -> 2.68, -1.235 -> -1.24).
// With two decimals this holds for every amount below 524288; above it a double holds
// fewer than eight decimals of the scaled fraction. The result is the double nearest to
// the rounded amount, never -0.
// Plain mode: value * 10^decimals rounded half to even, divided again.
double RoundCommercial(int decimals, bool plain, double value);

// Strict number grammar with a decimal point: [sign] digits [. digits] [e [sign] digits]
// or [sign] . digits [...]; "inf", "nan", hexadecimal and blanks are not numbers,
// nor is a value beyond the range of a double.
bool IsNumeric(const QString& text);
// Reads such a text (decimal point) into a double; throws ConvertError otherwise.
double StrToFloatDot(const QString& text);

// Texts in German dictionary order, case ignored: umlauts sort with their base letters
// ("Bäcker" before "Buchhalter", "Ärztin" before "Bäcker"). Negative, zero or positive.
int CompareTextGerman(const QString& a, const QString& b);

// Windows-1252 (the ANSI code page of the stored files, CSV lists and XML exports).
QByteArray ToWindows1252(const QString& text);   // characters outside the page become '?'
QString FromWindows1252(const QByteArray& bytes);
QByteArray ToLatin1Strict(const QString& text);  // ISO-8859-1, '?' for others

}  // namespace zl24
