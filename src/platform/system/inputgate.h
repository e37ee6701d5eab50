#pragma once
// The user's input while an operation runs. A window's operation (a server call, the
// wait message, a document being made) keeps input off the windows that were on the
// screen when it began: clicks, keys, the wheel and shortcuts aimed at them are dropped,
// not delivered after the operation. Boxes and dialogs that open during the operation
// (its questions, errors, mail windows) take input as usual; painting, timers and queued
// calls go on. When the last gate closes, the input still queued in the window system
// is dropped with it.
// A request to close such a window (its title-bar button, the window manager's Alt+F4)
// is refused the same way: the window stays, and the user closes it once the operation
// has ended. So no window goes while a call on its stack waits. The program's own close()
// is no request and goes through, also of a window of the operation.
// A request to end the program while a window's operation runs (QCoreApplication::quit(),
// a QEvent::Quit sent or posted to the application, the end of the desktop session) is
// refused as well: no window is closed and the operation's calls and boxes go on. Once
// the last operation has ended the program quits from its event loop, and its windows
// are closed with their questions as at any other end.
#include <QList>
#include <QPointer>
#include <functional>
#include <optional>

class QEvent;
class QObject;

namespace zl24 {

class InputGate {
public:
    InputGate();
    ~InputGate();
    InputGate(const InputGate&) = delete;
    InputGate& operator=(const InputGate&) = delete;

    // True while a gate is open.
    static bool Closed();

    // Whether the event is the user's input (mouse buttons and moves, keys, wheel,
    // shortcuts, context menu, touch, tablet).
    static bool IsUserInput(const QEvent* event);

    // Work that belongs to the operation running now (the newest open gate): f runs when
    // that gate closes, also when an exception leaves the operation, unless DropAtEnd came
    // first. Returns its id; 0, and f is not kept, when no gate is open.
    static quint64 AtEnd(std::function<void()> f);
    static void DropAtEnd(quint64 id);

    // What the window layer tells the gate: the windows on the screen now (taken when a
    // gate opens; a window that takes input during operations, like the wait message,
    // is left out), the window that input aimed at receiver goes to (null when none),
    // a way to empty the window system's queue of input, and whether a close event is
    // the window system's request to close a window (not the program's own close()).
    // Without a rule every input is dropped while a gate is open, and no close is refused
    // (the program's own close() could not be told from a request).
    struct WindowRule {
        std::function<QList<QObject*>()> openWindows;
        std::function<QObject*(QObject* receiver)> windowOf;
        std::function<void()> drain;
        std::function<bool(const QObject* receiver, const QEvent* close)> closeRequest;
    };
    static void SetWindowRule(WindowRule rule);

private:
    quint64 m_id;
};

// One operation of a window at a time: the scope holds the owner's operation and an
// input gate for as long as it lives. When the owner runs an operation already, the
// scope holds nothing and converts to false, and the caller returns at once.
class OperationScope {
public:
    explicit OperationScope(const QObject* owner);
    ~OperationScope();
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;

    explicit operator bool() const { return m_started; }
    // Whether owner runs an operation now.
    static bool Running(const QObject* owner);

private:
    const QObject* m_owner;
    bool m_started = false;
    std::optional<InputGate> m_gate;
};

// Runs f as an operation of owner (RunHandler: an escaping exception is shown). Nothing
// happens when owner runs one already; false then, and when an exception escaped.
bool RunOperation(const QObject* owner, const std::function<void()>& f);

}  // namespace zl24
