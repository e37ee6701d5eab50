/*
 * Runs the window in which document definitions are kept in folders, edited, copied, turned into
 * documents or picked for a caller. The data module m_dm owns the tables; data sources link them
 * to the tree, grid and input fields, and choosing a folder in the tree filters the definitions
 * shown in the grid. Edits collect in these tables and mark the data module as changed, and
 * AskSave sends them on when the window closes or a document is made. Two switches, selection and
 * administration, decide which controls show and what can be edited; both must be set before init,
 * which loads the data according to them. The two functions at the end set the switches in the
 * order each mode needs.
 */
#include "records/u_dokument_definition.h"

#include "platform/data/memtablemodel.h"
#include "platform/system/inputgate.h"
#include "platform/system/messages.h"
#include "platform/widgets/dbdatasource.h"
#include "platform/widgets/dbgrid.h"
#include "platform/widgets/dbnavigator.h"
#include "platform/widgets/dbtree.h"
#include "platform/widgets/dbwidgets.h"
#include "platform/widgets/formbinder.h"
#include "records/u_edit_placeholders.h"
#include "records/u_select_paths.h"
#include "shell/u_modul.h"
#include "shell/u_start.h"
#include "tariffs/d_unfalltarif.h"
#include "tariffs/tarif_base.h"
#include "ui_u_dokument_definition.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QToolButton>

namespace zl24 {

namespace {

// The editors of the definition grid: a "…" button that runs the column's dialog
// (folders, file name) instead of typing, and the product as a choice of q_module.
class DefinitionDelegate : public QStyledItemDelegate {
public:
    DefinitionDelegate(DbGridView* grid, MemTable& module, QObject* parent)
        : QStyledItemDelegate(parent), m_grid(grid), m_module(module) {}
    // Both must be set before an editor opens, because createEditor copies the handler into the
    // button's connection. A column whose handler is empty falls back to the standard editor.
    std::function<void()> pfade, dateiname;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The box shows the name and carries the ID as item data, so setModelData can write the ID
        // while the clerk sees only names. If q_module lacks either field the list stays empty.
        if (IsField(index, "Modul_ID")) {
            auto* box = new QComboBox(parent);
            const Field* id = m_module.findField(QStringLiteral("ID"));
            const Field* name = m_module.findField(QStringLiteral("Bezeichnung"));
            for (int r = 0; id && name && r < m_module.allRowCount(); ++r) {
                const QList<QVariant> v = m_module.allRowValues(r);
                box->addItem(v.value(name->slot()).toString(), v.value(id->slot()));
            }
            return box;
        }
        // The handler is picked by column, not by the field's content. For any other column it
        // stays empty, and the base class supplies the editor.
        const std::function<void()> handler = IsField(index, "Ausgabe_Pfad")        ? pfade
                                              : IsField(index, "Ausgabe_Dateiname") ? dateiname
                                                                                    : std::function<void()>();
        if (!handler)
            return QStyledItemDelegate::createEditor(parent, option, index);
        auto* box = new QWidget(parent);
        box->setAutoFillBackground(true);
        auto* l = new QHBoxLayout(box);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        auto* edit = new QLineEdit(box);
        edit->setObjectName(QStringLiteral("edit"));
        edit->setFrame(false);
        auto* button = new QToolButton(box);
        button->setObjectName(QStringLiteral("ellipsis"));
        button->setText(QStringLiteral("…"));
        l->addWidget(edit, 1);
        l->addWidget(button);
        // The view gives focus to the editor widget it got, which is the surrounding box; the
        // proxy passes it on to the line, so typing can start at once.
        box->setFocusProxy(edit);
        // Enter, Escape or leaving the line end the entry as in any other cell.
        edit->installEventFilter(const_cast<DefinitionDelegate*>(this));
        connect(button, &QToolButton::clicked, box, [this, box, handler] {
            // The dialog writes the field itself; the editor closes without writing.
            Q_EMIT const_cast<DefinitionDelegate*>(this)->closeEditor(box, QAbstractItemDelegate::NoHint);
            RunHandler(handler);
        });
        return box;
    }
    // The product is found by its display text, which PrepareFields derives from the ID. An ID
    // without a row in q_module shows as a number, for example "7"; findText then normally gives
    // -1 and the box starts with no choice.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        if (auto* box = qobject_cast<QComboBox*>(editor))
            box->setCurrentIndex(box->findText(index.data(Qt::DisplayRole).toString()));
        else if (auto* e = editor->findChild<QLineEdit*>(QStringLiteral("edit")))
            e->setText(index.data(Qt::EditRole).toString());
        else
            QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            // Without a choice nothing is written, so an ID that q_module does not know survives
            // opening and closing the editor.
            if (box->currentIndex() >= 0)
                model->setData(index, box->currentData().toString(), Qt::EditRole);
        } else if (auto* e = editor->findChild<QLineEdit*>(QStringLiteral("edit"))) {
            model->setData(index, e->text(), Qt::EditRole);
        } else {
            QStyledItemDelegate::setModelData(editor, model, index);
        }
    }

protected:
    // Serves the line inside the "…" editor, which createEditor registers itself because the view
    // only deals with the surrounding box. The signals must therefore name the box, not the line:
    // the box is what the view knows as the editor. Objects not named "edit" go to the base class.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* edit = qobject_cast<QLineEdit*>(watched);
        QWidget* box = edit && edit->objectName() == QLatin1String("edit") ? edit->parentWidget() : nullptr;
        if (!box)
            return QStyledItemDelegate::eventFilter(watched, event);
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // The commit comes before the close, since closing alone would drop the text. Tab ends
            // the entry like Enter and, with NoHint, does not open the next cell. Returning true
            // keeps the key from also reaching the line or the dialog, where Enter could press a
            // default button.
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab) {
                Q_EMIT commitData(box);
                Q_EMIT closeEditor(box, QAbstractItemDelegate::NoHint);
                return true;
            }
            // Escape closes without commitData, so the field keeps its old value; the consumed key
            // does not reach the dialog, which would otherwise take it as a wish to leave.
            if (key == Qt::Key_Escape) {
                Q_EMIT closeEditor(box, QAbstractItemDelegate::RevertModelCache);
                return true;
            }
        } else if (event->type() == QEvent::FocusOut && !box->isAncestorOf(QApplication::focusWidget()) &&
                   QApplication::activeModalWidget() == nullptr) {
            // Reached only when focus has really left the editor: a move to the "…" button stays
            // inside the box, and an open modal dialog takes the focus for a while without ending
            // the entry. The event itself is passed on below, as the line needs it for its own
            // cursor and selection state.
            Q_EMIT commitData(box);
            Q_EMIT closeEditor(box, QAbstractItemDelegate::NoHint);
        }
        return false;
    }

private:
    bool IsField(const QModelIndex& index, const char* field) const
    {
        return m_grid->columnOf(QLatin1String(field)) == index.column();
    }
    // Neither the grid nor the product table is owned here; the table belongs to the window's data
    // module.
    DbGridView* m_grid;
    MemTable& m_module;
};

}  // namespace

// ---------------------------------------------------------------------------------
// Folder pictures

QIcon OrdnerIcon(int index)
{
    // The pictures are drawn on the first call and kept for the rest of the run. As they are
    // pixmaps, that call needs a running GUI application and belongs in the GUI thread.
    static QList<QIcon> icons;
    if (icons.isEmpty()) {
        for (int i = 0; i < 16; ++i) {
            QPixmap pm(16, 16);
            pm.fill(Qt::transparent);
            QPainter p(&pm);
            p.setRenderHint(QPainter::Antialiasing);
            // Spreads the sixteen hues around the colour circle, starting at 40, with integer
            // division: index 1 gives 22 + 40 = 62, index 15 gives 337 + 40 = 377, which wraps to
            // 17. Saturation and brightness stay equal, so folders differ in hue alone.
            const QColor c = QColor::fromHsv((i * 360 / 16 + 40) % 360, 150, 225);
            QPainterPath tab;
            tab.addRoundedRect(QRectF(1, 2, 7, 4), 1, 1);
            p.fillPath(tab, c.darker(120));
            QPainterPath body;
            body.addRoundedRect(QRectF(1, 4, 14, 10), 1.5, 1.5);
            p.fillPath(body, c);
            p.setPen(c.darker(160));
            p.drawPath(body);
            icons << QIcon(pm);
        }
    }
    // An index outside the range takes the nearest picture: -3 gives the first, 99 the last.
    return icons.value(std::clamp(index, 0, 15));
}

// ---------------------------------------------------------------------------------
// Window

TfDokumentDefinition::TfDokumentDefinition(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfDokumentDefinition>()), m_dm(std::make_unique<Tdm_dokument_definitionen>())
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    m_dm->Silence = false;
    m_dm->Viewer = this;
    ds_dokument = new DbDataSource(&m_dm->q_dokument, this);
    ds_gruppe = new DbDataSource(&m_dm->q_dokument_gruppe, this);
    ds_emails = new DbDataSource(&m_dm->q_emails, this);
    ds_passwortschutzTyp = new DbDataSource(&m_dm->q_passwortschutzTyp, this);
    // Binding needs the data sources to exist already; what BindForm reports is kept in
    // m_bindingProblems.
    m_bindingProblems = BindForm(this, {{QStringLiteral("ds_dokument"), ds_dokument}}, ds_dokument);
    ui->lc_email->setListSource(ds_emails, QStringLiteral("EMail_Definition_ID"), QStringLiteral("ID;Beschreibung"));
    ui->lc_passworttyp->setListSource(ds_passwortschutzTyp, QStringLiteral("ID"), QStringLiteral("Typ"));
    // A tick is stored as -1 and its absence as 0, so code reading these fields has to test for
    // "not 0", as ShowEmail does, and not for 1. Each written setting is posted at once.
    for (DbCheckBox* c : {ui->cb_xml, ui->cb_pdf, ui->cb_email, ui->cb_passwort}) {
        c->setValueChecked(-1);
        c->setValueUnchecked(0);
        connect(c, &DbCheckBox::valueWritten, this, [this] { PostSettings(); });
    }
    for (DbLookupComboBox* c : {ui->lc_email, ui->lc_passworttyp})
        connect(c, &DbLookupComboBox::valueWritten, this, [this] { PostSettings(); });
    // Connected after the posting handler above. Qt calls slots in the order of their connection,
    // so ShowEmail reads the record once the tick has been posted.
    connect(ui->cb_email, &DbCheckBox::valueWritten, this, [this] { ShowEmail(); });
    connect(ui->cb_passwort, &DbCheckBox::valueWritten, this,
            [this] { ui->lc_passworttyp->setEnabled(ui->cb_passwort->isChecked()); });

    // The grid comes before the mode switches further down, because setIsAdministration uses the
    // navigator that SetupGrid creates.
    SetupGrid();
    SetupTree();

    // The commands run as operations of the window: their server calls, questions and the
    // designer are not cut short by a close or the program's end, and a second start while
    // one runs does nothing.
    auto run = [this](void (TfDokumentDefinition::*f)()) { return [this, f] { RunOperation(this, [this, f] { (this->*f)(); }); }; };
    connect(ui->b_neu, &QPushButton::clicked, this, run(&TfDokumentDefinition::NeuesDokument));
    connect(ui->b_kopieren, &QPushButton::clicked, this, run(&TfDokumentDefinition::DokumentKopieren));
    connect(ui->b_template, &QPushButton::clicked, this, run(&TfDokumentDefinition::TemplateBearbeiten));
    connect(ui->b_erzeugen, &QPushButton::clicked, this, run(&TfDokumentDefinition::DokumentErzeugen));
    connect(ui->b_auswaehlen, &QPushButton::clicked, this, run(&TfDokumentDefinition::Auswaehlen));
    connect(ui->b_schliessen, &QPushButton::clicked, this, &QDialog::close);
    connect(ui->b_gruppe_hinzufuegen, &QToolButton::clicked, this, run(&TfDokumentDefinition::GruppeHinzufuegen));
    connect(ui->b_gruppe_loeschen, &QToolButton::clicked, this, run(&TfDokumentDefinition::GruppeLoeschen));
    connect(ui->b_gruppe_speichern, &QToolButton::clicked, this, run(&TfDokumentDefinition::GruppeSpeichern));
    connect(ui->b_gruppe_bearbeiten, &QToolButton::clicked, this, [this] {
        if (QTreeWidgetItem* item = ui->tl_ordner->currentItem())
            ui->tl_ordner->editItem(item, DbTreeList::TextColumn);
    });
    connect(ui->b_alles_ausblenden, &QPushButton::clicked, ui->tl_ordner, &QTreeWidget::collapseAll);
    connect(ui->b_alles_einblenden, &QPushButton::clicked, ui->tl_ordner, &QTreeWidget::expandAll);
    connect(ui->b_icons_bearbeiten, &QPushButton::clicked, this, [this] { ToggleIcons(); });
    connect(ui->e_ordner_finden, &QLineEdit::textChanged, ui->tl_ordner, &DbTreeList::setFindText);

    // Both dialogs are reached through these function members, so PfadeBearbeiten and
    // DateinameBearbeiten do not depend on a particular dialog. They must be set before either of
    // those runs.
    selectPaths = [this](const QString& text) { return SelectPaths(text, this); };
    editPlaceholders = [this](const QString& text, MemTable* table) {
        return EditPlaceholders(text, PT_FILENAME, table, this);
    };
    // The order of the entry points: selection first, then administration.
    setIsSelectionOnly(false);
    setIsAdministration(false);
    ShowDataChanged(false);
    ui->splitter->setStretchFactor(0, 0);
    ui->splitter->setStretchFactor(1, 1);
    ui->splitter->setSizes({300, 900});
    resize(1240, 720);
}

TfDokumentDefinition::~TfDokumentDefinition()
{
    // The data module is a member and is destroyed before the base class deletes the child
    // objects, among them the data sources. They are taken off their tables here, as they would
    // otherwise point to tables that no longer exist, and the module loses its way back to a
    // window that is being torn down.
    m_dm->Viewer = nullptr;
    for (DbDataSource* d : {ds_dokument, ds_gruppe, ds_emails, ds_passwortschutzTyp})
        d->setTable(nullptr);
    m_dm->q_passwortschutzTyp.close();
}

void TfDokumentDefinition::SetupGrid()
{
    DbGridView* g = ui->g_dokumente;
    g->setColumns({Column(QStringLiteral("Bezeichnung"), QStringLiteral("Bezeichnung"), 260),
                   Column(QStringLiteral("Ausgabe_Dateiname"), QStringLiteral("Ausgabe - Dateiname"), 260),
                   Column(QStringLiteral("Ausgabe_Pfad"), QStringLiteral("Ausgabe - Pfad(e)"), 300),
                   Column(QStringLiteral("Modul_ID"), QStringLiteral("Modul"), 140)});
    g->setEmptyText(QStringLiteral("<Keine Dokumente vorhanden>"));
    g->verticalHeader()->setVisible(false);
    g->horizontalHeader()->setStretchLastSection(true);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* delegate = new DefinitionDelegate(g, m_dm->q_module, g);
    // The editors' dialogs wait for the clerk: operations of the window as the commands.
    delegate->pfade = [this] { RunOperation(this, [this] { PfadeBearbeiten(); }); };
    delegate->dateiname = [this] { RunOperation(this, [this] { DateinameBearbeiten(); }); };
    g->setItemDelegate(delegate);
    nav_dokumente = new DbNavigator(ds_dokument, ui->p_dokument_nav);
    nav_dokumente->setObjectName(QStringLiteral("nav_dokumente"));
    auto* l = new QHBoxLayout(ui->p_dokument_nav);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(nav_dokumente);
    // Keeps the count, the close button and the dependent fields in step with the table. The
    // button is left alone until init has set Loaded, so loading does not look like an edit. A
    // change that names a field skips ShowEmail; a click on the e-mail tick gets there through its
    // own valueWritten connection.
    connect(ds_dokument, &DbDataSource::dataChanged, this, [this](Field* f) {
        UpdateInfo();
        // The close button tells whether there is something to save.
        if (m_dm->Loaded && m_isAdministration)
            ShowDataChanged(m_dm->DataChanged());
        if (!f)
            ShowEmail();
        ui->lc_passworttyp->setEnabled(ui->cb_passwort->isChecked());
    });
    // The text handler hangs on the field object, so it is set again whenever the source reports a
    // change of its table; init also calls PrepareFields after loading.
    connect(ds_dokument, &DbDataSource::tableChanged, this, [this] { PrepareFields(); });
    connect(g, &QAbstractItemView::doubleClicked, this, [this] {
        if (m_isSelectionOnly)
            RunOperation(this, [this] { Auswaehlen(); });
    });
}

void TfDokumentDefinition::PrepareFields()
{
    MemTable& t = m_dm->q_dokument;
    if (Field* m = t.findField(QStringLiteral("Modul_ID"))) {
        MemTable* module = &m_dm->q_module;
        // Shows the product's name in place of its ID. Null shows as blank, and an ID that finds
        // no name shows as its number, so a definition of an unknown product stays recognisable.
        // The editor's setEditorData searches for exactly this text.
        m->onGetText = [module](Field& f, QString& text, bool) {
            text = f.isNull() ? QString() : module->lookup(QStringLiteral("ID"), f.value(), QStringLiteral("Bezeichnung")).toString();
            if (text.isEmpty() && !f.isNull())
                text = QString::number(f.asInteger());
        };
    }
}

void TfDokumentDefinition::SetupTree()
{
    // The tree follows the folder table by itself; the window keeps the definitions on the
    // chosen folder and marks edits and drops as changes.
    DbTreeList* t = ui->tl_ordner;
    t->setHeaderLabels({QStringLiteral("Ordner"), QStringLiteral("Icon")});
    t->header()->setStretchLastSection(false);
    t->header()->setSectionResizeMode(DbTreeList::TextColumn, QHeaderView::Stretch);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setIcons(OrdnerIcon, 16);
    t->setFields(QStringLiteral("Dokument_Gruppe_ID"), QStringLiteral("Parent_ID"), QStringLiteral("Bezeichnung"),
                 QStringLiteral("icon"));
    t->setDataSource(ds_gruppe);
    connect(t, &DbTreeList::currentKeyChanged, this, [this] { RunHandler([this] { FolderChanged(); }); });
    connect(t, &DbTreeList::valueWritten, this, [this] { m_dm->setDataChanged(true); });
    // The payload is the Dokument_Definition_ID as text, since setIsAdministration names that
    // field as the grid's drag field. Only a move that MoveDokumentToFolder confirms marks the
    // data as changed.
    connect(t, &DbTreeList::rowDropped, this, [this](const QString& payload, qint64 gruppeID) {
        RunHandler([this, payload, gruppeID] {
            if (!m_isAdministration && m_isSelectionOnly)
                return;
            if (m_dm->MoveDokumentToFolder(payload.toLongLong(), gruppeID))
                m_dm->setDataChanged(true);
        });
    });
    connect(ds_gruppe, &DbDataSource::dataChanged, this, [this](Field* f) {
        if (!f)
            UpdateFolderCount();
    });
}

void TfDokumentDefinition::UpdateFolderCount()
{
    const MemTable& g = m_dm->q_dokument_gruppe;
    ui->l_ordner_anzahl->setText(QStringLiteral("%1 Ordner").arg(g.active() ? g.allRowCount() : 0));
}

// Called by the tree when its current folder changes, and directly by init, AskSave and
// GruppeLoeschen, which cannot rely on that signal. A pending edit of the folder record is ended
// before the filter is set from it.
void TfDokumentDefinition::FolderChanged()
{
    // The tree has put the folder table on the chosen folder.
    m_dm->q_dokument_gruppe.checkBrowseMode();
    m_dm->FilterOnCurrentFolder();
    UpdateInfo();
    ShowEmail();
}

void TfDokumentDefinition::UpdateInfo()
{
    ui->l_anzahl->setText(QStringLiteral("Anzahl: %1").arg(m_dm->q_dokument.active() ? m_dm->q_dokument.recordCount() : 0));
}

// Posts only while the record is being edited or inserted, so a setting written outside those
// states does not call post on a resting table.
void TfDokumentDefinition::PostSettings()
{
    MemTable& t = m_dm->q_dokument;
    if (t.state() == TableState::Edit || t.state() == TableState::Insert)
        t.post();
}

// ---------------------------------------------------------------------------------
// Modes

void TfDokumentDefinition::setIsSelectionOnly(bool on)
{
    // Shares several controls with setIsAdministration, such as p_edit, the navigator panel and
    // the grid's edit triggers, and the later call wins. Calling this with false after
    // setIsAdministration(false) would show the edit panel again; that is why the constructor and
    // ShowDokumentDefinitionen call it first, while SelectDokumentDefinition calls it last with
    // true.
    m_isSelectionOnly = on;
    ui->p_edit->setVisible(!on);
    ui->g_dokumente->setEditTriggers(on ? QAbstractItemView::NoEditTriggers
                                        : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                              QAbstractItemView::AnyKeyPressed);
    ui->p_dokument_nav->setVisible(!on);
    ui->g_dokumente->setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    ui->p_ordner_nav->setVisible(!on);
    ui->b_erzeugen->setVisible(!on);
    ui->b_schliessen->setVisible(!on);
    ui->b_auswaehlen->setVisible(on);
}

// Administration opens cells, folder names, the folder buttons and the output file name column for
// editing. It must be set before init, which reads the flag to decide what to load.
void TfDokumentDefinition::setIsAdministration(bool on)
{
    m_isAdministration = on;
    ui->p_edit->setVisible(on);
    ui->g_dokumente->setEditTriggers(on ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                              QAbstractItemView::AnyKeyPressed
                                        : QAbstractItemView::NoEditTriggers);
    for (QAction* a : {nav_dokumente->appendAction(), nav_dokumente->deleteAction()})
        a->setVisible(on);
    ui->p_dokument_nav->setVisible(on);
    ui->g_dokumente->setSelectionBehavior(on ? QAbstractItemView::SelectItems : QAbstractItemView::SelectRows);
    ui->g_dokumente->setColumnVisible(QStringLiteral("Ausgabe_Dateiname"), on);
    for (QWidget* w : {static_cast<QWidget*>(ui->b_gruppe_hinzufuegen), static_cast<QWidget*>(ui->b_gruppe_loeschen),
                       static_cast<QWidget*>(ui->b_gruppe_bearbeiten), static_cast<QWidget*>(ui->b_gruppe_speichern),
                       static_cast<QWidget*>(ui->b_icons_bearbeiten)})
        w->setVisible(on);
    // An empty field name outside administration leaves the rows without a drag payload, so
    // definitions can be moved between folders only in administration.
    ui->g_dokumente->setRowDragField(on ? QStringLiteral("Dokument_Definition_ID") : QString());
    ui->tl_ordner->setEditTriggers(on ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                      : QAbstractItemView::NoEditTriggers);
}

// ---------------------------------------------------------------------------------
// Loading, saving, closing

void TfDokumentDefinition::init()
{
    // Loads the data and puts the window on the first folder. If loading fails, the waiting
    // message is taken away and the exception goes on to the caller, which has to deal with a
    // window that has no data.
    if (dm_start && dm_start->loadingMessage.show)
        dm_start->loadingMessage.show(QStringLiteral("Lade Vertragsdokumente vom Server"));
    try {
        // Administration and IsShowAllModues pass -1 in place of the active product's number.
        m_dm->GetDokumentDefinitionen(m_isAdministration || IsShowAllModues ? -1 : int(dm_start->ActiveModule));
    } catch (...) {
        if (dm_start && dm_start->loadingMessage.hide)
            dm_start->loadingMessage.hide();
        throw;
    }
    PrepareFields();
    ui->lc_email->reloadList();
    ui->lc_passworttyp->reloadList();
    m_dm->q_dokument_gruppe.first();
    if (QTreeWidgetItem* first = ui->tl_ordner->topLevelItemCount() ? ui->tl_ordner->topLevelItem(0) : nullptr)
        ui->tl_ordner->setCurrentItem(first);
    // Called directly because setCurrentItem gives no signal when the item is already current or
    // the tree is empty, and the grid would then keep an unset filter.
    FolderChanged();
    ui->tl_ordner->expandAll();
    // Set after the steps above, so that the record moves they cause do not touch the close
    // button.
    m_dm->Loaded = true;
    ShowDataChanged(false);
    if (dm_start && dm_start->loadingMessage.hide)
        dm_start->loadingMessage.hide();
}

// True means that the caller may go on: there was nothing to save, the clerk declined, or the save
// worked. False comes only from a save that failed, after its message was shown.
bool TfDokumentDefinition::AskSave()
{
    if (!m_isAdministration || !m_dm->DataChanged())
        return true;
    if (!Messages::Question(QStringLiteral("Sollen die Änderungen gespeichert werden?")))
        return true;
    try {
        // Text still standing in an open input field is not yet in the tables, so it is committed
        // before they are sent.
        CommitFocusedEditor();
        m_dm->UpdateDokumentDefinitionen();
        // The definition chosen before the save stays the current one: the document
        // made next is of this definition, not of the first one in its folder.
        MemTable& t = m_dm->q_dokument;
        // An empty folder leaves this value invalid, and the search below is skipped.
        const QVariant current = t.isEmpty() ? QVariant() : t[QStringLiteral("Dokument_Definition_ID")].value();
        FolderChanged();
        if (current.isValid())
            t.locate(QStringLiteral("Dokument_Definition_ID"), current);
        ui->g_dokumente->syncToRecord();
        return true;
    } catch (const std::exception& e) {
        Messages::ShowException(e);
        return false;
    }
}

void TfDokumentDefinition::closeEvent(QCloseEvent* event)
{
    // The save of a close is an operation of the window as well, unless it closes itself
    // at the end of one.
    bool saved = false;
    // Starts as false, so if the operation does not get to run AskSave the window stays open.
    // After a declined question it is true as well, as it then means "may close".
    if (OperationScope::Running(this))
        saved = AskSave();
    else
        RunOperation(this, [this, &saved] { saved = AskSave(); });
    if (!saved) {
        event->ignore();   // the edits stay; the clerk may try again
        return;
    }
    QDialog::closeEvent(event);
}

void TfDokumentDefinition::ShowDataChanged(bool pChanged)
{
    ui->b_schliessen->setText(pChanged ? QStringLiteral("Speichern / Schließen") : QStringLiteral("Schließen"));
}

void TfDokumentDefinition::ShowMessage(const QString& pMsg) { Messages::Information(pMsg); }

// The choice of mail is enabled only if a current record exists and its e-mail field is neither
// null nor 0; a ticked box stores -1 and so counts as set.
void TfDokumentDefinition::ShowEmail()
{
    const MemTable& t = m_dm->q_dokument;
    const Field* f = t.active() && !t.isEmpty() ? t.findField(QStringLiteral("IstEmailVerand")) : nullptr;
    ui->lc_email->setEnabled(f && !f->isNull() && f->asInteger() != 0);
}

// ---------------------------------------------------------------------------------
// Commands

void TfDokumentDefinition::DokumentErzeugen()
{
    // Each step can end the command: unsaved definitions first, then the open application window
    // and its SaveBegleitschein, then the check that the chosen definition has a template. The
    // document is made last, so it builds on what these steps have stored. Without an application
    // window the command ends silently.
    if (!AskSave())
        return;
    TF_Modul* window = m_dm->activeModul ? m_dm->activeModul() : nullptr;
    if (!window || !window->SaveBegleitschein(false, false))
        return;
    MemTable& t = m_dm->q_dokument;
    const Field* vorlage = t.isEmpty() ? nullptr : t.findField(QStringLiteral("Vorlage"));
    if (!vorlage || vorlage->isNull()) {
        ShowMessage(QStringLiteral("Es wurde kein gültiges Dokument ausgewählt!"));
        return;
    }
    QString created;
    m_dm->CreateDocument(0, created, false);
}

void TfDokumentDefinition::NeuesDokument()
{
    m_dm->AddDokument();
    ui->g_dokumente->syncToRecord();
}

void TfDokumentDefinition::DokumentKopieren()
{
    if (m_dm->q_dokument.isEmpty())
        return;
    if (!Messages::Question(QStringLiteral("Soll das ausgewählte Dokument wirklich kopiert werden?")))
        return;
    m_dm->CopyDokument();
    ui->g_dokumente->syncToRecord();
}

void TfDokumentDefinition::TemplateBearbeiten() { m_dm->OpenTemplateInDesigner(this); }

// Fills the result before accept, because SelectDokumentDefinition reads it as soon as exec
// returns. The text joins folder and definition, for example "Verträge -> Antrag"; without a
// folder record it begins with the arrow. An empty folder leaves the dialog open.
void TfDokumentDefinition::Auswaehlen()
{
    const MemTable& t = m_dm->q_dokument;
    if (t.isEmpty())
        return;
    SelectedID = t[QStringLiteral("Dokument_Definition_ID")].asLargeInt();
    const MemTable& g = m_dm->q_dokument_gruppe;
    SelectedText = (g.isEmpty() ? QString() : g[QStringLiteral("Bezeichnung")].asString()) + QStringLiteral(" -> ") +
                   t[QStringLiteral("Bezeichnung")].asString();
    accept();
}

void TfDokumentDefinition::GruppeHinzufuegen()
{
    MemTable& g = m_dm->q_dokument_gruppe;
    // Read before append, which moves the table to the new record. The new folder thus goes below
    // the current one, or gets parent 0 if there are no folders yet.
    const qint64 parent = g.isEmpty() ? 0 : g[QStringLiteral("Dokument_Gruppe_ID")].asLargeInt();
    g.checkBrowseMode();
    g.append();
    g[QStringLiteral("Parent_ID")].setAsInteger(parent);
    g[QStringLiteral("Bezeichnung")].setAsString(QStringLiteral("Neuer Ordner"));
    g.post();
    // The key is not set in this method but read back after the post; with it the tree finds the
    // new item, and its name opens for typing straight away.
    if (QTreeWidgetItem* item = ui->tl_ordner->itemOfKey(g[QStringLiteral("Dokument_Gruppe_ID")].asLargeInt())) {
        ui->tl_ordner->setCurrentItem(item);
        ui->tl_ordner->editItem(item, DbTreeList::TextColumn);
    }
    m_dm->setDataChanged(true);
}

void TfDokumentDefinition::GruppeLoeschen()
{
    if (!Messages::Question(QStringLiteral("Datensatz löschen?")))
        return;
    if (!m_dm->DeleteCurrentFolder())
        return;
    // If the deletion left the tree without a current item, the first folder takes over.
    // FolderChanged is then called in any case, so the grid does not keep the filter of the
    // deleted folder.
    if (!ui->tl_ordner->currentItem() && ui->tl_ordner->topLevelItemCount())
        ui->tl_ordner->setCurrentItem(ui->tl_ordner->topLevelItem(0));
    FolderChanged();
    m_dm->setDataChanged(true);
}

// Only ends a pending edit of the folder record in the table; sending the folders on is left to
// AskSave.
void TfDokumentDefinition::GruppeSpeichern()
{
    m_dm->q_dokument_gruppe.checkBrowseMode();
}

void TfDokumentDefinition::ToggleIcons()
{
    ui->tl_ordner->setColumnHidden(DbTreeList::IconColumn, !ui->tl_ordner->isColumnHidden(DbTreeList::IconColumn));
}

void TfDokumentDefinition::PfadeBearbeiten()
{
    MemTable& t = m_dm->q_dokument;
    if (t.isEmpty())
        return;
    const QString result = selectPaths(t[QStringLiteral("Ausgabe_Pfad")].asString());
    // The record is put into edit state only after the dialog has returned, so it is not held open
    // while the clerk is choosing. Whatever selectPaths returns is written, even if it equals the
    // old text.
    EnsureEditing(t);
    t[QStringLiteral("Ausgabe_Pfad")].setAsString(result);
    t.post();
}

void TfDokumentDefinition::DateinameBearbeiten()
{
    MemTable& t = m_dm->q_dokument;
    if (t.isEmpty())
        return;
    // Looks for the table whose fields serve as placeholders: the accident tariff's form data
    // first, then the q_antrag table of kxwd, then the window's own application data. Without an
    // open window the table stays null and the dialog still opens.
    TF_Modul* window = m_dm->activeModul ? m_dm->activeModul() : nullptr;
    MemTable* antrag = nullptr;
    if (window) {
        const TModulDatamodule dm = window->GetTarifDatamodule();
        antrag = dm.unfall ? &dm.unfall->Formulardaten : dm.kxwd ? &dm.kxwd->q_antrag : window->GetAntragDataset();
    }
    if (!antrag) {
        // Without an application the dates alone are offered.
        ShowMessage(QStringLiteral("Fehler beim Ermitteln der Platzhalter!"));
    }
    const QString result = editPlaceholders(t[QStringLiteral("Ausgabe_Dateiname")].asString(), antrag);
    EnsureEditing(t);
    t[QStringLiteral("Ausgabe_Dateiname")].setAsString(result);
    t.post();
}

// ---------------------------------------------------------------------------------
// Entry points

void ShowDokumentDefinitionen(bool pAdministration)
{
    // Owned by the main window, so that it stays in front of it after its own dialogs.
    auto* f = new TfDokumentDefinition(f_start);
    // The window is not modal and outlives this function; closing it deletes it.
    f->setAttribute(Qt::WA_DeleteOnClose);
    f->setIsSelectionOnly(false);
    f->IsShowAllModues = false;
    f->setIsAdministration(pAdministration);
    try {
        f->init();
    } catch (const std::exception& e) {
        // The window was never shown, so no close would delete it and it has to be deleted here.
        delete f;
        Messages::ShowException(e);
        return;
    }
    f->show();
}

bool SelectDokumentDefinition(qint64& pID, QString& pText, QWidget* parent)
{
    // Lives on the stack and blocks until the choice is made. pID and pText change only when true
    // is returned; a load error from init is passed on to the caller, unlike in
    // ShowDokumentDefinitionen.
    TfDokumentDefinition f(parent);
    f.setIsAdministration(false);
    f.IsShowAllModues = false;
    f.setIsSelectionOnly(true);
    f.init();
    if (f.exec() != QDialog::Accepted)
        return false;
    pID = f.SelectedID;
    pText = f.SelectedText;
    return true;
}

}  // namespace zl24
