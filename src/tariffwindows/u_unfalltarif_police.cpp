// Accident window, policy mode: the page "Police", switching the mode on, loading an
// application or contract from the server under the edit lock, the corrections after a
// load, the load result, the policy buttons with the settlement period and their hidden
// reactivation, the work list of dynamic increases and the version history.
#include "tariffwindows/u_unfalltarif.h"
#include "tariffwindows/tarif_window_common.h"

#include "base/d_start.h"
#include "base/d_velmora.h"
#include "base/u_FtpComm.h"
#include "platform/format/format.h"
#include "platform/system/inputgate.h"
#include "platform/system/messages.h"
#include "platform/widgets/dbdatasource.h"
#include "platform/widgets/dbwidgets.h"
#include "platform/widgets/formbinder.h"
#include "records/u_antrag_history.h"
#include "shell/frame_guthaben.h"
#include "shell/frame_status.h"
#include "shell/u_inputpwd.h"
#include "shell/u_start.h"
#include "shell/u_updateDokument.h"
#include "tariffs/d_unfalltarif_util.h"
#include "tariffwindows/u_unfalltarif_police_util.h"

#include "ui_u_unfalltarif.h"
#include "ui_u_unfalltarif_druck.h"
#include "ui_u_unfalltarif_leistungen.h"
#include "ui_u_unfalltarif_police.h"
#include "ui_u_unfalltarif_uebersicht.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScopeGuard>
#include <QShortcut>
#include <QTabBar>

#include <cmath>
#include <memory>

namespace zl24 {

namespace {

using namespace police;

// Index of the policy page in cxPageControl1. It has to match the tab order of the form, because
// the page is shown, enabled and selected by this number.
constexpr int kPolicePage = 4;

QString Betrag(double v) { return FormatFloat(QStringLiteral("##,#00.00 €"), v); }

}  // namespace

// ---------------------------------------------------------------------------------------
// The page

void TF_Unfalltarif::SetUpPolicePage()
{
    Tdm_unfalltarif& m = *dm_unfalltarif;
    uiPolice = std::make_unique<Ui::UnfallPolicePage>();
    uiPolice->setupUi(ui->ts_Police);

    // Registers a table under a name in m_sources. BindForm further down is given m_sources, so a
    // source the page needs has to be added before that call.
    auto source = [this](const QString& name, MemTable* table) { return AddDataSource(m_sources, this, name, table); };
    dsMaklerPolicierung = source(QStringLiteral("MaklerPolicierung"), &m.Maklerdaten_Policierung);
    source(QStringLiteral("Tarif"), &m.lut_tarif);
    source(QStringLiteral("Risikotraeger"), &m.q_Risikotraeger);
    // These two lookup tables belong to m_start. Without it the page is still built, only these
    // two sources are left out.
    if (m_start) {
        source(QStringLiteral("Quelle"), &m_start->lut_Quelle);
        source(QStringLiteral("Ausfertigungsgrund"), &m_start->lut_Ausfertigungsgrund);
    }
    ApplyFormProperties(ui->ts_Police);
    // Binding problems are collected in m_bindingProblems, so one bad binding does not stop the
    // set-up of the rest of the page.
    m_bindingProblems << BindForm(ui->ts_Police, m_sources);

    Ui::UnfallPolicePage& u = *uiPolice;
    // The caption is what the user sees, the number is the item's value. CorrectDataAfterLoad
    // proposes 0.0 or 2.5 as the fee, so both have to stay in this list.
    for (const auto& [caption, value] : {std::pair{"0,00", 0.0}, std::pair{"2,50", 2.5}, std::pair{"5,00", 5.0},
                                         std::pair{"7,50", 7.5}, std::pair{"10,00", 10.0}})
        u.cb_AusfertigungGebuehr->addItem(QString::fromLatin1(caption), value);
    u.frameGuthaben->SetDataSet(&m.Formulardaten);
    u.frameStatus->SetDataSet(&m.Formulardaten);
    u.l_mischtarif->hide();
    u.shape_reaktivatePolicierung->hide();
    // The window filters the events of this shape and of the first-premium field itself. The shape
    // starts hidden; EnablePolicierungButtons shows it once the settlement period is over.
    u.shape_reaktivatePolicierung->installEventFilter(this);
    u.e_Erstbeitragbis->installEventFilter(this);
    u.l_DynamikDatum->hide();
    u.e_DynamikDatum->hide();
    u.l_erweiterterErstbeitrag->hide();
    u.b_AenderungAbAktivieren->hide();
    // Both prefix editors get the mask of the one on the print page, so they accept the same
    // input. uiDruck therefore has to be set up before this page.
    for (DbLineEdit* e : {uiDruck->e_Mitgliedsprefix, u.e_Mitgliedsprefix_pol})
        MitgliedsprefixEditor(e, uiDruck->e_Mitgliedsprefix->regExMask());

    // Ctrl+Alt+P anywhere in the window switches policy mode on.
    auto* key = new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_P), this);
    key->setObjectName(QStringLiteral("sc_policierung"));
    key->setContext(Qt::WidgetWithChildrenShortcut);
    // The details are asked for only if an application with a yearly total above 0 is in the
    // window. With no row, or with a total of 0, the mode is switched on without them.
    connect(key, &QShortcut::activated, this, [this] {
        RunHandler([this] {
            const MemTable& a = dm_unfalltarif->Formulardaten;
            ActivatePolicierung(HasRows(a) && a.fieldByName(QStringLiteral("GesamtsummeJahr")).asFloat() > 0);
        });
    });
    ConnectPolicePage();
}

// Wires the page once, after uiPolice is filled. A second call would connect everything again and
// each click would then run its handler twice. Buttons that work with the server go through
// RunOperation, the others through RunHandler.
void TF_Unfalltarif::ConnectPolicePage()
{
    Ui::UnfallPolicePage& u = *uiPolice;
    // The method pointer is captured by value, because the connection outlives this function and
    // its local variables.
    auto on = [this](QAbstractButton* b, void (TF_Unfalltarif::*f)()) {
        connect(b, &QAbstractButton::clicked, this, [this, f] { RunHandler([this, f] { (this->*f)(); }); });
    };
    // Server work: one at a time.
    auto operation = [this](QAbstractButton* b, void (TF_Unfalltarif::*f)()) {
        connect(b, &QAbstractButton::clicked, this, [this, f] { RunOperation(this, [this, f] { (this->*f)(); }); });
    };
    operation(u.b_speichern, &TF_Unfalltarif::SpeichernClick);
    operation(u.b_speichernBegleitschein, &TF_Unfalltarif::BegleitscheinClick);
    operation(u.b_policierung, &TF_Unfalltarif::PolicierungClick);
    operation(u.b_PoliceQuellSuchen, &TF_Unfalltarif::OpenFromPage);
    on(u.b_allePersonen, &TF_Unfalltarif::AllePersonenAuswaehlen);
    on(u.b_neueMitgliedsnummer, &TF_Unfalltarif::NeueMitgliedsnummer);
    on(u.b_kopiereMitgliedsnummer, &TF_Unfalltarif::MitgliedsnummerKopieren);
    connect(u.b_zurueck_police, &QPushButton::clicked, this, [this] { GoToPage(1); });
    connect(u.chk_keineAdresspruefung, &QCheckBox::toggled, this, [this] { KeineAdresspruefungChanged(); });
    connect(u.b_BruttoNeuBerechnen, &QPushButton::clicked, this, [this] {
        RunHandler([this] {
            // Text still pending in the editors goes into the record first; otherwise the
            // recalculation would use the old values.
            dsAntrag->updateRecord();
            dm_unfalltarif->RefreshAll();
        });
    });
    connect(u.b_AenderungAbAktivieren, &QPushButton::clicked, this, [this] {
        // Enabled before the focus is set, because Qt gives no focus to a disabled widget. The
        // release lasts until ShowVertragsBeginn sets the editor again from the reason of issue.
        uiPolice->e_AenderungAb->setEnabled(true);
        uiPolice->e_AenderungAb->setFocus();
        uiPolice->b_AenderungAbAktivieren->hide();
    });
    connect(u.e_AenderungAb, &DbLineEdit::valueWritten, this, [this] {
        RunHandler([this] {
            // The new date is posted before the recalculation, so that RefreshAll works on the
            // stored record and not on one that is still being edited.
            MemTable& a = dm_unfalltarif->Formulardaten;
            if (unfall::IsEditing(a))
                a.post();
            dm_unfalltarif->RefreshAll();
        });
    });
    connect(u.e_vertragsbeginn_pol, &DbLineEdit::exited, this, [this] {
        if (Int(dm_unfalltarif->Formulardaten, "Ausfertigungsgrund") > 1)
            Messages::ShowMessage(QStringLiteral("Sind Sie sich mit dem Datum sicher?"));
    });
    connect(u.lc_Tarif, &DbLookupComboBox::valueWritten, this, [this] {
        RunHandler([this] { TarifChanged(Int(dm_unfalltarif->Formulardaten, "TarifID")); });
    });
    // Broker number: leaving the editor or Enter.
    connect(u.e_VM_Nr_pol, &DbLineEdit::exited, this, [this] { RunHandler([this] { VermittlerNummerEingegeben(); }); });
    // The two signals are independent: a number confirmed with Enter can reach the handler again
    // when the editor is left.
    connect(u.e_VM_Nr_pol, &QLineEdit::returnPressed, this,
            [this] { RunHandler([this] { VermittlerNummerEingegeben(); }); });
    // First-premium date: the question when left, "Zurücksetzen" in its context menu and
    // in that of the manual main due date.
    connect(u.e_Erstbeitragbis, &DbLineEdit::exited, this, [this] { RunHandler([this] { ErstbeitragBisVerlassen(); }); });
    for (QWidget* w : {static_cast<QWidget*>(u.e_Erstbeitragbis), static_cast<QWidget*>(u.e_HauptfaelligkeitManuell)}) {
        auto* reset = new QAction(QStringLiteral("Zurücksetzen"), w);
        // The widget's name is part of the object name, so the two actions can be told apart when
        // searched by name.
        reset->setObjectName(QStringLiteral("act_zuruecksetzen_") + w->objectName());
        w->setContextMenuPolicy(Qt::ActionsContextMenu);
        w->addAction(reset);
        // Both menus lead to the same reset, which is not told from which of the two editors it
        // was called.
        connect(reset, &QAction::triggered, this, [this] { RunHandler([this] { ErstbeitragBisZuruecksetzen(); }); });
    }
    // A right click on the member number copies it.
    for (QWidget* w : {static_cast<QWidget*>(u.e_MitgliedsNr_pol), static_cast<QWidget*>(u.e_Mitgliedsprefix_pol)}) {
        // With this policy Qt emits customContextMenuRequested in place of opening the editor's
        // standard menu.
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this, [this] { MitgliedsnummerKopieren(); });
    }
}

// ---------------------------------------------------------------------------------------
// Switching policy mode on

void TF_Unfalltarif::Antrag_OpenPolicierung() { ActivatePolicierung(false); }

// Runs in three stages: login on the first call, the permission check on each call, then the
// switching itself. A refused login or a missing permission returns before anything in the window
// has changed, and m_policeTabShown stays false, so the next attempt asks for the login again. The
// part after the first-time block is repeated on each call and must therefore bear being run
// several times.
void TF_Unfalltarif::ActivatePolicierung(bool pShowDetails)
{
    Tdm_unfalltarif& m = *dm_unfalltarif;
    QTabWidget* pc = ui->cxPageControl1;
    const bool erstesMal = !m_policeTabShown;
    if (erstesMal && !ShowLogin(f_start ? static_cast<QWidget*>(f_start) : this))
        return;
    const MemTable& sb = m_start->Sachbearbeiter;
    // No clerk row, no such column and a flag that is not set all count as no permission.
    // findField is asked before fieldByName, so a missing column ends in the message below.
    if (!HasRows(sb) || !sb.findField(QStringLiteral("Zugriff_RN24")) ||
        !sb.fieldByName(QStringLiteral("Zugriff_RN24")).asBoolean()) {
        Messages::ShowMessage(QStringLiteral("Sie haben keine Berechtigung zur Policierung von RN24!"));
        return;
    }

    if (erstesMal) {
        if (f_start)
            UpdateDokumente(ufPolicierung, f_start);
        // The page starts without details and without a load result; ShowPolicierungState below
        // brings them in if the caller wants them.
        SetShowPolicierungDetails(false);
        SetShowPoliceSearchResult(psNone);
        pc->setTabVisible(kPolicePage, true);
        pc->setTabEnabled(kPolicePage, true);
        {
            // m_changingPage marks the index change as made by the code, and m_currentPage is set
            // by hand to match. The former flag value is put back, not simply false, so a page
            // change already under way keeps its mark.
            const bool was = m_changingPage;
            m_changingPage = true;
            pc->setCurrentIndex(kPolicePage);
            m_currentPage = kPolicePage;
            m_changingPage = was;
        }
        uiLeistungen->chk_GG_Manuell->show();
        uiLeistungen->p_deaktivierungen->show();
        uiDruck->b_antragPdf->setEnabled(false);
        uiDruck->b_antragUebermitteln->setEnabled(false);
        DbRadioGroup* anrede = uiDruck->rg_Anrede;
        // The salutation with value 5 is added only if the group does not have it yet, so it
        // cannot appear twice.
        bool vorhanden = false;
        for (int i = 0; i < anrede->itemCount(); ++i)
            vorhanden = vorhanden || anrede->itemValue(i).toInt() == 5;
        if (!vorhanden)
            anrede->addItem(QStringLiteral("Erben nach"), 5);
        // Set last in this block: if a step above throws, the next call goes through the
        // first-time set-up again.
        m_policeTabShown = true;
    }

    if (pShowDetails)
        ShowPolicierungState();

    // The boxes are found by the prefix of their object name across the whole window. A new box
    // with this prefix appears in policy mode without further code, and a renamed one no longer
    // does.
    for (QCheckBox* c : findChildren<QCheckBox*>())
        if (c->objectName().startsWith(QLatin1String("chk_abw_")))
            c->show();
    if (f_start)
        f_start->ShowAdministration();
    // The latest SEPA date is today. If Date() gives no usable value, Qt's own current date is
    // taken.
    uiPolice->e_SEPA_Datum->setMaximumDate(Date() > 0 ? ToQDate(Date()) : QDate::currentDate());
    uiLeistungen->e_vertragsbeginn->setMinimumDate(QDate());
    uiDruck->e_plz->setEditMask(QString());
    uiLeistungen->p_inaktiv->show();
    uiLeistungen->p_alter_monatlich->show();
    // Has to be set before PageChanging further down, which is meant to run with the mode already
    // on.
    m.PolicierungActivated = true;
    pc->setTabVisible(kPolicePage, true);
    pc->setTabEnabled(kPolicePage, true);
    uiLeistungen->IstAntragstellerTXT->show();
    uiUebersicht->p_uebersicht_AbbuchungAm->show();
    uiUebersicht->cb_AbbuchungTag->setEnabled(true);
    uiLeistungen->grb_variante->show();
    uiLeistungen->grb_variante_alt->show();
    uiLeistungen->p_gliedertaxe->show();
    uiLeistungen->p_grundinvaliditaetGliedertaxe->show();
    uiLeistungen->b_Zielpraemie->show();
    SetUebersichtEnabledByConsent();
    // The policy page became the current page before the mode was on: its page change
    // runs now, with the steps of policy mode, so that due dates and first premium show
    // at once.
    if (erstesMal)
        PageChanging(kPolicePage);

    // These lists and the question about dynamic increases come on each activation, not just the
    // first. The question is asked only if at least one increase is due.
    ShowAntragFehlendePolicen();
    ShowAntragDoppelteMitgliedsnummern();
    ShowAntragVMNrDifferenzen();
    if (m.GetAntragNotwendigeDynamisierung() > 0 &&
        Messages::Question(QStringLiteral("Es stehen Dynamiken an! Sollen diese angezeigt werden?")))
        ShowAntragNotwendigeDynamisierung();
}

// ---------------------------------------------------------------------------------------
// Load result, details, id label

void TF_Unfalltarif::SetShowPoliceSearchResult(TPoliceSearchResult pResult)
{
    // Green stands for psErfolgreich alone. psNone empties the label and the source field, while a
    // failure leaves the source field's text as it is.
    QLabel* l = uiPolice->l_loadResult;
    QLineEdit* quelle = uiPolice->e_PoliceQuell;
    const bool ok = pResult == psErfolgreich;
    const QString farbe = ok ? QStringLiteral("green") : QStringLiteral("red");
    if (pResult == psNone) {
        l->clear();
        quelle->clear();
    } else {
        l->setText(ok ? QStringLiteral("Erfolgreich.") : QStringLiteral("Fehler !"));
    }
    l->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(farbe));
    quelle->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; }").arg(farbe));
}

// Shows or hides the five detail areas together; ShowPolicierungState calls it with true once
// persons are loaded.
void TF_Unfalltarif::SetShowPolicierungDetails(bool pShow)
{
    Ui::UnfallPolicePage& u = *uiPolice;
    for (QWidget* w : {static_cast<QWidget*>(u.p_Berechnungen), static_cast<QWidget*>(u.gb_antragsquelle),
                       static_cast<QWidget*>(u.gb_abrechnung), static_cast<QWidget*>(u.gb_risikotraeger),
                       static_cast<QWidget*>(u.p_buttons)})
        w->setVisible(pShow);
    // Hiding the details also sets the source choice back. LoadAntragFromServer looks at
    // rb_quelle_policen before it starts the dynamic increase, so a load that brought no persons
    // does not start one.
    if (!pShow)
        u.rb_quelle_zl24->setChecked(true);
}

void TF_Unfalltarif::ShowPolicierungState()
{
    // The persons decide whether a load counts as successful: with no person row the details are
    // hidden and the result shows an error, even if the application itself has a row.
    const bool rows = HasRows(dm_unfalltarif->Personendaten);
    SetShowPolicierungDetails(rows);
    SetShowPoliceSearchResult(rows ? psErfolgreich : psFehler);
    EnablePolicierungButtons();
}

void TF_Unfalltarif::ShowAntragIDLabel()
{
    uiPolice->l_antragID->setText(QStringLiteral("ID ") + QString::number(dm_unfalltarif->CurAntragID));
}

// ---------------------------------------------------------------------------------------
// Opening from the page, work list, history

void TF_Unfalltarif::OpenFromPage()
{
    // The selection dialog comes in through a hook. If none is set, the button does nothing.
    const TModulRecordHooks& hooks = RecordHooks();
    if (!hooks.selectAntrag)
        return;
    // The radio buttons become the source number that LoadAntragFromServer expects: 0 for an
    // application, 1 for an imported one, 2 for a policy. With 2 the dialog gets 20 as its third
    // argument and AQ_ZL24 as the source, since only 1 uses the other source.
    const int wahl = uiPolice->rb_quelle_policen->isChecked() ? 2 : uiPolice->rb_quelle_mrmoney->isChecked() ? 1 : 0;
    const qint64 id = hooks.selectAntrag(mtRN24, 0, wahl == 2 ? 20 : 0, wahl == 1 ? AQ_MRMONEY : AQ_ZL24);
    // Input is released only after a complete load. LoadAntragFromServer also returns false if the
    // data arrived but a later step failed, and then the window keeps its state.
    if (id > 0 && LoadAntragFromServer(id, wahl))
        EnableEingabe(true);
}

void TF_Unfalltarif::ShowAntragNotwendigeDynamisierung()
{
    const TModulRecordHooks& hooks = RecordHooks();
    if (!hooks.selectAntrag)
        return;
    // Same dialog as in OpenFromPage, but with 2 as the second argument; the chosen contract is
    // loaded as a policy.
    const qint64 id = hooks.selectAntrag(mtRN24, 2, 20, AQ_ZL24);
    if (id > 0)
        LoadAntragFromServer(id, 2);
}

void TF_Unfalltarif::ShowAntragHistorie()
{
    Tdm_unfalltarif& m = *dm_unfalltarif;
    // The history belongs to one application, so an id must have been loaded first.
    if (m.CurAntragID <= 0) {
        Messages::ShowMessage(QStringLiteral("Es wurde noch kein Antrag geladen!"));
        return;
    }
    const qint64 id = ShowAntragHistory(m.CurAntragID);
    if (id > 0 && LoadAntragFromServer(id, 2)) {
        // An older version is shown, not edited: saving it would overwrite what came after.
        m.Schreibgeschuetzt = true;
        // The load has just set the buttons from its own lock result. They are worked out again
        // now that the read-only flag is set, which turns saving and issuing off.
        EnablePolicierungButtons();
        uiPolice->b_policierung->setEnabled(false);
    }
}

// ---------------------------------------------------------------------------------------
// Loading from the server

bool TF_Unfalltarif::LoadAndShowAntrag(qint64 pAntragID, double& pGesamtsummeZahlweise)
{
    // Fetches the data and fills tabs, pages and labels. Failures leave as exceptions, not as
    // false, and LoadAntragFromServer turns them into the message. pGesamtsummeZahlweise returns
    // the total as stored, for the later comparison with the recalculated one.
    Tdm_unfalltarif& m = *dm_unfalltarif;
    // Noted on the server before the data are fetched: if this fails, the module still holds the
    // former application.
    if (!m_start->SetLastOpenDate(pAntragID))
        throw DataError(QStringLiteral("Der Server hat das Öffnen nicht vermerkt."));
    // LoadFailed tells the user that the data shown are unchanged, so a failed module load must
    // leave the former tables in place.
    if (!m.LoadAntragFromServer(pAntragID, pGesamtsummeZahlweise))
        throw DataError(m.LetzterLadeFehler.isEmpty() ? QStringLiteral("Der Server hat den Antrag nicht vollständig geliefert.")
                                                      : m.LetzterLadeFehler);
    // The id belongs to the data now in the module.
    m.CurAntragID = pAntragID;

    // Person tabs and pages for the loaded persons.
    MemTable& p = m.Personendaten;
    QTabBar* tabs = uiLeistungen->cxTabControl1;
    {
        // Each removed or added tab can change the current index. Without the blocker the tab
        // handler would run while the tabs do not yet match the persons.
        const QSignalBlocker block(tabs);
        while (tabs->count() > 0)
            tabs->removeTab(0);
        // The bound editors do not follow the cursor during the loop. It goes back to the first
        // person before they are switched on again, so they show the person of tab 0.
        p.disableControls();
        for (p.first(); !p.eof(); p.next())
            tabs->addTab(p.fieldByName(QStringLiteral("Ueberschrift")).asString());
        p.first();
        p.enableControls();
        // Without persons there is no tab to select, hence -1.
        tabs->setCurrentIndex(tabs->count() > 0 ? 0 : -1);
    }
    QTabWidget* pc = ui->cxPageControl1;
    for (int i = 1; i <= 3; ++i)
        pc->setTabEnabled(i, true);
    UpdateNewTabButton();

    ShowPolicierungState();
    const MemTable& a = m.Formulardaten;
    // Id 4711 with order number A12 and member number 88 is shown as "4711 | A12 | 88".
    uiPolice->e_PoliceQuell->setText(QString::number(pAntragID) + QStringLiteral(" | ") + Text(a, "Auftragsnummer") +
                                     QStringLiteral(" | ") + Text(a, "MitgliedsNrGesamt"));
    const Field& am = a.fieldByName(QStringLiteral("Geoffnet_Am"));
    // If the opening time is null, only the name in brackets remains.
    uiPolice->frameStatus->l_zuletztGeoeffnet->setText(
        (am.isNull() ? QString() : am.asString()) + QStringLiteral(" [") + Text(a, "Geoffnet_Von") + QStringLiteral("]"));
    return true;
}

void TF_Unfalltarif::LoadFailed(qint64 pAntragID, const QString& pGrund)
{
    Messages::ShowMessage(QStringLiteral("Der Antrag %1 konnte nicht geladen werden: ").arg(pAntragID) + pGrund +
                          QStringLiteral("\nDie bisher angezeigten Daten bleiben unverändert."));
}

// Works in two stages with different outcomes on failure. If fetching fails, the former id is
// restored and the user is told. If a later step fails, the new data stay in the window, but
// read-only and without the edit lock. True is returned only when both stages are through.
bool TF_Unfalltarif::LoadAntragFromServer(qint64 pAntragID, int pQuelleAntrag)
{
    Tdm_unfalltarif& m = *dm_unfalltarif;
    // The messages shown during a load keep processing events, so a second load could be started
    // from them; m_laedt turns it away. This return comes before the guard below, so the running
    // load keeps its flags.
    if (pAntragID == 0 || m_laedt)
        return false;
    // The source number is also the index into the three waiting texts, so it must lie between 0
    // and 2.
    if (pQuelleAntrag < 0 || pQuelleAntrag > 2)
        return false;
    const qint64 alteId = m.CurAntragID;
    m_laedt = true;
    m.IsCalculateValues = false;
    m.IsLoading = true;
    bool geladen = false;
    // Runs on each way out from here on, early returns and failures included. Without it one
    // failed load would leave calculation switched off and block later loads through m_laedt.
    const auto fertig = qScopeGuard([&] {
        m.IsLoading = false;
        m.IsCalculateValues = true;
        m_laedt = false;
        HideWait();
    });

    double gespeichert = 0;
    // Declared outside the try blocks so that the second catch can hand the lock back. If the
    // failure came before the lock was requested, it still has its initial state there.
    TAntragSperre sperre;
    try {
        static const char* kWarten[] = {"Lade ZL24-Antrag", "Lade Mr. Money Antrag", "Lade Police"};
        ShowWait(QString::fromUtf8(kWarten[pQuelleAntrag]));
        geladen = LoadAndShowAntrag(pAntragID, gespeichert);
    } catch (const std::exception& e) {
        m.CurAntragID = alteId;
        LoadFailed(pAntragID, ErrorText(e));
        return false;
    }

    try {
        MemTable& a = m.Formulardaten;
        // Applications only; a policy skips this block. The risk carrier is set just for a Status
        // below 1, so one fixed later is kept.
        if (pQuelleAntrag == 0 || pQuelleAntrag == 1) {
            if (Int(a, "Status") < 1)
                m.SetRisikotrager();
            if (pQuelleAntrag == 1)
                m.MrMoneySucheBeruf();
            m.setMitgliedsnummerPraefix(true, false);
            if (pQuelleAntrag == 1) {
                const QString bemerkung = Text(a, "Bemerkung");
                if (!bemerkung.isEmpty())
                    ShowMessageForm(QStringLiteral("Interner Hinweis:\n\r") + bemerkung);
                m.CorrectDataMrMoney();
            }
            // Other processes of the policy holder: the loaded application is not one of them.
            m_start->ExistsAntragForVN(pAntragID, a, false);
        }

        // 1. Edit lock.
        sperre = AntragSperreUebernehmen(m.Server(), pAntragID, m_start->CurrentUser);
        // A lock that could not be had does not stop the load: the data are shown read-only and
        // step 11 gives the reason.
        m.Schreibgeschuetzt = sperre.schreibgeschuetzt;
        // 2. Corrections; 3. the dynamic increase of a policy of reason 1.
        CorrectDataAfterLoad();
        // Cleared on each load, or an increase calculated for an earlier contract would suppress
        // the check of the total in step 7.
        m_dynamikBerechnet = false;
        if (uiPolice->rb_quelle_policen->isChecked() && Int(a, "Ausfertigungsgrund") == 1)
            m_dynamikBerechnet = StartDynamisierung();
        // 4.
        m.IsLoading = false;
        // IsLoading is cleared just before, so from here on the changes are no longer treated as
        // part of the load.
        SomeFieldChanged();
        // 5. The dispatch rule once (issue fee by dispatch kind).
        if (pQuelleAntrag == 0 || pQuelleAntrag == 1) {
            Field& versand = a.fieldByName(QStringLiteral("IstPolicenversandPerEmail"));
            // The value is kept, cleared and written back. It ends up as it was, but the field has
            // really changed in between, and that is what sets off the rule tied to it.
            const QVariant v = versand.value();
            EnsureEdit(a);
            versand.clear();
            versand.setValue(v);
            a.post();
        }
        // 6.
        ShowVertragsBeginn();
        SetBenefitGroupVisibility();
        TarifartChanged(Int(a, "Tarifart"));
        GefahrengruppeChanged();
        m.CheckUeberschreitungAltergrenze();
        // Has to come before step 7, which reads the total that results from this recalculation.
        m.RefreshAll();
        // 7. The stored total against the recalculated one.
        if (pQuelleAntrag == 2 && !m_dynamikBerechnet) {
            // Compared in whole cents, so rounding noise gives no warning: 12.3400001 and 12.34
            // are both 1234, while 12.34 and 12.35 differ. After a dynamic increase a new total is
            // expected, so the check is left out.
            const double neu = a.fieldByName(QStringLiteral("GesamtsummeZahlweise")).asFloat();
            if (std::llround(neu * 100) != std::llround(gespeichert * 100))
                Messages::Warning(QStringLiteral("Achtung, der Gesamtbetrag (Zahlweise) hat sich von [") +
                                  Betrag(gespeichert) + QStringLiteral("] auf [") + Betrag(neu) +
                                  QStringLiteral("] geändert. Bitte prüfen!"));
        }
        // 8. The first active person.
        MemTable& p = m.Personendaten;
        // Inactive persons are passed over. If all are inactive, the cursor ends behind the last
        // one and goes back to the first.
        p.first();
        while (!p.eof() && p.fieldByName(QStringLiteral("IstInaktiv")).asBoolean())
            p.next();
        if (p.eof())
            p.first();
        {
            // recNo counts from 1 and the tabs from 0, so the third person is tab 2. This relies
            // on the tabs having been built in table order. The signal is blocked because the
            // cursor already stands on that person.
            const QSignalBlocker block(uiLeistungen->cxTabControl1);
            uiLeistungen->cxTabControl1->setCurrentIndex(p.recNo() - 1);
        }
        UpdateBruttoBoxes();
        ShowAntragIDLabel();
        // 9.
        if (Int(a, "IstStornierung") != 0)
            Messages::ShowMessage(QStringLiteral(
                "Achtung! Der Vertrag wurde bereits storniert / aufgehoben. Prüfen Sie den Vertragsstatus!"));
        // 10.
        ReadPersonArrays();
        // 11.
        if (m.Schreibgeschuetzt)
            Messages::ShowMessage(AntragSperreMeldung(sperre));
        // 12.
        EnablePolicierungButtons();
        return geladen;
    } catch (const std::exception& e) {
        // The data are in the window, but a step after the load failed: it stays read-only,
        // and the lock this load took goes back.
        AntragSperreFreigeben(m.Server(), pAntragID, sperre);
        m.Schreibgeschuetzt = true;
        EnablePolicierungButtons();
        Messages::ShowMessage(QStringLiteral("Fehler beim Laden des Antrages: ") + ErrorText(e) +
                              QStringLiteral("\nDer Vertrag kann nicht gespeichert werden."));
        return false;
    }
}

// Copies three values per person into arrays, where the first person by ID gets index 0.
// CorrectDataAfterLoad has renumbered the persons in table order before, so the index also matches
// the person tab. If the query gives no result, the arrays stay as they are.
void TF_Unfalltarif::ReadPersonArrays()
{
    Tdm_unfalltarif& m = *dm_unfalltarif;
    const std::unique_ptr<MemTable> r = m.query.select(
        QStringLiteral("SELECT Gefahrengruppe, IstInaktiv, ZusatzpaketPremium FROM Personendaten ORDER BY ID ASC;"));
    if (!r)
        return;
    int i = 0;
    for (r->first(); !r->eof(); r->next(), ++i) {
        Tdm_unfalltarif::SetArrayValue(m.GefahrenGruppen, i, r->field(0).asInteger());
        Tdm_unfalltarif::SetArrayValue(m.Inaktiv, i, r->field(1).asBoolean() ? 1 : 0);
        Tdm_unfalltarif::SetArrayValue(m.Varianten, i, r->field(2).asInteger());
    }
}

// ---------------------------------------------------------------------------------------
// Corrections after a load

void TF_Unfalltarif::CorrectDataAfterLoad()
{
    // Completes the loaded record in an order that matters: the tariff is settled before the rates
    // are loaded for it, and the broker flags are refreshed before the dispatch kind is derived
    // from them. If the rates cannot be loaded, the method stops there and none of the later
    // corrections is made.
    Tdm_unfalltarif& m = *dm_unfalltarif;
    MemTable& a = m.Formulardaten;
    MemTable& p = m.Personendaten;
    // Opens the record for editing if needed and writes one field. Posting is left to the end of a
    // group of steps, so several changes go into one post.
    auto set = [&a](const char* field, const QVariant& v) {
        EnsureEdit(a);
        a.fieldByName(QLatin1String(field)).setValue(v);
    };
    {
        // Keeps IsLoading set for this block only, whatever the caller had set before.
        unfall::FlagOn loading(m.IsLoading, true);
        // 1. The tariff of the reason of issue.
        if (Int(a, "TarifID") < 1) {
            MemTable& grund = m_start->lut_Ausfertigungsgrund;
            // The lookup table may be filtered so that the wanted reason is hidden. The filter is
            // lifted for the search and then put back as it was. If the reason is not found, the
            // tariff stays 0 and TarifID is not touched.
            const bool gefiltert = grund.filtered();
            grund.setFiltered(false);
            int tarif = 0;
            if (grund.locate(QStringLiteral("ID"), Int(a, "Ausfertigungsgrund")))
                tarif = Int(grund, "Tarif");
            grund.setFiltered(gefiltert);
            if (tarif > 0)
                set("TarifID", tarif);
        }
        // 2. An applicant of the standard variants keeps the first tariff.
        const int variante = m.CheckIstAntragstellerPremium();
        // With variant 0 or 1 a TarifID of 3 becomes 1, while 1 and 2 stay. Other variants keep
        // their tariff.
        if ((variante == 0 || variante == 1) && Int(a, "TarifID") > 2)
            set("TarifID", 1);
        if (unfall::IsEditing(a))
            a.post();
    }
    // 3. Rates.
    const Field& antragDatum = a.fieldByName(QStringLiteral("AntragDatum"));
    // The rates depend on the application date, with the present moment standing in for a missing
    // one. TarifID is read again here because the steps above may have changed it.
    if (!m.LoadLeistungenBeitrag(antragDatum.isNull() ? Now() : antragDatum.asDateTime(), Int(a, "TarifID"),
                                 m.CheckIstAntragstellerPremium())) {
        ShowMessageForm(QStringLiteral("Fehler beim Laden der Leistungen! Bitte starten Sie das Programm neu!"));
        return;
    }
    // 4. The broker flags from the web portal.
    MemTable& makler = m.Maklerdaten_Policierung;
    if (HasRows(makler)) {
        try {
            TDM_Velmora velmora;
            velmora.RefreshKennzeichenMaklerDataFromVelmara(Text(makler, "VM_Nr"), makler);
        } catch (const std::exception&) {
            // The flags stay as loaded.
        }
    }
    // 5. Dispatch kind and fee.
    if (Int(a, "IstPolicenversandPerEmail") == 0) {
        // Happens only while the dispatch kind is still 0, so a choice already made is kept.
        // Without a broker row, or without the broker's e-mail flag, it becomes 2.
        const bool perMail = HasRows(makler) && Int(makler, "Policenversand_Per_EMail") == 1;
        // Read before the dispatch kind is written, because that change can itself set the fee.
        // Asked afterwards, the field might no longer look empty.
        const bool gebuehrLeer = a.fieldByName(QStringLiteral("AusfertigungGebuehr")).isNull();
        set("IstPolicenversandPerEmail", perMail ? 1 : 2);
        // Only a missing fee is filled: 0.00 for e-mail, 2.50 otherwise. A fee of 0.00 already
        // stored is not null and stays.
        if (gebuehrLeer)
            set("AusfertigungGebuehr", perMail ? 0.0 : 2.5);
    }
    // 6. Defaults.
    if (a.fieldByName(QStringLiteral("SonstigeGebuehrenBeschriftung")).asString().isEmpty())
        set("SonstigeGebuehrenBeschriftung", QStringLiteral("Sonstige Gebühren"));
    if (a.fieldByName(QStringLiteral("BeitragsbefreieungArbeitslosigkeit")).isNull())
        set("BeitragsbefreieungArbeitslosigkeit", 0);
    // Only null is replaced, so a stored 0 days is kept. The value has to be there before the
    // deadline is worked out in step 7.
    if (a.fieldByName(QStringLiteral("UeberweisungBisTage")).isNull())
        set("UeberweisungBisTage", 14);
    // 7. Transfer deadline.
    EnsureEdit(a);
    // Gets the record itself to write the deadline into, which is why it is put into edit mode
    // just before.
    Tdm_start::CalcUeberweisungBis(a, m.GetAenderungAbDatum());
    // 8. SEPA date of an application.
    if (Int(a, "Status") == 0 && !antragDatum.isNull()) {
        // The SEPA date takes the day of the application without its time: 5 March, 14:30 becomes
        // 5 March.
        const TDateTime datum = antragDatum.asDateTime();
        const Field& sepa = a.fieldByName(QStringLiteral("SEPA_Datum"));
        if (sepa.isNull() || sepa.asDateTime() != datum)
            set("SEPA_Datum", DateOf(datum));
    }
    // 9. Salutation text.
    if (a.fieldByName(QStringLiteral("GeschlechtTmp")).asString().isEmpty())
        set("GeschlechtTmp", m.GetGeschlechtAntragsteller());
    if (unfall::IsEditing(a))
        a.post();
    // 10. Persons: numbered in table order, variant and Gliedertaxe completed.
    {
        unfall::FlagOn loading(m.IsLoading, true);
        // Ends an edit still open on the person table before the rows are renumbered and walked
        // through.
        p.checkBrowseMode();
        RenumberPersons();
        p.disableControls();
        for (p.first(); !p.eof(); p.next()) {
            Field& variante = p.fieldByName(QStringLiteral("ZusatzpaketPremium"));
            Field& gliedertaxe = p.fieldByName(QStringLiteral("verbessGliedertaxe"));
            const bool ohneVariante = variante.isNull();
            // All three conditions must hold: with gefahrengruppe 4 and variant 2, a Gliedertaxe
            // of 1 becomes 2, while with variant 1 it stays 1.
            const bool verbessert =
                Int(p, "gefahrengruppe") == 4 && variante.asInteger() > 1 && gliedertaxe.asInteger() == 1;
            // Persons that need no change are not put into edit mode, so nothing is posted for
            // them.
            if (!ohneVariante && !verbessert)
                continue;
            p.edit();
            if (ohneVariante)
                variante.setAsInteger(0);
            if (verbessert)
                gliedertaxe.setAsInteger(2);
            p.post();
        }
        p.first();
        p.enableControls();
    }
    // 11.
    m.query.execute(QStringLiteral("UPDATE Personendaten SET pol_abw_leistung_verbessGliedertaxeAlt = 0, "
                                "pol_abw_leistung_verbessGliedertaxe = 0"));
    // 12.
    ErstbeitragBisMarkieren();
    SomeFieldChanged();
    // The steps after this work with the current person, so the cursor is placed on the first one
    // again.
    p.first();
    m.BearbeiteMaklerKennzeichen(true);
    ShowPoliceFuerPerson();
    CheckVermittlerInaktiv();
    m_start->CheckAntragstellerInaktiv(a, false);
}

// ---------------------------------------------------------------------------------------
// Contract-start editors and policy buttons

void TF_Unfalltarif::ShowVertragsBeginn()
{
    // Outside policy mode the editors keep the state they have.
    if (!Policierung())
        return;
    // With reason 0 the contract start can be edited, and the change date is locked but can be
    // released by its button. With any other reason it is the reverse: the start is locked, the
    // change date open and the button hidden.
    const bool erstausfertigung = Int(dm_unfalltarif->Formulardaten, "Ausfertigungsgrund") == 0;
    uiPolice->e_vertragsbeginn_pol->setEnabled(erstausfertigung);
    uiLeistungen->e_vertragsbeginn->setEnabled(erstausfertigung);
    uiPolice->e_AenderungAb->setEnabled(!erstausfertigung);
    uiPolice->b_AenderungAbAktivieren->setVisible(erstausfertigung);
}

void TF_Unfalltarif::EnablePolicierungButtons()
{
    // Works out the button states afresh from the record, so it has to be called after each change
    // to the read-only flag, the persons or the status. The read-only flag comes first and ends
    // the method. The settlement period comes last and can only take permissions away.
    Tdm_unfalltarif& m = *dm_unfalltarif;
    const MemTable& a = m.Formulardaten;
    Ui::UnfallPolicePage& u = *uiPolice;
    if (!HasRows(a))
        return;
    // The risk carrier can be changed only as long as no member number has been given.
    u.lc_Risikotraeger->setEnabled(Text(a, "MitgliedsNr").isEmpty());
    u.shape_reaktivatePolicierung->hide();
    if (m.Schreibgeschuetzt) {
        for (QWidget* b : {u.b_speichern, u.b_policierung, u.b_speichernBegleitschein})
            b->setEnabled(false);
        return;
    }
    // Without persons the three buttons keep the state they had.
    if (HasRows(m.Personendaten)) {
        // Saving needs a Status of at least 10, issuing a member number and no mixed tariff. With
        // Status 12 and no member number, the user can save but not issue.
        u.b_speichern->setEnabled(Int(a, "Status") >= 10);
        const bool misch = m.CheckMischtarif();
        u.l_mischtarif->setVisible(misch);
        u.b_policierung->setEnabled(!misch && !Text(a, "MitgliedsNr").isEmpty());
        u.b_speichernBegleitschein->setEnabled(!misch);
    }
    // Concerns first issues whose Status is above 10; at exactly 10 the period is not checked.
    if (Int(a, "Ausfertigungsgrund") == 0 && Int(a, "Status") > 10) {
        TDateTime von = 0;
        TDateTime bis = 0;
        Tdm_start::GetAbrechnungszeitraum(a.fieldByName(QStringLiteral("vertragsbeginn")).asDateTime(), von, bis);
        // If the period ends on the 20th, issuing is still possible on that day and blocked from
        // the 21st. Plain saving is not affected; the shape now shown marks the blocked state.
        if (Date() > bis) {
            u.b_policierung->setEnabled(false);
            u.b_speichernBegleitschein->setEnabled(false);
            u.shape_reaktivatePolicierung->show();
        }
    }
}

void TF_Unfalltarif::ReaktivierungKlick()
{
    // There is nothing to reactivate while issuing is possible, so such clicks are not passed on
    // to m_reaktivierung.
    if (uiPolice->b_policierung->isEnabled())
        return;
    if (!m_reaktivierung.Klick())
        return;
    // The release changes only the two buttons, not the record. The next EnablePolicierungButtons
    // checks the period again and locks them if it is still over.
    if (FrageReaktivierungPolicierung()) {
        uiPolice->b_policierung->setEnabled(true);
        uiPolice->b_speichernBegleitschein->setEnabled(true);
    }
}

}  // namespace zl24
