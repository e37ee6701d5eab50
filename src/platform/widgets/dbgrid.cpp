/*
 * Shows the records of a MemTable as a read-only-by-default table view with filters, sorting,
 * grouping, pinned rows, sums and a find panel. The table behind the data source leads: its moves
 * go through syncToRecord to the view, and the user's moves go through currentChanged to the
 * table, with m_syncing keeping one from setting off the other. Filters are stored by lower-case
 * field name, resolved to model columns and applied by a handler that the grid puts on the table,
 * so whatever changes them ends in refilter. Header, row indicator, footer and delegate keep no
 * data of their own and read the grid while painting.
 */
#include "platform/widgets/dbgrid.h"

#include "platform/data/memtablemodel.h"
#include "platform/data/valueutil.h"
#include "platform/format/format.h"
#include "platform/system/messages.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QDrag>
#include <QApplication>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <cstring>

namespace zl24 {

// ---------------------------------------------------------------------------------
// DbGridView

namespace {

const QString kFilterRowHint = QStringLiteral("Zum Filtern auf die entsprechende Spalte klicken");

// Follows the widget's font: a font 15 pixels high gives a strip of 23. The filter row uses this
// height, and the footer adds 4 more.
int StripHeight(const QWidget* w) { return w->fontMetrics().height() + 8; }

// Decides which columns are set on the right. Bool and DateTime count as text here and stay on the
// left, and a column without a field gives false.
bool IsNumber(const Field* f)
{
    if (!f)
        return false;
    switch (f->type()) {
    case FieldType::Int16:
    case FieldType::Int32:
    case FieldType::Int64:
    case FieldType::Float:
        return true;
    default:
        return false;
    }
}

}  // namespace

// The captions, with the filter row beneath them.
class GridHeader : public QHeaderView {
    Q_OBJECT
public:
    // Sections start out not clickable. setSortOnClick changes that later, and the same flag then
    // also decides whether showHeaderMenu opens anything.
    explicit GridHeader(DbGridView* grid) : QHeaderView(Qt::Horizontal, grid), m_grid(grid)
    {
        setObjectName(QStringLiteral("gridHeader"));
        setSectionsClickable(false);
        setHighlightSections(false);
        setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }

    // Zero stands for "no filter row", and the size, the painting and the mouse handling all test
    // for it.
    int filterHeight() const { return m_grid->m_filterRow ? StripHeight(this) : 0; }

    QSize sizeHint() const override
    {
        // The view reads this hint when it lays out its headers, which is why setFilterRow calls
        // updateGeometries after it flips the switch.
        QSize s = QHeaderView::sizeHint();
        s.rheight() += filterHeight();
        return s;
    }

    QLineEdit* editor() const { return m_editor; }

    // The editor of a column's filter over its cell of the filter row.
    void openEditor(int logical)
    {
        // Refuses a column without a field and an icon column, whose cells show no text that could
        // be typed for.
        const Field* f = m_grid->m_model ? m_grid->m_model->fieldAt(logical) : nullptr;
        const MemTableModel::Column* c = m_grid->m_model ? m_grid->m_model->columnAt(logical) : nullptr;
        if (!f || (c && !c->showText))
            return;
        closeEditor();
        // The name is copied because the editor can live longer than the model: a typed letter may
        // lead to new columns or a new table, and a Field pointer or a column number might then
        // point elsewhere.
        const QString field = f->name();
        m_editor = new QLineEdit(viewport());
        m_editor->setObjectName(QStringLiteral("filterEditor"));
        m_editor->setFrame(false);
        m_editor->setText(m_grid->columnFilter(field));
        const int fh = filterHeight();
        // The filter row is the bottom strip of the header: with a viewport 46 high and a strip of
        // 23 the editor starts at y = 23.
        m_editor->setGeometry(sectionViewportPosition(logical), viewport()->height() - fh, sectionSize(logical), fh);
        // textEdited comes from typing and not from setText, so opening the editor on an existing
        // filter does not filter again. Each typed change is applied at once, without waiting for
        // Enter.
        connect(m_editor, &QLineEdit::textEdited, this, [this, field](const QString& text) {
            RunHandler([&] { m_grid->setColumnFilter(field, text); });
        });
        connect(m_editor, &QLineEdit::editingFinished, this, &GridHeader::closeEditor);
        m_editor->show();
        m_editor->setFocus(Qt::MouseFocusReason);
        viewport()->update();
    }

    void closeEditor()
    {
        if (!m_editor)
            return;
        // The member is cleared before hide(), since hiding a focused line edit makes it lose the
        // focus and emit editingFinished, which calls this method again; the second call then
        // finds null and returns. deleteLater is needed because the call may come from a signal of
        // the editor itself.
        QLineEdit* e = m_editor;
        m_editor = nullptr;
        e->hide();
        e->deleteLater();
        viewport()->update();
    }

protected:
    void paintSection(QPainter* p, const QRect& rect, int logical) const override
    {
        const int fh = filterHeight();
        if (fh == 0) {
            QHeaderView::paintSection(p, rect, logical);
            return;
        }
        // The base class gets a rectangle shortened by the filter row, so that the caption is
        // centred in the upper part. save and restore keep its pen, font and clipping changes away
        // from the filter cell.
        p->save();
        QHeaderView::paintSection(p, QRect(rect.left(), rect.top(), rect.width(), rect.height() - fh), logical);
        p->restore();
        // QRect::bottom() is the last pixel inside, hence the + 1: a section from 0 with height 46
        // has bottom 45, and a strip of 23 covers 23 to 45.
        const QRect cell(rect.left(), rect.bottom() - fh + 1, rect.width(), fh);
        p->fillRect(cell, palette().base());
        p->setPen(palette().color(QPalette::Mid));
        p->drawLine(cell.topLeft(), cell.topRight());
        p->drawLine(cell.topRight(), cell.bottomRight());
        const Field* f = m_grid->m_model ? m_grid->m_model->fieldAt(logical) : nullptr;
        const QString text = f ? m_grid->columnFilter(f->name()) : QString();
        if (!text.isEmpty()) {
            p->setPen(palette().color(QPalette::Text));
            p->drawText(cell.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
        }
    }

    void paintEvent(QPaintEvent* e) override
    {
        QHeaderView::paintEvent(e);
        const int fh = filterHeight();
        // The hint lies over the filter cells that paintSection has just drawn, so it must go as
        // soon as an editor is open or a column filter has a text to show.
        if (fh == 0 || m_editor || !m_grid->m_columnFilters.isEmpty())
            return;
        // One empty row with the hint across the columns.
        QPainter p(viewport());
        // The hint ends with the last column when the columns do not fill the header: length 300,
        // scrolled by 50, in a viewport of 400 gives a right edge of 250. The max below guards
        // against a negative width.
        const int right = std::min(viewport()->width(), length() - offset());
        const QRect strip(0, viewport()->height() - fh, std::max(0, right), fh);
        p.fillRect(strip.adjusted(0, 1, -1, 0), palette().base());
        p.setPen(palette().color(QPalette::PlaceholderText));
        p.drawText(strip.adjusted(6, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft, kFilterRowHint);
    }

    void mousePressEvent(QMouseEvent* e) override
    {
        // A press in the filter strip is kept from the base class, which would otherwise start a
        // column resize, a move or a sort click there. Beside the last column logicalIndexAt gives
        // -1; the press is then swallowed and no editor opens.
        const int fh = filterHeight();
        if (fh > 0 && e->position().y() >= viewport()->height() - fh) {
            const int logical = logicalIndexAt(e->position().toPoint().x());
            if (logical >= 0)
                openEditor(logical);
            e->accept();
            return;
        }
        QHeaderView::mousePressEvent(e);
    }

private:
    DbGridView* m_grid;
    QPointer<QLineEdit> m_editor;
};

// The row indicator: a narrow strip that marks the current row.
class GridRowIndicator : public QHeaderView {
    Q_OBJECT
public:
    explicit GridRowIndicator(DbGridView* grid) : QHeaderView(Qt::Vertical, grid), m_grid(grid)
    {
        setObjectName(QStringLiteral("rowIndicator"));
        setSectionsClickable(false);
        setSectionResizeMode(QHeaderView::Fixed);
    }
    // The wider strip makes room for the tick box beside the arrow. setMultiSelect has to ask for
    // a new layout after changing the flag, or the old width would stay.
    QSize sizeHint() const override { return QSize(m_grid->m_multiSelect ? 34 : 14, QHeaderView::sizeHint().height()); }

    // The tick box of a data row (multi-select grids).
    QRect tickRect(const QRect& rect) const
    {
        // The box shrinks with low rows so that it keeps a margin: a row 22 high gives min(13, 18)
        // = 13, a row 15 high gives 11.
        const int side = std::min(13, rect.height() - 4);
        return QRect(rect.right() - side - 4, rect.center().y() - side / 2, side, side);
    }

protected:
    void paintSection(QPainter* p, const QRect& rect, int logical) const override
    {
        p->fillRect(rect, palette().button());
        p->setPen(palette().color(QPalette::Mid));
        p->drawLine(rect.topRight(), rect.bottomRight());
        p->drawLine(rect.bottomLeft(), rect.bottomRight());
        const MemTableModel* m = m_grid->tableModel();
        // The tick has no state of its own, it mirrors the selection model. Group rows get none,
        // matching mousePressEvent, which does not toggle them either.
        if (m_grid->m_multiSelect && m && !m->isGroupRow(logical)) {
            QStyleOptionButton box;
            box.rect = tickRect(rect);
            box.state = QStyle::State_Enabled |
                        (m_grid->selectionModel() && m_grid->selectionModel()->isRowSelected(logical, QModelIndex())
                             ? QStyle::State_On
                             : QStyle::State_Off);
            style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, p, this);
        }
        if (m && m->isPinnedRow(logical)) {
            // A pin: a small filled circle at the left.
            p->save();
            p->setRenderHint(QPainter::Antialiasing);
            p->setPen(Qt::NoPen);
            p->setBrush(DbGridView::selectedBackground());
            p->drawEllipse(QPointF(rect.left() + 7, QRectF(rect).center().y() - 3), 2.5, 2.5);
            p->restore();
        }
        if (logical != m_grid->currentIndex().row())
            return;
        // With tick boxes the arrow moves to a fixed place 7 pixels from the left, so that it does
        // not run into the box; otherwise it sits in the middle of the strip.
        const QPointF c = m_grid->m_multiSelect ? QPointF(rect.left() + 7, QRectF(rect).center().y()) : QRectF(rect).center();
        const QPolygonF arrow{QPointF(c.x() - 3, c.y() - 4), QPointF(c.x() + 3, c.y()), QPointF(c.x() - 3, c.y() + 4)};
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(Qt::NoPen);
        p->setBrush(palette().color(QPalette::WindowText));
        p->drawPolygon(arrow);
    }

    void mousePressEvent(QMouseEvent* e) override
    {
        // A press on a data row toggles that row alone: setRowSelected neither clears the other
        // rows nor moves the current one, so the table stays on its record.
        const int logical = logicalIndexAt(e->position().toPoint());
        const MemTableModel* m = m_grid->tableModel();
        if (m_grid->m_multiSelect && logical >= 0 && m && !m->isGroupRow(logical)) {
            const bool on = m_grid->selectionModel() && m_grid->selectionModel()->isRowSelected(logical, QModelIndex());
            m_grid->setRowSelected(logical, !on);
            e->accept();
            return;
        }
        QHeaderView::mousePressEvent(e);
    }

private:
    DbGridView* m_grid;
};

// The footer with the sums and counts under their columns.
class GridFooter : public QWidget {
    Q_OBJECT
public:
    explicit GridFooter(DbGridView* grid) : QWidget(grid), m_grid(grid)
    {
        setObjectName(QStringLiteral("gridFooter"));
        setAutoFillBackground(false);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().button());
        p.setPen(palette().color(QPalette::Mid));
        p.drawLine(rect().topLeft(), rect().topRight());
        const QHeaderView* h = m_grid->horizontalHeader();
        // Turns viewport positions of the header into footer positions. The footer starts at the
        // left of the row indicator, so with an indicator 34 wide the viewport begins at 34 in the
        // grid, the footer at 0, and the columns are shifted by 34.
        const int offset = m_grid->viewport()->geometry().left() - x();
        QFont f = font();
        f.setBold(true);
        p.setFont(f);
        p.setPen(palette().color(QPalette::ButtonText));
        // The free text is drawn first and from the left edge, so a sum in one of the first
        // columns is painted over it.
        if (m_grid->m_footerText) {
            QFont ff(QStringLiteral("Segoe UI"));
            ff.setPointSize(10);
            ff.setBold(true);
            p.save();
            p.setFont(ff);
            p.setPen(Qt::black);
            p.drawText(rect().adjusted(6, 1, -6, 0), Qt::AlignVCenter | Qt::AlignLeft, m_grid->footerText());
            p.restore();
        }
        for (const DbGridView::Summary& s : m_grid->m_summaries) {
            // A sum whose column is hidden gives -1 and is skipped, as is one whose text is empty
            // because the table is closed or has no such field. The sum itself stays in the list
            // and comes back with the column.
            const int col = m_grid->columnOf(s.field);
            if (col < 0 || s.text.isEmpty())
                continue;
            const QRect cell(offset + h->sectionViewportPosition(col), 0, h->sectionSize(col), height());
            p.drawText(cell.adjusted(4, 1, -4, 0), Qt::AlignVCenter | Qt::AlignRight, s.text);
        }
    }

private:
    DbGridView* m_grid;
};

// Cells: selected rows white and bold on blue, the window's row colour, icon columns,
// numbers on the right, horizontal lines.
class GridDelegate : public QStyledItemDelegate {
public:
    explicit GridDelegate(DbGridView* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The grey of a group row goes beneath the base painting, which then draws the text on it.
        // A selected group row is left to the highlight colour.
        const MemTableModel* m = m_grid->tableModel();
        if (m && m->isGroupRow(index.row()) && !(option.state & QStyle::State_Selected))
            p->fillRect(option.rect, m_grid->palette().button());
        QStyledItemDelegate::paint(p, option, index);
        // Pinned rows are expected at the top of the model: with three of them, row 2 gets the
        // thick line that parts them from the rest. That line takes the place of the thin
        // horizontal one.
        if (m && m->pinnedRowCount() > 0 && index.row() == m->pinnedRowCount() - 1) {
            p->save();
            p->setPen(QPen(m_grid->palette().color(QPalette::Dark), 2));
            p->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
            p->restore();
        } else if (m_grid->gridLines() == GridLines::Horizontal) {
            p->save();
            p->setPen(m_grid->palette().color(QPalette::Midlight));
            p->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
            p->restore();
        }
    }

    // Multi-line columns are edited in a plain text editor.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Qt's delegate leaves Enter to a QPlainTextEdit, so the key makes a new line there
        // instead of closing the editor. setEditorData and setModelData recognise this editor by
        // its class, so another editor type needs a branch in both.
        const GridColumn* c = m_grid->gridColumnAt(index.column());
        if (!c || !c->multiLine)
            return QStyledItemDelegate::createEditor(parent, option, index);
        auto* e = new QPlainTextEdit(parent);
        e->setObjectName(QStringLiteral("multiLineEditor"));
        return e;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        if (auto* e = qobject_cast<QPlainTextEdit*>(editor))
            e->setPlainText(index.data(Qt::EditRole).toString());
        else
            QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        if (auto* e = qobject_cast<QPlainTextEdit*>(editor))
            model->setData(index, e->toPlainText(), Qt::EditRole);
        else
            QStyledItemDelegate::setModelData(editor, model, index);
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        // The base class fills in what the model says, so the changes must come after it or they
        // would be overwritten.
        QStyledItemDelegate::initStyleOption(option, index);
        const MemTableModel* m = m_grid->tableModel();
        const MemTableModel::Column* c = m ? m->columnAt(index.column()) : nullptr;
        if (c && !c->showText) {
            option->decorationPosition = QStyleOptionViewItem::Top;
            option->decorationAlignment = Qt::AlignCenter;
        } else if (m && IsNumber(m->fieldAt(index.column()))) {
            option->displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
        }
        // Selection wins over the window's row colour, which is not even asked for on selected
        // rows.
        if (option->state & QStyle::State_Selected) {
            option->font.setBold(true);
            option->palette.setColor(QPalette::Highlight, DbGridView::selectedBackground());
            option->palette.setColor(QPalette::HighlightedText, DbGridView::selectedText());
        } else if (m && !m->isGroupRow(index.row())) {
            // The colour function is given the record's row, not the view's row: group rows and
            // pinned rows shift the two against each other.
            const QColor color = m_grid->rowColor(m->recordRow(index.row()));
            if (color.isValid())
                option->backgroundBrush = color;
        }
        if (m && m->isGroupRow(index.row()))
            option->font.setBold(true);
    }

private:
    DbGridView* m_grid;
};

DbGridView::DbGridView(QWidget* parent) : QTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Both headers are ours from the start: a header set later would reset the selection
    // after the grid has put it on the table's record.
    m_header = new GridHeader(this);
    setHorizontalHeader(m_header);
    horizontalHeader()->setStretchLastSection(false);
    setVerticalHeader(new GridRowIndicator(this));
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    setItemDelegate(new GridDelegate(this));
    m_footer = new GridFooter(this);
    m_footer->hide();
    // The footer reads the column positions from the header while painting, so it has to be
    // repainted whenever a column changes its width or place or the view scrolls sideways.
    auto repaintFooter = [this] { m_footer->update(); };
    connect(horizontalHeader(), &QHeaderView::sectionResized, m_footer, repaintFooter);
    connect(horizontalHeader(), &QHeaderView::sectionMoved, m_footer, repaintFooter);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, m_footer, repaintFooter);
    connect(this, &DbGridView::rowsShownChanged, m_footer, [this] {
        m_footer->update();
        verticalHeader()->viewport()->update();
    });
    // The field is looked up at the moment of the click, since the column numbers change when
    // columns are hidden or set anew.
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int logical) {
        const Field* f = m_model ? m_model->fieldAt(logical) : nullptr;
        if (f && m_header->sectionsClickable())
            RunHandler([&] { sortByField(f->name()); });
    });
    horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(horizontalHeader(), &QWidget::customContextMenuRequested, this, &DbGridView::showHeaderMenu);
    viewport()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(viewport(), &QWidget::customContextMenuRequested, this, &DbGridView::showRowMenu);
}

DbGridView::DbGridView(DbDataSource* source, QWidget* parent) : DbGridView(parent)
{
    setDataSource(source);
}

DbGridView::~DbGridView()
{
    // The connections go first, so that nothing the source sends during the teardown reaches a
    // half-destroyed grid. The filter handler holds this grid's pointer and must leave the table
    // as well. The table is touched only when the source still has it; a stored pointer alone
    // would not prove that it is alive.
    disconnect(m_dataConn);
    disconnect(m_tableConn);
    disconnect(m_destroyConn);
    // A living source means a living table (a source goes before its table).
    if (m_source && m_filteredTable && m_filteredTable == m_source->table())
        m_filteredTable->onFilterRecord = nullptr;
    dropModel();
}

void DbGridView::setDataSource(DbDataSource* source)
{
    if (source == m_source)
        return;
    disconnect(m_dataConn);
    disconnect(m_tableConn);
    disconnect(m_destroyConn);
    // The new source is in place before rebuildModel runs, because that method compares the new
    // table with the old model and with m_filteredTable and cleans up what belongs to the old one.
    m_source = source;
    if (source) {
        // Only a null field, meaning a change of the whole record, can move the current row. A
        // changed value of one field is left to the model's own dataChanged signal.
        m_dataConn = connect(source, &DbDataSource::dataChanged, this, [this](Field* f) {
            if (!f)
                syncToRecord();
        });
        m_tableConn = connect(source, &DbDataSource::tableChanged, this, &DbGridView::rebuildModel);
        // The source goes before its table: the model must leave the table now.
        m_destroyConn = connect(source, &QObject::destroyed, this, [this] {
            m_source = nullptr;
            if (m_filteredTable) {
                m_filteredTable->onFilterRecord = nullptr;
                m_filteredTable = nullptr;
            }
            dropModel();
        });
    }
    rebuildModel();
}

void DbGridView::dropModel()
{
    if (!m_model)
        return;
    // m_model is cleared before setModel(nullptr), because the view calls back into overridden
    // methods while it lets go of the model, and those test m_model. The delete comes last, when
    // the view holds no pointer to it any more.
    MemTableModel* m = m_model;
    m_model = nullptr;
    setModel(nullptr);
    delete m;
}

void DbGridView::rebuildModel()
{
    // tableChanged is also sent when only the auto-edit switch changes. With the same table the
    // model stays, and with it the selection, the scroll position and the group.
    MemTable* t = m_source ? m_source->table() : nullptr;
    if (m_model && t && &m_model->table() == t)
        return;
    // The grid takes its own filter off the table it leaves, so that the table shows its records
    // again to whoever uses it next.
    if (m_filteredTable && m_filteredTable != t) {
        m_filteredTable->onFilterRecord = nullptr;
        m_filteredTable->setFiltered(false);
        m_filteredTable = nullptr;
    }
    dropModel();
    if (!t)
        return;
    // The model signals are connected after setModel and applyColumns, so those two steps do not
    // set off the slots below. That is why the first sums and the first current row are made by
    // hand at the end.
    m_model = new MemTableModel(*t, this);
    connect(m_model, &MemTableModel::dataError, this, [](const QString& msg) { Messages::ShowException(msg); });
    setModel(m_model);
    applyColumns();
    // After the view's own handlers, which drop the current row on a reset.
    connect(m_model, &QAbstractItemModel::modelReset, this, &DbGridView::syncToRecord);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &DbGridView::syncToRecord);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &DbGridView::syncToRecord);
    connect(m_model, &QAbstractItemModel::modelReset, this, &DbGridView::applyWidths);
    connect(m_model, &QAbstractItemModel::modelReset, this, &DbGridView::computeSummaries);
    connect(m_model, &QAbstractItemModel::modelReset, this, &DbGridView::applyGroupSpans);
    connect(m_model, &QAbstractItemModel::modelReset, this, &DbGridView::rowsShownChanged);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &DbGridView::computeSummaries);
    // The filters live in the grid and not in the model, so a new table gets the ones already set.
    installFilter();
    computeSummaries();
    syncToRecord();
}

void DbGridView::syncToRecord()
{
    // Runs while the grid itself is moving the table are dropped here; currentChanged calls this
    // method again once its move is done.
    if (m_syncing || !m_model || !selectionModel())
        return;
    MemTable& t = m_model->table();
    // Nothing is lost by leaving here: the end of disabled controls is reported as a change of the
    // whole record, which brings the grid back to this method.
    if (t.controlsDisabled())
        return;
    // recNo counts from 1 and record rows from 0: recNo 3 is record 2, which is model row 3 if one
    // group row stands above it. During an insert the result is -1 and the view keeps its row.
    const int record = t.active() && t.state() != TableState::Insert ? t.recNo() - 1 : -1;
    if (record < 0 || record >= t.recordCount())
        return;
    const int row = m_model->modelRow(record);
    if (row < 0 || row >= m_model->rowCount())
        return;
    // In a multi-select grid the right current row is enough. Going on would run ClearAndSelect
    // and destroy the user's selection of several rows at the next refresh. A single-select grid
    // must also have the row selected.
    if (currentIndex().isValid() && currentIndex().row() == row &&
        (m_multiSelect || selectionModel()->isRowSelected(row, QModelIndex())))
        return;
    m_syncing = true;
    // The column is kept, so that a move of the table does not jump sideways. Without a current
    // cell column() is -1, which becomes 0.
    const QModelIndex idx = m_model->index(row, std::max(0, currentIndex().column()));
    selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(idx);
    m_syncing = false;
}

void DbGridView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    if (!verticalHeader()->isHidden())
        verticalHeader()->viewport()->update();
    if (m_syncing || !m_model || !current.isValid())
        return;
    // A move to another column of the same row is no move of the table.
    if (previous.isValid() && previous.row() == current.row())
        return;
    MemTable& t = m_model->table();
    const int record = m_model->recordRow(current.row());
    if (record < 0)
        return;   // a group row
    // The row may carry the number the table already reports while a new record is still being
    // entered. setRecNo must run in that case too, so that the insert is finished or refused.
    if (!t.active() || (t.recNo() == record + 1 && t.state() != TableState::Insert))
        return;
    // While the table moves it reports changes, and syncToRecord would answer them in the middle
    // of the move. The flag is taken back after the catch block, so an error does not leave the
    // grid deaf.
    m_syncing = true;
    try {
        t.setRecNo(record + 1);
    } catch (const std::exception& e) {
        Messages::ShowException(ErrorText(e));
    }
    m_syncing = false;
    syncToRecord();   // a refused move (a pending edit that cannot be posted) keeps the old row
}

// ---- Columns

GridColumn Column(const QString& field, const QString& caption, int width, const QString& displayFormat)
{
    GridColumn c;
    c.field = field;
    c.caption = caption;
    c.width = width;
    c.displayFormat = displayFormat;
    return c;
}

void DbGridView::setColumns(const QList<GridColumn>& columns)
{
    // The list is kept even without a model; rebuildModel applies it as soon as there is a table,
    // and again for each new table.
    m_columns = columns;
    applyColumns();
}

void DbGridView::applyColumns()
{
    if (!m_model)
        return;
    std::vector<MemTableModel::Column> columns;
    columns.reserve(size_t(m_columns.size()));
    for (const GridColumn& c : m_columns) {
        MemTableModel::Column m;
        m.field = c.field;
        m.caption = c.caption;
        m.displayFormat = c.displayFormat;
        m.visible = c.visible;
        // The cell shows the plain text of the HTML, without its markup and outer blanks. Empty
        // values return before a QTextDocument is built, which is costly to do for each cell.
        if (c.html)
            m.text = [](const QString& html) {
                if (html.isEmpty())
                    return html;
                QTextDocument doc;
                doc.setHtml(html);
                return doc.toPlainText().trimmed();
            };
        // An icon column has showText off, which makes the delegate centre the picture and the
        // header refuse a filter editor. The function is copied into the lambda, so it does not
        // depend on m_columns, which setColumns replaces.
        if (c.icon) {
            m.showText = false;
            m.decoration = [icon = c.icon](const QVariant& v) { return QVariant::fromValue(icon(v)); };
        }
        columns.push_back(std::move(m));
    }
    m_model->setColumns(std::move(columns));
}

void DbGridView::applyWidths()
{
    if (!m_model)
        return;
    // Widths are matched by field name. A column that is not shown gives -1 and is passed over,
    // and a width of 0 leaves the size to the header.
    for (const GridColumn& c : m_columns) {
        const int col = m_model->columnOf(c.field);
        if (col >= 0 && c.width > 0)
            horizontalHeader()->resizeSection(col, c.width);
    }
}

void DbGridView::setColumnVisible(const QString& field, bool on)
{
    // The own list is changed along with the model: applyColumns starts from it for the next
    // table, and the column chooser takes its ticks from it.
    for (GridColumn& c : m_columns)
        if (c.field.compare(field, Qt::CaseInsensitive) == 0)
            c.visible = on;
    if (m_model)
        m_model->setColumnVisible(field, on);
}

bool DbGridView::isColumnVisible(const QString& field) const
{
    return columnOf(field) >= 0;
}

int DbGridView::columnOf(const QString& field) const
{
    // -1 means no model, no such field or a hidden column. isColumnVisible, the footer and the
    // text lookups rely on this one answer.
    return m_model ? m_model->columnOf(field) : -1;
}

const GridColumn* DbGridView::gridColumnAt(int modelColumn) const
{
    // Goes by way of the field name, since the model's columns and m_columns need not have the
    // same numbers. The pointer leads into m_columns and holds only until setColumns replaces the
    // list.
    const Field* f = m_model ? m_model->fieldAt(modelColumn) : nullptr;
    if (!f)
        return nullptr;
    for (const GridColumn& c : m_columns)
        if (c.field.compare(f->name(), Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

QString DbGridView::columnCaption(const QString& field) const
{
    const int col = columnOf(field);
    return col < 0 ? QString() : m_model->headerData(col, Qt::Horizontal).toString();
}

QString DbGridView::cellText(int row, const QString& field) const
{
    const int col = columnOf(field);
    return col < 0 ? QString() : m_model->index(row, col).data().toString();
}

// ---- Filters

QString DbGridView::filterRowHint() { return kFilterRowHint; }

void DbGridView::setFilterRow(bool on)
{
    // Hides just the row: texts already typed stay in m_columnFilters and go on filtering until
    // they are changed or removed.
    m_filterRow = on;
    if (!on)
        m_header->closeEditor();
    updateGeometries();
    m_header->viewport()->update();
}

void DbGridView::setColumnFilter(const QString& field, const QString& text)
{
    // Keys are lower case so that "Name" and "NAME" are one filter. An empty text is removed, not
    // stored, because filterWanted and the hint in the header go by whether the list is empty.
    const QString key = field.toLower();
    if (text.isEmpty())
        m_columnFilters.remove(key);
    else
        m_columnFilters.insert(key, text);
    m_header->viewport()->update();
    refilter();
}

QString DbGridView::columnFilter(const QString& field) const
{
    return m_columnFilters.value(field.toLower());
}

void DbGridView::setRecordFilter(std::function<bool(MemTable& table)> accept)
{
    m_recordFilter = std::move(accept);
    refilter();
}

void DbGridView::resolveFilters() const
{
    m_activeFilters.clear();
    // Remembers for which set of columns the numbers below are right. acceptsRecord compares this
    // and resolves anew after a column was hidden, shown or moved in the model.
    m_activeFor = m_model ? m_model->columnsGeneration() : 0;
    if (!m_model)
        return;
    // One entry per shown column, so that its text is made once per record.
    QHash<int, size_t> entryOf;
    // Returns a pointer into a vector that may grow at the next call, so the callers use it at
    // once and do not keep it. A text filter and a value list on one column share an entry. A
    // filter on a column that is not shown gets no entry and lets the records through.
    auto entry = [&](const QString& field) -> ActiveFilter* {
        const int col = m_model->columnOf(field);
        if (col < 0)
            return nullptr;
        auto it = entryOf.constFind(col);
        if (it == entryOf.constEnd()) {
            it = entryOf.insert(col, m_activeFilters.size());
            m_activeFilters.push_back({col, QString(), nullptr});
        }
        return &m_activeFilters[*it];
    };
    for (auto it = m_columnFilters.constBegin(); it != m_columnFilters.constEnd(); ++it)
        if (ActiveFilter* f = entry(it.key()))
            f->text = it.value();
    // The entry points into m_valueSets without copying it, so whoever rebuilds the sets must also
    // have the filters resolved again.
    for (auto it = m_valueSets.constBegin(); it != m_valueSets.constEnd(); ++it)
        if (ActiveFilter* f = entry(it.key()))
            f->values = &it.value();
    for (ActiveFilter& f : m_activeFilters) {
        const Field* field = m_model->fieldAt(f.column);
        if (!field)
            continue;
        // These types have a value that fits a 64-bit key, so passes can remember its verdicts.
        // For other types field stays null, which means: make the text and test it each time.
        switch (field->type()) {
        case FieldType::Int16:
        case FieldType::Int32:
        case FieldType::Int64:
        case FieldType::Float:
        case FieldType::DateTime:
        case FieldType::Bool:
            f.field = field;
            f.format = field->displayFormat;
            break;
        default:
            break;
        }
    }
}

bool DbGridView::passes(ActiveFilter& f) const
{
    // Both conditions must hold where both are set: the typed text may stand anywhere in the cell,
    // whatever its case, while a value list wants the exact text.
    auto test = [&] {
        const QString text = m_model->currentText(f.column);
        if (!f.text.isEmpty() && !text.contains(f.text, Qt::CaseInsensitive))
            return false;
        return !f.values || f.values->contains(text);
    };
    // The remembered verdicts assume that equal values give equal texts. A get-text handler may
    // use other fields, and a changed display format gives other texts, so both cases go the long
    // way.
    if (!f.field || f.field->onGetText || f.field->displayFormat != f.format)
        return test();
    const QVariant v = f.field->value();
    // Null needs a verdict of its own, since its key would be the same as that of 0. A negative
    // nullVerdict means not tested yet.
    if (v.isNull()) {
        if (f.nullVerdict < 0)
            f.nullVerdict = test() ? 1 : 0;
        return f.nullVerdict == 1;
    }
    quint64 key = 0;
    if (f.field->type() == FieldType::Float || f.field->type() == FieldType::DateTime) {
        // Floating-point values are keyed by their bits. A cast to an integer would give 1.25 and
        // 1.5 the same key and so the same verdict.
        const double d = v.toDouble();
        std::memcpy(&key, &d, sizeof key);
    } else {
        key = quint64(v.toLongLong());
    }
    if (auto it = f.verdicts.constFind(key); it != f.verdicts.constEnd())
        return *it;
    const bool ok = test();
    constexpr qsizetype kMaxVerdicts = 4096;   // a column of (nearly) unique values gains nothing
    // The first 4096 different values are remembered. The next new one finds the table full and
    // clears f.field, so later records go straight to test() until the filters are resolved again.
    if (f.verdicts.size() < kMaxVerdicts)
        f.verdicts.insert(key, ok);
    else
        f.field = nullptr;
    return ok;
}

void DbGridView::valueFiltersChanged()
{
    // Turns the lists into sets, so that a record is checked by one lookup instead of a search
    // through the list. The entries in m_activeFilters still point to the old sets, hence the
    // reset of m_activeFor; the callers then go on to refilter.
    m_valueSets.clear();
    for (auto it = m_valueFilters.constBegin(); it != m_valueFilters.constEnd(); ++it)
        m_valueSets.insert(it.key(), QSet<QString>(it.value().begin(), it.value().end()));
    m_activeFor = 0;
}

bool DbGridView::acceptsRecord(MemTable& table) const
{
    // The table calls this for its records while it filters. The record filter works even before
    // there is a model; the others need the model for their texts.
    if (m_recordFilter && !m_recordFilter(table))
        return false;
    if (!m_model)
        return true;
    if (m_activeFor != m_model->columnsGeneration())
        resolveFilters();
    for (ActiveFilter& f : m_activeFilters)
        if (!passes(f))
            return false;
    // Column filters must all match, but the find text needs just one shown column that contains
    // it. With the find text "ber", a record with "Berlin" in any shown column stays.
    if (!m_findText.isEmpty()) {
        const int cols = m_model->columnCount();
        for (int c = 0; c < cols; ++c)
            if (m_model->currentText(c).contains(m_findText, Qt::CaseInsensitive))
                return true;
        return false;
    }
    return true;
}

bool DbGridView::filterWanted() const
{
    // Asks the stored filters and not the resolved ones, so a filter on a hidden column still
    // counts as wanted although it has no effect at the moment.
    return bool(m_recordFilter) || !m_columnFilters.isEmpty() || !m_valueFilters.isEmpty() || !m_findText.isEmpty();
}

void DbGridView::installFilter()
{
    MemTable* t = m_source ? m_source->table() : nullptr;
    if (!t)
        return;
    // The handler is set before filtering is switched on, because the table goes through its
    // records at that moment. It captures this grid, so it is taken off again when the grid, the
    // source or the table changes or ends. A filter that this grid did not install is left alone.
    if (filterWanted()) {
        t->onFilterRecord = [this](MemTable& table) { return acceptsRecord(table); };
        m_filteredTable = t;
        t->setFiltered(true);
    } else if (m_filteredTable == t) {
        t->onFilterRecord = nullptr;
        m_filteredTable = nullptr;
        t->setFiltered(false);
    }
}

void DbGridView::refilter()
{
    m_activeFor = 0;   // the filters changed: looked up again at the next record at the latest
    MemTable* t = m_source ? m_source->table() : nullptr;
    if (!t)
        return;
    // Bound editors would otherwise follow each step of the cursor below. The guard switches the
    // controls on again even when a filter throws, and that last change brings the grid to the new
    // current record.
    t->disableControls();
    const auto enable = qScopeGuard([t] { t->enableControls(); });
    resolveFilters();
    // A filter switched on goes through the records at once (the table places its cursor
    // in the new view); the refresh, which goes through them again, comes before it then,
    // where an unfiltered, unsorted table has no view to build.
    const bool active = t->active();
    // Must be worked out before installFilter, which changes filtered(). The first letter typed
    // into an unsorted table refreshes and then filters; with the second letter the filter is
    // already on, so it is installed again and the refresh builds the new view. Each path
    // refreshes once.
    const bool switchedOn = active && !t->filtered() && t->indexFieldNames().isEmpty() && filterWanted();
    if (switchedOn)
        t->refresh();
    installFilter();
    if (active) {
        if (!switchedOn)
            t->refresh();
        t->first();
    }
}

// ---- Footer

void DbGridView::addSummary(const QString& field, GridSummary kind, const QString& format, const QString& caption)
{
    // The first sum makes footerHeight greater than zero, so the layout is done again to show the
    // footer.
    m_summaries.push_back({field, kind, format, caption, QString()});
    computeSummaries();
    updateGeometries();
}

QString DbGridView::summaryText(const QString& field) const
{
    for (const Summary& s : m_summaries)
        if (s.field.compare(field, Qt::CaseInsensitive) == 0)
            return s.text;
    return QString();
}

void DbGridView::computeSummaries()
{
    if (m_summaries.empty()) {
        m_footer->update();
        return;
    }
    // Reads through rowValue, which takes a row number, so the table's cursor and the bound
    // editors are not disturbed. This runs over all rows for each sum, at each reset and each data
    // change.
    MemTable* t = m_model ? &m_model->table() : nullptr;
    for (Summary& s : m_summaries) {
        s.text.clear();
        const Field* f = t && t->active() ? t->findField(s.field) : nullptr;
        if (!f)
            continue;
        double sum = 0;
        qint64 count = 0;
        const int rows = t->recordCount();
        const int fi = f->index();
        for (int r = 0; r < rows; ++r) {
            const QVariant v = t->rowValue(r, fi);
            // Null values count neither for the sum nor for the count: 5, null and 7 give a sum of
            // 12 and a count of 2.
            if (data::IsNullValue(v))
                continue;
            ++count;
            if (s.kind == GridSummary::Sum)
                sum += v.toDouble();
        }
        s.text = FormatFloat(s.format, s.kind == GridSummary::Sum ? sum : double(count));
        if (!s.caption.isEmpty())
            s.text = s.caption + QStringLiteral(": ") + s.text;
    }
    m_footer->update();
    Q_EMIT summariesChanged();
}

void DbGridView::setFooterText(std::function<QString()> text)
{
    m_footerText = std::move(text);
    updateGeometries();
    m_footer->update();
}

QString DbGridView::footerText() const
{
    // This runs while the footer is painted, and an exception must not pass through Qt's event
    // handling. A failing function just leaves the text empty.
    try {
        return m_footerText ? m_footerText() : QString();
    } catch (const std::exception&) {
        return QString();
    }
}

int DbGridView::footerHeight() const
{
    // Zero hides the footer and also turns off the scroll corrections in updateGeometries and
    // scrollTo. With a font 15 pixels high the footer is 23 + 4 = 27.
    return m_summaries.empty() && !m_footerText ? 0 : StripHeight(this) + 4;
}

void DbGridView::updateGeometries()
{
    QTableView::updateGeometries();
    if (!m_footer)
        return;   // still being made
    const int fh = footerHeight();
    m_footer->setVisible(fh > 0);
    if (fh == 0)
        return;
    // The footer lies over the lower end of the viewport and starts under the row indicator. A
    // viewport from 46 with height 300 has bottom 345, so a footer of 27 covers 319 to 345.
    const QRect vg = viewport()->geometry();
    const int left = vg.left() - (verticalHeader()->isHidden() ? 0 : verticalHeader()->width());
    m_footer->setGeometry(left, vg.bottom() + 1 - fh, vg.right() + 1 - left, fh);
    m_footer->raise();
    // The footer covers the bottom of the rows: they may be scrolled up from under it.
    QScrollBar* sb = verticalScrollBar();
    // The base class has set the range as if the whole viewport were free, so this must come after
    // it. With a viewport of 300, a footer of 27 and rows 500 high, 273 are visible and the
    // maximum is 227 instead of 200. This counts pixels and so relies on ScrollPerPixel.
    const int visible = std::max(0, vg.height() - fh);
    const int maximum = std::max(0, verticalHeader()->length() - visible);
    if (sb->maximum() != maximum)
        sb->setRange(0, maximum);
    sb->setPageStep(visible);
}

void DbGridView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    QTableView::scrollTo(index, hint);
    const int fh = footerHeight();
    if (fh == 0 || !index.isValid())
        return;
    // The base class is content when the row lies inside the viewport, even beneath the footer.
    // With a limit of 300 - 27 = 273 and a row ending at 299, the view scrolls 299 + 1 - 273 = 27
    // further and the row ends at 272.
    const QRect r = visualRect(index);
    const int limit = viewport()->height() - fh;
    if (r.bottom() >= limit)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + r.bottom() + 1 - limit);
}

// ---- Rows dragged out

QString DbGridView::RowMimeType() { return QStringLiteral("application/x-zl24-gridrow"); }

void DbGridView::setRowDragField(const QString& field)
{
    // An empty name switches dragging off, as both the press and rowMimeData test for it. A press
    // already remembered is forgotten.
    m_dragField = field;
    m_dragRow = -1;
}

QMimeData* DbGridView::rowMimeData(int modelRow) const
{
    MemTable* t = m_source ? m_source->table() : nullptr;
    // Null is returned for a group row, a row out of range, an unknown field or an empty value,
    // and then no drag starts. Otherwise the caller owns the result; mouseMoveEvent hands it to
    // the QDrag.
    const Field* f = t && m_model && !m_dragField.isEmpty() ? t->findField(m_dragField) : nullptr;
    const int record = f && modelRow >= 0 && modelRow < m_model->rowCount() ? m_model->recordRow(modelRow) : -1;
    if (record < 0)
        return nullptr;
    const QVariant v = t->rowValue(record, f->index());
    if (!v.isValid() || v.isNull())
        return nullptr;
    auto* mime = new QMimeData;
    mime->setData(RowMimeType(), v.toString().toUtf8());
    return mime;
}

void DbGridView::mousePressEvent(QMouseEvent* event)
{
    // Each press starts afresh, so no release handler is needed. The press still goes to the base
    // class, so the pressed row also becomes the current one.
    m_dragRow = -1;
    if (!m_dragField.isEmpty() && event->button() == Qt::LeftButton) {
        const QModelIndex index = indexAt(event->position().toPoint());
        if (index.isValid()) {
            m_dragRow = index.row();
            m_dragStart = event->position().toPoint();
        }
    }
    QTableView::mousePressEvent(event);
}

void DbGridView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragRow >= 0 && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - m_dragStart).manhattanLength() >= QApplication::startDragDistance()) {
        // The data comes from the row that was pressed, not from the one now under the mouse.
        // m_dragRow is cleared before exec, which runs its own event loop, so one press gives one
        // drag. After a drag the base class is left out, as it would go on selecting rows; without
        // data the move is an ordinary one.
        QMimeData* mime = rowMimeData(m_dragRow);
        m_dragRow = -1;
        if (mime) {
            auto* drag = new QDrag(this);
            drag->setMimeData(mime);
            drag->exec(Qt::MoveAction);
            return;
        }
    }
    QTableView::mouseMoveEvent(event);
}

// ---- Look

void DbGridView::setEmptyText(const QString& text)
{
    m_emptyText = text;
    viewport()->update();
}

void DbGridView::paintEvent(QPaintEvent* event)
{
    QTableView::paintEvent(event);
    // The text stands for both cases, no table and a table without rows to show, such as when the
    // filters leave nothing.
    if (m_emptyText.isEmpty() || (m_model && m_model->rowCount() > 0))
        return;
    QPainter p(viewport());
    p.setPen(palette().color(QPalette::PlaceholderText));
    p.drawText(viewport()->rect().adjusted(8, 10, -8, 0), Qt::AlignHCenter | Qt::AlignTop, m_emptyText);
}

void DbGridView::setRowColor(std::function<QColor(int row)> color)
{
    m_rowColor = std::move(color);
    viewport()->update();
}

QColor DbGridView::rowColor(int row) const
{
    if (!m_rowColor)
        return QColor();
    // Called by the delegate while it paints, so an exception ends here and the row keeps its
    // normal colour.
    try {
        return m_rowColor(row);
    } catch (const std::exception&) {
        return QColor();
    }
}

void DbGridView::setRowIndicator(bool on)
{
    verticalHeader()->setVisible(on);
}

void DbGridView::setGridLines(GridLines lines)
{
    m_lines = lines;
    // Qt's own grid draws lines in both directions. Horizontal lines alone are drawn by
    // GridDelegate, which needs a repaint but no grid.
    setShowGrid(lines == GridLines::Both);
    viewport()->update();
}

QColor DbGridView::selectedBackground() { return QColor(0x2A, 0x62, 0xB8); }

// ---- Selection of several rows

void DbGridView::setMultiSelect(bool on)
{
    m_multiSelect = on;
    setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    // The tick boxes are in the row indicator, so it is shown along with multi-select. Switching
    // multi-select off leaves the indicator as it is.
    if (on) {
        setRowIndicator(true);
        verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    }
    verticalHeader()->updateGeometry();
    updateGeometries();
}

QList<int> DbGridView::selectedModelRows() const
{
    QList<int> rows;
    if (!selectionModel())
        return rows;
    // selectedRows gives the rows in the order of the selection ranges, so they are sorted from
    // top to bottom. These are view rows with group rows among them; the next two methods split
    // them into records and groups.
    for (const QModelIndex& i : selectionModel()->selectedRows())
        rows << i.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

QList<int> DbGridView::selectedRecordRows() const
{
    QList<int> out;
    for (int r : selectedModelRows())
        if (const int rec = m_model ? m_model->recordRow(r) : -1; rec >= 0)
            out << rec;
    return out;
}

QList<int> DbGridView::selectedGroupRows() const
{
    QList<int> out;
    for (int r : selectedModelRows())
        if (m_model && m_model->isGroupRow(r))
            out << r;
    return out;
}

void DbGridView::setRowSelected(int modelRow, bool on)
{
    if (!m_model || !selectionModel() || modelRow < 0 || modelRow >= m_model->rowCount())
        return;
    const QModelIndex idx = m_model->index(modelRow, 0);
    // select() changes the selection but not the current index, so currentChanged does not run and
    // the table keeps its record. The indicator is repainted by hand to show the new tick.
    selectionModel()->select(idx, (on ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) | QItemSelectionModel::Rows);
    verticalHeader()->viewport()->update();
}

// ---- Pinned rows

void DbGridView::setRowPinned(int modelRow, bool on)
{
    // Group rows have no record and cannot be pinned.
    if (!m_model || m_model->recordRow(modelRow) < 0)
        return;
    m_model->setRowPinned(modelRow, on);
    verticalHeader()->viewport()->update();
}

bool DbGridView::isRowPinned(int modelRow) const
{
    return m_model && m_model->isPinnedRow(modelRow);
}

void DbGridView::showRowMenu(const QPoint& pos)
{
    const int row = rowAt(pos.y());
    if (!m_model || m_model->recordRow(row) < 0)
        return;
    QMenu menu(this);
    if (isRowPinned(row))
        menu.addAction(QStringLiteral("Anheften aufheben"), this, [this, row] { RunHandler([&] { setRowPinned(row, false); }); });
    else
        menu.addAction(QStringLiteral("Zeile anheften"), this, [this, row] { RunHandler([&] { setRowPinned(row, true); }); });
    menu.exec(viewport()->mapToGlobal(pos));
}

// ---- Sorting and grouping

void DbGridView::setSortOnClick(bool on)
{
    // One switch for clicking, moving columns and the header menu. The sort mark starts at -1, so
    // no column shows an arrow before the first sort.
    m_header->setSectionsClickable(on);
    m_header->setSortIndicator(-1, Qt::AscendingOrder);
    m_header->setSortIndicatorShown(on);
    m_header->setSectionsMovable(on);
}

void DbGridView::sortByField(const QString& field)
{
    MemTable* t = m_model ? &m_model->table() : nullptr;
    if (!t)
        return;
    // Sorting goes through the table's index, so other users of the table see the same order.
    t->setIndexFieldNames(field);
    const int col = columnOf(field);
    // Qt's header turns its arrow round on a click before it reports the click. Setting the mark
    // again keeps it at ascending, which is the order the table really has.
    if (col >= 0)
        m_header->setSortIndicator(col, Qt::AscendingOrder);
    if (m_groupBySort)
        setGroupField(field);
    if (t->active())
        t->first();
}

QString DbGridView::sortField() const
{
    return m_model ? m_model->table().indexFieldNames() : QString();
}

void DbGridView::setGroupBySort(bool on)
{
    // A sort by several fields, such as "a;b", does not start a grouping, because the group is
    // made of one field.
    m_groupBySort = on;
    if (!on)
        setGroupField(QString());
    else if (!sortField().isEmpty() && !sortField().contains(u';'))
        setGroupField(sortField());
}

void DbGridView::setGroupField(const QString& field)
{
    if (!m_model)
        return;
    MemTable& t = m_model->table();
    // Records of one group must stand together, so the table is sorted by the field first, unless
    // it already is. An empty name ends the grouping and leaves the sort order.
    if (!field.isEmpty() && t.indexFieldNames().compare(field, Qt::CaseInsensitive) != 0)
        t.setIndexFieldNames(field);
    m_model->setGroupField(field);
    // Group rows that come or go shift the view's rows, so the current row is found again from the
    // table's record.
    syncToRecord();
}

QString DbGridView::groupField() const
{
    return m_model ? m_model->groupField() : QString();
}

void DbGridView::applyGroupSpans()
{
    // Old spans belong to row numbers that a reset may have given to data rows, so they are
    // cleared even when there is no grouping any more.
    clearSpans();
    if (!m_model || m_model->groupField().isEmpty())
        return;
    const int rows = m_model->rowCount();
    const int cols = m_model->columnCount();
    // With one column there is nothing to join, and Qt warns about a span of a single cell.
    if (cols < 2)
        return;
    int groups = 0;
    // At most 5000 group rows are joined across the columns; those after them stay ordinary rows
    // with separate cells.
    for (int r = 0; r < rows && groups < 5000; ++r)
        if (m_model->isGroupRow(r)) {
            setSpan(r, 0, 1, cols);
            ++groups;
        }
}

// ---- Find panel and value lists

void DbGridView::setFindText(const QString& text)
{
    // The find panel sends its text on each change and again from its button, so the same text
    // often arrives twice. The early return spares the table a second pass and keeps its current
    // record.
    if (text == m_findText)
        return;
    m_findText = text;
    refilter();
}

void DbGridView::setValueFilter(const QString& field, const QStringList& texts)
{
    if (texts.isEmpty())
        m_valueFilters.remove(field.toLower());
    else
        m_valueFilters.insert(field.toLower(), texts);
    // Must come before refilter, which resolves the filters from the sets that this call rebuilds.
    valueFiltersChanged();
    refilter();
}

QStringList DbGridView::valueFilter(const QString& field) const
{
    return m_valueFilters.value(field.toLower());
}

void DbGridView::setFilters(const QHash<QString, QString>& columnFilters, const QHash<QString, QStringList>& valueFilters)
{
    // Replaces both kinds of filter in one go, so the table is filtered once and not once for each
    // field. Empty entries are dropped and keys put in lower case, as the single setters do.
    m_columnFilters.clear();
    for (auto it = columnFilters.begin(); it != columnFilters.end(); ++it)
        if (!it.value().isEmpty())
            m_columnFilters.insert(it.key().toLower(), it.value());
    m_valueFilters.clear();
    for (auto it = valueFilters.begin(); it != valueFilters.end(); ++it)
        if (!it.value().isEmpty())
            m_valueFilters.insert(it.key().toLower(), it.value());
    valueFiltersChanged();
    m_header->viewport()->update();
    refilter();
}

QStringList DbGridView::columnTexts(const QString& field) const
{
    QStringList out;
    const int col = columnOf(field);
    if (col < 0)
        return out;
    QSet<QString> seen;
    const int rows = m_model->rowCount();
    for (int r = 0; r < rows; ++r) {
        if (m_model->isGroupRow(r))
            continue;
        const QString text = m_model->index(r, col).data().toString();
        if (!seen.contains(text)) {
            seen.insert(text);
            out << text;
        }
    }
    // The texts of the present value filter are added even if no shown row has them now, for
    // instance because another filter hides those rows. Otherwise pressing OK in the dialog would
    // drop them without the user seeing it.
    for (const QString& t : valueFilter(field))
        if (!seen.contains(t)) {
            seen.insert(t);
            out << t;
        }
    // Texts that differ only in case compare as equal here; the stable sort keeps them in the
    // order in which they were found.
    std::stable_sort(out.begin(), out.end(), [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return out;
}

void DbGridView::editValueFilter(const QString& field)
{
    QDialog dlg(this);
    dlg.setObjectName(QStringLiteral("valueFilterDialog"));
    dlg.setWindowTitle(QStringLiteral("Filter: ") + columnCaption(field));
    auto* layout = new QVBoxLayout(&dlg);
    auto* list = new QListWidget(&dlg);
    list->setObjectName(QStringLiteral("valueList"));
    const QStringList current = valueFilter(field);
    for (const QString& t : columnTexts(field)) {
        auto* item = new QListWidgetItem(t.isEmpty() ? QStringLiteral("(Leer)") : t, list);
        // The real text is kept beside the label, because an empty value is shown as "(Leer)" and
        // would otherwise be filtered by that word.
        item->setData(Qt::UserRole, t);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Without a filter all values are shown, so all ticks are set.
        item->setCheckState(current.isEmpty() || current.contains(t) ? Qt::Checked : Qt::Unchecked);
    }
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(&dlg);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    QPushButton* clear = buttons->addButton(QStringLiteral("Filter entfernen"), QDialogButtonBox::ResetRole);
    buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    bool cleared = false;
    // Ends the dialog as OK does; the flag tells the two apart afterwards. Capturing by reference
    // works because exec returns before the local variables go.
    connect(clear, &QPushButton::clicked, &dlg, [&] {
        cleared = true;
        dlg.accept();
    });
    if (dlg.exec() != QDialog::Accepted)
        return;
    QStringList ticked;
    bool all = true;
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->checkState() == Qt::Checked)
            ticked << list->item(i)->data(Qt::UserRole).toString();
        else
            all = false;
    }
    // With all values ticked the filter is removed instead of stored, so that values added later
    // are shown too. No tick at all also gives an empty list, which setValueFilter takes as no
    // filter.
    RunHandler([&] { setValueFilter(field, cleared || all ? QStringList() : ticked); });
}

void DbGridView::showHeaderMenu(const QPoint& pos)
{
    if (!m_model || !m_header->sectionsClickable())
        return;
    const int logical = m_header->logicalIndexAt(pos);
    const Field* f = m_model->fieldAt(logical);
    QMenu menu(this);
    // Away from a column with a field, the menu holds just the column chooser.
    if (f) {
        const QString field = f->name();
        menu.addAction(QStringLiteral("Aufsteigend sortieren"), this, [this, field] { RunHandler([&] { sortByField(field); }); });
        menu.addAction(QStringLiteral("Nach dieser Spalte gruppieren"), this,
                       [this, field] { RunHandler([&] { setGroupField(field); }); });
        if (!groupField().isEmpty())
            menu.addAction(QStringLiteral("Gruppierung aufheben"), this, [this] { RunHandler([&] { setGroupField(QString()); }); });
        menu.addAction(QStringLiteral("Werte filtern ..."), this, [this, field] { editValueFilter(field); });
        menu.addAction(QStringLiteral("Spalte ausblenden"), this, [this, field] { setColumnVisible(field, false); });
        menu.addSeparator();
    }
    // The column chooser: every own column with its tick.
    QMenu* chooser = menu.addMenu(QStringLiteral("Spaltenauswahl"));
    // Runs over the grid's own list and not the model's columns, so hidden columns are listed and
    // can be brought back.
    for (const GridColumn& c : m_columns) {
        QAction* a = chooser->addAction(c.caption.isEmpty() ? c.field : c.caption);
        a->setCheckable(true);
        // Set before toggled is connected, so that filling the menu does not itself show or hide
        // columns.
        a->setChecked(c.visible);
        const QString field = c.field;
        connect(a, &QAction::toggled, this, [this, field](bool on) { setColumnVisible(field, on); });
    }
    menu.exec(m_header->viewport()->mapToGlobal(pos));
}

QList<int> DbGridView::shownColumnsInOrder() const
{
    QList<int> out;
    if (!m_model)
        return out;
    const int n = m_header->count();
    // Goes through the places from left to right and returns model columns: if column 2 of three
    // was dragged to the front, the result is 2, 0, 1.
    for (int v = 0; v < n; ++v) {
        const int logical = m_header->logicalIndex(v);
        if (logical >= 0 && !m_header->isSectionHidden(logical) && logical < m_model->columnCount())
            out << logical;
    }
    return out;
}

// ---------------------------------------------------------------------------------
// GridFindPanel

GridFindPanel::GridFindPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("findPanel"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 4);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("findEdit"));
    m_edit->setPlaceholderText(QStringLiteral("Suchen ..."));
    m_edit->setClearButtonEnabled(true);
    auto* find = new QPushButton(QStringLiteral("Suchen"), this);
    find->setObjectName(QStringLiteral("findButton"));
    auto* clear = new QPushButton(QStringLiteral("Löschen"), this);
    clear->setObjectName(QStringLiteral("findClearButton"));
    row->addWidget(m_edit, 1);
    row->addWidget(find);
    row->addWidget(clear);
    // Does nothing until setGrid has given the panel a grid.
    auto apply = [this] {
        if (m_grid)
            RunHandler([&] { m_grid->setFindText(m_edit->text()); });
    };
    // textChanged, unlike textEdited, is also sent when the text is cleared by code. So the clear
    // button needs only to empty the field, and the filter goes with it.
    connect(m_edit, &QLineEdit::textChanged, this, apply);
    connect(find, &QPushButton::clicked, this, apply);
    connect(clear, &QPushButton::clicked, m_edit, &QLineEdit::clear);
}

void GridFindPanel::setGrid(DbGridView* grid)
{
    // Text already in the field is not sent to the new grid; that happens at the next change or a
    // click on the find button.
    m_grid = grid;
}
QColor DbGridView::selectedText() { return QColor(Qt::white); }

}  // namespace zl24

#include "dbgrid.moc"
