#pragma once
// Grid filter files ("*.fil"): the filter of a DbGridView (the filter row's texts and the
// value lists of its columns, nothing else) in our own INI-style text format, described in
// docs/grid-filter-files.md.
#include <QString>

namespace zl24 {

class DbGridView;

// Writes the grid's filter into the file (replacing it). Throws DataError with a German
// message when the file cannot be written.
void SaveGridFilter(const DbGridView& grid, const QString& fileName);
// Replaces the grid's filter by the file's. Throws DataError with a German message when
// the file cannot be read or is no filter file; the grid's filter then stays as it was.
void LoadGridFilter(DbGridView& grid, const QString& fileName);

// The text of a filter file and its reading (for tests and the two functions above).
QString GridFilterText(const DbGridView& grid);
void ApplyGridFilterText(DbGridView& grid, const QString& text);

}  // namespace zl24
