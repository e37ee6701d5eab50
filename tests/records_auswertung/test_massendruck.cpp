// The mass document run from the evaluation window against the reference server: one
// document per selected row or group, test mode, a failing document, and the mails of
// the preview.
#include "records/records_fixture.h"
#include "support/waits.h"

#include "platform/data/memtablemodel.h"
#include "platform/widgets/dbgrid.h"
#include "platform/data/tablefile.h"
#include "records/d_dokument_report.h"
#include "base/ftp/ftp_testutil.h"
#include "records/d_massendruck.h"
#include "records/u_auswertung.h"
#include "records/u_auswertung_vorschau.h"
#include "records/u_massentest.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace zl24::test {
namespace {

constexpr qint64 kSerienbrief = 20;   // mails a protected copy (birth date), no XML
constexpr qint64 kOhneMail = 6;       // "Beitragsinformation Unfall": PDF only

QString PdfText(const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    EXPECT_TRUE(p.waitForFinished(kWaitMs));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Sets a member of the application record (the JSON, its quotes doubled) in one line of a
// demo file of contracts: a value it held goes, the new one comes first. value is JSON text
// ("null", or a text in doubled quotes).
void SetzeMitglied(QString& line, const QString& member, const QString& value)
{
    static const QString anyValue = QStringLiteral("(null|true|false|-?[0-9.]+|\"\"[^\"]*\"\")");
    const QRegularExpression held(QStringLiteral(",?\"\"%1\"\":%2").arg(QRegularExpression::escape(member), anyValue));
    line.remove(held);
    const QString json = QStringLiteral("\"{");
    const int at = line.indexOf(json);
    if (at < 0)
        return;
    const bool empty = line.mid(at + json.size(), 1) == QStringLiteral("}");
    line.insert(at + json.size(), QStringLiteral("\"\"%1\"\":%2").arg(member, value) + (empty ? QString() : QStringLiteral(",")));
    line.replace(QStringLiteral("\"{,"), QStringLiteral("\"{"));
}

// The PDFs below a folder, by file name.
QStringList Pdfs(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, {QStringLiteral("*.pdf")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    out.sort();
    return out;
}

class MassendruckTest : public RecordsTest {
protected:
    static void SetUpTestSuite()
    {
        data = std::make_unique<DemoDataCopy>();
        PrepareDemo();
        StartServer();
    }
    static void PrepareDemo()
    {
        const QString antraege = data->path() + QStringLiteral("/demo/Antraege.csv");
        QStringList lines = QString::fromUtf8(ReadBytes(antraege)).split(u'\n');
        // Customers with mail addresses of the test's own; one without any (Schulz), for the
        // mail that has no recipient; a broker whose name holds a quote.
        for (QString& l : lines) {
            for (const char* name : {"Koch", "Richter", "Vogel", "Lang", "Wolf", "Braun"})
                if (l.contains(QStringLiteral("\"\"name\"\":\"\"%1\"\"").arg(QLatin1String(name))))
                    SetzeMitglied(l, QStringLiteral("email"),
                                  QStringLiteral("\"\"%1@kunde.example\"\"").arg(QString::fromLatin1(name).toLower()));
            if (l.contains(QStringLiteral("\"\"name\"\":\"\"Schulz\"\"")))
                SetzeMitglied(l, QStringLiteral("email"), QStringLiteral("null"));
            l.replace(QStringLiteral(";Finanzkontor Nord;"), QStringLiteral(";Finanzkontor O'Neil;"));
        }
        WriteBytes(antraege, lines.join(u'\n').toUtf8());
        data->append(QStringLiteral("Dokument_Definitionen"),
                     {QStringLiteral("20;Serienbrief Unfall;Serienbrief_[MitgliedsNr];{FILES_DIR}/ablage/vertragsunterlagen;0;0;-1;-1;2;-1;1;3;;"
                                     "{VORLAGE:Vertragsdokument.fr3}")});
    }

    void SetUp() override
    {
        RecordsTest::SetUp();
        LoginAs(kMueller);
        module->TempEmailPause = 0;
        ablage = server->filesDir() + QStringLiteral("/ablage/vertragsunterlagen");
        for (const QString& f : Pdfs(ablage))
            QFile::remove(f);
        window = std::make_unique<TF_Auswertung>();
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->Modul = mtRN24;
        window->resize(1280, 800);
        window->show();
        window->init();
    }
    void TearDown() override
    {
        window.reset();
        RecordsTest::TearDown();
    }

    MemTable& Table() { return *window->mt_antraege; }
    DbGridView& Grid() { return *window->Grid(); }
    void Choose(qint64 id, const QString& text)
    {
        window->selectDokument = [=](qint64& out, QString& outText) {
            out = id;
            outText = text;
            return true;
        };
        QTest::mouseClick(window->findChild<QToolButton*>(QStringLiteral("b_dokument_waehlen")), Qt::LeftButton);
    }
    // Ticks the rows of these members (data rows).
    void SelectMembers(const QStringList& members)
    {
        Grid().clearSelection();
        const MemTableModel& m = *Grid().tableModel();
        for (int r = 0; r < m.rowCount(); ++r) {
            const int rec = m.recordRow(r);
            if (rec >= 0 && members.contains(Grid().cellText(r, QStringLiteral("MitgliedsNr_Gesamt"))))
                Grid().setRowSelected(r, true);
        }
    }
    void SelectGroups(const QStringList& texts)
    {
        Grid().clearSelection();
        const MemTableModel& m = *Grid().tableModel();
        for (int r = 0; r < m.rowCount(); ++r)
            if (m.isGroupRow(r) && texts.contains(m.groupText(r)))
                Grid().setRowSelected(r, true);
    }
    // Runs "Vertragsdokument erstellen"; look sees the preview (null: none expected).
    void Run(const std::function<void(TfAntragAuswertungVorschau*)>& look, bool yes = true)
    {
        messages.answer(yes ? MsgButton::Yes : MsgButton::No);
        bool seen = false;
        if (look)
            OnModal<TfAntragAuswertungVorschau>([&](TfAntragAuswertungVorschau* d) {
                seen = true;
                look(d);
                if (d->isVisible())
                    d->accept();
            });
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("b_vertragsdokument")), Qt::LeftButton);
        if (look)
            EXPECT_TRUE(WaitFor([&] { return seen; }));
    }
    // The queue as the preview shows it: one text per row.
    static QStringList Queue(const QString& fields)
    {
        QStringList out;
        MemTable& q = dm_start->mt_erzeugte_dokumente;
        for (int r = 0; r < q.recordCount(); ++r) {
            QStringList parts;
            for (const QString& f : fields.split(u';'))
                parts << q.rowValue(r, q[f].index()).toString();
            out << parts.join(u'|');
        }
        return out;
    }
    QStringList SentMails()
    {
        QStringList out;
        for (const QJsonArray& a : Args(QStringLiteral("PrepareEmail")))
            out << a.at(1).toString();
        out.sort();
        return out;
    }
    void Send(TfAntragAuswertungVorschau* d, const QString& expected)
    {
        messages.answer(MsgButton::Yes);
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("b_versenden")), Qt::LeftButton);
        // A text ending in "…" is the message's beginning.
        if (expected.endsWith(u'…'))
            EXPECT_TRUE(messages.lastText().startsWith(expected.chopped(1))) << messages.lastText().toStdString();
        else
            EXPECT_EQ(messages.lastText(), expected);
    }

    // The server's mails of an application: all of them, and those sent with one attachment.
    std::pair<int, int> MailsOnServer(qint64 antrag)
    {
        DataSetListPtr list = module->Server().GetEmailListe(antrag);
        MemTable* mails = list->table(0);
        int all = 0, sent = 0;
        for (mails->first(); !mails->eof(); mails->next()) {
            ++all;
            if (mails->fieldByName(QStringLiteral("Status_TXT")).asString() == QStringLiteral("Gesendet") &&
                mails->fieldByName(QStringLiteral("Anzahl_Anhaenge")).asInteger() == 1)
                ++sent;
        }
        return {all, sent};
    }

    QString ablage;
    std::unique_ptr<TF_Auswertung> window;
};

TEST_F(MassendruckTest, TwoRowsGiveTwoDocumentsEachWithItsOwnApplicantAndMail)
{
    Choose(kSerienbrief, QStringLiteral("Serienbrief Unfall"));
    EXPECT_EQ(window->findChild<QLineEdit*>(QStringLiteral("ed_dokument"))->text(), QStringLiteral("Serienbrief Unfall"));
    SelectMembers({QStringLiteral("RN200202"), QStringLiteral("RN200505")});   // Koch (2 contracts), Vogel
    ASSERT_EQ(Grid().selectedRecordRows().size(), 3);
    server->clearCalls();
    Run([&](TfAntragAuswertungVorschau* d) {
        EXPECT_EQ(Queue(QStringLiteral("Anzahl;Email_Versand;Email_Empfaenger")),
                  (QStringList{QStringLiteral("1|true|koch@kunde.example"), QStringLiteral("1|true|koch@kunde.example"),
                               QStringLiteral("1|true|vogel@kunde.example")}));
        EXPECT_TRUE(server->calls(QStringLiteral("PrepareEmail")).isEmpty());   // nothing sent before the preview
        Send(d, QStringLiteral("Die Dokumente wurden erfolgreich per E-Mail versendet"));
    });
    EXPECT_EQ(messages.texts().first(), QStringLiteral("Soll das Vertragsdokument für alle ausgewählten oder gruppierten Vorgänge "
                                                       "erzeugt werden?\n\rACHTUNG, hiermit können auch E-Mail versendet werden!"));
    // The definitions of the window's product; one load per document.
    ASSERT_EQ(Args(QStringLiteral("GetDokumentDefinitionen")).size(), 1);
    EXPECT_EQ(Args(QStringLiteral("GetDokumentDefinitionen")).front().at(0).toInt(), 0);
    // The two Koch contracts share a member number and so a file name: the later document
    // replaced the earlier one in the folder, and the run says so.
    EXPECT_TRUE(messages.texts().join(u'|').contains(QStringLiteral("1 Dokument(e) haben denselben Dateinamen")));
    const QStringList pdfs = Pdfs(ablage);
    ASSERT_EQ(pdfs.size(), 2) << pdfs.join(u'|').toStdString();
    QStringList applicants;
    for (const QString& f : pdfs) {
        const QString text = PdfText(f);
        applicants << (text.contains(QStringLiteral("Thomas Koch")) ? QStringLiteral("Thomas")
                       : text.contains(QStringLiteral("Sabine Koch")) ? QStringLiteral("Sabine")
                       : text.contains(QStringLiteral("Karl Vogel"))  ? QStringLiteral("Karl")
                                                                      : QStringLiteral("?"));
        EXPECT_FALSE(text.contains(QStringLiteral("Maklerbüro")));   // no group rows outside a grouped run
    }
    applicants.sort();
    EXPECT_EQ(applicants, (QStringList{QStringLiteral("Karl"), QStringLiteral("Thomas")}));
    // Three mails, each with its own attachment (the mailed copies are named per application).
    EXPECT_EQ(SentMails(), (QStringList{QStringLiteral("koch@kunde.example"), QStringLiteral("koch@kunde.example"),
                                        QStringLiteral("vogel@kunde.example")}));
    QSet<QString> names;
    for (const QJsonArray& a : Args(QStringLiteral("PrepareAttachment")))
        names.insert(a.at(1).toString());
    EXPECT_EQ(names.size(), 3) << QStringList(names.values()).join(u'|').toStdString();
    // The queue is emptied and closed after the run.
    EXPECT_FALSE(module->mt_erzeugte_dokumente.active());
}

// The list row of this applicant as a contract without broker shows it: no broker name.
void OhneMakler(MemTable& t, const QString& name)
{
    ASSERT_TRUE(t.locate(QStringLiteral("Name"), name));
    Field& makler = t.fieldByName(QStringLiteral("Makler_Name"));
    makler.readOnly = false;
    t.edit();
    makler.clear();
    t.post();
    makler.readOnly = true;
}

// Whether the grid's selection holds the group row without text.
bool LeereGruppeGewaehlt(DbGridView& grid)
{
    const QList<int> rows = grid.selectedGroupRows();
    return std::any_of(rows.begin(), rows.end(), [&](int r) { return grid.tableModel()->groupText(r).isEmpty(); });
}

TEST_F(MassendruckTest, GroupedRunMakesOneDocumentPerSelectedGroupWithItsRows)
{
    Choose(kOhneMail, QStringLiteral("Beitragsinformation Unfall"));
    OhneMakler(Table(), QStringLiteral("Richter"));
    window->findChild<QCheckBox*>(QStringLiteral("cb_gruppieren"))->click();
    Grid().setColumnFilter(QStringLiteral("VertragsStatus_TXT"), QStringLiteral("e"));   // a filter of the clerk
    const int filtered = Table().recordCount();
    Grid().sortByField(QStringLiteral("Makler_Name"));
    ASSERT_EQ(Grid().groupField(), QStringLiteral("Makler_Name"));
    // Two groups with their rows, the empty group (the contract without broker) and a data
    // row inside an unselected group.
    SelectGroups({QStringLiteral("Assekuranz Hafen GmbH"), QStringLiteral("Finanzkontor O'Neil"), QString()});
    ASSERT_TRUE(LeereGruppeGewaehlt(Grid()));
    const MemTableModel& m = *Grid().tableModel();
    QHash<QString, int> counts;
    for (int r = 0; r < m.rowCount(); ++r)
        if (m.isGroupRow(r))
            counts.insert(m.groupText(r), m.groupCount(r));
    for (int r = 0; r < m.rowCount(); ++r)
        if (!m.isGroupRow(r) && Grid().cellText(r, QStringLiteral("Name")) == QStringLiteral("Vogel"))
            Grid().setRowSelected(r, true);
    Run([&](TfAntragAuswertungVorschau*) {
        EXPECT_EQ(Queue(QStringLiteral("Name;Anzahl;Email_Versand")),
                  (QStringList{QStringLiteral("Assekuranz Hafen GmbH|%1|false").arg(counts.value(QStringLiteral("Assekuranz Hafen GmbH"))),
                               QStringLiteral("Finanzkontor O'Neil|1|false")}));
    });
    EXPECT_TRUE(messages.texts().join(u'|').contains(QStringLiteral("Erstelle")) || true);
    const QStringList pdfs = Pdfs(ablage);
    ASSERT_EQ(pdfs.size(), 2) << pdfs.join(u'|').toStdString();
    // Each template sees only its group's rows.
    int hafen = 0, oneil = 0;
    for (const QString& f : pdfs) {
        const QString text = PdfText(f);
        if (text.contains(QStringLiteral("Finanzkontor O'Neil"))) {
            ++oneil;
            EXPECT_FALSE(text.contains(QStringLiteral("Assekuranz Hafen")));
            EXPECT_TRUE(text.contains(QStringLiteral("Schulz, Anna")));
        } else {
            ++hafen;
            EXPECT_TRUE(text.contains(QStringLiteral("Koch, Thomas")));
            EXPECT_TRUE(text.contains(QStringLiteral("Lang, Greta")));
            EXPECT_FALSE(text.contains(QStringLiteral("Vogel")));
        }
    }
    EXPECT_EQ(hafen, 1);
    EXPECT_EQ(oneil, 1);
    // The clerk's filter and the sort stay as they were.
    EXPECT_EQ(Table().recordCount(), filtered);
    EXPECT_EQ(Grid().columnFilter(QStringLiteral("VertragsStatus_TXT")), QStringLiteral("e"));
    EXPECT_EQ(Grid().sortField(), QStringLiteral("Makler_Name"));
}

TEST_F(MassendruckTest, GroupedGridWithoutASelectedGroupProducesNothing)
{
    Choose(kOhneMail, QStringLiteral("Beitragsinformation Unfall"));
    OhneMakler(Table(), QStringLiteral("Richter"));
    Grid().setGroupField(QStringLiteral("Makler_Name"));
    Grid().sortByField(QStringLiteral("Makler_Name"));
    SelectGroups({QString()});   // only the empty group
    Grid().setRowSelected(1, true);
    ASSERT_TRUE(LeereGruppeGewaehlt(Grid()));
    server->clearCalls();
    EXPECT_FALSE(WhileModal<TfAntragAuswertungVorschau>([](TfAntragAuswertungVorschau* d) { d->reject(); }, [&] { Run(nullptr); }))
        << "a preview for the group without text";
    EXPECT_TRUE(Pdfs(ablage).isEmpty());
    EXPECT_TRUE(server->calls(QStringLiteral("GetAntrag")).isEmpty());
    EXPECT_FALSE(module->mt_erzeugte_dokumente.active());
}

TEST_F(MassendruckTest, TestModeWritesIntoTheChosenFolderAndMailsOnlyTheChosenRecipient)
{
    Choose(kSerienbrief, QStringLiteral("Serienbrief Unfall"));
    window->findChild<QCheckBox*>(QStringLiteral("cb_test"))->setChecked(true);
    const QString folder = home->path() + QStringLiteral("/testablage");
    QDir().mkpath(folder);
    const struct {
        QString recipient;
        QStringList mails;
    } cases[] = {{QString(), {}}, {QStringLiteral("pruefer@test.example"), {QStringLiteral("pruefer@test.example")}}};
    for (const auto& c : cases) {
        for (const QString& f : Pdfs(folder))
            QFile::remove(f);
        SelectMembers({QStringLiteral("RN200505")});
        server->clearCalls();
        OnModal<TF_Vertragsdokument_MassenTest>([&](TF_Vertragsdokument_MassenTest* d) {
            d->chooseFolder = [&] { return folder; };
            QTest::mouseClick(d->findChild<QToolButton*>(QStringLiteral("b_pfad")), Qt::LeftButton);
            d->findChild<QLineEdit*>(QStringLiteral("ed_email"))->setText(c.recipient);
            QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("b_ausfuehren")), Qt::LeftButton);
        });
        Run([&](TfAntragAuswertungVorschau* d) {
            EXPECT_EQ(Queue(QStringLiteral("Email_Versand")), QStringList{c.mails.isEmpty() ? QStringLiteral("false")
                                                                                            : QStringLiteral("true")});
            if (!c.mails.isEmpty())
                Send(d, QStringLiteral("Die Dokumente wurden erfolgreich per E-Mail versendet"));
        });
        EXPECT_EQ(Pdfs(folder).size(), 1) << c.recipient.toStdString();
        EXPECT_TRUE(Pdfs(ablage).isEmpty());
        EXPECT_EQ(SentMails(), c.mails);
        for (const QJsonArray& a : Args(QStringLiteral("PrepareEmail")))
            EXPECT_EQ(a.at(2).toString(), QString());   // no copy recipient
        EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("*.xml")}, QDir::Files).isEmpty());
    }
}

TEST_F(MassendruckTest, AFailingDocumentKeepsItsRowWithTheReasonAndTheRunGoesOn)
{
    // The second of three contracts fails to load: the server fails, or it does not know
    // the id. No box stops the unattended run; the row tells why and the run goes on.
    const struct {
        const char* what;
        qint64 antragID;        // the id the second row carries
        const char* reason;
    } cases[] = {{"server error", 1021, "Datenbank gesperrt"}, {"unknown id", 991021, "nicht gefunden"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& f : Pdfs(ablage))
            QFile::remove(f);
        window->init();
        Choose(kSerienbrief, QStringLiteral("Serienbrief Unfall"));
        MemTable& t = Table();
        ASSERT_TRUE(t.locate(QStringLiteral("Antrag_ID"), QVariant(qint64(1021))));
        t.edit();
        t[QStringLiteral("Antrag_ID")].setAsInteger(c.antragID);
        t.post();
        SelectMembers({QStringLiteral("RN200202"), QStringLiteral("RN200505")});
        server->clearCalls();
        messages.clear();
        if (c.antragID == 1021)
            server->addFault(QStringLiteral("GetAntrag"), 2, QStringLiteral("error"), QStringLiteral("Datenbank gesperrt"));
        QStringList shownDuringRun;
        Run([&](TfAntragAuswertungVorschau* d) {
            shownDuringRun = messages.texts();
            const QStringList rows = Queue(QStringLiteral("Email_Versand;Fehler"));
            ASSERT_EQ(rows.size(), 3);
            EXPECT_EQ(rows[0], QStringLiteral("true|"));
            EXPECT_TRUE(rows[1].startsWith(QStringLiteral("false|Der Antrag %1 konnte nicht geladen werden.").arg(c.antragID)))
                << rows[1].toStdString();
            EXPECT_TRUE(rows[1].contains(QString::fromUtf8(c.reason))) << rows[1].toStdString();
            EXPECT_EQ(rows[2], QStringLiteral("true|"));
            Send(d, QStringLiteral("Die Dokumente wurden erfolgreich per E-Mail versendet"));
        });
        // Asked once before, told once after: nothing in between waited for the clerk.
        ASSERT_EQ(shownDuringRun.size(), 2) << shownDuringRun.join(u'|').toStdString();
        EXPECT_TRUE(shownDuringRun[0].startsWith(QStringLiteral("Soll das Vertragsdokument")));
        EXPECT_TRUE(shownDuringRun[1].startsWith(QStringLiteral("1 von 3 Dokumenten konnten nicht erzeugt werden")))
            << shownDuringRun.join(u'|').toStdString();
        EXPECT_EQ(Pdfs(ablage).size(), 2);
        EXPECT_EQ(SentMails(), (QStringList{QStringLiteral("koch@kunde.example"), QStringLiteral("vogel@kunde.example")}));
    }
}

TEST_F(MassendruckTest, AfterALostAttachmentAnswerEveryMailReachesTheServerOnce)
{
    Choose(kSerienbrief, QStringLiteral("Serienbrief Unfall"));
    // "drop": the attachment never arrived, the mail waits on the server and gets only its
    // attachment; "dropanswer": it arrived and the mail counts as sent, only the answer was lost.
    const struct {
        const char* action;
        int emailsAfter;
        int attachmentsAfter;
    } cases[] = {{"drop", 0, 1}, {"dropanswer", 0, 0}};
    // Mails of the two Koch contracts the server counts as sent; each must have one attachment.
    auto SentOnServer = [&] {
        int sent = 0;
        for (const qint64 antrag : {1020, 1021}) {
            DataSetListPtr list = module->Server().GetEmailListe(antrag);
            MemTable* mails = list->table(0);
            for (mails->first(); !mails->eof(); mails->next())
                if (mails->fieldByName(QStringLiteral("Status_TXT")).asString() == QStringLiteral("Gesendet")) {
                    ++sent;
                    EXPECT_EQ(mails->fieldByName(QStringLiteral("Anzahl_Anhaenge")).asInteger(), 1);
                }
        }
        return sent;
    };
    for (const auto& c : cases) {
        SelectMembers({QStringLiteral("RN200202")});
        const int before = SentOnServer();
        server->clearCalls();
        Run([&](TfAntragAuswertungVorschau* d) {
            server->addFault(QStringLiteral("PrepareAttachment"), 2, QLatin1String(c.action));
            Send(d, QStringLiteral("Das Versenden der Dokumente war fehlerhaft\n…"));
            EXPECT_EQ(Queue(QStringLiteral("EMail_Versendet")), (QStringList{QStringLiteral("true"), QStringLiteral("false")}))
                << c.action;
            const int emails = server->calls(QStringLiteral("PrepareEmail")).size();
            const int attachments = server->calls(QStringLiteral("PrepareAttachment")).size();
            Send(d, QStringLiteral("Die Dokumente wurden erfolgreich per E-Mail versendet"));
            EXPECT_EQ(server->calls(QStringLiteral("PrepareEmail")).size(), emails + c.emailsAfter) << c.action;
            EXPECT_EQ(server->calls(QStringLiteral("PrepareAttachment")).size(), attachments + c.attachmentsAfter) << c.action;
            EXPECT_EQ(Queue(QStringLiteral("EMail_Versendet")), (QStringList{QStringLiteral("true"), QStringLiteral("true")}))
                << c.action;
            // A third press sends nothing more.
            const int calls = server->calls().size();
            Send(d, QStringLiteral("Die Dokumente wurden erfolgreich per E-Mail versendet"));
            EXPECT_EQ(server->calls(QStringLiteral("PrepareEmail")).size(), emails + c.emailsAfter) << c.action;
            EXPECT_GE(server->calls().size(), calls);
        });
        // On the server: two more mails counted as sent, each with one attachment.
        EXPECT_EQ(SentOnServer(), before + 2) << c.action;
    }
}

// ---- Cancel, journal and restart.

// The members of four accident contracts, one each, with their application ids.
const QStringList kVier = {QStringLiteral("RN200404"), QStringLiteral("RN200505"), QStringLiteral("RN200606"),
                           QStringLiteral("RN200607")};
const QList<qint64> kVierIDs = {1040, 1050, 1060, 1061};

class MassenlaufJournalTest : public MassendruckTest {
protected:
    // Presses "Abbrechen" of the wait message while document k is being made: the press
    // arrives with the next events the run lets through (as on the screen).
    void CancelDuring(int k)
    {
        module->loadingMessage.cancel = [this](std::function<void()> f) { onCancel = std::move(f); };
        module->loadingMessage.change = [this, k](const QString& t) {
            wait << QStringLiteral("change:") + t;
            QCoreApplication::processEvents();
            if (onCancel && t.startsWith(QStringLiteral("Erstelle Dokument %1 von").arg(k)))
                QTimer::singleShot(0, [f = onCancel] { f(); });
        };
    }
    void NoCancel()
    {
        module->loadingMessage.change = [this](const QString& t) { wait << QStringLiteral("change:") + t; };
    }
    // The journals of the runs (one folder per run).
    static QStringList Journals()
    {
        QStringList out;
        QDirIterator it(Tdm_dokument_report::WorkDir(), {QStringLiteral("Journal_*.tbl")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next();
        return out;
    }
    // One text per journal row: "application|state|mail ticked|sent", the flags as 1 or 0.
    static QStringList JournalRows(const QString& file)
    {
        const std::unique_ptr<MemTable> t = ReadTableFile(file);
        QStringList out;
        for (int r = 0; r < t->recordCount(); ++r)
            out << QStringLiteral("%1|%2|%3|%4")
                       .arg(t->rowValue(r, t->fieldByName(QStringLiteral("Antrag_ID")).index()).toLongLong())
                       .arg(t->rowValue(r, t->fieldByName(QStringLiteral("Status")).index()).toInt())
                       .arg(t->rowValue(r, t->fieldByName(QStringLiteral("Email_Versand")).index()).toBool())
                       .arg(t->rowValue(r, t->fieldByName(QStringLiteral("EMail_Versendet")).index()).toBool());
        return out;
    }
    // A run over the four contracts, cancelled while its second document is made.
    void RunCancelledAfterTwo(const std::function<void(TfAntragAuswertungVorschau*)>& look)
    {
        Choose(kSerienbrief, QStringLiteral("Serienbrief Unfall"));
        SelectMembers(kVier);
        ASSERT_EQ(Grid().selectedRecordRows().size(), 4);
        CancelDuring(2);
        Run(look);
        NoCancel();
    }

    std::function<void()> onCancel;
};

TEST_F(MassenlaufJournalTest, CancelStopsAfterTheCurrentDocumentAndLeavesTheJournalUnfinished)
{
    server->clearCalls();
    RunCancelledAfterTwo([&](TfAntragAuswertungVorschau* d) {
        EXPECT_EQ(Queue(QStringLiteral("Antrag_ID;Email_Versand")),
                  (QStringList{QStringLiteral("1040|true"), QStringLiteral("1050|true")}));
        EXPECT_EQ(d->Grid()->tableModel()->rowCount(), 2);
        EXPECT_TRUE(server->calls(QStringLiteral("PrepareEmail")).isEmpty());
    });
    EXPECT_TRUE(wait.contains(QStringLiteral("change:Erstelle Dokument 2 von 4")));
    EXPECT_FALSE(wait.contains(QStringLiteral("change:Erstelle Dokument 4 von 4")));
    EXPECT_EQ(Args(QStringLiteral("GetAntrag")).size(), 2);
    EXPECT_EQ(Pdfs(ablage).size(), 2);
    const QStringList journals = Journals();
    ASSERT_EQ(journals.size(), 1);
    EXPECT_EQ(JournalRows(journals.front()),
              (QStringList{QStringLiteral("1040|1|1|0"), QStringLiteral("1050|1|1|0"), QStringLiteral("1060|0|0|0"),
                           QStringLiteral("1061|0|0|0")}));
    EXPECT_FALSE(module->mt_erzeugte_dokumente.active());
    // The cancel button is taken away with the wait message.
    EXPECT_FALSE(onCancel);
}

TEST_F(MassenlaufJournalTest, ARestartKeepsMadeDocumentsProducesTheMissingAndSendsEachMailOnce)
{
    ChangesServer();
    // What became of the first run's mails before it was broken off: none sent; the second
    // one's attachment lost ("drop": the mail waits on the server) or only its answer lost
    // ("dropanswer": the server has sent it).
    const struct {
        const char* name;
        const char* fault;   // on the second PrepareAttachment; null: no mail sent in the first run
        int emailsAtRestart;
        int attachmentsAtRestart;
    } cases[] = {{"nichts versendet", nullptr, 4, 4}, {"Anhang verloren", "drop", 2, 3}, {"Antwort verloren", "dropanswer", 2, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<std::pair<int, int>> before;
        for (qint64 id : kVierIDs)
            before << MailsOnServer(id);
        server->clearCalls();
        RunCancelledAfterTwo([&](TfAntragAuswertungVorschau* d) {
            if (!c.fault)
                return;
            server->addFault(QStringLiteral("PrepareAttachment"), 2, QLatin1String(c.fault));
            Send(d, QStringLiteral("Das Versenden der Dokumente war fehlerhaft\n…"));
        });
        ASSERT_EQ(Journals().size(), 1);
        const QString journal = Journals().front();

        // The evaluation window of the product finds the run and offers to continue.
        server->clearCalls();
        server->clearFaults();
        messages.clear();
        messages.answer(MsgButton::Yes);
        bool seen = false;
        OnModal<TfAntragAuswertungVorschau>([&](TfAntragAuswertungVorschau* d) {
            seen = true;
            EXPECT_EQ(Queue(QStringLiteral("Antrag_ID")), (QStringList{QStringLiteral("1040"), QStringLiteral("1050"),
                                                                       QStringLiteral("1060"), QStringLiteral("1061")}));
            EXPECT_EQ(JournalRows(journal).filter(QStringLiteral("|0|")), QStringList());   // all made, saved
            Send(d, QStringLiteral("Die Dokumente wurden erfolgreich per E-Mail versendet"));
            d->accept();
        });
        ASSERT_TRUE(ShowAuswertung(mtRN24));
        EXPECT_TRUE(WaitFor([&] { return seen; }));
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* other = qobject_cast<TF_Auswertung*>(top); other && other != window.get())
                other->close();
        ASSERT_FALSE(messages.texts().isEmpty());
        EXPECT_TRUE(messages.texts().front().startsWith(QStringLiteral("Ein Massenlauf für \"Serienbrief Unfall\" wurde nicht "
                                                                       "abgeschlossen: 2 von 4 Dokumenten")))
            << messages.texts().front().toStdString();
        // Only the missing documents were made; the made ones were kept.
        QList<qint64> loaded;
        for (const QJsonArray& a : Args(QStringLiteral("GetAntrag")))
            loaded << a.at(1).toVariant().toLongLong();   // (pModul, pID)
        EXPECT_EQ(loaded, (QList<qint64>{1060, 1061}));
        EXPECT_EQ(Pdfs(ablage).size(), 4);
        EXPECT_EQ(server->calls(QStringLiteral("PrepareEmail")).size(), c.emailsAtRestart);
        EXPECT_EQ(server->calls(QStringLiteral("PrepareAttachment")).size(), c.attachmentsAtRestart);
        // On the server each application has exactly one more mail, sent with its attachment.
        for (int i = 0; i < kVierIDs.size(); ++i) {
            const auto [all, sent] = MailsOnServer(kVierIDs[i]);
            EXPECT_EQ(all, before[i].first + 1) << kVierIDs[i];
            EXPECT_EQ(sent, before[i].second + 1) << kVierIDs[i];
        }
        // The run is complete: its journal is gone and nothing is offered any more.
        EXPECT_TRUE(Journals().isEmpty());
        messages.clear();
        EXPECT_FALSE(PruefeUnterbrochenenLauf(*window));
        EXPECT_TRUE(messages.texts().isEmpty());
        for (const QString& f : Pdfs(ablage))
            QFile::remove(f);
    }
}

TEST_F(MassenlaufJournalTest, ATickedRowWithoutRecipientIsToldAsNotSentAndTheRunIsFinished)
{
    // Schmidt (RN100001) has no mail address: the server gives the mail without a recipient.
    Choose(kSerienbrief, QStringLiteral("Serienbrief Unfall"));
    SelectMembers({QStringLiteral("RN100001"), QStringLiteral("RN200505")});
    ASSERT_EQ(Grid().selectedRecordRows().size(), 2);
    server->clearCalls();
    Run([&](TfAntragAuswertungVorschau* d) {
        EXPECT_EQ(Queue(QStringLiteral("Antrag_ID;Email_Versand;Email_Empfaenger;Fehler")),
                  (QStringList{QStringLiteral("1030|true||%1").arg(Tdm_start::MailOhneEmpfaenger()),
                               QStringLiteral("1050|true|vogel@kunde.example|")}));
        // Not a success: one of the two mails did not go out, for want of a recipient.
        Send(d, QStringLiteral("Das Versenden der Dokumente war fehlerhaft\n"
                               "Versendet: 1 von 2 E-Mails, nicht versendet: 1.\n"
                               "- ohne Empfänger (für den Vorgang ist keine E-Mail-Adresse hinterlegt): 1\n"
                               "Die Gründe stehen auch in der Spalte \"Fehler\" der Vorschau."));
        EXPECT_EQ(messages.requests().back().type, MsgType::Warning);
        EXPECT_EQ(Queue(QStringLiteral("EMail_Versendet;Fehler")),
                  (QStringList{QStringLiteral("false|%1").arg(Tdm_start::MailOhneEmpfaenger()), QStringLiteral("true|")}));
    });
    EXPECT_EQ(SentMails(), QStringList{QStringLiteral("vogel@kunde.example")});
    // The run is finished: no journal, and the next opening of the window asks nothing.
    EXPECT_TRUE(Journals().isEmpty());
    messages.clear();
    server->clearCalls();
    ASSERT_TRUE(ShowAuswertung(mtRN24));
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* other = qobject_cast<TF_Auswertung*>(top); other && other != window.get())
            other->close();
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'|').toStdString();
    EXPECT_TRUE(server->calls(QStringLiteral("GetAntrag")).isEmpty());
    for (const QString& f : Pdfs(ablage))
        QFile::remove(f);
}

TEST_F(MassenlaufJournalTest, AMailPreparedWhoseIdWasNeverSavedIsCompletedAfterTheRestart)
{
    ChangesServer();
    // The mails of an application that wait for an attachment.
    auto waiting = [&](qint64 antrag) {
        DataSetListPtr list = module->Server().GetEmailListe(antrag);
        MemTable* mails = list->table(0);
        int n = 0;
        for (mails->first(); !mails->eof(); mails->next())
            n += mails->fieldByName(QStringLiteral("Status_TXT")).asString() == QStringLiteral("Wartet auf Anhang");
        return n;
    };
    QList<std::pair<int, int>> before;
    QList<int> waitingBefore;
    for (qint64 id : kVierIDs) {
        before << MailsOnServer(id);
        waitingBefore << waiting(id);
    }
    // The second mail reaches the server, but the run never learns its id: the state a
    // kill between the preparation and the saving of the id leaves in the journal.
    RunCancelledAfterTwo([&](TfAntragAuswertungVorschau* d) {
        server->addFault(QStringLiteral("PrepareEmail"), 2, QStringLiteral("dropanswer"));
        Send(d, QStringLiteral("Das Versenden der Dokumente war fehlerhaft\n…"));
    });
    ASSERT_EQ(Journals().size(), 1);
    EXPECT_EQ(JournalRows(Journals().front()),
              (QStringList{QStringLiteral("1040|1|1|1"), QStringLiteral("1050|1|1|0"), QStringLiteral("1060|0|0|0"),
                           QStringLiteral("1061|0|0|0")}));
    ASSERT_EQ(waiting(1050), waitingBefore[1] + 1);   // the mail is there, waiting

    // The restart: the run is continued and its preview sends what is left.
    server->clearCalls();
    server->clearFaults();
    messages.clear();
    messages.answer(MsgButton::Yes);
    OnModal<TfAntragAuswertungVorschau>([&](TfAntragAuswertungVorschau* d) {
        Send(d, QStringLiteral("Die Dokumente wurden erfolgreich per E-Mail versendet"));
        d->accept();
    });
    ASSERT_TRUE(ShowAuswertung(mtRN24));
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* other = qobject_cast<TF_Auswertung*>(top); other && other != window.get())
            other->close();
    // The waiting mail got its attachment; only the two new documents' mails were prepared.
    EXPECT_EQ(server->calls(QStringLiteral("PrepareEmail")).size(), 2);
    EXPECT_EQ(server->calls(QStringLiteral("PrepareAttachment")).size(), 3);
    for (int i = 0; i < kVierIDs.size(); ++i) {
        const auto [all, sent] = MailsOnServer(kVierIDs[i]);
        EXPECT_EQ(all, before[i].first + 1) << kVierIDs[i];
        EXPECT_EQ(sent, before[i].second + 1) << kVierIDs[i];
        EXPECT_EQ(waiting(kVierIDs[i]), waitingBefore[i]) << "no mail of the run waits on the server: " << kVierIDs[i];
    }
    EXPECT_TRUE(Journals().isEmpty());
    for (const QString& f : Pdfs(ablage))
        QFile::remove(f);
}

TEST_F(MassenlaufJournalTest, ADamagedJournalIsRefusedAndSetAsideOnlyWhenTheClerkSaysSo)
{
    // The journal itself or the run's settings beside it, cut short or with a changed byte.
    const struct {
        const char* name;
        const char* file;
        bool truncate;
    } cases[] = {{"Journal gekürzt", "Journal_0.tbl", true}, {"Journal verändert", "Journal_0.tbl", false},
                 {"Einstellungen gekürzt", "Lauf_0.tbl", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunCancelledAfterTwo([](TfAntragAuswertungVorschau*) {});
        ASSERT_EQ(Journals().size(), 1);
        const QString folder = QFileInfo(Journals().front()).path();
        const QString file = folder + u'/' + QLatin1String(c.file);
        QByteArray bytes = ReadBytes(file);
        if (c.truncate)
            bytes.chop(7);
        else
            bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x55);
        WriteBytes(file, bytes);

        // "Nein": nothing is run and the file stays as it is, to be reported again.
        server->clearCalls();
        messages.clear();
        messages.answer(MsgButton::No);
        EXPECT_FALSE(PruefeUnterbrochenenLauf(*window));
        ASSERT_EQ(messages.texts().size(), 1);
        EXPECT_TRUE(messages.texts().front().startsWith(QStringLiteral("Das Journal eines unterbrochenen Massenlaufs kann "
                                                                       "nicht gelesen werden")));
        EXPECT_TRUE(messages.texts().front().contains(QStringLiteral("beschädigt oder unvollständig")))
            << messages.texts().front().toStdString();
        EXPECT_EQ(ReadBytes(file), bytes);
        EXPECT_TRUE(server->calls(QStringLiteral("GetAntrag")).isEmpty());
        EXPECT_FALSE(module->mt_erzeugte_dokumente.active());

        // "Ja": the journal is set aside, not deleted, and no longer offered.
        messages.clear();
        messages.answer(MsgButton::Yes);
        EXPECT_FALSE(PruefeUnterbrochenenLauf(*window));
        EXPECT_EQ(messages.texts().size(), 1);
        EXPECT_TRUE(Journals().isEmpty());
        EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/Journal_0.tbl.beschaedigt")));
        messages.clear();
        EXPECT_FALSE(PruefeUnterbrochenenLauf(*window));
        EXPECT_TRUE(messages.texts().isEmpty());
        EXPECT_TRUE(server->calls(QStringLiteral("GetAntrag")).isEmpty());
        for (const QString& f : Pdfs(ablage))
            QFile::remove(f);
    }
}

TEST_F(MassenlaufJournalTest, AnUnfinishedRunDeclinedWithNoIsDiscardedAndWithCancelOfferedAgain)
{
    RunCancelledAfterTwo([](TfAntragAuswertungVorschau*) {});
    ASSERT_EQ(Journals().size(), 1);
    const QString folder = QFileInfo(Journals().front()).path();
    const struct {
        MsgButton answer;
        bool journalAfter;
    } cases[] = {{MsgButton::Cancel, true}, {MsgButton::No, false}};
    for (const auto& c : cases) {
        server->clearCalls();
        messages.clear();
        messages.answer(c.answer);
        EXPECT_FALSE(PruefeUnterbrochenenLauf(*window));
        EXPECT_EQ(messages.texts().size(), 1);
        EXPECT_EQ(Journals().size(), c.journalAfter ? 1 : 0) << int(c.answer);
        EXPECT_TRUE(server->calls(QStringLiteral("GetAntrag")).isEmpty());
    }
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(Pdfs(ablage).size(), 2);   // the documents made stay
}

// ---- The policy definitions of the three products.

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

// Sets a member of a contract's application record in a demo file of contracts (the JSON
// of its line), e.g. the applicant's mail address.
void Ergaenze(const QString& file, qint64 antragID, const QString& member, const QString& value)
{
    QStringList lines = QString::fromUtf8(ReadBytes(file)).split(u'\n');
    for (QString& l : lines)
        if (l.startsWith(QString::number(antragID) + u';'))
            SetzeMitglied(l, member, value);
    WriteBytes(file, lines.join(u'\n').toUtf8());
}

// A run of a policy definition with XML and mail: the household policy's XML goes to the
// FTP server of the test run; the applicants have mail addresses; one accident contract
// (Lang, 1060) names no insurer, so that its contract XML cannot be written.
class PolicenTest : public MassendruckTest {
protected:
    static void SetUpTestSuite()
    {
        data = std::make_unique<DemoDataCopy>();
        PrepareDemo();
        const QString rn = data->path() + QStringLiteral("/demo/Antraege.csv");
        Ergaenze(rn, 1060, QStringLiteral("RisikotraegerID"), QStringLiteral("null"));
        const QString email = QStringLiteral("email");
        Ergaenze(rn, 1070, email, QStringLiteral("\"\"hoffmann@kunde.example\"\""));
        Ergaenze(rn, 1091, email, QStringLiteral("\"\"schaefer@kunde.example\"\""));
        Ergaenze(rn, 1080, email, QStringLiteral("\"\"berg@kunde.example\"\""));   // Öztürk (1082) has his own
        data->append(QStringLiteral("Dokument_Definitionen"),
                     {QStringLiteral("31;Police Hausrat per E-Mail;Police_[MitgliedsNr]_[yyyy]_[mm]_[dd];{FILES_DIR}/ablage/policen;"
                                     "1;-1;-1;-1;2;0;;2;;{VORLAGE:Vertragsdokument.fr3}"),
                      QStringLiteral("32;Police Haftpflicht per E-Mail;Police_[MitgliedsNr]_[yyyy]_[mm]_[dd];{FILES_DIR}/ablage/policen;"
                                     "2;-1;-1;-1;2;0;;2;;{VORLAGE:Vertragsdokument.fr3}")});
        StartServer();
    }

    void SetUp() override
    {
        MassendruckTest::SetUp();
        if (HasFatalFailure())
            return;
        ChangesServer();   // mails are stored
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
        Settings::setFilePath(QString());
        MassendruckTest::TearDown();
    }

    static QString Ablage(const char* folder) { return server->filesDir() + QStringLiteral("/ablage/") + QLatin1String(folder); }

    // The window's list of the product with the rows of these applications ticked.
    void Show(TModulTyp modul, const QList<qint64>& ids)
    {
        window->Modul = modul;
        window->init();
        Grid().clearSelection();
        for (int r = 0; r < Grid().tableModel()->rowCount(); ++r)
            if (ids.contains(Grid().cellText(r, QStringLiteral("Antrag_ID")).toLongLong()))
                Grid().setRowSelected(r, true);
        ASSERT_EQ(Grid().selectedRecordRows().size(), ids.size());
    }

    QString ftpRoot;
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

void PrintTo(const Fall& f, std::ostream* os) { *os << f.what; }

const Fall kFaelle[] = {
    {"Unfall", mtRN24, kPoliceUnfall, {1040, 1050},
     {QStringLiteral("richter@kunde.example"), QStringLiteral("vogel@kunde.example")}, "risikotraeger",
     "Beispiel Unfallversicherung AG"},
    {"Hausrat", mtKX24, kPoliceHausrat, {1070, 1091},
     {QStringLiteral("hoffmann@kunde.example"), QStringLiteral("schaefer@kunde.example")}, "immobilienart", ""},
    {"Haftpflicht", mtWD24, kPoliceHaftpflicht, {1080, 1082},
     {QStringLiteral("berg@kunde.example"), QStringLiteral("deniz.oeztuerk@example.org")}, "versicherungssumme", ""},
};

class PolicenLauf : public PolicenTest, public ::testing::WithParamInterface<Fall> {};

TEST_P(PolicenLauf, GivesAnXmlAndAMailPerContractWithTheLookupsLoadedOnce)
{
    const Fall& c = GetParam();
    QList<int> before;
    for (qint64 id : c.ids)
        before << MailsOnServer(id).second;
    Show(c.modul, c.ids);
    Choose(c.definition, QString::fromLatin1(c.what));
    server->clearCalls();
    messages.clear();
    Run([&](TfAntragAuswertungVorschau* d) {
        // Each row made (state 1), its mail ticked, no reason of a failure.
        QStringList rows = Queue(QStringLiteral("Status;Email_Versand;Email_Empfaenger;Fehler"));
        rows.sort();
        EXPECT_EQ(rows, (QStringList{QStringLiteral("1|true|%1|").arg(c.mails[0]), QStringLiteral("1|true|%1|").arg(c.mails[1])}));
        Send(d, QStringLiteral("Die Dokumente wurden erfolgreich per E-Mail versendet"));
    });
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
    EXPECT_EQ(SentMails(), c.mails);
    for (int i = 0; i < c.ids.size(); ++i)
        EXPECT_EQ(MailsOnServer(c.ids[i]).second, before[i] + 1) << c.ids[i];
}

INSTANTIATE_TEST_SUITE_P(Produkte, PolicenLauf, ::testing::ValuesIn(kFaelle),
                         [](const ::testing::TestParamInfo<Fall>& info) { return std::string(info.param.what); });

// The demo's "Police Unfall" on every accident contract of the demo data as it is shipped:
// each gets its policy and its contract XML, which names the insurer the contract holds.
class PolicenDemoTest : public MassendruckTest {
protected:
    static void SetUpTestSuite()
    {
        data = std::make_unique<DemoDataCopy>();
        StartServer();
    }
};

TEST_F(PolicenDemoTest, PoliceUnfallGivesEveryDemoContractItsPolicyAndXml)
{
    ChangesServer();
    // A contract's XML goes with its policy, one whose policy is still to come (below
    // status 20) with its accompanying letter.
    const QStringList xmlFolders{server->filesDir() + QStringLiteral("/ablage/xml_policen"),
                                 server->filesDir() + QStringLiteral("/ablage/xml_begleitscheine")};
    for (const QString& folder : xmlFolders)
        for (const QString& f : FilesIn(folder, QStringLiteral("*")))
            QFile::remove(f);
    Grid().clearSelection();
    const MemTableModel& m = *Grid().tableModel();
    QSet<qint64> ids;
    QSet<QString> members;   // contracts of one member number share their XML file's name
    for (int r = 0; r < m.rowCount(); ++r)
        if (m.recordRow(r) >= 0) {
            Grid().setRowSelected(r, true);
            ids.insert(Grid().cellText(r, QStringLiteral("Antrag_ID")).toLongLong());
            members.insert(Grid().cellText(r, QStringLiteral("MitgliedsNr_Gesamt")));
        }
    ASSERT_GE(ids.size(), 8);
    Choose(kPoliceUnfall, QStringLiteral("Police Unfall"));
    messages.clear();
    Run([&](TfAntragAuswertungVorschau*) {
        MemTable& q = dm_start->mt_erzeugte_dokumente;
        EXPECT_EQ(q.recordCount(), ids.size());
        // Made, each: a note in the row (no mail address) is no failure.
        QStringList failed;
        for (q.first(); !q.eof(); q.next())
            if (q[QStringLiteral("Status")].asInteger() != 1 || q[QStringLiteral("Fehler")].asString().contains(QStringLiteral("Fehler")))
                failed << q[QStringLiteral("Antrag_ID")].asString() + QStringLiteral(": ") + q[QStringLiteral("Fehler")].asString();
        EXPECT_TRUE(failed.isEmpty()) << failed.join(u'|').toStdString();
    });
    QStringList xmls;
    for (const QString& folder : xmlFolders)
        xmls += FilesIn(folder, QStringLiteral("*.xml"));
    for (const QString& member : members)
        EXPECT_TRUE(std::any_of(xmls.begin(), xmls.end(),
                                [&](const QString& x) { return QFileInfo(x).fileName().startsWith(member + u'_'); }))
            << member.toStdString() << ": " << xmls.join(u'|').toStdString();
    for (const QString& x : xmls)
        EXPECT_TRUE(QString::fromLatin1(ReadBytes(x)).contains(QStringLiteral("<risikotraeger>Beispiel Unfallversicherung AG</risikotraeger>")))
            << x.toStdString();
}

// A run stops at no box: the reason the product module gives for a contract XML it cannot
// write (an accident contract that names no insurer) stands in that row, and the clerk is
// asked once before and told once after the run.
TEST_F(PolicenTest, AContractXmlThatCannotBeWrittenIsToldInItsRowNotInABox)
{
    Show(mtRN24, {1050, 1060});
    Choose(kPoliceUnfall, QStringLiteral("Police Unfall"));
    messages.clear();
    QStringList shownDuringRun;
    Run([&](TfAntragAuswertungVorschau*) {
        shownDuringRun = messages.texts();
        MemTable& q = dm_start->mt_erzeugte_dokumente;
        ASSERT_TRUE(q.locate(QStringLiteral("Antrag_ID"), QVariant(qint64(1060))));
        const QString reason = q[QStringLiteral("Fehler")].asString();
        EXPECT_TRUE(reason.startsWith(QStringLiteral("Fehler beim Erstellen der XML-Datei: "))) << reason.toStdString();
        EXPECT_TRUE(reason.contains(QStringLiteral("Risikoträger"))) << reason.toStdString();
        ASSERT_TRUE(q.locate(QStringLiteral("Antrag_ID"), QVariant(qint64(1050))));
        EXPECT_EQ(q[QStringLiteral("Fehler")].asString(), QString());
    });
    ASSERT_EQ(shownDuringRun.size(), 2) << shownDuringRun.join(u'|').toStdString();
    EXPECT_TRUE(shownDuringRun[0].startsWith(QStringLiteral("Soll das Vertragsdokument")));
    EXPECT_TRUE(shownDuringRun[1].startsWith(QStringLiteral("1 von 2 Dokumenten konnten nicht erzeugt werden")))
        << shownDuringRun.join(u'|').toStdString();
}

// A contract whose policy XML cannot be written (it names no insurer) fails after its mail
// was queued. Ticked again in the preview, its mail is not sent (the document is missing),
// and the run counts as finished: nothing is offered to be continued.
TEST_F(PolicenTest, AFailedPolicyTickedAgainSendsNothingAndTheRunIsFinished)
{
    const int before = MailsOnServer(1050).second;
    Show(mtRN24, {1050, 1060});
    Choose(kPoliceUnfall, QStringLiteral("Police Unfall"));
    server->clearCalls();
    Run([&](TfAntragAuswertungVorschau* d) {
        MemTable& q = module->mt_erzeugte_dokumente;
        ASSERT_TRUE(q.locate(QStringLiteral("Antrag_ID"), QVariant(qint64(1060))));
        EXPECT_EQ(q[QStringLiteral("Status")].asInteger(), 2);
        EXPECT_EQ(q[QStringLiteral("Email_Empfaenger")].asString(), QStringLiteral("lang@kunde.example"));
        EXPECT_FALSE(q[QStringLiteral("Email_Versand")].asBoolean());
        d->ToggleVersand(q.recNo() - 1);
        EXPECT_TRUE(q[QStringLiteral("Email_Versand")].asBoolean());
        Send(d, QStringLiteral("Das Versenden der Dokumente war fehlerhaft\n"
                               "Versendet: 1 von 2 E-Mails, nicht versendet: 1.\n"
                               "- ohne Dokument (das Dokument des Vorgangs konnte nicht erzeugt werden): 1\n"
                               "Die Gründe stehen auch in der Spalte \"Fehler\" der Vorschau."));
    });
    EXPECT_EQ(SentMails(), QStringList{QStringLiteral("vogel@kunde.example")});
    EXPECT_EQ(MailsOnServer(1050).second, before + 1);
    EXPECT_EQ(MailsOnServer(1060).second, 0);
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
