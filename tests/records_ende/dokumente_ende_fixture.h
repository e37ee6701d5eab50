#pragma once
// The documents' road as a clerk goes it in the running program, in steps that the road's
// tests share: a household contract loaded in policy mode with dispatch by e-mail; a
// definition typed in "Vertragsdruck" (file name with placeholders, a plain and an EMAIL
// folder, a mail with the birth date as password, a template) and saved; the definition
// opened again and produced for the contract; three stored contracts chosen in
// "Auswertung Verträge" and run. The reference server holds what was sent.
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

namespace zl24::test {

inline const QString kDefinition = QStringLiteral("Vertrag per E-Mail");
inline constexpr qint64 kAnschreiben = 3;   // the folder "Anschreiben"
inline const QString kSaveQuestion = QStringLiteral("Sollen die Änderungen gespeichert werden?");
inline const QString kMailSent = QStringLiteral("Die E-Mail wurde erfolgreich versendet!");
inline const QString kDocumentsSent = QStringLiteral("Die Dokumente wurden erfolgreich per E-Mail versendet");

// One applicant of the mass run.
struct Kunde {
    const char* name;
    const char* vorname;
    const char* email;
    const char* geburtsdatum;   // dd.mm.yyyy
    QString Passwort() const { return QString::fromLatin1(geburtsdatum).remove(u'.'); }
};
inline const Kunde kKunden[] = {{"Brandt", "Lea", "lea.brandt@example.org", "14.02.1990"},
                                {"Claasen", "Ole", "ole.claasen@example.org", "01.07.1975"},
                                {"Dietz", "Mia", "mia.dietz@example.org", "23.11.1968"}};

inline QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

template <class T>
T* TopLevel()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible())
            return t;
    return nullptr;
}

class DokumenteEndeTest : public HausratAntragTest {
protected:
    void SetUp() override
    {
        // Each road on a server of its own: definitions and contracts of an earlier road
        // of the same program would be found again.
        server = std::make_unique<TestServer>();
        HausratAntragTest::SetUp();
        if (HasFatalFailure())
            return;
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
        ym = FormatDateTime(QStringLiteral("yyyy_mm"), Now());
        vorlage = home->path() + QStringLiteral("/Vorlage.fr3");
        ASSERT_TRUE(QFile::copy(QStringLiteral(ZL24_SOURCE_DIR "/data/server/vorlagen/Vertragsdokument.fr3"), vorlage));
        pfade = archiv + QStringLiteral(";EMAIL|") + versand;
    }
    void TearDown() override
    {
        ClearFaults();
        // A window's dialogs are top-level widgets too and go with it.
        QList<QPointer<QWidget>> open;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TfDokumentDefinition*>(w) || qobject_cast<TF_Auswertung*>(w))
                open << w;
        for (const QPointer<QWidget>& w : open)
            delete w.data();
        Tf_start::SetRecordWindows({});
        HausratAntragTest::TearDown();
    }

    // "Vertragsdruck" of the main window's contract toolbar; null when it did not open.
    TfDokumentDefinition* OpenVertragsdruck()
    {
        w->b_vertragsdruck->trigger();
        auto* f = TopLevel<TfDokumentDefinition>();
        if (f) {
            f->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(f, zl24::test::kWaitMs));
        }
        return f;
    }

    // A click on the folder in the tree, then on the definition's row in the grid.
    static void ChooseDefinition(TfDokumentDefinition& f, qint64 folder, const QString& bezeichnung)
    {
        auto* tree = Control<DbTreeList>(&f, QStringLiteral("tl_ordner"));
        QTreeWidgetItem* item = tree->itemOfKey(folder);
        ASSERT_TRUE(item);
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
                ASSERT_EQ(f.module().q_dokument[QStringLiteral("Bezeichnung")].asString(), bezeichnung);
                return;
            }
        FAIL() << "no definition " << bezeichnung.toStdString();
    }

    // Types into a cell of the grid's current row and ends the entry with Enter.
    static void TypeIntoCell(DbGridView* g, const QString& field, const QString& text)
    {
        const QModelIndex cell = g->model()->index(g->currentIndex().row(), g->columnOf(field));
        g->scrollTo(cell);
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(cell).center());
        QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(cell).center());
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_TRUE(editor) << field.toStdString();
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
    }

    // The mailed attachments on the server: file name -> bytes.
    static QMap<QString, QByteArray> Attachments()
    {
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
        out.sort();
        return out;
    }
    // The mails of an application the server counts as sent: recipient and number of
    // attachments, one entry per mail.
    static QStringList SentMails(qint64 antragID)
    {
        QStringList out;
        DataSetListPtr list = dm_start->Server().GetEmailListe(antragID);
        MemTable* t = list && !list->isEmpty() ? list->table(0) : nullptr;
        if (!t)
            return out;
        if (!t->active())
            t->open();
        for (t->first(); !t->eof(); t->next())
            if ((*t)[QStringLiteral("Status_TXT")].asString() == QStringLiteral("Gesendet"))
                out << QStringLiteral("%1 (%2)").arg((*t)[QStringLiteral("Empfaenger")].asString(),
                                                     (*t)[QStringLiteral("Anzahl_Anhaenge")].asString());
        return out;
    }
    // The text of a mailed copy: it opens only with the password.
    QString ProtectedText(const QByteArray& pdf, const QString& password)
    {
        const QString file = home->path() + QStringLiteral("/anhang.pdf");
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(pdf);
        f.close();
        QPDF q;
        EXPECT_THROW(q.processFile(file.toLocal8Bit().constData()), QPDFExc) << "opens without a password";
        QPDF p;
        p.processFile(file.toLocal8Bit().constData(), password.toLatin1().constData());
        EXPECT_TRUE(p.isEncrypted());
        EXPECT_TRUE(p.allowPrintHighRes());
        EXPECT_FALSE(p.allowExtractAll());
        EXPECT_FALSE(p.allowModifyAll());
        return PdfText(file, password);
    }

    qint64 StoreContract(const Kunde& k)
    {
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
        return id;
    }

    QString Name(const QString& name, const QString& vorname) const
    {
        return QStringLiteral("Vertrag_%1_%2_%3.pdf").arg(name, vorname, ym);
    }
    QString JanasDocument() const { return Name(QStringLiteral("Weber"), QStringLiteral("Jana")); }

    // ---------------------------------------------------------------------------------
    // The steps of the road

    // A household application transmitted by a broker, loaded by the clerk in policy mode
    // with dispatch by e-mail: its id.
    qint64 ContractByMailInPolicyMode()
    {
        const qint64 id = TransmittedApplication();
        EXPECT_GT(id, 0);
        if (id <= 0)
            return 0;
        EnterPolicyMode();
        LoadForIssue(id);
        auto* versandArt = C<DbRadioGroup>(QStringLiteral("cxDBRadioGroup5"));
        EXPECT_NE(versandArt, nullptr);
        if (!versandArt)
            return 0;
        for (QWidget* p = versandArt; p; p = p->parentWidget())
            if (const int page = Pages()->indexOf(p); page >= 0)
                GoTo(page);
        Pick(QStringLiteral("cxDBRadioGroup5"), 1);
        EXPECT_EQ(Antrag()[QStringLiteral("IstPolicenversandPerEmail")].asInteger(), 1);
        return id;
    }

    // What the clerk typed into the contract's window that a document must not change.
    QStringList ContractAsTyped() const
    {
        QStringList t;
        for (const char* n : {"name", "vorname", "geburtsdatum", "email", "Adresse", "IstPolicenversandPerEmail", "Status"})
            t << Antrag()[QString::fromLatin1(n)].asString();
        return t;
    }

    // The clerk's new definition in the folder "Anschreiben" of the open window.
    void TypeDefinition(TfDokumentDefinition* f)
    {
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
    }

    // "Template bearbeiten": the designer opens the template file and saves it. True when
    // the designer came.
    bool EditTemplate(TfDokumentDefinition* f)
    {
        return WhileModal<ReportDesignerDialog>(
            [this](ReportDesignerDialog* d) {
                EXPECT_TRUE(d->open(vorlage));
                EXPECT_TRUE(d->save());
                d->accept();
            },
            [f] { ClickOn(f, QStringLiteral("b_template")); });
    }

    // "Speichern / Schließen" with the save question answered yes.
    void SaveAndClose(TfDokumentDefinition* f)
    {
        messages.answer(MsgButton::Yes);
        ClickOn(f, QStringLiteral("b_schliessen"));
    }

    // The current definition holds what the clerk typed (with the template when
    // withTemplate).
    void ExpectDefinitionAsTyped(const MemTable& t, bool withTemplate = true) const
    {
        EXPECT_EQ(t[QStringLiteral("Bezeichnung")].asString(), kDefinition);
        EXPECT_EQ(t[QStringLiteral("Ausgabe_Dateiname")].asString(), QStringLiteral("Vertrag_[name]_[vorname]_[YM]"));
        EXPECT_EQ(t[QStringLiteral("Ausgabe_Pfad")].asString(), pfade);
        EXPECT_EQ(t[QStringLiteral("IstPDF_Speichern")].asInteger(), -1);
        EXPECT_EQ(t[QStringLiteral("IstEmailVerand")].asInteger(), -1);
        EXPECT_EQ(t[QStringLiteral("IstEmailAnhangPasswortschutz")].asInteger(), -1);
        EXPECT_EQ(t[QStringLiteral("EmailAnhangPasswortschutzTyp")].asInteger(), 1);
        if (withTemplate) {
            EXPECT_EQ(t[QStringLiteral("Vorlage")].asBytes(), FileBytes(vorlage));
        }
    }

    // How many definitions of the window's list carry the clerk's name.
    static int DefinitionsNamedAsTyped(TfDokumentDefinition& f)
    {
        MemTable& t = f.module().q_dokument;
        const Field& name = t[QStringLiteral("Bezeichnung")];
        int n = 0;
        for (int r = 0; r < t.allRowCount(); ++r)
            n += t.allRowValues(r).value(name.slot()).toString() == kDefinition;
        return n;
    }

    // The whole definition step: typed, template edited, saved and closed.
    void DefineDocument()
    {
        QPointer<TfDokumentDefinition> f = OpenVertragsdruck();
        ASSERT_TRUE(f);
        TypeDefinition(f);
        ASSERT_TRUE(EditTemplate(f));
        SaveAndClose(f);
        ASSERT_TRUE(WaitFor([&f] { return f.isNull(); }));   // the window frees itself
    }

    // "Dokument erzeugen" for the chosen definition, the save question answered yes; the
    // mail window gets mailWindow. True when a mail window came.
    bool Produce(TfDokumentDefinition* f, const std::function<void(Tf_email_daten*)>& mailWindow)
    {
        messages.answer(MsgButton::Yes);
        return WhileModal<Tf_email_daten>(mailWindow, [f] { ClickOn(f, QStringLiteral("b_erzeugen")); });
    }

    // The evaluation window of the household product: null when it did not open.
    TF_Auswertung* OpenAuswertung()
    {
        w->b_auswertung->trigger();
        return TopLevel<TF_Auswertung>();
    }

    // The clerk's definition chosen for the run: true when the picker came.
    static bool ChooseRunDefinition(TF_Auswertung* aw)
    {
        return WhileModal<TfDokumentDefinition>(
            [](TfDokumentDefinition* picker) {
                ChooseDefinition(*picker, kAnschreiben, kDefinition);
                ClickOn(picker, QStringLiteral("b_auswaehlen"));
            },
            [aw] { ClickOn(aw, QStringLiteral("b_dokument_waehlen")); });
    }

    // A click on the tick box of each row of the three customers.
    static void TickCustomers(TF_Auswertung* aw)
    {
        DbGridView& grid = *aw->Grid();
        grid.clearSelection();
        QStringList namen;
        for (const Kunde& k : kKunden)
            namen << QLatin1String(k.name);
        QHeaderView* ticks = grid.verticalHeader();
        for (int r = 0; r < grid.model()->rowCount(); ++r)
            if (namen.contains(grid.cellText(r, QStringLiteral("Name")))) {
                grid.scrollTo(grid.model()->index(r, 0));
                QTest::mouseClick(ticks->viewport(), Qt::LeftButton, {},
                                  QPoint(ticks->width() - 8, ticks->sectionViewportPosition(r) + ticks->sectionSize(r) / 2));
            }
        ASSERT_EQ(grid.selectedRecordRows().size(), 3);
    }

    // "Vertragsdokument erstellen" for the ticked rows, the question answered yes; the
    // preview gets preview. False when no preview came.
    bool RunDocuments(TF_Auswertung* aw, const std::function<void(TfAntragAuswertungVorschau*)>& preview)
    {
        messages.answer(MsgButton::Yes);   // produce for all selected
        return WhileModal<TfAntragAuswertungVorschau>(preview, [aw] { ClickOn(aw, QStringLiteral("b_vertragsdokument")); });
    }

    // "Dokumente versenden" in the preview, the question answered yes.
    void SendDocuments(TfAntragAuswertungVorschau* d)
    {
        messages.answer(MsgButton::Yes);
        ClickOn(d, QStringLiteral("b_versenden"));
    }

    QString archiv;
    QString versand;
    QString ym;
    QString vorlage;
    QString pfade;
};

}  // namespace zl24::test
