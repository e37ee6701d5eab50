// The printed documents of each product (offer, application, accompanying letter, policy,
// and the demo's contract document) from the demo templates, over the module's tables as
// the window binds them: the annual lines add up (net + tax = gross, the gross being the
// module's annual premium), a first premium is printed only where the module computed one
// (the contract's due dates gave it a period), the fee is the one the record holds, the
// liability premium and each accident person's premium are explained line by line (the
// accident options and the beneficiary for death included), the no-claims option of
// household and liability is printed, amounts are in one currency form, and titles, address, greeting,
// signature place, occupation, progression, previous insurance and debit day say only what
// the record holds.
#include "offer_fixture.h"
#include "support/waits.h"

#include "platform/format/format.h"
#include "platform/report/report.h"
#include "platform/report/report_functions.h"
#include "tariffwindows/tarif_window_common.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <numeric>

using namespace zl24;
using namespace zl24::test;

namespace {

// The page text of a PDF with its lines kept (pdftotext of poppler-utils).
QString PdfLayoutText(const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), file,
                                          QStringLiteral("-")});
    if (!p.waitForFinished(kWaitMs))
        return QString();
    // Compatibility forms (the ligatures of the PDF's font) as plain letters.
    return QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
}

// The last amount printed on the first line with label that has one, in cents; -1 when
// there is none.
qint64 Cents(const QString& text, const QString& label)
{
    const QRegularExpression re(QRegularExpression::escape(label) + QStringLiteral("[^\\n]*\\s(-?[0-9.]+,[0-9]{2}) ?(€|EUR)"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return -1;
    QString amount = m.captured(1);
    amount.remove(u'.').replace(u',', u'.');
    return qRound64(amount.toDouble() * 100);
}

qint64 Cents(double v) { return qRound64(v * 100); }

struct Dokument {
    TDruckTyp art;
    const char* vorlage;      // kind in the template's name, or a template file of the server data
    bool policierung;         // printed by the clerk in policy mode
    bool unterschrift;        // carries the signature block
    bool ohneName;            // printed before the applicant's name is entered
};

const Dokument kDokumente[] = {
    {dtAngebot, "Angebot", false, false, true},
    {dtAngebot, "Angebot", false, false, false},
    {dtAntrag, "Antrag", false, true, false},
    {dtBegleitschein, "Begleitschein", true, false, false},
    {dtPolice, "Police", true, false, false},
    {dtPolice, "vorlagen/Vertragsdokument.fr3", true, false, false},
};

// The document's title as a reader expects it.
QString Titel(TModulTyp typ, TDruckTyp art)
{
    const QString sparte = typ == mtRN24   ? QStringLiteral("Unfallversicherung")
                           : typ == mtKX24 ? QStringLiteral("Hausratversicherung")
                                           : QStringLiteral("private Haftpflichtversicherung");
    switch (art) {
    case dtAngebot:
        return QStringLiteral("Angebot zur ") + (typ == mtWD24 ? QStringLiteral("privaten Haftpflichtversicherung") : sparte);
    case dtAntrag: return QStringLiteral("Antrag auf ") + sparte;
    case dtBegleitschein: return QStringLiteral("Begleitschein");
    default: return QStringLiteral("Versicherungsschein");
    }
}

// The amounts of the lines between two headings, in cents.
QList<qint64> Spalte(const QString& text, const QString& von, const QString& bis)
{
    const qsizetype a = text.indexOf(von);
    const qsizetype b = a < 0 ? -1 : text.indexOf(QRegularExpression(bis), a);
    QList<qint64> out;
    if (b < 0)
        return out;
    static const QRegularExpression re(QStringLiteral("\\s(-?[0-9.]+,[0-9]{2}) EUR\\s*$"));
    for (const QString& line : text.mid(a, b - a).split(u'\n')) {
        const QRegularExpressionMatch m = re.match(line);
        if (m.hasMatch())
            out << Cents(line, QString());
    }
    return out;
}

}  // namespace

TEST_P(OfferFilesTest, EveryDocumentAddsUpAndPrintsAFirstPremiumOnlyWhereOneWasComputed)
{
    const TModulTyp typ = GetParam();
    const QString kurz = typ == mtRN24 ? QStringLiteral("RN24") : typ == mtKX24 ? QStringLiteral("KX24") : QStringLiteral("WD24");
    product->fuelle();
    MemTable& a = product->antrag();
    // Mr Hans Mustermann, without a place of signature; monthly, so that the instalment
    // surcharge of accident and liability shows.
    Put(a, {{"Geschlecht", 1}, {"vorname", QStringLiteral("Hans")}, {"name", QStringLiteral("Mustermann")},
            {"Adresse", QStringLiteral("Hohe Straße 10")}, {"plz", QStringLiteral("50667")}, {"ort", QStringLiteral("Köln")},
            {"AntragOrt", QString()}, {"Zahlweise", 4}});
    if (typ == mtRN24) {
        // A previous insurance as a new application holds it (never asked, no insurer), the
        // non-payment question answered; the applicant is insured person 1.
        Put(a, {{"Vorversicherung", 2}, {"VorversicherungGesellschaft", QString()}, {"VorversicherungNichtZahlung", 2}});
        auto* unfall = static_cast<UnfallProduct*>(product.get());
        MemTable& p = unfall->dm->Personendaten;
        p.first();
        unfall->dm->IsLoading = true;
        Put(p, {{"Vorname", QStringLiteral("Hans")}, {"Name", QStringLiteral("Mustermann")},
                {"Geburtsdatum", a.fieldByName(QStringLiteral("geburtsdatum")).value()}});
        unfall->dm->IsLoading = false;
        ASSERT_FALSE(p.fieldByName(QStringLiteral("IstAntragstellerTXT")).asString().isEmpty());
        // The two priced options and a beneficiary for death.
        Put(p, {{"knochenbruchklausel", 1}, {"Familienhilfe", 1}, {"BezugsrechtTod", QStringLiteral("Maria Mustermann")},
                {"BezugsrechtTodGeborenAm", EncodeDate(1978, 4, 2)}});
    }
    if (typ != mtRN24) {
        // The non-payment question answered, as the window asks it.
        Put(a, {{"VorversicherungNichtZahlung", 2}});
    }
    if (typ == mtWD24) {
        // The options that change the premium: no-claims and deductible discounts, a risk surcharge.
        Put(product->zweit(), {{"Vorschadenfreiheit", true}, {"Selbstbeteiligung", 2}});
        Put(a, {{"Risikozuschlag", 10}});
    }
    double ohneVorschadenfreiheit = 0;
    if (typ == mtKX24) {
        // The no-claims discount lowers every household amount.
        product->rechne();
        ohneVorschadenfreiheit = product->praemie();
        Put(product->zweit(), {{"Vorschadenfreiheit", true}});
    }
    product->rechne();
    ASSERT_GT(product->praemie(), 0);
    ASSERT_TRUE(a.fieldByName(QStringLiteral("Erstbeitragbis")).isNull());
    if (typ == mtWD24)
        ASSERT_LT(product->zweit().fieldByName(QStringLiteral("cVorschadenfreiheitBeitrag")).asFloat(), -0.005);
    if (typ == mtKX24)
        ASSERT_LT(product->praemie(), ohneVorschadenfreiheit - 0.005);
    // The broker's household and liability applications carry no fee, the accident one 2.50.
    EXPECT_EQ(Cents(a.fieldByName(QStringLiteral("AusfertigungGebuehr")).asFloat()), typ == mtRN24 ? 250 : 0);

    for (const Dokument& d : kDokumente) {
        const bool vertragsdokument = QLatin1String(d.vorlage).endsWith(QLatin1String(".fr3"));
        const QString name = vertragsdokument ? QLatin1String(d.vorlage)
                                              : QStringLiteral("Vorlage_%1_%2.fr3").arg(QLatin1String(d.vorlage), kurz);
        SCOPED_TRACE((name + (d.ohneName ? QStringLiteral(" ohne Namen") : QString())).toStdString());
        if (d.policierung && a.fieldByName(QStringLiteral("Erstbeitragbis")).isNull()) {
            // The clerk's contract: the fee by post, a member number and the due dates that
            // give the first premium its period.
            product->setPolicierung(true);
            Put(a, {{"AusfertigungGebuehr", 2.5}, {"MitgliedsNr", QStringLiteral("100003")}});
            if (a.fieldByName(QStringLiteral("Mitgliedsprefix")).asString().trimmed().isEmpty())
                Put(a, {{"Mitgliedsprefix", kurz.left(2)}});
            module->CalcFaelligkeiten(a, true);
            product->rechne();
            ASSERT_FALSE(a.fieldByName(QStringLiteral("Erstbeitragbis")).isNull());
        }
        if (d.ohneName)
            Put(a, {{"vorname", QVariant()}, {"name", QVariant()}});

        product->druckVorbereiten(d.art);
        if (!module->reportDataSets.contains(rds::Gruppierung))
            module->reportDataSets.add(rds::Gruppierung, QString());
        Report report;
        report.setDataSets(&module->reportDataSets);
        RegisterDateFunctions(report);
        PdfDokument pdf;
        pdf.vorlage = vertragsdokument ? QStringLiteral(ZL24_SOURCE_DIR "/data/server/") + name
                                       : QStringLiteral(ZL24_SOURCE_DIR "/data/templates/") + name;
        pdf.datei = home->path() + u'/' + QFileInfo(name).baseName() + QStringLiteral(".pdf");
        pdf.titel = name;
        ASSERT_NO_THROW(ExportPdfDokument(report, PdfExportOptions{}, pdf));
        const QString text = PdfLayoutText(pdf.datei);
        // One currency form throughout.
        EXPECT_FALSE(text.contains(u'€')) << text.toStdString();
        ASSERT_FALSE(text.isEmpty());
        if (d.ohneName) {
            // No lone salutation where the name is not yet known.
            EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("(^|\\n)\\s*Herr\\s*(\\n|$)")))) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("Herr "))) << text.toStdString();
            Put(a, {{"vorname", QStringLiteral("Hans")}, {"name", QStringLiteral("Mustermann")}});
            continue;
        }

        // The salutation once, inside the name line of the address, and the whole address.
        EXPECT_TRUE(text.contains(QStringLiteral("Herr Hans Mustermann"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("Herr\\s*\\n\\s*Herr Hans")))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Hohe Straße 10"))) << text.toStdString();

        if (vertragsdokument) {
            // The contract document names the whole member number, prefix included.
            const QString nr = a.fieldByName(QStringLiteral("MitgliedsNrGesamt")).asString();
            EXPECT_GT(nr.size(), QStringLiteral("100003").size());
            EXPECT_TRUE(nr.endsWith(QStringLiteral("100003")));
            EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Ihr Vertrag ") + QRegularExpression::escape(nr) + QStringLiteral("\\s"))))
                << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("Sehr geehrter Herr Mustermann,"))) << text.toStdString();
            continue;
        }

        // Title and sentences as a reader expects them.
        EXPECT_TRUE(text.contains(Titel(typ, d.art))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("Private Haftpflichtversicherung."))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("zur Private"))) << text.toStdString();

        // net + tax = gross, and the gross is the module's annual premium.
        const qint64 netto = Cents(text, QStringLiteral("Jahresnettobeitrag"));
        const qint64 steuer = Cents(text, QStringLiteral("Versicherungsteuer"));
        const qint64 brutto = Cents(text, QStringLiteral("Jahresbruttobeitrag"));
        ASSERT_GT(netto, 0) << text.toStdString();
        ASSERT_GT(steuer, 0) << text.toStdString();
        EXPECT_EQ(netto + steuer, brutto) << text.toStdString();
        EXPECT_EQ(brutto, Cents(product->praemie()));
        if (typ == mtKX24) {
            // Both tax groups: the contents and, here with glass, natural hazards and glass.
            const MemTable& l = product->zweit();
            const double glas = l.fieldByName(QStringLiteral("cSteuerFahrrad_Glas")).asFloat();
            ASSERT_GT(glas, 0);
            EXPECT_EQ(steuer, Cents(l.fieldByName(QStringLiteral("cSteuerHausrat")).asFloat() + glas));
        }
        EXPECT_EQ(Cents(text, QStringLiteral("Beitrag monatlich")),
                  Cents(a.fieldByName(QStringLiteral("GesamtsummeZahlweise")).asFloat()))
            << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("Beitrag Monatlich"))) << text.toStdString();

        // The household and liability documents name the no-claims option the premium holds.
        if (typ != mtRN24 && d.art != dtBegleitschein)
            EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("5 Jahre Vorschadenfreiheit\\s+Ja\\s")))) << text.toStdString();

        // The liability premium line by line: the base premium, every chosen option and
        // discount with its amount and the risk surcharge add up to the annual gross premium.
        if (typ == mtWD24 && d.art != dtBegleitschein) {
            const QList<qint64> zeilen = Spalte(text, QStringLiteral("Versicherter Umfang"), QStringLiteral("\\n\\s*Beitrag\\s*\\n"));
            EXPECT_EQ(zeilen.size(), 5) << "base, victims' aid, no-claims, deductible, surcharge\n" << text.toStdString();
            EXPECT_EQ(std::accumulate(zeilen.begin(), zeilen.end(), qint64(0)), brutto) << text.toStdString();
            EXPECT_EQ(Cents(text, QStringLiteral("5 Jahre Vorschadenfreiheit")),
                      Cents(product->zweit().fieldByName(QStringLiteral("cVorschadenfreiheitBeitrag")).asFloat()))
                << text.toStdString();
            EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("5 Jahre Vorschadenfreiheit\\s+Ja\\s")))) << text.toStdString();
            EXPECT_EQ(Cents(text, QStringLiteral("Selbstbeteiligung")),
                      Cents(product->zweit().fieldByName(QStringLiteral("cSelbstbeteiligungBeitrag")).asFloat()))
                << text.toStdString();
            EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Risikozuschlag\\s+10,00 %")))) << text.toStdString();
        }

        // The first premium only where the module computed one; the fee the record holds.
        const QString erstTitel = a.fieldByName(QStringLiteral("ErstbeitragTitel")).asString();
        const double gebuehr = a.fieldByName(QStringLiteral("AusfertigungGebuehr")).asFloat();
        if (d.policierung) {
            const double erst = a.fieldByName(QStringLiteral("Erstbeitrag")).asFloat();
            EXPECT_GT(erst, 2.5 + 0.005) << "the first premium holds more than the fee";
            EXPECT_EQ(Cents(text, erstTitel), Cents(erst)) << text.toStdString();
            EXPECT_EQ(Cents(text, QStringLiteral("Ausfertigungsgebühr")), 250) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("zzgl. einer einmaligen")));
        } else {
            EXPECT_FALSE(text.contains(QStringLiteral("Erstbeitrag"))) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("Rückerstattung"))) << text.toStdString();
            if (gebuehr > 0)
                EXPECT_TRUE(text.contains(QStringLiteral("Betrag laut Zahlweise zzgl. einer einmaligen Ausfertigungsgebühr in Höhe von ") +
                                          FormatFloat(QStringLiteral("#,##0.00"), gebuehr) + QStringLiteral(" EUR")))
                    << text.toStdString();
            else
                EXPECT_FALSE(text.contains(QStringLiteral("Ausfertigungsgebühr"))) << text.toStdString();
        }

        // The accompanying letter greets the policyholder it is addressed to.
        if (d.art == dtBegleitschein) {
            EXPECT_TRUE(text.contains(QStringLiteral("Sehr geehrter Herr Mustermann,"))) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("Damen und Herren"))) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("an den Versicherungsnehmer"))) << text.toStdString();
        }

        // The place of signature is the applicant's town when none was entered.
        if (d.unterschrift) {
            const QString datum = FormatDateTime(QStringLiteral("dd.mm.yyyy"), a.fieldByName(QStringLiteral("AntragDatum")).asDateTime());
            EXPECT_TRUE(text.contains(QStringLiteral("Köln, ") + datum)) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral(" , ") + datum)) << text.toStdString();
        }

        if (typ == mtRN24 && d.art != dtBegleitschein) {
            EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Progression\\s+ML90\\s")))) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("Progression in %"))) << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("Verdoppelung ab einem Invaliditätsgrad von 90%"))) << text.toStdString();
        }
        if (typ == mtRN24 && d.art != dtBegleitschein) {
            // Every priced benefit of a person with its amount: they add up to the person's
            // annual premium, and the persons' premiums to the annual gross premium.
            MemTable& p = static_cast<UnfallProduct*>(product.get())->dm->Personendaten;
            p.first();
            for (const char* option : {"knochenbruchklausel", "Familienhilfe"}) {
                const double betrag = p.fieldByName(QLatin1String(option) + QStringLiteral("Betrag")).asFloat();
                ASSERT_GT(betrag, 0.005) << option;
                const QString zeile = QLatin1String(option) == QLatin1String("Familienhilfe") ? QStringLiteral("Familienhilfe Plus")
                                                                                             : QStringLiteral("Knochenbruchklausel");
                EXPECT_TRUE(text.contains(QRegularExpression(zeile + QStringLiteral("\\s+vereinbart\\s+") +
                                                             QRegularExpression::escape(FormatFloat(QStringLiteral("#,##0.00"), betrag)) +
                                                             QStringLiteral(" EUR"))))
                    << text.toStdString();
            }
            EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Bezugsrecht bei Tod\\s+Maria Mustermann, geb\\. 02\\.04\\.1978\\s"))))
                << text.toStdString();
            const qsizetype von = text.indexOf(QStringLiteral("Versicherte Personen und Leistungen"));
            const qsizetype bis = text.indexOf(QRegularExpression(QStringLiteral("\\n\\s*Beitrag\\s*\\n")), von);
            ASSERT_TRUE(von >= 0 && bis > von) << text.toStdString();
            static const QRegularExpression betrag(QStringLiteral("\\s(-?[0-9.]+,[0-9]{2}) EUR"));
            QList<qint64> personen;
            qint64 zeilen = 0;
            for (const QString& line : text.mid(von, bis - von).split(u'\n')) {
                for (const QRegularExpressionMatch& m : betrag.globalMatch(line)) {
                    const qint64 cents = Cents(m.captured(0), QString());
                    if (line.contains(QStringLiteral("Jahresbeitrag"))) {
                        EXPECT_EQ(zeilen, cents) << "person " << personen.size() + 1 << "\n" << text.toStdString();
                        personen << cents;
                        zeilen = 0;
                    } else {
                        zeilen += cents;
                    }
                }
            }
            EXPECT_EQ(personen.size(), p.recordCount()) << text.toStdString();
            EXPECT_EQ(std::accumulate(personen.begin(), personen.end(), qint64(0)), brutto) << text.toStdString();
        }
        if (d.art == dtAntrag) {
            // The non-payment answer, and the debit day once.
            EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Kündigung wegen Nichtzahlung\\s+Nein"))))
                << text.toStdString();
            EXPECT_EQ(text.count(QRegularExpression(QStringLiteral("Abbuchungstag\\s+1\\. des Monats\\s"))), 1) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("Abbuchung zum"))) << text.toStdString();
        }
        if (typ == mtRN24 && d.art == dtAntrag) {
            // The occupation of the applicant, who is insured person 1.
            EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Beruf\\s+Angestellter")))) << text.toStdString();
            // No insurer is held, so no "Ja" with an empty company.
            EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("Vorversicherung\\s+Ja")))) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("Gesellschaft"))) << text.toStdString();
        }
    }
}
