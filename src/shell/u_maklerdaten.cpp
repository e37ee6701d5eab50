/*
 * Lets the user edit one table record in place and write it to a local file. The caller hands over
 * the table with setDataSet and then calls init, which makes sure that a record with a role exists
 * before the editors are bound to it. From then on the editors work on the record through
 * ds_maklerdaten, and user input enables the save button by way of Changed. Saving checks the
 * record, posts it, writes the file and closes; the other button either keeps the edits in the
 * record or asks for the end of the program. Both set m_closing first, because closeEvent and
 * reject refuse to close the dialog without it.
 */
#include "shell/u_maklerdaten.h"

#include "base/settings.h"
#include "platform/data/memtable.h"
#include "platform/data/tablefile.h"
#include "platform/system/messages.h"
#include "platform/system/system.h"
#include "platform/widgets/dbdatasource.h"
#include "platform/widgets/dbwidgets.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

namespace zl24 {

namespace {

// A VM-Nr of this value counts as not filled in: saving refuses it just like an empty one.
const QString kNoNumber = QStringLiteral("00000-00");

// A line of the form: the label, then the editor.
QWidget* Row(QWidget* parent, const QString& label, QWidget* editor, QWidget* extra = nullptr)
{
    auto* w = new QWidget(parent);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    auto* l = new QLabel(label, w);
    // The same label width in each row lines the editors up below one another.
    l->setFixedWidth(120);
    row->addWidget(l);
    // The editor becomes a child of the row, so hiding the row (p_ihk, p_vmnr) or its block
    // (p_adresse) hides label and editor together.
    editor->setParent(w);
    row->addWidget(editor, 1);
    if (extra) {
        extra->setParent(w);
        row->addWidget(extra);
    }
    return w;
}

}  // namespace

Tf_maklerdaten::Tf_maklerdaten(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("f_maklerdaten"));
    setWindowTitle(QStringLiteral("Makler-, Kundendaten"));
    // No buttons in the title bar: only saving or the close button end the dialog.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setMinimumWidth(480);

    ds_maklerdaten = new DbDataSource(this);

    auto* col = new QVBoxLayout(this);

    e_name = new DbLineEdit(this);
    e_name->setObjectName(QStringLiteral("e_name"));
    col->addWidget(Row(this, QStringLiteral("Vorname, Name:"), e_name));

    cb_anrede = new DbComboBox(this);
    cb_anrede->setObjectName(QStringLiteral("cb_anrede"));
    cb_anrede->addItem(QStringLiteral("Frau"));
    cb_anrede->addItem(QStringLiteral("Herr"));
    col->addWidget(Row(this, QStringLiteral("Anrede:"), cb_anrede));

    p_rolle = new QWidget(this);
    p_rolle->setObjectName(QStringLiteral("p_rolle"));
    auto* role = new QHBoxLayout(p_rolle);
    role->setContentsMargins(0, 0, 0, 0);
    // Two groups with one button each share the field "Typ": the first stands for the value 1, the
    // second for 2. Only the value 1 brings up the address block.
    rgp_typ_makler = new DbRadioGroup(p_rolle);
    rgp_typ_makler->setObjectName(QStringLiteral("rgp_typ_makler"));
    rgp_typ_makler->setTitle(QStringLiteral("Sind Sie"));
    rgp_typ_makler->addItem(QStringLiteral("Makler"), 1);
    rgp_typ_kunde = new DbRadioGroup(p_rolle);
    rgp_typ_kunde->setObjectName(QStringLiteral("rgp_typ_kunde"));
    rgp_typ_kunde->setTitle(QStringLiteral("oder"));
    rgp_typ_kunde->addItem(QStringLiteral("Kunde"), 2);
    role->addWidget(rgp_typ_makler);
    role->addWidget(rgp_typ_kunde);
    role->addWidget(new QLabel(QStringLiteral("?"), p_rolle));
    role->addStretch(1);
    col->addWidget(p_rolle);

    p_adresse = new QWidget(this);
    p_adresse->setObjectName(QStringLiteral("p_adresse"));
    auto* addr = new QVBoxLayout(p_adresse);
    addr->setContentsMargins(0, 0, 0, 0);
    auto edit = [this](const char* name) {
        auto* e = new DbLineEdit(this);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    e_firma = edit("e_firma");
    e_strasse = edit("e_strasse");
    e_plz = edit("e_plz");
    e_ort = edit("e_ort");
    e_tel = edit("e_tel");
    e_fax = edit("e_fax");
    e_email = edit("e_email");
    e_ihk = edit("e_ihk");
    e_vmnr = edit("e_vmnr");
    // The filter sees key presses before the editor does and sorts out characters; the validator
    // set next limits the length, whichever way the text comes in.
    e_plz->installEventFilter(this);
    // At most five characters, typed or pasted (the field itself is wider).
    e_plz->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral(".{0,5}")), e_plz));
    addr->addWidget(Row(p_adresse, QStringLiteral("Firma:"), e_firma));
    addr->addWidget(Row(p_adresse, QStringLiteral("Strasse:"), e_strasse));
    addr->addWidget(Row(p_adresse, QStringLiteral("PLZ:"), e_plz));
    addr->addWidget(Row(p_adresse, QStringLiteral("Ort:"), e_ort));
    addr->addWidget(Row(p_adresse, QStringLiteral("Telefon:"), e_tel));
    addr->addWidget(Row(p_adresse, QStringLiteral("Fax:"), e_fax));
    addr->addWidget(Row(p_adresse, QStringLiteral("E-Mail:"), e_email));
    p_ihk = Row(p_adresse, QStringLiteral("IHK-Nummer:"), e_ihk);
    addr->addWidget(p_ihk);
    b_vmnr_link = new QToolButton(this);
    b_vmnr_link->setObjectName(QStringLiteral("b_vmnr_link"));
    b_vmnr_link->setText(QStringLiteral("?"));
    b_vmnr_link->setAutoRaise(true);
    b_vmnr_link->setCursor(Qt::PointingHandCursor);
    b_vmnr_link->setToolTip(QStringLiteral("Sie haben noch keine VM-Nummer? Dann klicken Sie hier."));
    p_vmnr = Row(p_adresse, QStringLiteral("VM-Nummer:"), e_vmnr, b_vmnr_link);
    addr->addWidget(p_vmnr);
    col->addWidget(p_adresse);
    col->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    b_speichern = new QPushButton(QStringLiteral("Speichern"), this);
    b_speichern->setObjectName(QStringLiteral("b_speichern"));
    b_speichern->setDefault(true);
    b_speichern->setEnabled(false);
    b_schliessen = new QPushButton(QStringLiteral("Schließen"), this);
    b_schliessen->setObjectName(QStringLiteral("b_schliessen"));
    // Push buttons in a QDialog become the default button when they get the focus. Switched off
    // here, so that Return stays with "Speichern".
    b_schliessen->setAutoDefault(false);
    buttons->addWidget(b_speichern);
    buttons->addWidget(b_schliessen);
    col->addLayout(buttons);

    connect(b_speichern, &QPushButton::clicked, this, [this] { RunHandler([this] { b_speichernClick(); }); });
    connect(b_schliessen, &QPushButton::clicked, this, [this] { RunHandler([this] { b_schliessenClick(); }); });
    connect(b_vmnr_link, &QToolButton::clicked, this, [] { Shell::OpenUrl(Settings::Get().partnerSignUpUrl()); });

    // textEdited is sent for input by the user only, not for text set by the program. Filling the
    // editors from the record therefore does not enable the save button.
    for (DbLineEdit* e : {e_name, e_ort, e_plz, e_strasse, e_email, e_fax, e_tel, e_firma, e_ihk, e_vmnr})
        connect(e, &QLineEdit::textEdited, this, [this] { Changed(); });
    connect(cb_anrede, &DbComboBox::valueWritten, this, [this] { Changed(); });
    // The role is posted as soon as it is chosen.
    for (DbRadioGroup* g : {rgp_typ_makler, rgp_typ_kunde})
        connect(g, &DbRadioGroup::valueWritten, this, [this] {
            RunHandler([this] {
                // A post is made only for a record that is being edited or inserted; otherwise
                // nothing is pending. Changed follows in either case, since the choice is in the
                // record but not yet in the file.
                if (m_table && (m_table->state() == TableState::Edit || m_table->state() == TableState::Insert))
                    m_table->post();
            });
            Changed();
        });
    // A notice without a field may concern the whole record, so the role is read again then too.
    // Changes to fields other than "Typ" leave the layout alone.
    connect(ds_maklerdaten, &DbDataSource::dataChanged, this, [this](Field* f) {
        if (!f || f->name().compare(QLatin1String("Typ"), Qt::CaseInsensitive) == 0)
            ShowAddress();
    });
}

Tf_maklerdaten::~Tf_maklerdaten()
{
    // The editors go with the dialog; the source lets go of the table first.
    if (ds_maklerdaten)
        ds_maklerdaten->setTable(nullptr);
}

// Only stores the pointer. The editors get the table in init, so after a change of table init has
// to run again.
void Tf_maklerdaten::setDataSet(MemTable* table)
{
    m_table = table;
}

// Gives 0 both for a record without a role and when there is no record to read (no table, closed
// or empty), so callers need no check of their own.
int Tf_maklerdaten::Typ() const
{
    if (!m_table || !m_table->active() || m_table->isEmpty())
        return 0;
    return m_table->fieldByName(QStringLiteral("Typ")).asInteger();
}

// Prepares the record first and binds the editors afterwards. Example: with an empty table and typ
// = 2, a row is added and posted; if its "Typ" reads 0, it becomes 2 and is posted again, the save
// button is enabled, and the address block stays hidden.
void Tf_maklerdaten::init(TBeraterdaten art, int typ, bool closeable)
{
    m_art = art;
    b_speichern->setEnabled(false);
    setWindowTitle(QStringLiteral("Makler-, Kundendaten"));
    p_rolle->setVisible(true);

    if (m_table) {
        if (!m_table->active())
            m_table->open();
        // The editors need a record to work on, so an empty table gets a blank one. It is posted
        // at once, and first() then starts from a finished row.
        if (m_table->isEmpty()) {
            m_table->append();
            m_table->post();
        }
        m_table->first();

        // A role already stored is kept and typ is ignored. A preset role is a change that the
        // file does not have yet, so saving is allowed without any typing.
        if (Typ() == 0) {
            EnsureEditing(*m_table);
            m_table->fieldByName(QStringLiteral("Typ")).setAsInteger(typ);
            m_table->post();
            b_speichern->setEnabled(true);
        }
    }

    p_ihk->setVisible(true);
    p_vmnr->setVisible(true);
    ds_maklerdaten->setTable(m_table);
    e_name->bind(ds_maklerdaten, QStringLiteral("Name"));
    cb_anrede->bind(ds_maklerdaten, QStringLiteral("Anrede"));
    rgp_typ_makler->bind(ds_maklerdaten, QStringLiteral("Typ"));
    rgp_typ_kunde->bind(ds_maklerdaten, QStringLiteral("Typ"));
    e_ort->bind(ds_maklerdaten, QStringLiteral("Ort"));
    e_plz->bind(ds_maklerdaten, QStringLiteral("PLZ"));
    e_strasse->bind(ds_maklerdaten, QStringLiteral("Strasse"));
    e_email->bind(ds_maklerdaten, QStringLiteral("Email"));
    e_fax->bind(ds_maklerdaten, QStringLiteral("Fax"));
    e_tel->bind(ds_maklerdaten, QStringLiteral("Tel"));
    e_firma->bind(ds_maklerdaten, QStringLiteral("Firma"));
    e_ihk->bind(ds_maklerdaten, QStringLiteral("IHK"));
    e_vmnr->bind(ds_maklerdaten, QStringLiteral("VM_Nr"));
    // Called directly, so that the first layout does not depend on a notice from the source.
    ShowAddress();

    m_closeable = closeable;
    b_schliessen->setText(closeable ? QStringLiteral("Schließen") : QStringLiteral("Beenden"));
}

// Any role other than 1, including 0 for none, hides the address block.
void Tf_maklerdaten::ShowAddress()
{
    // Customers enter only salutation and name.
    p_adresse->setVisible(Typ() == 1);
    // Fits the dialog to its contents, since the block's height comes or goes.
    adjustSize();
}

void Tf_maklerdaten::Changed() { b_speichern->setEnabled(true); }

// Runs in a fixed order: take over the pending input, check, post, write the file, close. Each
// failure on the way returns early and leaves the dialog open for correction.
void Tf_maklerdaten::b_speichernClick()
{
    if (!m_table)
        return;
    // What the editor with the focus holds belongs to the record.
    if (!ds_maklerdaten->updateRecord())
        return;

    // The record is checked as it would be posted; a refused record stays unposted.
    const QString name = m_table->fieldByName(QStringLiteral("Name")).asString();
    // Trimmed for the check only: a name of blanks is refused, while an accepted one is stored as
    // typed.
    if (name.trimmed().isEmpty()) {
        Messages::ShowMessage(QStringLiteral("Sie müssen zunächst Ihren Namen angeben!"));
        return;
    }
    // The number is required for role 1 only, as its editor is hidden for the other roles. Blanks
    // around it do not help: " 00000-00 " is trimmed and then refused.
    if (Typ() == 1) {
        const QString vm = m_table->fieldByName(QStringLiteral("VM_Nr")).asString().trimmed();
        if (vm.isEmpty() || vm == kNoNumber) {
            Messages::ShowMessage(QStringLiteral("Sie müssen zunächst Ihre VM-Nummer angeben!"));
            return;
        }
    }
    // Comes before SaveTableFile, so that the table is no longer in the middle of an edit when it
    // is written.
    if (m_table->state() == TableState::Edit || m_table->state() == TableState::Insert)
        m_table->post();

    const QString file = GetBeraterdatenFile(m_art);
    try {
        // At the very first start the program's folder may not exist yet.
        if (!QDir().mkpath(QFileInfo(file).absolutePath()))
            throw DataError(QStringLiteral("Der Ordner \"%1\" kann nicht angelegt werden.")
                                .arg(QDir::toNativeSeparators(QFileInfo(file).absolutePath())));
        SaveTableFile(*m_table, file);
    } catch (const DataError& e) {
        // The record is already posted at this point; only the file is lacking. The dialog stays
        // open, and the button can be pressed again.
        Messages::ShowException(e.message());
        return;
    }
    m_closing = true;
    done(QDialog::Accepted);
}

// Returns false only when the source refuses the pending input. Without an open table there is
// nothing to keep, which counts as success.
bool Tf_maklerdaten::KeepTyped()
{
    if (!m_table || !m_table->active())
        return true;
    // What the editor with the focus holds belongs to the record; a refused value has
    // been shown and stays for correction.
    if (!ds_maklerdaten->updateRecord())
        return false;
    if (m_table->state() == TableState::Edit || m_table->state() == TableState::Insert)
        m_table->post();
    return true;
}

// When the dialog is closeable, a refused value stops the closing. On the way out of the program,
// pending input is neither taken over nor posted.
void Tf_maklerdaten::b_schliessenClick()
{
    if (m_closeable) {
        // What was typed stays in the record for the rest of the run (it goes with the
        // applications) but is not written to the broker file.
        if (!KeepTyped())
            return;   // the dialog stays open for correction
    } else {
        // The start is abandoned.
        m_endProgram = true;
    }
    m_closing = true;
    // Both cases end with Rejected; the caller tells them apart through EndProgramRequested.
    done(QDialog::Rejected);
}

void Tf_maklerdaten::reject()
{
    if (m_closing)
        QDialog::reject();
}

void Tf_maklerdaten::closeEvent(QCloseEvent* event)
{
    // An ignored close event keeps the window open, for example after Alt+F4.
    if (!m_closing)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

bool Tf_maklerdaten::eventFilter(QObject* watched, QEvent* event)
{
    // The postcode takes only digits from the keyboard. Keys that write no character
    // pass: editing keys (Backspace, Delete; under X11 Delete carries the text U+007F),
    // Tab, Return, Escape, cursor keys, and shortcuts such as paste.
    if (watched == e_plz && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        const bool shortcut = k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        if (!shortcut) {
            // One printable character that is no digit is enough to swallow the key: returning
            // true ends its handling before the editor sees it. "7" passes, "a" does not.
            for (QChar c : k->text())
                if (c.isPrint() && (c < u'0' || c > u'9'))
                    return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace zl24
