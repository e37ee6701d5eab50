#include "platform/data/memtablemodel.h"

namespace zl24 {

MemTableModel::MemTableModel(MemTable& table, QObject* parent) : QAbstractTableModel(parent), m_table(table)
{
    shownColumns(m_columns, m_specOf);
    m_rows = shownRows();
    m_listener = m_table.addDataChangeListener([this](MemTable&, Field* f) { onDataChange(f); });
}

MemTableModel::~MemTableModel()
{
    m_table.removeDataChangeListener(m_listener);
}

// A closed table shows no rows.
int MemTableModel::shownRows() const
{
    return m_table.active() ? m_table.recordCount() : 0;
}

void MemTableModel::shownColumns(std::vector<int>& fields, std::vector<int>& specOf) const
{
    fields.clear();
    specOf.clear();
    if (m_spec.empty()) {
        for (int i = 0; i < m_table.fieldCount(); ++i)
            if (m_table.field(i).visible) {
                fields.push_back(i);
                specOf.push_back(-1);
            }
        return;
    }
    for (size_t c = 0; c < m_spec.size(); ++c) {
        if (!m_spec[c].visible)
            continue;
        if (const Field* f = m_table.findField(m_spec[c].field)) {
            fields.push_back(f->index());
            specOf.push_back(int(c));
        }
    }
}

Field* MemTableModel::fieldAt(int column) const
{
    // A table whose fields were made anew is read again at its next change.
    if (column < 0 || column >= int(m_columns.size()) || m_columns[size_t(column)] >= m_table.fieldCount())
        return nullptr;
    return &m_table.field(m_columns[size_t(column)]);
}

const MemTableModel::Column* MemTableModel::columnAt(int column) const
{
    if (column < 0 || column >= int(m_specOf.size()) || m_specOf[size_t(column)] < 0)
        return nullptr;
    return &m_spec[size_t(m_specOf[size_t(column)])];
}

int MemTableModel::columnOf(const QString& fieldName) const
{
    const Field* f = m_table.findField(fieldName);
    if (!f)
        return -1;
    for (size_t c = 0; c < m_columns.size(); ++c)
        if (m_columns[c] == f->index())
            return int(c);
    return -1;
}

void MemTableModel::setColumns(std::vector<Column> columns)
{
    m_spec = std::move(columns);
    reload();
}

void MemTableModel::setColumnVisible(const QString& fieldName, bool on)
{
    bool changed = false;
    for (Column& c : m_spec)
        if (c.field.compare(fieldName, Qt::CaseInsensitive) == 0 && c.visible != on) {
            c.visible = on;
            changed = true;
        }
    if (changed)
        reload();
}

int MemTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int MemTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QString MemTableModel::cellText(int column, const QVariant& value, const std::function<QString()>& displayText) const
{
    const Column* c = columnAt(column);
    if (!c)
        return displayText();
    if (!c->showText)
        return QString();
    QString text;
    const Field* f = fieldAt(column);
    if (f && FormatValue(f->type(), value, c->displayFormat, text))
        return text;
    return displayText();
}

QString MemTableModel::currentText(int column) const
{
    const Field* f = fieldAt(column);
    if (!f)
        return QString();
    return cellText(column, f->value(), [f] { return f->displayText(); });
}

QVariant MemTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows || index.column() >= int(m_columns.size()))
        return QVariant();
    const int fi = m_columns[size_t(index.column())];
    try {
        switch (role) {
        case Qt::DisplayRole:
            return cellText(index.column(), m_table.rowValue(index.row(), fi),
                            [&] { return m_table.rowDisplayText(index.row(), fi); });
        case Qt::EditRole:
            return m_table.rowValue(index.row(), fi);
        case Qt::DecorationRole: {
            const Column* c = columnAt(index.column());
            return c && c->decoration ? c->decoration(m_table.rowValue(index.row(), fi)) : QVariant();
        }
        default:
            return QVariant();
        }
    } catch (const std::exception&) {
        return QVariant();   // a view paints what it can; the error shows where the value is used
    }
}

bool MemTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    Field& f = m_table.field(m_columns[size_t(index.column())]);
    try {
        if (m_table.recNo() != index.row() + 1 || m_table.state() == TableState::Insert)
            m_table.setRecNo(index.row() + 1);
        m_table.edit();
        const bool text = f.type() == FieldType::String || f.type() == FieldType::Memo;
        if (!text && value.metaType().id() == QMetaType::QString)
            f.setAsString(value.toString());   // typed in: German number and date forms
        else
            f.setValue(value);
        m_table.post();
        return true;
    } catch (const DataError& e) {
        if (m_table.state() == TableState::Edit || m_table.state() == TableState::Insert)
            m_table.cancel();
        Q_EMIT dataError(e.message());
    } catch (const std::exception& e) {
        if (m_table.state() == TableState::Edit || m_table.state() == TableState::Insert)
            m_table.cancel();
        Q_EMIT dataError(QString::fromUtf8(e.what()));
    }
    return false;
}

QVariant MemTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return section + 1;
    if (const Column* c = columnAt(section))
        return c->caption;
    const Field* f = fieldAt(section);
    if (!f)
        return QVariant();
    return f->displayLabel.isEmpty() ? f->name() : f->displayLabel;
}

Qt::ItemFlags MemTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.column() >= int(m_columns.size()))
        return Qt::NoItemFlags;
    Qt::ItemFlags fl = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    const Field* f = fieldAt(index.column());
    if (f && f->kind() == FieldKind::Data && !f->readOnly)
        fl |= Qt::ItemIsEditable;
    return fl;
}

void MemTableModel::reload()
{
    beginResetModel();
    shownColumns(m_columns, m_specOf);
    m_rows = shownRows();
    endResetModel();
}

void MemTableModel::onDataChange(Field* field)
{
    if (field) {
        // One value of the current record changed (calculated fields may follow it).
        if (m_table.state() == TableState::Insert || m_columns.empty())
            return;
        const int row = m_table.recNo() - 1;
        if (row >= 0 && row < m_rows)
            Q_EMIT dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
        return;
    }
    std::vector<int> cols, specOf;
    shownColumns(cols, specOf);
    const int rows = shownRows();
    if (cols != m_columns || rows != m_rows) {
        reload();
        return;
    }
    if (m_rows > 0 && !m_columns.empty())
        Q_EMIT dataChanged(index(0, 0), index(m_rows - 1, int(m_columns.size()) - 1));
}

}  // namespace zl24
