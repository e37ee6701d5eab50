#pragma once
// The updater's only window: a notice that the update runs, with an activity
// indicator, and the timer that repeats the replacement attempt.
#include "updater/updater_core.h"

#include <QTimer>
#include <QWidget>

class QLabel;

namespace zl24::updater {

// A row of blue dots that run from left to right, all the time.
class DotsIndicator : public QWidget {
    Q_OBJECT
public:
    explicit DotsIndicator(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer m_tick;
    qint64 m_startMs = 0;
};

class TForm2 : public QWidget {
    Q_OBJECT
public:
    // The core is not owned; it must outlive the window.
    explicit TForm2(UpdaterCore* core, QWidget* parent = nullptr);
    ~TForm2() override;

    // Switches the timer on (after the core found a staging folder).
    void StartTimer();

    QTimer Timer1;

Q_SIGNALS:
    void finished();

private:
    void Timer1Timer();

    UpdaterCore* m_core;
    QLabel* m_text = nullptr;
    DotsIndicator* m_dots = nullptr;
};

}  // namespace zl24::updater
