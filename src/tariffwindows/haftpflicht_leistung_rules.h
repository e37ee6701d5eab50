#pragma once
// The benefit rules of the liability window as pure functions: which option inputs the
// tariff, variant and sum insured open up, which chosen options are cleared (or, after a
// load from the server, only named), and which mandatory benefit item is missing. Nothing
// here touches a widget or a table; the window gathers the input, runs the rule and
// applies the result.
#include <QString>
#include <QStringList>

namespace zl24::haftpflicht {

// ---------------------------------------------------------------------------------------
// Option rules (after a change of tariff, variant or sum insured, and after a load).

struct OptionEingabe {
    // The benefit row's values; an empty field counts as 0.
    int tarif = 0;
    int variante = 0;
    int versicherungssumme = 0;
    // The options as they are set now.
    bool opferhilfe = false;
    bool forderungsausfall = false;
    bool bestLeistung = false;
    // The row was just loaded from the server: inputs follow the rules, but nothing that
    // was stored is cleared; stored options the variant does not offer are named instead.
    bool nachLaden = false;
};

struct OptionErgebnis {
    // Enabled inputs. The tariff choice is always enabled.
    bool selbstbeteiligung = false;
    bool vorschaeden = false;
    bool opferhilfe = false;
    bool forderungsausfall = false;
    bool bestLeistung = false;
    // Set options to clear (the benefit row goes into edit state first).
    bool opferhilfeLeeren = false;
    bool forderungsausfallLeeren = false;
    bool bestLeistungLeeren = false;
    // After a load: the captions of stored options that the variant does not offer.
    QStringList nichtAngeboten;

    bool leeren() const { return opferhilfeLeeren || forderungsausfallLeeren || bestLeistungLeeren; }
};

// With tariff, variant and sum chosen: deductible and no-claims enabled, victim support
// and receivables default from variant 2, the best-performance guarantee from variant 3;
// an option disabled while it is set is cleared (named instead after a load). Without
// all three every option input is disabled and every value stays.
OptionErgebnis OptionRegeln(const OptionEingabe& e);

// The message that names stored options the loaded variant does not offer; empty for
// none.
QString NichtAngebotenMeldung(const QStringList& optionen);

// ---------------------------------------------------------------------------------------
// Benefit check before the overview and the transmission.

struct LeistungsAngaben {
    // Address of the policy holder (benefit row).
    QString ort;
    QString plz;
    QString strasse;
    QString hnr;
    bool geburtsdatumLeer = true;   // the application's birth date
    // The five kinds of liability.
    bool typPrivat = false;
    bool typTierhalter = false;
    bool typHausbesitzer = false;
    bool typBauherren = false;
    bool typGewaesserschaden = false;
    int tarif = 0;                   // an empty tariff counts as 0
};

// The missing item that the check names: each missing item found replaces the one
// before, in the order Ort, PLZ, Strasse, Hausnummer, Geburtsdatum, Haftpflichtart,
// Tarifart. Empty when nothing is missing.
QString FehlendeLeistungsangabe(const LeistungsAngaben& a);

// "Für die Leistungen fehlt die folgende Pflichtangabe: " + item.
QString LeistungsangabeMeldung(const QString& item);

}  // namespace zl24::haftpflicht
