#pragma once
// Waiting for a started program or peer: for the event itself (a line on its standard
// output, its end), never for a time that the machine's speed decides. The bound is
// generous, so that only what never comes runs into it, and what did not come is said.
// Qt Core only (no gtest): the benchmarks use it too (bench_util.h).
#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <functional>
#include <QProcess>
#include <QString>

namespace zl24::test {

// How long a test waits for what a busy machine only delays: a peer's start, a child
// program's end, a window or dialog that an operation brings. Well below CTest's timeout
// of a test, so that a wait that fails says so instead of being killed.
inline constexpr int kWaitMs = 120000;

namespace detail {
inline QString ProgramName(const QProcess& p)
{
    const QString program = p.program();
    return program.mid(program.lastIndexOf(QLatin1Char('/')) + 1);
}

inline QString Seconds(int ms) { return QString::number(ms / 1000.0); }

inline QString EndText(const QProcess& p)
{
    if (p.error() == QProcess::FailedToStart)
        return QStringLiteral("did not start (%1)").arg(p.errorString());
    if (p.exitStatus() == QProcess::CrashExit)
        return QStringLiteral("ended by a signal");
    return QStringLiteral("ended with exit code %1").arg(p.exitCode());
}
}  // namespace detail

// What WaitForLine found: the rest of the line after the prefix (trimmed), or why not.
struct LineWait {
    QByteArray rest;
    QString error;   // empty when the line came
    bool ok() const { return error.isEmpty(); }
};

// Waits until p (started, or starting) writes a line to its standard output that begins
// with prefix ("" takes the first line); lines before it are read and dropped. Fails when
// p ends first or no such line came within ms; the error names the program and what it
// wrote instead.
inline LineWait WaitForLine(QProcess& p, const QByteArray& prefix, int ms = kWaitMs)
{
    LineWait result;
    QDeadlineTimer deadline(ms);
    QByteArray other;   // the lines that did not match, for the error
    const auto match = [&](const QByteArray& raw) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith(prefix)) {
            result.rest = line.mid(prefix.size()).trimmed();
            return true;
        }
        if (other.size() < 2000)
            other += line + '\n';
        return false;
    };
    const auto wrote = [&] {
        return other.isEmpty() ? QStringLiteral("nothing") : QStringLiteral("only:\n") + QString::fromLocal8Bit(other);
    };
    if (p.state() == QProcess::Starting)
        p.waitForStarted(int(deadline.remainingTime()));
    for (;;) {
        while (p.canReadLine())
            if (match(p.readLine()))
                return result;
        if (p.state() == QProcess::NotRunning) {
            const QByteArray last = p.readAll();   // a last line without its newline
            if (!last.isEmpty() && match(last))
                return result;
            result.error = QStringLiteral("%1 %2 before it wrote \"%3\"; it wrote %4")
                               .arg(detail::ProgramName(p), detail::EndText(p), QString::fromLatin1(prefix), wrote());
            return result;
        }
        if (deadline.hasExpired()) {
            result.error = QStringLiteral("%1 wrote no \"%2\" within %3 s; it wrote %4")
                               .arg(detail::ProgramName(p), QString::fromLatin1(prefix), detail::Seconds(ms), wrote());
            return result;
        }
        // Returns when output comes or the program ends; the bound only lets the loop see
        // the deadline.
        p.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 1000)));
    }
}

// Waits until p ends, at most ms. Empty when it ended normally with exit code 0; else
// what happened (it did not end: it is killed).
inline QString WaitForEnd(QProcess& p, int ms = kWaitMs)
{
    if (p.state() != QProcess::NotRunning && !p.waitForFinished(ms)) {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(ms);
            return QStringLiteral("%1 did not end within %2 s").arg(detail::ProgramName(p), detail::Seconds(ms));
        }
    }
    if (p.error() == QProcess::FailedToStart || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("%1 %2").arg(detail::ProgramName(p), detail::EndText(p));
    return {};
}

// Waits until cond holds, at most ms, without running events (checked every 10 ms): for a
// peer in a thread of this process, such as a server that is to begin serving.
inline bool WaitWithoutEvents(const std::function<bool()>& cond, int ms = kWaitMs)
{
    QDeadlineTimer deadline(ms);
    while (!cond()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
    return true;
}

// Waits until a file that a started program writes (a marker, a port file) exists with some
// text, at most ms; gives that text (trimmed), empty when none came. For a program that is
// started detached, so that its output and end cannot be waited for.
inline QByteArray WaitForFileText(const QString& path, int ms = kWaitMs)
{
    QDeadlineTimer deadline(ms);
    for (;;) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray text = f.readAll().trimmed();
            if (!text.isEmpty())
                return text;
        }
        if (deadline.hasExpired())
            return {};
        QThread::msleep(20);
    }
}

// Runs the program's event loop until the program ends (quit() or the end of its last
// window), as its main() would; returns the loop's result, or 99 when the program did not
// end within ms, so that a program that stays fails the test instead of hanging it.
inline int RunUntilTheProgramEnds(int ms = kWaitMs)
{
    QTimer stuck;
    stuck.setSingleShot(true);
    QObject::connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    stuck.start(ms);
    const int rc = QCoreApplication::exec();
    stuck.stop();
    return rc;
}

}  // namespace zl24::test
