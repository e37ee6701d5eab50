// The liability window in the main window: opened through "Angebot öffnen", its forms and
// bindings, the benefit inputs by tariff, the option rules by variant and sum, the new
// application, the calendar's birth date, the fixed colour and the overview step.
#include "haftpflicht_window_fixture.h"

#include "platform/widgets/dbgrid.h"

#include <QCalendarWidget>
#include <QGroupBox>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTextEdit>

using namespace zl24;
using namespace zl24::test;

// ---------------------------------------------------------------------------------
// Structure

namespace {

// Page 1 "Leistungen" of the liability product.
const Bindungen kBindungenLeistungen = {
    {"cxDBRadioGroup12", "Antrag.Tarifart"}, {"chk_abw_Tarifart", "Antrag.pol_abw_Tarifart"},
    {"e_vertragsbeginn", "Antrag.vertragsbeginn"}, {"chk_abw_vertragsbeginn", "Antrag.pol_abw_vertragsbeginn"},
    {"cxDBDateEdit3", "Antrag.geburtsdatum"}, {"l_alter", "Leistungen.Alter"}, {"e_plz", "Leistungen.PLZ"},
    {"e_Ort", "Leistungen.Ort"}, {"e_Strasse", "Leistungen.Strasse"}, {"e_HNr", "Leistungen.HNr"},
    {"cb_tarifauswahl", "Leistungen.Tarif"}, {"chk_abw_tarif", "Leistungen.pol_abw_tarif"},
    {"chk_typ_privat", "Leistungen.Typ_Privat"}, {"chk_typ_tierhalter", "Leistungen.Typ_Tierhalter"},
    {"chk_typ_hausbesitzer", "Leistungen.Typ_Hausbesitzer"},
    {"chk_typ_gewaesserschaden", "Leistungen.Typ_Gewaesserschaden"}, {"cb_variante", "Leistungen.Variante"},
    {"chk_abw_variante", "Leistungen.pol_abw_variante"}, {"cb_versicherungssumme", "Leistungen.Versicherungssumme"},
    {"l_cVersicherungssummeBeitrag", "Leistungen.cVersicherungssummeBeitrag"},
    {"chk_abw_versicherungssumme", "Leistungen.pol_abw_versicherungssumme"},
    {"cb_selbstbeteiligung", "Leistungen.Selbstbeteiligung"},
    {"l_cSelbstbeteiligungBeitrag", "Leistungen.cSelbstbeteiligungBeitrag"},
    {"chk_abw_selbstbeteiligung", "Leistungen.pol_abw_selbstbeteiligung"},
    {"chk_vorschaeden", "Leistungen.Vorschadenfreiheit"},
    {"l_cVorschadenfreiheitBeitrag", "Leistungen.cVorschadenfreiheitBeitrag"},
    {"chk_abw_vorschadenfreiheit", "Leistungen.pol_abw_vorschadenfreiheit"},
    {"chk_bestLeistung", "Leistungen.BestLeistungsgarantie"},
    {"l_cBestLeistungsgarantieBeitrag", "Leistungen.cBestLeistungsgarantieBeitrag"},
    {"chk_abw_BestLeistungsgarantie", "Leistungen.pol_abw_BestLeistungsgarantie"},
    {"chk_opferhilfe", "Leistungen.Opferhilfe"}, {"l_cOpferhilfeBeitrag", "Leistungen.cOpferhilfeBeitrag"},
    {"chk_abw_Opferhilfe", "Leistungen.pol_abw_Opferhilfe"},
    {"chk_forderungsausfall", "Leistungen.Forderungsausfall"},
    {"l_cForderungsausfallBeitrag", "Leistungen.cForderungsausfallBeitrag"},
    {"chk_abw_Forderungsausfall", "Leistungen.pol_abw_Forderungsausfall"},
    {"l_cJahresnettobeitrag", "Leistungen.cJahresnettobeitrag"},
    {"l_cJahresbruttobeitrag", "Leistungen.cJahresbruttobeitrag"}};

}  // namespace

// Checks the opened window against fixed lists in both directions where possible: what is missing
// fails, and so does a surplus control, binding or document.
TEST_F(HaftpflichtWindowTest, OpensThroughTheOfferAndHoldsEveryNamedControl)
{
    EXPECT_EQ(dm_start->ActiveModule, mtWD24);
    EXPECT_FALSE(w->b_showDL24->isVisible());
    EXPECT_TRUE(wd->BindingProblems().isEmpty()) << wd->BindingProblems().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(wd->windowTitle(), QStringLiteral("Wendorak24"));
    EXPECT_EQ(wd->GetModuleType(), mtWD24);
    EXPECT_EQ(wd->GetAntragDataset(), &dm->q_antrag);
    // The cast yields the address of the interface part of the window, which is what Viewer holds;
    // with several base classes it can differ from the address of the window itself.
    EXPECT_EQ(dm->Viewer, static_cast<IWDDataNotifier*>(wd));
    EXPECT_EQ(wd->GetLocalModulPath(), zl24Dir() + QStringLiteral("/WD24/"));

    // The names are the contract between the form and the code, since controls are looked up by
    // them.
    const char* names[] = {
        "PC_Main", "re_highlights", "b_weiter", "cxDBRadioGroup12", "e_vertragsbeginn", "cxDBDateEdit3", "l_alter",
        "cb_tarifauswahl", "chk_typ_privat", "chk_typ_tierhalter", "chk_typ_hausbesitzer", "chk_typ_gewaesserschaden",
        "cb_variante", "cb_versicherungssumme", "cb_selbstbeteiligung", "chk_vorschaeden", "p_Vorschaeden",
        "chk_bestLeistung", "chk_opferhilfe", "chk_forderungsausfall", "e_plz", "e_Ort", "e_Strasse", "e_HNr",
        "gb_anschrift", "gb_leistungen", "l_tarifErfassen", "l_cJahresnettobeitrag", "l_cJahresbruttobeitrag",
        "l_cVersicherungssummeBeitrag", "l_cSelbstbeteiligungBeitrag", "l_cVorschadenfreiheitBeitrag",
        "l_cBestLeistungsgarantieBeitrag", "l_cOpferhilfeBeitrag", "l_cForderungsausfallBeitrag", "b_uebersicht",
        "grid_uebersicht", "gb_gesamtbetrag", "l_ratenzuschlaege", "b_antragUebermitteln", "b_antragPdf"};
    // Exactly one: 0 means the control is missing, and 2 would leave open which of them a lookup
    // by name returns.
    for (const char* n : names)
        EXPECT_EQ(wd->findChildren<QWidget*>(QString::fromLatin1(n)).size(), 1) << n;
    // Every bound control of each page and its field, as the loaded form holds them (no
    // tariff-zone lists on the policy page).
    const std::pair<const char*, Bindungen> seiten[] = {{"ts_leistungen", kBindungenLeistungen},
                                                         {"ts_uebersicht", kBindungenUebersicht},
                                                         {"ts_druck", kBindungenDruck},
                                                         {"ts_Police", kBindungenPoliceOhneTarifzonen}};
    // Both sides are brought into the same text form first, so a failure shows the differing lines
    // by name.
    for (const auto& [seite, erwartet] : seiten)
        EXPECT_EQ(Zeilen(BindungenDerSeite(C<QWidget>(QString::fromLatin1(seite)))), Zeilen(erwartet)) << seite;
    // The ten deviation marks.
    const char* marks[] = {"pol_abw_Tarifart", "pol_abw_vertragsbeginn", "pol_abw_tarif", "pol_abw_variante",
                           "pol_abw_selbstbeteiligung", "pol_abw_versicherungssumme", "pol_abw_vorschadenfreiheit",
                           "pol_abw_BestLeistungsgarantie", "pol_abw_Opferhilfe", "pol_abw_Forderungsausfall"};
    QStringList bound;
    // Takes the fields from the boxes really present. The link is tested before use, because a box
    // without a binding has none.
    for (DbCheckBox* c : wd->findChildren<DbCheckBox*>())
        if (c->objectName().startsWith(QLatin1String("chk_abw_")) && c->link())
            bound << c->link()->fieldName();
    for (const char* m : marks)
        EXPECT_TRUE(bound.contains(QString::fromLatin1(m))) << m;

    // Eight documents by server parameter, no questionnaire, no claims question.
    const QList<QPair<QString, QString>> docs = {
        {QStringLiteral("Bedingungen PHV Teil A"), QStringLiteral("URL_WD24_BEDINGUNGEN_A")},
        {QStringLiteral("Bedingungen PHV Teil B"), QStringLiteral("URL_WD24_BEDINGUNGEN_B")},
        {QStringLiteral("Leistungsübersicht"), QStringLiteral("URL_WD24_LEISTUNGSUEBERSICHT")},
        {QStringLiteral("Annahmerichtlinien"), QStringLiteral("URL_WD24_Annahmerichtlinien")},
        {QStringLiteral("Produktinformationsblatt (IPID)"), QStringLiteral("URL_WD24_PRODUKTINFORMATIONSBLATT")},
        {QStringLiteral("Info zur Mitgliedschaft"), QStringLiteral("URL_WD24_INFO-ZUR-MITGLIEDSCHAFT")},
        {QStringLiteral("Erläuterung zum Gruppenvertag"), QStringLiteral("URL_WD24_ERL_GRUPPENUNFALLVERTRAG")},
        {QStringLiteral("Datenschutzerklärung"), QStringLiteral("URL_WD24_DATENSCHUTZERKLÄRUNG")}};
    int withParameter = 0;
    // Counts the visible buttons that carry a parameter, independently of the list above. A ninth
    // document would pass the search by caption but not this count.
    for (QPushButton* b : wd->findChildren<QPushButton*>())
        if (!b->property("parameter").toString().isEmpty() && !b->isHidden())
            ++withParameter;
    EXPECT_EQ(withParameter, 8);
    for (const auto& [text, parameter] : docs) {
        QPushButton* found = nullptr;
        for (QPushButton* b : wd->findChildren<QPushButton*>())
            if (b->text() == text)
                found = b;
        // Ends the test when no button has the caption, because the pointer is used in the next
        // line.
        ASSERT_NE(found, nullptr) << text.toStdString();
        EXPECT_EQ(found->property("parameter").toString(), parameter);
    }
    // isHidden asks whether the control itself was hidden. isVisible would also be false for each
    // control on a page that is not shown, and so could not tell the two apart.
    EXPECT_TRUE(C<QWidget>(QStringLiteral("b_RisikoErgaenzungsbogen"))->isHidden());
    EXPECT_TRUE(C<QWidget>(QStringLiteral("rgb_MehrAlsZweiVorschaeden"))->isHidden());
    EXPECT_TRUE(C<QWidget>(QStringLiteral("gb_tarifzonen"))->isHidden());
    EXPECT_TRUE(C<QTextEdit>(QStringLiteral("re_highlights"))->toPlainText().contains(QStringLiteral("Wendorak24")));

    // The kinds of liability: private shown and fixed, the others hidden.
    auto* privat = C<DbCheckBox>(QStringLiteral("chk_typ_privat"));
    // Shown, ticked and read-only together: the kind of liability can be seen but not taken away
    // by the user.
    EXPECT_FALSE(privat->isHidden());
    EXPECT_TRUE(privat->isChecked());
    EXPECT_TRUE(privat->editorReadOnly());
    for (const char* n : {"chk_typ_tierhalter", "chk_typ_hausbesitzer", "chk_typ_gewaesserschaden"})
        EXPECT_TRUE(C<QWidget>(QString::fromLatin1(n))->isHidden()) << n;
    EXPECT_TRUE(C<QWidget>(QStringLiteral("gb_tarifart"))->isHidden());
    EXPECT_EQ(C<QGroupBox>(QStringLiteral("gb_anschrift"))->title(), QStringLiteral("Anschrift (VN)"));
    EXPECT_TRUE(C<QLabel>(QStringLiteral("l_ratenzuschlaege"))->text().contains(QStringLiteral("monatlich 7%")));

    auto* grid = C<DbVerticalGrid>(QStringLiteral("grid_uebersicht"));
    // Stops here if there is no grid, as the following lines read its rows and categories.
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->rowCount(), 14);
    EXPECT_EQ(grid->categoryItem(0)->text(0), QStringLiteral("Anschrift"));
    EXPECT_EQ(grid->categoryItem(1)->text(0), QStringLiteral("Leistungen - VS-Summe / Jahresbruttobeitrag"));
}

TEST_F(HaftpflichtWindowTest, FiltersTheIssueReasonsOfItsProduct)
{
    // The list lies in dm_start and not in the window's own data, so the window has to set the
    // filter there. Both the switch and the text are checked, since a text alone does not filter.
    EXPECT_TRUE(dm_start->lut_Ausfertigungsgrund.filtered());
    EXPECT_EQ(dm_start->lut_Ausfertigungsgrund.filter(), QStringLiteral("sichtbar_WD24 <> 0"));
}

// ---------------------------------------------------------------------------------
// Benefit inputs and option rules


TEST_F(HaftpflichtWindowTest, NewApplicationOpensVariantAndSumAtOnce)
{
    // The offer was a new application: tariff 1 set, variant and sum open, options closed.
    auto check = [this](const char* when) {
        // Describes the state of a fresh application and is used twice, after opening and after a
        // new offer. The trace text tells which of the two failed.
        SCOPED_TRACE(when);
        EXPECT_EQ(Leistungen()[QStringLiteral("Tarif")].asInteger(), 1);
        EXPECT_TRUE(C<QWidget>(QStringLiteral("l_tarifErfassen"))->isHidden());
        EXPECT_FALSE(C<QWidget>(QStringLiteral("gb_leistungen"))->isHidden());
        for (const char* n : {"cb_tarifauswahl", "cb_variante", "cb_versicherungssumme"})
            EXPECT_TRUE(Enabled(n)) << n;
        // The options wait for a variant and a sum, and a fresh application has neither.
        for (const char* n : {"cb_selbstbeteiligung", "chk_vorschaeden", "chk_opferhilfe", "chk_forderungsausfall",
                              "chk_bestLeistung"})
            EXPECT_FALSE(Enabled(n)) << n;
        EXPECT_FALSE(dm->IsUpdatingScreen);
    };
    check("opened");
    EnterAnschrift();
    // Moves the window far away from its initial state. With Senioren and a sum even the last
    // option opens, so the second check proves a real reset.
    Choose(QStringLiteral("cb_variante"), QStringLiteral("Senioren"));
    Choose(QStringLiteral("cb_versicherungssumme"), QStringLiteral("20 Mio. EUR"));
    EXPECT_TRUE(Enabled("chk_bestLeistung"));
    w->b_show_antrag_neu->trigger();
    check("after Neues Angebot");
    EXPECT_EQ(Pages()->currentIndex(), 0);

    // Without a tariff nothing but the tariff choice is open; choosing one opens the rest.
    Set(Leistungen(), {{"Tarif", QVariant()}});
    EXPECT_FALSE(C<QWidget>(QStringLiteral("l_tarifErfassen"))->isHidden());
    EXPECT_TRUE(Enabled("cb_tarifauswahl"));
    EXPECT_FALSE(Enabled("cb_variante"));
    EXPECT_FALSE(Enabled("cb_versicherungssumme"));
    // The tariff box is on the page that this button opens.
    Click(QStringLiteral("b_weiter"));
    Choose(QStringLiteral("cb_tarifauswahl"), QStringLiteral("Komfort"));
    EXPECT_TRUE(C<QWidget>(QStringLiteral("l_tarifErfassen"))->isHidden());
    EXPECT_TRUE(Enabled("cb_variante"));
    EXPECT_EQ(C<DbLookupComboBox>(QStringLiteral("cb_tarifauswahl"))->currentText(), QStringLiteral("Komfort"));
}

// Describes the rules as a table: each case changes one field from the same full starting state
// and compares which inputs are open and which options are still set.
TEST_F(HaftpflichtWindowTest, OptionMatrixByTheUser)
{
    EnterAnschrift();
    // Every case starts from variant 3 with a sum and all three options set.
    struct Fall {
        // Open and set are listed separately because they do not go together: a variant that lacks
        // an option closes and clears it, while a missing variant, sum or tariff only closes it.
        const char* name;
        std::vector<std::pair<const char*, QVariant>> change;
        const char* enabled;   // S V O F B, "-" disabled
        const char* kept;      // O F B still set, "-" cleared
    } faelle[] = {
        {"variant 3", {}, "SVOFB", "OFB"},
        {"variant 2", {{"Variante", 2}}, "SVOF-", "OF-"},
        {"variant 1", {{"Variante", 1}}, "SV---", "---"},
        {"sum cleared", {{"Versicherungssumme", QVariant()}}, "-----", "OFB"},
        {"variant cleared", {{"Variante", QVariant()}}, "-----", "OFB"},
        {"variant 0", {{"Variante", 0}}, "-----", "OFB"},
        {"tariff cleared", {{"Tarif", QVariant()}}, "-----", "OFB"},
    };
    // Builds one letter per input in a fixed order, so a failure shows the whole state at once,
    // such as SVOF- where SVOFB was expected.
    auto enabled = [this] {
        std::string s;
        s += Enabled("cb_selbstbeteiligung") ? 'S' : '-';
        s += Enabled("chk_vorschaeden") ? 'V' : '-';
        s += Enabled("chk_opferhilfe") ? 'O' : '-';
        s += Enabled("chk_forderungsausfall") ? 'F' : '-';
        s += Enabled("chk_bestLeistung") ? 'B' : '-';
        return s;
    };
    // Reads the data and not the boxes, since a closed box may still stand for a stored tick.
    auto kept = [this] {
        std::string s;
        s += Leistungen()[QStringLiteral("Opferhilfe")].asBoolean() ? 'O' : '-';
        s += Leistungen()[QStringLiteral("Forderungsausfall")].asBoolean() ? 'F' : '-';
        s += Leistungen()[QStringLiteral("BestLeistungsgarantie")].asBoolean() ? 'B' : '-';
        return s;
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        // The tariff comes first, because an earlier case may have removed it and the variant is
        // closed without one. Variant and sum follow, and the options last, as they open only
        // then.
        Set(Leistungen(), {{"Tarif", 1}});
        Choose(QStringLiteral("cb_variante"), QStringLiteral("Senioren"));
        Choose(QStringLiteral("cb_versicherungssumme"), QStringLiteral("20 Mio. EUR"));
        Tick(QStringLiteral("chk_opferhilfe"), true);
        Tick(QStringLiteral("chk_forderungsausfall"), true);
        Tick(QStringLiteral("chk_bestLeistung"), true);
        // Ensures that all three options are really set; a tick that was not accepted would
        // otherwise look like one cleared by the rules.
        ASSERT_EQ(kept(), "OFB");
        messages.clear();
        // Writes to the data directly, which allows null and the value 0 that the selection boxes
        // do not offer as a normal choice.
        for (const auto& [field, value] : f.change)
            Set(Leistungen(), {{field, value}});
        // For variant 2 this gives SVOF- and OF-: only the last option is closed and cleared. With
        // the sum cleared it gives ----- and OFB, so the ticks are there again once a sum is
        // chosen.
        EXPECT_EQ(enabled(), f.enabled);
        EXPECT_EQ(kept(), f.kept);
        EXPECT_TRUE(Enabled("cb_tarifauswahl"));
        EXPECT_FALSE(dm->IsUpdatingScreen);
        // The rules clear options without telling the user when the change came from an input.
        EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'|').toStdString();
    }
}

// A date under 18 picked from the calendar is removed again, and the user reads the age
// message once: the birth-date rule tells it as the date is written, the calendar's own
// check does not repeat it. Picking the under-age date already entered (the user was told
// when it was typed) tells it once more and removes it.
TEST_F(HaftpflichtWindowTest, CalendarBirthDateUnderEighteenIsRemovedWithOneMessage)
{
    Click(QStringLiteral("b_weiter"));
    // The answer is laid ready before the first date is entered, so a question for consent does
    // not stop the test.
    messages.answer(MsgButton::Yes);   // consent at hand
    auto* edit = C<DbDateEdit>(QStringLiteral("cxDBDateEdit3"));
    ASSERT_NE(edit, nullptr);
    // The age counts from the start of the contract. If none is entered, today takes its place.
    const QDate beginn = Antrag()[QStringLiteral("vertragsbeginn")].asDateTime() > 0
                             ? ToQDate(Antrag()[QStringLiteral("vertragsbeginn")].asDateTime())
                             : QDate::currentDate();
    // For a start on 1 March 2026 this is 2 March 2008: the person turns 18 one day after the
    // start and is still 17 on it. One day earlier would be accepted.
    const QDate zuJung = beginn.addYears(-18).addDays(1);
    struct Fall {
        const char* name;
        QDate vorher;   // the date held before the pick (invalid: none)
        // The picked date; bleibt says whether it must still be in the record afterwards. In the
        // last case it lies a year later than the one held, so the person is even younger.
        QDate datum;
        bool bleibt;
    } faelle[] = {
        {"one day short of 18", QDate(), zuJung, false},
        {"18 on the start date", QDate(), beginn.addYears(-18), true},
        {"the under-age date already entered", zuJung, zuJung, false},
        {"another under-age date after one", zuJung, zuJung.addYears(1), false},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        // Sets the starting point through the data. An invalid date stands for an empty field and
        // is written as null.
        Set(Antrag(), {{"geburtsdatum", f.vorher.isValid() ? QVariant(FromQDate(f.vorher)) : QVariant()}});
        // Makes sure that the editor shows the starting point, because the calendar works with the
        // editor. The dots belong to the mask and are left out of the comparison.
        ASSERT_EQ(edit->text().remove(u'.').trimmed().isEmpty(), !f.vorher.isValid()) << edit->text().toStdString();
        messages.clear();
        edit->showCalendar();
        ASSERT_NE(edit->calendar(), nullptr);
        // Sends the signal that a click on a day would send, which spares the test from searching
        // for the day's position on screen.
        Q_EMIT edit->calendar()->clicked(f.datum);
        // Lets work that was put off to the event loop finish before the messages are counted.
        QCoreApplication::processEvents();
        // Only the message about the age is counted; a question for consent that comes in between
        // does not matter here.
        const QStringList alter = messages.texts().filter(QStringLiteral("Jahre alt sein"));
        if (f.bleibt) {
            EXPECT_EQ(ToQDate(Antrag()[QStringLiteral("geburtsdatum")].asDateTime()), f.datum);
            EXPECT_TRUE(alter.isEmpty());
        } else {
            EXPECT_TRUE(Antrag()[QStringLiteral("geburtsdatum")].isNull());
            // The editor shows no date: only the dots of its edit mask are left.
            EXPECT_TRUE(edit->text().remove(u'.').trimmed().isEmpty()) << edit->text().toStdString();
            // The messages are joined before comparing, so a repeated one would appear as a second
            // text after the bar and fail.
            EXPECT_EQ(alter.join(u'|').toStdString(), "Der Versicherungsnehmer muss min. 18 Jahre alt sein!");
        }
    }
}

// The kind of tariff is switched several times, and the colour has to remain the one fixed for the
// product.
TEST_F(HaftpflichtWindowTest, BoxColourDoesNotFollowTheTariffKind)
{
    // The colour value 12638957: blue, green and red as bytes 2, 1 and 0.
    const QString farbe = QColor(12638957 & 0xFF, (12638957 >> 8) & 0xFF, 12638957 >> 16).name();
    // Checks the conversion by hand: 192 × 65536 + 218 × 256 + 237 = 12638957, so 237 is red, 218
    // green and 192 blue.
    ASSERT_EQ(farbe, QColor(237, 218, 192).name());
    EXPECT_EQ(wd->property("boxColor").toString(), farbe);
    // The sequence 2, 1, 2 reaches each kind from the other one, so a colour that depends on the
    // kind would have to change at least once.
    for (int tarifart : {2, 1, 2}) {
        Set(Antrag(), {{"Tarifart", tarifart}});
        wd->TarifartChanged(tarifart);
        EXPECT_EQ(wd->property("boxColor").toString(), farbe) << tarifart;
    }
    // The property alone does not colour anything; the style sheet of the box has to contain the
    // same value.
    EXPECT_TRUE(C<QGroupBox>(QStringLiteral("gb_leistungen"))->styleSheet().contains(farbe));
}

// Goes through the required entries one at a time. Each case damages a complete application, reads
// the single reason given and restores the values before the next one.
TEST_F(HaftpflichtWindowTest, BenefitCheckAndOverviewStep)
{
    EnterAnschrift();
    Choose(QStringLiteral("cb_variante"), QStringLiteral("Single"));
    Choose(QStringLiteral("cb_versicherungssumme"), QStringLiteral("5 Mio. EUR"));
    // The starting state must pass, otherwise the cases below could fail for a reason that they
    // did not cause.
    ASSERT_TRUE(wd->CheckLeistungen()) << messages.texts().join(u'|').toStdString();
    const QString p = QStringLiteral("Für die Leistungen fehlt die folgende Pflichtangabe: ");
    // item is the end of the message and names the first missing entry. With address and tariff
    // both missing it is the tariff, so that is checked before the address; a house number of one
    // blank counts as missing.
    struct Fall {
        const char* name;
        std::vector<std::pair<const char*, QVariant>> leistung;
        const char* item;
    } faelle[] = {
        {"no kind of liability", {{"Typ_Privat", false}}, "Haftpflichtart"},
        {"Tarif 0", {{"Tarif", 0}}, "Tarifart"},
        {"no tariff", {{"Tarif", QVariant()}}, "Tarifart"},
        {"address and tariff", {{"Ort", QString()}, {"PLZ", QString()}, {"Strasse", QString()}, {"Tarif", 0}}, "Tarifart"},
        {"house number", {{"HNr", QStringLiteral(" ")}}, "Anschrift (VN) - Hausnummer"},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        // The old values are kept in the order of the fields, so the same index finds field and
        // value again.
        std::vector<QVariant> before;
        for (const auto& [field, v] : f.leistung)
            before.push_back(Leistungen()[QString::fromLatin1(field)].value());
        // The values are left unposted here. CheckLeistungen has to post them itself, and the
        // state checked after it shows that it did.
        Leistungen().edit();
        for (const auto& [field, v] : f.leistung)
            Leistungen()[QString::fromLatin1(field)].setValue(v);
        messages.clear();
        EXPECT_FALSE(wd->CheckLeistungen());
        EXPECT_EQ(Leistungen().state(), TableState::Browse);   // posted first
        EXPECT_EQ(messages.lastText(), p + QString::fromUtf8(f.item));
        // The overview step stops on page 1.
        messages.clear();
        // The button has to run the same check and stay on the page where the entry is missing.
        Click(QStringLiteral("b_uebersicht"));
        EXPECT_EQ(Pages()->currentIndex(), 1);
        Leistungen().edit();
        // Goes backwards through an unsigned index: the test i-- > 0 compares before it counts
        // down, so four fields give 3, 2, 1, 0 and the loop ends without wrapping around.
        for (size_t i = f.leistung.size(); i-- > 0;)
            Leistungen()[QString::fromLatin1(f.leistung[i].first)].setValue(before[i]);
        Leistungen().post();
        EnterAnschrift();
        // Restoring the fields is not enough, because the rules may have reacted while the tariff
        // was missing. Tariff, variant and sum are therefore set anew.
        Set(Leistungen(), {{"Tarif", 1}, {"Variante", 1}, {"Versicherungssumme", 1}});
    }

    // A policy holder of 17 with every field filled (as loaded: the entry rule did not run).
    const TDateTime beginn = dm->GetAenderungAbDatum();
    dm->IsLoading = true;
    Set(Antrag(), {{"geburtsdatum", FromQDate(ToQDate(beginn).addYears(-17))}});
    dm->IsLoading = false;
    messages.clear();
    EXPECT_FALSE(wd->CheckLeistungen());
    // One message only; the age is not reported together with some other missing entry.
    EXPECT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.lastText().contains(QStringLiteral("18 Jahre alt sein"))) << messages.lastText().toStdString();

    // Complete again: the overview opens page 2 without a sum-insured question.
    Set(Antrag(), {{"geburtsdatum", FromQDate(QDate(1985, 6, 17))}});
    messages.clear();
    Click(QStringLiteral("b_uebersicht"));
    EXPECT_EQ(Pages()->currentIndex(), 2) << messages.texts().join(u'|').toStdString();
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'|').toStdString();
    EXPECT_TRUE(C<QWidget>(QStringLiteral("b_RisikoErgaenzungsbogen"))->isHidden());
}

// Both ways to show or print the premium must not rely on a stored total. A wrong total is planted
// twice, and each way has to replace it by the calculated one.
TEST_F(HaftpflichtWindowTest, BenefitsPageAndDesignerRecalculateFirst)
{
    EnterAnschrift();
    Choose(QStringLiteral("cb_variante"), QStringLiteral("Familie"));
    Choose(QStringLiteral("cb_versicherungssumme"), QStringLiteral("10 Mio. EUR"));
    const double brutto = Brutto();
    // Needed as a reference: with a premium of 0 the later comparisons would not show a
    // calculation.
    ASSERT_GT(brutto, 0);
    // A stale total (as one written without its rules) is recalculated when page 1 shows.
    Click(QStringLiteral("b_uebersicht"));
    ASSERT_EQ(Pages()->currentIndex(), 2) << messages.texts().join(u'|').toStdString();
    // With the controls disabled the write does not set off a recalculation, so the wrong amount
    // of 1.0 stays until the page is shown.
    Leistungen().disableControls();
    Set(Leistungen(), {{"cJahresbruttobeitrag", 1.0}});
    Leistungen().enableControls();
    Click(QStringLiteral("b_zurueck_uebersicht"));
    // Half a cent of tolerance allows for rounding in the sum but not for a different amount.
    EXPECT_NEAR(Brutto(), brutto, 0.005);

    // The designer: pending edits posted and recalculated before it opens.
    Leistungen().disableControls();
    Set(Leistungen(), {{"cJahresbruttobeitrag", 1.0}});
    Leistungen().enableControls();
    // Leaves the application in edit state, so that Browse inside the dialog proves the pending
    // edit was posted before it opened.
    Antrag().edit();
    bool opened = false;
    // Registered beforehand, since the designer is modal. The checks run while it is open, which
    // is the moment that counts, and reject closes it again.
    OnModal<QDialog>([&](QDialog* d) {
        opened = true;
        EXPECT_EQ(Antrag().state(), TableState::Browse);
        EXPECT_NEAR(Brutto(), brutto, 0.005);
        d->reject();
    });
    wd->ShowBerichtsdesigner();
    // Without this the test would pass even if no dialog appeared, because the checks in the
    // handler would never run.
    EXPECT_TRUE(opened);
}

// ---------------------------------------------------------------------------------
// Masks of the applicant's inputs and the birth dates

TEST_F(HaftpflichtWindowTest, ApplicantInputsTakeOnlyWhatTheirMasksAllow)
{
    Set(Antrag(), {{"EinwilligErklAkzeptiertAm", Now()}});   // consent at hand
    // Opens the page by hand, so the test need not go through the steps that normally lead there.
    Pages()->setTabEnabled(3, true);
    Pages()->setCurrentIndex(3);
    Pick(QStringLiteral("cxDBR_Zahlart"), 2);
    const QVariant geburt = EncodeDate(1975, 3, 3);
    // Each row gives page, control, typed text, field and the value expected. Digits and the
    // number sign are dropped from names while the blank stays, and 03031975 and 3.3.1975 both
    // give 3 March 1975.
    const MaskCase cases[] = {
        {3, "cxDBE_Name", "Hoffmann2#", "name", QStringLiteral("Hoffmann")},
        {3, "cxDBE_Vorname", "Lena2#", "vorname", QStringLiteral("Lena")},
        {3, "cxDBE_Kontoinhaber", "Lena2# Hoffmann", "kontoinhaber", QStringLiteral("Lena Hoffmann")},
        {3, "cxdbe_Geburtstag", "03031975", "geburtsdatum", geburt},
        {3, "cxdbe_Geburtstag", "3.3.1975", "geburtsdatum", geburt},
        {1, "cxDBDateEdit3", "03031975", "geburtsdatum", geburt},
        {1, "cxDBDateEdit3", "3.3.1975", "geburtsdatum", geburt},
    };
    ExpectMaskedInputs(Antrag(), Pages(), cases);
}

// ---------------------------------------------------------------------------------
// An opened offer

TEST_F(HaftpflichtWindowTest, OverviewButtonAgreesWithItsTab)
{
    // The offer of the fixture holds no consent; opening it opens the overview page.
    ASSERT_TRUE(Antrag()[QStringLiteral("EinwilligErklAkzeptiertAm")].isNull());
    // Saved before the first step, as the last step loads this file again after a new application
    // has replaced the data.
    const QString offer = WriteOffer();
    // The steps build on one another and must keep their order: open says what tab and button have
    // to show after each.
    struct Step {
        const char* name;
        std::function<void()> action;
        bool open;
    };
    const Step steps[] = {
        {"Angebot geöffnet", [] {}, true},
        {"neuer Antrag", [this] { wd->Antrag_New(); }, false},
        {"wieder geöffnet", [this, offer] { wd->Antrag_Load(offer); }, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.action();
        // Tab and button lead to the same page, so both are compared with the same value; if they
        // disagreed, one way would be open and the other closed.
        EXPECT_EQ(Pages()->isTabEnabled(2), s.open);
        EXPECT_EQ(Enabled("b_uebersicht"), s.open);
    }
    // The button's step runs its checks: the offer has no address yet.
    Click(QStringLiteral("b_weiter"));
    messages.clear();
    Click(QStringLiteral("b_uebersicht"));
    // An open button does not mean a complete offer: the click still runs the checks and stays on
    // page 1 with the first missing entry.
    EXPECT_EQ(Pages()->currentIndex(), 1);
    EXPECT_TRUE(messages.lastText().startsWith(QStringLiteral("Für die Leistungen fehlt die folgende Pflichtangabe: ")))
        << messages.lastText().toStdString();
}

// Two options are ticked and one is left out, so the test notices a load that clears the ticks as
// well as one that sets all of them.
TEST_F(HaftpflichtWindowTest, OpenedOfferWithVariantThreeKeepsItsTicksAndOpensItsOptions)
{
    EnterAnschrift();
    Choose(QStringLiteral("cb_variante"), QStringLiteral("Senioren"));
    Choose(QStringLiteral("cb_versicherungssumme"), QStringLiteral("20 Mio. EUR"));
    ASSERT_EQ(Leistungen()[QStringLiteral("Variante")].asInteger(), 3);
    Tick(QStringLiteral("chk_opferhilfe"), true);
    Tick(QStringLiteral("chk_bestLeistung"), true);
    const QString folder = zl24Dir() + QStringLiteral("/Angebote");
    // An offer consists of two files with the same base name, WDA for the application and WDL for
    // the benefits. Only the WDA path is passed when loading, and the benefits have to be found
    // beside it.
    SaveTableFile(Antrag(), folder + QStringLiteral("/Drei.WDA"));
    SaveTableFile(Leistungen(), folder + QStringLiteral("/Drei.WDL"));

    // Opened again after a new application: as editable as it was saved.
    wd->Antrag_New();
    messages.clear();
    wd->Antrag_Load(folder + QStringLiteral("/Drei.WDA"));
    EXPECT_EQ(Leistungen()[QStringLiteral("Variante")].asInteger(), 3);
    // The inputs have to open from the loaded variant and sum alone, without the user choosing
    // them again. This includes the option that was left unticked.
    for (const char* n : {"cb_variante", "cb_versicherungssumme", "cb_selbstbeteiligung", "chk_vorschaeden",
                          "chk_opferhilfe", "chk_forderungsausfall", "chk_bestLeistung"})
        EXPECT_TRUE(Enabled(n)) << n;
    EXPECT_TRUE(Leistungen()[QStringLiteral("Opferhilfe")].asBoolean());
    EXPECT_FALSE(Leistungen()[QStringLiteral("Forderungsausfall")].asBoolean());
    EXPECT_TRUE(Leistungen()[QStringLiteral("BestLeistungsgarantie")].asBoolean());
    // Variant 3 offers every saved option, so there is nothing to report.
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'|').toStdString();
}
