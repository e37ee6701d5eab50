// Editors follow the table: record moves, post and cancel, disabled controls, the end of
// a data source; the grid's row and the table's record follow each other; the vertical
// grid shows and edits fields as rows.
#include "dbwidgets_fixture.h"

#include "platform/data/memtablemodel.h"
#include "platform/widgets/dbgrid.h"
#include "platform/widgets/dbwidgets.h"

#include <QPushButton>

#include <memory>

using namespace zl24;
using namespace zl24::test;

namespace {

using DbGrids = DbWidgetsTest;

// One editor of each kind for the same record. The radio group and the combo box share the field
// "Art", so one change has to show in both.
struct Editors {
    DbLineEdit* name;
    DbDateEdit* datum;
    DbCheckBox* schalter;
    DbRadioGroup* art;
    DbComboBox* artCombo;
    DbLabel* plz;
};

}  // namespace

class DbFollow : public DbWidgetsTest {
protected:
    void SetUp() override
    {
        // The base goes first, since the editors below are bound to the data source and handed to
        // add() right away.
        DbWidgetsTest::SetUp();
        e.name = add(new DbLineEdit(&ds, Q("Name")));
        e.datum = add(new DbDateEdit(&ds, Q("Datum")));
        e.schalter = add(new DbCheckBox(Q("Schalter"), &ds, Q("Schalter")));
        e.schalter->setValueChecked(-1);
        e.schalter->setValueUnchecked(0);
        e.art = add(new DbRadioGroup(Q("Art"), &ds, Q("Art")));
        e.artCombo = add(new DbComboBox(&ds, Q("Art")));
        // Radio button and combo item for a value n both sit at index n - 1, so Art 1 appears in
        // shown() as "0" and as "Art 1".
        for (int i = 1; i <= 3; ++i) {
            e.art->addItem(QString::number(i), i);
            e.artCombo->addItem(QStringLiteral("Art %1").arg(i), i);
        }
        e.plz = add(new DbLabel(&ds, Q("PLZ")));
    }

    // What the editors show, in one line.
    QString shown() const
    {
        // The radio group gives its index and not its caption, so a record without a matching item
        // reads -1. An empty field leaves nothing between two bars: "Schulz||-|1|Art 2|" has
        // neither date nor PLZ.
        return QStringList{e.name->text(), e.datum->text(), e.schalter->isChecked() ? Q("x") : Q("-"),
                           QString::number(e.art->itemIndex()), e.artCombo->currentText(), e.plz->text()}
            .join(u'|');
    }

    Editors e{};
};

TEST_F(DbFollow, EditorsFollowRecordMoves)
{
    show();
    EXPECT_EQ(shown(), Q("Meier|15.01.2024|x|0|Art 1|10115"));
    t.next();
    EXPECT_EQ(shown(), Q("Schulz||-|1|Art 2|"));
    t.last();
    EXPECT_EQ(shown(), Q("Özdemir|01.02.1990|-|2|Art 3|53111"));
    t.locate(Q("ID"), 1);
    EXPECT_EQ(shown(), Q("Meier|15.01.2024|x|0|Art 1|10115"));

    // Insert shows the empty new record, cancel the old one again.
    t.last();
    t.append();
    // All fields are null in the new record: empty texts, an unchecked box, no radio button (-1)
    // and no combo item.
    EXPECT_EQ(shown(), Q("||-|-1||"));
    t.cancel();
    EXPECT_EQ(shown(), Q("Özdemir|01.02.1990|-|2|Art 3|53111"));

    // Values set by code are shown at once; cancel restores.
    t.edit();
    t[Q("Name")].setValue(Q("Code"));
    // The label has no input of its own, yet it must follow a value set by code just as the
    // editors do.
    t[Q("PLZ")].setValue(Q("99999"));
    EXPECT_EQ(e.name->text(), Q("Code"));
    EXPECT_EQ(e.plz->text(), Q("99999"));
    t.cancel();
    EXPECT_EQ(e.name->text(), Q("Özdemir"));
}

TEST_F(DbFollow, MoveWithPendingEditPostsTypedValueFirst)
{
    auto* next = add(new QPushButton(Q("Weiter")));
    QObject::connect(next, &QPushButton::clicked, [&] { t.next(); });
    show();
    focus(e.name);
    // With the old text selected, typing replaces "Meier" and doesn't add to it.
    e.name->selectAll();
    Type(e.name, Q("Neumann"));
    // The form's "next" button takes the focus: the text is written, then the move posts.
    QTest::mouseClick(next, Qt::LeftButton);
    // Lets events still queued from the click and the change of focus run before the record is
    // checked.
    QApplication::processEvents();
    EXPECT_EQ(t.recNo(), 2);
    EXPECT_EQ(e.name->text(), Q("Schulz"));
    // Going back to the first record shows that the typed name was really posted there: the value
    // is "Neumann" and the row counts as modified.
    t.first();
    EXPECT_EQ(t[Q("Name")].asString(), Q("Neumann"));
    EXPECT_EQ(t.rowStatus(), RowStatus::Modified);
}

TEST_F(DbFollow, DisabledControlsAreNotRepaintedUntilEnabled)
{
    show();
    int listenerCalls = 0;
    QObject::connect(&ds, &DbDataSource::dataChanged, [&](Field*) { ++listenerCalls; });

    t.disableControls();
    // The calls are counted, so two of them need two calls of enableControls() before anything is
    // shown again.
    t.disableControls();   // nested, as bulk operations do
    t.next();
    t.edit();
    t[Q("Name")].setValue(Q("Massenlauf"));
    t[Q("Art")].setValue(3);
    t.post();
    // A move, two values and a post have run by now, and none of them may reach the listeners.
    EXPECT_EQ(listenerCalls, 0);
    EXPECT_EQ(shown(), Q("Meier|15.01.2024|x|0|Art 1|10115"));   // still the old picture

    // The count only drops from two to one here, so the editors still show the first record.
    t.enableControls();
    EXPECT_EQ(shown(), Q("Meier|15.01.2024|x|0|Art 1|10115"));
    t.enableControls();   // the last one repaints the current record
    // One signal stands for all that was held back. The editors then show record 2 with Art 3,
    // which is radio index 2.
    EXPECT_EQ(listenerCalls, 1);
    EXPECT_EQ(shown(), Q("Massenlauf||-|2|Art 3|"));
}

TEST_F(DbFollow, EditorsOutliveTheirSource)
{
    // A source of its own, held by pointer, lets the test destroy it while the table and the two
    // widgets live on. The fixture's ds stays in place for the other editors.
    auto source = std::make_unique<DbDataSource>(&t);
    auto* name = add(new DbLineEdit(source.get(), Q("Name")));
    auto* grid = add(new DbGridView(source.get()));
    show();
    EXPECT_EQ(name->text(), Q("Meier"));
    ASSERT_NE(grid->tableModel(), nullptr);
    source.reset();   // as a form's data source goes before its module
    EXPECT_EQ(name->dataSource(), nullptr);
    EXPECT_EQ(name->text(), QString());
    EXPECT_TRUE(name->isReadOnly());
    EXPECT_EQ(grid->tableModel(), nullptr);
    // The move makes the table notify its listeners; one left over from the destroyed source would
    // be called here.
    t.next();   // the table has no listener of theirs left
    EXPECT_EQ(name->text(), QString());
}

TEST_F(DbFollow, SourceCanSwitchTables)
{
    // This table has only a "Name" field, so editors bound to other fields must turn empty when
    // the source switches to it.
    MemTable other;
    other.addField(Q("Name"), FieldType::String, 10);
    other.open();
    other.appendRowRaw({Q("Anders")});
    show();
    ds.setTable(&other);
    EXPECT_EQ(e.name->text(), Q("Anders"));
    EXPECT_EQ(e.art->itemIndex(), -1);   // no such field there
    // Also needed for the end of the test: "other" is a local and goes before ds, which must not
    // be left on it.
    ds.setTable(&t);
    EXPECT_EQ(e.name->text(), Q("Meier"));
}

// ---------------------------------------------------------------------------------
// Grid

TEST_F(DbGrids, GridRowFollowsRecordAndRecordFollowsRow)
{
    auto* grid = add(new DbGridView(&ds));
    show();
    ASSERT_NE(grid->tableModel(), nullptr);
    EXPECT_EQ(grid->currentIndex().row(), 0);

    // Row chosen in the grid: the record moves.
    grid->setCurrentIndex(grid->model()->index(2, 1));
    EXPECT_EQ(t.recNo(), 3);
    EXPECT_EQ(t[Q("Name")].asString(), Q("Özdemir"));
    focus(grid);
    QTest::keyClick(grid, Qt::Key_Up);
    EXPECT_EQ(t.recNo(), 2);

    // Record moved by code: the row follows.
    t.first();
    EXPECT_EQ(grid->currentIndex().row(), 0);
    t.locate(Q("ID"), 3);
    EXPECT_EQ(grid->currentIndex().row(), 2);
    EXPECT_TRUE(grid->selectionModel()->isRowSelected(2, QModelIndex()));

    // A new record, once posted, gets its row and is selected.
    t.append();
    t[Q("ID")].setValue(4);
    t[Q("Name")].setValue(Q("Neu"));
    t.post();
    EXPECT_EQ(grid->model()->rowCount(), 4);
    EXPECT_EQ(grid->currentIndex().row(), t.recNo() - 1);

    // Sorting by code: the row follows the record to its new place.
    t.locate(Q("ID"), 1);
    // The record stays the same while its position may change, so the row is compared with recNo()
    // and not with a fixed number.
    t.setIndexFieldNames(Q("Name"));
    EXPECT_EQ(t[Q("ID")].asInteger(), 1);
    EXPECT_EQ(grid->currentIndex().row(), t.recNo() - 1);
}

TEST_F(DbGrids, GridKeepsRowWhenPendingEditIsRefused)
{
    auto* grid = add(new DbGridView(&ds));
    // The check sits in beforePost, so the empty name is accepted by the field and fails only when
    // the edit is posted.
    t.beforePost = [](MemTable& tb) {
        if (tb[Q("Name")].asString().isEmpty())
            throw DataError(QStringLiteral("Bitte einen Namen erfassen."));
    };
    show();
    t.edit();
    t[Q("Name")].setValue(QString());
    // Choosing another row asks for a record move, which first posts the pending edit. The post
    // throws, so record, Edit state and the grid's row must all stay where they were.
    grid->setCurrentIndex(grid->model()->index(1, 0));
    EXPECT_EQ(messages.lastText(), Q("Bitte einen Namen erfassen."));
    EXPECT_EQ(t.recNo(), 1);
    EXPECT_EQ(t.state(), TableState::Edit);
    EXPECT_EQ(grid->currentIndex().row(), 0);
}

TEST_F(DbGrids, GridEditsGoThroughTheModelAndShowRefusals)
{
    auto* grid = add(new DbGridView(&ds));
    grid->setEditTriggers(QAbstractItemView::AllEditTriggers);
    t[Q("Art")].onValidate = [](Field&, const QVariant& v) {
        if (v.toLongLong() > 5)
            throw DataError(QStringLiteral("Art höchstens 5."));
    };
    show();
    MemTableModel* m = grid->tableModel();
    const int col = m->columnOf(Q("Art"));
    // Written straight to the model, with no cell editor open. The table is still on record 1, so
    // the write must first move it to record 2, and the text "4" becomes the number 4.
    EXPECT_TRUE(m->setData(m->index(1, col), Q("4")));
    EXPECT_EQ(t.recNo(), 2);
    EXPECT_EQ(t[Q("Art")].asInteger(), 4);
    // 9 is over the limit of 5: setData() returns false, the message is shown and the 4 written
    // before stays.
    EXPECT_FALSE(m->setData(m->index(1, col), Q("9")));
    EXPECT_EQ(messages.lastText(), Q("Art höchstens 5."));
    EXPECT_EQ(t[Q("Art")].asInteger(), 4);
}

// ---------------------------------------------------------------------------------
// Vertical grid

TEST_F(DbGrids, VerticalGridShowsFieldsAsRows)
{
    t[Q("Betrag")].displayFormat = Q("#,##0.00 €");
    t[Q("Name")].displayLabel = Q("Name (Firma)");
    auto* vg = add(new DbVerticalGrid(&ds));
    const int person = vg->addCategory(Q("Personendaten"));
    // The empty caption makes the row take the field's displayLabel, while the next row brings its
    // own caption. Both go under the category returned above; "Betrag" gets none.
    const int name = vg->addRow(Q("Name"), QString(), person);
    const int datum = vg->addRow(Q("Datum"), Q("Geburtsdatum"), person);
    const int betrag = vg->addRow(Q("Betrag"), Q("Jahresbrutto-Beitrag"));
    show();
    EXPECT_EQ(vg->rowItem(name)->text(0), Q("Name (Firma)"));
    EXPECT_EQ(vg->rowItem(datum)->text(0), Q("Geburtsdatum"));
    EXPECT_EQ(vg->rowItem(name)->parent(), vg->categoryItem(person));
    EXPECT_EQ(vg->valueText(name), Q("Meier"));
    // The pattern is written with a comma for groups and a point for decimals, but the text comes
    // out the German way: 12.5 as "12,50 €" and 1234.5 as "1.234,50 €".
    EXPECT_EQ(vg->valueText(betrag), Q("12,50 €"));
    t.next();
    EXPECT_EQ(vg->valueText(name), Q("Schulz"));
    EXPECT_EQ(vg->valueText(datum), QString());
    EXPECT_FALSE(vg->cellEditable(name));   // read-only by default

    // One column per record.
    vg->setRecordColumns(true);
    // One column for the captions and one for each of the three records. The second argument of
    // valueText() counts records only, from 0, so with ID 2 filtered out, 1 means the third
    // person.
    EXPECT_EQ(vg->columnCount(), 4);
    EXPECT_EQ(vg->valueText(name, 0), Q("Meier"));
    EXPECT_EQ(vg->valueText(name, 2), Q("Özdemir"));
    EXPECT_EQ(vg->valueText(betrag, 1), Q("1.234,50 €"));
    t.setFilter(Q("ID <> 2"));
    t.setFiltered(true);
    EXPECT_EQ(vg->columnCount(), 3);
    EXPECT_EQ(vg->valueText(name, 1), Q("Özdemir"));
}

TEST_F(DbGrids, VerticalGridEditsThroughTheField)
{
    auto* vg = add(new DbVerticalGrid(&ds));
    const int betrag = vg->addRow(Q("Betrag"));
    const int name = vg->addRow(Q("Name"));
    // The grid is read-only unless told otherwise, and cellEditable() would return false.
    vg->setReadOnly(false);
    t[Q("Name")].onValidate = [](Field&, const QVariant& v) {
        if (v.toString().isEmpty())
            throw DataError(QStringLiteral("Der Name fehlt."));
    };
    show();
    EXPECT_TRUE(vg->cellEditable(betrag));
    EXPECT_EQ(vg->editText(betrag, 0), Q("12,5"));
    // The text is read the German way, with the point for thousands and the comma for decimals, so
    // the field gets 1000.25.
    EXPECT_TRUE(vg->writeCell(betrag, 0, Q("1.000,25")));
    EXPECT_DOUBLE_EQ(t[Q("Betrag")].asFloat(), 1000.25);
    EXPECT_EQ(t.state(), TableState::Edit);
    EXPECT_FALSE(vg->writeCell(name, 0, QString()));
    EXPECT_EQ(messages.lastText(), Q("Der Name fehlt."));
    EXPECT_EQ(vg->valueText(name), Q("Meier"));

    // Per record: writing into a column edits that record (the pending edit is posted).
    vg->setRecordColumns(true);
    // Column 2 is the third record. The amount written above is still pending on the first one, so
    // it has to be posted before the move; the last check goes back to find it there.
    EXPECT_TRUE(vg->writeCell(name, 2, Q("Yilmaz")));
    EXPECT_EQ(t.recNo(), 3);
    EXPECT_EQ(t[Q("Name")].asString(), Q("Yilmaz"));
    t.first();
    EXPECT_DOUBLE_EQ(t[Q("Betrag")].asFloat(), 1000.25);
}
