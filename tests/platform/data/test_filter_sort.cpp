// Filter expressions, filter predicates, sorting by index field names, locate and lookup.
#include "data_fixtures.h"
#include "platform/data/filter.h"
#include "platform/data/memtable.h"

#include <gtest/gtest.h>
#include <vector>

using namespace zl24;
using zl24::test::FillPersons;
using zl24::test::Q;
using zl24::test::VisibleIds;

// Fixture rows (see FillPersons):
//   1 Müller  Berlin 10.5 15.01.2024 true  3
//   2 O'Brien Bonn   null 01.06.2023 false 0
//   3 meier   null   200  null       true  7
//   4 Schulz  Berlin 0.1  31.12.2024 false null
TEST(Filter, ExpressionsSelectTheExpectedRows)
{
    // A comparison with null is plainly false, not unknown as in SQL, and NOT turns it into true.
    // So "NOT (Betrag > 10)" selects row 4 with 0.1 and also row 2, whose Betrag is null, while
    // "Anzahl <> 0" leaves out row 4 with its null. The flag for ignoring case affects compared
    // texts; field names match in either case, as "ort" shows.
    struct Case {
        const char* expr;
        bool caseInsensitive;
        std::vector<int> ids;
    } cases[] = {
        {"", false, {1, 2, 3, 4}},
        {"Ort = 'Berlin'", false, {1, 4}},
        {"ort = 'berlin'", false, {}},
        {"ort = 'berlin'", true, {1, 4}},
        {"Ort <> 'Berlin'", false, {2}},   // null compares as false
        {"Betrag > 10", false, {1, 3}},
        {"Betrag >= 10.5 AND Aktiv", false, {1, 3}},
        {"NOT (Betrag > 10)", false, {2, 4}},
        {"Betrag = 0.1", false, {4}},
        {"Betrag < 1e1", false, {4}},
        {"Betrag IS NULL", false, {2}},
        {"Ort IS NOT NULL", false, {1, 2, 4}},
        {"ID IN (1, 3, 9)", false, {1, 3}},
        {"ID NOT IN (1, 3)", false, {2, 4}},
        {"Name IN ('MEIER', 'schulz')", true, {3, 4}},
        {"Name LIKE 'M%'", false, {1}},
        {"Name LIKE 'm%'", true, {1, 3}},
        {"Name LIKE '%er'", false, {1, 3}},
        {"Name LIKE '_ei%'", false, {3}},
        {"Name NOT LIKE '%e%'", false, {4}},
        {"Name = 'O''Brien'", false, {2}},
        {"[Ort] = 'Bonn' OR Anzahl > 5", false, {2, 3}},
        {"(ID = 1 OR ID = 2) AND NOT Aktiv", false, {2}},
        {"id=1 or ID=4 and Ort='Berlin'", false, {1, 4}},   // AND binds tighter than OR
        {"Datum >= '01.01.2024'", false, {1, 4}},
        {"Aktiv = TRUE", false, {1, 3}},
        {"Aktiv = 1", false, {1, 3}},
        {"Anzahl <> 0", false, {1, 3}},
        {"Anzahl = '7'", false, {3}},
        {"ID > -1 AND ID < 3", false, {1, 2}},
    };
    for (const auto& c : cases) {
        MemTable t;
        FillPersons(t);
        t.open();
        t.setFilterCaseInsensitive(c.caseInsensitive);
        t.setFilter(Q(c.expr));
        t.setFiltered(true);
        EXPECT_EQ(VisibleIds(t), c.ids) << c.expr;
        // recordCount counts the rows that pass the filter, not the rows stored.
        EXPECT_EQ(t.recordCount(), int(c.ids.size())) << c.expr;
    }
}

TEST(Filter, SyntaxErrorsNameThePositionAndKeepTheOldFilter)
{
    // Positions count from 1. An expression that ends too early is reported one place behind its
    // last character: "Ort = " has 6 characters, so the position is 7. An unclosed text or bracket
    // is reported where it opens. Unknown fields and unsuitable constants are refused when the
    // filter is set, not when a row is tested.
    struct Case {
        const char* expr;
        const char* message;
    } cases[] = {
        {"Ort = ", "Fehler im Filterausdruck an Position 7: Unerwartetes Ende des Ausdrucks"},
        {"Ort = 'Berlin", "Fehler im Filterausdruck an Position 7: Zeichenkette ohne schließendes Anführungszeichen"},
        {"(ID = 1", "Fehler im Filterausdruck an Position 8: ')' erwartet, aber der Ausdruck ist zu Ende"},
        {"ID = 1 AND", "Fehler im Filterausdruck an Position 11: Unerwartetes Ende des Ausdrucks"},
        {"ID = 1 Ort = 2", "Fehler im Filterausdruck an Position 8: Unerwartetes Wort 'Ort'"},
        {"ID IN 1", "Fehler im Filterausdruck an Position 7: '(' erwartet"},
        {"ID @ 1", "Fehler im Filterausdruck an Position 4: Unerwartetes Zeichen '@'"},
        {"Ort IS 5", "Fehler im Filterausdruck an Position 8: NULL erwartet"},
        {"Foo = 1", "Fehler im Filterausdruck an Position 1: Feld 'Foo' nicht gefunden"},
        {"ID = 'abc'", "Fehler im Filterausdruck an Position 6: Der Wert 'abc' passt nicht zum Feld 'ID'"},
        {"[Ort = 1", "Fehler im Filterausdruck an Position 1: ']' fehlt"},
    };
    for (const auto& c : cases) {
        MemTable t;
        FillPersons(t);
        t.open();
        // A working filter is active first, so a refused one can be seen to leave both the filter
        // text and the single visible row in place.
        t.setFilter(Q("ID = 1"));
        t.setFiltered(true);
        try {
            t.setFilter(Q(c.expr));
            ADD_FAILURE() << "accepted: " << c.expr;
        } catch (const DataError& e) {
            EXPECT_EQ(e.message(), Q(c.message)) << c.expr;
        }
        EXPECT_EQ(t.filter(), Q("ID = 1"));
        EXPECT_EQ(t.recordCount(), 1) << c.expr;
    }
}

TEST(Filter, PredicateAndExpressionBothApplyAndEditsFollowTheFilter)
{
    MemTable t;
    FillPersons(t);
    t.open();
    // The expression alone would pass rows 1, 3 and 4; the predicate then takes out row 4, leaving
    // 1 and 3.
    t.onFilterRecord = [](MemTable& tt) { return tt[Q("ID")].asInteger() != 4; };
    t.setFilter(Q("Ort = 'Berlin' OR Ort IS NULL"));
    t.setFiltered(true);
    EXPECT_EQ(VisibleIds(t), std::vector<int>({1, 3}));
    // A record that no longer matches leaves the view when it is posted.
    t.first();
    t.edit();
    t[Q("Ort")].setValue(Q("Hamburg"));
    t.post();
    EXPECT_EQ(t.recordCount(), 1);
    // The posted row has left the view, so the cursor stands on the remaining visible row.
    EXPECT_EQ(t[Q("ID")].asInteger(), 3);
    // An appended record that matches enters it.
    t.append();
    t[Q("ID")].setValue(5);
    t[Q("Ort")].setValue(Q("Berlin"));
    t.post();
    EXPECT_EQ(VisibleIds(t), std::vector<int>({3, 5}));
    // This switches off the expression and the predicate together: row 4 and the row moved to
    // Hamburg are back, giving 4 filled rows plus 1 appended.
    t.setFiltered(false);
    EXPECT_EQ(t.recordCount(), 5);
    // Inner quotes are doubled, the form in which a filter expression reads a quote inside a text.
    EXPECT_EQ(FilterQuote(Q("O'Brien")), Q("'O''Brien'"));
}

TEST(Sort, IndexFieldNamesSortAscendingWithTextWithoutRegardToCase)
{
    MemTable t;
    FillPersons(t);
    t.open();
    // The second key decides among equal first keys: row 3 has no Ort, rows 1 and 4 share Berlin
    // and are ordered Müller, Schulz, and Bonn comes last.
    t.setIndexFieldNames(Q("Ort;Name"));
    // Null first; "meier" and "Müller"/"Schulz" by text without regard to case.
    EXPECT_EQ(VisibleIds(t), std::vector<int>({3, 1, 4, 2}));
    t.setIndexFieldNames(Q("name"));
    // If case counted, "meier" would come after "Schulz", since small letters have higher codes
    // than capitals.
    EXPECT_EQ(VisibleIds(t), std::vector<int>({3, 1, 2, 4}));
    t.setIndexFieldNames(Q("Betrag"));
    EXPECT_EQ(VisibleIds(t), std::vector<int>({2, 4, 1, 3}));

    // A posted record moves to its place and the cursor follows it.
    t.locate(Q("ID"), 3);
    t.edit();
    t[Q("Betrag")].setValue(-5);
    t.post();
    EXPECT_EQ(t[Q("ID")].asInteger(), 3);
    // -5 is below 0.1 but still after the null of row 2, so the record moves from the last place
    // to the second; recNo counts from 1.
    EXPECT_EQ(t.recNo(), 2);
    // An empty index brings back the order in which the rows were filled, so sorting does not
    // rearrange the stored rows.
    t.setIndexFieldNames(QString());
    EXPECT_EQ(VisibleIds(t), std::vector<int>({1, 2, 3, 4}));
    EXPECT_THROW(t.setIndexFieldNames(Q("Gibtsnicht")), DataError);
}

// German order of the text keys on request; a record posted later goes to its place.
TEST(Sort, GermanOrderPutsUmlautsWithTheirBaseLetters)
{
    MemTable t;
    t.setFieldDefs({{Q("ID"), FieldType::Int32}, {Q("Name"), FieldType::String, 20}, {Q("Betrag"), FieldType::Float}});
    t.appendRowRaw({1, Q("Buchhalter"), 1.0});
    t.appendRowRaw({2, Q("Bäcker"), 2.0});
    t.appendRowRaw({3, Q("Ärztin"), 3.0});
    t.appendRowRaw({4, Q("Schuster"), 4.0});
    t.appendRowRaw({5, Q("Schüler"), 5.0});
    t.open();
    // By code, "ä" lies behind "z": Bäcker follows Buchhalter, and Ärztin comes last.
    t.setIndexFieldNames(Q("Name"));
    EXPECT_FALSE(t.indexGermanOrder());
    EXPECT_EQ(VisibleIds(t), std::vector<int>({1, 2, 4, 5, 3}));   // by character codes
    // The switch sorts again at once, without setting the index anew. "Schüler" now compares like
    // "Schuler", and its "l" puts it before the "s" of "Schuster".
    t.setIndexGermanOrder(true);
    EXPECT_EQ(VisibleIds(t), std::vector<int>({3, 2, 1, 5, 4}));
    t.append();
    t[Q("ID")].setValue(6);
    t[Q("Name")].setValue(Q("Bär"));
    t[Q("Betrag")].setValue(6.0);
    t.post();
    // "Bär" goes directly after "Bäcker", because "c" comes before "r" once the umlauts are equal.
    EXPECT_EQ(VisibleIds(t), std::vector<int>({3, 2, 6, 1, 5, 4}));
    // Other keys keep their order.
    t.setIndexFieldNames(Q("Betrag"));
    EXPECT_EQ(VisibleIds(t), std::vector<int>({1, 2, 3, 4, 5, 6}));
    // The order stays with the table when the index changes.
    t.setIndexFieldNames(Q("Name"));
    EXPECT_EQ(VisibleIds(t), std::vector<int>({3, 2, 6, 1, 5, 4}));
}

TEST(Locate, FindsWithOptionsAndMovesOnlyWhenFound)
{
    MemTable t;
    FillPersons(t);
    t.open();
    // The first option ignores case, the second accepts the start of a text: "Mü" finds Müller,
    // and "mü" does so with both set. A value that cannot be read as the field's type, such as
    // "zwei" for ID, finds nothing and does not throw.
    struct Case {
        const char* fields;
        QVariantList values;
        LocateOptions opts;
        int id;   // 0: not found
    } cases[] = {
        {"Name", {Q("meier")}, {}, 3},
        {"Name", {Q("MEIER")}, {}, 0},
        {"Name", {Q("MEIER")}, {true, false}, 3},
        {"Name", {Q("Mü")}, {false, true}, 1},
        {"Name", {Q("mü")}, {true, true}, 1},
        {"Ort;Name", {Q("Berlin"), Q("Schulz")}, {}, 4},
        {"Ort", {QVariant()}, {}, 3},      // null matches null
        {"Betrag", {0.1}, {}, 4},
        {"ID", {Q("2")}, {}, 2},           // text read as the field's type
        {"ID", {Q("zwei")}, {}, 0},
        {"Datum", {EncodeDate(2023, 6, 1)}, {}, 2},
    };
    for (const auto& c : cases) {
        // Each search starts from record 2, so a failed one must still show ID 2. Finding row 1
        // from here shows that the search covers the rows before the cursor as well.
        t.setRecNo(2);
        const bool found = t.locate(Q(c.fields), c.values, c.opts);
        EXPECT_EQ(found, c.id != 0) << c.fields;
        EXPECT_EQ(t[Q("ID")].asInteger(), c.id ? c.id : 2) << c.fields;
    }
    // Two fields with one value is a mistake in the call and throws, unlike a search without a
    // match.
    EXPECT_THROW(t.locate(Q("Ort;Name"), QVariantList{Q("Berlin")}), DataError);
}

TEST(Lookup, ReturnsValuesWithoutMoving)
{
    MemTable t;
    FillPersons(t);
    t.open();
    t.setRecNo(2);
    EXPECT_EQ(t.lookup(Q("ID"), 3, Q("Name")), QVariant(Q("meier")));
    // One result field gives its plain value; several give a list in the order asked for.
    EXPECT_EQ(t.lookup(Q("ID"), 3, Q("Name;Betrag")), QVariant(QVariantList{Q("meier"), 200.0}));
    // A missing key gives an invalid value, which looks the same as a null in the row that was
    // found.
    EXPECT_FALSE(t.lookup(Q("ID"), 99, Q("Name")).isValid());
    EXPECT_EQ(t.recNo(), 2);
    // While editing, lookup sees the posted values.
    t.edit();
    t[Q("Name")].setValue(Q("Neu"));
    // The search and the result both use the posted row, so the pending "Neu" does not show and
    // the edit stays open.
    EXPECT_EQ(t.lookup(Q("ID"), 2, Q("Name")), QVariant(Q("O'Brien")));
    EXPECT_EQ(t.state(), TableState::Edit);
}

// Grids and lookup lists must hear of a new filter even when the current record stays the
// first visible one.
TEST(Filter, ObserversHearOfEveryChangeOfTheVisibleRows)
{
    MemTable t;
    FillPersons(t);
    t.open();
    int wholeRecord = 0;
    t.addDataChangeListener([&](MemTable&, Field* f) {
        // A null field means the whole record or view changed; calls for a single field are not
        // counted.
        if (!f)
            ++wholeRecord;
    });
    t.setFilter(Q("ID <> 4"));
    t.setFiltered(true);   // record 1 stays current
    EXPECT_EQ(t[Q("ID")].asInteger(), 1);
    // The exact number of calls is left open; what matters is that at least one arrives.
    EXPECT_GE(wholeRecord, 1);
    const int before = wholeRecord;
    // Both filters let three rows through and keep record 1 current, so neither the count nor the
    // cursor would reveal the change; observers depend on this call.
    t.setFilter(Q("ID <> 3"));
    EXPECT_GT(wholeRecord, before);
}
