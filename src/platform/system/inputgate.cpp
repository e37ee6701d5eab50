#include "platform/system/inputgate.h"

#include "platform/system/messages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSet>
#include <QThread>

#include <utility>
#include <vector>

namespace zl24 {

namespace {

// One open gate: the windows that were on the screen when it opened, and the work that
// ends with it.
struct Frame {
    quint64 id = 0;
    QList<QPointer<QObject>> windows;
    std::vector<std::pair<quint64, std::function<void()>>> atEnd;
};

class GateFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

std::vector<Frame> g_frames;
quint64 g_nextId = 0;
quint64 g_nextWorkId = 0;
InputGate::WindowRule g_rule;
QPointer<GateFilter> g_filter;
bool g_draining = false;
QSet<const QObject*> g_running;
// The program was asked to end (quit(), the end of the desktop session) while an
// operation ran: it ends once the last operation has ended.
bool g_quitHeld = false;

bool OnGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Input aimed at a window that was on the screen when the newest gate opened is
// dropped; so is input that goes to no window the rule knows, and every input without
// a rule.
bool Drops(QObject* receiver)
{
    if (g_frames.empty() || !g_rule.windowOf)
        return !g_frames.empty();
    QObject* window = g_rule.windowOf(receiver);
    if (!window)
        return true;
    for (const QPointer<QObject>& w : g_frames.back().windows)
        if (w == window)
            return true;
    return false;
}

bool IsCloseRequest(const QObject* receiver, const QEvent* event)
{
    if (event->type() != QEvent::Close)
        return false;
    // Without the window layer's word no close is taken for a request: the program's own
    // close() of a shown window reaches it as a spontaneous event too.
    return g_rule.closeRequest && g_rule.closeRequest(receiver, event);
}

bool GateFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance() && !g_running.isEmpty()) {
        // Qt answers a quit by closing every window and leaving every event loop, also the
        // one a call of the operation waits in: the program ends after the operation.
        g_quitHeld = true;
        event->ignore();
        return true;
    }
    if (IsCloseRequest(watched, event)) {
        if (!Drops(watched))
            return false;
        // Refused: the window stays.
        event->ignore();
        return true;
    }
    if (!InputGate::IsUserInput(event) || !Drops(watched))
        return false;
    // Taken, so that it goes neither to a parent nor on to a shortcut.
    event->accept();
    return true;
}

}  // namespace

bool InputGate::IsUserInput(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    // A move with a button held drags; a window that takes no input has nothing to show
    // for a plain move either.
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::TabletMove:
        return true;
    default:
        return false;
    }
}

InputGate::InputGate() : m_id(0)
{
    if (!OnGuiThread())
        return;
    m_id = ++g_nextId;
    Frame f;
    f.id = m_id;
    if (g_rule.openWindows)
        for (QObject* w : g_rule.openWindows())
            f.windows << QPointer<QObject>(w);
    g_frames.push_back(std::move(f));
    if (!g_filter) {
        g_filter = new GateFilter(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(g_filter);
    }
}

InputGate::~InputGate()
{
    if (m_id == 0)
        return;
    // The work of the operation first, while its input is still kept off.
    for (Frame& f : g_frames)
        if (f.id == m_id) {
            const auto work = std::move(f.atEnd);
            f.atEnd.clear();
            for (const auto& [id, run] : work) {
                try {
                    run();
                } catch (...) {
                    // The gate closes whatever the work found.
                }
            }
            break;
        }
    // The last gate: the input still queued in the window system was made while the
    // operation ran; it is taken out of the queue and dropped before the gate opens.
    if (g_frames.size() == 1 && !g_draining && QCoreApplication::instance()) {
        g_draining = true;
        if (g_rule.drain)
            g_rule.drain();
        else
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        g_draining = false;
    }
    for (auto it = g_frames.begin(); it != g_frames.end(); ++it)
        if (it->id == m_id) {
            g_frames.erase(it);
            break;
        }
    if (g_frames.empty() && g_filter) {
        QCoreApplication::instance()->removeEventFilter(g_filter);
        delete g_filter;
    }
}

bool InputGate::Closed() { return !g_frames.empty(); }

quint64 InputGate::AtEnd(std::function<void()> f)
{
    if (g_frames.empty() || !OnGuiThread())
        return 0;
    const quint64 id = ++g_nextWorkId;
    g_frames.back().atEnd.emplace_back(id, std::move(f));
    return id;
}

void InputGate::DropAtEnd(quint64 id)
{
    if (id == 0)
        return;
    for (Frame& f : g_frames)
        for (auto it = f.atEnd.begin(); it != f.atEnd.end(); ++it)
            if (it->first == id) {
                f.atEnd.erase(it);
                return;
            }
}

void InputGate::SetWindowRule(WindowRule rule) { g_rule = std::move(rule); }

OperationScope::OperationScope(const QObject* owner) : m_owner(owner)
{
    if (g_running.contains(owner))
        return;
    g_running.insert(owner);
    m_started = true;
    m_gate.emplace();
}

OperationScope::~OperationScope()
{
    if (!m_started)
        return;
    m_gate.reset();
    g_running.remove(m_owner);
    if (g_running.isEmpty() && g_quitHeld) {
        // Asked again from the event loop, once the caller of the operation is done: the
        // windows are closed with their questions as at any other end. Without a running
        // event loop quit() does nothing.
        g_quitHeld = false;
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    }
}

bool OperationScope::Running(const QObject* owner) { return g_running.contains(owner); }

bool RunOperation(const QObject* owner, const std::function<void()>& f)
{
    const OperationScope operation(owner);
    if (!operation)
        return false;
    return RunHandler(f);
}

}  // namespace zl24
