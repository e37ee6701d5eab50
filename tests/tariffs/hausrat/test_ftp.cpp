// The contract XML on the FTP server of the test run: the upload into the insurer's
// folder, the removal of the previous member number's file, and an FTP server that is
// down (the local file stays, the caller is told).
#include "hausrat_fixture.h"

#include "../../base/ftp/ftp_testutil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <unistd.h>

using namespace zl24;
using namespace zl24::test;

class HausratFtp : public HausratOffline {
protected:
    void SetUp() override
    {
        HausratOffline::SetUp();
        peer = SharedFtp::Get();
        ASSERT_TRUE(peer.ok()) << "the FTP peer of the test run is not running (start the tests through ctest)";
        ASSERT_TRUE(local.isValid());
        dm->FtpEinstellungen = peer.settings;
        LoadRates(AllZones(RateRow{}));
        NewApplication();
        // A member number of this run only, so that runs never meet in the shared folder.
        nummer = QStringLiteral("%1%2").arg(getpid()).arg(++zaehler);
        Put(dm->q_antrag, {{"name", QStringLiteral("Muster")}, {"Mitgliedsprefix", QStringLiteral("KX2025")},
                           {"MitgliedsNr", nummer}});
        Put(dm->Maklerdaten_Policierung, {{"VM_Nr", QStringLiteral("12345-67")}});
        viewer.clear();
    }
    QString Remote(const QString& name) const { return peer.root + QStringLiteral("/kx24/vertraege_gvo/") + name; }
    QString Name(const QString& mitgliedsNr) const { return mitgliedsNr + QStringLiteral("_Muster_12345-67.xml"); }
    QString Local(const QString& mitgliedsNr) const { return local.path() + u'/' + Name(mitgliedsNr); }

    SharedFtp peer;
    QTemporaryDir local;
    QString nummer;
    static inline int zaehler = 0;
};

TEST_F(HausratFtp, UploadLandsInTheInsurersFolder)
{
    QString file;
    ASSERT_TRUE(dm->generateXml(local.path(), true, &file)) << viewer.messages.join(u'|').toStdString();
    const QString remote = Remote(Name(QStringLiteral("KX2025") + nummer));
    ASSERT_TRUE(QFileInfo::exists(remote)) << remote.toStdString();
    EXPECT_EQ(ReadFile(remote), ReadFile(file));
    EXPECT_TRUE(viewer.messages.isEmpty());

    // Without the upload flag only the local file is written.
    Put(dm->q_antrag, {{"name", QStringLiteral("Nurlokal")}});
    ASSERT_TRUE(dm->generateXml(local.path(), false, &file));
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_FALSE(QFileInfo::exists(Remote(QFileInfo(file).fileName())));
}

TEST_F(HausratFtp, OldMemberNumbersFileIsRemovedHereAndThere)
{
    const QString alt = QStringLiteral("KX2024") + nummer;
    WriteFile(Local(alt), "<antrag/>");
    WriteFile(Remote(Name(alt)), "<antrag/>");
    ASSERT_TRUE(dm->generateXml(local.path(), true));
    Put(dm->q_antrag, {{"Referenznummer", alt}});

    ASSERT_TRUE(dm->DeleteOldXML(local.path(), true)) << viewer.messages.join(u'|').toStdString();
    EXPECT_FALSE(QFileInfo::exists(Local(alt)));
    EXPECT_FALSE(QFileInfo::exists(Remote(Name(alt))));
    // The new file stays on both sides.
    EXPECT_TRUE(QFileInfo::exists(Local(QStringLiteral("KX2025") + nummer)));
    EXPECT_TRUE(QFileInfo::exists(Remote(Name(QStringLiteral("KX2025") + nummer))));
    // Nothing left to remove there is no failure.
    EXPECT_TRUE(dm->DeleteOldXML(local.path(), true));
    EXPECT_TRUE(viewer.messages.isEmpty());
}

TEST_F(HausratFtp, NothingRemovedThatIsNotOld)
{
    ASSERT_TRUE(dm->generateXml(local.path(), true));
    const QString aktuell = QStringLiteral("KX2025") + nummer;
    // The previous number is the current one: the file just written stays.
    Put(dm->q_antrag, {{"Referenznummer", aktuell}});
    EXPECT_TRUE(dm->DeleteOldXML(local.path(), true));
    EXPECT_TRUE(QFileInfo::exists(Local(aktuell)));
    EXPECT_TRUE(QFileInfo::exists(Remote(Name(aktuell))));

    // With the upload off nothing remote is touched, the local old file goes.
    const QString alt = QStringLiteral("KX2023") + nummer;
    WriteFile(Local(alt), "<antrag/>");
    WriteFile(Remote(Name(alt)), "<antrag/>");
    Put(dm->q_antrag, {{"Referenznummer", alt}});
    EXPECT_TRUE(dm->DeleteOldXML(local.path(), false));
    EXPECT_FALSE(QFileInfo::exists(Local(alt)));
    EXPECT_TRUE(QFileInfo::exists(Remote(Name(alt))));
}

TEST_F(HausratFtp, ServerDownKeepsTheLocalFileAndSaysSo)
{
    FtpSettings tot = peer.settings;
    tot.port = DeadPort();
    tot.connectTimeoutSeconds = 5;
    dm->FtpEinstellungen = tot;
    QString file;
    EXPECT_FALSE(dm->generateXml(local.path(), true, &file));
    EXPECT_TRUE(QFileInfo::exists(file));
    ASSERT_EQ(viewer.messages.size(), 1);
    EXPECT_TRUE(viewer.messages[0].startsWith(QStringLiteral("Die XML-Datei wurde gespeichert, konnte aber nicht übertragen werden: ")));

    // No previous number: no FTP session at all, so no failure either.
    viewer.clear();
    EXPECT_TRUE(dm->DeleteOldXML(local.path(), true));
    EXPECT_TRUE(viewer.messages.isEmpty());
    // With one, the failure is reported; the local old file is gone anyway.
    const QString alt = QStringLiteral("KX2024") + nummer;
    WriteFile(Local(alt), "<antrag/>");
    Put(dm->q_antrag, {{"Referenznummer", alt}});
    EXPECT_FALSE(dm->DeleteOldXML(local.path(), true));
    EXPECT_FALSE(QFileInfo::exists(Local(alt)));
    ASSERT_EQ(viewer.messages.size(), 1);
    EXPECT_TRUE(viewer.messages[0].startsWith(QStringLiteral("Die alte XML-Datei konnte auf dem FTP-Server nicht gelöscht werden: ")));
}
