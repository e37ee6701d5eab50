// PDF export: document information, version, password protection and permissions
// (read back with libqpdf and the Qt PDF reader), and writing without half files.
#include "report_testutil.h"

#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>

using namespace zl24;
using namespace zl24::test;

namespace {

// Exports a report with a single title line to disk and examines the file: document information,
// encryption, permissions, page sizes and text. It also provokes failing writes and checks what is
// left in the folder. The set-up loads the same template before each test and creates a numbered
// folder, and the tests then vary the export options or load another template. The table is
// declared before the report that points to it, so it is destroyed after it.
class PdfExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        antrag = MakeTable(QStringLiteral("Formulardaten"), {{QStringLiteral("name")}}, {{QStringLiteral("Müller")}});
        report.dataSets().bind(rds::Antrag, antrag.get());
        report.loadFromBytes(PageXml(QStringLiteral(
            "<title name=\"T\" height=\"20\"><text name=\"N\" width=\"120\" height=\"8\" size=\"14\" style=\"bold\">"
            "Antrag für [frxDBAntrag.\"name\"]</text></title>")));
        dir = QDir(RunDir()).filePath(QStringLiteral("pdf_%1").arg(++counter));
        QDir().mkpath(dir);
    }

    QString path(const QString& name) const { return QDir(dir).filePath(name); }

    // Reads one entry of the Info dictionary as UTF-8. A missing dictionary or key gives an empty
    // string, so the caller's comparison fails with a readable message.
    static std::string info(QPDF& q, const char* key)
    {
        QPDFObjectHandle i = q.getTrailer().getKey("/Info");
        if (!i.isDictionary() || !i.hasKey(key))
            return {};
        return i.getKey(key).getUTF8Value();
    }

    std::unique_ptr<MemTable> antrag;
    Report report;
    QString dir;
    // GoogleTest creates a new fixture object for every test, so only a static counter keeps
    // counting and gives each test a different folder name.
    static inline int counter = 0;
};

TEST_F(PdfExportTest, UnprotectedDocumentCarriesItsInformationAndAllowsEverything)
{
    PdfExportOptions o;
    o.title = QStringLiteral("Antrag Unfallversicherung 4711 - Zelvanto24");
    o.author = QStringLiteral("Zelvanto24");
    o.subject = QStringLiteral("Antrag - Zelvanto24");
    o.creator = QStringLiteral("Zelvanto24");
    o.producer = QStringLiteral("Zelvanto24");
    const QString file = path(QStringLiteral("offen.pdf"));
    report.exportPdf(file, o);

    QPDF q;
    // Called without a password, this throws if the file needs one.
    q.processFile(file.toLocal8Bit().constData());
    EXPECT_FALSE(q.isEncrypted());
    EXPECT_EQ(q.getPDFVersion(), "1.7");
    EXPECT_EQ(info(q, "/Title"), o.title.toStdString());
    EXPECT_EQ(info(q, "/Author"), "Zelvanto24");
    EXPECT_EQ(info(q, "/Subject"), "Antrag - Zelvanto24");
    EXPECT_EQ(info(q, "/Creator"), "Zelvanto24");
    EXPECT_EQ(info(q, "/Producer"), "Zelvanto24");
    EXPECT_TRUE(q.allowPrintHighRes());
    EXPECT_TRUE(q.allowExtractAll());
    EXPECT_TRUE(q.allowModifyAnnotation());

    // fonts are embedded: every font has a font file
    int fonts = 0;
    for (QPDFObjectHandle obj : q.getAllObjects()) {
        // An embedded font program sits under one of three keys, depending on its format, so any
        // of them will do.
        if (obj.isDictionary() && obj.hasKey("/Type") && obj.getKey("/Type").isName() &&
            obj.getKey("/Type").getName() == "/FontDescriptor") {
            ++fonts;
            EXPECT_TRUE(obj.hasKey("/FontFile2") || obj.hasKey("/FontFile3") || obj.hasKey("/FontFile"));
        }
    }
    // Without a single font descriptor the loop above would check nothing and still pass.
    EXPECT_GT(fonts, 0);

    const QStringList pages = PdfPageTexts(file);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Antrag für Müller"))) << pages[0].toStdString();
}

TEST_F(PdfExportTest, ProtectedDocumentOpensOnlyWithItsPasswordAndAllowsPrintingOnly)
{
    PdfExportOptions o;
    o.title = QStringLiteral("Geschützt");
    o.userPassword = QStringLiteral("05031980");
    const QString file = path(QStringLiteral("geschuetzt.pdf"));
    report.exportPdf(file, o);

    {
        // Every attempt gets a fresh QPDF object, so no state of a failed opening carries over
        // into the next.
        QPDF q;
        EXPECT_THROW(q.processFile(file.toLocal8Bit().constData()), QPDFExc);
    }
    {
        QPDF q;
        EXPECT_THROW(q.processFile(file.toLocal8Bit().constData(), "falsch"), QPDFExc);
    }
    QPDF q;
    q.processFile(file.toLocal8Bit().constData(), "05031980");
    EXPECT_TRUE(q.isEncrypted());
    EXPECT_FALSE(q.ownerPasswordMatched());   // the user password gives no owner rights
    EXPECT_TRUE(q.allowPrintHighRes());
    EXPECT_TRUE(q.allowPrintLowRes());
    EXPECT_FALSE(q.allowExtractAll());
    EXPECT_FALSE(q.allowModifyAll());
    EXPECT_FALSE(q.allowModifyAnnotation());
    EXPECT_FALSE(q.allowModifyAssembly());
    EXPECT_FALSE(q.allowModifyOther());
    // This overload also returns the encryption details: revision, permission bits, version and
    // the methods for streams, strings and files. Only the revision is compared.
    int R = 0, P = 0, V = 0;
    QPDF::encryption_method_e s, f, e;
    ASSERT_TRUE(q.isEncrypted(R, P, V, s, f, e));
    EXPECT_EQ(R, 6);   // AES-256
    EXPECT_EQ(info(q, "/Title"), "Geschützt");
    EXPECT_EQ(q.getPDFVersion(), "1.7");

    // An empty password is not the owner password either.
    {
        QPDF empty;
        EXPECT_THROW(empty.processFile(file.toLocal8Bit().constData(), ""), QPDFExc);
    }

    // The Qt reader asks for the password, and shows the text with it.
    EXPECT_TRUE(PdfPageTexts(file).isEmpty());
    const QStringList pages = PdfPageTexts(file, QStringLiteral("05031980"));
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Antrag für Müller")));
}

TEST_F(PdfExportTest, LockedWithoutPasswordOpensFreelyAndRefusesModification)
{
    PdfExportOptions o;
    o.title = QStringLiteral("Offen");
    // The file is encrypted but opens without a password. Copying, annotating and filling in forms
    // stay allowed; rearranging pages and other changes are refused.
    o.lockWithoutPassword = true;
    const QString file = path(QStringLiteral("ohne_passwort.pdf"));
    report.exportPdf(file, o);

    QPDF q;
    q.processFile(file.toLocal8Bit().constData());   // no password asked
    EXPECT_TRUE(q.isEncrypted());
    EXPECT_TRUE(q.allowPrintHighRes());
    EXPECT_TRUE(q.allowExtractAll());
    EXPECT_TRUE(q.allowModifyAnnotation());
    EXPECT_TRUE(q.allowModifyForm());
    // Each refusal on its own: the combined flag stays false while any one of them holds.
    EXPECT_FALSE(q.allowModifyAll());
    EXPECT_FALSE(q.allowModifyAssembly());
    EXPECT_FALSE(q.allowModifyOther());
    EXPECT_EQ(info(q, "/Title"), "Offen");
    EXPECT_EQ(q.getPDFVersion(), "1.7");
    const QStringList pages = PdfPageTexts(file);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Antrag für Müller")));

    // A password wins: the document is print-only as ever.
    o.userPassword = QStringLiteral("05031980");
    // lockWithoutPassword is still set here, so both options compete. Copying and annotating,
    // allowed in the first export, must now be refused.
    report.exportPdf(file, o);
    QPDF p;
    EXPECT_THROW(p.processFile(file.toLocal8Bit().constData()), QPDFExc);
    p.processFile(file.toLocal8Bit().constData(), "05031980");
    EXPECT_FALSE(p.allowExtractAll());
    EXPECT_FALSE(p.allowModifyAnnotation());
}

TEST_F(PdfExportTest, PasswordWithUmlautsOpensInAReader)
{
    PdfExportOptions o;
    o.userPassword = QStringLiteral("Jürgen-ß");
    const QString file = path(QStringLiteral("umlaut.pdf"));
    report.exportPdf(file, o);
    // ü and ß lie outside ASCII, so writer and reader must agree on the password's encoding. A
    // page count of 1 proves the opening, since PdfPageTexts returns an empty list when the
    // password is missing.
    EXPECT_EQ(PdfPageTexts(file, QStringLiteral("Jürgen-ß")).size(), 1);
}

TEST_F(PdfExportTest, AFailedExportLeavesTheExistingFileAndNoHalfFile)
{
    const QString file = path(QStringLiteral("bestand.pdf"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("alter Inhalt");
    }
    // a template that fails while it runs
    report.loadFromBytes(PageXml(QStringLiteral(
        "<title name=\"T\" height=\"8\"><text name=\"Kaputt\" width=\"50\" height=\"6\">[frxDBAntrag.\"gibtsnicht\"]</text></title>")));
    // The unknown field makes the layout fail, and the existing file must not have been touched by
    // then.
    EXPECT_THROW(report.exportPdf(file, {}), ReportError);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("alter Inhalt"));
    // Lists every file in the test's folder, so a leftover temporary file would show up as well.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("bestand.pdf")});

    // a folder that does not exist: a clear error, nothing written
    try {
        // Replaces the failing template first, so that errors from here on come from writing and
        // not from the layout. The export under the size limit uses this page too.
        report.loadFromBytes(PageXml(QString()));
        report.exportPdf(path(QStringLiteral("fehlt/x.pdf")), {});
        FAIL();
    } catch (const ReportError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("konnte nicht geschrieben werden"))) << e.what();
    }

    // a write that stops part way (as on a full disk): the reason in German, the old file stays
    QString message;
    {
        zl24::test::FileSizeLimit limit(512);
        // If the limit could not be set, the export would simply succeed and the rest would prove
        // nothing, so the test stops here.
        ASSERT_TRUE(limit.active());
        try {
            report.exportPdf(file, {});
        } catch (const ReportError& e) {
            message = e.message();
        }
    }
    // message stays empty if nothing was thrown, so this comparison also catches an export that
    // wrongly succeeded.
    EXPECT_EQ(message, QStringLiteral("Die PDF-Datei '%1' konnte nicht geschrieben werden: Die Datei ist größer, als das System "
                                      "erlaubt.").arg(file));
    QFile again(file);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), QByteArray("alter Inhalt"));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("bestand.pdf")});
}

// A template saved on a disk that fills up part way: the German reason, the old template stays.
TEST_F(PdfExportTest, ATemplateSaveCutShortKeepsTheOldTemplate)
{
    const QString file = path(QStringLiteral("Vorlage.fr3"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("alte Vorlage");
    }
    QString message;
    {
        // The limit must be smaller than the saved template, here the one from SetUp, or the save
        // would not be cut short.
        zl24::test::FileSizeLimit limit(64);
        ASSERT_TRUE(limit.active());
        try {
            report.saveToFile(file);
        } catch (const ReportError& e) {
            message = e.message();
        }
    }
    EXPECT_EQ(message, QStringLiteral("Die Vorlage '%1' konnte nicht gespeichert werden: Die Datei ist größer, als das System "
                                      "erlaubt.").arg(file));
    QFile again(file);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), QByteArray("alte Vorlage"));
}

TEST_F(PdfExportTest, ExportReplacesAnExistingFile)
{
    const QString file = path(QStringLiteral("neu.pdf"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("alt");
    }
    report.exportPdf(file, {});
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Exactly the eight bytes of the PDF signature; the old content "alt" must be gone from the
    // start of the file.
    EXPECT_TRUE(f.read(8).startsWith("%PDF-1.7"));
}

TEST_F(PdfExportTest, LandscapePagesKeepTheirOrientation)
{
    // The second page names no orientation and must come out upright, so the landscape setting of
    // the first may not carry over.
    report.loadFromBytes(QByteArray(
        "<report><page paper=\"A4\" orientation=\"landscape\"><title name=\"T\" height=\"8\"/></page>"
        "<page paper=\"A5\"><title name=\"T2\" height=\"8\"/></page></report>"));
    const QString file = path(QStringLiteral("quer.pdf"));
    report.exportPdf(file, {});
    QPdfDocument doc;
    ASSERT_EQ(doc.load(file), QPdfDocument::Error::None);
    ASSERT_EQ(doc.pageCount(), 2);
    // Sizes are in points, 72 to the inch: 297 mm give about 841.9, 210 mm about 595.3 and 148 mm
    // about 419.5. The tolerance of 1 allows for rounding to whole points.
    const QSizeF a = doc.pagePointSize(0), b = doc.pagePointSize(1);
    EXPECT_NEAR(a.width(), 297 / 25.4 * 72, 1);
    EXPECT_NEAR(a.height(), 210 / 25.4 * 72, 1);
    EXPECT_NEAR(b.width(), 148 / 25.4 * 72, 1);
}

}  // namespace
