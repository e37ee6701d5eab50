#include "shell/u_updateChecker.h"

#include "base/update_signature.h"
#include "platform/net/httpclient.h"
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
    static UpdateHooks hooks;
    return hooks;
}

QString ErrorText(const std::exception& e)
{
    if (const auto* net = dynamic_cast<const NetError*>(&e))
        return net->message();
    return QString::fromUtf8(e.what());
}

// A file that could not take the place of another, with the system's reason in German.
QString NichtErsetzt(const QString& path, int errorNumber)
{
    return QStringLiteral("Die Datei %1 kann nicht ersetzt werden: %2")
        .arg(path, FileErrorReason(std::error_code(errorNumber, std::generic_category())));
}

// Writes content into a new file beside path, under a name of its own, never executable.
// The file goes when the returned object does, unless it was put in place.
std::unique_ptr<QTemporaryFile> WriteBeside(const QString& path, const QByteArray& content)
{
    auto file = std::make_unique<QTemporaryFile>(path + QStringLiteral(".XXXXXX.part"));
    if (!file->open())
        throw std::runtime_error(QStringLiteral("Die Datei %1 kann nicht angelegt werden: %2")
                                     .arg(file->fileTemplate(), FileErrorReason(*file, errno))
                                     .toStdString());
    qint64 written = 0;
    while (written < content.size()) {
        const qint64 n = file->write(content.constData() + written, content.size() - written);
        if (n <= 0)
            break;
        written += n;
    }
    const int error = errno;
    if (written != content.size() || !file->flush())
        throw std::runtime_error(QStringLiteral("Die Datei %1 kann nicht geschrieben werden: %2")
                                     .arg(file->fileName(), FileErrorReason(*file, error))
                                     .toStdString());
    file->close();
    file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                         QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    return file;
}

bool MoveOver(const QString& from, const QString& to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Puts a verified setup and its signature under their names, in place of an older pair.
// When that fails part way, the older pair is put back as it was.
void PutInPlace(QTemporaryFile& setup, QTemporaryFile& signature, const QString& target)
{
    const QString sig = SignatureFileOf(target);
    // The older signature waits aside until the new setup is in place.
    QString aside;
    if (QFileInfo(sig).exists() || QFileInfo(sig).isSymLink()) {
        QTemporaryFile keep(sig + QStringLiteral(".XXXXXX.alt"));
        keep.setAutoRemove(false);
        if (!keep.open())
            throw std::runtime_error(QStringLiteral("Die Datei %1 kann nicht angelegt werden: %2")
                                         .arg(keep.fileTemplate(), FileErrorReason(keep, errno))
                                         .toStdString());
        aside = keep.fileName();
        keep.close();
        if (!MoveOver(sig, aside)) {
            const int error = errno;
            QFile::remove(aside);
            throw std::runtime_error(NichtErsetzt(sig, error).toStdString());
        }
    }
    auto putBack = [&] {
        if (!aside.isEmpty())
            MoveOver(aside, sig);
    };
    if (!MoveOver(signature.fileName(), sig)) {
        const int error = errno;
        putBack();
        throw std::runtime_error(NichtErsetzt(sig, error).toStdString());
    }
    signature.setAutoRemove(false);
    if (!MoveOver(setup.fileName(), target)) {
        const int error = errno;
        QFile::remove(sig);
        putBack();
        throw std::runtime_error(NichtErsetzt(target, error).toStdString());
    }
    setup.setAutoRemove(false);
    if (!aside.isEmpty())
        QFile::remove(aside);
}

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
    bb_ok->setEnabled(false);
    bb_close = new QPushButton(QStringLiteral("Schließen"), this);
    bb_close->setObjectName(QStringLiteral("bb_close"));
    buttons->addWidget(bb_ok);
    buttons->addWidget(bb_close);
    layout->addLayout(buttons);

    connect(bb_ok, &QPushButton::clicked, this, &Tf_updateChecker::bb_okClick);
    connect(bb_close, &QPushButton::clicked, this, &QDialog::reject);
}

bool Tf_updateChecker::init(bool pPolicierung)
{
    DownloadPath.clear();
    DownloadedUpdateFile.clear();

    const QString folder = UpdateDownloadFolder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        const QString shown = folder.isEmpty() ? SystemInfo::DownloadsDir() + QStringLiteral("/ZL24") : folder;
        Messages::Error(QStringLiteral("Der Download-Pfad [") + shown + QStringLiteral("] konnte nicht gefunden werden!"));
        return false;
    }
    DownloadPath = folder;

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
    bb_ok->setEnabled(false);
    bb_close->setEnabled(false);
    l_updateFile->show();
    QCoreApplication::processEvents();

    const QString target = QDir(DownloadPath).filePath(UpdateFile);
    m_downloading = true;
    try {
        if (!IsPlainUpdateFileName(UpdateFile))
            throw std::runtime_error(
                QStringLiteral("Ungültiger Dateiname: [%1]").arg(UpdateFile).toStdString());
        const QString url = UpdateBaseUrl() + UpdateFile;

        HttpRequest request;
        request.url = url;
        request.timeoutSeconds = 3600;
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
        const std::unique_ptr<QTemporaryFile> setupFile = WriteBeside(target, setup.body);
        const std::unique_ptr<QTemporaryFile> signatureFile = WriteBeside(SignatureFileOf(target), signature.body);
        const SignatureState state =
            VerifySetupSignature(setupFile->fileName(), signatureFile->fileName(), GetUpdateSettings().publicKeyPem);
        if (state != SignatureState::Valid)
            throw std::runtime_error(SignatureStateText(state, target).toStdString());
        PutInPlace(*setupFile, *signatureFile, target);
    } catch (const std::exception& e) {
        m_downloading = false;
        Messages::Error(QStringLiteral("Fehler beim Abruf des Updates: ") + ErrorText(e));
        reject();
        return;
    }
    m_downloading = false;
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

    QCoreApplication::processEvents();
    Pause(500);
    CloseMainWindow();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EndProgram();
    return true;
}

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

void UpdateCheckOnStart()
{
    if (!CheckForNewVersion().isEmpty())
        CheckForUpdate(true, false);
}

}  // namespace zl24
