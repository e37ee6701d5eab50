// The accident data module's round trips with the application server: loading an
// application or contract with its persons, policy data and broker, taking over the
// values the server set after a save, storing a contract, transmitting an application
// and the count of contracts due for the dynamic increase.
#include "tariffs/d_unfalltarif.h"

#include "base/d_start.h"
#include "base/u_hilfsfunktionen.h"
#include "platform/format/format.h"
#include "platform/system/messages.h"
#include "tariffs/d_unfalltarif_melden.h"
#include "tariffs/d_unfalltarif_util.h"

#include <QJsonArray>
#include <QJsonObject>

#include <vector>

namespace zl24 {

using namespace unfall;

namespace {

QString ErrorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

// The current record with its members in field order.
wire::OrderedObject RecordJson(const MemTable& t)
{
    return DataSetRecordToJsonPairs(t);
}

// One object per person in table order; the person cursor comes back afterwards.
QList<wire::OrderedObject> PersonenJson(MemTable& p)
{
    QList<wire::OrderedObject> a;
    p.checkBrowseMode();
    ControlsOff controls(p);
    KeepCursor cursor(p);
    for (p.first(); !p.eof(); p.next())
        a.append(RecordJson(p));
    return a;
}

// ---------------------------------------------------------------------------------------
// Loading into fresh rows. Every list of the answer is read into value rows of the
// target's layout first and checked by a scratch table of the same structure; only
// when everything could be taken over are the module's tables replaced. A failure
// before that leaves the application as it was.

using Zeile = QList<QVariant>;

// Copies the named columns of the source's current row into the row (data fields of the
// target only; columns the target does not have are ignored).
void ZeileUebernehmen(const MemTable& source, const MemTable& target, Zeile& row)
{
    for (int i = 0; i < source.fieldCount(); ++i) {
        const Field& src = source.field(i);
        const Field* dst = target.findField(src.name());
        if (!dst || dst->kind() != FieldKind::Data)
            continue;
        QVariant v = src.value();
        if (v.isValid() && dst->name().compare(QLatin1String("Mitgliedsprefix"), Qt::CaseInsensitive) == 0)
            v = src.asString().trimmed();
        row[dst->slot()] = v;
    }
}

std::vector<Zeile> Zeilen(MemTable& source, const MemTable& target)
{
    std::vector<Zeile> rows;
    const int slots = target.storedFieldCount();
    for (source.first(); !source.eof(); source.next()) {
        Zeile row;
        row.reserve(slots);
        for (int i = 0; i < slots; ++i)
            row.append(QVariant());
        ZeileUebernehmen(source, target, row);
        rows.push_back(std::move(row));
    }
    return rows;
}

// The rows as the target would hold them: converted and checked by a scratch table of
// the same structure (a value the field cannot take throws here).
std::vector<Zeile> Pruefen(const MemTable& target, const std::vector<Zeile>& rows)
{
    MemTable scratch(target.name());
    scratch.copyStructureFrom(target);
    scratch.open();
    for (const Zeile& r : rows)
        scratch.appendRowRaw(r);
    std::vector<Zeile> checked;
    checked.reserve(size_t(scratch.allRowCount()));
    for (int i = 0; i < scratch.allRowCount(); ++i)
        checked.push_back(scratch.allRowValues(i));
    return checked;
}

// The rows and the cursor of a table, to put back when replacing it fails.
struct Stand {
    MemTable* table = nullptr;
    std::vector<Zeile> rows;
    int recNo = 0;
};

Stand Sichern(MemTable& t)
{
    Stand s;
    s.table = &t;
    for (int i = 0; i < t.allRowCount(); ++i)
        s.rows.push_back(t.allRowValues(i));
    s.recNo = t.recNo();
    return s;
}

void Ersetzen(MemTable& t, const std::vector<Zeile>& rows)
{
    if (!t.active())
        t.open();
    t.emptyTable();
    t.reserve(int(rows.size()));
    for (const Zeile& r : rows)
        t.appendRowRaw(r);
    t.first();
}

void Zuruecksetzen(const Stand& s) noexcept
{
    try {
        Ersetzen(*s.table, s.rows);
        if (s.recNo > 0 && s.recNo <= s.table->recordCount())
            s.table->setRecNo(s.recNo);
    } catch (...) {
    }
}

// The three tables of one application in their loaded form.
struct Geladen {
    std::vector<Zeile> antrag;
    std::vector<Zeile> personen;
    std::vector<Zeile> makler;
    double gesamtsummeZahlweise = 0;
};

// Reads the server's answer for the application; throws on any failure (missing list,
// no application row, a value a field cannot take).
Geladen Lesen(Tdm_unfalltarif& m, qint64 pAntragID)
{
    DataSetListPtr list = m.Server().GetAntrag(mtRN24, pAntragID);
    if (!list)
        throw DataError(QStringLiteral("Der Server hat zum Antrag %1 keine Daten geliefert.").arg(pAntragID));
    MemTable& antrag = list->tableByName(QStringLiteral("Antrag"));
    MemTable& leistungen = list->tableByName(QStringLiteral("Leistungen"));
    MemTable& police = list->tableByName(QStringLiteral("Police"));
    MemTable& makler = list->tableByName(QStringLiteral("Makler"));

    Geladen g;
    std::vector<Zeile> a = Zeilen(antrag, m.Formulardaten);
    if (a.empty())
        throw DataError(QStringLiteral("Der Server hat zum Antrag %1 keine Antragsdaten geliefert.").arg(pAntragID));
    // Each contract row overwrites the same-named fields of the application row; the
    // stored total is the one of the row that was taken over last.
    for (police.first(); !police.eof(); police.next()) {
        ZeileUebernehmen(police, m.Formulardaten, a.front());
        if (const Field* f = police.findField(QStringLiteral("GesamtsummeZahlweise")))
            g.gesamtsummeZahlweise = f->asFloat();
    }
    g.antrag = Pruefen(m.Formulardaten, a);
    g.personen = Pruefen(m.Personendaten, Zeilen(leistungen, m.Personendaten));
    g.makler = Pruefen(m.Maklerdaten_Policierung, Zeilen(makler, m.Maklerdaten_Policierung));
    return g;
}

// Loads the application; error holds the reason of a failure. The tables are replaced
// only when the whole load succeeded, due dates included.
bool Laden(Tdm_unfalltarif& m, qint64 pAntragID, double& pGesamtsummeZahlweise, QString& error,
           bool vollstaendig = false)
{
    MemTable& a = m.Formulardaten;
    MemTable& p = m.Personendaten;
    MemTable& b = m.Maklerdaten_Policierung;
    Geladen g;
    try {
        g = Lesen(m, pAntragID);
    } catch (const std::exception& e) {
        error = ErrorText(e);
        return false;
    }
    // The window works only on a complete record: persons with their benefits.
    if (vollstaendig && g.personen.empty()) {
        error = QStringLiteral("Zum Antrag sind keine versicherten Personen mit ihren Leistungen gespeichert.");
        return false;
    }

    FlagOn loading(m.IsLoading);
    ControlsOff controlsA(a);
    ControlsOff controlsP(p);
    ControlsOff controlsB(b);
    CalcFieldsOff calcA(a);
    CalcFieldsOff calcP(p);
    const Stand alt[] = {Sichern(a), Sichern(p), Sichern(b)};
    try {
        Ersetzen(a, g.antrag);
        Ersetzen(p, g.personen);
        Ersetzen(b, g.makler);
        m.Start().CalcFaelligkeiten(a, m.PolicierungActivated);
        pGesamtsummeZahlweise = g.gesamtsummeZahlweise;
        return true;
    } catch (const std::exception& e) {
        error = ErrorText(e);
    } catch (...) {
        error = QStringLiteral("Unbekannter Fehler");
    }
    for (const Stand& s : alt)
        Zuruecksetzen(s);
    return false;
}

// Calculated fields again after the tables were filled with them switched off.
void Auffrischen(MemTable& t) noexcept
{
    try {
        if (t.active())
            t.refresh();
    } catch (...) {
    }
}

// The persons' calculated fields again, each person once, so that the window learns
// every person's premium (the display texts report it); the cursor stays where it is.
void PersonenAuffrischen(MemTable& p) noexcept
{
    try {
        if (!p.active())
            return;
        p.refresh();
        ControlsOff controls(p);
        KeepCursor cursor(p);
        for (p.first(); !p.eof(); p.next()) {
        }
    } catch (...) {
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Loads

bool Tdm_unfalltarif::LoadAntragFromServer(qint64 pAntragID, double& pGesamtsummeZahlweise)
{
    QString error;
    const bool ok = Laden(*this, pAntragID, pGesamtsummeZahlweise, error, true);
    LetzterLadeFehler = error;
    if (ok) {
        Auffrischen(Formulardaten);
        PersonenAuffrischen(Personendaten);
        Auffrischen(Maklerdaten_Policierung);
    }
    return ok;
}

bool Tdm_unfalltarif::LoadAntragDataOnly(qint64 pAntragID)
{
    QString error;
    bool ok = false;
    LetzterLadeFehler.clear();
    {
        ControlsOff controlsA(Formulardaten);
        ControlsOff controlsP(Personendaten);
        ControlsOff controlsB(Maklerdaten_Policierung);
        FlagOn calculate(IsCalculateValues, false);
        FlagOn loading(IsLoading, true);
        double gesamt = 0;
        ok = Laden(*this, pAntragID, gesamt, error);
        // The id belongs to the data the module now holds: a failed load keeps both.
        if (ok)
            CurAntragID = pAntragID;
    }
    if (ok) {
        Auffrischen(Formulardaten);
        PersonenAuffrischen(Personendaten);
        Auffrischen(Maklerdaten_Policierung);
    } else {
        LetzterLadeFehler = error;
    }
    return ok;
}

bool Tdm_unfalltarif::UpdateAntragFromServer(qint64 pAntragID)
{
    FlagOn loading(IsLoading, true);
    LetzterLadeFehler.clear();
    try {
        DataSetListPtr list = Server().GetAntrag(mtRN24, pAntragID);
        if (!list) {
            LetzterLadeFehler = QStringLiteral("Der Server hat zum Antrag %1 keine Daten geliefert.").arg(pAntragID);
            return false;
        }
        MemTable& antrag = list->tableByName(QStringLiteral("Antrag"));
        MemTable& leistungen = list->tableByName(QStringLiteral("Leistungen"));
        MemTable& police = list->tableByName(QStringLiteral("Police"));
        {
            MemTable& a = Formulardaten;
            ControlsOff controls(a);
            CalcFieldsOff calc(a);
            EnsureEditing(a);
            antrag.first();
            if (!antrag.eof())
                if (const Field* f = antrag.findField(QStringLiteral("VertragsBeginn")); f && !f->isNull())
                    F(a, "vertragsbeginn").setValue(f->value());
            police.first();
            if (!police.eof()) {
                for (const char* name : {"Vertragsende", "VertragsendeManuell"})
                    if (const Field* f = police.findField(QLatin1String(name)); f && !f->isNull())
                        F(a, name).setValue(f->value());
            }
            a.post();
        }
        {
            MemTable& p = Personendaten;
            p.checkBrowseMode();
            ControlsOff controls(p);
            KeepCursor cursor(p);
            const Field* id = leistungen.findField(QStringLiteral("Antrag_Leistung_RN24_ID"));
            for (p.first(); !p.eof(); p.next()) {
                if (!id || !leistungen.locate(QStringLiteral("ID"), F(p, "ID").value()))
                    continue;
                p.edit();
                F(p, "Antrag_Leistung_RN24_ID").setValue(id->isNull() ? QVariant() : QVariant(id->asLargeInt()));
                p.post();
            }
        }
        return true;
    } catch (const std::exception& e) {
        LetzterLadeFehler = ErrorText(e);
        for (MemTable* t : {&Formulardaten, &Personendaten})
            if (IsEditing(*t)) {
                try {
                    t->cancel();
                } catch (...) {
                }
            }
        return false;
    }
}

// ---------------------------------------------------------------------------------------
// Storing and transmitting

bool Tdm_unfalltarif::SaveAntrag(bool pNewVorgang, bool pIstAntrag)
{
    bool result = false;
    try {
        // New process and chaining.
        bool neuerVorgang = pNewVorgang;
        qint64 kette = 0;
        if (pNewVorgang && (pIstAntrag || CurAntragID == 0)) {
            const QString prefix = F(Formulardaten, "Mitgliedsprefix").asString().trimmed();
            const QString nummer = F(Formulardaten, "MitgliedsNr").asString().trimmed();
            // Without a member number there is nothing to look up.
            const qint64 vorhanden = nummer.isEmpty() ? 0 : Server().ExistsAntragForMitgliedsNr(mtRN24, prefix, nummer);
            if (vorhanden > 0) {
                if (!Frage(*this, QStringLiteral("Für die MitgliedsNr [") + prefix + nummer +
                                      QStringLiteral("] wurde bereits ein Vertrag gefunden, für den nun ein neuer "
                                                     "Vorgang anglegt wird. Fortfahren?")))
                    return false;
                neuerVorgang = true;
                kette = vorhanden;
            } else {
                neuerVorgang = false;
                kette = 0;
            }
        }

        if (CurAntragID == 0) {
            if (!Frage(*this, QStringLiteral("Es ist noch keine ID für den Antrag vorhanden, daher wird ein neuer "
                                             "Antrag gespeichert. Fortfahren?")))
                return false;
            // A new process for a found contract belongs to that contract's chain.
            CurAntragID = SendAntragToServer(2, Tdm_start::GetClientCode(), kette, true);
            if (CurAntragID == 0)
                Melden(*this, QStringLiteral("Der Antrag konnte nicht gespeichert werden!"));
            return CurAntragID != 0;
        }

        const wire::OrderedObject antrag = RecordJson(Formulardaten);
        const wire::OrderedObject makler = RecordJson(Maklerdaten_Policierung);
        const QList<wire::OrderedObject> personen = PersonenJson(Personendaten);
        qint64 neueId = 0;
        result = Server().SaveAntrag(mtRN24, CurAntragID, antrag, personen, makler, kette, neuerVorgang, neueId);
        if (!result) {
            Melden(*this, QStringLiteral("Der Antrag konnte nicht gespeichert werden!"));
            return false;
        }
        if (neueId > 0 && neueId != CurAntragID)
            CurAntragID = neueId;
        Start().SetLastChangeDate(CurAntragID);
        int bearbeitungsstatus = 0;
        int vertragsstatus = 0;
        if (Server().GetAntragStatus(CurAntragID, bearbeitungsstatus, vertragsstatus)) {
            EnsureEditing(Formulardaten);
            F(Formulardaten, "VertragsStatus").setAsInteger(vertragsstatus);
            Formulardaten.post();
        }
    } catch (const std::exception& e) {
        Melden(*this, QStringLiteral("Fehler beim Upload der Daten: ") + ErrorText(e));
    }
    return result;
}

qint64 Tdm_unfalltarif::SendAntragToServer(int pUebermittlungsweg, const QString& pClientCode,
                                           qint64 pVerkettungZuAntragID, bool pAlsVertrag)
{
    SendAntragAbgelehnt = false;
    SendAntragAblehnungsgrund.clear();
    try {
        const wire::OrderedObject makler = RecordJson(pAlsVertrag ? Maklerdaten_Policierung : Start().Maklerdaten);
        const wire::OrderedObject antrag = RecordJson(Formulardaten);
        const QList<wire::OrderedObject> personen = PersonenJson(Personendaten);
        qint64 id = 0;
        if (Server().SendAntrag(mtRN24, antrag, personen, makler, pUebermittlungsweg, pClientCode, pAlsVertrag, id,
                                pVerkettungZuAntragID) &&
            id > 0)
            return id;
        // The window tells the refusal; it gets the server's reason, when it can be asked.
        SendAntragAbgelehnt = true;
        try {
            SendAntragAblehnungsgrund = Server().GetLastErrorMessage().trimmed();
        } catch (const std::exception&) {
        }
        return 0;
    } catch (const std::exception& e) {
        Melden(*this, QStringLiteral("Fehler beim Upload der Daten: ") + ErrorText(e));
        return 0;
    }
}

int Tdm_unfalltarif::GetAntragNotwendigeDynamisierung()
{
    try {
        return Server().GetAntraegeNotwendigeDynamisierungCount();
    } catch (const std::exception& e) {
        Messages::ShowMessage(QStringLiteral("Fehler bei der Serverkommunikation (Anzahl der notwndigen "
                                             "Dynamisierungen: ") +
                              ErrorText(e));
        return 0;
    }
}

}  // namespace zl24
