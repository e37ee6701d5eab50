/*
 * Brings the local template folders up to date over FTP while a small frameless window shows the
 * progress. UpdateDokumente builds the window, shows it and calls init, which does the whole work
 * before it returns, so the window lives on the events handled in Pause and FtpProgress. The FTP
 * settings and the list loader are copied into a window when it is built and must be set before
 * that, while the pause function is looked up at each wait. Exceptions from the update end inside
 * init, and the window closes either way.
 */
#include "shell/u_updateDokument.h"

#include "base/d_start.h"
#include "platform/system/messages.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <optional>

namespace zl24 {

namespace {

std::optional<FtpSettings>& GlobalFtpSettings()
{
    static std::optional<FtpSettings> s;
    return s;
}

Tf_DokumentUpdate::BerufeLoader& GlobalBerufeLoader()
{
    static Tf_DokumentUpdate::BerufeLoader l;
    return l;
}

const char* const kProdukte[] = {"RN24", "KX24", "WD24"};

// Remote folders of the templates: "/rn24/vorlagen/" and "/rn24/vorlagen/police/".
QString RemoteVorlagen(const QString& produkt) { return QLatin1Char('/') + produkt.toLower() + QStringLiteral("/vorlagen/"); }
QString RemotePolice(const QString& produkt) { return RemoteVorlagen(produkt) + QStringLiteral("police/"); }

}  // namespace

void SetDokumentUpdateFtpSettings(const std::optional<FtpSettings>& settings) { GlobalFtpSettings() = settings; }
// An empty loader brings back the default, because the constructor tests the stored function
// before relying on it.
void SetDokumentUpdateBerufeLoader(Tf_DokumentUpdate::BerufeLoader loader) { GlobalBerufeLoader() = std::move(loader); }

namespace {
std::function<void(int)>& GlobalPause()
{
    static std::function<void(int)> pause;
    return pause;
}
}  // namespace

void SetDokumentUpdatePause(std::function<void(int ms)> pause) { GlobalPause() = std::move(pause); }

Tf_DokumentUpdate::Tf_DokumentUpdate(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("f_DokumentUpdate"));
    setFixedSize(438, 288);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x1F, 0x4E, 0x9A));
    setPalette(pal);

    m_picture = new QLabel(QStringLiteral("Zelvanto24"), this);
    m_picture->setGeometry(0, 0, 438, 190);
    m_picture->setAlignment(Qt::AlignCenter);
    QFont pictureFont(QStringLiteral("Segoe UI Light"));
    pictureFont.setPointSize(30);
    m_picture->setFont(pictureFont);
    m_picture->setStyleSheet(QStringLiteral("color: white; background-color: #17407F;"));

    m_label = new QLabel(QStringLiteral("Aktualisierungen werden durchgeführt ..."), this);
    m_label->setGeometry(12, 206, 414, 28);
    QFont labelFont(QStringLiteral("Segoe UI Semibold"));
    labelFont.setPointSize(11);
    labelFont.setWeight(QFont::DemiBold);
    m_label->setFont(labelFont);
    m_label->setStyleSheet(QStringLiteral("color: white;"));

    m_progress = new QProgressBar(this);
    m_progress->setGeometry(12, 246, 414, 6);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_progress->setStyleSheet(QStringLiteral(
        "QProgressBar { border: none; background-color: #2C5FAF; }"
        "QProgressBar::chunk { background-color: #9CD3FF; }"));

    // The settings file and the start data module unless others were set.
    m_settings = GlobalFtpSettings() ? *GlobalFtpSettings() : FtpSettings::FromSettings();
    m_berufeLoader = GlobalBerufeLoader();
    if (!m_berufeLoader)
        m_berufeLoader = [](const QString& path) {
            // Tested when the loader runs, not when the window is built, so the module may appear
            // in between.
            if (dm_start)
                dm_start->loadBerufe(path);
        };
}

// Turns a step into whole percent of m_maximum: step 3 gives 3 * 100 / 5 = 60 for the application
// templates and 3 * 100 / 4 = 75 for the policy ones. A maximum of 0 shows 0 instead of dividing
// by it.
void Tf_DokumentUpdate::SetStep(int step)
{
    m_progress->setValue(m_maximum > 0 ? step * 100 / m_maximum : 0);
}

void Tf_DokumentUpdate::Pause(int ms)
{
    if (GlobalPause())
        GlobalPause()(ms);
    else
        QThread::msleep(ms);
    // Needed after msleep, which blocks this thread; events that piled up meanwhile are handled
    // here.
    QApplication::processEvents();
}

void Tf_DokumentUpdate::init(TUpdatedFiles kind)
{
    try {
        for (const char* p : kProdukte) {
            QDir().mkpath(VorlagenDir(QLatin1String(p)));
            QDir().mkpath(DokumenteDir(QLatin1String(p)));
        }
        QDir().mkpath(TmpDokumenteDir());

        FtpCommClass ftp(m_settings, this);
        m_maximum = 5;
        SetStep(0);
        Pause(200);

        if (kind == ufVorlage) {
            int step = 1;
            for (const char* p : kProdukte) {
                SetStep(step++);
                const QString local = VorlagenDir(QLatin1String(p));
                ftp.CopyAllFilesForMasterFolder(RemoteVorlagen(QLatin1String(p)), local, local, false);
            }
            SetStep(4);
            // The occupation list is read at every start and then removed, so that the
            // next start fetches it again.
            const QString berufe = VorlagenDir(QStringLiteral("RN24")) + QStringLiteral("/Berufe.csv");
            if (QFile::exists(berufe)) {
                // A list that is refused keeps the one read before; the user learns why.
                try {
                    // Only a FileError is answered here, and the list is removed even then. Any
                    // other exception goes to the outer catch and skips the remaining steps.
                    if (m_berufeLoader)
                        m_berufeLoader(berufe);
                } catch (const FileError& e) {
                    Messages::Warning(e.message());
                }
                QFile::remove(berufe);
            }
            SetStep(5);
        } else {
            // No occupation list is read in this run, so four steps fill the bar: 25, 50, 75 and
            // 100. The change of maximum does not make it jump, as it still stands at 0.
            m_maximum = 4;
            int step = 1;
            for (const char* p : kProdukte) {
                SetStep(step++);
                const QString local = VorlagenDir(QLatin1String(p));
                ftp.CopyAllFilesForMasterFolder(RemotePolice(QLatin1String(p)), local, local, false);
            }
            SetStep(4);
        }
        Pause(100);
    } catch (...) {
        // A failed update leaves the templates as they were and bothers nobody.
    }
    close();
}

// Comes during a transfer, while init holds the thread; handling events and painting at once keeps
// the window alive. The two numbers are not used, since the bar moves by whole products through
// SetStep.
void Tf_DokumentUpdate::FtpProgress(int, int)
{
    QApplication::processEvents();
    repaint();
}

void Tf_DokumentUpdate::FtpMeldung(const QString&) {}

// Left empty so that an FTP error text does not reach the user.
void Tf_DokumentUpdate::FtpFehler(const QString&) {}

Tf_DokumentUpdate* UpdateDokumente(TUpdatedFiles kind, QWidget* mainWindow)
{
    // Without a parent the window does not depend on the main window's lifetime; aboutToQuit has
    // it deleted. Until then the returned pointer stays valid, although init has already closed
    // the window.
    auto* w = new Tf_DokumentUpdate(nullptr);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, w, &QObject::deleteLater);
    // Centre minus half the own size gives the top left corner: a main window of 1920 x 1080 at
    // 0,0 has its centre at 959,539, this one at 218,143, so it moves to 741,396.
    if (mainWindow)
        w->move(mainWindow->frameGeometry().center() - w->rect().center());
    w->show();
    w->init(kind);
    return w;
}

}  // namespace zl24
