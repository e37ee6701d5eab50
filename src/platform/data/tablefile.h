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

// Replaces the rows of the table by the rows of the file, field by field by name;
// fields the file lacks stay null, file fields the table lacks are ignored. A fill:
// no field events, no change log entries. A missing, damaged, truncated or foreign
// file (or a value a field cannot take) throws DataError and leaves the table as it was.
// A table without any fields takes the file's field definitions (as ReadTableFile).
void LoadTableFile(MemTable& table, const QString& path);

// Reads the file into a new table that has the file's own field definitions; the
// table is open and positioned on the first row. Throws DataError like LoadTableFile.
std::unique_ptr<MemTable> ReadTableFile(const QString& path);
// The same into a given table: its fields and rows are replaced by the file's (the
// table is left as it was when the file cannot be read).
void ReadTableFile(MemTable& table, const QString& path);

}  // namespace zl24
