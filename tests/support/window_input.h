#pragma once
// A user's input on a window's controls, found by name below a root (Control of
// windows.h): typing with Enter, clicks, a choice in a lookup list, a radio item and a
// check box by the space key. Each fails the test when the control is missing or disabled.
// WindowInput gives a window fixture these as members on its window.
#include "platform/widgets/dbwidgets.h"
#include "support/windows.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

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
