#include "records/d_massendruck.h"

#include "base/d_start.h"
#include "platform/data/memtablemodel.h"
#include "platform/data/tablefile.h"
#include "platform/widgets/dbdatasource.h"
#include "platform/system/messages.h"
#include "platform/widgets/dbgrid.h"
#include "records/d_dokument_definitionen.h"
#include "records/d_dokument_report.h"
#include "records/u_auswertung.h"
#include "records/u_auswertung_vorschau.h"
#include "records/u_dokument_definition.h"
#include "records/u_massentest.h"
#include "shell/u_start.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QString>

namespace zl24 {

namespace {

// The state of a journal row.
using enum Tdm_start::DokumentStatus;

QString RunRoot() { return Tdm_dokument_report::WorkDir() + QStringLiteral("/email"); }
QString JournalName(int modul) { return QStringLiteral("Journal_%1.tbl").arg(modul); }
QString LaufName(int modul) { return QStringLiteral("Lauf_%1.tbl").arg(modul); }
QString GruppeName(int row) { return QStringLiteral("Gruppe_%1.tbl").arg(row + 1); }

// The settings of a run, kept beside its journal.
struct Lauf {
    QString folder;   // the run's folder of mailed copies
    int modul = 0;
    qint64 dokumentID = 0;
    QString dokumentText;
    bool test = false;
    QString pfad;
    QString empfaenger;

    QString Journal() const { return folder + u'/' + JournalName(modul); }
    QString Kennung() const { return QFileInfo(folder).fileName(); }
};

void SaveLauf(const Lauf& l)
{
    MemTable t(QStringLiteral("Massenlauf"));
    t.setFieldDefs({{QStringLiteral("Modul"), FieldType::Int32},
                    {QStringLiteral("Dokument_ID"), FieldType::Int64},
                    {QStringLiteral("Dokument"), FieldType::String, 255},
                    {QStringLiteral("IstTest"), FieldType::Bool},
                    {QStringLiteral("Pfad"), FieldType::String, 255},
                    {QStringLiteral("Empfaenger"), FieldType::String, 255}});
    t.cachedUpdates = false;
    t.open();
    t.appendRowRaw({l.modul, l.dokumentID, l.dokumentText, l.test, l.pfad, l.empfaenger});
    SaveTableFile(t, l.folder + u'/' + LaufName(l.modul));
}

// A field of a journal file that must be there; a file without it counts as damaged.
const Field& Needed(const MemTable& t, const char* name, const QString& file)
{
    const Field* f = t.findField(QLatin1String(name));
    if (!f)
        throw DataError(QStringLiteral("Die Tabellendatei '%1' ist beschädigt oder unvollständig.").arg(QDir::toNativeSeparators(file)));
    return *f;
}

Lauf ReadLauf(const QString& folder, int modul)
{
    const QString file = folder + u'/' + LaufName(modul);
    const std::unique_ptr<MemTable> t = ReadTableFile(file, 1);   // the one row of the run's settings
    if (t->recordCount() != 1)
        throw DataError(QStringLiteral("Die Tabellendatei '%1' ist beschädigt oder unvollständig.").arg(QDir::toNativeSeparators(file)));
    Lauf l;
    l.folder = folder;
    l.modul = Needed(*t, "Modul", file).asInteger();
    l.dokumentID = Needed(*t, "Dokument_ID", file).asLargeInt();
    l.dokumentText = Needed(*t, "Dokument", file).asString();
    l.test = Needed(*t, "IstTest", file).asBoolean();
    l.pfad = Needed(*t, "Pfad", file).asString();
    l.empfaenger = Needed(*t, "Empfaenger", file).asString();
    if (l.modul != modul || l.dokumentID <= 0)
        throw DataError(QStringLiteral("Die Tabellendatei '%1' ist beschädigt oder unvollständig.").arg(QDir::toNativeSeparators(file)));
    return l;
}

// Documents still to make and ticked mails still to send.
struct Offen {
    int dokumente = 0;
    int mails = 0;
    int gesamt = 0;
    bool any() const { return dokumente > 0 || mails > 0; }
};

Offen OffenIn(const MemTable& q)
{
    Offen o;
    const int status = q.fieldByName(QStringLiteral("Status")).index();
    const int versand = q.fieldByName(QStringLiteral("Email_Versand")).index();
    const int versendet = q.fieldByName(QStringLiteral("EMail_Versendet")).index();
    const Field* empfaenger = q.findField(QStringLiteral("Email_Empfaenger"));
    o.gesamt = q.recordCount();
    for (int r = 0; r < o.gesamt; ++r) {
        if (q.rowValue(r, status).toInt() == rsOffen)
            ++o.dokumente;
        else if (q.rowValue(r, versand).toBool() && !q.rowValue(r, versendet).toBool() &&
                 // a mail without a recipient or without a document cannot be sent: its row is done
                 q.rowValue(r, status).toInt() != rsFehler &&
                 (!empfaenger || !q.rowValue(r, empfaenger->index()).toString().trimmed().isEmpty()))
            ++o.mails;
    }
    return o;
}

void RemoveJournal(const Lauf& l, int rows)
{
    QFile::remove(l.Journal());
    QFile::remove(l.folder + u'/' + LaufName(l.modul));
    for (int r = 0; r < rows; ++r)
        QFile::remove(l.folder + u'/' + GruppeName(r));
    QDir().rmdir(l.folder);
}

// One document of the run: the application it is printed for, the number of contracts it
// stands for and, in a grouped run, the group's rows.
struct Job {
    qint64 antragID = 0;
    int anzahl = 1;
    QString gruppe;                       // the group's text; empty without grouping
    std::unique_ptr<MemTable> gruppeRows;
};

std::vector<Job> CollectJobs(TF_Auswertung& w)
{
    std::vector<Job> jobs;
    MemTable& t = *w.mt_antraege;
    const Field* id = t.findField(QStringLiteral("Antrag_ID"));
    if (!id)
        throw DataError(QStringLiteral("Die Auswertung enthält keine Spalte Antrag_ID."));
    const int idIndex = id->index();
    DbGridView& grid = *w.Grid();
    const MemTableModel& model = *grid.tableModel();
    if (grid.groupField().isEmpty()) {
        for (int record : grid.selectedRecordRows()) {
            Job job;
            job.antragID = t.rowValue(record, idIndex).toLongLong();
            jobs.push_back(std::move(job));
        }
        return jobs;
    }
    // A grouped grid: one document per selected group row, the group's rows (as the grid
    // shows them: filtered and sorted) for the template. Groups are taken by value; a group
    // whose text is empty is never taken.
    for (int row : grid.selectedGroupRows()) {
        if (model.groupText(row).isEmpty())
            continue;
        const auto [first, count] = model.groupRecords(row);
        if (first < 0 || count <= 0)
            continue;
        Job job;
        job.gruppe = model.groupText(row);
        job.anzahl = count;
        job.antragID = t.rowValue(first, idIndex).toLongLong();
        job.gruppeRows = std::make_unique<MemTable>(QStringLiteral("mt_gruppe"));
        job.gruppeRows->copyStructureFrom(t);
        job.gruppeRows->open();
        for (int r = first; r < first + count; ++r)
            job.gruppeRows->appendRowRaw(t.rowValues(r));
        job.gruppeRows->first();
        jobs.push_back(std::move(job));
    }
    return jobs;
}

// A run over the queue: the rows of its journal, produced where still open, then the
// preview. The queue is emptied and closed at the end, also after an error; the journal
// on disk stays until the run is complete.
class Massenlauf {
public:
    Massenlauf() : q(dm_start->mt_erzeugte_dokumente)
    {
        if (!q.active())
            q.open();
        if (q.state() == TableState::Edit || q.state() == TableState::Insert)
            q.cancel();
        q.setFiltered(false);
        q.emptyTable();
    }
    ~Massenlauf()
    {
        q.afterPost = m_oldAfterPost;
        q.afterDelete = m_oldAfterDelete;
        if (q.state() == TableState::Edit || q.state() == TableState::Insert)
            q.cancel();
        q.setFiltered(false);
        q.emptyTable();
        q.close();
    }

    // A new run: its rows, all open, and the groups' rows are written before the first document.
    void Begin(const Lauf& lauf, std::vector<Job>& jobs)
    {
        m_dm = std::make_unique<Tdm_dokument_definitionen>();
        m_lauf = lauf;
        m_lauf.folder = RunRoot() + u'/' + m_dm->RunKennung();
        if (!QDir().mkpath(m_lauf.folder))
            throw DataError(QStringLiteral("Der Ordner %1 kann nicht angelegt werden.").arg(QDir::toNativeSeparators(m_lauf.folder)));
        for (size_t k = 0; k < jobs.size(); ++k) {
            Job& job = jobs[k];
            q.append();
            q[QStringLiteral("Name")].setAsString(job.gruppe.isEmpty() ? QString::number(job.antragID) : job.gruppe);
            q[QStringLiteral("Email_Versand")].setAsBoolean(false);
            q[QStringLiteral("EMail_Versendet")].setAsBoolean(false);
            q[QStringLiteral("Anzahl")].setAsInteger(job.anzahl);
            q[QStringLiteral("Antrag_ID")].setAsInteger(job.antragID);
            q[QStringLiteral("Dokument_ID")].setAsInteger(m_lauf.dokumentID);
            q[QStringLiteral("Status")].setAsInteger(rsOffen);
            q.post();
            if (job.gruppeRows)
                SaveTableFile(*job.gruppeRows, m_lauf.folder + u'/' + GruppeName(int(k)));
            m_gruppen.push_back(std::move(job.gruppeRows));
        }
        SaveLauf(m_lauf);
        SaveJournal();
    }

    // A continued run: the journal and the groups' rows from the run's folder.
    void Resume(const Lauf& lauf)
    {
        m_lauf = lauf;
        m_dm = std::make_unique<Tdm_dokument_definitionen>();
        m_dm->SetRunKennung(m_lauf.Kennung());
        LoadTableFile(q, m_lauf.Journal());
        for (int r = 0; r < q.recordCount(); ++r) {
            const QString file = m_lauf.folder + u'/' + GruppeName(r);
            m_gruppen.push_back(QFileInfo::exists(file) ? ReadTableFile(file) : nullptr);
        }
    }

    void Produce()
    {
        m_oldAfterPost = q.afterPost;
        m_oldAfterDelete = q.afterDelete;
        q.afterPost = [this](MemTable&) { SaveJournal(); };
        q.afterDelete = [this](MemTable&) { SaveJournal(); };
        const int n = q.recordCount();
        std::vector<const void*> rows;
        for (int r = 0; r < n; ++r)
            rows.push_back(q.rowBookmark(r));
        const int status = q[QStringLiteral("Status")].index();
        const int filename = q[QStringLiteral("Filename")].index();
        const int antrag = q[QStringLiteral("Antrag_ID")].index();
        QHash<QString, qint64> made;   // produced files of this run and their applications
        for (int r = 0; r < n; ++r)
            if (q.rowValue(r, status).toInt() == rsErzeugt && !q.rowValue(r, filename).toString().isEmpty())
                made.insert(q.rowValue(r, filename).toString(), q.rowValue(r, antrag).toLongLong());

        bool cancelled = false;
        dm_start->ShowLoading(QStringLiteral("Erstelle Dokument(e)"));
        dm_start->OfferLoadingCancel([&cancelled] { cancelled = true; });
        const auto hide = qScopeGuard([] {
            dm_start->OfferLoadingCancel(nullptr);
            dm_start->HideLoading();
        });
        Tdm_dokument_definitionen& dm = *m_dm;
        dm_start->ChangeLoading(QStringLiteral("Lade Dokumentensystem"));
        // The window's product: with several windows open the active one may be another.
        dm.GetDokumentDefinitionen(m_lauf.modul);
        dm.Silence = true;
        for (int k = 0; k < n && !cancelled; ++k) {
            if (!q.gotoBookmark(rows[size_t(k)]) || q[QStringLiteral("Status")].asInteger() != rsOffen)
                continue;
            const qint64 antragID = q[QStringLiteral("Antrag_ID")].asLargeInt();
            MemTable* gruppe = m_gruppen[size_t(k)].get();
            const QString name = q[QStringLiteral("Name")].asString();
            dm_start->ChangeLoading(!gruppe ? QStringLiteral("Erstelle Dokument %1 von %2").arg(k + 1).arg(n)
                                            : QStringLiteral("Erstelle Dokument %1 von %2 für [%3]").arg(k + 1).arg(n).arg(name));
            // The wait message lets pending input through: a cancel pressed during the
            // previous document stops the run here.
            if (cancelled || !q.gotoBookmark(rows[size_t(k)]))
                break;
            dm.IstTest = m_lauf.test;
            dm.AlternativePath = m_lauf.test ? m_lauf.pfad : QString();
            dm.alternativeEmail = m_lauf.test ? m_lauf.empfaenger : QString();
            dm.GroupingDataset = gruppe;
            if (gruppe)
                gruppe->first();
            q.edit();

            // A document that fails keeps its row with the reason and without a mail; the run
            // goes on with the next one.
            QString pdf;
            QString fehler;
            bool ok = false;
            try {
                dm.ErrMsg.clear();
                ok = antragID > 0 && dm.LoadAntrag(antragID, m_lauf.modul) && dm.CreateDocument(int(m_lauf.dokumentID), pdf, true);
                if (!ok)
                    fehler = !dm.ErrMsg.isEmpty() ? dm.ErrMsg
                             : antragID <= 0      ? QStringLiteral("Der Vorgang hat keine Antrag_ID.")
                                                  : QStringLiteral("Das Dokument konnte nicht erzeugt werden.");
            } catch (const std::exception& e) {
                fehler = ErrorText(e);
            }
            dm.GroupingDataset = nullptr;
            EnsureEditing(q);
            q[QStringLiteral("Filename")].setAsString(pdf);
            q[QStringLiteral("Status")].setAsInteger(ok ? rsErzeugt : rsFehler);
            if (!ok) {
                ++m_failed;
                q[QStringLiteral("Fehler")].setAsString(fehler);
                q[QStringLiteral("Email_Versand")].setAsBoolean(false);
                const QString anhang = q[QStringLiteral("Email_Anhang")].asString();
                if (!anhang.isEmpty() && QFileInfo(anhang).isFile())
                    QFile::remove(anhang);   // the mailed copy of a failed document is not kept
                q[QStringLiteral("Email_Anhang")].clear();
            } else if (!pdf.isEmpty() && made.contains(pdf)) {
                // The definition names two documents of this run alike: the later one has
                // replaced the earlier one in the output folder. Its mail has its own copy.
                ++m_replaced;
                q[QStringLiteral("Fehler")].setAsString(
                    QStringLiteral("Hinweis: gleicher Dateiname wie das Dokument zu Antrag %1; jenes wurde im Ausgabeordner "
                                   "ersetzt.")
                        .arg(made.value(pdf)));
            }
            if (ok && !pdf.isEmpty())
                made.insert(pdf, antragID);
            if (ok && q[QStringLiteral("Email_Versand")].asBoolean() &&
                q[QStringLiteral("Email_Empfaenger")].asString().trimmed().isEmpty()) {
                // The mail has no recipient: the row says why nothing is sent for it.
                q[QStringLiteral("Fehler")].setAsString(Tdm_start::MitMailOhneEmpfaenger(q[QStringLiteral("Fehler")].asString()));
            }
            q.post();   // the journal is saved
            ++m_produced;
        }
    }

    // The preview of the made documents; the journal goes when nothing is left to do.
    void Finish()
    {
        if (m_failed > 0)
            Messages::Warning(QStringLiteral("%1 von %2 Dokumenten konnten nicht erzeugt werden. Die Gründe stehen in der Vorschau "
                                             "(Spalte \"Fehler\"); für diese Vorgänge wird keine E-Mail versendet.")
                                  .arg(m_failed)
                                  .arg(m_produced));
        if (m_replaced > 0)
            Messages::Warning(QStringLiteral("%1 Dokument(e) haben denselben Dateinamen wie ein früheres Dokument dieses Laufs und "
                                             "haben es im Ausgabeordner ersetzt (Spalte \"Fehler\" der Vorschau).")
                                  .arg(m_replaced));
        q.setFilter(QStringLiteral("Status <> 0"));
        q.setFiltered(true);
        q.first();
        if (!q.isEmpty())
            ShowAuswertungVorschau();
        q.checkBrowseMode();
        q.setFiltered(false);
        const int rows = q.recordCount();
        if (!OffenIn(q).any())
            RemoveJournal(m_lauf, rows);
    }

private:
    void SaveJournal() { SaveTableFile(q, m_lauf.Journal()); }

    Lauf m_lauf;
    MemTable& q;
    std::unique_ptr<Tdm_dokument_definitionen> m_dm;
    MemTable::TableHandler m_oldAfterPost;
    MemTable::TableHandler m_oldAfterDelete;
    std::vector<std::unique_ptr<MemTable>> m_gruppen;   // per journal row; null without a group
    int m_produced = 0;
    int m_failed = 0;
    int m_replaced = 0;
};

}  // namespace

bool MassendruckErlaubt()
{
    return dm_start && FieldFlag(&dm_start->Sachbearbeiter, "Zugriff_MassenVertragsdruck");
}

QString MassendruckNichtErlaubt()
{
    return QStringLiteral("Sie haben keine Berechtigung für den Massen-Vertragsdruck: es werden keine Vertragsdokumente "
                          "erzeugt und keine E-Mails versendet.");
}

void RunMassendruck(TF_Auswertung& w)
{
    // The window shows the run only to a clerk with the right; the run itself asks again.
    if (!MassendruckErlaubt()) {
        Messages::ShowMessage(MassendruckNichtErlaubt());
        return;
    }
    Lauf lauf;
    lauf.modul = int(w.Modul);
    lauf.dokumentID = w.DokumentID;
    lauf.dokumentText = w.DokumentText;
    lauf.test = w.IstTest();
    Massenlauf run;   // empties the queue; emptied and closed again at the end

    if (w.DokumentID <= 0) {
        Messages::ShowMessage(QStringLiteral("Sie müssen zunächst ein Dokument auswählen!"));
        return;
    }
    if (!w.mt_antraege || w.Grid()->selectedModelRows().isEmpty()) {
        Messages::ShowMessage(QStringLiteral("Sie müssen zunächst min. einen Vorgang auswählen!"));
        return;
    }
    const QString frage =
        lauf.test ? QStringLiteral("Sollen die Vertragsdokumente als Test erzeugt und lokal abgelegt werden?\n\r"
                                   "Ablageort und E-Mail-Empfangsadresse können im folgenden Dialog festgelegt werden.")
                  : QStringLiteral("Soll das Vertragsdokument für alle ausgewählten oder gruppierten Vorgänge erzeugt werden?\n\r"
                                   "ACHTUNG, hiermit können auch E-Mail versendet werden!");
    if (!Messages::Question(frage))
        return;
    if (lauf.test) {
        TF_Vertragsdokument_MassenTest dlg(&w);
        if (dlg.exec() != QDialog::Accepted)
            return;
        lauf.pfad = dlg.Pfad;
        lauf.empfaenger = dlg.EMail_Empfaenger;
    }
    std::vector<Job> jobs = CollectJobs(w);
    if (jobs.empty())
        return;
    run.Begin(lauf, jobs);
    run.Produce();
    run.Finish();
}

bool PruefeUnterbrochenenLauf(TF_Auswertung& w)
{
    if (!MassendruckErlaubt())
        return false;
    const int modul = int(w.Modul);
    const QDir root(RunRoot());
    // The newest run first (the folders are named by their start).
    const QStringList folders = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed);
    for (const QString& name : folders) {
        const QString folder = root.filePath(name);
        const QString journal = folder + u'/' + JournalName(modul);
        if (!QFileInfo::exists(journal))
            continue;
        Lauf lauf;
        Offen offen;
        try {
            lauf = ReadLauf(folder, modul);
            const std::unique_ptr<MemTable> t = ReadTableFile(journal);
            for (const char* field : {"Status", "Antrag_ID", "Email_Versand", "EMail_Versendet", "Email_Server_ID"})
                Needed(*t, field, journal);
            offen = OffenIn(*t);
            if (!offen.any()) {
                RemoveJournal(lauf, offen.gesamt);   // complete: only the removal was missing
                continue;
            }
        } catch (const DataError& e) {
            const QString text =
                QStringLiteral("Das Journal eines unterbrochenen Massenlaufs kann nicht gelesen werden und wird nicht "
                               "fortgesetzt:\n\r%1\n\rSoll es beiseitegelegt und künftig ein neuer Lauf begonnen werden? "
                               "Bei \"Nein\" bleibt es unverändert und wird beim nächsten Öffnen wieder gemeldet.")
                    .arg(ErrorText(e));
            if (Messages::Dlg(text, MsgType::Warning, {MsgButton::Yes, MsgButton::No}, MsgButton::No) == MsgButton::Yes) {
                // Set aside, not deleted: its rows may still tell which mails went out.
                for (const QString& file : {journal, folder + u'/' + LaufName(modul)})
                    if (QFileInfo::exists(file))
                        QFile::rename(file, file + QStringLiteral(".beschaedigt"));
            }
            return false;
        }
        const QString text =
            QStringLiteral("Ein Massenlauf für \"%1\" wurde nicht abgeschlossen: %2 von %3 Dokumenten sind noch nicht "
                           "erstellt, %4 E-Mail(s) noch nicht versendet.\n\rSoll der Lauf fortgesetzt werden?\n\r"
                           "Ja: fortsetzen; Nein: den Lauf verwerfen (erstellte Dokumente bleiben erhalten); "
                           "Abbrechen: später entscheiden.")
                .arg(lauf.dokumentText.isEmpty() ? QString::number(lauf.dokumentID) : lauf.dokumentText)
                .arg(offen.dokumente)
                .arg(offen.gesamt)
                .arg(offen.mails);
        const MsgButton answer =
            Messages::Dlg(text, MsgType::Confirmation, {MsgButton::Yes, MsgButton::No, MsgButton::Cancel}, MsgButton::Yes);
        if (answer == MsgButton::No) {
            // The run's own folder: its journal and the copies of mails never sent.
            QDir(folder).removeRecursively();
            return false;
        }
        if (answer != MsgButton::Yes)
            return false;
        Massenlauf run;
        run.Resume(lauf);
        run.Produce();
        run.Finish();
        return true;
    }
    return false;
}

std::function<bool(qint64& id, QString& text)> DefaultDokumentPicker()
{
    return [](qint64& id, QString& text) { return SelectDokumentDefinition(id, text); };
}

}  // namespace zl24
