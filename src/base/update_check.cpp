/*
 * Decides whether the server offers a newer program version and supplies what a download needs:
 * addresses, the signature key, a checked file name and a target folder. CheckForNewVersion first
 * has the existing download folder repaired, then asks the server and compares its answer with the
 * running version. Every address is built from GetUpdateSettings, which reads the override shared
 * with SetUpdateSettings before the settings file. AskUpdateChecker and AskUpdateFile let their
 * exceptions reach the caller, while CheckForNewVersion shows a failed query as a message.
 */
#include "base/update_check.h"

#include "base/settings.h"
#include "base/u_hilfsfunktionen.h"
#include "base/u_versinfo.h"
#include "base/update_files.h"
#include "platform/net/httpclient.h"
#include "platform/system/messages.h"
#include "platform/system/system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace zl24 {

namespace {

// Returned by reference, so SetUpdateSettings writes into the one instance that GetUpdateSettings
// later copies. No lock guards it.
UpdateSettings& Overrides()
{
    static UpdateSettings settings;
    return settings;
}

// A key from the settings file: PEM as it is, or the Base64 body alone on one line.
QByteArray KeyFromSetting(const QString& text)
{
    const QByteArray t = text.trimmed().toLatin1();
    if (t.isEmpty() || t.startsWith("-----BEGIN"))
        return t;
    QByteArray pem = "-----BEGIN PUBLIC KEY-----\n";
    // PEM bodies are broken after 64 characters: a text of 130 gives lines of 64, 64 and 2.
    for (qsizetype i = 0; i < t.size(); i += 64)
        pem += t.mid(i, 64) + "\n";
    pem += "-----END PUBLIC KEY-----\n";
    return pem;
}

// The parts of a version text, or false when it is no version.
bool VersionParts(const QString& text, QStringList* parts)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    *parts = t.split(QLatin1Char('.'));
    for (QString& p : *parts) {
        if (p.isEmpty())
            return false;
        for (QChar c : p)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        // CompareNumbers relies on this: "007" becomes "7", while "000" keeps its last digit and
        // becomes "0".
        while (p.size() > 1 && p.front() == QLatin1Char('0'))
            p.remove(0, 1);
    }
    return true;
}

// -1, 0, 1 for two digit strings without leading zeros.
int CompareNumbers(const QString& a, const QString& b)
{
    // Without leading zeros the longer number is the larger, so "10" beats "9" although it sorts
    // lower as text. Nothing is converted to an integer, so long parts cannot overflow.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// A folder that only this user may enter, made anew in the temporary folder.
QString MakePrivateFolder()
{
    // mkdtemp replaces the six X in this buffer with the name it chose, so the path is read back
    // from the same buffer afterwards.
    QByteArray pattern = QFile::encodeName(SystemInfo::TempDir() + QStringLiteral("/ZL24-XXXXXX"));
    if (!::mkdtemp(pattern.data()))
        return {};
    struct stat st {};
    // lstat does not follow a symbolic link, so a link in place of the folder fails the directory
    // test.
    if (::lstat(pattern.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0)
        return {};
    return QFile::decodeName(pattern);
}

}  // namespace

// ---------------------------------------------------------------------------------
UpdateSettings GetUpdateSettings()
{
    // A copy: the fallbacks filled in below never enter the override, so a later change in the
    // settings file still takes effect.
    UpdateSettings s = Overrides();
    if (s.host.trimmed().isEmpty())
        s.host = Settings::Get().updateHost();
    if (s.publicKeyPem.trimmed().isEmpty())
        s.publicKeyPem = KeyFromSetting(Settings::Get().value(QStringLiteral("Update"), QStringLiteral("Signaturschluessel")));
    if (s.publicKeyPem.trimmed().isEmpty())
        s.publicKeyPem = DefaultUpdatePublicKey();
    return s;
}

void SetUpdateSettings(const UpdateSettings& settings) { Overrides() = settings; }

QByteArray DefaultUpdatePublicKey()
{
    return QByteArrayLiteral("-----BEGIN PUBLIC KEY-----\n"
                             "MCowBQYDK2VwAyEAWGwjWKGVf/kw0eDMc8ThwEtA8qZ4UB5yy5cxNPbP02c=\n"
                             "-----END PUBLIC KEY-----\n");
}

bool IsNewerVersion(const QString& local, const QString& server)
{
    QStringList a, b;
    if (!VersionParts(local, &a) || !VersionParts(server, &b))
        return false;
    const qsizetype n = std::max(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const QString x = i < a.size() ? a[i] : QStringLiteral("0");
        const QString y = i < b.size() ? b[i] : QStringLiteral("0");
        if (const int c = CompareNumbers(x, y))
            return c < 0;
    }
    return false;
}

bool IsPlainUpdateFileName(const QString& name)
{
    if (name.isEmpty() || name.size() > 255)
        return false;
    bool onlyDots = true;
    for (QChar c : name) {
        const bool ok = (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                        (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') ||
                        c == QLatin1Char('_') || c == QLatin1Char('-');
        if (!ok)
            return false;
        if (c != QLatin1Char('.'))
            onlyDots = false;
    }
    // Names such as "." and ".." pass the character test but denote folders.
    return !onlyDots;
}

QString UpdateCheckerUrl() { return UpdateBaseUrl() + QStringLiteral("updatechecker.php"); }

namespace {

// "ZL24" in the downloads folder (the documents folder when there is none); empty when
// neither is known.
QString UpdateFolderPath()
{
    QString base = SystemInfo::DownloadsDir();
    if (base.isEmpty())
        base = SystemInfo::DocumentsDir();
    return base.isEmpty() ? QString() : QDir::cleanPath(base + QStringLiteral("/ZL24"));
}

}  // namespace

QString ExistingUpdateDownloadFolder()
{
    const QString folder = UpdateFolderPath();
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

QString UpdateDownloadFolder()
{
    if (const QString folder = UpdateFolderPath(); !folder.isEmpty()) {
        // The result of mkpath is not needed, because the isDir test decides, also when a plain
        // file occupies the name.
        QDir().mkpath(folder);
        if (QFileInfo(folder).isDir())
            return folder;
    }
    // Never the shared temporary folder itself: a folder of this user alone in it.
    return MakePrivateFolder();
}

QString CheckForNewVersion()
{
    // An update stopped between its renames is put right at the next check.
    RepairUpdateFolder(ExistingUpdateDownloadFolder(), GetUpdateSettings().publicKeyPem);
    const QString local = GetProgramFileVersion();
    QString server;
    try {
        server = AskUpdateChecker(QStringLiteral("version"));
    } catch (const std::exception& e) {
        Messages::Error(QStringLiteral("Fehler beim Prüfen der Version: ") + QString::fromUtf8(e.what()));
        return {};
    }
    // Empty covers three cases: no newer version, an unreadable version text, and a failed query
    // already reported above.
    return IsNewerVersion(local, server) ? server : QString();
}

QString UpdateBaseUrl()
{
    const QString host = GetUpdateSettings().host.trimmed();
    if (host.isEmpty())
        throw NetError(QStringLiteral("Es ist kein Update-Server eingestellt."));
    return QStringLiteral("https://") + host + QStringLiteral("/zl24_update/");
}

QString AskUpdateChecker(const QString& mode) { return ReadUrl(UpdateCheckerUrl() + QStringLiteral("?mode=") + mode); }

QString AskUpdateFile(const QString& mode)
{
    // Trimmed first, since a line feed at the end of the answer would fail the name check.
    const QString answer = AskUpdateChecker(mode).trimmed();
    if (!IsPlainUpdateFileName(answer))
        throw std::runtime_error(
            QStringLiteral("Der Server nannte keinen gültigen Dateinamen: [%1]").arg(answer.left(200)).toStdString());
    return answer;
}

}  // namespace zl24
