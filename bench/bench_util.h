#pragma once
// Small helpers the benchmarks share: medians, the process's memory figures, the
// offscreen platform for benchmarks with windows, the quick mode, and (from the tests'
// support/waits.h) the waits for a started program: its line on standard output, its end.
//
// Quick mode (environment ZL24_BENCH_QUICK=1, as the CTest entries "<bench>_quick" run
// every benchmark program): each benchmark runs one iteration and one repetition, so CI
// sees that every program still starts and runs its steps; no figure is checked. The
// build includes this header first into every bench_*.cpp (bench/CMakeLists.txt), and
// the two macros at its end let the quick mode replace the counts that the BENCHMARK
// registrations give with ->Iterations(n) and ->Repetitions(n).
#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include "support/waits.h"
#include <QtGlobal>
#include <algorithm>
#include <benchmark/benchmark.h>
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

// The anchor's benchmark loop: the ms of each bare window appended to ms.
inline void BareWindows(benchmark::State& state, std::vector<double>& ms)
{
    for (auto _ : state)
        ms.push_back(BareWindowMs());
}

// Milliseconds from the action until w has been painted (events processed meanwhile);
// -1 when no paint came within the tests' generous bound (test::kWaitMs).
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
    QDeadlineTimer deadline(test::kWaitMs);
    while (!probe.painted && !deadline.hasExpired())
        QApplication::processEvents();
    const double ms = probe.painted ? t.nsecsElapsed() / 1e6 : -1;
    w->removeEventFilter(&probe);
    return ms;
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

// True in quick mode (ZL24_BENCH_QUICK set and not "0").
inline bool Quick()
{
    static const bool quick = !qEnvironmentVariableIsEmpty("ZL24_BENCH_QUICK") && qgetenv("ZL24_BENCH_QUICK") != "0";
    return quick;
}

// A count of the benchmark's own (a loop, a table size): small in quick mode.
template <typename T>
inline T QuickOr(T quick, T normal)
{
    return Quick() ? quick : normal;
}

inline benchmark::IterationCount QuickIterations(benchmark::IterationCount n) { return Quick() ? 1 : n; }
inline int QuickRepetitions(int n) { return Quick() ? 1 : n; }

}  // namespace zl24::bench

// The registrations' counts go through the quick mode (benchmark.h is read above, so its
// own declarations stay as they are).
#define Iterations(n) Iterations(::zl24::bench::QuickIterations(n))
#define Repetitions(n) Repetitions(::zl24::bench::QuickRepetitions(n))
