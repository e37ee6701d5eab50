// Field typing: text cut to size, integer ranges, conversions from text, names
// without regard to case, display and edit texts, the value at the last post.
#include "data_fixtures.h"
#include "platform/data/memtable.h"
#include "platform/format/format.h"

#include <gtest/gtest.h>
#include <limits>

using namespace zl24;
using zl24::test::Q;

namespace {

// Checks what the fields of a memory table accept, how they hold it and which texts they give
// back. The fixture opens a table with fields of many types and leaves it in an unposted insert,
// so its tests can write to a field and read it back at once. The free tests further down build
// small tables of their own for name matching, changes of structure, field order, display texts,
// old values and the editing state. Several of them compare the German error messages word for
// word, so a reworded message fails here.
struct TypedTable : ::testing::Test {
    MemTable t{Q("Typen")};
    void SetUp() override
    {
        t.addField(Q("Text5"), FieldType::String, 5);
        t.addField(Q("TextDefault"), FieldType::String);
        t.addField(Q("Memo"), FieldType::Memo);
        t.addField(Q("I16"), FieldType::Int16);
        t.addField(Q("I32"), FieldType::Int32);
        t.addField(Q("I64"), FieldType::Int64);
        t.addField(Q("F"), FieldType::Float);
        t.addField(Q("B"), FieldType::Bool);
        t.addField(Q("D"), FieldType::DateTime);
        t.addField(Q("Blob"), FieldType::Blob);
        t.open();
        // Fields accept values only while a record is edited or inserted. The new record also
        // starts with null in its fields, which the null test relies on.
        t.append();
    }
};

}  // namespace

TEST_F(TypedTable, TextIsCutToTheFieldSize)
{
    // The size counts UTF-16 units. The emoji takes two of them, so "abcd" plus emoji is 6 units
    // against a size of 5; cutting at 5 would leave half a pair, so the result is the 4 letters
    // before it.
    struct Case {
        const char* field;
        QString in;
        QString out;
    } cases[] = {
        {"Text5", Q("abcdefgh"), Q("abcde")},
        {"Text5", Q("abc"), Q("abc")},
        {"Text5", Q("Größenänderung"), Q("Größe")},
        {"Text5", Q(""), Q("")},
        {"TextDefault", QString(30, u'x'), QString(20, u'x')},   // text without size holds 20
        {"Memo", QString(5000, u'y'), QString(5000, u'y')},     // memo: unlimited
        // A character outside the basic plane is never cut in half.
        {"Text5", Q("abcd") + QString::fromUcs4(U"\U0001F600"), Q("abcd")},
    };
    for (const auto& c : cases) {
        // The cut happens on assignment: the text is read back from the record still being
        // inserted, without a post.
        t[Q(c.field)].setValue(c.in);
        EXPECT_EQ(t[Q(c.field)].asString(), c.out) << c.field << " <- " << c.in.toStdString();
    }
    EXPECT_EQ(t[Q("Text5")].size(), 5);
    // A text field defined without a size reports the default it is cut to, not 0.
    EXPECT_EQ(t[Q("TextDefault")].size(), 20);
}

TEST_F(TypedTable, IntegerRangesAreCheckedAndARefusedValueLeavesTheOldOne)
{
    // The integer cases sit on both sides of the limits, such as 32767 and 32768. 1e19 lies above
    // the largest qint64, about 9.22e18, and has to be caught before it is converted. Text must be
    // a whole number: "12" is taken, "1,5" is refused and not rounded.
    struct Case {
        const char* field;
        QVariant in;
        bool ok;
    } cases[] = {
        {"I16", 32767, true},
        {"I16", -32768, true},
        {"I16", 32768, false},
        {"I16", -32769, false},
        {"I32", qint64(std::numeric_limits<qint32>::max()), true},
        {"I32", qint64(std::numeric_limits<qint32>::max()) + 1, false},
        {"I32", qint64(std::numeric_limits<qint32>::min()) - 1, false},
        {"I64", std::numeric_limits<qint64>::max(), true},
        {"I64", 1e19, false},
        {"I32", Q("12"), true},
        {"I32", Q("abc"), false},
        {"I32", Q("1,5"), false},
    };
    for (const auto& c : cases) {
        Field& f = t[Q(c.field)];
        // The 7 replaces what the previous case left behind and is the old value a refused
        // assignment must keep.
        f.setValue(7);
        if (c.ok) {
            EXPECT_NO_THROW(f.setValue(c.in)) << c.field << " " << c.in.toString().toStdString();
        } else {
            try {
                f.setValue(c.in);
                // ADD_FAILURE records the error and goes on, so one wrongly accepted value does
                // not hide the cases after it.
                ADD_FAILURE() << c.field << " took " << c.in.toString().toStdString();
            } catch (const DataError& e) {
                EXPECT_TRUE(e.message().contains(f.name())) << e.message().toStdString();
                EXPECT_EQ(f.asLargeInt(), 7);
            }
        }
    }
    try {
        t[Q("I16")].setValue(40000);
        FAIL();
    } catch (const DataError& e) {
        EXPECT_EQ(e.message(), Q("40000 ist kein gültiger Wert für das Feld 'I16'. Der erlaubte Bereich ist -32768 bis 32767"));
    }
}

TEST_F(TypedTable, ValuesTakeTheFieldTypeAndTextIsReadInGermanForm)
{
    t[Q("I32")].setValue(2.5);   // like the original's variant conversion: banker's rounding
    EXPECT_EQ(t[Q("I32")].value(), QVariant(qint64(2)));
    // True becomes -1 in an integer field, not 1, so code that compares such a field with 1 would
    // miss it.
    t[Q("I32")].setValue(true);
    EXPECT_EQ(t[Q("I32")].asInteger(), -1);
    // In text the point groups thousands and the comma marks the decimals: "1.234,5" is 1234.5.
    t[Q("F")].setAsString(Q("1.234,5"));
    EXPECT_EQ(t[Q("F")].value(), QVariant(1234.5));
    t[Q("D")].setAsString(Q("15.06.2024"));
    EXPECT_EQ(t[Q("D")].asDateTime(), EncodeDate(2024, 6, 15));
    t[Q("B")].setAsString(Q("True"));
    EXPECT_EQ(t[Q("B")].value(), QVariant(true));
    // A number written to a text field gets the decimal comma as well, and the 4 characters of
    // "12,5" fit the size of 5.
    t[Q("Text5")].setValue(12.5);
    EXPECT_EQ(t[Q("Text5")].asString(), Q("12,5"));
    // The length must be given, since the data starts with a zero byte and would otherwise be read
    // as an empty string.
    t[Q("Blob")].setValue(QByteArray("\0\1\2", 3));
    EXPECT_EQ(t[Q("Blob")].asBytes(), QByteArray("\0\1\2", 3));

    // An empty text clears a non-text field; a text field keeps the empty text.
    t[Q("I32")].setAsString(Q(""));
    EXPECT_TRUE(t[Q("I32")].isNull());
    t[Q("Text5")].setAsString(Q(""));
    EXPECT_FALSE(t[Q("Text5")].isNull());

    EXPECT_THROW(t[Q("F")].setAsString(Q("12.5.3")), DataError);
    // A day that does not exist is refused, not carried over into February.
    EXPECT_THROW(t[Q("D")].setAsString(Q("32.01.2024")), DataError);
    EXPECT_THROW(t[Q("B")].setAsString(Q("vielleicht")), DataError);
}

TEST_F(TypedTable, NullReadsAsZeroFalseAndEmptyText)
{
    for (int i = 0; i < t.fieldCount(); ++i) {
        const Field& f = t.field(i);
        EXPECT_TRUE(f.isNull()) << f.name().toStdString();
        EXPECT_FALSE(f.value().isValid());
        // QString() compares equal to an empty text, so this line alone could not tell null from
        // empty; the isNull check above does that.
        EXPECT_EQ(f.asString(), QString());
        EXPECT_EQ(f.displayText(), QString());
    }
    EXPECT_EQ(t[Q("I32")].asInteger(), 0);
    EXPECT_EQ(t[Q("F")].asFloat(), 0.0);
    EXPECT_FALSE(t[Q("B")].asBoolean());
    EXPECT_EQ(t[Q("D")].asDateTime(), 0.0);
    // Canonical value types.
    t[Q("I16")].setValue(short(3));
    // The field type decides how a value is held, not the type passed in: a short comes back as a
    // 64-bit integer, and the int 3 in a float field as a double.
    EXPECT_EQ(t[Q("I16")].value().metaType().id(), QMetaType::LongLong);
    t[Q("F")].setValue(3);
    EXPECT_EQ(t[Q("F")].value().metaType().id(), QMetaType::Double);
}

TEST(FieldNames, AreMatchedWithoutRegardToCase)
{
    MemTable t;
    Field& f = t.addField(Q("VertragsBeginn"), FieldType::DateTime);
    t.addField(Q("Größe"), FieldType::Float);
    // Comparing addresses shows that the lookup gives the field itself, and that the reference
    // from the first addField still holds after a second field was added.
    EXPECT_EQ(&t[Q("vertragsbeginn")], &f);
    EXPECT_EQ(t.findField(Q("VERTRAGSBEGINN")), &f);
    // Case is ignored beyond ASCII too: "Ö" matches "ö", while "ß" is the same in both spellings.
    EXPECT_NE(t.findField(Q("GRÖßE")), nullptr);
    EXPECT_EQ(t.findField(Q("GRÖßE")), t.findField(Q("größe")));
    // A part of a name finds nothing, and findField answers with null where fieldByName throws.
    EXPECT_EQ(t.findField(Q("Beginn")), nullptr);
    EXPECT_THROW(t.addField(Q("VERTRAGSBEGINN"), FieldType::String), DataError);
    try {
        t.fieldByName(Q("Unbekannt"));
        FAIL();
    } catch (const DataError& e) {
        EXPECT_EQ(e.message(), Q("Feld 'Unbekannt' nicht gefunden"));
    }
}

// Names that differ in the case of their letters only are one field, the first and the
// last letter of the alphabet included; the characters beside the letters ('@' '[' '`'
// '{') are not letters and never match one another.
TEST(FieldNames, EveryLetterMatchesItsOtherCaseAndNothingElse)
{
    // '@' and '`', like '[' and '{', differ by 0x20, just as 'A' and 'a' do. A comparison that
    // merely ignored that bit would wrongly match them, which the four "Feld" cases would show.
    const struct {
        const char* defined;
        const char* asked;
        bool same;
    } cases[] = {
        {"PLZ", "plz", true},
        {"plz", "PLZ", true},
        {"Zahlweise", "zAHLWEISE", true},
        {"Anzahl", "aNZAHL", true},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz", true},
        {"abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", true},
        {"Feld@", "Feld`", false},
        {"Feld[", "Feld{", false},
        {"Feld`", "Feld@", false},
        {"Feld{", "Feld[", false},
        {"PLZ", "PLY", false},
        {"PLZ", "PLZ1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.defined) + " / " + c.asked);
        MemTable t;
        Field& f = t.addField(Q(c.defined), FieldType::String, 10);
        // With a second field present, a lookup that simply returned whatever field exists last
        // would be noticed.
        t.addField(Q("Ort"), FieldType::String, 10);
        EXPECT_EQ(t.findField(Q(c.asked)), c.same ? &f : nullptr);
        // A second field of the same name is refused; one of another name is taken.
        if (c.same) {
            EXPECT_THROW(t.addField(Q(c.asked), FieldType::String, 10), DataError);
        } else {
            EXPECT_NO_THROW(t.addField(Q(c.asked), FieldType::String, 10));
            // After both similar names are in the table, the first one must still lead to its own
            // field.
            EXPECT_EQ(t.findField(Q(c.defined)), &f);
        }
    }
}

// setFieldDefs replaces the fields in one step: a refused definition (a name twice,
// more fields than any table of the program has) leaves the table as it was, open and
// with its rows.
TEST(FieldDefinitions, ARefusedDefinitionLeavesTheTableAsItWas)
{
    MemTable t(Q("Personen"));
    t.setFieldDefs({{Q("Name"), FieldType::String, 30}, {Q("Alter"), FieldType::Int32}});
    t.appendRowRaw({Q("Weiß"), 42});
    t.open();
    QList<FieldDef> many;
    // The loop includes the bound itself, so it builds 10,001 definitions, the number quoted in
    // the expected message.
    for (int i = 0; i <= kMaxTableFields; ++i)
        many.append({Q("F%1").arg(i), FieldType::Int32});
    // Names are trimmed before they are compared: " NAME " clashes with "Name" and is reported as
    // "NAME", and a name made of two blanks counts as empty. The table's own name leads each
    // message.
    const struct {
        const char* what;
        QList<FieldDef> defs;
        QString message;
    } cases[] = {
        {"a name twice", {{Q("Name"), FieldType::String}, {Q("Ort"), FieldType::String}, {Q(" NAME "), FieldType::Int32}},
         Q("Personen: Doppelter Feldname 'NAME'")},
        {"a name empty", {{Q("Name"), FieldType::String}, {Q("  "), FieldType::String}},
         Q("Personen: Ein Feld ohne Namen ist nicht zulässig")},
        {"one field more than the bound", many,
         Q("Personen: Zu viele Felder (10.001); eine Tabelle dieses Programms hat höchstens 10.000 Felder")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            t.setFieldDefs(c.defs);
            ADD_FAILURE() << "taken";
        } catch (const DataError& e) {
            EXPECT_EQ(e.message(), c.message);
        }
        EXPECT_EQ(t.fieldNames(), (QStringList{Q("Name"), Q("Alter")}));
        EXPECT_TRUE(t.active());
        ASSERT_EQ(t.recordCount(), 1);
        EXPECT_EQ(t[Q("Name")].asString(), Q("Weiß"));
        EXPECT_EQ(t[Q("Alter")].asInteger(), 42);
    }

    // Up to the bound in one step; addField keeps the same bound.
    many.removeLast();
    // With the last entry removed, exactly 10,000 definitions remain, F0 to F9999, and the same
    // call that was refused before now goes through.
    t.setFieldDefs(many);
    EXPECT_EQ(t.fieldCount(), kMaxTableFields);
    EXPECT_EQ(t[Q("f9999")].index(), 9999);
    EXPECT_EQ(t.storedFieldCount(), kMaxTableFields);
    // A raw row may hold fewer values than there are fields; they fill the fields from the front,
    // so the third value, 3, is at index 2.
    t.appendRowRaw({1, 2, 3});
    EXPECT_EQ(t.allRowValues(0).value(2), QVariant(qint64(3)));
    EXPECT_THROW(t.addField(Q("Eins_zu_viel"), FieldType::Int32), DataError);
    EXPECT_EQ(t.fieldCount(), kMaxTableFields);
}

TEST(FieldOrder, FieldOrderIsIndependentOfTheStoredOrder)
{
    MemTable t;
    t.addField(Q("A"), FieldType::Int32);
    t.addField(Q("Calc"), FieldType::String, 10, FieldKind::Calculated);
    t.addField(Q("B"), FieldType::String);
    // Fields that are not named here follow after the named ones, so A moves from first to last.
    // The names are again matched without regard to case.
    t.setFieldOrder({Q("b"), Q("Calc")});
    EXPECT_EQ(t.fieldNames(), QStringList({Q("B"), Q("Calc"), Q("A")}));
    EXPECT_EQ(t[Q("A")].index(), 2);
    // The stored order (slots, fieldDefs, appendRowRaw) stays the order of creation.
    EXPECT_EQ(t.fieldDefs().at(0).name, Q("A"));
    EXPECT_EQ(t[Q("A")].slot(), 0);
    EXPECT_EQ(t[Q("Calc")].slot(), 1);
    EXPECT_EQ(t[Q("B")].slot(), 2);
    t.appendRowRaw({5, QVariant(), Q("x")});
    t.appendRowRaw({6, Q("y")});   // just the data fields
    t.open();
    EXPECT_EQ(t[Q("B")].asString(), Q("x"));
    t.next();
    EXPECT_EQ(t[Q("A")].asInteger(), 6);
    // "y" was the second of two values, yet it belongs to B in slot 2: a row with one value per
    // data field skips the calculated field Calc in slot 1.
    EXPECT_EQ(t[Q("B")].asString(), Q("y"));
    EXPECT_THROW(t.addField(Q("C"), FieldType::Int32), DataError);   // structure only while closed
}

TEST(FieldTexts, DisplayAndEditTextsFollowFormatsAndGetTextHandlers)
{
    MemTable t;
    Field& amount = t.addField(Q("Betrag"), FieldType::Float);
    Field& date = t.addField(Q("Datum"), FieldType::DateTime);
    Field& kind = t.addField(Q("Art"), FieldType::Int32);
    t.open();
    t.append();
    // Formats and handlers can be set while the table is open, unlike the fields themselves.
    amount.displayFormat = Q("#,##0.00 EUR");
    amount.editFormat = Q("#,##0.00");
    amount.setValue(1234.5);
    date.displayFormat = Q("dd mmmm");
    date.setValue(EncodeDate(2024, 3, 5));
    kind.setValue(2);
    // The handler serves both texts and tells them apart by its last argument: true for
    // displayText, false for editText.
    kind.onGetText = [](Field& f, QString& text, bool display) {
        if (f.asInteger() == 2)
            text = display ? Q("zwei") : Q("2");
    };
    // The pattern is written with ',' for grouping and '.' for decimals, but the result uses the
    // German signs: 1234.5 gives "1.234,50". asString ignores both formats and shows no grouping.
    EXPECT_EQ(amount.displayText(), Q("1.234,50 EUR"));
    EXPECT_EQ(amount.editText(), Q("1.234,50"));
    EXPECT_EQ(amount.asString(), Q("1234,5"));
    EXPECT_EQ(date.displayText(), Q("05 März"));
    // The display format does not carry over to the edit text; without an edit format the date
    // appears as day, month and year in digits.
    EXPECT_EQ(date.editText(), Q("05.03.2024"));
    EXPECT_EQ(kind.displayText(), Q("zwei"));
    EXPECT_EQ(kind.editText(), Q("2"));
    kind.setValue(3);
    EXPECT_EQ(kind.displayText(), QString());   // the handler's text starts empty
}

TEST(FieldOldValue, IsTheValueAtTheLastPostOrFill)
{
    MemTable t;
    Field& name = t.addField(Q("Name"), FieldType::String);
    t.appendRowRaw({Q("Anna")});
    t.open();
    EXPECT_EQ(name.oldValue(), QVariant(Q("Anna")));
    t.edit();
    name.setValue(Q("Berta"));
    EXPECT_EQ(name.value(), QVariant(Q("Berta")));
    // Setting a value changes the edited record alone; the old value moves on to "Berta" with the
    // post.
    EXPECT_EQ(name.oldValue(), QVariant(Q("Anna")));
    t.post();
    EXPECT_EQ(name.oldValue(), QVariant(Q("Berta")));
    t.edit();
    name.setValue(Q("Clara"));
    t.cancel();
    // Cancelling goes back to the last posted value, "Berta", not to the filled "Anna".
    EXPECT_EQ(name.value(), QVariant(Q("Berta")));
    t.append();
    name.setValue(Q("Dora"));
    EXPECT_FALSE(name.oldValue().isValid());   // a new record has no old value
}

TEST(FieldEditing, NeedsEditOrInsertState)
{
    MemTable t(Q("Personen"));
    Field& f = t.addField(Q("Name"), FieldType::String);
    t.appendRowRaw({Q("Anna")});
    EXPECT_THROW(f.setValue(Q("x")), DataError);   // closed
    t.open();
    try {
        f.setValue(Q("x"));
        FAIL();
    } catch (const DataError& e) {
        EXPECT_EQ(e.message(), Q("Personen: Datenmenge befindet sich nicht im Bearbeitungs- oder Einfügemodus"));
    }
    EXPECT_EQ(f.asString(), Q("Anna"));
    // Posting without an edit or insert in progress is an error too, not a silent no-op.
    EXPECT_THROW(t.post(), DataError);
    // EnsureEditing takes the open table from browsing to Edit, after which the assignment refused
    // above is accepted.
    EnsureEditing(t);
    EXPECT_EQ(t.state(), TableState::Edit);
    f.setValue(Q("Berta"));
    t.post();
    EXPECT_EQ(f.asString(), Q("Berta"));
}
