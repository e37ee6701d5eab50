#pragma once
// The accident window in policy mode against the reference server with the demo's
// applications and contracts: the clerk logs in with Ctrl+Alt+P; the application search
// answers with the id a test chooses; questions are answered by their beginning.
#include "tariffwindows/unfall_send/unfall_send_fixture.h"

#include "base/d_configuration.h"
#include "shell/u_inputpwd.h"

#include <QAbstractButton>
#include <QMap>
#include <stdexcept>

namespace zl24::test {

// Answers questions by the beginning of their text (the first matching entry), else Yes;
// records every message.
class AnswerByText : public MessagePresenter {
public:
    AnswerByText() : m_previous(Messages::presenter()) { Messages::setPresenter(this); }
    ~AnswerByText() override { Messages::setPresenter(m_previous); }
    MsgButton show(const MessageRequest& r) override
    {
        texts << r.text;
        if (!failOn.isEmpty() && r.text.startsWith(failOn))
            throw std::runtime_error("Anzeige gestört");
        for (const auto& [prefix, answer] : answers)
            if (r.text.startsWith(prefix))
                return answer;
        for (MsgButton b : r.buttons)
            if (b == MsgButton::Yes)
                return b;
        return r.buttons.empty() ? MsgButton::Ok : r.buttons.front();
    }
    bool said(const QString& prefix) const
    {
        for (const QString& t : texts)
            if (t.startsWith(prefix))
                return true;
        return false;
    }
    QList<QPair<QString, MsgButton>> answers;
    QStringList texts;
    QString failOn;   // a message beginning so fails to show (throws)

private:
    MessagePresenter* m_previous;
};

class PoliceTest : public UnfallSendTest {
protected:
    static void SetUpTestSuite() { LaunchServer(TestServer::Options::Demo()); }

    // A completed application stored on the server as a cancelled contract, the window
    // active again: its id (0 after a failure).
    qint64 CancelledContractOnTheServer()
    {
        CompleteApplication();
        if (HasFatalFailure())
            return 0;
        Antrag().edit();
        Antrag()[QStringLiteral("IstStornierung")].setAsInteger(1);
        Antrag().post();
        const qint64 id = dm->SendAntragToServer(1, Tdm_start::GetClientCode(), 0, false);
        Activate();
        return id;
    }

    void SetUp() override
    {
        UnfallSendTest::SetUp();
        if (HasFatalFailure())
            return;
        SystemInfo::setUserName(QStringLiteral("sb.mueller"));
        // Both demo clerks with known passwords and without locks from an earlier test.
        PutClerk(Clerk(QStringLiteral("sb.mueller"), QStringLiteral("Start-2024"), QStringLiteral("Sabine"),
                       QStringLiteral("Müller")));
        PutClerk(Clerk(QStringLiteral("sb.schmidt"), QStringLiteral("geheim-2"), QStringLiteral("Jens"),
                       QStringLiteral("Schmidt")));
        for (const auto& [clerk, password] : {std::pair{"sb.mueller", "Start-2024"}, std::pair{"sb.schmidt", "geheim-2"}}) {
            TZL24_ClientModule c(dm_Configuration, Settings::Get());
            c.SetUserNameAndPassword(QLatin1String(clerk), QLatin1String(password));
            c.ZL24_ServerMethodsClient().ReleaseAntragLock(0, QLatin1String(clerk), -1);
        }
        ClearCalls();
        TModulRecordHooks hooks;
        hooks.selectAntrag = [this](TModulTyp, int mode, int typ, TAntragQuelle quelle) {
            searches << QStringLiteral("%1/%2/%3").arg(mode).arg(typ).arg(int(quelle));
            return chosenId;
        };
        TF_Modul::SetRecordHooks(hooks);
        presenter = std::make_unique<AnswerByText>();
        // Work lists of the demo: not now.
        presenter->answers << qMakePair(QStringLiteral("Es sind"), MsgButton::No)
                           << qMakePair(QStringLiteral("Es stehen Dynamiken"), MsgButton::No);
    }

    void TearDown() override
    {
        presenter.reset();
        TF_Modul::SetRecordHooks({});
        UnfallSendTest::TearDown();
    }

    // A demo clerk with a known password (every right unless rights are given).
    static QJsonObject Clerk(const QString& name, const QString& password, const QString& vorname,
                             const QString& nachname, const QJsonArray& rights = {})
    {
        QJsonObject o{{QStringLiteral("Benutzername"), name},
                      {QStringLiteral("Passwort"), password},
                      {QStringLiteral("anrede"), QStringLiteral("Frau")},
                      {QStringLiteral("Vorname"), vorname},
                      {QStringLiteral("Nachname"), nachname},
                      {QStringLiteral("Strasse"), QStringLiteral("Poolstraße 1")},
                      {QStringLiteral("plz"), QStringLiteral("10115")},
                      {QStringLiteral("ort"), QStringLiteral("Berlin")},
                      {QStringLiteral("email"), name + QStringLiteral("@quintara.example")},
                      {QStringLiteral("Abteilung_txt"), QStringLiteral("Vertrag")}};
        if (!rights.isEmpty())
            o.insert(QStringLiteral("rights"), rights);
        return o;
    }

    // Ctrl+Alt+P on the window, the login dialog answered with the clerk's password.
    void Activate(bool expectLogin = true, bool expectOn = true)
    {
        if (expectLogin)
            OnModal<TF_InputPwd>([](TF_InputPwd* d) {
                d->e_passwort->setText(QStringLiteral("Start-2024"));
                d->b_okClick();
            });
        w->activateWindow();
        EXPECT_TRUE(WaitFor([this] { return QApplication::activeWindow() == w; }));
        // On the window, not in an editor (an editor takes Ctrl+Alt as AltGr).
        QWidget* target = rn->PageControl();
        target->setFocus();
        QTest::keyClick(target, Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
        // The update of the policy templates runs behind the wait message.
        EXPECT_TRUE(WaitFor([this] { return rn->isEnabled() && rn->PageControl()->isEnabled(); }));
        if (expectLogin && expectOn)
            EXPECT_TRUE(dm->PolicierungActivated);
    }

    // Activated and the record loaded through the page's search button.
    bool OpenFromPage(qint64 id, const QString& choice = QStringLiteral("rb_quelle_zl24"))
    {
        chosenId = id;
        if (auto* rb = C<QAbstractButton>(choice))
            rb->click();
        Click(QStringLiteral("b_PoliceQuellSuchen"));
        return dm->CurAntragID == id;
    }

    // Logs the second demo clerk in on its own connection and takes the lock of id.
    static void LockAs(const QString& clerk, qint64 id)
    {
        TZL24_ClientModule other(dm_Configuration, Settings::Get());
        other.SetUserNameAndPassword(clerk, QStringLiteral("geheim-2"));
        ASSERT_TRUE(other.ZL24_ServerMethodsClient().SetAntragLock(id, clerk));
    }

    // A complete application of the broker (two persons, SEPA, policy by post), transmitted
    // as the wizard does; its id.
    qint64 SendNewApplication(int ausfertigungsgrund = 0)
    {
        CompleteApplication();
        if (HasFatalFailure())
            return 0;
        if (ausfertigungsgrund != 0) {
            dm->IsLoading = true;
            Antrag().edit();
            Antrag()[QStringLiteral("Ausfertigungsgrund")].setAsInteger(ausfertigungsgrund);
            Antrag().post();
            dm->IsLoading = false;
        }
        const qint64 id = dm->SendAntragToServer(1, Tdm_start::GetClientCode(), 0, false);
        EXPECT_GT(id, 0);
        ClearCalls();
        return id;
    }

    bool Enabled(const QString& button) const { return C<QAbstractButton>(button)->isEnabled(); }

    std::unique_ptr<AnswerByText> presenter;
    QStringList searches;
    qint64 chosenId = 0;
};

}  // namespace zl24::test
