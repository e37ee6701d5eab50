// Text editors bound to a field: auto-edit, writing on leaving and on Enter, Esc,
// display and edit texts, refused values with the German message and the typed text
// kept, masks, the date edit with empty dates, numbers, spin and memo.
#include "dbwidgets_fixture.h"

#include "platform/format/format.h"
#include "platform/widgets/dbwidgets.h"

#include <QCalendarWidget>

using namespace zl24;
using namespace zl24::test;

namespace {

using DbTextEditors = DbWidgetsTest;

}  // namespace

TEST_F(DbTextEditors, LineEditWritesWhenLeftAndStartsEditing)
{
    auto* e = add(new DbLineEdit(&ds, Q("Name")));
    int changes = 0;
    t[Q("Name")].onChange = [&](Field&) { ++changes; };
    show();
    EXPECT_EQ(e->text(), Q("Meier"));
    EXPECT_FALSE(e->isReadOnly());

    focus(e);
    e->selectAll();
    Type(e, Q("Müller"));
    EXPECT_EQ(t.state(), TableState::Edit);        // the first key put the table into edit state
    EXPECT_EQ(t[Q("Name")].asString(), Q("Meier"));   // not written while typing
    EXPECT_EQ(e->text(), Q("Müller"));             // the edit state's refresh kept the typed text
    EXPECT_EQ(changes, 0);

    leaveTo(other);
    EXPECT_EQ(t[Q("Name")].asString(), Q("Müller"));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(t.state(), TableState::Edit);        // the editor writes the field, the form posts
    EXPECT_TRUE(messages.requests().empty());

    // Leaving without a change writes nothing.
    focus(e);
    leaveTo(other);
    EXPECT_EQ(changes, 1);
}

TEST_F(DbTextEditors, LineEditEnterWritesAndEscapeDrops)
{
    auto* e = add(new DbLineEdit(&ds, Q("Name")));
    show();
    focus(e);
    e->selectAll();
    Type(e, Q("Neu"));
    QTest::keyClick(e, Qt::Key_Return);
    EXPECT_EQ(t[Q("Name")].asString(), Q("Neu"));
    EXPECT_TRUE(e->hasFocus());
    EXPECT_FALSE(e->isEditorModified());

    e->selectAll();
    Type(e, Q("Verworfen"));
    QTest::keyClick(e, Qt::Key_Escape);
    EXPECT_EQ(e->text(), Q("Neu"));
    leaveTo(other);
    EXPECT_EQ(t[Q("Name")].asString(), Q("Neu"));
}

TEST_F(DbTextEditors, RefusedValueShowsMessageAndKeepsText)
{
    auto* e = add(new DbLineEdit(&ds, Q("Name")));
    t[Q("Name")].onValidate = [](Field&, const QVariant& v) {
        if (v.toString().trimmed().isEmpty() || v.toString().contains(u'!'))
            throw DataError(QStringLiteral("Bitte geben Sie einen gültigen Namen ein!"));
    };
    show();
    focus(e);
    e->selectAll();
    Type(e, Q("Hallo!"));
    leaveTo(other);

    ASSERT_EQ(messages.requests().size(), 1u);
    EXPECT_EQ(messages.requests()[0].type, MsgType::Error);
    EXPECT_EQ(messages.lastText(), Q("Bitte geben Sie einen gültigen Namen ein!"));
    EXPECT_EQ(t[Q("Name")].asString(), Q("Meier"));
    EXPECT_EQ(e->text(), Q("Hallo!"));
    EXPECT_TRUE(e->isEditorModified());
    EXPECT_TRUE(e->hasFocus());   // back for correction

    // Corrected, it goes through.
    QTest::keyClick(e, Qt::Key_Backspace);
    leaveTo(other);
    EXPECT_EQ(t[Q("Name")].asString(), Q("Hallo"));
    EXPECT_EQ(messages.requests().size(), 1u);
}

TEST_F(DbTextEditors, TypedNumbersAndDatesInGermanForm)
{
    Field& betrag = t[Q("Betrag")];
    betrag.displayFormat = Q("#,##0.00 €");
    betrag.editFormat = Q("#,##0.00");
    t.next();   // Betrag 1234.5
    auto* e = add(new DbLineEdit(&ds, Q("Betrag")));
    show();
    EXPECT_EQ(e->text(), Q("1.234,50 €"));   // display text while not focused
    focus(e);
    EXPECT_EQ(e->text(), Q("1.234,50"));     // edit text while focused
    e->selectAll();
    Type(e, Q("2.000,5"));
    leaveTo(other);
    EXPECT_DOUBLE_EQ(betrag.asFloat(), 2000.5);
    EXPECT_EQ(e->text(), Q("2.000,50 €"));

    focus(e);
    e->selectAll();
    Type(e, Q("zwölf"));
    leaveTo(other);
    EXPECT_EQ(messages.lastText(), Q("'zwölf' ist kein gültiger Gleitkommawert für das Feld 'Betrag'"));
    EXPECT_EQ(e->text(), Q("zwölf"));
    EXPECT_DOUBLE_EQ(betrag.asFloat(), 2000.5);

    // Emptied, a number field becomes null.
    e->clear();
    Type(e, Q(" "));
    QTest::keyClick(e, Qt::Key_Backspace);
    leaveTo(other);
    EXPECT_TRUE(betrag.isNull());
}

TEST_F(DbTextEditors, ReadOnlyStates)
{
    t.close();
    Field& calc = t.addField(Q("Anzeige"), FieldType::String, 30, FieldKind::Calculated);
    t.onCalcFields = [](MemTable& tb) { tb[Q("Anzeige")].setValue(tb[Q("Name")].asString() + Q(" (") + tb[Q("ID")].asString() + Q(")")); };
    t.open();
    t.first();
    auto* name = add(new DbLineEdit(&ds, Q("Name")));
    auto* shown = add(new DbLineEdit(&ds, Q("Anzeige")));
    show();
    EXPECT_TRUE(shown->isReadOnly());             // a calculated field
    EXPECT_EQ(shown->text(), Q("Meier (1)"));
    EXPECT_FALSE(name->isReadOnly());

    // Calculated values follow the field they depend on.
    focus(name);
    name->selectAll();
    Type(name, Q("Kurz"));
    leaveTo(other);
    EXPECT_EQ(shown->text(), Q("Kurz (1)"));

    t[Q("Name")].readOnly = true;
    name->refresh();
    EXPECT_TRUE(name->isReadOnly());
    t[Q("Name")].readOnly = false;

    name->setEditorReadOnly(true);
    EXPECT_TRUE(name->isReadOnly());
    name->setEditorReadOnly(false);

    // Without auto-edit the editor waits for the form to edit.
    t.cancel();
    ds.setAutoEdit(false);
    EXPECT_TRUE(name->isReadOnly());
    t.edit();
    EXPECT_FALSE(name->isReadOnly());
    t.cancel();
    EXPECT_TRUE(name->isReadOnly());

    // A closed table shows nothing.
    ds.setAutoEdit(true);
    t.close();
    EXPECT_TRUE(name->isReadOnly());
    EXPECT_EQ(name->text(), QString());
}

TEST_F(DbTextEditors, FieldSizeLimitsTyping)
{
    auto* e = add(new DbLineEdit(&ds, Q("PLZ")));
    show();
    focus(e);
    e->selectAll();
    Type(e, Q("1234567"));
    EXPECT_EQ(e->text(), Q("12345"));
}

TEST_F(DbTextEditors, RefusedEditStateResetsText)
{
    t.beforeEdit = [](MemTable&) { throw DataError(QStringLiteral("Der Antrag ist gesperrt.")); };
    auto* e = add(new DbLineEdit(&ds, Q("Name")));
    show();
    focus(e);
    Type(e, Q("x"));
    EXPECT_EQ(messages.lastText(), Q("Der Antrag ist gesperrt."));
    EXPECT_EQ(e->text(), Q("Meier"));
    EXPECT_EQ(t.state(), TableState::Browse);
}

TEST_F(DbTextEditors, MaskedEditsWriteTheirValue)
{
    auto* plz = add(new DbLineEdit(&ds, Q("PLZ")));
    plz->setEditMask(Q("00000;1;_"));
    auto* datum = add(new DbLineEdit(&ds, Q("Datum")));
    datum->setEditMask(Q("!99.99.0000;1;_"));
    show();
    EXPECT_EQ(plz->text(), Q("10115"));
    EXPECT_EQ(datum->text(), Q("15.01.2024"));

    // An incomplete postcode is refused and stays.
    focus(plz);
    plz->selectAll();
    QTest::keyClick(plz, Qt::Key_Delete);
    plz->setCursorPosition(0);
    Type(plz, Q("123"));
    leaveTo(other);
    EXPECT_EQ(messages.lastText(), InvalidInputMessage());
    EXPECT_EQ(t[Q("PLZ")].asString(), Q("10115"));
    EXPECT_EQ(plz->text(), Q("123"));
    ASSERT_TRUE(plz->hasFocus());
    Type(plz, Q("45"));
    leaveTo(other);
    EXPECT_EQ(t[Q("PLZ")].asString(), Q("12345"));

    // Emptied completely: an empty text (a date becomes null).
    focus(datum);
    datum->selectAll();
    QTest::keyClick(datum, Qt::Key_Delete);
    leaveTo(other);
    EXPECT_TRUE(t[Q("Datum")].isNull());
    focus(datum);
    datum->setCursorPosition(0);
    Type(datum, Q("01021990"));
    leaveTo(other);
    EXPECT_DOUBLE_EQ(t[Q("Datum")].asDateTime(), EncodeDate(1990, 2, 1));
}

TEST_F(DbTextEditors, RegExMaskRefusesCharactersAndIncompleteText)
{
    auto* e = add(new DbLineEdit(&ds, Q("Name")));
    e->setRegExMask(Q("[a-zA-ZäöüÄÖÜß\\x20-]+"));
    show();
    focus(e);
    e->selectAll();
    Type(e, Q("Groß 3-Meier"));
    EXPECT_EQ(e->text(), Q("Groß -Meier"));
    leaveTo(other);
    EXPECT_EQ(t[Q("Name")].asString(), Q("Groß -Meier"));

    // Set to a text the mask refuses, code does not pass the validator: writing refuses.
    focus(e);
    e->selectAll();
    Type(e, Q("Ok"));
    e->setText(Q("Ok1"));   // as by paste of a foreign text through code
    leaveTo(other);
    EXPECT_EQ(messages.lastText(), InvalidInputMessage());
    EXPECT_EQ(t[Q("Name")].asString(), Q("Groß -Meier"));
}

TEST_F(DbTextEditors, DateEditEmptyIsNullAndBadDatesAreRefused)
{
    auto* d = add(new DbDateEdit(&ds, Q("Datum")));
    show();
    EXPECT_EQ(d->text(), Q("15.01.2024"));

    struct Case {
        const char* typed;
        bool ok;
        double value;   // 0: null
        const char* message;
    };
    const Case cases[] = {
        {"1.2.24", true, EncodeDate(2024, 2, 1), ""},
        {"", true, 0, ""},
        {"31.12.1999", true, EncodeDate(1999, 12, 31), ""},
        {"31.02.2024", false, 0, "'31.02.2024' ist kein gültiges Datum"},
        {"morgen", false, 0, "'morgen' ist kein gültiges Datum"},
        {"1.2.2024 10:00", false, 0, "'1.2.2024 10:00' ist kein gültiges Datum"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        messages.clear();
        const double before = t[Q("Datum")].isNull() ? 0 : t[Q("Datum")].asDateTime();
        focus(d);
        d->selectAll();
        QTest::keyClick(d, Qt::Key_Delete);
        Type(d, Q(c.typed));
        leaveTo(other);
        if (c.ok) {
            EXPECT_TRUE(messages.requests().empty());
            if (c.value == 0)
                EXPECT_TRUE(t[Q("Datum")].isNull());
            else
                EXPECT_DOUBLE_EQ(t[Q("Datum")].asDateTime(), c.value);
            EXPECT_EQ(d->text(), c.value == 0 ? QString() : DateToStr(c.value));
        } else {
            EXPECT_EQ(messages.lastText(), Q(c.message));
            EXPECT_EQ(d->text(), Q(c.typed));
            EXPECT_EQ(t[Q("Datum")].isNull() ? 0 : t[Q("Datum")].asDateTime(), before);
            QTest::keyClick(d, Qt::Key_Escape);   // drop it for the next case
            leaveTo(other);
        }
    }
}

TEST_F(DbTextEditors, DateEditLimitsAndCalendar)
{
    auto* d = add(new DbDateEdit(&ds, Q("Datum")));
    d->setMinimumDate(QDate(2024, 1, 1));
    show();
    focus(d);
    d->selectAll();
    Type(d, Q("31.12.2023"));
    leaveTo(other);
    EXPECT_EQ(messages.lastText(), Q("Das Datum darf nicht vor dem 01.01.2024 liegen."));
    EXPECT_DOUBLE_EQ(t[Q("Datum")].asDateTime(), EncodeDate(2024, 1, 15));
    QTest::keyClick(d, Qt::Key_Escape);
    leaveTo(other);

    // A day chosen in the calendar is written at once.
    d->showCalendar();
    ASSERT_TRUE(d->calendar());
    EXPECT_EQ(d->calendar()->selectedDate(), QDate(2024, 1, 15));
    EXPECT_EQ(d->calendar()->minimumDate(), QDate(2024, 1, 1));
    Q_EMIT d->calendar()->clicked(QDate(2024, 3, 5));
    EXPECT_DOUBLE_EQ(t[Q("Datum")].asDateTime(), EncodeDate(2024, 3, 5));
    EXPECT_EQ(t.state(), TableState::Edit);
    EXPECT_FALSE(d->calendar()->isVisible());
}

TEST_F(DbTextEditors, NumberAndCurrencyEdits)
{
    t.next();   // Betrag 1234.5
    auto* n = add(new DbNumberEdit(&ds, Q("Betrag")));
    n->setDecimals(2);
    auto* c = add(new DbCurrencyEdit(&ds, Q("Betrag")));
    show();
    EXPECT_EQ(n->text(), Q("1234,5"));
    EXPECT_EQ(c->text(), Q("1.234,50 €"));
    n->setDisplayFormat(Q("#,##0.0"));
    EXPECT_EQ(n->text(), Q("1.234,5"));

    focus(n);
    n->selectAll();
    Type(n, Q("-1a2,345"));   // letters and a third decimal are not taken
    EXPECT_EQ(n->text(), Q("-12,34"));
    leaveTo(other);
    EXPECT_DOUBLE_EQ(t[Q("Betrag")].asFloat(), -12.34);
    EXPECT_EQ(c->text(), Q("-12,34 €"));
}

TEST_F(DbTextEditors, SpinEditStepsWriteAtOnce)
{
    auto* s = add(new DbSpinEdit(&ds, Q("Art")));
    s->setRange(1, 4);
    show();
    focus(s);
    QTest::keyClick(s, Qt::Key_Up);
    EXPECT_EQ(t[Q("Art")].asInteger(), 2);
    QTest::keyClick(s, Qt::Key_PageUp);
    EXPECT_EQ(t[Q("Art")].asInteger(), 4);   // kept in the range
    s->selectAll();
    Type(s, Q("9"));
    leaveTo(other);
    EXPECT_EQ(messages.lastText(), Q("Der Wert muss zwischen 1 und 4 liegen."));
    EXPECT_EQ(t[Q("Art")].asInteger(), 4);
    EXPECT_EQ(s->text(), Q("9"));
}

TEST_F(DbTextEditors, MemoWritesWhenLeftAndKeepsFieldSize)
{
    t.close();
    t.addField(Q("Notiz"), FieldType::Memo);
    t.open();
    t.first();
    auto* m = add(new DbMemo(&ds, Q("Notiz")));
    auto* kurz = add(new DbMemo(&ds, Q("PLZ")));
    show();
    focus(m);
    Type(m, Q("Zeile 1"));
    QTest::keyClick(m, Qt::Key_Return);
    Type(m, Q("Zeile 2"));
    EXPECT_TRUE(t[Q("Notiz")].isNull());
    leaveTo(other);
    EXPECT_EQ(t[Q("Notiz")].asString(), Q("Zeile 1\nZeile 2"));

    focus(kurz);
    kurz->selectAll();
    Type(kurz, Q("1234567"));
    EXPECT_EQ(kurz->toPlainText(), Q("12345"));
    leaveTo(other);
    EXPECT_EQ(t[Q("PLZ")].asString(), Q("12345"));
}

TEST_F(DbTextEditors, PendingTextIsWrittenByCommands)
{
    auto* e = add(new DbLineEdit(&ds, Q("Name")));
    show();
    focus(e);
    e->selectAll();
    Type(e, Q("Vorher"));
    // A tool button takes no focus: the save command writes the pending text itself.
    EXPECT_TRUE(CommitFocusedEditor());
    EXPECT_EQ(t[Q("Name")].asString(), Q("Vorher"));

    e->selectAll();
    Type(e, Q("Nachher"));
    EXPECT_TRUE(ds.updateRecord());
    EXPECT_EQ(t[Q("Name")].asString(), Q("Nachher"));
    t.post();
    EXPECT_EQ(t.state(), TableState::Browse);

    t[Q("Name")].onValidate = [](Field&, const QVariant&) { throw DataError(QStringLiteral("Nein.")); };
    e->selectAll();
    Type(e, Q("Abgelehnt"));
    EXPECT_FALSE(ds.updateRecord());
    EXPECT_EQ(messages.lastText(), Q("Nein."));
    EXPECT_EQ(e->text(), Q("Abgelehnt"));
}

TEST_F(DbTextEditors, ExitIsReportedOnlyForRealExits)
{
    auto* name = add(new DbLineEdit(&ds, Q("Name")));
    auto* datum = add(new DbDateEdit(&ds, Q("Datum")));
    t[Q("Name")].onValidate = [](Field&, const QVariant& v) {
        if (v.toString() == Q("X"))
            throw DataError(QStringLiteral("Nicht X."));
    };
    int nameExits = 0, datumExits = 0;
    QObject::connect(name, &DbLineEdit::exited, [&] { ++nameExits; });
    QObject::connect(datum, &DbLineEdit::exited, [&] { ++datumExits; });
    show();

    focus(name);
    name->selectAll();
    Type(name, Q("X"));
    leaveTo(datum);   // refused: the focus goes back before the date was really entered
    EXPECT_TRUE(name->hasFocus());
    EXPECT_EQ(nameExits, 0);
    EXPECT_EQ(datumExits, 0);

    name->selectAll();
    Type(name, Q("Y"));
    leaveTo(datum);
    EXPECT_EQ(nameExits, 1);
    leaveTo(other);
    EXPECT_EQ(datumExits, 1);
}

// A rule that moves the focus while the focus is moving (as after a living area was
// entered) takes it from an editor that never had it: no exit is reported for that one.
TEST_F(DbTextEditors, FocusMovedByARuleReportsNoExitForThePassedEditor)
{
    auto* betrag = add(new DbLineEdit(&ds, Q("Betrag")));
    auto* passed = add(new DbDateEdit(&ds, Q("Datum")));
    auto* target = add(new DbLineEdit(&ds, Q("Name")));
    t[Q("Betrag")].onChange = [&](Field&) { target->setFocus(Qt::OtherFocusReason); };
    int passedExits = 0;
    QObject::connect(passed, &DbLineEdit::exited, [&] { ++passedExits; });
    show();
    focus(betrag);
    betrag->selectAll();
    Type(betrag, Q("80"));
    leaveTo(passed);
    EXPECT_DOUBLE_EQ(t[Q("Betrag")].asFloat(), 80);
    EXPECT_TRUE(target->hasFocus());
    EXPECT_EQ(passedExits, 0);
}

// A plain click into a masked editor, behind what it shows typed, puts the cursor where
// typing goes on: the typed characters are taken, also after a second click. End after
// the click (or Shift+End with nothing typed behind the cursor) does not move the cursor
// behind the blanks the mask pads with.
TEST_F(DbTextEditors, ClickBehindTheTypedTextOfAMaskTakesTyping)
{
    struct Row {
        const char* name;
        const char* feld;
        const char* maske;
        const char* vorher;     // the field's value before, null: empty
        QStringList getippt;    // typed after one click each
        const char* nachher;    // the field's text afterwards
        QKeyCombination taste = {};   // pressed after each click, before typing
    };
    const QKeyCombination ende(Qt::Key_End);
    const QKeyCombination shiftEnde(Qt::ShiftModifier, Qt::Key_End);
    const Row rows[] = {
        {"PostcodeEmpty", "PLZ", "00000;1;_", nullptr, {Q("12345")}, "12345"},
        {"PrefilledIban", "Name", ">L>Laa aaaa aaaa;1; ", "DE", {Q("8912345678")}, "DE89 1234 5678"},
        {"DateEmpty", "Datum", "!99.99.0000;1;_", nullptr, {Q("01021990")}, "01.02.1990"},
        {"DateInTwoGoes", "Datum", "!99.99.0000;1;_", nullptr, {Q("0102"), Q("1990")}, "01.02.1990"},
        {"EmptyIbanThenEnd", "Name", ">L>Laa aaaa aaaa;1; ", nullptr, {Q("de8912345678")}, "DE89 1234 5678", ende},
        {"PrefilledIbanThenEnd", "Name", ">L>Laa aaaa aaaa;1; ", "DE", {Q("89123"), Q("45678")}, "DE89 1234 5678", ende},
        {"IbanWithoutLiteralsThenEnd", "Name", ">L>Laa aaaa aaaa;0; ", "DE", {Q("8912345678")}, "DE8912345678", ende},
        {"PostcodeThenEnd", "PLZ", "00000;1;_", nullptr, {Q("12"), Q("345")}, "12345", ende},
        {"DateThenShiftEnd", "Datum", "!99.99.0000;1;_", nullptr, {Q("0102"), Q("1990")}, "01.02.1990", shiftEnde},
    };
    auto* e = add(new DbLineEdit(&ds, Q("Name")));
    show();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        e->setEditMask(QString());
        e->bind(&ds, Q(r.feld));
        e->setEditMask(Q(r.maske));
        t.edit();
        if (r.vorher)
            t[Q(r.feld)].setAsString(Q(r.vorher));
        else
            t[Q(r.feld)].clear();
        t.post();
        focus(other);
        for (const QString& teil : r.getippt) {
            QTest::mouseClick(e, Qt::LeftButton, {}, QPoint(e->width() - 20, e->height() / 2));
            ASSERT_TRUE(e->hasFocus());
            if (r.taste != QKeyCombination())
                QTest::keyClick(e, r.taste.key(), r.taste.keyboardModifiers());
            Type(e, teil);
        }
        QTest::keyClick(e, Qt::Key_Return);
        EXPECT_EQ(t[Q(r.feld)].asString(), Q(r.nachher)) << e->displayText().toStdString();
        t.checkBrowseMode();
    }
}

// Shift+End in a masked editor selects from the cursor up to where typing goes on, never
// the blanks the mask pads with behind it; typed over, the selection is replaced.
TEST_F(DbTextEditors, ShiftEndInAMaskSelectsUpToWhereTypingGoesOn)
{
    struct Row {
        const char* name;
        const char* feld;
        const char* maske;
        const char* wert;
        int cursor;
        const char* markiert;   // the selected text
        const char* getippt;    // typed over it
        const char* nachher;    // the field's text afterwards
    };
    const Row rows[] = {
        {"IbanFromTheStart", "Name", ">L>Laa aaaa aaaa;1; ", "DE89 12", 0, "DE89 12", "at", "AT"},
        {"IbanFromTheMiddle", "Name", ">L>Laa aaaa aaaa;1; ", "DE89 12", 2, "89 12", "7", "DE7"},
        {"FullIban", "Name", ">L>Laa aaaa aaaa;1; ", "DE89 1234 5678", 5, "1234 5678", "1", "DE89 1"},
        {"Postcode", "PLZ", "00000;1;_", "12345", 1, "2345", "9876", "19876"},
        {"PostcodeNotFull", "PLZ", "00000;1;_", "123", 1, "23", "2345", "12345"},
        {"AtTheTypingPlace", "PLZ", "00000;1;_", "1234", 4, "", "5", "12345"},
    };
    auto* e = add(new DbLineEdit(&ds, Q("Name")));
    show();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        e->setEditMask(QString());
        e->bind(&ds, Q(r.feld));
        e->setEditMask(Q(r.maske));
        t.edit();
        t[Q(r.feld)].setAsString(Q(r.wert));
        t.post();
        focus(other);
        focus(e);
        e->setCursorPosition(r.cursor);
        QTest::keyClick(e, Qt::Key_End, Qt::ShiftModifier);
        EXPECT_EQ(e->selectedText(), Q(r.markiert)) << e->displayText().toStdString();
        EXPECT_EQ(e->cursorPosition(), r.cursor + int(Q(r.markiert).size()));
        Type(e, Q(r.getippt));
        QTest::keyClick(e, Qt::Key_Return);
        EXPECT_EQ(t[Q(r.feld)].asString(), Q(r.nachher)) << e->displayText().toStdString();
        t.checkBrowseMode();
    }
}

// A character of a masked value selected by keyboard and typed over is replaced in its
// place, whichever way the selection was made; the characters around it stay.
TEST_F(DbTextEditors, TypingOverASelectedCharacterOfAMaskReplacesIt)
{
    struct Row {
        const char* name;
        int cursor;          // where the cursor stands before the selection
        Qt::Key richtung;    // Shift with this key selects one character
        const char* getippt;
        const char* nachher;
    };
    const Row rows[] = {
        {"DigitSelectedForward", 5, Qt::Key_Right, "9", "DE89 9234 5678"},
        {"DigitSelectedBackward", 6, Qt::Key_Left, "9", "DE89 9234 5678"},
        {"LetterSelectedForwardIsUpperCased", 1, Qt::Key_Right, "s", "DS89 1234 5678"},
        {"LastCharacterSelectedForward", 13, Qt::Key_Right, "0", "DE89 1234 5670"},
    };
    auto* e = add(new DbLineEdit(&ds, Q("Name")));
    e->setEditMask(Q(">L>Laa aaaa aaaa;1; "));
    show();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        t.edit();
        t[Q("Name")].setAsString(Q("DE89 1234 5678"));
        t.post();
        focus(other);
        focus(e);
        e->setCursorPosition(r.cursor);
        QTest::keyClick(e, r.richtung, Qt::ShiftModifier);
        ASSERT_EQ(e->selectedText().size(), 1);
        Type(e, Q(r.getippt));
        EXPECT_EQ(e->displayText(), Q(r.nachher));
        QTest::keyClick(e, Qt::Key_Return);
        EXPECT_EQ(t[Q("Name")].asString(), Q(r.nachher));
        t.checkBrowseMode();
    }
}
