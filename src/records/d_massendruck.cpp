#include "records/d_massendruck.h"

#include "base/d_start.h"
#include "platform/data/memtablemodel.h"
#include "platform/widgets/dbdatasource.h"
#include "platform/system/messages.h"
#include "platform/widgets/dbgrid.h"
#include "records/u_auswertung.h"
#include "records/u_auswertung_vorschau.h"
#include "records/u_massentest.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QString>

#if __has_include("records/d_dokument_definitionen.h")
#include "records/d_dokument_definitionen.h"
#include "records/u_dokument_definition.h"
#define ZL24_HAVE_DOKUMENTE 1
#endif

namespace zl24 {

namespace {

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

}  // namespace

void RunMassendruck(TF_Auswertung& w)
{
    MemTable& q = dm_start->mt_erzeugte_dokumente;
    if (!q.active())
        q.open();
    if (q.state() == TableState::Edit || q.state() == TableState::Insert)
        q.cancel();
    q.emptyTable();
    // The queue lives for one run only: emptied and closed at its end, also after an error.
    const auto closeQueue = qScopeGuard([&q] {
        if (q.state() == TableState::Edit || q.state() == TableState::Insert)
            q.cancel();
        q.emptyTable();
        q.close();
    });

    if (w.DokumentID <= 0) {
        Messages::ShowMessage(QStringLiteral("Sie müssen zunächst ein Dokument auswählen!"));
        return;
    }
    if (!w.mt_antraege || w.Grid()->selectedModelRows().isEmpty()) {
        Messages::ShowMessage(QStringLiteral("Sie müssen zunächst min. einen Vorgang auswählen!"));
        return;
    }
    const bool test = w.IstTest();
    const QString frage =
        test ? QStringLiteral("Sollen die Vertragsdokumente als Test erzeugt und lokal abgelegt werden?\n\r"
                              "Ablageort und E-Mail-Empfangsadresse können im folgenden Dialog festgelegt werden.")
             : QStringLiteral("Soll das Vertragsdokument für alle ausgewählten oder gruppierten Vorgänge erzeugt werden?\n\r"
                              "ACHTUNG, hiermit können auch E-Mail versendet werden!");
    if (!Messages::Question(frage))
        return;
    QString pfad, empfaenger;
    if (test) {
        TF_Vertragsdokument_MassenTest dlg(&w);
        if (dlg.exec() != QDialog::Accepted)
            return;
        pfad = dlg.Pfad;
        empfaenger = dlg.EMail_Empfaenger;
    }

    std::vector<Job> jobs = CollectJobs(w);
    int rows = 0;
    int failed = 0;
    int replaced = 0;
    QHash<QString, qint64> made;   // produced files of this run and their applications
    {
        dm_start->ShowLoading(QStringLiteral("Erstelle Dokument(e)"));
        const auto hide = qScopeGuard([] { dm_start->HideLoading(); });
#ifdef ZL24_HAVE_DOKUMENTE
        Tdm_dokument_definitionen dm;
        dm_start->ChangeLoading(QStringLiteral("Lade Dokumentensystem"));
        // The window's product: with several windows open the active one may be another.
        dm.GetDokumentDefinitionen(int(w.Modul));
        dm.Silence = true;
        const int n = int(jobs.size());
        for (int k = 0; k < n; ++k) {
            Job& job = jobs[size_t(k)];
            dm_start->ChangeLoading(job.gruppe.isEmpty()
                                        ? QStringLiteral("Erstelle Dokument %1 von %2").arg(k + 1).arg(n)
                                        : QStringLiteral("Erstelle Dokument %1 von %2 für [%3]").arg(k + 1).arg(n).arg(job.gruppe));
            dm.IstTest = test;
            dm.AlternativePath = test ? pfad : QString();
            dm.alternativeEmail = test ? empfaenger : QString();
            dm.GroupingDataset = job.gruppeRows.get();

            q.append();
            q[QStringLiteral("Name")].setAsString(job.gruppe.isEmpty() ? QString::number(job.antragID) : job.gruppe);
            q[QStringLiteral("Email_Versand")].setAsBoolean(false);
            q[QStringLiteral("EMail_Versendet")].setAsBoolean(false);
            q[QStringLiteral("Anzahl")].setAsInteger(job.anzahl);
            q[QStringLiteral("Antrag_ID")].setAsInteger(job.antragID);
            q[QStringLiteral("Dokument_ID")].setAsInteger(w.DokumentID);

            // A document that fails keeps its row with the reason and without a mail; the run
            // goes on with the next one.
            QString pdf;
            QString fehler;
            bool ok = false;
            try {
                dm.ErrMsg.clear();
                ok = job.antragID > 0 && dm.LoadAntrag(job.antragID, int(w.Modul)) && dm.CreateDocument(int(w.DokumentID), pdf, true);
                if (!ok)
                    fehler = !dm.ErrMsg.isEmpty() ? dm.ErrMsg
                             : job.antragID <= 0 ? QStringLiteral("Der Vorgang hat keine Antrag_ID.")
                                                 : QStringLiteral("Das Dokument konnte nicht erzeugt werden.");
            } catch (const std::exception& e) {
                fehler = ErrorText(e);
            }
            dm.GroupingDataset = nullptr;
            EnsureEditing(q);
            q[QStringLiteral("Filename")].setAsString(pdf);
            if (!ok) {
                ++failed;
                q[QStringLiteral("Fehler")].setAsString(fehler);
                q[QStringLiteral("Email_Versand")].setAsBoolean(false);
                const QString anhang = q[QStringLiteral("Email_Anhang")].asString();
                if (!anhang.isEmpty() && QFileInfo(anhang).isFile())
                    QFile::remove(anhang);   // the mailed copy of a failed document is not kept
                q[QStringLiteral("Email_Anhang")].clear();
            } else if (!pdf.isEmpty() && made.contains(pdf)) {
                // The definition names two documents of this run alike: the later one has
                // replaced the earlier one in the output folder. Its mail has its own copy.
                ++replaced;
                q[QStringLiteral("Fehler")].setAsString(
                    QStringLiteral("Hinweis: gleicher Dateiname wie das Dokument zu Antrag %1; jenes wurde im Ausgabeordner "
                                   "ersetzt.")
                        .arg(made.value(pdf)));
            }
            if (ok && !pdf.isEmpty())
                made.insert(pdf, job.antragID);
            q.post();
            ++rows;
        }
#else
        Q_UNUSED(pfad);
        Q_UNUSED(empfaenger);
        throw DataError(QStringLiteral("Die Dokumenterzeugung ist in diesem Programm nicht enthalten."));
#endif
    }
    if (rows == 0)
        return;
    if (failed > 0)
        Messages::Warning(QStringLiteral("%1 von %2 Dokumenten konnten nicht erzeugt werden. Die Gründe stehen in der Vorschau "
                                         "(Spalte \"Fehler\"); für diese Vorgänge wird keine E-Mail versendet.")
                              .arg(failed)
                              .arg(rows));
    if (replaced > 0)
        Messages::Warning(QStringLiteral("%1 Dokument(e) haben denselben Dateinamen wie ein früheres Dokument dieses Laufs und "
                                         "haben es im Ausgabeordner ersetzt (Spalte \"Fehler\" der Vorschau).")
                              .arg(replaced));
    q.first();
    ShowAuswertungVorschau();
}

std::function<bool(qint64& id, QString& text)> DefaultDokumentPicker()
{
#ifdef ZL24_HAVE_DOKUMENTE
    return [](qint64& id, QString& text) { return SelectDokumentDefinition(id, text); };
#else
    return {};
#endif
}

}  // namespace zl24
