#pragma once
// Table files (the broker file, the offer files): our own versioned, self-describing
// binary format with the field definitions and all rows. The layout is described in
// docs/table-file-format.md.
#include "platform/data/memtable.h"

#include <QString>
#include <memory>

namespace zl24 {

// Writes the field definitions and all rows of the table (entry order, whatever the
// filter and the sort; a pending edit is not written). The file is written to a
// temporary file and then renamed, so a failed write leaves an existing file as it
// was. Throws DataError with a German message.
void SaveTableFile(const MemTable& table, const QString& path);

// Any number of rows (a file whose kind sets no bound).
inline constexpr quint64 kTableFileAnyRows = ~quint64(0);

// Replaces the rows of the table by the rows of the file, field by field by name;
// fields the file lacks stay null, file fields the table lacks are ignored. A fill:
// no field events, no change log entries. A missing, damaged, truncated or foreign
// file (or a value a field cannot take) throws DataError and leaves the table as it was.
// A table without any fields takes the file's field definitions (as ReadTableFile).
//
// maxRows is the most rows a file of its kind holds (an offer's application file one);
// a file with more is refused before its rows are read. A file that does not fit into
// the free memory is refused as well; the table then stays as it was too.
void LoadTableFile(MemTable& table, const QString& path, quint64 maxRows = kTableFileAnyRows);

// Reads the file into a new table that has the file's own field definitions; the
// table is open and positioned on the first row. Throws DataError like LoadTableFile.
std::unique_ptr<MemTable> ReadTableFile(const QString& path, quint64 maxRows = kTableFileAnyRows);
// The same into a given table: its fields and rows are replaced by the file's (the
// table is left as it was when the file cannot be read).
void ReadTableFile(MemTable& table, const QString& path, quint64 maxRows = kTableFileAnyRows);

}  // namespace zl24
