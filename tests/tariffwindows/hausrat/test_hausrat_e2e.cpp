// The broker's whole way through the household window against the reference server, with
// keys and clicks: risk address (zones from the server), area, options, premium, payment
// frequency, applicant with a SEPA mandate, "Antrag übermitteln", both mail windows sent.
// Then the server's stored data, the PDF's text and the two mails. Then the same way once
// per server call with the server failing that call.
#include "hausrat_antrag_fixture.h"

#include "platform/format/format.h"

#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

using namespace zl24;
using namespace zl24::test;

namespace {

QPushButton* MailButton(QDialog* d, const char* name) { return d->findChild<QPushButton*>(QString::fromLatin1(name)); }

}  // namespace

class HausratEndToEnd : public HausratAntragTest {
protected:
    void SetUp() override
    {
        HausratAntragTest::SetUp();
        // The mail windows run for real; the broker clicks in them (BrokerInMailWindows).
    }

    // The broker in the mail windows, in their order: sends (true) or cancels (false).
    // A mail that could not go leaves its window open: the broker gives up then.
    void BrokerInMailWindows(QList<bool> sends)
    {
        auto queue = std::make_shared<QList<bool>>(std::move(sends));
        dialogAnswer = [queue, this](QDialog& d) {
            ++mailWindows;
            const bool send = !queue->isEmpty() && queue->takeFirst();
            d.show();
            QCoreApplication::processEvents();
            if (QPushButton* b = MailButton(&d, send ? "b_senden" : "b_abbrechen"))
                QTest::mouseClick(b, Qt::LeftButton);
            if (d.isVisible())
                MailButton(&d, "b_abbrechen")->click();
            return d.result();
        };
    }

    static QList<QVariantList> Query(const QString& sql, const QVariantList& args = {})
    {
        return server->queryDb(sql, args);
    }

    int mailWindows = 0;
};

TEST_F(HausratEndToEnd, BrokerTransmitsTheHouseholdApplicationAndBothMailsGoOut)
{
    CompleteApplication();
    ASSERT_FALSE(HasFatalFailure());
    // The premium shown is the module's.
    const double brutto = Brutto();
    ASSERT_GT(brutto, 0);
    EXPECT_EQ(C<DbLabel>(QStringLiteral("l_cJahresbruttobeitrag"))->text(),
              Leistungen()[QStringLiteral("cJahresbruttobeitrag")].displayText());
    EXPECT_EQ(Antrag()[QStringLiteral("Zahlweise")].asInteger(), 1);
    const double jahr = Antrag()[QStringLiteral("GesamtsummeJahr")].asFloat();
    ClearCalls();
    messages.clear();
    BrokerInMailWindows({true, true});
    Click(QStringLiteral("b_antragUebermitteln"));
    ASSERT_TRUE(WaitFor([] { return !QApplication::activeModalWidget(); }));
    EXPECT_EQ(mailWindows, 2);
    const qint64 id = dm->CurAntragID;
    ASSERT_GT(id, 0) << messages.texts().join(u'|').toStdString();
    EXPECT_TRUE(messages.texts().contains(QStringLiteral("Die Vorabunterlagen wurden an die E-Mail Adresse "
                                                         "jana.weber@example.org versandt.")));
    EXPECT_FALSE(w->GetLoadingMessageVisible());
    EXPECT_TRUE(Calls(QStringLiteral("DelAntrag")).isEmpty());

    // What the server stored: the entered values, channel 1.
    const auto antrag = Query(QStringLiteral("SELECT Modul, Uebermittlungsweg, Name, Vorname, PLZ, Ort, Auftragsnummer, "
                                             "GesamtsummeJahr, Antrag_JSON FROM Antraege WHERE Antrag_ID = ?"),
                              {id});
    ASSERT_EQ(antrag.size(), 1);
    EXPECT_EQ(antrag[0][0].toInt(), 1);
    EXPECT_EQ(antrag[0][1].toInt(), 1);
    EXPECT_EQ(antrag[0][2].toString(), QStringLiteral("Weber"));
    EXPECT_EQ(antrag[0][3].toString(), QStringLiteral("Jana"));
    EXPECT_EQ(antrag[0][4].toString(), QStringLiteral("20095"));
    EXPECT_EQ(antrag[0][5].toString(), QStringLiteral("Hamburg"));
    const QString auftrag = antrag[0][6].toString();
    EXPECT_EQ(auftrag, Antrag()[QStringLiteral("Auftragsnummer")].asString());
    EXPECT_NEAR(antrag[0][7].toDouble(), jahr, 0.005);
    const QString json = antrag[0][8].toString();
    for (const char* part : {"jana.weber@example.org", "Mönckebergstraße 7", "30.01.1988", "Jana Weber"})
        EXPECT_TRUE(json.contains(QString::fromUtf8(part))) << part;
    const auto leistung = Query(QStringLiteral("SELECT Daten_JSON FROM Leistungen WHERE Antrag_ID = ?"), {id});
    ASSERT_EQ(leistung.size(), 1);
    EXPECT_TRUE(leistung[0][0].toString().contains(QStringLiteral("\"Wohnflaeche\":\"80\"")))
        << leistung[0][0].toString().toStdString();

    // The application's PDF names applicant, order number and premium.
    const QString pdf = dokumente + u'/' + auftrag + QStringLiteral(".pdf");
    const QString text = PdfText(pdf);
    ASSERT_FALSE(text.isEmpty()) << pdf.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Weber"))) << text.toStdString();
    EXPECT_TRUE(text.contains(auftrag)) << text.toStdString();
    EXPECT_TRUE(text.contains(FormatFloat(QStringLiteral("#,##0.00"), jahr))) << text.toStdString();

    // Both mails on the server, the second with the PDF.
    const auto mails = Query(QStringLiteral("SELECT Email_ID, Definition, Empfaenger FROM Emails WHERE Antrag_ID = ? ORDER BY Email_ID"), {id});
    ASSERT_EQ(mails.size(), 2);
    const auto anhaenge = Query(QStringLiteral("SELECT Dateiname, Groesse FROM Email_Anhaenge WHERE Email_ID = ?"), {mails[1][0]});
    ASSERT_EQ(anhaenge.size(), 1);
    EXPECT_EQ(anhaenge[0][0].toString(), auftrag + QStringLiteral(".pdf"));
    EXPECT_EQ(anhaenge[0][1].toLongLong(), QFileInfo(pdf).size());
}

// ---------------------------------------------------------------------------------
// The same way with the server failing one call

struct E2eFault {
    const char* name;
    const char* method;
    const char* action;
};
void PrintTo(const E2eFault& c, std::ostream* os) { *os << c.name; }

class HausratEndToEndFault : public HausratEndToEnd, public ::testing::WithParamInterface<E2eFault> {};

TEST_P(HausratEndToEndFault, NothingTypedIsLostAndNoSuccessIsClaimed)
{
    const E2eFault f = GetParam();
    CompleteApplication();
    ASSERT_FALSE(HasFatalFailure());
    auto typed = [this] {
        QStringList t;
        for (const char* n : {"name", "vorname", "geburtsdatum", "email", "plz", "ort", "Adresse", "kontoinhaber", "Zahlart",
                              "VorversicherungNichtZahlung", "GesamtsummeJahr"})
            t << Antrag()[QString::fromLatin1(n)].asString();
        for (const char* n : {"PLZ", "Ort", "Strasse", "HNr", "Wohnflaeche", "Immobilienart", "BauartKlasse", "cJahresbruttobeitrag"})
            t << Leistungen()[QString::fromLatin1(n)].asString();
        return t;
    };
    const QStringList before = typed();
    ClearCalls();
    AddFault(QString::fromLatin1(f.method), 1, QString::fromLatin1(f.action), QStringLiteral("Eingestellter Fehler"));
    messages.clear();
    BrokerInMailWindows({true, true});
    Click(QStringLiteral("b_antragUebermitteln"));
    ASSERT_TRUE(WaitFor([] { return !QApplication::activeModalWidget(); }));
    QCoreApplication::processEvents();

    EXPECT_EQ(typed(), before);
    EXPECT_FALSE(w->GetLoadingMessageVisible());
    EXPECT_FALSE(messages.texts().isEmpty());
    for (const QString& t : messages.texts())
        EXPECT_FALSE(t.trimmed().isEmpty());
    const QJsonArray send = Calls(QStringLiteral("SendAntrag"));
    const QJsonArray del = Calls(QStringLiteral("DelAntrag"));
    if (QLatin1String(f.method) == QLatin1String("CheckIBAN")) {
        // Stopped before anything left.
        EXPECT_TRUE(send.isEmpty());
        EXPECT_EQ(dm->CurAntragID, 0);
    } else if (QLatin1String(f.method) == QLatin1String("SendAntrag")) {
        EXPECT_TRUE(del.isEmpty());
        EXPECT_EQ(dm->CurAntragID, 0);
    } else if (QLatin1String(f.method) == QLatin1String("DelAntrag")) {
        // Not reached: both mails went.
        EXPECT_GT(dm->CurAntragID, 0);
    } else {
        // A mail that did not go takes the new record back with its client code.
        ASSERT_EQ(send.size(), 1);
        ASSERT_EQ(del.size(), 1);
        EXPECT_EQ(Arg(del[0], 1).toString(), Arg(send[0], 5).toString());
        EXPECT_EQ(dm->CurAntragID, 0);
        // Nothing went out as sent.
        EXPECT_FALSE(messages.texts().contains(QStringLiteral("Die E-Mail wurde erfolgreich versendet!")));
    }
}

#define FAULTS(m)                                                                                             \
    E2eFault{m "_error", m, "error"}, E2eFault{m "_false", m, "false"}, E2eFault { m "_drop", m, "drop" }
INSTANTIATE_TEST_SUITE_P(Calls, HausratEndToEndFault,
                         ::testing::Values(FAULTS("CheckIBAN"), FAULTS("SendAntrag"), FAULTS("GetEmail"),
                                           FAULTS("PrepareEmail"), FAULTS("PrepareAttachment")),
                         [](const auto& info) { return std::string(info.param.name); });
#undef FAULTS
