// The waits for a started program (support/waits.h) that the tests and benchmarks share:
// they wait for the program's line or end, not for a time, and say what did not come.
#include "support/waits.h"

#include <QProcess>
#include <gtest/gtest.h>

using namespace zl24::test;

namespace {

// A shell program; its standard error is dropped.
void StartShell(QProcess& p, const QString& script)
{
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
}

struct LineCase {
    const char* name;
    const char* script;
    QByteArray prefix;
    QByteArray rest;         // the rest of the line found; empty: none expected
    const char* errorPart;   // part of the error when none; null: no error
};

}  // namespace

// A program that is silent for a while before its line (as a server on a busy machine
// before it listens) is waited for; lines before it are passed over; one that ends first
// is said with its exit code and what it wrote.
TEST(WaitForLine, WaitsForTheLineAndSaysWhatCameInstead)
{
    const LineCase cases[] = {
        {"line at once", "echo 'PORT 4711'", "PORT ", "4711", nullptr},
        {"silent for longer than a moment first", "sleep 2; echo 'PORT 4712'; sleep 5", "PORT ", "4712", nullptr},
        {"other lines first, with silence between", "echo start; sleep 1.5; echo bereit; sleep 1.5; echo 'PORT 4713'",
         "PORT ", "4713", nullptr},
        {"any first line", "sleep 1.5; echo 40021", "", "40021", nullptr},
        {"last line without its newline", "printf 'PORT 4714'", "PORT ", "4714", nullptr},
        {"ends first", "echo 'Port belegt'; exit 3", "PORT ", "", "exit code 3"},
        {"what it wrote is told", "echo 'Port belegt'; exit 3", "PORT ", "", "Port belegt"},
        {"ends silently", "exit 0", "PORT ", "", "wrote nothing"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess p;
        StartShell(p, QString::fromLatin1(c.script));
        const LineWait got = WaitForLine(p, c.prefix);
        EXPECT_EQ(got.rest, c.rest);
        if (c.errorPart) {
            EXPECT_FALSE(got.ok());
            EXPECT_TRUE(got.error.contains(QString::fromLatin1(c.errorPart))) << got.error.toStdString();
            EXPECT_TRUE(got.error.contains(QStringLiteral("sh"))) << got.error.toStdString();
        } else {
            EXPECT_TRUE(got.ok()) << got.error.toStdString();
        }
        p.kill();
        p.waitForFinished();
    }
}

// A program that never writes its line is given up after the bound, with the line named.
TEST(WaitForLine, AProgramThatNeverWritesItsLineIsGivenUpWithTheLineNamed)
{
    QProcess p;
    StartShell(p, QStringLiteral("echo hallo; exec sleep infinity"));
    const LineWait got = WaitForLine(p, "PORT ", 1500);
    EXPECT_FALSE(got.ok());
    EXPECT_TRUE(got.error.contains(QStringLiteral("no \"PORT \" within 1.5 s"))) << got.error.toStdString();
    EXPECT_TRUE(got.error.contains(QStringLiteral("hallo"))) << got.error.toStdString();
    p.kill();
    p.waitForFinished();
}

// The end of a program: its exit code, a signal, a start that failed, one that does not end
// (killed).
TEST(WaitForEnd, SaysHowTheProgramEnded)
{
    struct Case {
        const char* name;
        const char* program;
        const char* script;
        int ms;
        const char* expected;   // empty: ended well
    } cases[] = {
        {"ends well after a while", "/bin/sh", "sleep 1.5; exit 0", kWaitMs, ""},
        {"exit code", "/bin/sh", "exit 4", kWaitMs, "sh ended with exit code 4"},
        {"signal", "/bin/sh", "kill -TERM $$", kWaitMs, "sh ended by a signal"},
        {"no such program", "/nicht/da", "", kWaitMs, "da did not start"},
        {"does not end", "/bin/sh", "exec sleep infinity", 300, "sh did not end within 0.3 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess p;
        p.start(QString::fromLatin1(c.program), {QStringLiteral("-c"), QString::fromLatin1(c.script)});
        const QString ended = WaitForEnd(p, c.ms);
        if (*c.expected)
            EXPECT_TRUE(ended.startsWith(QString::fromLatin1(c.expected))) << ended.toStdString();
        else
            EXPECT_TRUE(ended.isEmpty()) << ended.toStdString();
        EXPECT_EQ(p.state(), QProcess::NotRunning);
    }
}
