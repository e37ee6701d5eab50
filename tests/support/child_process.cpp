#include "support/child_process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zl24::test {

namespace {

// Each sign is its kind and a byte, but the end, which is followed by the child's text.
constexpr char kStop = 's';   // the child waits until the test lets it go on
constexpr char kStep = 't';   // the child goes on at once
constexpr char kEnd = 'e';
// How long the test waits for a sign of the child before it gives up on it: far beyond
// what its work takes on a busy machine, only so that a child that hangs fails the test.
constexpr int kSignWaitMs = 5 * 60 * 1000;

// The child's ends of the pipes (set in the child only).
int g_childSigns = -1;
int g_childGoOn = -1;

bool AddMode(const QByteArray& path, mode_t add)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && ::chmod(path.constData(), (st.st_mode & 07777) | add) == 0;
}

}  // namespace

Account OtherAccount()
{
    const passwd* pw = ::getpwnam("nobody");
    if (::geteuid() != 0 || !pw)
        return std::nullopt;
    return std::pair{pw->pw_uid, pw->pw_gid};
}

bool ShareWith(const Account& account, const QString& folder, const QString& top)
{
    if (!account)
        return false;
    const QString stop = QDir::cleanPath(top);
    for (QString d = QFileInfo(QDir::cleanPath(folder)).absolutePath();; d = QFileInfo(d).absolutePath()) {
        if (!AddMode(QFile::encodeName(d), S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH))
            return false;
        if (d == stop || d == QStringLiteral("/"))
            break;
    }
    namespace fs = std::filesystem;
    auto share = [&](const fs::path& p) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
            return true;
        const mode_t x = S_ISDIR(st.st_mode) || (st.st_mode & S_IXUSR) ? S_IXGRP : 0;
        return ::chown(p.c_str(), uid_t(-1), account->second) == 0
               && ::chmod(p.c_str(), (st.st_mode & 07777) | S_IRGRP | S_IWGRP | x) == 0;
    };
    const fs::path root(QFile::encodeName(QDir::cleanPath(folder)).toStdString());
    if (!share(root))
        return false;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        if (!share(it->path()))
            return false;
    if (ec)
        return false;
    ChildProcess probe(
        [&](QString&) {
            QFile f(folder + QStringLiteral("/.probe"));
            return f.open(QIODevice::WriteOnly) && f.remove();
        },
        account);
    return probe.End();
}

ChildProcess::ChildProcess(const Work& work, const Account& account)
{
    if (::pipe(m_signs) != 0 || ::pipe(m_goOn) != 0)
        return;
    std::fflush(nullptr);
    m_pid = ::fork();
    if (m_pid == 0) {
        ::close(m_signs[0]);
        ::close(m_goOn[1]);
        g_childSigns = m_signs[1];
        g_childGoOn = m_goOn[0];
        QString text;
        bool ok = false;
        if (account && (::setgroups(0, nullptr) != 0 || ::setgid(account->second) != 0 || ::setuid(account->first) != 0))
            text = QStringLiteral("Konto nicht gewechselt");
        else
            ok = work(text);
        const QByteArray end = QByteArray(1, kEnd) + text.toUtf8();
        (void)!::write(g_childSigns, end.constData(), size_t(end.size()));
        ::_exit(ok ? 0 : 1);
    }
    ::close(m_signs[1]);
    ::close(m_goOn[0]);
    m_signs[1] = m_goOn[0] = -1;
}

ChildProcess::~ChildProcess()
{
    Kill();
    for (int fd : {m_signs[0], m_goOn[1]})
        if (fd >= 0)
            ::close(fd);
}

void ChildProcess::Stop() { Tell(0, true); }

void ChildProcess::Tell(char step, bool wait)
{
    const char sign[2] = {wait ? kStop : kStep, step};
    char c = 0;
    if (::write(g_childSigns, sign, 2) == 2 && wait)
        (void)!::read(g_childGoOn, &c, 1);
}

bool ChildProcess::NextStop()
{
    while (NextStep()) {
        if (m_stopped)
            return true;
    }
    return false;
}

std::optional<char> ChildProcess::NextStep()
{
    if (m_pid <= 0)
        return std::nullopt;
    pollfd p{m_signs[0], POLLIN, 0};
    int r;
    while ((r = ::poll(&p, 1, kSignWaitMs)) < 0 && errno == EINTR) {
    }
    char sign[2] = {0, 0};
    // A sign's two bytes are written at once, far below what a pipe takes whole.
    if (r == 1 && ::read(m_signs[0], sign, 1) == 1 && (sign[0] == kStop || sign[0] == kStep)
        && ::read(m_signs[0], sign + 1, 1) == 1) {
        m_stopped = sign[0] == kStop;
        return sign[1];
    }
    if (r == 0) {
        m_text = QStringLiteral("no sign of the child for %1 minutes").arg(kSignWaitMs / 60000);
        Kill();
        return std::nullopt;
    }
    Collect();
    return std::nullopt;
}

void ChildProcess::GoOn()
{
    if (!m_stopped || m_pid <= 0)
        return;
    m_stopped = false;
    // One that ended meanwhile has closed its end: no signal for that.
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &before);
    const char c = 1;
    (void)!::write(m_goOn[1], &c, 1);
    ::sigaction(SIGPIPE, &before, nullptr);
}

bool ChildProcess::End()
{
    do
        GoOn();
    while (NextStop());
    return m_ok;
}

void ChildProcess::Kill()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    m_pid = -1;
    m_stopped = false;
}

void ChildProcess::Collect()
{
    if (m_pid <= 0)
        return;
    QByteArray text;
    char buf[512];
    for (ssize_t n; (n = ::read(m_signs[0], buf, sizeof buf)) > 0;)
        text.append(buf, n);
    int status = 0;
    m_ok = ::waitpid(m_pid, &status, 0) == m_pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    m_text = QString::fromUtf8(text);
    m_pid = -1;
    m_stopped = false;
}

}  // namespace zl24::test
