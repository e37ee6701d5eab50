#include "platform/widgets/dbgrid.h"

#include "platform/data/memtablemodel.h"
#include "platform/data/valueutil.h"
#include "platform/format/format.h"
#include "platform/system/messages.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace zl24 {

// ---------------------------------------------------------------------------------
// DbGridView

namespace {

const QString kFilterRowHint = QStringLiteral("Zum Filtern auf die entsprechende Spalte klicken");

int StripHeight(const QWidget* w) { return w->fontMetrics().height() + 8; }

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
    explicit GridHeader(DbGridView* grid) : QHeaderView(Qt::Horizontal, grid), m_grid(grid)
    {
        setObjectName(QStringLiteral("gridHeader"));
        setSectionsClickable(false);
        setHighlightSections(false);
        setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }

    int filterHeight() const { return m_grid->m_filterRow ? StripHeight(this) : 0; }

    QSize sizeHint() const override
    {
        QSize s = QHeaderView::sizeHint();
        s.rheight() += filterHeight();
        return s;
    }

    QLineEdit* editor() const { return m_editor; }

    // The editor of a column's filter over its cell of the filter row.
    void openEditor(int logical)
    {
        const Field* f = m_grid->m_model ? m_grid->m_model->fieldAt(logical) : nullptr;
        const MemTableModel::Column* c = m_grid->m_model ? m_grid->m_model->columnAt(logical) : nullptr;
        if (!f || (c && !c->showText))
            return;
        closeEditor();
        const QString field = f->name();
        m_editor = new QLineEdit(viewport());
        m_editor->setObjectName(QStringLiteral("filterEditor"));
        m_editor->setFrame(false);
        m_editor->setText(m_grid->columnFilter(field));
        const int fh = filterHeight();
        m_editor->setGeometry(sectionViewportPosition(logical), viewport()->height() - fh, sectionSize(logical), fh);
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
        p->save();
        QHeaderView::paintSection(p, QRect(rect.left(), rect.top(), rect.width(), rect.height() - fh), logical);
        p->restore();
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
        if (fh == 0 || m_editor || !m_grid->m_columnFilters.isEmpty())
            return;
        // One empty row with the hint across the columns.
        QPainter p(viewport());
        const int right = std::min(viewport()->width(), length() - offset());
        const QRect strip(0, viewport()->height() - fh, std::max(0, right), fh);
        p.fillRect(strip.adjusted(0, 1, -1, 0), palette().base());
        p.setPen(palette().color(QPalette::PlaceholderText));
        p.drawText(strip.adjusted(6, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft, kFilterRowHint);
    }

    void mousePressEvent(QMouseEvent* e) override
    {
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
    QSize sizeHint() const override { return QSize(14, QHeaderView::sizeHint().height()); }

protected:
    void paintSection(QPainter* p, const QRect& rect, int logical) const override
    {
        p->fillRect(rect, palette().button());
        p->setPen(palette().color(QPalette::Mid));
        p->drawLine(rect.topRight(), rect.bottomRight());
        p->drawLine(rect.bottomLeft(), rect.bottomRight());
        if (logical != m_grid->currentIndex().row())
            return;
        const QPointF c = QRectF(rect).center();
        const QPolygonF arrow{QPointF(c.x() - 3, c.y() - 4), QPointF(c.x() + 3, c.y()), QPointF(c.x() - 3, c.y() + 4)};
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(Qt::NoPen);
        p->setBrush(palette().color(QPalette::WindowText));
        p->drawPolygon(arrow);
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
        const int offset = m_grid->viewport()->geometry().left() - x();
        QFont f = font();
        f.setBold(true);
        p.setFont(f);
        p.setPen(palette().color(QPalette::ButtonText));
        for (const DbGridView::Summary& s : m_grid->m_summaries) {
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
        QStyledItemDelegate::paint(p, option, index);
        if (m_grid->gridLines() == GridLines::Horizontal) {
            p->save();
            p->setPen(m_grid->palette().color(QPalette::Midlight));
            p->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
            p->restore();
        }
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const MemTableModel* m = m_grid->tableModel();
        const MemTableModel::Column* c = m ? m->columnAt(index.column()) : nullptr;
        if (c && !c->showText) {
            option->decorationPosition = QStyleOptionViewItem::Top;
            option->decorationAlignment = Qt::AlignCenter;
        } else if (m && IsNumber(m->fieldAt(index.column()))) {
            option->displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
        }
        if (option->state & QStyle::State_Selected) {
            option->font.setBold(true);
            option->palette.setColor(QPalette::Highlight, DbGridView::selectedBackground());
            option->palette.setColor(QPalette::HighlightedText, DbGridView::selectedText());
        } else {
            const QColor color = m_grid->rowColor(index.row());
            if (color.isValid())
                option->backgroundBrush = color;
        }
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
    auto repaintFooter = [this] { m_footer->update(); };
    connect(horizontalHeader(), &QHeaderView::sectionResized, m_footer, repaintFooter);
    connect(horizontalHeader(), &QHeaderView::sectionMoved, m_footer, repaintFooter);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, m_footer, repaintFooter);
}

DbGridView::DbGridView(DbDataSource* source, QWidget* parent) : DbGridView(parent)
{
    setDataSource(source);
}

DbGridView::~DbGridView()
{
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
    m_source = source;
    if (source) {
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
    MemTableModel* m = m_model;
    m_model = nullptr;
    setModel(nullptr);
    delete m;
}

void DbGridView::rebuildModel()
{
    MemTable* t = m_source ? m_source->table() : nullptr;
    if (m_model && t && &m_model->table() == t)
        return;
    if (m_filteredTable && m_filteredTable != t) {
        m_filteredTable->onFilterRecord = nullptr;
        m_filteredTable->setFiltered(false);
        m_filteredTable = nullptr;
    }
    dropModel();
    if (!t)
        return;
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
    connect(m_model, &QAbstractItemModel::dataChanged, this, &DbGridView::computeSummaries);
    installFilter();
    computeSummaries();
    syncToRecord();
}

void DbGridView::syncToRecord()
{
    if (m_syncing || !m_model || !selectionModel())
        return;
    MemTable& t = m_model->table();
    if (t.controlsDisabled())
        return;
    const int row = t.active() && t.state() != TableState::Insert ? t.recNo() - 1 : -1;
    if (row < 0 || row >= m_model->rowCount() || row >= t.recordCount())
        return;
    if (currentIndex().isValid() && currentIndex().row() == row && selectionModel()->isRowSelected(row, QModelIndex()))
        return;
    m_syncing = true;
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
    if (previous.isValid() && previous.row() == current.row())
        return;
    MemTable& t = m_model->table();
    if (!t.active() || (t.recNo() == current.row() + 1 && t.state() != TableState::Insert))
        return;
    m_syncing = true;
    try {
        t.setRecNo(current.row() + 1);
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
    for (const GridColumn& c : m_columns) {
        const int col = m_model->columnOf(c.field);
        if (col >= 0 && c.width > 0)
            horizontalHeader()->resizeSection(col, c.width);
    }
}

void DbGridView::setColumnVisible(const QString& field, bool on)
{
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
    return m_model ? m_model->columnOf(field) : -1;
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
    m_filterRow = on;
    if (!on)
        m_header->closeEditor();
    updateGeometries();
    m_header->viewport()->update();
}

void DbGridView::setColumnFilter(const QString& field, const QString& text)
{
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

bool DbGridView::acceptsRecord(MemTable& table) const
{
    if (m_recordFilter && !m_recordFilter(table))
        return false;
    for (auto it = m_columnFilters.constBegin(); it != m_columnFilters.constEnd(); ++it) {
        const int col = columnOf(it.key());
        if (col >= 0 && !m_model->currentText(col).contains(it.value(), Qt::CaseInsensitive))
            return false;
    }
    return true;
}

void DbGridView::installFilter()
{
    MemTable* t = m_source ? m_source->table() : nullptr;
    if (!t)
        return;
    const bool wanted = bool(m_recordFilter) || !m_columnFilters.isEmpty();
    if (wanted) {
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
    MemTable* t = m_source ? m_source->table() : nullptr;
    if (!t)
        return;
    t->disableControls();
    const auto enable = qScopeGuard([t] { t->enableControls(); });
    installFilter();
    if (t->active()) {
        t->refresh();
        t->first();
    }
}

// ---- Footer

void DbGridView::addSummary(const QString& field, GridSummary kind, const QString& format, const QString& caption)
{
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
    if (m_summaries.empty())
        return;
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

int DbGridView::footerHeight() const
{
    return m_summaries.empty() ? 0 : StripHeight(this);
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
    const QRect vg = viewport()->geometry();
    const int left = vg.left() - (verticalHeader()->isHidden() ? 0 : verticalHeader()->width());
    m_footer->setGeometry(left, vg.bottom() + 1 - fh, vg.right() + 1 - left, fh);
    m_footer->raise();
    // The footer covers the bottom of the rows: they may be scrolled up from under it.
    QScrollBar* sb = verticalScrollBar();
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
    const QRect r = visualRect(index);
    const int limit = viewport()->height() - fh;
    if (r.bottom() >= limit)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + r.bottom() + 1 - limit);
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
    setShowGrid(lines == GridLines::Both);
    viewport()->update();
}

QColor DbGridView::selectedBackground() { return QColor(0x2A, 0x62, 0xB8); }
QColor DbGridView::selectedText() { return QColor(Qt::white); }

}  // namespace zl24

#include "dbgrid.moc"
