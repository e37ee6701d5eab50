// The preview window and the designer: pages as images, edits with live preview, and
// saving back to where the template came from.
#include "report_testutil.h"
#include "support/waits.h"

#include "platform/report/report_functions.h"
#include "platform/system/messages.h"
#include "platform/widgets/reportdesigner.h"
#include "platform/widgets/reportpreview.h"
#include "support/testenv.h"

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <gtest/gtest.h>

using namespace zl24;
using namespace zl24::test;

namespace {

// Drives the preview and designer windows through their widgets and checks what reaches the report
// and the template file. The fixture writes this small template, a title band and a data band, to
// a file of its own and loads it into a report bound to two tables. The designer edits a copy:
// refreshPreview renders that copy, and only save carries it into the report and, if it was loaded
// from a file, back to that file. Widgets are found by object name, so renaming one breaks these
// tests. The last test starts this program again to get a different screen size.
const QString kBands = QStringLiteral(
    "<title name=\"Titel\" height=\"20\"><text name=\"Memo1\" left=\"0\" top=\"0\" width=\"120\" height=\"6\">Antrag [frxDBAntrag.\"name\"]</text></title>"
    "<data name=\"Zeilen\" height=\"6\" dataset=\"frxDBLeistungen\"><text name=\"Zeile\" width=\"100\" height=\"6\">Zeile [Line#]</text></data>");

class DesignerTest : public ::testing::Test {
protected:
    // Tables and functions are in place before the template is loaded, so every test starts with a
    // report that can be prepared right away.
    void SetUp() override
    {
        antrag = MakeTable(QStringLiteral("Formulardaten"), {{QStringLiteral("name")}}, {{QStringLiteral("Müller")}});
        std::vector<QVariantList> rows;
        for (int i = 0; i < 3; ++i)
            rows.push_back({i});
        // Three records make the data band print three lines, which still fit on one page together
        // with the title.
        persons = MakeTable(QStringLiteral("Personendaten"), {{QStringLiteral("ID"), FieldType::Int32}}, rows);
        report.dataSets().add(rds::Antrag, QStringLiteral("Alle Daten des Antrages"), antrag.get());
        report.dataSets().add(rds::Leistungen, QStringLiteral("Alle Leistungsdaten"), persons.get());
        RegisterDateFunctions(report);
        // The number keeps the tests of one run from sharing a template file, since several of
        // them save to it.
        file = QDir(RunDir()).filePath(QStringLiteral("designer_%1.fr3").arg(++counter));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(PageXml(kBands));
        // Closing writes out buffered data, which must happen before the report reads the same
        // file in the next line.
        f.close();
        report.loadFromFile(file);
    }

    // A file that cannot be opened gives an empty array, just like an empty file.
    static QByteArray fileContent(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The report keeps raw pointers to these tables. They are declared before it and so are
    // destroyed after it.
    std::unique_ptr<MemTable> antrag, persons;
    Report report;
    QString file;
    // Static because the test framework creates a new fixture object for each test, and a plain
    // member would start at 0 every time.
    static inline int counter = 0;
};

TEST_F(DesignerTest, PreviewShowsEveryPageAsAnImageAndZooms)
{
    // 120 rows of height 6 and the title of height 20 need 740 units, which the test page spreads
    // over three pages.
    auto many = MakeTable(QStringLiteral("P"), {{QStringLiteral("ID"), FieldType::Int32}}, std::vector<QVariantList>(120, QVariantList{1}));
    // Binding swaps the table behind a dataset name that is already registered. The local table
    // has to live until prepare has run.
    report.dataSets().bind(rds::Leistungen, many.get());
    const PreparedReport p = report.prepare();
    ASSERT_EQ(p.pageCount(), 3);
    ReportPreviewDialog dlg(p, QStringLiteral("Vorschau Antrag"));
    dlg.resize(800, 900);
    dlg.show();
    ReportPreviewWidget* w = dlg.preview();
    EXPECT_EQ(w->pageCount(), 3);
    // The page labels are named from 1, whereas pageImage further down counts from 0.
    auto* page3 = w->findChild<QLabel*>(QStringLiteral("page3"));
    ASSERT_NE(page3, nullptr);
    EXPECT_FALSE(page3->pixmap().isNull());
    // The width is stored as a number and the label is looked up afresh after zooming, so the
    // check holds even if zooming replaces the labels.
    const int before = w->findChild<QLabel*>(QStringLiteral("page1"))->pixmap().width();
    w->zoomIn();
    const int after = w->findChild<QLabel*>(QStringLiteral("page1"))->pixmap().width();
    EXPECT_GT(after, before);
    // the page image carries the text in black on white
    const QImage img = w->pageImage(0);
    // Looks at every second pixel in both directions and stops at the first one with a grey value
    // below 100 on the scale from 0 to 255. One such pixel proves that something was drawn.
    bool dark = false;
    for (int y = 0; y < img.height() && !dark; y += 2)
        for (int x = 0; x < img.width() && !dark; x += 2)
            dark = qGray(img.pixel(x, y)) < 100;
    EXPECT_TRUE(dark);
}

TEST_F(DesignerTest, EditsShowInTheLivePreviewAndAreSavedToTheFile)
{
    ReportDesignerDialog dlg(report);
    EXPECT_EQ(dlg.preview()->pageCount(), 1);
    EXPECT_TRUE(dlg.preview()->report().pageText(0).contains(QStringLiteral("Antrag Müller")));

    // Selecting an object fills the editor fields with its properties, and later changes in those
    // fields go to the selected object.
    ASSERT_TRUE(dlg.selectByName(QStringLiteral("Memo1")));
    auto* text = dlg.findChild<QPlainTextEdit*>(QStringLiteral("objectText"));
    auto* left = dlg.findChild<QDoubleSpinBox*>(QStringLiteral("objectLeft"));
    // findChild returns null for an unknown name, so this stops the test before either pointer is
    // used.
    ASSERT_TRUE(text && left);
    EXPECT_EQ(text->toPlainText(), QStringLiteral("Antrag [frxDBAntrag.\"name\"]"));
    text->setPlainText(QStringLiteral("Antrag für [frxDBAntrag.\"name\"] am [AddDay(Date, 1)]"));
    left->setValue(25);
    EXPECT_TRUE(dlg.isModified());
    // Called directly so that the checks below do not depend on when the preview would refresh by
    // itself.
    dlg.refreshPreview();
    EXPECT_TRUE(dlg.previewError().isEmpty()) << dlg.previewError().toStdString();
    // The expected text ends before the date, because the expression prints the day after the
    // current one.
    EXPECT_TRUE(dlg.preview()->report().pageText(0).contains(QStringLiteral("Antrag für Müller am ")));
    // The object's left edge is 25, and the prepared page adds an offset of 10, so it is expected
    // at 35.
    EXPECT_NEAR(dlg.preview()->report().pages[0].items[0].rect.left(), 10 + 25, 0.01);
    // nothing reaches the report or the file before saving
    EXPECT_FALSE(fileContent(file).contains("Antrag für"));

    // With a band selected the band fields take effect, here the height, which goes from 6 to 8.
    ASSERT_TRUE(dlg.selectByName(QStringLiteral("Zeilen")));
    auto* height = dlg.findChild<QDoubleSpinBox*>(QStringLiteral("bandHeight"));
    ASSERT_TRUE(height);
    height->setValue(8);

    ASSERT_TRUE(dlg.save());
    EXPECT_FALSE(dlg.isModified());
    // A second report reads the file from scratch, so the checks cover what was really written and
    // not what is still in memory.
    Report again;
    again.loadFromFile(file);
    EXPECT_EQ(again.reportTemplate().pages[0].bands[0].objects[0].text,
              QStringLiteral("Antrag für [frxDBAntrag.\"name\"] am [AddDay(Date, 1)]"));
    EXPECT_EQ(again.reportTemplate().pages[0].bands[0].objects[0].left, 25);
    EXPECT_EQ(again.reportTemplate().pages[0].bands[1].height, 8);
    // Saving must leave the open report and the file with the same template, which equal bytes
    // show for all properties at once.
    EXPECT_EQ(report.saveToBytes(), again.saveToBytes());
}

TEST_F(DesignerTest, ABrokenExpressionIsShownAndNotSaved)
{
    // Collects message boxes so that the refused save does not wait for a user. It has to exist
    // before the dialog can raise one.
    RecordingPresenter messages;
    ReportDesignerDialog dlg(report);
    ASSERT_TRUE(dlg.selectByName(QStringLiteral("Memo1")));
    dlg.findChild<QPlainTextEdit*>(QStringLiteral("objectText"))->setPlainText(QStringLiteral("[frxDBAntrag.\"name\" +]"));
    dlg.refreshPreview();
    EXPECT_TRUE(dlg.previewError().contains(QStringLiteral("Memo1"))) << dlg.previewError().toStdString();
    // Taken after the edit but before the attempt to save, so that a partial write would show up
    // as a difference.
    const QByteArray before = fileContent(file);
    EXPECT_FALSE(dlg.save());
    // Exactly one message is expected, and it must name the object so that the user can find the
    // faulty expression.
    ASSERT_EQ(messages.requests().size(), 1u);
    EXPECT_TRUE(messages.lastText().contains(QStringLiteral("Memo1")));
    EXPECT_EQ(fileContent(file), before);

    // an unknown field is found by the preview too
    dlg.findChild<QPlainTextEdit*>(QStringLiteral("objectText"))->setPlainText(QStringLiteral("[frxDBAntrag.\"gibtsnicht\"]"));
    // This expression is well formed and fails only when it is evaluated against the data, so the
    // error comes from rendering and not from parsing.
    dlg.refreshPreview();
    EXPECT_TRUE(dlg.previewError().contains(QStringLiteral("gibtsnicht")));
}

TEST_F(DesignerTest, ATemplateFromAStreamIsSavedIntoTheReportOnly)
{
    Report fromStream;
    fromStream.dataSets().bind(rds::Antrag, antrag.get());
    fromStream.dataSets().bind(rds::Leistungen, persons.get());
    // Loading from bytes leaves the report without a file name, so the save below has no file to
    // go to and ends in the report.
    fromStream.loadFromBytes(PageXml(kBands));
    ReportDesignerDialog dlg(fromStream);
    ASSERT_TRUE(dlg.selectByName(QStringLiteral("Titel")));
    // The new object becomes the selected one, which is why the text set next goes to it. It
    // receives the name Text1, used below to find it.
    ASSERT_TRUE(dlg.addTextObject());
    dlg.findChild<QPlainTextEdit*>(QStringLiteral("objectText"))->setPlainText(QStringLiteral("Zusatz"));
    ASSERT_TRUE(dlg.save());
    EXPECT_TRUE(fromStream.fileName().isEmpty());
    // findObject is reached through a const_cast because the report hands out its template as
    // const. The object is only read here.
    const ReportObject* added = const_cast<ReportTemplate&>(fromStream.reportTemplate()).findObject(QStringLiteral("Text1"));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->text, QStringLiteral("Zusatz"));
    EXPECT_TRUE(fromStream.saveToBytes().contains("Zusatz"));

    ASSERT_TRUE(dlg.selectByName(QStringLiteral("Text1")));
    ASSERT_TRUE(dlg.deleteSelectedObject());
    // Looks at the designer's edited copy. The deletion is not saved, so nothing is claimed about
    // the report itself.
    EXPECT_EQ(const_cast<ReportTemplate&>(dlg.editedTemplate()).findObject(QStringLiteral("Text1")), nullptr);
}

TEST_F(DesignerTest, ClosingAsksAboutUnsavedChanges)
{
    RecordingPresenter messages;
    {
        // The inner scope destroys the first dialog before the second one is opened on the same
        // report.
        ReportDesignerDialog dlg(report);
        dlg.selectByName(QStringLiteral("Memo1"));
        dlg.findChild<QPlainTextEdit*>(QStringLiteral("objectText"))->setPlainText(QStringLiteral("verworfen"));
        // The answer is queued before closing, because reject asks its question at once and needs
        // the reply to go on.
        messages.answer(MsgButton::Cancel);
        dlg.show();
        dlg.reject();
        EXPECT_TRUE(dlg.isVisible());   // cancel keeps the designer open
        messages.answer(MsgButton::No);
        dlg.reject();
        EXPECT_FALSE(dlg.isVisible());
    }
    // One question for the cancelled close and one for the discarded one. Closing must neither
    // skip the question nor repeat it.
    EXPECT_EQ(messages.requests().size(), 2u);
    EXPECT_FALSE(report.saveToBytes().contains("verworfen"));
    EXPECT_FALSE(fileContent(file).contains("verworfen"));

    ReportDesignerDialog dlg(report);
    dlg.selectByName(QStringLiteral("Memo1"));
    dlg.findChild<QPlainTextEdit*>(QStringLiteral("objectText"))->setPlainText(QStringLiteral("behalten"));
    // Answering yes saves first and then closes, so the new text must be in the file afterwards.
    messages.answer(MsgButton::Yes);
    dlg.show();
    dlg.reject();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(fileContent(file).contains("behalten"));
}

TEST_F(DesignerTest, AnEmptyReportGetsAPageAndTheDataTreeListsDatasetsAndFunctions)
{
    Report empty;
    empty.dataSets().add(rds::Antrag, QStringLiteral("Alle Daten des Antrages"), antrag.get());
    RegisterDateFunctions(empty);
    ReportDesignerDialog dlg(empty);
    // A report without any template content still needs a page to edit, and the designer adds it
    // to its copy without causing a preview error.
    ASSERT_EQ(dlg.editedTemplate().pages.size(), 1u);
    EXPECT_TRUE(dlg.previewError().isEmpty());
    auto* combo = dlg.findChild<QComboBox*>(QStringLiteral("bandDataSet"));
    ASSERT_TRUE(combo);
    // findText returns -1 when there is no such entry, so 0 already counts as found.
    EXPECT_GE(combo->findText(rds::Antrag), 0);
    QStringList texts;
    auto* tree = dlg.findChild<QTreeWidget*>(QStringLiteral("dataTree"));
    // The iterator walks through all levels of the tree, so fields nested under a dataset are
    // collected as well. It ends when it yields null.
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        texts << (*it)->text(0);
    EXPECT_TRUE(texts.contains(QStringLiteral("name")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Datum/Zeit: function AddMonth(date: TDateTime; count: integer): TDateTime")));
}

// A live preview that fits the page width must settle: a vertical scroll bar that comes
// or goes must not change the zoom and so the scroll bar again. At each of a range of
// heights the page is built once and stays shown.
TEST_F(DesignerTest, PageWidthPreviewSettlesAndStaysShown)
{
    const PreparedReport p = report.prepare();
    ReportPreviewWidget w;
    w.setFit(ReportPreviewWidget::Fit::PageWidth);
    w.setReport(p);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, zl24::test::kWaitMs));
    // The width stays at 400 while the height grows in steps of 3, so the sweep passes the heights
    // at which a vertical scroll bar appears or disappears.
    for (int height = 420; height <= 700; height += 3) {
        w.resize(400, height);
        // Resizing can trigger further layout events, so the queue is processed several times
        // before the label is fetched.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QLabel* page = w.findChild<QLabel*>(QStringLiteral("page1"));
        ASSERT_TRUE(page) << height;
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        // The same label object after more event rounds means the page was not built again in the
        // meantime.
        EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("page1")), page) << "built again at height " << height;
        EXPECT_TRUE(page->isVisible()) << height;
    }
}

// At 1280 × 800 the designer fits the screen with its buttons in sight. The offscreen
// screen is 800 × 600 by default: the check runs in a child of this program on a
// 1280 × 800 offscreen screen.
TEST_F(DesignerTest, DISABLED_FitsTheScreenWithItsButtonsInSight)
{
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    ReportDesignerDialog dlg(report);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, zl24::test::kWaitMs));
    // frameGeometry includes the window frame, so the title bar has to fit on the screen as well.
    EXPECT_TRUE(avail.contains(dlg.frameGeometry())) << dlg.frameGeometry().width() << "x" << dlg.frameGeometry().height();
    int buttons = 0;
    for (QPushButton* b : dlg.findChildren<QPushButton*>()) {
        const QRect onScreen(b->mapToGlobal(QPoint(0, 0)), b->size());
        EXPECT_TRUE(avail.contains(onScreen)) << b->text().toStdString();
        // Counts the three main buttons by their caption. Without the count, a button that is
        // absent would pass the position check unnoticed.
        buttons += int(QStringList{QStringLiteral("Öffnen …"), QStringLiteral("Speichern"), QStringLiteral("Schließen")}.contains(b->text()));
    }
    EXPECT_EQ(buttons, 3);
    // The parent process searches for this line to confirm the screen size the child really had.
    std::printf("screen %dx%d\n", avail.width(), avail.height());
}

TEST(DesignerScreen, FitsA1280x800Screen)
{
    // A smaller screen of 1024 × 600 is checked as well, each size with its own configuration file
    // and its own child process.
    for (const QSize size : {QSize(1280, 800), QSize(1024, 600)}) {
        const QString config = QDir(RunDir()).filePath(QStringLiteral("screen_%1x%2.json").arg(size.width()).arg(size.height()));
        QFile f(config);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A scale of 1 at 96 dpi keeps window sizes equal to screen pixels, so the given width and
        // height are what the dialog has to fit.
        f.write(QStringLiteral("{\"screens\": [{\"name\": \"S\", \"x\": 0, \"y\": 0, \"width\": %1, \"height\": %2, "
                               "\"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                    .arg(size.width())
                    .arg(size.height())
                    .toUtf8());
        f.close();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The platform plugin reads this setting when the application starts, so the screen can be
        // changed only for a new process.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
        child.setProcessEnvironment(env);
        // Error output is merged into the normal output, so a failure in the child appears in full
        // in the message here.
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=DesignerTest.DISABLED_FitsTheScreenWithItsButtonsInSight")});
        // Allows two minutes, after which the test fails instead of waiting for ever.
        ASSERT_TRUE(child.waitForFinished(120000));
        const QString out = QString::fromUtf8(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("screen %1x%2").arg(size.width()).arg(size.height()))) << out.toStdString();
        // The exit code is not enough, since a filter that matches no test can also end with
        // success. This line proves that one test ran and passed.
        EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
    }
}

}  // namespace
