// Shared part of the household and liability modules: server round trips, member and
// order numbers, the policy broker record and the checks before issuing.
#include "tariffs/tarif_base.h"

#include "base/d_start.h"
#include "base/u_hilfsfunktionen.h"
#include "base/u_versinfo.h"
#include "platform/format/format.h"
#include "tariffs/tarif_makler.h"

#include <QJsonArray>
#include <QJsonObject>

namespace zl24 {

namespace {

// Takes the table as const yet returns a writable reference, so the same helper serves reads,
// setValue and clear. The column is looked up by name at run time; a misspelt name is not caught
// by the compiler.
Field& F(const MemTable& t, const char* name) { return t.fieldByName(QLatin1String(name)); }

QString ErrorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

// The current record with its members in field order.
wire::OrderedObject RecordJson(const MemTable& t)
{
    return DataSetRecordToJsonPairs(t);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Loads

bool TKXWDTarifBase::LoadAntragFromServer(qint64 pAntragID, double& pGesamtsummeZahlweise, bool pVollstaendig)
{
    // Both results are reset before anything can fail, so a false return leaves neither a sum nor
    // an error text from an earlier load.
    pGesamtsummeZahlweise = 0;
    LetzterLadeFehler.clear();
    try {
        DataSetListPtr list = Server().GetAntrag(Modul(), pAntragID);
        if (!list) {
            LetzterLadeFehler = QStringLiteral("Der Server hat zum Vorgang keine Daten geliefert");
            return false;
        }
        // All four lists first: a missing one leaves the tables as they were.
        MemTable& antrag = list->tableByName(QStringLiteral("Antrag"));
        MemTable& leistungen = list->tableByName(QStringLiteral("Leistungen"));
        MemTable& police = list->tableByName(QStringLiteral("Police"));
        MemTable& makler = list->tableByName(QStringLiteral("Makler"));
        // A record without the rows every complete one has cannot be worked on: refused
        // before anything of it is taken.
        if (pVollstaendig && antrag.isEmpty()) {
            // This refusal and the next apply only with pVollstaendig. LoadAntragDataOnly passes
            // false and so accepts a record whose lists are empty.
            LetzterLadeFehler = QStringLiteral("Zum Vorgang sind keine Antragsdaten gespeichert");
            return false;
        }
        if (pVollstaendig && leistungen.isEmpty()) {
            LetzterLadeFehler = QStringLiteral("Zum Vorgang sind keine Risiko- und Leistungsdaten gespeichert");
            return false;
        }
        // Tables are opened and filled only after the checks above have passed; a refused record
        // has changed nothing up to here.
        OpenSharedTables();
        {
            FlagGuard loading(IsLoading, true);
            CopyDataSetRows(q_antrag, antrag, true);
            CopyDataSetRows(q_leistungen, leistungen, true);
            // The Police row goes into q_antrag as well, after the Antrag row and with false as
            // the last argument where the other three copies pass true. Keep it behind the Antrag
            // copy.
            CopyDataSetRows(q_antrag, police, false);
            // The sum is read from the server's list and not from q_antrag. With no Police row, or
            // without this column, it stays 0 and the load still succeeds.
            police.first();
            if (!police.eof())
                if (Field* g = police.findField(QStringLiteral("GesamtsummeZahlweise")))
                    pGesamtsummeZahlweise = g->asFloat();
            CopyDataSetRows(Maklerdaten_Policierung, makler, true);
        }
        // Runs after the guard's block has closed and all four copies are done, so the reaction to
        // the change and the due dates work on the complete record.
        AntragGewechselt();
        Start().CalcFaelligkeiten(q_antrag, PolicierungActivated);
        return true;
    } catch (const std::exception& e) {
        // Nothing is shown to the user here. The reason is kept in LetzterLadeFehler, and the
        // caller decides what to do with a false result.
        LetzterLadeFehler = ErrorText(e);
        return false;
    }
}

// Loads an application for use without the usual screen updates and recalculation, by running
// LoadAntragFromServer between two switches of controls and flags. After a failure the id is 0 and
// the three tables are emptied, so callers must test the result before using the data.
bool TKXWDTarifBase::LoadAntragDataOnly(qint64 pAntragID)
{
    bool ok = false;
    {
        // Ties the switching to the block: the destructor undoes it even when an error leaves the
        // load. The flags end at fixed values, IsLoading false and IsCalculateValues true,
        // whatever they held before.
        struct Restore {
            TKXWDTarifBase& m;
            explicit Restore(TKXWDTarifBase& module) : m(module)
            {
                m.q_antrag.disableControls();
                m.q_leistungen.disableControls();
                m.Maklerdaten_Policierung.disableControls();
                m.IsCalculateValues = false;
                m.IsLoading = true;
            }
            ~Restore()
            {
                m.q_antrag.enableControls();
                m.q_leistungen.enableControls();
                m.Maklerdaten_Policierung.enableControls();
                m.IsLoading = false;
                m.IsCalculateValues = true;
            }
        } restore(*this);
        // Set before the load, so that AntragGewechselt, which LoadAntragFromServer calls, already
        // runs under the new id.
        CurAntragID = pAntragID;
        // Only needed as an output argument; the sum is not passed on to the caller.
        double total = 0;
        ok = LoadAntragFromServer(pAntragID, total, false);
    }
    if (!ok) {
        // Nothing of the application before may be printed under the new id.
        CurAntragID = 0;
        for (MemTable* t : {&q_antrag, &q_leistungen, &Maklerdaten_Policierung}) {
            // The try sits inside the loop, so an error in one table does not keep the others from
            // being emptied.
            try {
                if (!t->active())
                    t->open();
                // A pending edit or insert is dropped before the table is emptied, so that none of
                // its values can be posted later.
                if (t->state() == TableState::Edit || t->state() == TableState::Insert)
                    t->cancel();
                t->emptyTable();
            } catch (...) {
            }
        }
    }
    return ok;
}

// ---------------------------------------------------------------------------------------
// Transmission and saving

qint64 TKXWDTarifBase::SendAntragToServer(int pUebermittlungsweg, const QString& pClientCode,
                                          qint64 pVerkettungZuAntragID, bool pAlsVertrag)
{
    // Returns the id given by the server, or 0 after a message. Without a calculable premium
    // nothing is sent. SaveAntrag relies on 0 meaning that no id may be taken over.
    QString grund;
    if (!PraemieBerechenbar(grund)) {
        NotifyMessage(grund);
        return 0;
    }
    try {
        // A contract goes out with its own broker record, an application with the broker record of
        // the start module.
        const wire::OrderedObject makler = RecordJson(pAlsVertrag ? Maklerdaten_Policierung : Start().Maklerdaten);
        const wire::OrderedObject antrag = RecordJson(q_antrag);
        // The server call takes a list of benefit records; this module fills it with exactly one,
        // the current row of q_leistungen.
        QList<wire::OrderedObject> leistung;
        leistung.append(RecordJson(q_leistungen));
        qint64 id = 0;
        if (Server().SendAntrag(Modul(), antrag, leistung, makler, pUebermittlungsweg, pClientCode, pAlsVertrag, id,
                                pVerkettungZuAntragID))
            return id;
        // Reached when the server answers with a refusal, whose text it keeps itself. Errors
        // thrown on the way are reported by the handler below with a different opening.
        NotifyMessage(QStringLiteral("Fehler beim Upload der Daten: ") + Server().GetLastErrorMessage());
        return 0;
    } catch (const std::exception& e) {
        NotifyMessage(QStringLiteral("Allgemeiner Fehler beim Upload der Daten: ") + ErrorText(e));
        return 0;
    }
}

// Saves along one of two paths. Without a current id the data goes through SendAntragToServer as a
// new contract; with one it goes to the server's SaveAntrag, followed by a refresh of change date
// and status. True means the server has stored the data, even if that refresh fails.
bool TKXWDTarifBase::SaveAntrag(bool pNewVorgang, bool pIstAntrag)
{
    QString grund;
    if (!PraemieBerechenbar(grund)) {
        NotifyMessage(grund);
        return false;
    }
    bool result = false;
    bool gespeichert = false;
    try {
        // chain carries the id of an application already stored under the same member number, or 0
        // for none; create tells the server whether to open a new record. Both start from the
        // caller's wish and are corrected by the lookup below.
        qint64 chain = 0;
        bool create = pNewVorgang;
        // The lookup is skipped when a new transaction is wanted for a loaded record that is not
        // an application. Then create stays true and chain stays 0, and no question is asked.
        if (pNewVorgang && (CurAntragID <= 0 || pIstAntrag)) {
            const QString prefix = F(q_antrag, "Mitgliedsprefix").asString().trimmed();
            const QString nr = F(q_antrag, "MitgliedsNr").asString().trimmed();
            chain = Server().ExistsAntragForMitgliedsNr(Modul(), prefix, nr);
            // No earlier record under this number: any negative answer is levelled to 0, and
            // create is withdrawn, so a record that already has an id is saved under that id.
            if (chain <= 0) {
                chain = 0;
                create = false;
            } else if (!NotifyQuestion(QStringLiteral("Für die MitgliedsNr [") + prefix + nr +
                                       QStringLiteral("] wurde bereits ein Vertrag gefunden, für den nun ein neuer "
                                                      "Vorgang anglegt wird. Fortfahren?"))) {
                return false;
            }
        }

        // This path always ends in a return. It uses chain but not create, and it does without the
        // status refresh further down.
        if (CurAntragID <= 0) {
            if (!NotifyQuestion(QStringLiteral("Es ist noch keine ID für den Antrag vorhanden, daher wird ein neuer "
                                               "Antrag gespeichert. Fortfahren?")))
                return false;
            const qint64 id = SendAntragToServer(2, Tdm_start::GetClientCode(), chain, true);
            if (id > 0) {
                CurAntragID = id;
                return true;
            }
            NotifyMessage(QStringLiteral("Der Antrag konnte nicht gespeichert werden!"));
            return false;
        }

        QList<wire::OrderedObject> leistung;
        leistung.append(RecordJson(q_leistungen));
        qint64 newId = 0;
        if (!Server().SaveAntrag(Modul(), CurAntragID, RecordJson(q_antrag), leistung, RecordJson(Maklerdaten_Policierung),
                                 chain, create, newId)) {
            NotifyMessage(QStringLiteral("Der Antrag konnte nicht gespeichert werden!"));
            return false;
        }
        // Set directly after the server has accepted the data. From here on an error no longer
        // means a lost save, so the handler words its message differently and the result stays
        // true.
        gespeichert = true;
        result = true;
        // Only a real id replaces the current one.
        if (newId > 0 && newId != CurAntragID)
            CurAntragID = newId;
        Start().SetLastChangeDate(CurAntragID);
        int bearbeitung = 0;
        int vertrag = 0;
        // If the status cannot be fetched, VertragsStatus keeps its value and the save still
        // counts as successful.
        if (Server().GetAntragStatus(CurAntragID, bearbeitung, vertrag)) {
            EnsureEditing(q_antrag);
            F(q_antrag, "VertragsStatus").setAsInteger(vertrag);
            q_antrag.post();
        }
    } catch (const std::exception& e) {
        if (gespeichert)
            NotifyMessage(QStringLiteral("Der Antrag wurde gespeichert, die anschließende Aktualisierung ist aber "
                                         "fehlgeschlagen: ") +
                          ErrorText(e));
        else
            NotifyMessage(QStringLiteral("Fehler beim Upload der Daten: ") + ErrorText(e));
    }
    return result;
}

// ---------------------------------------------------------------------------------------
// Checks

bool TKXWDTarifBase::CheckPolicierungBeitrag()
{
    // Calculability is tested first because the yearly sum checked next only has a meaning when a
    // premium can be worked out.
    QString grund;
    if (!PraemieBerechenbar(grund)) {
        NotifyMessage(grund);
        return false;
    }
    if (F(q_antrag, "GesamtsummeJahr").asFloat() <= 0) {
        NotifyMessage(QStringLiteral("Der Jahresbeitrag ist 0,00 €, es fehlen Angaben zum Beitrag. Die Police kann "
                                     "nicht erstellt werden!"));
        return false;
    }
    return true;
}

// Goes through the requirements for issuing one by one and stops at the first that fails, so the
// user sees one message at a time. Only incomplete broker data can be overridden by a yes; every
// other point ends with false.
bool TKXWDTarifBase::CheckPolicierungDaten()
{
    const QString vm = F(Maklerdaten_Policierung, "VM_Nr").asString().trimmed();
    if (vm.isEmpty()) {
        NotifyMessage(QStringLiteral("Es ist keine VM-Nr. vorhanden!"));
        return false;
    }
    // CreateAuftragsnummer puts this number into order numbers made by customers. It stands for no
    // broker and cannot carry a policy.
    if (vm == QLatin1String("00000-00")) {
        NotifyMessage(QStringLiteral("Die VM-Nr. ist ungültig!"));
        return false;
    }
    // A name or a firm alone is enough here, and the pool's own number needs neither.
    if (MaklerdatenUnvollstaendig(vm, F(Maklerdaten_Policierung, "Name").asString(),
                                  F(Maklerdaten_Policierung, "Firma").asString())) {
        if (!NotifyQuestion(QStringLiteral("Die Maklerdaten sind unvollständig. Trotzdem fortfahren?")))
            return false;
    }
    Tdm_start& s = Start();
    // findField may return null, so the pointer is tested first, before the active state and the
    // text.
    const Field* sbName = s.Sachbearbeiter.findField(QStringLiteral("Name"));
    if (!sbName || !s.Sachbearbeiter.active() || sbName->asString().trimmed().isEmpty()) {
        NotifyMessage(QStringLiteral("Die Sachbearbeiterdaten sind unvollständig!"));
        return false;
    }
    // One of the two names is enough; only when both are blank is the applicant refused.
    if (F(q_antrag, "name").asString().trimmed().isEmpty() && F(q_antrag, "vorname").asString().trimmed().isEmpty()) {
        NotifyMessage(QStringLiteral("Die Antragstellerdaten sind unvollständig!"));
        return false;
    }
    if (F(q_antrag, "Zahlart").asInteger() == 2 && F(q_antrag, "SEPA_Datum").isNull()) {
        NotifyMessage(QStringLiteral("Es muss ein SEPA-Datum angegeben werden!"));
        return false;
    }
    // The only refusal without a message of its own in this method.
    if (!s.CorrectDataForAusfertigungsGrund(q_antrag))
        return false;
    if (F(q_antrag, "Quelle").asInteger() == 0) {
        NotifyMessage(QStringLiteral("Es muss eine Antragsquelle angegeben werden!"));
        return false;
    }
    // The applicant's house number is part of the Adresse text and has to be looked for there,
    // while the risk address below keeps it in a field of its own.
    if (!Tdm_start::CheckHausnummerForAdresse(F(q_antrag, "Adresse").asString().trimmed())) {
        NotifyMessage(QStringLiteral("Für den Antragsteller muss eine Hausnummer angegeben werden!"));
        return false;
    }
    if (F(q_leistungen, "HNr").asString().trimmed().isEmpty()) {
        NotifyMessage(QStringLiteral("Für die Risikoanschrift muss eine Hausnummer angeben werden!"));
        return false;
    }
    // Equal dates pass: an end on 1 July with a change from 1 July is accepted, an end on 30 June
    // is not.
    if (GetVertragsEnde() < GetAenderungAbDatum()) {
        NotifyMessage(QStringLiteral("Das Vertragsende liegt vor dem Vertragsbeginn; Bitte prüfen!"));
        return false;
    }
    return true;
}

// Has the applicant's address checked and, unless pOnlyAntragstelle is set, the risk address as
// well. Rejecting the second check returns false but does not take back what the first has already
// written.
bool TKXWDTarifBase::CheckAdresse(bool pOnlyAntragstelle)
{
    if (q_leistungen.state() == TableState::Edit || q_leistungen.state() == TableState::Insert)
        q_leistungen.post();
    // Display updates of the risk table are off until the method returns, on whichever of its
    // exits.
    struct Controls {
        MemTable& t;
        explicit Controls(MemTable& table) : t(table) { t.disableControls(); }
        ~Controls() { t.enableControls(); }
    } controls(q_leistungen);

    Tdm_start& s = Start();
    // The old values are kept apart because AdressePruefen changes its arguments, and the
    // comparison below needs the address as it was before the check.
    const QString altPlz = F(q_antrag, "plz").asString();
    const QString altOrt = F(q_antrag, "ort").asString();
    const QString altAdresse = F(q_antrag, "Adresse").asString();
    QString plz = altPlz, ort = altOrt, strasse = altAdresse, hnr;
    if (!s.AdressePruefen(QStringLiteral("Adresse für Antragsteller"), plz, ort, strasse, hnr))
        return false;

    // The risk address follows the applicant's only if postcode, town and street were the same
    // before the check. One that differs in any of the three is a separate address and stays
    // untouched.
    if (F(q_leistungen, "PLZ").asString() == altPlz && F(q_leistungen, "Ort").asString() == altOrt &&
        F(q_leistungen, "Strasse").asString() == altAdresse) {
        EnsureEditing(q_leistungen);
        F(q_leistungen, "PLZ").setValue(plz);
        F(q_leistungen, "Ort").setValue(ort);
        F(q_leistungen, "Strasse").setValue(strasse);
        F(q_leistungen, "HNr").setValue(hnr);
        q_leistungen.post();
    }
    EnsureEditing(q_antrag);
    F(q_antrag, "plz").setValue(plz);
    F(q_antrag, "ort").setValue(ort);
    // Street and number are joined again in the one field: "Hauptstr." and "5" become "Hauptstr.
    // 5".
    F(q_antrag, "Adresse").setValue(strasse + QLatin1Char(' ') + hnr);

    if (pOnlyAntragstelle)
        return true;
    // Read only now, so that values carried over from the applicant above are the ones being
    // checked.
    QString rPlz = F(q_leistungen, "PLZ").asString();
    QString rOrt = F(q_leistungen, "Ort").asString();
    QString rStrasse = F(q_leistungen, "Strasse").asString();
    QString rHnr = F(q_leistungen, "HNr").asString();
    if (!s.AdressePruefen(QStringLiteral("Adresse"), rPlz, rOrt, rStrasse, rHnr))
        return false;
    EnsureEditing(q_leistungen);
    F(q_leistungen, "PLZ").setValue(rPlz);
    F(q_leistungen, "Ort").setValue(rOrt);
    F(q_leistungen, "Strasse").setValue(rStrasse);
    F(q_leistungen, "HNr").setValue(rHnr);
    q_leistungen.post();
    return true;
}

// ---------------------------------------------------------------------------------------
// Numbers

bool TKXWDTarifBase::CreateAuftragsnummer(const QString& pVMNr)
{
    // Without a start module the caller counts as no customer and must supply a broker number.
    Tdm_start* s = StartOrNull();
    QString vm;
    if (s && s->IsKunde()) {
        vm = QStringLiteral("00000-00");
    } else {
        vm = pVMNr;
        if (vm.trimmed().isEmpty()) {
            NotifyMessage(QStringLiteral("Ohne VM-Nummer kann keine Auftragsnummer generiert werden!"));
            return false;
        }
    }
    const int quelle = F(q_antrag, "Quelle").asInteger();
    // Other sources keep the order number and date they have; for them the method succeeds without
    // touching the record.
    if (quelle == 0 || quelle == 1) {
        const TDateTime jetzt = Now();
        // For the number 12345-01 on 5 March 2024 at 14:07 this gives 20240305-12345-01-1407. In
        // the format text nn stands for minutes. Both parts come from one reading of the clock, so
        // they cannot fall on two sides of midnight.
        const QString nummer = FormatDateTime(QStringLiteral("yyyymmdd"), jetzt) + QLatin1Char('-') + vm +
                               QLatin1Char('-') + FormatDateTime(QStringLiteral("hhnn"), jetzt);
        EnsureEditing(q_antrag);
        // A number once given is kept on later calls, while AntragDatum below is renewed each
        // time.
        if (F(q_antrag, "Auftragsnummer").asString().trimmed().isEmpty())
            F(q_antrag, "Auftragsnummer").setValue(nummer);
        F(q_antrag, "AntragDatum").setAsDateTime(jetzt);
        q_antrag.post();
    }
    return true;
}

void TKXWDTarifBase::setMitgliedsnummerPraefix()
{
    // An empty table is accepted only while a row is being inserted; otherwise there is no record
    // to carry a prefix.
    if (!q_antrag.active() || (q_antrag.isEmpty() && q_antrag.state() != TableState::Insert))
        return;
    // Once a member number exists, its prefix is frozen while issuing is active or for Antragsart
    // 2. In other cases it continues to follow the start of the contract.
    const bool hatNummer = !F(q_antrag, "MitgliedsNr").asString().trimmed().isEmpty();
    if (hatNummer && (PolicierungActivated || F(q_antrag, "Antragsart").asInteger() == 2))
        return;
    EnsureEditing(q_antrag);
    const QString prefix = MitgliedsPraefixStamm(false) + JahrText(F(q_antrag, "vertragsbeginn").asDateTime());
    F(q_antrag, "Mitgliedsprefix").setValue(prefix);
}

// Gives the contract a new member number and keeps the old one as its reference.
// SetNewMitgliedNummer is the smaller variant, which changes the number alone.
bool TKXWDTarifBase::Set_New_Mitgliedsnummer()
{
    const QString nummer = Start().GetNextMitgliedsNummer();
    if (nummer.trimmed().isEmpty())
        return false;   // the start module has shown why; the contract keeps its number
    EnsureEditing(q_antrag);
    // Must come before the two assignments below, while MitgliedsNrGesamt still shows the old
    // number.
    F(q_antrag, "Referenznummer").setValue(F(q_antrag, "MitgliedsNrGesamt").asString());
    F(q_antrag, "MitgliedsNr").setValue(nummer);
    // Uses today's year and the other form of the stem, whereas setMitgliedsnummerPraefix takes
    // the year from vertragsbeginn.
    F(q_antrag, "Mitgliedsprefix").setValue(MitgliedsPraefixStamm(true) + JahrText(Date()));
    q_antrag.post();
    return true;
}

// Prefix and Referenznummer stay as they are. When no number is available the record is not
// touched.
bool TKXWDTarifBase::SetNewMitgliedNummer()
{
    const QString nummer = Start().GetNextMitgliedsNummer();
    if (nummer.trimmed().isEmpty())
        return false;
    EnsureEditing(q_antrag);
    F(q_antrag, "MitgliedsNr").setValue(nummer);
    q_antrag.post();
    return true;
}

void TKXWDTarifBase::CorrectDataMrMoney()
{
    EnsureEditing(q_antrag);
    const QString vm = F(Maklerdaten_Policierung, "VM_Nr").asString();
    const auto quelle = static_cast<TAntragQuelle>(F(q_antrag, "Quelle").asInteger());
    F(q_antrag, "Quelle").setAsInteger(Start().GetCorrectQuelle(vm, quelle));
    // Only a blank version is filled in, so a record keeps the version already noted in it.
    if (F(q_antrag, "Programmversion").asString().trimmed().isEmpty())
        F(q_antrag, "Programmversion").setValue(GetProgramFileVersion());
    q_antrag.post();
}

// Blanks the listed fields of the broker record but leaves its row and other columns in place;
// Policenversand_Per_EMail, for example, keeps its value for BearbeiteMaklerKennzeichen.
void TKXWDTarifBase::ClearPolicierungMaklerdaten()
{
    if (!Maklerdaten_Policierung.active())
        Maklerdaten_Policierung.open();
    EnsureEditing(Maklerdaten_Policierung);
    for (const char* n : {"VM_Nr", "Anrede", "Firma", "Name", "Strasse", "PLZ", "Ort", "Tel", "Fax", "Email"})
        F(Maklerdaten_Policierung, n).clear();
    Maklerdaten_Policierung.post();
}

void TKXWDTarifBase::BearbeiteMaklerKennzeichen()
{
    // The broker's flag can only switch dispatch by e-mail on. When it is 0, a setting already in
    // the contract remains.
    if (F(Maklerdaten_Policierung, "Policenversand_Per_EMail").asInteger() == 0)
        return;
    EnsureEditing(q_antrag);
    Field& versand = F(q_antrag, "IstPolicenversandPerEmail");
    // During a load a stored choice wins and only a null is filled. Outside a load the broker's
    // flag overrides the contract's value.
    if (!IsLoading || versand.isNull())
        versand.setAsInteger(1);
    if (F(q_antrag, "AusfertigungGebuehr").isNull())
        F(q_antrag, "AusfertigungGebuehr").setAsFloat(0.0);
    q_antrag.post();
}

}  // namespace zl24
