#pragma once
// Small helpers the benchmarks share: medians, the process's memory figures and the
// offscreen platform for benchmarks with windows.
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <QtGlobal>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <functional>
#include <cstring>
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

// The anchor of the window benchmarks: a bare window with one label shown and closed, in ms.
inline double BareWindowMs()
{
    QElapsedTimer t;
    t.start();
    {
        QWidget w;
        auto* l = new QVBoxLayout(&w);
        l->addWidget(new QLabel(QStringLiteral("Zelvanto24"), &w));
        w.show();
        QCoreApplication::processEvents();
        w.close();
    }
    return t.nsecsElapsed() / 1e6;
}

// One timed step per iteration: the step's own figure in ms is the iteration's time and
// is kept in figures; an error already known skips the benchmark with it.
inline void RunTimed(benchmark::State& state, const QString& error, std::vector<double>& figures,
                     const std::function<double()>& step)
{
    if (!error.isEmpty()) {
        state.SkipWithError(error.toLocal8Bit().constData());
        return;
    }
    for (auto _ : state) {
        const double ms = step();
        figures.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
}

}  // namespace zl24::bench
