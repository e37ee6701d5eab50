// The address check against the reference server with a scripted choice.
#include "../start/start_fixture.h"

#include "platform/rest/wirecodec.h"

using namespace zl24;
using namespace zl24::test;

namespace {
std::unique_ptr<DemoDataCopy> g_data;

}  // namespace

// The demo addresses plus one street that exists in three postcodes.
class Adresse : public StartModuleTest {
protected:
    static void SetUpTestSuite()
    {
        g_data = std::make_unique<DemoDataCopy>();
        g_data->append(QStringLiteral("Adressen"), {QStringLiteral("12345;Musterstadt;Zelvantoweg;1"),
                                                    QStringLiteral("23456;Beispielort;Zelvantoweg;1"),
                                                    QStringLiteral("34567;Probedorf;Zelvantoweg;1")});
        TestServer::Options o;
        o.dataDir = g_data->path();
        LaunchServer(o);
    }
    static void TearDownTestSuite()
    {
        StopServer();
        g_data.reset();
    }
    void SetUp() override
    {
        StartModuleTest::SetUp();
        module->adressChooser = [this](const QString& title, const QJsonArray& variants) {
            chooserTitle = title;
            offered = variants;
            ++chooserCalls;
            return choice;
        };
    }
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
    int choice = -1;
    int chooserCalls = 0;
    QString chooserTitle;
    QJsonArray offered;
    RecordingPresenter messages;
};

TEST_F(Adresse, RefusedAddressShowsTheEnteredValuesAndKeepsThem)
{
    EXPECT_FALSE(Check(QStringLiteral("10115"), QStringLiteral("Berlin"), QStringLiteral("Keinestraße 5")));
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_EQ(messages.lastText(), QStringLiteral("Adressprüfung fehlgeschlagen für: 10115, Berlin, Keinestraße 5, "));
    EXPECT_EQ(strasse, QStringLiteral("Keinestraße 5"));
    EXPECT_EQ(plz, QStringLiteral("10115"));
    EXPECT_EQ(chooserCalls, 0);
    EXPECT_EQ(Args(QStringLiteral("CheckAdress")),
              (QJsonArray{QStringLiteral("10115"), QStringLiteral("Berlin"), QStringLiteral("Keinestraße 5"), QString()}));
}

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
    ASSERT_EQ(offered.size(), 3);
    EXPECT_EQ(plz, offered.at(1).toObject().value(QStringLiteral("PLZ")).toString());
    EXPECT_EQ(ort, offered.at(1).toObject().value(QStringLiteral("Ort")).toString());
    EXPECT_EQ(strasse, QStringLiteral("Zelvantoweg"));
    EXPECT_EQ(hnr, QStringLiteral("1"));
    EXPECT_NE(plz, offered.at(0).toObject().value(QStringLiteral("PLZ")).toString());
}

// What the user does with the offered variants: a chosen one replaces the four values;
// no choice (cancelled, or an index outside the offer) keeps the address as entered and
// still confirms it, so that the caller goes on with it.
struct PickCase {
    const char* name;
    int choice;
    bool takesVariant;
};
void PrintTo(const PickCase& c, std::ostream* os) { *os << c.name; }

class AdressePick : public Adresse, public ::testing::WithParamInterface<PickCase> {};

TEST_P(AdressePick, ResultIsTrueAndTheValuesFollowTheChoice)
{
    const PickCase c = GetParam();
    choice = c.choice;
    EXPECT_TRUE(Check(QString(), QStringLiteral("Irgendwo"), QStringLiteral("Zelvantoweg 1")));
    ASSERT_EQ(chooserCalls, 1);
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.lastText().toStdString();
    if (c.takesVariant) {
        const QJsonObject v = offered.at(c.choice).toObject();
        EXPECT_EQ(plz, v.value(QStringLiteral("PLZ")).toString());
        EXPECT_EQ(ort, v.value(QStringLiteral("Ort")).toString());
        EXPECT_EQ(strasse, QStringLiteral("Zelvantoweg"));
        EXPECT_EQ(hnr, QStringLiteral("1"));
    } else {
        EXPECT_TRUE(plz.isEmpty());
        EXPECT_EQ(ort, QStringLiteral("Irgendwo"));
        EXPECT_EQ(strasse, QStringLiteral("Zelvantoweg 1"));
        EXPECT_TRUE(hnr.isEmpty());
    }
}

// Without the main window's picker nobody can choose: the address stays as entered and
// the check goes on, as after a cancelled choice.
TEST_F(Adresse, WithoutAChooserTheAddressStaysAsEntered)
{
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
    if (!TryAddFault(QStringLiteral("CheckAdress"), 1, QStringLiteral("answer"),
                     QStringLiteral("[{\"Anzahl\":1,\"Adressen\":[]}, true]")))
        GTEST_SKIP() << "the reference server has no fault action \"answer\"";
    EXPECT_FALSE(Check(QStringLiteral("10115"), QStringLiteral("Berlin"), QStringLiteral("Invalidenstraße 12")));
    EXPECT_EQ(messages.lastText(),
              QStringLiteral("Adressprüfung fehlgeschlagen für: 10115, Berlin, Invalidenstraße 12, "));
    EXPECT_EQ(strasse, QStringLiteral("Invalidenstraße 12"));
    EXPECT_EQ(chooserCalls, 0);
}

TEST_F(Adresse, TransportErrorReachesTheCaller)
{
    AddFault(QStringLiteral("CheckAdress"), 1, QStringLiteral("error"), QStringLiteral("weg"));
    EXPECT_THROW(Check(QStringLiteral("10115"), QStringLiteral("Berlin"), QStringLiteral("Invalidenstraße 12")), RestError);
    EXPECT_EQ(strasse, QStringLiteral("Invalidenstraße 12"));
}
