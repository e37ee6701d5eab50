// The household contract XML: element tables for a set of records, the ISO-8859-1 bytes,
// the file name made safe, and failures that reach the caller.
#include "hausrat_fixture.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <csignal>
#include <sys/resource.h>

using namespace zl24;
using namespace zl24::test;

namespace {

// The element texts of the file: "block/element" -> text, and the element names in order.
struct Parsed {
    // A key met twice keeps only its last text, while the two name lists below keep both entries.
    // A doubled element therefore shows up in the size and order checks, not here.
    QMap<QString, QString> werte;
    QStringList system;
    // Takes the children of every block other than "systemdaten", so a misspelt or additional
    // block would surface as extra names in this list.
    QStringList objekt;
    QString encoding;
    QString version;
    QString root;
};

// Walks the token stream with pfad as the stack of open elements. Only depth three is recorded:
// with pfad at antrag, systemdaten, iban the text goes under "systemdaten/iban". This relies on
// the flat shape root, block, element. A child element inside a value makes readElementText raise
// a reader error, which the check at the end turns into a test failure.
Parsed Parse(const QByteArray& bytes)
{
    Parsed p;
    QXmlStreamReader r(bytes);
    QStringList pfad;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartDocument()) {
            p.encoding = r.documentEncoding().toString();
            p.version = r.documentVersion().toString();
        } else if (r.isStartElement()) {
            pfad << r.name().toString();
            if (pfad.size() == 1)
                p.root = pfad[0];
            if (pfad.size() == 3) {
                const QString block = pfad[1];
                const QString name = pfad[2];
                (block == QLatin1String("systemdaten") ? p.system : p.objekt) << name;
                // readElementText reads on past the closing tag, so the loop gets no end token for
                // this element. Its name must be popped here; otherwise the next sibling would sit
                // at depth four and go unrecorded.
                p.werte.insert(block + u'/' + name, r.readElementText());
                pfad.removeLast();
            }
        } else if (r.isEndElement()) {
            // Reached for the blocks and the root; value elements have already been popped above.
            pfad.removeLast();
        }
    }
    // The loop stops on an error as well as at the end of the document, so p may be partial.
    // EXPECT is used because ASSERT cannot leave a function that returns a value. Empty input
    // counts as a premature end and fails here too, which is how an unreadable file is noticed.
    EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
    return p;
}

// A file that cannot be opened gives the same empty array as an empty file and records no failure
// of its own; the caller has to notice it from the bytes.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// gtest builds a new object for each test, so each one starts with its own folder and the same
// single application. The exact counts of files and messages in the tests depend on that.
class HausratXml : public HausratOffline {
protected:
    void SetUp() override
    {
        HausratOffline::SetUp();
        // A fatal failure in SetUp makes gtest skip the test body, so no test goes on to write
        // into a folder that was not created.
        ASSERT_TRUE(folder.isValid());
        LoadRates(AllZones(RateRow{}));
        NewApplication();
        // The values are chosen for the tests: umlauts and ß for the single-byte encoding, a slash
        // in the surname for the file name, and a lower-case IBAN to show that the stored text is
        // written unchanged.
        Put(dm->q_antrag, {{"vorname", QStringLiteral("Jürgen")}, {"name", QStringLiteral("Müller/Schmidt")},
                           {"Adresse", QStringLiteral("Hohe Straße 10")}, {"plz", QStringLiteral("50667")},
                           {"ort", QStringLiteral("Köln")}, {"geburtsdatum", Day(1980, 5, 17)},
                           {"iban", QStringLiteral("de02120300000000202051")}, {"MitgliedsNr", QStringLiteral("4711")},
                           {"Auftragsnummer", QStringLiteral("20250314-12345-67-0930")}});
        // Stored codes, not display texts; the module turns them into words in the XML. The tariff
        // zones are stored from 0 and written from 1, so Tarifzone_Grundbeitrag 0 becomes "1" and
        // Tarifzone_Elementar 1 becomes "2".
        RawRow(dm->q_leistungen, {{QStringLiteral("PLZ"), QStringLiteral("50667")},
                                  {QStringLiteral("Ort"), QStringLiteral("Köln")},
                                  {QStringLiteral("Strasse"), QStringLiteral("Hohe Straße")},
                                  {QStringLiteral("HNr"), QStringLiteral("10")},
                                  {QStringLiteral("Wohnflaeche"), 80.5},
                                  {QStringLiteral("Variante"), 2},
                                  {QStringLiteral("Immobilienart"), 1},
                                  {QStringLiteral("BauartKlasse"), 1},
                                  {QStringLiteral("Selbstbeteiligung"), 1},
                                  {QStringLiteral("Glasversicherung"), 1},
                                  {QStringLiteral("Fahrraddiebstahl"), 1000},
                                  {QStringLiteral("ElementarVersicherung"), true},
                                  {QStringLiteral("KeineHarteDachung"), true},
                                  {QStringLiteral("Tarifzone_Grundbeitrag"), 0},
                                  {QStringLiteral("Tarifzone_Elementar"), 1},
                                  {QStringLiteral("Tarifzone_Fahrraddiebstahl"), 0}});
        // RawRow fires no events, so the values derived from the new row have to be calculated
        // explicitly before anything is written.
        dm->RefreshAll();
        Put(dm->Maklerdaten_Policierung, {{"VM_Nr", QStringLiteral("12345-67")}, {"Name", QStringLiteral("Makler")}});
        // Drops whatever the set-up reported, so that a test counts only the messages of its own
        // calls.
        viewer.clear();
    }
    // Writes the current records and reads the file back, so a test can change a field and call it
    // again. EXPECT lets it return a value after a failure; Parse then reports the unreadable file
    // as well.
    Parsed Write()
    {
        QString file;
        EXPECT_TRUE(dm->generateXml(folder.path(), false, &file)) << viewer.messages.join(u'|').toStdString();
        lastFile = file;
        return Parse(ReadAll(file));
    }
    // Removes the directory and its files when the fixture object goes, so nothing is left over
    // after a failed test either.
    QTemporaryDir folder;
    // Full path of the file from the latest Write, for tests that need the raw bytes or the name.
    QString lastFile;
};

TEST_F(HausratXml, ElementsInOrderWithTheirValueForms)
{
    const Parsed p = Write();
    EXPECT_EQ(p.version, QStringLiteral("1.0"));
    EXPECT_EQ(p.encoding.toLower(), QStringLiteral("iso-8859-1"));
    EXPECT_EQ(p.root, QStringLiteral("antrag"));
    EXPECT_EQ(p.system.size(), 65);   // 67 rows, of which Abgangsdatum and Abgangsgrund are absent here
    EXPECT_EQ(p.objekt.size(), 29);
    // With the two elements for the end of a contract left out, the member number follows directly
    // on the status.
    EXPECT_EQ(p.system.mid(0, 6), (QStringList{QStringLiteral("Sparte"), QStringLiteral("Status"),
                                               QStringLiteral("mitgliedsnr"), QStringLiteral("referenznummer"),
                                               QStringLiteral("iban"), QStringLiteral("bic")}));
    EXPECT_EQ(p.system.last(), QStringLiteral("versandtyp"));
    EXPECT_EQ(p.objekt.first(), QStringLiteral("immobilienart"));
    EXPECT_EQ(p.objekt.last(), QStringLiteral("harte_dachung"));
    EXPECT_EQ(p.system, SystemdatenElemente());
    EXPECT_EQ(p.objekt,
              QString::fromLatin1("immobilienart strasse plz ort variante bauartklasse wohnflaeche versicherungssumme "
                                  "tarifzone zuerszone unterversicherungsverzicht versicherte_gefahren_1 "
                                  "versicherte_gefahren_2 versicherte_gefahren_3 versicherte_gefahren_4 "
                                  "versicherte_gefahren_5 versicherte_gefahren_6 versicherte_gefahren_7 "
                                  "versicherte_gefahren_elementar versicherte_gefahren_fahrrad entschaedigung_fahrrad "
                                  "versicherte_gefahren_glas anteil_wertsachen laenger_unbewohnt best_leistungsgarantie "
                                  "feuergefaehrlicher_betrieb selbstbeteiligung nachlass_junge_leute harte_dachung")
                  .split(u' '));

    // The module works out the prefix itself, so it is read from the record and not written as a
    // constant.
    const QString prefix = Txt(dm->q_antrag, "Mitgliedsprefix");
    const std::pair<const char*, QString> expected[] = {
        {"systemdaten/Sparte", QStringLiteral("130")},
        {"systemdaten/Status", QStringLiteral("Antrag")},
        {"systemdaten/mitgliedsnr", prefix + QStringLiteral("4711")},
        {"systemdaten/referenznummer", QString()},
        {"systemdaten/iban", QStringLiteral("de02120300000000202051")},   // stored text, not the display
        {"systemdaten/bic", QString()},
        {"systemdaten/name", QStringLiteral("Müller/Schmidt")},
        {"systemdaten/geschlecht", QStringLiteral("Herr")},
        {"systemdaten/geburtsdatum", QStringLiteral("17.05.1980")},
        {"systemdaten/antragsart", QStringLiteral("NEU")},
        {"systemdaten/antragdatum", QStringLiteral("15.03.2025")},
        {"systemdaten/zahlart", QStringLiteral("SEPA Basislastschrift")},
        {"systemdaten/vertragsbeginn", QStringLiteral("01.04.2025")},
        {"systemdaten/vertragsende", QStringLiteral("31.03.2026")},
        {"systemdaten/vertragsendemanuell", QString()},
        {"systemdaten/AenderungAb", QString()},
        {"systemdaten/zahlweise", QStringLiteral("Jährlich")},
        {"systemdaten/tarifart", QStringLiteral("Normaltarif")},
        {"systemdaten/beitragsbefreiungarbeitslosigkeit", QString()},
        {"systemdaten/guthaben", QStringLiteral("0")},
        {"systemdaten/ratenzuschlag", QStringLiteral("0,00")},
        {"systemdaten/erstbeitrag_netto", QString()},
        {"systemdaten/ausfertigunggebuehr", QStringLiteral("0,00")},
        {"systemdaten/erstbeitragmanuell", QStringLiteral("0")},
        {"systemdaten/vorvernichtzahlung", QStringLiteral("Nein")},
        {"systemdaten/sepa_datum", QStringLiteral("15.03.2025")},
        {"systemdaten/tagderabbuchung", QStringLiteral("1")},
        {"systemdaten/vm_nummer_makler", QStringLiteral("12345-67")},
        {"systemdaten/versandtyp", QStringLiteral("email")},
        {"objektdaten/immobilienart", QStringLiteral("Wohnung")},
        {"objektdaten/strasse", QStringLiteral("Hohe Straße 10")},
        {"objektdaten/variante", QStringLiteral("Exclusiv (2023)")},
        {"objektdaten/bauartklasse", QStringLiteral("BAK I (massiv, harte Dachung)")},
        {"objektdaten/wohnflaeche", QStringLiteral("80,5")},
        {"objektdaten/versicherungssumme", QStringLiteral("52000,00")},
        {"objektdaten/tarifzone", QStringLiteral("1")},
        {"objektdaten/zuerszone", QStringLiteral("2")},
        {"objektdaten/unterversicherungsverzicht", QStringLiteral("ja")},
        {"objektdaten/versicherte_gefahren_1", QStringLiteral("F")},
        {"objektdaten/versicherte_gefahren_5", QStringLiteral("E")},
        {"objektdaten/versicherte_gefahren_6", QStringLiteral("G")},
        {"objektdaten/versicherte_gefahren_7", QStringLiteral("M")},
        {"objektdaten/versicherte_gefahren_elementar", QStringLiteral("vereinbart")},
        {"objektdaten/versicherte_gefahren_fahrrad", QStringLiteral("Ja")},
        {"objektdaten/entschaedigung_fahrrad", QStringLiteral("1000")},
        {"objektdaten/versicherte_gefahren_glas", QStringLiteral("Wohnung pauschal")},
        {"objektdaten/anteil_wertsachen", QStringLiteral("bis 100% der VSS")},
        {"objektdaten/laenger_unbewohnt", QStringLiteral("60 Tage")},
        {"objektdaten/best_leistungsgarantie", QStringLiteral("nicht gewünscht")},
        {"objektdaten/feuergefaehrlicher_betrieb", QStringLiteral("nein")},
        {"objektdaten/selbstbeteiligung", QStringLiteral("150")},
        {"objektdaten/nachlass_junge_leute", QStringLiteral("nicht möglich")},
        {"objektdaten/harte_dachung", QStringLiteral("ja")},
    };
    // The marker as default keeps an absent element apart from an empty one. Several expected
    // values are empty, and a missing key would otherwise compare equal to them.
    for (const auto& [key, value] : expected)
        EXPECT_EQ(p.werte.value(QString::fromLatin1(key), QStringLiteral("<fehlt>")), value) << key;
    // Totals as numbers, the instalment as an amount.
    const QString jahr = p.werte.value(QStringLiteral("systemdaten/gesamtsummejahr"));
    EXPECT_EQ(jahr, FloatToStr(Val(dm->q_antrag, "GesamtsummeJahr")));
    // Shows that the year total has decimals. For a whole number the comparison above would pass
    // whichever decimal separator was written.
    EXPECT_TRUE(jahr.contains(u','));
    EXPECT_EQ(p.werte.value(QStringLiteral("systemdaten/beitragzahlweise")),
              FormatFloat(QStringLiteral("##0.00"), Val(dm->q_antrag, "GesamtsummeZahlweise")));
    // A contract that ends has all 67 in their order.
    Put(dm->q_antrag, {{"Ausfertigungsgrund", 12}});
    // The second Write goes to the same file name and replaces the first file. Both end elements
    // now stand third and fourth, between the status and the member number.
    EXPECT_EQ(Write().system, SystemdatenElemente(true));
}

// The cases run one after another on the same records, and each change stays in force for the
// later ones. That is why the "status 10" case resets IstStornierung: left at 1, it would still
// give "Storniert" for status 20. Reordering the cases can change their results.
TEST_F(HausratXml, ConditionalElementsByRecord)
{
    struct Case {
        const char* what;
        // Runs in the loop and not when the table is built, so the changes of one case do not
        // touch the cases before it.
        std::function<void()> setzen;
        std::vector<std::pair<const char*, QString>> werte;   // "<fehlt>" for an absent element
    };
    const QString fehlt = QStringLiteral("<fehlt>");
    // For reason 16 the leaving date is the contract start, 01.04.2025, while reason 12 gives the
    // contract end. Variant 7 is set with RawRow, which leaves all other fields null: the area is
    // then empty, the sum insured 0,00, and a null zone is still written as "1".
    const std::vector<Case> cases = {
        {"reason 12: end of contract by the insurer",
         [&] { Put(dm->q_antrag, {{"Ausfertigungsgrund", 12}, {"Vertragsende", Day(2026, 3, 31)}}); },
         {{"systemdaten/Abgangsdatum", QStringLiteral("31.03.2026")},
          {"systemdaten/Abgangsgrund", QStringLiteral("Kündigung VU zum Ablauf")}}},
        {"reason 15: follow-up premium not paid", [&] { Put(dm->q_antrag, {{"Ausfertigungsgrund", 15}}); },
         {{"systemdaten/Abgangsgrund", QStringLiteral("Kündigung VU mangels Beitragszahlung (Folgebeitrag §38 VVG)")}}},
        {"reason 16: withdrawal from the start", [&] { Put(dm->q_antrag, {{"Ausfertigungsgrund", 16}}); },
         {{"systemdaten/Abgangsdatum", QStringLiteral("01.04.2025")},
          {"systemdaten/Abgangsgrund", QStringLiteral("Widerruf des VN ab Beginn")}}},
        {"reason 11: neither", [&] { Put(dm->q_antrag, {{"Ausfertigungsgrund", 11}}); },
         {{"systemdaten/Abgangsdatum", fehlt}, {"systemdaten/Abgangsgrund", fehlt}}},
        {"reason 17: neither", [&] { Put(dm->q_antrag, {{"Ausfertigungsgrund", 17}}); },
         {{"systemdaten/Abgangsdatum", fehlt}, {"systemdaten/Abgangsgrund", fehlt}}},
        {"cancelled contract", [&] { Put(dm->q_antrag, {{"IstStornierung", 1}, {"Status", 20}}); },
         {{"systemdaten/Status", QStringLiteral("Storniert")}}},
        {"status 10", [&] { Put(dm->q_antrag, {{"IstStornierung", 0}, {"Status", 10}}); },
         {{"systemdaten/Status", QStringLiteral("Antrag")}}},
        {"status 20", [&] { Put(dm->q_antrag, {{"Status", 20}}); }, {{"systemdaten/Status", QStringLiteral("Vertrag")}}},
        {"dispatch by post", [&] { Put(dm->q_antrag, {{"IstPolicenversandPerEmail", 2}}); },
         {{"systemdaten/versandtyp", QStringLiteral("post")}, {"systemdaten/ausfertigunggebuehr", QStringLiteral("2,50")}}},
        {"dispatch unset", [&] { Put(dm->q_antrag, {{"IstPolicenversandPerEmail", QVariant()}}); },
         {{"systemdaten/versandtyp", QStringLiteral("post")}}},
        {"variant 3", [&] { Put(dm->q_leistungen, {{"Variante", 3}}); },
         {{"objektdaten/laenger_unbewohnt", QStringLiteral("180 Tage")},
          {"objektdaten/variante", QStringLiteral("Premium (2023)")},
          {"objektdaten/best_leistungsgarantie", QStringLiteral("vereinbart")}}},
        {"variant 7 has no vacancy element", [&] { RawRow(dm->q_leistungen, {{QStringLiteral("Variante"), 7}}); },
         {{"objektdaten/laenger_unbewohnt", fehlt}, {"objektdaten/tarifzone", QStringLiteral("1")},
          {"objektdaten/versicherungssumme", QStringLiteral("0,00")}, {"objektdaten/wohnflaeche", QString()},
          {"objektdaten/versicherte_gefahren_6", QString()}, {"objektdaten/versicherte_gefahren_7", QString()},
          {"objektdaten/versicherte_gefahren_fahrrad", QStringLiteral("Nein")},
          {"objektdaten/entschaedigung_fahrrad", QString()}}},
        {"percentage bicycle cover",
         [&] {
             // With FahrraddiebstahlAlsProzent set, the stored bicycle value 2 is a percentage of
             // the sum insured and no longer an amount in euros. The function called on the spot
             // only fills one rate row to hand to AllZones.
             LoadRates(AllZones([] { RateRow r; r.FahrraddiebstahlAlsProzent = 1; r.FreiBisPremium = 1; r.Fahrraddiebstahl = 0.6; return r; }()));
             // For an area of 80 the sum insured is 52000, and 2 % of it gives the expected 1040.
             // The element for the cover itself then carries the number "2" where an amount gives
             // "Ja".
             RawRow(dm->q_leistungen, {{QStringLiteral("Wohnflaeche"), 80.0}, {QStringLiteral("Variante"), 2},
                                       {QStringLiteral("Fahrraddiebstahl"), 2}, {QStringLiteral("Tarifzone_Grundbeitrag"), 0},
                                       {QStringLiteral("Tarifzone_Fahrraddiebstahl"), 0}});
             dm->RefreshAll();
         },
         {{"objektdaten/versicherte_gefahren_fahrrad", QStringLiteral("2")},
          {"objektdaten/entschaedigung_fahrrad", QStringLiteral("1040")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The change must come before Write, which generates the file from the records as they
        // stand at that moment.
        c.setzen();
        const Parsed p = Write();
        for (const auto& [key, value] : c.werte)
            EXPECT_EQ(p.werte.value(QString::fromLatin1(key), fehlt), value) << key;
    }
}

TEST_F(HausratXml, Latin1BytesAndCharacterReferences)
{
    // Ł, € and the long dash have no place in ISO-8859-1, while ü has one. The text also holds the
    // markup characters &, < and >, which need escaping in any encoding.
    Put(dm->q_antrag, {{"vorname", QStringLiteral("Łukasz & Co <1>")}, {"Bemerkung", QStringLiteral("Preis 5 € – grün")}});
    Write();
    const QByteArray bytes = ReadAll(lastFile);
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>"));
    // Characters outside the encoding become decimal references: Ł is U+0141, which is 321, and €
    // is U+20AC, which is 8364.
    EXPECT_TRUE(bytes.contains("<vorname>&#321;ukasz &amp; Co &lt;1&gt;</vorname>"));
    EXPECT_TRUE(bytes.contains("<bemerkung>Preis 5 &#8364; &#8211; gr\xFCn</bemerkung>"));
    EXPECT_TRUE(bytes.contains("<ort>K\xF6ln</ort>"));
    // The literal is split after \xDF because a hex escape takes in every hex digit that follows;
    // written in one piece, the "e" would become part of the number.
    EXPECT_TRUE(bytes.contains("<strasse>Hohe Stra\xDF" "e 10</strasse>"));
    // In UTF-8 the bytes of ü, ö and ß all begin with C3, so a single text that skipped the
    // conversion would be found here.
    EXPECT_FALSE(bytes.contains("\xC3"));   // nothing in UTF-8
    // Reading back shows that references and escapes restore the original texts, so nothing is
    // lost by the narrow encoding.
    const Parsed p = Parse(bytes);
    EXPECT_EQ(p.werte.value(QStringLiteral("systemdaten/vorname")), QStringLiteral("Łukasz & Co <1>"));
    EXPECT_EQ(p.werte.value(QStringLiteral("systemdaten/bemerkung")), QStringLiteral("Preis 5 € – grün"));
}

TEST_F(HausratXml, FileNameIsMadeSafe)
{
    Write();
    const QString prefix = Txt(dm->q_antrag, "Mitgliedsprefix");
    // The name is made of prefix and member number, surname and broker number, joined by "_". The
    // slash in the surname has become "_" as well.
    EXPECT_EQ(lastFile, folder.path() + u'/' + prefix + QStringLiteral("4711_Müller_Schmidt_12345-67.xml"));
    // Member and broker numbers from outside cannot leave the folder.
    Put(dm->q_antrag, {{"MitgliedsNr", QStringLiteral("../../etc/x")}});
    Put(dm->Maklerdaten_Policierung, {{"VM_Nr", QStringLiteral("..\\..\\y:z")}});
    Write();
    // Compares the folder of the written file and not just its name, so a path that climbed out
    // through ".." would fail.
    EXPECT_EQ(QFileInfo(lastFile).absolutePath(), QFileInfo(folder.path()).absoluteFilePath());
    // The dots stay and only the separators and the colon are replaced: "../../etc/x" becomes
    // ".._.._etc_x". Without a separator, ".." is plain text within a name.
    EXPECT_EQ(QFileInfo(lastFile).fileName(), prefix + QStringLiteral(".._.._etc_x_Müller_Schmidt_.._.._y_z.xml"));
    // A folder written with a trailing slash gives the same name; no temporary file stays.
    QString again;
    // The folder ends in a slash and a blank; both are dropped, or the path would differ from
    // lastFile.
    ASSERT_TRUE(dm->generateXml(folder.path() + QStringLiteral("/ "), false, &again));
    EXPECT_EQ(again, lastFile);
    // Two files for three calls: one under the first name and one under the second, which the last
    // call wrote again.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 2);
}

TEST_F(HausratXml, FailuresReachTheCaller)
{
    // A blank folder writes nothing and is no failure.
    QString file = QStringLiteral("x");
    EXPECT_TRUE(dm->generateXml(QStringLiteral("   "), true, &file));
    // The variable was filled with "x" beforehand, so being empty now proves that the call cleared
    // it.
    EXPECT_TRUE(file.isEmpty());
    EXPECT_TRUE(viewer.messages.isEmpty());
    // A missing folder is not created.
    const QString missing = folder.path() + QStringLiteral("/fehlt");
    EXPECT_FALSE(dm->generateXml(missing, false, &file));
    // ASSERT, because the next line reads the first message and must not run on an empty list.
    ASSERT_EQ(viewer.messages.size(), 1);
    EXPECT_TRUE(viewer.messages[0].startsWith(QStringLiteral("Fehler beim Erstellen der XML-Datei: ")));
    EXPECT_FALSE(QDir(missing).exists());
    // An existing file is replaced as a whole.
    Write();
    QFile f(lastFile);
    // The filler is longer than the real document. If the new text were written over it without
    // replacing the file, the rest would break the parsing and keep the size at 100000.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(100000, 'x'));
    f.close();
    const Parsed p = Write();
    EXPECT_EQ(p.root, QStringLiteral("antrag"));
    EXPECT_LT(QFileInfo(lastFile).size(), 100000);
    // A write that stops part way (as on a full disk): the reason in German, the old file stays.
    const QByteArray before = ReadAll(lastFile);
    viewer.clear();
    bool ok = true;
    {
        // The block ends the lifetime of the limit before the checks, so that only the call under
        // test works with it. 256 bytes are far fewer than the 94 elements need, so the write
        // stops part way.
        zl24::test::FileSizeLimit limit(256);
        // Without an active limit the write would succeed and the checks below would fail for a
        // misleading reason.
        ASSERT_TRUE(limit.active());
        ok = dm->generateXml(folder.path(), false, &file);
    }
    EXPECT_FALSE(ok);
    ASSERT_EQ(viewer.messages.size(), 1);
    EXPECT_TRUE(viewer.messages[0].endsWith(QStringLiteral(" kann nicht geschrieben werden: Die Datei ist größer, als das System erlaubt.")))
        << viewer.messages[0].toStdString();
    // Comparing all bytes shows that the failed attempt never touched the finished file.
    EXPECT_EQ(ReadAll(lastFile), before);
    // One file also means that no partly written one stays beside it.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 1);
}

// Each part of a file name made from outside data: what could leave the folder, what
// Windows refuses and what shows a name reversed or garbled becomes "_".
TEST(SafeFileNamePart, ReplacesSeparatorsControlAndBidiCharacters)
{
    // One character becomes one "_", so lengths are kept: three direction marks in a row give
    // "___". U+202E reverses what follows it, so "fdp.exe" would be shown as "exe.pdf". The
    // no-break space U+00A0 comes directly after the control range U+0080 to U+009F and marks its
    // upper border by being kept.
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("Müller-Lüdenscheidt 4711"), QStringLiteral("Müller-Lüdenscheidt 4711")},
        {QStringLiteral("../a\\b:c*d?e\"f<g>h|i"), QStringLiteral(".._a_b_c_d_e_f_g_h_i")},
        {QStringLiteral("Tab\tZeile\nEnde") + QChar(0x7F), QStringLiteral("Tab_Zeile_Ende_")},
        {QStringLiteral("a") + QChar(0x0085) + QStringLiteral("b"), QStringLiteral("a_b")},   // NEL
        {QStringLiteral("a") + QChar(0x009B) + QStringLiteral("31m"), QStringLiteral("a_31m")},   // CSI
        {QStringLiteral("Rechnung") + QChar(0x202E) + QStringLiteral("fdp.exe"), QStringLiteral("Rechnung_fdp.exe")},
        {QChar(0x2066) + QStringLiteral("Name") + QChar(0x2069), QStringLiteral("_Name_")},
        {QChar(0x200E) + QStringLiteral("x") + QChar(0x200F) + QChar(0x061C) + QChar(0x202A), QStringLiteral("_x___")},
        {QStringLiteral("ÄÖÜ ß é ł ¡") + QChar(0x00A0), QStringLiteral("ÄÖÜ ß é ł ¡") + QChar(0x00A0)},   // kept
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafeFileNamePart(c.in), c.out) << c.in.toStdString();
}
