#pragma once
// Small helpers the benchmarks share: medians, the process's memory figures and the
// offscreen platform for benchmarks with windows.
#include <QApplication>
#include <QByteArray>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QWidget>
#include <QtGlobal>
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace zl24::bench {

inline double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A figure of /proc/self/status in kB, e.g. "VmHWM" (peak resident set) or "VmRSS"; 0
// when it cannot be read.
inline long StatusKb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray k = QByteArray(key) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(k))
            return line.mid(k.size()).trimmed().split(' ').value(0).toLong();
    return 0;
}

// Starts the peak resident set (VmHWM) anew from the current one.
inline void ResetPeakRss()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// Windows are drawn offscreen unless the caller chose a platform.
inline void UseOffscreenUnlessSet()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Milliseconds from the action until the widget has been painted.
inline double UntilPainted(QWidget* w, const std::function<void()>& action)
{
    struct Probe : QObject {
        QWidget* watched = nullptr;
        bool painted = false;
        bool eventFilter(QObject* o, QEvent* ev) override
        {
            if (o == watched && ev->type() == QEvent::Paint)
                painted = true;
            return false;
        }
    } probe;
    probe.watched = w;
    w->installEventFilter(&probe);
    QElapsedTimer t;
    t.start();
    action();
    while (!probe.painted)
        QApplication::processEvents();
    const double ms = t.nsecsElapsed() / 1e6;
    w->removeEventFilter(&probe);
    return ms;
}

}  // namespace zl24::bench
