#pragma once
// Grids over a DbDataSource's table.
//
// DbGridView: a table view of the visible records (MemTableModel), its current row kept
// on the table's current record both ways: choosing a row moves the record (posting a
// pending edit, as any move does), and a move of the record by code selects its row.
// Read-only unless edit triggers are set; edits then go through the model (the field's
// rules apply, a refused value shows its message).
//
// DbVerticalGrid: fields as rows with captions, optionally grouped under categories;
// one value column for the current record, or one column per record. Editable rows take
// typed text as the line editors do (German forms, the field's rules, the message on a
// refused value).
#include "platform/widgets/dbdatasource.h"

#include <QPointer>
#include <QTableView>
#include <QTreeWidget>
#include <vector>

namespace zl24 {

class MemTableModel;

class DbGridView : public QTableView {
    Q_OBJECT
public:
    explicit DbGridView(QWidget* parent = nullptr);
    explicit DbGridView(DbDataSource* source, QWidget* parent = nullptr);
    ~DbGridView() override;

    void setDataSource(DbDataSource* source);
    DbDataSource* dataSource() const { return m_source.data(); }
    // The model over the source's table (null without a table).
    MemTableModel* tableModel() const { return m_model; }

    // Selects the row of the table's current record.
    void syncToRecord();

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void rebuildModel();
    void dropModel();

    QPointer<DbDataSource> m_source;
    MemTableModel* m_model = nullptr;
    QMetaObject::Connection m_dataConn, m_tableConn, m_destroyConn;
    bool m_syncing = false;
};

class DbVerticalGrid : public QTreeWidget {
    Q_OBJECT
public:
    explicit DbVerticalGrid(QWidget* parent = nullptr);
    explicit DbVerticalGrid(DbDataSource* source, QWidget* parent = nullptr);
    ~DbVerticalGrid() override;

    void setDataSource(DbDataSource* source);
    DbDataSource* dataSource() const { return m_source.data(); }

    // A category (a bold, expandable row without value); returns its index for addRow.
    int addCategory(const QString& caption);
    // A row showing a field; an empty caption takes the field's display label (or name).
    // category -1 puts the row at the top level. Returns the row's index.
    int addRow(const QString& fieldName, const QString& caption = QString(), int category = -1);
    void clearRows();
    int rowCount() const { return int(m_rows.size()); }
    QTreeWidgetItem* rowItem(int row) const;
    QTreeWidgetItem* categoryItem(int category) const;
    void setRowVisible(int row, bool on);

    // One value column per visible record instead of the current record only.
    void setRecordColumns(bool on);
    bool recordColumns() const { return m_recordColumns; }
    // Read-only by default.
    void setReadOnly(bool on);
    bool isReadOnly() const { return m_readOnly; }

    // The text shown in a row's value column (0 = the first value column).
    QString valueText(int row, int valueColumn = 0) const;
    // Whether the user may edit that cell.
    bool cellEditable(int row, int valueColumn = 0) const;
    // Writes text into the field of a row (for the value column's record); false when
    // refused (the message has been shown).
    bool writeCell(int row, int valueColumn, const QString& text);
    // The edit text of a cell, which the cell editor starts with.
    QString editText(int row, int valueColumn) const;

    void refresh();

private:
    Field* rowField(int row) const;

    struct Row {
        QString field;
        QString caption;
        QTreeWidgetItem* item;
    };
    QPointer<DbDataSource> m_source;
    QMetaObject::Connection m_dataConn, m_tableConn, m_destroyConn;
    std::vector<Row> m_rows;
    std::vector<QTreeWidgetItem*> m_categories;
    bool m_recordColumns = false;
    bool m_readOnly = true;
};

}  // namespace zl24
