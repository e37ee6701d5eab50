/*
 * Decides which liability options a tariff variant offers and words the messages about options and
 * missing details. The functions work on plain values only and change no table or window:
 * OptionRegeln returns what to enable, clear or report, and its list of names fits
 * NichtAngebotenMeldung. The name found by FehlendeLeistungsangabe is likewise completed by
 * LeistungsangabeMeldung.
 */
#include "tariffwindows/haftpflicht_leistung_rules.h"

namespace zl24::haftpflicht {

OptionErgebnis OptionRegeln(const OptionEingabe& e)
{
    OptionErgebnis r;
    if (e.tarif <= 0 || e.variante <= 0 || e.versicherungssumme <= 0)
        return r;   // every option disabled, values stay
    r.selbstbeteiligung = true;
    r.vorschaeden = true;
    // Variant 2 opens Opferhilfe and Forderungsausfall, variant 3 also bestLeistung.
    r.opferhilfe = e.variante > 1;
    r.forderungsausfall = e.variante > 1;
    r.bestLeistung = e.variante > 2;

    struct Option {
        bool gesetzt;
        bool frei;
        bool* leeren;
        const char* caption;
    };
    // Copies the permissions just set, so it must stay below them.
    const Option optionen[] = {
        {e.opferhilfe, r.opferhilfe, &r.opferhilfeLeeren, "Opferhilfe"},
        {e.forderungsausfall, r.forderungsausfall, &r.forderungsausfallLeeren, "Forderungsausfall"},
        {e.bestLeistung, r.bestLeistung, &r.bestLeistungLeeren, "Best-Leistungsgarantie"},
    };
    for (const Option& o : optionen) {
        if (!o.gesetzt || o.frei)
            continue;
        // After loading, a stored option the variant lacks is only reported; otherwise it is
        // marked for clearing.
        if (e.nachLaden)
            r.nichtAngeboten << QString::fromUtf8(o.caption);
        else
            *o.leeren = true;
    }
    return r;
}

QString NichtAngebotenMeldung(const QStringList& optionen)
{
    if (optionen.isEmpty())
        return {};
    return QStringLiteral("Die gewählte Variante bietet folgende gespeicherte Leistungen nicht an: ") +
           optionen.join(QStringLiteral(", ")) +
           QStringLiteral(". Sie bleiben wie gespeichert; bitte prüfen Sie die Leistungen.");
}

QString FehlendeLeistungsangabe(const LeistungsAngaben& a)
{
    // Each later check overwrites the earlier one, so the last gap wins: with Ort and Geburtsdatum
    // both missing, Geburtsdatum is returned. Empty means complete.
    QString fehlt;
    if (a.ort.trimmed().isEmpty())
        fehlt = QStringLiteral("Anschrift (VN) - Ort");
    if (a.plz.trimmed().isEmpty())
        fehlt = QStringLiteral("Anschrift (VN) - PLZ");
    if (a.strasse.trimmed().isEmpty())
        fehlt = QStringLiteral("Anschrift (VN) - Strasse");
    if (a.hnr.trimmed().isEmpty())
        fehlt = QStringLiteral("Anschrift (VN) - Hausnummer");
    if (a.geburtsdatumLeer)
        fehlt = QStringLiteral("Geburtsdatum");
    if (!a.typPrivat && !a.typTierhalter && !a.typHausbesitzer && !a.typBauherren && !a.typGewaesserschaden)
        fehlt = QStringLiteral("Haftpflichtart");
    if (a.tarif == 0)
        fehlt = QStringLiteral("Tarifart");
    return fehlt;
}

QString LeistungsangabeMeldung(const QString& item)
{
    return QStringLiteral("Für die Leistungen fehlt die folgende Pflichtangabe: ") + item;
}

}  // namespace zl24::haftpflicht
