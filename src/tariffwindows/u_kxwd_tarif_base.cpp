// Household and liability window base: creation, forms and binding, pages, navigation,
// payment coupling, consent, colours and life cycle.
#include "tariffwindows/u_kxwd_tarif_base.h"
#include "tariffwindows/tarif_window_common.h"

#include "base/u_hilfsfunktionen.h"
#include "platform/system/inputgate.h"
#include "platform/system/messages.h"
#include "platform/system/system.h"
#include "platform/widgets/dbdatasource.h"
#include "platform/widgets/dbgrid.h"
#include "platform/widgets/dbwidgets.h"
#include "platform/widgets/formbinder.h"
#include "platform/widgets/reportdesigner.h"
#include "records/u_einwilligungserklaerung.h"
#include "shell/frame_guthaben.h"
#include "shell/frame_scrollbox.h"
#include "shell/frame_status.h"
#include "shell/u_infotext.h"
#include "shell/u_start.h"

#include "ui_u_kxwd_druck.h"
#include "ui_u_kxwd_police.h"
#include "ui_u_kxwd_tarif.h"
#include "ui_u_kxwd_uebersicht.h"

#include <QCloseEvent>
#include <QDir>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QShortcut>
#include <QStyle>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// Q_INIT_RESOURCE declares an external function, so it must expand outside a namespace. That is
// why this helper stands before zl24 opens and the constructor calls it instead of using the macro
// itself.
static void InitKxwdResources()
{
    Q_INIT_RESOURCE(tariffwindows);
}

namespace zl24 {

namespace {

// One function object shared by all windows, built on the first call. While it is empty,
// KxShowEinwilligungserklaerung falls back to TfEinwilligungserklaerung.
TF_KXWDTarifBase::EinwilligungsDialog& ConsentDialog()
{
    static TF_KXWDTarifBase::EinwilligungsDialog dialog;
    return dialog;
}

// Without an open table or a record this returns 0, so a caller can't tell a missing record from a
// stored 0. Tests such as `!= 1` are therefore true on an empty table, unless the caller checks
// for a record first.
int Int(const MemTable& t, const char* field)
{
    if (!t.active() || t.isEmpty())
        return 0;
    return t.fieldByName(QString::fromLatin1(field)).asInteger();
}

// Insert counts as editing too: a new record that is still unposted must not be put into edit
// again, and has to be posted like a changed one.
bool Editing(const MemTable& t)
{
    return t.state() == TableState::Edit || t.state() == TableState::Insert;
}

}  // namespace

// The dialog set here replaces the built-in one for all windows; an empty function brings the
// built-in one back. Its bool result is taken as the consent answer.
void TF_KXWDTarifBase::SetEinwilligungsDialog(EinwilligungsDialog dialog) { ConsentDialog() = std::move(dialog); }

// At least one character, with no digits. The \x20 is the space and the escaped hyphen stands for
// itself, not for a range.
QString TF_KXWDTarifBase::NameMask()
{
    return QStringLiteral("[a-zA-Z&´`.\\x20\\-äöüÄÖÜßäëïöüÿÄËÏÖÜŸéáóú]+");
}

// Narrower than NameMask: letters such as ë, ï and ÿ are missing, so a name the applicant fields
// accept may be refused as account holder.
QString TF_KXWDTarifBase::KontoinhaberMask()
{
    return QStringLiteral("[a-zA-Z&´`.\\x20\\-äöüÄÖÜßéáóú]+");
}

// ---------------------------------------------------------------------------------------
// Wait message

void TF_KXWDTarifBase::ShowWait(const QString& text)
{
    // Calls nest by m_waitDepth: the first (0 to 1) opens the message, a second (1 to 2) changes
    // its text. Each call needs its own HideWait, and the outer text does not come back when the
    // inner call ends.
    if (!f_start)
        return;
    if (m_waitDepth++ == 0)
        f_start->ShowLoadingMessage(text);
    else
        f_start->ChangeLoadingMessage(text);
}

void TF_KXWDTarifBase::ChangeWait(const QString& text)
{
    if (f_start && m_waitDepth > 0)
        f_start->ChangeLoadingMessage(text);
}

void TF_KXWDTarifBase::HideWait()
{
    // A surplus call stops here, so the depth never falls below 0 and the next ShowWait opens the
    // message again. With two open calls the first HideWait goes from 2 to 1 and leaves the
    // message up; the second reaches 0 and closes it.
    if (!f_start || m_waitDepth <= 0)
        return;
    if (--m_waitDepth == 0)
        f_start->HideLoadingMessage();
}

// With onlyIfHidden set and a message already showing, m_scope stays empty. change() and hide()
// then do nothing, so the message of the outer caller is left untouched.
TF_KXWDTarifBase::WaitScope::WaitScope(TF_KXWDTarifBase& w, const QString& text, bool onlyIfHidden)
{
    if (onlyIfHidden && f_start && f_start->GetLoadingMessageVisible())
        return;
    m_scope.emplace(text, w.m_start);
}

TF_KXWDTarifBase::WaitScope::~WaitScope() = default;

void TF_KXWDTarifBase::WaitScope::change(const QString& text)
{
    if (m_scope)
        m_scope->change(text);
}

void TF_KXWDTarifBase::WaitScope::hide()
{
    if (m_scope)
        m_scope->hide();
}

// ---------------------------------------------------------------------------------------
// Creation

TF_KXWDTarifBase::TF_KXWDTarifBase(const TKXWDProdukt& produkt, std::unique_ptr<TKXWDTarifBase> dm, QWidget* parent,
                                   Tdm_start* start)
    : TF_Modul(parent), m_produkt(produkt), m_dm(std::move(dm)), m_start(start ? start : dm_start)
{
    // Construction stores the product, the module and the start module, which may still be null if
    // dm_start is. No page exists yet: ui and the page forms are null until CreateWindow has run.
    InitKxwdResources();
    setObjectName(m_produkt.objectName);
    setWindowTitle(m_produkt.caption);
}

// Defined here because the unique_ptr members need the complete Ui types for deletion, and their
// headers are included in this source.
TF_KXWDTarifBase::~TF_KXWDTarifBase() = default;

// Can be called repeatedly; m_released turns later calls into no-ops. It deletes just the direct
// child widgets, since each of them takes its own children along and a recursive list would delete
// those twice. After this call the page widgets are gone although the Ui structs still hold their
// pointers, so methods that use them must not run any more.
void TF_KXWDTarifBase::ReleaseModule()
{
    if (!m_dm || m_released)
        return;
    m_released = true;
    // uiPolice is null if the window is released before SetUpForms ran. The two frames were given
    // q_antrag by hand in FormCreate and are detached by hand here, while they still exist.
    if (uiPolice) {
        uiPolice->frameGuthaben->SetDataSet(nullptr);
        uiPolice->frameStatus->SetDataSet(nullptr);
    }
    // The controls go before the module whose tables they show.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    // From here on KxTarifChanged returns at once, so a late field change no longer loads rates.
    m_dm->IsLoading = true;
    ForgetViewer();
    for (DbDataSource* s : m_sources)
        s->setTable(nullptr);
}

// The order is fixed: SetUpForms makes the widgets and sources, InitModule prepares the module,
// and FormCreate then fills the pages and starts an empty application, for which it needs both.
void TF_KXWDTarifBase::CreateWindow()
{
    SetUpForms();
    InitModule();
    FormCreate();
}

// The name is the key in m_sources under which binding and Source() find the table again. The
// table may be null, as for "Tarifzone" in products that bring none.
DbDataSource* TF_KXWDTarifBase::AddSource(const QString& name, MemTable* table)
{
    return AddDataSource(m_sources, this, name, table);
}

// Searches the whole widget tree and returns null if the product's pages have no such widget, so
// callers test the result.
QWidget* TF_KXWDTarifBase::P(const QString& name) const { return findChild<QWidget*>(name); }
QTabWidget* TF_KXWDTarifBase::PageControl() const { return ui->PC_Main; }

// Each page's form lies in a scroll box that moves by half the wheel's delta.
static QWidget* ScrolledPage(QWidget* page)
{
    // The page gets the scroll box as its whole content, and the caller sets up its form in the
    // returned inner widget. A page named ts_info yields ts_info_scroll and ts_info_form.
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new TFrameScrollBox(page);
    scroll->setObjectName(page->objectName() + QStringLiteral("_scroll"));
    // Lets the form grow with the page; otherwise it would keep its own size inside the scroll
    // box.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget;
    inner->setObjectName(page->objectName() + QStringLiteral("_form"));
    scroll->setWidget(inner);
    layout->addWidget(scroll);
    return inner;
}

// Runs in a fixed order: sources, page forms, binding, masks, signals. Binding looks the sources
// up by name, and ConnectPages finds widgets in the finished tree and skips those whose link has
// no field name yet.
void TF_KXWDTarifBase::SetUpForms()
{
    ui = std::make_unique<Ui::KXWDTarifFrame>();
    uiUebersicht = std::make_unique<Ui::KXWDUebersichtPage>();
    uiDruck = std::make_unique<Ui::KXWDDruckPage>();
    uiPolice = std::make_unique<Ui::KXWDPolicePage>();

    auto* frame = new QWidget(this);
    ui->setupUi(frame);
    frame->setObjectName(QStringLiteral("p_frame"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);

    TKXWDTarifBase& m = *m_dm;
    AddSource(QStringLiteral("Antrag"), &m.q_antrag);
    AddSource(QStringLiteral("Leistungen"), &m.q_leistungen);
    AddSource(QStringLiteral("MaklerPolicierung"), &m.Maklerdaten_Policierung);
    AddSource(QStringLiteral("Tarif"), &m.lut_tarif);
    // These lists belong to the start module. Without one the sources are not created at all.
    if (m_start) {
        AddSource(QStringLiteral("Titel"), &m_start->lut_titel);
        AddSource(QStringLiteral("Quelle"), &m_start->lut_Quelle);
        AddSource(QStringLiteral("Ausfertigungsgrund"), &m_start->lut_Ausfertigungsgrund);
    }

    SetUpProductPages(ScrolledPage(ui->ts_info), ScrolledPage(ui->ts_leistungen));
    // SetUpProductPages may already have added this source. If not, an empty one is put in, so
    // that the name is known when the policy page is bound.
    if (!m_sources.contains(QStringLiteral("Tarifzone")))
        AddSource(QStringLiteral("Tarifzone"), nullptr);
    uiUebersicht->setupUi(ScrolledPage(ui->ts_uebersicht));
    uiDruck->setupUi(ScrolledPage(ui->ts_druck));
    uiPolice->setupUi(ScrolledPage(ui->ts_Police));
    // A product without tariff zones has no zone fields to bind.
    if (!m_produkt.tarifzonen)
        for (DbLookupComboBox* z : uiPolice->gb_tarifzonen->findChildren<DbLookupComboBox*>()) {
            // Has to come before the BindForm loop below, which would otherwise already have bound
            // these boxes.
            z->setProperty("dataField", QVariant());
            z->setProperty("dataSource", QVariant());
        }

    for (QWidget* page : {ui->ts_info, ui->ts_leistungen, ui->ts_uebersicht, ui->ts_druck, ui->ts_Police}) {
        // Problems from both steps are gathered in m_bindingProblems, and the loop goes on to the
        // next page.
        ApplyFormProperties(page);
        m_bindingProblems << BindForm(page, m_sources, m_sources.value(QStringLiteral("Antrag")));
    }

    // The overview grid: the product's rows in two categories.
    DbVerticalGrid* grid = uiUebersicht->grid_uebersicht;
    grid->setReadOnly(true);
    grid->setDataSource(Source(QStringLiteral("Leistungen")));
    // Categories come first, as each row names the category it belongs to.
    for (const QString& k : UebersichtKategorien())
        grid->addCategory(k);
    for (const UebersichtZeile& z : UebersichtZeilen())
        grid->addRow(z.field, z.caption, z.category);

    // Products without these parts.
    uiDruck->b_RisikoErgaenzungsbogen->setVisible(false);
    if (!m_produkt.vorschaedenFrage) {
        uiDruck->l_MehrAlsZweiVorschaeden->hide();
        uiDruck->rgb_MehrAlsZweiVorschaeden->hide();
    }
    uiPolice->gb_tarifzonen->setVisible(m_produkt.tarifzonen);

    // Masks: the applicant's names and the account holder on page 3 and on the policy
    // page (the name's mask follows the salutation, see ActivateMaskEdits); the birth
    // dates and the IBAN carry their edit masks in the forms.
    for (DbLineEdit* e : {uiDruck->cxDBE_Name, uiDruck->cxDBE_Vorname, uiPolice->e_pol_name, uiPolice->e_pol_vorname})
        e->setRegExMask(NameMask());
    for (DbLineEdit* e : {uiDruck->cxDBE_Kontoinhaber, uiPolice->e_pol_kontoinhaber})
        e->setRegExMask(KontoinhaberMask());
    // Two letters, an optional _FDL and four digits, for example AB1234 or ab_fdl1234. Small
    // letters must be allowed, because the handler below raises them only after they have been
    // typed.
    uiDruck->e_mitgliedsPref->setRegExMask(QStringLiteral("[A-Za-z]{2}(_[Ff][Dd][Ll])?[0-9]{4}"));
    uiDruck->e_mitgliedsNr->setRegExMask(QStringLiteral("[0-9]{0,6}"));
    // Upper case as typed, without rewriting a value that was loaded.
    DbLineEdit* pref = uiDruck->e_mitgliedsPref;
    // textEdited fires for user input but not for setText, so the correction does not call this
    // handler again and loaded values are left alone. setText moves the cursor to the end;
    // restoring the position lets the user go on typing in the middle, as when "aB1234" becomes
    // "AB1234".
    connect(pref, &QLineEdit::textEdited, pref, [pref](const QString& t) {
        const QString up = t.toUpper();
        if (up != t) {
            const int pos = pref->cursorPosition();
            pref->setText(up);
            pref->setCursorPosition(pos);
        }
    });

    ConnectPages();
}

// The zl24:: prefix is needed, because the member's own name hides the free function and the call
// would otherwise resolve to the member.
void TF_KXWDTarifBase::ApplyFormProperties(QWidget* form)
{
    zl24::ApplyFormProperties(form, m_sources, m_bindingProblems);
}

// Posts the table of an editor once the editor wrote its value: inputs post at once.
static void PostAfterWrite(QObject* editor, DbFieldLink* link, QObject* context)
{
    // The table is asked for at the time of the write, not when connecting, because a source can
    // lose its table later, as in ReleaseModule. A table at rest has nothing to post and is
    // skipped.
    auto post = [link] {
        MemTable* t = link->table();
        if (t && t->active() && Editing(*t))
            RunHandler([t] { t->post(); });
    };
    // Date edits derive from DbLineEdit and are served by this first branch. An editor class
    // without a branch here is not posted automatically, so a new kind of input needs one here and
    // in ConnectPages.
    if (auto* e = qobject_cast<DbLineEdit*>(editor))
        QObject::connect(e, &DbLineEdit::valueWritten, context, post);
    else if (auto* c = qobject_cast<DbCheckBox*>(editor))
        QObject::connect(c, &DbCheckBox::valueWritten, context, post);
    else if (auto* r = qobject_cast<DbRadioGroup*>(editor))
        QObject::connect(r, &DbRadioGroup::valueWritten, context, post);
    else if (auto* cb = qobject_cast<DbComboBox*>(editor))
        QObject::connect(cb, &DbComboBox::valueWritten, context, post);
    else if (auto* lc = qobject_cast<DbLookupComboBox*>(editor))
        QObject::connect(lc, &DbLookupComboBox::valueWritten, context, post);
    else if (auto* m = qobject_cast<DbMemo*>(editor))
        QObject::connect(m, &DbMemo::valueWritten, context, post);
}

// The post connections are made first on purpose of order: Qt calls the slots of a signal in the
// order they were connected. For cb_TarifID or e_Erstbeitragbis the record is thus posted before
// the special handlers further down read it. Moving this loop to the end would reverse that.
void TF_KXWDTarifBase::ConnectPages()
{
    // Immediate post of every bound input.
    for (QWidget* w : findChildren<QWidget*>()) {
        DbFieldLink* link = nullptr;
        if (auto* e = qobject_cast<DbLineEdit*>(w)) link = e->link();
        else if (auto* c = qobject_cast<DbCheckBox*>(w)) link = c->link();
        else if (auto* r = qobject_cast<DbRadioGroup*>(w)) link = r->link();
        else if (auto* cb = qobject_cast<DbComboBox*>(w)) link = cb->link();
        else if (auto* lc = qobject_cast<DbLookupComboBox*>(w)) link = lc->link();
        else if (auto* m = qobject_cast<DbMemo*>(w)) link = m->link();
        if (link && !link->fieldName().isEmpty())
            PostAfterWrite(w, link, this);
    }

    // Documents and pictures (page 0, page 3).
    for (QPushButton* b : findChildren<QPushButton*>()) {
        // A button opens a document if its form gives it a non-empty "parameter" property; the
        // others are left alone here.
        const QString parameter = b->property("parameter").toString();
        if (!parameter.isEmpty())
            connect(b, &QPushButton::clicked, this, [this, parameter] { OpenDocumentByParameter(parameter); });
    }
    for (QAbstractButton* img : findChildren<QAbstractButton*>()) {
        // Tested for presence, not for its value, so an image tag of 0 is a usable one.
        const QVariant tag = img->property("imageTag");
        if (!tag.isValid())
            continue;
        connect(img, &QAbstractButton::clicked, this, [this, t = tag.toInt()] { ShowImageDialog(t); });
    }
    // These buttons lie on the product's own pages and are found by name; a product without one
    // simply gets no connection.
    if (auto* b = findChild<QPushButton*>(QStringLiteral("b_weiter")))
        connect(b, &QPushButton::clicked, this, [this] { RunHandler([this] { BtnWeiter(); }); });
    if (auto* b = findChild<QPushButton*>(QStringLiteral("b_zurueck_leistungen")))
        connect(b, &QPushButton::clicked, this, [this] { GoToPage(0); });
    if (auto* b = findChild<QPushButton*>(QStringLiteral("b_uebersicht")))
        connect(b, &QPushButton::clicked, this, [this] { RunHandler([this] { BtnUebersicht(); }); });

    // Page 2
    connect(uiUebersicht->b_zurueck_uebersicht, &QPushButton::clicked, this, [this] { GoToPage(1); });
    connect(uiUebersicht->b_zumAntrag, &QPushButton::clicked, this, [this] { RunHandler([this] { BtnZumAntrag(); }); });
    connect(uiUebersicht->b_angebot, &QPushButton::clicked, this, [this] { RunOperation(this, [this] { BtnAngebot(); }); });
    // Clicks on the displays and labels of the four payment modes arrive in eventFilter, which
    // takes the mode from the widget's "tag" property. A widget without that property does not
    // react.
    for (int i = 1; i <= 4; ++i) {
        for (const QString& name : {QStringLiteral("e_anzeige_zahlweise_%1").arg(i), QStringLiteral("e_label_zahlweise_%1").arg(i)}) {
            if (QWidget* w = uiUebersicht->gb_gesamtbetrag->findChild<QWidget*>(name)) {
                w->setCursor(Qt::PointingHandCursor);
                w->installEventFilter(this);
            }
        }
    }
    connect(uiUebersicht->chk_MindestpraemieDeaktiviert, &DbCheckBox::valueWritten, this,
            [this] { RunHandler([this] { m_dm->RefreshAntrag(); }); });

    // Page 3
    connect(uiDruck->b_zurueck_druck, &QPushButton::clicked, this, [this] { GoToPage(2); });
    connect(uiDruck->b_antragUebermitteln, &QPushButton::clicked, this,
            [this] { RunOperation(this, [this] { BtnAntragUebermitteln(); }); });
    connect(uiDruck->b_antragPdf, &QPushButton::clicked, this, [this] { RunOperation(this, [this] { BtnAntragAlsPdf(); }); });

    // Page 4
    connect(uiPolice->b_zurueck_police, &QPushButton::clicked, this, [this] { GoToPage(1); });
    connect(uiPolice->b_save, &QPushButton::clicked, this, [this] { RunOperation(this, [this] { BtnSpeichern(); }); });
    connect(uiPolice->b_Begleitschein, &QPushButton::clicked, this, [this] { RunOperation(this, [this] { BtnBegleitschein(); }); });
    connect(uiPolice->b_Policierung, &QPushButton::clicked, this, [this] { RunOperation(this, [this] { BtnPolicierung(); }); });
    connect(uiPolice->e_PoliceQuell, &DbButtonEdit::buttonClicked, this, [this] { RunOperation(this, [this] { OpenRecord(); }); });
    connect(uiPolice->b_neueMitgliedsnummer, &QPushButton::clicked, this,
            [this] { RunHandler([this] { NeueMitgliedsnummer(); }); });
    connect(uiPolice->b_copyMitgliedsnummer, &QPushButton::clicked, this, [this] { CopyMitgliedsnummer(); });
    connect(uiPolice->b_bruttoNeu, &QPushButton::clicked, this, [this] { RunHandler([this] { m_dm->RefreshAll(); }); });
    connect(uiPolice->b_AenderungAbAnpassen, &QPushButton::clicked, this, [this] { AenderungAbFreigeben(); });
    // The handler reads TarifID from the record and not from the box, which works because the post
    // connected above has already run.
    connect(uiPolice->cb_TarifID, &DbLookupComboBox::valueWritten, this, [this] {
        RunHandler([this] { KxTarifChanged(Int(m_dm->q_antrag, "TarifID")); });
    });
    for (DbLookupComboBox* z : {uiPolice->cb_Tarifzone_Grundbeitrag, uiPolice->cb_Tarifzone_Fahrraddiebstahl,
                                uiPolice->cb_Tarifzone_Elementar})
        connect(z, &DbLookupComboBox::valueWritten, this, [this] { RunHandler([this] { m_dm->RefreshAntrag(); }); });
    // The broker lookup when the number is left and when Enter is pressed in it (the
    // exit right after an Enter does not look the same number up again).
    connect(uiPolice->e_makler_VM_Nr, &QLineEdit::returnPressed, this, [this] {
        m_vmNrNachEnter = uiPolice->e_makler_VM_Nr->text().trimmed();
        RunHandler([this] { MaklerVmNrChanged(); });
    });
    // Any typing drops the remembered number, so a changed entry is looked up on leaving. setText
    // does not emit textEdited and leaves it in place.
    connect(uiPolice->e_makler_VM_Nr, &QLineEdit::textEdited, this, [this] { m_vmNrNachEnter.clear(); });
    connect(uiPolice->e_makler_VM_Nr, &DbLineEdit::exited, this, [this] {
        // Enter on "123" looks it up and remembers it; leaving with "123" still there is skipped.
        // The memory is cleared in either case, so leaving the field a second time looks the
        // number up again.
        const bool schonGesucht = !m_vmNrNachEnter.isEmpty() && m_vmNrNachEnter == uiPolice->e_makler_VM_Nr->text().trimmed();
        m_vmNrNachEnter.clear();
        if (!schonGesucht)
            RunHandler([this] { MaklerVmNrChanged(); });
    });
    connect(uiPolice->e_Erstbeitragbis, &DbLineEdit::valueWritten, this,
            [this] { RunHandler([this] { ErstbeitragBisEdited(); }); });
    // Needed for the FocusIn branch of eventFilter, which keeps the date from before the entry.
    uiPolice->e_Erstbeitragbis->installEventFilter(this);
    // Member number to the clipboard also by a right click on prefix or number.
    for (QWidget* w : {static_cast<QWidget*>(uiPolice->e_pol_Mitgliedsprefix), static_cast<QWidget*>(uiPolice->e_pol_MitgliedsNr),
                       static_cast<QWidget*>(uiDruck->e_mitgliedsPref), static_cast<QWidget*>(uiDruck->e_mitgliedsNr)}) {
        // The custom policy replaces the edit's standard context menu, so a right click copies at
        // once.
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this, [this] { CopyMitgliedsnummer(); });
    }
    // "Zurücksetzen" on the three date edits.
    m_resetMenu = new QMenu(this);
    m_resetMenu->setObjectName(QStringLiteral("pm_datum"));
    QAction* reset = m_resetMenu->addAction(QStringLiteral("Zurücksetzen"));
    connect(reset, &QAction::triggered, this, [this] { RunHandler([this] { ResetErstbeitragBis(); }); });
    for (DbDateEdit* d : {uiPolice->e_Erstbeitragbis, uiPolice->e_SEPA_Datum, uiPolice->e_HauptfaelligkeitManuell}) {
        d->setContextMenuPolicy(Qt::CustomContextMenu);
        // The position arrives in the coordinates of the date edit, while popup expects screen
        // coordinates.
        connect(d, &QWidget::customContextMenuRequested, this,
                [this, d](const QPoint& pos) { m_resetMenu->popup(d->mapToGlobal(pos)); });
    }
    uiPolice->shape_reaktivatePolicierung->installEventFilter(this);

    // Contract start left while an issue reason above 1 is set.
    if (auto* vb = findChild<DbDateEdit*>(QStringLiteral("e_vertragsbeginn"))) {
        // Only a reminder: the answer is not used and the date stays as entered.
        connect(vb, &DbLineEdit::exited, this, [this] {
            if (Int(m_dm->q_antrag, "Ausfertigungsgrund") > 1)
                ShowMessageFormQuestion(QStringLiteral("Sind Sie sich mit dem Datum sicher?"));
        });
    }

    // Ctrl+Alt+P wherever the focus is inside the window.
    auto* sc = new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_P), this);
    sc->setObjectName(QStringLiteral("sc_policierung"));
    sc->setContext(Qt::WidgetWithChildrenShortcut);
    connect(sc, &QShortcut::activated, this, [this] { RunHandler([this] { PolicierungShortcut(); }); });

    // Page control.
    connect(ui->PC_Main, &QTabWidget::currentChanged, this, [this](int i) { RunHandler([this, i] { PageChanging(i); }); });
}

// Serves three kinds of watched widgets: the reactivation shape, the first-premium date and the
// payment mode displays. Only the press on the shape is consumed; the other events still reach
// their widget.
bool TF_KXWDTarifBase::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && watched == uiPolice->shape_reaktivatePolicierung) {
        RunHandler([this] { ReaktivierungClick(); });
        return true;
    }
    // The first-premium date as it stood before the clerk's entry.
    if (event->type() == QEvent::FocusIn && watched == uiPolice->e_Erstbeitragbis && m_dm->q_antrag.active() &&
        !m_dm->q_antrag.isEmpty())
        m_erstbeitragBisVorher = m_dm->q_antrag.fieldByName(QStringLiteral("Erstbeitragbis")).value();
    // The enabled test is needed because a filter sees the event before the widget can refuse it.
    // Without it a click could choose a payment mode that KxShowZahlweise has switched off.
    if (event->type() == QEvent::MouseButtonRelease) {
        const QVariant tag = watched->property("tag");
        auto* w = qobject_cast<QWidget*>(watched);
        if (tag.isValid() && w && w->isEnabled()) {
            RunHandler([this, t = tag.toInt()] { SetZahlweise(t); });
            return false;
        }
    }
    return TF_Modul::eventFilter(watched, event);
}

void TF_KXWDTarifBase::FormCreate()
{
    TKXWDTarifBase& m = *m_dm;
    fSilence = false;
    if (auto* hl = findChild<QTextEdit*>(QStringLiteral("re_highlights")))
        LoadInfoRtf(m_produkt.highlights, hl);

    m.PolicierungActivated = false;
    ShowAbweichungen(false);
    QTabWidget* pc = ui->PC_Main;
    // Page 4 starts hidden and disabled, and this must precede InitNeuerAntrag: that method takes
    // an enabled page 4 as the sign to reset the policy details too.
    pc->setTabVisible(4, false);
    pc->setTabEnabled(4, false);

    if (auto* vb = findChild<DbDateEdit*>(QStringLiteral("e_vertragsbeginn")))
        vb->setMinimumDate(QDate::currentDate());

    InitNeuerAntrag();
    ShowEinwilligungserklaerungWeiterButton();

    uiDruck->b_antragPdf->setEnabled(true);
    uiDruck->b_antragUebermitteln->setEnabled(true);
    uiUebersicht->cb_AbbuchungTag->setEnabled(false);
    uiUebersicht->p_AbbuchungTag->hide();
    uiUebersicht->chk_MindestpraemieDeaktiviert->hide();
    if (QWidget* alt = P(QStringLiteral("grb_variante_alt")))
        alt->hide();

    // Attached here rather than in SetUpForms, so after InitModule has run; ReleaseModule detaches
    // them again.
    uiPolice->frameGuthaben->SetDataSet(&m.q_antrag);
    uiPolice->frameStatus->SetDataSet(&m.q_antrag);
    uiPolice->l_ErweiterterErstbeitrag->hide();
    uiPolice->shape_reaktivatePolicierung->hide();
    uiPolice->shape_reaktivatePolicierung->setCursor(Qt::PointingHandCursor);

    dtLastActivateClick = Now();
    iCountActivateClicks = 0;
    // Runs last, so a product can override the visibility and enabled states set above.
    ProductFormCreate();
}

// ---------------------------------------------------------------------------------------
// Life cycle

void TF_KXWDTarifBase::showEvent(QShowEvent* e)
{
    TF_Modul::showEvent(e);
    // The first start runs once, whichever comes first: this show or the activation of
    // the MDI frame (the common window's activation shares the flag).
    if (!firstStart) {
        // Set before the call, so that a further show event during the first start does not run it
        // again.
        firstStart = true;
        RunHandler([this] { ExecuteFirstStart(); });
    }
    FormActivate();
}

// The list of issue reasons belongs to the start module, not to this window, so the filter is set
// anew for this product on each show and after the tables are enabled again.
void TF_KXWDTarifBase::FormActivate()
{
    FilterAusfertigungsgruende(m_start, m_produkt.kurz);
}

// The window is given its MDI frame by a change of parent, so this is the moment at which the
// frame is known. The base class still handles the event afterwards.
bool TF_KXWDTarifBase::event(QEvent* e)
{
    // In the main window's MDI frame: a frame without title-bar buttons, as the accident window.
    if (e->type() == QEvent::ParentChange)
        FrameOhneTitelknoepfe(this);
    return TF_Modul::event(e);
}

void TF_KXWDTarifBase::closeEvent(QCloseEvent* e)
{
    // The window lives until the program ends; the main window frees it then.
    e->ignore();
}

void TF_KXWDTarifBase::ExecuteFirstStart()
{
    ui->PC_Main->setFocus();
    ui->PC_Main->setCurrentIndex(0);
    // With no record Tarifart reads as 0, and the boxes take the colour BoxColor gives for that.
    ShowTarifartColor(Int(m_dm->q_antrag, "Tarifart"));
}

void TF_KXWDTarifBase::Antrag_New()
{
    TF_Modul::Antrag_New();
    InitNeuerAntrag();
    // In policy mode the broker data of the previous record is dropped as well, and the locks held
    // for this product are released, since that record is no longer the one being edited.
    if (Policierung()) {
        m_dm->ClearPolicierungMaklerdaten();
        if (m_start)
            m_start->ReleaseAllLocks(m_produkt.lockProdukt);
    }
}

void TF_KXWDTarifBase::ShowBerichtsdesigner()
{
    ReportDesignerDialog dialog(report, this);
    dialog.exec();
}

// The result ends in a slash, so a file name can be appended directly. mkpath creates missing
// parent folders too and leaves an existing folder as it is.
QString TF_KXWDTarifBase::GetLocalModulPath()
{
    const QString dir = SystemInfo::Zl24Dir() + QLatin1Char('/') + m_produkt.kurz + QLatin1Char('/');
    QDir().mkpath(dir);
    return dir;
}

// 0 stands for an application started anew, as InitNeuerAntrag sets it.
qint64 TF_KXWDTarifBase::GetCurrentAntragID() { return m_dm->CurAntragID; }
MemTable* TF_KXWDTarifBase::GetAntragDataset() { return &m_dm->q_antrag; }

void TF_KXWDTarifBase::EnableDatasets(bool pEnable)
{
    m_dm->EnableDatasets(pEnable);
    if (pEnable)
        FormActivate();
}

// ---------------------------------------------------------------------------------------
// New application and loads

void TF_KXWDTarifBase::InitNeuerAntrag()
{
    // Puts pages and module back to an empty application. Pages 2 and 3 are closed until GoToPage
    // opens them again; page 4 keeps its state, so policy mode survives a new application.
    TKXWDTarifBase& m = *m_dm;
    QTabWidget* pc = ui->PC_Main;
    pc->setTabEnabled(1, true);
    pc->setTabEnabled(2, false);
    pc->setTabEnabled(3, false);
    pc->setCurrentIndex(0);
    uiPolice->frameStatus->l_zuletztGeoeffnet->clear();

    m.CurAntragID = 0;
    m.initAntrag();
    InitLeistungen();

    // For products whose benefits depend on the postal code the box stays hidden until
    // KxShowLeistungen(true) shows it.
    if (QWidget* gb = P(QStringLiteral("gb_leistungen")))
        gb->setVisible(!m_produkt.leistungenNachPlz);
    EnableLeistungen(false);
    ShowVertragsBeginn();
    ShowAntragID();
    if (pc->isTabEnabled(4)) {
        SetShowPolicierungDetails(false);
        SetShowPoliceSearchResult(psNone);
    }
    uiPolice->shape_reaktivatePolicierung->hide();
    // The overview closes with its page (and stays open in policy mode).
    ShowEinwilligungserklaerungWeiterButton();
}

void TF_KXWDTarifBase::RefreshAfterLoad()
{
    // Lets pending events and painting through before the longer work starts. Queued handlers run
    // here as well, so the loaded record must already be complete when this method is called.
    QCoreApplication::processEvents();
    repaint();
    QCoreApplication::processEvents();
    KxShowLeistungen(true);
    ProductRefreshAfterLoad();
    // These two come after the product's own refresh, so that enabled states and visibility are
    // derived from the finished record.
    KxAusfertigungsgrundChanged();
    KxSomeFieldChanged();
    ShowEinwilligungserklaerungWeiterButton();
}

// ---------------------------------------------------------------------------------------
// Navigation

void TF_KXWDTarifBase::GoToPage(int index)
{
    // The tab stays enabled afterwards, so the user can return to a page once reached by its tab,
    // until a new application closes pages 2 and 3. The switch itself triggers PageChanging.
    ui->PC_Main->setTabEnabled(index, true);
    ui->PC_Main->setCurrentIndex(index);
}

void TF_KXWDTarifBase::BtnWeiter() { GoToPage(1); }

// Each check can stop the way to the overview: first the benefits, then a premium that must be
// above 0, then the product's own step. The address is taken over before that last step, so it
// stays in the applicant's data even if the step refuses.
void TF_KXWDTarifBase::BtnUebersicht()
{
    TKXWDTarifBase& m = *m_dm;
    if (!CheckLeistungen())
        return;
    if (m.q_leistungen.fieldByName(QStringLiteral("cJahresbruttobeitrag")).asFloat() <= 0) {
        ShowMessageForm(QStringLiteral("Erfassen Sie zunächst die Leistungen!"));
        return;
    }
    m.UebernehmeAdresseZuAntragsteller();
    if (!UebersichtProduktSchritt())
        return;
    GoToPage(2);
}

void TF_KXWDTarifBase::BtnZumAntrag()
{
    TKXWDTarifBase& m = *m_dm;
    // Checked again although BtnUebersicht did so, because the overview can also be reached by its
    // enabled tab, and the benefits may have changed since.
    if (m.q_leistungen.fieldByName(QStringLiteral("cJahresbruttobeitrag")).asFloat() <= 0) {
        ShowMessageForm(QStringLiteral("Sie müssen den Beitrag zunächst kalkulieren!"));
        return;
    }
    m.UebernehmeAdresseZuAntragsteller();
    GoToPage(3);
}

// Brings the figures up to date for the page now shown. Example for policy mode, page 4 and a
// premium of 120: refresh, check of the payment mode, number prefix, extended first premium,
// buttons, due dates, second refresh, address. Outside policy mode page 2 gets the first two
// steps, and page 1 gets none.
void TF_KXWDTarifBase::PageChanging(int index)
{
    TKXWDTarifBase& m = *m_dm;
    // Page switches also happen while the window is being built, when there may be no record yet.
    if (!m.q_leistungen.active() || m.q_leistungen.isEmpty())
        return;
    if ((index == 2 || index == 4) && m.q_leistungen.fieldByName(QStringLiteral("cJahresbruttobeitrag")).asFloat() != 0) {
        m.RefreshAntrag();
        m.CheckZahlweiseMindestbetrag();
    }
    if (!Policierung())
        return;
    m.setMitgliedsnummerPraefix();
    ShowErweiterterErstbeitrag();
    if (index == 4) {
        EnablePolicierungButtons();
        if (m_start)
            m_start->CalcFaelligkeiten(m.q_antrag, true);
        // Refreshed a second time because CalcFaelligkeiten has just worked on the record.
        m.RefreshAntrag();
    }
    if (index == 3 || index == 4)
        m.UebernehmeAdresseZuAntragsteller();
}

void TF_KXWDTarifBase::SetZahlweise(int pZahlweise) { WriteField(m_dm->q_antrag, QStringLiteral("Zahlweise"), pZahlweise); }

// Leaves the table in the state it was found in. A record at rest is edited, set and posted; one
// already being edited is only set, and whoever began that change posts it. Without a record
// nothing is written, and the caller is not told.
void TF_KXWDTarifBase::WriteField(MemTable& t, const QString& field, const QVariant& value)
{
    if (!t.active() || t.isEmpty())
        return;
    const bool started = !Editing(t);
    if (started)
        t.edit();
    t.fieldByName(field).setValue(value);
    if (started)
        t.post();
}

// ---------------------------------------------------------------------------------------
// Notifier answers shared by both products

void TF_KXWDTarifBase::KxShowLeistungen(bool pShow)
{
    // Box and hint exclude each other: the hint about the postal code shows exactly while the
    // benefits are hidden. Either may be missing on a product's page.
    if (QWidget* gb = P(QStringLiteral("gb_leistungen")))
        gb->setVisible(pShow);
    if (QWidget* hint = P(QStringLiteral("l_plzErfassen")))
        hint->setVisible(!pShow);
    if (pShow && Policierung())
        ShowPolicierungState();
}

void TF_KXWDTarifBase::KxTarifartChanged(int pTarifart) { ShowTarifartColor(pTarifart); }

void TF_KXWDTarifBase::ShowTarifartColor(int pTarifart)
{
    const QString color = BoxColor(pTarifart).name();
    // The boxes of the pages (the style controller of the boxes and the two inherited styles).
    const QString style = QStringLiteral("QGroupBox#%1, QGroupBox[kxwdBox=\"true\"] { background-color: %2; }");
    for (QWidget* page : {ui->ts_leistungen, ui->ts_uebersicht, ui->ts_druck, ui->ts_Police}) {
        for (QGroupBox* g : page->findChildren<QGroupBox*>()) {
            // Radio groups derive from QGroupBox, so findChildren returns them too; they get
            // neither the mark nor a sheet of their own.
            if (qobject_cast<DbRadioGroup*>(g))
                continue;
            // The mark is set before the style sheet, because property selectors are evaluated
            // when the sheet is applied; a later change of the property would not restyle the box
            // by itself.
            g->setProperty("kxwdBox", true);
            g->setStyleSheet(style.arg(g->objectName(), color));
        }
    }
    setProperty("boxColor", color);
}

void TF_KXWDTarifBase::KxAusfertigungsgrundChanged()
{
    EnablePolicierungButtons();
    ShowVertragsBeginn();
}

void TF_KXWDTarifBase::KxSomeFieldChanged()
{
    // Enforces the rules between the payment fields and then derives the state of pages 3 and 4
    // from the record. Corrections written here can raise the field change again, so
    // m_inSomeFieldChanged turns such a nested call away.
    TKXWDTarifBase& m = *m_dm;
    MemTable& a = m.q_antrag;
    if (!a.active() || a.isEmpty() || m_inSomeFieldChanged)
        return;
    m_inSomeFieldChanged = true;
    // The guard resets the flag on every way out, also on an exception; left standing, it would
    // block all later calls.
    const auto done = qScopeGuard([this] { m_inSomeFieldChanged = false; });
    // Must be read before the corrections below, since EnsureEditing changes the state. It decides
    // at the end who posts.
    const bool wasEditing = Editing(a);

    uiDruck->cxDBRadioGroup6->setEnabled(true);
    // The applicant area of the policy page follows the same rules as page 3.
    const bool ueberweisung = Int(a, "Zahlart") == 1;
    for (QWidget* konto : {static_cast<QWidget*>(uiDruck->cxDBE_Kontoinhaber), static_cast<QWidget*>(uiDruck->cxDBE_Iban),
                           static_cast<QWidget*>(uiPolice->e_pol_kontoinhaber), static_cast<QWidget*>(uiPolice->e_pol_iban)})
        konto->setEnabled(!ueberweisung);
    // Zahlart 1 and Zahlweise 4 exclude each other, and Zahlart wins: 1 with 4 becomes 1 with 1.
    // This has to precede the next rule, which would otherwise keep Zahlweise 4 and turn Zahlart
    // into 2.
    if (ueberweisung && Int(a, "Zahlweise") == 4) {
        EnsureEditing(a);
        a.fieldByName(QStringLiteral("Zahlweise")).setAsInteger(1);
    }
    // Read anew, as the correction above may just have changed it.
    const bool monatlich = Int(a, "Zahlweise") == 4;
    for (DbRadioGroup* zahlart : {uiDruck->cxDBR_Zahlart, uiPolice->e_pol_Zahlart})
        zahlart->setItemEnabled(0, !monatlich);
    // Zahlweise 4 requires Zahlart 2, so a Zahlart of 0 with Zahlweise 4 becomes 2. Zahlart 1 no
    // longer gets here with Zahlweise 4, so the account fields enabled above remain right.
    if (monatlich && Int(a, "Zahlart") != 2) {
        EnsureEditing(a);
        a.fieldByName(QStringLiteral("Zahlart")).setAsInteger(2);
    }
    // The names' mask follows the salutation, as the module switches it (persons only).
    KxActivateMaskEdits(Int(a, "Geschlecht") < 3);
    const bool aenderung = Int(a, "Antragsart") != 1;
    uiDruck->e_mitgliedsPref->setEnabled(aenderung);
    uiDruck->e_mitgliedsNr->setEnabled(aenderung);
    // Value 3 hides first name and birth date on both pages, and the name loses its mask above.
    // The fields are only hidden; values stored in them are not cleared.
    const bool firma = Int(a, "Geschlecht") == 3;
    for (QWidget* w : {static_cast<QWidget*>(uiDruck->cxDBE_Vorname), static_cast<QWidget*>(uiDruck->l_vorname),
                       static_cast<QWidget*>(uiDruck->cxdbe_Geburtstag), static_cast<QWidget*>(uiDruck->l_geburtstag),
                       static_cast<QWidget*>(uiPolice->e_pol_vorname), static_cast<QWidget*>(uiPolice->l_pol_vorname),
                       static_cast<QWidget*>(uiPolice->e_pol_geburtsdatum),
                       static_cast<QWidget*>(uiPolice->l_pol_geburtsdatum)})
        w->setVisible(!firma);
    uiPolice->frameStatus->p_policen_versand->setVisible(Int(a, "IstPolicenversandPerEmail") == 1);
    uiPolice->frameStatus->p_policen_druck->setVisible(!a.fieldByName(QStringLiteral("PoliceGedrucktAm")).isNull());

    // The corrections are posted: at once when the record was at rest, else once the
    // change under way has finished (the module's own field event holds the record).
    if (Editing(a)) {
        if (!wasEditing)
            a.post();
        else
            QTimer::singleShot(0, this, [this] {
                // The state is tested again when the timer fires, because the change under way has
                // usually been posted by then. With the window as context, the timer does not fire
                // after the window is destroyed.
                MemTable& t = m_dm->q_antrag;
                if (t.active() && Editing(t))
                    RunHandler([&t] { t.post(); });
            });
    }
}

// Offers the payment modes 1 to pMaxValue. With 3, items 0 to 2 are on and item 3 is off; with 4,
// the last one still goes off if Zahlart is 1, matching the rule in KxSomeFieldChanged.
void TF_KXWDTarifBase::KxShowZahlweise(int pMaxValue)
{
    const MemTable& a = m_dm->q_antrag;
    for (int i = 1; i <= 4; ++i) {
        bool on = i <= pMaxValue;
        if (i == 4 && pMaxValue == 4 && Int(a, "Zahlart") == 1)
            on = false;
        uiUebersicht->gp_select_zahlweise->setItemEnabled(i - 1, on);
        for (const QString& name : {QStringLiteral("e_anzeige_zahlweise_%1").arg(i), QStringLiteral("e_label_zahlweise_%1").arg(i)})
            if (QWidget* w = uiUebersicht->gb_gesamtbetrag->findChild<QWidget*>(name))
                w->setEnabled(on);
    }
}

// An empty mask lifts the restriction, so names with digits or other signs can be entered. The
// comparison avoids setting the same mask again on each field change.
void TF_KXWDTarifBase::KxActivateMaskEdits(bool pAktive)
{
    // The mask checks what is typed from now on; a stored name stays as it is.
    const QString mask = pAktive ? NameMask() : QString();
    for (DbLineEdit* e : {uiDruck->cxDBE_Name, uiPolice->e_pol_name})
        if (e->regExMask() != mask)
            e->setRegExMask(mask);
}

void TF_KXWDTarifBase::KxTarifChanged(int pTarifID)
{
    // Loads the rates of the chosen tariff and prices the record anew. Changes made while a record
    // is loading are skipped, as are ids of 0 or below.
    TKXWDTarifBase& m = *m_dm;
    if (m.IsLoading || pTarifID <= 0)
        return;
    WaitScope wait(*this, QStringLiteral("Ändere Tarif"));
    MemTable& a = m.q_antrag;
    // The rates are those of the application's own date; only a record without one uses the
    // present time.
    const TDateTime datum = a.fieldByName(QStringLiteral("AntragDatum")).isNull()
                                ? Now()
                                : a.fieldByName(QStringLiteral("AntragDatum")).asDateTime();
    // The tariff the rates belong to, for a failed load.
    const QVariant previous = a.fieldByName(QStringLiteral("TarifID")).oldValue();
    if (LoadRates(datum, pTarifID)) {
        m.setMitgliedsnummerPraefix();
        m.RefreshAll();
    } else if (previous.isValid() && !previous.isNull() && previous.toInt() != pTarifID) {
        // The record keeps the tariff whose rates it was priced with.
        WriteField(a, QStringLiteral("TarifID"), previous);
    }
    // Runs after a failed load as well, so the pages also follow a tariff that was put back.
    AfterRatesChanged();
}

// ---------------------------------------------------------------------------------------
// Consent

void TF_KXWDTarifBase::ShowEinwilligungserklaerungWeiterButton()
{
    // Any one of three things opens the button: policy mode, a stored consent time or an already
    // enabled overview page. InitNeuerAntrag disables that page before it calls this, so a new
    // application outside policy mode starts with the button closed.
    const MemTable& a = m_dm->q_antrag;
    const bool accepted = a.active() && !a.isEmpty() && !a.fieldByName(QStringLiteral("EinwilligErklAkzeptiertAm")).isNull();
    // An opened offer opens its overview page at once; the button never holds back what
    // its tab already offers.
    const bool seiteOffen = ui->PC_Main->isTabEnabled(2);
    if (QWidget* b = P(QStringLiteral("b_uebersicht")))
        b->setEnabled(Policierung() || accepted || seiteOffen);
}

void TF_KXWDTarifBase::SetEinwilligungAkzeptiert()
{
    MemTable& a = m_dm->q_antrag;
    // Unlike WriteField, this leaves the record in edit; the time of consent is stored with the
    // next post.
    EnsureEditing(a);
    a.fieldByName(QStringLiteral("EinwilligErklAkzeptiertAm")).setAsDateTime(Now());
}

// Returns true if work may go on: in policy mode, with a consent already stored, or once it is
// given here. Someone other than a customer is first asked whether a consent exists; a no leads to
// the same dialog a customer sees directly.
bool TF_KXWDTarifBase::KxShowEinwilligungserklaerung()
{
    TKXWDTarifBase& m = *m_dm;
    if (Policierung()) {
        // Every answer sets the button: in policy mode it is open, also for an application
        // typed after entering (the liability window's entry leaves the button as it was).
        ShowEinwilligungserklaerungWeiterButton();
        return true;
    }
    if (!m.q_antrag.fieldByName(QStringLiteral("EinwilligErklAkzeptiertAm")).isNull()) {
        ShowEinwilligungserklaerungWeiterButton();
        return true;
    }
    // A focus change while the dialog is open commits the next editor: no second dialog.
    if (m_consentOpen)
        return false;
    m_consentOpen = true;
    const auto closed = qScopeGuard([this] { m_consentOpen = false; });
    // Without a start module the user does not count as a customer and is asked the question.
    const bool kunde = m_start && m_start->IsKunde();
    if (!kunde &&
        ShowMessageFormQuestion(QStringLiteral("Liegt Ihnen eine Einwilligungserklärung zur Datenverarbeitung und "
                                               "Schweigepflichtentbindung des Kunden vor?"))) {
        SetEinwilligungAkzeptiert();
        ShowEinwilligungserklaerungWeiterButton();
        return true;
    }
    bool ok = false;
    {
        // The inner block ends the wait message before the button is updated and the answer
        // returned.
        WaitScope wait(*this, QStringLiteral("Download"));
        QCoreApplication::processEvents();
        if (ConsentDialog()) {
            ok = ConsentDialog()(this);
        } else {
            TfEinwilligungserklaerung dialog(this);
            ok = dialog.exec() == QDialog::Accepted;
        }
        if (ok)
            SetEinwilligungAkzeptiert();
    }
    ShowEinwilligungserklaerungWeiterButton();
    return ok;
}

}  // namespace zl24
