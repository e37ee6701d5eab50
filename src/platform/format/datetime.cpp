/*
 * Converts between day-count doubles and calendar fields, does date arithmetic on them and
 * supplies the program's clock. Readers of a value go through ToStamp, which rounds it to whole
 * milliseconds and splits it into day and time; results with a time part are put together again by
 * FromStamp. Between the two, day numbers are turned into year, month and day and back by integer
 * arithmetic. The clock is the only shared state: one replaceable source behind a mutex.
 */
#include "platform/format/datetime.h"

#include <QTime>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace zl24 {

ConvertError::ConvertError(const QString& message)
    : std::runtime_error(message.toUtf8().toStdString())
{
}

QString ConvertError::message() const
{
    return QString::fromUtf8(what());
}

namespace {

constexpr qint64 MSecsPerDay = 86400000;
// Day number of 1 January 1970 counted from 30 December 1899.
constexpr qint64 UnixDateDelta = 25569;
// Day numbers of 1 January 0001 and 31 December 9999 (the range of valid dates).
constexpr double MinDateTime = -693593.0;
constexpr double MaxDateTime = 2958466.0;

// A date-time split into its day number and the milliseconds of its day. The day keeps
// the sign of the value; the time of day is always counted forward from midnight.
struct Stamp {
    qint64 day = 0;
    qint64 ms = 0;
};

// Rounds to milliseconds before splitting, so a value a hair below midnight becomes the next day
// at 0 ms and never hour 24. Division truncates toward zero and the time comes from the absolute
// value: -1.25 gives day -1 and 21600000 ms, 06:00 on 29 December 1899. NaN and infinity become
// day 0; clamping keeps the product within qint64.
Stamp ToStamp(TDateTime dt)
{
    if (!std::isfinite(dt))
        return {};
    dt = std::clamp(dt, MinDateTime - 1.0, MaxDateTime + 1.0);
    const qint64 total = RoundBankers(dt * double(MSecsPerDay));
    return {total / MSecsPerDay, std::llabs(total) % MSecsPerDay};
}

TDateTime FromStamp(qint64 day, qint64 ms)
{
    // Before day 0 the time is subtracted: day -1 at 06:00 is -1.25. Adding it would give -0.75,
    // which ToStamp reads as day 0 at 18:00.
    const double t = double(ms) / double(MSecsPerDay);
    return day >= 0 ? double(day) + t : double(day) - t;
}

// Milliseconds on a continuous time line (negative day numbers included).
qint64 TimeLine(TDateTime dt)
{
    const Stamp s = ToStamp(dt);
    return s.day * MSecsPerDay + s.ms;
}

qint64 FloorDiv(qint64 a, qint64 b)
{
    // C++ division truncates toward zero; the step down makes -1 / 400 give -1 instead of 0, so
    // years and days before the epoch land in the right era.
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Proleptic Gregorian calendar (days since 1 January 1970 <-> civil date).
qint64 DaysFromCivil(qint64 y, int m, int d)
{
    // Years are counted from March, so the leap day is the last day of its year and month lengths
    // follow one formula. For 1 January 1970, y becomes 1969, era 4, yoe 369, doy 306 and doe
    // 135080; 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2 ? 1 : 0;
    const qint64 era = FloorDiv(y, 400);
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(qint64 z, int& year, int& month, int& day)
{
    z += 719468;
    const qint64 era = FloorDiv(z, 146097);
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months run from 0 for March to 11 for February; January and February therefore belong to the
    // following civil year, which the last line adds back.
    const qint64 mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

void SplitDay(qint64 dayNumber, int& year, int& month, int& day)
{
    CivilFromDays(dayNumber - UnixDateDelta, year, month, day);
}

qint64 DayNumber(int year, int month, int day)
{
    return DaysFromCivil(year, month, day) + UnixDateDelta;
}

QString Two(int v)
{
    return QString::number(v).rightJustified(2, u'0');
}

}  // namespace

double Int(double x)
{
    return std::trunc(x);
}

double Frac(double x)
{
    return x - std::trunc(x);
}

qint64 Trunc(double x)
{
    if (!std::isfinite(x))
        return 0;
    return qint64(std::trunc(x));
}

qint64 RoundBankers(double x)
{
    if (!std::isfinite(x))
        return 0;
    // Works from the floor, so negative ties also go to the even neighbour: 2.5 gives 2, 3.5 gives
    // 4 and -2.5 (floor -3, odd) gives -2. The result must fit qint64.
    double r = std::floor(x);
    const double diff = x - r;
    if (diff > 0.5 || (diff == 0.5 && std::fmod(r, 2.0) != 0.0))
        r += 1.0;
    return qint64(r);
}

bool IsLeapYear(int year)
{
    return (year % 4 == 0) && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& out)
{
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return false;
    out = double(DayNumber(year, month, day));
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime out = 0;
    if (!TryEncodeDate(year, month, day, out))
        throw DateError(QStringLiteral("Ungültiges Datum: %1.%2.%3").arg(Two(day), Two(month)).arg(year));
    return out;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& out)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
        return false;
    out = double(((qint64(hour) * 60 + minute) * 60 + second) * 1000 + msec) / double(MSecsPerDay);
    return true;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec)
{
    TDateTime out = 0;
    if (!TryEncodeTime(hour, minute, second, msec, out))
        throw DateError(QStringLiteral("Ungültige Uhrzeit: %1:%2:%3").arg(Two(hour), Two(minute), Two(second)));
    return out;
}

void DecodeDate(TDateTime dt, int& year, int& month, int& day)
{
    SplitDay(ToStamp(dt).day, year, month, day);
}

void DecodeTime(TDateTime dt, int& hour, int& minute, int& second, int& msec)
{
    qint64 ms = ToStamp(dt).ms;
    msec = int(ms % 1000);
    ms /= 1000;
    second = int(ms % 60);
    ms /= 60;
    minute = int(ms % 60);
    hour = int(ms / 60);
}

int YearOf(TDateTime dt)
{
    int y, m, d;
    DecodeDate(dt, y, m, d);
    return y;
}

int MonthOf(TDateTime dt)
{
    int y, m, d;
    DecodeDate(dt, y, m, d);
    return m;
}

int DayOf(TDateTime dt)
{
    int y, m, d;
    DecodeDate(dt, y, m, d);
    return d;
}

int DayOfWeekIso(TDateTime dt)
{
    // Day 0 (30 December 1899) was a Saturday.
    const qint64 day = ToStamp(dt).day;
    // Day 2 gives (2 + 5) % 7 = 0 and so 1, Monday. Adding 7 and reducing again keeps days before
    // 1899 in range, since % can be negative.
    return int(((day + 5) % 7 + 7) % 7) + 1;
}

TDateTime ComposeDateTime(TDateTime date, TDateTime time)
{
    return FromStamp(ToStamp(date).day, ToStamp(time).ms);
}

TDateTime DateOf(TDateTime dt)
{
    return double(ToStamp(dt).day);
}

TDateTime TimeOf(TDateTime dt)
{
    return double(ToStamp(dt).ms) / double(MSecsPerDay);
}

QDate ToQDate(TDateTime dt)
{
    int y, m, d;
    DecodeDate(dt, y, m, d);
    return QDate(y, m, d);
}

QDateTime ToQDateTime(TDateTime dt)
{
    const Stamp s = ToStamp(dt);
    int y, m, d;
    SplitDay(s.day, y, m, d);
    return QDateTime(QDate(y, m, d), QTime::fromMSecsSinceStartOfDay(int(s.ms)));
}

TDateTime FromQDate(const QDate& d)
{
    // An invalid date becomes 0, which callers cannot tell from 30 December 1899.
    if (!d.isValid())
        return 0;
    return double(DayNumber(d.year(), d.month(), d.day()));
}

TDateTime FromQDateTime(const QDateTime& dt)
{
    if (!dt.isValid())
        return 0;
    const QDate d = dt.date();
    const QTime t = dt.time();
    return FromStamp(DayNumber(d.year(), d.month(), d.day()), t.isValid() ? t.msecsSinceStartOfDay() : 0);
}

TDateTime IncMonth(TDateTime dt, int months)
{
    const Stamp s = ToStamp(dt);
    int y, m, d;
    SplitDay(s.day, y, m, d);
    // Counts months from year 0, so year borders need no special case. 31 January 2023 plus one
    // month: total 24277, year 2023, month 2, day cut to 28. EncodeDate throws DateError when the
    // year leaves 1 to 9999.
    const qint64 total = qint64(y) * 12 + (m - 1) + months;
    const int ny = int(FloorDiv(total, 12));
    const int nm = int(total - qint64(ny) * 12) + 1;
    const int nd = std::min(d, DaysInMonth(ny, nm));
    return FromStamp(qint64(EncodeDate(ny, nm, nd)), s.ms);
}

TDateTime IncYear(TDateTime dt, int years)
{
    return IncMonth(dt, years * 12);
}

TDateTime IncDay(TDateTime dt, int days)
{
    const Stamp s = ToStamp(dt);
    return FromStamp(s.day + days, s.ms);
}

TDateTime IncWeek(TDateTime dt, int weeks)
{
    return IncDay(dt, weeks * 7);
}

TDateTime StartOfTheMonth(TDateTime dt)
{
    int y, m, d;
    DecodeDate(dt, y, m, d);
    return EncodeDate(y, m, 1);
}

TDateTime EndOfTheMonth(TDateTime dt)
{
    int y, m, d;
    DecodeDate(dt, y, m, d);
    return FromStamp(qint64(EncodeDate(y, m, DaysInMonth(y, m))), MSecsPerDay - 1);
}

int DaysBetween(TDateTime a, TDateTime b)
{
    // Uses the continuous time line because raw values before day 0 do not grow evenly with time.
    return int(std::llabs(TimeLine(a) - TimeLine(b)) / MSecsPerDay);
}

// Not the reverse of IncMonth: 31 January to 28 February counts 0 months, because day 31 is not
// reached, although IncMonth leads from one to the other.
int MonthsBetween(TDateTime a, TDateTime b)
{
    Stamp e = ToStamp(a);
    Stamp l = ToStamp(b);
    if (l.day * MSecsPerDay + l.ms < e.day * MSecsPerDay + e.ms)
        std::swap(e, l);
    int ey, em, ed, ly, lm, ld;
    SplitDay(e.day, ey, em, ed);
    SplitDay(l.day, ly, lm, ld);
    int months = (ly - ey) * 12 + (lm - em);
    if (qint64(ld) * MSecsPerDay + l.ms < qint64(ed) * MSecsPerDay + e.ms)
        --months;
    return months;
}

int YearsBetween(TDateTime a, TDateTime b)
{
    return MonthsBetween(a, b) / 12;
}

// ---------------------------------------------------------------------------------------

namespace {
std::mutex& ClockMutex()
{
    static std::mutex m;
    return m;
}
// Read and written only while ClockMutex is held.
std::function<TDateTime()>& ClockSource()
{
    static std::function<TDateTime()> source;
    return source;
}
}  // namespace

TDateTime Clock::Now()
{
    // The source is copied under the lock and called after it is released, so a source that itself
    // calls setSource does not block on the mutex.
    std::function<TDateTime()> source;
    {
        std::lock_guard<std::mutex> lock(ClockMutex());
        source = ClockSource();
    }
    if (source)
        return source();
    return FromQDateTime(QDateTime::currentDateTime());
}

TDateTime Clock::Date()
{
    return DateOf(Now());
}

void Clock::setSource(std::function<TDateTime()> source)
{
    std::lock_guard<std::mutex> lock(ClockMutex());
    ClockSource() = std::move(source);
}

ScopedClock::ScopedClock(TDateTime fixed)
{
    Clock::setSource([fixed] { return fixed; });
}

ScopedClock::ScopedClock(std::function<TDateTime()> source)
{
    Clock::setSource(std::move(source));
}

ScopedClock::~ScopedClock()
{
    // The empty source makes Now() read the system clock again; a source installed before this
    // object is not remembered.
    Clock::setSource({});
}

}  // namespace zl24
