// Documents from end to end, as a clerk meets them in the running program: a definition
// made in "Vertragsdruck" (file name with placeholders, a plain and an EMAIL folder, a
// mail with the birth date as password, a template), saved and opened again; produced
// for a household contract loaded in policy mode; then run from "Auswertung Verträge"
// for three contracts. The reference server holds what was sent.
#include "../tariffwindows/hausrat/hausrat_antrag_fixture.h"

#include "platform/format/format.h"
#include "platform/widgets/dbgrid.h"
#include "platform/widgets/reportdesigner.h"
#include "records/u_auswertung.h"
#include "records/u_auswertung_vorschau.h"
#include "platform/widgets/dbtree.h"
#include "records/u_dokument_definition.h"
#include "support/qtprint.h"
#include "support/window_input.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>

#include <QApplication>
#include <QHeaderView>
#include <QJsonObject>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

using namespace zl24;
using namespace zl24::test;

namespace {

// Typed into a new row once, then used as the search key when the window is opened again and in
// the mass run's picker. ChooseDefinition takes the first row with this text, so no other
// definition in the folder may carry it.
const QString kDefinition = QStringLiteral("Vertrag per E-Mail");
constexpr qint64 kAnschreiben = 3;   // the folder "Anschreiben"

// One applicant of the mass run.
struct Kunde {
    const char* name;
    const char* vorname;
    const char* email;
    const char* geburtsdatum;   // dd.mm.yyyy
    // The password expected for the mailed copy is the birth date without its dots: "14.02.1990"
    // becomes "14021990".
    QString Passwort() const { return QString::fromLatin1(geburtsdatum).remove(u'.'); }
};
// Rows of the evaluation grid are found by surname alone, and each produced PDF is searched for
// the surnames of the others. The surnames must therefore differ and must not occur in the fixed
// text of the template. The order matters too, because the contract keys are collected in a list
// with the same index.
const Kunde kKunden[] = {{"Brandt", "Lea", "lea.brandt@example.org", "14.02.1990"},
                         {"Claasen", "Ole", "ole.claasen@example.org", "01.07.1975"},
                         {"Dietz", "Mia", "mia.dietz@example.org", "23.11.1968"}};

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Finds a window that a menu action has just opened without handing back a pointer. Hidden windows
// are skipped, so one that was closed but not yet deleted is not returned. The result is null when
// no visible window of the type exists.
template <class T>
T* TopLevel()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible())
            return t;
    return nullptr;
}

// Extends the household fixture with the two windows under test and two output folders below the
// temporary home. The helpers work the windows through real mouse and key events and read the
// results from the calls the reference server recorded and from the files on disk.
class DokumenteEndeTest : public HausratAntragTest {
protected:
    void SetUp() override
    {
        HausratAntragTest::SetUp();
        // A fatal failure in the base SetUp only leaves that function, so it has to be checked
        // here before its objects, such as home, are used.
        if (HasFatalFailure())
            return;
        // The record windows are registered for the whole program, not for one test object, which
        // is why TearDown sets them back to an empty set.
        Tf_start::RecordWindows records;
        AddAuswertungWindow(records);
        records.showDokumentDefinitionen = [](bool administration) { ShowDokumentDefinitionen(administration); };
        Tf_start::SetRecordWindows(records);
        TF_KXWDTarifBase::SetLogin([](QWidget*) { return Login(QStringLiteral("sb.mueller")); });
        dm_start->TempEmailPause = 0;
        archiv = home->path() + QStringLiteral("/archiv");
        versand = home->path() + QStringLiteral("/versand");
        QDir().mkpath(archiv);
        QDir().mkpath(versand);
        // The value expected for the placeholder [YM], year and month joined by an underscore,
        // such as "2031_03". It is part of the expected file names built by Name.
        ym = FormatDateTime(QStringLiteral("yyyy_mm"), Now());
    }
    void TearDown() override
    {
        // The test never closes the evaluation window, and a failed ASSERT can leave a definition
        // window open as well. They are deleted while the main window and the data of the base
        // fixture still exist.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TfDokumentDefinition*>(w) || qobject_cast<TF_Auswertung*>(w))
                delete w;
        Tf_start::SetRecordWindows({});
        HausratAntragTest::TearDown();
    }

    // "Vertragsdruck" of the main window's contract toolbar.
    TfDokumentDefinition* OpenVertragsdruck()
    {
        w->b_vertragsdruck->trigger();
        auto* f = TopLevel<TfDokumentDefinition>();
        EXPECT_NE(f, nullptr);
        if (f) {
            // TypeIntoCell finds the cell editor through the application's focus widget, and there
            // is none unless one of the program's windows is active.
            f->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(f));
        }
        // Null after a failure, since the EXPECT above does not stop the test; the caller has to
        // check it.
        return f;
    }

    // A click on the folder in the tree, then on the definition's row in the grid.
    static void ChooseDefinition(TfDokumentDefinition& f, qint64 folder, const QString& bezeichnung)
    {
        // With an empty name only the folder is clicked, which is what a new definition needs;
        // otherwise the row with that name is clicked too.
        auto* tree = Control<DbTreeList>(&f, QStringLiteral("tl_ordner"));
        QTreeWidgetItem* item = tree->itemOfKey(folder);
        ASSERT_TRUE(item);
        // A mouse click needs a real position inside the viewport, so the item is first scrolled
        // into view and its rectangle is taken afterwards.
        tree->scrollToItem(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
        if (bezeichnung.isEmpty())
            return;
        auto* g = Control<DbGridView>(&f, QStringLiteral("g_dokumente"));
        for (int r = 0; r < g->model()->rowCount(); ++r)
            if (g->cellText(r, QStringLiteral("Bezeichnung")) == bezeichnung) {
                const QModelIndex cell = g->model()->index(r, g->columnOf(QStringLiteral("Bezeichnung")));
                g->scrollTo(cell);
                QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(cell).center());
                // The click has to move the dataset as well as the highlight, because the later
                // steps read and produce the current record of q_dokument.
                ASSERT_EQ(f.module().q_dokument[QStringLiteral("Bezeichnung")].asString(), bezeichnung);
                return;
            }
        FAIL() << "no definition " << bezeichnung.toStdString();
    }

    // Types into a cell of the grid's current row and ends the entry with Enter.
    static void TypeIntoCell(DbGridView* g, const QString& field, const QString& text)
    {
        // Stays in the current row and changes only the column, so several calls in a row fill in
        // the same definition.
        const QModelIndex cell = g->model()->index(g->currentIndex().row(), g->columnOf(field));
        g->scrollTo(cell);
        // The single click makes the cell current, the double click then opens its editor.
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(cell).center());
        QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(cell).center());
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_TRUE(editor) << field.toStdString();
        // Selects the old content so that the typed text replaces it instead of being added to it.
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
    }

    // The mailed attachments on the server: file name -> bytes.
    static QMap<QString, QByteArray> Attachments()
    {
        // The second argument of each call is the file name, the third an object whose "Data"
        // holds the content in Base64. Two calls with the same name would leave one entry, so the
        // size of the map counts different names.
        QMap<QString, QByteArray> out;
        for (const QJsonValue& c : Calls(QStringLiteral("PrepareAttachment"))) {
            const QJsonArray args = c.toObject().value(QStringLiteral("args")).toArray();
            out.insert(args.at(1).toString(), QByteArray::fromBase64(args.at(2)
                                                                         .toObject()
                                                                         .value(QStringLiteral("Data"))
                                                                         .toString()
                                                                         .toLatin1()));
        }
        return out;
    }
    static QStringList Recipients()
    {
        QStringList out;
        for (const QJsonValue& c : Calls(QStringLiteral("PrepareEmail")))
            out << Arg(c, 1).toString();
        // Sorted so that comparisons do not depend on the order of sending. Duplicates are kept,
        // so a second mail to the same address would show.
        out.sort();
        return out;
    }
    // The text of a mailed copy: it opens only with the password.
    QString ProtectedText(const QByteArray& pdf, const QString& password)
    {
        // Each call overwrites the same scratch file. It must be closed before qpdf opens it by
        // name, otherwise part of the bytes could still be in the buffer.
        const QString file = home->path() + QStringLiteral("/anhang.pdf");
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(pdf);
        f.close();
        QPDF q;
        // Without a password argument qpdf tries the empty one and throws when that does not fit.
        // A second QPDF object then opens the file with the real password.
        EXPECT_THROW(q.processFile(file.toLocal8Bit().constData()), QPDFExc) << "opens without a password";
        QPDF p;
        p.processFile(file.toLocal8Bit().constData(), password.toLatin1().constData());
        EXPECT_TRUE(p.isEncrypted());
        // High-resolution printing stays permitted, while extracting content and changing the
        // document are denied.
        EXPECT_TRUE(p.allowPrintHighRes());
        EXPECT_FALSE(p.allowExtractAll());
        EXPECT_FALSE(p.allowModifyAll());
        return PdfText(file, password);
    }

    qint64 StoreContract(const Kunde& k)
    {
        // Sends the contract straight to the server without using the household window. The birth
        // date given here is the one the attachment's password is later checked against, and the
        // e-mail dispatch flag is set for every applicant.
        const QJsonObject a{{QStringLiteral("name"), QLatin1String(k.name)},
                            {QStringLiteral("vorname"), QLatin1String(k.vorname)},
                            {QStringLiteral("email"), QLatin1String(k.email)},
                            {QStringLiteral("plz"), QStringLiteral("20095")},
                            {QStringLiteral("ort"), QStringLiteral("Hamburg")},
                            {QStringLiteral("geburtsdatum"), QLatin1String(k.geburtsdatum)},
                            {QStringLiteral("IstPolicenversandPerEmail"), QStringLiteral("1")},
                            {QStringLiteral("Status"), QStringLiteral("20")},
                            {QStringLiteral("VertragsStatus"), QStringLiteral("20")}};
        const QJsonArray leistungen{QJsonObject{{QStringLiteral("ID"), QStringLiteral("1")}}};
        const QJsonObject makler{{QStringLiteral("VM_Nr"), QStringLiteral("12345-01")},
                                 {QStringLiteral("Name"), QStringLiteral("Maklerbüro Sonnenschein")},
                                 {QStringLiteral("Email"), QStringLiteral("makler@example.org")}};
        qint64 id = 0;
        EXPECT_TRUE(dm_start->Server().SendAntrag(1, a, leistungen, makler, 1, QStringLiteral("0123456789"), true, id, 0));
        // The key the server gave the contract. The name of the mailed attachment ends with it; it
        // stays 0 if none was assigned.
        return id;
    }

    QString Name(const QString& name, const QString& vorname) const
    {
        // The expected result of the pattern "Vertrag_[name]_[vorname]_[YM]": Brandt and Lea in
        // "2031_03" give "Vertrag_Brandt_Lea_2031_03.pdf".
        return QStringLiteral("Vertrag_%1_%2_%3.pdf").arg(name, vorname, ym);
    }

    // The plain output folder; documents are expected here whether or not they are mailed.
    QString archiv;
    // The folder written after "EMAIL|" in the definition's path.
    QString versand;
    QString ym;
};

// The parts build on each other: the definition saved in the first window is read back in the
// second and picked for the mass run, and the PDF made for the single contract is still in the
// archive when its files are counted at the end.
TEST_F(DokumenteEndeTest, DefineProduceInPolicyModeAndRunForThreeContracts)
{
    // A household application transmitted by a broker, loaded by the clerk in policy mode
    // with dispatch by e-mail.
    const qint64 id = TransmittedApplication();
    ASSERT_GT(id, 0);
    EnterPolicyMode();
    LoadForIssue(id);
    auto* versandArt = C<DbRadioGroup>(QStringLiteral("cxDBRadioGroup5"));
    ASSERT_NE(versandArt, nullptr);
    // Climbs from the radio group through its parents until one of them is a page of the window,
    // and brings that page to the front so that the control can be clicked.
    for (QWidget* p = versandArt; p; p = p->parentWidget())
        if (const int page = Pages()->indexOf(p); page >= 0)
            GoTo(page);
    Pick(QStringLiteral("cxDBRadioGroup5"), 1);
    ASSERT_EQ(Antrag()[QStringLiteral("IstPolicenversandPerEmail")].asInteger(), 1);

    // The clerk defines the document.
    const QString vorlage = home->path() + QStringLiteral("/Vorlage.fr3");
    // The designer saves into the file it has opened, so it works on a copy and the template in
    // the source tree stays unchanged.
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZL24_SOURCE_DIR "/data/server/vorlagen/Vertragsdokument.fr3"), vorlage));
    // A semicolon separates the folders, and the prefix "EMAIL|" marks the second as the one for
    // mailed documents.
    const QString pfade = archiv + QStringLiteral(";EMAIL|") + versand;
    {
        // QPointer turns null when the window is deleted, which the wait at the end of this block
        // relies on.
        QPointer<TfDokumentDefinition> f = OpenVertragsdruck();
        ASSERT_TRUE(f);
        ChooseDefinition(*f, kAnschreiben, QString());
        ClickOn(f, QStringLiteral("b_neu"));
        auto* g = Control<DbGridView>(f, QStringLiteral("g_dokumente"));
        TypeIntoCell(g, QStringLiteral("Bezeichnung"), kDefinition);
        TypeIntoCell(g, QStringLiteral("Ausgabe_Dateiname"), QStringLiteral("Vertrag_[name]_[vorname]_[YM]"));
        TypeIntoCell(g, QStringLiteral("Ausgabe_Pfad"), pfade);
        TickIn(f, QStringLiteral("cb_pdf"), true);
        TickIn(f, QStringLiteral("cb_email"), true);
        ChooseIn(f, QStringLiteral("lc_email"), QStringLiteral("002_Police"));
        TickIn(f, QStringLiteral("cb_passwort"), true);
        ChooseIn(f, QStringLiteral("lc_passworttyp"), QStringLiteral("Geburtsdatum des Antragstellers"));
        // The handler is set up before the click, because the click does not return until the
        // modal designer is closed.
        OnModal<ReportDesignerDialog>([vorlage](ReportDesignerDialog* d) {
            EXPECT_TRUE(d->open(vorlage));
            EXPECT_TRUE(d->save());
            d->accept();
        });
        ClickOn(f, QStringLiteral("b_template"));
        // The answer has to be ready before the click that raises the question. Clearing the
        // recorded calls next makes the count of one below cover only this save.
        messages.answer(MsgButton::Yes);
        ClearCalls();
        ClickOn(f, QStringLiteral("b_schliessen"));
        EXPECT_EQ(messages.lastText(), QStringLiteral("Sollen die Änderungen gespeichert werden?"));
        EXPECT_EQ(Calls(QStringLiteral("UpdateDokumentDefinitionen")).size(), 1);
        EXPECT_TRUE(WaitFor([&f] { return f.isNull(); }));   // the window frees itself
    }

    // Opened again: the definition as it was made; produced for the loaded contract.
    QPointer<TfDokumentDefinition> f = OpenVertragsdruck();
    ASSERT_TRUE(f);
    ChooseDefinition(*f, kAnschreiben, kDefinition);
    MemTable& t = f->module().q_dokument;
    EXPECT_EQ(t[QStringLiteral("Ausgabe_Dateiname")].asString(), QStringLiteral("Vertrag_[name]_[vorname]_[YM]"));
    EXPECT_EQ(t[QStringLiteral("Ausgabe_Pfad")].asString(), pfade);
    // A ticked box of the definition is stored as -1, unlike the contract's dispatch field above,
    // which holds 1.
    EXPECT_EQ(t[QStringLiteral("IstPDF_Speichern")].asInteger(), -1);
    EXPECT_EQ(t[QStringLiteral("IstEmailVerand")].asInteger(), -1);
    EXPECT_EQ(t[QStringLiteral("IstEmailAnhangPasswortschutz")].asInteger(), -1);
    EXPECT_EQ(t[QStringLiteral("EmailAnhangPasswortschutzTyp")].asInteger(), 1);
    // The definition carries the template's content itself, byte for byte as the designer saved
    // it, not a path to the file.
    EXPECT_EQ(t[QStringLiteral("Vorlage")].asBytes(), FileBytes(vorlage));

    ClearCalls();
    messages.clear();
    OpenedFiles().clear();
    OnModal<Tf_email_daten>([](Tf_email_daten* d) { ClickOn(d, QStringLiteral("b_senden")); });
    // Moving to the definition counts as a change: the window asks to save first, and
    // the document made after the save is still the chosen one.
    messages.answer(MsgButton::Yes);
    ClickOn(f, QStringLiteral("b_erzeugen"));
    // value(0) gives an empty string if no message was shown, so the check fails instead of
    // reading past the end of the list.
    EXPECT_EQ(messages.texts().value(0), QStringLiteral("Sollen die Änderungen gespeichert werden?"));
    EXPECT_EQ(Calls(QStringLiteral("SaveAntrag")).size(), 1);   // the contract saved first
    const QString name = Name(QStringLiteral("Weber"), QStringLiteral("Jana"));
    for (const QString& dir : {archiv, versand})
        EXPECT_TRUE(PdfText(dir + u'/' + name).contains(QStringLiteral("Jana Weber"))) << dir.toStdString();
    // Both folders receive the PDF, but only the copy in the e-mail folder is opened, and only
    // once.
    EXPECT_EQ(OpenedFiles(), QStringList{versand + u'/' + name}) << OpenedFiles().join(u'|').toStdString();
    EXPECT_EQ(Recipients(), QStringList{QStringLiteral("jana.weber@example.org")});
    QMap<QString, QByteArray> att = Attachments();
    ASSERT_EQ(att.size(), 1);
    // The attachment is named by the contract key at its end, not by the pattern used for the
    // files in the folders.
    EXPECT_TRUE(att.firstKey().endsWith(QStringLiteral("_%1.pdf").arg(id))) << att.firstKey().toStdString();
    EXPECT_TRUE(ProtectedText(att.first(), QStringLiteral("30011988")).contains(QStringLiteral("Jana Weber")));
    EXPECT_EQ(messages.lastText(), QStringLiteral("Die E-Mail wurde erfolgreich versendet!"))
        << messages.texts().join(u'|').toStdString();
    f->close();

    // The mass run over three stored contracts from the evaluation window.
    QList<qint64> ids;
    // The contracts are stored before the evaluation window opens, since nothing later in the test
    // makes the window load again. The keys keep the order of kKunden.
    for (const Kunde& k : kKunden)
        ids << StoreContract(k);
    w->b_auswertung->trigger();
    auto* aw = TopLevel<TF_Auswertung>();
    ASSERT_NE(aw, nullptr);
    EXPECT_EQ(aw->Modul, mtKX24);
    // The definition window serves here as a modal picker, so the choice is prepared before the
    // button that opens it is clicked.
    OnModal<TfDokumentDefinition>([](TfDokumentDefinition* picker) {
        ChooseDefinition(*picker, kAnschreiben, kDefinition);
        ClickOn(picker, QStringLiteral("b_auswaehlen"));
    });
    ClickOn(aw, QStringLiteral("b_dokument_waehlen"));
    EXPECT_TRUE(Control<QLineEdit>(aw, QStringLiteral("ed_dokument"))->text().endsWith(kDefinition));

    DbGridView& grid = *aw->Grid();
    // Starts from no ticked rows, so that the count of three below comes from the clicks alone.
    grid.clearSelection();
    QStringList namen;
    for (const Kunde& k : kKunden)
        namen << QLatin1String(k.name);
    QHeaderView* ticks = grid.verticalHeader();
    for (int r = 0; r < grid.model()->rowCount(); ++r)
        if (namen.contains(grid.cellText(r, QStringLiteral("Name")))) {   // a click on the row's tick box
            grid.scrollTo(grid.model()->index(r, 0));
            // The tick box lies near the right edge of the row header, so the click goes 8 pixels
            // inside it and to the middle of the row. With a header 40 wide and a row 20 high
            // starting at 60, that is the point (32, 70). The row's position is only usable after
            // scrolling to it.
            QTest::mouseClick(ticks->viewport(), Qt::LeftButton, {},
                              QPoint(ticks->width() - 8, ticks->sectionViewportPosition(r) + ticks->sectionSize(r) / 2));
        }
    ASSERT_EQ(grid.selectedRecordRows().size(), 3);

    ClearCalls();
    messages.clear();
    messages.answer(MsgButton::Yes);   // produce for all selected
    // The checks inside the handler run only if the preview really opens; without this flag a
    // missing preview would pass them unnoticed.
    bool previewed = false;
    OnModal<TfAntragAuswertungVorschau>([this, &previewed](TfAntragAuswertungVorschau* d) {
        previewed = true;
        EXPECT_TRUE(Calls(QStringLiteral("PrepareEmail")).isEmpty());   // nothing sent before the preview
        // Queued only now, for the question raised by sending; the answer given before the dialog
        // belongs to the question about producing.
        messages.answer(MsgButton::Yes);
        ClickOn(d, QStringLiteral("b_versenden"));
        EXPECT_EQ(messages.lastText(), QStringLiteral("Die Dokumente wurden erfolgreich per E-Mail versendet"));
        ClickOn(d, QStringLiteral("b_schliessen"));
    });
    ClickOn(aw, QStringLiteral("b_vertragsdokument"));
    EXPECT_TRUE(previewed) << messages.texts().join(u'|').toStdString();

    // Three PDFs with their own applicants in both folders (all three go by e-mail).
    QStringList expected;
    for (const Kunde& k : kKunden) {
        const QString file = Name(QLatin1String(k.name), QLatin1String(k.vorname));
        expected << file;
        for (const QString& dir : {archiv, versand}) {
            const QString text = PdfText(dir + u'/' + file);
            EXPECT_TRUE(text.contains(QStringLiteral("%1 %2").arg(QLatin1String(k.vorname), QLatin1String(k.name))))
                << (dir + u'/' + file).toStdString();
            // Finding the right applicant is not enough: a surname of another one would mean that
            // data of one contract had carried over into the next document.
            for (const Kunde& other : kKunden) {
                if (&other != &k) {
                    EXPECT_FALSE(text.contains(QLatin1String(other.name))) << file.toStdString();
                }
            }
        }
    }
    // The archive still holds the document made earlier for Weber, so exactly four files are
    // expected; comparing the whole listing also catches any extra file.
    expected << name;
    expected.sort();
    EXPECT_EQ(QDir(archiv).entryList(QDir::Files, QDir::Name), expected);

    // Three mails, each with its own protected attachment.
    QStringList empfaenger;
    for (const Kunde& k : kKunden)
        empfaenger << QLatin1String(k.email);
    empfaenger.sort();
    EXPECT_EQ(Recipients(), empfaenger);
    att = Attachments();
    ASSERT_EQ(att.size(), 3) << QStringList(att.keys()).join(u'|').toStdString();
    for (int i = 0; i < 3; ++i) {
        const Kunde& k = kKunden[i];
        // The underscore belongs to the suffix so that a key cannot match the end of a longer one:
        // "_5.pdf" does not fit "_15.pdf".
        const QString suffix = QStringLiteral("_%1.pdf").arg(ids[i]);
        QString key;
        for (const QString& n : att.keys())
            if (n.endsWith(suffix))
                key = n;
        ASSERT_FALSE(key.isEmpty()) << suffix.toStdString();
        // Each attachment is opened with the birth date of its own applicant, so a password or a
        // document swapped between two contracts fails here.
        EXPECT_TRUE(ProtectedText(att.value(key), k.Passwort())
                        .contains(QStringLiteral("%1 %2").arg(QLatin1String(k.vorname), QLatin1String(k.name))))
            << key.toStdString();
    }
    // The contract open in the household window stayed as it was.
    EXPECT_EQ(dm->CurAntragID, id);
    EXPECT_EQ(Antrag()[QStringLiteral("name")].asString(), QStringLiteral("Weber"));
}

}  // namespace
