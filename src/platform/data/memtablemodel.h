#pragma once
// A Qt item model over an in-memory table, so that any view can show it: one row per
// visible record (filter and sort apply; a closed table has none), one column per visible
// field in field order.
// DisplayRole gives the field's display text, EditRole its value; setData edits the
// record and posts it. The model follows the table's data changes.
//
// A grid may set its own columns instead: fields in the grid's order with their own
// captions and display formats, each shown or hidden; a column may give a decoration
// (an icon) for its value and no text. Columns whose field the table lacks are left out
// until it has one.
//
// Grouping: with a group field the rows of each run of equal values of that field (the
// table sorted by it) get a group row before them; a group row carries the group's value
// (GroupValueRole) and shows "<caption>: <text> (<count>)" in its first column. The
// table's records are then found at other model rows (recordRow, modelRow).
//
// Pinned records: records the user pins come first, in the order they were pinned, before
// all other rows and groups, whatever the sort; a filter still applies to them (a pinned
// record the filter hides comes back pinned). A pinned record still belongs to its group
// (groupRecords, groupCount) but is shown only at the top.
#include "platform/data/memtable.h"

#include <QAbstractTableModel>
#include <functional>
#include <vector>

namespace zl24 {

class MemTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The table must outlive the model.
    explicit MemTableModel(MemTable& table, QObject* parent = nullptr);
    ~MemTableModel() override;

    struct Column {
        QString field;
        QString caption;
        QString displayFormat;   // FormatFloat / FormatDateTime pattern; empty: the field's display text
        bool visible = true;
        bool showText = true;
        // DecorationRole of a cell from the field's value (e.g. an icon); empty: none.
        std::function<QVariant(const QVariant& value)> decoration;
        // The shown text made from the cell's text (e.g. an HTML text without its tags); empty: as it is.
        std::function<QString(const QString& text)> text;
    };

    MemTable& table() const { return m_table; }
    // The field shown in a column (nullptr outside).
    Field* fieldAt(int column) const;
    int columnOf(const QString& fieldName) const;
    // A number that changes whenever the columns are made anew (and differs between
    // models): a column looked up by name stays valid while it stays the same.
    quint64 columnsGeneration() const { return m_generation; }

    // Own columns (empty: the visible fields in field order, as without).
    void setColumns(std::vector<Column> columns);
    const std::vector<Column>& columns() const { return m_spec; }
    void setColumnVisible(const QString& fieldName, bool on);
    // The own column shown at a model column (nullptr without own columns or outside).
    const Column* columnAt(int column) const;
    // The text of a column for the table's current record (the record a filter is testing).
    QString currentText(int column) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Rebuilds the columns (after fields were shown or hidden) and all rows.
    void reload();

    // ---- Grouping (empty field: none).
    static constexpr int GroupValueRole = Qt::UserRole + 1;
    void setGroupField(const QString& fieldName);
    QString groupField() const { return m_groupField; }
    bool isGroupRow(int row) const;
    // The visible record (0-based) shown at a model row, -1 for a group row or outside.
    int recordRow(int row) const;
    // The model row of a visible record (0-based), -1 outside.
    int modelRow(int record) const;
    // The value, display text and number of records of the group at a group row.
    QVariant groupValue(int row) const;
    QString groupText(int row) const;
    int groupCount(int row) const;
    // The records (0-based, visible) of the group at a group row.
    std::pair<int, int> groupRecords(int row) const;

    // ---- Pinned records.
    void setRowPinned(int row, bool on);
    bool isPinnedRow(int row) const;
    // The number of pinned rows shown (they are the model rows 0 to n - 1).
    int pinnedRowCount() const { return m_pinnedShown; }
    void clearPinned();

Q_SIGNALS:
    // A value was refused (the table's German message); the record was not changed.
    void dataError(const QString& message);

private:
    void onDataChange(Field* field);
    // Field index and own column (-1: none) per model column.
    void shownColumns(std::vector<int>& fields, std::vector<int>& specOf) const;
    int shownRows() const;
    QString cellText(int column, const QVariant& value, const std::function<QString()>& displayText) const;

    MemTable& m_table;
    int m_listener = 0;
    int m_rows = 0;
    std::vector<int> m_columns;   // field index per column
    std::vector<Column> m_spec;   // own columns (empty: none)
    std::vector<int> m_specOf;    // own column per model column
    std::vector<int> m_columnOfField;   // model column per field index (-1: not shown)
    quint64 m_generation = 0;
    void columnsMade();

    struct Group {
        QVariant value;
        QString text;
        int first = 0;   // first visible record
        int count = 0;
    };
    void buildGroups();
    QString m_groupField;
    std::vector<Group> m_groups;
    std::vector<int> m_rowMap;     // per model row: record (>= 0) or -(group + 1); empty without grouping
    std::vector<int> m_recordRow;  // per record: its model row (grouping or pins only)
    std::vector<const void*> m_pinned;   // bookmarks of the pinned records in pin order
    int m_pinnedShown = 0;
    bool rowMapNeeded() const { return !m_groupField.isEmpty() || !m_pinned.empty(); }
};

}  // namespace zl24
