/*
 * Offers the policy mail with the policy file attached and, on request, a second mail telling the
 * broker of a rejection. init() picks the policy definition, loads the texts and puts the file
 * name into them; SendClicked sends what the edits then hold and closes the dialog. FilenamePolice
 * has to be set before init(), since it feeds both the placeholder and the attachment. The dialog
 * result speaks for the policy mail alone, while the message to the user covers both mails.
 */
#include "records/u_email_policierung.h"

#include "base/u_hilfsfunktionen.h"
#include "platform/system/messages.h"
#include "records/u_email_common.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace zl24 {

namespace {

// Used for loading as well as sending, so both calls name the same definition.
const QString kAblehnungID = QStringLiteral("INFO_Makler_Antragsablehnung");

}  // namespace

Tf_email_Policierung::Tf_email_Policierung(QWidget* parent) : QDialog(parent)
{
    auto* root = MailDialogFrame(this, QStringLiteral("f_email_Policierung"));
    l_titel = new QLabel(this);
    l_titel->setObjectName(QStringLiteral("l_titel"));
    l_titel->setStyleSheet(QStringLiteral("font-weight: bold;"));
    root->addWidget(l_titel);
    l_frage = new QLabel(this);
    l_frage->setObjectName(QStringLiteral("l_frage"));
    root->addWidget(l_frage);

    pc_mails = new QTabWidget(this);
    pc_mails->setObjectName(QStringLiteral("pc_mails"));
    const TMailPage police = BuildMailPage(QStringLiteral("ts_police"), QStringLiteral("police"));
    const TMailPage ablehnung = BuildMailPage(QStringLiteral("ts_ablehnung"), QStringLiteral("ablehnung"),
                                              QStringLiteral("Info an Makler aufgrund von Antragsablehnung"));
    e_empfaenger_police = police.empfaenger;
    e_betreff_police = police.betreff;
    m_body_police = police.body;
    e_empfaenger_ablehnung = ablehnung.empfaenger;
    e_betreff_ablehnung = ablehnung.betreff;
    m_body_ablehnung = ablehnung.body;
    pc_mails->addTab(police.page, QStringLiteral("Police"));
    pc_mails->addTab(ablehnung.page, QStringLiteral("Ablehnung"));
    cb_police = new QCheckBox;
    cb_police->setObjectName(QStringLiteral("cb_police"));
    cb_police->setChecked(true);
    // Starts unticked, unlike the policy box, and is ticked only by an init() that asks for the
    // rejection mail.
    cb_ablehnung = new QCheckBox;
    cb_ablehnung->setObjectName(QStringLiteral("cb_ablehnung"));
    pc_mails->tabBar()->setTabButton(0, QTabBar::LeftSide, cb_police);
    pc_mails->tabBar()->setTabButton(1, QTabBar::LeftSide, cb_ablehnung);
    root->addWidget(pc_mails, 1);

    QPushButton *ja = nullptr, *nein = nullptr;
    MailDialogButtons(this, root, QDialogButtonBox::YesRole, QDialogButtonBox::NoRole, ja, nein);
    // No accept() is needed here, because SendClicked ends the dialog itself with a Yes or No
    // result.
    OnSendClicked(ja, this, [this] { SendClicked(); });
    // Declining gives the same No as a policy mail that was not sent, so the caller has one case
    // to handle for both.
    connect(nein, &QPushButton::clicked, this, [this] { done(int(MsgButton::No)); });
}

void Tf_email_Policierung::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_body_police->setFocus();
}

// Puts the bare file name in place of the placeholder: with "C:/tmp/Police A&B.pdf" a subject gets
// "Police A&B.pdf" and a body, filled with html set, gets "Police A&amp;B.pdf". The work is done
// on a copy because replace changes the string it is called on.
QString Tf_email_Policierung::Fill(const QString& text, bool html) const
{
    const QString name = QFileInfo(FilenamePolice).fileName();
    QString s = text;
    return s.replace(QStringLiteral("[FilenamePolice]"), html ? name.toHtmlEscaped() : name);
}

// Exceptions raised while loading end here as a message, so the caller does not see them.
void Tf_email_Policierung::init(bool pShowAblehnung)
{
    try {
        pc_mails->setCurrentIndex(0);
        // A missing or inactive record, or one without this field, leaves grund null and is
        // treated like the value 0: the mail for a new policy. Any other value, such as 2, selects
        // the mail for a change.
        const Field* grund = antrag && antrag->active() ? antrag->findField(QStringLiteral("Ausfertigungsgrund")) : nullptr;
        if (grund && grund->asInteger() != 0) {
            l_titel->setText(QStringLiteral("Versand via E-Mail (passwortgeschützt)"));
            l_frage->setText(QStringLiteral("Vertragsdokumente jetzt per E-Mail versenden?"));
            m_policyID = QStringLiteral("006_Policenversand_Anpassung_Kunde");
        } else {
            l_titel->setText(QStringLiteral("Policenversand via E-Mail (passwortgeschützt)"));
            l_frage->setText(QStringLiteral("Soll die Police per E-Mail versendet werden?"));
            m_policyID = QStringLiteral("006_Policenversand_Neu_Kunde");
        }
        QString empfaenger, cc, betreff, body;
        // m_policyID must be chosen before this call, and SendClicked passes the same id again
        // when it sends.
        dm_start->LoadEmail(m_policyID, AntragID, empfaenger, cc, betreff, body);
        e_empfaenger_police->setText(empfaenger);
        e_betreff_police->setText(Fill(betreff, false));
        m_body_police->setPlainText(Fill(body, true));

        // Tab, box and tick are set together from the one flag, so a second init() without a
        // rejection also undoes the state of an earlier one.
        pc_mails->setTabVisible(1, pShowAblehnung);
        cb_ablehnung->setVisible(pShowAblehnung);
        cb_ablehnung->setChecked(pShowAblehnung);
        if (pShowAblehnung) {
            empfaenger.clear();
            cc.clear();
            betreff.clear();
            body.clear();
            dm_start->LoadEmail(kAblehnungID, AntragID, empfaenger, cc, betreff, body);
            e_empfaenger_ablehnung->setText(empfaenger);
            e_betreff_ablehnung->setText(Fill(betreff, false));
            m_body_ablehnung->setPlainText(Fill(body, true));
        }
    } catch (const std::exception& e) {
        Messages::ShowMessage(QStringLiteral("Fehler beim Ermitteln der Policen-Versand-E-Mail: ") + QString::fromUtf8(e.what()));
    }
}

void Tf_email_Policierung::SendClicked()
{
    bool flag = true;
    bool policySent = false;
    // isVisibleTo asks whether the box would show if the dialog were shown, so the test also holds
    // while the dialog itself is hidden.
    if (cb_police->isVisibleTo(this) && cb_police->isChecked()) {
        policySent = dm_start->SendEmail(AntragID, e_empfaenger_police->text(), QString(), e_betreff_police->text(),
                                         TextToHtml(m_body_police->toPlainText(), false), QStringList{FilenamePolice},
                                         m_policyID, false);
        flag = policySent;
    }
    // The tab's visibility is checked besides the tick, so a rejection mail that was not offered
    // cannot go out.
    if (pc_mails->isTabVisible(1) && cb_ablehnung->isChecked()) {
        const bool ok = dm_start->SendEmail(AntragID, e_empfaenger_ablehnung->text(), QString(),
                                            e_betreff_ablehnung->text(),
                                            TextToHtml(m_body_ablehnung->toPlainText(), false), QStringList(),
                                            kAblehnungID, false);
        // Combined with the earlier value so that a later success cannot cover a failed policy
        // mail. If the policy goes out and the rejection fails, flag is false and the error text
        // appears, yet policySent stays true and the dialog returns Yes.
        flag = flag && ok;
    }
    Messages::ShowMessage(flag ? QStringLiteral("Die E-Mails wurden erfolgreich versendet!")
                               : QStringLiteral("Beim Versendet der E-Mails ist ein Fehler aufgetreten!"));
    // Yes tells the caller that the policy went out; anything else ends with No.
    done(int(policySent ? MsgButton::Yes : MsgButton::No));
}

}  // namespace zl24
