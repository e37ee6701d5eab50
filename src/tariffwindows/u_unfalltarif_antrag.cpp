// Accident window: the checks before an application leaves, the offer, the application
// as PDF, its transmission with the mail, the PDF documents and the report designer.
#include "tariffwindows/u_unfalltarif.h"

#include "base/d_start.h"
#include "platform/system/messages.h"
#include "platform/widgets/dbdatasource.h"
#include "platform/widgets/reportdesigner.h"
#include "records/u_email_daten.h"
#include "tariffs/d_unfalltarif_util.h"
#include "tariffwindows/tarif_window_common.h"

#include "ui_u_unfalltarif_druck.h"
#include "ui_u_unfalltarif_leistungen.h"

#include <QFileInfo>
#include <QScopeGuard>

namespace zl24 {

using unfall::ControlsOff;

namespace {

// Takes an accident application from its checks to the PDF, the transmission and the mail.
// CheckAntrag posts the form and validates it before BtnAntragAlsPdf and BtnAntragUebermitteln
// fetch an order number; the offer needs the number but not the checks. All documents come out of
// GeneratePdf, which gets template and names from Dokument, quiets both tables while the report
// runs and answers with the file path, or with an empty string when nothing was made. The
// transmission is driven by AntragUebermitteln, which gets sending, document and mail as
// callbacks. The steps share dm_unfalltarif with its two tables and CurAntragID.
QString Text(const MemTable& t, const char* name) { return unfall::F(t, name).asString().trimmed(); }
int Int(const MemTable& t, const char* name) { return unfall::F(t, name).asInteger(); }

const QString kProgramm = QStringLiteral(" - Zelvanto24");

// Template, default file name and title of a kind of document (the title is also the
// subject). The names come from record data; the caller makes one safe file name of them.
struct DruckDokument {
    QString vorlage;
    // A default: GeneratePdf takes pFilename instead when that is not blank.
    QString datei;
    QString titel;
};

// The reason of issue picks the prefix: 18 gives PK-I-, 27 gives PK-A-, and a number not listed
// here, such as 5, falls through to PK-P-, so no policy file goes without one.
QString PolicenPrefix(int ausfertigungsgrund)
{
    if (ausfertigungsgrund == 17 || ausfertigungsgrund == 18)
        return QStringLiteral("PK-I-");
    if (ausfertigungsgrund == 27)
        return QStringLiteral("PK-A-");
    return QStringLiteral("PK-P-");
}

// Reads the current record, so the order number must exist before this is called. With the order
// number 4711 an offer becomes AN_4711.pdf and an application 4711.pdf.
DruckDokument Dokument(TDruckTyp art, const MemTable& a)
{
    const QString auftrag = Text(a, "Auftragsnummer");
    // Unlike the order number, these three values are taken without trimming.
    const QString mitglied = unfall::F(a, "MitgliedsNrGesamt").asString();
    const QString grundDokument = unfall::F(a, "AusfertigungsgrundDokument").asString();
    const QString grundAnzeige = unfall::F(a, "AusfertigungsgrundAnzeige").asString();
    switch (art) {
    case dtAngebot:
        return {QStringLiteral("Vorlage_Angebot_RN24.fr3"), QStringLiteral("AN_") + auftrag + QStringLiteral(".pdf"),
                QStringLiteral("Angebot Unfallversicherung ") + auftrag + kProgramm};
    case dtAntrag:
        return {QStringLiteral("Vorlage_Antrag_RN24.fr3"), auftrag + QStringLiteral(".pdf"),
                QStringLiteral("Antrag Unfallversicherung ") + auftrag + kProgramm};
    case dtBegleitschein:
        return {QStringLiteral("Vorlage_Begleitschein_RN24.fr3"),
                QStringLiteral("Begleitschein ") + grundDokument + u' ' + mitglied + QStringLiteral(".pdf"),
                QStringLiteral("Begleitschein ") + grundAnzeige + kProgramm};
    case dtPolice:
        return {QStringLiteral("Vorlage_Police_RN24.fr3"),
                PolicenPrefix(Int(a, "Ausfertigungsgrund")) + grundDokument + u' ' + mitglied + QStringLiteral(".pdf"),
                QStringLiteral("Police ") + grundAnzeige + kProgramm};
    case dtBedingungen:
        break;
    }
    // Reached by dtBedingungen, which has no template here: all three strings are empty.
    // GeneratePdf turns that kind away before it asks.
    return {};
}

}  // namespace

void TF_Unfalltarif::ConnectAntragSteps()
{
    // The callbacks hold the bare window pointer, so they may run only while the window lives.
    onAngebot = [this] { BtnAngebot(); };
    onAntragAlsPdf = [this] { BtnAntragAlsPdf(); };
    onAntragUebermitteln = [this] { BtnAntragUebermitteln(); };
}

QString TF_Unfalltarif::MaklerVMNr() const
{
    // No start module, a closed table and an empty one all end as an empty number, which
    // CheckAntrag refuses unless the user is a customer.
    return m_start && m_start->Maklerdaten.active() && !m_start->Maklerdaten.isEmpty()
               ? m_start->Maklerdaten.fieldByName(QStringLiteral("VM_Nr")).asString()
               : QString();
}

// ---------------------------------------------------------------------------------------
// Checks

bool TF_Unfalltarif::CheckAntrag()
{
    Tdm_unfalltarif& m = *dm_unfalltarif;
    try {
        // Posted before the checks, because they read the record and not the editors. An exception
        // from here on ends in the message below and counts as a failed check.
        m.FormulardatenPost();
        // True means that the persons mix the variants, so here it is the positive answer that
        // stops the application.
        if (m.CheckVarianteMischtarif()) {
            ShowMessageForm(QStringLiteral("Alle Personen müssen entweder die Variante [Standard] oder "
                                           "[Exclusiv/Premium] verwenden!"));
            return false;
        }
        if (!m.CheckAllePersonenKalkuliert()) {
            ShowMessageForm(QStringLiteral("Einige Personen wurden noch nicht kalkuliert!"));
            return false;
        }
        if (!CheckAntragsteller())
            return false;
        MemTable& a = m.Formulardaten;
        // Payment kind 2 is SEPA. CheckAntragsteller has run by now, so the IBAN is known to be
        // filled when its content is checked.
        if (Int(a, "Zahlart") == 2 && !m_start->IBANcheck(a))
            return false;
        if (!m_start->IsKunde() && MaklerVMNr().trimmed().isEmpty()) {
            ShowMessageForm(QStringLiteral("Ohne VM-Nummer kann der Antrag nicht generiert werden. Bitte prüfen Sie "
                                           "die Maklerdaten!"));
            return false;
        }
        // Written after the last check, so a refused application keeps its former date. The write
        // comes after the first post and therefore needs a second one.
        WriteAntrag(QStringLiteral("SEPA_Datum"), QVariant(Date()));
        m.FormulardatenPost();
        return true;
    } catch (const std::exception& e) {
        ShowMessageForm(QStringLiteral("Der Antrag konnte nicht gespeichert werden: ") + ErrorText(e));
        return false;
    }
}

// The groups are checked one after the other and the first that fails ends the check with its
// message, so the user may meet several messages over several attempts. The record is only read.
bool TF_Unfalltarif::CheckAntragsteller()
{
    const MemTable& a = dm_unfalltarif->Formulardaten;
    if (Int(a, "Antragsart") == 2 && Text(a, "MitgliedsNr").isEmpty()) {
        uiDruck->e_Mitgliedsprefix->setFocus();
        ShowMessageForm(QStringLiteral("Es wurde keine Mitgliedsnummer angegeben!"));
        return false;
    }

    // Every missing field takes the focus in turn, so that the message names the last one.
    struct Pflicht {
        const char* field;
        const char* name;
        QWidget* editor;
        bool gilt;
    };
    // A company has neither birth date nor first name, so these two are not required for it.
    const bool firma = Int(a, "Geschlecht") == 3;
    // Gives the name of the last missing field, or an empty string when none is missing. If
    // Wohnort and Name are both blank, e_ort gets the focus first, then e_name, and the message
    // names Name. The order of a list therefore decides what is reported.
    auto fehlt = [&a](std::initializer_list<Pflicht> felder) {
        QString name;
        for (const Pflicht& p : felder) {
            if (p.gilt && Text(a, p.field).isEmpty()) {
                p.editor->setFocus();
                name = QString::fromUtf8(p.name);
            }
        }
        return name;
    };
    // The start of the contract stands last and so wins over all other missing fields; its editor
    // belongs to uiLeistungen, the others to uiDruck.
    QString name = fehlt({{"geburtsdatum", "Geburtsdatum", uiDruck->e_geburtsdatum, !firma},
                          {"ort", "Wohnort", uiDruck->e_ort, true},
                          {"plz", "PLZ", uiDruck->e_plz, true},
                          {"Adresse", "Strasse", uiDruck->e_Adresse, true},
                          {"name", "Name", uiDruck->e_name, true},
                          {"vorname", "Vorname", uiDruck->e_vorname, !firma},
                          {"vertragsbeginn", "Vertragsbeginn", uiLeistungen->e_vertragsbeginn, true}});
    if (!name.isEmpty()) {
        ShowMessageForm(QStringLiteral("Für den Antragsteller fehlt die folgende Pflichtangabe: ") + name);
        return false;
    }
    // These fields are required for SEPA alone. When both are blank, the account holder is the one
    // reported.
    if (Int(a, "Zahlart") == 2) {
        name = fehlt({{"iban", "IBAN", uiDruck->e_iban, true}, {"kontoinhaber", "Kontoinhaber", uiDruck->e_kontoinhaber, true}});
        if (!name.isEmpty()) {
            ShowMessageForm(QStringLiteral("Für die Zahlart SEPA fehlt die folgende Pflichtangabe: ") + name);
            return false;
        }
    }
    // 0 counts as not answered; the question has no default that would let the application pass.
    if (Int(a, "VorversicherungNichtZahlung") == 0) {
        uiDruck->rg_VorversicherungNichtZahlung->setFocus();
        ShowMessageForm(QStringLiteral("Geben Sie bitte an, ob der Vorversicherer aufgrund von Nichtzahlung gekündigt hat!"));
        return false;
    }
    if (Int(a, "IstPolicenversandPerEmail") == 1 && Text(a, "email").isEmpty()) {
        uiDruck->e_email->setFocus();
        ShowMessageForm(QStringLiteral("Soll die Police per Email versendet werden, so ist die Email-Adresse des "
                                       "Antragstellers anzugeben!"));
        return false;
    }
    // Runs after the required fields, so the address is known not to be blank and only the house
    // number is in question.
    if (!Tdm_start::CheckHausnummerForAdresse(Text(a, "Adresse"))) {
        ShowMessageForm(QStringLiteral("Für den Antragsteller muss eine Hausnummer angegeben werden!"));
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// The three actions of the last pages

void TF_Unfalltarif::BtnAngebot()
{
    // The number comes first because the file name and the title of the offer are built from it.
    if (!dm_unfalltarif->CreateAuftragsnummer(MaklerVMNr()))
        return;
    GeneratePdf(dtAngebot, true);
}

void TF_Unfalltarif::BtnAntragAlsPdf()
{
    Tdm_unfalltarif& m = *dm_unfalltarif;
    if (!CheckAntrag())
        return;
    if (!m.CreateAuftragsnummer(MaklerVMNr()))
        return;
    // An empty path means that no document was made; the application is then not sent either.
    if (GeneratePdf(dtAntrag, true).isEmpty())
        return;
    // The result replaces the former ID even on failure, which leaves CurAntragID at 0.
    m.CurAntragID = m.SendAntragToServer(2, Tdm_start::GetClientCode(), 0, false);
    if (m.CurAntragID == 0)
        ShowUebertragungsfehler();
}

void TF_Unfalltarif::ShowUebertragungsfehler()
{
    const Tdm_unfalltarif& m = *dm_unfalltarif;
    // The reason is added only for a refusal that carries one; otherwise the general sentence
    // stands alone.
    QString text = QStringLiteral("Fehler beim Übertragen des Antrages!");
    if (m.SendAntragAbgelehnt && !m.SendAntragAblehnungsgrund.isEmpty())
        text += u'\n' + m.SendAntragAblehnungsgrund;
    Messages::ShowMessage(text);
}

void TF_Unfalltarif::BtnAntragUebermitteln()
{
    Tdm_unfalltarif& m = *dm_unfalltarif;
    if (!CheckAntrag())
        return;
    WaitMessageScope wait(QStringLiteral("Übermittle Antrag"), m_start);
    // Kept aside before the steps run, because the document step below overwrites CurAntragID.
    const qint64 idVorher = m.CurAntragID;
    if (!m.CreateAuftragsnummer(MaklerVMNr()))
        return;
    AntragUebermittlung schritte;
    schritte.senden = [&m](const QString& clientCode) { return m.SendAntragToServer(1, clientCode, 0, false); };
    schritte.dokument = [this, &m](qint64 id) {
        // The new ID is stored before the PDF is built, so that printing already works with it.
        // The file is not opened, as its path goes on to the mail.
        m.CurAntragID = id;
        return GeneratePdf(dtAntrag, false);
    };
    schritte.email = [this](qint64 id, const QString& dokument) { return ShowAntragEmail(id, dokument); };
    const UebermittlungsErgebnis r = AntragUebermitteln(*m_start, idVorher, schritte);
    // Whatever stage was reached, the ID of the result is the one that stays, replacing what the
    // document step stored.
    m.CurAntragID = r.id;
    // An error of the transmission the module has shown; a refusal is told here.
    if (r.stufe == UebermittlungsErgebnis::Abgelehnt && m.SendAntragAbgelehnt)
        ShowUebertragungsfehler();
}

bool TF_Unfalltarif::ShowAntragEmail(qint64 antragID, const QString& dokument)
{
    // The dialog gets pointers to the live tables, and all its properties are set before
    // SendAntragEmail prepares the mail; exec shows it afterwards.
    Tf_email_daten f(this);
    f.maklerdaten = &m_start->Maklerdaten;
    f.antrag = &dm_unfalltarif->Formulardaten;
    f.setPfadAttach(dokument);
    f.AntragID = antragID;
    f.Typ = mtRN24;
    f.setWithGesundheitsfragen(dm_unfalltarif->CheckGesundheitsfragen());
    try {
        f.SendAntragEmail();
    } catch (const std::exception& e) {
        // Without its definition the mail cannot be prepared: it counts as not sent.
        Messages::ShowMessage(QStringLiteral("Die E-Mail zum Antrag konnte nicht vorbereitet werden: ") + ErrorText(e));
        return false;
    }
    // Closing the dialog without accepting it counts as not sent, just like a failed preparation.
    return f.exec() == QDialog::Accepted;
}

// ---------------------------------------------------------------------------------------
// Documents

QString TF_Unfalltarif::GeneratePdf(TDruckTyp art, bool fOpen, bool pCopy, const QString& pPassword,
                                    const QString& pFilename)
{
    // Without an application or a person the method ends silently with an empty path; errors
    // during the export show a message and give an empty path too.
    Tdm_unfalltarif& m = *dm_unfalltarif;
    MemTable& a = m.Formulardaten;
    MemTable& p = m.Personendaten;
    QString result;
    if (!a.active() || a.isEmpty() || !p.active() || p.isEmpty() || art == dtBedingungen)
        return result;
    try {
        WaitMessageScope wait(QStringLiteral("Erstelle PDF"), m_start);
        m.countProzent();
        // Both tables leave their edit state before the names are read and the report runs over
        // the rows.
        a.checkBrowseMode();
        p.checkBrowseMode();
        const DruckDokument d = Dokument(art, a);
        // The letter prints nothing for benefits the tariff does not offer; the person
        // shown afterwards gets its texts back.
        const bool ohneNichtVorhanden = art == dtBegleitschein;
        // Set up before the texts are switched off, so they come back even if the export throws.
        // It runs after the inner block has ended, when the calculated fields are no longer held
        // off.
        const auto nichtVorhanden = qScopeGuard([&m, &p, ohneNichtVorhanden] {
            m.ShowAusgabeNichtVorhanden(true);
            if (ohneNichtVorhanden && p.active() && !p.isEmpty())
                p.refreshCalcFields();
        });
        if (ohneNichtVorhanden)
            m.ShowAusgabeNichtVorhanden(false);
        if (art == dtBegleitschein || art == dtPolice)
            m.LoadBemerkungen();

        const QString modul = GetLocalModulPath();
        PdfDokument pdf;
        pdf.vorlage = PdfVorlagePfad(modul + QStringLiteral("Vorlagen"), d.vorlage);
        // A name of blanks counts as no name. Without a start module an empty pause function is
        // passed.
        pdf.datei = PdfAusgabePfad(modul + QStringLiteral("Dokumente"), pFilename.trimmed().isEmpty() ? d.datei : pFilename,
                                   m_start ? m_start->pause : std::function<void(int)>());
        pdf.titel = d.titel;
        pdf.betreff = d.titel;
        pdf.passwort = pPassword;
        pdf.oeffnen = fOpen;
        {
            // Keeps the window from following the report through the persons. The objects end in
            // reverse order, so the cursor is put back while the controls are still off.
            ControlsOff controlsA(a);
            ControlsOff controlsP(p);
            CalcFieldsOff calcA(a);
            CalcFieldsOff calcP(p);
            unfall::KeepCursor cursor(p);
            m.SetNachschlagetabellenForPrint();
            ExportPdfDokument(report, frxPDFExport1, pdf);
        }
        // Set after the export has returned, so a path is not handed out for a document that
        // failed.
        result = pdf.datei;
    } catch (const std::exception& e) {
        ShowMessageForm(QStringLiteral("Fehler beim Erzeugen der PDF: ") + ErrorText(e));
        return QString();
    }

    // The copy needs both the request and a file on disk. If it fails, the path is still returned,
    // since the callers depend on the document alone.
    if (pCopy && QFileInfo(result).isFile()) {
        try {
            m_start->SavePolicenDokumente(art, a, result);
        } catch (const std::exception& e) {
            // The document itself exists; only the copy for the office is missing.
            ShowMessageForm(ErrorText(e));
        }
    }
    return result;
}

void TF_Unfalltarif::ShowBerichtsdesigner()
{
    Tdm_unfalltarif& m = *dm_unfalltarif;
    m.ShowAusgabeNichtVorhanden(false);
    const auto zurueck = qScopeGuard([&m] { m.ShowAusgabeNichtVorhanden(true); });
    // The report data is prepared only with both tables open; otherwise the designer opens without
    // it.
    if (m.Personendaten.active() && m.Formulardaten.active()) {
        m.countProzent();
        m.LoadBemerkungen();
        m.SetNachschlagetabellenForPrint();
    }
    // Works on the same report object that GeneratePdf exports.
    ReportDesignerDialog designer(report, this);
    designer.exec();
}

}  // namespace zl24
