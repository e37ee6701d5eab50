// Report engine: a two-page application PDF from the accident application template
// with two datasets (the application record and three insured persons).
//
// Reports the median time of one PDF (template run, drawing, document information,
// writing), the extra memory the runs needed, and, when LibreOffice is installed, the
// median time of `libreoffice --headless --convert-to pdf` on an equivalent HTML
// document, with the ratio of the two.
#include "platform/data/memtable.h"
#include "platform/format/format.h"
#include "platform/report/report.h"
#include "platform/report/report_functions.h"
#include "bench_util.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace zl24;

namespace {

// The path is built from where this source file was compiled, not from the working folder or the
// program's folder, so the source tree must still be in place when the benchmark runs.
QString TemplatePath()
{
    return QFileInfo(QStringLiteral(__FILE__)).dir().absoluteFilePath(QStringLiteral("../data/templates/Vorlage_Antrag_RN24.fr3"));
}

// Resident and peak resident memory of this process in kB.
struct Fixture {
    // The report receives raw pointers to these two tables. Members are destroyed in reverse
    // order, so declaring the tables before the report keeps them alive until the report is gone.
    std::unique_ptr<MemTable> antrag, personen;
    Report report;
    QTemporaryDir dir;

    // Builds everything the runs share: each table gets its fields, is opened and then filled, the
    // report's datasets are named and bound, and the template is loaded last. Loading therefore
    // happens once and stays outside the measured time.
    Fixture()
    {
        antrag = std::make_unique<MemTable>(QStringLiteral("Formulardaten"));
        const char* texts[] = {"GeschlechtAnzeige", "TitelAnzeige", "NameGesamtAnzeige", "Adresse", "plz", "ort", "Auftragsnummer",
                               "AntragsartAnzeige", "ZahlweiseAnzeige", "ZahlartAnzeige", "TarifartAnzeige", "SteuerAnzeige",
                               "RatenzuschlagAnzeige", "BeitragZahlweiseAnzeige", "AusfertigungGebuehrAnzeige", "ErstbeitragTitel",
                               "ErstbeitragAnzeige", "JahresbeitragrNetto", "kontoinhaber", "iban", "bic", "bank", "AntragOrt",
                               "telefon", "email", "GeburtsdatumAnzeige", "BerufsstatusAnzeige", "TarifAnzeige",
                               "dynamisierungAnzeige", "BeitragsbefreieungArAnzeige", "VorversicherungAnzeige",
                               "VorversicherungGesellschaft", "VorverNichtZahlungAnzeige", "GesamtsummeZahlweiseAnzeige",
                               "vorname", "name", "SonstigeGebuehrenBeschriftung"};
        for (const char* t : texts)
            antrag->addField(QString::fromLatin1(t), FieldType::String, 200);
        for (const char* d : {"vertragsbeginn", "AntragDatum", "Erstbeitragbis"})
            antrag->addField(QString::fromLatin1(d), FieldType::DateTime);
        antrag->addField(QStringLiteral("AbbuchungTag"), FieldType::Int32);
        antrag->addField(QStringLiteral("Zahlweise"), FieldType::Int32);
        // These four fields exist in the record but get no value below, as do Erstbeitragbis and
        // the float fields other than GesamtsummeJahr.
        for (const char* i : {"VorversicherungNichtZahlung", "Geschlecht", "Vorversicherung", "VorversicherungSchaeden"})
            antrag->addField(QString::fromLatin1(i), FieldType::Int32);
        for (const char* f : {"GesamtsummeJahr", "AusfertigungGebuehr", "SonstigeGebuehren", "Risikozuschlag"})
            antrag->addField(QString::fromLatin1(f), FieldType::Float);
        antrag->addField(QStringLiteral("AbbuchungErsten"), FieldType::Bool);
        antrag->open();
        antrag->append();
        // Each text field gets a filler made from the first eight letters of its own name:
        // GeschlechtAnzeige becomes "Angabe Geschlec". Names with the same beginning get the same
        // text, for example ErstbeitragTitel and ErstbeitragAnzeige.
        for (const char* t : texts)
            antrag->fieldByName(QString::fromLatin1(t)).setValue(QStringLiteral("Angabe %1").arg(QString::fromLatin1(t).left(8)));
        // Replaces the filler that the loop above put into this field, so it has to come after the
        // loop.
        antrag->fieldByName(QStringLiteral("NameGesamtAnzeige")).setValue(QStringLiteral("Erika Mustermann"));
        antrag->fieldByName(QStringLiteral("vertragsbeginn")).setValue(EncodeDate(2024, 4, 1));
        antrag->fieldByName(QStringLiteral("AntragDatum")).setValue(EncodeDate(2024, 3, 5));
        antrag->fieldByName(QStringLiteral("AbbuchungTag")).setValue(1);
        antrag->fieldByName(QStringLiteral("Zahlweise")).setValue(1);
        antrag->fieldByName(QStringLiteral("GesamtsummeJahr")).setValue(361.5);
        antrag->fieldByName(QStringLiteral("AbbuchungErsten")).setValue(true);
        antrag->post();

        personen = std::make_unique<MemTable>(QStringLiteral("Personendaten"));
        const char* ptexts[] = {"Ueberschrift", "NameGesamt", "gefahrengruppeAnzeige", "taetigkeit", "VarianteAnzeige",
                                "grundinvaliditaetAnzeige", "progressionAnzeige", "verbessGliedertaxeAnzeige", "unfallrenteAnzeige",
                                "UnfalltodAnzeige", "uebergangsleistungAnzeige", "khtgAnzeige", "kosmetischeOperationenAnzeige",
                                "ML90_info", "IstAntragstellerTXT", "schulausfallgeldAnzeige", "knochenbruchklauselAnzeige",
                                "FamilienhilfeAnzeige", "RehaManagementAnzeige", "einmalzahlungErkrankungAnzeige",
                                "AmbulanteHilfeleistungAnzeige", "RowOberschenkelhalsbruchAnzeige", "SorglosPaketAnzeige",
                                "BezugsrechtTod", "BezugsrechtTodGeborenAmAnzeige"};
        // The annual amount of each priced part of a person's premium.
        const char* amounts[] = {"grundinvaliditaetBetrag", "unfallrenteBetrag", "unfalltodBetrag", "uebergangsleistungBetrag",
                                 "khtgBetrag", "KindSchulausfallgeldBetrag", "kosmetischeOperationenBetrag",
                                 "knochenbruchklauselBetrag", "FamilienhilfeBetrag", "RehaManagementBetrag",
                                 "einmalzahlungErkrankungBetrag", "AmbulanteHilfeleistungBetrag",
                                 "RowOberschenkelhalsbruchBetrag", "SorglosPaketBetrag"};
        for (const char* t : ptexts)
            personen->addField(QString::fromLatin1(t), FieldType::String, 150);
        personen->addField(QStringLiteral("Geburtsdatum"), FieldType::DateTime);
        personen->addField(QStringLiteral("Jahresbrutto"), FieldType::Float);
        for (const char* a : amounts)
            personen->addField(QString::fromLatin1(a), FieldType::Float);
        personen->open();
        // Every value depends on i, which keeps the three persons distinguishable in the output:
        // person 2 gets Jahresbrutto 241.0 and 17.0 for each amount.
        for (int i = 1; i <= 3; ++i) {
            personen->append();
            for (const char* t : ptexts)
                personen->fieldByName(QString::fromLatin1(t)).setValue(QStringLiteral("%1 %2").arg(QString::fromLatin1(t).left(10)).arg(i));
            // Overwrites the loop's "Ueberschri 1" with the heading "Person 1", so it must stay
            // below the loop.
            personen->fieldByName(QStringLiteral("Ueberschrift")).setValue(QStringLiteral("Person %1").arg(i));
            personen->fieldByName(QStringLiteral("Geburtsdatum")).setValue(EncodeDate(1980 + i, i, 10));
            personen->fieldByName(QStringLiteral("Jahresbrutto")).setValue(120.5 * i);
            for (const char* a : amounts)
                personen->fieldByName(QString::fromLatin1(a)).setValue(8.5 * i);
            personen->post();
        }
        // These four datasets are made known by name only and get no table here. The two that
        // carry records are bound to their tables just below.
        for (const QString& n : {rds::Makler, rds::Sachbearbeiter, rds::MaklerPolicierung, rds::Risikotraeger})
            report.dataSets().add(n, QString());
        report.dataSets().bind(rds::Antrag, antrag.get());
        report.dataSets().bind(rds::Leistungen, personen.get());
        RegisterDateFunctions(report);
        report.loadFromFile(TemplatePath());
    }

    PdfExportOptions options() const
    {
        PdfExportOptions o;
        o.title = QStringLiteral("Antrag Unfallversicherung 4711 - Zelvanto24");
        o.author = o.creator = o.producer = QStringLiteral("Zelvanto24");
        o.subject = QStringLiteral("Antrag - Zelvanto24");
        return o;
    }
};

// Benchmark functions receive only the library's state, so the shared fixture reaches them through
// this pointer. It points to a local of main, which sets it before the benchmarks run.
Fixture* g_fixture = nullptr;
// One entry per successful timed run, in milliseconds. The benchmarks append and main takes the
// medians after all of them have finished.
std::vector<double> g_ourMs, g_loMs;
// Both in kB. The first is set once in main before the runs, the second after the PDF loop; their
// difference is the extra memory.
long g_rssBeforeKb = 0, g_peakKb = 0;
int g_pages = 0;

// Times the whole path from the loaded template to the written file, once per iteration. It keeps
// its own samples because main needs a median over single runs.
void BM_ApplicationPdf(benchmark::State& state)
{
    Fixture& f = *g_fixture;
    // Every iteration writes to this same path, so only the last PDF remains, until the fixture's
    // temporary folder is removed.
    const QString out = QDir(f.dir.path()).filePath(QStringLiteral("antrag.pdf"));
    const PdfExportOptions o = f.options();
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const PreparedReport p = f.report.prepare();
        WritePdf(p, out, o);
        // The sample is taken before the page count is read. Nanoseconds divided by 1e6 give
        // milliseconds: 85,000,000 ns is stored as 85.0.
        g_ourMs.push_back(t.nsecsElapsed() / 1e6);
        g_pages = p.pageCount();
    }
    // VmHWM is the highest resident size since main reset the peak. It is read here, right after
    // the PDF loop, so that the HTML built later in this process for LibreOffice does not count.
    g_peakKb = std::max(g_peakKb, bench::StatusKb("VmHWM"));
    state.counters["pages"] = g_pages;
    // kB to MB: a peak of 180,224 kB over a start of 131,072 kB gives 48.0.
    state.counters["extra_MB"] = (g_peakKb - g_rssBeforeKb) / 1024.0;
}

// The same content as an HTML document, as a user would hand it to LibreOffice.
QString EquivalentHtml()
{
    // Prepares the report once more to obtain the final texts. This happens outside both timed
    // loops.
    const PreparedReport p = g_fixture->report.prepare();
    QString html = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Antrag</title>"
                                  "<style>body{font-family:Arial;font-size:10pt} h1{font-size:14pt;color:#1f3864}"
                                  "td{font-size:9pt;padding:1px 6px}</style></head><body>");
    for (int i = 0; i < p.pageCount(); ++i) {
        // Every page after the first opens with a forced page break, so the HTML starts new pages
        // where the report does.
        html += i ? QStringLiteral("<div style=\"page-break-before:always\"><table>") : QStringLiteral("<div><table>");
        for (const PreparedItem& it : p.pages[size_t(i)].items) {
            // Only text items are carried over, one table row each; other kinds of item are
            // dropped. The text is escaped before line feeds become break tags, since the other
            // order would escape those tags too.
            if (it.kind == PreparedItem::Kind::Text || it.kind == PreparedItem::Kind::RichText)
                html += QStringLiteral("<tr><td>%1</td></tr>").arg(it.text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")));
        }
        html += QStringLiteral("</table></div>");
    }
    return html + QStringLiteral("</body></html>");
}

void BM_LibreOfficeConvert(benchmark::State& state)
{
    // Searches the executable path. When nothing is found, no sample is stored and main prints
    // that LibreOffice was not measured.
    const QString lo = QStandardPaths::findExecutable(QStringLiteral("libreoffice"));
    if (lo.isEmpty()) {
        state.SkipWithError("libreoffice is not installed");
        return;
    }
    QTemporaryDir dir;
    const QString html = QDir(dir.path()).filePath(QStringLiteral("antrag.html"));
    {
        // The inner block closes the file, and so flushes it, before LibreOffice opens it. The
        // UTF-8 bytes match the charset declared in the HTML head.
        QFile f(html);
        f.open(QIODevice::WriteOnly);
        f.write(EquivalentHtml().toUtf8());
    }
    // The profile lies in the temporary folder, so the user's own LibreOffice settings play no
    // part and a running instance is not reused. The folder's path begins with a slash, which
    // completes the file URL. The output takes the input's base name, hence antrag.pdf.
    const QStringList args{QStringLiteral("-env:UserInstallation=file://") + dir.path() + QStringLiteral("/profile"),
                           QStringLiteral("--headless"), QStringLiteral("--infilter=HTML (StarWriter)"),
                           QStringLiteral("--convert-to"), QStringLiteral("pdf"), QStringLiteral("--outdir"), dir.path(), html};
    // One conversion is one complete process: start, load, convert, exit. The caller blocks
    // meanwhile, for at most 120,000 ms, which is two minutes.
    auto run = [&] {
        QProcess p;
        p.start(lo, args);
        p.waitForFinished(120000);
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 &&
               QFile::exists(QDir(dir.path()).filePath(QStringLiteral("antrag.pdf")));
    };
    if (!run()) {   // the first run also creates the private profile; not timed
        state.SkipWithError("libreoffice could not convert the document");
        return;
    }
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        if (!run()) {
            state.SkipWithError("libreoffice could not convert the document");
            return;
        }
        g_loMs.push_back(t.nsecsElapsed() / 1e6);
    }
}

}  // namespace

// The fixed count makes the number of samples predictable. Without it the library would choose the
// count through trial runs, whose times would also land in the global vectors.
BENCHMARK(BM_ApplicationPdf)->Unit(benchmark::kMillisecond)->Iterations(40);
// Fewer runs, because each one starts a whole office process. It is registered second and so by
// default runs after the PDF benchmark.
BENCHMARK(BM_LibreOfficeConvert)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    // Must come before the application object, because Qt chooses its platform plugin when that
    // object is constructed.
    bench::UseOffscreenUnlessSet();
    QGuiApplication app(argc, argv);
    // Takes the library's own options out of argc and argv.
    benchmark::Initialize(&argc, argv);
    // Created after the application object and therefore destroyed before it.
    Fixture fixture;
    g_fixture = &fixture;
    // The baseline is read with the tables and template already loaded, so they do not count as
    // extra memory. The peak is reset next, so that a higher peak during setup does not count
    // either.
    g_rssBeforeKb = bench::StatusKb("VmRSS");
    bench::ResetPeakRss();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double ours = bench::Median(g_ourMs);
    std::printf("\nApplication PDF (%d pages): median %.1f ms over %zu runs, extra memory %.1f MB\n", g_pages, ours,
                g_ourMs.size(), (g_peakKb - g_rssBeforeKb) / 1024.0);
    // LibreOffice may be absent, may have failed or may have been filtered out on the command
    // line; its vector is then empty. The second condition protects the division.
    if (!g_loMs.empty() && ours > 0) {
        const double lo = bench::Median(g_loMs);
        // The ratio is rounded to a whole number: 2400 ms against 60 ms prints as 40 : 1.
        std::printf("libreoffice --headless --convert-to pdf: median %.1f ms over %zu runs; ratio %.0f : 1\n", lo,
                    g_loMs.size(), lo / ours);
    } else {
        std::printf("libreoffice: not measured\n");
    }
    return 0;
}
