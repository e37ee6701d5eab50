// Liability data module: field rules of the benefits row and the product's rules of the
// application record, the age check, the tariff and sum choices and the display texts of
// the benefits row.
#include "tariffs/d_haftpflichttarif.h"

#include "base/d_start.h"

#include <utility>

namespace zl24 {

namespace {

// Reacts to entries in the application and the benefits row and keeps dependent choices
// consistent. An accepted birth date leads to the tariffs on offer, and a changed variant to new
// rates, the sums on offer and a new premium. Choices are narrowed by filtering the lookup tables,
// and a stored value outside the offer is moved into it. While a record is loading, the rules
// leave its values alone. The window is told through Viewer, which may be missing.
Field& F(const MemTable& t, const char* name) { return t.fieldByName(QLatin1String(name)); }

constexpr int kMindestalter = 18;
constexpr int kSeniorenalter = 60;

// An insert in progress counts as a row, so the rules already work on a first row that is not
// stored yet.
bool HatZeile(const MemTable& t) { return t.active() && (!t.isEmpty() || t.state() == TableState::Insert); }

void Filtern(MemTable& t, const QString& filter)
{
    // Opens a closed table first, so the lookup ends up open and filtered whatever state it was
    // in.
    if (!t.active())
        t.open();
    t.setFiltered(false);
    t.setFilter(filter);
    t.setFiltered(true);
}

void Ungefiltert(MemTable& t)
{
    if (!t.active())
        t.open();
    // Only switches the filter off; its text stays set and applies again once filtering is
    // switched back on.
    t.setFiltered(false);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Rules of the application record that belong to the product

bool Tdm_haftpflichttarif::AlterErreicht() const
{
    const Field& geburtsdatum = F(q_antrag, "geburtsdatum");
    // Without a birth date or a start date there is nothing to test, so true does not prove that
    // the age is known.
    if (geburtsdatum.isNull() || F(q_antrag, "vertragsbeginn").isNull())
        return true;
    // The age counts at the start or change date, not today; exactly 18 passes.
    return Tdm_start::CalcAlter(geburtsdatum.asDateTime(), GetAenderungAbDatum(), true) >= kMindestalter;
}

bool Tdm_haftpflichttarif::CheckAlter()
{
    if (AlterErreicht())
        return true;
    NotifyMessage(QStringLiteral("Der Versicherungsnehmer muss min. ") + QString::number(kMindestalter) +
                  QStringLiteral(" Jahre alt sein!"));
    return false;
}

bool Tdm_haftpflichttarif::AlterGemeldet()
{
    // The note is emptied whatever the answer, so a second call gives false. The comparison below
    // also rejects a note told for a birth date that has since been changed.
    const std::optional<TDateTime> gemeldet = std::exchange(m_alterGemeldetFuer, std::nullopt);
    const Field& geburtsdatum = F(q_antrag, "geburtsdatum");
    return gemeldet && !geburtsdatum.isNull() && geburtsdatum.asDateTime() == *gemeldet;
}

void Tdm_haftpflichttarif::GeburtsdatumRule(Field& f)
{
    // Any change of the birth date makes the old note void, also while a record is loading, so
    // this comes before the early return.
    m_alterGemeldetFuer.reset();
    if (Laedt(q_antrag))
        return;
    // An applicant under age is told so; the birth date stays entered (the checks before
    // transmission find it again), but no tariff is chosen by it and nothing recalculated.
    if (!CheckAlter()) {
        // The date cannot be empty here, because CheckAlter passes an empty birth date.
        m_alterGemeldetFuer = f.asDateTime();
        return;
    }
    ConsentRule(f);
    // Has to run before the refresh, so that the refresh finds the tariff that fits the new age.
    SetWDTarifAuswahl();
    RefreshLeistungen();
}

double Tdm_haftpflichttarif::BeitragZahlweiseWert() const
{
    // The instalment without its surcharge: 10.70 - 0.70 = 10.00 for an annual premium of 120 paid
    // monthly.
    return F(q_antrag, "BruttoZahlweise").asFloat() - F(q_antrag, "Ratenzuschlag").asFloat();
}

// ---------------------------------------------------------------------------------------
// Rules of the benefits row

void Tdm_haftpflichttarif::BindLeistungenRules()
{
    QHash<QString, FieldRule> r;
    // The four address fields share one rule, as a change to any part of the risk address touches
    // the consent.
    const FieldRule adresse = [this](Field& f) { ConsentRule(f); };
    for (const char* n : {"Strasse", "HNr", "PLZ", "Ort"})
        r.insert(QString::fromLatin1(n), adresse);
    r.insert(QStringLiteral("Tarif"), [this](Field& f) {
        // This rule only informs the window, so without one, or while the row's controls are
        // disabled, there is nothing to do.
        if (q_leistungen.controlsDisabled() || !Viewer)
            return;
        Viewer->WDTarifChanged(f.asInteger());
        Viewer->LeistungChanged();
    });
    r.insert(QStringLiteral("Variante"), [this](Field& f) { VarianteRule(f); });
    r.insert(QStringLiteral("Versicherungssumme"), [this](Field&) {
        if (Viewer)
            Viewer->LeistungChanged();
    });

    BindFieldRules(q_leistungen, [this] { LeistungenCalcStep(false); }, r);
    q_leistungen.onCalcFields = [this](MemTable&) { LeistungenCalcFields(); };
}

void Tdm_haftpflichttarif::VarianteRule(Field& f)
{
    const int variante = f.asInteger();
    if (Laedt(q_leistungen)) {
        // A record being loaded or copied keeps its values: the offered sums follow the
        // variant, but nothing is asked of the server and nothing is recalculated from
        // the half-filled row.
        VersicherungssummeAuswahl(false);
    } else {
        // Without an application today's date is used, and the tariff id 0 makes
        // LoadLeistungenBeitrag fall back to StandardTarifID.
        const TDateTime datum = HatZeile(q_antrag) ? F(q_antrag, "AntragDatum").asDateTime() : Date();
        const qint64 tarifID = HatZeile(q_antrag) ? F(q_antrag, "TarifID").asLargeInt() : 0;
        // The result is not needed: after a failure the message has been shown, and the
        // calculation below uses the rates still held.
        LoadLeistungenBeitrag(datum, tarifID, variante);
        // The sum is corrected before the premium is calculated, because it selects the base rate.
        VersicherungssummeAuswahl(true);
        CalcLeistungen(q_leistungen, false);
    }
    // Told last and on both paths, so the window reads the row with its sum already corrected.
    if (Viewer) {
        Viewer->VarianteChanged(variante);
        Viewer->LeistungChanged();
    }
}

// ---------------------------------------------------------------------------------------
// Choices

void Tdm_haftpflichttarif::SetWDTarifAuswahl()
{
    int alter = 0;
    const Field& geburtsdatum = F(q_antrag, "geburtsdatum");
    if (HatZeile(q_antrag) && !geburtsdatum.isNull())
        alter = Tdm_start::CalcAlter(geburtsdatum.asDateTime(), GetAenderungAbDatum(), true);
    // With the age unknown all tariffs are offered and the chosen one stays.
    if (alter <= 0) {
        Ungefiltert(lut_TarifArt);
        return;
    }
    const bool zeile = HatZeile(q_leistungen);
    Field& tarif = F(q_leistungen, "Tarif");
    // Age 59 gets the tariffs 1 and 2, age 60 only tariff 3.
    if (alter < kSeniorenalter) {
        Filtern(lut_TarifArt, QStringLiteral("ID < 3"));
        // Only a tariff 3 that is no longer offered is replaced, by 2; an empty tariff stays
        // empty, since two are left to choose from.
        if (zeile && !tarif.isNull() && tarif.asInteger() == 3) {
            EnsureEditing(q_leistungen);
            tarif.setAsInteger(2);
        }
    } else {
        Filtern(lut_TarifArt, QStringLiteral("ID = 3"));
        // Only one tariff is left here, so an empty field is filled as well.
        if (zeile && (tarif.isNull() || tarif.asInteger() != 3)) {
            EnsureEditing(q_leistungen);
            tarif.setAsInteger(3);
        }
    }
}

void Tdm_haftpflichttarif::SetVersicherungssummeAuswahl() { VersicherungssummeAuswahl(true); }

void Tdm_haftpflichttarif::VersicherungssummeAuswahl(bool pKorrigieren)
{
    const bool zeile = HatZeile(q_leistungen);
    const Field& varianteField = F(q_leistungen, "Variante");
    const int v = zeile && !varianteField.isNull() ? varianteField.asInteger() : 0;
    // Without a row or a variant all sums are offered and the chosen one is not corrected.
    if (v <= 0) {
        Ungefiltert(lut_Versicherungssumme);
        return;
    }
    Field& summe = F(q_leistungen, "Versicherungssumme");
    // Kept apart from the number because an empty sum has to be filled even where its numeric
    // value would need no correction.
    const bool leer = summe.isNull();
    const int s = summe.asInteger();
    int neu = s;
    // Each case sets the filter and the nearest offered sum. Example: sum 4 becomes 2 under
    // variant 1 and 3 under variant 2, but stays under variant 3; sum 1 becomes 2 under the
    // variants 2 and 3. The filter texts and the limits have to agree, or a sum would be stored
    // that the list does not offer.
    switch (v) {
    case 1:
        Filtern(lut_Versicherungssumme, QStringLiteral("(ID <= 2)"));
        if (leer)
            neu = 1;
        else if (s > 2)
            neu = 2;
        break;
    case 2:
        Filtern(lut_Versicherungssumme, QStringLiteral("(ID >= 2) AND (ID <= 3)"));
        if (leer || s < 2)
            neu = 2;
        else if (s > 3)
            neu = 3;
        break;
    case 3:
        Filtern(lut_Versicherungssumme, QStringLiteral("(ID >= 2)"));
        if (leer || s < 2)
            neu = 2;
        break;
    default:
        // Another variant keeps the offered sums as they are.
        if (!lut_Versicherungssumme.active())
            lut_Versicherungssumme.open();
        // Switches the last filter text back on, which matters after Ungefiltert had turned it
        // off.
        lut_Versicherungssumme.setFiltered(true);
        return;
    }
    // The filter is already in place here. A loading record stops at this point and keeps its sum,
    // and a sum that already fits is not written again.
    if (!pKorrigieren || (!leer && neu == s))
        return;
    EnsureEditing(q_leistungen);
    summe.setAsInteger(neu);
}

// ---------------------------------------------------------------------------------------
// Display texts of the benefits row

void Tdm_haftpflichttarif::LeistungenCalcFields()
{
    MemTable& t = q_leistungen;
    auto set = [&t](const char* n, const QVariant& v) { t.fieldByName(QLatin1String(n)).setValue(v); };
    auto jaNein = [&t](const char* n) { return F(t, n).asBoolean() ? QStringLiteral("Ja") : QStringLiteral("Nein"); };

    set("Geburtsdatum_VN", HatZeile(q_antrag) ? F(q_antrag, "geburtsdatum").value() : QVariant());
    // The text is set only for the private liability; otherwise this function does not write the
    // field.
    if (F(t, "Typ_Privat").asBoolean())
        set("cHaftpflichtTypAnzeige", QStringLiteral("Privat"));
    set("cVorschadenfreiheitAnzeige", jaNein("Vorschadenfreiheit"));
    set("cOpferhilfeAnzeige", jaNein("Opferhilfe"));
    set("cForderungsausfallAnzeige", jaNein("Forderungsausfall"));
    set("cBestLeistungAnzeige", jaNein("BestLeistungsgarantie"));
    bool abweichend = false;
    // One deviating benefit is enough to set the common flag to 1; after the first hit the
    // remaining fields are no longer read.
    for (const char* n : {"pol_abw_variante", "pol_abw_versicherungssumme", "pol_abw_selbstbeteiligung",
                          "pol_abw_vorschadenfreiheit", "pol_abw_Opferhilfe", "pol_abw_Forderungsausfall",
                          "pol_abw_BestLeistungsgarantie"})
        abweichend = abweichend || F(t, n).asBoolean();
    set("pol_IstEineLeistungAbweichend", abweichend ? 1 : 0);
}

}  // namespace zl24
