#include "platform/widgets/gridfilterfile.h"

#include "platform/data/memtable.h"
#include "platform/widgets/dbgrid.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <algorithm>

namespace zl24 {

namespace {

const QString kHeader = QStringLiteral("[Zelvanto24 Gridfilter]");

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

}  // namespace

QString GridFilterText(const DbGridView& grid)
{
    QString out = kHeader + QStringLiteral("\nVersion=1\n");
    const auto columns = grid.columnFilters();
    const auto values = grid.valueFilters();
    QStringList fields = columns.keys();
    for (const QString& f : values.keys())
        if (!fields.contains(f))
            fields << f;
    std::sort(fields.begin(), fields.end());
    for (const QString& f : fields) {
        out += QStringLiteral("\n[Spalte ") + Escape(f) + QStringLiteral("]\n");
        if (columns.contains(f))
            out += QStringLiteral("Text=") + Escape(columns.value(f)) + u'\n';
        for (const QString& v : values.value(f))
            out += QStringLiteral("Wert=") + Escape(v) + u'\n';
    }
    return out;
}

void ApplyGridFilterText(DbGridView& grid, const QString& text)
{
    QStringList lines = text.split(u'\n');
    for (QString& l : lines)
        if (l.endsWith(u'\r'))
            l.chop(1);
    auto first = std::find_if(lines.begin(), lines.end(), [](const QString& l) { return !l.trimmed().isEmpty(); });
    if (first == lines.end() || first->trimmed() != kHeader)
        throw DataError(QStringLiteral("Die Datei ist keine Filterdatei."));
    QHash<QString, QString> columns;
    QHash<QString, QStringList> values;
    QString field;
    bool inColumn = false;
    for (auto it = first + 1; it != lines.end(); ++it) {
        const QString line = *it;
        if (line.trimmed().isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(QStringLiteral("[Spalte ")) && line.endsWith(u']') && !line.endsWith(QStringLiteral("\\]"))) {
            field = Unescape(line.mid(8, line.size() - 9)).toLower();
            inColumn = !field.isEmpty();
            continue;
        }
        if (line.startsWith(u'[')) {
            inColumn = false;   // a section of a later version
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            throw DataError(QStringLiteral("Die Filterdatei ist fehlerhaft (Zeile \"%1\").").arg(line.left(60)));
        const QString key = line.left(eq).trimmed();
        const QString value = Unescape(line.mid(eq + 1));
        if (!inColumn)
            continue;
        if (key == QStringLiteral("Text"))
            columns.insert(field, value);
        else if (key == QStringLiteral("Wert"))
            values[field] << value;
    }
    grid.setFilters(columns, values);
}

void SaveGridFilter(const DbGridView& grid, const QString& fileName)
{
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly) || f.write(GridFilterText(grid).toUtf8()) < 0 || !f.commit())
        throw DataError(QStringLiteral("Der Filter konnte nicht gespeichert werden: ") + fileName + QStringLiteral(" (") +
                        f.errorString() + u')');
}

void LoadGridFilter(DbGridView& grid, const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw DataError(QStringLiteral("Die Filterdatei konnte nicht geöffnet werden: ") + fileName + QStringLiteral(" (") +
                        f.errorString() + u')');
    if (f.size() > 4 * 1024 * 1024)
        throw DataError(QStringLiteral("Die Datei ist keine Filterdatei."));
    ApplyGridFilterText(grid, QString::fromUtf8(f.readAll()));
}

}  // namespace zl24
