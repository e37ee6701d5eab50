/*
 * Runs SQL on one SQLite connection and turns results into typed in-memory tables. A call to run
 * or queryEach compiles and binds through Prepare, then steps the statement to its end; query
 * collects the rows of queryEach, and scalar and queryTable build on query. For a table,
 * ResultFields settles the field types first and MakeTable then converts the values to them with
 * ToFieldValue. Errors leave as exceptions, a trigger's refusal during stepping as DbRefusal and
 * other database errors as DbError. The connection is null until open has run, so open comes
 * before any statement.
 */
#include "db.h"

#include "platform/rest/wirecodec.h"

#include <sqlite3.h>

namespace zl24::server {

namespace {

QString SqliteMessage(sqlite3* db) { return QString::fromUtf8(sqlite3_errmsg(db)); }

// The error of a failed step: a refusal by one of the server's own triggers, or a
// database error.
[[noreturn]] void ThrowStepError(sqlite3* db)
{
    // RAISE(ABORT, text) in a trigger ends the step with this extended code, and the error message
    // is then the trigger's own text. That is how the wording built in refuseOversizeTexts reaches
    // the caller unchanged.
    if (sqlite3_extended_errcode(db) == SQLITE_CONSTRAINT_TRIGGER)
        throw DbRefusal(SqliteMessage(db));
    throw DbError(QStringLiteral("Datenbankfehler: %1").arg(SqliteMessage(db)));
}

// Owns a compiled statement, so it is finalized on each way out, including a throw from Bind or
// from a row callback. A statement left open would make sqlite3_close refuse to close the
// connection.
struct Stmt {
    sqlite3_stmt* s = nullptr;
    ~Stmt() { if (s) sqlite3_finalize(s); }
};

// Binds params[0] to the first placeholder, since SQLite counts from 1. The QVariant's own type
// picks the storage class, not the target column; types without a case of their own go in as UTF-8
// text. Placeholders beyond the list stay NULL.
void Bind(sqlite3* db, sqlite3_stmt* s, const QVariantList& params)
{
    for (int i = 0; i < params.size(); ++i) {
        const QVariant& v = params[i];
        int rc = SQLITE_OK;
        if (!v.isValid() || v.isNull()) {
            rc = sqlite3_bind_null(s, i + 1);
        } else {
            switch (v.metaType().id()) {
            case QMetaType::Bool:
                rc = sqlite3_bind_int64(s, i + 1, v.toBool() ? 1 : 0);
                break;
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
            case QMetaType::Short:
            case QMetaType::UShort:
                rc = sqlite3_bind_int64(s, i + 1, v.toLongLong());
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                rc = sqlite3_bind_double(s, i + 1, v.toDouble());
                break;
            case QMetaType::QByteArray: {
                const QByteArray b = v.toByteArray();
                // SQLITE_TRANSIENT makes SQLite take its own copy; b is gone at the end of this
                // case, long before the statement is stepped. The text below needs it for the same
                // reason.
                rc = sqlite3_bind_blob64(s, i + 1, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
                break;
            }
            default: {
                const QByteArray t = v.toString().toUtf8();
                rc = sqlite3_bind_text64(s, i + 1, t.constData(), sqlite3_uint64(t.size()), SQLITE_TRANSIENT,
                                         SQLITE_UTF8);
            }
            }
        }
        if (rc != SQLITE_OK)
            throw DbError(QStringLiteral("Datenbankfehler beim Binden: %1").arg(SqliteMessage(db)));
    }
}

// Compiles a statement and binds its parameters.
void Prepare(sqlite3* db, Stmt& st, const QString& sql, const QVariantList& params)
{
    // With no tail pointer requested, SQL after the first statement is silently ignored; several
    // statements need Db::exec. After a failed compile st.s is null and there is nothing to
    // finalize.
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st.s, nullptr) != SQLITE_OK)
        throw DbError(QStringLiteral("Datenbankfehler: %1").arg(SqliteMessage(db)));
    Bind(db, st.s, params);
}

// Goes by the storage class of the value in this row, not by the declared type: a BOOLEAN column
// comes back as a qint64 here and becomes a bool later, in ToFieldValue.
QVariant Column(sqlite3_stmt* s, int i)
{
    switch (sqlite3_column_type(s, i)) {
    case SQLITE_NULL:
        return {};
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(s, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(s, i));
    case SQLITE_BLOB: {
        const void* p = sqlite3_column_blob(s, i);
        return QVariant(QByteArray(static_cast<const char*>(p), sqlite3_column_bytes(s, i)));
    }
    default:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, i)),
                                          sqlite3_column_bytes(s, i)));
    }
}

}  // namespace

// An unknown column, a row past the end and a stored NULL all look alike to the caller: a null
// QVariant. Column names are compared with case.
QVariant Rows::value(size_t row, const QString& column) const
{
    const int c = columns.indexOf(column);
    if (c < 0 || row >= rows.size())
        return {};
    return rows[row][c];
}

// Ignores case and surrounding blanks. On false, type is left unset and must not be read, while
// size is 0. Note that INT gives Int32 but INTEGER gives Int64. A size is reported for String
// alone; the other types give 0.
bool FieldTypeFromDecl(const QString& declIn, FieldType& type, int& size)
{
    const QString decl = declIn.trimmed().toUpper();
    size = 0;
    if (decl.isEmpty())
        return false;
    if (decl == QLatin1String("INT16") || decl == QLatin1String("SMALLINT"))
        type = FieldType::Int16;
    else if (decl == QLatin1String("INT32") || decl == QLatin1String("INT"))
        type = FieldType::Int32;
    else if (decl == QLatin1String("INT64") || decl == QLatin1String("INTEGER") || decl == QLatin1String("BIGINT"))
        type = FieldType::Int64;
    else if (decl == QLatin1String("DOUBLE") || decl == QLatin1String("REAL") || decl == QLatin1String("FLOAT"))
        type = FieldType::Float;
    else if (decl == QLatin1String("BOOLEAN"))
        type = FieldType::Bool;
    else if (decl == QLatin1String("DATETIME") || decl == QLatin1String("DATE"))
        type = FieldType::DateTime;
    else if (decl == QLatin1String("MEMO"))
        type = FieldType::Memo;
    else if (decl == QLatin1String("BLOB"))
        type = FieldType::Blob;
    else if (decl.startsWith(QLatin1String("TEXT")) || decl.startsWith(QLatin1String("VARCHAR"))) {
        type = FieldType::String;
        const int open = decl.indexOf(QLatin1Char('('));
        const int close = decl.indexOf(QLatin1Char(')'));
        // For "TEXT(40)" open is 4 and close is 7, so mid(5, 2) gives "40". Plain "TEXT" gets 255,
        // and so does a size that is not a positive number, because toInt then gives 0 or less.
        size = open > 0 && close > open ? decl.mid(open + 1, close - open - 1).toInt() : 255;
        if (size <= 0)
            size = 255;
    } else {
        return false;
    }
    return true;
}

QString DateTimeToDb(TDateTime dt) { return wire::DateTimeToWire(dt); }

// Null stays null for each type, so a NULL never turns into 0, false or an empty text.
QVariant ToFieldValue(const QVariant& v, FieldType type)
{
    if (!v.isValid() || v.isNull())
        return {};
    switch (type) {
    case FieldType::Bool:
        // Text counts as true when it is "1", "true" or "-1" after trimming; other text is false.
        // Numbers are true when not 0.
        if (v.metaType().id() == QMetaType::QString) {
            const QString s = v.toString().trimmed().toLower();
            return QVariant(s == QLatin1String("1") || s == QLatin1String("true") || s == QLatin1String("-1"));
        }
        return QVariant(v.toLongLong() != 0);
    case FieldType::Int16:
    case FieldType::Int32:
    case FieldType::Int64:
        return QVariant(v.toLongLong());
    case FieldType::Float:
        return QVariant(v.toDouble());
    case FieldType::DateTime: {
        // A number is taken as a day number already and is not parsed. Text goes through the wire
        // format, and text that does not parse becomes null rather than an error.
        if (v.metaType().id() == QMetaType::Double || v.metaType().id() == QMetaType::LongLong)
            return QVariant(v.toDouble());
        TDateTime dt = 0;
        if (!wire::DateTimeFromWire(v.toString(), dt))
            return {};
        return QVariant(dt);
    }
    case FieldType::Blob:
        return QVariant(v.toByteArray());
    default:
        return QVariant(v.toString());
    }
}

Db::~Db()
{
    if (m_db)
        sqlite3_close(m_db);
}

void Db::open(const QString& path)
{
    // A failed open normally still yields a handle, which is why the message can be read from
    // m_db; the destructor closes it.
    if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK)
        throw DbError(QStringLiteral("Datenbank %1 kann nicht geöffnet werden: %2").arg(path, SqliteMessage(m_db)));
    // Waits up to 5000 ms for another connection's lock before a statement fails as busy.
    sqlite3_busy_timeout(m_db, 5000);
    // SQLite keeps foreign_keys per connection, so it has to be set at each open, and outside a
    // transaction, where alone it takes effect.
    exec(QStringLiteral("PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL;"));
}

// Stops at the first failing statement; the ones before it stay in effect unless a transaction
// surrounds the call. Errors are plain DbError here, even when a trigger refused the write.
void Db::exec(const QString& sql)
{
    char* err = nullptr;
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        // The text is copied before sqlite3_free releases SQLite's buffer.
        const QString text = QString::fromUtf8(err ? err : "?");
        sqlite3_free(err);
        throw DbError(QStringLiteral("Datenbankfehler: %1").arg(text));
    }
}

void Db::rollback() noexcept
{
    // Autocommit is off exactly while a transaction is open. The result of ROLLBACK is ignored
    // because transaction() is about to rethrow the original error.
    if (!sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

qint64 Db::run(const QString& sql, const QVariantList& params)
{
    Stmt st;
    Prepare(m_db, st, sql, params);
    int rc;
    // Rows the statement may return are dropped, but it must be stepped until done to take full
    // effect.
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        ThrowStepError(m_db);
    // Counts the rows of the connection's latest INSERT, UPDATE or DELETE, without those changed
    // by triggers. After another kind of statement the number is still that of the earlier write.
    return sqlite3_changes64(m_db);
}

Rows Db::query(const QString& sql, const QVariantList& params)
{
    std::vector<QList<QVariant>> rows;
    // push_back copies the row, which is needed because queryEach refills the same list for the
    // next one.
    Rows out = queryEach(sql, params, [&rows](const Rows&, const QList<QVariant>& row) { rows.push_back(row); });
    out.rows = std::move(rows);
    return out;
}

// Columns are read before the first step, so head is complete in the first callback and also when
// there are no rows. An exception from onRow ends the query and passes through. The row list is
// reused, so a callback that keeps it must copy it.
Rows Db::queryEach(const QString& sql, const QVariantList& params,
                   const std::function<void(const Rows& head, const QList<QVariant>& row)>& onRow)
{
    Stmt st;
    Prepare(m_db, st, sql, params);
    Rows head;
    const int n = sqlite3_column_count(st.s);
    for (int i = 0; i < n; ++i) {
        head.columns << QString::fromUtf8(sqlite3_column_name(st.s, i));
        // SQLite gives a null pointer for an expression, which becomes "" so that declTypes keeps
        // the same indexes as columns.
        const char* d = sqlite3_column_decltype(st.s, i);
        head.declTypes << (d ? QString::fromUtf8(d) : QString());
    }
    int rc;
    QList<QVariant> row;
    row.reserve(n);
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
        row.clear();
        for (int i = 0; i < n; ++i)
            row << Column(st.s, i);
        onRow(head, row);
    }
    if (rc != SQLITE_DONE)
        ThrowStepError(m_db);
    return head;
}

// Reads the whole result although one value is used, so the SQL should be narrow. No row and a
// NULL value both give a null QVariant.
QVariant Db::scalar(const QString& sql, const QVariantList& params)
{
    const Rows r = query(sql, params);
    return r.rows.empty() || r.rows[0].isEmpty() ? QVariant() : r.rows[0][0];
}

qint64 Db::lastInsertId() const { return sqlite3_last_insert_rowid(m_db); }

QStringList Db::tableColumns(const QString& table, QStringList* declTypes)
{
    const Rows r = query(QStringLiteral("SELECT name, type FROM pragma_table_info(?)"), {table});
    QStringList names;
    for (const auto& row : r.rows) {
        names << row[0].toString();
        if (declTypes)
            *declTypes << row[1].toString();
    }
    return names;
}

bool Db::tableExists(const QString& table)
{
    return scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name=? COLLATE NOCASE"),
                  {table})
               .toLongLong() > 0;
}

// Creates up to two temporary triggers per table, for INSERT and UPDATE. They vanish with the
// connection and leave the database file's schema alone. Tables created after this call are not
// covered, and calling it again keeps the triggers already there.
void Db::refuseOversizeTexts()
{
    const Rows tables = query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                                             "ORDER BY name"));
    for (const auto& t : tables.rows) {
        const QString table = t[0].toString();
        QStringList decls;
        const QStringList columns = tableColumns(table, &decls);
        QString checks;
        for (int i = 0; i < columns.size(); ++i) {
            FieldType type;
            int size = 0;
            // Only a size the schema declares counts (TEXT without one is not limited here).
            if (!decls[i].contains(u'(') || !FieldTypeFromDecl(decls[i], type, size) || type != FieldType::String)
                continue;
            const QString reason = QStringLiteral("Der Wert für %1 ist zu lang: höchstens %2 Zeichen sind erlaubt.")
                                       .arg(columns[i])
                                       .arg(size);
            // TEXT(40) yields a check "length(NEW.column) > 40": 40 characters pass, 41 are
            // refused. A NULL has no length, so it passes. Quotes in the reason are doubled
            // because it sits inside an SQL literal.
            checks += QStringLiteral("SELECT RAISE(ABORT, '%1') WHERE length(NEW.\"%2\") > %3;")
                          .arg(QString(reason).replace(u'\'', QStringLiteral("''")), columns[i])
                          .arg(size);
        }
        // A trigger with an empty body is a syntax error, so tables without sized texts are
        // skipped.
        if (checks.isEmpty())
            continue;
        for (const char* event : {"INSERT", "UPDATE"})
            exec(QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS \"Groesse_%1_%2\" BEFORE %2 ON main.\"%1\" BEGIN %3 END;")
                     .arg(table, QLatin1String(event), checks));
    }
}

// Fields are defined before the table opens and rows are added. A row shorter than fields is
// filled up with nulls, and surplus values are dropped. The table is handed over positioned on its
// first row.
std::unique_ptr<MemTable> MakeTable(const QString& name, const QList<FieldDef>& fields,
                                    const std::vector<QList<QVariant>>& rows)
{
    auto t = std::make_unique<MemTable>(name);
    t->setFieldDefs(fields);
    t->open();
    t->reserve(int(rows.size()));
    for (const auto& r : rows) {
        QList<QVariant> values;
        values.reserve(fields.size());
        for (int i = 0; i < fields.size(); ++i)
            values << ToFieldValue(i < r.size() ? r[i] : QVariant(), fields[i].type);
        t->appendRowRaw(std::move(values));
    }
    t->first();
    return t;
}

// Has to split names at "|" just as ResultFields does, or the two would disagree about a column.
// "Anzahl|INT32" gives the type "INT32"; a "|" in first place does not count, since no name would
// remain.
bool ResultFieldsTyped(const Rows& head)
{
    for (int c = 0; c < head.columns.size(); ++c) {
        const QString& col = head.columns[c];
        const int bar = col.indexOf(QLatin1Char('|'));
        const QString decl = bar > 0 ? col.mid(bar + 1) : head.declTypes.value(c);
        FieldType type;
        int size = 0;
        if (!FieldTypeFromDecl(decl, type, size))
            return false;
    }
    return true;
}

QList<FieldDef> ResultFields(const Rows& r)
{
    QList<FieldDef> fields;
    for (int c = 0; c < r.columns.size(); ++c) {
        FieldDef f;
        QString col = r.columns[c];
        QString decl = r.declTypes[c];
        const int bar = col.indexOf(QLatin1Char('|'));
        // The type in the alias wins over the declared one: "Anzahl|INT32" becomes a field Anzahl
        // of type Int32.
        if (bar > 0) {
            decl = col.mid(bar + 1);
            col = col.left(bar);
        }
        f.name = col;
        if (!FieldTypeFromDecl(decl, f.type, f.size)) {
            // An expression without a declared type: typed by its first value.
            f.type = FieldType::String;
            f.size = 255;
            // Leading NULLs are skipped because they tell nothing about the type. With no rows, or
            // NULLs alone, the field remains a text of 255.
            for (const auto& row : r.rows) {
                const QVariant& v = row[c];
                if (!v.isValid() || v.isNull())
                    continue;
                switch (v.metaType().id()) {
                case QMetaType::LongLong: f.type = FieldType::Int64; f.size = 0; break;
                case QMetaType::Double: f.type = FieldType::Float; f.size = 0; break;
                case QMetaType::QByteArray: f.type = FieldType::Blob; f.size = 0; break;
                default: break;
                }
                // Ends the search through the rows; the breaks above merely leave the switch.
                break;
            }
        }
        fields << f;
    }
    return fields;
}

// All rows are read before the table is built, because an undeclared column may need a value to
// get its type.
std::unique_ptr<MemTable> Db::queryTable(const QString& name, const QString& sql, const QVariantList& params)
{
    const Rows r = query(sql, params);
    return MakeTable(name, ResultFields(r), r.rows);
}

}  // namespace zl24::server
