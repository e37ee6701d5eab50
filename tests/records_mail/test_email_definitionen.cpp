// The e-mail definitions window and the overview of an application's mails.
#include "mail_fixture.h"
#include "support/waits.h"

#include "platform/data/memtablemodel.h"
#include "platform/rest/restclient.h"
#include "platform/system/inputgate.h"
#include "platform/widgets/dbgrid.h"
#include "platform/widgets/dbnavigator.h"
#include "platform/widgets/dbwidgets.h"
#include "records/u_emaildefinition.h"
#include "records/u_emailuebersicht.h"

#include <QFocusEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QTextBrowser>
#include <QToolBar>

using namespace zl24;
using namespace zl24::test;

namespace {

// The tests run the definitions window and the mail overview against the fixture's server and
// compare what the widgets show with what the server ends up holding. Edits first go into the
// window's own table through q_emails(), where each change has to be posted, and they reach the
// server only with a click on b_speichern. Tests of saving therefore open a second window
// afterwards and read its table, because the first one would only show its own edits. Where rights
// matter, SignInClerk comes before the window is built.
class Definitionen : public MailWindowTest {
protected:
    // Signs the client in as a clerk with or without the designer right.
    void SignInClerk(bool designer)
    {
        // Each case has its own user name, so the clerk with the right and the one without it stay
        // two separate records.
        const QString name = designer ? QStringLiteral("h9.designer") : QStringLiteral("h9.ohne");
        QJsonObject clerk{{QStringLiteral("Benutzername"), name},
                          {QStringLiteral("Passwort"), QStringLiteral("pw")},
                          {QStringLiteral("Vorname"), QStringLiteral("Dora")},
                          {QStringLiteral("Nachname"), QStringLiteral("Test")}};
        // The rights array is the only real difference between the two clerks: one entry or none.
        // The refused save later looks for this same name in its message.
        clerk.insert(QStringLiteral("rights"), designer ? QJsonArray{QStringLiteral("Zugriff_Berichtsdesigner")} : QJsonArray{});
        PutClerk(clerk);
        // The clerk is put first, so that the credentials the client switches to already belong to
        // someone.
        module->ResetREST_UsernameAndPassword(name, QStringLiteral("pw"));
    }
    static void Focus(QWidget* w)
    {
        // The event is sent straight to the widget, because setFocus() delivers no FocusIn in a
        // window that is not shown. This lets a test enter an editor without a visible, active
        // window.
        QFocusEvent in(QEvent::FocusIn, Qt::OtherFocusReason);
        QApplication::sendEvent(w, &in);
    }
    static int Count(MemTable& t, const QString& id)
    {
        // Counts over all rows instead of using locate(), which cannot tell one match from two. A
        // lost definition gives 0, one that was stored twice gives 2.
        int n = 0;
        for (int row = 0; row < t.recordCount(); ++row)
            n += t.rowValue(row, t[QStringLiteral("ID")].index()).toString() == id ? 1 : 0;
        return n;
    }
};

TEST(EmailPlaceholders, SplitAtSemicolonsWithATrailingEmptyPair)
{
    // Two semicolons make three parts, "email", "name" and an empty one. Each part gets its
    // brackets, so the last becomes "[]" and is not dropped.
    EXPECT_EQ(TfEmailDefinition::PlaceholderEntries(QStringLiteral("email;name;")),
              (QStringList{QStringLiteral("[email]"), QStringLiteral("[name]"), QStringLiteral("[]")}));
    EXPECT_EQ(TfEmailDefinition::PlaceholderEntries(QStringLiteral("Antrag_ID")), QStringList{QStringLiteral("[Antrag_ID]")});
}

TEST_F(Definitionen, EveryDocumentedControlExists)
{
    TfEmailDefinition f;
    EXPECT_EQ(f.windowTitle(), QStringLiteral("E-Mail Definitionen"));
    EXPECT_TRUE(Child<DbGridView>(&f, QStringLiteral("g_emails")));
    EXPECT_TRUE(Child<DbNavigator>(&f, QStringLiteral("nav_emails")));
    EXPECT_TRUE(Child<DbGridView>(&f, QStringLiteral("g_emails"))->hasFilterRow());
    for (const char* name : {"e_empfaenger", "e_empfaenger_cc", "e_betreff"})
        EXPECT_TRUE(Child<DbLineEdit>(&f, QLatin1String(name)));
    EXPECT_TRUE(Child<DbMemo>(&f, QStringLiteral("m_body")));
    EXPECT_TRUE(Child<QTextBrowser>(&f, QStringLiteral("hv_preview")));
    EXPECT_EQ(Child<QGroupBox>(&f, QStringLiteral("gb_platzhalter"))->title(), QStringLiteral("Platzhalter (Hinzufügen durch Doppelklick)"));
    EXPECT_EQ(f.placeholders()->toolTip(), QStringLiteral("Doppelklick zum Hinzufügen"));
    // Nothing has been changed yet, so there is nothing to save. The placeholder test below sees
    // the button enabled after a posted change.
    EXPECT_FALSE(Child<QPushButton>(&f, QStringLiteral("b_speichern"))->isEnabled());
    EXPECT_TRUE(Child<QPushButton>(&f, QStringLiteral("b_abbrechen")));
    // The label is compared with the table's own count, so the test does not depend on how many
    // definitions the server delivers.
    EXPECT_EQ(Child<QLabel>(&f, QStringLiteral("l_anzahl"))->text(), QStringLiteral("Anzahl: %1").arg(f.q_emails().recordCount()));
    MemTableModel* m = Child<DbGridView>(&f, QStringLiteral("g_emails"))->tableModel();
    ASSERT_EQ(m->columnCount(), 3);
    EXPECT_EQ(m->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Empfänger"));
    // Placeholders in the server's order.
    ASSERT_GT(f.placeholders()->count(), 2);
    EXPECT_EQ(f.placeholders()->item(0)->text(), QStringLiteral("[Antrag_ID]"));
    EXPECT_EQ(f.placeholders()->item(1)->text(), QStringLiteral("[MitgliedsNr_Gesamt]"));
}

TEST_F(Definitionen, PlaceholderGoesToTheCursorOfTheEditorLastEntered)
{
    TfEmailDefinition f;
    MemTable& t = f.q_emails();
    // The expected subject, body and preview below all belong to this record, so the test stops
    // here if it is missing.
    ASSERT_TRUE(t.locate(QStringLiteral("ID"), QStringLiteral("003_Courtage")));
    const QString body = t[QStringLiteral("Body")].asString();
    auto* preview = Child<QTextBrowser>(&f, QStringLiteral("hv_preview"));
    const QString shown = preview->toPlainText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Hallo Courtage-Team,"))) << shown.toStdString();

    f.InsertPlaceholder(QStringLiteral("[name]"));   // no editor entered yet: nothing
    // Browse shows that the ignored call did not even put the table into edit state.
    EXPECT_EQ(t.state(), TableState::Browse);

    auto* betreff = Child<DbLineEdit>(&f, QStringLiteral("e_betreff"));
    Focus(betreff);
    betreff->setCursorPosition(0);
    f.InsertPlaceholder(QStringLiteral("[name]"));
    // With the cursor at 0 the placeholder lands in front of the old subject. The field already
    // holds the new text before post(), and the next check wants the editor to agree with it.
    EXPECT_EQ(t[QStringLiteral("Betreff")].asString(), QStringLiteral("[name]Courtage zu Vertrag [MitgliedsNr_Gesamt]"));
    EXPECT_EQ(betreff->text(), t[QStringLiteral("Betreff")].asString());
    // The cursor moves behind the inserted text: 0 plus the 6 characters of "[name]". With nothing
    // selected, further typing continues there and replaces nothing.
    EXPECT_EQ(betreff->cursorPosition(), 6);
    EXPECT_FALSE(betreff->hasSelectedText());

    t.post();
    EXPECT_TRUE(Child<QPushButton>(&f, QStringLiteral("b_speichern"))->isEnabled());
    EXPECT_EQ(preview->toPlainText(), shown) << "only the subject changed";

    auto* memo = Child<DbMemo>(&f, QStringLiteral("m_body"));
    Focus(memo);
    QTextCursor c = memo->textCursor();
    // Position 5 lies just behind "Hallo", so the insertion has text on both sides and must keep
    // both.
    c.setPosition(5);
    memo->setTextCursor(c);
    f.InsertPlaceholder(QStringLiteral("[vorname]"));
    t.post();
    // left(5) is "Hallo" and mid(5) is the untouched rest. The preview must follow the body and
    // now begin with "Hallo[vorname]".
    EXPECT_EQ(t[QStringLiteral("Body")].asString(), body.left(5) + QStringLiteral("[vorname]") + body.mid(5));
    EXPECT_TRUE(preview->toPlainText().startsWith(QStringLiteral("Hallo[vorname] Courtage-Team,")));
}

TEST_F(Definitionen, InsertUpdateAndDeleteArriveOnceEach)
{
    // Saving needs the designer right; RefusedSaveKeepsTheWindowWithTheEdits covers the clerk
    // without it.
    SignInClerk(true);
    {
        // The block ends the first window's life before the second is opened, so the two never
        // exist side by side.
        TfEmailDefinition f;
        MemTable& t = f.q_emails();
        // One insert, one update and one delete are collected before a single save. Each edit is
        // posted before the table moves to another record.
        t.append();
        t[QStringLiteral("ID")].setAsString(QStringLiteral("900_Test"));
        t[QStringLiteral("Beschreibung")].setAsString(QStringLiteral("Neu"));
        t[QStringLiteral("Body")].setAsString(QStringLiteral("Hallo"));
        t.post();
        // A failed locate() must stop the test, or the edit would go to whatever record is
        // current.
        ASSERT_TRUE(t.locate(QStringLiteral("ID"), QStringLiteral("002_Police")));
        t.edit();
        t[QStringLiteral("Betreff")].setAsString(QStringLiteral("Geänderter Betreff"));
        t.post();
        ASSERT_TRUE(t.locate(QStringLiteral("ID"), QStringLiteral("001_Begleitschein")));
        t.deleteRecord();
        // The window is shown first, since isVisible() would be false for a window never opened
        // and the check after the click would prove nothing.
        f.show();
        Child<QPushButton>(&f, QStringLiteral("b_speichern"))->click();
        EXPECT_FALSE(f.isVisible());
        EXPECT_EQ(f.result(), QDialog::Accepted);
        EXPECT_TRUE(messages.texts().isEmpty()) << messages.lastText().toStdString();
    }
    // All three changes travel in one call, not in one call per record.
    ASSERT_EQ(Calls(QStringLiteral("UpdateEmailDefinitionen")).size(), 1);
    TfEmailDefinition again;
    MemTable& t = again.q_emails();
    EXPECT_EQ(Count(t, QStringLiteral("900_Test")), 1);
    EXPECT_EQ(Count(t, QStringLiteral("001_Begleitschein")), 0);
    ASSERT_TRUE(t.locate(QStringLiteral("ID"), QStringLiteral("002_Police")));
    EXPECT_EQ(t[QStringLiteral("Betreff")].asString(), QStringLiteral("Geänderter Betreff"));
    // The update must change the existing record; a second row with the same ID would mean it
    // arrived as an insert.
    EXPECT_EQ(Count(t, QStringLiteral("002_Police")), 1);
}

TEST_F(Definitionen, RefusedSaveKeepsTheWindowWithTheEdits)
{
    SignInClerk(false);
    TfEmailDefinition f;
    MemTable& t = f.q_emails();
    ASSERT_TRUE(t.locate(QStringLiteral("ID"), QStringLiteral("003_Courtage")));
    t.edit();
    t[QStringLiteral("Betreff")].setAsString(QStringLiteral("Nicht erlaubt"));
    t.post();
    f.show();
    Child<QPushButton>(&f, QStringLiteral("b_speichern"))->click();
    EXPECT_TRUE(f.isVisible());
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.lastText().contains(QStringLiteral("Zugriff_Berichtsdesigner"))) << messages.lastText().toStdString();
    // The change is still pending after the refusal, so the clerk's work is not lost with the
    // failed save.
    EXPECT_TRUE(t.hasChanges());
    EXPECT_EQ(t[QStringLiteral("Betreff")].asString(), QStringLiteral("Nicht erlaubt"));
    f.reject();

    TfEmailDefinition again;
    ASSERT_TRUE(again.q_emails().locate(QStringLiteral("ID"), QStringLiteral("003_Courtage")));
    // A new window shows the old subject, so nothing of the refused change was stored.
    EXPECT_EQ(again.q_emails()[QStringLiteral("Betreff")].asString(), QStringLiteral("Courtage zu Vertrag [MitgliedsNr_Gesamt]"));
}

// The end of the program asked for (a QEvent::Quit sent) while "Speichern" waits for the
// server, and a second click from the wait: the window is not closed under the save, the
// second click does nothing, and the new definition arrives once. The window closes
// after the save as without the quit; then the program ends. Runs in the program's event
// loop, with the window modal as the menu opens it.
TEST_F(Definitionen, QuitDuringTheSaveClosesNothingAndEndsTheProgramAfterIt)
{
    SignInClerk(true);
    bool asked = false;
    bool keptDuring = false;
    int result = -1;
    // The hook acts only when the wait for this one method begins, and asked limits it to a single
    // run, even if a second save should start.
    RestConnection::setWaitHook([&](bool waiting, const QString& method) {
        if (!waiting || method != QLatin1String("UpdateEmailDefinitionen") || asked)
            return;
        asked = true;
        // The timer moves the work out of the hook into the events handled while the save is
        // waiting, where a person's click or a quit would come in.
        QTimer::singleShot(0, [&] {
            auto* f = qobject_cast<TfEmailDefinition*>(QApplication::activeModalWidget());
            // ASSERT_TRUE leaves only this lambda. keptDuring then stays false, so the check at
            // the end fails as well.
            ASSERT_TRUE(f);
            Child<QPushButton>(f, QStringLiteral("b_speichern"))->click();   // the second click
            QEvent quit(QEvent::Quit);
            QCoreApplication::sendEvent(qApp, &quit);
            // Deferred deletions run now, so that any the quit has scheduled take effect while the
            // save still waits.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            keptDuring = f->isVisible() && OperationScope::Running(f);
        });
    });
    // The hook holds references to locals of this test, so it has to be removed on every way out,
    // including a failed assertion.
    const auto noHook = qScopeGuard([] { RestConnection::setWaitHook({}); });
    QTimer::singleShot(0, [&] {
        TfEmailDefinition f;
        MemTable& t = f.q_emails();
        t.append();
        t[QStringLiteral("ID")].setAsString(QStringLiteral("910_Quit"));
        t[QStringLiteral("Beschreibung")].setAsString(QStringLiteral("Beim Beenden"));
        t[QStringLiteral("Body")].setAsString(QStringLiteral("Hallo"));
        t.post();
        // Queued before exec(), the click runs only once the window's modal loop is turning. With
        // f as context it is dropped if the window is gone by then.
        QTimer::singleShot(0, &f, [&f] { Child<QPushButton>(&f, QStringLiteral("b_speichern"))->click(); });
        result = f.exec();
    });
    // Both the window and its save run inside this call, as the timer above fires only in the
    // event loop. The results may be read only after it returns.
    const int rc = zl24::test::RunUntilTheProgramEnds();
    EXPECT_EQ(rc, 0) << "the program did not end";
    EXPECT_TRUE(asked);
    EXPECT_TRUE(keptDuring) << "the window was closed while its save ran";
    EXPECT_EQ(result, QDialog::Accepted) << "the save did not end the window as it does";
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'|').toStdString();
    EXPECT_EQ(Calls(QStringLiteral("UpdateEmailDefinitionen")).size(), 1);
    TfEmailDefinition again;
    EXPECT_EQ(Count(again.q_emails(), QStringLiteral("910_Quit")), 1);
}

TEST_F(Definitionen, OverviewShowsASentMailWithItsBody)
{
    const qint64 id = antragID;
    ASSERT_TRUE(module->SendEmail(id, QStringLiteral("erika@example.org"), QStringLiteral("cc@example.org"),
                                  QStringLiteral("Ihre Police"), QStringLiteral("<p>Guten Tag <b>Erika</b></p>"), {},
                                  QStringLiteral("002_Police"), true));
    TF_EmailUebersicht f;
    // The id has to be set before init(), which asks the server for the mails of that application.
    f.AntragID = id;
    f.init();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Übersicht Emails"));
    EXPECT_EQ(Child<QPushButton>(&f, QStringLiteral("b_schliessen"))->text(), QStringLiteral("Schließen"));
    auto* grid = Child<DbGridView>(&f, QStringLiteral("g_emails"));
    MemTableModel* m = grid->tableModel();
    ASSERT_TRUE(m);
    QStringList headers;
    for (int c = 0; c < m->columnCount(); ++c)
        headers << m->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(headers, (QStringList{QStringLiteral("Typ"), QStringLiteral("Erstellt am"), QStringLiteral("Versendet am"),
                                    QStringLiteral("Empfänger"), QStringLiteral("Empfänger - CC"), QStringLiteral("Betreff"),
                                    QStringLiteral("Status")}));
    MemTable& t = *f.q_email_uebersicht();
    ASSERT_TRUE(t.locate(QStringLiteral("Betreff"), QStringLiteral("Ihre Police")));
    EXPECT_EQ(t[QStringLiteral("Status_TXT")].asString(), QStringLiteral("Gesendet"));
    // This description is not among the values passed to SendEmail; it belongs to the definition
    // "002_Police" the mail was sent with.
    EXPECT_EQ(t[QStringLiteral("Email_Definition_Beschreibung")].asString(), QStringLiteral("Police an den Kunden"));
    // The body was sent as HTML. The plain text has no tags left, so the browser rendered them
    // instead of showing them.
    EXPECT_EQ(Child<QTextBrowser>(&f, QStringLiteral("hv_nachricht"))->toPlainText(), QStringLiteral("Guten Tag Erika"));

    // A click on a header sorts by that column.
    grid->horizontalHeader()->sectionClicked(5);
    // Sections count from 0, so section 5 is the sixth header in the list above, "Betreff".
    EXPECT_EQ(t.indexFieldNames(), QStringLiteral("Betreff"));

    // The grid's filter row filters at once and ignores case.
    EXPECT_TRUE(grid->hasFilterRow());
    grid->setColumnFilter(QStringLiteral("Betreff"), QStringLiteral("IHRE POL"));
    // At least one row, not exactly one, as the application may have other mails with a matching
    // subject.
    EXPECT_GE(t.recordCount(), 1);
    grid->setColumnFilter(QStringLiteral("Betreff"), QStringLiteral("gibt es nicht"));
    EXPECT_EQ(t.recordCount(), 0);
    grid->setColumnFilter(QStringLiteral("Betreff"), QString());
    EXPECT_GE(t.recordCount(), 1);
}

TEST_F(Definitionen, OverviewOfAnApplicationWithoutMailsIsEmpty)
{
    TF_EmailUebersicht f;
    // This id is larger than 32 bits can hold. Cut down to 32 bits it would arrive as 705032705,
    // and the check of the call's argument would fail.
    f.AntragID = 5000000001LL;
    f.init();
    EXPECT_EQ(Args(QStringLiteral("GetEmailListe")).at(0).toInteger(), 5000000001LL);
    EXPECT_EQ(f.q_email_uebersicht()->recordCount(), 0);
    EXPECT_TRUE(Child<QTextBrowser>(&f, QStringLiteral("hv_nachricht"))->toPlainText().isEmpty());
}

}  // namespace
