// The benefit rules of the liability window: option inputs by tariff, variant and sum
// insured (by the user and after a load) and the mandatory benefit items.
#include "support/qtprint.h"
#include "tariffwindows/haftpflicht_leistung_rules.h"

#include <gtest/gtest.h>

using namespace zl24::haftpflicht;

namespace {

// Enabled inputs as five letters (S deductible, V no-claims, O victim support,
// F receivables default, B best-performance; "-" disabled) and cleared options as three
// (O, F, B; "-" kept).
std::string Frei(const OptionErgebnis& r)
{
    std::string s;
    s += r.selbstbeteiligung ? 'S' : '-';
    s += r.vorschaeden ? 'V' : '-';
    s += r.opferhilfe ? 'O' : '-';
    s += r.forderungsausfall ? 'F' : '-';
    s += r.bestLeistung ? 'B' : '-';
    return s;
}

// Reads the separate clear flags, so a row can show an option that is disabled yet keeps its
// value, as with "-----" next to "---".
std::string Geleert(const OptionErgebnis& r)
{
    std::string s;
    s += r.opferhilfeLeeren ? 'O' : '-';
    s += r.forderungsausfallLeeren ? 'F' : '-';
    s += r.bestLeistungLeeren ? 'B' : '-';
    return s;
}

}  // namespace

// Each row runs the rules twice on the same input, first as a user change and then as a load. Row
// {1, 2, 2} leaves best-performance disabled: the user run clears it ("--B"), while the load run
// clears nothing and names "Best-Leistungsgarantie" instead.
TEST(HaftpflichtOptionRegeln, MatrixByTariffVariantAndSum)
{
    // Every option set before the rules run.
    struct Fall {
        int tarif, variante, summe;
        const char* frei;
        // Position matters here, because a kept option leaves a "-" in its place.
        const char* geleertDurchNutzer;
        // The names joined with a comma and a space in the order the rules report them; empty
        // where nothing may be reported.
        const char* benanntNachLaden;
    } faelle[] = {
        {0, 3, 2, "-----", "---", ""},   // no tariff: everything disabled, values stay
        {1, 0, 2, "-----", "---", ""},
        {1, 1, 0, "-----", "---", ""},   // sum cleared: disabled, nothing cleared
        {1, 2, 0, "-----", "---", ""},
        {1, 3, 0, "-----", "---", ""},
        {1, 1, 2, "SV---", "OFB", "Opferhilfe, Forderungsausfall, Best-Leistungsgarantie"},
        {1, 2, 2, "SVOF-", "--B", "Best-Leistungsgarantie"},
        {1, 3, 2, "SVOFB", "---", ""},
        {3, 3, 4, "SVOFB", "---", ""},
        {2, 2, 3, "SVOF-", "--B", "Best-Leistungsgarantie"},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(testing::Message() << "Tarif " << f.tarif << ", Variante " << f.variante << ", Summe " << f.summe);
        // The three true values set every option, so whatever the rules may clear does show up.
        // The final false marks a change by the user.
        OptionEingabe e{f.tarif, f.variante, f.summe, true, true, true, false};
        const OptionErgebnis nutzer = OptionRegeln(e);
        EXPECT_EQ(Frei(nutzer), f.frei);
        EXPECT_EQ(Geleert(nutzer), f.geleertDurchNutzer);
        // A user change reports no names, since the clear flags already carry the outcome.
        EXPECT_TRUE(nutzer.nichtAngeboten.isEmpty());

        // Only this flag changes between the two runs, so any difference in the results comes from
        // the load.
        e.nachLaden = true;
        const OptionErgebnis geladen = OptionRegeln(e);
        EXPECT_EQ(Frei(geladen), f.frei) << "after a load the inputs follow the same rules";
        EXPECT_EQ(Geleert(geladen), "---") << "a load clears nothing";
        EXPECT_EQ(geladen.nichtAngeboten.join(QStringLiteral(", ")), QString::fromUtf8(f.benanntNachLaden));
    }
}

TEST(HaftpflichtOptionRegeln, OnlySetOptionsAreClearedOrNamed)
{
    // Only the second option is set. The matrix row {1, 1, 2} gives "OFB" with all three set; here
    // the two unset ones must stay out, which leaves "-F-".
    OptionEingabe e{1, 1, 1, false, true, false, false};
    const OptionErgebnis r = OptionRegeln(e);
    EXPECT_EQ(Geleert(r), "-F-");
    EXPECT_TRUE(r.leeren());
    // With no option set there is nothing to clear, so leeren() must be false although the variant
    // still disables the options.
    e = {1, 1, 1, false, false, false, false};
    EXPECT_FALSE(OptionRegeln(e).leeren());
    e.nachLaden = true;
    EXPECT_TRUE(OptionRegeln(e).nichtAngeboten.isEmpty());
}

TEST(HaftpflichtOptionRegeln, MessageNamesTheStoredOptions)
{
    // An empty list gives an empty text, not a sentence without names.
    EXPECT_TRUE(NichtAngebotenMeldung({}).isEmpty());
    const QString m = NichtAngebotenMeldung({QStringLiteral("Opferhilfe"), QStringLiteral("Forderungsausfall")});
    EXPECT_TRUE(m.contains(QStringLiteral("Opferhilfe, Forderungsausfall"))) << m.toStdString();
    EXPECT_TRUE(m.contains(QStringLiteral("wie gespeichert"))) << m.toStdString();
}

TEST(HaftpflichtLeistungsPruefung, CheckTable)
{
    // The baseline passes the check, so each row's change alone decides the expected result.
    auto vollstaendig = [] {
        LeistungsAngaben a;
        a.ort = QStringLiteral("Saarbrücken");
        a.plz = QStringLiteral("66111");
        a.strasse = QStringLiteral("Bahnhofstraße");
        a.hnr = QStringLiteral("50");
        a.geburtsdatumLeer = false;
        a.typPrivat = true;
        a.tarif = 1;
        return a;
    };
    struct Fall {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*aendern)(LeistungsAngaben&);
        // Only one item is expected even when several are missing, so the rows also fix the order:
        // the postcode comes before the town, and the tariff before the address. An empty text
        // means complete.
        const char* fehlt;
    } faelle[] = {
        {"no kind", [](LeistungsAngaben& a) { a.typPrivat = false; }, "Haftpflichtart"},
        {"complete with Typ_Privat only", [](LeistungsAngaben&) {}, ""},
        {"another kind only", [](LeistungsAngaben& a) { a.typPrivat = false; a.typGewaesserschaden = true; }, ""},
        {"Tarif 0", [](LeistungsAngaben& a) { a.tarif = 0; }, "Tarifart"},
        {"blank town", [](LeistungsAngaben& a) { a.ort = QStringLiteral("  "); }, "Anschrift (VN) - Ort"},
        {"town and postcode", [](LeistungsAngaben& a) { a.ort.clear(); a.plz.clear(); }, "Anschrift (VN) - PLZ"},
        {"street", [](LeistungsAngaben& a) { a.strasse.clear(); }, "Anschrift (VN) - Strasse"},
        {"house number", [](LeistungsAngaben& a) { a.hnr.clear(); }, "Anschrift (VN) - Hausnummer"},
        {"birth date", [](LeistungsAngaben& a) { a.geburtsdatumLeer = true; }, "Geburtsdatum"},
        {"address and tariff missing",
         [](LeistungsAngaben& a) {
             a.ort.clear();
             a.plz.clear();
             a.strasse.clear();
             a.hnr.clear();
             a.tarif = 0;
         },
         "Tarifart"},
        {"everything missing", [](LeistungsAngaben& a) { a = LeistungsAngaben(); }, "Tarifart"},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        // A fresh copy for each row keeps one row's change from reaching the next.
        LeistungsAngaben a = vollstaendig();
        f.aendern(a);
        EXPECT_EQ(FehlendeLeistungsangabe(a), QString::fromUtf8(f.fehlt));
    }
    EXPECT_EQ(LeistungsangabeMeldung(QStringLiteral("Tarifart")),
              QStringLiteral("Für die Leistungen fehlt die folgende Pflichtangabe: Tarifart"));
}
