// The evaluation window against the reference server: labels, both lists, grouping on
// sort, footer, filter files, refresh, Excel export.
#include "records/records_fixture.h"
#include "support/waits.h"

#include "platform/data/memtablemodel.h"
#include "platform/format/datetime.h"
#include "platform/widgets/dbgrid.h"
#include "platform/widgets/gridfilterfile.h"
#include "records/auswertung_excel.h"
#include "records/d_massendruck.h"
#include "records/u_auswertung.h"
#include "platform/rest/restclient.h"
#include "platform/system/inputgate.h"
#include "support/window_input.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

namespace zl24::test {
namespace {

// Texts the shell was asked to open.
QStringList& Opened()
{
    // The list is built at the first call and lives until the program ends, so entries would carry
    // over between tests if SetUp did not clear it.
    static QStringList list;
    return list;
}
bool RecordOpen(const QString& target)
{
    Opened() << target;
    return true;
}

// One member of a workbook (a zip of XML files).
QString Unzip(const QString& xlsx, const QString& member)
{
    // With -p, unzip writes the member to its standard output and leaves no extracted file behind.
    // That matters to the export test that lists the home folder. The tool must be on the search
    // path.
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), xlsx, member});
    EXPECT_TRUE(p.waitForFinished(kWaitMs));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The number format code of the style of the first cell of a column that holds a value,
// as the workbook's styles give it (Excel's built-in 4 is "#,##0.00").
QString ColumnFormatCode(const QString& sheet, const QString& styles, const QString& column, const QString& row = QString())
{
    // For column B and row 2 the pattern looks for a cell "B2" that has a style number and is
    // followed by a <v> element. Without a row any row number fits. Texts are written as inline
    // strings without <v>, so the caption row is passed over and the first numeric cell is found.
    const QRegularExpression cell(QStringLiteral("<c r=\"%1%2\" s=\"(\\d+)\"[^>]*><v>")
                                      .arg(column, row.isEmpty() ? QStringLiteral("\\d+") : row));
    const QRegularExpressionMatch m = cell.match(sheet);
    // The returned text is no valid format code, so the caller's comparison fails with a message
    // that tells which cell had no value.
    if (!m.hasMatch())
        return QStringLiteral("(kein Wert in %1%2)").arg(column, row);
    const int style = m.captured(1).toInt();
    // A cell's style number is an index into the cellXfs list. The style sheet can hold xf
    // elements of other lists before it, so counting must begin at this element.
    const QString xfs = styles.mid(styles.indexOf(QStringLiteral("<cellXfs")));
    QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral("<xf numFmtId=\"(\\d+)\"")).globalMatch(xfs);
    QString id;
    // Counting starts at 0: s="2" picks the third xf and takes its numFmtId. If the list is
    // shorter, id stays empty and the lookup at the end returns an empty text.
    for (int i = 0; it.hasNext(); ++i) {
        const QRegularExpressionMatch x = it.next();
        if (i == style) {
            id = x.captured(1);
            break;
        }
    }
    // Built-in formats have no numFmt element of their own in the styles, so the search below
    // would find nothing for this id.
    if (id == QLatin1String("4"))
        return QStringLiteral("#,##0.00");
    const QRegularExpression fmt(QStringLiteral("<numFmt numFmtId=\"%1\" formatCode=\"([^\"]*)\"").arg(id));
    return fmt.match(styles).captured(1);
}

// The column letter of a field in the export (the grid's shown columns, in order).
QString ColumnLetter(const DbGridView& grid, const QString& field)
{
    const QList<int> cols = grid.shownColumnsInOrder();
    // The letter counts shown columns only, so hiding a column moves those after it one letter to
    // the left. The third shown column gives 'C'. A single letter reaches up to 'Z', that is 26
    // shown columns.
    for (int i = 0; i < cols.size(); ++i)
        if (const Field* f = grid.tableModel()->fieldAt(cols[i]); f && f->name().compare(field, Qt::CaseInsensitive) == 0)
            return QString(QChar(u'A' + i));
    // An unknown or hidden field gives an empty text; tests that build cell names from the letter
    // assert first that it is not empty.
    return QString();
}

// A test calls Open(), which builds the window and loads the list from the test server, or creates
// the window itself and hands a table of its own to ShowList. Table(), Grid() and Captions() read
// from that window, so they may be used only after one of these steps.
class AuswertungTest : public RecordsTest {
protected:
    void SetUp() override
    {
        RecordsTest::SetUp();
        // This clerk has the right for the mass run, which decides whether the documents group is
        // visible. The login comes before any window is built.
        LoginAs(kMueller);
        Opened().clear();
        Shell::setOpener(&RecordOpen);
    }
    void TearDown() override
    {
        Shell::setOpener(nullptr);
        // The window goes before the base fixture is taken down, so it never outlives what it was
        // opened against.
        window.reset();
        RecordsTest::TearDown();
    }

    TF_Auswertung& Open(TModulTyp modul = mtRN24)
    {
        window = std::make_unique<TF_Auswertung>();
        // The unique_ptr owns the window here. The constructor leaves WA_DeleteOnClose set, and
        // with it a close would delete the window behind the pointer's back and lead to a second
        // deletion.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->Modul = modul;
        window->resize(1280, 800);
        window->show();
        window->init();
        return *window;
    }
    // The table is looked up at each call instead of being kept, because ShowList takes over a new
    // table object and a stored reference could outlive the old one.
    MemTable& Table() { return *window->mt_antraege; }
    DbGridView& Grid() { return *window->Grid(); }
    QStringList Captions()
    {
        QStringList out;
        for (int c : Grid().shownColumnsInOrder())
            out << Grid().tableModel()->headerData(c, Qt::Horizontal).toString();
        return out;
    }
    int ServerContracts(int modul)
    {
        // This asks the server directly and so gives a count that does not depend on the window.
        // The call is logged like one of the window's own, so it must not fall between
        // clearCalls() and a check of the number of calls.
        DataSetListPtr list = module->Server().GetAuswertung(modul, false, 0);
        return list->table(0)->recordCount();
    }

    std::unique_ptr<TF_Auswertung> window;
};

// UmlautLabel is static and works on the text alone, so these cases need neither fixture nor
// window. The last three show what must come back unchanged: a name all in capitals, one without a
// pair, and an empty one.
TEST(AuswertungLabels, UmlautRulesInOrderAndWithCase)
{
    const struct {
        const char* name;
        const char* label;
    } cases[] = {
        {"Quelle_TXT", "Qülle_TXT"},          // as specified: "ue" is replaced even where no umlaut is meant
        {"Uebergroesse", "Übergrösse"},       // Ue and oe in one name
        {"AeOeUe", "ÄÖÜ"},                     // upper case pairs
        {"Kaeufer", "Käufer"},
        {"Poeue", "Pöü"},                      // oe before ue
        {"AEOEUE", "AEOEUE"},                  // only the two spellings of each pair
        {"Antrag_ID", "Antrag_ID"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TF_Auswertung::UmlautLabel(QString::fromUtf8(c.name)), QString::fromUtf8(c.label)) << c.name;
}

TEST_F(AuswertungTest, ContractListShowsEveryServerFieldWithUmlautCaptions)
{
    TF_Auswertung& w = Open();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Auswertung Verträge"));
    EXPECT_EQ(Table().recordCount(), ServerContracts(0));
    // The lower bound keeps the comparison above from passing with two empty lists.
    EXPECT_GE(Table().recordCount(), 8);
    const QStringList captions = Captions();
    EXPECT_TRUE(captions.contains(QStringLiteral("Qülle_TXT"))) << captions.join(u',').toStdString();
    EXPECT_TRUE(captions.contains(QStringLiteral("Makler_Name")));
    EXPECT_EQ(Table().field(Table().fieldCount() - 1).name(), QStringLiteral("Antrag_ID"));
    // Each field has a shown column, the trailing Antrag_ID included, so no field is dropped or
    // hidden by default.
    EXPECT_EQ(captions.size(), Table().fieldCount());
    EXPECT_EQ(w.FooterText(), QStringLiteral("Anzahl der Datensätze: %1").arg(Table().recordCount()));
    // Dates as "dd.mm.yyyy hh:nn", a date without time (as the server's contract dates) alone.
    Table().locate(QStringLiteral("Name"), QStringLiteral("Becker"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4}$"))
                    .match(Table()[QStringLiteral("VertragsBeginn")].displayText())
                    .hasMatch())
        << Table()[QStringLiteral("VertragsBeginn")].displayText().toStdString();
    // The clerk has the right of the mass run: its group is shown.
    EXPECT_TRUE(Control<QWidget>(&w, QStringLiteral("gb_dokumente"))->isVisible());
    EXPECT_EQ(Control<QLineEdit>(&w, QStringLiteral("ed_dokument"))->text(),
              QStringLiteral("(Bitte wählen Sie ein Vertragsdokument aus)"));
    // The wait log holds an entry for each showing and hiding. The text must have been shown at
    // some point, and the last entry must be the hiding, or the message would stay over the loaded
    // list.
    EXPECT_TRUE(wait.contains(QStringLiteral("show:Lade Daten vom Server")));
    EXPECT_EQ(wait.last(), QStringLiteral("hide"));
    EXPECT_TRUE(w.BindingProblems().isEmpty()) << w.BindingProblems().join(u'|').toStdString();
}

TEST_F(AuswertungTest, PersonsToggleKeepsTheContractColumnsAndAddsNewOnes)
{
    TF_Auswertung& w = Open();
    const QStringList before = Captions();
    const int contracts = Table().recordCount();
    Grid().setColumnVisible(QStringLiteral("Ort"), false);   // a hidden column stays hidden
    // The log still holds the load done by Open(); clearing it makes the count after the click
    // stand for the click alone.
    server->clearCalls();
    QTest::mouseClick(Control<QRadioButton>(&w, QStringLiteral("rb_personen")), Qt::LeftButton);
    ASSERT_EQ(Args(QStringLiteral("GetAuswertung")).size(), 1);
    // The second argument of GetAuswertung asks for persons instead of contracts.
    EXPECT_EQ(Args(QStringLiteral("GetAuswertung")).front().at(1).toBool(), true);
    const QStringList after = Captions();
    for (const QString& c : before)
        if (c != QStringLiteral("Ort"))
            EXPECT_TRUE(after.contains(c)) << c.toStdString();
    EXPECT_FALSE(after.contains(QStringLiteral("Ort")));
    EXPECT_TRUE(after.contains(QStringLiteral("Person_Name")));
    // One row per insured person: the contract with two persons gives two rows.
    EXPECT_EQ(Table().recordCount(), module->Server().GetAuswertung(0, true, 0)->table(0)->recordCount());
    // The comparison adds 1 for each row of that name, so the sum is the number of rows the one
    // contract was spread over.
    int richter = 0;
    for (int r = 0; r < Table().recordCount(); ++r)
        richter += Grid().cellText(r, QStringLiteral("Name")) == QStringLiteral("Richter");
    EXPECT_EQ(richter, 2);
    // The new columns follow the old ones.
    EXPECT_EQ(after.mid(0, before.size() - 1), QStringList(before).filter(QRegularExpression(QStringLiteral("^(?!Ort$)"))));

    // Going back loads the contracts anew, and the row count must return to its first value.
    QTest::mouseClick(Control<QRadioButton>(&w, QStringLiteral("rb_vertraege")), Qt::LeftButton);
    EXPECT_EQ(Table().recordCount(), contracts);
    EXPECT_EQ(Args(QStringLiteral("GetAuswertung")).last().at(1).toBool(), false);
}

TEST_F(AuswertungTest, FooterFollowsFilterRowFindPanelAndValueLists)
{
    TF_Auswertung& w = Open();
    const int all = Table().recordCount();
    // The expected number is counted from the unfiltered rows and ignores case, so it follows the
    // server's data instead of being fixed here. The filter is then typed in capitals to show that
    // it ignores case too.
    int hafen = 0;
    for (int r = 0; r < all; ++r)
        hafen += Grid().cellText(r, QStringLiteral("Makler_Name")).contains(QStringLiteral("hafen"), Qt::CaseInsensitive);
    ASSERT_GT(hafen, 0);
    // The cases share one window and run in this order. Every second entry removes the filter set
    // just before it, so each way of filtering is measured alone and the return to the full count
    // is checked as well.
    const struct {
        std::function<void()> set;
        int expected;
    } cases[] = {
        {[&] { Grid().setColumnFilter(QStringLiteral("Makler_Name"), QStringLiteral("HAFEN")); }, hafen},
        {[&] { Grid().setColumnFilter(QStringLiteral("Makler_Name"), QString()); }, all},
        {[&] { w.FindPanel()->editor()->setText(QStringLiteral("assekuranz hafen")); }, hafen},
        {[&] { w.FindPanel()->editor()->clear(); }, all},
        {[&] { Grid().setValueFilter(QStringLiteral("Name"), {QStringLiteral("Koch"), QStringLiteral("Vogel")}); }, 3},
        {[&] { Grid().setValueFilter(QStringLiteral("Name"), {}); }, all},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        cases[i].set();
        // No events are processed between the setting and the checks, so table and footer must
        // have followed by the time the call returns.
        EXPECT_EQ(Table().recordCount(), cases[i].expected) << i;
        EXPECT_EQ(Grid().footerText(), QStringLiteral("Anzahl der Datensätze: %1").arg(cases[i].expected)) << i;
    }
}

TEST_F(AuswertungTest, SortingGroupsOnlyWithTheOption)
{
    TF_Auswertung& w = Open();
    QHeaderView* header = Grid().horizontalHeader();
    // A real click on the header is sent, so the grid's own handling decides between sorting and
    // grouping. The point lies 5 pixels right of the section's left edge, and
    // sectionViewportPosition already allows for horizontal scrolling.
    auto clickCaption = [&](const QString& field) {
        const int col = Grid().columnOf(field);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(col) + 5, 6));
    };
    clickCaption(QStringLiteral("Name"));
    EXPECT_EQ(Grid().sortField(), QStringLiteral("Name"));
    EXPECT_TRUE(Grid().groupField().isEmpty());
    // Without grouping the model has one row per record; group rows would make the number larger.
    EXPECT_EQ(Grid().tableModel()->rowCount(), Table().recordCount());

    QTest::mouseClick(Control<QCheckBox>(&w, QStringLiteral("cb_gruppieren")), Qt::LeftButton);
    clickCaption(QStringLiteral("Makler_VM_Nr"));
    MemTableModel& m = *Grid().tableModel();
    EXPECT_EQ(Grid().groupField(), QStringLiteral("Makler_VM_Nr"));
    QStringList groups;
    int records = 0;
    // Group rows and data rows share one numbering in the model. The loop picks out the group
    // rows, and their counts must add up to all records, so no record is lost or counted twice.
    for (int r = 0; r < m.rowCount(); ++r)
        if (m.isGroupRow(r)) {
            groups << m.groupValue(r).toString();
            records += m.groupCount(r);
            EXPECT_EQ(m.data(m.index(r, 0)).toString(),
                      QStringLiteral("Makler_VM_Nr: %1 (%2)").arg(m.groupText(r)).arg(m.groupCount(r)));
        }
    // The contract without a broker forms a group of its own (an empty value).
    EXPECT_EQ(groups, (QStringList{QString(), QStringLiteral("12345-01"), QStringLiteral("55555-02"), QStringLiteral("99999-09")}));
    EXPECT_EQ(records, Table().recordCount());
    // Four group rows come on top of the data rows, one for each value in the list above.
    EXPECT_EQ(m.rowCount(), Table().recordCount() + 4);
    // Group rows and data rows can be selected; a data row is the table's record.
    Grid().clearSelection();
    // Row 0 is the group without a broker, row 1 its single record and row 2 the next group.
    // Selecting rows 2 and 1 therefore gives group row 2 and record 0, which is row 1 less the one
    // group row above it.
    Grid().setRowSelected(2, true);
    Grid().setRowSelected(1, true);
    EXPECT_EQ(Grid().selectedGroupRows(), QList<int>{2});
    EXPECT_EQ(Grid().selectedRecordRows(), QList<int>{0});
    // Model row 3 has two group rows above it, which leaves record index 1. recNo counts from 1
    // and so gives 2.
    Grid().setCurrentIndex(m.index(3, 0));
    EXPECT_EQ(Table().recNo(), 2);

    // Switching the option off ends the grouping.
    QTest::mouseClick(Control<QCheckBox>(&w, QStringLiteral("cb_gruppieren")), Qt::LeftButton);
    EXPECT_TRUE(Grid().groupField().isEmpty());
    EXPECT_EQ(m.rowCount(), Table().recordCount());
}

TEST_F(AuswertungTest, FilterFileRoundTripRestoresTheFilterOnly)
{
    TF_Auswertung& w = Open();
    Grid().setColumnFilter(QStringLiteral("Ort"), QStringLiteral("n"));
    // The second value carries a quote, a semicolon, brackets and a backslash, characters that
    // could be mistaken for syntax in a text file. It must come back from the file letter for
    // letter.
    Grid().setValueFilter(QStringLiteral("Makler_VM_Nr"), {QStringLiteral("12345-01"), QStringLiteral("O'Brien; [x]\\")});
    const int filtered = Table().recordCount();
    // The filter has to keep some rows and drop some. If it kept all or none, the count after
    // loading could match without the filter having been restored properly.
    ASSERT_GT(filtered, 0);
    ASSERT_LT(filtered, ServerContracts(0));
    const QString base = home->path() + QStringLiteral("/mein filter");
    // The replaced chooser stands in for the file dialog and returns a name without an extension;
    // the window has to add ".fil" itself.
    w.chooseSaveFile = [&](const QString&, const QString& filter, const QString&) {
        EXPECT_EQ(filter, QStringLiteral("Filter (*.fil)"));
        return base;
    };
    QTest::mouseClick(Control<QPushButton>(&w, QStringLiteral("b_filter_speichern")), Qt::LeftButton);
    ASSERT_TRUE(QFile::exists(base + QStringLiteral(".fil")));

    // Both kinds of filter are cleared and a sort order is set that the file knows nothing of.
    // Loading must bring the filters back and leave this order alone.
    Grid().setFilters({}, {});
    Grid().sortByField(QStringLiteral("Name"));
    ASSERT_EQ(Table().recordCount(), ServerContracts(0));
    w.chooseOpenFile = [&](const QString&, const QString&) { return base + QStringLiteral(".fil"); };
    QTest::mouseClick(Control<QPushButton>(&w, QStringLiteral("b_filter_oeffnen")), Qt::LeftButton);
    EXPECT_EQ(Table().recordCount(), filtered);
    EXPECT_EQ(Grid().columnFilter(QStringLiteral("Ort")), QStringLiteral("n"));
    EXPECT_EQ(Grid().valueFilter(QStringLiteral("Makler_VM_Nr")),
              (QStringList{QStringLiteral("12345-01"), QStringLiteral("O'Brien; [x]\\")}));
    EXPECT_EQ(Grid().sortField(), QStringLiteral("Name"));   // nothing but the filter

    // A file that is no filter file: a German message, the filter stays.
    WriteBytes(home->path() + QStringLiteral("/x.fil"), "[Irgendwas]\nA=B\n");
    w.chooseOpenFile = [&](const QString&, const QString&) { return home->path() + QStringLiteral("/x.fil"); };
    QTest::mouseClick(Control<QPushButton>(&w, QStringLiteral("b_filter_oeffnen")), Qt::LeftButton);
    EXPECT_TRUE(messages.lastText().contains(QStringLiteral("keine Filterdatei"))) << messages.lastText().toStdString();
    // The refused file must not have cleared the filter on the way to its message.
    EXPECT_EQ(Table().recordCount(), filtered);
    // A cancelled choice does nothing.
    messages.clear();
    w.chooseOpenFile = [](const QString&, const QString&) { return QString(); };
    QTest::mouseClick(Control<QPushButton>(&w, QStringLiteral("b_filter_oeffnen")), Qt::LeftButton);
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST_F(AuswertungTest, RefreshLoadsAgainAndKeepsFilterAndGrouping)
{
    TF_Auswertung& w = Open();
    Grid().setColumnFilter(QStringLiteral("Makler_Name"), QStringLiteral("Sonnenschein"));
    // Grouping is set directly on the grid, so this test does not depend on the option's check box
    // or on a header click.
    Grid().setGroupField(QStringLiteral("Ort"));
    const int rows = Table().recordCount();
    server->clearCalls();
    QTest::mouseClick(Control<QPushButton>(&w, QStringLiteral("b_aktualisieren")), Qt::LeftButton);
    EXPECT_EQ(Args(QStringLiteral("GetAuswertung")).size(), 1);
    // The arguments are the module (0 for mtRN24), the persons flag and a final 0, the same as
    // ServerContracts(0) uses. A refresh keeps to the kind of list that is on display.
    EXPECT_EQ(Args(QStringLiteral("GetAuswertung")).front(), QJsonArray({0, false, 0}));
    EXPECT_EQ(Table().recordCount(), rows);
    EXPECT_EQ(Grid().groupField(), QStringLiteral("Ort"));
    EXPECT_EQ(w.FooterText(), QStringLiteral("Anzahl der Datensätze: %1").arg(rows));
}

// The mass document and mail run belongs to clerks with Zugriff_MassenVertragsdruck: the
// window shows its group only to them, and the run itself refuses anyone else before it
// asks anything or loads a definition.
TEST_F(AuswertungTest, MassRunGroupAndRunOnlyForAClerkWithTheRight)
{
    // The two clerks differ in the right, and the second must be refused even though the method is
    // called directly.
    const struct {
        QString clerk;
        bool right;
    } cases[] = {{kMueller, true}, {kSchmidt, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clerk.toStdString());
        LoginAs(c.clerk);
        // The window is built after the login and anew for each clerk, so the group's visibility
        // belongs to the clerk of this round.
        TF_Auswertung& w = Open();
        EXPECT_EQ(Control<QWidget>(&w, QStringLiteral("gb_dokumente"))->isVisible(), c.right);
        // The run as the button starts it, also where the window does not show it.
        w.DokumentID = 6;   // "Beitragsinformation Unfall"
        Grid().clearSelection();
        Grid().setRowSelected(0, true);
        server->clearCalls();
        messages.clear();
        // The prepared "No" ends the permitted run at its question. The refused run never asks, so
        // its single message is the refusal. In both rounds nothing may have been loaded, which
        // the three checks at the end confirm.
        messages.answer(MsgButton::No);
        w.b_vertragsdokumentClick();
        ASSERT_EQ(messages.texts().size(), 1) << messages.texts().join(u'|').toStdString();
        if (c.right)
            EXPECT_TRUE(messages.lastText().startsWith(QStringLiteral("Soll das Vertragsdokument"))) << messages.lastText().toStdString();
        else
            EXPECT_EQ(messages.lastText(), QStringLiteral("Sie haben keine Berechtigung für den Massen-Vertragsdruck: es werden "
                                                          "keine Vertragsdokumente erzeugt und keine E-Mails versendet."));
        EXPECT_TRUE(server->calls(QStringLiteral("GetDokumentDefinitionen")).isEmpty());
        EXPECT_TRUE(server->calls(QStringLiteral("GetAntrag")).isEmpty());
        EXPECT_FALSE(module->mt_erzeugte_dokumente.active());
        // The window of this clerk is gone before the next login takes place.
        window.reset();
    }
}

TEST_F(AuswertungTest, ServerErrorOnLoadIsShownAndTheWaitMessageHidden)
{
    TF_Auswertung& w = Open();
    const int rows = Table().recordCount();
    // Both faults must end the same way: one message, the wait text hidden and an empty list. The
    // count is compared exactly so that a failure is not reported twice.
    for (const char* action : {"error", "drop"}) {
        wait.clear();
        messages.clear();
        AddFault(QStringLiteral("GetAuswertung"), QLatin1String(action), QStringLiteral("Datenbank nicht erreichbar"));
        QTest::mouseClick(Control<QPushButton>(&w, QStringLiteral("b_aktualisieren")), Qt::LeftButton);
        EXPECT_EQ(messages.requests().size(), 1u) << action;
        EXPECT_EQ(wait.last(), QStringLiteral("hide")) << action;
        EXPECT_FALSE(Table().active()) << action;   // the list was closed before the call
        EXPECT_EQ(w.FooterText(), QStringLiteral("Anzahl der Datensätze: 0"));
    }
    // No fault is removed by hand before this click, so each one served a single call. The window
    // must recover from a failed load without being reopened.
    QTest::mouseClick(Control<QPushButton>(&w, QStringLiteral("b_aktualisieren")), Qt::LeftButton);
    EXPECT_EQ(Table().recordCount(), rows);
}

// The window system's request to close the window (its title-bar button) while
// "Aktualisieren" waits for the server's list: refused. The window, which deletes itself
// on close as the ribbon opens it, stays until the refresh has ended and shows the new
// list; a request afterwards closes it.
TEST_F(AuswertungTest, CloseRequestDuringTheRefreshIsRefusedAndWorksAfterIt)
{
    // The window is meant to delete itself here, so the fixture's unique_ptr is not used. The
    // QPointer turns null at the deletion, which is what the test watches for.
    QPointer<TF_Auswertung> w = new TF_Auswertung;
    // If an assertion leaves the test early, the guard still removes the window. Once the window
    // has deleted itself the pointer is null, and deleting null has no effect.
    const auto cleanUp = qScopeGuard([&w] { delete w.data(); });
    ASSERT_TRUE(w->testAttribute(Qt::WA_DeleteOnClose));
    w->Modul = mtRN24;
    w->resize(1280, 800);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w, zl24::test::kWaitMs));
    w->init();
    const int rows = w->mt_antraege->recordCount();
    ASSERT_GT(rows, 0);

    // The request comes while the call waits, and is taken from the queue before the
    // wait can end.
    bool requested = false;
    // The hook is told about waits of any method. It reacts just to the first beginning of a wait
    // for GetAuswertung, so the close request is sent once.
    RestConnection::setWaitHook([&](bool waiting, const QString& method) {
        if (!waiting || method != QLatin1String("GetAuswertung") || requested)
            return;
        requested = true;
        // The zero timer does not fire inside the hook but when events are next processed, which
        // is during the wait for the answer. The request thus arrives in the middle of the
        // refresh.
        QTimer::singleShot(0, [&w] {
            QueueCloseRequest(w);
            EXPECT_TRUE(WaitQueueTaken());
        });
    });
    // The hook refers to local variables of this test, so it must be removed before they go.
    // Guards run in reverse order, so this one acts before the window is deleted.
    const auto noHook = qScopeGuard([] { RestConnection::setWaitHook({}); });
    server->clearCalls();
    wait.clear();
    // The click is queued, so the refresh starts while WaitFor processes events, as it would from
    // the program's own loop.
    QueueClick(Control<QPushButton>(w, QStringLiteral("b_aktualisieren")));
    // The wait ends when the refresh is over or when the window has vanished. Testing for null
    // first keeps Running() from being asked about a deleted window.
    ASSERT_TRUE(WaitFor([&] { return requested && (w.isNull() || !OperationScope::Running(w)); }));
    ASSERT_FALSE(w.isNull()) << "the window was deleted while its refresh ran";
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(server->calls(QStringLiteral("GetAuswertung")).size(), 1);
    EXPECT_EQ(wait.last(), QStringLiteral("hide"));
    ASSERT_TRUE(w->mt_antraege && w->mt_antraege->active());
    EXPECT_EQ(w->mt_antraege->recordCount(), rows);
    EXPECT_EQ(w->FooterText(), QStringLiteral("Anzahl der Datensätze: %1").arg(rows));
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'|').toStdString();

    QueueCloseRequest(w);
    EXPECT_TRUE(WaitFor([&w] { return w.isNull(); })) << "the close after the refresh did not close the window";
}

// The end of the program asked for while "Aktualisieren" waits for the server's list (a
// quit, or the desktop session's end, sent from the wait): the window, which deletes
// itself on close, is neither closed nor deleted inside the refresh; the refresh ends
// with the new list; then the program ends and the window goes with it. Runs in the
// program's event loop.
TEST_F(AuswertungTest, QuitDuringTheRefreshDeletesNothingAndEndsTheProgramAfterIt)
{
    // Both ways to end the program get the same checks, with a fresh window in each round.
    for (const bool viaQuitCall : {false, true}) {
        SCOPED_TRACE(viaQuitCall ? "QCoreApplication::quit()" : "QEvent::Quit sent");
        QPointer<TF_Auswertung> w = new TF_Auswertung;
        const auto cleanUp = qScopeGuard([&w] { delete w.data(); });
        w->Modul = mtRN24;
        w->resize(1280, 800);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w, zl24::test::kWaitMs));
        w->init();
        const int rows = w->mt_antraege->recordCount();
        ASSERT_GT(rows, 0);

        // The window is expected to be gone when the event loop returns, so the callbacks record
        // these results while it still exists and the checks follow after the loop.
        bool asked = false;
        bool keptDuring = false;
        bool refreshed = false;
        RestConnection::setWaitHook([&](bool waiting, const QString& method) {
            if (!waiting || method != QLatin1String("GetAuswertung") || asked)
                return;
            asked = true;
            QTimer::singleShot(0, [&] {
                if (viaQuitCall) {
                    QCoreApplication::quit();
                } else {
                    // sendEvent delivers the event at once, so its handling is complete before the
                    // next line runs.
                    QEvent quit(QEvent::Quit);
                    QCoreApplication::sendEvent(qApp, &quit);
                }
                // A window closed with WA_DeleteOnClose is deleted through a posted event.
                // Delivering such events here makes a wrong deletion happen now, so that
                // keptDuring sees it through the null pointer.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                keptDuring = w && w->isVisible() && OperationScope::Running(w);
            });
        });
        const auto noHook = qScopeGuard([] { RestConnection::setWaitHook({}); });
        server->clearCalls();
        wait.clear();
        // The timer delays the refresh until the event loop below is running. RunOperation marks
        // the window as busy, the state that OperationScope::Running reports in the callback
        // above.
        QTimer::singleShot(0, w, [&] {
            RunOperation(w, [&] { w->b_aktualisierenClick(); });
            // What the refresh left, before the program's end.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            refreshed = w && w->isVisible() && w->mt_antraege && w->mt_antraege->active() &&
                        w->mt_antraege->recordCount() == rows;
        });
        // The call returns once the postponed quit takes effect, after the refresh has ended; 0 is
        // the regular end.
        const int rc = zl24::test::RunUntilTheProgramEnds();
        EXPECT_EQ(rc, 0) << "the program did not end";
        EXPECT_TRUE(asked);
        EXPECT_TRUE(keptDuring) << "the window was closed while its refresh ran";
        EXPECT_TRUE(refreshed) << "the refresh did not end with the new list";
        EXPECT_EQ(server->calls(QStringLiteral("GetAuswertung")).size(), 1);
        EXPECT_EQ(wait.last(), QStringLiteral("hide"));
        EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'|').toStdString();
        // A deletion still waiting in the queue is carried out now, so the null check does not
        // depend on whether the loop had time for it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(w.isNull()) << "the window stayed after the program's end";
        messages.clear();
    }
}

TEST_F(AuswertungTest, ExcelExportWritesATypedFormattedWorkbook)
{
    TF_Auswertung& w = Open();
    // A filter and a hidden column are set before the export, so the workbook has to follow what
    // the grid shows and not the whole table.
    Grid().setColumnFilter(QStringLiteral("Makler_Name"), QStringLiteral("o"));
    Grid().setColumnVisible(QStringLiteral("Ort"), false);
    const int rows = Table().recordCount();
    // The name has an umlaut and no extension: the first must survive in the file name, the second
    // must be added by the window.
    const QString typed = home->path() + QStringLiteral("/Auswertung März");
    w.chooseSaveFile = [&](const QString&, const QString& filter, const QString& suffix) {
        EXPECT_EQ(filter, QStringLiteral("Excel (*.xlsx)"));
        EXPECT_EQ(suffix, QStringLiteral("xlsx"));
        return typed;
    };
    QTest::mouseClick(Control<QPushButton>(&w, QStringLiteral("b_excel")), Qt::LeftButton);
    const QString file = typed + QStringLiteral(".xlsx");
    ASSERT_TRUE(QFile::exists(file)) << messages.texts().join(u'|').toStdString();
    EXPECT_EQ(Opened(), QStringList{file});
    // Hidden files are listed too, so a leftover temporary file would show up here. Folders are
    // not part of the listing.
    EXPECT_EQ(QDir(home->path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Auswertung März.xlsx")});

    const QString sheet = Unzip(file, QStringLiteral("xl/worksheets/sheet1.xml"));
    const QString styles = Unzip(file, QStringLiteral("xl/styles.xml"));
    // One row per record and the captions, each 22 points high.
    EXPECT_EQ(sheet.count(QStringLiteral("<row ")), rows + 1);
    EXPECT_EQ(sheet.count(QStringLiteral("ht=\"22\"")), rows + 1);
    // The filter range spans the caption row and all records. With 3 shown columns and 5 records
    // it would be A1:C6. The single letter again holds for up to 26 columns.
    const int cols = Grid().shownColumnsInOrder().size();
    const QString lastCol = QString(QChar(u'A' + cols - 1));
    EXPECT_TRUE(sheet.contains(QStringLiteral("<autoFilter ref=\"A1:%1%2\"").arg(lastCol).arg(rows + 1))) << sheet.left(600).toStdString();
    // The sheet may do without a selection element; if it has one, the active cell must be A1.
    EXPECT_FALSE(sheet.contains(QStringLiteral("<selection")) && !sheet.contains(QStringLiteral("activeCell=\"A1\"")));
    EXPECT_TRUE(sheet.contains(QStringLiteral("<cols>")));
    // Captions with umlauts, the hidden column left out.
    EXPECT_TRUE(sheet.contains(QStringLiteral("Qülle_TXT")));
    EXPECT_FALSE(sheet.contains(QStringLiteral(">Ort<")));
    EXPECT_TRUE(sheet.contains(QStringLiteral("Maklerbüro Sonnenschein")));
    // Numbers and dates are numeric cells: the yearly sum 575.11 of Becker.
    EXPECT_TRUE(sheet.contains(QStringLiteral("<v>575.11</v>")));
    // The sum in German notation would mean that the number had been exported as text.
    EXPECT_FALSE(sheet.contains(QStringLiteral(">575,11<")));
    // Styles: the font, hair borders, the header fill with its thin bottom border, the date format.
    EXPECT_TRUE(styles.contains(QStringLiteral("<name val=\"Segoe UI Semilight\"/>")));
    EXPECT_TRUE(styles.contains(QStringLiteral("<sz val=\"11\"/>")));
    EXPECT_TRUE(styles.contains(QStringLiteral("FFD9D9D9")));
    EXPECT_TRUE(styles.contains(QStringLiteral("<left style=\"hair\">")));
    EXPECT_TRUE(styles.contains(QStringLiteral("<bottom style=\"thin\">")));
    EXPECT_TRUE(styles.contains(QStringLiteral("formatCode=\"dd.mm.yyyy hh:mm\"")));
    // Amounts with two decimals and thousands separators: the yearly premium's cells.
    EXPECT_TRUE(styles.contains(QStringLiteral("formatCode=\"#,##0.00\"")) || styles.contains(QStringLiteral("numFmtId=\"4\"")));
    // The check above only shows that the format exists in the styles; this one follows a premium
    // cell to the style it really uses.
    EXPECT_EQ(ColumnFormatCode(sheet, styles, ColumnLetter(Grid(), QStringLiteral("GesamtsummeJahr"))), QStringLiteral("#,##0.00"));
}

TEST_F(AuswertungTest, DateWithoutTimeShowsAsTheDateAloneInGridAndWorkbook)
{
    // init() is not called, so no list comes from the server and the grid shows just the rows
    // built here.
    window = std::make_unique<TF_Auswertung>();
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->show();
    auto t = std::make_unique<MemTable>();
    t->setFieldDefs({{QStringLiteral("Name"), FieldType::String, 50},
                     {QStringLiteral("Datum"), FieldType::DateTime},
                     {QStringLiteral("Beitrag"), FieldType::Float},
                     {QStringLiteral("Antrag_ID"), FieldType::Int32}});
    t->open();
    // The first row has a time of exactly zero, the third is one minute past midnight. Together
    // they show that only a time of zero is left out, not any time near the start of the day.
    t->appendRowRaw({QStringLiteral("Mitternacht"), EncodeDate(1970, 2, 9), 180.0, 1});
    t->appendRowRaw({QStringLiteral("Nachmittag"), EncodeDate(1970, 2, 9) + EncodeTime(14, 30, 0), 1234.5, 2});
    t->appendRowRaw({QStringLiteral("Kurz nach Mitternacht"), EncodeDate(1970, 2, 9) + EncodeTime(0, 1, 0), 0.0, 3});
    t->appendRowRaw({QStringLiteral("Leer"), QVariant(), QVariant(), 4});
    // The window takes over the table with this call; t is null afterwards and the rows are
    // reached through the grid.
    window->ShowList(std::move(t));
    const QString datum = ColumnLetter(Grid(), QStringLiteral("Datum"));
    ASSERT_FALSE(datum.isEmpty());
    // This turns the letter back into a model column: 'B' less 'A' is 1, the second shown column
    // in order.
    const int column = Grid().shownColumnsInOrder().at(datum.at(0).unicode() - u'A');
    const QStringList shown{QStringLiteral("09.02.1970"), QStringLiteral("09.02.1970 14:30"), QStringLiteral("09.02.1970 00:01"),
                            QString()};
    for (int r = 0; r < shown.size(); ++r)
        EXPECT_EQ(Grid().tableModel()->index(r, column).data().toString(), shown[r]) << r;

    const QString file = home->path() + QStringLiteral("/daten.xlsx");
    ExportGridToXlsx(Grid(), file);
    const QString sheet = Unzip(file, QStringLiteral("xl/worksheets/sheet1.xml"));
    const QString styles = Unzip(file, QStringLiteral("xl/styles.xml"));
    // The captions fill sheet row 1, so the first record stands in row 2. Rows 2, 3 and 4 are
    // midnight, 14:30 and 00:01, and the format is chosen cell by cell within one column.
    EXPECT_EQ(ColumnFormatCode(sheet, styles, datum, QStringLiteral("2")), QStringLiteral("dd.mm.yyyy"));
    EXPECT_EQ(ColumnFormatCode(sheet, styles, datum, QStringLiteral("3")), QStringLiteral("dd.mm.yyyy hh:mm"));
    EXPECT_EQ(ColumnFormatCode(sheet, styles, datum, QStringLiteral("4")), QStringLiteral("dd.mm.yyyy hh:mm"));
    EXPECT_EQ(ColumnFormatCode(sheet, styles, ColumnLetter(Grid(), QStringLiteral("Beitrag"))), QStringLiteral("#,##0.00"));
}

// The text of one inline-string cell of the sheet (the export writes no shared strings).
QString CellText(const QString& sheet, const QString& cell)
{
    // For "B2" the pattern reads the <t> element of that cell. The text is returned as it stands
    // in the XML, without decoding entities, and is empty if there is no such cell. The tests
    // compare texts that contain no markup characters.
    const QRegularExpression re(QStringLiteral("<c r=\"%1\"[^>]*><is><t[^>]*>([^<]*)</t>").arg(cell));
    return re.match(sheet).captured(1);
}

// Excel holds 32,767 characters in a cell: a longer text is cut to that instead of failing
// the whole export, and the message after it names each cut cell.
TEST_F(AuswertungTest, ExcelExportCutsTextsLongerThanACellHoldsAndNamesThem)
{
    window = std::make_unique<TF_Auswertung>();
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->show();
    // This text has exactly the permitted length and must arrive whole and without being named;
    // 40,000 characters are clearly over it.
    const QString fits(32767, u'y');
    const QString tooLong(40000, u'x');
    // A character of two halves at the edge is not split.
    const QString pairAtEdge = QString(32766, u'a') + QStringLiteral("\U0001F600");
    auto t = std::make_unique<MemTable>();
    // One long column is a memo and the other a string, so the limit is tested for both field
    // types.
    t->setFieldDefs({{QStringLiteral("Name"), FieldType::String, 50},
                     {QStringLiteral("Bemerkung_Kuerze"), FieldType::Memo},
                     {QStringLiteral("Notiz"), FieldType::String, 50000},
                     {QStringLiteral("Antrag_ID"), FieldType::Int32}});
    t->open();
    t->appendRowRaw({QStringLiteral("kurz"), QStringLiteral("ok"), QStringLiteral("ok"), 1});
    t->appendRowRaw({QStringLiteral("passt"), fits, fits, 2});
    t->appendRowRaw({QStringLiteral("zu lang"), tooLong, pairAtEdge, 3});
    window->ShowList(std::move(t));
    const QString bemerkung = ColumnLetter(Grid(), QStringLiteral("Bemerkung_Kuerze"));
    const QString notiz = ColumnLetter(Grid(), QStringLiteral("Notiz"));
    ASSERT_FALSE(bemerkung.isEmpty());
    ASSERT_FALSE(notiz.isEmpty());

    const QString file = home->path() + QStringLiteral("/lang.xlsx");
    window->chooseSaveFile = [&](const QString&, const QString&, const QString&) { return file; };
    QTest::mouseClick(Control<QPushButton>(window.get(), QStringLiteral("b_excel")), Qt::LeftButton);
    ASSERT_TRUE(QFile::exists(file)) << messages.texts().join(u'|').toStdString();
    EXPECT_EQ(Opened(), QStringList{file});
    // The third record stands in sheet row 4 because of the caption row. Both of its long cells
    // are named, with the column's caption including its umlaut, while the fitting texts of row 3
    // are not mentioned.
    EXPECT_EQ(messages.texts(),
              QStringList{QStringLiteral("Die Excel-Datei wurde geschrieben. Excel nimmt in eine Zelle höchstens 32.767 Zeichen "
                                         "auf; diese Texte wurden darauf gekürzt:\nZeile 4, Spalte %1 (Bemerkung_Kürze)\n"
                                         "Zeile 4, Spalte %2 (Notiz)")
                              .arg(bemerkung, notiz)});
    // The export must have taken back any busy cursor by the time it returns.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    const QString sheet = Unzip(file, QStringLiteral("xl/worksheets/sheet1.xml"));
    EXPECT_EQ(CellText(sheet, bemerkung + QStringLiteral("2")), QStringLiteral("ok"));
    EXPECT_EQ(CellText(sheet, bemerkung + QStringLiteral("3")), fits);
    EXPECT_EQ(CellText(sheet, notiz + QStringLiteral("3")), fits);
    EXPECT_EQ(CellText(sheet, bemerkung + QStringLiteral("4")), tooLong.left(32767));
    // The text has 32,766 letters and a character of two UTF-16 units, 32,768 in all. A plain cut
    // at 32,767 would keep half of that character, so the cut falls one unit earlier.
    EXPECT_EQ(CellText(sheet, notiz + QStringLiteral("4")), pairAtEdge.left(32766));
}

TEST_F(AuswertungTest, ExcelExportNamesTheFirstCutCellsAndCountsTheRest)
{
    window = std::make_unique<TF_Auswertung>();
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->show();
    auto t = std::make_unique<MemTable>();
    t->setFieldDefs({{QStringLiteral("Text"), FieldType::Memo}, {QStringLiteral("Antrag_ID"), FieldType::Int32}});
    t->open();
    // One character over the limit is enough for a cell to be cut and named.
    const QString tooLong(32768, u'z');
    for (int i = 1; i <= 25; ++i)
        t->appendRowRaw({tooLong, i});
    window->ShowList(std::move(t));
    const QString file = home->path() + QStringLiteral("/viele.xlsx");
    window->chooseSaveFile = [&](const QString&, const QString&, const QString&) { return file; };
    QTest::mouseClick(Control<QPushButton>(window.get(), QStringLiteral("b_excel")), Qt::LeftButton);
    ASSERT_EQ(messages.texts().size(), 1);
    const QStringList lines = messages.lastText().split(u'\n');
    // 25 cut cells give 22 lines: the introduction, 20 named cells and a last line for the other
    // 5. The first record is in sheet row 2, so the twentieth is in row 21.
    ASSERT_EQ(lines.size(), 22);
    EXPECT_EQ(lines[1], QStringLiteral("Zeile 2, Spalte %1 (Text)").arg(ColumnLetter(Grid(), QStringLiteral("Text"))));
    EXPECT_EQ(lines[20], QStringLiteral("Zeile 21, Spalte %1 (Text)").arg(ColumnLetter(Grid(), QStringLiteral("Text"))));
    EXPECT_EQ(lines[21], QStringLiteral("und 5 weitere"));
}

TEST_F(AuswertungTest, ExcelExportOfAGroupedGridAndAFailedWrite)
{
    TF_Auswertung& w = Open();
    Grid().setGroupField(QStringLiteral("Makler_VM_Nr"));
    // This count includes the group rows, which the export writes as sheet rows of their own; the
    // caption row adds one more.
    const int rows = Grid().tableModel()->rowCount();
    // The extension is in capitals, and the workbook is read back under this very name, so
    // WithXlsxExtension has to accept it without adding a second one.
    const QString file = home->path() + QStringLiteral("/gruppen.XLSX");
    ExportGridToXlsx(Grid(), WithXlsxExtension(file));
    const QString sheet = Unzip(file, QStringLiteral("xl/worksheets/sheet1.xml"));
    EXPECT_EQ(sheet.count(QStringLiteral("<row ")), rows + 1);
    EXPECT_TRUE(sheet.contains(QStringLiteral("Makler_VM_Nr: 55555-02 (")));

    // A folder that does not exist: a German message and no file.
    w.chooseSaveFile = [&](const QString&, const QString&, const QString&) {
        return home->path() + QStringLiteral("/fehlt/x.xlsx");
    };
    QTest::mouseClick(Control<QPushButton>(&w, QStringLiteral("b_excel")), Qt::LeftButton);
    EXPECT_TRUE(messages.lastText().contains(QStringLiteral("existiert nicht"))) << messages.lastText().toStdString();
    // Neither the direct export nor the failed one may ask the shell to open anything; opening
    // belongs to a successful export by the button.
    EXPECT_TRUE(Opened().isEmpty());
}

}  // namespace
}  // namespace zl24::test
