// The field rules and display texts of the accident data module: bounds with their
// messages, derived fields, birth date and occupation to risk group, the consent hook,
// the variant switch for all persons and the occupation mapping of imports.
#include "tariffs/d_unfalltarif.h"

#include "base/d_start.h"
#include "platform/format/format.h"
#include "platform/system/messages.h"
#include "platform/system/system.h"
#include "tariffs/d_unfalltarif_util.h"

#include <QHash>
#include <bit>

namespace zl24 {

using namespace unfall;

namespace {

// Keeps the application and its insured persons consistent while fields change, and turns their
// stored values into display texts. InstallRules binds the handlers: a changed field runs its
// rule, which may correct it or write further fields, while the data change listeners recalculate
// premiums and refresh the texts. Because such writes start rules again, shared flags such as
// IsLoading, m_inRules and IsCalculatingAntrag decide which of them take effect. The window is
// reached through Viewer, which may be absent. Import helpers and the lookup of the applicant's
// variant work on the same tables.
int I(const MemTable& t, const char* name)
{
    return F(t, name).asInteger();
}

QString S(const MemTable& t, const char* name)
{
    return F(t, name).asString();
}

// Amount texts are formatted once per amount: every pass over the display texts shows
// mostly the same amounts again, and formatting is the dearest part of a pass. The
// cache is keyed by the value's bits (so 0 and -0 stay apart) and emptied when it grows.
class BetragTexte {
public:
    explicit BetragTexte(const char* pattern) : m_pattern(QString::fromLatin1(pattern)) {}
    QString operator()(double v)
    {
        const quint64 key = std::bit_cast<quint64>(v);
        const auto it = m_texte.constFind(key);
        if (it != m_texte.constEnd())
            return it.value();
        if (m_texte.size() >= 1024)
            m_texte.clear();
        return m_texte.insert(key, FormatFloat(m_pattern, v) + QStringLiteral(" EUR")).value();
    }

private:
    QString m_pattern;
    QHash<quint64, QString> m_texte;
};

QString Eur0(double v)
{
    // Each of the two formatting functions holds its own cache, because the key is the amount
    // alone and does not tell one pattern from the other. Being per thread, the caches need no
    // lock.
    thread_local BetragTexte texte("#,##0");
    return texte(v);
}

QString Eur2(double v)
{
    thread_local BetragTexte texte("#,##0.00");
    return texte(v);
}

// A null date gives an empty text. The overload for a plain date has no null to test and formats
// whatever it is given.
QString DateText(const Field& f)
{
    return f.isNull() ? QString() : FormatDateTime(QStringLiteral("dd.mm.yyyy"), f.asDateTime());
}

QString DateText(TDateTime dt)
{
    return FormatDateTime(QStringLiteral("dd.mm.yyyy"), dt);
}

// Compares the current with the old value. Two nulls are equal, but null against 0 or an empty
// text is a change. Strings are compared exactly, other types as numbers, so dates are compared
// including their time of day.
bool Changed(const Field& f)
{
    const QVariant a = f.value();
    const QVariant b = f.oldValue();
    const bool na = !a.isValid() || a.isNull();
    const bool nb = !b.isValid() || b.isNull();
    if (na || nb)
        return na != nb;
    if (f.type() == FieldType::String)
        return a.toString() != b.toString();
    return a.toDouble() != b.toDouble();
}

const QString kVereinbart = QStringLiteral("vereinbart");
const QString kNichtGewuenscht = QStringLiteral("nicht gewünscht");
const QString kInklusive = QStringLiteral("inklusive");
// For contracts that start before this day the progression text is withheld above age 73, see
// PersonendatenCalcFields. A start on the day itself no longer falls under that limit.
const TDateTime kStichtag = EncodeDate(2022, 7, 1);

}  // namespace

// ---------------------------------------------------------------------------------------
// Small operations

void Tdm_unfalltarif::Notify(const std::function<void(IDataNotifier&)>& f) const
{
    // Without a window the call is dropped, so rules can run the same way in both cases.
    if (Viewer)
        f(*Viewer);
}

// Goes to the window regardless of ShowMessages and is lost without one. Melden, by contrast,
// falls back to a direct message box.
void Tdm_unfalltarif::Message(const QString& text) const
{
    Notify([&](IDataNotifier& v) { v.ShowMessageForm(text); });
}

// The reference date for ages and deadlines, taken in this order: an entered AenderungAb, today if
// an Ausfertigungsgrund other than 0 is set, otherwise the contract start. A closed table gives 0.
TDateTime Tdm_unfalltarif::GetAenderungAbDatum()
{
    const MemTable& a = Formulardaten;
    if (!a.active())
        return 0;
    const Field& ab = F(a, "AenderungAb");
    if (!ab.isNull())
        return ab.asDateTime();
    if (I(a, "Ausfertigungsgrund") != 0)
        return Date();
    return F(a, "vertragsbeginn").asDateTime();
}

// A manually entered end overrides the calculated one; clearing the manual field brings the
// calculated one back.
TDateTime Tdm_unfalltarif::GetVertragsEnde()
{
    const Field& manuell = F(Formulardaten, "VertragsendeManuell");
    return manuell.isNull() ? F(Formulardaten, "vertragsende").asDateTime() : manuell.asDateTime();
}

// Codes outside the list, 4 among them, give an empty text. The result is stored in GeschlechtTmp,
// and when it is empty GeschlechtAnzeige falls back to its own salutation.
QString Tdm_unfalltarif::GetGeschlechtAntragsteller()
{
    switch (I(Formulardaten, "Geschlecht")) {
    case 1: return QStringLiteral("Herr");
    case 2: return QStringLiteral("Frau");
    case 3: return QStringLiteral("Firma");
    case 5: return QStringLiteral("Erben nach");
    default: return QString();
    }
}

void Tdm_unfalltarif::GebursdatumChanged()
{
    RuleGeburtsdatum();
}

// Builds the selection list from two conditions: the mark of the risk group and, where the rates
// include a free amount, a lower limit on Wert. In group 2 with variant 4 and a free amount of 10
// the filter reads (kennzeichen_standard = 1) AND (Wert >= 10).
void Tdm_unfalltarif::SetKosmetischeOperationFilter()
{
    const int g = I(Personendaten, "gefahrengruppe");
    MemTable& k = q_kosmetischeOperation;
    if (g <= 0) {
        k.setFiltered(false);
        k.setFilter(QString());
        return;
    }
    QString filter = g <= 3 ? QStringLiteral("(kennzeichen_standard = 1)")
                   : g == 4 ? QStringLiteral("(kennzeichen_gg4 = 1)")
                            : QStringLiteral("(kennzeichen_gg5 = 1)");
    // The rates are indexed by group minus 1 and used here for groups 1 to 5. Group 6 gets the
    // mark of group 5 but no lower limit.
    if (g <= 5) {
        const TLeistungBeitrag& R = LeistungBeitrag[g - 1];
        const int frei = I(Personendaten, "ZusatzpaketPremium") == 4 ? R.KosmetischeOperationenKostenfreiBisPremium
                                                                   : R.KosmetischeOperationenKostenfreiBis;
        if (frei > 0)
            filter += QStringLiteral(" AND (Wert >= ") + QString::number(frei) + u')';
    }
    k.setFilter(filter);
    k.setFiltered(true);
}

// The three filters offer the values SetMitwirkungsanteil assigns: 3 for group 3, the IDs above 0
// other than 3 with the package, and 0 without it. Both methods must change together.
void Tdm_unfalltarif::SetSorglospaketFilter()
{
    const int g = I(Personendaten, "gefahrengruppe");
    QString filter;
    if (g == 3)
        filter = QStringLiteral("ID = 3");
    else if (I(Personendaten, "SorglosPaket") != 0)
        filter = QStringLiteral("(ID > 0) AND (ID <> 3)");
    else
        filter = QStringLiteral("ID = 0");
    lut_Mitwirkungsanteil.setFilter(filter);
    lut_Mitwirkungsanteil.setFiltered(true);
}

// Sets the list filter first and then fits the value to it. With the package a choice already made
// is kept, so 2 stays 2 and 0 becomes 1. Without the package the value falls to 0, and in group 3
// it is 3 whether the package is chosen or not.
void Tdm_unfalltarif::SetMitwirkungsanteil()
{
    SetSorglospaketFilter();
    MemTable& p = Personendaten;
    // A table that is empty but being edited holds a first person not yet posted; that person must
    // get a value too.
    if (!p.active() || (p.isEmpty() && !IsEditing(p)))
        return;
    Field& anteil = F(p, "Mitwirkungsanteil");
    int neu = anteil.asInteger();
    if (I(p, "gefahrengruppe") == 3)
        neu = 3;
    else if (I(p, "SorglosPaket") != 0)
        neu = anteil.asInteger() == 0 ? 1 : anteil.asInteger();
    else
        neu = 0;
    // Written only on a difference, so that an unchanged person is not put into edit state. Null
    // is replaced even if the new value is 0, since asInteger alone would not show the difference.
    if (anteil.isNull() || anteil.asInteger() != neu) {
        EnsureEditing(p);
        anteil.setAsInteger(neu);
    }
}

// Does something only if the broker is marked for dispatch by e-mail. With pLoading a stored
// choice of the application survives and just a null is filled; otherwise the choice is
// overwritten with 1.
void Tdm_unfalltarif::BearbeiteMaklerKennzeichen(bool pLoading)
{
    const MemTable& m = Maklerdaten_Policierung;
    if (!m.active() || m.isEmpty() || I(m, "Policenversand_Per_EMail") == 0)
        return;
    MemTable& a = Formulardaten;
    EnsureEditing(a);
    Field& versand = F(a, "IstPolicenversandPerEmail");
    if (!pLoading || versand.isNull())
        versand.setAsInteger(1);
    // Writing 1 above already runs a rule that can set the fee to 0. This covers the case in which
    // the dispatch field was left alone and no fee is stored; an existing fee is kept.
    Field& gebuehr = F(a, "AusfertigungGebuehr");
    if (gebuehr.isNull())
        gebuehr.setAsFloat(0);
    a.post();
}

// Runs when the fee or its deviation mark changes, so the amount in the remark follows the fee.
// The whole remark is replaced, including what the user typed there. Without the mark it is left
// as it is.
void Tdm_unfalltarif::LoadAbwAusfertigungsGebuehr()
{
    MemTable& a = Formulardaten;
    if (!F(a, "pol_abw_ausfertigungsGebuehr").asBoolean())
        return;
    EnsureEditing(a);
    F(a, "Bemerkung").setValue(QStringLiteral("Der Erst- bzw. Änderungsbeitrag enthält folgende Gebühren:\r\n") +
                               FormatFloat(QStringLiteral("#,##0.00"), F(a, "AusfertigungGebuehr").asFloat()) +
                               QStringLiteral(" EUR Gebühr Postrückläufer"));
}

// ---------------------------------------------------------------------------------------
// Applicant

namespace {

// The applicant's name, first name and birth date as a person is compared with them.
struct Antragsteller {
    explicit Antragsteller(const MemTable& a)
        : name(S(a, "name").trimmed()), vorname(S(a, "vorname").trimmed()), geburt(F(a, "geburtsdatum").value())
    {
        // tag is meaningful only if all three values are there; Ist tests this flag before using
        // it. The time of day is cut off so that it cannot spoil the comparison of two equal
        // birthdays.
        vollstaendig = !name.isEmpty() && !vorname.isEmpty() && !geburt.isNull();
        if (vollstaendig)
            tag = DateOf(geburt.toDouble());
    }
    // Whether a person with these values is the applicant (a single person always is).
    bool Ist(int anzahl, const QString& pName, const QString& pVorname, const QVariant& pGeburt) const
    {
        if (anzahl == 1)
            return true;
        if (!vollstaendig || !pGeburt.isValid() || pGeburt.isNull())
            return false;
        const QString n = pName.trimmed();
        const QString v = pVorname.trimmed();
        // Names are compared without regard to case or surrounding blanks, but all three values
        // must agree. Two persons without names never match, even with the same birth date.
        return !n.isEmpty() && !v.isEmpty() && n.compare(name, Qt::CaseInsensitive) == 0 &&
               v.compare(vorname, Qt::CaseInsensitive) == 0 && DateOf(pGeburt.toDouble()) == tag;
    }

    QString name, vorname;
    QVariant geburt;
    TDateTime tag = 0;
    bool vollstaendig = false;
};

// recordCount does not include a person still being inserted, so one posted and one new person
// make 2. Otherwise the new person would be taken for the single one, who is the applicant without
// any comparison.
int PersonenAnzahl(const MemTable& p)
{
    return p.recordCount() + (p.state() == TableState::Insert ? 1 : 0);
}

}  // namespace

bool Tdm_unfalltarif::IstAntragstellerPerson() const
{
    const MemTable& p = Personendaten;
    return Antragsteller(Formulardaten).Ist(PersonenAnzahl(p), S(p, "name"), S(p, "vorname"), F(p, "Geburtsdatum").value());
}

// Finds the active person who is the applicant and returns that person's variant. If none matches,
// the current person's variant stands in. Rows are read by index, so the cursor does not move and
// no scroll events reach the window.
int Tdm_unfalltarif::AntragstellerVariante()
{
    const MemTable& p = Personendaten;
    if (!p.active() || PersonenAnzahl(p) == 0)
        return 0;
    // While controls are off, as during passes over all persons, the search is skipped and the
    // current person's variant is the answer.
    if (!p.controlsDisabled()) {
        const Antragsteller antragsteller(Formulardaten);
        const int anzahl = PersonenAnzahl(p);
        // Without the applicant's name and birth date only a single person is the applicant.
        if (anzahl > 1 && !antragsteller.vollstaendig)
            return I(p, "ZusatzpaketPremium");
        const int ni = F(p, "name").index(), vi = F(p, "vorname").index(), gi = F(p, "Geburtsdatum").index();
        const int ii = F(p, "IstInaktiv").index(), zi = F(p, "ZusatzpaketPremium").index();
        // The person being edited is read through the fields, since the input is not yet in the
        // stored row. recNo counts from 1 and rows from 0, hence the minus 1; -1 matches no row.
        const int current = IsEditing(p) && p.state() == TableState::Edit ? p.recNo() - 1 : -1;
        for (int i = 0; i < p.recordCount(); ++i) {
            if (i == current) {
                if (I(p, "IstInaktiv") == 0 &&
                    antragsteller.Ist(anzahl, S(p, "name"), S(p, "vorname"), F(p, "Geburtsdatum").value()))
                    return I(p, "ZusatzpaketPremium");
                continue;
            }
            if (p.rowValue(i, ii).toLongLong() != 0)
                continue;
            if (antragsteller.Ist(anzahl, p.rowValue(i, ni).toString(), p.rowValue(i, vi).toString(), p.rowValue(i, gi)))
                return int(p.rowValue(i, zi).toLongLong());
        }
    }
    return I(p, "ZusatzpaketPremium");
}

// ---------------------------------------------------------------------------------------
// Occupation mapping

void Tdm_unfalltarif::SearchForBerufe()
{
    MemTable& p = Personendaten;
    try {
        const MemTable& berufe = Start().q_berufe;
        const int bi = F(berufe, "Bezeichnung").index();
        p.checkBrowseMode();
        for (p.first(); !p.eof(); p.next()) {
            const QString beruf = S(p, "taetigkeit");
            if (beruf.isEmpty())
                continue;
            bool exakt = false;
            QString teil;
            for (int i = 0; i < berufe.recordCount(); ++i) {
                const QString b = berufe.rowValue(i, bi).toString();
                if (b.compare(beruf, Qt::CaseInsensitive) == 0) {
                    exakt = true;
                    break;
                }
                // Keeps the first partial match but goes on searching, because an exact match may
                // come further down and takes precedence.
                if (teil.isEmpty() && b.contains(beruf, Qt::CaseInsensitive))
                    teil = b;
            }
            if (exakt)
                continue;
            // Posting happens inside the loop, and writing the occupation starts RuleTaetigkeit
            // unless IsLoading is set, so the risk group can change along with the text.
            p.edit();
            if (!teil.isEmpty()) {
                F(p, "taetigkeit").setValue(teil);
            } else {
                if (ShowMessages)
                    Messages::ShowMessage(QStringLiteral("Der Beruf [") + beruf +
                                          QStringLiteral("] konnte nicht zugeordnet werden für ") + S(p, "Ueberschrift"));
                F(p, "taetigkeit").clear();
            }
            p.post();
        }
        // The position is not restored: after a normal run the first person is current.
        p.first();
    } catch (const std::exception& e) {
        const DataError* de = dynamic_cast<const DataError*>(&e);
        if (ShowMessages)
            Messages::ShowMessage(QStringLiteral("Fehler beim Ermitteln des Berufes: ") +
                                  (de ? de->message() : QString::fromUtf8(e.what())));
    }
}

// Assigns list occupations to imported persons by partial match. The first hit is taken even if
// there are more, and the user is asked to check it; without a hit the field is cleared. Unlike
// SearchForBerufe it returns to the person it started from.
void Tdm_unfalltarif::MrMoneySucheBeruf()
{
    MemTable& p = Personendaten;
    const MemTable& berufe = Start().q_berufe;
    const int bi = F(berufe, "Bezeichnung").index();
    p.checkBrowseMode();
    KeepCursor cursor(p);
    for (p.first(); !p.eof(); p.next()) {
        const QString text = S(p, "taetigkeit");
        QStringList treffer;
        // Two hits are enough to know that the match is ambiguous, so the scan of the list ends
        // there.
        for (int i = 0; i < berufe.recordCount() && treffer.size() < 2; ++i) {
            const QString b = berufe.rowValue(i, bi).toString();
            if (b.contains(text, Qt::CaseInsensitive))
                treffer << b;
        }
        p.edit();
        if (!treffer.isEmpty()) {
            F(p, "taetigkeit").setValue(treffer.first());
            if (treffer.size() > 1)
                Messages::ShowMessage(QStringLiteral("Es wurde eine Mehrfachzuordnung für den Beruf [") + text +
                                      QStringLiteral("] für Person ") + S(p, "ID") +
                                      QStringLiteral(" gefunden werden. Bitte prüfen!"));
        } else {
            Messages::ShowMessage(QStringLiteral("Der Beruf [") + text + QStringLiteral("] konnte für Person ") +
                                  S(p, "ID") + QStringLiteral(" nicht gefunden werden. Bitte prüfen!"));
            F(p, "taetigkeit").clear();
        }
        {
            // IsLoading is lowered for this one call, since the rules of the fields it writes,
            // such as the risk group, return early while it is set. The call must come after the
            // occupation is written, which it reads, and before the post, because it does nothing
            // outside edit state.
            FlagOn loading(IsLoading, false);
            RuleGeburtsdatum();
        }
        p.post();
    }
}

// Corrects the source with the help of the broker's number, which is empty if there is no broker
// row. The program version is filled only if missing, so an application keeps the one it was
// written with.
void Tdm_unfalltarif::CorrectDataMrMoney()
{
    MemTable& a = Formulardaten;
    const QString vm = Maklerdaten_Policierung.active() && !Maklerdaten_Policierung.isEmpty()
                           ? S(Maklerdaten_Policierung, "VM_Nr")
                           : QString();
    EnsureEditing(a);
    F(a, "Quelle").setAsInteger(Start().GetCorrectQuelle(vm, TAntragQuelle(I(a, "Quelle"))));
    if (S(a, "Programmversion").isEmpty())
        F(a, "Programmversion").setValue(SystemInfo::ProgramVersion());
    a.post();
}

// Leaves one row with empty texts rather than an empty table. The broker data then exist as a
// record, and CheckPolicierungDaten still reports the missing VM-Nr.
void Tdm_unfalltarif::ClearPolicierungMaklerdaten()
{
    MemTable& m = Maklerdaten_Policierung;
    if (m.isEmpty())
        m.append();
    else
        EnsureEditing(m);
    for (const char* n : {"VM_Nr", "Anrede", "Firma", "Name", "Strasse", "PLZ", "Ort", "Tel", "Fax", "Email"})
        F(m, n).setValue(QString());
    m.post();
}

// Fills gaps in the applicant's data from the first person; a name, first name or birth date
// already there is kept. The application stays in edit state, so the caller has to post or cancel
// it.
void Tdm_unfalltarif::CheckAntragsstellerAlsVP1()
{
    MemTable& p = Personendaten;
    MemTable& a = Formulardaten;
    p.checkBrowseMode();
    if (p.isEmpty())
        return;
    KeepCursor cursor(p);
    p.first();
    EnsureEditing(a);
    if (S(a, "name").isEmpty())
        F(a, "name").setValue(S(p, "name"));
    if (S(a, "vorname").isEmpty())
        F(a, "vorname").setValue(S(p, "vorname"));
    if (F(a, "geburtsdatum").isNull())
        F(a, "geburtsdatum").setValue(F(p, "Geburtsdatum").value());
    if (F(a, "Geschlecht").isNull())
        F(a, "Geschlecht").setValue(F(p, "geschlecht").value());
    // Only an application without an Auftragsnummer gets the wider treatment: a salutation or
    // title of 0 also counts as a gap, and the account holder is rewritten. This comes after the
    // names, because the holder is put together from them.
    if (S(a, "Auftragsnummer").trimmed().isEmpty()) {
        if (I(a, "Geschlecht") == 0)
            F(a, "Geschlecht").setValue(F(p, "geschlecht").value());
        if (I(a, "TitelID") == 0)
            F(a, "TitelID").setValue(F(p, "TitelID").value());
        F(a, "kontoinhaber").setValue(S(a, "vorname") + u' ' + S(a, "name"));
    }
}

// Works on copies, so a rejected address leaves the application unchanged. On success street and
// house number are joined in the one field Adresse, and the record is left in edit state.
bool Tdm_unfalltarif::CheckAdresseAntragsteller()
{
    MemTable& a = Formulardaten;
    QString plz = S(a, "plz");
    QString ort = S(a, "ort");
    QString strasse = S(a, "Adresse");
    QString hnr;
    if (!Start().AdressePruefen(QStringLiteral("Adresse für Antragsteller"), plz, ort, strasse, hnr))
        return false;
    EnsureEditing(a);
    F(a, "plz").setValue(plz);
    F(a, "ort").setValue(ort);
    F(a, "Adresse").setValue(strasse + u' ' + hnr);
    return true;
}

// ---------------------------------------------------------------------------------------
// Person rules

namespace {

// Bounds a benefit input; the message names the bound in the field's unit.
void Bound(Tdm_unfalltarif& m, Field& f, int lower, int upper, const QString& prefixLow, const QString& prefixHigh,
           const QString& unit, const std::function<void(const QString&)>& message)
{
    // Null means that nothing was entered, and it stays null instead of being raised to the
    // minimum.
    if (f.isNull())
        return;
    // A maximum below the minimum (no such benefit in the rates) wins; otherwise the two
    // corrections would set each other off without end.
    lower = std::min(lower, upper);
    // Both bounds are allowed values. With 10 and 500 as bounds, an input of 3 brings the message
    // and becomes 10. That write runs the field's change rule once more, where 10 passes, so the
    // correction ends there.
    const int v = f.asInteger();
    const QString who = S(f.dataSet(), "Ueberschrift");
    if (v < lower) {
        message(prefixLow + who + QStringLiteral(" darf den Wert von ") + QString::number(lower) + unit +
                QStringLiteral(" nicht unterschreiten!"));
        f.setAsInteger(lower);
    } else if (v > upper) {
        message(prefixHigh + who + QStringLiteral(" darf den Wert von ") + QString::number(upper) + unit +
                QStringLiteral(" nicht überschreiten!"));
        f.setAsInteger(upper);
    }
    (void)m;
}

}  // namespace

// The sum counts in thousands, so the minimum of 10 means 10.000 €; for a single-benefit contract
// the minimum is 0. The rule also runs when progression or variant changes, which holds a sum
// entered earlier against the maximum then in force.
void Tdm_unfalltarif::RuleGrundinvaliditaet()
{
    MemTable& p = Personendaten;
    const int lower = (IsEinzelAbschluss() || !IsNotUnfallLeistungsart(false)) ? 0 : 10;
    const QString t = QStringLiteral("Die Invaliditäts-Grundsumme für ");
    Bound(*this, F(p, "grundinvaliditaet"), lower, GetMaxGrundinvaliditaet(), t, t, QStringLiteral(".000 €"),
          [this](const QString& s) { Message(s); });
}

// Derives what depends on the age: risk group, a child's occupation and the follow-up checks. It
// also has to be called when the reference date changes, since the age moves without a new birth
// date. Outside edit state it does nothing.
void Tdm_unfalltarif::RuleGeburtsdatum()
{
    MemTable& p = Personendaten;
    if (!IsEditing(p) || m_inRules)
        return;
    Field& geb = F(p, "Geburtsdatum");
    if (!geb.isNull() && geb.asDateTime() >= Now()) {
        Message(QStringLiteral("Das Geburtsdatum muss in der Vergangenheit liegen!"));
        // Clearing the date runs this rule again; the guard makes that inner call return at once,
        // so the message is not followed by derivations from a missing date.
        FlagOn guard(m_inRules);
        geb.clear();
        return;
    }
    const int alter = GetAlterPerson();
    const bool manuell = F(p, "GG_Manuell").asBoolean();
    if (!manuell)
        F(p, "gefahrengruppe").setAsInteger(GetGefahrenGruppe(alter, S(p, "taetigkeit")));
    // Takes the first occupation of group K for a person under 18, unless the group was set by
    // hand. A negative age does not count as a child. Writing the occupation starts
    // RuleTaetigkeit, which arrives at group 3 for K below 18.
    if (alter >= 0 && alter < 18 && !manuell) {
        const MemTable& berufe = Start().q_berufe;
        const int bi = F(berufe, "Bezeichnung").index();
        const int gi = F(berufe, "gefahrengruppe").index();
        for (int i = 0; i < berufe.recordCount(); ++i)
            if (berufe.rowValue(i, gi).toString().trimmed() == QLatin1String("K")) {
                F(p, "taetigkeit").setValue(berufe.rowValue(i, bi).toString());
                break;
            }
    }
    CheckSchwereErkrankungen();
    CheckProgression(alter);
    // Told to the window last, when group, occupation and limits are settled.
    Notify([](IDataNotifier& v) { v.ReOrderElements(); });
    Notify([](IDataNotifier& v) { v.PersonChanged(); });
}

// Looks the occupation up by its exact text, including case. An unknown text changes nothing, so
// half-typed input does no harm to birth date or group.
void Tdm_unfalltarif::RuleTaetigkeit()
{
    MemTable& p = Personendaten;
    const QString beruf = S(p, "taetigkeit");
    const MemTable& berufe = Start().q_berufe;
    const int bi = F(berufe, "Bezeichnung").index();
    const int gi = F(berufe, "gefahrengruppe").index();
    QString buchstabe;
    bool gefunden = false;
    for (int i = 0; i < berufe.recordCount() && !gefunden; ++i)
        if (berufe.rowValue(i, bi).toString() == beruf) {
            buchstabe = berufe.rowValue(i, gi).toString().trimmed();
            gefunden = true;
        }
    if (!gefunden)
        return;
    Notify([](IDataNotifier& v) { v.EnableGeburtsdatum(true); });
    // Any other letter means that no offer is possible: the birth date is cleared and its input
    // locked. The rule unlocks it before this test, so choosing an occupation with A, B or K makes
    // the field usable again.
    if (buchstabe != QLatin1String("A") && buchstabe != QLatin1String("B") && buchstabe != QLatin1String("K")) {
        F(p, "Geburtsdatum").clear();
        Notify([](IDataNotifier& v) { v.EnableGeburtsdatum(false); });
        Message(QStringLiteral("Für diese Berufsgruppe ist leider kein Angebot mit dem Rechner möglich. Bitte wenden "
                               "Sie sich hierzu an den Quintara: 04821 / 3700-0"));
        return;
    }
    if (!F(p, "GG_Manuell").asBoolean()) {
        const bool ohneDatum = F(p, "Geburtsdatum").isNull();
        const int alter = GetAlterPerson();
        // -1 keeps the present group. At age 40, A gives 1 and B gives 2, while K leaves the group
        // alone. A or B at 13 or without a date gives 3, and at 75 no change. K gives 3 below 18
        // or without a date, and 1 above 74.
        int gruppe = -1;
        if (buchstabe == QLatin1String("A") || buchstabe == QLatin1String("B")) {
            if (!ohneDatum && alter >= 14 && alter <= 74)
                gruppe = buchstabe == QLatin1String("A") ? 1 : 2;
            else if (ohneDatum || alter <= 13)
                gruppe = 3;
        } else {
            if (ohneDatum || alter < 18)
                gruppe = 3;
            else if (alter > 74)
                gruppe = 1;
        }
        if (gruppe >= 0)
            F(p, "gefahrengruppe").setAsInteger(gruppe);
    }
    Notify([](IDataNotifier& v) { v.PersonChanged(); });
}

// Asks for the declaration of consent as soon as personal data are entered. If the user refuses,
// the input is taken back; the clearing calls the hook again, which returns because the text is
// empty. Loading and passes with controls off do not ask.
void Tdm_unfalltarif::RuleEinwilligung(Field& field)
{
    if (IsLoading || !Viewer || Formulardaten.controlsDisabled() || field.asString().isEmpty())
        return;
    if (!Viewer->ShowEinwilligungserklaerung())
        field.clear();
}

// Takes a person's new variant through to everything that hangs on it: the question about the
// other persons, the application's tariff, the rates and the limits of the benefits. The order
// matters, because each step builds on the one before.
void Tdm_unfalltarif::RuleVariante(Field& field)
{
    MemTable& p = Personendaten;
    const int v = field.asInteger();
    // The array mirrors the field by person position and must be written before the early return,
    // so that it is also right while loading and for values set by rules.
    SetArrayValue(Varianten, p.recNo() - 1, v);
    if (IsLoading || !IsEditing(p) || m_inRules)
        return;
    IsVarianteChangedAll = false;
    bool alleUmstellen = false;
    // Asked only after a change flagged by IsVarianteChanged, with controls on, and if the
    // persons' variants now do not go together. The flag is dropped before the question, so a
    // second run cannot ask again.
    if (IsVarianteChanged && !p.controlsDisabled() && VariantenklassenGemischt()) {
        IsVarianteChanged = false;
        QString frage;
        switch (v) {
        case 0: frage = QStringLiteral("Es werden alle versicherten Personen auf Normal umgestellt! Möchten Sie fortfahren?"); break;
        case 1: frage = QStringLiteral("Es werden alle versicherten Personen auf Premium (2017) umgestellt! Möchten Sie fortfahren?"); break;
        case 2: frage = QStringLiteral("Es werden alle versicherten Personen auf Standard umgestellt! Möchten Sie fortfahren?"); break;
        default: frage = QStringLiteral("Es werden alle versicherten Personen auf Exclusiv (bzw. Premium) umgestellt! Möchten Sie fortfahren?"); break;
        }
        // Without a window there is nobody to agree: the switch is not made.
        const bool ja = Viewer && Viewer->ShowMessageFormQuestion(frage);
        if (!ja) {
            const int alt = IsVarianteChangedOldValue;
            {
                // Putting the old value back calls this rule again. With the guard set, that call
                // updates the mirror and returns without a question or a new tariff.
                FlagOn guard(m_inRules);
                field.setAsInteger(alt);
            }
            Notify([alt](IDataNotifier& n) { n.ResetVarianteAnzeige(alt); });
            SetArrayValue(Varianten, p.recNo() - 1, alt);
            return;
        }
        alleUmstellen = true;
    }
    IsVarianteChanged = false;
    MemTable& a = Formulardaten;
    if (a.active() && (!a.isEmpty() || IsEditing(a))) {
        const int tarif = I(a, "TarifID");
        int neu = tarif;
        // Variants 0 and 1 leave a tariff up to 2 alone and go from a higher one to tariff 1:
        // tariff 5 becomes 1, tariff 2 stays. From variant 2 on, the counterpart is read from the
        // tariff's own row, with one column for variant 2 and another for those above.
        if (v < 2 && tarif > 2) {
            neu = 1;
        } else if (v >= 2) {
            const QVariant r = lut_tarif.lookup(QStringLiteral("ID"), QVariant(tarif),
                                                v == 2 ? QStringLiteral("Tarif_Variante_Standard")
                                                       : QStringLiteral("Tarif_Variante_Praemium"));
            // Only onto a tariff this program knows: an id without a row of the tariff list
            // would leave the application on a tariff without rates.
            if (r.isValid() && !r.isNull() && lut_tarif.lookup(QStringLiteral("ID"), r, QStringLiteral("ID")).isValid())
                neu = int(r.toLongLong());
        }
        // Posted with the application's controls off and only on a real change. It has to come
        // before the rates are loaded, which are chosen by TarifID.
        if (neu != tarif) {
            ControlsOff controls(a);
            EnsureEditing(a);
            F(a, "TarifID").setAsInteger(neu);
            a.post();
        }
    }
    // During the switch of all persons the rates are not loaded again for each one;
    // VarianteAllePersonenSetzen closes with a RefreshAll instead.
    if (!IsVarianteChangedPostProcess)
        LoadLeistungenBeitrag(RatenDatum(), I(a, "TarifID"), v);
    Notify([](IDataNotifier& n) { n.GefahrengruppeChanged(); });
    EnsureEditing(p);
    // Sum, death benefit and hospital allowance are measured again now that the variant has
    // changed, because amounts allowed before may exceed the new maximum.
    RuleGrundinvaliditaet();
    {
        const int g = I(p, "gefahrengruppe");
        const QString tl = QStringLiteral("Die Unfall-Tod für ");
        const QString th = QStringLiteral("Die Unfall-Tod  für ");
        Bound(*this, F(p, "unfalltod"), g <= 0 ? 0 : 5, GetMaxUnfalltod(), tl, th, QStringLiteral(".000 €"),
              [this](const QString& s) { Message(s); });
        const QString k = QStringLiteral("Das Unfall-Krankenhaustagegeld für ");
        Bound(*this, F(p, "khtg"), 10, GetMaxKrankenhaustagesgeld(), k, k, QStringLiteral(" €"),
              [this](const QString& s) { Message(s); });
    }
    // Set at the end as a request: PersonendatenDataChange sees it when the change of this field
    // is reported and passes the variant on to the other persons. Doing that here would move the
    // cursor in the middle of the rule.
    if (alleUmstellen)
        IsVarianteChangedAll = true;
    if (PolicierungActivated && Changed(field) && a.active() && !a.isEmpty()) {
        ControlsOff controls(a);
        setMitgliedsnummerPraefix(false, false);
    }
}

// Copies the current person's variant to the others. The request flag is cleared first, so that
// the writes below do not start the switch anew, and the post-process flag spares the rates a
// reload for each person.
void Tdm_unfalltarif::VarianteAllePersonenSetzen()
{
    MemTable& p = Personendaten;
    IsVarianteChangedAll = false;
    IsVarianteChangedPostProcess = true;
    try {
        // Value and ID are read before the loop moves the cursor; afterwards the fields belong to
        // another person.
        const QVariant wert = F(p, "ZusatzpaketPremium").value();
        const int id = I(p, "ID");
        p.checkBrowseMode();
        {
            // No display texts and no window updates for the single persons; RefreshAll follows
            // once these guards have ended and the cursor is back.
            ControlsOff controls(p);
            CalcFieldsOff calc(p);
            KeepCursor cursor(p);
            for (p.first(); !p.eof(); p.next()) {
                if (I(p, "ID") == id)
                    continue;
                p.edit();
                F(p, "ZusatzpaketPremium").setValue(wert);
                p.post();
            }
        }
        RefreshAll();
    } catch (const std::exception& e) {
        const DataError* de = dynamic_cast<const DataError*>(&e);
        Message(QStringLiteral("Fehler beim Setzen der Variante für alle Personen: ") +
                (de ? de->message() : QString::fromUtf8(e.what())));
    }
    // Reached after success and after an exception alike. A flag left set would suppress the rates
    // or repeat the switch at the next change.
    IsVarianteChangedPostProcess = false;
    IsVarianteChanged = false;
    IsVarianteChangedAll = false;
}

// Follows a person's input with a new premium and new texts. The event may come without a field,
// and then nothing is calculated.
void Tdm_unfalltarif::PersonendatenDataChange(Field* field)
{
    // Edit state is entered (the calculated fields are back).
    m_editOhneRechenlauf.reset();
    if (!field)
        return;
    // Only stored fields in edit state count. The calculation writes into the same record, and
    // without the test of IsCalculatingLeistung its own results would start it again.
    if (field->kind() == FieldKind::Data && IsEditing(Personendaten) && !IsCalculatingLeistung && IsCalculateValues &&
        Personendaten.autoCalcFields) {
        RecalcCurrentPerson();
        // The display texts again, now with the new premium (they tell the window).
        Personendaten.refreshCalcFields();
    }
    // The old value must be at least 0, that is, a previous variant must have been noted.
    // Recalculating the current person comes first, because the switch posts that person and moves
    // through the table.
    if (IsVarianteChangedAll && IsVarianteChangedOldValue >= 0 &&
        field->name().compare(QLatin1String("ZusatzpaketPremium"), Qt::CaseInsensitive) == 0)
        VarianteAllePersonenSetzen();
}

// Recalculates the totals after a stored field of the application changes in edit state.
// CalcAntrag writes to this record itself, which the flag keeps from starting another round. The
// texts are refreshed after the guard, when the totals are complete.
void Tdm_unfalltarif::FormulardatenDataChange(Field* field)
{
    if (!field || field->kind() != FieldKind::Data)
        return;
    MemTable& a = Formulardaten;
    if (!IsEditing(a) || IsCalculatingAntrag || !IsCalculateValues || !a.autoCalcFields)
        return;
    {
        FlagOn guard(IsCalculatingAntrag);
        CalcAntrag(a);
    }
    a.refreshCalcFields();
}

// ---------------------------------------------------------------------------------------
// Application rules

void Tdm_unfalltarif::RuleStartAenderungsdatum(Field& field)
{
    MemTable& a = Formulardaten;
    Tdm_start::CalcUeberweisungBis(a, GetAenderungAbDatum());
    // A limit for new contracts only, those without an Ausfertigungsgrund. With 15 March as today,
    // a start after 15 March of next year is replaced by 1 April of this year. Writing that date
    // runs the rule again with a valid value, hence the return.
    if (I(a, "Ausfertigungsgrund") == 0 && !field.isNull() && field.asDateTime() > IncMonth(Date(), 12)) {
        Message(QStringLiteral("Der Vertragsbeginn darf nicht mehr als ein Jahr in der Zukunft liegen!"));
        field.setAsDateTime(StartOfTheMonth(IncMonth(Date(), 1)));
        return;
    }
    setMitgliedsnummerPraefix(true, false);
    // The steps in this block belong to a change of contract; an edited contract start skips them.
    if (field.name().compare(QLatin1String("AenderungAb"), Qt::CaseInsensitive) == 0) {
        Tdm_start::CheckZahlungFaellig(a);
        if (!field.isNull())
            F(a, "BezahlterBeitragszeitrum_AenderungZum").setValue(field.value());
        if (Changed(field))
            Start().CalcFaelligkeiten(a, PolicierungActivated);
    }
    MemTable& p = Personendaten;
    if (p.active() && !p.isEmpty() && !p.controlsDisabled()) {
        p.checkBrowseMode();
        {
            CalcFieldsOff calc(p);
            KeepCursor cursor(p);
            // RuleGeburtsdatum works only in edit state, so every person is opened, checked
            // against the new reference date and posted. Display texts are held back meanwhile.
            for (p.first(); !p.eof(); p.next()) {
                p.edit();
                RuleGeburtsdatum();
                p.post();
            }
        }
        // The cursor is back on the person shown, who is left in edit state with the rule applied.
        p.edit();
        RuleGeburtsdatum();
        setMitgliedsnummerPraefix(true, false);
    }
}

// Connects the tables with the rules. The fields must exist beforehand, as they are looked up by
// name here. The handlers hold a pointer to this module, so the tables must not fire them after it
// is gone.
void Tdm_unfalltarif::InstallRules()
{
    MemTable& a = Formulardaten;
    MemTable& p = Personendaten;
    const auto onChange = [](MemTable& t, const char* name, Field::ChangeHandler h) { F(t, name).onChange = std::move(h); };

    // ------------------------------------------------------------------ application
    onChange(a, "Antragsart", [this](Field&) {
        if (Viewer && !Personendaten.controlsDisabled())
            Viewer->SomeFieldChanged();
    });
    onChange(a, "Geschlecht", [this](Field& f) {
        if (IsLoading)
            return;
        if (Viewer && !Personendaten.controlsDisabled()) {
            Viewer->SomeFieldChanged();
            Viewer->ActivateMaskEdits(f.asInteger() < 3);
        }
        F(Formulardaten, "GeschlechtTmp").setValue(GetGeschlechtAntragsteller());
        // In issuing mode the names are emptied for codes 3 and 4, so that a person's name does
        // not stay behind under the new salutation.
        if (PolicierungActivated && (f.asInteger() == 3 || f.asInteger() == 4))
            for (const char* n : {"vorname", "name", "kontoinhaber"})
                F(Formulardaten, n).setValue(QString());
        setMitgliedsnummerPraefix(true, false);
    });
    // The account holder follows the applicant's name. In issuing mode an IBAN already entered
    // stops this, since the holder then belongs to that account.
    const auto kontoinhaber = [this](Field&) {
        if (IsLoading)
            return;
        if (PolicierungActivated && !S(Formulardaten, "iban").trimmed().isEmpty())
            return;
        F(Formulardaten, "kontoinhaber").setValue(S(Formulardaten, "vorname") + u' ' + S(Formulardaten, "name"));
    };
    onChange(a, "vorname", kontoinhaber);
    onChange(a, "name", kontoinhaber);
    const auto datum = [this](Field& f) {
        if (!IsLoading)
            RuleStartAenderungsdatum(f);
    };
    onChange(a, "vertragsbeginn", datum);
    onChange(a, "AenderungAb", datum);
    onChange(a, "Zahlweise", [this](Field& f) {
        if (IsLoading)
            return;
        Notify([](IDataNotifier& v) { v.SomeFieldChanged(); });
        if (Changed(f))
            Start().CalcFaelligkeiten(Formulardaten, PolicierungActivated);
    });
    onChange(a, "Zahlart", [this](Field&) {
        if (!IsLoading)
            Notify([](IDataNotifier& v) { v.SomeFieldChanged(); });
    });
    onChange(a, "Tarifart", [this](Field& f) {
        if (IsLoading)
            return;
        // The financial-services factor applies to every person and to the totals.
        RefreshAll();
        const int art = f.asInteger();
        Notify([art](IDataNotifier& v) { v.TarifartChanged(art); });
        setMitgliedsnummerPraefix(true, false);
    });
    onChange(a, "BeitragsbefreieungArbeitslosigkeit", [this](Field&) {
        if (!IsLoading)
            RefreshAll();
    });
    onChange(a, "VertragsendeManuell", [this](Field& f) {
        if (IsLoading)
            return;
        if (f.isNull() && !InSetR(I(Formulardaten, "Ausfertigungsgrund")))
            F(Formulardaten, "vertragsende").clear();
        if (Changed(f))
            Start().CalcFaelligkeiten(Formulardaten, PolicierungActivated);
    });
    // Not held back by IsLoading; issuing mode and a real change are the conditions. The due dates
    // come first, then the totals are refreshed.
    onChange(a, "HauptfaelligkeitManuell", [this](Field& f) {
        if (PolicierungActivated && Changed(f)) {
            Start().CalcFaelligkeiten(Formulardaten, PolicierungActivated);
            RefreshAntrag();
        }
    });
    const auto gebuehr = [this](Field&) {
        if (!IsLoading)
            LoadAbwAusfertigungsGebuehr();
    };
    onChange(a, "AusfertigungGebuehr", gebuehr);
    onChange(a, "pol_abw_ausfertigungsGebuehr", gebuehr);
    onChange(a, "Ausfertigungsgrund", [this](Field& f) {
        if (IsLoading)
            return;
        MemTable& t = Formulardaten;
        if (Viewer && !t.controlsDisabled())
            Viewer->AusfertigungsgrundChanged();
        F(t, "Eingangsdatum").clear();
        // Cleared before the transfer deadline is calculated below, which then uses today for a
        // reason other than 0 and the contract start for 0.
        F(t, "AenderungAb").clear();
        // With direct debit as payment, CheckPolicierungDaten will now ask for a new date.
        if (f.asInteger() == 18)
            F(t, "SEPA_Datum").clear();
        Tdm_start::ClearGuthaben(t);
        Tdm_start::CalcUeberweisungBis(t, GetAenderungAbDatum());
    });
    onChange(a, "IstPolicenversandPerEmail", [this](Field& f) {
        Field& fee = F(Formulardaten, "AusfertigungGebuehr");
        // While loading, a stored fee is kept and only a missing one is filled. Otherwise the
        // choice decides: 0 and 1 cost nothing, other values 2.50.
        if (!IsLoading || fee.isNull()) {
            const int v = f.asInteger();
            fee.setAsFloat(v != 0 && v != 1 ? 2.5 : 0.0);
        }
        Notify([](IDataNotifier& v) { v.SomeFieldChanged(); });
    });
    onChange(a, "UeberweisungBisTage", [this](Field& f) {
        if (IsLoading)
            return;
        const QVariant alt = f.oldValue();
        // The date is dropped when one positive number of days replaces another, not at the first
        // entry, when the old value is null or 0.
        if (alt.isValid() && !alt.isNull() && alt.toLongLong() > 0 && f.asInteger() > 0)
            F(Formulardaten, "UeberweisungBis").clear();
    });
    onChange(a, "RisikotraegerID", [this](Field&) {
        if (!IsLoading)
            setMitgliedsnummerPraefix(false, false);
    });

    // Changes the shown text only; the stored IBAN keeps its spelling.
    F(a, "iban").onGetText = [](Field& f, QString& text, bool) { text = f.asString().toUpper(); };
    for (const char* n : {"bic", "bank"})
        F(a, n).onGetText = [](Field& f, QString& text, bool display) {
            text = f.asString();
            // The hint appears for display but not in the text offered for editing, so it cannot
            // be taken over as a value.
            if (display && text.isEmpty())
                text = QStringLiteral("Wird automatisch ermittelt");
        };
    F(a, "Mitgliedsprefix").onGetText = [](Field& f, QString& text, bool) { text = f.asString().trimmed(); };
    F(a, "IstWiedervorlage").onGetText = [](Field& f, QString& text, bool display) {
        if (display)
            text = f.asInteger() != 0 ? QStringLiteral("Wiedervorlage") : QString();
        else
            text = f.asString();
    };
    F(a, "SEPA_Datum").onGetText = [](Field& f, QString& text, bool) {
        // With controls off the date is hidden unless direct debit is chosen. With controls on it
        // stays visible for either kind of payment.
        if (f.dataSet().controlsDisabled() && F(f.dataSet(), "Zahlart").asInteger() != 2)
            text.clear();
        else
            text = DateText(f);
    };
    a.onCalcFields = [this](MemTable& t) { FormulardatenCalcFields(t); };
    m_antragListener = a.addDataChangeListener([this](MemTable&, Field* f) { FormulardatenDataChange(f); });

    // ------------------------------------------------------------------ persons
    onChange(p, "Geburtsdatum", [this](Field&) {
        if (!IsLoading)
            RuleGeburtsdatum();
    });
    onChange(p, "taetigkeit", [this](Field&) {
        if (!IsLoading)
            RuleTaetigkeit();
    });
    onChange(p, "GG_Manuell", [this](Field&) {
        if (IsLoading)
            return;
        Notify([](IDataNotifier& v) { v.GGManuellChanged(); });
        RuleTaetigkeit();
    });
    // Keeps the array of groups in step before any early return, then passes a real change on to
    // the member prefix and the variant.
    onChange(p, "gefahrengruppe", [this](Field& f) {
        MemTable& t = Personendaten;
        SetArrayValue(GefahrenGruppen, t.recNo() - 1, f.asInteger());
        if (IsLoading || !IsEditing(t))
            return;
        Notify([](IDataNotifier& v) { v.GefahrengruppeChanged(); });
        if (!Changed(f))
            return;
        if (PolicierungActivated && Formulardaten.active() && !Formulardaten.isEmpty()) {
            // Setting the prefix writes to the application; while IsLoading is up, most of the
            // rules there hold still.
            FlagOn loading(IsLoading);
            ControlsOff controls(Formulardaten);
            setMitgliedsnummerPraefix(false, false);
        }
        // From group 4 on, a variant other than 0 becomes 3, so going from group 2 to 4 turns 4
        // into 3 while 0 stays. The write runs RuleVariante with its own consequences.
        if (f.asInteger() >= 4 && I(t, "ZusatzpaketPremium") != 0)
            F(t, "ZusatzpaketPremium").setAsInteger(3);
    });
    // Carries the sex of the person who is the applicant over to the application.
    // fUpdateGeschlecht keeps the write from coming back to this rule.
    onChange(p, "geschlecht", [this](Field& f) {
        if (IsLoading || fUpdateGeschlecht || !IstAntragstellerPerson())
            return;
        MemTable& t = Formulardaten;
        if (!t.active() || (t.isEmpty() && !IsEditing(t)))
            return;
        // A firm or heirs stay what they are; only a person's salutation follows the person.
        const int antrag = I(t, "Geschlecht");
        if (antrag == 3 || antrag == 5)
            return;
        FlagOn guard(fUpdateGeschlecht);
        EnsureEditing(t);
        F(t, "Geschlecht").setValue(f.value());
        t.post();
    });
    onChange(p, "grundinvaliditaet", [this](Field&) {
        if (!IsLoading)
            RuleGrundinvaliditaet();
    });
    // A basic sum of exactly 0 removes the benefits that depend on it; null does not. Being a
    // validation, this runs while the old sum is still in the field.
    F(p, "grundinvaliditaet").onValidate = [this](Field&, const QVariant& neu) {
        if (!neu.isValid() || neu.isNull() || neu.toLongLong() != 0)
            return;
        MemTable& t = Personendaten;
        const int g = I(t, "gefahrengruppe");
        // 0 is not the same as unwanted: the display treats -1 as not chosen and 0 as the 5.000
        // EUR step. In groups 1 to 3 it still shows the benefit as unavailable, because the basic
        // sum is 0.
        if (g >= 1 && g <= 3)
            F(t, "kosmetischeOperationen").setAsInteger(0);
        else if (IsNotUnfallLeistungsart(true))
            F(t, "kosmetischeOperationen").setAsInteger(-1);
        for (const char* n : {"khtg", "uebergangsleistung", "knochenbruchklausel", "Familienhilfe", "RehaManagement",
                              "AmbulanteHilfeleistung", "KindSchulausfallgeld", "RowOberschenkelhalsbruch"})
            F(t, n).clear();
        F(t, "einmalzahlungErkrankung").setAsInteger(0);
    };
    onChange(p, "progression", [this](Field&) {
        if (!IsLoading)
            RuleGrundinvaliditaet();
    });
    onChange(p, "khtg", [this](Field& f) {
        if (IsLoading)
            return;
        const QString t = QStringLiteral("Das Unfall-Krankenhaustagegeld für ");
        Bound(*this, f, 10, GetMaxKrankenhaustagesgeld(), t, t, QStringLiteral(" €"), [this](const QString& s) { Message(s); });
    });
    onChange(p, "uebergangsleistung", [this](Field& f) {
        if (IsLoading)
            return;
        const int g = I(Personendaten, "gefahrengruppe");
        // Other groups are not bounded here, so a value they carry is left as it is.
        if (!(g == 1 || g == 2 || g == 3 || g == 6))
            return;
        const QString t = QStringLiteral("Die Übergangsleistung für ");
        Bound(*this, f, 1, GetMaxUebergangsleistung(), t, t, QStringLiteral(".000 €"), [this](const QString& s) { Message(s); });
    });
    onChange(p, "unfalltod", [this](Field& f) {
        if (IsLoading)
            return;
        const int g = I(Personendaten, "gefahrengruppe");
        // The amount counts in thousands: 5 stands for 5.000 €. Without a risk group there is no
        // minimum.
        Bound(*this, f, g <= 0 ? 0 : 5, GetMaxUnfalltod(), QStringLiteral("Die Unfall-Tod für "),
              QStringLiteral("Die Unfall-Tod  für "), QStringLiteral(".000 €"), [this](const QString& s) { Message(s); });
    });
    onChange(p, "unfallrente", [this](Field& f) {
        if (IsLoading)
            return;
        const int g = I(Personendaten, "gefahrengruppe");
        const QString t = QStringLiteral("Die Unfall-Rente für ");
        // The pension counts in hundreds, so the minimum of 5 is 500 €, as the unit text "00 €"
        // completes it.
        Bound(*this, f, g <= 0 ? 0 : 5, GetMaxUnfallrente(), t, t, QStringLiteral("00 €"), [this](const QString& s) { Message(s); });
    });
    onChange(p, "KindSchulausfallgeld", [this](Field& f) {
        if (IsLoading || f.isNull() || I(Personendaten, "gefahrengruppe") != 3)
            return;
        const QString who = S(Personendaten, "Ueberschrift");
        // The value counts in tens of euros: 1 is 10 € and 5 is 50 €. Deakt_MaxGrenzen lifts the
        // upper bound but not the lower one.
        if (f.asInteger() <= 0) {
            Message(QStringLiteral("Das Schulausfallgeld für ") + who + QStringLiteral(" darf den Wert von ") +
                    QStringLiteral("1") + QStringLiteral("0 € nicht unterschreiten!"));
            f.setAsInteger(1);
        } else if (I(Personendaten, "Deakt_MaxGrenzen") == 0 && f.asInteger() > 5) {
            Message(QStringLiteral("Das Schulausfallgeld für ") + who + QStringLiteral(" darf den Wert von ") +
                    QStringLiteral("5") + QStringLiteral("0 € nicht überschreiten!"));
            f.setAsInteger(5);
        }
    });
    onChange(p, "RowOberschenkelhalsbruch", [this](Field& f) {
        if (IsLoading || f.isNull() || I(Personendaten, "gefahrengruppe") != 4)
            return;
        const QString who = S(Personendaten, "Ueberschrift");
        const int v = f.asInteger();
        const QString t = QStringLiteral("Die Leistung für Oberschenkelhalsbruch für ");
        // Here the value counts in hundreds. 5, 10, 15 and 20, that is 500 € to 2.000 €, pass
        // unchanged; 4 is raised to 5 and 21 lowered to 20, each with a message.
        if (v <= 4) {
            Message(t + who + QStringLiteral(" darf den Wert von ") + QStringLiteral("5") +
                    QStringLiteral("00 € nicht unterschreiten!"));
            f.setAsInteger(5);
        } else if (v > 20) {
            Message(t + who + QStringLiteral(" darf den Wert von ") + QStringLiteral("20") +
                    QStringLiteral("00 € nicht überschreiten!"));
            f.setAsInteger(20);
        } else if (v != 5 && v != 10 && v != 15 && v != 20) {
            Message(QStringLiteral("Die Leistung für den Oberschenkelhalsbruch muss ein Vielfaches von 500 € sein!"));
            const double gerundet = RoundCommercial(1, AltesRundungsverfahren, double(v) / 100.0) * 100.0;
            f.setAsInteger(std::clamp<qint64>(RoundBankers(gerundet), 5, 20));
        }
    });
    onChange(p, "BezugsrechtTod", [this](Field& f) {
        if (IsLoading)
            return;
        Notify([](IDataNotifier& v) { v.SomeFieldChanged(); });
        // The write runs this handler again, which then finds a text and stops. BezugsrechtCheck
        // still reports the entry if the person has a death benefit or pension.
        if (f.asString().isEmpty())
            f.setValue(QStringLiteral("entfällt"));
    });
    onChange(p, "IstInaktiv", [this](Field& f) {
        SetArrayValue(Inaktiv, Personendaten.recNo() - 1, f.asInteger());
        if (!IsLoading)
            Notify([](IDataNotifier& v) { v.PersonChanged(); });
    });
    // Also runs while loading, so Mitwirkungsanteil and its list fit the package from the start.
    onChange(p, "SorglosPaket", [this](Field&) { SetMitwirkungsanteil(); });
    onChange(p, "ZusatzpaketPremium", [this](Field& f) { RuleVariante(f); });
    for (const char* n : {"name", "vorname", "PLZ", "Ort"})
        onChange(p, n, [this](Field& f) { RuleEinwilligung(f); });
    p.afterScroll = [this](MemTable& t) {
        if (Viewer && !t.controlsDisabled())
            Viewer->PersonChanged();
    };
    // Entering edit state takes the person's display texts with the record instead of
    // computing them again: they are computed with the first change and when the person
    // is posted.
    p.beforeEdit = [this](MemTable& t) { m_editOhneRechenlauf = std::make_unique<EditOhneRechenlauf>(t); };
    p.afterEdit = [this](MemTable&) { m_editOhneRechenlauf.reset(); };
    // The clerk's deviation marks of a person's benefits, found once.
    m_abweichungsFelder.clear();
    for (int i = 0; i < p.fieldCount(); ++i) {
        const Field& f = p.field(i);
        if (f.kind() == FieldKind::Data && f.type() == FieldType::Bool &&
            f.name().startsWith(QLatin1String("pol_abw_leistung_")))
            m_abweichungsFelder.push_back(&f);
    }
    p.onCalcFields = [this](MemTable& t) { PersonendatenCalcFields(t); };
    m_personListener = p.addDataChangeListener([this](MemTable&, Field* f) { PersonendatenDataChange(f); });
}

// ---------------------------------------------------------------------------------------
// Display texts of the application

QString Tdm_unfalltarif::BeitragsbefreiungText(int pGruppe, bool pVerlaengerung)
{
    // The applicant's variant counts only for groups 1 to 3 without the extension; it is
    // looked for only then.
    const int variante = pGruppe >= 1 && pGruppe <= 3 && !pVerlaengerung ? AntragstellerVariante() : 0;
    const QString text = GetBeitragsBefreigungAbMonate(variante, pGruppe, pVerlaengerung);
    return text.isEmpty() ? txtNichtVorhanden : text;
}

// Writes the calculated fields of the application from its stored ones. Some texts also depend on
// the persons and the broker, so a change there has to refresh the application as well.
void Tdm_unfalltarif::FormulardatenCalcFields(MemTable& t)
{
    const auto set = [&](const char* name, const QVariant& v) { F(t, name).setValue(v); };
    const int geschlecht = I(t, "Geschlecht");
    set("VersionPolicierung", QStringLiteral("1.0.0.186"));
    const QString gesamt = S(t, "Mitgliedsprefix").trimmed() + S(t, "MitgliedsNr").trimmed();
    set("MitgliedsNrGesamt", gesamt);
    const int tarifart = I(t, "Tarifart");
    set("TarifartAnzeige", tarifart == 1 ? QStringLiteral("Normaltarif")
                           : tarifart == 2 ? QStringLiteral("Finanzdienstleistertarif") : QString());
    static const QString zahlweisen[] = {QString(), QStringLiteral("Jährlich"), QStringLiteral("Halbjährlich"),
                                         QStringLiteral("Vierteljährlich"), QStringLiteral("Monatlich")};
    // The range test protects the array: a null reads as 0 and any other code gives an empty text.
    const int zw = I(t, "Zahlweise");
    set("ZahlweiseAnzeige", zw >= 1 && zw <= 4 ? zahlweisen[zw] : QString());
    const int art = I(t, "Antragsart");
    set("AntragsartAnzeige", art == 1   ? QStringLiteral("NEU")
                             : art == 2 ? QStringLiteral("Änderung zur Mitgliedsnummer ") + gesamt
                                        : QString());
    QString anrede;
    switch (geschlecht) {
    case 1: anrede = QStringLiteral("Herr"); break;
    case 2: anrede = QStringLiteral("Frau"); break;
    case 3: anrede = QStringLiteral("Firma"); break;
    case 5: anrede = QStringLiteral("Erben nach"); break;
    default: break;
    }
    const QString tmp = S(t, "GeschlechtTmp");
    set("GeschlechtAnzeige", tmp.isEmpty() ? anrede : tmp);
    set("GeburtsdatumAnzeige", DateText(F(t, "geburtsdatum")));
    // Trimmed because a missing title or first name would leave blanks at the edges.
    const QString name = (S(t, "TitelAnzeige") + u' ' + S(t, "vorname") + u' ' + S(t, "name")).trimmed();
    set("NameGesamtAnzeige", (anrede + u' ' + name).trimmed());
    const int dyn = I(t, "dynamisierung");
    set("dynamisierungAnzeige", dyn == 1   ? QStringLiteral("Keine")
                                : dyn == 2 ? QStringLiteral("3 %")
                                : dyn == 3 ? QStringLiteral("5 %") : QString());
    set("BerufsstatusAnzeige", tarifart == 1 ? QStringLiteral("-") : QStringLiteral("Finanzdienstleister"));
    const int zahlart = I(t, "Zahlart");
    set("ZahlartAnzeige", zahlart == 1   ? QStringLiteral("Überweisung")
                          : zahlart == 2 ? QStringLiteral("SEPA Basislastschrift") : QString());
    const int vv = I(t, "Vorversicherung");
    set("VorversicherungAnzeige", vv <= 1 ? QStringLiteral("Nein") : vv == 2 ? QStringLiteral("Ja") : QString());
    if (vv <= 1) {
        set("VorversicherungVonAnzeige", QStringLiteral("-"));
    } else {
        const int von = I(t, "VorversicherungVon");
        set("VorversicherungVonAnzeige", von <= 1   ? QStringLiteral("VN")
                                         : von == 2 ? QStringLiteral("VU")
                                         : von == 3 ? QStringLiteral("ungekündigt") : QString());
    }
    set("VorverNichtZahlungAnzeige",
        I(t, "VorversicherungNichtZahlung") == 1 ? QStringLiteral("gekündigt wegen Nichtzahlung") : QString());
    {
        // The group of the person currently shown, including a first one not yet posted. With no
        // person it is 0.
        const int g = Personendaten.active() && (IsEditing(Personendaten) || !Personendaten.isEmpty())
                          ? I(Personendaten, "gefahrengruppe")
                          : 0;
        set("BeitragsbefreieungArAnzeige", BeitragsbefreiungText(g, I(t, "BeitragsbefreieungArbeitslosigkeit") != 0));
    }
    set("UeberweisungBisAnzeige", DateText(F(t, "UeberweisungBis")));
    // Formatted once and used for two fields. The net annual amount further down divides the total
    // by 1.19, so 119,00 becomes 100,00.
    const QString zahlweise = Eur2(F(t, "GesamtsummeZahlweise").asFloat());
    set("GesamtsummeZahlweiseAnzeige", zahlweise);
    set("BruttoZahlweiseAnzeige", zahlweise);
    set("AusfertigungGebuehrAnzeige", Eur2(F(t, "AusfertigungGebuehr").asFloat()));
    set("ErstbeitragAnzeige", Eur2(F(t, "Erstbeitrag").asFloat()));
    set("RatenzuschlagAnzeige", Eur2(F(t, "Ratenzuschlag").asFloat()));
    set("BeitragZahlweiseAnzeige", Eur2(F(t, "BruttoZahlweise").asFloat()));
    set("SteuerAnzeige", Eur2(F(t, "Steuer").asFloat()));
    set("JahresbeitragrNetto", Eur2(F(t, "GesamtsummeJahr").asFloat() / 1.19));
    {
        const Field& bis = F(t, "Erstbeitragbis");
        if (bis.isNull()) {
            set("ErstbeitragBisAnzeige", QString());
            set("FolgebeitragAbAnzeige", QString());
        } else {
            TDateTime e = DateOf(bis.asDateTime());
            if (GetErweiterterErstbeitrag()) {
                // An extended first premium covers one more month. The 15th of March moves to the
                // 15th of April. A month's end needs its own way: adding a month to 28 February
                // would give 28 March, whereas one day on and then to the end of that month gives
                // the 31st.
                if (e != DateOf(EndOfTheMonth(e)))
                    e = IncMonth(e, 1);
                else
                    e = DateOf(EndOfTheMonth(e + 1));
            }
            set("ErstbeitragBisAnzeige", DateText(e));
            set("FolgebeitragAbAnzeige", DateText(e + 1));
        }
    }
    {
        const Field& druck = F(t, "Datum_Begleitscheindruck");
        set("Datum_BegleitscheindruckAnzeige", druck.isNull() ? QStringLiteral("-") : DateText(druck));
    }
    set("ErstbeitragTitel", RoundCommercial(2, false, F(t, "Erstbeitrag").asFloat()) < 0
                                ? QStringLiteral("Rückerstattung")
                                : QStringLiteral("Erstbeitrag"));
    {
        // One inactive person is enough to mark the whole application.
        bool inaktiv = false;
        for (const PersonKlassen& k : AktuellePersonen())
            inaktiv = inaktiv || k.inaktiv;
        set("Kennzeichen_InaktivePersonen", inaktiv ? 1 : 0);
    }
    const MemTable& m = Maklerdaten_Policierung;
    if (m.active() && !m.isEmpty()) {
        set("Makler_Name", F(m, "Name").value());
        set("Makler_VMNr", F(m, "VM_Nr").value());
        set("Makler_PLZ", F(m, "PLZ").value());
    }
    const int status = I(t, "Status");
    set("Status_TXT", status == 0    ? QStringLiteral("Antrag")
                      : status == 10 ? QStringLiteral("Begleitschein erstellt")
                      : status == 20 ? QStringLiteral("Policiert") : QString());
    const int vs = I(t, "VertragsStatus");
    set("VertragsStatus_TXT", vs == 0    ? QStringLiteral("In Bearbeitung")
                              : vs == 10 ? QStringLiteral("ruhend / Anwartschaft")
                              : vs == 20 ? QStringLiteral("lebend")
                              : vs == 30 ? QStringLiteral("storniert") : QString());
}

// ---------------------------------------------------------------------------------------
// Display texts of a person

void Tdm_unfalltarif::PersonendatenCalcFields(MemTable& t)
{
    // Premiums are incomplete during the calculation; PersonendatenDataChange refreshes the texts
    // once it is over.
    if (IsCalculatingLeistung)
        return;
    const int g = I(t, "gefahrengruppe");
    // Without a group nothing is written, which also keeps the index g - 1 from going negative.
    if (g < 1)
        return;
    const auto set = [&](const char* name, const QVariant& v) { F(t, name).setValue(v); };
    const QString& na = txtNichtVorhanden;
    // If set, A opens several benefits to groups that otherwise show them as not available.
    const bool A = I(t, "Deakt_AlterDynamisierung") != 0;
    const int v = I(t, "ZusatzpaketPremium");
    // The rates are read for groups 1 to 5. For a higher group R is null, so each use has to test
    // it or be limited to low groups.
    const TLeistungBeitrag* R = g <= 5 ? &LeistungBeitrag[g - 1] : nullptr;

    // Ages at the reference date.
    int alter = -1;
    const Field& geb = F(t, "Geburtsdatum");
    if (!geb.isNull()) {
        const TDateTime ref = GetAenderungAbDatum();
        const int exakt = Tdm_start::CalcAlter(geb.asDateTime(), ref, true);
        // Both ages refer to the same reference date; UseExactAlter chooses the one that counts.
        // Without a birth date alter stays -1 and is below every age limit.
        alter = F(t, "UseExactAlter").asBoolean() ? exakt : Tdm_start::CalcAlter(geb.asDateTime(), ref, false);
        set("Alter_Exakt", exakt);
        set("Alter", alter);
        int y, mo, d;
        DecodeDate(geb.asDateTime(), y, mo, d);
        const int jahr = YearOf(Date());
        // 29 February has no counterpart in a common year, so this year's birthday is taken as 1
        // March; encoding the original day would be an invalid date.
        if (mo == 2 && d == 29 && !IsLeapYear(jahr)) {
            mo = 3;
            d = 1;
        }
        set("AktGeburtsdatum", EncodeDate(jahr, mo, d));
    }

    // Whether the cover exists on which most benefits build: in group 5 a death benefit or
    // pension, elsewhere a basic sum above 0. Without it they are shown as not available whatever
    // is stored.
    const bool r = g == 5 ? (I(t, "unfalltod") > 0 || I(t, "unfallrente") > 0) : I(t, "grundinvaliditaet") > 0;
    const bool einzel = g >= 1 && g <= 3 && I(t, "grundinvaliditaet") == 0;
    const auto janein = [](int x) { return x != 0 ? kVereinbart : kNichtGewuenscht; };

    set("pol_abw_leistung_gefahrengruppe", F(t, "pol_abw_leistungFix_gefahrengruppe").asBoolean());
    set("BezugsrechtTodGeborenAmAnzeige", DateText(F(t, "BezugsrechtTodGeborenAm")));
    if (g <= 6)
        set("gefahrengruppeAnzeige", GefahrenGruppenTXT.value(g - 1));
    const int geschlecht = I(t, "geschlecht");
    set("geschlechtAnzeige", geschlecht == 1   ? QStringLiteral("Männlich")
                             : geschlecht == 2 ? QStringLiteral("Weiblich") : QString());
    {
        const bool beginnVor = F(Formulardaten, "vertragsbeginn").asDateTime() < kStichtag;
        QString text = na, info;
        // The progression is withheld for early contract starts above age 73, for groups 1 to 3
        // without a basic sum, and from group 4 on. A lifts the first and the last of these, but
        // not the missing sum.
        if (!((beginnVor && alter > 73 && !A) || einzel) && (g < 4 || A)) {
            switch (I(t, "progression")) {
            case 1:
                text = QStringLiteral("ML90 %");
                info = QStringLiteral("Verdoppelung ab einem Invaliditätsgrad von 90% laut AUB 2.1.3.5");
                break;
            case 2: text = QStringLiteral("225 %"); break;
            case 3: text = QStringLiteral("350 %"); break;
            case 4: text = QStringLiteral("500 %"); break;
            default: text = QStringLiteral("Ohne"); break;
            }
        }
        set("progressionAnzeige", text);
        set("ML90_info", info);
    }
    set("NameGesamt", S(t, "vorname") + u' ' + S(t, "name"));
    set("IstAntragstellerTXT", IstAntragstellerPerson() ? QStringLiteral("(Antragsteller)") : QString());
    const int verbess = I(t, "verbessGliedertaxe");
    QString gliedertaxe;
    // Variants above 1 know four levels, 0 and 1 just two, so level 2 reads "XL" with variant 3
    // but "verbesserte" with variant 1.
    if (v > 1)
        gliedertaxe = verbess == 0   ? QStringLiteral("L")
                      : verbess == 1 ? QStringLiteral("verbesserte")
                      : verbess == 2 ? QStringLiteral("XL")
                      : verbess == 3 ? QStringLiteral("XXL") : QString();
    else
        gliedertaxe = verbess == 0 ? QStringLiteral("einfache") : QStringLiteral("verbesserte");
    set("verbessGliedertaxeAltAnzeige",
        I(t, "pol_abw_leistung_verbessGliedertaxeAlt") != 0 ? QStringLiteral("Ja") : QStringLiteral("Nein"));
    // Applies to variants 0, 1 and 4: 1 and 4 include the package, 0 does not. Variants 2 and 3
    // show it as not available.
    if ((v > 1 && v != 4) || (g >= 4 && !A))
        set("ZusatzpaketPremiumAnzeige", na);
    else
        set("ZusatzpaketPremiumAnzeige", v == 1 || v == 4 ? kVereinbart : kNichtGewuenscht);
    if (g < 4) {
        static const QString namen[] = {QStringLiteral("Normal"), QStringLiteral("Premium (2017)"),
                                        QStringLiteral("Standard"), QStringLiteral("Exclusiv"), QStringLiteral("Premium")};
        set("VarianteAnzeige", (v >= 0 && v <= 4 ? namen[v] : QString()) + (R ? R->PostfixVariante : QString()));
    } else if (g == 4) {
        set("VarianteAnzeige", QStringLiteral("Tarif 155"));
    } else if (g == 5) {
        set("VarianteAnzeige", QStringLiteral("Tarif 158"));
    }
    {
        const QString nv = QStringLiteral("im Tarif nicht verfügbar");
        QString gips = nv;
        // With basic cover in groups 1 to 3, variants 0 and 3 bring 100 EUR and 1 and 4 bring 200
        // EUR; variant 2 has none.
        if (r && g < 4)
            gips = (v == 0 || v == 3) ? QStringLiteral("100 EUR") : (v == 1 || v == 4) ? QStringLiteral("200 EUR") : nv;
        set("GipsgeldAnzeige", gips);
    }
    {
        const int inv = I(t, "grundinvaliditaet");
        QString text;
        // Stored in thousands, so 50 is shown as 50000 formatted. From group 5 on, unless A is
        // set, the scale of limbs is overwritten too, which is why both fields are set only after
        // this.
        if (g < 5 || A) {
            text = inv <= 0 ? QStringLiteral("-") : Eur0(double(inv) * 1000.0);
        } else {
            text = na;
            gliedertaxe = na;
        }
        if (!r)
            text = na;
        set("grundinvaliditaetAnzeige", text);
        set("verbessGliedertaxeAnzeige", gliedertaxe);
    }
    {
        const double betrag = F(t, "grundinvaliditaetBetrag").asFloat();
        set("verbessGliedertaxeBeitrag", betrag <= 0 ? QString() : QStringLiteral(" (") + Eur0(betrag) + u')');
    }
    {
        const double voll = F(t, "Vollinvaliditaet").asFloat();
        set("vollinvaliditaetAnzeige", voll != 0 ? Eur0(voll) : na);
    }
    // The premium decides whether the benefit counts as chosen, the entered value gives the
    // amount. An amount without a premium therefore reads as not wanted; the transitional benefit
    // below works alike.
    if (r)
        set("khtgAnzeige", F(t, "khtgBetrag").asFloat() != 0 ? Eur0(I(t, "khtg")) : kNichtGewuenscht);
    else
        set("khtgAnzeige", na);
    if ((R && R->SorglosPaket > 0 && v == 4) || A)
        set("SorglosPaketAnzeige", janein(I(t, "SorglosPaket")));
    else
        set("SorglosPaketAnzeige", na);
    {
        // Levels 0, 1 and 2 read 60%, 75% and 100%. Level 3 of group 3 falls under the last case.
        const int anteil = I(t, "Mitwirkungsanteil");
        set("MitwirkungsanteilAnzeige", anteil <= 0   ? QStringLiteral("60%")
                                        : anteil == 1 ? QStringLiteral("75%") : QStringLiteral("100%"));
    }
    if (r && v != 2 && (g < 4 || A))
        set("uebergangsleistungAnzeige", F(t, "uebergangsleistungBetrag").asFloat() <= 0
                                             ? kNichtGewuenscht
                                             : Eur0(double(I(t, "uebergangsleistung")) * 1000.0));
    else
        set("uebergangsleistungAnzeige", na);
    {
        const int tod = I(t, "unfalltod");
        set("UnfalltodAnzeige", tod <= 0 ? kNichtGewuenscht : Eur0(double(tod) * 1000.0));
    }
    {
        const int rente = I(t, "unfallrente");
        QString a1, a2, a3;
        // Variant 2 has no pension in groups 1 to 3. An amount counts in hundreds, so 5 is 500.
        // Groups 4 and 5 include doubling and tripling; the other groups can choose doubling and
        // have no tripling.
        if (v == 2 && g < 4) {
            a1 = a2 = a3 = na;
        } else if (rente <= 0) {
            a1 = a2 = kNichtGewuenscht;
            a3 = g < 4 ? na : kNichtGewuenscht;
        } else {
            a1 = Eur0(double(rente) * 100.0);
            if (g == 4 || g == 5) {
                a2 = a3 = kInklusive;
            } else {
                a2 = I(t, "unfallrenteVerdopplung") != 0 ? kInklusive : kNichtGewuenscht;
                a3 = na;
            }
        }
        set("unfallrenteAnzeige", a1);
        set("unfallrenteVerdopplungAnzeige", a2);
        set("unfallrenteVerdreifachungAnzeige", a3);
    }
    const bool kernOhneStandard = r && v != 2 && (g < 4 || A);
    set("knochenbruchklauselAnzeige", kernOhneStandard ? janein(I(t, "knochenbruchklausel")) : na);
    set("FamilienhilfeAnzeige", kernOhneStandard ? janein(I(t, "Familienhilfe")) : na);
    {
        QString reha = na;
        // In groups 1 to 3 the higher variants always show a sum: 20.000 with variant 2, and with
        // 3 and 4 either 100.000 or 30.000, depending on the choice. Elsewhere only the choice
        // itself is shown.
        if (r && v > 1 && g < 4) {
            if (v == 2)
                reha = QStringLiteral("bis 20.000 EUR");
            else if (v == 3 || v == 4)
                reha = I(t, "RehaManagement") != 0 ? QStringLiteral("bis 100.000 EUR") : QStringLiteral("bis 30.000 EUR");
            else
                reha = janein(I(t, "RehaManagement"));
        } else if (r) {
            reha = janein(I(t, "RehaManagement"));
        }
        set("RehaManagementAnzeige", reha);
    }
    set("AmbulanteHilfeleistungAnzeige", r && (g == 4 || g == 5 || A) ? janein(I(t, "AmbulanteHilfeleistung")) : na);
    if (r && v != 2 && (g == 3 || A)) {
        // In tens of euros: 3 is shown as 30.
        const int k = I(t, "KindSchulausfallgeld");
        set("schulausfallgeldAnzeige", k <= 0 ? kNichtGewuenscht : Eur0(double(k) * 10.0));
    } else {
        set("schulausfallgeldAnzeige", na);
    }
    {
        QString text = na;
        if (r && (g == 4 || A)) {
            // In hundreds of euros: 15 is shown as 1500 formatted. The same text goes into two
            // fields.
            const int o = I(t, "RowOberschenkelhalsbruch");
            text = o <= 0 ? kNichtGewuenscht : Eur0(double(o) * 100.0);
        }
        set("RowOberschenkelhalsbruchAnzeige", text);
        set("OberschenkelhalsbruchAnzeige", text);
    }
    {
        // The stored number is a step starting at 0: -1 is not wanted, 0 is 5.000, 1 is 10.000.
        // Hence the plus 1, unlike the one-time payment below.
        const int k = I(t, "kosmetischeOperationen");
        QString text;
        if (!r || (v == 2 && g < 4))
            text = na;
        else if (k < 0)
            text = kNichtGewuenscht;
        else
            text = Eur0(double(k + 1) * 5000.0);
        set("kosmetischeOperationenAnzeige", text);
    }
    {
        // Here 0 means not wanted, 1 is 5.000 and 6 is 30.000. A step above 6 keeps the text for
        // not available.
        const int n = I(t, "einmalzahlungErkrankung");
        QString text = na;
        if (r && (g < 4 || A)) {
            if (v == 2 || n < 0)
                text = na;
            else if (n == 0)
                text = kNichtGewuenscht;
            else if (n <= 6)
                text = Eur0(double(n) * 5000.0);
        }
        set("einmalzahlungErkrankungAnzeige", text);
    }
    set("KurkostenbeihilfeAnzeige", (r || A) && R && R->Kurkostenbeihilfe >= 1 ? Eur0(R->Kurkostenbeihilfe) : na);
    if (v == 3 || v == 4)
        set("BergungskostenAnzeige", QStringLiteral("bis ") + Eur0(100000));
    else if (v == 2)
        set("BergungskostenAnzeige", QStringLiteral("bis ") + Eur0(25000));
    else
        set("BergungskostenAnzeige", Eur0(100000));
    set("BeitragsbefreieungArAnzeige",
        BeitragsbefreiungText(g, I(Formulardaten, "BeitragsbefreieungArbeitslosigkeit") != 0));
    set("JahresbruttoAnzeige", Eur2(F(t, "Jahresbrutto").asFloat()));

    bool abweichend = false;
    // The list was gathered by InstallRules, so no names are searched in each pass. The first mark
    // found settles the result.
    for (const Field* f : m_abweichungsFelder)
        if (f->asBoolean()) {
            abweichend = true;
            break;
        }
    set("pol_IstEineLeistungAbweichend", abweichend ? 1 : 0);

    // Every pass tells the window the person's annual gross premium, so that after a load
    // or a recalculation of all persons each gross box shows its person's amount. The
    // person is named by its position (ID), which also holds when the texts of a person
    // other than the current one are asked for.
    const int nr = I(t, "ID");
    // A person without a position yet, with ID 0 or null, is not reported, as no box could be
    // assigned.
    if (nr >= 1) {
        const double summe = F(t, "Jahresbrutto").asFloat();
        Notify([nr, summe](IDataNotifier& n) { n.ShowCurPersonBetrag(nr, summe); });
    }
}

}  // namespace zl24
