/*
 * Turns the filter of a grid into line-based text and back, and stores that text in a file. Saving
 * collects the grid's filters, writes them as escaped lines and replaces the target file in one
 * step. Loading checks the size, parses the whole text into a GridFilterData and hands it to the
 * grid at the very end, so an error on the way leaves the grid's filter untouched. Escape and
 * Unescape must stay exact inverses, since both field names and values pass through them.
 */
#include "platform/widgets/gridfilterfile.h"

#include "platform/data/memtable.h"
#include "platform/system/system.h"
#include "platform/widgets/dbgrid.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <algorithm>

namespace zl24 {

namespace {

const QString kHeader = QStringLiteral("[Zelvanto24 Gridfilter]");

// Keeps each name or value on one line, because the reader splits at line feeds and chops a
// trailing carriage return. The bracket is escaped so that one at the end of a field name cannot
// be taken for the end of the section.
QString Escape(const QString& s)
{
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u']')
            out += QStringLiteral("\\]");
        else
            out += c;
    }
    return out;
}

QString Unescape(const QString& s)
{
    QString out;
    out.reserve(s.size());
    // Reading pairs from left to right keeps an escaped backslash followed by 'n' apart from an
    // escaped line feed. A backslash before any other character just falls away, and a lone one at
    // the end of the text stays.
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] != u'\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const QChar n = s[++i];
        out += n == u'n' ? QChar(u'\n') : n == u'r' ? QChar(u'\r') : n;
    }
    return out;
}

// A section line ends with a "]" that is not written as "\\]" (an even number of
// backslashes before it: "\\\\]" is a field name ending in a backslash).
bool ClosesSection(const QString& line)
{
    if (!line.endsWith(u']'))
        return false;
    qsizetype backslashes = 0;
    for (qsizetype i = line.size() - 2; i >= 0 && line[i] == u'\\'; --i)
        ++backslashes;
    return backslashes % 2 == 0;
}

// 100000 -> "100.000"
QString FormatLimit(int n)
{
    QString s = QString::number(n);
    // Working from the right keeps the remaining insert positions valid, and i > 0 prevents a
    // leading dot: 1000 becomes "1.000", 100 stays as it is.
    for (qsizetype i = s.size() - 3; i > 0; i -= 3)
        s.insert(i, u'.');
    return s;
}

}  // namespace

QString GridFilterText(const GridFilterData& filter)
{
    QString out = kHeader + QStringLiteral("\nVersion=1\n");
    QStringList fields = filter.columns.keys();
    // A column may have ticked values but no filter text; its name has to be added here or its
    // values would not be written.
    for (auto it = filter.values.constBegin(); it != filter.values.constEnd(); ++it)
        if (!filter.columns.contains(it.key()))
            fields << it.key();
    // QHash has no fixed order; sorting gives the same text for the same filter.
    std::sort(fields.begin(), fields.end());
    for (const QString& f : fields) {
        out += QStringLiteral("\n[Spalte ") + Escape(f) + QStringLiteral("]\n");
        if (filter.columns.contains(f))
            out += QStringLiteral("Text=") + Escape(filter.columns.value(f)) + u'\n';
        for (const QString& v : filter.values.value(f))
            out += QStringLiteral("Wert=") + Escape(v) + u'\n';
    }
    return out;
}

QString GridFilterText(const DbGridView& grid)
{
    return GridFilterText(GridFilterData{grid.columnFilters(), grid.valueFilters()});
}

GridFilterData ReadGridFilterText(const QString& text)
{
    QStringList lines = text.split(u'\n');
    for (QString& l : lines)
        if (l.endsWith(u'\r'))
            l.chop(1);
    // Blank lines may precede the header, but the first other line must be the header.
    auto first = std::find_if(lines.begin(), lines.end(), [](const QString& l) { return !l.trimmed().isEmpty(); });
    if (first == lines.end() || first->trimmed() != kHeader)
        throw DataError(QStringLiteral("Die Datei ist keine Filterdatei."));
    GridFilterData filter;
    QString field;
    bool inColumn = false;
    int sections = 0;
    int values = 0;
    for (auto it = first + 1; it != lines.end(); ++it) {
        const QString& line = *it;
        if (line.trimmed().isEmpty() || line.startsWith(u';'))
            continue;
        // The limit counts section lines, so a repeated column counts again. In a repeated section
        // a later Text replaces the earlier one, while Wert lines add up.
        if (line.startsWith(QStringLiteral("[Spalte ")) && ClosesSection(line)) {
            if (++sections > kGridFilterMaxSections)
                throw DataError(QStringLiteral("Die Filterdatei filtert mehr als %1 Spalten; so viele Spalten hat keine "
                                               "Tabelle. Der Filter wird nicht übernommen.")
                                    .arg(FormatLimit(kGridFilterMaxSections)));
            // 8 is the length of "[Spalte " and 9 adds the closing bracket: "[Spalte Ort]" has 12
            // characters, so 3 are taken and "ort" results. An empty name makes the lines below it
            // be skipped.
            field = Unescape(line.mid(8, line.size() - 9)).toLower();
            inColumn = !field.isEmpty();
            continue;
        }
        if (line.startsWith(u'[')) {
            inColumn = false;   // a section of a later version
            continue;
        }
        // The first '=' separates, so "Text=a=b" yields "a=b". A line without one is refused even
        // inside a section that is otherwise skipped.
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            throw DataError(QStringLiteral("Die Filterdatei ist fehlerhaft (Zeile \"%1\").").arg(line.left(60)));
        // The Version line stands before any section and is passed over here; its number is not
        // evaluated.
        if (!inColumn)
            continue;
        const QStringView key = QStringView(line).left(eq).trimmed();
        if (key == QStringLiteral("Text")) {
            // The key is trimmed but the value is not, since spaces in it belong to the filter.
            filter.columns.insert(field, Unescape(line.mid(eq + 1)));
        } else if (key == QStringLiteral("Wert")) {
            // Counted over all columns together, not per column.
            if (++values > kGridFilterMaxValues)
                throw DataError(QStringLiteral("Die Filterdatei enthält mehr als %1 Werte; so viele Werte hat keine "
                                               "Werteliste. Der Filter wird nicht übernommen.")
                                    .arg(FormatLimit(kGridFilterMaxValues)));
            filter.values[field] << Unescape(line.mid(eq + 1));
        }
    }
    return filter;
}

void ApplyGridFilterText(DbGridView& grid, const QString& text)
{
    // Parsing may throw, so it must be complete before the grid is touched.
    const GridFilterData filter = ReadGridFilterText(text);
    grid.setFilters(filter.columns, filter.values);
}

void SaveGridFilter(const DbGridView& grid, const QString& fileName)
{
    // QSaveFile writes to a temporary file and replaces the target on commit; until then an
    // existing filter file keeps its content.
    QSaveFile f(fileName);
    const QByteArray bytes = GridFilterText(grid).toUtf8();
    // Unbuffered: a write that stops part way is seen here, before the commit.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || f.write(bytes) != bytes.size() || !f.commit())
        throw DataError(QStringLiteral("Der Filter konnte nicht gespeichert werden: ") + fileName + QStringLiteral(" (") +
                        FileErrorReason(f, errno) + u')');
}

void LoadGridFilter(DbGridView& grid, const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw DataError(QStringLiteral("Die Filterdatei konnte nicht geöffnet werden: ") + fileName + QStringLiteral(" (") +
                        FileErrorReason(f, errno) + u')');
    // Checked before readAll, so that an oversized file is not loaded into memory. The shift by 20
    // turns the limit of 4194304 bytes into the 4 of the message.
    if (f.size() > kGridFilterMaxBytes)
        throw DataError(QStringLiteral("Die Filterdatei ist größer als %1 MB; so groß ist kein Filter. Der Filter wird "
                                       "nicht übernommen.")
                            .arg(kGridFilterMaxBytes >> 20));
    ApplyGridFilterText(grid, QString::fromUtf8(f.readAll()));
}

}  // namespace zl24
