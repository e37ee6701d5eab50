// Program version and the question whether the server's version is newer.
#include "base/update/update_fixture.h"
#include "support/qtprint.h"
#include "support/rawtlsserver.h"

using namespace zl24;
using namespace zl24::test;

TEST(UpdateVersion, ProgramVersionIsTheBuildsFourNumbers)
{
    const QString v = GetProgramFileVersion();
    EXPECT_EQ(v, SystemInfo::ProgramVersion());
    const QStringList parts = v.split(QLatin1Char('.'));
    ASSERT_EQ(parts.size(), 4);
    for (const QString& p : parts) {
        bool ok = false;
        p.toUInt(&ok);
        EXPECT_TRUE(ok) << v.toStdString();
    }
}

TEST(UpdateVersion, ComparedNumberByNumber)
{
    struct Case { const char* local; const char* server; bool newer; } cases[] = {
        {"1.0.0.117", "1.0.0.118", true},
        {"1.0.0.118", "1.0.0.117", false},
        {"1.0.0.117", "1.0.0.117", false},
        {"1.0.0.117", "1.0.0.117 ", false},          // trailing blank: the same version
        {"1.0.0.117", " 1.0.0.118\r\n", true},        // the server's line end
        {"1.0.0.117", "1.0.0.11a", false},           // a letter: no version
        {"1.0.0.117", "Version 2", false},
        {"1.0.0.117", "<html>Fehler</html>", false},
        {"1.0.0.99", "1.0.1.0", true},               // the whole number 1010 would say older
        {"1.0.1.0", "1.0.0.99", false},
        {"1.0.0.9", "1.0.0.010", true},              // leading zeros do not count
        {"1.0.0.1", "1.0.0.4294967296", true},       // beyond 32 bits
        {"1.0.0.99999999999999999999", "1.0.0.100000000000000000000", true},
        {"1.0.0.100000000000000000000", "1.0.0.99999999999999999999", false},
        {"", "1.0.0.1", false},                      // the program has no version
        {"1.0.0.1", "", false},
        {"1.0.0.1", "1..0.2", false},                // an empty part
        {"1.0.0.1", "1.0.0.-2", false},
        {"1.0.0.1", "1.0.0.+2", false},
        {"1.0.0.1", "1,0,0,2", false},
        {"1.0.0.1", "1.0.0.1.1", true},              // missing parts count as 0
        {"1.0.0", "1.0.0.0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsNewerVersion(QString::fromUtf8(c.local), QString::fromUtf8(c.server)), c.newer)
            << "local [" << c.local << "] server [" << c.server << "]";
}

TEST_F(UpdateTest, CheckForNewVersionAnswersOnlyANewerServerVersion)
{
    struct Case {
        const char* what;
        UpdateServer::Answer answer;
        QString result;          // expected answer
        const char* message;     // start of the expected message, or null for none
    } cases[] = {
        {"newer", {200, NewerVersion().toUtf8()}, NewerVersion(), nullptr},
        {"same", {200, GetProgramFileVersion().toUtf8() + " "}, QString(), nullptr},
        {"no version", {200, "Wartungsarbeiten"}, QString(), nullptr},
        {"beyond 32 bits", {200, "99999999999.0.0.0"}, QStringLiteral("99999999999.0.0.0"), nullptr},
        // An error page is an error, never a version text.
        {"error status", {500, "1.0.0.999"}, QString(), "Fehler beim Prüfen der Version: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server->setMode(QStringLiteral("version"), c.answer);
        RecordingPresenter rec;
        EXPECT_EQ(CheckForNewVersion(), c.result);
        if (c.message) {
            ASSERT_EQ(rec.texts().size(), 1);
            EXPECT_TRUE(rec.lastText().startsWith(QString::fromUtf8(c.message))) << rec.lastText().toStdString();
            EXPECT_EQ(rec.requests()[0].type, MsgType::Error);
        } else {
            EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(QLatin1Char('|')).toStdString();
        }
    }
}

TEST_F(UpdateTest, UnreachableServerIsReportedAndTheProgramGoesOn)
{
    SetUpdateSettings({QStringLiteral("127.0.0.1:1"), {}});
    RecordingPresenter rec;
    EXPECT_EQ(CheckForNewVersion(), QString());
    ASSERT_EQ(rec.texts().size(), 1);
    EXPECT_TRUE(rec.lastText().startsWith(QStringLiteral("Fehler beim Prüfen der Version: ")));
}

// An answer of the update checker that breaks off is an error of the check, never "no
// new version": cut inside its head (after the status line, inside the head, before the
// blank line that ends it; with or without TLS's close_notify) it is told exactly as
// one cut inside its body.
TEST_F(UpdateTest, AnAnswerCutInsideItsHeadIsAnErrorOfTheCheck)
{
    const std::string version = NewerVersion().toStdString();
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
    RawTlsServer cutting([&](const std::string& target) -> RawTlsServer::Answer {
        const bool closeNotify = target.find("tls-ende") != std::string::npos;
        if (target.find("/body/") == 0)   // the body cut short of its declared length
            return {ok + "Content-Length: 40\r\n\r\n" + version, closeNotify};
        if (target.find("/status/") == 0)
            return {"HTTP/1.1 200 OK\r\n", closeNotify};
        if (target.find("/partial/") == 0)
            return {ok, closeNotify};
        if (target.find("/no-blank-line/") == 0)
            return {ok + "Content-Length: " + std::to_string(version.size()) + "\r\nConnection: close\r\n", closeNotify};
        return {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", true};
    });
    ASSERT_TRUE(cutting.isRunning());
    // The update settings name a host; the cut comes in place of the update checker's answer.
    const auto check = [&](const QString& prefix, QString* message) {
        SetUpdateSettings({cutting.host() + prefix, {}});
        RecordingPresenter rec;
        const QString answer = CheckForNewVersion();
        EXPECT_EQ(answer, QString());
        ASSERT_EQ(rec.texts().size(), 1) << rec.texts().join(u'|').toStdString();
        EXPECT_EQ(rec.requests()[0].type, MsgType::Error);
        *message = rec.lastText();
    };
    for (const char* end : {"", "tls-ende"}) {
        QString cutBody;
        check(QStringLiteral("/body/%1").arg(QLatin1String(end)), &cutBody);
        ASSERT_TRUE(cutBody.startsWith(QStringLiteral("Fehler beim Prüfen der Version: "))) << cutBody.toStdString();
        for (const char* cut : {"status", "partial", "no-blank-line"}) {
            SCOPED_TRACE(std::string(cut) + " " + end);
            QString message;
            check(QStringLiteral("/%1/%2").arg(QLatin1String(cut), QLatin1String(end)), &message);
            EXPECT_EQ(message, QString(cutBody).replace(QStringLiteral("/body/"), QStringLiteral("/%1/").arg(QLatin1String(cut))));
        }
    }
}
