/*
 * Works out, from plain input values and without touching a window or table, which benefit panels,
 * captions, list filters, field changes and open inputs apply to one insured person.
 * LeistungsRegeln collects them in a LeistungsRegelErgebnis, mostly through the helper Aufbau,
 * going from defaults through the rules of group and variant to the closing steps. Later rules
 * overwrite earlier entries and read values already changed, so their order is part of the result.
 * At the end the visibility and value of the basic invalidity sum decide, through
 * FreigabeDurchGrundinvaliditaet and EnableEingabe, which inputs are open. The small functions
 * around it can be used on their own.
 */
#include "tariffwindows/unfall_leistung_rules.h"

#include "platform/format/format.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zl24::unfall {

namespace {

// Results are built by setting entries; a later setting of the same name replaces the
// earlier one in place, so every name appears once with its final value.
template <class T, class V>
void Setze(std::vector<T>& liste, const QString& name, V T::*member, const V& wert)
{
    for (T& t : liste)
        if (t.name == name) {
            t.*member = wert;
            return;
        }
    T t;
    t.name = name;
    t.*member = wert;
    liste.push_back(std::move(t));
}

// Writes into a result that it does not own, so the result has to outlive it. Going through this
// class keeps one final entry per name, whatever number of rules touch it.
class Aufbau {
public:
    explicit Aufbau(LeistungsRegelErgebnis& r) : m_r(r) {}

    void zeige(const QString& panel, bool sichtbar) { Setze(m_r.panels, panel, &Sichtbarkeit::sichtbar, sichtbar); }
    void zeige(std::initializer_list<const char*> panels, bool sichtbar)
    {
        for (const char* p : panels)
            zeige(QString::fromLatin1(p), sichtbar);
    }
    void text(const QString& label, const QString& text) { Setze(m_r.beschriftungen, label, &Beschriftung::text, text); }

    void setze(const QString& feld, const QVariant& wert, Tabelle tabelle = Tabelle::Person)
    {
        // Table and field together form the key, so a field of the same name can have one entry
        // for the person and another for the application.
        for (FeldAenderung& f : m_r.felder)
            if (f.tabelle == tabelle && f.feld == feld) {
                f.wert = wert;
                return;
            }
        m_r.felder.push_back({tabelle, feld, wert});
    }
    // Writes an empty QVariant, which reads back as null, meaning that no value is chosen.
    void leere(std::initializer_list<const char*> felder)
    {
        for (const char* f : felder)
            setze(QString::fromLatin1(f), QVariant());
    }
    // Despite its name this writes the number 0, not a null value; leere() is the one that clears
    // a field.
    void null(std::initializer_list<const char*> felder)
    {
        for (const char* f : felder)
            setze(QString::fromLatin1(f), 0);
    }
    // The person's value as this run leaves it so far.
    std::optional<int> aktuell(const char* feld, const std::optional<int>& eingabe) const
    {
        // There are three cases: a field set by an earlier rule gives that value, a field cleared
        // by one gives nullopt even if the input had a value, and an untouched field gives the
        // input. For group 5 a basic sum of 50000 in the input therefore reads as empty after the
        // group rules.
        if (const auto w = m_r.wert(QString::fromLatin1(feld))) {
            if (w->isNull())
                return std::nullopt;
            return w->toInt();
        }
        return eingabe;
    }

private:
    LeistungsRegelErgebnis& m_r;
};

QString VariantenFilter(int kennzeichen)
{
    return QStringLiteral("kennzeichen_Variante%1 = 1").arg(kennzeichen);
}

// The entries of a list that a filter "kennzeichen_VarianteN = 1" leaves (N 0: all).
std::vector<int> Gefiltert(const std::vector<ListenEintrag>& liste, int kennzeichen)
{
    // The order of the list is kept, because LeistungsRegeln takes the first or last remaining
    // entry as a replacement.
    std::vector<int> ids;
    for (const ListenEintrag& e : liste) {
        const int k = kennzeichen == 1   ? e.kennzeichen_Variante1
                      : kennzeichen == 2 ? e.kennzeichen_Variante2
                      : kennzeichen == 3 ? e.kennzeichen_Variante3
                                         : 1;
        if (k == 1)
            ids.push_back(e.ID);
    }
    return ids;
}

bool Enthaelt(const std::vector<int>& ids, int id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

const QString kGliedertaxe = QStringLiteral("p_gliedertaxe");
const QString kGliedertaxeCheck = QStringLiteral("p_grundinvaliditaetGliedertaxe");
const QString kBergung = QStringLiteral("l_BergungsRettungskosten");
const QString kRehaStandard = QStringLiteral("l_RehaManagement_Standard");

}  // namespace

RatenFakten RatenFakten::aus(const TLeistungBeitrag& r)
{
    // The values are assigned by position, so their order must match the declaration of
    // RatenFakten.
    return {r.Kurkostenbeihilfe, r.SorglosPaket, r.PostfixVariante};
}

std::optional<RatenLaden> RatenVorDenRegeln(int gefahrengruppe, int tarifID, bool varianteNachbearbeitung)
{
    // Only groups 4 and 5 need rates loaded beforehand, and not during the rework of a variant.
    // Tariff 3 gives the pair 3 and 3, tariff 2 gives 2 and 0.
    if (varianteNachbearbeitung || (gefahrengruppe != 4 && gefahrengruppe != 5))
        return std::nullopt;
    return RatenLaden{tarifID, tarifID > 2 ? 3 : 0};
}

std::optional<bool> LeistungsRegelErgebnis::sichtbar(const QString& panel) const
{
    // An empty result means that no rule has mentioned the panel, which is different from a rule
    // hiding it.
    for (const Sichtbarkeit& s : panels)
        if (s.name == panel)
            return s.sichtbar;
    return std::nullopt;
}

std::optional<QString> LeistungsRegelErgebnis::beschriftung(const QString& name) const
{
    for (const Beschriftung& b : beschriftungen)
        if (b.name == name)
            return b.text;
    return std::nullopt;
}

std::optional<QVariant> LeistungsRegelErgebnis::wert(const QString& feld, Tabelle tabelle) const
{
    // Field names are compared here without regard to case, and the table must match as well.
    for (const FeldAenderung& f : felder)
        if (f.tabelle == tabelle && f.feld.compare(feld, Qt::CaseInsensitive) == 0)
            return f.wert;
    return std::nullopt;
}

LeistungsRegelErgebnis LeistungsRegeln(const LeistungsRegelEingabe& e)
{
    LeistungsRegelErgebnis r;
    const int g = e.gefahrengruppe;
    const int v = e.variante;
    // Only groups 1 to 5 have a rate record.
    if (g < 1 || g > 5)
        return r;
    r.aktiv = true;
    Aufbau a(r);

    // Unemployment waiver.
    if (!e.beitragsbefreiungText.isEmpty()) {
        r.beitragsbefreiungAktiv = true;
        r.beitragsbefreiungText = QStringLiteral("beitragsfrei bis ") + e.beitragsbefreiungText;
    } else {
        // This flag belongs to the application, not to the person, hence the explicit table.
        a.setze(QStringLiteral("BeitragsbefreieungArbeitslosigkeit"), 0, Tabelle::Antrag);
    }

    // Defaults of the labels and the rehabilitation panels; variant captions.
    a.text(kBergung, QStringLiteral("100.000 €"));
    a.text(kRehaStandard, QStringLiteral("30.000 €"));
    a.zeige({"p_RehaManagement_Bis100000"}, true);
    a.zeige({"p_RehaManagement_Standard"}, false);
    r.varianteExclusiv = QStringLiteral("Exclusiv") + e.raten.PostfixVariante;
    r.variantePremium = QStringLiteral("Premium") + e.raten.PostfixVariante;

    // Without age limits nearly everything is shown whatever the group, and the method ends here.
    // List filters, module checks and the release of inputs are not set on this path.
    if (e.altersgrenzenDeaktiviert) {
        a.zeige({"p_unfallrente_verdopplung90", "p_unfallrente_verdopplung100", "p_uebergangsleistung",
                 "p_knochenbruchklausel", "p_familienhilfe", "p_kurkostenbeihilfe", "p_grundinvaliditaet",
                 "p_ZusatzpaketPremium", "p_ZusatzpaketPremiumTitel", "p_AmbulanteHilfeleistung", "p_schulausfallgeld",
                 "p_oberschenkelhalsbruch", "p_SorglosPaket"},
                true);
        a.zeige(kGliedertaxe, v > 1);
        a.zeige(kGliedertaxeCheck, v <= 1);
        r.rentenCheckboxenSichtbar = true;
        r.inklusiveSichtbar = true;
        r.kosmetikListe = KosmetikListe::Ungefiltert;
        // Even without age limits, a benefit bound to one group is cleared for the others: the
        // school benefit outside group 3, the femoral neck fracture outside group 4.
        if (g != 3)
            a.leere({"KindSchulausfallgeld"});
        if (g != 4)
            a.leere({"RowOberschenkelhalsbruch"});
        if (g <= 3)
            a.null({"unfallrenteVerdopplung100", "AmbulanteHilfeleistung"});
        return r;
    }

    // All groups.
    r.kosmetikListe = KosmetikListe::ModulFilter;
    a.zeige(QStringLiteral("p_kurkostenbeihilfe"), e.raten.Kurkostenbeihilfe > 0);
    // The package needs both variant 4 and a rate above 0. Otherwise it is set to 0, which the
    // rules for groups 4 and 5 and for variant 2 later replace with null.
    const bool sorglos = v == 4 && e.raten.SorglosPaket > 0;
    a.zeige(QStringLiteral("p_SorglosPaket"), sorglos);
    if (!sorglos)
        a.null({"SorglosPaket"});

    // By group.
    if (g == 4 || g == 5) {
        a.zeige({"p_ZusatzpaketPremium", "p_ZusatzpaketPremiumTitel", "p_uebergangsleistung", "p_knochenbruchklausel",
                 "p_familienhilfe", "p_RehaManagement_Standard", "p_schulausfallgeld"},
                false);
        a.zeige({"p_RehaManagement_Bis100000", "p_RehaManagement", "p_kosmetischeOperationen", "p_unfallrente",
                 "p_unfallrente_verdopplung90", "p_unfallrente_verdopplung100", "p_AmbulanteHilfeleistung"},
                true);
        a.zeige(QStringLiteral("p_oberschenkelhalsbruch"), g == 4);
        r.rentenCheckboxenSichtbar = false;
        r.inklusiveSichtbar = true;
        r.tarifartAktiv = true;
        a.leere({"SorglosPaket", "KindSchulausfallgeld", "uebergangsleistung"});
        a.null({"knochenbruchklausel", "Familienhilfe"});
        // Group 4 chooses between the list and the check box for the Gliedertaxe by tariff instead
        // of variant: tariff 3 shows the list, tariff 2 the check box.
        if (g == 4) {
            a.zeige(QStringLiteral("p_grundinvaliditaet"), true);
            a.zeige(kGliedertaxe, e.tarifID > 2);
            a.zeige(kGliedertaxeCheck, e.tarifID <= 2);
            r.gliedertaxeFilter = VariantenFilter(3);
        } else {
            // Group 5 has no basic invalidity sum. Clearing it here matters for the end of the
            // method, where aktuell() must no longer return the old value.
            a.zeige({"p_grundinvaliditaet", "p_gliedertaxe", "p_grundinvaliditaetGliedertaxe"}, false);
            a.leere({"RowOberschenkelhalsbruch", "grundinvaliditaet"});
            a.null({"verbessGliedertaxe"});
        }
    } else {
        // Only variant 2 counts as standard; variants 0 and 1 fall on the other side together with
        // 3 and 4.
        const bool nichtStandard = v != 2;
        a.zeige({"p_grundinvaliditaet", "p_ZusatzpaketPremium", "p_ZusatzpaketPremiumTitel",
                 "p_unfallrente_verdopplung90"},
                true);
        a.zeige(kGliedertaxe, v > 1);
        a.zeige(kGliedertaxeCheck, v <= 1);
        a.zeige({"p_uebergangsleistung", "p_knochenbruchklausel", "p_familienhilfe", "p_RehaManagement_Bis100000",
                 "p_kosmetischeOperationen", "p_unfallrente"},
                nichtStandard);
        a.zeige(QStringLiteral("p_RehaManagement_Standard"), v > 1);
        a.zeige({"p_unfallrente_verdopplung100", "p_AmbulanteHilfeleistung", "p_oberschenkelhalsbruch"}, false);
        r.rentenCheckboxenSichtbar = true;
        r.inklusiveSichtbar = false;
        r.tarifartAktiv = nichtStandard;
        a.null({"unfallrenteVerdopplung100", "AmbulanteHilfeleistung"});
        a.leere({"RowOberschenkelhalsbruch"});
        // The standard variant drops the extra benefits from the record as well as hiding panels,
        // so that values from a previously chosen variant do not remain behind.
        if (v == 2) {
            a.leere({"uebergangsleistung", "unfallrente", "einmalzahlungErkrankung", "kosmetischeOperationen",
                     "RehaManagement", "SorglosPaket"});
            a.null({"unfallrenteVerdopplung", "unfallrenteVerdopplung100", "knochenbruchklausel", "Familienhilfe"});
            a.text(kBergung, QStringLiteral("bis 25.000 €"));
            a.text(kRehaStandard, QStringLiteral("20.000 €"));
        } else if (v == 3 || v == 4) {
            a.text(kRehaStandard, QStringLiteral("bis 30.000 €"));
            // The first ID of the list is the minimum for variants 3 and 4. With a first ID of 2,
            // a null or 1 becomes 2 and a 3 stays. Without a first ID the value is left alone.
            if (e.kosmetikErsteID) {
                const auto k = a.aktuell("kosmetischeOperationen", e.kosmetischeOperationen);
                if (!k || *k < *e.kosmetikErsteID)
                    a.setze(QStringLiteral("kosmetischeOperationen"), *e.kosmetikErsteID);
            }
            if (!a.aktuell("einmalzahlungErkrankung", e.einmalzahlungErkrankung))
                a.null({"einmalzahlungErkrankung"});
        }

        // List filters: variants 2, 3, 4 use the marks 1, 2, 3; variants 0 and 1 filter
        // only the progression list, by mark 2.
        const int kennzeichen = v >= 2 && v <= 4 ? v - 1 : 0;
        r.progressionFilter = VariantenFilter(kennzeichen > 0 ? kennzeichen : 2);
        r.gliedertaxeFilter = kennzeichen > 0 ? VariantenFilter(kennzeichen) : QString();
        const std::vector<int> progressionen = Gefiltert(e.progressionListe, kennzeichen > 0 ? kennzeichen : 2);
        const auto progression = a.aktuell("progression", e.progression);
        // Only a value of exactly 0 is replaced, and only if the filtered list does not offer 0; a
        // null progression does not equal 0 and stays. The first remaining entry takes its place.
        if (e.progressionSichtbar && progression == 0 && !Enthaelt(progressionen, 0) && !progressionen.empty())
            a.setze(QStringLiteral("progression"), progressionen.front());
        if (v > 1) {
            const std::vector<int> taxen = Gefiltert(e.gliedertaxeListe, kennzeichen);
            // A null Gliedertaxe counts as the plain one (0), as in the premium.
            const int taxe = a.aktuell("verbessGliedertaxe", e.verbessGliedertaxe).value_or(0);
            // Here any value missing from the list is replaced, by the last entry. With the
            // entries 1 and 2 left, a null counts as 0, is not found and becomes 2. An empty list
            // changes nothing.
            if (!Enthaelt(taxen, taxe) && !taxen.empty())
                a.setze(QStringLiteral("verbessGliedertaxe"), taxen.back());
        }

        const bool schule = g == 3 && nichtStandard;
        a.zeige(QStringLiteral("p_schulausfallgeld"), schule);
        if (!schule)
            a.leere({"KindSchulausfallgeld"});
    }
    r.personenAktualisieren = !e.varianteNachbearbeitung;

    // All groups, after the group rules.
    r.modulPruefungen = true;
    // tarifartAktiv is optional, and an unset value does not equal false. Only variant 2 in groups
    // 1 to 3 gets here with false, and then the application is set to Tarifart 1.
    if (r.tarifartAktiv == false)
        a.setze(QStringLiteral("Tarifart"), 1, Tabelle::Antrag);
    // Visibility and value are read only now, after all group rules, so that the release of inputs
    // matches the panels and values of this same run.
    const bool grundSichtbar = r.sichtbar(QStringLiteral("p_grundinvaliditaet")).value_or(false);
    const auto grund = a.aktuell("grundinvaliditaet", e.grundinvaliditaet);
    const bool enable = FreigabeDurchGrundinvaliditaet(g, grundSichtbar, !grund.has_value());
    r.freigabe = EnableEingabe(g, enable, e.leistungenSichtbar, grund, e.unfalltod, e.unfallrente, e.BezugsrechtTod);
    return r;
}

bool FreigabeDurchGrundinvaliditaet(int gefahrengruppe, bool grundinvaliditaetSichtbar, bool grundinvaliditaetLeer)
{
    // Outside group 5, only a visible but empty basic sum blocks the inputs. A 0 counts as filled
    // here, though EnableEingabe still keeps the further benefits closed for it.
    if (gefahrengruppe == 5)
        return true;
    if (grundinvaliditaetSichtbar)
        return !grundinvaliditaetLeer;
    return true;
}

std::optional<EingabeFreigabe> EnableEingabe(int gefahrengruppe, bool pEnable, bool leistungenSichtbar,
                                             std::optional<int> grundinvaliditaet, std::optional<int> unfalltod,
                                             std::optional<int> unfallrente, const QString& bezugsrechtTod)
{
    // With the benefits hidden there is nothing to open or close, and the empty result says so.
    // Inside the result, an unset member likewise makes no statement about its input.
    if (!leistungenSichtbar)
        return std::nullopt;
    EingabeFreigabe f;
    // The benefits beyond invalidity, death and pension.
    const auto weitere = [&f](bool an) {
        for (std::optional<bool>* o : {&f.khtg, &f.uebergangsleistung, &f.knochenbruchklausel, &f.Familienhilfe,
                                       &f.RehaManagement, &f.AmbulanteHilfeleistung, &f.KindSchulausfallgeld,
                                       &f.RowOberschenkelhalsbruch, &f.kosmetischeOperationen,
                                       &f.einmalzahlungErkrankung, &f.Jahresbrutto})
            *o = an;
    };
    if (gefahrengruppe == 5) {
        f.gliedertaxe = pEnable;
        f.rentenCheckboxen = pEnable;
        f.BezugsrechtTodGeborenAm = pEnable && BezugsrechtGeborenAmAktiv(bezugsrechtTod);
        // Death benefit and pension stay open regardless of pEnable, because one of them has to be
        // entered before the rest can open. A pension of 200 without a death benefit is enough.
        f.unfalltod = true;
        f.unfallrente = true;
        const bool summe = unfalltod.value_or(0) > 0 || unfallrente.value_or(0) > 0;
        weitere(summe && pEnable);
        f.BezugsrechtTod = summe && pEnable;
        f.hinweisSichtbar = false;
        return f;
    }
    for (std::optional<bool>* o : {&f.gliedertaxe, &f.unfalltod, &f.unfallrente, &f.rentenCheckboxen,
                                   &f.BezugsrechtTod, &f.SorglosPaket, &f.Mitwirkungsanteil})
        *o = pEnable;
    // Null and 0 are treated alike: the further benefits are closed even if pEnable is true, and
    // the hint is shown. With a sum above 0, say 50000, they follow pEnable.
    if (grundinvaliditaet.value_or(0) != 0) {
        weitere(pEnable);
        f.BezugsrechtTodGeborenAm = pEnable;
        f.hinweisSichtbar = false;
    } else {
        weitere(false);
        f.hinweisSichtbar = true;
    }
    return f;
}

bool LeistungenSichtbar(bool inaktiv, bool hatGeburtsdatum, const QString& taetigkeit)
{
    return !inaktiv && hatGeburtsdatum && !taetigkeit.isEmpty();
}

bool BezugsrechtGeborenAmAktiv(const QString& bezugsrechtTod)
{
    // Only this exact text switches the date of birth off; any other text, an empty one included,
    // leaves it on.
    return bezugsrechtTod != QStringLiteral("entfällt");
}

const QStringList& LeistungenUebernehmenFelder()
{
    // The list is built once and then shared, so the returned reference stays valid for callers. A
    // benefit missing here is not part of the list of fields to take over from another person.
    static const QStringList felder{
        QStringLiteral("ZusatzpaketPremium"),        QStringLiteral("progression"),
        QStringLiteral("grundinvaliditaet"),         QStringLiteral("verbessGliedertaxe"),
        QStringLiteral("khtg"),                      QStringLiteral("uebergangsleistung"),
        QStringLiteral("unfalltod"),                 QStringLiteral("unfallrente"),
        QStringLiteral("unfallrenteVerdopplung"),    QStringLiteral("unfallrenteVerdopplung100"),
        QStringLiteral("knochenbruchklausel"),       QStringLiteral("Familienhilfe"),
        QStringLiteral("RehaManagement"),            QStringLiteral("AmbulanteHilfeleistung"),
        QStringLiteral("KindSchulausfallgeld"),      QStringLiteral("RowOberschenkelhalsbruch"),
        QStringLiteral("kosmetischeOperationen"),    QStringLiteral("einmalzahlungErkrankung"),
        QStringLiteral("SorglosPaket")};
    return felder;
}

bool LeistungenUebernehmenErlaubt(int personNr, bool browseZustand)
{
    // Persons count from 1, and the first has no predecessor to copy from. The window applies the
    // same limit to its buttons as a tab index above 0.
    return personNr > 1 && browseZustand;
}

ZielpraemieAntwort ZielpraemieLesen(const QString& antwort)
{
    ZielpraemieAntwort z;
    // An empty answer is neither an amount nor an error, so the result keeps its defaults and
    // carries no message.
    if (antwort.isEmpty())
        return z;
    double wert = 0;
    // Only whole numbers within the range of int pass: 12.5 and 3000000000 are both rejected. The
    // range has to be tested before the cast below, since converting a double that does not fit
    // into an int is undefined.
    if (!TryStrToFloat(antwort, wert) || !std::isfinite(wert) || wert != std::trunc(wert) ||
        std::fabs(wert) > double(std::numeric_limits<int>::max())) {
        z.art = ZielpraemieAntwort::Art::Ungueltig;
        z.meldung = kUngueltigerBetrag;
        return z;
    }
    z.art = ZielpraemieAntwort::Art::Betrag;
    z.betrag = int(wert);
    return z;
}

}  // namespace zl24::unfall
