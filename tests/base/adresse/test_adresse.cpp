// The address check against the reference server with a scripted choice.
#include "../start/start_fixture.h"

#include "platform/rest/wirecodec.h"

using namespace zl24;
using namespace zl24::test;

namespace {
// Shared by every test of a suite and not rebuilt between tests, so a test must not rely on
// changing the addresses. The fixtures derived from Adresse inherit the static set-up, and each of
// their suites therefore gets a fresh copy and a server of its own.
std::unique_ptr<DemoDataCopy> g_data;

}  // namespace

// The demo addresses plus one street that exists in three postcodes.
class Adresse : public StartModuleTest {
protected:
    // The order matters: the copy is made and extended first, because the server is launched on
    // its path.
    static void SetUpTestSuite()
    {
        g_data = std::make_unique<DemoDataCopy>();
        // The three rows differ only in postcode and town. A request for "Zelvantoweg 1" without a
        // postcode therefore gets three variants, the number on which
        // SeveralVariantsThePickedOneIsTaken and the index 3 of OutsideTheOffer depend.
        g_data->append(QStringLiteral("Adressen"), {QStringLiteral("12345;Musterstadt;Zelvantoweg;1"),
                                                    QStringLiteral("23456;Beispielort;Zelvantoweg;1"),
                                                    QStringLiteral("34567;Probedorf;Zelvantoweg;1")});
        TestServer::Options o;
        o.dataDir = g_data->path();
        LaunchServer(o);
    }
    static void TearDownTestSuite()
    {
        // The server goes first, since it was launched on the folder that g_data stands for.
        StopServer();
        g_data.reset();
    }
    void SetUp() override
    {
        StartModuleTest::SetUp();
        // Stands in for the main window's picker: it records what it was shown and answers with
        // choice. The lambda reads choice when it is called, so a test may set it at any point
        // before Check.
        module->adressChooser = [this](const QString& title, const QJsonArray& variants) {
            chooserTitle = title;
            offered = variants;
            ++chooserCalls;
            return choice;
        };
    }
    // AdressePruefen changes the strings it is handed, so the arguments are first copied into the
    // members, where a test reads the outcome. The parameters hide the members of the same names,
    // hence this-> throughout.
    bool Check(QString plz, QString ort, QString strasse, QString hnr = QString())
    {
        this->plz = plz;
        this->ort = ort;
        this->strasse = strasse;
        this->hnr = hnr;
        return module->AdressePruefen(QStringLiteral("Adresse des Antragstellers"), this->plz, this->ort,
                                      this->strasse, this->hnr);
    }

    QString plz, ort, strasse, hnr;
    // An index into the offered variants, counted from 0; -1 stands for a cancelled choice and is
    // what a test gets that sets nothing.
    int choice = -1;
    int chooserCalls = 0;
    QString chooserTitle;
    QJsonArray offered;
    RecordingPresenter messages;
};

// A refused address: the message lists what was entered (the house number only when
// it is a field of its own) and tells the clerk how to go on; the values stay.
const QString kWayOn =
    QStringLiteral("\nWenn die Adresse stimmt, setzen Sie den Haken „Keine Adressprüfung“ und wiederholen Sie den Vorgang.");

// The texts are UTF-8 literals, because a parameter table of plain pointers needs no QString at
// static initialisation; the test converts them with fromUtf8, which the "ß" requires.
struct RefusedCase {
    const char* name;
    const char* strasse;
    const char* hnr;
    const char* listed;   // after "Adressprüfung fehlgeschlagen für: "
};
// GoogleTest finds this by argument lookup and prints the name of a failing case instead of the
// raw bytes of the struct.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class AdresseRefused : public Adresse, public ::testing::WithParamInterface<RefusedCase> {};

// The two cases differ in where the 5 was entered: as part of the street it appears as
// "Keinestraße 5", in its own field it follows after a comma as "Keinestraße, 5".
TEST_P(AdresseRefused, ShowsTheEnteredValuesAndTheWayOnAndKeepsThem)
{
    const RefusedCase c = GetParam();
    const QString strasseIn = QString::fromUtf8(c.strasse), hnrIn = QString::fromUtf8(c.hnr);
    EXPECT_FALSE(Check(QStringLiteral("10115"), QStringLiteral("Berlin"), strasseIn, hnrIn));
    // Must hold before the text is compared; a second message, or none, ends the test here.
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_EQ(messages.lastText(),
              QStringLiteral("Adressprüfung fehlgeschlagen für: ") + QString::fromUtf8(c.listed) + kWayOn);
    EXPECT_EQ(strasse, strasseIn);
    EXPECT_EQ(hnr, hnrIn);
    EXPECT_EQ(plz, QStringLiteral("10115"));
    EXPECT_EQ(chooserCalls, 0);
    // The request carries the fields just as entered. For StreetWithNumber that is "Keinestraße 5"
    // with an empty house number, so the client does not split the street before it asks.
    EXPECT_EQ(Args(QStringLiteral("CheckAdress")),
              (QJsonArray{QStringLiteral("10115"), QStringLiteral("Berlin"), strasseIn, hnrIn}));
}

// The case name becomes part of the test name, where GoogleTest accepts only letters, digits and
// underscores; a name with a space or hyphen would be rejected.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdresseRefused,
    ::testing::Values(RefusedCase{"StreetWithNumber", "Keinestraße 5", "", "10115, Berlin, Keinestraße 5"},
                      RefusedCase{"NumberOfItsOwn", "Keinestraße", "5", "10115, Berlin, Keinestraße, 5"}),
    [](const auto& info) { return std::string(info.param.name); });

// The lower-case "berlin" shows that the town is taken from the answer and not kept from the
// input; likewise "Invalidenstraße 12" comes back as street and "12" in separate fields.
TEST_F(Adresse, OneVariantReplacesTheValuesAndSplitsTheHouseNumber)
{
    EXPECT_TRUE(Check(QStringLiteral("10115"), QStringLiteral("berlin"), QStringLiteral("Invalidenstraße 12")));
    EXPECT_EQ(plz, QStringLiteral("10115"));
    EXPECT_EQ(ort, QStringLiteral("Berlin"));
    EXPECT_EQ(strasse, QStringLiteral("Invalidenstraße"));
    EXPECT_EQ(hnr, QStringLiteral("12"));
    EXPECT_EQ(chooserCalls, 0);
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST_F(Adresse, SeveralVariantsThePickedOneIsTaken)
{
    choice = 1;
    EXPECT_TRUE(Check(QString(), QString(), QStringLiteral("Zelvantoweg 1")));
    ASSERT_EQ(chooserCalls, 1);
    EXPECT_EQ(chooserTitle, QStringLiteral("Adresse des Antragstellers"));
    // Guards the at(1) and at(0) below, which need an offer that long.
    ASSERT_EQ(offered.size(), 3);
    // Compared with the offer itself, so the test does not depend on the order in which the server
    // lists the three towns.
    EXPECT_EQ(plz, offered.at(1).toObject().value(QStringLiteral("PLZ")).toString());
    EXPECT_EQ(ort, offered.at(1).toObject().value(QStringLiteral("Ort")).toString());
    EXPECT_EQ(strasse, QStringLiteral("Zelvantoweg"));
    EXPECT_EQ(hnr, QStringLiteral("1"));
    // Makes sure that the first two variants differ; otherwise taking the first one by mistake
    // would pass unnoticed.
    EXPECT_NE(plz, offered.at(0).toObject().value(QStringLiteral("PLZ")).toString());
}

// What the user does with the offered variants: a chosen one replaces the four values;
// no choice (cancelled, or an index outside the offer) keeps the address as entered and
// still confirms it, so that the caller goes on with it.
struct PickCase {
    const char* name;
    // With three variants on offer 0 to 2 are valid, so 3 is the first index past the end.
    int choice;
    bool takesVariant;
};
void PrintTo(const PickCase& c, std::ostream* os) { *os << c.name; }

class AdressePick : public Adresse, public ::testing::WithParamInterface<PickCase> {};

// The town "Irgendwo" belongs to none of the three variants. Whether it is still there afterwards
// tells a kept address from a replaced one.
TEST_P(AdressePick, ResultIsTrueAndTheValuesFollowTheChoice)
{
    const PickCase c = GetParam();
    choice = c.choice;
    EXPECT_TRUE(Check(QString(), QStringLiteral("Irgendwo"), QStringLiteral("Zelvantoweg 1")));
    ASSERT_EQ(chooserCalls, 1);
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.lastText().toStdString();
    if (c.takesVariant) {
        // Only the cases with takesVariant get here, and their indexes 0 and 2 lie inside the
        // offer of three.
        const QJsonObject v = offered.at(c.choice).toObject();
        EXPECT_EQ(plz, v.value(QStringLiteral("PLZ")).toString());
        EXPECT_EQ(ort, v.value(QStringLiteral("Ort")).toString());
        EXPECT_EQ(strasse, QStringLiteral("Zelvantoweg"));
        EXPECT_EQ(hnr, QStringLiteral("1"));
    } else {
        EXPECT_TRUE(plz.isEmpty());
        EXPECT_EQ(ort, QStringLiteral("Irgendwo"));
        // The street still contains its number and the house number is still empty: the split
        // comes with a taken variant, not with the call as such.
        EXPECT_EQ(strasse, QStringLiteral("Zelvantoweg 1"));
        EXPECT_TRUE(hnr.isEmpty());
    }
}

// Without the main window's picker nobody can choose: the address stays as entered and
// the check goes on, as after a cancelled choice.
TEST_F(Adresse, WithoutAChooserTheAddressStaysAsEntered)
{
    // Removes the picker that SetUp installed for this test.
    module->adressChooser = nullptr;
    EXPECT_TRUE(Check(QString(), QStringLiteral("Irgendwo"), QStringLiteral("Zelvantoweg 1")));
    EXPECT_EQ(ort, QStringLiteral("Irgendwo"));
    EXPECT_EQ(strasse, QStringLiteral("Zelvantoweg 1"));
    EXPECT_TRUE(messages.texts().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, AdressePick,
                         ::testing::Values(PickCase{"First", 0, true}, PickCase{"Third", 2, true},
                                           PickCase{"Cancelled", -1, false}, PickCase{"OutsideTheOffer", 3, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Adresse, AnswerWithoutAddressesFails)
{
    // The planned answer claims one address but brings an empty list, so there is no first address
    // to take. A server that cannot be given a ready-made answer skips the test instead of failing
    // it.
    if (!TryAddFault(QStringLiteral("CheckAdress"), 1, QStringLiteral("answer"),
                     QStringLiteral("[{\"Anzahl\":1,\"Adressen\":[]}, true]")))
        GTEST_SKIP() << "the reference server has no fault action \"answer\"";
    EXPECT_FALSE(Check(QStringLiteral("10115"), QStringLiteral("Berlin"), QStringLiteral("Invalidenstraße 12")));
    // The message is the same as for an address the server refuses.
    EXPECT_EQ(messages.lastText(),
              QStringLiteral("Adressprüfung fehlgeschlagen für: 10115, Berlin, Invalidenstraße 12") + kWayOn);
    EXPECT_EQ(strasse, QStringLiteral("Invalidenstraße 12"));
    EXPECT_EQ(chooserCalls, 0);
}

TEST_F(Adresse, TransportErrorReachesTheCaller)
{
    // Makes the first CheckAdress call fail on the server. Unlike a refused address this is no
    // false result: the RestError passes through AdressePruefen, and the street stays as entered.
    AddFault(QStringLiteral("CheckAdress"), 1, QStringLiteral("error"), QStringLiteral("weg"));
    EXPECT_THROW(Check(QStringLiteral("10115"), QStringLiteral("Berlin"), QStringLiteral("Invalidenstraße 12")), RestError);
    EXPECT_EQ(strasse, QStringLiteral("Invalidenstraße 12"));
}

// One address or a choice: the server's "Anzahl" decides, not the length of the list.
// A count below 2 takes the first address as it is; 2 or more offer the list.
struct CountCase {
    const char* name;
    int anzahl;
    // The real length of the list, which may contradict anzahl on purpose.
    int addresses;
    bool offered;
};
void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class AdresseAnzahl : public Adresse, public ::testing::WithParamInterface<CountCase> {};

TEST_P(AdresseAnzahl, TheCountDecidesWhetherTheUserChooses)
{
    const CountCase c = GetParam();
    QJsonArray list;
    // Every address can be told from the others in each field: i = 2 gives 12342, "Ort 2", "Weg 2"
    // and house number 3.
    for (int i = 0; i < c.addresses; ++i)
        list.append(QJsonObject{{QStringLiteral("PLZ"), QStringLiteral("1234%1").arg(i)},
                                {QStringLiteral("Ort"), QStringLiteral("Ort %1").arg(i)},
                                {QStringLiteral("Strasse"), QStringLiteral("Weg %1").arg(i)},
                                {QStringLiteral("Hnr"), QString::number(i + 1)}});
    const QJsonObject result{{QStringLiteral("Anzahl"), c.anzahl}, {QStringLiteral("Adressen"), list}};
    if (!TryAddFault(QStringLiteral("CheckAdress"), 1, QStringLiteral("answer"),
                     QString::fromUtf8(QJsonDocument(QJsonArray{result, true}).toJson(QJsonDocument::Compact))))
        GTEST_SKIP() << "the reference server has no fault action \"answer\"";
    // Valid for every case, since each list has at least one address; for CountTwoListOfOne it is
    // 0.
    choice = c.addresses - 1;   // the last one, when asked
    EXPECT_TRUE(Check(QStringLiteral("10115"), QStringLiteral("Berlin"), QStringLiteral("Invalidenstraße 12")));
    EXPECT_EQ(chooserCalls, c.offered ? 1 : 0);
    // ThreeOfThree takes index 2 and expects 12342, "Weg 2" and "3"; CountZeroListOfThree takes
    // index 0 and expects 12340, "Weg 0" and "1".
    const int taken = c.offered ? c.addresses - 1 : 0;
    EXPECT_EQ(plz, QStringLiteral("1234%1").arg(taken));
    EXPECT_EQ(strasse, QStringLiteral("Weg %1").arg(taken));
    EXPECT_EQ(hnr, QString::number(taken + 1));
    if (c.offered) {
        EXPECT_EQ(offered.size(), c.addresses);
    }
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.lastText().toStdString();
}

// The mixed cases carry the proof: a count of 1 or 0 with a longer list must not ask, and a count
// of 2 with a single address must. In the latter the values would be the same either way, so only
// chooserCalls shows the difference.
INSTANTIATE_TEST_SUITE_P(Cases, AdresseAnzahl,
                         ::testing::Values(CountCase{"OneOfOne", 1, 1, false}, CountCase{"CountOneListOfTwo", 1, 2, false},
                                           CountCase{"CountZeroListOfThree", 0, 3, false},
                                           CountCase{"CountTwoListOfOne", 2, 1, true},
                                           CountCase{"ThreeOfThree", 3, 3, true}),
                         [](const auto& info) { return std::string(info.param.name); });
