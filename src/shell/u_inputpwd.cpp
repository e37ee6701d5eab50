#include "shell/u_inputpwd.h"

#include "platform/system/inputgate.h"
#include "platform/system/messages.h"
#include "platform/system/system.h"
#include "shell/u_start.h"

#include <QCryptographicHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

namespace zl24 {

namespace {

// The key symbol on the left of the dialog.
QPixmap KeyPixmap()
{
    QPixmap pm(64, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(0xC8, 0x9B, 0x20));
    pen.setWidth(6);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.drawEllipse(QRectF(6, 6, 24, 24));
    p.drawLine(QPointF(27, 27), QPointF(56, 56));
    p.drawLine(QPointF(46, 46), QPointF(38, 54));
    p.drawLine(QPointF(53, 53), QPointF(47, 59));
    return pm;
}

bool IsSevenBit(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() > 127)
            return false;
    return true;
}

}  // namespace

QString TGlobalFunctions::GetCurrentWindowsUsername() { return SystemInfo::UserName(); }

QString TGlobalFunctions::CalcHash(const QString& pName)
{
    QByteArray bytes;
    bytes.reserve(pName.size());
    for (QChar c : pName)
        bytes.append(c.unicode() > 127 ? '?' : char(c.unicode()));
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

// ---------------------------------------------------------------------------------
TF_InputPwd::TF_InputPwd(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("F_InputPwd"));
    setWindowTitle(QStringLiteral("Login"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    QFont f(QStringLiteral("Segoe UI"));
    setFont(f);

    auto* root = new QHBoxLayout(this);
    auto* picture = new QLabel(this);
    picture->setPixmap(KeyPixmap());
    picture->setAlignment(Qt::AlignTop);
    root->addWidget(picture);

    auto* right = new QVBoxLayout;
    p_nichtBerechtigt = new QLabel(QStringLiteral("Sie sind nicht berechtigt die Policierung zu benutzen!"), this);
    p_nichtBerechtigt->setObjectName(QStringLiteral("p_nichtBerechtigt"));
    p_nichtBerechtigt->setStyleSheet(QStringLiteral("color: #C00000; font-weight: bold;"));
    p_nichtBerechtigt->setWordWrap(true);
    right->addWidget(p_nichtBerechtigt);

    p_eingabe = new QWidget(this);
    p_eingabe->setObjectName(QStringLiteral("p_eingabe"));
    auto* input = new QVBoxLayout(p_eingabe);
    input->setContentsMargins(0, 0, 0, 0);
    l_caption = new QLabel(QStringLiteral("Passwort"), p_eingabe);
    l_caption->setObjectName(QStringLiteral("l_caption"));
    e_passwort = new QLineEdit(p_eingabe);
    e_passwort->setObjectName(QStringLiteral("e_passwort"));
    e_passwort->setEchoMode(QLineEdit::Password);
    e_passwort->setMinimumWidth(260);
    input->addWidget(l_caption);
    input->addWidget(e_passwort);
    right->addWidget(p_eingabe);
    right->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    b_ok = new QPushButton(QStringLiteral("OK"), this);
    b_ok->setObjectName(QStringLiteral("b_ok"));
    b_ok->setDefault(true);   // Enter in the password field means "OK"
    b_cancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    b_cancel->setObjectName(QStringLiteral("b_cancel"));
    b_cancel->setAutoDefault(false);
    buttons->addWidget(b_ok);
    buttons->addWidget(b_cancel);
    right->addLayout(buttons);
    root->addLayout(right, 1);

    connect(b_ok, &QPushButton::clicked, this, [this] { RunOperation(this, [this] { b_okClick(); }); });
    connect(b_cancel, &QPushButton::clicked, this, &QDialog::reject);

    // Until the server has answered, nothing can be entered.
    b_ok->setEnabled(false);
    p_eingabe->setVisible(false);
    p_nichtBerechtigt->setVisible(false);
}

void TF_InputPwd::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The server is asked when the dialog opens and again after a failed attempt, not on
    // every activation: with the server down, its error would otherwise come back each
    // time its own message box closes.
    if (!m_asked) {
        m_asked = true;
        RunOperation(this, [this] { RefreshState(); });
    }
}

void TF_InputPwd::RefreshState()
{
    const QString user = TGlobalFunctions::GetCurrentWindowsUsername();
    modus = dm_start ? dm_start->LoginUserExists(user) : UE_NOT_EXISTING;
    switch (modus) {
    case UE_NOT_EXISTING:
        b_ok->setEnabled(false);
        p_nichtBerechtigt->setVisible(true);
        p_eingabe->setVisible(false);
        break;
    case UE_NEW_PASSWORD:
    case UE_EXISTS:
        b_ok->setEnabled(true);
        p_nichtBerechtigt->setVisible(false);
        p_eingabe->setVisible(true);
        if (modus == UE_NEW_PASSWORD) {
            l_caption->setText(QStringLiteral("Vergeben Sie ein neues Passwort"));
            setWindowTitle(QStringLiteral("Neues Passwort"));
        } else {
            l_caption->setText(QStringLiteral("Passwort"));
            setWindowTitle(QStringLiteral("Policierung aktivieren"));
        }
        e_passwort->setFocus();
        break;
    }
}

void TF_InputPwd::Retry()
{
    e_passwort->clear();
    e_passwort->setFocus();
}

void TF_InputPwd::b_okClick()
{
    const QString user = TGlobalFunctions::GetCurrentWindowsUsername();
    const QString password = e_passwort->text();
    const QString hash = TGlobalFunctions::CalcHash(password);

    if (user.trimmed().isEmpty()) {
        Messages::ShowMessage(QStringLiteral("Der Windows-Nutzer konnte nicht ermittelt werden!"));
        Retry();
        return;
    }
    if (!dm_start || (modus != UE_EXISTS && modus != UE_NEW_PASSWORD))
        return;
    // Every character outside 7-bit ASCII is hashed as "?", so such a password would
    // equal many others; a new one must not contain any.
    if (modus == UE_NEW_PASSWORD && !IsSevenBit(password)) {
        Messages::ShowMessage(QStringLiteral(
            "Das neue Passwort darf nur Buchstaben ohne Umlaute, Ziffern und einfache Sonderzeichen enthalten!"));
        Retry();
        return;
    }

    // The credentials in force before the attempt; a failed attempt goes back to them, so
    // later server calls do not run under a clerk who is not logged in.
    std::optional<TZL24_ClientModule::Credentials> previous;
    if (ZL24_ClientModule)
        previous = ZL24_ClientModule->CurrentCredentials();
    auto restore = [&previous] {
        if (previous && ZL24_ClientModule)
            ZL24_ClientModule->RestoreCredentials(*previous);
    };

    const QString unknown = QStringLiteral("Der Benutzer [") + user +
                            QStringLiteral("] ist unbekannt oder das Passwort ist ungültig.");
    bool loggedIn = false;
    if (modus == UE_EXISTS) {
        dm_start->ResetREST_UsernameAndPassword(user, password);
        loggedIn = dm_start->LoginUserAndGetData(user, hash);
        if (!loggedIn) {
            restore();
            Messages::ShowMessage(unknown);
            Retry();
        }
    } else {
        // The clerk has no password on the server yet: signed in without one, he stores
        // the new one's hash, then logs in with it.
        dm_start->ResetREST_UsernameAndPassword(user, QString());
        if (dm_start->LoginUserSavePassword(user, hash)) {
            dm_start->ResetREST_UsernameAndPassword(user, password);
            loggedIn = dm_start->LoginUserAndGetData(user, hash);
            if (!loggedIn) {
                restore();
                Messages::ShowMessage(unknown);
            }
        } else {
            restore();
            Messages::ShowMessage(QStringLiteral("Das neue Passwort konnte nicht gespeichert werden!"));
        }
        if (!loggedIn) {
            // The account may have changed (the password may be stored now).
            RefreshState();
            Retry();
        }
    }

    if (loggedIn) {
        if (f_start)
            f_start->ShowUsername(user);
        accept();
    }
}

// ---------------------------------------------------------------------------------
bool ShowLogin(QWidget* owner)
{
    QWidget* parent = owner ? owner : f_start;
    // The dialog stays until its owner goes.
    std::unique_ptr<TF_InputPwd> unowned;
    TF_InputPwd* dialog = new TF_InputPwd(parent);
    if (!parent)
        unowned.reset(dialog);
    return dialog->exec() == QDialog::Accepted;
}

}  // namespace zl24
