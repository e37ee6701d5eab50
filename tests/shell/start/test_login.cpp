// The clerk's login for policy mode against the reference server: the password hash,
// the three states of the account with right and wrong passwords and the server's
// refusals, the credentials the server saw on each call, and the server being down.
#include "shell_fixture.h"

#include "platform/rest/restclient.h"
#include "platform/system/inputgate.h"
#include "shell/u_inputpwd.h"
#include "support/qtprint.h"
#include "support/waits.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QToolButton>

using namespace zl24;
using namespace zl24::test;

// ---------------------------------------------------------------------------------
struct HashCase {
    // UTF-16 as in QString, so a character outside the BMP arrives as the two units that the hash
    // sees.
    const char16_t* text;
    const char* hash;
};
// googletest picks this up to print the text of a failing case instead of the raw bytes of the
// struct.
void PrintTo(const HashCase& c, std::ostream* os) { PrintTo(QString::fromUtf16(c.text), os); }

class PasswordHash : public ::testing::TestWithParam<HashCase> {};

// Every UTF-16 unit outside the seven-bit range becomes "?" before hashing. That is why "ä", "ö"
// and "€" share the hash of "?", and why an emoji, being two units, has the hash of two question
// marks.
TEST_P(PasswordHash, Md5OfTheSevenBitFormInUpperCaseHex)
{
    const HashCase c = GetParam();
    EXPECT_EQ(TGlobalFunctions::CalcHash(QString::fromUtf16(c.text)), QLatin1String(c.hash));
}

INSTANTIATE_TEST_SUITE_P(Cases, PasswordHash,
                         ::testing::Values(HashCase{u"", "D41D8CD98F00B204E9800998ECF8427E"},
                                           HashCase{u"abc", "900150983CD24FB0D6963F7D28E17F72"},
                                           HashCase{u"?", "D1457B72C3FB323A2671125AEF3EAB5D"},
                                           HashCase{u"ä", "D1457B72C3FB323A2671125AEF3EAB5D"},
                                           HashCase{u"ö", "D1457B72C3FB323A2671125AEF3EAB5D"},
                                           HashCase{u"€", "D1457B72C3FB323A2671125AEF3EAB5D"},
                                           // outside the BMP: two UTF-16 units, two "?"
                                           HashCase{u"\U0001F600", "EA03FCB8C47822BCE772CF6C07D0EBBB"},
                                           HashCase{u"Passwortß1", "6C62C4932A5E2A22898E554850EAB7E3"},
                                           HashCase{u"geheim", "E8636EA013E682FAF61F56CE1CB1AB5C"}));

TEST(LoginUser, IsTheAccountsLoginName)
{
    // An empty name removes the override, after which UserName() falls back to a name of its own
    // that is not empty.
    SystemInfo::setUserName(QString());
    EXPECT_EQ(TGlobalFunctions::GetCurrentWindowsUsername(), SystemInfo::UserName());
    EXPECT_FALSE(TGlobalFunctions::GetCurrentWindowsUsername().isEmpty());
    SystemInfo::setUserName(QStringLiteral("jemand"));
    EXPECT_EQ(TGlobalFunctions::GetCurrentWindowsUsername(), QStringLiteral("jemand"));
    // The name is held statically and outlives the test, so the override is removed again for the
    // tests that follow.
    SystemInfo::setUserName(QString());
}

// ---------------------------------------------------------------------------------
// The login flows. The clerk "h12.clerk" is put on the server in the state of the case.

namespace {
// Defined above the case table because the rows use it, and objects in one source file are
// initialised in the order of their definition.
const QString kClerk = QStringLiteral("h12.clerk");
// Holds the clerk's name spelled out, so it has to be changed together with kClerk.
const QString kUnknown = QStringLiteral("Der Benutzer [h12.clerk] ist unbekannt oder das Passwort ist ungültig.");
}  // namespace

// One login attempt: the account's state, the typed password and an optional refusal by the
// server, followed by everything that must be seen afterwards in the dialog, in the messages and
// in the server's call log.
struct LoginCase {
    // Becomes the suffix of the test's name, so it has to be unique and may contain only letters,
    // digits and underscores.
    const char* name;
    int state;              // 0 not a clerk, 1 no password yet, 2 has "geheim"
    const char* typed;
    // The first call of this method after the modules are created is answered with "false" and
    // faultText.
    const char* faultMethod;   // null: none
    const char* faultText;
    bool loggedIn;
    QStringList messages;      // exact, in order; an entry ending in "*" is a prefix
    // In call order; an empty list means that the server logged no such call at all.
    QStringList saveUsers;     // the accounts User_SavePassword ran under
    QStringList loginUsers;    // the accounts User_LoginAndGetData ran under
    // Compared only when the login failed; in the rows with a successful login the value is not
    // read.
    int stateAfter;            // what the dialog shows afterwards
};
void PrintTo(const LoginCase& c, std::ostream* os) { *os << c.name; }

// ShellTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class Login : public ShellTest, public ::testing::WithParamInterface<LoginCase> {
protected:
    void SetUp() override
    {
        // Has to come first, because the base sets its own user name and would overwrite the
        // clerk's.
        ShellTest::SetUp();
        SystemInfo::setUserName(kClerk);
    }
};

// Drives the dialog without showing it, by calling RefreshState() and b_okClick() directly. It
// then compares the outcome in four places: the dialog, the messages, the server's call log and
// the account the connection uses.
TEST_P(Login, StatesPasswordsAndRefusals)
{
    const LoginCase c = GetParam();
    QJsonObject clerk{{QStringLiteral("Benutzername"), kClerk},
                      {QStringLiteral("anrede"), QStringLiteral("Frau")},
                      {QStringLiteral("Vorname"), QStringLiteral("Hanna")},
                      {QStringLiteral("Nachname"), QStringLiteral("Zwölf")},
                      {QStringLiteral("Abteilung_txt"), QStringLiteral("Policierung")}};
    // State 0 is a clerk who exists on the server but is not active. Such a clerk also gets the
    // empty hash below.
    if (c.state == 0)
        clerk.insert(QStringLiteral("Aktiv"), false);
    // An empty PasswortHash stands for "no password chosen yet", which is what leads the dialog to
    // state 1.
    if (c.state == 2)
        clerk.insert(QStringLiteral("Passwort"), QStringLiteral("geheim"));
    else
        clerk.insert(QStringLiteral("PasswortHash"), QString());
    PutClerk(clerk);

    // The start-up makes calls of its own, so messages and log are cleared after it. The fault is
    // added later still, so that no start-up call can use it up.
    CreateModules();
    messages.clear();
    ClearCalls();
    if (c.faultMethod)
        AddFault(QLatin1String(c.faultMethod), 1, QStringLiteral("false"), QString::fromUtf8(c.faultText));

    TF_InputPwd dialog;
    dialog.RefreshState();
    EXPECT_EQ(int(dialog.modus), c.state);
    EXPECT_EQ(dialog.b_ok->isEnabled(), c.state != 0);
    // isHidden() instead of isVisible(): the dialog is never shown here, so isVisible() would be
    // false for each panel.
    EXPECT_EQ(dialog.p_nichtBerechtigt->isHidden(), c.state != 0);
    EXPECT_EQ(dialog.p_eingabe->isHidden(), c.state == 0);
    if (c.state == 1) {
        EXPECT_EQ(dialog.l_caption->text(), QStringLiteral("Vergeben Sie ein neues Passwort"));
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Neues Passwort"));
    } else if (c.state == 2) {
        EXPECT_EQ(dialog.l_caption->text(), QStringLiteral("Passwort"));
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Policierung aktivieren"));
    }

    dialog.e_passwort->setText(QString::fromUtf8(c.typed));
    dialog.b_okClick();

    // A dialog's result is Rejected until accept() is called, so a refused login reads as false
    // here even though the dialog was never closed.
    EXPECT_EQ(dialog.result() == QDialog::Accepted, c.loggedIn);
    const QStringList texts = messages.texts();
    // Asserted because the loop below uses the same index for both lists.
    ASSERT_EQ(texts.size(), c.messages.size()) << texts.join(u'|').toStdString();
    for (int i = 0; i < texts.size(); ++i) {
        // The star marks a message whose end is not fixed; chopped(1) removes it and the rest is
        // compared as a prefix.
        if (c.messages[i].endsWith(u'*'))
            EXPECT_TRUE(texts[i].startsWith(c.messages[i].chopped(1))) << texts[i].toStdString();
        else
            EXPECT_EQ(texts[i], c.messages[i]);
    }
    EXPECT_EQ(CallUsers(QStringLiteral("User_SavePassword")), c.saveUsers);
    EXPECT_EQ(CallUsers(QStringLiteral("User_LoginAndGetData")), c.loginUsers);

    // The connection: the clerk after a good login, else the service account again.
    const QString expected = c.loggedIn ? kClerk : QStringLiteral("Antragsteller");
    // Checks the account on both sides: first the credentials held by the client, then the user
    // name the server logs for a fresh call. After a failed login both must be the service account
    // again.
    EXPECT_EQ(ZL24_ClientModule->CurrentCredentials().userName(), expected);
    ClearCalls();
    dm_start->Log_User_StartUp(kClerk);
    EXPECT_EQ(CallUsers(QStringLiteral("Log_StartUp")), QStringList{expected});

    if (c.loggedIn) {
        EXPECT_EQ(dm_start->CurrentUser, kClerk);
        // The name is put together from the first and last name given to the server above.
        EXPECT_EQ(dm_start->Sachbearbeiter[QStringLiteral("Name")].asString(), QStringLiteral("Hanna Zwölf"));
        EXPECT_TRUE(dm_start->Sachbearbeiter[QStringLiteral("Zugriff_RN24")].asBoolean());
    } else {
        EXPECT_TRUE(dm_start->CurrentUser.isEmpty());
        // In state 0 the input panel is hidden and no attempt is made, so the field's content is
        // not checked.
        if (c.state != 0) {
            EXPECT_TRUE(dialog.e_passwort->text().isEmpty()) << "the password is cleared for another try";
        }
        // The state can move on although the login failed: in NewLoginRefused the password was
        // saved first, so 1 becomes 2, while NewSaveRefused stays at 1.
        EXPECT_EQ(int(dialog.modus), c.stateAfter);
    }
}

// With a new password the order is save, then login, both under the clerk's account. A refused
// save ends the attempt before the login, so loginUsers is empty there. The umlaut in "pässwort"
// is rejected before any call, which leaves both lists empty. A refusal by the server gives two
// messages, its own text and then the dialog's.
INSTANTIATE_TEST_SUITE_P(
    Cases, Login,
    ::testing::Values(
        LoginCase{"NotAClerk", 0, "geheim", nullptr, nullptr, false, {}, {}, {}, 0},
        LoginCase{"ExistsRight", 2, "geheim", nullptr, nullptr, true, {}, {}, {kClerk}, 2},
        // The wrong password does not get past the server's door.
        LoginCase{"ExistsWrong", 2, "falsch", nullptr, nullptr, false,
                  {QStringLiteral("Fehler beim Abruf der Sachbearbeiterdaten: *"), kUnknown}, {}, {}, 2},
        LoginCase{"ExistsRefused", 2, "geheim", "User_LoginAndGetData", "Konto gesperrt", false,
                  {QStringLiteral("Konto gesperrt"), kUnknown}, {}, {kClerk}, 2},
        LoginCase{"NewRight", 1, "neu-1", nullptr, nullptr, true, {}, {kClerk}, {kClerk}, 2},
        LoginCase{"NewSaveRefused", 1, "neu-1", "User_SavePassword", "Passwort zu kurz", false,
                  {QStringLiteral("Passwort zu kurz"), QStringLiteral("Das neue Passwort konnte nicht gespeichert werden!")},
                  {kClerk}, {}, 1},
        // Saved, but the login after it failed: no policy mode, and the password is set now.
        LoginCase{"NewLoginRefused", 1, "neu-1", "User_LoginAndGetData", "Sperre", false,
                  {QStringLiteral("Sperre"), kUnknown}, {kClerk}, {kClerk}, 2},
        LoginCase{"NewNotSevenBit", 1, "pässwort", nullptr, nullptr, false,
                  {QStringLiteral("Das neue Passwort darf nur Buchstaben ohne Umlaute, Ziffern und einfache "
                                  "Sonderzeichen enthalten!")},
                  {}, {}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShellTest, NewPasswordIsStoredAsItsHashAndWorksNextTime)
{
    SystemInfo::setUserName(kClerk);
    PutClerk({{QStringLiteral("Benutzername"), kClerk}, {QStringLiteral("PasswortHash"), QString()}});
    CreateModules();
    {
        // Kept in its own block so that the first dialog is gone before the later run is played
        // through with a second one.
        TF_InputPwd first;
        first.RefreshState();
        first.e_passwort->setText(QStringLiteral("Start-2024"));
        first.b_okClick();
        // Asserted because the next line reads the first logged call, which exists only if the
        // save was sent.
        ASSERT_EQ(first.result(), QDialog::Accepted) << messages.texts().join(u'|').toStdString();
        const QJsonArray args = Calls(QStringLiteral("User_SavePassword")).at(0).toObject().value(QStringLiteral("args")).toArray();
        // The second argument carries the hash and not the typed text.
        EXPECT_EQ(args.at(1).toString(), TGlobalFunctions::CalcHash(QStringLiteral("Start-2024")));
    }
    // A later run: the service account again, the clerk has a password now.
    ZL24_ClientModule->SetUserNameAndPassword(QStringLiteral("Antragsteller"), TestServer::ServicePassword());
    TF_InputPwd second;
    second.RefreshState();
    EXPECT_EQ(second.modus, UE_EXISTS);
    second.e_passwort->setText(QStringLiteral("Start-2024"));
    second.b_okClick();
    EXPECT_EQ(second.result(), QDialog::Accepted);
}

// The end of the program asked for (a QEvent::Quit sent) while "OK" waits for the
// server's login, and a second "OK" from the wait: the modal dialog is not closed under
// the login, the second one does nothing (one login on the server), and the login ends
// as without the quit; then the program ends. Runs in the program's event loop.
TEST_F(ShellTest, QuitDuringTheLoginClosesNothingAndEndsTheProgramAfterIt)
{
    SystemInfo::setUserName(kClerk);
    PutClerk({{QStringLiteral("Benutzername"), kClerk}, {QStringLiteral("Passwort"), QStringLiteral("geheim")}});
    CreateModules();
    messages.clear();
    // These flags are captured by reference in the hook and the timers, so they live in the test's
    // own scope. The -1 differs from both Accepted and Rejected and would show that exec() never
    // returned.
    bool asked = false;
    bool keptDuring = false;
    int result = -1;
    // The hook is called for other methods and for the end of a wait too; the condition lets only
    // the first wait for the login through.
    RestConnection::setWaitHook([&](bool waiting, const QString& method) {
        if (!waiting || method != QLatin1String("User_LoginAndGetData") || asked)
            return;
        asked = true;
        // Leaves the hook first and runs from the event loop that turns while the call is waiting,
        // as real user input would.
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<TF_InputPwd*>(QApplication::activeModalWidget());
            ASSERT_TRUE(d);
            d->b_ok->click();   // the second one
            QEvent quit(QEvent::Quit);
            QCoreApplication::sendEvent(qApp, &quit);
            // Carries out deletions that the quit may have queued, so the check after it sees
            // their effect.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // Both parts are needed: the dialog is still visible, and its login is still running,
            // so the check really falls within the wait.
            keptDuring = d->isVisible() && OperationScope::Running(d);
        });
    });
    // The hook is static and refers to locals of this test, so it is removed on every way out.
    const auto noHook = qScopeGuard([] { RestConnection::setWaitHook({}); });
    QTimer::singleShot(0, [&] {
        TF_InputPwd dialog;
        // Set before show(), because the hook finds the dialog as the active modal widget.
        dialog.setModal(true);
        dialog.show();   // asks the server for the clerk's state
        // A failed assertion leaves only this lambda; the result then stays at -1.
        ASSERT_TRUE(dialog.b_ok->isEnabled()) << messages.texts().join(u'|').toStdString();
        ClearCalls();
        // exec() blocks, so the click is queued beforehand and happens inside its loop.
        QTimer::singleShot(0, &dialog, [&dialog] {
            dialog.e_passwort->setText(QStringLiteral("geheim"));
            dialog.b_ok->click();
        });
        result = dialog.exec();
    });
    const int rc = zl24::test::RunUntilTheProgramEnds();
    EXPECT_EQ(rc, 0) << "the program did not end";
    EXPECT_TRUE(asked);
    // Tells a hook that never ran apart from a dialog that was closed; keptDuring is false in both
    // cases.
    EXPECT_TRUE(keptDuring) << "the dialog was closed while its login ran";
    EXPECT_EQ(result, QDialog::Accepted) << messages.texts().join(u'|').toStdString();
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'|').toStdString();
    EXPECT_EQ(Calls(QStringLiteral("User_LoginAndGetData")).size(), 1);
}

TEST_F(ShellTest, ServerDownShowsTheLoginErrorOnce)
{
    SystemInfo::setUserName(kClerk);
    // Replaces the configuration from SetUp() and has to come before the modules are created,
    // which take the server's address from it.
    WriteConfiguration(ClosedPort());
    CreateModules();
    messages.clear();
    TF_InputPwd dialog;
    dialog.show();
    // Coming back to the dialog (its own message box closed, another window in between)
    // does not ask again.
    for (int i = 0; i < 5; ++i) {
        // Each round takes the focus away and gives it back, with the events processed in between.
        // A check repeated on activation would add messages to the single one expected.
        QApplication::setActiveWindow(nullptr);
        QCoreApplication::processEvents();
        dialog.activateWindow();
        QApplication::setActiveWindow(&dialog);
        QCoreApplication::processEvents();
    }
    dialog.hide();
    ASSERT_EQ(messages.texts().size(), 1) << messages.texts().join(u'|').toStdString();
    EXPECT_TRUE(messages.lastText().startsWith(QStringLiteral("Fehler beim Prüfen des Nutzers: ")));
    // A failed check is treated like a missing permission: OK is disabled and the panel for clerks
    // without access is shown, as in state 0.
    EXPECT_FALSE(dialog.b_ok->isEnabled());
    EXPECT_FALSE(dialog.p_nichtBerechtigt->isHidden());
}

TEST_F(ShellTest, ShowLoginAnswersAndShowsTheClerkInTheRibbon)
{
    SystemInfo::setUserName(kClerk);
    PutClerk({{QStringLiteral("Benutzername"), kClerk},
              {QStringLiteral("Passwort"), QStringLiteral("geheim")},
              {QStringLiteral("Vorname"), QStringLiteral("Hanna")},
              {QStringLiteral("Nachname"), QStringLiteral("Zwölf")}});
    // Written before Start(), which runs the start-up checks and returns null if the start is
    // abandoned.
    WriteBroker(1);
    Tf_start* w = Start();
    ASSERT_NE(w, nullptr);

    // Cancel after a refused try.
    OnModal<TF_InputPwd>([](TF_InputPwd* d) {
        d->e_passwort->setText(QStringLiteral("falsch"));
        d->b_ok->click();
        // Works because a refused password leaves the dialog open. The handler is registered
        // before ShowLogin(), which does not return until the dialog is closed.
        d->b_cancel->click();
    });
    EXPECT_FALSE(ShowLogin());
    EXPECT_TRUE(w->l_username->text().isEmpty()) << "no user is shown after a failed login";

    OnModal<TF_InputPwd>([](TF_InputPwd* d) {
        EXPECT_EQ(d->parentWidget(), f_start);
        d->e_passwort->setText(QStringLiteral("geheim"));
        d->b_ok->click();
    });
    EXPECT_TRUE(ShowLogin());
    EXPECT_EQ(w->l_username->text(), QStringLiteral("User: h12.clerk"));
    // Only the beginning is compared: a space, the full name and a line break; what follows in the
    // tooltip is left open.
    EXPECT_TRUE(w->l_username->toolTip().startsWith(QStringLiteral(" Hanna Zwölf\n")));
}
