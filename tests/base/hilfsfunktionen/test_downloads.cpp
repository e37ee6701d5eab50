// DownloadPdf and ReadUrl against the reference server on 127.0.0.1 (HTTPS, test CA).
#include "base/u_hilfsfunktionen.h"

#include "platform/net/httpclient.h"
#include "platform/system/system.h"
#include "support/rawtlsserver.h"
#include "support/testserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

using namespace zl24;
using zl24::test::TestServer;

namespace {

// Kept at file scope because the openers are a plain function and a captureless lambda, neither of
// which can reach a fixture member. It outlives each test, so it has to be cleared before use.
QStringList g_opened;
// Launches nothing. Returning true plays a successful launch, so a test using this opener expects
// no message about a failed opening.
bool RecordOpen(const QString& path)
{
    g_opened << path;
    return true;
}

const QByteArray kPdf = QByteArrayLiteral("%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n");

// Parent folders are created first because QFile::open does not create them. WriteOnly truncates
// an existing file. A failed ASSERT_TRUE leaves only this helper, and the caller carries on.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A missing file and an empty one both give an empty array, so comparing with the non-empty kPdf
// fails in either case.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One server serves the whole suite, while the message recorder belongs to the fixture object and
// is therefore new for each test.
class Downloads : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = std::make_unique<TestServer>();
        const QString files = server->filesDir();
        WriteFile(files + QStringLiteral("/docs/AGB_Software.pdf"), kPdf);
        // Name and content are crossed in this file and the next: a script named .pdf, then PDF
        // bytes named .sh. Each refusal can thus be traced to one check alone.
        WriteFile(files + QStringLiteral("/docs/getarnt.pdf"), QByteArrayLiteral("#!/bin/sh\nrm -rf ~\n"));
        WriteFile(files + QStringLiteral("/docs/skript.sh"), kPdf);
        // The dash takes three bytes in UTF-8, ü and ß two each, so these 17 characters become 21
        // bytes. Decoding byte by byte would give a different text.
        WriteFile(files + QStringLiteral("/version.txt"), QStringLiteral("1.0.0.117 – Grüße").toUtf8());
    }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(server->isRunning()) << server->output().toStdString();
        g_opened.clear();
        Shell::setOpener(&RecordOpen);
        // Starts from no folder, so whatever filesInFolder() lists later was put there by the
        // running test. Tests needing an older file write it themselves.
        QDir(folder()).removeRecursively();
    }
    void TearDown() override { Shell::setOpener(nullptr); }

    static QString folder() { return SystemInfo::DocumentsDir() + QStringLiteral("/ZL24/TMP_DOKUMENTE"); }
    // Hidden and system entries are included so that a leftover temporary file is noticed too. A
    // folder that does not exist gives an empty list.
    static QStringList filesInFolder() { return QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::System); }
    // The download gave nothing, said why once, opened nothing and left no file.
    void expectRefused(const QString& result, const QString& why)
    {
        EXPECT_TRUE(result.isEmpty());
        // Exactly one message is demanded, so a test that calls this repeatedly must clear the
        // recorder in between.
        ASSERT_EQ(messages.texts().size(), 1);
        EXPECT_TRUE(messages.lastText().startsWith(QStringLiteral("Fehler beim Abruf eine PDF-Datei: ")))
            << messages.lastText().toStdString();
        EXPECT_TRUE(messages.lastText().contains(why)) << messages.lastText().toStdString();
        EXPECT_TRUE(g_opened.isEmpty());
        EXPECT_TRUE(filesInFolder().isEmpty()) << filesInFolder().join(QLatin1Char(',')).toStdString();
    }

    static std::unique_ptr<TestServer> server;
    RecordingPresenter messages;
};

std::unique_ptr<TestServer> Downloads::server;

TEST_F(Downloads, PdfIsStoredInTmpDokumenteAndOpenedWhenAsked)
{
    const QString expected = folder() + QStringLiteral("/AGB_Software.pdf");
    // An older file already holds the target name, so the content check below proves that it is
    // replaced.
    WriteFile(expected, QByteArrayLiteral("alte Fassung"));

    const QString path = DownloadPdf(server->url(QStringLiteral("/files/docs/AGB_Software.pdf")), true);
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.lastText().toStdString();
    EXPECT_EQ(path, expected);
    EXPECT_EQ(ReadFile(path), kPdf);
    EXPECT_EQ(g_opened, QStringList{expected});
    EXPECT_EQ(filesInFolder(), QStringList{QStringLiteral("AGB_Software.pdf")});   // no temporary left
}

TEST_F(Downloads, PdfThatCannotBeOpenedIsKeptAndTheUserIsTold)
{
    // Replaces the opener from SetUp with one that records the path but reports failure. TearDown
    // removes it again.
    Shell::setOpener([](const QString& path) {
        g_opened << path;
        return false;
    });
    const QString path = DownloadPdf(server->url(QStringLiteral("/files/docs/AGB_Software.pdf")), true);
    const QString expected = folder() + QStringLiteral("/AGB_Software.pdf");
    EXPECT_EQ(path, expected);
    EXPECT_EQ(ReadFile(path), kPdf);
    EXPECT_EQ(g_opened, QStringList{expected});
    EXPECT_EQ(messages.texts(),
              QStringList{QStringLiteral("Die Datei \"%1\" konnte nicht mit dem Standardprogramm geöffnet werden.")
                              .arg(expected)});
}

TEST_F(Downloads, WithoutTheOpenFlagNothingIsOpened)
{
    // The query must not end up in the file name: the expected name stops before the question
    // mark.
    const QString path = DownloadPdf(server->url(QStringLiteral("/files/docs/AGB_Software.pdf?stand=2024")), false);
    EXPECT_EQ(path, folder() + QStringLiteral("/AGB_Software.pdf"));
    EXPECT_EQ(ReadFile(path), kPdf);
    EXPECT_TRUE(g_opened.isEmpty());
}

TEST_F(Downloads, RedirectIsFollowed)
{
    // The requested path ends in "redirect"; the expected file name occurs only in the target it
    // points to.
    const QString path =
        DownloadPdf(server->url(QStringLiteral("/test/redirect?to=/files/docs/AGB_Software.pdf")), true);
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.lastText().toStdString();
    EXPECT_EQ(path, folder() + QStringLiteral("/AGB_Software.pdf"));
    EXPECT_EQ(ReadFile(path), kPdf);
    EXPECT_EQ(g_opened.size(), 1);
}

TEST_F(Downloads, HttpErrorStatusIsAnError)
{
    expectRefused(DownloadPdf(server->url(QStringLiteral("/files/docs/fehlt.pdf")), true), QStringLiteral("404"));
    messages.clear();
    expectRefused(DownloadPdf(server->url(QStringLiteral("/test/status/500?x=/a.pdf")), true), QStringLiteral("500"));
}

TEST_F(Downloads, ContentThatIsNoPdfIsRefused)
{
    expectRefused(DownloadPdf(server->url(QStringLiteral("/files/docs/getarnt.pdf")), true),
                  QStringLiteral("Die Datei getarnt.pdf ist kein PDF-Dokument."));
}

TEST_F(Downloads, NameThatIsNoPdfOrUnsafeIsRefused)
{
    // The first case has PDF bytes under a wrong extension. The others end in an empty segment or
    // in "..", even where the segment before it is a proper PDF name, so no earlier segment may be
    // used instead.
    const struct {
        const char* path;
        const char* why;
    } cases[] = {{"/files/docs/skript.sh", "Die Datei skript.sh ist kein PDF-Dokument."},
                 {"/files/docs/", "keinen gültigen Dateinamen"},
                 {"/files/docs/..", "keinen gültigen Dateinamen"},
                 {"/files/docs/AGB_Software.pdf/..", "keinen gültigen Dateinamen"},
                 {"/files/docs/?name=", "keinen gültigen Dateinamen"}};
    for (const auto& c : cases) {
        messages.clear();
        expectRefused(DownloadPdf(server->url(QString::fromUtf8(c.path)), true), QString::fromUtf8(c.why));
    }
}

// A document whose answer breaks off (inside its head, after the status line alone, or
// short of its declared length) is told as the transfer error in German, and no file is
// left.
TEST_F(Downloads, ABrokenOffDocumentIsToldInGermanAndLeavesNoFile)
{
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\n";
    const std::string pdf = kPdf.toStdString();
    // The lambda captures head and pdf by reference; both are declared before the server and so
    // outlive it.
    zl24::test::RawTlsServer cutting([&](const std::string& target) -> zl24::test::RawTlsServer::Answer {
        // head has no closing blank line, so this answer ends while headers are still expected.
        if (target.find("/kopf/") == 0)
            return {head, false};
        if (target.find("/status/") == 0)
            return {"HTTP/1.1 200 OK\r\n", true};
        // Declares twice the length that is sent: kPdf has 77 bytes, so 154 are announced and the
        // transfer stops halfway.
        return {head + "Content-Length: " + std::to_string(pdf.size() * 2) + "\r\n\r\n" + pdf, false};
    });
    ASSERT_TRUE(cutting.isRunning());
    for (const char* path : {"/kopf/AGB.pdf", "/status/AGB.pdf", "/laenge/AGB.pdf"}) {
        SCOPED_TRACE(path);
        messages.clear();
        // expectRefused wants an empty folder, so a broken transfer must also remove this earlier
        // file, not merely its own partial data.
        WriteFile(folder() + QStringLiteral("/AGB.pdf"), QByteArrayLiteral("alte Fassung"));
        expectRefused(DownloadPdf(cutting.url(QString::fromLatin1(path)), true), QString());
        EXPECT_EQ(messages.lastText().toStdString(), "Fehler beim Abruf eine PDF-Datei: "
                                                     "Fehler bei der Übertragung mit dem Server 127.0.0.1.\n"
                                                     "Die Verbindung brach ab, bevor die Daten vollständig übertragen waren.");
    }
}

// Needs a server with a different certificate, so it does without the fixture and sets up the
// opener, list and recorder itself.
TEST(DownloadsWrongHost, CertificateForAnotherHostIsRefused)
{
    TestServer::Options o;
    o.cert = TestServer::Cert::WrongHost;
    TestServer wrong(o);
    ASSERT_TRUE(wrong.isRunning()) << wrong.output().toStdString();
    WriteFile(wrong.filesDir() + QStringLiteral("/a.pdf"), kPdf);
    g_opened.clear();
    Shell::setOpener(&RecordOpen);
    RecordingPresenter messages;

    EXPECT_TRUE(DownloadPdf(wrong.url(QStringLiteral("/files/a.pdf")), true).isEmpty());
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.lastText().startsWith(QStringLiteral("Fehler beim Abruf eine PDF-Datei: ")));
    EXPECT_TRUE(messages.lastText().contains(QStringLiteral("127.0.0.1"))) << messages.lastText().toStdString();
    // The file served is a proper PDF, so a complaint about the content would mean that the
    // connection had been accepted.
    EXPECT_FALSE(messages.lastText().contains(QStringLiteral("PDF-Dokument"))) << messages.lastText().toStdString();
    EXPECT_TRUE(g_opened.isEmpty());
    // The folder is not emptied here, so only this one name is checked.
    EXPECT_FALSE(QFileInfo::exists(SystemInfo::DocumentsDir() + QStringLiteral("/ZL24/TMP_DOKUMENTE/a.pdf")));
    Shell::setOpener(nullptr);
}

// ---------------------------------------------------------------------------------
// ReadUrl

TEST_F(Downloads, ReadUrlGivesTheBodyAsUtf8Text)
{
    EXPECT_EQ(ReadUrl(server->url(QStringLiteral("/files/version.txt"))), QStringLiteral("1.0.0.117 – Grüße"));
}

TEST_F(Downloads, ReadUrlSendsItsFixedAgentName)
{
    // If the answer is not JSON, object() is empty and the lookup below gives an empty string,
    // which fails the comparison without a crash.
    const QJsonObject echo = QJsonDocument::fromJson(ReadUrl(server->url(QStringLiteral("/test/echo"))).toUtf8()).object();
    EXPECT_EQ(echo.value(QStringLiteral("headers")).toObject().value(QStringLiteral("user-agent")).toString(),
              QStringLiteral("Zelvanto24"));
}

TEST_F(Downloads, ReadUrlRaisesOnErrorStatusAndRefusedConnection)
{
    // Two addresses answer with an error status; the third uses port 1, where no server is
    // expected to listen.
    for (const QString& url : {server->url(QStringLiteral("/test/status/404")), server->url(QStringLiteral("/test/status/503")),
                               QStringLiteral("https://127.0.0.1:1/zl24_update/updatechecker.php?mode=version")}) {
        try {
            const QString body = ReadUrl(url);
            // Reached only when ReadUrl returns normally. ADD_FAILURE is not fatal, so the
            // remaining addresses are still tried.
            ADD_FAILURE() << "no error for " << url.toStdString() << ", body " << body.toStdString();
        } catch (const NetError& e) {
            // The text is the same for a bad status and a failed connection: it names the full
            // address but not the cause.
            EXPECT_EQ(e.message(), QStringLiteral("Cannot open URL ") + url);
        }
    }
}

}  // namespace
