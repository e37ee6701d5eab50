// The household window's checks, transmissions with their mails against the server's call
// log, the PDF documents and the contract XML.
#include "hausrat_antrag_fixture.h"
#include "support/waits.h"

#include "platform/system/inputgate.h"

#include <QFileInfo>
#include <QProcess>
#include <qpa/qwindowsysteminterface.h>

using namespace zl24;
using namespace zl24::test;

namespace {

// Runs the qpdf command line tool on a file and returns what it printed on standard output. If the
// tool cannot be started the result is empty, so callers should look for a text that must be
// there: an expectation that something is absent would pass without qpdf.
QString QpdfEncryption(const QString& file, const QString& password)
{
    QProcess p;
    // The arguments go as a list and no shell splits them, so file names with blanks, such as
    // those of the policies, reach qpdf whole. An empty password still passes the option, with
    // nothing after the equals sign.
    p.start(QStringLiteral("qpdf"), {QStringLiteral("--show-encryption"), QStringLiteral("--password=") + password, file});
    p.waitForFinished(kWaitMs);
    return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

// ---------------------------------------------------------------------------------
// Checks

TEST_F(HausratAntragTest, BenefitCheckNamesTheLastMissingItem)
{
    CompleteApplication();
    ASSERT_TRUE(kx->CheckLeistungen());
    struct Case {
        std::vector<std::pair<const char*, QVariant>> clear;
        const char* item;
    };
    // Each row empties fields of a complete record and names the item the message must end with.
    // Two blanks as house number count as missing. The last row empties street and construction
    // class together: both are missing, and the message names the construction class, the later of
    // the two.
    const Case cases[] = {
        {{{"Ort", QString()}}, "Risikoanschrift - Ort"},
        {{{"PLZ", QString()}}, "Risikoanschrift - PLZ"},
        {{{"Strasse", QString()}}, "Risikoanschrift - Strasse"},
        {{{"HNr", QStringLiteral("  ")}}, "Risikoanschrift - Hausnummer"},
        {{{"Immobilienart", 0}}, "Immobilienart"},
        {{{"BauartKlasse", 0}}, "BauartKlasse"},
        {{{"Strasse", QString()}, {"BauartKlasse", 0}}, "BauartKlasse"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // The old values are kept in the order of the row's fields, so before[i] belongs to
        // clear[i] when they are written back below.
        std::vector<QVariant> before;
        for (const auto& [f, v] : c.clear)
            before.push_back(Leistungen()[QString::fromLatin1(f)].value());
        // The record is left in edit state, without a post. The check has to post it itself, and
        // the Browse state expected afterwards would prove nothing if the test had posted here.
        Leistungen().edit();
        for (const auto& [f, v] : c.clear)
            Leistungen()[QString::fromLatin1(f)].setValue(v);
        messages.clear();
        EXPECT_FALSE(kx->CheckLeistungen());
        EXPECT_EQ(Leistungen().state(), TableState::Browse);   // posted first
        EXPECT_EQ(messages.lastText(), QStringLiteral("Für die Leistungen fehlt die folgende Pflichtangabe: ") +
                                           QString::fromUtf8(c.item));
        // The check has posted the record, so it must be opened for editing again before the old
        // values go back. Without this restore the next row would start with two gaps.
        Leistungen().edit();
        // The index is unsigned, so the loop compares first and then decrements: with two fields
        // it runs for 1 and 0 and stops without passing below zero.
        for (size_t i = c.clear.size(); i-- > 0;)
            Leistungen()[QString::fromLatin1(c.clear[i].first)].setValue(before[i]);
        Leistungen().post();
    }
}

// Walks the applicant check through rows that each spoil a complete application, with the message
// and the focused field expected for each, and puts the old values back after every row. A row
// with an empty message expects the check to pass.
TEST_F(HausratAntragTest, ApplicantCheckTable)
{
    CompleteApplication();
    ASSERT_TRUE(kx->CheckAntragsteller()) << messages.texts().join(u'|').toStdString();
    const QString p = QStringLiteral("Für den Antragsteller fehlt die folgende Pflichtangabe: ");
    const QString sepa = QStringLiteral("Für die Zahlart SEPA fehlt die folgende Pflichtangabe: ");
    struct Case {
        std::vector<std::pair<const char*, QVariant>> set;
        QString message;   // empty: the check passes
        // Stays null in the rows that pass; it is read only where a message is expected.
        const char* focus = nullptr;
    };
    // The order of the checks shows in the rows with two gaps: birth date and email both missing
    // report the email, IBAN and account holder both missing report the account holder. The rows
    // for a firm and for bank transfer empty the same fields as failing rows, so they show that
    // Geschlecht 3 and Zahlart 1 lift the duty.
    const std::vector<Case> cases = {
        {{{"Antragsart", 2}, {"MitgliedsNr", QString()}}, QStringLiteral("Es wurde keine Mitgliedsnummer angegeben!"), "e_mitgliedsPref"},
        {{{"geburtsdatum", QVariant()}}, p + QStringLiteral("Geburtsdatum"), "cxdbe_Geburtstag"},
        {{{"ort", QString()}}, p + QStringLiteral("Wohnort"), "cxDBE_Ort"},
        {{{"plz", QString()}}, p + QStringLiteral("PLZ"), "cxDBE_Plz"},
        {{{"Adresse", QString()}}, p + QStringLiteral("Strasse"), "cxDBE_Adresse"},
        {{{"name", QString()}}, p + QStringLiteral("Name"), "cxDBE_Name"},
        {{{"vorname", QString()}}, p + QStringLiteral("Vorname"), "cxDBE_Vorname"},
        {{{"email", QString()}}, p + QStringLiteral("Email"), "cxDBE_Email"},
        {{{"vertragsbeginn", QVariant()}}, p + QStringLiteral("Vertragsbeginn"), "e_vertragsbeginn"},
        // The last missing item wins and has the focus.
        {{{"geburtsdatum", QVariant()}, {"email", QString()}}, p + QStringLiteral("Email"), "cxDBE_Email"},
        // A firm needs neither birth date nor first name.
        {{{"Geschlecht", 3}, {"geburtsdatum", QVariant()}, {"vorname", QString()}}, QString()},
        {{{"iban", QString()}}, sepa + QStringLiteral("IBAN"), "cxDBE_Iban"},
        {{{"iban", QString()}, {"kontoinhaber", QString()}}, sepa + QStringLiteral("Kontoinhaber"), "cxDBE_Kontoinhaber"},
        // Bank transfer asks for no account.
        {{{"Zahlart", 1}, {"iban", QString()}, {"kontoinhaber", QString()}}, QString()},
        {{{"VorversicherungNichtZahlung", 0}},
         QStringLiteral("Geben Sie bitte an, ob der Vorversicherer aufgrund von Nichtzahlung gekündigt hat!"), "cxDBRadioGroup6"},
        {{{"VorversicherungSchaeden", 0}},
         QStringLiteral("Geben Sie bitte an, ob es in den letzten 3 Jahren mehr als 2 Schäden gab!"), "rgb_MehrAlsZweiVorschaeden"},
        // A street without a number: a number is missing even though the risk address has one.
        {{{"Adresse", QStringLiteral("Mönckebergstraße")}}, QStringLiteral("Sie müssen eine Hausnummer angeben!"), "cxDBE_Adresse"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        std::vector<QVariant> before;
        for (const auto& [f, v] : c.set)
            before.push_back(Antrag()[QString::fromLatin1(f)].value());
        Antrag().edit();
        for (const auto& [f, v] : c.set)
            Antrag()[QString::fromLatin1(f)].setValue(v);
        Antrag().post();
        // The values were written straight into the table and not typed on the page, so the window
        // is told of the change by hand. The same call follows the restore below, so that the next
        // row starts from the window's state for a complete application.
        kx->SomeFieldChanged();
        messages.clear();
        // One comparison covers both kinds of row: an empty message demands true, any other
        // demands false.
        EXPECT_EQ(kx->CheckAntragsteller(), c.message.isEmpty());
        if (!c.message.isEmpty()) {
            EXPECT_EQ(messages.lastText(), c.message);
            // Asks the window for its focus child and not the application for the focused widget,
            // so the result does not depend on the test window being the active one on the
            // desktop.
            EXPECT_EQ(kx->window()->focusWidget(), C<QWidget>(QString::fromLatin1(c.focus)));
        }
        Antrag().edit();
        for (size_t i = c.set.size(); i-- > 0;)
            Antrag()[QString::fromLatin1(c.set[i].first)].setValue(before[i]);
        Antrag().post();
        kx->SomeFieldChanged();
    }
    // A number in the street but none at the risk address.
    Set(Leistungen(), {{"HNr", QString()}});
    messages.clear();
    // All applicant data are back in place by now, so only the risk address can stop the check. It
    // is the applicant check that is called, yet the message is the one for the benefits.
    EXPECT_FALSE(kx->CheckAntragsteller());
    EXPECT_EQ(messages.lastText(), QStringLiteral("Für die Leistungen fehlt die folgende Pflichtangabe: Risikoanschrift - Hausnummer"));
}

// The same blank broker number is tried with both values of Typ: with 2 the check passes, with 1
// it fails and names the number. Two blanks are used, so a number made of blanks has to count as
// missing.
TEST_F(HausratAntragTest, BrokerNeedsABrokerNumberACustomerDoesNot)
{
    CompleteApplication();
    for (int typ : {2, 1}) {
        SCOPED_TRACE(typ);
        Set(dm_start->Maklerdaten, {{"Typ", typ}, {"VM_Nr", QStringLiteral("  ")}});
        messages.clear();
        EXPECT_EQ(kx->CheckAntrag(), typ == 2) << messages.texts().join(u'|').toStdString();
        if (typ == 1)
            EXPECT_EQ(messages.lastText(), QStringLiteral("Ohne VM-Nummer kann der Antrag nicht generiert werden. Bitte "
                                                          "prüfen Sie die Maklerdaten!"));
    }
    // The check filled the SEPA date from the application date and the IBAN from the server.
    EXPECT_EQ(DateOf(Antrag()[QStringLiteral("SEPA_Datum")].asDateTime()),
              DateOf(Antrag()[QStringLiteral("AntragDatum")].asDateTime()));
    EXPECT_FALSE(Antrag()[QStringLiteral("bic")].asString().isEmpty());
}

// ---------------------------------------------------------------------------------
// Transmission

TEST_F(HausratAntragTest, IbanIsShownInGroupsAndItsCheckShowsBicAndBank)
{
    CompleteApplication();
    auto* iban = C<DbLineEdit>(QStringLiteral("cxDBE_Iban"));
    // A click into the editor, Home or End and the IBAN typed once, in capitals or not.
    for (const auto& [typed, taste] : {std::pair{"DE89370400440532013000", Qt::Key_Home}, std::pair{"de89370400440532013000", Qt::Key_Home},
                                       std::pair{"DE89370400440532013000", Qt::Key_End}}) {
        SCOPED_TRACE(std::string(typed) + (taste == Qt::Key_End ? " End" : " Home"));
        // Empties the field before each round; otherwise the IBAN of the round before would still
        // be there and the typed text would be added to it.
        Set(Antrag(), {{"iban", QVariant()}});
        // The click lands in the middle of the editor, where the cursor could end up inside the
        // empty groups. Home or End then moves it, and typing must give the same IBAN from either
        // place.
        QTest::mouseClick(iban, Qt::LeftButton, {}, QPoint(iban->width() / 2, iban->height() / 2));
        QTest::keyClick(iban, taste);
        KeyText(iban, QString::fromLatin1(typed));
        // Return ends the input; the record is read right after it, so the value must have been
        // taken over by then.
        QTest::keyClick(iban, Qt::Key_Return);
        // Record and display differ: the record holds the 22 characters in capitals without
        // blanks, the editor shows them as five groups of four and a rest of two.
        EXPECT_EQ(Antrag()[QStringLiteral("iban")].asString(), QStringLiteral("DE89370400440532013000"));
        EXPECT_EQ(iban->displayText().trimmed(), QStringLiteral("DE89 3704 0044 0532 0130 00"));
    }
    // A stored IBAN in groups shows as it is.
    Set(Antrag(), {{"iban", QStringLiteral("DE02 1203 0000 0000 2020 51")}});
    EXPECT_EQ(iban->displayText().trimmed(), QStringLiteral("DE02 1203 0000 0000 2020 51"));

    // The check fills BIC and bank from the server's answer; the page shows them.
    Set(Antrag(), {{"iban", kDemoIban}, {"bic", QStringLiteral("ALT")}, {"bank", QStringLiteral("Alte Bank")}});
    // The server is asked directly first, so the expected BIC and bank come from its own answer.
    // Both must be filled, or the comparison at the end could pass with two empty texts.
    QString geprueft, bic, bank, fehler;
    ASSERT_TRUE(dm_start->Server().CheckIBAN(kDemoIban, geprueft, bic, bank, fehler)) << fehler.toStdString();
    ASSERT_FALSE(bic.isEmpty());
    ASSERT_FALSE(bank.isEmpty());
    // Shows that the page really displayed the old BIC before the check, so the later match cannot
    // come from a value that was already there.
    EXPECT_EQ(C<QLineEdit>(QStringLiteral("e_bic"))->text(), QStringLiteral("ALT"));
    ASSERT_TRUE(kx->CheckAntrag()) << messages.texts().join(u'|').toStdString();
    EXPECT_EQ(C<QLineEdit>(QStringLiteral("e_bic"))->text(), bic);
    EXPECT_EQ(C<QLineEdit>(QStringLiteral("e_bank"))->text(), bank);
}

TEST_F(HausratAntragTest, TransmissionDecisionTable)
{
    // One complete application serves all rows. Each row sets the id, clears folder, call log,
    // dialogs and messages, clicks once and compares what is left, so the rows differ only in
    // their own settings.
    CompleteApplication();
    struct Case {
        const char* name;
        QList<bool> mails;       // answers of the mail windows in their order
        bool templateMissing;
        bool refused;
        qint64 idBefore;          // -1: the id of the previous case stays
        int mailWindows;          // mail windows shown
        bool kept;                // the new record stays
        bool pdf;
    };
    // The order of the rows matters: the repeat takes the id that the first row left. The PDF is
    // made between the two mails, so cancelling the customer mail leaves none, while cancelling
    // the application mail leaves the file although the record is deleted. In the repeat the
    // single answer belongs to the application mail, hence one window and a PDF.
    const Case cases[] = {
        {"beide Mails OK", {true, true}, false, false, 0, 2, true, true},
        {"Kundenmail abgebrochen", {false}, false, false, 0, 1, false, false},
        {"Antragsmail abgebrochen", {true, false}, false, false, 0, 2, false, true},
        {"Wiederholung abgebrochen", {false}, false, false, -1, 1, false, true},
        {"Vorlage fehlt", {true}, true, false, 0, 1, false, false},
        {"Ablehnung", {}, false, true, 0, 0, false, false},
    };
    // Id of the last record that stayed on the server. Rows with idBefore -1 start from it, so a
    // row that keeps its record must come before them.
    qint64 lastKept = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dm->CurAntragID = c.idBefore < 0 ? lastKept : c.idBefore;
        const qint64 before = dm->CurAntragID;
        // Removes the PDFs of earlier rows, because the number of files is compared with 0 or 1
        // below.
        QDir(dokumente).removeRecursively();
        if (c.templateMissing)
            QFile::remove(vorlagen + QStringLiteral("/Vorlage_Antrag_KX24.fr3"));
        // Empties the server's call log after the preparation, so that the counts of SendAntrag
        // and DelAntrag belong to this one click.
        ClearCalls();
        if (c.refused)
            AddFault(QStringLiteral("SendAntrag"), 1, QStringLiteral("false"), QStringLiteral("Doppelter Antrag"));
        dialogs.clear();
        dialogsUnderWait.clear();
        messages.clear();
        MailAnswers(c.mails);
        Click(QStringLiteral("b_antragUebermitteln"));

        const QJsonArray send = Calls(QStringLiteral("SendAntrag"));
        const QJsonArray del = Calls(QStringLiteral("DelAntrag"));
        // Fatal on purpose of the lines below, which read send[0]. A single send is expected even
        // in the refused row, since the refusal is the server's answer to it.
        ASSERT_EQ(send.size(), 1) << messages.texts().join(u'|').toStdString();
        EXPECT_EQ(Arg(send[0], 4).toInt(), 1);   // channel 1
        EXPECT_EQ(dialogs.size(), c.mailWindows);
        EXPECT_EQ(PdfFiles().size(), c.pdf ? 1 : 0);
        EXPECT_FALSE(w->GetLoadingMessageVisible());
        // No mail window opens under the wait message, which would cover its buttons.
        EXPECT_TRUE(dialogsUnderWait.isEmpty()) << dialogsUnderWait.join(u',').toStdString();
        // A refused send left no new record, so there is nothing to delete and the id must be the
        // one from before the click.
        if (c.refused) {
            EXPECT_TRUE(del.isEmpty());
            EXPECT_TRUE(messages.lastText().contains(QStringLiteral("Doppelter Antrag")));
            EXPECT_EQ(dm->CurAntragID, before);
        } else if (c.kept) {
            EXPECT_TRUE(del.isEmpty());
            EXPECT_GT(dm->CurAntragID, 0);
            EXPECT_TRUE(messages.texts().contains(QStringLiteral("Die Vorabunterlagen wurden an die E-Mail Adresse "
                                                                 "jana.weber@example.org versandt.")));
            lastKept = dm->CurAntragID;
        } else {
            // The record this transmission made goes with its client code; the id returns.
            ASSERT_EQ(del.size(), 1);
            EXPECT_EQ(Arg(del[0], 1).toString(), Arg(send[0], 5).toString());
            EXPECT_EQ(dm->CurAntragID, before);
            // The label must follow the id back as well: after the cancelled first transmission it
            // reads "ID 0", after the cancelled repeat the id of the record kept in the first row.
            EXPECT_EQ(QStringLiteral("ID %1").arg(before), C<QLabel>(QStringLiteral("l_antragID"))->text());
        }
        if (c.templateMissing) {
            EXPECT_TRUE(messages.lastText().contains(QStringLiteral("Vorlage_Antrag_KX24.fr3"))) << messages.lastText().toStdString();
            // Puts the removed template back, since the rows after this one need it again.
            ASSERT_TRUE(InstallTemplate(QStringLiteral("Antrag")));
        }
        // A repeat transmission skips the customer mail.
        if (c.idBefore < 0)
            EXPECT_EQ(dialogs.value(0), QStringLiteral("zl24::Tf_email_daten"));
    }
}

// The second way to send an application: the record is stored through channel 2, one mail window
// appears, and the PDF is opened for the user. The second half cancels that mail for a new
// application.
TEST_F(HausratAntragTest, ApplicationAsPdfUsesChannelTwoAndOpensThePdf)
{
    CompleteApplication();
    MailAnswers({true});
    Click(QStringLiteral("b_antragPdf"));
    const QJsonArray send = Calls(QStringLiteral("SendAntrag"));
    ASSERT_EQ(send.size(), 1);
    EXPECT_EQ(Arg(send[0], 4).toInt(), 2);
    EXPECT_GT(dm->CurAntragID, 0);
    ASSERT_EQ(PdfFiles().size(), 1);
    EXPECT_EQ(OpenedFiles().size(), 1);
    EXPECT_EQ(dialogs.size(), 1);   // the customer mail only

    // The customer mail of a new application cancelled: no PDF, the record goes.
    kx->Antrag_New();
    CompleteApplication();
    // The first half left a PDF and logged calls. Both are cleared, so that the empty folder and
    // the single DelAntrag below speak for the cancelled run alone.
    QDir(dokumente).removeRecursively();
    ClearCalls();
    MailAnswers({false});
    Click(QStringLiteral("b_antragPdf"));
    // The record is sent before the mail window appears, so cancelling has to delete it again and
    // bring the id back to 0.
    EXPECT_EQ(Calls(QStringLiteral("DelAntrag")).size(), 1);
    EXPECT_EQ(dm->CurAntragID, 0);
    EXPECT_TRUE(PdfFiles().isEmpty());
}

// ---------------------------------------------------------------------------------
// PDF documents

TEST_F(HausratAntragTest, DocumentNamesByKindAndReason)
{
    CompleteApplication();
    Set(Antrag(), {{"Auftragsnummer", QStringLiteral("KX-4711")}, {"Mitgliedsprefix", QStringLiteral("KX2024")},
                   {"MitgliedsNr", QStringLiteral("123456")}});
    struct Case {
        TDruckTyp art;
        int grund;
        QString prefix;
    };
    // For offer and application the expected text is the whole file name, built from the order
    // number. For the other kinds it is only the beginning, as the member number follows. A
    // policy's prefix depends on the reason: 17 and 18 give PK-I-, 27 gives PK-A-, 0 and 1 give
    // PK-P-.
    const Case cases[] = {
        {dtAngebot, 0, QStringLiteral("AN_KX-4711.pdf")},
        {dtAntrag, 0, QStringLiteral("KX-4711.pdf")},
        {dtBegleitschein, 0, QStringLiteral("Begleitschein ")},
        {dtPolice, 17, QStringLiteral("PK-I-")},
        {dtPolice, 18, QStringLiteral("PK-I-")},
        {dtPolice, 27, QStringLiteral("PK-A-")},
        {dtPolice, 0, QStringLiteral("PK-P-")},
        {dtPolice, 1, QStringLiteral("PK-P-")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix.toStdString() + " " + std::to_string(c.grund));
        Set(Antrag(), {{"Ausfertigungsgrund", c.grund}});
        // The two flags are off: the file is neither opened nor copied to the letter folder. With
        // an empty password it stays readable, which the text comparison at the end of the loop
        // relies on.
        const QString file = kx->GeneratePdf(c.art, false, false, QString(), QString());
        ASSERT_FALSE(file.isEmpty()) << messages.texts().join(u'|').toStdString();
        const QString name = QFileInfo(file).fileName();
        const QString mitglied = Antrag()[QStringLiteral("MitgliedsNrGesamt")].asString();
        // With an empty member number the ending compared below would shrink to a blank and ".pdf"
        // and say little about the name.
        ASSERT_FALSE(mitglied.isEmpty());
        EXPECT_TRUE(name.startsWith(c.prefix)) << name.toStdString();
        EXPECT_EQ(QFileInfo(file).absolutePath(), QFileInfo(dokumente).absoluteFilePath());
        if (c.art == dtBegleitschein || c.art == dtPolice)
            EXPECT_TRUE(name.endsWith(QLatin1Char(' ') + mitglied + QStringLiteral(".pdf"))) << name.toStdString();
        EXPECT_FALSE(PdfText(file).isEmpty());
    }
}

TEST_F(HausratAntragTest, PdfStaysInsideDocumentsAndReplacesTheOldFile)
{
    CompleteApplication();
    // An order number from an offer file that tries to leave the folder.
    QDir(home->path()).mkpath(QStringLiteral("Documents/ZL24/KX24/opfer"));
    // The file that must survive. The order number "../opfer/x" with ".pdf" added, taken as a path
    // from a folder beside "opfer", would lead exactly here.
    QFile victim(kx->GetLocalModulPath() + QStringLiteral("opfer/x.pdf"));
    ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
    victim.write("keep");
    victim.close();
    Set(Antrag(), {{"Auftragsnummer", QStringLiteral("../opfer/x")}});
    const QString file = kx->GeneratePdf(dtAntrag, false, false, QString(), QString());
    ASSERT_FALSE(file.isEmpty());
    // The PDF must lie directly in the documents folder, not in a folder below it, whatever
    // separators the order number contains.
    EXPECT_EQ(QFileInfo(file).absolutePath(), QFileInfo(dokumente).absoluteFilePath());
    victim.open(QIODevice::ReadOnly);
    EXPECT_EQ(victim.readAll(), QByteArray("keep"));

    // The same name again replaces the file.
    QFile old(file);
    // Overwrites the PDF with a text that is no PDF, so the "%PDF" found at the end can only come
    // from a newly written file.
    ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
    old.write("alt");
    // Closing writes the buffered text to disk and releases the file, which Windows may otherwise
    // refuse to replace.
    old.close();
    // The same path must come back: the old file is replaced, and no second one with a changed
    // name appears beside it.
    EXPECT_EQ(kx->GeneratePdf(dtAntrag, false, false, QString(), QString()), file);
    QFile again(file);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_TRUE(again.readAll().startsWith("%PDF"));
}

TEST_F(HausratAntragTest, PasswordAllowsPrintingOnlyAndCopyGoesToTheNetworkFolder)
{
    CompleteApplication();
    Set(Antrag(), {{"Mitgliedsprefix", QStringLiteral("KX2024")}, {"MitgliedsNr", QStringLiteral("123456")}});
    const QString geschuetzt = kx->GeneratePdf(dtPolice, false, false, QStringLiteral("30011988"),
                                               QStringLiteral("Versicherungsbestätigung X.pdf"));
    ASSERT_FALSE(geschuetzt.isEmpty());
    EXPECT_TRUE(PdfText(geschuetzt).isEmpty());   // not without the password
    EXPECT_FALSE(PdfText(geschuetzt, QStringLiteral("30011988")).isEmpty());
    const QString enc = QpdfEncryption(geschuetzt, QStringLiteral("30011988"));
    // The two texts are qpdf's own wording for the permissions, so they have to match its output
    // literally.
    EXPECT_TRUE(enc.contains(QStringLiteral("print high resolution: allowed"))) << enc.toStdString();
    EXPECT_TRUE(enc.contains(QStringLiteral("extract for any purpose: not allowed"))) << enc.toStdString();

    const QString offen = kx->GeneratePdf(dtAntrag, true, false, QString(), QString());
    EXPECT_TRUE(QpdfEncryption(offen, QString()).contains(QStringLiteral("File is not encrypted")));
    // The list holds this file alone, which also shows that the protected policy, made with the
    // first flag off, was not opened.
    EXPECT_EQ(OpenedFiles(), QStringList{offen});

    // pCopy: the accompanying letter also goes into the server's letter folder.
    const QString brief = kx->GeneratePdf(dtBegleitschein, false, true, QString(), QString());
    ASSERT_FALSE(brief.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(dm_start->Pfad_Begleitschein + u'/' + QFileInfo(brief).fileName()))
        << dm_start->Pfad_Begleitschein.toStdString();
}

namespace {

// What the user does once more when the program opens a file (once).
std::function<void()> againOnOpen;

// Takes the place of the desktop's opener: it notes the file, lets the user act again while the
// program is still inside the opening call, and reports success.
bool OpenAndAgain(const QString& target)
{
    OpenedFiles() << target;
    // The action is taken out of the variable before it runs. Should it open a file in turn, the
    // nested call finds nothing to repeat and merely adds a second entry, which the test would
    // then see.
    if (const std::function<void()> again = std::exchange(againOnOpen, nullptr))
        again();
    return true;
}

}  // namespace

// "Angebot" clicked through the window system's queue, and while the offer opens on the
// desktop the user clicks it again (the second click of a double click, through the queue)
// or starts it another way: one offer is made and opened, nothing is carried out after it.
TEST_F(HausratAntragTest, OfferClickedAgainWhileItRunsIsMadeAndOpenedOnce)
{
    EnterLeistungen();
    Click(QStringLiteral("b_uebersicht"));
    ASSERT_EQ(Pages()->currentIndex(), 2) << messages.texts().join(u'|').toStdString();
    auto* b = C<QPushButton>(QStringLiteral("b_angebot"));
    ASSERT_NE(b, nullptr);
    // The first way sends the second click through the window system's queue. The second emits the
    // button's signal directly, so a disabled button would not hold it back and the running
    // operation itself has to.
    const struct {
        const char* name;
        std::function<void()> again;
    } cases[] = {
        {"second click of a double click", [b] { QueueClick(b, true); }},
        {"second start as from a menu", [b] { Q_EMIT b->clicked(false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dokumente).removeRecursively();
        OpenedFiles().clear();
        againOnOpen = c.again;
        Shell::setOpener(OpenAndAgain);
        QueueClick(b);
        // The file is noted while the operation is still running, so waiting for it alone would
        // end too early; the operation must have finished too.
        ASSERT_TRUE(WaitFor([this] { return !OpenedFiles().isEmpty() && !OperationScope::Running(kx); }))
            << messages.texts().join(u'|').toStdString();
        // Whatever is still in the queue reaches the window now.
        QWindowSystemInterface::flushWindowSystemEvents(QEventLoop::AllEvents);
        // The flush delivers the window system's events, this call the events posted inside the
        // program. Only after both could a delayed second offer have shown itself.
        QCoreApplication::processEvents();
        // An emptied variable proves that the opener ran and the second start was really tried.
        EXPECT_FALSE(againOnOpen) << "the offer was not opened";
        const QString auftrag = Antrag()[QStringLiteral("Auftragsnummer")].asString();
        ASSERT_FALSE(auftrag.isEmpty());
        // The whole list is compared, not just its first entry: a second opening would add another
        // path after a "|" and fail here.
        EXPECT_EQ(OpenedFiles().join(u'|').toStdString(),
                  (dokumente + QStringLiteral("/AN_") + auftrag + QStringLiteral(".pdf")).toStdString());
        EXPECT_EQ(PdfFiles().join(u'|').toStdString(), (QStringLiteral("AN_") + auftrag + QStringLiteral(".pdf")).toStdString());
    }
}

TEST_F(HausratAntragTest, MissingTemplateIsNamedAndNothingIsWritten)
{
    CompleteApplication();
    QFile::remove(vorlagen + QStringLiteral("/Vorlage_Angebot_KX24.fr3"));
    // Opening is asked for, but without the template there is no file, and the empty path tells
    // the caller so.
    EXPECT_TRUE(kx->GeneratePdf(dtAngebot, true, false, QString(), QString()).isEmpty());
    EXPECT_TRUE(messages.lastText().contains(QStringLiteral("Vorlage_Angebot_KX24.fr3")));
    EXPECT_TRUE(PdfFiles().isEmpty());
    // The wait message must be gone after a failure too, or it would stay over the window.
    EXPECT_FALSE(w->GetLoadingMessageVisible());
}
