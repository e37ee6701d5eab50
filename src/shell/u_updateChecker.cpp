/*
 * Runs the update from the version question to the start of the downloaded setup. CheckForUpdate
 * calls ShowUpdateChecker, whose dialog must pass init before it is shown; bb_okClick then
 * downloads, verifies and stores the setup, and the path comes back through DownloadedUpdateFile.
 * An empty path means that nothing was downloaded, be it through an error, no new version or the
 * user closing the dialog. StartUpdateSetup verifies the stored file once more, starts it and
 * shuts the program down. Launching, closing windows and ending the program go through one shared
 * set of hooks, with Qt calls standing in for empty members.
 */
#include "shell/u_updateChecker.h"

#include "base/update_files.h"
#include "base/update_signature.h"
#include "platform/net/httpclient.h"
#include "platform/system/inputgate.h"
#include "platform/system/messages.h"
#include "platform/system/system.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace zl24 {

namespace {

UpdateHooks& Hooks()
{
    // Built on the first call, so hooks can be set at any point of the start without depending on
    // the order in which globals are built.
    static UpdateHooks hooks;
    return hooks;
}

// A NetError brings its text as message(); for other exceptions what() is read as UTF-8. That fits
// the texts thrown in bb_okClick, since toStdString writes UTF-8 and umlauts survive. The
// parameter has to stay a reference: a copy would be cut down to std::exception and the cast would
// no longer find a NetError.
QString ErrorText(const std::exception& e)
{
    if (const auto* net = dynamic_cast<const NetError*>(&e))
        return net->message();
    return QString::fromUtf8(e.what());
}

// Waits without freezing the interface, because the local event loop goes on handling paints,
// timers and clicks until the timer ends it. Other slots can therefore run during the wait.
void Pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void CloseMainWindow()
{
    if (Hooks().closeMainWindow)
        Hooks().closeMainWindow();
    else
        QApplication::closeAllWindows();
}

void EndProgram()
{
    if (Hooks().endProgram)
        Hooks().endProgram();
    else
        QCoreApplication::quit();
}

}  // namespace

// ---------------------------------------------------------------------------------
void SetUpdateHooks(const UpdateHooks& hooks) { Hooks() = hooks; }

// ---------------------------------------------------------------------------------
Tf_updateChecker::Tf_updateChecker(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("f_updateChecker"));
    setWindowTitle(QStringLiteral("Auf Updates prüfen"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    resize(560, 420);

    auto* layout = new QVBoxLayout(this);
    l_version = new QLabel(QStringLiteral("Update ..."), this);
    l_version->setObjectName(QStringLiteral("l_version"));
    QFont title = l_version->font();
    title.setBold(true);
    title.setPointSizeF(title.pointSizeF() * 1.4);
    l_version->setFont(title);
    l_version->setWordWrap(true);
    layout->addWidget(l_version);

    l_msg = new QTextEdit(this);
    l_msg->setObjectName(QStringLiteral("l_msg"));
    l_msg->setReadOnly(true);
    l_msg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(l_msg, 1);

    l_updateFile = new QLabel(QStringLiteral("Aktualisierung werden durchgeführt"), this);
    l_updateFile->setObjectName(QStringLiteral("l_updateFile"));
    l_updateFile->hide();
    layout->addWidget(l_updateFile);

    pb_progress = new QProgressBar(this);
    pb_progress->setObjectName(QStringLiteral("pb_progress"));
    pb_progress->setRange(0, 100);
    pb_progress->setValue(0);
    pb_progress->setTextVisible(false);
    pb_progress->setFixedHeight(6);
    layout->addWidget(pb_progress);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    bb_ok = new QPushButton(QStringLiteral("Downloaden und installieren"), this);
    bb_ok->setObjectName(QStringLiteral("bb_ok"));
    // Stays disabled until init knows which file to download; ShowVersionHistory, which skips
    // init, hides it instead.
    bb_ok->setEnabled(false);
    bb_close = new QPushButton(QStringLiteral("Schließen"), this);
    bb_close->setObjectName(QStringLiteral("bb_close"));
    buttons->addWidget(bb_ok);
    buttons->addWidget(bb_close);
    layout->addLayout(buttons);

    connect(bb_ok, &QPushButton::clicked, this, [this] { RunOperation(this, [this] { bb_okClick(); }); });
    connect(bb_close, &QPushButton::clicked, this, &QDialog::reject);
}

// Returns true only when DownloadPath and UpdateFile are set and the download button is enabled.
// On false the user has already been told why, so the caller shows nothing more. The local folder
// is checked before the server is asked, as a download would have no place to go without it.
bool Tf_updateChecker::init(bool pPolicierung)
{
    DownloadPath.clear();
    DownloadedUpdateFile.clear();

    const QString folder = UpdateDownloadFolder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        // With an empty folder name the message falls back to the ZL24 folder under the downloads,
        // so the user still sees a path between the brackets.
        const QString shown = folder.isEmpty() ? SystemInfo::DownloadsDir() + QStringLiteral("/ZL24") : folder;
        Messages::Error(QStringLiteral("Der Download-Pfad [") + shown + QStringLiteral("] konnte nicht gefunden werden!"));
        return false;
    }
    DownloadPath = folder;
    // What an update stopped part way left there is put right first.
    RepairUpdateFolder(folder, GetUpdateSettings().publicKeyPem);

    // The policy setup is offered without comparing versions, so this branch returns before
    // CheckForNewVersion and never reports that nothing new exists.
    if (pPolicierung) {
        try {
            UpdateFile = AskUpdateFile(QStringLiteral("fileUpdateSetupPolicierung"));
        } catch (const std::exception& e) {
            Messages::Error(QStringLiteral("Fehler beim ermitteln der Update-Datei: ") + ErrorText(e));
            return false;
        }
        l_updateFile->setText(QStringLiteral("Bitte warten ... [Download ") + UpdateFile + QStringLiteral("]"));
        l_msg->setPlainText(QStringLiteral("Update nur für die Policierung"));
        l_version->setText(QStringLiteral("Neuer Client für Policierung kann installiert werden"));
        bb_ok->setEnabled(true);
        return true;
    }

    const QString version = CheckForNewVersion();
    if (version.isEmpty()) {
        Messages::ShowMessage(QStringLiteral("Keine neue Version vorhanden!"));
        return false;
    }
    QString notes;
    try {
        notes = AskUpdateChecker(QStringLiteral("new"));
    } catch (const std::exception& e) {
        Messages::Error(QStringLiteral("Fehler beim Prüfen der VersionInformation: ") + ErrorText(e));
        return false;
    }
    try {
        UpdateFile = AskUpdateFile(QStringLiteral("fileUpdateSetup"));
    } catch (const std::exception& e) {
        Messages::Error(QStringLiteral("Fehler beim ermitteln der Update-Datei: ") + ErrorText(e));
        return false;
    }
    l_updateFile->setText(QStringLiteral("Bitte warten ... [Download ") + UpdateFile + QStringLiteral("]"));
    l_msg->setPlainText(notes);
    l_version->setText(QStringLiteral("Es ist eine neue Version verfügbar: ") + version);
    bb_ok->setEnabled(true);
    return true;
}

void Tf_updateChecker::bb_okClick()
{
    // Both buttons are locked before processEvents, which delivers waiting clicks: a second click
    // would otherwise start another download inside this one. They are not enabled again, since
    // success and failure both end by closing the dialog.
    bb_ok->setEnabled(false);
    bb_close->setEnabled(false);
    l_updateFile->show();
    QCoreApplication::processEvents();

    const QString target = QDir(DownloadPath).filePath(UpdateFile);
    // From here on reject() is ignored, so Escape cannot close the dialog while the requests run.
    // Each way out has to clear the flag before it closes the dialog.
    m_downloading = true;
    try {
        // The name becomes part of the URL and of the local path, so it is checked before either
        // is used. A refused name takes the same way through the catch as a failed download.
        if (!IsPlainUpdateFileName(UpdateFile))
            throw std::runtime_error(
                QStringLiteral("Ungültiger Dateiname: [%1]").arg(UpdateFile).toStdString());
        const QString url = UpdateBaseUrl() + UpdateFile;

        HttpRequest request;
        request.url = url;
        request.timeoutSeconds = 3600;
        // Whole percent: 512 of 2048 bytes give 100 * 512 / 2048 = 25. The multiplication has to
        // come first, as 512 / 2048 is 0 in integers. The signature request has no such callback,
        // so the bar shows the setup alone.
        request.progress = [this](qint64 received, qint64 total) {
            // Only a known length moves the bar; a chunked answer has none.
            if (total > 0)
                pb_progress->setValue(int(100 * received / total));
            return true;
        };
        const HttpResponse setup = HttpClient::perform(request);

        HttpRequest sigRequest;
        sigRequest.url = url + QStringLiteral(".sig");
        const HttpResponse signature = HttpClient::perform(sigRequest);

        // Both are written beside the older ones and verified; only a setup signed by the
        // pinned key takes the place of what the folder holds.
        const std::unique_ptr<QTemporaryFile> setupFile = WriteUpdateFileBeside(target, setup.body);
        const std::unique_ptr<QTemporaryFile> signatureFile = WriteUpdateFileBeside(SignatureFileOf(target), signature.body);
        const SignatureState state =
            VerifySetupSignature(setupFile->fileName(), signatureFile->fileName(), GetUpdateSettings().publicKeyPem);
        if (state != SignatureState::Valid)
            throw std::runtime_error(SignatureStateText(state, target).toStdString());
        PutUpdateInPlace(*setupFile, *signatureFile, target);
    } catch (const std::exception& e) {
        // Cleared before reject(), which does nothing while the flag is set; the dialog would stay
        // open with both buttons disabled.
        m_downloading = false;
        Messages::Error(QStringLiteral("Fehler beim Abruf des Updates: ") + ErrorText(e));
        reject();
        return;
    }
    m_downloading = false;
    // Set only once PutUpdateInPlace has returned, so after a failure the path stays empty.
    DownloadedUpdateFile = target;
    Messages::Information(QStringLiteral("Der Download des Updates war erfolgreich!"));
    accept();
}

void Tf_updateChecker::reject()
{
    if (!m_downloading)
        QDialog::reject();
}

// ---------------------------------------------------------------------------------
QString ShowUpdateChecker(bool pPolicierung)
{
    Tf_updateChecker dialog(QApplication::activeWindow());
    if (!dialog.init(pPolicierung))
        return {};
    if (dialog.exec() == QDialog::Accepted)
        return dialog.DownloadedUpdateFile;
    return {};
}

// Uses the update dialog as a plain viewer. Since init is not called, no folder is needed and no
// file is chosen; the parts that belong to a download are emptied or hidden. The notes are fetched
// before the dialog appears, so an error leaves just the message.
void ShowVersionHistory()
{
    Tf_updateChecker dialog(QApplication::activeWindow());
    QString notes;
    try {
        notes = AskUpdateChecker(QStringLiteral("new"));
    } catch (const std::exception& e) {
        Messages::Error(QStringLiteral("Fehler beim Prüfen der VersionInformation: ") + ErrorText(e));
        return;
    }
    dialog.l_msg->setPlainText(notes);
    dialog.l_version->clear();
    dialog.l_updateFile->clear();
    dialog.pb_progress->hide();
    dialog.setWindowTitle(QStringLiteral("Historie"));
    dialog.bb_ok->hide();
    dialog.exec();
}

bool StartUpdateSetup(const QString& setupFile)
{
    const SignatureState state = VerifySetupSignature(setupFile, GetUpdateSettings().publicKeyPem);
    if (state != SignatureState::Valid) {
        Messages::Error(SignatureStateText(state, setupFile));
        return false;
    }

    // Verified: now it may run.
    QFile file(setupFile);
    // Adds the execute bits to the permissions the file already has. If that fails, the launch is
    // skipped and started stays false, which leads to the same message as a failed launch.
    const bool executable = file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    bool started = false;
    if (executable) {
        if (Hooks().startSetup)
            started = Hooks().startSetup(setupFile);
        else
            started = QProcess::startDetached(setupFile, {}, QFileInfo(setupFile).absolutePath());
    }
    if (!started) {
        Messages::Error(QStringLiteral("Das Update [%1] konnte nicht gestartet werden.").arg(setupFile));
        return false;
    }

    // The setup has been started by now. The half second passes with a live interface, then the
    // main window closes before the program ends, because closing it ends the session; the event
    // rounds in between let that work finish.
    QCoreApplication::processEvents();
    Pause(500);
    CloseMainWindow();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EndProgram();
    return true;
}

// If the setup was started, there is nothing left to close. After a No or a failed start the
// program goes on, unless pClose is set. Without a download the function returns early, so a user
// who cancels the dialog keeps the main window even with pClose.
void CheckForUpdate(bool pClose, bool pPolicierung)
{
    const QString file = ShowUpdateChecker(pPolicierung);
    if (file.isEmpty())
        return;
    if (Messages::Question(QStringLiteral("Es wurde ein neues Update gefunden. Soll es installiert werden?")) &&
        StartUpdateSetup(file))
        return;   // the program is ending
    if (pClose)
        CloseMainWindow();
}

// Asks for the version itself so that a start without news stays silent, as init would report it
// with a message. init then asks again for its own use.
void UpdateCheckOnStart()
{
    if (!CheckForNewVersion().isEmpty())
        CheckForUpdate(true, false);
}

}  // namespace zl24
