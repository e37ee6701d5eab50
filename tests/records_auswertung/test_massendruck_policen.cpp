// The policy definitions of the three products as a mass run from the evaluation window,
// against the reference server: for each of two contracts a PDF, the contract XML (which
// names the insurer and the products' lookup texts) and a mail that the server holds
// afterwards; no row fails, and the lookups are loaded once for the whole run.
#include "records/records_fixture.h"

#include "base/ftp/ftp_testutil.h"
#include "platform/data/memtablemodel.h"
#include "platform/widgets/dbgrid.h"
#include "records/d_dokument_report.h"
#include "records/d_massendruck.h"
#include "records/u_auswertung.h"
#include "records/u_auswertung_vorschau.h"

#include <QDirIterator>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

namespace zl24::test {
namespace {

// The demo's "Police Unfall" (XML, PDF, mail with the birth date as password) and, as the
// demo's household and liability policies neither write XML nor mail, the same two
// definitions with both switched on.
constexpr qint64 kPoliceUnfall = 1;
constexpr qint64 kPoliceHausrat = 31;
constexpr qint64 kPoliceHaftpflicht = 32;

QStringList FilesIn(const QString& folder, const QString& pattern)
{
    QStringList out;
    QDirIterator it(folder, {pattern}, QDir::Files);
    while (it.hasNext())
        out << it.next();
    out.sort();
    return out;
}

// Gives the contract's applicant a mail address (and the accident contracts the insurer
// a contract issued through the window has) in a demo file of contracts.
void Kunde(const QString& file, qint64 antragID, const QString& email, bool risikotraeger)
{
    QStringList lines = QString::fromUtf8(ReadBytes(file)).split(u'\n');
    for (QString& l : lines) {
        if (!l.startsWith(QString::number(antragID) + u';'))
            continue;
        const QString json = QStringLiteral("\"{\"\"");
        const int at = l.indexOf(json);
        ASSERT_GE(at, 0) << l.toStdString();
        QString add = QStringLiteral("email\"\":\"\"%1\"\",\"\"").arg(email);
        if (risikotraeger)
            add += QStringLiteral("RisikotraegerID\"\":\"\"1\"\",\"\"");
        l.insert(at + json.size(), add);
    }
    WriteBytes(file, lines.join(u'\n').toUtf8());
}

class MassendruckPolicenTest : public RecordsTest {
protected:
    static void SetUpTestSuite()
    {
        data = std::make_unique<DemoDataCopy>();
        const QString rn = data->path() + QStringLiteral("/demo/Antraege.csv");
        const QString wd = data->path() + QStringLiteral("/demo/Antraege.WD24.csv");
        Kunde(rn, 1040, QStringLiteral("richter@kunde.example"), true);
        Kunde(rn, 1050, QStringLiteral("vogel@kunde.example"), true);
        Kunde(rn, 1060, QStringLiteral("lang@kunde.example"), false);   // no insurer: its XML fails
        Kunde(rn, 1070, QStringLiteral("hoffmann@kunde.example"), false);
        Kunde(rn, 1091, QStringLiteral("schaefer@kunde.example"), false);
        Kunde(rn, 1080, QStringLiteral("berg@kunde.example"), false);
        // Öztürk (1082) has an address of his own. The later household contract gets the
        // benefits of the first, so that its XML has objects to name.
        const QString kx = data->path() + QStringLiteral("/demo/Leistungen.KX24.csv");
        for (const QString& l : QString::fromUtf8(ReadBytes(kx)).split(u'\n'))
            if (l.startsWith(QStringLiteral("1070;")))
                WriteBytes(kx, ReadBytes(kx) + QStringLiteral("1091").toUtf8() + l.mid(4).toUtf8() + "\n");
        data->append(QStringLiteral("Dokument_Definitionen"),
                     {QStringLiteral("31;Police Hausrat per E-Mail;Police_[MitgliedsNr]_[yyyy]_[mm]_[dd];{FILES_DIR}/ablage/policen;"
                                     "1;-1;-1;-1;2;0;;2;;{VORLAGE:Vertragsdokument.fr3}"),
                      QStringLiteral("32;Police Haftpflicht per E-Mail;Police_[MitgliedsNr]_[yyyy]_[mm]_[dd];{FILES_DIR}/ablage/policen;"
                                     "2;-1;-1;-1;2;0;;2;;{VORLAGE:Vertragsdokument.fr3}")});
        StartServer();
    }

    void SetUp() override
    {
        RecordsTest::SetUp();
        LoginAs(kMueller);
        module->TempEmailPause = 0;
        // The household policy's XML goes to the FTP server of the test run.
        SharedFtp peer = SharedFtp::Get();
        ASSERT_TRUE(peer.ok()) << "the FTP peer of the test run is not running (start the tests through ctest)";
        ftpRoot = peer.root;
        const QString ini = home->path() + QStringLiteral("/zelvanto24.ini");
        WriteBytes(ini, QStringLiteral("[FTP]\nHost=%1\nPort=%2\nBenutzer=%3\nPasswort=%4\n")
                            .arg(peer.settings.host)
                            .arg(peer.settings.port)
                            .arg(peer.settings.user, peer.settings.password)
                            .toUtf8());
        Settings::setFilePath(ini);
        for (const char* folder : {"policen", "policen_poststelle", "xml_policen", "xml_begleitscheine"})
            for (const QString& f : FilesIn(Ablage(folder), QStringLiteral("*")))
                QFile::remove(f);
    }
    void TearDown() override
    {
        window.reset();
        Settings::setFilePath(QString());
        RecordsTest::TearDown();
    }

    static QString Ablage(const char* folder) { return server->filesDir() + QStringLiteral("/ablage/") + QLatin1String(folder); }

    // The evaluation window of the product with the rows of these applications ticked.
    void Open(TModulTyp modul, const QList<qint64>& ids)
    {
        window = std::make_unique<TF_Auswertung>();
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->Modul = modul;
        window->resize(1280, 800);
        window->show();
        window->init();
        DbGridView& grid = *window->Grid();
        const MemTableModel& m = *grid.tableModel();
        grid.clearSelection();
        for (int r = 0; r < m.rowCount(); ++r)
            if (ids.contains(grid.cellText(r, QStringLiteral("Antrag_ID")).toLongLong()))
                grid.setRowSelected(r, true);
        QStringList chosen;
        for (int rec : grid.selectedRecordRows())
            chosen << window->mt_antraege->rowValue(rec, window->mt_antraege->fieldByName(QStringLiteral("Antrag_ID")).index()).toString();
        ASSERT_EQ(grid.selectedRecordRows().size(), ids.size()) << chosen.join(u',').toStdString();
    }
    void Choose(qint64 id, const QString& text)
    {
        window->selectDokument = [=](qint64& out, QString& outText) {
            out = id;
            outText = text;
            return true;
        };
        QTest::mouseClick(window->findChild<QToolButton*>(QStringLiteral("b_dokument_waehlen")), Qt::LeftButton);
    }
    // The mails of an application the server counts as sent with one attachment.
    int SentWithAttachment(qint64 antragID)
    {
        DataSetListPtr list = module->Server().GetEmailListe(antragID);
        MemTable* mails = list->table(0);
        int n = 0;
        for (mails->first(); !mails->eof(); mails->next())
            n += mails->fieldByName(QStringLiteral("Status_TXT")).asString() == QStringLiteral("Gesendet") &&
                 mails->fieldByName(QStringLiteral("Anzahl_Anhaenge")).asInteger() == 1;
        return n;
    }

    QString ftpRoot;
    std::unique_ptr<TF_Auswertung> window;
};

// One product's run: its policy definition, two of its contracts, their applicants' mail
// addresses, and an element of the contract XML that a lookup of the product fills (with
// its text; empty: any text but none).
struct Fall {
    const char* what;
    TModulTyp modul;
    qint64 definition;
    QList<qint64> ids;
    QStringList mails;
    const char* element;
    const char* text;
};

const Fall kFaelle[] = {
    {"Unfall", mtRN24, kPoliceUnfall, {1040, 1050},
     {QStringLiteral("richter@kunde.example"), QStringLiteral("vogel@kunde.example")}, "risikotraeger",
     "Beispiel Unfallversicherung AG"},
    {"Hausrat", mtKX24, kPoliceHausrat, {1070, 1091},
     {QStringLiteral("hoffmann@kunde.example"), QStringLiteral("schaefer@kunde.example")}, "immobilienart", ""},
    {"Haftpflicht", mtWD24, kPoliceHaftpflicht, {1080, 1082},
     {QStringLiteral("berg@kunde.example"), QStringLiteral("deniz.oeztuerk@example.org")}, "versicherungssumme", ""},
};

void PrintTo(const Fall& f, std::ostream* os) { *os << f.what; }

class PolicenLauf : public MassendruckPolicenTest, public ::testing::WithParamInterface<Fall> {};

TEST_P(PolicenLauf, GivesAnXmlAndAMailPerContractWithTheLookupsLoadedOnce)
{
    const Fall& c = GetParam();
    ChangesServer();   // mails are stored
    QList<int> before;
    for (qint64 id : c.ids)
        before << SentWithAttachment(id);
    Open(c.modul, c.ids);
    Choose(c.definition, QString::fromLatin1(c.what));
    server->clearCalls();
    messages.clear();
    messages.answer(MsgButton::Yes);
    bool seen = false;
    OnModal<TfAntragAuswertungVorschau>([&](TfAntragAuswertungVorschau* d) {
        seen = true;
        // Each row made (state 1), its mail ticked, no reason of a failure.
        MemTable& q = module->mt_erzeugte_dokumente;
        QStringList rows;
        for (int r = 0; r < q.recordCount(); ++r)
            rows << QStringLiteral("%1|%2|%3|%4")
                        .arg(q.rowValue(r, q[QStringLiteral("Status")].index()).toInt())
                        .arg(q.rowValue(r, q[QStringLiteral("Email_Versand")].index()).toBool())
                        .arg(q.rowValue(r, q[QStringLiteral("Email_Empfaenger")].index()).toString(),
                             q.rowValue(r, q[QStringLiteral("Fehler")].index()).toString());
        rows.sort();
        EXPECT_EQ(rows, (QStringList{QStringLiteral("1|1|%1|").arg(c.mails[0]), QStringLiteral("1|1|%1|").arg(c.mails[1])}));
        messages.answer(MsgButton::Yes);
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("b_versenden")), Qt::LeftButton);
        EXPECT_EQ(messages.lastText(), QStringLiteral("Die Dokumente wurden erfolgreich per E-Mail versendet"));
        d->accept();
    });
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("b_vertragsdokument")), Qt::LeftButton);
    EXPECT_TRUE(WaitFor([&] { return seen; }));
    // Asked once, then the preview's question and its result: no failed row was reported,
    // no box waited in between.
    EXPECT_EQ(messages.texts().size(), 3) << messages.texts().join(u'|').toStdString();
    // The lookups once for the run, not once per document.
    EXPECT_EQ(server->calls(QStringLiteral("GetNachschlagewerte")).size(), 1);
    EXPECT_EQ(server->calls(QStringLiteral("GetAntrag")).size(), 2);

    EXPECT_EQ(FilesIn(Ablage("policen"), QStringLiteral("*.pdf")).size(), 2);
    const QStringList xmls = FilesIn(Ablage("xml_policen"), QStringLiteral("*.xml"));
    EXPECT_EQ(xmls.size(), 2);
    for (const QString& x : xmls) {
        const QString text = QString::fromLatin1(ReadBytes(x));
        const QRegularExpression element(QStringLiteral("<%1>([^<]*)</%1>").arg(QLatin1String(c.element)));
        const QString value = element.match(text).captured(1);
        if (*c.text)
            EXPECT_EQ(value, QString::fromUtf8(c.text)) << x.toStdString();
        else
            EXPECT_FALSE(value.trimmed().isEmpty()) << x.toStdString() << "\n" << text.toStdString();
        if (c.modul == mtKX24)   // a policy's household XML is uploaded as well
            EXPECT_TRUE(QFileInfo::exists(ftpRoot + QStringLiteral("/kx24/vertraege_gvo/") + QFileInfo(x).fileName()))
                << x.toStdString();
    }
    // The server holds one more sent mail with its attachment for each contract.
    QStringList recipients;
    for (const QJsonValue& call : server->calls(QStringLiteral("PrepareEmail")))
        recipients << call.toObject().value(QStringLiteral("args")).toArray().at(1).toString();
    recipients.sort();
    EXPECT_EQ(recipients, c.mails);
    for (int i = 0; i < c.ids.size(); ++i)
        EXPECT_EQ(SentWithAttachment(c.ids[i]), before[i] + 1) << c.ids[i];
}

INSTANTIATE_TEST_SUITE_P(Produkte, PolicenLauf, ::testing::ValuesIn(kFaelle),
                         [](const ::testing::TestParamInfo<Fall>& info) { return std::string(info.param.what); });

// A contract whose policy XML cannot be written (it names no insurer) fails after its mail
// was queued. Ticked again in the preview, its mail is not sent (the document is missing),
// and the run counts as finished: nothing is offered to be continued.
TEST_F(MassendruckPolicenTest, AFailedPolicyTickedAgainSendsNothingAndTheRunIsFinished)
{
    ChangesServer();   // mails are stored
    const int before = SentWithAttachment(1050);
    Open(mtRN24, {1050, 1060});
    Choose(kPoliceUnfall, QStringLiteral("Police Unfall"));
    server->clearCalls();
    messages.clear();
    messages.answer(MsgButton::Yes);
    bool seen = false;
    OnModal<TfAntragAuswertungVorschau>([&](TfAntragAuswertungVorschau* d) {
        seen = true;
        MemTable& q = module->mt_erzeugte_dokumente;
        ASSERT_TRUE(q.locate(QStringLiteral("Antrag_ID"), QVariant(qint64(1060))));
        EXPECT_EQ(q[QStringLiteral("Status")].asInteger(), 2);
        EXPECT_EQ(q[QStringLiteral("Email_Empfaenger")].asString(), QStringLiteral("lang@kunde.example"));
        EXPECT_FALSE(q[QStringLiteral("Email_Versand")].asBoolean());
        d->ToggleVersand(q.recNo() - 1);
        EXPECT_TRUE(q[QStringLiteral("Email_Versand")].asBoolean());
        messages.answer(MsgButton::Yes);
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("b_versenden")), Qt::LeftButton);
        EXPECT_EQ(messages.lastText().split(u'\n'),
                  (QStringList{QStringLiteral("Das Versenden der Dokumente war fehlerhaft"),
                               QStringLiteral("Versendet: 1 von 2 E-Mails, nicht versendet: 1."),
                               QStringLiteral("- ohne Dokument (das Dokument des Vorgangs konnte nicht erzeugt werden): 1"),
                               QStringLiteral("Die Gründe stehen auch in der Spalte \"Fehler\" der Vorschau.")}));
        d->accept();
    });
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("b_vertragsdokument")), Qt::LeftButton);
    EXPECT_TRUE(WaitFor([&] { return seen; }));
    QStringList recipients;
    for (const QJsonValue& call : server->calls(QStringLiteral("PrepareEmail")))
        recipients << call.toObject().value(QStringLiteral("args")).toArray().at(1).toString();
    EXPECT_EQ(recipients, QStringList{QStringLiteral("vogel@kunde.example")});
    EXPECT_EQ(SentWithAttachment(1050), before + 1);
    EXPECT_EQ(SentWithAttachment(1060), 0);
    // Finished: no journal is left, and the window's next opening offers nothing.
    QDirIterator journals(Tdm_dokument_report::WorkDir(), {QStringLiteral("Journal_*.tbl")}, QDir::Files,
                          QDirIterator::Subdirectories);
    EXPECT_FALSE(journals.hasNext()) << journals.next().toStdString();
    messages.clear();
    messages.answer(MsgButton::Cancel);   // an offer to continue would be put off
    EXPECT_FALSE(PruefeUnterbrochenenLauf(*window));
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'|').toStdString();
}

}  // namespace
}  // namespace zl24::test
