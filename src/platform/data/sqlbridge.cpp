/*
 * Runs SQL over in-memory tables by copying them into a private SQLite database in memory. select
 * and execute both begin with sync, which builds the SQL tables anew, so a statement sees the
 * records as they are at that moment. select turns the result into a new MemTable; execute takes
 * the changed rows back into the tables through their own edit and post. Impl::mode steers the
 * SQLite callbacks: Setup lets the bridge's own statements pass, Read and Update limit the
 * caller's, and during Update the callbacks note the columns and rows to write back. Only the
 * address of a registered table is kept.
 */
#include "platform/data/sqlbridge.h"

#include "platform/data/valueutil.h"
#include "platform/format/datetime.h"

#include <QDate>
#include <QDateTime>
#include <map>
#include <set>
#include <sqlite3.h>

namespace zl24 {

namespace {

// Makes any field or table name usable in SQL, with blanks or as a keyword. A quote inside is
// doubled: a"b becomes "a""b".
QString Quote(const QString& name)
{
    QString s = name;
    s.replace(u'"', QStringLiteral("\"\""));
    return u'"' + s + u'"';
}

// TypeFromDeclared has to turn each of these names back into the same type, because select learns
// a column's type from them: a String of size 30 goes out as VARCHAR(30) and comes back as String
// with size 30. A change here needs one there.
QString DeclaredType(const Field& f)
{
    switch (f.type()) {
    case FieldType::String:
        return QStringLiteral("VARCHAR(%1)").arg(f.size());
    case FieldType::Memo:
        return QStringLiteral("TEXT");
    case FieldType::Int16:
        return QStringLiteral("SMALLINT");
    case FieldType::Int32:
        return QStringLiteral("INTEGER");
    case FieldType::Int64:
        return QStringLiteral("BIGINT");
    case FieldType::Float:
        return QStringLiteral("DOUBLE");
    case FieldType::Bool:
        return QStringLiteral("BOOLEAN");
    case FieldType::DateTime:
        return QStringLiteral("DATETIME");
    case FieldType::Blob:
        return QStringLiteral("BLOB");
    }
    return QString();
}

// The field type of a declared column type (our own names first, then SQLite's rules).
bool TypeFromDeclared(const QString& declared, FieldType& type, int& size)
{
    const QString up = declared.trimmed().toUpper();
    // No declared type means an expression; select then judges by the values.
    if (up.isEmpty())
        return false;
    size = 0;
    if (up.startsWith(QLatin1String("VARCHAR")) || up.startsWith(QLatin1String("CHAR")) ||
        up.startsWith(QLatin1String("NVARCHAR"))) {
        type = FieldType::String;
        // For VARCHAR(30) the brackets are at 7 and 10, so the two characters from 8 on give 30. A
        // missing, unreadable or non-positive length becomes 255.
        const int open = up.indexOf(u'('), close = up.indexOf(u')');
        bool ok = false;
        if (open > 0 && close > open)
            size = up.mid(open + 1, close - open - 1).trimmed().toInt(&ok);
        if (!ok || size <= 0)
            size = 255;
        return true;
    }
    // Exact names come before the loose rules below, which would make INTEGER an Int64 because it
    // contains INT.
    static const std::map<QString, FieldType> exact = {
        {QStringLiteral("TEXT"), FieldType::Memo},        {QStringLiteral("SMALLINT"), FieldType::Int16},
        {QStringLiteral("INTEGER"), FieldType::Int32},    {QStringLiteral("INT"), FieldType::Int32},
        {QStringLiteral("BIGINT"), FieldType::Int64},     {QStringLiteral("DOUBLE"), FieldType::Float},
        {QStringLiteral("REAL"), FieldType::Float},       {QStringLiteral("FLOAT"), FieldType::Float},
        {QStringLiteral("BOOLEAN"), FieldType::Bool},     {QStringLiteral("DATETIME"), FieldType::DateTime},
        {QStringLiteral("DATE"), FieldType::DateTime},    {QStringLiteral("BLOB"), FieldType::Blob}};
    auto it = exact.find(up);
    if (it != exact.end()) {
        type = it->second;
        return true;
    }
    // Tested in SQLite's own order, INT first. UNSIGNED BIG INT ends here as Int64, NCHAR(20) in
    // the next test as Memo.
    if (up.contains(QLatin1String("INT"))) {
        type = FieldType::Int64;
        return true;
    }
    if (up.contains(QLatin1String("CHAR")) || up.contains(QLatin1String("CLOB")) || up.contains(QLatin1String("TEXT"))) {
        type = FieldType::Memo;
        return true;
    }
    if (up.contains(QLatin1String("REAL")) || up.contains(QLatin1String("FLOA")) || up.contains(QLatin1String("DOUB"))) {
        type = FieldType::Float;
        return true;
    }
    // Types such as NUMERIC or DECIMAL(10,2) fit no rule and are judged by their values, like
    // expressions.
    return false;
}

// Goes by the kind of the value at hand, not by the column's declared type, since SQLite types
// single values and the cells of one column may differ. NULL gives an invalid QVariant.
QVariant ColumnValue(sqlite3_stmt* st, int i)
{
    switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(st, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(st, i));
    case SQLITE_TEXT: {
        // The text is fetched before its length, because fetching may convert the value and change
        // the byte count. The explicit length keeps text that contains a zero character whole.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        return QVariant(QString::fromUtf8(p, sqlite3_column_bytes(st, i)));
    }
    case SQLITE_BLOB: {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(st, i));
        return QVariant(QByteArray(p, sqlite3_column_bytes(st, i)));
    }
    default:
        return QVariant();
    }
}

// Positions count from 1, as in SQLite. The result code is returned for the caller to check.
int BindValue(sqlite3_stmt* st, int i, const QVariant& v)
{
    if (data::IsNullValue(v))
        return sqlite3_bind_null(st, i);
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return sqlite3_bind_int64(st, i, v.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::ULong:
        return sqlite3_bind_int64(st, i, v.toLongLong());
    case QMetaType::ULongLong:
        // The upper half of the unsigned range does not fit SQLite's signed 64-bit integer, so a
        // double is used, which is exact up to 2^53.
        return sqlite3_bind_double(st, i, double(v.toULongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(st, i, v.toDouble());
    case QMetaType::QDate:
        // Dates go in as numbers, so that SQL can compare and calculate with them.
        return sqlite3_bind_double(st, i, FromQDate(v.toDate()));
    case QMetaType::QDateTime:
        return sqlite3_bind_double(st, i, FromQDateTime(v.toDateTime()));
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        // SQLITE_TRANSIENT makes SQLite take its own copy at once; b is gone when this block ends,
        // before the statement runs.
        return sqlite3_bind_blob64(st, i, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
    }
    default: {
        // Any other type goes in as its text.
        const QByteArray u = v.toString().toUtf8();
        return sqlite3_bind_text64(st, i, u.constData(), sqlite3_uint64(u.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    }
}

// Finalizes its statement on every way out, also when fail throws; SQLite ignores a null one. It
// must not be copied, or the same statement would be finalized twice.
struct Stmt {
    sqlite3_stmt* st = nullptr;
    ~Stmt() { sqlite3_finalize(st); }
};

}  // namespace

struct SqlBridge::Impl {
    enum class Mode { Setup, Read, Update };

    // columns and bookmarks are filled by sync and describe the copy it made last; the table
    // itself is not owned.
    struct Registered {
        QString name;
        MemTable* table = nullptr;
        std::vector<Field*> columns;          // data and calculated fields in field order
        std::vector<const void*> bookmarks;   // rowid - 1 -> record
    };

    sqlite3* db = nullptr;
    std::vector<Registered> tables;
    Mode mode = Mode::Setup;
    // The reason authorize gave for a refusal. failDb shows it in place of SQLite's general
    // message.
    QString denied;
    std::vector<std::pair<QString, QString>> setColumns;      // (table, column) an UPDATE assigns
    std::vector<std::pair<QString, sqlite3_int64>> updated;   // (table, rowid) an UPDATE changed

    [[noreturn]] void fail(const QString& what) const
    {
        throw DataError(QStringLiteral("SQL-Fehler: ") + what);
    }
    [[noreturn]] void failDb() const
    {
        if (!denied.isEmpty())
            fail(denied);
        fail(QString::fromUtf8(sqlite3_errmsg(db)));
    }

    // Ignores case, as SQLite does for table names. The pointer leads into the vector, so it ends
    // when a table is added or removed.
    Registered* find(const QString& name)
    {
        for (auto& r : tables)
            if (r.name.compare(name, Qt::CaseInsensitive) == 0)
                return &r;
        return nullptr;
    }

    void execPlain(const QString& sql)
    {
        char* err = nullptr;
        if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
            // The message is copied and SQLite's buffer freed before fail throws, otherwise the
            // buffer would leak.
            const QString msg = QString::fromUtf8(err ? err : "");
            sqlite3_free(err);
            fail(msg);
        }
    }

    static int authorize(void* ud, int action, const char* a1, const char* a2, const char*, const char*)
    {
        auto* d = static_cast<Impl*>(ud);
        if (d->mode == Mode::Setup)
            return SQLITE_OK;
        switch (action) {
        case SQLITE_SELECT:
        case SQLITE_READ:
        case SQLITE_FUNCTION:
        case SQLITE_RECURSIVE:
            return SQLITE_OK;
        // Comes once per assigned column: SET a = 1, b = 2 makes two calls.
        case SQLITE_UPDATE: {
            if (d->mode != Mode::Update)
                break;
            const QString table = QString::fromUtf8(a1 ? a1 : "");
            const QString column = QString::fromUtf8(a2 ? a2 : "");
            Registered* reg = d->find(table);
            Field* f = reg ? reg->table->findField(column) : nullptr;
            // Calculated fields are copied and can be read, but assigning to them is refused here,
            // since only data fields can take a value back.
            if (!f || f->kind() != FieldKind::Data) {
                d->denied = QStringLiteral("Das Feld '%1' der Tabelle '%2' kann nicht geändert werden").arg(column, table);
                return SQLITE_DENY;
            }
            // Stored in the spelling of the registration, because execute compares this name
            // exactly.
            d->setColumns.emplace_back(reg->name, f->name());
            return SQLITE_OK;
        }
        default:
            break;
        }
        // The first reason is kept; a more exact one from the UPDATE case is not overwritten.
        if (d->denied.isEmpty())
            d->denied = d->mode == Mode::Update ? QStringLiteral("Nur SELECT- und UPDATE-Anweisungen sind erlaubt")
                                                : QStringLiteral("Nur SELECT-Anweisungen sind hier erlaubt");
        return SQLITE_DENY;
    }

    // SQLite also calls this for the inserts of sync, hence the check of the mode. The connection
    // must not be used inside this hook, so it only notes the row, and execute reads the values
    // later.
    static void onUpdate(void* ud, int op, const char*, const char* table, sqlite3_int64 rowid)
    {
        auto* d = static_cast<Impl*>(ud);
        if (op == SQLITE_UPDATE && d->mode == Mode::Update)
            d->updated.emplace_back(QString::fromUtf8(table), rowid);
    }

    // Copies the registered tables into the database.
    void sync()
    {
        // Without Setup, authorize would refuse the DROP, CREATE and INSERT below.
        mode = Mode::Setup;
        // One transaction for all tables: much faster than one per row, and a failure takes back
        // the whole copy.
        execPlain(QStringLiteral("BEGIN"));
        try {
            for (auto& reg : tables) {
                MemTable& t = *reg.table;
                // Collected anew each time, since the fields may have changed since the last copy.
                // Lookup fields are left out, so SQL does not know them.
                reg.columns.clear();
                for (int i = 0; i < t.fieldCount(); ++i)
                    if (t.field(i).kind() != FieldKind::Lookup)
                        reg.columns.push_back(&t.field(i));
                QStringList cols, names, marks;
                for (Field* f : reg.columns) {
                    cols << Quote(f->name()) + u' ' + DeclaredType(*f);
                    names << Quote(f->name());
                    marks << QStringLiteral("?");
                }
                execPlain(QStringLiteral("DROP TABLE IF EXISTS %1").arg(Quote(reg.name)));
                // SQLite needs at least one column, so a table without fields gets a placeholder
                // and can still be named in a statement.
                execPlain(QStringLiteral("CREATE TABLE %1 (%2)")
                              .arg(Quote(reg.name), cols.isEmpty() ? QStringLiteral("\"_\" INTEGER") : cols.join(u',')));
                reg.bookmarks.clear();
                const int n = t.recordCount();
                if (reg.columns.empty() || n == 0)
                    continue;
                // The rowid is set explicitly. Two fields a and b give INSERT INTO "t" (rowid,
                // "a","b") VALUES (?, ?,?).
                const QString ins = QStringLiteral("INSERT INTO %1 (rowid, %2) VALUES (?, %3)")
                                        .arg(Quote(reg.name), names.join(u','), marks.join(u','));
                Stmt s;
                if (sqlite3_prepare_v2(db, ins.toUtf8().constData(), -1, &s.st, nullptr) != SQLITE_OK)
                    failDb();
                reg.bookmarks.reserve(size_t(n));
                for (int row = 0; row < n; ++row) {
                    // A statement that has been stepped takes no new values until it is reset; on
                    // the first round this does nothing.
                    sqlite3_reset(s.st);
                    // Row 0 gets rowid 1, so the bookmark of a rowid is at rowid - 1. execute
                    // finds its records by this.
                    sqlite3_bind_int64(s.st, 1, row + 1);
                    // Parameter 1 is the rowid, so the first field is parameter 2.
                    for (size_t c = 0; c < reg.columns.size(); ++c)
                        BindValue(s.st, int(c) + 2, t.rowValue(row, reg.columns[c]->index()));
                    if (sqlite3_step(s.st) != SQLITE_DONE)
                        failDb();
                    reg.bookmarks.push_back(t.rowBookmark(row));
                }
            }
            execPlain(QStringLiteral("COMMIT"));
        } catch (...) {
            // The result is ignored on purpose of the rethrow: the caller gets the first error,
            // not one from the rollback.
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    // Prepares exactly one statement (a trailing ';' and blanks are allowed).
    void prepare(Stmt& s, const QString& sql, const QVariantList& params)
    {
        // Held in a variable because tail points into it and is read further down.
        const QByteArray utf8 = sql.toUtf8();
        const char* tail = nullptr;
        // A reason left from an earlier statement would otherwise hide the real error in failDb.
        denied.clear();
        if (sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &s.st, &tail) != SQLITE_OK)
            failDb();
        // Blanks or a lone comment compile without error but give no statement.
        if (!s.st)
            fail(QStringLiteral("Die Anweisung ist leer"));
        if (tail) {
            // The rest is compiled to see whether anything is in it: a ';', blanks or a comment
            // give no statement and pass. A second statement is refused, whether it would compile
            // or not.
            Stmt rest;
            const char* more = nullptr;
            if (sqlite3_prepare_v2(db, tail, -1, &rest.st, &more) != SQLITE_OK || rest.st)
                fail(QStringLiteral("Es ist nur eine SQL-Anweisung erlaubt"));
        }
        // SQLite reports the highest parameter number, so ?3 alone asks for three values, and a
        // named parameter used twice counts once.
        const int expected = sqlite3_bind_parameter_count(s.st);
        if (params.size() != expected)
            fail(QStringLiteral("Die Anweisung erwartet %1 Parameter, übergeben wurden %2").arg(expected).arg(params.size()));
        for (int i = 0; i < params.size(); ++i)
            if (BindValue(s.st, i + 1, params[i]) != SQLITE_OK)
                failDb();
    }
};

SqlBridge::SqlBridge() : d(std::make_unique<Impl>())
{
    if (sqlite3_open_v2(":memory:", &d->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_PRIVATECACHE,
                        nullptr) != SQLITE_OK) {
        // SQLite may hand back a connection even when opening fails. It is closed here because the
        // destructor does not run after a throwing constructor; the message is copied first, as it
        // belongs to the connection.
        const QString msg = QString::fromUtf8(d->db ? sqlite3_errmsg(d->db) : "out of memory");
        sqlite3_close(d->db);
        d->db = nullptr;
        throw DataError(QStringLiteral("SQL-Fehler: ") + msg);
    }
    // No further databases can be attached, so SQL stays within this one in memory. The next two
    // settings block statements that could damage the database itself and the loading of
    // extensions.
    sqlite3_limit(d->db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_db_config(d->db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(d->db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    // Both callbacks get the address of Impl, which stays the same for the life of the bridge. The
    // mode starts as Setup.
    sqlite3_set_authorizer(d->db, &Impl::authorize, d.get());
    sqlite3_update_hook(d->db, &Impl::onUpdate, d.get());
}

SqlBridge::~SqlBridge()
{
    // Closed while Impl still exists, since the callbacks point to it. The statements are locals
    // of the methods and are finalized by then, which sqlite3_close requires.
    if (d->db)
        sqlite3_close(d->db);
}

void SqlBridge::registerTable(const QString& name, MemTable& table)
{
    const QString n = name.trimmed();
    // SQLite keeps names beginning with sqlite_ for itself and would refuse the CREATE in sync.
    if (n.isEmpty() || n.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
        throw DataError(QStringLiteral("SQL-Fehler: Ungültiger Tabellenname '%1'").arg(name));
    // A known name only changes its table; the next sync drops the old copy and makes one from the
    // new table.
    if (auto* reg = d->find(n)) {
        reg->table = &table;
        return;
    }
    d->tables.push_back(Impl::Registered{n, &table, {}, {}});
}

void SqlBridge::unregisterTable(const QString& name)
{
    auto& ts = d->tables;
    for (auto it = ts.begin(); it != ts.end(); ++it)
        if (it->name.compare(name.trimmed(), Qt::CaseInsensitive) == 0) {
            // The DROP has to pass authorize. It is needed because sync only drops tables that are
            // still registered, and the old copy would stay open to queries.
            d->mode = Impl::Mode::Setup;
            d->execPlain(QStringLiteral("DROP TABLE IF EXISTS %1").arg(Quote(it->name)));
            ts.erase(it);
            return;
        }
}

// Reads all rows first and decides the field types afterwards, because the type of an expression
// is only known from its values. The result belongs to the caller and has no tie to the bridge or
// its tables.
std::unique_ptr<MemTable> SqlBridge::select(const QString& sql, const QVariantList& params)
{
    d->sync();
    Stmt s;
    d->mode = Impl::Mode::Read;
    // Puts the mode back on every way out, also when an error is thrown.
    struct Reset {
        Impl* d;
        ~Reset() { d->mode = Impl::Mode::Setup; }
    } reset{d.get()};
    d->prepare(s, sql, params);
    if (!sqlite3_stmt_readonly(s.st))
        d->fail(QStringLiteral("Nur SELECT-Anweisungen sind hier erlaubt"));

    const int cols = sqlite3_column_count(s.st);
    QStringList names;
    std::vector<QString> declared;
    for (int c = 0; c < cols; ++c) {
        QString n = QString::fromUtf8(sqlite3_column_name(s.st, c)).trimmed();
        if (n.isEmpty())
            n = QStringLiteral("Spalte%1").arg(c + 1);
        // Field names are compared without case, so repeated ones get a number: id, ID, id become
        // id, ID_1, id_2.
        QString unique = n;
        for (int k = 1; names.contains(unique, Qt::CaseInsensitive); ++k)
            unique = n + u'_' + QString::number(k);
        names << unique;
        // Only a plain table column has a declared type; for an expression SQLite gives null.
        const char* decl = sqlite3_column_decltype(s.st, c);
        declared.push_back(decl ? QString::fromUtf8(decl) : QString());
    }
    std::vector<QList<QVariant>> rows;
    for (;;) {
        const int rc = sqlite3_step(s.st);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            d->failDb();
        QList<QVariant> row;
        row.reserve(cols);
        for (int c = 0; c < cols; ++c)
            row << ColumnValue(s.st, c);
        rows.push_back(std::move(row));
    }

    QList<FieldDef> defs;
    for (int c = 0; c < cols; ++c) {
        FieldDef def;
        def.name = names[c];
        if (!TypeFromDeclared(declared[size_t(c)], def.type, def.size)) {
            // An expression: the kind of values it gave.
            bool anyFloat = false, anyInt = false, anyText = false, anyBlob = false;
            int longest = 0;
            for (const auto& row : rows) {
                const QVariant& v = row[c];
                // NULL values match no case and so have no say in the type.
                switch (v.metaType().id()) {
                case QMetaType::Double: anyFloat = true; break;
                case QMetaType::LongLong: anyInt = true; break;
                case QMetaType::QString:
                    anyText = true;
                    longest = std::max(longest, int(v.toString().size()));
                    break;
                case QMetaType::QByteArray: anyBlob = true; break;
                default: break;
                }
            }
            // Text wins over blob, blob over float, float over integer: 1, 2.5 and NULL make a
            // Float. No rows or nothing but NULL make a String.
            if (anyText || (!anyFloat && !anyInt && !anyBlob)) {
                def.type = FieldType::String;
                // Room for the longest text found, at least 255: a longest text of 300 gives 300.
                def.size = std::max(255, longest);
            } else if (anyBlob) {
                def.type = FieldType::Blob;
            } else if (anyFloat) {
                def.type = FieldType::Float;
            } else {
                def.type = FieldType::Int64;
            }
        }
        defs << def;
    }
    auto result = std::make_unique<MemTable>();
    // The definitions come first because the rows are laid out by them; the table is opened once
    // it is filled.
    result->setFieldDefs(defs);
    result->reserve(int(rows.size()));
    for (auto& row : rows)
        result->appendRowRaw(std::move(row));
    result->open();
    return result;
}

// Runs the UPDATE on the copy, then carries the new values of the noted rows and columns over to
// the real tables. Returns SQLite's number of changed rows, which includes rows that were given
// the value they already had.
int SqlBridge::execute(const QString& sql, const QVariantList& params)
{
    // Comes before sync, so that the copy is taken after an edit in progress has been dealt with.
    for (auto& reg : d->tables)
        if (reg.table->active())
            reg.table->checkBrowseMode();
    d->sync();
    Stmt s;
    d->mode = Impl::Mode::Update;
    // Emptied before prepare, since authorize already fills setColumns while the statement is
    // compiled.
    d->setColumns.clear();
    d->updated.clear();
    int changed = 0;
    {
        // The inner block ends Update mode before the write-back, so that its own SELECT runs
        // under Setup and is not noted.
        struct Reset {
            Impl* d;
            ~Reset() { d->mode = Impl::Mode::Setup; }
        } reset{d.get()};
        d->prepare(s, sql, params);
        // A SELECT passes authorize in this mode too and is turned away here.
        if (sqlite3_stmt_readonly(s.st))
            d->fail(QStringLiteral("Nur UPDATE-Anweisungen können ausgeführt werden"));
        // An UPDATE with RETURNING gives rows; they are stepped over and dropped.
        for (;;) {
            const int rc = sqlite3_step(s.st);
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW)
                d->failDb();
        }
        // Read at once, before another statement on this connection can change the count.
        changed = sqlite3_changes(d->db);
    }

    // Write the updated rows back, table by table.
    for (auto& reg : d->tables) {
        // A set, so that a row noted more than once is written back once.
        std::set<sqlite3_int64> rowids;
        for (const auto& u : d->updated)
            if (u.first.compare(reg.name, Qt::CaseInsensitive) == 0)
                rowids.insert(u.second);
        if (rowids.empty())
            continue;
        std::vector<Field*> fields;
        // The same column may be noted more than once, so each field is taken only once.
        for (const auto& sc : d->setColumns)
            if (sc.first == reg.name) {
                Field* f = reg.table->findField(sc.second);
                if (f && std::find(fields.begin(), fields.end(), f) == fields.end())
                    fields.push_back(f);
            }
        if (fields.empty())
            continue;
        QStringList names;
        for (Field* f : fields)
            names << Quote(f->name());
        Stmt q;
        // Reads the values from the copy as they are after the UPDATE. The whole table is read and
        // other rows are passed over, which avoids a long list of rowids in the SQL.
        const QString read = QStringLiteral("SELECT rowid, %1 FROM %2").arg(names.join(u','), Quote(reg.name));
        if (sqlite3_prepare_v2(d->db, read.toUtf8().constData(), -1, &q.st, nullptr) != SQLITE_OK)
            d->failDb();
        std::map<sqlite3_int64, QList<QVariant>> values;
        for (;;) {
            const int rc = sqlite3_step(q.st);
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW)
                d->failDb();
            const sqlite3_int64 id = sqlite3_column_int64(q.st, 0);
            if (!rowids.count(id))
                continue;
            QList<QVariant> row;
            // Column 0 is the rowid, so the fields begin at 1.
            for (size_t c = 0; c < fields.size(); ++c)
                row << ColumnValue(q.st, int(c) + 1);
            values.emplace(id, std::move(row));
        }

        MemTable& t = *reg.table;
        // Moving and editing need an open table; one that was closed stays open afterwards.
        if (!t.active())
            t.open();
        // The current record is remembered by bookmark and restored on both ways out, just as
        // disableControls is matched by enableControls on both.
        const void* home = t.bookmark();
        t.disableControls();
        try {
            for (const auto& [id, row] : values) {
                if (id < 1 || id > sqlite3_int64(reg.bookmarks.size()))
                    continue;
                // Found by bookmark and not by number, because a post can move records when the
                // table is sorted or filtered by a changed field. A record that cannot be reached
                // is passed over.
                if (!t.gotoBookmark(reg.bookmarks[size_t(id - 1)]))
                    continue;
                // Goes through edit and post like an edit by hand, so the table's own checks and
                // listeners take part.
                t.edit();
                for (size_t c = 0; c < fields.size(); ++c)
                    fields[c]->setValue(row[qsizetype(c)]);
                t.post();
            }
        } catch (...) {
            // Only the record being edited is taken back; records posted before the error keep
            // their new values.
            if (t.state() == TableState::Edit || t.state() == TableState::Insert)
                t.cancel();
            if (home)
                t.gotoBookmark(home);
            t.enableControls();
            throw;
        }
        if (home)
            t.gotoBookmark(home);
        t.enableControls();
    }
    return changed;
}

}  // namespace zl24
