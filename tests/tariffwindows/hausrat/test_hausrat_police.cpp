// Policy mode of the household window: entering it, loading under the edit lock, the
// repairs after a load, the buttons by status and settlement period with the
// reactivation, saving with the accompanying letter, the policy issue with its mails,
// and the contract XML.
#include "hausrat_antrag_fixture.h"
#include "../server_antrag.h"
#include "support/erstbeitrag_bis_faelle.h"
#include "tariffwindows/kxwd_police_look.h"

#include "../../base/ftp/ftp_testutil.h"
#include "../../base/start/start_fixture.h"
#include "base/settings.h"
#include "platform/format/format.h"
#include "records/u_antrag_history.h"
#include "records/u_antrag_search.h"
#include "shell/frame_status.h"

#include <QCryptographicHash>
#include <QClipboard>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QMenu>
#include <QShortcut>
#include <unistd.h>

using namespace zl24;
using namespace zl24::test;

namespace {

bool SelfEnabled(const QWidget* w) { return !w->testAttribute(Qt::WA_ForceDisabled); }

}  // namespace

class HausratPoliceTest : public HausratAntragTest {
protected:
    void SetUp() override
    {
        HausratAntragTest::SetUp();
        if (HasFatalFailure())
            return;
        clerk = QStringLiteral("sb.mueller");
        TF_KXWDTarifBase::SetLogin([this](QWidget*) {
            ++logins;
            return loginAnswer && Login(clerk);
        });
    }

    // "Speichern und Begleitschein drucken"; the question about other processes of the
    // policy holder (the test's earlier applications) is answered with Yes.
    bool SaveWithLetter()
    {
        messages.answer(MsgButton::Yes);
        return kx->SaveBegleitschein(true, false);
    }

    QPushButton* B(const char* name) const { return C<QPushButton>(QString::fromLatin1(name)); }

    // The status the server holds for the record.
    int ServerStatus(qint64 id) const
    {
        int status = -1, vertrag = -1;
        dm_start->Server().GetAntragStatus(id, status, vertrag);
        return status;
    }

    // The letter printed, the contract XML of the policy going to the folder and the FTP
    // server of the test run, ready for the policy issue.
    void ReadyForIssue(const QTemporaryDir& xmlOrdner)
    {
        MailAnswers({true});
        ASSERT_TRUE(SaveWithLetter()) << messages.texts().join(u'|').toStdString();
        SharedFtp peer = SharedFtp::Get();
        ASSERT_TRUE(peer.ok()) << "the FTP peer of the test run is not running (start the tests through ctest)";
        dm->FtpEinstellungen = peer.settings;
        QDir().mkpath(peer.root + QStringLiteral("/kx24/vertraege_gvo"));
        dm_start->Pfad_XML_Export = xmlOrdner.path();
    }

    QString clerk;
};

// ---------------------------------------------------------------------------------
// Entering policy mode

TEST_F(HausratPoliceTest, ActivationAsksOnceAndTheRightDecides)
{
    // A clerk without the product's right.
    PutClerk({{QStringLiteral("Benutzername"), QStringLiteral("sb.ohnekx")}, {QStringLiteral("PasswortHash"), QString()},
              {QStringLiteral("rights"), QJsonArray{QStringLiteral("Zugriff_RN24")}}});
    clerk = QStringLiteral("sb.ohnekx");
    kx->PolicierungShortcut();
    EXPECT_EQ(logins, 1);
    EXPECT_EQ(messages.lastText(), QStringLiteral("Sie haben keine Berechtigung zur Policierung von KX24!"));
    EXPECT_FALSE(Pages()->isTabVisible(4));

    clerk = QStringLiteral("sb.mueller");
    messages.clear();
    kx->PolicierungShortcut();
    EXPECT_EQ(logins, 2);
    ASSERT_TRUE(Pages()->isTabVisible(4));
    EXPECT_TRUE(dm->PolicierungActivated);
    EXPECT_FALSE(SelfEnabled(B("b_antragPdf")));
    EXPECT_FALSE(SelfEnabled(B("b_antragUebermitteln")));
    EXPECT_FALSE(C<QWidget>(QStringLiteral("grb_variante_alt"))->isHidden());
    EXPECT_FALSE(C<QWidget>(QStringLiteral("chk_MindestpraemieDeaktiviert"))->isHidden());
    EXPECT_FALSE(C<QWidget>(QStringLiteral("chk_abw_wohnflaeche"))->isHidden());
    EXPECT_TRUE(SelfEnabled(B("b_uebersicht")));
    EXPECT_TRUE(C<DbLineEdit>(QStringLiteral("e_plz"))->editMask().isEmpty());
    const int anrede = C<DbRadioGroup>(QStringLiteral("cxDBE_Anrede"))->itemCount();
    EXPECT_EQ(anrede, 5);
    // The three work lists asked the server for their counts.
    EXPECT_FALSE(Calls(QStringLiteral("GetAntraegeKeinePoliceCount")).isEmpty());
    EXPECT_FALSE(Calls(QStringLiteral("GetAntraegeDoppelteMitgliedsnummernCount")).isEmpty());

    // A second Ctrl+Alt+P: no login, no second "Erben nach", the work lists again.
    ClearCalls();
    kx->PolicierungShortcut();
    EXPECT_EQ(logins, 2);
    EXPECT_EQ(C<DbRadioGroup>(QStringLiteral("cxDBE_Anrede"))->itemCount(), anrede);
    EXPECT_FALSE(Calls(QStringLiteral("GetAntraegeKeinePoliceCount")).isEmpty());
}

// ---------------------------------------------------------------------------------
// Loading under the lock

TEST_F(HausratPoliceTest, LockMatrix)
{
    const qint64 id = TransmittedApplication();
    ASSERT_GT(id, 0);
    EnterPolicyMode();
    struct Case {
        const char* name;
        QString getLockFault;   // empty: the server's own answer
        QString setLockFault;
        bool readOnly;
        bool lockTaken;         // SetAntragLock called
        const char* message;    // part of the message, empty: none
    };
    const Case cases[] = {
        {"frei", QString(), QString(), false, true, ""},
        {"eigene Sperre", QStringLiteral("[\"sb.mueller\", true]"), QString(), false, false, ""},
        {"fremde Sperre", QStringLiteral("[\"sb.schmidt\", true]"), QString(), true, false, "[sb.schmidt] bearbeitet"},
        {"Sperre nicht prüfbar", QStringLiteral("error"), QString(), true, false, "konnte nicht für Sie gesperrt werden (Zeitüberschreitung)"},
        {"Sperre abgelehnt", QString(), QStringLiteral("false"), true, true, "konnte nicht für Sie gesperrt werden"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dm->Schreibgeschuetzt = !c.readOnly;   // every branch sets the flag
        ClearCalls();
        // The server's lock of the previous case goes.
        dm_start->Server().ReleaseAntragLock(id, QString(), -1);
        if (c.getLockFault == QLatin1String("error"))
            AddFault(QStringLiteral("GetAntragLock"), 1, QStringLiteral("error"), QStringLiteral("Zeitüberschreitung"));
        else if (!c.getLockFault.isEmpty())
            AddFault(QStringLiteral("GetAntragLock"), 1, QStringLiteral("answer"), c.getLockFault);
        if (!c.setLockFault.isEmpty())
            AddFault(QStringLiteral("SetAntragLock"), 1, c.setLockFault);
        messages.clear();
        kx->LoadAntragFromServer(id, 0);
        EXPECT_EQ(dm->CurAntragID, id);
        EXPECT_EQ(dm->Schreibgeschuetzt, c.readOnly);
        EXPECT_EQ(!Calls(QStringLiteral("SetAntragLock")).isEmpty(), c.lockTaken);
        if (*c.message)
            EXPECT_TRUE(messages.texts().join(u'|').contains(QString::fromUtf8(c.message)))
                << messages.texts().join(u'|').toStdString();
        for (const char* b : {"b_save", "b_Policierung", "b_Begleitschein"})
            if (c.readOnly)
                EXPECT_FALSE(SelfEnabled(B(b))) << b;
        EXPECT_FALSE(dm->IsLoading);
        EXPECT_TRUE(dm->IsCalculateValues);
        EXPECT_FALSE(w->GetLoadingMessageVisible());
    }
    // A read-only record refuses saving and issuing with the lock message.
    messages.clear();
    EXPECT_FALSE(kx->SaveBegleitschein(false, false));
    EXPECT_TRUE(messages.lastText().contains(QStringLiteral("Es ist kein Speichern möglich!")));
    messages.clear();
    kx->BtnPolicierung();
    EXPECT_TRUE(messages.lastText().contains(QStringLiteral("Es ist kein Speichern möglich!")));
    EXPECT_TRUE(Calls(QStringLiteral("SaveAntrag")).isEmpty());
}

TEST_F(HausratPoliceTest, FailedLoadKeepsRecordIdAndLock)
{
    const qint64 id = TransmittedApplication();
    ASSERT_GT(id, 0);
    EnterPolicyMode();
    kx->LoadAntragFromServer(id, 0);
    ASSERT_EQ(dm->CurAntragID, id);
    const QString name = Antrag()[QStringLiteral("name")].asString();
    const bool readOnly = dm->Schreibgeschuetzt;
    for (const char* method : {"SaveAntragLastOpened", "GetAntrag"}) {
        SCOPED_TRACE(method);
        ClearCalls();
        AddFault(QString::fromLatin1(method), 1, QStringLiteral("error"), QStringLiteral("Verbindung verloren"));
        messages.clear();
        kx->LoadAntragFromServer(id + 1000, 2);
        EXPECT_EQ(dm->CurAntragID, id);
        EXPECT_EQ(Antrag()[QStringLiteral("name")].asString(), name);
        EXPECT_EQ(dm->Schreibgeschuetzt, readOnly);
        EXPECT_TRUE(messages.texts().join(u'|').contains(QStringLiteral("konnte nicht geladen werden")))
            << messages.texts().join(u'|').toStdString();
        EXPECT_TRUE(Calls(QStringLiteral("SetAntragLock")).isEmpty());
        EXPECT_FALSE(dm->IsLoading);
        EXPECT_TRUE(dm->IsCalculateValues);
        EXPECT_FALSE(w->GetLoadingMessageVisible());
    }
}

// A record stored without its risk row (as an incomplete demo record) is refused with a
// German reason that names what is missing, never a text of the table layer; the record
// shown before stays with its lock, and the server holds no lock for the refused one.
TEST_F(HausratPoliceTest, ARecordWithoutItsRiskRowIsRefusedWithItsReasonAndLeavesNoLock)
{
    const qint64 id = TransmittedApplicationLoadedForIssue();
    ASSERT_GT(id, 0);
    const qint64 ohne = StoreWithoutRows(dm_start->Server(), mtKX24, Antrag(), dm->Maklerdaten_Policierung);
    ASSERT_GT(ohne, 0);
    const QString name = Antrag()[QStringLiteral("name")].asString();
    const double flaeche = Leistungen()[QStringLiteral("Wohnflaeche")].asFloat();
    messages.clear();
    ClearCalls();
    EXPECT_FALSE(kx->LoadAntragFromServer(ohne, 0));
    EXPECT_EQ(messages.texts().join(u'|').toStdString(),
              QStringLiteral("Der Vorgang %1 konnte nicht geladen werden: Zum Vorgang sind keine Risiko- und "
                             "Leistungsdaten gespeichert.\nDie bisher angezeigten Daten bleiben unverändert.")
                  .arg(ohne)
                  .toStdString());
    EXPECT_EQ(dm->CurAntragID, id);
    EXPECT_EQ(Antrag()[QStringLiteral("name")].asString(), name);
    EXPECT_EQ(Leistungen().recordCount(), 1);
    EXPECT_DOUBLE_EQ(Leistungen()[QStringLiteral("Wohnflaeche")].asFloat(), flaeche);
    EXPECT_FALSE(dm->IsLoading);
    EXPECT_TRUE(dm->IsCalculateValues);
    EXPECT_TRUE(Calls(QStringLiteral("SetAntragLock")).isEmpty());
    QString holder;
    EXPECT_FALSE(dm_start->Server().GetAntragLock(ohne, holder)) << holder.toStdString();
    ASSERT_TRUE(dm_start->Server().GetAntragLock(id, holder));
    EXPECT_EQ(holder, QStringLiteral("sb.mueller"));
}

// A step after the lock that fails leaves the record read-only and gives back only a lock
// that this load took.
TEST_F(HausratPoliceTest, AStepAfterTheLockThatFailsLeavesTheRecordReadOnly)
{
    const qint64 id = TransmittedApplication();
    ASSERT_GT(id, 0);
    EnterPolicyMode();
    ExpectStepAfterTheLockFailing(*kx, *dm, id, 0);
}

TEST_F(HausratPoliceTest, LoadShowsTheRecordAndItsSource)
{
    const qint64 id = TransmittedApplication();
    ASSERT_GT(id, 0);
    EnterPolicyMode();
    kx->LoadAntragFromServer(id, 0);
    EXPECT_EQ(C<QLineEdit>(QStringLiteral("e_PoliceQuell"))->text(),
              QString::number(id) + QStringLiteral(" | ") + Antrag()[QStringLiteral("Auftragsnummer")].asString() +
                  QStringLiteral(" | ") + Antrag()[QStringLiteral("MitgliedsNrGesamt")].asString());
    EXPECT_EQ(C<QLabel>(QStringLiteral("l_loadResult"))->text(), QStringLiteral("Erfolgreich."));
    EXPECT_EQ(C<QLabel>(QStringLiteral("l_antragID"))->text(), QStringLiteral("ID %1").arg(id));
    EXPECT_TRUE(C<TframeStatus>(QStringLiteral("frameStatus"))->l_zuletztGeoeffnet->text().endsWith(QStringLiteral("]")));
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(Pages()->isTabEnabled(i));
    EXPECT_GT(Brutto(), 0);
    EXPECT_FALSE(C<QWidget>(QStringLiteral("p_main"))->isHidden());

    // The member number goes to the clipboard, by button and by a right click.
    Set(Antrag(), {{"MitgliedsNr", QStringLiteral("654321")}});
    QApplication::clipboard()->clear();
    Click(QStringLiteral("b_copyMitgliedsnummer"));
    EXPECT_EQ(QApplication::clipboard()->text(), Antrag()[QStringLiteral("MitgliedsNrGesamt")].asString());
    QApplication::clipboard()->clear();
    Q_EMIT C<QWidget>(QStringLiteral("e_pol_MitgliedsNr"))->customContextMenuRequested(QPoint(2, 2));
    EXPECT_EQ(QApplication::clipboard()->text(), Antrag()[QStringLiteral("MitgliedsNrGesamt")].asString());
}

// Loading from either application source names the other processes of the policy
// holder, never the application just loaded.
TEST_F(HausratPoliceTest, LoadNamesOtherProcessesOfThePolicyHolderNotTheLoadedOne)
{
    const qint64 first = TransmittedApplication();
    const qint64 second = TransmittedApplication();
    ASSERT_GT(first, 0);
    ASSERT_NE(second, first);
    EnterPolicyMode();
    const QString prefix = QStringLiteral("Für den VN wurde bereits ein Vorgang angelegt: ");
    for (int quelle : {0, 1}) {
        SCOPED_TRACE(quelle);
        messages.clear();
        ClearCalls();
        kx->LoadAntragFromServer(second, quelle);
        ASSERT_EQ(dm->CurAntragID, second);
        const QJsonArray asked = Calls(QStringLiteral("ExistsAntragForVN"));
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked.at(0).toObject().value(QStringLiteral("args")).toArray().at(1).toInteger(), second);
        QString said;
        for (const QString& t : messages.texts())
            if (t.startsWith(prefix))
                said = t;
        ASSERT_FALSE(said.isEmpty()) << messages.texts().join(u'|').toStdString();
        QSet<qint64> named;
        for (const QRegularExpressionMatch& m :
             QRegularExpression(QStringLiteral("\\bAntrag (\\d+)\\b")).globalMatch(said))
            named.insert(m.captured(1).toLongLong());
        EXPECT_TRUE(named.contains(first)) << said.toStdString();
        EXPECT_FALSE(named.contains(second)) << said.toStdString();
    }
}

// ---------------------------------------------------------------------------------
// Repairs after a load

TEST_F(HausratPoliceTest, RepairsAfterLoad)
{
    const qint64 id = TransmittedApplication();
    ASSERT_GT(id, 0);
    EnterPolicyMode();
    kx->LoadAntragFromServer(id, 0);
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, QVariant>> set;
        std::vector<std::pair<const char*, QVariant>> expect;
    };
    const std::vector<Case> cases = {
        {"IBAN in Vierergruppen", {{"iban", QStringLiteral("DE02120300000000202051")}},
         {{"iban", QStringLiteral("DE02 1203 0000 0000 2020 51")}}},
        {"IBAN mit Leerzeichen bleibt", {{"iban", QStringLiteral("DE02 1203 0000 0000 2020 51")}},
         {{"iban", QStringLiteral("DE02 1203 0000 0000 2020 51")}}},
        {"Überweisungsfrist", {{"UeberweisungBisTage", QVariant()}}, {{"UeberweisungBisTage", 14}}},
        {"Beschriftungen", {{"SonstigeGebuehrenBeschriftung", QString()}, {"RisikozuschlagBeschriftung", QString()}},
         {{"SonstigeGebuehrenBeschriftung", QStringLiteral("Sonstige Gebühren")},
          {"RisikozuschlagBeschriftung", QStringLiteral("Risikozuschlag")}}},
        {"Versand per Post", {{"IstPolicenversandPerEmail", 0}, {"AusfertigungGebuehr", 0.0}},
         {{"IstPolicenversandPerEmail", 2}, {"AusfertigungGebuehr", 2.5}}},
        {"SEPA-Datum eines Antrags", {{"Status", 0}, {"SEPA_Datum", QVariant()}},
         {{"SEPA_Datum", DateOf(Antrag()[QStringLiteral("AntragDatum")].asDateTime())}}},
        {"Anrede", {{"GeschlechtTmp", QString()}, {"Geschlecht", 2}}, {{"GeschlechtTmp", QStringLiteral("Frau")}}},
        {"Tarif", {{"TarifID", 0}}, {{"TarifID", dm->StandardTarifID}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Set(Antrag(), {});
        Antrag().edit();
        for (const auto& [f, v] : c.set)
            Antrag()[QString::fromLatin1(f)].setValue(v);
        Antrag().post();
        kx->CorrectDataAfterLoad();
        for (const auto& [f, v] : c.expect)
            EXPECT_EQ(Antrag()[QString::fromLatin1(f)].value(), v) << f;
        EXPECT_EQ(Antrag().state(), TableState::Browse);
    }
    // The living area loses its fraction.
    Set(Leistungen(), {{"Wohnflaeche", 80.7}});
    kx->CorrectDataAfterLoad();
    EXPECT_EQ(Leistungen()[QStringLiteral("Wohnflaeche")].asFloat(), 80.0);
    // Rates that cannot load stop the repairs with the message.
    AddFault(QStringLiteral("GetPraemien"), 1, QStringLiteral("error"), QStringLiteral("weg"));
    Set(Antrag(), {{"UeberweisungBisTage", QVariant()}});
    messages.clear();
    kx->CorrectDataAfterLoad();
    EXPECT_TRUE(messages.texts().contains(QStringLiteral("Fehler beim Laden der Leistungen! Bitte starten Sie das Programm neu!")));
    EXPECT_TRUE(Antrag()[QStringLiteral("UeberweisungBisTage")].isNull());
}

// Look at 1280×800: every value that a field of the policy page shows is readable whole,
// from its start (written to ZL24_SHOT_DIR when set).
TEST_F(HausratPoliceTest, EveryFieldOfThePolicyPageShowsItsValueWholeFromItsStart)
{
    w->resize(1280, 800);
    const qint64 id = TransmittedApplicationLoadedForIssue();
    ASSERT_GT(id, 0);
    // The IBAN comes back in groups of four, longer than its mask's first screen.
    ASSERT_EQ(C<QLineEdit>(QStringLiteral("e_pol_iban"))->text().left(4), QStringLiteral("DE02"));
    Pages()->setCurrentIndex(4);
    QCoreApplication::processEvents();
    ExpectEveryValueReadable(Pages()->widget(4), QStringLiteral("kx_police"));
}

// ---------------------------------------------------------------------------------
// Buttons by status and settlement period; reactivation

TEST_F(HausratPoliceTest, ButtonStatesByStatusAndClockWithReactivation)
{
    const qint64 id = TransmittedApplication();
    ASSERT_GT(id, 0);
    EnterPolicyMode();
    kx->LoadAntragFromServer(id, 0);
    ASSERT_FALSE(dm->Schreibgeschuetzt);
    const TDateTime beginn = EncodeDate(2026, 3, 10);   // settlement period 2 March to 1 April
    struct Case {
        int status, grund;
        const char* mitglied;
        TDateTime heute;
        bool save, policierung, brief, mark;
    };
    const Case cases[] = {
        {0, 0, "", EncodeDate(2026, 3, 20), false, false, true, false},
        {10, 0, "123456", EncodeDate(2026, 3, 20), true, true, true, false},
        {20, 0, "123456", EncodeDate(2026, 4, 1), true, true, true, false},
        {20, 0, "123456", EncodeDate(2026, 4, 2), true, false, false, true},
        {20, 3, "123456", EncodeDate(2026, 6, 1), true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + "/" + std::to_string(c.grund) + "/" + FormatDateTime(QStringLiteral("dd.mm.yyyy"), c.heute).toStdString());
        ScopedClock clock(c.heute + 0.5);
        Set(Antrag(), {{"Status", c.status}, {"vertragsbeginn", beginn}, {"MitgliedsNr", QString::fromLatin1(c.mitglied)}});
        Set(Antrag(), {{"Ausfertigungsgrund", c.grund}});
        kx->AusfertigungsgrundChanged();
        EXPECT_EQ(SelfEnabled(B("b_save")), c.save);
        EXPECT_EQ(SelfEnabled(B("b_Policierung")), c.policierung);
        EXPECT_EQ(SelfEnabled(B("b_Begleitschein")), c.brief);
        EXPECT_EQ(!C<QWidget>(QStringLiteral("shape_reaktivatePolicierung"))->isHidden(), c.mark);
    }

    // Reactivation: three clicks each less than a second apart ask; a pause starts again.
    QWidget* mark = C<QWidget>(QStringLiteral("shape_reaktivatePolicierung"));
    TDateTime t = EncodeDate(2026, 4, 2) + 0.5;
    ScopedClock clock([&t] { return t; });
    Set(Antrag(), {{"Status", 20}, {"MitgliedsNr", QStringLiteral("123456")}});
    Set(Antrag(), {{"Ausfertigungsgrund", 0}});
    kx->AusfertigungsgrundChanged();
    ASSERT_FALSE(mark->isHidden());
    auto click = [&](double seconds) {
        t += seconds / 86400.0;
        QTest::mouseClick(mark, Qt::LeftButton);
    };
    messages.clear();
    click(0);
    click(0.5);
    click(1.2);   // a pause: counting starts again
    click(0.3);
    EXPECT_TRUE(messages.requests().empty());
    messages.answer(MsgButton::No);
    click(0.3);
    ASSERT_EQ(messages.requests().size(), 1u);
    EXPECT_TRUE(messages.lastText().startsWith(QStringLiteral("Achtung, wir befinden uns außerhalb des letzten Abrechnungszeitraumes.")));
    EXPECT_FALSE(SelfEnabled(B("b_Policierung")));
    messages.answer(MsgButton::Yes);
    click(0.1);
    click(0.1);
    click(0.1);
    EXPECT_TRUE(SelfEnabled(B("b_Policierung")));
    EXPECT_TRUE(SelfEnabled(B("b_Begleitschein")));

    // A read-only record: the mark is hidden and clicks on it do nothing.
    dm->Schreibgeschuetzt = true;
    kx->AusfertigungsgrundChanged();
    EXPECT_TRUE(mark->isHidden());
    EXPECT_FALSE(SelfEnabled(B("b_Policierung")));
}

TEST_F(HausratPoliceTest, ResetMenuAndManualFirstPremiumEnd)
{
    const qint64 id = TransmittedApplication();
    ASSERT_GT(id, 0);
    EnterPolicyMode();
    kx->LoadAntragFromServer(id, 0);
    GoTo(4);
    auto* menu = kx->findChild<QMenu*>(QStringLiteral("pm_datum"));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().front()->text(), QStringLiteral("Zurücksetzen"));
    Set(Antrag(), {{"ErstbeitragBisManualChanged", true}});
    kx->ShowErweiterterErstbeitrag();
    EXPECT_TRUE(C<QWidget>(QStringLiteral("e_Erstbeitragbis"))->styleSheet().contains(QStringLiteral("red")));
    menu->actions().front()->trigger();
    EXPECT_FALSE(Antrag()[QStringLiteral("ErstbeitragBisManualChanged")].asBoolean());
    EXPECT_FALSE(C<QWidget>(QStringLiteral("e_Erstbeitragbis"))->styleSheet().contains(QStringLiteral("red")));
}

// An entry in "Erstbeitrag bis" is held against the date the field held before it: the
// same day asks nothing, another one asks; No takes the entry back, Yes makes it a manual
// date. With an extended first premium the date shown beside the editor is a month later:
// No still gives back the date the field held, not that one.
TEST_F(HausratPoliceTest, FirstPremiumDateEntryIsHeldAgainstTheDateBefore)
{
    const qint64 id = TransmittedApplicationLoadedForIssue();
    ASSERT_GT(id, 0);
    GoTo(4);
    w->activateWindow();
    ASSERT_TRUE(WaitFor([this] { return QApplication::activeWindow() == w; }));
    ASSERT_FALSE(Antrag()[QStringLiteral("Erstbeitragbis")].isNull());
    const QString frage = QStringLiteral("Möchten Sie wirklich das Datum „Erstbeitrag bis“ manuell korrigieren?");
    for (const auto& r : kErstbeitragBisFaelle) {
        SCOPED_TRACE(r.name);
        dm->IsLoading = true;
        Set(Antrag(), {{"ErstbeitragBisManualChanged", false},
                       {"Zahlart", 2},
                       {"Zahlweise", r.erweitert ? 4 : 1},
                       {"AbbuchungTag", r.erweitert ? 5 : 1}});
        dm->IsLoading = false;
        kx->ShowErweiterterErstbeitrag();
        ASSERT_EQ(dm->GetErweiterterErstbeitrag(), r.erweitert);
        const TDateTime vorher = DateOf(Antrag()[QStringLiteral("Erstbeitragbis")].asDateTime());
        messages.clear();
        if (r.gefragt)
            messages.answer(r.antwort);
        C<QWidget>(QStringLiteral("e_Referenznummer"))->setFocus();
        Type(QStringLiteral("e_Erstbeitragbis"), FormatDateTime(QStringLiteral("dd.mm.yyyy"), vorher + r.tage));
        EXPECT_EQ(messages.texts().contains(frage), r.gefragt) << messages.texts().join(u'|').toStdString();
        EXPECT_EQ(Antrag()[QStringLiteral("ErstbeitragBisManualChanged")].asBoolean(), r.manuell);
        EXPECT_EQ(DateOf(Antrag()[QStringLiteral("Erstbeitragbis")].asDateTime()), r.manuell ? vorher + r.tage : vorher);
    }
}

// ---------------------------------------------------------------------------------
// Save, letter, policy

TEST_F(HausratPoliceTest, SaveAndLetterWithFailures)
{
    const qint64 id = TransmittedApplicationLoadedForIssue();
    ASSERT_GT(id, 0);
    ASSERT_EQ(Antrag()[QStringLiteral("Status")].asInteger(), 0);

    // The server refuses the save: status, contract status and letter date go back, nothing else runs.
    ClearCalls();
    AddFault(QStringLiteral("SaveAntrag"), 1, QStringLiteral("false"), QStringLiteral("Gesperrt"));
    MailAnswers({});
    messages.answer(MsgButton::Yes);
    EXPECT_FALSE(kx->SaveBegleitschein(true, true)) << messages.texts().join(u'|').toStdString();
    EXPECT_EQ(Antrag()[QStringLiteral("Status")].asInteger(), 0);
    EXPECT_TRUE(Antrag()[QStringLiteral("Datum_Begleitscheindruck")].isNull());
    EXPECT_TRUE(PdfFiles().isEmpty());
    EXPECT_TRUE(dialogs.isEmpty());
    EXPECT_FALSE(w->GetLoadingMessageVisible());

    // Reason 0: letter printed and opened, receipt mail shown, the wait message closed
    // before it (it would cover the mail window's buttons).
    messages.clear();
    ClearCalls();
    dialogs.clear();
    dialogsUnderWait.clear();
    MailAnswers({true});
    EXPECT_TRUE(SaveWithLetter()) << messages.texts().join(u'|').toStdString();
    EXPECT_EQ(Antrag()[QStringLiteral("Status")].asInteger(), 10);
    EXPECT_EQ(Calls(QStringLiteral("SaveAntrag")).size(), 1);
    ASSERT_EQ(PdfFiles().size(), 1);
    EXPECT_TRUE(PdfFiles().front().startsWith(QStringLiteral("Begleitschein ")));
    EXPECT_EQ(dialogs, QStringList{QStringLiteral("zl24::Tf_email_EingangsBestaetigung")});
    EXPECT_TRUE(dialogsUnderWait.isEmpty()) << dialogsUnderWait.join(u',').toStdString();
    EXPECT_GT(dm->CurAntragID, 0);

    // Letter template missing and a refund of 120 EUR: the contract is saved, no letter,
    // no receipt mail, and the refund is reported to the revision all the same.
    QFile::remove(vorlagen + QStringLiteral("/Vorlage_Begleitschein_KX24.fr3"));
    QDir(dokumente).removeRecursively();
    dialogs.clear();
    messages.clear();
    ClearCalls();
    const double gebuehren =
        Antrag()[QStringLiteral("AusfertigungGebuehr")].asFloat() + Antrag()[QStringLiteral("SonstigeGebuehren")].asFloat();
    Set(Antrag(), {{"ErstbeitragManuell", -120.0 - gebuehren}});
    dm->RefreshAntrag();
    ASSERT_NEAR(Antrag()[QStringLiteral("Erstbeitrag")].asFloat(), -120.0, 0.005);
    EXPECT_TRUE(SaveWithLetter()) << messages.texts().join(u'|').toStdString();
    EXPECT_EQ(Calls(QStringLiteral("SaveAntrag")).size(), 1);
    EXPECT_TRUE(PdfFiles().isEmpty());
    EXPECT_TRUE(dialogs.isEmpty());
    EXPECT_TRUE(messages.texts().join(u'|').contains(QStringLiteral("Vorlage_Begleitschein_KX24.fr3")));
    bool revision = false;
    for (const QJsonValue& call : Calls(QStringLiteral("GetEmail")))
        revision = revision || Arg(call, 0).toString() == QStringLiteral("INFO_REVISION");
    EXPECT_TRUE(revision) << QJsonDocument(Calls(QStringLiteral("GetEmail"))).toJson().toStdString();
    ASSERT_TRUE(InstallTemplate(QStringLiteral("Begleitschein")));
    Set(Antrag(), {{"ErstbeitragManuell", 0.0}});

    // Reason 27: no letter, no receipt mail.
    QDir(dokumente).removeRecursively();
    dialogs.clear();
    Set(Antrag(), {{"Ausfertigungsgrund", 27}, {"AenderungAb", Antrag()[QStringLiteral("vertragsbeginn")].value()},
                   {"Eingangsdatum", Date()}});
    EXPECT_TRUE(SaveWithLetter()) << messages.texts().join(u'|').toStdString();
    EXPECT_TRUE(PdfFiles().isEmpty());
    EXPECT_TRUE(dialogs.isEmpty());

    // "Speichern": success is said only after a save.
    Set(Antrag(), {{"Ausfertigungsgrund", 1}});
    Set(Antrag(), {{"AenderungAb", Antrag()[QStringLiteral("vertragsbeginn")].value()}, {"Eingangsdatum", Date()}});
    messages.clear();
    AddFault(QStringLiteral("SaveAntrag"), 1, QStringLiteral("error"), QStringLiteral("Verbindung verloren"));
    Click(QStringLiteral("b_save"));
    EXPECT_FALSE(messages.texts().contains(QStringLiteral("Speichern erfolgreich!")));
    messages.clear();
    Click(QStringLiteral("b_save"));
    EXPECT_TRUE(messages.texts().contains(QStringLiteral("Speichern erfolgreich!"))) << messages.texts().join(u'|').toStdString();
}

TEST_F(HausratPoliceTest, PolicyIssueMarksPrintAndDispatchOnlyWhenTheyHappened)
{
    const qint64 id = TransmittedApplicationLoadedForIssue();
    ASSERT_GT(id, 0);
    MailAnswers({true});
    ASSERT_TRUE(SaveWithLetter()) << messages.texts().join(u'|').toStdString();
    Set(Antrag(), {{"IstPolicenversandPerEmail", 1}, {"AusfertigungGebuehr", 0.0}, {"SonstigeGebuehren", 0.0}});
    // The contract XML goes to the FTP server of the test run and a folder of its own.
    SharedFtp peer = SharedFtp::Get();
    ASSERT_TRUE(peer.ok()) << "the FTP peer of the test run is not running (start the tests through ctest)";
    dm->FtpEinstellungen = peer.settings;
    QDir().mkpath(peer.root + QStringLiteral("/kx24/vertraege_gvo"));
    QTemporaryDir xmlOrdner;
    dm_start->Pfad_XML_Export = xmlOrdner.path();
    const QString tz = QStringLiteral("zl24::Tf_email_Policierung");
    const QString courtage = QStringLiteral("zl24::Tf_email_daten");

    struct Case {
        const char* name;
        const char* saveFault;  // SaveAntrag answers with this fault; empty: as the server does
        bool templateMissing;
        double sonstige;        // other fees: the commission mail
        int policyMailAnswer;   // result of Tf_email_Policierung
        bool firma;
        int status;             // locally and on the server afterwards
        bool printed, sent;
        QStringList windows;
        int xml;                // XML files written by this row
        bool uploadFails = false;   // the FTP server cannot be reached
        const char* xmlSatz = "";   // without the policy PDF: what the closing message says of the XML
        int boxen = -1;             // messages shown in all (-1: not counted)
    };
    const Case cases[] = {
        // The server refuses or fails the save: nothing of the issue happens.
        {"SaveAntrag abgelehnt", "false", false, 5.0, int(MsgButton::Yes), false, 10, false, false, {}, 0},
        {"SaveAntrag Fehler", "error", false, 5.0, int(MsgButton::Yes), false, 10, false, false, {}, 0},
        // Without the policy PDF: saved as policy, the XML and the commission mail all the same.
        {"Vorlage fehlt", "", true, 5.0, 0, false, 20, false, false, {courtage}, 1, false,
         " Die XML-Datei des Vertrags wurde erstellt."},
        // The XML is written but its upload fails: the closing message says so and why,
        // beside the message of the missing template; nothing else.
        {"Vorlage fehlt, Upload scheitert", "", true, 5.0, 0, false, 20, false, false, {courtage}, 1, true,
         " Die XML-Datei des Vertrags wurde geschrieben, aber nicht übertragen.", 2},
        // With the policy PDF: one message, the module's, which says why.
        {"Upload scheitert", "", false, 0.0, int(MsgButton::No), false, 20, true, false, {tz}, 1, true, "", 1},
        {"Mail Nein", "", false, 0.0, int(MsgButton::No), false, 20, true, false, {tz}, 1},
        {"Mail Ja", "", false, 0.0, int(MsgButton::Yes), false, 20, true, true, {tz}, 1},
        {"Firma ohne Geburtsdatum", "", false, 0.0, int(MsgButton::Yes), true, 20, true, false, {}, 1},
    };
    const int ftpPort = dm->FtpEinstellungen->port;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Set(Antrag(), {{"PoliceGedrucktAm", QVariant()}, {"PoliceGedrucktDurch", QVariant()},
                       {"PoliceVersendetAm", QVariant()}, {"PoliceVersendetDurch", QVariant()},
                       {"SonstigeGebuehren", c.sonstige}});
        if (c.firma) {
            Set(Antrag(), {{"Geschlecht", 3}});   // clears the names in policy mode
            Set(Antrag(), {{"name", QStringLiteral("Weber Hausverwaltung GmbH")}, {"geburtsdatum", QVariant()}});
        }
        if (c.templateMissing)
            QFile::remove(vorlagen + QStringLiteral("/Vorlage_Police_KX24.fr3"));
        ClearCalls();
        if (*c.saveFault)
            AddFault(QStringLiteral("SaveAntrag"), 1, QString::fromLatin1(c.saveFault), QStringLiteral("Datenbank nicht erreichbar"));
        QDir(dokumente).removeRecursively();
        for (const QString& x : QDir(xmlOrdner.path()).entryList({QStringLiteral("*.xml")}, QDir::Files))
            QFile::remove(xmlOrdner.path() + u'/' + x);
        dialogs.clear();
        dialogsUnderWait.clear();
        messages.clear();
        const int answer = c.policyMailAnswer;
        dialogAnswer = [answer](QDialog&) { return answer; };
        dm->FtpEinstellungen->port = c.uploadFails ? ClosedPort() : ftpPort;
        kx->BtnPolicierung();
        dm->FtpEinstellungen->port = ftpPort;
        ClearFaults();
        EXPECT_EQ(Antrag()[QStringLiteral("Status")].asInteger(), c.status) << messages.texts().join(u'|').toStdString();
        EXPECT_EQ(ServerStatus(dm->CurAntragID), c.status);
        EXPECT_EQ(!Antrag()[QStringLiteral("PoliceGedrucktAm")].isNull(), c.printed) << messages.texts().join(u'|').toStdString();
        EXPECT_EQ(Antrag()[QStringLiteral("PoliceGedrucktDurch")].asString(), c.printed ? clerk : QString());
        EXPECT_EQ(!Antrag()[QStringLiteral("PoliceVersendetAm")].isNull(), c.sent);
        EXPECT_EQ(dialogs, c.windows);
        // No mail window opens under the wait message.
        EXPECT_TRUE(dialogsUnderWait.isEmpty()) << dialogsUnderWait.join(u',').toStdString();
        EXPECT_EQ(PdfFiles().filter(QStringLiteral("PK-")).size(), c.printed ? 1 : 0) << PdfFiles().join(u',').toStdString();
        EXPECT_EQ(QDir(xmlOrdner.path()).entryList({QStringLiteral("*.xml")}, QDir::Files).size(), c.xml);
        if (c.status < 20)
            EXPECT_TRUE(Calls(QStringLiteral("PrepareEmail")).isEmpty());
        if (c.templateMissing) {
            const QString all = messages.texts().join(u'|');
            EXPECT_TRUE(all.contains(QStringLiteral("Vorlage_Police_KX24.fr3"))) << all.toStdString();
            EXPECT_TRUE(messages.lastText().contains(QStringLiteral("das Policen-Dokument konnte aber nicht erstellt werden; "
                                                                    "es wurde keine E-Mail mit der Police versandt.")))
                << messages.lastText().toStdString();
            EXPECT_TRUE(messages.lastText().contains(QStringLiteral("versandt.") + QString::fromUtf8(c.xmlSatz)))
                << messages.lastText().toStdString();
            ASSERT_TRUE(InstallTemplate(QStringLiteral("Police")));
        }
        if (c.uploadFails) {
            // Why the upload failed is told once, in a message that does not call the written file a failure.
            const QString all = messages.texts().join(u'|');
            EXPECT_EQ(all.count(QStringLiteral("konnte aber nicht übertragen werden: ")), 1) << all.toStdString();
            EXPECT_FALSE(all.contains(QStringLiteral("Fehler beim Erzeugen der XML"))) << all.toStdString();
        }
        if (c.boxen >= 0)
            EXPECT_EQ(messages.texts().size(), c.boxen) << messages.texts().join(u'|').toStdString();
        if (c.firma)
            EXPECT_TRUE(messages.texts().join(u'|').contains(QStringLiteral("Ohne Geburtsdatum")));
        if (c.sent) {
            // The protected copy opens with the birth date.
            const QString copy = dokumente + QStringLiteral("/Versicherungsbestätigung ") +
                                 Antrag()[QStringLiteral("MitgliedsNrGesamt")].asString() + QStringLiteral(".pdf");
            EXPECT_FALSE(PdfText(copy, QStringLiteral("30011988")).isEmpty()) << copy.toStdString();
        }
        EXPECT_FALSE(w->GetLoadingMessageVisible());
    }
}

TEST_F(HausratPoliceTest, CommissionMailWhenFeesDiffer)
{
    const qint64 id = TransmittedApplicationLoadedForIssue();
    ASSERT_GT(id, 0);
    MailAnswers({true});
    ASSERT_TRUE(SaveWithLetter());
    struct Case {
        int versand;
        double gebuehr, sonstige;
        bool mail;
    };
    const Case cases[] = {
        {2, 2.5, 0, false}, {2, 0, 0, true}, {1, 0, 0, false}, {1, 2.5, 0, true}, {2, 2.5, 10, true}, {1, 0, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(c.versand).arg(c.gebuehr).arg(c.sonstige).toStdString());
        Set(Antrag(), {{"IstPolicenversandPerEmail", c.versand}, {"AusfertigungGebuehr", c.gebuehr},
                       {"SonstigeGebuehren", c.sonstige}});
        dialogs.clear();
        dialogsUnderWait.clear();
        dialogAnswer = [](QDialog&) { return int(MsgButton::No); };
        kx->BtnPolicierung();
        EXPECT_EQ(dialogs.contains(QStringLiteral("zl24::Tf_email_daten")), c.mail) << dialogs.join(u',').toStdString();
        // By post no policy mail comes first: the commission mail alone opens without the wait message.
        EXPECT_TRUE(dialogsUnderWait.isEmpty()) << dialogsUnderWait.join(u',').toStdString();
    }
}

// A contract stored without living area and premium (as an incomplete record comes from
// elsewhere) computes an annual premium of 0: the policy issue says so and issues nothing;
// the server keeps its status.
TEST_F(HausratPoliceTest, PolicyWhosePremiumComputesToZeroIsNotIssued)
{
    ASSERT_GT(TransmittedApplicationLoadedForIssue(), 0);
    MailAnswers({true});
    ASSERT_TRUE(SaveWithLetter()) << messages.texts().join(u'|').toStdString();
    const qint64 id = dm->CurAntragID;
    ASSERT_EQ(ServerStatus(id), 10);
    auto null = [](wire::OrderedObject o, const QStringList& felder) {
        for (auto& [name, wert] : o)
            if (felder.contains(name, Qt::CaseInsensitive) ||
                (name.startsWith(u'c') && name.contains(QStringLiteral("beitrag"), Qt::CaseInsensitive)))
                wert = QJsonValue(0);
        return o;
    };
    const wire::OrderedObject antrag =
        null(DataSetRecordToJsonPairs(Antrag()), {QStringLiteral("GesamtsummeJahr"), QStringLiteral("GesamtsummeZahlweise")});
    const wire::OrderedObject leistung = null(DataSetRecordToJsonPairs(Leistungen()), {QStringLiteral("Wohnflaeche")});
    qint64 neu = 0;
    ASSERT_TRUE(dm_start->Server().SaveAntrag(mtKX24, id, antrag, {leistung},
                                              DataSetRecordToJsonPairs(dm->Maklerdaten_Policierung), 0, false, neu));
    LoadForIssue(id);
    ASSERT_EQ(dm->CurAntragID, id);
    ASSERT_DOUBLE_EQ(Antrag()[QStringLiteral("GesamtsummeJahr")].asFloat(), 0);
    dialogs.clear();
    messages.clear();
    ClearCalls();
    kx->BtnPolicierung();
    EXPECT_TRUE(messages.texts().contains(
        QStringLiteral("Der Jahresbeitrag ist 0,00 €, es fehlen Angaben zum Beitrag. Die Police kann nicht erstellt werden!")))
        << messages.texts().join(u'|').toStdString();
    EXPECT_TRUE(Calls(QStringLiteral("SaveAntrag")).isEmpty());
    EXPECT_EQ(ServerStatus(id), 10);
    EXPECT_EQ(Antrag()[QStringLiteral("Status")].asInteger(), 10);
    EXPECT_TRUE(Antrag()[QStringLiteral("PoliceGedrucktAm")].isNull());
    EXPECT_TRUE(dialogs.isEmpty()) << dialogs.join(u',').toStdString();
}

TEST_F(HausratPoliceTest, DispatchDateWhoseSaveFailsStaysForTheNextSave)
{
    const qint64 id = TransmittedApplicationLoadedForIssue();
    ASSERT_GT(id, 0);
    QTemporaryDir xmlOrdner;
    ReadyForIssue(xmlOrdner);
    ASSERT_FALSE(HasFatalFailure());
    Set(Antrag(), {{"IstPolicenversandPerEmail", 1}, {"AusfertigungGebuehr", 0.0}, {"SonstigeGebuehren", 0.0}});

    // The policy mail goes out; the third save of the issue, the one of the dispatch
    // date, loses its connection.
    dialogAnswer = [](QDialog&) { return int(MsgButton::Yes); };
    dialogs.clear();
    messages.clear();
    ClearCalls();
    AddFault(QStringLiteral("SaveAntrag"), 3, QStringLiteral("drop"));
    kx->BtnPolicierung();
    ClearFaults();
    ASSERT_EQ(dialogs, QStringList{QStringLiteral("zl24::Tf_email_Policierung")});
    EXPECT_EQ(Calls(QStringLiteral("SaveAntrag")).size(), 3);
    // One message: the mail went out, the date is not stored yet, and why.
    ASSERT_EQ(messages.texts().size(), 1) << messages.texts().join(u'|').toStdString();
    EXPECT_TRUE(messages.lastText().startsWith(
        QStringLiteral("Die Police wurde per E-Mail versandt, das Versanddatum („Police an Kunde gesendet am“) ist aber "
                       "noch nicht gespeichert.")))
        << messages.lastText().toStdString();
    EXPECT_TRUE(messages.lastText().contains(QStringLiteral("\nFehler beim Upload der Daten: "))) << messages.lastText().toStdString();
    // The window keeps the date; the server does not have it yet.
    ASSERT_FALSE(Antrag()[QStringLiteral("PoliceVersendetAm")].isNull());
    const TDateTime versendet = Antrag()[QStringLiteral("PoliceVersendetAm")].asDateTime();
    EXPECT_EQ(Antrag()[QStringLiteral("PoliceVersendetDurch")].asString(), clerk);
    EXPECT_TRUE(ServerAntragFeld(dm_start->Server(), 1, dm->CurAntragID, QStringLiteral("PoliceVersendetAm")).isNull());
    EXPECT_EQ(Antrag()[QStringLiteral("Status")].asInteger(), 20);

    // "Speichern" stores it.
    messages.clear();
    Click(QStringLiteral("b_save"));
    ASSERT_TRUE(messages.texts().contains(QStringLiteral("Speichern erfolgreich!"))) << messages.texts().join(u'|').toStdString();
    const QVariant gespeichert = ServerAntragFeld(dm_start->Server(), 1, dm->CurAntragID, QStringLiteral("PoliceVersendetAm"));
    ASSERT_FALSE(gespeichert.isNull());
    EXPECT_NEAR(gespeichert.toDouble(), versendet, 1.0 / 86400);
    EXPECT_EQ(ServerAntragFeld(dm_start->Server(), 1, dm->CurAntragID, QStringLiteral("PoliceVersendetDurch")).toString(), clerk);
}

TEST_F(HausratPoliceTest, PrintDateWhoseSaveFailsStaysForTheNextSave)
{
    const qint64 id = TransmittedApplicationLoadedForIssue();
    ASSERT_GT(id, 0);
    QTemporaryDir xmlOrdner;
    ReadyForIssue(xmlOrdner);
    ASSERT_FALSE(HasFatalFailure());
    dialogAnswer = [](QDialog&) { return int(MsgButton::Yes); };
    const QString server = QStringLiteral("PoliceGedrucktAm");
    struct Case {
        const char* name;
        int versand;           // 1 e-mail, 2 post
        double gebuehr;        // the standard fee of the dispatch kind: no commission mail
        int saves;             // saves of the issue
        bool storedLater;      // a later save of the issue (the dispatch date's) takes the date along
        QStringList windows;
    };
    const Case cases[] = {
        {"per Post", 2, 2.5, 2, false, {}},
        {"per E-Mail", 1, 0.0, 3, true, {QStringLiteral("zl24::Tf_email_Policierung")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No print or dispatch date, here and on the server.
        Set(Antrag(), {{"PoliceGedrucktAm", QVariant()}, {"PoliceGedrucktDurch", QVariant()},
                       {"PoliceVersendetAm", QVariant()}, {"PoliceVersendetDurch", QVariant()},
                       {"IstPolicenversandPerEmail", c.versand}, {"AusfertigungGebuehr", c.gebuehr},
                       {"SonstigeGebuehren", 0.0}});
        messages.clear();
        Click(QStringLiteral("b_save"));
        ASSERT_TRUE(messages.texts().contains(QStringLiteral("Speichern erfolgreich!"))) << messages.texts().join(u'|').toStdString();
        ASSERT_TRUE(ServerAntragFeld(dm_start->Server(), 1, dm->CurAntragID, server).isNull());
        for (const QString& x : QDir(xmlOrdner.path()).entryList({QStringLiteral("*.xml")}, QDir::Files))
            QFile::remove(xmlOrdner.path() + u'/' + x);

        // The policy is printed; the second save of the issue, the one of the print date,
        // loses its connection.
        dialogs.clear();
        messages.clear();
        ClearCalls();
        AddFault(QStringLiteral("SaveAntrag"), 2, QStringLiteral("drop"));
        kx->BtnPolicierung();
        ClearFaults();
        EXPECT_EQ(Calls(QStringLiteral("SaveAntrag")).size(), c.saves);
        // One message: the policy is printed, its date is not stored yet, and why.
        ASSERT_EQ(messages.texts().size(), 1) << messages.texts().join(u'|').toStdString();
        EXPECT_TRUE(messages.lastText().startsWith(QStringLiteral(
            "Die Police wurde gedruckt, das Druckdatum („Police gedruckt am“) ist aber noch nicht gespeichert. Es bleibt "
            "im Vertrag eingetragen und wird mit dem nächsten Speichern übertragen")))
            << messages.lastText().toStdString();
        EXPECT_TRUE(messages.lastText().contains(QStringLiteral("\nFehler beim Upload der Daten: "))) << messages.lastText().toStdString();
        // The issue goes on: policy, contract XML, policy mail.
        EXPECT_EQ(ServerStatus(dm->CurAntragID), 20);
        EXPECT_EQ(QDir(xmlOrdner.path()).entryList({QStringLiteral("*.xml")}, QDir::Files).size(), 1);
        EXPECT_EQ(dialogs, c.windows);
        // The window keeps the date for the next save.
        ASSERT_FALSE(Antrag()[server].isNull());
        const TDateTime gedruckt = Antrag()[server].asDateTime();
        EXPECT_EQ(Antrag()[QStringLiteral("PoliceGedrucktDurch")].asString(), clerk);
        if (!c.storedLater) {
            EXPECT_TRUE(ServerAntragFeld(dm_start->Server(), 1, dm->CurAntragID, server).isNull());
            messages.clear();
            Click(QStringLiteral("b_save"));
            ASSERT_TRUE(messages.texts().contains(QStringLiteral("Speichern erfolgreich!"))) << messages.texts().join(u'|').toStdString();
        }
        const QVariant gespeichert = ServerAntragFeld(dm_start->Server(), 1, dm->CurAntragID, server);
        ASSERT_FALSE(gespeichert.isNull());
        EXPECT_NEAR(gespeichert.toDouble(), gedruckt, 1.0 / 86400);
        EXPECT_EQ(ServerAntragFeld(dm_start->Server(), 1, dm->CurAntragID, QStringLiteral("PoliceGedrucktDurch")).toString(), clerk);
    }
}

TEST_F(HausratPoliceTest, TotalWarningOnALoadedPolicy)
{
    // A contract on the server (as the back office stores policies).
    CompleteApplication();
    ASSERT_TRUE(kx->CheckAntrag());
    ASSERT_TRUE(dm->CreateAuftragsnummer(QStringLiteral("12345-67")));
    const qint64 saved = dm->SendAntragToServer(1, Tdm_start::GetClientCode(), 0, true);
    ASSERT_GT(saved, 0);
    const double gespeichert = Antrag()[QStringLiteral("GesamtsummeZahlweise")].asFloat();
    kx->Antrag_New();
    EnterPolicyMode();
    kx->LoadAntragFromServer(saved, 2);
    // The stored total equals the recalculated one: no warning.
    EXPECT_DOUBLE_EQ(Antrag()[QStringLiteral("GesamtsummeZahlweise")].asFloat(), gespeichert);
    EXPECT_FALSE(messages.texts().join(u'|').contains(QStringLiteral("Gesamtbetrag (Zahlweise)")))
        << messages.texts().join(u'|').toStdString();
    const double neu = Antrag()[QStringLiteral("GesamtsummeZahlweise")].asFloat();

    // The server answers with a stored total of 5 EUR.
    DataSetListPtr list = dm_start->Server().GetAntrag(1, saved);
    MemTable* police = list->findTable(QStringLiteral("Police"));
    ASSERT_NE(police, nullptr);
    police->first();
    police->edit();
    (*police)[QStringLiteral("GesamtsummeZahlweise")].setAsFloat(5.0);
    police->post();
    AnswerNext(QStringLiteral("GetAntrag"), *list);
    messages.clear();
    kx->LoadAntragFromServer(saved, 2);
    EXPECT_TRUE(messages.texts().contains(QStringLiteral("Achtung, der Gesamtbetrag (Zahlweise) hat sich von [05,00 €] auf [") +
                                          FormatFloat(QStringLiteral("##,#00.00 €"), neu) +
                                          QStringLiteral("] geändert. Bitte prüfen!")))
        << messages.texts().join(u'|').toStdString();
}

// ---------------------------------------------------------------------------------
// Contract XML on the FTP server of the test run

TEST_F(HausratPoliceTest, ContractXmlFolderAndUploadRule)
{
    SharedFtp peer = SharedFtp::Get();
    ASSERT_TRUE(peer.ok()) << "the FTP peer of the test run is not running (start the tests through ctest)";
    dm->FtpEinstellungen = peer.settings;
    CompleteApplication();
    const QString nummer = QStringLiteral("%1").arg(getpid() % 900000 + 100000);
    Set(Antrag(), {{"Mitgliedsprefix", QStringLiteral("KX2025")}, {"MitgliedsNr", nummer}, {"name", QStringLiteral("Weber")}});
    Set(dm->Maklerdaten_Policierung, {});
    QTemporaryDir policen, briefe;
    dm_start->Pfad_XML_Export = policen.path();
    dm_start->Pfad_XML_Export_Belgeitschein = briefe.path();
    auto remote = [&peer](const QString& dir) {
        return QDir(peer.root + QStringLiteral("/kx24/vertraege_gvo")).entryList({QStringLiteral("*.xml")}, QDir::Files).filter(dir);
    };
    struct Case {
        int status, wiedervorlage;
        bool upload;
    };
    const Case cases[] = {{20, 0, true}, {10, 1, true}, {10, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + "/" + std::to_string(c.wiedervorlage));
        QDir().mkpath(peer.root + QStringLiteral("/kx24/vertraege_gvo"));
        // Resubmission: a contract start still ahead.
        Set(Antrag(), {{"Status", c.status}, {"vertragsbeginn", c.wiedervorlage ? Date() + 30 : Date() - 1}});
        const int ist = Antrag()[QStringLiteral("IstWiedervorlage")].asInteger();
        EXPECT_EQ(ist, c.wiedervorlage);
        messages.clear();
        ASSERT_TRUE(kx->CreateXML()) << messages.texts().join(u'|').toStdString();
        const QString folder = c.status == 20 ? policen.path() : briefe.path();
        const QString datei = Antrag()[QStringLiteral("MitgliedsNrGesamt")].asString();
        EXPECT_EQ(QDir(folder).entryList({datei + QStringLiteral("*.xml")}, QDir::Files).size(), 1);
        EXPECT_EQ(!remote(datei).isEmpty(), c.status == 20 || ist != 0)
            << QDir(peer.root + QStringLiteral("/kx24/vertraege_gvo")).entryList().join(u',').toStdString();
        // Only this case's file goes, not the folder: other tests upload into it meanwhile.
        for (const QString& x : remote(datei))
            QFile::remove(peer.root + QStringLiteral("/kx24/vertraege_gvo/") + x);
    }
    // A failed upload and an empty folder are failures; the written file is not called
    // one: the upload's message alone says what happened.
    dm->FtpEinstellungen->port = ClosedPort();
    Set(Antrag(), {{"Status", 20}});
    messages.clear();
    EXPECT_FALSE(kx->CreateXML());
    ASSERT_EQ(messages.texts().size(), 1) << messages.texts().join(u'|').toStdString();
    EXPECT_TRUE(messages.lastText().startsWith(QStringLiteral("Die XML-Datei wurde gespeichert, konnte aber nicht übertragen werden: ")))
        << messages.lastText().toStdString();
    dm_start->Pfad_XML_Export.clear();
    messages.clear();
    EXPECT_FALSE(kx->CreateXML());
    EXPECT_TRUE(messages.lastText().startsWith(QStringLiteral("Fehler beim Erzeugen der XML: ")));
}

// ---------------------------------------------------------------------------------
// Controls of the policy page

TEST_F(HausratPoliceTest, BrokerLookupWhenTheNumberIsLeftOrEnterIsPressed)
{
    ASSERT_GT(PeerValue(QStringLiteral("mariadb_port")).toInt(), 0)
        << "the MariaDB peer of the test run is not running (start the tests through ctest)";
    UseWebportal();
    const qint64 id = TransmittedApplicationLoadedForIssue();
    ASSERT_GT(id, 0);
    GoTo(4);
    auto* vm = C<DbLineEdit>(QStringLiteral("e_makler_VM_Nr"));
    QWidget* weiter = C<QWidget>(QStringLiteral("e_makler_Email"));
    MemTable& makler = dm->Maklerdaten_Policierung;
    struct Case {
        const char* name;
        const char* nummer;   // in the web portal's database of the test run or not
        bool enter;           // Enter, then the editor is left; otherwise only left
        const char* meldung;  // shown exactly once; empty: none
        const char* makler;   // part of the broker's name taken over; empty: none found
    };
    const Case cases[] = {
        {"gefunden, verlassen", "10001", false, "", "Muster"},
        {"gefunden, Enter", "10001", true, "", "Muster"},
        {"nicht gefunden, verlassen", "77777", false, "Es konnten keine Maklerdaten gefunden werden!", ""},
        {"nicht gefunden, Enter", "77777", true, "Es konnten keine Maklerdaten gefunden werden!", ""},
        {"inaktiv, Enter", "10004", true, "Vermittler inaktiv. Keine Antragsannahme möglich!", "Inaktiv"},
    };
    QApplication::setActiveWindow(kx->window());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Set(makler, {{"Name", QStringLiteral("vorher")}, {"IstInaktiv", false}});
        messages.clear();
        vm->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        vm->selectAll();
        QTest::keyClick(vm, Qt::Key_Backspace);
        KeyText(vm, QString::fromLatin1(c.nummer));
        if (c.enter) {
            QTest::keyClick(vm, Qt::Key_Return);
            EXPECT_EQ(messages.texts().size(), *c.meldung ? 1 : 0) << "the lookup runs at Enter";
        }
        weiter->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        if (*c.meldung)
            EXPECT_EQ(messages.texts(), QStringList{QString::fromUtf8(c.meldung)});
        else
            EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'|').toStdString();
        const QString name = makler[QStringLiteral("Name")].asString();
        if (*c.makler) {
            EXPECT_TRUE(name.contains(QString::fromUtf8(c.makler))) << name.toStdString();
            EXPECT_EQ(makler[QStringLiteral("VM_Nr")].asString().trimmed(), QString::fromLatin1(c.nummer));
        }
    }
}

TEST_F(HausratPoliceTest, SearchButtonOpensTheChosenRecordOfTheChosenSource)
{
    const qint64 id = TransmittedApplication();
    ASSERT_GT(id, 0);
    EnterPolicyMode();
    GoTo(4);
    struct Case {
        int quelle;           // item of rbHochladenAus
        QJsonArray args;      // GetAntraege: kind, product, search source as the server gets them
        bool waehlen;         // the record is chosen; otherwise the search is cancelled
    };
    const Case cases[] = {
        {2, {1, 20, 1}, false},
        {1, {1, 0, 2}, false},
        {0, {1, 0, 1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quelle);
        C<DbRadioGroup>(QStringLiteral("rbHochladenAus"))->setEditValue(c.quelle);
        ClearCalls();
        const bool waehlen = c.waehlen;
        OnModal<TF_AntragSearch>([waehlen, id](TF_AntragSearch* d) {
            if (waehlen && d->mt_antraege.locate(QStringLiteral("Antrag_ID"), id))
                d->findChild<QPushButton*>(QStringLiteral("b_auswahl"))->click();
            else
                d->findChild<QPushButton*>(QStringLiteral("b_abbrechen"))->click();
        });
        C<DbButtonEdit>(QStringLiteral("e_PoliceQuell"))->button(0)->trigger();
        const QJsonArray liste = Calls(QStringLiteral("GetAntraege"));
        ASSERT_EQ(liste.size(), 1);
        EXPECT_EQ(liste.at(0).toObject().value(QStringLiteral("args")).toArray(), c.args);
        EXPECT_EQ(dm->CurAntragID, c.waehlen ? id : 0);
        EXPECT_EQ(Calls(QStringLiteral("GetAntrag")).isEmpty(), !c.waehlen);
    }
    EXPECT_TRUE(C<QLineEdit>(QStringLiteral("e_PoliceQuell"))->text().startsWith(QString::number(id) + QStringLiteral(" | ")));
    EXPECT_FALSE(Calls(QStringLiteral("SetAntragLock")).isEmpty());
}

TEST_F(HausratPoliceTest, HistoryLoadsTheChosenVersionWithPolicyIssueOff)
{
    const qint64 id = TransmittedApplicationLoadedForIssue();
    ASSERT_GT(id, 0);
    MailAnswers({true});
    ASSERT_TRUE(SaveWithLetter()) << messages.texts().join(u'|').toStdString();
    ASSERT_TRUE(SelfEnabled(B("b_Policierung")));
    const qint64 aktuell = dm->CurAntragID;
    // Cancelled: nothing is loaded.
    OnModal<TF_AntragHistory>([](TF_AntragHistory* d) { d->findChild<QPushButton*>(QStringLiteral("b_abbrechen"))->click(); });
    ClearCalls();
    kx->ShowAntragHistorie();
    EXPECT_TRUE(Calls(QStringLiteral("GetAntrag")).isEmpty());
    EXPECT_TRUE(SelfEnabled(B("b_Policierung")));
    // A version chosen: loaded as a policy, issuing off.
    qint64 gewaehlt = 0;
    ChooseFirstVersionInHistory(gewaehlt);
    messages.clear();
    kx->ShowAntragHistorie();
    ASSERT_GT(gewaehlt, 0);
    ASSERT_FALSE(Calls(QStringLiteral("GetAntragHistory")).isEmpty());
    EXPECT_EQ(Arg(Calls(QStringLiteral("GetAntragHistory")).at(0), 0).toVariant().toLongLong(), aktuell);
    EXPECT_EQ(dm->CurAntragID, gewaehlt);
    EXPECT_FALSE(SelfEnabled(B("b_Policierung")));
    EXPECT_FALSE(dm->IsLoading);
}

TEST_F(HausratPoliceTest, CancellationWarningGrossRecalculationAndChangeDate)
{
    const qint64 id = TransmittedApplication();
    ASSERT_GT(id, 0);
    EnterPolicyMode();
    // The cancellation warning follows the loaded record's IstStornierung.
    ExpectCancellationWarningFollowsRecord(*kx, 1, id, 0);

    // " Brutto neu berechnen": a change that did not recalculate is taken into the totals.
    GoTo(4);
    const double vorher = Antrag()[QStringLiteral("GesamtsummeJahr")].asFloat();
    dm->IsLoading = true;
    Set(Leistungen(), {{"Wohnflaeche", Leistungen()[QStringLiteral("Wohnflaeche")].asFloat() + 40}});
    dm->IsLoading = false;
    EXPECT_DOUBLE_EQ(Antrag()[QStringLiteral("GesamtsummeJahr")].asFloat(), vorher);
    Click(QStringLiteral("b_bruttoNeu"));
    EXPECT_GT(Antrag()[QStringLiteral("GesamtsummeJahr")].asFloat(), vorher);

    // "Änderung ab": a first issue edits the contract start, the button opens the change date.
    auto* aenderung = C<DbDateEdit>(QStringLiteral("e_AenderungAb"));
    auto* anpassen = C<QPushButton>(QStringLiteral("b_AenderungAbAnpassen"));
    auto* beginn = C<DbDateEdit>(QStringLiteral("e_vertragsbeginn"));
    Set(Antrag(), {{"Ausfertigungsgrund", 0}});
    ASSERT_EQ(Antrag()[QStringLiteral("Ausfertigungsgrund")].asInteger(), 0);
    EXPECT_FALSE(anpassen->isHidden());
    EXPECT_TRUE(aenderung->editorReadOnly());
    EXPECT_FALSE(beginn->editorReadOnly());
    Click(QStringLiteral("b_AenderungAbAnpassen"));
    EXPECT_FALSE(aenderung->editorReadOnly());
    EXPECT_TRUE(anpassen->isHidden());
    EXPECT_EQ(kx->window()->focusWidget(), aenderung);
    // Any other reason: the change date is editable, the contract start is not, no button.
    Set(Antrag(), {{"Ausfertigungsgrund", 1}});
    EXPECT_TRUE(anpassen->isHidden());
    EXPECT_FALSE(aenderung->editorReadOnly());
    EXPECT_TRUE(beginn->editorReadOnly());
}

TEST_F(HausratPoliceTest, ApplicantOnThePolicyPageAsOnThePrintPage)
{
    const qint64 id = TransmittedApplicationLoadedForIssue();
    ASSERT_GT(id, 0);
    GoTo(4);
    // Salutation (with "Erben nach" once), title, phones and payment kind are there.
    auto* anrede = C<DbRadioGroup>(QStringLiteral("e_pol_Anrede"));
    ASSERT_NE(anrede, nullptr);
    EXPECT_EQ(anrede->itemCount(), C<DbRadioGroup>(QStringLiteral("cxDBE_Anrede"))->itemCount());
    EXPECT_EQ(anrede->itemValue(anrede->itemCount() - 1).toInt(), 5);
    for (const char* n : {"e_pol_Titel", "e_pol_telefon", "e_pol_mobil", "e_pol_Zahlart"})
        EXPECT_NE(C<QWidget>(QString::fromLatin1(n)), nullptr) << n;
    struct Case {
        const char* control;
        const char* typed;
        const char* field;
        QVariant stored;
    };
    const Case cases[] = {
        {"e_pol_vorname", "Jana2#", "vorname", QStringLiteral("Jana")},
        {"e_pol_geburtsdatum", "03031975", "geburtsdatum", EncodeDate(1975, 3, 3)},
        {"e_pol_telefon", "040 123456", "telefon", QStringLiteral("040 123456")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        messages.clear();
        Type(QString::fromLatin1(c.control), QString::fromUtf8(c.typed));
        EXPECT_EQ(Antrag()[QString::fromLatin1(c.field)].value(), c.stored);
    }
    Pick(QStringLiteral("e_pol_Zahlart"), 1);
    EXPECT_EQ(Antrag()[QStringLiteral("Zahlart")].asInteger(), 1);
}

TEST_F(HausratPoliceTest, ApplicantAreaOfThePolicyPageFollowsTheRulesOfThePrintPage)
{
    const qint64 id = TransmittedApplicationLoadedForIssue();
    ASSERT_GT(id, 0);
    GoTo(4);
    // A field as the clerk's input sets it (the rules of policy mode may post the record).
    auto setze = [this](const char* field, const QVariant& value) {
        EnsureEditing(Antrag());
        Antrag()[QString::fromLatin1(field)].setValue(value);
        if (Antrag().state() != TableState::Browse)
            Antrag().post();
    };
    auto* zahlartDruck = C<DbRadioGroup>(QStringLiteral("cxDBR_Zahlart"));
    auto* zahlartPolice = C<DbRadioGroup>(QStringLiteral("e_pol_Zahlart"));
    struct Case {
        const char* name;
        int zahlweise, zahlart, geschlecht;
        bool ueberweisungWaehlbar;   // the item "Überweisung" of the payment kind
        bool konto;                  // IBAN and account holder open
        bool person;                 // first name and birth date shown
    };
    const Case cases[] = {
        {"monatlich, Lastschrift", 4, 2, 2, false, true, true},
        {"jährlich, Überweisung", 1, 1, 1, true, false, true},
        {"jährlich, Lastschrift, Firma", 1, 2, 3, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setze("Zahlart", 2);
        setze("Zahlweise", c.zahlweise);
        setze("Zahlart", c.zahlart);
        setze("Geschlecht", c.geschlecht);
        ASSERT_EQ(Antrag()[QStringLiteral("Zahlweise")].asInteger(), c.zahlweise);
        EXPECT_EQ(SelfEnabled(zahlartDruck->itemButton(0)), c.ueberweisungWaehlbar);
        EXPECT_EQ(SelfEnabled(zahlartPolice->itemButton(0)), c.ueberweisungWaehlbar);
        for (const char* n : {"cxDBE_Iban", "cxDBE_Kontoinhaber", "e_pol_iban", "e_pol_kontoinhaber"})
            EXPECT_EQ(SelfEnabled(C<QWidget>(QString::fromLatin1(n))), c.konto) << n;
        for (const char* n : {"cxDBE_Vorname", "l_vorname", "cxdbe_Geburtstag", "l_geburtstag", "e_pol_vorname",
                              "l_pol_vorname", "e_pol_geburtsdatum", "l_pol_geburtsdatum"})
            EXPECT_EQ(C<QWidget>(QString::fromLatin1(n))->isHidden(), !c.person) << n;
    }

    // A monthly direct debit: "Überweisung" on the policy page takes no click, and the
    // contract stays monthly.
    setze("Geschlecht", 2);
    setze("Zahlart", 2);
    setze("Zahlweise", 4);
    Pick(QStringLiteral("e_pol_Zahlart"), 1);
    EXPECT_EQ(Antrag()[QStringLiteral("Zahlart")].asInteger(), 2);
    EXPECT_EQ(Antrag()[QStringLiteral("Zahlweise")].asInteger(), 4);
}
