// The accident data module against the reference server: transmit and load back equal
// (German texts, nulls, Booleans), the contract rows merged into the application, a
// failed load that leaves the loaded application as it was, the store decision table
// read from the server's call log, refusals versus errors, the values taken over after
// a save, and the count of due dynamic increases.
#include "base/ZL24_ClientModule.h"
#include "base/d_start.h"
#include "base/settings.h"
#include "platform/format/format.h"
#include "platform/net/httpclient.h"
#include "platform/rest/wirecodec.h"
#include "platform/system/messages.h"
#include "support/testserver.h"
#include "tariffs/unfall/unfall_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <ostream>

// Drives the accident data module against a running test server and checks three sides of each
// action: what the module's tables hold, what arguments the server recorded, and which messages or
// questions came up. The server is shared by the suite through g_server, while client, start
// module and data module are built anew for each test on top of one another. Free helpers script
// faults or answers at the server and read its call log. A typical test fills a module with
// Beispiel, sends it with Senden, loads the returned id into a second module from Neu and compares
// the two through Inhalt. Faults must be set before the call they are meant for, and the log
// cleared before calls are counted.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
// googletest finds these overloads by argument-dependent lookup, so they stand in the global
// namespace beside the Qt types. Inside zl24::test they would not be found, and a failed
// comparison would fall back to generic printing.
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(QStringLiteral(" | ")).toStdString() << ']'; }
inline void PrintTo(const QJsonArray& a, std::ostream* os) { *os << QJsonDocument(a).toJson(QJsonDocument::Compact).toStdString(); }
// QJsonDocument takes only an array or an object at the top, so a single value is wrapped: the
// string 1 prints as ["1"], which still tells it from the number [1].
inline void PrintTo(const QJsonValue& v, std::ostream* os) { PrintTo(QJsonArray{v}, os); }

namespace zl24::test {

namespace {

// Set in SetUpTestSuite and released in TearDownTestSuite. The helpers below dereference it
// without a check, so they may be called only between the two.
std::unique_ptr<TestServer> g_server;

// Asks the server for the calls it recorded for one method, oldest first as Args relies on. A body
// that is not a JSON array comes back as an empty array, the same as no calls.
QJsonArray Calls(const QString& method)
{
    const QString path = QStringLiteral("/test/calls?method=") + QString::fromLatin1(QUrl::toPercentEncoding(method));
    return QJsonDocument::fromJson(HttpClient::get(g_server->url(path))).array();
}

// A negative index picks the latest call. With no call recorded the index stays at -1, at() gives
// an undefined value, and the chain ends in an empty array.
QJsonArray Args(const QString& method, int index = -1)
{
    const QJsonArray c = Calls(method);
    const int i = index < 0 ? int(c.size()) - 1 : index;
    return c.at(i).toObject().value(QStringLiteral("args")).toArray();
}

// An empty object means no body and no Content-Type header, which is how the DELETE requests go
// out.
void Send(const QString& verb, const QString& path, const QJsonObject& body = {})
{
    HttpRequest r;
    r.method = verb;
    r.url = g_server->url(path);
    if (!body.isEmpty()) {
        r.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
        r.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    }
    HttpClient::perform(r);
}

// The meaning of text depends on the action: for "answer" it is a JSON array with the method's
// results, for "error" the text that later turns up in the module's message. The tests leave nth
// at 1 and set the fault shortly before the call it should hit.
void Fault(const QString& method, const QString& action, const QString& text = QString(), int nth = 1)
{
    Send(QStringLiteral("POST"), QStringLiteral("/test/faults"),
         QJsonObject{{"method", method}, {"nth", nth}, {"action", action}, {"text", text}});
}

// A scripted answer of GetAntrag with the given lists.
void GetAntragAnswer(const std::vector<const MemTable*>& lists)
{
    QJsonArray answer;   // one result: the list (braces around one array are read differently by compilers)
    answer.append(wire::EncodeDataSetList(lists));
    // The scripted answer travels as text inside the fault's own JSON, so the lists are serialised
    // here and the result is escaped once more by Send.
    Fault(QStringLiteral("GetAntrag"), QStringLiteral("answer"),
          QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)));
}

// Builds an open table to be encoded as a server list. Rows are bare value lists, so their values
// must stand in the order of the field definitions. No rows gives an open, empty table, which the
// tests use for "no contract" and "no application".
std::unique_ptr<MemTable> Liste(const char* name, const QList<FieldDef>& fields, const std::vector<QList<QVariant>>& rows)
{
    auto t = std::make_unique<MemTable>(QLatin1String(name));
    t->setFieldDefs(fields);
    t->open();
    for (const auto& r : rows)
        t->appendRowRaw(r);
    t->first();
    return t;
}

// Null gets a text of its own, so a null that comes back as 0, false or an empty text shows up as
// a difference in Inhalt.
QString Text(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return QStringLiteral("<null>");
    return v.toString();
}

}  // namespace

class UnfallServer : public ::testing::Test {
protected:
    // The server is started once, because SetUp resets only its call log and its faults. Tests
    // therefore work with the ids they have just been given instead of expecting an empty store.
    static void SetUpTestSuite()
    {
        g_server = std::make_unique<TestServer>();
        ASSERT_TRUE(g_server->isRunning()) << g_server->output().toStdString();
    }
    static void TearDownTestSuite() { g_server.reset(); }

    void SetUp() override
    {
        // A server that failed to start or has ended during an earlier test stops the test here,
        // before any request is sent.
        ASSERT_TRUE(g_server && g_server->isRunning());
        // Call counts and "the latest call" refer to the current test only because the log is
        // emptied first. A fault left over from an earlier test would otherwise hit a call of this
        // one.
        Send(QStringLiteral("DELETE"), QStringLiteral("/test/calls"));
        Send(QStringLiteral("DELETE"), QStringLiteral("/test/faults"));
        client = std::make_unique<TZL24_ClientModule>(nullptr, Settings::Get());
        RestConnection& c = client->DSRestConnection1();
        c.setHost(g_server->host());
        c.setPort(g_server->port());
        c.setUserName(QStringLiteral("Antragsteller"));
        c.setPassword(TestServer::ServicePassword());
        start = std::make_unique<Tdm_start>(client.get(), false);
        // The user's own broker is replaced by one known row. Its number 55555-01 differs from the
        // 12345-01 that Beispiel gives the contract's broker, so the tests can tell which of the
        // two was sent.
        MemTable& m = start->Maklerdaten;
        m.emptyTable();
        m.append();
        m.fieldByName("Name").setValue(QStringLiteral("Eigener Makler"));
        m.fieldByName("VM_Nr").setValue(QStringLiteral("55555-01"));
        m.post();
        dm = Neu();
    }
    // The modules hold raw pointers to each other, so they go in the reverse order of their
    // creation. Leaving this to the members' destructors would destroy viewer first, since it is
    // declared after dm, while dm still points to it.
    void TearDown() override
    {
        dm.reset();
        start.reset();
        client.reset();
    }

    // Makes a further module on the same start module and the same viewer. Messages, questions and
    // amounts of all modules in a test therefore collect in one place, and a test that counts them
    // has to clear the viewer first.
    std::unique_ptr<Tdm_unfalltarif> Neu()
    {
        auto m = std::make_unique<Tdm_unfalltarif>(start.get());
        m->Viewer = &viewer;
        m->ShowMessages = true;
        // The round trips carry the values as they are; premiums are not recalculated.
        m->IsCalculateValues = false;
        m->initValues();
        m->initFormular();
        return m;
    }

    // Sets stored values as a load would: no rules, no recalculation.
    static void Werte(Tdm_unfalltarif& m, MemTable& t, std::initializer_list<std::pair<const char*, QVariant>> values)
    {
        // The flags are put back to what they were rather than to fixed values, so the helper can
        // be used on a module in either state.
        const bool loading = m.IsLoading;
        const bool calc = m.IsCalculateValues;
        m.IsLoading = true;
        m.IsCalculateValues = false;
        // Writes to the current row only; the caller has to have placed the cursor, as Person does
        // by appending.
        EnsureEditing(t);
        for (const auto& [n, v] : values)
            t.fieldByName(QLatin1String(n)).setValue(v);
        // Posting happens while both flags are still set, so whatever it triggers is also treated
        // as part of a load.
        t.post();
        m.IsCalculateValues = calc;
        m.IsLoading = loading;
    }

    // The listed values are written after initPerson and so have the last word over whatever it
    // presets. The appended row stays the current one for both steps.
    static void Person(Tdm_unfalltarif& m, std::initializer_list<std::pair<const char*, QVariant>> values)
    {
        m.Personendaten.append();
        m.initPerson(true, 0);
        Werte(m, m.Personendaten, values);
    }

    // An application with German numbers and dates, nulls and Booleans, and two persons.
    void Beispiel(Tdm_unfalltarif& m, const QString& nummer = QStringLiteral("000123"))
    {
        // The persons first: adding one sets the member-number prefix.
        Werte(m, m.Maklerdaten_Policierung,
              {{"Name", QStringLiteral("Policen-Makler")}, {"VM_Nr", QStringLiteral("12345-01")}, {"IstInaktiv", false}});
        // With recalculation off, Jahresbrutto stays at exactly the amounts given here. The test
        // of the reported amounts looks for 123.45 and 61.2 again.
        Person(m, {{"name", QStringLiteral("Müller")}, {"vorname", QStringLiteral("Jürgen")}, {"Geburtsdatum", D(1980, 5, 1)},
                   {"grundinvaliditaet", 100}, {"unfalltod", 10}, {"Jahresbrutto", 123.45}, {"UseExactAlter", true},
                   {"BezugsrechtTod", QStringLiteral("Ehefrau")}, {"taetigkeit", QStringLiteral("Angestellter")}});
        // The null khtg and the first name Lea are what the transmit test looks for in the second
        // element of the persons on the wire.
        Person(m, {{"name", QStringLiteral("Müller")}, {"vorname", QStringLiteral("Lea")}, {"Geburtsdatum", D(2010, 8, 15)},
                   {"gefahrengruppe", 3}, {"ZusatzpaketPremium", 3}, {"Jahresbrutto", 61.2}, {"IstInaktiv", 1},
                   {"khtg", QVariant()}});
        // The values cover what the wire form must carry unchanged: umlauts, a line break, quotes,
        // a backslash, the euro sign, a negative fraction, a time with seconds, nulls and both
        // Booleans.
        Werte(m, m.Formulardaten,
              {{"Mitgliedsprefix", QStringLiteral("UV2B25")},
               {"MitgliedsNr", nummer},
               {"name", QStringLiteral("Müller & Söhne")},
               {"vorname", QStringLiteral("Jürgen")},
               {"Adresse", QStringLiteral("Hauptstraße 5")},
               {"plz", QStringLiteral("10115")},
               {"ort", QStringLiteral("Berlin")},
               {"geburtsdatum", D(1980, 5, 1)},
               {"AntragDatum", EncodeDate(2025, 2, 3) + EncodeTime(9, 5, 7)},
               {"vertragsbeginn", D(2025, 3, 1)},
               {"vertragsende", D(2026, 3, 1)},
               {"GesamtsummeJahr", 1234.5},
               {"GesamtsummeZahlweise", 102.88},
               {"Guthaben", -0.25},
               {"AusfertigungGebuehr", 2.5},
               {"AbbuchungErsten", true},
               {"Beitragsabweichung", false},
               {"fax", QVariant()},
               {"telefon_mobil", QVariant()},
               {"Bemerkung", QStringLiteral("Zeile 1\r\nZeile 2 \"zitiert\" \\ § €")},
               {"TarifID", 3},
               {"RisikotraegerID", 1},
               {"Status", 0},
               {"VertragsStatus", 0}});
    }

    // Every data field of every row: "<name>=<value>" lines, without the listed fields.
    static QStringList Inhalt(MemTable& t, const QStringList& ohne = {})
    {
        QStringList out;
        // Reads the rows by number instead of moving the cursor, so a test can take a snapshot and
        // still check afterwards which row was current.
        for (int row = 0; row < t.allRowCount(); ++row) {
            const QList<QVariant> values = t.allRowValues(row);
            for (int i = 0; i < t.fieldCount(); ++i) {
                const Field& f = t.field(i);
                // Fields that are not of kind Data are left out of the comparison; names in the
                // exclusion list match regardless of case.
                if (f.kind() != FieldKind::Data || ohne.contains(f.name(), Qt::CaseInsensitive))
                    continue;
                // Raw rows are indexed by the field's slot, not by its position i. Name and value
                // go into one arg call, so a percent sign followed by a digit in a value is not
                // taken for a placeholder. A line reads like 0:vorname=Jürgen.
                out << QStringLiteral("%1:%2=%3").arg(row).arg(f.name(), Text(values.value(f.slot())));
            }
        }
        return out;
    }

    // Sends as an application (1) or as a contract (2) and returns the new id, or 0 after a
    // refusal or an error. The fixed ten-digit code is found again among the recorded arguments.
    qint64 Senden(Tdm_unfalltarif& m, bool alsVertrag)
    {
        return m.SendAntragToServer(alsVertrag ? 2 : 1, QStringLiteral("0123456789"), 0, alsVertrag);
    }

    std::unique_ptr<TZL24_ClientModule> client;
    std::unique_ptr<Tdm_start> start;
    std::unique_ptr<Tdm_unfalltarif> dm;
    // Stands in for the window: it records messages, questions and reported amounts, and answers
    // questions from the list in answers.
    FakeNotifier viewer;
    // Records texts that are shown without going through the viewer, such as a failed store while
    // ShowMessages is off.
    RecordingPresenter direct;
    // The clock is set to 9:05:00 while Beispiel writes 9:05:07 as AntragDatum, so a time taken
    // from the clock instead of from the loaded data would show as a difference of seven seconds.
    ScopedClock clock{EncodeDate(2025, 2, 3) + EncodeTime(9, 5, 0)};
};

// ---------------------------------------------------------------------------------------
// Transmit and load

TEST_F(UnfallServer, TransmittedApplicationLoadsBackEqual)
{
    Beispiel(*dm);
    const qint64 id = Senden(*dm, false);
    ASSERT_GT(id, 0) << viewer.messages.join(u'|').toStdString();
    EXPECT_TRUE(viewer.messages.isEmpty());

    // The wire form: one member per field, German texts, JSON null and Booleans.
    const QJsonArray args = Args(QStringLiteral("SendAntrag"));
    // Positions as read here and in the store table: 1 application, 2 persons, 3 broker, 4 the
    // number 1 or 2, 5 the client code, 6 the contract flag, 7 the id of a contract to chain to.
    ASSERT_EQ(args.size(), 8);
    EXPECT_EQ(args[0].toInt(), 0);
    const QJsonObject antrag = args[1].toObject();
    // fieldCount also counts the fields that Inhalt leaves out, so those have to be on the wire as
    // well.
    EXPECT_EQ(antrag.size(), dm->Formulardaten.fieldCount());
    // Numbers travel as text with a decimal comma, 1234.5 as "1234,5"; only Booleans and nulls use
    // the JSON types. A date without a time of day, like vertragsbeginn below, goes without the
    // time part.
    EXPECT_EQ(antrag.value("GesamtsummeJahr"), QJsonValue("1234,5"));
    EXPECT_EQ(antrag.value("Guthaben"), QJsonValue("-0,25"));
    EXPECT_EQ(antrag.value("AntragDatum"), QJsonValue("03.02.2025 09:05:07"));
    EXPECT_EQ(antrag.value("vertragsbeginn"), QJsonValue("01.03.2025"));
    // Beispiel does not set Zahlweise; the 1 is what the module's own initialisation put there.
    EXPECT_EQ(antrag.value("Zahlweise"), QJsonValue("1"));
    EXPECT_EQ(antrag.value("AbbuchungErsten"), QJsonValue(true));
    EXPECT_EQ(antrag.value("Beitragsabweichung"), QJsonValue(false));
    EXPECT_TRUE(antrag.value("fax").isNull());
    EXPECT_EQ(antrag.value("name"), QJsonValue("Müller & Söhne"));
    const QJsonArray personen = args[2].toArray();
    ASSERT_EQ(personen.size(), 2);
    EXPECT_EQ(personen[0].toObject().size(), dm->Personendaten.fieldCount());
    EXPECT_EQ(personen[1].toObject().value("vorname"), QJsonValue("Lea"));
    EXPECT_TRUE(personen[1].toObject().value("khtg").isNull());
    // Not a contract: the user's own broker record goes along.
    EXPECT_EQ(args[3].toObject().value("VM_Nr"), QJsonValue("55555-01"));
    EXPECT_EQ(args[4].toInt(), 1);
    EXPECT_EQ(args[5].toString(), QStringLiteral("0123456789"));
    EXPECT_EQ(args[6].toBool(), false);

    auto geladen = Neu();
    // Starts at -1 so that the expected 0 can only come from the load itself.
    double gesamt = -1;
    ASSERT_TRUE(geladen->LoadAntragFromServer(id, gesamt));
    EXPECT_EQ(gesamt, 0.0) << "no contract rows for an application";
    EXPECT_EQ(Inhalt(geladen->Formulardaten), Inhalt(dm->Formulardaten));
    // The id of each person row is left out because the loaded module has one and the sending
    // module does not share it; that it is filled is checked separately below.
    EXPECT_EQ(Inhalt(geladen->Personendaten, {QStringLiteral("Antrag_Leistung_RN24_ID")}),
              Inhalt(dm->Personendaten, {QStringLiteral("Antrag_Leistung_RN24_ID")}));
    // The broker sent comes back as the contract's broker.
    EXPECT_EQ(geladen->Maklerdaten_Policierung.fieldByName("Name").asString(), QStringLiteral("Eigener Makler"));
    EXPECT_EQ(geladen->Maklerdaten_Policierung.fieldByName("VM_Nr").asString(), QStringLiteral("55555-01"));
    EXPECT_GT(geladen->Personendaten.fieldByName("Antrag_Leistung_RN24_ID").asLargeInt(), 0);
    EXPECT_FALSE(geladen->IsLoading);
    EXPECT_EQ(geladen->Personendaten.recNo(), 1);
}

// After a load every gross box gets its person's amount: the display texts of each
// loaded person are made once more and report the premium.
TEST_F(UnfallServer, LoadTellsTheWindowEveryPersonsAmount)
{
    Beispiel(*dm);
    Person(*dm, {{"name", QStringLiteral("Müller")}, {"vorname", QStringLiteral("Tom")}, {"Geburtsdatum", D(1978, 2, 1)},
                 {"gefahrengruppe", 2}, {"grundinvaliditaet", 60}, {"Jahresbrutto", 80.5}});
    const qint64 id = Senden(*dm, false);
    ASSERT_GT(id, 0) << viewer.messages.join(u'|').toStdString();

    auto geladen = Neu();
    // The viewer is shared with the sending module, so amounts reported before the load are
    // dropped first.
    viewer.betraege.clear();
    double gesamt = -1;
    ASSERT_TRUE(geladen->LoadAntragFromServer(id, gesamt));
    // The keys are person numbers counted from 1 in the order of adding. Person 2 is expected with
    // 61.2 although it is marked inactive.
    const QMap<int, double> erwartet{{1, 123.45}, {2, 61.2}, {3, 80.5}};
    EXPECT_EQ(viewer.letzteBetraege(), erwartet);
    QMap<int, int> anzahl;
    for (const auto& [nr, summe] : viewer.betraege)
        ++anzahl[nr];
    // Only the person numbers are compared, so an amount may be reported more than once, but no
    // person may be missing and no other number may appear.
    EXPECT_EQ(anzahl.keys(), (QList<int>{1, 2, 3}));
    // Reporting the amounts has to leave the cursor on the first person.
    EXPECT_EQ(geladen->Personendaten.recNo(), 1);

    // The same for a load of the data only.
    auto nurDaten = Neu();
    viewer.betraege.clear();
    ASSERT_TRUE(nurDaten->LoadAntragDataOnly(id));
    EXPECT_EQ(viewer.letzteBetraege(), erwartet);
}

TEST_F(UnfallServer, ContractRowsAreMergedIntoTheApplication)
{
    Beispiel(*dm);
    const qint64 id = Senden(*dm, true);
    ASSERT_GT(id, 0);
    EXPECT_EQ(Args(QStringLiteral("SendAntrag"))[3].toObject().value("VM_Nr"), QJsonValue("12345-01"));
    double gesamt = 0;
    auto geladen = Neu();
    ASSERT_TRUE(geladen->LoadAntragFromServer(id, gesamt));
    // The stored total is the amount per payment, GesamtsummeZahlweise, and not the yearly 1234.5.
    EXPECT_DOUBLE_EQ(gesamt, 102.88);
    EXPECT_EQ(geladen->Maklerdaten_Policierung.fieldByName("Name").asString(), QStringLiteral("Policen-Makler"));

    // Scripted lists: every contract row overwrites the same-named fields; the last one
    // gives the stored total.
    const QList<FieldDef> antragFelder{{QStringLiteral("name"), FieldType::String, 200},
                                       {QStringLiteral("GesamtsummeJahr"), FieldType::Float},
                                       {QStringLiteral("vertragsende"), FieldType::DateTime},
                                       {QStringLiteral("Mitgliedsprefix"), FieldType::String, 20},
                                       {QStringLiteral("Unbekannt"), FieldType::String, 10}};
    // Vertragsende is written here with a capital letter and in the application without one; the
    // merge has to match them regardless of case.
    const QList<FieldDef> policeFelder{{QStringLiteral("Antrag_ID"), FieldType::Int64},
                                       {QStringLiteral("GesamtsummeJahr"), FieldType::Float},
                                       {QStringLiteral("GesamtsummeZahlweise"), FieldType::Float},
                                       {QStringLiteral("Vertragsende"), FieldType::DateTime}};
    auto antrag = Liste("Antrag", antragFelder, {{QStringLiteral("Vertrag"), 100.0, D(2026, 3, 1), QStringLiteral(" UV2B25 "), QStringLiteral("x")}});
    // One person is made per row of this list, so three rows give the three persons checked below,
    // even with ID as the only column.
    auto leistungen = Liste("Leistungen", {{QStringLiteral("ID"), FieldType::Int32}}, {{1}, {2}, {3}});
    auto police = Liste("Police", policeFelder, {{qint64(id), 200.0, 55.5, D(2027, 1, 1)}, {qint64(id), 300.0, 66.6, QVariant()}});
    auto makler = Liste("Makler", {{QStringLiteral("VM_Nr"), FieldType::String, 30}}, {{QStringLiteral("777")}});
    GetAntragAnswer({antrag.get(), leistungen.get(), police.get(), makler.get()});
    ASSERT_TRUE(geladen->LoadAntragFromServer(id, gesamt));
    MemTable& a = geladen->Formulardaten;
    EXPECT_EQ(a.recordCount(), 1);
    EXPECT_EQ(a.fieldByName("name").asString(), QStringLiteral("Vertrag"));
    // The value goes from 100 in the application to 200 with the first contract row and to 300
    // with the second. The stored total likewise ends at the second row's 66.6, not at 55.5.
    EXPECT_EQ(a.fieldByName("GesamtsummeJahr").asFloat(), 300.0);
    EXPECT_TRUE(a.fieldByName("vertragsende").isNull()) << "a null of the last contract row overwrites too";
    // The scripted prefix has a blank on either side; the load trims it.
    EXPECT_EQ(a.fieldByName("Mitgliedsprefix").asString(), QStringLiteral("UV2B25"));
    EXPECT_DOUBLE_EQ(gesamt, 66.6);
    EXPECT_EQ(geladen->Personendaten.recordCount(), 3);
    EXPECT_EQ(geladen->Maklerdaten_Policierung.fieldByName("VM_Nr").asString(), QStringLiteral("777"));

    // No contract rows: the application as sent, stored total 0.
    auto leer = Liste("Police", policeFelder, {});
    GetAntragAnswer({antrag.get(), leistungen.get(), leer.get(), makler.get()});
    gesamt = -1;
    ASSERT_TRUE(geladen->LoadAntragFromServer(id, gesamt));
    EXPECT_EQ(gesamt, 0.0);
    // Back to 100: nothing of the 300 merged in by the previous load may remain in the same
    // module.
    EXPECT_EQ(geladen->Formulardaten.fieldByName("GesamtsummeJahr").asFloat(), 100.0);
}

TEST_F(UnfallServer, FailedLoadLeavesTheApplicationAsItWas)
{
    Beispiel(*dm);
    const qint64 id = Senden(*dm, true);
    ASSERT_GT(id, 0);
    auto m = Neu();
    double gesamt = 0;
    ASSERT_TRUE(m->LoadAntragFromServer(id, gesamt));
    const QStringList antragVorher = Inhalt(m->Formulardaten);
    const QStringList personenVorher = Inhalt(m->Personendaten);
    const QStringList maklerVorher = Inhalt(m->Maklerdaten_Policierung);
    // A successful load ends on person 1, so standing on person 2 shows whether a failed one
    // restores the cursor too.
    m->Personendaten.setRecNo(2);

    const QList<FieldDef> antragFelder{{QStringLiteral("name"), FieldType::String, 200}};
    auto antrag = Liste("Antrag", antragFelder, {{QStringLiteral("Anderer")}});
    auto keinAntrag = Liste("Antrag", antragFelder, {});
    auto leistungen = Liste("Leistungen", {{QStringLiteral("ID"), FieldType::Int32}}, {{1}});
    // A value no person field can take (IstInaktiv is a 16-bit number).
    auto kaputt = Liste("Leistungen", {{QStringLiteral("ID"), FieldType::Int32}, {QStringLiteral("IstInaktiv"), FieldType::Int32}},
                        {{1, 0}, {2, 70000}});
    auto police = Liste("Police", {{QStringLiteral("GesamtsummeJahr"), FieldType::Float}}, {});
    auto makler = Liste("Makler", {{QStringLiteral("VM_Nr"), FieldType::String, 30}}, {{QStringLiteral("1")}});

    struct Case {
        const char* name;
        std::function<void()> script;
        // Switched on for the last case only, whose fault on GetFaelligkeiten has to be reached
        // after the lists have been accepted.
        bool policierung = false;
    };
    // The cases fail at increasing depth: before any list arrives, on a missing list or row, in
    // the second person after a valid first one (70000 is above the 16-bit limit of 32767), and
    // finally after the data has been copied.
    const Case cases[] = {
        {"server error", [] { Fault(QStringLiteral("GetAntrag"), QStringLiteral("error"), QStringLiteral("Datenbank weg")); }},
        {"connection dropped", [] { Fault(QStringLiteral("GetAntrag"), QStringLiteral("drop")); }},
        {"no list", [] { Fault(QStringLiteral("GetAntrag"), QStringLiteral("false")); }},
        {"broker list missing", [&] { GetAntragAnswer({antrag.get(), leistungen.get(), police.get()}); }},
        {"no application row", [&] { GetAntragAnswer({keinAntrag.get(), leistungen.get(), police.get(), makler.get()}); }},
        {"person value out of range", [&] { GetAntragAnswer({antrag.get(), kaputt.get(), police.get(), makler.get()}); }},
        {"due dates fail after the copy",
         [&] {
             GetAntragAnswer({antrag.get(), leistungen.get(), police.get(), makler.get()});
             Fault(QStringLiteral("GetFaelligkeiten"), QStringLiteral("error"), QStringLiteral("Fälligkeiten weg"));
         },
         true},
    };
    for (const Case& c : cases) {
        c.script();
        m->PolicierungActivated = c.policierung;
        gesamt = -1;
        EXPECT_FALSE(m->LoadAntragFromServer(id, gesamt)) << c.name;
        // The caller's total must not be touched by a failed load, so the -1 has to survive.
        EXPECT_EQ(gesamt, -1) << c.name;
        EXPECT_EQ(Inhalt(m->Formulardaten), antragVorher) << c.name;
        EXPECT_EQ(Inhalt(m->Personendaten), personenVorher) << c.name;
        EXPECT_EQ(Inhalt(m->Maklerdaten_Policierung), maklerVorher) << c.name;
        EXPECT_EQ(m->Personendaten.recNo(), 2) << c.name;
        // The states a load switches for its duration must be undone on the failure path as well;
        // otherwise the tables would stay cut off from their controls.
        EXPECT_FALSE(m->IsLoading) << c.name;
        EXPECT_FALSE(m->Formulardaten.controlsDisabled()) << c.name;
        EXPECT_TRUE(m->Formulardaten.autoCalcFields) << c.name;
        // A fault that the load did not get as far as using would otherwise strike in the next
        // case.
        Send(QStringLiteral("DELETE"), QStringLiteral("/test/faults"));
    }
    m->PolicierungActivated = false;
    // The loads say nothing themselves.
    EXPECT_TRUE(viewer.messages.isEmpty());
    EXPECT_TRUE(direct.texts().isEmpty());
}

TEST_F(UnfallServer, DataOnlyLoadReportsAndKeepsTheIdOfWhatItHolds)
{
    Beispiel(*dm);
    const qint64 id = Senden(*dm, true);
    ASSERT_GT(id, 0);
    auto m = Neu();
    // Neu switches recalculation off, so it is turned on here to see that the load restores the
    // earlier value instead of leaving it off.
    m->IsCalculateValues = true;
    ASSERT_TRUE(m->LoadAntragDataOnly(id));
    EXPECT_EQ(m->CurAntragID, id);
    EXPECT_EQ(m->Formulardaten.fieldByName("name").asString(), QStringLiteral("Müller & Söhne"));
    EXPECT_FALSE(m->IsLoading);
    EXPECT_TRUE(m->IsCalculateValues);
    EXPECT_TRUE(direct.texts().isEmpty());

    const QStringList vorher = Inhalt(m->Formulardaten);
    // This failure is not scripted: the server itself is asked for an id it does not hold.
    EXPECT_FALSE(m->LoadAntragDataOnly(id + 1000));
    EXPECT_EQ(m->CurAntragID, id);
    EXPECT_EQ(Inhalt(m->Formulardaten), vorher);
    EXPECT_FALSE(m->IsLoading);
    EXPECT_TRUE(m->IsCalculateValues);
    EXPECT_FALSE(m->Personendaten.controlsDisabled());
    EXPECT_FALSE(m->Maklerdaten_Policierung.controlsDisabled());
    // Document runs may be unattended: no box, the reason is kept for the run to report.
    EXPECT_TRUE(direct.texts().isEmpty()) << direct.texts().join(u'|').toStdString();
    EXPECT_TRUE(m->LetzterLadeFehler.contains(QStringLiteral("nicht gefunden"))) << m->LetzterLadeFehler.toStdString();
    // A successful load clears the reason kept from the failed one, so a run does not report an
    // old error.
    ASSERT_TRUE(m->LoadAntragDataOnly(id));
    EXPECT_TRUE(m->LetzterLadeFehler.isEmpty());
}

TEST_F(UnfallServer, UpdateTakesOverStartEndAndSixtyFourBitPersonIds)
{
    Beispiel(*dm);
    // This is 2 to the power of 33 plus 1. Cut to 32 bits it would become 1, so a narrow
    // conversion anywhere on the way is noticed.
    const qint64 groß = 8589934593LL;
    auto antrag = Liste("Antrag", {{QStringLiteral("VertragsBeginn"), FieldType::DateTime}}, {{D(2025, 4, 1)}});
    // The rows come in the order 2, 1, 9, so they have to be matched by ID and not by position. No
    // person has ID 9, and that row must be passed over.
    auto leistungen = Liste("Leistungen",
                            {{QStringLiteral("ID"), FieldType::Int32}, {QStringLiteral("Antrag_Leistung_RN24_ID"), FieldType::Int64}},
                            {{2, groß + 1}, {1, groß}, {9, qint64(5)}});
    auto police = Liste("Police",
                        {{QStringLiteral("Vertragsende"), FieldType::DateTime},
                         {QStringLiteral("VertragsendeManuell"), FieldType::DateTime}},
                        {{D(2026, 4, 1), QVariant()}});
    // Three lists are enough here, while a full load fails when the broker list is missing.
    GetAntragAnswer({antrag.get(), leistungen.get(), police.get()});
    dm->Personendaten.setRecNo(2);
    ASSERT_TRUE(dm->UpdateAntragFromServer(77));
    EXPECT_EQ(Args(QStringLiteral("GetAntrag")), (QJsonArray{0, 77}));
    MemTable& a = dm->Formulardaten;
    EXPECT_EQ(a.fieldByName("vertragsbeginn").asDateTime(), D(2025, 4, 1));
    EXPECT_EQ(a.fieldByName("vertragsende").asDateTime(), D(2026, 4, 1));
    EXPECT_TRUE(a.fieldByName("VertragsendeManuell").isNull()) << "a null is not taken over";
    MemTable& p = dm->Personendaten;
    EXPECT_EQ(p.recNo(), 2);
    p.first();
    EXPECT_EQ(p.fieldByName("Antrag_Leistung_RN24_ID").asLargeInt(), groß);
    p.next();
    EXPECT_EQ(p.fieldByName("Antrag_Leistung_RN24_ID").asLargeInt(), groß + 1);
    EXPECT_FALSE(dm->IsLoading);

    Fault(QStringLiteral("GetAntrag"), QStringLiteral("error"), QStringLiteral("weg"));
    EXPECT_FALSE(dm->UpdateAntragFromServer(77));
    EXPECT_FALSE(dm->IsLoading);
    EXPECT_TRUE(viewer.messages.isEmpty());
}

// ---------------------------------------------------------------------------------------
// Storing a contract

TEST_F(UnfallServer, StoreDecisionTable)
{
    // Leer is sent as two blanks, so a number made of blanks only has to count as empty.
    enum Nummer { Bekannt, Unbekannt, Leer };
    struct Case {
        const char* name;
        bool neuerVorgang;
        bool istAntrag;
        bool mitId;       // the module holds the id of a stored contract
        Nummer nummer;    // its member number: of another stored contract, unknown, empty
        // Used up in the order the questions come: first the one about the found contract, then
        // the one about the missing id.
        std::deque<bool> antworten;
        // With false no question is recorded, and the store is given up just as after a no.
        bool zeigen;      // the window shows questions
        // Expected:
        bool existsCall;
        int fragen;       // 1: the found contract, 2: the missing id, 3: both
        const char* call; // "SaveAntrag", "SendAntrag" or ""
        bool kette;       // chained to the found contract
        // This is the flag sent to the server, not the neuerVorgang passed in. An application with
        // an unknown number passes true but is stored with false; it becomes a new process only
        // when a contract with its number was found and confirmed.
        bool neu;         // new process (SaveAntrag)
        bool ergebnis;
    };
    const Case cases[] = {
        {"store in place", false, false, true, Bekannt, {}, true, false, 0, "SaveAntrag", false, false, true},
        {"new process of a contract", true, false, true, Bekannt, {}, true, false, 0, "SaveAntrag", false, true, true},
        {"application, number unknown", true, true, true, Unbekannt, {}, true, true, 0, "SaveAntrag", false, false, true},
        {"application, number known, yes", true, true, true, Bekannt, {true}, true, true, 1, "SaveAntrag", true, true, true},
        {"application, number known, no", true, true, true, Bekannt, {false}, true, true, 1, "", false, false, false},
        {"number known, question not shown", true, true, true, Bekannt, {}, false, true, 0, "", false, false, false},
        {"application, no number", true, true, true, Leer, {}, true, false, 0, "SaveAntrag", false, false, true},
        {"no id, number known, yes, yes", true, false, false, Bekannt, {true, true}, true, true, 3, "SendAntrag", true, false,
         true},
        {"no id, number known, yes, no", true, false, false, Bekannt, {true, false}, true, true, 3, "", false, false, false},
        {"no id, no number, yes", true, false, false, Leer, {true}, true, false, 2, "SendAntrag", false, false, true},
        {"no id, not a new process, no", false, false, false, Bekannt, {false}, true, false, 2, "", false, false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Gives every case its own member numbers, for example 710003 and 720003 in the third, so
        // a contract stored for an earlier case is never the one found.
        ++n;
        // A stored contract with the member number of this case.
        const QString bekannt = QStringLiteral("71%1").arg(n, 4, 10, QLatin1Char('0'));
        auto andere = Neu();
        Beispiel(*andere, bekannt);
        const qint64 vorhanden = Senden(*andere, true);
        ASSERT_GT(vorhanden, 0) << c.name;

        auto m = Neu();
        Beispiel(*m, QStringLiteral("72%1").arg(n, 4, 10, QLatin1Char('0')));
        qint64 eigeneId = 0;
        if (c.mitId) {
            eigeneId = Senden(*m, true);
            ASSERT_GT(eigeneId, 0) << c.name;
            m->CurAntragID = eigeneId;
        }
        const QString nummer = c.nummer == Bekannt ? bekannt : c.nummer == Unbekannt ? QStringLiteral("799999") : QStringLiteral("  ");
        // The number is changed only in the module, after its own contract was stored under the 72
        // number. A match in the check can therefore only be the other contract.
        Werte(*m, m->Formulardaten, {{"MitgliedsNr", nummer}});

        // The transmissions that prepared the case are in the log too; without clearing it the
        // SendAntrag counts below would include them.
        Send(QStringLiteral("DELETE"), QStringLiteral("/test/calls"));
        viewer.questions.clear();
        viewer.messages.clear();
        viewer.answers = c.antworten;
        m->ShowMessages = c.zeigen;

        EXPECT_EQ(m->SaveAntrag(c.neuerVorgang, c.istAntrag), c.ergebnis) << c.name;
        QStringList fragen;
        // fragen is used as two bits, so 3 expects both questions, in this order.
        if (c.fragen & 1)
            fragen << QStringLiteral("Für die MitgliedsNr [UV2B25") + bekannt +
                          QStringLiteral("] wurde bereits ein Vertrag gefunden, für den nun ein neuer Vorgang anglegt "
                                         "wird. Fortfahren?");
        if (c.fragen & 2)
            fragen << QStringLiteral("Es ist noch keine ID für den Antrag vorhanden, daher wird ein neuer Antrag "
                                     "gespeichert. Fortfahren?");
        EXPECT_EQ(viewer.questions, fragen) << c.name;
        const QJsonArray exists = Calls(QStringLiteral("ExistsAntragForMitgliedsNr"));
        EXPECT_EQ(exists.size(), c.existsCall ? 1 : 0) << c.name;
        if (c.existsCall)
            EXPECT_EQ(exists[0].toObject().value("args").toArray(), (QJsonArray{0, "UV2B25", nummer})) << c.name;
        const QString call = QString::fromLatin1(c.call);
        EXPECT_EQ(Calls(QStringLiteral("SaveAntrag")).size(), call == QLatin1String("SaveAntrag") ? 1 : 0) << c.name;
        EXPECT_EQ(Calls(QStringLiteral("SendAntrag")).size(), call == QLatin1String("SendAntrag") ? 1 : 0) << c.name;
        if (call == QLatin1String("SaveAntrag")) {
            // SaveAntrag has its own argument order: 1 the id, 4 the broker, 5 the contract to
            // chain to, 6 the new-process flag. Ids are read with toInteger, which keeps 64 bits.
            const QJsonArray a = Args(call);
            EXPECT_EQ(a[1].toInteger(), eigeneId) << c.name;
            EXPECT_EQ(a[4].toObject().value("VM_Nr"), QJsonValue("12345-01")) << c.name << ": the contract's broker";
            EXPECT_EQ(a[5].toInteger(), c.kette ? vorhanden : 0) << c.name;
            EXPECT_EQ(a[6].toBool(), c.neu) << c.name;
            // A new process is a new version with a new id, which the module takes over.
            if (c.neu)
                EXPECT_NE(m->CurAntragID, eigeneId) << c.name;
            else
                EXPECT_EQ(m->CurAntragID, eigeneId) << c.name;
            // Both follow-up calls must use the id held after the save, which for a new process is
            // the new one.
            EXPECT_EQ(Args(QStringLiteral("SaveAntragLastChanged"))[0].toInteger(), m->CurAntragID) << c.name;
            EXPECT_EQ(Args(QStringLiteral("GetAntragStatus"))[0].toInteger(), m->CurAntragID) << c.name;
        } else if (call == QLatin1String("SendAntrag")) {
            const QJsonArray a = Args(call);
            EXPECT_EQ(a[3].toObject().value("VM_Nr"), QJsonValue("12345-01")) << c.name << ": the contract's broker";
            EXPECT_EQ(a[4].toInt(), 2) << c.name;
            EXPECT_EQ(a[5].toString().size(), 10) << c.name << ": the client code";
            EXPECT_EQ(a[6].toBool(), true) << c.name;
            EXPECT_EQ(a[7].toInteger(), c.kette ? vorhanden : 0) << c.name;
            EXPECT_GT(m->CurAntragID, 0) << c.name;
        } else {
            // After a no, the module keeps its id, or 0 where it never had one.
            EXPECT_EQ(m->CurAntragID, eigeneId) << c.name;
        }
        EXPECT_TRUE(viewer.messages.isEmpty()) << c.name << ": " << viewer.messages.join(u'|').toStdString();
    }
}

TEST_F(UnfallServer, StoreTakesTheServersContractStatus)
{
    Beispiel(*dm);
    dm->CurAntragID = Senden(*dm, true);
    ASSERT_GT(dm->CurAntragID, 0);
    // The second number is the contract status and the last value says whether it may be taken.
    // Here 30 is taken; the next answer offers 10 with false, and 30 stays.
    Fault(QStringLiteral("GetAntragStatus"), QStringLiteral("answer"), QStringLiteral("[20, 30, true]"));
    EXPECT_TRUE(dm->SaveAntrag(false, false));
    EXPECT_EQ(dm->Formulardaten.fieldByName("VertragsStatus").asInteger(), 30);
    // The status has to be posted as well; a table left in edit state would carry an open change.
    EXPECT_EQ(dm->Formulardaten.state(), TableState::Browse);

    Fault(QStringLiteral("GetAntragStatus"), QStringLiteral("answer"), QStringLiteral("[20, 10, false]"));
    EXPECT_TRUE(dm->SaveAntrag(false, false));
    EXPECT_EQ(dm->Formulardaten.fieldByName("VertragsStatus").asInteger(), 30) << "a refused status changes nothing";
}

TEST_F(UnfallServer, StoreRefusalVersusError)
{
    Beispiel(*dm);
    const qint64 id = Senden(*dm, true);
    ASSERT_GT(id, 0);
    dm->CurAntragID = id;

    Fault(QStringLiteral("SaveAntrag"), QStringLiteral("false"), QStringLiteral("gesperrt"));
    EXPECT_FALSE(dm->SaveAntrag(false, false));
    EXPECT_EQ(viewer.messages, QStringList{QStringLiteral("Der Antrag konnte nicht gespeichert werden!")});
    // A refused store ends there, without the follow-up call that a successful one makes.
    EXPECT_TRUE(Calls(QStringLiteral("SaveAntragLastChanged")).isEmpty());

    viewer.messages.clear();
    Fault(QStringLiteral("SaveAntrag"), QStringLiteral("error"), QStringLiteral("Datenbank weg"));
    EXPECT_FALSE(dm->SaveAntrag(false, false));
    ASSERT_EQ(viewer.messages.size(), 1);
    EXPECT_TRUE(viewer.messages[0].startsWith(QStringLiteral("Fehler beim Upload der Daten: "))) << viewer.messages[0].toStdString();
    EXPECT_TRUE(viewer.messages[0].contains(QStringLiteral("Datenbank weg")));
    EXPECT_EQ(dm->CurAntragID, id);

    // While the window shows no messages, a failed store is shown directly.
    viewer.messages.clear();
    dm->ShowMessages = false;
    Fault(QStringLiteral("SaveAntrag"), QStringLiteral("drop"));
    EXPECT_FALSE(dm->SaveAntrag(false, false));
    EXPECT_TRUE(viewer.messages.isEmpty());
    ASSERT_EQ(direct.texts().size(), 1);
    EXPECT_TRUE(direct.lastText().startsWith(QStringLiteral("Fehler beim Upload der Daten: ")));

    // Without an id the first store is a transmission; its refusal is reported once more.
    auto neu = Neu();
    Beispiel(*neu, QString());
    // One yes is enough: without a new process and without a member number, only the question
    // about the missing id comes up.
    viewer.answers = {true};
    viewer.messages.clear();
    Fault(QStringLiteral("SendAntrag"), QStringLiteral("false"));
    EXPECT_FALSE(neu->SaveAntrag(false, false));
    // The transmission stays silent on a refusal, as TransmitRefusalVersusError shows, so this
    // single message comes from SaveAntrag.
    EXPECT_EQ(viewer.messages, QStringList{QStringLiteral("Der Antrag konnte nicht gespeichert werden!")});
    EXPECT_EQ(neu->CurAntragID, 0);
}

TEST_F(UnfallServer, TransmitRefusalVersusError)
{
    Beispiel(*dm);
    Fault(QStringLiteral("SendAntrag"), QStringLiteral("false"), QStringLiteral("abgelehnt"));
    // Refusal and error both return 0; only the message tells them apart.
    EXPECT_EQ(Senden(*dm, false), 0);
    EXPECT_TRUE(viewer.messages.isEmpty()) << "the window reports a refusal";

    Fault(QStringLiteral("SendAntrag"), QStringLiteral("error"), QStringLiteral("Datenbank weg"));
    EXPECT_EQ(Senden(*dm, false), 0);
    ASSERT_EQ(viewer.messages.size(), 1);
    EXPECT_TRUE(viewer.messages[0].startsWith(QStringLiteral("Fehler beim Upload der Daten: ")));
    EXPECT_TRUE(viewer.messages[0].contains(QStringLiteral("Datenbank weg")));

    viewer.messages.clear();
    Fault(QStringLiteral("SendAntrag"), QStringLiteral("drop"));
    EXPECT_EQ(Senden(*dm, false), 0);
    EXPECT_EQ(viewer.messages.size(), 1);

    // The server's own refusal of an application without a name.
    viewer.messages.clear();
    // Nothing is scripted from here on. The empty name makes the server refuse by itself, and the
    // module must treat that like the scripted refusal.
    Werte(*dm, dm->Formulardaten, {{"name", QString()}});
    EXPECT_EQ(Senden(*dm, false), 0);
    EXPECT_TRUE(viewer.messages.isEmpty());
    // One call each for the scripted refusal, the error, the dropped connection and the server's
    // own refusal; failed calls are logged too.
    EXPECT_EQ(Calls(QStringLiteral("SendAntrag")).size(), 4);
}

TEST_F(UnfallServer, DueDynamicIncreases)
{
    Fault(QStringLiteral("GetAntraegeNotwendigeDynamisierungCount"), QStringLiteral("answer"), QStringLiteral("[4]"));
    EXPECT_EQ(dm->GetAntragNotwendigeDynamisierung(), 4);
    Fault(QStringLiteral("GetAntraegeNotwendigeDynamisierungCount"), QStringLiteral("error"), QStringLiteral("weg"));
    // A failed request counts as 0 due increases, so the caller can go on. The reason is shown
    // directly and not through the viewer, although ShowMessages is on.
    EXPECT_EQ(dm->GetAntragNotwendigeDynamisierung(), 0);
    ASSERT_EQ(direct.texts().size(), 1);
    EXPECT_TRUE(direct.lastText().startsWith(
        QStringLiteral("Fehler bei der Serverkommunikation (Anzahl der notwndigen Dynamisierungen: ")));
    EXPECT_TRUE(direct.lastText().contains(QStringLiteral("weg")));
}

}  // namespace zl24::test
