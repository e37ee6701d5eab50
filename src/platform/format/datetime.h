#pragma once
// Date-time values as the server, the stored files and the templates count them:
// days since 30 December 1899, the time of day as the fraction. Negative values
// before that day follow the same rule as the original platform (the fraction is
// still the time of day, taken by its absolute value).
#include <QDate>
#include <QDateTime>
#include <QString>
#include <functional>
#include <stdexcept>

namespace zl24 {

using TDateTime = double;

// A text that is no number or no date. what() is UTF-8; message() is the German text.
class ConvertError : public std::runtime_error {
public:
    explicit ConvertError(const QString& message);
    QString message() const;
};

// An invalid date or time given to EncodeDate/EncodeTime (a kind of ConvertError,
// as on the original platform).
class DateError : public ConvertError {
public:
    using ConvertError::ConvertError;
};

// Whole and fractional parts that keep the sign of the value (Int/Frac of Pascal).
double Int(double x);
double Frac(double x);
qint64 Trunc(double x);
// Rounds to the nearest integer, ties to the even integer (Round of Pascal).
qint64 RoundBankers(double x);

TDateTime EncodeDate(int year, int month, int day);           // throws DateError on an invalid date
TDateTime EncodeTime(int hour, int minute, int second, int msec = 0);   // throws DateError
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& out);
bool TryEncodeDate(int year, int month, int day, TDateTime& out);
void DecodeDate(TDateTime dt, int& year, int& month, int& day);
void DecodeTime(TDateTime dt, int& hour, int& minute, int& second, int& msec);
int YearOf(TDateTime dt);
int MonthOf(TDateTime dt);
int DayOf(TDateTime dt);
int DayOfWeekIso(TDateTime dt);   // 1 Monday ... 7 Sunday
// The day of `date` at the time of day of `time`; unlike date + time also right for days
// before 30 December 1899.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);
TDateTime DateOf(TDateTime dt);   // the day without its time
TDateTime TimeOf(TDateTime dt);   // the time without its day

QDate ToQDate(TDateTime dt);
QDateTime ToQDateTime(TDateTime dt);   // local time without zone conversion
TDateTime FromQDate(const QDate& d);
TDateTime FromQDateTime(const QDateTime& dt);

// Calendar arithmetic.
TDateTime IncMonth(TDateTime dt, int months = 1);   // clamps to the month's last day, keeps the time
TDateTime IncYear(TDateTime dt, int years = 1);
TDateTime IncDay(TDateTime dt, int days = 1);
TDateTime IncWeek(TDateTime dt, int weeks = 1);
TDateTime StartOfTheMonth(TDateTime dt);
TDateTime EndOfTheMonth(TDateTime dt);              // last day, 23:59:59.999
int DaysInMonth(int year, int month);
bool IsLeapYear(int year);
// Whole days between the two values, in either order (time of day counts).
int DaysBetween(TDateTime a, TDateTime b);
// Whole months between two dates in either order: the earlier date's day and time
// of day must be reached in the later month for that month to count.
int MonthsBetween(TDateTime a, TDateTime b);
inline int GetMonthsBetween(TDateTime a, TDateTime b) { return MonthsBetween(a, b); }
// Whole calendar years, by the same rule as MonthsBetween (MonthsBetween / 12).
int YearsBetween(TDateTime a, TDateTime b);

// The clock of the program. Tests replace it to fix "now".
class Clock {
public:
    static TDateTime Now();
    static TDateTime Date();   // today at midnight
    // Installs a fixed or scripted clock; an empty function restores the system clock.
    static void setSource(std::function<TDateTime()> source);
};

// Restores the system clock when it goes out of scope.
class ScopedClock {
public:
    explicit ScopedClock(TDateTime fixed);
    explicit ScopedClock(std::function<TDateTime()> source);
    ~ScopedClock();
};

inline TDateTime Now() { return Clock::Now(); }
inline TDateTime Date() { return Clock::Date(); }

}  // namespace zl24
