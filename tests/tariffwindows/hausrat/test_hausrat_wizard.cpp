// The household window in the main window: forms and bindings, the way through the
// wizard with a user's keys and clicks, the page guards, the sum-insured question, the
// payment coupling, consent, colours and the shortcut of policy mode.
#include "hausrat_window_fixture.h"

#include "platform/widgets/dbgrid.h"

#include <QGroupBox>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QShortcut>
#include <QTextEdit>
#include <QToolButton>

using namespace zl24;
using namespace zl24::test;

// ---------------------------------------------------------------------------------
// Structure

namespace {

// Page 1 "Leistungen" of the household product.
const Bindungen kBindungenLeistungen = {
    {"cxDBRadioGroup12", "Antrag.Tarifart"}, {"chk_abw_Tarifart", "Antrag.pol_abw_Tarifart"},
    {"e_vertragsbeginn", "Antrag.vertragsbeginn"}, {"chk_abw_vertragsbeginn", "Antrag.pol_abw_vertragsbeginn"},
    {"cxDBDateEdit3", "Antrag.geburtsdatum"}, {"l_alter", "Leistungen.Alter"}, {"e_plz", "Leistungen.PLZ"},
    {"e_Ort", "Leistungen.Ort"}, {"e_Strasse", "Leistungen.Strasse"}, {"e_HNr", "Leistungen.HNr"},
    {"cxDBRadioGroup4", "Leistungen.Variante"}, {"grb_variante_alt", "Leistungen.Variante"},
    {"l_cGrundbeitrag", "Leistungen.cGrundbeitrag"}, {"chk_abw_variante", "Leistungen.pol_abw_variante"},
    {"cb_immobilienart", "Leistungen.Immobilienart"}, {"chk_abw_immobilienart", "Leistungen.pol_abw_immobilienart"},
    {"e_wohnflaeche", "Leistungen.Wohnflaeche"}, {"l_cVersicherungssummeOrig", "Leistungen.cVersicherungssummeOrig"},
    {"l_cUnterversicherungsverAnzeige", "Leistungen.cUnterversicherungsverAnzeige"},
    {"chk_abw_wohnflaeche", "Leistungen.pol_abw_wohnflaeche"},
    {"e_VS_Anpassung", "Leistungen.VersicherungssummeAnpassung"}, {"cb_bauartklasse", "Leistungen.BauartKlasse"},
    {"chk_abw_bauartklasse", "Leistungen.pol_abw_bauartklasse"},
    {"chk_elementarversicherung", "Leistungen.ElementarVersicherung"},
    {"l_cElementarVersicherungBeitrag", "Leistungen.cElementarVersicherungBeitrag"},
    {"chk_abw_elementar", "Leistungen.pol_abw_elementar"}, {"chk_HarteDachung", "Leistungen.KeineHarteDachung"},
    {"l_cKeineHarteDachungBeitrag", "Leistungen.cKeineHarteDachungBeitrag"},
    {"chk_abw_keinehartedachung", "Leistungen.pol_abw_keinehartedachung"},
    {"chk_bestLeistungsgarantie", "Leistungen.BestLeistungsgarantie"},
    {"l_cBestLeistungsgarantieBeitrag", "Leistungen.cBestLeistungsgarantieBeitrag"},
    {"chk_abw_bestleistung", "Leistungen.pol_abw_bestleistung"},
    {"l_cUnbewohnteWohnung", "Leistungen.cUnbewohnteWohnung"},
    {"l_cWertsachenanteilAnzeige", "Leistungen.cWertsachenanteilAnzeige"},
    {"l_cWertsachenEntSchmuckAnzeige", "Leistungen.cWertsachenEntSchmuckAnzeige"},
    {"l_cWertsachenEntUrkundenAnzeige", "Leistungen.cWertsachenEntUrkundenAnzeige"},
    {"l_cWertsachenEntBargeldAnzeige", "Leistungen.cWertsachenEntBargeldAnzeige"},
    {"cb_fahrraddiebstahl", "Leistungen.Fahrraddiebstahl"},
    {"l_cEntschaedigungFahrraddiebstahl", "Leistungen.cEntschaedigungFahrraddiebstahl"},
    {"l_cFahrraddiebstahlBeitrag", "Leistungen.cFahrraddiebstahlBeitrag"},
    {"chk_abw_fahrraddiebstahl", "Leistungen.pol_abw_fahrraddiebstahl"},
    {"chk_FeuerBetriebe", "Leistungen.FeuergefaehrlicheBetriebeInNaehe"},
    {"l_cFeuergefBetriebeBeitrag", "Leistungen.cFeuergefBetriebeBeitrag"},
    {"chk_abw_feuergefaehrlicheBetr", "Leistungen.pol_abw_feuergefaehrlicheBetr"},
    {"cb_selbstbeteiligung", "Leistungen.Selbstbeteiligung"},
    {"l_cSelbstbeteiligungBeitrag", "Leistungen.cSelbstbeteiligungBeitrag"},
    {"chk_abw_selbstbeteiligung", "Leistungen.pol_abw_selbstbeteiligung"},
    {"cb_glasversicherung", "Leistungen.Glasversicherung"},
    {"l_cGlasversicherungBeitrag", "Leistungen.cGlasversicherungBeitrag"},
    {"chk_abw_glasversicherung", "Leistungen.pol_abw_glasversicherung"},
    {"l_cJungeLeuteAnzeige", "Leistungen.cJungeLeuteAnzeige"},
    {"chk_abw_jungeLeuteDeaktiviert", "Leistungen.pol_jungeLeuteDeaktiviert"},
    {"l_cJungeLeuteBeitrag", "Leistungen.cJungeLeuteBeitrag"},
    {"chk_abw_nachlassJungeLeute", "Leistungen.pol_abw_nachlassJungeLeute"},
    {"chk_vorschaeden", "Leistungen.Vorschadenfreiheit"},
    {"l_cVorschadenfreiheitBeitrag", "Leistungen.cVorschadenfreiheitBeitrag"},
    {"chk_abw_vorschadenfreiheit", "Leistungen.pol_abw_vorschadenfreiheit"},
    {"l_cJahresnettobeitrag", "Leistungen.cJahresnettobeitrag"},
    {"l_cJahresbruttobeitrag", "Leistungen.cJahresbruttobeitrag"}};

}  // namespace

// Checks the window as it stands after loading, before any input: its identity, the named
// controls, the tabs, the document buttons and the bindings of each page. A control renamed or
// bound to another field in a form fails here and not first in a later test.
TEST_F(HausratWindowTest, FormsBindWithoutProblemAndHoldEveryNamedControl)
{
    // The problems are joined into the failure text, so one run names all the bindings that could
    // not be resolved.
    EXPECT_TRUE(kx->BindingProblems().isEmpty()) << kx->BindingProblems().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(kx->windowTitle(), QStringLiteral("Kexomar24"));
    EXPECT_EQ(kx->GetModuleType(), mtKX24);
    EXPECT_EQ(kx->GetAntragDataset(), &dm->q_antrag);
    // The cast gives the address of the interface part within the window object, which can differ
    // from the address of the object itself. Viewer has to point to this window, or the data
    // module would report its changes elsewhere.
    EXPECT_EQ(dm->Viewer, static_cast<IKXDataNotifier*>(kx));

    // The names are a contract between the forms and the code: controls are looked up by these
    // strings at run time, so the compiler does not notice a renamed one.
    const char* names[] = {
        "PC_Main", "ts_info", "ts_leistungen", "ts_uebersicht", "ts_druck", "ts_Police", "re_highlights",
        "img_hausrat", "img_bauartklasse", "b_weiter", "cxDBRadioGroup12", "e_vertragsbeginn", "cxDBDateEdit3",
        "e_plz", "e_Ort", "e_Strasse", "e_HNr", "cb_immobilienart", "e_wohnflaeche", "e_VS_Anpassung",
        "b_delAnpassung", "cb_bauartklasse", "chk_elementarversicherung", "chk_HarteDachung",
        "chk_bestLeistungsgarantie", "cb_fahrraddiebstahl", "chk_FeuerBetriebe", "cb_selbstbeteiligung",
        "cb_glasversicherung", "chk_vorschaeden", "p_Vorschaeden", "cxDBRadioGroup4", "grb_variante_alt",
        "gb_leistungen", "l_plzErfassen", "l_wohnflaecheErfassen", "b_uebersicht", "grid_uebersicht",
        "gb_gesamtbetrag", "gp_select_zahlweise", "cb_AbbuchungTag", "chk_MindestpraemieDeaktiviert",
        "b_zumAntrag", "b_angebot", "cxDBE_Name", "cxDBE_Vorname", "cxdbe_Geburtstag", "cxDBE_Email",
        "cxDBE_Adresse", "cxDBLutBox_Titel", "cxDBE_Telefon", "cxDBE_mobil", "cxDBE_Anrede", "cxDBE_Plz",
        "cxDBE_Ort", "cxDBR_Zahlart", "cxDBE_Kontoinhaber", "cxDBE_Iban", "cxDBRadioGroup6",
        "rgb_MehrAlsZweiVorschaeden", "cxDBRadioGroup1", "e_mitgliedsPref", "e_mitgliedsNr", "cxDBRadioGroup5",
        "b_antragUebermitteln", "b_antragPdf", "b_RisikoErgaenzungsbogen", "rbHochladenAus", "e_PoliceQuell",
        "l_loadResult", "l_antragID", "e_DATEV_ID", "cb_Ausfertigungsgrund", "cb_TarifID",
        "cb_Tarifzone_Grundbeitrag", "cb_Tarifzone_Fahrraddiebstahl", "cb_Tarifzone_Elementar", "e_Erstbeitragbis",
        "e_SEPA_Datum", "e_HauptfaelligkeitManuell", "l_ErweiterterErstbeitrag", "frameGuthaben", "frameStatus",
        "b_Begleitschein", "b_Policierung", "b_save", "chk_no_Adresscheck", "shape_reaktivatePolicierung",
        "b_neueMitgliedsnummer", "b_copyMitgliedsnummer", "b_bruttoNeu", "e_makler_VM_Nr"};
    // Exactly one match is required. With none the lookup returns null, and with two it would
    // silently pick one of them, so that a test or a rule could work on the wrong control.
    for (const char* n : names)
        EXPECT_EQ(kx->findChildren<QWidget*>(QString::fromLatin1(n)).size(), 1) << n;
    // The tag has to equal the number in the name, as the amounts 1 to 4 stand for the payment
    // frequencies of the same number.
    for (int i = 1; i <= 4; ++i) {
        auto* e = C<QLineEdit>(QStringLiteral("e_anzeige_zahlweise_%1").arg(i));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->property("tag").toInt(), i);
        EXPECT_NE(C<QLabel>(QStringLiteral("e_label_zahlweise_%1").arg(i)), nullptr);
    }

    const QStringList captions = {QStringLiteral("Informationen"), QStringLiteral("Leistungen"),
                                  QStringLiteral("Übersicht"), QStringLiteral("Druck"), QStringLiteral("Police")};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Pages()->tabText(i), captions[i]);
    // The policy page is not even visible before policy mode, whereas the overview and print pages
    // are visible but closed until the steps before them are done.
    EXPECT_FALSE(Pages()->isTabVisible(4));
    EXPECT_FALSE(Pages()->isTabEnabled(2));
    EXPECT_FALSE(Pages()->isTabEnabled(3));

    // Nine document buttons and the hidden tenth carry their server parameter.
    const QList<QPair<QString, QString>> docs = {
        {QStringLiteral("Bedingungsheft VHB 2017"), QStringLiteral("URL_KX24_BEDINGUNGSHEFT_VHB2017")},
        {QStringLiteral("Besondere Bedingungen"), QStringLiteral("URL_KX24_BESONDERE_BEDINGUNGEN")},
        {QStringLiteral("Bedingungen Glas"), QStringLiteral("URL_KX24_BEDINGUNGEN_GLAS")},
        {QStringLiteral("Annahmerichtlinien"), QStringLiteral("URL_KX24_Annahmerichtlinien")},
        {QStringLiteral("Leistungsübersicht"), QStringLiteral("URL_KX24_LEISTUNGSUEBERSICHT")},
        {QStringLiteral("Produktinformationsblatt (IPID)"), QStringLiteral("URL_KX24_Produktinformationsblatt_(IPID)")},
        {QStringLiteral("Besondere Bedingungen Glas"), QStringLiteral("URL_KX24_BESONDERE_BEDINGUNGEN_GLAS")},
        {QStringLiteral("Besondere Bedingungen Elementar"), QStringLiteral("URL_KX24_BESONDERE_BEDINGUNGEN_ELEMENTAR")},
        {QStringLiteral("Datenschutzerklärung"), QStringLiteral("URL_KX24_Datenschutzerklärung")},
        {QStringLiteral("Download - Risikoergänzungsbogen"), QStringLiteral("URL_KX24_Risikoergänzungsbogen")}};
    // The buttons are found by their caption, the text a user sees, and then compared by their
    // parameter. Two exchanged parameters would open the wrong document under a correct caption,
    // which only this pairing shows.
    for (const auto& [text, parameter] : docs) {
        QPushButton* found = nullptr;
        for (QPushButton* b : kx->findChildren<QPushButton*>())
            if (b->text() == text)
                found = b;
        // Stops before found is used, because a caption without a button would leave it null.
        ASSERT_NE(found, nullptr) << text.toStdString();
        EXPECT_EQ(found->property("parameter").toString(), parameter);
    }
    // Hidden at the start: the button appears once the insured sum passes its limit, as the last
    // test of the window shows.
    EXPECT_TRUE(C<QPushButton>(QStringLiteral("b_RisikoErgaenzungsbogen"))->isHidden());
    EXPECT_EQ(C<QToolButton>(QStringLiteral("img_hausrat"))->property("imageTag").toInt(), 4);
    EXPECT_EQ(C<QToolButton>(QStringLiteral("img_bauartklasse"))->property("imageTag").toInt(), 3);
    EXPECT_TRUE(C<QTextEdit>(QStringLiteral("re_highlights"))->toPlainText().contains(QStringLiteral("Hausrat")));

    // Every bound control of each page and its field, as the loaded form holds them.
    Bindungen police = kBindungenPoliceOhneTarifzonen;
    // The zone bindings are added to a local copy, so the shared list without them stays as it is
    // for its other users.
    police.insert(kBindungenTarifzonen);
    const std::pair<const char*, Bindungen> seiten[] = {{"ts_leistungen", kBindungenLeistungen},
                                                         {"ts_uebersicht", kBindungenUebersicht},
                                                         {"ts_druck", kBindungenDruck},
                                                         {"ts_Police", police}};
    // Both sides are turned into lines and compared as a whole. A binding that is missing, one
    // that is added and one that points to another field therefore all fail, and a new bound
    // control on a page has to be entered in its list as well.
    for (const auto& [seite, erwartet] : seiten)
        EXPECT_EQ(Zeilen(BindungenDerSeite(C<QWidget>(QString::fromLatin1(seite)))), Zeilen(erwartet)) << seite;

    // The grid must already have its rows and categories although no benefits have been entered
    // yet.
    auto* grid = C<DbVerticalGrid>(QStringLiteral("grid_uebersicht"));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->rowCount(), 23);
    EXPECT_EQ(grid->categoryItem(0)->text(0), QStringLiteral("Risikoanschrift"));
    EXPECT_EQ(grid->categoryItem(1)->text(0), QStringLiteral("Leistungen - VS-Summe / Jahresbruttobeitrag"));
}

// The window belongs to the main window for as long as that lives: it offers no close button and
// also outlives a close request made by code.
TEST_F(HausratWindowTest, WindowStaysOpenAndFiltersTheIssueReasonsOfItsProduct)
{
    auto* sub = qobject_cast<QMdiSubWindow*>(kx->parentWidget());
    ASSERT_NE(sub, nullptr);
    EXPECT_FALSE(sub->windowFlags() & Qt::WindowCloseButtonHint);
    // A missing close button does not prevent a call of close(), so the request is made directly.
    // The events then run, to let anything it has posted take effect before the window is looked
    // at.
    sub->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(w->kx24, kx);
    EXPECT_TRUE(kx->isVisible());
    // Text and switch are checked separately, because a filter expression that is set but not
    // active would leave all issue reasons in the list.
    EXPECT_TRUE(dm_start->lut_Ausfertigungsgrund.filtered());
    EXPECT_EQ(dm_start->lut_Ausfertigungsgrund.filter(), QStringLiteral("sichtbar_KX24 <> 0"));
}

// ---------------------------------------------------------------------------------
// Gating of the benefits page

TEST_F(HausratWindowTest, BenefitsOpenWithZonesAndAreaAndFocusMovesToTheOwnSum)
{
    struct Case {
        const char* plz;      // with or without zones on the server
        const char* flaeche;  // "0" or "80"
        bool gruppe;          // gb_leistungen shown
        bool eingaben;        // benefit inputs enabled
        const char* hinweis;  // start of the hint shown instead of the benefits
    };
    // "2009" is one digit short and is treated like an empty postcode, while 99999 is complete but
    // has no zones, so it gets its own text. With 20095 the area decides: "0" shows the group with
    // locked inputs, and "80" enables them.
    const Case cases[] = {
        {"", "", false, false, "Erfassen Sie zunächst die Postleitzahl"},
        {"2009", "", false, false, "Erfassen Sie zunächst die Postleitzahl"},
        {"99999", "", false, false, "Für die Postleitzahl 99999 konnten keine versicherbaren Tarifzonen ermittelt werden."},
        // Bicycle zone 5: the basic zone is known, bicycle theft is not insurable there.
        {"10115", "", false, false, "Fahrraddiebstahl ist im Postleitzahlengebiet 10115 nicht versicherbar"},
        {"20095", "0", true, false, ""},
        {"20095", "80", true, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.plz) + "/" + c.flaeche);
        // Each case starts from an empty application; otherwise the postcode or area of the case
        // before would keep the group open.
        kx->Antrag_New();
        // The benefits page has to be in front, since isVisible() is false for anything on a page
        // that is not shown.
        Click(QStringLiteral("b_weiter"));
        messages.answer(MsgButton::Yes);
        // An empty text means that nothing is typed at all, so the first case tests the untouched
        // input and not one that was cleared.
        if (*c.plz)
            Type(QStringLiteral("e_plz"), QString::fromLatin1(c.plz));
        EXPECT_EQ(C<QWidget>(QStringLiteral("gb_leistungen"))->isVisible(), c.gruppe);
        EXPECT_EQ(C<QWidget>(QStringLiteral("l_plzErfassen"))->isVisible(), !c.gruppe);
        // The hint is compared by its start only; the rest of its wording may change. An empty
        // hint means that the benefits are shown and there is no text to compare.
        if (*c.hinweis)
            EXPECT_TRUE(C<QLabel>(QStringLiteral("l_plzErfassen"))->text().startsWith(QString::fromUtf8(c.hinweis)))
                << C<QLabel>(QStringLiteral("l_plzErfassen"))->text().toStdString();
        if (c.gruppe && *c.flaeche)
            Type(QStringLiteral("e_wohnflaeche"), QString::fromLatin1(c.flaeche));
        // isEnabled() is used on purpose here: it is also false when a parent is disabled, so it
        // answers whether the user can really operate the input, whichever level the lock sits on.
        for (const char* n : {"cb_immobilienart", "cb_bauartklasse", "chk_elementarversicherung", "e_VS_Anpassung",
                              "b_delAnpassung", "cb_selbstbeteiligung", "cb_glasversicherung", "cb_fahrraddiebstahl"})
            EXPECT_EQ(C<QWidget>(QString::fromLatin1(n))->isEnabled(), c.eingaben) << n;
        // The request for the living area is the counterpart of the enabled inputs. Without the
        // group it is not checked, as the postcode hint stands there instead.
        if (c.gruppe)
            EXPECT_EQ(C<QWidget>(QStringLiteral("l_wohnflaecheErfassen"))->isVisible(), !c.eingaben);
        // focusWidget() names the control that holds the focus within the window even if the
        // window is not active, so the check does not depend on the desktop the test runs on.
        if (c.eingaben)
            EXPECT_EQ(kx->window()->focusWidget(), C<QWidget>(QStringLiteral("e_VS_Anpassung")));
    }
}

// Follows one application from the benefits over the overview to the applicant's data and checks
// after each step what the module stored and what the controls show.
TEST_F(HausratWindowTest, UserEntersTheMainRoadAndSeesTheModulesPremium)
{
    EnterLeistungen();
    EXPECT_EQ(Leistungen()[QStringLiteral("Tarifzone_Grundbeitrag")].asInteger(), 2);   // zone 3 on the server
    EXPECT_FALSE(Calls(QStringLiteral("GetKX24Tarifzonen")).isEmpty());
    EXPECT_FALSE(Antrag()[QStringLiteral("EinwilligErklAkzeptiertAm")].isNull());
    EXPECT_EQ(consentShown, 0);   // the broker had the consent at hand
    ASSERT_GT(Brutto(), 0);
    // Compared with the field's own display text, so the label must show both the module's amount
    // and its formatting.
    EXPECT_EQ(C<DbLabel>(QStringLiteral("l_cJahresbruttobeitrag"))->text(),
              Leistungen()[QStringLiteral("cJahresbruttobeitrag")].displayText());
    EXPECT_EQ(Leistungen().state(), TableState::Browse);   // inputs post at once

    Click(QStringLiteral("b_uebersicht"));
    // The messages are put into the failure text, because a page guard that refuses the change
    // says its reason in one of them.
    ASSERT_EQ(Pages()->currentIndex(), 2) << messages.texts().join(QLatin1Char('|')).toStdString();
    for (int i = 1; i <= 4; ++i) {
        // The order of the names carries the meaning: i is the payment frequency, so 1 reads the
        // yearly total, 2 the half-yearly, 3 the quarterly and 4 the monthly one.
        const char* f[] = {"GesamtsummeJahr", "GesamtsummeHalbjahr", "GesamtsummeVierteljahr", "GesamtsummeMonatlich"};
        EXPECT_EQ(C<QLineEdit>(QStringLiteral("e_anzeige_zahlweise_%1").arg(i))->text(),
                  Antrag()[QString::fromLatin1(f[i - 1])].displayText());
    }
    // A click on an amount picks its payment frequency.
    QTest::mouseClick(C<QLineEdit>(QStringLiteral("e_anzeige_zahlweise_2")), Qt::LeftButton);
    EXPECT_EQ(Antrag()[QStringLiteral("Zahlweise")].asInteger(), 2);
    EXPECT_EQ(Antrag().state(), TableState::Browse);

    // The module may fill in the applicant's address on this step, so the address is compared
    // before EnterAntragsteller types anything.
    Click(QStringLiteral("b_zumAntrag"));
    ASSERT_EQ(Pages()->currentIndex(), 3);
    // The risk address became the applicant's.
    EXPECT_EQ(Antrag()[QStringLiteral("plz")].asString(), QStringLiteral("20095"));
    EXPECT_EQ(Antrag()[QStringLiteral("ort")].asString(), QStringLiteral("Hamburg"));
    EnterAntragsteller();
    // The answers are stored as numbers, not as texts; for the question of earlier claims 2 means
    // "Nein".
    EXPECT_EQ(Antrag()[QStringLiteral("Geschlecht")].asInteger(), 2);
    EXPECT_EQ(Antrag()[QStringLiteral("VorversicherungSchaeden")].asInteger(), 2);
    EXPECT_EQ(Antrag()[QStringLiteral("VorversicherungNichtZahlung")].asInteger(), 2);
    EXPECT_EQ(Antrag()[QStringLiteral("name")].asString(), QStringLiteral("Weber"));
    // The field holds the IBAN without the spaces that group it on the screen.
    EXPECT_EQ(Antrag()[QStringLiteral("iban")].asString(), QStringLiteral("DE89370400440532013000"));
    // Clearing the list leaves only the complaints of CheckAntragsteller in the failure text.
    messages.clear();
    EXPECT_TRUE(kx->CheckAntragsteller()) << messages.texts().join(QLatin1Char('|')).toStdString();
}

// The living area is the one thing left out, so the premium stays at 0 although address, building
// and construction are given. Both guards that need a premium are then tried one after the other.
TEST_F(HausratWindowTest, PremiumZeroStopsOverviewAndApplication)
{
    Click(QStringLiteral("b_weiter"));
    messages.answer(MsgButton::Yes);
    Type(QStringLiteral("e_plz"), QStringLiteral("20095"));
    Type(QStringLiteral("e_Ort"), QStringLiteral("Hamburg"));
    Type(QStringLiteral("e_Strasse"), QStringLiteral("Mönckebergstraße"));
    Type(QStringLiteral("e_HNr"), QStringLiteral("7"));
    // Written into the record directly, because the inputs of these two fields are locked as long
    // as there is no living area.
    Set(Leistungen(), {{"Immobilienart", 1}});
    Set(Leistungen(), {{"BauartKlasse", 1}});
    // The guards can only be tested without a premium; if one came up here, the messages below
    // would fail for another reason.
    ASSERT_LE(Brutto(), 0);
    messages.clear();
    Click(QStringLiteral("b_uebersicht"));
    EXPECT_EQ(messages.lastText(), QStringLiteral("Erfassen Sie zunächst die Leistungen!"));
    EXPECT_EQ(Pages()->currentIndex(), 1);
    // The first guard keeps the overview closed, so its tab is opened by hand. This is the way to
    // reach the second guard, which has to hold by itself and must not rely on the first.
    Pages()->setTabEnabled(2, true);
    Pages()->setCurrentIndex(2);
    Click(QStringLiteral("b_zumAntrag"));
    EXPECT_EQ(messages.lastText(), QStringLiteral("Sie müssen den Beitrag zunächst kalkulieren!"));
    EXPECT_EQ(Pages()->currentIndex(), 2);
}

// The limit lies between the two sums: 149,999 passes silently, and one euro more brings the
// question and the questionnaire button.
TEST_F(HausratWindowTest, SumAboveLimitAsksAndShowsTheQuestionnaireButton)
{
    EnterLeistungen();
    struct Case {
        double summe;
        bool frage;
    };
    // The lower sum comes first, so the button is still hidden from the start when its absence is
    // checked; the second round then has to make it appear.
    for (const Case& c : {Case{149999, false}, Case{150000, true}}) {
        SCOPED_TRACE(c.summe);
        // Format 'f' without decimals gives plain digits such as 150000, as a user would type
        // them.
        Type(QStringLiteral("e_VS_Anpassung"), QString::number(c.summe, 'f', 0));
        // The user's own sum must have become the insured sum, since the question depends on the
        // latter and not on the text in the input.
        ASSERT_DOUBLE_EQ(Leistungen()[QStringLiteral("cVersicherungssumme")].asFloat(), c.summe);
        // The first round ends on the overview, so the second has to return to the benefits page
        // for the button and its guard to be used again.
        GoTo(1);
        messages.clear();
        messages.answer(MsgButton::Yes);   // "Ok"
        Click(QStringLiteral("b_uebersicht"));
        ASSERT_EQ(Pages()->currentIndex(), 2);
        // The start of the text tells this question from other messages. It names 149.999 EUR in
        // German notation, where the point separates thousands, as the highest sum that needs no
        // questionnaire.
        const bool asked = !messages.requests().empty() &&
                           messages.lastText().startsWith(QStringLiteral("Da die Versicherungssumme 149.999 EUR übersteigt"));
        EXPECT_EQ(asked, c.frage);
        // The wording and captions exist only if the question was asked; back() on an empty list
        // would be undefined.
        if (asked) {
            EXPECT_TRUE(messages.lastText().contains(QStringLiteral("Risiko-Ergänzungsbogen.\n\rIm Antragsprozess")));
            // The buttons carry captions of their own: the Yes queued above is the one labelled
            // "Ok", and "Download" stands beside it.
            EXPECT_EQ(messages.requests().back().captions, (QStringList{QStringLiteral("Ok"), QStringLiteral("Download")}));
        }
        // isHidden() is the button's own state, so it can be read here although the overview and
        // not the button's page may be in front.
        EXPECT_EQ(!C<QWidget>(QStringLiteral("b_RisikoErgaenzungsbogen"))->isHidden(), c.frage);
    }
}
