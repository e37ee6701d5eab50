#pragma once
// Grid filter files ("*.fil"): the filter of a DbGridView (the filter row's texts and the
// value lists of its columns, nothing else) in our own INI-style text format, described in
// docs/grid-filter-files.md.
#include <QHash>
#include <QString>
#include <QStringList>

namespace zl24 {

class DbGridView;

// A file with more column sections or value lines than these is refused: no grid has
// that many columns, and nobody ticks that many values of a column's list. Filter files
// are shared between clerks; the bounds keep a damaged or hostile one from freezing a grid.
constexpr int kGridFilterMaxSections = 1000;
constexpr int kGridFilterMaxValues = 100000;
constexpr qint64 kGridFilterMaxBytes = qint64(4) << 20;

// The filter a file holds, by lower-case field name.
struct GridFilterData {
    QHash<QString, QString> columns;       // the filter row's texts
    QHash<QString, QStringList> values;    // the value lists' ticked texts
};

// Writes the grid's filter into the file (replacing it). Throws DataError with a German
// message when the file cannot be written.
void SaveGridFilter(const DbGridView& grid, const QString& fileName);
// Replaces the grid's filter by the file's. Throws DataError with a German message when
// the file cannot be read or is no filter file; the grid's filter then stays as it was.
void LoadGridFilter(DbGridView& grid, const QString& fileName);

// The text of a filter file and its reading (for tests and the two functions above).
QString GridFilterText(const DbGridView& grid);
void ApplyGridFilterText(DbGridView& grid, const QString& text);
// The same without a grid. ReadGridFilterText throws DataError with a German message for
// a text that is no filter file or holds more than the bounds above.
QString GridFilterText(const GridFilterData& filter);
GridFilterData ReadGridFilterText(const QString& text);

}  // namespace zl24
