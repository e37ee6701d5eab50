#pragma once
// The look of a policy page: each line edit that shows a value shows it whole (its width
// holds the text beside its buttons) and from its start (not scrolled to the cursor).
// With ZL24_SHOT_DIR set, the page is saved there, top and bottom, as NAME-1/2.png.
#include <QCoreApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>
#include <gtest/gtest.h>

namespace zl24::test {

// Where the first character of e's text is drawn now (the line edit lays out its
// scrolling when it paints).
inline int TextStartX(QLineEdit* e)
{
    e->grab();
    const QString t = e->displayText();
    return qRound(e->inputMethodQuery(Qt::ImCursorRectangle).toRectF().center().x()) - e->fontMetrics().horizontalAdvance(t.left(e->cursorPosition()));
}

inline void ExpectEveryValueReadable(QWidget* page, const QString& name)
{
    const QString dir = qEnvironmentVariable("ZL24_SHOT_DIR");
    if (!dir.isEmpty()) {
        QScrollArea* scroll = page->findChild<QScrollArea*>();
        for (QWidget* p = page; p && !scroll; p = p->parentWidget())
            scroll = qobject_cast<QScrollArea*>(p);
        for (int i = 1; i <= 2; ++i) {
            if (scroll)
                scroll->verticalScrollBar()->setValue(i == 1 ? 0 : scroll->verticalScrollBar()->maximum());
            QCoreApplication::processEvents();
            page->window()->grab().save(dir + u'/' + name + QStringLiteral("-%1.png").arg(i));
        }
    }
    QList<QScrollArea*> flaechen = page->findChildren<QScrollArea*>();
    for (QWidget* p = page; p; p = p->parentWidget())
        if (auto* a = qobject_cast<QScrollArea*>(p))
            flaechen << a;
    for (QScrollArea* a : flaechen)
        if (a->isVisibleTo(page->window()))
            EXPECT_EQ(a->horizontalScrollBar()->maximum(), 0) << "the page scrolls sideways";
    int geprueft = 0;
    for (QLineEdit* e : page->findChildren<QLineEdit*>()) {
        const QString t = e->displayText();
        int ende = int(t.size());
        while (ende > 0 && t.at(ende - 1) == u' ')
            --ende;   // the blanks of an edit mask
        if (!e->isVisibleTo(page) || ende == 0 || e->hasFocus())
            continue;
        SCOPED_TRACE(e->objectName().toStdString() + " '" + t.toStdString() + "'");
        ++geprueft;
        const int cursor = e->cursorPosition();
        const int jetzt = TextStartX(e);
        e->setCursorPosition(0);
        const int anfang = TextStartX(e);
        EXPECT_EQ(jetzt, anfang) << "the start is scrolled away";
        e->setCursorPosition(ende);
        EXPECT_EQ(TextStartX(e), anfang) << "the text does not fit: its start scrolls away when its end is shown";
        e->setCursorPosition(cursor);
    }
    EXPECT_GT(geprueft, 20);
}

}  // namespace zl24::test
