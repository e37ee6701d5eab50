/*
 * Builds the controls that the mail windows share. The button builders append to the root layout
 * they are given, so they have to be called after the content for the buttons to end up at the
 * bottom. Only "Abbrechen" is connected here; the other buttons go back to the caller, who
 * connects a send button through OnSendClicked.
 */
#include "records/u_email_common.h"

#include "platform/system/inputgate.h"

#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QLineEdit>

namespace zl24 {

QVBoxLayout* MailDialogFrame(QDialog* dialog, const QString& objectName)
{
    dialog->setObjectName(objectName);
    dialog->setWindowTitle(QStringLiteral("E-Mail Versand"));
    auto* root = new QVBoxLayout(dialog);
    auto* header = new QLabel(QStringLiteral("E-Mail Versand"), dialog);
    header->setObjectName(QStringLiteral("l_header"));
    header->setStyleSheet(QStringLiteral("font-size: 14pt; font-weight: bold;"));
    root->addWidget(header);
    return root;
}

void MailDialogButtons(QDialog* dialog, QVBoxLayout* root, QDialogButtonBox::ButtonRole ja,
                       QDialogButtonBox::ButtonRole nein, QPushButton*& b_ja, QPushButton*& b_nein)
{
    // The roles decide where the platform's style places the two buttons. Nothing is connected
    // here, so neither of them closes the dialog until the caller connects it.
    auto* buttons = new QDialogButtonBox(dialog);
    b_ja = buttons->addButton(QStringLiteral("Ja"), ja);
    b_ja->setObjectName(QStringLiteral("b_ja"));
    b_nein = buttons->addButton(QStringLiteral("Nein"), nein);
    b_nein->setObjectName(QStringLiteral("b_nein"));
    root->addWidget(buttons);
    dialog->resize(820, 600);
}

QPushButton* MailWindowButtons(QDialog* dialog, QVBoxLayout* root, const QString& caption, const QString& name)
{
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* own = new QPushButton(caption, dialog);
    own->setObjectName(name);
    auto* abbrechen = new QPushButton(QStringLiteral("Abbrechen"), dialog);
    abbrechen->setObjectName(QStringLiteral("b_abbrechen"));
    buttons->addWidget(own);
    buttons->addWidget(abbrechen);
    root->addLayout(buttons);
    QObject::connect(abbrechen, &QPushButton::clicked, dialog, &QDialog::reject);
    return own;
}

void OnSendClicked(QPushButton* button, QDialog* dialog, std::function<void()> send)
{
    // The dialog is the context object of the connection: Qt drops the connection when the dialog
    // is destroyed, so the captured pointer is not used after that.
    QObject::connect(button, &QPushButton::clicked, dialog,
                     [dialog, send = std::move(send)] { RunOperation(dialog, send); });
}

TMailPage BuildMailPage(const QString& name, const QString& suffix, const QString& headerText)
{
    TMailPage p;
    // The page has no parent yet. The caller must put it into a layout or container, which then
    // owns and frees it together with its controls.
    p.page = new QWidget;
    p.page->setObjectName(name);
    auto* v = new QVBoxLayout(p.page);
    // Without a header text no label is created, so a search for l_header_<suffix> finds nothing.
    if (!headerText.isEmpty()) {
        auto* h = new QLabel(headerText, p.page);
        h->setObjectName(QStringLiteral("l_header_") + suffix);
        h->setStyleSheet(QStringLiteral("font-weight: bold;"));
        v->addWidget(h);
    }
    p.form = new QFormLayout;
    p.empfaenger = new QLineEdit(p.page);
    p.empfaenger->setObjectName(QStringLiteral("e_empfaenger_") + suffix);
    p.betreff = new QLineEdit(p.page);
    p.betreff->setObjectName(QStringLiteral("e_betreff_") + suffix);
    p.body = new QPlainTextEdit(p.page);
    p.body->setObjectName(QStringLiteral("m_body_") + suffix);
    p.form->addRow(QStringLiteral("Empfänger:"), p.empfaenger);
    p.form->addRow(QStringLiteral("Betreff:"), p.betreff);
    p.form->addRow(QStringLiteral("Inhalt:"), p.body);
    v->addLayout(p.form, 1);
    return p;
}

TEmailHtmlView::TEmailHtmlView(QWidget* parent) : QTextBrowser(parent)
{
    // A click on a link in the mail must not replace the shown body or start a browser.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
}

QVariant TEmailHtmlView::loadResource(int type, const QUrl& name)
{
    Q_UNUSED(type);
    Q_UNUSED(name);
    // The document asks for images and style sheets through this method. The invalid value answers
    // every request, so a body with an image tag shows its text and no picture.
    return QVariant();
}

}  // namespace zl24
