/*
 * Lays out a ribbon whose groups switch between a wide and a narrow arrangement, so that the row
 * fits the width of the bar. Each group holds two pages with a separate button per action on each,
 * so the bar can measure the hidden arrangement as well as the shown one. Buttons copy their state
 * from the action and pass clicks back to it. A resize, or a layout request from the inner widget,
 * leads to the bar's fit(), which works out all sizes first and only then applies them to the
 * groups.
 */
#include "platform/widgets/ribbon.h"

#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace zl24 {

namespace {

constexpr int kRows = 3;           // small buttons to a column
constexpr int kLargeIcon = 32;
constexpr int kSmallIcon = 16;

// A caption with a blank goes on two lines under a large icon, broken at the blank
// nearest to its middle.
QString TwoLines(const QString& caption)
{
    // Trimming first keeps a blank at either end from being taken as the break. For "Neu laden
    // jetzt" (15 characters, middle 7) the blanks at 3 and 9 lie 4 and 2 away, so the break falls
    // at 9: "Neu laden" above "jetzt". With equal distances the left blank stays, because only a
    // smaller distance replaces it.
    const QString text = caption.trimmed();
    int best = -1;
    for (int i = 0; i < text.size(); ++i)
        if (text.at(i) == u' ' && (best < 0 || qAbs(i - text.size() / 2) < qAbs(best - text.size() / 2)))
            best = i;
    if (best < 0)
        return text;
    return text.left(best) + QLatin1Char('\n') + text.mid(best + 1);
}

QString PlainCaption(const QAction* action)
{
    QString t = action->text();
    t.remove(QLatin1Char('&'));
    return t;
}

}  // namespace

// ---------------------------------------------------------------------------------
RibbonGroup::RibbonGroup(const QString& name, const QString& caption, QWidget* parent) : QWidget(parent)
{
    setObjectName(name);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 0, 0);
    row->setSpacing(4);
    auto* col = new QVBoxLayout;
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    row->addLayout(col);
    // The line that ends the group goes with it when the group is hidden.
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setStyleSheet(QStringLiteral("color: #DADADA;"));
    row->addWidget(line);

    m_content = new QHBoxLayout;
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(2);
    // Both pages sit side by side in m_content, and a layout gives a hidden widget no room, so
    // only the shown page takes up width. They must exist before the first addAction, which makes
    // its buttons as their children.
    for (QWidget** p : {&m_normal, &m_compact}) {
        *p = new QWidget(this);
        auto* grid = new QGridLayout(*p);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(2);
        grid->setVerticalSpacing(1);
        (p == &m_normal ? m_normalGrid : m_compactGrid) = grid;
        m_content->addWidget(*p, 0, Qt::AlignTop | Qt::AlignLeft);
    }
    m_normal->setObjectName(name + QStringLiteral("_normal"));
    m_compact->setObjectName(name + QStringLiteral("_compact"));
    m_compact->hide();
    col->addLayout(m_content, 1);

    m_caption = new QLabel(caption, this);
    m_caption->setAlignment(Qt::AlignCenter);
    m_caption->setStyleSheet(QStringLiteral("color: #6A6A6A;"));
    col->addWidget(m_caption);

}

QString RibbonGroup::caption() const { return m_caption->text(); }

QToolButton* RibbonGroup::makeButton(QAction* action, QWidget* page, bool large, const QString& nameSuffix)
{
    auto* b = new QToolButton(page);
    b->setObjectName(action->objectName() + nameSuffix);
    b->setAutoRaise(true);
    b->setToolButtonStyle(large ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonTextBesideIcon);
    b->setIconSize(large ? QSize(kLargeIcon, kLargeIcon) : QSize(kSmallIcon, kSmallIcon));
    b->setSizePolicy(large ? QSizePolicy::Preferred : QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The button shows the action (a large one with its caption on two lines) and runs it.
    auto sync = [b, action, large] {
        // The caption is copied by hand because a large button needs its own line break, which the
        // action's text does not have. The connections below end with the button, since it is
        // their receiver or sender.
        b->setText(large ? TwoLines(PlainCaption(action)) : PlainCaption(action));
        b->setIcon(action->icon());
        b->setToolTip(action->toolTip());
        b->setEnabled(action->isEnabled());
    };
    sync();
    connect(action, &QAction::changed, b, sync);
    connect(b, &QToolButton::clicked, action, [action] { action->trigger(); });
    return b;
}

void RibbonGroup::addAction(QAction* action, bool large)
{
    Item item;
    item.action = action;
    item.large = large;
    item.normal = makeButton(action, m_normal, large, QStringLiteral("_button"));
    item.compact = makeButton(action, m_compact, false, QStringLiteral("_button_compact"));
    m_items << item;
    // A hidden action leaves no gap: the buttons are placed again.
    bool visible = action->isVisible();
    // QAction::changed also comes for a new text, icon or enabled state, which each button's own
    // sync handles. The lambda keeps the last visibility in its mutable copy, so the grids are
    // rebuilt only when that has really changed.
    connect(action, &QAction::changed, this, [this, action, visible]() mutable {
        if (action->isVisible() == visible)
            return;
        visible = action->isVisible();
        placeButtons();
    });
    placeButtons();
}

void RibbonGroup::addWidget(QWidget* widget)
{
    widget->setParent(this);
    m_content->addWidget(widget, 0, Qt::AlignTop | Qt::AlignLeft);
}

void RibbonGroup::placeButtons()
{
    // Fills both grids from m_items in the order of adding. In the normal size, the items small,
    // large, small take columns 0, 1 and 2: a large button closes a column already begun and spans
    // all three rows. In the compact size the same three stand in rows 0 to 2 of column 0.
    for (Size size : {Size::Normal, Size::Compact}) {
        QGridLayout* grid = size == Size::Normal ? m_normalGrid : m_compactGrid;
        int column = 0;
        int row = 0;
        for (const Item& item : m_items) {
            QToolButton* b = size == Size::Normal ? item.normal : item.compact;
            // Taken out before it is placed again, so a button that moves is not in the grid twice
            // and a hidden one leaves its cell free for the next.
            grid->removeWidget(b);
            b->setVisible(item.action->isVisible());
            if (!item.action->isVisible())
                continue;
            if (size == Size::Normal && item.large) {
                if (row > 0) {
                    ++column;
                    row = 0;
                }
                grid->addWidget(b, 0, column, kRows, 1, Qt::AlignTop | Qt::AlignHCenter);
                ++column;
                continue;
            }
            grid->addWidget(b, row, column);
            if (++row == kRows) {
                row = 0;
                ++column;
            }
        }
    }
    // Both sizes take the same height, so that the bar keeps its height.
    const int height = qMax(m_normal->sizeHint().height(), m_compact->sizeHint().height());
    m_normal->setMinimumHeight(height);
    m_compact->setMinimumHeight(height);
}

void RibbonGroup::setSize(Size size)
{
    if (size == m_size)
        return;
    m_size = size;
    // The page to show first, so that the group never has none.
    page(size)->show();
    page(size == Size::Normal ? Size::Compact : Size::Normal)->hide();
}

int RibbonGroup::widthFor(Size size) const
{
    // Swaps the shown page's width for the wanted one without changing what is shown. If the group
    // wants 220 with a shown page of 180, and the compact page wants 90, the compact group is 220
    // - 180 + 90 = 130 wide.
    return sizeHint().width() - page(m_size)->sizeHint().width() + page(size)->sizeHint().width();
}

QToolButton* RibbonGroup::buttonFor(const QAction* action) const
{
    for (const Item& item : m_items)
        if (item.action == action)
            return m_size == Size::Normal ? item.normal : item.compact;
    return nullptr;
}

QList<QAction*> RibbonGroup::actions() const
{
    // Lists the actions in the order they were added, hidden ones too. It hides
    // QWidget::actions(), which is not virtual, so a call through a QWidget pointer reaches the
    // widget's own list instead.
    QList<QAction*> out;
    for (const Item& item : m_items)
        out << item.action;
    return out;
}

// ---------------------------------------------------------------------------------
RibbonBar::RibbonBar(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Clicking the bar leaves the focus with the window that had it.
    setFocusPolicy(Qt::NoFocus);

    m_inner = new QWidget;
    m_inner->setObjectName(QStringLiteral("ribbonContent"));
    m_inner->setAutoFillBackground(true);
    QPalette pal = m_inner->palette();
    pal.setColor(QPalette::Window, Qt::white);
    m_inner->setPalette(pal);
    auto* outer = new QVBoxLayout(m_inner);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* accent = new QWidget(m_inner);
    accent->setFixedHeight(4);
    accent->setStyleSheet(QStringLiteral("background: #2B579A;"));
    outer->addWidget(accent);
    m_row = new QHBoxLayout;
    m_row->setContentsMargins(4, 2, 4, 2);
    m_row->setSpacing(0);
    m_row->addStretch(1);
    outer->addLayout(m_row);
    auto* line = new QWidget(m_inner);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: #D5D5D5;"));
    outer->addWidget(line);
    setWidget(m_inner);

    // Any change of the content (a group shown or hidden, a caption that grew) fits again.
    m_inner->installEventFilter(this);
    // The height hint includes the sideways scroll bar while that is visible, so the parent layout
    // has to ask again when the scroll range changes.
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { updateGeometry(); });
}

RibbonGroup* RibbonBar::addGroup(const QString& name, const QString& caption)
{
    auto* g = new RibbonGroup(name, caption, m_inner);
    m_row->insertWidget(m_row->count() - 1, g);   // before the closing stretch
    m_groups << g;
    return g;
}

QToolButton* RibbonBar::buttonFor(const QAction* action) const
{
    for (RibbonGroup* g : m_groups)
        if (QToolButton* b = g->buttonFor(action))
            return b;
    return nullptr;
}

void RibbonBar::fit()
{
    // Changing sizes shows and hides pages, which can bring another call in here; the flag stops
    // it from starting over halfway. A layout request that arrives afterwards finds the same
    // sizes, and setSize then does nothing, so the cycle ends.
    if (m_fitting)
        return;
    m_fitting = true;
    QList<RibbonGroup*> shown;
    for (RibbonGroup* g : m_groups)
        if (!g->isHidden())
            shown << g;
    const QMargins margins = m_row->contentsMargins();
    const int available = viewport()->width() - margins.left() - margins.right();
    // Starting from the normal size each time lets groups grow back when the bar widens, whatever
    // size they had. With 500 available and three groups of 200 (compact 120), the totals run 600,
    // 520, 440: the right two become compact and the first stays normal.
    QList<RibbonGroup::Size> sizes(shown.size(), RibbonGroup::Size::Normal);
    auto total = [&shown, &sizes] {
        int sum = 0;
        for (int i = 0; i < shown.size(); ++i)
            sum += shown.at(i)->widthFor(sizes.at(i));
        return sum;
    };
    // As office ribbons do: the rightmost group gives way first.
    for (int i = int(shown.size()) - 1; i >= 0 && total() > available; --i)
        sizes[i] = RibbonGroup::Size::Compact;
    for (int i = 0; i < shown.size(); ++i)
        shown.at(i)->setSize(sizes.at(i));
    m_fitting = false;
}

int RibbonBar::barHeight() const
{
    int h = m_inner->sizeHint().height();
    if (horizontalScrollBar()->isVisible())
        h += horizontalScrollBar()->sizeHint().height();
    return h;
}

QSize RibbonBar::sizeHint() const { return QSize(m_inner->sizeHint().width(), barHeight()); }

// A minimum width of 0 lets the window become narrower than the row of groups; the bar then
// scrolls.
QSize RibbonBar::minimumSizeHint() const { return QSize(0, barHeight()); }

void RibbonBar::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    fit();
}

bool RibbonBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_inner && event->type() == QEvent::LayoutRequest) {
        fit();
        updateGeometry();
    }
    // The event is passed on and not consumed, since the inner widget still needs it to arrange
    // its own layout.
    return QScrollArea::eventFilter(watched, event);
}

}  // namespace zl24
