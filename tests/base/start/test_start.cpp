// The start data module against the reference server: loading at creation, parameters,
// login, the retried calls at close, the server wrappers and their messages; and the
// local parts: broker file, occupation list, client code, source correction.
#include "start_fixture.h"

#include "base/u_hilfsfunktionen.h"
#include "platform/data/tablefile.h"
#include "platform/format/format.h"
#include "platform/system/system.h"

#include <QCryptographicHash>
#include <QSet>

using namespace zl24;
using namespace zl24::test;

namespace {

// Gives the digest as upper-case hex over the Latin-1 bytes. The added clerk row and the login
// calls both use this form, so the stored and the sent value agree. Passwords in these tests must
// stay within Latin-1, because toLatin1 has no defined result for other characters.
QString Md5(const QString& password)
{
    return QString::fromLatin1(QCryptographicHash::hash(password.toLatin1(), QCryptographicHash::Md5).toHex().toUpper());
}

// Shared by the static set-up and tear-down, which have no fixture object to keep it in. It must
// live as long as the server, which is started on its directory.
std::unique_ptr<DemoDataCopy> g_data;

}  // namespace

// ---------------------------------------------------------------------------------
// Against the server. The demo data is changed a little: the exact parameter
// "PFAD_PDF_POLICEN" is replaced by one in lower case with blanks around it, and a
// clerk whose rights are stored as -1 is added.
class StartServer : public StartModuleTest {
protected:
    // Runs once per suite, not per test, so the tests of a suite share one server and one data
    // copy. All changes to the data files are made before the launch.
    static void SetUpTestSuite()
    {
        g_data = std::make_unique<DemoDataCopy>();
        // The exact entry has to go first. If it stayed beside the new one, the name test could
        // not tell an exact match from a loose one.
        g_data->removeLines(QStringLiteral("Parameter"), QStringLiteral("PFAD_PDF_POLICEN;"));
        g_data->append(QStringLiteral("Parameter"), {QStringLiteral("  pfad_pdf_policen  ;/ablage/klein")});
        // The digest fills the only %1. After the department come the rights, -1 and 0 in turn;
        // LoginFillsTheClerkRecordWithNonZeroRightsAsTrue expects them as true and false in this
        // order, so a change here needs the same change there.
        g_data->append(QStringLiteral("Benutzer"),
                       {QStringLiteral("h9.minus;%1;Frau;Erika;Minus;Weg 1;12345;Ort;01;02;e@x.example;Revision;"
                                       "-1;0;-1;0;-1;0;-1;1")
                            .arg(Md5(QStringLiteral("geheim")))});
        TestServer::Options o;
        o.dataDir = g_data->path();
        LaunchServer(o);
    }
    static void TearDownTestSuite()
    {
        // The server stops before the copy is released, so its data directory is not given up
        // while it still runs.
        StopServer();
        g_data.reset();
    }

    // Signs the connection in as the clerk, as the login dialog does.
    void SignIn(const QString& user, const QString& password)
    {
        // Only sets the name and password the connection uses; the login itself is the
        // LoginUserAndGetData call that follows in the tests. The plain password belongs here,
        // while the login call is given the digest.
        module->ResetREST_UsernameAndPassword(user, password);
    }

    // Takes the module's messages so that a test can count and compare them, and hands out answers
    // set beforehand where the module asks a question. It belongs to one fixture object, so it is
    // new for each test.
    RecordingPresenter messages;
};

TEST_F(StartServer, CreationLoadsLookupsAndParametersAndBindsReportDatasets)
{
    // The old module is destroyed before the new one is built. A plain assignment would build the
    // second while the first still lives, and then the new one would not become the global
    // dm_start, which stays with the first living module.
    module.reset();
    module = std::make_unique<Tdm_start>(client.get(), true);
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.lastText().toStdString();

    EXPECT_GT(module->lut_Ausfertigungsgrund.recordCount(), 20);
    EXPECT_TRUE(module->lut_Ausfertigungsgrund.locate(QStringLiteral("ID"), 23));
    EXPECT_GT(module->lut_Quelle.recordCount(), 0);
    EXPECT_GT(module->lut_titel.recordCount(), 0);
    EXPECT_EQ(module->Grundeinstellungen.recordCount(), 1);
    EXPECT_GT(module->Grundeinstellungen.fieldCount(), 0);

    // Only the end of each path is compared, so whatever stands in front of the stored folder
    // plays no part in the result.
    EXPECT_TRUE(module->Pfad_Begleitschein.endsWith(QStringLiteral("/ablage/begleitscheine")));
    EXPECT_TRUE(module->Pfad_Policierung_Kuendigung.endsWith(QStringLiteral("/ablage/policen_kuendigung")));
    EXPECT_TRUE(module->Pfad_XML_Export_Belgeitschein.endsWith(QStringLiteral("/ablage/xml_begleitscheine")));
    EXPECT_TRUE(module->Pfad_XML_Export.endsWith(QStringLiteral("/ablage/xml_policen")));

    // Addresses are compared, not contents: the reports must read the module's own tables, so that
    // a later login or broker load shows up in them without binding again.
    EXPECT_EQ(module->reportDataSets.table(QStringLiteral("frxDBMakler")), &module->Maklerdaten);
    EXPECT_EQ(module->reportDataSets.table(QStringLiteral("frxDBSachbearbeiter")), &module->Sachbearbeiter);
    EXPECT_EQ(module->reportDataSets.table(QStringLiteral("frxDBGrundeinstellungen")), &module->Grundeinstellungen);
    // These names are registered without a table. Both checks are needed, since a null table alone
    // would not prove that the name is known.
    for (const char* name : {"frxDBAntrag", "frxDBLeistungen", "frxDBMaklerPolicierung", "frxDBRisikotraeger"}) {
        EXPECT_TRUE(module->reportDataSets.contains(QLatin1String(name))) << name;
        EXPECT_EQ(module->reportDataSets.table(QLatin1String(name)), nullptr) << name;
    }
    EXPECT_EQ(module->reportDataSets.description(QStringLiteral("frxDBRisikotraeger")),
              QStringLiteral("Der Risikoträger des Vertrages"));
}

TEST_F(StartServer, FailedLookupLoadStillLoadsTheParameters)
{
    // The 1 picks the call that is to fail, counted from 1. The fault must be set before the
    // module is built, because loading happens in the constructor.
    AddFault(QStringLiteral("GetAllgemeineNachschlagewerte"), 1, QStringLiteral("error"), QStringLiteral("Datenbank weg"));
    module.reset();
    module = std::make_unique<Tdm_start>(client.get(), true);

    // ASSERT stops the test here if the count is wrong, so lastText below is read only when there
    // is exactly one message.
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.lastText().contains(QStringLiteral("Datenbank weg")));
    // The failed table is empty while the folder and the parameter below have values: the failure
    // of the first load must not skip the second.
    EXPECT_EQ(module->lut_Ausfertigungsgrund.recordCount(), 0);
    EXPECT_FALSE(module->Pfad_Begleitschein.isEmpty());
    EXPECT_EQ(module->GetParameter(QStringLiteral("GRENZE_RUECKZAHLUNGSWERT_INFO_REVISION")), QStringLiteral("50"));
}

TEST_F(StartServer, BothLoadsFailingAreReportedInOneBox)
{
    AddFault(QStringLiteral("GetAllgemeineNachschlagewerte"), 1, QStringLiteral("error"), QStringLiteral("Datenbank weg"));
    AddFault(QStringLiteral("GetParameter"), 1, QStringLiteral("error"), QStringLiteral("Tabelle fehlt"));
    module.reset();
    module = std::make_unique<Tdm_start>(client.get(), true);

    // Two failures, one message: the reasons have to be collected and shown together after both
    // loads have been tried. On a wrong count the texts are printed joined with a bar, so each box
    // can be seen.
    ASSERT_EQ(messages.texts().size(), 1) << messages.texts().join(u'|').toStdString();
    EXPECT_EQ(messages.requests().front().type, MsgType::Error);
    EXPECT_TRUE(messages.lastText().contains(QStringLiteral("Datenbank weg")));
    EXPECT_TRUE(messages.lastText().contains(QStringLiteral("Tabelle fehlt")));
}

TEST_F(StartServer, ParameterNamesMatchExactlyForFoldersAndLooselyInGetParameter)
{
    // Must come before loadParameter, which fills the table. Asked too early, GetParameter has to
    // give an empty string and not fail.
    EXPECT_EQ(module->GetParameter(QStringLiteral("PFAD_PDF_POLICEN")), QString()) << "closed or empty table";
    module->loadParameter();

    // loadParameter takes a folder only from the exact name.
    EXPECT_TRUE(module->Pfad_Policierung.isEmpty());
    // The counterpart to the empty folder above: another folder was filled by the same
    // loadParameter call, so the empty one comes from the name that does not match and not from a
    // load that failed.
    EXPECT_FALSE(module->Pfad_Policierung_Rechnungszahler.isEmpty());
    // GetParameter trims and ignores case on both sides.
    EXPECT_EQ(module->GetParameter(QStringLiteral("PFAD_PDF_POLICEN")), QStringLiteral("/ablage/klein"));
    // Here the blanks and the lower case are in the name asked for; in the check before they are
    // in the stored name. Together they cover both sides of the comparison.
    EXPECT_EQ(module->GetParameter(QStringLiteral(" grenze_rueckzahlungswert_info_revision ")), QStringLiteral("50"));
    EXPECT_EQ(module->GetParameter(QStringLiteral("GIBT_ES_NICHT")), QString());
    // An empty name is treated like an unknown one and gives an empty string.
    EXPECT_EQ(module->GetParameter(QString()), QString());
}

TEST_F(StartServer, LoginUserExistsAnswers)
{
    PutClerk(QJsonObject{{QStringLiteral("Benutzername"), QStringLiteral("h9.exists")},
                         {QStringLiteral("Passwort"), QStringLiteral("pw1")}});
    // The three answers in turn: a clerk with a password, one who still has to choose a password,
    // and a name the server does not know. None of them is an error, so no message may appear.
    EXPECT_EQ(module->LoginUserExists(QStringLiteral("h9.exists")), UE_EXISTS);
    EXPECT_EQ(module->LoginUserExists(QStringLiteral("sb.schmidt")), UE_NEW_PASSWORD);
    EXPECT_EQ(module->LoginUserExists(QStringLiteral("niemand")), UE_NOT_EXISTING);
    EXPECT_TRUE(messages.texts().isEmpty());

    AddFault(QStringLiteral("User_Exists"), 1, QStringLiteral("error"), QStringLiteral("Leitung gestört"));
    // A failed call gives the same value as an unknown name, although this clerk was found a
    // moment ago. Only the message tells the two apart.
    EXPECT_EQ(module->LoginUserExists(QStringLiteral("h9.exists")), UE_NOT_EXISTING);
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.lastText().startsWith(QStringLiteral("Fehler beim Prüfen des Nutzers: ")));
    EXPECT_TRUE(messages.lastText().contains(QStringLiteral("Leitung gestört")));
}

TEST_F(StartServer, LoginFillsTheClerkRecordWithNonZeroRightsAsTrue)
{
    SignIn(QStringLiteral("h9.minus"), QStringLiteral("geheim"));
    // Asserted because the checks below read fields of the record, which a failed login would
    // leave without a row.
    ASSERT_TRUE(module->LoginUserAndGetData(QStringLiteral("h9.minus"), Md5(QStringLiteral("geheim"))))
        << messages.lastText().toStdString();
    EXPECT_TRUE(messages.texts().isEmpty());
    EXPECT_EQ(module->CurrentUser, QStringLiteral("h9.minus"));

    MemTable& s = module->Sachbearbeiter;
    ASSERT_EQ(s.recordCount(), 1);
    // The stored row has first and last name in separate columns; the record joins them with one
    // blank.
    EXPECT_EQ(s[QStringLiteral("Name")].asString(), QStringLiteral("Erika Minus"));
    EXPECT_EQ(s[QStringLiteral("Anrede")].asString(), QStringLiteral("Frau"));
    EXPECT_EQ(s[QStringLiteral("Strasse")].asString(), QStringLiteral("Weg 1"));
    EXPECT_EQ(s[QStringLiteral("PLZ")].asString(), QStringLiteral("12345"));
    EXPECT_EQ(s[QStringLiteral("Ort")].asString(), QStringLiteral("Ort"));
    EXPECT_EQ(s[QStringLiteral("Tel")].asString(), QStringLiteral("01"));
    EXPECT_EQ(s[QStringLiteral("Fax")].asString(), QStringLiteral("02"));
    EXPECT_EQ(s[QStringLiteral("Email")].asString(), QStringLiteral("e@x.example"));
    EXPECT_EQ(s[QStringLiteral("abteilung")].asString(), QStringLiteral("Revision"));
    // Checked as null and not as empty text: the login must leave the broker number of the clerk
    // unset.
    EXPECT_TRUE(s[QStringLiteral("VM_Nr")].isNull());
    // Stored as -1, 0, -1, 0, -1, 0, -1.
    const struct {
        const char* right;
        bool granted;
    } rights[] = {{"Zugriff_Berichtsdesigner", true}, {"Zugriff_RN24", false}, {"Zugriff_KX24", true},
                  {"Zugriff_WD24", false},            {"Zugriff_AntragLoeschen", true}, {"Zugriff_Vertragsdruck", false},
                  {"Zugriff_MassenVertragsdruck", true}};
    // Non-zero has to count as granted. A comparison with 1 would turn the stored -1 into a
    // refused right, for instance for Zugriff_Berichtsdesigner, the first in the list.
    for (const auto& r : rights)
        EXPECT_EQ(s[QLatin1String(r.right)].asBoolean(), r.granted) << r.right;
}

TEST_F(StartServer, LoginWithOneAndZeroRights)
{
    // The array names the rights the clerk is granted. Only Zugriff_RN24 is listed, so it must
    // read as true, and the two others checked below as false.
    PutClerk(QJsonObject{{QStringLiteral("Benutzername"), QStringLiteral("h9.some")},
                         {QStringLiteral("Passwort"), QStringLiteral("pw2")},
                         {QStringLiteral("Vorname"), QStringLiteral("Karl")},
                         {QStringLiteral("Nachname"), QStringLiteral("Teil")},
                         {QStringLiteral("rights"), QJsonArray{QStringLiteral("Zugriff_RN24")}}});
    SignIn(QStringLiteral("h9.some"), QStringLiteral("pw2"));
    ASSERT_TRUE(module->LoginUserAndGetData(QStringLiteral("h9.some"), Md5(QStringLiteral("pw2"))));
    MemTable& s = module->Sachbearbeiter;
    EXPECT_EQ(s[QStringLiteral("Name")].asString(), QStringLiteral("Karl Teil"));
    EXPECT_TRUE(s[QStringLiteral("Zugriff_RN24")].asBoolean());
    EXPECT_FALSE(s[QStringLiteral("Zugriff_KX24")].asBoolean());
    EXPECT_FALSE(s[QStringLiteral("Zugriff_MassenVertragsdruck")].asBoolean());
}

TEST_F(StartServer, RefusedLoginShowsTheServersReasonAndChangesNothing)
{
    // The connection gets the right password and only the login call below a wrong digest, so the
    // refusal comes from the login itself and not from signing in the connection.
    SignIn(QStringLiteral("h9.minus"), QStringLiteral("geheim"));
    EXPECT_FALSE(module->LoginUserAndGetData(QStringLiteral("h9.minus"), Md5(QStringLiteral("falsch"))));
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.lastText().contains(QStringLiteral("Passwort ist ungültig"))) << messages.lastText().toStdString();
    EXPECT_TRUE(module->CurrentUser.isEmpty());
    EXPECT_EQ(module->Sachbearbeiter.recordCount(), 0);
    // The reason is not part of the login answer: the module fetches it with one further call.
    // User and record must stay untouched whatever that call brings.
    EXPECT_EQ(Calls(QStringLiteral("GetLastErrorMessage")).size(), 1);
}

TEST_F(StartServer, LoginTransportErrorIsShownWithItsPrefix)
{
    SignIn(QStringLiteral("h9.minus"), QStringLiteral("geheim"));
    // With "drop" there is no error text set by the test, so only the prefix in front of it can be
    // compared.
    AddFault(QStringLiteral("User_LoginAndGetData"), 1, QStringLiteral("drop"));
    EXPECT_FALSE(module->LoginUserAndGetData(QStringLiteral("h9.minus"), Md5(QStringLiteral("geheim"))));
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.lastText().startsWith(QStringLiteral("Fehler beim Abruf der Sachbearbeiterdaten: ")));
    EXPECT_TRUE(module->CurrentUser.isEmpty());
}

TEST_F(StartServer, LoginAnswerWithoutRowIsNoLogin)
{
    SignIn(QStringLiteral("h9.minus"), QStringLiteral("geheim"));
    ASSERT_TRUE(module->LoginUserAndGetData(QStringLiteral("h9.minus"), Md5(QStringLiteral("geheim"))));
    const QString before = module->Sachbearbeiter[QStringLiteral("Name")].asString();
    // The successful login above has just set this to h9.minus. A different value is put in,
    // because otherwise a second, wrong assignment of the same name would go unnoticed.
    module->CurrentUser = QStringLiteral("vorher");
    // The answer is given as raw JSON: an empty list of rows together with true. A server that
    // does not know this fault action leads to a skipped test, not to a failed one.
    if (!TryAddFault(QStringLiteral("User_LoginAndGetData"), 1, QStringLiteral("answer"), QStringLiteral("[[], true]")))
        GTEST_SKIP() << "the reference server has no fault action \"answer\"";
    // The true in the answer is not enough, a row is needed as well. Without one the result is
    // false, no message appears, and the user and the earlier record stay.
    EXPECT_FALSE(module->LoginUserAndGetData(QStringLiteral("h9.minus"), Md5(QStringLiteral("geheim"))));
    EXPECT_TRUE(messages.texts().isEmpty());
    EXPECT_EQ(module->CurrentUser, QStringLiteral("vorher"));
    EXPECT_EQ(module->Sachbearbeiter[QStringLiteral("Name")].asString(), before);
}

TEST_F(StartServer, SavePasswordRefusalShowsTheReason)
{
    SignIn(QStringLiteral("h9.minus"), QStringLiteral("geheim"));
    // This clerk already has a password, so the server refuses to store a new one. The call itself
    // succeeds; the refusal comes back as false with the server's reason in the message.
    EXPECT_FALSE(module->LoginUserSavePassword(QStringLiteral("h9.minus"), Md5(QStringLiteral("neu"))));
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.lastText().contains(QStringLiteral("bereits ein Passwort")));

    // Now the call itself fails. The message is then the wrapper's own prefix followed directly by
    // the error text, which is why the whole text can be compared.
    AddFault(QStringLiteral("User_SavePassword"), 1, QStringLiteral("error"), QStringLiteral("kaputt"));
    EXPECT_FALSE(module->LoginUserSavePassword(QStringLiteral("h9.minus"), Md5(QStringLiteral("neu"))));
    EXPECT_EQ(messages.lastText(), QStringLiteral("Fehler beim Speichern des neuen Passwortes: kaputt"));
}

TEST_F(StartServer, StartUpLogIsFalseOnErrorWithoutMessage)
{
    EXPECT_TRUE(module->Log_User_StartUp(QStringLiteral("h9.start")));
    AddFault(QStringLiteral("Log_StartUp"), 1, QStringLiteral("error"));
    // The caller learns of the failure only from the result. Starting up must not be held up by a
    // message box because the log entry could not be written.
    EXPECT_FALSE(module->Log_User_StartUp(QStringLiteral("h9.start")));
    EXPECT_TRUE(messages.texts().isEmpty());
}

// CloseSession and ReleaseAllLocks: at most three tries while the call fails, 200 ms apart.
struct RetryCase {
    // How many calls in a row are made to fail, beginning with the first.
    int failures;
    // One more than the failures, but at most 3: no failure gives 1 call, 2 failures give 3, and 5
    // failures still give 3.
    int expectedCalls;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RetryCase. Without it a failed case would be printed as raw bytes.
void PrintTo(const RetryCase& c, std::ostream* os)
{
    *os << c.failures << " failures, " << c.expectedCalls << " calls";
}

class StartRetry : public StartServer, public ::testing::WithParamInterface<RetryCase> {
protected:
    // This is a suite of its own for GoogleTest, so it gets its own server and data copy, set up
    // in the same way as for StartServer.
    static void SetUpTestSuite() { StartServer::SetUpTestSuite(); }
    static void TearDownTestSuite() { StartServer::TearDownTestSuite(); }
};

TEST_P(StartRetry, CloseSessionIsTriedAtMostThreeTimes)
{
    const RetryCase c = GetParam();
    // Odd calls end with an error and even ones with a dropped connection: 3 failures give error,
    // drop, error. Both kinds of failure must therefore lead to another try.
    for (int i = 1; i <= c.failures; ++i)
        AddFault(QStringLiteral("CloseSession"), i, i % 2 ? QStringLiteral("error") : QStringLiteral("drop"));
    module->CloseSession();
    EXPECT_EQ(Calls(QStringLiteral("CloseSession")).size(), c.expectedCalls);
    // There is a pause only between two tries, so one fewer than calls: 3 calls give 200 and 200,
    // a single call gives an empty list. No pause follows the last try, even if it failed.
    EXPECT_EQ(pauses, QList<int>(c.expectedCalls - 1, 200));
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST_P(StartRetry, ReleaseAllLocksIsTriedAtMostThreeTimes)
{
    const RetryCase c = GetParam();
    module->CurrentUser = QStringLiteral("Antragsteller");
    for (int i = 1; i <= c.failures; ++i)
        AddFault(QStringLiteral("ReleaseAntragLock"), i, QStringLiteral("error"));
    module->ReleaseAllLocks(-1);
    const QJsonArray calls = Calls(QStringLiteral("ReleaseAntragLock"));
    // Asserted before the first element is taken, since a wrong count could mean an empty list.
    ASSERT_EQ(calls.size(), c.expectedCalls);
    // The user comes from CurrentUser and the last value is the argument passed in above. Only the
    // first call is compared in full; for the repeats the count is enough.
    EXPECT_EQ(calls.at(0).toObject().value(QStringLiteral("args")).toArray(),
              (QJsonArray{0, QStringLiteral("Antragsteller"), -1}));
    EXPECT_EQ(pauses, QList<int>(c.expectedCalls - 1, 200));
    EXPECT_TRUE(messages.texts().isEmpty());
}

// With 2 failures the last permitted try succeeds, with 3 it fails as well, and with 5 the faults
// for calls 4 and 5 are never reached. The cases thus lie on both sides of the limit.
INSTANTIATE_TEST_SUITE_P(Failures, StartRetry,
                         ::testing::Values(RetryCase{0, 1}, RetryCase{1, 2}, RetryCase{2, 3}, RetryCase{3, 3},
                                           RetryCase{5, 3}));

TEST_F(StartServer, ReleaseAllLocksDoesNotRetryARefusal)
{
    module->CurrentUser = QStringLiteral("jemand.anderes");   // the server refuses other users' locks
    module->ReleaseAllLocks(0);
    // A refusal is an answer and not a failed call. Trying again would bring the same answer and
    // only delay the close, so there is one call and no pause.
    EXPECT_EQ(Calls(QStringLiteral("ReleaseAntragLock")).size(), 1);
    EXPECT_TRUE(pauses.isEmpty());
}

// Every wrapper shows its own prefix before the error text and gives its neutral value.
TEST_F(StartServer, WrappersShowTheirOwnPrefixOnErrors)
{
    // The two wordings differ slightly and each method is tied to one of them. Messages are
    // compared in full below, so bringing the texts into line in the module breaks this test.
    const QString beim = QStringLiteral("Fehler beim Serverkommunikation: ");
    const QString bei = QStringLiteral("Fehler bei der Serverkommunikation: ");
    struct Case {
        // The name of the method on the server, which may differ from that of the wrapper:
        // SetAntragStatus calls SetAntragStatusAdmin. Faults and recorded calls go by the server's
        // name.
        const char* method;
        QString prefix;
        std::function<QVariant()> run;
        QVariant neutral;
    };
    // The calls are kept as lambdas so that each runs only in the loop, after its fault has been
    // set. Called while the list is built, they would reach the server without a fault.
    const std::vector<Case> cases = {
        {"DelAntrag", beim, [&] { return QVariant(module->DelAntrag(5, QStringLiteral("0123456789"))); }, false},
        {"DelAntragAdmin", bei, [&] { return QVariant(module->DelAntragAdmin(5, true)); }, false},
        {"SetAntragStatusAdmin", bei, [&] { return QVariant(module->SetAntragStatus(5, 1, 10)); }, false},
        {"GetAntraegeKeinePoliceCount", QStringLiteral("Fehler bei der Serverkommunikation (Anzahl der offenen Policen): "),
         [&] { return QVariant(module->GetAntragKeinePoliceAnzahl()); }, 0},
        {"GetAntraegeDoppelteMitgliedsnummernCount",
         QStringLiteral("Fehler bei der Serverkommunikation (Anzahl der doppelten Mitgliedsnummern): "),
         [&] { return QVariant(module->GetAntragDoppelteMitgliedsnummernAnzahl()); }, 0},
        {"GetNextNK_Nummer", beim, [&] { return QVariant(module->GetNextMitgliedsNummer()); }, QString()},
        {"GetNextRisikotraegerID", beim, [&] { return QVariant(module->GetNextRisikotraegerID(1)); }, qint64(0)},
    };
    for (const Case& c : cases) {
        messages.clear();
        // The error text carries the method name, for example "Störung DelAntrag", so a message
        // left over from another case cannot pass for the right one.
        AddFault(QLatin1String(c.method), 1, QStringLiteral("error"), QStringLiteral("Störung %1").arg(QLatin1String(c.method)));
        const QVariant result = c.run();
        EXPECT_EQ(result, c.neutral) << c.method;
        ASSERT_EQ(messages.texts().size(), 1) << c.method;
        EXPECT_EQ(messages.lastText(), c.prefix + QStringLiteral("Störung %1").arg(QLatin1String(c.method))) << c.method;
        // Exactly one call: unlike CloseSession and ReleaseAllLocks, these wrappers do not try
        // again after an error.
        EXPECT_EQ(Calls(QLatin1String(c.method)).size(), 1) << c.method;
        ClearCalls();
    }
}

TEST_F(StartServer, ArgumentsOfTheWrappers)
{
    module->ActiveModule = mtKX24;
    module->GetAntragKeinePoliceAnzahl();
    module->GetAntragDoppelteMitgliedsnummernAnzahl();
    module->GetNextMitgliedsNummer();
    // The active module goes to the server as a number, here 1 for mtKX24; the duplicate check
    // below expects 2 for mtWD24. Changing the order of the enum values would change what the
    // server is asked.
    EXPECT_EQ(Args(QStringLiteral("GetAntraegeKeinePoliceCount")), QJsonArray{1});
    EXPECT_EQ(Args(QStringLiteral("GetAntraegeDoppelteMitgliedsnummernCount")), QJsonArray{1});
    EXPECT_EQ(Args(QStringLiteral("GetNextNK_Nummer")), (QJsonArray{QStringLiteral("MITGLIEDS_NR"), 0}));
}

TEST_F(StartServer, DeletesWithoutAValidIdMakeNoCall)
{
    // Zero and negative ids are both covered. The casts give the list one element type, without
    // which the loop would not compile.
    for (qint64 id : {qint64(0), qint64(-3)}) {
        EXPECT_FALSE(module->DelAntrag(id, QStringLiteral("0123456789")));
        EXPECT_FALSE(module->DelAntragAdmin(id, false));
        EXPECT_FALSE(module->SetAntragStatus(id, 0, 10));
    }
    // Without a name Calls covers the whole recording, so a call to some other method would be
    // noticed too. The wrappers say nothing here; the caller sees only false.
    EXPECT_TRUE(Calls().isEmpty());
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST_F(StartServer, EachApplicationMarkCallsTheServerMethodOfItsName)
{
    module->CurrentUser = QStringLiteral("sb.mueller");
    // The two ids differ so that calls sent to the wrong one of the two methods would show in the
    // arguments.
    module->SetLastChangeDate(4711);
    module->SetLastOpenDate(4712);
    const QJsonArray changed = Calls(QStringLiteral("SaveAntragLastChanged"));
    const QJsonArray opened = Calls(QStringLiteral("SaveAntragLastOpened"));
    ASSERT_EQ(changed.size(), 1);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(changed.at(0).toObject().value(QStringLiteral("args")).toArray(),
              (QJsonArray{4711, QStringLiteral("sb.mueller")}));
    EXPECT_EQ(opened.at(0).toObject().value(QStringLiteral("args")).toArray(),
              (QJsonArray{4712, QStringLiteral("sb.mueller")}));

    // This method was already called once above, yet the fault is for call 1: the count begins
    // when the fault is set, not with the first call of the test.
    AddFault(QStringLiteral("SaveAntragLastOpened"), 1, QStringLiteral("error"));
    // Unlike the wrappers above, this one shows no message of its own but lets the RestError
    // through, so callers have to be ready to catch it.
    EXPECT_THROW(module->SetLastOpenDate(4712), RestError);
}

TEST_F(StartServer, DuplicateCheckOfThePolicyHolder)
{
    // A stand-alone table with the four fields that describe the policy holder. The check takes
    // them from the current record, so the row is posted before the call.
    MemTable person;
    person.setFieldDefs({{QStringLiteral("Name"), FieldType::String, 50},
                         {QStringLiteral("Vorname"), FieldType::String, 50},
                         {QStringLiteral("PLZ"), FieldType::String, 10},
                         {QStringLiteral("geburtsdatum"), FieldType::DateTime}});
    person.open();
    person.append();
    person[QStringLiteral("Name")].setValue(QStringLiteral("Niemand"));
    person[QStringLiteral("Vorname")].setValue(QStringLiteral("Nie"));
    person[QStringLiteral("PLZ")].setValue(QStringLiteral("00000"));
    person[QStringLiteral("geburtsdatum")].setAsDateTime(EncodeDate(1970, 1, 2));
    person.post();

    module->ActiveModule = mtWD24;
    // False means that the caller may go on. Nobody of this name is in the data, so there is
    // nothing to ask, even though asking is switched on.
    EXPECT_FALSE(module->ExistsAntragForVN(0, person, true));
    EXPECT_TRUE(messages.texts().isEmpty());
    const QJsonArray args = Args(QStringLiteral("ExistsAntragForVN"));
    ASSERT_EQ(args.size(), 6);
    EXPECT_EQ(args.at(0).toInt(), 2);
    EXPECT_EQ(args.at(2).toString(), QStringLiteral("Niemand"));
    EXPECT_EQ(args.at(3).toString(), QStringLiteral("Nie"));
    EXPECT_EQ(args.at(4).toString(), QStringLiteral("00000"));

    AddFault(QStringLiteral("ExistsAntragForVN"), 1, QStringLiteral("error"), QStringLiteral("weg"));
    // An error also gives false: the check that could not be made does not stop the caller, but
    // the message says so.
    EXPECT_FALSE(module->ExistsAntragForVN(0, person, false));
    EXPECT_EQ(messages.lastText(), QStringLiteral("Fehler bei der Serverkommunikation: weg"));

    // A policy holder the server names: asked, "Ja" goes on and "Nein" stops; not
    // asked, the message is shown and the caller stops.
    const QString named = QStringLiteral("Antrag 1081 vom 01.02.2024 (Mitglieds-Nr. WD-4711)");
    const QString text = QStringLiteral("Für den VN wurde bereits ein Vorgang angelegt: ") + named;
    // One row per way through the answer: answer is the button to be pressed, None where no
    // question is put, and stops is the expected result, true if the caller must not go on.
    struct Row {
        const char* name;
        bool ask;
        MsgButton answer;
        bool stops;
        MsgType shownAs;
        QString shown;
    };
    const Row rows[] = {
        {"asked, Ja", true, MsgButton::Yes, false, MsgType::Confirmation, text + QStringLiteral(". Fortfahren?")},
        {"asked, Nein", true, MsgButton::No, true, MsgType::Confirmation, text + QStringLiteral(". Fortfahren?")},
        {"not asked", false, MsgButton::None, true, MsgType::Information, text},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        messages.clear();
        // The fault answer must be JSON, here a list holding the one text. QJsonDocument takes
        // care of quoting and encoding. Asserted and not skipped, because without this answer the
        // rows below would test nothing.
        ASSERT_TRUE(TryAddFault(QStringLiteral("ExistsAntragForVN"), 1, QStringLiteral("answer"),
                                QString::fromUtf8(QJsonDocument(QJsonArray{named}).toJson(QJsonDocument::Compact))));
        if (row.answer != MsgButton::None)
            messages.answer(row.answer);
        // In the first row a duplicate is found and the result is still false, because the user
        // chose to go on. The result therefore speaks of stopping, not of whether a duplicate
        // exists.
        EXPECT_EQ(module->ExistsAntragForVN(4711, person, row.ask), row.stops);
        ASSERT_EQ(messages.requests().size(), 1u);
        EXPECT_EQ(messages.requests().front().text, row.shown);
        EXPECT_EQ(messages.requests().front().type, row.shownAs);
    }
}

TEST_F(StartServer, IbanCheckWritesTheServersValues)
{
    MemTable rec;
    rec.setFieldDefs({{QStringLiteral("iban"), FieldType::String, 50},
                      {QStringLiteral("bic"), FieldType::String, 30},
                      {QStringLiteral("bank"), FieldType::String, 80}});
    rec.open();
    rec.append();
    // Small letters and blanks as a user might type them. The server's form is expected in the
    // record afterwards: capitals, no blanks, 22 characters.
    rec[QStringLiteral("iban")].setValue(QStringLiteral("de89 3704 0044 0532 0130 00"));
    rec.post();

    ASSERT_TRUE(module->IBANcheck(rec)) << messages.lastText().toStdString();
    // The record was posted before the call, so the check has to start and finish its own edit. A
    // table left in edit state would trip up the next user of the record.
    EXPECT_EQ(rec.state(), TableState::Browse);
    EXPECT_EQ(rec[QStringLiteral("iban")].asString(), QStringLiteral("DE89370400440532013000"));
    EXPECT_EQ(rec[QStringLiteral("bic")].asString(), QStringLiteral("COBADEFFXXX"));
    EXPECT_FALSE(rec[QStringLiteral("bank")].asString().isEmpty());

    rec.edit();
    rec[QStringLiteral("iban")].setValue(QStringLiteral("DE00 1234"));
    // Emptied so that a BIC written despite the failed check would be seen. The IBAN must also
    // stay as typed, blank included, so that the user can correct it.
    rec[QStringLiteral("bic")].clear();
    rec.post();
    EXPECT_FALSE(module->IBANcheck(rec));
    // One message over both calls: the successful check above showed none.
    EXPECT_EQ(messages.texts().size(), 1);
    EXPECT_EQ(rec[QStringLiteral("iban")].asString(), QStringLiteral("DE00 1234"));
    EXPECT_TRUE(rec[QStringLiteral("bic")].isNull());
}

// ---------------------------------------------------------------------------------
// Local parts, no server.
class StartLocal : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The file lies at a fixed place shared by the tests, so one left from an earlier run
        // would be read where a missing file is expected. It is removed again in TearDown.
        QFile::remove(GetBeraterdatenFile(bMaklerdaten));
        // No client and no loading at creation: what these tests use must work without a
        // connection.
        module = std::make_unique<Tdm_start>(nullptr, false);
    }
    void TearDown() override
    {
        module.reset();
        QFile::remove(GetBeraterdatenFile(bMaklerdaten));
    }
    std::unique_ptr<Tdm_start> module;
    RecordingPresenter messages;
};

TEST_F(StartLocal, BrokerFileCases)
{
    struct Case {
        const char* name;
        bool writeFile;
        QVariant typ;
        QVariant vmNr;
        // The expected result of loadMaklerData: true only if there was no file. A file with a
        // blank or null number counts as present.
        bool expectedMissing;
        QString expectedVmNr;
        // Whether IsKunde is expected to say yes: in these cases only for Typ 2, not for 1 and not
        // for a null Typ.
        bool kunde;
    };
    const Case cases[] = {
        {"missing file", false, {}, {}, true, QStringLiteral("00000-00"), false},
        {"blank VM_Nr", true, 2, QStringLiteral("   "), false, QStringLiteral("00000-00"), true},
        {"null VM_Nr", true, 1, {}, false, QStringLiteral("00000-00"), false},
        {"normal", true, 1, QStringLiteral("12345-67"), false, QStringLiteral("12345-67"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new module for each case, so that no broker record from the case before can stand in
        // for one that was not loaded.
        module = std::make_unique<Tdm_start>(nullptr, false);
        QFile::remove(GetBeraterdatenFile(bMaklerdaten));
        if (c.writeFile) {
            MemTable t;
            // The structure is taken from the module's own table, so the file has the fields the
            // loader works with, and a new field needs no change here.
            t.copyStructureFrom(module->Maklerdaten);
            t.open();
            t.append();
            t[QStringLiteral("Typ")].setValue(c.typ);
            t[QStringLiteral("Name")].setValue(QStringLiteral("Maklerbüro Süd"));
            t[QStringLiteral("VM_Nr")].setValue(c.vmNr);
            t.post();
            SaveTableFile(t, GetBeraterdatenFile(bMaklerdaten));
        }
        EXPECT_EQ(module->loadMaklerData(bMaklerdaten), c.expectedMissing);
        MemTable& m = module->Maklerdaten;
        // There is one record in every case, even without a file. Code that reads the broker data
        // can therefore rely on a current row.
        ASSERT_EQ(m.recordCount(), 1);
        EXPECT_EQ(m.state(), TableState::Browse);
        EXPECT_EQ(m[QStringLiteral("VM_Nr")].asString(), c.expectedVmNr);
        // Typ arrives as it was written, null included. Only a number that is null or blank is
        // replaced, by 00000-00.
        EXPECT_EQ(m[QStringLiteral("Typ")].value(), c.typ);
        if (c.writeFile)
            EXPECT_EQ(m[QStringLiteral("Name")].asString(), QStringLiteral("Maklerbüro Süd"));
        EXPECT_EQ(module->IsKunde(), c.kunde);
    }
    EXPECT_TRUE(messages.texts().isEmpty());
}

// The broker file holds the one broker record: a file with more rows is refused with its
// reason, and the record is the one of a missing file.
TEST_F(StartLocal, BrokerFileWithMoreThanOneRowIsRefused)
{
    MemTable t;
    t.copyStructureFrom(module->Maklerdaten);
    for (int i = 0; i < 2; ++i)
        t.appendRowRaw({});
    t.open();
    for (t.first(); !t.eof(); t.next()) {
        t.edit();
        // Both rows get a valid number, so the 00000-00 expected below can only come from the
        // replacement record and not from a row of the file.
        t[QStringLiteral("Typ")].setValue(1);
        t[QStringLiteral("VM_Nr")].setValue(QStringLiteral("12345-67"));
        t.post();
    }
    SaveTableFile(t, GetBeraterdatenFile(bMaklerdaten));
    // False although nothing was taken from the file: the result says whether the file was
    // missing, and this one exists. The refusal itself is seen only in the message.
    EXPECT_FALSE(module->loadMaklerData(bMaklerdaten));
    EXPECT_EQ(messages.texts(),
              QStringList{QStringLiteral("Fehler beim Laden: Die Tabellendatei 'Quintara_Zelvanto_Maklerdaten.vtd' hat 2 "
                                         "Zeilen; eine Datei dieser Art hat höchstens 1 Zeile. Die Datei wird nicht gelesen.")});
    MemTable& m = module->Maklerdaten;
    ASSERT_EQ(m.recordCount(), 1);
    EXPECT_EQ(m[QStringLiteral("VM_Nr")].asString(), QStringLiteral("00000-00"));
    EXPECT_TRUE(m[QStringLiteral("Typ")].isNull());
}

TEST_F(StartLocal, OccupationListFromWindows1252Csv)
{
    const QString path = SystemInfo::Zl24Dir() + QStringLiteral("/Berufe.csv");
    // Of the nine lines after the header two are left out: "kurz", which has one part only, and
    // the empty one. That leaves 7. A semicolon inside quotes belongs to the name, doubled quotes
    // become one, a third part is dropped, an empty group is accepted, and the last line needs no
    // line end.
    const QString text = QStringLiteral(
        "Bezeichnung;gefahrengruppe\r\n"
        "Zahnarzt;A\r\n"
        "\"Bäcker; Konditor\";B\r\n"
        "kurz\r\n"
        "\r\n"
        "Maler und Lackierer;B\r\n"
        "Buchhalter;A\r\n"
        "Dachdecker;\r\n"
        "\"Fliesenleger \"\"Meister\"\"\";B;überzählig\r\n"
        "Ärztin;A");
    WriteBytes(path, ToWindows1252(text));

    // Rows from an earlier list are replaced.
    module->q_berufe.append();
    module->q_berufe[QStringLiteral("Bezeichnung")].setValue(QStringLiteral("Alt"));
    module->q_berufe.post();

    EXPECT_EQ(module->loadBerufe(path), 7);
    MemTable& b = module->q_berufe;
    ASSERT_EQ(b.recordCount(), 7);
    // The loader may switch the controls off while it fills the table, but must leave them
    // switched on, or the display would no longer follow the data.
    EXPECT_FALSE(b.controlsDisabled());
    QStringList names, groups;
    for (b.first(); !b.eof(); b.next()) {
        names << b[QStringLiteral("Bezeichnung")].asString();
        groups << b[QStringLiteral("gefahrengruppe")].asString();
    }
    // Sorted by Bezeichnung as a German reader expects: umlauts with their base letters.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Ärztin"), QStringLiteral("Bäcker; Konditor"), QStringLiteral("Buchhalter"),
                                  QStringLiteral("Dachdecker"), QStringLiteral("Fliesenleger \"Meister\""),
                                  QStringLiteral("Maler und Lackierer"), QStringLiteral("Zahnarzt")}));
    EXPECT_TRUE(b.locate(QStringLiteral("Bezeichnung"), QStringLiteral("Bäcker; Konditor")));
    EXPECT_EQ(b[QStringLiteral("gefahrengruppe")].asString(), QStringLiteral("B"));
    EXPECT_TRUE(b.locate(QStringLiteral("Bezeichnung"), QStringLiteral("Dachdecker")));
    // The line "Dachdecker;" has two parts, the second one empty, so the occupation is kept with
    // an empty group.
    EXPECT_EQ(b[QStringLiteral("gefahrengruppe")].asString(), QString());
    EXPECT_FALSE(b.locate(QStringLiteral("Bezeichnung"), QStringLiteral("kurz")));

    // A missing file leaves the list as it is.
    EXPECT_EQ(module->loadBerufe(path + QStringLiteral(".fehlt")), 0);
    EXPECT_EQ(b.recordCount(), 7);
}

// A sorted table places every posted row anew, which made a long list take minutes: the
// rows go in in file order, and the list is sorted once when all are in.
TEST_F(StartLocal, OccupationListIsSortedOnceAfterReading)
{
    const QString path = SystemInfo::Zl24Dir() + QStringLiteral("/Berufe.csv");
    WriteBytes(path, ToWindows1252(QStringLiteral("Bezeichnung;gefahrengruppe\nZimmerer;B\nÖlmaler;B\nBäcker;A\nAal;A\n")));
    MemTable& b = module->q_berufe;
    QStringList whilePosting;
    // Called after each posted row, this writes down the order the table has at that moment, which
    // shows whether it is already sorted while the rows go in.
    b.afterPost = [&whilePosting](MemTable& t) {
        QStringList names;
        // Walking through the table moves the current record. The position is put back afterwards
        // so that the loader goes on where it was.
        const int at = t.recNo();
        for (t.first(); !t.eof(); t.next())
            names << t[QStringLiteral("Bezeichnung")].asString();
        t.setRecNo(at);
        whilePosting << names.join(u',');
    };
    ASSERT_EQ(module->loadBerufe(path), 4);
    // The hook refers to the local whilePosting, while the table lives on until TearDown. It must
    // be gone before this function ends.
    b.afterPost = nullptr;
    // After the third row the order is still Zimmerer, Ölmaler, Bäcker. A table sorted from the
    // start would already show Bäcker in front.
    EXPECT_EQ(whilePosting, (QStringList{QStringLiteral("Zimmerer"), QStringLiteral("Zimmerer,Ölmaler"),
                                         QStringLiteral("Zimmerer,Ölmaler,Bäcker"), QStringLiteral("Zimmerer,Ölmaler,Bäcker,Aal")}));
    QStringList names;
    for (b.first(); !b.eof(); b.next())
        names << b[QStringLiteral("Bezeichnung")].asString();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Aal"), QStringLiteral("Bäcker"), QStringLiteral("Ölmaler"), QStringLiteral("Zimmerer")}));
    // The sort stays set on the table after loading; it is not a single reordering of the rows.
    EXPECT_EQ(b.indexFieldNames(), QStringLiteral("Bezeichnung"));
    EXPECT_TRUE(b.indexGermanOrder());
}

TEST_F(StartLocal, OccupationListEncodings)
{
    const QString path = SystemInfo::Zl24Dir() + QStringLiteral("/Berufe.csv");
    // The umlauts tell the encodings apart: ä is the single byte E4 in Windows-1252 and the pair
    // C3 A4 in UTF-8. Read the wrong way, the names would not match.
    const QString text = QStringLiteral("Bezeichnung;gefahrengruppe\r\nZimmerer;B\r\nBäcker;A\r\nÄrztin;A\r\n");
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"Windows-1252", ToWindows1252(text)},
        {"UTF-8", text.toUtf8()},
        {"UTF-8 with BOM", QByteArray("\xEF\xBB\xBF") + text.toUtf8()},
        // a list that is plain ASCII reads the same either way
        {"ASCII", QByteArray("Bezeichnung;gefahrengruppe\nZimmerer;B\nBaecker;A\nAerztin;A\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(path, c.bytes);
        ASSERT_EQ(module->loadBerufe(path), 3);
        QStringList names;
        MemTable& b = module->q_berufe;
        for (b.first(); !b.eof(); b.next())
            names << b[QStringLiteral("Bezeichnung")].asString();
        // The case name decides which names are expected, so renaming that case breaks the test.
        // The QByteArray makes this a comparison of text; two plain char pointers would be
        // compared by address.
        if (QByteArray(c.name) == "ASCII")
            EXPECT_EQ(names, (QStringList{QStringLiteral("Aerztin"), QStringLiteral("Baecker"), QStringLiteral("Zimmerer")}));
        else
            EXPECT_EQ(names, (QStringList{QStringLiteral("Ärztin"), QStringLiteral("Bäcker"), QStringLiteral("Zimmerer")}));
    }
}

// What older lists hold and was always read: a DOS end-of-file mark at the end, form
// feeds and other stray control characters (read as blanks, and gone at either end of a
// name or group), lines ending in CR alone.
TEST_F(StartLocal, EndOfFileMarksStrayControlCharactersAndOldLineEndsAreRead)
{
    const QString path = SystemInfo::Zl24Dir() + QStringLiteral("/Berufe.csv");
    struct Case {
        const char* name;
        QByteArray bytes;
        QStringList names;
    };
    const QStringList zwei{QStringLiteral("Bäcker"), QStringLiteral("Zimmerer")};
    // The c after E4 and the B after 0C are written as hex escapes, because a hex escape takes in
    // all hex digits that follow: "\xE4c" would be read as one character. The Z and the m are no
    // hex digits and can stand as they are.
    const Case cases[] = {
        {"end-of-file mark", "Bezeichnung;gefahrengruppe\r\nZimmerer;B\r\nB\xE4\x63ker;A\r\n\x1A", zwei},
        {"end-of-file mark and a line end", "Bezeichnung;gefahrengruppe\nZimmerer;B\nB\xE4\x63ker;A\x1A\r\n", zwei},
        {"form feed between pages", "Bezeichnung;gefahrengruppe\nZimmerer;B\n\x0C\nB\xE4\x63ker;A\n", zwei},
        {"form feed before a line", "Bezeichnung;gefahrengruppe\nZimmerer;B\n\x0C\x42\xE4\x63ker;A\n", zwei},
        {"form feed before the last line", "Bezeichnung;gefahrengruppe\nB\xE4\x63ker;A\n\x0CZimmerer;B\n", zwei},
        {"end-of-file mark before a line", "Bezeichnung;gefahrengruppe\nB\xE4\x63ker;A\n\x1AZimmerer;B\n", zwei},
        {"form feed after a name", "Bezeichnung;gefahrengruppe\nB\xE4\x63ker\x0C;A\nZimmerer;B\n", zwei},
        {"form feed around the group", "Bezeichnung;gefahrengruppe\nB\xE4\x63ker;A\nZimmerer;\x0C\x42\x0C\n", zwei},
        {"blanks and a tab around a name", "Bezeichnung;gefahrengruppe\nB\xE4\x63ker;A\n \tZimmerer  ;B\n", zwei},
        {"stray escape", "Bezeichnung;gefahrengruppe\nZimmerer;B\nMaler\x1B;A\n",
         {QStringLiteral("Maler"), QStringLiteral("Zimmerer")}},
        {"end-of-file mark inside", "Bezeichnung;gefahrengruppe\nZim\x1Amerer;B\nB\xE4\x63ker;A\n",
         {QStringLiteral("Bäcker"), QStringLiteral("Zim merer")}},
        {"lines ending in CR", "Bezeichnung;gefahrengruppe\rZimmerer;B\rB\xE4\x63ker;A\r", zwei},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(path, c.bytes);
        // The mark 1A does not end the reading: in the case where it stands before the line with
        // Zimmerer, that line still counts and 2 rows are expected.
        EXPECT_EQ(module->loadBerufe(path), c.names.size());
        QStringList names;
        MemTable& b = module->q_berufe;
        for (b.first(); !b.eof(); b.next())
            names << b[QStringLiteral("Bezeichnung")].asString();
        EXPECT_EQ(names, c.names);
        // In each case the name that sorts last has group B, so one check covers them all. A new
        // case has to keep to this.
        EXPECT_TRUE(b.locate(QStringLiteral("Bezeichnung"), c.names.back()));
        EXPECT_EQ(b[QStringLiteral("gefahrengruppe")].asString(), QStringLiteral("B"));
    }
    EXPECT_TRUE(messages.texts().isEmpty());
}

// Binary content, and a list without a single occupation, are refused with the reason;
// the list read before stays.
TEST_F(StartLocal, AnOccupationListThatIsNoTextOrEmptyIsRefusedAndTheListStays)
{
    const QString path = SystemInfo::Zl24Dir() + QStringLiteral("/Berufe.csv");
    // A good list comes first, so that each refused file below has something it could damage.
    WriteBytes(path, ToWindows1252(QStringLiteral("Bezeichnung;gefahrengruppe\nZimmerer;B\nBäcker;A\n")));
    ASSERT_EQ(module->loadBerufe(path), 2);

    QByteArray binary;
    // The factor 151 is odd, so the low byte runs through all 256 values, 16 times in 4096 bytes.
    // The data begins with 7, 158, 53 and includes NUL, control characters and line ends.
    for (int i = 0; i < 4096; ++i)
        binary += char((i * 151 + 7) & 0xFF);
    QByteArray binaryWithoutNul = binary;
    // Without any NUL the file must be recognised by its other control characters, so a check that
    // looks for NUL alone would not pass.
    binaryWithoutNul.replace('\0', '\x01');
    const QString header = QStringLiteral("Bezeichnung;gefahrengruppe\nMaurer;B\n");
    // The raw memory of the string, two bytes per character: for these letters one of the two is
    // zero. No byte order mark is put in front, so nothing announces the encoding.
    const QByteArray utf16(reinterpret_cast<const char*>(header.utf16()), header.size() * 2);
    // Both places are filled by one arg call with two texts, so a percent sign in the path is not
    // taken for a further place.
    const QString keineTextdatei = QStringLiteral("Die Berufsliste \"%1\" ist keine Textdatei (Steuerzeichen in Zeile %2) "
                                                  "und wird nicht gelesen; die bisherige Liste bleibt.");
    const QString keineBerufe = QStringLiteral("Die Berufsliste \"%1\" enthält keine Berufe und wird nicht gelesen; die "
                                               "bisherige Liste bleibt.")
                                    .arg(path);
    struct Case {
        const char* name;
        QByteArray bytes;
        QString message;
    };
    const Case cases[] = {
        {"NUL in a name", QByteArray("Bezeichnung;gefahrengruppe\nMaurer;B\nDach\0decker;B\n", 49), keineTextdatei.arg(path, QStringLiteral("3"))},
        {"UTF-16 without BOM", utf16, keineTextdatei.arg(path, QStringLiteral("1"))},
        {"binary", binary, keineTextdatei.arg(path, QStringLiteral("1"))},
        {"binary without NUL", binaryWithoutNul, keineTextdatei.arg(path, QStringLiteral("1"))},
        {"control characters in every line",
         "Bezeichnung;gefahrengruppe\nMaurer;B\n\x01\x02\x03\x04\x05\x06\x07\x08;B\n", keineTextdatei.arg(path, QStringLiteral("3"))},
        {"empty", "", keineBerufe},
        {"header only", "Bezeichnung;gefahrengruppe\r\n", keineBerufe},
        {"CR only", "\r\r\r\r", keineBerufe},
        {"end-of-file mark only", "\x1A", keineBerufe},
        {"no line with two parts", "Bezeichnung;gefahrengruppe\nMaurer\nDachdecker\n", keineBerufe},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(path, c.bytes);
        try {
            module->loadBerufe(path);
            // Reached only if loadBerufe returns normally; without it a file wrongly accepted
            // could go unnoticed here.
            ADD_FAILURE() << "read";
        } catch (const FileError& e) {
            EXPECT_EQ(e.message(), c.message);
        }
        MemTable& b = module->q_berufe;
        // The controls have to be on after an exception as well, so switching them back on must
        // not depend on the loader reaching its end.
        EXPECT_FALSE(b.controlsDisabled());
        QStringList names;
        for (b.first(); !b.eof(); b.next())
            names << b[QStringLiteral("Bezeichnung")].asString();
        EXPECT_EQ(names, (QStringList{QStringLiteral("Bäcker"), QStringLiteral("Zimmerer")}));
    }
}

TEST_F(StartLocal, ClientCodeIsTenRandomDigits)
{
    QSet<QString> seen;
    // Counts how often each digit occurs over all 2000 codes, whatever its position.
    int digitCount[10] = {};
    for (int i = 0; i < 2000; ++i) {
        const QString code = Tdm_start::GetClientCode();
        // The length is checked on the text, so leading zeros have to be kept: a code made from a
        // plain number would sometimes be shorter.
        ASSERT_EQ(code.size(), 10);
        for (QChar ch : code) {
            ASSERT_TRUE(ch.isDigit()) << code.toStdString();
            ++digitCount[ch.digitValue()];
        }
        seen.insert(code);
    }
    // With ten digits there are ten thousand million codes, so the chance of a repeat among 2000
    // is about 1 in 5000.
    EXPECT_EQ(seen.size(), 2000);
    // 20000 digits: each digit about 2000 times; a fixed or biased source falls far outside.
    for (int d = 0; d < 10; ++d) {
        // For 20000 even draws the spread of each count is about 42, so the limits of 300 to
        // either side are about seven times that: random failures are practically ruled out.
        EXPECT_GT(digitCount[d], 1700) << d;
        EXPECT_LT(digitCount[d], 2300) << d;
    }
}

TEST_F(StartLocal, NameForFilenameReplacesBothSlashes)
{
    // Only the two slashes become underscores; hyphens and blanks stay, and a name without slashes
    // comes back unchanged.
    EXPECT_EQ(Tdm_start::CorrectNameForFilename(QStringLiteral("PK-I-Dyn/Anpassung\\2024 4711")),
              QStringLiteral("PK-I-Dyn_Anpassung_2024 4711"));
    EXPECT_EQ(Tdm_start::CorrectNameForFilename(QStringLiteral("ohne")), QStringLiteral("ohne"));
}

TEST_F(StartLocal, SourceOfComparisonPlatformsComesFromTheSettings)
{
    const QString ini = SystemInfo::TempDir() + QStringLiteral("/h9-quelle.ini");
    // Each key stands for one source. The second holds two numbers separated by a semicolon, and
    // each of them must be found by itself.
    WriteBytes(ini, "[Makler]\nVergleichsportalVMNr1=11111-11\nVergleichsportalVMNr2=22222-22;33333-33\n");
    Settings::setFilePath(ini);
    // The number is asked for with blanks around it and must still match.
    EXPECT_EQ(module->GetCorrectQuelle(QStringLiteral(" 11111-11 "), AQ_ZL24), AQ_VERIVOX);
    EXPECT_EQ(module->GetCorrectQuelle(QStringLiteral("22222-22"), AQ_ZL24), AQ_FINANZEN);
    EXPECT_EQ(module->GetCorrectQuelle(QStringLiteral("33333-33"), AQ_MRMONEY), AQ_FINANZEN);
    // A number not in the settings, and likewise an empty one, leaves the source passed in as it
    // is.
    EXPECT_EQ(module->GetCorrectQuelle(QStringLiteral("44444-44"), AQ_MRMONEY), AQ_MRMONEY);
    EXPECT_EQ(module->GetCorrectQuelle(QString(), AQ_ZL24), AQ_ZL24);
    // The path applies to the whole program, so it is put back before the file is removed. The
    // checks above use EXPECT and not ASSERT, so that this point is reached even after a failure.
    Settings::setFilePath(QString());
    QFile::remove(ini);
    // Without settings no number is special.
    EXPECT_EQ(module->GetCorrectQuelle(QStringLiteral("11111-11"), AQ_ZL24), AQ_ZL24);
}

TEST_F(StartLocal, FirstModuleIsTheGlobalOne)
{
    // The fixture's own module is the global one at first and has to go, or neither of the two
    // below could take its place.
    module.reset();
    EXPECT_EQ(dm_start, nullptr);
    {
        Tdm_start first(nullptr, false);
        Tdm_start second(nullptr, false);
        // The second module must not take over the pointer. The two are destroyed in reverse
        // order, second before first, and the pointer is null only once its owner has gone.
        EXPECT_EQ(dm_start, &first);
    }
    EXPECT_EQ(dm_start, nullptr);
}
