// The checks before transmission and issuing: classes of groups and variants from the
// table, priced persons (0 and null), beneficiaries, names, health questions, inactive
// persons, the ordered steps before issuing with the first failing message, and the
// premium check before issuing.
#include "tariffs/unfall/unfall_fixture.h"

#include "base/settings.h"
#include "platform/system/messages.h"

#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <ostream>

// googletest finds these overloads through the namespace of the argument type, so they stand
// outside zl24::test. Without them a failed comparison would list a text as single characters
// instead of showing it readably.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
// The separator keeps the borders between entries visible, so two short messages cannot be
// mistaken for one long one.
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(QStringLiteral(" | ")).toStdString() << ']'; }

namespace zl24::test {

namespace {

// Filled by position in the case tables: {4, 3, 0} is group 4, variant 3, active.
struct Pers {
    int gruppe;
    int variante;
    int inaktiv;
};

}  // namespace

// Adds what the checks need on top of the module: persons given only by class, an application that
// can be issued, and a second place where messages arrive. The tests start from a state that
// passes and spoil one thing at a time.
class UnfallChecks : public UnfallTest {
protected:
    void Personen(const std::vector<Pers>& personen)
    {
        // Emptied first, so that the helper can be called again for each case. AddPerson writes
        // with the rules off, which lets combinations stand that the rules might otherwise change.
        dm->Personendaten.emptyTable();
        for (const Pers& p : personen)
            AddPerson({{"gefahrengruppe", p.gruppe}, {"ZusatzpaketPremium", p.variante}, {"IstInaktiv", p.inaktiv}});
    }

    // An application that passes every step before issuing.
    void Issuable()
    {
        // Fields that must be empty are set to null explicitly. Issuable is called again on the
        // same module after a case has changed something, and a leftover such as a manual contract
        // end would make the next case fail for the wrong reason.
        Antrag({{"name", QStringLiteral("Muster")},
                {"vorname", QStringLiteral("Erika")},
                {"Adresse", QStringLiteral("Hauptstraße 5")},
                {"Zahlart", 2},
                {"SEPA_Datum", D(2025, 2, 1)},
                {"Quelle", 1},
                {"Ausfertigungsgrund", 0},
                {"vertragsbeginn", D(2025, 3, 1)},
                {"VertragsendeManuell", QVariant()},
                {"vertragsende", D(2026, 3, 1)},
                {"AenderungAb", QVariant()},
                {"Eingangsdatum", QVariant()},
                {"Police_Fuer_Person", QString()}});
        MemTable& b = dm->Maklerdaten_Policierung;
        EnsureEditing(b);
        b.fieldByName("VM_Nr").setValue(QStringLiteral("12345-01"));
        b.fieldByName("Name").setValue(QStringLiteral("Makler GmbH"));
        b.post();
        MemTable& sb = start->Sachbearbeiter;
        // Leaves exactly one clerk with a name, whatever an earlier case did to the table.
        sb.emptyTable();
        sb.append();
        sb.fieldByName("Name").setValue(QStringLiteral("Sachbearbeiterin"));
        sb.post();
        // Groups 1 and 2 with variant 2 each form one class, so neither mixing check objects.
        Personen({{1, 2, 0}, {2, 2, 0}});
    }

    void Makler(const char* field, const QVariant& v)
    {
        MemTable& b = dm->Maklerdaten_Policierung;
        EnsureEditing(b);
        b.fieldByName(QLatin1String(field)).setValue(v);
        b.post();
    }

    // Messages through the window and shown directly, in order of their channel.
    QStringList AllMessages() const { return viewer.messages + direct.texts(); }

    // Collects the messages that do not go through the viewer. The tests never hand it to the
    // module; they only read and clear it.
    RecordingPresenter direct;
};

TEST_F(UnfallChecks, GroupAndVariantClassesFromTheTable)
{
    struct Case {
        std::vector<Pers> personen;
        // Expected result of CheckMischtarif, which compares the risk groups.
        bool gruppenGemischt;
        // Expected result of CheckVarianteMischtarif, which compares the variants.
        bool variantenGemischt;
    };
    const Case cases[] = {
        {{{1, 0, 0}, {2, 0, 0}}, false, false},   // groups 1 and 2: one class
        {{{3, 0, 0}, {4, 0, 0}}, true, false},    // 3 and 4 mix; the group-4 variant does not count
        {{{1, 0, 0}, {5, 0, 1}}, false, false},   // the inactive group-5 person does not count
        {{{4, 0, 0}, {5, 0, 0}}, true, false},
        {{{1, 0, 0}, {2, 1, 0}}, false, false},   // variants 0 and 1: one class
        {{{1, 2, 0}, {1, 3, 0}}, false, true},    // variants 2 and 3 mix
        {{{1, 3, 0}, {1, 4, 0}}, false, false},   // 3 and 4: one class
        {{{1, 2, 0}, {4, 3, 0}}, true, false},    // a group-4 person's variant does not count
        {{{1, 2, 0}, {1, 3, 1}}, false, false},   // nor an inactive person's
        {{{1, 3, 0}}, false, false},              // one person never mixes
        {{}, false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        Personen(c.personen);
        // Both checks run on the same persons because they must judge independently: group 1 with
        // variant 2 beside group 4 with variant 3 mixes the groups but not the variants.
        EXPECT_EQ(dm->CheckMischtarif(), c.gruppenGemischt) << "case " << n;
        EXPECT_EQ(dm->CheckVarianteMischtarif(), c.variantenGemischt) << "case " << n;
        ++n;
    }
}

TEST_F(UnfallChecks, ClassesFollowTheTableAfterADelete)
{
    // The module's per-position arrays are not what the check reads: after deleting the
    // first person, the remaining two are compared as the table holds them.
    Personen({{4, 0, 0}, {1, 2, 0}, {2, 2, 0}});
    EXPECT_TRUE(dm->CheckMischtarif());
    dm->Personendaten.first();
    // Takes away the group-4 person that caused the mix. Groups 1 and 2 with variant 2 remain, so
    // both checks must now pass.
    dm->Personendaten.deleteRecord();
    EXPECT_FALSE(dm->CheckMischtarif());
    EXPECT_FALSE(dm->CheckVarianteMischtarif());
}

TEST_F(UnfallChecks, AllPersonsCalculatedTreatsNullAsNotPriced)
{
    struct Case {
        const char* name;
        // An empty QVariant stands for a premium that was never calculated, as opposed to 0.0.
        std::vector<std::pair<QVariant, int>> personen;   // Jahresbrutto, IstInaktiv
        bool erwartet;
    };
    const Case cases[] = {
        {"all priced", {{QVariant(120.5), 0}, {QVariant(80.0), 0}}, true},
        {"one at 0", {{QVariant(120.5), 0}, {QVariant(0.0), 0}}, false},
        {"one never priced", {{QVariant(120.5), 0}, {QVariant(), 0}}, false},
        {"inactive at 0 counts too", {{QVariant(120.5), 0}, {QVariant(0.0), 1}}, false},
        {"nobody", {}, true},
    };
    for (const Case& c : cases) {
        dm->Personendaten.emptyTable();
        for (const auto& [brutto, inaktiv] : c.personen) {
            AddPerson({{"IstInaktiv", inaktiv}});
            // As the premium calculation left it.
            MemTable& p = dm->Personendaten;
            // Both switches are set so that neither the field rules nor the calculation replaces
            // the premium written here. They are put back for the next AddPerson.
            dm->IsLoading = true;
            dm->IsCalculateValues = false;
            p.edit();
            p.fieldByName("Jahresbrutto").setValue(brutto);
            p.post();
            dm->IsCalculateValues = true;
            dm->IsLoading = false;
        }
        // One person with null or 0 is enough to fail, also an inactive one; this is stricter than
        // CheckPolicierungBeitrag, which lets inactive persons pass. With no persons there is
        // nothing to object to, so the result is true.
        EXPECT_EQ(dm->CheckAllePersonenKalkuliert(), c.erwartet) << c.name;
    }
}

TEST_F(UnfallChecks, AllPersonsCalculatedSeesTheValueBeingEdited)
{
    AddPerson({});
    MemTable& p = dm->Personendaten;
    p.edit();
    // A stored premium of 99 comes first, so that a check reading only posted records would
    // wrongly pass.
    p.fieldByName("Jahresbrutto").setValue(99.0);
    p.post();
    p.edit();
    // Deliberately not posted: the check has to see the pending null.
    p.fieldByName("Jahresbrutto").setValue(QVariant());
    EXPECT_FALSE(dm->CheckAllePersonenKalkuliert());
}

TEST_F(UnfallChecks, BeneficiaryCheck)
{
    // Three situations in one table: a beneficiary without any benefit that needs one, a death
    // benefit with "entfällt", and a pension with an empty beneficiary.
    AddPerson({{"name", QStringLiteral("Muster")}, {"vorname", QStringLiteral("Max")}, {"BezugsrechtTod", QStringLiteral("Ehefrau")}});
    AddPerson({{"name", QStringLiteral("Muster")}, {"vorname", QStringLiteral("Erika")}, {"unfalltod", 5},
               {"BezugsrechtTod", QStringLiteral("entfällt")}});
    AddPerson({{"unfallrente", 2}, {"BezugsrechtTod", QString()}});
    MemTable& p = dm->Personendaten;

    // The second person has a death benefit without a beneficiary: the first failure stops.
    p.setRecNo(3);
    EXPECT_FALSE(dm->BezugsrechtCheck());
    // Person 3 lacks a beneficiary as well, but only person 2 is reported. "entfällt" counts as
    // missing when there is a death benefit.
    EXPECT_EQ(direct.texts(), QStringList{QStringLiteral("Für Muster, Erika muss das Bezugsrecht erfasst werden!")});
    EXPECT_EQ(p.recNo(), 3);
    // A person without death and pension benefit gets "entfällt" while there is no order number.
    p.first();
    EXPECT_EQ(p.fieldByName("BezugsrechtTod").asString(), QStringLiteral("entfällt"));

    // Without names the person is named by its row.
    direct.clear();
    // Row numbers count from 1. With person 2 repaired, the check gets as far as person 3, who has
    // a pension of 2 and no names.
    p.setRecNo(2);
    p.edit();
    p.fieldByName("BezugsrechtTod").setValue(QStringLiteral("Kinder"));
    p.post();
    EXPECT_FALSE(dm->BezugsrechtCheck());
    EXPECT_EQ(direct.texts(), QStringList{QStringLiteral("Für Person 3 muss das Bezugsrecht erfasst werden!")});

    direct.clear();
    p.setRecNo(3);
    p.edit();
    p.fieldByName("BezugsrechtTod").setValue(QStringLiteral("gesetzliche Erben"));
    p.post();
    // With a beneficiary for the pension too, nothing is left to report, and the call succeeds
    // without a message.
    EXPECT_TRUE(dm->BezugsrechtCheck());
    EXPECT_TRUE(direct.texts().isEmpty());
}

TEST_F(UnfallChecks, BeneficiaryStaysOnceAnOrderNumberExists)
{
    Antrag({{"Auftragsnummer", QStringLiteral("20250203-12345-01-0905")}});
    // This person has neither death benefit nor pension. Without the order number the check would
    // replace "Ehefrau" with "entfällt", as in the test before.
    AddPerson({{"BezugsrechtTod", QStringLiteral("Ehefrau")}});
    EXPECT_TRUE(dm->BezugsrechtCheck());
    EXPECT_EQ(dm->Personendaten.fieldByName("BezugsrechtTod").asString(), QStringLiteral("Ehefrau"));
}

TEST_F(UnfallChecks, NameCheckTestsEveryPerson)
{
    AddPerson({{"name", QStringLiteral("Muster")}, {"vorname", QStringLiteral("Max")}});
    // A first name made only of blanks counts as missing.
    AddPerson({{"name", QStringLiteral("Muster")}, {"vorname", QStringLiteral("  ")}});
    AddPerson({{"name", QString()}, {"vorname", QStringLiteral("Erika")}});
    EXPECT_FALSE(dm->PersonenNamenCheck());
    // Unlike the beneficiary check this one does not stop at the first failure: persons 2 and 3
    // each get a message, in row order.
    EXPECT_EQ(direct.texts(), (QStringList{QStringLiteral("Für Person 2 müssen Vor- und Nachnamen erfasst werden!"),
                                           QStringLiteral("Für Person 3 müssen Vor- und Nachnamen erfasst werden!")}));
    // The position is still the last added person, so the walk through the table leaves it
    // unchanged.
    EXPECT_EQ(dm->Personendaten.recNo(), 3);
    // Shown directly, also while the window's messages are off.
    dm->ShowMessages = false;
    direct.clear();
    EXPECT_FALSE(dm->PersonenNamenCheck());
    EXPECT_EQ(direct.texts().size(), 2);
    EXPECT_TRUE(viewer.messages.isEmpty());
}

TEST_F(UnfallChecks, HealthQuestionsAndInactivePersons)
{
    AddPerson({{"SorglosPaket", 1}, {"Mitwirkungsanteil", 2}});
    AddPerson({{"SorglosPaket", 1}, {"Mitwirkungsanteil", 3}});
    AddPerson({{"SorglosPaket", 0}, {"Mitwirkungsanteil", 2}});
    AddPerson({{"SorglosPaket", 2}, {"Mitwirkungsanteil", 2}});
    // Mitwirkungsanteil 2 is the entry "100 % (Mit Gesundheitsfragen)" in lut_Mitwirkungsanteil.
    // Three of the four persons have it, one of them with SorglosPaket 0, and the expected result
    // is 2.
    EXPECT_EQ(dm->CheckGesundheitsfragen(), 2);
    EXPECT_FALSE(dm->CheckInaktivePersonen());
    MemTable& p = dm->Personendaten;
    p.setRecNo(2);
    p.edit();
    // Set but not yet posted when the check runs.
    p.fieldByName("IstInaktiv").setValue(1);
    EXPECT_TRUE(dm->CheckInaktivePersonen()) << "the person being edited counts";
    p.post();
    // The check must neither end the pending edit nor move off the person, or the post would hit
    // another record.
    EXPECT_EQ(p.recNo(), 2);
}

// The premium check before issuing: every active person needs a premium, an inactive
// one does not, and a record whose persons are all inactive has no premium at all.
TEST_F(UnfallChecks, PremiumCheckBeforeIssueAsksNoPremiumOfInactivePersonsButAWholeOne)
{
    // Group and occupation have defaults, so a row gives them only where they are what is missing.
    struct Pn {
        int inaktiv;
        int grundinvaliditaet;   // 0: no benefit, hence no premium
        int gruppe = 1;          // risk group
        const char* taetigkeit = "Angestellter";
    };
    struct Case {
        const char* name;
        std::vector<Pn> personen;
        // Describes the state the case is meant to create and is verified before the check itself
        // runs.
        bool gesamtNull;       // the yearly total is 0,00
        bool ok;
        const char* meldung;   // null: none
    };
    const Case cases[] = {
        {"every person priced", {{0, 50}, {0, 80}}, false, true, nullptr},
        {"an inactive person without premium", {{0, 50}, {1, 0}}, false, true, nullptr},
        {"an active person without premium", {{0, 50}, {0, 0}}, false, false,
         "Für Person 2 fehlen die Leistungen, daher ist kein Beitrag berechnet. Die Police kann nicht erstellt werden!"},
        // What is missing is named: a risk group without an occupation lacks the occupation,
        // as does an occupation without a risk group.
        {"a risk group without an occupation", {{0, 50}, {0, 0, 1, ""}}, false, false,
         "Für Person 2 fehlen der Beruf und die Leistungen, daher ist kein Beitrag berechnet. Die Police kann nicht "
         "erstellt werden!"},
        {"benefits, an occupation and no risk group", {{0, 50}, {0, 50, 0, "Angestellter"}}, false, false,
         "Für Person 2 fehlt der Beruf, daher ist kein Beitrag berechnet. Die Police kann nicht erstellt werden!"},
        {"an occupation without a risk group", {{0, 50}, {0, 0, 0, "Angestellter"}}, false, false,
         "Für Person 2 fehlen der Beruf und die Leistungen, daher ist kein Beitrag berechnet. Die Police kann nicht "
         "erstellt werden!"},
        {"every person inactive", {{1, 50}, {1, 0}}, true, false,
         "Der Jahresbeitrag ist 0,00 €, es fehlen Angaben zum Beitrag. Die Police kann nicht erstellt werden!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dm->Personendaten.emptyTable();
        // Written with the rules off, so that a group without an occupation, or the reverse, stays
        // as given.
        for (const Pn& p : c.personen)
            AddPerson({{"gefahrengruppe", p.gruppe}, {"taetigkeit", QString::fromUtf8(p.taetigkeit)},
                       {"grundinvaliditaet", p.grundinvaliditaet}, {"IstInaktiv", p.inaktiv}});
        // Calculates the premiums and the yearly total from the persons just added. Messages are
        // cleared afterwards, so that only those of the check are compared.
        dm->RefreshAll();
        // Compares two truth values: the total must be zero exactly where the case says so. Only
        // the case with all persons inactive expects it, and there the message speaks of the total
        // instead of naming a person.
        ASSERT_EQ(A("GesamtsummeJahr") == 0.0, c.gesamtNull) << A("GesamtsummeJahr");
        viewer.messages.clear();
        direct.clear();
        EXPECT_EQ(dm->CheckPolicierungBeitrag(), c.ok);
        // The full list is compared, so a second message or one for an inactive person fails the
        // case too.
        EXPECT_EQ(AllMessages(), c.meldung ? QStringList{QString::fromUtf8(c.meldung)} : QStringList{});
    }
}

TEST_F(UnfallChecks, ApplicantVariant)
{
    // With no persons there is nobody to match, and the answer is 0.
    EXPECT_EQ(dm->CheckIstAntragstellerPremium(), 0);
    Antrag({{"name", QStringLiteral("Muster")}, {"vorname", QStringLiteral("Erika")}, {"geburtsdatum", D(1980, 5, 1)}});
    // Shares only the surname with the applicant, so the variant 2 given here must not be
    // returned.
    AddPerson({{"name", QStringLiteral("Muster")}, {"vorname", QStringLiteral("Max")}, {"Geburtsdatum", D(1979, 1, 1)}},
              2);
    AddPerson({{"name", QStringLiteral("Muster")}, {"vorname", QStringLiteral("Erika")}, {"Geburtsdatum", D(1980, 5, 1)}},
              4);
    // The table stands on the other person, so the 4 has to come from a search and not from the
    // current record.
    dm->Personendaten.first();
    EXPECT_EQ(dm->CheckIstAntragstellerPremium(), 4);
}

TEST_F(UnfallChecks, IssuableApplicationPassesWithoutAMessage)
{
    Issuable();
    // The baseline for the failure tests: as the unchanged application passes silently, a refusal
    // there can be put down to the one change made.
    EXPECT_TRUE(dm->CheckPolicierungDaten());
    EXPECT_TRUE(AllMessages().isEmpty()) << AllMessages().join(u'|').toStdString();
    EXPECT_TRUE(viewer.questions.isEmpty());
}

TEST_F(UnfallChecks, EachIssueStepFailsAloneWithItsMessage)
{
    struct Case {
        const char* name;
        // Spoils one thing and runs after Issuable has set up everything else.
        std::function<void()> change;
        const char* meldung;
    };
    const Case cases[] = {
        {"no broker number", [this] { Makler("VM_Nr", QStringLiteral("  ")); },
         "Es ist keine VM-Nr. vorhanden!"},
        {"invalid broker number", [this] { Makler("VM_Nr", QStringLiteral("00000-00")); },
         "Die VM-Nr. ist ungültig!"},
        {"no clerk name",
         [this] {
             MemTable& sb = start->Sachbearbeiter;
             sb.edit();
             sb.fieldByName("Name").setValue(QString());
             sb.post();
         },
         "Die Sachbearbeiterdaten sind unvollständig!"},
        {"no applicant name",
         [this] { Antrag({{"name", QString()}, {"vorname", QString()}}); },
         "Die Antragstellerdaten sind unvollständig!"},
        {"direct debit without SEPA date", [this] { Antrag({{"SEPA_Datum", QVariant()}}); },
         "Es muss ein SEPA-Datum angegeben werden!"},
        {"issue reason data",
         [this] { Antrag({{"Ausfertigungsgrund", 12}, {"VertragsendeManuell", QVariant()}}); },
         "Es muss ein manuelles Vertragsende angegeben werden!"},
        {"no source", [this] { Antrag({{"Quelle", 0}}); }, "Es muss eine Antragsquelle angegeben werden!"},
        {"no house number", [this] { Antrag({{"Adresse", QStringLiteral("Hauptstraße")}}); },
         "Für den Antragsteller muss eine Hausnummer angegeben werden!"},
        {"contract ends before it starts", [this] { Antrag({{"VertragsendeManuell", D(2025, 2, 1)}}); },
         "Das Vertragsende liegt vor dem Vertragsbeginn; Bitte prüfen!"},
        {"mixed variant classes",
         [this] {
             MemTable& p = dm->Personendaten;
             // The last person is in group 2 and goes from variant 2 to 3 while the first keeps 2,
             // which mixes the variant classes without mixing the groups.
             p.last();
             p.edit();
             // IsLoading covers just the one assignment, so that the variant rules do not react
             // and alter more than this field.
             dm->IsLoading = true;
             p.fieldByName("ZusatzpaketPremium").setValue(3);
             dm->IsLoading = false;
             p.post();
         },
         "Alle Personen müssen entweder die Variante [Standard] oder [Exclusiv/Premium] verwenden!"},
    };
    for (const Case& c : cases) {
        // Rebuilds the passing state, which also undoes the change of the case before.
        Issuable();
        viewer.messages.clear();
        // Cleared before the change and not after it, so a message raised by the change itself
        // would also show up in the comparison.
        direct.clear();
        c.change();
        EXPECT_FALSE(dm->CheckPolicierungDaten()) << c.name;
        EXPECT_EQ(AllMessages(), QStringList{QString::fromUtf8(c.meldung)}) << c.name;
        // These steps refuse outright; none of them may turn into a question the user could answer
        // with Yes.
        EXPECT_TRUE(viewer.questions.isEmpty()) << c.name;
    }
}

TEST_F(UnfallChecks, FirstFailingStepWins)
{
    Issuable();
    // Four faults at once: broker number, clerk, applicant name and source. Only the first in the
    // order of the steps may be reported.
    Makler("VM_Nr", QStringLiteral("00000-00"));
    Antrag({{"name", QString()}, {"vorname", QString()}, {"Quelle", 0}});
    // Here the clerk record is missing altogether, where the single-fault test has a record with
    // an empty name; both give the same message.
    start->Sachbearbeiter.emptyTable();
    EXPECT_FALSE(dm->CheckPolicierungDaten());
    EXPECT_EQ(AllMessages(), QStringList{QStringLiteral("Die VM-Nr. ist ungültig!")});

    viewer.messages.clear();
    Makler("VM_Nr", QStringLiteral("12345-01"));
    EXPECT_FALSE(dm->CheckPolicierungDaten());
    // Applicant and source are still faulty, but the clerk comes before them.
    EXPECT_EQ(AllMessages(), QStringList{QStringLiteral("Die Sachbearbeiterdaten sind unvollständig!")});
}

TEST_F(UnfallChecks, IssueQuestionsNeedAYes)
{
    const QString maklerFrage = QStringLiteral("Die Maklerdaten sind unvollständig. Trotzdem fortfahren?");
    const QString personFrage = QStringLiteral("Sie haben noch keine Person für die Adressänderung ausgewählt. Daher "
                                               "wird der Versicherungsnehmer verwendet. Fortfahren?");
    // Clears both Name and Firma of the broker and drops the questions recorded so far, so that
    // each part of the test sees only its own. Answers are not cleared here; each part assigns the
    // ones it needs.
    auto unvollstaendig = [&] {
        Issuable();
        Makler("Name", QString());
        Makler("Firma", QString());
        viewer.questions.clear();
    };

    unvollstaendig();
    viewer.answers = {false};
    EXPECT_FALSE(dm->CheckPolicierungDaten());
    EXPECT_EQ(viewer.questions, QStringList{maklerFrage});
    // A No ends the check without a further message, as the user made that choice.
    EXPECT_TRUE(AllMessages().isEmpty());

    unvollstaendig();
    viewer.answers = {true};
    EXPECT_TRUE(dm->CheckPolicierungDaten());

    // The pool's own broker number ([Makler] PoolVMNr) needs no broker name; without the
    // setting nobody is exempt.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ini = dir.filePath(QStringLiteral("zelvanto24.ini"));
    const struct {
        const char* what;
        QByteArray einstellung;   // the settings file's text
        const char* vmNr;
        // Whether the question about the broker data is expected. Blanks around the number are
        // ignored on both sides: in the setting in the first row, in the broker's record in the
        // second.
        bool gefragt;
    } pool[] = {
        {"own number", "[Makler]\nPoolVMNr= 47110-00 \n", "47110-00", false},
        {"own number with blanks", "[Makler]\nPoolVMNr=47110-00\n", " 47110-00 ", false},
        {"another number", "[Makler]\nPoolVMNr=47110-00\n", "47110-01", true},
        {"setting empty", "[Makler]\nPoolVMNr=\n", "10000-00", true},
        {"no setting", "", "10000-00", true},
    };
    for (const auto& c : pool) {
        SCOPED_TRACE(c.what);
        QFile f(ini);
        // WriteOnly empties an existing file, so each case starts with its own text only.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.einstellung);
        f.close();
        // Set after the file is closed, so that the settings are read from the finished text.
        Settings::setFilePath(ini);
        unvollstaendig();
        // Must follow unvollstaendig, because Issuable inside it sets the number back to 12345-01.
        Makler("VM_Nr", QString::fromLatin1(c.vmNr));
        viewer.answers = {false};
        // The scripted answer is No, so the check succeeds exactly when the question is not asked.
        EXPECT_EQ(dm->CheckPolicierungDaten(), !c.gefragt);
        EXPECT_EQ(viewer.questions, c.gefragt ? QStringList{maklerFrage} : QStringList{});
        // Back to the default path, so that the later parts do not depend on this temporary file.
        Settings::setFilePath(QString());
    }

    // A question the window does not show is no Yes.
    unvollstaendig();
    dm->ShowMessages = false;
    EXPECT_FALSE(dm->CheckPolicierungDaten());
    // The empty list is what proves the point: defaultAnswer is also No, so the refusal alone
    // would not show that the window was never asked.
    EXPECT_TRUE(viewer.questions.isEmpty());
    dm->ShowMessages = true;

    // Address change without the person it is for.
    Issuable();
    // Both dates are filled in, so the missing person is the only thing left open.
    Antrag({{"Ausfertigungsgrund", 17}, {"Eingangsdatum", D(2025, 2, 1)}, {"AenderungAb", D(2025, 3, 1)},
            {"Police_Fuer_Person", QString()}});
    viewer.questions.clear();
    viewer.answers = {false};
    EXPECT_FALSE(dm->CheckPolicierungDaten());
    EXPECT_EQ(viewer.questions, QStringList{personFrage});
    viewer.questions.clear();
    viewer.answers = {true};
    // A Yes lets the remaining steps run, and they pass.
    EXPECT_TRUE(dm->CheckPolicierungDaten()) << AllMessages().join(u'|').toStdString();
}

TEST_F(UnfallChecks, IssueRefusalIsShownWhileTheWindowsMessagesAreOff)
{
    Issuable();
    Antrag({{"Quelle", 0}});
    // A refusal needs no answer, so with the window's messages off it is not dropped like a
    // question but takes the direct channel; the user still learns why nothing was issued.
    dm->ShowMessages = false;
    EXPECT_FALSE(dm->CheckPolicierungDaten());
    EXPECT_TRUE(viewer.messages.isEmpty());
    EXPECT_EQ(direct.texts(), QStringList{QStringLiteral("Es muss eine Antragsquelle angegeben werden!")});
}

}  // namespace zl24::test
