// Liability data module: rate records, premium of the benefits row, totals of the
// application and list numbers.
#include "tariffs/d_haftpflichttarif.h"

#include "base/d_start.h"
#include "platform/format/format.h"

#include <cmath>

namespace zl24 {

namespace {

// Rates, row premium and application totals build on each other in that order.
// LoadLeistungenBeitrag fills the rate records and marks them as loaded, and Beitragssatz hands
// out only marked ones. CalcLeistungen prices the benefits row from such a record and stores the
// annual gross amount in it. CalcAntrag reads that amount and derives the instalments and the
// first premium, so the row has to be priced before the application is totalled.
// PraemieBerechenbar tests the conditions under which the row gets a premium and names the first
// one that fails.
Field& F(const MemTable& t, const char* name) { return t.fieldByName(QLatin1String(name)); }

double R(double x) { return RoundCommercial(2, false, x); }

QString ErrorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

// Every premium includes the 19 % tax share.
constexpr double kSteuerFaktor = 1.19;

// Periods per year and instalment factor of a payment frequency 1 to 4; 0 periods for any
// other.
int Perioden(int zahlweise)
{
    // CalcAntrag tests for 0 before it divides by the result or indexes its table of totals, so an
    // unknown frequency must keep giving 0.
    switch (zahlweise) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 4;
    case 4: return 12;
    default: return 0;
    }
}

double Ratenfaktor(int zahlweise)
{
    // CalcAntrag writes the same three factors out again for its totals; a change here has to be
    // made there too, or Ratenzuschlag no longer fits the instalment.
    switch (zahlweise) {
    case 2: return 1.03;
    case 3: return 1.05;
    case 4: return 1.07;
    default: return 1.0;
    }
}

// A row still being inserted counts, although the table may hold no stored row yet.
bool HatZeile(const MemTable& t) { return t.active() && (!t.isEmpty() || t.state() == TableState::Insert); }

}  // namespace

// ---------------------------------------------------------------------------------------
// Rates

double TWDLeistungBeitrag::Versicherungssumme(int pWahl) const
{
    switch (pWahl) {
    case 1: return Versicherungssumme_5;
    case 2: return Versicherungssumme_10;
    case 3: return Versicherungssumme_20;
    case 4: return Versicherungssumme_50;
    default: return 0;
    }
}

double TWDLeistungBeitrag::BestLeistung(int pWahl) const
{
    switch (pWahl) {
    case 1: return BestLeistung_5;
    case 2: return BestLeistung_10;
    case 3: return BestLeistung_20;
    case 4: return BestLeistung_50;
    default: return 0;
    }
}

void TWDLeistungBeitrag::LoadFromRow(const MemTable& p)
{
    // The fields are overwritten one by one, so a throw halfway leaves a mix of old and new rates.
    // LoadLeistungenBeitrag therefore calls this on a copy.
    auto v = [&p](const char* n) { return F(p, n).asFloat(); };
    Versicherungssumme_5 = v("Versicherungssumme_5");
    Versicherungssumme_10 = v("Versicherungssumme_10");
    Versicherungssumme_20 = v("Versicherungssumme_20");
    Versicherungssumme_50 = v("Versicherungssumme_50");
    Nachlass_SB_150 = v("Nachlass_SB_150");
    Nachlass_SB_500 = v("Nachlass_SB_500");
    Nachlass_Vorschadenfreiheit_Prozent = v("Nachlass_Vorschadenfreiheit_Prozent");
    Opferhilfe = v("Opferhilfe");
    Forderungsausfall = v("Forderungsausfall");
    BestLeistung_5 = v("BestLeistung_5");
    BestLeistung_10 = v("BestLeistung_10");
    BestLeistung_20 = v("BestLeistung_20");
    BestLeistung_50 = v("BestLeistung_50");
}

const TWDLeistungBeitrag* Tdm_haftpflichttarif::Beitragssatz(int pTarif) const
{
    // The range test has to come first because pTarif is the index into m_geladen. The flag
    // separates a record that merely exists, with all rates 0, from one filled by the server.
    if (!GueltigerTarif(pTarif) || !m_geladen[size_t(pTarif)])
        return nullptr;
    return LeistungBeitrag[size_t(pTarif)].get();
}

bool Tdm_haftpflichttarif::LoadLeistungenBeitrag(TDateTime pDatum, qint64 pTarifID, int pVariante)
{
    // Without a variant nothing is requested: the result is false without a message, and the rates
    // stay.
    if (pVariante == 0)
        return false;
    const qint64 tarifID = pTarifID == 0 ? StandardTarifID : pTarifID;
    if (tarifID <= 0)
        return false;
    try {
        // Both sources are called inside the try, so a failure of either ends in the message below
        // and not in the caller.
        DataSetListPtr list = PraemienSource ? PraemienSource(pDatum, tarifID, pVariante)
                                             : Server().GetPraemien(Modul(), pDatum, tarifID, pVariante);
        if (!list)
            throw DataError(QStringLiteral("Der Server hat keine Prämien geliefert."));
        MemTable& p = list->tableByName(QStringLiteral("Praemien"));
        // Read into copies first: a broken row leaves the records as they were.
        std::array<TWDLeistungBeitrag, 4> saetze;
        std::array<bool, 4> neu{};
        for (p.first(); !p.eof(); p.next()) {
            const Field& tarif = F(p, "Tarif");
            if (tarif.isNull())
                continue;
            // Read as a 64-bit number and range-checked before it becomes an index.
            const qint64 t = tarif.asLargeInt();
            if (t < 1 || t > 3)
                continue;
            // If the list holds two rows for one Tarif, the later row wins, since it overwrites
            // every rate of the copy.
            saetze[size_t(t)].LoadFromRow(p);
            neu[size_t(t)] = true;
        }
        // A tariff missing from the answer keeps the rates it had.
        for (int t = 1; t <= 3; ++t) {
            // The copies are taken over only after the whole list was read, so an error in the
            // last row cannot leave new rates beside old ones.
            if (!neu[size_t(t)])
                continue;
            if (!LeistungBeitrag[size_t(t)])
                LeistungBeitrag[size_t(t)] = std::make_unique<TWDLeistungBeitrag>();
            *LeistungBeitrag[size_t(t)] = saetze[size_t(t)];
            // The mark stays set when a later load fails, so the row is then still priced with the
            // earlier rates.
            m_geladen[size_t(t)] = true;
        }
        return true;
    } catch (const std::exception& e) {
        // The records keep the rates they had; the premium is calculated from them.
        NotifyMessage(QStringLiteral("Fehler beim Laden der Prämien: ") + ErrorText(e));
        return false;
    }
}

bool Tdm_haftpflichttarif::PraemieBerechenbar(QString& grund) const
{
    // The first failing check fills grund and ends the test; on success grund is not touched. The
    // conditions match those in CalcLeistungen and have to change together with them, or a row
    // without a premium would pass here.
    if (!HatZeile(q_leistungen)) {
        grund = QStringLiteral("Es sind keine Leistungen erfasst. Ohne Leistungen kann der Beitrag nicht berechnet und "
                               "der Antrag nicht übermittelt werden!");
        return false;
    }
    if (!F(q_leistungen, "Typ_Privat").asBoolean()) {
        grund = QStringLiteral("Die Privathaftpflicht ist nicht gewählt. Ohne sie kann der Beitrag nicht berechnet und "
                               "der Antrag nicht übermittelt werden!");
        return false;
    }
    const Field& tarif = F(q_leistungen, "Tarif");
    if (tarif.isNull() || !GueltigerTarif(tarif.asInteger())) {
        grund = QStringLiteral("Es ist kein gültiger Tarif (1 bis 3) gewählt. Ohne Tarif kann der Beitrag nicht "
                               "berechnet und der Antrag nicht übermittelt werden!");
        return false;
    }
    const Field& summe = F(q_leistungen, "Versicherungssumme");
    if (summe.isNull() || summe.asInteger() < 1 || summe.asInteger() > 4) {
        grund = QStringLiteral("Es ist keine gültige Versicherungssumme gewählt. Ohne Versicherungssumme kann der "
                               "Beitrag nicht berechnet und der Antrag nicht übermittelt werden!");
        return false;
    }
    // This check comes last because Beitragssatz also gives nullptr for an invalid tariff, which
    // would then be reported as missing rates.
    if (!Beitragssatz(tarif.asInteger())) {
        grund = QStringLiteral("Die Prämien konnten nicht geladen werden. Ohne Prämien kann der Beitrag nicht berechnet "
                               "und der Antrag nicht übermittelt werden!");
        return false;
    }
    return true;
}

void Tdm_haftpflichttarif::ClearPraemie(MemTable& ds)
{
    // The amounts become null, not 0, so "no premium" differs from a premium of zero. An amount
    // newly written by CalcLeistungen belongs in this list too, or an unpriced row would keep its
    // old value.
    for (const char* n :
         {"cVersicherungssummeBeitrag", "cVersicherungssummeBeitragNetto", "cOpferhilfeBeitrag", "cOpferhilfeBeitragNetto",
          "cForderungsausfallBeitrag", "cForderungsausfallBeitragNetto", "cBestLeistungsgarantieBeitrag",
          "cBestLeistungsgarantieBeitragNetto", "cVorschadenfreiheitBeitrag", "cVorschadenfreiheitBeitragNetto",
          "cSelbstbeteiligungBeitrag", "cSelbstbeteiligungBeitragNetto", "cDiffMindestbeitrag", "cJahresbruttobeitrag",
          "cJahresnettobeitrag", "cSteuer"}) {
        Field& f = F(ds, n);
        if (!f.isNull())
            f.clear();
    }
}

// ---------------------------------------------------------------------------------------
// Premium of the benefits row

void Tdm_haftpflichttarif::CalcLeistungen(MemTable& ds, bool pPost)
{
    FlagGuard guard(IsCalculatingLeistung, true);
    if (!HatZeile(ds))
        return;
    // Only a browsing row is switched to editing; a row already being inserted or edited goes on
    // in its state.
    if (ds.state() == TableState::Browse)
        ds.edit();

    // The application is optional: without it the age is not updated and no risk surcharge
    // applies.
    const bool antrag = HatZeile(q_antrag);
    if (antrag) {
        const Field& geburtsdatum = F(q_antrag, "geburtsdatum");
        if (!geburtsdatum.isNull())
            F(ds, "Alter").setAsInteger(Tdm_start::CalcAlter(geburtsdatum.asDateTime(), GetAenderungAbDatum(), true));
    }

    // Only the private liability is priced, with the rates of tariff 1 to 3 and a sum
    // choice 1 to 4. Anything else has no premium: nothing from zero rates, nothing read
    // beyond the rate records.
    const Field& tarifField = F(ds, "Tarif");
    // A missing private liability, an empty tariff and missing rates all end as nullptr and so
    // share one way out.
    const TWDLeistungBeitrag* r =
        F(ds, "Typ_Privat").asBoolean() && !tarifField.isNull() ? Beitragssatz(tarifField.asInteger()) : nullptr;
    const Field& summeField = F(ds, "Versicherungssumme");
    const int summe = summeField.isNull() ? 0 : summeField.asInteger();
    if (!r || summe < 1 || summe > 4) {
        ClearPraemie(ds);
        if (pPost)
            ds.post();
        return;
    }
    // From here g carries the running gross amount and each step works on what the previous one
    // left. Example: base 60 and an option of 12 give 72; 10 % no-claims discount takes off 7.20,
    // leaving 64.80; 20 % deductible discount takes off 12.96, leaving 51.84; a risk surcharge of
    // 25 % makes it 64.80. Swapping steps changes the partial amounts stored in the row.
    auto set = [&ds](const char* n, double v) { F(ds, n).setAsFloat(v); };

    // Base premium of the sum.
    double g = r->Versicherungssumme(summe);
    set("cVersicherungssummeBeitrag", g);
    set("cVersicherungssummeBeitragNetto", g / kSteuerFaktor);

    // Options with an amount of their own.
    auto option = [&](const char* wahl, double rate, const char* betrag, const char* netto) {
        // A chosen option without a rate is stored as 0, like one that was not chosen.
        if (F(ds, wahl).asBoolean() && rate > 0) {
            const double b = R(rate);
            set(betrag, b);
            set(netto, R(b / kSteuerFaktor));
            // g is captured by reference, so every call raises the total. All options have to be
            // added before the no-claims discount, which is a percentage of this sum.
            g += b;
        } else {
            set(betrag, 0);
            set(netto, 0);
        }
    };
    option("Opferhilfe", r->Opferhilfe, "cOpferhilfeBeitrag", "cOpferhilfeBeitragNetto");
    option("Forderungsausfall", r->Forderungsausfall, "cForderungsausfallBeitrag", "cForderungsausfallBeitragNetto");
    // The best-performance guarantee by the sum; no rate, no amount (net included).
    option("BestLeistungsgarantie", r->BestLeistung(summe), "cBestLeistungsgarantieBeitrag",
           "cBestLeistungsgarantieBeitragNetto");

    // No-claims discount on the base premium with the options.
    const double pVorschaden = r->Nachlass_Vorschadenfreiheit_Prozent;
    if (F(ds, "Vorschadenfreiheit").asBoolean() && pVorschaden > 0) {
        // The discount is stored as a negative amount and therefore added: 10 % of 72 gives -7.20.
        const double v = R(pVorschaden / 100 * g * -1);
        set("cVorschadenfreiheitBeitrag", v);
        set("cVorschadenfreiheitBeitragNetto", R(v / kSteuerFaktor));
        g += v;
    } else {
        set("cVorschadenfreiheitBeitrag", 0);
        set("cVorschadenfreiheitBeitragNetto", 0);
    }

    // Deductible discount on the amount after the no-claims discount.
    double sb = 0;
    const Field& sbWahl = F(ds, "Selbstbeteiligung");
    // Choice 2 takes the first rate and choice 3 the second, both as percentages; an empty field
    // or another choice leaves the discount at 0.
    if (!sbWahl.isNull() && sbWahl.asInteger() == 2)
        sb = r->Nachlass_SB_150 / 100 * g * -1;
    else if (!sbWahl.isNull() && sbWahl.asInteger() == 3)
        sb = r->Nachlass_SB_500 / 100 * g * -1;
    // Rounded before it is stored and added, so the total contains exactly the amount shown.
    sb = R(sb);
    set("cSelbstbeteiligungBeitrag", sb);
    set("cSelbstbeteiligungBeitragNetto", R(sb / kSteuerFaktor));
    g += sb;

    set("cDiffMindestbeitrag", 0);

    // Risk surcharge in percent of the application.
    const double zuschlag = antrag ? F(q_antrag, "Risikozuschlag").asFloat() : 0.0;
    // The surcharge has no field of its own, so with one set the partial amounts do not add up to
    // cJahresbruttobeitrag.
    if (zuschlag != 0)
        g = (zuschlag + 100) / 100 * g;

    // Net is taken from the unrounded amount, and the tax is the difference of the two rounded
    // values, so net and tax add up to gross. Example: 119 gives net 100 and tax 19.
    const double brutto = R(g);
    const double netto = R(g / kSteuerFaktor);
    set("cJahresbruttobeitrag", brutto);
    set("cJahresnettobeitrag", netto);
    set("cSteuer", R(brutto - netto));
    if (pPost)
        ds.post();
}

// ---------------------------------------------------------------------------------------
// Totals of the application

QString Tdm_haftpflichttarif::GetListennummer(TDateTime pDate) const
{
    int y, m, d;
    DecodeDate(pDate, y, m, d);
    // The day does not matter. October 2023 gives 0 + 10 - 9 = 1 and January 2024 gives 12 + 1 - 9
    // = 4; months before October 2023 give 0 or less.
    return QString::number(12 * (y - 2023) + m - 9);
}

void Tdm_haftpflichttarif::CalcAntrag(MemTable& ds)
{
    FlagGuard guard(IsCalculatingAntrag, true);
    if (!HatZeile(ds))
        return;
    EnsureEditing(ds);
    CalcAntragVertragsdaten(ds);
    const TDateTime d = GetAenderungAbDatum();
    auto set = [&ds](const char* n, double v) { F(ds, n).setAsFloat(v); };
    auto get = [&ds](const char* n) { return F(ds, n).asFloat(); };

    // All four totals are filled whatever frequency is chosen. An annual amount of 120 gives 61.80
    // half-yearly, 31.50 quarterly and 10.70 monthly.
    const double y = HatZeile(q_leistungen) ? F(q_leistungen, "cJahresbruttobeitrag").asFloat() : 0.0;
    set("GesamtsummeJahr", R(y));
    set("GesamtsummeHalbjahr", R(y / 2 * 1.03));
    set("GesamtsummeVierteljahr", R(y / 4 * 1.05));
    set("GesamtsummeMonatlich", R(y / 12 * 1.07));

    const int zahlweise = F(ds, "Zahlweise").asInteger();
    const int n = Perioden(zahlweise);
    // An unknown frequency skips this block, which also keeps the index below in range. For 120
    // paid monthly the block stores an instalment of 10.70 and a Ratenzuschlag of 10 * 0.07 =
    // 0.70.
    if (n > 0) {
        // Zahlweise itself is the index, so the order has to follow the cases of Perioden.
        static const char* const summe[] = {"", "GesamtsummeJahr", "GesamtsummeHalbjahr", "GesamtsummeVierteljahr",
                                            "GesamtsummeMonatlich"};
        set("GesamtsummeZahlweise", get(summe[zahlweise]));
        set("BruttoZahlweise", get("GesamtsummeZahlweise"));
        set("Ratenzuschlag", zahlweise == 1 ? 0.0 : y / n * (Ratenfaktor(zahlweise) - 1));
    }
    set("RatenzuschlagNetto", get("Ratenzuschlag") / kSteuerFaktor);
    const double rate = get("GesamtsummeZahlweise");
    // The year's total of the instalments, surcharge included: 12 * 10.70 = 128.40 for an annual
    // premium of 120.
    const double jahresbetrag = rate * n;
    set("NettoZahlweise", R(rate / kSteuerFaktor));

    // First premium.
    const double manuell = get("ErstbeitragManuell");
    // A manual amount other than 0 replaces the calculated one as it stands; neither fees nor
    // Guthaben are applied to it.
    if (manuell != 0) {
        set("Erstbeitrag", manuell);
    } else {
        // The credit is deducted before the net amount is formed, while the two fees below enter
        // the gross amount only.
        const double e = Tdm_start::CalcErstebeitrag(jahresbetrag, d, ds) - get("Guthaben");
        set("Erstbeitrag_Netto", R(e / kSteuerFaktor));
        double erst = R(get("AusfertigungGebuehr") + e + get("SonstigeGebuehren"));
        // A remainder of one cent either way counts as nothing to pay. The tiny allowance keeps
        // 0.01 inside the limit despite binary rounding.
        if (std::fabs(erst) <= 0.01 + 1e-9)
            erst = 0;
        set("Erstbeitrag", erst);
    }
    // Adds one more instalment on top of the first premium, a manual one included, so it has to
    // follow both branches.
    if (GetErweiterterErstbeitrag()) {
        set("Erstbeitrag", get("Erstbeitrag") + rate);
        set("Erstbeitrag_Netto", get("Erstbeitrag_Netto") + get("NettoZahlweise"));
    }
    set("Steuer", R(get("BruttoZahlweise") - get("NettoZahlweise")));

    // Guthaben_Netto is formed after this call, from the credit the call leaves in the row.
    Tdm_start::CalcGuthaben(ds);
    set("Guthaben_Netto", get("Guthaben") / kSteuerFaktor);
}

}  // namespace zl24
