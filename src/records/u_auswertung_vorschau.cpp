/*
 * Lets the clerk look through the produced documents in dm_start->mt_erzeugte_dokumente, correct
 * the subject and text of their mails, tick which mails go out and send them. The table belongs to
 * dm_start and outlives the dialog, so the constructor changes its read-only flags for the
 * dialog's lifetime and the destructor puts them back. Grid, navigator and text pane share that
 * table and its current row; dataChanged of ds_dokumente refreshes the pane and the edit action.
 * Clicks in the grid are turned into record numbers before a method acts on them.
 */
#include "records/u_auswertung_vorschau.h"

#include "ui_u_auswertung_vorschau.h"

#include "base/d_start.h"
#include "platform/data/memtablemodel.h"
#include "platform/system/inputgate.h"
#include "platform/system/messages.h"
#include "platform/system/system.h"
#include "platform/widgets/dbgrid.h"
#include "platform/widgets/dbnavigator.h"
#include "platform/widgets/formbinder.h"
#include "shell/u_start.h"

#include <QAction>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QStyleOptionButton>
#include <QTextBrowser>

namespace zl24 {

namespace {

// A tick box as a picture, for the Boolean columns.
QIcon TickIcon(bool on)
{
    QPixmap pm(16, 16);
    // A new pixmap has undefined content, so it is cleared before the style draws the box on it.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    QStyleOptionButton box;
    box.rect = QRect(0, 0, 16, 16);
    box.state = QStyle::State_Enabled | (on ? QStyle::State_On : QStyle::State_Off);
    QApplication::style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, &p);
    return QIcon(pm);
}

// Fields the clerk must not type into. Email_Betreff and Email_Body are left out, so they stay
// editable; Email_Versand is in the list because it is switched by a click through ToggleVersand,
// not by a cell editor.
const char* const kReadOnly[] = {"Name", "Filename", "Anzahl", "Email_Versand", "Email_Empfaenger", "Email_EmpfaengerCC",
                                 "EMail_Versendet", "Fehler"};

}  // namespace

TfAntragAuswertungVorschau::TfAntragAuswertungVorschau(QWidget* parent)
    : QDialog(parent, Qt::Window), ui(std::make_unique<Ui::TfAntragAuswertungVorschau>())
{
    ui->setupUi(this);
    MemTable& q = dm_start->mt_erzeugte_dokumente;
    if (!q.active())
        q.open();
    for (const char* name : kReadOnly)
        if (Field* f = q.findField(QLatin1String(name))) {
            // The earlier flag is kept with the field's name, not its pointer, so the destructor
            // can look the field up again and skip it if it is gone.
            m_readOnly << qMakePair(f->name(), f->readOnly);
            f->readOnly = true;
        }
    ds_dokumente.setTable(&q);
    BindForm(this, {{QStringLiteral("ds_dokumente"), &ds_dokumente}});

    DbGridView* grid = ui->grid_dokumente;
    const QIcon open = style()->standardIcon(QStyle::SP_FileIcon);
    // The Name column shows a file icon in place of its text and serves as the button that opens
    // the document.
    GridColumn button = Column(QStringLiteral("Name"), QString(), 40);
    button.icon = [open](const QVariant&) { return open; };
    GridColumn versand = Column(QStringLiteral("Email_Versand"), QStringLiteral("E-Mail versenden?"), 110);
    versand.icon = [](const QVariant& v) { return TickIcon(v.toBool()); };
    // The subject is one line (a mail header): its cell wraps, its editor takes one line.
    GridColumn betreff = Column(QStringLiteral("Email_Betreff"), QStringLiteral("Betreff"), 180);
    GridColumn inhalt = Column(QStringLiteral("Email_Body"), QStringLiteral("Inhalt"), 220);
    inhalt.multiLine = true;
    inhalt.html = true;   // shown as its text, as the pane beside shows it
    GridColumn versendet = Column(QStringLiteral("EMail_Versendet"), QStringLiteral("Versendet"), 80);
    versendet.icon = [](const QVariant& v) { return TickIcon(v.toBool()); };
    grid->setColumns({button, Column(QStringLiteral("Filename"), QStringLiteral("Dokument"), 260),
                      Column(QStringLiteral("Anzahl"), QStringLiteral("Anzahl"), 60), versand,
                      Column(QStringLiteral("Email_Empfaenger"), QStringLiteral("Empfänger"), 180),
                      Column(QStringLiteral("Email_EmpfaengerCC"), QStringLiteral("Empfänger - CC"), 140),
                      betreff, inhalt, versendet,
                      Column(QStringLiteral("Fehler"), QStringLiteral("Fehler"), 220)});
    grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    grid->setEmptyText(QStringLiteral("<Keine Dokumente vorhanden>"));
    grid->setWordWrap(true);
    grid->verticalHeader()->setDefaultSectionSize(100);
    grid->setRowIndicator(true);
    ui->findPanel->setGrid(grid);
    // Rows of the grid need not be in the table's record order, so the clicked row is translated
    // by recordRow first. The column is recognised by its field name, which keeps this handler
    // independent of the column order set above.
    connect(grid, &QAbstractItemView::clicked, this, [this, grid](const QModelIndex& index) {
        const MemTableModel* m = grid->tableModel();
        const Field* f = m ? m->fieldAt(index.column()) : nullptr;
        if (!f)
            return;
        const int record = m->recordRow(index.row());
        if (f->name() == QStringLiteral("Name"))
            RunHandler([&] { OpenDocument(record); });
        else if (f->name() == QStringLiteral("Email_Versand"))
            RunHandler([&] { ToggleVersand(record); });
    });

    m_navigator = new DbNavigator(&ds_dokumente, ui->nav_host);
    m_navigator->setObjectName(QStringLiteral("nav_dokumente"));
    // Rows come from document production, so the navigator offers no way to append one.
    m_navigator->appendAction()->setVisible(false);
    // Edit: the current row's subject (or the text cell the clerk is in) opens for editing.
    m_edit = new QAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QStringLiteral("Bearbeiten"), m_navigator);
    m_edit->setObjectName(QStringLiteral("nav_edit"));
    // insertAction places the edit button directly before the post button.
    m_navigator->insertAction(m_navigator->postAction(), m_edit);
    connect(m_edit, &QAction::triggered, this, [this] { RunHandler([this] { EditCurrent(); }); });
    connect(&ds_dokumente, &DbDataSource::dataChanged, this, [this](Field*) { UpdateEditAction(); });
    UpdateEditAction();
    auto* navLayout = new QHBoxLayout(ui->nav_host);
    navLayout->setContentsMargins(0, 0, 0, 0);
    navLayout->addWidget(m_navigator);

    connect(&ds_dokumente, &DbDataSource::dataChanged, this, [this](Field*) { ShowBody(); });
    // Sending runs as an operation, closing as a plain handler.
    connect(ui->b_versenden, &QPushButton::clicked, this, [this] { RunOperation(this, [this] { b_versendenClick(); }); });
    connect(ui->b_schliessen, &QPushButton::clicked, this, [this] { RunHandler([this] { b_schliessenClick(); }); });
    ShowBody();
}

// Unhooks grid and source before the members go, then gives the fields back the flags they had
// before the dialog. dm_start is tested because it may already be gone when the program ends.
TfAntragAuswertungVorschau::~TfAntragAuswertungVorschau()
{
    ui->grid_dokumente->setDataSource(nullptr);
    ds_dokumente.setTable(nullptr);
    if (dm_start)
        for (const auto& [name, flag] : m_readOnly)
            if (Field* f = dm_start->mt_erzeugte_dokumente.findField(name))
                f->readOnly = flag;
}

DbGridView* TfAntragAuswertungVorschau::Grid() const { return ui->grid_dokumente; }
QTextBrowser* TfAntragAuswertungVorschau::Body() const { return ui->tb_body; }

// Shows the current row's mail text and the number of rows. It is called on each dataChanged, also
// when the text is the same, so it must be cheap to repeat; with a closed or empty table the pane
// is cleared.
void TfAntragAuswertungVorschau::ShowBody()
{
    MemTable& q = dm_start->mt_erzeugte_dokumente;
    const QString body = q.active() && !q.isEmpty() ? q[QStringLiteral("Email_Body")].asString() : QString();
    // setHtml would lose the reader's scroll position and selection, so it is skipped for an
    // unchanged text. The source text is remembered in a property because the browser's own toHtml
    // returns a rewritten document that would not compare equal.
    if (ui->tb_body->property("shownBody").toString() != body || body.isEmpty()) {
        ui->tb_body->setProperty("shownBody", body);
        ui->tb_body->setHtml(body);
    }
    ui->l_anzahl->setText(QStringLiteral("Anzahl: %1").arg(q.active() ? q.recordCount() : 0));
}

void TfAntragAuswertungVorschau::UpdateEditAction()
{
    const MemTable& q = dm_start->mt_erzeugte_dokumente;
    // Enabled just while the table is browsing; during an edit there is nothing more to start.
    m_edit->setEnabled(q.active() && !q.isEmpty() && q.state() == TableState::Browse);
}

// Puts the table into edit state and opens a cell editor in the current row. The clerk's cell is
// kept if it is the subject or text of that row; from another column or row the subject is opened.
void TfAntragAuswertungVorschau::EditCurrent()
{
    MemTable& q = dm_start->mt_erzeugte_dokumente;
    if (!q.active() || q.isEmpty())
        return;
    q.edit();
    DbGridView* grid = ui->grid_dokumente;
    const MemTableModel* m = grid->tableModel();
    if (!m)
        return;
    // recNo counts from 1 and records from 0, so recNo 3 asks for record 2; modelRow then gives
    // the grid row where that record is shown.
    const int row = m->modelRow(q.recNo() - 1);
    const Field* current = m->fieldAt(grid->currentIndex().column());
    const bool textCell = grid->currentIndex().row() == row && current &&
                          (current->name() == QStringLiteral("Email_Betreff") || current->name() == QStringLiteral("Email_Body"));
    const QModelIndex cell =
        textCell ? grid->currentIndex() : grid->model()->index(row, grid->columnOf(QStringLiteral("Email_Betreff")));
    if (!cell.isValid())
        return;
    grid->setCurrentIndex(cell);
    grid->edit(cell);
}

// Reads the file name by record number without moving the table's current row, so an edit in
// progress is not disturbed.
void TfAntragAuswertungVorschau::OpenDocument(int record)
{
    MemTable& q = dm_start->mt_erzeugte_dokumente;
    if (record < 0 || record >= q.recordCount())
        return;
    const QString file = q.rowValue(record, q[QStringLiteral("Filename")].index()).toString();
    // isFile also turns away a folder, and a path whose file has been deleted since.
    if (file.isEmpty() || !QFileInfo(file).isFile()) {
        Messages::ShowMessage(QStringLiteral("Zu diesem Eintrag gibt es kein Dokument."));
        return;
    }
    Shell::OpenFile(file);
}

// Switches the send tick of one row and posts it at once. A record number out of range is ignored.
void TfAntragAuswertungVorschau::ToggleVersand(int record)
{
    MemTable& q = dm_start->mt_erzeugte_dokumente;
    if (record < 0 || record >= q.recordCount())
        return;
    // Moving to the row closes an open cell editor, whose edit goes to its own row first;
    // the second move comes back to this row.
    const void* row = q.rowBookmark(record);
    q.gotoBookmark(row);
    if (!q.gotoBookmark(row))
        return;
    // A sent mail, or a row without a mail (a failed document), has nothing to switch.
    if (q[QStringLiteral("EMail_Versendet")].asBoolean() || q[QStringLiteral("Email_Empfaenger")].asString().trimmed().isEmpty())
        return;
    Field& f = q[QStringLiteral("Email_Versand")];
    // The field is read-only for the grid, so the flag is lifted just for this change and then set
    // back to what it was.
    const bool wasReadOnly = f.readOnly;
    f.readOnly = false;
    q.edit();
    f.setAsBoolean(!f.asBoolean());
    q.post();
    f.readOnly = wasReadOnly;
}

// Asks first, then sends. SendTempEmails fills the tally passed to it, and that tally decides both
// the wording and whether it appears as a message or a warning.
void TfAntragAuswertungVorschau::b_versendenClick()
{
    if (!Messages::Question(QStringLiteral("Sollen die Dokumente wirklich per E-Mail versendet werden?")))
        return;
    Tdm_start::TempEmailBilanz bilanz;
    dm_start->SendTempEmails(bilanz);
    // Success only when every ticked mail has gone out.
    if (bilanz.alleVersendet())
        Messages::ShowMessage(Tdm_start::TempEmailMeldung(bilanz));
    else
        Messages::Warning(Tdm_start::TempEmailMeldung(bilanz));
}

void TfAntragAuswertungVorschau::b_schliessenClick()
{
    // Settles an edit still open in the table before the dialog closes, since the table lives on
    // in dm_start.
    dm_start->mt_erzeugte_dokumente.checkBrowseMode();
    accept();
}

// Runs the dialog modally and returns true when it was closed with b_schliessen, which accepts;
// QDialog's normal handling of Esc rejects and gives false. The result says nothing about whether
// mails were sent. The dialog is a local, so the read-only flags are restored by the time the
// caller goes on.
bool ShowAuswertungVorschau()
{
    TfAntragAuswertungVorschau w(f_start);   // in front of the main window
    w.init();
    w.setWindowState(Qt::WindowMaximized);
    return w.exec() == QDialog::Accepted;
}

}  // namespace zl24
