// The liability module against the reference server: lookups at init (and odd lookup
// answers), the demo rates, the tariff slots of an unordered or incomplete "Praemien"
// list, the one rate request of a variant change and none during a load, and a
// transmission that comes back by a load.
#include "haftpflicht_fixture.h"

using namespace zl24;
using namespace zl24::test;

namespace {

// Builds an open in-memory table whose rows follow the column order of the definitions. The caller
// owns it. The tests pass raw pointers from it to AnswerWithList and keep the owners alive until
// the test ends.
std::unique_ptr<MemTable> Table(const QString& name, const QList<FieldDef>& defs, const QList<QList<QVariant>>& rows)
{
    auto t = std::make_unique<MemTable>(name);
    t->setFieldDefs(defs);
    t->open();
    for (const auto& r : rows)
        t->appendRowRaw(r);
    // Puts the cursor on the first row, wherever appending left it.
    t->first();
    return t;
}

const QList<FieldDef> kIdText{{QStringLiteral("ID"), FieldType::Int32}, {QStringLiteral("Bezeichnung"), FieldType::String, 50}};
// The same two columns plus a number, for the sums insured and the deductibles.
const QList<FieldDef> kIdTextWert{{QStringLiteral("ID"), FieldType::Int32},
                                  {QStringLiteral("Bezeichnung"), FieldType::String, 50},
                                  {QStringLiteral("Wert"), FieldType::Float}};
// IstStandard marks the standard tariff. The lookup test sets it to 0 in both rows to get a list
// without one.
const QList<FieldDef> kTarif{{QStringLiteral("ID"), FieldType::Int32},
                             {QStringLiteral("Bezeichnung"), FieldType::String, 100},
                             {QStringLiteral("IstStandard"), FieldType::Int32},
                             {QStringLiteral("Bezeichnung_Meldeliste"), FieldType::String, 10}};

}  // namespace

class HaftpflichtServerTest : public HaftpflichtServer {
protected:
    // A new application with a name and a variant (which loads its rates).
    void NeuerAntrag(int variante = 2)
    {
        dm->initAntrag();
        dm->initLeistungen();
        Put(dm->q_antrag, {{"vorname", QStringLiteral("Erika")}, {"name", QStringLiteral("Mustermann")},
                           {"Adresse", QStringLiteral("Hohe Straße 10")}, {"plz", QStringLiteral("50667")},
                           {"ort", QStringLiteral("Köln")}, {"geburtsdatum", Day(1980, 5, 17)}});
        // The variant is written after the applicant's data, and this write is what requests the
        // rates.
        Put(dm->q_leistungen, {{"Variante", variante}});
        dm->RefreshAll();
        // Both records are emptied last, so a test counts just the messages, notifications and
        // server calls it causes itself.
        viewer.clear();
        ClearCalls();
    }
    int Int(const MemTable& t, const char* n) const { return t.fieldByName(QLatin1String(n)).asInteger(); }
};

// ---------------------------------------------------------------------------------------
// Lookups

TEST_F(HaftpflichtServerTest, InitLoadsTheLookupsButNoRates)
{
    // The test calls no init on dm, so these values rest on the init the fixture has already done.
    EXPECT_EQ(dm->StandardTarifID, 2);
    EXPECT_EQ(VisibleIDs(dm->lut_Versicherungssumme), (QList<int>{1, 2, 3, 4}));
    EXPECT_EQ(VisibleIDs(dm->lut_Variante), (QList<int>{1, 2, 3}));
    EXPECT_EQ(VisibleIDs(dm->lut_TarifArt), (QList<int>{1, 2, 3}));
    EXPECT_EQ(VisibleIDs(dm->lut_Selbstbeteiligung), (QList<int>{1, 2, 3}));
    EXPECT_EQ(dm->lut_tarif.recordCount(), 2);
    EXPECT_EQ(dm->lut_Versicherungssumme.lookup(QStringLiteral("ID"), 2, QStringLiteral("Bezeichnung")).toString(),
              QStringLiteral("10 Mio. EUR"));
    EXPECT_TRUE(viewer.messages.isEmpty());

    // What one init asks of the server.
    Tdm_haftpflichttarif zweites(module.get());
    zweites.Viewer = &viewer;
    zweites.init();
    // A count of 1 holds only if the init of dm is no longer in the call record.
    EXPECT_EQ(CallCount(QStringLiteral("GetNachschlagewerte")), 1);
    EXPECT_EQ(Args(QStringLiteral("GetNachschlagewerte")).at(0).toInt(), 2);
    EXPECT_EQ(CallCount(QStringLiteral("GetPraemien")), 0);
    // Before the first rate load each slot is a null pointer, so callers may not dereference
    // Beitragssatz right after init.
    for (int t = 1; t <= 3; ++t)
        EXPECT_EQ(zweites.Beitragssatz(t), nullptr);
}

TEST_F(HaftpflichtServerTest, LookupsWithoutAStandardTariffKeepTheStandardTariff)
{
    // The rows arrive as 2, 1 and are expected back as 1, 2: the order of the answer must not show
    // in the list.
    auto summe = Table(QStringLiteral("LUT_WD24_Versicherungssumme"), kIdTextWert,
                       {{2, QStringLiteral("zehn"), 1e7}, {1, QStringLiteral("fünf"), 5e6}});
    auto variante = Table(QStringLiteral("LUT_WD24_Variante"), kIdText, {{1, QStringLiteral("Eins")}});
    auto tarifart = Table(QStringLiteral("LUT_WD24_Tarif"), kIdText, {{1, QStringLiteral("A")}, {2, QStringLiteral("B")}});
    auto sb = Table(QStringLiteral("LUT_WD24_Selbstbeteiligung"), kIdTextWert, {{1, QStringLiteral("keine"), 0.0}});
    // Neither tariff is marked as standard, so StandardTarifID stays 2, although the list holds
    // just the IDs 5 and 6.
    auto tarif = Table(QStringLiteral("Tarif_WD24"), kTarif,
                       {{5, QStringLiteral("WD24 alt"), 0, QStringLiteral("2019")}, {6, QStringLiteral("WD24 neu"), 0, QStringLiteral("2021")}});
    AnswerWithList(QStringLiteral("GetNachschlagewerte"), {summe.get(), variante.get(), tarifart.get(), sb.get(), tarif.get()});
    ASSERT_TRUE(dm->LoadLookUpTables());
    EXPECT_EQ(dm->StandardTarifID, 2);
    EXPECT_EQ(VisibleIDs(dm->lut_Versicherungssumme), (QList<int>{1, 2}));
    EXPECT_EQ(dm->lut_tarif.recordCount(), 2);
    // Reading the last column through ID 6 shows that whole rows arrived, not merely the right
    // number of them.
    EXPECT_EQ(dm->lut_tarif.lookup(QStringLiteral("ID"), 6, QStringLiteral("Bezeichnung_Meldeliste")).toString(),
              QStringLiteral("2021"));

    // An answer without one of the lists changes no table.
    AnswerWithList(QStringLiteral("GetNachschlagewerte"), {summe.get(), variante.get(), tarifart.get(), sb.get()});
    // ID 9 occurs in no answer and serves as a marker. The missing list is the last one, so a load
    // that filled table by table would already have replaced this row before noticing the gap.
    dm->lut_Variante.emptyTable();
    dm->lut_Variante.appendRowRaw({9, QStringLiteral("bleibt")});
    EXPECT_FALSE(dm->LoadLookUpTables());
    EXPECT_EQ(VisibleIDs(dm->lut_Variante), QList<int>{9});
    EXPECT_EQ(dm->lut_tarif.recordCount(), 2);
    EXPECT_TRUE(viewer.messages.isEmpty());   // the caller reports

    // A failing server: false, and init says so.
    AddFault(QStringLiteral("GetNachschlagewerte"), 1, QStringLiteral("error"), QStringLiteral("kaputt"));
    // LoadLookUpTables itself stayed silent above. The exact list comparison shows that init adds
    // one message and no second one.
    dm->init();
    EXPECT_EQ(viewer.messages, QStringList{QStringLiteral("Fehler beim Laden der Nachschlagewerte!")});
}

// ---------------------------------------------------------------------------------------
// Rates

TEST_F(HaftpflichtServerTest, DemoRatesOfTheThreeTariffs)
{
    // The fraction adds a time of day: 0.6 of 24 hours is 14:24. Tariff 0 stands for "none given"
    // and goes out as StandardTarifID, here 2.
    ASSERT_TRUE(dm->LoadLeistungenBeitrag(Day(2025, 3, 15) + 0.6, 0, 1));
    const QJsonArray args = Args(QStringLiteral("GetPraemien"));
    EXPECT_EQ(args.at(0).toInt(), 2);
    EXPECT_EQ(args.at(2).toInt(), 2);   // the standard tariff
    EXPECT_EQ(args.at(3).toInt(), 1);
    // One request fills all three slots. The index is the tariff number of the rate, not the
    // tariff that was requested.
    EXPECT_DOUBLE_EQ(dm->Beitragssatz(1)->Versicherungssumme_5, 53.393);
    EXPECT_DOUBLE_EQ(dm->Beitragssatz(2)->BestLeistung_10, 12.0375);
    EXPECT_DOUBLE_EQ(dm->Beitragssatz(3)->Versicherungssumme_50, 149.0992);
    EXPECT_DOUBLE_EQ(dm->Beitragssatz(3)->Nachlass_SB_500, 20);
    EXPECT_DOUBLE_EQ(dm->Beitragssatz(3)->Opferhilfe, 9.5);
    // The old tariff's rates on request.
    ASSERT_TRUE(dm->LoadLeistungenBeitrag(Day(2024, 1, 1), 1, 3));
    EXPECT_DOUBLE_EQ(dm->Beitragssatz(1)->Versicherungssumme_10, 50.915);
}

TEST_F(HaftpflichtServerTest, TariffSlotsFromAnUnorderedOrIncompleteList)
{
    // Fills the slots with demo rates first, so the incomplete answer below meets existing values.
    ASSERT_TRUE(dm->LoadLeistungenBeitrag(Day(2025, 3, 15), 2, 1));
    const double zwei = dm->Beitragssatz(2)->Versicherungssumme_10;
    // With a rate of 0 the later check that slot 2 kept its value would prove little.
    ASSERT_GT(zwei, 0);
    WDRate drei, fremd, eins;
    drei.Tarif = 3;
    // VS[1] comes back as Versicherungssumme_10, so each row carries a recognisable value for the
    // same sum.
    drei.VS[1] = 133.0;
    fremd.Tarif = 6;
    fremd.VS[1] = 666.0;
    eins.Tarif = 1;
    eins.VS[1] = 111.0;
    auto praemien = PraemienTable({drei, fremd, eins});
    AnswerWithList(QStringLiteral("GetPraemien"), {praemien.get()});
    // Rows go to slots by their Tarif value, not their position: the first row, tariff 3, must put
    // 133.0 into slot 3.
    ASSERT_TRUE(dm->LoadLeistungenBeitrag(Day(2025, 3, 15), 2, 2));
    EXPECT_DOUBLE_EQ(dm->Beitragssatz(1)->Versicherungssumme_10, 111.0);
    // Not in this answer: tariff 2 keeps the demo rate of variant 1.
    ASSERT_NE(dm->Beitragssatz(2), nullptr);
    EXPECT_DOUBLE_EQ(dm->Beitragssatz(2)->Versicherungssumme_10, zwei);
    EXPECT_DOUBLE_EQ(dm->Beitragssatz(3)->Versicherungssumme_10, 133.0);
    // A row with a tariff outside 1 to 3 is passed over. It gets no slot and does not make the
    // load fail.
    EXPECT_EQ(dm->Beitragssatz(6), nullptr);

    // After a failing request all three keep their rates.
    AddFault(QStringLiteral("GetPraemien"), 1, QStringLiteral("error"), QStringLiteral("Datenbank weg"));
    EXPECT_FALSE(dm->LoadLeistungenBeitrag(Day(2025, 3, 15), 2, 3));
    // A single message also shows that the incomplete answer before was accepted without a report.
    ASSERT_EQ(viewer.messages.size(), 1);
    EXPECT_TRUE(viewer.messages[0].startsWith(QStringLiteral("Fehler beim Laden der Prämien: ")));
    EXPECT_TRUE(viewer.messages[0].contains(QStringLiteral("Datenbank weg"))) << viewer.messages[0].toStdString();
    // The kept state is a mixture: 111.0 and 133.0 from the second load, slot 2 still from the
    // first.
    for (const auto& [tarif, rate] : {std::pair{1, 111.0}, std::pair{2, zwei}, std::pair{3, 133.0}}) {
        ASSERT_NE(dm->Beitragssatz(tarif), nullptr) << tarif;
        EXPECT_DOUBLE_EQ(dm->Beitragssatz(tarif)->Versicherungssumme_10, rate) << tarif;
    }
}

TEST_F(HaftpflichtServerTest, VariantChangeAsksForTheRatesOnce)
{
    NeuerAntrag(1);
    // Read before the change, because the request must carry the date of the application.
    const TDateTime antragDatum = dm->q_antrag.fieldByName(QStringLiteral("AntragDatum")).asDateTime();
    Put(dm->q_leistungen, {{"Variante", 2}});
    const QJsonArray calls = Calls(QStringLiteral("GetPraemien"));
    ASSERT_EQ(calls.size(), 1);
    const QJsonArray args = Args(QStringLiteral("GetPraemien"));
    EXPECT_EQ(args.at(0).toInt(), 2);
    EXPECT_EQ(wire::JsonToDateTime(args.at(1)), antragDatum);
    EXPECT_EQ(args.at(2).toInt(), 2);
    EXPECT_EQ(args.at(3).toInt(), 2);
    // Variant 2 ("Familie") offers 10 and 20 million: the sum 1 became 2, priced with the
    // demo rate of tariff 1.
    EXPECT_EQ(Int(dm->q_leistungen, "Versicherungssumme"), 2);
    EXPECT_NEAR(Val(dm->q_leistungen, "cJahresbruttobeitrag"), 92.93, 1e-9);
    // The whole log is compared, so an extra, missing or reordered notification fails the test.
    EXPECT_EQ(viewer.log, (QStringList{QStringLiteral("LeistungChanged"), QStringLiteral("VarianteChanged:2"),
                                       QStringLiteral("LeistungChanged")}));
    // The sum and the options ask nothing.
    Put(dm->q_leistungen, {{"Versicherungssumme", 3}, {"Opferhilfe", true}});
    // The record was not cleared since the variant change, so 1 means that no request was added.
    // The new price comes from rates already held.
    EXPECT_EQ(CallCount(QStringLiteral("GetPraemien")), 1);
}

// ---------------------------------------------------------------------------------------
// Transmission and loads

TEST_F(HaftpflichtServerTest, TransmittedApplicationLoadsWithoutRateRequests)
{
    NeuerAntrag(3);
    // Sum 4 is among those variant 3 offers, which are 2, 3 and 4.
    Put(dm->q_leistungen, {{"Versicherungssumme", 4}, {"BestLeistungsgarantie", true}});
    Put(dm->q_antrag, {{"Zahlweise", 2}});
    dm->RefreshAll();
    // Reference value for both loads further down.
    const double brutto = Val(dm->q_leistungen, "cJahresbruttobeitrag");
    ASSERT_GT(brutto, 0);
    ClearCalls();
    // The returned ID is the key for both loads. A result of 0 means nothing was sent, hence the
    // hard stop after it.
    const qint64 id = dm->SendAntragToServer(1, QStringLiteral("1234567890"), 0, false);
    ASSERT_GT(id, 0) << viewer.messages.join(u'|').toStdString();
    const QJsonArray send = Args(QStringLiteral("SendAntrag"));
    EXPECT_EQ(send.at(0).toInt(), 2);
    const QJsonObject leistung = send.at(2).toArray().at(0).toObject();
    // The variant travels as text. For a JSON number toString() would return an empty string and
    // the comparison would fail.
    EXPECT_EQ(leistung.value(QStringLiteral("Variante")).toString(), QStringLiteral("3"));
    EXPECT_EQ(leistung.value(QStringLiteral("cVarianteAnzeige")).toString(), QStringLiteral("Senioren"));
    EXPECT_TRUE(send.at(1).toObject().contains(QStringLiteral("RatenzuschlagNetto")));

    // The window's load: loading, no automatic calculation.
    dm->initAntrag();
    // Starts from fresh records, so the values checked below come from the load and are not left
    // over from sending.
    dm->initLeistungen();
    ClearCalls();
    viewer.clear();
    // Both flags are set by the caller around the load and reset afterwards. Under them the load
    // brings in variant 3 without the request that a normal variant change makes.
    dm->IsLoading = true;
    dm->IsCalculateValues = false;
    double gesamt = 0;
    ASSERT_TRUE(dm->LoadAntragFromServer(id, gesamt));
    dm->IsLoading = false;
    dm->IsCalculateValues = true;
    EXPECT_EQ(CallCount(QStringLiteral("GetPraemien")), 0);
    EXPECT_EQ(Int(dm->q_leistungen, "Variante"), 3);
    EXPECT_EQ(Int(dm->q_leistungen, "Versicherungssumme"), 4);
    EXPECT_NEAR(Val(dm->q_leistungen, "cJahresbruttobeitrag"), brutto, 1e-9);
    // The list of sums is narrowed to the loaded variant even though no rates were fetched.
    EXPECT_EQ(VisibleIDs(dm->lut_Versicherungssumme), (QList<int>{2, 3, 4}));
    EXPECT_TRUE(viewer.messages.isEmpty());

    // The load for printing asks for no rates either.
    ClearCalls();
    // Here the caller sets no flags first, and the load still sends no rate request.
    ASSERT_TRUE(dm->LoadAntragDataOnly(id));
    EXPECT_EQ(CallCount(QStringLiteral("GetPraemien")), 0);
    EXPECT_EQ(dm->CurAntragID, id);
    EXPECT_NEAR(Val(dm->q_leistungen, "cJahresbruttobeitrag"), brutto, 1e-9);
}

TEST_F(HaftpflichtServerTest, NothingIsSentWithoutAPremium)
{
    NeuerAntrag(1);
    Put(dm->q_leistungen, {{"Typ_Privat", false}});
    // Without Typ_Privat the premium becomes null rather than 0.
    EXPECT_TRUE(IsNull(dm->q_leistungen, "cJahresbruttobeitrag"));
    // Sending stops before the server is called: the result is 0, SendAntrag is never requested,
    // and one message names the missing part.
    EXPECT_EQ(dm->SendAntragToServer(1, QStringLiteral("1234567890"), 0, false), 0);
    EXPECT_EQ(CallCount(QStringLiteral("SendAntrag")), 0);
    ASSERT_EQ(viewer.messages.size(), 1);
    EXPECT_TRUE(viewer.messages[0].contains(QStringLiteral("Privathaftpflicht")));
}
