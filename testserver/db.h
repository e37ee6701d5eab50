#pragma once
// A thin layer over SQLite for the reference server: statements with QVariant
// parameters, rows as QVariant lists, and result sets as typed in-memory tables.
#include "platform/data/memtable.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <stdexcept>
#include <functional>
#include <vector>

struct sqlite3;

namespace zl24::server {

class DbError : public std::runtime_error {
public:
    explicit DbError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// A write the database refuses by the server's own rules (a value its column cannot hold,
// such as a text longer than it takes): the message is the German reason, meant for the caller.
class DbRefusal : public DbError {
public:
    explicit DbRefusal(const QString& message) : DbError(message) {}
};

struct Rows {
    QStringList columns;
    QStringList declTypes;                 // declared column types ("" for expressions)
    std::vector<QList<QVariant>> rows;
    bool isEmpty() const { return rows.empty(); }
    QVariant value(size_t row, const QString& column) const;
};

// The field type of a declared column type. Types are written in the schema as
// INT16, INT32, INT64, DOUBLE, BOOLEAN, DATETIME, TEXT(n), MEMO, BLOB.
bool FieldTypeFromDecl(const QString& decl, FieldType& type, int& size);

// The fields of a result set, typed as Db::queryTable types them.
QList<FieldDef> ResultFields(const Rows& rows);
// True when every column's type is known without its values (declared, or named with
// "|TYPE"), so the fields can be had before the rows.
bool ResultFieldsTyped(const Rows& head);

class Db {
public:
    Db() = default;
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    void open(const QString& path);
    sqlite3* handle() const { return m_db; }

    void exec(const QString& sql);                                   // several statements, no parameters
    qint64 run(const QString& sql, const QVariantList& params = {}); // one statement; changed rows
    Rows query(const QString& sql, const QVariantList& params = {});
    // Runs a query and hands each row to onRow as it is read, without keeping it; head
    // holds the columns and declared types (no rows). Gives head.
    Rows queryEach(const QString& sql, const QVariantList& params,
                   const std::function<void(const Rows& head, const QList<QVariant>& row)>& onRow);
    QVariant scalar(const QString& sql, const QVariantList& params = {});
    qint64 lastInsertId() const;
    QStringList tableColumns(const QString& table, QStringList* declTypes = nullptr);
    bool tableExists(const QString& table);
    // From now on, for this connection, a write of a text longer than its column's
    // declared size (TEXT(n)) is refused with DbRefusal naming the column.
    void refuseOversizeTexts();

    // A result set as an open table named name. Column types come from the declared
    // types of table columns; an expression column names its type after a "|" in its
    // alias ("COUNT(*) AS \"Anzahl|INT32\""); other columns are typed by their values.
    std::unique_ptr<MemTable> queryTable(const QString& name, const QString& sql, const QVariantList& params = {});

    // Runs fn inside a transaction; any exception rolls it back and goes on.
    template <class Fn>
    void transaction(Fn fn)
    {
        exec(QStringLiteral("BEGIN IMMEDIATE"));
        try {
            fn();
            exec(QStringLiteral("COMMIT"));
        } catch (...) {
            rollback();
            throw;
        }
    }

private:
    // Undoes the open transaction, if SQLite has not already done so itself (it does after
    // a full disk or an I/O error); the error that caused it is the one that counts.
    void rollback() noexcept;

    sqlite3* m_db = nullptr;
};

// A table built from column definitions and rows (for answers not taken from SQL).
std::unique_ptr<MemTable> MakeTable(const QString& name, const QList<FieldDef>& fields,
                                    const std::vector<QList<QVariant>>& rows = {});

// Converts a stored value into the representation a table field of that type holds
// (date-times stored as text become day numbers, Booleans 0/1 become bool, ...).
QVariant ToFieldValue(const QVariant& stored, FieldType type);
// The stored form of a date-time: "yyyy-MM-ddTHH:mm:ss.zzz".
QString DateTimeToDb(TDateTime dt);

}  // namespace zl24::server
