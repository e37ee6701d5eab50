// The application search against the reference server's demo records: which list each
// call loads, its caption and columns; the search text; choosing; the menu by the
// clerk's right; status changes, deletes and lock releases with the server's answers;
// the one dialog reused where the user left it; ids beyond 32 bits.
#include <ostream>
#include "records_fixture.h"

#include "platform/widgets/dbgrid.h"
#include "records/u_antrag_search.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

using namespace zl24;
using namespace zl24::test;

namespace {

// Gives the ids in ascending order, so comparisons against it do not depend on the order in which
// the server or the grid lists the rows. It reads the rows the table currently offers: after a
// search text is set, those are only the matching ones. Duplicates stay in the list, and ids are
// read as 64-bit values.
QList<qint64> Ids(MemTable& t)
{
    QList<qint64> ids;
    for (int r = 0; r < t.recordCount(); ++r)
        ids << t.rowValue(r, t.fieldByName(QStringLiteral("Antrag_ID")).index()).toLongLong();
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The columns a grid shows, by field, in their order.
QStringList ShownFields(const DbGridView* grid)
{
    // Hidden columns are left out, so a comparison with the constants below checks both the choice
    // of columns and their order.
    QStringList out;
    for (const GridColumn& c : grid->columns())
        if (grid->isColumnVisible(c.field))
            out << c.field;
    return out;
}

// Expected columns for applications. They carry the order number, where the policy list below
// starts with the member number and adds the contract columns.
const QStringList kApplicationColumns{
    "Status_Antrag", "Auftragsnummer", "Status_TXT", "Makler_VM_Nr", "Anzahl_Personen", "Makler_Name",
    "Name_Antragstelle_Gesamt", "AntragDatum", "VertragsBeginn_Real", "Letzte_Oeffnung", "GesamtsummeJahr"};
const QStringList kPolicyColumns{
    "MitgliedsNr_Gesamt", "Status_TXT", "VertragsStatus_TXT", "Status_Anzeige", "Quelle_TXT", "Makler_VM_Nr",
    "Anzahl_Personen", "Makler_Name", "Name_Antragstelle_Gesamt", "AntragDatum", "VertragsBeginn_Real", "Vertragsende",
    "Letzte_Oeffnung", "Letzte_Aenderung", "GesamtsummeJahr"};

// The list is taken by value, so the shared constant passed in stays unchanged for the other
// cases. A field that is not in the list changes nothing.
QStringList Without(QStringList list, const QString& field)
{
    list.removeAll(field);
    return list;
}

// The ids the server lists now (own source).
QList<qint64> ServerList(TZL24_ClientModule& client, TModulTyp modul, int typ)
{
    // Asks the server afresh instead of looking at the dialog's table, which shows whether a
    // change really arrived there. A null or empty list set gives no ids, just like a table
    // without rows.
    DataSetListPtr list = client.ZL24_ServerMethodsClient().GetAntraege(modul, typ, AQ_ZL24);
    return list && !list->isEmpty() ? Ids(*list->table(0)) : QList<qint64>();
}

// Moves the dialog's current record to the row of the id.
void GoTo(TF_AntragSearch* d, qint64 id)
{
    // A failed ASSERT leaves only this helper, not the calling test, which then goes on with
    // whatever record is current. The streamed id tells which row was not found.
    ASSERT_TRUE(d->mt_antraege.locate(QStringLiteral("Antrag_ID"), id)) << id;
}

}  // namespace

// Adds nothing to RecordsTest. It gives the tests their suite name and is the base of the two
// parameterised suites below.
class Search : public RecordsTest {};

// ---------------------------------------------------------------------------------

TEST_F(Search, FormIsBoundAndHasItsControls)
{
    // Built directly, without a login or a loaded list, so the checks below see the form as it is
    // constructed.
    TF_AntragSearch d;
    // The problems are joined into the failure message, so a broken binding is named in the test
    // output.
    EXPECT_TRUE(d.BindingProblems().isEmpty()) << d.BindingProblems().join(u'|').toStdString();
    EXPECT_EQ(Control<QLabel>(&d, "l_filter")->text(), QStringLiteral("Allgemeiner Filter:"));
    // The returned control is not used; only the lookup by name and type matters here.
    Control<QLineEdit>(&d, "e_filter");
    EXPECT_EQ(Control<DbGridView>(&d, "grid_antraege")->dataSource(), &d.ds_antraege);
    const std::pair<const char*, const char*> buttons[] = {
        {"b_aktualisieren", "Aktualisieren"}, {"b_auswahl", "Auswahl"}, {"b_abbrechen", "Abbrechen"}};
    for (auto [name, text] : buttons)
        EXPECT_EQ(Control<QPushButton>(&d, name)->text(), QString::fromUtf8(text));
    // In a Qt dialog the default button is the one that Return presses from an input field;
    // choosing from the search field with Return is tested further down.
    EXPECT_TRUE(Control<QPushButton>(&d, "b_auswahl")->isDefault());
    EXPECT_TRUE(Control<QPushButton>(&d, "b_auswahl")->font().bold());
    Control<QMenu>(&d, "pm_antraege");
    const std::pair<const char*, const char*> menus[] = {{"mi_bearbeitungsstatus", "Bearbeitungsstatus setzen"},
                                                         {"mi_vertragsstatus", "Vertragsstatus setzen"},
                                                         {"mi_sperre", "Datensatzsperre"}};
    for (auto [name, text] : menus)
        EXPECT_EQ(Control<QMenu>(&d, name)->title(), QString::fromUtf8(text));
    const std::pair<const char*, const char*> items[] = {
        {"mi_loeschen", "Löschen"},  {"mi_begleitschein", "Begleitschein erstellt"}, {"mi_policiert", "Policiert"},
        {"mi_bearbeitung", "Bearbeitung"}, {"mi_ruhend", "Ruhend"}, {"mi_lebend", "Lebend"},
        {"mi_storniert", "Storniert"}, {"mi_sperre_aufheben", "Sperre aufheben"}};
    // The captions are narrow literals with umlauts, so they have to be read as UTF-8. Read as
    // Latin-1, the "ö" of "Löschen" would become two characters and the comparison would fail.
    for (auto [name, text] : items)
        EXPECT_EQ(Control<QAction>(&d, name)->text(), QString::fromUtf8(text));
    EXPECT_EQ(d.size(), QSize(1400, 658));
    EXPECT_EQ(d.Grid()->emptyText(), QStringLiteral("Lade Daten ..."));
    EXPECT_TRUE(d.Grid()->hasFilterRow());
    EXPECT_EQ(DbGridView::filterRowHint(), QStringLiteral("Zum Filtern auf die entsprechende Spalte klicken"));
}

// ---------------------------------------------------------------------------------
struct ListCase {
    const char* name;
    TModulTyp modul;
    TAntragSearchMode mode;
    // In the cases below 0 asks for applications and 20 for policies.
    int typ;
    TAntragQuelle quelle;
    const char* method;
    // The exact JSON arguments of the one expected call. For GetAntraege they are module, type and
    // source: household policies of the own source are {1, 20, 1}, accident applications of the
    // comparison platform {0, 0, 2}.
    QJsonArray args;
    const char* caption;
    QStringList columns;
    // Must be written in ascending order, because it is compared with the sorted result of Ids.
    QList<qint64> ids;
};
// GoogleTest finds this overload through the type's namespace and prints the case name in its
// output instead of the raw bytes of the struct.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }


class SearchLists : public Search, public ::testing::WithParamInterface<ListCase> {};

TEST_P(SearchLists, MethodArgumentsCaptionColumnsAndRows)
{
    const ListCase c = GetParam();
    LoginAs(kMueller);
    // The lambda is registered before SelectAntrag, because that call blocks while the dialog is
    // open. It runs inside that time, and its last step has to close the dialog so that
    // SelectAntrag can return. Its captures by reference are valid since the test function is
    // still waiting.
    OnModal<TF_AntragSearch>([&](TF_AntragSearch* d) {
        EXPECT_EQ(d->windowTitle(), QString::fromUtf8(c.caption));
        EXPECT_EQ(ShownFields(d->Grid()), c.columns);
        EXPECT_EQ(Ids(d->mt_antraege), c.ids);
        EXPECT_EQ(d->Grid()->columnCaption(QStringLiteral("GesamtsummeJahr")), QStringLiteral("Beitrag Jährl."));
        d->findChild<QPushButton*>(QStringLiteral("b_abbrechen"))->click();
    });
    // Cancelling is reported as id 0, which callers can tell from a chosen application.
    EXPECT_EQ(SelectAntrag(c.modul, c.mode, c.typ, c.quelle), 0);
    // Holds one entry for each recorded call of this method, so the size check also catches a list
    // that is loaded twice.
    const QList<QJsonArray> calls = Args(QLatin1String(c.method));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0], c.args);
    // Exactly one show followed by one hide: the wait message must be gone again and may not
    // appear a second time.
    EXPECT_EQ(wait, (QStringList{QStringLiteral("show:Lade Daten vom Server ..."), QStringLiteral("hide")}));
}

// The special lists use their own server methods with fewer arguments: missing policies and
// duplicate numbers pass only the module, the dynamic increases pass nothing. Their type 20
// therefore never shows up in args, although they expect the policy columns. The lambda at the end
// turns the case name into the test name, so names must be unique and valid as identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchLists,
    ::testing::Values(
        ListCase{"AccidentApplications", mtRN24, ASM_NORMAL, 0, AQ_ZL24, "GetAntraege", {0, 0, 1}, "Auswahl - Antrag",
                 kApplicationColumns, {1000, 1002}},
        ListCase{"AccidentComparisonPlatform", mtRN24, ASM_NORMAL, 0, AQ_MRMONEY, "GetAntraege", {0, 0, 2},
                 "Auswahl - Antrag", kApplicationColumns, {1001}},
        ListCase{"AccidentPolicies", mtRN24, ASM_NORMAL, 20, AQ_ZL24, "GetAntraege", {0, 20, 1}, "Auswahl - Police",
                 kPolicyColumns, {1012, 1020, 1021, 1030, 1040, 1050, 1060, 1061, 1062, kBigSecond}},
        // The number of persons is the accident product's only.
        ListCase{"HouseholdPolicies", mtKX24, ASM_NORMAL, 20, AQ_ZL24, "GetAntraege", {1, 20, 1}, "Auswahl - Police",
                 Without(kPolicyColumns, "Anzahl_Personen"), {1070, 1071, 1091}},
        ListCase{"LiabilityApplications", mtWD24, ASM_NORMAL, 0, AQ_ZL24, "GetAntraege", {2, 0, 1}, "Auswahl - Antrag",
                 Without(kApplicationColumns, "Anzahl_Personen"), {1004}},
        ListCase{"MissingPolicies", mtRN24, ASM_FEHLENDE_POLICEN, 20, AQ_ZL24, "GetAntraegeKeinePolice", {0},
                 "Auswahl - Vorgänge mit fehlendem Policendruck", kPolicyColumns, {1012, 1062}},
        ListCase{"DynamicIncreases", mtRN24, ASM_NOTWENDIGE_DYN, 20, AQ_ZL24, "GetAntraegeNotwendigeDynamisierung", {},
                 "Auswahl - Vorgänge mit Dynamisierung und baldigen Ende", kPolicyColumns, {1040}},
        ListCase{"DuplicateMemberNumbers", mtRN24, ASM_DOPPELTE_MITGLIEDSNUMMERN, 20, AQ_ZL24,
                 "GetAntraegeDoppelteMitgliedsnummern", {0}, "Auswahl - Vorgänge mit doppelten Mitgliedsnummern",
                 kPolicyColumns, {1020, 1021}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Search, RowsOfTheCallersTableWithoutAServerList)
{
    LoginAs(kMueller);
    // A table with just three fields, far fewer than a server list has. The dialog has to cope
    // with the columns that are absent.
    MemTable own(QStringLiteral("abweichungen"));
    own.setFieldDefs({{QStringLiteral("Antrag_ID"), FieldType::Int64},
                      {QStringLiteral("MitgliedsNr_Gesamt"), FieldType::String, 50},
                      {QStringLiteral("VM_Nr_Bestand"), FieldType::String, 30}});
    own.open();
    own.appendRowRaw({qint64(1030), QStringLiteral("RN100001"), QStringLiteral("12345-01")});
    own.appendRowRaw({kBigSecond, QStringLiteral("RN700701"), QStringLiteral("55555-02")});
    OnModal<TF_AntragSearch>([&](TF_AntragSearch* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Auswahl - Vorgänge"));
        // The dialog's own table holds the rows of the caller's table, and the choice below is
        // made from there.
        EXPECT_EQ(Ids(d->mt_antraege), (QList<qint64>{1030, kBigSecond}));
        EXPECT_TRUE(d->Grid()->isColumnVisible(QStringLiteral("MitgliedsNr_Gesamt")));
        EXPECT_FALSE(d->Grid()->isColumnVisible(QStringLiteral("Auftragsnummer")));
        GoTo(d, kBigSecond);
        d->findChild<QPushButton*>(QStringLiteral("b_auswahl"))->click();
    });
    // The id beyond 32 bits comes back as it is.
    EXPECT_EQ(SelectAntragFromDataSet(mtRN24, own), kBigSecond);
    // The rows came from the caller, so not a single server call may have been recorded.
    EXPECT_TRUE(server->calls().isEmpty());
    // The dialog outlives this call, while the table is a local of the test. The pointer has to be
    // reset, otherwise the next use of the dialog would reach a destroyed table.
    EXPECT_EQ(AntragSearchDialog()->CustomDataSet, nullptr);
}

TEST_F(Search, BrokerDeviationsOfTheServerAsTheCallersTable)
{
    LoginAs(kMueller);
    int count = 0;
    // The count comes back through the reference parameter, separately from the rows, and both are
    // checked.
    DataSetListPtr list = client->ZL24_ServerMethodsClient().GetAntraegeAbweichendeVM_Nr(mtRN24, count);
    ASSERT_TRUE(list && !list->isEmpty());
    EXPECT_EQ(count, 1);
    OnModal<TF_AntragSearch>([&](TF_AntragSearch* d) {
        EXPECT_EQ(Ids(d->mt_antraege), QList<qint64>{1030});
        EXPECT_EQ(d->Grid()->cellText(0, QStringLiteral("Makler_VM_Nr")), QStringLiteral("99999-09"));
        d->findChild<QPushButton*>(QStringLiteral("b_auswahl"))->click();
    });
    // The list stays in scope for the whole call, since the dialog is handed a reference to its
    // table.
    EXPECT_EQ(SelectAntragFromDataSet(mtRN24, *list->table(0)), 1030);
}

// ---------------------------------------------------------------------------------
// The search text

TEST_F(Search, TextFiltersLiterallyInAnyCaseAndTheFirstMatchIsChosen)
{
    LoginAs(kMueller);
    OnModal<TF_AntragSearch>([&](TF_AntragSearch* d) {
        auto* e = d->findChild<QLineEdit*>(QStringLiteral("e_filter"));
        // A quote is a character like any other.
        e->setText(QStringLiteral("  d'AM "));
        // One input covers three rules: blanks around the text are ignored, upper and lower case
        // are equal, and the quote is matched literally.
        EXPECT_EQ(Ids(d->mt_antraege), QList<qint64>{1002});
        e->setText(QStringLiteral("x'y' OR 1=1 --"));
        // The text is compared as plain characters. Were it put into a filter expression
        // unescaped, "OR 1=1" could match every row or raise an error; here it matches none and no
        // message appears.
        EXPECT_TRUE(d->mt_antraege.isEmpty());
        EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'|').toStdString();
        // Two rows match: the first one shown is the current one.
        e->setText(QStringLiteral("rn-"));
        ASSERT_EQ(d->mt_antraege.recordCount(), 2);
        // The grid counts rows from 0 and the table counts records from 1, so both lines mean the
        // same first row.
        EXPECT_EQ(d->Grid()->currentIndex().row(), 0);
        EXPECT_EQ(d->mt_antraege.recNo(), 1);
        // Read directly from row 0, because Ids sorts and would hide which row really comes first.
        const qint64 first = d->mt_antraege.rowValue(0, d->mt_antraege.fieldByName(QStringLiteral("Antrag_ID")).index()).toLongLong();
        EXPECT_EQ(d->mt_antraege.fieldByName(QStringLiteral("Antrag_ID")).asLargeInt(), first);
        // Return in the search field takes the current record without a click into the grid. The
        // dialog closes with it, so no reject is needed.
        QTest::keyClick(e, Qt::Key_Return);
    });
    EXPECT_EQ(SelectAntrag(mtRN24, ASM_NORMAL, 0, AQ_ZL24), 1002);   // the server lists the newest first
}

TEST_F(Search, PoliciesAreFoundByMemberNumberAlone)
{
    LoginAs(kMueller);
    OnModal<TF_AntragSearch>([&](TF_AntragSearch* d) {
        auto* e = d->findChild<QLineEdit*>(QStringLiteral("e_filter"));
        e->setText(QStringLiteral("rn-v-1040"));   // an order number
        // In the policy list the order number is not searched, so this text finds nothing.
        EXPECT_TRUE(d->mt_antraege.isEmpty());
        e->setText(QStringLiteral("rn2002"));
        EXPECT_EQ(Ids(d->mt_antraege), (QList<qint64>{1020, 1021}));
        // The footers count and add up only the rows that pass the search text: 2 rows with 535,09
        // € together, not the whole list.
        EXPECT_EQ(d->Grid()->summaryText(QStringLiteral("MitgliedsNr_Gesamt")), QStringLiteral("Anzahl: 2"));
        EXPECT_EQ(d->Grid()->summaryText(QStringLiteral("GesamtsummeJahr")), QStringLiteral("535,09 €"));
        e->clear();
        // Clearing the text brings all ten policies back, the same ten that the AccidentPolicies
        // case lists.
        EXPECT_EQ(d->mt_antraege.recordCount(), 10);
        d->reject();
    });
    EXPECT_EQ(SelectAntrag(mtRN24, ASM_NORMAL, 20, AQ_ZL24), 0);
}

TEST_F(Search, ApplicationsAreFoundByMemberNumberToo)
{
    // Comes before the login in each test here that writes to the server.
    ChangesServer();
    LoginAs(kMueller);
    // Two change applications to the member number RN200202, one to another number.
    QList<qint64> sent;
    for (const auto& [nr, auftrag] : {std::pair{"200202", "20250203-12345-01-0905"}, std::pair{"200202", "20250204-12345-01-1010"},
                                      std::pair{"200505", "20250205-12345-01-1111"}}) {
        // Prefix and number are sent as two fields, while the search below has to find them
        // joined, as in "rn200202".
        const QJsonObject antrag{{QStringLiteral("Quelle"), QStringLiteral("1")},
                                 {QStringLiteral("Antragsart"), QStringLiteral("2")},
                                 {QStringLiteral("Mitgliedsprefix"), QStringLiteral("RN")},
                                 {QStringLiteral("MitgliedsNr"), QString::fromLatin1(nr)},
                                 {QStringLiteral("Auftragsnummer"), QString::fromLatin1(auftrag)},
                                 {QStringLiteral("name"), QStringLiteral("Koch")}};
        // Filled by the call with the id the server assigned, so the test needs no fixed ids for
        // the new applications.
        qint64 id = 0;
        ASSERT_TRUE(client->ZL24_ServerMethodsClient().SendAntrag(mtRN24, antrag, QJsonArray(),
                                                                 QJsonObject{{QStringLiteral("VM_Nr"), QStringLiteral("12345-01")}},
                                                                 1, QStringLiteral("1234567890"), false, id, 0));
        sent << id;
    }
    OnModal<TF_AntragSearch>([&](TF_AntragSearch* d) {
        auto* e = d->findChild<QLineEdit*>(QStringLiteral("e_filter"));
        e->setText(QStringLiteral("rn200202"));
        // The first two sent share the number. Ids sorts ascending, so comparing in sending order
        // also relies on the server giving rising ids.
        EXPECT_EQ(Ids(d->mt_antraege), (QList<qint64>{sent[0], sent[1]}));
        // The order number still finds its application.
        e->setText(QStringLiteral("0205-12345"));
        // The text is a piece from the middle of "20250205-12345-01-1111". The other two contain
        // "0203-12345" and "0204-12345", so only the third one matches.
        EXPECT_EQ(Ids(d->mt_antraege), QList<qint64>{sent[2]});
        d->reject();
    });
    EXPECT_EQ(SelectAntrag(mtRN24, ASM_NORMAL, 0, AQ_ZL24), 0);
}

TEST_F(Search, ChoosingByButtonDoubleClickAndEnterInTheGrid)
{
    // This clerk lacks the delete right, so the test also shows that choosing does not depend on
    // it.
    LoginAs(kSchmidt);
    for (int way = 0; way < 3; ++way) {
        OnModal<TF_AntragSearch>([&](TF_AntragSearch* d) {
            // The dialog is the same object in all three rounds. An empty search text makes sure
            // that row 1050 is listed, whatever the field held before.
            d->findChild<QLineEdit*>(QStringLiteral("e_filter"))->clear();
            GoTo(d, 1050);
            DbGridView* grid = d->Grid();
            // Moving the table's record also moves the grid's current cell, which is where the
            // click and the key press below are aimed.
            const QModelIndex cell = grid->currentIndex();
            ASSERT_TRUE(cell.isValid());
            if (way == 0) {
                d->findChild<QPushButton*>(QStringLiteral("b_auswahl"))->click();
            } else if (way == 1) {
                // A double click: press and release, then the second press.
                const QPoint at = grid->visualRect(cell).center();
                // Item views receive mouse events on their viewport, and visualRect gives its
                // position in viewport coordinates. Sent to the grid itself, the click would miss
                // the cell.
                QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
                QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
            } else {
                grid->setFocus();
                QTest::keyClick(grid, Qt::Key_Return);
            }
        });
        // All three ways must return the same id; the streamed number tells which one failed: 0
        // button, 1 double click, 2 Return.
        EXPECT_EQ(SelectAntrag(mtRN24, ASM_NORMAL, 20, AQ_ZL24), 1050) << way;
    }
}

// ---------------------------------------------------------------------------------
// The menu

TEST_F(Search, MenuFollowsTheDeleteRight)
{
    for (const QString& clerk : {kMueller, kSchmidt}) {
        LoginAs(clerk);
        // Of the two clerks only this one has the right to delete, and the status items follow the
        // same right.
        const bool right = clerk == kMueller;
        OnModal<TF_AntragSearch>([&](TF_AntragSearch* d) {
            for (const char* name : {"mi_loeschen", "mi_begleitschein", "mi_policiert", "mi_bearbeitung", "mi_ruhend",
                                     "mi_lebend", "mi_storniert"})
                EXPECT_EQ(d->findChild<QAction*>(QLatin1String(name))->isEnabled(), right) << name << " " << clerk.toStdString();
            // Lifting a lock is offered to everyone; whose lock decides (below).
            EXPECT_TRUE(d->findChild<QAction*>(QStringLiteral("mi_sperre_aufheben"))->isEnabled());
            // The submenus are disabled as well as their items, so a clerk without the right
            // cannot even open them.
            for (const char* name : {"mi_bearbeitungsstatus", "mi_vertragsstatus"})
                EXPECT_EQ(d->findChild<QMenu*>(QLatin1String(name))->menuAction()->isEnabled(), right) << name;
            // Declined or without the right, nothing is changed on the server.
            GoTo(d, 1050);
            d->findChild<QAction*>(QStringLiteral("mi_sperre_aufheben"))->trigger();
            // Triggering a disabled action does nothing in Qt. For the clerk without the right no
            // question appears here, and the second queued answer stays unused.
            d->findChild<QAction*>(QStringLiteral("mi_loeschen"))->trigger();
            d->reject();
        });
        // The answers are queued before SelectAntrag opens the dialog, so they are ready when the
        // lambda triggers the items. The first belongs to the lock question, the second to the
        // delete question.
        messages.answer(MsgButton::No);
        messages.answer(MsgButton::No);
        SelectAntrag(mtRN24, ASM_NORMAL, 20, AQ_ZL24);
        EXPECT_TRUE(Args(QStringLiteral("ReleaseAntragLock")).isEmpty());
        EXPECT_TRUE(Args(QStringLiteral("DelAntragAdmin")).isEmpty());
    }
}

struct StatusCase {
    const char* item;
    // Selects which status is written: 0 the processing status, 1 the contract status. The codes
    // overlap, so only this tells {1062, 0, 20} "Policiert" from {1062, 1, 20} "lebend".
    int art;
    int code;
    // The row's field for the code. The field for the readable text has the same name with "_TXT"
    // appended, so "VertragsStatus" leads to "VertragsStatus_TXT".
    const char* codeField;
    const char* text;
};
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.item; }


// Runs the one test below for each status item of the menu.
class SearchStatus : public Search, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(SearchStatus, WrittenOnTheServerAndIntoTheRow)
{
    const StatusCase c = GetParam();
    ChangesServer();
    LoginAs(kMueller);
    OnModal<TF_AntragSearch>([&](TF_AntragSearch* d) {
        MemTable& t = d->mt_antraege;
        GoTo(d, 1062);
        QAction* item = d->findChild<QAction*>(QLatin1String(c.item));
        // "Nein": nothing happens.
        messages.answer(MsgButton::No);
        item->trigger();
        EXPECT_TRUE(Args(QStringLiteral("SetAntragStatusAdmin")).isEmpty());
        // The server refuses: the row stays.
        const QString before = t.fieldByName(QLatin1String(c.codeField) + QStringLiteral("_TXT")).asString();
        // The fault serves one call only: the next trigger is refused, and the one after it
        // reaches the server normally. No answer is queued for either, and the question then
        // counts as accepted.
        AddFault(QStringLiteral("SetAntragStatusAdmin"), QStringLiteral("false"));
        messages.clear();
        item->trigger();
        EXPECT_EQ(messages.lastText(), QStringLiteral("Fehler beim Anpassen des Status!"));
        EXPECT_EQ(t.fieldByName(QLatin1String(c.codeField) + QStringLiteral("_TXT")).asString(), before);
        // Accepted.
        item->trigger();
        // Code and text are separate fields of the row, and both have to change; otherwise the
        // grid would show the old text beside a new code.
        EXPECT_EQ(t.fieldByName(QLatin1String(c.codeField)).asInteger(), c.code);
        EXPECT_EQ(t.fieldByName(QLatin1String(c.codeField) + QStringLiteral("_TXT")).asString(), QString::fromUtf8(c.text));
        // The change has to be posted: a row left in edit mode would still be pending. The next
        // line checks that the same record is still current.
        EXPECT_EQ(t.state(), TableState::Browse);
        EXPECT_EQ(t.fieldByName(QStringLiteral("Antrag_ID")).asLargeInt(), 1062);
        d->reject();
    });
    SelectAntrag(mtRN24, ASM_NORMAL, 20, AQ_ZL24);
    const QList<QJsonArray> calls = Args(QStringLiteral("SetAntragStatusAdmin"));
    // Two calls for three triggers: the declined one never reached the server, the refused and the
    // accepted one did.
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls.last(), (QJsonArray{1062, c.art, c.code}));
    int processing = 0, contract = 0;
    ASSERT_TRUE(client->ZL24_ServerMethodsClient().GetAntragStatus(1062, processing, contract));
    // Both values are read back from the server, and art picks the one this case has changed.
    EXPECT_EQ(c.art == 0 ? processing : contract, c.code);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SearchStatus,
    ::testing::Values(StatusCase{"mi_begleitschein", 0, 10, "Status", "Begleitschein erstellt"},
                      StatusCase{"mi_policiert", 0, 20, "Status", "Policiert"},
                      StatusCase{"mi_bearbeitung", 1, 0, "VertragsStatus", "In Bearbeitung"},
                      StatusCase{"mi_ruhend", 1, 10, "VertragsStatus", "ruhend / Anwartschaft"},
                      StatusCase{"mi_lebend", 1, 20, "VertragsStatus", "lebend"},
                      StatusCase{"mi_storniert", 1, 30, "VertragsStatus", "storniert"}),
    [](const auto& info) { return std::string(info.param.item); });

TEST_F(Search, DeleteRemovesTheRowOnlyWhenTheServerDeleted)
{
    ChangesServer();
    LoginAs(kMueller);
    OnModal<TF_AntragSearch>([&](TF_AntragSearch* d) {
        MemTable& t = d->mt_antraege;
        // The list holds a single application, so deleting it also tests the change to an empty
        // table.
        ASSERT_EQ(Ids(t), QList<qint64>{1004});
        QAction* del = d->findChild<QAction*>(QStringLiteral("mi_loeschen"));
        messages.answer(MsgButton::No);
        del->trigger();
        AddFault(QStringLiteral("DelAntragAdmin"), QStringLiteral("false"), QStringLiteral("Der Antrag ist gesperrt."));
        // Drops the question of the declined attempt, so the comparison below sees only the
        // question and the server's refusal, in that order.
        messages.clear();
        del->trigger();
        EXPECT_EQ(messages.texts(), (QStringList{QStringLiteral("Soll der Antrag wirklich gelöscht werden?"),
                                                 QStringLiteral("Der Antrag ist gesperrt.")}));
        EXPECT_EQ(Ids(t), QList<qint64>{1004});
        // The third attempt has no fault left and succeeds. The row disappears and the footer
        // counts 0 without the list being loaded again.
        del->trigger();
        EXPECT_TRUE(t.isEmpty());
        EXPECT_EQ(d->Grid()->summaryText(QStringLiteral("Auftragsnummer")), QStringLiteral("Anzahl: 0"));
        d->reject();
    });
    SelectAntrag(mtWD24, ASM_NORMAL, 0, AQ_ZL24);
    // Only the refused and the successful attempt were sent, with equal arguments; the declined
    // one left no call.
    EXPECT_EQ(Args(QStringLiteral("DelAntragAdmin")), (QList<QJsonArray>{{1004, true}, {1004, true}}));
    EXPECT_TRUE(ServerList(*client, mtWD24, 0).isEmpty());
}

TEST_F(Search, LockReleaseAsksAndKeepsTheMarkWhenRefused)
{
    ChangesServer();
    LoginAs(kMueller);
    // Asks the server for the holder of the lock on 1050. An empty name means that nobody holds
    // it.
    auto locked = [&] {
        QString user;
        return client->ZL24_ServerMethodsClient().GetAntragLock(1050, user) ? user : QString();
    };
    ASSERT_EQ(locked(), kSchmidt);
    OnModal<TF_AntragSearch>([&](TF_AntragSearch* d) {
        MemTable& t = d->mt_antraege;
        GoTo(d, 1050);
        // The reference is kept over all three attempts and shows the current record's value each
        // time, so the record must not be moved in between.
        Field& opened = t.fieldByName(QStringLiteral("IsOpened"));
        ASSERT_EQ(opened.asInteger(), 1);
        QAction* release = d->findChild<QAction*>(QStringLiteral("mi_sperre_aufheben"));
        messages.answer(MsgButton::No);
        release->trigger();
        EXPECT_TRUE(Args(QStringLiteral("ReleaseAntragLock")).isEmpty());
        AddFault(QStringLiteral("ReleaseAntragLock"), QStringLiteral("false"), QStringLiteral("Keine Berechtigung."));
        messages.clear();
        messages.answer(MsgButton::Yes);
        release->trigger();
        EXPECT_EQ(messages.lastText(), QStringLiteral("Keine Berechtigung."));
        // The mark may only go when the server has released the lock. Cleared too early, the row
        // would look free while another user still holds it.
        EXPECT_EQ(opened.asInteger(), 1);
        messages.answer(MsgButton::Yes);
        release->trigger();
        EXPECT_EQ(opened.asInteger(), 0);
        d->reject();
    });
    SelectAntrag(mtRN24, ASM_NORMAL, 20, AQ_ZL24);
    EXPECT_EQ(LastArgs(QStringLiteral("ReleaseAntragLock")), (QJsonArray{1050, QString(), -1}));
    // Checked on the server too, since the cleared mark alone would only prove that the row was
    // changed.
    EXPECT_EQ(locked(), QString());
}

TEST_F(Search, LockReleaseByHolderAndRight)
{
    ChangesServer();
    // Besides the demo's lock of 1050 (sb.schmidt): 1062 locked by sb.mueller, 1040 by sb.schmidt.
    LoginAs(kMueller);
    // Each lock is set while its holder is logged in, which is why the login changes between the
    // two calls.
    ASSERT_TRUE(module->Server().SetAntragLock(1062, kMueller));
    LoginAs(kSchmidt);
    ASSERT_TRUE(module->Server().SetAntragLock(1040, kSchmidt));
    auto holder = [&](qint64 id) {
        QString user;
        return client->ZL24_ServerMethodsClient().GetAntragLock(id, user) ? user : QString();
    };
    const QString ownQuestion = QStringLiteral("Soll die Sperre des Vorgangs wirklich aufgehoben werden?");
    const QString othersQuestion = QStringLiteral(
        "Der Vorgang wird von [sb.schmidt] bearbeitet. Wird die Sperre aufgehoben, können zwei Benutzer den Vertrag "
        "zugleich bearbeiten.\nSoll die Sperre von [sb.schmidt] wirklich aufgehoben werden?");
    const QString refused = QStringLiteral(
        "Der Vorgang wird von [sb.mueller] bearbeitet. Die Sperre eines anderen Benutzers kann nur ein Sachbearbeiter "
        "mit der Berechtigung zum Löschen aufheben.");
    // The order matters: the last two cases use the same lock on 1040. The declined one has to
    // leave it in place so that the confirmed one can lift it.
    const struct {
        const char* what;
        QString clerk;
        qint64 id;
        MsgButton answer;
        QString shown;      // the one message
        // An empty name means the lock was lifted. The other expectations follow from it: empty
        // gives mark 0 and one release call, a name gives mark 1 and no call.
        QString holderAfter;
    } cases[] = {
        {"own lock without the right", kSchmidt, 1050, MsgButton::Yes, ownQuestion, QString()},
        {"another's lock without the right", kSchmidt, 1062, MsgButton::Yes, refused, kMueller},
        {"another's lock with the right, declined", kMueller, 1040, MsgButton::No, othersQuestion, kSchmidt},
        {"another's lock with the right, confirmed", kMueller, 1040, MsgButton::Yes, othersQuestion, QString()},
    };
    for (const auto& c : cases) {
        // The checks below expect one message and at most one release call, so the records of both
        // have to start empty for each case.
        LoginAs(c.clerk);
        OnModal<TF_AntragSearch>([&](TF_AntragSearch* d) {
            GoTo(d, c.id);
            Field& opened = d->mt_antraege.fieldByName(QStringLiteral("IsOpened"));
            ASSERT_EQ(opened.asInteger(), 1) << c.what;
            messages.answer(c.answer);
            d->findChild<QAction*>(QStringLiteral("mi_sperre_aufheben"))->trigger();
            // Exactly one message per case. When the release is refused it is only a notice, and
            // the queued "Yes" must not lead to a release.
            EXPECT_EQ(messages.texts(), QStringList{c.shown}) << c.what;
            EXPECT_EQ(opened.asInteger(), c.holderAfter.isEmpty() ? 0 : 1) << c.what;
            d->reject();
        });
        SelectAntrag(mtRN24, ASM_NORMAL, 20, AQ_ZL24);
        EXPECT_EQ(Args(QStringLiteral("ReleaseAntragLock")).size(), c.holderAfter.isEmpty() ? 1 : 0) << c.what;
        EXPECT_EQ(holder(c.id), c.holderAfter) << c.what;
    }
}

// ---------------------------------------------------------------------------------

TEST_F(Search, OneDialogReusedWhereTheUserLeftIt)
{
    LoginAs(kSchmidt);
    // A QPointer turns null when its object is deleted. A dialog rebuilt at the same address would
    // therefore not pass as the first one.
    QPointer<TF_AntragSearch> first;
    OnModal<TF_AntragSearch>([&](TF_AntragSearch* d) {
        first = d;
        d->move(123, 145);
        d->findChild<QLineEdit*>(QStringLiteral("e_filter"))->clear();
        d->reject();
    });
    EXPECT_EQ(SelectAntrag(mtRN24, ASM_NORMAL, 0, AQ_ZL24), 0);
    OnModal<TF_AntragSearch>([&](TF_AntragSearch* d) {
        EXPECT_EQ(d, first.data());
        EXPECT_EQ(d->pos(), QPoint(123, 145));
        // The search field has the focus once the dialog is active.
        QLineEdit* filter = d->findChild<QLineEdit*>(QStringLiteral("e_filter"));
        // Focus arrives through the event loop after the window is activated, so it is waited for
        // instead of checked at once.
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == filter; }, kWaitMs));
        // The list of this call, not of the last one.
        EXPECT_EQ(Ids(d->mt_antraege), (QList<qint64>{1070, 1071, 1091}));
        d->reject();
    });
    // Module and type differ from the first call, so rows left over from that call would be
    // noticed.
    EXPECT_EQ(SelectAntrag(mtKX24, ASM_NORMAL, 20, AQ_ZL24), 0);
    EXPECT_EQ(AntragSearchDialog(), first.data());
}

TEST_F(Search, AServerErrorReachesTheCallerWithTheWaitMessageHidden)
{
    LoginAs(kMueller);
    // An "error" fault makes the call throw, unlike "false" in the tests above, which is answered
    // as a refusal with a message.
    AddFault(QStringLiteral("GetAntraegeKeinePolice"), QStringLiteral("error"), QStringLiteral("Datenbank weg"));
    // No lambda is registered, because the exception leaves SelectAntrag before the dialog is
    // shown.
    EXPECT_THROW(SelectAntrag(mtRN24, ASM_FEHLENDE_POLICEN, 20, AQ_ZL24), std::exception);
    // The hide must come on the error path too, or the wait message would stay on the screen after
    // the failure.
    EXPECT_EQ(wait, (QStringList{QStringLiteral("show:Lade Daten vom Server ..."), QStringLiteral("hide")}));
}
