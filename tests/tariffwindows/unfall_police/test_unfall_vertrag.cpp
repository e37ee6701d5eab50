// Contract save, accompanying letter and policy issue of the accident window against the
// reference server: the clerk's whole road, then the same road with each server call of
// it failing; a refused save; the commission rule; the reasons of issue; the broker
// lookup against the web-portal database.
#include "police_fixture.h"
#include "../server_antrag.h"
#include "support/erstbeitrag_bis_faelle.h"

#include "base/settings.h"
#include "base/u_hilfsfunktionen.h"
#include "platform/format/format.h"
#include "records/u_email_daten.h"
#include "records/u_email_eingangsbestaetigung.h"
#include "records/u_email_policierung.h"
#include "tariffwindows/tarif_window_police.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>

using namespace zl24;
using namespace zl24::test;

namespace {

QStringList Files(const QString& folder, const QString& pattern)
{
    return QDir(folder).entryList({pattern}, QDir::Files);
}

// Whether the PDF opens with the password ("" tries without one).
bool OpensWith(const QString& file, const char* password)
{
    try {
        QPDF q;
        q.processFile(file.toLocal8Bit().constData(), password);
        return true;
    } catch (const QPDFExc&) {
        return false;
    }
}

}  // namespace

class VertragTest : public PoliceTest {
protected:
    void SetUp() override
    {
        PoliceTest::SetUp();
        if (HasFatalFailure())
            return;
        // The office folders of the server live as long as the suite: empty them.
        for (const QString& folder : {dm_start->Pfad_XML_Export, dm_start->Pfad_XML_Export_Belgeitschein,
                                      dm_start->Pfad_Policierung, dm_start->Pfad_Begleitschein})
            if (!folder.isEmpty())
                for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
                    f.isDir() ? QDir(f.filePath()).removeRecursively() : QFile::remove(f.filePath());
    }

    // Logged in, the application loaded as source 0 (with the lock), dispatch by e-mail.
    qint64 LoadApplication(bool perEmail = true)
    {
        const qint64 id = SendNewApplication();
        Activate();
        EXPECT_TRUE(OpenFromPage(id));
        Choose(QStringLiteral("lc_Quelle"), QStringLiteral("Zelvanto24"));
        Choose(QStringLiteral("lc_Risikotraeger"), QStringLiteral("Beispiel Unfallversicherung AG"));
        // The broker's address for the receipt mail, as the portal keeps it.
        MemTable& makler = dm->Maklerdaten_Policierung;
        makler.edit();
        makler[QStringLiteral("Email")].setValue(QStringLiteral("makler@example.org"));
        makler.post();
        // The drop-down lists took the activation: back to the main window, so that
        // leaving an editor is seen.
        w->activateWindow();
        EXPECT_TRUE(WaitFor([this] { return QApplication::activeWindow() == w; }));
        if (perEmail)
            ClickItem(QStringLiteral("rg_Policenversand"), 1);   // "Per E-Mail"
        // The reference server knows no address for the demo street.
        C<QCheckBox>(QStringLiteral("chk_keineAdresspruefung"))->setChecked(true);
        return id;
    }

    // "Speichern und Begleitschein drucken"; the receipt window, when it comes, sends.
    void LetterRun(bool receiptExpected = true)
    {
        if (receiptExpected)
            OnModal<Tf_email_EingangsBestaetigung>([](Tf_email_EingangsBestaetigung* d) {
                d->SendClicked();
                d->accept();
            });
        Click(QStringLiteral("b_speichernBegleitschein"));
    }

    // "Policierung"; the policy mail window, when it comes, sends.
    void PolicyRun(bool mailExpected = true)
    {
        if (mailExpected)
            OnModal<Tf_email_Policierung>([](Tf_email_Policierung* d) { d->SendClicked(); });
        Click(QStringLiteral("b_policierung"));
    }

    // The letter, then "Policierung" with the nth save of the issue losing its
    // connection; gives the one message that names the failed upload.
    QString PolicyRunWhoseSaveIsDropped(int nth)
    {
        LoadApplication();
        LetterRun();
        EXPECT_EQ(Antrag()[QStringLiteral("Status")].asInteger(), 10) << presenter->texts.join(u'|').toStdString();
        ClearCalls();
        presenter->texts.clear();
        AddFault(QStringLiteral("SaveAntrag"), nth, QStringLiteral("drop"));
        PolicyRun();
        ClearFaults();
        const QStringList fehler = presenter->texts.filter(QStringLiteral("Fehler beim Upload der Daten: "));
        EXPECT_EQ(fehler.size(), 1) << presenter->texts.join(u'|').toStdString();
        return fehler.value(0);
    }

    int ServerStatus(qint64 id)
    {
        int status = -1;
        int vertrag = -1;
        dm->Server().GetAntragStatus(id, status, vertrag);
        return status;
    }

    QString Nr() const { return Antrag()[QStringLiteral("MitgliedsNrGesamt")].asString(); }
};

// ---------------------------------------------------------------------------------
// The whole road

TEST_F(VertragTest, LetterRunThenPolicyByEmailWithAProtectedCopy)
{
    const qint64 id = LoadApplication();
    EXPECT_EQ(CallUsers(QStringLiteral("SetAntragLock")), QStringList{QStringLiteral("sb.mueller")});
    EXPECT_DOUBLE_EQ(Antrag()[QStringLiteral("AusfertigungGebuehr")].asFloat(), 0.0);

    // Accompanying letter: member number, status 10, XML and letter PDF, receipt window.
    LetterRun();
    ASSERT_FALSE(Antrag()[QStringLiteral("MitgliedsNr")].asString().trimmed().isEmpty())
        << presenter->texts.join(u'|').toStdString();
    EXPECT_EQ(Antrag()[QStringLiteral("Status")].asInteger(), 10);
    EXPECT_EQ(ServerStatus(dm->CurAntragID), 10);
    EXPECT_FALSE(Antrag()[QStringLiteral("Datum_Begleitscheindruck")].isNull());
    const QStringList briefe = Files(dokumente, QStringLiteral("Begleitschein *") + Nr() + QStringLiteral(".pdf"));
    ASSERT_EQ(briefe.size(), 1) << QDir(dokumente).entryList().join(u'|').toStdString();
    EXPECT_TRUE(PdfText(dokumente + u'/' + briefe.front()).contains(QStringLiteral("Muster")));
    EXPECT_EQ(Files(dm_start->Pfad_XML_Export_Belgeitschein, Nr() + QStringLiteral("*.xml")).size(), 1);
    EXPECT_FALSE(Calls(QStringLiteral("PrepareEmail")).isEmpty()) << "the receipt mail";
    EXPECT_TRUE(Enabled(QStringLiteral("b_speichern")));
    ASSERT_TRUE(Enabled(QStringLiteral("b_policierung")));
    EXPECT_EQ(CallUsers(QStringLiteral("SaveAntrag")).size(), 1);
    Q_UNUSED(id);

    // Policy issue by e-mail.
    ClearCalls();
    PolicyRun();
    EXPECT_EQ(Antrag()[QStringLiteral("Status")].asInteger(), 20);
    EXPECT_EQ(ServerStatus(dm->CurAntragID), 20);
    const QStringList policen = Files(dokumente, QStringLiteral("PK-P-*") + Nr() + QStringLiteral(".pdf"));
    ASSERT_EQ(policen.size(), 1) << QDir(dokumente).entryList().join(u'|').toStdString();
    EXPECT_EQ(Files(dm_start->Pfad_Policierung, QStringLiteral("PK-P-*")).size(), 1);
    EXPECT_EQ(Files(dm_start->Pfad_XML_Export, Nr() + QStringLiteral("*.xml")).size(), 1);
    EXPECT_FALSE(Antrag()[QStringLiteral("PoliceGedrucktAm")].isNull());
    EXPECT_EQ(Antrag()[QStringLiteral("PoliceGedrucktDurch")].asString(), QStringLiteral("sb.mueller"));
    const QString kopie = dokumente + QStringLiteral("/Versicherungsbestätigung ") + Nr() + QStringLiteral(".pdf");
    ASSERT_TRUE(QFileInfo::exists(kopie));
    EXPECT_FALSE(OpensWith(kopie, ""));
    EXPECT_FALSE(OpensWith(kopie, "02011980"));
    EXPECT_TRUE(OpensWith(kopie, "01021980"));
    EXPECT_TRUE(OpensWith(dokumente + u'/' + policen.front(), ""));
    // The mail went out with the copy; the dispatch date is stored.
    const QJsonArray anhaenge = Calls(QStringLiteral("PrepareAttachment"));
    ASSERT_FALSE(anhaenge.isEmpty());
    EXPECT_FALSE(Antrag()[QStringLiteral("PoliceVersendetAm")].isNull());
    EXPECT_EQ(Antrag()[QStringLiteral("PoliceVersendetDurch")].asString(), QStringLiteral("sb.mueller"));
    // Policy, print date, dispatch date: three saves. No commission mail (e-mail, no fees).
    EXPECT_EQ(Calls(QStringLiteral("SaveAntrag")).size(), 3);
    EXPECT_FALSE(presenter->said(QStringLiteral("Fehler"))) << presenter->texts.join(u'|').toStdString();
}

// A contract whose person has neither occupation nor benefits (as an incomplete demo
// record) computes a premium of 0 for that person: the policy issue names the person and
// what is missing and issues nothing; the server keeps status and stored premium.
TEST_F(VertragTest, PolicyWithAPersonWithoutOccupationOrBenefitsIsNotIssued)
{
    const qint64 id = LoadApplication();
    LetterRun();
    ASSERT_EQ(Antrag()[QStringLiteral("Status")].asInteger(), 10) << presenter->texts.join(u'|').toStdString();
    // The contract stored again with one person reduced to name and birth date.
    QList<wire::OrderedObject> personen;
    personen << wire::OrderedObject{{QStringLiteral("ID"), QStringLiteral("1")},
                                    {QStringLiteral("name"), QStringLiteral("Wolf")},
                                    {QStringLiteral("vorname"), QStringLiteral("Ida")},
                                    {QStringLiteral("Geburtsdatum"), QStringLiteral("21.05.1987")}};
    qint64 neu = 0;
    ASSERT_TRUE(dm->Server().SaveAntrag(mtRN24, id, DataSetRecordToJsonPairs(Antrag()), personen,
                                        DataSetRecordToJsonPairs(dm->Maklerdaten_Policierung), 0, false, neu));
    const double gespeichert = ServerAntragFeld(dm->Server(), mtRN24, id, QStringLiteral("GesamtsummeJahr")).toDouble();
    ASSERT_GT(gespeichert, 0);
    ASSERT_TRUE(OpenFromPage(id));
    ASSERT_EQ(Personen().recordCount(), 1);
    ClearCalls();
    presenter->texts.clear();

    // No mail window may come; one that does is closed.
    EXPECT_FALSE(WhileModal<QDialog>([](QDialog* d) { d->reject(); }, [this] { Click(QStringLiteral("b_policierung")); }));
    EXPECT_TRUE(presenter->said(QStringLiteral("Für Person 1 (Wolf, Ida) fehlen der Beruf und die Leistungen, daher ist "
                                               "kein Beitrag berechnet. Die Police kann nicht erstellt werden!")))
        << presenter->texts.join(u'|').toStdString();
    EXPECT_TRUE(Calls(QStringLiteral("SaveAntrag")).isEmpty());
    EXPECT_EQ(Antrag()[QStringLiteral("Status")].asInteger(), 10);
    EXPECT_EQ(ServerStatus(id), 10);
    EXPECT_DOUBLE_EQ(ServerAntragFeld(dm->Server(), mtRN24, id, QStringLiteral("GesamtsummeJahr")).toDouble(), gespeichert);
    EXPECT_TRUE(Antrag()[QStringLiteral("PoliceGedrucktAm")].isNull());
    EXPECT_TRUE(Files(dokumente, QStringLiteral("PK-P-*")).isEmpty()) << QDir(dokumente).entryList().join(u'|').toStdString();
    EXPECT_TRUE(Files(dm_start->Pfad_XML_Export, QStringLiteral("*.xml")).isEmpty());
}

// The clerk's road once more as manual entry: policy mode on an empty window, the
// application typed in, "Übersicht" brings the policy details, the letter run saves it.
TEST_F(VertragTest, ManualEntryReachesThePolicyButtonsThroughTheOverview)
{
    Activate();
    ASSERT_EQ(Pages()->currentIndex(), 4);
    EXPECT_FALSE(C<QWidget>(QStringLiteral("p_Berechnungen"))->isVisibleTo(rn));
    EXPECT_FALSE(C<QWidget>(QStringLiteral("p_buttons"))->isVisibleTo(rn));

    Pages()->setCurrentIndex(1);
    EnterPerson(QStringLiteral("01.02.1980"), QStringLiteral("Bürokauffrau"), QStringLiteral("100"), QStringLiteral("50"));
    Click(QStringLiteral("b_uebersicht"));
    ASSERT_EQ(Pages()->currentIndex(), 2) << presenter->texts.join(u'|').toStdString();
    EXPECT_FALSE(C<QWidget>(QStringLiteral("p_Berechnungen"))->isHidden());
    EXPECT_FALSE(C<QWidget>(QStringLiteral("p_buttons"))->isHidden());
    Click(QStringLiteral("b_zumAntrag"));
    ASSERT_EQ(Pages()->currentIndex(), 3) << presenter->texts.join(u'|').toStdString();
    FillPrintPage();

    // The broker as the web portal gives him.
    MemTable& makler = dm->Maklerdaten_Policierung;
    if (makler.isEmpty())
        makler.append();
    else
        makler.edit();
    makler[QStringLiteral("VM_Nr")].setValue(QStringLiteral("12345-67"));
    makler[QStringLiteral("Name")].setValue(QStringLiteral("Anna Muster"));
    makler[QStringLiteral("Email")].setValue(QStringLiteral("makler@example.org"));
    makler.post();
    Pages()->setCurrentIndex(4);
    EXPECT_TRUE(C<QWidget>(QStringLiteral("p_Berechnungen"))->isVisibleTo(rn));
    Choose(QStringLiteral("lc_Quelle"), QStringLiteral("Zelvanto24"));
    Choose(QStringLiteral("lc_Risikotraeger"), QStringLiteral("Beispiel Unfallversicherung AG"));
    w->activateWindow();
    EXPECT_TRUE(WaitFor([this] { return QApplication::activeWindow() == w; }));
    Type(QStringLiteral("e_SEPA_Datum"), QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
    C<QCheckBox>(QStringLiteral("chk_keineAdresspruefung"))->setChecked(true);
    ASSERT_TRUE(Enabled(QStringLiteral("b_speichernBegleitschein")));

    LetterRun();
    EXPECT_GT(dm->CurAntragID, 0) << presenter->texts.join(u'|').toStdString();
    ASSERT_FALSE(Antrag()[QStringLiteral("MitgliedsNr")].asString().trimmed().isEmpty())
        << presenter->texts.join(u'|').toStdString();
    EXPECT_EQ(Antrag()[QStringLiteral("Status")].asInteger(), 10);
    EXPECT_EQ(ServerStatus(dm->CurAntragID), 10);
    EXPECT_EQ(Files(dokumente, QStringLiteral("Begleitschein *") + Nr() + QStringLiteral(".pdf")).size(), 1);
    EXPECT_TRUE(Enabled(QStringLiteral("b_policierung")));
}

// ---------------------------------------------------------------------------------
// The same road with each of its server calls failing

struct RoadFault {
    const char* name;
    int step;             // 1 letter run, 2 policy issue
    const char* method;
    const char* action;
};
void PrintTo(const RoadFault& c, std::ostream* os) { *os << c.name; }

class VertragRoadFails : public VertragTest, public ::testing::WithParamInterface<RoadFault> {};

TEST_P(VertragRoadFails, NothingIsLostAndNoSuccessIsReportedThatDidNotHappen)
{
    const RoadFault c = GetParam();
    const qint64 id = LoadApplication();
    if (c.step == 2) {
        LetterRun();
        ASSERT_EQ(Antrag()[QStringLiteral("Status")].asInteger(), 10);
    }
    const QStringList typed = Typed();
    const int statusVorher = Antrag()[QStringLiteral("Status")].asInteger();
    ClearCalls();
    AddFault(QLatin1String(c.method), 1, QLatin1String(c.action), QStringLiteral("Datenbank nicht erreichbar"));
    presenter->texts.clear();

    // The mail windows may or may not come; one that comes sends (and fails, when its call does).
    QTimer mails;
    mails.setInterval(10);
    QObject::connect(&mails, &QTimer::timeout, [] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!d)
            return;
        if (auto* e = qobject_cast<Tf_email_EingangsBestaetigung*>(d)) {
            e->SendClicked();
            e->accept();
        } else if (auto* p = qobject_cast<Tf_email_Policierung*>(d)) {
            p->SendClicked();
        } else {
            d->reject();
        }
    });
    mails.start();
    if (c.step == 1)
        Click(QStringLiteral("b_speichernBegleitschein"));
    else
        Click(QStringLiteral("b_policierung"));
    mails.stop();

    EXPECT_FALSE(presenter->texts.isEmpty()) << "a message";
    EXPECT_EQ(Typed(), typed);
    EXPECT_EQ(dm->CurAntragID, id);
    ClearFaults();
    const int server = ServerStatus(id);
    EXPECT_EQ(Antrag()[QStringLiteral("Status")].asInteger(), server) << "the status is the server's";
    const QLatin1String method(c.method);
    if (method == QLatin1String("SaveAntrag") || method == QLatin1String("GetNextNK_Nummer")) {
        EXPECT_EQ(server, statusVorher);
        EXPECT_TRUE(Calls(QStringLiteral("PrepareEmail")).isEmpty());
        EXPECT_TRUE(Files(dokumente, c.step == 1 ? QStringLiteral("Begleitschein*") : QStringLiteral("PK-*")).isEmpty());
        EXPECT_TRUE(Antrag()[QStringLiteral("PoliceGedrucktAm")].isNull());
    }
    if (c.step == 2 && QString::fromLatin1(c.method).startsWith(QLatin1String("Prepare")))
        EXPECT_TRUE(Antrag()[QStringLiteral("PoliceVersendetAm")].isNull());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VertragRoadFails,
    ::testing::Values(RoadFault{"LetterExistsForVN", 1, "ExistsAntragForVN", "error"},
                      RoadFault{"LetterMemberNumber", 1, "GetNextNK_Nummer", "error"},
                      RoadFault{"LetterSaveError", 1, "SaveAntrag", "error"},
                      RoadFault{"LetterSaveRefused", 1, "SaveAntrag", "false"},
                      RoadFault{"LetterSaveDropped", 1, "SaveAntrag", "drop"},
                      RoadFault{"LetterStatus", 1, "GetAntragStatus", "error"},
                      RoadFault{"LetterReceiptMail", 1, "PrepareEmail", "error"},
                      RoadFault{"LetterReload", 1, "GetAntrag", "error"},
                      RoadFault{"PolicySaveError", 2, "SaveAntrag", "error"},
                      RoadFault{"PolicySaveRefused", 2, "SaveAntrag", "false"},
                      RoadFault{"PolicyMailRefused", 2, "PrepareEmail", "false"},
                      RoadFault{"PolicyAttachmentDropped", 2, "PrepareAttachment", "drop"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VertragTest, RefusedSaveAdvancesNothingButKeepsTheDrawnNumber)
{
    LoadApplication();
    ClearCalls();
    AddFault(QStringLiteral("SaveAntrag"), 1, QStringLiteral("false"), QStringLiteral("gesperrt"));
    LetterRun(false);
    EXPECT_EQ(Antrag()[QStringLiteral("Status")].asInteger(), 0);
    EXPECT_TRUE(Antrag()[QStringLiteral("Datum_Begleitscheindruck")].isNull());
    const QString nummer = Antrag()[QStringLiteral("MitgliedsNr")].asString().trimmed();
    EXPECT_FALSE(nummer.isEmpty()) << "the drawn number stays for the next try";
    EXPECT_TRUE(Files(dokumente, QStringLiteral("Begleitschein*")).isEmpty());
    EXPECT_TRUE(Files(dm_start->Pfad_XML_Export_Belgeitschein, QStringLiteral("*.xml")).isEmpty());
    EXPECT_TRUE(Calls(QStringLiteral("GetAntrag")).isEmpty()) << "no reload over unsaved edits";
    // The next try takes the same number and goes through.
    presenter->texts.clear();
    LetterRun();
    EXPECT_EQ(Antrag()[QStringLiteral("MitgliedsNr")].asString().trimmed(), nummer);
    EXPECT_EQ(Antrag()[QStringLiteral("Status")].asInteger(), 10);
    EXPECT_FALSE(presenter->said(QStringLiteral("Fehler"))) << presenter->texts.join(u'|').toStdString();
}

TEST_F(VertragTest, SaveButtonSaysSoOnlyWhenTheServerTookIt)
{
    LoadApplication();
    LetterRun();
    ASSERT_TRUE(Enabled(QStringLiteral("b_speichern")));
    presenter->texts.clear();
    AddFault(QStringLiteral("SaveAntrag"), 1, QStringLiteral("error"), QStringLiteral("kaputt"));
    Click(QStringLiteral("b_speichern"));
    EXPECT_FALSE(presenter->said(QStringLiteral("Speichern erfolgreich!")));
    Click(QStringLiteral("b_speichern"));
    EXPECT_TRUE(presenter->said(QStringLiteral("Speichern erfolgreich!")));
}

TEST_F(VertragTest, DispatchDateWhoseSaveFailsStaysForTheNextSave)
{
    // The policy mail goes out; the third save of the issue, the one of the dispatch date,
    // loses its connection.
    const QString fehler = PolicyRunWhoseSaveIsDropped(3);
    EXPECT_EQ(Calls(QStringLiteral("SaveAntrag")).size(), 3);
    EXPECT_FALSE(Calls(QStringLiteral("PrepareAttachment")).isEmpty()) << "the mail went out";
    // Beside the mail window's own report, one message: the mail went out, the date is
    // not stored yet, and why.
    EXPECT_TRUE(fehler.startsWith(QStringLiteral("Die Police wurde per E-Mail versandt, das Versanddatum („Police "
                                                 "an Kunde gesendet am“) ist aber noch nicht gespeichert.")))
        << fehler.toStdString();
    EXPECT_EQ(presenter->texts, (QStringList{QStringLiteral("Die E-Mails wurden erfolgreich versendet!"), fehler}));
    // The window keeps the date; the server does not have it yet.
    ASSERT_FALSE(Antrag()[QStringLiteral("PoliceVersendetAm")].isNull());
    const TDateTime versendet = Antrag()[QStringLiteral("PoliceVersendetAm")].asDateTime();
    EXPECT_EQ(Antrag()[QStringLiteral("PoliceVersendetDurch")].asString(), QStringLiteral("sb.mueller"));
    EXPECT_TRUE(ServerAntragFeld(dm->Server(), 0, dm->CurAntragID, QStringLiteral("PoliceVersendetAm")).isNull());

    // "Speichern" stores it.
    presenter->texts.clear();
    Click(QStringLiteral("b_speichern"));
    ASSERT_TRUE(presenter->said(QStringLiteral("Speichern erfolgreich!"))) << presenter->texts.join(u'|').toStdString();
    const QVariant gespeichert = ServerAntragFeld(dm->Server(), 0, dm->CurAntragID, QStringLiteral("PoliceVersendetAm"));
    ASSERT_FALSE(gespeichert.isNull());
    EXPECT_NEAR(gespeichert.toDouble(), versendet, 1.0 / 86400);
    EXPECT_EQ(ServerAntragFeld(dm->Server(), 0, dm->CurAntragID, QStringLiteral("PoliceVersendetDurch")).toString(),
              QStringLiteral("sb.mueller"));
}

TEST_F(VertragTest, PrintDateWhoseSaveFailsStaysAndTheIssueGoesOn)
{
    // The policy is printed; the second save of the issue, the one of the print date,
    // loses its connection. One message: the policy is printed, its date is not stored
    // yet, and why.
    const QString fehler = PolicyRunWhoseSaveIsDropped(2);
    EXPECT_TRUE(fehler.startsWith(QStringLiteral("Die Police wurde gedruckt, das Druckdatum („Police gedruckt "
                                                 "am“) ist aber noch nicht gespeichert. Es bleibt im Vertrag "
                                                 "eingetragen")))
        << fehler.toStdString();
    EXPECT_EQ(presenter->texts, (QStringList{fehler, QStringLiteral("Die E-Mails wurden erfolgreich versendet!")}));
    // The issue went on: contract XML, policy mail, and the save of the dispatch date took
    // the print date along.
    EXPECT_EQ(Files(dm_start->Pfad_XML_Export, Nr() + QStringLiteral("*.xml")).size(), 1);
    EXPECT_FALSE(Calls(QStringLiteral("PrepareAttachment")).isEmpty()) << "the mail went out";
    EXPECT_EQ(Calls(QStringLiteral("SaveAntrag")).size(), 3);
    ASSERT_FALSE(Antrag()[QStringLiteral("PoliceGedrucktAm")].isNull());
    EXPECT_EQ(Antrag()[QStringLiteral("PoliceGedrucktDurch")].asString(), QStringLiteral("sb.mueller"));
    const QVariant gespeichert = ServerAntragFeld(dm->Server(), 0, dm->CurAntragID, QStringLiteral("PoliceGedrucktAm"));
    ASSERT_FALSE(gespeichert.isNull());
    EXPECT_NEAR(gespeichert.toDouble(), Antrag()[QStringLiteral("PoliceGedrucktAm")].asDateTime(), 1.0 / 86400);
    EXPECT_FALSE(ServerAntragFeld(dm->Server(), 0, dm->CurAntragID, QStringLiteral("PoliceVersendetAm")).isNull());
}

TEST_F(VertragTest, LetterRunWhoseReloadFailsSaysWhy)
{
    LoadApplication();
    presenter->texts.clear();
    AddFault(QStringLiteral("GetAntrag"), 1, QStringLiteral("error"), QStringLiteral("Datenbank nicht erreichbar"));
    LetterRun();
    ClearFaults();
    EXPECT_EQ(ServerStatus(dm->CurAntragID), 10) << "saved";
    const QString satz = QStringLiteral("Der Vertrag wurde gespeichert, seine Daten konnten aber nicht neu vom Server "
                                        "geladen werden.\n");
    const QStringList meldungen = presenter->texts.filter(satz);
    ASSERT_EQ(meldungen.size(), 1) << presenter->texts.join(u'|').toStdString();
    EXPECT_TRUE(meldungen.front().startsWith(satz));
    EXPECT_TRUE(meldungen.front().mid(satz.size()).contains(QStringLiteral("Datenbank nicht erreichbar")))
        << meldungen.front().toStdString();
}

TEST_F(VertragTest, FirmGetsNoUnprotectedCopyButItsPolicy)
{
    LoadApplication();
    LetterRun();
    dm->IsLoading = true;
    Antrag().edit();
    Antrag()[QStringLiteral("geburtsdatum")].clear();
    Antrag()[QStringLiteral("Geschlecht")].setAsInteger(3);
    Antrag().post();
    dm->IsLoading = false;
    PolicyRun(false);
    EXPECT_EQ(Files(dokumente, QStringLiteral("PK-P-*")).size(), 1);
    EXPECT_TRUE(Files(dokumente, QStringLiteral("Versicherungsbestätigung*")).isEmpty());
    EXPECT_TRUE(presenter->said(QStringLiteral("Für den Antragsteller ist kein Geburtsdatum erfasst")));
    EXPECT_TRUE(Antrag()[QStringLiteral("PoliceVersendetAm")].isNull());
    EXPECT_FALSE(Antrag()[QStringLiteral("PoliceGedrucktAm")].isNull());
}

// Without the policy PDF the policy stays issued but nothing counts as printed or mailed:
// the PDF is not tried again for the customer's copy and no policy mail window comes; the
// contract XML and the commission mail still follow, and the closing message says what
// became of the XML.
TEST_F(VertragTest, MissingPolicyTemplateSkipsDatesAndPolicyMailButNotXmlAndCommission)
{
    LoadApplication();
    LetterRun();
    // A fee with dispatch by e-mail deviates from the standard: the commission mail is due.
    dm->IsLoading = true;
    Antrag().edit();
    Antrag()[QStringLiteral("AusfertigungGebuehr")].setAsFloat(5.0);
    Antrag().post();
    dm->IsLoading = false;
    QFile::remove(vorlagen + QStringLiteral("/Vorlage_Police_RN24.fr3"));
    const QString xmlOrdner = dm_start->Pfad_XML_Export;
    // A file where the XML folder should be: the XML cannot be written there.
    QTemporaryDir anderswo;
    const QString keinOrdner = anderswo.path() + QStringLiteral("/XML");
    {
        QFile f(keinOrdner);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString vorangestellt = QStringLiteral(
        "Die Police wurde gespeichert, das Policen-Dokument konnte aber nicht erstellt werden; es wurde keine "
        "E-Mail mit der Police versandt.");
    const struct {
        const char* what;
        QString ordner;
        int xml;   // XML files written
        const char* satz;
    } cases[] = {
        {"XML written", xmlOrdner, 1, " Die XML-Datei des Vertrags wurde erstellt."},
        {"no XML folder set", QString(), 0, " Die XML-Datei des Vertrags konnte ebenfalls nicht erstellt werden."},
        {"XML folder cannot be written", keinOrdner, 0,
         " Die XML-Datei des Vertrags konnte ebenfalls nicht erstellt werden."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& f : Files(xmlOrdner, QStringLiteral("*.xml")))
            QFile::remove(xmlOrdner + u'/' + f);
        dm_start->Pfad_XML_Export = c.ordner;
        presenter->texts.clear();
        ClearCalls();
        bool courtage = false;
        OnModal<Tf_email_daten>([&courtage](Tf_email_daten* d) {
            courtage = d->windowTitle() == QStringLiteral("E-Mail an Courtage");
            d->reject();
        });
        const bool policyMail = WhileModal<Tf_email_Policierung>([](Tf_email_Policierung* d) { d->reject(); },
                                                                 [this] { PolicyRun(false); });
        dm_start->Pfad_XML_Export = xmlOrdner;
        const std::string said = presenter->texts.join(u'|').toStdString();
        EXPECT_FALSE(policyMail) << "no policy mail window";
        EXPECT_TRUE(Calls(QStringLiteral("PrepareAttachment")).isEmpty()) << "no policy mail";
        EXPECT_EQ(presenter->texts.filter(QRegularExpression(QStringLiteral("^Fehler beim Erzeugen der PDF"))).size(), 1)
            << "the policy PDF is tried once: " << said;
        EXPECT_TRUE(courtage) << "the commission mail window";
        EXPECT_TRUE(presenter->texts.contains(vorangestellt + QString::fromUtf8(c.satz))) << said;
        EXPECT_EQ(Antrag()[QStringLiteral("Status")].asInteger(), 20);
        EXPECT_EQ(ServerStatus(dm->CurAntragID), 20);
        EXPECT_EQ(Files(xmlOrdner, Nr() + QStringLiteral("*.xml")).size(), c.xml);
        EXPECT_TRUE(Files(dokumente, QStringLiteral("PK-*")).isEmpty());
        EXPECT_TRUE(Files(dokumente, QStringLiteral("Versicherungsbestätigung*")).isEmpty());
        EXPECT_TRUE(Antrag()[QStringLiteral("PoliceGedrucktAm")].isNull());
        EXPECT_TRUE(Antrag()[QStringLiteral("PoliceVersendetAm")].isNull());
    }
}

// Only the office copy of the policy PDF cannot be filed: the policy exists, counts as
// printed and goes out by mail; the clerk is told of the copy, and no closing message
// says that no policy mail went out.
TEST_F(VertragTest, PolicyWhoseOfficeCopyCannotBeFiledIsStillPrintedAndMailed)
{
    LoadApplication();
    LetterRun();
    // A folder of the policy's name in the office folder takes the place of the copy.
    const QString name = QStringLiteral("PK-P-") + Antrag()[QStringLiteral("AusfertigungsgrundDokument")].asString() +
                         u' ' + Nr() + QStringLiteral(".pdf");
    ASSERT_TRUE(QDir(dm_start->Pfad_Policierung).mkpath(name));
    presenter->texts.clear();
    ClearCalls();
    PolicyRun();
    const std::string said = presenter->texts.join(u'|').toStdString();
    EXPECT_EQ(presenter->texts.filter(QStringLiteral("kann nicht nach")).size(), 1) << said;
    EXPECT_EQ(Files(dokumente, QStringLiteral("PK-P-*")).size(), 1);
    EXPECT_TRUE(Files(dm_start->Pfad_Policierung, QStringLiteral("PK-P-*")).isEmpty());
    EXPECT_FALSE(Antrag()[QStringLiteral("PoliceGedrucktAm")].isNull());
    EXPECT_FALSE(Calls(QStringLiteral("PrepareAttachment")).isEmpty()) << "the policy mail";
    EXPECT_FALSE(Antrag()[QStringLiteral("PoliceVersendetAm")].isNull());
    EXPECT_FALSE(presenter->said(QStringLiteral("Die Police wurde gespeichert, das Policen-Dokument konnte aber nicht")))
        << said;
    EXPECT_EQ(Antrag()[QStringLiteral("Status")].asInteger(), 20);
}

TEST_F(VertragTest, CreateXmlWithoutFolderFailsAndSaysSo)
{
    LoadApplication();
    LetterRun();
    const QString ordner = dm_start->Pfad_XML_Export_Belgeitschein;
    dm_start->Pfad_XML_Export_Belgeitschein.clear();
    presenter->texts.clear();
    EXPECT_FALSE(rn->CreateXML());
    EXPECT_TRUE(presenter->said(QStringLiteral("Fehler beim Erzeugen der XML: ")));
    dm_start->Pfad_XML_Export_Belgeitschein = ordner;
    EXPECT_TRUE(rn->CreateXML());
}

// ---------------------------------------------------------------------------------
// Rules

struct CourtageCase {
    int versand;
    double gebuehr;
    double sonstige;
    int grund;
    bool mail;
};

TEST(CourtageRule, FeesDeviatingFromTheStandardOfTheDispatchKind)
{
    const CourtageCase cases[] = {
        {2, 2.5, 0, 0, false}, {2, 5.0, 0, 0, true},  {2, 2.5, 1.0, 0, true}, {2, 0.0, 0, 0, true},
        {1, 0.0, 0, 0, false}, {1, 2.5, 0, 0, true},  {1, 0.0, 3.0, 0, true}, {2, 2.5, 0, 10, true},
        {1, 0.0, 0, 10, false}, {2, 2.5000001, 0, 0, false},
    };
    for (const CourtageCase& c : cases)
        EXPECT_EQ(CourtageMailNoetig(c.versand, c.gebuehr, c.sonstige, c.grund), c.mail)
            << c.versand << "/" << c.gebuehr << "/" << c.sonstige << "/" << c.grund;
}

TEST_F(VertragTest, ReasonsOfIssueDriveDynamicIncreaseAndPersonChoice)
{
    LoadApplication(false);
    auto grund = [this](int g) {
        presenter->texts.clear();
        Antrag().edit();
        Antrag()[QStringLiteral("Ausfertigungsgrund")].setAsInteger(g);
        Antrag().post();
        QCoreApplication::processEvents();
    };
    // 22: no dynamic increase any more.
    grund(22);
    EXPECT_EQ(Antrag()[QStringLiteral("dynamisierung")].asInteger(), 1);
    EXPECT_TRUE(C<QWidget>(QStringLiteral("e_DynamikDatum"))->isHidden());
    // 20 with a dynamic increase calculated before: the original benefits.
    dm->IsLoading = true;
    Antrag().edit();
    Antrag()[QStringLiteral("dynamisierung")].setAsInteger(2);
    Antrag()[QStringLiteral("DynamikDatum")].setValue(Date() - 30);
    Antrag().post();
    dm->IsLoading = false;
    grund(20);
    EXPECT_TRUE(presenter->said(QStringLiteral("Bitte erfassen Sie die ursprünglichen Leistungen!")));
    // 1: the dynamic increase is offered; No calculates nothing.
    presenter->answers.prepend(qMakePair(QStringLiteral("Soll die Dynamisierung"), MsgButton::No));
    grund(1);
    EXPECT_TRUE(presenter->said(QStringLiteral("Soll die Dynamisierung für das aktuelle Jahr berechnet werden?")));
    EXPECT_FALSE(C<QWidget>(QStringLiteral("e_DynamikDatum"))->isHidden());
    presenter->answers.removeFirst();
    // 1 with a dynamic date of today: no new question.
    dm->IsLoading = true;
    Antrag().edit();
    Antrag()[QStringLiteral("DynamikDatum")].setValue(Date());
    Antrag()[QStringLiteral("Ausfertigungsgrund")].setAsInteger(0);
    Antrag().post();
    dm->IsLoading = false;
    grund(1);
    EXPECT_FALSE(presenter->said(QStringLiteral("Soll die Dynamisierung")));
    // 9: the person choice over the active persons.
    grund(9);
    auto* liste = C<DbCheckComboBox>(QStringLiteral("ccb_PoliceFuerPerson"));
    EXPECT_TRUE(liste->isEnabled());
    ASSERT_EQ(liste->count(), 2);
    EXPECT_EQ(liste->itemText(0), QStringLiteral("Erika Muster"));
    EXPECT_EQ(liste->tagAt(1), QStringLiteral("1"));
    Click(QStringLiteral("b_allePersonen"));
    EXPECT_EQ(Antrag()[QStringLiteral("Police_Fuer_Person")].asString(), QStringLiteral("0,1"));
    grund(0);
    EXPECT_FALSE(C<QWidget>(QStringLiteral("ccb_PoliceFuerPerson"))->isEnabled());
    // 10 and 11 whose tariff in the reason list is newer than the contract's: the premium
    // adjustment to that tariff; 11 then offers the dynamic increase as well.
    MemTable& gruende = dm_start->lut_Ausfertigungsgrund;
    gruende.setFiltered(false);
    for (int g : {10, 11}) {
        ASSERT_TRUE(gruende.locate(QStringLiteral("ID"), g));
        gruende.edit();
        gruende[QStringLiteral("Tarif")].setAsInteger(2);
        gruende.post();
    }
    const QString anpassung = QStringLiteral("Soll die Beitragsanpassung für das aktuelle Jahr berechnet werden?");
    for (int g : {10, 11}) {
        SCOPED_TRACE(g);
        dm->IsLoading = true;
        Antrag().edit();
        Antrag()[QStringLiteral("TarifID")].setAsInteger(1);
        Antrag()[QStringLiteral("Ausfertigungsgrund")].setAsInteger(0);
        Antrag()[QStringLiteral("DynamikDatum")].clear();
        Antrag().post();
        dm->IsLoading = false;
        grund(g);
        EXPECT_TRUE(presenter->said(anpassung));
        EXPECT_TRUE(presenter->said(QStringLiteral("Die Beitragsanpassung wurde erfolgreich berechnet!")))
            << presenter->texts.join(u'|').toStdString();
        EXPECT_EQ(Antrag()[QStringLiteral("TarifID")].asInteger(), 2);
        EXPECT_EQ(presenter->said(QStringLiteral("Soll die Dynamisierung")), g == 11);
    }
}

TEST_F(VertragTest, ReasonTwentySevenSavesAndWritesXmlButPrintsNoLetter)
{
    LoadApplication();
    dm->IsLoading = true;
    Antrag().edit();
    Antrag()[QStringLiteral("Ausfertigungsgrund")].setAsInteger(27);
    Antrag()[QStringLiteral("Eingangsdatum")].setValue(Date());
    Antrag().post();
    dm->IsLoading = false;
    LetterRun(false);
    EXPECT_EQ(Antrag()[QStringLiteral("Status")].asInteger(), 10) << presenter->texts.join(u'|').toStdString();
    EXPECT_TRUE(Files(dokumente, QStringLiteral("Begleitschein*")).isEmpty());
    EXPECT_EQ(Files(dm_start->Pfad_XML_Export_Belgeitschein, Nr() + QStringLiteral("*.xml")).size(), 1);
    EXPECT_TRUE(Calls(QStringLiteral("PrepareEmail")).isEmpty()) << "no receipt mail";
}

TEST_F(VertragTest, FirstPremiumDateAsksMarksAndResets)
{
    LoadApplication();
    auto* e = C<DbDateEdit>(QStringLiteral("e_Erstbeitragbis"));
    const QVariant vorher = Antrag()[QStringLiteral("Erstbeitragbis")].value();
    const QString frage = QStringLiteral("Möchten Sie wirklich das Datum „Erstbeitrag bis“ manuell korrigieren?");
    // No: the date goes back without a message.
    presenter->answers.prepend(qMakePair(frage, MsgButton::No));
    e->setFocus();
    Type(QStringLiteral("e_Erstbeitragbis"), QStringLiteral("31.12.2030"));
    C<QWidget>(QStringLiteral("e_Referenznummer"))->setFocus();
    QCoreApplication::processEvents();
    EXPECT_TRUE(presenter->said(frage));
    EXPECT_EQ(Antrag()[QStringLiteral("Erstbeitragbis")].value(), vorher);
    EXPECT_FALSE(Antrag()[QStringLiteral("ErstbeitragBisManualChanged")].asBoolean());
    // Yes: marked with the red border.
    presenter->answers.removeFirst();
    e->setFocus();
    Type(QStringLiteral("e_Erstbeitragbis"), QStringLiteral("31.12.2030"));
    C<QWidget>(QStringLiteral("e_Referenznummer"))->setFocus();
    QCoreApplication::processEvents();
    EXPECT_TRUE(Antrag()[QStringLiteral("ErstbeitragBisManualChanged")].asBoolean());
    EXPECT_TRUE(e->styleSheet().contains(QStringLiteral("red")));
    // "Zurücksetzen" recalculates the due dates and takes the mark away.
    auto* reset = e->findChild<QAction*>(QStringLiteral("act_zuruecksetzen_e_Erstbeitragbis"));
    ASSERT_NE(reset, nullptr);
    reset->trigger();
    EXPECT_FALSE(Antrag()[QStringLiteral("ErstbeitragBisManualChanged")].asBoolean());
    EXPECT_FALSE(e->styleSheet().contains(QStringLiteral("red")));
}

// The entry is held against the date the field held before it, as in the household
// window: the same day asks nothing; with an extended first premium (the date shown
// beside the editor a month later) No gives back the date the field held.
TEST_F(VertragTest, FirstPremiumDateEntryIsHeldAgainstTheDateBefore)
{
    LoadApplication();
    Pages()->setCurrentIndex(4);
    ASSERT_FALSE(Antrag()[QStringLiteral("Erstbeitragbis")].isNull());
    const QString frage = QStringLiteral("Möchten Sie wirklich das Datum „Erstbeitrag bis“ manuell korrigieren?");
    for (const auto& r : kErstbeitragBisFaelle) {
        SCOPED_TRACE(r.name);
        dm->IsLoading = true;
        Antrag().edit();
        Antrag()[QStringLiteral("ErstbeitragBisManualChanged")].setAsBoolean(false);
        Antrag()[QStringLiteral("Zahlart")].setAsInteger(2);
        Antrag()[QStringLiteral("Zahlweise")].setAsInteger(r.erweitert ? 4 : 1);
        Antrag()[QStringLiteral("AbbuchungTag")].setAsInteger(r.erweitert ? 5 : 1);
        Antrag().post();
        dm->IsLoading = false;
        ASSERT_EQ(dm->GetErweiterterErstbeitrag(), r.erweitert);
        const TDateTime vorher = DateOf(Antrag()[QStringLiteral("Erstbeitragbis")].asDateTime());
        presenter->texts.clear();
        presenter->answers.prepend(qMakePair(frage, r.antwort));
        C<QWidget>(QStringLiteral("e_Erstbeitragbis"))->setFocus();
        Type(QStringLiteral("e_Erstbeitragbis"), FormatDateTime(QStringLiteral("dd.mm.yyyy"), vorher + r.tage));
        C<QWidget>(QStringLiteral("e_Referenznummer"))->setFocus();
        QCoreApplication::processEvents();
        presenter->answers.removeFirst();
        EXPECT_EQ(presenter->said(frage), r.gefragt) << presenter->texts.join(u'|').toStdString();
        EXPECT_EQ(Antrag()[QStringLiteral("ErstbeitragBisManualChanged")].asBoolean(), r.manuell);
        EXPECT_EQ(DateOf(Antrag()[QStringLiteral("Erstbeitragbis")].asDateTime()), r.manuell ? vorher + r.tage : vorher);
    }
}

TEST_F(VertragTest, MemberNumberIsGivenOnRequestAndCopied)
{
    LoadApplication();
    presenter->answers.prepend(qMakePair(QStringLiteral("Möchten Sie wirklich eine neue Mitgliedsnummer"), MsgButton::No));
    Click(QStringLiteral("b_neueMitgliedsnummer"));
    EXPECT_TRUE(Antrag()[QStringLiteral("MitgliedsNr")].asString().trimmed().isEmpty());
    presenter->answers.removeFirst();
    Click(QStringLiteral("b_neueMitgliedsnummer"));
    EXPECT_FALSE(Antrag()[QStringLiteral("MitgliedsNr")].asString().trimmed().isEmpty());
    Click(QStringLiteral("b_kopiereMitgliedsnummer"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), Nr());
}

TEST_F(VertragTest, NoAddressCheckRemovesThePostcodeMask)
{
    LoadApplication();
    auto* plz = C<DbLineEdit>(QStringLiteral("e_plz"));
    auto* box = C<QCheckBox>(QStringLiteral("chk_keineAdresspruefung"));
    box->setChecked(false);
    EXPECT_EQ(plz->editMask(), QStringLiteral("00000;1;_"));
    box->setChecked(true);
    EXPECT_TRUE(plz->editMask().isEmpty());
}

// ---------------------------------------------------------------------------------
// Broker number against the web-portal database

TEST_F(VertragTest, BrokerNumberIsLookedUpInTheWebPortal)
{
    const QString port = PeerValue(QStringLiteral("mariadb_port"));
    ASSERT_FALSE(port.isEmpty()) << "the MariaDB peer of the test run is not running (start the tests through ctest)";
    QFile ini(Settings::FilePath());
    ASSERT_TRUE(ini.open(QIODevice::Append));
    ini.write(QStringLiteral("\n[Webportal]\nHost=127.0.0.1\nPort=%1\nDatenbank=%2\nBenutzer=%3\nPasswort=%4\n")
                  .arg(port, PeerValue(QStringLiteral("mariadb_database")), PeerValue(QStringLiteral("mariadb_user")),
                       PeerValue(QStringLiteral("mariadb_password")))
                  .toUtf8());
    ini.close();
    Settings::reload();

    LoadApplication();
    MemTable& makler = dm->Maklerdaten_Policierung;
    struct Row {
        const char* vmNr;
        const char* name;       // expected broker name, null: not found
        bool inaktiv;
    } rows[] = {{"10001", "Max Muster", false}, {"55555", nullptr, false}, {"10005", "Gesa Gesperrt", true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.vmNr);
        presenter->texts.clear();
        Type(QStringLiteral("e_VM_Nr_pol"), QString::fromLatin1(r.vmNr));
        if (r.name) {
            EXPECT_EQ(makler[QStringLiteral("Name")].asString(), QString::fromUtf8(r.name));
            EXPECT_FALSE(presenter->said(QStringLiteral("Es konnten keine Maklerdaten gefunden werden!")));
        } else {
            EXPECT_TRUE(presenter->said(QStringLiteral("Es konnten keine Maklerdaten gefunden werden!")))
                << presenter->texts.join(u'|').toStdString();
        }
        EXPECT_EQ(presenter->said(QStringLiteral("Vermittler inaktiv. Keine Antragsannahme möglich!")), r.inaktiv);
    }
    // Enter and leaving the editor ask once.
    const int said = presenter->texts.size();
    C<QWidget>(QStringLiteral("e_Referenznummer"))->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(presenter->texts.size(), said);
}
