#pragma once
// Small pieces that the mail windows share: the HTML view of a mail body, which shows
// the text it is given and never loads anything (no images, style sheets or links from
// outside); the frame of the two send dialogs (header, a page per mail, "Ja" and
// "Nein").
#include <QDialogButtonBox>
#include <QString>
#include <QTextBrowser>
#include <QWidget>

#include <functional>

class QDialog;
class QFormLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace zl24 {

// The send dialogs: window title and header "E-Mail Versand"; the dialog's layout.
QVBoxLayout* MailDialogFrame(QDialog* dialog, const QString& objectName);
// "Ja" and "Nein" at the bottom, named b_ja and b_nein.
void MailDialogButtons(QDialog* dialog, QVBoxLayout* root, QDialogButtonBox::ButtonRole ja,
                       QDialogButtonBox::ButtonRole nein, QPushButton*& b_ja, QPushButton*& b_nein);

// The row at the bottom of a mail window: on the right the window's own button (named
// name) and "Abbrechen" (b_abbrechen), which rejects the dialog. Returns the own button.
QPushButton* MailWindowButtons(QDialog* dialog, QVBoxLayout* root, const QString& caption, const QString& name);

// The send button of a mail window: each click sends as one operation of the dialog, so
// that a second click during the send (a double click, an impatient click) is dropped and
// the mail goes out once.
void OnSendClicked(QPushButton* button, QDialog* dialog, std::function<void()> send);

// One mail on a page: recipient, subject and body, named e_empfaenger_<suffix>,
// e_betreff_<suffix> and m_body_<suffix>; an optional bold header text above.
struct TMailPage {
    QWidget* page = nullptr;
    QFormLayout* form = nullptr;
    QLineEdit* empfaenger = nullptr;
    QLineEdit* betreff = nullptr;
    QPlainTextEdit* body = nullptr;
};
TMailPage BuildMailPage(const QString& name, const QString& suffix, const QString& headerText = QString());

class TEmailHtmlView : public QTextBrowser {
    Q_OBJECT
public:
    explicit TEmailHtmlView(QWidget* parent = nullptr);
    // Nothing outside the text itself is ever loaded.
    QVariant loadResource(int type, const QUrl& name) override;
};

}  // namespace zl24
