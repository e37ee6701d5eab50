// The update dialog: what it asks the server, where it downloads, and how a download
// ends (complete files under their names, or nothing).
#include "base/update/test_keys.h"
#include "base/update/update_fixture.h"
#include "base/update_signature.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>

#include <sys/stat.h>
#include <unistd.h>

using namespace zl24;
using namespace zl24::test;

namespace {

// Deterministic bytes: the step of 7 through 26 letters gives a, h, o, v, c and so on, repeating
// after 26 bytes because 7 and 26 share no factor. Two calls with the same size give the same
// array, so a received file can be compared byte for byte.
QByteArray Payload(int size)
{
    QByteArray b;
    b.reserve(size);
    for (int i = 0; i < size; ++i)
        b.append(char('a' + (i * 7) % 26));
    return b;
}

}  // namespace

TEST_F(UpdateTest, InitOffersANewerVersionWithItsNotes)
{
    server->setMode(QStringLiteral("version"), NewerVersion().toUtf8());
    server->setMode(QStringLiteral("new"), "Neu: <b>schneller</b>\nBehoben: Absturz");
    // The answer ends in a newline, while UpdateFile is expected without it, so a line end after
    // the name is tolerated. A second line after the name is not, see
    // AnsweredFileNameMustBeOnePlainName.
    server->setMode(QStringLiteral("fileUpdateSetup"), "Zelvanto24-Setup.run\n");
    RecordingPresenter rec;
    Tf_updateChecker dlg;
    ASSERT_TRUE(dlg.init(false));
    EXPECT_TRUE(rec.texts().isEmpty());
    EXPECT_EQ(dlg.DownloadPath, downloads + QStringLiteral("/ZL24"));
    // The folder has to exist once init has returned, before a download is asked for.
    EXPECT_TRUE(QFileInfo(dlg.DownloadPath).isDir());
    EXPECT_EQ(dlg.UpdateFile, QStringLiteral("Zelvanto24-Setup.run"));
    EXPECT_EQ(dlg.l_version->text(), QStringLiteral("Es ist eine neue Version verfügbar: ") + NewerVersion());
    EXPECT_EQ(dlg.l_msg->toPlainText(), QStringLiteral("Neu: <b>schneller</b>\nBehoben: Absturz"));   // shown as text
    EXPECT_EQ(dlg.l_updateFile->text(), QStringLiteral("Bitte warten ... [Download Zelvanto24-Setup.run]"));
    EXPECT_TRUE(dlg.bb_ok->isEnabled());
    EXPECT_TRUE(dlg.DownloadedUpdateFile.isEmpty());
}

TEST_F(UpdateTest, InitStopsWithTheStepsMessage)
{
    // One row per step at which init can stop. An unreadable version ("kaputt") ends with the same
    // message as one that is not newer. The 503 row carries a usable name in its body, so the
    // status decides and not the text.
    struct Case {
        const char* what;
        QByteArray version;
        UpdateServer::Answer notes;
        UpdateServer::Answer file;
        const char* message;
    } cases[] = {
        {"not newer", GetProgramFileVersion().toUtf8(), {200, "x"}, {200, "a.run"}, "Keine neue Version vorhanden!"},
        {"no version", "kaputt", {200, "x"}, {200, "a.run"}, "Keine neue Version vorhanden!"},
        {"notes missing", NewerVersion().toUtf8(), {404, "nix"}, {200, "a.run"}, "Fehler beim Prüfen der VersionInformation: "},
        {"file name missing", NewerVersion().toUtf8(), {200, "x"}, {503, "a.run"}, "Fehler beim ermitteln der Update-Datei: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The three answers are set anew in each round, otherwise the 404 of the notes row would
        // still stand in the row after it and hide the step under test.
        server->setMode(QStringLiteral("version"), c.version);
        server->setMode(QStringLiteral("new"), c.notes);
        server->setMode(QStringLiteral("fileUpdateSetup"), c.file);
        RecordingPresenter rec;
        Tf_updateChecker dlg;
        EXPECT_FALSE(dlg.init(false));
        ASSERT_FALSE(rec.texts().isEmpty());
        // Compared by its beginning only, because the messages ending in a colon are followed by
        // details of the failure.
        EXPECT_TRUE(rec.lastText().startsWith(QString::fromUtf8(c.message))) << rec.lastText().toStdString();
    }
}

TEST_F(UpdateTest, PolicyClientSetupIsOfferedWithoutAskingForTheVersion)
{
    // Only this mode gets an answer here: init(true) has to manage without a version and without
    // notes from the server.
    server->setMode(QStringLiteral("fileUpdateSetupPolicierung"), "Policierung-Setup.run");
    RecordingPresenter rec;
    Tf_updateChecker dlg;
    ASSERT_TRUE(dlg.init(true));
    EXPECT_EQ(dlg.UpdateFile, QStringLiteral("Policierung-Setup.run"));
    EXPECT_EQ(dlg.l_msg->toPlainText(), QStringLiteral("Update nur für die Policierung"));
    EXPECT_EQ(dlg.l_version->text(), QStringLiteral("Neuer Client für Policierung kann installiert werden"));
    // The whole request list is compared, so an additional query for the version or the notes
    // would fail the test as well.
    EXPECT_EQ(server->requests(),
              QStringList{QStringLiteral("/zl24_update/updatechecker.php?mode=fileUpdateSetupPolicierung")});
    EXPECT_TRUE(rec.texts().isEmpty());
}

TEST_F(UpdateTest, AnsweredFileNameMustBeOnePlainName)
{
    // Each entry breaks the plain name in another way: path separators, dot names, nothing at all,
    // shell characters, a space, a backslash, a letter outside ASCII, percent encoding, a second
    // line. "%2e%2e%2fsetup.run" has to be refused as it stands, without being decoded first.
    const char* hostile[] = {"../../.bashrc", "sub/setup.run", "..", ".", "", "setup.run;rm -rf ~", "x y.run",
                             "C:\\setup.exe", "Setüp.run", "%2e%2e%2fsetup.run", "setup.run\nzweite"};
    for (const char* name : hostile) {
        SCOPED_TRACE(name);
        // Empties the request list too; without that the count of one request below would hold in
        // the first round only.
        server->reset();
        server->setMode(QStringLiteral("fileUpdateSetupPolicierung"), QByteArray(name));
        RecordingPresenter rec;
        Tf_updateChecker dlg;
        EXPECT_FALSE(dlg.init(true));
        ASSERT_EQ(rec.texts().size(), 1);
        EXPECT_TRUE(rec.lastText().startsWith(QStringLiteral("Fehler beim ermitteln der Update-Datei: ")));
        EXPECT_EQ(server->requests().size(), 1);   // nothing fetched
        // The same name is put to the check directly, so that the dialog and IsPlainUpdateFileName
        // cannot drift apart.
        EXPECT_FALSE(IsPlainUpdateFileName(QString::fromUtf8(name)));
    }
    // The other side of the rule: digits, hyphen, underscore, several inner dots and a single
    // letter are allowed.
    for (const char* name : {"Zelvanto24-Setup_1.0.0.118.run", "a", "setup.tar.gz"})
        EXPECT_TRUE(IsPlainUpdateFileName(QString::fromUtf8(name))) << name;
}

// Known length: the bar moves up to 100 (the server sends the second half of the setup
// only once the bar has shown the first); chunked: it stays where it is. Either way the
// complete setup and its signature arrive under their names, and nothing else stays.
TEST_F(UpdateTest, DownloadWritesTheCompleteSetupAndItsSignature)
{
    const QByteArray setup = Payload(3 * 1024 * 1024);
    const TestSigningKey key(TestSigningKey::Kind::Ed25519);
    // The dialog takes host and public key from these settings, so they have to be in place before
    // the download. The signature below is made with the matching private key.
    SetUpdateSettings({server->host(), key.publicKeyPem()});
    const QByteArray sig = key.signatureFile(setup);
    for (auto kind : {UpdateServer::Answer::Paced, UpdateServer::Answer::Chunked}) {
        const bool chunked = kind == UpdateServer::Answer::Chunked;
        SCOPED_TRACE(chunked ? "chunked" : "known length");
        server->reset();
        server->setMode(QStringLiteral("fileUpdateSetupPolicierung"), "Setup.run");
        server->setFile(QStringLiteral("Setup.run"), UpdateServer::Answer{200, setup, kind});
        server->setFile(QStringLiteral("Setup.run.sig"), sig);
        // Takes away what the round before has left, so that the directory listing below shows the
        // files of this round alone. init has to create the folder again.
        QDir(downloads + QStringLiteral("/ZL24")).removeRecursively();

        RecordingPresenter rec;
        Tf_updateChecker dlg;
        ASSERT_TRUE(dlg.init(true));
        QList<int> values;
        // Connected after init and before the download, so the list holds only values the download
        // sets. A value between 1 and 99 releases the second half: with 1.5 of 3 MiB received the
        // bar can stand at 50. If the bar jumped from 0 to 100 only at the end, the server would
        // never be told to go on.
        QObject::connect(dlg.pb_progress, &QProgressBar::valueChanged, [&](int v) {
            values << v;
            if (v > 0 && v < 100)
                server->letGo();
        });
        // Called directly instead of by a click. It returns when the download has ended, so the
        // checks can follow at once without waiting for a signal.
        dlg.bb_okClick();

        EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
        const QString target = downloads + QStringLiteral("/ZL24/Setup.run");
        EXPECT_EQ(dlg.DownloadedUpdateFile, target);
        EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("Der Download des Updates war erfolgreich!")});
        EXPECT_TRUE(Read(target) == setup);
        EXPECT_EQ(Read(target + QStringLiteral(".sig")), sig);
        // The setup is stored as plain data, without execute permission.
        EXPECT_FALSE(QFileInfo(target).isExecutable());
        // The exact list also shows that no partial file is left beside the two.
        EXPECT_EQ(Entries(downloads + QStringLiteral("/ZL24")),
                  (QStringList{QStringLiteral("Setup.run"), QStringLiteral("Setup.run.sig")}));
        // After a success the button stays off, so the same dialog cannot start a second download.
        EXPECT_FALSE(dlg.bb_ok->isEnabled());
        if (chunked) {
            // A chunked answer announces no total size, so there is nothing to compute a
            // percentage from and the bar must not report a change at all.
            EXPECT_TRUE(values.isEmpty()) << values.size();
            EXPECT_EQ(dlg.pb_progress->value(), 0);
        } else {
            ASSERT_FALSE(values.isEmpty());
            EXPECT_EQ(values.last(), 100);
            // The bar must not run backwards, and the next check wants at least one step before
            // the final 100.
            EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
            EXPECT_GT(values.size(), 1);
        }
    }
}

// A failed download leaves no file under the setup's name, and an older setup of the
// same name stays as it was.
TEST_F(UpdateTest, FailedDownloadLeavesNothingUnderTheFinalName)
{
    // The rows fail at different points: before the setup, in the middle of it, and after it has
    // arrived completely. In the last row 1000 good bytes are there and still must not replace the
    // older file, because the signature cannot be fetched.
    struct Case {
        const char* what;
        UpdateServer::Answer setup;
        UpdateServer::Answer signature;
        const char* detail;   // part of the message
    } cases[] = {
        {"setup missing", {404, "nicht da"}, {200, "c2ln"}, "404"},
        // Told in German, the transfer library's words only in the log.
        {"connection broken off", {200, Payload(2 * 1024 * 1024), UpdateServer::Answer::BrokenOff}, {200, "c2ln"},
         "Fehler bei der Übertragung mit dem Server 127.0.0.1.\n"
         "Die Verbindung brach ab, bevor die Daten vollständig übertragen waren."},
        {"signature missing", {200, Payload(1000)}, {404, "nicht da"}, "404"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server->reset();
        server->setMode(QStringLiteral("fileUpdateSetupPolicierung"), "Setup.run");
        server->setFile(QStringLiteral("Setup.run"), c.setup);
        server->setFile(QStringLiteral("Setup.run.sig"), c.signature);
        const QString folder = downloads + QStringLiteral("/ZL24");
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        // Stands for the older setup. Its content differs from what the server sends, so an
        // overwritten file would show in the comparison below.
        Write(folder + QStringLiteral("/Setup.run"), "die alte Version");

        const QString message = RefusedDownload();
        EXPECT_TRUE(message.startsWith(QStringLiteral("Fehler beim Abruf des Updates: "))) << message.toStdString();
        // The detail follows the common beginning of the message, so it is searched for and not
        // compared as a whole.
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.detail))) << message.toStdString();
        EXPECT_EQ(Read(folder + QStringLiteral("/Setup.run")), QByteArray("die alte Version"));
        // The older setup had no signature file, so one appearing here would be a leftover of the
        // failed download.
        EXPECT_EQ(Entries(folder), QStringList{QStringLiteral("Setup.run")});
    }
}

// A download is verified before it takes the place of anything: a setup that is not
// signed by the pinned key over exactly its bytes is refused with the reason, and an older,
// validly signed setup and its signature stay as they were, with nothing left beside them.
TEST_F(UpdateTest, ARefusedDownloadLeavesTheOlderSignedSetupAsItWas)
{
    const TestSigningKey key(TestSigningKey::Kind::Ed25519);
    // A second valid key that is not in the settings: its signatures are well formed and must be
    // refused all the same.
    const TestSigningKey other(TestSigningKey::Kind::Ed25519);
    SetUpdateSettings({server->host(), key.publicKeyPem()});
    const QByteArray alt = "#!/bin/sh\necho alte Version\n";
    const QByteArray altSig = key.signatureFile(alt);
    const QByteArray neu = Payload(200 * 1024);
    QByteArray geaendert = neu;
    // Flips the lowest bit of byte 102400, halfway through 204800 bytes: the letter there is g
    // (102400 * 7 % 26 = 6) and becomes f. The length stays the same. Writing detaches the copy,
    // so neu keeps its bytes.
    geaendert[100 * 1024] = char(geaendert[100 * 1024] ^ 0x01);

    const QString ungueltig = QStringLiteral("Fehler beim Abruf des Updates: Das Update [Setup.run] wird nicht installiert: "
                                             "die Signatur des Setups ist nicht gültig. Die Datei wurde verändert oder stammt "
                                             "nicht vom Hersteller.");
    // Four of the five rows end with the same signature message; only the missing signature file
    // is reported as a failed fetch. In the row "cut off" the server sends 102400 bytes as a
    // complete answer, so the transfer succeeds and only the signature reveals the missing half.
    const struct {
        const char* what;
        UpdateServer::Answer setup;
        UpdateServer::Answer signature;
        QString message;   // a text ending in "…" is the message's beginning
    } cases[] = {
        {"signed with another key", {200, neu}, {200, other.signatureFile(neu)}, ungueltig},
        {"no signature file", {200, neu}, {404, "nicht da"}, QStringLiteral("Fehler beim Abruf des Updates: …")},
        {"empty signature file", {200, neu}, {200, ""}, ungueltig},
        {"a changed byte", {200, geaendert}, {200, key.signatureFile(neu)}, ungueltig},
        {"cut off", {200, neu.left(neu.size() / 2)}, {200, key.signatureFile(neu)}, ungueltig},
    };
    const QString folder = downloads + QStringLiteral("/ZL24");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server->reset();
        server->setMode(QStringLiteral("fileUpdateSetupPolicierung"), "Setup.run");
        server->setFile(QStringLiteral("Setup.run"), c.setup);
        server->setFile(QStringLiteral("Setup.run.sig"), c.signature);
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        Write(folder + QStringLiteral("/Setup.run"), alt);
        Write(folder + QStringLiteral("/Setup.run.sig"), altSig);
        // Makes sure of the starting point: the older pair has to be valid before the download,
        // otherwise finding it unchanged afterwards would prove little.
        ASSERT_EQ(VerifySetupSignature(folder + QStringLiteral("/Setup.run"), key.publicKeyPem()), SignatureState::Valid);

        const QString message = RefusedDownload();
        // The ellipsis is a single QChar, so chopped(1) removes exactly the marker and leaves the
        // expected beginning.
        if (c.message.endsWith(u'…'))
            EXPECT_TRUE(message.startsWith(c.message.chopped(1))) << message.toStdString();
        else
            EXPECT_EQ(message, c.message);
        EXPECT_EQ(Read(folder + QStringLiteral("/Setup.run")), alt);
        EXPECT_EQ(Read(folder + QStringLiteral("/Setup.run.sig")), altSig);
        EXPECT_EQ(Entries(folder), (QStringList{QStringLiteral("Setup.run"), QStringLiteral("Setup.run.sig")}));
    }

    // A good download takes their place.
    server->setFile(QStringLiteral("Setup.run"), neu);
    // The name answer of the last round is still set, and the older pair still lies in the folder,
    // so this download has to replace existing files.
    server->setFile(QStringLiteral("Setup.run.sig"), key.signatureFile(neu));
    RecordingPresenter rec;
    Tf_updateChecker dlg;
    ASSERT_TRUE(dlg.init(true));
    dlg.bb_okClick();
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("Der Download des Updates war erfolgreich!")});
    EXPECT_TRUE(Read(folder + QStringLiteral("/Setup.run")) == neu);
    // Ed25519 signs without randomness, so signing neu once more gives the same signature the
    // server handed out.
    EXPECT_EQ(Read(folder + QStringLiteral("/Setup.run.sig")), key.signatureFile(neu));
    EXPECT_EQ(Entries(folder), (QStringList{QStringLiteral("Setup.run"), QStringLiteral("Setup.run.sig")}));
}

TEST_F(UpdateTest, DownloadFolderFallsBackToAPrivateFolder)
{
    // The downloads folder as given.
    EXPECT_EQ(UpdateDownloadFolder(), downloads + QStringLiteral("/ZL24"));

    // Its ZL24 cannot be made (a file is in the way): a folder of this user alone in
    // the temporary folder, never the shared temporary folder itself.
    const QString blocked = downloads + QStringLiteral("/datei");
    QDir().mkpath(downloads);
    // A regular file where a folder is expected: no ZL24 can be created below it, whatever the
    // permissions are.
    Write(blocked, "x");
    SystemInfo::setDownloadsDir(blocked);
    // Canonical, because the temporary folder may be reached through a symbolic link and the
    // comparisons below would then differ in spelling only.
    const QString tmpRoot = QDir(SystemInfo::TempDir()).canonicalPath();
    const QString folder = UpdateDownloadFolder();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_NE(QDir(folder).canonicalPath(), tmpRoot);
    // The parent of the resolved folder is the temporary folder, so the private folder lies
    // directly in it.
    EXPECT_EQ(QFileInfo(QFileInfo(folder).canonicalFilePath()).path(), tmpRoot);
    struct stat st {};
    // lstat does not follow links, so a symbolic link in this place would fail the directory check
    // even if it led to a directory.
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask leaves the nine permission bits: everything for the owner, nothing for group and
    // others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());

    // The dialog uses it.
    server->setMode(QStringLiteral("fileUpdateSetupPolicierung"), "Setup.run");
    {
        RecordingPresenter rec;
        Tf_updateChecker dlg;
        ASSERT_TRUE(dlg.init(true));
        EXPECT_TRUE(QFileInfo(dlg.DownloadPath).isDir());
        EXPECT_NE(dlg.DownloadPath, downloads + QStringLiteral("/ZL24"));
        QDir(dlg.DownloadPath).removeRecursively();
    }
    QDir(folder).removeRecursively();

    // Not even that: the dialog says so and does not open.
    const QByteArray savedTmp = qgetenv("TMPDIR");
    // The temporary folder now points at the same regular file, so the fallback cannot be created
    // either.
    qputenv("TMPDIR", QFile::encodeName(blocked));
    RecordingPresenter rec;
    Tf_updateChecker dlg;
    // The result is kept and checked only after TMPDIR is restored. A failing ASSERT leaves the
    // test at once and would otherwise pass the changed variable on to later tests.
    const bool opened = dlg.init(true);
    if (savedTmp.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", savedTmp);
    EXPECT_FALSE(opened);
    ASSERT_EQ(rec.texts().size(), 1);
    // The path in the brackets depends on the machine, so only the text around it is compared.
    EXPECT_TRUE(rec.lastText().startsWith(QStringLiteral("Der Download-Pfad [")));
    EXPECT_TRUE(rec.lastText().endsWith(QStringLiteral("] konnte nicht gefunden werden!")));
}
