// The template update window against a private FTP server with the pool's folder layout.
#include "shell/u_updateDokument.h"
#include "base/d_start.h"
#include "base/ftp/ftp_testutil.h"
#include "platform/system/messages.h"
#include "platform/system/system.h"

#include <QProgressBar>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace zl24;
using namespace zl24::test;

namespace {

// Gives each test its own documents directory and server tree, so templates fetched by one test
// cannot satisfy the checks of another. The FTP settings, the occupation loader and the documents
// directory are process-wide, so TearDown puts them back.
class DokumentUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The running test's name becomes the directory name, which keeps the trees of the tests
        // apart under RunDir().
        base = RunDir() + QLatin1Char('/') + QString::fromLatin1(info->name());
        SystemInfo::setDocumentsDir(base + QStringLiteral("/Documents"));
        QDir().mkpath(base + QStringLiteral("/Documents"));
        serverRoot = base + QStringLiteral("/server");
        // On the server the product folder is lower case and the file name upper case. For "rn24"
        // this gives /rn24/vorlagen/Vorlage_Antrag_RN24.fr3 and, one level deeper,
        // /rn24/vorlagen/police/Vorlage_Police_RN24.fr3. The contents name kind and product, so a
        // mixed-up download shows in the comparison.
        for (const char* p : {"rn24", "kx24", "wd24"}) {
            const QString P = QString::fromLatin1(p).toUpper();
            WriteFile(serverRoot + QStringLiteral("/%1/vorlagen/Vorlage_Antrag_%2.fr3").arg(QLatin1String(p), P), "Antrag " + P.toLatin1());
            WriteFile(serverRoot + QStringLiteral("/%1/vorlagen/police/Vorlage_Police_%2.fr3").arg(QLatin1String(p), P), "Police " + P.toLatin1());
        }
        // Only the rn24 folder gets an occupation list.
        WriteFile(serverRoot + QStringLiteral("/rn24/vorlagen/Berufe.csv"), "Bezeichnung;Gruppe\nBäcker;A\n");
    }
    void TearDown() override
    {
        // A loader lambda set by a test refers to that test's local variables, so it must not stay
        // registered once the test has ended.
        SetDokumentUpdateFtpSettings(std::nullopt);
        SetDokumentUpdateBerufeLoader(nullptr);
        SystemInfo::setDocumentsDir(RunDir() + QStringLiteral("/Documents"));
    }
    // Maps a path below the local ZL24 folder to a full path, for example "TMP_DOKUMENTE" to
    // <base>/Documents/ZL24/TMP_DOKUMENTE.
    QString zl24(const QString& rel) const { return base + QStringLiteral("/Documents/ZL24/") + rel; }

    QString base;
    QString serverRoot;
};

}  // namespace

// At start: the seven folders, the application templates of all three products and the
// occupation list, which goes to the start module and is then deleted.
TEST_F(DokumentUpdateTest, StartFetchesApplicationTemplatesAndReadsThenDeletesBerufe)
{
    PrivateFtpd server(serverRoot);
    ASSERT_TRUE(server.ok());
    RecordingPresenter shown;
    QStringList loadedPaths;
    QByteArray loadedContent;
    SetDokumentUpdateFtpSettings(server.settings());
    // The content has to be read inside the callback, because the update deletes the file once the
    // loader is done with it.
    SetDokumentUpdateBerufeLoader([&](const QString& path) {
        loadedPaths << path;
        loadedContent = ReadFile(path);
    });

    // This goes through the free function, which uses the process-wide settings and loader set
    // above. The other tests set both on a window of their own.
    Tf_DokumentUpdate* w = UpdateDokumente(ufVorlage);

    for (const char* rel : {"RN24/Vorlagen", "RN24/Dokumente", "KX24/Vorlagen", "KX24/Dokumente", "WD24/Vorlagen",
                            "WD24/Dokumente", "TMP_DOKUMENTE"})
        EXPECT_TRUE(QFileInfo(zl24(QString::fromLatin1(rel))).isDir()) << rel;
    for (const char* p : {"RN24", "KX24", "WD24"}) {
        const QString P = QString::fromLatin1(p);
        EXPECT_EQ(ReadFile(zl24(P + QStringLiteral("/Vorlagen/Vorlage_Antrag_") + P + QStringLiteral(".fr3"))), "Antrag " + P.toLatin1());
        // The policy templates lie on the server too, so their absence here shows that this mode
        // left them out.
        EXPECT_FALSE(QFile::exists(zl24(P + QStringLiteral("/Vorlagen/Vorlage_Police_") + P + QStringLiteral(".fr3"))));
    }
    // The whole list is compared, so a second call of the loader would fail the test as well as a
    // wrong path.
    EXPECT_EQ(loadedPaths, QStringList{zl24(QStringLiteral("RN24/Vorlagen/Berufe.csv"))});
    EXPECT_EQ(loadedContent, "Bezeichnung;Gruppe\nBäcker;A\n");
    EXPECT_FALSE(QFile::exists(zl24(QStringLiteral("RN24/Vorlagen/Berufe.csv"))));
    EXPECT_TRUE(QFile::exists(serverRoot + QStringLiteral("/rn24/vorlagen/Berufe.csv")));   // only the local copy goes

    // The window has hidden itself but still exists, so its progress bar can be read.
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->progressBar()->value(), 100);
    EXPECT_TRUE(shown.requests().empty());
}

// A list that the start module refuses (here one without a single occupation) is told
// with its reason, and the list read before stays; the local copy still goes.
TEST_F(DokumentUpdateTest, ARefusedOccupationListIsToldAndTheListReadBeforeStays)
{
    // Overwrites the list from SetUp with a header line and no data row, which loadBerufe refuses.
    WriteFile(serverRoot + QStringLiteral("/rn24/vorlagen/Berufe.csv"), "Bezeichnung;gefahrengruppe\r\n");
    PrivateFtpd server(serverRoot);
    ASSERT_TRUE(server.ok());
    Tdm_start module(nullptr, false);
    // Puts one occupation into the module beforehand, so that the test can tell a kept list from
    // an emptied or replaced one.
    module.q_berufe.append();
    module.q_berufe[QStringLiteral("Bezeichnung")].setValue(QStringLiteral("Zimmerer"));
    module.q_berufe.post();
    RecordingPresenter shown;
    Tf_DokumentUpdate w;
    w.setFtpSettings(server.settings());
    w.setBerufeLoader([&](const QString& path) { module.loadBerufe(path); });
    w.show();

    EXPECT_NO_THROW(w.init(ufVorlage));

    const QString local = zl24(QStringLiteral("RN24/Vorlagen/Berufe.csv"));
    // Exactly one message is expected, a warning that names the local path. The update still runs
    // to 100 percent.
    ASSERT_EQ(shown.requests().size(), 1u);
    EXPECT_EQ(shown.requests().front().type, MsgType::Warning);
    EXPECT_EQ(shown.lastText(), QStringLiteral("Die Berufsliste \"%1\" enthält keine Berufe und wird nicht gelesen; die "
                                               "bisherige Liste bleibt.")
                                    .arg(local));
    ASSERT_EQ(module.q_berufe.recordCount(), 1);
    module.q_berufe.first();
    EXPECT_EQ(module.q_berufe[QStringLiteral("Bezeichnung")].asString(), QStringLiteral("Zimmerer"));
    EXPECT_FALSE(QFile::exists(local));
    EXPECT_EQ(w.progressBar()->value(), 100);
}

// In policy mode: the policy templates into the same template folders; the occupation
// list is left alone.
TEST_F(DokumentUpdateTest, PolicyModeFetchesPolicyTemplatesIntoTheTemplateFolders)
{
    PrivateFtpd server(serverRoot);
    ASSERT_TRUE(server.ok());
    // A local list with content unlike the server's: a download would change it, a deletion would
    // remove it, and either would fail the check below.
    WriteFile(zl24(QStringLiteral("RN24/Vorlagen/Berufe.csv")), "lokal");
    int loads = 0;
    Tf_DokumentUpdate w;
    w.setFtpSettings(server.settings());
    w.setBerufeLoader([&](const QString&) { ++loads; });
    w.show();

    w.init(ufPolicierung);

    for (const char* p : {"RN24", "KX24", "WD24"}) {
        const QString P = QString::fromLatin1(p);
        EXPECT_EQ(ReadFile(zl24(P + QStringLiteral("/Vorlagen/Vorlage_Police_") + P + QStringLiteral(".fr3"))), "Police " + P.toLatin1());
        EXPECT_FALSE(QFile::exists(zl24(P + QStringLiteral("/Vorlagen/Vorlage_Antrag_") + P + QStringLiteral(".fr3"))));
    }
    // No call of the loader means that the occupation list is not even read in this mode.
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(ReadFile(zl24(QStringLiteral("RN24/Vorlagen/Berufe.csv"))), "lokal");
    EXPECT_EQ(w.progressBar()->value(), 100);
    EXPECT_FALSE(w.isVisible());
}

// Nothing reaches the user when the update fails, the templates stay as they were, and
// the start goes on.
TEST_F(DokumentUpdateTest, FailuresAreSilentAndLeaveTheTemplates)
{
    // Each case makes another step fail: with serverUp false no connection succeeds, with
    // loaderThrows true the files are fetched but reading the occupation list throws.
    struct Case {
        const char* name;
        bool serverUp;
        bool loaderThrows;
    };
    const Case cases[] = {
        {"server down", false, false},
        {"occupation list unreadable", true, true},
    };
    for (const Case& c : cases) {
        // Adds the case name to failure output, since both cases run through the same checks.
        SCOPED_TRACE(c.name);
        // Both cases share one documents directory, so whatever the first left there is removed
        // before the second.
        QDir(base + QStringLiteral("/Documents/ZL24")).removeRecursively();
        const QString tpl = zl24(QStringLiteral("KX24/Vorlagen/Vorlage_Antrag_KX24.fr3"));
        WriteFile(tpl, "lokale Vorlage");
        // 86400 seconds put the file one day ahead. In the case with a running server the template
        // is therefore newer than the server's copy and must not be overwritten.
        SetMTime(tpl, QDateTime::currentSecsSinceEpoch() + 86400);   // newer than the server's
        RecordingPresenter shown;
        std::unique_ptr<PrivateFtpd> server;
        FtpSettings s;
        if (c.serverUp) {
            server = std::make_unique<PrivateFtpd>(serverRoot);
            ASSERT_TRUE(server->ok());
            s = server->settings();
        } else {
            s.host = QStringLiteral("127.0.0.1");
            // A port without a listener makes the connection fail on the local machine, without
            // depending on an outside host.
            s.port = DeadPort();
            s.user = QStringLiteral("u");
            s.password = QStringLiteral("p");
        }
        Tf_DokumentUpdate w;
        w.setFtpSettings(s);
        w.setBerufeLoader([&](const QString&) {
            // A plain runtime_error from the loader must stay silent, unlike the refusal of an
            // empty list, which the test above expects as a warning.
            if (c.loaderThrows)
                throw std::runtime_error("Listenindex überschreitet das Maximum");
        });
        w.show();

        EXPECT_NO_THROW(w.init(ufVorlage));

        EXPECT_EQ(ReadFile(tpl), "lokale Vorlage");
        EXPECT_TRUE(shown.requests().empty());
        EXPECT_FALSE(w.isVisible());
    }
}
