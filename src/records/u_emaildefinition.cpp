/*
 * Lets a clerk edit the mail definitions held on the server. Load() fetches the table and the
 * placeholder names, BuildUi() then binds the grid, navigator and editors to that one table
 * through a shared data source, so Load() has to run first. Edits collect in the table's change
 * log until Save() sends them as deltas. The table's own callbacks keep the preview and the save
 * button current. The event filter remembers the last editor and its field, which
 * InsertPlaceholder() needs because a double click in the list takes the focus away from the
 * editor.
 */
#include "records/u_emaildefinition.h"

#include "base/d_start.h"
#include "base/u_hilfsfunktionen.h"
#include "platform/rest/wirecodec.h"
#include "platform/system/inputgate.h"
#include "platform/system/messages.h"
#include "platform/widgets/dbdatasource.h"
#include "platform/widgets/dbgrid.h"
#include "platform/widgets/dbnavigator.h"
#include "platform/widgets/dbwidgets.h"
#include "records/u_email_common.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTextCursor>
#include <QVBoxLayout>

namespace zl24 {

TfEmailDefinition::TfEmailDefinition(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fEmailDefinition"));
    setWindowTitle(QStringLiteral("E-Mail Definitionen"));
    Load();
    BuildUi();
}

// The data source is a child object and outlives the members of this class, while m_emails is
// destroyed with them. Detaching the table first keeps the source from holding a pointer to a
// deleted table.
TfEmailDefinition::~TfEmailDefinition()
{
    if (m_source)
        m_source->setTable(nullptr);
}

QStringList TfEmailDefinition::PlaceholderEntries(const QString& text)
{
    QStringList out;
    // Empty parts are kept, so "A;;B" gives "[A]", "[]" and "[B]". The brackets belong to the
    // entry, because InsertPlaceholder() puts the entry's text into the field unchanged.
    for (const QString& name : text.split(u';'))
        out << u'[' + name + u']';
    return out;
}

void TfEmailDefinition::Load()
{
    QString placeholders;
    DataSetListPtr list = dm_start->Server().GetEmailDefinitionen(placeholders);
    if (!list || list->isEmpty())
        throw std::runtime_error("Der Server hat keine E-Mail-Definitionen geliefert.");
    // The table leaves the list here and belongs to the window from now on, so it survives the end
    // of the local list.
    m_emails = list->take(0);
    m_emails->setName(QStringLiteral("Emails"));
    m_emails->cachedUpdates = true;
    if (!m_emails->active())
        m_emails->open();
    // The change log starts empty, so that Save() sends only what was edited in this window.
    m_emails->clearChanges();
    m_emails->first();
    for (int i = 0; i < m_emails->fieldCount(); ++i)
        m_emails->field(i).visible = false;
    struct Column {
        const char* name;
        const char* label;
    };
    // All fields were hidden just before; these three come back with a label. A field the server
    // did not send is skipped, so the grid then simply has fewer columns.
    for (const Column& c : {Column{"ID", "ID"}, Column{"Beschreibung", "Beschreibung"}, Column{"Empfaenger", "Empfänger"}}) {
        if (Field* f = m_emails->findField(QLatin1String(c.name))) {
            f->visible = true;
            f->displayLabel = QString::fromUtf8(c.label);
        }
    }
    // Whether the body changed is decided before the post, by comparing old and new value, and
    // kept in m_bodyChanged for afterPost. A new record always counts as changed if the table has
    // a Body field.
    m_emails->beforePost = [this](MemTable& t) {
        const Field* body = t.findField(QStringLiteral("Body"));
        m_bodyChanged = body && (t.state() == TableState::Insert || body->oldValue() != body->value());
    };
    m_emails->afterPost = [this](MemTable&) {
        b_speichern->setEnabled(true);
        if (m_bodyChanged)
            RefreshPreview();
    };
    // Moving to another record shows that record's body. RefreshPreview() tolerates a call before
    // BuildUi() has created the view.
    m_emails->afterScroll = [this](MemTable&) { RefreshPreview(); };
    lb_platzhalter = new QListWidget(this);
    lb_platzhalter->setObjectName(QStringLiteral("lb_platzhalter"));
    lb_platzhalter->clear();
    lb_platzhalter->addItems(PlaceholderEntries(placeholders));
}

void TfEmailDefinition::BuildUi()
{
    m_source = new DbDataSource(m_emails.get(), this);
    auto* root = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    root->addLayout(top, 1);

    auto* left = new QVBoxLayout;
    top->addLayout(left, 4);
    nav_emails = new DbNavigator(m_source, this);
    nav_emails->setObjectName(QStringLiteral("nav_emails"));
    g_emails = new DbGridView(m_source, this);
    g_emails->setObjectName(QStringLiteral("g_emails"));
    g_emails->verticalHeader()->setVisible(false);
    g_emails->setColumnWidth(0, 260);
    g_emails->setColumnWidth(1, 360);
    g_emails->horizontalHeader()->setStretchLastSection(true);
    g_emails->setFilterRow(true);
    left->addWidget(g_emails, 2);
    auto* navLine = new QHBoxLayout;
    navLine->addWidget(nav_emails);
    l_anzahl = new QLabel(this);
    l_anzahl->setObjectName(QStringLiteral("l_anzahl"));
    navLine->addWidget(l_anzahl);
    navLine->addStretch(1);
    left->addLayout(navLine);

    auto* editors = new QGridLayout;
    e_empfaenger = new DbLineEdit(m_source, QStringLiteral("Empfaenger"), this);
    e_empfaenger->setObjectName(QStringLiteral("e_empfaenger"));
    e_empfaenger_cc = new DbLineEdit(m_source, QStringLiteral("Empfaenger_CC"), this);
    e_empfaenger_cc->setObjectName(QStringLiteral("e_empfaenger_cc"));
    e_betreff = new DbLineEdit(m_source, QStringLiteral("Betreff"), this);
    e_betreff->setObjectName(QStringLiteral("e_betreff"));
    m_body = new DbMemo(m_source, QStringLiteral("Body"), this);
    m_body->setObjectName(QStringLiteral("m_body"));
    hv_preview = new TEmailHtmlView(this);
    hv_preview->setObjectName(QStringLiteral("hv_preview"));
    auto* l1 = new QLabel(QStringLiteral("Empfänger / CC"), this);
    auto* l2 = new QLabel(QStringLiteral("Betreff"), this);
    auto* l3 = new QLabel(QStringLiteral("Inhalt"), this);
    editors->addWidget(l1, 0, 0);
    editors->addWidget(e_empfaenger, 0, 1);
    editors->addWidget(e_empfaenger_cc, 0, 2);
    editors->addWidget(l2, 1, 0);
    editors->addWidget(e_betreff, 1, 1, 1, 2);
    editors->addWidget(l3, 2, 0, Qt::AlignTop);
    editors->addWidget(m_body, 2, 1);
    editors->addWidget(hv_preview, 2, 2);
    editors->setRowStretch(2, 1);
    editors->setColumnStretch(1, 1);
    editors->setColumnStretch(2, 1);
    left->addLayout(editors, 3);

    auto* gb = new QGroupBox(QStringLiteral("Platzhalter (Hinzufügen durch Doppelklick)"), this);
    gb->setObjectName(QStringLiteral("gb_platzhalter"));
    auto* gbl = new QVBoxLayout(gb);
    // Load() created the list as a child of the dialog; it moves into the group box here.
    lb_platzhalter->setParent(gb);
    lb_platzhalter->setToolTip(QStringLiteral("Doppelklick zum Hinzufügen"));
    gbl->addWidget(lb_platzhalter);
    top->addWidget(gb, 1);
    connect(lb_platzhalter, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { RunHandler([this, item] { InsertPlaceholder(item->text()); }); });

    b_speichern = MailWindowButtons(this, root, QStringLiteral("Speichern"), QStringLiteral("b_speichern"));
    // Stays disabled until afterPost reports the first posted record.
    b_speichern->setEnabled(false);
    // The save is an operation of the window: a close or the program's end waits for it,
    // and a second click while it runs does nothing.
    connect(b_speichern, &QPushButton::clicked, this, [this] {
        // The dialog closes only after a successful save. A false from Save() leaves it open with
        // its edits.
        RunOperation(this, [this] {
            if (Save())
                accept();
        });
    });

    for (QWidget* w : {static_cast<QWidget*>(e_empfaenger), static_cast<QWidget*>(e_empfaenger_cc),
                       static_cast<QWidget*>(e_betreff), static_cast<QWidget*>(m_body)})
        w->installEventFilter(this);
    connect(m_source, &DbDataSource::dataChanged, this, [this] { UpdateCount(); });
    UpdateCount();
    RefreshPreview();
    resize(1100, 700);
}

// Notes which of the four editors got the focus and the field it is bound to. The event itself is
// passed on to the base class, so the editors behave as usual.
bool TfEmailDefinition::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        if (watched == e_empfaenger || watched == e_empfaenger_cc || watched == e_betreff || watched == m_body) {
            m_currentEditor = static_cast<QWidget*>(watched);
            if (auto* l = qobject_cast<DbLineEdit*>(m_currentEditor))
                m_currentField = l->dataField();
            else
                m_currentField = m_body->dataField();
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfEmailDefinition::UpdateCount()
{
    l_anzahl->setText(QStringLiteral("Anzahl: %1").arg(m_emails->recordCount()));
}

void TfEmailDefinition::RefreshPreview()
{
    if (!hv_preview)
        return;
    const Field* body = m_emails->findField(QStringLiteral("Body"));
    // Without a record or a Body field the view is cleared, so no text of an earlier record
    // remains.
    hv_preview->setHtml(body && !m_emails->isEmpty() ? TextToHtml(body->asString(), true) : QString());
}

// Works on the field rather than on the widget: commit the typed text, splice the entry into the
// field's text, then place the cursor behind it. With "Hallo " and the cursor at 6, "[Name]" gives
// "Hallo [Name]" and the cursor lands at 12. Nothing happens until one of the editors has had the
// focus.
void TfEmailDefinition::InsertPlaceholder(const QString& text)
{
    if (!m_currentEditor)
        return;
    auto* line = qobject_cast<DbLineEdit*>(m_currentEditor);
    // The text is read back from the field below, so typing that is not yet committed would be
    // lost. A refused commit ends the insertion without a change.
    if (line && !line->commit())
        return;
    if (!line && !m_body->commit())
        return;
    const int pos = line ? line->cursorPosition() : m_body->textCursor().position();
    MemTable& t = *m_emails;
    // The field may be written only while the record is being edited or inserted. An empty table
    // has no record to edit, but a newly inserted one passes this check.
    if (t.state() != TableState::Edit && t.state() != TableState::Insert) {
        if (t.isEmpty())
            return;
        t.edit();
    }
    Field& f = t.fieldByName(m_currentField);
    const QString old = f.asString();
    // The position comes from the widget and the text from the field; clamping keeps it within the
    // text if the two differ in length.
    const int at = std::clamp(pos, 0, int(old.size()));
    f.setAsString(old.left(at) + text + old.mid(at));
    const int after = at + int(text.size());
    if (line) {
        line->setCursorPosition(after);
        line->deselect();
    } else {
        QTextCursor c = m_body->textCursor();
        c.setPosition(after);
        m_body->setTextCursor(c);
    }
    // Returns the focus from the list to the editor, so the clerk can type on directly behind the
    // placeholder.
    m_currentEditor->setFocus();
}

bool TfEmailDefinition::Save()
{
    try {
        // The order matters: the focused editor writes to its field, checkBrowseMode() completes a
        // pending edit, and only then are the deltas built, so they include the last input.
        if (!CommitFocusedEditor())
            return false;
        m_emails->checkBrowseMode();
        const wire::DeltaList deltas = wire::DeltaListFromTables({m_emails.get()});
        dm_start->Server().UpdateEmailDefinitionen(&deltas);
        // Reached only when the server call did not throw. After a failure the log is kept, and
        // the next attempt sends the same changes again.
        m_emails->clearChanges();
        return true;
    } catch (const std::exception& e) {
        // The edits stay in the window, so the clerk can save again or copy them.
        Messages::ShowException(e);
        return false;
    }
}

// The constructor already loads from the server, so an error reaches the caller before a window
// appears.
void ShowEmailDefinitionen(QWidget* parent)
{
    TfEmailDefinition f(parent);
    f.setWindowState(Qt::WindowMaximized);
    f.exec();
}

}  // namespace zl24
