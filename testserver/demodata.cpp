/*
 * Fills a database from a data folder of SQL and CSV files, and reads field lists from the same
 * kind of CSV. CreateDatabase runs the schema and then LoadTable for the files, all in one
 * transaction, so a bad file undoes the whole load. LoadTable replaces the day tokens in the text,
 * splits it with ParseCsv, converts cells with CsvValue by the column's declared type and inserts
 * row by row. The first CSV row is a header in both uses. Errors are thrown as DbError naming the
 * file.
 */
#include "demodata.h"
#include "demodays.h"

#include "platform/rest/wirecodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zl24::server {

// Splits on ";" in one pass. Inside quotes, separators and line breaks are ordinary characters:
// a;"b;""c""" gives the two cells a and b;"c". Cells are not trimmed here.
QList<QStringList> ParseCsv(const QString& text)
{
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    // True once the current line has held anything, even just a separator or an empty pair of
    // quotes. It tells a blank line, which is skipped, from a line ";", which is a row of two
    // empty cells.
    bool any = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                // A doubled quote stands for one quote character; the extra step keeps its second
                // half from closing the cell.
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    cell += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                cell += c;
            }
            continue;
        }
        if (c == u'"') {
            quoted = true;
            any = true;
        } else if (c == u';') {
            row << cell;
            cell.clear();
            any = true;
        } else if (c == u'\n' || c == u'\r') {
            // Treats CR LF as a single line end.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            if (any || !cell.isEmpty()) {
                row << cell;
                rows << row;
            }
            row.clear();
            cell.clear();
            any = false;
        } else {
            cell += c;
            any = true;
        }
    }
    // Adds the last row when the text does not end with a line break.
    if (any || !cell.isEmpty()) {
        row << cell;
        rows << row;
    }
    return rows;
}

namespace {

// Throws for an unreadable file, since an empty text would pass in LoadTable for a table without
// rows.
QString ReadText(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("Datei %1 kann nicht gelesen werden.").arg(path));
    return QString::fromUtf8(f.readAll());
}

// An empty cell, quoted or not, becomes NULL. A column whose declared type is unknown takes the
// text as it is. The file and line serve the error message, and file also locates the templates.
QVariant CsvValue(const QString& text, const QString& decl, const QString& file, int line)
{
    if (text.isEmpty())
        return {};
    FieldType type;
    int size;
    if (!FieldTypeFromDecl(decl, type, size))
        return text;
    bool ok = true;
    QVariant v;
    switch (type) {
    case FieldType::Int16:
    case FieldType::Int32:
    case FieldType::Int64:
    case FieldType::Bool:
        // Booleans are written as numbers in the CSV; a word such as "true" is refused.
        v = text.trimmed().toLongLong(&ok);
        break;
    case FieldType::Float:
        // Accepts a decimal comma: "12,5" is read as 12.5.
        v = QString(text).replace(u',', u'.').trimmed().toDouble(&ok);
        break;
    case FieldType::DateTime: {
        TDateTime dt = 0;
        ok = wire::DateTimeFromWire(text.trimmed(), dt);
        // Writes the date back in the stored form, so that dates in the database share one format.
        // If parsing failed, this value is discarded by the throw below.
        v = DateTimeToDb(dt);
        break;
    }
    case FieldType::Blob:
        // "{VORLAGE:name}": the bytes of a file in the folder "vorlagen" of the data.
        if (text.startsWith(QLatin1String("{VORLAGE:")) && text.endsWith(u'}')) {
            // The prefix has 9 characters and the closing brace 1: "{VORLAGE:brief.pdf}" has 19,
            // so mid(9, 9) gives "brief.pdf". fileName() drops any folder part of the name.
            const QString name = QFileInfo(text.mid(9, text.size() - 10)).fileName();
            QFile f(QFileInfo(file).dir().filePath(QStringLiteral("../vorlagen/") + name));
            ok = f.open(QIODevice::ReadOnly);
            v = f.readAll();
            break;
        }
        v = text;
        break;
    default:
        v = text;
    }
    if (!ok)
        throw DbError(QStringLiteral("%1, Zeile %2: ungültiger Wert \"%3\"").arg(file).arg(line).arg(text));
    return v;
}

// The header may name a subset of the table's columns in any order; columns left out get their
// defaults. A file without rows is accepted before the table is even looked up.
void LoadTable(Db& db, const QString& table, const QString& path)
{
    const QList<QStringList> rows = ParseCsv(ResolveDemoDays(ReadText(path)));
    if (rows.isEmpty())
        return;
    QStringList decls;
    const QStringList columns = db.tableColumns(table, &decls);
    if (columns.isEmpty())
        throw DbError(QStringLiteral("%1: Tabelle %2 gibt es nicht.").arg(path, table));
    const QStringList header = rows[0];
    // Maps a CSV position to the table's column position, because decls follows the table's order
    // and not the header's.
    QList<int> colIndex;
    for (const QString& h : header) {
        const int c = columns.indexOf(h.trimmed());
        if (c < 0)
            throw DbError(QStringLiteral("%1: Spalte %2 gibt es in %3 nicht.").arg(path, h, table));
        colIndex << c;
    }
    QStringList quotedCols, marks;
    for (const QString& h : header) {
        // Names cannot be bound as parameters, so they go into the SQL quoted, after the loop
        // above has matched them to real columns.
        quotedCols << u'"' + h.trimmed() + u'"';
        marks << QStringLiteral("?");
    }
    const QString sql = QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)")
                            .arg(table, quotedCols.join(u','), marks.join(u','));
    for (int r = 1; r < rows.size(); ++r) {
        QVariantList params;
        // Missing cells at the end of a row count as empty and become NULL; surplus cells are
        // ignored. The line number passed on counts parsed rows, the header being 1.
        for (int c = 0; c < header.size(); ++c)
            params << CsvValue(c < rows[r].size() ? rows[r][c] : QString(), decls[colIndex[c]], path, r + 1);
        db.run(sql, params);
    }
}

}  // namespace

// The schema must run first, since LoadTable asks the database for columns and types. It runs
// inside the transaction and so cannot begin one itself. Files load in name order, "demo" after
// "tables", and baseName() cuts at the first dot, so "Antraege.Teil2.csv" also fills Antraege.
void CreateDatabase(Db& db, const QString& dataDir, bool demo)
{
    const QDir dir(dataDir);
    db.transaction([&] {
        db.exec(ReadText(dir.filePath(QStringLiteral("schema.sql"))));
        QStringList folders{QStringLiteral("tables")};
        if (demo)
            folders << QStringLiteral("demo");
        for (const QString& folder : folders) {
            const QFileInfoList files =
                QDir(dir.filePath(folder)).entryInfoList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name);
            // "<Tabelle>.csv" or "<Tabelle>.<Teil>.csv": a table's rows may come in parts.
            for (const QFileInfo& fi : files)
                LoadTable(db, fi.baseName(), fi.filePath());
        }
        // Application ids start at 1000 so that they never look like positions.
        if (db.scalar(QStringLiteral("SELECT COUNT(*) FROM Antraege")).toLongLong() == 0)
            db.run(QStringLiteral("INSERT OR REPLACE INTO sqlite_sequence(name, seq) VALUES ('Antraege', 999)"));
    });
}

// Reads name, type and an optional size from the columns of fields/<name>.csv. Rows with fewer
// than two cells are skipped, while an unknown type is an error.
FieldList LoadFieldList(const QString& dataDir, const QString& name)
{
    FieldList out;
    const QString path = QDir(dataDir).filePath(QStringLiteral("fields/%1.csv").arg(name));
    const QList<QStringList> rows = ParseCsv(ReadText(path));
    for (int r = 1; r < rows.size(); ++r) {
        if (rows[r].size() < 2)
            continue;
        FieldDef f;
        f.name = rows[r][0].trimmed();
        QString decl = rows[r][1].trimmed();
        // Joins type and size into the form FieldTypeFromDecl parses: "TEXT" and "40" become
        // "TEXT(40)". Without a size it falls back to 255.
        if (decl == QLatin1String("TEXT") && rows[r].size() > 2 && !rows[r][2].trimmed().isEmpty())
            decl += u'(' + rows[r][2].trimmed() + u')';
        if (!FieldTypeFromDecl(decl, f.type, f.size))
            throw DbError(QStringLiteral("%1, Zeile %2: unbekannter Typ %3").arg(path).arg(r + 1).arg(decl));
        // Must come before the append: the current size is the position the new field is about to
        // take. Keys are lower case, so lookups have to use lower case too.
        out.index.insert(f.name.toLower(), out.fields.size());
        out.fields << f;
    }
    return out;
}

}  // namespace zl24::server
