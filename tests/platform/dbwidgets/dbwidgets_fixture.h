#pragma once
// A window with editors over a small table of three records, and the message recorder.
#include "platform/data/memtable.h"
#include "support/waits.h"
#include "platform/format/datetime.h"
#include "platform/system/messages.h"
#include "platform/widgets/dbdatasource.h"
#include "support/qtprint.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>
#include <ostream>

namespace zl24::test {

// Types text key by key (QTest::keyClicks knows ASCII only).
inline void Type(QWidget* w, const QString& text)
{
    for (QChar c : text) {
        if (c.unicode() < 128)
            QTest::keyClick(w, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

class DbWidgetsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        t.addField(Q("ID"), FieldType::Int32);
        t.addField(Q("Name"), FieldType::String, 20);
        t.addField(Q("Betrag"), FieldType::Float);
        t.addField(Q("Datum"), FieldType::DateTime);
        t.addField(Q("Schalter"), FieldType::Int32);
        t.addField(Q("Art"), FieldType::Int32);
        t.addField(Q("PLZ"), FieldType::String, 5);
        t.open();
        const QVariant null;
        t.appendRowRaw({1, Q("Meier"), 12.5, EncodeDate(2024, 1, 15), -1, 1, Q("10115")});
        t.appendRowRaw({2, Q("Schulz"), 1234.5, null, 0, 2, null});
        t.appendRowRaw({3, Q("Özdemir"), null, EncodeDate(1990, 2, 1), null, 3, Q("53111")});
        t.first();
        ds.setTable(&t);

        layout = new QVBoxLayout(&window);
        other = new QLineEdit(&window);   // somewhere to move the focus to
        layout->addWidget(other);
        window.resize(500, 400);
    }

    void show()
    {
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window, zl24::test::kWaitMs));
    }

    // Gives w the focus the way a click or Tab does.
    static void focus(QWidget* w)
    {
        w->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
    }

    void leaveTo(QWidget* w)
    {
        focus(w);
        QApplication::processEvents();   // a refused value takes the focus back queued
    }

    template <class W>
    W* add(W* w)
    {
        layout->addWidget(w);
        return w;
    }

    MemTable t{Q("Daten")};
    DbDataSource ds;   // after the table: it goes first
    RecordingPresenter messages;
    QWidget window;
    QVBoxLayout* layout = nullptr;
    QLineEdit* other = nullptr;
};

}  // namespace zl24::test
