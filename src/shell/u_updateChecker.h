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
#include "base/update_check.h"

#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTextEdit;

namespace zl24 {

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
