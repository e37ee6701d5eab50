/*
 * Shows the versions of one contract and, for the current row, the fields that changed.
 * ShowAntragHistory sets AntragID, calls init, which loads the versions from the server, and then
 * runs the dialog; the chosen version comes back through SelectedAntragID. While the dialog is
 * open, row changes reach a handler on ds_antrag_history, which fetches the changed values and
 * re-evaluates the delete entry. m_changesOf ties the two tables together: it names the version
 * whose values were last asked for, and -1 switches the following off during loading.
 */
#include "records/u_antrag_history.h"

#include "ui_u_antrag_history.h"

#include "base/d_start.h"
#include "base/u_hilfsfunktionen.h"
#include "platform/system/inputgate.h"
#include "platform/system/messages.h"
#include "platform/widgets/dbgrid.h"
#include "platform/widgets/formbinder.h"
#include "records/u_records.h"

#include <QAction>
#include <QMenu>
#include <QScopeGuard>

namespace zl24 {

TF_AntragHistory::TF_AntragHistory(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TF_AntragHistory>())
{
    ui->setupUi(this);
    m_bindingProblems = BindForm(this, {{QStringLiteral("ds_antrag_history"), &ds_antrag_history},
                                        {QStringLiteral("ds_antrag_aenderungen"), &ds_antrag_aenderungen}});
    SetupGrids();

    pm_historie = new QMenu(this);
    pm_historie->setObjectName(QStringLiteral("pm_historie"));
    mi_loeschen = pm_historie->addAction(QStringLiteral("Löschen"));
    mi_loeschen->setObjectName(QStringLiteral("mi_loeschen"));
    // Stays off until UpdateLoeschen has seen the loaded versions.
    mi_loeschen->setEnabled(false);
    connect(mi_loeschen, &QAction::triggered, this, [this] { RunOperation(this, [this] { mi_loeschenClick(); }); });
    for (DbGridView* grid : {ui->grid_historie, ui->grid_aenderungen}) {
        grid->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(grid, &QWidget::customContextMenuRequested, this, [this, grid](const QPoint& pos) {
            // A right click in the versions makes the clicked row current first, so that the
            // delete entry acts on that row. In the changed values the click leaves the current
            // version alone.
            if (grid == ui->grid_historie) {
                const QModelIndex index = grid->indexAt(pos);
                if (index.isValid())
                    grid->setCurrentIndex(index);
            }
            pm_historie->popup(grid->viewport()->mapToGlobal(pos));
        });
    }

    connect(ui->b_laden, &QPushButton::clicked, this, [this] { RunOperation(this, [this] { b_ladenClick(); }); });
    connect(ui->b_abbrechen, &QPushButton::clicked, this, [this] { RunHandler([this] { b_abbrechenClick(); }); });
    connect(ui->grid_historie, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            RunOperation(this, [this] { b_ladenClick(); });
    });
    // The changed values and the delete rule follow the current version.
    connect(&ds_antrag_history, &DbDataSource::dataChanged, this, [this](Field* f) {
        // Notices about a single field are skipped, and so are those that come while init holds
        // m_changesOf at -1 or while the table is closed or has its controls disabled.
        if (f || m_changesOf < 0 || !q_antrag_history.active() || q_antrag_history.controlsDisabled())
            return;
        // The server is asked again just when another version has become current, not on each
        // notice for the same row.
        if (CurrentAntragID() != m_changesOf)
            RunHandler([this] { ShowChangedValues(); });
        UpdateLoeschen();
    });
}

TF_AntragHistory::~TF_AntragHistory()
{
    // The grids go after the tables: they must leave them now.
    ui->grid_historie->setDataSource(nullptr);
    ui->grid_aenderungen->setDataSource(nullptr);
}

DbGridView* TF_AntragHistory::HistoryGrid() const { return ui->grid_historie; }
DbGridView* TF_AntragHistory::ChangesGrid() const { return ui->grid_aenderungen; }

QColor TF_AntragHistory::ShownVersionColor() { return QColor(0x32, 0xCD, 0x32); }

void TF_AntragHistory::SetupGrids()
{
    const QString date = QStringLiteral("dd.mm.yyyy");
    auto col = [](const char* field, const char* caption, int width, const QString& format = QString()) {
        return Column(QLatin1String(field), QString::fromUtf8(caption), width, format);
    };
    GridColumn current = col("IsCurAntrag", "", 28);
    current.icon = [](const QVariant& v) { return v.toLongLong() != 0 ? RecordsIcon(QStringLiteral("aktuell.svg")) : QIcon(); };
    GridColumn id = col("Antrag_ID", "Antrag_ID", 80);
    id.visible = false;

    DbGridView* history = ui->grid_historie;
    history->setColumns({current, col("VorgangsNr", "Vorgangs-Nr.", 85), col("Ausfertigungsgrund", "Ausfertigungsgrund", 135),
                         col("VertragsBeginn", "Änderung ab", 95, date), col("Vertragsende", "Vertragsende", 95, date),
                         col("Status_TXT", "Bearbeitungsstatus", 140), col("VertragsStatus_TXT", "Vertragsstatus", 130),
                         col("Datum_GiltAb", "Vorgang gültig ab", 110, date), col("Bearbeitet_Von", "Bearbeitung von", 130),
                         col("GesamtsummeJahr", "Beitrag Jährlich", 115, QStringLiteral("#,##0.00 €")), id});
    history->setFilterRow(true);
    history->setRowIndicator(true);
    history->setGridLines(GridLines::Horizontal);
    history->addSummary(QStringLiteral("VorgangsNr"), GridSummary::Count, QStringLiteral("#,##0"), QStringLiteral("Anzahl"));
    // The colour is asked for by row number, so the ID is read from that row and not from the
    // current record. An invalid QColor stands for no colour of its own.
    history->setRowColor([this](int row) {
        const Field* f = q_antrag_history.findField(QStringLiteral("Antrag_ID"));
        if (!f || q_antrag_history.rowValue(row, f->index()).toLongLong() != AntragID)
            return QColor();
        return ShownVersionColor();
    });

    ui->grid_aenderungen->setColumns({col("Feld", "Geändertes Feld", 250), col("WertAlt", "Alter Wert", 380),
                                      col("WertNeu", "Neuer Wert", 380)});
    ui->grid_aenderungen->setGridLines(GridLines::Horizontal);
    ui->splitter->setSizes({330, 170});
}

// Gives 0 for a closed or empty table or a missing Antrag_ID field; the callers take 0 as no
// version.
qint64 TF_AntragHistory::CurrentAntragID() const
{
    if (!q_antrag_history.active() || q_antrag_history.isEmpty())
        return 0;
    const Field* f = q_antrag_history.findField(QStringLiteral("Antrag_ID"));
    return f ? f->asLargeInt() : 0;
}

void TF_AntragHistory::init()
{
    m_changesOf = -1;   // no following while the list is loaded
    q_antrag_history.close();
    int count = 0;
    int currentNr = 0;
    TDateTime currentFrom = 0;
    DataSetListPtr list = dm_start->Server().GetAntragHistory(AntragID, count, currentNr, currentFrom);
    // Drops the old structure, as the fields come with the server's rows. Without rows the table
    // opens empty and the title shows empty brackets.
    q_antrag_history.setFieldDefs({});
    if (list && !list->isEmpty())
        AppendDataSetRows(q_antrag_history, *list->table(0));
    q_antrag_history.open();

    const Field* nr = q_antrag_history.findField(QStringLiteral("MitgliedsNr"));
    setWindowTitle(QStringLiteral("Übersicht Historie [") + (nr && !q_antrag_history.isEmpty() ? nr->asString() : QString()) +
                   QStringLiteral("]"));
    // Sets m_changesOf to the current version and so turns the following back on. If the server
    // call above ends with an exception, it stays off.
    ShowChangedValues();
    UpdateLoeschen();
}

void TF_AntragHistory::ShowChangedValues()
{
    const qint64 id = CurrentAntragID();
    // Noted before the server call: a notice for the same row that arrives meanwhile finds the
    // version already marked and sends no second request.
    m_changesOf = id;
    q_antrag_aenderungen.close();
    DataSetListPtr list;
    if (id > 0)
        list = dm_start->Server().GetAntragChangedValues(id);
    // While the server answered, the user may have moved on: that row's values are shown.
    if (CurrentAntragID() != id)
        return;
    q_antrag_aenderungen.setFieldDefs({});
    if (list && !list->isEmpty())
        AppendDataSetRows(q_antrag_aenderungen, *list->table(0));
    q_antrag_aenderungen.open();
}

// A version may go when the clerk has the right, another version stays and it is not the
// one the window shows.
void TF_AntragHistory::UpdateLoeschen()
{
    const qint64 id = CurrentAntragID();
    // With versions 501 and 502 and 502 in the window, the entry is enabled on 501 alone; once 501
    // is gone, one row is left and nothing can be deleted.
    mi_loeschen->setEnabled(ClerkMayDelete() && q_antrag_history.recordCount() >= 2 && id > 0 && id != AntragID);
}

void TF_AntragHistory::b_ladenClick()
{
    // With no current row this is 0, which the caller reads as nothing chosen even though the
    // dialog was accepted.
    SelectedAntragID = CurrentAntragID();
    accept();
}

void TF_AntragHistory::b_abbrechenClick()
{
    SelectedAntragID = 0;
    reject();
}

void TF_AntragHistory::mi_loeschenClick()
{
    // The rule is checked afresh, since the action's state dates from an earlier notice.
    UpdateLoeschen();
    if (!mi_loeschen->isEnabled())
        return;
    if (!Messages::Question(QStringLiteral("Soll der Vorgang wirklich gelöscht werden?")))
        return;
    // A refusal keeps the row; the server's reason has been shown.
    if (dm_start->DelAntragAdmin(CurrentAntragID(), false))
        q_antrag_history.deleteRecord();
    UpdateLoeschen();
}

qint64 ShowAntragHistory(qint64 antragID)
{
    TF_AntragHistory dialog;
    dialog.AntragID = antragID;
    // Loading comes before exec, so a server error leaves this function before the dialog is
    // shown.
    dialog.init();
    return dialog.exec() == QDialog::Accepted ? dialog.SelectedAntragID : 0;
}

}  // namespace zl24
