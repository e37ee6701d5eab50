// Every demo template renders against small demo tables of its product without error.
#include "report_testutil.h"

#include "platform/format/format.h"
#include "platform/report/report_functions.h"
#include "support/testenv.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace zl24;
using namespace zl24::test;

namespace {

// Renders report templates from the source tree against small in-memory tables and checks the
// printed text, the page geometry and the PDF export. DemoData builds the tables for one product
// code and registers them in a ReportDataSets, and each Report gets the address of that set.
// Loading a template, preparing it and writing the PDF follow in that order, and a failed step
// ends the test. Template names are collected on the way and finally compared with the folder
// listing, so adding or removing a template means changing the test too.
QString TemplateDir()
{
    return QStringLiteral(ZL24_SOURCE_DIR "/data/templates");
}

// Turns a list of names into text columns of size 200, keeping the order. Callers append typed
// columns afterwards, and the rows are then filled in that same order.
std::vector<Col> Strings(const QStringList& names)
{
    std::vector<Col> cols;
    for (const QString& n : names)
        cols.push_back({n, FieldType::String, 200});
    return cols;
}

// The tables a tariff window binds before it prints, with the fields the templates use.
struct DemoData {
    // These pointers own the tables, while dataSets below is handed only raw pointers to them.
    // Members are destroyed in reverse order of declaration, so the tables outlive the registry as
    // long as they stay declared before it.
    std::unique_ptr<MemTable> antrag, leistungen, makler, maklerPolicierung, sachbearbeiter, risikotraeger,
        vtPolice, abweichungen, email;
    ReportDataSets dataSets;

    // RN24 gets a table of three persons plus the tables for compensation, deviations and risk
    // carrier. Any other product gets a single benefit row and leaves vtPolice, abweichungen and
    // risikotraeger null.
    explicit DemoData(const QString& product)
    {
        // Text columns come first. Nearly all of them are later filled with their own name plus "
        // Wert", so a printed "ort Wert" shows at once which field it came from.
        std::vector<Col> a = Strings({QStringLiteral("GeschlechtAnzeige"), QStringLiteral("TitelAnzeige"),
                                      QStringLiteral("NameGesamtAnzeige"), QStringLiteral("Adresse"), QStringLiteral("plz"),
                                      QStringLiteral("ort"), QStringLiteral("Auftragsnummer"), QStringLiteral("AntragsartAnzeige"),
                                      QStringLiteral("ZahlweiseAnzeige"), QStringLiteral("ZahlartAnzeige"),
                                      QStringLiteral("TarifartAnzeige"), QStringLiteral("SteuerAnzeige"),
                                      QStringLiteral("RatenzuschlagAnzeige"), QStringLiteral("BeitragZahlweiseAnzeige"),
                                      QStringLiteral("AusfertigungGebuehrAnzeige"), QStringLiteral("ErstbeitragTitel"),
                                      QStringLiteral("ErstbeitragAnzeige"), QStringLiteral("JahresbeitragrNetto"),
                                      QStringLiteral("kontoinhaber"), QStringLiteral("iban"), QStringLiteral("bic"),
                                      QStringLiteral("bank"), QStringLiteral("AntragOrt"), QStringLiteral("telefon"),
                                      QStringLiteral("email"), QStringLiteral("MitgliedsNrGesamt"),
                                      QStringLiteral("AusfertigungsgrundAnzeige"), QStringLiteral("AusfertigungsgrundDokument"),
                                      QStringLiteral("AusfertigungsgrundBemerkung"), QStringLiteral("ErstbeitragBisAnzeige"),
                                      QStringLiteral("FolgebeitragAbAnzeige"), QStringLiteral("Besondere_Vereinbarungen"),
                                      QStringLiteral("GeburtsdatumAnzeige"), QStringLiteral("BerufsstatusAnzeige"),
                                      QStringLiteral("TarifAnzeige"), QStringLiteral("dynamisierungAnzeige"),
                                      QStringLiteral("BeitragsbefreieungArAnzeige"), QStringLiteral("VorversicherungAnzeige"),
                                      QStringLiteral("VorversicherungGesellschaft"), QStringLiteral("VorverNichtZahlungAnzeige"),
                                      QStringLiteral("VorversicherungSchaedenAnzeige"),
                                      QStringLiteral("GesamtsummeZahlweiseAnzeige"), QStringLiteral("vorname"),
                                      QStringLiteral("name"), QStringLiteral("SonstigeGebuehrenBeschriftung")});
        // Dates, integers, amounts and flags need their real field type, because the fill loop
        // below chooses the value by type and not by name.
        for (const char* d : {"vertragsbeginn", "vertragsende", "geburtsdatum", "AntragDatum", "Hauptfaelligkeit", "Erstbeitragbis"})
            a.push_back({QString::fromLatin1(d), FieldType::DateTime});
        a.push_back({QStringLiteral("AbbuchungTag"), FieldType::Int32});
        a.push_back({QStringLiteral("Zahlweise"), FieldType::Int32});
        for (const char* i : {"VorversicherungNichtZahlung", "Geschlecht", "Vorversicherung", "VorversicherungSchaeden"})
            a.push_back({QString::fromLatin1(i), FieldType::Int32});
        for (const char* f : {"GesamtsummeJahr", "AusfertigungGebuehr", "SonstigeGebuehren", "Risikozuschlag"})
            a.push_back({QString::fromLatin1(f), FieldType::Float});
        a.push_back({QStringLiteral("IstPolicenversandPerEmail"), FieldType::Int16});
        a.push_back({QStringLiteral("AbbuchungErsten"), FieldType::Bool});
        // Builds the single row in step with the columns: value n belongs to column n, so each
        // pass must append exactly one value. A column of a type without a branch of its own would
        // get text.
        QVariantList av;
        for (const Col& c : a) {
            // Every date is 1 March 2024, so the start and the end of the contract fall on the
            // same day here.
            if (c.type == FieldType::DateTime)
                av << EncodeDate(2024, 3, 1);
            else if (c.type == FieldType::Int32 || c.type == FieldType::Int16)
                av << 1;
            else if (c.type == FieldType::Float)
                av << 300.15;
            else if (c.type == FieldType::Bool)
                av << true;
            else if (c.name == u"NameGesamtAnzeige")
                av << QStringLiteral("Erika Mustermann");
            else
                av << QStringLiteral("%1 Wert").arg(c.name);
        }
        // The braces around av make a list holding one row, so the application table has exactly
        // one record.
        antrag = MakeTable(QStringLiteral("Formulardaten"), a, {av});
        // A display format set on the field applies when a text object prints the field alone and
        // has no format of its own. This one shows day and month without the year.
        antrag->fieldByName(QStringLiteral("Hauptfaelligkeit")).displayFormat = QStringLiteral("dd mmmm");

        // Only this product prints one block per insured person, so its benefit table needs
        // several rows and a heading column, Ueberschrift, that the test looks for later.
        if (product == u"RN24") {
            std::vector<Col> l = Strings({QStringLiteral("Ueberschrift"), QStringLiteral("NameGesamt"), QStringLiteral("gefahrengruppeAnzeige"),
                                          QStringLiteral("taetigkeit"), QStringLiteral("VarianteAnzeige"),
                                          QStringLiteral("grundinvaliditaetAnzeige"), QStringLiteral("progressionAnzeige"),
                                          QStringLiteral("verbessGliedertaxeAnzeige"), QStringLiteral("unfallrenteAnzeige"),
                                          QStringLiteral("UnfalltodAnzeige"), QStringLiteral("uebergangsleistungAnzeige"),
                                          QStringLiteral("khtgAnzeige"), QStringLiteral("kosmetischeOperationenAnzeige"),
                                          QStringLiteral("ML90_info"), QStringLiteral("IstAntragstellerTXT"),
                                          QStringLiteral("schulausfallgeldAnzeige"), QStringLiteral("knochenbruchklauselAnzeige"),
                                          QStringLiteral("FamilienhilfeAnzeige"), QStringLiteral("RehaManagementAnzeige"),
                                          QStringLiteral("einmalzahlungErkrankungAnzeige"), QStringLiteral("AmbulanteHilfeleistungAnzeige"),
                                          QStringLiteral("RowOberschenkelhalsbruchAnzeige"), QStringLiteral("SorglosPaketAnzeige"),
                                          QStringLiteral("BezugsrechtTod"), QStringLiteral("BezugsrechtTodGeborenAmAnzeige")});
            // The birth date is kept out of the text list so that the date format set further down
            // has a real date to work on.
            l.push_back({QStringLiteral("Geburtsdatum"), FieldType::DateTime});
            for (const char* f : {"Jahresbrutto", "grundinvaliditaetBetrag", "unfallrenteBetrag", "unfalltodBetrag",
                                  "uebergangsleistungBetrag", "khtgBetrag", "KindSchulausfallgeldBetrag", "kosmetischeOperationenBetrag",
                                  "knochenbruchklauselBetrag", "FamilienhilfeBetrag", "RehaManagementBetrag",
                                  "einmalzahlungErkrankungBetrag", "AmbulanteHilfeleistungBetrag", "RowOberschenkelhalsbruchBetrag",
                                  "SorglosPaketBetrag"})
                l.push_back({QLatin1String(f), FieldType::Float});
            // Three records make a data band repeat, which a single row would not show.
            std::vector<QVariantList> rows;
            // The counter starts at 1 and goes into every value, so records can be told apart in
            // the output. For i = 2 the row holds 10 February 1982, amounts of 201 and texts such
            // as "NameGesamt 2". As i is also used as the month, it must not go above 12.
            for (int i = 1; i <= 3; ++i) {
                QVariantList r;
                for (const Col& c : l) {
                    if (c.type == FieldType::DateTime)
                        r << EncodeDate(1980 + i, i, 10);
                    else if (c.type == FieldType::Float)
                        r << 100.5 * i;
                    else if (c.name == u"Ueberschrift")
                        r << QStringLiteral("Person %1").arg(i);
                    else
                        r << QStringLiteral("%1 %2").arg(c.name).arg(i);
                }
                rows.push_back(r);
            }
            leistungen = MakeTable(QStringLiteral("Personendaten"), l, rows);
            // Without this the birth date would print in the default form for dates instead of the
            // form given here.
            leistungen->fieldByName(QStringLiteral("Geburtsdatum")).displayFormat = QStringLiteral("dd.mm.yyyy");
            // Two whole-number columns come first and seven short text columns follow, so each row
            // of this table needs nine values.
            std::vector<Col> v{{QStringLiteral("ID"), FieldType::Int32}, {QStringLiteral("grundinvaliditaet"), FieldType::Int32}};
            for (const QString& p : {QStringLiteral("BeideAugen"), QStringLiteral("EinAuge"), QStringLiteral("Arm"), QStringLiteral("Hand"),
                                     QStringLiteral("Daumen"), QStringLiteral("Bein1"), QStringLiteral("Fuss")})
                v.push_back({p, FieldType::String, 20});
            // Values are matched to columns by position: 1 is the ID, 100 the grundinvaliditaet,
            // then the amounts run from BeideAugen with "200.000 EUR" to Fuss with "40.000 EUR".
            // The amounts are ready-made text, so no number format is applied to them.
            vtPolice = MakeTable(QStringLiteral("VTPolice"), v,
                                 {{1, 100, QStringLiteral("200.000 EUR"), QStringLiteral("50.000 EUR"), QStringLiteral("70.000 EUR"),
                                   QStringLiteral("55.000 EUR"), QStringLiteral("20.000 EUR"), QStringLiteral("70.000 EUR"),
                                   QStringLiteral("40.000 EUR")}});
            // The flags are mixed on purpose of coverage: the first and the last are set and the
            // middle one is 0, so conditions on these fields see both values.
            abweichungen = MakeTable(QStringLiteral("vt_abweichungen"),
                                     {{QStringLiteral("Abweichung_Leistungen"), FieldType::Int32},
                                      {QStringLiteral("Abweichung_Antrag_Kennzeichen"), FieldType::Int32},
                                      {QStringLiteral("Abweichung_Antrag_Gesamt"), FieldType::Int32}},
                                     {{1, 0, 1}});
            // One record with seven text values in column order. The other products have no such
            // table, and their templates see the dataset as registered but empty.
            risikotraeger = MakeTable(QStringLiteral("q_Risikotraeger"),
                                      Strings({QStringLiteral("Name"), QStringLiteral("Strasse"), QStringLiteral("HNr"),
                                               QStringLiteral("HNrErg"), QStringLiteral("PLZ"), QStringLiteral("Ort"),
                                               QStringLiteral("Website")}),
                                      {{QStringLiteral("Beispiel Versicherung AG"), QStringLiteral("Hauptstraße"), QStringLiteral("1"),
                                        QStringLiteral("a"), QStringLiteral("10115"), QStringLiteral("Berlin"),
                                        QStringLiteral("www.beispiel.example")}});
        } else {
            // These address and tariff columns are common to the remaining products. The
            // product-specific ones are appended next, and the row is generated from the finished
            // list, so the two cannot drift apart.
            QStringList names{QStringLiteral("Strasse"), QStringLiteral("HNr"), QStringLiteral("PLZ"), QStringLiteral("Ort"),
                              QStringLiteral("cVarianteAnzeige"), QStringLiteral("cSelbstbeteiligungAnzeige"),
                              QStringLiteral("cVorschadenfreiheitAnzeige")};
            // The else branch takes every product that is neither RN24 nor KX24. In this test that
            // is WD24, but a new product code would land there as well.
            if (product == u"KX24")
                names << QStringLiteral("cImmobilienartAnzeige") << QStringLiteral("cBauartKlasseAnzeige")
                      << QStringLiteral("cElementarVersicherungAnzeige") << QStringLiteral("cFahrraddiebstahlAnzeige")
                      << QStringLiteral("cGlasversicherungAnzeige") << QStringLiteral("cTarifzone_GrundbeitragAnzeige");
            else
                names << QStringLiteral("cHaftpflichtTypAnzeige") << QStringLiteral("cTarifartAnzeige")
                      << QStringLiteral("cVersicherungssummeAnzeige") << QStringLiteral("cOpferhilfeAnzeige")
                      << QStringLiteral("cForderungsausfallAnzeige") << QStringLiteral("cBestLeistungAnzeige");
            std::vector<Col> l = Strings(names);
            QStringList floats{QStringLiteral("cJahresnettobeitrag"), QStringLiteral("cJahresbruttobeitrag")};
            // The same split is repeated for the amounts. Wohnflaeche exists only for KX24, which
            // is why the display format below is set under the same condition.
            if (product == u"KX24")
                floats << QStringLiteral("Wohnflaeche") << QStringLiteral("cVersicherungssumme") << QStringLiteral("cSteuerHausrat");
            else
                floats << QStringLiteral("cSteuer") << QStringLiteral("cVersicherungssummeBeitrag")
                       << QStringLiteral("cOpferhilfeBeitrag") << QStringLiteral("cForderungsausfallBeitrag")
                       << QStringLiteral("cBestLeistungsgarantieBeitrag") << QStringLiteral("cSelbstbeteiligungBeitrag")
                       << QStringLiteral("cVorschadenfreiheitBeitrag");
            for (const QString& f : floats)
                l.push_back({f, FieldType::Float});
            // One row is enough here. Both arms of the conditional are wrapped in QVariant because
            // a number and a string have no common type.
            QVariantList r;
            for (const Col& c : l)
                r << (c.type == FieldType::Float ? QVariant(123.45) : QVariant(c.name + QStringLiteral(" Wert")));
            leistungen = MakeTable(QStringLiteral("q_leistungen"), l, {r});
            // Looks up a column that was added for KX24 only, so the condition must match the one
            // that added it. The format drops the decimals of 123.45 and appends the unit.
            if (product == u"KX24")
                leistungen->fieldByName(QStringLiteral("Wohnflaeche")).displayFormat = QStringLiteral("#,##0 m²");
        }
        // The column list is shared by the two broker tables, so one row of eight values serves
        // both.
        const std::vector<Col> broker = Strings({QStringLiteral("Name"), QStringLiteral("Strasse"), QStringLiteral("PLZ"),
                                                 QStringLiteral("Ort"), QStringLiteral("Tel"), QStringLiteral("Email"),
                                                 QStringLiteral("VM_Nr"), QStringLiteral("Firma")});
        const QVariantList brokerRow{QStringLiteral("Max Makler"), QStringLiteral("Marktplatz 3"), QStringLiteral("50667"),
                                     QStringLiteral("Köln"), QStringLiteral("0221 123"), QStringLiteral("makler@example.org"),
                                     QStringLiteral("12345-01"), QStringLiteral("Makler GmbH")};
        // Two separate tables are made although the contents are equal, because each is registered
        // under its own dataset name and a template may use either.
        makler = MakeTable(QStringLiteral("Maklerdaten"), broker, {brokerRow});
        maklerPolicierung = MakeTable(QStringLiteral("Maklerdaten_Policierung"), broker, {brokerRow});
        sachbearbeiter = MakeTable(QStringLiteral("Sachbearbeiter"), Strings({QStringLiteral("Name")}), {{QStringLiteral("Sabine Sach")}});
        // Columns without a type take the defaults of Col. The timestamp is the sum of a date and
        // a time of day, and the email check at the end of the test expects it as 05.03.2024
        // 14:30.
        email = MakeTable(QStringLiteral("vt_data"),
                          {{QStringLiteral("Datum"), FieldType::DateTime}, {QStringLiteral("Empfaenger"), FieldType::String, 250},
                           {QStringLiteral("Betreff")}, {QStringLiteral("Sparte")}, {QStringLiteral("Email_Typ")}},
                          {{EncodeDate(2024, 3, 5) + EncodeTime(14, 30, 0), QStringLiteral("kunde@example.org"),
                            QStringLiteral("Ihr Antrag"), QStringLiteral("Kexomar24"), QStringLiteral("Eingangsbestätigung")}});

        // Registration takes the raw pointers as they are at this moment, so it has to stay behind
        // the creation of all tables. Every product registers the full set of names, because an
        // expression with an unregistered dataset name is an error, while a registered one without
        // a table prints empty.
        dataSets.add(rds::Antrag, QStringLiteral("Alle Daten des Antrages"), antrag.get());
        dataSets.add(rds::Leistungen, QStringLiteral("Alle Leistungsdaten"), leistungen.get());
        dataSets.add(rds::Makler, QStringLiteral("Alle Daten des Maklers"), makler.get());
        dataSets.add(rds::MaklerPolicierung, QStringLiteral("Alle Daten des Maklers"), maklerPolicierung.get());
        dataSets.add(rds::Sachbearbeiter, QStringLiteral("Alle Daten des Maklers"), sachbearbeiter.get());
        // No table is given, so fields of this dataset print as empty text.
        dataSets.add(rds::Grundeinstellungen, QStringLiteral("Alle Grundeinstellungen des Programms"));
        // For products other than RN24 this pointer is null, as are those of the next two
        // datasets, which leaves just the names known to the templates.
        dataSets.add(rds::EntschaedigungsLeistungen, QStringLiteral("Die einzelnen Entschädigungsleistungen"), vtPolice.get());
        dataSets.add(rds::Risikotraeger, QStringLiteral("Der Risikoträger des Vertrages"), risikotraeger.get());
        dataSets.add(rds::Abweichungen, QStringLiteral("Bemerkungen"), abweichungen.get());
        dataSets.add(rds::Gruppierung, QStringLiteral("Alle Daten des Antrages"));
        dataSets.add(rds::EmailData, QStringLiteral("Alle Daten des Antrages"), email.get());
    }
};

// Combines three products with four document kinds, then handles the email template on its own,
// and last compares the collected names with the folder. That makes thirteen expected files.
TEST(ReportDemoTemplates, EveryTemplateRendersWithTheDemoData)
{
    const QStringList kinds{QStringLiteral("Angebot"), QStringLiteral("Antrag"), QStringLiteral("Begleitschein"), QStringLiteral("Police")};
    QStringList files;
    for (const QString& product : {QStringLiteral("RN24"), QStringLiteral("KX24"), QStringLiteral("WD24")}) {
        // One set of tables serves all four documents of a product. It is declared outside the
        // inner loop, so it outlives each Report that points to it.
        DemoData demo(product);
        for (const QString& kind : kinds) {
            // The kind fills %1 and the product %2, which gives for example
            // "Vorlage_Police_RN24.fr3".
            const QString name = QStringLiteral("Vorlage_%1_%2.fr3").arg(kind, product);
            SCOPED_TRACE(name.toStdString());
            files << name;
            Report report;
            // Data sets and functions are attached before the report is prepared, since
            // expressions are resolved against them at that point.
            report.setDataSets(&demo.dataSets);
            RegisterDateFunctions(report);
            ASSERT_NO_THROW(report.loadFromFile(QDir(TemplateDir()).filePath(name)));
            PreparedReport prepared;
            // The exception is caught by hand so that the failure carries the report's own
            // message, which ASSERT_NO_THROW would not promise. FAIL then leaves the whole test,
            // not just this pass.
            try {
                prepared = report.prepare();
            } catch (const ReportError& e) {
                FAIL() << e.what();
            }
            ASSERT_GE(prepared.pageCount(), 1);
            // Page texts are joined so that the checks below do not depend on the page a text
            // lands on.
            QString all;
            for (int i = 0; i < prepared.pageCount(); ++i)
                all += prepared.pageText(i);
            // This name is the one applicant text that does not follow the pattern of column name
            // plus " Wert", so finding it shows that the record really reached the page.
            EXPECT_TRUE(all.contains(QStringLiteral("Erika Mustermann")));
            // The total in the footer has to agree with the number of pages produced, which is
            // known only once the whole report is laid out.
            EXPECT_TRUE(all.contains(QStringLiteral("Seite 1 von %1").arg(prepared.pageCount())));
            // None of the demo values contains a bracket, so one in the output can only come from
            // the template text.
            EXPECT_FALSE(all.contains(u'[')) << "an expression was left unevaluated";
            // every object lies inside its page
            for (const PreparedPage& page : prepared.pages) {
                for (const PreparedItem& it : page.items) {
                    // The small allowance absorbs rounding in the floating-point coordinates. The
                    // text of the object is added to the message to identify it.
                    EXPECT_LE(it.rect.right(), page.size.width() + 0.01) << it.text.toStdString();
                    EXPECT_LE(it.rect.bottom(), page.size.height() + 0.01) << it.text.toStdString();
                }
            }
            // The Begleitschein is left out because no list of persons is expected on it.
            if (product == u"RN24" && kind != u"Begleitschein") {
                for (int i = 1; i <= 3; ++i)
                    EXPECT_TRUE(all.contains(QStringLiteral("Person %1: NameGesamt %1").arg(i)));
            }
            // Only the last suffix is cut off, so "Vorlage_Antrag_KX24.fr3" is written as
            // "Vorlage_Antrag_KX24.pdf" into the run directory.
            const QString pdf = QDir(RunDir()).filePath(QFileInfo(name).completeBaseName() + QStringLiteral(".pdf"));
            ASSERT_NO_THROW(WritePdf(prepared, pdf, {}));
            // Reads the written file back and expects one text per page, which ties the PDF to the
            // prepared report.
            EXPECT_EQ(PdfPageTexts(pdf).size(), prepared.pageCount());
        }
    }

    // The email template has no product in its name, so it stays outside the loops. Any product
    // code would do, because vt_data is filled the same way for each.
    DemoData demo(QStringLiteral("KX24"));
    Report report;
    report.setDataSets(&demo.dataSets);
    report.loadFromFile(QDir(TemplateDir()).filePath(QStringLiteral("Vorlage_Email_Bestaetigung.fr3")));
    const QString text = report.prepare().pageText(0);
    EXPECT_TRUE(text.contains(QStringLiteral("kunde@example.org")));
    EXPECT_TRUE(text.contains(QStringLiteral("05.03.2024 14:30")));
    EXPECT_TRUE(text.contains(QStringLiteral("Eingangsbestätigung")));
    files << QStringLiteral("Vorlage_Email_Bestaetigung.fr3");

    // and nothing else lies in the folder
    QStringList present = QDir(TemplateDir()).entryList(QDir::Files);
    // Both lists are sorted by the same rule before they are compared: the collected names are in
    // loop order, and the directory listing follows an order of its own.
    files.sort();
    present.sort();
    // Comparing the full lists catches both directions, a template without a check as well as an
    // expected file that is absent.
    EXPECT_EQ(present, files);
}

}  // namespace
