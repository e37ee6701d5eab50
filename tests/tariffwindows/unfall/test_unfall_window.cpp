// The accident window in the main window: its forms and bindings, the way through the
// wizard with a user's keys and clicks, persons as tabs, the page guards, payment kind
// against payment frequency, and reactions that come from the module without polling.
#include <ostream>
#include "unfall_window_fixture.h"

#include "platform/format/format.h"
#include "platform/rest/wirecodec.h"
#include "platform/widgets/dbgrid.h"
#include "tariffs/d_unfalltarif_util.h"

#include <QGroupBox>
#include <QImage>
#include <QLayout>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScopeGuard>
#include <QRadioButton>
#include <QTextEdit>
#include <QToolButton>

using namespace zl24;
using namespace zl24::test;

// ---------------------------------------------------------------------------------
// Structure

TEST_F(UnfallWindowTest, FormsBindWithoutProblemAndHoldEveryNamedControl)
{
    // The list of problems doubles as the failure text, one per line, so a failed run names the
    // broken bindings and not just their existence.
    EXPECT_TRUE(rn->BindingProblems().isEmpty()) << rn->BindingProblems().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(rn->windowTitle(), QStringLiteral("Rondavia24"));
    EXPECT_EQ(rn->GetModuleType(), mtRN24);
    // The addresses are compared, not the contents: the window has to hand out the module's own
    // application record set, because edits made on a copy would never reach the module.
    EXPECT_EQ(rn->GetAntragDataset(), &dm->Formulardaten);

    const char* names[] = {
        "cxPageControl1", "ts_info", "ts_leistungen", "ts_uebersicht", "ts_druck", "ts_Police", "cxTabControl1",
        "gb_leistungen", "p_alter_monatlich", "p_inaktiv", "IstAntragstellerTXT", "p_uebersicht_AbbuchungAm",
        "grb_variante", "grb_variante_alt", "p_deaktivierungen", "l_grundinvaliditaetErfassen",
        "l_BergungsRettungskosten", "l_RehaManagement_Standard", "p_progression", "p_grundinvaliditaet",
        "p_grundinvaliditaetGliedertaxe", "p_gliedertaxe", "p_unfalltod", "p_uebergangsleistung", "p_khtg",
        "p_unfallrente", "p_unfallrente_verdopplung90", "p_unfallrente_verdopplung100", "p_knochenbruchklausel",
        "p_familienhilfe", "p_AmbulanteHilfeleistung", "p_RehaManagement", "p_RehaManagement_Bis100000",
        "p_RehaManagement_Standard", "p_schulausfallgeld", "p_einmalzahlungErkrankung", "p_oberschenkelhalsbruch",
        "p_kosmetischeOperationen", "p_bergungskosten", "p_kurkostenbeihilfe", "p_summe", "p_bezugsrechteTod",
        "p_ZusatzpaketPremium", "p_ZusatzpaketPremiumTitel", "p_SorglosPaket", "GesamtsummeJahr",
        "GesamtsummeHalbjahr", "GesamtsummeVierteljahr", "GesamtsummeMonatlich"};
    for (const char* n : names) {
        const QString name = QString::fromLatin1(n);
        // The totals are editors named after their field.
        const QString lookFor = name.startsWith(QLatin1String("Gesamtsumme")) ? QStringLiteral("e_") + name : name;
        // Exactly one match is asked for. A count of 0 means the control is gone, and a count of 2
        // means a name was used twice, so that a search by name could return either of them.
        EXPECT_EQ(rn->findChildren<QWidget*>(lookFor).size(), 1) << n;
    }
    // Each risk group has its information button; its hint names the group.
    for (const auto& [button, group] : {std::pair{"b_info_gg_a", "Gefahrengruppe A"}, std::pair{"b_info_gg_b", "Gefahrengruppe B"},
                                        std::pair{"b_info_gg_kind", "Kind"}, std::pair{"b_info_gg_senior155", "Seniorentarif 155"},
                                        std::pair{"b_info_gg_senior158", "Seniorentarif 158"}}) {
        auto* b = C<QToolButton>(QString::fromLatin1(button));
        // A null pointer would be dereferenced on the next line, so this check ends the test here
        // instead of letting it go on like the softer checks.
        ASSERT_NE(b, nullptr) << button;
        EXPECT_TRUE(b->toolTip().startsWith(QString::fromLatin1(group))) << button;
        EXPECT_TRUE(b->toolTip().contains(QStringLiteral("Höchsteintrittsalter"))) << button;
    }
    for (int i = 1; i <= 6; ++i)
        EXPECT_NE(C<QLineEdit>(QStringLiteral("e_BruttoPerson%1").arg(i)), nullptr);

    const QStringList captions = {QStringLiteral("Informationen"), QStringLiteral("Leistungen"),
                                  QStringLiteral("Übersicht"), QStringLiteral("Druck"), QStringLiteral("Police")};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Pages()->tabText(i), captions[i]);
    // The fifth page keeps its caption but its tab is hidden. The caption check above still
    // reaches it because a hidden tab remains in the tab widget under its index.
    EXPECT_FALSE(Pages()->isTabVisible(4));

    // Document buttons carry their server parameter.
    const QList<QPair<QString, QString>> docs = {
        {QStringLiteral("Berufsliste"), QStringLiteral("URL_RN24_BERUFSLISTE")},
        {QStringLiteral("Leistungsübersicht und Gliedertaxe"), QStringLiteral("URL_RN24_LEISTUNGSUEBERSICHT")},
        {QStringLiteral("Tarifbestimmungen"), QStringLiteral("URL_RN24_TARIFBESTIMMUNGEN")},
        {QStringLiteral("Allgemeinen Unfallbedingungen "), QStringLiteral("URL_RN24_ALLG_UNFALLBEDINGUNGEN")},
        {QStringLiteral("Erläuterung zum Gruppenunfallvertrag"), QStringLiteral("URL_RN24_ERL_GRUPPENUNFALLVERTRAG")},
        {QStringLiteral("Produktinformationsblatt"), QStringLiteral("URL_RN24_PRODUKTINFORMATIONSBLATT")},
        {QStringLiteral("Info zur Mitgliedschaft"), QStringLiteral("URL_RN24_INFO-ZUR-MITGLIEDSCHAFT")},
        {QStringLiteral("Unfallanzeige"), QStringLiteral("URL_RN24_UNFALLANZEIGE")},
        {QStringLiteral("Download - Gesundheitsfragen"), QStringLiteral("URL_RN24_Gesundheitsfragen")}};
    // The buttons are found by their visible text, so the captions in the table must match to the
    // letter, including the blank at the end of "Allgemeinen Unfallbedingungen ". If a text
    // occurred twice, the last button found would be the one checked.
    for (const auto& [text, parameter] : docs) {
        QPushButton* found = nullptr;
        for (QPushButton* b : rn->findChildren<QPushButton*>())
            if (b->text() == text)
                found = b;
        ASSERT_NE(found, nullptr) << text.toStdString();
        EXPECT_EQ(found->property("parameter").toString(), parameter);
    }
    EXPECT_TRUE(C<QTextEdit>(QStringLiteral("re_highlights"))->toPlainText().contains(QStringLiteral("Gesundheitsprüfung")));

    // The overview grid: every row of the two categories.
    auto* grid = C<DbVerticalGrid>(QStringLiteral("grid_uebersicht"));
    ASSERT_NE(grid, nullptr);
    // The number is fixed on purpose: a row added to or dropped from the form's grid has to be
    // followed here.
    EXPECT_EQ(grid->rowCount(), 34);
    EXPECT_EQ(grid->categoryItem(0)->text(0), QStringLiteral("Personendaten"));
    EXPECT_EQ(grid->categoryItem(1)->text(0), QStringLiteral("Leistungen - VS-Summe / Jahresbruttobeitrag"));
}

// The window lives as a sub window in the main window's MDI area. Taking away the buttons is not
// enough, as close() can also be called from code, so the test checks both the flags and that a
// close request leaves the same object in place and visible.
TEST_F(UnfallWindowTest, WindowStaysOpenAndHasNoTitleButtons)
{
    auto* sub = qobject_cast<QMdiSubWindow*>(rn->parentWidget());
    ASSERT_NE(sub, nullptr);
    EXPECT_FALSE(sub->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(sub->windowFlags() & Qt::WindowMinimizeButtonHint);
    sub->close();
    // Pending events are run before looking, so that a reaction to the close request that was
    // merely queued would have taken effect as well.
    QCoreApplication::processEvents();
    EXPECT_EQ(w->rn24, rn);
    EXPECT_TRUE(rn->isVisible());
}

// ---------------------------------------------------------------------------------
// The way through the wizard

TEST_F(UnfallWindowTest, UserEntersTwoPersonsAndSeesTheModulesTotals)
{
    // The first start priced with the server's rates.
    EXPECT_FALSE(Calls(QStringLiteral("GetPraemien")).isEmpty());
    // A premium above 0 shows that the answer was read into the module; the recorded call alone
    // would prove only that the request went out.
    EXPECT_GT(dm->LeistungBeitrag[0].GrundsummeML90, 0);
    // The overview, page index 2, is still locked at this point. The test reaches it further down
    // through the button, the way a user does.
    EXPECT_FALSE(Pages()->isTabEnabled(2));
    Click(QStringLiteral("b_weiter"));
    ASSERT_EQ(Pages()->currentIndex(), 1);
    // A broker without the customer's consent at hand gets the dialog.
    messages.answer(MsgButton::No);
    // The answer has to be set beforehand, because the question about consent comes up while these
    // fields are being filled. The last two values are the sums for basic invalidity and
    // accidental death.
    EnterPerson(QStringLiteral("01.02.1980"), QStringLiteral("Bürokauffrau"), QStringLiteral("100"), QStringLiteral("50"));
    EXPECT_EQ(consentShown, 1);
    EXPECT_FALSE(Antrag()[QStringLiteral("EinwilligErklAkzeptiertAm")].isNull());
    // Consent is what unlocks this button; OverviewNeedsConsentAndCalculatedPersons shows it
    // locked while the consent date is still null.
    EXPECT_TRUE(C<QPushButton>(QStringLiteral("b_uebersicht"))->isEnabled());
    // The risk group is not entered by the user but follows from the occupation: the office clerk
    // lands in group 1, the roofer further down in group 2.
    EXPECT_EQ(Personen()[QStringLiteral("gefahrengruppe")].asInteger(), 1);
    EXPECT_EQ(Personen()[QStringLiteral("grundinvaliditaet")].asInteger(), 100);
    // With a basic invalidity the further benefits open and the hint goes.
    EXPECT_FALSE(C<QWidget>(QStringLiteral("e_khtg"))->testAttribute(Qt::WA_ForceDisabled));
    // isHidden() reads the widget's own flag. isVisible() would also depend on the parents and
    // could be false merely because another page is in front.
    EXPECT_TRUE(C<QWidget>(QStringLiteral("l_grundinvaliditaetErfassen"))->isHidden());

    ClearCalls();
    Click(QStringLiteral("b_neuePerson"));
    ASSERT_EQ(Tabs()->count(), 2);
    EXPECT_EQ(Tabs()->tabText(1), QStringLiteral("Person 2"));
    // Record numbers start at 1. The new person must be the current record, otherwise the entries
    // below would overwrite the first person.
    EXPECT_EQ(Personen().recNo(), 2);
    EnterPerson(QStringLiteral("03.04.1985"), QStringLiteral("Dachdecker"), QStringLiteral("200"), QStringLiteral("100"));
    EXPECT_EQ(Personen()[QStringLiteral("gefahrengruppe")].asInteger(), 2);

    Click(QStringLiteral("b_uebersicht"));
    // When a guard refuses the change of page it says why in a message, so the collected messages
    // serve as the failure text.
    ASSERT_EQ(Pages()->currentIndex(), 2) << messages.texts().join(QLatin1Char('|')).toStdString();

    // Gross boxes show what the module computed per person, the totals the module's sums.
    Personen().first();
    // The record cursor moves along with the box number: record 1 belongs to e_BruttoPerson1 and
    // record 2 to e_BruttoPerson2.
    for (int nr = 1; nr <= 2; ++nr, Personen().next()) {
        const double brutto = Personen()[QStringLiteral("Jahresbrutto")].asFloat();
        // Checked before the text, as a box showing a zero amount for an unpriced person would
        // otherwise pass the comparison.
        EXPECT_GT(brutto, 0);
        EXPECT_EQ(C<QLineEdit>(QStringLiteral("e_BruttoPerson%1").arg(nr))->text(), FormatFloat(QStringLiteral("#,##0.00 €"), brutto));
    }
    // The comparison of texts below would also hold if both sides were empty or zero, so a real
    // total is demanded first.
    EXPECT_GT(Antrag()[QStringLiteral("GesamtsummeJahr")].asFloat(), 0);
    for (const char* f : {"GesamtsummeJahr", "GesamtsummeHalbjahr", "GesamtsummeVierteljahr", "GesamtsummeMonatlich"})
        EXPECT_EQ(C<QLineEdit>(QStringLiteral("e_") + QString::fromLatin1(f))->text(), Antrag()[QString::fromLatin1(f)].displayText()) << f;

    // The overview grid shows both persons.
    auto* grid = C<DbVerticalGrid>(QStringLiteral("grid_uebersicht"));
    EXPECT_EQ(grid->valueText(0, 0), QStringLiteral("Person 1"));
    EXPECT_EQ(grid->valueText(0, 1), QStringLiteral("Person 2"));
    // The progression row reads "Progression  ML90 %", its unit said once.
    int progression = -1;
    // The search takes the beginning of the caption only. If the unit were still part of the
    // caption, the row would be found all the same and the exact comparison below would show the
    // wrong text.
    for (int r = 0; r < grid->rowCount(); ++r)
        if (grid->rowItem(r)->text(0).startsWith(QStringLiteral("Progression")))
            progression = r;
    // If no row was found the index is still -1, and the two lookups below must not run with it.
    ASSERT_GE(progression, 0);
    EXPECT_EQ(grid->rowItem(progression)->text(0), QStringLiteral("Progression"));
    EXPECT_EQ(grid->valueText(progression, 0), QStringLiteral("ML90 %"));

    // A click on a total sets the payment frequency.
    QTest::mouseClick(C<QLabel>(QStringLiteral("l_GesamtsummeVierteljahr")), Qt::LeftButton);
    // Clicking the label is enough, no radio button is touched: quarterly is payment frequency 3,
    // and the value must already be in the record.
    EXPECT_EQ(Antrag()[QStringLiteral("Zahlweise")].asInteger(), 3);

    Click(QStringLiteral("b_zumAntrag"));
    EXPECT_EQ(Pages()->currentIndex(), 3) << messages.texts().join(QLatin1Char('|')).toStdString();
}

// The fixture has opened the window before the test body begins, so the calls recorded at the
// start are those of the opening. A second request there would mean that the rates are loaded
// twice. Starting a new application later has to load them again, again with a single request.
TEST_F(UnfallWindowTest, RatesComeFromTheServerAtFirstStart)
{
    // Opening the window in the main window ran the first start once: one rate request.
    EXPECT_EQ(Calls(QStringLiteral("GetPraemien")).size(), 1);
    EXPECT_TRUE(rn->firstStart);
    // The first start asked for the rates of the new application's tariff.
    ClearCalls();
    // Called directly, without a click. Besides loading rates it must bring the wizard back to the
    // first page and leave a single person.
    rn->Antrag_New();
    const QJsonArray calls = Calls(QStringLiteral("GetPraemien"));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_TRUE(dm->LeistungenBeitragGeladen(1));
    EXPECT_EQ(Pages()->currentIndex(), 0);
    EXPECT_EQ(Tabs()->count(), 1);
}

// ---------------------------------------------------------------------------------
// Persons as tabs

struct TabCase {
    // The name also becomes the last part of the test's name through the lambda at the
    // instantiation, so it has to be unique within the list and made of letters, digits and
    // underscores.
    const char* name;
    int persons;        // persons before the action
    const char* action; // "add", "close"
    // Counted from 0 like the tabs. The "add" cases do not read this field or the answer.
    int index;          // tab to close
    int answer;         // 1 yes, 0 no (question)
    int expectPersons;
    // Empty means that messages are not checked at all, not that none may appear.
    const char* expectMessage;
};
// GoogleTest finds this function through the type of its argument, so it has to stay in the
// namespace of TabCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const TabCase& c, std::ostream* os) { *os << c.name; }


// Joins the window fixture with the table of cases. Each case is a test of its own and so gets a
// freshly opened window.
class UnfallTabs : public UnfallWindowTest, public ::testing::WithParamInterface<TabCase> {};

TEST_P(UnfallTabs, LimitsAndRenumbering)
{
    const TabCase& c = GetParam();
    Click(QStringLiteral("b_weiter"));
    // A new application already has one person, so the button is clicked once less than the number
    // wanted: for six persons, five times.
    for (int i = 1; i < c.persons; ++i)
        Click(QStringLiteral("b_neuePerson"));
    ASSERT_EQ(Tabs()->count(), c.persons);
    // Messages from building up the persons must not count for the action under test.
    messages.clear();
    if (QString::fromLatin1(c.action) == QLatin1String("add")) {
        // The button is off at six persons; the action itself refuses the seventh as well.
        if (c.persons >= 6) {
            auto* b = C<QToolButton>(QStringLiteral("b_neuePerson"));
            EXPECT_FALSE(b->isEnabled());
            // A disabled button ignores mouse events, so the click would never reach the action.
            // Switching it on by force is what puts the action's own limit to the test.
            b->setEnabled(true);
            QTest::mouseClick(b, Qt::LeftButton);
        } else {
            Click(QStringLiteral("b_neuePerson"));
        }
    } else {
        // The question is asked while the signal is being handled, so the answer has to be ready
        // before it is emitted. In the LastPerson case the answer is yes and the person still has
        // to stay.
        messages.answer(c.answer ? MsgButton::Yes : MsgButton::No);
        // The signal is emitted directly instead of clicking the small cross on the tab; the
        // window's handler runs the same way.
        Q_EMIT Tabs()->tabCloseRequested(c.index);
    }
    EXPECT_EQ(Tabs()->count(), c.expectPersons);
    // Tabs and records are counted separately, so a tab that goes without its record, or the other
    // way round, is noticed.
    EXPECT_EQ(Personen().recordCount(), c.expectPersons);
    if (*c.expectMessage)
        EXPECT_TRUE(messages.texts().contains(QString::fromUtf8(c.expectMessage))) << messages.texts().join(QLatin1Char('|')).toStdString();
    // Persons are numbered 1, 2, … in table order, tabs show their headings.
    Personen().first();
    // In RemoveSecondOfThree the tab with index 1 goes, and the former third person has to move
    // up: ID 2, heading "Person 2" and the second tab. A gap of 1 and 3 would fail here.
    for (int i = 0; i < Personen().recordCount(); ++i, Personen().next()) {
        EXPECT_EQ(Personen()[QStringLiteral("ID")].asInteger(), i + 1);
        EXPECT_EQ(Personen()[QStringLiteral("Ueberschrift")].asString(), QStringLiteral("Person %1").arg(i + 1));
        EXPECT_EQ(Tabs()->tabText(i), QStringLiteral("Person %1").arg(i + 1));
    }
    // With three persons, boxes 1 to 3 show and 4 to 6 are hidden. isVisibleTo() asks whether a
    // box would show inside the window, regardless of whether the window itself is on screen.
    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(C<QLineEdit>(QStringLiteral("e_BruttoPerson%1").arg(i))->isVisibleTo(rn), i <= c.expectPersons);
}

// The names combine to, for example, Cases/UnfallTabs.LimitsAndRenumbering/SeventhPerson, which is
// what a test filter has to match.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnfallTabs,
    ::testing::Values(TabCase{"SeventhPerson", 6, "add", 0, 0, 6, "Es können maximal 6 Personen hinzugefügt werden!"},
                      TabCase{"SecondPerson", 1, "add", 0, 0, 2, ""},
                      TabCase{"LastPerson", 1, "close", 0, 1, 1, "Es muss min. eine Person versichert werden!"},
                      TabCase{"RemoveSecondOfThree", 3, "close", 1, 1, 2, "Soll diese Person wirklich gelöscht werden?"},
                      TabCase{"RemoveAnsweredNo", 3, "close", 1, 0, 3, "Soll diese Person wirklich gelöscht werden?"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UnfallWindowTest, FurtherBenefitsWaitForTheBasicInvalidity)
{
    Click(QStringLiteral("b_weiter"));
    messages.answer(MsgButton::Yes);
    // Birth date and occupation are entered singly instead of through EnterPerson, because the
    // basic invalidity has to stay empty for now.
    Type(QStringLiteral("e_Geburtsdatum"), QStringLiteral("01.02.1980"));
    Choose(QStringLiteral("lc_taetigkeit"), QStringLiteral("Bürokauffrau"));
    ASSERT_FALSE(C<QWidget>(QStringLiteral("gb_leistungen"))->isHidden());
    auto* khtg = C<QWidget>(QStringLiteral("e_khtg"));
    EXPECT_TRUE(khtg->testAttribute(Qt::WA_ForceDisabled));
    EXPECT_FALSE(C<QWidget>(QStringLiteral("l_grundinvaliditaetErfassen"))->isHidden());
    // Typing alone opens them, before the value is written.
    auto* grund = C<QLineEdit>(QStringLiteral("e_grundinvaliditaet"));
    // Without Return the digits remain in the editor and the record is not yet written. The rules
    // therefore have to look at the text being typed, not just at the field.
    grund->setFocus();
    QTest::keyClicks(grund, QStringLiteral("80"));
    EXPECT_FALSE(khtg->testAttribute(Qt::WA_ForceDisabled));
    // Return writes the value. The benefits must stay open when the rules then run on the stored
    // sum instead of the typed text.
    QTest::keyClick(grund, Qt::Key_Return);
    EXPECT_FALSE(khtg->testAttribute(Qt::WA_ForceDisabled));
    // Without birth date or occupation the benefits are not shown.
    Personen().edit();
    Personen()[QStringLiteral("taetigkeit")].clear();
    Personen().post();
    // The occupation was cleared in the record behind the form's back, so the rules for the person
    // are started by hand.
    rn->PersonChanged();
    EXPECT_TRUE(C<QWidget>(QStringLiteral("gb_leistungen"))->isHidden());
}

TEST_F(UnfallWindowTest, SecondPersonTakesOverTheBenefitsOfTheFirst)
{
    Click(QStringLiteral("b_weiter"));
    messages.answer(MsgButton::Yes);
    EnterPerson(QStringLiteral("01.02.1980"), QStringLiteral("Bürokauffrau"), QStringLiteral("150"), QStringLiteral("60"));
    // On the first person the button is off.
    EXPECT_TRUE(C<QWidget>(QStringLiteral("b_LeistungenUebernehmen"))->testAttribute(Qt::WA_ForceDisabled));
    Click(QStringLiteral("b_neuePerson"));
    // The second person is given a birth date and an occupation but no sums, so the 150 and 60
    // checked below can have come only from the first.
    Type(QStringLiteral("e_Geburtsdatum"), QStringLiteral("03.04.1985"));
    Choose(QStringLiteral("lc_taetigkeit"), QStringLiteral("Bürokauffrau"));
    Click(QStringLiteral("b_LeistungenUebernehmen"));
    // Copying has to read the first record but must leave the cursor on the second; otherwise the
    // user would go on editing the wrong person.
    EXPECT_EQ(Personen().recNo(), 2);
    EXPECT_EQ(Personen()[QStringLiteral("grundinvaliditaet")].asInteger(), 150) << messages.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(Personen()[QStringLiteral("unfalltod")].asInteger(), 60);
    EXPECT_EQ(C<QLineEdit>(QStringLiteral("e_grundinvaliditaet"))->text(), QStringLiteral("150"));
    // The copied person is priced at once: each benefit line, its annual premium and its
    // box in the row below show what the module computed, without another entry.
    const double brutto = Personen()[QStringLiteral("Jahresbrutto")].asFloat();
    EXPECT_GT(brutto, 0);
    EXPECT_EQ(C<QLineEdit>(QStringLiteral("e_Jahresbrutto"))->text(), Personen()[QStringLiteral("Jahresbrutto")].displayText());
    EXPECT_EQ(C<QLineEdit>(QStringLiteral("e_BruttoPerson2"))->text(), FormatFloat(QStringLiteral("#,##0.00 €"), brutto));
    EXPECT_GT(Personen()[QStringLiteral("grundinvaliditaetBetrag")].asFloat(), 0);
    EXPECT_GT(Personen()[QStringLiteral("unfalltodBetrag")].asFloat(), 0);
    // Counts the benefit lines that were compared. The labels are found through their bound field,
    // those ending in "Betrag", so a new benefit line is covered without a change here.
    int zeilen = 0;
    for (DbLabel* l : C<QWidget>(QStringLiteral("gb_leistungen"))->findChildren<DbLabel*>()) {
        if (!l->dataField().endsWith(QLatin1String("Betrag")))
            continue;
        ++zeilen;
        EXPECT_EQ(l->text(), Personen()[l->dataField()].displayText()) << l->objectName().toStdString();
    }
    // Guards the loop above: if no label matched, it would compare nothing and pass.
    EXPECT_GE(zeilen, 10);
}

TEST_F(UnfallWindowTest, FailedRatesReloadKeepsPricingWithTheRatesBefore)
{
    Click(QStringLiteral("b_weiter"));
    messages.answer(MsgButton::Yes);
    EnterPerson(QStringLiteral("01.02.1980"), QStringLiteral("Bürokauffrau"), QStringLiteral("100"), QStringLiteral("50"));
    const double vorher = Personen()[QStringLiteral("Jahresbrutto")].asFloat();
    ASSERT_GT(vorher, 0);
    // The fault hits the first request from here on. The window already loaded its rates when it
    // opened, so there is a good set to fall back on.
    AddFault(QStringLiteral("GetPraemien"), 1, QStringLiteral("error"), QStringLiteral("kaputt"));
    EXPECT_FALSE(dm->LoadLeistungenBeitrag(Now(), Antrag()[QStringLiteral("TarifID")].asInteger(), 3));
    // Whatever the failed reload reported is dropped; what counts is that the typing that follows
    // is silent.
    messages.clear();
    Type(QStringLiteral("e_khtg"), QStringLiteral("20"));
    EXPECT_EQ(Personen()[QStringLiteral("khtg")].asInteger(), 20);
    // A further benefit has to raise the annual premium above the one noted before. That can
    // happen only if the module still calculates with the earlier rates; emptied rates would give
    // a lower amount or none.
    EXPECT_GT(Personen()[QStringLiteral("Jahresbrutto")].asFloat(), vorher);
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
}

// The server fails every rate load from the window's opening on.
class UnfallWindowOhneRaten : public UnfallWindowTest {
protected:
    // The faults have to be in place before the window exists, because opening it already triggers
    // the first load.
    void BeforeOpen() override
    {
        // The rules may ask for rates again while the test types, so eight failures in a row are
        // prepared and not just the one for the opening. What is left of them is removed by
        // ClearFaults() in the test.
        for (int n = 1; n <= 8; ++n)
            AddFault(QStringLiteral("GetPraemien"), n, QStringLiteral("error"), QStringLiteral("kaputt"));
    }
};

TEST_F(UnfallWindowOhneRaten, SumTypedWithoutRatesStaysAndIsNotPriced)
{
    // Without rates the maxima are not known: a typed sum is neither cut to 0 nor set
    // between minimum and maximum in turn; the person is not priced until rates load.
    Click(QStringLiteral("b_weiter"));
    messages.answer(MsgButton::Yes);
    EnterPerson(QStringLiteral("01.02.1980"), QStringLiteral("Bürokauffrau"), QStringLiteral("100"), QStringLiteral("50"));
    // A typed sum opens the further benefits even without rates, so the field below can take
    // input.
    ASSERT_FALSE(C<QWidget>(QStringLiteral("e_khtg"))->testAttribute(Qt::WA_ForceDisabled));
    messages.clear();
    Type(QStringLiteral("e_khtg"), QStringLiteral("20"));
    EXPECT_EQ(Personen()[QStringLiteral("khtg")].asInteger(), 20);
    EXPECT_EQ(Personen()[QStringLiteral("grundinvaliditaet")].asInteger(), 100);
    // Null and 0 are different here: null says the person has not been priced, 0 would be a price.
    EXPECT_TRUE(Personen()[QStringLiteral("Jahresbrutto")].isNull());
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
    // Rates again: the sums are priced.
    ClearFaults();
    ASSERT_TRUE(dm->LoadLeistungenBeitrag(Now(), Antrag()[QStringLiteral("TarifID")].asInteger(), 3));
    // A different value is typed so that the entry counts as a change and sets off the calculation
    // that had been left out.
    Type(QStringLiteral("e_khtg"), QStringLiteral("30"));
    EXPECT_GT(Personen()[QStringLiteral("Jahresbrutto")].asFloat(), 0);
}

TEST_F(UnfallWindowTest, TabChangeWhileLoadingChangesNothing)
{
    Click(QStringLiteral("b_weiter"));
    Click(QStringLiteral("b_neuePerson"));
    ASSERT_EQ(Personen().recNo(), 2);
    // Loading moves through the records and tabs itself, so while the flag is set a change of tab
    // must not move the person cursor.
    dm->IsLoading = true;
    Tabs()->setCurrentIndex(0);
    EXPECT_EQ(Personen().recNo(), 2);
    dm->IsLoading = false;
    // The tab was already set to 0 while loading, and a tab bar signals only a change of index.
    // Going to 1 first makes the step back to 0 a real change that the window can react to.
    Tabs()->setCurrentIndex(1);
    Tabs()->setCurrentIndex(0);
    EXPECT_EQ(Personen().recNo(), 1);
}

// ---------------------------------------------------------------------------------
// Page guards

TEST_F(UnfallWindowTest, OverviewNeedsConsentAndCalculatedPersons)
{
    Click(QStringLiteral("b_weiter"));
    // A new application has no consent date, so the way to the overview is closed from the start.
    EXPECT_FALSE(C<QPushButton>(QStringLiteral("b_uebersicht"))->isEnabled());

    // Without the dialog installed the window says so and records no consent.
    TF_Unfalltarif::SetEinwilligungsDialog(nullptr);
    messages.answer(MsgButton::No);
    // Any entry for a person may raise the question about consent; here it is the name. The No
    // leads to the dialog, which is not installed, so the window can only report that and must
    // leave the date empty.
    Type(QStringLiteral("e_person_name"), QStringLiteral("Muster"));
    EXPECT_TRUE(messages.texts().contains(TF_Unfalltarif::EinwilligungsDialogFehltText()));
    EXPECT_TRUE(Antrag()[QStringLiteral("EinwilligErklAkzeptiertAm")].isNull());
    EXPECT_FALSE(C<QPushButton>(QStringLiteral("b_uebersicht"))->isEnabled());

    // The broker's Yes records consent without the dialog.
    messages.clear();
    messages.answer(MsgButton::Yes);
    // Consent is still missing after the first attempt, so the next entry asks again, this time
    // with Yes waiting as the answer.
    Type(QStringLiteral("e_person_vorname"), QStringLiteral("Erika"));
    EXPECT_FALSE(Antrag()[QStringLiteral("EinwilligErklAkzeptiertAm")].isNull());
    EXPECT_TRUE(C<QPushButton>(QStringLiteral("b_uebersicht"))->isEnabled());
    // Neither way went through the dialog: in the first it was not installed, in the second the
    // Yes made it unnecessary.
    EXPECT_EQ(consentShown, 0);

    // "zum Antrag" refuses uncalculated persons.
    Pages()->setTabEnabled(2, true);
    // The page is opened by hand, past the button that normally leads there, so that the check
    // behind b_zumAntrag is the one that meets the uncalculated person.
    Pages()->setCurrentIndex(2);
    messages.clear();
    Click(QStringLiteral("b_zumAntrag"));
    EXPECT_EQ(Pages()->currentIndex(), 2);
    EXPECT_EQ(messages.lastText(), QStringLiteral("Einige Personen wurden noch nicht kalkuliert!"));
    Click(QStringLiteral("b_zurueck_uebersicht"));
    EXPECT_EQ(Pages()->currentIndex(), 1);
    Click(QStringLiteral("b_zurueck_leistungen"));
    EXPECT_EQ(Pages()->currentIndex(), 0);
}

TEST_F(UnfallWindowTest, InactivePersonsLeaveTheOverview)
{
    Click(QStringLiteral("b_weiter"));
    Click(QStringLiteral("b_neuePerson"));
    Personen().edit();
    // The person just added is the current record, so it is the second one that becomes inactive.
    Personen()[QStringLiteral("IstInaktiv")].setAsInteger(1);
    Personen().post();
    Pages()->setTabEnabled(2, true);
    // Going to the overview narrows the person records to the active ones, which is why the record
    // count falls to 1 and the grid holds Person 1 alone.
    Pages()->setCurrentIndex(2);
    EXPECT_EQ(Personen().recordCount(), 1);
    EXPECT_EQ(C<DbVerticalGrid>(QStringLiteral("grid_uebersicht"))->valueText(0, 0), QStringLiteral("Person 1"));
    Pages()->setCurrentIndex(1);
    // Back on the benefits page both are there again: the inactive person was hidden from the
    // overview, not deleted.
    EXPECT_EQ(Personen().recordCount(), 2);
}

// ---------------------------------------------------------------------------------
// Payment kind against payment frequency

struct ZahlCase {
    const char* name;
    // Payment kind 1 is bank transfer and 2 is SEPA. Payment frequency 1 is annual, 3 quarterly
    // and 4 monthly. These two values are what the test writes into the application.
    int zahlart, zahlweise;
    int expectZahlart, expectZahlweise;
    // Whether the buttons for monthly payment and for transfer can still be chosen after the rule
    // has run.
    bool monthlyEnabled, transferEnabled;
};
// Shows the name of the case in test output instead of the bytes of the struct.
void PrintTo(const ZahlCase& c, std::ostream* os) { *os << c.name; }


class UnfallZahlung : public UnfallWindowTest, public ::testing::WithParamInterface<ZahlCase> {};

// Transfer and monthly payment cannot go together. With kind 1 and frequency 4, transfer wins: the
// frequency becomes 1 and the monthly button goes off. With kind 2 and frequency 4 the values
// stay, but transfer can no longer be picked.
TEST_P(UnfallZahlung, TransferAndMonthlyExcludeEachOther)
{
    const ZahlCase& c = GetParam();
    Antrag().edit();
    Antrag()[QStringLiteral("Zahlweise")].setAsInteger(c.zahlweise);
    Antrag()[QStringLiteral("Zahlart")].setAsInteger(c.zahlart);
    Antrag().post();
    // Runs the window's rules explicitly, so the result does not hang on which of the two fields
    // was written last.
    rn->SomeFieldChanged();
    EXPECT_EQ(Antrag()[QStringLiteral("Zahlart")].asInteger(), c.expectZahlart);
    EXPECT_EQ(Antrag()[QStringLiteral("Zahlweise")].asInteger(), c.expectZahlweise);
    // The pages behind disabled tabs are disabled as a whole: the controls' own switch counts.
    auto selfEnabled = [](QWidget* w) { return !w->testAttribute(Qt::WA_ForceDisabled); };
    // The buttons are counted from 0 and the values from 1: monthly is value 4 and button 3,
    // transfer is value 1 and button 0.
    EXPECT_EQ(selfEnabled(C<DbRadioGroup>(QStringLiteral("rg_Zahlweise"))->itemButton(3)), c.monthlyEnabled);
    EXPECT_EQ(selfEnabled(C<DbRadioGroup>(QStringLiteral("rg_Zahlart"))->itemButton(0)), c.transferEnabled);
    // An account is needed for a direct debit only, so the IBAN is off exactly when transfer
    // remains the payment kind.
    EXPECT_EQ(selfEnabled(C<QLineEdit>(QStringLiteral("e_iban"))), c.expectZahlart != 1);
}

// The last case is the one in which neither rule applies, so both buttons must stay open.
INSTANTIATE_TEST_SUITE_P(Cases, UnfallZahlung,
                         ::testing::Values(ZahlCase{"TransferMakesMonthlyAnnual", 1, 4, 1, 1, false, true},
                                           ZahlCase{"MonthlyForcesSepa", 2, 4, 2, 4, true, false},
                                           ZahlCase{"TransferQuarterly", 1, 3, 1, 3, false, true},
                                           ZahlCase{"SepaAnnual", 2, 1, 2, 1, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UnfallWindowTest, FirmApplicantHidesFirstNameAndBirthDate)
{
    Antrag().edit();
    // A 3 in this field marks the applicant as a firm, which has neither a first name nor a birth
    // date. No method of the window is called here: posting the record has to be enough.
    Antrag()[QStringLiteral("Geschlecht")].setAsInteger(3);
    Antrag().post();
    EXPECT_TRUE(C<QWidget>(QStringLiteral("e_vorname"))->isHidden());
    EXPECT_TRUE(C<QWidget>(QStringLiteral("e_geburtsdatum"))->isHidden());
    Antrag().edit();
    Antrag()[QStringLiteral("Geschlecht")].setAsInteger(1);
    // The way back matters as much, as a user may pick the firm by mistake; the field must return
    // without the window being reopened.
    Antrag().post();
    EXPECT_FALSE(C<QWidget>(QStringLiteral("e_vorname"))->isHidden());
}

// ---------------------------------------------------------------------------------
// Reactions of the module show at once

TEST_F(UnfallWindowTest, ModuleChangesShowWithoutRunningTheEventLoop)
{
    // A rule of the module (the payment kind) disables the IBAN without any event processed.
    Antrag().edit();
    // Unlike in the payment cases above, SomeFieldChanged() is not called. The change in the
    // module has to reach the window by itself and before post() returns.
    Antrag()[QStringLiteral("Zahlart")].setAsInteger(1);
    Antrag().post();
    EXPECT_TRUE(C<QLineEdit>(QStringLiteral("e_iban"))->testAttribute(Qt::WA_ForceDisabled));
    // The gross amount of a person is written into its box when the module computes it.
    rn->ShowCurPersonBetrag(2, 1234.5);
    // The application has one person here, yet box 2 is filled: the first argument picks the box,
    // whatever records exist. 1234.5 comes out with a point for the thousands, a decimal comma and
    // two places.
    EXPECT_EQ(C<QLineEdit>(QStringLiteral("e_BruttoPerson2"))->text(), QStringLiteral("1.234,50 €"));
    // GG manuell enables the risk-group choice.
    Personen().edit();
    Personen()[QStringLiteral("GG_Manuell")].setAsBoolean(true);
    rn->GGManuellChanged();
    EXPECT_FALSE(C<QWidget>(QStringLiteral("rg_gg_a"))->testAttribute(Qt::WA_ForceDisabled));
    // The flag was set for the check only, so the open edit is dropped instead of posted.
    Personen().cancel();
}

TEST_F(UnfallWindowTest, TariffChangeReloadsRatesBehindTheWaitMessage)
{
    ClearCalls();
    // The tariff handed over is the current one, so the test also fixes that an unchanged tariff
    // is loaded anew when the method is called.
    const int tarif = Antrag()[QStringLiteral("TarifID")].asInteger();
    rn->TarifChanged(tarif);
    EXPECT_EQ(Calls(QStringLiteral("GetPraemien")).size(), 1);
    // The wait message must be gone again by the time the call returns, otherwise it would stay
    // over the window.
    EXPECT_FALSE(w->GetLoadingMessageVisible());
    // Ignored while loading and for no tariff.
    ClearCalls();
    // 0 stands for no tariff. The second call has a valid tariff but runs into the loading flag;
    // the one check at the end covers both.
    rn->TarifChanged(0);
    dm->IsLoading = true;
    rn->TarifChanged(tarif);
    dm->IsLoading = false;
    EXPECT_TRUE(Calls(QStringLiteral("GetPraemien")).isEmpty());
}

// A tariff whose rate answer brings no rows keeps the rates and still goes on: the
// member-number prefix follows the tariff and nothing is reported.
TEST_F(UnfallWindowTest, TariffChangeWithoutRateRowsStillSetsThePrefix)
{
    Click(QStringLiteral("b_weiter"));
    messages.answer(MsgButton::Yes);
    EnterPerson(QStringLiteral("01.02.1980"), QStringLiteral("Bürokauffrau"), QStringLiteral("100"), QStringLiteral("50"));
    const double brutto = Personen()[QStringLiteral("Jahresbrutto")].asFloat();
    ASSERT_GT(brutto, 0);
    // The right prefix is remembered and then overwritten with a wrong one, so that its return can
    // be the work of TarifChanged() alone.
    const QString richtig = Antrag()[QStringLiteral("Mitgliedsprefix")].asString();
    ASSERT_FALSE(richtig.isEmpty());
    Antrag().edit();
    Antrag()[QStringLiteral("Mitgliedsprefix")].setValue(QStringLiteral("ALT"));
    Antrag().post();
    messages.clear();
    // The answer is a list of results whose one element is the (empty) list of tables;
    // built element by element, as braces around one array are read as a copy by some
    // compilers and as a nesting by others.
    QJsonArray leer;
    leer.append(wire::EncodeDataSetList(std::vector<const MemTable*>{}));
    // In contrast to the "error" faults elsewhere, "answer" lets the request succeed and replaces
    // its content. The window therefore sees a valid reply that holds no tables.
    AddFault(QStringLiteral("GetPraemien"), 1, QStringLiteral("answer"),
             QString::fromUtf8(QJsonDocument(leer).toJson(QJsonDocument::Compact)));
    rn->TarifChanged(Antrag()[QStringLiteral("TarifID")].asInteger());
    EXPECT_EQ(Antrag()[QStringLiteral("Mitgliedsprefix")].asString(), richtig);
    // The rates from before must still be in use, so the premium may not move at all.
    EXPECT_DOUBLE_EQ(Personen()[QStringLiteral("Jahresbrutto")].asFloat(), brutto);
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
}

// The boxes take the colour of the tariff kind, with a text colour readable on it: the
// black of a missing tariff kind gets white text.
TEST_F(UnfallWindowTest, ColoursFollowTheTariffKind)
{
    auto* e = C<QWidget>(QStringLiteral("e_vertragsbeginn"));
    // One tariff kind with the background it must give and the text colour that goes with it.
    struct Fall {
        int tarifart;
        const char* hintergrund;
        const char* text;
    };
    for (const Fall& f : {Fall{1, "#d8e1cf", "#000000"}, Fall{2, "#efc1a4", "#000000"}, Fall{0, "#000000", "#ffffff"}}) {
        SCOPED_TRACE(f.tarifart);
        rn->TarifartChanged(f.tarifart);
        const QString style = e->styleSheet();
        EXPECT_TRUE(style.contains(QStringLiteral("background-color: ") + QLatin1String(f.hintergrund))) << style.toStdString();
        // The leading semicolon matters: "color: " on its own is also the end of
        // "background-color: ", and the search could then find the background instead of the text
        // colour.
        EXPECT_TRUE(style.contains(QStringLiteral("; color: ") + QLatin1String(f.text))) << style.toStdString();
    }
    // On black the start date shows: bright text pixels inside the box.
    ASSERT_FALSE(Antrag()[QStringLiteral("vertragsbeginn")].isNull());
    // The last round of the loop was kind 0, so the box is still black here. The minimum of 160 by
    // 24 gives the date room in case the page has not been laid out at a useful size.
    e->resize(std::max(e->width(), 160), std::max(e->height(), 24));
    const QImage bild = e->grab().toImage();
    int hell = 0;
    // Four pixels are left out on each side so that a light frame is not taken for text. Black
    // text on black would leave the count near 0; a date in white easily passes 10.
    for (int y = 4; y < bild.height() - 4; ++y)
        for (int x = 4; x < bild.width() - 4; ++x)
            hell += qGray(bild.pixel(x, y)) > 160 ? 1 : 0;
    EXPECT_GT(hell, 10);
}

TEST_F(UnfallWindowTest, ActivationShowsOnlyTheAccidentReasonsOfIssue)
{
    // The lookup table belongs to dm_start and not to this window's module, so the window has to
    // set its own filter when it becomes active.
    const MemTable& lut = dm_start->lut_Ausfertigungsgrund;
    // The filter text alone is not enough, as a filter can be set and still be switched off.
    EXPECT_TRUE(lut.filtered());
    EXPECT_EQ(lut.filter(), QStringLiteral("sichtbar_RN24 <> 0"));
}

// ---------------------------------------------------------------------------------
// Message gate and mends

TEST_F(UnfallWindowTest, MessagesOnlyWhileTheGateIsOpen)
{
    dm->ShowMessages = false;
    rn->ShowMessageForm(QStringLiteral("still"));
    // With the gate closed the question is not shown and counts as answered with yes, so code that
    // asks goes on as if the user had agreed. The next line shows that nothing was collected.
    EXPECT_TRUE(rn->ShowMessageFormQuestion(QStringLiteral("gefragt?")));
    EXPECT_TRUE(messages.texts().isEmpty());
    dm->ShowMessages = true;
    messages.answer(MsgButton::No);
    EXPECT_FALSE(rn->ShowMessageFormQuestion(QStringLiteral("gefragt?")));
    rn->ShowMessageForm(QStringLiteral("laut"));
    // Comparing the whole list proves the order and also that the two silenced texts were not kept
    // back and shown later.
    EXPECT_EQ(messages.texts(), (QStringList{QStringLiteral("gefragt?"), QStringLiteral("laut")}));
}

TEST_F(UnfallWindowTest, MaskNeverRewritesAStoredName)
{
    Antrag().edit();
    // The name holds characters the mask would not let a user type, such as the digit. Stored data
    // may have come in another way.
    Antrag()[QStringLiteral("name")].setValue(QStringLiteral("Müller_2"));
    Antrag().post();
    rn->ActivateMaskEdits(true);
    // The mask limits typing. Switching it on must not filter what the record already holds, or
    // opening an old application would alter it.
    EXPECT_EQ(Antrag()[QStringLiteral("name")].asString(), QStringLiteral("Müller_2"));
    EXPECT_EQ(C<DbLineEdit>(QStringLiteral("e_name"))->regExMask(), TF_Unfalltarif::NameMask());
    EXPECT_TRUE(RegExMaskAccepts(TF_Unfalltarif::NameMask(), QStringLiteral("Ýve-Ève D´Arc & Söhne.")) ||
                RegExMaskAccepts(TF_Unfalltarif::NameMask(), QStringLiteral("Eve-Arc D´Arc & Söhne.")));
    EXPECT_FALSE(RegExMaskAccepts(TF_Unfalltarif::NameMask(), QStringLiteral("Muster1")));
    EXPECT_FALSE(RegExMaskAccepts(TF_Unfalltarif::KontoinhaberMask(), QStringLiteral("Ÿvonne")));
    // Switched off again, the editor must have no mask left, not a looser one.
    rn->ActivateMaskEdits(false);
    EXPECT_TRUE(C<DbLineEdit>(QStringLiteral("e_name"))->regExMask().isEmpty());
}

TEST_F(UnfallWindowTest, ConsentDialogIsNeverOpenedTwice)
{
    int nested = 0;
    // This replaces the dialog of the fixture. The window calls it while it waits for consent, so
    // the call inside arrives in the middle of the first one.
    TF_Unfalltarif::SetEinwilligungsDialog([this, &nested](QWidget*) {
        ++consentShown;
        // An event pumped while the dialog is shown asks again.
        nested += rn->ShowEinwilligungserklaerung() ? 1 : 0;
        return true;
    });
    messages.answer(MsgButton::No);
    // The outer call returns true because the dialog reports consent. The inner one has to return
    // false without opening anything, which is why the dialog is counted once and nested stays at
    // 0.
    EXPECT_TRUE(rn->ShowEinwilligungserklaerung());
    EXPECT_EQ(consentShown, 1);
    EXPECT_EQ(nested, 0);
}

TEST_F(UnfallWindowTest, FailedRateReloadInTheRulesIsShownOnce)
{
    Click(QStringLiteral("b_weiter"));
    // Four failures are prepared, more than one round of rules needs, so that no reload happens to
    // succeed in between.
    for (int n = 1; n <= 4; ++n)
        AddFault(QStringLiteral("GetPraemien"), n, QStringLiteral("error"), QStringLiteral("kaputt"));
    messages.clear();
    // The module's rules and the window's rules both reload the senior rates.
    Personen().edit();
    Personen()[QStringLiteral("gefahrengruppe")].setAsInteger(5);
    // Called twice on purpose: the second run meets the same failure again and must not report it
    // again.
    rn->GefahrengruppeChanged();
    rn->GefahrengruppeChanged();
    int shown = 0;
    // Only messages with this beginning are counted, so other notices the rules may give do not
    // disturb the result.
    for (const QString& t : messages.texts())
        shown += t.startsWith(QStringLiteral("Fehler beim Laden der Prämien")) ? 1 : 0;
    EXPECT_EQ(shown, 1) << messages.texts().join(QLatin1Char('|')).toStdString();
    // At least two requests must have gone out. Together with the single message this shows that
    // the repeated report is held back, not the repeated attempt.
    EXPECT_GE(Calls(QStringLiteral("GetPraemien")).size(), 2);
    Personen().cancel();
}

// ---------------------------------------------------------------------------------
// Benefit panels by risk group and variant

namespace {
// One step of the panel test: the risk group and variant given to the person, the panels that must
// then show and those that must be hidden. A panel named in neither list is not checked in that
// step.
struct PanelFall {
    int gefahrengruppe;
    int variante;
    QStringList sichtbar;
    QStringList verborgen;
};
}  // namespace

TEST_F(UnfallWindowTest, PanelsFollowRiskGroupAndVariantInTheirDesignedOrder)
{
    Click(QStringLiteral("b_weiter"));
    messages.answer(MsgButton::Yes);
    EnterPerson(QStringLiteral("01.02.1980"), QStringLiteral("Bürokauffrau"), QStringLiteral("150"), QStringLiteral("60"));
    auto* gb = C<QGroupBox>(QStringLiteral("gb_leistungen"));
    ASSERT_FALSE(gb->isHidden());
    // The designed order: the panels of the group as the form stacks them.
    QStringList entwurf;
    // A layout also holds items without a widget, such as spacers, and possibly widgets without a
    // name; neither can be looked up again later, so both are left out.
    for (int i = 0; i < gb->layout()->count(); ++i)
        if (QWidget* w = gb->layout()->itemAt(i)->widget(); w && !w->objectName().isEmpty())
            entwurf << w->objectName();
    ASSERT_GT(entwurf.size(), 10);

    const QString grund = QStringLiteral("p_grundinvaliditaet"), check = QStringLiteral("p_grundinvaliditaetGliedertaxe"),
                  taxe = QStringLiteral("p_gliedertaxe"), variante = QStringLiteral("p_ZusatzpaketPremium"),
                  uebergang = QStringLiteral("p_uebergangsleistung"), knochen = QStringLiteral("p_knochenbruchklausel"),
                  rente100 = QStringLiteral("p_unfallrente_verdopplung100"), ambulant = QStringLiteral("p_AmbulanteHilfeleistung"),
                  oberschenkel = QStringLiteral("p_oberschenkelhalsbruch"), schule = QStringLiteral("p_schulausfallgeld"),
                  rente = QStringLiteral("p_unfallrente");
    // The steps run one after another on the same person, so each starts from what the one before
    // left behind. The lists therefore also test that panels come back, not just that they go.
    const PanelFall faelle[] = {
        {1, 0, {grund, check, variante, uebergang, knochen, rente}, {taxe, rente100, ambulant, oberschenkel, schule}},
        {4, 3, {grund, rente, rente100, ambulant, oberschenkel}, {variante, uebergang, knochen, schule}},
        {5, 3, {rente, rente100, ambulant}, {grund, check, taxe, variante, uebergang, knochen, oberschenkel}},
        // Back to group A: what the seniors hid shows again, in its place.
        {1, 0, {grund, check, variante, uebergang, knochen, rente}, {taxe, rente100, ambulant, oberschenkel, schule}},
    };
    for (const PanelFall& f : faelle) {
        SCOPED_TRACE(testing::Message() << "Gruppe " << f.gefahrengruppe << " Variante " << f.variante);
        Personen().edit();
        Personen()[QStringLiteral("gefahrengruppe")].setAsInteger(f.gefahrengruppe);
        Personen()[QStringLiteral("ZusatzpaketPremium")].setAsInteger(f.variante);
        // The record is still in edit state here and is posted only after the checks, because the
        // rules themselves write to it, for instance clearing benefits that seniors cannot have.
        rn->GefahrengruppeChanged();
        for (const QString& n : f.sichtbar)
            EXPECT_FALSE(C<QWidget>(n)->isHidden()) << n.toStdString();
        for (const QString& n : f.verborgen)
            EXPECT_TRUE(C<QWidget>(n)->isHidden()) << n.toStdString();
        // Groups 4 and 5 are the senior tariffs. Their doubled pension is included, so a note
        // takes the place of the check box.
        const bool senior = f.gefahrengruppe >= 4;
        EXPECT_EQ(C<QWidget>(QStringLiteral("chk_unfallrenteVerdopplung"))->isHidden(), senior);
        EXPECT_EQ(C<QWidget>(QStringLiteral("l_inklusive90"))->isHidden(), !senior);
        if (senior) {
            EXPECT_TRUE(Personen()[QStringLiteral("uebergangsleistung")].isNull());
            EXPECT_EQ(Personen()[QStringLiteral("knochenbruchklausel")].asInteger(), 0);
        }
        // Group 4 keeps the basic invalidity, group 5 does not have it. Hiding the panel is not
        // enough there: a sum left in the record would still be part of the application.
        if (f.gefahrengruppe == 5)
            EXPECT_TRUE(Personen()[QStringLiteral("grundinvaliditaet")].isNull());
        // The shown panels stand in the designed sequence, from the top.
        gb->layout()->activate();
        int oben = -1;
        QString vorher;
        for (const QString& n : entwurf) {
            QWidget* w = C<QWidget>(n);
            if (w->isHidden())
                continue;
            // Each shown panel must start no higher than the one shown before it. Hidden ones are
            // skipped, as their position says nothing.
            EXPECT_GE(w->y(), oben) << n.toStdString() << " nach " << vorher.toStdString();
            oben = w->y();
            vorher = n;
        }
        Personen().post();
    }
    QStringList nachher;
    for (int i = 0; i < gb->layout()->count(); ++i)
        if (QWidget* w = gb->layout()->itemAt(i)->widget(); w && !w->objectName().isEmpty())
            nachher << w->objectName();
    // Showing and hiding must not take panels out of the layout or put them back at another place,
    // so the sequence is read once more and compared as a whole.
    EXPECT_EQ(nachher, entwurf);
}

// The rules lay the group out once, at their end: when they return the group lays itself
// out again and the shown panels stand one below the other, without the event loop.
TEST_F(UnfallWindowTest, BenefitPanelsStandLaidOutWhenTheRulesReturn)
{
    Click(QStringLiteral("b_weiter"));
    messages.answer(MsgButton::Yes);
    EnterPerson(QStringLiteral("01.02.1980"), QStringLiteral("Bürokauffrau"), QStringLiteral("150"), QStringLiteral("60"));
    auto* gb = C<QGroupBox>(QStringLiteral("gb_leistungen"));
    ASSERT_FALSE(gb->isHidden());
    // The order goes from the group with the fewest of the checked panels to the one with the most
    // and on to the other senior group, so panels both appear and vanish.
    for (const int g : {5, 1, 4}) {
        SCOPED_TRACE(testing::Message() << "Gruppe " << g);
        Personen().edit();
        Personen()[QStringLiteral("gefahrengruppe")].setAsInteger(g);
        rn->GefahrengruppeChanged();
        // A disabled layout no longer arranges its widgets. If the rules left it off, the panels
        // would keep their old places from then on.
        EXPECT_TRUE(gb->layout()->isEnabled());
        int unten = 0;
        for (int i = 0; i < gb->layout()->count(); ++i) {
            QWidget* w = gb->layout()->itemAt(i)->widget();
            if (!w || w->isHidden())
                continue;
            // Stricter than the test above, and without activate(): the top of each shown panel
            // must lie at or below the bottom of the previous one. After a panel at 20 with a
            // height of 30, the next may start at 50 at the earliest.
            EXPECT_GE(w->y(), unten) << w->objectName().toStdString();
            unten = w->y() + w->height();
        }
        Personen().post();
    }
}

TEST_F(UnfallWindowTest, SeniorSingleAccidentWaitsForADeathOrPensionSum)
{
    Click(QStringLiteral("b_weiter"));
    messages.answer(MsgButton::Yes);
    EnterPerson(QStringLiteral("01.02.1940"), QStringLiteral("Bürokauffrau"), QStringLiteral("150"), QStringLiteral("0"));
    Personen().edit();
    Personen()[QStringLiteral("gefahrengruppe")].setAsInteger(5);
    // Both sums are emptied because either of them would open the other benefits in this group.
    Personen()[QStringLiteral("unfalltod")].clear();
    Personen()[QStringLiteral("unfallrente")].clear();
    rn->GefahrengruppeChanged();
    auto disabled = [this](const char* n) { return C<QWidget>(QString::fromLatin1(n))->testAttribute(Qt::WA_ForceDisabled); };
    EXPECT_TRUE(C<QWidget>(QStringLiteral("p_grundinvaliditaet"))->isHidden());
    // The hint asks for the basic invalidity, which group 5 does not offer, so it must not show
    // even though benefits are locked.
    EXPECT_TRUE(C<QWidget>(QStringLiteral("l_grundinvaliditaetErfassen"))->isHidden());
    // These two stay open as they are the way in: a sum in one of them is what unlocks the rest.
    EXPECT_FALSE(disabled("e_unfalltod"));
    EXPECT_FALSE(disabled("e_unfallrente"));
    EXPECT_TRUE(disabled("e_khtg"));
    EXPECT_TRUE(disabled("lc_kosmetischeOperationen"));
    EXPECT_TRUE(disabled("e_BezugsrechtTod"));
    // A death sum typed opens the other benefits.
    auto* tod = C<QLineEdit>(QStringLiteral("e_unfalltod"));
    tod->setFocus();
    // As with the basic invalidity, the typed text counts before it is written.
    QTest::keyClicks(tod, QStringLiteral("50"));
    EXPECT_FALSE(disabled("e_khtg"));
    EXPECT_FALSE(disabled("lc_kosmetischeOperationen"));
    EXPECT_FALSE(disabled("e_BezugsrechtTod"));
    Personen().cancel();
}

TEST_F(UnfallWindowTest, BeneficiaryEntfaelltKeepsTheBirthDateOffWhenTheBenefitsOpen)
{
    Click(QStringLiteral("b_weiter"));
    messages.answer(MsgButton::Yes);
    Type(QStringLiteral("e_Geburtsdatum"), QStringLiteral("01.02.1980"));
    Choose(QStringLiteral("lc_taetigkeit"), QStringLiteral("Bürokauffrau"));
    auto* geboren = C<QWidget>(QStringLiteral("e_BezugsrechtTodGeborenAm"));
    // Test keys cannot type "ä": the beneficiary is written into the record.
    const auto bezugsrecht = [this](const QString& text) {
        // The entries before may have left the record in edit state, so edit() is called only when
        // it is needed.
        if (!unfall::IsEditing(Personen()))
            Personen().edit();
        Personen()[QStringLiteral("BezugsrechtTod")].setValue(text);
        Personen().post();
    };
    bezugsrecht(QStringLiteral("entfällt"));
    // This entry opens the benefits as a whole. The birth date of the beneficiary has a rule of
    // its own and must not be opened along with them.
    Type(QStringLiteral("e_grundinvaliditaet"), QStringLiteral("80"));
    EXPECT_FALSE(C<QWidget>(QStringLiteral("e_khtg"))->testAttribute(Qt::WA_ForceDisabled));
    EXPECT_TRUE(geboren->testAttribute(Qt::WA_ForceDisabled));
    // The capital letter makes the difference: this spelling is treated like any other name, so
    // the birth date opens. The sum is changed to 90 so that the rules run again.
    bezugsrecht(QStringLiteral("Entfällt"));
    Type(QStringLiteral("e_grundinvaliditaet"), QStringLiteral("90"));
    EXPECT_FALSE(geboren->testAttribute(Qt::WA_ForceDisabled));
}

TEST_F(UnfallWindowTest, TargetPremiumAdaptsTheBenefitsOrRefusesTheAmount)
{
    Click(QStringLiteral("b_weiter"));
    messages.answer(MsgButton::Yes);
    EnterPerson(QStringLiteral("01.02.1980"), QStringLiteral("Bürokauffrau"), QStringLiteral("150"), QStringLiteral("60"));
    // The dialog is to start from a posted record, with no edit left open by the typing.
    if (unfall::IsEditing(Personen()))
        Personen().post();
    QString antwort;
    int gefragt = 0;
    // The function reads the answer variable by reference, so each click below gets the text set
    // just before it.
    TF_Unfalltarif::SetZielpraemieDialog([&](QWidget*) {
        ++gefragt;
        return antwort;
    });
    // The dialog is held statically and refers to variables of this test, so it has to be removed
    // before they go. The guard does this on every way out, including an early return from a
    // failed ASSERT.
    const auto ende = qScopeGuard([] { TF_Unfalltarif::SetZielpraemieDialog(nullptr); });
    auto* button = C<QPushButton>(QStringLiteral("b_Zielpraemie"));
    ASSERT_NE(button, nullptr);
    const int grund = Personen()[QStringLiteral("grundinvaliditaet")].asInteger();

    // The first text is no number at all, the second one has decimals: the target must be given in
    // whole euros. In both cases the benefits keep their sums.
    for (const QString& falsch : {QStringLiteral("abc"), QStringLiteral("99,50")}) {
        messages.clear();
        antwort = falsch;
        button->click();
        EXPECT_EQ(messages.lastText(), QStringLiteral("Sie haben einen ungültigen Betrag angegeben!")) << falsch.toStdString();
        EXPECT_EQ(Personen()[QStringLiteral("grundinvaliditaet")].asInteger(), grund);
    }
    // Cancelled: nothing happens.
    messages.clear();
    antwort.clear();
    button->click();
    EXPECT_TRUE(messages.texts().isEmpty());
    EXPECT_EQ(Personen()[QStringLiteral("grundinvaliditaet")].asInteger(), grund);
    // A premium far below the current one lowers the benefits.
    antwort = QStringLiteral("1");
    button->click();
    // The dialog came up once per click: two refused amounts, one cancelled, one accepted.
    EXPECT_EQ(gefragt, 4);
    // The basic invalidity was 150. With a target of 1 it has to be lowered, and without a
    // message, since the amount itself is valid.
    EXPECT_LT(Personen()[QStringLiteral("grundinvaliditaet")].asInteger(), grund);
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
}

// ---------------------------------------------------------------------------------
// Look: every page in a main window of 1280×800 (written to ZL24_SHOT_DIR when set)

TEST_F(UnfallWindowTest, PagesRenderAtTheSmallestScreen)
{
    // The size is set before anything is entered, so the pages are laid out for the small screen
    // from the first click on.
    w->resize(1280, 800);
    Click(QStringLiteral("b_weiter"));
    messages.answer(MsgButton::Yes);
    EnterPerson(QStringLiteral("01.02.1980"), QStringLiteral("Bürokauffrau"), QStringLiteral("100"), QStringLiteral("50"));
    const QString dir = qEnvironmentVariable("ZL24_SHOT_DIR");
    const char* files[] = {"info", "leistungen", "uebersicht", "druck"};
    for (int i = 0; i < 4; ++i) {
        // The pages are unlocked by hand, because the guards would otherwise keep some of them out
        // of reach and the look is all that matters here.
        Pages()->setTabEnabled(i, true);
        Pages()->setCurrentIndex(i);
        // Lets layout and painting of the new page finish before the picture is taken.
        QCoreApplication::processEvents();
        const QImage img = w->grab().toImage();
        ASSERT_FALSE(img.isNull());
        // The picture is measured in device pixels: at a ratio of 2 it has to be 2560 by 1600. The
        // check also fails if a page's minimum size forces the window to grow beyond 1280×800.
        EXPECT_EQ(img.size(), QSize(1280, 800) * img.devicePixelRatio());
        if (!dir.isEmpty())
            img.save(dir + QStringLiteral("/rn24_") + QString::fromLatin1(files[i]) + QStringLiteral(".png"));
    }
}
