/*
 * Prepares the process that the tests run in and lets a test run short of disk space or memory.
 * PrepareEnvironment() sets variables that Qt reads when the application object is made, so it has
 * to run before that; PrepareFolders() makes the folder that RunDir() gives out from then on. Both
 * shortages come from lowering a soft resource limit: FileSizeLimit does it in this process and
 * undoes it in its destructor, RunWithAddressSpaceLeft() does it in a forked child that takes the
 * limit with it when it ends.
 */
#include "support/testenv.h"

#include "platform/system/system.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <sys/wait.h>
#include <unistd.h>

namespace zl24::test {

namespace {
QTemporaryDir* g_runDir = nullptr;
}

void PrepareEnvironment()
{
    // A platform set from outside is kept, so the tests can also be run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QString runtime = QDir::tempPath() + QStringLiteral("/zl24-runtime-%1").arg(getuid());
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
}

void PrepareFolders()
{
    g_runDir = new QTemporaryDir();
    QDir root(g_runDir->path());
    root.mkpath(QStringLiteral("Documents"));
    root.mkpath(QStringLiteral("Downloads"));
    SystemInfo::setDocumentsDir(root.filePath(QStringLiteral("Documents")));
    SystemInfo::setDownloadsDir(root.filePath(QStringLiteral("Downloads")));
}

QString RunDir() { return g_runDir ? g_runDir->path() : QDir::tempPath(); }

QString PeersDir() { return QStringLiteral(ZL24_BINARY_DIR "/peers"); }

QString PeerValue(const QString& name)
{
    QFile f(PeersDir() + QLatin1Char('/') + name);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).trimmed();
}

FileSizeLimit::FileSizeLimit(qint64 bytes)
{
    if (getrlimit(RLIMIT_FSIZE, &m_old) != 0)
        return;
    // Ignored before the limit is lowered: the default action of SIGXFSZ ends the process.
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim = m_old;
    // Only the soft limit changes; a process without privileges could not raise a lowered hard
    // limit again.
    lim.rlim_cur = rlim_t(bytes);
    m_active = setrlimit(RLIMIT_FSIZE, &lim) == 0;
    if (!m_active)
        std::signal(SIGXFSZ, m_oldHandler);
}

FileSizeLimit::~FileSizeLimit()
{
    if (!m_active)
        return;
    // The limit goes back first, so the old handler is never in place while the low limit still
    // holds.
    setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_oldHandler);
}

namespace {

// The address space of this process in bytes (VmSize), 0 when unknown.
qint64 AddressSpace()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // "VmSize:   12345 kB" gives 12345 * 1024 = 12641280 bytes.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

}  // namespace

int RunWithAddressSpaceLeft(qint64 bytes, const std::function<int()>& fn)
{
    // Output still buffered here would be copied by the fork and written twice.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // This value also stands when the address space is unknown or the limit cannot be set; fn
        // is then not run.
        int result = kChildException;
        const qint64 now = AddressSpace();
        rlimit lim{};
        if (now > 0 && getrlimit(RLIMIT_AS, &lim) == 0) {
            lim.rlim_cur = rlim_t(now + bytes);
            if (setrlimit(RLIMIT_AS, &lim) == 0) {
                try {
                    result = fn();
                } catch (const std::bad_alloc&) {
                    result = kChildBadAlloc;
                } catch (...) {
                    result = kChildException;
                }
            }
        }
        std::fflush(nullptr);
        // _exit skips the exit handlers and static destructors copied from the parent, and does
        // not flush stdio, hence the fflush before it.
        _exit(result);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace zl24::test
