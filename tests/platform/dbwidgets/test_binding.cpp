// The binding keeps its field and passes on only what changes the picture: editors bound
// before their table is re-created show and write the new fields; a change that leaves
// an editor's value and state as they were does not touch it; typed input is still
// dropped by a cancel or a move; state and formats changed by code are shown.
#include "dbwidgets_fixture.h"

#include "platform/widgets/dbwidgets.h"

#include <QPointer>
#include <QSignalSpy>

#include <map>
#include <optional>

using namespace zl24;
using namespace zl24::test;

namespace {

// Counts the paint events of the widgets it watches.
class PaintCounter : public QObject {
public:
    void watch(QWidget* w) { w->installEventFilter(this); }
    int count(QWidget* w) const
    {
        auto it = m_counts.find(w);
        return it == m_counts.end() ? 0 : it->second;
    }
    void reset() { m_counts.clear(); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++m_counts[o];
        return false;
    }

private:
    std::map<QObject*, int> m_counts;
};

}  // namespace

using DbBinding = DbWidgetsTest;

TEST_F(DbBinding, EditorsBoundBeforeTheTableIsRecreatedShowAndWriteTheNewFields)
{
    auto* name = add(new DbLineEdit(&ds, Q("Name")));
    auto* betrag = add(new DbNumberEdit(&ds, Q("Betrag")));
    auto* plz = add(new DbLabel(&ds, Q("PLZ")));
    show();
    EXPECT_EQ(name->maxLength(), 20);
    EXPECT_EQ(betrag->text(), Q("12,5"));

    // The module builds its table again: other positions, sizes and types; no PLZ.
    t.setFieldDefs({{Q("Betrag"), FieldType::Int32}, {Q("PLZ2"), FieldType::String, 5}, {Q("NAME"), FieldType::String, 8}});
    t.appendRowRaw({7, Q("99999"), Q("Neu")});
    t.open();
    EXPECT_EQ(name->text(), Q("Neu"));
    EXPECT_EQ(name->maxLength(), 8);   // follows the new field's size
    EXPECT_EQ(betrag->text(), Q("7"));
    EXPECT_EQ(plz->text(), QString());

    // Typing writes into the new field.
    focus(name);
    name->selectAll();
    Type(name, Q("Neumann-Lang"));   // cut to the new size while typing
    leaveTo(other);
    EXPECT_EQ(t[Q("Name")].asString(), Q("Neumann-"));
    t.post();

    // A field added later is found.
    t.close();
    t.addField(Q("PLZ"), FieldType::String, 5);
    t.open();
    t.edit();
    t[Q("PLZ")].setValue(Q("10115"));
    EXPECT_EQ(plz->text(), Q("10115"));
    t.cancel();

    // Another table at the place of one that went.
    std::optional<MemTable> other1(std::in_place, Q("Eins"));
    other1->addField(Q("Name"), FieldType::String, 30);
    other1->appendRowRaw({Q("Erste")});
    other1->open();
    ds.setTable(&*other1);
    EXPECT_EQ(name->text(), Q("Erste"));
    ds.setTable(nullptr);
    other1.reset();
    other1.emplace(Q("Zwei"));
    other1->addField(Q("Betrag"), FieldType::Float);
    other1->addField(Q("Name"), FieldType::String, 4);
    other1->appendRowRaw({1.5, Q("Zwei")});
    other1->open();
    ds.setTable(&*other1);
    EXPECT_EQ(name->text(), Q("Zwei"));
    EXPECT_EQ(name->maxLength(), 4);
    EXPECT_EQ(betrag->text(), Q("1,5"));
    ds.setTable(nullptr);
}

TEST_F(DbBinding, AChangeThatLeavesValueAndStateAsTheyWereDoesNotTouchTheEditor)
{
    t.close();
    t.addField(Q("Anzeige"), FieldType::String, 40, FieldKind::Calculated);
    t.onCalcFields = [](MemTable& tb) { tb[Q("Anzeige")].setValue(tb[Q("Name")].asString() + Q(" ") + tb[Q("Betrag")].asString()); };
    t.open();
    t.first();
    auto* name = add(new DbLineEdit(&ds, Q("Name")));
    auto* betrag = add(new DbNumberEdit(&ds, Q("Betrag")));
    auto* anzeige = add(new DbLabel(&ds, Q("Anzeige")));
    auto* schalter = add(new DbCheckBox(Q("Schalter"), &ds, Q("Schalter")));
    show();
    PaintCounter paints;
    for (QWidget* w : std::initializer_list<QWidget*>{name, betrag, anzeige, schalter})
        paints.watch(w);
    // Where the user left the cursor: setting the text or the most length again moves it.
    name->setCursorPosition(2);
    QSignalSpy moved(name, &QLineEdit::cursorPositionChanged);
    QApplication::processEvents();
    paints.reset();

    // Whole-record changes that change nothing shown, and a change of another field.
    t.edit();
    t[Q("PLZ")].setValue(Q("12345"));
    t.post();
    t.refresh();
    t.disableControls();
    t.enableControls();
    QApplication::processEvents();
    EXPECT_EQ(moved.count(), 0);
    EXPECT_EQ(name->cursorPosition(), 2);
    for (QWidget* w : std::initializer_list<QWidget*>{name, betrag, anzeige, schalter})
        EXPECT_EQ(paints.count(w), 0) << w->metaObject()->className();

    // A change of a value reaches its editor and the calculated field that follows it.
    t.edit();
    t[Q("Betrag")].setValue(20.0);
    QApplication::processEvents();
    EXPECT_EQ(betrag->text(), Q("20"));
    EXPECT_EQ(anzeige->text(), Q("Meier 20"));
    EXPECT_GT(paints.count(betrag), 0);
    EXPECT_GT(paints.count(anzeige), 0);
    EXPECT_EQ(paints.count(schalter), 0);
    EXPECT_EQ(name->cursorPosition(), 2);
    t.cancel();
    EXPECT_EQ(anzeige->text(), Q("Meier 12,5"));
}

TEST_F(DbBinding, TypedInputIsDroppedByCancelAndMoveAlsoWhenTheValueIsTheSame)
{
    t.setRecNo(2);
    t.edit();
    t[Q("Name")].setValue(Q("Meier"));   // the first two records now share the name
    t.post();
    t.first();
    auto* name = add(new DbLineEdit(&ds, Q("Name")));
    show();

    focus(name);
    name->selectAll();
    Type(name, Q("Getippt"));
    ASSERT_TRUE(name->isEditorModified());
    t.cancel();   // a command of the form, without taking the focus
    EXPECT_EQ(name->text(), Q("Meier"));
    EXPECT_FALSE(name->isEditorModified());

    name->selectAll();
    Type(name, Q("Getippt"));
    t.next();   // the next record shows the same value
    EXPECT_EQ(name->text(), Q("Meier"));
    EXPECT_FALSE(name->isEditorModified());
    leaveTo(other);
    EXPECT_EQ(t[Q("Name")].asString(), Q("Meier"));
    EXPECT_EQ(t.rowStatus(), RowStatus::Modified);   // from the rename above only
    t.first();
    EXPECT_EQ(t[Q("Name")].asString(), Q("Meier"));
}

TEST_F(DbBinding, StateFormatsAndShownValuesSetByCodeAreFollowedAtTheNextChange)
{
    auto* name = add(new DbLineEdit(&ds, Q("Name")));
    auto* betrag = add(new DbLineEdit(&ds, Q("Betrag")));
    auto* schalter = add(new DbCheckBox(Q("Schalter"), &ds, Q("Schalter")));
    schalter->setValueChecked(-1);
    schalter->setValueUnchecked(0);
    show();
    ASSERT_FALSE(name->isReadOnly());
    ASSERT_TRUE(schalter->isChecked());

    // A rule makes the field read-only and changes a format: the next change shows both.
    t[Q("Name")].readOnly = true;
    t[Q("Betrag")].displayFormat = Q("#,##0.00 €");
    t.refresh();
    EXPECT_TRUE(name->isReadOnly());
    EXPECT_EQ(betrag->text(), Q("12,50 €"));
    t[Q("Name")].readOnly = false;
    t.refresh();
    EXPECT_FALSE(name->isReadOnly());

    // A value shown without writing it gives way to the field's value at the next change.
    schalter->setEditValue(0);
    EXPECT_FALSE(schalter->isChecked());
    t.refresh();
    EXPECT_TRUE(schalter->isChecked());
    EXPECT_EQ(t[Q("Schalter")].asInteger(), -1);
}

TEST_F(DbBinding, EditorsThatGoOrComeWhileAChangeIsPassedOnAreSafe)
{
    QPointer<DbLineEdit> gone = add(new DbLineEdit(&ds, Q("Name")));
    auto* before = add(new DbLineEdit(&ds, Q("Name")));
    auto* changing = add(new DbLineEdit(&ds, Q("Name")));
    auto* after = add(new DbLineEdit(&ds, Q("Name")));
    DbLineEdit* added = nullptr;
    show();
    // One editor's new text makes the form drop an editor told before it and add another.
    QObject::connect(changing, &QLineEdit::textChanged, [&] {
        delete gone.data();
        if (!added)
            added = add(new DbLineEdit(&ds, Q("Name")));
    });
    t.next();
    EXPECT_TRUE(gone.isNull());
    for (DbLineEdit* e : {before, changing, after})
        EXPECT_EQ(e->text(), Q("Schulz"));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->text(), Q("Schulz"));
    t.next();
    for (DbLineEdit* e : {before, changing, after, added})
        EXPECT_EQ(e->text(), Q("Özdemir"));
}
