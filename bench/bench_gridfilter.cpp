// Filter files on a grid of 100,000 records x 40 columns as a clerk meets them: "Filter
// öffnen" with a file from a colleague until the grid is painted refiltered, beside the
// grid's plain filter (one text in the filter row, the anchor) in the same run, with the
// ratio. The files are the largest the reader accepts:
//  - 1,000 sections, all on columns the grid does not have;
//  - 100,000 values for one column;
//  - both bounds at once, every shown column filtered and every record passing every
//    filter (the most work per record).
// Aim: each well under a second.
#include "platform/data/memtable.h"
#include "platform/format/datetime.h"
#include "platform/widgets/dbdatasource.h"
#include "platform/widgets/dbgrid.h"
#include "platform/widgets/gridfilterfile.h"
#include "bench_util.h"

#include <QApplication>
#include <QSet>
#include <cstdio>
#include <vector>

using namespace zl24;

namespace {

constexpr int kRows = 100000;
constexpr int kRuns = 5;
constexpr int kTexts = 12, kInts = 10, kFloats = 8, kDates = 5, kFlags = 5;
const QString kHead = QStringLiteral("[Zelvanto24 Gridfilter]\nVersion=1\n");

void Fill(MemTable& t)
{
    QList<FieldDef> defs;
    for (int i = 0; i < kTexts; ++i)
        defs.append({QStringLiteral("Text_%1").arg(i), FieldType::String, 60});
    for (int i = 0; i < kInts; ++i)
        defs.append({QStringLiteral("Zahl_%1").arg(i), FieldType::Int32});
    for (int i = 0; i < kFloats; ++i)
        defs.append({QStringLiteral("Betrag_%1").arg(i), FieldType::Float});
    for (int i = 0; i < kDates; ++i)
        defs.append({QStringLiteral("Datum_%1").arg(i), FieldType::DateTime});
    for (int i = 0; i < kFlags; ++i)
        defs.append({QStringLiteral("Kennz_%1").arg(i), FieldType::Bool});
    t.setFieldDefs(defs);
    static const char* names[] = {"Müller", "Schmidt", "Schneider", "Fischer", "Weber", "Meyer", "Wagner", "Becker",
                                  "Schulz", "Hoffmann", "Koch", "Groß"};
    for (int r = 0; r < kRows; ++r) {
        QList<QVariant> row;
        for (int i = 0; i < kTexts; ++i)
            row << QStringLiteral("%1 %2").arg(QString::fromUtf8(names[(r + i) % 12])).arg(r);
        for (int i = 0; i < kInts; ++i)
            row << (r * 7 + i) % 100000;
        for (int i = 0; i < kFloats; ++i)
            row << (r % 5000) * 1.25 + i;
        for (int i = 0; i < kDates; ++i)
            row << EncodeDate(2000 + r % 25, 1 + r % 12, 1 + r % 28);
        for (int i = 0; i < kFlags; ++i)
            row << bool((r + i) % 3);
        t.appendRowRaw(row);
    }
    t.open();
}

QString Section(const QString& field) { return QStringLiteral("\n[Spalte ") + field.toLower() + QStringLiteral("]\n"); }

// A character that every shown text of the column holds (null when there is none).
QChar CommonChar(const QStringList& texts)
{
    if (texts.isEmpty())
        return {};
    QSet<QChar> common(texts[0].begin(), texts[0].end());
    for (const QString& s : texts) {
        const QSet<QChar> here(s.begin(), s.end());
        common.intersect(here);
        if (common.isEmpty())
            return {};
    }
    return *common.begin();
}

void Line(const char* what, double ms, double anchor, int rows)
{
    std::printf("%-52s %8.1f ms  %6d rows   anchor filter row text %7.1f ms   ratio %6.1f   aim < 1000 ms\n", what, ms,
                rows, anchor, anchor > 0 ? ms / anchor : 0.0);
}

}  // namespace

int main(int argc, char** argv)
{
    bench::UseOffscreenUnlessSet();
    QApplication app(argc, argv);
    MemTable table;
    Fill(table);
    table.setFilterCaseInsensitive(true);
    DbDataSource source(&table);
    DbGridView grid;
    grid.setDataSource(&source);
    grid.setFilterRow(true);
    grid.resize(1280, 800);
    grid.show();
    QApplication::processEvents();

    // The files.
    QString absent = kHead;
    for (int i = 0; i < kGridFilterMaxSections; ++i)
        absent += Section(QStringLiteral("Fehlt_%1").arg(i)) + QStringLiteral("Text=x\nWert=y\n");

    QString values = kHead + Section(QStringLiteral("Text_0"));
    for (int i = 0; i < kGridFilterMaxValues; ++i)
        values += QStringLiteral("Wert=Müller %1\n").arg(i * 3);   // a third of the texts of Text_0's Müller rows

    // Every shown column with a text all its records hold, Text_1 with the value list of all
    // its texts, the rest of the sections on absent columns.
    QString worst = kHead;
    int sections = 0;
    for (int c = 0; c < table.fieldCount(); ++c) {
        const QString field = table.field(c).name();
        const QStringList texts = grid.columnTexts(field);
        worst += Section(field);
        ++sections;
        if (const QChar ch = CommonChar(texts); !ch.isNull())
            worst += QStringLiteral("Text=") + ch + u'\n';
        if (field == QStringLiteral("Text_1"))
            for (int i = 0; i < texts.size() && i < kGridFilterMaxValues; ++i)
                worst += QStringLiteral("Wert=") + texts[i] + u'\n';
    }
    for (; sections < kGridFilterMaxSections; ++sections)
        worst += Section(QStringLiteral("Fehlt_%1").arg(sections)) + QStringLiteral("Text=x\n");

    const struct {
        const char* what;
        const QString* text;
    } files[] = {
        {"file: 1,000 sections on absent columns", &absent},
        {"file: 100,000 values for one column", &values},
        {"file: both bounds, 40 columns filtered, all pass", &worst},
    };
    std::vector<double> plain;
    std::vector<std::vector<double>> fileMs(std::size(files));
    std::vector<int> fileRows(std::size(files));
    int plainRows = 0;
    for (int run = 0; run < kRuns; ++run) {
        plain.push_back(bench::UntilPainted(grid.viewport(), [&] { grid.setColumnFilter(QStringLiteral("Text_0"), QStringLiteral("müller 1")); }));
        plainRows = table.recordCount();
        bench::UntilPainted(grid.viewport(), [&] { grid.setFilters({}, {}); });
        for (size_t f = 0; f < std::size(files); ++f) {
            fileMs[f].push_back(bench::UntilPainted(grid.viewport(), [&] { ApplyGridFilterText(grid, *files[f].text); }));
            fileRows[f] = table.recordCount();
            bench::UntilPainted(grid.viewport(), [&] { grid.setFilters({}, {}); });
        }
    }
    if (table.recordCount() != kRows || fileRows[0] != kRows || fileRows[2] != kRows) {
        std::fprintf(stderr, "wrong records: %d %d %d\n", table.recordCount(), fileRows[0], fileRows[2]);
        return 1;
    }
    const double anchor = bench::Median(plain);
    std::printf("grid %d records x %d columns, median of %d runs, until painted\n", kRows, table.fieldCount(), kRuns);
    Line("filter row text \"müller 1\" (anchor)", anchor, anchor, plainRows);
    for (size_t f = 0; f < std::size(files); ++f)
        Line(files[f].what, bench::Median(fileMs[f]), anchor, fileRows[f]);
    return 0;
}
