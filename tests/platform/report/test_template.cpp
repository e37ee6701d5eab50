// The template format: round trip, loading from files and streams, and the refusal
// of anything that is not plain template data.
#include "report_testutil.h"

#include "support/testenv.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace zl24;
using namespace zl24::test;

namespace {

// The tests reach into this template by index, so the order of its elements matters. On the first
// page bands[0] is the title and bands[3] the data band; in the title, objects 0 to 5 are text,
// richtext, line, rect, check and picture. Inserting or moving an element here means changing the
// indexes below.
const QByteArray kFull = QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>
<report version="1">
 <page name="Seite1" paper="A4" orientation="portrait" margin-left="20" margin-top="15" margin-right="15" margin-bottom="12">
  <title name="Titel" height="30">
   <text name="Firma" left="0" top="0" width="100" height="8" font="DejaVu Sans" size="14" style="bold italic" color="#003366" align="center" valign="bottom" wrap="0" frame="lb" linewidth="0.3" fill="#eeeeee">Zelvanto &amp; Partner [frxDBAntrag."name"]</text>
   <richtext name="Info" left="0" top="10" width="100" height="10" grow="1"><![CDATA[<b>fett</b> [frxDBAntrag."name"]]]></richtext>
   <line name="Strich" left="0" top="25" width="180" height="0" linewidth="0.5"/>
   <rect name="Kasten" left="120" top="0" width="60" height="20" fill="#ffffcc"/>
   <check name="Haken" left="120" top="22" width="4" height="4" value="frxDBAntrag.&quot;AbbuchungErsten&quot;" style="tick"/>
   <picture name="Bild" left="150" top="22" width="10" height="5" value="frxDBAntrag.&quot;Logo&quot;" keepaspect="0"/>
  </title>
  <pageheader name="Kopf" height="8"/>
  <groupheader name="GK" height="6" condition="frxDBLeistungen.&quot;ID&quot;"/>
  <data name="Daten" height="6" dataset="frxDBLeistungen">
   <text name="Zeile" left="0" top="0" width="100" height="6" format="#,##0.00" grow="1" expressions="0">[roh]</text>
   <child name="Kind" height="4"/>
  </data>
  <groupfooter name="GF" height="6"/>
  <pagefooter name="Fuss" height="8"/>
 </page>
 <page name="Seite2" width="100" height="200" orientation="landscape"/>
</report>
)");

TEST(ReportTemplateFormat, ReadsEveryPartAndWritesItBackUnchanged)
{
    const ReportTemplate t = ReportTemplate::fromXml(kFull);
    ASSERT_EQ(t.pages.size(), 2u);
    const ReportPage& p = t.pages[0];
    EXPECT_EQ(p.marginLeft, 20);
    EXPECT_EQ(p.marginBottom, 12);
    ASSERT_EQ(p.bands.size(), 6u);
    const ReportObject& firma = p.bands[0].objects[0];
    EXPECT_EQ(firma.fontFamily, QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(firma.fontSize, 14);
    // The style attribute is a list separated by blanks: "bold italic" sets two flags, and a style
    // that is not named stays off.
    EXPECT_TRUE(firma.bold && firma.italic && !firma.underline);
    EXPECT_EQ(firma.color, QColor(0x00, 0x33, 0x66));
    EXPECT_EQ(firma.hAlign, ReportHAlign::Center);
    EXPECT_EQ(firma.vAlign, ReportVAlign::Bottom);
    EXPECT_FALSE(firma.wordWrap);
    EXPECT_EQ(firma.frame, QStringLiteral("lb"));
    // Loading resolves the XML entity to a plain ampersand but leaves the bracketed expression as
    // source text; it is evaluated only when the report is prepared.
    EXPECT_EQ(firma.text, QStringLiteral("Zelvanto & Partner [frxDBAntrag.\"name\"]"));
    // The CDATA section keeps the markup as characters. Without it the b tag would be a child
    // element, which the broken templates below show to be refused inside a text.
    EXPECT_EQ(p.bands[0].objects[1].text, QStringLiteral("<b>fett</b> [frxDBAntrag.\"name\"]"));
    EXPECT_EQ(p.bands[0].objects[4].checkStyle, QStringLiteral("tick"));
    EXPECT_FALSE(p.bands[0].objects[5].keepAspect);
    EXPECT_EQ(p.bands[3].dataSet, QStringLiteral("frxDBLeistungen"));
    // The child band hangs below its parent and is not counted among the page's bands, which is
    // why the page has six bands and not seven.
    EXPECT_EQ(p.bands[3].children.size(), 1u);
    EXPECT_FALSE(p.bands[3].objects[0].expressions);
    // Landscape swaps the sides: the XML gives width 100 and height 200, and the loaded page is
    // 200 wide and 100 high.
    EXPECT_TRUE(t.pages[1].landscape);
    EXPECT_EQ(t.pages[1].width, 200);
    EXPECT_EQ(t.pages[1].height, 100);

    const QByteArray again = t.toXml();
    const ReportTemplate t2 = ReportTemplate::fromXml(again);
    // The second output is compared with the first, not with kFull, so the writer is free in its
    // layout and attribute order as long as reading its output and writing it again changes
    // nothing.
    EXPECT_EQ(t2.toXml(), again);
}

TEST(ReportTemplateFormat, LoadsFromFileAndStreamAndSavesToStream)
{
    const QString file = QDir(RunDir()).filePath(QStringLiteral("Vorlage_Test.fr3"));
    {
        // The inner block matters: the destructor of the QFile flushes and closes the file before
        // the report opens it by name.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kFull);
    }
    Report r;
    r.loadFromFile(file);
    EXPECT_EQ(r.fileName(), file);
    QBuffer out;
    // The same buffer is written by the first report and read by the second, so it has to be open
    // in both directions.
    out.open(QIODevice::ReadWrite);
    r.saveToStream(out);
    // Saving leaves the stream at its start, so a caller can read it at once without seeking.
    EXPECT_EQ(out.pos(), 0);

    Report r2;
    out.seek(10);   // read from the start whatever the position
    r2.loadFromStream(out);
    // The file name belongs to loading from a file; a template taken from a stream has none.
    EXPECT_TRUE(r2.fileName().isEmpty());
    EXPECT_EQ(r2.saveToBytes(), r.saveToBytes());

    // a failed load keeps the template that was there
    EXPECT_THROW(r2.loadFromBytes("<report><page><kaputt/></page></report>"), ReportError);
    // The first report still holds the same template and serves as the reference. If loading
    // replaced the pages before the whole input was accepted, the two outputs would differ here.
    EXPECT_EQ(r2.saveToBytes(), r.saveToBytes());
    EXPECT_THROW(r2.loadFromFile(QDir(RunDir()).filePath(QStringLiteral("gibtsnicht.fr3"))), ReportError);
}

// The fragment is the part of the message that must appear, usually the name of the element or the
// value at fault. The rest of the wording may change without breaking the test.
struct BadCase {
    const char* xml;
    const char* fragment;
};

TEST(ReportTemplateFormat, BrokenTemplatesGiveAnErrorNamingTheElement)
{
    // The cases run from input that is no XML, through unknown elements, attributes and values, to
    // bands in an impossible order. Some come in pairs to tell two steps apart: one picture is
    // valid Base64 with the wrong content, the other is not Base64 at all. In the margin case 150
    // and 70 add up to 220, and the page is refused for its margins.
    const BadCase cases[] = {
        {"", "leer"},
        {"nicht einmal xml", "kein gültiges XML"},
        {"<report><page><title name=\"T\" height=\"5\"><text name=\"A\">x</text>", "kein gültiges XML"},
        {"<bericht/>", "'bericht'"},
        {"<report version=\"2\"/>", "wird nicht unterstützt"},
        {"<report><page><title name=\"T\"><marquee name=\"Laufschrift\"/></title></page></report>", "'marquee' 'Laufschrift'"},
        {"<report><page><band name=\"X\"/></page></report>", "'band' 'X'"},
        {"<report><page><title name=\"T\"><text name=\"A\" onclick=\"x\">t</text></title></page></report>",
         "unbekanntes Attribut 'onclick'"},
        {"<report><page><title name=\"T\"><text name=\"A\" left=\"zehn\">t</text></title></page></report>",
         "'zehn' ist keine gültige Zahl"},
        {"<report><page><title name=\"T\"><text name=\"A\" color=\"blau-ish\">t</text></title></page></report>", "keine Farbe"},
        {"<report><page paper=\"B7\"/></report>", "Papierformat 'B7'"},
        {"<report><page><title name=\"T\"><text name=\"Memo9\">[1 +]</text></title></page></report>", "Objekt 'Memo9' (Band 'T')"},
        {"<report><page><title name=\"T\"><check name=\"H\"/></title></page></report>", "Objekt 'H'"},
        {"<report><page><title name=\"T\"><picture name=\"B\">QUJD</picture></title></page></report>", "weder PNG noch JPEG"},
        {"<report><page><title name=\"T\"><picture name=\"B\">%%%</picture></title></page></report>", "kein gültiges Base64"},
        {"<report><page><groupheader name=\"G\" condition=\"1\"/><title name=\"T\"/></page></report>", "Gruppenkopf 'G'"},
        {"<report><page><data name=\"D\"/><groupfooter name=\"F\"/></page></report>", "Gruppenfuß 'F'"},
        {"<report><page><groupheader name=\"G\"/></page></report>", "ohne Bedingung"},
        {"<report><page margin-left=\"150\" margin-right=\"70\"/></report>", "Ränder"},
        {"<report><page><title name=\"T\"><text name=\"A\">x<b>fett</b></text></title></page></report>", "Objekt 'A'"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.xml);
        try {
            ReportTemplate::fromXml(QByteArray(c.xml));
            // ADD_FAILURE records the failure and goes on, so one accepted template does not hide
            // the results of the cases after it.
            ADD_FAILURE() << "accepted";
        } catch (const ReportError& e) {
            // The fragments contain umlauts and are UTF-8 in the source, so they are converted as
            // such before the comparison.
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.fragment))) << e.what();
        }
    }
}

TEST(ReportTemplateFormat, ScriptsAreRefusedAndNeverRun)
{
    // Whatever a script would do, the template is refused before anything prints.
    const QString marker = QDir(RunDir()).filePath(QStringLiteral("script_lief.txt"));
    // If this script ever ran, it would leave the marker file behind; the last check of the test
    // looks for that file.
    const QByteArray script = QStringLiteral("begin SaveToFile('%1'); end.").arg(marker).toUtf8();
    // A script is tried at four depths: below the report, in a page, in a band and inside an
    // object. The last one is empty and in capitals, so neither content nor spelling decides about
    // the refusal.
    const QByteArray variants[] = {
        "<report><script language=\"PascalScript\">" + script + "</script><page/></report>",
        "<report><page><script>" + script + "</script></page></report>",
        "<report><page><title name=\"T\"><script>" + script + "</script></title></page></report>",
        "<report><page><title name=\"T\"><line name=\"L\"><SCRIPT/></line></title></page></report>",
    };
    for (const QByteArray& xml : variants) {
        SCOPED_TRACE(xml.toStdString());
        Report r;
        try {
            r.loadFromBytes(xml);
            ADD_FAILURE() << "accepted";
        } catch (const ReportError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("Skript"), Qt::CaseInsensitive)) << e.what();
        }
        // The first variant also holds a page that is valid by itself. The report must still be
        // empty, since a refused template is not taken in part.
        EXPECT_TRUE(r.reportTemplate().isEmpty());
    }
    // a script-like text in a text object is just text
    Report r;
    // Escaping keeps the script character data even if the path in it contains a character that is
    // special in XML.
    r.loadFromBytes(PageXml(QStringLiteral("<title name=\"T\" height=\"8\"><text name=\"S\" width=\"150\" height=\"6\">")
                            + QString::fromUtf8(script).toHtmlEscaped() + QStringLiteral("</text></title>")));
    EXPECT_EQ(r.prepare().pageText(0), QString::fromUtf8(script));
    // This comes after the refused loads and after the prepared report, so it covers both.
    EXPECT_FALSE(QFile::exists(marker));
}

TEST(ReportTemplateFormat, EntityDeclarationsAreRefused)
{
    // Fully expanded, b would be only 4 times 10 = 40 letters. The declaration itself is what is
    // tested here, not a limit on the expanded size.
    const QByteArray xml = "<?xml version=\"1.0\"?><!DOCTYPE report [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
                           "<report><page><title name=\"T\"><text name=\"X\">&b;</text></title></page></report>";
    EXPECT_THROW(ReportTemplate::fromXml(xml), ReportError);
}

TEST(ReportTemplateFormat, UnnamedObjectsGetUniqueNames)
{
    const ReportTemplate t = ReportTemplate::fromXml(
        "<report><page><title name=\"Text1\"><text>a</text><text>b</text><line/></title><data/></page></report>");
    const ReportBand& b = t.pages[0].bands[0];
    // The title band already has the name Text1, so the first free number is 2: bands and objects
    // share one set of names.
    EXPECT_EQ(b.objects[0].name, QStringLiteral("Text2"));
    EXPECT_EQ(b.objects[1].name, QStringLiteral("Text3"));
    // The number is counted for each prefix, so the line starts at 1 although two texts were named
    // before it.
    EXPECT_EQ(b.objects[2].name, QStringLiteral("Linie1"));
    EXPECT_EQ(t.pages[0].bands[1].name, QStringLiteral("Daten1"));
}

}  // namespace

namespace {

TEST(ReportTemplateFormat, DeepNestingIsRefusedInsteadOfExhaustingTheStack)
{
    // The expression is a plain 1 inside 20,000 pairs of parentheses. It is valid in its syntax,
    // so its depth is the only reason to refuse it.
    const QString deepExpr = QStringLiteral("[") + QString(20000, u'(') + QStringLiteral("1") + QString(20000, u')') + QStringLiteral("]");
    try {
        ReportTemplate::fromXml(PageXml(QStringLiteral("<title name=\"T\"><text name=\"Tief\">%1</text></title>").arg(deepExpr)));
        FAIL();
    } catch (const ReportError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Tief"))) << e.what();
    }
    QString bands;
    // Bands can nest as well, independently of expressions. All 100 child bands are opened first
    // and closed afterwards, so each one lies inside the one before.
    for (int i = 0; i < 100; ++i)
        bands += QStringLiteral("<child name=\"K%1\">").arg(i);
    for (int i = 0; i < 100; ++i)
        bands += QStringLiteral("</child>");
    EXPECT_THROW(ReportTemplate::fromXml(PageXml(QStringLiteral("<title name=\"T\">%1</title>").arg(bands))), ReportError);
    // a few levels are fine
    EXPECT_NO_THROW(ReportTemplate::fromXml(PageXml(QStringLiteral("<title name=\"T\"><text name=\"X\">[((((1))))]</text>"
                                                                   "<child name=\"A\"><child name=\"B\"/></child></title>"))));
}

// "term op term op ... term" with the given number of terms.
QString Chain(const QString& term, const QString& op, int terms)
{
    // Chain("1", "+", 3) gives "1+1+1". The reserved size counts one operator too many, 6 instead
    // of 5 characters here, which spares the long chains repeated reallocation.
    QString s;
    s.reserve(terms * (term.size() + op.size()));
    s += term;
    for (int i = 1; i < terms; ++i)
        s += op + term;
    return s;
}

TEST(ReportTemplateFormat, LongOperatorChainsAreRefusedOnLoadAndOnPrepare)
{
    // Each binary operator of a chain is one level of the expression tree; 25,000 terms
    // used to exhaust the stack while the report was prepared, 200,000 already while the
    // template was loaded (evaluating and freeing the tree recurse per level).
    struct Chained { const char* term; const char* op; int terms; } chains[] = {
        {"1", "+", 25000}, {"1", "+", 200000}, {"2", "*", 25000}, {"True", " and ", 25000},
        {"False", " or ", 25000}, {"1", "-", 25000}, {"'a'", "+", 25000},
    };
    for (const Chained& c : chains) {
        const QString expr = Chain(QString::fromLatin1(c.term), QString::fromLatin1(c.op), c.terms);
        // The trace shows a short form such as "1+... x 25000"; the expression itself can be
        // hundreds of thousands of characters long.
        SCOPED_TRACE(QStringLiteral("%1%2... x %3").arg(QLatin1String(c.term), QLatin1String(c.op)).arg(c.terms).toStdString());
        // Loading and preparing must fail in the same way, so both go through this check: a
        // ReportError that names the object, gives the depth as the reason and stays short.
        auto expectTooDeep = [](const auto& fn, const char* object) {
            try {
                fn();
                ADD_FAILURE() << "accepted";
            } catch (const ReportError& e) {
                EXPECT_TRUE(e.message().contains(QString::fromLatin1(object))) << object;
                EXPECT_TRUE(e.message().contains(QStringLiteral("zu tief verschachtelt"))) << object;
                // The message quotes the expression's beginning, not all of it.
                EXPECT_LT(e.message().size(), 1000) << object;
            }
        };
        // Load: a text, a check mark's value and a group condition, from bytes.
        Report r;
        expectTooDeep([&] { r.loadFromBytes(PageXml(QStringLiteral("<title name=\"T\"><text name=\"Kette\">[%1]</text></title>").arg(expr))); },
                      "Kette");
        // A check mark's value and a group condition are expressions without brackets. They stand
        // in an XML attribute here, hence the escaping.
        expectTooDeep([&] { r.loadFromBytes(PageXml(QStringLiteral("<title name=\"T\"><check name=\"Haken\" value=\"%1\"/></title>").arg(expr.toHtmlEscaped()))); },
                      "Haken");
        // The data band is needed: a group header followed by something else is refused for its
        // position, as in the broken templates above, and the depth would not be what is tested.
        expectTooDeep([&] { r.loadFromBytes(PageXml(QStringLiteral("<groupheader name=\"Gruppe\" condition=\"%1\"/><data name=\"D\"/>").arg(expr.toHtmlEscaped()))); },
                      "Gruppe");
        EXPECT_TRUE(r.reportTemplate().isEmpty());

        // Prepare: a template that was built in code (the designer's) is not validated first.
        ReportTemplate t = ReportTemplate::fromXml(PageXml(QStringLiteral("<title name=\"T\" height=\"10\"><text name=\"Kette\" width=\"100\" height=\"6\">[1]</text></title>")));
        // The long text is put in after loading, because fromXml would refuse it. Preparing
        // therefore has to check the depth by itself.
        t.pages[0].bands[0].objects[0].text = QLatin1Char('[') + expr + QLatin1Char(']');
        expectTooDeep([&] { PrepareReport(t, ReportDataSets(), {}, {}); }, "Kette");
    }

    // A long chain within the bound still loads, prepares and adds up.
    Report r;
    // 900 ones add up to 900, so the printed sum also shows that no term was lost. The bound must
    // stay above this length and below the 25,000 terms refused above.
    r.loadFromBytes(PageXml(QStringLiteral("<title name=\"T\" height=\"10\"><text name=\"Summe\" width=\"100\" height=\"6\">[%1]</text></title>")
                                .arg(Chain(QStringLiteral("1"), QStringLiteral("+"), 900))));
    EXPECT_EQ(r.prepare().pageText(0), QStringLiteral("900"));
}

}  // namespace
