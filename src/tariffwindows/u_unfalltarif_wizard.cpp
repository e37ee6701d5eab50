// Accident window: persons as tabs, navigation between the pages, page changes and the
// reactions to field changes of the application.
#include "tariffwindows/u_unfalltarif.h"

#include "base/d_start.h"
#include "platform/system/messages.h"
#include "platform/widgets/dbgrid.h"
#include "platform/widgets/dbwidgets.h"
#include "shell/frame_status.h"
#include "tariffs/d_unfalltarif_util.h"
#include "tariffwindows/u_unfalltarif_police_util.h"

#include "ui_u_unfalltarif.h"
#include "ui_u_unfalltarif_druck.h"
#include "ui_u_unfalltarif_leistungen.h"
#include "ui_u_unfalltarif_police.h"
#include "ui_u_unfalltarif_uebersicht.h"

#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QToolButton>

namespace zl24 {

namespace {
// UpdateBruttoBoxes also uses this limit to look up the premium boxes by number. The message in
// AddPersonTab spells out the 6 itself, so both have to change together.
constexpr int kMaxPersonen = 6;
// Index of the policy page. The other pages appear below as bare numbers: 1 holds the person tabs,
// 2 the overview grid and 3 the application.
constexpr int kPolicePage = 4;


int Int(const MemTable& t, const char* name) { return t.fieldByName(QString::fromLatin1(name)).asInteger(); }
}  // namespace

// ---------------------------------------------------------------------------------------
// A fresh application

void TF_Unfalltarif::InitNeuerAntrag()
{
    Tdm_unfalltarif& m = *dm_unfalltarif;
    QTabWidget* pc = ui->cxPageControl1;
    pc->setTabEnabled(1, true);
    // Pages 2 and 3 stay locked until BtnUebersicht and BtnZumAntrag open them through GoToPage.
    pc->setTabEnabled(2, false);
    pc->setTabEnabled(3, false);
    {
        // PageChanging returns at once while this flag is set, so m_currentPage has to be set by
        // hand here. The former value is put back instead of false, so a page change that is
        // already running keeps its guard.
        const bool was = m_changingPage;
        m_changingPage = true;
        pc->setCurrentIndex(0);
        m_currentPage = 0;
        m_changingPage = was;
    }
    m.CurAntragID = 0;
    uiPolice->frameStatus->l_zuletztGeoeffnet->clear();
    m.initFormular();

    MemTable& p = m.Personendaten;
    // The overview page puts a filter on the persons, so it is taken off before the table is
    // emptied and refilled.
    p.setFiltered(false);
    p.emptyTable();
    tableInsert = true;
    p.append();
    // The -1 means that there is no earlier person whose variant could be taken over;
    // NewPersonVariante returns the same value for an empty table.
    m.initPerson(true, -1);
    p.post();
    tableInsert = false;

    QTabBar* tabs = uiLeistungen->cxTabControl1;
    // The blocker lives until the end of the method. No tab signal gets out while the tabs are
    // removed and rebuilt, which is why the buttons are set and PersonChanged is called directly
    // below.
    const QSignalBlocker block(tabs);
    while (tabs->count() > 0)
        tabs->removeTab(0);
    tabs->addTab(p.fieldByName(QStringLiteral("Ueberschrift")).asString());
    tabs->setCurrentIndex(0);
    tabs->setMinimumHeight(tabs->sizeHint().height());
    uiLeistungen->b_AdresseUebernehmen->setEnabled(false);
    uiLeistungen->b_LeistungenUebernehmen->setEnabled(false);
    UpdateBruttoBoxes();
    UpdateNewTabButton();
    ShowAntragIDLabel();
    ShowVertragsBeginn();
    // The details and the load result of the previous record go with it.
    if (pc->isTabEnabled(kPolicePage)) {
        SetShowPolicierungDetails(false);
        SetShowPoliceSearchResult(psNone);
    }
    SetUebersichtEnabledByConsent();
    SomeFieldChanged();
    PersonChanged();
}

// ---------------------------------------------------------------------------------------
// Persons as tabs

int TF_Unfalltarif::NewPersonVariante()
{
    // Groups 1 to 3 pass on the current person's own variant. Example for a senior: with groups 4,
    // 2, 5 and person 3 current, the loop skips person 1 and takes the variant of person 2. With
    // groups 4, 5 and person 2 current nothing matches, and person 1 supplies it.
    MemTable& p = dm_unfalltarif->Personendaten;
    if (p.isEmpty())
        return -1;
    const int current = p.recNo();
    const int g = Int(p, "gefahrengruppe");
    if (g >= 1 && g <= 3)
        return Int(p, "ZusatzpaketPremium");
    // Senior groups take the variant of the first person of groups 1 to 3 up to the
    // current one, else that of the first person.
    int variante = -1;
    p.disableControls();
    for (p.first(); !p.eof() && p.recNo() <= current; p.next()) {
        const int gg = Int(p, "gefahrengruppe");
        if (gg >= 1 && gg <= 3) {
            variante = Int(p, "ZusatzpaketPremium");
            break;
        }
    }
    if (variante < 0) {
        p.first();
        variante = Int(p, "ZusatzpaketPremium");
    }
    // The loop has moved the cursor, so the current person is restored before the controls are
    // switched on again.
    p.setRecNo(current);
    p.enableControls();
    return variante;
}

void TF_Unfalltarif::AddPersonTab()
{
    Tdm_unfalltarif& m = *dm_unfalltarif;
    MemTable& p = m.Personendaten;
    QTabBar* tabs = uiLeistungen->cxTabControl1;
    if (tabs->count() >= kMaxPersonen) {
        ShowMessageForm(QStringLiteral("Es können maximal 6 Personen hinzugefügt werden!"));
        return;
    }
    // If the pending input cannot be written, the method stops before a person or tab has been
    // added.
    if (!dsPersonen->updateRecord())
        return;
    if (unfall::IsEditing(p))
        p.post();
    // This has to come before append(), which makes the new record the current one.
    // NewPersonVariante starts from the person who was current until now.
    const int variante = NewPersonVariante();
    p.append();
    m.initPerson(true, variante);
    p.post();
    // The new record is already current, so the tab bar is kept silent while it catches up. The
    // steps that PersonTabChanged would do for the buttons and for PersonChanged follow here
    // directly.
    const QSignalBlocker block(tabs);
    const int index = tabs->addTab(p.fieldByName(QStringLiteral("Ueberschrift")).asString());
    tabs->setCurrentIndex(index);
    uiLeistungen->b_AdresseUebernehmen->setEnabled(index > 0);
    uiLeistungen->b_LeistungenUebernehmen->setEnabled(index > 0);
    UpdateBruttoBoxes();
    UpdateNewTabButton();
    PersonChanged();
}

void TF_Unfalltarif::ClosePersonTab(int index)
{
    Tdm_unfalltarif& m = *dm_unfalltarif;
    MemTable& p = m.Personendaten;
    QTabBar* tabs = uiLeistungen->cxTabControl1;
    if (tabs->count() <= 1) {
        ShowMessageForm(QStringLiteral("Es muss min. eine Person versichert werden!"));
        return;
    }
    if (!ShowMessageFormQuestion(QStringLiteral("Soll diese Person wirklich gelöscht werden?")))
        return;
    // An open edit is discarded here, whereas AddPersonTab posts it, so that the cursor can move
    // to the person to be deleted.
    if (unfall::IsEditing(p))
        p.cancel();
    // Tabs count from 0 and records from 1, so tab 2 belongs to record 3. This holds only while
    // tabs and records are in the same order.
    p.setRecNo(index + 1);
    p.deleteRecord();
    {
        // Removing the tab may change the current index. The signal is held back so that
        // PersonTabChanged runs just once, at the end, after the persons have been renumbered.
        const QSignalBlocker block(tabs);
        tabs->removeTab(index);
    }
    RenumberPersons();
    UpdateNewTabButton();
    UpdateBruttoBoxes();
    PersonTabChanged(tabs->currentIndex());
}

void TF_Unfalltarif::RenumberPersons()
{
    // Gives the persons gapless numbers in record order. After person 2 of 3 is deleted, the
    // former person 3 gets ID 2 and the heading "Person 2", and the tab captions follow from the
    // headings.
    MemTable& p = dm_unfalltarif->Personendaten;
    const int current = p.recNo();
    p.disableControls();
    int nr = 0;
    for (p.first(); !p.eof(); p.next()) {
        ++nr;
        p.edit();
        p.fieldByName(QStringLiteral("ID")).setAsInteger(nr);
        p.fieldByName(QStringLiteral("Ueberschrift")).setValue(QStringLiteral("Person %1").arg(nr));
        p.post();
    }
    // The remembered position can lie beyond the end after a deletion: position 3 with 2 records
    // left becomes 2.
    if (current > 0)
        p.setRecNo(std::min(current, p.recordCount()));
    p.enableControls();
    RefreshTabCaptions();
}

void TF_Unfalltarif::RefreshTabCaptions()
{
    MemTable& p = dm_unfalltarif->Personendaten;
    QTabBar* tabs = uiLeistungen->cxTabControl1;
    const int current = p.recNo();
    p.disableControls();
    // The loop runs over records and tabs side by side and ends with the shorter of the two, so a
    // difference in their numbers does no harm to the index.
    int i = 0;
    for (p.first(); !p.eof() && i < tabs->count(); p.next(), ++i)
        tabs->setTabText(i, p.fieldByName(QStringLiteral("Ueberschrift")).asString());
    if (current > 0)
        p.setRecNo(current);
    p.enableControls();
}

void TF_Unfalltarif::PersonTabChanged(int index)
{
    Tdm_unfalltarif& m = *dm_unfalltarif;
    MemTable& p = m.Personendaten;
    // QTabBar reports the index -1 when it has no tab. While a record is loading, the tab change
    // is ignored altogether.
    if (m.IsLoading || index < 0 || p.isEmpty())
        return;
    if (!dsPersonen->updateRecord())
        return;
    if (unfall::IsEditing(p))
        p.post();
    p.setRecNo(index + 1);
    // The reactions below run inside an edit that is cancelled afterwards, so field values they
    // set and do not post are dropped. Merely looking at another person is not meant to change the
    // record. The state is tested again before the cancel because a reaction may have ended the
    // edit.
    p.edit();
    printVertrag = true;
    GefahrengruppeChanged();
    m.GebursdatumChanged();
    m.SetSorglospaketFilter();
    if (unfall::IsEditing(p))
        p.cancel();
    printVertrag = false;
    EnableEingabeByGrundinvaliditaet();
    uiLeistungen->b_AdresseUebernehmen->setEnabled(index > 0);
    uiLeistungen->b_LeistungenUebernehmen->setEnabled(index > 0);
    PersonChanged();
}

void TF_Unfalltarif::UpdateBruttoBoxes()
{
    const int n = dm_unfalltarif->Personendaten.recordCount();
    for (int i = 1; i <= kMaxPersonen; ++i) {
        // The boxes are found by their object names, e_BruttoPerson1 to e_BruttoPerson6, so
        // renaming one in the form detaches it without an error. With three persons, boxes 1 to 3
        // are shown.
        auto* box = findChild<QLineEdit*>(QStringLiteral("e_BruttoPerson%1").arg(i));
        if (!box)
            continue;
        box->setVisible(i <= n);
    }
}

void TF_Unfalltarif::UpdateNewTabButton()
{
    uiLeistungen->b_neuePerson->setEnabled(uiLeistungen->cxTabControl1->count() < kMaxPersonen);
}

// ---------------------------------------------------------------------------------------
// Navigation

void TF_Unfalltarif::GoToPage(int index)
{
    // The page stays enabled after the visit, so the user can return to it by its tab until
    // InitNeuerAntrag locks it again.
    ui->cxPageControl1->setTabEnabled(index, true);
    ui->cxPageControl1->setCurrentIndex(index);
}

void TF_Unfalltarif::BtnWeiter()
{
    ui->cxPageControl1->setTabEnabled(1, true);
    GoToPage(1);
}

void TF_Unfalltarif::BtnUebersicht()
{
    Tdm_unfalltarif& m = *dm_unfalltarif;
    if (!dsPersonen->updateRecord() || !dsAntrag->updateRecord())
        return;
    if (unfall::IsEditing(m.Personendaten))
        m.Personendaten.post();
    // Mixed variant classes end the method completely, so neither the health questions nor the
    // policy details are reached.
    if (m.VariantenklassenGemischt()) {
        ShowMessageForm(QStringLiteral("Alle Personen müssen entweder die Variante [Standard] oder "
                                       "[Exclusiv/Premium] verwenden!"));
        return;
    }
    // A failed check only keeps the overview from opening; the steps below still run. The names
    // are checked only once the check of the beneficiaries has passed.
    if (m.BezugsrechtCheck() && m.PersonenNamenCheck())
        GoToPage(2);
    if (m.CheckGesundheitsfragen() == 0) {
        uiDruck->b_GesundheitsfragenDownload->hide();
    } else {
        const QString text = QStringLiteral("Einige Personen haben einen Mitwirkungsanteil von 100% und müssen daher die "
                                            "Gesundheitsfragen ausfüllen.") +
                             QStringLiteral("\n\r") +
                             QStringLiteral("Im Antragsprozess können Sie diese zusammen mit dem Antrag "
                                            "(verpflichtende Upload-Funktion) an uns übermitteln.");
        uiDruck->b_GesundheitsfragenDownload->show();
        // The button Yes carries the caption "Download", and only this answer opens the document.
        // Where ShowAllowed() is false the dialog is skipped, but the download button on the print
        // page is still shown.
        if (ShowAllowed() &&
            Messages::DlgWithCaptions(text, MsgType::Information, {MsgButton::Ok, MsgButton::Yes},
                                      {QStringLiteral("Ok"), QStringLiteral("Download")}) == MsgButton::Yes)
            OpenDocumentByParameter(QStringLiteral("URL_RN24_Gesundheitsfragen"));
    }
    // In policy mode the policy details: an application entered by hand reaches its
    // policy buttons this way, whether or not the overview was shown.
    if (Policierung())
        SetShowPolicierungDetails(true);
}

void TF_Unfalltarif::BtnZumAntrag()
{
    Tdm_unfalltarif& m = *dm_unfalltarif;
    if (!m.CheckAllePersonenKalkuliert()) {
        ShowMessageForm(QStringLiteral("Einige Personen wurden noch nicht kalkuliert!"));
        return;
    }
    // This is a separate condition: a total of 0 or less stops here even if every person counts as
    // calculated.
    if (m.Formulardaten.fieldByName(QStringLiteral("GesamtsummeJahr")).asFloat() <= 0) {
        ShowMessageForm(QStringLiteral("Sie müssen den Beitrag zunächst kalkulieren!"));
        return;
    }
    m.CheckAntragsstellerAlsVP1();
    GoToPage(3);
}

void TF_Unfalltarif::PageChanging(int newIndex)
{
    // The setCurrentIndex call further down would lead back into this method; the flag ends such a
    // nested call at once. The scope guard clears it on each way out, including the early return.
    if (m_changingPage)
        return;
    Tdm_unfalltarif& m = *dm_unfalltarif;
    m_changingPage = true;
    const auto done = qScopeGuard([this] { m_changingPage = false; });
    QTabWidget* pc = ui->cxPageControl1;
    // Unlike in BtnUebersicht, a false result does not stop anything here; the page change goes
    // on.
    dsPersonen->updateRecord();
    dsAntrag->updateRecord();
    if (unfall::IsEditing(m.Personendaten))
        m.Personendaten.post();

    // The overview can also be reached by its tab, past the button, so the beneficiaries are
    // checked here again. On failure the user lands on page 1 and everything below is skipped.
    if (newIndex == 2 && !m.BezugsrechtCheck()) {
        pc->setCurrentIndex(1);
        m_currentPage = 1;
        return;
    }
    m_currentPage = newIndex;
    if (newIndex > 1)
        CheckDynamisierungErlaubt();
    if (newIndex == 2 || newIndex == 4) {
        // The application is refreshed only if at least one sum differs from 0; a fresh
        // application without sums is left alone.
        bool any = false;
        for (double s : m.Summen)
            any = any || s != 0;
        if (any)
            m.RefreshAntrag();
    }
    m.setMitgliedsnummerPraefix(true, false);
    if (Policierung()) {
        ErstbeitragBisMarkieren();
        if (newIndex == kPolicePage) {
            EnablePolicierungButtons();
            ShowPoliceFuerPerson();
            MemTable& a = m.Formulardaten;
            // The record has to be in edit state before the due dates are written into it, and
            // posted before RefreshAntrag works with it.
            police::EnsureEdit(a);
            m_start->CalcFaelligkeiten(a, true);
            if (unfall::IsEditing(a))
                a.post();
            m.RefreshAntrag();
        }
    }

    MemTable& p = m.Personendaten;
    DbVerticalGrid* grid = uiUebersicht->grid_uebersicht;
    if (newIndex == 2) {
        // The grid is detached while the filter changes and attached again once the filtered list
        // of active persons is complete.
        grid->setDataSource(nullptr);
        p.setFilter(QStringLiteral("(IstInaktiv IS NULL) OR (IstInaktiv = 0)"));
        p.setFiltered(true);
        p.refresh();
        grid->setDataSource(dsPersonen);
    } else {
        // Off its page the overview follows no change of the persons.
        grid->setDataSource(nullptr);
        // Tab indices, UpdateBruttoBoxes and RenumberPersons rely on the full list of persons, so
        // the filter must not outlast the overview page.
        if (p.filtered())
            p.setFiltered(false);
    }
    // The current person may have changed while another page was open. The tab follows the record
    // here, and the blocked signal keeps this from counting as a change of person.
    if (newIndex == 1 && p.recNo() > 0) {
        QTabBar* tabs = uiLeistungen->cxTabControl1;
        const QSignalBlocker block(tabs);
        tabs->setCurrentIndex(p.recNo() - 1);
    }
}

void TF_Unfalltarif::SetZahlweise(int pZahlweise)
{
    MemTable& a = dm_unfalltarif->Formulardaten;
    if (!a.active() || a.isEmpty())
        return;
    // An edit that is already open is continued, so the post below also saves its other pending
    // changes.
    if (!unfall::IsEditing(a))
        a.edit();
    a.fieldByName(QStringLiteral("Zahlweise")).setAsInteger(pZahlweise);
    a.post();
}

// ---------------------------------------------------------------------------------------
// Field reactions

void TF_Unfalltarif::SomeFieldChanged()
{
    Tdm_unfalltarif& m = *dm_unfalltarif;
    MemTable& a = m.Formulardaten;
    if (m.IsLoading || !a.active() || a.isEmpty())
        return;
    uiDruck->rg_VorversicherungNichtZahlung->setEnabled(true);

    DbRadioGroup* zahlweise = uiUebersicht->rg_Zahlweise;
    DbRadioGroup* zahlart = uiDruck->rg_Zahlart;
    // Zahlart 1 and Zahlweise 4 exclude each other. If both are set, Zahlweise gives way and
    // becomes 1. The next test reads the field again, so the order of the two blocks decides which
    // of the values wins.
    const bool ueberweisung = Int(a, "Zahlart") == 1;
    uiDruck->e_kontoinhaber->setEnabled(!ueberweisung);
    uiDruck->e_iban->setEnabled(!ueberweisung);
    zahlweise->setItemEnabled(3, !ueberweisung);
    if (ueberweisung && Int(a, "Zahlweise") == 4)
        WriteAntrag(QStringLiteral("Zahlweise"), 1);
    if (Int(a, "Zahlweise") == 4) {
        zahlart->setItemEnabled(0, false);
        // The test keeps repeated calls from opening an edit again once the value is 2.
        if (Int(a, "Zahlart") != 2) {
            // Left in edit state: the next post takes it with the rest of the change.
            if (!unfall::IsEditing(a))
                a.edit();
            a.fieldByName(QStringLiteral("Zahlart")).setAsInteger(2);
        }
    } else {
        zahlart->setItemEnabled(0, true);
    }
    const bool aenderung = Int(a, "Antragsart") != 1;
    uiDruck->e_Mitgliedsprefix->setEnabled(aenderung);
    uiDruck->e_MitgliedsNr->setEnabled(aenderung);

    // For a company (Geschlecht 3) first name and date of birth are hidden together with their
    // labels.
    const bool firma = Int(a, "Geschlecht") == 3;
    for (QWidget* w : {static_cast<QWidget*>(uiDruck->e_vorname), static_cast<QWidget*>(uiDruck->l_vorname),
                       static_cast<QWidget*>(uiDruck->e_geburtsdatum), static_cast<QWidget*>(uiDruck->l_geburtsdatum)})
        w->setVisible(!firma);

    EnableBezugsrechtGeburtsdatum();

    TframeStatus* status = uiPolice->frameStatus;
    status->p_policen_versand->setVisible(Int(a, "IstPolicenversandPerEmail") == 1);
    status->p_policen_druck->setVisible(!a.fieldByName(QStringLiteral("PoliceGedrucktAm")).isNull());
}

void TF_Unfalltarif::PersonChanged()
{
    if (dm_unfalltarif->IsLoading)
        return;
    // These steps depend on the current person, so each method above that changes the person ends
    // with this call, after the cursor is in place.
    SetBenefitGroupVisibility();
    EnableBezugsrechtGeburtsdatum();
    GGManuellChanged();
    if (Policierung())
        EnablePolicierungButtons();
}

}  // namespace zl24
