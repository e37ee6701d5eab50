#pragma once
// Helpers of the window tests: waiting while events run, acting on the next modal
// dialog, and finding a window's controls by their names.
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include "support/waits.h"

#include <functional>
#include <memory>

namespace zl24::test {

// Processes events until cond holds or ms have passed. The default bound is generous
// (kWaitMs): what an operation brings may come late on a busy machine, and only what never
// comes runs into it.
inline bool WaitFor(const std::function<bool()>& cond, int ms = kWaitMs)
{
    QDeadlineTimer deadline(ms);
    while (!cond()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The watchers of OnModal whose dialog has not come yet (each timer is named after the
// dialog's class; one whose time ran out has the property "late").
inline QList<QPointer<QTimer>>& PendingModals()
{
    static QList<QPointer<QTimer>> pending;
    return pending;
}

// Ends the watchers that still wait: they belong to the test that ends now (their
// actions hold its locals), and a dialog that never came is that test's failure. The
// test main calls it at the end of every test.
inline void EndPendingModals()
{
    const QList<QPointer<QTimer>> pending = PendingModals();
    PendingModals().clear();
    for (const QPointer<QTimer>& t : pending)
        if (t) {
            if (!t->property("late").toBool())
                ADD_FAILURE() << "no dialog came: " << t->objectName().toStdString();
            delete t.data();
        }
}

// Runs f on the next modal dialog of class T once it is shown. A dialog that has not come
// within the generous bound (kWaitMs) is the test's failure; should it come later still in
// the test, it is closed unseen, so that no test hangs in it. A dialog that f leaves open is
// closed as a failure.
template <class T>
void OnModal(std::function<void(T*)> f)
{
    auto* timer = new QTimer;
    timer->setObjectName(QString::fromLatin1(T::staticMetaObject.className()));
    PendingModals().append(timer);
    auto deadline = std::make_shared<QDeadlineTimer>(kWaitMs);
    auto done = std::make_shared<bool>(false);
    QObject::connect(timer, &QTimer::timeout, [timer, f, deadline, done] {
        if (*done)
            return;
        const bool late = timer->property("late").toBool();
        if (auto* d = qobject_cast<T*>(QApplication::activeModalWidget())) {
            *done = true;
            PendingModals().removeAll(timer);
            timer->stop();
            timer->deleteLater();
            if (late) {
                ADD_FAILURE() << "the " << timer->objectName().toStdString() << " dialog came after more than "
                              << kWaitMs / 1000 << " s; closed unseen";
                d->done(QDialog::Rejected);
                return;
            }
            QPointer<T> guard(d);
            f(d);
            if (guard && guard->isVisible()) {
                ADD_FAILURE() << "the dialog stayed open";
                guard->done(QDialog::Rejected);
            }
        } else if (!late && deadline->hasExpired()) {
            // Watched on until the test ends (EndPendingModals), to close a late dialog.
            timer->setProperty("late", true);
            ADD_FAILURE() << "no " << timer->objectName().toStdString() << " dialog came within " << kWaitMs / 1000
                          << " s";
        }
    });
    timer->start(10);
}

// Runs action; a modal dialog of class T shown during it gets f (a dialog f leaves open is
// closed as a failure). For dialogs that may not come: true when one came.
template <class T>
bool WhileModal(const std::function<void(T*)>& f, const std::function<void()>& action)
{
    bool seen = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* d = seen ? nullptr : qobject_cast<T*>(QApplication::activeModalWidget());
        if (!d)
            return;
        seen = true;
        timer.stop();
        QPointer<T> guard(d);
        f(d);
        if (guard && guard->isVisible()) {
            ADD_FAILURE() << "the dialog stayed open";
            guard->done(QDialog::Rejected);
        }
    });
    timer.start(10);
    action();
    return seen;
}

// The one child of root with that name and type; a test failure unless exactly one exists.
template <class T>
T* Control(const QObject* root, const QString& name)
{
    const QList<T*> found = root->findChildren<T*>(name);
    EXPECT_EQ(found.size(), 1) << "control " << name.toStdString();
    return found.size() == 1 ? found.front() : nullptr;
}

}  // namespace zl24::test
