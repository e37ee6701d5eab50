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

TEST_F(Adresse, CancelledChoiceIsAFailedCheckAndKeepsTheValues)
{
    choice = -1;
    EXPECT_FALSE(Check(QStringLiteral(""), QStringLiteral("Irgendwo"), QStringLiteral("Zelvantoweg 1")));
    EXPECT_EQ(chooserCalls, 1);
    EXPECT_EQ(ort, QStringLiteral("Irgendwo"));
    EXPECT_EQ(strasse, QStringLiteral("Zelvantoweg 1"));
    EXPECT_TRUE(hnr.isEmpty());
    EXPECT_TRUE(messages.texts().isEmpty());

    // An index outside the offered variants is no choice either.
    choice = 3;
    EXPECT_FALSE(Check(QString(), QString(), QStringLiteral("Zelvantoweg 1")));
    EXPECT_EQ(strasse, QStringLiteral("Zelvantoweg 1"));
}

// Without the main window's picker nobody can choose: the check fails as if cancelled.
TEST_F(Adresse, WithoutAChooserSeveralVariantsAreNotConfirmed)
{
    module->adressChooser = nullptr;
    EXPECT_FALSE(Check(QString(), QStringLiteral("Irgendwo"), QStringLiteral("Zelvantoweg 1")));
    EXPECT_EQ(ort, QStringLiteral("Irgendwo"));
    EXPECT_EQ(strasse, QStringLiteral("Zelvantoweg 1"));
    EXPECT_TRUE(messages.texts().isEmpty());
}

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
