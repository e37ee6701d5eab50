#pragma once
// The policy dispatch mail with the policy PDF attached, and on a second tab the
// rejection notice to the broker.
#include "base/d_start.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTabWidget;

namespace zl24 {

enum TEmailPolicierungVersandTyp { epv_MrMoney, epv_Antragsteller };

class Tf_email_Policierung : public QDialog {
    Q_OBJECT
public:
    explicit Tf_email_Policierung(QWidget* parent = nullptr);

    MemTable* antrag = nullptr;        // the application record (Ausfertigungsgrund)
    qint64 AntragID = 0;
    MemTable* maklerdaten = nullptr;
    TModulTyp Typ = mtRN24;
    QString FilenamePolice;            // full path of the policy PDF
    TEmailPolicierungVersandTyp VersandTyp = epv_Antragsteller;

    void init(bool pShowAblehnung);
    // "Ja": sends the ticked mails; the dialog ends with Yes only when the policy mail
    // itself was handed to the server.
    void SendClicked();

    QString policyID() const { return m_policyID; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // "[FilenamePolice]" replaced by the policy's file name; in a body (HTML) the name is
    // escaped, so that a name with "&" or "<" reads as written.
    QString Fill(const QString& text, bool html) const;

    QString m_policyID;
    QLabel* l_titel = nullptr;
    QLabel* l_frage = nullptr;
    QTabWidget* pc_mails = nullptr;
    QCheckBox* cb_police = nullptr;
    QCheckBox* cb_ablehnung = nullptr;
    QLineEdit* e_empfaenger_police = nullptr;
    QLineEdit* e_betreff_police = nullptr;
    QPlainTextEdit* m_body_police = nullptr;
    QLineEdit* e_empfaenger_ablehnung = nullptr;
    QLineEdit* e_betreff_ablehnung = nullptr;
    QPlainTextEdit* m_body_ablehnung = nullptr;
};

}  // namespace zl24
