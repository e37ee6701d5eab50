// Rates, per-person premium, totals, dynamic increase, target premium, risk groups and
// member numbers of the accident data module.
#include "tariffs/d_unfalltarif.h"

#include "base/d_start.h"
#include "platform/format/format.h"
#include "platform/system/messages.h"
#include "tariffs/d_unfalltarif_util.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zl24 {

using namespace unfall;

namespace {

// A column the row does not have gives 0.0 instead of an error, so the callers can read it without
// checking first.
double ColFloat(const MemTable& t, const char* name)
{
    const Field* f = t.findField(QLatin1String(name));
    return f ? f->asFloat() : 0.0;
}

// A missing column and a null both give 0. Other values are read as a float and rounded to the
// nearest whole number, so 249.6 becomes 250 rather than 249.
int ColInt(const MemTable& t, const char* name)
{
    const Field* f = t.findField(QLatin1String(name));
    if (!f || f->isNull())
        return 0;
    return int(std::llround(f->asFloat()));
}

// Maxima come in EUR and are kept in the unit of the benefit field.
int ColMax(const MemTable& t, const char* name, double unit)
{
    // An amount of 150000 with unit 1000 becomes 150, which can be compared directly with a sum
    // field that counts in thousands.
    return int(RoundBankers(ColFloat(t, name) / unit));
}

int I(const MemTable& t, const char* name)
{
    return F(t, name).asInteger();
}

// Contracts that begin on this day or later keep their progression beyond age 73. Both
// IstProgressionAltersgesperrt and CheckProgression compare with it, so pricing and display follow
// the same date.
const TDateTime kStichtagProgression = EncodeDate(2022, 7, 1);

// Two nulls count as equal, and a null differs from a value. The rest is compared as numbers, so
// this is unsuitable for texts: two texts that are not numbers both convert to 0 and would look
// the same.
bool SameValue(const QVariant& a, const QVariant& b)
{
    const bool na = !a.isValid() || a.isNull();
    const bool nb = !b.isValid() || b.isNull();
    if (na || nb)
        return na == nb;
    return a.toDouble() == b.toDouble();
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Rate records

void TLeistungBeitrag::LoadFromRow(const MemTable& t)
{
    // A column name that does not match the row gives 0 without a message, so changing the
    // spelling of a name here would silently drop that rate or maximum.
    GrundsummeML90 = ColFloat(t, "Grundsumme_ML90");
    GrundsummeML225 = ColFloat(t, "Grundsumme_ML225");
    GrundsummeML350 = ColFloat(t, "Grundsumme_ML350");
    GrundsummeML500 = ColFloat(t, "Grundsumme_ML500");
    GrundsummeOhneProgression = ColFloat(t, "Grundsumme_Ohne_Progression");
    Unfalltod = ColFloat(t, "Unfall_Tod");
    UnfallKrankenhaustagesgeld = ColFloat(t, "Unfall_Krankenhaustagesgeld");
    ErweiterteUebergangsleistung = ColFloat(t, "Erweiterte_Uebergangsleistung");
    Schulausfallgeld = ColFloat(t, "Schulausfallgeld");
    UnfallrenteEinfach = ColFloat(t, "Unfall_Rente_Einfach");
    UnfallrenteDoppelt = ColFloat(t, "Unfall_Rente_Doppelt");
    Knochenbruchklausel = ColFloat(t, "Knochenbruchklausel");
    EinmalzahlungSchwereErkrankungen = ColFloat(t, "Einmalzahlung_schwere_Erkrankungen");
    Familienhilfe = ColFloat(t, "Familienhilfe");
    RehaManagement = ColFloat(t, "Reha_Management");
    KosmetischeOperationen5000 = ColFloat(t, "Kosmetische_Operationen_5000_EUR");
    KosmetischeOperationenKostenfreiBis = ColInt(t, "Kosmetische_Operationen_Kostenfei_Bis_EUR");
    KosmetischeOperationenKostenfreiBisPremium = ColInt(t, "Kosmetische_Operationen_Kostenfei_Bis_EUR_Premium");
    KosmetischeOperationenWeitere5000 = ColFloat(t, "Kosmetische_Operationen_Je_Weitere_5000_EUR");
    Oberschenkelhaltsbruch = ColFloat(t, "Oberschenkelhalsbruch");
    AmbulanteHilfeleistung = ColFloat(t, "Ambulante_Hilfeleistung");
    SorglosPaket = ColFloat(t, "SorglosPaket");
    Kurkostenbeihilfe = ColInt(t, "Kurkostenbeihilfe");
    ProzentVerbesserteGliedertaxe = ColFloat(t, "Prozent_Verbesserte_Gliedertaxe");
    ProzentVerbesserteGliedertaxe_XL = ColFloat(t, "Prozent_Gliedertaxe_XL");
    ProzentVerbesserteGliedertaxe_XXL = ColFloat(t, "Prozent_Gliedertaxe_XXL");
    ProzentBeitragsbefreiungArbeitslosigkeit = ColFloat(t, "Prozent_Beitragsbefreiung_Arbeitslosigkeit");
    BeitragsbefreiungArbeitslosigkeitBisMonate = ColInt(t, "Beitragsbefreiung_Arbeitslosigkeit_Monate");
    BeitragsbefreiungArbeitslosigkeitBisMonatePremium = ColInt(t, "Beitragsbefreiung_Arbeitslosigkeit_Monate_Premium");
    ProzentZusatzpaketPremium = ColFloat(t, "Prozent_Zusatzpaket_Premium");
    MaxKrankenhaustagesgeld = ColInt(t, "MaxKrankenhaustagesgeld");
    // The unit must match the factor CalcLeistungenRow uses for the same benefit: the pension
    // counts in hundreds of EUR, death, transition benefit and invalidity sums in thousands. The
    // daily hospital allowance above is kept unscaled because its field is multiplied directly by
    // its rate.
    MaxUnfallrente = ColMax(t, "MaxUnfallrente", 100.0);
    MaxUnfalltod = ColMax(t, "MaxUnfalltod", 1000.0);
    MaxUebergangsleistung = ColMax(t, "MaxUebergangsleistung", 1000.0);
    MaxGrundsummeML90 = ColMax(t, "MaxGrundsumme_ML90", 1000.0);
    MaxGrundsummeML225 = ColMax(t, "MaxGrundsumme_ML225", 1000.0);
    MaxGrundsummeML350 = ColMax(t, "MaxGrundsumme_ML350", 1000.0);
    MaxGrundsummeML500 = ColMax(t, "MaxGrundsumme_ML500", 1000.0);
    MaxGrundsummeOhneProgression = ColMax(t, "MaxGrundsumme_Ohne_Progression", 1000.0);
    const Field* postfix = t.findField(QStringLiteral("PostfixVariante"));
    PostfixVariante = postfix ? postfix->asString() : QString();
}

// Replaces the rates in LeistungBeitrag but prices nobody. Amounts already stored in the person
// rows stay as they are until RefreshAll or another calculation runs. The result is false only
// when an exception was caught.
bool Tdm_unfalltarif::LoadLeistungenBeitrag(TDateTime pDatum, qint64 pTarifID, int pVariante)
{
    // A group the answer does not deliver keeps the rates it has (an answer with no rows
    // keeps them all and still succeeds), and a failed load keeps them all. A group that
    // never had rates from the server has only the zeros it started with: rather than
    // price its persons at 0 EUR and cut their sums to maxima of 0, it counts as without
    // rates once rates have been asked for.
    m_ratenAngefragt = true;
    try {
        qint64 tarif = pTarifID;
        // Tariff 0 asks for the tariff to be derived from the Ausfertigungsgrund. A null or
        // negative reason, a lookup without a result and a looked-up 0 all end at tariff 1, so 0
        // is not passed on to the source.
        if (tarif == 0) {
            tarif = 1;
            const Field& grund = F(Formulardaten, "Ausfertigungsgrund");
            if (!grund.isNull() && grund.asInteger() >= 0) {
                const QVariant t = Start().lut_Ausfertigungsgrund.lookup(QStringLiteral("ID"), QVariant(grund.asInteger()),
                                                                         QStringLiteral("Tarif"));
                if (t.isValid() && !t.isNull())
                    tarif = t.toLongLong() == 0 ? 1 : t.toLongLong();
            }
        }
        // A PraemienSource that has been set takes the place of the server call and gets the same
        // date, tariff and variant.
        DataSetListPtr list = PraemienSource ? PraemienSource(pDatum, tarif, pVariante)
                                             : Server().GetPraemien(mtRN24, pDatum, tarif, pVariante);
        // An absent list has no rows; an answer without rows for groups 1 to 5 leaves all
        // rates as they are and is no failure.
        MemTable* praemien = list ? list->findTable(QStringLiteral("Praemien")) : nullptr;
        // Read into copies first: a broken row leaves every group's rates as they were.
        std::array<TLeistungBeitrag, 5> saetze;
        std::array<bool, 5> geliefert{};
        if (praemien) {
            if (!praemien->active())
                praemien->open();
            for (praemien->first(); !praemien->eof(); praemien->next()) {
                // A row without GG_ID reads as group 0 and is skipped like every other number
                // outside 1 to 5, which also keeps the index gg - 1 inside the arrays. If a group
                // comes twice, the later row wins.
                const int gg = ColInt(*praemien, "GG_ID");
                if (gg < 1 || gg > 5)
                    continue;
                saetze[size_t(gg - 1)].LoadFromRow(*praemien);
                geliefert[size_t(gg - 1)] = true;
            }
        }
        // The live rates are touched only after the last row has been read. m_gruppeGeliefert is
        // set but not reset here, so a group delivered once still counts as loaded when a later
        // answer leaves it out.
        for (size_t i = 0; i < 5; ++i) {
            if (!geliefert[i])
                continue;
            LeistungBeitrag[i] = saetze[i];
            m_gruppeGeliefert[i] = true;
        }
        return true;
    } catch (const DataError& e) {
        // DataError has its own handler so that the user sees its message() text instead of
        // what().
        Message(QStringLiteral("Fehler beim Laden der Prämien: ") + e.message());
    } catch (const std::exception& e) {
        Message(QStringLiteral("Fehler beim Laden der Prämien: ") + QString::fromUtf8(e.what()));
    }
    return false;
}

// Before the first load request groups 1 to 5 all pass, and pricing uses the values the rates
// started with. After it, a group passes only once it has been delivered. Callers rely on the
// range check too: they index LeistungBeitrag with pGruppe - 1 right after it.
bool Tdm_unfalltarif::LeistungenBeitragGeladen(int pGruppe) const
{
    return pGruppe >= 1 && pGruppe <= 5 && (!m_ratenAngefragt || m_gruppeGeliefert[size_t(pGruppe - 1)]);
}

// Without an application date the rates of the current day apply. CreateAuftragsnummer writes this
// field, so it can move the rate date.
TDateTime Tdm_unfalltarif::RatenDatum() const
{
    const Field& datum = F(Formulardaten, "AntragDatum");
    return datum.isNull() ? Date() : datum.asDateTime();
}

// ---------------------------------------------------------------------------------------
// Maxima and benefit kinds (current person)

namespace {
// Returned in the unit of the asked field, so for a sum in thousands it stands for 1,000,000
// thousand EUR. It is an ordinary number, which lets callers cap and compare without a special
// case.
constexpr int kOhneGrenze = 1000000;
}

// Without the rates of the person's group its maxima are not known (they are not 0): a
// typed sum stays as it is, and the person is not priced until rates load.
#define UNFALL_RATE_OR_UNLIMITED()                                                   \
    const int g = I(Personendaten, "gefahrengruppe");                                \
    if (I(Personendaten, "Deakt_MaxGrenzen") != 0 || !LeistungenBeitragGeladen(g))   \
        return kOhneGrenze;                                                          \
    const TLeistungBeitrag& R = LeistungBeitrag[g - 1]

// A delivered maximum of 0 is returned as 0 here, so CalcDynamisierung would cut the allowance to
// nothing. GetMaxUebergangsleistung treats a 0 differently.
int Tdm_unfalltarif::GetMaxKrankenhaustagesgeld()
{
    UNFALL_RATE_OR_UNLIMITED();
    return R.MaxKrankenhaustagesgeld;
}

// Here a maximum of 0 or less means that no limit was delivered, and the large number is returned
// instead.
int Tdm_unfalltarif::GetMaxUebergangsleistung()
{
    UNFALL_RATE_OR_UNLIMITED();
    return R.MaxUebergangsleistung > 0 ? R.MaxUebergangsleistung : kOhneGrenze;
}

int Tdm_unfalltarif::GetMaxUnfallrente()
{
    UNFALL_RATE_OR_UNLIMITED();
    return R.MaxUnfallrente;
}

int Tdm_unfalltarif::GetMaxUnfalltod()
{
    UNFALL_RATE_OR_UNLIMITED();
    return R.MaxUnfalltod;
}

// The limit depends on the progression of the current person, so a sum that was allowed before a
// change of progression can exceed the limit afterwards.
int Tdm_unfalltarif::GetMaxGrundinvaliditaet()
{
    UNFALL_RATE_OR_UNLIMITED();
    switch (I(Personendaten, "progression")) {
    case 0:
        return R.MaxGrundsummeOhneProgression;
    case 1:
        return R.MaxGrundsummeML90;
    case 2:
        return R.MaxGrundsummeML225;
    case 3:
        return R.MaxGrundsummeML350;
    case 4:
        return R.MaxGrundsummeML500;
    // A progression code outside 0 to 4 has no maximum of its own and is left unlimited.
    default:
        return kOhneGrenze;
    }
}

#undef UNFALL_RATE_OR_UNLIMITED

namespace {

// True for a person in groups 1 to 3 whose invalidity sum is 0. Groups 4 and 5 are not treated
// this way, even with a sum of 0.
bool EinzelAbschlussVon(const MemTable& p)
{
    const int g = I(p, "gefahrengruppe");
    return g >= 1 && g <= 3 && I(p, "grundinvaliditaet") == 0;
}

// Answers two different questions. With false it tells whether at least one of the listed benefits
// is chosen, with true whether at least one of them is still unset. The two results are not
// opposites: a person with some of the benefits gives true both times.
bool NotUnfallLeistungsartVon(const MemTable& p, bool pPruefeAufNull)
{
    // kosmetischeOperationen uses -1 for not chosen, and 0 is already a chosen level. That is why
    // it is tested with >= 0 while the amounts beside it are tested with > 0.
    if (!pPruefeAufNull)
        return I(p, "khtg") > 0 || I(p, "uebergangsleistung") > 0 || I(p, "KindSchulausfallgeld") > 0 ||
               I(p, "RowOberschenkelhalsbruch") > 0 || I(p, "knochenbruchklausel") != 0 || I(p, "Familienhilfe") != 0 ||
               I(p, "RehaManagement") != 0 || I(p, "AmbulanteHilfeleistung") != 0 || I(p, "kosmetischeOperationen") >= 0 ||
               I(p, "einmalzahlungErkrankung") > 0;
    const bool alleGesetzt = I(p, "khtg") != 0 && I(p, "uebergangsleistung") != 0 && I(p, "KindSchulausfallgeld") != 0 &&
                             I(p, "RowOberschenkelhalsbruch") != 0 && I(p, "knochenbruchklausel") != 0 &&
                             I(p, "Familienhilfe") != 0 && I(p, "RehaManagement") != 0 &&
                             I(p, "AmbulanteHilfeleistung") != 0 && I(p, "kosmetischeOperationen") != -1 &&
                             I(p, "einmalzahlungErkrankung") != 0;
    return !alleGesetzt;
}

}  // namespace

// The two public checks look at the current row of Personendaten. CalcLeistungenRow uses the free
// functions instead, because it must judge the table it was handed.
bool Tdm_unfalltarif::IsEinzelAbschluss()
{
    return EinzelAbschlussVon(Personendaten);
}

bool Tdm_unfalltarif::IsNotUnfallLeistungsart(bool pPruefeAufNull)
{
    return NotUnfallLeistungsartVon(Personendaten, pPruefeAufNull);
}

// At age 74 a contract that began on 30 June 2022 is locked and one that began on 1 July 2022 is
// not. Switched-off age rules lift the lock, and an unknown age of -1 does not trigger it.
bool Tdm_unfalltarif::IstProgressionAltersgesperrt(int alter, bool altersregelnAus) const
{
    return alter > 73 && !altersregelnAus && F(Formulardaten, "vertragsbeginn").asDateTime() < kStichtagProgression;
}

Tdm_unfalltarif::Progression Tdm_unfalltarif::GetProgression(int gruppe, int progression, int alter,
                                                            bool altersregelnAus, bool einzelAbschluss) const
{
    Progression p;
    // All four conditions must hold. Groups 4 and 5 get a progression only with the age rules
    // switched off, and a person without an invalidity sum in groups 1 to 3 gets none. If one
    // fails, the factor stays at the value Progression is declared with.
    p.applies = !IstProgressionAltersgesperrt(alter, altersregelnAus) && !einzelAbschluss &&
                (gruppe < 4 || altersregelnAus) && progression != 0;
    if (!p.applies)
        return p;
    switch (progression) {
    case 1:
        // For progression 1 the factor falls from 2.0 to 1.0 at age 65. An unknown age of -1
        // counts as young here and gets 2.0.
        p.factor = alter <= 64 ? 2.0 : 1.0;
        break;
    case 2:
        p.factor = 2.25;
        break;
    case 3:
        p.factor = 3.5;
        break;
    case 4:
        p.factor = 5.0;
        break;
    default:
        p.factor = 1.0;
        break;
    }
    return p;
}

// The age is taken on the date the change takes effect, not today, so a future change is judged by
// the age reached then. Without a birth date the result is -1, which GetGefahrenGruppe turns into
// group 0. The const_cast is needed because GetAenderungAbDatum cannot be called on a const
// object.
int Tdm_unfalltarif::GetAlterPerson(bool exakt) const
{
    const Field& geb = F(Personendaten, "Geburtsdatum");
    if (geb.isNull())
        return -1;
    return Tdm_start::CalcAlter(geb.asDateTime(), const_cast<Tdm_unfalltarif*>(this)->GetAenderungAbDatum(), exakt);
}

// Lets the UseExactAlter mark of the current person decide how the age is counted.
int Tdm_unfalltarif::GetAlterPerson() const
{
    return GetAlterPerson(F(Personendaten, "UseExactAlter").asBoolean());
}

// ---------------------------------------------------------------------------------------
// Per-person premium

void Tdm_unfalltarif::CalcLeistungen(MemTable& ds, bool /*pPost*/)
{
    const int g = I(ds, "gefahrengruppe");
    // A row with a group outside 1 to 5 is left exactly as it is: it is not put into edit mode and
    // its old amounts stay.
    if (g < 1 || g > 5)
        return;
    // The row is put into edit mode here but not posted. Callers post it themselves, or leave it
    // open as RecalcCurrentPerson does while the user is typing.
    EnsureEditing(ds);
    CalcFieldsOff calc(ds);
    CalcLeistungenRow(ds);
}

// Prices one row that is already in edit mode. It first settles the minimum sum, age, progression
// and surcharge factors, then writes one amount per benefit through put, and last stores their
// sum. Group, age and benefits come from ds, while contract-wide settings come from Formulardaten.
void Tdm_unfalltarif::CalcLeistungenRow(MemTable& ds)
{
    const int g = I(ds, "gefahrengruppe");
    // Jahresbrutto is cleared to null instead of being set to 0, so an unpriced person can be told
    // from one who costs nothing. The single benefit amounts keep their last values.
    if (!LeistungenBeitragGeladen(g)) {
        // Without the rates of this group nothing is priced.
        F(ds, "Jahresbrutto").clear();
        return;
    }
    const TLeistungBeitrag& R = LeistungBeitrag[g - 1];
    const bool A = I(ds, "Deakt_AlterDynamisierung") != 0;
    const int v = I(ds, "ZusatzpaketPremium");
    // Marks groups 4 and 5 under normal age rules. Several benefits below are not priced for them,
    // and the switch Deakt_AlterDynamisierung opens those benefits again.
    const bool g45OhneA = (g == 4 || g == 5) && !A;

    // Minimum invalidity when other benefits need the accident core.
    if (!EinzelAbschlussVon(ds) && NotUnfallLeistungsartVon(ds, false)) {
        Field& inv = F(ds, "grundinvaliditaet");
        // The raise to 10, meaning 10000 EUR, reaches only groups 4 and 5, because a zero sum in
        // groups 1 to 3 already makes EinzelAbschlussVon true. A null sum stays null. As the field
        // itself is changed, the person keeps the higher sum afterwards.
        if (!inv.isNull() && inv.asInteger() == 0) {
            inv.setAsInteger(10);
            F(ds, "verbessGliedertaxe").setAsInteger(0);
            if (I(ds, "kosmetischeOperationen") == -1)
                F(ds, "kosmetischeOperationen").setAsInteger(0);
        }
    }
    const bool einzel = EinzelAbschlussVon(ds);
    int alter = -1;
    // Follows the same rule as GetAlterPerson but reads ds, so the age belongs to the row being
    // priced.
    if (!F(ds, "Geburtsdatum").isNull())
        alter = Tdm_start::CalcAlter(F(ds, "Geburtsdatum").asDateTime(), GetAenderungAbDatum(),
                                     F(ds, "UseExactAlter").asBoolean());
    const int progression = I(ds, "progression");
    const Progression prog = GetProgression(g, progression, alter, A, einzel);
    const double P = prog.factor;

    F(ds, "Kurkostenbeihilfe").setAsFloat(1);
    F(ds, "Bergung").setAsInteger(1);

    // The four factors start at 1.0 and are multiplied, not added. With a 20 percent Gliedertaxe
    // surcharge and Tarifart 2, H is 1.2 * 0.75 = 0.9, so a base amount of 100 is stored as 90.
    double E = 1.0, W = 1.0, Z = 1.0, T = 1.0;
    const int verbess = I(ds, "verbessGliedertaxe");
    if (verbess != 0) {
        // The older cover-note surcharge replaces the percentage of levels 1 to 3 whenever it is
        // marked. A level the branches do not know adds nothing.
        if (I(ds, "pol_abw_leistung_verbessGliedertaxeAlt") != 0)
            E = 1.0 + DeckungsnotezuschlagVerbesserteGliedertaxeAlt / 100.0;
        else if (verbess == 1)
            E = 1.0 + R.ProzentVerbesserteGliedertaxe / 100.0;
        else if (verbess == 2)
            E = 1.0 + R.ProzentVerbesserteGliedertaxe_XL / 100.0;
        else if (verbess == 3)
            E = 1.0 + R.ProzentVerbesserteGliedertaxe_XXL / 100.0;
    }
    if (I(Formulardaten, "BeitragsbefreieungArbeitslosigkeit") != 0)
        W = 1.0 + R.ProzentBeitragsbefreiungArbeitslosigkeit / 100.0;
    // Variants 1 and 4 carry the premium package surcharge. It applies to groups 1 to 3, or to
    // every group once the age rules are switched off.
    if ((g < 4 || A) && (v == 1 || v == 4))
        Z = 1.0 + R.ProzentZusatzpaketPremium / 100.0;
    if (I(Formulardaten, "Tarifart") == 2)
        T = 0.75;
    const double H = E * W * Z * T;

    double J = 0.0;
    // Each benefit is multiplied by H, rounded to cents, stored and added to J, so the yearly
    // total equals the sum of the stored lines. The older method skips the rounding. A benefit
    // that is not priced must still pass through here with 0.0, or the amount of an earlier
    // calculation would stay in its field.
    const auto put = [&](const char* field, double beitrag) {
        const double b = AltesRundungsverfahren ? beitrag * H : RoundCommercial(2, false, beitrag * H);
        F(ds, field).setAsFloat(b);
        J += b;
    };

    // Invalidity.
    {
        double beitrag = 0.0;
        const int inv = I(ds, "grundinvaliditaet");
        // The sum counts in thousands of EUR and the rate applies per 1000 EUR, so a sum of 100 at
        // a rate of 1.5 costs 150 before H. Group 5 pays nothing here under normal age rules.
        if ((A || g < 5) && inv > 0) {
            double rate;
            if (g < 4) {
                if (prog.applies) {
                    // This switch uses the progression code and not the factor, because at age 65
                    // and above progression 1 has factor 1.0 but is still charged at its own rate.
                    // An unknown code costs 0.
                    switch (progression) {
                    case 1: rate = R.GrundsummeML90; break;
                    case 2: rate = R.GrundsummeML225; break;
                    case 3: rate = R.GrundsummeML350; break;
                    case 4: rate = R.GrundsummeML500; break;
                    default: rate = 0.0; break;
                    }
                } else {
                    // When the progression does not apply, groups 1 to 3 pay the ML90 rate.
                    // GrundsummeOhneProgression is the rate of group 4, and of group 5 with the
                    // age rules off.
                    rate = R.GrundsummeML90;
                }
            } else {
                rate = R.GrundsummeOhneProgression;
            }
            beitrag = double(inv) * 1000.0 * rate / 1000.0;
        }
        put("grundinvaliditaetBetrag", beitrag);
    }
    // Full invalidity sum (no premium).
    {
        // Shows what full invalidity would pay. Under normal age rules group 4 gets the plain sum
        // and group 5 gets 0.
        const double S = double(I(ds, "grundinvaliditaet")) * 1000.0;
        double voll;
        if (g45OhneA)
            voll = g == 4 ? S : 0.0;
        else if (progression == 1)
            voll = P * S - S <= 150000.0 ? P * S : S + 150000.0;
        else
            voll = P * S;
        F(ds, "Vollinvaliditaet").setAsFloat(voll);
    }
    // The package needs variant 4 and a rate above 0. With the age rules off the mark on the
    // person is enough.
    put("SorglosPaketBetrag", (((R.SorglosPaket > 0 && v == 4) || A) && I(ds, "SorglosPaket") != 0) ? R.SorglosPaket : 0.0);
    {
        const int khtg = I(ds, "khtg");
        put("khtgBetrag", khtg > 0 ? double(khtg) * R.UnfallKrankenhaustagesgeld : 0.0);
    }
    {
        const int ueb = I(ds, "uebergangsleistung");
        put("uebergangsleistungBetrag",
            !g45OhneA && ueb > 0 ? double(ueb) * 1000.0 * R.ErweiterteUebergangsleistung / 1000.0 : 0.0);
    }
    {
        const int tod = I(ds, "unfalltod");
        put("unfalltodBetrag", tod > 0 ? double(tod) * 1000.0 * R.Unfalltod / 1000.0 : 0.0);
    }
    {
        const int rente = I(ds, "unfallrente");
        double rate = R.UnfallrenteEinfach;
        // The doubled pension is closed to groups 4 and 5 even with the age rules off, unlike the
        // benefits that test g45OhneA. They pay the simple rate although the mark may be set.
        if (g != 4 && g != 5 && I(ds, "unfallrenteVerdopplung") != 0)
            rate = R.UnfallrenteDoppelt;
        put("unfallrenteBetrag", rente > 0 ? double(rente) * 100.0 * rate / 100.0 : 0.0);
    }
    put("knochenbruchklauselBetrag", !g45OhneA && I(ds, "knochenbruchklausel") != 0 ? R.Knochenbruchklausel : 0.0);
    put("FamilienhilfeBetrag", !g45OhneA && I(ds, "Familienhilfe") != 0 ? R.Familienhilfe : 0.0);
    put("RehaManagementBetrag", I(ds, "RehaManagement") != 0 ? R.RehaManagement : 0.0);
    // Works the other way round from the lines above: this benefit belongs to groups 4 and 5, and
    // the younger groups get it only with the age rules off.
    put("AmbulanteHilfeleistungBetrag",
        (g == 4 || g == 5 || A) && I(ds, "AmbulanteHilfeleistung") != 0 ? R.AmbulanteHilfeleistung : 0.0);
    {
        const int kind = I(ds, "KindSchulausfallgeld");
        // The field counts in steps of 10 EUR and the rate is the price of one step, so 3 steps at
        // a rate of 2 cost 6.
        put("KindSchulausfallgeldBetrag",
            (A || g == 3) && kind > 0 ? double(kind) * 10.0 * (R.Schulausfallgeld / 10.0) : 0.0);
    }
    {
        const int ober = I(ds, "RowOberschenkelhalsbruch");
        // The field counts in hundreds of EUR and the rate covers 500 EUR. A value of 10 means
        // 1000 EUR and costs twice the rate.
        put("RowOberschenkelhalsbruchBetrag",
            (A || g == 4) && ober > 0 ? double(ober) * 100.0 / 500.0 * R.Oberschenkelhaltsbruch : 0.0);
    }
    {
        double beitrag = 0.0;
        const int k = I(ds, "kosmetischeOperationen");
        // Here j is the highest level that is still free. With 10000 EUR free it is 10000 / 5000 -
        // 1 = 1, so levels 0 and 1 cost nothing and level 3 costs two steps. With nothing free j
        // is -1, and level 0 already costs one step.
        if (k >= 0) {
            const double frei = v == 4 ? R.KosmetischeOperationenKostenfreiBisPremium : R.KosmetischeOperationenKostenfreiBis;
            const double j = frei / 5000.0 - 1.0;
            if (double(k) > j)
                beitrag = R.KosmetischeOperationenWeitere5000 * (double(k) - j);
        }
        put("kosmetischeOperationenBetrag", beitrag);
    }
    {
        const int n = I(ds, "einmalzahlungErkrankung");
        // The -1 that CheckSchwereErkrankungen writes for a benefit that is not offered must end
        // at 0 here, or it would lower the premium by one unit.
        put("einmalzahlungErkrankungBetrag",
            (g < 4 || A) && n >= 0 ? double(n) * R.EinmalzahlungSchwereErkrankungen : 0.0);
    }
    // Adding rounded amounts as binary fractions can leave a tiny remainder, which this second
    // rounding removes.
    F(ds, "Jahresbrutto").setAsFloat(AltesRundungsverfahren ? J : RoundCommercial(2, false, J));
}

// Reprices the current row while it is being edited and leaves it unposted. CalcLeistungen writes
// into that same row, so IsCalculatingLeistung stops a write from starting the calculation again.
// A row that is not in edit mode is left alone.
void Tdm_unfalltarif::RecalcCurrentPerson()
{
    MemTable& p = Personendaten;
    if (!IsCalculateValues || IsCalculatingLeistung || !IsEditing(p) || !p.autoCalcFields)
        return;
    FlagOn guard(IsCalculatingLeistung);
    CalcLeistungen(p);
}

// Needed after a change that affects every person, such as new rates or a different Tarifart.
// Inactive persons are priced as well; they are left out later, when SummeAllerPersonen adds up.
void Tdm_unfalltarif::RefreshAll()
{
    MemTable& p = Personendaten;
    p.checkBrowseMode();
    {
        ControlsOff controlsP(p);
        ControlsOff controlsA(Formulardaten);
        CalcFieldsOff calc(p);
        KeepCursor cursor(p);
        for (p.first(); !p.eof(); p.next()) {
            p.edit();
            {
                // The flag covers the calculation alone and is back to its former value before the
                // row is posted.
                FlagOn guard(IsCalculatingLeistung);
                CalcLeistungen(p);
            }
            p.post();
        }
    }
    // Runs after the block so that the cursor is back in place and all persons carry their new
    // premiums, which the totals read.
    RefreshAntrag();
}

void Tdm_unfalltarif::RefreshLeistungen()
{
    MemTable& p = Personendaten;
    if (!p.active() || (p.isEmpty() && !IsEditing(p)))
        return;
    EnsureEditing(p);
    {
        // The flag is first forced to false and then raised for the calculation alone. Whatever
        // value it had on entry returns before the post. With IsCalculateValues off the row is
        // posted without new prices.
        FlagOn guard(IsCalculatingLeistung, false);
        if (IsCalculateValues) {
            FlagOn calc(IsCalculatingLeistung);
            CalcLeistungen(p);
        }
    }
    p.post();
}

// ---------------------------------------------------------------------------------------
// Totals

double Tdm_unfalltarif::SummeAllerPersonen()
{
    MemTable& p = Personendaten;
    const int n = p.active() ? p.recordCount() : 0;
    // Summen gets one entry per row in row order, including a 0 for inactive persons, so its index
    // always matches the row number counted from 0.
    Summen.assign(size_t(n), 0.0);
    if (n == 0)
        return 0.0;
    const int brutto = F(p, "Jahresbrutto").index();
    const int inaktiv = F(p, "IstInaktiv").index();
    // A row in edit mode may hold a premium that is not in the stored rows yet, so its values come
    // from the fields. The other rows are read by index, which leaves the cursor where it is.
    const int current = p.state() == TableState::Edit ? p.recNo() - 1 : -1;
    double C = 0.0;
    for (int i = 0; i < n; ++i) {
        double wert;
        if (i == current)
            wert = I(p, "IstInaktiv") != 0 ? 0.0 : F(p, "Jahresbrutto").asFloat();
        else
            wert = p.rowValue(i, inaktiv).toLongLong() != 0 ? 0.0 : p.rowValue(i, brutto).toDouble();
        Summen[size_t(i)] = wert;
        // Each person is rounded before adding, so the total matches the premiums shown per
        // person. Summen keeps the value before this rounding.
        C += RoundCommercial(2, AltesRundungsverfahren, wert);
    }
    return C;
}

// A start on the first of a month gives exactly one year: 1 March 2024 ends on 28 February 2025.
// Any other day first runs to the end of its month, so 15 March 2024 ends on 31 March 2025.
// EndOfTheMonth is applied again after IncMonth because the target month can be longer.
TDateTime Tdm_unfalltarif::CalcVertragsende(TDateTime D)
{
    D = DateOf(D);
    if (DayOf(D) == 1)
        return DateOf(EndOfTheMonth(IncMonth(D - 1, 12)));
    return DateOf(EndOfTheMonth(IncMonth(DateOf(EndOfTheMonth(D)), 12)));
}

// Fills the totals of an application that is already in edit mode. The order matters: the contract
// end comes before its list number, the sum of all persons before the instalments, and the chosen
// instalment before the first premium. The persons must have been priced beforehand.
void Tdm_unfalltarif::CalcAntrag(MemTable& ds)
{
    const TDateTime D = GetAenderungAbDatum();
    CalcFieldsOff calc(ds);
    // Resubmission when the change lies in a later list than today.
    {
        // On 1 October 2017 the current list is 28, and a change from 2 October falls into list
        // 29, so the application is marked. The numbers are compared as integers because texts
        // would put 100 before 99.
        bool spaeter = false;
        const QString heute = GetListennummer(Date());
        const QString ab = GetListennummer(D);
        spaeter = heute.toInt() < ab.toInt();
        F(ds, "IstWiedervorlage").setAsInteger(spaeter ? 1 : 0);
    }
    // Contract end.
    Field& ende = F(ds, "vertragsende");
    Field& manuell = F(ds, "VertragsendeManuell");
    Field& beginn = F(ds, "vertragsbeginn");
    // An end entered by hand wins over every rule below.
    if (!manuell.isNull()) {
        ende.setValue(manuell.value());
    } else if (!beginn.isNull() && D > EncodeDate(1900, 1, 1)) {
        // An empty end is filled at once, even during loading. An existing end is left alone while
        // loading, so a stored contract does not change by being opened.
        if (ende.isNull()) {
            ende.setAsDateTime(CalcVertragsende(D));
        } else if (!IsLoading) {
            const Field& aenderung = F(ds, "AenderungAb");
            // An existing end is moved only if the start changed, if the change date moved to a
            // day other than the start, or if the manual end was just removed. The third case
            // works because this branch is reached only with an empty manual end. Reasons that
            // InSetR accepts keep the old end.
            const bool a = !SameValue(beginn.value(), beginn.oldValue());
            const bool b = !SameValue(aenderung.value(), aenderung.oldValue()) &&
                           !SameValue(aenderung.value(), beginn.value());
            const bool c = !SameValue(manuell.value(), manuell.oldValue());
            if ((a || b || c) && !InSetR(I(ds, "Ausfertigungsgrund")))
                ende.setAsDateTime(CalcVertragsende(D));
        }
    }
    F(ds, "Listennummer").setValue(GetListennummer(D));
    F(ds, "Listennummer_VEnde").setValue(ende.isNull() ? QString() : GetListennummer(ende.asDateTime()));

    // Besides the total, this call refreshes Summen.
    const double C = SummeAllerPersonen();
    Tdm_start::CalcUeberweisungBis(ds, D);

    const int zahlweise = I(ds, "Zahlweise");
    double f = 0.0;
    switch (zahlweise) {
    case 1: f = 1.0; break;
    case 2: f = 1.03; break;
    case 3: f = 1.05; break;
    case 4: f = 1.07; break;
    default: break;
    }
    const auto rnd = [this](long double x) { return RoundCommercial(2, AltesRundungsverfahren, double(x)); };
    // All four totals are filled whatever the payment mode is. With C = 120 they are 120.00,
    // 61.80, 31.50 and 10.70. The instalments start from C and not from one another, so rounding
    // does not build up.
    const double jahr = rnd(C);
    F(ds, "GesamtsummeJahr").setAsFloat(jahr);
    F(ds, "GesamtsummeHalbjahr").setAsFloat(rnd((long double)C / 2 * 1.03L));
    F(ds, "GesamtsummeVierteljahr").setAsFloat(rnd((long double)C / 4 * 1.05L));
    F(ds, "GesamtsummeMonatlich").setAsFloat(rnd((long double)C / 12 * 1.07L));
    switch (zahlweise) {
    case 1:
        F(ds, "GesamtsummeZahlweise").setAsFloat(jahr);
        F(ds, "Ratenzuschlag").setAsFloat(0);
        F(ds, "BruttoZahlweise").setAsFloat(jahr);
        break;
    case 2:
        F(ds, "GesamtsummeZahlweise").setValue(F(ds, "GesamtsummeHalbjahr").value());
        // The surcharge is the part of one instalment above its plain share and is stored
        // unrounded. For C = 120 paid monthly it is 10 * 0.07 = 0.70.
        F(ds, "Ratenzuschlag").setAsFloat(C / 2 * (f - 1));
        F(ds, "BruttoZahlweise").setAsFloat(jahr / 2);
        break;
    case 3:
        F(ds, "GesamtsummeZahlweise").setValue(F(ds, "GesamtsummeVierteljahr").value());
        F(ds, "Ratenzuschlag").setAsFloat(C / 4 * (f - 1));
        F(ds, "BruttoZahlweise").setAsFloat(jahr / 4);
        break;
    case 4:
        F(ds, "GesamtsummeZahlweise").setValue(F(ds, "GesamtsummeMonatlich").value());
        F(ds, "Ratenzuschlag").setAsFloat(C / 12 * (f - 1));
        F(ds, "BruttoZahlweise").setAsFloat(jahr / 12);
        break;
    // An unknown payment mode leaves the three fields at their former values, and perioden becomes
    // 0, so B is 0 as well.
    default:
        break;
    }
    const int perioden = zahlweise == 1 ? 1 : zahlweise == 2 ? 2 : zahlweise == 3 ? 4 : zahlweise == 4 ? 12 : 0;
    // B is the yearly amount including the instalment surcharge. Paying 10.70 monthly gives
    // 128.40, not the 120 of the yearly total.
    const double B = F(ds, "GesamtsummeZahlweise").asFloat() * perioden;
    // A manual first premium counts only when it is above 0. Otherwise the amount is built from
    // fee, minus credit, plus other fees, plus the premium share for the period.
    if (F(ds, "ErstbeitragManuell").asFloat() <= 0)
        F(ds, "Erstbeitrag").setAsFloat(F(ds, "AusfertigungGebuehr").asFloat() - F(ds, "Guthaben").asFloat() +
                                        F(ds, "SonstigeGebuehren").asFloat() + Tdm_start::CalcErstebeitrag(B, D, ds));
    else
        F(ds, "Erstbeitrag").setValue(F(ds, "ErstbeitragManuell").value());
    // The further instalment is added after the choice above, so it also comes on top of a first
    // premium entered by hand.
    if (GetErweiterterErstbeitrag())
        F(ds, "Erstbeitrag").setAsFloat(F(ds, "Erstbeitrag").asFloat() + F(ds, "GesamtsummeZahlweise").asFloat());
    // The premium already contains 19 percent tax, so the tax is taken out and not added: 119
    // gives 119 - 100 = 19.
    F(ds, "Steuer").setAsFloat(jahr - jahr / 1.19);
    Tdm_start::CalcGuthaben(ds, f);
}

// Recalculates and posts the application. Callers that changed persons must post them first.
// IsCalculatingAntrag is up while fields are written and back to its former value before the post.
void Tdm_unfalltarif::RefreshAntrag()
{
    MemTable& a = Formulardaten;
    if (!a.active() || (a.isEmpty() && !IsEditing(a)))
        return;
    ControlsOff controls(a);
    {
        FlagOn guard(IsCalculatingAntrag);
        {
            // The scope that suppresses the calculation ends right after the switch to edit mode,
            // so CalcAntrag below runs outside it.
            EditOhneRechenlauf ohne(a);
            EnsureEditing(a);
        }
        CalcAntrag(a);
    }
    a.post();
}

QString Tdm_unfalltarif::GetListennummer(TDateTime pDate)
{
    // List 28 starts on 2 September 2017, each further list on the 2nd of the next month.
    try {
        int y, m, d;
        DecodeDate(pDate, y, m, d);
        // For 1 January 2018 monate is 12 - 8 = 4, and since the day is before the 2nd the list is
        // 28 + 4 - 1 = 31. Dates before the starting list just give smaller numbers.
        const int monate = (y - 2017) * 12 + (m - 9);
        return QString::number(28 + monate - (d < 2 ? 1 : 0));
    } catch (...) {
        // A date that cannot be split gives an empty text, which CalcAntrag reads as 0 when it
        // compares lists.
        return QString();
    }
}

// Decides whether the first premium also covers the next monthly instalment, because the first
// debit comes so soon after the start. It applies to monthly payment and not after a manual change
// of the period end.
bool Tdm_unfalltarif::GetErweiterterErstbeitrag()
{
    const MemTable& a = Formulardaten;
    if (I(a, "Zahlweise") != 4 || F(a, "ErstbeitragBisManualChanged").asBoolean())
        return false;
    const int tag = I(a, "AbbuchungTag");
    const Field& beginnF = F(a, "vertragsbeginn");
    // Limiting the debit day to 28 also guarantees that the day exists in every month, so
    // EncodeDate below cannot fail in February.
    if (tag < 2 || tag > 28 || beginnF.isNull())
        return false;
    const TDateTime beginn = DateOf(beginnF.asDateTime());
    TDateTime abbuchung;
    // Looks for the first debit day on or after the start. If the day has already passed in the
    // starting month, the next month is used, counted from the first of the month so that a start
    // on the 31st cannot shift the result.
    if (tag >= DayOf(beginn))
        abbuchung = EncodeDate(YearOf(beginn), MonthOf(beginn), tag);
    else {
        const TDateTime naechster = IncMonth(StartOfTheMonth(beginn), 1);
        abbuchung = EncodeDate(YearOf(naechster), MonthOf(naechster), tag);
    }
    // The debit may fall at most 13 days after the start. For a start on the 10th, debit day 23
    // gives 24 - 10 = 14 and passes, while day 24 gives 15 and does not.
    return DaysBetween(abbuchung + 1, beginn) <= 14;
}

QString Tdm_unfalltarif::GetBeitragsBefreigungAbMonate(int pVariante, int pGG, bool pVerlaengerung)
{
    try {
        // Groups 1 to 3 alone have this benefit. The check must precede the access below, which
        // uses pGG - 1 as index.
        if (pGG <= 0 || pGG >= 4)
            return QString();
        if (pVerlaengerung)
            return QStringLiteral("5 Jahre");
        const TLeistungBeitrag& R = LeistungBeitrag[pGG - 1];
        // A rate of 0 months means none was delivered, and the usual 12 or 36 months are shown.
        // The same happens while no rates have been loaded.
        const int m1 = R.BeitragsbefreiungArbeitslosigkeitBisMonate == 0 ? 12 : R.BeitragsbefreiungArbeitslosigkeitBisMonate;
        const int m2 = R.BeitragsbefreiungArbeitslosigkeitBisMonatePremium == 0
                           ? 36
                           : R.BeitragsbefreiungArbeitslosigkeitBisMonatePremium;
        // Variants 1 and 4 use the longer premium period, 0 and 3 the basic one. Variant 2 gets an
        // empty text.
        switch (pVariante) {
        case 1:
        case 4:
            return QString::number(m2) + QStringLiteral(" Monate");
        case 0:
        case 3:
            return QString::number(m1) + QStringLiteral(" Monate");
        default:
            return QString();
        }
    } catch (const std::exception& e) {
        Messages::ShowMessage(QStringLiteral("Fehler beim Ermitteln der BBA: ") + QString::fromUtf8(e.what()));
        return QString();
    }
}

// ---------------------------------------------------------------------------------------
// Dynamic increase

namespace {
// The order is part of the contract with CheckDynamisierungMaximum, which pairs these names with
// its maxima by position. CalcDynamisierung treats a name it does not recognise as
// uebergangsleistung, so a new entry needs changes in both methods.
const char* const kDynamikFelder[] = {"grundinvaliditaet", "unfallrente", "unfalltod", "khtg", "uebergangsleistung"};
}

// Raises the benefit sums of every person and stamps the date. Without policy processing or an
// agreed increase there is nothing to do, and that counts as success. The new sums are posted
// person by person.
bool Tdm_unfalltarif::CalcDynamisierung()
{
    if (!PolicierungActivated)
        return true;
    const int dyn = I(Formulardaten, "dynamisierung");
    // Code 2 raises by 3 percent and code 3 by 5 percent. Every other code means no increase.
    const double faktor = dyn == 2 ? 1.03 : dyn == 3 ? 1.05 : 0.0;
    if (faktor == 0.0)
        return true;
    bool result = false;
    ShowMessages = false;
    try {
        MemTable& p = Personendaten;
        PersonendatenPost();
        {
            ControlsOff controls(p);
            KeepCursor cursor(p);
            for (p.first(); !p.eof(); p.next()) {
                for (const char* name : kDynamikFelder) {
                    Field& f = F(p, name);
                    const int wert = f.asInteger();
                    if (wert <= 0)
                        continue;
                    const double produkt = double(wert) * faktor;
                    // Rounding up in the unit of the field makes each positive sum grow by at
                    // least one step: an invalidity sum of 10 becomes 10.3 and then 11, so 10000
                    // EUR turn into 11000 EUR.
                    qint64 neu = qint64(std::ceil(produkt));
                    int max = 0;
                    const QString n = QString::fromLatin1(name);
                    // The maxima are read from the current row, so they match the person only
                    // because the loop moves the cursor of Personendaten itself.
                    if (n == QLatin1String("grundinvaliditaet"))
                        max = GetMaxGrundinvaliditaet();
                    else if (n == QLatin1String("unfallrente"))
                        max = GetMaxUnfallrente();
                    else if (n == QLatin1String("unfalltod"))
                        max = GetMaxUnfalltod();
                    else if (n == QLatin1String("khtg"))
                        max = GetMaxKrankenhaustagesgeld();
                    else
                        max = GetMaxUebergangsleistung();
                    // The cap also works downwards: a sum that was already above its maximum is
                    // lowered to it.
                    if (neu > max)
                        neu = max;
                    EnsureEditing(p);
                    f.setAsInteger(neu);
                }
                PersonendatenPost();
            }
        }
        EnsureEditing(Formulardaten);
        // The date is written after the last person, so an error during the loop leaves the former
        // date in place.
        F(Formulardaten, "DynamikDatum").setAsDateTime(Date());
        Formulardaten.post();
        result = true;
    } catch (const std::exception& e) {
        const DataError* de = dynamic_cast<const DataError*>(&e);
        Messages::ShowMessage(QStringLiteral("Fehler beim Berechnen der Dynamisierung: ") +
                              (de ? de->message() : QString::fromUtf8(e.what())));
        result = false;
    }
    ShowMessages = true;
    return result;
}

// True when no further increase is possible for anybody. Benefits with a sum of 0 are ignored
// because an increase skips them too, and an empty list gives true. A person with Deakt_MaxGrenzen
// has the large limit everywhere, so a normal positive sum gives false.
bool Tdm_unfalltarif::CheckDynamisierungMaximum()
{
    MemTable& p = Personendaten;
    p.checkBrowseMode();
    ControlsOff controls(p);
    KeepCursor cursor(p);
    for (p.first(); !p.eof(); p.next()) {
        const int max[5] = {GetMaxGrundinvaliditaet(), GetMaxUnfallrente(), GetMaxUnfalltod(),
                            GetMaxKrankenhaustagesgeld(), GetMaxUebergangsleistung()};
        for (int i = 0; i < 5; ++i) {
            const int wert = I(p, kDynamikFelder[i]);
            if (wert > 0 && wert < max[i])
                return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Target premium

void Tdm_unfalltarif::LeistungsAnpassungBeitrag(double pBeitrag)
{
    // Changes the benefits of the current person one step at a time, in turn, until the premium
    // reaches the target. Going round the list spreads the change over all benefits instead of
    // driving one to its limit. The result is seldom exact: raising stops at or above the target,
    // lowering at or below it.
    MemTable& p = Personendaten;
    if (!p.active() || p.isEmpty())
        return;
    FlagOn messages(ShowMessages, false);
    {
        ControlsOff controls(p);
        CalcFieldsOff calc(p);
        EnsureEditing(p);
        const auto brutto = [&] { return F(p, "Jahresbrutto").asFloat(); };
        double J = brutto();
        if (J == pBeitrag)
            return;
        const int g = I(p, "gefahrengruppe");
        const bool A = I(p, "Deakt_AlterDynamisierung") != 0;
        struct Feld {
            const char* name;
            bool angeboten;
        };
        // Only benefits that the person's group offers are raised.
        const Feld felder[] = {{"grundinvaliditaet", A || g < 5},
                               {"khtg", true},
                               {"uebergangsleistung", A || (g >= 1 && g <= 3)},
                               {"unfalltod", true},
                               {"unfallrente", true},
                               {"KindSchulausfallgeld", A || g == 3},
                               {"RowOberschenkelhalsbruch", A || g == 4}};
        // Counts every attempted step over all rounds and ends a search that cannot reach its
        // target.
        constexpr int kMaxSchritte = 20000;
        int schritte = 0;
        // Every step needs a full recalculation because a changed sum can affect other fields,
        // such as the minimum invalidity. The flag keeps those writes from starting another
        // calculation.
        const auto recalc = [&] {
            FlagOn guard(IsCalculatingLeistung);
            CalcLeistungen(p);
            J = brutto();
        };
        if (J < pBeitrag) {
            bool fertig = false;
            while (!fertig && schritte < kMaxSchritte) {
                const double vorher = J;
                bool geaendert = false;
                for (const Feld& f : felder) {
                    if (!f.angeboten)
                        continue;
                    Field& field = F(p, f.name);
                    const qint64 alt = field.asLargeInt();
                    field.setAsInteger(alt + 1);
                    ++schritte;
                    // The value is read back because a field may not keep what was written. Such a
                    // step is not counted as a change and needs no recalculation.
                    if (field.asLargeInt() != alt) {
                        geaendert = true;
                        recalc();
                        if (J >= pBeitrag) {
                            fertig = true;
                            break;
                        }
                    }
                }
                // Ends the search when no field moved in a whole round, or when the fields moved
                // but the premium did not, as with rates of 0.
                if (!geaendert || J == vorher)
                    break;
            }
        } else {
            // Lowering also covers benefits the group does not offer, so sums left in them go down
            // as well. Fields stop at 0, which normally ends the loop. In groups 4 and 5 the
            // recalculation can lift an invalidity sum of 0 back to 10, and then the step limit
            // ends it.
            bool fertig = false;
            while (!fertig && schritte < kMaxSchritte) {
                bool geaendert = false;
                for (const Feld& f : felder) {
                    Field& field = F(p, f.name);
                    const qint64 alt = field.asLargeInt();
                    if (alt <= 0)
                        continue;
                    field.setAsInteger(alt - 1);
                    ++schritte;
                    if (field.asLargeInt() != alt) {
                        geaendert = true;
                        recalc();
                        if (J <= pBeitrag) {
                            fertig = true;
                            break;
                        }
                    }
                }
                if (!geaendert)
                    break;
            }
        }
        p.post();
    }
    RefreshAntrag();
}

// ---------------------------------------------------------------------------------------
// Risk groups and age rules

int Tdm_unfalltarif::GetGefahrenGruppe(int pAlter, const QString& pBeruf)
{
    // Age decides before the occupation: 80 and above gives 5, 75 to 79 gives 4, and 0 to 17 gives
    // 3. The occupation matters from 18 to 74 only. A negative age means that there is no birth
    // date and gives 0.
    if (pAlter >= 80)
        return 5;
    if (pAlter >= 75)
        return 4;
    if (pAlter < 0)
        return 0;
    if (pAlter <= 17)
        return 3;
    // Exact match, case included.
    const MemTable& berufe = Start().q_berufe;
    // The rows are read by column index, so the cursor of the occupation table, which is shared
    // through Start(), does not move.
    const int bi = F(berufe, "Bezeichnung").index();
    const int gi = F(berufe, "gefahrengruppe").index();
    QVariant buchstabe;
    bool gefunden = false;
    for (int i = 0, n = berufe.active() ? berufe.recordCount() : 0; i < n && !gefunden; ++i)
        if (berufe.rowValue(i, bi).toString() == pBeruf) {
            buchstabe = berufe.rowValue(i, gi);
            gefunden = true;
        }
    // An occupation that is not in the table falls into group 1. One that is listed with a letter
    // other than K, A or B gives 0 below.
    if (!gefunden)
        return 1;
    const QString b = buchstabe.toString().trimmed();
    if (b == QLatin1String("K") || b == QLatin1String("A"))
        return 1;
    if (b == QLatin1String("B"))
        return 2;
    return 0;
}

// A negative pAlter means that the age has to be worked out from the person. Besides telling the
// listeners whether to show the progression, this removes a progression the person may no longer
// have.
void Tdm_unfalltarif::CheckProgression(int pAlter)
{
    MemTable& p = Personendaten;
    const int alter = pAlter < 0 ? GetAlterPerson() : pAlter;
    if (I(p, "Deakt_AlterDynamisierung") != 0) {
        Notify([](IDataNotifier& v) { v.ShowProgression(true); });
        return;
    }
    const int g = I(p, "gefahrengruppe");
    // This is the age rule of IstProgressionAltersgesperrt with the group added, so the display
    // allows what GetProgression would price.
    if (g < 4 && (alter <= 73 || F(Formulardaten, "vertragsbeginn").asDateTime() >= kStichtagProgression)) {
        Notify([](IDataNotifier& v) { v.ShowProgression(true); });
        return;
    }
    Notify([](IDataNotifier& v) { v.ShowProgression(false); });
    Field& prog = F(p, "progression");
    // The edit starts only if there is something to remove, so a mere check does not leave the row
    // in edit mode. The notice appears only when a policy is being loaded, where the user did not
    // cause the loss.
    if (!prog.isNull() && prog.asInteger() != 0) {
        EnsureEditing(p);
        prog.clear();
        if (PolicierungActivated && IsLoading)
            Message(QStringLiteral("Für die Person \"") + F(p, "vorname").asString() + u' ' + F(p, "name").asString() +
                    QStringLiteral("\" ist die Progression auf Grund des Alters weggefallen!"));
    }
}

void Tdm_unfalltarif::CheckSchwereErkrankungen()
{
    MemTable& p = Personendaten;
    Field& einmal = F(p, "einmalzahlungErkrankung");
    // Writes only on a real difference. Without this test each check would put the person into
    // edit mode.
    const auto set = [&](int value) {
        if (einmal.isNull() || einmal.asInteger() != value) {
            EnsureEditing(p);
            einmal.setAsInteger(value);
        }
    };
    // Variant 2 does not include the benefit at all, so this comes before the age test and even
    // before switched-off age rules.
    if (I(p, "ZusatzpaketPremium") == 2) {
        set(-1);
        Notify([](IDataNotifier& v) { v.ShowEinmalzahlungErkrankung(false); });
        return;
    }
    // A person on an application without a member number must be younger than 53, one on an
    // application with a number younger than 55. An age of 54 therefore passes only with a number,
    // and an unknown age of -1 passes in both cases.
    const bool show = I(p, "Deakt_AlterDynamisierung") != 0 ||
                      GetAlterPerson() < (F(Formulardaten, "MitgliedsNr").asString().trimmed().isEmpty() ? 53 : 55);
    // Only the mark -1 goes back to 0. An amount the user has chosen stays when the benefit is
    // still offered.
    if (show) {
        if (einmal.asInteger() == -1)
            set(0);
        Notify([](IDataNotifier& v) { v.ShowEinmalzahlungErkrankung(true); });
    } else {
        set(-1);
        Notify([](IDataNotifier& v) { v.ShowEinmalzahlungErkrankung(false); });
    }
}

// Reports persons who have grown into group 4 or 5 but leaves their stored group unchanged. The
// old group goes into GefahrenGruppen under the row index, and inactive persons are skipped.
// Cancelled applications are not checked.
void Tdm_unfalltarif::CheckUeberschreitungAltergrenze()
{
    if (I(Formulardaten, "IstStornierung") != 0)
        return;
    MemTable& p = Personendaten;
    p.checkBrowseMode();
    {
        ControlsOff controls(p);
        for (p.first(); !p.eof(); p.next()) {
            const int i = p.recNo() - 1;
            if (I(p, "IstInaktiv") != 0)
                continue;
            const int alt = I(p, "gefahrengruppe");
            SetArrayValue(GefahrenGruppen, i, alt);
            const int neu = GetGefahrenGruppe(GetAlterPerson(), F(p, "taetigkeit").asString());
            // Only the step from groups 1 to 3 into 4 or 5 is reported. A move from 4 to 5 or a
            // different occupation group passes silently. Both numbers are at least 1 here, so the
            // indexes into the texts are not negative.
            if (alt >= 1 && alt <= 3 && (neu == 4 || neu == 5))
                Message(QStringLiteral("Achtung: Anpassung der Gefahrengruppe bei Person ") + QString::number(i + 1) +
                        QStringLiteral(" aufgrund von Altersänderung. Der Vertrag sollte umgestellt werden. Bitte prüfen! ") +
                        QStringLiteral("\n\r") + QStringLiteral("Alt: ") + GefahrenGruppenTXT.value(alt - 1) +
                        QStringLiteral(";    Neu: ") + GefahrenGruppenTXT.value(neu - 1));
        }
        // The cursor ends on the first person, not on the one that was current before.
        p.first();
    }
    RefreshAntrag();
}

// ---------------------------------------------------------------------------------------
// Group and variant classes

int Tdm_unfalltarif::GruppenKlasse(int gruppe)
{
    // Groups 1 to 3 may be mixed in one contract and share a class, while groups 4 and 5 each
    // stand alone. An unknown group is class 0, which counts as a class of its own when persons
    // are compared.
    if (gruppe >= 1 && gruppe <= 3)
        return 1;
    if (gruppe == 4)
        return 2;
    if (gruppe == 5)
        return 3;
    return 0;
}

// The pairs 0 and 1 as well as 3 and 4 count as the same product. GetMitgliedsNummerPraefix groups
// the variants in the same way, so persons of one class get the same letters.
int Tdm_unfalltarif::VariantenKlasse(int variante)
{
    if (variante == 0 || variante == 1)
        return 1;
    if (variante == 2)
        return 2;
    if (variante == 3 || variante == 4)
        return 3;
    return 0;
}

// Takes a snapshot that includes unposted input without moving the cursor or posting, so it can be
// used while the user is editing.
std::vector<Tdm_unfalltarif::PersonKlassen> Tdm_unfalltarif::AktuellePersonen() const
{
    const MemTable& p = Personendaten;
    std::vector<PersonKlassen> result;
    if (!p.active())
        return result;
    const int n = p.recordCount();
    const int gi = F(p, "gefahrengruppe").index();
    const int vi = F(p, "ZusatzpaketPremium").index();
    const int ii = F(p, "IstInaktiv").index();
    const int current = IsEditing(p) ? p.recNo() - 1 : -1;
    for (int i = 0; i < n; ++i) {
        PersonKlassen k;
        if (i == current) {
            k.gruppe = I(p, "gefahrengruppe");
            k.variante = I(p, "ZusatzpaketPremium");
            k.inaktiv = I(p, "IstInaktiv") != 0;
        } else {
            k.gruppe = int(p.rowValue(i, gi).toLongLong());
            k.variante = int(p.rowValue(i, vi).toLongLong());
            k.inaktiv = p.rowValue(i, ii).toLongLong() != 0;
        }
        result.push_back(k);
    }
    // A person who is being added is not among the stored rows yet and is appended as an extra
    // entry. Otherwise a mix caused by the new person would show up only after the post.
    if (p.state() == TableState::Insert) {
        PersonKlassen k;
        k.gruppe = I(p, "gefahrengruppe");
        k.variante = I(p, "ZusatzpaketPremium");
        k.inaktiv = I(p, "IstInaktiv") != 0;
        result.push_back(k);
    }
    return result;
}

bool Tdm_unfalltarif::GruppenklassenGemischt() const
{
    int klasse = -1;
    for (const PersonKlassen& k : AktuellePersonen()) {
        if (k.inaktiv)
            continue;
        const int c = GruppenKlasse(k.gruppe);
        // Comparing with the previous active person is enough, because the loop ends at the first
        // difference and all earlier ones share the same class.
        if (klasse >= 0 && c != klasse)
            return true;
        klasse = c;
    }
    return false;
}

bool Tdm_unfalltarif::VariantenklassenGemischt() const
{
    const auto personen = AktuellePersonen();
    if (personen.size() <= 1)
        return false;
    int klasse = -1;
    for (const PersonKlassen& k : personen) {
        // Groups 4 and 5 have no choice of variant that matters here, so they are left out
        // together with inactive persons.
        if (k.inaktiv || k.gruppe >= 4)
            continue;
        const int c = VariantenKlasse(k.variante);
        if (klasse >= 0 && c != klasse)
            return true;
        klasse = c;
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// Member numbers and order number

QString Tdm_unfalltarif::GetMitgliedsNummerPraefix(TDateTime pReferenzJahr)
{
    const MemTable& p = Personendaten;
    // The prefix follows the current person. For group 2, variant 2, RisikotraegerID 1, a tariff
    // letter X and the year 2024 it becomes ZL2X24. Without a person or a group it is empty.
    const int g = p.active() && (IsEditing(p) || !p.isEmpty()) ? I(p, "gefahrengruppe") : 0;
    if (g == 0)
        return QString();
    const int v = I(p, "ZusatzpaketPremium");
    const bool fd = I(Formulardaten, "Tarifart") == 2;
    QString buchstaben;
    // An existing prefix that begins with QU keeps these letters whatever the group, the variant
    // or the Tarifart is.
    if (F(Formulardaten, "Mitgliedsprefix").asString().startsWith(QLatin1String("qu"), Qt::CaseInsensitive)) {
        buchstaben = QStringLiteral("QU");
    } else if (g == 4) {
        buchstaben = fd ? QStringLiteral("FDA") : QStringLiteral("ZLA");
    } else if (g == 5) {
        buchstaben = fd ? QStringLiteral("FDB") : QStringLiteral("ZLB");
    } else if (g >= 1 && g <= 3) {
        if (v == 0 || v == 1)
            buchstaben = fd ? QStringLiteral("FDL") : QStringLiteral("RN");
        else if (v == 2)
            buchstaben = fd ? QStringLiteral("FT") : QStringLiteral("ZL");
        else if (v == 3 || v == 4)
            buchstaben = fd ? QStringLiteral("FT") : QStringLiteral("UV");
    }
    // The digit is the ID plus 1, but a 1 is replaced by 2, so IDs 0 and 1 both give 2.
    QString traeger = QString::number(I(Formulardaten, "RisikotraegerID") + 1);
    if (traeger == QLatin1String("1"))
        traeger = QStringLiteral("2");
    // Only the row of this tariff gives the letter; without one there is none.
    QString tarifBuchstabe;
    const QVariant kennzeichen = lut_tarif.lookup(QStringLiteral("ID"), QVariant(I(Formulardaten, "TarifID")),
                                                  QStringLiteral("KennzeichenPraefixMitgliedsNr"));
    const QString k = kennzeichen.toString().trimmed();
    if (!k.isEmpty())
        tarifBuchstabe = k.left(1);
    // Two digits with a leading zero, so 2005 becomes 05. setMitgliedsnummerPraefix reads the year
    // back from these last two characters, so they must stay at the end.
    const QString jahr = QStringLiteral("%1").arg(YearOf(pReferenzJahr) % 100, 2, 10, QLatin1Char('0'));
    return buchstaben + traeger + tarifBuchstabe + jahr;
}

// Rebuilds the prefix in the application and leaves the record in edit mode. With pCheckMischtarif
// nothing happens while the active persons belong to different group classes, because no single
// prefix would fit them.
void Tdm_unfalltarif::setMitgliedsnummerPraefix(bool pCheckMischtarif, bool pOverride)
{
    MemTable& a = Formulardaten;
    if (!a.active() || (a.isEmpty() && !IsEditing(a)))
        return;
    const bool hatNummer = !F(a, "MitgliedsNr").asString().trimmed().isEmpty();
    if (hatNummer && !PolicierungActivated && I(a, "Antragsart") == 2)
        return;
    if (pCheckMischtarif && GruppenklassenGemischt())
        return;
    EnsureEditing(a);
    Field& prefix = F(a, "Mitgliedsprefix");
    // A policy without a number gets its prefix from the year in which the change takes effect.
    if (PolicierungActivated && !hatNummer) {
        prefix.setValue(GetMitgliedsNummerPraefix(GetAenderungAbDatum()));
        return;
    }
    TDateTime referenz;
    // A number that was already issued keeps its year, taken from the end of the old prefix: 24
    // gives 2024 and 85 gives 1985, with 80 as the last value read as 20xx. Without two digits the
    // year is 2000. The digit test is needed because toInt would also accept a sign, as in +5.
    if (hatNummer && PolicierungActivated) {
        const QString p = prefix.asString().trimmed();
        bool ok = false;
        const int yy = p.right(2).toInt(&ok);
        int jahr = 2000;
        if (ok && p.size() >= 2 && p.right(2).at(0).isDigit() && p.right(2).at(1).isDigit())
            jahr = yy <= 80 ? 2000 + yy : 1900 + yy;
        referenz = EncodeDate(jahr, 1, 1);
    } else {
        referenz = F(a, "vertragsbeginn").asDateTime();
    }
    // During policy processing a stored application keeps its prefix unless the caller asks for an
    // override.
    if (pOverride || !PolicierungActivated || CurAntragID <= 0)
        prefix.setValue(GetMitgliedsNummerPraefix(referenz));
}

void Tdm_unfalltarif::SetNewMitgliedsNummer()
{
    // The number is fetched before the record goes into edit mode, so an exception from the call
    // leaves the application untouched. The prefix is not changed here.
    const QString nr = Start().GetNextMitgliedsNummer();
    EnsureEditing(Formulardaten);
    F(Formulardaten, "MitgliedsNr").setValue(nr);
    Formulardaten.post();
}

void Tdm_unfalltarif::SetNewMitgliedsnummerComplete()
{
    const QString nr = Start().GetNextMitgliedsNummer();
    EnsureEditing(Formulardaten);
    // The old complete number is copied before number and prefix are replaced, so it remains
    // available as the reference. The new prefix carries the current year.
    F(Formulardaten, "Referenznummer").setValue(F(Formulardaten, "MitgliedsNrGesamt").asString());
    F(Formulardaten, "MitgliedsNr").setValue(nr);
    F(Formulardaten, "Mitgliedsprefix").setValue(GetMitgliedsNummerPraefix(Now()));
    Formulardaten.post();
}

void Tdm_unfalltarif::SetRisikotrager()
{
    const qint64 id = Start().GetNextRisikotraegerID(mtRN24);
    EnsureEditing(Formulardaten);
    F(Formulardaten, "RisikotraegerID").setAsInteger(id);
    Formulardaten.post();
}

// False means that there is no usable agent number. For a Quelle other than 0 or 1 the result is
// true, although neither number nor date is written.
bool Tdm_unfalltarif::CreateAuftragsnummer(const QString& pVMNr)
{
    QString makler;
    if (Start().IsKunde()) {
        makler = QStringLiteral("00000-00");
    } else {
        makler = pVMNr.trimmed();
        if (makler.isEmpty()) {
            Message(QStringLiteral("Ohne VM-Nummer kann keine Auftragsnummer generiert werden!"));
            return false;
        }
    }
    // The number names files later: only letters, digits and hyphens go into it.
    QString sicher;
    for (QChar c : makler)
        if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'-')
            sicher += c;
    // An input made up entirely of other characters passes the first test but has nothing left
    // here, so it is refused with the same message.
    if (sicher.isEmpty()) {
        Message(QStringLiteral("Ohne VM-Nummer kann keine Auftragsnummer generiert werden!"));
        return false;
    }
    const int quelle = I(Formulardaten, "Quelle");
    if (quelle == 0 || quelle == 1) {
        // One timestamp serves both the number and the application date, so the two agree even at
        // midnight. Agent 123-45 on 3 May 2024 at 14:05 gives 20240503-123-45-1405; nn stands for
        // minutes in this format.
        const TDateTime t = Now();
        const QString nummer = FormatDateTime(QStringLiteral("yyyymmdd"), t) + u'-' + sicher + u'-' +
                               FormatDateTime(QStringLiteral("hhnn"), t);
        EnsureEditing(Formulardaten);
        // An existing order number is kept, but the application date is set to now each time.
        if (F(Formulardaten, "Auftragsnummer").asString().trimmed().isEmpty())
            F(Formulardaten, "Auftragsnummer").setValue(nummer);
        F(Formulardaten, "AntragDatum").setAsDateTime(t);
        Formulardaten.post();
    }
    return true;
}

}  // namespace zl24
