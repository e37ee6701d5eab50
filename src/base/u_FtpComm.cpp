#include "base/u_FtpComm.h"

#include "base/settings.h"
#include "platform/net/transfertext.h"
#include "platform/system/system.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <cerrno>
#include <QTimeZone>
#include <QUrl>
#include <cctype>
#include <curl/curl.h>
#include <mutex>

namespace zl24 {

namespace {

void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The system's error number of the last short write into a local file (a full disk), kept
// before the transfer's own calls can overwrite errno.
thread_local int lastWriteErrno = 0;

size_t WriteToDevice(char* data, size_t size, size_t count, void* userdata)
{
    auto* dev = static_cast<QIODevice*>(userdata);
    const qint64 n = dev->write(data, qint64(size * count));
    if (n < qint64(size * count))
        lastWriteErrno = errno;
    return n < 0 ? 0 : size_t(n);
}

size_t WriteToBuffer(char* data, size_t size, size_t count, void* userdata)
{
    static_cast<QByteArray*>(userdata)->append(data, qsizetype(size * count));
    return size * count;
}

// Header lines that curl makes up for requests without a transfer are not wanted.
size_t Discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

// The server's answers arrive as header lines; the last refusal ("550 ...", the closing
// line of a multi-line one) is kept: it says in the server's words why a step failed.
size_t KeepRefusal(char* data, size_t size, size_t count, void* userdata)
{
    QByteArray line(data, qsizetype(size * count));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.size() >= 4 && (line[0] == '4' || line[0] == '5') && std::isdigit(uchar(line[1])) &&
        std::isdigit(uchar(line[2])) && line[3] == ' ')
        *static_cast<QByteArray*>(userdata) = line;
    return size * count;
}

size_t ReadFromDevice(char* buffer, size_t size, size_t count, void* userdata)
{
    auto* dev = static_cast<QIODevice*>(userdata);
    const qint64 n = dev->read(buffer, qint64(size * count));
    return n < 0 ? CURL_READFUNC_ABORT : size_t(n);
}

// Folder levels of a remote path, without empty ones ("//rn24/vorlagen/" -> rn24, vorlagen).
QStringList Levels(const QString& path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// A remote folder as the messages name it: absolute ones from the root, others as given.
QString ShownFolder(const QString& path, bool absolute)
{
    const QString levels = Levels(path).join(QLatin1Char('/'));
    return absolute ? QLatin1Char('/') + levels : levels;
}

QString HostText(const FtpSettings& s) { return s.host.trimmed(); }

// A local file that cannot be read or written: what failed, then the system's words.
QString LocalFailure(const QString& sentence, const QString& file, const QString& detail)
{
    return sentence.arg(QDir::toNativeSeparators(file)) + QLatin1Char('\n') + detail;
}

QString NotWritten(const QString& file, const QString& detail)
{
    return LocalFailure(QStringLiteral("Die Datei \"%1\" konnte nicht geschrieben werden."), file, detail);
}

// A name or path that can be sent to the server: no line breaks or other control characters.
bool SendableText(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() < 32 || c.unicode() == 127)
            return false;
    return true;
}

// DOS file stamps count in steps of two seconds.
qint64 DosStamp(qint64 secsSinceEpoch)
{
    return secsSinceEpoch >= 0 ? secsSinceEpoch / 2 : (secsSinceEpoch - 1) / 2;
}

TDateTime FromEpochSeconds(qint64 secs)
{
    return double(secs) / 86400.0 + 25569.0;   // 1 January 1970 is day 25569
}

// "YYYYMMDDHHMMSS[.sss]" of MLSD and MDTM, always UTC; -1 when unreadable.
qint64 ParseFtpTime(const QString& text)
{
    const QString digits = text.left(14);
    QDateTime dt = QDateTime::fromString(digits, QStringLiteral("yyyyMMddHHmmss"));
    if (!dt.isValid())
        return -1;
    dt.setTimeZone(QTimeZone::utc());
    return dt.toSecsSinceEpoch();
}

struct ListEntry {
    QString name;
    bool isFile = false;
    qint64 modified = -1;   // seconds since 1970, UTC; -1 unknown
};

// Lines of an MLSD answer: "fact=value;fact=value; name".
QList<ListEntry> ParseMlsd(const QByteArray& data)
{
    QList<ListEntry> out;
    for (QByteArray line : data.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const int sp = line.indexOf(' ');
        if (line.isEmpty() || sp < 0)
            continue;
        ListEntry e;
        e.name = QString::fromUtf8(line.mid(sp + 1));
        for (const QByteArray& fact : line.left(sp).split(';')) {
            const int eq = fact.indexOf('=');
            if (eq < 0)
                continue;
            const QByteArray key = fact.left(eq).toLower();
            const QByteArray value = fact.mid(eq + 1);
            if (key == "type")
                e.isFile = value.toLower() == "file";
            else if (key == "modify")
                e.modified = ParseFtpTime(QString::fromLatin1(value));
        }
        out.append(e);
    }
    return out;
}

}  // namespace

// One connection to the server for the duration of one operation.
struct FtpCommClass::Session {
    explicit Session(const FtpSettings& s) : settings(s)
    {
        GlobalInit();
        curl = curl_easy_init();
        multi = curl_multi_init();
        if (!multi && curl) {
            curl_easy_cleanup(curl);
            curl = nullptr;
        }
    }
    ~Session()
    {
        if (curl)
            curl_easy_cleanup(curl);
        if (multi)
            curl_multi_cleanup(multi);   // says goodbye to the server and closes the connection
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // ftp://host:port/ followed by the levels of path; absolute paths start at the
    // server's root, others at the login folder. A folder ends with "/".
    QByteArray Url(const QString& path, bool absolute, const QString& fileName = QString()) const
    {
        QString host = settings.host.trimmed();
        if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
            host = QLatin1Char('[') + host + QLatin1Char(']');
        QByteArray url = "ftp://" + QUrl::toAce(host);
        if (url == "ftp://")   // an IP address or a name toAce does not take
            url += host.toUtf8();
        url += ':' + QByteArray::number(settings.port) + '/';
        if (absolute)
            url += "%2F";
        for (const QString& level : Levels(path))
            url += QUrl::toPercentEncoding(level) + '/';
        if (!fileName.isEmpty())
            url += QUrl::toPercentEncoding(fileName);
        return url;
    }

    // Options that every request of the operation shares, then the request's own.
    void Prepare(const QByteArray& url, bool multiCwd = false)
    {
        curl_easy_reset(curl);
        errorBuffer[0] = 0;
        urlBuffer = url;
        curl_easy_setopt(curl, CURLOPT_URL, urlBuffer.constData());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
        refusal.clear();
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, KeepRefusal);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &refusal);
        userBuffer = settings.user.toUtf8();
        passwordBuffer = settings.password.toUtf8();
        curl_easy_setopt(curl, CURLOPT_USERNAME, userBuffer.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, passwordBuffer.constData());
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(settings.connectTimeoutSeconds));
        curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(settings.idleTimeoutSeconds));
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(settings.idleTimeoutSeconds));
        curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, multiCwd ? long(CURLFTPMETHOD_MULTICWD) : long(CURLFTPMETHOD_SINGLECWD));
        if (settings.useTls) {
            curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
            curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
            curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
            if (!settings.caFile.isEmpty()) {
                caBuffer = QFile::encodeName(settings.caFile);
                curl_easy_setopt(curl, CURLOPT_CAINFO, caBuffer.constData());
            }
        }
        if (first) {
            curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
            first = false;
        }
    }

    // Runs the prepared request; on failure keeps the transfer library's words for the log.
    bool Perform()
    {
        // Driven here rather than by curl_easy_perform, whose wait of up to a second
        // after an answer that arrived early stalls every request against a fast server.
        CURLcode rc = CURLE_OK;
        if (curl_multi_add_handle(multi, curl) != CURLM_OK) {
            rc = CURLE_FAILED_INIT;
        } else {
            int running = 1;
            CURLMcode mc = CURLM_OK;
            while (mc == CURLM_OK) {
                mc = curl_multi_perform(multi, &running);
                if (mc != CURLM_OK || running == 0)
                    break;
                mc = curl_multi_poll(multi, nullptr, 0, 20, nullptr);
            }
            rc = mc == CURLM_OK ? CURLE_OK : CURLE_RECV_ERROR;
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left))
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == curl)
                    rc = msg->data.result;
            curl_multi_remove_handle(multi, curl);
        }
        if (quote) {
            curl_slist_free_all(quote);
            quote = nullptr;
        }
        lastCode = rc;
        if (rc == CURLE_OK)
            return true;
        lastDetail = QString::fromUtf8(errorBuffer).trimmed();
        return false;
    }

    // The message of the failed request in two lines: a German sentence that says what
    // failed (what, unless the connection itself failed), then the server's own words,
    // or where the server said nothing the German sentence for the transfer library's
    // result (its own English words go to the log).
    QString Failure(const QString& what) const
    {
        const QString host = HostText(settings);
        LogTransferFailure(host, int(lastCode), lastDetail);
        QString sentence = what;
        // A broken connection: a refusal the request got over earlier does not explain it.
        bool transport = false;
        switch (lastCode) {
        case CURLE_COULDNT_RESOLVE_HOST:
            sentence = QStringLiteral("Der Name des FTP-Servers %1 ist unbekannt.").arg(host);
            transport = true;
            break;
        case CURLE_COULDNT_CONNECT:
            sentence = QStringLiteral("Keine Verbindung zum FTP-Server %1 möglich.").arg(host);
            transport = true;
            break;
        case CURLE_OPERATION_TIMEDOUT:
            transport = true;
            [[fallthrough]];
        case CURLE_FTP_ACCEPT_TIMEOUT:
            sentence = QStringLiteral("Der FTP-Server %1 antwortet nicht rechtzeitig.").arg(host);
            break;
        case CURLE_LOGIN_DENIED:
            sentence = QStringLiteral("Die Anmeldung am FTP-Server %1 wurde abgelehnt.").arg(host);
            break;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
            transport = true;
            [[fallthrough]];
        case CURLE_USE_SSL_FAILED:
            sentence = QStringLiteral("Die sichere Verbindung zum FTP-Server %1 ist fehlgeschlagen.").arg(host);
            break;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            transport = true;
            break;
        default:
            break;
        }
        const QString words =
            refusal.isEmpty() || transport ? TransferResultText(int(lastCode)) : QString::fromUtf8(refusal).trimmed();
        return words.isEmpty() ? sentence : sentence + QLatin1Char('\n') + words;
    }

    bool FolderRefused() const { return lastCode == CURLE_REMOTE_ACCESS_DENIED; }

    // A command sent after the request's change of folder (and transfer, if any).
    void PostQuote(const QString& command)
    {
        quote = curl_slist_append(quote, command.toUtf8().constData());
        curl_easy_setopt(curl, CURLOPT_POSTQUOTE, quote);
    }

    const FtpSettings& settings;
    CURL* curl = nullptr;
    CURLM* multi = nullptr;
    curl_slist* quote = nullptr;
    bool first = true;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    QByteArray urlBuffer, userBuffer, passwordBuffer, caBuffer;
    QByteArray refusal;   // the server's last refusal of the request
    CURLcode lastCode = CURLE_OK;
    QString lastDetail;   // the transfer library's words on the last failure
};

FtpSettings FtpSettings::FromSettings(const Settings& s)
{
    FtpSettings f;
    f.host = s.ftpHost();
    f.port = s.ftpPort() > 0 ? s.ftpPort() : 21;
    f.user = s.ftpUser();
    f.password = s.ftpPassword();
    f.useTls = s.intValue(QStringLiteral("FTP"), QStringLiteral("TLS")) != 0;
    f.caFile = s.caFile(QStringLiteral("FTP"));
    return f;
}

FtpSettings FtpSettings::FromSettings() { return FromSettings(Settings::Get()); }

FtpCommClass::FtpCommClass(const FtpSettings& settings, IFtpMeldungReceiver* owner)
    : m_settings(settings), m_owner(owner)
{
}

FtpCommClass::~FtpCommClass() = default;

void FtpCommClass::Progress(int position, int maximum)
{
    if (m_owner)
        m_owner->FtpProgress(position, maximum);
}

void FtpCommClass::Meldung(const QString& text)
{
    if (m_owner)
        m_owner->FtpMeldung(text);
}

void FtpCommClass::Fehler(const QString& text)
{
    if (m_owner)
        m_owner->FtpFehler(text);
}

bool FtpCommClass::Connect(Session& s)
{
    bool ok = true;
    if (m_settings.host.trimmed().isEmpty()) {
        Fehler(QStringLiteral("Missing Host"));
        ok = false;
    }
    if (m_settings.user.isEmpty()) {
        Fehler(QStringLiteral("Missing Username"));
        ok = false;
    }
    if (m_settings.password.isEmpty()) {
        Fehler(QStringLiteral("Missing Passwort"));
        ok = false;
    }
    if (!ok)
        return false;
    if (!s.curl) {
        Fehler(QStringLiteral("FTP-Client konnte nicht angelegt werden"));
        return false;
    }
    // Logs in without changing folder or moving data.
    s.Prepare(s.Url(QString(), false));
    curl_easy_setopt(s.curl, CURLOPT_NOBODY, 1L);
    if (!s.Perform()) {
        Fehler(s.Failure(QStringLiteral("Die Verbindung zum FTP-Server %1 ist fehlgeschlagen.").arg(HostText(m_settings))));
        return false;
    }
    return true;
}

QList<TFTPFileRecord> FtpCommClass::CopyAllFilesForMasterFolder(const QString& remoteFolder, const QString& targetFolder,
                                                                const QString& compareFolder, bool remove)
{
    QList<TFTPFileRecord> result;
    Session s(m_settings);
    if (!Connect(s))
        return result;

    const QString folder = QLatin1Char('/') + remoteFolder;
    s.Prepare(s.Url(folder, true));
    curl_easy_setopt(s.curl, CURLOPT_NOBODY, 1L);
    if (!s.Perform()) {
        Meldung(QStringLiteral("Fertig"));
        return result;
    }

    // The listing with machine-readable times (UTC). A server without MLSD gives the
    // names, and each file's time comes from MDTM.
    QList<ListEntry> entries;
    QByteArray listing;
    s.Prepare(s.Url(folder, true));
    curl_easy_setopt(s.curl, CURLOPT_CUSTOMREQUEST, "MLSD");
    curl_easy_setopt(s.curl, CURLOPT_WRITEFUNCTION, WriteToBuffer);
    curl_easy_setopt(s.curl, CURLOPT_WRITEDATA, &listing);
    bool withTimes = s.Perform();
    if (withTimes) {
        entries = ParseMlsd(listing);
    } else {
        listing.clear();
        s.Prepare(s.Url(folder, true));
        curl_easy_setopt(s.curl, CURLOPT_DIRLISTONLY, 1L);
        curl_easy_setopt(s.curl, CURLOPT_WRITEFUNCTION, WriteToBuffer);
        curl_easy_setopt(s.curl, CURLOPT_WRITEDATA, &listing);
        if (!s.Perform()) {
            Fehler(s.Failure(QStringLiteral("Der Inhalt des Ordners \"%1\" auf dem FTP-Server %2 konnte nicht gelesen werden.")
                                 .arg(ShownFolder(folder, true), HostText(m_settings))));
            Meldung(QStringLiteral("Fertig"));
            return result;
        }
        for (QByteArray line : listing.split('\n')) {
            if (line.endsWith('\r'))
                line.chop(1);
            if (line.isEmpty())
                continue;
            ListEntry e;
            // Some servers answer NLST with the folder in front of each name.
            const int slash = line.lastIndexOf('/');
            e.name = QString::fromUtf8(slash >= 0 ? line.mid(slash + 1) : line);
            entries.append(e);
        }
    }

    const int count = int(entries.size());
    for (int i = 0; i < count; ++i) {
        ListEntry& e = entries[i];
        Progress(i, count - 1);
        if (e.name.size() <= 2 || !SendableText(e.name))
            continue;
        if (!withTimes) {
            // A file answers MDTM; a folder does not.
            s.Prepare(s.Url(folder, true, e.name));
            curl_easy_setopt(s.curl, CURLOPT_NOBODY, 1L);
            curl_easy_setopt(s.curl, CURLOPT_FILETIME, 1L);
            curl_off_t ft = -1;
            if (s.Perform())
                curl_easy_getinfo(s.curl, CURLINFO_FILETIME_T, &ft);
            e.isFile = ft >= 0;
            e.modified = ft;
        }
        if (!e.isFile || e.modified < 0)
            continue;
        // The remote name becomes one plain file name inside the local folders.
        const QString localName = SafeFileName(e.name);
        if (localName.isEmpty())
            continue;

        const QFileInfo compare(QDir(compareFolder).filePath(localName));
        const bool newer = !compare.exists() ||
                           DosStamp(compare.lastModified().toSecsSinceEpoch()) < DosStamp(e.modified);
        if (!newer)
            continue;

        // Into a temporary file beside the target, which replaces the target only when
        // the whole file has arrived; a failed transfer leaves the old copy as it was.
        const QString target = QDir(targetFolder).filePath(localName);
        QSaveFile out(target);
        // Unbuffered: a write that fails (a full disk) stops the transfer here instead of
        // letting a cut-off file replace the old one at the final flush.
        if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            Fehler(NotWritten(target, FileErrorReason(out, errno)));
            continue;
        }
        s.Prepare(s.Url(folder, true, e.name));
        lastWriteErrno = 0;
        curl_easy_setopt(s.curl, CURLOPT_WRITEFUNCTION, WriteToDevice);
        curl_easy_setopt(s.curl, CURLOPT_WRITEDATA, static_cast<QIODevice*>(&out));
        const QString remoteFile = ShownFolder(folder, true) + QLatin1Char('/') + e.name;
        if (!s.Perform()) {
            // A transfer stopped by our own write (a full disk) says so, not the server.
            const bool localWrite = s.lastCode == CURLE_WRITE_ERROR || out.error() != QFileDevice::NoError;
            const QString reason = localWrite ? FileErrorReason(out, lastWriteErrno) : QString();
            out.cancelWriting();
            if (localWrite)
                Fehler(NotWritten(target, reason));
            else
                Fehler(s.Failure(QStringLiteral("Die Datei \"%1\" konnte nicht vom FTP-Server %2 geladen werden.")
                                     .arg(remoteFile, HostText(m_settings))));
            continue;
        }
        if (!out.commit()) {
            Fehler(NotWritten(target, FileErrorReason(out, errno)));
            continue;
        }
        result.append(TFTPFileRecord{target, FromEpochSeconds(e.modified), 0});
        if (remove) {
            s.Prepare(s.Url(folder, true));
            curl_easy_setopt(s.curl, CURLOPT_NOBODY, 1L);
            s.PostQuote(QStringLiteral("DELE ") + e.name);
            if (!s.Perform())
                Fehler(s.Failure(QStringLiteral("Die Datei \"%1\" konnte auf dem FTP-Server %2 nicht gelöscht werden.")
                                     .arg(remoteFile, HostText(m_settings))));
        }
    }

    Meldung(QStringLiteral("Fertig"));
    return result;
}

bool FtpCommClass::Upload(const QString& localFile, const QString& remoteFolder)
{
    QFile in(localFile);
    if (!QFileInfo(localFile).isFile()) {
        Fehler(QStringLiteral("File ") + localFile + QStringLiteral(" not exists"));
        return false;
    }
    if (!in.open(QIODevice::ReadOnly)) {
        Fehler(LocalFailure(QStringLiteral("Die Datei \"%1\" konnte nicht gelesen werden."), localFile, FileErrorReason(in, errno)));
        return false;
    }
    Session s(m_settings);
    if (!Connect(s))
        return false;
    s.Prepare(s.Url(remoteFolder, true, QFileInfo(localFile).fileName()), true);
    curl_easy_setopt(s.curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(s.curl, CURLOPT_READFUNCTION, ReadFromDevice);
    curl_easy_setopt(s.curl, CURLOPT_READDATA, static_cast<QIODevice*>(&in));
    curl_easy_setopt(s.curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(in.size()));
    curl_easy_setopt(s.curl, CURLOPT_FTP_CREATE_MISSING_DIRS, long(CURLFTP_CREATE_DIR_RETRY));
    if (!s.Perform()) {
        const QString folder = ShownFolder(remoteFolder, true);
        Fehler(s.Failure(s.FolderRefused()
                             ? QStringLiteral("Der Ordner \"%1\" auf dem FTP-Server %2 konnte nicht geöffnet oder angelegt werden.")
                                   .arg(folder, HostText(m_settings))
                             : QStringLiteral("Die Datei \"%1\" konnte nicht in den Ordner \"%2\" auf dem FTP-Server %3 "
                                              "übertragen werden.")
                                   .arg(QFileInfo(localFile).fileName(), folder, HostText(m_settings))));
        return false;
    }
    Meldung(QStringLiteral("FTP-Upload: ") + localFile);
    return true;
}

bool FtpCommClass::DeleteFile(const QString& remoteFolder, const QString& fileName)
{
    if (!SendableText(fileName) || fileName.isEmpty()) {
        Fehler(QStringLiteral("Ungültiger Dateiname: ") + fileName);
        return false;
    }
    Session s(m_settings);
    if (!Connect(s))
        return false;
    s.Prepare(s.Url(remoteFolder, remoteFolder.startsWith(QLatin1Char('/'))));
    curl_easy_setopt(s.curl, CURLOPT_NOBODY, 1L);
    s.PostQuote(QStringLiteral("DELE ") + fileName);
    if (!s.Perform()) {
        const QString folder = ShownFolder(remoteFolder, remoteFolder.startsWith(QLatin1Char('/')));
        Fehler(s.Failure(s.FolderRefused()
                             ? QStringLiteral("Der Ordner \"%1\" auf dem FTP-Server %2 konnte nicht geöffnet werden.")
                                   .arg(folder, HostText(m_settings))
                             : QStringLiteral("Die Datei \"%1\" im Ordner \"%2\" konnte auf dem FTP-Server %3 nicht "
                                              "gelöscht werden.")
                                   .arg(fileName, folder, HostText(m_settings))));
        return false;
    }
    Meldung(QStringLiteral("Löschen:") + fileName);
    return true;
}

bool FtpCommClass::EnsureFolder(const QString& path)
{
    Session s(m_settings);
    if (!Connect(s))
        return false;
    // Level by level from the root; a level that cannot be entered is created.
    s.Prepare(s.Url(path, true), true);
    curl_easy_setopt(s.curl, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(s.curl, CURLOPT_FTP_CREATE_MISSING_DIRS, long(CURLFTP_CREATE_DIR_RETRY));
    if (!s.Perform()) {
        Fehler(s.Failure(QStringLiteral("Der Ordner \"%1\" auf dem FTP-Server %2 konnte nicht geöffnet oder angelegt werden.")
                             .arg(ShownFolder(path, true), HostText(m_settings))));
        return false;
    }
    return true;
}

}  // namespace zl24
