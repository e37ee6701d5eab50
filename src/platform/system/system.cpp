#include "platform/system/system.h"

#include "platform/system/build_version.h"

#include <QCoreApplication>
#include <QProcess>
#include <QDir>
#include <QStandardPaths>
#include <algorithm>
#include <pwd.h>
#include <unistd.h>

namespace zl24 {

namespace {
QString g_documents;
QString g_downloads;
QString g_programDir;
QString g_userName;
Shell::Opener g_opener = nullptr;

QString homeSub(QStandardPaths::StandardLocation loc, const char* fallback)
{
    QString p = QStandardPaths::writableLocation(loc);
    if (p.isEmpty() || p == QDir::homePath())
        p = QDir::homePath() + QLatin1Char('/') + QLatin1String(fallback);
    return p;
}
}  // namespace

QString SystemInfo::DocumentsDir()
{
    return g_documents.isEmpty() ? homeSub(QStandardPaths::DocumentsLocation, "Documents") : g_documents;
}

QString SystemInfo::DownloadsDir()
{
    return g_downloads.isEmpty() ? homeSub(QStandardPaths::DownloadLocation, "Downloads") : g_downloads;
}

QString SystemInfo::Zl24Dir()
{
    const QString dir = DocumentsDir() + QStringLiteral("/ZL24");
    QDir().mkpath(dir);
    return dir;
}

QString SystemInfo::TempDir() { return QDir::tempPath(); }

QString SystemInfo::UserName()
{
    if (!g_userName.isEmpty())
        return g_userName;
    struct passwd pwd;
    struct passwd* result = nullptr;
    char buf[4096];
    if (getpwuid_r(getuid(), &pwd, buf, sizeof buf, &result) == 0 && result && result->pw_name)
        return QString::fromLocal8Bit(result->pw_name);
    return QString::number(getuid());
}

QString SystemInfo::ProgramVersion() { return QStringLiteral(ZL24_BUILD_VERSION); }

QString SystemInfo::ProgramDir()
{
    if (!g_programDir.isEmpty())
        return g_programDir;
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QDir::currentPath();
}

void SystemInfo::setDocumentsDir(const QString& dir) { g_documents = dir; }
void SystemInfo::setDownloadsDir(const QString& dir) { g_downloads = dir; }
void SystemInfo::setProgramDir(const QString& dir) { g_programDir = dir; }
void SystemInfo::setUserName(const QString& name) { g_userName = name; }

bool Shell::OpenFile(const QString& path)
{
    if (g_opener)
        return g_opener(path);
    // The desktop's opener, given the path as one argument (no shell involved).
    return QProcess::startDetached(QStringLiteral("xdg-open"), {path});
}

void Shell::setOpener(Opener opener) { g_opener = opener; }

QString SafeFileName(const QString& name)
{
    QString s = name;
    // Only the last segment of anything path-like counts.
    const int cut = std::max({s.lastIndexOf(QLatin1Char('/')), s.lastIndexOf(QLatin1Char('\\'))});
    if (cut >= 0)
        s = s.mid(cut + 1);
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        if (c.unicode() < 32 || c == QLatin1Char(':') || c == QLatin1Char('*') || c == QLatin1Char('?') ||
            c == QLatin1Char('"') || c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('|'))
            continue;
        out.append(c);
    }
    out = out.trimmed();
    while (out.startsWith(QLatin1Char('.')))
        out.remove(0, 1);
    if (out.isEmpty() || out == QLatin1String(".."))
        return {};
    return out;
}

}  // namespace zl24
