#include "updater/updater_core.h"

#include "platform/system/lockfile.h"
#include "platform/system/messages.h"
#include "platform/system/system.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace zl24::updater {

namespace fs = std::filesystem;

namespace {

fs::path ToPath(const QString& s) { return fs::path(QFile::encodeName(s).toStdString()); }

QString FromPath(const fs::path& p) { return QFile::decodeName(QByteArray::fromStdString(p.native())); }

QString Reason(const std::error_code& ec) { return FileErrorReason(ec); }

// Names of the copies beside their targets while a replacement runs.
const std::string kNewSuffix = ".zl24-neu";
const std::string kOldSuffix = ".zl24-alt";
fs::path NewName(const fs::path& dir, const fs::path& name) { return dir / ("." + name.native() + kNewSuffix); }
fs::path OldName(const fs::path& dir, const fs::path& name) { return dir / ("." + name.native() + kOldSuffix); }

// The target a leftover of a stopped replacement belongs to ("" when name is none).
std::string LeftoverTarget(const std::string& name, const std::string& suffix)
{
    if (name.size() <= suffix.size() + 1 || name.front() != '.' || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return {};
    return name.substr(1, name.size() - suffix.size() - 1);
}

SwapStop& Stop()
{
    static SwapStop stop;
    return stop;
}

bool StopsAfter(SwapStep step, const fs::path& name)
{
    return Stop() && Stop()(step, FromPath(name));
}

QString NoTrailingSlash(const QString& path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

}  // namespace

bool DeleteFolder(const QString& folder, QString* error)
{
    std::error_code ec;
    fs::remove_all(ToPath(NoTrailingSlash(folder)), ec);
    if (ec) {
        if (error)
            *error = QStringLiteral("Der Ordner %1 konnte nicht gelöscht werden (%2).").arg(folder, Reason(ec));
        return false;
    }
    return true;
}

void SetSwapStop(SwapStop stop) { Stop() = std::move(stop); }

QString StagingFolder(const QString& documentsDir)
{
    return NoTrailingSlash(documentsDir) + QStringLiteral("/ZL24/zl24_update");
}

namespace {

// The leftovers of a stopped replacement in folder: the old files set aside and the new
// copies, as plain files.
struct Leftovers {
    std::vector<fs::path> old, copies;
    std::error_code ec;
};
Leftovers FindLeftovers(const fs::path& folder)
{
    Leftovers l;
    for (fs::directory_iterator it(folder, l.ec), end; !l.ec && it != end; it.increment(l.ec)) {
        std::error_code ignore;
        if (!fs::is_regular_file(it->symlink_status(ignore)))
            continue;
        const std::string name = it->path().filename().native();
        if (!LeftoverTarget(name, kOldSuffix).empty())
            l.old.push_back(it->path());
        else if (!LeftoverTarget(name, kNewSuffix).empty())
            l.copies.push_back(it->path());
    }
    if (l.ec == std::errc::no_such_file_or_directory)
        l.ec.clear();
    return l;
}

}  // namespace

bool HasStoppedSwap(const QString& folder)
{
    const Leftovers l = FindLeftovers(ToPath(NoTrailingSlash(folder)));
    return !l.old.empty() || !l.copies.empty();
}

SwapSettlement SettleStoppedSwap(const QString& folder)
{
    SwapSettlement settled;
    const fs::path dir = ToPath(NoTrailingSlash(folder));
    const Leftovers l = FindLeftovers(dir);
    auto note = [&](const QString& text) {
        if (settled.ok)
            settled.error = text;
        settled.ok = false;
    };
    if (l.ec) {
        note(QStringLiteral("Der Ordner %1 kann nicht gelesen werden (%2).").arg(folder, Reason(l.ec)));
        return settled;
    }
    settled.finished = l.copies.empty() && !l.old.empty();
    for (const fs::path& old : l.old) {
        const fs::path final = dir / LeftoverTarget(old.filename().native(), kOldSuffix);
        std::error_code ec;
        if (settled.finished) {
            fs::remove(old, ec);
        } else {
            fs::rename(old, final, ec);
            // Stopped right after it was set aside, the old file is still its target too
            // (one file under two names): then the name aside simply goes.
            std::error_code probe;
            if (!ec && fs::symlink_status(old, probe).type() != fs::file_type::not_found)
                fs::remove(old, ec);
        }
        if (ec)
            note(QStringLiteral("Die Datei %1 kann nicht zurückgelegt werden (%2).").arg(FromPath(final), Reason(ec)));
    }
    // An old file that could not go back keeps the copies: they mark the replacement as
    // stopped part way, so that the next call puts it back too and never takes the old
    // file aside for one that a finished replacement left.
    if (!settled.ok)
        return settled;
    for (const fs::path& copy : l.copies) {
        std::error_code ec;
        fs::remove(copy, ec);
        if (ec)
            note(QStringLiteral("Die Datei %1 kann nicht gelöscht werden (%2).").arg(FromPath(copy), Reason(ec)));
    }
    return settled;
}

CopyResult CopyFolderFiles(const QString& source, const QString& target, const QString& mask)
{
    CopyResult result;
    const fs::path from = ToPath(NoTrailingSlash(source));
    const fs::path to = ToPath(NoTrailingSlash(target));

    // What an earlier replacement stopped part way left is settled first, so that an
    // old file set aside is never taken for the one in place.
    const SwapSettlement settled = SettleStoppedSwap(target);
    if (!settled.ok) {
        result.ok = false;
        result.error = settled.error;
        return result;
    }

    QString pattern = mask.trimmed();
    const bool all = pattern.isEmpty() || pattern == QLatin1String("*.*") || pattern == QLatin1String("*");
    const QRegularExpression match(QRegularExpression::wildcardToRegularExpression(all ? QStringLiteral("*") : pattern));

    // The plain files to install, in a fixed order.
    std::vector<fs::path> names;
    std::error_code ec;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::file_status st = it->symlink_status(ec);
        if (ec)
            break;
        if (!fs::is_regular_file(st))
            continue;
        const fs::path name = it->path().filename();
        if (all || match.match(FromPath(name)).hasMatch())
            names.push_back(name);
    }
    if (ec) {
        result.ok = false;
        result.error = QStringLiteral("Der Ordner %1 kann nicht gelesen werden (%2).").arg(source, Reason(ec));
        return result;
    }
    std::sort(names.begin(), names.end());

    auto fail = [&](const QString& text, const fs::path& name, bool replacing) {
        result.ok = false;
        result.error = text;
        result.failedTarget = FromPath(to / name);
        result.replacing = replacing;
    };

    // 1. Copy every file beside its target under a temporary name.
    std::vector<fs::path> copies;
    auto dropCopies = [&] {
        std::error_code ignore;
        for (const auto& c : copies)
            fs::remove(c, ignore);
    };
    for (const auto& name : names) {
        const fs::path tmp = NewName(to, name);
        fs::remove(tmp, ec);
        if (!ec)
            fs::copy_file(from / name, tmp, fs::copy_options::overwrite_existing, ec);
        if (!ec)
            fs::permissions(tmp, fs::status(from / name).permissions(), fs::perm_options::replace, ec);
        if (ec) {
            const QString reason = Reason(ec);
            std::error_code ignore;
            if (!fs::is_directory(fs::symlink_status(tmp, ignore)))
                fs::remove(tmp, ignore);
            dropCopies();
            fail(QStringLiteral("Die Datei %1 konnte nicht nach %2 kopiert werden (%3).")
                     .arg(FromPath(from / name), target, reason),
                 name, false);
            return result;
        }
        copies.push_back(tmp);
        if (StopsAfter(SwapStep::CopyWritten, name))
            return {false, QStringLiteral("angehalten")};
    }

    // 2. Swap them in; the old files are kept aside until all new ones are in place.
    struct Swapped { fs::path final; fs::path old; bool hadOld; };
    std::vector<Swapped> swapped;
    auto rollBack = [&] {
        std::error_code ignore;
        for (auto it = swapped.rbegin(); it != swapped.rend(); ++it) {
            if (it->hadOld)
                fs::rename(it->old, it->final, ignore);
            else
                fs::remove(it->final, ignore);
        }
        dropCopies();
    };
    for (size_t i = 0; i < names.size(); ++i) {
        const fs::path& name = names[i];
        const fs::path final = to / name;
        const fs::path old = OldName(to, name);
        const fs::file_status st = fs::symlink_status(final, ec);
        const bool hadOld = fs::exists(st);
        ec.clear();
        if (hadOld) {
            if (fs::is_directory(st)) {
                rollBack();
                fail(QStringLiteral("An Stelle der Datei %1 steht ein Ordner.").arg(FromPath(final)), name, true);
                return result;
            }
            // Set the old file aside without ever removing it from its place.
            fs::remove(old, ec);
            if (!ec) {
                fs::create_hard_link(final, old, ec);
                if (ec) {
                    ec.clear();
                    fs::copy_file(final, old, fs::copy_options::overwrite_existing, ec);
                }
            }
            if (ec) {
                const QString reason = Reason(ec);
                rollBack();
                fail(QStringLiteral("Die Datei %1 kann nicht ersetzt werden (%2).").arg(FromPath(final), reason), name,
                     true);
                return result;
            }
            if (StopsAfter(SwapStep::OldSetAside, name))
                return {false, QStringLiteral("angehalten")};
        }
        fs::rename(copies[i], final, ec);
        if (ec) {
            const QString reason = Reason(ec);
            std::error_code ignore;
            if (hadOld)
                fs::remove(old, ignore);
            rollBack();
            fail(QStringLiteral("Die Datei %1 konnte nicht ersetzt werden (%2).").arg(FromPath(final), reason), name,
                 hadOld);
            return result;
        }
        swapped.push_back({final, old, hadOld});
        if (StopsAfter(SwapStep::NewInPlace, name))
            return {false, QStringLiteral("angehalten")};
    }

    // 3. All new files are in place: the old ones can go.
    for (const auto& s : swapped) {
        std::error_code ignore;
        if (s.hadOld) {
            fs::remove(s.old, ignore);
            if (StopsAfter(SwapStep::OldRemoved, s.final.filename()))
                return {false, QStringLiteral("angehalten")};
        }
    }
    result.copied = int(swapped.size());
    return result;
}

InstallResult InstallStagedFiles(const QString& staging, const QString& ownDir, const std::function<void()>& afterCopy)
{
    InstallResult result;
    result.copy = CopyFolderFiles(staging, ownDir, QStringLiteral("*.*"));
    if (!result.copy.ok)
        return result;
    if (afterCopy)
        afterCopy();
    DeleteFolder(staging, &result.stagingError);
    return result;
}

namespace {

bool& WithoutTmpfileHook()
{
    static bool without = false;
    return without;
}

}  // namespace

void SetUpdateLockWithoutTmpfile(bool without) { WithoutTmpfileHook() = without; }

UpdateLock::UpdateLock(const QString& ownDir)
{
    const QString dir = NoTrailingSlash(ownDir);
    m_name = QFile::encodeName(dir + QLatin1Char('/') + QLatin1String(kUpdateLockName));
    const QByteArray folder = QFile::encodeName(dir);
    // Its holder removes the file as it lets go: a lock taken on a file no longer under the
    // name holds nothing, and the next round tries the one there now.
    for (int round = 0; round < 100; ++round) {
        int fd = ::open(m_name.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0 && errno == ENOENT) {
            LockFileMaking how;
            how.withoutTmpfile = WithoutTmpfileHook();
            fd = MakeLockFile(folder, m_name, how);
            if (fd < 0 && errno == EEXIST)
                continue;
            if (fd < 0)
                return;
        } else if (fd < 0) {
            // One that this account may only read can still be tested.
            if (UpdateLockHeldElsewhere(dir))
                m_state = State::Busy;
            return;
        }
        if (!IsRegularFile(fd)) {
            ::close(fd);
            return;
        }
        const LockAttempt taken = TryLockFile(fd);
        if (taken != LockAttempt::Taken) {
            ::close(fd);
            if (taken == LockAttempt::Busy)
                m_state = State::Busy;
            return;
        }
        if (IsFileNamed(fd, m_name)) {
            m_fd = fd;
            m_state = State::Held;
            return;
        }
        ::close(fd);
    }
}

UpdateLock::~UpdateLock()
{
    if (m_fd < 0)
        return;
    if (IsFileNamed(m_fd, m_name))
        ::unlink(m_name.constData());
    ::close(m_fd);
}

bool UpdateLockHeldElsewhere(const QString& ownDir)
{
    // Only tested: a folder without a lock file has no updater at work, and none is made.
    const QByteArray name = QFile::encodeName(NoTrailingSlash(ownDir) + QLatin1Char('/') + QLatin1String(kUpdateLockName));
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool held = IsRegularFile(fd) && LockHeldElsewhere(fd);
    ::close(fd);
    return held;
}

UpdateInstall InstallUpdate(const QString& staging, const QString& ownDir, const std::function<void()>& afterCopy)
{
    UpdateInstall result;
    const UpdateLock lock(ownDir);
    result.busy = lock.state() == UpdateLock::State::Busy;
    if (!result.busy)
        result.install = InstallStagedFiles(staging, ownDir, afterCopy);
    return result;
}

StoppedUpdateRepair RepairStoppedUpdate(const QString& ownDir, const QString& stagingDir)
{
    StoppedUpdateRepair repair;
    const QString dir = NoTrailingSlash(ownDir);
    if (!HasStoppedSwap(dir)) {
        // An updater that holds the lock but has not yet copied a file is at work too.
        if (UpdateLockHeldElsewhere(dir))
            repair.kind = StoppedUpdateRepair::UpdaterAtWork;
        return repair;
    }
    // An updater holds the lock while it swaps, whoever runs it; one of this account is
    // also known by its program file.
    const UpdateLock lock(dir);
    if (lock.state() == UpdateLock::State::Busy
        || IsProgramRunning(dir + QLatin1Char('/') + QLatin1String(kUpdaterName))) {
        repair.kind = StoppedUpdateRepair::UpdaterAtWork;
        return repair;
    }
    // An updater that was at work until now has finished meanwhile.
    if (!HasStoppedSwap(dir))
        return repair;
    if (QFileInfo(NoTrailingSlash(stagingDir)).isDir()) {
        const InstallResult install = InstallStagedFiles(stagingDir, dir);
        repair.kind = install.copy.ok ? StoppedUpdateRepair::Finished : StoppedUpdateRepair::Failed;
        repair.error = install.copy.error;
    } else {
        const SwapSettlement settled = SettleStoppedSwap(dir);
        repair.error = settled.error;
        repair.kind = !settled.ok         ? StoppedUpdateRepair::Failed
                      : settled.finished ? StoppedUpdateRepair::Finished
                                         : StoppedUpdateRepair::PutBack;
    }
    return repair;
}

bool IsProgramRunning(const QString& programPath)
{
    QString wanted = QFileInfo(programPath).canonicalFilePath();
    if (wanted.isEmpty())
        wanted = QDir::cleanPath(QFileInfo(programPath).absoluteFilePath());
    const QByteArray exact = QFile::encodeName(wanted);
    const QByteArray deleted = exact + " (deleted)";
    const QString self = QString::number(getpid());

    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        if (pid == self || pid.isEmpty() || !pid.front().isDigit())
            continue;
        bool numeric = false;
        pid.toLongLong(&numeric);
        if (!numeric)
            continue;
        const QByteArray link = QFile::encodeName(QStringLiteral("/proc/%1/exe").arg(pid));
        char buf[4096];
        const ssize_t n = ::readlink(link.constData(), buf, sizeof buf - 1);
        if (n <= 0)
            continue;   // gone meanwhile, or another user's process
        const QByteArray exe(buf, qsizetype(n));
        if (exe == exact || exe == deleted)
            return true;
    }
    return false;
}

void Pause(int ms)
{
    if (ms > 0 && QCoreApplication::instance()) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

// ---------------------------------------------------------------------------------
UpdaterCore::UpdaterCore(const QString& ownDir, const QString& documentsDir)
    : UpdaterCore(ownDir, documentsDir, Options())
{
}

UpdaterCore::UpdaterCore(const QString& ownDir, const QString& documentsDir, const Options& options)
    : m_ownDir(NoTrailingSlash(ownDir)), m_options(options)
{
    m_pfadExe = m_ownDir + QLatin1Char('/') + QLatin1String(kProgramName);
    m_pfadUpdate = StagingFolder(documentsDir) + QLatin1Char('/');
    m_launcher = [](const QString& program, const QString& workingDir) {
        return QProcess::startDetached(program, {}, workingDir);
    };
    m_since.start();
}

bool UpdaterCore::Start()
{
    m_since.start();
    if (!QFileInfo(NoTrailingSlash(m_pfadUpdate)).isDir()) {
        Messages::ShowMessage(QStringLiteral("Kein Update gefunden!"));
        return false;
    }
    return true;
}

UpdaterCore::Attempt UpdaterCore::RunAttempt()
{
    Pause(m_options.pauseBeforeMs);

    auto waitOrGiveUp = [this] {
        if (m_since.elapsed() < m_options.maxWaitMs)
            return Attempt::Wait;
        Messages::Warning(QStringLiteral("Das Programm [%1] läuft noch. Das Update wurde abgebrochen; bitte beenden "
                                         "Sie das Programm und starten Sie das Update erneut.")
                              .arg(m_pfadExe));
        return Attempt::Finished;
    };
    if (IsProgramRunning(m_pfadExe))
        return waitOrGiveUp();

    const QString staging = NoTrailingSlash(m_pfadUpdate);
    if (QFileInfo(staging).isDir()) {
        // The lock is let go before any message: a message box must not keep the folder.
        const UpdateInstall update = InstallUpdate(staging, m_ownDir, [this] { Pause(m_options.pauseAfterMs); });
        // Another updater swaps, or a start of the program repairs a stopped swap: the
        // folder is theirs until they are done.
        if (update.busy)
            return waitOrGiveUp();
        const InstallResult& install = update.install;
        const CopyResult& copy = install.copy;
        if (!copy.ok) {
            // The old files are all still in place and the staging folder is kept.
            if (copy.replacing && copy.failedTarget == m_pfadExe)
                Messages::Error(QStringLiteral("Fehler beim Löschen [") + m_pfadExe + QStringLiteral("]: ") + copy.error);
            else
                Messages::Error(QStringLiteral("Fehler beim Kopieren: ") + copy.error);
            return Attempt::Finished;
        }
        if (!install.stagingError.isEmpty()) {
            // The new files are installed; only the leftovers stay behind.
            Messages::Error(QStringLiteral("Fehler beim Löschen der Update Temp-Dateien in [") + m_pfadUpdate +
                            QStringLiteral("]: ") + install.stagingError);
        }
    }
    return Finish();
}

UpdaterCore::Attempt UpdaterCore::Finish()
{
    Pause(m_options.pauseAfterMs);
    if (!m_launcher(m_pfadExe, m_ownDir))
        Messages::Error(QStringLiteral("Das Programm [%1] konnte nicht gestartet werden.").arg(m_pfadExe));
    return Attempt::Finished;
}

}  // namespace zl24::updater
