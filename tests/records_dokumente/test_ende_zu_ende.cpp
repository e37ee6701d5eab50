// A clerk defines a document in "Vertragsdruck" (file name with placeholders, a plain and
// an EMAIL folder, a mail with the birth date as password, a template), saves it, opens
// the window again and produces the document for a household contract: the PDF lies in
// both folders, the server holds the mail with the protected copy.
#include "dokument_fixture.h"

#include "platform/widgets/dbgrid.h"
#include "platform/widgets/dbwidgets.h"
#include "platform/widgets/reportdesigner.h"
#include "records/u_dokument_definition.h"
#include "records/u_email_daten.h"

#include <qpdf/QPDF.hh>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace zl24;
using namespace zl24::test;

namespace {

// The helpers work the way a user does, through grid cells and boxes, so the test also covers the
// path from the widgets into the table.
class EndeZuEnde : public DokumentTest {
protected:
    // Types into a cell of the current row and ends the entry with Enter.
    static void TypeInto(DbGridView* g, const QString& field, const QString& text)
    {
        // Only the column is looked up; the row is the one already current, so the new definition
        // has to exist before the first call.
        const QModelIndex cell = g->model()->index(g->currentIndex().row(), g->columnOf(field));
        g->setCurrentIndex(cell);
        g->edit(cell);
        // edit() does not hand back the editor it opens. The editor is taken from the keyboard
        // focus, so the window must have the focus here.
        QWidget* editor = QApplication::focusWidget();
        ASSERT_TRUE(qobject_cast<QLineEdit*>(editor)) << field.toStdString();
        // Typing then replaces a value that is already in the cell instead of adding to it.
        static_cast<QLineEdit*>(editor)->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
    }
    static void Choose(QComboBox* box, const QString& text)
    {
        // findText gives -1 for a missing text. The assertion leaves only this helper, and the
        // test itself goes on.
        const int i = box->findText(text);
        ASSERT_GE(i, 0) << text.toStdString();
        box->setCurrentIndex(i);
        // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so it is
        // sent by hand.
        Q_EMIT box->activated(i);
    }
};

TEST_F(EndeZuEnde, DefineSaveReloadAndProduceForAHouseholdContract)
{
    window = std::make_unique<StubModul>();
    ASSERT_TRUE(window->dm.LoadAntragDataOnly(MailKunde()));
    SetAntrag("IstPolicenversandPerEmail", 1);
    const QString archiv = Folder(QStringLiteral("archiv"));
    const QString versand = Folder(QStringLiteral("versand"));
    const QString vorlage = home->path() + QStringLiteral("/Vorlage.fr3");
    // The designer saves into the file it opened, so it works on a copy in the test's home and
    // leaves the source tree as it is.
    QFile::copy(QStringLiteral(ZL24_SOURCE_DIR "/data/server/vorlagen/Vertragsdokument.fr3"), vorlage);

    {
        // The block ends the first window before the second opens, so what is checked later comes
        // from a fresh load.
        auto f = Open(true);
        ChooseFolder(*f, 3);
        QTest::mouseClick(f->findChild<QPushButton*>(QStringLiteral("b_neu")), Qt::LeftButton);
        auto* g = f->findChild<DbGridView*>(QStringLiteral("g_dokumente"));
        TypeInto(g, QStringLiteral("Bezeichnung"), QStringLiteral("Unterlagen per E-Mail"));
        TypeInto(g, QStringLiteral("Ausgabe_Dateiname"), QStringLiteral("Unterlagen_[name]_[YM]"));
        // Entries are separated by semicolons and a mark stands before a bar: here one plain
        // folder, then one marked EMAIL.
        TypeInto(g, QStringLiteral("Ausgabe_Pfad"), archiv + QStringLiteral(";EMAIL|") + versand);
        Tick(f->findChild<DbCheckBox*>(QStringLiteral("cb_pdf")));
        Tick(f->findChild<DbCheckBox*>(QStringLiteral("cb_email")));
        Choose(f->findChild<DbLookupComboBox*>(QStringLiteral("lc_email")), QStringLiteral("002_Police"));
        Tick(f->findChild<DbCheckBox*>(QStringLiteral("cb_passwort")));
        Choose(f->findChild<DbLookupComboBox*>(QStringLiteral("lc_passworttyp")), QStringLiteral("Geburtsdatum des Antragstellers"));
        // Registered before the click, because the designer runs modally inside the click and
        // nothing after it would run in time.
        OnModal<ReportDesignerDialog>([vorlage](ReportDesignerDialog& d) {
            EXPECT_TRUE(d.open(vorlage));
            EXPECT_TRUE(d.save());
            d.accept();
        });
        QTest::mouseClick(f->findChild<QPushButton*>(QStringLiteral("b_template")), Qt::LeftButton);
        messages.answer(MsgButton::Yes);
        // Drops the calls made so far, so that the single update counted below belongs to closing
        // the window.
        ClearCalls();
        QTest::mouseClick(f->findChild<QPushButton*>(QStringLiteral("b_schliessen")), Qt::LeftButton);
        EXPECT_EQ(messages.lastText(), QStringLiteral("Sollen die Änderungen gespeichert werden?"));
        EXPECT_EQ(Calls(QStringLiteral("UpdateDokumentDefinitionen")).size(), 1);
        EXPECT_FALSE(f->isVisible());
    }

    // Opened again by a clerk without the designer right: the definition as it was made.
    auto f = Open(false);
    ChooseFolder(*f, 3);
    MemTable& t = f->module().q_dokument;
    ASSERT_TRUE(t.locate(QStringLiteral("Bezeichnung"), QStringLiteral("Unterlagen per E-Mail")));
    EXPECT_EQ(t[QStringLiteral("Ausgabe_Dateiname")].asString(), QStringLiteral("Unterlagen_[name]_[YM]"));
    EXPECT_EQ(t[QStringLiteral("Ausgabe_Pfad")].asString(), archiv + QStringLiteral(";EMAIL|") + versand);
    // A ticked box is stored as -1, not as 1.
    EXPECT_EQ(t[QStringLiteral("IstPDF_Speichern")].asInteger(), -1);
    EXPECT_EQ(t[QStringLiteral("IstEmailVerand")].asInteger(), -1);
    EXPECT_EQ(t[QStringLiteral("IstEmailAnhangPasswortschutz")].asInteger(), -1);
    EXPECT_EQ(t[QStringLiteral("EmailAnhangPasswortschutzTyp")].asInteger(), 1);
    EXPECT_EQ(t[QStringLiteral("Vorlage")].asBytes(), ReadBytes(vorlage));
    auto* g = f->findChild<DbGridView*>(QStringLiteral("g_dokumente"));
    // locate moved only the table's record, so the grid is brought to the same row before the
    // command is started.
    g->syncToRecord();

    ClearCalls();
    OnModal<Tf_email_daten>([](Tf_email_daten& d) {
        QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("b_senden")), Qt::LeftButton);
    });
    QTest::mouseClick(f->findChild<QPushButton*>(QStringLiteral("b_erzeugen")), Qt::LeftButton);
    EXPECT_EQ(window->saveCalls, 1);
    // [name] became Mailkundin and [YM] became 2024_03; the extension is not part of the pattern
    // typed above.
    const QString name = QStringLiteral("Unterlagen_Mailkundin_2024_03.pdf");
    for (const QString& dir : {archiv, versand})
        EXPECT_TRUE(PdfText(dir + u'/' + name).contains(QStringLiteral("Mailkundin"))) << dir.toStdString();
    // Both folders get the file, but just one is opened, the one in the folder marked EMAIL.
    EXPECT_EQ(opened, QStringList{versand + u'/' + name});
    EXPECT_FALSE(QFileInfo::exists(Tdm_dokument_report::WorkDir() + u'/' + name));

    const QJsonArray mails = Calls(QStringLiteral("PrepareEmail"));
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails.at(0).toObject().value(QStringLiteral("args")).toArray().at(1).toString(), QStringLiteral("klara@example.org"));
    const QJsonArray att = Calls(QStringLiteral("PrepareAttachment"));
    ASSERT_EQ(att.size(), 1);
    const QJsonArray args = att.at(0).toObject().value(QStringLiteral("args")).toArray();
    // The attachment differs from the stored file: the number the contract was loaded with is
    // added before the extension.
    EXPECT_EQ(args.at(1).toString(), QStringLiteral("Unterlagen_Mailkundin_2024_03_%1.pdf").arg(MailKunde()));
    // The content travels as base64 text in the member Data of the third argument.
    const QByteArray pdf = QByteArray::fromBase64(args.at(2).toObject().value(QStringLiteral("Data")).toString().toLatin1());
    const QString copy = home->path() + QStringLiteral("/anhang.pdf");
    WriteBytes(copy, pdf);
    QPDF q;
    // processFile throws on a wrong password, so reaching the next line already shows that the
    // birth date, written as eight digits, opens the copy.
    q.processFile(copy.toLocal8Bit().constData(), "05031980");
    EXPECT_TRUE(q.isEncrypted());
    // The protection forbids taking out the content but leaves printing in full quality allowed.
    EXPECT_FALSE(q.allowExtractAll());
    EXPECT_TRUE(q.allowPrintHighRes());
    // The mailed copy does not stay on the workstation.
    EXPECT_TRUE(Files(Tdm_dokument_report::WorkDir() + QStringLiteral("/email/") + f->module().RunKennung()).isEmpty());
    EXPECT_EQ(messages.lastText(), QStringLiteral("Die E-Mail wurde erfolgreich versendet!"));
}

}  // namespace
