#include "platform/widgets/application.h"

#include "platform/rest/restclient.h"
#include "platform/system/inputgate.h"
#include "platform/system/system.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QLibraryInfo>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QTranslator>
#include <QWidget>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>
#include <QtGlobal>

namespace zl24 {

QTranslator* InstallQtGermanTranslations()
{
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    return translator;
}

QTranslator* SetUpApplication(const QString& name)
{
    QCoreApplication::setApplicationName(name);
    // A failed opening of a document is not told over a dialog that opened since.
    Shell::setModalProbe([]() -> QObject* { return QApplication::activeModalWidget(); });
    GateInputByWindow();
    QTranslator* translator = InstallQtGermanTranslations();
    if (!translator)
        qWarning("Die deutschen Texte von Qt (qtbase_de.qm) sind nicht installiert; die Dialoge von Qt bleiben englisch.");
    return translator;
}

namespace {

// The application's own style with the pause before a tool tip.
class HintStyle : public QProxyStyle {
public:
    explicit HintStyle(QStyle* base) : QProxyStyle(base) {}
    int pauseMs = 700;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay)
            return pauseMs;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Gives every control the display time of its tool tip when it is about to show one,
// unless the control asks for a time of its own.
class HintTimeFilter : public QObject {
public:
    explicit HintTimeFilter(QObject* parent) : QObject(parent) {}
    int hideMs = 10000;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ToolTip && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (w->toolTipDuration() < 0 || w->property(kGiven).toBool()) {
                w->setToolTipDuration(hideMs);
                w->setProperty(kGiven, true);
            }
        }
        return false;
    }

private:
    static constexpr const char* kGiven = "zl24HintTimeGiven";
};

}  // namespace

void SetHintTimes(int pauseMs, int hideMs)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    auto* style = dynamic_cast<HintStyle*>(QApplication::style());
    if (!style) {
        style = new HintStyle(QStyleFactory::create(QApplication::style()->name()));
        QApplication::setStyle(style);
    }
    style->pauseMs = pauseMs;

    static QPointer<HintTimeFilter> filter;
    if (!filter) {
        filter = new HintTimeFilter(app);
        app->installEventFilter(filter);
    }
    filter->hideMs = hideMs;
}

void ShowWaitCursorDuringServerCalls()
{
    RestConnection::setWaitHook([](bool waiting, const QString&) {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return;
        if (waiting)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    });
}

namespace {

constexpr const char* kTakesInput = "zl24TakesInputDuringOperations";

QWidget* WindowWidget(QObject* receiver)
{
    for (QObject* o = receiver; o; o = o->parent())
        if (o->isWidgetType())
            return static_cast<QWidget*>(o)->window();
    return nullptr;
}

}  // namespace

void GateInputByWindow()
{
    InputGate::WindowRule rule;
    rule.openWindows = [] {
        QList<QObject*> open;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && !w->property(kTakesInput).toBool())
                open << w;
        return open;
    };
    rule.windowOf = [](QObject* receiver) -> QObject* {
        if (receiver->isWindowType()) {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->windowHandle() == receiver)
                    return w;
            return receiver;
        }
        // A widget, or a shortcut or action of one.
        return WindowWidget(receiver);
    };
    rule.drain = [] {
        // What the window system has read so far goes into the queue, and all of it to
        // the windows (where the gate drops it).
        QGuiApplication::sync();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QWindowSystemInterface::flushWindowSystemEvents(QEventLoop::AllEvents);
    };
    rule.closeRequest = [](const QObject* receiver, const QEvent* close) {
        // The window system's close reaches the window's widget as a spontaneous event;
        // the program's close() sends it a plain one. (On the way there, the native
        // window gets a spontaneous one either way: it is left to its widget.)
        return close->spontaneous() && receiver->isWidgetType() && static_cast<const QWidget*>(receiver)->isWindow();
    };
    InputGate::SetWindowRule(std::move(rule));
}

void TakeInputDuringOperations(QWidget* window)
{
    if (window)
        window->setProperty(kTakesInput, true);
}

}  // namespace zl24
