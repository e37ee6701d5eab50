/*
 * Finds the user's folders, login name and program facts, hands files and web addresses to the
 * desktop's opener, and cuts names from outside down to plain file names. The setters fill
 * file-wide variables that the getters look at first. OpenFile and OpenUrl both end in RunOpener,
 * which returns once xdg-open has started; a later failure arrives with the process's finished
 * signal and goes through ReportWhenFree to the message service. That later part needs the
 * application object, which owns the process, and a running event loop.
 */
#include "platform/system/system.h"

#include "platform/system/build_version.h"
#include "platform/system/messages.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QProcess>
#include <QDir>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <pwd.h>
#include <unistd.h>

namespace zl24 {

namespace {
QString g_documents;
QString g_downloads;
QString g_programDir;
QString g_userName;
Shell::Opener g_opener = nullptr;

// A desktop can name the home folder itself as the documents or downloads folder. That counts as
// not set up, and the fallback below home is used: with home /home/u and "Documents" the result is
// /home/u/Documents. The folder is not created here.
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
    // The strings in pwd point into buf, so the name is copied into a QString before the function
    // returns. getpwuid_r also returns 0 for an account without an entry; a null result tells that
    // case, and the user number serves as the name, such as "1000".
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
    // applicationDirPath needs the application object; before that exists, the current folder has
    // to do.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QDir::currentPath();
}

void SystemInfo::setDocumentsDir(const QString& dir) { g_documents = dir; }
void SystemInfo::setDownloadsDir(const QString& dir) { g_downloads = dir; }
void SystemInfo::setProgramDir(const QString& dir) { g_programDir = dir; }
void SystemInfo::setUserName(const QString& name) { g_userName = name; }

namespace {

Shell::ModalProbe g_modalProbe = nullptr;

void ReportOpenFailure(const QString& what, const QString& detail)
{
    Messages::Error(detail.isEmpty() ? what : what + QLatin1Char('\n') + detail);
}

// Waits until a dialog has closed (hidden or gone), then runs then once, from the event loop.
class AfterClose : public QObject {
public:
    // The application is the parent, not the dialog, so the watcher is still there when the dialog
    // is destroyed.
    AfterClose(QObject* dialog, std::function<void()> then)
        : QObject(QCoreApplication::instance()), m_dialog(dialog), m_then(std::move(then))
    {
        dialog->installEventFilter(this);
        connect(dialog, &QObject::destroyed, this, [this] { Done(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_dialog && event->type() == QEvent::Hide)
            Done();
        return false;
    }

private:
    void Done()
    {
        // Hide can be followed by destroyed; the flag lets the first one count alone, so the
        // message comes once. When destroyed is emitted, m_dialog is already null, hence the test
        // before the filter is removed.
        if (m_done)
            return;
        m_done = true;
        if (m_dialog)
            m_dialog->removeEventFilter(this);
        // Run from the event loop, so that the dialog's own closing code has returned before the
        // next box opens. The timer hangs on the application, as this object is deleted in the
        // meantime.
        QTimer::singleShot(0, QCoreApplication::instance(), m_then);
        deleteLater();
    }
    QPointer<QObject> m_dialog;
    std::function<void()> m_then;
    bool m_done = false;
};

// A failure told after the opening: never over a dialog that has opened since (it waits
// until that one has closed); over the dialog the opening came from, at once.
void ReportWhenFree(const QPointer<QObject>& opener, const QString& what, const QString& detail)
{
    // Without a probe no dialog counts as open. The probe is asked again after each closing: with
    // no dialog at the start and A, then B on top of it since, the message waits for B, then for
    // A. If the opener has been deleted, its pointer is null and a dialog open now is waited for.
    QObject* modal = g_modalProbe ? g_modalProbe() : nullptr;
    if (!modal || modal == opener.data()) {
        ReportOpenFailure(what, detail);
        return;
    }
    new AfterClose(modal, [opener, what, detail] { ReportWhenFree(opener, what, detail); });
}

// The opener's exit codes (xdg-utils): 2 the file does not exist, 3 no program found.
constexpr int kNichtVorhanden = 2;
constexpr int kKeinProgramm = 3;

// Why nothing opened the target, for want of a program.
QString KeinProgramm(const QString& target, bool url)
{
    if (url)
        return QStringLiteral("Auf diesem Rechner ist kein Webbrowser eingerichtet, der die Seite öffnen könnte.");
    // Only a short suffix of ASCII letters and digits is named: "Brief.final.pdf" gives
    // "PDF-Dateien". A missing suffix, one of more than 10 characters or one with an umlaut gets
    // the general sentence.
    const QString suffix = QFileInfo(target).suffix();
    bool plain = !suffix.isEmpty() && suffix.size() <= 10;
    for (QChar c : suffix)
        plain = plain && c.isLetterOrNumber() && c.unicode() < 0x80;
    if (!plain)
        return QStringLiteral("Auf diesem Rechner ist kein Programm für Dateien dieser Art eingerichtet.");
    return QStringLiteral("Auf diesem Rechner ist kein Programm für %1-Dateien eingerichtet.").arg(suffix.toUpper());
}

// Hands the target to the desktop's opener, given as one argument (no shell involved).
// The opener ends at once when it hands the target on, or later when it waits for the
// program it started; a failure is reported whenever it comes, its output logged.
bool RunOpener(const QString& target, bool url, const QString& failure)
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
    // Standard output is dropped, while standard error stays readable for the log entry in the
    // finished handler.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardInputFile(QProcess::nullDevice());
    process->start();
    // A process that fails to start emits no finished signal, so it is deleted and the failure
    // told here.
    if (!process->waitForStarted()) {
        qWarning().noquote() << QStringLiteral("Öffnen von \"%1\": xdg-open kann nicht gestartet werden: %2")
                                    .arg(target, process->errorString());
        delete process;
        ReportOpenFailure(failure, KeinProgramm(target, url));
        return false;
    }
    // Noted now, to be compared with the open dialog when a failure comes.
    const QPointer<QObject> from = g_modalProbe ? g_modalProbe() : nullptr;
    QObject::connect(process, &QProcess::finished, process,
                     [process, target, url, failure, from](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        if (status == QProcess::NormalExit && code == 0)
            return;
        const QString output = QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
        qWarning().noquote() << QStringLiteral("Öffnen von \"%1\" fehlgeschlagen (xdg-open, %2):%3")
                                    .arg(target,
                                         status == QProcess::NormalExit ? QStringLiteral("Ende mit %1").arg(code)
                                                                        : QStringLiteral("abgestürzt"),
                                         output.isEmpty() ? QString() : QStringLiteral("\n") + output);
        QString detail;
        // The exit code counts only after a normal exit, so a crash gets the general sentence. For
        // a web address code 2 does as well, since there is no file to be missing.
        if (status == QProcess::NormalExit && code == kKeinProgramm)
            detail = KeinProgramm(target, url);
        else if (status == QProcess::NormalExit && code == kNichtVorhanden && !url)
            detail = QStringLiteral("Die Datei ist nicht vorhanden.");
        else
            detail = url ? QStringLiteral("Der eingerichtete Webbrowser hat einen Fehler gemeldet.")
                         : QStringLiteral("Das dafür eingerichtete Programm hat einen Fehler gemeldet.");
        ReportWhenFree(from, failure, detail);
    });
    return true;
}

}  // namespace

bool Shell::OpenFile(const QString& path)
{
    return RunOpener(path, false,
                     QStringLiteral("Die Datei \"%1\" konnte nicht mit dem Standardprogramm geöffnet werden.")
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
    return RunOpener(u.toString(QUrl::FullyEncoded), true, failure);
}

void Shell::setModalProbe(ModalProbe probe) { g_modalProbe = probe; }

void Shell::setOpener(Opener opener) { g_opener = opener; }

QString SafeFileName(const QString& name)
{
    QString s = name;
    // Only the last segment of anything path-like counts.
    const int cut = std::max({s.lastIndexOf(QLatin1Char('/')), s.lastIndexOf(QLatin1Char('\\'))});
    if (cut >= 0)
        s = s.mid(cut + 1);
    // Example: "docs/re:port?.pdf " has been cut to "re:port?.pdf " here, loses the colon, the
    // question mark and the space at the end, and comes out as "report.pdf".
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        if (c.unicode() < 32 || c == QLatin1Char(':') || c == QLatin1Char('*') || c == QLatin1Char('?') ||
            c == QLatin1Char('"') || c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('|'))
            continue;
        out.append(c);
    }
    out = out.trimmed();
    // Leading dots go last, because dropping characters can bring them to the front: ":..x"
    // becomes "..x" and then "x". A name of dots alone ends up empty.
    while (out.startsWith(QLatin1Char('.')))
        out.remove(0, 1);
    if (out.isEmpty() || out == QLatin1String(".."))
        return {};
    return out;
}

}  // namespace zl24
