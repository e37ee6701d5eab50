// The program's start and end against the reference server: a refused start with its
// update question, the end of the session with its retries, the role question at the
// first start, the marker of the old accident program.
#include "shell_fixture.h"
#include "support/waits.h"

#include "base/d_configuration.h"
#include "platform/widgets/dbwidgets.h"
#include "shell/u_maklerdaten.h"
#include "updater/updater_core.h"

#include <QCursor>
#include <QHelpEvent>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QTest>
#include <QThread>
#include <QToolTip>

using namespace zl24;
using namespace zl24::test;

namespace {

QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<fehlt>");
}

const QString kRefused = QStringLiteral(
    "Beim Starten der Software ist ein Fehler aufgetreten: Fehler beim Anmelden am Server! Starten nicht möglich!\r\n"
    "Soll nach einem Update gesucht werden?");

// The program folder with the old program and data file, the staging folder with the
// new ones of an update.
void OldProgramAndNewUpdate(const QString& programDir, const QString& staging)
{
    auto write = [](const QString& path, const QByteArray& content) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    };
    for (const QString& name : {QStringLiteral("/Zelvanto24"), QStringLiteral("/daten.txt")}) {
        ASSERT_NO_FATAL_FAILURE(write(programDir + name, "alt"));
        ASSERT_NO_FATAL_FAILURE(write(staging + name, "neu"));
    }
}

// A start that must end before its main window: none is made and no message loop runs.
void StartEndsBeforeTheMainWindow(std::unique_ptr<TProgramStart>& program)
{
    program = std::make_unique<TProgramStart>();
    program->CreateModules();
    Tf_start* w = program->CreateMainWindow();
    EXPECT_EQ(w, nullptr);
    if (w)
        w->timer_checkUpdate->stop();
    else
        EXPECT_EQ(program->Exec(), 0);   // no message loop
}

}  // namespace

// ---------------------------------------------------------------------------------
// A refused start: the server answers false, or nobody answers.

struct RefusedCase {
    const char* name;
    bool serverDown;
    MsgButton answer;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class StartRefused : public ShellTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(StartRefused, AsksForAnUpdateAndEndsTheSessionWithoutTheServer)
{
    const RefusedCase c = GetParam();
    WriteBroker(1);
    if (c.serverDown)
        WriteConfiguration(ClosedPort());
    else
        AddFault(QStringLiteral("Log_StartUp"), 1, QStringLiteral("false"));

    CreateModules();
    const int before = int(messages.requests().size());
    if (!c.serverDown) {
        EXPECT_EQ(before, 0) << messages.lastText().toStdString();
    } else {
        // The start data module could load nothing and said so in one error box: a German
        // line, then the transfer library's detail on a second line.
        ASSERT_EQ(before, 1) << messages.texts().join(u'|').toStdString();
        const MessageRequest& box = messages.requests().front();
        EXPECT_EQ(box.type, MsgType::Error);
        const QStringList lines = box.text.split(u'\n');
        ASSERT_EQ(lines.size(), 2) << box.text.toStdString();
        EXPECT_EQ(lines.at(0), QStringLiteral("Keine Verbindung zum Server 127.0.0.1 möglich."));
        EXPECT_FALSE(lines.at(1).trimmed().isEmpty());
    }
    messages.clear();
    messages.answer(c.answer);
    Tf_start* w = program->CreateMainWindow();

    ASSERT_EQ(messages.requests().size(), 1u) << messages.texts().join(u'|').toStdString();
    const MessageRequest& q = messages.requests().front();
    EXPECT_EQ(q.text, kRefused);
    EXPECT_EQ(q.type, MsgType::Confirmation);
    EXPECT_EQ(q.buttons, (MsgButtons{MsgButton::Yes, MsgButton::No}));

    if (c.answer == MsgButton::Yes) {
        // The program opens as usual, with the update check armed.
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->fStartupError);
        EXPECT_TRUE(w->timer_checkUpdate->isActive());
        w->timer_checkUpdate->stop();
        w->close();
    } else {
        // "No" ends the program before the message loop ever runs.
        EXPECT_EQ(w, nullptr);
        EXPECT_EQ(f_start != nullptr && f_start->isVisible(), false);
    }
    if (!c.serverDown) {
        // A failed start ends without releasing locks or closing the session.
        EXPECT_EQ(Calls(QStringLiteral("ReleaseAntragLock")).size(), 0);
        EXPECT_EQ(Calls(QStringLiteral("CloseSession")).size(), 0);
    }
    EXPECT_TRUE(pauses.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, StartRefused,
                         ::testing::Values(RefusedCase{"FalseYes", false, MsgButton::Yes},
                                           RefusedCase{"FalseNo", false, MsgButton::No},
                                           RefusedCase{"DownYes", true, MsgButton::Yes},
                                           RefusedCase{"DownNo", true, MsgButton::No}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShellTest, GoodStartLogsTheUserAndArmsTheUpdateCheckOnce)
{
    WriteBroker(1);
    CreateModules();
    Tf_start* w = program->CreateMainWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.lastText().toStdString();
    EXPECT_FALSE(w->fStartupError);
    EXPECT_TRUE(w->timer_checkUpdate->isActive());
    EXPECT_TRUE(w->timer_checkUpdate->isSingleShot());
    EXPECT_EQ(w->timer_checkUpdate->interval(), 2000);
    const QJsonArray log = Calls(QStringLiteral("Log_StartUp"));
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log.at(0).toObject().value(QStringLiteral("args")).toArray().at(0).toString(), QStringLiteral("h12.nutzer"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Zelvanto24"));
    EXPECT_TRUE(w->ToolBar_Administration->isHidden());
    EXPECT_TRUE(w->Toolbar_Vertrag->isHidden());
    w->timer_checkUpdate->stop();
}

// An update killed between its swaps left the program folder with the new program beside
// the old data file. The next start puts it right before anything else (no module, no
// server call): finished from the staging folder, or with the old files put back when
// that is gone; it says so and ends, to be started again on whole files.
TEST_F(ShellTest, AStartAfterAnUpdateStoppedBetweenItsSwapsMakesTheProgramFolderWholeAndSaysSo)
{
    const QString staging = updater::StagingFolder(SystemInfo::DocumentsDir());
    struct Case {
        const char* name;
        bool stagingThere;
        QByteArray program, daten;   // afterwards
        QString message;
    } cases[] = {
        {"finished", true, "neu", "neu",
         QStringLiteral("Ein unterbrochenes Update wurde jetzt abgeschlossen: alle neuen Programmdateien sind an ihrem "
                        "Platz. Bitte starten Sie Zelvanto24 erneut.")},
        {"put back", false, "alt", "alt",
         QStringLiteral("Ein unterbrochenes Update wurde zurückgenommen: die bisherigen Programmdateien sind wieder an "
                        "ihrem Platz. Bitte starten Sie Zelvanto24 erneut.")},
    };
    const auto unhook = qScopeGuard([] { updater::SetSwapStop(nullptr); });
    WriteBroker(1);   // no role question: a start that went on would not wait for it
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(OldProgramAndNewUpdate(programDir(), staging));
        // Killed once the new program was in place, before the data file's turn.
        updater::SetSwapStop([](updater::SwapStep step, const QString& name) {
            return step == updater::SwapStep::NewInPlace && name == QLatin1String("Zelvanto24");
        });
        ASSERT_FALSE(updater::CopyFolderFiles(staging, programDir(), QStringLiteral("*.*")).ok);
        updater::SetSwapStop(nullptr);
        ASSERT_EQ(FileBytes(programDir() + QStringLiteral("/Zelvanto24")), "neu");
        ASSERT_EQ(FileBytes(programDir() + QStringLiteral("/daten.txt")), "alt");
        if (!c.stagingThere)
            ASSERT_TRUE(QDir(staging).removeRecursively());
        ClearCalls();
        messages.clear();

        StartEndsBeforeTheMainWindow(program);

        EXPECT_EQ(messages.texts(), QStringList{c.message});
        EXPECT_EQ(FileBytes(programDir() + QStringLiteral("/Zelvanto24")), c.program);
        EXPECT_EQ(FileBytes(programDir() + QStringLiteral("/daten.txt")), c.daten);
        EXPECT_FALSE(updater::HasStoppedSwap(programDir()));
        EXPECT_FALSE(QFileInfo::exists(staging));
        EXPECT_EQ(dm_Configuration, nullptr);
        EXPECT_EQ(dm_start, nullptr);
        EXPECT_TRUE(Calls().isEmpty());
        program.reset();
    }
    // A folder made whole starts as usual.
    messages.clear();
    Tf_start* w = Start();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.lastText().toStdString();
}

// A start while the updater is still swapping the files finds the new program beside the
// old data file. The folder is the updater's until it is done: the start says that an
// update is being installed and ends, with no module and no server call, and leaves the
// folder as it is; the updater then finishes, and the next start runs on whole files.
// The updater is a process running the program folder's "updater" file, held on a pipe;
// its swap is held after the new program went in place.
TEST_F(ShellTest, AStartWhileTheUpdaterIsSwappingSaysSoAndEndsLeavingTheFolderToIt)
{
    const QString staging = updater::StagingFolder(SystemInfo::DocumentsDir());
    ASSERT_NO_FATAL_FAILURE(OldProgramAndNewUpdate(programDir(), staging));
    WriteBroker(1);   // no role question: a start that went on would not wait for it

    QProcess updaterProcess;   // reads its input until the test closes it
    const auto end = qScopeGuard([&updaterProcess] {
        updaterProcess.closeWriteChannel();
        if (!updaterProcess.waitForFinished(kWaitMs)) {
            updaterProcess.kill();
            updaterProcess.waitForFinished();
        }
    });
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/cat"), programDir() + QStringLiteral("/updater")));
    updaterProcess.start(programDir() + QStringLiteral("/updater"), {});
    ASSERT_TRUE(updaterProcess.waitForStarted());
    ASSERT_TRUE(updater::IsProgramRunning(programDir() + QStringLiteral("/updater")));

    bool held = false;
    QStringList texts;
    QList<MsgType> types;
    const auto unhook = qScopeGuard([] { updater::SetSwapStop(nullptr); });
    updater::SetSwapStop([&](updater::SwapStep step, const QString& name) {
        if (held || step != updater::SwapStep::NewInPlace || name != QLatin1String("Zelvanto24"))
            return false;
        held = true;
        EXPECT_EQ(FileBytes(programDir() + QStringLiteral("/Zelvanto24")), "neu");
        EXPECT_EQ(FileBytes(programDir() + QStringLiteral("/daten.txt")), "alt");
        ClearCalls();
        messages.clear();

        StartEndsBeforeTheMainWindow(program);
        EXPECT_EQ(dm_Configuration, nullptr);
        EXPECT_EQ(dm_start, nullptr);
        EXPECT_TRUE(Calls().isEmpty());
        program.reset();
        texts = messages.texts();
        for (const MessageRequest& r : messages.requests())
            types << r.type;

        // The start left the folder as the updater has it.
        EXPECT_EQ(FileBytes(programDir() + QStringLiteral("/Zelvanto24")), "neu");
        EXPECT_EQ(FileBytes(programDir() + QStringLiteral("/daten.txt")), "alt");
        EXPECT_TRUE(updater::HasStoppedSwap(programDir()));
        EXPECT_TRUE(QFileInfo::exists(staging + QStringLiteral("/daten.txt")));
        return false;   // the updater goes on
    });
    const updater::InstallResult install = updater::InstallStagedFiles(staging, programDir());
    updater::SetSwapStop(nullptr);
    ASSERT_TRUE(held);
    EXPECT_TRUE(install.copy.ok) << install.copy.error.toStdString();
    EXPECT_EQ(texts, QStringList{QStringLiteral("Ein Update von Zelvanto24 wird gerade installiert. Zelvanto24 wird "
                                                "jetzt beendet; nach dem Update wird es neu gestartet.")});
    EXPECT_EQ(types, QList<MsgType>{MsgType::Information});
    EXPECT_EQ(FileBytes(programDir() + QStringLiteral("/Zelvanto24")), "neu");
    EXPECT_EQ(FileBytes(programDir() + QStringLiteral("/daten.txt")), "neu");
    EXPECT_FALSE(updater::HasStoppedSwap(programDir()));

    // The updater is done and gone: the program starts as usual.
    updaterProcess.closeWriteChannel();
    ASSERT_TRUE(updaterProcess.waitForFinished(kWaitMs));
    messages.clear();
    Tf_start* w = Start();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.lastText().toStdString();
}

// From its start on the program shows the hourglass for as long as it waits for the
// server (also when the call fails), and tool tips at once, for ten seconds.
TEST_F(ShellTest, StartBringsTheHourglassForServerWaitsAndImmediateTips)
{
    WriteBroker(1);
    RestConnection::setWaitHook({});
    Tf_start* w = Start();
    ASSERT_NE(w, nullptr);

    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 0);
    QLabel probe(QStringLiteral("Probe"));
    probe.setToolTip(QStringLiteral("Hinweis"));
    probe.show();
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), probe.mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(&probe, &help);
    EXPECT_EQ(probe.toolTipDuration(), 10000);
    QToolTip::hideText();

    QList<int> shapes;
    HttpClient::setEventPump([&shapes] {
        const QCursor* c = QApplication::overrideCursor();
        shapes << (c ? int(c->shape()) : -1);
    });
    const auto pump = qScopeGuard([] { HttpClient::setEventPump({}); });
    EXPECT_NE(dm_start->Server().GetParameter(), nullptr);
    ASSERT_FALSE(shapes.isEmpty());
    for (int shape : shapes)
        EXPECT_EQ(shape, int(Qt::WaitCursor));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    shapes.clear();
    AddFault(QStringLiteral("GetParameter"), 1, QStringLiteral("error"), QStringLiteral("weg"));
    EXPECT_THROW(dm_start->Server().GetParameter(), RestError);
    ASSERT_FALSE(shapes.isEmpty());
    EXPECT_EQ(shapes.last(), int(Qt::WaitCursor));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    w->timer_checkUpdate->stop();
}

TEST_F(ShellTest, TestSystemMarksTheCaption)
{
    WriteBroker(1);
    WriteConfiguration(server->port(), true);
    Tf_start* w = Start();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Zelvanto24 - TESTSYSTEM"));
}

// ---------------------------------------------------------------------------------
// The end of the session: locks released, then the session closed; each tried up to
// three times, 200 ms apart, while it fails with an error, never after a false answer.

struct EndCase {
    const char* name;
    const char* method;
    const char* action;   // "error" or "false"
    int faults;           // consecutive faulty answers
    int expectedCalls;
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class SessionEnd : public ShellTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(SessionEnd, RetriesOnlyErrorsAndAtMostThreeTimes)
{
    const EndCase c = GetParam();
    WriteBroker(1);
    Tf_start* w = Start();
    ASSERT_NE(w, nullptr);
    ClearCalls();
    for (int i = 1; i <= c.faults; ++i)
        AddFault(QLatin1String(c.method), i, QLatin1String(c.action), QStringLiteral("kaputt"));
    pauses.clear();

    w->close();

    const QString other = QLatin1String(c.method) == QLatin1String("CloseSession") ? QStringLiteral("ReleaseAntragLock")
                                                                                    : QStringLiteral("CloseSession");
    EXPECT_EQ(Calls(QLatin1String(c.method)).size(), c.expectedCalls);
    EXPECT_EQ(Calls(other).size(), 1);
    // Between tries the program waits 200 ms.
    const int retries = c.expectedCalls - 1;
    EXPECT_EQ(pauses, QList<int>(retries, 200));
    // Locks first, then the session.
    const QJsonArray all = Calls();
    QStringList order;
    for (const auto& e : all) {
        const QString m = e.toObject().value(QStringLiteral("method")).toString();
        if (m == QLatin1String("ReleaseAntragLock") || m == QLatin1String("CloseSession"))
            order << m;
    }
    ASSERT_FALSE(order.isEmpty());
    EXPECT_EQ(order.first(), QStringLiteral("ReleaseAntragLock"));
    EXPECT_EQ(order.last(), QStringLiteral("CloseSession"));
    // Errors at the end are never shown.
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.lastText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, SessionEnd,
                         ::testing::Values(EndCase{"LockErrorOnce", "ReleaseAntragLock", "error", 1, 2},
                                           EndCase{"LockErrorThrice", "ReleaseAntragLock", "error", 3, 3},
                                           EndCase{"LockErrorFourTimes", "ReleaseAntragLock", "error", 4, 3},
                                           EndCase{"LockFalse", "ReleaseAntragLock", "false", 1, 1},
                                           EndCase{"CloseErrorOnce", "CloseSession", "error", 1, 2},
                                           EndCase{"CloseErrorThrice", "CloseSession", "error", 3, 3},
                                           EndCase{"CloseErrorFourTimes", "CloseSession", "error", 4, 3},
                                           EndCase{"CloseFalse", "CloseSession", "false", 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShellTest, SessionEndsOnceWhateverClosesTheWindow)
{
    WriteBroker(1);
    Tf_start* w = Start();
    ASSERT_NE(w, nullptr);
    ClearCalls();
    w->close();
    w->FormClose();
    program.reset();
    EXPECT_EQ(Calls(QStringLiteral("ReleaseAntragLock")).size(), 1);
    EXPECT_EQ(Calls(QStringLiteral("CloseSession")).size(), 1);
    // All products (-1) of the user.
    const QJsonArray args = Calls(QStringLiteral("ReleaseAntragLock")).at(0).toObject().value(QStringLiteral("args")).toArray();
    ASSERT_EQ(args.size(), 3);
    EXPECT_EQ(args.at(2).toInt(), -1);
}

// ---------------------------------------------------------------------------------
// The role question: no broker file or a file without role asks; a file with a role
// does not. The dialog that follows cannot be closed, only saved or ended.

struct RoleCase {
    const char* name;
    int fileTyp;          // -1: no file
    MsgButton answer;     // Yes = "   Makler   ", No = "   Kunde   "
    int expectedPreset;   // 0: no question
};
void PrintTo(const RoleCase& c, std::ostream* os) { *os << c.name; }

class RoleQuestion : public ShellTest, public ::testing::WithParamInterface<RoleCase> {};

TEST_P(RoleQuestion, AsksOnlyWithoutRoleAndPresetsTheChosenOne)
{
    const RoleCase c = GetParam();
    if (c.fileTyp >= 0)
        WriteBroker(c.fileTyp, QStringLiteral("Vorher Name"), QStringLiteral("00000-00"));
    messages.answer(c.answer);

    int presetSeen = -1;
    QString closeCaption;
    bool noCloseButton = false;
    if (c.expectedPreset) {
        OnModal<Tf_maklerdaten>([&](Tf_maklerdaten* d) {
            presetSeen = dm_start->Maklerdaten[QStringLiteral("Typ")].asInteger();
            closeCaption = d->b_schliessen->text();
            noCloseButton = !d->windowFlags().testFlag(Qt::WindowCloseButtonHint);
            // Saving is possible at once for the preset role; a name is still needed.
            EXPECT_TRUE(d->b_speichern->isEnabled());
            d->e_name->selectAll();
            QTest::keyClicks(d->e_name, QStringLiteral("Erika Neu"));
            if (presetSeen == 1) {
                d->e_vmnr->selectAll();
                QTest::keyClicks(d->e_vmnr, QStringLiteral("55555-01"));
            }
            d->b_speichern->click();
        });
    }
    Tf_start* w = Start();
    ASSERT_NE(w, nullptr);

    if (!c.expectedPreset) {
        EXPECT_TRUE(messages.texts().isEmpty()) << messages.lastText().toStdString();
        return;
    }
    ASSERT_GE(messages.requests().size(), 1u);
    const MessageRequest& q = messages.requests().front();
    EXPECT_EQ(q.text, QStringLiteral("Benutzen Sie den Zelvanto24-Rechner als Makler oder Kunde?"));
    EXPECT_EQ(q.type, MsgType::Confirmation);
    EXPECT_EQ(q.captions, (QStringList{QStringLiteral("   Makler   "), QStringLiteral("   Kunde   ")}));
    EXPECT_EQ(presetSeen, c.expectedPreset);
    EXPECT_EQ(closeCaption, QStringLiteral("Beenden"));
    EXPECT_TRUE(noCloseButton);

    // The file now holds the chosen role; ZL24 was made for it when missing.
    MemTable back;
    ReadTableFile(back, GetBeraterdatenFile(bMaklerdaten));
    EXPECT_EQ(back[QStringLiteral("Typ")].asInteger(), c.expectedPreset);
    EXPECT_EQ(back[QStringLiteral("Name")].asString(), QStringLiteral("Erika Neu"));
}

INSTANTIATE_TEST_SUITE_P(Cases, RoleQuestion,
                         ::testing::Values(RoleCase{"NoFileMakler", -1, MsgButton::Yes, 1},
                                           RoleCase{"NoFileKunde", -1, MsgButton::No, 2},
                                           RoleCase{"TypZeroMakler", 0, MsgButton::Yes, 1},
                                           RoleCase{"TypZeroKunde", 0, MsgButton::No, 2},
                                           RoleCase{"TypOne", 1, MsgButton::Yes, 0},
                                           RoleCase{"TypTwo", 2, MsgButton::No, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShellTest, BeendenInTheFirstBrokerDialogEndsBeforeTheLoopAndClosesTheSession)
{
    messages.answer(MsgButton::Yes);
    ASSERT_FALSE(QDir(zl24Dir()).exists());
    OnModal<Tf_maklerdaten>([](Tf_maklerdaten* d) {
        ASSERT_EQ(d->b_schliessen->text(), QStringLiteral("Beenden"));
        d->b_schliessen->click();
    });
    Tf_start* w = Start();
    EXPECT_EQ(w, nullptr);
    EXPECT_FALSE(QFileInfo::exists(GetBeraterdatenFile(bMaklerdaten)));
    // The start had succeeded: the session is closed as at any end.
    EXPECT_EQ(Calls(QStringLiteral("CloseSession")).size(), 1);
    EXPECT_EQ(program->Exec(), 0);   // and the message loop never runs
}

// ---------------------------------------------------------------------------------
// The marker of the old accident program: its folder on the first line. Nothing named
// there is ever started.

struct MarkerCase {
    const char* name;
    const char* firstLine;   // "%1" stands for the fake program folder (with separator)
    bool uninstallerThere;
    const char* expectedMessageEnd;   // null: no message
    bool markerStays;
};
void PrintTo(const MarkerCase& c, std::ostream* os) { *os << c.name; }

class OldProgramMarker : public ShellTest, public ::testing::WithParamInterface<MarkerCase> {};

TEST_P(OldProgramMarker, TellsAndRemovesTheMarkerButRunsNothing)
{
    const MarkerCase c = GetParam();
    WriteBroker(1);
    const QString oldDir = home->path() + QStringLiteral("/alt/RN24/");
    QDir().mkpath(oldDir);
    const QString proof = home->path() + QStringLiteral("/was_run");
    if (c.uninstallerThere) {
        // A stand-in that would leave a trace if anyone ran it.
        QFile u(oldDir + QStringLiteral("unins000.exe"));
        ASSERT_TRUE(u.open(QIODevice::WriteOnly));
        u.write(QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(proof).toUtf8());
        u.close();
        u.setPermissions(u.permissions() | QFileDevice::ExeOwner);
    }
    QDir().mkpath(zl24Dir());
    const QString marker = zl24Dir() + QStringLiteral("/Path_RN24.txt");
    {
        QFile m(marker);
        ASSERT_TRUE(m.open(QIODevice::WriteOnly));
        m.write(QString::fromUtf8(c.firstLine).replace(QStringLiteral("%1"), oldDir).toUtf8() + "\r\nzweite Zeile\r\n");
    }

    Tf_start* w = Start();
    ASSERT_NE(w, nullptr);
    if (c.expectedMessageEnd) {
        ASSERT_EQ(messages.texts().size(), 1) << messages.texts().join(u'|').toStdString();
        EXPECT_TRUE(messages.lastText().startsWith(QStringLiteral(
            "Die neue Zelvanto24-Software wurde erfolgreich installiert. RN24 ist jetzt nicht mehr notwendig. ")));
        EXPECT_TRUE(messages.lastText().endsWith(QString::fromUtf8(c.expectedMessageEnd)))
            << messages.lastText().toStdString();
    } else {
        EXPECT_TRUE(messages.texts().isEmpty()) << messages.lastText().toStdString();
    }
    EXPECT_EQ(QFileInfo::exists(marker), c.markerStays);
    QThread::msleep(300);
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFileInfo::exists(proof)) << "a program named in the marker was started";
    EXPECT_FALSE(w->fStartupError);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OldProgramMarker,
    ::testing::Values(MarkerCase{"EmptyLine", "", true, nullptr, true},
                      MarkerCase{"BlankLine", "   ", true, nullptr, true},
                      MarkerCase{"UninstallerThere", "%1", true, "unins000.exe", false},
                      MarkerCase{"UninstallerMissing", "%1", false,
                                 "Das Deinstallationsprogramm konnte nicht gefunden werden. Bitte entfernen Sie RN24 manuell.",
                                 false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShellTest, UnreadableMarkerIsAStartError)
{
    WriteBroker(1);
    QDir().mkpath(zl24Dir() + QStringLiteral("/Path_RN24.txt"));   // a folder cannot be read as a file
    messages.answer(MsgButton::No);
    Tf_start* w = Start();
    EXPECT_EQ(w, nullptr);
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.lastText().startsWith(QStringLiteral("Beim Starten der Software ist ein Fehler aufgetreten: ")));
    EXPECT_TRUE(messages.lastText().contains(QStringLiteral("Path_RN24.txt")));
    // The start-up log was not reached.
    EXPECT_EQ(Calls(QStringLiteral("Log_StartUp")).size(), 0);
}
