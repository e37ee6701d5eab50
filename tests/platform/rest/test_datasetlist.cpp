// Dataset lists and delta lists against the golden examples of docs/wire-protocol.md.
#include "golden.h"
#include "platform/rest/wirecodec.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace zl24;
using namespace zl24::wire;
using zl24::test::GoldenJson;

namespace {

// The whole part counts days and the fraction is the time of day: 14:05 is minute 845 of 1440,
// about 0.5868.
const TDateTime kBeginn = 45352.0 + (14 * 60 + 5) / 1440.0;   // 01.03.2024 14:05
// The length is given because the first byte is zero and would end a C string. The literal is
// split because a, b and c are hex digits and would otherwise be read as part of the \xff escape.
const QByteArray kBild("\x00\x01\xff" "abc", 6);

// The table has one column of each field type that the golden example covers. Names, sizes, values
// and column order must agree with the dataset-list block in the document, so a change here needs
// the same change there.
void MakeBeispiel(MemTable& t)
{
    t.setName(QStringLiteral("Beispiel"));
    t.addField(QStringLiteral("Text"), FieldType::String, 40);
    t.addField(QStringLiteral("Klein"), FieldType::Int16);
    t.addField(QStringLiteral("Ganz"), FieldType::Int32);
    t.addField(QStringLiteral("ID"), FieldType::Int64);
    t.addField(QStringLiteral("Betrag"), FieldType::Float);
    t.addField(QStringLiteral("Aktiv"), FieldType::Bool);
    t.addField(QStringLiteral("Beginn"), FieldType::DateTime);
    t.addField(QStringLiteral("Notiz"), FieldType::Memo);
    t.addField(QStringLiteral("Bild"), FieldType::Blob);
    t.open();
    // Values are given in the order of the addField calls. 2147483647 is the largest Int32, and
    // 4294967296 is 2^32, which a decoder that cuts an Int64 to 32 bits would turn into 0.
    t.appendRowRaw({QStringLiteral("Müller & Söhne / 50% ?"), qint64(-7), qint64(2147483647), qint64(4294967296LL),
                    1234.5, true, kBeginn, QStringLiteral("Zeile 1\nZeile 2"), kBild});
    // The second row sets empty text, false and 0.0 beside real nulls, so a codec that confuses an
    // empty value with a missing one is caught. The ID is -(2^53 + 1), which a double cannot hold
    // exactly.
    t.appendRowRaw({QString(""), QVariant(), QVariant(), qint64(-9007199254740993LL), QVariant(), false, 0.0,
                    QVariant(), QVariant()});
    t.first();
}

void MakeParameter(MemTable& t)
{
    t.setName(QStringLiteral("Parameter"));
    t.addField(QStringLiteral("Parameter"), FieldType::String, 50);
    t.addField(QStringLiteral("Wert"), FieldType::String, 255);
    t.open();
    t.appendRowRaw({QStringLiteral("PFAD_PDF_POLICEN"), QStringLiteral("/srv/quintara/policen")});
    t.first();
}

// This is the common starting state of the delta tests. Rows added with appendRowRaw count as the
// fill and not as changes, so only what a test does afterwards shows up in the change log. Row 3
// has a null so that a null also travels among the original values.
void MakeDefinitionen(MemTable& t)
{
    t.setName(QStringLiteral("Definitionen"));
    t.addField(QStringLiteral("ID"), FieldType::Int64);
    t.addField(QStringLiteral("Bezeichnung"), FieldType::String, 60);
    t.addField(QStringLiteral("Aktiv"), FieldType::Bool);
    t.open();
    t.appendRowRaw({qint64(1), QStringLiteral("Eins"), true});
    t.appendRowRaw({qint64(2), QStringLiteral("Alt"), true});
    t.appendRowRaw({qint64(3), QStringLiteral("Weg"), QVariant()});
    t.first();
}

// Reads by row and column number instead of through the cursor, so a whole table can be compared
// with literal rows.
std::vector<QList<QVariant>> Rows(MemTable& t)
{
    std::vector<QList<QVariant>> rows;
    for (int r = 0; r < t.recordCount(); ++r) {
        QList<QVariant> row;
        for (int f = 0; f < t.fieldCount(); ++f)
            row << t.rowValue(r, f);
        rows.push_back(row);
    }
    return rows;
}

}  // namespace

TEST(DataSetList, EncodesToTheGoldenExample)
{
    MemTable beispiel, parameter;
    MakeBeispiel(beispiel);
    MakeParameter(parameter);
    // The order of the pointers is the order of the datasets in the JSON array, and it has to
    // match the golden block.
    const QJsonArray list = EncodeDataSetList(std::vector<const MemTable*>{&beispiel, &parameter});
    const QJsonDocument golden = GoldenJson(QStringLiteral("dataset-list"));
    // The documents are compared as values: line breaks and the order of object members in the
    // golden text do not matter, the order of array elements does.
    EXPECT_EQ(QJsonDocument(list), golden) << QJsonDocument(list).toJson(QJsonDocument::Compact).toStdString();
}

TEST(DataSetList, DecodesEveryFieldTypeByNameAndPosition)
{
    const auto list = DecodeDataSetList(GoldenJson(QStringLiteral("dataset-list")).array());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->name(0), QStringLiteral("Beispiel"));
    EXPECT_EQ(list->name(1), QStringLiteral("Parameter"));
    // Names are found whatever their case. An unknown name gives null from findTable but an error
    // naming the dataset from tableByName, so callers choose between an optional and a required
    // dataset.
    EXPECT_EQ(list->findTable(QStringLiteral("PARAMETER")), list->table(1));
    EXPECT_EQ(list->findTable(QStringLiteral("Praemien")), nullptr);
    try {
        list->tableByName(QStringLiteral("Praemien"));
        FAIL() << "missing dataset not reported";
    } catch (const WireError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Praemien")));
    }
    // The list has the indexes 0 and 1; the first one past the end is reported as an error.
    EXPECT_THROW(list->table(2), WireError);

    // The table belongs to the list, so this reference is valid only as long as the list lives.
    MemTable& t = *list->table(0);
    ASSERT_TRUE(t.active());
    ASSERT_EQ(t.recordCount(), 2);
    const FieldType types[] = {FieldType::String, FieldType::Int16, FieldType::Int32, FieldType::Int64, FieldType::Float,
                               FieldType::Bool, FieldType::DateTime, FieldType::Memo, FieldType::Blob};
    ASSERT_EQ(t.fieldCount(), 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(t.field(i).type(), types[i]) << i;
    EXPECT_EQ(t.fieldByName(QStringLiteral("Text")).size(), 40);

    t.first();
    EXPECT_EQ(t[QStringLiteral("Text")].asString(), QStringLiteral("Müller & Söhne / 50% ?"));
    EXPECT_EQ(t[QStringLiteral("Klein")].asLargeInt(), -7);
    EXPECT_EQ(t[QStringLiteral("Ganz")].asLargeInt(), 2147483647);
    EXPECT_EQ(t[QStringLiteral("ID")].asLargeInt(), 4294967296LL);
    EXPECT_DOUBLE_EQ(t[QStringLiteral("Betrag")].asFloat(), 1234.5);
    EXPECT_TRUE(t[QStringLiteral("Aktiv")].asBoolean());
    // The tolerance of 1e-9 days is about 0.09 milliseconds: rounding in the fraction passes, a
    // time that is off by a millisecond does not.
    EXPECT_NEAR(t[QStringLiteral("Beginn")].asDateTime(), kBeginn, 1e-9);
    EXPECT_EQ(t[QStringLiteral("Notiz")].asString(), QStringLiteral("Zeile 1\nZeile 2"));
    EXPECT_EQ(t[QStringLiteral("Bild")].asBytes(), kBild);

    t.next();
    EXPECT_FALSE(t[QStringLiteral("Text")].isNull());   // the empty text is a value
    EXPECT_EQ(t[QStringLiteral("Text")].asString(), QString());
    for (const char* n : {"Klein", "Ganz", "Betrag", "Notiz", "Bild"})
        EXPECT_TRUE(t[QString::fromLatin1(n)].isNull()) << n;
    EXPECT_EQ(t[QStringLiteral("ID")].asLargeInt(), -9007199254740993LL);   // beyond 2^53, exact
    EXPECT_FALSE(t[QStringLiteral("Aktiv")].isNull());
    EXPECT_FALSE(t[QStringLiteral("Aktiv")].asBoolean());
    // Zero is a valid date value; the nulls checked above show that a missing value is kept apart
    // from it.
    EXPECT_DOUBLE_EQ(t[QStringLiteral("Beginn")].asDateTime(), 0.0);

    MemTable& p = list->tableByName(QStringLiteral("parameter"));
    EXPECT_EQ(p[QStringLiteral("Wert")].asString(), QStringLiteral("/srv/quintara/policen"));

    // A decoded list encodes back to the same JSON.
    EXPECT_EQ(QJsonDocument(EncodeDataSetList(*list)), GoldenJson(QStringLiteral("dataset-list")));
}

TEST(DataSetList, NullEmptyAndBrokenLists)
{
    // A JSON null means that there is no list and gives a null pointer. An empty array is a list
    // with no datasets, so a caller has to tell the two apart before using the result.
    EXPECT_EQ(DecodeDataSetList(QJsonValue(QJsonValue::Null)), nullptr);
    const auto empty = DecodeDataSetList(QJsonArray());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->count(), 0);

    auto parse = [](const char* json) { return QJsonDocument::fromJson(json).array(); };
    EXPECT_THROW(DecodeDataSetList(QJsonValue(QStringLiteral("x"))), WireError);
    EXPECT_THROW(DecodeDataSetList(QJsonValue(QJsonValue::Undefined)), WireError);
    // Each element of the array holds one dataset under its name; an object with two names is
    // refused instead of one of them being picked.
    EXPECT_THROW(DecodeDataSetList(parse("[{\"A\":{},\"B\":{}}]")), WireError);
    EXPECT_THROW(DecodeDataSetList(parse("[{\"A\":{\"FDBS\":{}}}]")), WireError);
    // The structure is complete and only the type name is unknown, so the error can come only from
    // the type.
    const char* unknownType =
        "[{\"A\":{\"FDBS\":{\"Manager\":{\"TableList\":[{\"Name\":\"A\",\"ColumnList\":[{\"Name\":\"X\","
        "\"DataType\":\"Object\"}],\"RowList\":[]}]}}}}]";
    EXPECT_THROW(DecodeDataSetList(parse(unknownType)), WireError);
    const char* wrongValue =
        "[{\"A\":{\"FDBS\":{\"Manager\":{\"TableList\":[{\"Name\":\"A\",\"ColumnList\":[{\"Name\":\"X\","
        "\"DataType\":\"Int32\"}],\"RowList\":[{\"RowID\":0,\"Original\":{\"X\":\"zwei\"}}]}]}}}}]";
    try {
        DecodeDataSetList(parse(wrongValue));
        FAIL() << "a text in an integer column was taken";
    } catch (const WireError& e) {
        // The message has to name the column, since a bare conversion error would not help to find
        // the value in a large answer.
        EXPECT_TRUE(e.message().contains(QStringLiteral("'X'"))) << e.what();
    }
    // A number beyond the column's range is a broken answer too, not an error of the table
    // (found by fuzzing: it left the decoder as a DataError).
    for (const char* typeAndValue : {"\"Int32\"}],\"RowList\":[{\"Original\":{\"X\":2147483648}}",
                                     "\"Int16\"}],\"RowList\":[{\"Original\":{\"X\":\"-32769\"}}"}) {
        // Each fragment closes the column list and opens the row list, so the type and its value
        // stand together. 2147483648 is one above the Int32 range and comes as a number; -32769 is
        // one below the Int16 range and comes as text.
        const QByteArray json = QByteArray("[{\"A\":{\"FDBS\":{\"Manager\":{\"TableList\":[{\"Name\":\"A\",\"ColumnList\":[{\"Name\":\"X\",\"DataType\":") +
                                typeAndValue + "]}]}}}}]";
        SCOPED_TRACE(json.toStdString());
        EXPECT_THROW(DecodeDataSetListText(json), WireError);
        // The same list inside a whole answer is decoded while the answer is read, and this way
        // must report the same kind of error.
        EXPECT_THROW(ResultValues::parse("{\"result\":[" + json + "]}", {ParamType::DataSetList}), WireError);
    }
    // Other FireDAC type names and an integer written as text are read.
    const char* other =
        "[{\"Z\":{\"FDBS\":{\"Manager\":{\"TableList\":[{\"Name\":\"Q\",\"ColumnList\":["
        "{\"Name\":\"S\",\"DataType\":\"AnsiString\",\"Size\":5},{\"Name\":\"C\",\"DataType\":\"Currency\"},"
        "{\"Name\":\"N\",\"DataType\":\"UInt32\"}],"
        "\"RowList\":[{\"RowID\":0,\"Original\":{\"S\":\"ab\",\"C\":1.25,\"N\":\"4294967295\"}}]}]}}}}]";
    const auto l = DecodeDataSetList(parse(other));
    MemTable& z = l->tableByName(QStringLiteral("Z"));   // the outer name wins
    EXPECT_EQ(z.field(0).type(), FieldType::String);
    EXPECT_EQ(z.field(1).type(), FieldType::Float);
    // UInt32 becomes Int64 because its largest value, 4294967295, does not fit a signed 32-bit
    // field.
    EXPECT_EQ(z.field(2).type(), FieldType::Int64);
    EXPECT_EQ(z[QStringLiteral("N")].asLargeInt(), 4294967295LL);
}

TEST(DataSetList, OnlyDataFieldsTravel)
{
    MemTable t(QStringLiteral("T"));
    t.addField(QStringLiteral("A"), FieldType::Int32);
    t.addField(QStringLiteral("Doppelt"), FieldType::Int32, 0, FieldKind::Calculated);
    t.addField(QStringLiteral("B"), FieldType::String, 10);
    // With 21 in A the calculated field would be 42. Neither its value nor its column may appear
    // in the encoded list, because the receiver gets data fields only.
    t.onCalcFields = [](MemTable& m) { m[QStringLiteral("Doppelt")].setValue(m[QStringLiteral("A")].asLargeInt() * 2); };
    t.open();
    t.append();
    t[QStringLiteral("A")].setValue(21);
    t[QStringLiteral("B")].setValue(QStringLiteral("x"));
    t.post();
    const auto list = DecodeDataSetList(EncodeDataSetList(std::vector<const MemTable*>{&t}));
    MemTable& back = *list->table(0);
    EXPECT_EQ(back.fieldNames(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    ASSERT_EQ(back.recordCount(), 1);
    EXPECT_EQ(back[QStringLiteral("A")].asLargeInt(), 21);
    EXPECT_EQ(back[QStringLiteral("B")].asString(), QStringLiteral("x"));
}

// ---------------------------------------------------------------------------
// Delta lists

TEST(DeltaList, HandBuiltChangesEncodeToTheGoldenExample)
{
    DeltaTable d;
    d.name = QStringLiteral("Definitionen");
    d.fields = {{QStringLiteral("ID"), FieldType::Int64, 0, FieldKind::Data},
                {QStringLiteral("Bezeichnung"), FieldType::String, 60, FieldKind::Data},
                {QStringLiteral("Aktiv"), FieldType::Bool, 0, FieldKind::Data}};
    // Each change gives its state, the current values and the original values. A deleted row has
    // the same values in both places, a modified one shows old and new, and an inserted one has no
    // original.
    d.changes = {{RowStatus::Deleted, {qint64(3), QStringLiteral("Weg"), QVariant()},
                  {qint64(3), QStringLiteral("Weg"), QVariant()}},
                 {RowStatus::Modified, {qint64(2), QStringLiteral("Geändert"), false},
                  {qint64(2), QStringLiteral("Alt"), true}},
                 {RowStatus::Inserted, {qint64(4), QStringLiteral("Neu"), true}, {}}};
    EXPECT_EQ(QJsonDocument(EncodeDeltaList(DeltaList{d})), GoldenJson(QStringLiteral("delta-list")));
}

TEST(DeltaList, ChangeLogOfATableEncodesToTheGoldenExample)
{
    MemTable t;
    MakeDefinitionen(t);
    t.append();
    t[QStringLiteral("ID")].setValue(4);
    t[QStringLiteral("Bezeichnung")].setValue(QStringLiteral("Neu"));
    t[QStringLiteral("Aktiv")].setValue(true);
    t.post();
    // The cursor has to stand on the row before edit, so a failed search ends the test here
    // instead of changing some other row.
    ASSERT_TRUE(t.locate(QStringLiteral("ID"), qint64(2)));
    t.edit();
    t[QStringLiteral("Bezeichnung")].setValue(QStringLiteral("Zwischenstand"));
    t.post();
    t.edit();   // changed twice: shows up once, with the values of the fill as original
    t[QStringLiteral("Bezeichnung")].setValue(QStringLiteral("Geändert"));
    t[QStringLiteral("Aktiv")].setValue(false);
    t.post();
    ASSERT_TRUE(t.locate(QStringLiteral("ID"), qint64(3)));
    t.deleteRecord();
    t.append();   // inserted and deleted again: does not show up
    t[QStringLiteral("ID")].setValue(9);
    t.post();
    t.deleteRecord();

    // The table was changed in the order insert, modify, delete, but the golden example lists the
    // deleted row first, then the modified and the inserted one. Building the list therefore sorts
    // the changes by kind.
    const DeltaList deltas = DeltaListFromTables({&t});
    ASSERT_EQ(deltas.size(), 1u);
    // Rows 4, 2 and 3 remain: the two edits of row 2 count as one change, and row 9 cancels itself
    // out.
    ASSERT_EQ(deltas[0].changes.size(), 3);
    EXPECT_EQ(QJsonDocument(EncodeDeltaList(deltas)), GoldenJson(QStringLiteral("delta-list")))
        << QJsonDocument(EncodeDeltaList(deltas)).toJson().toStdString();
}

TEST(DeltaList, DecodedGoldenAppliesInsertUpdateDelete)
{
    const auto deltas = DecodeDeltaList(GoldenJson(QStringLiteral("delta-list")).array());
    ASSERT_TRUE(deltas.has_value());
    ASSERT_EQ(deltas->size(), 1u);
    const DeltaTable& d = deltas->front();
    EXPECT_EQ(d.name, QStringLiteral("Definitionen"));
    ASSERT_EQ(d.changes.size(), 3);
    EXPECT_EQ(d.changes[0].status, RowStatus::Deleted);
    EXPECT_EQ(d.changes[1].status, RowStatus::Modified);
    EXPECT_EQ(d.changes[2].status, RowStatus::Inserted);

    MemTable target;
    MakeDefinitionen(target);
    ApplyDelta(d, target, QStringLiteral("ID"));
    // Sorting by ID makes the comparison below independent of where the inserted row ended up.
    target.setIndexFieldNames(QStringLiteral("ID"));
    const auto rows = Rows(target);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (QList<QVariant>{qint64(1), QStringLiteral("Eins"), true}));
    EXPECT_EQ(rows[1], (QList<QVariant>{qint64(2), QStringLiteral("Geändert"), false}));
    EXPECT_EQ(rows[2], (QList<QVariant>{qint64(4), QStringLiteral("Neu"), true}));

    // Without key fields the row is found by all its original values.
    MemTable again;
    MakeDefinitionen(again);
    // Row 3 has a null in Aktiv, so the search by all original values must treat null as equal to
    // null, or the delete would find nothing.
    ApplyDelta(d, again);
    EXPECT_EQ(again.recordCount(), 3);

    // A row that is not there refuses the change.
    MemTable missing;
    MakeDefinitionen(missing);
    ASSERT_TRUE(missing.locate(QStringLiteral("ID"), qint64(2)));
    missing.deleteRecord();
    // The delta modifies row 2, which was just removed from the target. The change is reported
    // instead of being skipped or turned into an insert.
    EXPECT_THROW(ApplyDelta(d, missing, QStringLiteral("ID")), WireError);

    // As with dataset lists, a JSON null means no list, here an empty optional, while any other
    // value that is not an array is an error.
    EXPECT_FALSE(DecodeDeltaList(QJsonValue(QJsonValue::Null)).has_value());
    EXPECT_THROW(DecodeDeltaList(QJsonValue(3)), WireError);
    EXPECT_THROW(DecodeDeltaList(QJsonDocument::fromJson(
                                     "[{\"A\":{\"FDBS\":{\"Manager\":{\"TableList\":[{\"Name\":\"A\",\"ColumnList\":[],"
                                     "\"RowList\":[{\"RowID\":0,\"Original\":{}}]}]}}}}]")
                                     .array()),
                 WireError);   // a delta row needs its state
}

TEST(DeltaList, AKeyFreedByADeleteCanBeTakenByAnInsert)
{
    MemTable t;
    MakeDefinitionen(t);
    t.append();   // the new row 3 is entered before the old one is deleted
    t[QStringLiteral("ID")].setValue(3);
    t[QStringLiteral("Bezeichnung")].setValue(QStringLiteral("Nachfolger"));
    t.post();
    // At this point two rows have the ID 3, so the old one is looked up by its text.
    ASSERT_TRUE(t.locate(QStringLiteral("Bezeichnung"), QStringLiteral("Weg")));
    t.deleteRecord();

    const auto deltas = DecodeDeltaList(EncodeDeltaList({&t}));
    ASSERT_TRUE(deltas.has_value());
    MemTable target;
    MakeDefinitionen(target);
    // The delete has to come before the insert. In the other order two rows would have the key 3
    // for a moment, and the delete could hit the new one.
    ApplyDelta(deltas->front(), target, QStringLiteral("ID"));
    ASSERT_EQ(target.recordCount(), 3);
    ASSERT_TRUE(target.locate(QStringLiteral("ID"), qint64(3)));
    EXPECT_EQ(target[QStringLiteral("Bezeichnung")].asString(), QStringLiteral("Nachfolger"));
}

TEST(DataSetList, TextDecoderHandlesEscapesAndRefusesBrokenJson)
{
    // The head ends inside the open row list, so a row or a broken piece can be put between head
    // and tail. The column name itself contains an escape, which shows that keys are decoded like
    // values.
    const QByteArray head =
        "[{\"T\":{\"FDBS\":{\"Manager\":{\"TableList\":[{\"Name\":\"T\",\"ColumnList\":[{\"Name\":\"S\\u00e4\","
        "\"DataType\":\"WideString\",\"Size\":20},{\"Name\":\"B\",\"DataType\":\"Blob\"}],\"RowList\":[";
    const QByteArray tail = "]}]}}}}]";
    // The text holds the usual escapes and a surrogate pair that must become one character. The
    // column Unbekannt is not in the column list, so its nested value has to be skipped as a
    // whole.
    const QByteArray row =
        "{\"RowID\":0,\"Original\":{\"S\\u00e4\":\"a\\\"b\\\\c\\/d\\n\\u00fc\\ud83d\\ude00\",\"B\":\"AAH\\/YWJj\","
        "\"Unbekannt\":{\"x\":[1,2,{\"y\":null}]}}}";
    const auto list = DecodeDataSetListText(head + row + tail);
    MemTable& t = *list->table(0);
    ASSERT_EQ(t.recordCount(), 1);
    EXPECT_EQ(t.field(0).name(), QStringLiteral("Sä"));
    EXPECT_EQ(t.field(0).asString(), QStringLiteral("a\"b\\c/d\nü") + QString::fromUcs4(U"\U0001F600"));
    EXPECT_EQ(t.field(1).asBytes(), QByteArray("\x00\x01\xff" "abc", 6));

    // The same list through a JSON value gives the same table.
    const auto viaValue = DecodeDataSetList(QJsonDocument::fromJson(head + row + tail).array());
    // There are two decoders, one for raw text and one for a parsed JSON value, and they must
    // agree on the same input.
    EXPECT_EQ(viaValue->table(0)->field(0).asString(), t.field(0).asString());

    // Most entries put one fault into an otherwise complete document, so that fault has to cause
    // the refusal. The 300 nested arrays are correct JSON in an unknown column; they show that
    // skipped values have a depth limit too.
    const QByteArray broken[] = {
        head + row,                                   // cut off
        head + row + tail + "x",                      // text after the end
        head + "{\"RowID\":0,\"Original\":{\"Sä\":\"x}}" + tail,   // unterminated text
        head + "{\"RowID\":0,\"Original\":{\"S\\u00e4\":\"\x01\"}}" + tail,   // control character
        head + "{\"RowID\":0,\"Original\":{\"S\\u00e4\":\"\\x\"}}" + tail,      // unknown escape
        head + "{\"RowID\":0,\"Original\":{\"B\":\"###\"}}" + tail,             // no Base64
        head + "{\"RowID\":0,\"Original\":{\"S\\u00e4\":01}}" + tail,          // leading zero
        head + "{\"RowID\":0,\"Original\":{\"Unbekannt\":" + QByteArray(300, '[') + QByteArray(300, ']') + "}}" + tail,
        "nul",
        "{}",
    };
    for (const QByteArray& b : broken)
        EXPECT_THROW(DecodeDataSetListText(b), WireError) << b.left(300).toStdString();
    // Blanks around the value are allowed, and null gives no list here as well.
    EXPECT_EQ(DecodeDataSetListText(" null "), nullptr);

    // Rows before columns (another writer's order) are read as well.
    const auto reordered = DecodeDataSetListText(
        "[{\"R\":{\"FDBS\":{\"Manager\":{\"TableList\":[{\"RowList\":[{\"Original\":{\"N\":5}},"
        "{\"RowState\":\"Deleted\",\"Original\":{\"N\":6}}],\"Name\":\"R\","
        "\"ColumnList\":[{\"Name\":\"N\",\"DataType\":\"Int32\"}]}]}}}}]");
    // The row values come before the types are known, so they can be turned into fields only after
    // the column list has been read.
    MemTable& rt = *reordered->table(0);
    ASSERT_EQ(rt.recordCount(), 1);   // a deleted row is no row of the list
    EXPECT_EQ(rt[QStringLiteral("N")].asLargeInt(), 5);
}

TEST(ResultValues, SplitsTheAnswerAndKeepsListsAsText)
{
    // The closing brackets inside the two strings are the point of this body. A splitter that
    // counts brackets without regard to quotes would end the array too early.
    const QByteArray body = "{\"other\":[1,{\"a\":\"]\"}],\"result\":[ 3 ,\"x]\\\"\",null,[{\"L\":{\"FDBS\":{}}}],true]}";
    const ResultValues r = ResultValues::parse(body);
    ASSERT_EQ(r.size(), 5);
    EXPECT_EQ(r[0].toInteger(), 3);
    EXPECT_EQ(r[1].toString(), QStringLiteral("x]\""));
    EXPECT_TRUE(r.isNull(2));
    // Without types the list stays as its exact text and is not decoded. Its FDBS object is empty
    // and would be refused by the decoder, yet the answer is read.
    EXPECT_EQ(r.text(3), QByteArrayView("[{\"L\":{\"FDBS\":{}}}]"));
    EXPECT_TRUE(r.last().toBool());
    EXPECT_THROW(r.text(5), WireError);
    EXPECT_EQ(ResultValues::parse("{\"result\":[]}").size(), 0);

    // With the types given, lists are decoded while the answer is read.
    const QByteArray golden = zl24::test::GoldenBlock(QStringLiteral("dataset-list"));
    // The types belong to the values by position: a list, a null where a list is expected, and an
    // integer.
    ResultValues typed = ResultValues::parse("{\"result\":[" + golden + ",null,7]}",
                                             {ParamType::DataSetList, ParamType::DataSetList, ParamType::Integer});
    auto l = typed.takeList(0);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->count(), 2);
    EXPECT_EQ(l->table(0)->recordCount(), 2);
    EXPECT_EQ(typed.takeList(0), nullptr);   // handed out once
    // A null list also comes out as a null pointer, so the result does not tell a list already
    // taken from one that was never sent.
    EXPECT_EQ(typed.takeList(1), nullptr);
    EXPECT_EQ(typed[2].toInt(), 7);
    // With the type given, a wrong shape is reported while the answer is parsed and not later when
    // the list is taken.
    EXPECT_THROW(ResultValues::parse("{\"result\":[{\"A\":1}]}", {ParamType::DataSetList}), WireError);
    // Untyped, a list is decoded from its text when taken.
    ResultValues untyped = ResultValues::parse("{\"result\":[" + golden + "]}");
    EXPECT_EQ(untyped.takeList(0)->count(), 2);
    // These are an empty body, an answer that is no object, one without a result, a trailing
    // comma, an array cut off, a result that is no array, and an HTML page in place of JSON.
    for (const char* bad : {"", "[]", "{\"error\":\"x\"}", "{\"result\":[1,]}", "{\"result\":[1]", "{\"result\":{}}",
                            "<html></html>"})
        EXPECT_THROW(ResultValues::parse(bad), WireError) << bad;
}

// A dataset with more columns than any table of the program is refused at its column
// list with the reason, before a field is made; up to the bound the columns are read.
TEST(DataSetList, ColumnsBeyondTheFieldBoundAreRefusedAtTheColumnList)
{
    // Builds columns Spalte_0, Spalte_1 and so on, followed by the extra text as a further column.
    // The single row gives a value for the first column only, so the other columns must come out
    // as null.
    auto list = [](int columns, const QByteArray& extra = {}) {
        QByteArray json = "[{\"A\":{\"FDBS\":{\"Manager\":{\"TableList\":[{\"Name\":\"A\",\"ColumnList\":[";
        for (int i = 0; i < columns; ++i)
            json += (i ? "," : "") + QByteArray("{\"Name\":\"Spalte_") + QByteArray::number(i) + "\",\"DataType\":\"Int32\"}";
        json += extra + "],\"RowList\":[{\"RowID\":0,\"Original\":{\"Spalte_0\":7}}]}]}}}}]";
        return json;
    };
    // The count is inserted with German thousands separators, so 10001 columns have to appear as
    // 10.001 in the message.
    const QString tooMany = QStringLiteral("Die Datenmenge hat %1 Spalten; eine Tabelle dieses Programms hat höchstens "
                                           "10.000 Felder");
    const struct {
        const char* what;
        QByteArray json;
        QString message;   // empty: read
    } cases[] = {
        {"at the bound", list(kMaxTableFields), {}},
        {"one more", list(kMaxTableFields + 1), tooMany.arg(QStringLiteral("10.001"))},
        {"200,000", list(200000), tooMany.arg(QStringLiteral("200.000"))},
        {"a name twice in another case", list(3, ",{\"Name\":\"SPALTE_1\",\"DataType\":\"Int32\"}"),
         QStringLiteral("Spalte 'SPALTE_1' kommt doppelt vor")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case goes through the text decoder and the value decoder, because both must keep
        // the bound and give the same reason.
        for (bool asText : {true, false}) {
            try {
                const auto l = asText ? DecodeDataSetListText(c.json)
                                      : DecodeDataSetList(QJsonDocument::fromJson(c.json).array());
                ASSERT_TRUE(c.message.isEmpty()) << "read";
                MemTable& t = l->tableByName(QStringLiteral("A"));
                // Only the case at the bound gets here. Its last column is Spalte_9999, as the
                // numbering starts at 0.
                EXPECT_EQ(t.fieldCount(), kMaxTableFields);
                EXPECT_EQ(t[QStringLiteral("Spalte_0")].asInteger(), 7);
                EXPECT_TRUE(t[QStringLiteral("Spalte_9999")].isNull());
            } catch (const WireError& e) {
                // An empty text is contained in every message, so the contains check alone would
                // let a refusal pass in the case that should be read.
                EXPECT_FALSE(c.message.isEmpty()) << e.message().toStdString();
                EXPECT_TRUE(e.message().contains(c.message)) << e.message().toStdString();
            }
        }
    }
}

