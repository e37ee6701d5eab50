// Household data module: field rules of the benefits row and the product's rules of the
// application record, the bicycle and glass choices and the display texts.
#include "tariffs/d_hausrattarif.h"

#include "platform/format/format.h"
#include "tariffs/tarif_guards.h"

#include <QSet>
#include <algorithm>

namespace zl24 {

namespace {

// Reacts to changes in single fields of the household benefits row and keeps that row, its bicycle
// and glass choice lists and its display texts consistent. BindLeistungenRules connects field
// names to lambdas, which correct the row through q_leistungen and pass the result to Viewer when
// there is one. A change of variant, living area or property type narrows a lookup table by filter
// and moves a stored choice that no longer fits. The rules for bicycle theft and glass then test
// single values against the insured sum or the living area. Field writes are preceded by
// EnsureEditing, and LeistungenCalcFields derives the texts from the stored values.
Field& F(const MemTable& t, const char* name) { return t.fieldByName(QLatin1String(name)); }

// Upper limit in EUR for the adjusted insured sum; exactly 250,000 is still accepted.
constexpr double kHoechstsumme = 250000.0;
// Limit in EUR for bicycle theft, applied only in percentage mode, where the cover is a share of
// the insured sum.
constexpr double kMaxEntschaedigungFahrrad = 5000.0;

// The numbers of a comma-separated choice list from the server ("0,2, 3" -> {0, 2, 3});
// anything that is not a whole number is ignored.
QList<int> Zahlenliste(const QString& text)
{
    // Empty text gives an empty list, because an empty part does not convert to a number.
    // Duplicates are dropped and the result is sorted: "3,x,0,3" becomes {0, 3}.
    QList<int> out;
    for (const QString& part : text.split(u',')) {
        bool ok = false;
        const int v = part.trimmed().toInt(&ok);
        if (ok && !out.contains(v))
            out.append(v);
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Rules of the application record that belong to the product

void Tdm_hausrattarif::GeburtsdatumRule(Field& f)
{
    // The benefits row shows the birth date too: LeistungenCalcFields copies it from q_antrag into
    // Geburtsdatum_VN, so a new date has to reach that row as well.
    ConsentRule(f);
    RefreshLeistungen();
}

// Adds to the caller's table of rules. QHash::insert replaces an entry with the same key, so a
// TarifID rule already in the table would be lost.
void Tdm_hausrattarif::AddProductAntragRules(QHash<QString, FieldRule>& rules)
{
    // A tariff chosen in the window: remembered so that a failed rate load can go back.
    rules.insert(QStringLiteral("TarifID"), [this](Field&) {
        // Values written while the application record is loading are not a choice made by the user
        // and must not set the flag.
        if (!Laedt(q_antrag))
            m_tarifGeaendert = true;
    });
}

// ---------------------------------------------------------------------------------------
// Rules of the benefits row

void Tdm_hausrattarif::BindLeistungenRules()
{
    QHash<QString, FieldRule> r;
    r.insert(QStringLiteral("PLZ"), [this](Field&) {
        // With the controls disabled the whole rule is skipped, including the zone lookups, unlike
        // the address rules below, which still run ConsentRule.
        if (q_leistungen.controlsDisabled())
            return;
        // The tariff zones are set first, because the window is given their result.
        const bool zonen = SetTarifzonen();
        if (Viewer)
            Viewer->ShowLeistungen(zonen);
        // Postcode, town and street ask for the ZÜRS zone again without the list of
        // missing parts; the natural-hazard cover stays as it is whatever the answer (only
        // switching it on and the house number switch it off, through CheckElementar).
        SetTarifzoneZuers(false);
    });
    // Shared by town and street. ConsentRule stands outside the check for disabled controls, so it
    // runs for every change, while the zone is asked for only when the controls are enabled.
    const FieldRule adresse = [this](Field& f) {
        ConsentRule(f);
        if (!q_leistungen.controlsDisabled())
            SetTarifzoneZuers(false);
    };
    r.insert(QStringLiteral("Ort"), adresse);
    r.insert(QStringLiteral("Strasse"), adresse);
    r.insert(QStringLiteral("HNr"), [this](Field& f) {
        ConsentRule(f);
        if (!q_leistungen.controlsDisabled())
            CheckElementar(F(q_leistungen, "ElementarVersicherung"));
    });
    r.insert(QStringLiteral("ElementarVersicherung"), [this](Field& f) { CheckElementar(f); });
    // The bicycle choice is adapted before the window hears of the new variant, so Viewer finds
    // the row already adjusted.
    r.insert(QStringLiteral("Variante"), [this](Field& f) {
        SetFahrraddiebstahlAuswahl();
        if (Viewer)
            Viewer->VarianteChanged(f.asInteger());
    });
    r.insert(QStringLiteral("Wohnflaeche"), [this](Field& f) {
        if (!q_leistungen.controlsDisabled() && Viewer)
            Viewer->WohnflaecheChanged(f.asFloat());
        // The next line writes to the row even though the value stays the same, so the row must be
        // in edit mode first.
        EnsureEditing(q_leistungen);
        Field& fahrrad = F(q_leistungen, "Fahrraddiebstahl");
        // Writing the value back unchanged is meant to send it through FahrraddiebstahlRule again,
        // as a new living area can change the insured sum that the percentage refers to.
        fahrrad.setValue(fahrrad.value());
        // The property type has not changed here, but the glass choice also depends on the living
        // area and is moved to the matching step.
        SetGlasversicherungAuswahl(F(q_leistungen, "Immobilienart").value());
    });
    r.insert(QStringLiteral("VersicherungssummeAnpassung"), [this](Field& f) {
        // An entry of 300,000 is reported and replaced by 250,000.
        if (f.asFloat() > kHoechstsumme) {
            NotifyMessage(QStringLiteral("Eine Versicherungssumme von mehr als ") +
                          FormatFloat(QStringLiteral("#,##0"), kHoechstsumme) +
                          QStringLiteral(" EUR ist nur auf Anfrage möglich!"));
            EnsureEditing(q_leistungen);
            f.setAsFloat(kHoechstsumme);
            return;
        }
        EnsureEditing(q_leistungen);
        Field& fahrrad = F(q_leistungen, "Fahrraddiebstahl");
        fahrrad.setValue(fahrrad.value());
    });
    r.insert(QStringLiteral("Immobilienart"), [this](Field& f) { SetGlasversicherungAuswahl(f.value()); });
    r.insert(QStringLiteral("Fahrraddiebstahl"), [this](Field& f) { FahrraddiebstahlRule(f); });
    r.insert(QStringLiteral("Glasversicherung"), [this](Field& f) { GlasversicherungRule(f); });
    r.insert(QStringLiteral("Alter"), [this](Field& f) { AlterRule(f); });

    BindFieldRules(q_leistungen, [this] { LeistungenCalcStep(false); }, r);
    q_leistungen.onCalcFields = [this](MemTable&) { LeistungenCalcFields(); };
}

void Tdm_hausrattarif::FahrraddiebstahlRule(Field& f)
{
    // In amount mode the value is not a percentage of the sum, and without a value there is
    // nothing to limit.
    if (!Prozentmodus() || f.isNull())
        return;
    const int neu = f.asInteger();
    const double summe = F(q_leistungen, "cVersicherungssumme").asFloat();
    int x = neu;
    // Lowers the percentage one step at a time until the payout fits, but never below 1. With a
    // sum of 250,000 and 4 percent the payouts are 10,000, 7,500 and 5,000, so x ends at 2, since
    // exactly 5,000 is allowed.
    while (summe * x / 100 > kMaxEntschaedigungFahrrad && x - 1 > 0)
        --x;
    if (neu > x) {
        NotifyMessage(QStringLiteral("Die max. Entschädigung von ") + FloatToStr(kMaxEntschaedigungFahrrad) +
                      QStringLiteral(" € für Fahrraddiebstahl wurde überschritten. Die Auswahl wird automatisch "
                                     "angepasst!"));
        EnsureEditing(q_leistungen);
        // The reduced value passes the check above, so if this write runs the rule again there is
        // no second message and no further change.
        f.setAsInteger(x);
        if (!q_leistungen.controlsDisabled() && Viewer)
            Viewer->FahrraddiebstahlChanged(x);
    }
}

void Tdm_hausrattarif::GlasversicherungRule(Field& f)
{
    // Choices 2, 3 and 4 are each tied to a range of living area; 0 and 1 fit any area. Choice 3
    // with 180 m² is reported and reset to 0, which passes all the tests if the rule runs again.
    const int wahl = f.asInteger();
    const double flaeche = F(q_leistungen, "Wohnflaeche").asFloat();
    QString meldung;
    if (wahl == 2 && flaeche > 200)
        meldung = QStringLiteral("Diese Auswahl ist für eine Wohnfläche über 200 m² nicht zulässig!");
    else if (wahl == 3 && (flaeche < 201 || flaeche > 350))
        meldung = QStringLiteral("Diese Auswahl ist für eine Wohnfläche unter 201 m² oder über 350 m² nicht zulässig!");
    else if (wahl == 4 && flaeche <= 350)
        meldung = QStringLiteral("Diese Auswahl ist für eine Wohnfläche unter 350 m² nicht zulässig!");
    if (meldung.isEmpty())
        return;
    NotifyMessage(meldung);
    EnsureEditing(q_leistungen);
    f.setAsInteger(0);
    if (!q_leistungen.controlsDisabled() && Viewer)
        Viewer->GlasversicherungChanged(0);
}

void Tdm_hausrattarif::AlterRule(Field& f)
{
    // The guard lives until the method returns and so covers both writes to JungeLeute.
    CalcFieldsOff off(q_leistungen);
    EnsureEditing(q_leistungen);
    // An unknown age gives no young-people discount.
    const bool jung = !F(q_leistungen, "pol_jungeLeuteDeaktiviert").asBoolean() && !f.isNull() && f.asInteger() < 30;
    F(q_leistungen, "JungeLeute").setAsBoolean(false);
    if (jung)
        F(q_leistungen, "JungeLeute").setAsBoolean(true);
}

// ---------------------------------------------------------------------------------------
// Choices

void Tdm_hausrattarif::SetFahrraddiebstahlAuswahl()
{
    // Percentages and amounts share the field Fahrraddiebstahl, and 100 separates them: stored
    // values above it do not count as a percentage, values below it do not count as an amount.
    const bool prozent = Prozentmodus();
    const QString typ = prozent ? QStringLiteral("0") : QStringLiteral("1");
    if (!lut_fahrraddiebstahl.active())
        lut_fahrraddiebstahl.open();
    lut_fahrraddiebstahl.setFiltered(false);
    // A row being inserted counts as present even while the table is still empty. Without a row
    // only the lookup filter is set, using variant 0.
    const bool zeile = q_leistungen.active() && (!q_leistungen.isEmpty() || q_leistungen.state() == TableState::Insert);
    const int variante = zeile ? F(q_leistungen, "Variante").asInteger() : 0;
    const int wert = zeile ? F(q_leistungen, "Fahrraddiebstahl").asInteger() : 0;
    int neu = wert;
    // Variants 1 and 3 include bicycle theft, so an unsuitable value is replaced by a minimum of 1
    // percent or 500. A stored 3 becomes 500 in amount mode; with the other variants it becomes 0.
    if (variante == 1 || variante == 3) {
        // The entry 0 stays selectable for these variants only when PolicierungActivated is set.
        lut_fahrraddiebstahl.setFilter(PolicierungActivated
                                           ? QStringLiteral("(Typ = ") + typ + QStringLiteral(") ")
                                           : QStringLiteral("(Typ = ") + typ + QStringLiteral(") AND (Wert <> 0)"));
        lut_fahrraddiebstahl.setFiltered(true);
        if (prozent && (wert == 0 || wert > 100))
            neu = 1;
        else if (!prozent && (wert == 0 || wert < 100))
            neu = 500;
    } else {
        lut_fahrraddiebstahl.setFilter(QStringLiteral("(Typ = ") + typ + QStringLiteral(")"));
        lut_fahrraddiebstahl.setFiltered(true);
        if (prozent && wert > 100)
            neu = 0;
        else if (!prozent && wert < 100)
            neu = 0;
    }
    // An empty field reads as 0 here, so it is tested separately and gets an explicit value even
    // when neu is 0 as well.
    if (!zeile || (neu == wert && !F(q_leistungen, "Fahrraddiebstahl").isNull()))
        return;
    EnsureEditing(q_leistungen);
    F(q_leistungen, "Fahrraddiebstahl").setAsInteger(neu);
    // The value now comes from this adjustment, so its deviation mark is cleared;
    // LeistungenCalcFields includes that mark in pol_IstEineLeistungAbweichend.
    F(q_leistungen, "pol_abw_fahrraddiebstahl").setAsBoolean(false);
}

void Tdm_hausrattarif::SetGlasversicherungAuswahl(const QVariant& pImmobilienart)
{
    // A missing property type skips the lookup and leads to an empty list: the glass table is then
    // shown unfiltered and the row's choice falls back to 0.
    const QVariant liste = pImmobilienart.isValid() && !pImmobilienart.isNull()
                               ? lut_Immobilienart.lookup(QStringLiteral("ID"), pImmobilienart,
                                                          QStringLiteral("AuswahlGlasversicherung"))
                               : QVariant();
    // The server's text is read as numbers: "1" is not in "12".
    const QList<int> erlaubt = Zahlenliste(liste.isValid() ? liste.toString().trimmed() : QString());
    if (!lut_Glasversicherung.active())
        lut_Glasversicherung.open();
    if (!erlaubt.isEmpty()) {
        QStringList ids;
        for (int v : erlaubt)
            ids << QString::number(v);
        lut_Glasversicherung.setFiltered(false);
        // The list {0, 2, 3} gives "ID IN (0,2,3)".
        lut_Glasversicherung.setFilter(QStringLiteral("ID IN (") + ids.join(u',') + QLatin1Char(')'));
        lut_Glasversicherung.setFiltered(true);
    } else {
        lut_Glasversicherung.setFiltered(false);
        lut_Glasversicherung.setFilter(QString());
    }

    if (!q_leistungen.active() || (q_leistungen.isEmpty() && q_leistungen.state() != TableState::Insert))
        return;
    EnsureEditing(q_leistungen);
    Field& glas = F(q_leistungen, "Glasversicherung");
    // A choice outside the list is reset before the area is considered, so a value that becomes 0
    // here skips the step below.
    if (glas.isNull() || !erlaubt.contains(glas.asInteger())) {
        if (glas.isNull() || glas.asInteger() != 0)
            glas.setAsInteger(0);
    }
    const int wahl = glas.asInteger();
    // Moves a choice above 1 to the step for the living area: with 250 m² a 2 becomes 3, with 180
    // m² a 3 becomes 2, with 400 m² either becomes 4. Choices 0 and 1 stay untouched.
    if (wahl > 1) {
        const double flaeche = F(q_leistungen, "Wohnflaeche").asFloat();
        if (wahl != 2 && flaeche < 201)
            glas.setAsInteger(2);
        else if (wahl != 3 && flaeche >= 201 && flaeche <= 350)
            glas.setAsInteger(3);
        else if (wahl != 4 && flaeche >= 351)
            glas.setAsInteger(4);
    }
}

// The explicit QVariant selects the other overload; passing the int on directly would make this
// method call itself.
void Tdm_hausrattarif::SetGlasversicherungAuswahl(int pImmobilienart) { SetGlasversicherungAuswahl(QVariant(pImmobilienart)); }

// ---------------------------------------------------------------------------------------
// Display texts of the benefits row

void Tdm_hausrattarif::LeistungenCalcFields()
{
    // Assigned to onCalcFields, so it should stay limited to deriving fields from the stored ones.
    // Tariff zones are displayed one higher than stored: 0 appears as "1".
    MemTable& t = q_leistungen;
    auto set = [&t](const char* n, const QVariant& v) { t.fieldByName(QLatin1String(n)).setValue(v); };
    auto vereinbart = [&t](const char* n) {
        return F(t, n).asBoolean() ? QStringLiteral("vereinbart") : QStringLiteral("nicht gewünscht");
    };

    set("Geburtsdatum_VN", q_antrag.active() ? F(q_antrag, "geburtsdatum").value() : QVariant());
    set("cTarifzone_GrundbeitragAnzeige", QString::number(F(t, "Tarifzone_Grundbeitrag").asLargeInt() + 1));
    set("cTarifzone_ElementarAnzeige", QString::number(F(t, "Tarifzone_Elementar").asLargeInt() + 1));
    set("cTarifzone_FahrraddiebAnzeige", QString::number(F(t, "Tarifzone_Fahrraddiebstahl").asLargeInt() + 1));
    set("cUnterversicherungsverAnzeige",
        F(t, "cUnterversicherungsverzicht").asBoolean() ? QStringLiteral("ja") : QStringLiteral("nein"));
    // An unknown variant writes no name, and further down no limits for valuables either.
    switch (F(t, "Variante").asInteger()) {
    case 0: set("cVarianteAnzeige", QStringLiteral("Basis")); break;
    case 1: set("cVarianteAnzeige", QStringLiteral("Premium")); break;
    case 2: set("cVarianteAnzeige", QStringLiteral("Exclusiv (2023)")); break;
    case 3: set("cVarianteAnzeige", QStringLiteral("Premium (2023)")); break;
    default: break;
    }
    set("cJungeLeuteAnzeige", F(t, "JungeLeute").asBoolean() ? QStringLiteral("vereinbart") : QStringLiteral("nicht möglich"));
    set("cElementarVersicherungAnzeige", vereinbart("ElementarVersicherung"));
    set("cBestLeistungsgarantieAnzeige", vereinbart("BestLeistungsgarantie"));
    set("cFeuergefBetriebeAnzeige", vereinbart("FeuergefaehrlicheBetriebeInNaehe"));
    set("cKeineHarteDachungAnzeige", vereinbart("KeineHarteDachung"));
    const int fahrrad = F(t, "Fahrraddiebstahl").asInteger();
    // Only percentage mode shows the number; in amount mode any positive value reads as agreed.
    if (fahrrad <= 0)
        set("cFahrraddiebstahlAnzeige", QStringLiteral("nicht gewünscht"));
    else if (Prozentmodus())
        set("cFahrraddiebstahlAnzeige", FormatFloat(QStringLiteral("#,##0 %"), fahrrad));
    else
        set("cFahrraddiebstahlAnzeige", QStringLiteral("vereinbart"));
    set("cWertsachenanteilAnzeige", QStringLiteral("bis 100% der VSS"));
    const int variante = F(t, "Variante").asInteger();
    // Variants 0 and 2 share the lower limits for valuables, 1 and 3 the higher ones, the same
    // pairing as in SetFahrraddiebstahlAuswahl.
    if (variante == 0 || variante == 2) {
        set("cWertsachenEntBargeldAnzeige", QStringLiteral("Bargeld, Geldkarten: 2.500 EUR"));
        set("cWertsachenEntUrkundenAnzeige", QStringLiteral("Urkunden, Sparbücher, Wertpapiere: 10.000 EUR"));
        set("cWertsachenEntSchmuckAnzeige", QStringLiteral("Schmuck, Edelsteine, Münzen: 30.000 EUR"));
    } else if (variante == 1 || variante == 3) {
        set("cWertsachenEntBargeldAnzeige", QStringLiteral("Bargeld, Geldkarten: 3.500 EUR"));
        set("cWertsachenEntUrkundenAnzeige", QStringLiteral("Urkunden, Sparbücher, Wertpapiere: 30.000 EUR"));
        set("cWertsachenEntSchmuckAnzeige", QStringLiteral("Schmuck, Edelsteine, Münzen: 40.000 EUR"));
    }
    set("cVorschadenfreiheitAnzeige", F(t, "Vorschadenfreiheit").asBoolean() ? QStringLiteral("Ja") : QStringLiteral("Nein"));
    // One set mark is enough to flag the whole row as deviating. A new pol_abw_ field has to be
    // added to this list to count.
    bool abweichend = false;
    for (const char* n : {"pol_abw_variante", "pol_abw_wohnflaeche", "pol_abw_immobilienart", "pol_abw_bauartklasse",
                          "pol_abw_elementar", "pol_abw_fahrraddiebstahl", "pol_abw_glasversicherung",
                          "pol_abw_bestleistung", "pol_abw_feuergefaehrlicheBetr", "pol_abw_keinehartedachung",
                          "pol_abw_selbstbeteiligung", "pol_abw_nachlassJungeLeute", "pol_abw_vorschadenfreiheit"})
        abweichend = abweichend || F(t, n).asBoolean();
    set("pol_IstEineLeistungAbweichend", abweichend ? 1 : 0);
}

}  // namespace zl24
