/*
 * Fills two mails for one application from the server, lets the user edit them, then sends and
 * files the ticked ones. The constructor ties the edits of each page to a Tab record, init()
 * writes the server's texts into them, and SendClicked reads them back, so the user's changes are
 * what goes out. The caller sets the records, the application id and the module type before
 * init(). Filing sits in ArchiveConfirmation, a free function that works on plain values and needs
 * no dialog.
 */
#include "records/u_email_eingangsbestaetigung.h"

#include "base/settings.h"
#include "base/u_hilfsfunktionen.h"
#include "platform/system/messages.h"
#include "records/d_email_report.h"
#include "records/u_email_common.h"
#include "shell/u_start.h"
#include "tariffs/tarif_base.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QFormLayout>

namespace zl24 {

Tf_email_EingangsBestaetigung::Tf_email_EingangsBestaetigung(QWidget* parent) : QDialog(parent)
{
    auto* root = MailDialogFrame(this, QStringLiteral("f_email_EingangsBestaetigung"));
    auto* frage = new QLabel(QStringLiteral("Sollen die Emails versendet werden?"), this);
    frage->setObjectName(QStringLiteral("l_frage"));
    root->addWidget(frage);

    pc_mails = new QTabWidget(this);
    pc_mails->setObjectName(QStringLiteral("pc_mails"));
    pc_mails->addTab(BuildTab(m_eingang, QStringLiteral("eingang")), QStringLiteral("Eingangsbestätigung"));
    pc_mails->addTab(BuildTab(m_annahme, QStringLiteral("annahme")), QStringLiteral("Annahmebestätigung"));
    // The tick boxes are made without a parent and get one here, from the tab bar. The indexes 0
    // and 1 follow the order of the addTab calls above, so a reordering must change both.
    pc_mails->tabBar()->setTabButton(0, QTabBar::LeftSide, m_eingang.tick);
    pc_mails->tabBar()->setTabButton(1, QTabBar::LeftSide, m_annahme.tick);
    root->addWidget(pc_mails, 1);

    QPushButton *ja = nullptr, *nein = nullptr;
    MailDialogButtons(this, root, QDialogButtonBox::AcceptRole, QDialogButtonBox::RejectRole, ja, nein);
    // The dialog closes after the sending even when a mail failed, because SendOne has already
    // told the user the outcome of each mail.
    OnSendClicked(ja, this, [this] {
        RunHandler([this] { SendClicked(); });
        accept();
    });
    connect(nein, &QPushButton::clicked, this, &QDialog::reject);
}

// Builds one page and stores pointers to its edits in tab, which init and SendOne use later. The
// widgets belong to Qt's parent tree, so a Tab never deletes them.
QWidget* Tf_email_EingangsBestaetigung::BuildTab(Tab& tab, const QString& suffix)
{
    TMailPage p = BuildMailPage(QStringLiteral("ts_") + suffix, suffix);
    tab.tick = new QCheckBox;
    tab.tick->setObjectName(QStringLiteral("cb_") + suffix);
    tab.tick->setChecked(true);
    tab.empfaenger = p.empfaenger;
    tab.betreff = p.betreff;
    tab.body = p.body;
    tab.archiv = new QLineEdit(p.page);
    tab.archiv->setObjectName(QStringLiteral("e_archiv_") + suffix);
    p.form->addRow(QStringLiteral("Ablage:"), tab.archiv);
    return p.page;
}

QString Tf_email_EingangsBestaetigung::ArchivePath(const QString& folder, const QString& prefix, const QString& mitgliedsNr)
{
    // The empty result is carried through the archive edit to ArchiveConfirmation, which then
    // warns instead of writing a file.
    if (folder.trimmed().isEmpty())
        return QString();
    // A separator is added only when the folder lacks one: "P:/Policen" and "P:/Policen/" give the
    // same path, and a closing backslash is kept as it is.
    QString dir = folder;
    if (!dir.endsWith(u'/') && !dir.endsWith(u'\\'))
        dir += u'/';
    return dir + prefix + SafeFileNamePart(mitgliedsNr.trimmed()) + QStringLiteral(".pdf");
}

void Tf_email_EingangsBestaetigung::init()
{
    const QString folder = dm_start->Pfad_Policierung;
    const QString nr = FieldText(antrag, "MitgliedsNrGesamt");
    pc_mails->setCurrentIndex(0);

    const QString vmNr = FieldText(maklerdaten, "VM_Nr").trimmed();
    const Settings& s = Settings::Get();
    // The empty check comes first because an unset pool number would otherwise equal a missing
    // broker number. Both sides are trimmed, so " 4711" in the settings still matches "4711" in
    // the record.
    const bool pool = !vmNr.isEmpty() && (vmNr == s.poolBrokerNumber().trimmed() || vmNr == s.poolBrokerNumber2().trimmed());
    m_eingang.id = pool ? QStringLiteral("001_Eingang_Kunde") : QStringLiteral("001_Eingang_Makler");
    m_eingang.archiv->setText(ArchivePath(folder, pool ? QStringLiteral("PK-A-Eingang ") : QStringLiteral("PV-A-Eingang "), nr));
    QString empfaenger, cc, betreff, body;
    dm_start->LoadEmail(m_eingang.id, AntragID, empfaenger, cc, betreff, body);
    // A blank recipient from the server is replaced by the broker's address; the acceptance mail
    // below takes the server's recipient unchanged.
    m_eingang.empfaenger->setText(empfaenger.trimmed().isEmpty() ? FieldText(maklerdaten, "Email") : empfaenger);
    m_eingang.betreff->setText(betreff);
    m_eingang.body->setPlainText(body);

    // This choice depends on the applicant having an address, not on the broker number as for the
    // receipt, so one tab can use the customer wording and the other the broker wording.
    const bool kunde = !FieldText(antrag, "email").trimmed().isEmpty();
    m_annahme.id = kunde ? QStringLiteral("002_Annahme_Kunde") : QStringLiteral("002_Annahme_Makler");
    m_annahme.archiv->setText(ArchivePath(folder, kunde ? QStringLiteral("PK-A-Annahme ") : QStringLiteral("PV-A-Annahme "), nr));
    // The variables are reused, so they are emptied to keep the receipt's texts out of the
    // acceptance mail.
    empfaenger.clear();
    cc.clear();
    betreff.clear();
    body.clear();
    dm_start->LoadEmail(m_annahme.id, AntragID, empfaenger, cc, betreff, body);
    m_annahme.empfaenger->setText(empfaenger);
    m_annahme.betreff->setText(betreff);
    m_annahme.body->setPlainText(body);
}

void ArchiveConfirmation(const QString& archivePath, const QString& empfaenger, const QString& betreff, TModulTyp typ,
                         const QString& emailTyp)
{
    if (archivePath.trimmed().isEmpty()) {
        Messages::Warning(QStringLiteral("Für die %1 ist kein Ablageordner eingestellt; die Bestätigung wurde nicht "
                                         "abgelegt.")
                              .arg(emailTyp));
        return;
    }
    Tdm_email_report report;
    report.init(empfaenger, betreff, typ, emailTyp);
    // QFile::copy does not overwrite an existing file, so an earlier copy under the same name has
    // to go before a repeated confirmation can be stored.
    if (QFileInfo::exists(archivePath))
        QFile::remove(archivePath);
    const QString pdf = report.CreatePDF(QFileInfo(archivePath).fileName(), false);
    if (pdf.isEmpty())
        return;   // no template: no archive copy
    if (!QFile::copy(pdf, archivePath))
        Messages::Warning(QStringLiteral("Die %1 konnte nicht unter \"%2\" abgelegt werden.").arg(emailTyp, archivePath));
}

bool Tf_email_EingangsBestaetigung::SendOne(const Tab& tab, const QString& kind)
{
    const bool ok = dm_start->SendEmail(AntragID, tab.empfaenger->text(), QString(), tab.betreff->text(),
                                        TextToHtml(tab.body->toPlainText(), false), QStringList(), tab.id, false);
    if (ok) {
        // Archiving follows the sending, so a mail that failed leaves no confirmation in the
        // folder. The path is read from the edit, which lets the user change the target before
        // sending.
        ArchiveConfirmation(tab.archiv->text(), tab.empfaenger->text(), tab.betreff->text(), Typ, kind);
        Messages::ShowMessage(QStringLiteral("Die %1 wurde erfolgreich per Email versendet!").arg(kind));
    } else {
        Messages::ShowMessage(QStringLiteral("Beim Versendet der %1 ist ein Fehler aufgetreten!").arg(kind));
    }
    return ok;
}

void Tf_email_EingangsBestaetigung::SendClicked()
{
    if (m_eingang.tick->isChecked())
        SendOne(m_eingang, QStringLiteral("Eingangsbestätigung"));
    if (m_annahme.tick->isChecked())
        SendOne(m_annahme, QStringLiteral("Annahmebestätigung"));
}

}  // namespace zl24
