// The household module against the reference server: lookups and rates at init, the
// tariff and ZÜRS zones of demo addresses (and of odd answers), transmission and the
// policy-mode save decision table as the server's call log records them, loads, member
// numbers and the checks before issuing.
#include "hausrat_fixture.h"

#include <QFile>

using namespace zl24;
using namespace zl24::test;

namespace {

// An index past the end gives an empty object, so a missing argument fails the comparison that
// follows instead of crashing.
QJsonObject ArgObject(const QJsonArray& args, int i) { return args.at(i).toObject(); }

}  // namespace

// Runs the module against a server process that is launched once for the whole suite. The tests
// therefore work with the ids they get back from their own transmissions instead of fixed ones.
class HausratServerTest : public HausratServer {
protected:
    static void SetUpTestSuite() { LaunchServer(); }
    static void TearDownTestSuite() { StopServer(); }

    // A new application with a priced benefits row at a demo address of Cologne (zones 3).
    void NeuerAntrag()
    {
        // Both records are set up before any value is put in. The applicant's address and the
        // insured address are filled separately but name the same place, which the address check
        // further down relies on.
        dm->initAntrag();
        dm->initLeistungen();
        Put(dm->q_antrag, {{"vorname", QStringLiteral("Erika")}, {"name", QStringLiteral("Mustermann")},
                           {"Adresse", QStringLiteral("Hohe Straße 10")}, {"plz", QStringLiteral("50667")},
                           {"ort", QStringLiteral("Köln")}, {"geburtsdatum", Day(1980, 5, 17)}});
        Put(dm->q_leistungen, {{"PLZ", QStringLiteral("50667")}, {"Ort", QStringLiteral("Köln")},
                               {"Strasse", QStringLiteral("Hohe Straße")}, {"HNr", QStringLiteral("10")},
                               {"Immobilienart", 1}, {"Wohnflaeche", 80.6}, {"Glasversicherung", 1}});
        dm->RefreshAll();
        // Filling the rows already asks the server and talks to the viewer. Clearing the messages,
        // the wait log and the call log here lets a test count only what its own steps cause.
        viewer.clear();
        wait.clear();
        ClearCalls();
    }
    void Makler(const QString& vm, const QString& name = QStringLiteral("Maklerbüro Beispiel"))
    {
        // Firma is emptied along with the other two, so the name alone decides whether the broker
        // data counts as complete.
        Put(dm->Maklerdaten_Policierung, {{"VM_Nr", vm}, {"Name", name}, {"Firma", QString()}});
    }
    // Stored zones count from 0, one below the zone the server names: zone 3 is stored as 2. A
    // null field returns -99, which cannot be mistaken for zone 1 (0) or for an answered zone 0
    // (-1).
    int ZoneOf(const char* field) const
    {
        const Field& f = dm->q_leistungen.fieldByName(QLatin1String(field));
        return f.isNull() ? -99 : f.asInteger();
    }
};

// ---------------------------------------------------------------------------------------
// Init

TEST_F(HausratServerTest, InitLoadsLookupsStandardTariffAndItsRates)
{
    // The standard tariff comes from the server's lists. The rates checked below belong to it, as
    // PraemienTarifID confirms.
    EXPECT_EQ(dm->StandardTarifID, 2);
    EXPECT_EQ(dm->lut_fahrraddiebstahl.allRowCount(), 9);
    EXPECT_EQ(dm->lut_Immobilienart.lookup(QStringLiteral("ID"), 2, QStringLiteral("AuswahlGlasversicherung")).toString(),
              QStringLiteral("0,2,3,4"));
    EXPECT_EQ(dm->lut_Bauartklasse.recordCount(), 4);
    EXPECT_EQ(dm->lut_Selbstbeteiligung.recordCount(), 8);
    EXPECT_EQ(dm->lut_Glasversicherung.recordCount(), 5);
    EXPECT_EQ(dm->lut_tarif.recordCount(), 2);
    EXPECT_EQ(dm->PraemienTarifID(), 2);
    // Five rate records, indexed by the stored zone 0 to 4. A zone outside this range has no
    // record to price with.
    for (int z = 0; z < 5; ++z)
        EXPECT_TRUE(dm->KXLeistungBeitragGeladen(z)) << z;
    // Samples from the first, the middle and the last record show that the rates landed under
    // their own zone.
    EXPECT_DOUBLE_EQ(dm->KXLeistungBeitrag[0].Grundbeitrag_Basis, 1.026);
    EXPECT_DOUBLE_EQ(dm->KXLeistungBeitrag[4].Elementar, 3.24);
    EXPECT_TRUE(dm->KXLeistungBeitrag[0].FahrraddiebstahlAlsProzent);
    EXPECT_DOUBLE_EQ(dm->KXLeistungBeitrag[2].FahrraddiebstahlKostenFreiBisPremium, 2);
    EXPECT_TRUE(viewer.messages.isEmpty());
    // The old tariff's rates on request.
    ASSERT_TRUE(dm->LoadLeistungenBeitrag(Day(2024, 1, 1), 1));
    // The same record now holds 0.95 instead of 1.026: loading another tariff overwrites the rates
    // in place, so the module holds one tariff's rates at a time.
    EXPECT_DOUBLE_EQ(dm->KXLeistungBeitrag[0].Grundbeitrag_Basis, 0.95);
    const QJsonArray args = Args(QStringLiteral("GetPraemien"));
    EXPECT_EQ(args.at(0).toInt(), 1);
    EXPECT_EQ(args.at(2).toInt(), 1);
    EXPECT_EQ(args.at(3).toInt(), 0);
}

// ---------------------------------------------------------------------------------------
// Tariff zones

TEST_F(HausratServerTest, TariffZonesOfThePostcode)
{
    // One postcode and what it must lead to: the two stored zones, the single value passed to the
    // viewer's showLeistungen, the messages, and whether the server is asked at all. For 50667 the
    // server's zones 3 and 3 are stored as 2 and 2.
    struct Case {
        const char* plz;
        int grund;
        int fahrrad;
        bool gezeigt;
        QStringList meldungen;
        bool gefragt;
    } cases[] = {
        {"50667", 2, 2, true, {}, true},
        // A short or unknown postcode keeps the zones of the one before, and so the premium.
        {"1234", 1, 1, false, {}, false},
        {"99999", 1, 1, false, {QStringLiteral("Für diese Adresse konnten keine Tarifzonen ermittelt werden!")}, true},
        // Bicycle zone 5 is refused: the bicycle zone stays as it was.
        {"10115", 3, 1, false, {QStringLiteral("Fahrraddiebstahl ist in diesem Postleitzahlengebiet nicht versicherbar!")}, true},
        {"99084", 0, 0, true, {}, true},
    };
    dm->initAntrag();
    dm->initLeistungen();
    // The row is prepared afresh for each postcode, so a case starts from the stored zones 1 and 1
    // and not from the result of the case before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plz);
        // A priced row in the zones 2 of the postcode before.
        RawRow(dm->q_leistungen, {{QStringLiteral("Tarifzone_Grundbeitrag"), 1},
                                  {QStringLiteral("Tarifzone_Fahrraddiebstahl"), 1},
                                  {QStringLiteral("Variante"), 2},
                                  {QStringLiteral("Wohnflaeche"), 80.0},
                                  {QStringLiteral("Fahrraddiebstahl"), 1}});
        dm->RefreshAll();
        // The premium before the change is kept for the cases that must not alter it. It has to be
        // above zero, or the comparison further down would hold even if nothing were priced.
        const double vorher = Val(dm->q_leistungen, "cJahresbruttobeitrag");
        ASSERT_GT(vorher, 0);
        // Cleared after the preparation, so the logs hold only what the new postcode sets off.
        viewer.clear();
        wait.clear();
        ClearCalls();
        Put(dm->q_leistungen, {{"PLZ", QString::fromLatin1(c.plz)}});
        EXPECT_EQ(ZoneOf("Tarifzone_Grundbeitrag"), c.grund);
        EXPECT_EQ(ZoneOf("Tarifzone_Fahrraddiebstahl"), c.fahrrad);
        // Both zones are still 1 only for "1234" and "99999". There the premium must be the old
        // one to within rounding; in the other cases a zone has changed and the premium may
        // differ.
        if (c.grund == 1 && c.fahrrad == 1)
            EXPECT_NEAR(Val(dm->q_leistungen, "cJahresbruttobeitrag"), vorher, 1e-9);
        // Comparing with a list of one entry also proves that the viewer was told exactly once.
        EXPECT_EQ(viewer.showLeistungen, QList<bool>{c.gezeigt});
        EXPECT_EQ(viewer.messages, c.meldungen);
        // "1234" is not a complete postcode and must not reach the server; a request for it would
        // be counted here.
        EXPECT_EQ(CallCount(QStringLiteral("GetKX24Tarifzonen")), c.gefragt ? 1 : 0);
        if (c.gefragt) {
            // The wait display has to be closed again after the request, also when the answer
            // brings a message.
            EXPECT_EQ(wait, (QStringList{QStringLiteral("show:Ermittle Tarifzonen"), QStringLiteral("hide")}));
            EXPECT_EQ(Args(QStringLiteral("GetKX24Tarifzonen")).at(0).toString(), QString::fromLatin1(c.plz));
        }
    }
}

// One continuous scenario: a step starts from the address, the stored zone and the cover that the
// step before it left. Reordering the blocks, or dropping one of the Put calls that restore the
// address, changes what the later blocks test.
TEST_F(HausratServerTest, ZuersZoneOfTheAddress)
{
    NeuerAntrag();
    // Zone 1: insurable.
    Put(dm->q_leistungen, {{"ElementarVersicherung", true}});
    // ZÜRS zone 1 is stored as 0, so 0 is a real zone here and not a missing one.
    EXPECT_EQ(ZoneOf("Tarifzone_Elementar"), 0);
    EXPECT_TRUE(dm->q_leistungen.fieldByName(QStringLiteral("ElementarVersicherung")).asBoolean());
    EXPECT_TRUE(viewer.messages.isEmpty());
    EXPECT_EQ(wait, (QStringList{QStringLiteral("show:Ermittle ZUERS-Zone"), QStringLiteral("hide")}));
    // The street and the house number travel as separate arguments, which is why a missing house
    // number can be noticed before the request.
    QJsonArray args = Args(QStringLiteral("GetKX24ZuersZone"));
    EXPECT_EQ(args.at(2).toString(), QStringLiteral("Hohe Straße"));
    EXPECT_EQ(args.at(3).toString(), QStringLiteral("10"));
    // The cover is priced straight after it is switched on, without a call to RefreshAll in the
    // test.
    EXPECT_GT(Val(dm->q_leistungen, "cElementarVersicherungBeitrag"), 0);

    // Moving to a street of ZÜRS zone 3: the street rule asks again and stores the zone
    // with its message, but leaves the cover on.
    viewer.clear();
    // The call log is emptied before each address change, so the count of 1 belongs to that change
    // alone.
    ClearCalls();
    Put(dm->q_leistungen, {{"Strasse", QStringLiteral("Frankenwerft")}});
    EXPECT_EQ(CallCount(QStringLiteral("GetKX24ZuersZone")), 1);
    // Zone 3 is stored as 2. This value stays in the row until the end of the test, because none
    // of the later answers replaces it with another one.
    EXPECT_EQ(ZoneOf("Tarifzone_Elementar"), 2);
    EXPECT_EQ(viewer.messages, QStringList{QStringLiteral("Der Elementarschaden ist für diese Adresse nicht versicherbar!")});
    EXPECT_TRUE(dm->q_leistungen.fieldByName(QStringLiteral("ElementarVersicherung")).asBoolean());
    // The viewer is told to take back the cover only when switching it on fails. A change of
    // address must not trigger that.
    EXPECT_TRUE(viewer.resetElementar.isEmpty());

    // The postcode and the town do the same; an address without a zone keeps the zone
    // before, and the cover.
    viewer.clear();
    ClearCalls();
    Put(dm->q_leistungen, {{"PLZ", QStringLiteral("20095")}});
    EXPECT_EQ(CallCount(QStringLiteral("GetKX24ZuersZone")), 1);
    EXPECT_EQ(viewer.messages, QStringList{QStringLiteral("Für diese Adresse konnte keine ZUERS-Zone ermittelt werden!")});
    EXPECT_EQ(ZoneOf("Tarifzone_Elementar"), 2);
    EXPECT_TRUE(dm->q_leistungen.fieldByName(QStringLiteral("ElementarVersicherung")).asBoolean());
    viewer.clear();
    ClearCalls();
    Put(dm->q_leistungen, {{"Ort", QStringLiteral("Hamburg")}});
    EXPECT_EQ(CallCount(QStringLiteral("GetKX24ZuersZone")), 1);
    EXPECT_EQ(viewer.messages, QStringList{QStringLiteral("Für diese Adresse konnte keine ZUERS-Zone ermittelt werden!")});
    EXPECT_EQ(ZoneOf("Tarifzone_Elementar"), 2);
    EXPECT_TRUE(dm->q_leistungen.fieldByName(QStringLiteral("ElementarVersicherung")).asBoolean());
    EXPECT_TRUE(viewer.resetElementar.isEmpty());
    // Restores the Cologne address for the next block. The street is still Frankenwerft, so the
    // address is again one in zone 3; the messages this causes are cleared below.
    Put(dm->q_leistungen, {{"PLZ", QStringLiteral("50667")}, {"Ort", QStringLiteral("Köln")}});

    // A town left empty: no request and no list of missing parts; the cover stays.
    viewer.clear();
    ClearCalls();
    Put(dm->q_leistungen, {{"Ort", QString()}});
    // With the town empty the address is incomplete, and the change of address ends quietly.
    // Compare the missing house number further down, where switching the cover on does name the
    // missing part.
    EXPECT_EQ(CallCount(QStringLiteral("GetKX24ZuersZone")), 0);
    EXPECT_TRUE(viewer.messages.isEmpty());
    EXPECT_TRUE(dm->q_leistungen.fieldByName(QStringLiteral("ElementarVersicherung")).asBoolean());
    // The cover is switched off here so that the next Put is a real change from false to true.
    Put(dm->q_leistungen, {{"Ort", QStringLiteral("Köln")}, {"ElementarVersicherung", false}});

    // Switching the cover on asks again and switches it off for zone 3.
    viewer.clear();
    Put(dm->q_leistungen, {{"ElementarVersicherung", true}});
    // This is the difference from the address change above: the same zone 3 leaves an existing
    // cover on, but it refuses a new one. The field falls back to false and the viewer gets one
    // reset with false.
    EXPECT_FALSE(dm->q_leistungen.fieldByName(QStringLiteral("ElementarVersicherung")).asBoolean());
    EXPECT_EQ(viewer.resetElementar, QList<bool>{false});
    // With the cover refused, its premium must be back at zero and not keep the amount of the
    // attempt.
    EXPECT_EQ(Val(dm->q_leistungen, "cElementarVersicherungBeitrag"), 0.0);

    // A missing house number: the list of missing parts, no request.
    Put(dm->q_leistungen, {{"Strasse", QStringLiteral("Hohe Straße")}, {"HNr", QString()}});
    // Changing the street and the house number may itself leave messages, so the viewer is cleared
    // only now, just before the switch under test.
    viewer.clear();
    ClearCalls();
    Put(dm->q_leistungen, {{"ElementarVersicherung", true}});
    EXPECT_EQ(viewer.messages, QStringList{QStringLiteral("* Bitte HNr erfassen")});
    EXPECT_EQ(CallCount(QStringLiteral("GetKX24ZuersZone")), 0);
    // Without a complete address no zone can be determined, so the cover must not remain switched
    // on.
    EXPECT_FALSE(dm->q_leistungen.fieldByName(QStringLiteral("ElementarVersicherung")).asBoolean());

    // An address without a zone, outside policy mode: the cover goes, the stored zone
    // stays as it was.
    Put(dm->q_leistungen, {{"HNr", QStringLiteral("500")}});
    viewer.clear();
    Put(dm->q_leistungen, {{"ElementarVersicherung", true}});
    EXPECT_EQ(viewer.messages, QStringList{QStringLiteral("Für diese Adresse konnte keine ZUERS-Zone ermittelt werden!")});
    EXPECT_FALSE(dm->q_leistungen.fieldByName(QStringLiteral("ElementarVersicherung")).asBoolean());
    // Still the 2 from Frankenwerft: a lookup that finds nothing does not empty the zone.
    EXPECT_EQ(ZoneOf("Tarifzone_Elementar"), 2);
}

// In policy mode an address without a zone is not refused outright: the user chooses between two
// zones and giving up. The number of the button decides, with 0 storing zone 0, 1 storing zone 1
// and 2 switching the cover off.
TEST_F(HausratServerTest, ZuersChoiceInPolicyMode)
{
    NeuerAntrag();
    dm->PolicierungActivated = true;
    Put(dm->q_leistungen, {{"HNr", QStringLiteral("500")}});   // no zone for this number
    // "Nein" stores nothing: the zone of the answer before stays.
    for (const auto& [antwort, zone, an] : {std::tuple{1, 1, true}, std::tuple{0, 0, true}, std::tuple{2, 0, false}}) {
        // The order of the answers matters. Answer 1 stores 1, answer 0 replaces it with 0, and
        // answer 2 must then still find that 0. With "Nein" first there would be no such earlier
        // choice to keep.
        SCOPED_TRACE(antwort);
        // Takes the cover back first, since the question comes up only when it is switched on.
        Put(dm->q_leistungen, {{"ElementarVersicherung", false}});
        viewer.clear();
        viewer.choiceAnswer = antwort;
        Put(dm->q_leistungen, {{"ElementarVersicherung", true}});
        // The next line reads the first choice, so exactly one must have been recorded.
        ASSERT_EQ(viewer.choices.size(), 1);
        // The text and the captions are compared character for character, including the order of
        // the line break characters and the leading space of the second caption.
        EXPECT_EQ(viewer.choices[0], QStringLiteral("Für diese Adresse konnte keine ZUERS-Zone ermittelt werden!\n\r"
                                                    "Möchten Sie mit dem Einschluss Elementar fortfahren?"));
        EXPECT_EQ(viewer.choiceCaptions,
                  (QStringList{QStringLiteral("Ja - Zone 1"), QStringLiteral(" Ja - Zone 2"), QStringLiteral("Nein")}));
        EXPECT_EQ(ZoneOf("Tarifzone_Elementar"), zone);
        EXPECT_EQ(dm->q_leistungen.fieldByName(QStringLiteral("ElementarVersicherung")).asBoolean(), an);
    }
}

// The zones are completed for a row that was filled without the field rules, as after a load. A
// zone that is already there has priority over the server's answer.
TEST_F(HausratServerTest, CorrectTarifzonenFillsOnlyMissingZones)
{
    NeuerAntrag();
    RawRow(dm->q_leistungen, {{QStringLiteral("PLZ"), QStringLiteral("20095")},
                              {QStringLiteral("Ort"), QStringLiteral("Hamburg")},
                              {QStringLiteral("Strasse"), QStringLiteral("Deichstraße")},
                              {QStringLiteral("HNr"), QStringLiteral("12")},
                              {QStringLiteral("Tarifzone_Fahrraddiebstahl"), 0}});
    // Works silently, unlike typing in a postcode: there is no wait display and no message, as the
    // two checks at the end show.
    dm->CorrectTarifzonen();
    EXPECT_EQ(ZoneOf("Tarifzone_Grundbeitrag"), 2);
    EXPECT_EQ(ZoneOf("Tarifzone_Fahrraddiebstahl"), 0);   // stored one stays
    // The stored 3 stands for ZÜRS zone 4. The completion does not judge whether this zone can be
    // insured; it only records it.
    EXPECT_EQ(ZoneOf("Tarifzone_Elementar"), 3);
    EXPECT_TRUE(wait.isEmpty());
    EXPECT_TRUE(viewer.messages.isEmpty());
}

// ---------------------------------------------------------------------------------------
// Transmission

TEST_F(HausratServerTest, SendAntragTransmitsAllFieldsInGermanForms)
{
    NeuerAntrag();
    // The first, second and last argument reappear as arguments 4, 5 and 6 of the logged call. The
    // result is the new id, and 0 means that nothing was sent or stored.
    const qint64 id = dm->SendAntragToServer(1, QStringLiteral("0123456789"), 0, false);
    ASSERT_GT(id, 0) << viewer.messages.join(u'|').toStdString();
    const QJsonArray args = Args(QStringLiteral("SendAntrag"));
    EXPECT_EQ(args.at(0).toInt(), 1);
    const QJsonObject antrag = ArgObject(args, 1);
    EXPECT_EQ(antrag.value(QStringLiteral("name")).toString(), QStringLiteral("Mustermann"));
    // Dates and numbers go out as German text, not as JSON numbers: 17 May 1980 becomes
    // "17.05.1980" and 80.6 square metres become "80,6". The receiving side has to read them in
    // the same form.
    EXPECT_EQ(antrag.value(QStringLiteral("geburtsdatum")).toString(), QStringLiteral("17.05.1980"));
    EXPECT_TRUE(antrag.value(QStringLiteral("GesamtsummeJahr")).toString().contains(u','));
    // An empty field is sent as an explicit null. A key that was left out would be undefined
    // instead, and this check would fail.
    EXPECT_TRUE(antrag.value(QStringLiteral("Referenznummer")).isNull());
    EXPECT_EQ(antrag.value(QStringLiteral("AbbuchungErsten")).type(), QJsonValue::Null);
    // A boolean stays a JSON boolean; comparing with QJsonValue(false) would fail for null or for
    // text.
    EXPECT_EQ(antrag.value(QStringLiteral("Beitragsabweichung")), QJsonValue(false));
    // Calculated and lookup texts are transmitted along with the stored fields, so the receiver
    // does not need the lookup lists to show them.
    EXPECT_EQ(antrag.value(QStringLiteral("ZahlartAnzeige")).toString(), QStringLiteral("SEPA Basislastschrift"));
    // No member number was entered, so the full number consists of the prefix alone.
    EXPECT_EQ(antrag.value(QStringLiteral("MitgliedsNrGesamt")).toString(), Txt(dm->q_antrag, "Mitgliedsprefix"));
    const QJsonArray leistung = args.at(2).toArray();
    // The benefits travel as an array even though there is a single row; the accesses below depend
    // on that row being there.
    ASSERT_EQ(leistung.size(), 1);
    EXPECT_EQ(leistung.at(0).toObject().value(QStringLiteral("Wohnflaeche")).toString(), QStringLiteral("80,6"));
    EXPECT_EQ(leistung.at(0).toObject().value(QStringLiteral("cImmobilienartAnzeige")).toString(), QStringLiteral("Wohnung"));
    EXPECT_EQ(args.at(4).toInt(), 1);
    EXPECT_EQ(args.at(5).toString(), QStringLiteral("0123456789"));
    EXPECT_EQ(args.at(6), QJsonValue(false));

    // What the server stored comes back into a second module field by field.
    Tdm_hausrattarif zweites(module.get());
    FakeViewer v2;
    // The viewer is attached before init, so a message raised while loading the lookups would be
    // caught by the check at the end.
    zweites.Viewer = &v2;
    zweites.init();
    // The starting value -1 proves that the load really writes the total, because the expected
    // result is 0.
    double total = -1;
    // LoadAntragFromServer leaves these flags to its caller. They must be set before the load,
    // since the values arriving are a stored record and not entries by a user, which would set off
    // rules and questions.
    zweites.IsLoading = true;
    zweites.IsCalculateValues = false;
    ASSERT_TRUE(zweites.LoadAntragFromServer(id, total));
    zweites.IsLoading = false;
    EXPECT_EQ(total, 0.0);   // no "Police" for an application
    // Compared as text, so dates and amounts also have to survive the way through their German
    // form and back. The list mixes entered values with ones the module worked out.
    for (const char* n : {"name", "vorname", "geburtsdatum", "vertragsbeginn", "Zahlweise", "GesamtsummeJahr",
                          "Erstbeitrag", "Mitgliedsprefix", "iban", "Vertragsende", "UeberweisungBis", "AntragDatum"})
        EXPECT_EQ(Txt(zweites.q_antrag, n), Txt(dm->q_antrag, n)) << n;
    // The premiums and the tariff zone are among these fields: the second module must show the
    // amounts of the first one.
    for (const char* n : {"Wohnflaeche", "cJahresbruttobeitrag", "cJahresnettobeitragHausrat", "Tarifzone_Grundbeitrag",
                          "Glasversicherung", "ElementarVersicherung", "Strasse", "JungeLeute"})
        EXPECT_EQ(Txt(zweites.q_leistungen, n), Txt(dm->q_leistungen, n)) << n;
    EXPECT_EQ(v2.einwilligungGefragt, 0);   // loading asks nothing
    EXPECT_TRUE(v2.messages.isEmpty()) << v2.messages.join(u'|').toStdString();
}

// Two kinds of failure, told apart by the beginning of the message. A refusal by the server shows
// its reason after "Fehler beim Upload", while an error of the call itself is reported as
// "Allgemeiner Fehler". The result is 0 in both cases.
TEST_F(HausratServerTest, RefusedTransmissionShowsTheServersReason)
{
    NeuerAntrag();
    Put(dm->q_antrag, {{"name", QString()}});
    EXPECT_EQ(dm->SendAntragToServer(1, QStringLiteral("0123456789"), 0, false), 0);
    EXPECT_EQ(viewer.messages,
              QStringList{QStringLiteral("Fehler beim Upload der Daten: Der Antrag enthält keinen Namen des Antragstellers.")});
    viewer.clear();
    Put(dm->q_antrag, {{"name", QStringLiteral("Mustermann")}});
    // Makes the next SendAntrag call fail with this text. The name is complete again, so the
    // injected error is the only reason left for a failure.
    AddFault(QStringLiteral("SendAntrag"), 1, QStringLiteral("error"), QStringLiteral("Datenbank gesperrt"));
    EXPECT_EQ(dm->SendAntragToServer(1, QStringLiteral("0123456789"), 0, false), 0);
    ASSERT_EQ(viewer.messages.size(), 1);
    // Only the beginning and the injected text are checked, because the wording between them
    // belongs to the error and is not fixed here.
    EXPECT_TRUE(viewer.messages[0].startsWith(QStringLiteral("Allgemeiner Fehler beim Upload der Daten: ")));
    EXPECT_TRUE(viewer.messages[0].contains(QStringLiteral("Datenbank gesperrt")));
}

// ---------------------------------------------------------------------------------------
// Policy-mode save

TEST_F(HausratServerTest, SaveAntragDecisionTable)
{
    // A contract on the server whose member number the server knows.
    NeuerAntrag();
    Makler(QStringLiteral("12345-67"));
    // The number has to be in the record before it is sent: the rows with "880001" rely on the
    // server finding it, and "990099" is the number it does not know.
    Put(dm->q_antrag, {{"Mitgliedsprefix", QStringLiteral("KX2025")}, {"MitgliedsNr", QStringLiteral("880001")}});
    const qint64 vertrag = dm->SendAntragToServer(2, QStringLiteral("0123456789"), 0, true);
    ASSERT_GT(vertrag, 0);

    // One row of the table: the two arguments of SaveAntrag, the state before the call, the
    // scripted answers, and the calls and values expected afterwards. For example, a new process
    // without an id, answered yes twice, asks about the number, sends SendAntrag linked to the
    // contract found and returns true.
    struct Case {
        const char* what;
        bool neu;
        bool istAntrag;
        bool mitId;             // CurAntragID set to the contract (else 0)
        const char* nummer;     // member number of the record
        QList<bool> antworten;  // answers to the questions, in order
        int fragen;             // questions asked
        bool exists;            // ExistsAntragForMitgliedsNr asked
        const char* gesendet;   // "SendAntrag", "SaveAntrag" or ""
        qint64 chain;           // chain id sent (-1: the contract)
        bool create;            // create flag of SaveAntrag
        bool ergebnis;
    } cases[] = {
        {"new process without id, known number, yes and yes", true, false, false, "880001", {true, true}, 2, true,
         "SendAntrag", -1, false, true},
        {"new process without id, known number, no", true, false, false, "880001", {false}, 1, true, "", 0, false, false},
        {"new process without id, known number, yes then no", true, false, false, "880001", {true, false}, 2, true, "", 0,
         false, false},
        {"no new process, with id", false, false, true, "880001", {}, 0, false, "SaveAntrag", 0, false, true},
        {"new process with id, not an application", true, false, true, "880001", {}, 0, false, "SaveAntrag", 0, true, true},
        {"new process with id as application, unknown number", true, true, true, "990099", {}, 0, true, "SaveAntrag", 0,
         false, true},
        {"new process with id as application, known number, yes", true, true, true, "880001", {true}, 1, true, "SaveAntrag",
         -1, true, true},
        {"without id, no", false, false, false, "880001", {false}, 1, false, "", 0, false, false},
    };
    // The rows share one server and one record, so contracts sent by earlier rows are still there
    // for the later ones. Number and id are therefore set anew at the start of each row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Put(dm->q_antrag, {{"MitgliedsNr", QString::fromLatin1(c.nummer)}});
        dm->CurAntragID = c.mitId ? vertrag : 0;
        // Asks the server directly which contract it finds for the number now. Earlier rows may
        // have added newer contracts with the same number, so the id is not assumed to be that of
        // the first one. This has to happen before ClearCalls, or the test's own request would be
        // counted.
        const qint64 gefunden =
            module->Server().ExistsAntragForMitgliedsNr(1, QStringLiteral("KX2025"), QString::fromLatin1(c.nummer));
        viewer.clear();
        // The scripted answers are used up in order, so a row with {true, false} agrees to the
        // first question and declines the second.
        viewer.answers.assign(c.antworten.begin(), c.antworten.end());
        ClearCalls();
        EXPECT_EQ(dm->SaveAntrag(c.neu, c.istAntrag), c.ergebnis) << viewer.messages.join(u'|').toStdString();
        // Counts the questions as well as the outcome: a save that asks too often would otherwise
        // pass as long as the answers led to the same result.
        EXPECT_EQ(viewer.questions.size(), c.fragen);
        EXPECT_EQ(CallCount(QStringLiteral("ExistsAntragForMitgliedsNr")), c.exists ? 1 : 0);
        if (c.exists) {
            const QJsonArray e = Args(QStringLiteral("ExistsAntragForMitgliedsNr"));
            EXPECT_EQ(e.at(0).toInt(), 1);
            EXPECT_EQ(e.at(1).toString(), QStringLiteral("KX2025"));
            EXPECT_EQ(e.at(2).toString(), QString::fromLatin1(c.nummer));
        }
        const QString gesendet = QString::fromLatin1(c.gesendet);
        // Both counts are checked in each row, so sending through the wrong call, or through both,
        // is noticed. An empty name expects neither.
        EXPECT_EQ(CallCount(QStringLiteral("SendAntrag")), gesendet == QLatin1String("SendAntrag") ? 1 : 0);
        EXPECT_EQ(CallCount(QStringLiteral("SaveAntrag")), gesendet == QLatin1String("SaveAntrag") ? 1 : 0);
        // The -1 in the table is only a mark for "the contract found" and is replaced here by its
        // id; 0 means that no link is sent.
        const qint64 chain = c.chain < 0 ? gefunden : c.chain;
        if (gesendet == QLatin1String("SendAntrag")) {
            const QJsonArray a = Args(gesendet);
            EXPECT_EQ(a.at(4).toInt(), 2);             // pUebermittlungsweg
            EXPECT_EQ(a.at(6), QJsonValue(true));      // pAlsVertrag
            EXPECT_EQ(a.at(7).toInteger(), chain);     // pVerkettungZuAntragID
            // SendAntrag creates a new contract, and the module has to continue with its id. Ids
            // grow, so it must lie above the first contract's.
            EXPECT_GT(dm->CurAntragID, vertrag);
        } else if (gesendet == QLatin1String("SaveAntrag")) {
            const QJsonArray a = Args(gesendet);
            EXPECT_EQ(a.at(1).toInteger(), vertrag);   // pAntragID
            EXPECT_EQ(a.at(5).toInteger(), chain);     // pVerkettungZuAntragID
            EXPECT_EQ(a.at(6), QJsonValue(c.create));  // pCreateNewAntragID
            // A save through SaveAntrag is followed by one entry of the last change and one
            // request for the status. The test after this one covers what happens when that status
            // cannot be fetched.
            EXPECT_EQ(CallCount(QStringLiteral("SaveAntragLastChanged")), 1);
            EXPECT_EQ(CallCount(QStringLiteral("GetAntragStatus")), 1);
            if (c.create)
                EXPECT_GT(dm->CurAntragID, vertrag);   // a new version got its own id
            else
                EXPECT_EQ(dm->CurAntragID, vertrag);
        } else {
            // A declined question ends the save without side effects: the current id is still the
            // one set before the call.
            EXPECT_EQ(dm->CurAntragID, c.mitId ? vertrag : 0);
        }
    }
}

// Three places where a save can fail, and what the caller is told. The result is false while
// nothing has been stored, but true once the server has saved, even if a later step fails.
TEST_F(HausratServerTest, SaveAntragFailures)
{
    NeuerAntrag();
    Makler(QStringLiteral("12345-67"));
    const qint64 id = dm->SendAntragToServer(2, QStringLiteral("0123456789"), 0, true);
    ASSERT_GT(id, 0);
    // With an id set and no new process, the save goes through SaveAntrag without a question, so
    // the injected faults hit the intended call.
    dm->CurAntragID = id;

    // The server refuses: nothing changes.
    AddFault(QStringLiteral("SaveAntrag"), 1, QStringLiteral("false"), QStringLiteral("gesperrt"));
    // The fault "false" lets the server answer with a refusal, whereas "error" further down breaks
    // the call. The 1 limits it to one call, which is why the next save succeeds.
    EXPECT_FALSE(dm->SaveAntrag(false, false));
    EXPECT_EQ(viewer.messages, QStringList{QStringLiteral("Der Antrag konnte nicht gespeichert werden!")});
    // After a refusal the module still points to the same contract, so the save can be tried
    // again.
    EXPECT_EQ(dm->CurAntragID, id);

    // Saved, but the status could not be fetched: a save, and said so.
    viewer.clear();
    AddFault(QStringLiteral("GetAntragStatus"), 1, QStringLiteral("error"), QStringLiteral("Zeitüberschreitung"));
    // The fault comes after the data was stored. Reporting false here would suggest that the
    // contract still had to be saved.
    EXPECT_TRUE(dm->SaveAntrag(false, false));
    ASSERT_EQ(viewer.messages.size(), 1);
    EXPECT_TRUE(viewer.messages[0].startsWith(QStringLiteral("Der Antrag wurde gespeichert")));
    EXPECT_FALSE(viewer.messages[0].startsWith(QStringLiteral("Fehler beim Upload")));

    // The transport fails before the save: an upload error and false.
    viewer.clear();
    AddFault(QStringLiteral("SaveAntrag"), 1, QStringLiteral("error"), QStringLiteral("Verbindung unterbrochen"));
    EXPECT_FALSE(dm->SaveAntrag(false, false));
    ASSERT_EQ(viewer.messages.size(), 1);
    EXPECT_TRUE(viewer.messages[0].startsWith(QStringLiteral("Fehler beim Upload der Daten: ")));
    // A failed save must not leave the record in an edit state, or the next change would start
    // from a half-finished one.
    EXPECT_EQ(dm->q_antrag.state(), TableState::Browse);
}

// ---------------------------------------------------------------------------------------
// Loads

TEST_F(HausratServerTest, DataOnlyLoadLeavesNoMixedData)
{
    NeuerAntrag();
    Makler(QStringLiteral("12345-67"));
    const qint64 id = dm->SendAntragToServer(2, QStringLiteral("0123456789"), 0, true);
    ASSERT_GT(id, 0);
    // Changed only in the module, not on the server. The load must bring back "Mustermann", which
    // shows that the local value was overwritten.
    Put(dm->q_antrag, {{"name", QStringLiteral("Vorheriger Kunde")}});

    ASSERT_TRUE(dm->LoadAntragDataOnly(id));
    EXPECT_EQ(dm->CurAntragID, id);
    EXPECT_EQ(Txt(dm->q_antrag, "name"), QStringLiteral("Mustermann"));
    // The broker data comes with the contract; it is a table of its own and has to be replaced
    // together with the other two.
    EXPECT_EQ(Txt(dm->Maklerdaten_Policierung, "VM_Nr"), QStringLiteral("12345-67"));
    // This load puts the flags and the controls back by itself, in contrast to
    // LoadAntragFromServer, where the caller does it.
    EXPECT_FALSE(dm->IsLoading);
    EXPECT_TRUE(dm->IsCalculateValues);
    EXPECT_FALSE(dm->q_antrag.controlsDisabled());

    // An id the server does not know: nothing of the earlier customer remains.
    EXPECT_FALSE(dm->LoadAntragDataOnly(id + 1000));
    // The id goes back to 0 together with the data. If it stayed, a later save would be directed
    // at the contract loaded before.
    EXPECT_EQ(dm->CurAntragID, 0);
    EXPECT_TRUE(dm->q_antrag.isEmpty());
    EXPECT_TRUE(dm->q_leistungen.isEmpty());
    EXPECT_TRUE(dm->Maklerdaten_Policierung.isEmpty());
    // The loading flag is taken back after a failed load as well; left on, it would outlast the
    // load it belongs to.
    EXPECT_FALSE(dm->IsLoading);

    // A contract: the stored total per instalment comes from "Police".
    double total = 0;
    // The data was emptied by the failed load, so the contract is fetched again, this time through
    // the call that hands back the total.
    dm->IsLoading = true;
    ASSERT_TRUE(dm->LoadAntragFromServer(id, total));
    dm->IsLoading = false;
    EXPECT_NEAR(total, Val(dm->q_antrag, "GesamtsummeZahlweise"), 1e-9);
    // The comparison above would also hold for two zeros, so the amount is checked separately.
    EXPECT_GT(total, 0);
}

// ---------------------------------------------------------------------------------------
// Numbers and checks

TEST_F(HausratServerTest, NewMemberNumberKeepsTheOldOneAsReference)
{
    NeuerAntrag();
    // Fixes the clock in 2027, a year different from the one in the old prefix, so that the change
    // of prefix can be seen.
    Clock::setSource([] { return Day(2027, 2, 3) + 0.5; });
    Put(dm->q_antrag, {{"Mitgliedsprefix", QStringLiteral("KX2025")}, {"MitgliedsNr", QStringLiteral("4711")}});
    ASSERT_TRUE(dm->Set_New_Mitgliedsnummer());
    // The clock is global, so the fixed time is taken away as soon as the number has been drawn;
    // it would otherwise apply to the code that follows.
    Clock::setSource({});
    EXPECT_EQ(Txt(dm->q_antrag, "Referenznummer"), QStringLiteral("KX20254711"));
    EXPECT_EQ(Txt(dm->q_antrag, "Mitgliedsprefix"), QStringLiteral("KX2027"));
    // The number itself depends on the server's counter, so the test only requires that there is
    // one and that it is not the old one.
    const QString neu = Txt(dm->q_antrag, "MitgliedsNr");
    EXPECT_FALSE(neu.isEmpty());
    EXPECT_NE(neu, QStringLiteral("4711"));
    EXPECT_EQ(Args(QStringLiteral("GetNextNK_Nummer")).at(0).toString(), QStringLiteral("MITGLIEDS_NR"));

    // The server gives no number: the contract keeps its own.
    AddFault(QStringLiteral("GetNextNK_Nummer"), 1, QStringLiteral("error"), QStringLiteral("Zähler gesperrt"));
    // The failure must not leave half a change. Had the reference been written first, it would now
    // be made of "KX2027" and the current number instead of still naming the old one.
    EXPECT_FALSE(dm->Set_New_Mitgliedsnummer());
    EXPECT_EQ(Txt(dm->q_antrag, "MitgliedsNr"), neu);
    EXPECT_EQ(Txt(dm->q_antrag, "Referenznummer"), QStringLiteral("KX20254711"));
    // Draws a new number as well, this time without the injected fault, and the prefix in the
    // record stays as it is.
    ASSERT_TRUE(dm->SetNewMitgliedNummer());
    EXPECT_NE(Txt(dm->q_antrag, "MitgliedsNr"), neu);
    EXPECT_EQ(Txt(dm->q_antrag, "Mitgliedsprefix"), QStringLiteral("KX2027"));
}

// The checks stop at the first problem and report only that one. Each step therefore repairs the
// defect before it and adds the next, which pins down both the messages and their order.
TEST_F(HausratServerTest, ChecksBeforeIssuingInOrder)
{
    NeuerAntrag();
    // The clerk's data lies in a table of the module. It gets a row now, so that its check does
    // not interfere until the end of the test, where the table is emptied.
    module->Sachbearbeiter.open();
    module->Sachbearbeiter.appendRowRaw({QStringLiteral("Sachbearbeiterin")});
    Put(dm->q_antrag, {{"Quelle", 1}});

    // A change to the record and the message it must lead to. An empty message means that the
    // check passes.
    struct Step {
        std::function<void()> setzen;
        QString meldung;
    };
    // The steps build on each other and cannot be reordered. A surname alone completes the
    // applicant, for instance: the fourth step sets no first name and already gets as far as the
    // SEPA date.
    const std::vector<Step> steps = {
        {[&] { Makler(QString()); }, QStringLiteral("Es ist keine VM-Nr. vorhanden!")},
        {[&] { Makler(QStringLiteral("00000-00"), QString()); }, QStringLiteral("Die VM-Nr. ist ungültig!")},
        {[&] { Makler(QStringLiteral("12345-67")); Put(dm->q_antrag, {{"name", QString()}, {"vorname", QString()}}); },
         QStringLiteral("Die Antragstellerdaten sind unvollständig!")},
        {[&] { Put(dm->q_antrag, {{"name", QStringLiteral("Muster")}, {"SEPA_Datum", QVariant()}}); },
         QStringLiteral("Es muss ein SEPA-Datum angegeben werden!")},
        {[&] { Put(dm->q_antrag, {{"SEPA_Datum", Day(2025, 3, 1)}, {"Quelle", 0}}); },
         QStringLiteral("Es muss eine Antragsquelle angegeben werden!")},
        {[&] { Put(dm->q_antrag, {{"Quelle", 1}, {"Adresse", QStringLiteral("Hohe Straße")}}); },
         QStringLiteral("Für den Antragsteller muss eine Hausnummer angegeben werden!")},
        {[&] {
             // Repairs the applicant's address, so that the missing house number of the insured
             // address is the next thing found.
             Put(dm->q_antrag, {{"Adresse", QStringLiteral("Hohe Straße 10")}});
             RawRow(dm->q_leistungen, {{QStringLiteral("HNr"), QString()}, {QStringLiteral("Tarifzone_Grundbeitrag"), 2}});
         },
         QStringLiteral("Für die Risikoanschrift muss eine Hausnummer angeben werden!")},
        {[&] {
             // The insured address is complete again; an end date of 1 March 2025 now lies before
             // the start of the contract.
             RawRow(dm->q_leistungen, {{QStringLiteral("HNr"), QStringLiteral("10")}});
             Put(dm->q_antrag, {{"VertragsendeManuell", Day(2025, 3, 1)}});
         },
         QStringLiteral("Das Vertragsende liegt vor dem Vertragsbeginn; Bitte prüfen!")},
        {[&] { Put(dm->q_antrag, {{"VertragsendeManuell", QVariant()}}); }, QString()},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        steps[i].setzen();
        // Cleared after the change, because the change itself may cause messages that do not
        // belong to the check.
        viewer.clear();
        const bool ok = dm->CheckPolicierungDaten();
        // Result and message have to agree: true without a message, false with exactly one.
        EXPECT_EQ(ok, steps[i].meldung.isEmpty());
        EXPECT_EQ(viewer.messages, steps[i].meldung.isEmpty() ? QStringList() : QStringList{steps[i].meldung});
    }
    // Incomplete broker data is a question; no stops.
    Put(dm->Maklerdaten_Policierung, {{"Name", QString()}, {"Firma", QString()}});
    viewer.clear();
    viewer.answers = {false};
    // Unlike the defects above, this one can be accepted by the user. The answer no ends the check
    // with false and without a message.
    EXPECT_FALSE(dm->CheckPolicierungDaten());
    EXPECT_EQ(viewer.questions, QStringList{QStringLiteral("Die Maklerdaten sind unvollständig. Trotzdem fortfahren?")});
    // Without a clerk's name.
    viewer.answers = {true};
    // With the broker question answered yes, the check goes on to the clerk's data, which is now
    // missing and cannot be waved through.
    module->Sachbearbeiter.emptyTable();
    viewer.clear();
    EXPECT_FALSE(dm->CheckPolicierungDaten());
    EXPECT_EQ(viewer.messages, QStringList{QStringLiteral("Die Sachbearbeiterdaten sind unvollständig!")});
}

// The check does more than confirm an address: it writes the server's spelling back into the
// record. The argument decides whether the insured address is checked with a request of its own.
TEST_F(HausratServerTest, AddressCheckCorrectsApplicantAndRiskAddress)
{
    NeuerAntrag();
    // Both addresses are given the same misspelling, so they still count as equal. The insured
    // street also contains the house number, while the separate field still holds "10".
    Put(dm->q_antrag, {{"Adresse", QStringLiteral("hohe straße 52")}, {"ort", QStringLiteral("köln")}});
    Put(dm->q_leistungen, {{"Ort", QStringLiteral("köln")}, {"Strasse", QStringLiteral("hohe straße 52")}});
    ClearCalls();
    ASSERT_TRUE(dm->CheckAdresse(true));
    // With true, only the applicant's address is sent, and the insured one is adjusted without a
    // second request.
    EXPECT_EQ(CallCount(QStringLiteral("CheckAdress")), 1);
    EXPECT_EQ(Txt(dm->q_antrag, "Adresse"), QStringLiteral("Hohe Straße 52"));
    EXPECT_EQ(Txt(dm->q_antrag, "ort"), QStringLiteral("Köln"));
    // The risk address was the applicant's: it follows the correction.
    EXPECT_EQ(Txt(dm->q_leistungen, "Strasse"), QStringLiteral("Hohe Straße"));
    EXPECT_EQ(Txt(dm->q_leistungen, "HNr"), QStringLiteral("52"));
    EXPECT_EQ(Txt(dm->q_leistungen, "Ort"), QStringLiteral("Köln"));
    // The controls have to be enabled again after the correction, or the display would no longer
    // follow the table.
    EXPECT_FALSE(dm->q_leistungen.controlsDisabled());

    // Both addresses; an unknown risk street is refused.
    dm->q_antrag.post();
    Put(dm->q_leistungen, {{"Strasse", QStringLiteral("Gibtsnichtweg")}});
    ClearCalls();
    EXPECT_FALSE(dm->CheckAdresse(false));
    // With false there are two requests, one for each address, even though the second one is
    // refused.
    EXPECT_EQ(CallCount(QStringLiteral("CheckAdress")), 2);
    // A refused address is left as it was typed, so the user can correct it.
    EXPECT_EQ(Txt(dm->q_leistungen, "Strasse"), QStringLiteral("Gibtsnichtweg"));
    Put(dm->q_leistungen, {{"Strasse", QStringLiteral("Frankenwerft")}, {"HNr", QStringLiteral("5")}});
    dm->q_antrag.post();
    // The street exists and has a house number, so both addresses pass and the result is true.
    EXPECT_TRUE(dm->CheckAdresse(false));
}

// Choosing this reason for issuing in policy mode empties the two dates that were entered before
// it.
TEST_F(HausratServerTest, IssueReasonInPolicyModeWithDueDates)
{
    NeuerAntrag();
    dm->PolicierungActivated = true;
    Put(dm->q_antrag, {{"AenderungAb", Day(2025, 6, 1)}, {"SEPA_Datum", Day(2025, 3, 1)}});
    // Entering the dates asks the server for the due dates. Only a minimum is required, since how
    // often it happens during the two entries does not matter here.
    EXPECT_GE(CallCount(QStringLiteral("GetFaelligkeiten")), 1);
    Put(dm->q_antrag, {{"Ausfertigungsgrund", 18}});
    EXPECT_TRUE(dm->q_antrag.fieldByName(QStringLiteral("AenderungAb")).isNull());
    EXPECT_TRUE(dm->q_antrag.fieldByName(QStringLiteral("SEPA_Datum")).isNull());
    // Emptying the dates inside the rule must not leave the record open for editing.
    EXPECT_EQ(dm->q_antrag.state(), TableState::Browse);
}

// When the instalment is too small, the payment frequency moves on until the amount suffices. In
// policy mode the user is told about it and the change is marked in the record.
TEST_F(HausratServerTest, FrequencyLimitInPolicyModeSaysSo)
{
    NeuerAntrag();
    // Keeps the amounts below from being replaced by calculated ones. They are chosen so that none
    // of the three instalments is enough.
    dm->IsCalculateValues = false;
    Put(dm->q_antrag, {{"GesamtsummeMonatlich", 1.45}, {"GesamtsummeVierteljahr", 4.36}, {"GesamtsummeHalbjahr", 4.9},
                       {"GesamtsummeZahlweise", 1.45}, {"Zahlweise", 4}});
    // Switched on only after the amounts are in, and the logs are cleared after it, so the message
    // and the request below come from the check alone.
    dm->PolicierungActivated = true;
    viewer.clear();
    ClearCalls();
    dm->CheckZahlweiseMindestbetrag();
    // The frequency goes from 4, whose instalment is the monthly 1.45, past the quarterly 4.36 and
    // the half-yearly 4.90 to 1, payment once a year.
    EXPECT_EQ(dm->q_antrag.fieldByName(QStringLiteral("Zahlweise")).asInteger(), 1);
    EXPECT_TRUE(dm->q_antrag.fieldByName(QStringLiteral("pol_abw_zahlweise")).asBoolean());
    EXPECT_EQ(viewer.messages, QStringList{QStringLiteral("Aufgrund des neuen Beitrags wurde die Zahlweise auf [Jährlich] angepasst!")});
    EXPECT_EQ(CallCount(QStringLiteral("GetFaelligkeiten")), 1);   // the new frequency's due dates
}

// ---------------------------------------------------------------------------------------
// A server with odd data: zones outside the records, and no tariff list for the product.

class HausratServerOdd : public HausratServer {
protected:
    static void SetUpTestSuite()
    {
        // The changes are made to a copy, so the demo data of the other suites stays as it is. The
        // copy has to be complete before the server starts, because the server gets its directory
        // at launch.
        data = std::make_unique<DemoDataCopy>();
        // A line holds the postcode, the basic zone and the bicycle zone. Stored one lower, 77777
        // would give -1 and 6, 77778 gives 5 and 3, and 12345 gives 4 and 4; the rate records
        // reach from 0 to 4.
        data->append(QStringLiteral("KX24_Tarifzonen"),
                     {QStringLiteral("77777;0;7"), QStringLiteral("77778;6;4"), QStringLiteral("12345;5;5")});
        // Three streets in the same town with the ZÜRS zones 0, 9 and 1. House number 3, used
        // below, lies between the 1 and the 50 of these lines.
        data->append(QStringLiteral("KX24_Zuerszonen"), {QStringLiteral("77777;Teststadt;Nullweg;1;50;0"),
                                                         QStringLiteral("77777;Teststadt;Neunweg;1;50;9"),
                                                         QStringLiteral("77777;Teststadt;Einsweg;1;50;1")});
        // Takes the tariff list of this product out of the lookups, which is enough to make the
        // whole loading of the lookups fail.
        data->removeLines(QStringLiteral("Nachschlagelisten"), QStringLiteral("1;6;Tarif_KX24"));
        TestServer::Options o;
        o.dataDir = data->path();
        LaunchServer(o);
    }
    static void TearDownTestSuite()
    {
        // The server works in the directory of the copy, so it is stopped before the copy is
        // released.
        StopServer();
        data.reset();
    }
    // Static because the suite's setup and teardown have no test object; inline so that it needs
    // no separate definition.
    static inline std::unique_ptr<DemoDataCopy> data;
};

TEST_F(HausratServerOdd, WithoutTheTariffListNothingIsPricedOrSent)
{
    // init could not take the lookups: said so, and no rates came.
    Tdm_hausrattarif frisch(module.get());
    // A fresh module with its own viewer is used, so that the messages of init itself can be
    // examined.
    FakeViewer v;
    frisch.Viewer = &v;
    frisch.init();
    EXPECT_EQ(v.messages, QStringList{QStringLiteral("Fehler beim Laden der Nachschlagewerte!")});
    // The id stays 0, so there is no tariff whose rates could be requested, and the first rate
    // record is not loaded.
    EXPECT_EQ(frisch.StandardTarifID, 0);
    EXPECT_TRUE(frisch.lut_Immobilienart.isEmpty());   // no list taken when one is missing
    EXPECT_FALSE(frisch.KXLeistungBeitragGeladen(0));
    frisch.initAntrag();
    frisch.initLeistungen();
    // The row has everything a premium needs apart from the rates: area, variant and basic zone.
    // The missing premium can then only come from the missing tariff.
    RawRow(frisch.q_leistungen, {{QStringLiteral("Wohnflaeche"), 80.0}, {QStringLiteral("Variante"), 2},
                                 {QStringLiteral("Tarifzone_Grundbeitrag"), 0}});
    frisch.RefreshAll();
    // Without rates the premium is null and not 0, which could be read as a free contract.
    EXPECT_TRUE(frisch.q_leistungen.fieldByName(QStringLiteral("cJahresbruttobeitrag")).isNull());
    ClearCalls();
    v.clear();
    Put(frisch.q_antrag, {{"name", QStringLiteral("Muster")}});
    // The module refuses before it contacts the server, as the count of 0 below shows, because it
    // would otherwise transmit an application without a premium.
    EXPECT_EQ(frisch.SendAntragToServer(1, QStringLiteral("0123456789"), 0, false), 0);
    EXPECT_EQ(CallCount(QStringLiteral("SendAntrag")), 0);
    ASSERT_EQ(v.messages.size(), 1);
    EXPECT_TRUE(v.messages[0].startsWith(QStringLiteral("Die Prämien konnten nicht geladen werden")));
}

// Basic and bicycle zones outside the records are refused and never stored; a ZÜRS zone
// is stored as answered and then prices no natural-hazard cover.
TEST_F(HausratServerOdd, ZoneAnswersOutsideTheRecords)
{
    ASSERT_TRUE(dm->LoadLeistungenBeitrag(Date(), 2));   // no standard tariff on this server
    dm->initAntrag();
    dm->initLeistungen();
    // Starting the application may cause messages of its own, so the viewer is cleared before the
    // first postcode.
    viewer.clear();
    Put(dm->q_leistungen, {{"PLZ", QStringLiteral("77777")}});
    // The fields were empty before and remain so: the answers 0 and 7 would be stored as -1 and 6,
    // and neither has a rate record.
    EXPECT_TRUE(dm->q_leistungen.fieldByName(QStringLiteral("Tarifzone_Grundbeitrag")).isNull());
    EXPECT_TRUE(dm->q_leistungen.fieldByName(QStringLiteral("Tarifzone_Fahrraddiebstahl")).isNull());
    // Both refusals are reported, the basic cover first, but the viewer is told only once to hide
    // the benefits.
    EXPECT_EQ(viewer.messages,
              (QStringList{QStringLiteral("Die Grundleistung ist in diesem Postleitzahlengebiet nicht versicherbar!"),
                           QStringLiteral("Fahrraddiebstahl ist in diesem Postleitzahlengebiet nicht versicherbar!")}));
    EXPECT_EQ(viewer.showLeistungen, QList<bool>{false});

    // Zones 5 and 5: the basic cover in zone 5, no bicycle theft.
    viewer.clear();
    Put(dm->q_leistungen, {{"PLZ", QStringLiteral("12345")}});
    // The basic cover accepts zone 5, stored as 4 in the last rate record. The bicycle cover
    // refuses the same number although a record exists, so the two limits differ.
    EXPECT_EQ(dm->q_leistungen.fieldByName(QStringLiteral("Tarifzone_Grundbeitrag")).asInteger(), 4);
    EXPECT_TRUE(dm->q_leistungen.fieldByName(QStringLiteral("Tarifzone_Fahrraddiebstahl")).isNull());
    EXPECT_EQ(viewer.messages,
              QStringList{QStringLiteral("Fahrraddiebstahl ist in diesem Postleitzahlengebiet nicht versicherbar!")});
    EXPECT_EQ(viewer.showLeistungen, QList<bool>{false});
    // Goes back to the postcode under which the test streets are listed. Its zones are refused
    // again, so the basic zone 4 from "12345" remains, and the premiums below are calculated with
    // it.
    Put(dm->q_leistungen, {{"PLZ", QStringLiteral("77777")}});

    Put(dm->q_leistungen, {{"Ort", QStringLiteral("Teststadt")}, {"HNr", QStringLiteral("3")}, {"Wohnflaeche", 80.0}});
    // Insured in ZÜRS zone 1, then moved to a street of zone 9: the zone is stored, the
    // cover stays on and costs nothing.
    Put(dm->q_leistungen, {{"Strasse", QStringLiteral("Einsweg")}, {"ElementarVersicherung", true}});
    // The blocks below need a cover that is really on; without it, the check that the cover stays
    // on would prove nothing.
    ASSERT_TRUE(dm->q_leistungen.fieldByName(QStringLiteral("ElementarVersicherung")).asBoolean());
    EXPECT_GT(Val(dm->q_leistungen, "cElementarVersicherungBeitrag"), 0);
    viewer.clear();
    Put(dm->q_leistungen, {{"Strasse", QStringLiteral("Neunweg")}});
    // Zone 9 is stored as 8, a value without a rate record. The cover's premium must become 0
    // instead of being read from beyond the last record.
    EXPECT_EQ(dm->q_leistungen.fieldByName(QStringLiteral("Tarifzone_Elementar")).asInteger(), 8);
    EXPECT_TRUE(dm->q_leistungen.fieldByName(QStringLiteral("ElementarVersicherung")).asBoolean());
    EXPECT_EQ(viewer.messages, QStringList{QStringLiteral("Der Elementarschaden ist für diese Adresse nicht versicherbar!")});
    EXPECT_EQ(Val(dm->q_leistungen, "cElementarVersicherungBeitrag"), 0.0);
    // Only the cover without a rate record drops out; the rest of the contract is still priced.
    EXPECT_GT(Val(dm->q_leistungen, "cGrundbeitrag"), 0);

    // Switching the cover on in these two streets also stores the zone as answered, -1 for 0 and 8
    // for 9, but takes the cover back, just as for zone 3 on the regular server.
    for (const auto& [strasse, zone] : {std::pair{"Nullweg", -1}, std::pair{"Neunweg", 8}}) {
        SCOPED_TRACE(strasse);
        // Street and cover are changed together with the cover off, so the Put after it is the
        // switch that asks for the zone.
        Put(dm->q_leistungen, {{"Strasse", QString::fromLatin1(strasse)}, {"ElementarVersicherung", false}});
        viewer.clear();
        Put(dm->q_leistungen, {{"ElementarVersicherung", true}});
        EXPECT_EQ(dm->q_leistungen.fieldByName(QStringLiteral("Tarifzone_Elementar")).asInteger(), zone);
        EXPECT_FALSE(dm->q_leistungen.fieldByName(QStringLiteral("ElementarVersicherung")).asBoolean());
        EXPECT_EQ(viewer.messages, QStringList{QStringLiteral("Der Elementarschaden ist für diese Adresse nicht versicherbar!")});
    }

    // After a load without zones: only answers with a record are taken.
    RawRow(dm->q_leistungen, {{QStringLiteral("PLZ"), QStringLiteral("77778")},
                              {QStringLiteral("Ort"), QStringLiteral("Teststadt")},
                              {QStringLiteral("Strasse"), QStringLiteral("Nullweg")},
                              {QStringLiteral("HNr"), QStringLiteral("3")},
                              {QStringLiteral("Wohnflaeche"), 80.0},
                              {QStringLiteral("Variante"), 2}});
    // For 77778 the basic zone 6 would be stored as 5 and is dropped, while the bicycle zone 4 is
    // stored as 3. The ZÜRS zone stays null, since the street was added under the postcode 77777
    // only.
    dm->CorrectTarifzonen();
    EXPECT_TRUE(dm->q_leistungen.fieldByName(QStringLiteral("Tarifzone_Grundbeitrag")).isNull());
    EXPECT_EQ(dm->q_leistungen.fieldByName(QStringLiteral("Tarifzone_Fahrraddiebstahl")).asInteger(), 3);
    EXPECT_TRUE(dm->q_leistungen.fieldByName(QStringLiteral("Tarifzone_Elementar")).isNull());
    dm->RefreshAll();   // nothing to index: no crash, no premium
    // Null again and not 0: without a basic zone there is no premium to state.
    EXPECT_TRUE(dm->q_leistungen.fieldByName(QStringLiteral("cJahresbruttobeitrag")).isNull());
}
