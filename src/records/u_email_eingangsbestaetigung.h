#pragma once
// The receipt and acceptance confirmations of an application: two mails on two tabs,
// each sent when its tab is ticked and archived as a confirmation PDF in the policy
// folder.
#include "base/d_start.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QTabWidget;

namespace zl24 {

class Tf_email_EingangsBestaetigung : public QDialog {
    Q_OBJECT
public:
    explicit Tf_email_EingangsBestaetigung(QWidget* parent = nullptr);

    MemTable* antrag = nullptr;        // the application record (email, MitgliedsNrGesamt)
    qint64 AntragID = 0;
    MemTable* maklerdaten = nullptr;   // the broker record (VM_Nr, Email)
    TModulTyp Typ = mtRN24;

    // Loads both mails; errors of the server reach the caller.
    void init();
    // "Ja": sends the ticked mails, each archived after its success.
    void SendClicked();

    // One tab's mail.
    struct Tab {
        QString id;
        QCheckBox* tick = nullptr;
        QLineEdit* empfaenger = nullptr;
        QLineEdit* betreff = nullptr;
        QPlainTextEdit* body = nullptr;
        QLineEdit* archiv = nullptr;
    };
    const Tab& eingang() const { return m_eingang; }
    const Tab& annahme() const { return m_annahme; }

    // The archive file name of a confirmation: prefix + the member number made safe for
    // a file name + ".pdf", in folder (empty when no folder is set).
    static QString ArchivePath(const QString& folder, const QString& prefix, const QString& mitgliedsNr);

private:
    QWidget* BuildTab(Tab& tab, const QString& suffix);
    bool SendOne(const Tab& tab, const QString& kind);

    QTabWidget* pc_mails = nullptr;
    Tab m_eingang;
    Tab m_annahme;
};

// The archive copy of a confirmation: the PDF made from the mail's data, copied into
// archivePath. Tells the user when no archive path is set or the copy fails.
void ArchiveConfirmation(const QString& archivePath, const QString& empfaenger, const QString& betreff, TModulTyp typ,
                         const QString& emailTyp);

}  // namespace zl24
