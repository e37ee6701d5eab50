// Bands over datasets: one band per row, groups, growing texts, page breaks, and the
// same rows in the text of the PDF.
#include "report_testutil.h"

#include "support/testenv.h"

#include <QBuffer>
#include <QImageReader>
#include <QDir>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace zl24;
using namespace zl24::test;

namespace {

// Lays out report templates written as inline XML over in-memory tables and checks what is printed
// and where. Each test binds a table under a dataset name and loads a template. It then calls
// prepare() and looks at page texts, item rectangles and images, or exports a PDF and reads its
// text back. The tests own the tables and the report gets raw pointers, so the tables are declared
// before the report and outlive it. Rectangles are in millimetres from the top left corner of the
// sheet.
std::unique_ptr<MemTable> Persons(int count)
{
    std::vector<QVariantList> rows;
    // Integer division puts three consecutive rows in a group: IDs 1 to 3 give 1, IDs 4 to 6 give
    // 2, ID 7 gives 3. With a count of 0 the table has its columns but no rows.
    for (int i = 1; i <= count; ++i)
        rows.push_back({i, QStringLiteral("Person %1").arg(i), (i - 1) / 3 + 1, 10.0 * i});
    return MakeTable(QStringLiteral("Personendaten"),
                     {{QStringLiteral("ID"), FieldType::Int32},
                      {QStringLiteral("Ueberschrift")},
                      {QStringLiteral("Gruppe"), FieldType::Int32},
                      {QStringLiteral("Jahresbrutto"), FieldType::Float}},
                     rows);
}

// The dataset attribute and the field expression refer to the name used in bind(), not to the
// table's own name "Personendaten".
const QString kRowBand = QStringLiteral(
    "<data name=\"Zeilen\" height=\"6\" dataset=\"frxDBLeistungen\">"
    "<text name=\"Zeile\" left=\"0\" top=\"0\" width=\"120\" height=\"6\">Zeile [Line#]: [frxDBLeistungen.\"Ueberschrift\"]</text>"
    "</data>");

TEST(ReportLayout, MasterDataPrintsOneBandPerRowIntoThePdf)
{
    auto persons = Persons(3);
    // A known row is set before the export, so the last check can tell whether the layout, which
    // walks through the rows, puts the cursor back.
    persons->setRecNo(2);
    Report report;
    report.dataSets().bind(QStringLiteral("frxDBLeistungen"), persons.get());
    report.loadFromBytes(PageXml(QStringLiteral("<title name=\"Titel\" height=\"10\"><text name=\"Kopf\" width=\"100\" height=\"8\">"
                                                "Leistungsübersicht</text></title>") +
                                 kRowBand));
    const QString path = QDir(RunDir()).filePath(QStringLiteral("drei_zeilen.pdf"));
    report.exportPdf(path, {});

    const QStringList pages = PdfPageTexts(path);
    ASSERT_EQ(pages.size(), 1);
    const QString text = pages[0];
    // indexOf gives -1 for a missing text. Only the first position is compared with 0, because the
    // rising order then implies that the other two were found as well.
    const int a = text.indexOf(QStringLiteral("Zeile 1: Person 1"));
    const int b = text.indexOf(QStringLiteral("Zeile 2: Person 2"));
    const int c = text.indexOf(QStringLiteral("Zeile 3: Person 3"));
    EXPECT_GE(a, 0) << text.toStdString();
    EXPECT_GT(b, a);
    EXPECT_GT(c, b);
    // Catches a row printed twice, which the searches above would miss since they stop at the
    // first hit.
    EXPECT_EQ(text.count(QStringLiteral("Zeile ")), 3);
    EXPECT_TRUE(text.contains(QStringLiteral("Leistungsübersicht")));
    // printing leaves the clerk's current row where it was
    EXPECT_EQ(persons->recNo(), 2);
}

TEST(ReportLayout, EmptyOrUnboundDatasetPrintsNoRows)
{
    auto persons = Persons(0);
    Report report;
    report.dataSets().bind(QStringLiteral("frxDBLeistungen"), persons.get());
    report.loadFromBytes(PageXml(kRowBand));
    EXPECT_FALSE(report.prepare().pageText(0).contains(QStringLiteral("Zeile")));
    // Binding under the same name replaces the empty table. A null table keeps the name
    // registered, so nothing is printed and nothing thrown, unlike after the removal below.
    report.dataSets().bind(QStringLiteral("frxDBLeistungen"), nullptr);
    EXPECT_FALSE(report.prepare().pageText(0).contains(QStringLiteral("Zeile")));
    // an unknown name is an error that names the band
    report.dataSets().remove(QStringLiteral("frxDBLeistungen"));
    try {
        report.prepare();
        // Reached only if prepare() did not throw; FAIL records the failure and leaves the test.
        FAIL();
    } catch (const ReportError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Zeilen"))) << e.what();
    }
}

TEST(ReportLayout, OverflowingBandsBreakThePageWithHeaderAndFooterOnEachPage)
{
    // At 43 rows per page, 100 rows split into 43 + 43 + 14, so the third page is only partly
    // filled.
    auto persons = Persons(100);
    Report report;
    report.dataSets().bind(QStringLiteral("frxDBLeistungen"), persons.get());
    // The # signs around the ID mark the row texts, so the checks below can tell them from header
    // and footer.
    report.loadFromBytes(PageXml(
        QStringLiteral("<pageheader name=\"Kopf\" height=\"10\"><text name=\"KopfText\" width=\"100\" height=\"6\">Kopfzeile</text></pageheader>"
                       "<data name=\"Zeilen\" height=\"6\" dataset=\"frxDBLeistungen\">"
                       "<text name=\"Zeile\" width=\"120\" height=\"6\">#[frxDBLeistungen.\"ID\"]#</text></data>"
                       "<pagefooter name=\"Fuss\" height=\"8\"><text name=\"Seite\" width=\"100\" height=\"6\">Seite [Page#] von [TotalPages#]</text></pagefooter>"),
        QStringLiteral("margin-top=\"10\" margin-bottom=\"10\"")));
    PreparedReport p = report.prepare();
    // body: 297 - 20 margins - 10 header - 8 footer = 259 mm -> 43 rows of 6 mm per page
    ASSERT_EQ(p.pageCount(), 3);
    // Collects the IDs over all pages in printing order; a row lost, doubled or moved at a page
    // break makes the list differ from 1 to 100.
    QList<int> seen;
    for (int i = 0; i < p.pageCount(); ++i) {
        const QString t = p.pageText(i);
        EXPECT_TRUE(t.startsWith(QStringLiteral("Kopfzeile"))) << i;
        // Page 1 must already show the total of 3, which is known only once the last row has been
        // placed.
        EXPECT_TRUE(t.contains(QStringLiteral("Seite %1 von 3").arg(i + 1))) << t.toStdString();
        static const QRegularExpression re(QStringLiteral("#(\\d+)#"));
        for (auto it = re.globalMatch(t); it.hasNext();)
            seen << it.next().captured(1).toInt();
        // Rows must end above the footer, at 297 - 10 - 8 = 279 mm. The 43rd row ends at 10 margin
        // + 10 header + 43 * 6 = 278 mm; a 44th would reach 284.
        for (const PreparedItem& item : p.pages[size_t(i)].items) {
            if (item.text.startsWith(u'#'))
                EXPECT_LE(item.rect.bottom(), 297 - 10 - 8 + 0.01);
        }
    }
    QList<int> expected;
    for (int i = 1; i <= 100; ++i)
        expected << i;
    EXPECT_EQ(seen, expected);

    const QString path = QDir(RunDir()).filePath(QStringLiteral("umbruch.pdf"));
    // Writes the pages prepared above instead of laying the report out again, so the PDF is
    // compared with the same result.
    WritePdf(p, path, {});
    const QStringList pages = PdfPageTexts(path);
    ASSERT_EQ(pages.size(), 3);
    EXPECT_TRUE(pages[2].contains(QStringLiteral("#100#")));
    EXPECT_TRUE(pages[1].contains(QStringLiteral("Seite 2 von 3")));
}

TEST(ReportLayout, ABandTallerThanThePageIsPrintedOnceWithoutEndlessPages)
{
    auto persons = Persons(2);
    Report report;
    report.dataSets().bind(QStringLiteral("frxDBLeistungen"), persons.get());
    // A band of 400 mm fits on no page here, so breaking until it fits would never end. Two rows
    // must give exactly two pages, with no blank one before or between them.
    report.loadFromBytes(PageXml(QStringLiteral("<data name=\"Riesig\" height=\"400\" dataset=\"frxDBLeistungen\">"
                                                "<text name=\"T\" width=\"50\" height=\"6\">R[Line#]</text></data>")));
    PreparedReport p = report.prepare();
    EXPECT_EQ(p.pageCount(), 2);
}

TEST(ReportLayout, GroupHeadersAndFootersFollowTheConditionAndNest)
{
    auto persons = Persons(7);   // groups 1,1,1 | 2,2,2 | 3
    Report report;
    report.dataSets().bind(QStringLiteral("frxDBLeistungen"), persons.get());
    // Headers are listed from the outer group to the inner one, footers from the inner to the
    // outer. Quotes around field names must be escaped inside the condition attributes but not in
    // the text elements.
    report.loadFromBytes(PageXml(QStringLiteral(
        "<groupheader name=\"GK\" height=\"6\" condition=\"frxDBLeistungen.&quot;Gruppe&quot;\">"
        "<text name=\"GKT\" width=\"80\" height=\"6\">Gruppe [frxDBLeistungen.\"Gruppe\"]</text></groupheader>"
        "<groupheader name=\"GK2\" height=\"6\" condition=\"frxDBLeistungen.&quot;ID&quot; mod 2\">"
        "<text name=\"GK2T\" width=\"80\" height=\"6\">U[frxDBLeistungen.\"ID\" mod 2]</text></groupheader>"
        "<data name=\"D\" height=\"6\" dataset=\"frxDBLeistungen\"><text name=\"DT\" width=\"80\" height=\"6\">R[frxDBLeistungen.\"ID\"]</text></data>"
        "<groupfooter name=\"GF2\" height=\"6\"><text name=\"GF2T\" width=\"80\" height=\"6\">/U</text></groupfooter>"
        "<groupfooter name=\"GF\" height=\"6\"><text name=\"GFT\" width=\"80\" height=\"6\">Ende [frxDBLeistungen.\"Gruppe\"]</text></groupfooter>")));
    const QString t = report.prepare().pageText(0).replace(u'\n', u' ');
    // From row 1 to 2 only the inner value changes (1 to 0), so only the inner group closes and
    // reopens. From row 3 to 4 the outer one changes too: inner footer, outer footer, outer
    // header, inner header. "Ende 1" shows that a footer still reads the group just finished,
    // though row 4 caused the break. The last row closes both groups.
    EXPECT_EQ(t.toStdString(),
              "Gruppe 1 U1 R1 /U U0 R2 /U U1 R3 /U Ende 1 "
              "Gruppe 2 U0 R4 /U U1 R5 /U U0 R6 /U Ende 2 "
              "Gruppe 3 U1 R7 /U Ende 3");
}

TEST(ReportLayout, GrowingTextPushesObjectsBelowAndTheBandGrows)
{
    auto persons = Persons(2);
    Report report;
    report.dataSets().bind(QStringLiteral("frxDBLeistungen"), persons.get());
    // 37 characters times 12 make 444, far more than fits into the declared 60 x 5 mm.
    const QString longText = QString(QStringLiteral("Ein langer Text, der umbrechen muss. ")).repeated(12);
    report.loadFromBytes(PageXml(QStringLiteral(
        "<data name=\"D\" height=\"12\" dataset=\"frxDBLeistungen\">"
        "<text name=\"Lang\" left=\"0\" top=\"0\" width=\"60\" height=\"5\" grow=\"1\">%1</text>"
        "<text name=\"Darunter\" left=\"0\" top=\"6\" width=\"60\" height=\"5\">unten</text>"
        "<text name=\"Daneben\" left=\"100\" top=\"6\" width=\"60\" height=\"5\">rechts</text>"
        "</data>").arg(longText)));
    PreparedReport p = report.prepare();
    const auto& items = p.pages[0].items;
    // Two rows of three objects, in template order, so index 3 is the long text of the second row.
    // The assertion also guards the indexing below.
    ASSERT_EQ(items.size(), 6u);
    const QRectF lang = items[0].rect, unten = items[1].rect, rechts = items[2].rect, lang2 = items[3].rect;
    EXPECT_GT(lang.height(), 20);                        // many lines at 60 mm
    EXPECT_GE(unten.top(), lang.bottom() - 0.01);        // pushed below the grown text
    EXPECT_NEAR(rechts.top(), 10 + 6, 0.01);             // beside it: stays
    EXPECT_GE(lang2.top(), unten.bottom() - 0.01);       // the next row starts after the grown band
}

TEST(ReportLayout, TheRegistryCanBeRepointed)
{
    auto a = MakeTable(QStringLiteral("A"), {{QStringLiteral("name")}}, {{QStringLiteral("Erster")}});
    auto b = MakeTable(QStringLiteral("B"), {{QStringLiteral("name")}}, {{QStringLiteral("Zweiter")}});
    ReportDataSets shared;
    shared.add(rds::Antrag, QStringLiteral("Alle Daten des Antrages"));
    Report report;
    // The report works on the caller's registry, so later bind() calls on it take effect at the
    // next prepare() without loading the template again.
    report.setDataSets(&shared);
    report.loadFromBytes(PageXml(QStringLiteral("<title name=\"T\" height=\"8\"><text name=\"N\" width=\"80\" height=\"6\">[frxDBAntrag.\"name\"]</text></title>")));
    shared.bind(rds::Antrag, a.get());
    EXPECT_EQ(report.prepare().pageText(0), QStringLiteral("Erster"));
    // Another spelling of the same name must reach the existing entry; names() below would
    // otherwise list two.
    shared.bind(QStringLiteral("FRXDBANTRAG"), b.get());
    EXPECT_EQ(report.prepare().pageText(0), QStringLiteral("Zweiter"));
    EXPECT_EQ(shared.names(), QStringList{rds::Antrag});
    EXPECT_EQ(shared.description(rds::Antrag), QStringLiteral("Alle Daten des Antrages"));
}

TEST(ReportLayout, ChecksPicturesAndChildBands)
{
    QImage img(20, 10, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray png;
    {
        // The buffer writes into png and is gone before the bytes go into the table.
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
    }
    auto t = MakeTable(QStringLiteral("A"),
                       {{QStringLiteral("Ja"), FieldType::Bool}, {QStringLiteral("Logo"), FieldType::Blob}},
                       {{true, png}, {false, QVariant()}});
    Report report;
    report.dataSets().bind(rds::Antrag, t.get());
    report.loadFromBytes(PageXml(QStringLiteral(
        "<data name=\"D\" height=\"12\" dataset=\"frxDBAntrag\">"
        "<check name=\"H\" width=\"4\" height=\"4\" value=\"frxDBAntrag.&quot;Ja&quot;\"/>"
        "<picture name=\"P\" left=\"10\" width=\"20\" height=\"20\" value=\"frxDBAntrag.&quot;Logo&quot;\"/>"
        "<child name=\"K\" height=\"5\"><text name=\"KT\" width=\"50\" height=\"5\">Kind [Line#]</text></child>"
        "</data>")));
    PreparedReport p = report.prepare();
    const auto& items = p.pages[0].items;
    // Each row yields check, picture and child text, so row 2 starts at index 3. A null blob still
    // produces an item, only without an image, which keeps the positions fixed.
    ASSERT_EQ(items.size(), 6u);
    EXPECT_TRUE(items[0].checked);
    EXPECT_EQ(items[1].image.size(), QSize(20, 10));
    EXPECT_EQ(items[2].text, QStringLiteral("Kind 1"));
    EXPECT_FALSE(items[3].checked);
    EXPECT_TRUE(items[4].image.isNull());
    EXPECT_EQ(items[5].text, QStringLiteral("Kind 2"));
    // the red picture shows in the rendered page
    const QImage page = p.renderPage(0, 50);
    const double dpmm = 50 / 25.4;
    // Samples the centre of the picture's box: 10 margin + 10 left + 10 half width = 30 mm across,
    // 10 margin + 10 half height = 20 mm down. At 50 dpi that is pixel (59, 39).
    EXPECT_EQ(page.pixelColor(int((10 + 10 + 10) * dpmm), int((10 + 10) * dpmm)), QColor(Qt::red));
}

// A picture larger than the image reader's memory limit is called too large, in PNG and
// JPEG alike; bytes of another kind are neither PNG nor JPEG.
TEST(ReportLayout, APictureOverTheImageMemoryLimitIsCalledTooLarge)
{
    // One colour compresses well, so even the large pictures are small as files; what exceeds the
    // limit is the decoded image.
    auto encoded = [](QSize size, const char* format) {
        QImage img(size, QImage::Format_RGB32);
        img.fill(Qt::blue);
        QByteArray bytes;
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, format);
        return bytes;
    };
    // The limit is static and holds for the whole process, so the old value is kept to be put back
    // after the loop.
    const int oldLimit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(1);   // MB
    // At 4 bytes per pixel, 100 x 50 needs 20,000 bytes and passes, while 1000 x 600 needs
    // 2,400,000 and exceeds 1 MB.
    const struct {
        const char* what;
        QByteArray bytes;
        QString message;   // empty: shown
    } cases[] = {
        {"small PNG", encoded({100, 50}, "PNG"), {}},
        {"large PNG", encoded({1000, 600}, "PNG"),
         QStringLiteral("Das Bild ist zu groß (1000 × 600 Bildpunkte; höchstens 1 MB Bilddaten werden verarbeitet)")},
        {"large JPEG", encoded({600, 1000}, "JPEG"),
         QStringLiteral("Das Bild ist zu groß (600 × 1000 Bildpunkte; höchstens 1 MB Bilddaten werden verarbeitet)")},
        {"text", QByteArray("kein Bild, nur Text"), QStringLiteral("Die Bilddaten sind weder PNG noch JPEG")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto t = MakeTable(QStringLiteral("A"), {{QStringLiteral("Logo"), FieldType::Blob}}, {{c.bytes}});
        Report report;
        report.dataSets().bind(rds::Antrag, t.get());
        report.loadFromBytes(PageXml(QStringLiteral(
            "<data name=\"D\" height=\"12\" dataset=\"frxDBAntrag\">"
            "<picture name=\"P\" width=\"20\" height=\"20\" value=\"frxDBAntrag.&quot;Logo&quot;\"/></data>")));
        try {
            // Either outcome is checked against the case: returning is wrong if a message was
            // expected, throwing is wrong if none was. The latter needs its own check, as
            // endsWith() accepts an empty message.
            const PreparedReport p = report.prepare();
            EXPECT_TRUE(c.message.isEmpty()) << "shown";
            ASSERT_EQ(p.pages[0].items.size(), 1u);
            EXPECT_EQ(p.pages[0].items[0].image.size(), QSize(100, 50));
        } catch (const ReportError& e) {
            EXPECT_FALSE(c.message.isEmpty()) << e.what();
            EXPECT_TRUE(e.message().endsWith(c.message)) << e.what();
        }
    }
    QImageReader::setAllocationLimit(oldLimit);
}

}  // namespace

namespace {

TEST(ReportLayout, AFailingDisplayRuleIsAnErrorNamingTheObject)
{
    auto t = MakeTable(QStringLiteral("A"), {{QStringLiteral("name")}}, {{QStringLiteral("x")}});
    // The hook runs when the field's display text is fetched. Its DataError must come out of
    // prepare() as a ReportError that keeps the original text and adds the object's name.
    t->fieldByName(QStringLiteral("name")).onGetText = [](Field&, QString&, bool) {
        throw DataError(QStringLiteral("Anzeige kaputt"));
    };
    Report report;
    report.dataSets().bind(rds::Antrag, t.get());
    report.loadFromBytes(PageXml(QStringLiteral("<title name=\"T\" height=\"8\"><text name=\"Anzeige\" width=\"50\" height=\"6\">[frxDBAntrag.\"name\"]</text></title>")));
    try {
        report.prepare();
        FAIL();
    } catch (const ReportError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Objekt 'Anzeige'"))) << e.what();
        EXPECT_TRUE(e.message().contains(QStringLiteral("Anzeige kaputt"))) << e.what();
    }
}

}  // namespace
