// The compose dialog: copies, attachments, the queue row of a mass run and sending.
#include "mail_fixture.h"

#include "records/u_email_daten.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBrowser>

using namespace zl24;
using namespace zl24::test;

namespace {

// Tests first call one of the SendAntragEmail() style methods, which in spite of their names only
// prepare the mail: definition, recipient, subject and body. The mail leaves with SendClicked(),
// which logs one PrepareEmail and then one PrepareAttachment for each file.
class EmailDaten : public MailWindowTest {
protected:
    std::unique_ptr<Tf_email_daten> Dialog()
    {
        // The dialog comes back unprepared, so a test can set ID, alternative recipient or
        // attachments first.
        auto d = std::make_unique<Tf_email_daten>();
        d->antrag = &antrag;
        d->maklerdaten = &makler;
        d->AntragID = antragID;
        return d;
    }
    QString Text(Tf_email_daten& d, const char* name) { return Child<QLabel>(&d, QLatin1String(name))->text(); }
    // isHidden() reports the label's own state. isVisible() would be false for any label as long
    // as the dialog itself is not shown, and several tests never show it.
    bool Present(Tf_email_daten& d, const char* name) { return !Child<QLabel>(&d, QLatin1String(name))->isHidden(); }
    QStringList AttachmentNames()
    {
        // The names keep the order of the calls, so comparing the list checks the order of the
        // attachments too.
        QStringList names;
        for (const QJsonValue& c : Calls(QStringLiteral("PrepareAttachment")))
            names << c.toObject().value(QStringLiteral("args")).toArray().at(1).toString();
        return names;
    }
};

TEST_F(EmailDaten, EveryDocumentedControlExists)
{
    auto d = Dialog();
    for (const char* name : {"e_empfaenger", "e_betreff"})
        EXPECT_TRUE(Child<QLineEdit>(d.get(), QLatin1String(name)));
    for (const char* name : {"cb_kopie_vermittler", "cb_kopie_antragsteller"})
        EXPECT_TRUE(Child<QCheckBox>(d.get(), QLatin1String(name)));
    for (const char* name : {"b_risiko", "b_gesundheit", "b_anhaenge_entfernen", "b_senden", "b_abbrechen"})
        EXPECT_TRUE(Child<QPushButton>(d.get(), QLatin1String(name)));
    for (const char* name : {"l_risiko_ok", "l_risiko_anzahl", "l_gesundheit_ok", "l_gesundheit_anzahl"})
        EXPECT_TRUE(Child<QLabel>(d.get(), QLatin1String(name)));
    EXPECT_TRUE(Child<QPlainTextEdit>(d.get(), QStringLiteral("m_body")));
    EXPECT_TRUE(Child<QTextBrowser>(d.get(), QStringLiteral("hv_body")));
    EXPECT_EQ(Child<QPushButton>(d.get(), QStringLiteral("b_risiko"))->text(), QStringLiteral(" Hier Risiko-Ergänzungsbogen anhängen"));
    EXPECT_EQ(Child<QPushButton>(d.get(), QStringLiteral("b_gesundheit"))->text(), QStringLiteral(" Hier Gesundheitsfragen anhängen"));
    EXPECT_EQ(Child<QCheckBox>(d.get(), QStringLiteral("cb_kopie_vermittler"))->text(), QStringLiteral("Kopie an Vermittler"));
    EXPECT_EQ(Child<QCheckBox>(d.get(), QStringLiteral("cb_kopie_antragsteller"))->text(), QStringLiteral("Kopie an Antragsteller"));
}

TEST_F(EmailDaten, CopyListFromTicksAddressesAlternativeAndServerCopy)
{
    // Picks the preparing method: SendAntragEmail() gives a mail without a server copy,
    // SendKundenEmail() one for which the server supplies a further copy address.
    enum Prep { Antrag, Kunden };
    struct Case {
        const char* name;
        Prep prep;
        bool vermittler, antragsteller;
        const char* maklerMail;
        const char* alternative;
        const char* to;
        const char* cc;
    };
    const Case cases[] = {
        {"no ticks", Antrag, false, false, "makler@example.org", "", "erika@example.org", ""},
        {"broker", Antrag, true, false, "makler@example.org", "", "erika@example.org", "makler@example.org"},
        {"both", Antrag, true, true, "makler@example.org", "", "erika@example.org", "makler@example.org;erika@example.org"},
        {"blank broker address", Antrag, true, true, "   ", "", "erika@example.org", "erika@example.org"},
        {"alternative", Antrag, true, true, "makler@example.org", "alt@example.org", "alt@example.org", ""},
        {"server copy", Kunden, false, false, "makler@example.org", "", "erika@example.org", "vertrag@quintara.example"},
        {"server copy last", Kunden, false, true, "makler@example.org", "", "erika@example.org",
         "erika@example.org;vertrag@quintara.example"},
        {"alternative drops server copy", Kunden, false, false, "makler@example.org", "alt@example.org", "alt@example.org", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearCalls();
        // The presenter belongs to the fixture, not to the dialog, so without this the last text
        // could be that of the previous row.
        messages.clear();
        // Written for each row, because the table is shared and the blank address of one row would
        // otherwise carry over into the next.
        SetField(makler, "email", QString::fromUtf8(c.maklerMail));
        auto d = Dialog();
        d->AlternativeEmfpaenger = QString::fromUtf8(c.alternative);
        if (c.prep == Antrag)
            d->SendAntragEmail();
        else
            ASSERT_TRUE(d->SendKundenEmail());
        // Ticks are set after the preparation, so the copy list rests on the values of the row,
        // whatever the preparation did to the boxes.
        Child<QCheckBox>(d.get(), QStringLiteral("cb_kopie_vermittler"))->setChecked(c.vermittler);
        Child<QCheckBox>(d.get(), QStringLiteral("cb_kopie_antragsteller"))->setChecked(c.antragsteller);
        d->SendClicked();
        // ASSERT comes before the arguments are read. The last message is printed with a failure,
        // as it says why the dialog held the mail back.
        ASSERT_EQ(Calls(QStringLiteral("PrepareEmail")).size(), 1) << messages.lastText().toStdString();
        const QJsonArray a = Args(QStringLiteral("PrepareEmail"));
        EXPECT_EQ(a.at(0).toInteger(), antragID);
        EXPECT_EQ(a.at(1).toString(), QString::fromUtf8(c.to));
        EXPECT_EQ(a.at(2).toString(), QString::fromUtf8(c.cc));
        EXPECT_EQ(a.at(6).toString(), c.prep == Antrag ? QStringLiteral("005_Mitgliedsantrag")
                                                       : QStringLiteral("004_Vertragsbestimmungen"));
        EXPECT_EQ(d->result(), QDialog::Accepted);
        EXPECT_EQ(messages.lastText(), QStringLiteral("Die E-Mail wurde erfolgreich versendet!"));
    }
}

TEST_F(EmailDaten, TheWholeIdReachesTheServerAndMarkupStaysMarkup)
{
    auto d = Dialog();
    d->AntragID = 5000000001LL;   // beyond 32 bits
    // The server has no application with this ID, so the alternative address gives the mail a
    // recipient.
    d->AlternativeEmfpaenger = QStringLiteral("alt@example.org");
    ASSERT_TRUE(d->SendCourtageEmail());
    EXPECT_EQ(Args(QStringLiteral("GetEmail")).at(1).toInteger(), 5000000001LL);
    // A courtage body written with markup is shown and sent as markup.
    Child<QPlainTextEdit>(d.get(), QStringLiteral("m_body"))
        ->setPlainText(QStringLiteral("<b>Courtage</b> für Meier &amp; Söhne\nZeile 2"));
    // In the preview the bold tag has vanished and the entity reads as a plain ampersand, so the
    // text was taken as HTML.
    const QString shown = Child<QTextBrowser>(d.get(), QStringLiteral("hv_body"))->toPlainText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Courtage für Meier & Söhne"))) << shown.toStdString();
    d->SendClicked();
    const QJsonArray a = Args(QStringLiteral("PrepareEmail"));
    EXPECT_EQ(a.at(0).toInteger(), 5000000001LL);
    // The line end turns into a break tag and the whole is wrapped in the font tag. The entity
    // typed by the user is not escaped a second time.
    EXPECT_EQ(a.at(4).toString(), QStringLiteral("<font face=\"Segoe UI\" style=\"font-size:11pt\"><b>Courtage</b> für "
                                                 "Meier &amp; Söhne<br>Zeile 2</font>"));
}

TEST_F(EmailDaten, AttachmentRules)
{
    auto d = Dialog();
    QStringList chosen;
    // Stands in for the file picker and hands out the listed paths one by one. An empty list
    // returns an empty path, which is what cancelling looks like. The list is captured by
    // reference, so refilling it below takes effect.
    d->chooseFile = [&](const QString&) { return chosen.isEmpty() ? QString() : chosen.takeFirst(); };
    d->setPfadAttach(File(QStringLiteral("erst.pdf")));
    d->setPfadAttach(File(QStringLiteral("Antrag 4711.pdf")));
    // One risk form and two health questionnaires are now required; these are the 1 and the 2 that
    // the labels show as missing.
    d->setWithRisikoErgaenzungsBogen(true);
    d->setWithGesundheitsfragen(2);
    d->SendAntragEmail();
    EXPECT_EQ(d->vt_AdditionalDocuments.recordCount(), 1) << "a second document replaces the first";
    EXPECT_EQ(Text(*d, "l_risiko_anzahl"), QStringLiteral("Anzahl der fehlenden Dokument: 1"));
    EXPECT_EQ(Text(*d, "l_gesundheit_anzahl"), QStringLiteral("Anzahl der fehlenden Dokument: 2"));

    d->AddRisikoErgaenzungsBogen();   // cancelled: nothing
    EXPECT_FALSE(Present(*d, "l_risiko_ok"));
    // Both kinds are missing at this point, and the message is about the risk form: that check
    // comes first.
    d->SendClicked();
    EXPECT_TRUE(messages.lastText().startsWith(QStringLiteral("Bei einer Versicherungssumme von über 149.000 EUR")));

    // Taken in order: the two risk files go to the next two calls, g1.pdf to the health questions.
    chosen = {File(QStringLiteral("risiko1.pdf")), File(QStringLiteral("risiko2.pdf")), File(QStringLiteral("g1.pdf"))};
    d->AddRisikoErgaenzungsBogen();
    d->AddRisikoErgaenzungsBogen();
    EXPECT_TRUE(Present(*d, "l_risiko_ok"));
    // Two forms for a need of one leave the text empty; the count does not go below zero.
    EXPECT_EQ(Text(*d, "l_risiko_anzahl"), QString());
    d->AddGesundheitsfragen();
    // Two required less one attached leaves one, so the OK label stays hidden.
    EXPECT_EQ(Text(*d, "l_gesundheit_anzahl"), QStringLiteral("Anzahl der fehlenden Dokument: 1"));
    EXPECT_FALSE(Present(*d, "l_gesundheit_ok"));
    // With the risk form in place, the health check is now the one that holds the mail back.
    d->SendClicked();
    EXPECT_TRUE(messages.lastText().startsWith(QStringLiteral("Für die Personen mit einem Mitwirkungsanteil von 100%")));
    // The log has not been cleared in this test, so this covers both refused attempts: neither
    // reached the server.
    EXPECT_TRUE(Calls(QStringLiteral("PrepareEmail")).isEmpty());

    chosen = {File(QStringLiteral("g2.pdf")), File(QStringLiteral("g3.pdf"))};
    d->AddGesundheitsfragen();
    EXPECT_TRUE(Present(*d, "l_gesundheit_ok"));
    EXPECT_EQ(Text(*d, "l_gesundheit_anzahl"), QString());
    d->AddGesundheitsfragen();   // more than required never blocks
    EXPECT_TRUE(Present(*d, "l_gesundheit_ok"));

    // Removing keeps the generated document and shows what is missing again.
    messages.answer(MsgButton::Yes);
    // Asks for confirmation first, which is why the Yes is scripted before the call. All forms
    // added by hand go, while the required numbers 1 and 2 stay in force.
    d->RemoveAllAttachments();
    EXPECT_EQ(messages.lastText(), QStringLiteral("Sollen alle manuell hinzugefügten Anhänge entfernt werden?"));
    ASSERT_EQ(d->vt_AdditionalDocuments.recordCount(), 1);
    EXPECT_EQ(d->vt_AdditionalDocuments[QStringLiteral("Typ_TXT")].asString(), QStringLiteral("ANTRAG"));
    EXPECT_EQ(Text(*d, "l_risiko_anzahl"), QStringLiteral("Anzahl der fehlenden Dokument: 1"));
    EXPECT_EQ(Text(*d, "l_gesundheit_anzahl"), QStringLiteral("Anzahl der fehlenden Dokument: 2"));

    // The health files are added first and the risk form last, on purpose: the order of sending
    // checked below is a different one.
    chosen = {File(QStringLiteral("g1.pdf")), File(QStringLiteral("g2.pdf")), File(QStringLiteral("risiko2.pdf"))};
    d->AddGesundheitsfragen();
    d->AddGesundheitsfragen();
    d->AddRisikoErgaenzungsBogen();
    d->SendClicked();
    ASSERT_EQ(Calls(QStringLiteral("PrepareEmail")).size(), 1) << messages.lastText().toStdString();
    EXPECT_FALSE(Args(QStringLiteral("PrepareEmail")).at(5).toBool());
    // Attachments go out by kind, the application first, then risk, then health, and not in the
    // order they were added.
    EXPECT_EQ(AttachmentNames(), (QStringList{QStringLiteral("Antrag 4711.pdf"), QStringLiteral("risiko2.pdf"),
                                              QStringLiteral("g1.pdf"), QStringLiteral("g2.pdf")}));
    EXPECT_EQ(d->result(), QDialog::Accepted);
}

TEST_F(EmailDaten, QueueRowIsFilledAndNothingIsSent)
{
    auto d = Dialog();
    // Switches off the dialog's messages, so that a mass run is not stopped by one; the empty
    // message list at the end checks it.
    d->WithMessage = false;
    d->setPfadAttach(File(QStringLiteral("Dokument.pdf")));
    d->SendAllgemeineEmail(QStringLiteral("004_Vertragsbestimmungen"));
    // Leaves out the calls of the preparation, so the empty log below speaks for
    // StartSendEMail(true) alone.
    ClearCalls();
    MemTable& q = module->mt_erzeugte_dokumente;
    // The caller owns the row: append() opens it, StartSendEMail(true) only fills its fields, and
    // post() below completes it.
    q.append();
    ASSERT_TRUE(d->StartSendEMail(true));
    EXPECT_TRUE(server->calls().isEmpty());
    q.post();
    EXPECT_EQ(q[QStringLiteral("Antrag_ID")].asLargeInt(), antragID);
    EXPECT_TRUE(q[QStringLiteral("Email_Versand")].asBoolean());
    EXPECT_EQ(q[QStringLiteral("Email_Empfaenger")].asString(), QStringLiteral("erika@example.org"));
    // The definition is the same one that carries the server's copy in the Kunden rows above. Here
    // it was prepared by SendAllgemeineEmail(), so the preparing method decides about the copy,
    // not the definition ID.
    EXPECT_EQ(q[QStringLiteral("Email_EmpfaengerCC")].asString(), QString()) << "only the contract-terms mail keeps the server's copy";
    EXPECT_EQ(q[QStringLiteral("Email_Betreff")].asString(), QStringLiteral("Ihre Vertragsbestimmungen"));
    EXPECT_TRUE(q[QStringLiteral("Email_Body")].asString().contains(QStringLiteral("Guten Tag Erika Muster,<br>"))) << q[QStringLiteral("Email_Body")].asString().toStdString();
    // The queue row keeps the path from PfadAttach(), whereas the document list shows only the
    // file name, Dokument.pdf.
    EXPECT_EQ(q[QStringLiteral("Email_Anhang")].asString(), d->PfadAttach());
    EXPECT_EQ(q[QStringLiteral("Email_ID")].asString(), QStringLiteral("004_Vertragsbestimmungen"));
    EXPECT_TRUE(messages.texts().isEmpty());
    // The document of a definition is labelled as a document, not as an application.
    ASSERT_EQ(d->vt_AdditionalDocuments.recordCount(), 1);
    // The label depends on the preparing method: the same kind of attachment is called ANTRAG
    // after SendAntragEmail().
    EXPECT_EQ(d->vt_AdditionalDocuments[QStringLiteral("Typ_TXT")].asString(), QStringLiteral("DOKUMENT"));
    EXPECT_EQ(d->vt_AdditionalDocuments[QStringLiteral("Bezeichnung")].asString(), QStringLiteral("Dokument.pdf"));
}

TEST_F(EmailDaten, RefusedSendKeepsTheDialogOpen)
{
    auto d = Dialog();
    d->SendAntragEmail();
    // Needed for the isVisible() checks: on a dialog that was never shown, they could not tell
    // whether it stayed open.
    d->show();
    AddFault(QStringLiteral("PrepareEmail"), 1, QStringLiteral("false"));
    d->SendClicked();
    EXPECT_TRUE(d->isVisible());
    EXPECT_NE(d->result(), QDialog::Accepted);
    // Two messages are expected, the cause first and the general failure last; ASSERT guards the
    // access to index 0.
    ASSERT_GE(messages.texts().size(), 2);
    EXPECT_TRUE(messages.texts().at(0).startsWith(QStringLiteral("Fehler beim Versenden der Email: ")));
    EXPECT_EQ(messages.lastText(), QStringLiteral("Beim Versenden der E-Mail ist ein Fehler aufgetreten!"));

    // The refusal covered only the first call. The same dialog sends on the second click without
    // being prepared again, so its fields must survive a failed attempt.
    d->SendClicked();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), QDialog::Accepted);
}

TEST_F(EmailDaten, PreparationsAndTheirErrors)
{
    {
        // Blanks count as no address, and the preparation stops before asking the server. The
        // record keeps this value for the blocks below, where the courtage mail is prepared all
        // the same.
        SetField(antrag, "email", QStringLiteral("   "));
        auto d = Dialog();
        EXPECT_FALSE(d->SendKundenEmail());
        EXPECT_TRUE(Calls(QStringLiteral("GetEmail")).isEmpty());
    }
    {
        auto d = Dialog();
        // The fourth argument is the error text of the server; it has to appear in the message
        // after the dialog's own introduction.
        AddFault(QStringLiteral("GetEmail"), 1, QStringLiteral("error"), QStringLiteral("Leitung gestört"));
        EXPECT_FALSE(d->SendCourtageEmail());
        EXPECT_TRUE(messages.lastText().startsWith(QStringLiteral("Fehler beim Versenden der Courtage-Email: ")));
        EXPECT_TRUE(messages.lastText().contains(QStringLiteral("Leitung gestört")));
    }
    {
        auto d = Dialog();
        // This time GetEmail goes through: title and button caption are those of the courtage
        // mail, and the subject carries the member number RN100200.
        ASSERT_TRUE(d->SendCourtageEmail());
        EXPECT_EQ(d->windowTitle(), QStringLiteral("E-Mail an Courtage"));
        EXPECT_EQ(Child<QPushButton>(d.get(), QStringLiteral("b_senden"))->text(), QStringLiteral("E-Mail versenden"));
        EXPECT_EQ(Child<QLineEdit>(d.get(), QStringLiteral("e_betreff"))->text(), QStringLiteral("Courtage zu Vertrag RN100200"));
        EXPECT_TRUE(Child<QTextBrowser>(d.get(), QStringLiteral("hv_body"))->isHidden()) << "a plain body stays in the editor";
    }
}

}  // namespace
