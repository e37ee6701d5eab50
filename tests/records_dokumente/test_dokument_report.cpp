// The report of a document definition: placeholders of file names, the PDF with its
// output folders and marks, and the protection of a mailed copy.
#include "dokument_fixture.h"

#include "records/d_email_report.h"
#include "shell/u_updateDokument.h"

#include <qpdf/QPDF.hh>

#include <QBuffer>

using namespace zl24;
using namespace zl24::test;

namespace {

// One data band over frxDBAntrag with a single text: for the one row of the fixture it prints
// "Kunde Muster", the text the tests look for in the finished PDFs.
const QByteArray kTemplate = R"(<?xml version="1.0" encoding="UTF-8"?>
<report version="1"><page name="S" paper="A4">
 <data name="D" height="10" dataset="frxDBAntrag"><text name="T" left="0" top="0" width="150" height="8">Kunde [frxDBAntrag."name"]</text></data>
</page></report>)";

// A report bound to a one-row application table, with the time fixed at 5 March 2024, 14:07:09 and
// the documents folder inside a temporary directory. File names with date or field placeholders
// are therefore predictable, and the files under the documents folder stay apart from other tests.
class Report : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = std::make_unique<QTemporaryDir>();
        SystemInfo::setDocumentsDir(home->path() + QStringLiteral("/Documents"));
        clock = std::make_unique<ScopedClock>(EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9));
        antrag.setFieldDefs({{QStringLiteral("name"), FieldType::String, 100},
                             {QStringLiteral("MitgliedsNr"), FieldType::String, 50},
                             {QStringLiteral("IstPolicenversandPerEmail"), FieldType::Int32}});
        antrag.open();
        antrag.appendRowRaw({QStringLiteral("Muster"), QStringLiteral("100200"), 1});
        antrag.first();
        r.init(&antrag, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        // QBuffer works on the array it is given and needs a non-const one, so the template is
        // copied; the copy outlives the buffer.
        QByteArray bytes = kTemplate;
        QBuffer b(&bytes);
        b.open(QIODevice::ReadOnly);
        r.SetReportTemplate(b);
        r.pause = nullptr;
    }
    void TearDown() override
    {
        clock.reset();
        // The documents folder is pointed elsewhere before home.reset() deletes the temporary
        // directory, so it does not refer to a folder that is gone.
        SystemInfo::setDocumentsDir(RunDir() + QStringLiteral("/Documents"));
        home.reset();
    }
    QString Folder(const QString& name)
    {
        const QString dir = home->path() + u'/' + name;
        QDir().mkpath(dir);
        return dir;
    }
    // The value decides which marked output folders apply: 1 selects those marked EMAIL, 2 those
    // marked POST.
    void SetVersand(int v)
    {
        antrag.edit();
        antrag[QStringLiteral("IstPolicenversandPerEmail")].setAsInteger(v);
        antrag.post();
    }

    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<ScopedClock> clock;
    // Declared before the report, which keeps a pointer to this table. Members are destroyed in
    // reverse order, so the report goes first.
    MemTable antrag{QStringLiteral("antrag")};
    Tdm_dokument_report r;
};

TEST_F(Report, TenDatasetsInTheirOrderAndTheDateFunctions)
{
    EXPECT_EQ(r.report.dataSets().names(),
              (QStringList{QStringLiteral("frxDBAntrag"), QStringLiteral("frxDBLeistungen"), QStringLiteral("frxDBMakler"),
                           QStringLiteral("frxDBMaklerPolicierung"), QStringLiteral("frxDBSachbearbeiter"),
                           QStringLiteral("frxDBGrundeinstellungen"), QStringLiteral("frxDBEntschaedigungsLeistungen"),
                           QStringLiteral("frxDBRisikotraeger"), QStringLiteral("frxDBAbweichungen"),
                           QStringLiteral("frxDBGruppierung")}));
    EXPECT_EQ(r.report.dataSets().table(rds::Antrag), &antrag);
    // A null table leaves what was bound.
    MemTable other;
    // The second init() passes null for the application table and a new table for the benefits, so
    // one call shows both sides of the rule.
    r.init(nullptr, &other, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(r.report.dataSets().table(rds::Antrag), &antrag);
    EXPECT_EQ(r.report.dataSets().table(rds::Leistungen), &other);
    QStringList functions;
    for (const auto& f : r.report.functions())
        functions << f.name + u'/' + f.category;
    EXPECT_EQ(functions, (QStringList{QStringLiteral("AddYear/Datum/Zeit"), QStringLiteral("AddMonth/Datum/Zeit"),
                                      QStringLiteral("AddWeek/Datum/Zeit"), QStringLiteral("AddDay/Datum/Zeit")}));
    // The template round trip through a stream.
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    EXPECT_TRUE(r.GetReportTemplate(out));
    // The stream comes back rewound, so a caller can read the template at once.
    EXPECT_EQ(out.pos(), 0);
    EXPECT_TRUE(out.data().contains("frxDBAntrag"));
}

TEST_F(Report, SubstitutePlaceholders)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    // Short tokens are read as date formats, yet [name], also four characters long, gives the
    // field value, so a field wins there. In "[a[YYYY]" the second bracket starts the token anew:
    // "[a" stays as text and [YYYY] becomes 2024. In [d/m] the slash stands for the date
    // separator, so 5 March gives 5.3 without leading zeros.
    const Case cases[] = {
        {"Dokument_[yyyy]_[mm]_[dd]", "Dokument_2024_03_05"},
        {"[YM]_Police", "2024_03_Police"},
        {"[HH]-[NN]-[SS]", "14-07-09"},
        {"[NAME]_[name]", "Muster_Muster"},                 // case of the field name
        {"[name]_[MitgliedsNr]_[name]", "Muster_100200_Muster"},   // a token twice
        {"[Vertragsdokumen]", "[Vertragsdokumen]"},         // over four characters, no field
        {"[a[YYYY]", "[a2024"},                             // the later opening wins
        {"Dok_[yyyy", "Dok_[yyyy"},                         // an opening without closing
        {"[d/m]", "5.3"},                                   // the date separator, never a folder
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(r.SubstitutePlaceholders(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << c.text;

    // A field value never leaves the folder.
    antrag.edit();
    // Each slash in the value becomes an underscore while the dots stay, so "../../etc/pass" turns
    // into the plain file name ".._.._etc_pass".
    antrag[QStringLiteral("name")].setAsString(QStringLiteral("../../etc/pass"));
    antrag.post();
    EXPECT_EQ(r.SubstitutePlaceholders(QStringLiteral("[name]")), QStringLiteral(".._.._etc_pass"));
    // The same holds for slashes written in the name itself, and .pdf is appended because the name
    // does not end in it.
    EXPECT_EQ(r.OutputFileName(QStringLiteral("../[name]")), QStringLiteral(".._.._.._etc_pass.pdf"));
    // A name ending in .pdf (any case) is taken as it is, placeholders included.
    EXPECT_EQ(r.OutputFileName(QStringLiteral("Police_[name].PDF")), QStringLiteral("Police_[name].PDF"));
}

TEST_F(Report, AtMost101Placeholders)
{
    MemTable many;
    QList<FieldDef> defs;
    QList<QVariant> values;
    QString text, expected;
    for (int i = 0; i < 102; ++i) {
        // The number is padded to three digits, so the fields run from f000 to f101 and the names
        // all differ.
        const QString name = QStringLiteral("f%1").arg(i, 3, 10, QLatin1Char('0'));
        defs.append({name, FieldType::String, 10});
        values << QStringLiteral("v%1").arg(i);
        text += u'[' + name + u']';
        // The first 101 tokens, i from 0 to 100, are replaced: [f100] becomes v100. The 102nd,
        // [f101], stays in the text as it stands.
        expected += i < 101 ? QStringLiteral("v%1").arg(i) : u'[' + name + u']';
    }
    many.setFieldDefs(defs);
    many.open();
    many.appendRowRaw(values);
    many.first();
    r.init(&many, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(r.SubstitutePlaceholders(text), expected);
}

TEST_F(Report, CreatePdfFoldersAndMarks)
{
    const QString a = Folder(QStringLiteral("A")), b = Folder(QStringLiteral("B")), c = Folder(QStringLiteral("C"));
    const QString missing = home->path() + QStringLiteral("/fehlt");
    const QString name = QStringLiteral("Police_100200.pdf");
    struct Case {
        QString path;
        int versand;
        bool save;
        QStringList expectedIn;   // folders that get a copy
        QString created;          // folder of pCreatedFile (work folder when empty)
        bool baseStays;
    };
    // Entries are separated by semicolons and may start with a mark and a bar. An unmarked folder
    // applies for either value of versand; a mark is compared without regard to case or
    // surrounding spaces. The reported file is the copy in the last folder used: A and B give B.
    // Once a copy exists the working file is removed; without one it stays and is reported itself.
    const QList<Case> cases{
        {a + u';' + QStringLiteral("EMAIL|") + b + QStringLiteral(";POST|") + c, 1, true, {a, b}, b, false},
        {a + u';' + QStringLiteral("EMAIL|") + b + QStringLiteral(";POST|") + c, 2, true, {a, c}, c, false},
        {QStringLiteral(" email |") + b, 1, true, {b}, b, false},
        {QStringLiteral("FAX|") + a, 1, true, {}, QString(), true},     // an unknown mark never holds
        {missing, 1, true, {}, QString(), true},                          // no folder used: the PDF stays
        {a, 1, false, {}, QString(), true},                               // not saved into the folders
        {QString(), 1, true, {}, QString(), true},
        {a + QStringLiteral(";;") + missing, 1, true, {a}, a, false},    // empty and missing entries skipped
    };
    for (const Case& k : cases) {
        // Copies from the case before are removed, so a file found afterwards was written by this
        // case.
        for (const QString& d : {a, b, c})
            QFile::remove(d + u'/' + name);
        SetVersand(k.versand);
        QString created;
        ASSERT_TRUE(r.CreatePDF(QStringLiteral("Police_[MitgliedsNr]"), k.path, false, k.save, QString(), created))
            << r.ErrMsg.toStdString();
        for (const QString& d : {a, b, c})
            EXPECT_EQ(QFileInfo::exists(d + u'/' + name), k.expectedIn.contains(d)) << k.path.toStdString() << " " << d.toStdString();
        // The working file has the same name as the copies, so [MitgliedsNr] has been replaced by
        // 100200 before any folder comes into play.
        const QString base = Tdm_dokument_report::WorkDir() + u'/' + name;
        EXPECT_EQ(QFileInfo::exists(base), k.baseStays) << k.path.toStdString();
        EXPECT_EQ(created, (k.created.isEmpty() ? Tdm_dokument_report::WorkDir() : k.created) + u'/' + name) << k.path.toStdString();
        // The text is read from wherever the document ended up, which shows that a copy is a
        // complete PDF and not just a file of the right name.
        EXPECT_TRUE(PdfText(k.baseStays ? base : created).contains(QStringLiteral("Kunde Muster")));
    }
}

TEST_F(Report, CopyFailureKeepsTheWorkingFileAndFails)
{
    const QString a = Folder(QStringLiteral("A"));
    // A folder where the copy must go cannot be replaced.
    QDir().mkpath(a + QStringLiteral("/Police.pdf"));
    QString created;
    // The result is false although the PDF itself was made. The created path then names the
    // working file, which must not be removed here, as it is the only copy of the document.
    EXPECT_FALSE(r.CreatePDF(QStringLiteral("Police"), a, false, true, QString(), created));
    EXPECT_TRUE(r.ErrMsg.startsWith(QStringLiteral("Fehler beim Erzeugen einer Report-PDF: "))) << r.ErrMsg.toStdString();
    EXPECT_EQ(created, Tdm_dokument_report::WorkDir() + QStringLiteral("/Police.pdf"));
    EXPECT_TRUE(QFileInfo::exists(created));
}

TEST_F(Report, UserFilesInTheDocumentsFolderAreNeverTouched)
{
    const QString docs = SystemInfo::DocumentsDir();
    QDir().mkpath(docs);
    WriteBytes(docs + QStringLiteral("/Police.pdf"), "meine Datei");
    const QString a = Folder(QStringLiteral("A"));
    QString created;
    // The document has the same name as the user's file. It is built in a folder of its own below
    // ZL24, so the user's file keeps its content.
    ASSERT_TRUE(r.CreatePDF(QStringLiteral("Police"), a, false, true, QString(), created));
    EXPECT_EQ(ReadBytes(docs + QStringLiteral("/Police.pdf")), QByteArray("meine Datei"));
    EXPECT_TRUE(Tdm_dokument_report::WorkDir().startsWith(docs + QStringLiteral("/ZL24/")));
    // A file of the name in an output folder is replaced by the new document.
    WriteBytes(a + QStringLiteral("/Police2.pdf"), "alt");
    ASSERT_TRUE(r.CreatePDF(QStringLiteral("Police2"), a, false, true, QString(), created));
    // The old content "alt" is gone and the file starts with a PDF header, so an existing file
    // does not make the copy fail, unlike the folder of that name in the test before.
    EXPECT_TRUE(ReadBytes(a + QStringLiteral("/Police2.pdf")).startsWith("%PDF-1.7"));
}

TEST_F(Report, PasswordGivesPrintOnlyAndTheDocumentFacts)
{
    for (const QString& password : {QStringLiteral("05031980"), QString()}) {
        r.Password = password;
        QString created;
        // Nothing is copied to output folders here. The argument "email" names a subfolder of the
        // work folder, where the file is written and stays.
        ASSERT_TRUE(r.CreatePDF(QStringLiteral("Geschuetzt_[yyyy]"), QString(), false, false, QStringLiteral("email"), created));
        EXPECT_EQ(created, Tdm_dokument_report::WorkDir() + QStringLiteral("/email/Geschuetzt_2024.pdf"));
        QPDF pdf;
        // Opened with the user password, which is empty in the second pass. The permissions read
        // below are those of somebody who opens the file this way.
        pdf.processFile(created.toLocal8Bit().constData(), password.toLatin1().constData());
        EXPECT_EQ(pdf.getPDFVersion(), "1.7");
        // Both are encrypted: the one without password with empty passwords, so that it
        // opens freely and still refuses modification.
        EXPECT_TRUE(pdf.isEncrypted());
        EXPECT_TRUE(pdf.allowPrintHighRes());
        // Printing is allowed in both passes. Copying text and adding annotations are allowed only
        // without a password, while the other kinds of modification are refused either way.
        EXPECT_EQ(pdf.allowExtractAll(), password.isEmpty());
        EXPECT_EQ(pdf.allowModifyAnnotation(), password.isEmpty());
        EXPECT_FALSE(pdf.allowModifyAll());
        EXPECT_FALSE(pdf.allowModifyAssembly());
        EXPECT_FALSE(pdf.allowModifyOther());
        QPDFObjectHandle info = pdf.getTrailer().getKey("/Info");
        // The title is the finished file name, with the placeholder replaced and the ending
        // included.
        EXPECT_EQ(info.getKey("/Title").getUTF8Value(), "Geschuetzt_2024.pdf");
        EXPECT_EQ(info.getKey("/Author").getUTF8Value(), "Zelvanto24");
        EXPECT_EQ(info.getKey("/Subject").getUTF8Value(), "Zelvanto - PDF");
        EXPECT_EQ(info.getKey("/Creator").getUTF8Value(), "Zelvanto24");
        if (!password.isEmpty()) {
            QPDF locked;
            // qpdf reports a wrong password by an exception, so this shows that the password is
            // really needed to open the file.
            EXPECT_THROW(locked.processFile(created.toLocal8Bit().constData(), "falsch"), std::exception);
            EXPECT_TRUE(PdfText(created).isEmpty());   // no text without the password
        } else {
            // No password to type: the library without one, and a viewer's text tool.
            QPDF open;
            EXPECT_NO_THROW(open.processFile(created.toLocal8Bit().constData()));
            EXPECT_TRUE(PdfText(created).contains(QStringLiteral("Kunde Muster"))) << PdfText(created).toStdString();
        }
    }
}

TEST_F(Report, ConfirmationPdfOpensWithoutPasswordAndRefusesModification)
{
    const QString dir = Tf_DokumentUpdate::VorlagenDir(QStringLiteral("KX24"));
    QDir().mkpath(dir);
    // The mail report reads its template from this folder, so it is put there before init().
    // QFile::copy() does not overwrite: if the file were already there it would return false and
    // stop the test.
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZL24_SOURCE_DIR "/data/templates/Vorlage_Email_Bestaetigung.fr3"),
                            dir + QStringLiteral("/Vorlage_Email_Bestaetigung.fr3")));
    Tdm_email_report mail;
    mail.pause = nullptr;
    mail.init(QStringLiteral("kunde@example.org"), QStringLiteral("Ihr Antrag"), mtKX24, QStringLiteral("Eingangsbestätigung"));
    const QString file = mail.CreatePDF(QStringLiteral("Bestaetigung.pdf"), false);
    // An empty path means failure; the reason is then in ErrMsg.
    ASSERT_FALSE(file.isEmpty()) << mail.ErrMsg.toStdString();
    QPDF pdf;
    // No password is passed, so opening works only because the user password is empty. The file is
    // encrypted all the same, since the permissions below depend on it; they match those of the
    // document without password in the test before.
    pdf.processFile(file.toLocal8Bit().constData());
    EXPECT_TRUE(pdf.isEncrypted());
    EXPECT_TRUE(pdf.allowPrintHighRes());
    EXPECT_TRUE(pdf.allowExtractAll());
    EXPECT_TRUE(pdf.allowModifyAnnotation());
    EXPECT_FALSE(pdf.allowModifyAll());
    EXPECT_FALSE(pdf.allowModifyAssembly());
    EXPECT_FALSE(pdf.allowModifyOther());
    EXPECT_EQ(pdf.getPDFVersion(), "1.7");
    EXPECT_TRUE(PdfText(file).contains(QStringLiteral("Kexomar24"))) << PdfText(file).toStdString();
}

}  // namespace
