// The demo folder that scripts/demo-server.sh prepares holds what a new user's roads
// need: the occupation list of every risk group on the FTP server, every FTP folder
// the program reads from or writes into (and, with the FTP server running, the
// household contract upload), the liability offer in the offers folder the program
// opens, and an update that only "Update suchen" finds.
#include "base/d_start.h"
#include "base/settings.h"
#include "base/u_FtpComm.h"
#include "platform/data/memtable.h"
#include "platform/system/system.h"
#include "tariffs/d_haftpflichttarif.h"
#include "tariffs/d_hausrattarif.h"
#include "tariffwindows/offer_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using namespace zl24;

namespace {

QString ReadText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

const QStringList kProdukte{QStringLiteral("rn24"), QStringLiteral("kx24"), QStringLiteral("wd24")};

class DemoFolder : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        home = new QTemporaryDir();
        startOutput = new QString();
        started = Start(*startOutput);
    }
    static void TearDownTestSuite()
    {
        QProcess::execute(QStringLiteral("bash"),
                          {QStringLiteral(ZL24_SOURCE_DIR "/scripts/demo-server.sh"), QStringLiteral("stop"), Demo()});
        delete home;
        home = nullptr;
        delete startOutput;
        startOutput = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(started) << startOutput->toStdString(); }

    static QString Demo() { return home->path() + QStringLiteral("/demo"); }
    // Starts the demo in its folder (again: as a later run of the program does).
    static bool Start(QString& output)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZL24_DEMO_DOKUMENTE"), Documents());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("bash"), {QStringLiteral(ZL24_SOURCE_DIR "/scripts/demo-server.sh"), QStringLiteral("start"),
                                         Demo(), QStringLiteral(ZL24_BINARY_DIR)});
        // Longer than the script waits for its two peers (ZL24_PEER_WAIT, 150 s each).
        const bool done = p.waitForFinished(400000);
        output = QString::fromLocal8Bit(p.readAll());
        return done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    static QString Documents() { return home->path() + QStringLiteral("/Dokumente"); }
    static QString Ftp(const QString& path) { return Demo() + QStringLiteral("/ftp") + path; }

    static QTemporaryDir* home;
    static QString* startOutput;
    static bool started;
};
QTemporaryDir* DemoFolder::home = nullptr;
QString* DemoFolder::startOutput = nullptr;
bool DemoFolder::started = false;

}  // namespace

// The program's own loader reads the list: the groups it offers (A, B, children K) and
// one it does not (any other letter), with the texts in Windows-1252.
TEST_F(DemoFolder, OccupationListCoversEveryRiskGroup)
{
    const QString file = Ftp(QStringLiteral("/rn24/vorlagen/Berufe.csv"));
    ASSERT_TRUE(QFileInfo(file).isFile());
    Tdm_start start(nullptr, false);
    // A copy: the loader's caller deletes the file it has read.
    const QString copy = home->path() + QStringLiteral("/Berufe.csv");
    QFile::remove(copy);
    ASSERT_TRUE(QFile::copy(file, copy));
    const int rows = start.loadBerufe(copy);
    EXPECT_GE(rows, 20);
    QSet<QString> letters;
    QStringList names;
    MemTable& t = start.q_berufe;
    for (t.first(); !t.eof(); t.next()) {
        letters.insert(t.fieldByName(QStringLiteral("gefahrengruppe")).asString().trimmed());
        names << t.fieldByName(QStringLiteral("Bezeichnung")).asString();
    }
    for (const char* g : {"A", "B", "K"})
        EXPECT_TRUE(letters.contains(QLatin1String(g))) << g;
    EXPECT_GE(letters.size(), 4) << "a group the calculator does not offer";
    EXPECT_TRUE(names.contains(QStringLiteral("Zahnarzt/Zahnärztin"))) << names.join(u'|').toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("Installateur(in); Heizung und Sanitär")));
}

// Every folder the program reads templates from or uploads contract files into.
TEST_F(DemoFolder, FtpHoldsEveryFolderTheProgramUses)
{
    QStringList folders{Tdm_hausrattarif::RemoteOrdner()};
    for (const QString& p : kProdukte)
        folders << QLatin1Char('/') + p + QStringLiteral("/vorlagen") << QLatin1Char('/') + p + QStringLiteral("/vorlagen/police")
                << QLatin1Char('/') + p + QStringLiteral("/vertraege_gvo");
    for (const QString& f : folders)
        EXPECT_TRUE(QFileInfo(Ftp(f)).isDir()) << f.toStdString();
    for (const QString& p : kProdukte)
        EXPECT_FALSE(QDir(Ftp(QLatin1Char('/') + p + QStringLiteral("/vorlagen"))).entryList({QStringLiteral("*.fr3")}).isEmpty())
            << p.toStdString();

    // With the FTP server running (pyftpdlib installed): the household contract upload
    // goes through with the demo's settings.
    const QString ini = Demo() + QStringLiteral("/zelvanto24.ini");
    ASSERT_TRUE(QFileInfo(ini).isFile());
    if (!ReadText(ini).contains(QStringLiteral("[FTP]")))
        GTEST_SKIP() << "no FTP server in the demo (pyftpdlib missing)";
    Settings::setFilePath(ini);
    const FtpSettings s = FtpSettings::FromSettings();
    Settings::setFilePath(QString());
    const QString local = home->path() + QStringLiteral("/030_Test_Vertrag.xml");
    QFile x(local);
    ASSERT_TRUE(x.open(QIODevice::WriteOnly));
    x.write("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><Vertrag/>");
    x.close();
    FtpCommClass ftp(s);
    EXPECT_TRUE(ftp.EnsureFolder(Tdm_hausrattarif::RemoteOrdner()));
    EXPECT_TRUE(ftp.Upload(local, Tdm_hausrattarif::RemoteOrdner()));
    EXPECT_TRUE(QFileInfo(Ftp(Tdm_hausrattarif::RemoteOrdner() + QStringLiteral("/030_Test_Vertrag.xml"))).isFile());
}

// The liability offer lies in ZL24/Angebote of the documents folder, as a pair the
// program's reader takes; an offer of that name the user already has stays his.
TEST_F(DemoFolder, OffersFolderHoldsTheLiabilityOffer)
{
    const QDir offers(Documents() + QStringLiteral("/ZL24/Angebote"));
    const QStringList wda = offers.entryList({QStringLiteral("*.WDA")}, QDir::Files);
    ASSERT_FALSE(wda.isEmpty()) << offers.path().toStdString();
    const QString file = offers.filePath(wda.first());
    EXPECT_TRUE(QFileInfo(AngebotDatei(file, QStringLiteral("WDL"))).isFile());

    Tdm_haftpflichttarif module(nullptr);
    AngebotInhalt inhalt = LeseAngebot(file, mtWD24, module.q_antrag, module.q_leistungen, nullptr);
    ASSERT_TRUE(inhalt.antrag && inhalt.zweit);
    ASSERT_EQ(inhalt.antrag->recordCount(), 1);
    EXPECT_FALSE(inhalt.antrag->fieldByName(QStringLiteral("name")).asString().isEmpty());
    EXPECT_GT(inhalt.antrag->fieldByName(QStringLiteral("TarifID")).asInteger(), 0);
    ASSERT_EQ(inhalt.zweit->recordCount(), 1);
    EXPECT_GT(inhalt.zweit->fieldByName(QStringLiteral("Versicherungssumme")).asInteger(), 0);

    // A second start keeps the user's file.
    QFile changed(file);
    ASSERT_TRUE(changed.open(QIODevice::Append));
    changed.write("x");
    changed.close();
    const qint64 size = QFileInfo(file).size();
    QString output;
    EXPECT_TRUE(Start(output)) << output.toStdString();
    EXPECT_EQ(QFileInfo(file).size(), size);
    EXPECT_TRUE(QFileInfo(Demo() + QStringLiteral("/angebote/") + wda.first()).isFile());
}

// What the program uploaded to the demo's FTP server stays from one start to the next, as
// the database does; the templates are the demo's again. A new database (the old one
// removed) starts the FTP folder anew as well.
TEST_F(DemoFolder, FtpFolderIsKeptAsLongAsTheDatabase)
{
    const QString uploaded = Ftp(QStringLiteral("/kx24/vertraege_gvo/030_Frueher_Vertrag.xml"));
    QFile x(uploaded);
    ASSERT_TRUE(x.open(QIODevice::WriteOnly));
    x.write("<Vertrag/>");
    x.close();
    const QString berufe = Ftp(QStringLiteral("/rn24/vorlagen/Berufe.csv"));
    ASSERT_TRUE(QFile::remove(berufe));
    const QString database = Demo() + QStringLiteral("/demo.sqlite");
    ASSERT_TRUE(QFileInfo(database).isFile());

    QString output;
    ASSERT_TRUE(Start(output)) << output.toStdString();
    EXPECT_TRUE(QFileInfo(uploaded).isFile());
    EXPECT_TRUE(QFileInfo(berufe).isFile());

    // A fresh demo: the database removed (the server stopped first).
    QProcess::execute(QStringLiteral("bash"),
                      {QStringLiteral(ZL24_SOURCE_DIR "/scripts/demo-server.sh"), QStringLiteral("stop"), Demo()});
    ASSERT_TRUE(QFile::remove(database));
    ASSERT_TRUE(Start(output)) << output.toStdString();
    EXPECT_TRUE(QFileInfo(database).isFile());
    EXPECT_FALSE(QFileInfo::exists(uploaded));
    EXPECT_TRUE(QFileInfo(Ftp(QStringLiteral("/kx24/vertraege_gvo"))).isDir());
    EXPECT_TRUE(QFileInfo(berufe).isFile());
}

// The check at start (the first question) finds the program's own version; a later
// "Update suchen" finds the newer one.
TEST_F(DemoFolder, UpdateIsOfferedOnlyWhenAskedFor)
{
    const auto read = ReadText;
    const QString checker = Demo() + QStringLiteral("/files/zl24_update/updatechecker");
    EXPECT_EQ(read(checker + QStringLiteral("/start/version.txt")), SystemInfo::ProgramVersion());
    const QString newer = read(checker + QStringLiteral("/version.txt"));
    EXPECT_FALSE(newer.isEmpty());
    EXPECT_NE(newer, SystemInfo::ProgramVersion());
}
