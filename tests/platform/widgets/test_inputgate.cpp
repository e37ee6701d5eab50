// The input gate of operations with real window-system input (queued as a display
// queues it): input on a window that was shown when the operation began is dropped,
// also what is still queued when it ends; a box of the operation and the wait message
// take theirs; a window opened by the operation drops its input while a call of its own
// waits; the window system's close requests are refused like clicks, the program's own
// close() is not; work tied to an operation ends with it; a second operation of the same
// window does not start.
#include "platform/system/inputgate.h"
#include "platform/system/messages.h"
#include "platform/widgets/application.h"
#include "support/window_input.h"
#include "support/windows.h"

#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>

#include <optional>
#include <stdexcept>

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
        field = new QLineEdit(&window);
        field->setObjectName(QStringLiteral("e_name"));
        layout->addWidget(field);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        window.resize(300, 120);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, zl24::test::kWaitMs));
    }

    QWidget window;
    QPushButton* button = nullptr;
    QLineEdit* field = nullptr;
    int clicks = 0;
};

// A click, a space key on the focused button and text typed into a field, made while a
// gate is open: some taken from the queue during the operation, some still queued when
// it ends. None is carried out afterwards (the field stays empty: the key presses are
// dropped, not only their releases); a click and typing after the end are.
TEST_F(InputGateTest, InputOnTheWindowDuringAnOperationIsDroppedNotDeliveredLater)
{
    enum class Made { Click, SpaceOnButton, TextInField };
    struct Case {
        const char* name;
        bool takenDuring;   // the event loop runs while the operation goes on
        Made input;
    };
    for (const Case c : {Case{"click, queue emptied during the operation", true, Made::Click},
                         Case{"click still queued at the end", false, Made::Click},
                         Case{"space key still queued at the end", false, Made::SpaceOnButton},
                         Case{"text typed, queue emptied during the operation", true, Made::TextInField},
                         Case{"text typed, still queued at the end", false, Made::TextInField}}) {
        SCOPED_TRACE(c.name);
        clicks = 0;
        field->clear();
        {
            const InputGate gate;
            switch (c.input) {
            case Made::Click:
                QueueClick(button);
                break;
            case Made::SpaceOnButton:
                button->setFocus();
                QueueKey(button, Qt::Key_Space, QStringLiteral(" "));
                break;
            case Made::TextInField:
                field->setFocus();
                for (const char ch : {'a', 'b', 'c'})
                    QueueKey(field, Qt::Key(Qt::Key_A + (ch - 'a')), QString(QChar(ch)));
                break;
            }
            if (c.takenDuring)
                ASSERT_TRUE(WaitQueueTaken());
        }
        QTest::qWait(100);
        EXPECT_EQ(clicks, 0);
        EXPECT_EQ(field->text(), QString());
        EXPECT_FALSE(InputGate::Closed());
    }
    QueueClick(button);
    EXPECT_TRUE(WaitFor([this] { return clicks == 1; }));
    field->setFocus();
    QueueKey(field, Qt::Key_X, QStringLiteral("x"));
    EXPECT_TRUE(WaitFor([this] { return field->text() == QStringLiteral("x"); }));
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
    QTimer::singleShot(kWaitMs, &box, [&box] { box.done(-1); });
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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wait, zl24::test::kWaitMs));
    const InputGate call;
    QueueClick(&wait);
    EXPECT_TRUE(WaitFor([&cancels] { return cancels == 1; }));
}

// A window that opens during an operation (a mail window) takes clicks, but not while a
// call of its own waits: the gate of that call, opened when the window was on the
// screen, drops them; the operation's gate, opened before the window, would not.
TEST_F(InputGateTest, AWindowOfTheOperationDropsItsClicksWhileItsOwnCallWaits)
{
    const InputGate operation;
    QPushButton mail(QStringLiteral("Senden"));
    int sends = 0;
    QObject::connect(&mail, &QPushButton::clicked, [&sends] { ++sends; });
    mail.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mail, zl24::test::kWaitMs));
    {
        const InputGate call;
        QueueClick(&mail);
        ASSERT_TRUE(WaitQueueTaken());
        EXPECT_EQ(sends, 0) << "a click reached the window while its call waited";
    }
    QTest::qWait(100);
    EXPECT_EQ(sends, 0) << "the click was carried out after the call";
    QueueClick(&mail);
    EXPECT_TRUE(WaitFor([&sends] { return sends == 1; }));
}

// The window system's request to close a window (title-bar button, Alt+F4 of the window
// manager) while an operation runs: refused for a window that was on the screen when the
// operation began, taken from the queue during it or still queued at its end; the window
// stays (one that deletes itself on close is not deleted) and is not closed afterwards
// either, only by a request made then. A window the operation opened closes; so does a
// window of the operation by the program's own close(). A window the operation opened
// refuses the request while a call of its own waits.
TEST_F(InputGateTest, CloseRequestsDuringAnOperationAreRefusedLikeClicks)
{
    enum class Target { WindowOfTheOperation, DeletesItselfOnClose, OpenedByTheOperation, OpenedAndItsOwnCall };
    enum class Close { Request, RequestStillQueuedAtTheEnd, ProgramsOwnClose };
    struct Case {
        const char* name;
        Target target;
        Close close;
        bool refused;
    };
    const Case cases[] = {
        {"request to the operation's window", Target::WindowOfTheOperation, Close::Request, true},
        {"request still queued at the end", Target::WindowOfTheOperation, Close::RequestStillQueuedAtTheEnd, true},
        {"request to a window that deletes itself on close", Target::DeletesItselfOnClose, Close::Request, true},
        {"the program's own close() of the operation's window", Target::WindowOfTheOperation, Close::ProgramsOwnClose, false},
        {"request to a window the operation opened", Target::OpenedByTheOperation, Close::Request, false},
        {"request to a window the operation opened, during its own call", Target::OpenedAndItsOwnCall, Close::Request, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<QWidget> target = new QWidget;
        const auto cleanUp = qScopeGuard([&target] { delete target.data(); });
        target->resize(200, 80);
        const bool deletes = c.target == Target::DeletesItselfOnClose;
        target->setAttribute(Qt::WA_DeleteOnClose, deletes);
        const bool opensLater = c.target == Target::OpenedByTheOperation || c.target == Target::OpenedAndItsOwnCall;
        auto show = [&target] {
            target->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(target, zl24::test::kWaitMs));
        };
        if (!opensLater)
            show();
        {
            const InputGate operation;
            if (opensLater)
                show();
            std::optional<InputGate> call;
            if (c.target == Target::OpenedAndItsOwnCall)
                call.emplace();
            switch (c.close) {
            case Close::Request:
                QueueCloseRequest(target);
                ASSERT_TRUE(WaitQueueTaken());
                break;
            case Close::RequestStillQueuedAtTheEnd:
                QueueCloseRequest(target);
                break;
            case Close::ProgramsOwnClose:
                EXPECT_TRUE(target->close());
                break;
            }
            // Whatever a deletion waits for comes now, while the operation still runs.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (c.close != Close::RequestStillQueuedAtTheEnd) {
                ASSERT_EQ(!target.isNull(), c.refused || !deletes);
                EXPECT_EQ(target && target->isVisible(), c.refused);
            }
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(!target.isNull(), c.refused || !deletes);
        EXPECT_EQ(target && target->isVisible(), c.refused) << "a request was carried out after the operation";
        if (!c.refused)
            continue;
        // After the operation the same request closes the window.
        QueueCloseRequest(target);
        ASSERT_TRUE(WaitQueueTaken());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(target.isNull() || !target->isVisible());
        EXPECT_EQ(target.isNull(), deletes);
    }
}

// A dialog that an operation opened and that ends itself (accept, reject, close) inside
// an operation of its own, as a mail window does once its mail is sent: the program's own
// close goes through, the dialog is hidden and its exec returns with the result. Also
// where no window layer told the gate its rule (a program part run on its own, as the
// benchmarks run the windows).
TEST_F(InputGateTest, ADialogThatEndsItselfInItsOwnOperationCloses)
{
    enum class End { Accept, Reject, Close };
    const struct {
        const char* name;
        End end;
        int result;
        bool withRule;
    } cases[] = {
        {"accept()", End::Accept, QDialog::Accepted, true},
        {"reject()", End::Reject, QDialog::Rejected, true},
        {"close()", End::Close, QDialog::Rejected, true},
        {"accept() without the window layer's rule", End::Accept, QDialog::Accepted, false},
        {"close() without the window layer's rule", End::Close, QDialog::Rejected, false},
    };
    const auto ruleBack = qScopeGuard([] { GateInputByWindow(); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.withRule)
            GateInputByWindow();
        else
            InputGate::SetWindowRule({});
        const InputGate operation;
        QDialog dialog(&window);
        dialog.resize(200, 80);
        bool ended = false;
        bool stuck = false;
        QTimer::singleShot(0, &dialog, [&] {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, zl24::test::kWaitMs));
            RunOperation(&dialog, [&] {
                switch (c.end) {
                case End::Accept: dialog.accept(); break;
                case End::Reject: dialog.reject(); break;
                case End::Close: dialog.close(); break;
                }
            });
            ended = true;
            // Only when the dialog stayed open: its exec would wait for good.
            QTimer::singleShot(0, &dialog, [&] {
                if (dialog.isVisible()) {
                    stuck = true;
                    dialog.hide();   // ends its exec without a close
                }
            });
        });
        const int result = dialog.exec();
        EXPECT_TRUE(ended);
        EXPECT_FALSE(stuck) << "the dialog stayed open after ending itself";
        EXPECT_EQ(result, c.result);
    }
}

// Work tied to an operation runs when the operation ends, also when an exception leaves
// it, and not when it was dropped before; without an operation nothing is tied.
TEST(InputGateWork, TiedWorkEndsWithTheOperationThatRunsWhenItIsTied)
{
    const RecordingPresenter boxes;
    QObject owner;
    int ended = 0;
    EXPECT_EQ(InputGate::AtEnd([&ended] { ++ended; }), 0u);
    EXPECT_FALSE(RunOperation(&owner, [&ended] {
        InputGate::AtEnd([&ended] { ++ended; });
        throw std::runtime_error("Abbruch");
    }));
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(boxes.texts().size(), 1);
    EXPECT_TRUE(RunOperation(&owner, [&ended] {
        const quint64 id = InputGate::AtEnd([&ended] { ended += 10; });
        {
            // A call inside the operation: the work stays with the operation.
            const InputGate call;
        }
        EXPECT_EQ(ended, 1);
        InputGate::DropAtEnd(id);
    }));
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(InputGate::Closed());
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
