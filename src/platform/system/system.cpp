#include "platform/system/system.h"

#include "platform/system/build_version.h"
#include "platform/system/messages.h"

#include <QCoreApplication>
#include <QProcess>
#include <QDir>
#include <QStandardPaths>
#include <QUrl>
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

namespace {

void ReportOpenFailure(const QString& what, const QString& detail)
{
    Messages::Error(detail.isEmpty() ? what : what + QLatin1Char('\n') + detail);
}

// Hands the target to the desktop's opener, given as one argument (no shell involved).
// The opener ends at once when it hands the target on, or later when it waits for the
// program it started; a failure is reported whenever it comes.
bool RunOpener(const QString& target, const QString& failure)
{
    if (g_opener) {
        if (g_opener(target))
            return true;
        ReportOpenFailure(failure, QString());
        return false;
    }
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(QStringLiteral("xdg-open"));
    process->setArguments({target});
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardInputFile(QProcess::nullDevice());
    process->start();
    if (!process->waitForStarted()) {
        delete process;
        ReportOpenFailure(failure, QStringLiteral("Auf diesem System ist kein Programm zum Öffnen eingerichtet "
                                                  "(xdg-open fehlt)."));
        return false;
    }
    QObject::connect(process, &QProcess::finished, process, [process, failure](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        if (status == QProcess::NormalExit && code == 0)
            return;
        ReportOpenFailure(failure, QString::fromLocal8Bit(process->readAllStandardError()).trimmed());
    });
    return true;
}

}  // namespace

bool Shell::OpenFile(const QString& path)
{
    return RunOpener(path, QStringLiteral("Die Datei \"%1\" konnte nicht mit dem Standardprogramm geöffnet werden.")
                               .arg(QDir::toNativeSeparators(path)));
}

bool Shell::OpenUrl(const QString& url)
{
    const QString failure = QStringLiteral("Die Adresse \"%1\" konnte nicht im Browser geöffnet werden.").arg(url);
    const QUrl u(url, QUrl::StrictMode);
    if (!u.isValid() || u.host().isEmpty() ||
        (u.scheme() != QLatin1String("https") && u.scheme() != QLatin1String("http"))) {
        ReportOpenFailure(failure, QStringLiteral("Nur Adressen mit http oder https werden geöffnet."));
        return false;
    }
    return RunOpener(u.toString(QUrl::FullyEncoded), failure);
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
