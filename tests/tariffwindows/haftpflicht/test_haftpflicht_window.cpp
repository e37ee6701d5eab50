// The liability window in the main window: opened through "Angebot öffnen", its forms and
// bindings, the benefit inputs by tariff, the option rules by variant and sum, the new
// application, the calendar's birth date, the fixed colour and the overview step.
#include "haftpflicht_window_fixture.h"

#include "platform/widgets/dbgrid.h"

#include <QGroupBox>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTextEdit>

using namespace zl24;
using namespace zl24::test;

// ---------------------------------------------------------------------------------
// Structure

TEST_F(HaftpflichtWindowTest, OpensThroughTheOfferAndHoldsEveryNamedControl)
{
    EXPECT_EQ(dm_start->ActiveModule, mtWD24);
    EXPECT_FALSE(w->b_showDL24->isVisible());
    EXPECT_TRUE(wd->BindingProblems().isEmpty()) << wd->BindingProblems().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(wd->windowTitle(), QStringLiteral("Wendorak24"));
    EXPECT_EQ(wd->GetModuleType(), mtWD24);
    EXPECT_EQ(wd->GetAntragDataset(), &dm->q_antrag);
    EXPECT_EQ(dm->Viewer, static_cast<IWDDataNotifier*>(wd));
    EXPECT_EQ(wd->GetLocalModulPath(), zl24Dir() + QStringLiteral("/WD24/"));

    const char* names[] = {
        "PC_Main", "re_highlights", "b_weiter", "cxDBRadioGroup12", "e_vertragsbeginn", "cxDBDateEdit3", "l_alter",
        "cb_tarifauswahl", "chk_typ_privat", "chk_typ_tierhalter", "chk_typ_hausbesitzer", "chk_typ_gewaesserschaden",
        "cb_variante", "cb_versicherungssumme", "cb_selbstbeteiligung", "chk_vorschaeden", "p_Vorschaeden",
        "chk_bestLeistung", "chk_opferhilfe", "chk_forderungsausfall", "e_plz", "e_Ort", "e_Strasse", "e_HNr",
        "gb_anschrift", "gb_leistungen", "l_tarifErfassen", "l_cJahresnettobeitrag", "l_cJahresbruttobeitrag",
        "l_cVersicherungssummeBeitrag", "l_cSelbstbeteiligungBeitrag", "l_cVorschadenfreiheitBeitrag",
        "l_cBestLeistungsgarantieBeitrag", "l_cOpferhilfeBeitrag", "l_cForderungsausfallBeitrag", "b_uebersicht",
        "grid_uebersicht", "gb_gesamtbetrag", "l_ratenzuschlaege", "b_antragUebermitteln", "b_antragPdf"};
    for (const char* n : names)
        EXPECT_EQ(wd->findChildren<QWidget*>(QString::fromLatin1(n)).size(), 1) << n;
    // The ten deviation marks.
    const char* marks[] = {"pol_abw_Tarifart", "pol_abw_vertragsbeginn", "pol_abw_tarif", "pol_abw_variante",
                           "pol_abw_selbstbeteiligung", "pol_abw_versicherungssumme", "pol_abw_vorschadenfreiheit",
                           "pol_abw_BestLeistungsgarantie", "pol_abw_Opferhilfe", "pol_abw_Forderungsausfall"};
    QStringList bound;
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
    for (QPushButton* b : wd->findChildren<QPushButton*>())
        if (!b->property("parameter").toString().isEmpty() && !b->isHidden())
            ++withParameter;
    EXPECT_EQ(withParameter, 8);
    for (const auto& [text, parameter] : docs) {
        QPushButton* found = nullptr;
        for (QPushButton* b : wd->findChildren<QPushButton*>())
            if (b->text() == text)
                found = b;
        ASSERT_NE(found, nullptr) << text.toStdString();
        EXPECT_EQ(found->property("parameter").toString(), parameter);
    }
    EXPECT_TRUE(C<QWidget>(QStringLiteral("b_RisikoErgaenzungsbogen"))->isHidden());
    EXPECT_TRUE(C<QWidget>(QStringLiteral("rgb_MehrAlsZweiVorschaeden"))->isHidden());
    EXPECT_TRUE(C<QWidget>(QStringLiteral("gb_tarifzonen"))->isHidden());
    EXPECT_TRUE(C<QTextEdit>(QStringLiteral("re_highlights"))->toPlainText().contains(QStringLiteral("Wendorak24")));

    // The kinds of liability: private shown and fixed, the others hidden.
    auto* privat = C<DbCheckBox>(QStringLiteral("chk_typ_privat"));
    EXPECT_FALSE(privat->isHidden());
    EXPECT_TRUE(privat->isChecked());
    EXPECT_TRUE(privat->editorReadOnly());
    for (const char* n : {"chk_typ_tierhalter", "chk_typ_hausbesitzer", "chk_typ_gewaesserschaden"})
        EXPECT_TRUE(C<QWidget>(QString::fromLatin1(n))->isHidden()) << n;
    EXPECT_TRUE(C<QWidget>(QStringLiteral("gb_tarifart"))->isHidden());
    EXPECT_EQ(C<QGroupBox>(QStringLiteral("gb_anschrift"))->title(), QStringLiteral("Anschrift (VN)"));
    EXPECT_TRUE(C<QLabel>(QStringLiteral("l_ratenzuschlaege"))->text().contains(QStringLiteral("monatlich 7%")));

    auto* grid = C<DbVerticalGrid>(QStringLiteral("grid_uebersicht"));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->rowCount(), 14);
    EXPECT_EQ(grid->categoryItem(0)->text(0), QStringLiteral("Anschrift"));
    EXPECT_EQ(grid->categoryItem(1)->text(0), QStringLiteral("Leistungen - VS-Summe / Jahresbruttobeitrag"));
}

TEST_F(HaftpflichtWindowTest, FiltersTheIssueReasonsOfItsProduct)
{
    EXPECT_TRUE(dm_start->lut_Ausfertigungsgrund.filtered());
    EXPECT_EQ(dm_start->lut_Ausfertigungsgrund.filter(), QStringLiteral("sichtbar_WD24 <> 0"));
}
