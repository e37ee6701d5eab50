#pragma once
// SQL over in-memory tables through SQLite (an in-memory database of its own).
//
// Registered tables are copied into SQLite tables of the same name before each
// statement (their visible rows, in cursor order; data and calculated fields with
// declared column types). SELECT gives a new table whose fields take the declared
// types of the columns. UPDATE writes the changed rows back into the registered table
// through edit, field assignment and post, so that the field and table events run.
// Only SELECT and UPDATE are allowed; values travel as bound parameters.
#include "platform/data/memtable.h"

#include <QString>
#include <QVariantList>
#include <memory>

struct sqlite3;

namespace zl24 {

class SqlBridge {
public:
    SqlBridge();
    ~SqlBridge();
    SqlBridge(const SqlBridge&) = delete;
    SqlBridge& operator=(const SqlBridge&) = delete;

    // The table must outlive its registration. A second registration under the same
    // name (compared without regard to case) replaces the first.
    void registerTable(const QString& name, MemTable& table);
    void unregisterTable(const QString& name);

    // Runs one SELECT; the result is a new, open table positioned on its first row.
    // params bind to "?" or ":name" placeholders in order of appearance.
    // Throws DataError ("SQL-Fehler: ...").
    std::unique_ptr<MemTable> select(const QString& sql, const QVariantList& params = {});

    // Runs one UPDATE over registered tables and writes the updated rows back; returns
    // the number of rows the statement updated. Each updated row is made current,
    // put into edit state, given the new values of the columns the statement sets, and
    // posted; afterwards the table's cursor returns to its record. Controls of the table
    // are disabled during the write-back (one data-change notification at the end).
    int execute(const QString& sql, const QVariantList& params = {});

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace zl24
