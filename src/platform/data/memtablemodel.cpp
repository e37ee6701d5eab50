/*
 * Lets Qt views show an in-memory table by keeping maps between the rows and columns a view counts
 * and the records and fields of the table. The column maps come first, then the row count, then
 * buildGroups, which reads the record count from m_rows and replaces it with the number of model
 * rows; the constructor and reload keep this order. Reads go from an index through m_columns and
 * recordRow to a field and a record. Edits go through the table, whose change listener calls
 * onDataChange, and that chooses between repainting cells and a full reset.
 */
#include "platform/data/memtablemodel.h"

#include <QHash>

#include <algorithm>
#include <atomic>

namespace zl24 {

// No reset signals are needed, since no view can be attached yet. The listener is added last, so
// onDataChange finds finished maps.
MemTableModel::MemTableModel(MemTable& table, QObject* parent) : QAbstractTableModel(parent), m_table(table)
{
    shownColumns(m_columns, m_specOf);
    columnsMade();
    m_rows = shownRows();
    buildGroups();
    m_listener = m_table.addDataChangeListener([this](MemTable&, Field* f) { onDataChange(f); });
}

MemTableModel::~MemTableModel()
{
    // The listener holds a bare this, so it has to go before the model does.
    m_table.removeDataChangeListener(m_listener);
}

// A closed table shows no rows.
int MemTableModel::shownRows() const
{
    return m_table.active() ? m_table.recordCount() : 0;
}

// Fills two parallel lists. It writes to its arguments, so that onDataChange can compare a fresh
// result with m_columns before touching it. Own columns for fields 4, 2 and 0 with the second one
// hidden give fields {4, 0} and specOf {0, 2}.
void MemTableModel::shownColumns(std::vector<int>& fields, std::vector<int>& specOf) const
{
    fields.clear();
    specOf.clear();
    if (m_spec.empty()) {
        for (int i = 0; i < m_table.fieldCount(); ++i)
            if (m_table.field(i).visible) {
                fields.push_back(i);
                // With -1 columnAt gives nullptr, and the field's own label and display text are
                // used.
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

// Has to follow each shownColumns that fills m_columns, because columnOf answers from the reverse
// map made here.
void MemTableModel::columnsMade()
{
    // One counter for all models, atomic so that models in different threads still get different
    // numbers. The first number handed out is 1.
    static std::atomic<quint64> generations{0};
    m_generation = ++generations;
    int fields = 0;
    for (int fi : m_columns)
        fields = std::max(fields, fi + 1);
    // Sized by the highest field shown. The first column wins when a field is shown twice:
    // m_columns {4, 0, 4} gives {1, -1, -1, -1, 0}.
    m_columnOfField.assign(size_t(fields), -1);
    for (size_t c = 0; c < m_columns.size(); ++c)
        if (m_columnOfField[size_t(m_columns[c])] < 0)
            m_columnOfField[size_t(m_columns[c])] = int(c);
}

// Gives -1 for an unknown field, a field not shown, and one whose index lies beyond the map
// because it came after the columns were made.
int MemTableModel::columnOf(const QString& fieldName) const
{
    const Field* f = m_table.findField(fieldName);
    if (!f || f->index() < 0 || size_t(f->index()) >= m_columnOfField.size())
        return -1;
    return m_columnOfField[size_t(f->index())];
}

void MemTableModel::setColumns(std::vector<Column> columns)
{
    // Pointers that columnAt handed out earlier point into the old list and end here.
    m_spec = std::move(columns);
    reload();
}

// Acts on own columns only; without them the loop finds nothing. Several columns may show the same
// field and are switched together.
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

// Cells have no children, so a valid parent has to give 0, as Qt expects of a table model.
int MemTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int MemTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

// The display format comes first and the column's text function last, on the formatted text. The
// display text is passed as a function so that it is only worked out when no format applies.
QString MemTableModel::cellText(int column, const QVariant& value, const std::function<QString()>& displayText) const
{
    const Column* c = columnAt(column);
    if (!c)
        return displayText();
    if (!c->showText)
        return QString();
    QString text;
    const Field* f = fieldAt(column);
    if (!f || !FormatValue(f->type(), value, c->displayFormat, text))
        text = displayText();
    if (c->text)
        return c->text(text);
    return text;
}

// Uses the column maps but not the row maps, so it can be asked while the table stands on a record
// that has no model row.
QString MemTableModel::currentText(int column) const
{
    const Field* f = fieldAt(column);
    if (!f)
        return QString();
    const Column* c = columnAt(column);
    if (!c)
        return f->displayText();   // the field's own text: no need to fetch the value twice
    // As cellText, with the field at hand (a filter asks this of every record).
    if (!c->showText)
        return QString();
    QString text;
    if (!FormatValue(f->type(), f->value(), c->displayFormat, text))
        text = f->displayText();
    if (c->text)
        return c->text(text);
    return text;
}

QVariant MemTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows || index.column() >= int(m_columns.size()))
        return QVariant();
    const int fi = m_columns[size_t(index.column())];
    const int row = recordRow(index.row());
    // The row was checked against m_rows above, so -1 can only mean a group row here.
    if (row < 0) {
        if (role == GroupValueRole)
            return groupValue(index.row());
        if (role != Qt::DisplayRole || index.column() != 0)
            return QVariant();
        // The heading uses the caption of the group field's column if that is shown and has one,
        // else the field's label or name. Caption "City", text "Bonn" and 3 records give "City:
        // Bonn (3)".
        const int gc = columnOf(m_groupField);
        const Field* gf = m_table.findField(m_groupField);
        QString caption = gc >= 0 ? headerData(gc, Qt::Horizontal).toString() : QString();
        if (caption.isEmpty() && gf)
            caption = gf->displayLabel.isEmpty() ? gf->name() : gf->displayLabel;
        return QStringLiteral("%1: %2 (%3)").arg(caption, groupText(index.row())).arg(groupCount(index.row()));
    }
    try {
        switch (role) {
        case Qt::DisplayRole:
            return cellText(index.column(), m_table.rowValue(row, fi), [&] { return m_table.rowDisplayText(row, fi); });
        case Qt::EditRole:
            return m_table.rowValue(row, fi);
        case Qt::DecorationRole: {
            const Column* c = columnAt(index.column());
            return c && c->decoration ? c->decoration(m_table.rowValue(row, fi)) : QVariant();
        }
        default:
            return QVariant();
        }
    } catch (const std::exception&) {
        return QVariant();   // a view paints what it can; the error shows where the value is used
    }
}

// Moves the table to the record, then edits, sets and posts. The views hear of the new value
// through the table's listener, so no dataChanged is sent here. A refused value ends in dataError
// and false.
bool MemTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // flags turns away an invalid index, group rows and fields that are read-only or not plain
    // data.
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    Field& f = m_table.field(m_columns[size_t(index.column())]);
    const int row = recordRow(index.row());
    try {
        // The table counts records from 1, recordRow from 0: record 4 is recNo 5. While inserting,
        // the current record is the new one, so an equal number does not mean the right record.
        if (m_table.recNo() != row + 1 || m_table.state() == TableState::Insert)
            m_table.setRecNo(row + 1);
        m_table.edit();
        const bool text = f.type() == FieldType::String || f.type() == FieldType::Memo;
        if (!text && value.metaType().id() == QMetaType::QString)
            f.setAsString(value.toString());   // typed in: German number and date forms
        else
            f.setValue(value);
        m_table.post();
        return true;
    } catch (const DataError& e) {
        // The error may come from setRecNo, before edit() was reached, so cancel only runs when an
        // edit is open.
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
    // Counts model rows, so group rows and pinned rows are numbered too.
    if (orientation == Qt::Vertical)
        return section + 1;
    // An own caption is returned even when it is empty; the group heading in data checks for that
    // itself.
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
    if (isGroupRow(index.row()))
        return fl;
    const Field* f = fieldAt(index.column());
    if (f && f->kind() == FieldKind::Data && !f->readOnly)
        fl |= Qt::ItemIsEditable;
    return fl;
}

// All maps change between begin and end, because views drop their indexes and selection at a reset
// and read everything again afterwards.
void MemTableModel::reload()
{
    beginResetModel();
    shownColumns(m_columns, m_specOf);
    columnsMade();
    m_rows = shownRows();
    buildGroups();
    endResetModel();
}

// With a field, one value of the current record changed; with nullptr, anything in the table may
// have, so the maps are checked before deciding on a reset.
void MemTableModel::onDataChange(Field* field)
{
    if (field) {
        // One value of the current record changed (calculated fields may follow it).
        if (m_table.state() == TableState::Insert || m_columns.empty())
            return;
        // The current record may have no model row, for which modelRow gives -1.
        const int row = modelRow(m_table.recNo() - 1);
        if (row >= 0 && row < m_rows)
            Q_EMIT dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
        return;
    }
    std::vector<int> cols, specOf;
    shownColumns(cols, specOf);
    const int rows = shownRows();
    // With a row map m_rows counts group rows as well, so the records are compared with
    // m_recordRow: 10 records in 3 groups make 13 rows, but 10 entries there.
    if (cols != m_columns || rows != (rowMapNeeded() ? int(m_recordRow.size()) : m_rows)) {
        reload();
        return;
    }
    if (rowMapNeeded()) {
        // The same number of records may still fall into other groups (a new filter or sort).
        std::vector<Group> before;
        before.swap(m_groups);
        std::vector<int> map, rec;
        map.swap(m_rowMap);
        rec.swap(m_recordRow);
        const int oldRows = m_rows;
        // buildGroups expects the plain record count here.
        m_rows = rows;
        buildGroups();
        bool same = before.size() == m_groups.size() && map == m_rowMap;
        for (size_t i = 0; same && i < before.size(); ++i)
            same = before[i].first == m_groups[i].first && before[i].count == m_groups[i].count &&
                   before[i].text == m_groups[i].text;
        if (!same) {
            // The old maps go back first, because until reload announces the reset the views still
            // count on the old rows.
            m_groups.swap(before);
            m_rowMap.swap(map);
            m_recordRow.swap(rec);
            m_rows = oldRows;
            reload();
            return;
        }
    }
    // Rows and columns are as before, so repainting is enough and the views keep their selection
    // and scroll position.
    if (m_rows > 0 && !m_columns.empty())
        Q_EMIT dataChanged(index(0, 0), index(m_rows - 1, int(m_columns.size()) - 1));
}

// ---- Grouping

void MemTableModel::setGroupField(const QString& fieldName)
{
    if (fieldName.compare(m_groupField, Qt::CaseInsensitive) == 0 && fieldName == m_groupField)
        return;
    m_groupField = fieldName;
    reload();
}

// Three records with the values A, A, B and the last one pinned give m_rowMap {2, -1, 0, 1, -2}
// and m_recordRow {2, 3, 0}, with m_rows going from 3 to 5 and m_pinnedShown 1.
void MemTableModel::buildGroups()
{
    m_groups.clear();
    m_rowMap.clear();
    m_recordRow.clear();
    m_pinnedShown = 0;
    // An empty m_rowMap tells recordRow and modelRow that model row and record are the same.
    if (!m_table.active() || !rowMapNeeded())
        return;
    const int records = m_rows;
    m_rowMap.reserve(size_t(records) + 16);
    m_recordRow.resize(size_t(records));

    // The pinned records that are visible, in pin order; without a filter every row is
    // visible, so pins of rows that are gone are dropped then.
    std::vector<char> pinned;
    if (!m_pinned.empty()) {
        // Bookmark to pin position, so that one pass over the records finds them all.
        QHash<const void*, int> order;
        for (size_t i = 0; i < m_pinned.size(); ++i)
            order.insert(m_pinned[i], int(i));
        // Per pin its record, -1 if it is not visible. Indexing by pin keeps the pin order: pins
        // found at records 7 and 2 put record 7 in row 0.
        std::vector<int> shown(m_pinned.size(), -1);
        pinned.assign(size_t(records), 0);
        for (int r = 0; r < records; ++r)
            if (const auto it = order.constFind(m_table.rowBookmark(r)); it != order.constEnd()) {
                shown[size_t(*it)] = r;
                pinned[size_t(r)] = 1;
            }
        if (!m_table.filtered()) {
            std::vector<const void*> kept;
            for (size_t i = 0; i < m_pinned.size(); ++i)
                if (shown[i] >= 0)
                    kept.push_back(m_pinned[i]);
            m_pinned.swap(kept);
        }
        for (int r : shown)
            if (r >= 0) {
                // The size before the push is the row this record gets.
                m_recordRow[size_t(r)] = int(m_rowMap.size());
                m_rowMap.push_back(r);
            }
        m_pinnedShown = int(m_rowMap.size());
    }

    // If the table lacks the group field, the map is still built, just without group rows.
    const Field* gf = m_groupField.isEmpty() ? nullptr : m_table.findField(m_groupField);
    const int fi = gf ? gf->index() : -1;
    for (int r = 0; r < records; ++r) {
        if (gf) {
            const QVariant v = m_table.rowValue(r, fi);
            // Only the previous group is compared, so A, A, B, A makes three groups. Validity is
            // compared too, to keep an empty value apart from a real one.
            if (m_groups.empty() || !(m_groups.back().value == v) || m_groups.back().value.isValid() != v.isValid()) {
                Group g;
                g.value = v;
                g.text = m_table.rowDisplayText(r, fi);
                g.first = r;
                m_groups.push_back(g);
                // Taken after the push, so the first group is -1; 0 would be a record.
                m_rowMap.push_back(-int(m_groups.size()));
            }
            // Counted before the pinned check, so a pinned record still counts in its group.
            ++m_groups.back().count;
        }
        if (!pinned.empty() && pinned[size_t(r)])
            continue;   // shown at the top
        m_recordRow[size_t(r)] = int(m_rowMap.size());
        m_rowMap.push_back(r);
    }
    m_rows = int(m_rowMap.size());
}

bool MemTableModel::isGroupRow(int row) const
{
    return !m_rowMap.empty() && row >= 0 && row < int(m_rowMap.size()) && m_rowMap[size_t(row)] < 0;
}

int MemTableModel::recordRow(int row) const
{
    if (row < 0 || row >= m_rows)
        return -1;
    if (m_rowMap.empty())
        return row;
    const int r = m_rowMap[size_t(row)];
    return r >= 0 ? r : -1;
}

int MemTableModel::modelRow(int record) const
{
    if (record < 0)
        return -1;
    if (m_rowMap.empty())
        return record < m_rows ? record : -1;
    return record < int(m_recordRow.size()) ? m_recordRow[size_t(record)] : -1;
}

QVariant MemTableModel::groupValue(int row) const
{
    // Undoes the encoding of buildGroups: -1 is group 0, -3 is group 2.
    return isGroupRow(row) ? m_groups[size_t(-m_rowMap[size_t(row)] - 1)].value : QVariant();
}

QString MemTableModel::groupText(int row) const
{
    return isGroupRow(row) ? m_groups[size_t(-m_rowMap[size_t(row)] - 1)].text : QString();
}

int MemTableModel::groupCount(int row) const
{
    return isGroupRow(row) ? m_groups[size_t(-m_rowMap[size_t(row)] - 1)].count : 0;
}

// A group is a run, so first and count describe it fully. The range includes pinned records, which
// are shown elsewhere.
std::pair<int, int> MemTableModel::groupRecords(int row) const
{
    if (!isGroupRow(row))
        return {-1, 0};
    const Group& g = m_groups[size_t(-m_rowMap[size_t(row)] - 1)];
    return {g.first, g.count};
}

}  // namespace zl24

namespace zl24 {

// ---- Pinned records

void MemTableModel::setRowPinned(int row, bool on)
{
    const int record = recordRow(row);
    if (record < 0)
        return;
    // Pins are kept as bookmarks, because record numbers shift with sort and filter.
    const void* bm = m_table.rowBookmark(record);
    const auto it = std::find(m_pinned.begin(), m_pinned.end(), bm);
    // Already as wanted. This keeps a record from being pinned twice and makes sure erase gets a
    // valid position.
    if (on == (it != m_pinned.end()))
        return;
    if (on)
        m_pinned.push_back(bm);
    else
        m_pinned.erase(it);
    reload();
}

bool MemTableModel::isPinnedRow(int row) const
{
    // m_pinnedShown can be less than the size of m_pinned while a filter hides pinned records.
    return row >= 0 && row < m_pinnedShown;
}

void MemTableModel::clearPinned()
{
    if (m_pinned.empty())
        return;
    m_pinned.clear();
    reload();
}

}  // namespace zl24
