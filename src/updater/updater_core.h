#pragma once
// The updater's work without its window: where the program and the staging folder
// lie, whether the program still runs, and the replacement of the program's files
// by those waiting in the staging folder.
#include <QElapsedTimer>
#include <QString>
#include <functional>

namespace zl24::updater {

// File names of the main program and of the updater, side by side in the program folder.
inline constexpr const char* kProgramName = "Zelvanto24";
inline constexpr const char* kUpdaterName = "updater";

// The staging folder in the user's documents folder ("ZL24/zl24_update", no trailing
// separator).
QString StagingFolder(const QString& documentsDir);

// Deletes a folder with everything in it. False (with the reason in *error) when
// something could not be deleted; a missing folder counts as deleted.
bool DeleteFolder(const QString& folder, QString* error = nullptr);

// Copies the plain files of source that match mask (trimmed; empty or "*.*" for every
// file) into target under the same names, replacing files there; not recursive,
// symbolic links and other special entries are left alone. The files are first copied
// beside their targets under temporary names and then swapped in, so that a target
// is never missing and, when anything fails, every target is as it was before.
// The file permissions (the executable bit) are kept. What a replacement stopped part
// way (a kill, a power cut) left in target is settled first (SettleStoppedSwap).
struct CopyResult {
    bool ok = true;
    QString error;          // what went wrong
    QString failedTarget;   // the target file whose replacement failed, when known
    bool replacing = false; // true when the old target could not be set aside
    int copied = 0;         // files in place after success
};
CopyResult CopyFolderFiles(const QString& source, const QString& target, const QString& mask);

// A replacement stopped between its swaps leaves the old files set aside and the new
// copies beside their targets. True when folder holds any of them.
bool HasStoppedSwap(const QString& folder);
// Settles what such a replacement left. While new copies wait beside their targets, it
// stopped part way: each old file set aside goes back to its name and the copies go. With
// no copy left, every new file was in place already: the old files set aside go
// (finished). ok false (with the reason) when something could not be done; the next
// call tries again (an old file that could not go back keeps the copies in place for it).
struct SwapSettlement {
    bool ok = true;
    bool finished = false;   // the new files stand (else the old ones, when there was anything)
    QString error;
};
SwapSettlement SettleStoppedSwap(const QString& folder);

// Puts the staged files in place of the program's (CopyFolderFiles, every file) and then
// deletes the staging folder. The updater's work once the program has ended; the
// program's own start uses it to finish an update that was stopped.
struct InstallResult {
    CopyResult copy;         // !copy.ok: the program's files are as before
    QString stagingError;    // the files are in place, but the staging folder could not be deleted
};
// afterCopy runs between the two steps.
InstallResult InstallStagedFiles(const QString& staging, const QString& ownDir,
                                 const std::function<void()>& afterCopy = {});

// The program folder's update lock: a lock of the whole file kUpdateLockName there. The
// updater holds it while it swaps the program's files (InstallUpdate), the program's
// start while it repairs a stopped swap (RepairStoppedUpdate), so that neither works in
// the folder while the other does, under whichever accounts they run. The lock file is
// made readable and writable for everyone before it gets its name, so that every account
// that may write the folder can take it over (one that an account may only read is still
// tested for a holder); its holder removes it as it lets go, and
// the system lets go of the lock when its holder ends, also by a kill.
inline constexpr const char* kUpdateLockName = ".zl24-update.sperre";
class UpdateLock {
public:
    enum class State {
        Held,          // this object holds it until its end
        Busy,          // another process holds it
        Unavailable,   // none to be had here: the file cannot be made or opened (a folder
                       // this account may not write), or its file system knows no locks
    };
    // Tries once, without waiting.
    explicit UpdateLock(const QString& ownDir);
    ~UpdateLock();
    UpdateLock(const UpdateLock&) = delete;
    UpdateLock& operator=(const UpdateLock&) = delete;

    State state() const { return m_state; }

private:
    QByteArray m_name;
    int m_fd = -1;
    State m_state = State::Unavailable;
};

// Tests: the lock file is made as on a file system without files that have no name
// (no O_TMPFILE).
void SetUpdateLockWithoutTmpfile(bool without);

// Whether another process holds the update lock of ownDir now; the lock file is only
// opened for reading, never made.
bool UpdateLockHeldElsewhere(const QString& ownDir);

// The updater's replacement: InstallStagedFiles under the update lock of ownDir. Nothing
// is done while another process holds the lock (busy); where no lock can be had at all,
// the files are installed without it.
struct UpdateInstall {
    bool busy = false;
    InstallResult install;
};
UpdateInstall InstallUpdate(const QString& staging, const QString& ownDir, const std::function<void()>& afterCopy = {});

// An update stopped between its swaps, found in the program folder ownDir: with the
// staging folder still there it is finished (InstallStagedFiles), without it settled as
// far as the folder itself tells (SettleStoppedSwap: the old files put back, or, with
// every new file in place already, the old ones removed). Nothing is done when there is
// nothing to repair, nor while an updater is at work there (UpdaterAtWork): one that holds
// the folder's update lock, of any account (also before it has copied its first file), or
// one of this account that runs from ownDir. The folder then holds new and old files side
// by side until the updater is done.
struct StoppedUpdateRepair {
    enum Kind { Nothing, Finished, PutBack, Failed, UpdaterAtWork } kind = Nothing;
    QString error;   // Failed: why
};
StoppedUpdateRepair RepairStoppedUpdate(const QString& ownDir, const QString& stagingDir);

// The steps of a replacement after which a test may stop it as a kill would (nothing
// after the step runs, nothing is cleaned up); name: the file of the step.
enum class SwapStep { CopyWritten, OldSetAside, NewInPlace, OldRemoved };
using SwapStop = std::function<bool(SwapStep step, const QString& name)>;
// Installs the hook (tests); an empty function removes it.
void SetSwapStop(SwapStop stop);

// True when a process runs the given program file (compared by the full path of the
// running executable, also when that file was replaced or deleted meanwhile). Only the
// processes whose executable this account may see are looked at: as a rule its own.
bool IsProgramRunning(const QString& programPath);

// Pauses for ms milliseconds while the user interface keeps handling its events.
void Pause(int ms);

class UpdaterCore {
public:
    struct Options {
        int pauseBeforeMs = 1500;   // before each look at the main program
        int pauseAfterMs = 500;     // after each file step
        int maxWaitMs = 120000;     // how long the main program may keep running
    };
    // Starts the program file (no arguments, no shell); false when it did not start.
    using Launcher = std::function<bool(const QString& program, const QString& workingDir)>;

    enum class Attempt {
        Wait,       // the main program still runs: try again later
        Finished,   // the updater is done (program started, or given up with a message)
    };

    // ownDir: the updater's folder; documentsDir: the user's documents folder.
    UpdaterCore(const QString& ownDir, const QString& documentsDir);
    UpdaterCore(const QString& ownDir, const QString& documentsDir, const Options& options);

    QString pfad_exe() const { return m_pfadExe; }
    QString pfad_update() const { return m_pfadUpdate; }   // with a trailing separator

    // At start: false after "Kein Update gefunden!" when there is no staging folder.
    bool Start();
    // One replacement attempt (the timer's work).
    Attempt RunAttempt();

    void setLauncher(Launcher launcher) { m_launcher = std::move(launcher); }

private:
    Attempt Finish();

    QString m_ownDir;
    QString m_pfadExe;
    QString m_pfadUpdate;
    Options m_options;
    Launcher m_launcher;
    QElapsedTimer m_since;
};

}  // namespace zl24::updater
