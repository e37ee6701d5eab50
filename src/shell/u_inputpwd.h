#pragma once
// The clerk's login for policy mode: the workstation's account name and a password that
// the server keeps (as a hash); a clerk without a password chooses one here. A good
// login switches the server connection to the clerk's own credentials for the rest of
// the run and fills the start data module's clerk record.
#include "base/ZL24_ClientModule.h"
#include "base/d_start.h"

#include <QDialog>
#include <QString>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace zl24 {

class TGlobalFunctions {
public:
    // The login name of the account that runs the program.
    static QString GetCurrentWindowsUsername();
    // MD5 of the text in 7-bit form (every UTF-16 unit above 127 becomes "?"), as 32
    // upper-case hexadecimal digits; "" gives the digest of no bytes.
    static QString CalcHash(const QString& pName);
};

class TF_InputPwd : public QDialog {
    Q_OBJECT
public:
    explicit TF_InputPwd(QWidget* parent = nullptr);

    // Asks the server what the account is (not a clerk, no password yet, has one) and
    // sets the dialog up for it.
    void RefreshState();
    // "OK": the login, or the first password and the login after it.
    void b_okClick();

    QLabel* p_nichtBerechtigt = nullptr;
    QWidget* p_eingabe = nullptr;
    QLabel* l_caption = nullptr;
    QLineEdit* e_passwort = nullptr;
    QPushButton* b_ok = nullptr;
    QPushButton* b_cancel = nullptr;

    TUserExists modus = UE_NOT_EXISTING;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Retry();
    bool m_asked = false;
};

// Shows a new login dialog (owned by the main window) modally; true when the clerk is
// logged in.
bool ShowLogin(QWidget* owner = nullptr);

}  // namespace zl24
