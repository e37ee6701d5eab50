// The grid of every window: own columns, the filter row and the window's filter (both
// in the table), the footer, the text while empty, row colours and the selected row;
// the navigator; and the binder between forms and tables.
#include <ostream>
#include "platform/data/memtable.h"
#include "platform/data/memtablemodel.h"
#include "platform/format/datetime.h"
#include "platform/system/messages.h"
#include "platform/widgets/dbgrid.h"
#include "platform/widgets/dbnavigator.h"
#include "platform/widgets/dbwidgets.h"
#include "platform/widgets/formbinder.h"
#include "support/windows.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace zl24;
using namespace zl24::test;

namespace {

// Three outcomes: a null gives an empty icon, a value above zero a green square, and zero or less
// a red one. The null case has to come first because `toInt` turns a null into 0, which would
// paint red.
QIcon Dot(const QVariant& v)
{
    if (v.isNull())
        return QIcon();
    QPixmap pm(12, 12);
    pm.fill(v.toInt() > 0 ? Qt::green : Qt::red);
    return QIcon(pm);
}

// Gives each test a fresh table of four records, a data source and a grid inside a window. The
// window owns the grid as its parent. The window is declared after the table and the data source,
// so it is destroyed, with the grid, before either of them.
class Grid : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order here is the order of the values in every `appendRowRaw` call below, so a field
        // added or moved means changing those rows too.
        t.setFieldDefs({{QStringLiteral("ID"), FieldType::Int32},
                        {QStringLiteral("Name"), FieldType::String, 40},
                        {QStringLiteral("Betrag"), FieldType::Float},
                        {QStringLiteral("Datum"), FieldType::DateTime},
                        {QStringLiteral("Status"), FieldType::Int32}});
        t.open();
        const QVariant null;
        // The nulls are spread on purpose over Schulz (Datum), Beier (Betrag) and O'Neil (Status).
        // The expected filter results, icons and footer values in the tests depend on exactly
        // these gaps and amounts.
        t.appendRowRaw({1, QStringLiteral("Meier"), 1234.5, EncodeDate(2024, 1, 15), 1});
        t.appendRowRaw({2, QStringLiteral("Schulz"), 10.25, null, 0});
        t.appendRowRaw({3, QStringLiteral("Beier"), null, EncodeDate(2023, 12, 1), 1});
        t.appendRowRaw({4, QStringLiteral("O'Neil"), 5.0, EncodeDate(2024, 2, 29), null});
        t.first();
        ds.setTable(&t);
        auto* layout = new QVBoxLayout(&window);
        grid = new DbGridView(&ds, &window);
        layout->addWidget(grid);
        window.resize(700, 300);
    }
    // Detaches the table while the grid and its window still exist, before any member is
    // destroyed.
    void TearDown() override { ds.setTable(nullptr); }

    // The column order differs from the field order, and ID is listed but hidden. The visible
    // positions are therefore Status 0, Name 1, Betrag 2 and Datum 3, which tests use as plain
    // numbers.
    void OwnColumns()
    {
        // The literals go through `fromUtf8` because the format of Betrag contains a euro sign.
        // Visibility is set on the finished column, as it is not among the arguments passed to
        // `Column`.
        auto col = [](const char* field, const char* caption, const char* format, int width, bool visible = true) {
            GridColumn c = Column(QString::fromUtf8(field), QString::fromUtf8(caption), width, QString::fromUtf8(format));
            c.visible = visible;
            return c;
        };
        GridColumn status = col("Status", "", "", 24);
        status.icon = Dot;
        grid->setColumns({status, col("Name", "Kunde", "", 120), col("Betrag", "Beitrag", "#,##0.00 €", 110),
                          col("Datum", "Beginn", "dd.mm.yyyy", 90), col("ID", "Nr.", "", 40, false)});
    }
    // Needed by tests that read pixels, click or compare geometry. Tests that only ask the model
    // or the table do without it.
    void Show()
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, zl24::test::kWaitMs));
    }
    // Reads the table itself and not the grid's model. Comparing its result with the model's row
    // count therefore shows that both hold the same records. It goes by row index, so the test
    // does not have to step the current record through the table.
    QStringList Names()
    {
        QStringList out;
        for (int r = 0; r < t.recordCount(); ++r)
            out << t.rowValue(r, t.fieldByName(QStringLiteral("Name")).index()).toString();
        return out;
    }
    // The colour the grid paints a row with (away from the text).
    QColor Painted(int row)
    {
        // Handles pending events first, so that a change of record or layout made just before has
        // taken effect in the picture.
        QApplication::processEvents();
        const QImage shot = grid->viewport()->grab().toImage();
        // `visualRect` is in viewport coordinates and the picture is of the viewport, so the two
        // fit without any mapping.
        const QRect r = grid->visualRect(grid->model()->index(row, grid->columnOf(QStringLiteral("Name"))));
        // Two pixels in from the right edge lies behind the short names in the 120 wide column,
        // and the middle height keeps clear of the horizontal grid lines.
        return shot.pixelColor(r.right() - 2, r.center().y());
    }

    MemTable t{QStringLiteral("Daten")};
    DbDataSource ds;
    QWidget window;
    DbGridView* grid = nullptr;
    RecordingPresenter messages;
};

}  // namespace

TEST_F(Grid, OwnColumnsInTheirOrderWithCaptionsFormatsAndIcons)
{
    OwnColumns();
    QAbstractItemModel* m = grid->model();
    // Five columns were given; the hidden ID is not part of the model at all, so it has no
    // position either and `columnOf` gives -1.
    ASSERT_EQ(m->columnCount(), 4);
    EXPECT_EQ(grid->columnCaption(QStringLiteral("Name")), QStringLiteral("Kunde"));
    EXPECT_EQ(grid->columnOf(QStringLiteral("Status")), 0);
    EXPECT_EQ(grid->columnOf(QStringLiteral("ID")), -1);
    // The pattern is written with a comma for thousands and a point for decimals, while the shown
    // text uses the German signs: 1234.5 becomes 1.234,50 €. A null Betrag shows as empty text,
    // not as 0,00 €.
    EXPECT_EQ(grid->cellText(0, QStringLiteral("Betrag")), QStringLiteral("1.234,50 €"));
    EXPECT_EQ(grid->cellText(2, QStringLiteral("Betrag")), QString());
    EXPECT_EQ(grid->cellText(0, QStringLiteral("Datum")), QStringLiteral("15.01.2024"));
    // An icon column: the icon of the value and no text.
    EXPECT_EQ(grid->cellText(0, QStringLiteral("Status")), QString());
    // Record 0 has Status 1 and gets an icon. Record 3 has a null Status, for which `Dot` returns
    // an empty icon.
    EXPECT_FALSE(m->index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_TRUE(m->index(3, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
    // Hiding and showing keeps the order; the table's fields stay as they are.
    grid->setColumnVisible(QStringLiteral("Betrag"), false);
    // With Betrag hidden, Datum moves from position 3 to 2. Shown again, Betrag returns to
    // position 2, not to the end, and has its width of 110 again.
    EXPECT_EQ(m->columnCount(), 3);
    EXPECT_EQ(grid->columnOf(QStringLiteral("Datum")), 2);
    grid->setColumnVisible(QStringLiteral("Betrag"), true);
    EXPECT_EQ(grid->columnOf(QStringLiteral("Betrag")), 2);
    EXPECT_EQ(grid->horizontalHeader()->sectionSize(2), 110);
    // Captions and visibility of own columns belong to the grid alone: the field ID is still
    // visible although its column is hidden, and Name has no label although its column is headed
    // "Kunde".
    EXPECT_TRUE(t.fieldByName(QStringLiteral("ID")).visible);
    EXPECT_TRUE(t.fieldByName(QStringLiteral("Name")).displayLabel.isEmpty());
}

// With no `setColumns` call the columns come from the table: five fields less the invisible ID
// make four, and a field's label becomes the caption.
TEST_F(Grid, WithoutOwnColumnsTheFieldsShowWithTheirLabels)
{
    t.fieldByName(QStringLiteral("Name")).displayLabel = QStringLiteral("Nachname");
    t.close();
    t.fieldByName(QStringLiteral("ID")).visible = false;
    t.open();
    EXPECT_EQ(grid->model()->columnCount(), 4);
    EXPECT_EQ(grid->columnCaption(QStringLiteral("Name")), QStringLiteral("Nachname"));
    EXPECT_EQ(grid->columnOf(QStringLiteral("ID")), -1);
}

// ---------------------------------------------------------------------------------
struct FilterCase {
    // Also the suffix of the generated test name, so it may hold only letters and digits and must
    // differ from case to case.
    const char* name;
    // Pairs of field name and typed text. A record has to match all of them to remain.
    QList<std::pair<QString, QString>> columnFilters;
    bool windowFilter;   // the window's own filter: Status 1 only
    // The names expected to remain, in table order. The test also takes the expected row count
    // from this list.
    QStringList rows;
};
// GoogleTest finds this by argument lookup and prints the case name in messages instead of the raw
// bytes of the struct.
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }


class GridFilter : public Grid, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(GridFilter, KeepsTheRecordsOfTheTableThatMatch)
{
    const FilterCase c = GetParam();
    OwnColumns();
    grid->setFilterRow(true);
    for (const auto& [field, text] : c.columnFilters)
        grid->setColumnFilter(field, text);
    // The window's filter receives the table and reads its fields for the record being tested.
    // O'Neil has a null Status, which does not count as 1, so that record drops out.
    if (c.windowFilter)
        grid->setRecordFilter([](MemTable& table) { return table.fieldByName(QStringLiteral("Status")).asInteger() == 1; });
    EXPECT_EQ(Names(), c.rows);
    EXPECT_EQ(grid->model()->rowCount(), c.rows.size());
    // The filter works in the table and not in a layer between table and grid; this is why row
    // numbers and record numbers agree.
    EXPECT_TRUE(t.filtered());
    // Whatever remains, the grid's row is the table's record.
    if (c.rows.size() > 1) {
        // For "eier", row 1 is Beier, who is row 2 in the unfiltered table. Choosing the row must
        // make Beier current, not Schulz. Results with fewer than two records have no row 1 and
        // skip this.
        grid->setCurrentIndex(grid->model()->index(1, 1));
        EXPECT_EQ(t.fieldByName(QStringLiteral("Name")).asString(), c.rows[1]);
    }
    // Filters are taken off one by one, an empty text for each column and a null function for the
    // window's. The table stops being filtered once none is left.
    for (const auto& [field, text] : c.columnFilters)
        grid->setColumnFilter(field, QString());
    grid->setRecordFilter(nullptr);
    EXPECT_EQ(t.recordCount(), 4);
    EXPECT_FALSE(t.filtered());
}

// Column filters compare with the text as shown: "1.234,5" is found in "1.234,50 €", and ".2024"
// in 15.01.2024 and 29.02.2024 but not in 01.12.2023 or a null date. With two columns, "eier"
// leaves Meier and Beier, and "2024" then removes Beier.
INSTANTIATE_TEST_SUITE_P(
    Cases, GridFilter,
    ::testing::Values(FilterCase{"TextInAnyCase", {{QStringLiteral("Name"), QStringLiteral("EIER")}}, false,
                                 {QStringLiteral("Meier"), QStringLiteral("Beier")}},
                      FilterCase{"TheShownText", {{QStringLiteral("Betrag"), QStringLiteral("1.234,5")}}, false,
                                 {QStringLiteral("Meier")}},
                      FilterCase{"DatesAsShown", {{QStringLiteral("Datum"), QStringLiteral(".2024")}}, false,
                                 {QStringLiteral("Meier"), QStringLiteral("O'Neil")}},
                      FilterCase{"AQuoteIsACharacter", {{QStringLiteral("Name"), QStringLiteral("o'n")}}, false,
                                 {QStringLiteral("O'Neil")}},
                      FilterCase{"TwoColumnsBoth",
                                 {{QStringLiteral("Name"), QStringLiteral("eier")}, {QStringLiteral("Datum"), QStringLiteral("2024")}},
                                 false, {QStringLiteral("Meier")}},
                      FilterCase{"WithTheWindowsFilter", {{QStringLiteral("Name"), QStringLiteral("er")}}, true,
                                 {QStringLiteral("Meier"), QStringLiteral("Beier")}},
                      FilterCase{"TheWindowsFilterAlone", {}, true, {QStringLiteral("Meier"), QStringLiteral("Beier")}},
                      FilterCase{"NothingMatches", {{QStringLiteral("Name"), QStringLiteral("zz")}}, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Grid, FilterRowTakesTheTextWhereTheUserClicks)
{
    OwnColumns();
    grid->setFilterRow(true);
    Show();
    QHeaderView* header = grid->horizontalHeader();
    const int col = grid->columnOf(QStringLiteral("Name"));
    // The filter row is the lower part of the header, so the click goes 4 pixels above its bottom
    // edge and 10 pixels into the section of Name.
    const QPoint cell(header->sectionViewportPosition(col) + 10, header->viewport()->height() - 4);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, cell);
    // The click creates the editor as a child of the header's viewport; its object name is how the
    // test finds it.
    auto* editor = header->viewport()->findChild<QLineEdit*>(QStringLiteral("filterEditor"));
    ASSERT_TRUE(editor);
    QTest::keyClicks(editor, "sch");
    // The table is already filtered while the text is being typed, before Return is pressed.
    EXPECT_EQ(Names(), QStringList{QStringLiteral("Schulz")});
    // The filter was typed under the field "Name" and is asked for as "name": field names match in
    // any case.
    EXPECT_EQ(grid->columnFilter(QStringLiteral("name")), QStringLiteral("sch"));
    // A click on the icon column takes no text.
    QTest::keyClick(editor, Qt::Key_Return);
    // Return closes the editor through a deferred delete, which an ordinary round of events need
    // not carry out. Without this, `findChild` below could still find the old editor and the check
    // would fail for the wrong reason.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(0) + 4, cell.y()));
    EXPECT_FALSE(header->viewport()->findChild<QLineEdit*>(QStringLiteral("filterEditor")));
}

TEST_F(Grid, RefilterMakesTheFirstRemainingRecordCurrent)
{
    OwnColumns();
    QString wanted;
    // Captures `wanted` by reference, so a later change of the text alone alters what the filter
    // lets through. While it is empty every name contains it and all four records remain.
    grid->setRecordFilter([&wanted](MemTable& table) {
        return table.fieldByName(QStringLiteral("Name")).asString().contains(wanted, Qt::CaseInsensitive);
    });
    // O'Neil, the last record, contains an "e" and survives the filter. That the current record
    // still becomes number 1 shows that `refilter` goes to the first one even when the old one
    // remains.
    t.last();
    wanted = QStringLiteral("e");
    grid->refilter();
    EXPECT_EQ(Names(), (QStringList{QStringLiteral("Meier"), QStringLiteral("Beier"), QStringLiteral("O'Neil")}));
    EXPECT_EQ(t.recNo(), 1);
    EXPECT_EQ(grid->currentIndex().row(), 0);
}

// The grid's filter switched on over a table that has a filter of its own or a sort
// order: both filters hold, the order stays, and the first remaining record is current
// with its calculated field worked out.
TEST(GridFilterOn, KeepsTheTablesOwnFilterAndOrder)
{
    // The column filter "e" always removes Schulz. "ID > 1" then also removes Meier and leaves
    // Beier and Weber; "ID < 4" removes Weber, and the order by Name puts Beier before Meier.
    const struct {
        const char* what;
        const char* ownFilter;
        const char* order;
        QStringList names;
    } cases[] = {
        {"plain", "", "", {QStringLiteral("Meier"), QStringLiteral("Beier"), QStringLiteral("Weber")}},
        {"own filter", "ID > 1", "", {QStringLiteral("Beier"), QStringLiteral("Weber")}},
        {"sorted", "", "Name", {QStringLiteral("Beier"), QStringLiteral("Meier"), QStringLiteral("Weber")}},
        {"own filter and sorted", "ID < 4", "Name", {QStringLiteral("Beier"), QStringLiteral("Meier")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemTable t{QStringLiteral("Daten")};
        t.setFieldDefs({{QStringLiteral("ID"), FieldType::Int32},
                        {QStringLiteral("Name"), FieldType::String, 40},
                        {QStringLiteral("Gross"), FieldType::String, 40, FieldKind::Calculated}});
        // Set before `open` and before any record is added. Gross is not part of the rows below;
        // its value comes only from here, as the name in capitals.
        t.onCalcFields = [](MemTable& table) {
            table.fieldByName(QStringLiteral("Gross")).setAsString(table.fieldByName(QStringLiteral("Name")).asString().toUpper());
        };
        t.open();
        t.appendRowRaw({1, QStringLiteral("Meier")});
        t.appendRowRaw({2, QStringLiteral("Schulz")});
        t.appendRowRaw({3, QStringLiteral("Beier")});
        t.appendRowRaw({4, QStringLiteral("Weber")});
        // The table's own filter and order are in place before the grid exists, so the grid's
        // filter has to join them and must not replace them.
        if (*c.ownFilter) {
            t.setFilter(QString::fromUtf8(c.ownFilter));
            t.setFiltered(true);
        }
        if (*c.order)
            t.setIndexFieldNames(QString::fromUtf8(c.order));
        // Starts away from the first record, so that record number 1 below can only come from
        // switching on the grid's filter.
        t.last();
        DbDataSource ds;
        ds.setTable(&t);
        DbGridView grid(&ds);
        grid.setColumnFilter(QStringLiteral("Name"), QStringLiteral("e"));
        QStringList names;
        for (int r = 0; r < t.recordCount(); ++r)
            names << t.rowValue(r, t.fieldByName(QStringLiteral("Name")).index()).toString();
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(t.recNo(), 1);
        // The record number alone is not enough: the field values must belong to that record as
        // well. In the sorted case this means Beier, and BEIER for the calculated field.
        EXPECT_EQ(t.fieldByName(QStringLiteral("Name")).asString(), c.names.value(0));
        EXPECT_EQ(t.fieldByName(QStringLiteral("Gross")).asString(), c.names.value(0).toUpper());
        // The grid is declared last and still exists here, so the table is detached before any of
        // the three is destroyed, as the fixture does.
        ds.setTable(nullptr);
    }
}

// ---------------------------------------------------------------------------------

TEST_F(Grid, NavigatorEditsTheTableAsItsStateAllows)
{
    RecordingPresenter messages;
    DbNavigator nav(&ds);
    // The order is append, delete, post, cancel; the expected lists below are read in this order.
    auto enabled = [&nav] {
        return std::vector<bool>{nav.appendAction()->isEnabled(), nav.deleteAction()->isEnabled(),
                                 nav.postAction()->isEnabled(), nav.cancelAction()->isEnabled()};
    };
    // While browsing there is nothing to post or cancel. During an insert all four actions are
    // available.
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, false, false}));

    nav.appendAction()->trigger();
    EXPECT_EQ(t.state(), TableState::Insert);
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true, true}));
    // Cancelling drops the new record, so the count is still 4, and the actions return to their
    // browsing state.
    nav.cancelAction()->trigger();
    EXPECT_EQ(t.recordCount(), 4);
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, false, false}));

    nav.appendAction()->trigger();
    t.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("Neu"));
    nav.postAction()->trigger();
    EXPECT_EQ(t.state(), TableState::Browse);
    EXPECT_EQ(t.recordCount(), 5);

    // Delete asks first; "Nein" keeps the record.
    messages.answer(MsgButton::No);
    // The answer "No" serves this one question. The second delete below has no answer prepared and
    // goes through.
    nav.deleteAction()->trigger();
    EXPECT_EQ(t.recordCount(), 5);
    EXPECT_EQ(messages.lastText(), QStringLiteral("Datensatz löschen?"));
    nav.deleteAction()->trigger();
    EXPECT_EQ(t.recordCount(), 4);
    // After posting, the new record was the current one, so this is the record that was deleted.
    EXPECT_FALSE(t.locate(QStringLiteral("Name"), QStringLiteral("Neu")));

    // With no table behind the data source none of the actions may be available, not even append.
    ds.setTable(nullptr);
    nav.updateState();
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false, false}));
}

TEST_F(Grid, FooterSumsAndCountsTheFilteredRecords)
{
    OwnColumns();
    grid->addSummary(QStringLiteral("Betrag"), GridSummary::Sum, QStringLiteral("#,##0.00 €"));
    grid->addSummary(QStringLiteral("Datum"), GridSummary::Count, QStringLiteral("#,##0"), QStringLiteral("Anzahl"));
    // 1234.5 + 10.25 + 5 = 1249.75; the null Betrag of Beier adds nothing.
    EXPECT_EQ(grid->summaryText(QStringLiteral("Betrag")), QStringLiteral("1.249,75 €"));
    EXPECT_EQ(grid->summaryText(QStringLiteral("Datum")), QStringLiteral("Anzahl: 3"));   // a null is no value
    grid->setColumnFilter(QStringLiteral("Name"), QStringLiteral("eier"));
    // Only Meier and Beier remain. Beier has no Betrag, so the sum is that of Meier alone, while
    // both have a date and count 2.
    EXPECT_EQ(grid->summaryText(QStringLiteral("Betrag")), QStringLiteral("1.234,50 €"));
    EXPECT_EQ(grid->summaryText(QStringLiteral("Datum")), QStringLiteral("Anzahl: 2"));
    // Edits Meier, the first remaining and current record. The footer has to follow the post, and
    // later the deletion, which leaves Beier as the only date.
    t.edit();
    t.fieldByName(QStringLiteral("Betrag")).setAsFloat(2000);
    t.post();
    EXPECT_EQ(grid->summaryText(QStringLiteral("Betrag")), QStringLiteral("2.000,00 €"));
    t.deleteRecord();
    EXPECT_EQ(grid->summaryText(QStringLiteral("Datum")), QStringLiteral("Anzahl: 1"));
}

TEST_F(Grid, FooterNeverCoversTheCurrentRow)
{
    t.close();
    t.emptyTable();
    t.open();
    // Sixty rows are far more than a window 300 pixels high can show, so reaching the last one
    // requires scrolling.
    for (int i = 0; i < 60; ++i)
        t.appendRowRaw({i, QStringLiteral("Name %1").arg(i), double(i), QVariant(), 1});
    t.first();
    OwnColumns();
    grid->addSummary(QStringLiteral("Betrag"), GridSummary::Sum, QStringLiteral("0"));
    Show();
    QWidget* footer = grid->findChild<QWidget*>(QStringLiteral("gridFooter"));
    ASSERT_TRUE(footer && footer->isVisible());
    t.last();
    QApplication::processEvents();
    const QRect last = grid->visualRect(grid->model()->index(59, 1));
    // The footer lies over the bottom of the viewport, as the comparison of the bottom edges below
    // shows. Scrolling the last row merely into the viewport would leave it hidden, so it has to
    // end above the footer's height.
    EXPECT_LE(last.bottom(), grid->viewport()->height() - footer->height());
    EXPECT_GE(last.top(), 0);
    EXPECT_EQ(footer->geometry().bottom(), grid->viewport()->geometry().bottom());
}

// ---------------------------------------------------------------------------------

TEST_F(Grid, SelectedRowWhiteOnBlueOverTheRowColour)
{
    OwnColumns();
    grid->setGridLines(GridLines::Horizontal);
    // The function gets the row counted from 0. An invalid colour means that the row has no colour
    // of its own.
    grid->setRowColor([](int row) { return row == 1 || row == 2 ? QColor(Qt::yellow) : QColor(); });
    Show();
    // Record numbers count from 1 and grid rows from 0, so record 2 is row 1. Its yellow gives way
    // to the selection colour and must return once record 3 is selected.
    t.setRecNo(2);
    EXPECT_EQ(Painted(1), DbGridView::selectedBackground());
    EXPECT_EQ(Painted(2), QColor(Qt::yellow));
    EXPECT_NE(Painted(3), QColor(Qt::yellow));
    t.setRecNo(3);
    EXPECT_EQ(Painted(1), QColor(Qt::yellow));
    EXPECT_EQ(Painted(2), DbGridView::selectedBackground());
}

TEST_F(Grid, TextWhileEmpty)
{
    OwnColumns();
    Show();
    // Counts the pixels that differ from the background in the middle third of the width and the
    // top 40 lines, where the text is expected. The background is taken from the bottom left
    // corner, away from that area.
    auto inked = [this] {
        QApplication::processEvents();
        const QImage shot = grid->viewport()->grab().toImage();
        const QColor base = shot.pixelColor(2, shot.height() - 2);
        int n = 0;
        for (int y = 0; y < 40 && y < shot.height(); ++y)
            for (int x = shot.width() / 3; x < shot.width() * 2 / 3; ++x)
                n += shot.pixelColor(x, y) != base;
        return n;
    };
    grid->setEmptyText(QStringLiteral("Lade Daten ..."));
    // A closed table has no rows, so anything drawn in the measured area comes from the text. The
    // second measurement, with the text removed, confirms that nothing else is painted there.
    t.close();
    EXPECT_GT(inked(), 20);
    grid->setEmptyText(QString());
    EXPECT_EQ(inked(), 0);
}

// ---------------------------------------------------------------------------------
// The binder

// A column whose value is HTML (a mail's body): the column filter, the value list and the
// find text match the text the cell shows, never the tags, attributes or entities.
TEST(GridHtmlColumn, FilterAndFindMatchTheShownText)
{
    MemTable t{QStringLiteral("Mails")};
    t.setFieldDefs({{QStringLiteral("ID"), FieldType::Int32}, {QStringLiteral("Text"), FieldType::Memo}});
    t.open();
    // In the first value a tag splits the phrase "Guten Tag", the second holds an entity, and the
    // third is null and must not match any of the searches.
    t.appendRowRaw({1, QStringLiteral("<p style=\"color:#c00000\">Guten <b>Tag</b>, Frau Weber</p>")});
    t.appendRowRaw({2, QStringLiteral("<html><body><p>Bitte rufen Sie an &amp; danke</p></body></html>")});
    t.appendRowRaw({3, QVariant()});
    t.first();
    DbDataSource ds(&t);
    DbGridView grid(&ds);
    GridColumn text = Column(QStringLiteral("Text"), QStringLiteral("Text"), 300);
    // Makes the cell show the plain text of the HTML value; the three ways of filtering are then
    // measured against that text.
    text.html = true;
    grid.setColumns({Column(QStringLiteral("ID"), QStringLiteral("Nr."), 40), text});
    // The cases below rest on these two texts, so the test stops here if they are wrong.
    ASSERT_EQ(grid.cellText(0, QStringLiteral("Text")), QStringLiteral("Guten Tag, Frau Weber"));
    ASSERT_EQ(grid.cellText(1, QStringLiteral("Text")), QStringLiteral("Bitte rufen Sie an & danke"));

    // Identifies the remaining records by the ID the grid shows, so the check covers the rows the
    // user would see.
    auto ids = [&] {
        QList<int> out;
        for (int r = 0; r < grid.model()->rowCount(); ++r)
            out << grid.cellText(r, QStringLiteral("ID")).toInt();
        return out;
    };
    // `Spalte` goes through the column filter, `Suche` through the find text and `Werte` through
    // the value list.
    enum Weg { Spalte, Suche, Werte };
    // The empty results matter most: "color", "body" and "style" do occur in the stored values and
    // would match if those were searched. The value list compares the whole shown text, so the
    // stored HTML of the first record finds nothing.
    const struct {
        Weg weg;
        const char* text;
        QList<int> ids;
    } cases[] = {
        {Spalte, "guten tag", {1}},   // across a tag
        {Spalte, "color", {}},        // an attribute
        {Spalte, "body", {}},         // a tag
        {Spalte, "& danke", {2}},     // an entity as its character
        {Spalte, "&amp;", {}},
        {Suche, "GUTEN TAG", {1}},
        {Suche, "style", {}},
        {Suche, "<p>", {}},
        {Suche, "an & d", {2}},
        {Werte, "Guten Tag, Frau Weber", {1}},
        {Werte, "<p style=\"color:#c00000\">Guten <b>Tag</b>, Frau Weber</p>", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QString s = QString::fromUtf8(c.text);
        if (c.weg == Spalte)
            grid.setColumnFilter(QStringLiteral("Text"), s);
        else if (c.weg == Suche)
            grid.setFindText(s);
        else
            grid.setValueFilter(QStringLiteral("Text"), {s});
        EXPECT_EQ(ids(), c.ids);
        // Clears all three filters whichever was used, so that no case narrows the next. The count
        // of 3 includes the null record.
        grid.setColumnFilter(QStringLiteral("Text"), QString());
        grid.setFindText(QString());
        grid.setValueFilter(QStringLiteral("Text"), {});
        EXPECT_EQ(t.recordCount(), 3);
    }
}

TEST(FormBinder, BindsKitControlsAndReportsEveryProblem)
{
    MemTable t(QStringLiteral("Kunden"));
    t.setFieldDefs({{QStringLiteral("Name"), FieldType::String, 40}});
    t.open();
    t.appendRowRaw({QStringLiteral("Meier")});
    t.first();
    DbDataSource ds(&t);
    QWidget form;
    auto* name = new DbLineEdit(&form);
    name->setObjectName(QStringLiteral("e_name"));
    // Written in lower case while the field is called "Name"; the binder must find it all the
    // same.
    name->setProperty("dataField", QStringLiteral("name"));
    name->setProperty("dataSource", QStringLiteral("ds_kunden"));
    auto* grid = new DbGridView(&form);
    grid->setObjectName(QStringLiteral("grid_kunden"));
    grid->setProperty("dataSource", QStringLiteral("ds_kunden"));
    // An ordinary Qt line edit that asks for a field. It cannot be bound and has to be reported
    // rather than silently passed over.
    auto* plain = new QLineEdit(&form);
    plain->setObjectName(QStringLiteral("e_plain"));
    plain->setProperty("dataField", QStringLiteral("Name"));
    // Names no data source, so it falls back to the default one. The message naming the table
    // 'Kunden' shows that the fallback was used.
    auto* missing = new DbLineEdit(&form);
    missing->setObjectName(QStringLiteral("e_ort"));
    missing->setProperty("dataField", QStringLiteral("Ort"));
    auto* unknown = new DbLineEdit(&form);
    unknown->setObjectName(QStringLiteral("e_fremd"));
    unknown->setProperty("dataField", QStringLiteral("Name"));
    unknown->setProperty("dataSource", QStringLiteral("ds_fremd"));
    auto* gridField = new DbGridView(&form);
    gridField->setObjectName(QStringLiteral("grid_feld"));
    gridField->setProperty("dataField", QStringLiteral("Name"));

    // The list maps the names used in the forms to data sources; the last argument serves controls
    // that name none. Problems are collected and returned together, so one bad control does not
    // keep the others from being bound.
    const QStringList problems = BindForm(&form, {{QStringLiteral("ds_kunden"), &ds}}, &ds);
    EXPECT_EQ(name->dataSource(), &ds);
    // Binding alone brings in the value of the current record; the table does not have to move
    // first.
    EXPECT_EQ(name->text(), QStringLiteral("Meier"));
    EXPECT_EQ(grid->dataSource(), &ds);
    // Sorted because the order in which the controls are visited is not part of what is tested.
    // Each message begins with the control's object name, which gives the order expected here.
    QStringList sorted = problems;
    sorted.sort();
    EXPECT_EQ(sorted, (QStringList{QStringLiteral("e_fremd: unbekannte Datenquelle 'ds_fremd'"),
                                   QStringLiteral("e_ort: Feld 'Ort' fehlt in 'Kunden'"),
                                   QStringLiteral("e_plain: kein datengebundenes Steuerelement"),
                                   QStringLiteral("grid_feld: ein Gitter zeigt kein einzelnes Feld ('Name')")}));
    grid->setDataSource(nullptr);
    gridField->setDataSource(nullptr);
}
