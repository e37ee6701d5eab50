// Tables, defaults of a new application and person, constant and print tables.
#include "unfall_fixture.h"

#include "base/u_hilfsfunktionen.h"

namespace zl24::test {

// Pins the names, their order and the two counts of the main tables. fieldNames lists 154 names
// for the application while dataFieldCount gives 116, so the two numbers are checked separately;
// for a person they are 116 and 74. A field that is added, dropped or moved has to be followed up
// here.
TEST_F(UnfallTest, FieldCollectionsInTheirListedOrder)
{
    const QStringList a = dm->Formulardaten.fieldNames();
    ASSERT_EQ(a.size(), 154);
    EXPECT_EQ(a.mid(0, 5), (QStringList{"Antragsart", "Mitgliedsprefix", "MitgliedsNr", "MitgliedsNrGesamt", "Geschlecht"}));
    // mid(148) of 154 names leaves the last six, so together with the first five both ends of the
    // list are fixed.
    EXPECT_EQ(a.mid(148), (QStringList{"BezahlterBeitrag_Aenderung_Gesamtbeitrag", "Makler_Name", "Makler_VMNr",
                                       "Makler_PLZ", "DATEV_ID", "HauptfaelligkeitManuell"}));
    EXPECT_EQ(dm->Formulardaten.dataFieldCount(), 116);
    // The JSON object of the application has its members in the same order.
    const auto pairs = DataSetRecordToJsonPairs(dm->Formulardaten);
    QStringList keys;
    for (const auto& p : pairs)
        keys << p.first;
    // Comparing the whole lists catches a member that is missing, doubled or out of place in the
    // JSON pairs, not just a wrong count.
    EXPECT_EQ(keys, a);

    const QStringList p = dm->Personendaten.fieldNames();
    ASSERT_EQ(p.size(), 116);
    EXPECT_EQ(dm->Personendaten.dataFieldCount(), 74);
    EXPECT_EQ(p.indexOf("AktGeburtsdatum"), 9);
    EXPECT_EQ(p.last(), QStringLiteral("MitwirkungsanteilAnzeige"));
    EXPECT_EQ(dm->Maklerdaten_Policierung.fieldNames().indexOf("Policenvers_Per_EMail_Anz"), 12);
}

// Long values must come through uncut: 180 characters from the broker table into the application,
// and 50 digits into a composed text.
TEST_F(UnfallTest, WideTextsAreKeptWhole)
{
    AddPerson({});
    const QString name = QString(180, u'N');
    dm->Maklerdaten_Policierung.edit();
    dm->Maklerdaten_Policierung.fieldByName("Name").setValue(name);
    dm->Maklerdaten_Policierung.post();
    // AntragsartAnzeige is not written here. The module composes it from Antragsart 2, the prefix
    // and the number, and does so although Antrag writes with the rules off.
    Antrag({{"Antragsart", 2}, {"Mitgliedsprefix", "RN2A25"}, {"MitgliedsNr", QString(50, u'7')}});
    EXPECT_EQ(AT("Makler_Name"), name);
    EXPECT_EQ(AT("AntragsartAnzeige"), QStringLiteral("Änderung zur Mitgliedsnummer RN2A25") + QString(50, u'7'));
}

TEST_F(UnfallTest, NewApplicationDefaults)
{
    // These values come from the initFormular call in the fixture's SetUp; only vertragsbeginn was
    // overwritten afterwards.
    EXPECT_EQ(A("AusfertigungGebuehr"), 2.5);
    EXPECT_EQ(dm->Formulardaten.fieldByName("IstPolicenversandPerEmail").asInteger(), 1);
    EXPECT_EQ(AT("iban"), QStringLiteral("DE"));
    EXPECT_EQ(AT("SonstigeGebuehrenBeschriftung"), QStringLiteral("Sonstige Gebühren"));
    EXPECT_EQ(dm->Formulardaten.fieldByName("Zahlart").asInteger(), 2);

    // December: the next month's first day is in the next year; a customer gets the post.
    ScopedClock december(EncodeDate(2024, 12, 15));
    start->Maklerdaten.append();
    start->Maklerdaten.fieldByName("Typ").setAsInteger(2);
    start->Maklerdaten.post();
    // The form is initialised again only now because this call has to see both the December clock
    // and the broker record. Contract start becomes 1 January 2025, while the application date
    // stays on the clock's own day.
    dm->initFormular();
    EXPECT_EQ(dm->Formulardaten.fieldByName("vertragsbeginn").asDateTime(), D(2025, 1, 1));
    EXPECT_EQ(dm->Formulardaten.fieldByName("IstPolicenversandPerEmail").asInteger(), 2);
    EXPECT_EQ(A("AusfertigungGebuehr"), 2.5);
    EXPECT_EQ(dm->Formulardaten.fieldByName("AntragDatum").asDateTime(), D(2024, 12, 15));
}

TEST_F(UnfallTest, NewPersonDefaults)
{
    AddPerson({});
    // Variant -1 leaves the choice to initPerson, which gives ZusatzpaketPremium 3 here; the first
    // person was created with the helper's default variant 0.
    AddPerson({}, -1);
    EXPECT_EQ(dm->Personendaten.fieldByName("ID").asInteger(), 2);
    EXPECT_EQ(PT("Ueberschrift"), QStringLiteral("Person 2"));
    EXPECT_EQ(dm->Personendaten.fieldByName("ZusatzpaketPremium").asInteger(), 3);
    EXPECT_EQ(PT("BezugsrechtTod"), QStringLiteral("entfällt"));
    // The base sum of a new person is null and not 0, so "nothing entered" can be told from an
    // entered zero.
    EXPECT_TRUE(dm->Personendaten.fieldByName("grundinvaliditaet").isNull());
    // The arrays count from 0, so index 1 is the person with ID 2, and its entry matches the
    // ZusatzpaketPremium checked above.
    EXPECT_EQ(Tdm_unfalltarif::ArrayValue(dm->Varianten, 1), 3);
    EXPECT_EQ(Tdm_unfalltarif::ArrayValue(dm->GefahrenGruppen, 1), 1);
    // Reads past the persons are 0, not out of bounds.
    EXPECT_EQ(Tdm_unfalltarif::ArrayValue(dm->Varianten, 100), 0);
}

TEST_F(UnfallTest, ConstantTables)
{
    EXPECT_EQ(dm->Prozent.recordCount(), 29);
    EXPECT_EQ(dm->Modell225.recordCount(), 75);
    // Each model is named after its benefit at 100 percent. Below that the benefit does not follow
    // the degree in proportion: in Modell225 a degree of 50 gives 75, not 112.5.
    EXPECT_EQ(dm->Modell225.lookup("Grad", 100.0, "Leistung").toDouble(), 225);
    EXPECT_EQ(dm->Modell350.lookup("Grad", 100.0, "Leistung").toDouble(), 350);
    EXPECT_EQ(dm->Modell500.lookup("Grad", 100.0, "Leistung").toDouble(), 500);
    EXPECT_EQ(dm->Modell225.lookup("Grad", 50.0, "Leistung").toDouble(), 75);
    EXPECT_FALSE(dm->lut_gliedertaxe.locate("ID", 1));
    EXPECT_EQ(dm->lut_Mitwirkungsanteil.lookup("ID", 2, "Bezeichnung").toString(),
              QStringLiteral("100 % (Mit Gesundheitsfragen)"));
    EXPECT_TRUE(dm->VTPolice.findField("Milzkind"));
    EXPECT_TRUE(dm->VTPolice.findField("DaumenE"));
    // Not every body part has a field with the suffix E, so such a name cannot be built blindly
    // from the part's name.
    EXPECT_FALSE(dm->VTPolice.findField("ZeigefingerE"));
}

struct ProzentCase {
    // Base sum in thousands of EUR: 100 prints as 100.000 EUR where no progression applies.
    int inv;
    int progression;
    int verbess;
    int geburtsjahr;
    // Name of the VTPolice field that is compared with text.
    const char* part;
    const char* text;
    // Stands last with a default so that rows for risk group 1 can leave it out.
    int gruppe = 1;
};

TEST_F(UnfallTest, CountProzentPrintsTheProgressionOfTheConditions)
{
    // Worked rows: progression 1 doubles 100.000 to 200.000 for both eyes but leaves one eye at
    // 50.000. With a sum of 200 the result is 350.000, not 400.000, so the doubling is bounded.
    // Progression 2 turns one eye at 20.000 into 15.000, the 75 percent that Modell225 holds for
    // degree 50, while a finger stays at 1.000. With verbess 1 or 3 one eye rises to 21.000.
    const ProzentCase cases[] = {
        {100, 1, 0, 1965, "BeideAugen", "200.000 EUR"},
        {200, 1, 0, 1965, "BeideAugen", "350.000 EUR"},
        {100, 1, 0, 1965, "EinAuge", "50.000 EUR"},
        // From 65 the premium no longer doubles, but the printed benefit still does.
        {100, 1, 0, 1959, "BeideAugen", "200.000 EUR"},
        {100, 1, 0, 1955, "BeideAugen", "200.000 EUR"},
        {100, 1, 0, 1959, "EinAuge", "50.000 EUR"},
        // The models print in the groups whose premium has no progression, too.
        {20, 2, 0, 1965, "EinAuge", "15.000 EUR", 4},
        {100, 1, 0, 1965, "BeideAugen", "200.000 EUR", 5},
        {20, 4, 0, 1965, "Finger", "1.000 EUR", 4},
        {20, 2, 0, 1965, "EinAuge", "15.000 EUR"},
        {20, 2, 0, 1965, "Finger", "1.000 EUR"},
        {20, 2, 1, 1965, "EinAuge", "21.000 EUR"},
        {20, 2, 3, 1965, "EinAuge", "21.000 EUR"},
        {20, 0, 2, 1965, "Stimme", "9.000 EUR"},
    };
    for (const ProzentCase& c : cases) {
        dm->Personendaten.emptyTable();
        // Against the fixture's contract start of 1 March 2025, the birth years 1965, 1959 and
        // 1955 make the person 60, 66 and 70 years old.
        AddPerson({{"grundinvaliditaet", c.inv},
                   {"progression", c.progression},
                   {"verbessGliedertaxe", c.verbess},
                   {"gefahrengruppe", c.gruppe},
                   {"Geburtsdatum", D(c.geburtsjahr, 1, 1)}});
        dm->countProzent();
        // The count stays 1 through all cases, so countProzent rebuilds VTPolice on each call
        // instead of adding to it.
        ASSERT_EQ(dm->VTPolice.recordCount(), 1);
        dm->VTPolice.first();
        EXPECT_EQ(dm->VTPolice.fieldByName(c.part).asString(), QString::fromUtf8(c.text))
            << c.inv << " " << c.progression << " " << c.verbess << " " << c.geburtsjahr << " group " << c.gruppe
            << " " << c.part;
    }
}

TEST_F(UnfallTest, CountProzentNoProgressionBeforeJuly2022ForOldPersons)
{
    // The person is 74 on both contract dates used here, so only the step from 30 June to 1 July
    // 2022 changes the result from 100.000 to 225.000.
    Antrag({{"vertragsbeginn", D(2022, 6, 30)}});
    AddPerson({{"grundinvaliditaet", 100}, {"progression", 2}, {"Geburtsdatum", D(1948, 1, 1)}});
    dm->countProzent();
    dm->VTPolice.first();
    EXPECT_EQ(dm->VTPolice.fieldByName("BeideAugen").asString(), QStringLiteral("100.000 EUR"));
    Antrag({{"vertragsbeginn", D(2022, 7, 1)}});
    // The printed table does not follow the application by itself; countProzent has to run again
    // after each change.
    dm->countProzent();
    dm->VTPolice.first();
    EXPECT_EQ(dm->VTPolice.fieldByName("BeideAugen").asString(), QStringLiteral("225.000 EUR"));
    // The clerk's switch lifts the age cut-off of the old contract.
    Antrag({{"vertragsbeginn", D(2022, 6, 30)}});
    // IsLoading keeps the field rules from reacting to the switch, so that the flag is the only
    // thing that changes before the next count.
    dm->IsLoading = true;
    EnsureEditing(dm->Personendaten);
    dm->Personendaten.fieldByName("Deakt_AlterDynamisierung").setValue(1);
    dm->Personendaten.post();
    dm->IsLoading = false;
    dm->countProzent();
    dm->VTPolice.first();
    EXPECT_EQ(dm->VTPolice.fieldByName("BeideAugen").asString(), QStringLiteral("225.000 EUR"));
    // ML90 for the same old contract: from 73 on it still doubles, above 73 it does not.
    dm->Personendaten.emptyTable();
    // Born one year apart, this person is 73 at the contract start and the next one 74, which puts
    // them on the two sides of the limit.
    AddPerson({{"grundinvaliditaet", 100}, {"progression", 1}, {"Geburtsdatum", D(1949, 1, 1)}});
    dm->countProzent();
    dm->VTPolice.first();
    EXPECT_EQ(dm->VTPolice.fieldByName("BeideAugen").asString(), QStringLiteral("200.000 EUR"));
    dm->Personendaten.emptyTable();
    AddPerson({{"grundinvaliditaet", 100}, {"progression", 1}, {"Geburtsdatum", D(1948, 1, 1)}});
    dm->countProzent();
    dm->VTPolice.first();
    EXPECT_EQ(dm->VTPolice.fieldByName("BeideAugen").asString(), QStringLiteral("100.000 EUR"));
}

TEST_F(UnfallTest, LoadBemerkungenFlags)
{
    AddPerson({});
    dm->LoadBemerkungen();
    dm->vt_abweichungen.first();
    EXPECT_EQ(dm->vt_abweichungen.fieldByName("Abweichung_Leistungen").asInteger(), 0);
    EXPECT_EQ(dm->vt_abweichungen.fieldByName("Abweichung_Antrag_Gesamt").asInteger(), 0);
    // One flag on a person and one on the application, to show that each reaches its own column.
    AddPerson({{"pol_abw_leistung_khtg", true}});
    Antrag({{"pol_abw_abbuchungtag", true}});
    dm->LoadBemerkungen();
    dm->vt_abweichungen.first();
    // Still one row after the second load: LoadBemerkungen replaces the earlier result.
    EXPECT_EQ(dm->vt_abweichungen.recordCount(), 1);
    EXPECT_EQ(dm->vt_abweichungen.fieldByName("Abweichung_Leistungen").asInteger(), 1);
    // The flag pol_abw_abbuchungtag raises the overall mark of the application but leaves this
    // column at 0.
    EXPECT_EQ(dm->vt_abweichungen.fieldByName("Abweichung_Antrag_Kennzeichen").asInteger(), 0);
    EXPECT_EQ(dm->vt_abweichungen.fieldByName("Abweichung_Antrag_Gesamt").asInteger(), 1);
}

TEST_F(UnfallTest, EnableDatasetsPointsTheReportNames)
{
    dm->EnableDatasets(true);
    // Addresses are compared, so a report name must lead to the module's own table and not to a
    // copy with equal content.
    EXPECT_EQ(start->reportDataSets.table(QStringLiteral("frxDBAntrag")), &dm->Formulardaten);
    EXPECT_EQ(start->reportDataSets.table(QStringLiteral("frxDBLeistungen")), &dm->Personendaten);
    EXPECT_EQ(start->reportDataSets.table(QStringLiteral("frxDBMaklerPolicierung")), &dm->Maklerdaten_Policierung);
    EXPECT_EQ(start->reportDataSets.table(QStringLiteral("frxDBRisikotraeger")), &dm->q_Risikotraeger);
    EXPECT_EQ(start->reportDataSets.table(QStringLiteral("frxDBEntschaedigungsLeistungen")), &dm->VTPolice);
    EXPECT_EQ(start->reportDataSets.table(QStringLiteral("frxDBAbweichungen")), &dm->vt_abweichungen);
}

TEST_F(UnfallTest, UnpricedPersonsCountForTheCalculatedCheck)
{
    AddPerson({{"grundinvaliditaet", 50}});
    AddPerson({{"grundinvaliditaet", 50}});
    dm->RefreshAll();
    // Runs the query anew on each call, so the second count sees the change made to the person in
    // between.
    auto count = [&] {
        auto r = dm->query.select(Tdm_unfalltarif::SqlNichtKalkuliertePersonen());
        return r->fieldByName("Anzahl").asInteger();
    };
    EXPECT_EQ(count(), 0);
    // A person never priced (group 0) has no premium at all.
    dm->IsLoading = true;
    // The null premium has to be written with the rules off; with them on, a change of the risk
    // group could price the person again.
    Person({{"gefahrengruppe", 0}, {"Jahresbrutto", QVariant()}});
    dm->IsLoading = false;
    EXPECT_EQ(count(), 1);
}

}  // namespace zl24::test
