/*
 * Fetches a list of contracts or persons from the server and shows it in a grid whose columns come
 * from the table's fields. Reload and ShowAuswertung call init, which gets the table and hands it
 * to ShowList; that prepares the fields, puts the table behind ds_antraege and adds missing
 * columns. The window owns the table while source and grid merely point at it, so they must be
 * redirected before an old table is freed. Filter files and the Excel export work on the grid, the
 * mass run on the whole window.
 */
#include "records/u_auswertung.h"

#include "ui_u_auswertung.h"

#include "base/d_start.h"
#include "platform/format/format.h"
#include "platform/system/inputgate.h"
#include "platform/system/messages.h"
#include "platform/system/system.h"
#include "platform/widgets/dbgrid.h"
#include "platform/widgets/formbinder.h"
#include "platform/widgets/gridfilterfile.h"
#include "records/auswertung_excel.h"
#include "records/d_massendruck.h"
#include "shell/u_start.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFileDialog>
#include <QHeaderView>
#include <QScopeGuard>

namespace zl24 {

namespace {

const QString kKeinDokument = QStringLiteral("(Bitte wählen Sie ein Vertragsdokument aus)");

}  // namespace

TF_Auswertung::TF_Auswertung(QWidget* parent) : QWidget(parent, Qt::Window), ui(std::make_unique<Ui::TF_Auswertung>())
{
    // Closing the window deletes it, so code that keeps a pointer to it must not use that pointer
    // after close().
    setAttribute(Qt::WA_DeleteOnClose);
    ui->setupUi(this);
    m_bindingProblems = BindForm(this, {{QStringLiteral("ds_antraege"), &ds_antraege}});

    DbGridView* grid = ui->grid_antraege;
    grid->setMultiSelect(true);
    grid->setSortOnClick(true);
    grid->setFilterRow(true);
    grid->setGridLines(GridLines::Horizontal);
    grid->setAlternatingRowColors(true);
    grid->setEmptyText(QStringLiteral("Lade Daten ..."));
    // The footer text is asked for through a callback, so it follows whichever table is loaded at
    // that moment.
    grid->setFooterText([this] { return FooterText(); });
    QFont bold(QStringLiteral("Segoe UI"));
    bold.setBold(true);
    grid->horizontalHeader()->setFont(bold);
    ui->findPanel->setGrid(grid);
    // Hidden until init has asked for the mass print right.
    ui->gb_dokumente->setVisible(false);

    // The ids 0 and 1 just tell the buttons apart; the choice itself is read from rb_personen by
    // PersonenAnzeigen.
    auto* anzeige = new QButtonGroup(this);
    anzeige->setObjectName(QStringLiteral("rg_anzeige"));
    anzeige->addButton(ui->rb_vertraege, 0);
    anzeige->addButton(ui->rb_personen, 1);

    auto on = [this](auto* sender, auto signal, void (TF_Auswertung::*handler)()) {
        connect(sender, signal, this, [this, handler] { RunHandler([this, handler] { (this->*handler)(); }); });
    };
    // clicked and idClicked fire on the user's action, not on setChecked, so setting these
    // controls from code starts no handler.
    on(ui->cb_gruppieren, &QCheckBox::clicked, &TF_Auswertung::cb_gruppierenClick);
    on(anzeige, &QButtonGroup::idClicked, &TF_Auswertung::rg_anzeigeChange);
    // Server work and documents: one at a time.
    auto operation = [this](auto* sender, auto signal, void (TF_Auswertung::*handler)()) {
        connect(sender, signal, this, [this, handler] { RunOperation(this, [this, handler] { (this->*handler)(); }); });
    };
    operation(ui->b_aktualisieren, &QPushButton::clicked, &TF_Auswertung::b_aktualisierenClick);
    on(ui->b_filter_oeffnen, &QPushButton::clicked, &TF_Auswertung::b_filter_oeffnenClick);
    on(ui->b_filter_speichern, &QPushButton::clicked, &TF_Auswertung::b_filter_speichernClick);
    operation(ui->b_excel, &QPushButton::clicked, &TF_Auswertung::b_excelClick);
    on(ui->b_schliessen, &QPushButton::clicked, &TF_Auswertung::b_schliessenClick);
    on(ui->b_dokument_waehlen, &QToolButton::clicked, &TF_Auswertung::b_dokument_waehlenClick);
    operation(ui->b_vertragsdokument, &QPushButton::clicked, &TF_Auswertung::b_vertragsdokumentClick);

    chooseOpenFile = [this](const QString& title, const QString& filter) {
        return QFileDialog::getOpenFileName(this, title, QString(), filter);
    };
    chooseSaveFile = [this](const QString& title, const QString& filter, const QString& suffix) {
        QFileDialog dlg(this, title, QString(), filter);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        // The suffix is added by the dialog when the user types a name without one.
        dlg.setDefaultSuffix(suffix);
        return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().front() : QString();
    };
    selectDokument = DefaultDokumentPicker();
}

// The grid is a child widget, destroyed by the QWidget base after this class's members are gone.
// It therefore outlives ds_antraege and mt_antraege, and both links are cut here so that nothing
// reaches a destroyed source or table.
TF_Auswertung::~TF_Auswertung()
{
    ui->grid_antraege->setDataSource(nullptr);
    ds_antraege.setTable(nullptr);
}

DbGridView* TF_Auswertung::Grid() const { return ui->grid_antraege; }
GridFindPanel* TF_Auswertung::FindPanel() const { return ui->findPanel; }
bool TF_Auswertung::PersonenAnzeigen() const { return ui->rb_personen->isChecked(); }
bool TF_Auswertung::IstTest() const { return ui->cb_test->isChecked(); }

// Replaces the letter pairs wherever they occur and with regard to case: "Praemie" becomes
// "Prämie", "Aenderung" becomes "Änderung", while "AE" in capitals stays as it is.
QString TF_Auswertung::UmlautLabel(const QString& name)
{
    QString s = name;
    s.replace(QStringLiteral("ae"), QStringLiteral("ä"));
    s.replace(QStringLiteral("Ae"), QStringLiteral("Ä"));
    s.replace(QStringLiteral("oe"), QStringLiteral("ö"));
    s.replace(QStringLiteral("Oe"), QStringLiteral("Ö"));
    s.replace(QStringLiteral("ue"), QStringLiteral("ü"));
    s.replace(QStringLiteral("Ue"), QStringLiteral("Ü"));
    return s;
}

QString TF_Auswertung::FooterText() const
{
    const MemTable* t = mt_antraege.get();
    return QStringLiteral("Anzahl der Datensätze: ") + QString::number(t && t->active() ? t->recordCount() : 0);
}

void TF_Auswertung::init()
{
    // The old list is closed before the server is asked. If the call then fails, the window keeps
    // this closed table and FooterText counts 0.
    if (mt_antraege)
        mt_antraege->close();
    if (!dm_start)
        throw DataError(QStringLiteral("Keine Verbindung zum Server."));
    dm_start->ShowLoading(QStringLiteral("Lade Daten vom Server"));
    // The guard also runs when the server call or ShowList throws. It tests dm_start again because
    // it runs later than the check above.
    const auto hide = qScopeGuard([] {
        if (dm_start)
            dm_start->HideLoading();
    });
    // Asked again on each load, before the server call, so the group is already right if the call
    // fails.
    ui->gb_dokumente->setVisible(MassendruckErlaubt());
    DataSetListPtr list = dm_start->Server().GetAuswertung(int(Modul), PersonenAnzeigen(), 0);
    if (!list || list->isEmpty())
        throw DataError(QStringLiteral("Der Server hat keine Auswertung geliefert."));
    ShowList(list->take(0));
}

// Takes ownership of the table. The order matters: fields and sort are set up on the new table
// first, then it replaces the old one behind the source, and grouping and column widths follow
// once the grid has its columns.
void TF_Auswertung::ShowList(std::unique_ptr<MemTable> table)
{
    table->setName(QStringLiteral("mt_antraege"));
    for (int i = 0; i < table->fieldCount(); ++i) {
        Field& f = table->field(i);
        f.displayLabel = UmlautLabel(f.name());
        f.readOnly = true;
        if (f.type() == FieldType::DateTime) {
            f.displayFormat = QStringLiteral("dd.mm.yyyy hh:nn");
            // A date without time shows as the date alone.
            f.onGetText = [](Field& field, QString& text, bool) {
                // For a null date the handler leaves the text as it was passed in, so no date is
                // formatted from an empty value.
                if (field.isNull())
                    return;
                const TDateTime d = field.asDateTime();
                text = FormatDateTime(IsDateOnly(d) ? QStringLiteral("dd.mm.yyyy") : QStringLiteral("dd.mm.yyyy hh:nn"), d);
            };
        }
    }
    if (!table->active())
        table->open();
    table->setFilterCaseInsensitive(true);

    // The sort and grouping of the earlier list carry over where the new one has the field.
    DbGridView* grid = ui->grid_antraege;
    const QString sort = grid->sortField();
    const QString group = grid->groupField();
    // A sort field that the new list lacks is dropped; otherwise a change from persons to
    // contracts could sort by a field that does not exist.
    if (!sort.isEmpty() && table->findField(sort))
        table->setIndexFieldNames(sort);

    // Columns made by an earlier load stay; fields without a column get one.
    QList<GridColumn> columns = grid->columns();
    // Names are compared without regard to case. With columns Name and Ort and a new list of Name
    // and Beginn, the grid ends up with Name, Ort, Beginn: the earlier columns keep their place,
    // the new one goes to the end.
    for (int i = 0; i < table->fieldCount(); ++i) {
        const Field& f = table->field(i);
        const bool known = std::any_of(columns.begin(), columns.end(),
                                       [&](const GridColumn& c) { return c.field.compare(f.name(), Qt::CaseInsensitive) == 0; });
        if (!known)
            columns << Column(f.name(), f.displayLabel);
    }
    // The old table is held in a local until ds_antraege points to the new one. Assigning straight
    // to mt_antraege would free the old table while the source still refers to it.
    std::unique_ptr<MemTable> old = std::move(mt_antraege);
    mt_antraege = std::move(table);
    ds_antraege.setTable(mt_antraege.get());
    old.reset();
    grid->setColumns(columns);
    if (!group.isEmpty() && mt_antraege->findField(group))
        grid->setGroupField(group);
    mt_antraege->first();
    grid->resizeColumnsToContents();
}

void TF_Auswertung::Reload()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Restores the cursor even when init throws; override cursors are stacked, so each set needs
    // exactly one restore.
    const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    init();
}

void TF_Auswertung::cb_gruppierenClick()
{
    ui->grid_antraege->setGroupBySort(ui->cb_gruppieren->isChecked());
}

void TF_Auswertung::rg_anzeigeChange() { Reload(); }
void TF_Auswertung::b_aktualisierenClick() { Reload(); }

void TF_Auswertung::b_filter_oeffnenClick()
{
    const QString name = chooseOpenFile(QStringLiteral("Filter öffnen"), QStringLiteral("Filter (*.fil)"));
    if (name.isEmpty())
        return;
    LoadGridFilter(*ui->grid_antraege, name);
}

void TF_Auswertung::b_filter_speichernClick()
{
    QString name = chooseSaveFile(QStringLiteral("Filter speichern"), QStringLiteral("Filter (*.fil)"), QStringLiteral("fil"));
    if (name.isEmpty())
        return;
    // chooseSaveFile can be replaced and may return a name without the ending: "Liste" becomes
    // "Liste.fil", while "Liste.FIL" is kept.
    if (!name.endsWith(QStringLiteral(".fil"), Qt::CaseInsensitive))
        name += QStringLiteral(".fil");
    SaveGridFilter(*ui->grid_antraege, name);
}

void TF_Auswertung::b_excelClick()
{
    const QString chosen = chooseSaveFile(QStringLiteral("Excel - Export"), QStringLiteral("Excel (*.xlsx)"), QStringLiteral("xlsx"));
    if (chosen.isEmpty())
        return;
    const QString name = WithXlsxExtension(chosen);
    // The inner block ends the wait cursor before the message box opens, so cutCells has to be
    // declared outside it.
    QString cutCells;
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        cutCells = ExportGridToXlsx(*ui->grid_antraege, name);
    }
    if (!cutCells.isEmpty())
        Messages::Information(cutCells);
    Shell::OpenFile(name);
}

void TF_Auswertung::b_schliessenClick() { close(); }

void TF_Auswertung::b_dokument_waehlenClick()
{
    if (!selectDokument)
        return;
    // The picker writes into locals, so a cancelled choice leaves the earlier DokumentID and
    // DokumentText untouched.
    qint64 id = 0;
    QString text;
    if (!selectDokument(id, text))
        return;
    DokumentID = id;
    DokumentText = text;
    ui->ed_dokument->setText(text);
}

void TF_Auswertung::b_vertragsdokumentClick()
{
    RunMassendruck(*this);
}

// Creates a new window on each call. Modul must be set before init, which sends it to the server.
// The window is shown first, so it is already visible while the list loads; if init throws, it
// stays open and the question about a broken-off run is not reached.
bool ShowAuswertung(TModulTyp modul)
{
    // Owned by the main window, so that it stays in front of it after its own dialogs.
    auto* w = new TF_Auswertung(f_start);
    w->Modul = modul;
    w->showMaximized();
    w->init();
    // A mass run of the product that was broken off is offered for continuing.
    PruefeUnterbrochenenLauf(*w);
    return true;
}

void AddAuswertungWindow(Tf_start::RecordWindows& windows)
{
    // The lambda fits the function to the hook and drops its result.
    windows.showAuswertung = [](TModulTyp typ) { ShowAuswertung(typ); };
}

}  // namespace zl24
