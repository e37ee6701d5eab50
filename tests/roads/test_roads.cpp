// One whole road per product through the windows, at a person's pace, against the
// reference server as the demo starts it: the broker's application typed with keys and
// clicks and transmitted with its mails; the clerk's login with Ctrl+Alt+P, the record
// chosen in the search window, "Speichern und Begleitschein drucken" with the receipt
// mail, "Policierung" with the policy mail answered "Ja". Every box stays open for a few
// seconds and the desktop has no PDF program, so the opener's held-back box opens while
// the program goes on. Afterwards the server's record holds every date the window shows.
#include "roads_fixture.h"

#include "base/ftp/ftp_testutil.h"
#include "tariffwindows/haftpflicht/haftpflicht_window_fixture.h"
#include "tariffwindows/hausrat/hausrat_antrag_fixture.h"
#include "tariffwindows/unfall_send/unfall_send_fixture.h"

#include "records/u_email_daten.h"
#include "records/u_email_eingangsbestaetigung.h"
#include "records/u_email_policierung.h"

#include <QCheckBox>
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
        boxes = std::make_unique<ReadingPresenter>(kBoxReadMs);
        // Work lists of policy mode: not now. Other processes of the policy holder: go on.
        boxes->answers << qMakePair(QStringLiteral("Es sind"), MsgButton::No)
                       << qMakePair(QStringLiteral("Es stehen Dynamiken"), MsgButton::No)
                       << qMakePair(QStringLiteral("Für den VN wurde bereits"), MsgButton::Yes);
        person = std::make_unique<Person>(kWindowReadMs);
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
        EXPECT_TRUE(WaitFor([this] { return QApplication::activeWindow() == this->w; }, 5000));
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
        EXPECT_TRUE(WaitFor([this] { return QApplication::activeWindow() == this->w; }, 5000));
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

    std::unique_ptr<NoPdfProgram> noPdf;
    std::unique_ptr<ReadingPresenter> boxes;
    std::unique_ptr<Person> person;
    qint64 id = 0;   // the transmitted application
    QElapsedTimer clock;
};

// ---------------------------------------------------------------------------------
// Accident (RN24)

class RoadUnfall : public Road<UnfallSendTest> {};

TEST_F(RoadUnfall, ApplicationTransmitLetterPolicyAndPolicyMail)
{
    // The broker: two persons, the applicant, "Antrag übermitteln", the mail sent.
    CompleteApplication();
    ASSERT_FALSE(HasFatalFailure());
    Transmit([this] { return dm->CurAntragID; }, 1);
    ASSERT_FALSE(HasFatalFailure());

    // The clerk: policy mode, the application chosen in the search window.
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

    // "Speichern und Begleitschein drucken": the receipt mail, and the contract reloaded.
    Click(QStringLiteral("b_speichernBegleitschein"));
    ASSERT_TRUE(person->WaitIdle());
    EXPECT_EQ(person->count("zl24::Tf_email_EingangsBestaetigung"), 1);
    EXPECT_EQ(Antrag()[QStringLiteral("Status")].asInteger(), 10) << boxes->all().toStdString();
    EXPECT_EQ(boxes->count(QStringLiteral("konnten aber nicht neu vom Server geladen werden")), 0)
        << boxes->all().toStdString();

    // "Policierung": the policy mail answered "Ja".
    Click(QStringLiteral("b_policierung"));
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
    // Policy mode, the record chosen through the search of the policy page, prepared for
    // issue (source, no address service, policy by e-mail), letter, policy, policy mail.
    void PolicyRoad(TF_KXWDTarifBase* window, QTabWidget* pages, MemTable& antrag)
    {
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

        // "Speichern und Begleitschein drucken" with the receipt mail.
        this->Click(QStringLiteral("b_Begleitschein"));
        ASSERT_TRUE(this->person->WaitIdle());
        EXPECT_EQ(this->person->count("zl24::Tf_email_EingangsBestaetigung"), 1);
        EXPECT_EQ(antrag[QStringLiteral("Status")].asInteger(), 10) << this->boxes->all().toStdString();

        // "Policierung": the policy mail answered "Ja".
        this->Click(QStringLiteral("b_Policierung"));
        ASSERT_TRUE(this->person->WaitIdle());
        EXPECT_EQ(this->person->count("zl24::Tf_email_Policierung"), 1);
        EXPECT_EQ(antrag[QStringLiteral("Status")].asInteger(), 20) << this->boxes->all().toStdString();
        EXPECT_FALSE(antrag[QStringLiteral("PoliceVersendetAm")].isNull()) << this->boxes->all().toStdString();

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

class RoadHausrat : public RoadKxwd<HausratAntragTest> {};

TEST_F(RoadHausrat, ApplicationTransmitLetterPolicyAndPolicyMail)
{
    UseRealWindows();
    SharedFtp peer = SharedFtp::Get();
    ASSERT_TRUE(peer.ok()) << "the FTP peer of the test run is not running (start the tests through ctest)";
    dm->FtpEinstellungen = peer.settings;
    QDir().mkpath(peer.root + QStringLiteral("/kx24/vertraege_gvo"));

    // The broker: risk address, area, applicant with SEPA, "Antrag übermitteln", both mails.
    CompleteApplication();
    ASSERT_FALSE(HasFatalFailure());
    Transmit([this] { return dm->CurAntragID; }, 2);
    ASSERT_FALSE(HasFatalFailure());

    PolicyRoad(kx, Pages(), Antrag());
}

class RoadHaftpflicht : public RoadKxwd<HaftpflichtWindowTest> {};

TEST_F(RoadHaftpflicht, ApplicationTransmitLetterPolicyAndPolicyMail)
{
    UseRealWindows();
    ASSERT_TRUE(InstallTarifVorlagen(wd->GetLocalModulPath() + QStringLiteral("Vorlagen"), QStringLiteral("WD24")));

    // The broker: address, tariff, variant, sum, options, applicant with SEPA,
    // "Antrag übermitteln", both mails.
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
    Transmit([this] { return dm->CurAntragID; }, 2);
    ASSERT_FALSE(HasFatalFailure());

    PolicyRoad(wd, Pages(), Antrag());
}
