// The liability window in policy mode: the clerk's right, no work lists, "Erben nach"
// once, loads from the server with the option rules (nothing stored is cleared), a failed
// load, the contract XML without upload, "Zurücksetzen" and the product of the mail
// windows.
#include "haftpflicht_window_fixture.h"
#include "tariffwindows/tarif_window_files.h"
#include "tariffwindows/kxwd_police_look.h"
#include "../server_antrag.h"

#include "../../base/start/start_fixture.h"
#include "base/settings.h"
#include "records/u_email_daten.h"
#include "records/u_email_eingangsbestaetigung.h"
#include "platform/rest/wirecodec.h"
#include "records/u_antrag_history.h"
#include "records/u_antrag_search.h"
#include "records/u_email_policierung.h"

#include <QAction>
#include <QDirIterator>
#include <QJsonDocument>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>

using namespace zl24;
using namespace zl24::test;

namespace {

// Reads the captions from the buttons themselves, in item order and without removing duplicates,
// so an item added twice appears twice and count() can tell one item from two.
QStringList ItemTexts(DbRadioGroup* g)
{
    QStringList t;
    for (int i = 0; i < g->itemCount(); ++i)
        t << g->itemButton(i)->text();
    return t;
}

}  // namespace

// Runs the tests of policy mode on the demo server. A test may change the clerk or the whole login
// before it enters policy mode, because both are read only when the login really runs.
class HaftpflichtPolicyTest : public HaftpflichtWindowTest {
protected:
    // The demo's liability contracts (WD400102 in status 10, WD400103 in status 20).
    static void SetUpTestSuite() { LaunchServer(TestServer::Options::Demo()); }

    // The base SetUp has to come first, since the login below uses dm_start. A fatal failure
    // inside it ends only the base function, not this one, which is why it is asked for before
    // going on.
    void SetUp() override
    {
        HaftpflichtWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        // The lambda keeps this, not a copy of the clerk's name, so a test that assigns clerk
        // after SetUp still logs in with its own value.
        loginHook = [this] { return LoginClerk(*dm_start, clerk, QStringLiteral("geheim-1")); };
        // The outer function counts and then delegates. A test can replace loginHook without
        // losing the count, and logins tells whether a step asked for a login again.
        TF_KXWDTarifBase::SetLogin([this](QWidget*) {
            ++logins;
            return loginHook();
        });
    }

    // Drops the messages and server calls collected so far, so whatever a test reads afterwards
    // stems from entering policy mode or from later steps. It checks nothing itself: a test that
    // depends on the mode asserts PolicierungActivated or the visible tab 4.
    void EnterPolicyMode()
    {
        messages.clear();
        ClearCalls();
        wd->PolicierungShortcut();
    }

    // A liability application on the server whose stored options the variant does not
    // offer (as an older program or a change of rules may have left it).
    qint64 StoreApplicationWithOptionsOfVariantThree(int variante)
    {
        // The record is first built in the regular way with variant 3, which offers all three
        // options, and only then moved to the wanted variant. Writing the options under variant 1
        // from the start would meet the rules that clear them.
        EnterAnschrift();
        Set(Leistungen(), {{"Variante", 3}, {"Versicherungssumme", 2}});
        // Written in a second step, after variant and sum, because these two decide which options
        // are open.
        Set(Leistungen(), {{"Opferhilfe", true}, {"Forderungsausfall", true}, {"BestLeistungsgarantie", true}});
        {
            // Loaded as stored: the variant changes, the options stay.
            dm->IsLoading = true;
            // With IsLoading set and the controls disabled, the new variant does not run the
            // option rules. An ordinary change from 3 to 1 would clear all three options, and the
            // stored record would hold nothing unusual.
            Leistungen().disableControls();
            Set(Leistungen(), {{"Variante", variante}});
            Leistungen().enableControls();
            dm->IsLoading = false;
        }
        Set(Antrag(), {{"name", QStringLiteral("Krause")}, {"vorname", QStringLiteral("Tom")},
                       {"Adresse", QStringLiteral("Markt 1")}, {"plz", QStringLiteral("04109")},
                       {"ort", QStringLiteral("Leipzig")}, {"email", QStringLiteral("tom.krause@example.org")}});
        // Brings the derived values up to date after the writes that bypassed the rules, before
        // the record is sent.
        dm->RefreshAll();
        const qint64 id = dm->SendAntragToServer(1, QStringLiteral("4711999001"), 0, false);
        // EXPECT is used because ASSERT works only in functions that return void. A caller
        // therefore still gets the id when storing failed, and its own load then fails.
        EXPECT_GT(id, 0) << messages.texts().join(u'|').toStdString();
        // Empties the window again, so the values a test finds after loading come from the server
        // and are not left over from this input.
        wd->Antrag_New();
        return id;
    }

    // The clerk of most tests, who has the right to issue WD24. It is read at login time, so it
    // has to be changed before EnterPolicyMode.
    QString clerk = QStringLiteral("sb.mueller");
    std::function<bool()> loginHook;
};

// The login itself is carried out once, and the refusal comes from the right to the product. The
// page of the policy stays hidden and the mode flag stays off, so no half-entered state remains.
TEST_F(HaftpflichtPolicyTest, WithoutTheRightPolicyModeStaysOff)
{
    clerk = QStringLiteral("sb.schmidt");   // may work on RN24 and KX24, not on WD24
    EnterPolicyMode();
    // Exactly one: the refusal does not lead to a second login attempt.
    EXPECT_EQ(logins, 1);
    EXPECT_EQ(messages.lastText(), QStringLiteral("Sie haben keine Berechtigung zur Policierung von WD24!"));
    EXPECT_FALSE(Pages()->isTabVisible(4));
    EXPECT_FALSE(dm->PolicierungActivated);
}

// Enters the mode twice and checks that the second time changes nothing. The calls and messages
// are cleared only before the first entry, so the checks cover both.
TEST_F(HaftpflichtPolicyTest, EnteringRunsNoWorkListAndAddsErbenNachOnce)
{
    wd->Antrag_New();   // no consent, the overview closed
    // Has to hold before entering; otherwise the last check, that the button is still closed,
    // would say nothing about the entry.
    ASSERT_FALSE(Enabled("b_uebersicht"));
    EnterPolicyMode();
    ASSERT_TRUE(dm->PolicierungActivated) << messages.texts().join(u'|').toStdString();
    wd->PolicierungShortcut();   // a second time: no login, no second item
    EXPECT_EQ(logins, 1);
    EXPECT_TRUE(Pages()->isTabVisible(4));
    // These are the server methods behind the work lists. An empty call record shows that they
    // were not even asked, which a missing window alone would not prove.
    for (const char* m : {"GetAntraegeKeinePolice", "GetAntraegeDoppelteMitgliedsnummern", "GetAntraegeAbweichendeVM_Nr"})
        EXPECT_TRUE(Calls(QString::fromLatin1(m)).isEmpty()) << m;
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'|').toStdString();
    // A count of 0 would mean the item was not added, a count of 2 that the second entry added it
    // again.
    EXPECT_EQ(ItemTexts(C<DbRadioGroup>(QStringLiteral("cxDBE_Anrede"))).count(QStringLiteral("Erben nach")), 1);
    // The tariff choice stays open in policy mode; there is no old-variant group.
    EXPECT_TRUE(Enabled("cb_tarifauswahl"));
    EXPECT_EQ(wd->findChild<QWidget*>(QStringLiteral("grb_variante_alt")), nullptr);
    // Entering does not refresh the overview button: without consent it stays as it was.
    EXPECT_TRUE(Antrag()[QStringLiteral("EinwilligErklAkzeptiertAm")].isNull());
    EXPECT_FALSE(Enabled("b_uebersicht"));
}

// Both cases run in the same window one after the other: the first continues from the state right
// after entering, the second starts with Antrag_New while the mode is already on.
TEST_F(HaftpflichtPolicyTest, ApplicationTypedInPolicyModeReachesTheOverview)
{
    // Typed right after entering (which leaves the button closed), and typed after a new
    // application in policy mode.
    struct Case {
        const char* name;
        bool neuImPolicenmodus;
    };
    const Case cases[] = {{"nach dem Einstieg", false}, {"neuer Antrag", true}};
    wd->Antrag_New();
    EnterPolicyMode();
    ASSERT_TRUE(dm->PolicierungActivated) << messages.texts().join(u'|').toStdString();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.neuImPolicenmodus)
            wd->Antrag_New();
        // The inputs typed below are on the page that this button opens. The messages are cleared
        // after the click, so only those caused by typing are counted.
        Click(QStringLiteral("b_weiter"));
        messages.clear();
        Type(QStringLiteral("cxDBDateEdit3"), QStringLiteral("17.06.1985"));
        Type(QStringLiteral("e_plz"), QStringLiteral("04109"));
        Type(QStringLiteral("e_Ort"), QStringLiteral("Leipzig"));
        Type(QStringLiteral("e_Strasse"), QStringLiteral("Grimmaische Straße"));
        Type(QStringLiteral("e_HNr"), QStringLiteral("14"));
        // Variant and sum complete the entries that the benefit check asks for, after birth date
        // and address; without them the overview step could not leave page 1.
        Choose(QStringLiteral("cb_variante"), QStringLiteral("Single"));
        Choose(QStringLiteral("cb_versicherungssumme"), QStringLiteral("5 Mio. EUR"));
        EXPECT_TRUE(messages.requests().empty());   // no consent question in policy mode
        EXPECT_TRUE(Antrag()[QStringLiteral("EinwilligErklAkzeptiertAm")].isNull());
        // The button is open although the consent date is still null, so in policy mode the
        // entries alone have to open it.
        ASSERT_TRUE(Enabled("b_uebersicht"));
        Click(QStringLiteral("b_uebersicht"));
        // Index 2 shows that the step passed its checks; a missing entry would keep the window on
        // page 1.
        EXPECT_EQ(Pages()->currentIndex(), 2) << messages.texts().join(u'|').toStdString();
    }
}

// Follows one contract through its whole stay in the window: loading, the rates fetched for it,
// the state of its inputs and the return of its lock.
TEST_F(HaftpflichtPolicyTest, LoadedContractOpensItsOptionsByTheRules)
{
    EnterPolicyMode();
    // Cleared once more after entering, so the rates looked at below were requested by the load.
    ClearCalls();
    messages.clear();
    ASSERT_TRUE(wd->LoadAntragFromServer(1082, 2));
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'|').toStdString();
    EXPECT_FALSE(dm->IsLoading);
    // The repairs load the rates of the contract's tariff for its variant.
    const QJsonArray rates = Calls(QStringLiteral("GetPraemien"));
    // An assertion, because last() must not be called on an empty array. The last call is the one
    // examined, so earlier requests during the load do not disturb the check.
    ASSERT_FALSE(rates.isEmpty());
    const QJsonArray args = rates.last().toObject().value(QStringLiteral("args")).toArray();
    EXPECT_EQ(args.at(0).toInt(), 2);
    EXPECT_EQ(args.last().toInt(), 3) << QJsonDocument(args).toJson().toStdString();
    // All options are open, which matches variant 3 with a sum: BestLeistungsgarantie is the one
    // that variant 2 would keep closed.
    for (const char* n : {"cb_variante", "cb_versicherungssumme", "cb_selbstbeteiligung", "chk_vorschaeden",
                          "chk_opferhilfe", "chk_forderungsausfall", "chk_bestLeistung", "cb_tarifauswahl"})
        EXPECT_TRUE(Enabled(n)) << n;
    EXPECT_TRUE(C<QWidget>(QStringLiteral("l_tarifErfassen"))->isHidden());
    EXPECT_TRUE(Leistungen()[QStringLiteral("BestLeistungsgarantie")].asBoolean());
    // The lock of the loaded WD24 contract, released with the user's WD24 locks.
    ClearCalls();
    // Starting a new application leaves the loaded contract, and this has to give back its lock in
    // exactly one call.
    w->b_show_antrag_neu->trigger();
    const QJsonArray release = Calls(QStringLiteral("ReleaseAntragLock"));
    ASSERT_EQ(release.size(), 1);
    EXPECT_EQ(release.at(0).toObject().value(QStringLiteral("args")).toArray().at(2).toInt(), 2);
}

// Contrasts two ways to the same combination of variant and options: loading leaves the stored
// values alone and reports them, while an input by the clerk applies the rules and clears them.
TEST_F(HaftpflichtPolicyTest, LoadKeepsStoredOptionsTheVariantDoesNotOfferAndNamesThem)
{
    // Variant 1 offers none of the three options, so each of them conflicts with the variant when
    // the record is loaded.
    const qint64 id = StoreApplicationWithOptionsOfVariantThree(1);
    EnterPolicyMode();
    messages.clear();
    ASSERT_TRUE(wd->LoadAntragFromServer(id, 0));
    EXPECT_EQ(Leistungen()[QStringLiteral("Variante")].asInteger(), 1);
    for (const char* f : {"Opferhilfe", "Forderungsausfall", "BestLeistungsgarantie"})
        EXPECT_TRUE(Leistungen()[QString::fromLatin1(f)].asBoolean()) << f << " stays as stored";
    // One message has to name all options together in this order. A message for each option would
    // give three hits and fail the size check.
    const QStringList named = messages.texts().filter(QStringLiteral("bietet folgende gespeicherte Leistungen nicht an"));
    ASSERT_EQ(named.size(), 1) << messages.texts().join(u'|').toStdString();
    EXPECT_TRUE(named[0].contains(QStringLiteral("Opferhilfe, Forderungsausfall, Best-Leistungsgarantie")));
    // The options are still ticked but closed: the stored value is visible, and the clerk cannot
    // set it anew under this variant.
    for (const char* n : {"chk_opferhilfe", "chk_forderungsausfall", "chk_bestLeistung"})
        EXPECT_FALSE(Enabled(n)) << n;
    // Selbstbeteiligung is open because variant and sum are both set; it does not depend on which
    // variant was chosen.
    EXPECT_TRUE(Enabled("cb_selbstbeteiligung"));

    // The clerk's own change of the sum runs the rules as usual: now they clear.
    messages.clear();
    // The stored sum has the value 2, so choosing 1 is a real change. Variant 1 stays as it is,
    // and the rules now clear what it does not offer.
    Choose(QStringLiteral("cb_versicherungssumme"), Lookup(dm->lut_Versicherungssumme, 1));
    for (const char* f : {"Opferhilfe", "Forderungsausfall", "BestLeistungsgarantie"})
        EXPECT_FALSE(Leistungen()[QString::fromLatin1(f)].asBoolean()) << f;
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'|').toStdString();
}

// A load sets IsLoading while it works, and this switches off the option rules. The test lets the
// load fail in between and then proves by an ordinary input that rules and recalculation are
// working again.
TEST_F(HaftpflichtPolicyTest, FailedLoadLeavesTheRulesActive)
{
    EnterPolicyMode();
    EnterAnschrift();
    Choose(QStringLiteral("cb_variante"), Lookup(dm->lut_Variante, 3));
    Choose(QStringLiteral("cb_versicherungssumme"), Lookup(dm->lut_Versicherungssumme, 2));
    // Possible only with variant 3, and therefore a good witness: the later change to variant 2
    // must clear it.
    Tick(QStringLiteral("chk_bestLeistung"), true);
    const double vorher = Brutto();
    // Lets the server call in the middle of the load fail, after the window has begun its work.
    AddFault(QStringLiteral("GetAntrag"), 1, QStringLiteral("error"), QStringLiteral("kaputt"));
    messages.clear();
    EXPECT_FALSE(wd->LoadAntragFromServer(1082, 2));
    EXPECT_FALSE(messages.texts().isEmpty());
    // If either flag stayed set, the window would look normal but later inputs would no longer run
    // their rules.
    EXPECT_FALSE(dm->IsLoading);
    EXPECT_FALSE(dm->IsUpdatingScreen);
    // A following input is recalculated and its option rules run.
    Choose(QStringLiteral("cb_variante"), Lookup(dm->lut_Variante, 2));
    EXPECT_FALSE(Leistungen()[QStringLiteral("BestLeistungsgarantie")].asBoolean());
    EXPECT_FALSE(Enabled("chk_bestLeistung"));
    // The price has to follow as well: a box that is cleared without a new total would leave the
    // old amount standing.
    EXPECT_NE(Brutto(), vorher);
}

// A record stored without its risk row (as an incomplete demo record) is refused with a
// German reason that names what is missing, never a text of the table layer; the record
// shown before stays, and the server holds no lock for the refused one.
TEST_F(HaftpflichtPolicyTest, ARecordWithoutItsRiskRowIsRefusedWithItsReasonAndLeavesNoLock)
{
    EnterPolicyMode();
    // Loads a complete record first, so there is something on screen that the refused load could
    // damage.
    ASSERT_TRUE(wd->LoadAntragFromServer(1081, 2));
    // Creates a stored record that lacks its rows, based on the application shown. The id has to
    // be positive, since otherwise the load would fail for the different reason that no such
    // record exists.
    const qint64 ohne = StoreWithoutRows(dm_start->Server(), mtWD24, Antrag(), dm->Maklerdaten_Policierung);
    ASSERT_GT(ohne, 0);
    const QString name = Antrag()[QStringLiteral("name")].asString();
    const double brutto = Brutto();
    messages.clear();
    ClearCalls();
    EXPECT_FALSE(wd->LoadAntragFromServer(ohne, 0));
    // The whole text is compared, including the id of the refused record, so neither an additional
    // message nor a changed reason goes unnoticed.
    EXPECT_EQ(messages.texts().join(u'|').toStdString(),
              QStringLiteral("Der Vorgang %1 konnte nicht geladen werden: Zum Vorgang sind keine Risiko- und "
                             "Leistungsdaten gespeichert.\nDie bisher angezeigten Daten bleiben unverändert.")
                  .arg(ohne)
                  .toStdString());
    // The id, the name, the single benefit row and the total all have to belong to 1081 still. A
    // load that emptied or replaced only one of the tables would show up here.
    EXPECT_EQ(dm->CurAntragID, 1081);
    EXPECT_EQ(Antrag()[QStringLiteral("name")].asString(), name);
    EXPECT_EQ(Leistungen().recordCount(), 1);
    EXPECT_DOUBLE_EQ(Brutto(), brutto);
    // No lock was requested at all, so the rows are checked before locking. The query below
    // confirms it from the server's side and prints the holder if there is one.
    EXPECT_TRUE(Calls(QStringLiteral("SetAntragLock")).isEmpty());
    QString holder;
    EXPECT_FALSE(dm_start->Server().GetAntragLock(ohne, holder)) << holder.toStdString();
}

// A step after the lock that fails leaves the record read-only and gives back only a lock
// that this load took.
TEST_F(HaftpflichtPolicyTest, AStepAfterTheLockThatFailsLeavesTheRecordReadOnly)
{
    // The mode has to be active before the shared check takes over, because that check loads
    // contract 1082 itself and lets a later step fail.
    EnterPolicyMode();
    ASSERT_TRUE(dm->PolicierungActivated) << messages.texts().join(u'|').toStdString();
    ExpectStepAfterTheLockFailing(*wd, *dm, 1082, 2);
}

// Look at 1280×800 with the demo's issued contract: every value that a field of the
// policy page shows is readable whole, from its start (written to ZL24_SHOT_DIR when set).
TEST_F(HaftpflichtPolicyTest, EveryFieldOfThePolicyPageShowsItsValueWholeFromItsStart)
{
    w->resize(1280, 800);
    EnterPolicyMode();
    ASSERT_TRUE(Pages()->isTabVisible(4)) << messages.texts().join(u'|').toStdString();
    ASSERT_TRUE(wd->LoadAntragFromServer(1082, 2)) << messages.texts().join(u'|').toStdString();
    // An empty field is trivially readable. The filled IBAN shows that the page holds long values
    // that can really be cut off.
    ASSERT_FALSE(C<QLineEdit>(QStringLiteral("e_pol_iban"))->text().isEmpty());
    // The page has to be the current one and the pending events handled before measuring, so that
    // its layout has the final widths.
    Pages()->setCurrentIndex(4);
    QCoreApplication::processEvents();
    ExpectEveryValueReadable(Pages()->widget(4), QStringLiteral("wd_police"));
}

TEST_F(HaftpflichtPolicyTest, PolicyXmlGoesIntoTheExportFolderAndIsNotUploaded)
{
    // The folder in which the local FTP peer keeps its files. If it is empty the peer is not
    // running, and finding no upload there would prove nothing.
    const QString ftpRoot = PeerValue(QStringLiteral("ftp_root"));
    ASSERT_FALSE(ftpRoot.isEmpty()) << "FTP peer not started";
    {
        // A working FTP access is configured on purpose: an upload would succeed and be found in
        // ftpRoot, so its absence is not caused by missing settings. The braces close the file
        // before the settings are read again.
        QFile ini(Settings::FilePath());
        ASSERT_TRUE(ini.open(QIODevice::Append));
        // The arg call with three values replaces the placeholders in one pass, so a percent sign
        // within the user name or password is not taken for another placeholder.
        ini.write(QStringLiteral("\n[FTP]\nHost=127.0.0.1\nPort=%1\nBenutzer=%2\nPasswort=%3\n")
                      .arg(PeerValue(QStringLiteral("ftp_port")), PeerValue(QStringLiteral("ftp_user")),
                           PeerValue(QStringLiteral("ftp_password")))
                      .toUtf8());
    }
    Settings::reload();
    EnterPolicyMode();
    ASSERT_TRUE(wd->LoadAntragFromServer(1082, 2));
    // The contract has to be issued already; the export is tried with a record in status 20.
    ASSERT_EQ(Antrag()[QStringLiteral("Status")].asInteger(), 20);
    const QString export_ = dm_start->Pfad_XML_Export;
    const QString letters = dm_start->Pfad_XML_Export_Belgeitschein;
    ASSERT_FALSE(export_.isEmpty());
    messages.clear();
    EXPECT_TRUE(wd->CreateXML()) << messages.texts().join(u'|').toStdString();
    // Exactly one file, and in the export folder only: the folder of the accompanying letters must
    // stay without it.
    const QStringList written = QDir(export_).entryList({QStringLiteral("WD400103*.xml")}, QDir::Files);
    EXPECT_EQ(written.size(), 1);
    EXPECT_TRUE(QDir(letters).entryList({QStringLiteral("WD400103*.xml")}, QDir::Files).isEmpty());
    // Subfolders are searched too, since the check must not depend on the folder an upload would
    // go to.
    QDirIterator it(ftpRoot, {QStringLiteral("WD400103*")}, QDir::Files, QDirIterator::Subdirectories);
    EXPECT_FALSE(it.hasNext()) << "uploaded: " << it.next().toStdString();
    Settings::reload();
}

// The table is deliberately left in edit state before the menu is used. Browse afterwards
// therefore proves that the action itself posted its change.
TEST_F(HaftpflichtPolicyTest, ResetOfTheFirstPremiumDatePostsTheApplication)
{
    EnterPolicyMode();
    ASSERT_TRUE(wd->LoadAntragFromServer(1081, 2));
    Set(Antrag(), {{"ErstbeitragBisManualChanged", true}});
    Antrag().edit();
    auto* menu = wd->findChild<QMenu*>(QStringLiteral("pm_datum"));
    ASSERT_NE(menu, nullptr);
    // Triggers the first entry of the date menu directly, without opening the menu on screen.
    menu->actions().constFirst()->trigger();
    EXPECT_EQ(Antrag().state(), TableState::Browse);
    EXPECT_FALSE(Antrag()[QStringLiteral("ErstbeitragBisManualChanged")].asBoolean());
}

// Issuing saves the application before anything else may happen. When that save is refused or
// breaks off, there must be no document, no mail, no date and no new status, neither in the window
// nor on the server.
TEST_F(HaftpflichtPolicyTest, RefusedOrFailedSaveIssuesNothing)
{
    const QString vorlagen = wd->GetLocalModulPath() + QStringLiteral("Vorlagen");
    const QString dokumente = wd->GetLocalModulPath() + QStringLiteral("Dokumente");
    QDir().mkpath(vorlagen);
    // With the template in place a policy could be created, so a missing document later is due to
    // the failed save and not to a missing template.
    ASSERT_TRUE(InstallTarifVorlage(vorlagen, QStringLiteral("Police"), QStringLiteral("WD24")));
    QStringList fenster;
    // Notes each window and agrees to it, so a step that wrongly went on would not be stopped by
    // an answer and would leave its name in the list.
    dialogAnswer = [&fenster](QDialog& d) {
        fenster << QString::fromLatin1(d.metaObject()->className());
        return int(MsgButton::Yes);
    };
    EnterPolicyMode();
    // The demo contract in status 10 with its member number, by mail, with another fee.
    ASSERT_TRUE(wd->LoadAntragFromServer(1081, 2));
    ASSERT_EQ(Antrag()[QStringLiteral("Status")].asInteger(), 10);
    Tick(QStringLiteral("chk_no_Adresscheck"), true);
    // Delivery by mail and a fee other than the standard one are the settings that bring up mail
    // windows on success. Without them an empty window list would be no evidence.
    Set(Antrag(), {{"IstPolicenversandPerEmail", 1}, {"SonstigeGebuehren", 5.0}});
    // Covers both ways to fail: the server answers false, or the call ends with an error.
    for (const char* fault : {"false", "error"}) {
        SCOPED_TRACE(fault);
        // Emptied in each round, so a file found afterwards was written by this round.
        QDir(dokumente).removeRecursively();
        fenster.clear();
        messages.clear();
        ClearCalls();
        AddFault(QStringLiteral("SaveAntrag"), 1, QString::fromLatin1(fault), QStringLiteral("Datenbank nicht erreichbar"));
        wd->BtnPolicierung();
        // Removed before the status is asked, so the query that follows runs against an
        // undisturbed server.
        ClearFaults();
        // Starting at -1 makes a query that fills in nothing visible, since the comparison with 10
        // would then fail.
        int status = -1, vertrag = -1;
        dm_start->Server().GetAntragStatus(1081, status, vertrag);
        EXPECT_EQ(status, 10);
        EXPECT_EQ(Antrag()[QStringLiteral("Status")].asInteger(), 10);
        EXPECT_FALSE(messages.texts().isEmpty());
        EXPECT_TRUE(QDir(dokumente).entryList({QStringLiteral("PK-*")}, QDir::Files).isEmpty());
        EXPECT_TRUE(fenster.isEmpty()) << fenster.join(u'|').toStdString();
        EXPECT_TRUE(Calls(QStringLiteral("PrepareEmail")).isEmpty());
        EXPECT_TRUE(Antrag()[QStringLiteral("PoliceGedrucktAm")].isNull());
        EXPECT_TRUE(Antrag()[QStringLiteral("PoliceVersendetAm")].isNull());
    }
}

TEST_F(HaftpflichtPolicyTest, BrokerLookupByEnterAndTheHistory)
{
    ASSERT_GT(PeerValue(QStringLiteral("mariadb_port")).toInt(), 0) << "MariaDB peer not started";
    // A fatal failure in the helper would only end the helper; the macro turns it into an end of
    // this test.
    ASSERT_NO_FATAL_FAILURE(UseWebportal());
    EnterPolicyMode();
    ASSERT_TRUE(wd->LoadAntragFromServer(1081, 2));
    Pages()->setCurrentIndex(4);
    // An empty text stands for a broker who is accepted silently. The other two rows are one
    // number that is not found and one broker who is found but inactive.
    const struct {
        const char* nummer;
        const char* meldung;
    } cases[] = {{"10001", ""}, {"77777", "Es konnten keine Maklerdaten gefunden werden!"},
                 {"10004", "Vermittler inaktiv. Keine Antragsannahme möglich!"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nummer);
        messages.clear();
        Type(QStringLiteral("e_makler_VM_Nr"), QString::fromLatin1(c.nummer));
        // The complete list is compared, so a second message beside the expected one fails as
        // well.
        if (*c.meldung)
            EXPECT_EQ(messages.texts(), QStringList{QString::fromUtf8(c.meldung)});
        else
            EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'|').toStdString();
    }
    Settings::reload();

    // The history: the chosen version is loaded as a policy and cannot be issued.
    qint64 gewaehlt = 0;
    // Prepares the answer before the history opens, because the window is modal and blocks. The
    // number is filled in by reference when a version is chosen and stays 0 if that never happens.
    ChooseFirstVersionInHistory(gewaehlt);
    wd->ShowAntragHistorie();
    ASSERT_GT(gewaehlt, 0);
    EXPECT_EQ(dm->CurAntragID, gewaehlt);
    // The chosen version can be looked at, but the button for issuing it has to be closed.
    EXPECT_FALSE(Enabled("b_Policierung"));
}

TEST_F(HaftpflichtPolicyTest, SearchButtonCancellationWarningGrossAndChangeDate)
{
    EnterPolicyMode();
    Pages()->setCurrentIndex(4);
    // The search of the policies of WD24; the chosen contract is loaded.
    C<DbRadioGroup>(QStringLiteral("rbHochladenAus"))->setEditValue(2);
    // Registered before the click, since the search window blocks until it is closed. If 1082 is
    // not in the list the window is cancelled, so the test fails at the id below and does not
    // hang.
    OnModal<TF_AntragSearch>([](TF_AntragSearch* d) {
        if (d->mt_antraege.locate(QStringLiteral("Antrag_ID"), 1082))
            d->findChild<QPushButton*>(QStringLiteral("b_auswahl"))->click();
        else
            d->findChild<QPushButton*>(QStringLiteral("b_abbrechen"))->click();
    });
    ClearCalls();
    C<DbButtonEdit>(QStringLiteral("e_PoliceQuell"))->button(0)->trigger();
    const QJsonArray liste = Calls(QStringLiteral("GetAntraege"));
    ASSERT_EQ(liste.size(), 1);
    // All arguments are compared at once, so a different number of them fails too.
    EXPECT_EQ(liste.at(0).toObject().value(QStringLiteral("args")).toArray(), (QJsonArray{2, 20, 1}));
    EXPECT_EQ(dm->CurAntragID, 1082);

    // The cancellation warning follows the loaded record.
    ExpectCancellationWarningFollowsRecord(*wd, 2, 1081, 2);

    // " Brutto neu berechnen" takes a change that did not recalculate into the totals.
    const double vorher = Antrag()[QStringLiteral("GesamtsummeJahr")].asFloat();
    // IsLoading holds back the recalculation while the sum is switched. The value becomes 2 if it
    // was 1 and otherwise 1, so there is a real change whatever the contract holds.
    dm->IsLoading = true;
    Set(Leistungen(), {{"Versicherungssumme", Leistungen()[QStringLiteral("Versicherungssumme")].asInteger() == 1 ? 2 : 1}});
    dm->IsLoading = false;
    // Confirms that the total is still the old one; only then does the difference after the click
    // belong to the button.
    EXPECT_DOUBLE_EQ(Antrag()[QStringLiteral("GesamtsummeJahr")].asFloat(), vorher);
    Click(QStringLiteral("b_bruttoNeu"));
    EXPECT_NE(Antrag()[QStringLiteral("GesamtsummeJahr")].asFloat(), vorher);

    // "Änderung ab" on a first issue.
    Set(Antrag(), {{"Ausfertigungsgrund", 0}});
    auto* aenderung = C<DbDateEdit>(QStringLiteral("e_AenderungAb"));
    // The date is locked until its button is pressed. The button then hides, because it has
    // nothing left to open.
    EXPECT_TRUE(aenderung->editorReadOnly());
    Click(QStringLiteral("b_AenderungAbAnpassen"));
    EXPECT_FALSE(aenderung->editorReadOnly());
    EXPECT_TRUE(C<QWidget>(QStringLiteral("b_AenderungAbAnpassen"))->isHidden());
}

// Collects the product of each mail window while it is open. All windows are declined, which lets
// the steps run through their windows without confirming one.
TEST_F(HaftpflichtPolicyTest, EveryMailWindowOfThePolicyStepsIsForWD24)
{
    const QString vorlagen = wd->GetLocalModulPath() + QStringLiteral("Vorlagen");
    QDir().mkpath(vorlagen);
    for (const char* art : {"Begleitschein", "Police"})
        ASSERT_TRUE(InstallTarifVorlage(vorlagen, QString::fromLatin1(art), QStringLiteral("WD24")));
    QList<int> typen;
    QStringList fenster;
    dialogAnswer = [&](QDialog& d) {
        fenster << QString::fromLatin1(d.metaObject()->className());
        // The type is a member of each class, so every class is asked for separately. A window of
        // some other class would be added to fenster but not to typen, and the size comparison at
        // the end would report it.
        if (auto* m = qobject_cast<Tf_email_daten*>(&d)) {
            typen << m->Typ;
            EXPECT_FALSE(m->WithRisikoErgaenzungsBogen());
        } else if (auto* m = qobject_cast<Tf_email_Policierung*>(&d)) {
            typen << m->Typ;
        } else if (auto* m = qobject_cast<Tf_email_EingangsBestaetigung*>(&d)) {
            typen << m->Typ;
        }
        return int(QDialog::Rejected);
    };
    EnterPolicyMode();
    ASSERT_TRUE(wd->LoadAntragFromServer(1081, 2));
    Tick(QStringLiteral("chk_no_Adresscheck"), true);
    // A fee beside the standard one: the commission mail comes as well.
    Set(Antrag(), {{"SonstigeGebuehren", 5.0}});
    messages.clear();
    wd->BtnBegleitschein();
    wd->BtnPolicierung();
    EXPECT_TRUE(fenster.contains(QStringLiteral("zl24::Tf_email_EingangsBestaetigung")))
        << fenster.join(u'|').toStdString() << " / " << messages.texts().join(u'|').toStdString();
    EXPECT_TRUE(fenster.contains(QStringLiteral("zl24::Tf_email_Policierung"))) << fenster.join(u'|').toStdString();
    EXPECT_TRUE(fenster.contains(QStringLiteral("zl24::Tf_email_daten"))) << fenster.join(u'|').toStdString();
    // Equal sizes mean that no window went by without its type being checked.
    ASSERT_EQ(typen.size(), fenster.size());
    for (int t : typen)
        EXPECT_EQ(t, int(mtWD24));
}

// The fee lines of the policy document: the issue fee and the other fees each with its own
// amount under its own label, and the instalment surcharge only for a payer by instalments.
TEST_F(HaftpflichtPolicyTest, PolicyDocumentNamesEachFeeAndTheSurchargeOnlyForInstalments)
{
    const QString vorlagen = wd->GetLocalModulPath() + QStringLiteral("Vorlagen");
    QDir().mkpath(vorlagen);
    ASSERT_TRUE(InstallTarifVorlage(vorlagen, QStringLiteral("Police"), QStringLiteral("WD24")));
    EnterPolicyMode();
    ASSERT_TRUE(wd->LoadAntragFromServer(1081, 2)) << messages.texts().join(u'|').toStdString();
    const struct {
        int zahlweise;
        bool ratenzuschlag;
    } cases[] = {{1, false}, {4, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zahlweise);
        // Payment mode and fees are written as if loaded, so the rules for these fields do not
        // replace the chosen amounts. RefreshAll then calculates the totals from them.
        dm->IsLoading = true;
        Set(Antrag(), {{"Zahlweise", c.zahlweise}, {"AusfertigungGebuehr", 2.5}, {"SonstigeGebuehren", 7.25},
                       {"SonstigeGebuehrenBeschriftung", QStringLiteral("Mahngebühr")}});
        dm->IsLoading = false;
        dm->RefreshAll();
        // The recalculation must have kept the payment mode, otherwise the document would be
        // created for the other case.
        ASSERT_EQ(Antrag()[QStringLiteral("Zahlweise")].asInteger(), c.zahlweise);
        ASSERT_FALSE(Antrag()[QStringLiteral("Erstbeitragbis")].isNull());
        const QString file = wd->GeneratePdf(dtPolice, false, false, QString(), QString());
        ASSERT_FALSE(file.isEmpty()) << messages.texts().join(u'|').toStdString();
        QProcess p;
        // The layout option keeps label and amount on one line, as the patterns below need it; the
        // last argument sends the text to standard output.
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
        ASSERT_TRUE(p.waitForFinished(120000) && p.exitCode() == 0) << "pdftotext did not read " << file.toStdString();
        // The normal form KC turns ligatures and non-breaking spaces into plain letters and
        // spaces, so the comparison does not depend on how the font was embedded.
        const QString text = QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
        // The pattern covers a whole line with label and amount. As 2,50 and 7,25 differ, swapped
        // or added amounts would fail.
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("\\n\\s*Ausfertigungsgebühr\\s+2,50 EUR\\s*\\n"))))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("\\n\\s*Mahngebühr\\s+7,25 EUR\\s*\\n")))) << text.toStdString();
        // Tested in both directions: the line must be missing for payment mode 1 and present for
        // mode 4.
        EXPECT_EQ(text.contains(QStringLiteral("Ratenzuschlag")), c.ratenzuschlag) << text.toStdString();
    }
}
