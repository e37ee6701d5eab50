#include "platform/system/messages.h"
#include "support/child_process.h"
#include "updater/u_form2.h"
#include "updater/updater_core.h"
#include "support/waits.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace zl24;
using namespace zl24::updater;

namespace {

// A program folder with the updater's neighbour "Zelvanto24", and a documents folder
// whose ZL24/zl24_update may hold new files.
class UpdaterFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        QDir root(m_root.path());
        root.mkpath(QStringLiteral("prog"));
        root.mkpath(QStringLiteral("Documents"));
        prog = root.filePath(QStringLiteral("prog"));
        docs = root.filePath(QStringLiteral("Documents"));
        staging = docs + QStringLiteral("/ZL24/zl24_update");
        program = prog + QStringLiteral("/Zelvanto24");
        marker = prog + QStringLiteral("/started.marker");
    }

    UpdaterCore::Options Quick(int maxWaitMs = 60000) const
    {
        UpdaterCore::Options o;
        o.pauseBeforeMs = 0;
        o.pauseAfterMs = 0;
        o.maxWaitMs = maxWaitMs;
        return o;
    }

    // A program that writes its word into the marker file beside it.
    static QByteArray Script(const char* word)
    {
        return QByteArray("#!/bin/sh\necho ") + word + " > \"$(dirname \"$0\")/started.marker\"\n";
    }

    static void Write(const QString& path, const QByteArray& content, bool executable = false)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        f.write(content);
        f.close();
        if (executable)
            f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    }

    static QByteArray Read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // Waits (bounded, generously) for the started program to leave its marker.
    QByteArray WaitForMarker() const { return test::WaitForFileText(marker); }

    // Files of the program folder but the marker, by name, with their content.
    QMap<QString, QByteArray> ProgramFolder() const
    {
        QMap<QString, QByteArray> out;
        for (const QFileInfo& fi : QDir(prog).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            out.insert(fi.fileName(), fi.isDir() ? QByteArray("<folder>") : Read(fi.filePath()));
        return out;
    }

    QTemporaryDir m_root;
    QString prog, docs, staging, program, marker;
};

struct LaunchRecorder {
    QStringList started;
    UpdaterCore::Launcher launcher()
    {
        return [this](const QString& p, const QString&) {
            started << p;
            return true;
        };
    }
};

}  // namespace

TEST_F(UpdaterFixture, NoStagingFolderTellsSoAndStartsNothing)
{
    RecordingPresenter rec;
    Write(program, Script("alt"), true);
    UpdaterCore core(prog, docs, Quick());
    LaunchRecorder launches;
    core.setLauncher(launches.launcher());

    EXPECT_EQ(core.pfad_update(), docs + QStringLiteral("/ZL24/zl24_update/"));
    EXPECT_EQ(core.pfad_exe(), program);
    EXPECT_FALSE(core.Start());
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("Kein Update gefunden!")});
    EXPECT_TRUE(launches.started.isEmpty());
    EXPECT_EQ(Read(program), Script("alt"));
}

// The main program is a real running process here: a copy of sleep under the program's
// name, so that the running executable is that very file.
TEST_F(UpdaterFixture, WaitsForTheProgramThenInstallsTheFlatFilesAndStartsIt)
{
    RecordingPresenter rec;
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), program));
    Write(prog + QStringLiteral("/daten.txt"), "alt");
    Write(staging + QStringLiteral("/Zelvanto24"), Script("neu"), true);
    Write(staging + QStringLiteral("/daten.txt"), "neu");
    Write(staging + QStringLiteral("/unter/tief.txt"), "nicht kopieren");
    const QString outside = m_root.path() + QStringLiteral("/geheim.txt");
    Write(outside, "draussen");
    ASSERT_TRUE(QFile::link(outside, staging + QStringLiteral("/verweis.txt")));

    QProcess running;
    running.start(program, {QStringLiteral("infinity")});
    ASSERT_TRUE(running.waitForStarted());
    const auto before = ProgramFolder();

    UpdaterCore core(prog, docs, Quick());
    ASSERT_TRUE(core.Start());
    EXPECT_EQ(core.RunAttempt(), UpdaterCore::Attempt::Wait);
    EXPECT_EQ(core.RunAttempt(), UpdaterCore::Attempt::Wait);
    EXPECT_EQ(ProgramFolder(), before);
    EXPECT_TRUE(QFileInfo(staging).isDir());
    EXPECT_FALSE(QFileInfo::exists(marker));

    running.kill();
    running.waitForFinished();
    EXPECT_EQ(core.RunAttempt(), UpdaterCore::Attempt::Finished);

    EXPECT_EQ(WaitForMarker(), QByteArray("neu"));   // the new program was started, and is executable
    EXPECT_EQ(Read(prog + QStringLiteral("/daten.txt")), QByteArray("neu"));
    EXPECT_FALSE(QFileInfo::exists(prog + QStringLiteral("/unter")));
    EXPECT_FALSE(QFileInfo::exists(prog + QStringLiteral("/tief.txt")));
    EXPECT_FALSE(QFileInfo::exists(prog + QStringLiteral("/verweis.txt")));
    EXPECT_FALSE(QFileInfo::exists(staging));
    // Nothing of the swap is left behind.
    QStringList names = QDir(prog).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Zelvanto24"), QStringLiteral("daten.txt"),
                                  QStringLiteral("started.marker")}));
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(UpdaterFixture, GivesUpWithAMessageWhenTheProgramKeepsRunning)
{
    RecordingPresenter rec;
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), program));
    Write(staging + QStringLiteral("/Zelvanto24"), Script("neu"), true);
    QProcess running;
    running.start(program, {QStringLiteral("infinity")});
    ASSERT_TRUE(running.waitForStarted());
    const auto before = ProgramFolder();

    UpdaterCore core(prog, docs, Quick(/*maxWaitMs=*/0));
    LaunchRecorder launches;
    core.setLauncher(launches.launcher());
    ASSERT_TRUE(core.Start());
    EXPECT_EQ(core.RunAttempt(), UpdaterCore::Attempt::Finished);
    running.kill();
    running.waitForFinished();

    ASSERT_EQ(rec.texts().size(), 1);
    EXPECT_TRUE(rec.lastText().contains(program)) << rec.lastText().toStdString();
    EXPECT_EQ(ProgramFolder(), before);
    EXPECT_TRUE(QFileInfo::exists(staging + QStringLiteral("/Zelvanto24")));
    EXPECT_TRUE(launches.started.isEmpty());
}

TEST_F(UpdaterFixture, StagingGoneBeforeTheFirstAttemptStartsTheProgramAsItIs)
{
    RecordingPresenter rec;
    Write(program, Script("alt"), true);
    Write(staging + QStringLiteral("/Zelvanto24"), Script("neu"), true);
    UpdaterCore core(prog, docs, Quick());
    ASSERT_TRUE(core.Start());
    ASSERT_TRUE(QDir(staging).removeRecursively());
    EXPECT_EQ(core.RunAttempt(), UpdaterCore::Attempt::Finished);
    EXPECT_EQ(WaitForMarker(), QByteArray("alt"));
    EXPECT_TRUE(rec.texts().isEmpty());
}

// Whatever step fails, the old program stays in place and runnable, the staging folder
// stays for another try, nothing is started and the user is told why.
TEST_F(UpdaterFixture, AFailedCopyKeepsTheOldProgram)
{
    struct Case {
        const char* what;
        const char* blocker;        // a non-empty folder put in the way, below the program folder
        const char* messageStart;
    } cases[] = {
        // The program is swapped first, then "daten.txt" cannot take its place: roll back.
        {"folder in place of a new file", "daten.txt", "Fehler beim Kopieren: "},
        // The temporary copy of "daten.txt" cannot be written.
        {"temporary name blocked", ".daten.txt.zl24-neu", "Fehler beim Kopieren: "},
        // The old program itself cannot be replaced.
        {"folder in place of the program", "Zelvanto24", "Fehler beim Löschen ["},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(prog).removeRecursively();
        QDir(staging).removeRecursively();
        QDir().mkpath(prog);
        if (QByteArray(c.blocker) != "Zelvanto24")
            Write(program, Script("alt"), true);
        Write(prog + QLatin1Char('/') + QLatin1String(c.blocker) + QStringLiteral("/inhalt"), "x");
        Write(staging + QStringLiteral("/Zelvanto24"), Script("neu"), true);
        Write(staging + QStringLiteral("/daten.txt"), "neu");
        const auto before = ProgramFolder();

        RecordingPresenter rec;
        UpdaterCore core(prog, docs, Quick());
        LaunchRecorder launches;
        core.setLauncher(launches.launcher());
        ASSERT_TRUE(core.Start());
        EXPECT_EQ(core.RunAttempt(), UpdaterCore::Attempt::Finished);

        ASSERT_EQ(rec.texts().size(), 1);
        EXPECT_TRUE(rec.lastText().startsWith(QString::fromUtf8(c.messageStart))) << rec.lastText().toStdString();
        EXPECT_EQ(ProgramFolder(), before);
        if (QByteArray(c.blocker) != "Zelvanto24")
            EXPECT_TRUE(QFileInfo(program).isExecutable());
        EXPECT_TRUE(QFileInfo::exists(staging + QStringLiteral("/Zelvanto24")));
        EXPECT_TRUE(QFileInfo::exists(staging + QStringLiteral("/daten.txt")));
        EXPECT_TRUE(launches.started.isEmpty());
    }
}

TEST_F(UpdaterFixture, RunningProgramIsFoundByItsFullPathAlsoAfterItWasReplaced)
{
    const QString other = m_root.path() + QStringLiteral("/anders/Zelvanto24");
    QDir().mkpath(QFileInfo(other).absolutePath());
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), program));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), other));

    EXPECT_FALSE(IsProgramRunning(program));
    QProcess running;
    running.start(other, {QStringLiteral("infinity")});
    ASSERT_TRUE(running.waitForStarted());
    EXPECT_TRUE(IsProgramRunning(other));
    EXPECT_FALSE(IsProgramRunning(program));   // same name, another file

    // Replaced under the running process: it still runs the old file.
    Write(other + QStringLiteral(".neu"), "neu");
    ASSERT_EQ(::rename(QFile::encodeName(other + QStringLiteral(".neu")).constData(), QFile::encodeName(other).constData()), 0);
    EXPECT_TRUE(IsProgramRunning(other));

    running.kill();
    running.waitForFinished();
    EXPECT_FALSE(IsProgramRunning(other));
}

TEST_F(UpdaterFixture, WindowTimerRunsTheAttemptsUntilTheProgramIsStarted)
{
    RecordingPresenter rec;
    Write(program, Script("alt"), true);
    Write(staging + QStringLiteral("/Zelvanto24"), Script("neu"), true);
    UpdaterCore core(prog, docs, Quick());
    ASSERT_TRUE(core.Start());
    TForm2 form(&core);
    EXPECT_EQ(form.Timer1.interval(), 1000);
    EXPECT_FALSE(form.Timer1.isActive());
    QSignalSpy done(&form, &TForm2::finished);
    form.show();
    form.StartTimer();
    ASSERT_TRUE(done.wait(test::kWaitMs)) << "the updater window did not finish";
    EXPECT_FALSE(form.Timer1.isActive());
    EXPECT_EQ(WaitForMarker(), QByteArray("neu"));
    EXPECT_FALSE(QFileInfo::exists(staging));
}

// A replacement killed after any of its steps leaves the program folder with new and old
// files side by side, the old ones set aside and new copies beside their targets. Each
// way out makes it whole again: the program's start finishes it from the staging folder
// or, with that gone, puts the old files back (finishes it when every new file was in
// place already); the updater's next attempt finishes it.
TEST_F(UpdaterFixture, AReplacementStoppedAfterAnyStepIsMadeWholeAgain)
{
    // The program is swapped second: "Anleitung.txt" < "Zelvanto24" < "daten.txt" < "neu.dll".
    const QMap<QString, QByteArray> alt{{QStringLiteral("Anleitung.txt"), "alt A"},
                                        {QStringLiteral("Zelvanto24"), Script("alt")},
                                        {QStringLiteral("daten.txt"), "alt d"}};
    QMap<QString, QByteArray> neu{{QStringLiteral("Anleitung.txt"), "neu A"},
                                  {QStringLiteral("Zelvanto24"), Script("neu")},
                                  {QStringLiteral("daten.txt"), "neu d"},
                                  {QStringLiteral("neu.dll"), "nur neu"}};
    auto prepare = [&] {
        QDir(prog).removeRecursively();
        QDir(staging).removeRecursively();
        QDir().mkpath(prog);
        for (auto it = alt.begin(); it != alt.end(); ++it)
            Write(prog + QLatin1Char('/') + it.key(), it.value(), it.key() == QLatin1String("Zelvanto24"));
        for (auto it = neu.begin(); it != neu.end(); ++it)
            Write(staging + QLatin1Char('/') + it.key(), it.value(), it.key() == QLatin1String("Zelvanto24"));
    };

    const auto unhook = qScopeGuard([] { SetSwapStop(nullptr); });
    // Every step of a whole replacement, in order.
    QList<QPair<SwapStep, QString>> steps;
    prepare();
    SetSwapStop([&](SwapStep step, const QString& name) {
        steps.append({step, name});
        return false;
    });
    ASSERT_TRUE(CopyFolderFiles(staging, prog, QStringLiteral("*.*")).ok);
    ASSERT_EQ(ProgramFolder(), neu);
    ASSERT_EQ(steps.size(), 4 + 3 + 4 + 3);

    // Once the last new file is in place the replacement stands, whatever is left to clear.
    qsizetype lastInPlace = -1;
    for (qsizetype i = 0; i < steps.size(); ++i)
        if (steps[i].first == SwapStep::NewInPlace)
            lastInPlace = i;

    enum class Way { StartWithStaging, StartWithoutStaging, UpdaterAttempt };
    int mixed = 0;
    for (int k = 0; k < steps.size(); ++k) {
        for (const Way way : {Way::StartWithStaging, Way::StartWithoutStaging, Way::UpdaterAttempt}) {
            SCOPED_TRACE(QStringLiteral("stopped after step %1 (%2, %3), way %4")
                             .arg(k)
                             .arg(int(steps[k].first))
                             .arg(steps[k].second)
                             .arg(int(way))
                             .toStdString());
            prepare();
            int n = 0;
            SetSwapStop([&](SwapStep, const QString&) { return n++ == k; });
            ASSERT_FALSE(CopyFolderFiles(staging, prog, QStringLiteral("*.*")).ok);
            SetSwapStop(nullptr);
            const bool leftovers = HasStoppedSwap(prog);
            QMap<QString, QByteArray> visible;   // the files under their own names
            for (auto it = neu.begin(); it != neu.end(); ++it)
                if (QFileInfo::exists(prog + QLatin1Char('/') + it.key()))
                    visible.insert(it.key(), Read(prog + QLatin1Char('/') + it.key()));
            if (way == Way::StartWithStaging && visible != alt && visible != neu)
                ++mixed;
            // A folder without leftovers is whole.
            if (!leftovers)
                EXPECT_EQ(ProgramFolder(), neu);

            RecordingPresenter rec;
            if (way == Way::UpdaterAttempt) {
                UpdaterCore core(prog, docs, Quick());
                LaunchRecorder launches;
                core.setLauncher(launches.launcher());
                ASSERT_TRUE(core.Start());
                EXPECT_EQ(core.RunAttempt(), UpdaterCore::Attempt::Finished);
                EXPECT_EQ(launches.started, QStringList{program});
                EXPECT_EQ(ProgramFolder(), neu);
            } else {
                if (way == Way::StartWithoutStaging)
                    ASSERT_TRUE(QDir(staging).removeRecursively());
                const StoppedUpdateRepair r = RepairStoppedUpdate(prog, StagingFolder(docs));
                EXPECT_TRUE(r.error.isEmpty()) << r.error.toStdString();
                if (!leftovers) {
                    EXPECT_EQ(r.kind, StoppedUpdateRepair::Nothing);
                    EXPECT_EQ(ProgramFolder(), neu);
                } else if (way == Way::StartWithStaging || k >= lastInPlace) {
                    EXPECT_EQ(r.kind, StoppedUpdateRepair::Finished);
                    EXPECT_EQ(ProgramFolder(), neu);
                } else {
                    EXPECT_EQ(r.kind, StoppedUpdateRepair::PutBack);
                    // The old files are back; a file that only the update brings may stay.
                    QMap<QString, QByteArray> folder = ProgramFolder();
                    folder.remove(QStringLiteral("neu.dll"));
                    EXPECT_EQ(folder, alt);
                }
            }
            EXPECT_TRUE(QFileInfo(program).isExecutable());
            EXPECT_FALSE(HasStoppedSwap(prog));
            EXPECT_EQ(QFileInfo::exists(staging), way == Way::StartWithStaging && !leftovers);
            EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(QLatin1Char('|')).toStdString();
        }
    }
    EXPECT_GE(mixed, 5);   // program and data files of two versions side by side
}

// While the updater runs from the program folder it is at work there: the program's
// start leaves the folder to it (and is told so).
TEST_F(UpdaterFixture, TheStartLeavesAStoppedReplacementToARunningUpdater)
{
    Write(program, Script("alt"), true);
    Write(staging + QStringLiteral("/Zelvanto24"), Script("neu"), true);
    const auto unhook = qScopeGuard([] { SetSwapStop(nullptr); });
    SetSwapStop([](SwapStep step, const QString&) { return step == SwapStep::CopyWritten; });
    ASSERT_FALSE(CopyFolderFiles(staging, prog, QStringLiteral("*.*")).ok);
    SetSwapStop(nullptr);
    const QString updater = prog + QStringLiteral("/updater");
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), updater));
    const auto before = ProgramFolder();
    ASSERT_TRUE(HasStoppedSwap(prog));

    QProcess running;
    running.start(updater, {QStringLiteral("infinity")});
    ASSERT_TRUE(running.waitForStarted());
    EXPECT_EQ(RepairStoppedUpdate(prog, StagingFolder(docs)).kind, StoppedUpdateRepair::UpdaterAtWork);
    EXPECT_EQ(ProgramFolder(), before);
    running.kill();
    running.waitForFinished();

    EXPECT_EQ(RepairStoppedUpdate(prog, StagingFolder(docs)).kind, StoppedUpdateRepair::Finished);
    EXPECT_EQ(Read(program), Script("neu"));
    EXPECT_FALSE(HasStoppedSwap(prog));
}

// An updater held in the middle of its swap, the new program beside the old data file:
// a process of its own (a child of this test) under this account or another one, which
// the start cannot know by its program file. The program's start, in this process or in
// a child under the other account, leaves the folder to it and is told so; the updater
// then finishes. An updater killed there holds nothing any more: the start puts the
// folder right (here from the folder alone, the staging folder being the updater
// account's) and leaves no lock file behind, also one another account made.
TEST_F(UpdaterFixture, AStartUnderAnyAccountLeavesTheFolderToAnUpdaterMidSwapAndRepairsAKilledOne)
{
    using test::Account;
    using test::ChildProcess;
    const Account nobody = test::OtherAccount();
    QDir().mkpath(staging);
    if (nobody && (!test::ShareWith(nobody, prog, m_root.path()) || !test::ShareWith(nobody, docs + QStringLiteral("/ZL24"), m_root.path())))
        FAIL() << "the folders could not be shared with the other account";
    const QString lockFile = prog + QLatin1Char('/') + QLatin1String(kUpdateLockName);
    const QMap<QString, QByteArray> alt{{QStringLiteral("Zelvanto24"), Script("alt")}, {QStringLiteral("daten.txt"), "alt"}};
    const QMap<QString, QByteArray> neu{{QStringLiteral("Zelvanto24"), Script("neu")}, {QStringLiteral("daten.txt"), "neu"}};

    struct Case {
        const char* name;
        bool updaterOther, startOther;   // who runs them: the other account, else this one
        bool killed;                     // the updater is killed mid-swap, else let go on
        bool readOnlyLock;               // its lock file made read-only (not by this program)
        StoppedUpdateRepair::Kind kind;
    } cases[] = {
        {"held, both of this account", false, false, false, false, StoppedUpdateRepair::UpdaterAtWork},
        {"held by the other account", true, false, false, false, StoppedUpdateRepair::UpdaterAtWork},
        {"held, the start by the other account", false, true, false, false, StoppedUpdateRepair::UpdaterAtWork},
        {"held, its lock file read-only for the start's account", false, true, false, true,
         StoppedUpdateRepair::UpdaterAtWork},
        {"killed under the other account", true, false, true, false, StoppedUpdateRepair::PutBack},
        {"killed, the start by the other account", false, true, true, false, StoppedUpdateRepair::PutBack},
    };
    const auto unhook = qScopeGuard([] { SetSwapStop(nullptr); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if ((c.updaterOther || c.startOther) && !nobody) {
            std::printf("note: no second account to switch to here (the test must run as root): '%s' is not tried\n", c.name);
            continue;
        }
        for (const QFileInfo& fi : QDir(prog).entryInfoList(QDir::Files | QDir::Hidden))
            QFile::remove(fi.filePath());
        for (auto it = alt.begin(); it != alt.end(); ++it) {
            Write(prog + QLatin1Char('/') + it.key(), it.value(), it.key() == QLatin1String("Zelvanto24"));
            Write(staging + QLatin1Char('/') + it.key(), neu.value(it.key()), it.key() == QLatin1String("Zelvanto24"));
        }
        if (nobody) {
            ASSERT_TRUE(test::ShareWith(nobody, docs + QStringLiteral("/ZL24"), m_root.path()));
        }

        // The updater's own work, held once the new program is in place.
        ChildProcess updater(
            [&](QString& text) {
                SetSwapStop([](SwapStep step, const QString& name) {
                    if (step == SwapStep::NewInPlace && name == QLatin1String("Zelvanto24"))
                        ChildProcess::Stop();
                    return false;
                });
                const UpdateInstall update = InstallUpdate(staging, prog);
                text = update.busy ? QStringLiteral("busy") : update.install.copy.error + update.install.stagingError;
                return !update.busy && update.install.copy.ok && update.install.stagingError.isEmpty();
            },
            c.updaterOther ? nobody : std::nullopt);
        ASSERT_TRUE(updater.NextStop()) << updater.text().toStdString();
        ASSERT_EQ(Read(program), Script("neu"));
        ASSERT_EQ(Read(prog + QStringLiteral("/daten.txt")), QByteArray("alt"));
        // Its lock file is open to every account.
        const QFile::Permissions all = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup
                                       | QFile::ReadOther | QFile::WriteOther;
        EXPECT_EQ(QFileInfo(lockFile).permissions() & all, all);
        EXPECT_EQ(QFileInfo(lockFile).ownerId(), c.updaterOther ? nobody->first : ::geteuid());
        if (c.readOnlyLock) {
            ASSERT_TRUE(QFile::setPermissions(lockFile, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        }
        if (c.killed)
            updater.Kill();
        const auto before = ProgramFolder();

        // The start of the program; one of the other account has no update staged.
        const QString startStaging = c.startOther != c.updaterOther ? m_root.path() + QStringLiteral("/anderes/ZL24/zl24_update")
                                                                    : StagingFolder(docs);
        ChildProcess start(
            [&](QString& text) {
                text = QString::number(int(RepairStoppedUpdate(prog, startStaging).kind));
                return true;
            },
            c.startOther ? nobody : std::nullopt);
        ASSERT_TRUE(start.End()) << start.text().toStdString();
        EXPECT_EQ(start.text(), QString::number(int(c.kind)));

        if (c.killed) {
            EXPECT_EQ(ProgramFolder(), alt);   // no lock file either
        } else {
            EXPECT_EQ(ProgramFolder(), before);
            EXPECT_TRUE(updater.End()) << updater.text().toStdString();
            EXPECT_EQ(ProgramFolder(), neu);
            EXPECT_FALSE(QFileInfo::exists(staging));
        }
        EXPECT_TRUE(QFileInfo(program).isExecutable());
    }
}

// An updater that holds the folder's lock but has not copied its first file yet leaves
// nothing in the folder to see; it is at work all the same, under either account, and the
// start leaves the folder to it. Its lock file is readable and writable for everyone, also
// where the file system cannot make files without a name, so that a process of the other
// account finds it held rather than unopenable. Once it lets go, the start goes on; a start
// with no updater makes no lock file, and none is left beside it.
TEST_F(UpdaterFixture, AStartSeesAnUpdaterOfAnyAccountThatHoldsTheLockBeforeItsFirstCopy)
{
    using test::ChildProcess;
    const test::Account nobody = test::OtherAccount();
    if (nobody && !test::ShareWith(nobody, prog, m_root.path()))
        FAIL() << "the program folder could not be shared with the other account";
    Write(program, Script("alt"), true);
    const QString lockFile = prog + QLatin1Char('/') + QLatin1String(kUpdateLockName);
    struct Case {
        const char* name;
        bool other;            // the updater runs under the other account, else this one
        bool withoutTmpfile;   // its lock file made as without files that have no name
    } cases[] = {
        {"updater of this account", false, false},
        {"updater of the other account", true, false},
        {"updater of this account, without O_TMPFILE", false, true},
        {"updater of the other account, without O_TMPFILE", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.other && !nobody) {
            std::printf("note: no second account to switch to here (the test must run as root): '%s' is not tried\n",
                        c.name);
            continue;
        }
        ChildProcess updater(
            [&](QString& text) {
                SetUpdateLockWithoutTmpfile(c.withoutTmpfile);
                const UpdateLock lock(prog);
                text = QString::number(int(lock.state()));
                ChildProcess::Stop();
                return lock.state() == UpdateLock::State::Held;
            },
            c.other ? nobody : std::nullopt);
        ASSERT_TRUE(updater.NextStop()) << updater.text().toStdString();
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(lockFile).constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0666u);
        EXPECT_EQ(st.st_uid, c.other ? nobody->first : ::geteuid());
        if (nobody) {
            // The account that did not make it opens it and finds it held.
            ChildProcess probe(
                [&](QString& text) {
                    const UpdateLock lock(prog);
                    text = QString::number(int(lock.state()));
                    return true;
                },
                c.other ? std::nullopt : nobody);
            ASSERT_TRUE(probe.End()) << probe.text().toStdString();
            EXPECT_EQ(probe.text(), QString::number(int(UpdateLock::State::Busy)));
        }
        const auto before = ProgramFolder();
        EXPECT_EQ(RepairStoppedUpdate(prog, StagingFolder(docs)).kind, StoppedUpdateRepair::UpdaterAtWork);
        EXPECT_EQ(ProgramFolder(), before);
        EXPECT_TRUE(updater.End()) << updater.text().toStdString();
        EXPECT_EQ(RepairStoppedUpdate(prog, StagingFolder(docs)).kind, StoppedUpdateRepair::Nothing);
        EXPECT_EQ(ProgramFolder().keys(), QStringList{QStringLiteral("Zelvanto24")});   // no lock file, no temporary one
    }
}

// The updater swaps only under the folder's update lock, and leaves the folder alone while
// another process holds it (another updater, a start putting a stopped swap right): it
// waits, and gives up with its message once it has waited too long.
TEST_F(UpdaterFixture, TheUpdaterSwapsUnderTheFolderLockAndWaitsWhileAnotherHoldsIt)
{
    Write(program, Script("alt"), true);
    Write(staging + QStringLiteral("/Zelvanto24"), Script("neu"), true);
    Write(staging + QStringLiteral("/daten.txt"), "neu");
    RecordingPresenter rec;
    LaunchRecorder launches;
    UpdaterCore core(prog, docs, Quick());
    core.setLauncher(launches.launcher());
    ASSERT_TRUE(core.Start());
    {
        const UpdateLock other(prog);
        ASSERT_EQ(other.state(), UpdateLock::State::Held);
        const auto before = ProgramFolder();
        EXPECT_EQ(core.RunAttempt(), UpdaterCore::Attempt::Wait);
        EXPECT_EQ(ProgramFolder(), before);

        UpdaterCore impatient(prog, docs, Quick(/*maxWaitMs=*/0));
        impatient.setLauncher(launches.launcher());
        ASSERT_TRUE(impatient.Start());
        EXPECT_EQ(impatient.RunAttempt(), UpdaterCore::Attempt::Finished);
        EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("Das Programm [%1] läuft noch. Das Update wurde abgebrochen; bitte "
                                                          "beenden Sie das Programm und starten Sie das Update erneut.")
                                               .arg(program)});
        EXPECT_EQ(ProgramFolder(), before);
        EXPECT_TRUE(launches.started.isEmpty());
    }
    rec.clear();

    // After every step of its swap the lock is the updater's.
    const auto unhook = qScopeGuard([] { SetSwapStop(nullptr); });
    QStringList notLocked;
    int steps = 0;
    SetSwapStop([&](SwapStep step, const QString& name) {
        ++steps;
        const UpdateLock probe(prog);
        if (probe.state() != UpdateLock::State::Busy)
            notLocked << QStringLiteral("%1 %2").arg(int(step)).arg(name);
        return false;
    });
    EXPECT_EQ(core.RunAttempt(), UpdaterCore::Attempt::Finished);
    EXPECT_EQ(steps, 2 + 1 + 2 + 1);   // two copies, the old program aside, two in place, it removed
    EXPECT_TRUE(notLocked.isEmpty()) << notLocked.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(launches.started, QStringList{program});
    EXPECT_EQ(ProgramFolder(), (QMap<QString, QByteArray>{{QStringLiteral("Zelvanto24"), Script("neu")},
                                                          {QStringLiteral("daten.txt"), "neu"}}));
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(QLatin1Char('|')).toStdString();
}

// What an earlier replacement stopped part way left, and what cannot be settled: the old
// "alt.dll" set aside cannot go back, as a folder took its name. The updater then copies
// nothing, attempt after attempt, and keeps what it needs to settle it later; with the
// folder gone, the next attempt puts the old file back and installs the update.
TEST_F(UpdaterFixture, AStoppedSwapThatCannotBeSettledStopsTheCopy)
{
    Write(program, Script("alt"), true);
    Write(prog + QStringLiteral("/daten.txt"), "alt");
    Write(prog + QStringLiteral("/.alt.dll.zl24-alt"), "alte dll");
    Write(prog + QStringLiteral("/.alt.dll.zl24-neu"), "neue dll");
    Write(prog + QStringLiteral("/alt.dll/inhalt"), "im Weg");
    Write(staging + QStringLiteral("/Zelvanto24"), Script("neu"), true);
    Write(staging + QStringLiteral("/daten.txt"), "neu");
    const auto before = ProgramFolder();

    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        RecordingPresenter rec;
        UpdaterCore core(prog, docs, Quick());
        LaunchRecorder launches;
        core.setLauncher(launches.launcher());
        ASSERT_TRUE(core.Start());
        EXPECT_EQ(core.RunAttempt(), UpdaterCore::Attempt::Finished);
        ASSERT_EQ(rec.texts().size(), 1);
        EXPECT_TRUE(rec.lastText().startsWith(QStringLiteral("Fehler beim Kopieren: Die Datei ") + prog +
                                              QStringLiteral("/alt.dll kann nicht zurückgelegt werden")))
            << rec.lastText().toStdString();
        EXPECT_EQ(Read(program), Script("alt"));
        EXPECT_EQ(Read(prog + QStringLiteral("/daten.txt")), QByteArray("alt"));
        EXPECT_EQ(Read(prog + QStringLiteral("/.alt.dll.zl24-alt")), QByteArray("alte dll"));
        EXPECT_TRUE(HasStoppedSwap(prog));
        EXPECT_TRUE(QFileInfo::exists(staging + QStringLiteral("/Zelvanto24")));
        EXPECT_TRUE(launches.started.isEmpty());
    }
    EXPECT_EQ(ProgramFolder(), before);

    ASSERT_TRUE(QDir(prog + QStringLiteral("/alt.dll")).removeRecursively());
    RecordingPresenter rec;
    UpdaterCore core(prog, docs, Quick());
    LaunchRecorder launches;
    core.setLauncher(launches.launcher());
    ASSERT_TRUE(core.Start());
    EXPECT_EQ(core.RunAttempt(), UpdaterCore::Attempt::Finished);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(ProgramFolder(), (QMap<QString, QByteArray>{{QStringLiteral("Zelvanto24"), Script("neu")},
                                                          {QStringLiteral("alt.dll"), "alte dll"},
                                                          {QStringLiteral("daten.txt"), "neu"}}));
    EXPECT_EQ(launches.started, QStringList{program});
    EXPECT_FALSE(QFileInfo::exists(staging));
}
