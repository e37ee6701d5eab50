// The main window: opening saved offers by extension, the ribbon's enabling by the
// clerk's rights and by the window in front, the active tariff window, the wait message
// and the busy guard, the address picker; the product menu's tiles, labels and a
// screenshot of the whole.
#include "shell_fixture.h"

#include "base/u_versinfo.h"
#include "platform/widgets/application.h"
#include "platform/widgets/messagepresenter.h"
#include "shell/u_auswahladresse.h"
#include "shell/u_maklerdaten.h"
#include "shell/u_menu.h"
#include "platform/system/inputgate.h"
#include "support/window_input.h"

#include <QAction>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScopeGuard>
#include <QAbstractButton>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTranslator>

#include <stdexcept>

using namespace zl24;
using namespace zl24::test;

namespace {

// Gives a test access to the call list that the fake tariff window records. The cast yields null
// for a null pointer or for a window of another class, and most callers dereference the result at
// once, so the window has to have been created through the registered fakes before.
FakeModul* Fake(TF_Modul* m) { return dynamic_cast<FakeModul*>(m); }

// Fills the clerk record as a login does.
void SetClerk(bool designer, bool vertragsdruck)
{
    // A reference to the start data module's own table, so the record is visible to the main
    // window at once. Emptying it first leaves exactly one record, however often a test calls the
    // helper.
    MemTable& t = dm_start->Sachbearbeiter;
    t.emptyTable();
    t.append();
    t[QStringLiteral("Anrede")].setValue(QStringLiteral("Herr"));
    t[QStringLiteral("Name")].setValue(QStringLiteral("Max Muster"));
    t[QStringLiteral("Strasse")].setValue(QStringLiteral("Hauptstr. 1"));
    t[QStringLiteral("PLZ")].setValue(QStringLiteral("12345"));
    t[QStringLiteral("Ort")].setValue(QStringLiteral("Berlin"));
    t[QStringLiteral("abteilung")].setValue(QStringLiteral("Vertrag"));
    t[QStringLiteral("Tel")].setValue(QStringLiteral("030 1"));
    t[QStringLiteral("Fax")].setValue(QStringLiteral("030 2"));
    t[QStringLiteral("Email")].setValue(QStringLiteral("max@example.org"));
    // These two rights are what RibbonRights varies. The record has to be posted before
    // ShowAdministration and ShowUsername run, because the enabling of the ribbon items and the
    // hint on the user name are checked against it.
    t[QStringLiteral("Zugriff_Berichtsdesigner")].setAsBoolean(designer);
    t[QStringLiteral("Zugriff_Vertragsdruck")].setAsBoolean(vertragsdruck);
    t.post();
}

}  // namespace

// Gives each test a started main window that has not been shown yet. The product menu comes with
// the first show, so tests that need it or need real visibility call ShowMain themselves; the
// others count subwindows without a menu among them.
class MainWindow : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // The broker record is written before Start, so that the program finds it while it starts.
        WriteBroker(1);
        w = Start();
        // A fatal failure in SetUp makes GoogleTest skip the test body, which is why the tests use
        // w without checking it again.
        ASSERT_NE(w, nullptr);
    }
    Tf_start* w = nullptr;
    // Being a member, it is constructed before SetUp runs and destroyed after TearDown, so it
    // spans the whole life of the window that SetUp starts.
    FakeFactories fakes;
};

// ---------------------------------------------------------------------------------
// Opening a saved offer: the extension, in any case, picks the product's window.

struct OpenCase {
    const char* file;
    // The number is an index into the windows array of the test and at the same time the value
    // expected in ActiveModule: 0 is rn24, 1 is kx24, 2 is wd24. The order of both has to stay the
    // same.
    int product;   // -1: nothing opens
};
// Found by GoogleTest through argument-dependent lookup; without it a failing case would be
// printed as raw bytes.
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.file << " -> " << c.product; }

class OpenDispatch : public MainWindow, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenDispatch, ExtensionSelectsTheWindow)
{
    const OpenCase c = GetParam();
    // The test writes no such file. The path merely has to come through unchanged, since the fake
    // records it instead of reading an offer.
    const QString file = home->path() + QStringLiteral("/Documents/ZL24/Angebote/") + QLatin1String(c.file);
    w->OpenAntragFile(file);

    TF_Modul* windows[] = {w->rn24, w->kx24, w->wd24};
    // Checks the windows that must not have opened as well as the one that must. For "angebot.kxa"
    // with product 1, places 0 and 2 have to be null and place 1 has to hold the recorded calls.
    for (int p = 0; p < 3; ++p) {
        if (p != c.product) {
            EXPECT_EQ(windows[p], nullptr) << p;
            continue;
        }
        ASSERT_NE(windows[p], nullptr);
        // The comparison covers the whole list, so it also fixes the order: the datasets are
        // enabled before the offer is loaded, and both happen once.
        EXPECT_EQ(Fake(windows[p])->calls,
                  (QStringList{QStringLiteral("EnableDatasets:1"), QStringLiteral("Antrag_Load:") + file}));
        EXPECT_EQ(int(dm_start->ActiveModule), p);
    }
    if (c.product < 0) {
        // An unknown extension leaves the active product at its value from the start, the accident
        // product.
        EXPECT_EQ(int(dm_start->ActiveModule), int(mtRN24));
    }
}

// What counts is the last extension: "Angebot.KXA.txt" opens nothing although it contains a known
// one. Mixed case as in "unfall.Rnf" is accepted, and a name without any extension is ignored.
INSTANTIATE_TEST_SUITE_P(Cases, OpenDispatch,
                         ::testing::Values(OpenCase{"Angebot.KXA", 1}, OpenCase{"angebot.kxa", 1},
                                           OpenCase{"Unfall.RNF", 0}, OpenCase{"unfall.Rnf", 0},
                                           OpenCase{"Haftpflicht.WDA", 2}, OpenCase{"notiz.txt", -1},
                                           OpenCase{"Angebot.KXA.txt", -1}, OpenCase{"ohne_endung", -1}));

// Without a tariff window in front, "Angebot öffnen" asks for the file in the offers
// folder (made when missing), with Qt's own texts in German.
TEST_F(MainWindow, OpenDialogStartsInTheOffersFolderAndSpeaksGerman)
{
    // Installed for the whole application, so it is taken out again right after the dialog has
    // closed; otherwise later tests in the same process would meet German texts from Qt.
    QTranslator* german = InstallQtGermanTranslations();
    ASSERT_NE(german, nullptr) << "qtbase_de.qm is missing (package qt6-translations-l10n)";
    const QString offers = zl24Dir() + QStringLiteral("/Angebote");
    // If the folder were already there, the isDir check below would say nothing about the command
    // creating it.
    ASSERT_FALSE(QFileInfo::exists(offers));
    ShowMain(w);
    QString folder;
    QStringList buttons;
    // Has to be set up before the trigger, because the dialog runs its own event loop inside
    // trigger. The handler runs in that loop, and the captured locals are still alive since the
    // test function waits there.
    OnModal<QDialog>([&folder, &buttons](QDialog* dialog) {
        auto* d = qobject_cast<QFileDialog*>(dialog);
        ASSERT_NE(d, nullptr) << "not the file dialog";
        folder = d->directory().absolutePath();
        for (QPushButton* b : d->findChildren<QPushButton*>())
            if (b->isVisible())
                buttons << b->text().remove(u'&');
        // Rejecting ends the dialog's event loop and lets trigger return. With no file chosen, no
        // tariff window may come up, which the last two checks confirm.
        d->reject();
    });
    w->b_show_antrag_load->trigger();
    QCoreApplication::removeTranslator(german);
    delete german;

    EXPECT_EQ(folder, offers);
    EXPECT_TRUE(QFileInfo(offers).isDir());
    EXPECT_TRUE(buttons.contains(QStringLiteral("Öffnen"))) << buttons.join(u'|').toStdString();
    EXPECT_TRUE(buttons.contains(QStringLiteral("Abbrechen"))) << buttons.join(u'|').toStdString();
    EXPECT_EQ(w->rn24, nullptr);
    EXPECT_EQ(w->kx24, nullptr);
}

TEST_F(MainWindow, TariffWindowIsCreatedOnceAndBroughtToFront)
{
    w->ShowUnfallTarif();
    // Kept so that the later comparison can tell the same window brought forward from a second one
    // created in its place.
    TF_Modul* first = w->rn24;
    ASSERT_NE(first, nullptr);
    // The product buttons follow the windows that have been opened: after the accident window only
    // its button is enabled, and the household button follows once that window exists.
    EXPECT_TRUE(w->b_showRN24->isEnabled());
    EXPECT_FALSE(w->b_showQM24->isEnabled());
    w->ShowHausratTarif();
    EXPECT_EQ(dm_start->ActiveModule, mtKX24);
    EXPECT_TRUE(w->b_showQM24->isEnabled());
    w->ShowUnfallTarif();
    EXPECT_EQ(w->rn24, first);
    // Three calls but two windows, because the third call finds the accident window again. The
    // main window is not shown here, so no menu adds to the count.
    EXPECT_EQ(w->mdiArea->subWindowList().size(), 2);
    EXPECT_EQ(w->ActiveTariffWindow(), first);
    // One entry for each of the two calls of ShowUnfallTarif: bringing an existing window to the
    // front enables its datasets again.
    EXPECT_EQ(Fake(first)->calls, (QStringList{QStringLiteral("EnableDatasets:1"), QStringLiteral("EnableDatasets:1")}));
    EXPECT_TRUE(w->p_ModulLoading->isHidden());
}

TEST_F(MainWindow, WithoutTariffWindowsProductsDoNothing)
{
    // Registering a null factory takes the product's window away, as in a program built without
    // tariff modules.
    for (TModulTyp t : {mtRN24, mtKX24, mtWD24})
        Tf_start::RegisterModulFactory(t, nullptr);
    // A value that neither of the next two calls would set: the accident call stands for mtRN24
    // and the .WDA file for mtWD24. If it is still mtKX24 afterwards, neither of them changed the
    // active product.
    dm_start->ActiveModule = mtKX24;
    w->ShowUnfallTarif();
    w->OpenAntragFile(QStringLiteral("x.WDA"));
    EXPECT_EQ(w->rn24, nullptr);
    EXPECT_EQ(w->wd24, nullptr);
    EXPECT_EQ(dm_start->ActiveModule, mtKX24);
    EXPECT_TRUE(w->mdiArea->subWindowList().isEmpty());
}

TEST_F(MainWindow, ActiveModulIsFalseUntilTheWindowWasOpened)
{
    // A pointer that is neither null nor a real window, so the check below can see that
    // GetActiveModul sets its argument to null when it returns false. It is compared but not
    // dereferenced.
    TF_Modul* m = reinterpret_cast<TF_Modul*>(0x1);
    // The household product is made active without its window, the state in which GetActiveModul
    // has to answer false.
    dm_start->ActiveModule = mtKX24;
    EXPECT_FALSE(w->GetActiveModul(m));
    EXPECT_EQ(m, nullptr);
    w->ShowHausratTarif();
    EXPECT_TRUE(w->GetActiveModul(m));
    EXPECT_EQ(m, w->kx24);
    // The active product, not the window in front.
    w->ShowMenu();
    EXPECT_TRUE(w->GetActiveModul(m));
    EXPECT_EQ(m, w->kx24);
    // The accident window was not opened in this test, so switching the active product to it gives
    // false again, although the household window still exists.
    dm_start->ActiveModule = mtRN24;
    EXPECT_FALSE(w->GetActiveModul(m));
}

// ---------------------------------------------------------------------------------
// The ribbon.

TEST_F(MainWindow, RibbonHasItsGroupsAndItems)
{
    EXPECT_EQ(w->ToolBar_Einstellungen->caption(), QStringLiteral("Einstellungen"));
    // The trailing blanks are part of the expected caption; the comparison is exact, so trimming
    // the caption in the ribbon would fail here.
    EXPECT_EQ(w->ToolBar_Funktionen->caption(), QStringLiteral("Datei     "));
    EXPECT_EQ(w->ToolBar_Produkte->caption(), QStringLiteral("Produkte"));
    EXPECT_EQ(w->Toolbar_Vertrag->caption(), QStringLiteral("Vertrag"));
    EXPECT_EQ(w->ToolBar_Administration->caption(), QStringLiteral("Administration"));
    struct Item {
        QAction* action;
        const char* caption;
    };
    const Item items[] = {{w->b_ShowMaklerdaten, "Maklerdaten"},
                          {w->b_showUpdate, "Update suchen"},
                          {w->b_show_antrag_neu, "Neues Angebot"},
                          {w->b_show_antrag_save, "Angebot speichern"},
                          {w->b_show_antrag_load, "Angebot öffnen"},
                          {w->b_ShowProdukte, "Produktauswahl"},
                          {w->b_showRN24, "RONDAVIA24"},
                          {w->b_showQM24, "KEXOMAR24"},
                          {w->b_showDL24, "WENDORAK24"},
                          {w->b_Email_Uebersicht, "E-Mail Historie"},
                          {w->b_vertrag_historie, "Vertrags Historie"},
                          {w->b_vertragsdruck, "Vertragsdruck"},
                          {w->b_vertrag_Frist, "Fehlende Policen"},
                          {w->b_vertrag_dyn, "Dynamisierungen"},
                          {w->b_vmAbweichungen, "VM-Abw. TORVA"},
                          {w->b_berichtsdesigner, "Berichtsdesigner ZL"},
                          {w->b_berichtsdesigner_email, "Berichtsdesigner Emailbest."},
                          {w->b_EMail_Definitionen, "E-Mail Definitionen"},
                          {w->b_update_installieren, "Update installieren"},
                          {w->b_auswertung, "Auswertung"}};
    // A missing action ends the test at once with its caption in the message, since the next line
    // would dereference it.
    for (const Item& i : items) {
        ASSERT_NE(i.action, nullptr) << i.caption;
        EXPECT_EQ(i.action->text(), QString::fromUtf8(i.caption));
    }
    EXPECT_EQ(w->b_ShowMaklerdaten->toolTip(), QStringLiteral("Maklerdaten eingeben"));
    EXPECT_EQ(w->b_showUpdate->toolTip(), QStringLiteral("Update"));
    // Initial states.
    EXPECT_FALSE(w->b_showRN24->isEnabled());
    EXPECT_FALSE(w->b_showQM24->isEnabled());
    // The visibility of the action and that of its button are separate things. The action is
    // checked here, the button after the window is shown.
    EXPECT_FALSE(w->b_showDL24->isVisible());
    // The ribbon's buttons are found by object name, which is the name of the action followed by
    // "_button".
    auto* dl24 = w->findChild<QToolButton*>(QStringLiteral("b_showDL24_button"));
    ASSERT_NE(dl24, nullptr);
    auto* rn24 = w->findChild<QToolButton*>(QStringLiteral("b_showRN24_button"));
    ASSERT_NE(rn24, nullptr);
    // A child widget counts as invisible while its window is hidden, so the button checks mean
    // something only after this call. The accident button being visible is the counter-check that
    // the liability button is hidden for its own sake.
    ShowMain(w);
    EXPECT_FALSE(dl24->isVisible()) << "the liability button is never visible";
    EXPECT_TRUE(rn24->isVisible());
    // Commands that depend on a right are off until ShowAdministration has read the clerk record,
    // and the two labels are empty until ShowUsername fills them.
    EXPECT_FALSE(w->b_vertragsdruck->isEnabled());
    EXPECT_FALSE(w->b_berichtsdesigner->isEnabled());
    EXPECT_TRUE(w->l_username->text().isEmpty());
    EXPECT_TRUE(w->l_version_pol->text().isEmpty());
}

// Every item of the ribbon can be seen and clicked at the common window widths, down to
// 1280 pixels, for a broker and for a clerk with all five groups: groups that do not fit
// fall back to small buttons, nothing goes into an overflow and nothing is cut off.
struct FitCase {
    // Used as the test's name in the suite below, so it has to be unique and may consist of
    // letters and digits only.
    const char* name;
    bool clerk;
    int width;
};
void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

class RibbonFits : public MainWindow, public ::testing::WithParamInterface<FitCase> {};

TEST_P(RibbonFits, EveryItemIsVisibleInsideTheWindow)
{
    const FitCase c = GetParam();
    // The clerk's record comes first, because the two calls after it work from it. A broker's run
    // skips the block and keeps the contract and administration groups hidden.
    if (c.clerk) {
        SetClerk(true, true);
        w->ShowAdministration();
        w->ShowUsername(QStringLiteral("max.muster"));
    }
    ShowMain(w);
    w->resize(c.width, 800);
    // A resize can take effect later than the call, so the test waits for it; measuring the
    // buttons at another width would prove nothing for this case.
    ASSERT_TRUE(WaitFor([this, &c] { return w->width() == c.width; }));
    // Two rounds, so that layout events posted while the first one runs are handled as well before
    // the buttons are measured.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    RibbonBar* ribbon = w->dxRibbon;
    EXPECT_FALSE(ribbon->horizontalScrollBar()->isVisible()) << "the ribbon needs no scrolling";
    const QRect area = ribbon->viewport()->rect();
    // Checks one widget from several sides: visible, inside the window, inside the visible part of
    // the ribbon, not covered and wide enough for its caption. The ASSERT for null leaves just the
    // lambda, so the loop still goes on to the other items.
    auto expectShown = [&](QWidget* b, const QString& what) {
        ASSERT_NE(b, nullptr) << what.toStdString();
        EXPECT_TRUE(b->isVisible()) << what.toStdString();
        const QRect inWindow(b->mapTo(w, QPoint(0, 0)), b->size());
        EXPECT_TRUE(w->rect().contains(inWindow)) << what.toStdString();
        const QRect inRibbon(b->mapTo(ribbon->viewport(), QPoint(0, 0)), b->size());
        EXPECT_TRUE(area.contains(inRibbon)) << what.toStdString();
        // The visible region is given in the widget's own coordinates and lacks whatever parents
        // clip or siblings cover. Only a widget that is free on its whole area gives back its full
        // rectangle.
        EXPECT_EQ(b->visibleRegion(), QRegion(b->rect())) << what.toStdString() << " is partly covered";
        // A button squeezed below its size hint would still pass the position checks while cutting
        // off its caption.
        EXPECT_GE(b->width(), b->sizeHint().width()) << what.toStdString() << " shows its caption cut";
    };
    int checked = 0;
    for (RibbonGroup* g : ribbon->groups()) {
        // A broker sees three of the five groups; the contract and administration groups are there
        // but hidden, and their items are neither checked nor counted.
        const bool shown = c.clerk || (g != w->Toolbar_Vertrag && g != w->ToolBar_Administration);
        EXPECT_EQ(!g->isHidden(), shown) << g->objectName().toStdString();
        if (!shown)
            continue;
        for (QAction* a : g->actions()) {
            if (a == w->b_showDL24) {
                EXPECT_FALSE(ribbon->buttonFor(a)->isVisible()) << "the liability button is never visible";
                continue;
            }
            expectShown(ribbon->buttonFor(a), a->text());
            ++checked;
        }
    }
    // The ribbon has 20 items, and the liability item is left out, which gives the clerk 19. The
    // broker's three groups hold 9, without the liability item 8. The count also catches a loop
    // that checked nothing.
    EXPECT_EQ(checked, c.clerk ? 19 : 8);
    if (c.clerk) {
        expectShown(w->l_username, w->l_username->text());
        expectShown(w->l_version_pol, w->l_version_pol->text());
    }

    // A button in whatever size it has now runs its command.
    QAction* probe = c.clerk ? w->b_vmAbweichungen : w->b_show_antrag_load;
    int runs = 0;
    QObject::connect(probe, &QAction::triggered, w, [&runs] { ++runs; });
    // The handler is registered before the click, because the file dialog blocks inside it until
    // somebody answers.
    if (probe == w->b_show_antrag_load) {
        // Without a tariff window it opens the file dialog, which is answered with "Abbrechen".
        OnModal<QDialog>([](QDialog* d) { d->reject(); });
    }
    QTest::mouseClick(ribbon->buttonFor(probe), Qt::LeftButton);
    EXPECT_EQ(runs, 1);
}

// The narrowest width is run for both roles. The clerk gets one width more, since his five groups
// need the most room.
INSTANTIATE_TEST_SUITE_P(Cases, RibbonFits,
                         ::testing::Values(FitCase{"Makler1280", false, 1280}, FitCase{"Makler1920", false, 1920},
                                           FitCase{"Sachbearbeiter1280", true, 1280},
                                           FitCase{"Sachbearbeiter1600", true, 1600},
                                           FitCase{"Sachbearbeiter1920", true, 1920}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RightsCase {
    bool designer;
    bool vertragsdruck;
};
void PrintTo(const RightsCase& c, std::ostream* os)
{
    *os << std::boolalpha << "designer " << c.designer << ", vertragsdruck " << c.vertragsdruck;
}

// The two rights are independent of each other. All four combinations are run, so an item tied to
// the wrong right or to both of them would fail in one of the mixed cases.
class RibbonRights : public MainWindow, public ::testing::WithParamInterface<RightsCase> {};

TEST_P(RibbonRights, AdministrationFollowsTheClerksRights)
{
    const RightsCase c = GetParam();
    SetClerk(c.designer, c.vertragsdruck);
    w->ShowAdministration();
    EXPECT_FALSE(w->ToolBar_Administration->isHidden());
    EXPECT_FALSE(w->Toolbar_Vertrag->isHidden());
    // The designer right governs three items, both report designers and the mail definitions,
    // while the contract printing right governs one.
    EXPECT_EQ(w->b_berichtsdesigner->isEnabled(), c.designer);
    EXPECT_EQ(w->b_berichtsdesigner_email->isEnabled(), c.designer);
    EXPECT_EQ(w->b_EMail_Definitionen->isEnabled(), c.designer);
    EXPECT_EQ(w->b_vertragsdruck->isEnabled(), c.vertragsdruck);
    // These stay enabled for every combination, also for a clerk with neither right; for them it
    // is enough that the administration is shown.
    for (QAction* a : {w->b_Email_Uebersicht, w->b_vertrag_historie, w->b_vertrag_Frist, w->b_vmAbweichungen,
                       w->b_update_installieren, w->b_auswertung})
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, RibbonRights,
                         ::testing::Values(RightsCase{false, false}, RightsCase{true, false}, RightsCase{false, true},
                                           RightsCase{true, true}));

TEST_F(MainWindow, UsernameShowsTheClerkWithHisDataAsHint)
{
    SetClerk(true, true);
    w->ShowUsername(QStringLiteral("max.muster"));
    EXPECT_EQ(w->l_username->text(), QStringLiteral("User: max.muster"));
    // The hint is put together from the fields SetClerk wrote: Strasse, PLZ and Ort become
    // "Hauptstr. 1, 12345 Berlin" on the second line. Line breaks and the spelling "Fax." are
    // compared exactly.
    EXPECT_EQ(w->l_username->toolTip(), QStringLiteral("Herr Max Muster\nHauptstr. 1, 12345 Berlin\nAbteilung: Vertrag\n"
                                                       "Tel.: 030 1\nFax.: 030 2\nE-Mail: max@example.org"));
    EXPECT_EQ(w->l_version_pol->text(), QStringLiteral("Version-Policierung: 1.0.0.186"));
}

TEST_F(MainWindow, FileCommandsFollowTheWindowInFront)
{
    w->ShowMenu();
    // With the menu in front there is no offer to create or save, so both commands are off, while
    // the dynamisation command goes by the active product instead.
    EXPECT_FALSE(w->b_show_antrag_neu->isEnabled());
    EXPECT_FALSE(w->b_show_antrag_save->isEnabled());
    EXPECT_TRUE(w->b_vertrag_dyn->isEnabled()) << "the accident product is the active one at start";

    w->ShowHausratTarif();
    EXPECT_TRUE(w->b_show_antrag_neu->isEnabled());
    EXPECT_TRUE(w->b_show_antrag_save->isEnabled());
    // The dynamisation command belongs to the accident product. It goes off when the household
    // window becomes the active one and comes back with the accident window.
    EXPECT_FALSE(w->b_vertrag_dyn->isEnabled());

    w->ShowUnfallTarif();
    EXPECT_TRUE(w->b_vertrag_dyn->isEnabled());

    // Commands act on the tariff window in front and on nothing while the menu is.
    FakeModul* rn = Fake(w->rn24);
    // Opening the window has already recorded an entry; clearing the list leaves just the calls
    // made by the commands below.
    rn->calls.clear();
    w->b_show_antrag_neu->trigger();
    w->b_vertrag_historie->trigger();
    w->b_vertrag_Frist->trigger();
    w->b_vertrag_dyn->trigger();
    // One entry for each trigger, in the order of the triggers. A command connected twice or sent
    // to the wrong method would change the list.
    EXPECT_EQ(rn->calls, (QStringList{QStringLiteral("Antrag_New"), QStringLiteral("ShowAntragHistorie"),
                                      QStringLiteral("ShowAntragFehlendePolicen"), QStringLiteral("Dynamisierung")}));
    w->ShowMenu();
    // The accident window still exists and its product is still the active one, so an empty list
    // afterwards shows that these commands go by the window in front.
    rn->calls.clear();
    w->b_vertrag_historie->trigger();
    w->b_vertrag_Frist->trigger();
    EXPECT_TRUE(rn->calls.isEmpty()) << rn->calls.join(u',').toStdString();
    EXPECT_EQ(w->ActiveTariffWindow(), nullptr);
}

TEST_F(MainWindow, MailHistoryOnlyForAnApplicationWithId)
{
    QList<qint64> opened;
    Tf_start::RecordWindows r;
    // The callback writes into a local list, so it has to be taken out again before the test ends.
    r.showEmailUebersicht = [&opened](qint64 id) { opened << id; };
    Tf_start::SetRecordWindows(r);
    w->ShowUnfallTarif();
    w->b_Email_Uebersicht->trigger();
    Fake(w->rn24)->antragID = 5000000004711;   // ids are 64-bit
    w->b_Email_Uebersicht->trigger();
    Tf_start::SetRecordWindows({});
    // The first trigger found an application without an id and opened nothing, so one entry is
    // expected. The id is greater than 4294967295, the largest unsigned 32-bit value, so a
    // shortened id would show up as another number.
    EXPECT_EQ(opened, QList<qint64>{5000000004711});
}

// ---------------------------------------------------------------------------------
// The wait message and the busy guard.

TEST_F(MainWindow, WaitMessageDisablesRibbonAndActiveWindowAndChangesItsText)
{
    // Opens a tariff window first, so that there is an active window for the message to disable.
    w->ShowHausratTarif();
    TF_Modul* kx = w->kx24;
    EXPECT_FALSE(w->GetLoadingMessageVisible());

    w->ShowLoadingMessage(QString());
    ASSERT_TRUE(w->GetLoadingMessageVisible());
    ASSERT_NE(w->waitWindow, nullptr);
    EXPECT_EQ(w->waitWindow->caption(), QStringLiteral("Bitte warten..."));
    // The text used when the caller passes an empty one.
    EXPECT_EQ(w->waitWindow->text(), QStringLiteral("Antrag/Police laden"));
    // In milliseconds, which is 100 seconds before the message closes by itself.
    EXPECT_EQ(w->waitWindow->displayTimer()->interval(), 100000);
    EXPECT_GE(w->waitWindow->width(), 500);
    EXPECT_FALSE(w->dxRibbon->isEnabled());
    EXPECT_FALSE(kx->isEnabled());
    EXPECT_TRUE(TBusyGuard::Busy());

    // A second request only changes the text.
    TWaitAlert* alert = w->waitWindow;
    w->ShowLoadingMessage(QStringLiteral("Tarifzonen"));
    // The pointer is the same, so the second request reused the message on the screen and did not
    // lay another one over it.
    EXPECT_EQ(w->waitWindow, alert);
    EXPECT_EQ(alert->text(), QStringLiteral("Tarifzonen"));
    w->ChangeLoadingMessage(QStringLiteral("Fast fertig"));
    EXPECT_EQ(alert->text(), QStringLiteral("Fast fertig"));
    EXPECT_EQ(alert->caption(), QStringLiteral("Bitte warten..."));

    // One hide ends the state although the message was requested twice: the requests are not
    // counted, and the ribbon, the tariff window and the busy guard are all released here.
    w->HideLoadingMessage();
    EXPECT_FALSE(w->GetLoadingMessageVisible());
    EXPECT_TRUE(w->dxRibbon->isEnabled());
    EXPECT_TRUE(kx->isEnabled());
    EXPECT_FALSE(TBusyGuard::Busy());
}

// The roads on which a message box or dialog of an operation opens and closes over the
// tariff window the user works in: afterwards that window is still in front with the
// focus where it was, and "Neues Angebot" and "Angebot speichern" stay enabled. The
// boxes are real modal windows; like a window manager, the test activates each box when
// it opens and the main window again when it has closed.
namespace {

// Answers every modal window that opens while it lives: a message box with the button
// of the given caption (else its first), the update dialog with "Schließen", any other
// dialog with OK. Like a window manager, it activates each one when it opens, and when it
// has closed the window below it: the next modal one, else the main window.
class ModalAnswerer {
public:
    // An object of this class has to exist before the operation starts, because the operation
    // blocks in the event loops of its dialogs; the timer fires inside those loops. As the timer
    // is a member, it stops together with the object, and no later tick can reach a destroyed
    // answerer.
    ModalAnswerer(QWidget* main, QString caption) : m_main(main), m_caption(std::move(caption))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Answer(); });
        m_timer.start(10);
    }
    // The text or title of each window answered, in order of appearance. The test uses it to be
    // sure that an operation really opened one.
    QStringList seen;

private:
    void Answer()
    {
        // Runs every 10 ms. Waiting for an activation pumps events, so the timer can fire again in
        // the middle of an answer; m_busy turns such a nested call away, as otherwise the same box
        // could be answered twice.
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || m_busy)
            return;
        m_busy = true;
        modal->activateWindow();
        // Waits at most two seconds and goes on in either case. The state that matters is checked
        // by the test after the operation.
        WaitFor([modal] { return QApplication::activeWindow() == modal; }, 2000);
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // Noted before the click, because the box may be gone once its button has been
            // pressed.
            seen << box->text();
            // The first button is the fallback when no caption is asked for or none matches. For a
            // box without buttons value(0) yields null, and nothing is clicked.
            QAbstractButton* chosen = box->buttons().value(0);
            for (QAbstractButton* b : box->buttons())
                if (!m_caption.isEmpty() && b->text() == m_caption)
                    chosen = b;
            if (chosen)
                chosen->click();
        } else if (auto* update = qobject_cast<Tf_updateChecker*>(modal)) {
            seen << QStringLiteral("Update");
            update->bb_close->click();
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            seen << dialog->windowTitle();
            dialog->accept();
        }
        // Asked for again after the answer: the window just closed is no longer the active modal
        // one, so the call gives the dialog underneath it, or null when there is none and the main
        // window is next.
        QWidget* below = QApplication::activeModalWidget();
        if (!below || !below->isVisible())
            below = m_main;
        below->activateWindow();
        WaitFor([below] { return QApplication::activeWindow() == below; }, 2000);
        m_busy = false;
    }
    QWidget* m_main;
    QString m_caption;
    QTimer m_timer;
    bool m_busy = false;
};

// A modal dialog of the operation (the mail window of a transmission or a letter).
void MailDialog(QWidget* parent, const QString& title)
{
    // Lives on the stack, so it is gone before the parent although it is its child. exec returns
    // once the answerer has accepted the dialog.
    QDialog d(parent);
    d.setWindowTitle(title);
    auto* edit = new QLineEdit(&d);
    // Gives the dialog a field that holds the focus, so the focus really leaves the tariff window
    // and has to find its way back.
    edit->setFocus();
    d.exec();
}

}  // namespace

TEST_F(MainWindow, MessageBoxesOfAnOperationLeaveTheTariffWindowInFront)
{
    ShowMain(w);
    w->activateWindow();
    // A widget has the keyboard focus only in the active window, so all the focus checks below
    // depend on this.
    ASSERT_TRUE(WaitFor([this] { return QApplication::activeWindow() == w; }));
    w->ShowHausratTarif();
    TF_Modul* kx = w->kx24;
    // Stands for the field the user is typing in. It belongs to the household window, and each
    // operation has to leave the focus in it.
    auto* name = new QLineEdit(kx);
    name->setObjectName(QStringLiteral("e_name"));
    name->setGeometry(10, 60, 150, 24);
    name->show();
    name->setFocus();
    ASSERT_TRUE(WaitFor([name] { return name->hasFocus(); }));

    WidgetMessagePresenter boxes;
    // Replaces the fixture's presenter, which records messages, with the one that opens real
    // boxes, since the test is about what those boxes do to activation and focus.
    Messages::setPresenter(&boxes);
    // Puts the fixture's presenter back even when an ASSERT leaves the test early. The guard is
    // declared after boxes and is therefore destroyed first, so the global presenter does not
    // point to a dead object.
    const auto restore = qScopeGuard([this] { Messages::setPresenter(&messages); });

    MemTable person;
    person.setFieldDefs({{QStringLiteral("Name"), FieldType::String, 50},
                         {QStringLiteral("Vorname"), FieldType::String, 50},
                         {QStringLiteral("PLZ"), FieldType::String, 10},
                         {QStringLiteral("geburtsdatum"), FieldType::DateTime}});
    person.open();
    person.append();
    person[QStringLiteral("Name")].setValue(QStringLiteral("Muster"));
    person.post();

    struct Road {
        const char* name;
        QString caption;   // the button the user presses in the message boxes
        std::function<void()> run;
    };
    // The steps capture the locals by reference, which works because they run further down in the
    // same function. Apart from the update, each one opens its dialogs while the wait message has
    // the ribbon and the tariff window disabled.
    const std::vector<Road> roads = {
        {"Antrag übermitteln", QString(), [&] {
             w->ShowLoadingMessage(QStringLiteral("Antrag wird übermittelt"));
             MailDialog(w, QStringLiteral("E-Mail Mitgliedsantrag"));
             w->HideLoadingMessage();
         }},
        {"work-list questions of the policy mode", QStringLiteral("Nein"), [&] {
             w->ShowLoadingMessage(QStringLiteral("Policierung wird vorbereitet"));
             Messages::Question(QStringLiteral("Es gibt 3 Anträge ohne Police. Sollen diese angezeigt werden?"));
             Messages::Question(QStringLiteral("Es gibt 2 doppelte Mitgliedsnummern. Sollen diese angezeigt werden?"));
             w->HideLoadingMessage();
         }},
        {"loading a contract asks for the policy holder", QStringLiteral("Ja"), [&] {
             // Prepares an answer that names one existing application, so that the call below has
             // something to ask the user about. The question is answered with "Ja", and the call
             // is expected to return false.
             AddFault(QStringLiteral("ExistsAntragForVN"), 1, QStringLiteral("answer"),
                      QStringLiteral("[\"Antrag 1081 vom 01.02.2024\"]"));
             w->ShowLoadingMessage(QString());
             EXPECT_FALSE(dm_start->ExistsAntragForVN(1082, person, true));
             w->HideLoadingMessage();
         }},
        {"accompanying-letter mails", QString(), [&] {
             w->ShowLoadingMessage(QStringLiteral("Begleitschein wird erstellt"));
             MailDialog(w, QStringLiteral("E-Mail Begleitschein"));
             // Two dialogs follow each other under a single wait message whose text changes in
             // between, and the success box comes after the message has been hidden.
             w->ChangeLoadingMessage(QStringLiteral("Police wird erstellt"));
             MailDialog(w, QStringLiteral("E-Mail Police"));
             w->HideLoadingMessage();
             Messages::ShowMessage(QStringLiteral("Speichern erfolgreich!"));
         }},
        {"Update installieren", QString(), [&] { w->b_update_installieren->trigger(); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        // Created anew for each operation, before it runs, so its caption and its list belong to
        // that operation alone, and destroyed at the end of the pass so that two of them do not
        // compete for one box.
        ModalAnswerer answerer(w, road.caption);
        road.run();
        // Handles what the last closing left in the queue, so that the checks see the settled
        // state.
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::activeWindow(), w);
        EXPECT_FALSE(answerer.seen.isEmpty()) << "no box came";
        // The MDI area and the main window each have their own idea of the window in front, so
        // both are asked.
        QMdiSubWindow* front = w->mdiArea->activeSubWindow();
        ASSERT_NE(front, nullptr);
        EXPECT_EQ(front->widget(), kx) << "in front: " << front->widget()->metaObject()->className();
        EXPECT_EQ(w->ActiveTariffWindow(), kx);
        EXPECT_TRUE(name->hasFocus());
        EXPECT_TRUE(kx->isEnabled());
        EXPECT_TRUE(w->b_show_antrag_neu->isEnabled());
        EXPECT_TRUE(w->b_show_antrag_save->isEnabled());
        // The next road starts where the user left off.
        w->ShowHausratTarif();
        // Sets the starting point explicitly, so that a failure in one operation does not carry
        // over to the next.
        name->setFocus();
    }
}

// The start data module reaches the address picker only through its hook, which the
// main window installs: the picker is owned by the main window.
TEST_F(MainWindow, AddressVariantsAreChosenInThePickerOfTheMainWindow)
{
    ASSERT_TRUE(dm_start->adressChooser);
    const QJsonArray variants{QJsonObject{{QStringLiteral("PLZ"), QStringLiteral("10115")},
                                          {QStringLiteral("Ort"), QStringLiteral("Berlin")},
                                          {QStringLiteral("Strasse"), QStringLiteral("Invalidenstraße")},
                                          {QStringLiteral("Hnr"), QStringLiteral("12")}},
                              QJsonObject{{QStringLiteral("PLZ"), QStringLiteral("20095")},
                                          {QStringLiteral("Ort"), QStringLiteral("Hamburg")},
                                          {QStringLiteral("Strasse"), QStringLiteral("Deichstraße")},
                                          {QStringLiteral("Hnr"), QStringLiteral("19")}}};
    QWidget* owner = nullptr;
    QString title;
    OnModal<Tf_auswahladresse>([&owner, &title](Tf_auswahladresse* d) {
        owner = d->parentWidget();
        title = d->lbl_Titel()->text();
        // Picks the second row, the address in Hamburg. Rows count from zero, so the expected
        // result of SelectAdressVariante is 1, the place of the variant in the array.
        d->grid()->selectRow(1);
        d->btn_Ok()->click();
    });
    // The call blocks until the picker has closed, so the handler above had to be registered
    // first; owner and title are filled when it returns.
    EXPECT_EQ(dm_start->SelectAdressVariante(QStringLiteral("Risikoadresse"), variants), 1);
    EXPECT_EQ(owner, w);
    EXPECT_EQ(title, QStringLiteral("Risikoadresse"));
}

// A chooser set before the main window came (a test's, a caller's) is kept.
TEST_F(ShellTest, AddressChooserSetBeforeTheMainWindowStays)
{
    WriteBroker(1);
    // The steps of the start are done singly here, because the chooser has to be set after the
    // data module exists and before the main window is created.
    CreateModules();
    int calls = 0;
    // Returns the number of its calls, so the first call gives 1. A result of 1 together with a
    // counter of 1 shows that this chooser answered and was asked once.
    dm_start->adressChooser = [&calls](const QString&, const QJsonArray&) { return ++calls; };
    Tf_start* w = program->CreateMainWindow();
    ASSERT_NE(w, nullptr);
    // Keeps the update check from running in the middle of the test.
    w->timer_checkUpdate->stop();
    EXPECT_EQ(dm_start->SelectAdressVariante(QStringLiteral("T"), QJsonArray{QJsonObject{}}), 1);
    EXPECT_EQ(calls, 1);
}

TEST_F(MainWindow, AlertClosesOnLeftClickAndAfterItsTimeButNotOnRightClick)
{
    w->ShowLoadingMessage(QStringLiteral("Laden"));
    ASSERT_NE(w->waitWindow, nullptr);
    // A guarded pointer, because the message may be deleted when it closes. The checks accept both
    // outcomes, deleted or just hidden.
    QPointer<TWaitAlert> alert = w->waitWindow;
    QTest::mouseClick(alert, Qt::RightButton);
    EXPECT_TRUE(alert && alert->isVisible());
    QTest::mouseClick(alert, Qt::LeftButton);
    EXPECT_TRUE(WaitFor([&alert] { return !alert || !alert->isVisible(); }));
    EXPECT_FALSE(w->GetLoadingMessageVisible());
    // The operation still runs: the ribbon stays off until it hides the message.
    EXPECT_FALSE(w->dxRibbon->isEnabled());
    // Hiding is still needed after the user has closed the message: it is this call that gives the
    // ribbon back.
    w->HideLoadingMessage();
    EXPECT_TRUE(w->dxRibbon->isEnabled());

    w->ShowLoadingMessage(QStringLiteral("Laden"));
    alert = w->waitWindow;
    alert->displayTimer()->setInterval(50);   // the 100 s, shortened
    // Restarted so that the short interval counts from here. The message then closes without a
    // click, and the hide after it again ends the operation.
    alert->displayTimer()->start();
    EXPECT_TRUE(WaitFor([&alert] { return !alert || !alert->isVisible(); }));
    w->HideLoadingMessage();
}

// A long run offers "Abbrechen" on the wait message through the start data module: the
// button calls the run once and is then disabled; the message does not close by itself
// meanwhile; hiding the message takes the button away.
TEST_F(MainWindow, WaitMessageOffersACancelButtonThatCallsTheRunOnce)
{
    dm_start->ShowLoading(QStringLiteral("Erstelle Dokument(e)"));
    ASSERT_NE(w->waitWindow, nullptr);
    QPointer<TWaitAlert> alert = w->waitWindow;
    QPushButton* button = alert->findChild<QPushButton*>(QStringLiteral("b_abbrechen"));
    ASSERT_NE(button, nullptr);
    // The button exists in the message from the beginning and stays hidden until a cancel is
    // offered.
    EXPECT_FALSE(button->isVisible());
    int calls = 0;
    dm_start->OfferLoadingCancel([&calls] { ++calls; });
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(button->text(), QStringLiteral("Abbrechen"));
    // The display timer is stopped while a cancel is on offer, as the message would otherwise
    // vanish after its time and take the button with it.
    EXPECT_FALSE(alert->displayTimer()->isActive());
    dm_start->ChangeLoading(QStringLiteral("Erstelle Dokument 1 von 3"));
    QTest::mouseClick(button, Qt::LeftButton);
    // The second press meets a button that the first one has disabled, so the counter stays at 1.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(alert && alert->isVisible());   // a press on the button is no click on the message
    // Withdraws the callback, which refers to a local of the test, before the message is hidden.
    dm_start->OfferLoadingCancel(nullptr);
    dm_start->HideLoading();
    EXPECT_FALSE(w->GetLoadingMessageVisible());
    w->ShowLoadingMessage(QStringLiteral("Laden"));
    ASSERT_NE(w->waitWindow, nullptr);
    // A message shown later starts without the button, so an offer does not carry over to the next
    // operation.
    EXPECT_FALSE(w->waitWindow->findChild<QPushButton*>(QStringLiteral("b_abbrechen"))->isVisible());
    w->HideLoadingMessage();
    EXPECT_EQ(calls, 1);
}

TEST_F(MainWindow, WhileBusyNoSecondOperationStartsFromAPumpedEvent)
{
    ShowMain(w);
    ASSERT_NE(w->menu, nullptr);
    // The tile click is judged by whether the accident window appears, so it must not exist
    // beforehand.
    ASSERT_EQ(w->rn24, nullptr);
    // A window of another product with a button of its own stays enabled meanwhile.
    w->ShowHausratTarif();
    int clicks = 0;
    auto* own = new QPushButton(QStringLiteral("Senden"), w->kx24);
    own->setGeometry(10, 10, 80, 30);
    own->show();
    QObject::connect(own, &QPushButton::clicked, [&clicks] { ++clicks; });
    w->ShowMenu();
    // Neither the window in front nor the active product is the household one now, so the wait
    // message leaves that window enabled. Its button can then be held back only by the block on
    // input, which is what the next clicks test.
    dm_start->ActiveModule = mtRN24;

    // A long server call behind the wait message; meanwhile the user clicks the
    // accident tile, a button of the other window and a ribbon command, and the update
    // timer fires.
    w->ShowLoadingMessage(QStringLiteral("Antrag wird gesendet"));
    ASSERT_TRUE(own->isEnabled());
    QTest::mouseClick(own, Qt::LeftButton);
    EXPECT_EQ(clicks, 0) << "input reached a window while the operation ran";
    QTest::mouseClick(w->menu->img_rn, Qt::LeftButton, {}, QPoint(20, 20));
    QCoreApplication::processEvents();
    // RunCommand reports false when it turns a command away, and the command itself must not have
    // run.
    EXPECT_FALSE(w->RunCommand([] { ADD_FAILURE() << "a command ran while busy"; }));
    w->timer_checkUpdate->setInterval(10);
    w->timer_checkUpdate->start();
    // Long enough for the timer of 10 ms to fire several times; it has to stay active, because a
    // check due while busy is put off and not dropped.
    QTest::qWait(100);
    EXPECT_EQ(w->rn24, nullptr) << "the tile's click got through";
    EXPECT_TRUE(w->timer_checkUpdate->isActive()) << "the update check waits until the operation ends";
    // Stopped before the message is hidden, so that the waiting check does not start as soon as
    // the operation has ended.
    w->timer_checkUpdate->stop();
    w->HideLoadingMessage();

    // Afterwards the same clicks work.
    QTest::mouseClick(own, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    QTest::mouseClick(w->menu->img_rn, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_NE(w->rn24, nullptr);
}

// An exception that leaves an operation between the wait message's show and its hide
// (the hide never comes), in an operation of a window and in a command of the ribbon: the
// error is shown, and when the operation has ended the message is gone and the main
// window takes input again (a click through the window system's queue on the tariff
// window in front).
TEST_F(MainWindow, AnExceptionBetweenShowAndHideOfTheWaitMessageLeavesTheWindowTakingInput)
{
    ShowMain(w);
    w->ShowHausratTarif();
    int clicks = 0;
    auto* own = new QPushButton(QStringLiteral("Weiter"), w->kx24);
    own->setObjectName(QStringLiteral("b_weiter"));
    own->setGeometry(10, 10, 80, 30);
    own->show();
    QObject::connect(own, &QPushButton::clicked, [&clicks] { ++clicks; });
    // Shows the message and then leaves by an exception, so HideLoading is not reached. Captures
    // nothing, so both cases can run the same steps.
    const auto throwAfterShow = [] {
        dm_start->ShowLoading(QStringLiteral("Lade Vertragsdokumente vom Server"));
        throw std::runtime_error("Die Vertragsdokumente sind unvollständig.");
    };
    struct Case {
        const char* name;
        std::function<bool()> run;
    };
    const Case cases[] = {
        {"operation of the tariff window", [&] { return RunOperation(w->kx24, throwAfterShow); }},
        {"command of the ribbon", [&] { return w->RunCommand(throwAfterShow); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both are cleared for each case, because the checks expect exactly one message and one
        // click.
        messages.clear();
        clicks = 0;
        c.run();
        EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("Die Vertragsdokumente sind unvollständig.")});
        // Four things have to be undone without the hide: the message, the busy guard, the closed
        // input gate and the disabled ribbon and tariff window. Any one left behind would keep the
        // user from working on.
        EXPECT_FALSE(w->GetLoadingMessageVisible());
        EXPECT_FALSE(TBusyGuard::Busy());
        EXPECT_FALSE(InputGate::Closed());
        EXPECT_TRUE(w->dxRibbon->isEnabled());
        EXPECT_TRUE(w->kx24->isEnabled());
        QueueClick(own);
        // A queued click is delivered later by the event loop, so the test waits for its effect.
        EXPECT_TRUE(WaitFor([&clicks] { return clicks == 1; })) << "the main window takes no input";
    }
}

// ---------------------------------------------------------------------------------
// The product menu.

struct TileCase {
    int width;
    int size;
    int margin;
};
void PrintTo(const TileCase& c, std::ostream* os) { *os << "width " << c.width; }

// Tests the calculation by itself, so it needs no main window and no fixture of the shell.
class TileFormula : public ::testing::TestWithParam<TileCase> {};

TEST_P(TileFormula, SizeAndMarginOfThreeTiles)
{
    const TileCase c = GetParam();
    const TileLayout t = CalcTileLayout(c.width, 3);
    EXPECT_EQ(t.size, c.size) << c.width;
    EXPECT_EQ(t.margin, c.margin) << c.width;
}

// The values follow size = (width - 4 * 75) / 3, kept between 0 and 350, and margin = (width - 3 *
// size) / 4, not below 0, with the rounded size put in. For 1202 that is 902 / 3 = 300.67, so 301,
// and then 299 / 4 = 74.75, so 75. Halves go to the even neighbour.
INSTANTIATE_TEST_SUITE_P(Cases, TileFormula,
                         ::testing::Values(TileCase{1200, 300, 75},    // the plain case
                                           TileCase{1452, 350, 100},   // capped; 100.5 to the even 100
                                           TileCase{1456, 350, 102},   // 101.5 to the even 102
                                           TileCase{1350, 350, 75},    // exactly the cap
                                           TileCase{1201, 300, 75},    // 300.33 -> 300; 75.25 -> 75
                                           TileCase{1202, 301, 75},    // 300.67 -> 301; 74.75 -> 75
                                           TileCase{301, 0, 75},       // 0.33 -> 0
                                           TileCase{250, 0, 62},       // negative size clamped; 62.5 -> 62
                                           TileCase{0, 0, 0}, TileCase{-40, 0, 0}));

TEST_F(MainWindow, MenuTilesFollowThePanelWidthAndTheLiabilityTileStaysHidden)
{
    ShowMain(w);
    TF_Menu* m = w->menu;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->l_titel->text(), QStringLiteral("Zelvanto24 Produktauswahl"));
    EXPECT_EQ(m->l_version->text(), QStringLiteral("Version: ") + GetProgramFileVersion());
    // Asks whether the label would be seen if the menu were shown, so the answer does not depend
    // on the state of the window around it.
    EXPECT_FALSE(m->l_testsystem->isVisibleTo(m));
    EXPECT_TRUE(m->img_wd->isHidden());
    EXPECT_TRUE(m->parentWidget() && qobject_cast<QMdiSubWindow*>(m->parentWidget())->isMaximized());

    m->p_modul_haftpflicht->resize(1200, m->p_modul_haftpflicht->height());
    m->LayoutTiles();
    // At 1200 pixels a tile is 300 wide with a margin of 75, so the first starts at 75 and the
    // second at 75 + 300 + 75 = 450. The hidden liability tile still counts as the third in this
    // division.
    EXPECT_EQ(m->img_rn->geometry(), QRect(75, 0, 300, 300));
    EXPECT_EQ(m->img_kx->geometry(), QRect(450, 0, 300, 300));
    EXPECT_EQ(m->p_modul_haftpflicht->height(), 300);

    // Narrower than the four margins of 75, so the size is held at 0 and does not turn negative;
    // the panel's height follows the tiles down to 0.
    m->p_modul_haftpflicht->resize(200, m->p_modul_haftpflicht->height());
    m->LayoutTiles();
    EXPECT_EQ(m->img_rn->width(), 0);
    EXPECT_GE(m->img_rn->x(), 0);
    EXPECT_EQ(m->p_modul_haftpflicht->height(), 0);
}

TEST_F(ShellTest, MenuShowsTestsystemOnATestInstallation)
{
    WriteBroker(1);
    // The configuration has to be there before the start, which is why the test uses the plain
    // shell fixture: MainWindow would already have started the program in its set-up.
    WriteConfiguration(server->port(), true);
    Tf_start* w = Start();
    ASSERT_NE(w, nullptr);
    w->ShowMenu();
    ASSERT_NE(w->menu, nullptr);
    EXPECT_TRUE(w->menu->l_testsystem->isVisibleTo(w->menu));
    EXPECT_EQ(w->menu->l_testsystem->text(), QStringLiteral("TESTSYSTEM"));
    EXPECT_EQ(TF_Menu::SoftwareTermsUrl(),
              QStringLiteral("https://") + Settings::Get().softwareTermsHost() +
                  QStringLiteral("/rich_files/attachments/Quintara_Unterlagen/Rondavia24/AGB_Software.pdf"));
}

TEST_F(MainWindow, FirstShowBringsTheMenuOnceAndClosingFreesTheChildren)
{
    ShowMain(w);
    ASSERT_NE(w->menu, nullptr);
    EXPECT_TRUE(w->firstStart);
    // Guarded pointers turn null when their object is deleted, so they show after the close that
    // the windows are really gone and not just hidden.
    QPointer<TF_Menu> menu = w->menu;
    w->hide();
    w->show();
    QCoreApplication::processEvents();
    // Showing the window a second time brings no second menu.
    EXPECT_EQ(w->mdiArea->subWindowList().size(), 1);
    w->ShowUnfallTarif();
    QPointer<TF_Modul> rn = w->rn24;
    w->close();
    EXPECT_TRUE(menu.isNull());
    EXPECT_TRUE(rn.isNull());
    // The main window itself is still there after closing, and its own pointers have been reset so
    // that none of them refers to a deleted window.
    EXPECT_EQ(w->menu, nullptr);
    EXPECT_EQ(w->rn24, nullptr);
}

// ---------------------------------------------------------------------------------
// A screenshot of the main window with the product menu on a real X display (Xvfb),
// kept in the build folder for people to look at; nothing compares it.

// The inner run exists only inside the screenshot test's Xvfb, so that a normal run lists
// no skipped test for it.
class MainWindowScreenshot : public MainWindow {
public:
    void TestBody() override
    {
        // The path of the picture comes from the outer test, which sets the variable for the
        // process it starts.
        const QString out = qEnvironmentVariable("ZL24_SCREENSHOT_FILE");
        ShowMain(w);
        // Xvfb has no window manager to maximize it.
        if (w->screen())
            w->setGeometry(w->screen()->availableGeometry());
        w->showMaximized();
        // Gives the window time to lay itself out and paint before the screen is grabbed.
        QTest::qWait(500);
        ASSERT_TRUE(Shot().save(out, "PNG"));
        // The clerk's ribbon with all five groups.
        SetClerk(true, true);
        w->ShowAdministration();
        w->ShowUsername(QStringLiteral("max.muster"));
        QTest::qWait(500);
        ASSERT_TRUE(Shot().save(ClerkShotFile(out), "PNG"));
    }

    static QString ClerkShotFile(const QString& out)
    {
        // Works on a copy, as replace changes the string in place: "main_window_product_menu.png"
        // gives "main_window_product_menu_sachbearbeiter.png". Both runs use this function, so
        // they agree on the name.
        return QString(out).replace(QStringLiteral(".png"), QStringLiteral("_sachbearbeiter.png"));
    }

private:
    QImage Shot()
    {
        // Window 0 stands for the whole screen. If that gives no picture or one under 100 pixels
        // wide, the window is rendered directly instead.
        QImage shot = w->screen() ? w->screen()->grabWindow(0).toImage() : QImage();
        if (shot.isNull() || shot.width() < 100)
            shot = w->grab().toImage();
        return shot;
    }
};

// Runs while the program's globals are initialised, before the tests are started, so the extra
// test is known in time. The factory returns the fixture type because GoogleTest requires one
// fixture class for all tests of a suite. The value true merely gives the variable something to
// hold.
const bool g_screenshotRegistered = [] {
    if (!qEnvironmentVariableIsEmpty("ZL24_SCREENSHOT_FILE"))
        ::testing::RegisterTest("MainWindow", "ScreenshotUnderXvfb", nullptr, nullptr, __FILE__, __LINE__,
                                []() -> MainWindow* { return new MainWindowScreenshot; });
    return true;
}();

TEST(ShellScreenshot, MainWindowWithProductMenu)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty())
        GTEST_SKIP() << "xvfb-run is not installed";
    // The variable is set in the inner process, so this stops the test from starting itself again
    // there.
    if (!qEnvironmentVariable("ZL24_SCREENSHOT_FILE").isEmpty())
        GTEST_SKIP() << "this is the inner run";
    const QString dir = QStringLiteral(ZL24_BINARY_DIR "/test-artifacts");
    QDir().mkpath(dir);
    const QString out = dir + QStringLiteral("/main_window_product_menu.png");
    // Pictures of an earlier run are removed, as they would otherwise pass the checks below even
    // if this run produced none.
    QFile::remove(out);
    QFile::remove(MainWindowScreenshot::ClerkShotFile(out));

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The inner run has to draw on an X display, whatever platform the outer run uses. DISPLAY is
    // removed so that only the one set by xvfb-run counts.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("ZL24_SCREENSHOT_FILE"), out);
    env.remove(QStringLiteral("DISPLAY"));
    p.setProcessEnvironment(env);
    // Error output goes into the same stream, so one read gives the complete log for the failure
    // messages.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("xvfb-run"),
            {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1280x800x24"),
             QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=MainWindow.ScreenshotUnderXvfb")});
    // Three minutes for the start of the display and the test in it.
    ASSERT_TRUE(p.waitForFinished(180000));
    const QString log = QString::fromLocal8Bit(p.readAll());
    EXPECT_EQ(p.exitCode(), 0) << log.toStdString();
    QImage img(out);
    ASSERT_FALSE(img.isNull()) << log.toStdString();
    // The screen is 1280 wide; a much narrower picture would not show the whole window.
    EXPECT_GE(img.width(), 1000);
    EXPECT_FALSE(QImage(MainWindowScreenshot::ClerkShotFile(out)).isNull()) << log.toStdString();
}

TEST_F(MainWindow, MaklerdatenFromTheRibbonCanBeClosedAndKeepsTheRole)
{
    // The checks in the handler run only if the dialog opens, so the flag shows that they did.
    bool seen = false;
    OnModal<Tf_maklerdaten>([&seen](Tf_maklerdaten* d) {
        seen = true;
        EXPECT_EQ(d->b_schliessen->text(), QStringLiteral("Schließen"));
        EXPECT_FALSE(d->b_speichern->isEnabled());
        // The dialog belongs to the main window, as f_start is expected to be its parent.
        EXPECT_EQ(d->parentWidget(), f_start);
        d->b_schliessen->click();
    });
    w->b_ShowMaklerdaten->trigger();
    EXPECT_TRUE(seen);
    // Closing without saving leaves the broker record as it was, including its type.
    EXPECT_EQ(dm_start->Maklerdaten[QStringLiteral("Typ")].asInteger(), 1);
    // Closing the dialog from the ribbon does not count as giving up the start, and the command
    // has released the busy guard when trigger returns.
    EXPECT_FALSE(w->StartAbandoned());
    EXPECT_FALSE(TBusyGuard::Busy());
}
