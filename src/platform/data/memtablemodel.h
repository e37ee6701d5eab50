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
    };

    MemTable& table() const { return m_table; }
    // The field shown in a column (nullptr outside).
    Field* fieldAt(int column) const;
    int columnOf(const QString& fieldName) const;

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
};

}  // namespace zl24
