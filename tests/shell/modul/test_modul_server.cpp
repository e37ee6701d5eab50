// The common tariff window against the reference server: the three work lists of policy
// mode, documents named by a server parameter, and the window's report.
#include <ostream>
#include "modul_fixture.h"

#include "platform/format/format.h"
#include "platform/system/system.h"

#include <QPdfDocument>

using namespace zl24;
using namespace zl24::test;

namespace {

// A minimal text that begins with the %PDF header. The tests compare its bytes and never render
// it.
const QByteArray kPdf = QByteArrayLiteral("%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n");

// Lives at file level because RecordOpen is a free function without access to the fixture; SetUp
// of the document tests empties it.
QStringList g_opened;
// Takes the place of the system's open call, so no viewer starts. Returning true reports the
// document as opened.
bool RecordOpen(const QString& path)
{
    g_opened << path;
    return true;
}

// The two counted lists: the count method on the server, the search mode, the question.
struct CountedList {
    const char* name;
    const char* countMethod;
    // A pointer to the window method under test, so that the same tests run for both lists.
    void (TF_Modul::*run)();
    int mode;
    // A plain function pointer, to which lambdas without captures convert. The count comes in as
    // an argument, and the first list's question ignores it.
    QString (*question)(int n);
};
// GoogleTest finds this overload by argument type and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const CountedList& c, std::ostream* os) { *os << c.name; }


const CountedList kCounted[] = {
    {"FehlendePolicen", "GetAntraegeKeinePoliceCount", &TF_Modul::ShowAntragFehlendePolicen, 1,
     [](int) { return QStringLiteral("Es sind Vorgänge mit fehlenden Policen vorhanden. Sollen diese angezeigt werden?"); }},
    {"DoppelteMitgliedsnummern", "GetAntraegeDoppelteMitgliedsnummernCount",
     &TF_Modul::ShowAntragDoppelteMitgliedsnummern, 3, [](int n) {
         return QStringLiteral("Es sind %1 Vorgänge mit doppelten Mitgliedsnummern vorhanden. Sollen diese angezeigt werden?")
             .arg(n);
     }},
};

class CountedWorkList : public ModulServerTest, public ::testing::WithParamInterface<CountedList> {
protected:
    // Makes the server answer the count call with a fixed JSON array, for example "[7]" for
    // SetCount(7). The tests thus do not depend on how many such records the demo data hold.
    void SetCount(int n) { AddFault(QString::fromLatin1(GetParam().countMethod), 1, QStringLiteral("answer"), QStringLiteral("[%1]").arg(n)); }
    // The parentheses are needed because a function call binds tighter than the .* operator.
    void Run(TestModul& w) { (w.*GetParam().run)(); }
};

TEST_P(CountedWorkList, NoRecordsAsksNothing)
{
    TestModul w(mtKX24);
    // A negative count must behave like zero: no question, no search, no load.
    for (int n : {0, -1}) {
        SetCount(n);
        Run(w);
    }
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.lastText().toStdString();
    EXPECT_TRUE(searches.empty());
    EXPECT_TRUE(w.loads.isEmpty());
}

TEST_P(CountedWorkList, YesAndAChosenRecordLoadItAsPolicy)
{
    // The count is asked for the active product of the start module, which is set apart from the
    // window's own type. Both are mtKX24 here, and the call's first argument is checked to be 1.
    module->ActiveModule = mtKX24;
    TestModul w(mtKX24);
    chosen = 5000000000123;   // beyond 32 bits
    SetCount(7);
    Run(w);
    ASSERT_EQ(messages.texts(), QStringList{GetParam().question(7)});
    EXPECT_EQ(messages.requests().front().type, MsgType::Confirmation);
    ASSERT_EQ(searches.size(), 1u);
    EXPECT_EQ(searches[0].modul, mtKX24);
    EXPECT_EQ(searches[0].mode, GetParam().mode);
    EXPECT_EQ(searches[0].antragTyp, 20);
    EXPECT_EQ(searches[0].quelle, AQ_ZL24);
    // The id reaches LoadAntragFromServer in full, together with source 2, the policy. An id cut
    // to 32 bits anywhere on the way would differ here.
    EXPECT_EQ(w.loads, (QList<QPair<qint64, int>>{{chosen, 2}}));
    // The count is the active product's.
    ASSERT_EQ(Calls(QString::fromLatin1(GetParam().countMethod)).size(), 1);
    EXPECT_EQ(Args(QString::fromLatin1(GetParam().countMethod)).at(0).toInt(), 1);
}

TEST_P(CountedWorkList, NoOrACancelledSearchLoadsNothing)
{
    TestModul w;
    SetCount(2);
    // This answer serves one question only. The second Run sets none and still gets as far as the
    // search, as an unanswered question counts as agreed.
    messages.answer(MsgButton::No);
    Run(w);
    EXPECT_TRUE(searches.empty());

    chosen = 0;   // the search was cancelled
    SetCount(2);
    Run(w);
    // The one search comes from the second Run; the first ended at the question.
    EXPECT_EQ(searches.size(), 1u);
    EXPECT_TRUE(w.loads.isEmpty());
}

TEST_P(CountedWorkList, ServerErrorIsToldAndNothingFollows)
{
    TestModul w;
    AddFault(QString::fromLatin1(GetParam().countMethod), 1, QStringLiteral("error"));
    // A valid id is ready, so an empty load list shows that the window stopped at the error and
    // not that nothing was chosen.
    chosen = 11;
    Run(w);
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.lastText().startsWith(QStringLiteral("Fehler bei der Serverkommunikation (Anzahl der ")))
        << messages.lastText().toStdString();
    EXPECT_TRUE(searches.empty());
    EXPECT_TRUE(w.loads.isEmpty());
}

// Appends the list's name to each test name, for example NoRecordsAsksNothing/FehlendePolicen.
// GoogleTest accepts only letters, digits and underscores in these names.
INSTANTIATE_TEST_SUITE_P(Lists, CountedWorkList, ::testing::ValuesIn(kCounted),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------
// Broker deviations

class VMNrDifferenzen : public ModulServerTest {
protected:
    // Two current accident contracts whose broker differs from the pool's records, one
    // that agrees, and their records in the pool.
    static void SetUpTestSuite()
    {
        // The tables are changed below, so the server works on a copy of the demo data. This suite
        // setup hides the one of ModulServerTest, which would start a server with default options.
        data = std::make_unique<DemoDataCopy>();
        WriteBytes(data->path() + QStringLiteral("/tables/Antraege.csv"),
                   "Antrag_ID;Modul;Stamm_ID;VorgangsNr;Status;AlsVertrag;Mitgliedsprefix;MitgliedsNr;Makler_VM_Nr;Name\n"
                   "5000000001;0;5000000001;1;20;1;RN;100001;99999-01;Abweichend\n"
                   "5000000002;0;5000000002;1;20;1;RN;100003;77777-77;Abweichend\n"
                   "5000000003;0;5000000003;1;20;1;RN;100004;12345-03;Passend\n");
        // These pool records decide two of the three contracts. Member 100003 has broker 12345-02
        // here but 77777-77 in the contract, so it deviates. Member 100004 has 12345-03 in both,
        // so it agrees.
        data->append(QStringLiteral("Bestandsmakler"), {QStringLiteral("0;RN;100003;12345-02"),
                                                        QStringLiteral("0;RN;100004;12345-03")});
        Launch();
    }
    static void TearDownTestSuite()
    {
        // The server reads from the copied directory, so it is stopped before the copy is
        // released.
        StopServer();
        data.reset();
    }
    // Kept apart from the suite setup because the test that stops the server has to start it again
    // with the same data.
    static void Launch()
    {
        TestServer::Options o;
        o.dataDir = data->path();
        LaunchServer(o);
    }
    // Static, since the suite's setup and teardown run without a fixture object and all tests of
    // the suite share one copy.
    static inline std::unique_ptr<DemoDataCopy> data;

    // The server's deviating rows of a product.
    QList<qint64> ServerRows(TModulTyp modul)
    {
        int n = 0;
        // The call returns the rows and sets n to their number; the check below holds the two
        // together.
        DataSetListPtr list = module->Server().GetAntraegeAbweichendeVM_Nr(modul, n);
        QList<qint64> ids;
        MemTable& t = *list->table(0);
        for (t.first(); !t.eof(); t.next())
            ids << t.fieldByName(QStringLiteral("Antrag_ID")).asLargeInt();
        EXPECT_EQ(n, ids.size());
        // Forgets the call made here, so that a test counts only the calls of the window.
        ClearCalls();
        return ids;
    }
    static QString Text(int n)
    {
        // The text is compared character by character, including the line break written as \n\r in
        // this order.
        return QStringLiteral("Es gibt %1 Vorgänge, bei denen der Vermittler von dem im TORVA hinterlegten Vermittler "
                              "abweicht!\n\rBitte umgehend prüfen und korrigieren!")
            .arg(n);
    }
};

TEST_F(VMNrDifferenzen, TheSearchHoldsExactlyTheServersRowsAndTheChoiceIsLoaded)
{
    const QList<qint64> expected = ServerRows(mtRN24);
    ASSERT_FALSE(expected.isEmpty()) << "the demo data hold deviating accident records";
    TestModul w(mtRN24);
    EXPECT_EQ(expected.size(), 2);   // the agreeing contract is not among them
    // The last of the two rows is chosen, so a window that simply loaded the first row would be
    // caught.
    chosen = expected.last();
    w.ShowAntragVMNrDifferenzen();

    ASSERT_EQ(messages.requests().size(), 1u);
    const MessageRequest& info = messages.requests().front();
    EXPECT_EQ(info.text, Text(expected.size()));
    EXPECT_EQ(info.type, MsgType::Information);
    // There is a single Ok button with its own caption, so this is a notice with a way onward and
    // not a yes/no question.
    EXPECT_EQ(info.buttons, MsgButtons{MsgButton::Ok});
    EXPECT_EQ(info.captions, QStringList{QStringLiteral("Vorgänge anzeigen ...")});
    ASSERT_EQ(searches.size(), 1u);
    EXPECT_EQ(searches[0].modul, mtRN24);
    // Compares ids and order, so the search must receive the server's rows unfiltered and
    // unsorted.
    EXPECT_EQ(searches[0].rows, expected);
    EXPECT_EQ(w.loads, (QList<QPair<qint64, int>>{{chosen, 2}}));
    ASSERT_EQ(Calls(QStringLiteral("GetAntraegeAbweichendeVM_Nr")).size(), 1);
    EXPECT_EQ(Args(QStringLiteral("GetAntraegeAbweichendeVM_Nr")).at(0).toInt(), int(mtRN24));
}

TEST_F(VMNrDifferenzen, ClosedWithoutTheButtonOrWithoutDeviationsNothingIsSearched)
{
    TestModul w(mtRN24);
    chosen = 99;
    // Cancel is not among the offered buttons; it stands for closing the message without pressing
    // the one it has.
    messages.answer(MsgButton::Cancel);
    w.ShowAntragVMNrDifferenzen();
    EXPECT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(searches.empty());
    EXPECT_TRUE(w.loads.isEmpty());

    // A product without deviating records asks nothing.
    messages.clear();
    TModulTyp none = mtRN24;
    bool found = false;
    // Takes the first product for which the server reports no deviating rows, so the test does not
    // fix which one that is. Once found is true, the short circuit spares further server calls.
    for (TModulTyp t : {mtKX24, mtWD24})
        if (!found && ServerRows(t).isEmpty()) {
            none = t;
            found = true;
        }
    ASSERT_TRUE(found) << "the demo data hold a product without deviations";
    TestModul other(none);
    other.ShowAntragVMNrDifferenzen();
    EXPECT_TRUE(messages.texts().isEmpty());
    EXPECT_TRUE(searches.empty());
}

TEST_F(VMNrDifferenzen, ServerErrorIsToldAndDoesNotEscape)
{
    for (const char* action : {"error", "drop"}) {
        SCOPED_TRACE(action);
        messages.clear();
        TestModul w(mtRN24);
        AddFault(QStringLiteral("GetAntraegeAbweichendeVM_Nr"), 1, QString::fromLatin1(action));
        EXPECT_NO_THROW(w.ShowAntragVMNrDifferenzen());
        ASSERT_EQ(messages.texts().size(), 1);
        EXPECT_TRUE(messages.lastText().startsWith(QStringLiteral("Fehler bei der Serverkommunikation: ")))
            << messages.lastText().toStdString();
        // The message must be longer than its fixed beginning, so a reason has to follow the
        // colon.
        EXPECT_GT(messages.lastText().size(), QStringLiteral("Fehler bei der Serverkommunikation: ").size());
        EXPECT_TRUE(searches.empty());
    }
}

TEST_F(VMNrDifferenzen, ServerDownIsTold)
{
    // The server is shared by the whole suite, so this test has to leave a running one behind.
    server->stop();
    TestModul w(mtRN24);
    EXPECT_NO_THROW(w.ShowAntragVMNrDifferenzen());
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.lastText().startsWith(QStringLiteral("Fehler bei der Serverkommunikation: ")));
    EXPECT_TRUE(searches.empty());
    // The next tests get a server again.
    Launch();
}

// ---------------------------------------------------------------------------------
// Documents by server parameter

class DocumentByParameter : public ModulServerTest {
protected:
    void SetUp() override
    {
        ModulServerTest::SetUp();
        g_opened.clear();
        Shell::setOpener(&RecordOpen);
        // Removes documents from earlier runs, so that files found in the folder afterwards come
        // from the test itself.
        QDir(folder()).removeRecursively();
    }
    void TearDown() override
    {
        // Takes the recording function out again, as the opener is set for the whole process.
        Shell::setOpener(nullptr);
        ModulServerTest::TearDown();
    }
    static QString folder() { return SystemInfo::DocumentsDir() + QStringLiteral("/ZL24/TMP_DOKUMENTE"); }
};

TEST_F(DocumentByParameter, MissingParameterIsToldAndNothingIsFetched)
{
    TestModul w;
    w.OpenDocumentByParameter(QStringLiteral("URL_GIBT_ES_NICHT"));
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("Das Dokument konnte nicht gefunden werden!")});
    // The wait message is shown before the lookup and hidden again even though no document was
    // found.
    EXPECT_EQ(waits, (QStringList{QStringLiteral("show:Download"), QStringLiteral("hide")}));
    EXPECT_TRUE(g_opened.isEmpty());
    EXPECT_TRUE(QDir(folder()).entryList(QDir::Files).isEmpty());
}

TEST_F(DocumentByParameter, PresentParameterIsDownloadedAndOpened)
{
    // Places the document in the server's file directory under the name that the parameter leads
    // to.
    WriteBytes(server->filesDir() + QStringLiteral("/dokumente/wd24-leistungsuebersicht.pdf"), kPdf);
    TestModul w(mtWD24);
    // The name is matched without regard to case and blanks around it.
    w.OpenDocumentByParameter(QStringLiteral(" url_wd24_leistungsuebersicht "));
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.lastText().toStdString();
    // The local copy keeps the server's file name and lands in TMP_DOKUMENTE. The opener must get
    // exactly this path.
    const QString expected = folder() + QStringLiteral("/wd24-leistungsuebersicht.pdf");
    EXPECT_EQ(g_opened, QStringList{expected});
    EXPECT_EQ(ReadBytes(expected), kPdf);
    EXPECT_EQ(waits, (QStringList{QStringLiteral("show:Download"), QStringLiteral("hide")}));
}

TEST_F(DocumentByParameter, AFailedDownloadIsToldAndTheWaitMessageStillGoes)
{
    TestModul w;
    // The parameter names a document that is no PDF.
    WriteBytes(server->filesDir() + QStringLiteral("/dokumente/wd24-bedingungen-b.pdf"), "<html>Fehlt</html>");
    w.OpenDocumentByParameter(QStringLiteral("URL_WD24_BEDINGUNGEN_B"));
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.lastText().startsWith(QStringLiteral("Fehler beim Abruf eine PDF-Datei: ")));
    // The content starts with "<html>" instead of the PDF header, so it is refused before anything
    // is opened.
    EXPECT_TRUE(g_opened.isEmpty());
    EXPECT_EQ(waits, (QStringList{QStringLiteral("show:Download"), QStringLiteral("hide")}));
}

// ---------------------------------------------------------------------------------
// The window's report

TEST_F(ModulServerTest, TemplateWithAddMonthPrintsThroughTheWindowsReport)
{
    MemTable antrag(QStringLiteral("Formulardaten"));
    antrag.setFieldDefs({{QStringLiteral("VertragsBeginn"), FieldType::DateTime}});
    antrag.open();
    antrag.append();
    // 31 January is chosen because the next month has no such day; the time shows whether the date
    // functions keep it.
    antrag.fieldByName(QStringLiteral("VertragsBeginn")).setAsDateTime(EncodeDate(2024, 1, 31) + EncodeTime(9, 30, 0));
    antrag.post();
    // The report reads the table under the name frxDBAntrag. The module holds only a pointer to
    // this local table, so the binding is undone after the export, before the table goes out of
    // scope.
    module->reportDataSets.bind(rds::Antrag, &antrag);

    TestModul w;
    // One month after 31.01.2024 is 29.02.2024, the last day of a leap-year February, and one year
    // before is 31.01.2023. Both keep 09:30. The functions are written once in upper and once in
    // lower case, and both spellings must work.
    w.report.loadFromBytes(QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<report version=\"1\"><page name=\"Seite1\" paper=\"A4\">"
        "<title name=\"T\" height=\"8\"><text name=\"E\" width=\"160\" height=\"6\" format=\"dd.mm.yyyy hh:nn\">"
        "Ende [ADDMONTH(frxDBAntrag.\"VertragsBeginn\", 1)] [addyear(frxDBAntrag.\"VertragsBeginn\", -1)]</text>"
        "</title></page></report>").toUtf8());
    const QString pdf = SystemInfo::TempDir() + QStringLiteral("/modul_report.pdf");
    w.report.exportPdf(pdf, w.frxPDFExport1);
    module->reportDataSets.bind(rds::Antrag, nullptr);

    QPdfDocument doc;
    ASSERT_EQ(doc.load(pdf), QPdfDocument::Error::None);
    // simplified() turns line breaks and runs of blanks into single blanks, so the comparison does
    // not depend on how the PDF splits the text.
    const QString text = doc.getAllText(0).text().simplified();
    EXPECT_TRUE(text.contains(QStringLiteral("Ende 29.02.2024 09:30 31.01.2023 09:30"))) << text.toStdString();
    // The template names no title, subject or author, so these come from the window and its export
    // object.
    EXPECT_EQ(doc.metaData(QPdfDocument::MetaDataField::Title).toString(), QStringLiteral("Zelvanto24"));
    EXPECT_EQ(doc.metaData(QPdfDocument::MetaDataField::Subject).toString(), QStringLiteral("Zelvanto - PDF"));
    EXPECT_EQ(doc.metaData(QPdfDocument::MetaDataField::Author).toString(), QStringLiteral("Zelvanto24"));
    QFile::remove(pdf);
}

}  // namespace
