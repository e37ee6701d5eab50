// The household contracts of the demo data: each loads with its benefit row, prices with
// the demo rates to the amount stored with it (so a clerk who opens one sees no total
// warning), and the three documents of the household window are server parameters.
#include "hausrat_fixture.h"

#include "platform/net/httpclient.h"

using namespace zl24;
using namespace zl24::test;

class HausratDemo : public HausratServer {
protected:
    static void SetUpTestSuite()
    {
        LaunchServer(TestServer::Options::Demo());
    }
};

TEST_F(HausratDemo, ContractsLoadWithTheirStoredPremium)
{
    struct Fall {
        qint64 id;
        int status;
        double wohnflaeche;
    } faelle[] = {{1070, 20, 75}, {1071, 10, 92}};
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.id);
        dm->IsLoading = true;
        dm->IsCalculateValues = false;
        double gespeichert = 0;
        ASSERT_TRUE(dm->LoadAntragFromServer(f.id, gespeichert));
        ASSERT_TRUE(dm->LoadLeistungenBeitrag(dm->q_antrag.fieldByName(QStringLiteral("AntragDatum")).asDateTime(),
                                              dm->q_antrag.fieldByName(QStringLiteral("TarifID")).asLargeInt()));
        dm->IsLoading = false;
        dm->IsCalculateValues = true;
        dm->RefreshAll();
        const MemTable& l = dm->q_leistungen;
        ASSERT_EQ(l.recordCount(), 1);
        EXPECT_EQ(l.fieldByName(QStringLiteral("Wohnflaeche")).asFloat(), f.wohnflaeche);
        EXPECT_EQ(dm->q_antrag.fieldByName(QStringLiteral("Status")).asInteger(), f.status);
        const double neu = dm->q_antrag.fieldByName(QStringLiteral("GesamtsummeZahlweise")).asFloat();
        EXPECT_GT(l.fieldByName(QStringLiteral("cJahresbruttobeitrag")).asFloat(), 0);
        EXPECT_NEAR(neu, gespeichert, 0.005) << "recalculated " << neu << ", stored " << gespeichert;
        EXPECT_NEAR(dm->q_antrag.fieldByName(QStringLiteral("GesamtsummeJahr")).asFloat(), neu, 0.005);
    }
}

TEST_F(HausratDemo, DocumentsOfTheWindowAreServerParameters)
{
    module->loadParameter();
    for (const char* p : {"URL_KX24_Produktinformationsblatt_(IPID)", "URL_KX24_Datenschutzerklärung",
                          "URL_KX24_Risikoergänzungsbogen"}) {
        const QString url = module->GetParameter(QString::fromUtf8(p));
        ASSERT_TRUE(url.startsWith(server->baseUrl() + QStringLiteral("/files/dokumente/"))) << p;
        EXPECT_TRUE(HttpClient::get(url).startsWith("%PDF-")) << p;
    }
}
