// The liability contracts of the demo data: each loads with its benefit row, and the
// premium recalculated from the demo rates is the amount stored with it, so that a clerk
// who opens one sees no total warning.
#include "haftpflicht_fixture.h"

using namespace zl24;
using namespace zl24::test;

class HaftpflichtDemo : public HaftpflichtServer {
protected:
    static void SetUpTestSuite()
    {
        LaunchServer(TestServer::Options::Demo());
    }
};

TEST_F(HaftpflichtDemo, ContractsLoadWithTheirStoredPremium)
{
    struct Fall {
        qint64 id;
        int status;
        int tarif, variante, summe;
        bool optionen;
    } faelle[] = {
        {1004, 0, 2, 1, 2, false},
        {1080, 20, 1, 1, 1, false},
        {1081, 10, 2, 2, 2, true},
        {1082, 20, 3, 3, 3, true},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.id);
        dm->IsLoading = true;
        dm->IsCalculateValues = false;
        double gespeichert = 0;
        ASSERT_TRUE(dm->LoadAntragFromServer(f.id, gespeichert));
        ASSERT_TRUE(dm->LoadLeistungenBeitrag(dm->q_antrag.fieldByName(QStringLiteral("AntragDatum")).asDateTime(),
                                              dm->q_antrag.fieldByName(QStringLiteral("TarifID")).asLargeInt(),
                                              dm->q_leistungen.fieldByName(QStringLiteral("Variante")).asInteger()));
        dm->IsLoading = false;
        dm->IsCalculateValues = true;
        dm->RefreshAll();
        const MemTable& l = dm->q_leistungen;
        EXPECT_EQ(l.fieldByName(QStringLiteral("Tarif")).asInteger(), f.tarif);
        EXPECT_EQ(l.fieldByName(QStringLiteral("Variante")).asInteger(), f.variante);
        EXPECT_EQ(l.fieldByName(QStringLiteral("Versicherungssumme")).asInteger(), f.summe);
        EXPECT_EQ(l.fieldByName(QStringLiteral("Opferhilfe")).asBoolean(), f.optionen);
        EXPECT_EQ(dm->q_antrag.fieldByName(QStringLiteral("Status")).asInteger(), f.status);
        const double neu = dm->q_antrag.fieldByName(QStringLiteral("GesamtsummeZahlweise")).asFloat();
        EXPECT_GT(neu, 0);
        if (f.status > 0)   // a contract: the amount that the policy load compares
            EXPECT_NEAR(neu, gespeichert, 0.005) << "recalculated " << neu << ", stored " << gespeichert;
        EXPECT_NEAR(dm->q_antrag.fieldByName(QStringLiteral("GesamtsummeJahr")).asFloat(), neu, 0.005);
        EXPECT_TRUE(viewer.messages.isEmpty()) << viewer.messages.join(u'|').toStdString();
    }
}

TEST_F(HaftpflichtDemo, PrivacyStatementIsAServerParameterWithADocument)
{
    module->loadParameter();
    // Any case of the name finds it, the umlaut included.
    const QString url = module->GetParameter(QStringLiteral("url_wd24_datenschutzerklärung"));
    ASSERT_TRUE(url.startsWith(server->baseUrl() + QStringLiteral("/files/dokumente/"))) << url.toStdString();
    EXPECT_EQ(module->GetParameter(QStringLiteral("URL_WD24_DATENSCHUTZERKLÄRUNG")), url);
    EXPECT_TRUE(HttpClient::get(url).startsWith("%PDF-"));
}
