// Accident window, policy mode: saving the contract with the accompanying letter, the
// policy issue with its mails, the contract XML, and the policy-page editors that feed
// them (reason of issue and dynamic increase, first-premium date, person choice, broker
// number, member number, address check).
#include "tariffwindows/u_unfalltarif.h"

#include "base/d_start.h"
#include "base/d_velmora.h"
#include "platform/format/format.h"
#include "platform/system/messages.h"
#include "platform/widgets/dbdatasource.h"
#include "platform/widgets/dbwidgets.h"
#include "records/u_email_daten.h"
#include "records/u_email_eingangsbestaetigung.h"
#include "records/u_email_policierung.h"
#include "shell/u_start.h"
#include "tariffs/d_unfalltarif_util.h"
#include "tariffwindows/u_unfalltarif_police_util.h"

#include "ui_u_unfalltarif_druck.h"
#include "ui_u_unfalltarif_leistungen.h"
#include "ui_u_unfalltarif_police.h"
#include "ui_u_unfalltarif_uebersicht.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QScopeGuard>

#include <memory>

namespace zl24 {

namespace {

using namespace police;

// Fields of the record and their values, to put back when the server did not take a save.
class FelderSichern {
public:
    // The values are read here, so the object has to be built before the first change to the named
    // fields. Built afterwards, it would put back the new values instead of the old ones.
    FelderSichern(MemTable& t, std::initializer_list<const char*> namen) : m_t(t)
    {
        for (const char* n : namen)
            m_werte.append({QLatin1String(n), t.fieldByName(QLatin1String(n)).value()});
    }
    // Nothing calls this by itself: the class has no destructor that restores, so each path on
    // which the save failed must call it. It writes to whichever row is current, so the table must
    // still stand on the row it stood on at construction.
    void Zuruecksetzen()
    {
        // The record has usually been posted since the values were taken, so it is put back into
        // edit mode before the fields are written.
        EnsureEdit(m_t);
        for (const auto& [name, wert] : m_werte)
            m_t.fieldByName(name).setValue(wert);
        m_t.post();
    }

private:
    // Held by reference, not copied: the table has to outlive this object.
    MemTable& m_t;
    QList<QPair<QString, QVariant>> m_werte;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Saving the contract

// What the clerk typed last is taken over (the focus moves to the member-number prefix)
// and the current person and the application are posted.
void TF_Unfalltarif::EingabenBuchen()
{
    Tdm_unfalltarif& m = *dm_unfalltarif;
    uiPolice->e_Mitgliedsprefix_pol->setFocus();
    // The widgets' pending text goes into the records before the loop below posts them. Posted the
    // other way round, the last input would miss the save that follows.
    dsPersonen->updateRecord();
    dsAntrag->updateRecord();
    for (MemTable* t : {&m.Personendaten, &m.Formulardaten})
        if (unfall::IsEditing(*t))
            t->post();
}

// Saves with the XML but without letter, mail, new status or reload. Success means that the server
// took the save; the result of the XML step does not enter into it.
void TF_Unfalltarif::SpeichernClick()
{
    if (SaveBegleitschein(false, true))
        Messages::ShowMessage(QStringLiteral("Speichern erfolgreich!"));
}

void TF_Unfalltarif::BegleitscheinClick() { SaveBegleitschein(true, true); }

// Runs in three stages: checks that can refuse, then preparation of numbers and status, then the
// save with its follow-up steps. The return value tells only whether the server took the contract,
// so a letter, XML or mail that failed afterwards still gives true.
bool TF_Unfalltarif::SaveBegleitschein(bool pPDFDruck, bool pXMLErzeugung)
{
    Tdm_unfalltarif& m = *dm_unfalltarif;
    MemTable& a = m.Formulardaten;
    ShowWait(pPDFDruck ? QStringLiteral("Erstelle Begleitschein") : QStringLiteral("Speichere Vertrag"));
    // The guard takes the wait window away on every exit, including the many early returns of the
    // checks below.
    const auto hide = qScopeGuard([this] { HideWait(); });
    auto warten = [this](const QString& text) {
        if (f_start && m_waitShown)
            f_start->ChangeLoadingMessage(text);
    };
    // Both stand outside the try block because the catch block needs them: an empty pointer means
    // no status was touched yet, and the flag tells whether the server already has the new values.
    std::unique_ptr<FelderSichern> vorher;
    bool gespeichert = false;
    try {
        EingabenBuchen();

        if (pPDFDruck && m_start->ExistsAntragForVN(m.CurAntragID, a, true))
            return false;
        if (m_start->CheckAntragstellerInaktiv(a, true))
            return false;
        if (!m.CheckPolicierungDaten())
            return false;
        if (!uiPolice->chk_keineAdresspruefung->isChecked() && !m.CheckAdresseAntragsteller())
            return false;
        if (a.fieldByName(QStringLiteral("Guthaben")).asFloat() != 0 &&
            !ShowMessageFormQuestion(QStringLiteral("Sind Sie sich mit dem Guthaben wirklich sicher?")))
            return false;
        // Only payment type 2 needs a bank account that passes the check; other types skip it.
        if (Int(a, "Zahlart") == 2 && !m_start->IBANcheck(a))
            return false;
        // A carrier already chosen is kept; only the value 0 is filled in, and this happens before
        // a member number may be drawn below.
        if (Int(a, "RisikotraegerID") == 0)
            m.SetRisikotrager();
        // A member number drawn here stays in the record, also when the save fails.
        bool neueNummer = false;
        // A contract that already has a number may still use the old rounding, so that is looked
        // up. A contract numbered just now starts with the old rounding switched off.
        if (!Text(a, "MitgliedsNr").isEmpty()) {
            m.CheckAltesRundungsverfahren();
        } else {
            m.SetNewMitgliedsNummer();
            // No number from the server (its reason was shown): nothing to save a contract under.
            if (Text(a, "MitgliedsNr").isEmpty())
                return false;
            m.AltesRundungsverfahren = false;
            neueNummer = true;
        }
        m.RefreshAll();
        // Read before the status is raised below. An application with status 5 gives true here;
        // read after the letter has set status 10, it would give false, and SaveAntrag would no
        // longer learn that this was an application.
        const bool warAntrag = Int(a, "Status") < 10;

        // Status and print date count only once the server took the save.
        vorher = std::make_unique<FelderSichern>(a, std::initializer_list<const char*>{
                                                        "Status", "VertragsStatus", "Datum_Begleitscheindruck"});
        // Only printing the letter changes date and status; a plain save leaves both as they are.
        if (pPDFDruck) {
            EnsureEdit(a);
            a.fieldByName(QStringLiteral("Datum_Begleitscheindruck")).setValue(Date());
            // An issued contract keeps its status when the letter is printed again: status 20 with
            // an existing number stays 20. Status 5, or a member number drawn in this run, leads
            // to status 10.
            if (neueNummer || warAntrag) {
                a.fieldByName(QStringLiteral("Status")).setAsInteger(10);
                a.fieldByName(QStringLiteral("VertragsStatus")).setAsInteger(0);
            }
            a.post();
        }
        // An order number is created once and then kept, so repeated saves do not use up new ones.
        // Without a broker row, an empty broker number is passed. If no number can be created, the
        // status and print date set above are taken back.
        if (Text(a, "Auftragsnummer").isEmpty() &&
            !m.CreateAuftragsnummer(HasRows(m.Maklerdaten_Policierung) ? Text(m.Maklerdaten_Policierung, "VM_Nr")
                                                                       : QString())) {
            vorher->Zuruecksetzen();
            return false;
        }
        // This is the dividing line of the method. Before it, a failure puts the old status back;
        // after it, the server holds the new values, so later errors are only reported and the
        // record is left as it is.
        gespeichert = m.SaveAntrag(pPDFDruck, warAntrag);
        if (!gespeichert) {
            vorher->Zuruecksetzen();
        } else {
            if (pXMLErzeugung) {
                warten(QStringLiteral("Erstelle XML-Datei"));
                CreateXML();
            }
            warten(QStringLiteral("Erstelle PDF-Dokument"));
            // Reason 27 gets no accompanying letter. The document flag then stays true, because
            // nothing failed. With any other reason, an empty file name from GeneratePdf means
            // there is no letter, and the confirmation mail is left out.
            const int grund = Int(a, "Ausfertigungsgrund");
            bool dokument = true;
            if (pPDFDruck && grund != 27)
                dokument = !GeneratePdf(dtBegleitschein, true, true).isEmpty();
            if (dokument) {
                warten(QStringLiteral("Bereite E-Mail-Versand vor"));
                if (pPDFDruck && grund == 0) {
                    // The mail has its own handler so that an error in it does not skip the
                    // repayment check and the reload from the server further down.
                    try {
                        Tf_email_EingangsBestaetigung mail(this);
                        mail.antrag = &a;
                        mail.maklerdaten = &m.Maklerdaten_Policierung;
                        mail.Typ = mtRN24;
                        mail.AntragID = m.CurAntragID;
                        mail.init();
                        mail.exec();
                    } catch (const std::exception& e) {
                        ShowMessageForm(QStringLiteral("Fehler beim E-Mail-Versand: ") + ErrorText(e));
                    }
                }
            }
            if (pPDFDruck)
                m_start->CheckRueckzahlungEMail(a, m.CurAntragID);
            // What the server set with the save; unsaved edits are never overwritten.
            if (pPDFDruck && !m.UpdateAntragFromServer(m.CurAntragID))
                ShowMessageForm(QStringLiteral("Der Vertrag wurde gespeichert, seine Daten konnten aber nicht neu vom "
                                               "Server geladen werden.\n") +
                                m.LetzterLadeFehler);
        }
    } catch (const std::exception& e) {
        // The old values return only when the snapshot exists and the server did not take the
        // save. A second error while restoring is swallowed so that the clerk sees the first one,
        // which explains the failure.
        if (!gespeichert && vorher) {
            try {
                vorher->Zuruecksetzen();
            } catch (...) {
            }
        }
        ShowMessageForm(QStringLiteral("Fehler beim Speichern: ") + ErrorText(e));
    }
    EnablePolicierungButtons();
    ShowAntragIDLabel();
    return gespeichert;
}

// ---------------------------------------------------------------------------------------
// Contract XML

bool TF_Unfalltarif::CreateXML()
{
    const MemTable& a = dm_unfalltarif->Formulardaten;
    // The folder depends on the status in the record at this moment, so callers set the status
    // first. Exactly 20 goes to the policy export folder; a contract at 10 after its letter goes
    // to the folder for accompanying letters.
    const QString ordner = (Int(a, "Status") == 20 ? m_start->Pfad_XML_Export : m_start->Pfad_XML_Export_Belgeitschein)
                               .trimmed();
    // The path was trimmed above, so a setting made up of blanks counts as no folder too.
    if (ordner.isEmpty()) {
        ShowMessageForm(QStringLiteral("Fehler beim Erzeugen der XML: ") +
                        QStringLiteral("Es ist kein Ordner für die XML-Dateien eingestellt."));
        return false;
    }
    return dm_unfalltarif->generateXml(ordner);
}

// ---------------------------------------------------------------------------------------
// Policy issue

void TF_Unfalltarif::PolicierungClick()
{
    MemTable& p = dm_unfalltarif->Personendaten;
    ShowWait(QStringLiteral("Erstelle Police"));
    // The person table may be left filtered by the issue, so the filter is removed on every way
    // out. An exception must not leave the guard, since it runs in a destructor and would end the
    // program; hence the empty catch.
    const auto fertig = qScopeGuard([this, &p] {
        try {
            p.setFiltered(false);
        } catch (...) {
        }
        HideWait();
    });
    try {
        PolicierungAusgeben();
    } catch (const std::exception& e) {
        ShowMessageForm(QStringLiteral("Fehler beim Erstellen der Police: ") + ErrorText(e));
    }
    EnablePolicierungButtons();
}

// Issues the policy for a contract that already has its member number; unlike the accompanying
// letter, it does not draw one. All checks come before the status change, so a refusal leaves the
// status alone. True means the contract was saved as issued, even if the policy PDF could not be
// made.
bool TF_Unfalltarif::PolicierungAusgeben()
{
    Tdm_unfalltarif& m = *dm_unfalltarif;
    MemTable& a = m.Formulardaten;
    auto warten = [this](const QString& text) {
        if (f_start && m_waitShown)
            f_start->ChangeLoadingMessage(text);
    };
    EingabenBuchen();
    if (!m.CheckPolicierungDaten())
        return false;
    if (!m.CheckPolicierungBeitrag())
        return false;
    if (Int(a, "Zahlart") == 2 && !m_start->IBANcheck(a))
        return false;
    if (Text(a, "MitgliedsNr").isEmpty()) {
        ShowMessageForm(QStringLiteral(
            "Es wurde noch keine Mitglieds-Nr. vergeben. Erzeugen Sie zunächt den Begleitschein!"));
        return false;
    }
    if (m_start->CheckAntragstellerInaktiv(a, true))
        return false;

    // The status counts only once the server took the save.
    FelderSichern status(a, {"Status", "VertragsStatus"});
    // The status is only ever raised: 10 becomes 20, while 20 or more stays as it is when a policy
    // is issued again.
    if (Int(a, "Status") < 20) {
        EnsureEdit(a);
        a.fieldByName(QStringLiteral("Status")).setAsInteger(20);
        a.post();
    }
    if (!m.SaveAntrag(false, false)) {
        status.Zuruecksetzen();
        return false;
    }

    warten(QStringLiteral("Erstelle PDF-Dokument"));
    const QString police = GeneratePdf(dtPolice, true, true);
    // Without the policy PDF nothing counts as printed and no policy mail goes; the
    // contract XML and the commission mail still follow, and the clerk is told at the
    // end which steps were not done.
    const bool gedruckt = !police.isEmpty();
    // Print date and user are written after the PDF exists, which is why they need a second save
    // besides the one above.
    if (gedruckt) {
        EnsureEdit(a);
        a.fieldByName(QStringLiteral("PoliceGedrucktAm")).setValue(Now());
        a.fieldByName(QStringLiteral("PoliceGedrucktDurch")).setValue(m_start->CurrentUser);
        a.post();
        // The policy is printed: a date the server did not take stays in the record for
        // the next save, and the issue goes on.
        DruckdatumSpeichern([&m] { return m.SaveAntrag(false, false); },
                            [](const QString& text) { Messages::ShowMessage(text); });
    }

    warten(QStringLiteral("Speichere XML-Datei"));
    // The result is kept for the closing message, which tells the clerk whether at least the XML
    // was made when the policy PDF was not.
    const bool xml = CreateXML();

    warten(QStringLiteral("Bereite E-Mail-Versand vor"));
    if (gedruckt && Int(a, "IstPolicenversandPerEmail") == 1)
        PoliceMailen();
    // Commission mail when the fees deviate from the standard.
    if (CourtageMailNoetig(Int(a, "IstPolicenversandPerEmail"), a.fieldByName(QStringLiteral("AusfertigungGebuehr")).asFloat(),
                           a.fieldByName(QStringLiteral("SonstigeGebuehren")).asFloat(), Int(a, "Ausfertigungsgrund"))) {
        // This mail does not depend on the policy PDF. SendCourtageEmail has the last word on
        // whether the dialog opens.
        Tf_email_daten mail(this);
        mail.maklerdaten = &m_start->Maklerdaten;
        mail.antrag = &a;
        mail.Typ = mtRN24;
        mail.WithMessage = true;
        mail.AntragID = m.CurAntragID;
        if (mail.SendCourtageEmail())
            mail.exec();
    }
    if (!gedruckt)
        ShowMessageForm(PoliceOhneDokumentMeldung(xml ? TXmlStand::Erstellt : TXmlStand::NichtErstellt));
    SomeFieldChanged();
    ShowAntragIDLabel();
    return true;
}

void TF_Unfalltarif::PoliceMailen()
{
    Tdm_unfalltarif& m = *dm_unfalltarif;
    MemTable& a = m.Formulardaten;
    // The customer's copy opens only with the birth date; a firm has none, and a copy
    // without password must not go out as protected.
    const Field& geburtsdatum = a.fieldByName(QStringLiteral("geburtsdatum"));
    // A date value of zero or below is treated like an empty field, since it would otherwise turn
    // into a meaningless password.
    if (geburtsdatum.isNull() || geburtsdatum.asDateTime() <= 0) {
        ShowMessageForm(QStringLiteral("Für den Antragsteller ist kein Geburtsdatum erfasst: die Police kann nicht "
                                       "passwortgeschützt per E-Mail versendet werden. Bitte versenden Sie sie per "
                                       "Post."));
        return;
    }
    // Day and month keep their leading zeros: 5 March 1980 gives 05031980. The copy made with it
    // is a separate PDF from the one printed before.
    const QString passwort = ToQDate(geburtsdatum.asDateTime()).toString(QStringLiteral("ddMMyyyy"));
    const QString kopie = GeneratePdf(dtPolice, false, false, passwort,
                                      QStringLiteral("Versicherungsbestätigung ") + Text(a, "MitgliedsNrGesamt") +
                                          QStringLiteral(".pdf"));
    if (kopie.isEmpty())
        return;
    Tf_email_Policierung mail(this);
    mail.FilenamePolice = kopie;
    mail.antrag = &a;
    mail.maklerdaten = &m.Maklerdaten_Policierung;
    mail.Typ = mtRN24;
    mail.VersandTyp = epv_Antragsteller;
    mail.AntragID = m.CurAntragID;
    mail.init(Int(a, "Ausfertigungsgrund") == 27);
    // Only Yes counts as sent. When the dialog ends in any other way, no dispatch date or user is
    // recorded.
    if (mail.exec() != int(MsgButton::Yes))
        return;
    EnsureEdit(a);
    a.fieldByName(QStringLiteral("PoliceVersendetAm")).setValue(Now());
    a.fieldByName(QStringLiteral("PoliceVersendetDurch")).setValue(m_start->CurrentUser);
    a.post();
    // The mail went out: a date the server did not take stays in the record for the next
    // save, and the clerk is told so whether or not the window shows messages.
    VersanddatumSpeichern([&m] { return m.SaveAntrag(false, false); },
                          [](const QString& text) { Messages::ShowMessage(text); });
}

// ---------------------------------------------------------------------------------------
// Reason of issue and dynamic increase

void TF_Unfalltarif::AusfertigungsgrundChanged()
{
    // Changes that come from loading a record are not the clerk's choice and must not start
    // questions or calculations.
    if (!uiPolice || m_laedt)
        return;
    // The module tells while the new reason is being written; the rules below save and
    // recalculate the record, so they run once that write is done.
    QMetaObject::invokeMethod(
        this, [this] { RunHandler([this] { AusfertigungsgrundGeaendert(); }); }, Qt::QueuedConnection);
}

void TF_Unfalltarif::AusfertigungsgrundGeaendert()
{
    Tdm_unfalltarif& m = *dm_unfalltarif;
    MemTable& a = m.Formulardaten;
    const int grund = Int(a, "Ausfertigungsgrund");
    int tarif = 0;
    {
        // The list may be filtered, which could hide the reason looked for, so the filter is
        // lifted for the search and then put back. A reason that is not found leaves the tariff at
        // 0, and the premium adjustment below is then not offered.
        MemTable& liste = m_start->lut_Ausfertigungsgrund;
        const bool gefiltert = liste.filtered();
        liste.setFiltered(false);
        if (liste.locate(QStringLiteral("ID"), grund))
            tarif = Int(liste, "Tarif");
        liste.setFiltered(gefiltert);
    }
    const int tarifID = Int(a, "TarifID");
    // Offered only when the reason belongs to a higher tariff than the contract: tariff 3 with
    // reason 10 of tariff 4 asks, equal tariffs do not. A contract without a tariff is left alone.
    if (tarifID != 0 && tarifID < tarif && (grund == 10 || grund == 11) &&
        ShowMessageFormQuestion(QStringLiteral("Soll die Beitragsanpassung für das aktuelle Jahr berechnet werden?"))) {
        const Field& datum = a.fieldByName(QStringLiteral("AntragDatum"));
        if (m.LoadLeistungenBeitrag(datum.isNull() ? Now() : datum.asDateTime(), tarif,
                                    m.CheckIstAntragstellerPremium())) {
            {
                // The braces keep the loading flag to this one write; it has to be over before
                // RefreshAll recalculates with the new tariff.
                unfall::FlagOn loading(m.IsLoading, true);
                WriteAntrag(QStringLiteral("TarifID"), tarif);
            }
            m.RefreshAll();
            ShowMessageForm(QStringLiteral("Die Beitragsanpassung wurde erfolgreich berechnet!"));
        }
    }
    // Reason 11 is in both groups: it can first bring the premium adjustment above and then the
    // dynamic increase.
    const bool dynamik = grund == 1 || grund == 11;
    uiPolice->l_DynamikDatum->setVisible(dynamik);
    uiPolice->e_DynamikDatum->setVisible(dynamik);
    if (dynamik) {
        EnablePolicierungButtons();
        EnsureEdit(a);
        const Field& dd = a.fieldByName(QStringLiteral("DynamikDatum"));
        // An increase already calculated today is not offered again just because the reason was
        // chosen once more.
        if (dd.isNull() || DateOf(dd.asDateTime()) != Date())
            StartDynamisierung();
    } else if (grund == 20) {
        if (Int(a, "dynamisierung") != 1 && !a.fieldByName(QStringLiteral("DynamikDatum")).isNull())
            Messages::ShowMessage(QStringLiteral("Bitte erfassen Sie die ursprünglichen Leistungen!"));
    } else if (grund == 22) {
        // The value 1 stands for no dynamic increase: StartDynamisierung refuses to calculate with
        // it.
        WriteAntrag(QStringLiteral("dynamisierung"), 1);
    }
    ShowVertragsBeginn();
    ShowPoliceFuerPerson();
}

// False means the clerk declined or the contract has no dynamic increase. True only says that the
// calculation was started; whether it worked shows in the message.
bool TF_Unfalltarif::StartDynamisierung()
{
    Tdm_unfalltarif& m = *dm_unfalltarif;
    MemTable& a = m.Formulardaten;
    const Field& dd = a.fieldByName(QStringLiteral("DynamikDatum"));
    const bool heute = !dd.isNull() && DateOf(dd.asDateTime()) == Date();
    if (!ShowMessageFormQuestion(heute ? QStringLiteral("Die Dynamisierung wurde schon berechnet! Wirklich neu berechnen?")
                                       : QStringLiteral("Soll die Dynamisierung für das aktuelle Jahr berechnet werden?")))
        return false;
    if (Int(a, "dynamisierung") == 1) {
        ShowMessageForm(QStringLiteral("Es wurde keine Dynamisierung abgeschlossen. Berechnung nicht möglich!"));
        return false;
    }
    if (m.CalcDynamisierung()) {
        if (CheckDynamisierungErlaubt()) {
            const QString hinweis =
                QStringLiteral("Die max. Versicherungssummen sind erreicht. Eine weitere Dynamik ist nicht möglich!");
            const QString bemerkung = a.fieldByName(QStringLiteral("Bemerkung")).asString();
            // The hint is added behind an existing remark, so that the clerk's text survives:
            // "Text" becomes "Text; " followed by the hint. An empty remark gets the hint alone.
            WriteAntrag(QStringLiteral("Bemerkung"),
                        (bemerkung.isEmpty() ? hinweis : bemerkung + QStringLiteral("; ") + hinweis).trimmed());
            if (unfall::IsEditing(a))
                a.post();
            ShowMessageForm(hinweis);
        }
        m.RefreshAll();
        ShowMessageForm(QStringLiteral("Die neuen Leistungen und Beiträge wurden erfolgreich berechnet!"));
    }
    EnablePolicierungButtons();
    return true;
}

// Returns true when the maximum sums are reached, that is, when no further increase is possible;
// read the result that way round. In that case the choice is locked and set to 1, which also
// blocks later calculations. Below the maximum, the choice is open again.
bool TF_Unfalltarif::CheckDynamisierungErlaubt()
{
    Tdm_unfalltarif& m = *dm_unfalltarif;
    DbRadioGroup* wahl = uiUebersicht->rg_dynamisierung;
    if (!m.CheckDynamisierungMaximum()) {
        wahl->setEnabled(true);
        return false;
    }
    wahl->setEnabled(false);
    if (Int(m.Formulardaten, "dynamisierung") != 1)
        WriteAntrag(QStringLiteral("dynamisierung"), 1);
    return true;
}

// ---------------------------------------------------------------------------------------
// First-premium date

void TF_Unfalltarif::ErstbeitragBisVerlassen()
{
    MemTable& a = dm_unfalltarif->Formulardaten;
    if (!HasRows(a))
        return;
    const QVariant jetzt = a.fieldByName(QStringLiteral("Erstbeitragbis")).value();
    // The date is compared with the one remembered when the field was last marked, not with a
    // stored original. Leaving the editor without a change therefore does not turn a calculated
    // date into a manual one.
    switch (ErstbeitragBisEingabe(m_erstbeitragBisVorher, jetzt)) {
    case TErstbeitragBisEingabe::Unveraendert:
        return;
    case TErstbeitragBisEingabe::Zuruecknehmen:
        WriteAntrag(QStringLiteral("Erstbeitragbis"), m_erstbeitragBisVorher);
        return;
    case TErstbeitragBisEingabe::Manuell:
        break;
    }
    // Remembered before the record is written, so that leaving the editor again finds no further
    // change.
    m_erstbeitragBisVorher = jetzt;
    WriteAntrag(QStringLiteral("ErstbeitragBisManualChanged"), true);
    ErstbeitragBisMarkieren();
}

void TF_Unfalltarif::ErstbeitragBisZuruecksetzen()
{
    Tdm_unfalltarif& m = *dm_unfalltarif;
    MemTable& a = m.Formulardaten;
    WriteAntrag(QStringLiteral("ErstbeitragBisManualChanged"), false);
    EnsureEdit(a);
    m_start->CalcFaelligkeiten(a, true);
    if (unfall::IsEditing(a))
        a.post();
    m.RefreshAntrag();
    // The recalculated date becomes the new basis for comparison; otherwise the next time the
    // editor is left, it would look like a manual entry.
    m_erstbeitragBisVorher = a.fieldByName(QStringLiteral("Erstbeitragbis")).value();
    ErstbeitragBisMarkieren();
}

void TF_Unfalltarif::ErstbeitragBisMarkieren()
{
    Tdm_unfalltarif& m = *dm_unfalltarif;
    const MemTable& a = m.Formulardaten;
    uiPolice->l_erweiterterErstbeitrag->setVisible(HasRows(a) && m.GetErweiterterErstbeitrag());
    const bool manuell = HasRows(a) && a.fieldByName(QStringLiteral("ErstbeitragBisManualChanged")).asBoolean();
    uiPolice->e_Erstbeitragbis->setStyleSheet(manuell ? QStringLiteral("QLineEdit { border: 3px solid red; }")
                                                      : QString());
    if (HasRows(a))
        m_erstbeitragBisVorher = a.fieldByName(QStringLiteral("Erstbeitragbis")).value();
}

// ---------------------------------------------------------------------------------------
// Person choice

void TF_Unfalltarif::ShowPoliceFuerPerson()
{
    Tdm_unfalltarif& m = *dm_unfalltarif;
    const int grund = Int(m.Formulardaten, "Ausfertigungsgrund");
    const bool aktiv = grund == 9 || grund == 17 || grund == 25;
    Ui::UnfallPolicePage& u = *uiPolice;
    for (QWidget* w : {static_cast<QWidget*>(u.l_fuerPerson), static_cast<QWidget*>(u.ccb_PoliceFuerPerson),
                       static_cast<QWidget*>(u.b_allePersonen)})
        w->setEnabled(aktiv);
    // For other reasons the controls are only disabled; the list keeps its entries until it is
    // next filled.
    if (!aktiv)
        return;
    DbCheckComboBox* liste = u.ccb_PoliceFuerPerson;
    // Clearing and filling the list would otherwise send signals as if the clerk had changed the
    // choice.
    const QSignalBlocker block(liste);
    liste->clear();
    const std::unique_ptr<MemTable> r =
        m.query.select(QStringLiteral("SELECT Name, Vorname, ID, IstInaktiv FROM Personendaten ORDER BY ID ASC"));
    if (r) {
        for (r->first(); !r->eof(); r->next()) {
            if (r->field(3).asBoolean())
                continue;
            // The tag is the person's ID less one, the same counting that AllePersonenAuswaehlen
            // writes to the record. With IDs 1, 2 and 3, of which 2 is inactive, the list holds
            // the tags 0 and 2.
            liste->addItem(r->field(1).asString() + QStringLiteral(" ") + r->field(0).asString(),
                           QString::number(r->field(2).asInteger() - 1));
        }
    }
    liste->refresh();
}

void TF_Unfalltarif::AllePersonenAuswaehlen()
{
    Tdm_unfalltarif& m = *dm_unfalltarif;
    const std::unique_ptr<MemTable> r =
        m.query.select(QStringLiteral("SELECT ID, IstInaktiv FROM Personendaten ORDER BY ID ASC"));
    QStringList tags;
    if (r)
        for (r->first(); !r->eof(); r->next())
            if (!r->field(1).asBoolean())
                tags << QString::number(r->field(0).asInteger() - 1);
    // All active persons go in as one comma-separated text, for example "0,2". With no active
    // person, or when the query gives no result, the text is empty.
    WriteAntrag(QStringLiteral("Police_Fuer_Person"), tags.join(u','));
}

// ---------------------------------------------------------------------------------------
// Broker, member number, address check

void TF_Unfalltarif::CheckVermittlerInaktiv()
{
    // An inactive broker only brings a message here; the buttons are brought up to date in either
    // case.
    const MemTable& b = dm_unfalltarif->Maklerdaten_Policierung;
    if (HasRows(b) && b.fieldByName(QStringLiteral("IstInaktiv")).asBoolean())
        ShowMessageForm(QStringLiteral("Vermittler inaktiv. Keine Antragsannahme möglich!"));
    EnablePolicierungButtons();
}

void TF_Unfalltarif::VermittlerNummerEingegeben()
{
    Tdm_unfalltarif& m = *dm_unfalltarif;
    MemTable& b = m.Maklerdaten_Policierung;
    dsMaklerPolicierung->updateRecord();
    const QString vmNr = uiPolice->e_VM_Nr_pol->text().trimmed();
    // Enter and leaving the editor ask once for the same number.
    if (vmNr == m_vmNrGeprueft)
        return;
    // Noted before the lookup, because a message window can take the focus from the editor and so
    // trigger this method again for the same number.
    m_vmNrGeprueft = vmNr;
    TDM_Velmora velmora;
    if (velmora.GetMaklerDataFromVelmara(vmNr, b)) {
        m.BearbeiteMaklerKennzeichen(false);
        CheckVermittlerInaktiv();
    } else if (!velmora.LastErrorMsg().isEmpty()) {
        // After a failed lookup the number is forgotten, so the clerk can try it again unchanged.
        // A number that was looked up but not found stays noted and is not asked for again until
        // it changes.
        m_vmNrGeprueft.clear();
        ShowMessageForm(QStringLiteral("Fehler beim Abruf der Maklerdaten: ") + velmora.LastErrorMsg());
    } else {
        ShowMessageForm(QStringLiteral("Es konnten keine Maklerdaten gefunden werden!"));
    }
}

void TF_Unfalltarif::NeueMitgliedsnummer()
{
    if (!ShowMessageFormQuestion(QStringLiteral("Möchten Sie wirklich eine neue Mitgliedsnummer vergeben?")))
        return;
    dm_unfalltarif->SetNewMitgliedsnummerComplete();
    EnablePolicierungButtons();
}

void TF_Unfalltarif::MitgliedsnummerKopieren()
{
    const MemTable& a = dm_unfalltarif->Formulardaten;
    if (HasRows(a))
        QGuiApplication::clipboard()->setText(a.fieldByName(QStringLiteral("MitgliedsNrGesamt")).asString());
}

void TF_Unfalltarif::KeineAdresspruefungChanged()
{
    // Without the mask the postcode may have a form other than five digits. The same check box
    // also makes SaveBegleitschein skip the address check.
    uiDruck->e_plz->setEditMask(uiPolice->chk_keineAdresspruefung->isChecked() ? QString()
                                                                               : QStringLiteral("00000;1;_"));
}

// ---------------------------------------------------------------------------------------
// A new application in policy mode

void TF_Unfalltarif::AntragNeuPolicierung()
{
    Tdm_unfalltarif& m = *dm_unfalltarif;
    m.ClearPolicierungMaklerdaten();
    SetShowPolicierungDetails(true);
    m_start->ReleaseAllLocks(0);
    uiLeistungen->p_inaktiv->show();
    m.SetRisikotrager();
    // The broker data was cleared above, so the noted number must go as well; otherwise typing the
    // same broker for the new application would not fetch the data.
    m_vmNrGeprueft.clear();
    ShowAntragIDLabel();
    EnablePolicierungButtons();
}

}  // namespace zl24
