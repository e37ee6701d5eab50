// Field rules: bounds with their messages, birth date and occupation, the sex rule,
// the tariff kind, the start date, the variant switch and display texts.
#include "unfall_fixture.h"

namespace zl24::test {

// One row of the bounds table: a person in gruppe gets wert written into field, and the field must
// then hold ergebnis. Where no rule applies, ergebnis equals wert and meldung is empty.
struct BoundCase {
    const char* field;
    int gruppe;
    int wert;
    int ergebnis;
    // UTF-8 text compared as a whole, so wording, spacing and the person number must match what
    // the rule reports.
    const char* meldung;   // empty: none
};

TEST_F(UnfallTest, BoundsWithTheirExactMessages)
{
    // Values are in the field's own unit while the messages speak in euros: unfalltod 5 is 5.000
    // €, unfallrente 20 is 2000 €, KindSchulausfallgeld 5 is 50 €, and khtg is plain euros. The
    // group decides whether a bound holds: uebergangsleistung 60 is cut to 50 in group 1 but stays
    // in group 4. RowOberschenkelhalsbruch moves up to the next multiple of five, 7 to 10 and 16
    // to 20, yet 3 reports the lower bound instead of the multiple.
    const BoundCase cases[] = {
        {"unfalltod", 1, 3, 5, "Die Unfall-Tod für Person 1 darf den Wert von 5.000 € nicht unterschreiten!"},
        {"unfalltod", 1, 300, 200, "Die Unfall-Tod  für Person 1 darf den Wert von 200.000 € nicht überschreiten!"},
        {"unfalltod", 1, 50, 50, ""},
        {"khtg", 1, 5, 10, "Das Unfall-Krankenhaustagegeld für Person 1 darf den Wert von 10 € nicht unterschreiten!"},
        {"khtg", 1, 150, 100, "Das Unfall-Krankenhaustagegeld für Person 1 darf den Wert von 100 € nicht überschreiten!"},
        {"unfallrente", 1, 30, 20, "Die Unfall-Rente für Person 1 darf den Wert von 2000 € nicht überschreiten!"},
        {"unfallrente", 1, 2, 5, "Die Unfall-Rente für Person 1 darf den Wert von 500 € nicht unterschreiten!"},
        {"uebergangsleistung", 1, 60, 50, "Die Übergangsleistung für Person 1 darf den Wert von 50.000 € nicht überschreiten!"},
        {"uebergangsleistung", 4, 60, 60, ""},
        {"grundinvaliditaet", 1, 3, 10,
         "Die Invaliditäts-Grundsumme für Person 1 darf den Wert von 10.000 € nicht unterschreiten!"},
        {"grundinvaliditaet", 1, 600, 500,
         "Die Invaliditäts-Grundsumme für Person 1 darf den Wert von 500.000 € nicht überschreiten!"},
        {"KindSchulausfallgeld", 3, 0, 1, "Das Schulausfallgeld für Person 1 darf den Wert von 10 € nicht unterschreiten!"},
        {"KindSchulausfallgeld", 3, 6, 5, "Das Schulausfallgeld für Person 1 darf den Wert von 50 € nicht überschreiten!"},
        {"KindSchulausfallgeld", 1, 9, 9, ""},
        {"RowOberschenkelhalsbruch", 4, 7, 10, "Die Leistung für den Oberschenkelhalsbruch muss ein Vielfaches von 500 € sein!"},
        {"RowOberschenkelhalsbruch", 4, 16, 20, "Die Leistung für den Oberschenkelhalsbruch muss ein Vielfaches von 500 € sein!"},
        {"RowOberschenkelhalsbruch", 4, 15, 15, ""},
        {"RowOberschenkelhalsbruch", 4, 25, 20,
         "Die Leistung für Oberschenkelhalsbruch für Person 1 darf den Wert von 2000 € nicht überschreiten!"},
        {"RowOberschenkelhalsbruch", 4, 3, 5,
         "Die Leistung für Oberschenkelhalsbruch für Person 1 darf den Wert von 500 € nicht unterschreiten!"},
        {"RowOberschenkelhalsbruch", 1, 7, 7, ""},
    };
    for (const BoundCase& c : cases) {
        // A fresh table for every case keeps the person at number 1, which the expected messages
        // name, and stops a corrected value from reaching the next case.
        dm->Personendaten.emptyTable();
        AddPerson({{"gefahrengruppe", c.gruppe}, {"grundinvaliditaet", 50}, {"Geburtsdatum", D(1990, 1, 1)}});
        // Cleared after the person is added, so that only messages caused by the edit under test
        // are compared.
        viewer.messages.clear();
        Person({{c.field, c.wert}});
        EXPECT_EQ(dm->Personendaten.fieldByName(QLatin1String(c.field)).asInteger(), c.ergebnis) << c.field << " " << c.wert;
        // A case without a message becomes an empty list, not a list with one empty string.
        // Comparing whole lists also catches a second, unexpected message.
        const QStringList erwartet = *c.meldung ? QStringList{QString::fromUtf8(c.meldung)} : QStringList{};
        EXPECT_EQ(viewer.messages, erwartet) << c.field << " " << c.wert;
    }
}

// The same input of 3 is raised to 10 for a person without other benefits, but stays 3 once
// kosmetischeOperationen is set. The table is emptied in between so that the two persons do not
// mix.
TEST_F(UnfallTest, InvalidityLowerBoundDependsOnOtherBenefits)
{
    AddPerson({{"Geburtsdatum", D(1990, 1, 1)}});
    Person({{"grundinvaliditaet", 3}});
    EXPECT_EQ(dm->Personendaten.fieldByName("grundinvaliditaet").asInteger(), 10);
    dm->Personendaten.emptyTable();
    // The flag is stored as -1 when set, and this benefit alone is enough to lift the lower bound
    // of 10.
    AddPerson({{"Geburtsdatum", D(1990, 1, 1)}, {"kosmetischeOperationen", -1}});
    viewer.messages.clear();
    Person({{"grundinvaliditaet", 3}});
    EXPECT_EQ(dm->Personendaten.fieldByName("grundinvaliditaet").asInteger(), 3);
    EXPECT_TRUE(viewer.messages.isEmpty());
    // Invalidity 0 clears the benefits outside the core.
    Person({{"khtg", 20}});
    Person({{"grundinvaliditaet", 0}});
    // The daily allowance of 20 must become null and not merely 0, so isNull is asked here; the
    // flag on the next line is expected to read 0.
    EXPECT_TRUE(dm->Personendaten.fieldByName("khtg").isNull());
    EXPECT_EQ(dm->Personendaten.fieldByName("kosmetischeOperationen").asInteger(), 0);
}

// One person is carried through all steps, so each expectation builds on the state left by the one
// before. The roofer gets group 2 when born in 1990 and group 5 when born in 1945.
TEST_F(UnfallTest, BirthDateSetsGroupAndRefusesTheFuture)
{
    AddPerson({{"taetigkeit", "Dachdecker"}, {"grundinvaliditaet", 50}});
    Person({{"Geburtsdatum", D(1990, 1, 1)}});
    EXPECT_EQ(dm->Personendaten.fieldByName("gefahrengruppe").asInteger(), 2);
    Person({{"Geburtsdatum", D(1945, 1, 1)}});
    EXPECT_EQ(dm->Personendaten.fieldByName("gefahrengruppe").asInteger(), 5);
    // A child becomes a pupil of group 3.
    Person({{"Geburtsdatum", D(2015, 1, 1)}});
    EXPECT_EQ(dm->Personendaten.fieldByName("gefahrengruppe").asInteger(), 3);
    EXPECT_EQ(PT("taetigkeit"), QStringLiteral("Schüler"));
    viewer.messages.clear();
    // The expectation holds only while the day the rules take as today is no later than this date.
    Person({{"Geburtsdatum", D(2025, 2, 4)}});
    EXPECT_EQ(viewer.messages, QStringList{QStringLiteral("Das Geburtsdatum muss in der Vergangenheit liegen!")});
    // A refused date is emptied, not set back to the earlier one, and the group keeps the 3 it got
    // from the child's date.
    EXPECT_TRUE(dm->Personendaten.fieldByName("Geburtsdatum").isNull());
    EXPECT_EQ(dm->Personendaten.fieldByName("gefahrengruppe").asInteger(), 3);
    // A manual group stays.
    Person({{"GG_Manuell", true}, {"Geburtsdatum", D(1945, 1, 1)}});
    EXPECT_EQ(dm->Personendaten.fieldByName("gefahrengruppe").asInteger(), 3);
}

TEST_F(UnfallTest, OccupationRule)
{
    // vorher is the group the person is added with. It differs from gruppe where the rule must set
    // a group and equals it where the rule must leave the group alone, so a rule that does nothing
    // cannot pass the whole table.
    struct Case {
        const char* beruf;
        TDateTime geburt;   // 0: none
        int vorher;
        int gruppe;
    } cases[] = {{"Angestellter", D(1990, 1, 1), 3, 1}, {"Dachdecker", D(1990, 1, 1), 1, 2},
                 {"Angestellter", D(2015, 1, 1), 1, 3}, {"Angestellter", 0, 1, 3},
                 {"Angestellter", D(1945, 1, 1), 5, 5}, {"Schüler", D(2010, 1, 1), 1, 3},
                 {"Schüler", D(1945, 1, 1), 5, 1},     {"unbekannt", D(1990, 1, 1), 4, 4},
                 // The age bounds (ages in 2025): 13, 14, 74 and 75.
                 {"Angestellter", D(2012, 6, 1), 1, 3}, {"Angestellter", D(2011, 6, 1), 3, 1},
                 {"Angestellter", D(1951, 6, 1), 3, 1}, {"Angestellter", D(1950, 6, 1), 4, 4},
                 {"Schüler", D(2012, 6, 1), 1, 3},      {"Schüler", D(2011, 6, 1), 1, 3},
                 {"Schüler", D(1951, 6, 1), 2, 2},      {"Schüler", D(1950, 6, 1), 3, 1}};
    for (const Case& c : cases) {
        dm->Personendaten.emptyTable();
        // A geburt of 0 is passed as an empty QVariant, so that the field has no date at all
        // instead of a date with the value 0.
        AddPerson({{"gefahrengruppe", c.vorher}, {"Geburtsdatum", c.geburt == 0 ? QVariant() : QVariant(c.geburt)}});
        Person({{"taetigkeit", QString::fromUtf8(c.beruf)}});
        EXPECT_EQ(dm->Personendaten.fieldByName("gefahrengruppe").asInteger(), c.gruppe)
            << c.beruf << " " << DateToStr(c.geburt).toStdString();
    }
    viewer.messages.clear();
    // The person is the one left by the last case, born in 1950, so a null birth date afterwards
    // shows that the refused occupation cleared it.
    Person({{"taetigkeit", "Stuntman"}});
    EXPECT_TRUE(dm->Personendaten.fieldByName("Geburtsdatum").isNull());
    // An assertion that stops the test, because the next line reads element 0.
    ASSERT_EQ(viewer.messages.size(), 1);
    EXPECT_TRUE(viewer.messages[0].startsWith(QStringLiteral("Für diese Berufsgruppe ist leider kein Angebot")));
    EXPECT_TRUE(viewer.calls.contains(QStringLiteral("EnableGeburtsdatum 0")));
}

// The application's sex follows its only person from 1 to 2, together with the text in
// GeschlechtTmp. The codes 3 and 5 do not denote a natural person and must survive the edit of the
// person.
TEST_F(UnfallTest, SexOfTheOnlyPersonFollowsOnlyForPersons)
{
    AddPerson({{"grundinvaliditaet", 50}});
    Antrag({{"Geschlecht", 1}});
    Person({{"geschlecht", 2}});
    EXPECT_EQ(dm->Formulardaten.fieldByName("Geschlecht").asInteger(), 2);
    EXPECT_EQ(AT("GeschlechtTmp"), QStringLiteral("Frau"));
    for (int firmaOderErben : {3, 5}) {
        Antrag({{"Geschlecht", firmaOderErben}});
        Person({{"geschlecht", 1}});
        EXPECT_EQ(dm->Formulardaten.fieldByName("Geschlecht").asInteger(), firmaOderErben);
    }
}

TEST_F(UnfallTest, TariffKindRecalculatesEveryPerson)
{
    AddPerson({{"grundinvaliditaet", 50}, {"Geburtsdatum", D(1990, 1, 1)}});
    AddPerson({{"grundinvaliditaet", 100}, {"Geburtsdatum", D(1990, 1, 1)}});
    dm->RefreshAll();
    EXPECT_DOUBLE_EQ(A("GesamtsummeJahr"), 60.0 + 120.0);
    // The current row is the second person when the tariff kind changes, so the check on the first
    // person below shows that the recalculation is not limited to the current row.
    dm->Personendaten.last();
    Antrag({{"Tarifart", 2}}, true);
    // The rate per unit of grundinvaliditaet falls from 1.2 to 0.9: 50 gives 45 instead of 60, and
    // 100 gives 90 instead of 120.
    EXPECT_DOUBLE_EQ(A("GesamtsummeJahr"), 45.0 + 90.0);
    dm->Personendaten.first();
    EXPECT_DOUBLE_EQ(P("Jahresbrutto"), 45.0);
    EXPECT_TRUE(viewer.calls.contains(QStringLiteral("TarifartChanged 2")));
}

TEST_F(UnfallTest, StartMoreThanAYearAhead)
{
    Antrag({{"vertragsbeginn", D(2026, 4, 1)}}, true);
    EXPECT_EQ(viewer.messages, QStringList{QStringLiteral("Der Vertragsbeginn darf nicht mehr als ein Jahr in der Zukunft liegen!")});
    // The refused start is replaced by 1 March 2025 and is not left empty, unlike a refused birth
    // date.
    EXPECT_EQ(dm->Formulardaten.fieldByName("vertragsbeginn").asDateTime(), D(2025, 3, 1));
    viewer.messages.clear();
    // With this reason for issue the same date is accepted, without a message and without being
    // replaced.
    Antrag({{"Ausfertigungsgrund", 1}});
    Antrag({{"vertragsbeginn", D(2026, 4, 1)}}, true);
    EXPECT_TRUE(viewer.messages.isEmpty());
    EXPECT_EQ(dm->Formulardaten.fieldByName("vertragsbeginn").asDateTime(), D(2026, 4, 1));
}

TEST_F(UnfallTest, DispatchSetsTheFee)
{
    Antrag({{"IstPolicenversandPerEmail", 2}}, true);
    EXPECT_EQ(A("AusfertigungGebuehr"), 2.5);
    // Switching back must take the fee away again, so both directions are checked on one
    // application.
    Antrag({{"IstPolicenversandPerEmail", 1}}, true);
    EXPECT_EQ(A("AusfertigungGebuehr"), 0.0);
}

// Replaces the source of the premium rates with one that records which variant was asked for, and
// starts with two persons of variant 0. The tests can then tell whether a switch loaded rates, for
// which variant and how often.
class VariantSwitchTest : public UnfallTest {
protected:
    void SetUp() override
    {
        UnfallTest::SetUp();
        // Each call builds a new list and hands its ownership to the caller. The lambda holds
        // this, so it must not be called after the fixture is gone.
        dm->PraemienSource = [this](TDateTime, qint64, int variante) {
            loads << variante;
            auto t = std::make_unique<MemTable>(QStringLiteral("Praemien"));
            for (const char* c : {"GG_ID", "Grundsumme_ML90", "Unfall_Tod", "MaxUnfalltod", "MaxGrundsumme_ML90",
                                  "MaxKrankenhaustagesgeld", "Prozent_Zusatzpaket_Premium"})
                t->addField(QLatin1String(c), FieldType::Float);
            t->open();
            // One row for each risk group from 1 to 5, with the values in the order of the
            // addField calls above. The rates do not depend on variante, so premiums stay at 1.2
            // per unit after a switch.
            for (int g = 1; g <= 5; ++g)
                t->appendRowRaw({double(g), 1.2, 1.0, 200000.0, 500000.0, 100.0, 10.0});
            auto list = std::make_unique<wire::DataSetList>();
            list->add(std::move(t));
            return list;
        };
        AddPerson({{"grundinvaliditaet", 50}, {"Geburtsdatum", D(1990, 1, 1)}}, 0);
        AddPerson({{"grundinvaliditaet", 100}, {"Geburtsdatum", D(1991, 1, 1)}}, 0);
        dm->Personendaten.first();
        dm->RefreshAll();
    }
    // Marks the variant as changed, writes the new one to the first person and posts. The old
    // value has to be read before the write, since the field holds the new variant afterwards. The
    // tests expect the question, and the switch or the return to the old variant, to be done when
    // the post returns.
    void SwitchFirstTo(int variante)
    {
        dm->Personendaten.first();
        dm->IsVarianteChanged = true;
        dm->IsVarianteChangedOldValue = dm->Personendaten.fieldByName("ZusatzpaketPremium").asInteger();
        Person({{"ZusatzpaketPremium", variante}}, false);
        dm->PersonendatenPost();
    }
    // Reads the variant of a row counted from 1. It moves the current row and does not move it
    // back.
    int Variante(int row)
    {
        dm->Personendaten.setRecNo(row);
        return dm->Personendaten.fieldByName("ZusatzpaketPremium").asInteger();
    }
    // Variants asked of the source, in order of the calls. The tests expect it to be empty after
    // SetUp, so nothing there may load rates through the source.
    QList<int> loads;
};

TEST_F(VariantSwitchTest, NoRevertsTheVariant)
{
    // The scripted reply to the question; false stands for No.
    viewer.answers = {false};
    SwitchFirstTo(3);
    ASSERT_EQ(viewer.questions.size(), 1);
    EXPECT_EQ(viewer.questions[0],
              QStringLiteral("Es werden alle versicherten Personen auf Exclusiv (bzw. Premium) umgestellt! Möchten Sie fortfahren?"));
    EXPECT_EQ(Variante(1), 0);
    EXPECT_EQ(Variante(2), 0);
    EXPECT_TRUE(viewer.calls.contains(QStringLiteral("ResetVarianteAnzeige 0")));
    // The variant kept in dm->Varianten has to go back along with the field, or the two would
    // disagree.
    EXPECT_EQ(Tdm_unfalltarif::ArrayValue(dm->Varianten, 0), 0);
    // A refused switch must not have loaded any rates.
    EXPECT_TRUE(loads.isEmpty());
}

TEST_F(VariantSwitchTest, YesSwitchesAllAndRecalculates)
{
    // Only one reply is prepared: the first switch asks nothing, so it is still there for the
    // second.
    viewer.answers = {true};
    SwitchFirstTo(1);   // Premium (2017) is of the same class as Normal: no question
    EXPECT_TRUE(viewer.questions.isEmpty());
    // A switch within the class changes the edited person only.
    EXPECT_EQ(Variante(2), 0);
    SwitchFirstTo(3);
    ASSERT_EQ(viewer.questions.size(), 1);
    EXPECT_EQ(Variante(1), 3);
    EXPECT_EQ(Variante(2), 3);
    // One load per switch: variant 3 is fetched once although two persons move to it.
    EXPECT_EQ(loads, (QList<int>{1, 3}));
    // Both flags must be down again after the switch, so that they do not carry over into a later
    // post.
    EXPECT_FALSE(dm->IsVarianteChangedAll);
    EXPECT_FALSE(dm->IsVarianteChangedPostProcess);
    // Both persons are priced with the rates of the new variant, and the totals follow.
    EXPECT_DOUBLE_EQ(A("GesamtsummeJahr"), 60.0 + 120.0);
}

TEST_F(UnfallTest, PersonDisplayTexts)
{
    dm->ShowAusgabeNichtVorhanden(true);
    AddPerson({{"grundinvaliditaet", 50}, {"progression", 1}, {"Geburtsdatum", D(1990, 1, 1)}, {"unfallrente", 10}}, 2);
    MemTable& p = dm->Personendaten;
    EXPECT_EQ(PT("VarianteAnzeige"), QStringLiteral("Standard"));
    EXPECT_EQ(PT("progressionAnzeige"), QStringLiteral("ML90 %"));
    EXPECT_EQ(PT("grundinvaliditaetAnzeige"), QStringLiteral("50.000 EUR"));
    // The person has an unfallrente of 10, but the text goes by what the tariff offers and not by
    // the stored amount.
    EXPECT_EQ(PT("unfallrenteAnzeige"), QStringLiteral("im Tarif nicht verfügbar"));
    EXPECT_EQ(PT("RehaManagementAnzeige"), QStringLiteral("bis 20.000 EUR"));
    EXPECT_EQ(PT("BergungskostenAnzeige"), QStringLiteral("bis 25.000 EUR"));
    EXPECT_EQ(PT("IstAntragstellerTXT"), QStringLiteral("(Antragsteller)"));
    EXPECT_EQ(PT("JahresbruttoAnzeige"), QStringLiteral("100,00 EUR"));
    dm->IsLoading = true;
    Person({{"gefahrengruppe", 4}, {"ZusatzpaketPremium", 0}});
    dm->IsLoading = false;
    // Group 4 now decides the texts: the variant name gives way to the senior tariff, and the
    // progression shown as ML90 % before is reported as not available.
    EXPECT_EQ(PT("VarianteAnzeige"), QStringLiteral("Tarif 155"));
    EXPECT_EQ(PT("unfallrenteVerdopplungAnzeige"), QStringLiteral("inklusive"));
    EXPECT_EQ(PT("progressionAnzeige"), QStringLiteral("im Tarif nicht verfügbar"));
    EXPECT_EQ(p.fieldByName("gefahrengruppeAnzeige").asString(), QStringLiteral("Seniorentarif 155"));
}

// Every display-text pass tells the window the person's gross premium: after a
// recalculation of all persons each gross box has its person's amount, an edit reports
// the edited person, and texts asked for another row name that row, not the current one.
TEST_F(UnfallTest, GrossAmountReachesTheWindowOnEveryPass)
{
    AddPerson({{"grundinvaliditaet", 50}, {"Geburtsdatum", D(1990, 1, 1)}});
    AddPerson({{"grundinvaliditaet", 100}, {"Geburtsdatum", D(1985, 1, 1)}});
    AddPerson({{"grundinvaliditaet", 70}, {"Geburtsdatum", D(1980, 1, 1)}});
    MemTable& p = dm->Personendaten;
    p.first();
    viewer.betraege.clear();
    dm->RefreshAll();
    // A person may be reported more than once in a pass, so only a minimum is required here; the
    // next check looks at the last amount of each person.
    EXPECT_GE(viewer.betraege.size(), 3);
    // 1.2 per unit of grundinvaliditaet: 50 gives 60, 100 gives 120 and 70 gives 84.
    const QMap<int, double> alle{{1, 60.0}, {2, 120.0}, {3, 84.0}};
    EXPECT_EQ(viewer.letzteBetraege(), alle);
    // The recalculation covers all three persons but must leave the current row where it was.
    EXPECT_EQ(p.recNo(), 1);

    // An edit of the second person: its passes report it with the new amount.
    p.setRecNo(2);
    viewer.betraege.clear();
    Person({{"grundinvaliditaet", 80}});
    ASSERT_FALSE(viewer.betraege.isEmpty());
    // 80 * 1.2 = 96. Only the last report has to carry the final amount, while the loop below
    // requires every report to name person 2.
    EXPECT_EQ(viewer.betraege.last(), (QPair<int, double>{2, 96.0}));
    for (const auto& [nr, summe] : viewer.betraege)
        EXPECT_EQ(nr, 2);

    // A grid reads the texts of the third person while the first is current.
    p.first();
    // Done before the list is cleared, so that any report made by the refresh itself is not
    // counted.
    p.refresh();
    viewer.betraege.clear();
    const int spalte = p.fieldByName("JahresbruttoAnzeige").index();
    // rowValue counts rows from 0 while recNo and the reported numbers count from 1, so row 2 is
    // person 3. Reading the text must cause exactly one report.
    EXPECT_EQ(p.rowValue(2, spalte).toString(), QStringLiteral("84,00 EUR"));
    EXPECT_EQ(viewer.betraege, (QList<QPair<int, double>>{{3, 84.0}}));
}

// Entering edit state keeps the person's texts as they were; a change and the post make
// them again, and a recalculation of the totals makes the application's texts anew.
TEST_F(UnfallTest, TextsStayRightThroughEditChangeAndPost)
{
    AddPerson({{"grundinvaliditaet", 50}, {"Geburtsdatum", D(1990, 1, 1)}});
    dm->RefreshAll();
    MemTable& p = dm->Personendaten;
    p.edit();
    EXPECT_EQ(PT("grundinvaliditaetAnzeige"), QStringLiteral("50.000 EUR"));
    EXPECT_EQ(PT("JahresbruttoAnzeige"), QStringLiteral("60,00 EUR"));
    EXPECT_EQ(PT("IstAntragstellerTXT"), QStringLiteral("(Antragsteller)"));
    // Not posted yet: the texts and the premium have to follow the changed field while the row is
    // still in edit state.
    p.fieldByName("grundinvaliditaet").setValue(100);
    EXPECT_EQ(PT("grundinvaliditaetAnzeige"), QStringLiteral("100.000 EUR"));
    EXPECT_EQ(PT("JahresbruttoAnzeige"), QStringLiteral("120,00 EUR"));
    p.post();
    EXPECT_EQ(PT("JahresbruttoAnzeige"), QStringLiteral("120,00 EUR"));
    EXPECT_EQ(PT("verbessGliedertaxeBeitrag"), QStringLiteral(" (120 EUR)"));
    // The same amount again after another one: every text shows its own amount.
    Person({{"grundinvaliditaet", 50}});
    EXPECT_EQ(PT("JahresbruttoAnzeige"), QStringLiteral("60,00 EUR"));
    Person({{"grundinvaliditaet", 100}});
    EXPECT_EQ(PT("JahresbruttoAnzeige"), QStringLiteral("120,00 EUR"));
    dm->RefreshAntrag();
    // The net amount for 120,00 EUR gross with 19 % tax: 120 / 1.19 = 100.84.
    EXPECT_EQ(AT("JahresbeitragrNetto"), QStringLiteral("100,84 EUR"));
    // Making the texts anew must not leave the application's table in edit state.
    EXPECT_EQ(dm->Formulardaten.state(), TableState::Browse);
}

TEST_F(UnfallTest, ApplicationDisplayTexts)
{
    Antrag({{"Zahlweise", 4}, {"Geschlecht", 2}, {"GeschlechtTmp", ""}, {"vorname", "Erika"}, {"name", "Muster"},
            {"Status", 20}, {"Vorversicherung", 2}, {"VorversicherungVon", 3}});
    EXPECT_EQ(AT("ZahlweiseAnzeige"), QStringLiteral("Monatlich"));
    EXPECT_EQ(AT("GeschlechtAnzeige"), QStringLiteral("Frau"));
    // Put together from the salutation for Geschlecht 2, the first name and the surname.
    EXPECT_EQ(AT("NameGesamtAnzeige"), QStringLiteral("Frau Erika Muster"));
    EXPECT_EQ(AT("Status_TXT"), QStringLiteral("Policiert"));
    EXPECT_EQ(AT("VorversicherungVonAnzeige"), QStringLiteral("ungekündigt"));
    EXPECT_EQ(AT("VersionPolicierung"), QStringLiteral("1.0.0.186"));
    // No BIC is entered above, so the placeholder is expected; displayText is asked because this
    // is what the user sees, not a stored value.
    EXPECT_EQ(dm->Formulardaten.fieldByName("bic").displayText(), QStringLiteral("Wird automatisch ermittelt"));
}

}  // namespace zl24::test
