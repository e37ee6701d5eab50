// Household data module: rate records, premium of the benefits row, totals of the
// application, list numbers and the tariff zones of the risk address.
#include "tariffs/d_hausrattarif.h"

#include "base/d_start.h"
#include "platform/format/format.h"

#include <cmath>

namespace zl24 {

namespace {

// Prices the household contract. LoadLeistungenBeitrag fills the five rate records, the zone
// requests store the zones of the risk address as indexes from 0 in the benefits row,
// CalcLeistungen turns row and records into annual premiums, and CalcAntrag derives instalments
// and first premium from them. CalcAntrag reads its amounts from q_leistungen, so CalcLeistungen
// has to run first. Two groups with different tax factors are kept apart throughout: contents with
// bicycle theft, and natural hazards with glass. A second pair of sums runs alongside for the
// price of the premium variant.
Field& F(const MemTable& t, const char* name) { return t.fieldByName(QLatin1String(name)); }

// Amounts are rounded through this one helper, so they all follow the same two-decimal rule.
double R(double x) { return RoundCommercial(2, false, x); }

QString ErrorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

// Tax factors of the two groups.
constexpr double kSteuerHausrat = 1.1615;      // contents group (with bicycle theft)
// The factors turn net into gross: 100.00 net becomes 119.00 here and 116.15 in the contents
// group. The tax is the difference.
constexpr double kSteuerElementarGlas = 1.19;  // natural hazards and glass
constexpr double kMindestbeitrag = 15.0;       // net per year
// Caps the computed sum insured and is the upper limit for the underinsurance waiver. A sum
// entered by hand may exceed it but then has no waiver.
constexpr double kHoechstsumme = 250000.0;

// Periods per year of a payment frequency 1 to 4; 0 for any other.
int Perioden(int zahlweise)
{
    // The result 0 tells CalcAntrag that there is no frequency to divide by, so it must be tested
    // before each division.
    switch (zahlweise) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 4;
    case 4: return 12;
    default: return 0;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Rates

void TKXLeistungBeitrag::LoadFromRow(const MemTable& p)
{
    auto v = [&p](const char* n) { return F(p, n).asFloat(); };
    Grundbeitrag_Basis = v("Grundbeitrag_Basis");
    Grundbeitrag_Premium = v("Grundbeitrag_Premium");
    // The column is a number; any value other than 0 switches bicycle theft to percentages of the
    // sum insured.
    FahrraddiebstahlAlsProzent = F(p, "FahrraddiebstahlAlsProzent").asLargeInt() != 0;
    Fahrraddiebstahl = v("Fahrraddiebstahl");
    FahrraddiebstahlKostenFreiBisPremium = v("Fahrraddiebstahl_Kostenfei_Bis_Premium");
    Elementar = v("Elementar");
    Glasversicherung_Wohnung = v("Glasversicherung_Wohnung");
    Glasversicherung_HausBis200qm = v("Glasversicherung_HausBis200qm");
    Glasversicherung_Haus200_350qm = v("Glasversicherung_Haus200_350qm");
    Glasversicherung_HausAb350qm = v("Glasversicherung_HausAb350qm");
    Nachlass_JungeLeute = v("Nachlass_JungeLeute");
    Nachlass_SB_150 = v("Nachlass_SB_150");
    Nachlass_SB_250 = v("Nachlass_SB_250");
    Nachlass_SB_500 = v("Nachlass_SB_500");
    Nachlass_SB_1000 = v("Nachlass_SB_1000");
    Nachlass_SB_1500 = v("Nachlass_SB_1500");
    Nachlass_SB_2000 = v("Nachlass_SB_2000");
    Nachlass_SB_2500 = v("Nachlass_SB_2500");
    Zuschlag_BestLeistungGarantie = v("Zuschlag_BestLeistungGarantie");
    Zuschlag_FeuergefaehrlicheBetriebe = v("Zuschlag_FeuergefaehrlicheBetriebe");
    Zuschlag_KeineHarteDachung = v("Zuschlag_KeineHarteDachung");
    Nachlass_Vorschadenfreiheit_Prozent = v("Nachlass_Vorschadenfreiheit_Prozent");
}

// Loads the rates of a tariff and makes them valid only when the whole list could be read. On an
// error the old records stay, a message is shown and a tariff change made in the window is taken
// back, so that application and rates name the same tariff.
bool Tdm_hausrattarif::LoadLeistungenBeitrag(TDateTime pDatum, qint64 pTarifID)
{
    const qint64 tarif = pTarifID == 0 ? StandardTarifID : pTarifID;
    // No tariff known is not reported; the caller only gets false.
    if (tarif <= 0)
        return false;
    try {
        // A source that has been set replaces the server request completely.
        DataSetListPtr list = PraemienSource ? PraemienSource(pDatum, tarif) : Server().GetPraemien(Modul(), pDatum, tarif, 0);
        if (!list)
            throw DataError(QStringLiteral("Der Server hat keine Prämien geliefert."));
        MemTable& p = list->tableByName(QStringLiteral("Praemien"));
        // Read into copies first: a broken row leaves the records as they were.
        auto saetze = KXLeistungBeitrag;
        auto geladen = m_geladen;
        int zeilen = 0;
        for (p.first(); !p.eof(); p.next()) {
            const int zone = F(p, "Tarifzone").asInteger();
            // Rows of other zones are skipped and do not count as loaded.
            if (zone < 1 || zone > 5)
                continue;
            // The list counts zones from 1 and the records from 0: zone 3 goes to index 2. If a
            // zone occurs twice, the later row wins.
            saetze[zone - 1].LoadFromRow(p);
            geladen[zone - 1] = true;
            ++zeilen;
        }
        // A list without a usable row is treated as an error, so the records are not marked as
        // belonging to this tariff.
        if (zeilen == 0)
            throw DataError(QStringLiteral("Für den Tarif %1 sind keine Prämien vorhanden.").arg(tarif));
        // Records, flags and tariff number change together, after the last row has been read
        // without an error.
        KXLeistungBeitrag = saetze;
        m_geladen = geladen;
        m_praemienTarifID = int(tarif);
        m_tarifGeaendert = false;
        // Comes after the swap, so that the bicycle choices are set with the new records in force.
        SetFahrraddiebstahlAuswahl();
        return true;
    } catch (const std::exception& e) {
        NotifyMessage(QStringLiteral("Fehler beim Laden der Prämien: ") + ErrorText(e));
        // The rates still belong to the tariff before the change: so does the application.
        if (m_tarifGeaendert && m_praemienTarifID > 0 && q_antrag.active() &&
            (!q_antrag.isEmpty() || q_antrag.state() == TableState::Insert) &&
            F(q_antrag, "TarifID").asInteger() != m_praemienTarifID) {
            // Remembers whether this code opens the row. Only then is it posted below; an edit
            // already in progress stays open.
            const bool browsing = q_antrag.state() == TableState::Browse;
            EnsureEditing(q_antrag);
            F(q_antrag, "TarifID").setAsInteger(m_praemienTarifID);
            if (browsing)
                q_antrag.post();
        }
        m_tarifGeaendert = false;
        return false;
    }
}

// The one way from a zone field to its rates. A null zone, an index outside 0 to 4 and a record
// that was never loaded all give nullptr, which callers must treat as "not priced".
const TKXLeistungBeitrag* Tdm_hausrattarif::Satz(const char* zoneField) const
{
    const Field& z = F(q_leistungen, zoneField);
    if (z.isNull())
        return nullptr;
    const qint64 i = z.asLargeInt();
    if (i < 0 || i > 4 || !m_geladen[size_t(i)])
        return nullptr;
    return &KXLeistungBeitrag[size_t(i)];
}

// Only the shared record and the basic zone are required. Missing zones for natural hazards or
// bicycle theft do not block the application, because CalcLeistungen prices those covers at 0. The
// reason is set only when the result is false.
bool Tdm_hausrattarif::PraemieBerechenbar(QString& grund) const
{
    if (!Satz0()) {
        grund = QStringLiteral("Die Prämien konnten nicht geladen werden. Ohne Prämien kann der Beitrag nicht berechnet "
                               "und der Antrag nicht übermittelt werden!");
        return false;
    }
    if (!Satz("Tarifzone_Grundbeitrag")) {
        grund = QStringLiteral("Für die Risikoanschrift liegt keine gültige Tarifzone vor. Ohne Tarifzone kann der "
                               "Beitrag nicht berechnet und der Antrag nicht übermittelt werden!");
        return false;
    }
    return true;
}

// Empties the premium fields, so that no price of an earlier calculation stays visible. The sums
// insured are kept, since they need no rates.
void Tdm_hausrattarif::ClearPraemie(MemTable& ds)
{
    for (const char* n :
         {"cGrundbeitrag", "cElementarVersicherungBeitrag", "cFahrraddiebstahlBeitrag", "cGlasversicherungBeitrag",
          "cBestLeistungsgarantieBeitrag", "cFeuergefBetriebeBeitrag", "cKeineHarteDachungBeitrag", "cJungeLeuteBeitrag",
          "cSelbstbeteiligungBeitrag", "cJahresnettobeitrag", "cJahresbruttobeitrag", "cJahresbruttobeitragPremium",
          "cSteuerHausrat", "cSteuerFahrrad_Glas", "cJahresnettobeitragHausrat", "cJahresnettobeitragFahrrad_Glas",
          "cDiffMindestBeitrag"}) {
        Field& f = F(ds, n);
        if (!f.isNull())
            f.clear();
    }
}

// ---------------------------------------------------------------------------------------
// Premium of the benefits row

void Tdm_hausrattarif::CalcLeistungen(MemTable& ds, bool pPost)
{
    // The flag stays set on every way out of the method and is put back at its end.
    FlagGuard guard(IsCalculatingLeistung, true);
    // A table without rows is accepted only while a row is being inserted, because that row is not
    // counted yet.
    if (!ds.active() || (ds.isEmpty() && ds.state() != TableState::Insert))
        return;
    // A row already in Edit or Insert is continued as it is. Without pPost it remains open and the
    // caller posts it.
    if (ds.state() == TableState::Browse)
        ds.edit();

    const Field& geburtsdatum = F(q_antrag, "geburtsdatum");
    // The age is taken at the date from which the change applies, not today. Without a birth date
    // the stored age remains.
    if (q_antrag.active() && !geburtsdatum.isNull())
        F(ds, "Alter").setAsInteger(Tdm_start::CalcAlter(geburtsdatum.asDateTime(), GetAenderungAbDatum(), true));

    const double flaeche = F(ds, "Wohnflaeche").asFloat();
    if (flaeche <= 0)
        return;

    // Sum insured.
    const qint64 a = Trunc(flaeche);
    // Only full square metres count, at 650 each: 80.9 m² gives 80 × 650 = 52000. 400 m² would
    // give 260000 and is cut to 250000; 12 m² gives 7800 and is raised to 10000.
    double orig = double(a) * 650.0;
    if (orig > kHoechstsumme)
        orig = kHoechstsumme;
    // An area below one square metre truncates to 0 and is not raised to the minimum.
    if (a > 0 && orig < 10000)
        orig = 10000;
    F(ds, "cVersicherungssummeOrig").setAsFloat(orig);
    const double anpassung = F(ds, "VersicherungssummeAnpassung").asFloat();
    // A sum entered by hand replaces the computed one as it is, without the minimum or the cap.
    const double s = anpassung > 0 ? anpassung : orig;
    F(ds, "cVersicherungssumme").setAsFloat(s);
    // The waiver needs at least 650 per full square metre and at most 250000. For 80 m² an entered
    // 50000 is too low, since 52000 is needed; for 400 m² no sum can meet both limits.
    F(ds, "cUnterversicherungsverzicht").setAsBoolean(double(a) * 650.0 <= s && s <= kHoechstsumme);

    const int variante = F(ds, "Variante").asInteger();
    // Variants 0 and 2 use the basis rate, 1 and 3 the premium rate. Any other value matches
    // neither and leaves the stored texts unchanged.
    const bool basis = variante == 0 || variante == 2;
    const bool premium = variante == 1 || variante == 3;
    if (basis)
        F(ds, "cUnbewohnteWohnung").setValue(QStringLiteral("Bis 60 Tage"));
    else if (premium)
        F(ds, "cUnbewohnteWohnung").setValue(QStringLiteral("Bis 180 Tage"));

    // Without rates for the basic zone nothing is priced: no premium from zero rates or
    // from the zones of another address.
    const TKXLeistungBeitrag* r0 = Satz0();
    // r0 supplies the percentages and glass prices that apply in every zone, rG the base rate of
    // the address.
    const TKXLeistungBeitrag* rG = Satz("Tarifzone_Grundbeitrag");
    if (!r0 || !rG) {
        ClearPraemie(ds);
        if (pPost)
            ds.post();
        return;
    }
    // These two may be nullptr without stopping the calculation; their cover is then priced at 0.
    const TKXLeistungBeitrag* rE = Satz("Tarifzone_Elementar");
    const TKXLeistungBeitrag* rF = Satz("Tarifzone_Fahrraddiebstahl");

    const bool vorschadenfrei = F(ds, "Vorschadenfreiheit").asBoolean();
    const double pVorschaden = r0->Nachlass_Vorschadenfreiheit_Prozent;
    // The no-claims discount: with 10 percent, 100.00 becomes 90.00. It is applied to base
    // premium, natural hazards, bicycle theft and glass; the percentage items below follow the
    // base, which is already reduced.
    auto vorschaden = [&](double x) { return vorschadenfrei && pVorschaden > 0 ? x * (1 - pVorschaden / 100) : x; };
    auto set = [&ds](const char* n, double v) { F(ds, n).setAsFloat(v); };

    // k collects the contents group and e natural hazards with glass. kv and ev are the same two
    // sums for the premium variant, whatever variant is chosen.
    double k = 0, e = 0, kv = 0, ev = 0;

    // Basic premium.
    double grund = F(ds, "cGrundbeitrag").asFloat();
    if (basis) {
        // The rate applies per 1000 of the sum insured: 1.20 at 52000 gives 62.40.
        grund = rG->Grundbeitrag_Basis * s / 1000;
        F(ds, "cVarianteAnzeige").setValue(variante == 0 ? QStringLiteral("Basis") : QStringLiteral("Exclusiv (2023)"));
    } else if (premium) {
        grund = rG->Grundbeitrag_Premium * s / 1000;
        F(ds, "cVarianteAnzeige").setValue(variante == 1 ? QStringLiteral("Premium") : QStringLiteral("Premium (2023)"));
    }
    // The base of the premium variant is worked out for every choice, because the row also shows
    // that variant's annual price.
    const double pb = R(vorschaden(rG->Grundbeitrag_Premium * s / 1000));
    kv = pb;
    grund = R(vorschaden(grund));
    set("cGrundbeitrag", grund);
    // b is the base for the percentages that follow. The discounts reduce it one after the other,
    // so their order counts.
    double b = grund;
    k += grund;

    // Young people.
    double jung = 0;
    if (F(ds, "JungeLeute").asBoolean()) {
        // Discounts are stored as negative amounts and simply added: 10 percent of 100.00 gives
        // -10.00 and leaves a base of 90.00.
        jung = -(r0->Nachlass_JungeLeute / 100 * b);
        kv -= R(r0->Nachlass_JungeLeute / 100 * pb);
    }
    jung = R(jung);
    set("cJungeLeuteBeitrag", jung);
    k += jung;
    b += jung;

    // Deductible.
    double sb = 0;
    // The position in the list is the stored choice: 0 is no deductible, 3 the rate for 500. A new
    // choice needs an entry here and a wider range below.
    const double sbProzent[] = {0,
                                r0->Nachlass_SB_150,
                                r0->Nachlass_SB_250,
                                r0->Nachlass_SB_500,
                                r0->Nachlass_SB_1000,
                                r0->Nachlass_SB_1500,
                                r0->Nachlass_SB_2000,
                                r0->Nachlass_SB_2500};
    const int sbWahl = F(ds, "Selbstbeteiligung").asInteger();
    if (sbWahl >= 1 && sbWahl <= 7) {
        // Taken from the base after the discount for young people: 10 percent of 90.00 is 9.00,
        // not 10.00.
        sb = -(sbProzent[sbWahl] / 100 * b);
        kv -= R(sbProzent[sbWahl] / 100 * pb);
    }
    sb = R(sb);
    set("cSelbstbeteiligungBeitrag", sb);
    k += sb;
    b += sb;

    // Natural hazards (not priced without a rate record for the ZÜRS zone).
    double elementar = 0;
    if (F(ds, "ElementarVersicherung").asBoolean() && rE)
        elementar = rE->Elementar * s / 1000;
    elementar = R(vorschaden(elementar));
    set("cElementarVersicherungBeitrag", elementar);
    e += elementar;
    ev += elementar;

    // Bicycle theft (contents group). The premium variants include a free share: above
    // it, a percentage choice is priced less one percent (whatever the free share), an
    // amount less the free amount.
    const int fahrrad = F(ds, "Fahrraddiebstahl").asInteger();
    // The mode comes from the first record and applies to all zones; the rate and the free share
    // come from the record of the bicycle zone.
    const bool prozent = r0->FahrraddiebstahlAlsProzent;
    double fb = 0;
    if (fahrrad > 0 && rF) {
        const double rate = rF->Fahrraddiebstahl;
        const double frei = rF->FahrraddiebstahlKostenFreiBisPremium;
        // With percentages, choice 3, rate 0.5 and sum 50000 give 0.5 × 2 × 50 = 50.00. With
        // amounts, choice 2000, free 500 and rate 10 give 1500 / 500 × 10 = 30.00.
        const double ueberFrei = prozent ? rate * (fahrrad - 1) * s / 1000 : (fahrrad - frei) / 500 * rate;
        // The basis variants pay for the full choice: 75.00 and 40.00 in the same two examples.
        // Dividing by 500.0 keeps the fraction that an integer division would lose.
        if (premium)
            fb = fahrrad > frei ? ueberFrei : 0;
        else
            fb = prozent ? rate * fahrrad * s / 1000 : fahrrad / 500.0 * rate;
        if (fahrrad > frei)
            kv += vorschaden(ueberFrei);
    }
    fb = R(vorschaden(fb));
    set("cFahrraddiebstahlBeitrag", fb);
    k += fb;
    Field& entschaedigung = F(ds, "cEntschaedigungFahrraddiebstahl");
    // In percentage mode the compensation is a share of the sum insured, 2 percent of 52000 =
    // 1040; otherwise the choice is the amount itself.
    if (fahrrad > 0)
        entschaedigung.setAsFloat(prozent ? fahrrad * s / 100 : double(fahrrad));
    else if (!entschaedigung.isNull())
        entschaedigung.clear();

    // Glass: a fixed annual amount of the choice.
    const int glasWahl = F(ds, "Glasversicherung").asInteger();
    // Starts from the stored amount, so a choice above 4 keeps it; 0 or less sets it to 0.
    double glas = F(ds, "cGlasversicherungBeitrag").asFloat();
    switch (glasWahl) {
    case 1: glas = r0->Glasversicherung_Wohnung; break;
    case 2: glas = r0->Glasversicherung_HausBis200qm; break;
    case 3: glas = r0->Glasversicherung_Haus200_350qm; break;
    case 4: glas = r0->Glasversicherung_HausAb350qm; break;
    default:
        if (glasWahl <= 0)
            glas = 0;
        break;
    }
    glas = R(vorschaden(glas));
    set("cGlasversicherungBeitrag", glas);
    e += glas;
    ev += glas;

    // Best-performance guarantee (included in variant 3).
    double best = 0;
    // Variant 3 includes the guarantee: the box is ticked here and no surcharge is added. In the
    // other variants the surcharge is a percentage of the base after both discounts.
    if (variante == 3) {
        if (!F(ds, "BestLeistungsgarantie").asBoolean())
            F(ds, "BestLeistungsgarantie").setAsBoolean(true);
    } else if (F(ds, "BestLeistungsgarantie").asBoolean()) {
        best = r0->Zuschlag_BestLeistungGarantie / 100 * b;
    }
    best = R(best);
    set("cBestLeistungsgarantieBeitrag", best);
    k += best;

    // Fire-hazardous businesses nearby, roof not hard: a percentage of the base premium
    // when the box is ticked.
    auto gefahrzuschlag = [&](const char* schalter, double prozent, const char* feld) {
        double z = 0;
        if (F(ds, schalter).asBoolean()) {
            // The base is not raised by a surcharge, so the two do not build on each other: 10 and
            // 20 percent of 100.00 give 30.00 together.
            z = prozent / 100 * b;
            kv += R(prozent / 100 * pb);
        }
        z = R(z);
        set(feld, z);
        k += z;
    };
    gefahrzuschlag("FeuergefaehrlicheBetriebeInNaehe", r0->Zuschlag_FeuergefaehrlicheBetriebe, "cFeuergefBetriebeBeitrag");
    gefahrzuschlag("KeineHarteDachung", r0->Zuschlag_KeineHarteDachung, "cKeineHarteDachungBeitrag");

    // Minimum premium.
    double diff = 0;
    if (!F(q_antrag, "IstMindestpraemieDeaktiviert").asBoolean()) {
        // The minimum applies to both groups together, net and before the risk surcharge. With
        // 12.00 the missing 3.00 goes to the contents group and is taxed with its factor.
        if (k + e < kMindestbeitrag) {
            diff = kMindestbeitrag - (k + e);
            k += diff;
        }
        // The premium variant is checked on its own, since it can lie above the minimum when the
        // chosen variant does not.
        if (kv + ev < kMindestbeitrag)
            kv += kMindestbeitrag - (kv + ev);
    }
    set("cDiffMindestBeitrag", diff);

    // Risk surcharge.
    const double zuschlag = F(q_antrag, "Risikozuschlag").asFloat();
    if (zuschlag != 0) {
        // A surcharge of 20 gives the factor 1.2 and a negative value gives a discount. It follows
        // the minimum, so 15.00 becomes 18.00.
        const double f = (zuschlag + 100) / 100;
        k *= f;
        e *= f;
        kv *= f;
        ev *= f;
    }

    set("cJahresnettobeitrag", R(k) + R(e));
    set("cJahresnettobeitragHausrat", k);
    set("cJahresnettobeitragFahrrad_Glas", e);

    // Gross is rounded first and the tax is the difference, so net and tax add up exactly to the
    // gross. From here on k, e, kv and ev hold gross amounts, so the net fields have to be written
    // before.
    double t = R(k * kSteuerHausrat);
    set("cSteuerHausrat", t - k);
    k = t;
    kv = R(kv * kSteuerHausrat);
    t = R(e * kSteuerElementarGlas);
    set("cSteuerFahrrad_Glas", t - e);
    e = t;
    ev = R(ev * kSteuerElementarGlas);

    set("cJahresbruttobeitrag", k + e);
    set("cJahresbruttobeitragPremium", kv + ev);
    if (pPost)
        ds.post();
}

// ---------------------------------------------------------------------------------------
// Totals of the application

QString Tdm_hausrattarif::GetListennummer(TDateTime pDate) const
{
    // Periods run from the 2nd of a month up to the 1st of the next; the period that
    // starts on 2 April 2018 is number 1.
    int y, m, d;
    DecodeDate(pDate, y, m, d);
    // The 1st still belongs to the period of the month before. 1 January 2019 therefore counts as
    // December 2018.
    if (d < 2) {
        --m;
        if (m == 0) {
            m = 12;
            --y;
        }
    }
    // Counts months: 2 April 2018 gives 1, 1 April 2018 gives 0 and 1 January 2019 gives 9.
    return QString::number((y * 12 + m) - (2018 * 12 + 4) + 1);
}

// Fills the totals of the application from the annual amounts in the benefits row. The row is
// opened for editing but not posted here, so the caller has to do that.
void Tdm_hausrattarif::CalcAntrag(MemTable& ds)
{
    FlagGuard guard(IsCalculatingAntrag, true);
    if (!ds.active() || (ds.isEmpty() && ds.state() != TableState::Insert))
        return;
    EnsureEditing(ds);
    CalcAntragVertragsdaten(ds);
    const TDateTime d = GetAenderungAbDatum();
    auto set = [&ds](const char* n, double v) { F(ds, n).setAsFloat(v); };
    auto get = [&ds](const char* n) { return F(ds, n).asFloat(); };
    auto leistung = [this](const char* n) { return F(q_leistungen, n).asFloat(); };

    // Instalments are plain parts of the annual gross without a surcharge: 120.00 gives 60.00,
    // 30.00 and 10.00.
    const double y = leistung("cJahresbruttobeitrag");
    set("GesamtsummeJahr", R(y));
    set("GesamtsummeHalbjahr", R(y / 2));
    set("GesamtsummeVierteljahr", R(y / 4));
    set("GesamtsummeMonatlich", R(y / 12));

    const int zahlweise = F(ds, "Zahlweise").asInteger();
    const int n = Perioden(zahlweise);
    // Within this branch the frequency is 1 to 4, so the empty entry 0 of the name list is not
    // used and no division by zero can occur.
    if (n > 0) {
        static const char* const summe[] = {"", "GesamtsummeJahr", "GesamtsummeHalbjahr", "GesamtsummeVierteljahr",
                                            "GesamtsummeMonatlich"};
        set("GesamtsummeZahlweise", get(summe[zahlweise]));
        set("BruttoZahlweise", get("GesamtsummeZahlweise"));
        set("Ratenzuschlag", 0);
        set("GesamtsummeZahlweisePremium", R(leistung("cJahresbruttobeitragPremium") / n));
    }
    const double rate = get("GesamtsummeZahlweise");
    // Built from the rounded instalment, not from the annual premium: 100.00 paid monthly is 8.33
    // and gives 99.96 here. Without a valid frequency it is 0.
    const double jahresbetrag = rate * n;

    // First premium.
    double erst = Tdm_start::CalcErstebeitrag(jahresbetrag, d, ds);
    // An extended first premium contains one more full instalment; the matching net instalment is
    // added further down.
    const bool erweitert = GetErweiterterErstbeitrag();
    if (erweitert)
        erst += rate;
    const double guthaben = get("Guthaben");
    // The credit is deducted after rounding, and the result can be negative when the credit is
    // larger.
    erst = R(erst) - guthaben;
    // A remainder of one cent in either direction counts as nothing; the tiny addition absorbs the
    // inexact binary value of 0.01.
    if (std::fabs(erst) <= 0.01 + 1e-9)
        erst = 0;
    // The part of the first premium left after the credit: 100.00 with a credit of 25.00 gives
    // 0.75. Net and tax are reduced by the same part. Without a credit, or with a zero sum, it is
    // 1.
    const double anteil = (erst + guthaben != 0 && guthaben != 0) ? erst / (erst + guthaben) : 1.0;

    const double h = R(Tdm_start::CalcErstebeitrag(leistung("cJahresnettobeitragHausrat"), d, ds));
    const double g = R(Tdm_start::CalcErstebeitrag(leistung("cJahresnettobeitragFahrrad_Glas"), d, ds));
    double netto = (h + g) * anteil;
    double steuerHausrat = (h * kSteuerHausrat - h) * anteil;
    double steuerGlas = (g * kSteuerElementarGlas - g) * anteil;

    const double manuell = get("ErstbeitragManuell");
    if (manuell != 0) {
        // A first premium entered by hand scales net and tax with it: 80.00 instead of 100.00
        // gives 0.8. A computed premium of 0 cannot be scaled, so the factor is then 1.
        const double faktor = erst != 0 ? manuell / erst : 1.0;
        erst = manuell;
        netto *= faktor;
        steuerHausrat *= faktor;
        steuerGlas *= faktor;
    }
    // Fees come last, so they raise the amount to pay but neither the net nor the tax, and a
    // manual amount does not replace them.
    erst += get("AusfertigungGebuehr") + get("SonstigeGebuehren");
    set("Erstbeitrag", erst);
    set("Steuer_Erstbeitrag_GrundgefahrElementar", steuerHausrat);
    set("Steuer_Erstbeitrag_GlasFahrraddiebstahl", steuerGlas);

    // Tax and net per instalment.
    if (n > 0) {
        set("Steuer_GlasFahrraddiebstahl", R(leistung("cSteuerFahrrad_Glas") / n));
        set("Steuer_GrundgefahrElementar", R(leistung("cSteuerHausrat") / n));
        set("NettoZahlweise_GlasFahrraddiebstahl", R(leistung("cJahresnettobeitragFahrrad_Glas") / n));
        set("NettoZahlweise_GrundgefahrElementar", R(leistung("cJahresnettobeitragHausrat") / n));
    } else {
        // Without a valid frequency the stored instalment parts are kept and only rounded.
        for (const char* f : {"Steuer_GlasFahrraddiebstahl", "Steuer_GrundgefahrElementar",
                              "NettoZahlweise_GlasFahrraddiebstahl", "NettoZahlweise_GrundgefahrElementar"})
            set(f, R(get(f)));
    }
    set("Steuer", R(get("Steuer_GlasFahrraddiebstahl") + get("Steuer_GrundgefahrElementar")));
    set("NettoZahlweise", R(get("NettoZahlweise_GlasFahrraddiebstahl") + get("NettoZahlweise_GrundgefahrElementar")));
    // Has to wait until NettoZahlweise has been written just above; otherwise the value of the
    // previous calculation would be added.
    if (erweitert)
        netto += get("NettoZahlweise");
    set("Erstbeitrag_Netto", netto);

    Tdm_start::CalcGuthaben(ds);
    // The net credit uses the ratio of net to gross instalment: with 80.00 to 100.00 a credit of
    // 50.00 is 40.00 net. A gross of 0 gives the ratio 1. The credit is read only after
    // CalcGuthaben has run.
    const double brutto = get("BruttoZahlweise");
    set("Guthaben_Netto", get("Guthaben") * (brutto != 0 ? get("NettoZahlweise") / brutto : 1.0));
}

// ---------------------------------------------------------------------------------------
// Tariff zones

namespace {
// Hides the wait message when it goes out of scope.
template <typename Hide>
class WaitGuard {
public:
    explicit WaitGuard(Hide hide) : m_hide(std::move(hide)) {}
    // Runs also when the server request throws, so the wait message does not stay on the screen.
    ~WaitGuard() { m_hide(); }
private:
    Hide m_hide;
};
}  // namespace

// Asks the server for the basic and the bicycle zone of the postcode. True only when both are
// insurable. The row is left in edit mode, not posted.
bool Tdm_hausrattarif::SetTarifzonen()
{
    // The zones stay as they are until the server answers with new ones: a short or
    // unknown postcode keeps the zones (and so the premium) of the one before.
    const QString plz = F(q_leistungen, "PLZ").asString().trimmed();
    if (plz.size() < 5)
        return false;

    qint16 zG = 0, zF = 0;
    bool ok = false;
    {
        // The inner block ends right after the request, so the wait message is gone before any
        // message box opens.
        WaitMessage(QStringLiteral("Ermittle Tarifzonen"));
        WaitGuard hide([this] { HideWaitMessage(); });
        ok = Server().GetKX24Tarifzonen(plz, zG, zF);
    }
    if (!ok) {
        NotifyMessage(QStringLiteral("Für diese Adresse konnten keine Tarifzonen ermittelt werden!"));
        return false;
    }
    EnsureEditing(q_leistungen);
    bool result = true;
    // The two zones are checked separately: a refused one keeps its old value and gives false,
    // while the other is still stored.
    if (zG < 1 || zG > 5) {
        NotifyMessage(QStringLiteral("Die Grundleistung ist in diesem Postleitzahlengebiet nicht versicherbar!"));
        result = false;
    } else {
        // The server counts from 1 and the row from 0: answer 3 is stored as 2.
        F(q_leistungen, "Tarifzone_Grundbeitrag").setAsInteger(zG - 1);
    }
    if (zF < 1 || zF > 4) {
        NotifyMessage(QStringLiteral("Fahrraddiebstahl ist in diesem Postleitzahlengebiet nicht versicherbar!"));
        result = false;
    } else {
        F(q_leistungen, "Tarifzone_Fahrraddiebstahl").setAsInteger(zF - 1);
    }
    return result;
}

// Determines the natural-hazard zone of the risk address. NichtGefragt means that no request was
// made and the stored zone is unchanged, because the cover is not chosen or the address is
// incomplete.
Tdm_hausrattarif::Zuers Tdm_hausrattarif::ErmittleZuers(bool pShowPflichtfeldMessage)
{
    if (!F(q_leistungen, "ElementarVersicherung").asBoolean())
        return Zuers::NichtGefragt;
    const QString plz = F(q_leistungen, "PLZ").asString().trimmed();
    const QString ort = F(q_leistungen, "Ort").asString().trimmed();
    const QString strasse = F(q_leistungen, "Strasse").asString().trimmed();
    const QString hnr = F(q_leistungen, "HNr").asString().trimmed();
    // Missing address parts are collected first, so the user sees them all in one message.
    QString fehlt;
    const QString umbruch = QStringLiteral("\n\r");
    if (plz.isEmpty())
        fehlt += QStringLiteral("* Bitte PLZ erfassen") + umbruch;
    if (ort.isEmpty())
        fehlt += QStringLiteral("* Bitte Ort erfassen") + umbruch;
    if (strasse.isEmpty())
        fehlt += QStringLiteral("* Bitte Strasse erfassen") + umbruch;
    if (hnr.isEmpty())
        fehlt += QStringLiteral("* Bitte HNr erfassen") + umbruch;
    if (!fehlt.isEmpty()) {
        if (pShowPflichtfeldMessage)
            NotifyMessage(fehlt.trimmed());
        return Zuers::NichtGefragt;
    }
    if (plz.size() < 5)
        return Zuers::NichtGefragt;

    // The zone stays as it is until the server answers.
    qint16 z = 0;
    bool ok = false;
    {
        WaitMessage(QStringLiteral("Ermittle ZUERS-Zone"));
        WaitGuard hide([this] { HideWaitMessage(); });
        ok = Server().GetKX24ZuersZone(plz, ort, strasse, hnr, z);
    }
    if (ok) {
        // Every answered zone is stored, also one without a rate record (which then prices
        // no natural-hazard cover): the zone of the address before must not stay.
        EnsureEditing(q_leistungen);
        F(q_leistungen, "Tarifzone_Elementar").setAsInteger(z - 1);
        // Only the zones 1 and 2 can be insured. Zone 3 is stored as 2 as well, but the answer is
        // NichtVersicherbar.
        if (z == 1 || z == 2)
            return Zuers::Versicherbar;
        NotifyMessage(QStringLiteral("Der Elementarschaden ist für diese Adresse nicht versicherbar!"));
        return Zuers::NichtVersicherbar;
    }
    // In policy mode a failed request is not final: the user may go on with zone 1 or 2.
    if (PolicierungActivated) {
        const int antwort = AskChoice(QStringLiteral("Für diese Adresse konnte keine ZUERS-Zone ermittelt werden!") + umbruch +
                                          QStringLiteral("Möchten Sie mit dem Einschluss Elementar fortfahren?"),
                                      {QStringLiteral("Ja - Zone 1"), QStringLiteral(" Ja - Zone 2"), QStringLiteral("Nein")});
        if (antwort == 0 || antwort == 1) {
            EnsureEditing(q_leistungen);
            // The answers 0 and 1 are already the zero-based index of zone 1 and zone 2.
            F(q_leistungen, "Tarifzone_Elementar").setAsInteger(antwort);
            return Zuers::Versicherbar;
        }
        return Zuers::NichtVersicherbar;
    }
    NotifyMessage(QStringLiteral("Für diese Adresse konnte keine ZUERS-Zone ermittelt werden!"));
    return Zuers::NichtVersicherbar;
}

// False covers two cases, a refused zone and a request that was not made.
bool Tdm_hausrattarif::SetTarifzoneZuers(bool pShowPflichtfeldMessage)
{
    return ErmittleZuers(pShowPflichtfeldMessage) == Zuers::Versicherbar;
}

void Tdm_hausrattarif::CheckElementar(Field& pField)
{
    // Nothing is checked while the table's controls are disabled or when the box is being cleared.
    // The second test also ends a repeated call after the value is set to false below.
    if (q_leistungen.controlsDisabled() || !pField.asBoolean())
        return;
    // Missing address parts are reported here, since the user has just ticked the box; the tick is
    // then taken back, also in the window.
    if (!SetTarifzoneZuers(true)) {
        EnsureEditing(q_leistungen);
        pField.setAsBoolean(false);
        if (Viewer)
            Viewer->ResetElementarAnzeige(false);
    }
}

// Fills in zones that are still null and never overwrites a stored one. It shows no messages: when
// the server has no answer, the zone stays null, and without a basic zone PraemieBerechenbar
// refuses the application.
void Tdm_hausrattarif::CorrectTarifzonen()
{
    const QString plz = F(q_leistungen, "PLZ").asString().trimmed();
    Field& grund = F(q_leistungen, "Tarifzone_Grundbeitrag");
    Field& fahrrad = F(q_leistungen, "Tarifzone_Fahrraddiebstahl");
    if (grund.isNull() || fahrrad.isNull()) {
        qint16 zG = 0, zF = 0;
        if (Server().GetKX24Tarifzonen(plz, zG, zF)) {
            EnsureEditing(q_leistungen);
            // Only zones that have a rate record are stored.
            if (grund.isNull() && zG >= 1 && zG <= 5)
                grund.setAsInteger(zG - 1);
            if (fahrrad.isNull() && zF >= 1 && zF <= 5)
                fahrrad.setAsInteger(zF - 1);
            q_leistungen.post();
        }
    }
    Field& elementar = F(q_leistungen, "Tarifzone_Elementar");
    // Requested on its own, whether or not the natural-hazard cover is chosen.
    if (elementar.isNull()) {
        qint16 z = 0;
        if (Server().GetKX24ZuersZone(plz, F(q_leistungen, "Ort").asString().trimmed(),
                                      F(q_leistungen, "Strasse").asString().trimmed(),
                                      F(q_leistungen, "HNr").asString().trimmed(), z)) {
            EnsureEditing(q_leistungen);
            if (z >= 1 && z <= 5)
                elementar.setAsInteger(z - 1);
            q_leistungen.post();
        }
    }
}

}  // namespace zl24
