// Household and liability window base: policy mode. Entering it, loading a record under
// the edit lock with the repairs, the buttons of the policy page, the reactivation of a
// first issue, saving with the accompanying letter, the policy issue and the history.
#include "tariffwindows/u_kxwd_tarif_base.h"

#include "base/d_velmora.h"
#include "platform/format/format.h"
#include "platform/system/messages.h"
#include "platform/widgets/dbdatasource.h"
#include "platform/widgets/dbwidgets.h"
#include "records/u_antrag_history.h"
#include "records/u_antrag_search.h"
#include "records/u_email_daten.h"
#include "records/u_email_eingangsbestaetigung.h"
#include "records/u_email_policierung.h"
#include "shell/frame_status.h"
#include "shell/u_inputpwd.h"
#include "shell/u_start.h"
#include "shell/u_updateDokument.h"
#include "tariffwindows/tarif_window_police.h"

#include "ui_u_kxwd_druck.h"
#include "ui_u_kxwd_police.h"
#include "ui_u_kxwd_tarif.h"
#include "ui_u_kxwd_uebersicht.h"

#include <QApplication>
#include <QClipboard>
#include <QScopeGuard>
#include <QTabWidget>

namespace zl24 {

namespace {

// The function-local static is built on first use, so SetLogin works however early it is called.
// One hook serves every window; while it is empty, ActivatePolicierung falls back to ShowLogin.
TF_KXWDTarifBase::Login& LoginHook()
{
    static TF_KXWDTarifBase::Login login;
    return login;
}

// A closed or empty table gives an empty string, so callers can test a field without checking for
// a record first. Because of the trim, a field holding only blanks counts as empty too.
QString Text(const MemTable& t, const char* field)
{
    if (!t.active() || t.isEmpty())
        return QString();
    return t.fieldByName(QString::fromLatin1(field)).asString().trimmed();
}

// Returns 0 without a record, which callers cannot tell from a stored 0. ShowVertragsBeginn, for
// example, treats "no record" like a first issue.
int Int(const MemTable& t, const char* field)
{
    if (!t.active() || t.isEmpty())
        return 0;
    return t.fieldByName(QString::fromLatin1(field)).asInteger();
}

double Float(const MemTable& t, const char* field)
{
    if (!t.active() || t.isEmpty())
        return 0;
    return t.fieldByName(QString::fromLatin1(field)).asFloat();
}

bool Editing(const MemTable& t) { return t.state() == TableState::Edit || t.state() == TableState::Insert; }

// Tables that are closed or merely browsing are left alone, so this can be called before any check
// or save without knowing whether the clerk changed something.
void PostIfEditing(MemTable& t)
{
    if (t.active() && Editing(t))
        t.post();
}

// Value of pQuelleAntrag for a policy. It equals the item index of rbHochladenAus, because
// OpenRecord passes that index straight on, and must agree with case 2 of the switch in
// LoadAntragFromServer.
constexpr int kQuellePolice = 2;

}  // namespace

void TF_KXWDTarifBase::SetLogin(Login login) { LoginHook() = std::move(login); }

// ---------------------------------------------------------------------------------------
// Entering policy mode

void TF_KXWDTarifBase::PostPendingEdits()
{
    // The data sources come first: their updateRecord brings typed text into the tables, and only
    // then can the posts include it. A source the window has not added is looked up as null and
    // skipped.
    TKXWDTarifBase& m = *m_dm;
    if (auto* s = Source(QStringLiteral("Leistungen")))
        s->updateRecord();
    if (auto* s = Source(QStringLiteral("Antrag")))
        s->updateRecord();
    PostIfEditing(m.q_leistungen);
    PostIfEditing(m.q_antrag);
}

void TF_KXWDTarifBase::PolicierungShortcut()
{
    // Posting first makes the yearly total below reflect the last input. A total above 0 opens the
    // policy page with its details; with 0 or no record, the first entry leaves the detail panels
    // hidden.
    PostPendingEdits();
    ActivatePolicierung(Float(m_dm->q_antrag, "GesamtsummeJahr") > 0);
}

// Entering is split in two: login and one-time setup run only on the first entry, while the right
// check and everything after the setup run on each call, so the shortcut can be used again. The
// details are shown only if pShowDetails is set.
void TF_KXWDTarifBase::ActivatePolicierung(bool pShowDetails)
{
    TKXWDTarifBase& m = *m_dm;
    QTabWidget* pc = ui->PC_Main;
    // The visibility of tab 4 is the marker for "already entered". It is set only near the end, so
    // after a refused login or a missing right the next attempt asks for the login again.
    const bool first = !pc->isTabVisible(4);
    if (first) {
        const bool loggedIn = LoginHook() ? LoginHook()(this) : ShowLogin(this);
        if (!loggedIn)
            return;
    }
    // The right is a flag field of the clerk's record named after the product, e.g. "Zugriff_KX24"
    // for a kurz of "KX24". Without m_start there is no clerk to ask, and entry is refused.
    const QString recht = QStringLiteral("Zugriff_") + m_produkt.kurz;
    if (!m_start || !FieldFlag(&m_start->Sachbearbeiter, recht.toLatin1().constData())) {
        ShowMessageForm(QStringLiteral("Sie haben keine Berechtigung zur Policierung von %1!").arg(m_produkt.kurz));
        return;
    }
    if (first) {
        // This block must run once only: addItem would append a second "Erben nach" on each
        // further entry, and the reset of the search result would wipe the state of a loaded
        // record.
        UpdateDokumente(ufPolicierung, f_start);
        SetShowPolicierungDetails(false);
        SetShowPoliceSearchResult(psNone);
        uiDruck->b_antragPdf->setEnabled(false);
        uiDruck->b_antragUebermitteln->setEnabled(false);
        uiDruck->cxDBE_Anrede->addItem(QStringLiteral("Erben nach"), 5);
        uiPolice->e_pol_Anrede->addItem(QStringLiteral("Erben nach"), 5);
    }
    // Must follow the first-entry block, whose reset hides the details and clears the search
    // result.
    if (pShowDetails)
        ShowPolicierungState();
    ShowAbweichungen(true);
    if (f_start)
        f_start->ShowAdministration();
    // The upper limit is the day of this call; it is renewed when policy mode is entered again.
    uiPolice->e_SEPA_Datum->setMaximumDate(QDate::currentDate());
    // The contract start belongs to the product's page, so it is looked up by name and may be
    // absent. Year 100 in practice removes the lower limit, which lets old contracts be shown and
    // edited.
    if (auto* vb = findChild<DbDateEdit*>(QStringLiteral("e_vertragsbeginn")))
        vb->setMinimumDate(QDate(100, 1, 1));
    uiUebersicht->chk_MindestpraemieDeaktiviert->show();
    if (auto* plz = findChild<DbLineEdit*>(QStringLiteral("e_plz")))
        plz->setEditMask(QString());
    // Policierung() reads this flag, and ShowVertragsBeginn and ShowAntragID act on it, while
    // other steps test the visibility of tab 4. Both have to be switched together.
    m.PolicierungActivated = true;
    pc->setTabVisible(4, true);
    pc->setTabEnabled(4, true);
    uiUebersicht->p_AbbuchungTag->show();
    uiUebersicht->cb_AbbuchungTag->setEnabled(true);
    if (m_produkt.policierungUebersicht) {
        if (QWidget* alt = P(QStringLiteral("grb_variante_alt")))
            alt->show();
        ShowEinwilligungserklaerungWeiterButton();
    }
    // The lists come up on each activation, not just the first one.
    if (m_produkt.arbeitslisten) {
        ShowAntragFehlendePolicen();
        ShowAntragDoppelteMitgliedsnummern();
        ShowAntragVMNrDifferenzen();
    }
}

// The marks are found by their name prefix on both tabs, so a new deviation mark needs only a name
// starting with "chk_abw_" to be shown and hidden with the others.
void TF_KXWDTarifBase::ShowAbweichungen(bool pVisible)
{
    ShowCheckBoxesByPrefix(ui->ts_leistungen, QStringLiteral("chk_abw_"), pVisible);
    ShowCheckBoxesByPrefix(ui->ts_uebersicht, QStringLiteral("chk_abw_"), pVisible);
}

// ---------------------------------------------------------------------------------------
// Opening and loading

void TF_KXWDTarifBase::OpenRecord()
{
    // With nothing selected the index is -1, which qMax turns into 0, the ZL24 application. Index
    // 1 searches with type 0 in AQ_MRMONEY, index 2 with type 20 in AQ_ZL24, and index 0 with type
    // 0 in AQ_ZL24.
    const int quelle = qMax(0, uiPolice->rbHochladenAus->itemIndex());
    const int typ = quelle == kQuellePolice ? 20 : 0;
    const TAntragQuelle q = quelle == 1 ? AQ_MRMONEY : AQ_ZL24;
    // An id of 0 or less loads nothing, and the record on screen stays as it is.
    const qint64 id = SelectAntrag(m_produkt.typ, ASM_NORMAL, typ, q);
    if (id > 0)
        LoadAntragFromServer(id, quelle);
}

// Locks the record named by CurAntragID, so the id of the newly loaded data must be set before.
// The caller keeps the returned lock, because it needs it to give the lock back if the rest of the
// load fails.
TAntragSperre TF_KXWDTarifBase::TakeLock()
{
    TKXWDTarifBase& m = *m_dm;
    // Cleared first so that holder and message of the previous record cannot be shown for this
    // one.
    m_lockUser.clear();
    m_lockMessage.clear();
    // Without m_start there is no server to lock on, so the record is read-only. The message stays
    // empty, and RefuseReadOnly then composes its own.
    if (!m_start) {
        m.Schreibgeschuetzt = true;
        return {true, QString(), QString(), false};
    }
    // Every branch sets the flag: the user's own lock counts as free, any failure as taken.
    const TAntragSperre sperre = AntragSperreUebernehmen(m_start->Server(), m.CurAntragID, m_start->CurrentUser);
    m.Schreibgeschuetzt = sperre.schreibgeschuetzt;
    m_lockUser = sperre.inhaber;
    if (sperre.schreibgeschuetzt)
        m_lockMessage = AntragSperreMeldung(sperre);
    return sperre;
}

// Works in two stages. The first fetches the data; if it fails before any were taken, the old
// record is kept with its id and lock state. The second locks, repairs and displays the new
// record; if it fails, the record stays visible but read-only. The result is true only when both
// stages succeed.
bool TF_KXWDTarifBase::LoadAntragFromServer(qint64 pAntragID, int pQuelleAntrag)
{
    TF_Modul::LoadAntragFromServer(pAntragID, pQuelleAntrag);
    if (pAntragID == 0)
        return false;
    TKXWDTarifBase& m = *m_dm;
    // Kept for the failure path below, which has to restore the id, the read-only flag and both
    // lock texts together; a mix of two records would save or lock under the wrong id.
    const qint64 previousID = m.CurAntragID;
    const bool previousReadOnly = m.Schreibgeschuetzt;
    const QString previousLockUser = m_lockUser;
    const QString previousLockMessage = m_lockMessage;
    // Calculation is off and loading is flagged while the tables are being replaced and repaired.
    // The guard sets both back on each way out, to fixed values and not to those found here.
    m.IsCalculateValues = false;
    m.IsLoading = true;
    const auto restore = qScopeGuard([&m] {
        m.IsLoading = false;
        m.IsCalculateValues = true;
    });

    bool loaded = false;
    // Separates a failure before the data were replaced from one after it. LoadAndShowAntrag sets
    // it right after the module has loaded, so an exception in its display steps no longer leads
    // to the restore below.
    m_dataTaken = false;
    QString grund;
    try {
        switch (pQuelleAntrag) {
        case 0: {
            // The scope sits inside the case, so the wait message is gone before any failure
            // message appears, also when the load throws.
            WaitScope wait(*this, QStringLiteral("Lade ZL24-Antrag"));
            loaded = LoadAndShowAntrag(pAntragID);
            // Other processes of the policy holder: the loaded application is not one of them.
            if (loaded && m_start)
                m_start->ExistsAntragForVN(pAntragID, m.q_antrag, false);
            break;
        }
        case 1: {
            WaitScope wait(*this, QStringLiteral("Lade Mr. Money Antrag"));
            loaded = LoadAndShowAntrag(pAntragID);
            if (loaded) {
                const QString bemerkung = Text(m.q_antrag, "Bemerkung");
                if (!bemerkung.isEmpty())
                    ShowMessageForm(QStringLiteral("Interner Hinweis:\n\r") + bemerkung);
                // Runs on the loaded record of this source only, and before the search for other
                // processes of the policy holder, which gets the same row.
                m.CorrectDataMrMoney();
                if (m_start)
                    m_start->ExistsAntragForVN(pAntragID, m.q_antrag, false);
            }
            break;
        }
        case 2: {
            WaitScope wait(*this, QStringLiteral("Lade Police"));
            loaded = LoadAndShowAntrag(pAntragID);
            break;
        }
        // An unknown source leaves loaded and m_dataTaken false and so ends in the "konnte nicht
        // geladen werden" message with the old record kept.
        default: break;
        }
    } catch (const std::exception& e) {
        grund = QStringLiteral(": ") + ErrorText(e);
    }
    // The text of an exception takes precedence over the module's own error. With "Timeout" as the
    // reason and id 4711 the message reads "Der Vorgang 4711 konnte nicht geladen werden:
    // Timeout." followed by the note about the unchanged data.
    if (!loaded && grund.isEmpty() && !m.LetzterLadeFehler.isEmpty())
        grund = QStringLiteral(": ") + m.LetzterLadeFehler;
    // Once data have been taken, the previous record is gone from the tables and there is nothing
    // to go back to. The code then carries on below, with loaded still false for the caller.
    if (!loaded && !m_dataTaken) {
        // Nothing of the record was taken: the one on screen keeps its id and lock state.
        m.CurAntragID = previousID;
        // Restoring the flag is enough for the lock: TakeLock has not run yet for the new id, so
        // the lock of the record on screen was not touched.
        m.Schreibgeschuetzt = previousReadOnly;
        m_lockUser = previousLockUser;
        m_lockMessage = previousLockMessage;
        ShowMessageForm(QStringLiteral("Der Vorgang %1 konnte nicht geladen werden").arg(pAntragID) + grund +
                        QStringLiteral(".\nDie bisher angezeigten Daten bleiben unverändert."));
        EnablePolicierungButtons();
        ShowAntragID();
        return false;
    }
    // Declared outside the try so that the handler can release exactly what TakeLock returned.
    TAntragSperre sperre;
    try {
        WaitScope wait(*this, QStringLiteral("Bearbeite Vertrag"));
        // The lock comes before the repairs because it sets Schreibgeschuetzt, which
        // EnablePolicierungButtons reads while CorrectDataAfterLoad is running.
        sperre = TakeLock();
        CorrectDataAfterLoad();
        m.RefreshAll();
        if (pQuelleAntrag == kQuellePolice) {
            // m_geladeneGesamtsumme is the total LoadAndShowAntrag got from the server; the field
            // is read after the repairs and RefreshAll. The tolerance ignores floating-point
            // noise: 100.00 against 100.001 is silent, while 100.00 against 100.01 is reported.
            const double gespeichert = m_geladeneGesamtsumme;
            const double neu = Float(m.q_antrag, "GesamtsummeZahlweise");
            if (qAbs(gespeichert - neu) > 0.004)
                ShowMessageForm(QStringLiteral("Achtung, der Gesamtbetrag (Zahlweise) hat sich von [") +
                                FormatFloat(QStringLiteral("##,#00.00 €"), gespeichert) + QStringLiteral("] auf [") +
                                FormatFloat(QStringLiteral("##,#00.00 €"), neu) +
                                QStringLiteral("] geändert. Bitte prüfen!"));
        }
        ShowVertragsBeginn();
        KxShowLeistungen(true);
        AfterRatesChanged();
        ShowAntragID();
        // A cancelled contract is only announced; it stays loaded, and the buttons follow the
        // usual rules.
        if (Int(m.q_antrag, "IstStornierung") != 0)
            ShowMessageForm(QStringLiteral("Achtung! Der Vertrag wurde bereits storniert / aufgehoben. Prüfen Sie den "
                                           "Vertragsstatus!"));
    } catch (const std::exception& e) {
        // The record is shown as far as it got, read-only: the lock this load took goes back.
        if (m_start)
            AntragSperreFreigeben(m_start->Server(), pAntragID, sperre);
        // Makes RefuseReadOnly stop saving, letter and issue for this half-prepared record, and
        // makes the button update below disable them.
        m.Schreibgeschuetzt = true;
        // Emptied so that the lock message below does not follow the error message. RefuseReadOnly
        // then falls back to a text built from m_lockUser.
        m_lockMessage.clear();
        loaded = false;
        ShowMessageForm(QStringLiteral("Fehler beim Laden des Vorgangs: ") + ErrorText(e) +
                        QStringLiteral("\nDer Vorgang kann nicht gespeichert werden."));
    }
    // Ended here and not only by the guard, so the message box and the button update below no
    // longer run as part of a load. IsCalculateValues stays off until the function returns.
    m.IsLoading = false;
    // Shown last, when the wait message is gone and the record is already visible.
    if (m.Schreibgeschuetzt && !m_lockMessage.isEmpty())
        ShowMessageForm(m_lockMessage);
    // Needed again although the repairs already called it, since the error handler may have made
    // the record read-only in the meantime.
    EnablePolicierungButtons();
    return loaded;
}

bool TF_KXWDTarifBase::LoadAndShowAntrag(qint64 pAntragID)
{
    TKXWDTarifBase& m = *m_dm;
    // Comes before anything local is changed: if the server does not accept the opening, the
    // record on screen is still intact and m_dataTaken stays false.
    if (!m_start || !m_start->SetLastOpenDate(pAntragID))
        return false;
    // A local variable receives the total, so a failed load does not overwrite the stored total of
    // the record still on screen.
    double gesamt = 0;
    if (!m.LoadAntragFromServer(pAntragID, gesamt))
        return false;
    m_geladeneGesamtsumme = gesamt;
    // The id belongs to the data only now that they are loaded.
    m.CurAntragID = pAntragID;
    m_dataTaken = true;
    // Reached only with the new id and data in place, because it unlocks the pages and updates the
    // policy page from them.
    ApplyAfterUpload();
    ShowPolicierungState();
    // Shows id, order number and full member number, e.g. "4711 | 88 | 123". ShowPolicierungState
    // has only coloured this field; the text is set here.
    uiPolice->e_PoliceQuell->setText(QString::number(pAntragID) + QStringLiteral(" | ") +
                                     Text(m.q_antrag, "Auftragsnummer") + QStringLiteral(" | ") +
                                     Text(m.q_antrag, "MitgliedsNrGesamt"));
    const Field& am = m.q_antrag.fieldByName(QStringLiteral("Geoffnet_Am"));
    // A null date leaves the part before the bracket empty, so only the name in brackets remains.
    uiPolice->frameStatus->l_zuletztGeoeffnet->setText(
        (am.isNull() ? QString() : am.displayText()) + QStringLiteral(" [") + Text(m.q_antrag, "Geoffnet_Von") +
        QStringLiteral("]"));
    return true;
}

void TF_KXWDTarifBase::ApplyAfterUpload()
{
    TKXWDTarifBase& m = *m_dm;
    // Re-reads the row before the pages are opened, so that they start from its current values.
    m.q_antrag.refresh();
    QTabWidget* pc = ui->PC_Main;
    for (int i = 1; i <= 3; ++i)
        pc->setTabEnabled(i, true);
    // Page 4 is touched only after policy mode was entered, since its tab is invisible until then.
    if (pc->isTabVisible(4)) {
        pc->setTabEnabled(4, true);
        ShowPolicierungState();
    }
}

// ---------------------------------------------------------------------------------------
// Repairs after a load

void TF_KXWDTarifBase::CorrectDataAfterLoad()
{
    TKXWDTarifBase& m = *m_dm;
    MemTable& a = m.q_antrag;
    MemTable& l = m.q_leistungen;
    // Without a record there is nothing to repair, and the field accesses below would have no row
    // to work on.
    if (!a.active() || a.isEmpty())
        return;
    // 1. tariff
    if (Int(a, "TarifID") < 1)
        WriteField(a, QStringLiteral("TarifID"), m.StandardTarifID);
    // 2. rates valid on the application date
    const TDateTime datum = a.fieldByName(QStringLiteral("AntragDatum")).isNull()
                                ? Now()
                                : a.fieldByName(QStringLiteral("AntragDatum")).asDateTime();
    // A record without an application date gets the rates of the current moment. A failure ends
    // the repairs here, so steps 3 to 13 do not run; it is reported by message, not by an
    // exception.
    if (!LoadRates(datum, Int(a, "TarifID"))) {
        ShowMessageForm(QStringLiteral("Fehler beim Laden der Leistungen! Bitte starten Sie das Programm neu!"));
        return;
    }
    // 3. whole living area (the product's repairs)
    a.refresh();
    // The number tells the product at which point of the sequence it is called; step 11 uses the
    // same hook. The preceding refresh lets it work on the current row.
    ProductRepairs(3);
    // 4. broker flags from the web portal
    if (m.Maklerdaten_Policierung.active() && !m.Maklerdaten_Policierung.isEmpty()) {
        // Caught here so that an unreachable portal does not fail the whole load. Step 5 then
        // works with the broker flags already in the table.
        try {
            TDM_Velmora velmora;
            velmora.RefreshKennzeichenMaklerDataFromVelmara(Text(m.Maklerdaten_Policierung, "VM_Nr"),
                                                            m.Maklerdaten_Policierung);
        } catch (const std::exception& e) {
            ShowMessageForm(QStringLiteral("Fehler beim Lesen der Maklerkennzeichen: ") + ErrorText(e));
        }
    }
    // The row stays in edit state from here to the post in step 13, because the steps between set
    // fields directly. Taking out this call or posting early would leave them writing to a row
    // that is not being edited.
    EnsureEditing(a);
    // 5. policy dispatch and fee
    if (Int(a, "IstPolicenversandPerEmail") == 0) {
        // 0 means not yet decided; 1 is dispatch by e-mail, 2 any other way. With the broker flag
        // at 1 the record gets 1 and a fee of 0; otherwise it gets 2 and a fee of 2.50. A fee
        // already entered, say 5.00, is kept, and a decided record is not touched at all.
        const bool perMail = Int(m.Maklerdaten_Policierung, "Policenversand_Per_EMail") == 1;
        a.fieldByName(QStringLiteral("IstPolicenversandPerEmail")).setAsInteger(perMail ? 1 : 2);
        Field& fee = a.fieldByName(QStringLiteral("AusfertigungGebuehr"));
        if (fee.isNull() || fee.asFloat() == 0)
            fee.setAsFloat(perMail ? 0.0 : 2.5);
    }
    // 6. days until transfer
    if (a.fieldByName(QStringLiteral("UeberweisungBisTage")).isNull())
        a.fieldByName(QStringLiteral("UeberweisungBisTage")).setAsInteger(14);
    // 7. transfer date
    Tdm_start::CalcUeberweisungBis(a, m.GetAenderungAbDatum());
    // 8. SEPA date of an application
    Field& antragDatum = a.fieldByName(QStringLiteral("AntragDatum"));
    // Applies to Status 0 only, so the SEPA date of a record further on is not moved. The time of
    // day is dropped: an application made at 14:30 gives the same day at 00:00.
    Field& sepa = a.fieldByName(QStringLiteral("SEPA_Datum"));
    if (!antragDatum.isNull() && Int(a, "Status") == 0 &&
        (sepa.isNull() || sepa.asDateTime() != antragDatum.asDateTime()))
        sepa.setAsDateTime(DateOf(antragDatum.asDateTime()));
    // 9. captions
    if (Text(a, "SonstigeGebuehrenBeschriftung").isEmpty())
        a.fieldByName(QStringLiteral("SonstigeGebuehrenBeschriftung")).setValue(QStringLiteral("Sonstige Gebühren"));
    if (Text(a, "RisikozuschlagBeschriftung").isEmpty())
        a.fieldByName(QStringLiteral("RisikozuschlagBeschriftung")).setValue(QStringLiteral("Risikozuschlag"));
    // 10. IBAN in groups of four
    const QString iban = Text(a, "iban");
    // 22 characters is the length of a German IBAN without blanks. The loop cuts at 0, 4, 8, 12,
    // 16 and 20, giving five groups of four and one of two, 27 characters in all. A grouped IBAN
    // therefore no longer matches on the next load and is not split twice.
    if (iban.size() == 22) {
        QString grouped;
        for (int i = 0; i < iban.size(); i += 4)
            grouped += (i ? QStringLiteral(" ") : QString()) + iban.mid(i, 4);
        a.fieldByName(QStringLiteral("iban")).setValue(grouped);
    } else if (iban != a.fieldByName(QStringLiteral("iban")).asString()) {
        // Other lengths are not grouped. They are written back only when trimming removed
        // something.
        a.fieldByName(QStringLiteral("iban")).setValue(iban);
    }
    // 11. tariff zones (product)
    ProductRepairs(11);
    // 12. salutation text
    if (Text(a, "GeschlechtTmp").isEmpty())
        a.fieldByName(QStringLiteral("GeschlechtTmp")).setValue(m.GetGeschlechtAntragsteller());
    // 13.
    PostIfEditing(a);
    // The row has been posted by now, so the display and button updates that follow read its final
    // values.
    ShowErweiterterErstbeitrag();
    RefreshAfterLoad();
    EnablePolicierungButtons();
    l.refresh();
    m.BearbeiteMaklerKennzeichen();
    m.CheckZahlweiseMindestbetrag();
    CheckVermittlerInaktiv();
    // With false the result is ignored and the record can still be viewed. SaveBegleitschein and
    // BtnPolicierung pass true and stop when the applicant is reported.
    if (m_start)
        m_start->CheckAntragstellerInaktiv(a, false);
}

void TF_KXWDTarifBase::CheckVermittlerInaktiv()
{
    // Only informs the clerk; no button or flag is changed here.
    const MemTable& mk = m_dm->Maklerdaten_Policierung;
    if (mk.active() && !mk.isEmpty() && mk.fieldByName(QStringLiteral("IstInaktiv")).asBoolean())
        ShowMessageForm(QStringLiteral("Vermittler inaktiv. Keine Antragsannahme möglich!"));
}

// ---------------------------------------------------------------------------------------
// Policy page state

void TF_KXWDTarifBase::ShowPolicierungState()
{
    // The benefit row decides, not the application row: without one the page hides its details and
    // shows the red failure state.
    const bool rows = m_dm->q_leistungen.active() && m_dm->q_leistungen.recordCount() > 0;
    SetShowPolicierungDetails(rows);
    SetShowPoliceSearchResult(rows ? psErfolg : psFehler);
    EnablePolicierungButtons();
}

void TF_KXWDTarifBase::SetShowPolicierungDetails(bool pShow)
{
    for (QWidget* w : {uiPolice->p_main, uiPolice->p_quelle, uiPolice->p_buttons, uiPolice->p_abrechnung})
        w->setVisible(pShow);
    // Hiding the details also puts the source selection back to 0, so the next search starts with
    // ZL24 applications.
    if (!pShow)
        uiPolice->rbHochladenAus->setEditValue(0);
}

void TF_KXWDTarifBase::SetShowPoliceSearchResult(TPoliceSearchResult r)
{
    QLabel* l = uiPolice->l_loadResult;
    QLineEdit* e = uiPolice->e_PoliceQuell;
    // Only psNone empties the source field. The two other results recolour it and leave its text,
    // which LoadAndShowAntrag writes separately.
    switch (r) {
    case psNone:
        l->clear();
        e->clear();
        e->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid red; }"));
        break;
    case psErfolg:
        l->setText(QStringLiteral("Erfolgreich."));
        l->setStyleSheet(QStringLiteral("color: green;"));
        e->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid green; color: green; }"));
        break;
    case psFehler:
        l->setText(QStringLiteral("Fehler !"));
        l->setStyleSheet(QStringLiteral("color: red;"));
        e->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid red; color: red; }"));
        break;
    }
}

// Works out all three buttons and the mark afresh from the record, so it must be called after each
// change of status, member number or read-only flag. It also takes back a release given by
// ReaktivierungClick if the billing period is still over.
void TF_KXWDTarifBase::EnablePolicierungButtons()
{
    TKXWDTarifBase& m = *m_dm;
    const MemTable& a = m.q_antrag;
    QPushButton* save = uiPolice->b_save;
    QPushButton* pol = uiPolice->b_Policierung;
    QPushButton* letter = uiPolice->b_Begleitschein;
    QWidget* mark = uiPolice->shape_reaktivatePolicierung;
    if (m.Schreibgeschuetzt) {
        save->setEnabled(false);
        pol->setEnabled(false);
        letter->setEnabled(false);
        mark->hide();
        return;
    }
    mark->hide();
    if (m.q_leistungen.active() && m.q_leistungen.recordCount() > 0) {
        // Plain saving needs Status 10, which printing the letter sets. A new application with
        // Status 0 therefore offers only the letter, and issuing needs the member number that the
        // same step assigns.
        save->setEnabled(Int(a, "Status") >= 10);
        pol->setEnabled(!Text(a, "MitgliedsNr").isEmpty());
        letter->setEnabled(true);
    } else {
        save->setEnabled(false);
        pol->setEnabled(false);
        letter->setEnabled(false);
    }
    // A first issue beyond Status 10 is closed once its billing period is over. Both sides are cut
    // to whole days, so the last day of the period still counts as open and the mark appears on
    // the day after.
    if (Int(a, "Ausfertigungsgrund") == 0 && Int(a, "Status") > 10 && !a.fieldByName(QStringLiteral("vertragsbeginn")).isNull()) {
        TDateTime von = 0, bis = 0;
        Tdm_start::GetAbrechnungszeitraum(a.fieldByName(QStringLiteral("vertragsbeginn")).asDateTime(), von, bis);
        if (DateOf(Now()) > DateOf(bis)) {
            pol->setEnabled(false);
            letter->setEnabled(false);
            mark->show();
        }
    }
}

void TF_KXWDTarifBase::ReaktivierungClick()
{
    // The mark reacts only while issuing is disabled, and not on a read-only record, which no
    // number of clicks may unlock.
    if (uiPolice->b_Policierung->isEnabled() || m_dm->Schreibgeschuetzt)
        return;
    // One whole second or more since the previous click starts the count again.
    const bool dritter = m_klicks.Klick();
    // These two fields only mirror the click state for derived windows; the decision itself rests
    // on m_klicks.
    iCountActivateClicks = m_klicks.Anzahl();
    dtLastActivateClick = Now();
    if (dritter && FrageReaktivierungPolicierung()) {
        // The release lasts until the next EnablePolicierungButtons, which both the letter and the
        // issue call when they finish, so each reactivation covers one action.
        uiPolice->b_Policierung->setEnabled(true);
        uiPolice->b_Begleitschein->setEnabled(true);
    }
}

void TF_KXWDTarifBase::ShowVertragsBeginn()
{
    if (!Policierung())
        return;
    // A first issue has an editable contract start and a locked change date; any other reason
    // reverses this. The button to unlock the change date appears only for a first issue.
    const bool erst = Int(m_dm->q_antrag, "Ausfertigungsgrund") == 0;
    if (auto* vb = findChild<DbDateEdit*>(QStringLiteral("e_vertragsbeginn")))
        vb->setEditorReadOnly(!erst);
    uiPolice->e_AenderungAb->setEditorReadOnly(erst);
    uiPolice->b_AenderungAbAnpassen->setVisible(erst);
}

void TF_KXWDTarifBase::AenderungAbFreigeben()
{
    // A temporary release: the next ShowVertragsBeginn locks the date again for a first issue and
    // brings the button back.
    uiPolice->e_AenderungAb->setEditorReadOnly(false);
    uiPolice->e_AenderungAb->setFocus();
    uiPolice->b_AenderungAbAnpassen->hide();
}

void TF_KXWDTarifBase::ShowErweiterterErstbeitrag()
{
    TKXWDTarifBase& m = *m_dm;
    // The record is checked before the module is asked, so an empty window hides the label.
    uiPolice->l_ErweiterterErstbeitrag->setVisible(m.q_antrag.active() && !m.q_antrag.isEmpty() &&
                                                   m.GetErweiterterErstbeitrag());
    const bool manuell = m.q_antrag.active() && !m.q_antrag.isEmpty() &&
                         m.q_antrag.fieldByName(QStringLiteral("ErstbeitragBisManualChanged")).asBoolean();
    // The thick red frame marks a date entered by hand, as recorded in
    // ErstbeitragBisManualChanged.
    uiPolice->e_Erstbeitragbis->setStyleSheet(manuell ? QStringLiteral("QLineEdit { border: 3px solid red; }")
                                                      : QStringLiteral("QLineEdit { border: 1px solid black; }"));
}

void TF_KXWDTarifBase::ErstbeitragBisEdited()
{
    MemTable& a = m_dm->q_antrag;
    const QVariant jetzt = a.fieldByName(QStringLiteral("Erstbeitragbis")).value();
    switch (ErstbeitragBisEingabe(m_erstbeitragBisVorher, jetzt)) {
    case TErstbeitragBisEingabe::Unveraendert:
        return;
    case TErstbeitragBisEingabe::Zuruecknehmen:
        // Puts the remembered date back and leaves the manual flag as it was.
        WriteField(a, QStringLiteral("Erstbeitragbis"), m_erstbeitragBisVorher);
        return;
    case TErstbeitragBisEingabe::Manuell:
        break;
    }
    // The accepted entry becomes the comparison value, so the next edit is judged against it and
    // not against the older date.
    m_erstbeitragBisVorher = jetzt;
    WriteField(a, QStringLiteral("ErstbeitragBisManualChanged"), true);
    ShowErweiterterErstbeitrag();
}

void TF_KXWDTarifBase::ResetErstbeitragBis()
{
    TKXWDTarifBase& m = *m_dm;
    // Cleared before the recalculation, which receives the same row and should no longer find the
    // date marked as manual.
    WriteField(m.q_antrag, QStringLiteral("ErstbeitragBisManualChanged"), false);
    if (m_start)
        m_start->CalcFaelligkeiten(m.q_antrag, true);
    m.RefreshAntrag();
    // Taken after the refresh, so that the recalculated date and not the manual one is the base
    // for judging the next entry.
    m_erstbeitragBisVorher = m.q_antrag.fieldByName(QStringLiteral("Erstbeitragbis")).value();
    ShowErweiterterErstbeitrag();
}

void TF_KXWDTarifBase::ShowAntragID()
{
    uiPolice->l_antragID->setText(QStringLiteral("ID ") + QString::number(m_dm->CurAntragID));
    // The application buttons of page 3 do not belong to policy mode. Loading, saving and issuing
    // end up here, which disables them again whatever enabled them in between.
    if (Policierung()) {
        uiDruck->b_antragPdf->setEnabled(false);
        uiDruck->b_antragUebermitteln->setEnabled(false);
    }
}

// ---------------------------------------------------------------------------------------
// Controls of the policy page

void TF_KXWDTarifBase::NeueMitgliedsnummer()
{
    if (RefuseReadOnly())
        return;
    if (ShowMessageFormQuestion(QStringLiteral("Möchten Sie wirklich eine neue Mitgliedsnummer vergeben?")))
        m_dm->Set_New_Mitgliedsnummer();
}

void TF_KXWDTarifBase::CopyMitgliedsnummer()
{
    // Without a loaded record this puts an empty text on the clipboard.
    QApplication::clipboard()->setText(Text(m_dm->q_antrag, "MitgliedsNrGesamt"));
}

void TF_KXWDTarifBase::MaklerVmNrChanged()
{
    TKXWDTarifBase& m = *m_dm;
    const QString vm = uiPolice->e_makler_VM_Nr->text().trimmed();
    if (vm.isEmpty())
        return;
    TDM_Velmora velmora;
    bool ok = false;
    // A failing query is treated like an unknown number: the clerk gets the same message, and the
    // follow-up steps are left out.
    try {
        ok = velmora.GetMaklerDataFromVelmara(vm, m.Maklerdaten_Policierung);
    } catch (const std::exception&) {
        ok = false;
    }
    if (ok) {
        m.BearbeiteMaklerKennzeichen();
        CheckVermittlerInaktiv();
    } else {
        ShowMessageForm(QStringLiteral("Es konnten keine Maklerdaten gefunden werden!"));
    }
}

bool TF_KXWDTarifBase::RefuseReadOnly()
{
    // True means the caller must stop; the clerk has then already been told why.
    if (!m_dm->Schreibgeschuetzt)
        return false;
    // Used when no lock message exists, as after a failed load or without m_start. The text is
    // then built from the known holder, if there is one, and "keine Sperre".
    TAntragSperre sperre;
    sperre.inhaber = m_lockUser;
    sperre.fehler = QStringLiteral("keine Sperre");
    ShowMessageForm(m_lockMessage.isEmpty() ? AntragSperreMeldung(sperre) : m_lockMessage);
    return true;
}

// ---------------------------------------------------------------------------------------
// Save, accompanying letter, policy issue

bool TF_KXWDTarifBase::SaveBegleitschein(bool pPDFDruck, bool pXMLErzeugung)
{
    // Serves two actions: a plain save, and with pPDFDruck the letter, which also lifts the status
    // and may open the confirmation mail. The result tells only whether the record was stored;
    // trouble with XML, PDF or mail afterwards does not turn it back to false.
    TKXWDTarifBase& m = *m_dm;
    MemTable& a = m.q_antrag;
    MemTable& l = m.q_leistungen;
    if (RefuseReadOnly())
        return false;
    bool result = false;
    WaitScope wait(*this, pPDFDruck ? QStringLiteral("Erstelle Begleitschein") : QStringLiteral("Speichere Vertrag"));
    // Runs on each way out, including early returns. Being declared after the wait scope it runs
    // before that one ends.
    const auto after = qScopeGuard([this] {
        EnablePolicierungButtons();
        ShowAntragID();
    });
    try {
        // Moving the focus makes the control being edited give up its text, so that the posts
        // below can include it. Without this the last entry could be missing from the checks and
        // the save.
        uiDruck->e_mitgliedsPref->setFocus();
        PostIfEditing(l);
        PostIfEditing(a);
        // Other processes of the same policy holder stop only the letter; a plain save goes
        // through.
        if (pPDFDruck && m_start && m_start->ExistsAntragForVN(m.CurAntragID, a, true))
            return false;
        if (m_start && m_start->CheckAntragstellerInaktiv(a, true))
            return false;
        if (!m.CheckPolicierungDaten())
            return false;
        if (!uiPolice->chk_no_Adresscheck->isChecked() && !m.CheckAdresse(false))
            return false;
        if (Float(a, "Guthaben") != 0 &&
            !ShowMessageFormQuestion(QStringLiteral("Sind Sie sich mit dem Guthaben wirklich sicher?")))
            return false;
        // Payment type 2 requires a successful IBAN check. Without m_start the check cannot be
        // made, and the save is refused.
        if (Int(a, "Zahlart") == 2 && !(m_start && m_start->IBANcheck(a)))
            return false;
        // A contract is never saved or printed without its member number.
        if (Text(a, "MitgliedsNr").isEmpty() && !m.SetNewMitgliedNummer()) {
            ShowMessageForm(QStringLiteral("Es konnte keine Mitgliedsnummer vergeben werden. Der Vertrag wurde nicht gespeichert."));
            return false;
        }
        // Re-reads both rows after the member number step, so the values remembered below are the
        // current ones.
        l.refresh();
        a.refresh();
        // Must be read before the letter step: an application with Status 0 is lifted to 10 below,
        // and SaveAntrag would otherwise no longer learn that it was one.
        const bool istAntrag = Int(a, "Status") < 10;
        // What the letter step changes, to put back when the save does not happen.
        const QVariant oldStatus = a.fieldByName(QStringLiteral("Status")).value();
        const QVariant oldVertragsStatus = a.fieldByName(QStringLiteral("VertragsStatus")).value();
        const QVariant oldDatum = a.fieldByName(QStringLiteral("Datum_Begleitscheindruck")).value();
        auto putBack = [&] {
            // A plain save changes none of the three fields, so there is nothing to put back.
            if (!pPDFDruck)
                return;
            EnsureEditing(a);
            a.fieldByName(QStringLiteral("Status")).setValue(oldStatus);
            a.fieldByName(QStringLiteral("VertragsStatus")).setValue(oldVertragsStatus);
            a.fieldByName(QStringLiteral("Datum_Begleitscheindruck")).setValue(oldDatum);
            a.post();
        };
        if (pPDFDruck) {
            EnsureEditing(a);
            a.fieldByName(QStringLiteral("Datum_Begleitscheindruck")).setAsDateTime(DateOf(Now()));
            // Only lifts the status: 0 becomes 10, while an issued policy with 20 keeps its value
            // and its VertragsStatus.
            if (Int(a, "Status") < 10) {
                a.fieldByName(QStringLiteral("Status")).setAsInteger(10);
                a.fieldByName(QStringLiteral("VertragsStatus")).setAsInteger(0);
            }
            a.post();
        }
        if (Text(a, "Auftragsnummer").isEmpty() && !m.CreateAuftragsnummer(Text(m.Maklerdaten_Policierung, "VM_Nr"))) {
            putBack();
            return false;
        }
        // Reason 27 goes through the whole letter step, with date and status, but no letter is
        // printed and therefore no confirmation mail is offered.
        const bool briefDruck = pPDFDruck && Int(a, "Ausfertigungsgrund") != 27;
        wait.change(QStringLiteral("Speichere Vertrag"));
        bool saved = false;
        try {
            saved = m.SaveAntrag(pPDFDruck, istAntrag);
        } catch (...) {
            // The row is restored before the exception goes on to the outer handler, which shows
            // the message.
            putBack();
            throw;
        }
        if (!saved) {
            putBack();
            return false;
        }
        // The contract is stored from here on, so an exception in the steps below still returns
        // true.
        result = true;
        if (pXMLErzeugung) {
            wait.change(QStringLiteral("Erstelle XML"));
            CreateXML();
        }
        wait.change(QStringLiteral("Erstelle PDF-Dokument"));
        QString dokument;
        // Starts as true when no letter is due, so that only a letter that should have been
        // printed and was not blocks the step below.
        bool dokumentDa = !briefDruck;
        if (briefDruck) {
            dokument = GeneratePdf(dtBegleitschein, true, true, QString(), QString());
            dokumentDa = !dokument.isEmpty();
        }
        if (dokumentDa) {
            wait.change(QStringLiteral("Bereite E-Mail-Versand vor"));
            // Only a first issue with its letter printed gets the confirmation mail; a plain save
            // has briefDruck false and passes by.
            if (Int(a, "Ausfertigungsgrund") == 0 && briefDruck) {
                // The wait message would cover the mail window's buttons.
                wait.hide();
                Tf_email_EingangsBestaetigung mail(this);
                mail.antrag = &a;
                mail.maklerdaten = &m.Maklerdaten_Policierung;
                mail.Typ = m_produkt.typ;
                mail.AntragID = m.CurAntragID;
                // init comes last, after the tables, type and id it may need have been set. The
                // dialog works on the window's own tables through pointers, so it must not outlive
                // this block.
                mail.init();
                RunMailDialog(mail);
            }
        }
        // A refund above the limit is reported to the revision whether or not the
        // letter could be printed.
        if (pPDFDruck && m_start)
            m_start->CheckRueckzahlungEMail(a, m.CurAntragID);
    } catch (const std::exception& e) {
        ShowMessageForm(QStringLiteral("Fehler beim Speichern: ") + ErrorText(e));
    }
    return result;
}

void TF_KXWDTarifBase::BtnSpeichern()
{
    // Says nothing on false, since the save did not happen.
    if (SaveBegleitschein(false, true))
        ShowMessageForm(QStringLiteral("Speichern erfolgreich!"));
}

void TF_KXWDTarifBase::BtnBegleitschein() { SaveBegleitschein(true, true); }

void TF_KXWDTarifBase::BtnPolicierung()
{
    // Checks, raises the status, saves, prints, writes the XML and then offers the mails. The
    // first save must succeed before anything is printed; the print and sending dates are stored
    // by further saves of their own.
    TKXWDTarifBase& m = *m_dm;
    MemTable& a = m.q_antrag;
    if (RefuseReadOnly())
        return;
    WaitScope wait(*this, QStringLiteral("Erstelle Police"));
    const auto after = qScopeGuard([this] {
        KxSomeFieldChanged();
        ShowAntragID();
        EnablePolicierungButtons();
    });
    try {
        uiDruck->e_mitgliedsPref->setFocus();
        PostIfEditing(m.q_leistungen);
        PostIfEditing(a);
        if (!m.CheckPolicierungDaten())
            return;
        if (!m.CheckPolicierungBeitrag())
            return;
        if (Int(a, "Zahlart") == 2 && !(m_start && m_start->IBANcheck(a)))
            return;
        // Unlike saving, issuing does not assign a missing member number but sends the clerk to
        // the letter first.
        if (Text(a, "MitgliedsNr").isEmpty()) {
            ShowMessageForm(QStringLiteral("Es wurde noch keine Mitglieds-Nr. vergeben. Erzeugen Sie zunächt den "
                                           "Begleitschein!"));
            return;
        }
        if (m_start && m_start->CheckAntragstellerInaktiv(a, true))
            return;
        // Remembered so that a refused save does not leave the record looking issued. Status 10
        // becomes 20 for the save and goes back to 10 if SaveAntrag returns false; a higher status
        // is left alone.
        const QVariant oldStatus = a.fieldByName(QStringLiteral("Status")).value();
        if (Int(a, "Status") < 20)
            WriteField(a, QStringLiteral("Status"), 20);
        if (!m.SaveAntrag(false, false)) {
            WriteField(a, QStringLiteral("Status"), oldStatus);
            return;
        }
        wait.change(QStringLiteral("Erstelle PDF-Dokument"));
        const QString police = GeneratePdf(dtPolice, true, true, QString(), QString());
        // Without the policy PDF nothing counts as printed and no policy mail goes; the
        // contract XML and the commission mail still follow, and the clerk is told at the
        // end which steps were not done.
        const bool gedruckt = !police.isEmpty();
        if (gedruckt) {
            // Date and clerk are entered only once the PDF exists, hence the second save after the
            // one above.
            EnsureEditing(a);
            a.fieldByName(QStringLiteral("PoliceGedrucktAm")).setAsDateTime(Now());
            a.fieldByName(QStringLiteral("PoliceGedrucktDurch")).setValue(m_start ? m_start->CurrentUser : QString());
            a.post();
            wait.change(QStringLiteral("Speichere Antrag"));
            // Not stored: the date stays in the record for the next save.
            DruckdatumSpeichern([&m] { return m.SaveAntrag(false, false); },
                                [this](const QString& text) { ShowMessageForm(text); });
        }
        wait.change(QStringLiteral("Erstelle XML-Datei"));
        TXmlStand xml = TXmlStand::NichtErstellt;
        // Without the policy PDF the closing message tells how far the XML got, and why
        // it got no further: what the XML step says goes into it, not into boxes of its own.
        QStringList xmlGruende;
        {
            // Exists only while the XML step runs and only without a policy PDF. Its texts must be
            // taken before the block ends, and it must be gone before the closing message, which
            // has to reach the screen.
            std::optional<CollectingPresenter> sammeln;
            if (!gedruckt)
                sammeln.emplace();
            ErzeugeVertragsXml(xml);
            if (sammeln)
                xmlGruende = sammeln->texts;
        }
        wait.change(QStringLiteral("Bereite E-Mail-Versand vor"));
        if (gedruckt && Int(a, "IstPolicenversandPerEmail") == 1) {
            const Field& geb = a.fieldByName(QStringLiteral("geburtsdatum"));
            if (geb.isNull()) {
                // A firm has no birth date: no unprotected copy leaves the house.
                ShowMessageForm(QStringLiteral("Ohne Geburtsdatum des Antragstellers kann die Versicherungsbestätigung "
                                               "nicht geschützt per E-Mail versandt werden. Bitte versenden Sie die "
                                               "Police auf anderem Weg."));
            } else {
                // Day, month and year without separators, always eight digits: 5 March 1980 gives
                // 05031980.
                const QString pwd = FormatDateTime(QStringLiteral("ddmmyyyy"), geb.asDateTime());
                // A second PDF of the policy under its own name: protected by the password and not
                // opened, unlike the one printed above.
                const QString copy =
                    GeneratePdf(dtPolice, false, false, pwd,
                                QStringLiteral("Versicherungsbestätigung ") + Text(a, "MitgliedsNrGesamt") + QStringLiteral(".pdf"));
                if (!copy.isEmpty()) {
                    // The wait message would cover the mail windows' buttons (this one's
                    // and the commission mail's): the issue goes on without it.
                    wait.hide();
                    Tf_email_Policierung mail(this);
                    mail.FilenamePolice = copy;
                    mail.antrag = &a;
                    mail.maklerdaten = &m.Maklerdaten_Policierung;
                    mail.Typ = m_produkt.typ;
                    mail.VersandTyp = epv_Antragsteller;
                    mail.AntragID = m.CurAntragID;
                    mail.init(Int(a, "Ausfertigungsgrund") == 27);
                    // This dialog reports sending with Yes, so its result is compared directly;
                    // RunMailDialog accepts only OK. Any other answer leaves the sending date
                    // untouched.
                    if (ExecDialog(mail) == int(MsgButton::Yes)) {
                        EnsureEditing(a);
                        a.fieldByName(QStringLiteral("PoliceVersendetAm")).setAsDateTime(Now());
                        a.fieldByName(QStringLiteral("PoliceVersendetDurch")).setValue(m_start ? m_start->CurrentUser : QString());
                        a.post();
                        // Not stored: the date stays in the record for the next save.
                        VersanddatumSpeichern([&m] { return m.SaveAntrag(false, false); },
                                              [this](const QString& text) { ShowMessageForm(text); });
                    }
                }
            }
        }
        // The household and liability products know no reason-specific fee rule.
        if (CourtageMailNoetig(Int(a, "IstPolicenversandPerEmail"), Float(a, "AusfertigungGebuehr"),
                               Float(a, "SonstigeGebuehren"), -1)) {
            // The message is still up if no policy mail was offered, so it has to be hidden here
            // as well.
            wait.hide();
            Tf_email_daten mail(this);
            mail.maklerdaten = m_start ? &m_start->Maklerdaten : nullptr;
            mail.antrag = &a;
            mail.Typ = m_produkt.typ;
            mail.WithMessage = true;
            mail.AntragID = m.CurAntragID;
            // The mail object decides first whether there is anything to confirm; only then is its
            // window opened.
            if (mail.SendCourtageEmail())
                RunMailDialog(mail);
        }
        // Comes last so that it can report the XML result together with the reasons collected
        // above.
        if (!gedruckt)
            ShowMessageForm(MitGruenden(PoliceOhneDokumentMeldung(xml), xmlGruende));
    } catch (const std::exception& e) {
        ShowMessageForm(QStringLiteral("Fehler beim Speichern: ") + ErrorText(e));
    }
}

// ---------------------------------------------------------------------------------------
// History

void TF_KXWDTarifBase::ShowAntragHistorie()
{
    TF_Modul::ShowAntragHistorie();
    // History is looked up by id, so a record that has not been loaded or stored has none to show.
    if (m_dm->CurAntragID <= 0) {
        ShowMessageForm(QStringLiteral("Es wurde noch kein Antrag geladen!"));
        return;
    }
    const qint64 id = ShowAntragHistory(m_dm->CurAntragID);
    if (id > 0) {
        // Loaded as a policy, so the comparison of stored and current total applies to the chosen
        // state too.
        LoadAntragFromServer(id, kQuellePolice);
        // Must follow the load, which ends by setting the buttons from the record and would enable
        // this one again. The block on issuing lasts until the next EnablePolicierungButtons.
        uiPolice->b_Policierung->setEnabled(false);
    }
}

}  // namespace zl24
