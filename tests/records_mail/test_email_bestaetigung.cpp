// The receipt and acceptance confirmations with their archive PDFs, the policy mail and
// the confirmation report.
#include "mail_fixture.h"

#include "base/settings.h"
#include "records/d_email_report.h"
#include "records/u_email_eingangsbestaetigung.h"
#include "records/u_email_policierung.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPdfDocument>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

using namespace zl24;
using namespace zl24::test;

namespace {

// Adds a settings file with two pool broker numbers and an archive folder. Receipt() and Policy()
// return windows whose inputs are set but whose init() has not run, so a test can still change
// records, folder or file name before the window reads them.
class Bestaetigung : public MailWindowTest {
protected:
    void SetUp() override
    {
        // Has to come first, because home and module, used below, are created there.
        MailWindowTest::SetUp();
        QFile ini(home->path() + QStringLiteral("/zelvanto24.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // The fixture's broker 12345-01 is on this list, so by default the receipt is the customer
        // version; a number outside the list selects the broker version.
        ini.write("[Makler]\nPoolVMNr=12345-01\nPoolVMNr2=12345-02\n");
        // Closing flushes the buffered text to disk before Settings is pointed at the file.
        ini.close();
        Settings::setFilePath(ini.fileName());
        archive = home->path() + QStringLiteral("/ablage");
        QDir().mkpath(archive);
        module->Pfad_Policierung = archive;
    }
    void TearDown() override
    {
        // Settings lets go of the ini file before the base class deletes the folder that holds it.
        Settings::setFilePath(QString());
        MailWindowTest::TearDown();
    }
    std::unique_ptr<Tf_email_EingangsBestaetigung> Receipt(qint64 id = 0)
    {
        auto d = std::make_unique<Tf_email_EingangsBestaetigung>();
        d->antrag = &antrag;
        d->maklerdaten = &makler;
        // An id of 0 stands for the stored application; a test passes another value to name one
        // the server does not have.
        d->AntragID = id ? id : antragID;
        d->Typ = mtRN24;
        return d;
    }
    std::unique_ptr<Tf_email_Policierung> Policy()
    {
        auto d = std::make_unique<Tf_email_Policierung>();
        d->antrag = &antrag;
        d->maklerdaten = &makler;
        d->AntragID = antragID;
        // The file is really written, since sending attaches it. Mail body and attachment show
        // only the part after the last slash, PK-P-Neu RN100200.pdf.
        d->FilenamePolice = File(QStringLiteral("pol/PK-P-Neu RN100200.pdf"));
        return d;
    }
    static QString PdfText(const QString& path)
    {
        // A missing or unreadable PDF gives an empty string, so the failure shows up in the
        // caller's contains() checks. The page texts are joined without a separator.
        QPdfDocument doc;
        if (doc.load(path) != QPdfDocument::Error::None)
            return QString();
        QString text;
        for (int p = 0; p < doc.pageCount(); ++p)
            text += doc.getAllText(p).text();
        return text;
    }
    QString archive;
};

TEST_F(Bestaetigung, EveryDocumentedControlExists)
{
    // Neither window gets an init() call here: controls, captions and tab titles have to be there
    // from construction on.
    auto r = Receipt();
    auto* tabs = Child<QTabWidget>(r.get(), QStringLiteral("pc_mails"));
    ASSERT_TRUE(tabs);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Eingangsbestätigung"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Annahmebestätigung"));
    for (const char* name : {"cb_eingang", "cb_annahme"})
        EXPECT_TRUE(Child<QCheckBox>(r.get(), QLatin1String(name)));
    for (const char* name : {"e_empfaenger_eingang", "e_betreff_eingang", "e_archiv_eingang", "e_empfaenger_annahme",
                             "e_betreff_annahme", "e_archiv_annahme"})
        EXPECT_TRUE(Child<QLineEdit>(r.get(), QLatin1String(name)));
    EXPECT_EQ(Child<QLabel>(r.get(), QStringLiteral("l_header"))->text(), QStringLiteral("E-Mail Versand"));
    EXPECT_EQ(Child<QPushButton>(r.get(), QStringLiteral("b_ja"))->text(), QStringLiteral("Ja"));
    EXPECT_EQ(Child<QPushButton>(r.get(), QStringLiteral("b_nein"))->text(), QStringLiteral("Nein"));

    auto p = Policy();
    auto* ptabs = Child<QTabWidget>(p.get(), QStringLiteral("pc_mails"));
    ASSERT_TRUE(ptabs);
    EXPECT_EQ(ptabs->tabText(1), QStringLiteral("Ablehnung"));
    for (const char* name : {"cb_police", "cb_ablehnung"})
        EXPECT_TRUE(Child<QCheckBox>(p.get(), QLatin1String(name)));
    for (const char* name : {"e_empfaenger_police", "e_betreff_police", "e_empfaenger_ablehnung", "e_betreff_ablehnung"})
        EXPECT_TRUE(Child<QLineEdit>(p.get(), QLatin1String(name)));
    for (const char* name : {"l_header", "l_titel", "l_frage", "l_header_ablehnung"})
        EXPECT_TRUE(Child<QLabel>(p.get(), QLatin1String(name)));
    EXPECT_EQ(Child<QLabel>(p.get(), QStringLiteral("l_header_ablehnung"))->text(),
              QStringLiteral("Info an Makler aufgrund von Antragsablehnung"));
}

TEST_F(Bestaetigung, DefinitionIdsAndArchiveNames)
{
    // The first four members are the input, the last four the definition IDs and archive file
    // names expected from init(). The broker number decides the version of the receipt and the
    // customer's email that of the acceptance; the four rows run through all four combinations.
    struct Case {
        const char* vmNr;
        const char* email;
        const char* mitgliedsNr;
        bool folder;
        const char* eingangId;
        const char* eingangFile;
        const char* annahmeId;
        const char* annahmeFile;
    };
    // Customer files start with PK, broker files with PV. An email of two blanks counts as none,
    // so the second row yields 002_Annahme_Makler. In the third row each slash and the colon of
    // the member number become an underscore while the dots stay, giving RN_.._x_1, so the number
    // cannot add a folder level to the archive path. The last row has no archive folder and hence
    // no file names.
    const Case cases[] = {
        {"12345-01", "erika@example.org", "RN100200", true, "001_Eingang_Kunde", "PK-A-Eingang RN100200.pdf",
         "002_Annahme_Kunde", "PK-A-Annahme RN100200.pdf"},
        {"12345-02", "  ", "RN100200", true, "001_Eingang_Kunde", "PK-A-Eingang RN100200.pdf", "002_Annahme_Makler",
         "PV-A-Annahme RN100200.pdf"},
        {"99999-99", "erika@example.org", "RN/../x:1", true, "001_Eingang_Makler", "PV-A-Eingang RN_.._x_1.pdf",
         "002_Annahme_Kunde", "PK-A-Annahme RN_.._x_1.pdf"},
        {"99999-99", "", "RN100200", false, "001_Eingang_Makler", "", "002_Annahme_Makler", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vmNr + std::string(" ") + c.mitgliedsNr);
        // The calls are read by position further down, so those of the previous row have to go.
        ClearCalls();
        // Records and folder are set before init(), which derives IDs, recipients and archive
        // paths from them. The tables are shared by all rows, so each row sets all three fields
        // again.
        SetField(makler, "VM_Nr", QString::fromUtf8(c.vmNr));
        SetField(antrag, "email", QString::fromUtf8(c.email));
        SetField(antrag, "MitgliedsNrGesamt", QString::fromUtf8(c.mitgliedsNr));
        module->Pfad_Policierung = c.folder ? archive : QString();
        auto r = Receipt();
        r->init();
        EXPECT_EQ(r->eingang().id, QString::fromUtf8(c.eingangId));
        EXPECT_EQ(r->annahme().id, QString::fromUtf8(c.annahmeId));
        // An empty file name in the table means that no path at all is expected, not the bare
        // folder.
        const auto expected = [&](const char* file) {
            return *file ? archive + u'/' + QString::fromUtf8(file) : QString();
        };
        EXPECT_EQ(r->eingang().archiv->text(), expected(c.eingangFile));
        EXPECT_EQ(r->annahme().archiv->text(), expected(c.annahmeFile));
        const QJsonArray gets = Calls(QStringLiteral("GetEmail"));
        // init() fetches the receipt's definition first and the acceptance's second; the first
        // argument of GetEmail is the definition ID. ASSERT guards the two index accesses that
        // follow.
        ASSERT_EQ(gets.size(), 2);
        EXPECT_EQ(gets.at(0).toObject().value(QStringLiteral("args")).toArray().at(0).toString(), QString::fromUtf8(c.eingangId));
        EXPECT_EQ(gets.at(1).toObject().value(QStringLiteral("args")).toArray().at(0).toString(), QString::fromUtf8(c.annahmeId));
    }
}

TEST_F(Bestaetigung, ReceiptRecipientFallsBackToTheBrokerAndTheWholeIdIsAsked)
{
    auto r = Receipt(5000000001LL);   // no such application: the server resolves nothing
    r->init();
    // The ID does not fit into 32 bits: cut down to them, 5000000001 would arrive as 705032705.
    EXPECT_EQ(Args(QStringLiteral("GetEmail")).at(1).toInteger(), 5000000001LL);
    // Without a resolved application the receipt takes the address from the local makler row,
    // whereas the acceptance stays without a recipient even though the local antrag row has an
    // email.
    EXPECT_EQ(r->eingang().empfaenger->text(), QStringLiteral("makler@example.org"));
    EXPECT_EQ(r->annahme().empfaenger->text(), QString());
}

TEST_F(Bestaetigung, SecondMailIsSentAfterAFailedFirstAndOnlyItIsArchived)
{
    InstallTemplate();
    auto r = Receipt();
    r->init();
    // The number picks the call to refuse. The receipt is sent first, so it fails and the
    // acceptance goes through.
    AddFault(QStringLiteral("PrepareEmail"), 1, QStringLiteral("false"));
    r->SendClicked();
    const QJsonArray prep = Calls(QStringLiteral("PrepareEmail"));
    // Two calls show that the failed receipt does not stop the acceptance; argument 6 carries the
    // definition ID.
    ASSERT_EQ(prep.size(), 2);
    EXPECT_EQ(prep.at(1).toObject().value(QStringLiteral("args")).toArray().at(6).toString(), QStringLiteral("002_Annahme_Kunde"));
    // Looked up among all texts, because the success message for the acceptance comes after it and
    // is the last one.
    EXPECT_TRUE(messages.texts().contains(QStringLiteral("Beim Versendet der Eingangsbestätigung ist ein Fehler aufgetreten!")));
    EXPECT_EQ(messages.lastText(), QStringLiteral("Die Annahmebestätigung wurde erfolgreich per Email versendet!"));
    // init() fills in the archive path whether or not the mail goes out, so only the file itself
    // tells whether something was archived.
    EXPECT_FALSE(QFileInfo::exists(r->eingang().archiv->text()));
    const QString pdf = r->annahme().archiv->text();
    ASSERT_TRUE(QFileInfo::exists(pdf)) << pdf.toStdString();
    // Reading the PDF back shows that mail type, recipient, subject and product name reached the
    // report. Rondavia24 follows from the mtRN24 set in Receipt().
    const QString text = PdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Annahmebestätigung"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("erika@example.org"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Annahme Ihres Antrages RN100200"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Rondavia24"))) << text.toStdString();
}

TEST_F(Bestaetigung, UntickedMailIsNotSentAndWithoutFolderTheUserIsTold)
{
    InstallTemplate();
    // Has to happen before init(), which turns the folder into the archive paths.
    module->Pfad_Policierung.clear();
    auto r = Receipt();
    r->init();
    r->annahme().tick->setChecked(false);
    r->SendClicked();
    ASSERT_EQ(Calls(QStringLiteral("PrepareEmail")).size(), 1);
    // Argument 4 is the body as sent: the text wrapped in a font tag, line ends turned into break
    // tags, and the stored first and last name in the greeting.
    EXPECT_TRUE(Args(QStringLiteral("PrepareEmail"))
                    .at(4)
                    .toString()
                    .startsWith(QStringLiteral("<font face=\"Segoe UI\" style=\"font-size:11pt\">Guten Tag Erika Muster,<br>")));
    EXPECT_TRUE(messages.texts().contains(
        QStringLiteral("Für die Eingangsbestätigung ist kein Ablageordner eingestellt; die Bestätigung wurde nicht abgelegt.")));
    // A missing archive folder does not make the mail a failure: the hint is recorded as well, and
    // the success text is still the last message.
    EXPECT_EQ(messages.lastText(), QStringLiteral("Die Eingangsbestätigung wurde erfolgreich per Email versendet!"));
    // The folder from SetUp still exists on disk, so this also catches a PDF written there in
    // spite of the cleared setting.
    EXPECT_TRUE(QDir(archive).entryList(QDir::Files).isEmpty());
}

TEST_F(Bestaetigung, PolicyPlaceholderAndTheRejectionNotice)
{
    auto p = Policy();
    // With true the window also offers the rejection notice to the broker; with false only the
    // policy mail remains.
    p->init(true);
    const QString body = Child<QPlainTextEdit>(p.get(), QStringLiteral("m_body_police"))->toPlainText();
    // The definition names the file in two places, and both placeholders have to be replaced, not
    // just the first.
    EXPECT_EQ(body.count(QStringLiteral("\"PK-P-Neu RN100200.pdf\"")), 2) << body.toStdString();
    EXPECT_FALSE(body.contains(QStringLiteral("[FilenamePolice]")));
    EXPECT_EQ(Child<QLabel>(p.get(), QStringLiteral("l_titel"))->text(), QStringLiteral("Policenversand via E-Mail (passwortgeschützt)"));
    // The window is shown and its button clicked, instead of calling a send method, so the
    // button's connection and the resulting window result are tested too.
    p->show();
    Child<QPushButton>(p.get(), QStringLiteral("b_ja"))->click();
    const QJsonArray prep = Calls(QStringLiteral("PrepareEmail"));
    ASSERT_EQ(prep.size(), 2);
    // Positions read below: 1 is the recipient, 4 the body, 6 the definition ID. Argument 5 is
    // false for the policy mail, which an attachment follows, and true for the notice, which has
    // none.
    const QJsonArray first = prep.at(0).toObject().value(QStringLiteral("args")).toArray();
    const QJsonArray second = prep.at(1).toObject().value(QStringLiteral("args")).toArray();
    EXPECT_EQ(first.at(6).toString(), QStringLiteral("006_Policenversand_Neu_Kunde"));
    EXPECT_FALSE(first.at(5).toBool());
    EXPECT_EQ(second.at(6).toString(), QStringLiteral("INFO_Makler_Antragsablehnung"));
    EXPECT_EQ(second.at(1).toString(), QStringLiteral("makler@example.org"));
    EXPECT_TRUE(second.at(5).toBool());
    // Two mails but one attachment: the policy file must not go along with the rejection notice.
    ASSERT_EQ(Calls(QStringLiteral("PrepareAttachment")).size(), 1);
    EXPECT_EQ(Args(QStringLiteral("PrepareAttachment")).at(1).toString(), QStringLiteral("PK-P-Neu RN100200.pdf"));
    EXPECT_EQ(messages.lastText(), QStringLiteral("Die E-Mails wurden erfolgreich versendet!"));
    EXPECT_EQ(p->result(), int(MsgButton::Yes));

    // The file name is put into the HTML body escaped; the file goes as it is named.
    ClearCalls();
    auto n = Policy();
    n->FilenamePolice = File(QStringLiteral("pol/PK-A-Beitrag & <Leistung> RN100200.pdf"));
    n->init(false);
    n->show();
    Child<QPushButton>(n.get(), QStringLiteral("b_ja"))->click();
    ASSERT_EQ(Calls(QStringLiteral("PrepareEmail")).size(), 1);
    const QString sent = Args(QStringLiteral("PrepareEmail")).at(4).toString();
    // Ampersand and angle brackets of the file name arrive as entities in both places, while the
    // break tag checked next is still a tag. So the name alone is escaped, not the finished body.
    EXPECT_EQ(sent.count(QStringLiteral("\"PK-A-Beitrag &amp; &lt;Leistung&gt; RN100200.pdf\"")), 2) << sent.toStdString();
    EXPECT_TRUE(sent.contains(QStringLiteral("<br>")));
    // The attachment name is not HTML, and escaping it would change the name the recipient sees.
    EXPECT_EQ(Args(QStringLiteral("PrepareAttachment")).at(1).toString(), QStringLiteral("PK-A-Beitrag & <Leistung> RN100200.pdf"));
}

TEST_F(Bestaetigung, PolicyResultIsYesOnlyWhenThePolicyMailWentOut)
{
    // A value of 10 instead of the fixture's 0 turns the ID 006_Policenversand_Neu_Kunde into the
    // Anpassung variant. It stays in the record for the rest of this test.
    SetField(antrag, "Ausfertigungsgrund", 10);
    {
        auto p = Policy();
        p->init(true);
        EXPECT_EQ(p->policyID(), QStringLiteral("006_Policenversand_Anpassung_Kunde"));
        EXPECT_EQ(Child<QLabel>(p.get(), QStringLiteral("l_frage"))->text(), QStringLiteral("Vertragsdokumente jetzt per E-Mail versenden?"));
    }
    // The result tells the caller whether the policy itself was handed over; the
    // rejection notice has no say in it.
    const QString ok = QStringLiteral("Die E-Mails wurden erfolgreich versendet!");
    const QString failed = QStringLiteral("Beim Versendet der E-Mails ist ein Fehler aufgetreten!");
    // Each row is one click. In the row where the notice is refused, the second of two
    // PrepareEmail calls fails: the user reads the failure text, yet the result is Yes because the
    // policy went out. With the policy unticked it is the other way round: success text, but No.
    const struct {
        const char* name;
        bool policyTicked;
        int refusedCall;   // the PrepareEmail call the server refuses (1 policy, 2 notice); 0 none
        const char* button;
        int prepares;
        QString message;
        MsgButton result;
    } cases[] = {
        {"policy refused, notice sent", true, 1, "b_ja", 2, failed, MsgButton::No},
        {"policy unticked, notice sent", false, 0, "b_ja", 1, ok, MsgButton::No},
        {"policy sent, notice refused", true, 2, "b_ja", 2, failed, MsgButton::Yes},
        {"both sent", true, 0, "b_ja", 2, ok, MsgButton::Yes},
        {"Nein", true, 0, "b_nein", 0, QString(), MsgButton::No},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = Policy();
        p->init(true);
        Child<QCheckBox>(p.get(), QStringLiteral("cb_police"))->setChecked(c.policyTicked);
        p->show();
        // Cleared after init() and right before the click, so only calls and messages of the
        // sending count, and a refusal left from the previous row cannot strike here.
        ClearCalls();
        ClearFaults();
        messages.clear();
        if (c.refusedCall > 0)
            AddFault(QStringLiteral("PrepareEmail"), c.refusedCall, QStringLiteral("false"));
        Child<QPushButton>(p.get(), QLatin1String(c.button))->click();
        EXPECT_EQ(Calls(QStringLiteral("PrepareEmail")).size(), c.prepares);
        // The notice is the last call: index 1 when both mails are tried, index 0 when the policy
        // is unticked. After Nein there is no call to read.
        if (c.prepares > 0)
            EXPECT_EQ(Args(QStringLiteral("PrepareEmail"), c.prepares - 1).at(6).toString(),
                      QStringLiteral("INFO_Makler_Antragsablehnung"))
                << "the rejection notice is sent whatever became of the policy";
        // With the messages cleared above, an empty last text for Nein means that the user was
        // told nothing.
        EXPECT_EQ(messages.lastText(), c.message);
        EXPECT_EQ(p->result(), int(c.result));
    }

    auto q = Policy();
    q->init(false);
    // Without a rejection the second tab stays in the widget but hidden, so the tab indexes do not
    // shift.
    EXPECT_FALSE(Child<QTabWidget>(q.get(), QStringLiteral("pc_mails"))->isTabVisible(1));
}

TEST_F(Bestaetigung, ReportRowProductNamesAndMissingTemplate)
{
    const struct {
        TModulTyp typ;
        const char* sparte;
    } cases[] = {{mtRN24, "Rondavia24"}, {mtKX24, "Kexomar24"}, {mtWD24, "Wendorak24"}};
    for (const auto& c : cases) {
        // A new report for each type, so the single row counted below comes from this one init().
        Tdm_email_report r;
        r.init(QStringLiteral("a@b.example"), QStringLiteral("Betreff"), c.typ, QStringLiteral("Eingangsbestätigung"));
        ASSERT_EQ(r.vt_data.recordCount(), 1);
        EXPECT_EQ(r.vt_data[QStringLiteral("Sparte")].asString(), QString::fromUtf8(c.sparte));
        EXPECT_EQ(r.vt_data[QStringLiteral("Email_Typ")].asString(), QStringLiteral("Eingangsbestätigung"));
        // The report is given vt_data itself and not a copy, so the row that init() wrote is the
        // one it prints.
        EXPECT_EQ(r.frxReport.dataSets().table(QStringLiteral("frxEmailData")), &r.vt_data);
    }
    Tdm_email_report r;
    r.init(QStringLiteral("a@b.example"), QStringLiteral("Betreff"), mtKX24, QStringLiteral("Annahmebestätigung"));
    // InstallTemplate() has not run yet. A missing template gives an empty path and leaves ErrMsg
    // empty, so a caller has to test the path to notice it.
    EXPECT_EQ(r.CreatePDF(QStringLiteral("x.pdf"), false), QString());
    EXPECT_TRUE(r.ErrMsg.isEmpty());

    InstallTemplate();
    QList<int> pauses;
    // Replaces the real waiting: the requested milliseconds are noted and the test does not sleep.
    r.pause = [&](int ms) { pauses << ms; };
    const QString first = r.CreatePDF(QStringLiteral("x.pdf"), false);
    EXPECT_EQ(first, Tf_DokumentUpdate::DokumenteDir(QStringLiteral("KX24")) + QStringLiteral("/x.pdf"));
    EXPECT_TRUE(pauses.isEmpty());
    // The first run found no x.pdf and did not pause. Now the file is there: the report asks for
    // one pause of 1000 ms and returns the same path instead of choosing another name.
    EXPECT_EQ(r.CreatePDF(QStringLiteral("x.pdf"), false), first);
    EXPECT_EQ(pauses, QList<int>{1000});
    EXPECT_TRUE(PdfText(first).contains(QStringLiteral("Kexomar24")));
}

}  // namespace
