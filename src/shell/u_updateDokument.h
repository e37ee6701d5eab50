#pragma once
// The small window that brings the report templates and the occupation list up to
// date from the FTP server: at start for the application templates, on entering
// policy mode for the policy templates. A failed update changes nothing and shows
// nothing; an occupation list that is refused is told, and the list read before stays.
#include "base/dokument_folders.h"
#include "base/u_FtpComm.h"

#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QProgressBar;

namespace zl24 {

// The local folders (VorlagenDir, DokumenteDir, TmpDokumenteDir) come with TDokumentFolders.
class Tf_DokumentUpdate : public QWidget, public IFtpMeldungReceiver, public TDokumentFolders {
    Q_OBJECT
public:
    // Reads a downloaded occupation list into the start data module (its loadBerufe);
    // a FileError it throws is shown as a warning. The file is deleted afterwards.
    using BerufeLoader = std::function<void(const QString& path)>;

    explicit Tf_DokumentUpdate(QWidget* parent = nullptr);

    void setFtpSettings(const FtpSettings& settings) { m_settings = settings; }
    void setBerufeLoader(BerufeLoader loader) { m_berufeLoader = std::move(loader); }

    // Runs the update of the given kind; the window is closed afterwards.
    void init(TUpdatedFiles kind);

    void FtpProgress(int position, int maximum) override;
    void FtpMeldung(const QString& text) override;
    void FtpFehler(const QString& text) override;

    QProgressBar* progressBar() const { return m_progress; }

private:
    void SetStep(int step);
    void Pause(int ms);

    FtpSettings m_settings;
    BerufeLoader m_berufeLoader;
    int m_maximum = 5;
    QLabel* m_picture = nullptr;
    QLabel* m_label = nullptr;
    QProgressBar* m_progress = nullptr;
};

// Where the update finds the FTP server and who reads the occupation list. Unset, the
// settings file's FTP section and the start data module's loadBerufe serve.
void SetDokumentUpdateFtpSettings(const std::optional<FtpSettings>& settings);
void SetDokumentUpdateBerufeLoader(Tf_DokumentUpdate::BerufeLoader loader);
// How the update window waits its short pauses (milliseconds) so that it is seen; unset,
// it sleeps. Tests that do not look at the window pass a function that does not wait.
void SetDokumentUpdatePause(std::function<void(int ms)> pause);

// Creates an update window (kept until the program ends), shows it centred on
// mainWindow and runs the update of the given kind.
Tf_DokumentUpdate* UpdateDokumente(TUpdatedFiles kind, QWidget* mainWindow = nullptr);

}  // namespace zl24
