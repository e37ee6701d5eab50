// One whole road per product through the windows, at a person's pace, against the
// reference server as the demo starts it: the broker's application typed with keys and
// clicks and transmitted with its mails; the clerk's login with Ctrl+Alt+P, the record
// chosen in the search window, "Speichern und Begleitschein drucken" with the receipt
// mail, "Policierung" with the policy mail answered "Ja". Every box stays open for a few
// seconds and the desktop has no PDF program, so the opener's held-back box opens while
// the program goes on. Afterwards the server's record holds every date the window shows.
#include "roads_fixture.h"
#include "support/waits.h"

#include "base/ftp/ftp_testutil.h"
#include "tariffwindows/haftpflicht/haftpflicht_window_fixture.h"
#include "tariffwindows/hausrat/hausrat_antrag_fixture.h"
#include "tariffwindows/unfall_send/unfall_send_fixture.h"

#include "records/u_email_daten.h"
#include "records/u_email_eingangsbestaetigung.h"
#include "records/u_email_policierung.h"

#include "platform/rest/restclient.h"
#include "platform/system/inputgate.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QTabBar>

#include <iostream>

using namespace zl24;
using namespace zl24::test;

namespace {

const QString kClerk = QStringLiteral("sb.mueller");
const QString kPassword = QStringLiteral("Start-2024");

// The demo clerk with a known password and every right.
QJsonObject Clerk()
{
    return QJsonObject{{QStringLiteral("Benutzername"), kClerk},
                       {QStringLiteral("Passwort"), kPassword},
                       {QStringLiteral("anrede"), QStringLiteral("Frau")},
                       {QStringLiteral("Vorname"), QStringLiteral("Sabine")},
                       {QStringLiteral("Nachname"), QStringLiteral("Müller")},
                       {QStringLiteral("Strasse"), QStringLiteral("Poolstraße 1")},
                       {QStringLiteral("plz"), QStringLiteral("10115")},
                       {QStringLiteral("ort"), QStringLiteral("Berlin")},
                       {QStringLiteral("email"), kClerk + QStringLiteral("@quintara.example")},
                       {QStringLiteral("Abteilung_txt"), QStringLiteral("Vertrag")}};
}

// What a road must not have said: a failure of any kind, or the reload of a saved
// contract that failed.
void ExpectNoFailureSaid(const ReadingPresenter& boxes)
{
    for (const QString& t : boxes.texts()) {
        if (t.contains(kOpenFailed))
            continue;   // the machine has no PDF program: told, as it should be
        EXPECT_FALSE(t.contains(QStringLiteral("Fehler")) || t.contains(QStringLiteral("fehlgeschlagen")) ||
                     t.contains(QStringLiteral("nicht gespeichert")) || t.contains(QStringLiteral("konnte nicht")) ||
                     t.contains(QStringLiteral("konnten aber nicht")))
            << t.toStdString();
    }
}

// Every call of the method the server got on the road was answered without failure.
void ExpectAllCallsOk(const TestServer& s, const QString& method)
{
    const QJsonArray calls = s.calls(method);
    EXPECT_FALSE(calls.isEmpty()) << method.toStdString();
    for (const auto& c : calls)
        EXPECT_EQ(c.toObject().value(QStringLiteral("outcome")).toString(), QStringLiteral("ok"))
            << method.toStdString() << ": " << QJsonDocument(c.toObject()).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace

// What the three roads share, on top of a product's window fixture: the demo server of
// its own (a fresh database per road), the demo clerk, the real search window, the
// reading presenter, the person and the desktop without a PDF program.
template <class Base>
class Road : public Base {
protected:
    static void SetUpTestSuite() { Base::LaunchServer(TestServer::Options::Demo()); }

    void SetUp() override
    {
        Base::SetUp();
        if (this->HasFatalFailure())
            return;
        SystemInfo::setUserName(kClerk);
        Base::PutClerk(Clerk());
        InstallModulRecordHooks();
        noPdf = std::make_unique<NoPdfProgram>();
        boxes = std::make_unique<ReadingPresenter>(boxReadMs);
        // Work lists of policy mode: not now. Other processes of the policy holder: go on.
        boxes->answers << qMakePair(QStringLiteral("Es sind"), MsgButton::No)
                       << qMakePair(QStringLiteral("Es stehen Dynamiken"), MsgButton::No)
                       << qMakePair(QStringLiteral("Für den VN wurde bereits"), MsgButton::Yes);
        person = std::make_unique<Person>(windowReadMs);
        person->on("zl24::TF_InputPwd", TypePassword(kPassword));
        person->on("zl24::TF_AntragSearch", ChooseRecord(id));
        // The mail windows: nothing may cover them; the person sends.
        person->on("zl24::Tf_email_daten", [this](QWidget* d) { Send(d, "b_senden"); });
        person->on("zl24::Tf_email_EingangsBestaetigung", [this](QWidget* d) { Send(d, "b_ja"); });
        person->on("zl24::Tf_email_Policierung", [this](QWidget* d) { Send(d, "b_ja"); });
        clock.start();
    }

    void TearDown() override
    {
        // A set-up that stopped early made no person.
        if (person)
            std::cout << "[ road      ] " << clock.elapsed() / 1000 << " s, " << boxes->texts().size()
                      << " boxes, windows: " << person->met.join(u',').toStdString() << std::endl;
        person.reset();
        boxes.reset();
        noPdf.reset();
        TF_Modul::SetRecordHooks({});
        Base::TearDown();
    }

    void Send(QWidget* d, const char* button)
    {
        EXPECT_FALSE(this->w->GetLoadingMessageVisible())
            << "the wait message covers " << d->metaObject()->className();
        ClickButton(d, button);
    }

    // Ctrl+Alt+P on the window (not in an editor, which takes Ctrl+Alt as AltGr); the
    // login window answered by the person.
    void PolicyModeOn(QWidget* target)
    {
        this->w->activateWindow();
        EXPECT_TRUE(WaitFor([this] { return QApplication::activeWindow() == this->w; }));
        target->setFocus();
        QTest::keyClick(target, Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
        ASSERT_TRUE(person->WaitIdle());
        EXPECT_EQ(person->count("zl24::TF_InputPwd"), 1);
    }

    // "Antrag übermitteln", the broker's mail windows sent: the new record's id in id.
    void Transmit(const std::function<qint64()>& currentId, int mailWindows)
    {
        this->Click(QStringLiteral("b_antragUebermitteln"));
        ASSERT_TRUE(person->WaitIdle());
        id = currentId();
        ASSERT_GT(id, 0) << boxes->all().toStdString();
        EXPECT_EQ(person->count("zl24::Tf_email_daten"), mailWindows);
    }

    // The broker's address for the receipt mail, as the web portal keeps it (the portal is
    // not asked on these roads).
    static void BrokerMailAsThePortalKeepsIt(MemTable& makler)
    {
        if (makler.isEmpty())
            makler.append();
        else
            makler.edit();
        makler[QStringLiteral("Email")].setValue(QStringLiteral("makler@example.org"));
        makler.post();
    }

    // The main window active again (a drop-down list took the activation), so that leaving
    // an editor is seen.
    void BackToMainWindow()
    {
        this->w->activateWindow();
        EXPECT_TRUE(WaitFor([this] { return QApplication::activeWindow() == this->w; }));
    }

    // The end of the road: the held-back boxes of the documents that found no program
    // (letter, policy: the transmission opens none) have been read, nothing failed, every save and
    // mail call went through, and the server holds the dates the window shows.
    void ExpectRoadEndsWell(const QObject* window, qint64 shownId)
    {
        EXPECT_TRUE(WaitFor([this] { return boxes->count(kOpenFailed) >= 2 && !QApplication::activeModalWidget(); },
                            30000))
            << boxes->all().toStdString();
        EXPECT_EQ(boxes->count(kOpenFailed), 2) << boxes->all().toStdString();
        ExpectNoFailureSaid(*boxes);
        for (const char* m : {"SendAntrag", "SaveAntrag", "GetAntrag", "PrepareEmail", "PrepareAttachment"})
            ExpectAllCallsOk(*Base::server, QString::fromLatin1(m));
        ExpectShownDatesStored(window, *Base::server, shownId);
        SCOPED_TRACE(boxes->all().toStdString());
    }

    int boxReadMs = kBoxReadMs;
    int windowReadMs = kWindowReadMs;
    std::unique_ptr<NoPdfProgram> noPdf;
    std::unique_ptr<ReadingPresenter> boxes;
    std::unique_ptr<Person> person;
    qint64 id = 0;   // the transmitted application
    QElapsedTimer clock;
};

// ---------------------------------------------------------------------------------
// Accident (RN24)

class RoadUnfall : public Road<UnfallSendTest> {
protected:
    static constexpr int kMailWindows = 1;   // per transmission
    static constexpr const char* kLetterButton = "b_speichernBegleitschein";
    static constexpr const char* kPolicyButton = "b_policierung";
    qint64 CurrentId() const { return dm->CurAntragID; }
    MemTable& Record() { return Antrag(); }
    const QObject* Window() const { return rn; }

    // The broker: two persons, the applicant; ready for "Antrag übermitteln".
    void Broker() { CompleteApplication(); }

    // The clerk: policy mode, the application chosen in the search window and prepared
    // for the letter and the policy by e-mail.
    void PolicyPrepared()
    {
        PolicyModeOn(rn->PageControl());
        ASSERT_TRUE(dm->PolicierungActivated) << boxes->all().toStdString();
        Click(QStringLiteral("rb_quelle_zl24"));
        Click(QStringLiteral("b_PoliceQuellSuchen"));
        ASSERT_TRUE(person->WaitIdle());
        ASSERT_EQ(dm->CurAntragID, id) << boxes->all().toStdString();
        Choose(QStringLiteral("lc_Quelle"), QStringLiteral("Zelvanto24"));
        Choose(QStringLiteral("lc_Risikotraeger"), QStringLiteral("Beispiel Unfallversicherung AG"));
        BrokerMailAsThePortalKeepsIt(dm->Maklerdaten_Policierung);
        BackToMainWindow();
        ClickItem(QStringLiteral("rg_Policenversand"), 1);   // "Per E-Mail"
        // The reference server knows no address service.
        Tick(QStringLiteral("chk_keineAdresspruefung"), true);
    }
};

TEST_F(RoadUnfall, ApplicationTransmitLetterPolicyAndPolicyMail)
{
    // The broker: two persons, the applicant, "Antrag übermitteln", the mail sent.
    Broker();
    ASSERT_FALSE(HasFatalFailure());
    Transmit([this] { return dm->CurAntragID; }, 1);
    ASSERT_FALSE(HasFatalFailure());

    // The clerk: policy mode, the application chosen in the search window.
    PolicyPrepared();
    ASSERT_FALSE(HasFatalFailure());

    // "Speichern und Begleitschein drucken": the receipt mail, and the contract reloaded.
    Click(QString::fromLatin1(kLetterButton));
    ASSERT_TRUE(person->WaitIdle());
    EXPECT_EQ(person->count("zl24::Tf_email_EingangsBestaetigung"), 1);
    EXPECT_EQ(Antrag()[QStringLiteral("Status")].asInteger(), 10) << boxes->all().toStdString();
    EXPECT_EQ(boxes->count(QStringLiteral("konnten aber nicht neu vom Server geladen werden")), 0)
        << boxes->all().toStdString();

    // "Policierung": the policy mail answered "Ja".
    Click(QString::fromLatin1(kPolicyButton));
    ASSERT_TRUE(person->WaitIdle());
    EXPECT_EQ(person->count("zl24::Tf_email_Policierung"), 1);
    EXPECT_EQ(Antrag()[QStringLiteral("Status")].asInteger(), 20) << boxes->all().toStdString();
    EXPECT_FALSE(Antrag()[QStringLiteral("PoliceVersendetAm")].isNull()) << boxes->all().toStdString();

    ExpectRoadEndsWell(rn, dm->CurAntragID);
}

// ---------------------------------------------------------------------------------
// Household (KX24) and liability (WD24): the same policy road on the common window

template <class Base>
class RoadKxwd : public Road<Base> {
protected:
    virtual TF_KXWDTarifBase* TariffWindow() const = 0;
    static constexpr int kMailWindows = 2;   // per transmission
    static constexpr const char* kLetterButton = "b_Begleitschein";
    static constexpr const char* kPolicyButton = "b_Policierung";
    qint64 CurrentId() const { return this->dm->CurAntragID; }
    MemTable& Record() { return this->Antrag(); }

    // Policy mode, the record chosen through the search of the policy page, prepared for
    // issue (source, no address service, policy by e-mail).
    void PolicyPrepared()
    {
        TF_KXWDTarifBase* window = this->TariffWindow();
        QTabWidget* pages = this->Pages();
        this->PolicyModeOn(pages);
        ASSERT_TRUE(pages->isTabVisible(4)) << this->boxes->all().toStdString();
        QTabBar* tabs = pages->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(4).center());
        ASSERT_EQ(pages->currentIndex(), 4);
        this->Pick(QStringLiteral("rbHochladenAus"), 0);
        this->template C<DbButtonEdit>(QStringLiteral("e_PoliceQuell"))->button(0)->trigger();
        ASSERT_TRUE(this->person->WaitIdle());
        ASSERT_EQ(window->GetCurrentAntragID(), this->id) << this->boxes->all().toStdString();
        this->Choose(QStringLiteral("cb_Quelle"), this->Lookup(dm_start->lut_Quelle, 1));
        this->BrokerMailAsThePortalKeepsIt(window->Module().Maklerdaten_Policierung);
        this->BackToMainWindow();
        this->Tick(QStringLiteral("chk_no_Adresscheck"), true);
        this->Pick(QStringLiteral("rg_Policenversand"), 1);   // "Per E-Mail"
    }

    // The policy road: prepared, letter, policy, policy mail.
    void PolicyRoad()
    {
        PolicyPrepared();
        ASSERT_FALSE(this->HasFatalFailure());
        MemTable& antrag = Record();

        // "Speichern und Begleitschein drucken" with the receipt mail.
        this->Click(QString::fromLatin1(kLetterButton));
        ASSERT_TRUE(this->person->WaitIdle());
        EXPECT_EQ(this->person->count("zl24::Tf_email_EingangsBestaetigung"), 1);
        EXPECT_EQ(antrag[QStringLiteral("Status")].asInteger(), 10) << this->boxes->all().toStdString();

        // "Policierung": the policy mail answered "Ja".
        this->Click(QString::fromLatin1(kPolicyButton));
        ASSERT_TRUE(this->person->WaitIdle());
        EXPECT_EQ(this->person->count("zl24::Tf_email_Policierung"), 1);
        EXPECT_EQ(antrag[QStringLiteral("Status")].asInteger(), 20) << this->boxes->all().toStdString();
        EXPECT_FALSE(antrag[QStringLiteral("PoliceVersendetAm")].isNull()) << this->boxes->all().toStdString();

        TF_KXWDTarifBase* window = this->TariffWindow();
        this->ExpectRoadEndsWell(window, window->GetCurrentAntragID());
    }

    // The real mail windows, the real login; the household contract XML goes to the FTP
    // server of the test run.
    void UseRealWindows()
    {
        TF_KXWDTarifBase::SetDialogRunner(nullptr);
        TF_KXWDTarifBase::SetLogin(nullptr);
    }
};

class RoadHausrat : public RoadKxwd<HausratAntragTest> {
protected:
    TF_KXWDTarifBase* TariffWindow() const override { return kx; }
    const QObject* Window() const { return kx; }

    // The broker: risk address, area, applicant with SEPA; ready for "Antrag
    // übermitteln". The contract XML goes to the FTP peer of the test run.
    void Broker()
    {
        UseRealWindows();
        SharedFtp peer = SharedFtp::Get();
        ASSERT_TRUE(peer.ok()) << "the FTP peer of the test run is not running (start the tests through ctest)";
        dm->FtpEinstellungen = peer.settings;
        QDir().mkpath(peer.root + QStringLiteral("/kx24/vertraege_gvo"));
        CompleteApplication();
    }
};

TEST_F(RoadHausrat, ApplicationTransmitLetterPolicyAndPolicyMail)
{
    // The broker: risk address, area, applicant with SEPA, "Antrag übermitteln", both mails.
    Broker();
    ASSERT_FALSE(HasFatalFailure());
    Transmit([this] { return dm->CurAntragID; }, 2);
    ASSERT_FALSE(HasFatalFailure());

    PolicyRoad();
}

class RoadHaftpflicht : public RoadKxwd<HaftpflichtWindowTest> {
protected:
    TF_KXWDTarifBase* TariffWindow() const override { return wd; }
    const QObject* Window() const { return wd; }

    // The broker: address, tariff, variant, sum, options, applicant with SEPA; ready for
    // "Antrag übermitteln".
    void Broker()
    {
        UseRealWindows();
        ASSERT_TRUE(InstallTarifVorlagen(wd->GetLocalModulPath() + QStringLiteral("Vorlagen"), QStringLiteral("WD24")));
        EnterAnschrift();
        ASSERT_FALSE(HasFatalFailure());
        Choose(QStringLiteral("cb_tarifauswahl"), QStringLiteral("Komfort"));
        Choose(QStringLiteral("cb_variante"), QStringLiteral("Familie"));
        Choose(QStringLiteral("cb_versicherungssumme"), QStringLiteral("10 Mio. EUR"));
        Choose(QStringLiteral("cb_selbstbeteiligung"), QStringLiteral("150 EUR"));
        Tick(QStringLiteral("chk_opferhilfe"), true);
        Click(QStringLiteral("b_uebersicht"));
        ASSERT_EQ(Pages()->currentIndex(), 2) << boxes->all().toStdString();
        Click(QStringLiteral("b_zumAntrag"));
        ASSERT_EQ(Pages()->currentIndex(), 3);
        EnterAntragsteller();
        Type(QStringLiteral("cxDBE_Iban"), kDemoIban);
    }
};

TEST_F(RoadHaftpflicht, ApplicationTransmitLetterPolicyAndPolicyMail)
{
    // The broker: address, tariff, variant, sum, options, applicant with SEPA,
    // "Antrag übermitteln", both mails.
    Broker();
    ASSERT_FALSE(HasFatalFailure());
    Transmit([this] { return dm->CurAntragID; }, 2);
    ASSERT_FALSE(HasFatalFailure());

    PolicyRoad();
}

// ---------------------------------------------------------------------------------
// One operation at a time, on each product's window: input made while an action runs,
// sent through the window system's queue as a display sends it (a second click of a
// double click, a key pressed again, a click elsewhere), is dropped, not carried out
// afterwards; a second start that arrives otherwise (as from a menu) does nothing.
// Offscreen and on an X display the queued input takes the same way: the window
// system's queue of Qt, which the program empties whenever it takes events.

namespace {

// Runs input from the event loop when a server call of method starts waiting: once, or
// (method empty) at every call, told how many came before.
class DuringCall {
public:
    DuringCall(const QString& method, std::function<void(int before)> input) : m_method(method), m_input(std::move(input))
    {
        RestConnection::setWaitHook([this](bool waiting, const QString& m) {
            if (!waiting || (!m_method.isEmpty() && (m != m_method || m_count > 0)))
                return;
            QTimer::singleShot(0, [input = m_input, before = m_count] { input(before); });
            ++m_count;
        });
    }
    ~DuringCall() { RestConnection::setWaitHook({}); }
    bool happened() const { return m_count > 0; }

private:
    QString m_method;
    std::function<void(int)> m_input;
    int m_count = 0;
};

// What the second input is.
enum class Second { DoubleClick, ClickAtEveryCall, SpaceAgain, StartAsFromMenu, BackWithBox, Back };

struct SecondInput {
    const char* name;
    const char* during;   // the server call that waits when it comes (empty: every call)
    Second input;
};

}  // namespace

template <class R>
class OneOperation : public R {
protected:
    OneOperation()
    {
        this->boxReadMs = 300;
        this->windowReadMs = 300;
    }

    qint64 Scalar(const QString& sql, const QVariantList& args = {}) const
    {
        const auto rows = this->server->queryDb(sql, args);
        return rows.isEmpty() ? -1 : rows[0][0].toLongLong();
    }
    qint64 LastId() const { return Scalar(QStringLiteral("SELECT COALESCE(MAX(Antrag_ID), 0) FROM Antraege")); }
    qint64 Mails() const { return Scalar(QStringLiteral("SELECT COUNT(*) FROM Emails")); }

    QAbstractButton* Button(const char* name) const
    {
        return Control<QAbstractButton>(this->Window(), QString::fromLatin1(name));
    }

    // The button pressed once through the queue, the second input while the call of
    // `during` waits; back when the window's operation and anything it let through are over.
    void PressWithSecond(const char* name, const SecondInput& row)
    {
        QAbstractButton* b = Button(name);
        ASSERT_NE(b, nullptr) << name;
        ASSERT_TRUE(b->isEnabled()) << name;
        auto* back = Button("b_zurueck_druck");
        bool boxClicked = false;
        DuringCall second(QString::fromLatin1(row.during), [&](int before) {
            switch (row.input) {
            case Second::DoubleClick:
                QueueClick(b, true);
                break;
            case Second::ClickAtEveryCall:
                // The second click of a double click, then an impatient person's.
                QueueClick(b, before == 0);
                break;
            case Second::SpaceAgain:
                QueueKey(b, Qt::Key_Space, QStringLiteral(" "));
                break;
            case Second::StartAsFromMenu:
                // Another way to the same action than a click on the (disabled) button.
                Q_EMIT b->clicked(false);
                break;
            case Second::Back:
                // A click elsewhere on the window, taken by an enabled button: carried
                // out, it would leave the page.
                EXPECT_TRUE(back->isEnabled());
                QueueClick(back);
                break;
            case Second::BackWithBox: {
                // A click elsewhere on the window, then a box opened by a queued call of
                // the same wait; its button takes the person's click.
                QueueClick(back);
                QMessageBox m(QMessageBox::Information, QStringLiteral("Hinweis"), QStringLiteral("Ein Hinweis"),
                              QMessageBox::Ok);
                QTimer::singleShot(100, &m, [&m] { QueueClick(m.button(QMessageBox::Ok)); });
                QTimer::singleShot(kWaitMs, &m, [&m] { m.done(-1); });
                boxClicked = m.exec() == QMessageBox::Ok;
                break;
            }
            }
        });
        if (row.input == Second::SpaceAgain) {
            b->setFocus();
            QueueKey(b, Qt::Key_Space, QStringLiteral(" "));
        } else {
            QueueClick(b);
        }
        const QObject* window = this->Window();
        auto idle = [window] { return !OperationScope::Running(window) && !QApplication::activeModalWidget(); };
        ASSERT_TRUE(WaitFor([&] { return second.happened() && idle(); }, 120000))
            << "no call of " << row.during << "; " << this->boxes->all().toStdString();
        // Whatever was held back would come now.
        QTest::qWait(1000);
        ASSERT_TRUE(WaitFor(idle, 120000));
        if (row.input == Second::BackWithBox) {
            EXPECT_TRUE(boxClicked) << "the box opened during the call took no click";
        }
    }
};

using Products = ::testing::Types<RoadUnfall, RoadHausrat, RoadHaftpflicht>;
TYPED_TEST_SUITE(OneOperation, Products);

TYPED_TEST(OneOperation, InputDuringAnActionStartsNothingMore)
{
    this->Broker();
    ASSERT_FALSE(this->HasFatalFailure());

    // "Antrag übermitteln": one transmission, one application, one set of mails.
    const SecondInput transmissions[] = {
        {"double click, second click during the check", "CheckIBAN", Second::DoubleClick},
        {"double click, second click during the transmission", "SendAntrag", Second::DoubleClick},
        {"space pressed again during the transmission", "SendAntrag", Second::SpaceAgain},
        {"clicks during every call of the transmission", "", Second::ClickAtEveryCall},
        {"second start as from a menu during the transmission", "SendAntrag", Second::StartAsFromMenu},
        {"click on Zurück and a box during the transmission", "SendAntrag", Second::BackWithBox},
        {"click on Zurück during the check", "CheckIBAN", Second::Back},
    };
    for (const SecondInput& row : transmissions) {
        SCOPED_TRACE(row.name);
        QTabWidget* pages = this->Pages();
        const int page = pages->currentIndex();
        const qint64 lastId = this->LastId();
        const qint64 mails = this->Mails();
        const int mailWindows = this->person->count("zl24::Tf_email_daten");
        this->server->clearCalls();

        this->PressWithSecond("b_antragUebermitteln", row);
        ASSERT_FALSE(this->HasFatalFailure());

        EXPECT_EQ(this->server->calls(QStringLiteral("SendAntrag")).size(), 1);
        EXPECT_EQ(this->Scalar(QStringLiteral("SELECT COUNT(*) FROM Antraege WHERE Antrag_ID > ?"), {lastId}), 1);
        // The household and liability windows send the applicant's mail with a new
        // application only, not with a repeated transmission.
        const int set = &row == transmissions ? TypeParam::kMailWindows : 1;
        EXPECT_EQ(this->Mails() - mails, set);
        EXPECT_EQ(this->person->count("zl24::Tf_email_daten") - mailWindows, set);
        EXPECT_EQ(pages->currentIndex(), page) << "a click during the call was carried out afterwards";
        this->id = this->CurrentId();
    }

    // The letter and the policy, each double-clicked and clicked again during each of its
    // server calls: one letter with its receipt mail, one policy issue with its policy mail.
    this->PolicyPrepared();
    ASSERT_FALSE(this->HasFatalFailure());
    struct Step {
        const char* button;
        const char* mailWindow;
        int status;
        int mails;   // the mails of its set: the receipt goes to the broker and the customer
        int saves;   // the letter saves once, the policy issue three times
    };
    for (const Step& step : {Step{TypeParam::kLetterButton, "zl24::Tf_email_EingangsBestaetigung", 10, 2, 1},
                             Step{TypeParam::kPolicyButton, "zl24::Tf_email_Policierung", 20, 1, 3}}) {
        SCOPED_TRACE(step.button);
        const qint64 mails = this->Mails();
        this->server->clearCalls();
        this->PressWithSecond(step.button, {"clicks during every call", "", Second::ClickAtEveryCall});
        ASSERT_FALSE(this->HasFatalFailure());
        EXPECT_EQ(this->person->count(step.mailWindow), 1);
        EXPECT_EQ(this->Mails() - mails, step.mails);
        EXPECT_EQ(this->server->calls(QStringLiteral("SaveAntrag")).size(), step.saves);
        EXPECT_EQ(this->Record()[QStringLiteral("Status")].asInteger(), step.status) << this->boxes->all().toStdString();
    }
}

// ---------------------------------------------------------------------------------
// The window system's request to close the main window (its title-bar button, Alt+F4 of
// the window manager) while "Antrag übermitteln" of the liability window waits for the
// account check, before the wait message shows: refused like a click. Nothing is torn
// down, the transmission goes on to its end with one application on the server and the
// program still runs; the same request after the transmission ends the program as before
// (the windows freed, the session closed).

class MainWindowClose : public OneOperation<RoadHaftpflicht> {};

TEST_F(MainWindowClose, DuringTheTransmissionIsRefusedAndEndsTheProgramAfterIt)
{
    Broker();
    ASSERT_FALSE(HasFatalFailure());
    const qint64 lastId = LastId();
    QPointer<Tf_start> main = w;
    QPointer<TF_Modul> tariff = wd;
    server->clearCalls();
    bool requested = false;
    bool waitMessageShown = true;
    DuringCall close(QStringLiteral("CheckIBAN"), [&](int) {
        waitMessageShown = main->GetLoadingMessageVisible();
        QueueCloseRequest(main);
        EXPECT_TRUE(WaitQueueTaken());
        requested = true;
    });
    QueueClick(Button("b_antragUebermitteln"));
    const auto idle = [&] {
        return tariff.isNull() || (!OperationScope::Running(tariff) && !QApplication::activeModalWidget());
    };
    ASSERT_TRUE(WaitFor([&] { return requested && idle(); }, 120000)) << boxes->all().toStdString();
    EXPECT_FALSE(waitMessageShown) << "the check no longer runs before the wait message";
    ASSERT_FALSE(main.isNull());
    ASSERT_FALSE(tariff.isNull()) << "the tariff window was torn down under the transmission";
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(main->wd24, tariff.data());
    EXPECT_TRUE(tariff->isVisible());
    EXPECT_TRUE(server->calls(QStringLiteral("CloseSession")).isEmpty());

    // The transmission went to its end: one application, the one the window shows, as
    // the server holds it.
    ExpectNoFailureSaid(*boxes);
    EXPECT_EQ(server->calls(QStringLiteral("SendAntrag")).size(), 1);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM Antraege WHERE Antrag_ID > ?"), {lastId}), 1);
    const qint64 sent = CurrentId();
    EXPECT_GT(sent, lastId);
    const auto stored =
        server->queryDb(QStringLiteral("SELECT Name, Vorname FROM Antraege WHERE Antrag_ID = ?"), {sent});
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0][0].toString(), QStringLiteral("Hoffmann"));
    EXPECT_EQ(stored[0][1].toString(), QStringLiteral("Lena"));
    EXPECT_EQ(person->count("zl24::Tf_email_daten"), kMailWindows);

    // Afterwards the same request ends the program.
    QueueCloseRequest(main);
    ASSERT_TRUE(WaitQueueTaken());
    ASSERT_FALSE(main.isNull());
    EXPECT_FALSE(main->isVisible());
    EXPECT_TRUE(WaitFor([&tariff] { return tariff.isNull(); })) << "the tariff window stayed";
    EXPECT_EQ(server->calls(QStringLiteral("CloseSession")).size(), 1);
}

// The end of the program asked for while the check of the IBAN waits (the desktop
// session's end sends QEvent::Quit; quit() asks the same): the main window and the tariff
// window stay, nothing is closed or deleted inside the transmission, which goes to its
// end; then the program ends as at any other close: the locks released and the session
// closed, the tariff window gone. Runs in the program's event loop.
TEST_F(MainWindowClose, AQuitDuringTheTransmissionDeletesNothingAndEndsTheProgramAfterIt)
{
    Broker();
    ASSERT_FALSE(HasFatalFailure());
    const qint64 lastId = LastId();
    QPointer<Tf_start> main = w;
    QPointer<TF_Modul> tariff = wd;
    server->clearCalls();
    bool asked = false;
    bool keptDuring = false;
    bool sessionDuring = true;
    DuringCall quit(QStringLiteral("CheckIBAN"), [&](int) {
        QEvent event(QEvent::Quit);
        QCoreApplication::sendEvent(qApp, &event);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        asked = true;
        keptDuring = main && tariff && main->isVisible() && tariff->isVisible() && main->wd24 == tariff.data() &&
                     OperationScope::Running(tariff);
        sessionDuring = server->calls(QStringLiteral("CloseSession")).isEmpty() &&
                        server->calls(QStringLiteral("ReleaseAntragLock")).isEmpty();
    });
    QTimer::singleShot(0, [this] { QueueClick(Button("b_antragUebermitteln")); });
    const int rc = zl24::test::RunUntilTheProgramEnds(240000);
    EXPECT_EQ(rc, 0) << "the program did not end; " << boxes->all().toStdString();
    ASSERT_TRUE(asked) << boxes->all().toStdString();
    EXPECT_TRUE(keptDuring) << "a window was closed or deleted under the transmission";
    EXPECT_TRUE(sessionDuring) << "the session ended under the transmission";

    // The transmission went to its end: one application, as the server holds it.
    ExpectNoFailureSaid(*boxes);
    EXPECT_EQ(server->calls(QStringLiteral("SendAntrag")).size(), 1);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM Antraege WHERE Antrag_ID > ?"), {lastId}), 1);
    EXPECT_EQ(person->count("zl24::Tf_email_daten"), kMailWindows);

    // Then the program ended: the session closed after the locks, the windows gone.
    ASSERT_FALSE(main.isNull());
    EXPECT_FALSE(main->isVisible());
    EXPECT_TRUE(WaitFor([&tariff] { return tariff.isNull(); }, 10000)) << "the tariff window stayed";
    EXPECT_EQ(server->calls(QStringLiteral("ReleaseAntragLock")).size(), 1);
    EXPECT_EQ(server->calls(QStringLiteral("CloseSession")).size(), 1);
}
