/*
 * Turns flat table rows, linked by key and parent key, into a tree and keeps its current item in
 * step with the table's current record. Table signals lead to refresh(), which updates items in
 * place or, if the key and parent pairs have changed, builds them anew, then applies the find text
 * and selects the current record's item. In the other direction, choosing an item moves the table
 * and editing one posts the row. m_updating is raised while the code itself changes items, so that
 * their signals do not act back on the table.
 */
#include "platform/widgets/dbtree.h"

#include "platform/system/messages.h"
#include "platform/widgets/dbgrid.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QHash>
#include <QMimeData>
#include <QSet>
#include <QStyledItemDelegate>

namespace zl24 {

namespace {

// The icon column: a choice of the tree's icons, written as the item's value.
class IconChoiceDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Both are filled by DbTreeList::setIcons(); until then the box has no entries.
    std::function<QIcon(int)> icon;
    int count = 0;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* box = new QComboBox(parent);
        // Entry i stands at position i, so the box's current index is itself the stored icon
        // number.
        for (int i = 0; i < count; ++i)
            box->addItem(icon ? icon(i) : QIcon(), QString::number(i), i);
        return box;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        // A stored number outside the list leaves the box without a choice: with three icons, a 7
        // gives index -1, and setModelData() then writes nothing.
        static_cast<QComboBox*>(editor)->setCurrentIndex(index.data(Qt::UserRole).toInt());
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        const int chosen = static_cast<QComboBox*>(editor)->currentIndex();
        // Stored under the user role, where showValues() keeps the number too. The change raises
        // itemChanged, and writeBack() carries it to the table.
        if (chosen >= 0)
            model->setData(index, chosen, Qt::UserRole);
    }
};

// Null and invalid values become 0, which build() reads as having no parent.
qint64 KeyValue(const QVariant& v) { return v.isValid() && !v.isNull() ? v.toLongLong() : 0; }

}  // namespace

DbTreeList::DbTreeList(QWidget* parent) : QTreeWidget(parent)
{
    setColumnCount(2);
    setColumnHidden(IconColumn, true);
    setItemDelegateForColumn(IconColumn, new IconChoiceDelegate(this));
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // The signal also fires when followRecord() or build() changes the current item; only a
        // choice made outside such an update may move the table.
        if (!m_updating)
            chooseItem(item);
    });
    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (!m_updating)
            writeBack(item, column);
    });
}

DbTreeList::~DbTreeList()
{
    // After this destructor the members are gone, so a late table signal must not reach refresh()
    // any more.
    disconnect(m_dataConn);
    disconnect(m_tableConn);
}

void DbTreeList::setDataSource(DbDataSource* source)
{
    // Dropped even when the source is the same one, otherwise a second call would connect twice.
    disconnect(m_dataConn);
    disconnect(m_tableConn);
    m_source = source;
    if (source) {
        // Only whole-record changes (move, post, cancel, delete, open, close) can change
        // what the tree shows: its values are those of the stored rows.
        m_dataConn = connect(source, &DbDataSource::dataChanged, this, [this](Field* f) {
            if (!f)
                refresh();
        });
        // Another table may happen to have the same keys and parents, so the items are built anew
        // instead of being compared.
        m_tableConn = connect(source, &DbDataSource::tableChanged, this, [this] { rebuild(); });
    }
    rebuild();
}

void DbTreeList::setFields(const QString& keyField, const QString& parentField, const QString& textField,
                           const QString& iconField)
{
    m_keyField = keyField;
    m_parentField = parentField;
    m_textField = textField;
    m_iconField = iconField;
    rebuild();
}

void DbTreeList::setIcons(std::function<QIcon(int)> icon, int count)
{
    m_icon = std::move(icon);
    m_iconCount = count;
    // IconChoiceDelegate has no Q_OBJECT, so qobject_cast could not tell it apart; the check also
    // covers a delegate that was replaced.
    if (auto* d = dynamic_cast<IconChoiceDelegate*>(itemDelegateForColumn(IconColumn))) {
        d->icon = m_icon;
        d->count = count;
    }
    // In-place updates fetch an icon only when its number changes or it is missing, so a new icon
    // function needs new items.
    rebuild();
}

qint64 DbTreeList::KeyOf(const QTreeWidgetItem* item) { return item ? item->data(TextColumn, Qt::UserRole).toLongLong() : 0; }

QTreeWidgetItem* DbTreeList::itemOfKey(qint64 key) const
{
    // Walks the whole tree, hidden items included, and returns the first match in tree order. The
    // iterator takes a non-const widget, hence the cast.
    for (QTreeWidgetItemIterator it(const_cast<DbTreeList*>(this)); *it; ++it)
        if (KeyOf(*it) == key)
            return *it;
    return nullptr;
}

std::vector<DbTreeList::Row> DbTreeList::readRows() const
{
    std::vector<Row> rows;
    const MemTable* t = m_source ? m_source->table() : nullptr;
    if (!t || !t->active())
        return rows;
    const Field* key = t->findField(m_keyField);
    const Field* parent = t->findField(m_parentField);
    const Field* text = t->findField(m_textField);
    const Field* icon = m_iconField.isEmpty() ? nullptr : t->findField(m_iconField);
    // Key, parent and text must each be stored fields with a slot; otherwise the tree stays empty.
    // The icon field is optional, and its number falls back to 0.
    if (!key || !parent || !text || key->slot() < 0 || parent->slot() < 0 || text->slot() < 0)
        return rows;
    rows.reserve(t->allRowCount());
    for (int r = 0; r < t->allRowCount(); ++r) {
        const QList<QVariant> v = t->allRowValues(r);
        Row row;
        row.key = KeyValue(v.value(key->slot()));
        row.parent = KeyValue(v.value(parent->slot()));
        row.text = v.value(text->slot()).toString();
        row.icon = icon && icon->slot() >= 0 ? v.value(icon->slot()).toInt() : 0;
        rows.push_back(std::move(row));
    }
    return rows;
}

void DbTreeList::rebuild()
{
    // An empty shape matches no non-empty row list, so the next refresh() builds. If controls are
    // disabled now, the cleared shape stays and forces the build later.
    m_shape.clear();
    refresh();
}

void DbTreeList::refresh()
{
    const MemTable* t = m_source ? m_source->table() : nullptr;
    if (t && t->controlsDisabled())
        return;   // the end of disabled controls tells again
    const std::vector<Row> rows = readRows();
    std::vector<std::pair<qint64, qint64>> shape;
    shape.reserve(rows.size());
    for (const Row& r : rows)
        shape.emplace_back(r.key, r.parent);
    // The shape holds the key and parent pairs in row order. Moving row 5 from parent 1 to parent
    // 2, or sorting the rows differently, builds anew; renaming row 5 does not.
    if (rows.empty() || shape != m_shape) {
        build(rows);
        m_shape = std::move(shape);
    } else {
        // Same rows under the same parents: texts and icons in place, editors stay.
        QHash<qint64, QTreeWidgetItem*> items;
        for (QTreeWidgetItemIterator it(this); *it; ++it)
            items.insert(KeyOf(*it), *it);
        // Without this, setting a text would raise itemChanged and writeBack() would post it to
        // the table.
        ++m_updating;
        for (const Row& r : rows)
            if (QTreeWidgetItem* item = items.value(r.key))
                showValues(item, r);
        --m_updating;
    }
    // Runs after both branches, because new items start out visible and a changed text may match
    // differently.
    applyFind();
    followRecord();
}

void DbTreeList::showValues(QTreeWidgetItem* item, const Row& row)
{
    if (item->text(TextColumn) != row.text)
        item->setText(TextColumn, row.text);
    if (m_iconField.isEmpty() || !m_icon)
        return;
    // A new item has no stored number, which reads as 0 and equals icon 0. The test for a missing
    // icon is what gets such an item its first picture.
    if (item->data(IconColumn, Qt::UserRole).toInt() != row.icon || item->icon(TextColumn).isNull()) {
        const QIcon icon = m_icon(row.icon);
        item->setIcon(TextColumn, icon);
        item->setIcon(IconColumn, icon);
        item->setData(IconColumn, Qt::UserRole, row.icon);
    }
}

void DbTreeList::build(const std::vector<Row>& rows)
{
    // Folded items stay folded; new ones come unfolded.
    QSet<qint64> folded;
    // Must be collected before clear() deletes the items. Leaves are passed over, since they count
    // as not expanded without having been folded.
    for (QTreeWidgetItemIterator it(this); *it; ++it)
        if ((*it)->childCount() && !(*it)->isExpanded())
            folded.insert(KeyOf(*it));
    ++m_updating;
    clear();
    QHash<qint64, QTreeWidgetItem*> items;
    QHash<qint64, qint64> parentOf;
    std::vector<QTreeWidgetItem*> created;
    created.reserve(rows.size());
    for (const Row& r : rows) {
        auto* item = new QTreeWidgetItem;
        item->setData(TextColumn, Qt::UserRole, r.key);
        item->setFlags(item->flags() | Qt::ItemIsEditable | Qt::ItemIsDropEnabled);
        showValues(item, r);
        created.push_back(item);
        // Rows with a repeated key still get their own items, but the first one takes the
        // children.
        if (!items.contains(r.key)) {
            items.insert(r.key, item);
            parentOf.insert(r.key, r.parent);
        }
    }
    // A row whose parent is 0, unknown, itself or part of a loop goes to the top level.
    auto onTop = [&](const Row& r) {
        if (r.parent == 0 || r.parent == r.key || !items.contains(r.parent))
            return true;
        // Climbs from the parent until it meets the row itself, a root or an unknown key. For 5
        // under 2 under 0 it goes 2, then 0, and 5 becomes a child of 2. If 3 and 4 name each
        // other as parent, both go on top.
        qint64 up = r.parent;
        // The bound ends a climb that enters a loop the row is not part of: 7 under 3, with 3 and
        // 4 in a loop, never meets 7 again. Such a row goes on top as well.
        for (qsizetype steps = 0; steps <= parentOf.size(); ++steps) {
            if (up == r.key)
                return true;
            if (up == 0 || !parentOf.contains(up))
                return false;
            up = parentOf.value(up);
        }
        return true;
    };
    // A second pass, because a parent's row may come after its children. Siblings keep the order
    // of the rows.
    for (size_t i = 0; i < rows.size(); ++i) {
        if (onTop(rows[i]))
            addTopLevelItem(created[i]);
        else
            items.value(rows[i].parent)->addChild(created[i]);
    }
    // The view holds the expanded state, so it can be set only once the items are in the tree.
    for (QTreeWidgetItem* item : created)
        if (item->childCount())
            item->setExpanded(!folded.contains(KeyOf(item)));
    --m_updating;
}

void DbTreeList::setFindText(const QString& text)
{
    m_findText = text;
    applyFind();
}

void DbTreeList::applyFind()
{
    // Blanks around the text are ignored, and an empty text shows everything again.
    const QString needle = m_findText.trimmed();
    std::function<bool(QTreeWidgetItem*)> apply = [&](QTreeWidgetItem* item) {
        bool any = needle.isEmpty() || item->text(TextColumn).contains(needle, Qt::CaseInsensitive);
        for (int i = 0; i < item->childCount(); ++i)
            any = apply(item->child(i)) || any;
        item->setHidden(!any);
        return any;
    };
    ++m_updating;
    for (int i = 0; i < topLevelItemCount(); ++i)
        apply(topLevelItem(i));
    --m_updating;
}

void DbTreeList::followRecord()
{
    const MemTable* t = m_source ? m_source->table() : nullptr;
    const Field* key = t && t->active() && !t->isEmpty() ? t->findField(m_keyField) : nullptr;
    if (!key)
        return;
    QTreeWidgetItem* item = itemOfKey(KeyValue(key->value()));
    if (!item || item == currentItem())
        return;   // a row not yet posted has no item: the tree stays where it is
    // Keeps chooseItem() from treating the table's own move as a choice by the user.
    ++m_updating;
    setCurrentItem(item);
    --m_updating;
}

void DbTreeList::chooseItem(QTreeWidgetItem* item)
{
    MemTable* t = m_source ? m_source->table() : nullptr;
    if (!item || !t || !t->active())
        return;
    const qint64 key = KeyOf(item);
    try {
        // Comes before the move, so an exception here leaves the table on its record.
        t->checkBrowseMode();
        const Field* k = t->isEmpty() ? nullptr : t->findField(m_keyField);
        // No search is needed when the table already stands on the chosen key.
        if (!k || KeyValue(k->value()) != key)
            t->locate(m_keyField, key);
    } catch (const std::exception& e) {
        Messages::ShowException(ErrorText(e));
        // Takes the selection back to the record on which the table still stands.
        followRecord();
        return;
    }
    Q_EMIT currentKeyChanged(key);
}

void DbTreeList::writeBack(QTreeWidgetItem* item, int column)
{
    MemTable* t = m_source ? m_source->table() : nullptr;
    const QString field = column == TextColumn ? m_textField : column == IconColumn ? m_iconField : QString();
    if (!item || !t || !t->active() || field.isEmpty())
        return;
    const qint64 key = KeyOf(item);
    // Key and value are read before the table moves: locate() can lead to refresh(), which puts
    // the stored text back into the item or deletes the item in a rebuild. The item must not be
    // used after this.
    const QVariant value = column == TextColumn ? QVariant(item->text(TextColumn)) : item->data(IconColumn, Qt::UserRole);
    try {
        if (!t->locate(m_keyField, key))
            return;
        EnsureEditing(*t);
        if (column == TextColumn)
            (*t)[field].setAsString(value.toString());
        else
            (*t)[field].setAsInteger(value.toInt());
        // Each edit is posted at once, so the tree leaves no pending change behind.
        t->post();
    } catch (const std::exception& e) {
        // A failed store or post can leave the record in edit state; cancelling drops the
        // half-made change before the message appears.
        if (t->state() == TableState::Edit || t->state() == TableState::Insert)
            t->cancel();
        Messages::ShowException(ErrorText(e));
        refresh();   // the item shows the row's value again
        return;
    }
    Q_EMIT valueWritten(key);
}

QTreeWidgetItem* DbTreeList::itemOnPoint(const QPoint& pos) const
{
    QTreeWidgetItem* item = itemAt(pos);
    if (!item)
        return nullptr;
    const QRect rect = visualItemRect(item);
    // Strips at the top and bottom edge count as the gap between items. A height of 22 gives 4
    // pixels, so offsets 4 to 17 hit the item; a height of 8 is raised to 2 and one of 100 held at
    // 12.
    const int margin = qBound(2, qRound(rect.height() / 5.5), 12);
    if (pos.y() - rect.top() < margin || rect.bottom() - pos.y() < margin)
        return nullptr;   // between two items
    return item;
}

void DbTreeList::dragEnterEvent(QDragEnterEvent* event)
{
    // Every drag is taken; only a grid row dropped onto an item does something.
    event->acceptProposedAction();
}

// Accepted at every position, since the base class would judge the drag by its own model's data
// formats.
void DbTreeList::dragMoveEvent(QDragMoveEvent* event) { event->acceptProposedAction(); }

void DbTreeList::dropEvent(QDropEvent* event)
{
    // The base class is not called, so the view inserts no item of its own.
    event->acceptProposedAction();
    const QMimeData* mime = event->mimeData();
    if (!mime || !mime->hasFormat(DbGridView::RowMimeType()))
        return;
    QTreeWidgetItem* item = itemOnPoint(event->position().toPoint());
    if (!item)
        return;
    // Passes on the dragged row's data as UTF-8 text together with the target's key. The table is
    // not changed here; that is left to the receiver of the signal.
    Q_EMIT rowDropped(QString::fromUtf8(mime->data(DbGridView::RowMimeType())), KeyOf(item));
}

}  // namespace zl24
