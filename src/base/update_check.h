#pragma once
// The update check without its windows: where the update server is, which key signs its
// setups, whether the server offers a newer version, and where a setup is downloaded to.
// The update dialog and the start of a setup are in shell/u_updateChecker.h.
#include <QByteArray>
#include <QString>

namespace zl24 {

// Where the update server is and which key signs its setups. Normally both come from
// the settings file: [Update] Host, and [Update] Signaturschluessel (the public key as
// PEM, or its Base64 body on one line); without a key there, the built-in release key.
struct UpdateSettings {
    QString host;              // host name, optionally with ":port"
    QByteArray publicKeyPem;   // the pinned public key (PEM)
};
// The settings in force: those set with SetUpdateSettings, each empty one taken from
// the settings file (and the key, failing that, built in).
UpdateSettings GetUpdateSettings();
// Overrides the settings file (tests, demo); empty members keep the file's values.
void SetUpdateSettings(const UpdateSettings& settings);
// The release key built into the program.
QByteArray DefaultUpdatePublicKey();

// True when server names a newer version than local: compared number by number
// ("1.0.1.0" is newer than "1.0.0.99"), blanks around either text ignored, numbers of
// any length. A text that is no version (empty, letters, empty parts) is never newer.
bool IsNewerVersion(const QString& local, const QString& server);

// True when name is one plain file name: only letters A-Z/a-z, digits, ".", "_", "-",
// and not only dots.
bool IsPlainUpdateFileName(const QString& name);

// "https://<host>/zl24_update/updatechecker.php".
QString UpdateCheckerUrl();

// The download folder: ZL24 in the user's downloads folder (the documents folder when
// there is none), created when missing; when it cannot be created, a private folder
// (only the user may enter it) in the temporary folder. Empty when neither is possible.
QString UpdateDownloadFolder();
// The same folder when it exists (nothing is created), else empty.
QString ExistingUpdateDownloadFolder();

// The server's version text when it is newer than the program's, else empty. First puts
// right what an update stopped part way left in the download folder (update_files.h).
QString CheckForNewVersion();

// What the update dialog asks the update checker: the base address of the update
// folder ("https://<host>/zl24_update/"; NetError when no host is set), one plain-text
// answer for the given mode, and the setup's file name as the server answers it,
// accepted only as one plain name.
QString UpdateBaseUrl();
QString AskUpdateChecker(const QString& mode);
QString AskUpdateFile(const QString& mode);

}  // namespace zl24
