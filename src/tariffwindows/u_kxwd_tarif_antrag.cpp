// Household and liability window base: checks, transmission with its mails, PDF
// documents and the contract XML.
#include "tariffwindows/u_kxwd_tarif_base.h"

#include "base/dokument_folders.h"
#include "platform/report/report.h"
#include "platform/system/messages.h"
#include "platform/widgets/dbdatasource.h"
#include "platform/widgets/dbwidgets.h"
#include "records/u_email_daten.h"
#include "tariffwindows/tarif_window_common.h"

#include "ui_u_kxwd_druck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>

namespace zl24 {

namespace {

// A function-local static is built on first use, so a runner can be set early without depending on
// the initialisation order of the source files. The one instance is shared by the windows of the
// program.
TF_KXWDTarifBase::DialogRunner& Runner()
{
    static TF_KXWDTarifBase::DialogRunner runner;
    return runner;
}

// Returns the trimmed text, so the mandatory checks below treat blanks like an empty field.
QString Text(const MemTable& t, const char* field)
{
    return t.fieldByName(QString::fromLatin1(field)).asString().trimmed();
}

int Int(const MemTable& t, const char* field) { return t.fieldByName(QString::fromLatin1(field)).asInteger(); }

bool Editing(const MemTable& t) { return t.state() == TableState::Edit || t.state() == TableState::Insert; }

// Controls off and automatic calculated fields off while a report reads the table.
class ReportGuard {
public:
    // Remembers the table's own setting before the body switches it off, so a table that already
    // had automatic calculation off stays that way afterwards.
    explicit ReportGuard(MemTable& t) : m_t(t), m_auto(t.autoCalcFields)
    {
        m_t.disableControls();
        m_t.autoCalcFields = false;
    }
    // Runs on an exception too, so a failed export does not leave the controls disconnected. The
    // setting is restored before the controls are enabled, so they refresh with calculation in its
    // former state.
    ~ReportGuard()
    {
        m_t.autoCalcFields = m_auto;
        m_t.enableControls();
    }
    // Copying is barred because a second destructor would enable the controls once too often.
    ReportGuard(const ReportGuard&) = delete;
    ReportGuard& operator=(const ReportGuard&) = delete;

private:
    MemTable& m_t;
    bool m_auto;
};

// The channel is passed to the server and also steers the sequence in Uebermitteln: 1 shows the
// wait message and ends with the application mail, 2 opens the PDF and sends no such mail.
constexpr int kKanalUebermitteln = 1;
constexpr int kKanalPdf = 2;

}  // namespace

// Passing an empty runner brings back the normal modal dialogs.
void TF_KXWDTarifBase::SetDialogRunner(DialogRunner runner) { Runner() = std::move(runner); }

// A set runner supplies the dialog's result code in place of exec, so the code that waits for an
// answer is the same in both cases.
int TF_KXWDTarifBase::ExecDialog(QDialog& dialog) { return Runner() ? Runner()(dialog) : dialog.exec(); }

bool TF_KXWDTarifBase::RunMailDialog(QDialog& dialog) { return ExecDialog(dialog) == QDialog::Accepted; }

// ---------------------------------------------------------------------------------------
// Checks

bool TF_KXWDTarifBase::CheckAntragsteller()
{
    // The benefits are checked first. CheckLeistungen shows its own message, so nothing more is
    // said here; it also posts an open edit of the benefits.
    if (!CheckLeistungen())
        return false;
    TKXWDTarifBase& m = *m_dm;
    MemTable& a = m.q_antrag;
    // For application type 2 the membership number is mandatory; other types pass without one.
    if (Int(a, "Antragsart") == 2 && Text(a, "MitgliedsNr").isEmpty()) {
        uiDruck->e_mitgliedsPref->setFocus();
        ShowMessageForm(QStringLiteral("Es wurde keine Mitgliedsnummer angegeben!"));
        return false;
    }

    // For a company neither a birth date nor a first name is demanded.
    const bool firma = Int(a, "Geschlecht") == 3;
    struct Pflicht {
        bool missing;
        const char* item;
        QWidget* editor;
    };
    // The order decides which gap is reported, because a later one replaces an earlier one. With
    // Ort and Email both missing, the message names Email.
    const Pflicht tests[] = {
        {!firma && a.fieldByName(QStringLiteral("geburtsdatum")).isNull(), "Geburtsdatum", uiDruck->cxdbe_Geburtstag},
        {Text(a, "ort").isEmpty(), "Wohnort", uiDruck->cxDBE_Ort},
        {Text(a, "plz").isEmpty(), "PLZ", uiDruck->cxDBE_Plz},
        {Text(a, "Adresse").isEmpty(), "Strasse", uiDruck->cxDBE_Adresse},
        {Text(a, "name").isEmpty(), "Name", uiDruck->cxDBE_Name},
        {!firma && Text(a, "vorname").isEmpty(), "Vorname", uiDruck->cxDBE_Vorname},
        {Text(a, "email").isEmpty(), "Email", uiDruck->cxDBE_Email},
        {a.fieldByName(QStringLiteral("vertragsbeginn")).isNull(), "Vertragsbeginn", P(QStringLiteral("e_vertragsbeginn"))},
    };
    QString fehlt;
    for (const Pflicht& t : tests) {
        if (!t.missing)
            continue;
        fehlt = QString::fromUtf8(t.item);
        // The focus is set for each gap in turn, so it ends on the same field that the message
        // names. The editor is tested because the one for the start date is looked up by name.
        if (t.editor)
            t.editor->setFocus();
    }
    if (!fehlt.isEmpty()) {
        ShowMessageForm(QStringLiteral("Für den Antragsteller fehlt die folgende Pflichtangabe: ") + fehlt);
        return false;
    }

    // The bank details are demanded for payment type 2 alone. If both are missing, the account
    // holder overwrites the IBAN in the message and takes the focus.
    if (Int(a, "Zahlart") == 2) {
        QString sepa;
        if (Text(a, "iban").isEmpty()) {
            sepa = QStringLiteral("IBAN");
            uiDruck->cxDBE_Iban->setFocus();
        }
        if (Text(a, "kontoinhaber").isEmpty()) {
            sepa = QStringLiteral("Kontoinhaber");
            uiDruck->cxDBE_Kontoinhaber->setFocus();
        }
        if (!sepa.isEmpty()) {
            ShowMessageForm(QStringLiteral("Für die Zahlart SEPA fehlt die folgende Pflichtangabe: ") + sepa);
            return false;
        }
    }

    // 0 stands for a question not yet answered, so the user has to choose explicitly before the
    // application can go on.
    if (Int(a, "VorversicherungNichtZahlung") == 0) {
        uiDruck->cxDBRadioGroup6->setFocus();
        ShowMessageForm(QStringLiteral("Geben Sie bitte an, ob der Vorversicherer aufgrund von Nichtzahlung gekündigt hat!"));
        return false;
    }
    // Asked only if the product has the question and it is enabled. ShowVorschadenfreiheit
    // disables it after writing the answer itself, so a locked question cannot hold up the
    // application.
    if (m_produkt.vorschaedenFrage && uiDruck->rgb_MehrAlsZweiVorschaeden->isEnabled() &&
        Int(a, "VorversicherungSchaeden") == 0) {
        uiDruck->rgb_MehrAlsZweiVorschaeden->setFocus();
        ShowMessageForm(QStringLiteral("Geben Sie bitte an, ob es in den letzten 3 Jahren mehr als 2 Schäden gab!"));
        return false;
    }

    // Two house numbers are involved: the applicant's is part of the address text, the one of the
    // risk address has its own field. The second is tested once the first has been accepted.
    if (Tdm_start::CheckHausnummerForAdresse(Text(a, "Adresse"))) {
        if (Text(m.q_leistungen, "HNr").isEmpty()) {
            if (QWidget* hnr = P(QStringLiteral("e_HNr")))
                hnr->setFocus();
            ShowMessageForm(QStringLiteral("Sie müssen für die Risikoanschrift eine Hausnummer angeben!"));
            return false;
        }
    } else {
        uiDruck->cxDBE_Adresse->setFocus();
        ShowMessageForm(QStringLiteral("Sie müssen eine Hausnummer angeben!"));
        return false;
    }
    return true;
}

// Goes from the cheap field checks to the IBAN and the broker data, and writes to the application
// after all of them have passed. Failures in posting end in the message below instead of leaving
// the method.
bool TF_KXWDTarifBase::CheckAntrag()
{
    MemTable& a = m_dm->q_antrag;
    try {
        // Open input is stored first, so that the checks see what will be transmitted.
        if (Editing(a))
            a.post();
        if (!CheckAntragsteller())
            return false;
        // Comes after CheckAntragsteller, which has made sure that an IBAN was entered. Without a
        // start module the check counts as failed.
        if (Int(a, "Zahlart") == 2 && !(m_start && m_start->IBANcheck(a)))
            return false;
        // A customer working alone needs no broker. Otherwise a broker record with a number must
        // exist; a missing start module counts as no broker.
        const bool kunde = m_start && m_start->IsKunde();
        if (!kunde) {
            const MemTable* makler = m_start ? &m_start->Maklerdaten : nullptr;
            if (!makler || !makler->active() || makler->isEmpty() || Text(*makler, "VM_Nr").isEmpty()) {
                ShowMessageForm(QStringLiteral("Ohne VM-Nummer kann der Antrag nicht generiert werden. Bitte prüfen "
                                               "Sie die Maklerdaten!"));
                return false;
            }
        }
        // The application was posted above, so it has to be put into edit again before a field can
        // be written.
        EnsureEditing(a);
        // DateOf drops the time of day: the mandate carries the day of the application.
        a.fieldByName(QStringLiteral("SEPA_Datum")).setAsDateTime(DateOf(a.fieldByName(QStringLiteral("AntragDatum")).asDateTime()));
        a.post();
        return true;
    } catch (const std::exception& e) {
        ShowMessageForm(QStringLiteral("Der Antrag konnte nicht gespeichert werden: ") + ErrorText(e));
        return false;
    }
}

// ---------------------------------------------------------------------------------------
// Transmission

static QString BrokerVmNr(Tdm_start* start)
{
    // An empty result covers no start module, a closed table and a table without a row alike; the
    // callers pass it on to CreateAuftragsnummer.
    if (!start || !start->Maklerdaten.active() || start->Maklerdaten.isEmpty())
        return QString();
    return start->Maklerdaten.fieldByName(QStringLiteral("VM_Nr")).asString().trimmed();
}

bool TF_KXWDTarifBase::KundenEmail(qint64 id)
{
    TKXWDTarifBase& m = *m_dm;
    Tf_email_daten mail(this);
    mail.maklerdaten = m_start ? &m_start->Maklerdaten : nullptr;
    mail.antrag = &m.q_antrag;
    mail.AntragID = id;
    mail.Typ = m_produkt.typ;
    mail.WithMessage = false;
    mail.setWithRisikoErgaenzungsBogen(false);
    // The mail window opens only if the mail could be prepared. Cancelling the window counts as a
    // failure as well, and Uebermitteln then creates no document.
    if (!mail.SendKundenEmail() || !RunMailDialog(mail))
        return false;
    ShowMessageForm(QStringLiteral("Die Vorabunterlagen wurden an die E-Mail Adresse ") + Text(m.q_antrag, "email") +
                    QStringLiteral(" versandt."));
    return true;
}

void TF_KXWDTarifBase::Uebermitteln(int kanal)
{
    TKXWDTarifBase& m = *m_dm;
    if (!m_start)
        return;
    // "Antrag übermitteln" waits while the application goes to the server; the wait
    // message closes before the first mail window opens, so that it covers none of them.
    std::optional<WaitScope> wait;
    if (kanal == kKanalUebermitteln)
        wait.emplace(*this, QStringLiteral("Übermittle Antrag"));
    // Read before the sending step, which overwrites CurAntragID. It tells a first transmission
    // from a repeated one and is what a refused transmission falls back to.
    const qint64 idVorher = m.CurAntragID;
    const bool neu = idVorher == 0;
    // The order number comes before everything else, since the PDF's name and title use it. If
    // none can be made, nothing is sent.
    if (!m.CreateAuftragsnummer(BrokerVmNr(m_start)))
        return;
    AntragUebermittlung schritte;
    // Each transmission stores a record of its own; one that does not reach its end is
    // taken back, a repeat one as well.
    schritte.wiederholungZuruecknehmen = true;
    // A positive id means that the server stored a record; it becomes the current one at once, so
    // the document and mails refer to it. Other results leave the current id alone and go back to
    // the sequence.
    schritte.senden = [this, &m, kanal](const QString& clientCode) {
        const qint64 id = m.SendAntragToServer(kanal, clientCode, 0, false);
        if (id > 0) {
            m.CurAntragID = id;
            ShowAntragID();
        }
        return id;
    };
    // An empty result tells the sequence that there is no document. The lambda holds wait by
    // reference, so the steps must run within this call and not be kept for later.
    schritte.dokument = [this, neu, kanal, &wait](qint64 id) {
        if (wait)
            wait->hide();
        // The customer receives the preliminary documents with the first transmission alone. If
        // that mail is not sent, the PDF is not created.
        if (neu && !KundenEmail(id))
            return QString();
        // The PDF is opened at once for the PDF channel, where it is what the user asked for; for
        // a transmission it is the attachment.
        const QString pdf = GeneratePdf(dtAntrag, kanal == kKanalPdf, false, QString(), QString());
        QCoreApplication::processEvents();
        return pdf;
    };
    schritte.email = [this, &m, kanal](qint64 id, const QString& pdf) {
        if (kanal == kKanalPdf)
            return true;   // the PDF is the result; no application mail
        Tf_email_daten mail(this);
        mail.maklerdaten = m_start ? &m_start->Maklerdaten : nullptr;
        mail.antrag = &m.q_antrag;
        mail.setPfadAttach(pdf);
        mail.AntragID = id;
        mail.Typ = m_produkt.typ;
        // Both tests must hold: the product knows the questionnaire, and the sum insured is above
        // the limit.
        mail.setWithRisikoErgaenzungsBogen(m_produkt.risikoErgaenzungsbogen && MitRisikoErgaenzungsbogen());
        try {
            mail.SendAntragEmail();
        } catch (const std::exception& e) {
            // Without its definition the mail cannot be prepared: it counts as not sent.
            ShowMessageForm(QStringLiteral("Die E-Mail zum Antrag konnte nicht vorbereitet werden: ") + ErrorText(e));
            return false;
        }
        return RunMailDialog(mail);
    };
    // The sequence calls the three steps itself; afterwards its result, not the value set while
    // sending, decides which id stays current.
    const UebermittlungsErgebnis r = AntragUebermitteln(*m_start, idVorher, schritte);
    // A refused transmission made no record: the earlier one stays the application's.
    m.CurAntragID = r.stufe == UebermittlungsErgebnis::Abgelehnt ? idVorher : r.id;
    ShowAntragID();
}

void TF_KXWDTarifBase::BtnAntragUebermitteln()
{
    if (!CheckAntrag())
        return;
    Uebermitteln(kKanalUebermitteln);
}

void TF_KXWDTarifBase::BtnAntragAlsPdf()
{
    if (!CheckAntrag())
        return;
    Uebermitteln(kKanalPdf);
}

// An offer needs an order number but neither the applicant checks nor the server: the PDF is
// created and opened.
void TF_KXWDTarifBase::BtnAngebot()
{
    if (m_dm->CreateAuftragsnummer(BrokerVmNr(m_start)))
        GeneratePdf(dtAngebot, true, false, QString(), QString());
}

// ---------------------------------------------------------------------------------------
// PDF documents

QString TF_KXWDTarifBase::TemplateName(TDruckTyp art, const QString& kurz)
{
    // With kurz "KX24", an application uses "Vorlage_Antrag_KX24.fr3". The names must match the
    // files in the template folder. An unknown type gives an empty name, at which GeneratePdf
    // stops.
    switch (art) {
    case dtAngebot: return QStringLiteral("Vorlage_Angebot_") + kurz + QStringLiteral(".fr3");
    case dtAntrag: return QStringLiteral("Vorlage_Antrag_") + kurz + QStringLiteral(".fr3");
    case dtBegleitschein: return QStringLiteral("Vorlage_Begleitschein_") + kurz + QStringLiteral(".fr3");
    case dtPolice: return QStringLiteral("Vorlage_Police_") + kurz + QStringLiteral(".fr3");
    default: return QString();
    }
}

// Used when the caller gives no file name. Order number 4711 gives "AN_4711.pdf" for an offer and
// "4711.pdf" for an application.
QString TF_KXWDTarifBase::DefaultPdfName(TDruckTyp art) const
{
    const MemTable& a = m_dm->q_antrag;
    // These values come from the record and become part of a file name, so they pass through
    // SafeFileNamePart first.
    const QString auftrag = SafeFileNamePart(Text(a, "Auftragsnummer"));
    const QString mitglied = SafeFileNamePart(Text(a, "MitgliedsNrGesamt"));
    const QString grund = SafeFileNamePart(Text(a, "AusfertigungsgrundDokument"));
    switch (art) {
    case dtAngebot: return QStringLiteral("AN_") + auftrag + QStringLiteral(".pdf");
    case dtAntrag: return auftrag + QStringLiteral(".pdf");
    case dtBegleitschein: return QStringLiteral("Begleitschein ") + grund + QLatin1Char(' ') + mitglied + QStringLiteral(".pdf");
    case dtPolice: {
        const int reason = Int(a, "Ausfertigungsgrund");
        // Reasons 17 and 18 share one prefix and 27 has its own; other reasons fall to "PK-P-",
        // including a new one added later without a change here.
        const QString prefix = reason == 17 || reason == 18 ? QStringLiteral("PK-I-")
                               : reason == 27               ? QStringLiteral("PK-A-")
                                                            : QStringLiteral("PK-P-");
        return prefix + grund + QLatin1Char(' ') + mitglied + QStringLiteral(".pdf");
    }
    default: return QString();
    }
}

// The title takes the numbers as they are, without SafeFileNamePart, because it goes into the
// document and not into a path.
static QString PdfTitle(TDruckTyp art, const MemTable& a)
{
    const QString suffix = QStringLiteral(" - Zelvanto24");
    switch (art) {
    case dtAngebot: return QStringLiteral("Angebot ") + Text(a, "Auftragsnummer") + suffix;
    case dtAntrag: return QStringLiteral("Antrag ") + Text(a, "Auftragsnummer") + suffix;
    case dtBegleitschein: return QStringLiteral("Begleitschein ") + Text(a, "AusfertigungsgrundDokument") + suffix;
    case dtPolice: return QStringLiteral("Police ") + Text(a, "AusfertigungsgrundDokument") + suffix;
    default: return QString();
    }
}

// Returns the path of the finished file, or an empty string when data or template name are missing
// or the export failed. Callers must test for the empty string.
QString TF_KXWDTarifBase::GeneratePdf(TDruckTyp art, bool fOpen, bool pCopy, const QString& pPassword,
                                      const QString& pFilename)
{
    TKXWDTarifBase& m = *m_dm;
    MemTable& a = m.q_antrag;
    MemTable& l = m.q_leistungen;
    if (!a.active() || a.isEmpty() || !l.active() || l.isEmpty())
        return QString();
    const QString vorlageName = TemplateName(art, m_produkt.kurz);
    if (vorlageName.isEmpty())
        return QString();
    WaitScope wait(*this, QStringLiteral("Erstelle PDF"), true);
    QString result;
    try {
        PdfDokument d;
        // A missing template is named in the message.
        d.vorlage = PdfVorlagePfad(TDokumentFolders::VorlagenDir(m_produkt.kurz), vorlageName);
        // A name made of blanks counts as not given. The function passed in does the waiting that
        // PdfAusgabePfad asks for, and it blocks this thread meanwhile.
        d.datei = PdfAusgabePfad(TDokumentFolders::DokumenteDir(m_produkt.kurz),
                                 pFilename.trimmed().isEmpty() ? DefaultPdfName(art) : pFilename,
                                 [](int ms) { QThread::msleep(ms); });
        d.titel = PdfTitle(art, a);
        d.betreff = d.titel;
        d.passwort = pPassword;
        d.oeffnen = fOpen;
        {
            // The guards have a block of their own, so both tables are back to normal as soon as
            // the export ends, also when it throws.
            ReportGuard guardL(l);
            ReportGuard guardA(a);
            ExportPdfDokument(report, frxPDFExport1, d);
        }
        result = d.datei;
    } catch (const std::exception& e) {
        ShowMessageForm(QStringLiteral("Fehler beim Erzeugen der PDF: ") + ErrorText(e));
        return QString();
    }
    // Copying is a separate step with its own error handling: if it fails, the user is told, but
    // the path is still returned because the document itself is there.
    if (pCopy && QFileInfo::exists(result) && m_start) {
        try {
            m_start->SavePolicenDokumente(art, a, result);
        } catch (const std::exception& e) {
            // The document exists; only its copy into the network folders failed.
            ShowMessageForm(QStringLiteral("Fehler beim Ablegen der PDF: ") + ErrorText(e));
        }
    }
    return result;
}

// ---------------------------------------------------------------------------------------
// Contract XML

bool TF_KXWDTarifBase::CreateXML()
{
    // For callers that need no more than success or failure; the detailed state is dropped.
    TXmlStand stand = TXmlStand::NichtErstellt;
    return ErzeugeVertragsXml(stand);
}

// The result and stand answer different questions: the return value says whether the whole job
// succeeded, stand how far the file got.
bool TF_KXWDTarifBase::ErzeugeVertragsXml(TXmlStand& stand)
{
    TKXWDTarifBase& m = *m_dm;
    const MemTable& a = m.q_antrag;
    stand = TXmlStand::NichtErstellt;
    try {
        if (!m_start)
            throw std::runtime_error("kein Startmodul");
        QString folder;
        bool upload = false;
        // Status 20 selects the regular export folder and uploads if the product does so. Other
        // statuses use the second folder and upload only when the record is also marked
        // IstWiedervorlage.
        if (Int(a, "Status") == 20) {
            folder = m_start->Pfad_XML_Export;
            upload = m_produkt.xmlUpload;
        } else {
            folder = m_start->Pfad_XML_Export_Belgeitschein;
            upload = m_produkt.xmlUpload && Int(a, "IstWiedervorlage") != 0;
        }
        // Tested before the module is called, so that a missing setting is reported as such and
        // not as a write error.
        if (folder.trimmed().isEmpty())
            throw std::runtime_error("Es ist kein Ordner für die XML-Dateien eingestellt.");
        QString datei;
        if (!GenerateXml(folder, upload, &datei)) {
            // The module writes the file before it uploads it.
            if (datei.isEmpty())
                throw std::runtime_error("Die XML-Datei konnte nicht geschrieben werden.");
            // Written, only its upload failed: the module has said so and why.
            stand = TXmlStand::NichtUebertragen;
            return false;
        }
        // Set before the old file is removed. If that removal fails, the method returns false
        // while stand still says that the new file exists.
        stand = TXmlStand::Erstellt;
        // The old file goes only after the new one has been written, so a failed write leaves the
        // earlier one in place.
        if (m_produkt.xmlUpload && !DeleteOldXml(folder))
            throw std::runtime_error("Die XML-Datei der vorigen Mitgliedsnummer konnte nicht entfernt werden.");
        return true;
    } catch (const std::exception& e) {
        ShowMessageForm(QStringLiteral("Fehler beim Erzeugen der XML: ") + ErrorText(e));
        return false;
    }
}

}  // namespace zl24
