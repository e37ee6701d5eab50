// The input gate of operations with real window-system input (queued as a display
// queues it): input on a window that was shown when the operation began is dropped,
// also what is still queued when it ends; a box of the operation and the wait message
// take theirs; a second operation of the same window does not start.
#include "platform/system/inputgate.h"
#include "platform/widgets/application.h"
#include "support/window_input.h"
#include "support/windows.h"

#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace zl24;
using namespace zl24::test;

namespace {

class InputGateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&window);
        button = new QPushButton(QStringLiteral("Übermitteln"), &window);
        button->setObjectName(QStringLiteral("b_go"));
        layout->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        window.resize(300, 120);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QWidget window;
    QPushButton* button = nullptr;
    int clicks = 0;
};

// A click, and a space key on the focused button, made while a gate is open: some taken
// from the queue during the operation, some still queued when it ends. None is carried
// out afterwards; a click after the end is.
TEST_F(InputGateTest, InputOnTheWindowDuringAnOperationIsDroppedNotDeliveredLater)
{
    struct Case {
        const char* name;
        bool takenDuring;   // the event loop runs while the operation goes on
        bool key;
    };
    for (const Case c : {Case{"click, queue emptied during the operation", true, false},
                         Case{"click still queued at the end", false, false},
                         Case{"space key still queued at the end", false, true}}) {
        SCOPED_TRACE(c.name);
        clicks = 0;
        {
            const InputGate gate;
            if (c.key) {
                button->setFocus();
                QueueKey(button, Qt::Key_Space, QStringLiteral(" "));
            } else {
                QueueClick(button);
            }
            if (c.takenDuring)
                QTest::qWait(100);
        }
        QTest::qWait(100);
        EXPECT_EQ(clicks, 0);
        EXPECT_FALSE(InputGate::Closed());
    }
    QueueClick(button);
    EXPECT_TRUE(WaitFor([this] { return clicks == 1; }, 2000));
}

// A box that opens during the operation takes the person's click; the window behind
// still takes none, also after the box.
TEST_F(InputGateTest, ABoxOfTheOperationTakesItsClick)
{
    const InputGate gate;
    QueueClick(button);
    QMessageBox box(QMessageBox::Question, QStringLiteral("Frage"), QStringLiteral("Weiter?"),
                    QMessageBox::Yes | QMessageBox::No, &window);
    QTimer::singleShot(200, &box, [&box] { QueueClick(box.button(QMessageBox::Yes)); });
    QTimer::singleShot(5000, &box, [&box] { box.done(-1); });
    EXPECT_EQ(box.exec(), QMessageBox::Yes);
    QTest::qWait(100);
    EXPECT_EQ(clicks, 0);
}

// A window that takes input during operations (the wait message) takes its click also
// while a server call waits under a gate opened after it was shown.
TEST_F(InputGateTest, TheWaitMessageTakesItsClickDuringACall)
{
    const InputGate operation;
    QPushButton wait(QStringLiteral("Abbrechen"));
    TakeInputDuringOperations(&wait);
    int cancels = 0;
    QObject::connect(&wait, &QPushButton::clicked, [&cancels] { ++cancels; });
    wait.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wait));
    const InputGate call;
    QueueClick(&wait);
    EXPECT_TRUE(WaitFor([&cancels] { return cancels == 1; }, 2000));
}

// One operation of a window at a time; other windows run theirs.
TEST(OperationScopeTest, ASecondStartOfTheSameWindowDoesNothing)
{
    QObject one;
    QObject other;
    int runs = 0;
    EXPECT_TRUE(RunOperation(&one, [&] {
        ++runs;
        EXPECT_TRUE(OperationScope::Running(&one));
        EXPECT_FALSE(RunOperation(&one, [&] { ++runs; }));
        EXPECT_TRUE(RunOperation(&other, [&] { ++runs; }));
    }));
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(OperationScope::Running(&one));
    EXPECT_TRUE(RunOperation(&one, [&] { ++runs; }));
    EXPECT_EQ(runs, 3);
}

}  // namespace
