#pragma once
// The updater's work without its window: where the program and the staging folder
// lie, whether the program still runs, and the replacement of the program's files
// by those waiting in the staging folder.
#include <QElapsedTimer>
#include <QString>
#include <functional>

namespace zl24::updater {

// File name of the main program beside the updater.
inline constexpr const char* kProgramName = "Zelvanto24";

// Deletes a folder with everything in it. False (with the reason in *error) when
// something could not be deleted; a missing folder counts as deleted.
bool DeleteFolder(const QString& folder, QString* error = nullptr);

// Copies the plain files of source that match mask (trimmed; empty or "*.*" for every
// file) into target under the same names, replacing files there; not recursive,
// symbolic links and other special entries are left alone. The files are first copied
// beside their targets under temporary names and then swapped in, so that a target
// is never missing and, when anything fails, every target is as it was before.
// The file permissions (the executable bit) are kept.
struct CopyResult {
    bool ok = true;
    QString error;          // what went wrong
    QString failedTarget;   // the target file whose replacement failed, when known
    bool replacing = false; // true when the old target could not be set aside
    int copied = 0;         // files in place after success
};
CopyResult CopyFolderFiles(const QString& source, const QString& target, const QString& mask);

// True when a process runs the given program file (compared by the full path of the
// running executable, also when that file was replaced or deleted meanwhile).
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
