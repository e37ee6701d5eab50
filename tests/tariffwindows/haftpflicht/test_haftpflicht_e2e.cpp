// A broker's whole way through the liability window: the offer opened through "Angebot
// öffnen", tariff, variant, sum and options chosen with keys and clicks, the overview, the
// applicant, "Antrag übermitteln" with both mail windows; then the server's record, the
// PDF and the two mails. The same way once more per server call with that call failing.
#include "haftpflicht_window_fixture.h"
#include "support/waits.h"
#include "tariffwindows/tarif_window_files.h"

#include "records/u_email_daten.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QProcess>
#include <QPushButton>

using namespace zl24;
using namespace zl24::test;

namespace {

// The annual premium of tariff "Komfort", variant "Familie", 10 Mio. EUR, 150 EUR
// deductible, five years without claims, victim support and receivables default at the
// demo rates of the 2024 tariff (the liability module's own calculation of the same row).
const QString kGoldenBrutto = QStringLiteral("111,51 €");
const QString kIban = QStringLiteral("DE02120300000000202051");

QString PdfText(const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {file, QStringLiteral("-")});
    if (!p.waitForFinished(kWaitMs) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

QJsonValue Arg(const QJsonValue& call, int index)
{
    return call.toObject().value(QStringLiteral("args")).toArray().at(index);
}

}  // namespace

class HaftpflichtE2E : public HaftpflichtWindowTest {
protected:
    void SetUp() override
    {
        HaftpflichtWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        const QString vorlagen = wd->GetLocalModulPath() + QStringLiteral("Vorlagen");
        dokumente = wd->GetLocalModulPath() + QStringLiteral("Dokumente");
        ASSERT_TRUE(InstallTarifVorlagen(vorlagen, QStringLiteral("WD24")));
        // The mail windows: the product and the questionnaire flag are recorded, then the
        // broker sends (OK once the server took the mail).
        dialogAnswer = [this](QDialog& d) {
            auto* mail = qobject_cast<Tf_email_daten*>(&d);
            if (!mail)
                return int(QDialog::Rejected);
            typen << mail->Typ;
            fragebogen << mail->WithRisikoErgaenzungsBogen();
            mail->SendClicked();
            return mail->result();
        };
    }

    // Pages 0 to 3 with keys and clicks.
    void CompleteApplication()
    {
        EnterAnschrift();
        Choose(QStringLiteral("cb_tarifauswahl"), QStringLiteral("Komfort"));
        Choose(QStringLiteral("cb_variante"), QStringLiteral("Familie"));
        Choose(QStringLiteral("cb_versicherungssumme"), QStringLiteral("10 Mio. EUR"));
        Choose(QStringLiteral("cb_selbstbeteiligung"), QStringLiteral("150 EUR"));
        Tick(QStringLiteral("chk_vorschaeden"), true);
        Tick(QStringLiteral("chk_opferhilfe"), true);
        Tick(QStringLiteral("chk_forderungsausfall"), true);
        ASSERT_FALSE(Enabled("chk_bestLeistung"));
        Click(QStringLiteral("b_uebersicht"));
        ASSERT_EQ(Pages()->currentIndex(), 2) << messages.texts().join(u'|').toStdString();
        Click(QStringLiteral("b_zumAntrag"));
        ASSERT_EQ(Pages()->currentIndex(), 3);
        EnterAntragsteller();
        Type(QStringLiteral("cxDBE_Iban"), kIban);
        ASSERT_EQ(Antrag()[QStringLiteral("VorversicherungNichtZahlung")].asInteger(), 2)
            << messages.texts().join(u'|').toStdString();
        messages.clear();
    }

    // What the user typed, to compare after a failure.
    QStringList Typed() const
    {
        QStringList t;
        for (const char* f : {"name", "vorname", "email", "Adresse", "iban", "kontoinhaber", "geburtsdatum"})
            t << Antrag()[QString::fromLatin1(f)].asString();
        for (const char* f : {"Tarif", "Variante", "Versicherungssumme", "Selbstbeteiligung", "Vorschadenfreiheit",
                              "Opferhilfe", "Forderungsausfall", "PLZ", "Ort", "Strasse", "HNr"})
            t << Leistungen()[QString::fromLatin1(f)].asString();
        return t;
    }

    QStringList PdfFiles() const { return QDir(dokumente).entryList({QStringLiteral("*.pdf")}, QDir::Files); }

    QString dokumente;
    QList<TModulTyp> typen;
    QList<bool> fragebogen;
};

TEST_F(HaftpflichtE2E, BrokerTransmitsALiabilityApplicationWithBothMails)
{
    CompleteApplication();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(C<QLabel>(QStringLiteral("l_cJahresbruttobeitrag"))->text(), kGoldenBrutto);
    ClearCalls();
    Click(QStringLiteral("b_antragUebermitteln"));

    EXPECT_EQ(typen, (QList<TModulTyp>{mtWD24, mtWD24}));
    EXPECT_EQ(fragebogen, (QList<bool>{false, false}));
    EXPECT_TRUE(messages.texts().contains(
        QStringLiteral("Die Vorabunterlagen wurden an die E-Mail Adresse lena.hoffmann@example.org versandt.")))
        << messages.texts().join(u'|').toStdString();
    EXPECT_FALSE(w->GetLoadingMessageVisible());
    EXPECT_TRUE(dialogsUnderWait.isEmpty()) << "a mail window under the wait message";
    const qint64 id = dm->CurAntragID;
    ASSERT_GT(id, 0);
    const QJsonArray send = Calls(QStringLiteral("SendAntrag"));
    ASSERT_EQ(send.size(), 1);
    EXPECT_EQ(Arg(send[0], 0).toInt(), 2);   // product WD24
    EXPECT_EQ(Arg(send[0], 4).toInt(), 1);   // channel 1
    EXPECT_TRUE(Calls(QStringLiteral("DelAntrag")).isEmpty());

    // The server holds what was entered.
    DataSetListPtr stored = dm_start->Server().GetAntrag(mtWD24, id);
    ASSERT_TRUE(stored);
    MemTable& a = stored->tableByName(QStringLiteral("Antrag"));
    MemTable& l = stored->tableByName(QStringLiteral("Leistungen"));
    a.first();
    ASSERT_EQ(l.recordCount(), 1);
    l.first();
    EXPECT_EQ(a.fieldByName(QStringLiteral("name")).asString(), QStringLiteral("Hoffmann"));
    EXPECT_EQ(a.fieldByName(QStringLiteral("vorname")).asString(), QStringLiteral("Lena"));
    EXPECT_EQ(a.fieldByName(QStringLiteral("email")).asString(), QStringLiteral("lena.hoffmann@example.org"));
    EXPECT_EQ(a.fieldByName(QStringLiteral("Zahlart")).asInteger(), 2);
    EXPECT_NEAR(a.fieldByName(QStringLiteral("GesamtsummeJahr")).asFloat(), 111.51, 0.005);
    const QList<std::pair<const char*, int>> werte = {
        {"Tarif", 2}, {"Variante", 2}, {"Versicherungssumme", 2}, {"Selbstbeteiligung", 2}};
    for (const auto& [f, v] : werte)
        EXPECT_EQ(l.fieldByName(QString::fromLatin1(f)).asInteger(), v) << f;
    for (const char* f : {"Vorschadenfreiheit", "Opferhilfe", "Forderungsausfall", "Typ_Privat"})
        EXPECT_TRUE(l.fieldByName(QString::fromLatin1(f)).asBoolean()) << f;
    EXPECT_FALSE(l.fieldByName(QStringLiteral("BestLeistungsgarantie")).asBoolean());
    EXPECT_EQ(l.fieldByName(QStringLiteral("Ort")).asString(), QStringLiteral("Leipzig"));

    // The application PDF names applicant, order number and premium.
    const QString auftrag = Antrag()[QStringLiteral("Auftragsnummer")].asString();
    ASSERT_FALSE(auftrag.isEmpty());
    const QString pdf = dokumente + u'/' + auftrag + QStringLiteral(".pdf");
    ASSERT_TRUE(QFileInfo(pdf).isFile()) << pdf.toStdString();
    EXPECT_EQ(QFileInfo(pdf).absolutePath(), zl24Dir() + QStringLiteral("/WD24/Dokumente"));
    // Compatibility forms (the "ff" ligature of the PDF's font) as plain letters.
    const QString text = PdfText(pdf).normalized(QString::NormalizationForm_KC).simplified();
    EXPECT_TRUE(text.contains(QStringLiteral("Hoffmann"))) << text.toStdString();
    EXPECT_TRUE(text.contains(auftrag)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("111,51"))) << text.toStdString();

    // Both mails on the server, the second with the PDF.
    DataSetListPtr mails = dm_start->Server().GetEmailListe(id);
    ASSERT_TRUE(mails && mails->count() > 0);
    EXPECT_EQ(mails->table(0)->recordCount(), 2);
    const QJsonArray attach = Calls(QStringLiteral("PrepareAttachment"));
    ASSERT_EQ(attach.size(), 1);
    EXPECT_EQ(Arg(attach[0], 1).toString(), auftrag + QStringLiteral(".pdf"));
}

// The same way with one server call failing (error, false answer, dropped connection):
// a German message, nothing typed lost, no record left behind, no success reported.
struct FaultCase {
    const char* name;
    const char* method;
    int nth;              // which call of the method fails
    const char* action;
    bool cancelFirstMail; // the broker cancels the customer mail (so the record is deleted)
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class HaftpflichtE2EFault : public HaftpflichtE2E, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(HaftpflichtE2EFault, NothingLostNoSuccessReported)
{
    const FaultCase& c = GetParam();
    const QString method = QString::fromLatin1(c.method);
    CompleteApplication();
    ASSERT_FALSE(HasFatalFailure());
    const QStringList typed = Typed();
    const QString brutto = C<QLabel>(QStringLiteral("l_cJahresbruttobeitrag"))->text();
    if (c.cancelFirstMail) {
        dialogAnswer = [this](QDialog& d) {
            if (auto* mail = qobject_cast<Tf_email_daten*>(&d))
                typen << mail->Typ;
            return int(QDialog::Rejected);
        };
    }
    ClearCalls();
    AddFault(method, c.nth, QString::fromLatin1(c.action), QStringLiteral("Testfehler des Servers"));
    Click(QStringLiteral("b_antragUebermitteln"));

    EXPECT_FALSE(messages.texts().isEmpty());
    for (const QString& t : messages.texts())
        EXPECT_FALSE(t.trimmed().isEmpty());
    EXPECT_EQ(Typed().join(u'|').toStdString(), typed.join(u'|').toStdString());
    EXPECT_EQ(C<QLabel>(QStringLiteral("l_cJahresbruttobeitrag"))->text(), brutto);
    EXPECT_EQ(dm->CurAntragID, 0) << messages.texts().join(u'|').toStdString();
    EXPECT_EQ(Pages()->currentIndex(), 3);
    EXPECT_FALSE(w->GetLoadingMessageVisible());
    for (TModulTyp t : typen)
        EXPECT_EQ(t, mtWD24);
    // A record that was made is asked to go with the client code it was sent with.
    const QJsonArray send = Calls(QStringLiteral("SendAntrag"));
    const QJsonArray del = Calls(QStringLiteral("DelAntrag"));
    const bool made = !send.isEmpty() && send[0].toObject().value(QStringLiteral("outcome")).toString() == QLatin1String("ok");
    if (!made) {
        EXPECT_TRUE(del.isEmpty());
    } else {
        ASSERT_EQ(del.size(), 1) << messages.texts().join(u'|').toStdString();
        EXPECT_EQ(Arg(del[0], 1).toString(), Arg(send[0], 5).toString());
    }
    // The application mail never went out with its PDF.
    for (const auto& call : Calls(QStringLiteral("PrepareAttachment")))
        EXPECT_NE(call.toObject().value(QStringLiteral("outcome")).toString(), QStringLiteral("ok"));
}

#define FAULTS(n, m, nth, cancel)                                                                          \
    FaultCase{n "_error", m, nth, "error", cancel}, FaultCase{n "_false", m, nth, "false", cancel},         \
        FaultCase { n "_drop", m, nth, "drop", cancel }
INSTANTIATE_TEST_SUITE_P(Calls, HaftpflichtE2EFault,
                         ::testing::Values(FAULTS("CheckIBAN", "CheckIBAN", 1, false),
                                           FAULTS("SendAntrag", "SendAntrag", 1, false),
                                           FAULTS("GetEmail_Kunde", "GetEmail", 1, false),
                                           FAULTS("PrepareEmail_Kunde", "PrepareEmail", 1, false),
                                           FAULTS("GetEmail_Antrag", "GetEmail", 2, false),
                                           FAULTS("PrepareEmail_Antrag", "PrepareEmail", 2, false),
                                           FAULTS("PrepareAttachment", "PrepareAttachment", 1, false),
                                           FAULTS("DelAntrag", "DelAntrag", 1, true)),
                         [](const auto& info) { return std::string(info.param.name); });
#undef FAULTS
