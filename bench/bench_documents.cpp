// The evaluation window, its Excel export and the sending of a mass run's mails, each
// beside an anchor measured in the same run:
//  - the evaluation list of 100,000 rows x 40 columns from the server's answer text to the
//    window's grid painted (decoding, labels, columns, widths), with the memory it needs;
//    anchor: SQLite reading the same rows from an in-memory table;
//  - a filter-row text and a sort by a column until the grid is painted again; anchors:
//    SQLite LIKE and ORDER BY over the same rows;
//  - the Excel export of the whole grid, with the extra memory; anchor: SQLite reading the
//    rows and writing them as a CSV file;
//  - SendTempEmails with the pause set to 0 against the reference server: per mail with a
//    PDF attachment of 30 KB; anchor: SQLite inserting the same attachments;
//  - the mass run of "Beitragsinformation Unfall" over 100, then 1,000 contracts of a seeded
//    reference server from "Vertragsdokument erstellen" to the preview: PDFs per second and
//    the peak memory after each; anchor: a bare Qt window shown and painted.
// Aims: grid < 1 s and < 250 MB; filter and sort < 150 ms; export < 3 s and < 100 MB extra;
// sending < 50 ms per mail; mass run >= 20 PDFs per second, peak after 1,000 within 50 MB of
// the peak after 100.
#include "base/ZL24_ClientModule.h"
#include "base/d_start.h"
#include "base/start/start_fixture.h"
#include "bench_util.h"
#include "platform/data/memtable.h"
#include "platform/format/datetime.h"
#include "platform/rest/wirecodec.h"
#include "platform/system/messages.h"
#include "platform/system/system.h"
#include "platform/widgets/dbgrid.h"
#include "records/auswertung_excel.h"
#include "records/d_massendruck.h"
#include "records/u_auswertung_vorschau.h"
#include "records/u_auswertung.h"
#include "support/testenv.h"
#include "support/testserver.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <sqlite3.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace zl24;

namespace {

// Quick mode (CI) only checks that every step still runs: a small grid, one run.
const int kRows = bench::QuickOr(2000, 100000);
constexpr int kCols = 40;
const int kRuns = bench::QuickOr(1, 5);

// Ten columns of each kind: texts, integers, amounts, dates; the last one Antrag_ID.
FieldType TypeOf(int c)
{
    switch (c % 4) {
    case 0:
        return FieldType::String;
    case 1:
        return FieldType::Int32;
    case 2:
        return FieldType::Float;
    default:
        return FieldType::DateTime;
    }
}

QVariant ValueOf(int r, int c)
{
    static const char* const names[] = {"Müller", "Schäfer", "Groß", "Weber", "Koch", "Öztürk", "Becker", "Krüger"};
    switch (c % 4) {
    case 0:
        return QStringLiteral("%1 %2").arg(QString::fromUtf8(names[(r + c) % 8])).arg(r % 977);
    case 1:
        return qint64(r * 7 + c);
    case 2:
        return double((r * 13 + c) % 100000) / 100.0;
    default:
        return EncodeDate(2020 + r % 5, 1 + r % 12, 1 + r % 28);
    }
}

std::unique_ptr<MemTable> MakeList()
{
    auto t = std::make_unique<MemTable>(QStringLiteral("Auswertung"));
    QList<FieldDef> defs;
    for (int c = 0; c < kCols - 1; ++c)
        defs.append({QStringLiteral("Feld_%1_Ueber").arg(c), TypeOf(c), TypeOf(c) == FieldType::String ? 100 : 0});
    defs.append({QStringLiteral("Antrag_ID"), FieldType::Int64, 0});
    t->setFieldDefs(defs);
    t->reserve(kRows);
    for (int r = 0; r < kRows; ++r) {
        QList<QVariant> row;
        row.reserve(kCols);
        for (int c = 0; c < kCols - 1; ++c)
            row << ValueOf(r, c);
        row << qint64(100000 + r);
        t->appendRowRaw(std::move(row));
    }
    t->open();
    return t;
}

sqlite3* SqliteWithRows()
{
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    QString create = QStringLiteral("CREATE TABLE t (");
    for (int c = 0; c < kCols; ++c)
        create += QStringLiteral("%1c%2 %3").arg(c ? QStringLiteral(", ") : QString()).arg(c).arg(
            c % 4 == 0 ? QStringLiteral("TEXT") : c % 4 == 2 ? QStringLiteral("REAL") : QStringLiteral("INTEGER"));
    create += u')';
    sqlite3_exec(db, create.toUtf8().constData(), nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    QString ins = QStringLiteral("INSERT INTO t VALUES (?");
    for (int c = 1; c < kCols; ++c)
        ins += QStringLiteral(", ?");
    ins += u')';
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, ins.toUtf8().constData(), -1, &st, nullptr);
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kCols; ++c) {
            const QVariant v = c == kCols - 1 ? QVariant(qint64(100000 + r)) : ValueOf(r, c);
            if (c % 4 == 0 && c != kCols - 1) {
                const QByteArray b = v.toString().toUtf8();
                sqlite3_bind_text(st, c + 1, b.constData(), int(b.size()), SQLITE_TRANSIENT);
            } else if (c % 4 == 2) {
                sqlite3_bind_double(st, c + 1, v.toDouble());
            } else {
                sqlite3_bind_int64(st, c + 1, qint64(v.toDouble()));
            }
        }
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return db;
}

double SqliteRead(sqlite3* db, const char* sql, const std::function<void(sqlite3_stmt*)>& row = {})
{
    QElapsedTimer t;
    t.start();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    std::vector<QList<QVariant>> rows;
    while (sqlite3_step(st) == SQLITE_ROW) {
        if (row) {
            row(st);
            continue;
        }
        QList<QVariant> r;
        for (int c = 0; c < sqlite3_column_count(st); ++c)
            r << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)));
        rows.push_back(std::move(r));
    }
    sqlite3_finalize(st);
    return t.nsecsElapsed() / 1e6;
}

// Accident contracts for the mass run, in the columns of the demo file.
QByteArray SeedContracts(int count)
{
    static const char* const names[] = {"Müller", "Schmidt", "Schneider", "Fischer", "Weber", "Meyer", "Wagner", "Becker"};
    QByteArray csv = "Antrag_ID;Modul;Stamm_ID;VorgangsNr;Status;VertragsStatus;Quelle;AlsVertrag;Mitgliedsprefix;MitgliedsNr;"
                     "Name;Vorname;PLZ;Ort;Geburtsdatum;VertragsBeginn;GesamtsummeJahr;Makler_VM_Nr;Makler_Name;Antrag_JSON;"
                     "Makler_JSON;Erstellt_Am;Erstellt_Von\n";
    for (int i = 0; i < count; ++i) {
        const QString name = QString::fromUtf8(names[i % 8]);
        const QString vorname = QStringLiteral("Kunde%1").arg(i);
        csv += QStringLiteral("%1;0;%1;1;20;20;1;1;RN;%2;%3;%4;%5;Berlin;1980-01-01;{HEUTE-100};120;12345-01;Makler;"
                              "\"{\"\"name\"\":\"\"%3\"\",\"\"vorname\"\":\"\"%4\"\",\"\"plz\"\":\"\"%5\"\","
                              "\"\"geburtsdatum\"\":\"\"01.01.1980\"\",\"\"MitgliedsNr\"\":\"\"%2\"\","
                              "\"\"GesamtsummeJahr\"\":\"\"120,00\"\",\"\"Ausfertigungsgrund\"\":\"\"1\"\"}\";"
                              "\"{\"\"VM_Nr\"\":\"\"12345-01\"\"}\";{HEUTE-100}T09:00:00;sb.mueller\n")
                   .arg(2000 + i)
                   .arg(500000 + i)
                   .arg(name, vorname)
                   .arg(10000 + i)
                   .toUtf8();
    }
    return csv;
}

void Line(const char* what, double ms, double anchor, const char* anchorName, const char* aim)
{
    std::printf("%-44s %9.1f ms   anchor %-28s %9.1f ms   ratio %6.1f   aim %s\n", what, ms, anchorName, anchor,
                anchor > 0 ? ms / anchor : 0.0, aim);
}

}  // namespace

// The mass run: 100, then 1,000 contracts ("bench_documents massenlauf" runs it alone in a
// fresh process, so that its memory is not the grid's).
int MassRun(RecordingPresenter& messages)
{
    // ---- The mass run: 100, then 1,000 contracts.
    {
        test::DemoDataCopy data;
        test::WriteBytes(data.path() + QStringLiteral("/demo/Antraege.csv"), SeedContracts(bench::QuickOr(20, 1000)));
        test::WriteBytes(data.path() + QStringLiteral("/demo/Sperren.csv"), "Antrag_ID;Benutzername;Modul;Seit\n");
        // Only the seeded accident contracts: the other products' demo rows point at contracts
        // that are no longer there.
        for (const char* file : {"Leistungen.csv", "Leistungen.KX24.csv", "Leistungen.WD24.csv", "Antraege.WD24.csv"})
            QFile::remove(data.path() + QStringLiteral("/demo/") + QLatin1String(file));
        test::TestServer::Options o = test::TestServer::Options::Demo();
        o.dataDir = data.path();
        test::TestServer server(o);
        if (!server.isRunning()) {
            std::printf("reference server did not start: %s\n", qPrintable(server.output()));
            return 1;
        }
        auto client = test::ServiceClient(server);
        Tdm_start start(client.get(), true);
        if (!test::LoginClerk(start, QStringLiteral("sb.mueller"), QStringLiteral("Demo-sb.mueller"))) {
            std::printf("login failed: %s\n", qPrintable(messages.texts().join(u'|')));
            return 1;
        }
        TF_Auswertung w;
        w.setAttribute(Qt::WA_DeleteOnClose, false);
        w.Modul = mtRN24;
        w.resize(1280, 800);
        w.show();
        w.init();
        w.DokumentID = 6;   // "Beitragsinformation Unfall": a PDF per contract
        // The peak of the grid part above is not the run's: measure from here.
        bench::ResetPeakRss();
        for (int n : bench::QuickOr(std::vector<int>{5}, std::vector<int>{100, 1000})) {
            w.Grid()->clearSelection();
            for (int r = 0; r < n; ++r)
                w.Grid()->setRowSelected(r, true);
            // The preview closes as soon as it shows (however long the run takes).
            QTimer closer;
            QObject::connect(&closer, &QTimer::timeout, [] {
                if (auto* d = qobject_cast<TfAntragAuswertungVorschau*>(QApplication::activeModalWidget()))
                    d->accept();
            });
            closer.start(20);
            QElapsedTimer t;
            t.start();
            RunMassendruck(w);
            const double ms = t.nsecsElapsed() / 1e6;
            const double peakMb = bench::StatusKb("VmHWM") / 1024.0;
            // Anchor: a bare Qt window shown and painted.
            QElapsedTimer a;
            a.start();
            {
                QWidget bare;
                bare.resize(400, 300);
                bench::UntilPainted(&bare, [&] { bare.show(); });
            }
            const double bareMs = a.nsecsElapsed() / 1e6;
            char what[80];
            std::snprintf(what, sizeof what, "mass run %d contracts (%.1f PDFs/s)", n, n * 1000.0 / ms);
            Line(what, ms, bareMs, "bare Qt window painted", ">= 20 PDFs/s");
            std::printf("%-44s %9.1f MB                                                    aim: +< 50 MB 100 -> 1000\n",
                        "peak memory after the run", peakMb);
        }
    }
    return 0;
}

int main(int argc, char** argv)
{
    bench::UseOffscreenUnlessSet();
    QApplication app(argc, argv);
    RecordingPresenter messages;
    QTemporaryDir home;
    SystemInfo::setDocumentsDir(home.path());
    if (QApplication::arguments().contains(QStringLiteral("massenlauf")))
        return MassRun(messages);

    // The server's answer as it arrives.
    QByteArray answer;
    {
        std::unique_ptr<MemTable> list = MakeList();
        answer = QJsonDocument(wire::EncodeDataSetList(std::vector<const MemTable*>{list.get()})).toJson(QJsonDocument::Compact);
    }
    sqlite3* db = SqliteWithRows();

    // ---- The grid shown: a fresh window each run, the first one in a fresh process.
    std::vector<double> shown, sqliteRead;
    long extraKb = 0;
    std::unique_ptr<TF_Auswertung> window;
    for (int i = 0; i < kRuns; ++i) {
        window.reset();
        QApplication::processEvents();
        const long before = bench::StatusKb("VmRSS");
        bench::ResetPeakRss();
        window = std::make_unique<TF_Auswertung>();
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->resize(1280, 800);
        window->show();
        QApplication::processEvents();
        shown.push_back(bench::UntilPainted(window->Grid()->viewport(), [&] {
            auto decoded = wire::DecodeDataSetListText(answer);
            window->ShowList(decoded->take(0));
        }));
        if (i == 0)
            extraKb = std::max(bench::StatusKb("VmHWM"), bench::StatusKb("VmRSS")) - before;
        sqliteRead.push_back(SqliteRead(db, "SELECT * FROM t"));
    }
    Line("grid 100000 x 40 shown (first)", shown.front(), sqliteRead.front(), "SQLite SELECT *", "< 1000 ms");
    Line("grid 100000 x 40 shown (median)", bench::Median(shown), bench::Median(sqliteRead), "SQLite SELECT *", "< 1000 ms");
    std::printf("%-44s %9.1f MB                                                    aim < 250 MB\n", "grid memory (first)",
                extraKb / 1024.0);

    // ---- Filter and sort.
    DbGridView* grid = window->Grid();
    std::vector<double> filter, sort, sqlFilter, sqlSort;
    const QStringList texts{QStringLiteral("müller 1"), QStringLiteral("groß 97"), QStringLiteral("koch")};
    for (int i = 0; i < kRuns; ++i) {
        const QString text = texts[i % texts.size()];
        filter.push_back(bench::UntilPainted(grid->viewport(), [&] { grid->setColumnFilter(QStringLiteral("Feld_0_Ueber"), text); }));
        bench::UntilPainted(grid->viewport(), [&] { grid->setColumnFilter(QStringLiteral("Feld_0_Ueber"), QString()); });
        sort.push_back(bench::UntilPainted(grid->viewport(), [&] { grid->sortByField(QStringLiteral("Feld_%1_Ueber").arg(i % 4)); }));
        const QByteArray like = QStringLiteral("SELECT * FROM t WHERE c0 LIKE '%%1%'").arg(text).toUtf8();
        sqlFilter.push_back(SqliteRead(db, like.constData()));
        const QByteArray order = QStringLiteral("SELECT * FROM t ORDER BY c%1").arg(i % 4).toUtf8();
        sqlSort.push_back(SqliteRead(db, order.constData()));
    }
    Line("filter row text (median)", bench::Median(filter), bench::Median(sqlFilter), "SQLite LIKE", "< 150 ms");
    Line("sort by a column (median)", bench::Median(sort), bench::Median(sqlSort), "SQLite ORDER BY", "< 150 ms");

    // ---- Excel export of the whole grid.
    std::vector<double> excel, csv;
    long excelKb = 0;
    for (int i = 0; i < 3; ++i) {
        const QString file = home.path() + QStringLiteral("/export%1.xlsx").arg(i);
        const long before = bench::StatusKb("VmRSS");
        bench::ResetPeakRss();
        QElapsedTimer t;
        t.start();
        ExportGridToXlsx(*grid, file);
        excel.push_back(t.nsecsElapsed() / 1e6);
        if (i == 0)
            excelKb = std::max(bench::StatusKb("VmHWM"), bench::StatusKb("VmRSS")) - before;
        QFile out(home.path() + QStringLiteral("/export%1.csv").arg(i));
        out.open(QIODevice::WriteOnly);
        QTextStream s(&out);
        csv.push_back(SqliteRead(db, "SELECT * FROM t", [&](sqlite3_stmt* st) {
            for (int c = 0; c < kCols; ++c)
                s << reinterpret_cast<const char*>(sqlite3_column_text(st, c)) << ';';
            s << '\n';
        }));
    }
    Line("Excel export 100000 x 40 (median)", bench::Median(excel), bench::Median(csv), "SQLite rows -> CSV file", "< 3000 ms");
    std::printf("%-44s %9.1f MB                                                    aim < 100 MB\n", "Excel export extra memory",
                excelKb / 1024.0);
    window.reset();
    sqlite3_close(db);
    // "bench_documents grid" stops here (the grid and the export alone, e.g. under perf).
    if (QApplication::arguments().contains(QStringLiteral("grid")))
        return 0;

    // ---- Sending the queue with the pause set to 0.
    {
        test::TestServer server;
        if (!server.isRunning()) {
            std::printf("reference server did not start: %s\n", qPrintable(server.output()));
            return 1;
        }
        auto client = test::ServiceClient(server);
        Tdm_start start(client.get(), false);
        start.TempEmailPause = 0;
        constexpr int kMails = 40;
        const QByteArray pdf = QByteArray("%PDF-1.4\n") + QByteArray(30 * 1024, 'x');
        MemTable& q = start.mt_erzeugte_dokumente;
        std::vector<double> perMail, sqlInsert;
        for (int run = 0; run < bench::QuickOr(1, 3); ++run) {
            q.emptyTable();
            for (int i = 0; i < kMails; ++i) {
                const QString file = home.path() + QStringLiteral("/mail_%1_%2.pdf").arg(run).arg(i);
                test::WriteBytes(file, pdf);
                q.append();
                q[QStringLiteral("Antrag_ID")].setAsInteger(1000);
                q[QStringLiteral("Email_Versand")].setAsBoolean(true);
                q[QStringLiteral("EMail_Versendet")].setAsBoolean(false);
                q[QStringLiteral("Email_Empfaenger")].setAsString(QStringLiteral("kunde%1@beispiel.de").arg(i));
                q[QStringLiteral("Email_Betreff")].setAsString(QStringLiteral("Ihr Vertragsdokument"));
                q[QStringLiteral("Email_Body")].setAsString(QStringLiteral("<p>Guten Tag,</p><p>anbei Ihr Dokument.</p>"));
                q[QStringLiteral("Email_Anhang")].setAsString(file);
                q[QStringLiteral("Email_ID")].setAsString(QStringLiteral("005_Mitgliedsantrag"));
                q.post();
            }
            QElapsedTimer t;
            t.start();
            start.SendTempEmails();
            perMail.push_back(t.nsecsElapsed() / 1e6 / kMails);

            sqlite3* mdb = nullptr;
            sqlite3_open(":memory:", &mdb);
            sqlite3_exec(mdb, "CREATE TABLE a (id INTEGER, name TEXT, data BLOB)", nullptr, nullptr, nullptr);
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(mdb, "INSERT INTO a VALUES (?, ?, ?)", -1, &st, nullptr);
            t.restart();
            for (int i = 0; i < kMails; ++i) {
                sqlite3_bind_int(st, 1, i);
                sqlite3_bind_text(st, 2, "mail.pdf", -1, SQLITE_STATIC);
                sqlite3_bind_blob(st, 3, pdf.constData(), int(pdf.size()), SQLITE_STATIC);
                sqlite3_step(st);
                sqlite3_reset(st);
            }
            sqlInsert.push_back(t.nsecsElapsed() / 1e6 / kMails);
            sqlite3_finalize(st);
            sqlite3_close(mdb);
        }
        Line("sending, pause 0, per mail (median)", bench::Median(perMail), bench::Median(sqlInsert), "SQLite INSERT blob",
             "< 50 ms");
    }

    return MassRun(messages);
}
