#include "shell/u_updateChecker.h"

#include "base/settings.h"
#include "base/u_hilfsfunktionen.h"
#include "base/u_versinfo.h"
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
#include <QSaveFile>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace zl24 {

namespace {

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
    for (qsizetype i = 0; i < t.size(); i += 64)
        pem += t.mid(i, 64) + "\n";
    pem += "-----END PUBLIC KEY-----\n";
    return pem;
}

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

QString UpdateBaseUrl()
{
    const QString host = GetUpdateSettings().host.trimmed();
    if (host.isEmpty())
        throw NetError(QStringLiteral("Es ist kein Update-Server eingestellt."));
    return QStringLiteral("https://") + host + QStringLiteral("/zl24_update/");
}

// One plain-text answer of the update checker.
QString Ask(const QString& mode) { return ReadUrl(UpdateCheckerUrl() + QStringLiteral("?mode=") + mode); }

// The setup's file name as the server answers it, accepted only as one plain name.
QString AskUpdateFile(const QString& mode)
{
    const QString answer = Ask(mode).trimmed();
    if (!IsPlainUpdateFileName(answer))
        throw std::runtime_error(
            QStringLiteral("Der Server nannte keinen gültigen Dateinamen: [%1]").arg(answer.left(200)).toStdString());
    return answer;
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
        while (p.size() > 1 && p.front() == QLatin1Char('0'))
            p.remove(0, 1);
    }
    return true;
}

// -1, 0, 1 for two digit strings without leading zeros.
int CompareNumbers(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// A folder that only this user may enter, made anew in the temporary folder.
QString MakePrivateFolder()
{
    QByteArray pattern = QFile::encodeName(SystemInfo::TempDir() + QStringLiteral("/ZL24-XXXXXX"));
    if (!::mkdtemp(pattern.data()))
        return {};
    struct stat st {};
    if (::lstat(pattern.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0)
        return {};
    return QFile::decodeName(pattern);
}

// Writes content under its final name only when all of it is written; never executable.
void WriteWhole(const QString& path, const QByteArray& content)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        throw std::runtime_error(QStringLiteral("Die Datei %1 kann nicht geschrieben werden: %2")
                                     .arg(path, file.errorString())
                                     .toStdString());
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                    QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther);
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
UpdateSettings GetUpdateSettings()
{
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

void SetUpdateHooks(const UpdateHooks& hooks) { Hooks() = hooks; }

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
    return !onlyDots;
}

QString UpdateCheckerUrl() { return UpdateBaseUrl() + QStringLiteral("updatechecker.php"); }

QString UpdateDownloadFolder()
{
    QString base = SystemInfo::DownloadsDir();
    if (base.isEmpty())
        base = SystemInfo::DocumentsDir();
    if (!base.isEmpty()) {
        const QString folder = QDir::cleanPath(base + QStringLiteral("/ZL24"));
        QDir().mkpath(folder);
        if (QFileInfo(folder).isDir())
            return folder;
    }
    // Never the shared temporary folder itself: a folder of this user alone in it.
    return MakePrivateFolder();
}

QString CheckForNewVersion()
{
    const QString local = GetProgramFileVersion();
    QString server;
    try {
        server = Ask(QStringLiteral("version"));
    } catch (const std::exception& e) {
        Messages::Error(QStringLiteral("Fehler beim Prüfen der Version: ") + ErrorText(e));
        return {};
    }
    return IsNewerVersion(local, server) ? server : QString();
}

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
        notes = Ask(QStringLiteral("new"));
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
            QCoreApplication::processEvents();
            return true;
        };
        const HttpResponse setup = HttpClient::perform(request);

        HttpRequest sigRequest;
        sigRequest.url = url + QStringLiteral(".sig");
        const HttpResponse signature = HttpClient::perform(sigRequest);

        // Both are complete: now they get their names.
        WriteWhole(target, setup.body);
        WriteWhole(SignatureFileOf(target), signature.body);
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
        notes = Ask(QStringLiteral("new"));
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
