#pragma once
// A user's input on a window's controls, found by name below a root (Control of
// windows.h): typing with Enter, clicks, a choice in a lookup list, a radio item and a
// check box by the space key. Each fails the test when the control is missing or disabled.
// WindowInput gives a window fixture these as members on its window.
#include "platform/widgets/dbwidgets.h"
#include "support/windows.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDateTime>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QTest>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

namespace zl24::test {

// Keys for every character, also those outside ASCII (umlauts, ß).
inline void KeyText(QWidget* e, const QString& text)
{
    for (const QChar ch : text) {
        if (ch.unicode() < 128)
            QTest::keyClick(e, char(ch.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, e, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

// Types text into an editor and leaves it with Enter.
inline void TypeInto(const QObject* root, const QString& name, const QString& text)
{
    auto* e = Control<QLineEdit>(root, name);
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(e->isEnabled()) << name.toStdString();
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Backspace);
    KeyText(e, text);
    QTest::keyClick(e, Qt::Key_Return);
}

inline void ClickOn(const QObject* root, const QString& name)
{
    auto* b = Control<QAbstractButton>(root, name);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->isEnabled()) << name.toStdString();
    QTest::mouseClick(b, Qt::LeftButton);
}

// Chooses the entry of a lookup box whose text is text, as a click in its list does.
inline void ChooseIn(const QObject* root, const QString& name, const QString& text)
{
    auto* c = Control<DbLookupComboBox>(root, name);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->isEnabled()) << name.toStdString();
    c->showPopup();
    c->hidePopup();
    const int i = c->findText(text);
    ASSERT_GE(i, 0) << text.toStdString();
    c->setCurrentIndex(i);
    Q_EMIT c->activated(i);
}

// Clicks the radio item with that value, on its mark (a stretched button takes clicks on
// its mark and text only).
inline void PickIn(const QObject* root, const QString& group, const QVariant& value)
{
    auto* g = Control<DbRadioGroup>(root, group);
    ASSERT_NE(g, nullptr);
    for (int i = 0; i < g->itemCount(); ++i)
        if (g->itemValue(i) == value) {
            QCoreApplication::processEvents();   // the page's layout settles
            ASSERT_FALSE(g->itemButton(i)->size().isEmpty()) << group.toStdString();
            QRadioButton* b = g->itemButton(i);
            QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
            return;
        }
    FAIL() << "no item " << value.toString().toStdString() << " in " << group.toStdString();
}

// Ticks or clears a check box with the space key.
inline void TickIn(const QObject* root, const QString& name, bool on)
{
    auto* b = Control<QAbstractButton>(root, name);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->isEnabled()) << name.toStdString();
    if (b->isChecked() != on) {
        b->setFocus();
        QTest::keyClick(b, Qt::Key_Space);
    }
}

// The user's input through the window system's queue, as a display hands it to the
// program: it reaches the control whenever the program next takes events from the
// queue, also in a loop nested in a running operation, and never at once. Clicks on one
// spot within the double-click time make a double click (QueueClick(b, true) for the
// second click of one).
inline ulong QueuedInputTime(bool soon)
{
    static ulong last = 0;
    last = soon ? last + 120 : qMax<ulong>(last + 2000, ulong(QDateTime::currentMSecsSinceEpoch() & 0x3fffffff));
    return last;
}

inline void QueueClick(QWidget* w, bool secondOfDouble = false)
{
    QWindow* window = w->window()->windowHandle();
    ASSERT_NE(window, nullptr) << "the window of " << w->objectName().toStdString() << " is not shown";
    // A person scrolls a control into sight before clicking it.
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p))
            area->ensureWidgetVisible(w);
    const QPointF local = w->mapTo(w->window(), w->rect().center());
    QWidget* hit = w->window()->childAt(local.toPoint());
    if (!hit)
        hit = w->window();
    ASSERT_TRUE(hit == w || w->isAncestorOf(hit))
        << "the click on " << w->objectName().toStdString() << " would reach "
        << hit->objectName().toStdString() << " (" << hit->metaObject()->className() << ")";
    const QPointF global = w->mapToGlobal(w->rect().center());
    const ulong t = QueuedInputTime(secondOfDouble);
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window, t, local, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress);
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window, t + 40, local, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease);
}

// A key pressed and let go on the focused control of w's window, through the queue.
inline void QueueKey(QWidget* w, Qt::Key key, const QString& text = QString())
{
    QWindow* window = w->window()->windowHandle();
    ASSERT_NE(window, nullptr);
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window, QEvent::KeyPress, key, Qt::NoModifier, text);
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window, QEvent::KeyRelease, key, Qt::NoModifier, text);
}

// The window system's request to close w's window, as its title-bar button or the window
// manager's Alt+F4 sends it, through the queue.
inline void QueueCloseRequest(QWidget* w)
{
    QWindow* window = w->window()->windowHandle();
    ASSERT_NE(window, nullptr) << "the window of " << w->objectName().toStdString() << " is not shown";
    QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(window);
}

// Waits until the program has taken everything queued in the window system so far (each
// event handled to its end), as it does whenever it next takes events.
inline bool WaitQueueTaken(int ms = kWaitMs)
{
    return WaitFor([] { return QWindowSystemInterface::windowSystemEventsQueued() == 0; }, ms);
}

// The user's input as members of a window fixture, on the controls below root (set once
// the window is open).
class WindowInput {
protected:
    template <class T>
    T* C(const QString& name) const
    {
        return Control<T>(root, name);
    }

    void Type(const QString& name, const QString& text) { TypeInto(root, name, text); }
    void Click(const QString& name) { ClickOn(root, name); }
    void Choose(const QString& name, const QString& text) { ChooseIn(root, name, text); }
    void Tick(const QString& name, bool on) { TickIn(root, name, on); }
    void Pick(const QString& group, const QVariant& value) { PickIn(root, group, value); }

    const QObject* root = nullptr;
};

}  // namespace zl24::test
