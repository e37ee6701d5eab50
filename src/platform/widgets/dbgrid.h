#pragma once
// Grids over a DbDataSource's table.
//
// DbGridView: a table view of the visible records (MemTableModel), its current row kept
// on the table's current record both ways: choosing a row moves the record (posting a
// pending edit, as any move does), and a move of the record by code selects its row.
// Read-only unless edit triggers are set; edits then go through the model (the field's
// rules apply, a refused value shows its message).
//
// What every grid of the program may use besides:
// - own columns: the fields in the grid's order with caption, display format, width and
//   visibility; an icon column shows an icon for its value instead of text;
// - a filter row under the captions ("Zum Filtern auf die entsprechende Spalte klicken"):
//   a click into a column's cell takes a text, and only the records whose text in that
//   column contains it (in any case) stay; the window may add a filter of its own. Both
//   filter the table itself (its record filter), never a proxy, so the grid's row is
//   always the table's record;
// - a footer with sums and counts under their columns (over the filtered records);
// - a text shown while the grid has no rows ("Lade Daten ...");
// - a background colour per row from the window, for rows that are not selected;
// - a row indicator, horizontal lines only, and selected rows white and bold on blue;
// - several selected rows, with a tick box per data row in the indicator column;
// - a find panel (GridFindPanel) whose text a record must hold in one of its shown
//   columns (in any case); value lists per column in the style of a spreadsheet
//   (the header's menu), whose records must show one of the ticked texts;
// - sorting by a click on a caption (text without regard to case), optionally grouping
//   by the sorted column; grouping by a column puts a group row carrying the group's
//   value before each run of equal values (MemTableModel); group rows can be selected;
// - a column chooser in the header's menu (hide, show) and movable columns;
// - rows pinned by the user (the rows' menu: "Zeile anheften") first, whatever the sort,
//   marked in the indicator and set off by a line under the last one (MemTableModel);
// - a footer text of the window across the footer (e.g. the number of records).
//
// DbVerticalGrid: fields as rows with captions, optionally grouped under categories;
// one value column for the current record, or one column per record. Editable rows take
// typed text as the line editors do (German forms, the field's rules, the message on a
// refused value).
#include "platform/widgets/dbdatasource.h"

#include <QColor>
#include <QHash>
#include <QSet>
#include <QIcon>
#include <QPointer>
#include <QTableView>
#include <QTreeWidget>
#include <functional>
#include <vector>

class QMimeData;

namespace zl24 {

class MemTableModel;
class GridFooter;
class GridHeader;
class GridRowIndicator;

// One column of a grid.
struct GridColumn {
    QString field;
    QString caption;
    QString displayFormat;   // FormatFloat / FormatDateTime pattern; empty: the field's display text
    int width = 0;           // pixels; 0: the grid's default
    bool visible = true;
    // An icon column: the icon of the field's value, no text.
    std::function<QIcon(const QVariant& value)> icon;
    // Edited in a multi-line editor.
    bool multiLine = false;
    // The value is HTML (a mail's body): the cell shows its text, its editor the HTML.
    bool html = false;
};

// A column of the field with caption, width and display format.
GridColumn Column(const QString& field, const QString& caption, int width = 0, const QString& displayFormat = QString());

enum class GridSummary { Sum, Count };
enum class GridLines { Both, Horizontal };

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

    // ---- Columns.
    // The grid's own columns (empty: the table's visible fields with their labels).
    void setColumns(const QList<GridColumn>& columns);
    QList<GridColumn> columns() const { return m_columns; }
    void setColumnVisible(const QString& field, bool on);
    bool isColumnVisible(const QString& field) const;
    // The model column that shows the field, -1 when it is not shown.
    int columnOf(const QString& field) const;
    // The caption shown above the field's column ("" when it is not shown).
    QString columnCaption(const QString& field) const;
    // The own column shown at a model column (nullptr outside or without own columns).
    const GridColumn* gridColumnAt(int modelColumn) const;
    // The text the grid shows in a cell (the model's display text).
    QString cellText(int row, const QString& field) const;

    // ---- Filters (of the table).
    static QString filterRowHint();   // "Zum Filtern auf die entsprechende Spalte klicken"
    void setFilterRow(bool on);
    bool hasFilterRow() const { return m_filterRow; }
    // The text a column's records must contain; "" removes that column's filter.
    void setColumnFilter(const QString& field, const QString& text);
    QString columnFilter(const QString& field) const;
    // A filter of the window besides the filter row (empty: none). It sees the table
    // positioned on the record it tests.
    void setRecordFilter(std::function<bool(MemTable& table)> accept);
    // Runs the filters again (after the condition of the window's filter changed) without
    // repainting in between; the first remaining record becomes the current one.
    void refilter();

    // ---- Footer.
    // A sum or count of the field's values (nulls are not counted) over the filtered
    // records under its column, written with format (FormatFloat) and, when given,
    // "<caption>: " before it.
    void addSummary(const QString& field, GridSummary kind, const QString& format, const QString& caption = QString());
    // The footer's text under the field's column ("" when it has none).
    QString summaryText(const QString& field) const;

    // ---- Look.
    void setEmptyText(const QString& text);
    QString emptyText() const { return m_emptyText; }
    // The background of a row that is not selected (an invalid colour: the normal one);
    // row counts the visible records from 0.
    void setRowColor(std::function<QColor(int row)> color);
    QColor rowColor(int row) const;
    void setRowIndicator(bool on);
    void setGridLines(GridLines lines);
    GridLines gridLines() const { return m_lines; }
    // The colours of selected rows (text on background).
    static QColor selectedBackground();
    static QColor selectedText();

    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

    // ---- Selection of several rows (tick boxes in the indicator column).
    void setMultiSelect(bool on);
    bool multiSelect() const { return m_multiSelect; }
    // Selected model rows in order; data rows (as visible records, 0-based) and group rows.
    QList<int> selectedModelRows() const;
    QList<int> selectedRecordRows() const;
    QList<int> selectedGroupRows() const;
    void setRowSelected(int modelRow, bool on);

    // ---- Pinned rows (data rows only).
    void setRowPinned(int modelRow, bool on);
    bool isRowPinned(int modelRow) const;

    // ---- Sorting and grouping.
    // Captions sort on a click (ascending; text without regard to case).
    void setSortOnClick(bool on);
    void sortByField(const QString& field);
    QString sortField() const;
    // With grouping by sorting, a sort also groups by the sorted column.
    void setGroupBySort(bool on);
    bool groupBySort() const { return m_groupBySort; }
    // Groups by the field (sorting by it); "" ends the grouping.
    void setGroupField(const QString& field);
    QString groupField() const;

    // ---- Find panel and value lists (part of the grid's filters).
    void setFindText(const QString& text);
    QString findText() const { return m_findText; }
    // The texts of which a record's cell must show one; an empty list removes the filter.
    void setValueFilter(const QString& field, const QStringList& texts);
    QStringList valueFilter(const QString& field) const;
    // The filter row's and the value lists' filters by lower-case field name.
    QHash<QString, QString> columnFilters() const { return m_columnFilters; }
    QHash<QString, QStringList> valueFilters() const { return m_valueFilters; }
    // Replaces both in one go (a restored filter): one refilter.
    void setFilters(const QHash<QString, QString>& columnFilters, const QHash<QString, QStringList>& valueFilters);
    // The distinct texts of a column over the visible records, sorted without regard to case.
    QStringList columnTexts(const QString& field) const;
    // Opens the value list of a column (the header's menu does).
    void editValueFilter(const QString& field);

    // ---- Columns as shown: model columns in their visual order, hidden ones left out.
    QList<int> shownColumnsInOrder() const;

    // ---- Footer text across the footer, left-aligned (empty function: none).
    void setFooterText(std::function<QString()> text);
    QString footerText() const;

    // ---- Rows dragged out of the grid (a DbTreeList takes them).
    // The MIME type of a dragged row; its data is the text of the row's drag field (UTF-8).
    static QString RowMimeType();
    // Rows can be dragged with the field's value as payload; "" ends the dragging.
    void setRowDragField(const QString& field);
    QString rowDragField() const { return m_dragField; }
    // The drag data of a model row (null for a group row, a row outside, a null value or
    // without drag field); the caller owns it.
    QMimeData* rowMimeData(int modelRow) const;

Q_SIGNALS:
    // The footer's values were computed again.
    void summariesChanged();
    // The records the grid shows changed (filter, sort, load).
    void rowsShownChanged();

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void updateGeometries() override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    friend class GridFooter;
    friend class GridHeader;
    friend class GridRowIndicator;
    struct Summary {
        QString field;
        GridSummary kind;
        QString format;
        QString caption;
        QString text;
    };

    void rebuildModel();
    void dropModel();
    void applyColumns();
    void applyWidths();
    void installFilter();
    bool filterWanted() const;
    bool acceptsRecord(MemTable& table) const;
    // Looks the filtered columns up once for the model's columns (filters on columns the
    // grid does not show are left out until they show).
    void resolveFilters() const;
    void valueFiltersChanged();
    void computeSummaries();
    int footerHeight() const;
    void applyGroupSpans();
    void showHeaderMenu(const QPoint& pos);
    void showRowMenu(const QPoint& pos);

    QPointer<DbDataSource> m_source;
    MemTableModel* m_model = nullptr;
    QMetaObject::Connection m_dataConn, m_tableConn, m_destroyConn;
    bool m_syncing = false;

    QList<GridColumn> m_columns;
    GridHeader* m_header = nullptr;
    GridFooter* m_footer = nullptr;
    bool m_filterRow = false;
    QHash<QString, QString> m_columnFilters;   // lower-case field name -> text
    std::function<bool(MemTable&)> m_recordFilter;
    MemTable* m_filteredTable = nullptr;       // the table whose record filter the grid set
    std::vector<Summary> m_summaries;
    QString m_emptyText;
    std::function<QColor(int)> m_rowColor;
    GridLines m_lines = GridLines::Both;
    bool m_multiSelect = false;
    bool m_groupBySort = false;
    QString m_findText;
    QHash<QString, QStringList> m_valueFilters;   // lower-case field name -> texts
    QHash<QString, QSet<QString>> m_valueSets;    // the same texts for the test of a record
    // The filter row's and value lists' filters on the model's columns, one per column.
    struct ActiveFilter {
        int column = -1;
        QString text;                              // empty: none
        const QSet<QString>* values = nullptr;     // null: none
        // A number, date or flag without a text handler shows the same text for the same
        // value: its verdicts are kept by value (up to a bound) while the filter stands.
        const Field* field = nullptr;              // null: not kept
        QString format;                            // the field's display format they were made with
        QHash<quint64, bool> verdicts;
        int nullVerdict = -1;
    };
    bool passes(ActiveFilter& f) const;
    mutable std::vector<ActiveFilter> m_activeFilters;
    mutable quint64 m_activeFor = 0;               // the model's columns they were resolved for; 0: none
    std::function<QString()> m_footerText;
    QString m_dragField;
    QPoint m_dragStart;
    int m_dragRow = -1;   // model row under the press that may start a drag
};

// The find panel above a grid: a text box whose text filters the grid at once, with
// "Suchen" and "Löschen".
class GridFindPanel : public QWidget {
    Q_OBJECT
public:
    explicit GridFindPanel(QWidget* parent = nullptr);
    void setGrid(DbGridView* grid);
    class QLineEdit* editor() const { return m_edit; }

private:
    QPointer<DbGridView> m_grid;
    class QLineEdit* m_edit = nullptr;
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
