#pragma once
// The small FTP client of the program: fetches the report templates and the occupation
// list from the pool's FTP server and uploads the household contract files there.
// Passive mode, binary transfers, a new connection for every operation. Plain FTP by
// default; explicit FTPS (AUTH TLS, certificate and host name verified) when the
// settings ask for it.
#include "platform/format/datetime.h"

#include <QList>
#include <QString>
#include <memory>

namespace zl24 {

class Settings;

// The back channel of an FTP client's owner. A client without such an owner drops
// its reports.
class IFtpMeldungReceiver {
public:
    virtual ~IFtpMeldungReceiver() = default;
    virtual void FtpProgress(int position, int maximum) = 0;
    virtual void FtpMeldung(const QString& text) = 0;
    virtual void FtpFehler(const QString& text) = 0;
};

// Where and how to reach the FTP server.
struct FtpSettings {
    QString host;
    int port = 21;
    QString user;
    QString password;
    bool useTls = false;     // explicit FTPS; the certificate and host name are verified
    QString caFile;          // extra trusted CA (PEM) besides the system store; empty: none
    int connectTimeoutSeconds = 15;
    int idleTimeoutSeconds = 60;   // a transfer that moves nothing for this long fails

    // The values of the settings file (section "FTP").
    static FtpSettings FromSettings(const Settings& settings);
    static FtpSettings FromSettings();   // the settings in force
};

// One file that CopyAllFilesForMasterFolder fetched.
struct TFTPFileRecord {
    QString filename;        // full local path
    TDateTime date = 0;      // the remote file's modification time (UTC)
    int art = 0;             // listing item type; not filled here
};

// What the template update fetches.
enum TUpdatedFiles { ufVorlage = 0, ufPolicierung = 1 };

class FtpCommClass {
public:
    // owner may be null; it is not owned.
    FtpCommClass(const FtpSettings& settings, IFtpMeldungReceiver* owner = nullptr);
    ~FtpCommClass();
    FtpCommClass(const FtpCommClass&) = delete;
    FtpCommClass& operator=(const FtpCommClass&) = delete;

    // Fetches every plain file of remoteFolder (absolute on the server) that is newer
    // than its copy in compareFolder into targetFolder; with remove set, the remote
    // file is deleted after it was fetched. Returns the fetched files.
    QList<TFTPFileRecord> CopyAllFilesForMasterFolder(const QString& remoteFolder, const QString& targetFolder,
                                                      const QString& compareFolder, bool remove);
    // Stores localFile in remoteFolder (absolute on the server; missing levels are
    // created), replacing a file of that name.
    bool Upload(const QString& localFile, const QString& remoteFolder);
    // Deletes fileName in remoteFolder (relative to the login folder unless it
    // begins with "/").
    bool DeleteFile(const QString& remoteFolder, const QString& fileName);
    // Makes sure that every level of path exists on the server, creating the missing ones.
    bool EnsureFolder(const QString& path);

    const FtpSettings& settings() const { return m_settings; }

private:
    struct Session;
    bool Connect(Session& s);
    void Progress(int position, int maximum);
    void Meldung(const QString& text);
    void Fehler(const QString& text);

    FtpSettings m_settings;
    IFtpMeldungReceiver* m_owner;
};

}  // namespace zl24
