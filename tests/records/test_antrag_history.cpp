// The version history against the reference server's demo contracts: the versions and
// the caption, the delete entry by versions, right and row (again after each delete),
// the shown version's row in lime green, the changed values following the row, and the
// chosen version's id.
#include <ostream>
#include "records_fixture.h"
#include "support/waits.h"

#include "platform/rest/restclient.h"
#include "platform/system/inputgate.h"
#include "platform/widgets/dbgrid.h"
#include "records/u_antrag_history.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QSplitter>
#include <QTest>

using namespace zl24;
using namespace zl24::test;

namespace {

// Values are read as 64-bit numbers in row order; an id such as 5000000001 would not fit into an
// int.
QList<qint64> Column(MemTable& t, const char* field)
{
    QList<qint64> out;
    for (int r = 0; r < t.recordCount(); ++r)
        out << t.rowValue(r, t.fieldByName(QLatin1String(field)).index()).toLongLong();
    return out;
}

// Keeps the row order and any duplicates; the callers ask only whether a name is contained.
QStringList ChangedFields(MemTable& t)
{
    QStringList out;
    for (int r = 0; r < t.recordCount(); ++r)
        out << t.rowValue(r, t.fieldByName(QStringLiteral("Feld")).index()).toString();
    return out;
}

}  // namespace

class History : public RecordsTest {
protected:
    // AntragID has to be set before init(), which asks the server for the versions of that
    // contract, so a clerk must be logged in first. The window is loaded but not shown; tests that
    // need pixels or clicks call show() themselves.
    std::unique_ptr<TF_AntragHistory> Open(qint64 shown)
    {
        auto d = std::make_unique<TF_AntragHistory>();
        d->AntragID = shown;
        d->init();
        return d;
    }
    // Found by object name. The result is null if the action is missing, and callers dereference
    // it without asking.
    static QAction* Loeschen(TF_AntragHistory& d) { return d.findChild<QAction*>(QStringLiteral("mi_loeschen")); }
};

TEST_F(History, FormIsBoundAndHasItsControls)
{
    // Neither a login nor init() is needed here, as only the form itself is looked at.
    TF_AntragHistory d;
    EXPECT_TRUE(d.BindingProblems().isEmpty()) << d.BindingProblems().join(u'|').toStdString();
    EXPECT_EQ(Control<DbGridView>(&d, "grid_historie")->dataSource(), &d.ds_antrag_history);
    EXPECT_EQ(Control<DbGridView>(&d, "grid_aenderungen")->dataSource(), &d.ds_antrag_aenderungen);
    Control<QSplitter>(&d, "splitter");
    EXPECT_EQ(Control<QPushButton>(&d, "b_laden")->text(), QStringLiteral("Vorgang laden"));
    EXPECT_TRUE(Control<QPushButton>(&d, "b_laden")->isDefault());
    EXPECT_EQ(Control<QPushButton>(&d, "b_abbrechen")->text(), QStringLiteral("Abbrechen"));
    Control<QMenu>(&d, "pm_historie");
    EXPECT_EQ(Control<QAction>(&d, "mi_loeschen")->text(), QStringLiteral("Löschen"));
    EXPECT_EQ(d.size(), QSize(1107, 575));
    EXPECT_TRUE(d.HistoryGrid()->hasFilterRow());
    EXPECT_FALSE(d.ChangesGrid()->hasFilterRow());
}

TEST_F(History, VersionsCaptionColumnsAndCount)
{
    LoginAs(kMueller);
    auto d = Open(1012);
    // LoginAs clears the recorded calls, so this list holds just what opening the window sent: one
    // call with the id of the shown version.
    EXPECT_EQ(Args(QStringLiteral("GetAntragHistory")), (QList<QJsonArray>{{1012}}));
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Übersicht Historie [RN200101]"));
    // The newest id is enough to get the whole chain, oldest first. Other tests rely on this order
    // when they take row 0 for 1010.
    EXPECT_EQ(Column(d->q_antrag_history, "Antrag_ID"), (QList<qint64>{1010, 1011, 1012}));
    DbGridView* g = d->HistoryGrid();
    // The id is hidden from the user but stays in the table, where the delete and the choice of a
    // version need it.
    EXPECT_FALSE(g->isColumnVisible(QStringLiteral("Antrag_ID")));
    const std::pair<const char*, const char*> captions[] = {
        {"IsCurAntrag", ""}, {"VorgangsNr", "Vorgangs-Nr."}, {"VertragsBeginn", "Änderung ab"},
        {"Status_TXT", "Bearbeitungsstatus"}, {"VertragsStatus_TXT", "Vertragsstatus"},
        {"Datum_GiltAb", "Vorgang gültig ab"}, {"Bearbeitet_Von", "Bearbeitung von"},
        {"GesamtsummeJahr", "Beitrag Jährlich"}};
    for (auto [field, caption] : captions)
        EXPECT_EQ(g->columnCaption(QLatin1String(field)), QString::fromUtf8(caption)) << field;
    // Grid rows count from 0, so row 2 is the third version, 1012.
    EXPECT_EQ(g->cellText(2, QStringLiteral("GesamtsummeJahr")), QStringLiteral("575,11 €"));
    EXPECT_EQ(g->summaryText(QStringLiteral("VorgangsNr")), QStringLiteral("Anzahl: 3"));
    EXPECT_EQ(d->ChangesGrid()->columnCaption(QStringLiteral("WertNeu")), QStringLiteral("Neuer Wert"));
}

// ---------------------------------------------------------------------------------
struct DeleteCase {
    const char* name;
    qint64 shown;         // the newest version, as the window shows it
    int versions;
    // True logs in kMueller, who may delete, false kSchmidt, who may not.
    bool right;
    bool enabled;         // "Löschen" on the first (oldest) row
    // Read only when `enabled` is true, because the test ends earlier otherwise.
    bool enabledAfter;    // after that row was deleted
};
// googletest finds this overload by the argument type and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const DeleteCase& c, std::ostream* os) { *os << c.name; }


class HistoryDelete : public History, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(HistoryDelete, DecidedByVersionsRightAndRowAgainAfterEachDelete)
{
    const DeleteCase c = GetParam();
    // Called before the first assertion that could end the test, so that TearDown restarts the
    // server and the next case finds its versions again.
    ChangesServer();
    LoginAs(c.right ? kMueller : kSchmidt);
    auto d = Open(c.shown);
    ASSERT_EQ(d->q_antrag_history.recordCount(), c.versions);
    // The window starts on the oldest version. recNo counts from 1, unlike the rows of the grid.
    ASSERT_EQ(d->q_antrag_history.recNo(), 1);
    EXPECT_EQ(Loeschen(*d)->isEnabled(), c.enabled);

    // The version the window shows never goes.
    ASSERT_TRUE(d->q_antrag_history.locate(QStringLiteral("Antrag_ID"), c.shown));
    // Moving the row alone must decide the action anew; first() below checks the way back.
    EXPECT_FALSE(Loeschen(*d)->isEnabled());
    d->q_antrag_history.first();
    EXPECT_EQ(Loeschen(*d)->isEnabled(), c.enabled);
    if (!c.enabled) {
        // A disabled QAction emits nothing on trigger(), so no call may reach the server.
        Loeschen(*d)->trigger();
        EXPECT_TRUE(Args(QStringLiteral("DelAntragAdmin")).isEmpty());
        return;
    }
    // Noted before the delete, since afterwards the current row is a different version.
    const qint64 oldest = d->q_antrag_history.fieldByName(QStringLiteral("Antrag_ID")).asLargeInt();
    Loeschen(*d)->trigger();
    // value(0) yields an empty string when no message came, so a missing question fails the check
    // instead of reading past the list.
    EXPECT_EQ(messages.texts().value(0), QStringLiteral("Soll der Vorgang wirklich gelöscht werden?"));
    EXPECT_EQ(Args(QStringLiteral("DelAntragAdmin")), (QList<QJsonArray>{{oldest, false}}));
    EXPECT_EQ(d->q_antrag_history.recordCount(), c.versions - 1);
    // With three versions, 1010 goes and 1011 becomes the oldest, which may still be deleted. With
    // two, only the shown version is left and the action goes off.
    EXPECT_EQ(Loeschen(*d)->isEnabled(), c.enabledAfter);
}

// Each count of versions is run with and without the right. The names become part of the test
// names, so they must be unique and may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryDelete,
    ::testing::Values(DeleteCase{"OneVersionWithRight", 1020, 1, true, false, false},
                      DeleteCase{"OneVersionWithoutRight", 1020, 1, false, false, false},
                      DeleteCase{"TwoVersionsWithRight", 1091, 2, true, true, false},
                      DeleteCase{"TwoVersionsWithoutRight", 1091, 2, false, false, false},
                      DeleteCase{"ThreeVersionsWithRight", 1012, 3, true, true, true},
                      DeleteCase{"ThreeVersionsWithoutRight", 1012, 3, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(History, RefusedDeleteKeepsTheRowAndShowsTheReason)
{
    LoginAs(kMueller);
    auto d = Open(1012);
    AddFault(QStringLiteral("DelAntragAdmin"), QStringLiteral("false"), QStringLiteral("Vorgang ist abgerechnet."));
    Loeschen(*d)->trigger();
    // The question comes before the refusal, hence the last message and not the first.
    EXPECT_EQ(messages.lastText(), QStringLiteral("Vorgang ist abgerechnet."));
    EXPECT_EQ(d->q_antrag_history.recordCount(), 3);
    EXPECT_TRUE(Loeschen(*d)->isEnabled());
}

// The end of the program asked for (a QEvent::Quit sent) while "Löschen" waits for the
// server, and a second "Löschen" from the wait: the window, modal as the search opens it,
// is not closed under the delete, the second one does nothing, and one version goes on
// the server. The window loses the row; then the program ends and closes it.
TEST_F(History, QuitDuringTheDeleteClosesNothingAndEndsTheProgramAfterIt)
{
    ChangesServer();
    LoginAs(kMueller);
    bool asked = false;
    bool keptDuring = false;
    // Stays -1 if the delete never returned or the window was no longer visible by then; 2 means
    // it ended in the open window.
    int rowsAfter = -1;
    RestConnection::setWaitHook([&](bool waiting, const QString& method) {
        // Acts once, at the start of the wait for the delete. Other calls, such as loading the
        // history, also wait and must not set it off.
        if (!waiting || method != QLatin1String("DelAntragAdmin") || asked)
            return;
        asked = true;
        // Put off to the event loop that runs during the wait, so the steps below happen while the
        // first delete is still open.
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<TF_AntragHistory*>(QApplication::activeModalWidget());
            // ASSERT leaves only this lambda; keptDuring then stays false and the test fails
            // further down.
            ASSERT_TRUE(d);
            Loeschen(*d)->trigger();   // the second one
            QEvent quit(QEvent::Quit);
            QCoreApplication::sendEvent(qApp, &quit);
            // Carries out pending deleteLater() calls now and not after the wait, so their effect
            // would also show during the delete.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            keptDuring = d->isVisible() && OperationScope::Running(d);
        });
    });
    // The hook is static and refers to local variables here; left in place it would reach dead
    // ones in the next test, even after a failed assertion.
    const auto noHook = qScopeGuard([] { RestConnection::setWaitHook({}); });
    // The window is opened from the program's event loop, so that its exec() is nested in that
    // loop and the end of the program has to get through both.
    QTimer::singleShot(0, [&] {
        auto d = Open(1012);
        ASSERT_EQ(d->q_antrag_history.recordCount(), 3);
        // Runs once exec() has started. With the window as context the call is dropped if the
        // window is gone first.
        QTimer::singleShot(0, d.get(), [&d, &rowsAfter] {
            Loeschen(*d)->trigger();
            // trigger() comes back only after the server has answered, so this sees the state
            // after the delete.
            rowsAfter = d->isVisible() ? d->q_antrag_history.recordCount() : -1;
        });
        d->exec();
    });
    const int rc = zl24::test::RunUntilTheProgramEnds();
    EXPECT_EQ(rc, 0) << "the program did not end";
    EXPECT_TRUE(asked);
    EXPECT_TRUE(keptDuring) << "the window was closed while its delete ran";
    EXPECT_EQ(rowsAfter, 2) << "the delete did not end in the window";
    // Exactly one question: the second "Löschen" must not even ask.
    EXPECT_EQ(messages.texts().join(u'|').toStdString(), "Soll der Vorgang wirklich gelöscht werden?");
    EXPECT_EQ(Args(QStringLiteral("DelAntragAdmin")).size(), 1);
    // A new window loads the versions again, which shows that the server lost one of the three
    // too, not just the first window's table.
    EXPECT_EQ(Open(1012)->q_antrag_history.recordCount(), 2);
}

// ---------------------------------------------------------------------------------

TEST_F(History, ShownVersionIsLimeGreenUnlessSelected)
{
    LoginAs(kSchmidt);
    // The middle version is shown while row 0 is selected, so the two colors fall on different
    // rows.
    auto d = Open(1011);
    d->resize(900, 500);
    d->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d.get(), zl24::test::kWaitMs));
    DbGridView* g = d->HistoryGrid();
    ASSERT_EQ(d->q_antrag_history.recNo(), 1);   // the oldest version is selected
    EXPECT_EQ(g->rowColor(1), TF_AntragHistory::ShownVersionColor());
    // An invalid color means that the row has none of its own.
    EXPECT_FALSE(g->rowColor(0).isValid());
    EXPECT_FALSE(g->rowColor(2).isValid());

    // Takes a point 3 pixels from the left edge at half height, to meet the background and not the
    // text. visualRect is in viewport coordinates, which is why the viewport is grabbed and not
    // the grid.
    auto pixel = [g](int row) {
        const QImage shot = g->viewport()->grab().toImage();
        const QRect r = g->visualRect(g->model()->index(row, g->columnOf(QStringLiteral("VorgangsNr"))));
        return shot.pixelColor(r.left() + 3, r.center().y());
    };
    EXPECT_EQ(pixel(1), TF_AntragHistory::ShownVersionColor());
    EXPECT_EQ(pixel(0), DbGridView::selectedBackground());
    // Record 2 is row 1, the green one; once selected, it must show the selection color instead.
    d->q_antrag_history.setRecNo(2);
    QApplication::processEvents();
    EXPECT_EQ(pixel(1), DbGridView::selectedBackground());
}

TEST_F(History, ChangedValuesFollowTheRow)
{
    LoginAs(kMueller);
    auto d = Open(1012);
    d->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d.get(), zl24::test::kWaitMs));
    // Opening and showing the window together ask just once, for the selected oldest version.
    EXPECT_EQ(Args(QStringLiteral("GetAntragChangedValues")), (QList<QJsonArray>{{1010}}));
    EXPECT_TRUE(d->q_antrag_aenderungen.isEmpty());   // the first version changed nothing

    // A click on the second version.
    DbGridView* g = d->HistoryGrid();
    const QRect r = g->visualRect(g->model()->index(1, g->columnOf(QStringLiteral("VorgangsNr"))));
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, r.center());
    // Only the last call is compared, because the one for 1010 is still in the record.
    EXPECT_EQ(LastArgs(QStringLiteral("GetAntragChangedValues")), QJsonArray{1011});
    const QStringList changed = ChangedFields(d->q_antrag_aenderungen);
    for (const char* f : {"plz", "ort", "Adresse", "Ausfertigungsgrund", "AenderungAb"})
        EXPECT_TRUE(changed.contains(QLatin1String(f))) << f << ": " << changed.join(u',').toStdString();
    // The name is the same in both versions, so it must not be listed as a change.
    EXPECT_FALSE(changed.contains(QStringLiteral("name")));

    // The keyboard moves on to the third.
    g->setFocus();
    QTest::keyClick(g, Qt::Key_Down);
    EXPECT_EQ(LastArgs(QStringLiteral("GetAntragChangedValues")), QJsonArray{1012});
    EXPECT_TRUE(ChangedFields(d->q_antrag_aenderungen).contains(QStringLiteral("GesamtsummeJahr")));
}

struct ChooseCase {
    const char* name;
    qint64 shown;
    // Counts from 0, oldest first.
    int row;          // -1: cancel
    qint64 result;
};
void PrintTo(const ChooseCase& c, std::ostream* os) { *os << c.name; }


class HistoryChoose : public History, public ::testing::WithParamInterface<ChooseCase> {};

TEST_P(HistoryChoose, ReturnsTheChosenVersionOrZero)
{
    const ChooseCase c = GetParam();
    LoginAs(kSchmidt);
    // Has to be set up before ShowAntragHistory, which blocks until the window is closed.
    OnModal<TF_AntragHistory>([&](TF_AntragHistory* d) {
        if (c.row < 0) {
            d->findChild<QPushButton*>(QStringLiteral("b_abbrechen"))->click();
            return;
        }
        // From grid row to record number: row 0 is record 1, which gives 1010 for the case
        // "Oldest".
        d->q_antrag_history.setRecNo(c.row + 1);
        d->findChild<QPushButton*>(QStringLiteral("b_laden"))->click();
    });
    EXPECT_EQ(ShowAntragHistory(c.shown), c.result);
}

// Both big ids are chosen once. Cut to 32 bits, 5000000002 would come back as 705032706, so a
// narrow type anywhere on the way fails here.
INSTANTIATE_TEST_SUITE_P(Cases, HistoryChoose,
                         ::testing::Values(ChooseCase{"Cancel", 1012, -1, 0}, ChooseCase{"Oldest", 1012, 0, 1010},
                                           ChooseCase{"BeyondThirtyTwoBits", kBigSecond, 1, kBigSecond},
                                           ChooseCase{"FirstBeyondThirtyTwoBits", kBigSecond, 0, kBigFirst}),
                         [](const auto& info) { return std::string(info.param.name); });
