// The demo data answer what the program reads: named lookup lists, parameters whose
// folders and documents exist, rate rows with every column the premium calculations
// read, tariff zones, addresses, IBANs and due dates.
#include "serverclient.h"
#include "base/start/start_fixture.h"
#include "tariffs/hausrat/hausrat_fixture.h"
#include "tariffs/unfall/unfall_fixture.h"

#include "platform/data/memtable.h"
#include "platform/format/datetime.h"
#include "platform/net/httpclient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace zl24;
using namespace zl24::test;

namespace {

// Fixture whose tests share one running server, while each test gets a client of its own. What a
// test changes on the server, such as a drawn number, is still there for the tests after it, so a
// test here must not count on a fresh counter.
class DemoData : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. A server that fails to start is not reported
    // here but in SetUp, where the assertion belongs to a test.
    static void SetUpTestSuite() { server = new TestServer(); }
    static void TearDownTestSuite()
    {
        // The pointer is reset so that SetUp finds null and not a dangling pointer should the
        // suite be run again in the same process.
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        // The null test has to come first, since isRunning() is called on the pointer. A fatal
        // failure in SetUp keeps the test body from running, which is why the bodies use client
        // without checking it.
        ASSERT_TRUE(server && server->isRunning());
        client = std::make_unique<ServerClient>(*server);
    }
    // Calls a method and decodes the lists it returns. A failed call or an undecodable answer is
    // recorded as a non-fatal failure and yields an empty list object, never null, so that callers
    // may dereference the result at once.
    std::unique_ptr<wire::DataSetList> Lists(const char* method, const QJsonArray& args = {})
    {
        const Answer a = client->call(method, args);
        EXPECT_TRUE(a.ok()) << method << ": " << a.error.toStdString();
        // The result array of an answer holds the output values first and the method's own return
        // value last; for these methods the return value is the lists themselves.
        auto l = ServerClient::Lists(a.last());
        EXPECT_TRUE(l) << method;
        return l ? std::move(l) : std::make_unique<wire::DataSetList>();
    }
    static QStringList Names(const wire::DataSetList& l)
    {
        QStringList n;
        for (int i = 0; i < l.count(); ++i)
            n << l.name(i);
        return n;
    }

    // A pointer and not an object, so that the server starts in SetUpTestSuite and not during
    // static initialisation of the program.
    static TestServer* server;
    std::unique_ptr<ServerClient> client;
};
TestServer* DemoData::server = nullptr;

}  // namespace

// The argument of GetNachschlagewerte selects the product: 0 gives the RN24 lists, 1 the KX24
// lists and 2 the WD24 lists. Further lists in an answer do no harm, because the test looks up the
// expected names one by one.
TEST_F(DemoData, LookupListsByName)
{
    struct Case { const char* method; QJsonArray args; QStringList names; } cases[] = {
        {"GetAllgemeineNachschlagewerte", {},
         {"LUT_Ausfertigungsgrund", "LUT_Quelle", "LUT_Titel", "Grundeinstellungen"}},
        {"GetNachschlagewerte", {0},
         {"LUT_RN24_EinmalzahlungSchwereErkrankung", "LUT_RN24_KosmetischeOperation", "LUT_RN24_Progression",
          "Risikotraeger", "Tarif_RN24"}},
        {"GetNachschlagewerte", {1},
         {"LUT_KX24_Bauartklasse", "LUT_KX24_Fahrraddiebstahl", "LUT_KX24_Glasversicherung", "LUT_KX24_Immobilienart",
          "LUT_KX24_Selbstbeteiligung", "Tarif_KX24"}},
        {"GetNachschlagewerte", {2},
         {"LUT_WD24_Versicherungssumme", "LUT_WD24_Variante", "LUT_WD24_Tarif", "LUT_WD24_Selbstbeteiligung", "Tarif_WD24"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        auto l = Lists(c.method, c.args);
        for (const QString& n : c.names) {
            MemTable* t = l->findTable(n);
            // Fatal, because the next lines dereference t. It ends the whole test, so the cases
            // after a missing list are not looked at.
            ASSERT_NE(t, nullptr) << n.toStdString();
            EXPECT_GT(t->recordCount(), 0) << n.toStdString();
            // A tariff list must also hold a row marked as the standard one; locate() tells
            // whether there is a row with IstStandard equal to 1.
            if (n.startsWith(QLatin1String("Tarif_"))) {
                EXPECT_TRUE(t->locate(QStringLiteral("IstStandard"), 1)) << n.toStdString();
            }
        }
    }
    auto common = Lists("GetAllgemeineNachschlagewerte");
    MemTable* reasons = common->findTable(QStringLiteral("LUT_Ausfertigungsgrund"));
    EXPECT_EQ(reasons->recordCount(), 29);   // codes 0 to 28
    // The three sichtbar_ columns hold one flag for each product, so a further product would need
    // its own column here.
    for (const char* f : {"ID", "Reihenfolge", "Bezeichnung", "Tarif", "sichtbar_RN24", "sichtbar_KX24", "sichtbar_WD24",
                          "Bezeichnung_Dokument", "IstStornierung", "IstWiderruf"})
        EXPECT_NE(reasons->findField(QString::fromLatin1(f)), nullptr) << f;
    // 3 is the first number past the known products. The call has to fail with status 500 instead
    // of answering with empty lists.
    EXPECT_EQ(client->call("GetNachschlagewerte", {3}).status, 500);
}

// Walks the parameter table once and judges each value by the prefix of its name: PFAD_ must be a
// folder, URL_ a document of this server. Other parameters are merely collected by name.
TEST_F(DemoData, ParametersNameExistingFoldersAndDocuments)
{
    auto l = Lists("GetParameter");
    // A reference into the lists that l owns, so l has to stay alive as long as p is used.
    MemTable& p = l->tableByName(QStringLiteral("Parameter"));
    QSet<QString> names;
    int folders = 0, documents = 0;
    for (p.first(); !p.eof(); p.next()) {
        const QString name = p.fieldByName(QStringLiteral("Parameter")).asString();
        const QString value = p.fieldByName(QStringLiteral("Wert")).asString();
        names.insert(name);
        if (name.startsWith(QLatin1String("PFAD_"))) {
            // The folder is looked up from the test process, which works because server and test
            // run on the same file system.
            EXPECT_TRUE(QDir(value).exists()) << value.toStdString();
            ++folders;
        } else if (name.startsWith(QLatin1String("URL_"))) {
            // Checked before the download below, so that the test fetches from its own server and
            // from nowhere else.
            ASSERT_TRUE(value.startsWith(server->baseUrl() + QStringLiteral("/files/"))) << value.toStdString();
            // The counter rises for every URL, but its old value is compared: documents 0 and 1
            // are downloaded, the rest are checked by address alone. A PDF file starts with the
            // characters %PDF-.
            if (documents++ < 2) {
                EXPECT_TRUE(HttpClient::get(value).startsWith("%PDF-")) << value.toStdString();
            }
        }
    }
    // An exact count: whoever adds or removes a PFAD_ parameter in the demo data has to change it
    // here too.
    EXPECT_EQ(folders, 8);
    // Looked up after the loop in the collected set, so the order of the rows does not matter.
    for (const char* n : {"URL_RN24_KX24_Einwilligungserklaerung", "URL_WD24_INFO-ZUR-MITGLIEDSCHAFT",
                          "URL_KX24_Annahmerichtlinien", "URL_RN24_Gesundheitsfragen", "GRENZE_RUECKZAHLUNGSWERT_INFO_REVISION"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(n))) << n;
}

// Two checks in one test: the shape of the rate tables for each product, then the choice of rows
// by date and variant.
TEST_F(DemoData, RateRowsCarryEveryColumnTheCalculationsRead)
{
    // The columns are looked up by these exact names, so a column renamed in the rate data has to
    // be renamed here and in the calculations that read it.
    const QStringList rn24{"GG_ID", "Grundsumme_ML90", "Grundsumme_ML225", "Grundsumme_ML350", "Grundsumme_ML500",
        "Grundsumme_Ohne_Progression", "Unfall_Tod", "Unfall_Krankenhaustagesgeld", "Erweiterte_Uebergangsleistung",
        "Schulausfallgeld", "Unfall_Rente_Einfach", "Unfall_Rente_Doppelt", "Knochenbruchklausel",
        "Einmalzahlung_schwere_Erkrankungen", "Familienhilfe", "Reha_Management", "Kosmetische_Operationen_5000_EUR",
        "Kosmetische_Operationen_Kostenfei_Bis_EUR", "Kosmetische_Operationen_Kostenfei_Bis_EUR_Premium",
        "Kosmetische_Operationen_Je_Weitere_5000_EUR", "Oberschenkelhalsbruch", "Ambulante_Hilfeleistung", "SorglosPaket",
        "Kurkostenbeihilfe", "Prozent_Verbesserte_Gliedertaxe", "Prozent_Gliedertaxe_XL", "Prozent_Gliedertaxe_XXL",
        "Prozent_Beitragsbefreiung_Arbeitslosigkeit", "Beitragsbefreiung_Arbeitslosigkeit_Monate",
        "Beitragsbefreiung_Arbeitslosigkeit_Monate_Premium", "Prozent_Zusatzpaket_Premium", "MaxKrankenhaustagesgeld",
        "MaxUnfallrente", "MaxUnfalltod", "MaxUebergangsleistung", "MaxGrundsumme_ML90", "MaxGrundsumme_ML225",
        "MaxGrundsumme_ML350", "MaxGrundsumme_ML500", "MaxGrundsumme_Ohne_Progression", "PostfixVariante"};
    const QStringList kx24{"Tarifzone", "Grundbeitrag_Basis", "Grundbeitrag_Premium", "FahrraddiebstahlAlsProzent",
        "Fahrraddiebstahl", "Fahrraddiebstahl_Kostenfei_Bis_Premium", "Elementar", "Glasversicherung_Wohnung",
        "Glasversicherung_HausBis200qm", "Glasversicherung_Haus200_350qm", "Glasversicherung_HausAb350qm",
        "Nachlass_JungeLeute", "Nachlass_SB_150", "Nachlass_SB_250", "Nachlass_SB_500", "Nachlass_SB_1000",
        "Nachlass_SB_1500", "Nachlass_SB_2000", "Nachlass_SB_2500", "Zuschlag_BestLeistungGarantie",
        "Zuschlag_FeuergefaehrlicheBetriebe", "Zuschlag_KeineHarteDachung", "Nachlass_Vorschadenfreiheit_Prozent"};
    const QStringList wd24{"Tarif", "Versicherungssumme_5", "Versicherungssumme_10", "Versicherungssumme_20",
        "Versicherungssumme_50", "Nachlass_SB_150", "Nachlass_SB_500", "Nachlass_Vorschadenfreiheit_Prozent", "Opferhilfe",
        "Forderungsausfall", "BestLeistung_5", "BestLeistung_10", "BestLeistung_20", "BestLeistung_50"};
    // Each case names the column that identifies a row and the number of rows expected. The
    // accident product appears with variants 0 and 4, and both must come down to five rows, not to
    // the rows of several variants together.
    struct Case { int modul; int variante; QStringList columns; QString key; int rows; } cases[] = {
        {0, 0, rn24, QStringLiteral("GG_ID"), 5},
        {0, 4, rn24, QStringLiteral("GG_ID"), 5},
        {1, 0, kx24, QStringLiteral("Tarifzone"), 5},
        {2, 1, wd24, QStringLiteral("Tarif"), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.modul);
        auto l = Lists("GetPraemien", {c.modul, wire::DateTimeToWire(EncodeDate(2025, 3, 1)), 2, c.variante});
        MemTable& t = l->tableByName(QStringLiteral("Praemien"));
        for (const QString& col : c.columns)
            EXPECT_NE(t.findField(col), nullptr) << col.toStdString();
        // The count alone would let a duplicate through: keys 1, 2, 2, 4, 5 are five rows as well.
        // The set collected below then holds four keys, and the comparison after the loop fails.
        ASSERT_EQ(t.recordCount(), c.rows);
        QSet<int> keys;
        for (t.first(); !t.eof(); t.next())
            keys.insert(t.fieldByName(c.key).asInteger());
        EXPECT_EQ(keys.size(), c.rows);   // one row per group, zone or tariff
    }
    // The date picks the period; a variant's own rows win over the rows for every variant.
    auto premium = Lists("GetPraemien", {0, wire::DateTimeToWire(EncodeDate(2024, 6, 1)), 2, 4});
    // Three queries that differ from this one in a single point: premium has the same date but
    // variant 4, later has the same variant but a date one year on. A difference in the amounts
    // therefore comes from that one point.
    auto basic = Lists("GetPraemien", {0, wire::DateTimeToWire(EncodeDate(2024, 6, 1)), 2, 1});
    auto later = Lists("GetPraemien", {0, wire::DateTimeToWire(EncodeDate(2025, 6, 1)), 2, 1});
    MemTable& p = premium->tableByName(QStringLiteral("Praemien"));
    MemTable& b = basic->tableByName(QStringLiteral("Praemien"));
    MemTable& n = later->tableByName(QStringLiteral("Praemien"));
    // locate() also moves each table to the row of group 1, and the comparisons below read from
    // there. Without it they could compare the amounts of different groups.
    ASSERT_TRUE(p.locate(QStringLiteral("GG_ID"), 1) && b.locate(QStringLiteral("GG_ID"), 1) && n.locate(QStringLiteral("GG_ID"), 1));
    EXPECT_GT(p.fieldByName(QStringLiteral("Grundsumme_ML90")).asFloat(), b.fieldByName(QStringLiteral("Grundsumme_ML90")).asFloat());
    EXPECT_GT(n.fieldByName(QStringLiteral("Grundsumme_ML90")).asFloat(), b.fieldByName(QStringLiteral("Grundsumme_ML90")).asFloat());
    // A date before any rate period is not an error: the table is still delivered, with no rows.
    // The temporary lists live until the end of this statement, long enough for the count.
    EXPECT_EQ(Lists("GetPraemien", {0, wire::DateTimeToWire(EncodeDate(2010, 1, 1)), 2, 1})->table(0)->recordCount(), 0);
}

// Covers the smaller services one after another on the same client: zones, address check, IBAN
// check, due dates and the number counter.
TEST_F(DemoData, ZonesAddressesIbanAndDueDates)
{
    // Compares the whole result array: two zones and then the return value true. The second one,
    // at index 1, is the bicycle zone that the loop below collects.
    EXPECT_EQ(client->call("GetKX24Tarifzonen", {QStringLiteral("20095"), 0, 0}).result, (QJsonArray{3, 4, true}));
    // An unknown postcode is answered with false as the return value, not with an error status.
    EXPECT_EQ(client->call("GetKX24Tarifzonen", {QStringLiteral("99999"), 0, 0}).last(), QJsonValue(false));
    // Every postcode of the demo addresses has its zones, and the bicycle zones are mixed:
    // Berlin has one where bicycle theft cannot be insured (5) and one where it can.
    QSet<int> bicycleZones;
    // The postcodes are text, since 01067 would lose its leading zero as a number.
    for (const char* plz : {"10115", "10117", "20095", "50667", "80331", "01067", "99084", "24103"}) {
        const Answer z = client->call("GetKX24Tarifzonen", {QLatin1String(plz), 0, 0});
        // Fatal, because the zone at index 1 is read next and means something only when the lookup
        // succeeded.
        ASSERT_EQ(z.last(), QJsonValue(true)) << plz;
        bicycleZones.insert(z.result[1].toInt());
    }
    EXPECT_EQ(client->call("GetKX24Tarifzonen", {QStringLiteral("10115"), 0, 0}).result[1], QJsonValue(5));
    // toInt() would give 0 for a missing value and pass here, but the loop above has already shown
    // that 10117 is answered with true.
    EXPECT_LE(client->call("GetKX24Tarifzonen", {QStringLiteral("10117"), 0, 0}).result[1].toInt(), 4);
    // The set keeps equal zones once, so eight postcodes must lead to at least four different
    // zones.
    EXPECT_GE(bicycleZones.size(), 4);
    // The abbreviated street "Deichstr." has to match as well. The counterpart below has the same
    // postcode and town with the street written out, but house number 99, and must fail: the house
    // number takes part in the lookup.
    EXPECT_EQ(client->call("GetKX24ZuersZone", {QStringLiteral("20095"), QStringLiteral("Hamburg"), QStringLiteral("Deichstr."),
                                               QStringLiteral("21"), 0}).result, (QJsonArray{4, true}));
    EXPECT_EQ(client->call("GetKX24ZuersZone", {QStringLiteral("20095"), QStringLiteral("Hamburg"), QStringLiteral("Deichstraße"),
                                               QStringLiteral("99"), 0}).last(), QJsonValue(false));

    // Street with its house number in one text: split, confirmed and corrected.
    Answer a = client->call("CheckAdress", {QStringLiteral("10115"), QStringLiteral("berlin"),
                                            QStringLiteral("Invalidenstr. 12a"), QString()});
    ASSERT_EQ(a.last(), QJsonValue(true));
    QJsonObject r = a.result[0].toObject();
    // Anzahl is the number of matching addresses. It is 1 here, and 2 for the street below that
    // exists in two towns.
    EXPECT_EQ(r.value(QStringLiteral("Anzahl")).toInt(), 1);
    // The objects are compared as a whole, so a further member in the address would fail the test
    // just like a wrong value. The lower-case town and the abbreviated street must come back in
    // their full spelling.
    EXPECT_EQ(r.value(QStringLiteral("Adressen")).toArray()[0].toObject(),
              (QJsonObject{{QStringLiteral("PLZ"), QStringLiteral("10115")}, {QStringLiteral("Ort"), QStringLiteral("Berlin")},
                           {QStringLiteral("Strasse"), QStringLiteral("Invalidenstraße")}, {QStringLiteral("Hnr"), QStringLiteral("12a")}}));
    // A street in two towns, asked without postcode and town: two variants.
    a = client->call("CheckAdress", {QString(), QString(), QStringLiteral("Hauptstraße 5"), QString()});
    ASSERT_EQ(a.last(), QJsonValue(true));
    EXPECT_EQ(a.result[0].toObject().value(QStringLiteral("Anzahl")).toInt(), 2);
    // Postcode and town are right here and the street is unknown, so a match on the town alone
    // must not be enough.
    a = client->call("CheckAdress", {QStringLiteral("10115"), QStringLiteral("Berlin"), QStringLiteral("Gibtsnichtweg 1"), QString()});
    EXPECT_EQ(a.last(), QJsonValue(false));

    // An expected answer has the normal form and the BIC, both empty for a rejected number. The
    // first input has lower-case letters and blanks and must come back as 22 characters without
    // them. The Austrian number is accepted although no BIC is found for it.
    struct Iban { const char* in; bool ok; const char* normal; const char* bic; } ibans[] = {
        {"de02 1203 0000 0000 2020 51", true, "DE02120300000000202051", "BYLADEM1001"},
        {"DE02120300000000202052", false, "", ""},   // check digits
        {"DE0212030000000020205", false, "", ""},    // length
        {"XX02120300000000202051", false, "", ""},   // country
        {"AT611904300234573201", true, "AT611904300234573201", ""},
        {"", false, "", ""},
    };
    for (const auto& i : ibans) {
        SCOPED_TRACE(i.in);
        const Answer c = client->call("CheckIBAN", {QString::fromLatin1(i.in)});
        // A rejected IBAN is a regular answer: the call itself succeeds, even for the empty text,
        // and the verdict is the return value.
        ASSERT_TRUE(c.ok());
        EXPECT_EQ(c.last(), QJsonValue(i.ok));
        EXPECT_EQ(c.result[0].toString(), QString::fromLatin1(i.normal));
        EXPECT_EQ(c.result[1].toString(), QString::fromLatin1(i.bic));
        // Index 3 holds the message. It must be empty exactly when the number is accepted, so each
        // rejection needs a text.
        EXPECT_EQ(c.result[3].toString().isEmpty(), i.ok);
    }

    // zahlweise is a code and not a number of months or payments. Starting from 15 March 2024,
    // code 1 leads one year on to 15 March 2025, code 2 six months to 15 September, code 3 three
    // months to 15 June and code 4 one month to 15 April.
    struct Due { int zahlweise; TDateTime next; } dues[] = {
        {1, EncodeDate(2025, 3, 15)}, {2, EncodeDate(2024, 9, 15)}, {3, EncodeDate(2024, 6, 15)}, {4, EncodeDate(2024, 4, 15)}};
    for (const auto& d : dues) {
        // The end date lies far in the future, so that the next due date falls within the span for
        // each of the four codes.
        const Answer f = client->call("GetFaelligkeiten", {0, wire::DateTimeToWire(EncodeDate(2024, 3, 15)),
                                                          wire::DateTimeToWire(EncodeDate(2999, 12, 31)), d.zahlweise});
        ASSERT_EQ(f.last(), QJsonValue(true));
        // The first due date is the start of the contract itself; the one after it stands at index
        // 1.
        EXPECT_EQ(wire::JsonToDateTime(f.result[0]), EncodeDate(2024, 3, 15));
        EXPECT_EQ(wire::JsonToDateTime(f.result[1]), d.next) << d.zahlweise;
    }
    // An unknown code, here 7, is answered with false and not with an error status.
    EXPECT_EQ(client->call("GetFaelligkeiten", {0, wire::DateTimeToWire(EncodeDate(2024, 3, 15)),
                                               wire::DateTimeToWire(EncodeDate(2999, 12, 31)), 7}).last(), QJsonValue(false));

    // The number arrives as text and is converted for the comparison. Just the distance of 1 is
    // checked, because earlier calls on the shared server may have moved the counter.
    const QString first = client->call("GetNextNK_Nummer", {QStringLiteral("MITGLIEDS_NR"), 0}).last().toString();
    const QString second = client->call("GetNextNK_Nummer", {QStringLiteral("MITGLIEDS_NR"), 0}).last().toString();
    EXPECT_EQ(second.toLongLong(), first.toLongLong() + 1);
}

// The insurer a new contract gets is one the server holds for the product: the only one
// of each product of the demo, every time; carriers in turn where a product has several;
// a German reason where it has none.
TEST(ServerCarriers, EveryIdHandedOutIsACarrierOfTheProduct)
{
    {
        // This server lives in a block of its own, so it is destroyed before the second one with
        // changed data is started further down.
        TestServer server;
        ASSERT_TRUE(server.isRunning()) << server.output().toStdString();
        ServerClient client(server);
        for (int modul : {0, 1, 2}) {
            SCOPED_TRACE(modul);
            // The expected id is read straight from the database and not through the service, so
            // the comparison does not depend on the method under test.
            const QList<QVariantList> carriers =
                server.queryDb(QStringLiteral("SELECT Risikotraeger_ID FROM Risikotraeger WHERE Modul = ?"), {modul});
            // Fatal, since carriers[0] is read below. It also holds the premise of this part: with
            // one carrier, each of the three calls must give the same id.
            ASSERT_EQ(carriers.size(), 1);
            for (int i = 0; i < 3; ++i) {
                const Answer a = client.call("GetNextRisikotraegerID", {modul});
                ASSERT_TRUE(a.ok()) << a.error.toStdString();
                EXPECT_EQ(a.last().toInteger(), carriers[0][0].toLongLong());
            }
        }
    }
    // Two household carriers, none for liability.
    DemoDataCopy data;
    // The first two cells are the id and the product: this adds id 7 to the household product 1,
    // and the next line takes id 3 from the liability product 2, which leaves it without a
    // carrier. data is declared before the server that reads its folder and is therefore destroyed
    // after it.
    data.append(QStringLiteral("Risikotraeger"), {QStringLiteral("7;1;Zweite Sach AG;Ring;1;;10115;Berlin;https://zweite.example")});
    data.removeLines(QStringLiteral("Risikotraeger"), QStringLiteral("3;2;"));
    TestServer::Options o;
    o.dataDir = data.path();
    TestServer server(o);
    ASSERT_TRUE(server.isRunning()) << server.output().toStdString();
    ServerClient client(server);
    QList<qint64> turns;
    for (int i = 0; i < 4; ++i)
        turns << client.call("GetNextRisikotraegerID", {1}).last().toInteger();
    // Product 1 now has the shipped carrier 2 and the added carrier 7. Four calls show both the
    // change from one to the other and the return to the first.
    EXPECT_EQ(turns, (QList<qint64>{2, 7, 2, 7}));
    EXPECT_EQ(client.call("GetNextRisikotraegerID", {0}).last().toInteger(), 1);   // each product counts its own
    // The reason is compared word for word, including the umlauts and the product name that
    // belongs to number 2.
    const Answer none = client.call("GetNextRisikotraegerID", {2});
    EXPECT_EQ(none.status, 500);
    EXPECT_EQ(none.error, QStringLiteral("Für das Produkt WD24 ist kein Risikoträger hinterlegt."));
}

// Every text the demo database holds fits its column, so that each of its rows can be
// stored again as it is.
TEST(DemoDatabase, EveryTextFitsItsColumn)
{
    TestServer server(TestServer::Options::Demo());
    ASSERT_TRUE(server.isRunning()) << server.output().toStdString();
    int checked = 0;
    // The tables come from the catalogue of the database, so a new table is covered without a
    // change here. SQLite's own tables, whose names begin with sqlite_, are left out.
    for (const QVariantList& t : server.queryDb(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                                                               "AND name NOT LIKE 'sqlite_%'"))) {
        const QString table = t[0].toString();
        for (const QVariantList& c : server.queryDb(QStringLiteral("SELECT name, type FROM pragma_table_info(?)"), {table})) {
            // Reads the limit out of the declared type: "text(40)" becomes "TEXT(40)" and gives
            // 40. Plain TEXT and other types do not match and are passed over, as they declare no
            // length.
            const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^TEXT\\((\\d+)\\)$"))
                                                  .match(c[1].toString().toUpper());
            if (!m.hasMatch())
                continue;
            ++checked;
            const QString column = c[0].toString();
            // Table and column names cannot be bound as SQL parameters, so they are put into the
            // statement in double quotes; the limit is bound. length() counts characters and not
            // bytes, so an umlaut counts as one. A NULL has the length NULL and is not selected.
            const QList<QVariantList> longer = server.queryDb(
                QStringLiteral("SELECT \"%1\" FROM \"%2\" WHERE length(\"%1\") > ?").arg(column, table), {m.captured(1).toInt()});
            // The message names one offending text. value(0) gives an empty default where there is
            // none, so it does not reach past the end of a list.
            EXPECT_TRUE(longer.isEmpty()) << table.toStdString() << "." << column.toStdString() << ": "
                                          << longer.value(0).value(0).toString().toStdString();
        }
    }
    // Keeps the test from passing with next to nothing checked, for instance if the types were
    // declared in another way.
    EXPECT_GT(checked, 50);
}

// Every address the demo data holds (applicants, insured risks, the offers the demo puts
// into the offers folder, clerks and risk carriers) passes the address check, so that no
// road of the demo, such as a run of letters, stops at one of its own addresses.
namespace {

QList<QStringList> ReadCsv(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // The text is read character by character and not split into lines, because a quoted cell may
    // contain semicolons and line breaks of its own.
    const QString text = QString::fromUtf8(f.readAll());
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Two quotation marks inside a quoted cell stand for one. This must be tested before
            // the closing mark below, and the second mark is skipped, or it would end the cell.
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                cell += c;
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u';') {
            row << cell;
            cell.clear();
        } else if (c == u'\n') {
            // A line break outside quotation marks ends both the cell and the row. An empty line
            // therefore gives a row with a single empty cell, and callers have to cope with rows
            // shorter than the headings.
            row << cell;
            cell.clear();
            rows << row;
            row.clear();
        } else if (c != u'\r') {
            // A carriage return outside quotation marks is dropped, so files with Windows line
            // ends give the same cells.
            cell += c;
        }
    }
    // Keeps the last row of a file that does not end with a line break. After a final line break
    // both are empty and no extra row is added.
    if (!cell.isEmpty() || !row.isEmpty())
        rows << (row << cell);
    return rows;
}

// One address to be checked. where is the path to its source, shown when a check fails; strasse
// includes the house number.
struct DemoAddress {
    QString where, plz, ort, strasse;
};

// The address of a record: postcode and town with the street and house number, either in
// one member ("Adresse") or in two ("Strasse", "HNr", "HNrErg").
void CollectAddress(const QString& where, const QJsonObject& o, QList<DemoAddress>& out)
{
    // Finds a member whatever the case of its name, as the records write both "plz" and "PLZ".
    // Numbers are turned into text, and a missing member gives an empty text.
    auto text = [&](const char* name) {
        for (auto it = o.begin(); it != o.end(); ++it)
            if (it.key().compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return it->toVariant().toString().trimmed();
        return QString();
    };
    // The single member comes first. Otherwise the text is put together: "Invalidenstraße", "12"
    // and "a" give "Invalidenstraße 12a", the form in which CheckAdress takes street and number in
    // one text.
    QString strasse = text("Adresse");
    if (strasse.isEmpty() && !text("Strasse").isEmpty())
        strasse = text("Strasse") + u' ' + text("HNr") + text("HNrErg");
    // A record without a street or without a postcode is no address and is passed over, but its
    // members are still searched below.
    if (!strasse.trimmed().isEmpty() && !text("PLZ").isEmpty())
        out << DemoAddress{where, text("PLZ"), text("Ort"), strasse.trimmed()};
    // Searches nested records as well, adding the name of each member to the path. toString() is
    // empty for a value that is not a text, so objects and arrays fall through to their own
    // branches.
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QString s = it->toString();
        if (s.startsWith(u'{') || s.startsWith(u'[')) {
            // A text that starts with a brace may be a whole record stored as JSON, as in the JSON
            // columns of the CSV files. If it does not parse, the document is no object and the
            // text is ignored.
            const QJsonDocument d = QJsonDocument::fromJson(s.toUtf8());
            if (d.isObject())
                CollectAddress(where + u'/' + it.key(), d.object(), out);
        } else if (it->isObject()) {
            CollectAddress(where + u'/' + it.key(), it->toObject(), out);
        } else if (it->isArray()) {
            // An array element that is not an object becomes an empty object and adds nothing.
            for (const QJsonValue& v : it->toArray())
                CollectAddress(where + u'/' + it.key(), v.toObject(), out);
        }
    }
}

}  // namespace

TEST_F(DemoData, EveryAddressOfTheDemoDataPassesTheAddressCheck)
{
    // The files are read from the source tree, so the test sees what is shipped; the server is
    // asked solely for the check.
    const QString data = QStringLiteral(ZL24_SOURCE_DIR "/data/server");
    QList<DemoAddress> addresses;
    QStringList files;
    for (const QString& f : QDir(data + QStringLiteral("/demo")).entryList({QStringLiteral("*.csv")}))
        files << data + QStringLiteral("/demo/") + f;
    files << data + QStringLiteral("/tables/Benutzer.csv") << data + QStringLiteral("/tables/Risikotraeger.csv");
    for (const QString& file : files) {
        const QList<QStringList> rows = ReadCsv(file);
        // ReadCsv reports an unreadable file as no rows, and rows[0] is used below.
        ASSERT_FALSE(rows.isEmpty()) << file.toStdString();
        for (int r = 1; r < rows.size(); ++r) {
            QJsonObject o;
            // Stops at the shorter of the two rows, so that a short or empty line does not read
            // past its end.
            for (int i = 0; i < rows[0].size() && i < rows[r].size(); ++i)
                o.insert(rows[0][i], rows[r][i]);
            // Row r stands at r + 1 because the headings come first; the path then reads like
            // "file.csv:2" for the first record, as long as no cell spans several lines.
            CollectAddress(QFileInfo(file).fileName() + QStringLiteral(":%1").arg(r + 1), o, addresses);
        }
    }
    for (const QString& f : QDir(data + QStringLiteral("/angebote")).entryList({QStringLiteral("*.json")})) {
        QFile file(data + QStringLiteral("/angebote/") + f);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        CollectAddress(f, QJsonDocument::fromJson(file.readAll()).object(), addresses);
    }
    // The applicants and risks of the demo's contracts and offers, the clerks, the carriers.
    ASSERT_GE(addresses.size(), 30);
    // One known address must be among those collected, which shows that the search reaches the
    // record holding it.
    bool lindenallee = false;
    for (const DemoAddress& a : addresses) {
        SCOPED_TRACE((a.where + QStringLiteral(": ") + a.plz + u' ' + a.ort + QStringLiteral(", ") + a.strasse).toStdString());
        lindenallee = lindenallee || a.strasse == QStringLiteral("Lindenallee 7");
        // Street and house number go in as one text, with the last argument empty, so the check
        // has to split them itself.
        const Answer c = client->call("CheckAdress", {a.plz, a.ort, a.strasse, QString()});
        ASSERT_TRUE(c.ok()) << c.error.toStdString();
        EXPECT_EQ(c.last(), QJsonValue(true));
    }
    EXPECT_TRUE(lindenallee);
}

// Follows a clerk from the first start: the server is started with the clerk's name, the client
// has an empty password at first, stores one and then logs in with it. The login must return a
// filled-in person.
TEST(DemoClerk, TakesTheNameAndAddressOfTheDemoDataButEveryRight)
{
    TestServer::Options options;
    options.extraArguments = {QStringLiteral("--clerk"), QStringLiteral("anwender")};
    TestServer server(options);
    ASSERT_TRUE(server.isRunning()) << server.output().toStdString();
    ServerClient clerk(server, QStringLiteral("anwender"), QString());
    const QString hash = Hash(QStringLiteral("geheim"));
    // This call still goes out with the empty password. What is stored is the hash, while
    // setCredentials below takes the plain text.
    ASSERT_EQ(clerk.call("User_SavePassword", {QStringLiteral("anwender"), hash}).last(), QJsonValue(true));
    // The client must change to the new password before the login, because the stored one applies
    // from here on.
    clerk.setCredentials(QStringLiteral("anwender"), QStringLiteral("geheim"));
    const Answer login = clerk.call("User_LoginAndGetData", {QStringLiteral("anwender"), hash});
    ASSERT_EQ(login.last(), QJsonValue(true));
    auto lists = ServerClient::Lists(login.result[0]);
    // Fatal, because table(0) is read next. In this answer the lists are the first output value
    // and the return value is the success flag.
    ASSERT_TRUE(lists && lists->count() >= 1);
    MemTable* row = lists->table(0);
    const QStringList texts{QStringLiteral("Vorname"), QStringLiteral("Nachname"), QStringLiteral("Strasse"),
                            QStringLiteral("plz"), QStringLiteral("ort")};
    for (const QString& f : texts)
        EXPECT_FALSE(row->fieldByName(f).asString().trimmed().isEmpty()) << f.toStdString();
    // Any value other than 0 counts as the right being granted.
    EXPECT_NE(row->fieldByName(QStringLiteral("Zugriff_Berichtsdesigner")).asInteger(), 0);
}

// Every application and contract of the demo is what the program stores for one: its
// persons or insured risks, its tariff kind and an insurer the server holds for its
// product, and for an accident person the group, occupation, variant, benefits and the
// premium the window computes.
TEST(DemoRecords, EveryApplicationAndContractIsComplete)
{
    const QString demo = QStringLiteral(ZL24_SOURCE_DIR "/data/server/demo/");
    // Pairs each row of a file with the record parsed from its JSON column. The plain cells are
    // kept because the id, the product and the number of persons are read from them and not from
    // the record.
    const auto objects = [](const QString& file, const QString& jsonColumn) {
        const QList<QStringList> rows = ReadCsv(file);
        QList<QPair<QStringList, QJsonObject>> out;
        for (int r = 1; r < rows.size(); ++r)
            out << qMakePair(rows[r], QJsonDocument::fromJson(rows[r].value(rows[0].indexOf(jsonColumn)).toUtf8()).object());
        return out;
    };
    // Persons and insured risks grouped by the application id in their first cell, collected from
    // all Leistungen files before the applications are looked at.
    QHash<QString, QList<QJsonObject>> rowsOf;
    for (const QString& f : QDir(demo).entryList({QStringLiteral("Leistungen*.csv")}))
        for (const auto& [row, json] : objects(demo + f, QStringLiteral("Daten_JSON")))
            rowsOf[row.value(0)] << json;
    QHash<QString, int> carrierProduct;   // carrier id -> product
    const QList<QStringList> carriers = ReadCsv(QStringLiteral(ZL24_SOURCE_DIR "/data/server/tables/Risikotraeger.csv"));
    for (int r = 1; r < carriers.size(); ++r)
        carrierProduct.insert(carriers[r].value(0), carriers[r].value(1).toInt());

    int checked = 0;
    for (const QString& f : QDir(demo).entryList({QStringLiteral("Antraege*.csv")})) {
        // Read once more for the headings, because the pairs from objects() no longer contain
        // them.
        const QList<QStringList> head = ReadCsv(demo + f);
        const int modulColumn = head.value(0).indexOf(QStringLiteral("Modul"));
        const int personsColumn = head.value(0).indexOf(QStringLiteral("Anzahl_Personen"));
        for (const auto& [row, a] : objects(demo + f, QStringLiteral("Antrag_JSON"))) {
            const QString id = row.value(0);
            const int modul = row.value(modulColumn).toInt();
            SCOPED_TRACE((f + u':' + id).toStdString());
            ++checked;
            const QList<QJsonObject> rows = rowsOf.value(id);
            EXPECT_FALSE(rows.isEmpty()) << "no persons or insured risks";
            // The rows found for an application must be as many as its own Anzahl_Personen says,
            // so a person missing on either side is noticed.
            EXPECT_EQ(rows.size(), row.value(personsColumn).toInt());
            // The kind is stored as the text "1" or "2". The comparison includes the JSON type, so
            // a number 1 would fail.
            EXPECT_TRUE(a.value(QStringLiteral("Tarifart")) == QJsonValue(QStringLiteral("1")) ||
                        a.value(QStringLiteral("Tarifart")) == QJsonValue(QStringLiteral("2")))
                << "tariff kind " << a.value(QStringLiteral("Tarifart")).toVariant().toString().toStdString();
            // Paid by direct debit, as every application the window transmits: its account.
            EXPECT_FALSE(a.value(QStringLiteral("iban")).toString().trimmed().isEmpty()) << "no IBAN";
            EXPECT_FALSE(a.value(QStringLiteral("kontoinhaber")).toString().trimmed().isEmpty()) << "no account holder";
            // The customer's mails (receipt, acceptance, policy) need the address.
            EXPECT_TRUE(a.value(QStringLiteral("email")).toString().contains(u'@')) << "no e-mail address";
            // The member has another name for the accident product than for the other two.
            const QString carrier = a.value(modul == 0 ? QStringLiteral("RisikotraegerID") : QStringLiteral("Risikotraeger_ID")).toString();
            // contains() is needed besides the comparison: value() gives 0 for an unknown carrier,
            // and 0 is also the number of the accident product.
            EXPECT_TRUE(carrierProduct.contains(carrier) && carrierProduct.value(carrier) == modul)
                << "carrier '" << carrier.toStdString() << "'";
            for (const QJsonObject& p : rows) {
                if (modul == 0) {
                    // The group is expected as text; a missing value becomes 0 and falls outside
                    // the range. 1 to 5 fits the five rows of the accident rates.
                    const int gruppe = p.value(QStringLiteral("gefahrengruppe")).toString().toInt();
                    EXPECT_TRUE(gruppe >= 1 && gruppe <= 5) << "group " << gruppe;
                    EXPECT_FALSE(p.value(QStringLiteral("taetigkeit")).toString().trimmed().isEmpty());
                    // It just has to be present: "0" is a valid entry.
                    EXPECT_FALSE(p.value(QStringLiteral("ZusatzpaketPremium")).toString().isEmpty());
                    EXPECT_GT(p.value(QStringLiteral("grundinvaliditaet")).toString().toInt(), 0);
                    // A text that is not a number becomes the default 0 and so fails the
                    // comparison.
                    EXPECT_GT(StrToFloatDef(p.value(QStringLiteral("Jahresbrutto")).toString(), 0), 0);
                } else if (modul == 1) {
                    EXPECT_GT(StrToFloatDef(p.value(QStringLiteral("Wohnflaeche")).toString(), 0), 0);
                } else {
                    EXPECT_FALSE(p.value(QStringLiteral("Tarif")).toString().isEmpty());
                }
            }
        }
    }
    // Keeps the test from passing when no Antraege file was found or read.
    EXPECT_GE(checked, 20);
}

// The premium the program computes for a demo application or contract when a clerk
// opens it is the one stored with it (no total warning, no policy at another amount):
// every accident and household record of the demo, loaded and priced as the window does.
TEST(DemoRecords, PremiumsAreThoseTheProgramComputes)
{
    TestServer server(TestServer::Options::Demo());
    ASSERT_TRUE(server.isRunning()) << server.output().toStdString();
    // server, client and start are declared in this order because each uses the one before it;
    // they are destroyed in reverse. The tariff modules below are all given the same start object,
    // with the common lists loaded once.
    auto client = ServiceClient(server);
    Tdm_start start(client.get(), false);
    start.LoadCommonLookUpTables();
    // The expected yearly totals are read directly from the database. The query takes products 0
    // and 1, so liability records are not priced here.
    const QList<QVariantList> records =
        server.queryDb(QStringLiteral("SELECT Antrag_ID, Modul, GesamtsummeJahr, AlsVertrag FROM Antraege WHERE Modul IN (0, 1) "
                                      "ORDER BY Antrag_ID"));
    ASSERT_GE(records.size(), 19);
    for (const QVariantList& r : records) {
        const qint64 id = r[0].toLongLong();
        const double stored = r[2].toDouble();
        SCOPED_TRACE(id);
        double gespeichert = 0;
        double neu = 0;
        QStringList messages;
        if (r[1].toInt() == 0) {
            // The notifier is declared before the module that keeps a pointer to it, so it
            // outlives the module. Both are new for each record, and nothing carries over from the
            // one before.
            FakeNotifier viewer;
            Tdm_unfalltarif m(&start);
            m.Viewer = &viewer;
            m.initValues();
            m.initFormular();
            ASSERT_TRUE(m.LoadLookUpTables());
            // The two flags enclose both loads and are turned back before RefreshAll, so the
            // amounts are calculated when the record and its rates are complete.
            m.IsLoading = true;
            m.IsCalculateValues = false;
            ASSERT_TRUE(m.LoadAntragFromServer(id, gespeichert)) << viewer.messages.join(u'|').toStdString();
            // Must follow the loading of the record: the rate date, the tariff and the variant
            // that select the rates all come from it.
            ASSERT_TRUE(m.LoadLeistungenBeitrag(m.RatenDatum(), m.Formulardaten.fieldByName(QStringLiteral("TarifID")).asLargeInt(),
                                                m.Personendaten.fieldByName(QStringLiteral("ZusatzpaketPremium")).asInteger()));
            m.IsLoading = false;
            m.IsCalculateValues = true;
            m.RefreshAll();
            // For a contract the amount for one payment is compared too, with the value that the
            // load delivered in gespeichert. The tolerance is half a cent: 12.34 and 12.344 agree,
            // 12.34 and 12.35 do not.
            if (r[3].toInt() != 0)
                EXPECT_NEAR(m.Formulardaten.fieldByName(QStringLiteral("GesamtsummeZahlweise")).asFloat(), gespeichert, 0.005);
            neu = m.Formulardaten.fieldByName(QStringLiteral("GesamtsummeJahr")).asFloat();
            // Copied out, because the notifier ends with this branch and the messages are checked
            // after it.
            messages = viewer.messages;
        } else {
            FakeViewer viewer;
            Tdm_hausrattarif m(&start);
            m.Viewer = &viewer;
            m.init();
            m.IsLoading = true;
            m.IsCalculateValues = false;
            ASSERT_TRUE(m.LoadAntragFromServer(id, gespeichert));
            // The same order as for accident: the application date and the tariff are known once
            // the record is loaded.
            ASSERT_TRUE(m.LoadLeistungenBeitrag(m.q_antrag.fieldByName(QStringLiteral("AntragDatum")).asDateTime(),
                                                m.q_antrag.fieldByName(QStringLiteral("TarifID")).asLargeInt()));
            m.IsLoading = false;
            m.IsCalculateValues = true;
            m.RefreshAll();
            if (r[3].toInt() != 0)   // a contract: the amount that the policy load compares
                EXPECT_NEAR(m.q_antrag.fieldByName(QStringLiteral("GesamtsummeZahlweise")).asFloat(), gespeichert, 0.005);
            neu = m.q_antrag.fieldByName(QStringLiteral("GesamtsummeJahr")).asFloat();
            messages = viewer.messages;
        }
        // Without this a record stored with 0 would agree with a calculation that yields 0.
        EXPECT_GT(neu, 0);
        EXPECT_NEAR(neu, stored, 0.005) << "recalculated " << neu << ", stored " << stored;
        // The amounts alone are not enough: opening the record must not raise a message either.
        EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    }
}

// The number counters the demo ships start above every number its data holds, so that the
// first number a new contract gets is none of a demo contract's (the mass run files policies
// by the member number: a clash put the demo contract's policy in place of the new one's).
// The numbers are taken from the shipped files by what each counter numbers: every table
// column and every record member of that name (also the prefixed form, "MitgliedsNr_Gesamt"),
// in the tables, the demo records and the offers the demo puts into the offers folder.
TEST(DemoCounters, StartAboveEveryNumberTheShippedDataHolds)
{
    const QString root = QStringLiteral(ZL24_SOURCE_DIR "/data/server/");
    // What each counter numbers: the names of the columns and members holding its numbers.
    // (The carriers' turn, RISIKOTRAEGER_ID, numbers nothing; the demo ships no start for it.)
    const QHash<QString, QString> numbers{{QStringLiteral("MITGLIEDS_NR"), QStringLiteral("MitgliedsNr")}};
    // Takes the digits at the end of a value, with blanks after them allowed: "2024-00123" gives
    // 00123 and thus the number 123.
    const QRegularExpression lastDigits(QStringLiteral("([0-9]+)\\s*$"));
    QHash<QString, qint64> highest;   // counter -> highest number of the data
    QHash<QString, int> found;
    // Records a value under each counter whose name begins the column or member name, in any case.
    // A value that does not end in digits, such as an empty cell, is passed over.
    const auto take = [&](const QString& name, const QString& value) {
        for (auto n = numbers.constBegin(); n != numbers.constEnd(); ++n) {
            const QRegularExpressionMatch m = lastDigits.match(value);
            if (!name.startsWith(*n, Qt::CaseInsensitive) || !m.hasMatch())
                continue;
            // value() gives 0 for a counter not seen before, so the first number found becomes the
            // maximum.
            highest[n.key()] = std::max(highest.value(n.key()), m.captured(1).toLongLong());
            ++found[n.key()];
        }
    };
    // A std::function and not a plain lambda variable, because it calls itself for nested values.
    // Anything other than an array or object ends the descent.
    std::function<void(const QJsonValue&)> walk = [&](const QJsonValue& v) {
        if (v.isArray())
            for (const QJsonValue& e : v.toArray())
                walk(e);
        if (!v.isObject())
            return;
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            // Numbers are turned into text so that take() has one form to read; true, false and
            // null are skipped.
            if (it->isString() || it->isDouble())
                take(it.key(), it->isString() ? it->toString() : QString::number(it->toInteger()));
            walk(*it);
        }
    };
    QList<QStringList> counters;
    for (const QString& folder : {QStringLiteral("tables/"), QStringLiteral("demo/")})
        for (const QString& f : QDir(root + folder).entryList({QStringLiteral("*.csv")}, QDir::Files)) {
            const QList<QStringList> rows = ReadCsv(root + folder + f);
            // The counter file is kept without its headings for the comparison at the end.
            if (f == QLatin1String("Zaehler.csv"))
                counters = rows.mid(1);
            for (int r = 1; r < rows.size(); ++r)
                for (int c = 0; c < rows[r].size(); ++c) {
                    // value(c) gives an empty name for a cell beyond the headings, which matches
                    // no counter.
                    take(rows[0].value(c), rows[r][c]);
                    // A cell that starts with a brace holds a whole record, whose members are
                    // searched as well.
                    if (rows[r][c].startsWith(u'{'))
                        walk(QJsonDocument::fromJson(rows[r][c].toUtf8()).object());
                }
        }
    for (const QString& f : QDir(root + QStringLiteral("angebote/")).entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile file(root + QStringLiteral("angebote/") + f);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << f.toStdString();
        walk(QJsonDocument::fromJson(file.readAll()).object());
    }
    // Without counters the last loop would check nothing and pass.
    ASSERT_FALSE(counters.isEmpty());
    // Likewise for the numbers: if no column matched, the maximum would be 0 and any start value
    // would look high enough.
    EXPECT_GE(found.value(QStringLiteral("MITGLIEDS_NR")), 20);

    // The first number the demo's server hands out for each counter lies above them.
    TestServer server(TestServer::Options::Demo());
    ASSERT_TRUE(server.isRunning()) << server.output().toStdString();
    ServerClient client(server);
    for (const QStringList& counter : counters) {
        // The first cell of a counter row is its name; the second is passed on as the second
        // argument of the call.
        const QString key = counter.value(0);
        SCOPED_TRACE(key.toStdString());
        // A counter newly added to the file fails here until it is entered in numbers; otherwise
        // its maximum would be 0 and the comparison below would say nothing.
        EXPECT_TRUE(numbers.contains(key)) << "what the counter numbers is not known here";
        const Answer next = client.call("GetNextNK_Nummer", {key, counter.value(1).toInt()});
        ASSERT_TRUE(next.ok()) << next.error.toStdString();
        // Strictly greater, since a number equal to the highest one would already belong to a demo
        // record.
        EXPECT_GT(next.last().toString().toLongLong(), highest.value(key));
    }
}
