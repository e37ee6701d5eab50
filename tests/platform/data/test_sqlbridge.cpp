// SQL over in-memory tables: SELECT over several tables, UPDATE written back through
// the table's edit/post so that field events run, and what the bridge refuses.
#include "data_fixtures.h"
#include "platform/data/memtable.h"
#include "platform/data/sqlbridge.h"

#include <gtest/gtest.h>
#include <map>

using namespace zl24;
using zl24::test::Q;

namespace {

// Googletest builds a new fixture for each test, so an update in one test never shows in another.
struct Sql : ::testing::Test {
    MemTable persons{Q("Personendaten")};
    MemTable titles{Q("lut_titel")};
    // Declared after the tables and so destroyed before them. Updates run through the bridge reach
    // persons itself, so the bridge must not outlive the registered tables.
    SqlBridge sql;
    void SetUp() override
    {
        persons.addField(Q("ID"), FieldType::Int32);
        persons.addField(Q("Ueberschrift"), FieldType::String, 20);
        persons.addField(Q("Name"), FieldType::String, 200);
        persons.addField(Q("gefahrengruppe"), FieldType::Int32);
        persons.addField(Q("Jahresbrutto"), FieldType::Float);
        persons.addField(Q("IstInaktiv"), FieldType::Int16);
        persons.addField(Q("UseExactAlter"), FieldType::Bool);
        persons.addField(Q("Geburtsdatum"), FieldType::DateTime);
        persons.addField(Q("TitelID"), FieldType::Int32);
        persons.addField(Q("Anzeige"), FieldType::String, 50, FieldKind::Calculated);
        // Anzeige is computed from the ID, "P2" for ID 2. The raw rows below therefore give nine
        // values for ten fields: a calculated field takes none.
        persons.onCalcFields = [](MemTable& t) { t[Q("Anzeige")].setValue(Q("P") + t[Q("ID")].asString()); };
        // The rows are entered as ID 2, 1, 3, so that table order and ID order differ and a test
        // can tell which of the two a result follows.
        persons.appendRowRaw({2, QVariant(), Q("Zweiter"), 1, 120.5, 0, true, EncodeDate(1980, 2, 29), 1});
        persons.appendRowRaw({1, QVariant(), Q("Erster"), 3, 0.0, 1, false, EncodeDate(1975, 5, 1), QVariant()});
        // The quote in the name would end a string literal if the value were pasted into a
        // statement, and the null bool and date have to stay null in results.
        persons.appendRowRaw({3, QVariant(), Q("O'Dritter"), 2, 0.0, 0, QVariant(), QVariant(), 2});
        persons.open();
        titles.addField(Q("ID"), FieldType::Int32);
        titles.addField(Q("Bezeichnung"), FieldType::String, 20);
        titles.appendRowRaw({1, Q("Dr.")});
        titles.appendRowRaw({2, Q("Prof.")});
        titles.open();
        sql.registerTable(Q("Personendaten"), persons);
        sql.registerTable(Q("lut_titel"), titles);
    }
};

}  // namespace

TEST_F(Sql, SelectOverTwoTablesGivesTypedFields)
{
    // The LEFT JOIN keeps person 1, whose TitelID is null; an inner join would give two rows.
    // Anzeige can be selected like a stored column although it is calculated.
    auto r = sql.select(Q("SELECT p.ID, p.Name, p.Jahresbrutto, p.UseExactAlter, p.Geburtsdatum, p.Anzeige, t.Bezeichnung "
                          "FROM Personendaten p LEFT JOIN lut_titel t ON t.ID = p.TitelID ORDER BY p.ID"));
    ASSERT_EQ(r->recordCount(), 3);
    EXPECT_TRUE(r->active());
    // Result fields take their type from the table field behind the column, so Bool and DateTime
    // do not decay to plain numbers, and a string keeps its size of 200.
    EXPECT_EQ((*r)[Q("ID")].type(), FieldType::Int32);
    EXPECT_EQ((*r)[Q("Name")].type(), FieldType::String);
    EXPECT_EQ((*r)[Q("Name")].size(), 200);
    EXPECT_EQ((*r)[Q("Jahresbrutto")].type(), FieldType::Float);
    EXPECT_EQ((*r)[Q("UseExactAlter")].type(), FieldType::Bool);
    EXPECT_EQ((*r)[Q("Geburtsdatum")].type(), FieldType::DateTime);
    std::vector<QString> rows;
    for (r->first(); !r->eof(); r->next())
        rows.push_back((*r)[Q("ID")].asString() + u'|' + (*r)[Q("Bezeichnung")].asString() + u'|' +
                       (*r)[Q("Anzeige")].asString() + u'|' + (*r)[Q("UseExactAlter")].asString());
    // Null and false stay apart: person 1 has false and ends in "False", person 3 has null and
    // ends in nothing. The gap in "1||P1" is the title that person 1 lacks.
    EXPECT_EQ(rows, std::vector<QString>({Q("1||P1|False"), Q("2|Dr.|P2|True"), Q("3|Prof.|P3|")}));
    r->first();
    EXPECT_EQ((*r)[Q("Geburtsdatum")].asDateTime(), EncodeDate(1975, 5, 1));

    // COUNT(*) has no table field behind it, so its type comes from the value: Int64. The amount
    // is 0 for IDs 1 and 3 and 120.5 for ID 2, which gives 2.
    auto count = sql.select(Q("SELECT COUNT(*) AS Anzahl FROM Personendaten WHERE (Jahresbrutto = 0)"));
    EXPECT_EQ((*count)[Q("Anzahl")].type(), FieldType::Int64);
    EXPECT_EQ((*count)[Q("Anzahl")].asInteger(), 2);

    // Column names are matched without regard to case, as the module writes them.
    auto arrays = sql.select(Q("SELECT Gefahrengruppe, IstInaktiv FROM Personendaten ORDER BY ID ASC;"));
    EXPECT_EQ(arrays->recordCount(), 3);
    // The result stands on its first record without a call of first(): that is ID 1, with group 3.
    EXPECT_EQ((*arrays)[Q("gefahrengruppe")].asInteger(), 3);
}

TEST_F(Sql, ParametersAreBoundNeverSpliced)
{
    // Pasted between quotes, this text would turn the condition into Name = 'x' OR '1'='1' and
    // return all three rows. As a bound value it is just a name that nobody has.
    const QString hostile = Q("x' OR '1'='1");
    auto none = sql.select(Q("SELECT Name FROM Personendaten WHERE Name = ?"), {hostile});
    EXPECT_EQ(none->recordCount(), 0);
    // Named parameters are filled from the list in the order they appear: :n gets the name and :id
    // gets 0.
    auto one = sql.select(Q("SELECT Name FROM Personendaten WHERE Name = :n AND ID > :id"), {Q("O'Dritter"), 0});
    ASSERT_EQ(one->recordCount(), 1);
    EXPECT_EQ((*one)[Q("Name")].asString(), Q("O'Dritter"));
    // A placeholder without a value is an error and is not bound as null.
    EXPECT_THROW(sql.select(Q("SELECT Name FROM Personendaten WHERE ID = ?"), {}), DataError);
}

TEST_F(Sql, UpdateWritesBackThroughEditAndPostWithFieldEvents)
{
    std::vector<QString> changed;
    persons[Q("Ueberschrift")].onChange = [&](Field& f) { changed.push_back(f.asString()); };
    int posts = 0;
    persons.afterPost = [&](MemTable&) { ++posts; };
    // Record 2 is the one with ID 1. Starting away from the first and the last record shows below
    // whether the write-back restores the cursor. The listener is added after this move, so the
    // move is not counted.
    persons.setRecNo(2);
    int notifications = 0;
    persons.addDataChangeListener([&](MemTable&, Field*) { ++notifications; });

    const int n = sql.execute(Q("UPDATE Personendaten SET Ueberschrift = 'Person ' || CAST(ID AS VARCHAR);"));
    EXPECT_EQ(n, 3);
    // The records are written in table order, 2, 1, 3, each with its own computed text.
    EXPECT_EQ(changed, std::vector<QString>({Q("Person 2"), Q("Person 1"), Q("Person 3")}));
    EXPECT_EQ(posts, 3);
    EXPECT_EQ(notifications, 1);                      // controls were disabled during the write-back
    EXPECT_EQ(persons[Q("ID")].asInteger(), 1);       // the cursor is back on its record
    EXPECT_EQ(persons.changes().size(), 3);
    EXPECT_EQ(persons.lookup(Q("ID"), 3, Q("Ueberschrift")), QVariant(Q("Person 3")));

    // The values fill the question marks from left to right: 1 goes to IstInaktiv and 2 to the
    // comparison, so IDs 2 and 3 are updated. For ID 2 the amount becomes 120.5 * 2 = 241.
    const int m = sql.execute(Q("UPDATE Personendaten SET IstInaktiv = ?, Jahresbrutto = Jahresbrutto * 2 WHERE ID >= ?"),
                              {1, 2});
    EXPECT_EQ(m, 2);
    // Several field names joined by semicolons make lookup return a list in that order. Integer
    // fields give qint64 whatever their declared width, hence the cast.
    EXPECT_EQ(persons.lookup(Q("ID"), 2, Q("IstInaktiv;Jahresbrutto")), QVariant(QVariantList{qint64(1), 241.0}));
    EXPECT_EQ(persons.lookup(Q("ID"), 1, Q("IstInaktiv")), QVariant(qint64(1)));
}

TEST_F(Sql, UpdateOfASortedColumnReachesTheRightRecords)
{
    // With the table sorted by the column being written, each post can move the record. The order
    // starts as Erster, O'Dritter, Zweiter; the new names AO'Dritter and AZweiter both sort before
    // Erster. A write-back that went by position would then hit the wrong record or the same one
    // twice.
    persons.setIndexFieldNames(Q("Name"));
    sql.execute(Q("UPDATE Personendaten SET Name = 'A' || Name WHERE ID <> 1"));
    sql.execute(Q("UPDATE Personendaten SET Name = 'Z' || Name WHERE ID = 2"));
    // Keyed by ID, so the comparison does not depend on the sort order.
    std::map<int, QString> names;
    for (persons.first(); !persons.eof(); persons.next())
        names[persons[Q("ID")].asInteger()] = persons[Q("Name")].asString();
    EXPECT_EQ(names, (std::map<int, QString>{{1, Q("Erster")}, {2, Q("ZAZweiter")}, {3, Q("AO'Dritter")}}));
}

TEST_F(Sql, RefusesWhatIsNeitherSelectNorUpdateAndLeavesTheTable)
{
    const char* refused[] = {
        "DELETE FROM Personendaten",
        "INSERT INTO Personendaten (ID) VALUES (9)",
        "DROP TABLE Personendaten",
        "ATTACH DATABASE '/tmp/x.db' AS x",
        "UPDATE Personendaten SET Anzeige = 'x'",   // a calculated field
        "UPDATE Personendaten SET Name = 'x'; DELETE FROM Personendaten",
        "PRAGMA writable_schema = 1",
        "SELECT * FROM Gibtsnicht",
    };
    for (const char* s : refused)
        EXPECT_THROW(sql.execute(Q(s)), DataError) << s;
    // Each entry point takes only its own kind of statement: select refuses an UPDATE, and execute
    // refuses a SELECT.
    EXPECT_THROW(sql.select(Q("UPDATE Personendaten SET Name = 'x'")), DataError);
    EXPECT_THROW(sql.execute(Q("SELECT * FROM Personendaten")), DataError);
    // Nothing from the list may have taken effect, not even the valid UPDATE that stands in front
    // of a DELETE. The SELECT after this shows that the bridge still works after the refusals.
    EXPECT_EQ(persons.recordCount(), 3);
    EXPECT_FALSE(persons.hasChanges());
    auto all = sql.select(Q("SELECT Name FROM Personendaten ORDER BY ID"));
    EXPECT_EQ((*all)[Q("Name")].asString(), Q("Erster"));
    try {
        sql.execute(Q("DELETE FROM Personendaten"));
    } catch (const DataError& e) {
        // Only the prefix is compared, since the rest of the message depends on the statement.
        // That the call throws is checked in the loop above.
        EXPECT_TRUE(e.message().startsWith(Q("SQL-Fehler: "))) << e.message().toStdString();
    }
}

TEST_F(Sql, AFieldRuleThatRefusesAValueStopsTheWriteBack)
{
    persons[Q("gefahrengruppe")].onValidate = [](Field&, const QVariant& v) {
        if (v.toInt() > 5)
            throw DataError(Q("Gefahrengruppe ungültig"));
    };
    // 9 is above the limit of 5, so the handler throws in the middle of the write-back, with the
    // record in edit and the controls disabled. The bridge has to undo both before passing the
    // error on; otherwise the table would stay in Edit and its observers would hear nothing more.
    EXPECT_THROW(sql.execute(Q("UPDATE Personendaten SET gefahrengruppe = 9 WHERE ID = 3")), DataError);
    EXPECT_EQ(persons.state(), TableState::Browse);
    EXPECT_EQ(persons.lookup(Q("ID"), 3, Q("gefahrengruppe")), QVariant(qint64(2)));
    EXPECT_EQ(persons.controlsDisabled(), false);
}
