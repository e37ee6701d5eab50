#pragma once
// The update check: asks the update server for the newest version, shows its release
// notes, downloads the setup (with its signature) into the user's download folder and
// starts it once its signature is verified.
//
// What the program calls:
//   at start, 2 s after a good start        UpdateCheckOnStart()
//   "Update suchen"                         CheckForUpdate(false, false)
//   "Update installieren" (clerks)          CheckForUpdate(false, true)
//   "Historie" in the product menu          ShowVersionHistory()
#include <QByteArray>
#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTextEdit;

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

// How the update reaches the rest of the program; members left empty use the defaults.
struct UpdateHooks {
    // Starts the verified setup without arguments and without a shell; false when it did not start.
    std::function<bool(const QString& setupFile)> startSetup;
    // Closes the main window (which ends the session); default: closes every top-level window.
    std::function<void()> closeMainWindow;
    // Ends the program after the main window closed; default: leaves the event loop.
    std::function<void()> endProgram;
};
void SetUpdateHooks(const UpdateHooks& hooks);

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

// The server's version text when it is newer than the program's, else empty.
QString CheckForNewVersion();

class Tf_updateChecker : public QDialog {
    Q_OBJECT
public:
    explicit Tf_updateChecker(QWidget* parent = nullptr);

    // Prepares the dialog for the program's update, or for the policy client's setup.
    bool init(bool pPolicierung);
    // "Downloaden und installieren".
    void bb_okClick();
    // Escape and the close button do nothing while a download runs.
    void reject() override;

    QLabel* l_version = nullptr;
    QTextEdit* l_msg = nullptr;
    QLabel* l_updateFile = nullptr;
    QProgressBar* pb_progress = nullptr;
    QPushButton* bb_ok = nullptr;
    QPushButton* bb_close = nullptr;

    QString DownloadPath;
    QString UpdateFile;
    QString DownloadedUpdateFile;

private:
    bool m_downloading = false;
};

// Runs the update dialog; the full path of the downloaded setup, or empty.
QString ShowUpdateChecker(bool pPolicierung);
// Shows the release notes only.
void ShowVersionHistory();
// Verifies the setup's signature, starts it and ends the program. False (after telling
// the user why) when the setup was not started; the program then keeps running.
bool StartUpdateSetup(const QString& setupFile);

// The dialog and, for a downloaded setup, the question whether to install it; with
// pClose the main window closes after a download whatever the answer was.
void CheckForUpdate(bool pClose, bool pPolicierung);
// The automatic check after the start: the dialog only when a newer version exists.
void UpdateCheckOnStart();

}  // namespace zl24
