/*
 * Lets the clerk pick an application or policy from a list and returns its Antrag_ID. SelectAntrag
 * and SelectAntragFromDataSet set the fields of one shared dialog, call init and then run it; init
 * copies the rows from the server, or from the caller's table, into mt_antraege and fits columns,
 * title and rights to them. The text in e_filter narrows the rows through Accepts without asking
 * the server. The context menu changes a status, lifts a lock or deletes on the server first and
 * then repeats the change in the local row, so the list needs no reload.
 */
#include "records/u_antrag_search.h"

#include "ui_u_antrag_search.h"

#include "base/u_hilfsfunktionen.h"
#include "shell/u_start.h"
#include "platform/system/inputgate.h"
#include "platform/system/messages.h"
#include "platform/widgets/dbgrid.h"
#include "platform/widgets/formbinder.h"
#include "records/u_records.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QScopeGuard>

namespace zl24 {

namespace {

const QString kLadeDaten = QStringLiteral("Lade Daten ...");
const QString kLadeDatenVomServer = QStringLiteral("Lade Daten vom Server ...");

// The main window's wait message while the object lives.
class WaitMessage {
public:
    // Shows the text when dm_start and its hook are there; the destructor hides it again, also
    // when an exception leaves the block.
    explicit WaitMessage(const QString& text)
    {
        if (dm_start && dm_start->loadingMessage.show)
            dm_start->loadingMessage.show(text);
    }
    ~WaitMessage()
    {
        if (dm_start && dm_start->loadingMessage.hide)
            dm_start->loadingMessage.hide();
    }
    WaitMessage(const WaitMessage&) = delete;
    WaitMessage& operator=(const WaitMessage&) = delete;
};

// The columns that only applications (kind 0) show; policies show the others.
const QStringList kOnlyApplications{QStringLiteral("Status_Antrag"), QStringLiteral("Auftragsnummer")};
const QStringList kOnlyPolicies{QStringLiteral("Quelle_TXT"), QStringLiteral("Letzte_Aenderung"),
                                QStringLiteral("Vertragsende"), QStringLiteral("MitgliedsNr_Gesamt"),
                                QStringLiteral("VertragsStatus_TXT"), QStringLiteral("Status_Anzeige")};

}  // namespace

TF_AntragSearch::TF_AntragSearch(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TF_AntragSearch>())
{
    ui->setupUi(this);
    m_bindingProblems = BindForm(this, {{QStringLiteral("ds_antraege"), &ds_antraege}});

    DbGridView* grid = ui->grid_antraege;
    grid->setFilterRow(true);
    grid->setGridLines(GridLines::Horizontal);
    grid->setEmptyText(kLadeDaten);
    SetupColumns();
    // Installed once for the dialog's life; a new text or new rows take effect through refilter,
    // which runs the rows through Accepts again.
    grid->setRecordFilter([this](MemTable& t) { return Accepts(t); });
    CreateMenu();

    connect(ui->b_aktualisieren, &QPushButton::clicked, this, [this] { RunOperation(this, [this] { b_aktualisierenClick(); }); });
    connect(ui->b_auswahl, &QPushButton::clicked, this, [this] { RunOperation(this, [this] { b_auswahlClick(); }); });
    connect(ui->b_abbrechen, &QPushButton::clicked, this, [this] { RunHandler([this] { b_abbrechenClick(); }); });
    connect(ui->e_filter, &QLineEdit::textChanged, this, [this] { RunHandler([this] { e_filterChange(); }); });
    connect(grid, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            RunOperation(this, [this] { b_auswahlClick(); });
    });
}

TF_AntragSearch::~TF_AntragSearch()
{
    // The grid goes after the table: it must leave it now.
    ui->grid_antraege->setDataSource(nullptr);
}

DbGridView* TF_AntragSearch::Grid() const { return ui->grid_antraege; }

void TF_AntragSearch::SetupColumns()
{
    const QString date = QStringLiteral("dd.mm.yyyy");
    const QString stamp = QStringLiteral("dd.mm.yyyy hh:nn");
    auto col = [](const char* field, const char* caption, int width, const QString& format = QString()) {
        return Column(QLatin1String(field), QString::fromUtf8(caption), width, format);
    };
    GridColumn antragIcon = col("Status_Antrag", "", 30);
    antragIcon.icon = AntragStatusIcon;
    GridColumn vertragIcon = col("Status_Anzeige", "", 30);
    vertragIcon.icon = VertragsStatusIcon;
    ui->grid_antraege->setColumns({antragIcon,
                                   col("Auftragsnummer", "Auftragsnummer", 130),
                                   col("MitgliedsNr_Gesamt", "Mitglieds-Nr.", 105),
                                   col("Status_TXT", "Bearbeitungsstatus", 135),
                                   col("VertragsStatus_TXT", "Vertragsstatus", 155),
                                   vertragIcon,
                                   col("Quelle_TXT", "Quelle", 85),
                                   col("Makler_VM_Nr", "VM-Nr.", 75),
                                   col("Anzahl_Personen", "Anz. Pers.", 65),
                                   col("Makler_Name", "Makler", 175),
                                   col("Name_Antragstelle_Gesamt", "Antragsteller", 160),
                                   col("AntragDatum", "Antragsdatum", 100, date),
                                   col("VertragsBeginn_Real", "Vertragsbeginn", 100, date),
                                   col("Vertragsende", "Vertragsende", 100, date),
                                   col("Letzte_Oeffnung", "Geöffnet", 110, stamp),
                                   col("Letzte_Aenderung", "Letzte Änderung", 110, stamp),
                                   col("GesamtsummeJahr", "Beitrag Jährl.", 105, QStringLiteral("#,##0.00 €"))});
    ui->grid_antraege->addSummary(QStringLiteral("GesamtsummeJahr"), GridSummary::Sum, QStringLiteral("#,##0.00 €"));
    // Both number columns carry the count because init shows just one of them: Auftragsnummer for
    // applications, MitgliedsNr_Gesamt for policies.
    ui->grid_antraege->addSummary(QStringLiteral("Auftragsnummer"), GridSummary::Count, QStringLiteral("#,##0"),
                                  QStringLiteral("Anzahl"));
    ui->grid_antraege->addSummary(QStringLiteral("MitgliedsNr_Gesamt"), GridSummary::Count, QStringLiteral("#,##0"),
                                  QStringLiteral("Anzahl"));
}

// Builds the context menu and gathers in m_rightActions the entries that need the delete right;
// ApplyRights later switches exactly those.
void TF_AntragSearch::CreateMenu()
{
    pm_antraege = new QMenu(this);
    pm_antraege->setObjectName(QStringLiteral("pm_antraege"));
    auto item = [this](QMenu* menu, const char* name, const QString& caption, std::function<void()> handler) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, [handler] { RunHandler(handler); });
        m_rightActions << a;
        return a;
    };
    auto submenu = [this](const char* name, const QString& caption) {
        QMenu* m = pm_antraege->addMenu(caption);
        m->setObjectName(QLatin1String(name));
        // The submenu's own entry is collected too, so without the right the whole submenu is
        // greyed out and not just its items.
        m_rightActions << m->menuAction();
        return m;
    };
    item(pm_antraege, "mi_loeschen", QStringLiteral("Löschen"), [this] { mi_loeschenClick(); });
    QMenu* bearbeitung = submenu("mi_bearbeitungsstatus", QStringLiteral("Bearbeitungsstatus setzen"));
    // The first number picks the field, 0 for Status and 1 for VertragsStatus; the second is the
    // code to set, with its text from StatusText.
    item(bearbeitung, "mi_begleitschein", QStringLiteral("Begleitschein erstellt"), [this] { SetStatusClick(0, 10); });
    item(bearbeitung, "mi_policiert", QStringLiteral("Policiert"), [this] { SetStatusClick(0, 20); });
    QMenu* vertrag = submenu("mi_vertragsstatus", QStringLiteral("Vertragsstatus setzen"));
    item(vertrag, "mi_bearbeitung", QStringLiteral("Bearbeitung"), [this] { SetStatusClick(1, 0); });
    item(vertrag, "mi_ruhend", QStringLiteral("Ruhend"), [this] { SetStatusClick(1, 10); });
    item(vertrag, "mi_lebend", QStringLiteral("Lebend"), [this] { SetStatusClick(1, 20); });
    item(vertrag, "mi_storniert", QStringLiteral("Storniert"), [this] { SetStatusClick(1, 30); });
    // Added directly and not through submenu, which would put it under the delete right and make
    // its entry unreachable for other clerks.
    QMenu* sperre = pm_antraege->addMenu(QStringLiteral("Datensatzsperre"));
    sperre->setObjectName(QStringLiteral("mi_sperre"));
    QAction* aufheben = item(sperre, "mi_sperre_aufheben", QStringLiteral("Sperre aufheben"), [this] { mi_sperre_aufhebenClick(); });
    // Always offered: the handler decides whose lock may be lifted.
    m_rightActions.removeOne(aufheben);

    DbGridView* grid = ui->grid_antraege;
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid, &QWidget::customContextMenuRequested, this, [this, grid](const QPoint& pos) {
        const QModelIndex index = grid->indexAt(pos);
        if (index.isValid())
            grid->setCurrentIndex(index);
        pm_antraege->popup(grid->viewport()->mapToGlobal(pos));
    });
}

void TF_AntragSearch::ApplyRights()
{
    const bool allowed = ClerkMayDelete();
    for (QAction* a : m_rightActions)
        a->setEnabled(allowed);
}

void TF_AntragSearch::init()
{
    DbGridView* grid = ui->grid_antraege;
    // These point into the structure that is about to be replaced. Accepts copes with null
    // pointers: a set filter text then matches no row until the pointers are set anew.
    m_fAuftragsnummer = m_fMitgliedsNr = nullptr;
    mt_antraege.close();
    {
        WaitMessage wait(kLadeDatenVomServer);
        DataSetListPtr list;
        MemTable* source = nullptr;
        // AntragTyp and Quelle narrow the list in ASM_NORMAL alone; ASM_NOTWENDIGE_DYN does not
        // even pass Modul and so asks for the same list whatever the product.
        switch (Mode) {
        case ASM_NORMAL:
            list = dm_start->Server().GetAntraege(Modul, AntragTyp, Quelle);
            break;
        case ASM_FEHLENDE_POLICEN:
            list = dm_start->Server().GetAntraegeKeinePolice(Modul);
            break;
        case ASM_NOTWENDIGE_DYN:
            list = dm_start->Server().GetAntraegeNotwendigeDynamisierung();
            break;
        case ASM_DOPPELTE_MITGLIEDSNUMMERN:
            list = dm_start->Server().GetAntraegeDoppelteMitgliedsnummern(Modul);
            break;
        case ASM_CUSTOM_DS:
            source = CustomDataSet;
            break;
        }
        // source points into list, so list has to live until the rows are copied below. In
        // ASM_CUSTOM_DS it points to the caller's table instead.
        if (list && !list->isEmpty())
            source = list->table(0);

        // The structure comes with the rows: the lists differ in their fields.
        mt_antraege.setFieldDefs({});
        // Without a source, as after an empty answer, the table opens with no rows, and the field
        // lookups below have to accept null.
        if (source)
            AppendDataSetRows(mt_antraege, *source);
        // Fields may arrive read-only, but SetStatusClick and mi_sperre_aufhebenClick later write
        // status texts and IsOpened into the local rows. A list that lacks one of these fields
        // skips it.
        for (const char* name : {"Status_TXT", "VertragsStatus_TXT", "IsOpened", "Status_Anzeige", "Status_Antrag"})
            if (Field* f = mt_antraege.findField(QLatin1String(name)))
                f->readOnly = false;
        mt_antraege.open();
    }
    m_fAuftragsnummer = mt_antraege.findField(QStringLiteral("Auftragsnummer"));
    m_fMitgliedsNr = mt_antraege.findField(QStringLiteral("MitgliedsNr_Gesamt"));

    const bool applications = AntragTyp == kAntragTypAntrag;
    for (const QString& f : kOnlyApplications)
        grid->setColumnVisible(f, applications);
    for (const QString& f : kOnlyPolicies)
        grid->setColumnVisible(f, !applications);
    // The number of persons means something for the accident product only.
    grid->setColumnVisible(QStringLiteral("Anzahl_Personen"), Modul == mtRN24);

    switch (Mode) {
    case ASM_NORMAL:
        setWindowTitle(applications ? QStringLiteral("Auswahl - Antrag") : QStringLiteral("Auswahl - Police"));
        break;
    case ASM_FEHLENDE_POLICEN:
        setWindowTitle(QStringLiteral("Auswahl - Vorgänge mit fehlendem Policendruck"));
        break;
    case ASM_NOTWENDIGE_DYN:
        setWindowTitle(QStringLiteral("Auswahl - Vorgänge mit Dynamisierung und baldigen Ende"));
        break;
    case ASM_DOPPELTE_MITGLIEDSNUMMERN:
        setWindowTitle(QStringLiteral("Auswahl - Vorgänge mit doppelten Mitgliedsnummern"));
        break;
    case ASM_CUSTOM_DS:
        setWindowTitle(QStringLiteral("Auswahl - Vorgänge"));
        break;
    }
    ApplyRights();
    // The filter text is not cleared by a load or by closing the shared dialog, so text left from
    // an earlier selection narrows the new rows as well.
    grid->refilter();
}

// Without text each row passes. Otherwise the text is sought anywhere in the number, ignoring
// case: "b12" finds "AB123". For applications either number may match; for policies just
// MitgliedsNr_Gesamt counts, as Auftragsnummer is hidden there.
bool TF_AntragSearch::Accepts(MemTable&) const
{
    if (m_filterText.isEmpty())
        return true;
    auto contains = [this](const Field* f) { return f && f->asString().contains(m_filterText, Qt::CaseInsensitive); };
    if (AntragTyp == kAntragTypAntrag)
        return contains(m_fAuftragsnummer) || contains(m_fMitgliedsNr);
    return contains(m_fMitgliedsNr);
}

void TF_AntragSearch::e_filterChange()
{
    // The text filters literally: it is compared, never read as a filter expression.
    m_filterText = ui->e_filter->text().trimmed();
    ui->grid_antraege->refilter();
}

bool TF_AntragSearch::HasCurrentRow() const
{
    return mt_antraege.active() && !mt_antraege.isEmpty();
}

qint64 TF_AntragSearch::CurrentAntragID() const
{
    if (!HasCurrentRow())
        return 0;
    const Field* f = mt_antraege.findField(QStringLiteral("Antrag_ID"));
    return f ? f->asLargeInt() : 0;
}

void TF_AntragSearch::b_aktualisierenClick()
{
    QWidget* grid = ui->grid_antraege;
    grid->setCursor(Qt::WaitCursor);
    const auto restore = qScopeGuard([grid] { grid->unsetCursor(); });
    init();
}

void TF_AntragSearch::b_auswahlClick()
{
    // On an empty list this is 0, and the selection functions return it just as they do for a
    // cancelled dialog.
    SelectedAntragID = CurrentAntragID();
    accept();
}

void TF_AntragSearch::b_abbrechenClick()
{
    SelectedAntragID = 0;
    reject();
}

// Gives the text shown beside a code after a change made here, where no reload brings the server's
// own text. A code unknown for its kind becomes digits: (1, 30) gives "storniert", but (0, 30)
// gives "30".
QString TF_AntragSearch::StatusText(int art, int status)
{
    if (art == 0) {
        if (status == 10)
            return QStringLiteral("Begleitschein erstellt");
        if (status == 20)
            return QStringLiteral("Policiert");
    } else {
        switch (status) {
        case 0:
            return QStringLiteral("In Bearbeitung");
        case 10:
            return QStringLiteral("ruhend / Anwartschaft");
        case 20:
            return QStringLiteral("lebend");
        case 30:
            return QStringLiteral("storniert");
        default:
            break;
        }
    }
    return QString::number(status);
}

// Changes the status on the server and, if that succeeds, in the local row; a failure leaves the
// row as loaded. For art 1 and status 20 the row gets VertragsStatus 20 and VertragsStatus_TXT
// "lebend".
void TF_AntragSearch::SetStatusClick(int art, int status)
{
    if (!HasCurrentRow())
        return;
    if (!Messages::Question(QStringLiteral("Soll der Status des Vorgangs wirklich angepasst werden?")))
        return;
    if (!dm_start->SetAntragStatus(CurrentAntragID(), art, status)) {
        Messages::ShowMessage(QStringLiteral("Fehler beim Anpassen des Status!"));
        return;
    }
    EnsureEditing(mt_antraege);
    const QString code = art == 0 ? QStringLiteral("Status") : QStringLiteral("VertragsStatus");
    mt_antraege.fieldByName(code).setAsInteger(status);
    mt_antraege.fieldByName(code + QStringLiteral("_TXT")).setValue(StatusText(art, status));
    mt_antraege.post();
}

void TF_AntragSearch::mi_loeschenClick()
{
    if (!HasCurrentRow())
        return;
    if (!Messages::Question(QStringLiteral("Soll der Antrag wirklich gelöscht werden?")))
        return;
    // A refusal keeps the row; the server's reason has been shown.
    if (dm_start->DelAntragAdmin(CurrentAntragID(), true))
        mt_antraege.deleteRecord();
}

// Lifts the edit lock of the current row. The holder is asked from the server and compared with
// the logged-in clerk, which decides between a plain question and the check of the right followed
// by a warning.
void TF_AntragSearch::mi_sperre_aufhebenClick()
{
    if (!HasCurrentRow())
        return;
    const qint64 id = CurrentAntragID();
    // Who holds the lock now: the list may be older than the lock.
    QString holder;
    if (!dm_start->Server().GetAntragLock(id, holder))
        holder.clear();
    holder = holder.trimmed();
    // Outer spaces and case do not matter: "ABC " and "abc" are one clerk. An empty holder also
    // counts as own, so a lock that nobody holds any more needs no special right.
    const bool own = holder.isEmpty() || holder.compare(dm_start->CurrentUser.trimmed(), Qt::CaseInsensitive) == 0;
    if (own) {
        // A clerk may always lift his own lock, such as one left behind by a crash.
        if (!Messages::Question(QStringLiteral("Soll die Sperre des Vorgangs wirklich aufgehoben werden?")))
            return;
    } else {
        // Another clerk's lock: lifting it lets two clerks edit one contract.
        if (!ClerkMayDelete()) {
            Messages::ShowMessage(QStringLiteral("Der Vorgang wird von [%1] bearbeitet. Die Sperre eines anderen "
                                                 "Benutzers kann nur ein Sachbearbeiter mit der Berechtigung zum Löschen "
                                                 "aufheben.")
                                      .arg(holder));
            return;
        }
        // No is the default button, so a hasty Enter keeps the other clerk's lock. The one arg
        // call fills both %1 marks with the holder.
        const MsgButton answer = Messages::Dlg(
            QStringLiteral("Der Vorgang wird von [%1] bearbeitet. Wird die Sperre aufgehoben, können zwei Benutzer den "
                           "Vertrag zugleich bearbeiten.\nSoll die Sperre von [%1] wirklich aufgehoben werden?")
                .arg(holder),
            MsgType::Warning, {MsgButton::Yes, MsgButton::No}, MsgButton::No);
        if (answer != MsgButton::Yes)
            return;
    }
    if (!dm_start->Server().ReleaseAntragLock(id, QString(), -1)) {
        dm_start->ShowServerRefusal(QStringLiteral("Die Sperre konnte nicht aufgehoben werden."));
        return;
    }
    EnsureEditing(mt_antraege);
    mt_antraege.fieldByName(QStringLiteral("IsOpened")).setAsInteger(0);
    mt_antraege.post();
}

// Accepting, rejecting and closing the window end here. The position is taken before the base
// class hides the dialog, and showEvent uses it the next time.
void TF_AntragSearch::done(int result)
{
    m_lastPos = pos();
    QDialog::done(result);
}

void TF_AntragSearch::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A null point is (0, 0) and stands for a dialog that has not been closed yet; the first
    // showing goes to the size check instead.
    if (!m_lastPos.isNull()) {
        move(m_lastPos);
    } else if (QScreen* screen = this->screen()) {
        // A screen smaller than the dialog gets it in its size.
        const QRect avail = screen->availableGeometry();
        if (width() > avail.width() || height() > avail.height()) {
            // On an available area of 1280 x 720 a dialog of 1400 x 900 shrinks to 1260 x 680 and
            // is placed 10 to the right of and 20 below the area's corner. A side already below
            // these limits is kept.
            resize(std::min(width(), avail.width() - 20), std::min(height(), avail.height() - 40));
            move(avail.left() + (avail.width() - width()) / 2, avail.top() + (avail.height() - height()) / 2);
        }
    }
    ui->e_filter->setFocus(Qt::ActiveWindowFocusReason);
}

bool TF_AntragSearch::event(QEvent* event)
{
    const bool handled = QDialog::event(event);
    // Coming back to the window puts the cursor into the filter again. The base class goes first,
    // so that its own focus handling does not override this.
    if (event->type() == QEvent::WindowActivate)
        ui->e_filter->setFocus(Qt::ActiveWindowFocusReason);
    return handled;
}

// ---------------------------------------------------------------------------------

TF_AntragSearch* AntragSearchDialog()
{
    // Owned by the main window; without one (tests) it lives to the end of the program.
    static QPointer<TF_AntragSearch> dialog;
    // QPointer turns null when the main window deletes its child, so a later call makes a new
    // dialog and does not use a dangling pointer.
    if (!dialog)
        dialog = new TF_AntragSearch(f_start);
    return dialog;
}

qint64 SelectAntrag(TModulTyp modul, TAntragSearchMode mode, int antragTyp, TAntragQuelle quelle)
{
    TF_AntragSearch* d = AntragSearchDialog();
    // The dialog is shared, so the settings init reads are written anew on each call; a value left
    // from the last selection would otherwise steer this one.
    d->Modul = modul;
    d->Mode = mode;
    d->AntragTyp = antragTyp;
    d->Quelle = quelle;
    d->CustomDataSet = nullptr;
    d->init();
    // SelectedAntragID may still hold an earlier choice, so it counts only after an accepted
    // dialog, where b_auswahlClick has just set it.
    return d->exec() == QDialog::Accepted ? d->SelectedAntragID : 0;
}

// Offers the caller's own rows, copied by init. The refresh button copies them again from the same
// table, so the table has to live until the dialog closes.
qint64 SelectAntragFromDataSet(TModulTyp modul, MemTable& table)
{
    TF_AntragSearch* d = AntragSearchDialog();
    d->Modul = modul;
    d->Mode = ASM_CUSTOM_DS;
    d->AntragTyp = kAntragTypPolice;
    d->Quelle = AQ_ZL24;
    d->CustomDataSet = &table;
    // The pointer is dropped on return or exception, since the caller's table may not outlive the
    // call while the dialog does.
    const auto forget = qScopeGuard([d] { d->CustomDataSet = nullptr; });
    d->init();
    return d->exec() == QDialog::Accepted ? d->SelectedAntragID : 0;
}

}  // namespace zl24
