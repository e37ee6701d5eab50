// Liability field rules and texts: defaults of a new application, the field order of the
// records as they travel, the notifications of the benefits row, the age check and the
// tariffs by age, the sums by variant, the variant rule and loads, the display texts and
// the contract XML.
#include "haftpflicht_fixture.h"

#include "base/u_hilfsfunktionen.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace zl24;
using namespace zl24::test;

namespace {

// The stored fields of the application record in the order they travel.
const char* const kAntragFelder =
    "Antragsart Status VertragsStatus Quelle MitgliedsNr Referenznummer Geschlecht Berufsstatus iban bic "
    "bank vorname name Adresse plz ort geburtsdatum email telefon fax vertragsbeginn Zahlweise Zahlart "
    "AbbuchungTag AntragDatum AntragOrt AntragVMNummer kontoinhaber AbbuchungErsten Tarifart "
    "Programmversion BeitragsbefreieungArbeitslosigkeit Auftragsnummer VertragsendeManuell Guthaben "
    "SonstigeGebuehren SonstigeGebuehrenBeschriftung Vertragsart Mitgliedsprefix AusfertigungGebuehr "
    "Erstbeitragbis Beitragsabweichung AbweichenderBeginn Ausfertigungsgrund Bemerkung Bemerkung_intern "
    "ErstbeitragManuell GeschlechtTmp pol_abw_Tarifart pol_abw_vertragsbeginn pol_abw_aenderungab "
    "pol_abw_abbuchungtag pol_abw_zahlweise pol_abw_brutto pol_abw_ausfertigungsGebuehr SEPA_Datum "
    "AusfertigungsgrundBemerkung VorversicherungNichtZahlung Wiedervorlage BezahlterBeitragszeitrum_Von "
    "BezahlterBeitragszeitrum_Bis BezahlterBeitragszeitrum_AenderungZum BezahlterBeitrag "
    "UeberweisungBisTage Deakt_AlterDynamisierung Datum_Begleitscheindruck ErstbeitragBisManualChanged "
    "VorversicherungSchaeden EinwilligErklAkzeptiertAm IstPolicenversandPerEmail PoliceVersendetAm "
    "PoliceVersendetDurch Eingangsdatum AenderungAb GesamtsummeJahr GesamtsummeHalbjahr "
    "GesamtsummeVierteljahr GesamtsummeMonatlich GesamtsummeZahlweise GesamtsummeZahlweisePremium "
    "BruttoZahlweise NettoZahlweise Steuer Ratenzuschlag RatenzuschlagNetto IstWiedervorlage "
    "BezahlterBeitrag_Guthaben UeberweisungBis Vertragsende Erstbeitrag Listennummer Listennummer_VEnde "
    "IstMindestpraemieDeaktiviert PoliceGedrucktAm PoliceGedrucktDurch Geoffnet_Von Geoffnet_Am "
    "Steuer_GlasFahrraddiebstahl Steuer_GrundgefahrElementar NettoZahlweise_GlasFahrraddiebstahl "
    "NettoZahlweise_GrundgefahrElementar IstStornierung Erstbeitrag_Netto "
    "Steuer_Erstbeitrag_GlasFahrraddiebstahl Steuer_Erstbeitrag_GrundgefahrElementar Risikozuschlag "
    "RisikozuschlagBeschriftung telefon_mobil TitelID Besondere_Vereinbarungen Guthaben_Netto "
    "Hauptfaelligkeit NaechsteFaelligkeit Risikotraeger_ID BezahlterBeitrag_Einzahlung_Beitrag "
    "BezahlterBeitrag_Einzahlung_Gebuehren BezahlterBeitrag_Aenderung_Beitrag "
    "BezahlterBeitrag_Aenderung_Gebuehren BezahlterBeitrag_Einzahlung_Guthaben "
    "BezahlterBeitrag_Aenderung_Gesamtbeitrag DATEV_ID TarifID HauptfaelligkeitManuell ";

}  // namespace

// Offline fixture for the field rules. The tests mostly change single fields through Put, so that
// the rules of the data module run, and use RawRow where a row has to be in place without them.
class HaftpflichtRules : public HaftpflichtOffline {
protected:
    int Int(const MemTable& t, const char* n) const { return t.fieldByName(QLatin1String(n)).asInteger(); }
    QStringList FieldNamesOfJson(const MemTable& t) const
    {
        QStringList names;
        // The names are taken from the pairs that go into the JSON record, not from the field
        // definitions, so the tests check the order in which the data is really written.
        for (const auto& pair : DataSetRecordToJsonPairs(t))
            names << pair.first;
        return names;
    }
};

// ---------------------------------------------------------------------------------------
// Defaults and structure

TEST_F(HaftpflichtRules, InitAndNewApplicationDefaults)
{
    // Without a server the lookups fail and say so; no rates are asked for.
    EXPECT_EQ(initMessages, QStringList{QStringLiteral("Fehler beim Laden der Nachschlagewerte!")});
    // Starting up must not load rates, since no variant is known yet.
    EXPECT_TRUE(anfragen.empty());
    // Before any premium is calculated, no payment frequency is ruled out.
    EXPECT_EQ(dm->MaxZahlart(), 4);
    EXPECT_EQ(dm->CurAntragID, 0);
    EXPECT_EQ(Tdm_haftpflichttarif::componentName(), QStringLiteral("dm_haftpflichttarif"));

    NewApplication();
    const MemTable& l = dm->q_leistungen;
    EXPECT_EQ(l.recordCount(), 1);
    // With no variant and no sum chosen, a new application has no premium until the user picks
    // them. Choosing the variant is what loads the rates and fills in the sum.
    EXPECT_TRUE(IsNull(l, "Variante"));
    EXPECT_EQ(Int(l, "Tarif"), 1);
    EXPECT_TRUE(IsNull(l, "Versicherungssumme"));
    EXPECT_EQ(Int(l, "Selbstbeteiligung"), 1);
    EXPECT_TRUE(l.fieldByName(QStringLiteral("Typ_Privat")).asBoolean());
    // These flags start as a stored false, while the three options below start as null, not yet
    // answered. Both checks are needed to keep the two states apart.
    for (const char* n : {"Vorschadenfreiheit", "Typ_Tierhalter", "Typ_Bauherren", "Typ_Hausbesitzer", "Typ_Gewaesserschaden"}) {
        EXPECT_FALSE(IsNull(l, n)) << n;
        EXPECT_FALSE(l.fieldByName(QLatin1String(n)).asBoolean()) << n;
    }
    for (const char* n : {"Opferhilfe", "Forderungsausfall", "BestLeistungsgarantie"})
        EXPECT_TRUE(IsNull(l, n)) << n;
    EXPECT_TRUE(anfragen.empty());   // a new row asks the server for nothing

    const MemTable& a = dm->q_antrag;
    // The clock stands at 15 March 2025, and the start falls on the first of the next month.
    EXPECT_EQ(a.fieldByName(QStringLiteral("vertragsbeginn")).asDateTime(), Day(2025, 4, 1));
    EXPECT_EQ(Txt(a, "Mitgliedsprefix"), QStringLiteral("WD2025"));
    EXPECT_EQ(Int(a, "TarifID"), 2);
    EXPECT_EQ(Txt(a, "iban"), QStringLiteral("DE"));

    // Created on 31 December: starts on 1 January with the prefix of the new year.
    SetNow(Day(2025, 12, 31) + 0.7);
    NewApplication();
    // The reference still points at the module's own table, so it now reads the second
    // application.
    EXPECT_EQ(a.fieldByName(QStringLiteral("vertragsbeginn")).asDateTime(), Day(2026, 1, 1));
    EXPECT_EQ(Txt(a, "Mitgliedsprefix"), QStringLiteral("WD2026"));
}

TEST_F(HaftpflichtRules, RecordsTravelInFieldOrder)
{
    NewApplication();
    const QStringList l = FieldNamesOfJson(dm->q_leistungen);
    // 43 fields come first, then 7 and 4 more, 54 in all. The count is asserted before the
    // positions are read, so that a missing field stops the test here instead of shifting the
    // later comparisons.
    ASSERT_EQ(l.size(), 43 + 7 + 4);
    EXPECT_EQ(l.first(), QStringLiteral("Strasse"));
    // The deviation marks travel directly after the field they belong to, mixed in with the
    // values, so a new field cannot simply be put between such a pair.
    EXPECT_EQ(l.mid(10, 5), (QStringList{QStringLiteral("Tarif"), QStringLiteral("pol_abw_tarif"), QStringLiteral("Variante"),
                                         QStringLiteral("pol_abw_variante"), QStringLiteral("Versicherungssumme")}));
    // Index 42 is the last of the 43 fields; the 11 names after it are the added ones, mostly
    // display texts.
    EXPECT_EQ(l.at(42), QStringLiteral("cVorschadenfreiheitBeitragNetto"));
    EXPECT_EQ(l.mid(43), (QStringList{QStringLiteral("Geburtsdatum_VN"), QStringLiteral("pol_IstEineLeistungAbweichend"),
                                      QStringLiteral("cVorschadenfreiheitAnzeige"), QStringLiteral("cHaftpflichtTypAnzeige"),
                                      QStringLiteral("cOpferhilfeAnzeige"), QStringLiteral("cForderungsausfallAnzeige"),
                                      QStringLiteral("cBestLeistungAnzeige"), QStringLiteral("cSelbstbeteiligungAnzeige"),
                                      QStringLiteral("cVarianteAnzeige"), QStringLiteral("cTarifartAnzeige"),
                                      QStringLiteral("cVersicherungssummeAnzeige")}));

    const QStringList a = FieldNamesOfJson(dm->q_antrag);
    // The list ends with a blank, and skipping empty parts avoids a 124th, empty name.
    const QStringList stored = QString::fromLatin1(kAntragFelder).split(u' ', Qt::SkipEmptyParts);
    // This checks the list in this file itself: a name lost or doubled there shows up before it is
    // compared with the record.
    ASSERT_EQ(stored.size(), 123);
    EXPECT_EQ(a.mid(0, 123), stored);
    // The display fields start right behind the last stored field. A new stored field therefore
    // has to go before Status_TXT, and both the list above and the counts have to follow.
    EXPECT_EQ(a.at(a.indexOf(QStringLiteral("HauptfaelligkeitManuell")) + 1), QStringLiteral("Status_TXT"));
    EXPECT_EQ(a.last(), QStringLiteral("TitelAnzeige"));
    EXPECT_EQ(a.size(), 123 + 36 + 3);
}

TEST_F(HaftpflichtRules, LookupsAreSortedByID)
{
    // The ids are compared in the order in which the lookup shows them, so a list with the right
    // entries in the wrong order fails as well.
    EXPECT_EQ(VisibleIDs(dm->lut_Versicherungssumme), (QList<int>{1, 2, 3, 4}));
    EXPECT_EQ(VisibleIDs(dm->lut_TarifArt), (QList<int>{1, 2, 3}));
}

// ---------------------------------------------------------------------------------------
// Notifications of the benefits row

TEST_F(HaftpflichtRules, BenefitChangesNotifyTheWindow)
{
    NewApplication();
    Put(dm->q_leistungen, {{"Tarif", 2}});
    // The whole log is compared, so both the order and the number of calls count: first the
    // special notice with the new tariff, then the general one, each once.
    EXPECT_EQ(viewer.log, (QStringList{QStringLiteral("WDTarifChanged:2"), QStringLiteral("LeistungChanged")}));
    viewer.clear();
    Put(dm->q_leistungen, {{"Versicherungssumme", 3}});
    // Other fields send the general notice only.
    EXPECT_EQ(viewer.log, QStringList{QStringLiteral("LeistungChanged")});

    // In bulk the tariff tells nobody.
    viewer.clear();
    // While controls are disabled the rule for the tariff must hold back its notice, and enabling
    // them again must not send it late, which is why the log is read after that.
    dm->q_leistungen.disableControls();
    Put(dm->q_leistungen, {{"Tarif", 1}});
    dm->q_leistungen.enableControls();
    EXPECT_TRUE(viewer.logOf(QStringLiteral("WDTarifChanged")).isEmpty());

    // Without a window nothing breaks.
    dm->Viewer = nullptr;
    // The rules also have to run with no window attached. Both fields are changed because their
    // notices take different paths.
    Put(dm->q_leistungen, {{"Tarif", 3}, {"Versicherungssumme", 2}});
    EXPECT_EQ(Int(dm->q_leistungen, "Tarif"), 3);
}

// ---------------------------------------------------------------------------------------
// Age

TEST_F(HaftpflichtRules, TariffsByAgeAtTheStartDate)
{
    // Start 1 April 2025, today 15 March 2025.
    struct Case {
        // The age that counts is the one on the start date: born on 2 April 1965, a person is
        // still 59 on 1 April 2025; born one day earlier, already 60. Under 60 the choice is
        // tariff 1 or 2, and from 60 on it is tariff 3 alone. A tariff that is no longer offered
        // changes to the offered one shown in the case, while one that still fits stays.
        const char* what;
        TDateTime geburtsdatum;
        int tarifVorher;
        int tarifNachher;
        QList<int> angeboten;
    } cases[] = {
        {"59 at the start: tariffs 1 and 2, tariff 3 becomes 2", Day(1965, 4, 2), 3, 2, {1, 2}},
        {"59 at the start keeps tariff 1", Day(1965, 4, 2), 1, 1, {1, 2}},
        {"60 at the start (59 today): only tariff 3", Day(1965, 4, 1), 1, 3, {3}},
        {"60 at the start with tariff 2", Day(1960, 1, 1), 2, 3, {3}},
        {"18 at the start (17 today)", Day(2007, 4, 1), 3, 2, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewApplication();
        Put(dm->q_leistungen, {{"Tarif", c.tarifVorher}});
        // The log is emptied after the tariff is set, so that what follows comes from the birth
        // date alone.
        viewer.clear();
        Put(dm->q_antrag, {{"geburtsdatum", c.geburtsdatum}});
        EXPECT_TRUE(viewer.messages.isEmpty());
        EXPECT_EQ(dm->q_antrag.fieldByName(QStringLiteral("geburtsdatum")).asDateTime(), c.geburtsdatum);
        // A valid birth date asks for the consent exactly once.
        EXPECT_EQ(viewer.einwilligungGefragt, 1);
        EXPECT_EQ(Int(dm->q_leistungen, "Tarif"), c.tarifNachher);
        // The rule also narrows the list of tariffs, so the user cannot pick the unsuitable one
        // again.
        EXPECT_EQ(VisibleIDs(dm->lut_TarifArt), c.angeboten);
        EXPECT_TRUE(dm->CheckAlter());
    }
}

// An applicant under 18: the message, and the birth date stays entered; no consent
// question, no tariff choice by age and no benefit refresh follow.
TEST_F(HaftpflichtRules, UnderAgeBirthDateStaysWithoutTariffChoice)
{
    NewApplication();
    // Tariff 3 is set because the age rule would change it for a person under 60. If it is still
    // there afterwards, the rule did not run.
    Put(dm->q_leistungen, {{"Tarif", 3}});
    viewer.clear();
    // 17 at the start date (18 one day later).
    Put(dm->q_antrag, {{"geburtsdatum", Day(2007, 4, 2)}});
    EXPECT_EQ(viewer.messages, QStringList{QStringLiteral("Der Versicherungsnehmer muss min. 18 Jahre alt sein!")});
    EXPECT_EQ(dm->q_antrag.fieldByName(QStringLiteral("geburtsdatum")).asDateTime(), Day(2007, 4, 2));
    EXPECT_EQ(viewer.einwilligungGefragt, 0);
    EXPECT_TRUE(dm->AlterGemeldet());                                   // told for the date entered
    // Asking clears the mark, so the two calls have to stay in this order and a caller gets the
    // answer only once per entered date.
    EXPECT_FALSE(dm->AlterGemeldet());                                  // ... once
    EXPECT_EQ(Int(dm->q_leistungen, "Tarif"), 3);                       // no tariff choice by age
    EXPECT_EQ(VisibleIDs(dm->lut_TarifArt), (QList<int>{1, 2, 3}));
    EXPECT_TRUE(IsNull(dm->q_leistungen, "Alter"));                    // no benefit refresh
    viewer.clear();
    // Unlike the mark, this check looks at the date itself. It reports the problem each time it is
    // called and shows the message again.
    EXPECT_FALSE(dm->CheckAlter());                                     // the checks find it again
    EXPECT_EQ(viewer.messages.size(), 1);

    // After a valid date, an under-age one replaces it; the age of the benefits row and
    // the tariff stay those of the valid date.
    Put(dm->q_antrag, {{"geburtsdatum", Day(1980, 6, 1)}});
    // On 1 April 2025 a person born on 1 June 1980 is 44. The valid date also runs the rule held
    // back before, which changes tariff 3 to 2.
    ASSERT_EQ(Int(dm->q_leistungen, "Alter"), 44);
    ASSERT_EQ(Int(dm->q_leistungen, "Tarif"), 2);
    viewer.clear();
    Put(dm->q_antrag, {{"geburtsdatum", Day(2010, 1, 1)}});
    EXPECT_EQ(viewer.messages.size(), 1);
    EXPECT_EQ(dm->q_antrag.fieldByName(QStringLiteral("geburtsdatum")).asDateTime(), Day(2010, 1, 1));
    // The counter was reset by the clear above, so it shows only what the under-age date caused.
    EXPECT_EQ(viewer.einwilligungGefragt, 0);
    // The row keeps 44 although the date now says 15, so the age stored there is not proof of the
    // current birth date. CheckAlter has to be asked for that.
    EXPECT_EQ(Int(dm->q_leistungen, "Alter"), 44);
    EXPECT_EQ(Int(dm->q_leistungen, "Tarif"), 2);
}

TEST_F(HaftpflichtRules, BirthDateOfALoadedRecordStays)
{
    NewApplication();
    // While a record loads, its values are taken as they are, without a message and without
    // marking the date as reported. The flag must be taken back afterwards, or later entries would
    // go unchecked too.
    dm->IsLoading = true;
    Put(dm->q_antrag, {{"geburtsdatum", Day(2010, 1, 1)}});
    dm->IsLoading = false;
    EXPECT_EQ(dm->q_antrag.fieldByName(QStringLiteral("geburtsdatum")).asDateTime(), Day(2010, 1, 1));
    EXPECT_TRUE(viewer.messages.isEmpty());
    EXPECT_FALSE(dm->AlterGemeldet());
    // The window's own check still finds it.
    EXPECT_FALSE(dm->CheckAlter());
    EXPECT_EQ(viewer.messages, QStringList{QStringLiteral("Der Versicherungsnehmer muss min. 18 Jahre alt sein!")});
}

// ---------------------------------------------------------------------------------------
// Variant and sums

TEST_F(HaftpflichtRules, SumsByVariant)
{
    // Variant 1 offers sums 1 and 2, variant 2 offers 2 and 3, variant 3 offers 2 to 4. A sum
    // outside moves to the nearest one offered: with variant 2, sum 1 becomes 2 and sum 4 becomes
    // 3. A sum that is null becomes the lowest offered. Without a variant all four stay open and
    // nothing is corrected. That case stands last because it asks for no rates and is priced with
    // those the cases before it loaded.
    const struct Case {
        int variante;
        QVariant summeVorher;
        int summeNachher;
        QList<int> angeboten;
    } cases[] = {
        {1, 4, 2, {1, 2}},          {1, QVariant(), 1, {1, 2}}, {1, 2, 2, {1, 2}},         {1, 1, 1, {1, 2}},
        {2, 1, 2, {2, 3}},          {2, 4, 3, {2, 3}},          {2, QVariant(), 2, {2, 3}}, {2, 3, 3, {2, 3}},
        {3, QVariant(), 2, {2, 3, 4}}, {3, 1, 2, {2, 3, 4}},    {3, 4, 4, {2, 3, 4}},
        {0, 4, 4, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("Variante %1, Summe %2").arg(c.variante).arg(c.summeVorher.toString()).toStdString());
        NewApplication();
        // The row is put in raw and without a variant, so the earlier sum stays as given until the
        // variant is set below.
        RawRow(dm->q_leistungen, {{QStringLiteral("Typ_Privat"), true},
                                  {QStringLiteral("Tarif"), 1},
                                  {QStringLiteral("Versicherungssumme"), c.summeVorher},
                                  {QStringLiteral("Selbstbeteiligung"), 1}});
        // Requests from the setup are dropped, so the count covers only the change of variant.
        anfragen.clear();
        Put(dm->q_leistungen, {{"Variante", c.variante}});
        EXPECT_EQ(Int(dm->q_leistungen, "Versicherungssumme"), c.summeNachher);
        EXPECT_EQ(VisibleIDs(dm->lut_Versicherungssumme), c.angeboten);
        if (c.variante == 0) {
            // No variant: no rates are asked for; those loaded before stay.
            EXPECT_TRUE(anfragen.empty());
        } else {
            // The rates of the variant, once, for the application's date and tariff.
            ASSERT_EQ(anfragen.size(), 1u);
            // The date asked for is the day of the application, 15 March, not the start on 1
            // April.
            EXPECT_EQ(anfragen[0].datum, Day(2025, 3, 15));
            EXPECT_EQ(anfragen[0].tarifID, 2);
            EXPECT_EQ(anfragen[0].variante, c.variante);
        }
        // Priced at once with the sum after the correction.
        EXPECT_NEAR(Val(dm->q_leistungen, "cJahresbruttobeitrag"), WDRate{}.VS[c.summeNachher - 1], 1e-9);
        // The window hears of the variant once, even when the rule corrects the sum in the same
        // step.
        EXPECT_EQ(viewer.logOf(QStringLiteral("VarianteChanged")), QStringList{QStringLiteral("VarianteChanged:%1").arg(c.variante)});
    }
}

TEST_F(HaftpflichtRules, VariantOfALoadedOrCopiedRecordAsksNothing)
{
    NewApplication();
    Put(dm->q_leistungen, {{"Variante", 1}});   // rates of variant 1, sum 1: 50.00
    // The first choice of a variant does ask for rates; this makes sure that the silence checked
    // below is not simply the normal state.
    ASSERT_EQ(anfragen.size(), 1u);
    anfragen.clear();

    // A stored row copied in (as a load or an offer file does): its values stay as stored.
    MemTable quelle(QStringLiteral("Leistungen"));
    quelle.setFieldDefs({{QStringLiteral("Typ_Privat"), FieldType::Bool},
                         {QStringLiteral("Tarif"), FieldType::Int32},
                         {QStringLiteral("Variante"), FieldType::Int32},
                         {QStringLiteral("Versicherungssumme"), FieldType::Int32},
                         {QStringLiteral("cJahresbruttobeitrag"), FieldType::Float}});
    quelle.open();
    // Both values are chosen so that a rule would change them: variant 1 does not offer sum 4, and
    // 77.77 is not a premium these rates give.
    quelle.appendRowRaw({true, 2, 1, 4, 77.77});
    viewer.clear();
    CopyDataSetRows(dm->q_leistungen, quelle, true);
    EXPECT_TRUE(anfragen.empty());
    EXPECT_EQ(Int(dm->q_leistungen, "Versicherungssumme"), 4);
    EXPECT_NEAR(Val(dm->q_leistungen, "cJahresbruttobeitrag"), 77.77, 1e-9);
    // Only the list of offered sums follows the copied variant, so the stored sum 4 stays in the
    // row without being in the list.
    EXPECT_EQ(VisibleIDs(dm->lut_Versicherungssumme), (QList<int>{1, 2}));   // the offered sums follow

    // The same while the window loads (IsLoading, no automatic calculation).
    dm->IsLoading = true;
    // The test sets both flags, as loading does. With the rule active, variant 2 would turn sum 4
    // into 3 and a new premium would replace 77.77.
    dm->IsCalculateValues = false;
    Put(dm->q_leistungen, {{"Variante", 2}});
    dm->IsLoading = false;
    dm->IsCalculateValues = true;
    EXPECT_TRUE(anfragen.empty());
    EXPECT_EQ(Int(dm->q_leistungen, "Versicherungssumme"), 4);
    EXPECT_NEAR(Val(dm->q_leistungen, "cJahresbruttobeitrag"), 77.77, 1e-9);

    // Afterwards a change by the user asks again, once.
    Put(dm->q_leistungen, {{"Variante", 3}});
    EXPECT_EQ(anfragen.size(), 1u);
}

// ---------------------------------------------------------------------------------------
// Display texts

TEST_F(HaftpflichtRules, BenefitTexts)
{
    NewApplication();
    // The birth date belongs to the application. It is set first, and the benefits row shows it in
    // Geburtsdatum_VN, checked below.
    Put(dm->q_antrag, {{"geburtsdatum", Day(1980, 6, 1)}});
    RawRow(dm->q_leistungen, {{QStringLiteral("Typ_Privat"), true},     {QStringLiteral("Tarif"), 1},
                              {QStringLiteral("Variante"), 2},          {QStringLiteral("Versicherungssumme"), 2},
                              {QStringLiteral("Selbstbeteiligung"), 2}, {QStringLiteral("Opferhilfe"), true},
                              {QStringLiteral("Forderungsausfall"), false}, {QStringLiteral("pol_abw_tarif"), true}});
    const MemTable& l = dm->q_leistungen;
    EXPECT_EQ(Txt(l, "cHaftpflichtTypAnzeige"), QStringLiteral("Privat"));
    EXPECT_EQ(Txt(l, "cOpferhilfeAnzeige"), QStringLiteral("Ja"));
    EXPECT_EQ(Txt(l, "cForderungsausfallAnzeige"), QStringLiteral("Nein"));
    // This option is missing from the row above, and null reads as Nein just like a stored false.
    EXPECT_EQ(Txt(l, "cBestLeistungAnzeige"), QStringLiteral("Nein"));
    EXPECT_EQ(Txt(l, "cVorschadenfreiheitAnzeige"), QStringLiteral("Nein"));
    EXPECT_EQ(l.fieldByName(QStringLiteral("Geburtsdatum_VN")).asDateTime(), Day(1980, 6, 1));
    EXPECT_EQ(Txt(l, "cTarifartAnzeige"), QStringLiteral("Basis"));
    EXPECT_EQ(Txt(l, "cVarianteAnzeige"), QStringLiteral("Familie"));
    EXPECT_EQ(Txt(l, "cVersicherungssummeAnzeige"), QStringLiteral("10 Mio. EUR"));
    EXPECT_EQ(Txt(l, "cSelbstbeteiligungAnzeige"), QStringLiteral("150 EUR"));
    // The tariff does not count as a deviating benefit; the others do.
    EXPECT_EQ(Int(l, "pol_IstEineLeistungAbweichend"), 0);
    for (const char* n : {"pol_abw_variante", "pol_abw_versicherungssumme", "pol_abw_selbstbeteiligung",
                          "pol_abw_vorschadenfreiheit", "pol_abw_Opferhilfe", "pol_abw_Forderungsausfall",
                          "pol_abw_BestLeistungsgarantie"}) {
        // Each mark is set alone and taken back before the next one, so a field that the rule
        // forgets cannot hide behind another that is still set.
        Put(dm->q_leistungen, {{n, true}});
        EXPECT_EQ(Int(l, "pol_IstEineLeistungAbweichend"), 1) << n;
        Put(dm->q_leistungen, {{n, false}});
    }
    EXPECT_EQ(Int(l, "pol_IstEineLeistungAbweichend"), 0);
    Put(dm->q_leistungen, {{"Typ_Privat", false}});
    // Without private liability the text is empty, not a word for no.
    EXPECT_EQ(Txt(l, "cHaftpflichtTypAnzeige"), QString());
    // Amounts of the benefits row show as euros.
    EXPECT_EQ(l.fieldByName(QStringLiteral("cJahresbruttobeitrag")).displayFormat, QStringLiteral("#,##0.00 €"));
}

// ---------------------------------------------------------------------------------------
// Contract XML

class HaftpflichtXml : public HaftpflichtRules {
protected:
    // A priced contract with every benefit text filled.
    void Vertrag()
    {
        // The rates have to be loaded before the refresh below, or the contract would have no
        // premium and the yearly total in the XML would be wrong.
        LoadRates(AllTariffs(WDRate{}));
        NewApplication();
        Put(dm->q_antrag, {{"vorname", QStringLiteral("Jörg")},
                           {"name", QStringLiteral("Müller/Schmidt")},
                           {"Adresse", QStringLiteral("Hauptstraße 5")},
                           {"plz", QStringLiteral("50667")},
                           {"ort", QStringLiteral("Köln")},
                           {"MitgliedsNr", QStringLiteral("123")}});
        // Street and house number are separate fields here, while the XML expects them joined in
        // one element.
        RawRow(dm->q_leistungen, {{QStringLiteral("Typ_Privat"), true},     {QStringLiteral("Tarif"), 1},
                                  {QStringLiteral("Variante"), 2},          {QStringLiteral("Versicherungssumme"), 2},
                                  {QStringLiteral("Selbstbeteiligung"), 2}, {QStringLiteral("Opferhilfe"), true},
                                  {QStringLiteral("Strasse"), QStringLiteral("Hauptstraße")},
                                  {QStringLiteral("HNr"), QStringLiteral("5")},
                                  {QStringLiteral("PLZ"), QStringLiteral("50667")},
                                  {QStringLiteral("Ort"), QStringLiteral("Köln")}});
        dm->RefreshAll();
        Put(dm->Maklerdaten_Policierung, {{"VM_Nr", QStringLiteral("12345-67")}});
        // Messages from the setup are removed, so a test that finds the list empty or with one
        // entry is looking at the XML calls alone.
        viewer.clear();
    }
    static QStringList Names(const TXmlElement& e)
    {
        // Lists the direct children only, in document order, so comparing the names also checks
        // their order.
        QStringList n;
        for (const TXmlElement& c : e.children)
            n << c.name;
        return n;
    }
    static QString TextOf(const TXmlElement& e, const char* name)
    {
        const TXmlElement* c = e.child(QString::fromLatin1(name));
        // A missing element gives a marker text, so that it cannot be mistaken for one that is
        // there but empty.
        return c ? c->text : QStringLiteral("<fehlt>");
    }
};

TEST_F(HaftpflichtXml, DocumentWithPrivateLiability)
{
    Vertrag();
    const TXmlElement root = dm->BuildXml();
    EXPECT_EQ(root.name, QStringLiteral("antrag"));
    ASSERT_EQ(Names(root), (QStringList{QStringLiteral("systemdaten"), QStringLiteral("Leistungen")}));
    // The references point into root, which therefore has to live as long as they are used.
    const TXmlElement& s = root.children.front();
    EXPECT_EQ(s.children.size(), 65u);   // without the two elements of a leaving contract
    EXPECT_EQ(Names(s), SystemdatenElemente());
    EXPECT_EQ(TextOf(s, "Sparte"), QStringLiteral("040"));
    // The membership number is written with its prefix: WD2025 and 123 in one text.
    EXPECT_EQ(TextOf(s, "mitgliedsnr"), QStringLiteral("WD2025123"));
    // The base of 60 and victim help of 5 make 65.00; the deductible takes 9.75 of it. The XML
    // carries the amount as text with a decimal comma.
    EXPECT_EQ(TextOf(s, "gesamtsummejahr"), QStringLiteral("55,25"));   // (60 + 5) less 15 %
    EXPECT_EQ(TextOf(s, "vm_nummer_makler"), QStringLiteral("12345-67"));

    const TXmlElement& l = root.children.back();
    EXPECT_EQ(Names(l), (QStringList{QStringLiteral("wagnisart"), QStringLiteral("strasse"), QStringLiteral("plz"),
                                     QStringLiteral("ort"), QStringLiteral("tarif"), QStringLiteral("variante"),
                                     QStringLiteral("versicherungssumme"), QStringLiteral("Opferhilfe"),
                                     QStringLiteral("Forderungsausfall"), QStringLiteral("BestLeistungsgarantie"),
                                     QStringLiteral("Vorschadenfreiheit"), QStringLiteral("selbstbeteiligung")}));
    EXPECT_EQ(TextOf(l, "wagnisart"), QStringLiteral("9001"));
    EXPECT_EQ(TextOf(l, "strasse"), QStringLiteral("Hauptstraße 5"));
    EXPECT_EQ(TextOf(l, "plz"), QStringLiteral("50667"));
    EXPECT_EQ(TextOf(l, "ort"), QStringLiteral("Köln"));
    EXPECT_EQ(TextOf(l, "tarif"), QStringLiteral("Basis"));
    // The label joins the variant with the application's TarifID and not with the Tarif of the
    // benefits row, which appears as Basis in its own element.
    EXPECT_EQ(TextOf(l, "variante"), QStringLiteral("Familie 2024"));   // TarifID 2
    EXPECT_EQ(TextOf(l, "versicherungssumme"), QStringLiteral("10 Mio. EUR"));
    EXPECT_EQ(TextOf(l, "Opferhilfe"), QStringLiteral("Ja"));
    EXPECT_EQ(TextOf(l, "Forderungsausfall"), QStringLiteral("Nein"));
    EXPECT_EQ(TextOf(l, "BestLeistungsgarantie"), QStringLiteral("Nein"));
    EXPECT_EQ(TextOf(l, "Vorschadenfreiheit"), QStringLiteral("Nein"));
    // The amount stands alone here, while the display field for the same choice reads 150 EUR.
    EXPECT_EQ(TextOf(l, "selbstbeteiligung"), QStringLiteral("150"));

    // An application's tariff that the list does not know: the first tariff's label.
    for (const QVariant& tarifID : {QVariant(7), QVariant()}) {
        Put(dm->q_antrag, {{"TarifID", tarifID}});
        EXPECT_EQ(TextOf(dm->BuildXml().children.back(), "variante"), QStringLiteral("Familie 2020"));
    }
    Put(dm->q_antrag, {{"TarifID", 1}});
    // Id 1 is the first entry itself, so the label is the same as in the fallback.
    EXPECT_EQ(TextOf(dm->BuildXml().children.back(), "variante"), QStringLiteral("Familie 2020"));
    // A contract that ends has all 67 in their order.
    Put(dm->q_antrag, {{"Ausfertigungsgrund", 12}});
    EXPECT_EQ(Names(dm->BuildXml().children.front()), SystemdatenElemente(true));
}

TEST_F(HaftpflichtXml, DocumentWithoutPrivateLiability)
{
    Vertrag();
    // Null has to count as not insured, just like false. The whole Leistungen element is then left
    // out instead of being written empty.
    for (const QVariant& privat : {QVariant(false), QVariant()}) {
        Put(dm->q_leistungen, {{"Typ_Privat", privat}});
        const TXmlElement root = dm->BuildXml();
        EXPECT_EQ(Names(root), QStringList{QStringLiteral("systemdaten")});
    }
}

TEST_F(HaftpflichtXml, FileNameFileAndErrors)
{
    Vertrag();
    QTemporaryDir dir;
    QString datei;
    // The blanks around the folder have to be trimmed before the path is used. The second argument
    // returns the full name of the file written.
    ASSERT_TRUE(dm->generateXml(QStringLiteral("  ") + dir.path() + QStringLiteral("  "), &datei));
    EXPECT_TRUE(viewer.messages.isEmpty());
    // The slash between the surnames becomes an underscore; the file stays in the folder.
    EXPECT_EQ(datei, dir.path() + QStringLiteral("/WD2025123_Müller_Schmidt_12345-67.xml"));
    // The folder holds this one file, so no temporary or second file is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("WD2025123_Müller_Schmidt_12345-67.xml")});
    const QByteArray bytes = ReadBytes(datei);
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>"));
    // Byte FC is the letter ü in ISO-8859-1, which shows that the text is really encoded as the
    // header says. The slash stays in the content; only the file name replaces it. The escape in
    // the literal ends before the l because that is not a hex digit.
    EXPECT_TRUE(bytes.contains("<name>M\xfcller/Schmidt</name>"));
    EXPECT_TRUE(bytes.contains("<wagnisart>9001</wagnisart>"));

    // Parts that would leave the folder are made safe.
    Put(dm->q_antrag, {{"name", QStringLiteral("..\\..\\x")}, {"MitgliedsNr", QStringLiteral("../1")}});
    ASSERT_TRUE(dm->generateXml(dir.path(), &datei));
    // Only the folder is compared here; the exact replacement name is left open.
    EXPECT_EQ(QFileInfo(datei).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());

    // A blank folder writes nothing; a missing folder is reported to the window and the
    // caller, and is not created.
    EXPECT_TRUE(dm->generateXml(QStringLiteral("   "), &datei));
    EXPECT_TRUE(datei.isEmpty());
    const QString fehlt = dir.path() + QStringLiteral("/fehlt");
    EXPECT_FALSE(dm->generateXml(fehlt, &datei));
    EXPECT_TRUE(datei.isEmpty());
    // Exactly one message in total: the blank folder before it was passed over silently.
    ASSERT_EQ(viewer.messages.size(), 1);
    EXPECT_TRUE(viewer.messages[0].startsWith(QStringLiteral("Fehler beim Erstellen der XML-Datei: ")));
    EXPECT_FALSE(QFileInfo::exists(fehlt));
}
