#pragma once
// The accident window in policy mode against the reference server with the demo's
// applications and contracts: the clerk logs in with Ctrl+Alt+P; the application search
// answers with the id a test chooses; questions are answered by their beginning.
#include "tariffwindows/unfall/unfall_window_fixture.h"

#include "base/d_configuration.h"
#include "shell/u_inputpwd.h"

#include <QAbstractButton>
#include <QMap>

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

private:
    MessagePresenter* m_previous;
};

class PoliceTest : public UnfallWindowTest {
protected:
    static void SetUpTestSuite()
    {
        TestServer::Options o;
        o.extraArguments << QStringLiteral("--demo");
        server = std::make_unique<TestServer>(o);
        ASSERT_TRUE(server->isRunning());
    }

    void SetUp() override
    {
        UnfallWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        SystemInfo::setUserName(QStringLiteral("sb.mueller"));
        // Both demo clerks with known passwords and without locks from an earlier test.
        PutClerk({{QStringLiteral("Benutzername"), QStringLiteral("sb.mueller")},
                  {QStringLiteral("Passwort"), QStringLiteral("Start-2024")}});
        PutClerk({{QStringLiteral("Benutzername"), QStringLiteral("sb.schmidt")},
                  {QStringLiteral("Passwort"), QStringLiteral("geheim-2")}});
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
        UnfallWindowTest::TearDown();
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
        EXPECT_TRUE(WaitFor([this] { return QApplication::activeWindow() == w; }, 5000));
        // On the window, not in an editor (an editor takes Ctrl+Alt as AltGr).
        QWidget* target = rn->PageControl();
        target->setFocus();
        QTest::keyClick(target, Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
        // The update of the policy templates runs behind the wait message.
        EXPECT_TRUE(WaitFor([this] { return rn->isEnabled() && rn->PageControl()->isEnabled(); }, 20000));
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

    // A new application of the broker with persons, transmitted as the wizard does; its id.
    qint64 SendNewApplication(int persons = 1, int ausfertigungsgrund = 0)
    {
        Click(QStringLiteral("b_weiter"));
        static const char* const kBerufe[] = {"Bürokauffrau", "Dachdecker"};
        for (int i = 0; i < persons; ++i) {
            if (i > 0)
                Click(QStringLiteral("b_neuePerson"));
            EnterPerson(QStringLiteral("0%1.02.198%2").arg(1 + i).arg(i), QString::fromUtf8(kBerufe[i % 2]),
                        QStringLiteral("100"), QStringLiteral("50"));
        }
        MemTable& a = Antrag();
        {
            const bool was = dm->IsLoading;
            dm->IsLoading = true;
            a.edit();
            a[QStringLiteral("name")].setValue(QStringLiteral("Muster"));
            a[QStringLiteral("vorname")].setValue(QStringLiteral("Erika"));
            a[QStringLiteral("Adresse")].setValue(QStringLiteral("Invalidenstraße 12"));
            a[QStringLiteral("plz")].setValue(QStringLiteral("10115"));
            a[QStringLiteral("ort")].setValue(QStringLiteral("Berlin"));
            a[QStringLiteral("geburtsdatum")].setValue(EncodeDate(1982, 5, 14));
            a[QStringLiteral("email")].setValue(QStringLiteral("erika.muster@example.org"));
            a[QStringLiteral("vertragsbeginn")].setValue(Date() + 20);
            a[QStringLiteral("Zahlart")].setAsInteger(1);
            a[QStringLiteral("VorversicherungNichtZahlung")].setAsInteger(2);
            a[QStringLiteral("Ausfertigungsgrund")].setAsInteger(ausfertigungsgrund);
            a.post();
            dm->IsLoading = was;
        }
        dm->RefreshAll();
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
