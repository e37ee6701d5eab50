#pragma once
// The Excel export of a grid: one workbook written in one go with libxlsxwriter in its
// constant-memory mode. The grid's shown columns in their order and all its rows (group
// rows included, groups expanded), numbers, dates and Booleans as typed cells. Every used
// row in "Segoe UI Semilight" 11 pt, 22 points high, with hair-line borders; amounts as
// "#,##0.00", dates as "dd.mm.yyyy hh:mm" or, at midnight, "dd.mm.yyyy"; the first row
// filled D9D9D9 with a thin bottom border; column widths estimated from the texts
// (libxlsxwriter 1.1.4 cannot fit them); an auto-filter on the first row; A1 selected.
// The workbook is written under a temporary name in the target folder and then renamed.
#include <QString>

namespace zl24 {

class DbGridView;

// The name with ".xlsx" added unless it already ends so (in any case).
QString WithXlsxExtension(const QString& fileName);

// Whether a date-time value carries no time (midnight, to the millisecond): such a value
// is shown and exported as the date alone.
bool IsDateOnly(double dateTime);

// Writes the grid into the workbook file. Throws DataError with a German message when it
// cannot be written; an existing file of that name then stays as it was. A text longer
// than the 32,767 characters an Excel cell holds is cut to that; the result is then the
// message for the user that names the cut cells by row and column, else empty.
QString ExportGridToXlsx(const DbGridView& grid, const QString& fileName);

}  // namespace zl24
