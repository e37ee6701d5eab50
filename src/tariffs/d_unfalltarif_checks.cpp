// The checks the accident window runs before it transmits, prints or issues an
// application: beneficiaries, names, priced persons, mixed classes, health questions,
// inactive persons, the applicant's variant and the data needed to issue a contract.
#include "tariffs/d_unfalltarif.h"

#include "base/d_start.h"
#include "platform/system/messages.h"
#include "tariffs/d_unfalltarif_melden.h"
#include "tariffs/d_unfalltarif_util.h"
#include "tariffs/tarif_makler.h"

namespace zl24 {

using namespace unfall;

namespace {

// Walks the in-memory person and application tables and decides whether the window may go on,
// telling the user what is missing. The results do not share one meaning: true lets the window
// proceed in the tests for beneficiaries, names, prices and contract data, but reports a finding
// in those for mixed classes and inactive persons, while two others return numbers. The loops over
// Personendaten first call checkBrowseMode, so that input still being edited is seen, and they
// compare trimmed texts, so blanks count as empty.
QString Text(const MemTable& t, const char* name) { return F(t, name).asString().trimmed(); }

}  // namespace

// Stops at the first person who has a death benefit or a pension but no beneficiary. The loop also
// writes: without an Auftragsnummer, persons with neither benefit get "entfällt", and persons
// after the stopping point are not reached.
bool Tdm_unfalltarif::BezugsrechtCheck()
{
    MemTable& p = Personendaten;
    p.checkBrowseMode();
    const bool ohneAuftragsnummer = Text(Formulardaten, "Auftragsnummer").isEmpty();
    ControlsOff controls(p);
    KeepCursor cursor(p);
    for (p.first(); !p.eof(); p.next()) {
        if (F(p, "unfalltod").asInteger() < 1 && F(p, "unfallrente").asInteger() < 1) {
            if (ohneAuftragsnummer) {
                p.edit();
                F(p, "BezugsrechtTod").setValue(QStringLiteral("entfällt"));
                p.post();
            }
            continue;
        }
        const QString bezugsrecht = Text(p, "BezugsrechtTod");
        // "entfällt" counts as missing here because the field's change rule puts it in for an
        // empty text. A person who gets a benefit later would otherwise pass with it.
        if (bezugsrecht.isEmpty() || bezugsrecht == QStringLiteral("entfällt")) {
            const QString name = Text(p, "name");
            const QString vorname = Text(p, "vorname");
            const QString wer = !name.isEmpty() && !vorname.isEmpty()
                                    ? F(p, "name").asString() + QStringLiteral(", ") + F(p, "vorname").asString()
                                    : QStringLiteral("Person ") + QString::number(p.recNo());
            Messages::ShowMessage(QStringLiteral("Für ") + wer + QStringLiteral(" muss das Bezugsrecht erfasst werden!"));
            return false;
        }
    }
    return true;
}

// Runs on after a finding, unlike BezugsrechtCheck: with persons 1 and 3 unnamed the user sees two
// messages before false is returned.
bool Tdm_unfalltarif::PersonenNamenCheck()
{
    MemTable& p = Personendaten;
    p.checkBrowseMode();
    ControlsOff controls(p);
    KeepCursor cursor(p);
    bool ok = true;
    for (p.first(); !p.eof(); p.next()) {
        if (Text(p, "name").isEmpty() || Text(p, "vorname").isEmpty()) {
            Messages::ShowMessage(QStringLiteral("Für Person ") + QString::number(p.recNo()) +
                                  QStringLiteral(" müssen Vor- und Nachnamen erfasst werden!"));
            ok = false;
        }
    }
    return ok;
}

bool Tdm_unfalltarif::CheckAllePersonenKalkuliert()
{
    // The count sees the values the user has just entered.
    Personendaten.checkBrowseMode();
    const std::unique_ptr<MemTable> r = query.select(SqlNichtKalkuliertePersonen());
    // No result from the query gives the same answer as an unpriced person, so the caller does not
    // go on without a count.
    if (!r || r->isEmpty())
        return false;
    return r->field(0).asInteger() == 0;
}

bool Tdm_unfalltarif::CheckMischtarif()
{
    return GruppenklassenGemischt();
}

bool Tdm_unfalltarif::CheckVarianteMischtarif()
{
    return VariantenklassenGemischt();
}

// Counts persons with the package whose Mitwirkungsanteil is exactly 2. The value 3, which group 3
// gets from SetMitwirkungsanteil, is displayed as 100% too but is not counted.
int Tdm_unfalltarif::CheckGesundheitsfragen()
{
    MemTable& p = Personendaten;
    p.checkBrowseMode();
    ControlsOff controls(p);
    KeepCursor cursor(p);
    int anzahl = 0;
    for (p.first(); !p.eof(); p.next())
        if (F(p, "SorglosPaket").asInteger() != 0 && F(p, "Mitwirkungsanteil").asInteger() == 2)
            ++anzahl;
    return anzahl;
}

bool Tdm_unfalltarif::CheckInaktivePersonen()
{
    for (const PersonKlassen& k : AktuellePersonen())
        if (k.inaktiv)
            return true;
    return false;
}

// Returns the variant number itself, not yes or no. 0 is a variant and also the answer when there
// is no person.
int Tdm_unfalltarif::CheckIstAntragstellerPremium()
{
    return AntragstellerVariante();
}

// Ends at the first failure, so the user is told one problem per run. The two questions go through
// Frage, which answers No without a window that shows messages; such a run therefore fails where
// the user could have agreed.
bool Tdm_unfalltarif::CheckPolicierungDaten()
{
    const MemTable& a = Formulardaten;
    const MemTable& b = Maklerdaten_Policierung;
    // A closed or empty broker table leads to the empty number and its message. Past that test the
    // table is known to have a row, which the reads of Name and Firma rely on.
    const QString vmNr = b.active() && !b.isEmpty() ? Text(b, "VM_Nr") : QString();
    if (vmNr.isEmpty()) {
        Melden(*this, QStringLiteral("Es ist keine VM-Nr. vorhanden!"));
        return false;
    }
    if (vmNr == QLatin1String("00000-00")) {
        Melden(*this, QStringLiteral("Die VM-Nr. ist ungültig!"));
        return false;
    }
    if (MaklerdatenUnvollstaendig(vmNr, Text(b, "Name"), Text(b, "Firma"))) {
        if (!Frage(*this, QStringLiteral("Die Maklerdaten sind unvollständig. Trotzdem fortfahren?")))
            return false;
    }
    const MemTable& sb = Start().Sachbearbeiter;
    if (!sb.active() || sb.isEmpty() || Text(sb, "Name").isEmpty()) {
        Melden(*this, QStringLiteral("Die Sachbearbeiterdaten sind unvollständig!"));
        return false;
    }
    if (Text(a, "name").isEmpty() && Text(a, "vorname").isEmpty()) {
        Melden(*this, QStringLiteral("Die Antragstellerdaten sind unvollständig!"));
        return false;
    }
    // Zahlart 2 is the SEPA direct debit in the display texts; a bank transfer (1) needs no date.
    if (F(a, "Zahlart").asInteger() == 2 && F(a, "SEPA_Datum").isNull()) {
        Melden(*this, QStringLiteral("Es muss ein SEPA-Datum angegeben werden!"));
        return false;
    }
    // No message is raised here when this test fails.
    if (!Start().CorrectDataForAusfertigungsGrund(Formulardaten))
        return false;
    if (F(a, "Quelle").asInteger() == 0) {
        Melden(*this, QStringLiteral("Es muss eine Antragsquelle angegeben werden!"));
        return false;
    }
    if (!Tdm_start::CheckHausnummerForAdresse(F(a, "Adresse").asString())) {
        Melden(*this, QStringLiteral("Für den Antragsteller muss eine Hausnummer angegeben werden!"));
        return false;
    }
    if (F(a, "Ausfertigungsgrund").asInteger() == 17 && Text(a, "Police_Fuer_Person").isEmpty()) {
        if (!Frage(*this, QStringLiteral("Sie haben noch keine Person für die Adressänderung ausgewählt. Daher wird "
                                         "der Versicherungsnehmer verwendet. Fortfahren?")))
            return false;
    }
    // A manual contract end takes precedence, and the other side is the change date, today or the
    // contract start, as GetAenderungAbDatum decides. Equal dates pass.
    if (GetVertragsEnde() < GetAenderungAbDatum()) {
        Melden(*this, QStringLiteral("Das Vertragsende liegt vor dem Vertragsbeginn; Bitte prüfen!"));
        return false;
    }
    if (CheckVarianteMischtarif()) {
        Melden(*this, QStringLiteral("Alle Personen müssen entweder die Variante [Standard] oder [Exclusiv/Premium] "
                                     "verwenden!"));
        return false;
    }
    return true;
}

// Inactive persons and persons with a premium above 0 pass; the first other person ends the check
// with a message naming the likely cause. If neither occupation nor benefits are missing, the
// message says just that no premium is calculated.
bool Tdm_unfalltarif::CheckPolicierungBeitrag()
{
    MemTable& p = Personendaten;
    p.checkBrowseMode();
    {
        ControlsOff controls(p);
        KeepCursor cursor(p);
        for (p.first(); !p.eof(); p.next()) {
            if (F(p, "IstInaktiv").asInteger() != 0 || F(p, "Jahresbrutto").asFloat() > 0)
                continue;
            QStringList fehlt;
            if (F(p, "gefahrengruppe").asInteger() < 1 || Text(p, "taetigkeit").isEmpty())
                fehlt << QStringLiteral("der Beruf");
            bool leistung = false;
            // One of the five benefits above 0 is enough, so a person insured for a pension alone
            // is not reported as lacking benefits.
            for (const char* n : {"grundinvaliditaet", "unfalltod", "unfallrente", "khtg", "uebergangsleistung"})
                leistung = leistung || F(p, n).asInteger() > 0;
            if (!leistung)
                fehlt << QStringLiteral("die Leistungen");
            const QString name = Text(p, "name");
            const QString vorname = Text(p, "vorname");
            const QString wer = QStringLiteral("Person ") + QString::number(p.recNo()) +
                                (name.isEmpty() && vorname.isEmpty() ? QString() : QStringLiteral(" (") + name +
                                                                                         QStringLiteral(", ") + vorname +
                                                                                         QStringLiteral(")"));
            // "der Beruf" alone is one thing: it "fehlt"; "die Leistungen" and both "fehlen".
            const QString verb = fehlt.size() == 1 && leistung ? QStringLiteral(" fehlt ") : QStringLiteral(" fehlen ");
            Melden(*this, QStringLiteral("Für ") + wer +
                              (fehlt.isEmpty() ? QStringLiteral(" ist kein Beitrag berechnet.")
                                               : verb + fehlt.join(QStringLiteral(" und ")) +
                                                     QStringLiteral(", daher ist kein Beitrag berechnet.")) +
                              QStringLiteral(" Die Police kann nicht erstellt werden!"));
            return false;
        }
    }
    // Needed besides the loop, which also passes when there is no person or when all are inactive
    // and nothing adds up to a premium.
    if (F(Formulardaten, "GesamtsummeJahr").asFloat() <= 0) {
        Melden(*this, QStringLiteral("Der Jahresbeitrag ist 0,00 €, es fehlen Angaben zum Beitrag. Die Police kann "
                                     "nicht erstellt werden!"));
        return false;
    }
    return true;
}

}  // namespace zl24
