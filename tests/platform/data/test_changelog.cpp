// The change log (cached updates): inserted, modified and deleted rows since the fill.
#include "data_fixtures.h"
#include "platform/data/memtable.h"

#include <gtest/gtest.h>

using namespace zl24;
using zl24::test::Q;

namespace {

// Checks how a memory table records what happens to its rows after loading. SetUp adds the fields
// and three raw rows while the table is still closed, so those rows form the base, and then opens
// it. The helpers rename, add and remove run the normal cycle of locate, edit or append, set and
// post, and the tests compare changes() with value lists built by Row. Table and field pointer
// belong to the fixture, which is built anew for each test.
struct Log : ::testing::Test {
    MemTable t;
    Field* name = nullptr;
    void SetUp() override
    {
        t.addField(Q("ID"), FieldType::Int32);
        name = &t.addField(Q("Name"), FieldType::String);
        t.appendRowRaw({1, Q("eins")});
        t.appendRowRaw({2, Q("zwei")});
        t.appendRowRaw({3, Q("drei")});
        t.open();
    }
    void rename(int id, const char* to)
    {
        // A failed ASSERT leaves just this helper: no other row gets edited, but the calling test
        // runs on.
        ASSERT_TRUE(t.locate(Q("ID"), id));
        t.edit();
        name->setValue(Q(to));
        t.post();
    }
    void add(int id, const char* n)
    {
        t.append();
        t[Q("ID")].setValue(id);
        name->setValue(Q(n));
        t.post();
    }
    void remove(int id)
    {
        ASSERT_TRUE(t.locate(Q("ID"), id));
        t.deleteRecord();
    }
};

// Values stand in stored field order, with the id as qint64, the type integer fields hand out.
QList<QVariant> Row(int id, const char* n)
{
    return {QVariant(qint64(id)), QVariant(Q(n))};
}

}  // namespace

TEST_F(Log, AFillIsTheUnmodifiedBase)
{
    EXPECT_FALSE(t.hasChanges());
    EXPECT_TRUE(t.changes().isEmpty());
    EXPECT_EQ(t.rowStatus(), RowStatus::Unmodified);
}

TEST_F(Log, RecordsInsertsModificationsAndDeletesWithOldValues)
{
    rename(1, "EINS");
    rename(1, "Eins!");   // a second change keeps the values of the fill as old values
    add(4, "vier");
    remove(2);
    // Four calls give three entries, because the log holds one entry per changed row, not one per
    // post.
    const QList<ChangeEntry> log = t.changes();
    ASSERT_EQ(log.size(), 3);
    EXPECT_EQ(log[0].status, RowStatus::Modified);
    EXPECT_EQ(log[0].values, Row(1, "Eins!"));
    EXPECT_EQ(log[0].oldValues, Row(1, "eins"));
    EXPECT_EQ(log[1].status, RowStatus::Inserted);
    EXPECT_EQ(log[1].values, Row(4, "vier"));
    EXPECT_TRUE(log[1].oldValues.isEmpty());
    EXPECT_EQ(log[2].status, RowStatus::Deleted);
    EXPECT_EQ(log[2].values, Row(2, "zwei"));
    EXPECT_EQ(log[2].oldValues, Row(2, "zwei"));
    EXPECT_TRUE(t.hasChanges());
    ASSERT_TRUE(t.locate(Q("ID"), 4));
    EXPECT_EQ(t.rowStatus(), RowStatus::Inserted);
}

TEST_F(Log, AnInsertedRowThatIsModifiedAndDeletedLeavesNothing)
{
    add(4, "vier");
    rename(4, "VIER");
    EXPECT_EQ(t.changes().size(), 1);
    EXPECT_EQ(t.changes()[0].status, RowStatus::Inserted);
    // Row 4 was not in the base, so removing it withdraws the insert instead of logging a delete.
    remove(4);
    EXPECT_TRUE(t.changes().isEmpty());
    EXPECT_FALSE(t.hasChanges());
}

TEST_F(Log, AModifiedRowThatIsDeletedShowsItsValuesAsDeletedAndAsFilled)
{
    rename(3, "DREI");
    remove(3);
    const QList<ChangeEntry> log = t.changes();
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].status, RowStatus::Deleted);
    EXPECT_EQ(log[0].values, Row(3, "DREI"));
    EXPECT_EQ(log[0].oldValues, Row(3, "drei"));
}

TEST_F(Log, ClearingMakesTheCurrentRowsTheNewBaseAndCancelLogsNothing)
{
    rename(1, "EINS");
    remove(2);
    t.clearChanges();
    EXPECT_FALSE(t.hasChanges());
    // The base now holds "EINS", so this change is logged against that text and no longer against
    // the filled "eins".
    rename(1, "Eins");
    ASSERT_EQ(t.changes().size(), 1);
    EXPECT_EQ(t.changes()[0].oldValues, Row(1, "EINS"));
    t.clearChanges();
    t.edit();
    name->setValue(Q("x"));
    t.cancel();
    t.append();
    t.cancel();
    EXPECT_FALSE(t.hasChanges());
    t.emptyTable();
    EXPECT_FALSE(t.hasChanges());
}

TEST_F(Log, IsNotKeptWithoutCachedUpdates)
{
    t.cachedUpdates = false;
    rename(1, "EINS");
    add(4, "vier");
    remove(2);
    EXPECT_FALSE(t.hasChanges());
    // Three filled, one added and one removed leave 3: the edits take effect, they are just not
    // logged.
    EXPECT_EQ(t.recordCount(), 3);
}
