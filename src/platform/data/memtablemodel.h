#pragma once
// A Qt item model over an in-memory table, so that any view can show it: one row per
// visible record (filter and sort apply), one column per visible field in field order.
// DisplayRole gives the field's display text, EditRole its value; setData edits the
// record and posts it. The model follows the table's data changes.
#include "platform/data/memtable.h"

#include <QAbstractTableModel>
#include <vector>

namespace zl24 {

class MemTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The table must outlive the model.
    explicit MemTableModel(MemTable& table, QObject* parent = nullptr);
    ~MemTableModel() override;

    MemTable& table() const { return m_table; }
    // The field shown in a column (nullptr outside).
    Field* fieldAt(int column) const;
    int columnOf(const QString& fieldName) const;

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

    MemTable& m_table;
    int m_listener = 0;
    int m_rows = 0;
    std::vector<int> m_columns;   // field index per column
};

}  // namespace zl24
