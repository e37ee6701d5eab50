// The tree over a self-referencing table: nesting by the parent field, following the
// table through its notifications, the current item both ways, the find text, drops of
// grid rows and edits in place.
#include <ostream>
#include "platform/data/memtable.h"
#include "support/waits.h"
#include "platform/system/messages.h"
#include "platform/widgets/dbgrid.h"
#include "platform/widgets/dbtree.h"

#include <QApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace zl24;

namespace {

QIcon Picture(int i)
{
    QPixmap pm(8, 8);
    pm.fill(QColor::fromHsv(i * 60 % 360, 200, 200));
    return QIcon(pm);
}

class Tree : public ::testing::Test {
protected:
    void SetUp() override
    {
        t.setFieldDefs({{QStringLiteral("ID"), FieldType::Int32},
                        {QStringLiteral("Parent_ID"), FieldType::Int32},
                        {QStringLiteral("Name"), FieldType::String, 40},
                        {QStringLiteral("icon"), FieldType::Int32}});
        t.open();
        const QVariant null;
        t.appendRowRaw({1, 0, QStringLiteral("Verträge"), 1});
        t.appendRowRaw({2, 1, QStringLiteral("Policen"), 2});
        t.appendRowRaw({3, 2, QStringLiteral("Archiv"), 0});
        t.appendRowRaw({4, 99, QStringLiteral("Waise"), 0});     // unknown parent
        t.appendRowRaw({5, 5, QStringLiteral("Selbst"), 0});     // its own parent
        t.appendRowRaw({6, 7, QStringLiteral("Kreis A"), 0});    // a loop of two
        t.appendRowRaw({7, 6, QStringLiteral("Kreis B"), null});
        t.first();
        ds.setTable(&t);
        auto* layout = new QVBoxLayout(&window);
        tree = new DbTreeList(&window);
        layout->addWidget(tree);
        tree->setFields(QStringLiteral("ID"), QStringLiteral("parent_id"), QStringLiteral("Name"), QStringLiteral("icon"));
        tree->setIcons(Picture, 4);
        tree->setDataSource(&ds);
        window.resize(300, 400);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, zl24::test::kWaitMs));
    }
    void TearDown() override { ds.setTable(nullptr); }

    QTreeWidgetItem* Item(qint64 key) { return tree->itemOfKey(key); }
    qint64 ParentKey(qint64 key)
    {
        QTreeWidgetItem* item = Item(key);
        return item ? DbTreeList::KeyOf(item->parent()) : -1;
    }
    QList<qint64> TopKeys()
    {
        QList<qint64> keys;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            keys << DbTreeList::KeyOf(tree->topLevelItem(i));
        return keys;
    }
    void Click(qint64 key)
    {
        QTreeWidgetItem* item = Item(key);
        ASSERT_TRUE(item);
        tree->scrollToItem(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    }
    void AddRow(int id, int parent, const QString& name)
    {
        t.append();
        t[QStringLiteral("ID")].setAsInteger(id);
        t[QStringLiteral("Parent_ID")].setAsInteger(parent);
        t[QStringLiteral("Name")].setAsString(name);
        t.post();
    }
    qint64 TableKey() { return t[QStringLiteral("ID")].asLargeInt(); }
    // A drop of the data at a point of the tree's viewport.
    void Drop(QMimeData* mime, const QPoint& at)
    {
        QDragEnterEvent enter(at, Qt::MoveAction, mime, Qt::LeftButton, {});
        QApplication::sendEvent(tree->viewport(), &enter);
        QDragMoveEvent move(at, Qt::MoveAction, mime, Qt::LeftButton, {});
        QApplication::sendEvent(tree->viewport(), &move);
        QDropEvent drop(QPointF(at), Qt::MoveAction, mime, Qt::LeftButton, {});
        QApplication::sendEvent(tree->viewport(), &drop);
    }

    MemTable t{QStringLiteral("Ordner")};
    DbDataSource ds;
    QWidget window;
    DbTreeList* tree = nullptr;
    RecordingPresenter messages;
};

TEST_F(Tree, NestsRowsUnderTheirParentsAndPutsStrayRowsOnTop)
{
    EXPECT_EQ(TopKeys(), (QList<qint64>{1, 4, 5, 6, 7}));
    EXPECT_EQ(ParentKey(2), 1);
    EXPECT_EQ(ParentKey(3), 2);
    EXPECT_EQ(Item(2)->text(DbTreeList::TextColumn), QStringLiteral("Policen"));
    EXPECT_EQ(Item(2)->data(DbTreeList::IconColumn, Qt::UserRole).toInt(), 2);
    EXPECT_EQ(Item(2)->icon(DbTreeList::TextColumn).pixmap(8).toImage().pixelColor(4, 4),
              Picture(2).pixmap(8).toImage().pixelColor(4, 4));
    EXPECT_TRUE(Item(1)->isExpanded());
    EXPECT_TRUE(Item(2)->isExpanded());
    EXPECT_TRUE(tree->isColumnHidden(DbTreeList::IconColumn));
    EXPECT_EQ(tree->currentKey(), 1);   // the table's current row
}

TEST_F(Tree, FollowsInsertsEditsMovesAndDeletesOfTheTable)
{
    Item(1)->setExpanded(false);
    QTreeWidgetItem* policen = Item(2);

    AddRow(8, 4, QStringLiteral("Neu"));
    EXPECT_EQ(ParentKey(8), 4);
    EXPECT_EQ(tree->currentKey(), 8);
    EXPECT_FALSE(Item(1)->isExpanded());   // folded items stay folded
    EXPECT_TRUE(Item(4)->isExpanded());

    // A changed name is shown in the same item, once posted.
    ASSERT_TRUE(t.locate(QStringLiteral("ID"), 2));
    policen = Item(2);
    t.edit();
    t[QStringLiteral("Name")].setAsString(QStringLiteral("Policen neu"));
    t[QStringLiteral("icon")].setAsInteger(3);
    EXPECT_EQ(Item(2)->text(0), QStringLiteral("Policen"));
    t.post();
    EXPECT_EQ(Item(2), policen);
    EXPECT_EQ(policen->text(0), QStringLiteral("Policen neu"));
    EXPECT_EQ(policen->data(DbTreeList::IconColumn, Qt::UserRole).toInt(), 3);

    // Another parent moves the item, and the current item with it.
    t.edit();
    t[QStringLiteral("Parent_ID")].setAsInteger(4);
    t.post();
    EXPECT_EQ(ParentKey(2), 4);
    EXPECT_EQ(ParentKey(3), 2);
    EXPECT_EQ(tree->currentKey(), 2);

    ASSERT_TRUE(t.locate(QStringLiteral("ID"), 5));
    t.deleteRecord();
    EXPECT_EQ(Item(5), nullptr);
    EXPECT_EQ(tree->currentKey(), TableKey());

    // Rows changed while the controls are off show when they come on again.
    t.disableControls();
    AddRow(9, 1, QStringLiteral("Still"));
    EXPECT_EQ(Item(9), nullptr);
    t.enableControls();
    EXPECT_EQ(ParentKey(9), 1);

    t.close();
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    t.open();
    EXPECT_EQ(ParentKey(9), 1);   // opened again: its rows are back
}

TEST_F(Tree, CurrentItemAndTableRowFollowEachOther)
{
    QSignalSpy chosen(tree, &DbTreeList::currentKeyChanged);
    ASSERT_TRUE(t.locate(QStringLiteral("ID"), 3));
    EXPECT_EQ(tree->currentKey(), 3);
    EXPECT_EQ(chosen.count(), 0);   // a move by code is no choice of the user

    // Choosing an item moves the table, posting a pending edit first.
    t.edit();
    t[QStringLiteral("Name")].setAsString(QStringLiteral("Altablage"));
    Click(4);
    EXPECT_EQ(t.state(), TableState::Browse);
    EXPECT_EQ(TableKey(), 4);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.first().first().toLongLong(), 4);
    EXPECT_EQ(Item(3)->text(0), QStringLiteral("Altablage"));
}

TEST_F(Tree, FindTextKeepsMatchesAndTheirAncestors)
{
    tree->setFindText(QStringLiteral("ARCH"));
    EXPECT_FALSE(Item(3)->isHidden());
    EXPECT_FALSE(Item(2)->isHidden());
    EXPECT_FALSE(Item(1)->isHidden());
    for (qint64 other : {4, 5, 6, 7})
        EXPECT_TRUE(Item(other)->isHidden()) << other;
    // A rebuilt tree keeps filtering; a matching parent does not keep its other children.
    AddRow(8, 1, QStringLiteral("Anderes"));
    EXPECT_TRUE(Item(8)->isHidden());
    tree->setFindText(QStringLiteral("verträge"));
    EXPECT_FALSE(Item(1)->isHidden());
    EXPECT_TRUE(Item(2)->isHidden());
    tree->setFindText(QString());
    for (qint64 key : {1, 2, 3, 4, 5, 6, 7, 8})
        EXPECT_FALSE(Item(key)->isHidden()) << key;
}

// A grid row dragged onto the tree: the grid's drag data, dropped on or beside an item.
TEST_F(Tree, DropOfAGridRowOntoAnItemReportsPayloadAndKey)
{
    MemTable docs{QStringLiteral("Dokumente")};
    docs.setFieldDefs({{QStringLiteral("Dok_ID"), FieldType::Int32}, {QStringLiteral("Name"), FieldType::String, 40}});
    docs.open();
    docs.appendRowRaw({41, QStringLiteral("Brief")});
    docs.appendRowRaw({QVariant(), QStringLiteral("Ungespeichert")});
    docs.first();
    DbDataSource docSource(&docs);
    DbGridView grid(&docSource);
    EXPECT_EQ(grid.rowMimeData(0), nullptr);   // rows are not dragged until asked
    grid.setRowDragField(QStringLiteral("dok_id"));
    EXPECT_EQ(grid.rowMimeData(1), nullptr);   // no key, nothing to drag
    EXPECT_EQ(grid.rowMimeData(5), nullptr);

    QSignalSpy dropped(tree, &DbTreeList::rowDropped);
    const QRect policen = tree->visualItemRect(Item(2));
    const QRect last = tree->visualItemRect(Item(7));
    struct Case {
        const char* name;
        QPoint at;
        bool gridRow;
        qint64 key;   // 0: nothing reported
    };
    const Case cases[] = {
        {"onto an item", policen.center(), true, 2},
        {"on the upper edge of an item", QPoint(policen.center().x(), policen.top()), true, 0},
        {"below the last item", QPoint(last.center().x(), last.bottom() + 20), true, 0},
        {"other data onto an item", policen.center(), false, 0},
    };
    for (const Case& c : cases) {
        dropped.clear();
        QMimeData* mime = c.gridRow ? grid.rowMimeData(0) : new QMimeData;
        ASSERT_TRUE(mime) << c.name;
        if (!c.gridRow)
            mime->setText(QStringLiteral("41"));
        Drop(mime, c.at);
        delete mime;
        if (c.key == 0) {
            EXPECT_EQ(dropped.count(), 0) << c.name;
            continue;
        }
        ASSERT_EQ(dropped.count(), 1) << c.name;
        EXPECT_EQ(dropped.first().at(0).toString(), QStringLiteral("41")) << c.name;
        EXPECT_EQ(dropped.first().at(1).toLongLong(), c.key) << c.name;
    }
    docSource.setTable(nullptr);
}

TEST_F(Tree, EditInPlaceWritesTheRowAndPostsIt)
{
    QSignalSpy written(tree, &DbTreeList::valueWritten);
    tree->setEditTriggers(QAbstractItemView::EditKeyPressed);
    Click(3);
    tree->editItem(Item(3), DbTreeList::TextColumn);
    auto* editor = tree->viewport()->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Altablage"));
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();   // the view commits its editor after the key
    ASSERT_TRUE(t.locate(QStringLiteral("ID"), 3));
    EXPECT_EQ(t[QStringLiteral("Name")].asString(), QStringLiteral("Altablage"));
    EXPECT_EQ(t.state(), TableState::Browse);
    ASSERT_EQ(written.count(), 1);
    EXPECT_EQ(written.first().first().toLongLong(), 3);

    // The icon column's choice writes the icon field and the item shows its picture.
    Item(2)->setData(DbTreeList::IconColumn, Qt::UserRole, 3);
    ASSERT_TRUE(t.locate(QStringLiteral("ID"), 2));
    EXPECT_EQ(t[QStringLiteral("icon")].asInteger(), 3);
    EXPECT_EQ(Item(2)->icon(DbTreeList::TextColumn).pixmap(8).toImage().pixelColor(4, 4),
              Picture(3).pixmap(8).toImage().pixelColor(4, 4));

    // A value the field refuses: its message, the row unchanged, the item shows it again.
    t[QStringLiteral("Name")].onValidate = [](Field&, const QVariant& v) {
        if (v.toString().isEmpty())
            throw DataError(QStringLiteral("Bitte einen Namen eingeben."));
    };
    written.clear();
    Item(2)->setText(DbTreeList::TextColumn, QString());
    EXPECT_EQ(messages.lastText(), QStringLiteral("Bitte einen Namen eingeben."));
    EXPECT_EQ(t.state(), TableState::Browse);
    EXPECT_EQ(t[QStringLiteral("Name")].asString(), QStringLiteral("Policen"));
    EXPECT_EQ(Item(2)->text(DbTreeList::TextColumn), QStringLiteral("Policen"));
    EXPECT_EQ(written.count(), 0);
}

}  // namespace
