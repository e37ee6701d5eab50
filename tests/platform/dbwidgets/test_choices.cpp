// Check box, radio group, combo boxes: values written at once, refused values with the
// message and the field's value shown again, lookup texts and keys.
#include "dbwidgets_fixture.h"

#include "platform/widgets/dbwidgets.h"

#include <QRadioButton>
#include <QTableView>

using namespace zl24;
using namespace zl24::test;

namespace {

using DbChoices = DbWidgetsTest;

}  // namespace

// Every input here goes through the table: a click or the space bar puts it in Edit without a call
// to edit(), writes the value, and the box then shows what the field holds.
TEST_F(DbChoices, CheckBoxWritesItsValuesAtOnce)
{
    auto* c = add(new DbCheckBox(Q("Schalter"), &ds, Q("Schalter")));
    // With -1 as the checked value, the test can tell that the set pair is written: a plain 1 or
    // true would fail the comparison after the space bar.
    c->setValueChecked(-1);
    c->setValueUnchecked(0);
    show();
    EXPECT_TRUE(c->isChecked());   // -1

    c->click();
    EXPECT_EQ(t.state(), TableState::Edit);
    EXPECT_EQ(t[Q("Schalter")].value(), QVariant(qint64(0)));
    EXPECT_FALSE(c->isChecked());
    QTest::keyClick(c, Qt::Key_Space);
    EXPECT_EQ(t[Q("Schalter")].value(), QVariant(qint64(-1)));
    // The posted -1 is the base for the loop below, where each round edits, sets one value and
    // cancels back to it.
    t.post();

    // What it shows for other values: any non-zero number is set, null is not.
    struct Shown {
        QVariant value;
        bool checked;
    };
    // Neither 1 nor 7 equals the checked value -1, so these rows tell a test for non-zero from a
    // comparison with the set value.
    const Shown shown[] = {{QVariant(1), true}, {QVariant(0), false}, {QVariant(), false}, {QVariant(7), true}};
    for (const Shown& s : shown) {
        t.edit();
        t[Q("Schalter")].setValue(s.value);
        EXPECT_EQ(c->isChecked(), s.checked) << s.value.toString().toStdString();
        t.cancel();
    }

    // Boolean values on a Boolean field.
    t.close();
    // The field is added while the table is closed. The existing records have no value in it, so
    // the new box starts unchecked.
    t.addField(Q("Aktiv"), FieldType::Bool);
    t.open();
    t.first();
    // No checked or unchecked value is set on this box, so the click has to write a plain true.
    auto* b = add(new DbCheckBox(Q("Aktiv"), &ds, Q("Aktiv")));
    EXPECT_FALSE(b->isChecked());
    b->click();
    EXPECT_EQ(t[Q("Aktiv")].value(), QVariant(true));
}

TEST_F(DbChoices, CheckBoxRefusedOrReadOnly)
{
    auto* c = add(new DbCheckBox(Q("Schalter"), &ds, Q("Schalter")));
    c->setValueChecked(-1);
    c->setValueUnchecked(0);
    // The validator sees the value before the field takes it. Unchecking asks for 0, so it throws,
    // and the text of the DataError ends up in messages.
    t[Q("Schalter")].onValidate = [](Field&, const QVariant& v) {
        if (v.toLongLong() == 0)
            throw DataError(QStringLiteral("Dieser Schalter muss gesetzt bleiben."));
    };
    show();
    c->click();
    EXPECT_EQ(messages.lastText(), Q("Dieser Schalter muss gesetzt bleiben."));
    EXPECT_TRUE(c->isChecked());
    EXPECT_EQ(t[Q("Schalter")].asInteger(), -1);

    // Without the validator, read-only is the only thing left that can stop the click. Otherwise a
    // refusal could hide a box that ignores the flag.
    t[Q("Schalter")].onValidate = nullptr;
    c->setEditorReadOnly(true);
    c->click();
    EXPECT_TRUE(c->isChecked());
    EXPECT_EQ(t[Q("Schalter")].asInteger(), -1);
}

TEST_F(DbChoices, RadioGroupWritesItemValues)
{
    // Item indexes count from 0 while the values start at 1, so index 2 stands for value 3 and a
    // field value of 2 checks index 1.
    auto* r = add(new DbRadioGroup(Q("Art"), &ds, Q("Art")));
    r->addItem(Q("Herr"), 1);
    r->addItem(Q("Frau"), 2);
    r->addItem(Q("Firma"), 3);
    show();
    EXPECT_EQ(r->itemIndex(), 0);

    r->itemButton(2)->click();
    EXPECT_EQ(t[Q("Art")].asInteger(), 3);
    EXPECT_EQ(t.state(), TableState::Edit);
    EXPECT_EQ(r->itemIndex(), 2);
    EXPECT_FALSE(r->itemButton(0)->isChecked());

    // Clicking the checked item again changes nothing.
    r->itemButton(2)->click();
    EXPECT_TRUE(r->itemButton(2)->isChecked());

    // Values set by code; null and unknown values check nothing.
    t[Q("Art")].setValue(2);
    EXPECT_EQ(r->itemIndex(), 1);
    t[Q("Art")].clear();
    EXPECT_EQ(r->itemIndex(), -1);
    t[Q("Art")].setValue(7);
    EXPECT_EQ(r->itemIndex(), -1);

    // A refused value keeps the checked item.
    t[Q("Art")].setValue(1);
    // The field is set back to 1 before this, so the group has a checked item, index 0, to return
    // to when 3 is refused.
    t[Q("Art")].onValidate = [](Field&, const QVariant& v) {
        if (v.toLongLong() == 3)
            throw DataError(QStringLiteral("Firmen sind nicht versicherbar."));
    };
    // -1 is no item index. The 2 found afterwards shows that itemClicked reports the clicked item
    // even though the field refused its value.
    int clicked = -1;
    QObject::connect(r, &DbRadioGroup::itemClicked, [&](int i) { clicked = i; });
    r->itemButton(2)->click();
    EXPECT_EQ(messages.lastText(), Q("Firmen sind nicht versicherbar."));
    EXPECT_EQ(r->itemIndex(), 0);
    EXPECT_EQ(t[Q("Art")].asInteger(), 1);
    EXPECT_EQ(clicked, 2);

    // Items can be disabled and re-captioned at run time.
    r->setItemEnabled(1, false);
    EXPECT_FALSE(r->itemEnabled(1));
    r->setItemCaption(0, Q("Herr (neu)"));
    EXPECT_EQ(r->itemButton(0)->text(), Q("Herr (neu)"));
}

TEST_F(DbChoices, ComboBoxWritesItemValues)
{
    auto* c = add(new DbComboBox(&ds, Q("Art")));
    c->addItem(Q("jährlich"), 1);
    c->addItem(Q("halbjährlich"), 2);
    // The values skip 3, so they can't be mistaken for positions: 4 selects the third item, and 3
    // selects none and gives index -1.
    c->addItem(Q("monatlich"), 4);
    show();
    EXPECT_EQ(c->currentText(), Q("jährlich"));
    focus(c);
    // The list stays closed; the arrow key alone moves from the first item to the second and
    // writes its value 2.
    QTest::keyClick(c, Qt::Key_Down);
    EXPECT_EQ(t[Q("Art")].asInteger(), 2);
    t[Q("Art")].setValue(4);
    EXPECT_EQ(c->currentText(), Q("monatlich"));
    t[Q("Art")].setValue(3);
    EXPECT_EQ(c->currentIndex(), -1);

    // A caption without value writes the caption (text fields).
    auto* tage = add(new DbComboBox(&ds, Q("Name")));
    // The name of the current record is the third caption, so Key_Up goes from index 2 to index 1
    // and writes "2." as text.
    tage->addItems({Q("1."), Q("2."), Q("Meier")});
    EXPECT_EQ(tage->currentText(), Q("Meier"));
    focus(tage);
    QTest::keyClick(tage, Qt::Key_Up);
    EXPECT_EQ(t[Q("Name")].asString(), Q("2."));

    // Read-only: the choice goes back to the field's value.
    c->setEditorReadOnly(true);
    focus(c);
    // Read-only stops the user's input, not code: this value still arrives and is shown, and the
    // key press after it must leave both field and text alone.
    t[Q("Art")].setValue(1);
    QTest::keyClick(c, Qt::Key_Down);
    EXPECT_EQ(t[Q("Art")].asInteger(), 1);
    EXPECT_EQ(c->currentText(), Q("jährlich"));
}

TEST_F(DbChoices, LookupComboShowsListTextAndWritesKey)
{
    MemTable list(Q("lut_Titel"));
    list.addField(Q("ID"), FieldType::Int32);
    list.addField(Q("Bezeichnung"), FieldType::String, 30);
    list.addField(Q("sichtbar"), FieldType::Int32);
    list.open();
    list.appendRowRaw({1, Q("Dr."), 1});
    list.appendRowRaw({2, Q("Prof."), 1});
    list.appendRowRaw({3, Q("Prof. Dr."), 0});
    // Declared after the list, so destroyed before it. Both are locals, which is why the combo box
    // has to be detached from them at the end of the test.
    DbDataSource listSource(&list);

    auto* c = add(new DbLookupComboBox(&ds, Q("Art")));
    c->setListSource(&listSource, Q("ID"), Q("Bezeichnung"));
    show();
    EXPECT_EQ(c->count(), 3);
    EXPECT_EQ(c->currentText(), Q("Dr."));   // Art 1

    focus(c);
    QTest::keyClick(c, Qt::Key_Down);
    EXPECT_EQ(t[Q("Art")].asInteger(), 2);
    EXPECT_EQ(c->currentText(), Q("Prof."));

    // The move also posts the 2 written by the key press, so the first record keeps Art 2 for the
    // check near the end.
    t.next();   // Art 2
    EXPECT_EQ(c->currentText(), Q("Prof."));
    t.next();   // Art 3
    EXPECT_EQ(c->currentText(), Q("Prof. Dr."));

    // The list follows the lookup table's filter when it is read again.
    list.setFilter(Q("sichtbar <> 0"));
    list.setFiltered(true);
    // The filter drops ID 3, whose "sichtbar" is 0. The current record holds just that key, so the
    // combo box is left without a current item.
    c->reloadList();
    EXPECT_EQ(c->count(), 2);
    EXPECT_EQ(c->currentIndex(), -1);   // 3 is not in the list now
    EXPECT_EQ(c->editValue(), QVariant());
    c->setEditValue(1);
    EXPECT_EQ(c->currentText(), Q("Dr."));
    EXPECT_EQ(t[Q("Art")].asInteger(), 3);   // shown, not written

    // A change of a list text is shown.
    list.setFiltered(false);
    list.first();
    list.edit();
    // No reloadList() follows this edit; the new text has to reach the combo box by way of the
    // list's own data source.
    list[Q("Bezeichnung")].setValue(Q("Doktor"));
    list.post();
    t.first();
    // The first record began with Art 1 but was changed to 2 above, so it shows "Prof." until 1 is
    // set again.
    EXPECT_EQ(c->currentText(), Q("Prof."));
    t.edit();
    t[Q("Art")].setAsInteger(1);
    EXPECT_EQ(c->currentText(), Q("Doktor"));

    c->setListSource(nullptr, QString(), QString());   // the list goes before the test's table
}

TEST_F(DbChoices, LookupComboWithSeveralListColumns)
{
    MemTable list(Q("q_emails"));
    list.addField(Q("ID"), FieldType::Int32);
    list.addField(Q("Beschreibung"), FieldType::String, 40);
    list.open();
    list.appendRowRaw({1, Q("Antrag an Kunden")});
    list.appendRowRaw({2, Q("Police an Makler")});
    DbDataSource listSource(&list);

    auto* c = add(new DbLookupComboBox(&ds, Q("Art")));
    // The last argument picks the column for the closed box, counted from 0 in "ID;Beschreibung":
    // 1 shows the description, while the key written is still the ID.
    c->setListSource(&listSource, Q("ID"), Q("ID;Beschreibung"), 1);
    show();
    EXPECT_EQ(c->model()->columnCount(), 2);
    EXPECT_NE(qobject_cast<QTableView*>(c->view()), nullptr);
    EXPECT_EQ(c->currentText(), Q("Antrag an Kunden"));
    focus(c);
    QTest::keyClick(c, Qt::Key_Down);
    EXPECT_EQ(t[Q("Art")].asInteger(), 2);
    EXPECT_EQ(c->currentText(), Q("Police an Makler"));
    c->setListSource(nullptr, QString(), QString());
}

TEST_F(DbChoices, CheckComboWritesTheTicksAsTags)
{
    auto* c = add(new DbCheckComboBox(&ds, Q("Name")));
    c->addItem(Q("Anna Meier"), Q("0"));
    c->addItem(Q("Bernd Meier"), Q("1"));
    // The tag "1" is also the start of "12", so a search for part of the text would tick the wrong
    // person; the field has to be split at the commas.
    c->addItem(Q("Carla Meier"), Q("12"));
    show();
    EXPECT_TRUE(c->checkedTags().isEmpty());   // "Meier" holds no tag

    t.edit();
    t[Q("Name")].setValue(Q("0,12"));
    EXPECT_EQ(c->checkedTags(), (QStringList{Q("0"), Q("12")}));
    EXPECT_FALSE(c->isItemChecked(1));   // "1" is no part of "0,12"
    EXPECT_EQ(c->checkedText(), Q("Anna Meier; Carla Meier"));

    EXPECT_TRUE(c->setItemChecked(1, true));
    // The new tag goes between the two others, in the order of the items, and is not added at the
    // end.
    EXPECT_EQ(t[Q("Name")].asString(), Q("0,1,12"));
    EXPECT_TRUE(c->setItemChecked(0, false));
    EXPECT_EQ(t[Q("Name")].asString(), Q("1,12"));

    // A click in the open list ticks and keeps the list open.
    c->showPopup();
    QAbstractItemView* v = c->view();
    ASSERT_TRUE(v->isVisible());
    // visualRect() gives viewport coordinates, so the click is sent to the viewport and not to the
    // view. Item 0 is unticked at this point, and the click brings its tag back.
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(v->model()->index(0, 0)).center());
    EXPECT_EQ(t[Q("Name")].asString(), Q("0,1,12"));
    EXPECT_TRUE(v->isVisible());
    c->hidePopup();

    // Refused: the ticks show the field again.
    t[Q("Name")].onValidate = [](Field&, const QVariant& v) {
        if (v.toString().isEmpty())
            throw DataError(QStringLiteral("Mindestens eine Person auswählen."));
    };
    // The first two calls go through, taking "0,1,12" to "1,12" and then to "12". Only the third
    // would leave an empty text, which the validator refuses.
    c->setItemChecked(0, false);
    c->setItemChecked(1, false);
    EXPECT_FALSE(c->setItemChecked(2, false));
    EXPECT_EQ(messages.lastText(), Q("Mindestens eine Person auswählen."));
    EXPECT_TRUE(c->isItemChecked(2));
    EXPECT_EQ(t[Q("Name")].asString(), Q("12"));
}
