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
    // With the upload on and off: a file uploaded earlier under the old number must leave
    // the insurer's folder also when the new file is only written locally.
    for (const bool upload : {false, true}) {
        SCOPED_TRACE(upload ? "upload on" : "upload off");
        const QString alt = (upload ? QStringLiteral("KX2024") : QStringLiteral("KX2022")) + nummer;
        Put(dm->q_antrag, {{"Referenznummer", QString()}});
        WriteFile(Local(alt), "<antrag/>");
        WriteFile(Remote(Name(alt)), "<antrag/>");
        ASSERT_TRUE(dm->generateXml(local.path(), upload));
        Put(dm->q_antrag, {{"Referenznummer", alt}});

        ASSERT_TRUE(dm->DeleteOldXML(local.path())) << viewer.messages.join(u'|').toStdString();
        EXPECT_FALSE(QFileInfo::exists(Local(alt)));
        EXPECT_FALSE(QFileInfo::exists(Remote(Name(alt))));
        // The new file stays on both sides.
        EXPECT_TRUE(QFileInfo::exists(Local(QStringLiteral("KX2025") + nummer)));
        EXPECT_EQ(QFileInfo::exists(Remote(Name(QStringLiteral("KX2025") + nummer))), upload);
        // Nothing left to remove there is no failure.
        EXPECT_TRUE(dm->DeleteOldXML(local.path()));
        EXPECT_TRUE(viewer.messages.isEmpty());
    }
}

TEST_F(HausratFtp, NothingRemovedThatIsNotOld)
{
    ASSERT_TRUE(dm->generateXml(local.path(), true));
    const QString aktuell = QStringLiteral("KX2025") + nummer;
    // The previous number is the current one: the file just written stays.
    Put(dm->q_antrag, {{"Referenznummer", aktuell}});
    EXPECT_TRUE(dm->DeleteOldXML(local.path()));
    EXPECT_TRUE(QFileInfo::exists(Local(aktuell)));
    EXPECT_TRUE(QFileInfo::exists(Remote(Name(aktuell))));

    // Only the old number's file goes: files of other contracts and other numbers stay,
    // here and there.
    const QString alt = QStringLiteral("KX2023") + nummer;
    const QStringList fremde{Name(QStringLiteral("KX2021") + nummer), alt + QStringLiteral("_Muster_99999-99.xml"),
                             alt + QStringLiteral("_Andere_12345-67.xml")};
    for (const QString& n : fremde) {
        WriteFile(local.path() + u'/' + n, "<antrag/>");
        WriteFile(Remote(n), "<antrag/>");
    }
    WriteFile(Local(alt), "<antrag/>");
    WriteFile(Remote(Name(alt)), "<antrag/>");
    Put(dm->q_antrag, {{"Referenznummer", alt}});
    EXPECT_TRUE(dm->DeleteOldXML(local.path()));
    EXPECT_FALSE(QFileInfo::exists(Local(alt)));
    EXPECT_FALSE(QFileInfo::exists(Remote(Name(alt))));
    EXPECT_TRUE(QFileInfo::exists(Local(aktuell)));
    EXPECT_TRUE(QFileInfo::exists(Remote(Name(aktuell))));
    for (const QString& n : fremde) {
        EXPECT_TRUE(QFileInfo::exists(local.path() + u'/' + n)) << n.toStdString();
        EXPECT_TRUE(QFileInfo::exists(Remote(n))) << n.toStdString();
    }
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
    EXPECT_TRUE(dm->DeleteOldXML(local.path()));
    EXPECT_TRUE(viewer.messages.isEmpty());
    // With one, the failure is reported; the local old file is gone anyway.
    const QString alt = QStringLiteral("KX2024") + nummer;
    WriteFile(Local(alt), "<antrag/>");
    Put(dm->q_antrag, {{"Referenznummer", alt}});
    EXPECT_FALSE(dm->DeleteOldXML(local.path()));
    EXPECT_FALSE(QFileInfo::exists(Local(alt)));
    ASSERT_EQ(viewer.messages.size(), 1);
    EXPECT_TRUE(viewer.messages[0].startsWith(QStringLiteral("Die alte XML-Datei konnte auf dem FTP-Server nicht gelöscht werden: ")));
}
