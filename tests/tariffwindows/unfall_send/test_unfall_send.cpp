// The accident window's last steps against the reference server: a broker's whole way
// to a transmitted and mailed application, the same way with each server call failing,
// the checks before an application leaves, the outcomes of a transmission, and the PDF
// documents by kind and reason of issue.
#include <ostream>
#include "unfall_send_fixture.h"
#include "support/waits.h"

#include "platform/widgets/reportdesigner.h"
#include "tariffwindows/tarif_window_common.h"

#include <QDate>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace zl24;
using namespace zl24::test;

namespace {

// Checked from both sides: the undisturbed transmission must show this text, and the runs with a
// failing server call must not.
const QString kErfolg = QStringLiteral("Die E-Mail wurde erfolgreich versendet!");

// Clicks a button of the mail window.
void ClickMail(Tf_email_daten* f, const char* name)
{
    auto* b = f->findChild<QPushButton*>(QString::fromLatin1(name));
    // The failed assertion returns from this helper, so no click goes to a null pointer. The
    // calling test itself carries on.
    ASSERT_NE(b, nullptr) << name;
    QTest::mouseClick(b, Qt::LeftButton);
}

// The mail window's send button ("Antrag übermitteln" in this window).
QPushButton* SendButton(Tf_email_daten* f)
{
    // Searches by caption, not by object name, and takes the first match. When no button has the
    // caption the result is null, so callers that cannot rely on it test the pointer before they
    // click.
    for (QPushButton* b : f->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Antrag übermitteln"))
            return b;
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------
// The whole way

TEST_F(UnfallSendTest, BrokerTransmitsTheApplicationAndTheMailGoesOut)
{
    QStringList waits;
    auto show = dm_start->loadingMessage.show;
    // Wraps the existing callback: each wait text is recorded and then handed on, so the window
    // behaves as usual. The wrapper refers to the local list, which is why the old callback is put
    // back further down before that list goes out of scope.
    dm_start->loadingMessage.show = [&waits, show](const QString& t) {
        waits << t;
        show(t);
    };
    CompleteApplication();
    // A fatal failure inside a helper ends the helper but not the test. This line stops the test
    // here, so that later failures are not reported for an application that was never completed.
    ASSERT_FALSE(HasFatalFailure());
    // Preparing the application already talks to the server and may raise messages. Emptying both
    // records lets the exact counts below refer to the transmission alone.
    ClearCalls();
    messages.clear();

    bool mailShown = false;
    // The handler has to be in place before the click, since the mail window is modal and comes up
    // in the course of the transmission that the click starts.
    OnModal<Tf_email_daten>([&](Tf_email_daten* f) {
        mailShown = true;
        QPushButton* send = SendButton(f);
        ASSERT_NE(send, nullptr);
        QTest::mouseClick(send, Qt::LeftButton);
    });
    Click(QStringLiteral("b_antragUebermitteln"));
    // Waits for two things: the mail window was seen, and no modal window is open any more. The
    // second alone would already hold before the mail window appears.
    ASSERT_TRUE(WaitFor([&] { return mailShown && !QApplication::activeModalWidget(); }));
    dm_start->loadingMessage.show = show;
    EXPECT_TRUE(messages.texts().contains(kErfolg)) << messages.texts().join(u'|').toStdString();
    EXPECT_TRUE(waits.contains(QStringLiteral("Übermittle Antrag")));
    EXPECT_TRUE(waits.contains(QStringLiteral("Erstelle PDF")));
    EXPECT_FALSE(w->GetLoadingMessageVisible());

    // The server stored the application sent by route 1 with a ten-digit client code.
    const QJsonArray send = Calls(QStringLiteral("SendAntrag"));
    ASSERT_EQ(send.size(), 1);
    // The fifth argument is the route. This button sends 1, while "Antrag als PDF" sends 2 for the
    // same call.
    EXPECT_EQ(Arg(send[0], 4).toInt(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]{10}$")).match(Arg(send[0], 5).toString()).hasMatch())
        << Arg(send[0], 5).toString().toStdString();
    // A positive number shows that the record exists on the server. It is used below to read back
    // the stored application and its mails, so the checks cover what arrived and not what the
    // window holds.
    const qint64 id = dm->CurAntragID;
    ASSERT_GT(id, 0);
    EXPECT_TRUE(Calls(QStringLiteral("DelAntrag")).isEmpty());

    DataSetListPtr stored = dm_start->Server().GetAntrag(mtRN24, id);
    ASSERT_TRUE(stored);
    MemTable& a = stored->tableByName(QStringLiteral("Antrag"));
    MemTable& l = stored->tableByName(QStringLiteral("Leistungen"));
    a.first();
    EXPECT_EQ(a.fieldByName(QStringLiteral("name")).asString(), QStringLiteral("Muster"));
    EXPECT_EQ(a.fieldByName(QStringLiteral("vorname")).asString(), QStringLiteral("Erika"));
    EXPECT_EQ(a.fieldByName(QStringLiteral("iban")).asString(), kDemoIban);
    const double jahr = Antrag()[QStringLiteral("GesamtsummeJahr")].asFloat();
    // Half a cent of tolerance absorbs the rounding of floating-point values, yet still catches a
    // premium that is off by one cent.
    EXPECT_NEAR(a.fieldByName(QStringLiteral("GesamtsummeJahr")).asFloat(), jahr, 0.005);
    QStringList persons;
    for (l.first(); !l.eof(); l.next())
        persons << l.fieldByName(QStringLiteral("vorname")).asString() + u' ' + l.fieldByName(QStringLiteral("name")).asString();
    EXPECT_EQ(persons, (QStringList{QStringLiteral("Erika Muster"), QStringLiteral("Max Muster")}));

    // The application's PDF, named by the order number, holds applicant, persons and premium.
    const QString auftrag = Antrag()[QStringLiteral("Auftragsnummer")].asString();
    ASSERT_FALSE(auftrag.isEmpty());
    const QString pdf = dokumente + u'/' + auftrag + QStringLiteral(".pdf");
    ASSERT_TRUE(QFileInfo(pdf).isFile()) << pdf.toStdString();
    // On this way the PDF is made for the mail and is not opened on the screen. "Antrag als PDF"
    // and "Angebot" do open theirs.
    EXPECT_TRUE(OpenedFiles().isEmpty());
    // Line breaks and runs of blanks become single blanks, so the searches below do not depend on
    // how the text was laid out on the page.
    const QString text = PdfText(pdf).simplified();
    EXPECT_TRUE(text.contains(QStringLiteral("Muster"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Erika")));
    EXPECT_TRUE(text.contains(QStringLiteral("Max")));
    // The euro sign is cut off the displayed amount and the bare number is searched for, because
    // the document need not write the currency in the same way as the field.
    EXPECT_TRUE(text.contains(Antrag()[QStringLiteral("GesamtsummeJahr")].displayText().remove(QStringLiteral(" €"))))
        << Antrag()[QStringLiteral("GesamtsummeJahr")].displayText().toStdString() << " in " << text.toStdString();

    // The mail of definition 005_Mitgliedsantrag with that PDF as its one attachment.
    const QJsonArray prepare = Calls(QStringLiteral("PrepareEmail"));
    ASSERT_EQ(prepare.size(), 1);
    EXPECT_TRUE(QJsonDocument(prepare[0].toObject().value(QStringLiteral("args")).toArray())
                    .toJson()
                    .contains("005_Mitgliedsantrag"));
    const QJsonArray attach = Calls(QStringLiteral("PrepareAttachment"));
    ASSERT_EQ(attach.size(), 1);
    // The attachment carries the file name alone, without the folder in which the document was
    // stored.
    EXPECT_EQ(Arg(attach[0], 1).toString(), auftrag + QStringLiteral(".pdf"));
    DataSetListPtr mails = dm_start->Server().GetEmailListe(id);
    ASSERT_TRUE(mails && mails->count() > 0);
    MemTable* m = mails->table(0);
    ASSERT_EQ(m->recordCount(), 1);
    m->first();
    EXPECT_EQ(m->fieldByName(QStringLiteral("Status_TXT")).asString(), QStringLiteral("Gesendet"));
}

// The same way with one server call failing: a message, nothing typed lost, no success.
struct FaultCase {
    const char* name;
    const char* method;
    const char* action;
};
// The test framework finds this function by its name and argument and prints the readable case
// name in reports, instead of the raw bytes of the struct.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }


// The fixture is an ordinary test class without parameters, so the parameter interface is mixed in
// here to reuse the same preparation for each case.
class UnfallSendFault : public UnfallSendTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(UnfallSendFault, NothingLostNoSuccessReported)
{
    const FaultCase& c = GetParam();
    const QString method = QString::fromLatin1(c.method);
    CompleteApplication();
    ASSERT_FALSE(HasFatalFailure());
    // A snapshot of the inputs before the failing call. After the failure the same inputs are read
    // again and must match it text for text.
    const QStringList typed = Typed();
    ClearCalls();
    messages.clear();
    AddFault(method, 1, QString::fromLatin1(c.action), QStringLiteral("Testfehler des Servers"));

    // The mail window comes once the record was made and the mail definition could be read
    // (a definition the server refuses leaves an empty mail to the broker).
    // The IBAN check and the transmission come before there is a record.
    const bool vorDemAntrag = method == QLatin1String("CheckIBAN") || method == QLatin1String("SendAntrag");
    // For GetEmail, "error" and "drop" prevent the mail window, while "false" still brings it up
    // with an empty mail. Failures of PrepareEmail, PrepareAttachment and DelAntrag happen once
    // the window is open or closed again, so there it is expected too.
    const bool mailExpected = !vorDemAntrag &&
                              !(method == QLatin1String("GetEmail") && QLatin1String(c.action) != QLatin1String("false"));
    bool mailShown = false;
    if (mailExpected) {
        OnModal<Tf_email_daten>([&](Tf_email_daten* f) {
            mailShown = true;
            // The broker sends; when the mail did not go, the broker gives up.
            if (method != QLatin1String("DelAntrag"))
                if (QPushButton* send = SendButton(f))
                    QTest::mouseClick(send, Qt::LeftButton);
            // After the attempt to send, the window may have closed by itself. It is cancelled
            // only if it is still open, otherwise the modal loop would not end.
            if (f->isVisible())
                ClickMail(f, "b_abbrechen");
        });
    }
    Click(QStringLiteral("b_antragUebermitteln"));
    ASSERT_TRUE(WaitFor([&] { return !QApplication::activeModalWidget(); }));
    EXPECT_EQ(mailShown, mailExpected);

    // Each failure has to reach the user in words, and the loop below rules out an empty message
    // box. The success text must be missing even though part of the way had worked.
    EXPECT_FALSE(messages.texts().isEmpty());
    EXPECT_FALSE(messages.texts().contains(kErfolg)) << messages.texts().join(u'|').toStdString();
    for (const QString& t : messages.texts())
        EXPECT_FALSE(t.trimmed().isEmpty());
    EXPECT_EQ(Typed().join(u'|').toStdString(), typed.join(u'|').toStdString());
    EXPECT_EQ(Personen().recordCount(), 2);
    // The window must forget the number in each case, including the one where the deletion itself
    // failed, so that the application counts as not transmitted.
    EXPECT_EQ(dm->CurAntragID, 0);
    EXPECT_FALSE(w->GetLoadingMessageVisible());
    // A record that was made is asked to go with the client code it was sent with.
    const QJsonArray send = Calls(QStringLiteral("SendAntrag"));
    const QJsonArray del = Calls(QStringLiteral("DelAntrag"));
    if (vorDemAntrag) {
        // A failed call is recorded too. SendAntrag therefore appears once when it is the failing
        // call, and not at all when the IBAN check has already stopped the way.
        EXPECT_EQ(send.size(), method == QLatin1String("SendAntrag") ? 1 : 0);
        EXPECT_TRUE(del.isEmpty());
    } else {
        ASSERT_EQ(send.size(), 1);
        ASSERT_EQ(del.size(), 1);
        // The deletion identifies the record by the client code, the second argument here and the
        // sixth of SendAntrag. A deletion with another code would not match the record just made.
        EXPECT_EQ(Arg(del[0], 1).toString(), Arg(send[0], 5).toString());
    }
    // Nothing went out as sent.
    for (const auto& call : Calls(QStringLiteral("PrepareAttachment")))
        EXPECT_NE(call.toObject().value(QStringLiteral("outcome")).toString(), QStringLiteral("ok"));
}

// Builds three cases per method by joining adjacent string literals: "CheckIBAN" gives the names
// CheckIBAN_error, CheckIBAN_false and CheckIBAN_drop. The last initializer has no trailing comma,
// so the macro can be used like one argument in the list below.
#define FAULTS(m)                                                                                             \
    FaultCase{m "_error", m, "error"}, FaultCase{m "_false", m, "false"}, FaultCase { m "_drop", m, "drop" }
// Six methods with three kinds of failure make 18 cases. The names become part of the test names,
// for which letters, digits and underscores are allowed.
INSTANTIATE_TEST_SUITE_P(Calls, UnfallSendFault,
                         ::testing::Values(FAULTS("CheckIBAN"), FAULTS("SendAntrag"), FAULTS("GetEmail"), FAULTS("PrepareEmail"),
                                           FAULTS("PrepareAttachment"), FAULTS("DelAntrag")),
                         [](const auto& info) { return std::string(info.param.name); });
#undef FAULTS

// ---------------------------------------------------------------------------------
// Checks before an application leaves

struct CheckCase {
    const char* name;
    // Runs between edit and post of both tables, so a case may write fields directly. It starts
    // from a complete application and needs to spoil only what it is about.
    std::function<void(MemTable& antrag, MemTable& makler)> change;
    const char* message;   // nullptr: the checks pass
    const char* focus;     // the editor that has the focus afterwards (nullptr: not checked)
};
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }


class UnfallSendCheck : public UnfallSendTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(UnfallSendCheck, ApplicationAsPdf)
{
    const CheckCase& c = GetParam();
    CompleteApplication();
    ASSERT_FALSE(HasFatalFailure());
    MemTable& makler = dm_start->Maklerdaten;
    // Both tables are put into edit mode before the change and posted after it, because the case
    // decides which of them it writes to. The window's checks then see stored values and not a
    // pending edit.
    Antrag().edit();
    makler.edit();
    c.change(Antrag(), makler);
    Antrag().post();
    makler.post();
    ClearCalls();
    messages.clear();
    Click(QStringLiteral("b_antragPdf"));

    const QJsonArray send = Calls(QStringLiteral("SendAntrag"));
    if (!c.message) {
        EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'|').toStdString();
        ASSERT_EQ(send.size(), 1);
        // Passing the checks has four visible effects: the application is sent by route 2, it gets
        // a number, its PDF is opened once, and the SEPA date is set to the current day.
        EXPECT_EQ(Arg(send[0], 4).toInt(), 2);
        EXPECT_GT(dm->CurAntragID, 0);
        EXPECT_EQ(OpenedFiles().size(), 1);
        EXPECT_EQ(Antrag()[QStringLiteral("SEPA_Datum")].asDateTime(), Date());
        return;
    }
    EXPECT_EQ(messages.lastText(), QString::fromUtf8(c.message));
    // A failed check must stop the way before anything leaves: no call to the server and no
    // document on the screen.
    EXPECT_TRUE(send.isEmpty());
    EXPECT_TRUE(OpenedFiles().isEmpty());
    if (c.focus)
        EXPECT_EQ(w->focusWidget() ? w->focusWidget()->objectName() : QString(), QString::fromLatin1(c.focus));
}

namespace {
void Set(MemTable& t, const char* f, const QVariant& v) { t.fieldByName(QString::fromLatin1(f)).setValue(v); }
// Sets the field to null. Set with an empty text is used for text fields, while dates have no
// empty text and need this instead.
void Clear(MemTable& t, const char* f) { t.fieldByName(QString::fromLatin1(f)).clear(); }
}  // namespace

// Where two entries are missing, the message names one, and that shows the order of the checks:
// the start of the contract comes before the name, the name before the town, and the account
// holder before the IBAN. A changed order would change which field is named and focused.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnfallSendCheck,
    ::testing::Values(
        CheckCase{"Complete", [](MemTable&, MemTable&) {}, nullptr, nullptr},
        CheckCase{"OnlyBirthDateMissing", [](MemTable& a, MemTable&) { Clear(a, "geburtsdatum"); },
                  "Für den Antragsteller fehlt die folgende Pflichtangabe: Geburtsdatum", "e_geburtsdatum"},
        CheckCase{"NameAndStartMissingNamesTheStart",
                  [](MemTable& a, MemTable&) {
                      // The blank name alone would also be worth a message, but the missing start
                      // is reported first. The case thereby fixes the order of the two.
                      Set(a, "name", QStringLiteral("  "));
                      Clear(a, "vertragsbeginn");
                  },
                  "Für den Antragsteller fehlt die folgende Pflichtangabe: Vertragsbeginn", nullptr},
        CheckCase{"TownAndNameMissingNamesTheName",
                  [](MemTable& a, MemTable&) {
                      Set(a, "ort", QString());
                      Set(a, "name", QString());
                  },
                  "Für den Antragsteller fehlt die folgende Pflichtangabe: Name", "e_name"},
        CheckCase{"FirmNeedsNoFirstNameNorBirthDate",
                  [](MemTable& a, MemTable&) {
                      // With this value the applicant is treated as a firm, for which the first
                      // name and the birth date are no longer mandatory. Both are emptied, and the
                      // checks must still pass.
                      Set(a, "Geschlecht", 3);
                      Set(a, "vorname", QString());
                      Clear(a, "geburtsdatum");
                  },
                  nullptr, nullptr},
        CheckCase{"SepaWithoutIbanAndHolderNamesTheHolder",
                  [](MemTable& a, MemTable&) {
                      Set(a, "iban", QString());
                      Set(a, "kontoinhaber", QString());
                  },
                  "Für die Zahlart SEPA fehlt die folgende Pflichtangabe: Kontoinhaber", "e_kontoinhaber"},
        CheckCase{"SepaWithWrongIban", [](MemTable& a, MemTable&) { Set(a, "iban", QStringLiteral("DE03120300000000202051")); },
                  "Die Prüfziffer der IBAN DE03120300000000202051 ist falsch.", nullptr},
        CheckCase{"TransferNeedsNoIban",
                  [](MemTable& a, MemTable&) {
                      // With payment by transfer the bank details are not looked at, so the empty
                      // IBAN and holder must not raise the SEPA messages of the cases above.
                      Set(a, "Zahlweise", 1);
                      Set(a, "Zahlart", 1);
                      Set(a, "iban", QString());
                      Set(a, "kontoinhaber", QString());
                  },
                  nullptr, nullptr},
        CheckCase{"ChangeWithoutMemberNumber", [](MemTable& a, MemTable&) { Set(a, "Antragsart", 2); },
                  "Es wurde keine Mitgliedsnummer angegeben!", "e_Mitgliedsprefix"},
        CheckCase{"FormerInsurerNotAnswered", [](MemTable& a, MemTable&) { Set(a, "VorversicherungNichtZahlung", 0); },
                  "Geben Sie bitte an, ob der Vorversicherer aufgrund von Nichtzahlung gekündigt hat!", nullptr},
        CheckCase{"PolicyByMailWithoutAddress",
                  [](MemTable& a, MemTable&) {
                      Set(a, "IstPolicenversandPerEmail", 1);
                      Set(a, "email", QString());
                  },
                  "Soll die Police per Email versendet werden, so ist die Email-Adresse des Antragstellers anzugeben!",
                  "e_email"},
        CheckCase{"NoHouseNumber", [](MemTable& a, MemTable&) { Set(a, "Adresse", QStringLiteral("Lindenweg")); },
                  "Für den Antragsteller muss eine Hausnummer angegeben werden!", nullptr},
        CheckCase{"BrokerWithoutVmNr", [](MemTable&, MemTable& m) { Set(m, "VM_Nr", QStringLiteral("  ")); },
                  "Ohne VM-Nummer kann der Antrag nicht generiert werden. Bitte prüfen Sie die Maklerdaten!", nullptr},
        CheckCase{"CustomerWithoutVmNr",
                  [](MemTable&, MemTable& m) {
                      // The number of the intermediary is demanded from brokers. With this type in
                      // the broker data its absence is accepted, although the case before shows
                      // that even a text of blanks is refused for a broker.
                      Set(m, "Typ", 2);
                      Set(m, "VM_Nr", QString());
                  },
                  nullptr, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------
// Outcomes of a transmission

TEST_F(UnfallSendTest, CancelledMailOfANewApplicationDeletesItsRecord)
{
    CompleteApplication();
    ASSERT_FALSE(HasFatalFailure());
    ClearCalls();
    OnModal<Tf_email_daten>([](Tf_email_daten* f) {
        // When the mail window opens, the record and the PDF already exist. Cancelling therefore
        // has something to undo, and this is why a deletion must follow.
        EXPECT_EQ(f->definitionID(), QStringLiteral("005_Mitgliedsantrag"));
        EXPECT_GT(f->AntragID, 0);
        EXPECT_TRUE(QFileInfo(f->PfadAttach()).isFile());
        ClickMail(f, "b_abbrechen");
    });
    Click(QStringLiteral("b_antragUebermitteln"));
    ASSERT_TRUE(WaitFor([] { return !QApplication::activeModalWidget(); }));
    const QJsonArray send = Calls(QStringLiteral("SendAntrag"));
    const QJsonArray del = Calls(QStringLiteral("DelAntrag"));
    ASSERT_EQ(send.size(), 1);
    ASSERT_EQ(del.size(), 1);
    // The record is withdrawn by the same client code with which it was sent, and the server
    // confirms it.
    EXPECT_EQ(Arg(del[0], 1).toString(), Arg(send[0], 5).toString());
    EXPECT_EQ(del[0].toObject().value(QStringLiteral("outcome")).toString(), QStringLiteral("ok"));
    EXPECT_EQ(dm->CurAntragID, 0);

    // The next transmission registers the application anew, with a new code.
    ClearCalls();
    // The second run sends the mail instead of cancelling. It shows that the cancelled attempt
    // left the window able to transmit.
    OnModal<Tf_email_daten>([](Tf_email_daten* f) { QTest::mouseClick(SendButton(f), Qt::LeftButton); });
    Click(QStringLiteral("b_antragUebermitteln"));
    ASSERT_TRUE(WaitFor([] { return !QApplication::activeModalWidget(); }));
    EXPECT_GT(dm->CurAntragID, 0);
    // The first code was copied into send before the calls were cleared, so both can be compared.
    // Reusing the old code would tie the new application to a record that was deleted.
    EXPECT_NE(Arg(Calls(QStringLiteral("SendAntrag"))[0], 5).toString(), Arg(send[0], 5).toString());
}

TEST_F(UnfallSendTest, CancelledMailOfAnApplicationWithAnIdDeletesNothing)
{
    CompleteApplication();
    ASSERT_FALSE(HasFatalFailure());
    // "Antrag als PDF" sends the application by route 2 and gives it a number. The transmission
    // below thus starts with an existing id, which is the difference from the test above.
    Click(QStringLiteral("b_antragPdf"));
    const qint64 vorher = dm->CurAntragID;
    ASSERT_GT(vorher, 0);
    ClearCalls();
    OnModal<Tf_email_daten>([](Tf_email_daten* f) { ClickMail(f, "b_abbrechen"); });
    Click(QStringLiteral("b_antragUebermitteln"));
    ASSERT_TRUE(WaitFor([] { return !QApplication::activeModalWidget(); }));
    EXPECT_TRUE(Calls(QStringLiteral("DelAntrag")).isEmpty());
    // The transmission received a higher number of its own, and the cancel leaves it in place.
    // Deletion after a cancelled mail is reserved for applications that had no number before.
    EXPECT_GT(dm->CurAntragID, vorher);
}

TEST_F(UnfallSendTest, RefusalIsShownWithItsReason)
{
    CompleteApplication();
    ASSERT_FALSE(HasFatalFailure());
    const QString reason = QStringLiteral("Der Vermittler ist gesperrt.");
    // Both buttons must react alike to a refusal: one message made of the fixed sentence, a line
    // break and the server's reason, no number kept and no mail prepared. The fault is set again
    // for each button.
    for (const char* button : {"b_antragUebermitteln", "b_antragPdf"}) {
        messages.clear();
        ClearCalls();
        AddFault(QStringLiteral("SendAntrag"), 1, QStringLiteral("false"), reason);
        Click(QString::fromLatin1(button));
        EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("Fehler beim Übertragen des Antrages!\n") + reason})
            << button;
        EXPECT_EQ(dm->CurAntragID, 0);
        EXPECT_TRUE(Calls(QStringLiteral("PrepareEmail")).isEmpty());
    }

    // An error of the call is shown by the module; "Antrag als PDF" adds that the
    // transmission failed, without a reason from an earlier refusal.
    messages.clear();
    AddFault(QStringLiteral("SendAntrag"), 1, QStringLiteral("error"), QStringLiteral("Datenbank weg"));
    Click(QStringLiteral("b_antragPdf"));
    ASSERT_EQ(messages.texts().size(), 2) << messages.texts().join(u'|').toStdString();
    EXPECT_TRUE(messages.texts()[0].contains(QStringLiteral("Datenbank weg")));
    // The comparison is for the whole text, so the reason of the refusals in the loop above must
    // not be appended here. A reason kept from an earlier call would show up as a second line.
    EXPECT_EQ(messages.texts()[1], QStringLiteral("Fehler beim Übertragen des Antrages!"));
}

TEST_F(UnfallSendTest, MissingTemplateIsNamedAndTheNewRecordGoes)
{
    CompleteApplication();
    ASSERT_FALSE(HasFatalFailure());
    // Taking the template away makes the PDF step fail while the server calls still work, which
    // separates this case from the server faults.
    ASSERT_TRUE(QFile::remove(vorlagen + QStringLiteral("/Vorlage_Antrag_RN24.fr3")));
    const QString named = QStringLiteral("Fehler beim Erzeugen der PDF: Die Vorlage \"Vorlage_Antrag_RN24.fr3\" ist nicht vorhanden.");

    // "Antrag übermitteln": sent, no PDF, the record deleted again, no mail.
    ClearCalls();
    messages.clear();
    Click(QStringLiteral("b_antragUebermitteln"));
    EXPECT_EQ(messages.texts(), QStringList{named});
    // On this way the PDF is made after the application was sent. The missing template is noticed
    // when a record already exists, so that record has to be withdrawn with the code it was sent
    // with.
    ASSERT_EQ(Calls(QStringLiteral("SendAntrag")).size(), 1);
    ASSERT_EQ(Calls(QStringLiteral("DelAntrag")).size(), 1);
    EXPECT_EQ(Arg(Calls(QStringLiteral("DelAntrag"))[0], 1).toString(), Arg(Calls(QStringLiteral("SendAntrag"))[0], 5).toString());
    EXPECT_TRUE(Calls(QStringLiteral("GetEmail")).isEmpty());
    EXPECT_EQ(dm->CurAntragID, 0);

    // "Antrag als PDF": nothing is sent.
    ClearCalls();
    messages.clear();
    Click(QStringLiteral("b_antragPdf"));
    EXPECT_EQ(messages.texts(), QStringList{named});
    // "Antrag als PDF" reports the same fault before it contacts the server, so there is no record
    // to delete.
    EXPECT_TRUE(Calls(QStringLiteral("SendAntrag")).isEmpty());
}

TEST_F(UnfallSendTest, OfferIsPrintedWithoutChecksAndWithoutServer)
{
    ClearCalls();
    Click(QStringLiteral("b_weiter"));
    // The answer is laid down before the person is entered, so that a question raised by the entry
    // finds it ready and does not hold up the test.
    messages.answer(MsgButton::Yes);
    EnterPerson(QStringLiteral("01.02.1980"), QStringLiteral("Bürokauffrau"), QStringLiteral("100"), QStringLiteral("50"));
    Click(QStringLiteral("b_uebersicht"));
    ASSERT_EQ(Pages()->currentIndex(), 2);
    ClearCalls();
    Click(QStringLiteral("b_angebot"));
    const QString auftrag = Antrag()[QStringLiteral("Auftragsnummer")].asString();
    ASSERT_FALSE(auftrag.isEmpty());
    // An offer shares the order number with the application but puts "AN_" in front of it. The two
    // documents can therefore lie in the same folder without replacing each other.
    const QString pdf = dokumente + QStringLiteral("/AN_") + auftrag + QStringLiteral(".pdf");
    EXPECT_TRUE(QFileInfo(pdf).isFile());
    EXPECT_EQ(OpenedFiles(), QStringList{pdf});
    EXPECT_TRUE(Calls(QStringLiteral("SendAntrag")).isEmpty());
    // The order number stays for the application.
    Click(QStringLiteral("b_angebot"));
    // Printing again must not draw a new number, otherwise the first offer and the later
    // application would no longer belong together.
    EXPECT_EQ(Antrag()[QStringLiteral("Auftragsnummer")].asString(), auftrag);
}

// "Angebot" started again while the offer is made and opened (a second start, as from a
// menu, while the program opens the file): one offer is made and opened.
TEST_F(UnfallSendTest, OfferStartedAgainWhileItRunsIsMadeAndOpenedOnce)
{
    Click(QStringLiteral("b_weiter"));
    messages.answer(MsgButton::Yes);
    EnterPerson(QStringLiteral("01.02.1980"), QStringLiteral("Bürokauffrau"), QStringLiteral("100"), QStringLiteral("50"));
    Click(QStringLiteral("b_uebersicht"));
    ASSERT_EQ(Pages()->currentIndex(), 2);
    auto* b = C<QPushButton>(QStringLiteral("b_angebot"));
    ASSERT_NE(b, nullptr);
    // Static, because the opener below captures nothing and still has to reach the button. It is
    // set anew right away, so nothing is carried over from an earlier run of the test.
    static QPushButton* again = nullptr;
    again = b;
    OpenedFiles().clear();
    // Replaces the recording opener by one that records the target and, in the middle of opening,
    // starts the offer a second time. That is the moment at which the first run has not returned
    // yet.
    Shell::setOpener([](const QString& target) {
        OpenedFiles() << target;
        // The pointer is taken and set to null in one step, so the restart happens once. Without
        // that, an offer made twice would open twice, click again and recurse without end. The
        // signal is emitted directly, since a mouse click would do nothing on a disabled button.
        if (QPushButton* button = std::exchange(again, nullptr))
            Q_EMIT button->clicked(false);
        return true;
    });
    Click(QStringLiteral("b_angebot"));
    // The null pointer proves that the opener ran and the second start took place. Otherwise the
    // single entry in the list below would prove nothing.
    EXPECT_EQ(again, nullptr) << "the offer was not opened";
    const QString auftrag = Antrag()[QStringLiteral("Auftragsnummer")].asString();
    ASSERT_FALSE(auftrag.isEmpty());
    EXPECT_EQ(OpenedFiles(), QStringList{dokumente + QStringLiteral("/AN_") + auftrag + QStringLiteral(".pdf")});
    // Puts the usual recording opener back, so later opens are recorded without the restart.
    RecordOpenedFiles();
}

// ---------------------------------------------------------------------------------
// Documents by kind and reason of issue

struct DocCase {
    const char* name;
    TDruckTyp art;
    int grund;
    // Used by the default branch of the test only. Offers and applications have their names
    // written out in full there, which is why their cases leave this and the title empty.
    const char* prefix;   // of the file name; the rest follows from the record
    const char* titel;    // beginning of title and subject
};
void PrintTo(const DocCase& c, std::ostream* os) { *os << c.name; }


class UnfallSendDoc : public UnfallSendTest, public ::testing::WithParamInterface<DocCase> {};

TEST_P(UnfallSendDoc, FileNameTitleAndSubject)
{
    const DocCase& c = GetParam();
    Antrag().edit();
    // A fixed order number makes the expected file names and titles predictable. The fields read
    // back after the post are derived from the member number and the reason of issue, so they have
    // to be read after it.
    Antrag()[QStringLiteral("Auftragsnummer")].setValue(QStringLiteral("20260101-12345-67-0800"));
    Antrag()[QStringLiteral("MitgliedsNr")].setValue(QStringLiteral("4711"));
    Antrag()[QStringLiteral("Ausfertigungsgrund")].setAsInteger(c.grund);
    Antrag().post();
    const QString mitglied = Antrag()[QStringLiteral("MitgliedsNrGesamt")].asString();
    const QString grundDokument = Antrag()[QStringLiteral("AusfertigungsgrundDokument")].asString();
    const QString grundAnzeige = Antrag()[QStringLiteral("AusfertigungsgrundAnzeige")].asString();
    QString name, titel;
    switch (c.art) {
    case dtAngebot:
        name = QStringLiteral("AN_20260101-12345-67-0800.pdf");
        titel = QStringLiteral("Angebot Unfallversicherung 20260101-12345-67-0800 - Zelvanto24");
        break;
    case dtAntrag:
        name = QStringLiteral("20260101-12345-67-0800.pdf");
        titel = QStringLiteral("Antrag Unfallversicherung 20260101-12345-67-0800 - Zelvanto24");
        break;
    default:
        // Joins prefix, reason text, a blank and the full member number, and then applies the same
        // cleaning of file names that the documents go through. Characters not allowed in a file
        // name are thus treated alike on both sides.
        name = SafeDokumentName(QString::fromLatin1(c.prefix) + grundDokument + u' ' + mitglied + QStringLiteral(".pdf"));
        titel = QString::fromLatin1(c.titel) + grundAnzeige + QStringLiteral(" - Zelvanto24");
    }
    const QString pfad = rn->GeneratePdf(c.art);
    EXPECT_EQ(pfad, dokumente + u'/' + name);
    ASSERT_TRUE(QFileInfo(pfad).isFile());
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pfad});
    ASSERT_TRUE(info.waitForFinished(kWaitMs));
    const QString out = QString::fromUtf8(info.readAllStandardOutput());
    // The external tool pads its labels to a fixed column, so the blanks after the colon are part
    // of the text searched for and must not be shortened.
    EXPECT_TRUE(out.contains(QStringLiteral("Title:           ") + titel)) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Subject:         ") + titel)) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Encrypted:       no"))) << out.toStdString();
    // Making a document must leave this text at its normal value. The report designer empties it
    // for a while, and a change that stuck would alter the documents made afterwards.
    EXPECT_EQ(dm->NichtVorhandenText(), QStringLiteral("im Tarif nicht verfügbar"));
}

// The prefix of a policy's file name depends on the reason of issue: 17 and 18 give "PK-I-", 27
// gives "PK-A-", while 0 and 10 give "PK-P-". The title begins with "Police " in all of these
// cases.
INSTANTIATE_TEST_SUITE_P(
    Kinds, UnfallSendDoc,
    ::testing::Values(DocCase{"Angebot", dtAngebot, 0, "", ""}, DocCase{"Antrag", dtAntrag, 0, "", ""},
                      DocCase{"Begleitschein", dtBegleitschein, 0, "Begleitschein ", "Begleitschein "},
                      DocCase{"PoliceErstausfertigung", dtPolice, 0, "PK-P-", "Police "},
                      DocCase{"PoliceGrund17", dtPolice, 17, "PK-I-", "Police "},
                      DocCase{"PoliceGrund18", dtPolice, 18, "PK-I-", "Police "},
                      DocCase{"PoliceGrund27", dtPolice, 27, "PK-A-", "Police "},
                      DocCase{"PoliceGrund10", dtPolice, 10, "PK-P-", "Police "}),
    [](const auto& info) { return std::string(info.param.name); });

// The application document names each person's death cover with its annual amount, down
// to the smallest: 1,00 EUR and 0,01 EUR are printed as such; a cover without an amount
// shows none.
TEST_F(UnfallSendTest, ApplicationShowsTheDeathCoverAmountDownToOneCent)
{
    CompleteApplication();
    ASSERT_FALSE(HasFatalFailure());
    MemTable& p = Personen();
    p.checkBrowseMode();
    p.first();
    const int gruppe = p[QStringLiteral("gefahrengruppe")].asInteger();
    ASSERT_GE(gruppe, 1);
    // Groups count from 1 and the array from 0. This is a reference into the data module, so an
    // assignment to it changes the rate the calculation uses.
    double& rate = dm->LeistungBeitrag[gruppe - 1].Unfalltod;
    const double vorher = rate;
    const double betragVorher = p[QStringLiteral("unfalltodBetrag")].asFloat();
    // The amount is a divisor in the scaling below, so it must be clearly above zero.
    ASSERT_GT(betragVorher, 0.5);
    const struct {
        const char* name;
        // The new rate is the old one times this amount divided by the former amount. With a
        // former amount of 20, say, a target of 1.0 needs a twentieth of the rate and a target of
        // 0.01 a two-thousandth.
        double betrag;     // the person's death-cover amount the rate is set for
        const char* text;  // what follows the death sum on the person's line; empty: nothing
    } cases[] = {
        {"ein Euro", 1.0, "1,00 EUR"},
        {"ein Cent", 0.01, "0,01 EUR"},
        {"kein Betrag", 0.0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rates scaled so that the person's amount comes out at exactly that.
        rate = vorher * c.betrag / betragVorher;
        // The changed rate takes effect when the amounts are computed again. The cursor is then
        // put back on the first person, whose line is checked in the document.
        dm->RefreshAll();
        p.first();
        // Confirms that the scaling hit the target before the document is judged. A failure here
        // lies in the calculation, one further down in the printing.
        ASSERT_NEAR(p[QStringLiteral("unfalltodBetrag")].asFloat(), c.betrag, 1e-9);
        const QString file = rn->GeneratePdf(dtAntrag);
        ASSERT_FALSE(file.isEmpty()) << messages.texts().join(u'|').toStdString();
        QProcess pdf;
        pdf.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
        ASSERT_TRUE(pdf.waitForFinished(120000) && pdf.exitCode() == 0) << "pdftotext did not read " << file.toStdString();
        const QString text = QString::fromUtf8(pdf.readAllStandardOutput());
        // The first person's line: the death sum of 50.000 EUR, then the amount or nothing
        // (the line goes on with the other column).
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("\\n\\s*Unfalltod\\s+50\\.000 EUR(\\s+(-?[0-9.]+,[0-9]{2} EUR))?"))
                .match(text);
        ASSERT_TRUE(m.hasMatch()) << text.toStdString();
        // The second group is the amount. When the optional part of the pattern does not match,
        // the captured text is empty, which is what the case without an amount expects; a printed
        // "0,00 EUR" would be captured and fail.
        EXPECT_EQ(m.captured(2).toStdString(), c.text) << text.toStdString();
    }
    // The rate belongs to the data module and not to this test, so the original value is restored.
    rate = vorher;
}

TEST_F(UnfallSendTest, DocumentNamesStayOneFileInDokumente)
{
    Antrag().edit();
    // Each slash becomes an underscore, while the points stay: the result is the single name
    // ".._.._ausserhalb_x.pdf". The path can no longer lead out of the document folder.
    Antrag()[QStringLiteral("Auftragsnummer")].setValue(QStringLiteral("../../ausserhalb/x"));
    Antrag().post();
    EXPECT_EQ(rn->GeneratePdf(dtAntrag), dokumente + QStringLiteral("/.._.._ausserhalb_x.pdf"));
    EXPECT_EQ(rn->GeneratePdf(dtAntrag, false, false, QString(), QStringLiteral("../Brief.pdf")),
              dokumente + QStringLiteral("/.._Brief.pdf"));
    // The name ".." contains no slash, yet it denotes the parent folder. It is therefore replaced
    // as a whole by "_".
    EXPECT_EQ(rn->GeneratePdf(dtAntrag, false, false, QString(), QStringLiteral("..")), dokumente + QStringLiteral("/_"));
    // Two of the three names begin with a point and count as hidden on Unix systems, so the
    // listing has to ask for hidden files to find them.
    EXPECT_EQ(QDir(dokumente).entryList(QDir::Files | QDir::Hidden).size(), 3);
    EXPECT_FALSE(QFileInfo::exists(rn->GetLocalModulPath() + QStringLiteral("Brief.pdf")));
    // The kind without a template of its own makes nothing.
    EXPECT_TRUE(rn->GeneratePdf(dtBedingungen).isEmpty());
}

TEST_F(UnfallSendTest, OutputThatCannotBeReplacedGoesToTheSecondName)
{
    Antrag().edit();
    Antrag()[QStringLiteral("Auftragsnummer")].setValue(QStringLiteral("A1"));
    Antrag().post();
    // An older file of that name is replaced.
    const QString erster = rn->GeneratePdf(dtAntrag);
    ASSERT_EQ(erster, dokumente + QStringLiteral("/A1.pdf"));
    EXPECT_EQ(rn->GeneratePdf(dtAntrag), erster);
    // One that cannot be deleted (here a folder of that name) leaves the name to "_1.pdf".
    QFile::remove(erster);
    // Puts a folder with content in the place of the document. A folder that is not empty can
    // neither be removed like a file nor be overwritten by one, and this works without depending
    // on file permissions.
    ASSERT_TRUE(QDir().mkpath(erster + QStringLiteral("/belegt")));
    // The number is placed before the extension, so the fallback is still a PDF by name. The
    // caller gets the path really written and must use it instead of building one from the order
    // number.
    EXPECT_EQ(rn->GeneratePdf(dtAntrag), dokumente + QStringLiteral("/A1_1.pdf"));
    EXPECT_TRUE(QFileInfo(dokumente + QStringLiteral("/A1_1.pdf")).isFile());
}

TEST_F(UnfallSendTest, PasswordProtectsAndAllowsPrintingOnly)
{
    Antrag().edit();
    Antrag()[QStringLiteral("Auftragsnummer")].setValue(QStringLiteral("P1"));
    Antrag().post();
    const QString pfad = rn->GeneratePdf(dtAntrag, false, false, QStringLiteral("01021980"), QStringLiteral("geschuetzt.pdf"));
    ASSERT_EQ(pfad, dokumente + QStringLiteral("/geschuetzt.pdf"));
    // Without the password the text cannot be extracted. The next line then reads the same file
    // with it, which proves that the empty result comes from the protection and not from an empty
    // document.
    EXPECT_TRUE(PdfText(pfad).isEmpty());
    EXPECT_TRUE(PdfText(pfad, QStringLiteral("01021980")).contains(QStringLiteral("P1")));
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {QStringLiteral("-upw"), QStringLiteral("01021980"), pfad});
    ASSERT_TRUE(info.waitForFinished(kWaitMs));
    const QString out = QString::fromUtf8(info.readAllStandardOutput());
    // The password opens the document for reading and printing, while copying, changing and adding
    // notes stay barred even then.
    EXPECT_TRUE(out.contains(QStringLiteral("print:yes copy:no change:no addNotes:no"))) << out.toStdString();
}

TEST_F(UnfallSendTest, CopyGoesIntoTheOfficeFolderOfTheKind)
{
    QTemporaryDir buero;
    dm_start->Pfad_Begleitschein = buero.path();
    Antrag().edit();
    Antrag()[QStringLiteral("MitgliedsNr")].setValue(QStringLiteral("4711"));
    Antrag().post();
    // The third argument asks for the copy. The returned path is still that of the document
    // itself; the copy has the same file name in the folder set above.
    const QString pfad = rn->GeneratePdf(dtBegleitschein, false, true);
    ASSERT_FALSE(pfad.isEmpty());
    EXPECT_TRUE(QFileInfo(buero.path() + u'/' + QFileInfo(pfad).fileName()).isFile());
    // Without the copy nothing lands there.
    QFile::remove(buero.path() + u'/' + QFileInfo(pfad).fileName());
    rn->GeneratePdf(dtBegleitschein);
    EXPECT_TRUE(QDir(buero.path()).isEmpty());
    // The temporary folder is deleted at the end of this test, so the setting must not go on
    // pointing to it.
    dm_start->Pfad_Begleitschein.clear();
}

TEST_F(UnfallSendTest, DesignerOpensOnTheReportWithoutTheNotOfferedText)
{
    rn->GeneratePdf(dtAntrag);
    // The start value is not empty on purpose. If the designer does not open, the handler leaves
    // it as it is and the check for an empty text fails.
    QString inside = QStringLiteral("?");
    OnModal<ReportDesignerDialog>([&](ReportDesignerDialog* d) {
        // The text has to be read while the designer is open, because it is back at its normal
        // value once the call has returned.
        inside = dm->NichtVorhandenText();
        EXPECT_FALSE(d->editedTemplate().pages.empty());
        // Closes the designer without accepting anything, which lets the modal call below return.
        d->done(QDialog::Rejected);
    });
    rn->ShowBerichtsdesigner();
    EXPECT_TRUE(inside.isEmpty());
    EXPECT_EQ(dm->NichtVorhandenText(), QStringLiteral("im Tarif nicht verfügbar"));
}

// ---------------------------------------------------------------------------------
// The IBAN editor takes typing after a plain click into it, behind the country code
// that a new application brings, also when End was pressed after the click.

TEST_F(UnfallSendTest, IbanTakesTypingAfterAPlainClick)
{
    EnterTwoPersonsAndGoToPrintPage();
    ASSERT_FALSE(HasFatalFailure());
    ClickItem(QStringLiteral("rg_Zahlart"), 1);   // SEPA
    // A widget can hold the keyboard focus only in the active window, so the activation is awaited
    // before the focus is checked.
    w->activateWindow();
    ASSERT_TRUE(WaitFor([this] { return QApplication::activeWindow() == w; }));
    ASSERT_EQ(Antrag()[QStringLiteral("iban")].asString(), QStringLiteral("DE"));
    auto* iban = C<DbLineEdit>(QStringLiteral("e_iban"));
    // Two rounds with the same typing: one straight after the click, and one with End pressed in
    // between. Both must place the digits behind the country code.
    for (const bool ende : {false, true}) {
        SCOPED_TRACE(ende ? "click, End" : "click");
        // Puts the bare country code back, otherwise the second round would start with the IBAN
        // completed in the first.
        Antrag().edit();
        Antrag()[QStringLiteral("iban")].setAsString(QStringLiteral("DE"));
        Antrag().post();
        // Takes the focus away first, so that it is the click that brings it. The click lands in
        // the middle of the editor, beyond the short text, which is where a user would hit it.
        iban->clearFocus();
        QTest::mouseClick(iban, Qt::LeftButton, {}, QPoint(iban->width() / 2, iban->height() / 2));
        ASSERT_TRUE(iban->hasFocus());
        if (ende)
            QTest::keyClick(iban, Qt::Key_End);
        KeyText(iban, QStringLiteral("89370400440532013000"));
        // Return hands the typed text to the field. Before that the stored value need not match
        // what the editor shows.
        QTest::keyClick(iban, Qt::Key_Return);
        EXPECT_EQ(Antrag()[QStringLiteral("iban")].asString().remove(u' '), QStringLiteral("DE89370400440532013000"));
        // The editor shows groups of four characters: the 22 characters make five full groups and
        // a last one of two. The stored value is compared without blanks, so it does not matter
        // here whether they are kept in the record.
        EXPECT_EQ(iban->displayText().trimmed(), QStringLiteral("DE89 3704 0044 0532 0130 00"));
    }
}
