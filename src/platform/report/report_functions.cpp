/*
 * Moves dates by calendar months or days for report expressions. RegisterDateFunctions puts a
 * closure in front of the report's earlier handler. A call reaches EvaluateDateFunction first, and
 * its false for a foreign name passes the call on to that handler.
 */
#include "platform/report/report_functions.h"

#include "platform/report/report.h"

#include <cmath>

namespace zl24 {

bool EvaluateDateFunction(const QString& name, const ReportValueList& args, ReportValue& result)
{
    const QString n = name.toLower();
    if (n != u"addyear" && n != u"addmonth" && n != u"addweek" && n != u"addday")
        return false;
    if (args.size() != 2)
        throw ReportError(QStringLiteral("Funktion %1 erwartet ein Datum und eine Anzahl").arg(name));
    // Tested before the count is read, so an empty date wins even over an unusable count.
    if (args[0].isNull()) {
        result = ReportValue();
        return true;
    }
    const TDateTime date = args[0].toDate();
    const double countValue = args[1].toNumber();
    // The bound keeps the cast and the products below within int: 100000 * 12 is 1200000.
    if (!std::isfinite(countValue) || std::fabs(countValue) > 100000)
        throw ReportError(QStringLiteral("Funktion %1: Anzahl %2 ist ungültig").arg(name, args[1].toText()));
    // Fractions are cut towards zero: 1.9 becomes 1 and -1.9 becomes -1.
    const int count = int(std::trunc(countValue));
    TDateTime r = date;
    if (n == u"addyear")
        r = IncMonth(date, count * 12);
    else if (n == u"addmonth")
        r = IncMonth(date, count);
    else if (n == u"addweek")
        r = IncDay(date, count * 7);
    else
        r = IncDay(date, count);
    result = ReportValue::date(r);
    return true;
}

void RegisterDateFunctions(Report& report)
{
    const QString cat = QStringLiteral("Datum/Zeit");
    report.addFunction(QStringLiteral("function AddYear(date: TDateTime; count: integer): TDateTime"), cat);
    report.addFunction(QStringLiteral("function AddMonth(date: TDateTime; count: integer): TDateTime"), cat);
    report.addFunction(QStringLiteral("function AddWeek(date: TDateTime; count: integer): TDateTime"), cat);
    report.addFunction(QStringLiteral("function AddDay(date: TDateTime; count: integer): TDateTime"), cat);
    // Fetched before setUserFunction replaces it; the closure keeps its own copy.
    ReportUserFunction previous = report.userFunction();
    report.setUserFunction([previous](const QString& name, const ReportValueList& args, ReportValue& result) {
        if (EvaluateDateFunction(name, args, result))
            return true;
        return previous ? previous(name, args, result) : false;
    });
}

}  // namespace zl24
