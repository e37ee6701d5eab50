// The program's start and end against the reference server: a refused start with its
// update question, the end of the session with its retries, the role question at the
// first start, the marker of the old accident program.
#include "shell_fixture.h"
#include "support/waits.h"

#include "base/start/start_fixture.h"

#include "base/d_configuration.h"
#include "platform/report/report.h"
#include "platform/rest/restclient.h"
#include "platform/widgets/dbwidgets.h"
#include "platform/widgets/reportdesigner.h"
#include "records/u_dokument_definition.h"
#include "support/window_input.h"
#include "shell/u_maklerdaten.h"
#include "support/child_process.h"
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
        // line, then on a second line the German sentence for what the transfer met.
        ASSERT_EQ(before, 1) << messages.texts().join(u'|').toStdString();
        const MessageRequest& box = messages.requests().front();
        EXPECT_EQ(box.type, MsgType::Error);
        const QStringList lines = box.text.split(u'\n');
        ASSERT_EQ(lines.size(), 2) << box.text.toStdString();
        EXPECT_EQ(lines.at(0), QStringLiteral("Keine Verbindung zum Server 127.0.0.1 möglich."));
        EXPECT_EQ(lines.at(1), QStringLiteral("Der Server nimmt keine Verbindung an."));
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

// A start under one account while the updater of another account, which may write the
// program folder too, swaps the program's files: a process the start cannot know by its
// program file (a child of this test under the other account), held after the new
// program went in place. The start says that an update is being installed and ends, with
// no module and no server call, and changes nothing: no old file put back, no new copy
// removed, though it has no update of its own staged. The updater then finishes, and the
// next start runs on whole files.
TEST_F(ShellTest, AStartWhileTheUpdaterOfAnotherAccountIsSwappingSaysSoAndChangesNothing)
{
    const test::Account nobody = test::OtherAccount();
    if (!nobody)
        GTEST_SKIP() << "no second account to switch to here (the test must run as root)";
    const QString otherStaging = home->path() + QStringLiteral("/anderes/ZL24/zl24_update");
    ASSERT_NO_FATAL_FAILURE(OldProgramAndNewUpdate(programDir(), otherStaging));
    WriteBroker(1);   // no role question: a start that went on would not wait for it
    ASSERT_TRUE(test::ShareWith(nobody, programDir(), home->path()));
    ASSERT_TRUE(test::ShareWith(nobody, home->path() + QStringLiteral("/anderes/ZL24"), home->path()));
    auto folder = [this] {
        QMap<QString, QByteArray> files;
        for (const QFileInfo& fi : QDir(programDir()).entryInfoList(QDir::Files | QDir::Hidden))
            files.insert(fi.fileName(), FileBytes(fi.filePath()));
        return files;
    };

    test::ChildProcess updaterProcess(
        [&](QString& text) {
            updater::SetSwapStop([](updater::SwapStep step, const QString& name) {
                if (step == updater::SwapStep::NewInPlace && name == QLatin1String("Zelvanto24"))
                    test::ChildProcess::Stop();
                return false;
            });
            const updater::UpdateInstall update = updater::InstallUpdate(otherStaging, programDir());
            text = update.busy ? QStringLiteral("busy") : update.install.copy.error;
            return !update.busy && update.install.copy.ok;
        },
        nobody);
    ASSERT_TRUE(updaterProcess.NextStop()) << updaterProcess.text().toStdString();
    ASSERT_EQ(FileBytes(programDir() + QStringLiteral("/Zelvanto24")), "neu");
    ASSERT_EQ(FileBytes(programDir() + QStringLiteral("/daten.txt")), "alt");
    const auto before = folder();
    ClearCalls();
    messages.clear();

    StartEndsBeforeTheMainWindow(program);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("Ein Update von Zelvanto24 wird gerade installiert. Zelvanto24 "
                                                           "wird jetzt beendet; nach dem Update wird es neu gestartet.")});
    ASSERT_EQ(messages.requests().size(), 1u);
    EXPECT_EQ(messages.requests().front().type, MsgType::Information);
    EXPECT_EQ(dm_Configuration, nullptr);
    EXPECT_EQ(dm_start, nullptr);
    EXPECT_TRUE(Calls().isEmpty());
    program.reset();
    EXPECT_EQ(folder(), before);

    EXPECT_TRUE(updaterProcess.End()) << updaterProcess.text().toStdString();
    EXPECT_EQ(FileBytes(programDir() + QStringLiteral("/Zelvanto24")), "neu");
    EXPECT_EQ(FileBytes(programDir() + QStringLiteral("/daten.txt")), "neu");
    EXPECT_FALSE(updater::HasStoppedSwap(programDir()));
    EXPECT_FALSE(QFileInfo::exists(programDir() + QLatin1Char('/') + QLatin1String(updater::kUpdateLockName)));
    EXPECT_FALSE(QFileInfo::exists(otherStaging));

    // The updater is done: the program starts as usual.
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

// ---------------------------------------------------------------------------------
// Closing the main window while other windows hold unsaved work: their questions and
// saves come first, while the session holds; the locks are released and the session
// closed last. A window that stays (its save failed, its question answered "Abbrechen")
// keeps the program and its session.

enum class Beside { Ja, Nein, SaveFails };
struct OrderCase {
    const char* name;
    Beside beside;
    MsgButton answer;
    bool ends;    // the main window closes and the session ends
    bool saved;   // UpdateDokumentDefinitionen went out
};
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class MainWindowCloseOrder : public ShellTest, public ::testing::WithParamInterface<OrderCase> {
protected:
    // The program with a clerk who may edit definitions, and "Vertragsdruck" in
    // administration mode on the screen.
    QPointer<TfDokumentDefinition> StartWithVertragsdruck()
    {
        PutClerk(QJsonObject{{QStringLiteral("Benutzername"), QStringLiteral("sb.ende")},
                             {QStringLiteral("Passwort"), QStringLiteral("Geheim-1")}});
        WriteBroker(1);
        w = Start();
        EXPECT_NE(w, nullptr);
        if (!w)
            return nullptr;
        ShowMain(w);
        EXPECT_TRUE(LoginClerk(*dm_start, QStringLiteral("sb.ende"), QStringLiteral("Geheim-1")))
            << messages.texts().join(u'|').toStdString();
        ShowDokumentDefinitionen(true);
        for (QWidget* t : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<TfDokumentDefinition*>(t); d && d->isVisible())
                return d;
        ADD_FAILURE() << "no window: " << messages.texts().join(u'|').toStdString();
        return nullptr;
    }
    // The calls of the end and of the save, in the order the server got them.
    static QStringList EndCalls()
    {
        QStringList order;
        for (const auto& e : Calls()) {
            const QString m = e.toObject().value(QStringLiteral("method")).toString();
            if (m == QLatin1String("UpdateDokumentDefinitionen") || m == QLatin1String("ReleaseAntragLock") ||
                m == QLatin1String("CloseSession"))
                order << m;
        }
        return order;
    }

    Tf_start* w = nullptr;
};

// "Vertragsdruck" with a new folder not yet saved; the window system's request to close
// the main window.
TEST_P(MainWindowCloseOrder, TheDefinitionsAreAskedAndSavedBeforeTheSessionEnds)
{
    const OrderCase c = GetParam();
    QPointer<TfDokumentDefinition> f = StartWithVertragsdruck();
    ASSERT_TRUE(f);
    const auto closeDefinitions = qScopeGuard([&f] { delete f.data(); });
    ClickOn(f, QStringLiteral("b_gruppe_hinzufuegen"));
    ASSERT_TRUE(f->module().DataChanged());
    if (c.beside == Beside::SaveFails)
        AddFault(QStringLiteral("UpdateDokumentDefinitionen"), 1, QStringLiteral("error"), QStringLiteral("kaputt"));
    ClearCalls();
    messages.clear();
    messages.answer(c.answer);

    QueueCloseRequest(w);
    ASSERT_TRUE(WaitQueueTaken());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    const QStringList texts = messages.texts();
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_EQ(texts.first(), QStringLiteral("Sollen die Änderungen gespeichert werden?"));
    QStringList expected;
    if (c.saved)
        expected << QStringLiteral("UpdateDokumentDefinitionen");
    if (c.ends)
        expected << QStringLiteral("ReleaseAntragLock") << QStringLiteral("CloseSession");
    EXPECT_EQ(EndCalls(), expected) << texts.join(u'|').toStdString();
    EXPECT_EQ(w->isVisible(), !c.ends);
    if (c.ends) {
        if (c.saved) {
            // The new folder reached the server.
            const QJsonArray update = Calls(QStringLiteral("UpdateDokumentDefinitionen"));
            ASSERT_EQ(update.size(), 1);
            EXPECT_TRUE(QJsonDocument(update.at(0).toObject()).toJson().contains("Neuer Ordner"));
        }
        EXPECT_TRUE(f.isNull() || !f->isVisible());
        return;
    }
    // The program goes on: the window stays with the new folder, still to be saved.
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->isVisible());
    EXPECT_TRUE(f->module().DataChanged());
    // Closed again once the server answers, the folder is saved and the session ends.
    ClearFaults();
    ClearCalls();
    messages.answer(MsgButton::Yes);
    QueueCloseRequest(w);
    ASSERT_TRUE(WaitQueueTaken());
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(EndCalls(), (QStringList{QStringLiteral("UpdateDokumentDefinitionen"), QStringLiteral("ReleaseAntragLock"),
                                       QStringLiteral("CloseSession")}));
}

INSTANTIATE_TEST_SUITE_P(Cases, MainWindowCloseOrder,
                         ::testing::Values(OrderCase{"Ja", Beside::Ja, MsgButton::Yes, true, true},
                                           OrderCase{"Nein", Beside::Nein, MsgButton::No, true, false},
                                           OrderCase{"SaveFails", Beside::SaveFails, MsgButton::Yes, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The desktop session ends (QEvent::Quit) while the template designer of "Vertragsdruck"
// holds a change and "Vertragsdruck" a new folder: the designer asks first, its
// "Abbrechen" keeps the program and its session; nothing is saved or ended. Runs in the
// program's event loop.
TEST_F(MainWindowCloseOrder, ASessionEndAnsweredAbbrechenKeepsTheProgramAndTheSession)
{
    QPointer<TfDokumentDefinition> f = StartWithVertragsdruck();
    ASSERT_TRUE(f);
    const auto closeDefinitions = qScopeGuard([&f] { delete f.data(); });
    ClickOn(f, QStringLiteral("b_gruppe_hinzufuegen"));
    QFile file(QStringLiteral(ZL24_SOURCE_DIR "/data/server/vorlagen/Vertragsdokument.fr3"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    Report report;
    report.loadFromBytes(file.readAll());
    ClearCalls();
    messages.clear();

    bool asked = false;
    bool kept = false;
    QTimer::singleShot(0, f, [&] {
        // The designer as "Template bearbeiten" opens it: modal over "Vertragsdruck".
        ReportDesignerDialog designer(report, f);
        QTimer::singleShot(0, &designer, [&] {
            ASSERT_TRUE(designer.selectByName(QStringLiteral("Briefkopf")));
            ASSERT_TRUE(designer.addTextObject());
            messages.answer(MsgButton::Cancel);
            QEvent quit(QEvent::Quit);
            QCoreApplication::sendEvent(qApp, &quit);
            asked = true;
            kept = designer.isVisible() && designer.isModified() && f && f->isVisible() && w->isVisible();
            // The clerk leaves the designer without saving.
            messages.answer(MsgButton::No);
            designer.close();
        });
        designer.exec();
        QCoreApplication::exit(0);
    });
    EXPECT_EQ(zl24::test::RunUntilTheProgramEnds(), 0);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(kept) << "a window went at the session end answered \"Abbrechen\"";
    ASSERT_FALSE(messages.texts().isEmpty());
    EXPECT_EQ(messages.texts().first(), QStringLiteral("Sollen die Änderungen an der Vorlage gespeichert werden?"));
    EXPECT_EQ(EndCalls(), QStringList()) << messages.texts().join(u'|').toStdString();
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->isVisible());
    EXPECT_TRUE(f->module().DataChanged());
    EXPECT_TRUE(w->isVisible());
}

// A quit while a server call waits outside any window's operation (a call a tariff
// window makes of its own): Qt ends the program at once, the main window closes and the
// session ends, but the tariff window is not deleted under the call: it is hidden and
// goes with the main window. Runs in the program's event loop.
TEST_F(ShellTest, AQuitDuringACallOutsideAnOperationDeletesNoWindowUnderIt)
{
    const FakeFactories factories;
    WriteBroker(1);
    Tf_start* w = Start();
    ASSERT_NE(w, nullptr);
    ASSERT_NO_FATAL_FAILURE(ShowMain(w));
    w->ShowUnfallTarif();
    QPointer<TF_Modul> tariff = w->rn24;
    ASSERT_TRUE(tariff);
    ClearCalls();

    bool asked = false;
    RestConnection::setWaitHook([&asked](bool waiting, const QString& method) {
        if (!waiting || method != QLatin1String("CheckIBAN") || asked)
            return;
        asked = true;
        QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    });
    const auto noHook = qScopeGuard([] { RestConnection::setWaitHook({}); });
    bool called = false;
    bool keptUnderTheCall = false;
    QTimer::singleShot(0, [&] {
        QString iban, bic, bank, error;
        RunHandler([&] {
            dm_start->Server().CheckIBAN(QStringLiteral("DE02120300000000202051"), iban, bic, bank, error);
        });
        called = true;
        keptUnderTheCall = !tariff.isNull();
    });
    EXPECT_EQ(zl24::test::RunUntilTheProgramEnds(), 0);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(called);
    EXPECT_TRUE(keptUnderTheCall) << "the tariff window was deleted while its call waited";
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(Calls(QStringLiteral("CloseSession")).size(), 1);
    EXPECT_EQ(w->rn24, nullptr);
    ASSERT_TRUE(tariff);
    EXPECT_FALSE(tariff->isVisible());
    // It goes with the main window.
    program.reset();
    EXPECT_TRUE(tariff.isNull());
}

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
