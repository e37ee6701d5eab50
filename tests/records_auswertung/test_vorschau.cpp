// The mass run's preconditions and question, and the preview that sends the queue.
#include "records/records_fixture.h"

#include "platform/widgets/dbgrid.h"
#include "platform/widgets/dbnavigator.h"
#include "records/d_massendruck.h"
#include "records/u_auswertung.h"
#include "records/u_auswertung_vorschau.h"
#include "records/u_massentest.h"

#include <QAction>
#include <QCheckBox>
#include <QJsonDocument>
#include <QDeadlineTimer>
#include <QScreen>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>

namespace zl24::test {
namespace {

// Fills the queue table of the records module by hand, opens the preview or the test dialog on it,
// presses the buttons as a clerk would, and then checks the message shown, the queue rows and what
// the test server received. The helpers share that one table: AddRow writes what a mass run would
// leave behind, the preview reads and changes the same rows, and the tests read them again after
// it has closed. ServerMails and NewServerMails look at the other end, the mails stored by the
// server, so a test can compare what a row claims with what went out. Each dialog is driven by a
// handler registered with OnModal before the blocking call that opens it.
class VorschauTest : public RecordsTest {
protected:
    void SetUp() override
    {
        RecordsTest::SetUp();
        LoginAs(kMueller);
        module->TempEmailPause = 0;
    }
    // A queue row as a mass run leaves it: a document and its queued mail.
    QString AddRow(qint64 antragID, const QString& to, bool mail = true)
    {
        MemTable& q = module->mt_erzeugte_dokumente;
        // The path is derived from the application number, so 1000 gives Dokument_1000.pdf, the
        // name a test later expects as the attachment's name on the server. Two rows for the same
        // application would share one file, and sending the first would take the file away from
        // the second.
        const QString file = home->path() + QStringLiteral("/email/Dokument_%1.pdf").arg(antragID);
        QDir().mkpath(home->path() + QStringLiteral("/email"));
        WriteBytes(file, "%PDF-1.4 Dokument " + QByteArray::number(antragID));
        q.append();
        q[QStringLiteral("Filename")].setAsString(file);
        q[QStringLiteral("Anzahl")].setAsInteger(1);
        q[QStringLiteral("Antrag_ID")].setAsInteger(antragID);
        q[QStringLiteral("Email_Versand")].setAsBoolean(mail);
        q[QStringLiteral("EMail_Versendet")].setAsBoolean(false);
        // Two kinds of incomplete row can be made here. With mail false the recipient, subject,
        // body and attachment all stay unset and the row is unticked. With mail true and an empty
        // recipient the row is ticked and complete except for its address, which is the case of a
        // customer without a mail address.
        if (mail) {
            q[QStringLiteral("Email_Empfaenger")].setAsString(to);
            q[QStringLiteral("Email_Betreff")].setAsString(QStringLiteral("Ihr Dokument %1").arg(antragID));
            q[QStringLiteral("Email_Body")].setAsString(QStringLiteral("<p>Guten Tag <b>%1</b></p>").arg(to));
            q[QStringLiteral("Email_Anhang")].setAsString(file);
            q[QStringLiteral("Email_ID")].setAsString(QStringLiteral("005_Mitgliedsantrag"));
        }
        q.post();
        // The path is handed back so that a test can check afterwards whether the file was removed
        // (mail sent) or kept (mail not sent).
        return file;
    }
    // The server's mails of an application, one text each: "id|status|subject|body|attachments".
    QStringList ServerMails(qint64 antragID)
    {
        // The list is fetched anew from the server through the module's own connection, so it
        // shows the stored state and not what the queue table believes. Tests that count server
        // calls clear the record after using this helper.
        DataSetListPtr list = module->Server().GetEmailListe(antragID);
        MemTable* mails = list->table(0);
        QStringList out;
        for (mails->first(); !mails->eof(); mails->next())
            out << QStringLiteral("%1|%2|%3|%4|%5")
                       .arg(mails->fieldByName(QStringLiteral("Email_ID")).asLargeInt())
                       .arg(mails->fieldByName(QStringLiteral("Status_TXT")).asString(),
                            mails->fieldByName(QStringLiteral("Betreff")).asString(),
                            mails->fieldByName(QStringLiteral("Nachricht")).asString())
                       .arg(mails->fieldByName(QStringLiteral("Anzahl_Anhaenge")).asInteger());
        return out;
    }
    // The mails of an application that are not in before, without their ids.
    QStringList NewServerMails(qint64 antragID, const QStringList& before)
    {
        // The whole text is compared, status and attachment count included, so a known mail whose
        // state has changed counts as new too. If before holds "7|Wartet auf Anhang|S|B|0" and the
        // server now gives "7|Gesendet|S|B|1", the result is "Gesendet|S|B|1". Cutting at the
        // first bar is exact because the id in front of it is a number.
        QStringList out;
        for (const QString& m : ServerMails(antragID))
            if (!before.contains(m))
                out << m.section(u'|', 1);
        return out;
    }
    QStringList ServerRecipients()
    {
        // Argument 1 of PrepareEmail is the recipient. The list follows the calls and not the
        // queue rows, so a mail that is tried again can appear twice.
        QStringList out;
        for (const QJsonArray& a : Args(QStringLiteral("PrepareEmail")))
            out << a.at(1).toString();
        return out;
    }
};

// Runs the mass run four times against the same window, each time with a stale row in the queue
// and with No as the prepared answer. The first two cases each break exactly one precondition, the
// last two meet both and reach the question, whose text depends on the test checkbox. In all four
// the run has to stop after a single message, with the old row gone and the queue closed.
TEST_F(VorschauTest, PreconditionsAndTheDeclinedQuestionLeaveTheQueueEmptyAndClosed)
{
    TF_Auswertung w;
    w.Modul = mtRN24;
    w.init();
    MemTable& q = module->mt_erzeugte_dokumente;
    const struct {
        int dokument;
        bool select;
        bool test;
        QString message;
    } cases[] = {
        {0, true, false, QStringLiteral("Sie müssen zunächst ein Dokument auswählen!")},
        {5, false, false, QStringLiteral("Sie müssen zunächst min. einen Vorgang auswählen!")},
        {5, true, false, QStringLiteral("Soll das Vertragsdokument für alle ausgewählten oder gruppierten Vorgänge erzeugt werden?\n\r"
                                        "ACHTUNG, hiermit können auch E-Mail versendet werden!")},
        {5, true, true, QStringLiteral("Sollen die Vertragsdokumente als Test erzeugt und lokal abgelegt werden?\n\r"
                                       "Ablageort und E-Mail-Empfangsadresse können im folgenden Dialog festgelegt werden.")},
    };
    for (const auto& c : cases) {
        AddRow(1000, QStringLiteral("alt@beispiel.de"));   // left over: emptied at the start
        messages.clear();
        server->clearCalls();
        w.DokumentID = c.dokument;
        // The window is shared by all cases, so the selection of the previous one has to go first.
        // Without this the second case would still have row 0 selected from the first and would
        // not get the message about the missing selection.
        w.Grid()->clearSelection();
        if (c.select)
            w.Grid()->setRowSelected(0, true);
        w.findChild<QCheckBox*>(QStringLiteral("cb_test"))->setChecked(c.test);
        messages.answer(MsgButton::No);
        RunMassendruck(w);
        // Exactly one request shows that the run ended at this message and did not go on to a
        // second check or question. It is an assertion because the next line reads the last
        // message.
        ASSERT_EQ(messages.requests().size(), 1u);
        EXPECT_EQ(messages.lastText(), c.message);
        EXPECT_FALSE(q.active());
        // The run leaves the table closed, so it is opened again to count its rows. The next round
        // relies on this too, as its AddRow appends to the open table.
        q.open();
        EXPECT_EQ(q.recordCount(), 0);
        // The document definitions were not asked for, so the run was stopped before it began to
        // work on the chosen document.
        EXPECT_TRUE(server->calls(QStringLiteral("GetDokumentDefinitionen")).isEmpty());
    }
}

// Three ways through the dialog. A chosen folder gets a separator appended and the address loses
// its surrounding blanks. With nothing entered both results stay empty, so no lone separator turns
// an empty folder into the root directory. After a cancel both results stay empty although the
// fields had been filled in.
TEST_F(VorschauTest, TestDialogGivesTheFolderWithASeparatorAndTheRecipient)
{
    const struct {
        QString folder, mail, pfad, empfaenger;
        bool ok;
    } cases[] = {
        {home->path(), QStringLiteral(" test@beispiel.de "), home->path() + QDir::separator(), QStringLiteral("test@beispiel.de"), true},
        {QString(), QString(), QString(), QString(), true},
        {home->path(), QStringLiteral("x@y.de"), QString(), QString(), false},
    };
    for (const auto& c : cases) {
        TF_Vertragsdokument_MassenTest d;
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Parameter für den Test"));
        // Replaces the dialog's folder choice with a fixed answer, so that the click on the button
        // returns at once and opens no further window.
        d.chooseFolder = [&] { return c.folder; };
        QTest::mouseClick(Control<QToolButton>(&d, QStringLiteral("b_pfad")), Qt::LeftButton);
        Control<QLineEdit>(&d, QStringLiteral("ed_email"))->setText(c.mail);
        // The handler has to be registered before exec, which does not return until the dialog is
        // closed. The fields are filled beforehand on the dialog object itself, and only the
        // closing click is left to the handler.
        OnModal<TF_Vertragsdokument_MassenTest>([&](TF_Vertragsdokument_MassenTest* dlg) {
            QTest::mouseClick(Control<QPushButton>(dlg, c.ok ? QStringLiteral("b_ausfuehren") : QStringLiteral("b_abbrechen")),
                              Qt::LeftButton);
        });
        EXPECT_EQ(d.exec(), c.ok ? QDialog::Accepted : QDialog::Rejected);
        // The results are read after exec has returned. The third case is the one that shows they
        // are taken over on acceptance and not while the clerk is typing.
        EXPECT_EQ(d.Pfad, c.pfad);
        EXPECT_EQ(d.EMail_Empfaenger, c.empfaenger);
    }
}

// Three rows go into the preview: one is edited and sent, one is unticked by the clerk, and one
// has no mail at all. Afterwards the server must have got a single mail, with the edited text, and
// just the first row may be marked as sent and have lost its file.
TEST_F(VorschauTest, AnUntickedRowIsNotSentAndSentRowsAreMarked)
{
    const QString first = AddRow(1000, QStringLiteral("erika@beispiel.de"));
    const QString second = AddRow(1001, QStringLiteral("paul@beispiel.de"));
    const QString third = AddRow(1002, QString(), false);   // a failed document: no mail
    server->clearCalls();
    // This registers what to do once the preview is open; nothing in the block runs until
    // ShowAuswertungVorschau is called further down. The rows and the cleared call record must
    // therefore be ready by then, and the checks after that call see the state left by the closed
    // dialog.
    OnModal<TfAntragAuswertungVorschau>([&](TfAntragAuswertungVorschau* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Vorschau der zu versendenden Dokumente"));
        EXPECT_EQ(d->Grid()->columnCaption(QStringLiteral("Email_Versand")), QStringLiteral("E-Mail versenden?"));
        EXPECT_EQ(d->Grid()->rowHeight(0), 100);
        // The body of the current row, as HTML.
        d->Grid()->setCurrentIndex(d->Grid()->model()->index(1, 1));
        EXPECT_TRUE(d->Body()->toPlainText().contains(QStringLiteral("Guten Tag paul@beispiel.de")));
        // The text is edited in a multi-line editor and goes out as edited.
        DbGridView* g = d->Grid();
        const QModelIndex inhalt = g->model()->index(0, g->columnOf(QStringLiteral("Email_Body")));
        g->setCurrentIndex(inhalt);
        g->edit(inhalt);
        auto* editor = g->findChild<QPlainTextEdit*>(QStringLiteral("multiLineEditor"));
        ASSERT_NE(editor, nullptr);
        editor->setPlainText(QStringLiteral("<p>Guten Tag,</p>\n<p>anbei Ihr Dokument.</p>"));
        // Emitting the delegate's commitData signal makes the view write the editor's text into
        // the model, as leaving the cell would. Setting the text alone would change the editor but
        // not the queue row, and the old body would be sent.
        QMetaObject::invokeMethod(g->itemDelegateForIndex(inhalt), "commitData", Q_ARG(QWidget*, editor));
        d->ToggleVersand(1);   // "E-Mail versenden?" off for Paul
        d->ToggleVersand(2);   // a row without a mail stays without
        messages.answer(MsgButton::Yes);
        QTest::mouseClick(Control<QPushButton>(d, QStringLiteral("b_versenden")), Qt::LeftButton);
        EXPECT_EQ(messages.lastText(), QStringLiteral("Die Dokumente wurden erfolgreich per E-Mail versendet")) << messages.texts().join(u'|').toStdString();
        // A second press with the server's mail list failing: the sent row is not asked
        // about again, nothing reaches the server and the send counts as done.
        server->addFault(QStringLiteral("GetEmailListe"), 1, QStringLiteral("error"), QStringLiteral("Liste gestört"));
        // The total over all methods is taken, not the number of one call, so an unchanged value
        // after the second press shows that the server was not contacted in any way.
        const qsizetype callsBefore = server->calls().size();
        messages.clear();
        messages.answer(MsgButton::Yes);
        QTest::mouseClick(Control<QPushButton>(d, QStringLiteral("b_versenden")), Qt::LeftButton);
        EXPECT_EQ(server->calls().size(), callsBefore);
        EXPECT_EQ(messages.lastText(), QStringLiteral("Die Dokumente wurden erfolgreich per E-Mail versendet"));
        server->clearFaults();
        QTest::mouseClick(Control<QPushButton>(d, QStringLiteral("b_schliessen")), Qt::LeftButton);
    });
    // The result is true although the second row was not sent: an unticked row is the clerk's
    // decision and does not count as a failure.
    EXPECT_TRUE(ShowAuswertungVorschau());
    EXPECT_EQ(ServerRecipients(), QStringList{QStringLiteral("erika@beispiel.de")});
    EXPECT_EQ(Args(QStringLiteral("PrepareEmail")).front().at(4).toString(), QStringLiteral("<p>Guten Tag,</p>\n<p>anbei Ihr Dokument.</p>"));
    ASSERT_EQ(Args(QStringLiteral("PrepareAttachment")).size(), 1);
    EXPECT_EQ(Args(QStringLiteral("PrepareAttachment")).front().at(1).toString(), QStringLiteral("Dokument_1000.pdf"));
    MemTable& q = module->mt_erzeugte_dokumente;
    // Values are read by row and column index, which does not depend on where the dialog left the
    // table's current record. Rows 0, 1 and 2 are the three AddRow calls in their order.
    const int versendet = q[QStringLiteral("EMail_Versendet")].index();
    EXPECT_EQ(q.rowValue(0, versendet).toBool(), true);
    EXPECT_EQ(q.rowValue(1, versendet).toBool(), false);
    EXPECT_EQ(q.rowValue(2, q[QStringLiteral("Email_Versand")].index()).toBool(), false);
    EXPECT_FALSE(QFile::exists(first));   // sent: the mailed copy is gone
    EXPECT_TRUE(QFile::exists(second));
    EXPECT_TRUE(QFile::exists(third));
}

// The body column shows a mail's text as the pane beside it does, without the HTML; its
// editor opens on the HTML as it is, and a body left unchanged stays as it was.
TEST_F(VorschauTest, TheBodyCellShowsTheTextAndItsEditorTheHtml)
{
    AddRow(1000, QStringLiteral("erika@beispiel.de"));
    const QString html = QStringLiteral("<font face=\"Arial\">Sehr geehrte Frau Muster,<br><br>anbei Ihre <b>Police</b>.</font>");
    MemTable& q = module->mt_erzeugte_dokumente;
    // The row just appended is still the current record, so it can be edited without locating it
    // first. Its body is replaced by HTML with a font tag, line breaks and bold text, since a
    // plain sentence would look the same in the cell and in the editor.
    q.edit();
    q[QStringLiteral("Email_Body")].setAsString(html);
    q.post();
    OnModal<TfAntragAuswertungVorschau>([&](TfAntragAuswertungVorschau* d) {
        DbGridView* g = d->Grid();
        const QModelIndex inhalt = g->model()->index(0, g->columnOf(QStringLiteral("Email_Body")));
        // The tags are dropped and each line break tag becomes a newline, so the two in a row give
        // the blank line after the salutation.
        EXPECT_EQ(inhalt.data(Qt::DisplayRole).toString(), QStringLiteral("Sehr geehrte Frau Muster,\n\nanbei Ihre Police."));
        EXPECT_EQ(d->Body()->toPlainText().trimmed(), inhalt.data(Qt::DisplayRole).toString());
        // The subject beside it is shown as it is.
        EXPECT_EQ(g->model()->index(0, g->columnOf(QStringLiteral("Email_Betreff"))).data().toString(), QStringLiteral("Ihr Dokument 1000"));
        g->setCurrentIndex(inhalt);
        g->edit(inhalt);
        auto* editor = g->findChild<QPlainTextEdit*>(QStringLiteral("multiLineEditor"));
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->toPlainText(), html);
        // The unchanged text is committed on purpose. Had the editor been opened on the shown text
        // instead of the HTML, this would write the stripped text back and lose the markup; the
        // check after the dialog would then fail.
        QMetaObject::invokeMethod(g->itemDelegateForIndex(inhalt), "commitData", Q_ARG(QWidget*, editor));
        d->accept();
    });
    ShowAuswertungVorschau();
    EXPECT_EQ(q.rowValue(0, q[QStringLiteral("Email_Body")].index()).toString(), html);
}

// The mail is accepted by the server but its attachment is refused. The message must name the
// application, the recipient and the server's own text, and the row and its file must survive so
// that the mail can be sent later.
TEST_F(VorschauTest, AFailedMailIsReportedAndStaysUnsent)
{
    const QString file = AddRow(1000, QStringLiteral("erika@beispiel.de"));
    AddFault(QStringLiteral("PrepareAttachment"), QStringLiteral("error"), QStringLiteral("Speicher voll"));
    OnModal<TfAntragAuswertungVorschau>([&](TfAntragAuswertungVorschau* d) {
        messages.answer(MsgButton::Yes);
        QTest::mouseClick(Control<QPushButton>(d, QStringLiteral("b_versenden")), Qt::LeftButton);
        EXPECT_EQ(messages.lastText(), QStringLiteral("Das Versenden der Dokumente war fehlerhaft\n"
                                                      "Versendet: 0 von 1 E-Mail, nicht versendet: 1.\n"
                                                      "- fehlgeschlagen: 1\n"
                                                      "   Antrag 1000 (erika@beispiel.de): Speicher voll\n"
                                                      "Die Gründe stehen auch in der Spalte \"Fehler\" der Vorschau."));
        // Declining the question sends nothing.
        server->clearCalls();
        // The call record was cleared just before, so any PrepareEmail found afterwards could come
        // only from this second press, which is answered with No.
        messages.answer(MsgButton::No);
        QTest::mouseClick(Control<QPushButton>(d, QStringLiteral("b_versenden")), Qt::LeftButton);
        EXPECT_TRUE(server->calls(QStringLiteral("PrepareEmail")).isEmpty());
        d->reject();
    });
    // The preview was left with reject, and that gives false here. In the tests that close it with
    // accept the result is true even when ticked mails stayed unsent, so the value must not be
    // read as "everything was sent".
    EXPECT_FALSE(ShowAuswertungVorschau());
    MemTable& q = module->mt_erzeugte_dokumente;
    EXPECT_FALSE(q.rowValue(0, q[QStringLiteral("EMail_Versendet")].index()).toBool());
    EXPECT_TRUE(QFile::exists(file));
}

// Ticked rows that were not sent (no recipient, a failed mail) are never reported as a
// success: the message counts what went out and what did not, and says why; each row
// keeps its reason until its mail goes out.
TEST_F(VorschauTest, TheMessageCountsTheMailsThatDidNotGoOutAndSaysWhy)
{
    const QString ohne = QStringLiteral("- ohne Empfänger (für den Vorgang ist keine E-Mail-Adresse hinterlegt): 2");
    const QString spalte = QStringLiteral("Die Gründe stehen auch in der Spalte \"Fehler\" der Vorschau.");
    const struct {
        const char* what;
        QStringList to;                         // one row each; empty: no recipient
        QList<QPair<int, QString>> faults;      // the nth PrepareEmail fails with the text
        QStringList message;                    // after the first press
        // One entry for each row of to, in the same order: whether its mail is out after the first
        // press. The loops below index both lists with the same r, so the two must have the same
        // length.
        QList<bool> sent;
        QStringList again;                      // after a second press without faults
    } cases[] = {
        {"no recipient at all",
         {QString(), QString()},
         {},
         {QStringLiteral("Das Versenden der Dokumente war fehlerhaft"),
          QStringLiteral("Versendet: 0 von 2 E-Mails, nicht versendet: 2."), ohne, spalte},
         {false, false},
         {QStringLiteral("Das Versenden der Dokumente war fehlerhaft"),
          QStringLiteral("Versendet: 0 von 2 E-Mails, nicht versendet: 2."), ohne, spalte}},
        {"4 of 9 not sent",
         {QStringLiteral("k1@beispiel.de"), QStringLiteral("k2@beispiel.de"), QString(), QStringLiteral("k4@beispiel.de"),
          QStringLiteral("k5@beispiel.de"), QStringLiteral("k6@beispiel.de"), QString(), QStringLiteral("k8@beispiel.de"),
          QStringLiteral("k9@beispiel.de")},
         {{2, QStringLiteral("Postfach voll")}, {5, QStringLiteral("Server überlastet")}},
         {QStringLiteral("Das Versenden der Dokumente war fehlerhaft"),
          QStringLiteral("Versendet: 5 von 9 E-Mails, nicht versendet: 4."), ohne,
          QStringLiteral("- fehlgeschlagen: 2"), QStringLiteral("   Antrag 1001 (k2@beispiel.de): Postfach voll"),
          QStringLiteral("   Antrag 1010 (k6@beispiel.de): Server überlastet"), spalte},
         {true, false, false, true, true, false, false, true, true},
         {QStringLiteral("Das Versenden der Dokumente war fehlerhaft"),
          QStringLiteral("Versendet: 7 von 9 E-Mails, nicht versendet: 2."), ohne, spalte}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemTable& q = module->mt_erzeugte_dokumente;
        q.emptyTable();
        // Applications of the demo data (the server takes mails for its applications only).
        static const qint64 antraege[] = {1000, 1001, 1002, 1003, 1004, 1010, 1011, 1012, 1020};
        // Row i gets the i-th application, which ties the expected messages to the list: the sixth
        // recipient belongs to application 1010. The larger case uses all nine numbers, so a
        // longer one needs further applications in the array.
        for (int i = 0; i < c.to.size(); ++i)
            AddRow(antraege[i], c.to[i]);
        server->clearCalls();
        server->clearFaults();
        // The number counts PrepareEmail calls and not rows, and rows without a recipient cause no
        // call. In the case with nine rows, rows 2 and 6 are skipped, so the calls go to k1, k2,
        // k4, k5, k6, k8 and k9. Call 2 is k2 (application 1001) and call 5 is k6 (application
        // 1010). Two failures and two missing addresses leave 5 of 9 sent.
        for (const auto& [nth, text] : c.faults)
            server->addFault(QStringLiteral("PrepareEmail"), nth, QStringLiteral("error"), text);
        OnModal<TfAntragAuswertungVorschau>([&](TfAntragAuswertungVorschau* d) {
            messages.clear();
            messages.answer(MsgButton::Yes);
            QTest::mouseClick(Control<QPushButton>(d, QStringLiteral("b_versenden")), Qt::LeftButton);
            EXPECT_EQ(messages.lastText().split(u'\n'), c.message);
            EXPECT_EQ(messages.requests().back().type, MsgType::Warning);
            const int versendet = q[QStringLiteral("EMail_Versendet")].index();
            const int fehler = q[QStringLiteral("Fehler")].index();
            for (int r = 0; r < c.to.size(); ++r) {
                EXPECT_EQ(q.rowValue(r, versendet).toBool(), c.sent[r]) << r;
                const QString grund = q.rowValue(r, fehler).toString();
                // The missing recipient has to be tested first, because such a row is unsent as
                // well and would otherwise be expected to carry the text of a failed mail.
                if (c.to[r].isEmpty())
                    EXPECT_EQ(grund, Tdm_start::MailOhneEmpfaenger()) << r;
                else if (!c.sent[r])
                    EXPECT_TRUE(grund.startsWith(QStringLiteral("E-Mail nicht versendet: "))) << r << grund.toStdString();
                else
                    EXPECT_EQ(grund, QString()) << r;
            }
            // Every row with an address was tried once, even after an earlier one had failed: 9
            // rows less 2 without an address make 7 calls. One failure must not stop the rest of
            // the queue.
            EXPECT_EQ(server->calls(QStringLiteral("PrepareEmail")).size(), c.to.size() - c.to.count(QString()));

            // Sent again: the failed mails go out, the rows without a recipient stay unsent.
            messages.clear();
            messages.answer(MsgButton::Yes);
            QTest::mouseClick(Control<QPushButton>(d, QStringLiteral("b_versenden")), Qt::LeftButton);
            // The second count covers the rows sent by the first press as well: 5 earlier and 2
            // now make 7 of 9. The faults were meant for single calls, so the repeated mails get
            // through.
            EXPECT_EQ(messages.lastText().split(u'\n'), c.again);
            for (int r = 0; r < c.to.size(); ++r) {
                EXPECT_EQ(q.rowValue(r, versendet).toBool(), !c.to[r].isEmpty()) << r;
                if (!c.to[r].isEmpty())
                    EXPECT_EQ(q.rowValue(r, fehler).toString(), QString()) << r;
            }
            d->accept();
        });
        EXPECT_TRUE(ShowAuswertungVorschau());
        QStringList recipients = ServerRecipients();
        // The failed mails were tried in both presses and can be listed twice. What matters here
        // is that each address was reached and none was made up for a row without one.
        recipients.removeDuplicates();
        EXPECT_EQ(recipients.size(), c.to.size() - c.to.count(QString()));
    }
}

// A row whose document could not be made and whose mail the clerk ticks again is not
// sent: it counts as ticked and not sent, and the message and the row say that it has no
// document (not that it has no recipient).
TEST_F(VorschauTest, ATickedRowWithoutDocumentIsToldSoAndNotSent)
{
    const QString grund = QStringLiteral("Die XML-Datei des Vertrages konnte nicht erzeugt werden.");
    // Both cases expect the same text, although the second row of the other case has no recipient
    // either. The missing document takes precedence as the reason, and the good first row still
    // goes out, hence 1 of 2.
    const QStringList message{QStringLiteral("Das Versenden der Dokumente war fehlerhaft"),
                              QStringLiteral("Versendet: 1 von 2 E-Mails, nicht versendet: 1."),
                              QStringLiteral("- ohne Dokument (das Dokument des Vorgangs konnte nicht erzeugt werden): 1"),
                              QStringLiteral("Die Gründe stehen auch in der Spalte \"Fehler\" der Vorschau.")};
    const struct {
        const char* what;
        QString to;      // the mail the run queued before the document failed; empty: none
        bool ticked;     // ticked as the row reaches the preview (else the clerk ticks it)
    } cases[] = {{"mail queued before the failure", QStringLiteral("paul@beispiel.de"), false},
                 {"no mail queued", QString(), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemTable& q = module->mt_erzeugte_dokumente;
        q.emptyTable();
        AddRow(1000, QStringLiteral("erika@beispiel.de"));
        // The failed row as the run leaves it: its state, its reason, no mailed copy.
        AddRow(1001, c.to, !c.to.isEmpty());
        // Moves to the second row, the one to be turned into a failed document; the first stays a
        // normal row that can be sent.
        q.last();
        q.edit();
        q[QStringLiteral("Status")].setAsInteger(2);
        q[QStringLiteral("Fehler")].setAsString(grund);
        q[QStringLiteral("Email_Versand")].setAsBoolean(c.ticked);
        q[QStringLiteral("Email_Anhang")].clear();
        q.post();
        server->clearCalls();
        OnModal<TfAntragAuswertungVorschau>([&](TfAntragAuswertungVorschau* d) {
            if (!c.ticked)
                d->ToggleVersand(1);
            // The second press must give the same message as the first. The mail sent by the first
            // press is still counted as sent, so it stays at 1 of 2, and it is not sent again, as
            // the list of recipients after the dialog shows.
            for (int press = 0; press < 2; ++press) {
                messages.clear();
                messages.answer(MsgButton::Yes);
                QTest::mouseClick(Control<QPushButton>(d, QStringLiteral("b_versenden")), Qt::LeftButton);
                EXPECT_EQ(messages.lastText().split(u'\n'), message) << press;
                EXPECT_EQ(messages.requests().back().type, MsgType::Warning);
            }
            d->accept();
        });
        EXPECT_TRUE(ShowAuswertungVorschau());
        EXPECT_EQ(ServerRecipients(), QStringList{QStringLiteral("erika@beispiel.de")});
        // The row stays ticked and unsent, with its reason and the missing document, once.
        EXPECT_TRUE(q.rowValue(1, q[QStringLiteral("Email_Versand")].index()).toBool());
        EXPECT_FALSE(q.rowValue(1, q[QStringLiteral("EMail_Versendet")].index()).toBool());
        // The run's own reason is kept and the preview's is added on a new line. The comparison is
        // exact, so a second copy added by the second press would be noticed.
        EXPECT_EQ(q.rowValue(1, q[QStringLiteral("Fehler")].index()).toString(), grund + u'\n' + Tdm_start::MailOhneDokument());
    }
}

// First measures how the preview is laid out at a fixed size, then goes through one edit with the
// navigator's buttons: edit opens the subject of the current row, the button is off while the row
// is being edited, and post writes the new subject into the queue.
TEST_F(VorschauTest, LayoutAndTheNavigatorsEditButton)
{
    AddRow(1000, QStringLiteral("erika@beispiel.de"));
    AddRow(1001, QStringLiteral("paul@beispiel.de"));
    OnModal<TfAntragAuswertungVorschau>([&](TfAntragAuswertungVorschau* d) {
        d->resize(1280, 800);
        // Lets the pending resize and layout events run, as the positions measured below would
        // otherwise still be those of the old size.
        QCoreApplication::processEvents();
        // Find panel on top, the grid below it taking the height, the buttons at the bottom.
        auto* find = Control<QWidget>(d, QStringLiteral("findPanel"));
        DbGridView* g = d->Grid();
        auto* senden = Control<QPushButton>(d, QStringLiteral("b_versenden"));
        // All positions are converted to the dialog's coordinates, since the widgets may sit in
        // different parents and their own coordinates could not be compared.
        const int findBottom = find->mapTo(d, QPoint(0, find->height())).y();
        const int gridTop = g->mapTo(d, QPoint(0, 0)).y();
        EXPECT_LT(find->mapTo(d, QPoint(0, 0)).y(), 20);
        EXPECT_LE(findBottom, gridTop);
        EXPECT_LT(gridTop - findBottom, 20);
        EXPECT_GT(g->height(), d->height() * 3 / 4);
        EXPECT_GE(senden->mapTo(d, QPoint(0, 0)).y(), gridTop + g->height());
        // Delete, edit and post; edit opens the current row's subject.
        DbNavigator* nav = d->Navigator();
        EXPECT_TRUE(nav->deleteAction()->isVisible());
        EXPECT_TRUE(nav->postAction()->isVisible());
        QAction* edit = d->EditAction();
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->objectName(), QStringLiteral("nav_edit"));
        EXPECT_TRUE(nav->actions().contains(edit));
        MemTable& q = module->mt_erzeugte_dokumente;
        // Record numbers start at 1 while grid rows and rowValue start at 0, so record 2 is the
        // row read below as row 1, with the subject "Ihr Dokument 1001".
        q.setRecNo(2);
        ASSERT_TRUE(edit->isEnabled());
        edit->trigger();
        EXPECT_EQ(q.state(), TableState::Edit);
        EXPECT_FALSE(edit->isEnabled());
        EXPECT_TRUE(nav->postAction()->isEnabled());
        // The open editor is normally the widget with the focus. If the focus is not inside the
        // grid, for example because the window is not active on the test's display, the line edit
        // is looked up among the grid's children instead.
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget() && g->isAncestorOf(QApplication::focusWidget())
                                                    ? QApplication::focusWidget()
                                                    : g->findChild<QLineEdit*>());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->text(), QStringLiteral("Ihr Dokument 1001"));
        editor->setText(QStringLiteral("Neuer Betreff"));
        // The text has to be committed before post is pressed, as until then it exists in the
        // editor and not in the edited record.
        QMetaObject::invokeMethod(g->itemDelegateForIndex(g->currentIndex()), "commitData", Q_ARG(QWidget*, editor));
        nav->postAction()->trigger();
        EXPECT_EQ(q.state(), TableState::Browse);
        EXPECT_EQ(q.rowValue(1, q[QStringLiteral("Email_Betreff")].index()).toString(), QStringLiteral("Neuer Betreff"));
        d->accept();
    });
    ShowAuswertungVorschau();
}

// Four mails are sent with three different outcomes at the attachment step, two of them are then
// edited, and all are sent again. The point is what the second press does with a mail the server
// already knows: replace it if its text has changed, complete it if it has not, and leave it alone
// if it has in fact gone out.
TEST_F(VorschauTest, AfterAFailedAttachmentAnEditedMailGoesOutOnceWithItsNewTextAndAnUneditedOneIsCompleted)
{
    const QList<qint64> ids = {1000, 1001, 1002, 1003};
    // The applications may already have mails in the demo data, so the state before the test is
    // kept and later subtracted by NewServerMails.
    QList<QStringList> before;
    for (qint64 id : ids)
        before << ServerMails(id);
    AddRow(1000, QStringLiteral("erika@beispiel.de"));
    AddRow(1001, QStringLiteral("paul@beispiel.de"));
    AddRow(1002, QStringLiteral("luisa@beispiel.de"));
    AddRow(1003, QStringLiteral("jonas@beispiel.de"));
    // This has to match the body AddRow builds for the second row, because the waiting mail on the
    // server is compared with it word for word.
    const QString alterBody = QStringLiteral("<p>Guten Tag <b>paul@beispiel.de</b></p>");
    const QString neuerBody = QStringLiteral("<p>Guten Tag Herr Schneider,</p>\n<p>anbei das <b>richtige</b> Dokument.</p>");
    OnModal<TfAntragAuswertungVorschau>([&](TfAntragAuswertungVorschau* d) {
        // The attachments of Paul's and Luisa's mails fail: both mails wait on the server.
        server->addFault(QStringLiteral("PrepareAttachment"), 2, QStringLiteral("error"), QStringLiteral("Speicher voll"));
        // The attachments are sent in row order, so calls 2, 3 and 4 of PrepareAttachment belong
        // to the second, third and fourth row. The first row has no fault and goes through.
        server->addFault(QStringLiteral("PrepareAttachment"), 3, QStringLiteral("error"), QStringLiteral("Speicher voll"));
        // Jonas's attachment arrives, only the answer is lost: his mail has gone out.
        server->addFault(QStringLiteral("PrepareAttachment"), 4, QStringLiteral("dropanswer"));
        messages.answer(MsgButton::Yes);
        QTest::mouseClick(Control<QPushButton>(d, QStringLiteral("b_versenden")), Qt::LeftButton);
        // The fourth mail is counted as not sent although the server has sent it: with the answer
        // lost, the client cannot know. That gives 1 of 4 here, and the second press has to find
        // out the truth.
        EXPECT_TRUE(messages.lastText().startsWith(QStringLiteral("Das Versenden der Dokumente war fehlerhaft\n"
                                                                  "Versendet: 1 von 4 E-Mails, nicht versendet: 3.")))
            << messages.lastText().toStdString();
        EXPECT_EQ(NewServerMails(1001, before[1]),
                  QStringList{QStringLiteral("Wartet auf Anhang|Ihr Dokument 1001|%1|0").arg(alterBody)});
        EXPECT_EQ(NewServerMails(1002, before[2]).size(), 1);
        EXPECT_TRUE(NewServerMails(1002, before[2]).value(0).startsWith(QStringLiteral("Wartet auf Anhang|")));

        // The clerk corrects Paul's subject and text and sends again.
        MemTable& q = module->mt_erzeugte_dokumente;
        q.setRecNo(2);
        q.edit();
        q[QStringLiteral("Email_Betreff")].setAsString(QStringLiteral("Ihr korrigiertes Dokument"));
        q[QStringLiteral("Email_Body")].setAsString(neuerBody);
        q.post();
        q.setRecNo(4);   // Jonas's too, too late
        q.edit();
        q[QStringLiteral("Email_Betreff")].setAsString(QStringLiteral("Zu spät geändert"));
        q.post();
        // Cleared between the two presses, so that the counts below cover the second one alone.
        server->clearCalls();
        messages.answer(MsgButton::Yes);
        QTest::mouseClick(Control<QPushButton>(d, QStringLiteral("b_versenden")), Qt::LeftButton);
        EXPECT_EQ(messages.lastText(), QStringLiteral("Die Dokumente wurden erfolgreich per E-Mail versendet"));
        // One new mail, Paul's; Luisa's waiting one gets only its attachment.
        ASSERT_EQ(Args(QStringLiteral("PrepareEmail")).size(), 1);
        EXPECT_EQ(Args(QStringLiteral("PrepareEmail")).front().at(1).toString(), QStringLiteral("paul@beispiel.de"));
        // One attachment belongs to the second row's new mail and one to the third row's waiting
        // mail. A third would mean that the fourth mail, already gone, had been given its file
        // again.
        EXPECT_EQ(server->calls(QStringLiteral("PrepareAttachment")).size(), 2);
        // Jonas's mail had gone out before the change: marked sent, with a note, not sent again.
        EXPECT_EQ(q.rowValue(3, q[QStringLiteral("EMail_Versendet")].index()).toBool(), true);
        EXPECT_TRUE(q.rowValue(3, q[QStringLiteral("Fehler")].index()).toString().startsWith(
            QStringLiteral("Die E-Mail war bereits mit dem früheren Betreff und Text versendet")));
        d->accept();
    });
    ShowAuswertungVorschau();
    // Erika: one mail. Paul: one mail went out, with the edited texts; the mail with the old
    // text was never sent. Luisa: her one mail, completed.
    EXPECT_EQ(NewServerMails(1000, before[0]),
              QStringList{QStringLiteral("Gesendet|Ihr Dokument 1000|<p>Guten Tag <b>erika@beispiel.de</b></p>|1")});
    // The list may still contain the abandoned mail with the old text next to the new one, so the
    // sent ones are filtered out of it instead of comparing the whole list.
    const QStringList paul = NewServerMails(1001, before[1]);
    EXPECT_EQ(paul.filter(QStringLiteral("Gesendet|")),
              QStringList{QStringLiteral("Gesendet|Ihr korrigiertes Dokument|%1|1").arg(neuerBody)});
    EXPECT_TRUE(paul.filter(QStringLiteral("Ihr Dokument 1001")).filter(QStringLiteral("Gesendet|")).isEmpty()) << paul.join(u'\n').toStdString();
    // A single entry shows that the waiting mail itself was completed: a second mail created for
    // the third row would show up as a further entry.
    EXPECT_EQ(NewServerMails(1002, before[2]),
              QStringList{QStringLiteral("Gesendet|Ihr Dokument 1002|<p>Guten Tag <b>luisa@beispiel.de</b></p>|1")});
    // The subject is the original one. The later change to the queue row did not reach the server,
    // which is why that row carries the note checked above.
    EXPECT_EQ(NewServerMails(1003, before[3]),
              QStringList{QStringLiteral("Gesendet|Ihr Dokument 1003|<p>Guten Tag <b>jonas@beispiel.de</b></p>|1")});
}

// Not a check: shows the preview for a few seconds, for a screenshot on a real display:
//   shot.sh out.png 12 -- test_records_auswertung --gtest_also_run_disabled_tests
//       --gtest_filter='VorschauTest.DISABLED_ShowsThePreview'
TEST_F(VorschauTest, DISABLED_ShowsThePreview)
{
    AddRow(1000, QStringLiteral("erika@beispiel.de"));
    AddRow(1001, QStringLiteral("paul@beispiel.de"));
    AddRow(1002, QString(), false);
    OnModal<TfAntragAuswertungVorschau>([&](TfAntragAuswertungVorschau* d) {
        d->setGeometry(QApplication::primaryScreen()->availableGeometry());
        QDeadlineTimer t(8000);
        // The handler runs inside the dialog's own event loop, so events are processed here by
        // hand; a plain sleep would leave the window unpainted for the eight seconds.
        while (!t.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        d->accept();
    });
    ShowAuswertungVorschau();
}

}  // namespace
}  // namespace zl24::test
