// Filled rows: their texts are kept in the table's fill storage, which goes when all
// rows go. Values read from them, edits, the change log and a change of structure must
// not depend on that storage once it is given back. Also the two questions that let
// observers keep fields and values: whether a field holds a value, compared in place,
// and the structure stamp.
#include "data_fixtures.h"
#include "platform/data/memtable.h"

#include <gtest/gtest.h>
#include <memory>

using namespace zl24;
using zl24::test::Q;

namespace {

// Enough rows that the fill storage takes several of its largest blocks.
constexpr int kRows = 20000;

QString Text(int r)
{
    return QStringLiteral("Zeile %1 ä").arg(r);
}

void FillMany(MemTable& t)
{
    t.setFieldDefs({{Q("ID"), FieldType::Int32}, {Q("Name"), FieldType::String, 30}, {Q("Memo"), FieldType::Memo}});
    for (int r = 0; r < kRows; ++r)
        t.appendRowRaw({r, Text(r), Text(r) + Q(" Notiz")});
    t.open();
}

}  // namespace

TEST(Fill, ValuesReadFromFilledRowsOutliveTheRowsAndTheTable)
{
    auto t = std::make_unique<MemTable>();
    FillMany(*t);
    QList<QVariant> values;
    QStringList texts;
    for (int r = 0; r < kRows; r += 997) {
        values << t->rowValue(r, 1);
        texts << t->allRowValues(r).value(2).toString();
    }
    t->setRecNo(kRows);
    const QString last = t->fieldByName(Q("Name")).asString();
    const QVariant lastValue = t->fieldByName(Q("Memo")).value();

    t->emptyTable();
    // The next fill takes the storage again: the values read before must not change.
    for (int r = 0; r < kRows; ++r)
        t->appendRowRaw({r, Q("überschrieben"), Q("überschrieben")});
    t.reset();

    for (int i = 0, r = 0; r < kRows; ++i, r += 997) {
        EXPECT_EQ(values[i].toString(), Text(r));
        EXPECT_EQ(texts[i], Text(r) + Q(" Notiz"));
    }
    EXPECT_EQ(last, Text(kRows - 1));
    EXPECT_EQ(lastValue.toString(), Text(kRows - 1) + Q(" Notiz"));
}

TEST(Fill, TextsOfEveryLengthReadBackAsFilled)
{
    MemTable t;
    t.setFieldDefs({{Q("Kurz"), FieldType::String, 300}, {Q("Memo"), FieldType::Memo}});
    const QVariant null;
    struct Case {
        QVariant in;
        QVariant out;   // null: the field is null
    } cases[] = {
        {Q(""), Q("")},
        {Q("a"), Q("a")},
        {QString(256, u'k'), QString(256, u'k')},   // the longest text kept in the fill storage
        {QString(257, u'l'), QString(257, u'l')},
        {QString(400, u'x'), QString(300, u'x')},   // cut to the field size
        {Q("Emoji ") + QString::fromUcs4(U"\U0001F600"), Q("Emoji ") + QString::fromUcs4(U"\U0001F600")},
        {42, Q("42")},
        {null, null},
    };
    for (const Case& c : cases)
        t.appendRowRaw({c.in, QVariant(QString(5000, u'm'))});
    t.open();
    for (int r = 0; r < int(std::size(cases)); ++r) {
        const QVariant v = t.rowValue(r, 0);
        EXPECT_EQ(v.isValid(), cases[r].out.isValid()) << r;
        EXPECT_EQ(v.toString(), cases[r].out.toString()) << r;
        EXPECT_EQ(t.rowValue(r, 1).toString(), QString(5000, u'm')) << r;
    }
}

TEST(Fill, EditsDeletesAndTheChangeLogOfFilledRowsKeepTheirTexts)
{
    MemTable t;
    FillMany(t);
    Field& name = t[Q("Name")];

    // Edit and cancel: the filled text again.
    t.setRecNo(5);
    t.edit();
    name.setValue(Q("vorläufig"));
    t.cancel();
    EXPECT_EQ(name.asString(), Text(4));

    // Edit and post: the log holds the filled text as the old value.
    t.edit();
    name.setValue(Q("geändert"));
    t.post();
    t.setRecNo(kRows);
    t.deleteRecord();
    const QList<ChangeEntry> log = t.changes();
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0].status, RowStatus::Modified);
    EXPECT_EQ(log[0].values.value(1).toString(), Q("geändert"));
    EXPECT_EQ(log[0].oldValues.value(1).toString(), Text(4));
    EXPECT_EQ(log[1].status, RowStatus::Deleted);
    EXPECT_EQ(log[1].values.value(1).toString(), Text(kRows - 1));

    // Without cached updates a deleted filled row goes at once.
    t.clearChanges();
    t.cachedUpdates = false;
    t.first();
    t.deleteRecord();
    EXPECT_EQ(name.asString(), Text(1));

    // Emptying while a filled row is being edited drops the edit; the next insert is empty.
    t.edit();
    name.setValue(Q("offen"));
    t.emptyTable();
    EXPECT_EQ(t.state(), TableState::Browse);
    t.append();
    EXPECT_TRUE(name.isNull());
    EXPECT_TRUE(t[Q("Memo")].isNull());
    name.setValue(Q("neu"));
    t.post();
    EXPECT_EQ(t.recordCount(), 1);
    EXPECT_EQ(name.asString(), Q("neu"));
}

TEST(Fill, AFieldAddedLaterKeepsTheFilledValues)
{
    MemTable t;
    FillMany(t);
    t.close();
    t.addField(Q("Neu"), FieldType::String, 10);
    t.appendRowRaw({kRows, Text(kRows), Text(kRows), Q("dazu")});
    t.open();
    ASSERT_EQ(t.recordCount(), kRows + 1);
    for (int r : {0, 4711, kRows - 1}) {
        EXPECT_EQ(t.rowValue(r, 1).toString(), Text(r));
        EXPECT_EQ(t.rowValue(r, 2).toString(), Text(r) + Q(" Notiz"));
        EXPECT_FALSE(t.rowValue(r, 3).isValid());
    }
    EXPECT_EQ(t.rowValue(kRows, 3).toString(), Q("dazu"));
}

TEST(Fill, ValueIsComparesTheStoredValueOfEveryKind)
{
    MemTable t;
    t.setFieldDefs({{Q("Text"), FieldType::String, 10},
                    {Q("I16"), FieldType::Int16},
                    {Q("I32"), FieldType::Int32},
                    {Q("I64"), FieldType::Int64},
                    {Q("F"), FieldType::Float},
                    {Q("B"), FieldType::Bool},
                    {Q("Blob"), FieldType::Blob},
                    {Q("Leer"), FieldType::String, 10},
                    {Q("Summe"), FieldType::Float, 0, FieldKind::Calculated}});
    t.onCalcFields = [](MemTable& tb) { tb[Q("Summe")].setValue(tb[Q("I32")].asFloat() + tb[Q("F")].asFloat()); };
    t.appendRowRaw({Q("gefüllt"), 7, 70000, qint64(1) << 40, -0.0, true, QByteArray("ab"), Q("")});
    t.open();
    const QVariant null;
    struct Case {
        const char* field;
        QVariant value;
        bool is;
    } cases[] = {
        {"Text", Q("gefüllt"), true},        // a text in the fill storage
        {"Text", Q("Gefüllt"), false},
        {"Text", null, false},
        {"I16", qint64(7), true},
        {"I16", 7.0, false},                 // the same number in another type is another value
        {"I32", qint64(70000), true},
        {"I64", qint64(1) << 40, true},
        {"F", -0.0, true},
        {"F", 0.0, false},                   // shown as "-0" and "0"
        {"B", true, true},
        {"B", false, false},
        {"Blob", QByteArray("ab"), true},
        {"Leer", Q(""), true},
        {"Leer", null, false},
        {"Summe", 70000.0, true},
        {"Summe", 1.0, false},
    };
    for (const Case& c : cases) {
        const Field& f = t[Q(c.field)];
        EXPECT_EQ(f.valueIs(c.value), c.is) << c.field << " " << c.value.toString().toStdString();
        EXPECT_EQ(f.valueIs(f.value()), true) << c.field;   // what value() gives is the value
    }

    // While editing, the edit buffer counts; a closed table holds nothing.
    t.edit();
    t[Q("Text")].setValue(Q("neu"));
    t[Q("I32")].setValue(1);
    EXPECT_TRUE(t[Q("Text")].valueIs(Q("neu")));
    EXPECT_TRUE(t[Q("Summe")].valueIs(1.0));
    t.cancel();
    t.close();
    EXPECT_TRUE(t[Q("Text")].valueIs(null));
    EXPECT_FALSE(t[Q("Text")].valueIs(Q("gefüllt")));
}

TEST(Fill, TheStructureStampChangesWithTheFieldsAndIsNeverShared)
{
    MemTable a, b;
    EXPECT_NE(a.structureStamp(), b.structureStamp());
    const quint64 empty = a.structureStamp();
    a.addField(Q("Name"), FieldType::String);
    const quint64 one = a.structureStamp();
    EXPECT_NE(one, empty);
    a.open();
    a.appendRowRaw({Q("x")});
    a.setRecNo(1);
    EXPECT_EQ(a.structureStamp(), one);   // rows, moves and edits leave it
    a.setFieldDefs(a.fieldDefs());        // the same names, new fields
    EXPECT_NE(a.structureStamp(), one);
    EXPECT_NE(a.structureStamp(), b.structureStamp());
}

// takeRowsFrom moves the rows of a table with the same stored fields: they arrive as a
// fill (unmodified, no change log), keep their texts after the source is gone, and the
// source is left empty. Tables of another structure are refused, nothing moved.
TEST(Fill, TakeRowsFromMovesTheRowsAsAFill)
{
    MemTable target(Q("Ziel"));
    target.setFieldDefs({{Q("Name"), FieldType::String, 300}, {Q("Zahl"), FieldType::Int32},
                         {Q("Anzeige"), FieldType::String, 40, FieldKind::Calculated}});
    target.onCalcFields = [](MemTable& t) { t[Q("Anzeige")].setValue(t[Q("Name")].asString().left(3) + Q("!")); };
    target.appendRowRaw({Q("alt"), 1});
    target.open();
    target.edit();
    target[Q("Name")].setValue(Q("ungespeichert"));

    const QString lang(280, u'ü');
    {
        auto source = std::make_unique<MemTable>(Q("Quelle"));
        source->copyStructureFrom(target);
        source->appendRowRaw({Q("kurz"), 2});
        source->appendRowRaw({lang, QVariant()});
        source->open();
        source->append();   // an inserted row is taken as it is, as an unmodified one
        (*source)[Q("Name")].setValue(Q("neu"));
        source->post();
        source->first();
        source->deleteRecord();   // the change log stays behind

        MemTable other;
        other.setFieldDefs({{Q("Name"), FieldType::String, 30}, {Q("Zahl"), FieldType::Int32},
                            {Q("Anzeige"), FieldType::String, 40, FieldKind::Calculated}});
        other.appendRowRaw({Q("x"), 1});
        EXPECT_THROW(target.takeRowsFrom(other), DataError);   // another text size
        EXPECT_EQ(other.allRowCount(), 1);
        EXPECT_EQ(target.state(), TableState::Edit);

        target.takeRowsFrom(*source);
        EXPECT_EQ(source->allRowCount(), 0);
        EXPECT_TRUE(source->eof());
        EXPECT_FALSE(source->hasChanges());
    }
    EXPECT_EQ(target.state(), TableState::Browse);
    ASSERT_EQ(target.recordCount(), 2);
    EXPECT_FALSE(target.hasChanges());
    EXPECT_EQ(target.recNo(), 1);
    EXPECT_EQ(target[Q("Name")].asString(), lang);
    EXPECT_EQ(target[Q("Anzeige")].asString(), Q("üüü!"));
    EXPECT_TRUE(target[Q("Zahl")].isNull());
    target.next();
    EXPECT_EQ(target[Q("Name")].asString(), Q("neu"));
    EXPECT_EQ(target.rowStatus(), RowStatus::Unmodified);
    target.edit();
    target[Q("Zahl")].setAsInteger(9);
    target.post();
    ASSERT_EQ(target.changes().size(), 1);
    EXPECT_EQ(target.changes()[0].status, RowStatus::Modified);
}

