#pragma once
// The date functions of the report templates, in the category "Datum/Zeit":
//   AddYear(date, count)   the date moved by count x 12 calendar months
//   AddMonth(date, count)  the date moved by count calendar months; a day beyond the
//                          end of the target month becomes its last day
//   AddWeek(date, count)   the date moved by count x 7 days
//   AddDay(date, count)    the date moved by count x 24 hours
// The time of day stays as it was; a negative count goes back; names are matched
// without regard to case. An empty date gives an empty result.
#include "platform/report/report_value.h"

namespace zl24 {

class Report;

// Evaluates one of the four functions; false when the name is none of them.
// Throws ReportError for wrong arguments.
bool EvaluateDateFunction(const QString& name, const ReportValueList& args, ReportValue& result);

// Declares the four functions on the report and answers them through its
// user-function callback; a callback that was set before still answers every other name.
void RegisterDateFunctions(Report& report);

}  // namespace zl24
