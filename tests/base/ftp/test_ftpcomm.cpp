// FtpCommClass against real FTP servers on 127.0.0.1: the shared peer of the test
// run (each test in its own remote folder) and private servers for odd behaviour.
#include "base/settings.h"
#include "base/u_FtpComm.h"
#include "ftp_testutil.h"
#include "support/logrecorder.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace zl24;
using namespace zl24::test;

namespace {

// Runs the FTP class against real servers and checks what is left on disk on both sides, which
// records come back, and which messages reach the receiver. The shared server's root is a local
// folder, so the tests prepare and inspect remote files directly and use FTP only for the
// operation under test. Tests that need a broken transfer, an odd listing, a missing command or
// TLS start a private server with an option for it. A typical test sets modification times first,
// because they decide what is fetched, then runs one operation and compares folders, records and
// messages.
QString TestName()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    QString n = QString::fromLatin1(info->test_suite_name()) + QLatin1Char('_') + QString::fromLatin1(info->name());
    n.replace(QLatin1Char('/'), QLatin1Char('_'));
    return n;
}

// Hidden and system files are listed too, so a partial or temporary file left by a transfer shows
// up in the comparison. The iterator promises no order, so the list is sorted; expected lists have
// to be sorted as well.
QStringList FilesBelow(const QString& dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(dir).relativeFilePath(it.next());
    out.sort();
    return out;
}

class SharedFtpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        peer = SharedFtp::Get();
        // Stops the setup before the folders are touched: with an empty root, the path removed
        // below would start at the root of the local file system.
        ASSERT_TRUE(peer.ok()) << "the FTP peer of the test run is not running (start the tests through ctest)";
        // The folders are named after the test: what a repeated run left there goes.
        remoteDir = QStringLiteral("t%1_%2").arg(getpid()).arg(TestName());
        // Removed and made again, so each test starts with an empty folder whose path carries the
        // process id and the test name.
        QDir(remote(QString())).removeRecursively();
        QDir().mkpath(remote(QString()));
        local = RunDir() + QLatin1Char('/') + TestName();
        QDir(local).removeRecursively();
        QDir().mkpath(local);
    }
    // Gives the path on the local disk, for preparing and checking files. The path for the FTP
    // class is built from remoteDir alone, with or without a leading slash.
    QString remote(const QString& name) const { return peer.root + QLatin1Char('/') + remoteDir + QLatin1Char('/') + name; }

    SharedFtp peer;
    QString remoteDir;
    QString local;
    RecordingReceiver receiver;
};

// Local time zone away from UTC, so that a comparison in the wrong zone shows.
class ScopedTimeZone {
public:
    // Changes the zone for the whole process until the end of the scope. The old value is copied
    // into a string, because the pointer from getenv may no longer be valid after setenv.
    explicit ScopedTimeZone(const char* tz)
    {
        const char* old = getenv("TZ");
        m_had = old != nullptr;
        if (old)
            m_old = old;
        setenv("TZ", tz, 1);
        // The C library takes over the new zone only with this call, so it has to follow each
        // change of the variable, also the one in the destructor.
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
private:
    // Tells a variable that was not set from one that was set to empty text, so that the
    // destructor restores exactly the state it found.
    bool m_had = false;
    std::string m_old;
};

}  // namespace

// Which remote files are fetched: a remote-only file, one newer than the compare
// copy (in steps of two seconds), never an older one, a short name or a folder.
TEST_F(SharedFtpTest, FetchesExactlyTheFilesNewerThanTheirCompareCopy)
{
    // Berlin is one or two hours ahead of UTC. A mix of local time and UTC would shift a stamp by
    // at least 3600 seconds, more than the 1800 seconds between the copies below, and so turn a
    // result around.
    ScopedTimeZone tz("Europe/Berlin");
    // Integer division drops an odd second: 1700000001 / 2 * 2 gives 1700000000. The cases around
    // the two-second step need an even start.
    const qint64 t = (QDateTime::currentSecsSinceEpoch() - 86400) / 2 * 2;   // an even second
    struct Case {
        const char* name;
        qint64 remoteTime;
        qint64 localTime;   // -1: no compare copy
        bool fetched;
    };
    // Times are compared after rounding down to two seconds. With t = 100, a local copy of 101 has
    // stamp 100, the same as the remote file, so nothing is fetched; a remote file of 102 has the
    // next stamp and is fetched.
    const Case cases[] = {
        {"nur_remote.fr3", t, -1, true},
        {"lokal_neuer.fr3", t, t + 1800, false},
        {"lokal_aelter.fr3", t, t - 1800, true},
        {"gleicher_stempel.fr3", t, t + 1, false},      // same two-second stamp
        {"naechster_stempel.fr3", t + 2, t + 1, true},  // the next stamp
        {"ab", t, -1, false},                           // names of two characters are skipped
    };
    // The compare folder and the target are separate, so the test can tell that one is only read
    // and the other only receives fetched files.
    const QString compare = local + QStringLiteral("/vergleich");
    const QString target = local + QStringLiteral("/ziel");
    QDir().mkpath(compare);
    QDir().mkpath(target);
    for (const Case& c : cases) {
        const QString n = QString::fromLatin1(c.name);
        WriteFile(remote(n), "remote " + QByteArray(c.name));
        SetMTime(remote(n), c.remoteTime);
        if (c.localTime >= 0) {
            WriteFile(compare + QLatin1Char('/') + n, "lokal");
            SetMTime(compare + QLatin1Char('/') + n, c.localTime);
        }
    }
    // The subfolder is one more entry in the listing but is not entered, so tief.fr3 must not turn
    // up in the target.
    QDir().mkpath(remote(QStringLiteral("unterordner")));
    WriteFile(remote(QStringLiteral("unterordner/tief.fr3")), "tief");

    FtpCommClass ftp(peer.settings, &receiver);
    const QList<TFTPFileRecord> result = ftp.CopyAllFilesForMasterFolder(QLatin1Char('/') + remoteDir + QLatin1Char('/'), target, compare, false);

    QStringList expected;
    for (const Case& c : cases) {
        const QString n = QString::fromLatin1(c.name);
        SCOPED_TRACE(c.name);
        if (c.fetched) {
            expected << n;
            EXPECT_EQ(ReadFile(target + QLatin1Char('/') + n), "remote " + QByteArray(c.name));
        }
        if (c.localTime >= 0) {
            EXPECT_EQ(ReadFile(compare + QLatin1Char('/') + n), "lokal");   // the compare copy is never touched
        }
    }
    expected.sort();
    EXPECT_EQ(FilesBelow(target), expected);
    EXPECT_TRUE(receiver.fehler().isEmpty()) << receiver.fehler().join(QLatin1Char('|')).toStdString();

    ASSERT_EQ(result.size(), expected.size());
    for (const TFTPFileRecord& r : result) {
        EXPECT_EQ(QFileInfo(r.filename).absolutePath(), QFileInfo(target).absoluteFilePath());
        const bool later = QFileInfo(r.filename).fileName() == QLatin1String("naechster_stempel.fr3");
        // The record holds days, not seconds: second 0 of 1970 in UTC is 25569, and one day later
        // is 25570. The tolerance of 1e-6 days is about 0.09 seconds, so an error of one second is
        // caught.
        EXPECT_NEAR(r.date, double(later ? t + 2 : t) / 86400.0 + 25569.0, 1e-6) << r.filename.toStdString();
    }

    // One progress report per listing entry, counting up to count - 1; "Fertig" at the end.
    std::vector<std::pair<int, int>> progress;
    for (const Report& r : receiver.reports)
        if (r.kind == Report::Progress)
            progress.emplace_back(r.position, r.maximum);
    // Skipped entries count too: the six cases and the subfolder make 7 entries, so the positions
    // run from 0 to 6 and the maximum is 6 each time.
    const int entries = int(std::size(cases)) + 1;
    ASSERT_EQ(int(progress.size()), entries);
    for (int i = 0; i < entries; ++i)
        EXPECT_EQ(progress[i], std::make_pair(i, entries - 1));
    EXPECT_EQ(receiver.meldungen(), QStringList{QStringLiteral("Fertig")});
}

// A fetched file keeps its download time: it is not fetched again until the remote
// file changes after that.
TEST_F(SharedFtpTest, ChangedRemoteFileIsFetchedAgain)
{
    WriteFile(remote(QStringLiteral("Vorlage_Antrag_RN24.fr3")), "Fassung 1");
    SetMTime(remote(QStringLiteral("Vorlage_Antrag_RN24.fr3")), QDateTime::currentSecsSinceEpoch() - 3600);
    const QString folder = QLatin1Char('/') + remoteDir + QLatin1Char('/');
    FtpCommClass ftp(peer.settings, &receiver);

    // Target and compare folder are the same here, as they are when a folder is kept up to date:
    // the file just fetched is the copy for the next comparison.
    EXPECT_EQ(ftp.CopyAllFilesForMasterFolder(folder, local, local, false).size(), 1);
    EXPECT_EQ(ReadFile(local + QStringLiteral("/Vorlage_Antrag_RN24.fr3")), "Fassung 1");

    // The local file now carries the time of the download, which is later than the remote time of
    // one hour ago, so the second run finds nothing newer.
    EXPECT_EQ(ftp.CopyAllFilesForMasterFolder(folder, local, local, false).size(), 0);

    WriteFile(remote(QStringLiteral("Vorlage_Antrag_RN24.fr3")), "Fassung 2");
    // An hour ahead of now, so that the remote file is newer than the download made a moment ago
    // without the test having to wait.
    SetMTime(remote(QStringLiteral("Vorlage_Antrag_RN24.fr3")), QDateTime::currentSecsSinceEpoch() + 3600);
    EXPECT_EQ(ftp.CopyAllFilesForMasterFolder(folder, local, local, false).size(), 1);
    EXPECT_EQ(ReadFile(local + QStringLiteral("/Vorlage_Antrag_RN24.fr3")), "Fassung 2");
    EXPECT_TRUE(receiver.fehler().isEmpty());
}

TEST_F(SharedFtpTest, RemoveFlagDeletesOnlyTheFetchedRemoteFiles)
{
    WriteFile(remote(QStringLiteral("neu.xml")), "neu");
    WriteFile(remote(QStringLiteral("alt.xml")), "alt");
    // Two hours old, while the local copy below is written now. The file is therefore not fetched,
    // and what was not fetched must stay on the server even with the remove flag set.
    SetMTime(remote(QStringLiteral("alt.xml")), QDateTime::currentSecsSinceEpoch() - 7200);
    WriteFile(local + QStringLiteral("/alt.xml"), "lokal");

    FtpCommClass ftp(peer.settings, &receiver);
    const auto result = ftp.CopyAllFilesForMasterFolder(QLatin1Char('/') + remoteDir, local, local, true);

    ASSERT_EQ(result.size(), 1);
    EXPECT_FALSE(QFile::exists(remote(QStringLiteral("neu.xml"))));
    EXPECT_TRUE(QFile::exists(remote(QStringLiteral("alt.xml"))));
    EXPECT_EQ(ReadFile(local + QStringLiteral("/neu.xml")), "neu");
}

// A remote file that is gone when it is retrieved: the error is reported, the old
// local copy stays as it was, and the loop goes on with the next file.
TEST_F(SharedFtpTest, FailedDownloadLeavesTheOldLocalCopy)
{
    WriteFile(remote(QStringLiteral("a_verschwindet.fr3")), "neue Fassung");
    WriteFile(remote(QStringLiteral("b_bleibt.fr3")), "b neu");
    WriteFile(local + QStringLiteral("/a_verschwindet.fr3"), "alte Fassung");
    const qint64 old = QDateTime::currentSecsSinceEpoch() - 86400;
    SetMTime(local + QStringLiteral("/a_verschwindet.fr3"), old);
    // The listing still names the file; it disappears before it is retrieved.
    receiver.onProgress = [&](int position, int) {
        // The first progress report comes when the listing has already been read, since it carries
        // the number of entries, but before the first file is retrieved. Removing the file at this
        // point makes its retrieval fail whichever place it has in the listing.
        if (position == 0)
            QFile::remove(remote(QStringLiteral("a_verschwindet.fr3")));
    };

    FtpCommClass ftp(peer.settings, &receiver);
    const auto result = ftp.CopyAllFilesForMasterFolder(QLatin1Char('/') + remoteDir, local, local, false);

    EXPECT_EQ(ReadFile(local + QStringLiteral("/a_verschwindet.fr3")), "alte Fassung");
    // The time has to survive as well: a fresh time on the old content would make the next run
    // treat the copy as current and skip the new version.
    EXPECT_EQ(MTime(local + QStringLiteral("/a_verschwindet.fr3")), old);
    EXPECT_EQ(receiver.fehler().size(), 1);
    ASSERT_EQ(result.size(), 1);
    EXPECT_EQ(QFileInfo(result[0].filename).fileName(), QStringLiteral("b_bleibt.fr3"));
    EXPECT_EQ(FilesBelow(local), (QStringList{QStringLiteral("a_verschwindet.fr3"), QStringLiteral("b_bleibt.fr3")}));
}

// A download that our own disk cuts short (a full disk; here the file-size limit): the old
// local copy stays and the message names the local file and the reason in German.
TEST_F(SharedFtpTest, ADownloadCutShortByTheDiskKeepsTheOldCopyAndSaysWhy)
{
    // 256 KB against a limit of 4096 bytes, so the write breaks off early in the transfer. The old
    // copy is a day old, which makes the remote file due for fetching.
    WriteFile(remote(QStringLiteral("gross.fr3")), QByteArray(256 * 1024, 'x'));
    const QString target = local + QStringLiteral("/gross.fr3");
    WriteFile(target, "alte Fassung");
    SetMTime(target, QDateTime::currentSecsSinceEpoch() - 86400);

    FtpCommClass ftp(peer.settings, &receiver);
    QList<TFTPFileRecord> result;
    {
        // The limit holds only inside this block, so the checks and any file written after it run
        // without it.
        zl24::test::FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.active());
        result = ftp.CopyAllFilesForMasterFolder(QLatin1Char('/') + remoteDir, local, local, false);
    }

    EXPECT_TRUE(result.isEmpty());
    EXPECT_EQ(ReadFile(target), "alte Fassung");
    ASSERT_EQ(receiver.fehler().size(), 1);
    EXPECT_EQ(receiver.fehler().first(), QStringLiteral("Die Datei \"%1\" konnte nicht geschrieben werden.\n"
                                                        "Die Datei ist größer, als das System erlaubt.")
                                             .arg(QDir::toNativeSeparators(target)));
    // One file is left: the partial data must neither replace the old copy nor stay beside it
    // under another name.
    EXPECT_EQ(FilesBelow(local), QStringList{QStringLiteral("gross.fr3")});
}

// A folder that does not exist is treated like an empty one: no error is reported, and the run
// still ends with "Fertig".
TEST_F(SharedFtpTest, MissingRemoteFolderGivesAnEmptyListAndFertig)
{
    FtpCommClass ftp(peer.settings, &receiver);
    EXPECT_TRUE(ftp.CopyAllFilesForMasterFolder(QLatin1Char('/') + remoteDir + QStringLiteral("/gibtsnicht/"), local, local, false).isEmpty());
    EXPECT_EQ(receiver.meldungen(), QStringList{QStringLiteral("Fertig")});
    EXPECT_TRUE(receiver.fehler().isEmpty());
    EXPECT_TRUE(FilesBelow(local).isEmpty());
}

TEST_F(SharedFtpTest, UploadCreatesMissingLevelsAndReplacesTheFile)
{
    const QString file = local + QStringLiteral("/Vertrag 130.xml");
    WriteFile(file, "<vertrag>1</vertrag>");
    // Given without a leading slash, so it counts from the login folder. Neither kx24 nor the
    // level below it exists yet, and the upload has to create both. The blank in the file name has
    // to arrive unchanged.
    const QString folder = remoteDir + QStringLiteral("/kx24/vertraege_gvo");
    FtpCommClass ftp(peer.settings, &receiver);

    EXPECT_TRUE(ftp.Upload(file, folder));
    EXPECT_EQ(ReadFile(remote(QStringLiteral("kx24/vertraege_gvo/Vertrag 130.xml"))), "<vertrag>1</vertrag>");
    EXPECT_EQ(receiver.meldungen(), QStringList{QStringLiteral("FTP-Upload: ") + file});

    // Same name, new content: the second upload has to replace the remote file and not refuse it
    // or add to it.
    WriteFile(file, "<vertrag>2</vertrag>");
    EXPECT_TRUE(ftp.Upload(file, folder));
    EXPECT_EQ(ReadFile(remote(QStringLiteral("kx24/vertraege_gvo/Vertrag 130.xml"))), "<vertrag>2</vertrag>");
    EXPECT_TRUE(receiver.fehler().isEmpty());
}

TEST(FtpComm, UploadOfAMissingFileMakesNoConnection)
{
    // Listens but never answers. The test only asks whether a connection arrives, which shows that
    // the missing local file is noticed before the network is used.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    FtpSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = listener.serverPort();
    s.user = QStringLiteral("u");
    s.password = QStringLiteral("p");
    RecordingReceiver receiver;
    FtpCommClass ftp(s, &receiver);
    const QString missing = RunDir() + QStringLiteral("/gibt/es/nicht.xml");

    EXPECT_FALSE(ftp.Upload(missing, QStringLiteral("kx24/vertraege_gvo")));
    EXPECT_EQ(receiver.fehler(), QStringList{QStringLiteral("File ") + missing + QStringLiteral(" not exists")});
    // Waits 300 ms for a connection and expects none.
    EXPECT_FALSE(listener.waitForNewConnection(300));
}

TEST_F(SharedFtpTest, EnsureFolderCreatesOnlyTheMissingLevels)
{
    WriteFile(remote(QStringLiteral("a/merker.txt")), "bleibt");
    // Taken before the calls, so that the later comparison shows that the existing level a was
    // entered and not made anew.
    const qint64 before = MTime(remote(QStringLiteral("a/merker.txt")));
    FtpCommClass ftp(peer.settings, &receiver);

    EXPECT_TRUE(ftp.EnsureFolder(remoteDir + QStringLiteral("/a/b")));
    EXPECT_TRUE(QFileInfo(remote(QStringLiteral("a/b"))).isDir());
    EXPECT_EQ(ReadFile(remote(QStringLiteral("a/merker.txt"))), "bleibt");
    EXPECT_EQ(MTime(remote(QStringLiteral("a/merker.txt"))), before);
    EXPECT_EQ(FilesBelow(remote(QString())), QStringList{QStringLiteral("a/merker.txt")});

    // Leading and trailing slashes make no difference, and a path that exists in full counts as
    // success without a message.
    EXPECT_TRUE(ftp.EnsureFolder(QLatin1Char('/') + remoteDir + QStringLiteral("/a/b/")));   // nothing missing
    EXPECT_TRUE(receiver.fehler().isEmpty());

    // A file in the way of a level cannot be made a folder.
    EXPECT_FALSE(ftp.EnsureFolder(remoteDir + QStringLiteral("/a/merker.txt/c")));
    EXPECT_EQ(receiver.fehler().size(), 1);
    EXPECT_TRUE(QFileInfo(remote(QStringLiteral("a/merker.txt"))).isFile());
}

// A folder with a leading slash is taken from the server's root, one without it from the login
// folder. Each attempt reports the file name; the last one, for a file already gone, has to return
// false and add one error.
TEST_F(SharedFtpTest, DeleteFileInAnAbsoluteOrLoginRelativeFolder)
{
    WriteFile(remote(QStringLiteral("eins.xml")), "1");
    WriteFile(remote(QStringLiteral("zwei.xml")), "2");
    FtpCommClass ftp(peer.settings, &receiver);

    EXPECT_TRUE(ftp.DeleteFile(QLatin1Char('/') + remoteDir, QStringLiteral("eins.xml")));
    EXPECT_TRUE(ftp.DeleteFile(remoteDir, QStringLiteral("zwei.xml")));   // the login folder is the root here
    EXPECT_FALSE(QFile::exists(remote(QStringLiteral("eins.xml"))));
    EXPECT_FALSE(QFile::exists(remote(QStringLiteral("zwei.xml"))));
    EXPECT_EQ(receiver.meldungen(), (QStringList{QStringLiteral("Löschen:eins.xml"), QStringLiteral("Löschen:zwei.xml")}));

    EXPECT_FALSE(ftp.DeleteFile(remoteDir, QStringLiteral("eins.xml")));
    EXPECT_EQ(receiver.fehler().size(), 1);
}

TEST_F(SharedFtpTest, DeleteFileSendsNoSmuggledCommand)
{
    WriteFile(remote(QStringLiteral("bleibt.xml")), "1");
    FtpCommClass ftp(peer.settings, &receiver);
    // A line break ends an FTP command, so a name sent on as it is would put a second DELE on the
    // control connection. The call has to fail with one error and leave bleibt.xml in place.
    EXPECT_FALSE(ftp.DeleteFile(remoteDir, QStringLiteral("x.xml\r\nDELE bleibt.xml")));
    EXPECT_TRUE(QFile::exists(remote(QStringLiteral("bleibt.xml"))));
    EXPECT_EQ(receiver.fehler().size(), 1);
}

// A failure reaches the clerk in two lines: a German sentence that names what failed,
// then the server's own words (its refusal), or the connection's where it said nothing.
TEST_F(SharedFtpTest, FailuresSayInGermanWhatFailedAndThenTheServersWords)
{
    // A plain file at the place where the paths below need a folder, so the server can neither
    // enter nor create the level under it.
    WriteFile(remote(QStringLiteral("datei.txt")), "im Weg");
    const QString file = local + QStringLiteral("/Vertrag 130.xml");
    WriteFile(file, "<vertrag/>");
    // The message names the folder from the server's root, with a leading slash, although the
    // calls pass it without one. The message for a file that cannot be deleted quotes the folder
    // as it was passed.
    const QString blocked = QLatin1Char('/') + remoteDir + QStringLiteral("/datei.txt/unten");
    FtpSettings wrongPassword = peer.settings;
    wrongPassword.password += QStringLiteral("-falsch");
    FtpSettings deadPort = peer.settings;
    deadPort.port = DeadPort();

    // Each row has its own settings and its own call, so failures at the connection, the login,
    // the folder and the file go through the same checks. The replies start with 550 where the
    // server refuses a file or folder and with 530 where it refuses the login.
    struct Row {
        const char* name;
        FtpSettings settings;
        std::function<bool(FtpCommClass&)> run;
        QString sentence;
        QString wordsStart;   // empty: any text
    };
    const std::vector<Row> rows = {
        {"upload into a folder a file blocks", peer.settings,
         [&](FtpCommClass& f) { return f.Upload(file, remoteDir + QStringLiteral("/datei.txt/unten")); },
         QStringLiteral("Der Ordner \"%1\" auf dem FTP-Server 127.0.0.1 konnte nicht geöffnet oder angelegt werden.").arg(blocked),
         QStringLiteral("550 ")},
        {"folder a file blocks", peer.settings,
         [&](FtpCommClass& f) { return f.EnsureFolder(remoteDir + QStringLiteral("/datei.txt/unten")); },
         QStringLiteral("Der Ordner \"%1\" auf dem FTP-Server 127.0.0.1 konnte nicht geöffnet oder angelegt werden.").arg(blocked),
         QStringLiteral("550 ")},
        {"delete of a missing file", peer.settings,
         [&](FtpCommClass& f) { return f.DeleteFile(remoteDir, QStringLiteral("fehlt.xml")); },
         QStringLiteral("Die Datei \"fehlt.xml\" im Ordner \"%1\" konnte auf dem FTP-Server 127.0.0.1 nicht gelöscht werden.")
             .arg(remoteDir),
         QStringLiteral("550 ")},
        {"delete in a missing folder", peer.settings,
         [&](FtpCommClass& f) { return f.DeleteFile(QLatin1Char('/') + remoteDir + QStringLiteral("/fehlt"), QStringLiteral("x.xml")); },
         QStringLiteral("Der Ordner \"/%1/fehlt\" auf dem FTP-Server 127.0.0.1 konnte nicht geöffnet werden.").arg(remoteDir),
         QStringLiteral("550 ")},
        {"wrong password", wrongPassword,
         [&](FtpCommClass& f) { return f.Upload(file, remoteDir); },
         QStringLiteral("Die Anmeldung am FTP-Server 127.0.0.1 wurde abgelehnt."), QStringLiteral("530 ")},
        {"nobody listening", deadPort,
         [&](FtpCommClass& f) { return f.EnsureFolder(remoteDir); },
         QStringLiteral("Keine Verbindung zum FTP-Server 127.0.0.1 möglich."),
         QStringLiteral("Der Server nimmt keine Verbindung an.")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new receiver for each row, so that the count of one error belongs to this row alone.
        RecordingReceiver r;
        FtpCommClass ftp(row.settings, &r);
        EXPECT_FALSE(row.run(ftp));
        ASSERT_EQ(r.fehler().size(), 1) << r.fehler().join(QLatin1Char('|')).toStdString();
        const QStringList lines = r.fehler().front().split(QLatin1Char('\n'));
        // Exactly two lines, so neither the sentence nor the words after it may contain a line
        // break of their own.
        ASSERT_EQ(lines.size(), 2) << r.fehler().front().toStdString();
        EXPECT_EQ(lines[0], row.sentence);
        EXPECT_FALSE(lines[1].trimmed().isEmpty());
        EXPECT_TRUE(lines[1].startsWith(row.wordsStart)) << lines[1].toStdString();
        EXPECT_FALSE(lines[1].contains(QStringLiteral("Server denied you"))) << "the transfer library's words, not the server's";
    }
    EXPECT_TRUE(QFileInfo(remote(QStringLiteral("datei.txt"))).isFile());
}

// Each of host, user and password that is missing is reported, in this order.
TEST(FtpComm, MissingSettingsAreReportedInOrder)
{
    struct Case {
        const char* host;
        const char* user;
        const char* password;
        QStringList expected;
    };
    // The last row gives a host of one blank: it counts as missing, and the check goes on to the
    // other two settings instead of stopping at the first.
    const Case cases[] = {
        {"", "u", "p", {QStringLiteral("Missing Host")}},
        {"127.0.0.1", "", "p", {QStringLiteral("Missing Username")}},
        {"127.0.0.1", "u", "", {QStringLiteral("Missing Passwort")}},
        {" ", "", "", {QStringLiteral("Missing Host"), QStringLiteral("Missing Username"), QStringLiteral("Missing Passwort")}},
    };
    for (const Case& c : cases) {
        FtpSettings s;
        s.host = QString::fromLatin1(c.host);
        s.user = QString::fromLatin1(c.user);
        s.password = QString::fromLatin1(c.password);
        // Nothing listens there, so an attempt to connect in spite of the missing setting would
        // add an error to the expected list.
        s.port = DeadPort();
        RecordingReceiver receiver;
        FtpCommClass ftp(s, &receiver);
        EXPECT_TRUE(ftp.CopyAllFilesForMasterFolder(QStringLiteral("/rn24/vorlagen/"), RunDir(), RunDir(), false).isEmpty());
        EXPECT_EQ(receiver.fehler(), c.expected);
        // A run that is refused for missing settings does not report "Fertig", unlike the run with
        // a missing remote folder.
        EXPECT_TRUE(receiver.meldungen().isEmpty());
    }
}

// An unreachable server: every operation reports the connection error and fails;
// local files stay as they were.
TEST(FtpComm, UnreachableServerFailsEveryOperation)
{
    FtpSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = DeadPort();
    s.user = QStringLiteral("u");
    s.password = QStringLiteral("p");
    RecordingReceiver receiver;
    FtpCommClass ftp(s, &receiver);
    const QString dir = FreshRunFolder(QStringLiteral("unerreichbar"));
    WriteFile(dir + QStringLiteral("/Vorlage.fr3"), "bleibt");
    // Dated 1970, so any remote file of this name would be newer. The copy can stay only because
    // nothing was transferred.
    SetMTime(dir + QStringLiteral("/Vorlage.fr3"), 0);

    EXPECT_TRUE(ftp.CopyAllFilesForMasterFolder(QStringLiteral("/rn24/vorlagen/"), dir, dir, false).isEmpty());
    EXPECT_FALSE(ftp.Upload(dir + QStringLiteral("/Vorlage.fr3"), QStringLiteral("kx24")));
    EXPECT_FALSE(ftp.DeleteFile(QStringLiteral("kx24"), QStringLiteral("x.xml")));
    EXPECT_FALSE(ftp.EnsureFolder(QStringLiteral("kx24/vertraege_gvo")));

    // Four operations, four errors: each failed operation reports once, and none stays silent or
    // reports twice.
    EXPECT_EQ(receiver.fehler().size(), 4);
    EXPECT_TRUE(receiver.meldungen().isEmpty());
    EXPECT_EQ(ReadFile(dir + QStringLiteral("/Vorlage.fr3")), "bleibt");
    EXPECT_EQ(FilesBelow(dir), QStringList{QStringLiteral("Vorlage.fr3")});
}

TEST_F(SharedFtpTest, TlsSettingNeverFallsBackToPlainFtp)
{
    WriteFile(remote(QStringLiteral("Vorlage.fr3")), "x");
    FtpSettings s = peer.settings;
    // Only this setting differs from the tests that succeed with the same server, so the failure
    // below comes from the demand for TLS. One error and an empty local folder show that nothing
    // was fetched over a plain connection.
    s.useTls = true;
    FtpCommClass ftp(s, &receiver);
    EXPECT_TRUE(ftp.CopyAllFilesForMasterFolder(QLatin1Char('/') + remoteDir, local, local, false).isEmpty());
    EXPECT_EQ(receiver.fehler().size(), 1);
    EXPECT_TRUE(FilesBelow(local).isEmpty());
}

// A server that breaks off in the middle of a transfer: the partial data never
// replaces the local copy.
TEST(FtpCommPrivate, AbortedTransferLeavesTheOldLocalCopy)
{
    const QString base = FreshRunFolder(QStringLiteral("abbruch"));
    QByteArray big(256 * 1024, 'x');
    WriteFile(base + QStringLiteral("/server/vorlagen/gross.fr3"), big);
    WriteFile(base + QStringLiteral("/server/vorlagen/klein.fr3"), "klein");
    // The option makes the server cut off gross.fr3 only. klein.fr3 shows that the run goes on
    // after the broken transfer.
    PrivateFtpd server(base + QStringLiteral("/server"), {QStringLiteral("--truncate"), QStringLiteral("gross.fr3")});
    ASSERT_TRUE(server.ok());
    const QString local = base + QStringLiteral("/lokal");
    WriteFile(local + QStringLiteral("/gross.fr3"), "alte Fassung");
    // A time in 2001, long before the server's file was written, so the file is due for fetching;
    // finding the same time afterwards proves that the local copy was not replaced.
    SetMTime(local + QStringLiteral("/gross.fr3"), 1000000000);

    RecordingReceiver receiver;
    FtpCommClass ftp(server.settings(), &receiver);
    const auto result = ftp.CopyAllFilesForMasterFolder(QStringLiteral("/vorlagen/"), local, local, false);

    EXPECT_EQ(ReadFile(local + QStringLiteral("/gross.fr3")), "alte Fassung");
    EXPECT_EQ(MTime(local + QStringLiteral("/gross.fr3")), 1000000000);
    EXPECT_EQ(ReadFile(local + QStringLiteral("/klein.fr3")), "klein");
    EXPECT_EQ(FilesBelow(local), (QStringList{QStringLiteral("gross.fr3"), QStringLiteral("klein.fr3")}));
    EXPECT_EQ(receiver.fehler().size(), 1);
    ASSERT_EQ(result.size(), 1);
    EXPECT_EQ(QFileInfo(result[0].filename).fileName(), QStringLiteral("klein.fr3"));
}

// A transfer that fails under the transfer library (cut short, no connection) is told as
// the German line of what failed and the German sentence for the library's result; the
// library's own English words go to the program's log only.
TEST(FtpCommPrivate, TransferFailuresAreToldInGermanAndTheLibrarysWordsOnlyLogged)
{
    const QString base = FreshRunFolder(QStringLiteral("abbruch-text"));
    WriteFile(base + QStringLiteral("/server/vorlagen/gross.fr3"), QByteArray(256 * 1024, 'x'));
    PrivateFtpd server(base + QStringLiteral("/server"), {QStringLiteral("--truncate"), QStringLiteral("gross.fr3")});
    ASSERT_TRUE(server.ok());
    // A copy of the working settings with another port, so both cases run the same call and differ
    // only in where it fails.
    FtpSettings deadPort = server.settings();
    deadPort.port = DeadPort();
    const QString local = base + QStringLiteral("/lokal");
    QDir().mkpath(local);
    struct Case {
        const char* name;
        FtpSettings settings;
        // libcurl's result 18 stands for a transfer that ended too early, 7 for a connection that
        // could not be made. The number is looked for in the log and serves as the anchor for
        // cutting out the library's words.
        const char* code;   // the library's result as logged
        QString message;
    };
    const Case cases[] = {
        {"transfer cut short", server.settings(), "(libcurl 18)",
         QStringLiteral("Die Datei \"/vorlagen/gross.fr3\" konnte nicht vom FTP-Server 127.0.0.1 geladen werden.\n"
                        "Die Verbindung brach ab, bevor die Daten vollständig übertragen waren.")},
        {"nobody listening", deadPort, "(libcurl 7)",
         QStringLiteral("Keine Verbindung zum FTP-Server 127.0.0.1 möglich.\nDer Server nimmt keine Verbindung an.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingReceiver receiver;
        FtpCommClass ftp(c.settings, &receiver);
        QString log;
        {
            // Records only while it lives, so its text has to be copied out before the block ends.
            const LogRecorder recorder;
            EXPECT_TRUE(ftp.CopyAllFilesForMasterFolder(QStringLiteral("/vorlagen/"), local, local, false).isEmpty());
            log = recorder.text();
        }
        ASSERT_EQ(receiver.fehler().size(), 1) << receiver.fehler().join(u'|').toStdString();
        const QString message = receiver.fehler().front();
        EXPECT_EQ(message.toStdString(), c.message.toStdString());
        const qsizetype at = log.indexOf(QString::fromLatin1(c.code));
        ASSERT_GE(at, 0) << log.toStdString();
        // Cuts the library's words out of the log: skip the code, which is 12 characters for
        // "(libcurl 18)", take the rest of that line, drop the two separating characters and trim.
        // If this gave empty text, the check below that the message does not contain it could not
        // hold, so emptiness is tested first.
        const QString words = log.mid(at + qsizetype(qstrlen(c.code))).section(u'\n', 0, 0).remove(0, 2).trimmed();
        EXPECT_FALSE(words.isEmpty()) << log.toStdString();
        EXPECT_FALSE(message.contains(words)) << words.toStdString();
    }
}

// Names from the server's listing become one plain name inside the target folder.
TEST(FtpCommPrivate, HostileRemoteNamesStayInsideTheTargetFolder)
{
    const QString base = FreshRunFolder(QStringLiteral("feindlich"));
    // The files exist where the server resolves the names; only the listing is odd.
    WriteFile(base + QStringLiteral("/server/escape.txt"), "payload");
    // On Linux a backslash is an ordinary character in a file name, so this is one file in
    // vorlagen and not a path.
    WriteFile(base + QStringLiteral("/server/vorlagen/..\\..\\win.txt"), "payload");
    WriteFile(base + QStringLiteral("/server/vorlagen/...."), "payload");
    WriteFile(base + QStringLiteral("/server/vorlagen/gut.fr3"), "payload");
    WriteFile(base + QStringLiteral("/listing"),
              "type=file;modify=20300101000000;size=8; ../escape.txt\r\n"
              "type=file;modify=20300101000000;size=8; ..\\..\\win.txt\r\n"
              "type=file;modify=20300101000000;size=8; ....\r\n"
              "type=file;modify=20300101000000;size=8; gut.fr3\r\n");
    PrivateFtpd server(base + QStringLiteral("/server"), {QStringLiteral("--listing"), base + QStringLiteral("/listing")});
    ASSERT_TRUE(server.ok());
    // Three levels below base, so a name that climbed out would land where it is seen:
    // ../escape.txt would end up in a/b and ..\\..\\win.txt, read as a path, in a. Both places lie
    // below the folder that is listed afterwards.
    const QString target = base + QStringLiteral("/a/b/ziel");
    QDir().mkpath(target);

    RecordingReceiver receiver;
    FtpCommClass ftp(server.settings(), &receiver);
    const auto result = ftp.CopyAllFilesForMasterFolder(QStringLiteral("/vorlagen/"), target, target, false);

    // The part after the last slash or backslash is kept: ../escape.txt becomes escape.txt, and
    // win.txt loses its two leading steps. The name made of dots leaves no file at all.
    EXPECT_EQ(FilesBelow(base + QStringLiteral("/a")),
              (QStringList{QStringLiteral("b/ziel/escape.txt"), QStringLiteral("b/ziel/gut.fr3"), QStringLiteral("b/ziel/win.txt")}));
    EXPECT_FALSE(QFile::exists(base + QStringLiteral("/escape.txt")));
    EXPECT_TRUE(receiver.fehler().isEmpty()) << receiver.fehler().join(QLatin1Char('|')).toStdString();
    for (const TFTPFileRecord& r : result)
        EXPECT_EQ(QFileInfo(r.filename).absolutePath(), QFileInfo(target).absoluteFilePath());
}

// A server without MLSD: names from NLST, times from MDTM, folders skipped.
TEST(FtpCommPrivate, ServerWithoutMlsdUsesMdtm)
{
    const QString base = FreshRunFolder(QStringLiteral("ohne_mlsd"));
    const QString rdir = base + QStringLiteral("/server/vorlagen");
    WriteFile(rdir + QStringLiteral("/neu.fr3"), "neu remote");
    WriteFile(rdir + QStringLiteral("/alt.fr3"), "alt remote");
    QDir().mkpath(rdir + QStringLiteral("/police"));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // The local copies are both an hour old. The remote neu.fr3 is 10 minutes old and is fetched;
    // alt.fr3 is two hours old and is left alone. Without the times from MDTM the two could not be
    // told apart.
    SetMTime(rdir + QStringLiteral("/neu.fr3"), now - 600);
    SetMTime(rdir + QStringLiteral("/alt.fr3"), now - 7200);
    const QString local = base + QStringLiteral("/lokal");
    WriteFile(local + QStringLiteral("/neu.fr3"), "lokal");
    WriteFile(local + QStringLiteral("/alt.fr3"), "lokal");
    SetMTime(local + QStringLiteral("/neu.fr3"), now - 3600);
    SetMTime(local + QStringLiteral("/alt.fr3"), now - 3600);
    PrivateFtpd server(base + QStringLiteral("/server"), {QStringLiteral("--no-mlsd")});
    ASSERT_TRUE(server.ok());

    RecordingReceiver receiver;
    FtpCommClass ftp(server.settings(), &receiver);
    const auto result = ftp.CopyAllFilesForMasterFolder(QStringLiteral("/vorlagen/"), local, local, false);

    ASSERT_EQ(result.size(), 1);
    // The returned date is the server's time to the second, not the time of the download.
    EXPECT_NEAR(result[0].date, double(now - 600) / 86400.0 + 25569.0, 1e-6);
    EXPECT_EQ(ReadFile(local + QStringLiteral("/neu.fr3")), "neu remote");
    EXPECT_EQ(ReadFile(local + QStringLiteral("/alt.fr3")), "lokal");
    EXPECT_EQ(FilesBelow(local), (QStringList{QStringLiteral("alt.fr3"), QStringLiteral("neu.fr3")}));
}

namespace {

// Runs a command line (words separated by blanks) in dir; true when it succeeded.
bool RunTool(const QString& commandLine, const QString& dir)
{
    // Splits at blanks without any quoting, so no argument may contain a blank. The paths in the
    // commands are therefore plain names relative to dir.
    QStringList words = commandLine.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The arguments are passed by reference, so the program name is already gone from the list
    // when start reads it.
    p.start(words.takeFirst(), words);
    // Empty text means that the command ended well; otherwise it says what went wrong, and the
    // command's output is added to the failure.
    const QString ended = WaitForEnd(p);
    if (!ended.isEmpty())
        ADD_FAILURE() << commandLine.toStdString() << ": " << ended.toStdString() << "\n" << p.readAll().toStdString();
    return ended.isEmpty();
}

}  // namespace

// Explicit FTPS: the server's certificate must come from a trusted CA and name the
// host. (The test server's TLS data connections do not work with libcurl, so this runs
// on the control connection: creating a folder needs no data connection.)
TEST(FtpCommPrivate, TlsVerifiesCertificateAndHostName)
{
    QProcess probe;
    probe.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import OpenSSL")});
    ASSERT_TRUE(probe.waitForFinished(kWaitMs)) << "python3 did not end within " << kWaitMs / 1000 << " s";
    // Skips only when Python ran and the import failed. A probe that does not end in time has
    // already failed the test above.
    if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        GTEST_SKIP() << "python3-openssl is not installed; pyftpdlib cannot speak TLS without it";
    const QString base = FreshRunFolder(QStringLiteral("tls"));
    const QString certs = base + QStringLiteral("/certs");
    QDir().mkpath(certs);
    WriteFile(certs + QStringLiteral("/ext.cnf"), "subjectAltName=IP:127.0.0.1\n");
    const QString ec = QStringLiteral(" -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes");
    // The order matters: the CA has to exist before it can sign, and the request for the server
    // has to be made before the third command turns it into srv.pem.
    ASSERT_TRUE(RunTool(QStringLiteral("openssl req -x509 -days 2 -keyout ca.key -out ca.pem -subj /CN=ZL24-Test-CA") + ec, certs));
    ASSERT_TRUE(RunTool(QStringLiteral("openssl req -keyout srv.key -out srv.csr -subj /CN=127.0.0.1") + ec, certs));
    ASSERT_TRUE(RunTool(QStringLiteral("openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 "
                                       "-out srv.pem -extfile ext.cnf"),
                        certs));
    QDir().mkpath(base + QStringLiteral("/server"));
    PrivateFtpd server(base + QStringLiteral("/server"),
                       {QStringLiteral("--tls"), certs + QStringLiteral("/srv.pem"), certs + QStringLiteral("/srv.key")});
    ASSERT_TRUE(server.ok());

    struct Case {
        const char* name;
        const char* host;
        bool trustCa;
        bool ok;
    };
    // Each failing case changes one thing against the first: either the CA file is not given, or
    // the same server is addressed by a name that its certificate does not hold.
    const Case cases[] = {
        {"trusted CA, matching name", "127.0.0.1", true, true},
        {"unknown CA", "127.0.0.1", false, false},
        {"name not in the certificate", "localhost", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The index in the table makes a folder name per case, ordner0 to ordner2. With a shared
        // name, the folder made by the first case would make the later ones look successful. The
        // subtraction needs c to be a reference into the table.
        const QString folder = QStringLiteral("ordner%1").arg(&c - cases);
        FtpSettings s = server.settings();
        s.host = QString::fromLatin1(c.host);
        s.useTls = true;
        if (c.trustCa)
            s.caFile = certs + QStringLiteral("/ca.pem");
        RecordingReceiver receiver;
        FtpCommClass ftp(s, &receiver);
        EXPECT_EQ(ftp.EnsureFolder(folder), c.ok);
        // Checked on disk as well: when the certificate is rejected, the command to create the
        // folder must not have reached the server.
        EXPECT_EQ(QFileInfo(base + QStringLiteral("/server/") + folder).isDir(), c.ok);
        EXPECT_EQ(receiver.fehler().isEmpty(), c.ok) << receiver.fehler().join(QLatin1Char('|')).toStdString();
    }
}

TEST(FtpComm, SettingsComeFromTheSettingsFile)
{
    const QString dir = RunDir() + QStringLiteral("/ftp_ini");
    WriteFile(dir + QStringLiteral("/zelvanto24.ini"),
              "[FTP]\nHost=ftp.example\nPort=2121\nBenutzer=vorlagen\nPasswort=pw\nTLS=1\nCaDatei=ca.pem\n");
    Settings::setFilePath(dir + QStringLiteral("/zelvanto24.ini"));
    const FtpSettings s = FtpSettings::FromSettings();
    // The path is global to the process, so it is put back before the checks. The values in s are
    // its own and do not change with it.
    Settings::setFilePath(QString());
    EXPECT_EQ(s.host, QStringLiteral("ftp.example"));
    EXPECT_EQ(s.port, 2121);
    EXPECT_EQ(s.user, QStringLiteral("vorlagen"));
    EXPECT_EQ(s.password, QStringLiteral("pw"));
    EXPECT_TRUE(s.useTls);
    // The file gives only ca.pem; the path is completed with the folder of the settings file.
    EXPECT_EQ(s.caFile, dir + QStringLiteral("/ca.pem"));
}
