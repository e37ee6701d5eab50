#pragma once
// A tree over a self-referencing table: one item per row of a DbDataSource's table,
// nested under the row whose key its parent field names (a parent of 0, an unknown
// parent or the row itself puts it on the top level).
//
// Column 0 shows the text field, optionally with the icon of the icon field; column 1
// (hidden until shown) shows the icon field and edits it through a choice of the icons.
// The icons come from the window (a function of the field's value), so the tree knows no
// pictures of its own.
//
// The tree follows the table through its source's notifications, never by polling:
// inserted, deleted or moved rows rebuild it (expansion and current item kept), changed
// texts and icons are written into the items in place. Its current item follows the
// table's current record, and choosing an item moves the record (posting a pending
// edit, as any move does). An item edited in place writes its text or icon into the row
// and posts it.
//
// The tree takes drops of grid rows (DbGridView::RowMimeType()): a drop onto an item
// reports the row's payload and the item's key; a drop beside the items reports nothing.
// A find text keeps the items whose text contains it (in any case) and their ancestors.
#include "platform/widgets/dbdatasource.h"

#include <QIcon>
#include <QPointer>
#include <QTreeWidget>
#include <functional>
#include <vector>

namespace zl24 {

class DbTreeList : public QTreeWidget {
    Q_OBJECT
public:
    static constexpr int TextColumn = 0;
    static constexpr int IconColumn = 1;

    explicit DbTreeList(QWidget* parent = nullptr);
    ~DbTreeList() override;

    void setDataSource(DbDataSource* source);
    DbDataSource* dataSource() const { return m_source.data(); }
    // The fields (matched without regard to case). The icon field may stay empty: no icons.
    void setFields(const QString& keyField, const QString& parentField, const QString& textField,
                   const QString& iconField = QString());
    // The icon of an icon field's value, and how many values the icon choice offers (0 to count - 1).
    void setIcons(std::function<QIcon(int value)> icon, int count);

    // The key of an item (0 for none) and the item of a key (null when there is none).
    static qint64 KeyOf(const QTreeWidgetItem* item);
    QTreeWidgetItem* itemOfKey(qint64 key) const;
    qint64 currentKey() const { return KeyOf(currentItem()); }

    // Keeps the items whose text contains text (in any case) and their ancestors; "" shows all.
    void setFindText(const QString& text);
    QString findText() const { return m_findText; }

    // Builds the items again from the table (the source's notifications do this by themselves).
    void rebuild();

Q_SIGNALS:
    // The user chose another item; the table already stands on its row.
    void currentKeyChanged(qint64 key);
    // A grid row was dropped onto the item of key: the row's payload.
    void rowDropped(const QString& payload, qint64 key);
    // An item edited in place was written into its row and posted.
    void valueWritten(qint64 key);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct Row {
        qint64 key = 0;
        qint64 parent = 0;
        QString text;
        int icon = 0;
    };
    std::vector<Row> readRows() const;
    void refresh();
    void build(const std::vector<Row>& rows);
    void showValues(QTreeWidgetItem* item, const Row& row);
    void applyFind();
    void followRecord();
    void chooseItem(QTreeWidgetItem* item);
    void writeBack(QTreeWidgetItem* item, int column);
    // The item under a point when the point lies on it (not on its upper or lower edge).
    QTreeWidgetItem* itemOnPoint(const QPoint& pos) const;

    QPointer<DbDataSource> m_source;
    QMetaObject::Connection m_dataConn, m_tableConn;
    QString m_keyField, m_parentField, m_textField, m_iconField;
    std::function<QIcon(int)> m_icon;
    int m_iconCount = 0;
    QString m_findText;
    std::vector<std::pair<qint64, qint64>> m_shape;   // key and parent per row, as built
    int m_updating = 0;   // items are being changed by the tree itself
};

}  // namespace zl24
