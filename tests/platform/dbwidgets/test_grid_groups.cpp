// The grid's grouping, row selection with tick boxes, find panel, value lists, footer
// text and filter files over a small table.
#include "platform/data/memtable.h"
#include "platform/data/memtablemodel.h"
#include "platform/format/datetime.h"
#include "platform/widgets/dbdatasource.h"
#include "platform/widgets/dbgrid.h"
#include "platform/widgets/gridfilterfile.h"
#include "support/qtprint.h"

#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace zl24::test {
namespace {

QString Q(const char* s) { return QString::fromUtf8(s); }

class GridGroupsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        t.setFieldDefs({{Q("ID"), FieldType::Int32},
                        {Q("Makler"), FieldType::String, 40},
                        {Q("Betrag"), FieldType::Float},
                        {Q("Beginn"), FieldType::DateTime}});
        const QVariant null;
        t.appendRowRaw({1, Q("beta"), 10.5, EncodeDate(2024, 1, 15)});
        t.appendRowRaw({2, Q("Alpha"), 10.5, EncodeDate(2024, 1, 15)});
        t.appendRowRaw({3, Q("O'Brien"), 200.0, EncodeDate(2023, 6, 1)});
        t.appendRowRaw({4, Q("alpha"), null, null});
        t.appendRowRaw({5, Q("Beta"), 0.25, EncodeDate(2023, 6, 1)});
        t.open();
        t.setFilterCaseInsensitive(true);
        grid.setDataSource(&ds);
        grid.setMultiSelect(true);
        grid.setSortOnClick(true);
        grid.resize(700, 400);
        grid.show();
    }
    void TearDown() override { grid.setDataSource(nullptr); }

    MemTableModel& M() { return *grid.tableModel(); }
    // Group values and counts in order.
    QList<QPair<QVariant, int>> Groups()
    {
        QList<QPair<QVariant, int>> out;
        for (int r = 0; r < M().rowCount(); ++r)
            if (M().isGroupRow(r))
                out << qMakePair(M().groupValue(r), M().groupCount(r));
        return out;
    }

    MemTable t;
    DbDataSource ds{&t};
    DbGridView grid;
};

TEST_F(GridGroupsTest, GroupsAreRunsOfEqualValuesOfAnyType)
{
    const struct {
        const char* field;
        QList<QPair<QVariant, int>> groups;
    } cases[] = {
        // Text sorts without regard to case; the groups keep the values as they are.
        {"Makler", {{Q("Alpha"), 1}, {Q("alpha"), 1}, {Q("beta"), 1}, {Q("Beta"), 1}, {Q("O'Brien"), 1}}},
        {"Betrag", {{QVariant(), 1}, {0.25, 1}, {10.5, 2}, {200.0, 1}}},
        {"Beginn", {{QVariant(), 1}, {EncodeDate(2023, 6, 1), 2}, {EncodeDate(2024, 1, 15), 2}}},
    };
    for (const auto& c : cases) {
        grid.setGroupField(Q(c.field));
        const auto groups = Groups();
        ASSERT_EQ(groups.size(), c.groups.size()) << c.field;
        for (int i = 0; i < groups.size(); ++i) {
            EXPECT_EQ(groups[i].first.isValid(), c.groups[i].first.isValid()) << c.field << i;
            if (c.groups[i].first.isValid())
                EXPECT_EQ(groups[i].first.toString(), c.groups[i].first.toString()) << c.field << i;
            EXPECT_EQ(groups[i].second, c.groups[i].second) << c.field << i;
        }
        // Records and model rows map both ways; a group row has no record.
        EXPECT_EQ(M().rowCount(), t.recordCount() + groups.size());
        for (int rec = 0; rec < t.recordCount(); ++rec)
            EXPECT_EQ(M().recordRow(M().modelRow(rec)), rec) << c.field;
        EXPECT_EQ(M().recordRow(0), -1);
        EXPECT_TRUE(M().flags(M().index(0, 1)) & Qt::ItemIsSelectable);
        EXPECT_FALSE(M().flags(M().index(0, 1)) & Qt::ItemIsEditable);
    }
    grid.setGroupField(QString());
    EXPECT_EQ(M().rowCount(), t.recordCount());
    EXPECT_FALSE(M().isGroupRow(0));
}

TEST_F(GridGroupsTest, GroupingBySortFollowsTheClickedCaption)
{
    QHeaderView* header = grid.horizontalHeader();
    auto click = [&](const char* field) {
        const int col = grid.columnOf(Q(field));
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(col) + 4, 5));
    };
    click("Makler");
    EXPECT_EQ(grid.sortField(), Q("Makler"));
    EXPECT_TRUE(grid.groupField().isEmpty());
    EXPECT_EQ(grid.cellText(0, Q("Makler")).toLower(), Q("alpha"));
    grid.setGroupBySort(true);
    EXPECT_EQ(grid.groupField(), Q("Makler"));   // the present sort groups at once
    click("Betrag");
    EXPECT_EQ(grid.groupField(), Q("Betrag"));
    grid.setGroupBySort(false);
    EXPECT_TRUE(grid.groupField().isEmpty());
    EXPECT_EQ(grid.sortField(), Q("Betrag"));
}

TEST_F(GridGroupsTest, TickBoxesSelectDataRowsAndTheRecordFollowsDataRowsOnly)
{
    grid.setGroupField(Q("Beginn"));
    QHeaderView* indicator = grid.verticalHeader();
    ASSERT_TRUE(indicator->isVisible());
    auto tick = [&](int row) {
        QTest::mouseClick(indicator->viewport(), Qt::LeftButton, {},
                          QPoint(indicator->width() - 8, indicator->sectionViewportPosition(row) + indicator->sectionSize(row) / 2));
    };
    grid.clearSelection();
    tick(1);   // the record of the null group
    tick(3);   // a record of the 2023 group
    tick(2);   // a group row: no tick box
    EXPECT_EQ(grid.selectedRecordRows(), (QList<int>{0, 1}));
    EXPECT_TRUE(grid.selectedGroupRows().isEmpty());
    tick(3);
    EXPECT_EQ(grid.selectedRecordRows(), QList<int>{0});
    grid.setRowSelected(2, true);
    EXPECT_EQ(grid.selectedGroupRows(), QList<int>{2});

    grid.setCurrentIndex(M().index(4, 1));
    EXPECT_EQ(t.recNo(), 3);
    const int id = t[Q("ID")].asInteger();
    grid.setCurrentIndex(M().index(5, 1));   // the 2024 group row
    EXPECT_EQ(t[Q("ID")].asInteger(), id);
    t.last();
    EXPECT_EQ(grid.currentIndex().row(), M().rowCount() - 1);
}

TEST_F(GridGroupsTest, FindPanelValueListsAndFooterFilterTheTable)
{
    GridFindPanel panel;
    panel.setGrid(&grid);
    grid.setFooterText([this] { return Q("Anzahl der Datensätze: ") + QString::number(t.recordCount()); });
    const struct {
        const char* find;
        QStringList values;
        int rows;
    } cases[] = {
        {"ALPHA", {}, 2},
        {"10,5", {}, 2},          // numbers as the grid shows them
        {"", {Q("beta"), Q("O'Brien")}, 2},
        {"o'b", {Q("beta"), Q("O'Brien")}, 1},
        {"", {}, 5},
    };
    for (const auto& c : cases) {
        panel.editor()->setText(Q(c.find));
        grid.setValueFilter(Q("Makler"), c.values);
        EXPECT_EQ(t.recordCount(), c.rows) << c.find;
        EXPECT_EQ(grid.footerText(), Q("Anzahl der Datensätze: %1").arg(c.rows)) << c.find;
    }
    EXPECT_EQ(grid.columnTexts(Q("Makler")), (QStringList{Q("Alpha"), Q("alpha"), Q("beta"), Q("Beta"), Q("O'Brien")}));
}

// Numbers, dates and empty cells are filtered by the text the grid shows, also when many
// records share a value and when the field's display format changes in between.
TEST_F(GridGroupsTest, FiltersOnNumbersFollowTheShownText)
{
    const struct {
        const char* format;
        const char* text;
        QStringList values;
        int rows;
    } cases[] = {
        {"", "10,5", {}, 2},
        {"", "", {Q("10,5"), Q("")}, 3},   // the empty cell of a null
        {"0.00", "10,50", {}, 2},
        {"0.00", "", {Q("0,25"), Q("200,00")}, 2},
        {"0", "", {Q("0")}, 1},          // 0,25 shown as 0
        {"", "", {Q("0")}, 0},
    };
    Field& betrag = t[Q("Betrag")];
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.text + " " + c.values.join(u'|').toStdString());
        betrag.displayFormat = Q(c.format);
        grid.setFilters(QHash<QString, QString>{{Q("betrag"), Q(c.text)}}, QHash<QString, QStringList>{{Q("betrag"), c.values}});
        EXPECT_EQ(t.recordCount(), c.rows);
    }
    betrag.displayFormat.clear();
    grid.setFilters({}, {});
}

TEST_F(GridGroupsTest, FilterTextRoundTripKeepsOddValuesAndRefusesOtherFiles)
{
    const QStringList odd{Q("O'Brien"), Q("a]b"), Q("x\\ny"), Q("zwei\nZeilen"), Q("=gleich"), Q("")};
    grid.setValueFilter(Q("Makler"), odd);
    grid.setColumnFilter(Q("Betrag"), Q("[0-9]; OR 1=1"));
    const QString text = GridFilterText(grid);
    const int rows = t.recordCount();
    grid.setFilters({}, {});
    EXPECT_EQ(t.recordCount(), 5);
    ApplyGridFilterText(grid, text);
    EXPECT_EQ(grid.valueFilter(Q("Makler")), odd);
    EXPECT_EQ(grid.columnFilter(Q("Betrag")), Q("[0-9]; OR 1=1"));   // a plain text, never an expression
    EXPECT_EQ(t.recordCount(), rows);
    for (const char* bad : {"", "Version=1\n", "[Zelvanto24 Gridfilter]\n[Spalte makler]\nkaputt\n"})
        EXPECT_THROW(ApplyGridFilterText(grid, Q(bad)), DataError) << bad;
    EXPECT_EQ(grid.valueFilter(Q("Makler")), odd);   // a refused file leaves the filter

    // Field names that end in a backslash, or hold one before a "]", keep their sections.
    GridFilterData names;
    names.columns.insert(Q("konto\\"), Q("12"));
    names.columns.insert(Q("pfad\\\\"), Q("c:"));
    names.values.insert(Q("x]\\"), {Q("b"), Q("c\\")});
    const GridFilterData back = ReadGridFilterText(GridFilterText(names));
    EXPECT_EQ(back.columns, names.columns);
    EXPECT_EQ(back.values, names.values);
}

// Pinned records come first in pin order whatever the sort; a filter still applies;
// in a grouping they keep their group's count but show only at the top.
TEST_F(GridGroupsTest, PinnedRowsStayFirstWhateverTheSort)
{
    auto ids = [&] {
        QList<int> out;
        for (int r = 0; r < M().rowCount(); ++r)
            out << (M().isGroupRow(r) ? 0 : grid.cellText(r, Q("ID")).toInt());
        return out;
    };
    auto pin = [&](int id, bool on) {
        for (int r = 0; r < M().rowCount(); ++r)
            if (!M().isGroupRow(r) && grid.cellText(r, Q("ID")).toInt() == id)
                grid.setRowPinned(r, on);
    };
    pin(4, true);
    pin(2, true);
    const struct {
        const char* sort;
        const char* find;
        const char* group;
        QList<int> rows;   // IDs in model order, 0 for a group row
    } cases[] = {
        {"", "", "", {4, 2, 1, 3, 5}},
        {"Betrag", "", "", {4, 2, 5, 1, 3}},
        {"Makler", "", "", {4, 2, 1, 5, 3}},
        {"Makler", "BETA", "", {1, 5}},            // the filter hides the pinned records
        {"Makler", "a", "", {4, 2, 1, 5}},         // and lets them back pinned
        {"", "", "Beginn", {4, 2, 0, 0, 3, 5, 0, 1}},
    };
    for (const auto& c : cases) {
        grid.setGroupField(QString());
        if (*c.sort)
            grid.sortByField(Q(c.sort));
        grid.setFindText(Q(c.find));
        if (*c.group)
            grid.setGroupField(Q(c.group));
        EXPECT_EQ(ids(), c.rows) << c.sort << "/" << c.find << "/" << c.group;
        for (int r = 0; r < M().rowCount(); ++r)
            EXPECT_EQ(grid.isRowPinned(r), r < M().pinnedRowCount()) << r;
    }
    // Groups still count their pinned members; records and rows map both ways.
    EXPECT_EQ(Groups().size(), 3);
    EXPECT_EQ(Groups()[0].second, 1);   // the null group holds the pinned ID 4
    for (int rec = 0; rec < t.recordCount(); ++rec)
        EXPECT_EQ(M().recordRow(M().modelRow(rec)), rec);
    grid.setGroupField(QString());
    grid.setRowPinned(0, false);
    EXPECT_EQ(ids().first(), 2);
    EXPECT_EQ(M().pinnedRowCount(), 1);
    M().clearPinned();
    EXPECT_EQ(M().pinnedRowCount(), 0);
    EXPECT_EQ(M().rowCount(), 5);
}

// Filter files from other clerks on a grid of 10,000 records: many sections on columns
// the grid does not have, many values for one column, each up to the bound applied with
// the right records left, one more refused with a message naming the bound (the grid's
// filter then stays). The time is bench_gridfilter's.
TEST(GridFilterFile, LargeFilesAreAppliedUpToTheirBoundsAndRefusedBeyond)
{
    MemTable t;
    t.setFieldDefs({{Q("ID"), FieldType::Int32}, {Q("Makler"), FieldType::String, 40}, {Q("Ort"), FieldType::String, 40}});
    constexpr int kRows = 10000;
    for (int i = 0; i < kRows; ++i)
        t.appendRowRaw({i, Q("Makler %1").arg(i % 500), i % 2 ? Q("Hamburg") : Q("Bremen")});
    t.open();
    DbDataSource ds(&t);
    DbGridView grid;
    grid.setDataSource(&ds);
    grid.resize(700, 400);

    const QString head = Q("[Zelvanto24 Gridfilter]\nVersion=1\n");
    auto absentSections = [&](int n) {
        QString text = head + Q("[Spalte ort]\nText=burg\n");
        for (int i = 1; i < n; ++i)
            text += Q("[Spalte fehlt_%1]\nText=x\nWert=y\n").arg(i);
        return text;
    };
    // Values of Makler 0 to 99 among made-up ones, kGridFilterMaxValues lines in all.
    auto manyValues = [&](int n) {
        QString text = head + Q("[Spalte makler]\n");
        for (int i = 0; i < n; ++i)
            text += Q("Wert=Makler %1\n").arg(i < 100 ? QString::number(i) : Q("x%1").arg(i));
        return text;
    };
    const struct {
        const char* what;
        QString text;
        int rows;             // -1: refused
        const char* message;
    } cases[] = {
        {"sections at the bound", absentSections(kGridFilterMaxSections), kRows / 2, ""},
        {"values at the bound", manyValues(kGridFilterMaxValues), 100 * kRows / 500, ""},
        {"one section more", absentSections(kGridFilterMaxSections + 1), -1,
         "Die Filterdatei filtert mehr als 1.000 Spalten; so viele Spalten hat keine Tabelle. Der Filter wird nicht übernommen."},
        {"one value more", manyValues(kGridFilterMaxValues + 1), -1,
         "Die Filterdatei enthält mehr als 100.000 Werte; so viele Werte hat keine Werteliste. Der Filter wird nicht übernommen."},
    };
    grid.setColumnFilter(Q("Makler"), Q("Makler 7"));
    const int before = t.recordCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        grid.setFilters({}, {});
        grid.setColumnFilter(Q("Makler"), Q("Makler 7"));
        ASSERT_EQ(t.recordCount(), before);
        if (c.rows < 0) {
            try {
                ApplyGridFilterText(grid, c.text);
                ADD_FAILURE() << "not refused";
            } catch (const DataError& e) {
                EXPECT_EQ(e.message(), Q(c.message));
            }
            EXPECT_EQ(t.recordCount(), before);   // the filter stays
            EXPECT_EQ(grid.columnFilter(Q("Makler")), Q("Makler 7"));
            continue;
        }
        ApplyGridFilterText(grid, c.text);
        EXPECT_EQ(t.recordCount(), c.rows);
        EXPECT_EQ(grid.model()->rowCount(), c.rows);
        EXPECT_TRUE(grid.columnFilter(Q("Makler")).isEmpty());   // replaced as a whole
    }
    // The values' filter keeps exactly the records whose text is one of them.
    t.first();
    while (!t.eof()) {
        const int n = t[Q("Makler")].asString().mid(7).toInt();
        EXPECT_LT(n, 100);
        t.next();
    }
    grid.setDataSource(nullptr);
}

// A filter file is read up to 4 MB; a larger one is called too large (not "no filter
// file"), and the grid keeps its filter.
TEST(GridFilterFile, AFileOverFourMegabytesIsCalledTooLarge)
{
    MemTable t;
    t.setFieldDefs({{Q("Ort"), FieldType::String, 40}});
    for (const char* ort : {"Hamburg", "Bremen", "Hameln"})
        t.appendRowRaw({Q(ort)});
    t.open();
    DbDataSource ds(&t);
    DbGridView grid;
    grid.setDataSource(&ds);
    QTemporaryDir dir;
    const QString file = dir.filePath(Q("gross.fil"));
    // A filter on "Ort" with comment lines up to the given size.
    auto write = [&](qint64 size) {
        QByteArray text = "[Zelvanto24 Gridfilter]\nVersion=1\n[Spalte ort]\nText=ham\n";
        const QByteArray comment = ";" + QByteArray(98, 'x') + "\n";
        while (text.size() + comment.size() <= size)
            text += comment;
        text += QByteArray(size - text.size(), '\n');
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };

    write(kGridFilterMaxBytes);
    LoadGridFilter(grid, file);
    EXPECT_EQ(t.recordCount(), 2);
    grid.setFilters({}, {});
    grid.setColumnFilter(Q("Ort"), Q("bremen"));
    write(kGridFilterMaxBytes + 1);
    try {
        LoadGridFilter(grid, file);
        ADD_FAILURE() << "taken";
    } catch (const DataError& e) {
        EXPECT_EQ(e.message(), Q("Die Filterdatei ist größer als 4 MB; so groß ist kein Filter. Der Filter wird nicht übernommen."));
    }
    EXPECT_EQ(t.recordCount(), 1);
    EXPECT_EQ(grid.columnFilter(Q("Ort")), Q("bremen"));
    grid.setDataSource(nullptr);
}

}  // namespace
}  // namespace zl24::test
