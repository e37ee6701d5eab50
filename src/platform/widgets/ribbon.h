#pragma once
// A ribbon: one row of groups, each with its buttons and its caption beneath, in place of
// the office-style ribbon of the original platform.
//
// Like the ribbons of office programs, a group has two sizes, and the bar gives every
// group the larger one as long as the row fits the bar's width, reducing the groups from
// the right when it does not:
//   Normal:  buttons marked large show a large icon with the caption beneath (on two
//            lines when it has a blank); the others are small buttons with the caption
//            beside the icon, three to a column;
//   Compact: every button is small, three to a column.
// No button ever goes into an overflow: when even the compact row is wider than the bar,
// the bar scrolls sideways.
//
// Each group keeps one set of buttons per size (the set of the other size is hidden), so
// that the bar can measure both without changing what is shown. The buttons follow their
// action: caption, icon, hint, enabled and visible.
#include <QList>
#include <QScrollArea>
#include <QString>
#include <QWidget>

class QAction;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QToolButton;

namespace zl24 {

class RibbonGroup : public QWidget {
    Q_OBJECT
public:
    enum class Size { Normal, Compact };

    RibbonGroup(const QString& name, const QString& caption, QWidget* parent = nullptr);

    QString caption() const;

    // Adds the buttons of the action (object names: the action's name + "_button" for the
    // normal size, + "_button_compact" for the compact one). large: a large button in the
    // normal size.
    void addAction(QAction* action, bool large = false);
    // Adds a widget of the group's own (labels, for example) as a column after the
    // buttons, shown in both sizes.
    void addWidget(QWidget* widget);

    Size size() const { return m_size; }
    void setSize(Size size);
    // The width the group takes in the given size.
    int widthFor(Size size) const;

    // The button of the action in the size shown now; null when the action is not in the
    // group.
    QToolButton* buttonFor(const QAction* action) const;
    QList<QAction*> actions() const;

private:
    struct Item {
        QAction* action = nullptr;
        bool large = false;
        QToolButton* normal = nullptr;
        QToolButton* compact = nullptr;
    };

    QToolButton* makeButton(QAction* action, QWidget* page, bool large, const QString& nameSuffix);
    void placeButtons();
    QWidget* page(Size size) const { return size == Size::Normal ? m_normal : m_compact; }

    QList<Item> m_items;
    QWidget* m_normal = nullptr;
    QWidget* m_compact = nullptr;
    QGridLayout* m_normalGrid = nullptr;
    QGridLayout* m_compactGrid = nullptr;
    QHBoxLayout* m_content = nullptr;
    QLabel* m_caption = nullptr;
    Size m_size = Size::Normal;
};

class RibbonBar : public QScrollArea {
    Q_OBJECT
public:
    explicit RibbonBar(QWidget* parent = nullptr);

    RibbonGroup* addGroup(const QString& name, const QString& caption);
    QList<RibbonGroup*> groups() const { return m_groups; }
    // The button of the action in the size shown now, in whichever group holds it.
    QToolButton* buttonFor(const QAction* action) const;

    // Gives the groups their sizes for the present width (the bar does this by itself
    // whenever its width or its content changes).
    void fit();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int barHeight() const;

    QWidget* m_inner = nullptr;
    QHBoxLayout* m_row = nullptr;
    QList<RibbonGroup*> m_groups;
    bool m_fitting = false;
};

}  // namespace zl24
