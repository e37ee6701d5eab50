// The item model over a table: shape, texts, editing, and following the table.
#include "data_fixtures.h"
#include "platform/data/memtable.h"
#include "platform/data/memtablemodel.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace zl24;
using zl24::test::FillPersons;
using zl24::test::Q;

TEST(MemTableModel, ShowsVisibleFieldsWithDisplayTextsAndLabels)
{
    MemTable t;
    FillPersons(t);
    // The model has one column for each visible field, so hiding Datum takes its column away and
    // columnOf then answers -1 for it.
    t[Q("Datum")].visible = false;
    t[Q("Betrag")].displayFormat = Q("#,##0.00 €");
    t[Q("Betrag")].displayLabel = Q("Beitrag");
    t.open();
    MemTableModel m(t);
    EXPECT_EQ(m.rowCount(), 4);
    EXPECT_EQ(m.columnCount(), 6);
    // Field names are found without regard to case: "betrag" finds the field Betrag.
    const int betrag = m.columnOf(Q("betrag"));
    EXPECT_EQ(betrag, 3);
    EXPECT_EQ(m.columnOf(Q("Datum")), -1);
    EXPECT_EQ(m.headerData(betrag, Qt::Horizontal).toString(), Q("Beitrag"));
    EXPECT_EQ(m.headerData(1, Qt::Horizontal).toString(), Q("Name"));
    // The display role goes through displayFormat with German separators, so 200.0 reads "200,00
    // €", while the edit role hands out the bare number. The null amount in row 1 shows as empty
    // text, not as "0,00 €".
    EXPECT_EQ(m.data(m.index(2, betrag)).toString(), Q("200,00 €"));
    EXPECT_EQ(m.data(m.index(2, betrag), Qt::EditRole), QVariant(200.0));
    EXPECT_EQ(m.data(m.index(1, betrag)).toString(), QString());
    EXPECT_TRUE(m.flags(m.index(0, betrag)) & Qt::ItemIsEditable);
    // Set after the model was built: flags must ask the field at each call and not keep an answer
    // from construction.
    t[Q("Name")].readOnly = true;
    EXPECT_FALSE(m.flags(m.index(0, 1)) & Qt::ItemIsEditable);
}

TEST(MemTableModel, SetDataEditsAndPostsAndRefusedInputIsReported)
{
    MemTable t;
    FillPersons(t);
    t.open();
    int changes = 0;
    t[Q("Betrag")].onChange = [&](Field&) { ++changes; };
    MemTableModel m(t);
    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
    QSignalSpy refused(&m, &MemTableModel::dataError);
    const int betrag = m.columnOf(Q("Betrag"));

    // One setData call does the whole edit, set and post, which is why the table is back in Browse
    // afterwards.
    EXPECT_TRUE(m.setData(m.index(1, betrag), Q("1.234,5")));   // typed text in German form
    EXPECT_EQ(t.state(), TableState::Browse);
    EXPECT_EQ(t.lookup(Q("ID"), 2, Q("Betrag")), QVariant(1234.5));
    EXPECT_EQ(changes, 1);
    EXPECT_GE(changed.count(), 1);

    EXPECT_TRUE(m.setData(m.index(0, m.columnOf(Q("Anzahl"))), 9));
    EXPECT_EQ(t.lookup(Q("ID"), 1, Q("Anzahl")), QVariant(qint64(9)));

    // Refused input does not throw out of setData: it returns false, and dataError carries a
    // message naming the field. The open edit must also be ended, and the 9 posted before stays.
    EXPECT_FALSE(m.setData(m.index(0, m.columnOf(Q("Anzahl"))), Q("neun")));
    ASSERT_EQ(refused.count(), 1);
    EXPECT_TRUE(refused.at(0).at(0).toString().contains(Q("Anzahl")));
    EXPECT_EQ(t.state(), TableState::Browse);
    EXPECT_EQ(t.lookup(Q("ID"), 1, Q("Anzahl")), QVariant(qint64(9)));
}

TEST(MemTableModel, FollowsRowsAddedFilteredAndFieldChanges)
{
    MemTable t;
    FillPersons(t);
    t.open();
    MemTableModel m(t);
    QSignalSpy reset(&m, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);

    t.append();
    t[Q("ID")].setValue(5);
    t.post();
    EXPECT_EQ(m.rowCount(), 5);
    EXPECT_GE(reset.count(), 1);

    t.setFilter(Q("Ort = 'Berlin'"));
    t.setFiltered(true);
    // Model rows count positions in the filtered view: row 1 is now the record with ID 4.
    EXPECT_EQ(m.rowCount(), 2);
    EXPECT_EQ(m.data(m.index(1, 0)).toString(), Q("4"));

    // Drops the signals of the steps above, so that the last one seen below comes from the running
    // edit, before any post.
    changed.clear();
    t.last();
    t.edit();
    t[Q("Name")].setValue(Q("Schmidt"));
    ASSERT_GE(changed.count(), 1);
    const QModelIndex topLeft = changed.last().at(0).value<QModelIndex>();
    EXPECT_EQ(topLeft.row(), 1);
    // While editing, the row shows the values being edited.
    EXPECT_EQ(m.data(m.index(1, 1)).toString(), Q("Schmidt"));
    t.cancel();
    EXPECT_EQ(m.data(m.index(1, 1)).toString(), Q("Schulz"));
}
