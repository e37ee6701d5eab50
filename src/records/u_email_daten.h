#pragma once
// The compose dialog of an application's mail: the application mail after a
// transmission, the commission mail, the contract terms to the applicant and the mail of
// a document definition. The server resolves the definition for the application; the
// user checks recipient and copies, edits subject and body, adds the required forms as
// attachments and sends, or the mail is put into the queue of a mass run.
#include "base/d_start.h"
#include "platform/data/memtable.h"

#include <QDialog>
#include <QString>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace zl24 {

class DbDataSource;
class DbGridView;
class TEmailHtmlView;

class Tf_email_daten : public QDialog {
    Q_OBJECT
public:
    explicit Tf_email_daten(QWidget* parent = nullptr);
    ~Tf_email_daten() override;

    // ---- Set by the caller before a preparation. ----
    MemTable* antrag = nullptr;        // the application record (field email)
    qint64 AntragID = 0;               // the application's server id
    MemTable* maklerdaten = nullptr;   // the broker record (field email)
    TModulTyp Typ = mtRN24;
    bool WithMessage = true;           // report the result of sending
    QString AlternativeEmfpaenger;     // replaces the server's recipient, suppresses copies

    void setPfadAttach(const QString& path);
    QString PfadAttach() const { return m_pfadAttach; }
    void setWithRisikoErgaenzungsBogen(bool on);
    bool WithRisikoErgaenzungsBogen() const { return m_withRisiko; }
    void setWithGesundheitsfragen(int count);
    int WithGesundheitsfragen() const { return m_withGesundheit; }

    // ---- Preparations. ----
    void SendAntragEmail();
    bool SendCourtageEmail();
    bool SendKundenEmail();
    // False when the server did not give the mail (the window then stays empty).
    bool SendAllgemeineEmail(const QString& pID);

    // Sends the mail (true when the server took it), or with pTemp writes it into the
    // current row of the start module's queue of generated documents and sends nothing.
    bool StartSendEMail(bool pTemp);

    // Attachments: with replace the row of that kind is edited when there is one.
    void AddAttachment(int kind, const QString& path, const QString& name, bool replace);
    void UpdateAttachmentState(int kind);
    // " Hier Risiko-Ergänzungsbogen anhängen", " Hier Gesundheitsfragen anhängen",
    // "Alle Anhänge entfernen" and the main button.
    void AddRisikoErgaenzungsBogen();
    void AddGesundheitsfragen();
    void RemoveAllAttachments();
    void SendClicked();

    // The file choice of the attachment buttons; empty when cancelled. Tests replace it.
    std::function<QString(const QString& title)> chooseFile;

    QString definitionID() const { return m_definitionID; }
    QString copyList() const;
    QString bodyHtml() const;

    // Attachments: Typ (0 document, 1 risk supplement, 2 health questions), Bezeichnung,
    // Pfad and the calculated Typ_TXT; ordered by Typ.
    MemTable vt_AdditionalDocuments{QStringLiteral("vt_AdditionalDocuments")};

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildUi();
    // False when the server did not give the mail (the fields are then empty).
    bool Load(const QString& id);
    void ShowBody(bool asHtml);
    void SetPanels(bool attachments, bool copies);
    int CountOfKind(int kind);
    // The file chosen under title as an attachment of that kind (nothing when cancelled).
    void AddChosenAttachment(int kind, const QString& title, bool replace);
    QString ApplicantEmail() const;
    QString BrokerEmail() const;

    QString m_pfadAttach;
    bool m_withRisiko = false;
    int m_withGesundheit = 0;
    QString m_definitionID;
    QString m_dokumentArt = QStringLiteral("ANTRAG");   // the kind shown for the generated document
    QString m_serverCC;   // the server's copy recipient of the contract-terms mail
    // The server's mail of an earlier attempt that did not finish, and what it was
    // prepared with: sending the same again completes that mail instead of a second one.
    qint64 m_mailID = 0;
    QStringList m_mailPreparedWith;

    DbDataSource* m_source = nullptr;
    QLineEdit* e_empfaenger = nullptr;
    QCheckBox* cb_kopie_vermittler = nullptr;
    QCheckBox* cb_kopie_antragsteller = nullptr;
    QLabel* l_kopie_vermittler = nullptr;
    QLabel* l_kopie_antragsteller = nullptr;
    QWidget* p_kopien = nullptr;
    QLineEdit* e_betreff = nullptr;
    QPlainTextEdit* m_body = nullptr;
    TEmailHtmlView* hv_body = nullptr;
    QWidget* p_anhaenge = nullptr;
    QWidget* p_risiko = nullptr;
    QWidget* p_gesundheit = nullptr;
    QLabel* l_risiko_ok = nullptr;
    QLabel* l_risiko_anzahl = nullptr;
    QLabel* l_gesundheit_ok = nullptr;
    QLabel* l_gesundheit_anzahl = nullptr;
    DbGridView* g_anhaenge = nullptr;
    QPushButton* b_senden = nullptr;
};

}  // namespace zl24
