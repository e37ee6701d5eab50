// The input gate of operations with real window-system input (queued as a display
// queues it): input on a window that was shown when the operation began is dropped,
// also what is still queued when it ends; a box of the operation and the wait message
// take theirs; a window opened by the operation drops its input while a call of its own
// waits; the window system's close requests are refused like clicks, the program's own
// close() is not; a request to end the program waits for the operation; work tied to an
// operation ends with it; a second operation of the same window does not start.
#include "platform/system/inputgate.h"
#include "platform/system/messages.h"
#include "platform/widgets/application.h"
#include "support/window_input.h"
#include "support/waits.h"
#include "support/windows.h"

#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>
#include <private/qguiapplication_p.h>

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

// A window that counts its closes and goes when closed, as the evaluation window does.
class CountingWindow : public QWidget {
public:
    int closes = 0;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        ++closes;
        QWidget::closeEvent(event);
    }
};

// The ways the program is asked to end while a window's operation waits in a call of its
// own (an event loop, as the HTTPS client waits) or shows a box: Qt's answer to a quit
// closes every window and leaves every event loop. None of it happens inside the
// operation: the window stays, the call and the box go on to their end. Once the
// operation has ended, the program ends from its event loop and the window is closed as
// at any other end. QCoreApplication::exit() ends the loops (it cannot be held) but
// closes nothing. Each case runs in the program's event loop.
TEST(InputGateQuit, AQuitDuringAnOperationClosesNothingAndEndsTheProgramAfterIt)
{
    enum class Ask { Sent, QuitCall, Posted, PostedStillQueuedAtTheEnd, WhileABoxIsOpen, SessionEnd, Exit };
    const struct {
        const char* name;
        Ask ask;
        bool callToItsEnd;   // the wait ends as the call would, not by the quit
        int closesAfter;     // closes of the window once the program has ended
    } cases[] = {
        {"QEvent::Quit sent to the application", Ask::Sent, true, 1},
        {"QCoreApplication::quit()", Ask::QuitCall, true, 1},
        {"QEvent::Quit posted and taken during the call", Ask::Posted, true, 1},
        {"QEvent::Quit posted, still queued at the operation's end", Ask::PostedStillQueuedAtTheEnd, true, 1},
        {"quit() while a box of the operation is open", Ask::WhileABoxIsOpen, true, 1},
        {"the desktop session ends: commit data, save state, quit", Ask::SessionEnd, true, 1},
        {"QCoreApplication::exit() during the call", Ask::Exit, false, 0},
    };
    const RecordingPresenter boxes;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<CountingWindow> window = new CountingWindow;
        const auto cleanUp = qScopeGuard([&window] { delete window.data(); });
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->resize(200, 80);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, zl24::test::kWaitMs));

        bool asked = false;
        bool keptDuring = false;   // the window was there, shown and not closed after the quit
        bool callEnded = false;
        bool operationEnded = false;
        bool keptAtTheEnd = false;
        int boxAnswer = -2;
        auto intact = [&window] { return window && window->isVisible() && window->closes == 0; };
        auto ask = [&] {
            asked = true;
            switch (c.ask) {
            case Ask::Sent: {
                QEvent quit(QEvent::Quit);
                QCoreApplication::sendEvent(qApp, &quit);
                break;
            }
            case Ask::QuitCall:
            case Ask::WhileABoxIsOpen:
                QCoreApplication::quit();
                break;
            case Ask::Posted:
            case Ask::PostedStillQueuedAtTheEnd:
                QCoreApplication::postEvent(qApp, new QEvent(QEvent::Quit));
                break;
            case Ask::SessionEnd: {
                auto* gui = static_cast<QGuiApplicationPrivate*>(QObjectPrivate::get(qApp));
                gui->commitData();
                gui->saveState();
                QEvent quit(QEvent::Quit);
                QCoreApplication::sendEvent(qApp, &quit);
                break;
            }
            case Ask::Exit:
                QCoreApplication::exit(0);
                break;
            }
        };
        QTimer::singleShot(0, window, [&] {
            RunOperation(window, [&] {
                if (c.ask == Ask::WhileABoxIsOpen) {
                    QMessageBox box(QMessageBox::Question, QStringLiteral("Frage"), QStringLiteral("Weiter?"),
                                    QMessageBox::Yes | QMessageBox::No, window);
                    QTimer::singleShot(0, &box, [&] {
                        ask();
                        // Whatever a deletion waits for comes now.
                        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                        keptDuring = intact() && box.isVisible();
                        QueueClick(box.button(QMessageBox::Yes));
                    });
                    boxAnswer = box.exec();
                    callEnded = boxAnswer == QMessageBox::Yes;
                    return;
                }
                const InputGate call;
                QEventLoop wait;
                QTimer::singleShot(0, &wait, [&] {
                    if (c.ask == Ask::PostedStillQueuedAtTheEnd) {
                        keptDuring = intact();
                        callEnded = true;
                        wait.exit(1);
                        ask();
                        return;
                    }
                    ask();
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                    keptDuring = intact();
                    // A posted quit is taken before this (an ended loop runs it no more).
                    QTimer::singleShot(0, &wait, [&] {
                        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                        keptDuring = keptDuring && intact();
                        callEnded = true;
                        wait.exit(1);
                    });
                });
                // Ended as the call ends (1), or cut by the end of the loops (0).
                if (wait.exec() != 1)
                    callEnded = false;
            });
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            keptAtTheEnd = intact();
            operationEnded = true;
        });
        // A program that does not end fails here, not by the test's timeout.
        const int rc = zl24::test::RunUntilTheProgramEnds();
        EXPECT_EQ(rc, 0) << "the program did not end";
        EXPECT_TRUE(asked);
        EXPECT_TRUE(operationEnded);
        EXPECT_TRUE(keptDuring) << "the window was closed under the operation";
        EXPECT_TRUE(keptAtTheEnd) << "the window was closed before the operation ended";
        EXPECT_EQ(callEnded, c.callToItsEnd) << "the call (or box) did not go on to its end";
        if (c.ask == Ask::WhileABoxIsOpen) {
            EXPECT_EQ(boxAnswer, int(QMessageBox::Yes));
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (c.closesAfter > 0) {
            EXPECT_TRUE(window.isNull()) << "the window was not closed at the program's end";
        } else {
            ASSERT_FALSE(window.isNull());
            EXPECT_EQ(window->closes, 0);
        }
        EXPECT_FALSE(InputGate::Closed());
    }
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(u'|').toStdString();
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

// Work tied inside a nested operation that throws belongs to that operation: it runs
// when the inner operation ends, while the outer one still runs, not at the outer end.
TEST(InputGateWork, WorkTiedInANestedOperationThatThrowsRunsWhenTheInnerOperationEnds)
{
    const RecordingPresenter boxes;
    QObject outer;
    QObject inner;
    int ended = 0;
    int endedWhenTheInnerReturned = -1;
    EXPECT_TRUE(RunOperation(&outer, [&] {
        const InputGate call;   // a call of the outer operation, open around the inner one
        EXPECT_FALSE(RunOperation(&inner, [&ended] {
            InputGate::AtEnd([&ended] { ++ended; });
            throw std::runtime_error("Abbruch");
        }));
        endedWhenTheInnerReturned = ended;
    }));
    EXPECT_EQ(endedWhenTheInnerReturned, 1) << "the work did not end with the inner operation";
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(boxes.texts().size(), 1);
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
