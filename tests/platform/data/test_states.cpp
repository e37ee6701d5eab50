// Browse/edit/insert states and the order of the table and field events; calculated
// and lookup fields; observers and disabled controls.
#include "data_fixtures.h"
#include "platform/data/memtable.h"

#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>

using namespace zl24;
using zl24::test::FillPersons;
using zl24::test::Q;

namespace {

using Log = std::vector<std::string>;

// Two rows; every table event appends its name to the log.
struct Recorded {
    MemTable t{Q("Tabelle")};
    Log log;
    Recorded()
    {
        t.addField(Q("ID"), FieldType::Int32);
        t.addField(Q("Name"), FieldType::String, 10);
        t.appendRowRaw({1, Q("eins")});
        t.appendRowRaw({2, Q("zwei")});
        // The handlers hold the address of this object, so a Recorded must not be copied or moved:
        // the copy's events would land in the log of the first one.
        auto rec = [this](const char* n) { return [this, n](MemTable&) { log.push_back(n); }; };
        t.beforeInsert = rec("beforeInsert");
        t.afterInsert = rec("afterInsert");
        t.onNewRecord = rec("onNewRecord");
        t.beforeEdit = rec("beforeEdit");
        t.afterEdit = rec("afterEdit");
        t.beforePost = rec("beforePost");
        t.afterPost = rec("afterPost");
        t.beforeCancel = rec("beforeCancel");
        t.afterCancel = rec("afterCancel");
        t.beforeDelete = rec("beforeDelete");
        t.afterDelete = rec("afterDelete");
        t.afterScroll = rec("afterScroll");
        t.afterOpen = rec("afterOpen");
        t.beforeClose = rec("beforeClose");
    }
};

}  // namespace

TEST(TableEvents, FireInTheOrderOfTheOriginalDataset)
{
    struct Case {
        const char* name;
        std::function<void(MemTable&)> action;
        Log expected;
        TableState endState;
        // Records after the action. A record being inserted does not count until it is posted, so
        // "append" alone still ends with 2.
        int endCount;
    };
    auto setName = [](MemTable& t, const char* v) { t[Q("Name")].setValue(Q(v)); };
    // Each action starts in Browse on the first of two records. A move ends an open edit by
    // itself: it posts if a value was set and cancels if not. Cancelling an insert scrolls,
    // because the cursor returns to another record, while cancelling an edit does not. That is why
    // append followed by first() logs afterScroll twice at its end, once for the cancel and once
    // for the move. A failed locate leaves the cursor alone and logs nothing.
    const std::vector<Case> cases = {
        {"open", [](MemTable&) {}, {}, TableState::Browse, 2},
        {"append", [](MemTable& t) { t.append(); },
         {"beforeInsert", "onNewRecord", "afterInsert", "afterScroll"}, TableState::Insert, 2},
        {"append, set, post", [&](MemTable& t) { t.append(); setName(t, "drei"); t.post(); },
         {"beforeInsert", "onNewRecord", "afterInsert", "afterScroll", "beforePost", "afterPost"}, TableState::Browse, 3},
        {"insert, cancel", [](MemTable& t) { t.insert(); t.cancel(); },
         {"beforeInsert", "onNewRecord", "afterInsert", "afterScroll", "beforeCancel", "afterCancel", "afterScroll"},
         TableState::Browse, 2},
        {"edit, set, post", [&](MemTable& t) { t.edit(); setName(t, "x"); t.post(); },
         {"beforeEdit", "afterEdit", "beforePost", "afterPost"}, TableState::Browse, 2},
        {"edit, cancel", [](MemTable& t) { t.edit(); t.cancel(); },
         {"beforeEdit", "afterEdit", "beforeCancel", "afterCancel"}, TableState::Browse, 2},
        {"edit twice is one edit", [](MemTable& t) { t.edit(); t.edit(); },
         {"beforeEdit", "afterEdit"}, TableState::Edit, 2},
        {"delete", [](MemTable& t) { t.deleteRecord(); },
         {"beforeDelete", "afterDelete", "afterScroll"}, TableState::Browse, 1},
        {"delete while inserting cancels", [](MemTable& t) { t.append(); t.deleteRecord(); },
         {"beforeInsert", "onNewRecord", "afterInsert", "afterScroll", "beforeCancel", "afterCancel", "afterScroll"},
         TableState::Browse, 2},
        {"next posts a changed record", [&](MemTable& t) { t.edit(); setName(t, "x"); t.next(); },
         {"beforeEdit", "afterEdit", "beforePost", "afterPost", "afterScroll"}, TableState::Browse, 2},
        {"next cancels an unchanged record", [](MemTable& t) { t.edit(); t.next(); },
         {"beforeEdit", "afterEdit", "beforeCancel", "afterCancel", "afterScroll"}, TableState::Browse, 2},
        {"a new record without own values is dropped on a move",
         [](MemTable& t) { t.append(); t.first(); },
         {"beforeInsert", "onNewRecord", "afterInsert", "afterScroll", "beforeCancel", "afterCancel", "afterScroll",
          "afterScroll"},
         TableState::Browse, 2},
        {"next at the end still scrolls", [](MemTable& t) { t.last(); t.next(); },
         {"afterScroll", "afterScroll"}, TableState::Browse, 2},
        {"locate found, then not found",
         [](MemTable& t) { EXPECT_TRUE(t.locate(Q("ID"), 2)); EXPECT_FALSE(t.locate(Q("ID"), 9)); },
         {"afterScroll"}, TableState::Browse, 2},
        {"fill is silent", [](MemTable& t) { t.appendRowRaw({3, Q("drei")}); }, {}, TableState::Browse, 3},
        {"close, open", [](MemTable& t) { t.close(); t.open(); },
         {"beforeClose", "afterOpen", "afterScroll"}, TableState::Browse, 2},
        {"edit of an empty table inserts", [](MemTable& t) { t.emptyTable(); t.edit(); },
         {"beforeInsert", "onNewRecord", "afterInsert", "afterScroll"}, TableState::Insert, 0},
    };
    for (const auto& c : cases) {
        // A new table for each case, so that no state or log entry carries over.
        Recorded r;
        r.t.open();
        EXPECT_EQ(r.log, Log({"afterOpen", "afterScroll"}));
        // Drops the two events of opening, so that the expected lists hold only what the action
        // causes.
        r.log.clear();
        c.action(r.t);
        EXPECT_EQ(r.log, c.expected) << c.name;
        EXPECT_EQ(r.t.state(), c.endState) << c.name;
        EXPECT_EQ(r.t.recordCount(), c.endCount) << c.name;
    }
}

TEST(TableEvents, ARefusingHandlerStopsTheStep)
{
    Recorded r;
    r.t.open();
    // This replaces the recording handler. It throws before anything is written, so the typed
    // value stays in the edit and the user could correct it and post again.
    r.t.beforePost = [](MemTable&) { throw DataError(Q("Nein")); };
    r.t.edit();
    r.t[Q("Name")].setValue(Q("neu"));
    EXPECT_THROW(r.t.post(), DataError);
    EXPECT_EQ(r.t.state(), TableState::Edit);   // still editing, nothing written
    r.t.cancel();
    EXPECT_EQ(r.t[Q("Name")].asString(), Q("eins"));

    // This handler throws when append has already begun. The half-made record has to be taken
    // back: Browse again, and still two records.
    r.t.onNewRecord = [](MemTable&) { throw DataError(Q("kein neuer Satz")); };
    EXPECT_THROW(r.t.append(), DataError);
    EXPECT_EQ(r.t.state(), TableState::Browse);
    EXPECT_EQ(r.t.recordCount(), 2);
}

TEST(TableEvents, RequiredFieldsMustHaveAValueBeforePost)
{
    MemTable t;
    Field& name = t.addField(Q("Name"), FieldType::String);
    name.required = true;
    t.open();
    t.append();
    try {
        t.post();
        FAIL();
    } catch (const DataError& e) {
        EXPECT_EQ(e.message(), Q("Feld 'Name' muss einen Wert haben"));
    }
    // The failed post leaves the insert open, so the missing value can be set and the same record
    // posted without a second append.
    EXPECT_EQ(t.state(), TableState::Insert);
    name.setValue(Q("x"));
    t.post();
    EXPECT_EQ(t.recordCount(), 1);
}

TEST(TableStates, InsertGoesBeforeTheCurrentRecordAppendAtTheEndCancelRestores)
{
    MemTable t;
    FillPersons(t);
    t.open();
    t.setRecNo(2);
    // The new record takes position 2 and pushes ID 2 to position 3. After the append the order is
    // 1, 10, 2, 3, 4, 11, with the cursor on the sixth.
    t.insert();
    t[Q("ID")].setValue(10);
    EXPECT_EQ(t.recNo(), 2);
    t.post();
    t.append();
    t[Q("ID")].setValue(11);
    t.post();
    EXPECT_EQ(t.recNo(), 6);
    EXPECT_EQ(zl24::test::VisibleIds(t), std::vector<int>({1, 10, 2, 3, 4, 11}));
    // Position 3 now holds ID 2, whose amount is null. Cancel must bring back that null and not a
    // 0.
    t.setRecNo(3);
    t.edit();
    t[Q("Name")].setValue(Q("geändert"));
    t[Q("Betrag")].setValue(5);
    t.cancel();
    EXPECT_EQ(t[Q("Name")].asString(), Q("O'Brien"));
    EXPECT_TRUE(t[Q("Betrag")].isNull());
    EXPECT_FALSE(t.modified());
}

TEST(TableStates, CursorEdgesAndRecordNumbers)
{
    MemTable t;
    FillPersons(t);
    t.open();
    // bof and eof tell how the cursor got where it is, not that it stands outside the records:
    // after opening, bof is true on record 1, and after last(), eof is true on record 4. Moving
    // back with prior() clears eof.
    EXPECT_TRUE(t.bof());
    EXPECT_FALSE(t.eof());
    EXPECT_EQ(t.recNo(), 1);
    t.last();
    EXPECT_TRUE(t.eof());
    EXPECT_EQ(t.recNo(), 4);
    t.prior();
    EXPECT_FALSE(t.eof());
    EXPECT_EQ(t[Q("ID")].asInteger(), 3);
    t.first();
    t.prior();
    EXPECT_TRUE(t.bof());
    EXPECT_EQ(t.recNo(), 1);
    // Deleting the last record leaves the cursor on the new last one at the end.
    t.last();
    t.deleteRecord();
    EXPECT_EQ(t[Q("ID")].asInteger(), 3);
    EXPECT_TRUE(t.eof());
    // Deleting records in a loop visits each once.
    int visited = 0;
    // Deleting puts the cursor on the following record, so next() may run only when nothing was
    // deleted; otherwise a record would be skipped. With IDs 1, 2, 3: 1 is deleted, 2 is passed
    // over, and 3 is deleted, which sets eof and ends the loop after three visits.
    t.first();
    while (!t.eof()) {
        ++visited;
        if (t[Q("ID")].asInteger() % 2 == 1)
            t.deleteRecord();
        else
            t.next();
    }
    EXPECT_EQ(visited, 3);
    EXPECT_EQ(zl24::test::VisibleIds(t), std::vector<int>({2}));
    t.emptyTable();
    EXPECT_TRUE(t.eof() && t.bof());
    // Record numbers start at 1; 0 means that there is no current record.
    EXPECT_EQ(t.recNo(), 0);
    EXPECT_THROW(t.deleteRecord(), DataError);
    t.close();
    EXPECT_THROW(t.first(), DataError);
}

TEST(FieldEvents, ValidateBeforeChangeAfterAndCalculationBetween)
{
    MemTable t;
    Field& qty = t.addField(Q("Menge"), FieldType::Int32);
    t.addField(Q("Preis"), FieldType::Float);
    Field& total = t.addField(Q("Summe"), FieldType::Float, 0, FieldKind::Calculated);
    Log log;
    // During validation the field still holds its old value and the new one comes only as the
    // argument, so a handler can compare the two. By the time of onChange the field holds the new
    // value.
    qty.onValidate = [&](Field& f, const QVariant& v) {
        log.push_back("validate " + v.toString().toStdString() + " (was " + f.asString().toStdString() + ")");
        if (v.toInt() < 0)
            throw DataError(Q("Menge darf nicht negativ sein"));
    };
    qty.onChange = [&](Field& f) { log.push_back("change " + f.asString().toStdString()); };
    t.onCalcFields = [&](MemTable& tt) {
        log.push_back("calc");
        tt[Q("Summe")].setValue(tt[Q("Menge")].asFloat() * tt[Q("Preis")].asFloat());
    };
    t.open();
    t.append();
    t[Q("Preis")].setValue(2.5);
    // Drops the entries made by opening, appending and setting the price, leaving only those of
    // the next assignment.
    log.clear();
    qty.setValue(4);
    // The calculation runs before onChange, so a change handler already reads the new total: 4 *
    // 2.5 = 10.
    EXPECT_EQ(log, Log({"validate 4 (was )", "calc", "change 4"}));
    EXPECT_EQ(total.asFloat(), 10.0);

    log.clear();
    // A refused value stops everything after the validation: no calculation, no onChange, and the
    // 4 stays.
    EXPECT_THROW(qty.setValue(-1), DataError);
    EXPECT_EQ(log, Log({"validate -1 (was 4)"}));
    EXPECT_EQ(qty.asInteger(), 4);

    // Calculated fields are read-only outside the calculation.
    t.post();
    EXPECT_THROW(total.setValue(1.0), DataError);
}

TEST(CalculatedFields, AreComputedAfterChangesPostsAndScrollsAndForEveryRowShown)
{
    MemTable t;
    t.addField(Q("A"), FieldType::Int32);
    Field& doubled = t.addField(Q("Doppelt"), FieldType::Int32, 0, FieldKind::Calculated);
    int calls = 0;
    t.onCalcFields = [&](MemTable& tt) {
        ++calls;
        // A record with a null A gets no result, so Doppelt stays null there, as the appended
        // record below expects.
        if (!tt[Q("A")].isNull())
            tt[Q("Doppelt")].setValue(tt[Q("A")].asInteger() * 2);
    };
    t.appendRowRaw({1});
    t.appendRowRaw({2});
    t.appendRowRaw({3});
    t.open();
    EXPECT_EQ(doubled.asInteger(), 2);
    t.next();
    EXPECT_EQ(doubled.asInteger(), 4);
    // rowValue calculates for the row asked for without moving the cursor: row 2 counts from 0 and
    // holds 3, which gives 6.
    EXPECT_EQ(t.rowValue(2, doubled.index()), QVariant(qint64(6)));   // a row not yet visited

    // Automatic calculation off: field changes do not recalculate, the post does.
    t.autoCalcFields = false;
    t.edit();
    t[Q("A")].setValue(10);
    // Still 2 * 2 from before the edit; the post then brings it to 10 * 2 = 20.
    EXPECT_EQ(doubled.asInteger(), 4);
    t.post();
    EXPECT_EQ(doubled.asInteger(), 20);
    t.autoCalcFields = true;
    t.edit();
    t[Q("A")].setValue(11);
    EXPECT_EQ(doubled.asInteger(), 22);
    t.cancel();
    // Cancel has to bring the calculated value back as well: A returns to 10, and so the 22
    // returns to 20.
    EXPECT_EQ(doubled.asInteger(), 20);

    // A new record starts with empty calculated fields.
    t.append();
    EXPECT_TRUE(doubled.isNull());
    t.cancel();
    // Counts only from here on, to show that after refresh() the handler runs again and values
    // kept from before are not reused.
    calls = 0;
    t.refresh();
    EXPECT_EQ(t.rowValue(0, doubled.index()), QVariant(qint64(2)));
    EXPECT_GE(calls, 1);
}

TEST(LookupFields, ResolveThroughTheLookupTable)
{
    // Declared before persons and so destroyed after it: the lookup field is given a pointer to
    // this table and reads through it whenever the key changes.
    MemTable titles(Q("lut_titel"));
    titles.addField(Q("ID"), FieldType::Int32);
    titles.addField(Q("Bezeichnung"), FieldType::String, 20);
    titles.appendRowRaw({1, Q("Dr.")});
    titles.appendRowRaw({2, Q("Prof. Dr. Dr. h.c. mult.")});
    titles.open();

    MemTable persons;
    persons.addField(Q("Name"), FieldType::String);
    persons.addField(Q("TitelID"), FieldType::Int32);
    // The value of TitelID is looked for in the ID column of titles, and Bezeichnung of the record
    // found is shown.
    Field& shown = persons.addLookupField(Q("TitelAnzeige"), FieldType::String, 10, Q("TitelID"), &titles, Q("ID"),
                                          Q("Bezeichnung"));
    persons.appendRowRaw({Q("Anna"), 1});
    persons.appendRowRaw({Q("Berta"), QVariant()});
    persons.open();
    EXPECT_EQ(shown.asString(), Q("Dr."));
    EXPECT_EQ(persons.rowValue(1, shown.index()), QVariant());   // no key: null
    // The lookup follows the key during the edit, without waiting for a post.
    persons.edit();
    persons[Q("TitelID")].setValue(2);
    EXPECT_EQ(shown.asString(), Q("Prof. Dr. "));                // cut to the lookup field's size
    persons[Q("TitelID")].setValue(9);
    // No title has the ID 9: the field becomes null and does not keep the text of the key before.
    EXPECT_TRUE(shown.isNull());
    EXPECT_THROW(shown.setValue(Q("x")), DataError);
    persons.cancel();
    // A lookup field has no place in the stored row, hence slot -1. The raw rows above therefore
    // give two values for three fields.
    EXPECT_EQ(shown.slot(), -1);
    EXPECT_EQ(persons.storedFieldCount(), 2);
}

TEST(Observers, AreSkippedWhileControlsAreDisabledAndGetOneNotificationAtTheEnd)
{
    MemTable t;
    FillPersons(t);
    t.open();
    std::vector<QString> seen;   // field name, or "*" for the whole record
    const int id = t.addDataChangeListener([&](MemTable&, Field* f) { seen.push_back(f ? f->name() : Q("*")); });
    t.edit();
    t[Q("Name")].setValue(Q("x"));
    t.post();
    // Entering the edit and posting each report the whole record, and the assignment between them
    // reports its field.
    EXPECT_EQ(seen, std::vector<QString>({Q("*"), Q("Name"), Q("*")}));

    seen.clear();
    // The calls nest: two disables need two enables, so after the first enable the observers still
    // hear nothing.
    t.disableControls();
    t.disableControls();
    EXPECT_TRUE(t.controlsDisabled());
    EXPECT_EQ(t.disableControlsCount(), 2);
    t.next();
    t.edit();
    t[Q("Name")].setValue(Q("y"));
    t.post();
    t.enableControls();
    EXPECT_TRUE(seen.empty());
    t.enableControls();
    // The move, the edit, the assignment and the post come out as one notification. It names no
    // field, so an observer has to read the whole record again.
    EXPECT_EQ(seen, std::vector<QString>({Q("*")}));

    t.removeDataChangeListener(id);
    seen.clear();
    t.next();
    EXPECT_TRUE(seen.empty());
}
