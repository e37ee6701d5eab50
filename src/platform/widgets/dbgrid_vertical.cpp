/*
 * Shows table fields as rows of a tree, with the caption in column 0 and values from column 1 on:
 * one value column for the current record, or one per record. Signals of the data source lead to
 * refresh(), which copies texts from the table into the items. Edits travel the other way: the
 * delegate hands its text to writeCell(), which changes the table and then refreshes. The row
 * index given out by addRow() is a position in m_rows and is also stored on the item, which is how
 * a model index finds its field again.
 */
#include "platform/widgets/dbgrid.h"

#include "platform/system/messages.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QStyledItemDelegate>

namespace zl24 {

// ---------------------------------------------------------------------------------
// DbVerticalGrid

namespace {

constexpr int kRowRole = Qt::UserRole + 1;   // row index on column 0 of a field row; -1 on categories

// Cell editor of the vertical grid: starts with the field's edit text and writes through
// the grid (never into the item itself).
class VerticalGridDelegate : public QStyledItemDelegate {
public:
    explicit VerticalGridDelegate(DbVerticalGrid* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        const int row = rowOf(index);
        // Tree column 1 is value column 0, hence the minus one. The items carry the editable flag
        // throughout, so returning no editor here is what blocks captions, categories and
        // read-only fields.
        if (row < 0 || index.column() < 1 || !m_grid->cellEditable(row, index.column() - 1))
            return nullptr;
        auto* e = new QLineEdit(parent);
        e->setFrame(false);
        return e;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        if (auto* e = qobject_cast<QLineEdit*>(editor))
            e->setText(m_grid->editText(rowOf(index), index.column() - 1));
    }
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        // The model argument stays unused: the item gets its new text from refresh(), after the
        // table has taken the value.
        if (auto* e = qobject_cast<QLineEdit*>(editor))
            m_grid->writeCell(rowOf(index), index.column() - 1, e->text());
    }

private:
    static int rowOf(const QModelIndex& index)
    {
        // The role is set on column 0 alone, so the lookup goes through the sibling there,
        // whichever column is being edited.
        const QVariant v = index.sibling(index.row(), 0).data(kRowRole);
        return v.isValid() ? v.toInt() : -1;
    }
    DbVerticalGrid* m_grid;
};

}  // namespace

DbVerticalGrid::DbVerticalGrid(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(2);
    setRootIsDecorated(true);
    setItemDelegate(new VerticalGridDelegate(this));
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    header()->setStretchLastSection(true);
}

DbVerticalGrid::DbVerticalGrid(DbDataSource* source, QWidget* parent) : DbVerticalGrid(parent)
{
    setDataSource(source);
}

DbVerticalGrid::~DbVerticalGrid()
{
    // Cut here because QObject would drop these connections only in its own destructor, when
    // m_rows is already gone and refresh() must not run any more.
    disconnect(m_dataConn);
    disconnect(m_tableConn);
    disconnect(m_destroyConn);
}

void DbVerticalGrid::setDataSource(DbDataSource* source)
{
    if (source == m_source)
        return;
    disconnect(m_dataConn);
    disconnect(m_tableConn);
    disconnect(m_destroyConn);
    m_source = source;
    if (source) {
        m_dataConn = connect(source, &DbDataSource::dataChanged, this, [this](Field*) { refresh(); });
        m_tableConn = connect(source, &DbDataSource::tableChanged, this, &DbVerticalGrid::refresh);
        m_destroyConn = connect(source, &QObject::destroyed, this, [this] {
            // When destroyed is emitted the DbDataSource part no longer exists, so the pointer
            // must be cleared before refresh() could call table() on it.
            m_source = nullptr;
            refresh();
        });
    }
    refresh();
}

int DbVerticalGrid::addCategory(const QString& caption)
{
    auto* it = new QTreeWidgetItem(this);
    it->setText(0, caption);
    // The -1 marks the item as no field row; rowField() finds nothing for it.
    it->setData(0, kRowRole, -1);
    it->setFirstColumnSpanned(true);
    QFont f = font();
    f.setBold(true);
    it->setFont(0, f);
    // Enabled but not selectable or editable: a category can be folded, nothing more.
    it->setFlags(Qt::ItemIsEnabled);
    it->setExpanded(true);
    m_categories.push_back(it);
    return int(m_categories.size()) - 1;
}

int DbVerticalGrid::addRow(const QString& fieldName, const QString& caption, int category)
{
    QTreeWidgetItem* parent = categoryItem(category);
    auto* it = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    // Taken before the push_back, so the third row gets index 2. Indexes stay valid until
    // clearRows(), as rows are not removed singly.
    const int row = int(m_rows.size());
    it->setData(0, kRowRole, row);
    it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
    m_rows.push_back({fieldName, caption, it});
    // Adding a row opens its category again, even if the user had folded it.
    if (parent)
        parent->setExpanded(true);
    refresh();
    return row;
}

void DbVerticalGrid::clearRows()
{
    // clear() deletes the items, so both lists of raw pointers must be emptied along with it.
    // Numbering then starts again at 0; the data source stays connected.
    clear();
    m_rows.clear();
    m_categories.clear();
}

QTreeWidgetItem* DbVerticalGrid::rowItem(int row) const
{
    return row >= 0 && row < rowCount() ? m_rows[size_t(row)].item : nullptr;
}

QTreeWidgetItem* DbVerticalGrid::categoryItem(int category) const
{
    return category >= 0 && category < int(m_categories.size()) ? m_categories[size_t(category)] : nullptr;
}

void DbVerticalGrid::setRowVisible(int row, bool on)
{
    if (QTreeWidgetItem* it = rowItem(row))
        it->setHidden(!on);
}

void DbVerticalGrid::setRecordColumns(bool on)
{
    m_recordColumns = on;
    refresh();
}

void DbVerticalGrid::setReadOnly(bool on)
{
    // Needs no refresh, as cellEditable() reads the flag at each attempt. An editor already open
    // is refused when it calls writeCell().
    m_readOnly = on;
}

Field* DbVerticalGrid::rowField(int row) const
{
    MemTable* t = m_source ? m_source->table() : nullptr;
    if (!t || row < 0 || row >= rowCount())
        return nullptr;
    // Looked up by name on each call, so no Field pointer is kept that could outlive a change of
    // table.
    return t->findField(m_rows[size_t(row)].field);
}

QString DbVerticalGrid::valueText(int row, int valueColumn) const
{
    const QTreeWidgetItem* it = rowItem(row);
    return it ? it->text(valueColumn + 1) : QString();
}

bool DbVerticalGrid::cellEditable(int row, int valueColumn) const
{
    if (m_readOnly || !m_source)
        return false;
    MemTable* t = m_source->table();
    const Field* f = rowField(row);
    if (!t || !t->active() || !f || f->kind() != FieldKind::Data || f->readOnly)
        return false;
    // In other states a cell opens only if the source allows automatic editing; writeCell() then
    // calls EnsureEditing before it stores the text.
    const bool editing = t->state() == TableState::Edit || t->state() == TableState::Insert;
    if (!editing && !m_source->autoEdit())
        return false;
    // With three records the value columns 0 to 2 are valid. In single-record mode only 0 is.
    if (m_recordColumns)
        return valueColumn >= 0 && valueColumn < t->recordCount();
    return valueColumn == 0;
}

QString DbVerticalGrid::editText(int row, int valueColumn) const
{
    MemTable* t = m_source ? m_source->table() : nullptr;
    const Field* f = rowField(row);
    if (!t || !f || !t->active())
        return QString();
    try {
        return m_recordColumns ? t->rowEditText(valueColumn, f->index()) : f->editText();
    } catch (const std::exception&) {
        return QString();
    }
}

bool DbVerticalGrid::writeCell(int row, int valueColumn, const QString& text)
{
    // Checked again because the table's state may have changed since the editor was opened. It
    // also guarantees that table and field exist below.
    if (!cellEditable(row, valueColumn))
        return false;
    MemTable& t = *m_source->table();
    Field* f = rowField(row);
    try {
        // Record numbers start at 1, value columns at 0: column 2 belongs to record 3. The move
        // must come before the edit, or the text would land in the previously current record.
        if (m_recordColumns && t.recNo() != valueColumn + 1)
            t.setRecNo(valueColumn + 1);
        EnsureEditing(t);
        SetFieldText(*f, text);
    } catch (const std::exception& e) {
        Messages::ShowException(ErrorText(e));
        // Puts the table's value back on display after the failed write.
        refresh();
        return false;
    }
    refresh();
    return true;
}

void DbVerticalGrid::refresh()
{
    MemTable* t = m_source ? m_source->table() : nullptr;
    if (t && t->controlsDisabled())
        return;
    const bool active = t && t->active();
    const int records = active ? t->recordCount() : 0;
    // A closed table in record mode gives 0, leaving just the caption column; three open records
    // give four tree columns.
    const int values = m_recordColumns ? records : 1;
    if (columnCount() != values + 1)
        setColumnCount(values + 1);
    for (int r = 0; r < rowCount(); ++r) {
        Row& row = m_rows[size_t(r)];
        const Field* f = t ? t->findField(row.field) : nullptr;
        QString caption = row.caption;
        // The row's own caption wins, then the field's display label, then its name; the
        // configured field name remains when the field is not found.
        if (caption.isEmpty())
            caption = f ? (f->displayLabel.isEmpty() ? f->name() : f->displayLabel) : row.field;
        if (row.item->text(0) != caption)
            row.item->setText(0, caption);
        for (int c = 0; c < values; ++c) {
            QString text;
            if (active && f) {
                try {
                    text = m_recordColumns ? t->rowDisplayText(c, f->index()) : f->displayText();
                } catch (const std::exception&) {
                    // A failing value blanks its own cell only, and the loop carries on with the
                    // others.
                    text.clear();
                }
            }
            if (row.item->text(c + 1) != text)
                row.item->setText(c + 1, text);
        }
    }
}

}  // namespace zl24
