// Accident window: creation, forms and binding, life cycle and the notifier.
#include "tariffwindows/u_unfalltarif.h"
#include "tariffwindows/tarif_window_common.h"

#include "base/d_start.h"
#include "base/u_hilfsfunktionen.h"
#include "platform/format/format.h"
#include "platform/system/inputgate.h"
#include "platform/system/messages.h"
#include "platform/system/system.h"
#include "platform/widgets/dbdatasource.h"
#include "platform/widgets/dbgrid.h"
#include "platform/widgets/dbwidgets.h"
#include "platform/widgets/formbinder.h"
#include "records/u_einwilligungserklaerung.h"
#include "records/u_records.h"
#include "shell/u_infotext.h"
#include "shell/u_start.h"
#include "tariffwindows/tarif_window_common.h"

#include "ui_u_unfalltarif.h"
#include "ui_u_unfalltarif_druck.h"
#include "ui_u_unfalltarif_info.h"
#include "ui_u_unfalltarif_leistungen.h"
#include "ui_u_unfalltarif_police.h"
#include "ui_u_unfalltarif_uebersicht.h"

#include <QCloseEvent>
#include <QColor>
#include <QDir>
#include <QScopeGuard>
#include <QLocale>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QTextEdit>
#include <QToolButton>
#include <QToolTip>

// Q_INIT_RESOURCE declares an external function, so it has to be used outside any namespace. That
// is why this small wrapper stands before zl24 is opened and the constructor calls it from inside.
static void InitTariffWindowResources()
{
    Q_INIT_RESOURCE(tariffwindows);
}

namespace zl24 {

namespace {

// One slot shared by the whole program, not one per window. As a local static it is built on first
// use, so it can be filled before any window exists. The reference lets the setter and Register
// write to the same object that ShowEinwilligungserklaerung calls.
TF_Unfalltarif::EinwilligungsDialog& ConsentDialog()
{
    static TF_Unfalltarif::EinwilligungsDialog dialog;
    return dialog;
}

}  // namespace

// Replaces the dialog for every accident window at once. If an empty function is installed after
// Register, ShowEinwilligungserklaerung finds nothing to call and shows the text below instead.
void TF_Unfalltarif::SetEinwilligungsDialog(EinwilligungsDialog dialog) { ConsentDialog() = std::move(dialog); }

QString TF_Unfalltarif::EinwilligungsDialogFehltText()
{
    return QStringLiteral("Die Einwilligungserklärung kann nicht angezeigt werden: "
                          "der Dialog ist in diesem Programm nicht vorhanden.");
}

// Makes the window available to the main program under mtRN24. The order relative to
// SetEinwilligungsDialog does not matter for a caller's own dialog: set earlier, it is kept by the
// check below; set later, it overwrites the default.
void TF_Unfalltarif::Register()
{
    Tf_start::RegisterModulFactory(mtRN24, [](QWidget* parent) { return new TF_Unfalltarif(parent); });
    // The consent dialog of the record windows, unless a caller installed its own.
    if (!ConsentDialog())
        ConsentDialog() = [](QWidget* parent) {
            // The dialog lives on the stack and exec() blocks until it is closed. Any way of
            // closing it other than accepting counts as no consent.
            TfEinwilligungserklaerung dialog(parent);
            return dialog.exec() == QDialog::Accepted;
        };
}

// The character class holds letters, a few signs, the space (\x20) and the hyphen, but no digits:
// "Müller-Lang" fits it, "Meier 2" does not. The hyphen is escaped so that it does not form a
// range with the character after it.
QString TF_Unfalltarif::NameMask()
{
    return QStringLiteral("[a-zA-Z&´`.\\x20\\-äöüÄÖÜßäëïöüÿÄËÏÖÜŸéáóú]+");
}

// Narrower than NameMask: ë, ï, ÿ and their capitals are not in the class. "Noël" fits the name
// expression but not this one, so a name taken over as account holder can contain letters that are
// not covered here.
QString TF_Unfalltarif::KontoinhaberMask()
{
    return QStringLiteral("[a-zA-Z&´`.\\x20\\-äöüÄÖÜßéáóú]+");
}

// ---------------------------------------------------------------------------------------
// Creation

TF_Unfalltarif::TF_Unfalltarif(QWidget* parent, Tdm_start* start)
    : TF_Modul(parent), m_start(start ? start : dm_start)
{
    // Has to run before the forms are set up, because their pictures and other resources are
    // looked up by then.
    InitTariffWindowResources();
    // The data module comes first, since SetUpForms hands out pointers to its tables and
    // FormCreate reads its flags. Viewer is set right after it, so that the module can reach this
    // window through the notifier methods from then on.
    dm_unfalltarif = std::make_unique<Tdm_unfalltarif>(m_start);
    dm_unfalltarif->Viewer = this;
    SetUpForms();
    ConnectAntragSteps();
    // A failed load does not stop the construction. The message goes straight to Messages and not
    // through ShowMessageForm, so it does not depend on the ShowMessages switch.
    if (!dm_unfalltarif->LoadLookUpTables())
        Messages::ShowMessage(QStringLiteral("Fehler beim Laden der Nachschlagewerte!"));
    FormCreate();
}

// The order of the steps matters, because members are destroyed only after this body and QObject
// children later still. Controls go first, then the module is cut off from the window, and last
// the sources let go of the tables that are about to disappear.
TF_Unfalltarif::~TF_Unfalltarif()
{
    // The controls go before the module whose tables they show.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    if (dm_unfalltarif) {
        // While its members are torn down the module must not run its rules or call back into a
        // window that has already lost its controls.
        dm_unfalltarif->IsLoading = true;
        dm_unfalltarif->Viewer = nullptr;
    }
    // The sources go before the module's tables.
    for (DbDataSource* s : m_sources)
        s->setTable(nullptr);
}

// Looks a control up by its object name at any depth and returns null when there is none, so the
// caller has to check the result.
QWidget* TF_Unfalltarif::P(const QString& name) const { return findChild<QWidget*>(name); }
QTabWidget* TF_Unfalltarif::PageControl() const { return ui->cxPageControl1; }
QTabBar* TF_Unfalltarif::PersonTabs() const { return uiLeistungen->cxTabControl1; }
bool TF_Unfalltarif::Policierung() const { return dm_unfalltarif->PolicierungActivated; }
bool TF_Unfalltarif::ShowAllowed() const { return dm_unfalltarif->ShowMessages; }

// Builds the frame with its pages, then the data sources, then the bindings, and connects the
// signals last. Each stage needs the one before: binding needs both the controls and the complete
// source list, and the handlers refer to controls of several pages.
void TF_Unfalltarif::SetUpForms()
{
    ui = std::make_unique<Ui::UnfalltarifFrame>();
    uiInfo = std::make_unique<Ui::UnfallInfoPage>();
    uiLeistungen = std::make_unique<Ui::UnfallLeistungenPage>();
    uiUebersicht = std::make_unique<Ui::UnfallUebersichtPage>();
    uiDruck = std::make_unique<Ui::UnfallDruckPage>();

    // The frame scrolls when the window is smaller than its pages.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("sb_unfalltarif"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* frame = new QWidget;
    ui->setupUi(frame);
    // The frame is as tall as the current page needs: the page control would otherwise
    // answer the height for a width with the tallest of all its pages, and the buttons at
    // the foot of a short page would lie below the visible part.
    struct OhneHoeheFuerBreite : QWidgetItem {
        using QWidgetItem::QWidgetItem;
        bool hasHeightForWidth() const override { return false; }
    };
    // Only the layout item that stands for the page control is exchanged; the widget keeps its
    // parent. The layout takes ownership of the new item, and addItem appends it at the end of the
    // layout.
    frame->layout()->removeWidget(ui->cxPageControl1);
    frame->layout()->addItem(new OhneHoeheFuerBreite(ui->cxPageControl1));
    scroll->setWidget(frame);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    setObjectName(QStringLiteral("f_unfalltarif"));
    setWindowTitle(QStringLiteral("Rondavia24"));

    uiInfo->setupUi(ui->ts_info);
    uiLeistungen->setupUi(ui->ts_leistungen);
    uiUebersicht->setupUi(ui->ts_uebersicht);
    uiDruck->setupUi(ui->ts_druck);

    Tdm_unfalltarif& m = *dm_unfalltarif;
    // Each source goes into m_sources under the name given here. That list is passed to BindForm
    // below, so a new source has to be added before the binding loop.
    auto source = [this](const QString& name, MemTable* table) { return AddDataSource(m_sources, this, name, table); };
    dsAntrag = source(QStringLiteral("Antrag"), &m.Formulardaten);
    dsPersonen = source(QStringLiteral("Personen"), &m.Personendaten);
    source(QStringLiteral("Progression"), &m.q_progression);
    source(QStringLiteral("Gliedertaxe"), &m.lut_gliedertaxe);
    source(QStringLiteral("Mitwirkungsanteil"), &m.lut_Mitwirkungsanteil);
    source(QStringLiteral("SchwereErkrankung"), &m.q_einmalzahlungSchwereErkrankung);
    source(QStringLiteral("KosmetischeOperation"), &m.q_kosmetischeOperation);
    // Occupations and titles come from the start module. Without one these two sources are missing
    // from m_sources, while the rest of the window is still built.
    if (m_start) {
        source(QStringLiteral("Berufe"), &m_start->q_berufe);
        source(QStringLiteral("Titel"), &m_start->lut_titel);
    }

    // The policy page is not part of this loop; SetUpPolicePage is called for it at the end.
    // Binding problems are collected in m_bindingProblems and do not interrupt the setup.
    for (QWidget* page : {ui->ts_info, ui->ts_leistungen, ui->ts_uebersicht, ui->ts_druck}) {
        ApplyFormProperties(page);
        m_bindingProblems << BindForm(page, m_sources);
    }

    // The overview: one column per active person. It is bound while its page is shown.
    DbVerticalGrid* grid = uiUebersicht->grid_uebersicht;
    grid->setRecordColumns(true);
    struct GridRow {
        const char* caption;
        const char* field;
        int category;   // -1 top level, 0 persons, 1 benefits
    };
    // The order here is the order of the rows on the overview page. The field is the name of a
    // column in Personendaten, and the category is an index into the two arrays below, so both
    // must be extended when a new category is added.
    static const GridRow kRows[] = {
        {"Versicherte Person", "Ueberschrift", -1},
        {"Gefahrengruppe", "gefahrengruppeAnzeige", 0},
        {"Geschlecht", "geschlechtAnzeige", 0},
        {"Name", "NameGesamt", 0},
        {"Geburtsdatum", "Geburtsdatum", 0},
        {"Ausgeübte Tätigkeit", "taetigkeit", 0},
        {"Variante", "VarianteAnzeige", 1},
        {"Grundinvalidität", "grundinvaliditaetAnzeige", 1},
        {"Gliedertaxe", "verbessGliedertaxeAnzeige", 1},
        {"Progression", "progressionAnzeige", 1},   // its value carries the "%" itself ("225 %")
        {"Vollinvalidität", "vollinvaliditaetAnzeige", 1},
        {"Sorglospaket", "SorglosPaketAnzeige", 1},
        {"Mitwirkungsanteil", "MitwirkungsanteilAnzeige", 1},
        {"KHTG / GG", "khtgAnzeige", 1},
        {"Übergangsleistung", "uebergangsleistungAnzeige", 1},
        {"Unfall-Tod", "UnfalltodAnzeige", 1},
        {"Unfall-Rente", "unfallrenteAnzeige", 1},
        {"Verdopplung ab 90%", "unfallrenteVerdopplungAnzeige", 1},
        {"Verdreifachung ab 100%", "unfallrenteVerdreifachungAnzeige", 1},
        {"Knochenbruchklausel", "knochenbruchklauselAnzeige", 1},
        {"Familienhilfe Plus", "FamilienhilfeAnzeige", 1},
        {"Reha Management", "RehaManagementAnzeige", 1},
        {"Ambulante Hilfeleistungen", "AmbulanteHilfeleistungAnzeige", 1},
        {"Schulausfallgeld", "schulausfallgeldAnzeige", 1},
        {"Oberschenkelhalsbruch", "RowOberschenkelhalsbruchAnzeige", 1},
        {"Kosmetische Operationen", "kosmetischeOperationenAnzeige", 1},
        {"Gipsgeld", "GipsgeldAnzeige", 1},
        {"Einmalzahlung bei schweren Erkrankungen", "einmalzahlungErkrankungAnzeige", 1},
        {"Kurkostenbeihilfe", "KurkostenbeihilfeAnzeige", 1},
        {"Bergungs- und Rettungskosten", "BergungskostenAnzeige", 1},
        {"Beitragsbefreiung bei Arbeitslosigkeit", "BeitragsbefreieungArAnzeige", 1},
        {"Bezugsrecht bei Tod/ Rente", "BezugsrechtTod", 1},
        {"Geboren am", "BezugsrechtTodGeborenAm", 1},
        {"Jahresbrutto-Beitrag", "JahresbruttoAnzeige", 1},
    };
    const QString kategorien[] = {QStringLiteral("Personendaten"), QStringLiteral("Leistungen - VS-Summe / Jahresbruttobeitrag")};
    // -1 means that the category has not been created yet. It is added when the first row needs
    // it: "Gefahrengruppe" creates "Personendaten", "Variante" creates the benefits category, and
    // later rows reuse the stored number.
    int kategorie[] = {-1, -1};
    for (const GridRow& r : kRows) {
        const QString field = QString::fromUtf8(r.field);
        // A field that is missing from the table is noted as a binding problem, but its row is
        // added all the same, so the layout of the overview does not change.
        if (!m.Personendaten.findField(field))
            m_bindingProblems << QStringLiteral("grid_uebersicht: Feld '%1' fehlt in 'Personendaten'").arg(field);
        if (r.category >= 0 && kategorie[r.category] < 0)
            kategorie[r.category] = grid->addCategory(kategorien[r.category]);
        grid->addRow(field, QString::fromUtf8(r.caption), r.category < 0 ? -1 : kategorie[r.category]);
    }
    grid->expandAll();

    // Masks: the names with the name expression, the account holder with its own.
    for (DbLineEdit* e : {uiLeistungen->e_person_name, uiLeistungen->e_person_vorname, uiDruck->e_name, uiDruck->e_vorname})
        e->setRegExMask(NameMask());
    uiDruck->e_kontoinhaber->setRegExMask(KontoinhaberMask());

    ConnectPages();
    SetUpPolicePage();
}

void TF_Unfalltarif::ApplyFormProperties(QWidget* form)
{
    zl24::ApplyFormProperties(form, m_sources, m_bindingProblems);
}

// Connects the controls page by page. The lambdas use this as context object, so Qt drops the
// connections together with the window.
void TF_Unfalltarif::ConnectPages()
{
    // Informationen
    for (QPushButton* b : ui->ts_info->findChildren<QPushButton*>()) {
        // The parameter is read once and captured by value; changing the property of the button
        // later has no effect on the click. Buttons without the property are left to their own
        // connections.
        const QString parameter = b->property("parameter").toString();
        if (!parameter.isEmpty())
            connect(b, &QPushButton::clicked, this, [this, parameter] { OpenDocumentByParameter(parameter); });
    }
    for (QToolButton* img : {uiInfo->img_bild2, uiInfo->img_bild1}) {
        // The number from the form selects both the small picture and the one in the viewer: a tag
        // of 3 loads hilfe_3.svg and passes 3 to ShowImageDialog.
        const int tag = img->property("imageTag").toInt();
        // The picture itself, small; a click shows it in the picture viewer.
        img->setIcon(QIcon(RecordsPicture(QStringLiteral("hilfe_%1.svg").arg(tag), img->iconSize())));
        img->setToolButtonStyle(Qt::ToolButtonIconOnly);
        img->setAutoRaise(true);
        connect(img, &QToolButton::clicked, this, [this, tag] { ShowImageDialog(tag); });
    }
    connect(uiInfo->b_weiter, &QPushButton::clicked, this, [this] { RunHandler([this] { BtnWeiter(); }); });

    // Leistungen
    QTabBar* tabs = uiLeistungen->cxTabControl1;
    tabs->setTabsClosable(true);
    tabs->setExpanding(false);
    connect(tabs, &QTabBar::tabCloseRequested, this, [this](int i) { RunHandler([this, i] { ClosePersonTab(i); }); });
    connect(tabs, &QTabBar::currentChanged, this, [this](int i) { RunHandler([this, i] { PersonTabChanged(i); }); });
    connect(uiLeistungen->b_neuePerson, &QToolButton::clicked, this, [this] { RunHandler([this] { AddPersonTab(); }); });
    connect(uiLeistungen->b_zurueck_leistungen, &QPushButton::clicked, this, [this] { GoToPage(0); });
    connect(uiLeistungen->b_uebersicht, &QPushButton::clicked, this, [this] { RunHandler([this] { BtnUebersicht(); }); });
    // textEdited is sent for typing, not when the program sets the text, so loading a person does
    // not trigger it. isVisibleTo asks whether the panel is hidden within the group box,
    // regardless of whether the page itself is on screen.
    connect(uiLeistungen->e_grundinvaliditaet, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (uiLeistungen->p_grundinvaliditaet->isVisibleTo(uiLeistungen->gb_leistungen))
            EnableEingabe(!t.isEmpty());
    });
    // These two sums release the input only for risk group 5. Unlike the basic sum above, any edit
    // does it, even one that empties the field. The checks before the field access cover the time
    // when no person is loaded.
    for (DbNumberEdit* e : {uiLeistungen->e_unfalltod, uiLeistungen->e_unfallrente}) {
        connect(e, &QLineEdit::textEdited, this, [this] {
            if (dm_unfalltarif->Personendaten.active() && !dm_unfalltarif->Personendaten.isEmpty() &&
                dm_unfalltarif->Personendaten.fieldByName(QStringLiteral("gefahrengruppe")).asInteger() == 5)
                EnableEingabe(true);
        });
    }
    connect(uiLeistungen->b_LeistungenUebernehmen, &QPushButton::clicked, this,
            [this] { RunHandler([this] { LeistungenUebernehmen(); }); });
    for (DbCheckBox* c : {uiLeistungen->chk_Deakt_AlterDynamisierung, uiLeistungen->chk_Deakt_MaxGrenzen,
                          uiLeistungen->chk_UseExactAlter})
        connect(c, &DbCheckBox::valueWritten, this, [this] { RunHandler([this] { DeaktivierungChanged(); }); });
    // The user starts to change the variant: the module learns the value shown before.
    for (DbRadioGroup* g : {uiLeistungen->grb_variante, uiLeistungen->grb_variante_alt}) {
        for (int i = 0; i < g->itemCount(); ++i) {
            // pressed arrives before the button is switched, so the group still shows the old
            // choice. The old value is read from grb_variante even when a button of
            // grb_variante_alt was pressed; with no choice made it is -1.
            connect(g->itemButton(i), &QAbstractButton::pressed, this, [this] {
                DbRadioGroup* shown = uiLeistungen->grb_variante;
                dm_unfalltarif->IsVarianteChanged = true;
                dm_unfalltarif->IsVarianteChangedOldValue =
                    shown->itemIndex() < 0 ? -1 : shown->itemValue(shown->itemIndex()).toInt();
            });
        }
    }
    // Besides the reaction to each keystroke above, the state is worked out again once a value has
    // been written through the control.
    for (DbNumberEdit* e : {uiLeistungen->e_grundinvaliditaet, uiLeistungen->e_unfalltod, uiLeistungen->e_unfallrente})
        connect(e, &DbLineEdit::valueWritten, this, [this] { EnableEingabeByGrundinvaliditaet(); });
    connect(uiLeistungen->e_BezugsrechtTod, &QLineEdit::textEdited, this,
            [this](const QString& t) { uiLeistungen->e_BezugsrechtTodGeborenAm->setEnabled(unfall::BezugsrechtGeborenAmAktiv(t)); });
    // The information buttons of the risk groups: the hint, also on a click.
    for (QToolButton* b : {uiLeistungen->b_info_gg_a, uiLeistungen->b_info_gg_b, uiLeistungen->b_info_gg_kind,
                           uiLeistungen->b_info_gg_senior155, uiLeistungen->b_info_gg_senior158})
        connect(b, &QToolButton::clicked, this,
                [b] { QToolTip::showText(b->mapToGlobal(QPoint(0, b->height())), b->toolTip(), b); });
    connect(uiLeistungen->b_Zielpraemie, &QPushButton::clicked, this, [this] { RunHandler([this] { Zielpraemie(); }); });

    // Übersicht
    connect(uiUebersicht->b_zurueck_uebersicht, &QPushButton::clicked, this, [this] { GoToPage(1); });
    connect(uiUebersicht->b_zumAntrag, &QPushButton::clicked, this, [this] { RunHandler([this] { BtnZumAntrag(); }); });
    // The callback is looked up at the click and not when connecting, so it can be assigned after
    // the window has been built. Until then the button does nothing. The two buttons on the print
    // page work the same way.
    connect(uiUebersicht->b_angebot, &QPushButton::clicked, this, [this] {
        if (onAngebot)
            RunOperation(this, onAngebot);
    });
    // Label and amount of each total carry the same payment interval: 1 yearly, 2 half-yearly, 3
    // quarterly, 4 monthly. The number is stored as a property, and eventFilter reads it back on
    // the click, so both places must use the same property name.
    const QList<QPair<QWidget*, int>> totals = {
        {uiUebersicht->l_GesamtsummeJahr, 1},       {uiUebersicht->e_GesamtsummeJahr, 1},
        {uiUebersicht->l_GesamtsummeHalbjahr, 2},   {uiUebersicht->e_GesamtsummeHalbjahr, 2},
        {uiUebersicht->l_GesamtsummeVierteljahr, 3}, {uiUebersicht->e_GesamtsummeVierteljahr, 3},
        {uiUebersicht->l_GesamtsummeMonatlich, 4},  {uiUebersicht->e_GesamtsummeMonatlich, 4}};
    for (const auto& [w, zw] : totals) {
        w->setProperty("zahlweise", zw);
        w->setCursor(Qt::PointingHandCursor);
        w->installEventFilter(this);
    }

    // Druck
    connect(uiDruck->b_zurueck_druck, &QPushButton::clicked, this, [this] { GoToPage(2); });
    connect(uiDruck->b_antragUebermitteln, &QPushButton::clicked, this, [this] {
        if (onAntragUebermitteln)
            RunOperation(this, onAntragUebermitteln);
    });
    connect(uiDruck->b_antragPdf, &QPushButton::clicked, this, [this] {
        if (onAntragAlsPdf)
            RunOperation(this, onAntragAlsPdf);
    });
    connect(uiDruck->b_GesundheitsfragenDownload, &QPushButton::clicked, this,
            [this] { OpenDocumentByParameter(QStringLiteral("URL_RN24_Gesundheitsfragen")); });

    // Page control. Each page takes the size it needs, not that of the largest page.
    auto fitPages = [this](int current) {
        QTabWidget* pc = ui->cxPageControl1;
        for (int i = 0; i < pc->count(); ++i) {
            const auto policy = i == current ? QSizePolicy::Preferred : QSizePolicy::Ignored;
            pc->widget(i)->setSizePolicy(policy, policy);
        }
        // Layouts cache their size hints. The loop clears them from the page control up to this
        // window, so the scroll area learns the new height.
        for (QWidget* w = pc; w && w != this; w = w->parentWidget()) {
            if (w->layout())
                w->layout()->invalidate();
            w->updateGeometry();
        }
        // The stack inside the tab widget lies below the starting point of the loop and is not
        // reached by it, so its layout is cleared separately.
        if (auto* stack = pc->findChild<QStackedWidget*>())
            stack->layout()->invalidate();
    };
    // No currentChanged signal has reached the handler yet, so the first page is fitted by hand.
    fitPages(0);
    RepaintPageControlOnlyWhenMoved(ui->cxPageControl1);
    // Slots run in the order of their connection: the page is resized first, then PageChanging
    // does its work on a page that already has its new size policy.
    connect(ui->cxPageControl1, &QTabWidget::currentChanged, this, fitPages);
    connect(ui->cxPageControl1, &QTabWidget::currentChanged, this, [this](int i) { RunHandler([this, i] { PageChanging(i); }); });
}

// Handles three unrelated cases: the reactivation area on the policy page, the first-premium date,
// and the totals on the overview. uiPolice is tested first because events can arrive before the
// policy page has been built.
bool TF_Unfalltarif::eventFilter(QObject* watched, QEvent* event)
{
    if (uiPolice && watched == uiPolice->shape_reaktivatePolicierung && event->type() == QEvent::MouseButtonPress) {
        RunHandler([this] { ReaktivierungKlick(); });
        // The press is consumed here, so the watched widget does not receive it.
        return true;
    }
    // Keeps the date as it was when the user entered the field, so the value before the edit is
    // still known afterwards. The event itself is passed on, as the control needs it to take the
    // focus.
    if (uiPolice && watched == uiPolice->e_Erstbeitragbis && event->type() == QEvent::FocusIn &&
        dm_unfalltarif->Formulardaten.active() && !dm_unfalltarif->Formulardaten.isEmpty())
        m_erstbeitragBisVorher = dm_unfalltarif->Formulardaten.fieldByName(QStringLiteral("Erstbeitragbis")).value();
    if (event->type() == QEvent::MouseButtonRelease) {
        // The widget is recognised by its property and not by its name. A click on the quarterly
        // amount, for example, yields 3 and calls SetZahlweise(3). Returning false lets the widget
        // handle the release as well.
        const QVariant zw = watched->property("zahlweise");
        if (zw.isValid()) {
            RunHandler([this, zw] { SetZahlweise(zw.toInt()); });
            return false;
        }
    }
    return TF_Modul::eventFilter(watched, event);
}

// Puts the controls into their starting state. It still works without an application: the values
// are filled in later by ExecuteFirstStart, on the first show or activation.
void TF_Unfalltarif::FormCreate()
{
    RecordFieldOrder();
    // Mutes the notifier until ExecuteFirstStart switches it on. Until then ShowMessageForm shows
    // nothing and ShowMessageFormQuestion answers yes.
    dm_unfalltarif->ShowMessages = false;
    LoadInfoRtf(QStringLiteral("highlights_rn24"), uiInfo->re_highlights);
    uiLeistungen->e_vertragsbeginn->setMinimumDate(QDate::currentDate());

    // Only the information page can be reached at first. The indexes follow the order of the tabs:
    // 1 benefits, 2 overview, 3 print, 4 policy, the last one also being invisible.
    QTabWidget* pc = ui->cxPageControl1;
    pc->setTabEnabled(1, false);
    pc->setTabEnabled(2, false);
    pc->setTabEnabled(3, false);
    pc->setTabVisible(4, false);
    pc->setTabEnabled(4, false);

    // Policy items start hidden.
    uiLeistungen->p_deaktivierungen->hide();
    // Must be reset before SetUebersichtEnabledByConsent is called below, because in policy mode
    // that method enables the overview button without asking for consent.
    dm_unfalltarif->PolicierungActivated = false;
    // Searches the whole window, so check boxes with this prefix are hidden on whichever page they
    // stand. A new one only needs the prefix to start hidden.
    for (QCheckBox* c : findChildren<QCheckBox*>())
        if (c->objectName().startsWith(QLatin1String("chk_abw_")))
            c->hide();
    dm_unfalltarif->AltesRundungsverfahren = false;
    uiLeistungen->chk_GG_Manuell->hide();
    uiUebersicht->cb_AbbuchungTag->setEnabled(false);
    uiUebersicht->p_uebersicht_AbbuchungAm->hide();
    uiLeistungen->grb_variante->show();
    uiLeistungen->grb_variante_alt->hide();
    uiLeistungen->p_gliedertaxe->show();
    uiLeistungen->p_grundinvaliditaetGliedertaxe->hide();
    uiLeistungen->p_alter_monatlich->hide();
    uiLeistungen->IstAntragstellerTXT->hide();
    uiLeistungen->b_Zielpraemie->hide();
    uiLeistungen->b_AdresseUebernehmen->hide();
    uiDruck->b_GesundheitsfragenDownload->hide();
    GGManuellChanged();

    SetUebersichtEnabledByConsent();
    uiDruck->b_antragPdf->setEnabled(true);
    uiDruck->b_antragUebermitteln->setEnabled(true);

    m_reaktivierung.Zuruecksetzen();
}

// ---------------------------------------------------------------------------------------
// Life cycle

void TF_Unfalltarif::showEvent(QShowEvent* e)
{
    TF_Modul::showEvent(e);
    // The first start runs once, whichever comes first: this show or the activation of
    // the MDI frame (the common window's activation shares the flag).
    if (!firstStart) {
        // Set before the start runs: a message shown during it processes events, and a second show
        // arriving then must not begin another start.
        firstStart = true;
        RunHandler([this] { ExecuteFirstStart(); });
    }
    FormActivate();
}

// Runs on each show and each time the main window enables the data. The list belongs to the start
// module and not to this window, so the filter for RN24 is set again each time.
void TF_Unfalltarif::FormActivate()
{
    FilterAusfertigungsgruende(m_start, QStringLiteral("RN24"));
}

bool TF_Unfalltarif::event(QEvent* e)
{
    // Placed into the main window's MDI frame: a frame without title-bar buttons.
    if (e->type() == QEvent::ParentChange)
        FrameOhneTitelknoepfe(this);
    return TF_Modul::event(e);
}

void TF_Unfalltarif::closeEvent(QCloseEvent* e)
{
    // The window lives until the program ends; the main window frees it then.
    e->ignore();
}

// Sets up an empty application and loads its rates. It runs on the first show and again from
// Antrag_New. The tariff and variant passed to the load are read from the tables, so initValues
// and InitNeuerAntrag have to run before.
void TF_Unfalltarif::ExecuteFirstStart()
{
    Tdm_unfalltarif& m = *dm_unfalltarif;
    ui->cxPageControl1->setFocus();
    m.initValues();
    m.Formulardaten.first();
    // Messages are allowed from here on, so problems in the following steps, including a failed
    // load, reach the user.
    m.ShowMessages = true;
    InitNeuerAntrag();

    const int tarif = m.Formulardaten.fieldByName(QStringLiteral("TarifID")).asInteger();
    const int variante = m.Personendaten.fieldByName(QStringLiteral("ZusatzpaketPremium")).asInteger();
    // A new application is calculated with the rates of today, whereas TarifChanged asks the
    // module for the date through RatenDatum.
    if (m.LoadLeistungenBeitrag(Now(), tarif, variante)) {
        m_ratesReloadFailureShown = false;
        // The panel is removed only after the rates have loaded. After a failure it is left as it
        // is, and the boxes are not coloured either.
        if (!Policierung())
            uiLeistungen->p_inaktiv->hide();
        TarifartChanged(m.Formulardaten.fieldByName(QStringLiteral("Tarifart")).asInteger());
    } else {
        ShowMessageForm(QStringLiteral("Fehler beim Laden der Leistungen! Bitte starten Sie das Programm neu!"));
    }
}

// Repeats the start without touching firstStart. The policy part follows afterwards, because it
// builds on the fresh application.
void TF_Unfalltarif::Antrag_New()
{
    ExecuteFirstStart();
    if (Policierung())
        AntragNeuPolicierung();
}

// Creates the folder, with missing parents, on each call; an existing one is no problem. The path
// ends with a slash, so a file name can be appended directly.
QString TF_Unfalltarif::GetLocalModulPath()
{
    const QString dir = SystemInfo::Zl24Dir() + QStringLiteral("/RN24/");
    QDir().mkpath(dir);
    return dir;
}
qint64 TF_Unfalltarif::GetCurrentAntragID() { return dm_unfalltarif->CurAntragID; }
// The table stays the property of the data module; the pointer is valid only as long as this
// window exists.
MemTable* TF_Unfalltarif::GetAntragDataset() { return &dm_unfalltarif->Formulardaten; }
void TF_Unfalltarif::EnableDatasets(bool pEnable)
{
    dm_unfalltarif->EnableDatasets(pEnable);
    // The main window calls this each time it brings the window up: its activation.
    if (pEnable)
        FormActivate();
}

// Remembers that this window put up the message, so HideWait does not remove one shown by somebody
// else. It is a flag and not a counter: with nested calls the first HideWait already ends the
// display.
void TF_Unfalltarif::ShowWait(const QString& text)
{
    if (f_start) {
        f_start->ShowLoadingMessage(text);
        m_waitShown = true;
    }
}

void TF_Unfalltarif::HideWait()
{
    if (f_start && m_waitShown)
        f_start->HideLoadingMessage();
    m_waitShown = false;
}

// ---------------------------------------------------------------------------------------
// IDataNotifier: messages and simple reactions

void TF_Unfalltarif::ShowMessageForm(const QString& pMsg)
{
    // A muted message returns before the flag below is touched, so it does not count as told.
    if (!ShowAllowed())
        return;
    // A rate reload that fails is told once, not once per rule run that reloads, until
    // rates load again.
    if (pMsg.startsWith(QStringLiteral("Fehler beim Laden der Prämien"))) {
        if (m_ratesReloadFailureShown)
            return;
        m_ratesReloadFailureShown = true;
    }
    Messages::ShowMessage(pMsg);
}

bool TF_Unfalltarif::ShowMessageFormQuestion(const QString& pMsg)
{
    // While messages are muted the rules go on as if the user had agreed.
    if (!ShowAllowed())
        return true;
    return Messages::Question(pMsg);
}

// The risk group can be picked by hand only when the current person has GG_Manuell set. With no
// table open or no person in it the groups are locked.
void TF_Unfalltarif::GGManuellChanged()
{
    const MemTable& p = dm_unfalltarif->Personendaten;
    const bool manuell = p.active() && !p.isEmpty() && p.fieldByName(QStringLiteral("GG_Manuell")).asBoolean();
    for (QWidget* w : {uiLeistungen->rg_gg_a, uiLeistungen->rg_gg_b, uiLeistungen->rg_gg_kind,
                       uiLeistungen->rg_gg_senior155, uiLeistungen->rg_gg_senior158})
        w->setEnabled(manuell);
}

// Loads the rates of the chosen tariff first and only then lets the dependent rules run, since
// they calculate with these rates. If the load fails, risk group, member number and display stay
// as they were.
void TF_Unfalltarif::TarifChanged(int pTarifID)
{
    Tdm_unfalltarif& m = *dm_unfalltarif;
    if (m.IsLoading || pTarifID <= 0)
        return;
    ShowWait(QStringLiteral("Ändere Tarif"));
    // The guard takes the waiting message down on every way out. It must stay a named variable, as
    // a temporary would end at once.
    const auto hide = qScopeGuard([this] { HideWait(); });
    if (m.LoadLeistungenBeitrag(m.RatenDatum(), pTarifID, m.CheckIstAntragstellerPremium())) {
        m_ratesReloadFailureShown = false;
        GefahrengruppeChanged();
        m.setMitgliedsnummerPraefix(true, true);
        m.RefreshAll();
    }
}

// Shows the variant again in the radio groups. grb_variante is set in any case, even when hidden,
// because the handler for a pressed button reads the old value from it.
void TF_Unfalltarif::ResetVarianteAnzeige(int pVariante)
{
    uiLeistungen->grb_variante->setEditValue(pVariante);
    if (uiLeistungen->grb_variante_alt->isVisibleTo(uiLeistungen->gb_leistungen))
        uiLeistungen->grb_variante_alt->setEditValue(pVariante);
}

void TF_Unfalltarif::ShowCurPersonBetrag(int pPersonNr, double pSumme)
{
    // Persons are counted from 1. The number becomes part of the control's name, so person 2 is
    // written to e_BruttoPerson2; a control that does not exist is skipped.
    if (pPersonNr < 1 || pPersonNr > 6)
        return;
    if (auto* e = findChild<QLineEdit*>(QStringLiteral("e_BruttoPerson%1").arg(pPersonNr)))
        e->setText(FormatFloat(QStringLiteral("#,##0.00 €"), pSumme));
}

void TF_Unfalltarif::EnableGeburtsdatum(bool pEnable) { uiLeistungen->e_Geburtsdatum->setEnabled(pEnable); }
void TF_Unfalltarif::ShowProgression(bool pShow) { uiLeistungen->p_progression->setVisible(pShow); }
void TF_Unfalltarif::ShowEinmalzahlungErkrankung(bool pShow) { uiLeistungen->p_einmalzahlungErkrankung->setVisible(pShow); }

void TF_Unfalltarif::TarifartChanged(int pTarifart)
{
    // Each background with a text colour that stays readable on it (a missing tariff kind
    // paints the boxes black).
    const QColor c = pTarifart == 1 ? QColor(216, 225, 207) : pTarifart == 2 ? QColor(239, 193, 164) : QColor(Qt::black);
    const QColor text = ReadableTextColor(c);
    const QString style = QStringLiteral("background-color: %1; color: %2;").arg(c.name(), text.name());
    for (QWidget* page : {ui->ts_leistungen, ui->ts_uebersicht, ui->ts_druck}) {
        // The casts also match derived classes, so the data-bound edits and combo boxes get the
        // colour too. setStyleSheet replaces whatever style sheet the control had before.
        for (QWidget* w : page->findChildren<QWidget*>()) {
            if (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w))
                w->setStyleSheet(style);
        }
    }
    uiUebersicht->grid_uebersicht->setStyleSheet(
        QStringLiteral("QTreeWidget { alternate-background-color: %1; }").arg(c.name()) +
        (text == QColor(Qt::white) ? QStringLiteral(" QTreeWidget::item:alternate { color: white; }") : QString()));

    // Policy mode: the boxes of the policy page and its calculation panel. Through the
    // palette: the policy page's own style sheets (load result, manual first-premium
    // date) stay as they are.
    if (!Policierung())
        return;
    // Kind 1 is a neutral grey here and not the green of the other pages; kind 2 and a missing
    // kind use the same colours as there.
    const QColor pol = pTarifart == 1 ? QColor(230, 230, 230) : pTarifart == 2 ? QColor(239, 193, 164) : QColor(Qt::black);
    for (QWidget* w : ui->ts_Police->findChildren<QWidget*>()) {
        if (!qobject_cast<QLineEdit*>(w) && !qobject_cast<QComboBox*>(w) && !qobject_cast<QPlainTextEdit*>(w))
            continue;
        QPalette pal = w->palette();
        pal.setColor(QPalette::Base, pol);
        pal.setColor(QPalette::Text, ReadableTextColor(pol));
        w->setPalette(pal);
    }
    QWidget* panel = uiPolice->p_Berechnungen;
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, pol);
    pal.setColor(QPalette::WindowText, ReadableTextColor(pol));
    panel->setPalette(pal);
    // A plain child widget does not paint its palette background by itself; without this the
    // colour set above would not be seen.
    panel->setAutoFillBackground(true);
}

// Returns true when the application may go on: in policy mode, when consent has already been
// stamped, when an adviser confirms having it, or when the dialog is accepted. A cancelled dialog
// leaves no stamp, so the next call asks again.
bool TF_Unfalltarif::ShowEinwilligungserklaerung()
{
    Tdm_unfalltarif& m = *dm_unfalltarif;
    // Runs on every return, after a possible stamp has been written, so the overview button
    // matches the stored consent.
    const auto update = qScopeGuard([this] { SetUebersichtEnabledByConsent(); });
    if (Policierung())
        return true;
    Field& am = m.Formulardaten.fieldByName(QStringLiteral("EinwilligErklAkzeptiertAm"));
    if (!am.isNull())
        return true;
    // An event pumped while the dialog is shown must not open it a second time.
    if (m_consentOpen)
        return false;
    m_consentOpen = true;
    const auto closed = qScopeGuard([this] { m_consentOpen = false; });

    auto stamp = [this] { WriteAntrag(QStringLiteral("EinwilligErklAkzeptiertAm"), QVariant(Now())); };
    // Without a start module the user is treated as an adviser and gets the question first.
    // Answering no does not end the method; it leads on to the dialog, as for a customer.
    const bool kunde = m_start && m_start->IsKunde();
    if (!kunde &&
        Messages::Question(QStringLiteral("Liegt Ihnen eine Einwilligungserklärung zur Datenverarbeitung und "
                                          "Schweigepflichtentbindung des Kunden vor?"))) {
        stamp();
        return true;
    }
    ShowWait(QStringLiteral("Download"));
    const auto hide = qScopeGuard([this] { HideWait(); });
    bool ok = false;
    if (ConsentDialog())
        ok = ConsentDialog()(this);
    else
        Messages::ShowMessage(EinwilligungsDialogFehltText());
    if (ok)
        stamp();
    return ok;
}

void TF_Unfalltarif::WriteAntrag(const QString& field, const QVariant& value)
{
    MemTable& a = dm_unfalltarif->Formulardaten;
    // In browse state the method opens and posts the record itself. If an edit is already running,
    // it only sets the value and leaves posting to whoever began the edit, so other unsaved
    // entries are not posted early.
    const bool browse = a.state() == TableState::Browse;
    if (browse)
        a.edit();
    a.fieldByName(field).setValue(value);
    if (browse)
        a.post();
}

// The stored stamp decides, not a separate flag, so the button follows the application that is
// loaded. Without an open or filled table there is no consent; policy mode does not need it.
void TF_Unfalltarif::SetUebersichtEnabledByConsent()
{
    const MemTable& a = dm_unfalltarif->Formulardaten;
    const bool accepted = a.active() && !a.isEmpty() && !a.fieldByName(QStringLiteral("EinwilligErklAkzeptiertAm")).isNull();
    uiLeistungen->b_uebersicht->setEnabled(Policierung() || accepted);
}

void TF_Unfalltarif::ActivateMaskEdits(bool pAktive)
{
    // The mask checks what is typed from now on; a stored name stays as it is, even one
    // the mask would refuse.
    uiDruck->e_name->setRegExMask(pAktive ? NameMask() : QString());
}

}  // namespace zl24
