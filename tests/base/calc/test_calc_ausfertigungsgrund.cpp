// The checks and corrections an issue reason demands, for every reason 0 to 28 with
// the dates filled or empty, over the reason list of the demo data.
#include "calc_fixture.h"

#include "base/d_start.h"
#include "platform/system/messages.h"

using namespace zl24;
using namespace zl24::test;

namespace {

// Compared as whole texts, so a changed wording in the module has to be changed here as well.
const QString kMsgVertragsende = QStringLiteral("Es muss ein manuelles Vertragsende angegeben werden!");
const QString kMsgEingang = QStringLiteral("Es muss ein Eingangsdatum angegeben werden!");
const QString kMsgAenderung = QStringLiteral("Es muss ein Änderung-Ab-Datum angegeben werden!");

// How the manual contract end is treated: Uebernehmen fills an empty one from the regular end,
// Pflicht refuses an empty one, and Beginn overwrites it with the contract's start even when it
// was filled.
enum class Ende { Nichts, Uebernehmen, Pflicht, Beginn };
// The same for the change date: BeginnWennLeer fills only an empty one, Vertragsende replaces it
// in any case with the regular contract end, not the manual one, and Pflicht refuses an empty one.
enum class Ab { Pflicht, BeginnWennLeer, Vertragsende, Nichts };

// What each reason demands, and whether its row in the list ends the contract.
struct Grund {
    int code;
    Ende ende;
    bool eingang;
    Ab ab;
    bool storno, widerruf;
};
// Row 13, for example, requires a manual end and a receipt date, sets the change date to the
// contract end and marks the contract as cancelled. SetUp also builds the module's reason list
// from this table, using the code and the last two flags.
const Grund kGruende[] = {
    {0, Ende::Nichts, false, Ab::BeginnWennLeer, false, false},
    {1, Ende::Nichts, false, Ab::Pflicht, false, false},
    {2, Ende::Nichts, false, Ab::Nichts, false, false},
    {3, Ende::Nichts, true, Ab::Pflicht, false, false},
    {4, Ende::Uebernehmen, true, Ab::Pflicht, false, false},
    {5, Ende::Nichts, true, Ab::Pflicht, false, false},
    {6, Ende::Uebernehmen, true, Ab::Pflicht, false, false},
    {7, Ende::Nichts, false, Ab::Nichts, false, false},
    {8, Ende::Uebernehmen, false, Ab::Nichts, false, false},
    {9, Ende::Nichts, false, Ab::Pflicht, false, false},
    {10, Ende::Nichts, false, Ab::Pflicht, false, false},
    {11, Ende::Nichts, false, Ab::Pflicht, false, false},
    {12, Ende::Pflicht, false, Ab::Vertragsende, true, false},
    {13, Ende::Pflicht, true, Ab::Vertragsende, true, false},
    {14, Ende::Beginn, false, Ab::Vertragsende, true, false},
    {15, Ende::Pflicht, false, Ab::Pflicht, true, false},
    {16, Ende::Beginn, true, Ab::Nichts, false, true},
    {17, Ende::Uebernehmen, true, Ab::Pflicht, false, false},
    {18, Ende::Uebernehmen, true, Ab::Pflicht, false, false},
    {19, Ende::Uebernehmen, false, Ab::Nichts, false, false},
    {20, Ende::Nichts, false, Ab::Nichts, false, false},
    {21, Ende::Uebernehmen, true, Ab::Vertragsende, true, false},
    {22, Ende::Uebernehmen, true, Ab::Pflicht, false, false},
    {23, Ende::Nichts, true, Ab::Pflicht, true, false},
    {24, Ende::Nichts, false, Ab::Pflicht, false, false},
    {25, Ende::Uebernehmen, true, Ab::Pflicht, false, false},
    {26, Ende::Uebernehmen, true, Ab::Pflicht, true, false},
    {27, Ende::Beginn, true, Ab::BeginnWennLeer, false, true},
    {28, Ende::Uebernehmen, true, Ab::Pflicht, true, false},
};

// All five dates differ, so a result shows which field it was taken from; the manual end of 30.09.
// in particular cannot be confused with the regular one of 31.12.
const TDateTime kBeginn = EncodeDate(2024, 1, 1);
const TDateTime kEnde = EncodeDate(2024, 12, 31);
const TDateTime kEndeManuell = EncodeDate(2024, 9, 30);
const TDateTime kEingang = EncodeDate(2024, 3, 5);
const TDateTime kAenderungAb = EncodeDate(2024, 4, 1);

struct Eingabe {
    const char* name;
    bool endeManuell, eingang, aenderungAb;
    int storniert;
};
// Other tests pick rows by index (0, 1, 4 and 5), so new rows belong at the end.
const Eingabe kEingaben[] = {
    {"all filled", true, true, true, 0},
    {"no manual end", false, true, true, 0},
    {"no receipt date", true, false, true, 0},
    {"no change date", true, true, false, 0},
    {"nothing filled", false, false, false, 0},
    {"all filled, already cancelled", true, true, true, 1},
};

// An empty QVariant makes Put clear the field, and it is also what the field's value is compared
// with afterwards.
QVariant Opt(bool filled, TDateTime value) { return filled ? QVariant(value) : QVariant(); }

class Ausfertigungsgrund : public ::testing::Test {
protected:
    void SetUp() override
    {
        module = std::make_unique<Tdm_start>(nullptr, false);
        MemTable& lut = module->lut_Ausfertigungsgrund;
        lut.open();
        // The values go in by position, so their order must match the columns of the list; the
        // last two are the flags that mark a contract as ended.
        for (const Grund& g : kGruende)
            lut.appendRowRaw({g.code, g.code, QStringLiteral("Grund %1").arg(g.code), 1, 1, 1, 1,
                              QStringLiteral("Dokument %1").arg(g.code), g.storno ? 1 : 0, g.widerruf ? 1 : 0});
        lut.first();
        MakeAntrag(antrag);
    }
    void Fill(int code, const Eingabe& e)
    {
        // Sets every field that the check reads or changes, so nothing from the previous case
        // carries over.
        Put(antrag, {{"Ausfertigungsgrund", code},
                     {"vertragsbeginn", kBeginn},
                     {"vertragsende", kEnde},
                     {"VertragsendeManuell", Opt(e.endeManuell, kEndeManuell)},
                     {"Eingangsdatum", Opt(e.eingang, kEingang)},
                     {"AenderungAb", Opt(e.aenderungAb, kAenderungAb)},
                     {"IstStornierung", e.storniert}});
    }
    // Leaves the list's current row on a reason that ends the contract.
    void CursorOnCancellation() { ASSERT_TRUE(module->lut_Ausfertigungsgrund.locate(QStringLiteral("ID"), 12)); }

    std::unique_ptr<Tdm_start> module;
    MemTable antrag;
    RecordingPresenter messages;
};

}  // namespace

// Runs 29 reasons with 6 inputs each, 174 cases. The first half of the loop works out the expected
// outcome from kGruende, the second calls the module and compares.
TEST_F(Ausfertigungsgrund, EveryReasonWithTheDatesFilledOrEmpty)
{
    for (const Grund& g : kGruende) {
        for (const Eingabe& e : kEingaben) {
            SCOPED_TRACE(QStringLiteral("Grund %1, %2").arg(g.code).arg(QLatin1String(e.name)).toStdString());
            Fill(g.code, e);
            messages.clear();

            // What the reason demands, step by step; a failed check ends the walk.
            QVariant endeManuell = Opt(e.endeManuell, kEndeManuell);
            QVariant aenderungAb = Opt(e.aenderungAb, kAenderungAb);
            int storniert = e.storniert;
            // Notes whether a correction was made before a check failed; the expected table state
            // at the end depends on it.
            bool geaendert = false;
            QString meldung;
            // The order of the steps counts: contract end, receipt date, change date, then the
            // flag. With nothing filled, reason 13 fails on the manual end alone, and the missing
            // receipt date is not reported.
            if (g.ende == Ende::Uebernehmen && !e.endeManuell) {
                endeManuell = kEnde;
                geaendert = true;
            } else if (g.ende == Ende::Beginn) {
                endeManuell = kBeginn;
                geaendert = true;
            } else if (g.ende == Ende::Pflicht && !e.endeManuell) {
                meldung = kMsgVertragsende;
            }
            // A correction made above is kept when this check fails: reason 4 with nothing filled
            // has already taken 31.12. as manual end when the receipt date is found missing.
            if (meldung.isEmpty() && g.eingang && !e.eingang)
                meldung = kMsgEingang;
            if (meldung.isEmpty()) {
                if (g.ab == Ab::BeginnWennLeer && !e.aenderungAb) {
                    aenderungAb = kBeginn;
                    geaendert = true;
                } else if (g.ab == Ab::Vertragsende) {
                    // Applies to a filled date too: for reason 12 with everything filled, 01.04.
                    // becomes 31.12.
                    aenderungAb = kEnde;
                    geaendert = true;
                } else if (g.ab == Ab::Pflicht && !e.aenderungAb) {
                    meldung = kMsgAenderung;
                }
            }
            if (meldung.isEmpty()) {
                // The flag is only ever raised here. A contract already cancelled stays so under a
                // reason without flags, such as 1.
                if (g.storno || g.widerruf)
                    storniert = 1;
                // Has to come after the general rule, because the row of reason 23 carries the
                // storno flag and would otherwise leave a 1.
                if (g.code == 23)
                    storniert = 0;
            }

            const bool ok = module->CorrectDataForAusfertigungsGrund(antrag);
            EXPECT_EQ(ok, meldung.isEmpty());
            // One message at most: the first failed check ends the work.
            EXPECT_EQ(messages.texts(), meldung.isEmpty() ? QStringList() : QStringList{meldung});
            EXPECT_EQ(antrag[QStringLiteral("VertragsendeManuell")].value(), endeManuell);
            EXPECT_EQ(antrag[QStringLiteral("AenderungAb")].value(), aenderungAb);
            EXPECT_EQ(antrag[QStringLiteral("IstStornierung")].asInteger(), storniert);
            // The receipt date is checked but not changed, whatever the reason.
            EXPECT_EQ(antrag[QStringLiteral("Eingangsdatum")].value(), Opt(e.eingang, kEingang));
            // Saved on success; after a failed check the corrections so far wait unsaved.
            const TableState state = ok || !geaendert ? TableState::Browse : TableState::Edit;
            EXPECT_EQ(antrag.state(), state);
            // Drops the unsaved corrections, so that the next Fill starts from a saved row.
            if (antrag.state() != TableState::Browse)
                antrag.cancel();
        }
    }
}

TEST_F(Ausfertigungsgrund, CancellationForNonPaymentOfTheFirstPremium)
{
    Fill(14, kEingaben[0]);
    ASSERT_TRUE(module->CorrectDataForAusfertigungsGrund(antrag));
    // The manual end of 30.09.2024 was filled and is still replaced by the start, 01.01.2024.
    EXPECT_EQ(antrag[QStringLiteral("VertragsendeManuell")].asDateTime(), kBeginn);
    EXPECT_EQ(antrag[QStringLiteral("AenderungAb")].asDateTime(), kEnde);
    EXPECT_EQ(antrag[QStringLiteral("IstStornierung")].asInteger(), 1);
    EXPECT_EQ(antrag.state(), TableState::Browse);
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST_F(Ausfertigungsgrund, StornoKeepsTheContractRunningThoughItsRowSaysCancelled)
{
    // Input 5 starts with the flag at 1, so the 0 below must have been written and cannot be just
    // the starting value.
    Fill(23, kEingaben[5]);
    ASSERT_TRUE(module->CorrectDataForAusfertigungsGrund(antrag));
    EXPECT_EQ(antrag[QStringLiteral("IstStornierung")].asInteger(), 0);
}

// A reason without a row in the list must not take the flags of whatever row was current.
TEST_F(Ausfertigungsgrund, UnknownReasonChangesNothing)
{
    for (int code : {99, 29, -1}) {
        SCOPED_TRACE(code);
        // With all dates empty, any date rule applied by mistake would show as a message or a
        // filled field.
        Fill(code, kEingaben[4]);
        // Row 12 carries the storno flag. If the module read the current row after a failed
        // search, IstStornierung would become 1.
        CursorOnCancellation();
        EXPECT_TRUE(module->CorrectDataForAusfertigungsGrund(antrag));
        EXPECT_EQ(antrag[QStringLiteral("IstStornierung")].asInteger(), 0);
        EXPECT_TRUE(antrag[QStringLiteral("VertragsendeManuell")].isNull());
        EXPECT_TRUE(antrag[QStringLiteral("AenderungAb")].isNull());
        EXPECT_EQ(antrag.state(), TableState::Browse);
        EXPECT_TRUE(messages.texts().isEmpty());
    }
}

// A reason above 28 with a row of its own takes no part in the date checks, but its
// row still marks the contract as ending.
TEST_F(Ausfertigungsgrund, ReasonAbove28WithARowOfItsOwn)
{
    // Only the last flag is set, so the 1 expected below comes from the widerruf column alone.
    module->lut_Ausfertigungsgrund.appendRowRaw(
        {40, 40, QStringLiteral("Sonderfall"), 1, 1, 1, 1, QStringLiteral("Sonderfall"), 0, 1});
    Fill(40, kEingaben[4]);
    EXPECT_TRUE(module->CorrectDataForAusfertigungsGrund(antrag));
    EXPECT_EQ(antrag[QStringLiteral("IstStornierung")].asInteger(), 1);
    EXPECT_TRUE(antrag[QStringLiteral("AenderungAb")].isNull());
    EXPECT_TRUE(messages.texts().isEmpty());
}

// Before the lookups are loaded no reason marks the contract; the date rules still hold.
TEST_F(Ausfertigungsgrund, WithoutTheReasonList)
{
    // A second module whose list this test does not fill, unlike the one from SetUp.
    Tdm_start bare(nullptr, false);
    Fill(12, kEingaben[0]);
    EXPECT_TRUE(bare.CorrectDataForAusfertigungsGrund(antrag));
    // Row 12 of the list would have set this to 1; the change date below is corrected all the
    // same.
    EXPECT_EQ(antrag[QStringLiteral("IstStornierung")].asInteger(), 0);
    EXPECT_EQ(antrag[QStringLiteral("AenderungAb")].asDateTime(), kEnde);

    // Fill also resets the change date that the first call saved. That call gave no message, so
    // the list below holds just the one from this run.
    Fill(12, kEingaben[1]);
    EXPECT_FALSE(bare.CorrectDataForAusfertigungsGrund(antrag));
    EXPECT_EQ(messages.texts(), QStringList{kMsgVertragsende});
}
