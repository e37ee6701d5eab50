// The printed documents of each product (offer, application, accompanying letter, policy)
// from the demo templates, over the module's tables as the window binds them: the annual
// lines add up (net + tax = gross, the gross being the module's annual premium), a first
// premium is printed only where the module computed one (the contract's due dates gave it
// a period), the broker documents name the fee as the overview does, and the address,
// signature place, progression and non-payment answer read right.
#include "offer_fixture.h"

#include "platform/format/format.h"
#include "platform/report/report.h"
#include "platform/report/report_functions.h"
#include "tariffwindows/tarif_window_common.h"

#include <QProcess>
#include <QRegularExpression>

using namespace zl24;
using namespace zl24::test;

namespace {

// The page text of a PDF with its lines kept (pdftotext of poppler-utils).
QString PdfLayoutText(const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), file,
                                          QStringLiteral("-")});
    if (!p.waitForFinished(30000))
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
    const char* vorlage;      // kind in the template's name
    bool policierung;         // printed by the clerk in policy mode
    bool unterschrift;        // carries the signature block
};

const Dokument kDokumente[] = {
    {dtAngebot, "Angebot", false, false},
    {dtAntrag, "Antrag", false, true},
    {dtBegleitschein, "Begleitschein", true, false},
    {dtPolice, "Police", true, false},
};

const QString kGebuehrHinweis =
    QStringLiteral("Betrag laut Zahlweise zzgl. einer einmaligen Ausfertigungsgebühr in Höhe von 2,50 EUR");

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
    if (typ == mtRN24)
        Put(a, {{"Vorversicherung", 1}, {"VorversicherungNichtZahlung", 0}});
    product->rechne();
    ASSERT_GT(product->praemie(), 0);
    ASSERT_TRUE(a.fieldByName(QStringLiteral("Erstbeitragbis")).isNull());

    for (const Dokument& d : kDokumente) {
        const QString name = QStringLiteral("Vorlage_%1_%2.fr3").arg(QLatin1String(d.vorlage), kurz);
        SCOPED_TRACE(name.toStdString());
        if (d.policierung && a.fieldByName(QStringLiteral("Erstbeitragbis")).isNull()) {
            // The clerk's contract: the fee by post and the due dates that give the first
            // premium its period.
            product->setPolicierung(true);
            Put(a, {{"AusfertigungGebuehr", 2.5}});
            module->CalcFaelligkeiten(a, true);
            product->rechne();
            ASSERT_FALSE(a.fieldByName(QStringLiteral("Erstbeitragbis")).isNull());
        }

        product->druckVorbereiten(d.art);
        Report report;
        report.setDataSets(&module->reportDataSets);
        RegisterDateFunctions(report);
        PdfDokument pdf;
        pdf.vorlage = QStringLiteral(ZL24_SOURCE_DIR "/data/templates/") + name;
        pdf.datei = home->path() + u'/' + QLatin1String(d.vorlage) + QStringLiteral(".pdf");
        pdf.titel = name;
        ASSERT_NO_THROW(ExportPdfDokument(report, PdfExportOptions{}, pdf));
        const QString text = PdfLayoutText(pdf.datei);
        ASSERT_FALSE(text.isEmpty());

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
        EXPECT_EQ(Cents(text, QStringLiteral("Beitrag Monatlich")),
                  Cents(a.fieldByName(QStringLiteral("GesamtsummeZahlweise")).asFloat()));

        // The first premium only where the module computed one; on the broker's documents
        // the fee as the overview names it.
        const QString erstTitel = a.fieldByName(QStringLiteral("ErstbeitragTitel")).asString();
        if (d.policierung) {
            const double erst = a.fieldByName(QStringLiteral("Erstbeitrag")).asFloat();
            EXPECT_GT(erst, 2.5 + 0.005) << "the first premium holds more than the fee";
            EXPECT_EQ(Cents(text, erstTitel), Cents(erst)) << text.toStdString();
            EXPECT_EQ(Cents(text, QStringLiteral("Ausfertigungsgebühr")), 250) << text.toStdString();
            EXPECT_FALSE(text.contains(kGebuehrHinweis));
        } else {
            EXPECT_FALSE(text.contains(QStringLiteral("Erstbeitrag"))) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("Rückerstattung"))) << text.toStdString();
            EXPECT_TRUE(text.contains(kGebuehrHinweis)) << text.toStdString();
        }

        // The salutation once, inside the name line of the address.
        EXPECT_TRUE(text.contains(QStringLiteral("Herr Hans Mustermann"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("Herr\\s*\\n\\s*Herr Hans")))) << text.toStdString();

        // The place of signature is the applicant's town when none was entered.
        if (d.unterschrift) {
            const QString datum = FormatDateTime(QStringLiteral("dd.mm.yyyy"), a.fieldByName(QStringLiteral("AntragDatum")).asDateTime());
            EXPECT_TRUE(text.contains(QStringLiteral("Köln, ") + datum)) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral(" , ") + datum)) << text.toStdString();
        }

        if (typ == mtRN24 && d.art != dtBegleitschein) {
            EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Progression in %\\s+ML90 %")))) << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("Verdoppelung ab einem Invaliditätsgrad von 90%"))) << text.toStdString();
        }
        if (typ == mtRN24 && d.art == dtAntrag)
            EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Kündigung wegen Nichtzahlung\\s+Nein"))))
                << text.toStdString();
    }
}
