#pragma once
// The benefit rules of the accident window as pure functions: which benefit panels of a
// person are shown, which inputs are enabled, which values are cleared or defaulted,
// which entries the lookup lists offer and which captions the labels carry, all decided
// from the person's risk group, variant, age-rule switch and a few facts of the rate
// record. Nothing here touches a widget or a table; the window gathers the input, runs
// the rule and applies the result.
//
// How the window runs the rules when the module reports GefahrengruppeChanged (and when
// a person is selected or a rate set is loaded):
//   1. g = the person's gefahrengruppe. If RatenVorDenRegeln(g, TarifID,
//      dm.IsVarianteChangedPostProcess) gives a value, call
//      dm.LoadLeistungenBeitrag(application date, r->tarifID, r->variante) first, so that
//      the rule reads the fresh rate record.
//   2. Unless the person's Deakt_AlterDynamisierung is set, call
//      dm.SetKosmetischeOperationFilter() and put the ID of the first entry of
//      dm.q_kosmetischeOperation (if any) into kosmetikErsteID.
//   3. Fill LeistungsRegelEingabe (the rate facts from dm.LeistungBeitrag[g - 1], the
//      waiver text from dm.GetBeitragsBefreigungAbMonate(v, g, false), the rows of
//      q_progression and lut_gliedertaxe, the person's current values) and call
//      LeistungsRegeln(). When the result is not `aktiv`, stop.
//   4. Apply, with the persons table's controls and calculated fields switched off and
//      the person in edit state:
//      - waiver group: `beitragsbefreiungAktiv`; when true set its first item to
//        `beitragsbefreiungText`; refresh the application table;
//      - the label captions (`beschriftungen`, by object name) and the captions of items
//        3 and 4 of grb_variante (`varianteExclusiv`, `variantePremium`);
//      - panel visibility (`panels`, by object name; panels not listed keep their state),
//        the two pension check boxes and the two "inklusive" labels when given;
//      - list filters: `kosmetikListe` (module filter already set in step 2, or clear the
//        filter of q_kosmetischeOperation), `gliedertaxeFilter` on lut_gliedertaxe and
//        `progressionFilter` on q_progression (empty text: filter off; absent: leave);
//      - field values (`felder`, in order; a null QVariant clears the field), person
//        fields on Personendaten, application fields on Formulardaten (post and show
//        the application when one was written);
//      - `personenAktualisieren`: refresh the persons table;
//      - `modulPruefungen`: dm.CheckSchwereErkrankungen(), dm.CheckProgression(-1),
//        dm.SetMitwirkungsanteil();
//      - `tarifartAktiv`: enable the "Tarifart" group (the Tarifart value itself comes in
//        `felder` when the group is disabled);
//      - `freigabe`: enable or disable the benefit inputs and show the hint
//        l_grundinvaliditaetErfassen (EingabeFreigabe).
//   5. Switch controls and calculated fields on again and restore the panel order
//      (ReOrderElements).
#include "tariffs/d_unfalltarif.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <vector>

namespace zl24::unfall {

// The facts of a risk group's rate record that the rules read.
struct RatenFakten {
    int Kurkostenbeihilfe = 0;   // above 0: the spa-cost allowance is offered
    double SorglosPaket = 0;     // above 0: the carefree package is offered (variant 4)
    QString PostfixVariante;     // appended to "Exclusiv" and "Premium"

    static RatenFakten aus(const TLeistungBeitrag& r);
};

// One row of the progression list or the Gliedertaxe list (both carry the three
// variant marks), in the list's order.
struct ListenEintrag {
    int ID = 0;
    int kennzeichen_Variante1 = 0;
    int kennzeichen_Variante2 = 0;
    int kennzeichen_Variante3 = 0;
};

// Rates to load before the rules run (risk groups 4 and 5).
struct RatenLaden {
    int tarifID = 0;
    int variante = 0;
};
// Whether the rates are loaded again before the rules of group g run: for groups 4 and
// 5 unless the module is post-processing a variant change; with the application's
// TarifID and variant 3 when TarifID is above 2, else 0.
std::optional<RatenLaden> RatenVorDenRegeln(int gefahrengruppe, int tarifID, bool varianteNachbearbeitung);

// What the benefit rules read.
struct LeistungsRegelEingabe {
    int gefahrengruppe = 0;                  // 1 to 5
    int variante = 0;                        // ZusatzpaketPremium, 0 to 4
    bool altersgrenzenDeaktiviert = false;   // Deakt_AlterDynamisierung not 0
    int tarifID = 0;                         // the application's TarifID
    bool varianteNachbearbeitung = false;    // the module's IsVarianteChangedPostProcess
    RatenFakten raten;                       // of the person's risk group
    // The module's waiver period text for the person's variant and group (without the
    // extension); empty when there is none.
    QString beitragsbefreiungText;
    // The person's current values (empty optional: the field is null).
    std::optional<int> grundinvaliditaet;
    std::optional<int> unfalltod;
    std::optional<int> unfallrente;
    std::optional<int> progression;
    std::optional<int> verbessGliedertaxe;
    std::optional<int> kosmetischeOperationen;
    std::optional<int> einmalzahlungErkrankung;
    QString BezugsrechtTod;
    // The lists (all rows, unfiltered) and the first entry of the cosmetic-surgery list
    // as the module has filtered it for the person.
    std::vector<ListenEintrag> progressionListe;
    std::vector<ListenEintrag> gliedertaxeListe;
    std::optional<int> kosmetikErsteID;
    // Window state: p_progression visible now; the benefit group gb_leistungen visible.
    bool progressionSichtbar = false;
    bool leistungenSichtbar = true;
};

// Enabled state of the benefit inputs (EnableEingabe). An empty optional leaves that
// input as it is.
struct EingabeFreigabe {
    std::optional<bool> gliedertaxe;            // check box and lookup on verbessGliedertaxe
    std::optional<bool> unfalltod;
    std::optional<bool> unfallrente;
    std::optional<bool> rentenCheckboxen;       // unfallrenteVerdopplung, unfallrenteVerdopplung100
    std::optional<bool> BezugsrechtTod;
    std::optional<bool> BezugsrechtTodGeborenAm;
    std::optional<bool> SorglosPaket;
    std::optional<bool> Mitwirkungsanteil;
    std::optional<bool> khtg;
    std::optional<bool> uebergangsleistung;
    std::optional<bool> knochenbruchklausel;
    std::optional<bool> Familienhilfe;
    std::optional<bool> RehaManagement;
    std::optional<bool> AmbulanteHilfeleistung;
    std::optional<bool> KindSchulausfallgeld;
    std::optional<bool> RowOberschenkelhalsbruch;
    std::optional<bool> kosmetischeOperationen;
    std::optional<bool> einmalzahlungErkrankung;
    std::optional<bool> Jahresbrutto;
    bool hinweisSichtbar = false;   // l_grundinvaliditaetErfassen
};

enum class Tabelle { Person, Antrag };

struct FeldAenderung {
    Tabelle tabelle = Tabelle::Person;
    QString feld;
    QVariant wert;   // null: the field is cleared
};

struct Sichtbarkeit {
    QString name;
    bool sichtbar = false;
};

struct Beschriftung {
    QString name;
    QString text;
};

enum class KosmetikListe {
    Unveraendert,
    ModulFilter,   // the module's person filter (SetKosmetischeOperationFilter)
    Ungefiltert,
};

struct LeistungsRegelErgebnis {
    bool aktiv = false;   // false: no valid risk group, nothing to apply

    bool beitragsbefreiungAktiv = false;
    QString beitragsbefreiungText;   // "beitragsfrei bis …" when enabled

    std::vector<Beschriftung> beschriftungen;
    QString varianteExclusiv;
    QString variantePremium;

    std::vector<Sichtbarkeit> panels;
    std::optional<bool> rentenCheckboxenSichtbar;
    std::optional<bool> inklusiveSichtbar;

    KosmetikListe kosmetikListe = KosmetikListe::Unveraendert;
    std::optional<QString> gliedertaxeFilter;
    std::optional<QString> progressionFilter;

    std::vector<FeldAenderung> felder;

    bool personenAktualisieren = false;
    bool modulPruefungen = false;
    std::optional<bool> tarifartAktiv;
    std::optional<EingabeFreigabe> freigabe;

    // Look-ups on the result.
    std::optional<bool> sichtbar(const QString& panel) const;
    std::optional<QString> beschriftung(const QString& name) const;
    // The new value of a field (null QVariant: cleared); empty optional: not written.
    std::optional<QVariant> wert(const QString& feld, Tabelle tabelle = Tabelle::Person) const;
};

// The rules on a change of risk group or variant for one person.
LeistungsRegelErgebnis LeistungsRegeln(const LeistungsRegelEingabe& e);

// Enabling by the basic invalidity: the value passed to EnableEingabe. Group 5 enables;
// otherwise, while p_grundinvaliditaet is visible, exactly when the basic invalidity is
// not empty (a field value or the editor's text); otherwise it enables.
bool FreigabeDurchGrundinvaliditaet(int gefahrengruppe, bool grundinvaliditaetSichtbar, bool grundinvaliditaetLeer);

// EnableEingabe(pEnable) for the person; nothing (empty optional) while the benefit
// group is hidden. The sums are the person's values (or the editors' texts read as
// whole numbers).
std::optional<EingabeFreigabe> EnableEingabe(int gefahrengruppe, bool pEnable, bool leistungenSichtbar,
                                             std::optional<int> grundinvaliditaet, std::optional<int> unfalltod,
                                             std::optional<int> unfallrente, const QString& bezugsrechtTod);

// Whether the benefit group is shown for a person (on a person change and after loads);
// when shown, the window follows with the enabling by the basic invalidity.
bool LeistungenSichtbar(bool inaktiv, bool hatGeburtsdatum, const QString& taetigkeit);

// The beneficiary's birth date is enabled unless the beneficiary reads exactly
// "entfällt" (case matters).
bool BezugsrechtGeborenAmAktiv(const QString& bezugsrechtTod);

// "Leistungen übernehmen": the benefit fields copied from person 1 into the current
// person, in this order, each as text.
const QStringList& LeistungenUebernehmenFelder();
// Whether the copy runs: from the second person on (personNr counts from 1), with the
// current person posted (browse state).
bool LeistungenUebernehmenErlaubt(int personNr, bool browseZustand);

// "Zielprämie": the answer of the input box, German form ("1.200", "99,00").
inline const QString kZielpraemieTitel = QStringLiteral("Jahresbeitrag-Assistent");
inline const QString kZielpraemieFrage = QStringLiteral("Wunsch-Jahresbeitrag");
inline const QString kUngueltigerBetrag = QStringLiteral("Sie haben einen ungültigen Betrag angegeben!");

struct ZielpraemieAntwort {
    enum class Art {
        Nichts,      // empty answer: nothing happens
        Ungueltig,   // show `meldung`
        Betrag,      // pass `betrag` (whole euros) to dm.LeistungsAnpassungBeitrag
    };
    Art art = Art::Nichts;
    int betrag = 0;
    QString meldung;
};
// An answer that is no number, or a number that is not a whole number of euros, is
// refused with "Sie haben einen ungültigen Betrag angegeben!".
ZielpraemieAntwort ZielpraemieLesen(const QString& antwort);

}  // namespace zl24::unfall
