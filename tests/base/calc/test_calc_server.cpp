// The shared contract calculations that ask a peer: the due dates from the reference
// server (main due date = the begin sent, next due date one payment period later, none
// after the end sent), the refund notice to the revision, and the inactive-applicant
// check against the web-portal database of the test run.
#include "../start/start_fixture.h"
#include "calc_fixture.h"

#include "base/d_velmora.h"
#include "platform/rest/wirecodec.h"
#include "support/testenv.h"

#include <QTcpServer>

using namespace zl24;
using namespace zl24::test;

namespace {

// Builds the argument list a GetFaelligkeiten call is expected to carry, with the dates encoded as
// the module sends them, so the recorded call can be compared as a whole.
QJsonArray FaelligkeitenArgs(TDateTime beginn, TDateTime ende, int zahlweise)
{
    return QJsonArray{0, wire::DateTimeToWire(beginn), wire::DateTimeToWire(ende), zahlweise};
}

}  // namespace

// The server is started once for the whole suite, while the record and the message recorder are
// new for each test. Recorded calls are therefore cleared by the tests that loop over several
// rows.
class CalcServer : public StartModuleTest {
protected:
    static void SetUpTestSuite() { LaunchServer(); }
    static void TearDownTestSuite() { StopServer(); }

    void SetUp() override
    {
        StartModuleTest::SetUp();
        MakeAntrag(antrag);
    }
    // Compares dates as text, which makes a failed expectation readable.
    QString Day(const char* field) const { return DateText(antrag.fieldByName(QLatin1String(field))); }

    MemTable antrag;
    RecordingPresenter messages;
};

// ---------------------------------------------------------------------------------
// Due dates

TEST_F(CalcServer, OutsidePolicyModeNothingHappens)
{
    // Erstbeitragbis holds a value that the begin and frequency would not produce, so any
    // calculation would show.
    Put(antrag, {{"vertragsbeginn", Dv(2024, 7, 15)}, {"Zahlweise", 1}, {"Erstbeitragbis", Dv(2024, 1, 31)}});
    // The second argument says whether policy mode is on. With false the method returns before it
    // asks the server or touches the record.
    module->CalcFaelligkeiten(antrag, false);
    EXPECT_TRUE(Calls(QStringLiteral("GetFaelligkeiten")).isEmpty());
    EXPECT_TRUE(antrag[QStringLiteral("Hauptfaelligkeit")].isNull());
    EXPECT_EQ(Day("Erstbeitragbis"), DateText(D(2024, 1, 31)));
    EXPECT_EQ(antrag.state(), TableState::Browse);
}

TEST_F(CalcServer, ErstbeitragbisByPaymentFrequencyAndTheDay20Rule)
{
    struct Case {
        const char* what;
        TDateTime beginn;
        int zahlweise;
        QVariant aenderungAb;
        TDateTime naechste, erstbeitragBis;
    };
    // The rule starts from the day before the due date. Only if the change lies after that day is
    // one period added (12, 6, 3 or 1 months for frequency 1 to 4) and the result moved to a
    // month's end: from day 20 on to the end of its own month, before that to the end of the
    // previous one. Due 21.7.2024 gives 20.7., plus six months 20.1.2025, so 31.1.2025; due 20.7.
    // gives 19.1.2025, so 31.12.2024.
    const Case cases[] = {
        // No change after the due date: the day before it.
        {"yearly, no change", D(2024, 1, 1), 1, QVariant(), D(2025, 1, 1), D(2024, 12, 31)},
        {"yearly, change before", D(2024, 1, 1), 1, Dv(2024, 6, 1), D(2025, 1, 1), D(2024, 12, 31)},
        {"yearly, change on the day before", D(2024, 1, 1), 1, Dv(2024, 12, 31), D(2025, 1, 1), D(2024, 12, 31)},
        // A change after it: one period on, to a month's end by the day-20 rule.
        {"yearly, due 15 July", D(2023, 7, 15), 1, Dv(2024, 8, 1), D(2024, 7, 15), D(2025, 6, 30)},
        {"yearly, due 1 July", D(2023, 7, 1), 1, Dv(2024, 8, 1), D(2024, 7, 1), D(2025, 6, 30)},
        {"yearly, change on the due date", D(2023, 7, 1), 1, Dv(2024, 7, 1), D(2024, 7, 1), D(2025, 6, 30)},
        {"half-yearly, day 20", D(2024, 1, 21), 2, Dv(2024, 8, 1), D(2024, 7, 21), D(2025, 1, 31)},
        {"half-yearly, day 19", D(2024, 1, 20), 2, Dv(2024, 8, 1), D(2024, 7, 20), D(2024, 12, 31)},
        {"quarterly", D(2024, 2, 20), 3, Dv(2024, 6, 1), D(2024, 5, 20), D(2024, 7, 31)},
        {"monthly, end of February", D(2024, 1, 31), 4, Dv(2024, 3, 1), D(2024, 2, 29), D(2024, 3, 31)},
        {"monthly, into a new year", D(2024, 11, 10), 4, Dv(2024, 12, 15), D(2024, 12, 10), D(2024, 12, 31)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Args must see the call of this row and not one left from an earlier row.
        ClearCalls();
        // Erstbeitragbis is emptied, otherwise a value from the previous row could pass for a
        // result.
        Put(antrag, {{"vertragsbeginn", c.beginn}, {"Zahlweise", c.zahlweise}, {"AenderungAb", c.aenderungAb},
                     {"Erstbeitragbis", QVariant()}});
        module->CalcFaelligkeiten(antrag, true);
        // A contract that is not ending is sent with 31.12.2999 as its open end.
        EXPECT_EQ(Args(QStringLiteral("GetFaelligkeiten")), FaelligkeitenArgs(c.beginn, D(2999, 12, 31), c.zahlweise));
        EXPECT_EQ(Day("Hauptfaelligkeit"), DateText(c.beginn));
        EXPECT_EQ(Day("NaechsteFaelligkeit"), DateText(c.naechste));
        EXPECT_EQ(Day("Erstbeitragbis"), DateText(c.erstbeitragBis));
        // Unlike the credit calculation, this one posts the record itself.
        EXPECT_EQ(antrag.state(), TableState::Browse);
    }
}

// With an unknown frequency no period is added, but the month-end step still runs: 14.7. becomes
// 30.6. and 24.7. becomes 31.7. In the last case the times would make the change at 21:36 later
// than the day before the due date at 12:00; compared as whole days they are equal, so the date
// stays at 31.12.2024.
TEST(ErstbeitragBis, RecordFreeRule)
{
    // Payment frequencies the rule does not know leave the day before where it is.
    EXPECT_EQ(Tdm_start::CalcErstbeitragBisAusFaelligkeit(D(2024, 7, 15), D(2024, 8, 1), 0), D(2024, 6, 30));
    EXPECT_EQ(Tdm_start::CalcErstbeitragBisAusFaelligkeit(D(2024, 7, 25), D(2024, 8, 1), 7), D(2024, 7, 31));
    // The time of day of either date plays no part.
    EXPECT_EQ(Tdm_start::CalcErstbeitragBisAusFaelligkeit(D(2025, 1, 1) + 0.5, D(2024, 12, 31) + 0.9, 1),
              D(2024, 12, 31));
}

// The flag protects only Erstbeitragbis. The two due dates are still taken from the server, here
// 1.1. and, a month later, 1.2.2024.
TEST_F(CalcServer, ManualFlagKeepsErstbeitragbis)
{
    Put(antrag, {{"vertragsbeginn", Dv(2024, 1, 1)}, {"Zahlweise", 4}, {"Erstbeitragbis", Dv(2024, 5, 31)},
                 {"ErstBeitragBisManualChanged", true}});
    module->CalcFaelligkeiten(antrag, true);
    EXPECT_EQ(Day("Hauptfaelligkeit"), DateText(D(2024, 1, 1)));
    EXPECT_EQ(Day("NaechsteFaelligkeit"), DateText(D(2024, 2, 1)));
    EXPECT_EQ(Day("Erstbeitragbis"), DateText(D(2024, 5, 31)));
}

TEST_F(CalcServer, ManualMainDueDateTakesDayAndMonthInTheStartYear)
{
    struct Case {
        const char* what;
        TDateTime beginn, manuell, gesendet;
    };
    // Only day and month of the manual date count; its year is replaced by that of the contract
    // begin. The result may lie before the begin, as 1.4.2024 does for a begin on 15.7.2024.
    const Case cases[] = {
        {"another year", D(2024, 7, 15), D(2000, 4, 1), D(2024, 4, 1)},
        {"29 February in a leap year", D(2028, 1, 1), D(2024, 2, 29), D(2028, 2, 29)},
        // Not an error: the day falls on the 28th.
        {"29 February in a common year", D(2025, 1, 1), D(2024, 2, 29), D(2025, 2, 28)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearCalls();
        Put(antrag, {{"vertragsbeginn", c.beginn}, {"HauptfaelligkeitManuell", c.manuell}, {"Zahlweise", 1}});
        // 29 February does not exist in 2025, so building the date from its parts without a
        // correction would fail here.
        ASSERT_NO_THROW(module->CalcFaelligkeiten(antrag, true));
        EXPECT_EQ(Args(QStringLiteral("GetFaelligkeiten")), FaelligkeitenArgs(c.gesendet, D(2999, 12, 31), 1));
        // The server answers with the begin it was sent, so the corrected date must also arrive in
        // the record.
        EXPECT_EQ(Day("Hauptfaelligkeit"), DateText(c.gesendet));
    }
}

TEST_F(CalcServer, EndOfAnEndingContract)
{
    struct Case {
        const char* what;
        int storniert;
        QVariant endeManuell;
        TDateTime gesendet;
        QVariant naechste;
    };
    // The end is sent only when IstStornierung is set, and then the manual end goes before the
    // contract end. With the end on 31.3.2024 the next due date of 1.1.2025 falls away; with
    // 30.6.2025 it remains.
    const Case cases[] = {
        {"running contract", 0, Dv(2024, 3, 31), D(2999, 12, 31), Dv(2025, 1, 1)},
        {"ending, manual end", 1, Dv(2024, 3, 31), D(2024, 3, 31), QVariant()},
        {"ending, contract end", 1, QVariant(), D(2025, 6, 30), Dv(2025, 1, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearCalls();
        // The old dates from 2020 make the outcomes distinguishable: a cleared field, a new date,
        // or a value left alone.
        Put(antrag, {{"vertragsbeginn", Dv(2024, 1, 1)},
                     {"vertragsende", Dv(2025, 6, 30)},
                     {"VertragsendeManuell", c.endeManuell},
                     {"IstStornierung", c.storniert},
                     {"Zahlweise", 1},
                     {"NaechsteFaelligkeit", Dv(2020, 1, 1)},
                     {"Erstbeitragbis", Dv(2020, 1, 31)}});
        module->CalcFaelligkeiten(antrag, true);
        EXPECT_EQ(Args(QStringLiteral("GetFaelligkeiten")), FaelligkeitenArgs(D(2024, 1, 1), c.gesendet, 1));
        // Compared as a variant, so that a missing next due date must be null and not some early
        // date.
        EXPECT_EQ(antrag[QStringLiteral("NaechsteFaelligkeit")].value(), c.naechste);
        // Without a next due date Erstbeitragbis is left alone.
        EXPECT_EQ(Day("Erstbeitragbis"), DateText(c.naechste.isNull() ? D(2020, 1, 31) : D(2024, 12, 31)));
    }
}

// Each due date is judged on its own: the main one is cleared, while the next one, 1.2.1900, lies
// past the limit and still leads to an Erstbeitragbis of 31.1.1900.
TEST_F(CalcServer, DueDatesUpTo1900ClearTheFields)
{
    // The server answers the begin as the main due date: 1 January 1900 counts as none.
    Put(antrag, {{"vertragsbeginn", Dv(1900, 1, 1)}, {"Zahlweise", 4}, {"Hauptfaelligkeit", Dv(2020, 1, 1)}});
    module->CalcFaelligkeiten(antrag, true);
    EXPECT_TRUE(antrag[QStringLiteral("Hauptfaelligkeit")].isNull());
    EXPECT_EQ(Day("NaechsteFaelligkeit"), DateText(D(1900, 2, 1)));
    EXPECT_EQ(Day("Erstbeitragbis"), DateText(D(1900, 1, 31)));
    EXPECT_EQ(antrag.state(), TableState::Browse);
}

TEST_F(CalcServer, RefusalChangesNothingAndErrorsReachTheCaller)
{
    // A successful call would give dates in 2024 and 2025, so any partial write would be visible
    // against these values.
    Put(antrag, {{"vertragsbeginn", Dv(2024, 1, 1)}, {"Zahlweise", 1}, {"Hauptfaelligkeit", Dv(2020, 1, 1)},
                 {"NaechsteFaelligkeit", Dv(2020, 2, 1)}, {"Erstbeitragbis", Dv(2020, 1, 31)}});
    // Checked after each failure: the old dates stand, the record is not left in edit state, and
    // the controls are enabled again.
    auto unchanged = [this] {
        EXPECT_EQ(Day("Hauptfaelligkeit"), DateText(D(2020, 1, 1)));
        EXPECT_EQ(Day("NaechsteFaelligkeit"), DateText(D(2020, 2, 1)));
        EXPECT_EQ(Day("Erstbeitragbis"), DateText(D(2020, 1, 31)));
        EXPECT_EQ(antrag.state(), TableState::Browse);
        EXPECT_FALSE(antrag.controlsDisabled());
    };

    // A plain false from the server is a refusal and not an error, so the method returns quietly.
    AddFault(QStringLiteral("GetFaelligkeiten"), 1, QStringLiteral("false"));
    module->CalcFaelligkeiten(antrag, true);
    unchanged();

    // An error reported by the server has to reach the caller as an exception.
    AddFault(QStringLiteral("GetFaelligkeiten"), 1, QStringLiteral("error"), QStringLiteral("Datenbank weg"));
    EXPECT_THROW(module->CalcFaelligkeiten(antrag, true), std::exception);
    unchanged();

    AddFault(QStringLiteral("GetFaelligkeiten"), 1, QStringLiteral("drop"));
    EXPECT_THROW(module->CalcFaelligkeiten(antrag, true), std::exception);
    unchanged();
    // The method shows no message of its own in any of the three cases; reporting is left to the
    // caller.
    EXPECT_TRUE(messages.texts().isEmpty());
}

// While the dates are written, controls and calculated fields are switched off. Both must be
// restored even when the post fails, otherwise the record's display would stay frozen.
TEST_F(CalcServer, ControlsAndCalculatedFieldsComeBackAfterAFailedPost)
{
    Put(antrag, {{"vertragsbeginn", Dv(2024, 1, 1)}, {"Zahlweise", 1}});
    int calcDuringPost = 0;
    // The handler runs in the middle of the post, which is the one moment to observe both
    // switches; then it rejects the post.
    antrag.beforePost = [&](MemTable& t) {
        if (t.autoCalcFields || !t.controlsDisabled())
            ++calcDuringPost;
        throw DataError(QStringLiteral("abgelehnt"));
    };
    EXPECT_THROW(module->CalcFaelligkeiten(antrag, true), DataError);
    // The DataError expected above comes from the handler, so a count of 0 means it ran and found
    // both switched off.
    EXPECT_EQ(calcDuringPost, 0);
    EXPECT_FALSE(antrag.controlsDisabled());
    EXPECT_TRUE(antrag.autoCalcFields);
}

// ---------------------------------------------------------------------------------
// Refund notice to the revision

TEST_F(CalcServer, RefundAboveTheLimitSendsTheRevisionMail)
{
    struct Case {
        const char* what;
        QString grenze;   // null: no parameter
        double erstbeitrag;
        bool mail;
    };
    // A refund is a negative first premium, and a mail goes out only strictly above the limit: 50
    // sends none, 50.01 sends one. Blanks around the number are ignored. Text that is not an
    // integer falls back to 50, so with "12,5" a refund of 20 sends nothing and with "abc" a
    // refund of 60 does.
    const Case cases[] = {
        {"default limit, 50 refunded", QString(), -50.0, false},
        {"default limit, 50.01 refunded", QString(), -50.01, true},
        {"limit 120", QStringLiteral("120"), -100.0, false},
        {"limit 120, 120.5 refunded", QStringLiteral("120"), -120.5, true},
        {"limit with blanks", QStringLiteral(" 10 "), -10.5, true},
        {"not an integer", QStringLiteral("12,5"), -20.0, false},
        {"not an integer, above 50", QStringLiteral("abc"), -60.0, true},
        {"a premium to pay", QString(), 200.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearCalls();
        // Removes the limit of the previous row; a row with a null grenze then runs with no
        // parameter at all.
        module->lut_parameter.emptyTable();
        if (!c.grenze.isNull())
            module->lut_parameter.appendRowRaw({QStringLiteral("GRENZE_RUECKZAHLUNGSWERT_INFO_REVISION"), c.grenze});
        Put(antrag, {{"Erstbeitrag", c.erstbeitrag}});
        module->CheckRueckzahlungEMail(antrag, 4711);
        const QJsonArray calls = Calls(QStringLiteral("GetEmail"));
        // Stops the test on a wrong count, because the arguments are read from the first call
        // below.
        ASSERT_EQ(calls.size(), c.mail ? 1 : 0);
        if (c.mail) {
            EXPECT_EQ(calls.at(0).toObject().value(QStringLiteral("args")).toArray(),
                      (QJsonArray{QStringLiteral("INFO_REVISION"), 4711}));
        }
    }
}

// ---------------------------------------------------------------------------------
// Inactive applicant (web-portal database of the test run)

namespace {

// Lets the system pick a free port by listening on port 0 and then closes the server, so that a
// connection attempt there finds nobody. The number must be read before close(), after which the
// server no longer reports it.
int DeadPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const int port = s.serverPort();
    s.close();
    return port;
}

// Points the settings file at the portal database (or a port where nothing listens).
class PortalSettings {
public:
    // The file is written before the settings are pointed at it, and the object has to live as
    // long as the portal is queried, since its destructor takes the path back.
    explicit PortalSettings(int port)
    {
        const QString dir = RunDir() + QStringLiteral("/calc_portal");
        QDir().mkpath(dir);
        const QString path = dir + QStringLiteral("/zelvanto24.ini");
        // The last three values go in through one arg() call, so a percent sign followed by a
        // digit in one of them is not taken for a placeholder.
        const QString ini = QStringLiteral("[Webportal]\nHost=127.0.0.1\nPort=%1\nDatenbank=%2\nBenutzer=%3\nPasswort=%4\n")
                                .arg(port)
                                .arg(PeerValue(QStringLiteral("mariadb_database")), PeerValue(QStringLiteral("mariadb_user")),
                                     PeerValue(QStringLiteral("mariadb_password")));
        WriteBytes(path, ini.toUtf8());
        Settings::setFilePath(path);
    }
    // Resets the path when the object goes out of scope, so neither the next row nor another test
    // keeps using this portal.
    ~PortalSettings() { Settings::setFilePath(QString()); }
};

// Keeps a single person in the table: the first call defines the fields, opens the table and
// appends a row, later calls edit that same row.
void MakePerson(MemTable& t, const char* name, const char* vorname, const char* plz, TDateTime geburt)
{
    // Field definitions come before open(), so they are set only while the table is still closed.
    if (!t.active()) {
        t.setFieldDefs({{QStringLiteral("Name"), FieldType::String, 100},
                        {QStringLiteral("Vorname"), FieldType::String, 100},
                        {QStringLiteral("PLZ"), FieldType::String, 10},
                        {QStringLiteral("Geburtsdatum"), FieldType::DateTime}});
        t.open();
        t.append();
    } else {
        EnsureEditing(t);
    }
    t[QStringLiteral("Name")].setValue(QString::fromUtf8(name));
    t[QStringLiteral("Vorname")].setValue(QString::fromUtf8(vorname));
    t[QStringLiteral("PLZ")].setValue(QString::fromUtf8(plz));
    t[QStringLiteral("Geburtsdatum")].setAsDateTime(geburt);
    t.post();
}

}  // namespace

TEST_F(CalcServer, InactiveApplicant)
{
    const int port = PeerValue(QStringLiteral("mariadb_port")).toInt();
    // Without the database the rows would fail for the wrong reason, so the test stops here with a
    // hint.
    ASSERT_GT(port, 0) << "the MariaDB peer of the test run is not running (start the tests through ctest)";
    const QString frage = QStringLiteral("Kunde steht auf kein neuer Antrag! Fortfahren?");
    const QString hinweis = QStringLiteral("Kunde steht auf kein neuer Antrag!");

    struct Case {
        const char* what;
        const char* name;
        bool portalDown;
        bool mitFrage;
        MsgButton antwort;
        bool stop;
        QString meldung;
    };
    // With mitFrage the user decides: Yes continues, No stops. Without it the notice is shown and
    // the answer is always to stop. Another status, an unknown person and an unreachable portal
    // all let the application go on without a message, so a portal failure does not block work.
    const Case cases[] = {
        {"inactive, asked, continue", "Inaktiv", false, true, MsgButton::Yes, false, frage},
        {"inactive, asked, stop", "Inaktiv", false, true, MsgButton::No, true, frage},
        {"inactive, told", "Inaktiv", false, false, MsgButton::None, true, hinweis},
        {"another status", "Aktiv", false, true, MsgButton::None, false, QString()},
        {"no such person", "Niemand", false, false, MsgButton::None, false, QString()},
        {"portal down", "Inaktiv", true, false, MsgButton::None, false, QString()},
    };
    MemTable person;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Created inside the loop, so each row gets its own port and the settings are reset at the
        // end of the round.
        PortalSettings settings(c.portalDown ? DeadPort() : port);
        // The active person has another first name and birth date than the inactive one, so the
        // fields have to be set together to describe the person meant.
        if (QByteArray(c.name) == "Aktiv")
            MakePerson(person, "Aktiv", "Anton", "12345", D(1980, 1, 2));
        else
            MakePerson(person, c.name, "Ina", "12345", D(1970, 5, 1));
        // The recorder is shared by all rows and would otherwise still hold the texts of the
        // previous one.
        messages.clear();
        // An answer is prepared only for the rows that ask. It has to be there before the check
        // runs, because the question is answered during the call.
        if (c.antwort != MsgButton::None)
            messages.answer(c.antwort);
        EXPECT_EQ(module->CheckAntragstellerInaktiv(person, c.mitFrage), c.stop);
        EXPECT_EQ(messages.texts(), c.meldung.isEmpty() ? QStringList() : QStringList{c.meldung});
        // The question must be a confirmation, the kind that offers a choice; the plain notice is
        // not checked for its type.
        if (!c.meldung.isEmpty() && c.mitFrage) {
            EXPECT_EQ(messages.requests().back().type, MsgType::Confirmation);
        }
    }
}
