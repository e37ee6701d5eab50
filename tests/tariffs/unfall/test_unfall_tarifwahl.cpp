// The tariff that a variant switch chooses and the bounds of the benefit sums when the
// rates of a risk group could not be loaded.
#include "unfall_fixture.h"

#include "tariffs/d_unfalltarif_util.h"

#include <stdexcept>

using namespace zl24;
using namespace zl24::test;

namespace {

class TarifwahlTest : public UnfallTest {
protected:
    void SetUp() override
    {
        UnfallTest::SetUp();
        // Tariff 1 names a known tariff for its premium variants, tariff 2 one that the
        // server does not know.
        dm->lut_tarif.appendRowRaw({1, QStringLiteral("Tarif 2019"), 0, 1, 1, 3, QStringLiteral("RN")});
        dm->lut_tarif.appendRowRaw({2, QStringLiteral("Tarif 2023"), 1, 2, 1, 4, QStringLiteral("RN")});
        dm->lut_tarif.appendRowRaw({3, QStringLiteral("Tarif 2023 Premium"), 0, 2, 1, 3, QStringLiteral("RN")});
        dm->PraemienSource = [this](TDateTime datum, qint64 tarif, int variante) -> DataSetListPtr {
            loads << QPair<qint64, int>(tarif, variante);
            dates << datum;
            if (failLoads)
                throw std::runtime_error("kaputt");
            auto t = std::make_unique<MemTable>(QStringLiteral("Praemien"));
            for (const char* c : {"GG_ID", "Grundsumme_ML90", "Unfall_Tod", "Unfall_Krankenhaustagesgeld", "MaxUnfalltod",
                                  "MaxGrundsumme_ML90", "MaxKrankenhaustagesgeld", "MaxUnfallrente", "MaxUebergangsleistung"})
                t->addField(QLatin1String(c), FieldType::Float);
            t->open();
            for (int g = 1; g <= 5; ++g)
                t->appendRowRaw({double(g), 1.2, 1.0, 0.5, 200000.0, 500000.0, 100.0, 2000.0, 50000.0});
            auto list = std::make_unique<wire::DataSetList>();
            list->add(std::move(t));
            return list;
        };
    }

    void SwitchTo(int variante)
    {
        dm->Personendaten.first();
        dm->IsVarianteChanged = true;
        dm->IsVarianteChangedOldValue = dm->Personendaten.fieldByName("ZusatzpaketPremium").asInteger();
        Person({{"ZusatzpaketPremium", variante}});
    }

    QList<QPair<qint64, int>> loads;
    QList<TDateTime> dates;
    bool failLoads = false;
};

}  // namespace

TEST_F(TarifwahlTest, VariantSwitchMovesOnlyOntoAKnownTariff)
{
    struct Case {
        int tarif, vorher, variante;
        int expectTarif;
    } cases[] = {
        {1, 2, 3, 3},   // premium variant of tariff 1: its known premium tariff
        {2, 2, 3, 2},   // premium tariff of tariff 2 unknown: the application keeps tariff 2
        {2, 2, 4, 2},
        {3, 3, 2, 1},   // standard variant: the known standard tariff
        {3, 3, 0, 1},   // old variants on a new tariff: tariff 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "Tarif " << c.tarif << " Variante " << c.variante);
        dm->Personendaten.emptyTable();
        Antrag({{"TarifID", c.tarif}});
        AddPerson({{"grundinvaliditaet", 50}, {"Geburtsdatum", D(1990, 1, 1)}}, c.vorher);
        loads.clear();
        SwitchTo(c.variante);
        EXPECT_EQ(dm->Formulardaten.fieldByName("TarifID").asInteger(), c.expectTarif);
        // The rates come for the tariff the application now has, and price the person.
        ASSERT_FALSE(loads.isEmpty());
        EXPECT_EQ(loads.first().first, c.expectTarif);
        EXPECT_TRUE(dm->LeistungenBeitragGeladen(1));
        EXPECT_GT(P("Jahresbrutto"), 0);
    }
}

TEST_F(TarifwahlTest, SumsStayAsTypedWhileTheGroupHasNoRates)
{
    AddPerson({{"Geburtsdatum", D(1990, 1, 1)}}, 3);
    failLoads = true;
    ASSERT_FALSE(dm->LoadLeistungenBeitrag(D(2025, 2, 3), 1, 3));
    viewer.messages.clear();
    struct Case {
        const char* feld;
        int wert;      // above the maximum of the rates
        int maximum;
    } cases[] = {{"grundinvaliditaet", 900, 500}, {"unfalltod", 300, 200}, {"khtg", 150, 100},
                 {"unfallrente", 25, 20}, {"uebergangsleistung", 60, 50}};
    for (const Case& c : cases)
        Person({{c.feld, c.wert}});
    for (const Case& c : cases)
        EXPECT_EQ(dm->Personendaten.fieldByName(QLatin1String(c.feld)).asInteger(), c.wert) << c.feld;
    EXPECT_TRUE(dm->Personendaten.fieldByName("Jahresbrutto").isNull());
    EXPECT_TRUE(viewer.messages.isEmpty()) << viewer.messages.join(QLatin1Char('|')).toStdString();

    // With rates the maxima hold again.
    failLoads = false;
    ASSERT_TRUE(dm->LoadLeistungenBeitrag(D(2025, 2, 3), 1, 3));
    for (const Case& c : cases) {
        Person({{c.feld, c.wert + 1}});
        EXPECT_EQ(dm->Personendaten.fieldByName(QLatin1String(c.feld)).asInteger(), c.maximum) << c.feld;
    }
    EXPECT_GT(P("Jahresbrutto"), 0);
}

TEST_F(TarifwahlTest, VariantSwitchPricesWithTheApplicationDateOrToday)
{
    struct Case {
        QVariant antragDatum;
        TDateTime expect;
    } cases[] = {{QVariant(D(2025, 1, 20)), D(2025, 1, 20)},   // the application's date
                 {QVariant(), D(2025, 2, 3)}};                  // not yet dated: today
    for (const Case& c : cases) {
        dm->Personendaten.emptyTable();
        Antrag({{"TarifID", 1}, {"AntragDatum", c.antragDatum}});
        AddPerson({{"grundinvaliditaet", 50}, {"Geburtsdatum", D(1990, 1, 1)}}, 2);
        dates.clear();
        SwitchTo(3);
        ASSERT_FALSE(dates.isEmpty());
        EXPECT_DOUBLE_EQ(dates.first(), c.expect);
        EXPECT_GT(P("Jahresbrutto"), 0);
    }
}
