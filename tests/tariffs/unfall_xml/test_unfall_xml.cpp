// The contract XML: the whole file byte for byte for three persons (the second
// inactive), the content rules, the reason-dependent elements, the variant of each
// person, the file name, and the failures that write nothing and keep an old file.
#include "tariffs/unfall/unfall_fixture.h"
#include "support/testenv.h"

#include "platform/system/messages.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <ostream>
#include <sys/resource.h>

// googletest finds PrintTo through the namespace of the argument's type, so both overloads stand
// in the global namespace, where the Qt types live. Inside zl24::test they would not be found that
// way, and a failed comparison would show the strings in googletest's generic form instead of as
// readable text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(QStringLiteral(" | ")).toStdString() << ']'; }

namespace zl24::test {

namespace {

// A file that cannot be opened gives the same empty result as an empty file. A test that compares
// two results of this function must first make sure that one of them has content, otherwise two
// missing files count as equal.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Hidden and system files are listed too, so a temporary file left behind by a write shows up in
// the checks. Folders are not listed; a test that cares about them has to ask for them separately.
QStringList Files(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// The lines of a file written by the module (Windows-1252, CR LF).
QList<QByteArray> Lines(const QByteArray& bytes)
{
    // The text after the last line feed is one more piece, empty when the file ends with a line
    // break. "a\r\nb\r\n" splits into "a\r", "b\r" and "", and the empty piece is dropped so that
    // the count equals the number of lines.
    QList<QByteArray> l = bytes.split('\n');
    if (!l.isEmpty() && l.last().isEmpty())
        l.removeLast();
    // A line without a carriage return passes through unchanged, so the result does not show which
    // line ending a line had. The check of the line ends therefore has to work on the raw bytes.
    for (QByteArray& x : l)
        if (x.endsWith('\r'))
            x.chop(1);
    // An empty input gives an empty list, so callers have to guard an index before they use it.
    return l;
}

// The content of the first element of that name ("<name>...</name>"), or "<none>".
QByteArray Element(const QByteArray& bytes, const char* name)
{
    // The closing bracket is part of the pattern, so "name" does not match a longer element name
    // that begins the same way. For "<fax></fax>" the pattern lengths are 5 and 6 of 11 bytes,
    // which leaves an empty content.
    const QByteArray open = QByteArray("<") + name + ">";
    const QByteArray close = QByteArray("</") + name + ">";
    // The search stops at the first hit. For names that occur both in the contract part and in the
    // persons, such as "name" or "titel", that is the contract's element; to look at a person the
    // caller has to cut the bytes first.
    for (const QByteArray& l : Lines(bytes))
        if (l.startsWith(open) && l.endsWith(close))
            return l.mid(open.size(), l.size() - open.size() - close.size());
    // The marker keeps a missing element apart from one that is present but empty. It cannot be
    // mistaken for real content in these files, where "<" in a value is written as "&lt;".
    return "<none>";
}

}  // namespace

// Fixture for the export tests: SetUp supplies the lookup rows and the broker number, DreiPersonen
// supplies contract and persons, and the tests then change single values with Werte and call
// generateXml again. The parts build on each other, so a value changed in SetUp or DreiPersonen
// also changes the golden file, Datei() and most of the expected texts below.
class UnfallXml : public UnfallTest {
protected:
    void SetUp() override
    {
        // The base class has to run first because start and dm are used right after it. If the
        // folder check below fails, googletest skips the test body, so no test writes to an
        // invalid path.
        UnfallTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        MemTable& titel = start->lut_titel;
        // TitelID 1 in DreiPersonen resolves to this row, which gives "Dr." for the contract and
        // for the first person. The third person has no TitelID and gets an empty element.
        titel.appendRowRaw({1, QStringLiteral("Dr.")});
        MemTable& gruende = start->lut_Ausfertigungsgrund;
        gruende.append();
        gruende.fieldByName("ID").setValue(0);
        gruende.fieldByName("Bezeichnung").setValue(QStringLiteral("Erstausfertigung"));
        gruende.post();
        // The values are given by position, so their order must match the columns of the table.
        // The ampersand in the name tests the escaping, and the number "12" and its suffix "a"
        // come out joined as "12a". DreiPersonen refers to this row by the ID 7.
        dm->q_Risikotraeger.appendRowRaw({7, QStringLiteral("Versicherer AG & Co. KG"), QStringLiteral("Hauptstraße"),
                                          QStringLiteral("12"), QStringLiteral("a"), QStringLiteral("10115"),
                                          QStringLiteral("Berlin"), QStringLiteral("www.versicherer.example")});
        // The five entries get the same suffix, so an expected text such as "Normal (2024)" shows
        // that a suffix was added, but not from which entry it came.
        for (int g = 0; g < 5; ++g)
            dm->LeistungBeitrag[g].PostfixVariante = QStringLiteral(" (2024)");
        EnsureEditing(dm->Maklerdaten_Policierung);
        // This number is the last part of the file name. Datei() repeats it as a literal, so the
        // two have to be changed together.
        dm->Maklerdaten_Policierung.fieldByName("VM_Nr").setValue(QStringLiteral("12345-01"));
        dm->Maklerdaten_Policierung.post();
    }

    // Display texts fixed by the test, so that the file shows the writer's rules alone.
    void FesteAnzeigetexte()
    {
        // Replaces the module's own handler for the contract. Apart from the member number, which
        // is joined from prefix and number ("UV2B25" and "000123" give "UV2B25-000123"), the texts
        // are constants. They therefore do not follow the stored values: a test that changes an
        // amount in the table still sees the old display text in the file.
        dm->Formulardaten.onCalcFields = [](MemTable& t) {
            const auto set = [&t](const char* n, const QString& v) { t.fieldByName(QLatin1String(n)).setValue(v); };
            set("MitgliedsNrGesamt", t.fieldByName("Mitgliedsprefix").asString() + u'-' + t.fieldByName("MitgliedsNr").asString());
            set("GeschlechtAnzeige", QStringLiteral("Herr"));
            set("AntragsartAnzeige", QStringLiteral("Neuantrag"));
            set("BerufsstatusAnzeige", QStringLiteral("Angestellter"));
            set("GeburtsdatumAnzeige", QStringLiteral("01.05.1980"));
            set("ZahlartAnzeige", QStringLiteral("SEPA-Lastschrift"));
            set("ZahlweiseAnzeige", QStringLiteral("jährlich"));
            set("dynamisierungAnzeige", QStringLiteral("5 %"));
            set("VorversicherungAnzeige", QStringLiteral("ja"));
            set("VorversicherungVonAnzeige", QStringLiteral("Versicherungsnehmer"));
            set("TarifartAnzeige", QStringLiteral("Normaltarif"));
            set("BeitragsbefreieungArAnzeige", QStringLiteral("inklusive"));
            set("ErstbeitragAnzeige", QStringLiteral("1.234,56 EUR"));
            set("FolgebeitragAbAnzeige", QStringLiteral("01.03.2026"));
            set("ErstbeitragBisAnzeige", QStringLiteral("28.02.2026"));
            set("RatenzuschlagAnzeige", QStringLiteral("0,00 EUR"));
            set("BeitragZahlweiseAnzeige", QStringLiteral("150,50 EUR"));
            set("SteuerAnzeige", QStringLiteral("24,03 EUR"));
            set("BruttoZahlweiseAnzeige", QStringLiteral("150,50 EUR"));
            set("GesamtsummeZahlweiseAnzeige", QStringLiteral("150,50 EUR"));
            set("AusfertigungGebuehrAnzeige", QStringLiteral("2,50 EUR"));
            set("VorverNichtZahlungAnzeige", QStringLiteral("nein"));
            set("JahresbeitragrNetto", QStringLiteral("126,47 EUR"));
        };
        // The person texts cover the kinds of wording the writer converts: "vereinbart" and
        // "inklusive" become 1, "nicht gewünscht" becomes 0, "im Tarif nicht verfügbar" becomes an
        // empty element and "100.000 EUR" becomes 100000. The doubled pension is an exception, its
        // "nicht vereinbart" reaches the file as text. No text is set for the tripled pension, so
        // its element is empty.
        dm->Personendaten.onCalcFields = [](MemTable& t) {
            const auto set = [&t](const char* n, const QString& v) { t.fieldByName(QLatin1String(n)).setValue(v); };
            // Group and sex are the only values this handler reads from the row, so they are what
            // makes the display texts of two persons differ. With the yearly premium fixed at
            // "123,45 EUR", the third person shows 123.45 in one element and her stored 61.2 in
            // the other.
            const int g = t.fieldByName("gefahrengruppe").asInteger();
            set("gefahrengruppeAnzeige", g == 3 ? QStringLiteral("Kind") : QStringLiteral("A"));
            set("geschlechtAnzeige",
                t.fieldByName("geschlecht").asInteger() == 2 ? QStringLiteral("weiblich") : QStringLiteral("männlich"));
            set("progressionAnzeige", QStringLiteral("225 %"));
            set("grundinvaliditaetAnzeige", QStringLiteral("100.000 EUR"));
            set("verbessGliedertaxeAnzeige", QStringLiteral("XL"));
            set("vollinvaliditaetAnzeige", QStringLiteral("225.000 EUR"));
            set("SorglosPaketAnzeige", QStringLiteral("vereinbart"));
            set("MitwirkungsanteilAnzeige", QStringLiteral("100 %"));
            set("khtgAnzeige", QStringLiteral("nicht gewünscht"));
            set("uebergangsleistungAnzeige", QStringLiteral("im Tarif nicht verfügbar"));
            set("UnfalltodAnzeige", QStringLiteral("10.000 EUR"));
            set("unfallrenteAnzeige", QStringLiteral("500 EUR"));
            set("unfallrenteVerdopplungAnzeige", QStringLiteral("nicht vereinbart"));
            set("knochenbruchklauselAnzeige", QStringLiteral("vereinbart"));
            set("FamilienhilfeAnzeige", QStringLiteral("inklusive"));
            set("RehaManagementAnzeige", QStringLiteral("vereinbart"));
            set("AmbulanteHilfeleistungAnzeige", QStringLiteral("nicht gewünscht"));
            set("schulausfallgeldAnzeige", QStringLiteral("im Tarif nicht verfügbar"));
            set("OberschenkelhalsbruchAnzeige", QStringLiteral("im Tarif nicht verfügbar"));
            set("kosmetischeOperationenAnzeige", QStringLiteral("10.000 EUR"));
            set("einmalzahlungErkrankungAnzeige", QStringLiteral("5.000 EUR"));
            set("KurkostenbeihilfeAnzeige", QStringLiteral("500 EUR"));
            set("BergungskostenAnzeige", QStringLiteral("10.000 EUR"));
            set("BeitragsbefreieungArAnzeige", QStringLiteral("inklusive"));
            set("JahresbruttoAnzeige", QStringLiteral("123,45 EUR"));
        };
    }

    // Stored person values as the premium calculation and the window left them.
    void Werte(MemTable& t, std::initializer_list<std::pair<const char*, QVariant>> values)
    {
        // Both flags stay switched until after the post, so that storing the row happens under
        // them as well and not only the setting of the fields. Afterwards they get fixed values,
        // true and false, whatever they were before the call.
        dm->IsLoading = true;
        dm->IsCalculateValues = false;
        EnsureEditing(t);
        // The fields are set in the order of the list, on the current row of the table. An empty
        // QVariant() in the list clears the field; for telefon_mobil, for example, the file then
        // holds an element without content.
        for (const auto& [n, v] : values)
            t.fieldByName(QLatin1String(n)).setValue(v);
        t.post();
        dm->IsCalculateValues = true;
        dm->IsLoading = false;
    }

    void NeuePerson(std::initializer_list<std::pair<const char*, QVariant>> values)
    {
        // Werte writes to the current row, so this relies on AddPerson leaving the new person as
        // the current one. The values are stored in a second step to keep them as given.
        AddPerson({});
        Werte(dm->Personendaten, values);
    }

    // The application of the golden file.
    void DreiPersonen()
    {
        // The handlers are replaced before the first row is written, so that the rows below are
        // already stored with the fixed texts. Tests that have put in a handler of their own get
        // the fixed one back by calling DreiPersonen again.
        FesteAnzeigetexte();
        NeuePerson({{"gefahrengruppe", 1}, {"ZusatzpaketPremium", 0}, {"geschlecht", 1}, {"name", QStringLiteral("Müller")},
                    {"vorname", QStringLiteral("Jürgen")}, {"TitelID", 1}, {"Geburtsdatum", D(1980, 5, 1)},
                    {"taetigkeit", QStringLiteral("Angestellter")}, {"RehaManagementBetrag", 9.0},
                    {"BezugsrechtTod", QStringLiteral("Ehefrau")}, {"Jahresbrutto", 123.45}});
        // The inactive person stands in the middle on purpose: the file must leave it out and
        // still call the next one person3. At the end of the list, a writer that renumbers the
        // persons would not be noticed.
        NeuePerson({{"gefahrengruppe", 1}, {"ZusatzpaketPremium", 0}, {"name", QStringLiteral("Ausgeschieden")},
                    {"vorname", QStringLiteral("Otto")}, {"IstInaktiv", 1}, {"Jahresbrutto", 50.0}});
        // Differs from the first person in group, variant and sex, so a value taken from the wrong
        // row becomes visible. The amount for the rehabilitation management is empty here, which
        // must give an empty element and not 0.
        NeuePerson({{"gefahrengruppe", 3}, {"ZusatzpaketPremium", 3}, {"geschlecht", 2}, {"name", QStringLiteral("Müller")},
                    {"vorname", QStringLiteral("Lea-Marie")}, {"Geburtsdatum", D(2010, 8, 15)},
                    {"taetigkeit", QStringLiteral("Schülerin")}, {"RehaManagementBetrag", QVariant()},
                    {"BezugsrechtTod", QStringLiteral("entfällt")}, {"Jahresbrutto", 61.2}});
        // Several values are chosen for the writer's rules: "&" and "<alt>" need escaping, the
        // euro sign has no place in ISO-8859-1 and becomes &#8364;, and the remark holds a line
        // break and an amount that must stay as typed. AntragDatum is a sum of date and time and
        // comes out as "03.02.2025 09:05:00".
        Werte(dm->Formulardaten,
              {{"Mitgliedsprefix", QStringLiteral("UV2B25")},
               {"MitgliedsNr", QStringLiteral("000123")},
               {"Referenznummer", QStringLiteral("RN2B20-000099")},
               {"Status", 20},
               {"IstStornierung", 0},
               {"Ausfertigungsgrund", 0},
               {"iban", QStringLiteral("DE02120300000000202051")},
               {"bic", QStringLiteral("BYLADEM1001")},
               {"bank", QStringLiteral("Deutsche Kreditbank Berlin")},
               {"name", QStringLiteral("Müller & Söhne")},
               {"vorname", QStringLiteral("Jürgen")},
               {"TitelID", 1},
               {"Adresse", QStringLiteral("Hauptstraße 5")},
               {"plz", QStringLiteral("10115")},
               {"ort", QStringLiteral("Berlin")},
               {"email", QStringLiteral("j.mueller@example.org")},
               {"telefon", QStringLiteral("030 123456")},
               {"telefon_mobil", QVariant()},
               {"fax", QVariant()},
               {"AntragDatum", EncodeDate(2025, 2, 3) + EncodeTime(9, 5, 0)},
               {"AntragOrt", QStringLiteral("Berlin")},
               {"AntragVMNummer", QStringLiteral("12345-01")},
               {"kontoinhaber", QStringLiteral("Jürgen Müller")},
               {"vertragsbeginn", D(2025, 3, 1)},
               {"VertragsendeManuell", QVariant()},
               {"vertragsende", D(2026, 3, 1)},
               {"AenderungAb", QVariant()},
               {"VorversicherungGesellschaft", QStringLiteral("Alte Versicherung € AG")},
               {"GesamtsummeJahr", 150.5},
               {"GesamtsummeHalbjahr", 77.51},
               {"GesamtsummeVierteljahr", 39.38},
               {"GesamtsummeMonatlich", 13.3},
               {"Auftragsnummer", QStringLiteral("20250203-12345-01-0905")},
               {"Guthaben", 0.0},
               {"Vertragsart", QStringLiteral("Einzelvertrag")},
               {"Bemerkung", QStringLiteral("Erst- bzw. Änderungsbeitrag inkl. 2,50 EUR Gebühr\r\nZeile 2")},
               {"ErstbeitragManuell", 0.0},
               {"DynamikDatum", QVariant()},
               {"AusfertigungsgrundBemerkung", QStringLiteral("Kündigung nach § 38 VVG <alt>")},
               {"SEPA_Datum", D(2025, 2, 1)},
               {"AbbuchungTag", 1},
               {"IstPolicenversandPerEmail", 1},
               {"RisikotraegerID", 7}});
    }

    // Holds only for the values set by SetUp and DreiPersonen: member number, contract name and
    // broker number. Umlaut, spaces and "&" stay as they are in the name, while the XML content
    // escapes the "&". A test that changes one of the parts must find the file in another way.
    QString Datei() const { return dir.path() + QStringLiteral("/UV2B25-000123_Müller & Söhne_12345-01.xml"); }

    // googletest builds a new fixture object for each test, so every test starts with an empty
    // folder of its own, which is deleted with the object.
    QTemporaryDir dir;
    // Collects messages that are shown directly and not handed to the viewer. The tests check both
    // places, since a message can arrive in either one.
    RecordingPresenter direct;
};

TEST_F(UnfallXml, WholeFileForThreePersonsByteForByte)
{
    DreiPersonen();
    // The spaces around the path are part of the test: the folder has to be trimmed, or the file
    // would not be found in the folder itself.
    ASSERT_TRUE(dm->generateXml(QStringLiteral("  ") + dir.path() + QStringLiteral("  ")));
    EXPECT_TRUE(viewer.messages.isEmpty()) << viewer.messages.join(u'|').toStdString();
    EXPECT_EQ(Files(dir.path()), QStringList{QStringLiteral("UV2B25-000123_Müller & Söhne_12345-01.xml")});

    // Characters outside ASCII are written as single bytes, "\xFC" for "ü". A hex escape takes in
    // every hex digit that follows, which is why "\xDF" and "e" are separate literals. Amounts
    // from stored numbers have no padding (150.5, 0), those from display texts keep their
    // decimals: "1.234,56 EUR" becomes 1234.56 and "0,00 EUR" becomes 0.00. The order of the
    // elements is part of the expectation.
    const QList<QByteArray> erwartet = {
        R"(<?xml version="1.0" encoding="iso-8859-1" standalone="yes"?>)",
        "<antrag>",
        "<systemdaten>",
        "<mitgliedsnr>UV2B25-000123</mitgliedsnr>",
        "<referenznummer>RN2B20-000099</referenznummer>",
        "<sparte>030</sparte>",
        "<status>Vertrag</status>",
        "<iban>DE02120300000000202051</iban>",
        "<bic>BYLADEM1001</bic>",
        "<bank>Deutsche Kreditbank Berlin</bank>",
        "<name>M\xFCller &amp; S\xF6hne</name>",
        "<vorname>J\xFCrgen</vorname>",
        "<geschlecht>Herr</geschlecht>",
        "<titel>Dr.</titel>",
        "<adresse>Hauptstra\xDF" "e 5</adresse>",
        "<plz>10115</plz>",
        "<ort>Berlin</ort>",
        "<email>j.mueller@example.org</email>",
        "<telefon>030 123456</telefon>",
        "<mobil></mobil>",
        "<fax></fax>",
        "<antragsart>Neuantrag</antragsart>",
        "<berufsstatus>Angestellter</berufsstatus>",
        "<geburtsdatum>01.05.1980</geburtsdatum>",
        "<antragdatum>03.02.2025 09:05:00</antragdatum>",
        "<antragort>Berlin</antragort>",
        "<antragvmnummer>12345-01</antragvmnummer>",
        "<kontoinhaber>J\xFCrgen M\xFCller</kontoinhaber>",
        "<zahlart>SEPA-Lastschrift</zahlart>",
        "<vertragsbeginn>01.03.2025</vertragsbeginn>",
        "<vertragsende>01.03.2026</vertragsende>",
        "<vertragsendemanuell></vertragsendemanuell>",
        "<aenderungab></aenderungab>",
        "<zahlweise>j\xE4hrlich</zahlweise>",
        "<dynamisierung>5 %</dynamisierung>",
        "<vorversicherung>ja</vorversicherung>",
        "<vorversicherungvon>Versicherungsnehmer</vorversicherungvon>",
        "<vorversicherunggesellschaft>Alte Versicherung &#8364; AG</vorversicherunggesellschaft>",
        "<tarifart>Normaltarif</tarifart>",
        "<gesamtsummejahr>150.5</gesamtsummejahr>",
        "<gesamtsummehalbjahr>77.51</gesamtsummehalbjahr>",
        "<gesamtsummevierteljahr>39.38</gesamtsummevierteljahr>",
        "<gesamtsummemonatlich>13.3</gesamtsummemonatlich>",
        "<beitragsbefreiungarbeitslosigkeit>1</beitragsbefreiungarbeitslosigkeit>",
        "<auftragsnummer>20250203-12345-01-0905</auftragsnummer>",
        "<guthaben>0</guthaben>",
        "<vertragsart>Einzelvertrag</vertragsart>",
        "<erstbeitrag>1234.56</erstbeitrag>",
        // Free text keeps its " EUR", points and commas; its line break stays in the line.
        "<bemerkung>Erst- bzw. \xC4nderungsbeitrag inkl. 2,50 EUR Geb\xFChr&#13;&#10;Zeile 2</bemerkung>",
        "<ausfertigungsgrund>Erstausfertigung</ausfertigungsgrund>",
        "<folgebeitragab>01.03.2026</folgebeitragab>",
        "<erstbeitragbis>28.02.2026</erstbeitragbis>",
        "<ratenzuschlag>0.00</ratenzuschlag>",
        "<beitragzahlweise>150.50</beitragzahlweise>",
        "<steuer>24.03</steuer>",
        "<bruttozahlweise>150.50</bruttozahlweise>",
        "<gesamtsummezahlweise>150.50</gesamtsummezahlweise>",
        "<ausfertigunggebuehr>2.50</ausfertigunggebuehr>",
        "<erstbeitragmanuell>0</erstbeitragmanuell>",
        "<vorvernichtzahlung>nein</vorvernichtzahlung>",
        "<dynamikdatum></dynamikdatum>",
        "<ausfertigungsgrundbemerkung>K\xFCndigung nach \xA7 38 VVG &lt;alt&gt;</ausfertigungsgrundbemerkung>",
        "<sepa_datum>01.02.2025</sepa_datum>",
        "<jahresbeitragnetto>126.47</jahresbeitragnetto>",
        "<tagderabbuchung>1</tagderabbuchung>",
        "<vm_nummer_makler>12345-01</vm_nummer_makler>",
        "<versandtyp>email</versandtyp>",
        "<risikotraeger>Versicherer AG &amp; Co. KG</risikotraeger>",
        "<risikotraegerstrasse>Hauptstra\xDF" "e</risikotraegerstrasse>",
        "<risikotraegerhausnummer>12a</risikotraegerhausnummer>",
        "<risikotraegerplz>10115</risikotraegerplz>",
        "<risikotraegerort>Berlin</risikotraegerort>",
        "<risikotraegerhomepage>www.versicherer.example</risikotraegerhomepage>",
        "</systemdaten>",
        "<person1>",
        "<name>M\xFCller</name>",
        "<vorname>J\xFCrgen</vorname>",
        "<gefahrengruppe>A</gefahrengruppe>",
        "<geschlecht>m\xE4nnlich</geschlecht>",
        "<titel>Dr.</titel>",
        "<strasse></strasse>",
        "<plz></plz>",
        "<ort></ort>",
        "<geburtsdatum>01.05.1980</geburtsdatum>",
        "<taetigkeit>Angestellter</taetigkeit>",
        "<zusatzpaketpremiumanzeige>0</zusatzpaketpremiumanzeige>",
        "<variante>Normal (2024)</variante>",
        "<progression>225 %</progression>",
        "<grundinvaliditaet>100000</grundinvaliditaet>",
        "<verbessgliedertaxe>XL</verbessgliedertaxe>",
        "<vollinvaliditaet>225000</vollinvaliditaet>",
        "<sorglospaket>1</sorglospaket>",
        "<mitwirkungsanteil>100 %</mitwirkungsanteil>",
        "<khtg>0</khtg>",
        "<uebergangsleistung></uebergangsleistung>",
        "<unfalltod>10000</unfalltod>",
        "<unfallrente>500</unfallrente>",
        "<unfallrenteverdopplung>nicht vereinbart</unfallrenteverdopplung>",
        "<unfallrenteverdreifachung></unfallrenteverdreifachung>",
        "<knochenbruchklausel>1</knochenbruchklausel>",
        "<familienhilfe>1</familienhilfe>",
        "<rehamanagement>1</rehamanagement>",
        "<rehamanagementbetrag>9</rehamanagementbetrag>",
        "<ambulantehilfeleistung>0</ambulantehilfeleistung>",
        "<schulausfallgeld></schulausfallgeld>",
        "<oberschenkelhalsbruch></oberschenkelhalsbruch>",
        "<kosmetischeoperationen>10000</kosmetischeoperationen>",
        "<einmalzahlungerkrankung>5000</einmalzahlungerkrankung>",
        "<kurkostenbeihilfe>500</kurkostenbeihilfe>",
        "<bergungskosten>10000</bergungskosten>",
        "<beitragsbefreiungal>1</beitragsbefreiungal>",
        "<bezugsrechttod>Ehefrau</bezugsrechttod>",
        "<bezugsrechttodgeborenam></bezugsrechttodgeborenam>",
        "<jahresbrutto>123.45</jahresbrutto>",
        "<jahresbruttobetrag>123.45</jahresbruttobetrag>",
        "</person1>",
        "<person3>",
        "<name>M\xFCller</name>",
        "<vorname>Lea-Marie</vorname>",
        "<gefahrengruppe>Kind</gefahrengruppe>",
        "<geschlecht>weiblich</geschlecht>",
        "<titel></titel>",
        "<strasse></strasse>",
        "<plz></plz>",
        "<ort></ort>",
        "<geburtsdatum>15.08.2010</geburtsdatum>",
        "<taetigkeit>Sch\xFClerin</taetigkeit>",
        // Each person's own variant.
        "<zusatzpaketpremiumanzeige>3</zusatzpaketpremiumanzeige>",
        "<variante>Exclusiv (2024)</variante>",
        "<progression>225 %</progression>",
        "<grundinvaliditaet>100000</grundinvaliditaet>",
        "<verbessgliedertaxe>XL</verbessgliedertaxe>",
        "<vollinvaliditaet>225000</vollinvaliditaet>",
        "<sorglospaket>1</sorglospaket>",
        "<mitwirkungsanteil>100 %</mitwirkungsanteil>",
        "<khtg>0</khtg>",
        "<uebergangsleistung></uebergangsleistung>",
        "<unfalltod>10000</unfalltod>",
        "<unfallrente>500</unfallrente>",
        "<unfallrenteverdopplung>nicht vereinbart</unfallrenteverdopplung>",
        "<unfallrenteverdreifachung></unfallrenteverdreifachung>",
        "<knochenbruchklausel>1</knochenbruchklausel>",
        "<familienhilfe>1</familienhilfe>",
        "<rehamanagement>1</rehamanagement>",
        "<rehamanagementbetrag></rehamanagementbetrag>",
        "<ambulantehilfeleistung>0</ambulantehilfeleistung>",
        "<schulausfallgeld></schulausfallgeld>",
        "<oberschenkelhalsbruch></oberschenkelhalsbruch>",
        "<kosmetischeoperationen>10000</kosmetischeoperationen>",
        "<einmalzahlungerkrankung>5000</einmalzahlungerkrankung>",
        "<kurkostenbeihilfe>500</kurkostenbeihilfe>",
        "<bergungskosten>10000</bergungskosten>",
        "<beitragsbefreiungal>1</beitragsbefreiungal>",
        "<bezugsrechttod>entf\xE4llt</bezugsrechttod>",
        "<bezugsrechttodgeborenam></bezugsrechttodgeborenam>",
        "<jahresbrutto>123.45</jahresbrutto>",
        "<jahresbruttobetrag>61.2</jahresbruttobetrag>",
        "</person3>",
        "</antrag>",
    };
    // The last line gets its CR LF as well, so the file has to end with a line break after
    // "</antrag>".
    QByteArray expected;
    for (const QByteArray& l : erwartet)
        expected += l + "\r\n";

    const QByteArray actual = ReadAll(Datei());
    // Line by line first for a readable difference, then the bytes as a whole.
    const QList<QByteArray> got = Lines(actual);
    // The loop runs only as far as the shorter list, which keeps both indexes valid; the
    // comparison of the sizes after it catches missing or extra lines. Each line is compared as
    // hex and text together, so that a wrong byte for an umlaut can be read from the message. The
    // assertion ends the test at the first difference.
    for (int i = 0; i < std::min(got.size(), erwartet.size()); ++i)
        ASSERT_EQ(got[i].toHex(' ').toStdString() + " " + got[i].toStdString(),
                  erwartet[i].toHex(' ').toStdString() + " " + erwartet[i].toStdString())
            << "line " << i + 1;
    EXPECT_EQ(got.size(), erwartet.size());
    EXPECT_EQ(actual, expected);
    // A byte order mark would already fail the comparison above. This check names the cause, as
    // does the next one for a line feed without a carriage return.
    EXPECT_FALSE(actual.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(actual.count("\r\n"), actual.count("\n")) << "every line ends with CR LF";
    // The tables stay where the user had them.
    EXPECT_EQ(dm->Personendaten.recNo(), 3);
}

// The reasons 12 to 16 add two elements for the end of the contract. The cases include the
// neighbours 11 and 17, so that a range shifted by one is noticed on either side.
TEST_F(UnfallXml, EndOfContractElementsFollowTheIssueReason)
{
    DreiPersonen();
    struct Case {
        int grund;
        const char* abgangsdatum;
        const char* abgangsgrund;
    };
    // For 12 to 15 the date is the stored end of the contract, 01.03.2026. Reason 16, the
    // withdrawal, uses its beginning, 01.03.2025. "\xA7" and "38" are separate literals because 3
    // and 8 are hex digits and would become part of the escape.
    const Case cases[] = {
        {0, "<none>", "<none>"},
        {11, "<none>", "<none>"},
        {12, "01.03.2026", "K\xFCndigung VU zum Ablauf"},
        {13, "01.03.2026", "K\xFCndigung VN zum Ablauf"},
        {14, "01.03.2026", "K\xFCndigung VU mangels Beitragszahlung (Erstbeitrag)"},
        {15, "01.03.2026", "K\xFCndigung VU mangels Beitragszahlung (Folgebeitrag \xA7" "38 VVG)"},
        {16, "01.03.2025", "Widerruf des VN ab Beginn"},
        {17, "<none>", "<none>"},
    };
    for (const Case& c : cases) {
        // Only the reason changes between the passes. The parts of the file name stay the same, so
        // each pass replaces the file of the one before, and Datei() stays valid.
        Werte(dm->Formulardaten, {{"Ausfertigungsgrund", c.grund}});
        ASSERT_TRUE(dm->generateXml(dir.path())) << c.grund;
        const QByteArray bytes = ReadAll(Datei());
        EXPECT_EQ(Element(bytes, "abgangsdatum"), QByteArray(c.abgangsdatum)) << c.grund;
        EXPECT_EQ(Element(bytes, "abgangsgrund"), QByteArray(c.abgangsgrund)) << c.grund;
        // Both stand between the status and the IBAN.
        const QList<QByteArray> l = Lines(bytes);
        // If the status line were missing, indexOf would give -1 and the line looked at would be
        // the XML declaration, which matches neither prefix, so the check fails as it should.
        // value() also returns an empty line instead of reading past the end.
        const int status = int(l.indexOf("<status>Vertrag</status>"));
        EXPECT_TRUE(l.value(status + 1).startsWith(c.abgangsdatum[0] == '<' ? "<iban>" : "<abgangsdatum>")) << c.grund;
    }
}

TEST_F(UnfallXml, StatusAndDispatchConstants)
{
    DreiPersonen();
    struct Case {
        int status;
        int storno;
        int email;
        const char* statusText;
        const char* versand;
    };
    // A cancellation takes precedence over the status: 20 alone gives "Vertrag", 20 with the mark
    // gives "Storniert". For the dispatch only 1 means email; both 0 and 2 lead to "post".
    const Case cases[] = {
        {0, 0, 1, "Antrag", "email"},
        {10, 0, 2, "Antrag", "post"},
        {20, 0, 0, "Vertrag", "post"},
        {20, 1, 1, "Storniert", "email"},
    };
    for (const Case& c : cases) {
        Werte(dm->Formulardaten, {{"Status", c.status}, {"IstStornierung", c.storno}, {"IstPolicenversandPerEmail", c.email}});
        ASSERT_TRUE(dm->generateXml(dir.path()));
        const QByteArray bytes = ReadAll(Datei());
        EXPECT_EQ(Element(bytes, "status"), QByteArray(c.statusText)) << c.status << " " << c.storno;
        EXPECT_EQ(Element(bytes, "versandtyp"), QByteArray(c.versand)) << c.email;
    }
}

TEST_F(UnfallXml, VariantCodeAndTextOfEachPerson)
{
    DreiPersonen();
    struct Case {
        int gruppe;
        int variante;
        const char* code;   // "<none>": no element
        const char* text;
    };
    // In the groups 1 to 3 the code is the variant itself. Groups 4 and 5 have fixed codes and
    // texts without the suffix, so group 4 with variant 3 gives 5 and "ZLA". Variant 9 has no code
    // element, and its text is the suffix alone. Group 0 has the name without the suffix. In
    // "Premium (2017) (2024)" the first year belongs to the name and the second is the suffix.
    const Case cases[] = {
        {1, 0, "0", "Normal (2024)"},     {2, 1, "1", "Premium (2017) (2024)"}, {3, 2, "2", "Standard (2024)"},
        {1, 3, "3", "Exclusiv (2024)"},   {1, 4, "4", "Premium (2024)"},        {4, 3, "5", "ZLA"},
        {5, 0, "6", "ZLB"},               {1, 9, "<none>", " (2024)"},          {0, 2, "2", "Standard"},
    };
    MemTable& p = dm->Personendaten;
    for (const Case& c : cases) {
        // Werte changes the current row, and DreiPersonen leaves the third person current. Without
        // this step the first pass would change the wrong person.
        p.first();
        Werte(p, {{"gefahrengruppe", c.gruppe}, {"ZusatzpaketPremium", c.variante}});
        ASSERT_TRUE(dm->generateXml(dir.path()));
        const QByteArray bytes = ReadAll(Datei());
        // Cutting before the end of person1 matters for the case without a code element: a search
        // through the whole file would go on to the third person and find her 3.
        const QByteArray person1 = bytes.left(bytes.indexOf("</person1>"));
        EXPECT_EQ(Element(person1, "zusatzpaketpremiumanzeige"), QByteArray(c.code)) << c.gruppe << "/" << c.variante;
        EXPECT_EQ(Element(person1, "variante"), QByteArray(c.text)) << c.gruppe << "/" << c.variante;
        // The third person keeps its own variant whatever the first one has.
        const QList<QByteArray> l = Lines(bytes);
        // The assertion stops the test when the line is not found, because the index would then be
        // -1 and the search below would not start at the third person.
        const int person3 = int(l.indexOf("<person3>"));
        ASSERT_GT(person3, 0);
        EXPECT_TRUE(l.mid(person3).contains("<variante>Exclusiv (2024)</variante>")) << c.gruppe << "/" << c.variante;
    }
}

// Every part of the name made safe as for household and liability: what could leave the
// folder, what Windows refuses, control characters (C1 too) and bidirectional formatting.
TEST_F(UnfallXml, FileNameIsBuiltFromSafeParts)
{
    const QChar nel(0x0085), csi(0x009B), rlo(0x202E), lri(0x2066);
    // Each character that is not allowed becomes one underscore, and neighbours are not merged:
    // '?' and '"' give "__". Dots stay, so "../.." becomes ".._..", which is harmless as part of a
    // longer name without separators. In the last case the override character would make "fdp.exe"
    // appear reversed on screen.
    const struct {
        QString prefix, nummer, name, vmNr, datei;
    } cases[] = {
        {QStringLiteral("../.."), QStringLiteral("/etc/x"), QStringLiteral("a/b\\c:d*e?\"f<g>h|i"), QStringLiteral("..\\..\\x"),
         QStringLiteral(".._..-_etc_x_a_b_c_d_e__f_g_h_i_.._.._x.xml")},
        {QStringLiteral("UV") + lri + QStringLiteral("2B25"), QStringLiteral("000123") + nel,
         QStringLiteral("Müller") + nel + QStringLiteral("Schmidt") + csi + QStringLiteral("31m"),
         QStringLiteral("12345") + rlo + QStringLiteral("10-"),
         QStringLiteral("UV_2B25-000123__Müller_Schmidt_31m_12345_10-.xml")},
        {QStringLiteral("UV2B25"), QStringLiteral("000123"), QStringLiteral("Rechnung") + rlo + QStringLiteral("fdp.exe") + lri,
         QStringLiteral("12345-01") + QChar(0x2069), QStringLiteral("UV2B25-000123_Rechnung_fdp.exe__12345-01_.xml")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.datei.toStdString());
        // removeRecursively also deletes the folder itself, so it has to be created again. Without
        // the clearing, the files of earlier cases, which have other names, would be in the list
        // as well.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        // Sets the contract back to its usual values before the parts of this case replace some of
        // them. The broker number is not among these values, so each case has to set its own.
        DreiPersonen();
        Werte(dm->Formulardaten, {{"Mitgliedsprefix", c.prefix}, {"MitgliedsNr", c.nummer}, {"name", c.name}});
        Werte(dm->Maklerdaten_Policierung, {{"VM_Nr", c.vmNr}});
        ASSERT_TRUE(dm->generateXml(dir.path())) << viewer.messages.join(u'|').toStdString();
        EXPECT_EQ(Files(dir.path()), QStringList{c.datei});
        // Files() does not list folders. This check makes sure that a slash in one of the parts
        // has not led to a subfolder.
        EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    }
}

TEST_F(UnfallXml, RefusesWhatWouldGiveAWrongFile)
{
    DreiPersonen();
    // Without a member number files of different contracts would replace each other.
    Werte(dm->Formulardaten, {{"Mitgliedsprefix", QString()}, {"MitgliedsNr", QStringLiteral("  ")}});
    // The fixed handler would join the empty prefix and the blank number to a text with a hyphen,
    // which is not blank. This one gives a single space, so the test also shows that a number made
    // of spaces counts as missing.
    dm->Formulardaten.onCalcFields = [](MemTable& t) { t.fieldByName("MitgliedsNrGesamt").setValue(QStringLiteral(" ")); };
    EXPECT_FALSE(dm->generateXml(dir.path()));
    EXPECT_EQ(viewer.messages,
              QStringList{QStringLiteral("Fehler beim Erstellen der XML-Datei: Der Vertrag hat keine Mitgliedsnummer.")});
    EXPECT_TRUE(Files(dir.path()).isEmpty());

    // An insurer the lookup does not know is an error, not the first insurer.
    DreiPersonen();
    // The comparison below covers the complete list of messages, so the one from the first half
    // has to go.
    viewer.messages.clear();
    // With 7 and 8 in the table, the unknown 9 cannot be blamed on an empty lookup. The row holds
    // only ID and name, and the export further down still succeeds with the other columns left
    // out.
    dm->q_Risikotraeger.appendRowRaw({8, QStringLiteral("Andere AG")});
    Werte(dm->Formulardaten, {{"RisikotraegerID", 9}});
    EXPECT_FALSE(dm->generateXml(dir.path()));
    EXPECT_EQ(viewer.messages,
              QStringList{QStringLiteral("Fehler beim Erstellen der XML-Datei: Der Risikoträger 9 ist nicht bekannt.")});
    EXPECT_TRUE(Files(dir.path()).isEmpty());
    // The insurer 8 is not the first row, so its name in the file shows that the row is found by
    // its ID. The same contract failed just before with 9, which leaves the ID as the only cause
    // of the refusal.
    Werte(dm->Formulardaten, {{"RisikotraegerID", 8}});
    EXPECT_TRUE(dm->generateXml(dir.path()));
    EXPECT_EQ(Element(ReadAll(Datei()), "risikotraeger"), QByteArray("Andere AG"));
}

TEST_F(UnfallXml, EmptyFolderWritesNothingAndSaysNothing)
{
    DreiPersonen();
    // Spaces count as no folder at all. The call returns false as after an error, but without a
    // message in either place, so a caller cannot conclude from false alone that the user has been
    // told something.
    EXPECT_FALSE(dm->generateXml(QStringLiteral("   ")));
    EXPECT_TRUE(viewer.messages.isEmpty());
    EXPECT_TRUE(direct.texts().isEmpty());
    EXPECT_TRUE(Files(dir.path()).isEmpty());
}

TEST_F(UnfallXml, MissingFolderIsReportedToTheCaller)
{
    DreiPersonen();
    // The folder is not created on demand; a path that does not exist is an error with a message,
    // unlike the blank path.
    EXPECT_FALSE(dm->generateXml(dir.path() + QStringLiteral("/fehlt")));
    // An assertion and not an expectation, because the next line reads the first message and must
    // not do so on an empty list.
    ASSERT_EQ(viewer.messages.size(), 1);
    EXPECT_TRUE(viewer.messages[0].startsWith(QStringLiteral("Fehler beim Erstellen der XML-Datei: "))) << viewer.messages[0].toStdString();
    // While the window shows no messages, the error is shown directly.
    dm->ShowMessages = false;
    EXPECT_FALSE(dm->generateXml(dir.path() + QStringLiteral("/fehlt")));
    // The count stays at 1 from the first call, so the second error went only to the direct
    // display and was not reported twice.
    EXPECT_EQ(viewer.messages.size(), 1);
    EXPECT_EQ(direct.texts().size(), 1);
}

TEST_F(UnfallXml, FailedWriteKeepsTheOldFile)
{
    DreiPersonen();
    ASSERT_TRUE(dm->generateXml(dir.path()));
    const QByteArray alt = ReadAll(Datei());
    // Rules out that the later comparison passes with two empty results, and makes sure that the
    // file is longer than the 512 bytes allowed below, so that the second write really has to
    // fail.
    ASSERT_GT(alt.size(), 1000);

    // The next file cannot be written past its first bytes (as on a full share).
    Werte(dm->Formulardaten, {{"GesamtsummeJahr", 999.99}});
    // Starts as true, so that the check after the block can only pass if generateXml itself has
    // returned false.
    bool ok = true;
    {
        // The limit lasts as long as this object, so the block ends it before the results are read
        // and checked. The changed yearly sum makes the new content differ from the old; otherwise
        // a replaced file could not be told from a kept one.
        zl24::test::FileSizeLimit limit(512);
        ASSERT_TRUE(limit.active());
        ok = dm->generateXml(dir.path());
    }

    EXPECT_FALSE(ok);
    ASSERT_EQ(viewer.messages.size(), 1);
    EXPECT_TRUE(viewer.messages[0].startsWith(QStringLiteral("Fehler beim Erstellen der XML-Datei: ")));
    // The text has to name the cause reported by the system. The comparison ends at "(nur ", so
    // what follows in the brackets is left open.
    EXPECT_TRUE(viewer.messages[0].contains(QStringLiteral(": Die Datei ist größer, als das System erlaubt. (nur "))) << viewer.messages[0].toStdString();
    EXPECT_EQ(ReadAll(Datei()), alt);
    // Since Files() includes hidden files, this also shows that no partly written file stays
    // beside the old one.
    EXPECT_EQ(Files(dir.path()).size(), 1) << Files(dir.path()).join(u'|').toStdString();
}

TEST_F(UnfallXml, WithTheModulesOwnDisplayTexts)
{
    // The module's own rules fill the display texts: every field the entries name exists.
    Antrag({{"Mitgliedsprefix", QStringLiteral("UV2B25")}, {"MitgliedsNr", QStringLiteral("000123")},
            {"name", QStringLiteral("Müller")}, {"vorname", QStringLiteral("Jürgen")}, {"RisikotraegerID", 7},
            {"GesamtsummeJahr", 150.5}, {"Bemerkung", QStringLiteral("Beitrag 1.234,50 EUR")}});
    // The last argument is the variant: 3 is what the code and the text "Exclusiv" below are
    // checked against. Only a few values are set here, so the export also has to cope with fields
    // that were left empty.
    AddPerson({{"Geburtsdatum", D(1980, 5, 1)}, {"grundinvaliditaet", 100}, {"unfalltod", 10}}, 3);
    ASSERT_TRUE(dm->generateXml(dir.path())) << viewer.messages.join(u'|').toStdString();
    // The name is taken from the folder and not from Datei(), because the contract has a different
    // name here. With no file in the folder, value(0) is empty, nothing can be read, and the next
    // check fails.
    const QByteArray bytes = ReadAll(QDir(dir.path()).filePath(Files(dir.path()).value(0)));
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"yes\"?>\r\n<antrag>\r\n"));
    // With a single person, the file has to close right after person1, so this also shows that no
    // further person was written.
    EXPECT_TRUE(bytes.endsWith("</person1>\r\n</antrag>\r\n"));
    EXPECT_EQ(Element(bytes, "bemerkung"), QByteArray("Beitrag 1.234,50 EUR"));
    EXPECT_EQ(Element(bytes, "variante"), QByteArray("Exclusiv (2024)"));
    EXPECT_EQ(Element(bytes, "zusatzpaketpremiumanzeige"), QByteArray("3"));
    // The amount comes from the module's own display text, so only its form is checked: the
    // currency and the decimal comma must be gone, as they are with the fixed texts. The remark
    // above keeps both, because it is free text.
    const QByteArray tod = Element(bytes, "unfalltod");
    EXPECT_FALSE(tod.contains(" EUR")) << tod.toStdString();
    EXPECT_FALSE(tod.contains(',')) << tod.toStdString();
}

}  // namespace zl24::test
