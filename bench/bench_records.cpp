// The record windows against the reference server on 127.0.0.1, its database seeded with
// accident contracts (one of them with 50 versions) in place of the demo's records:
// 10,000 unless the first argument gives the count (bench_records 100000), 1,000 in the
// quick mode:
//  - the application search from SelectAntrag to the dialog painted with the list: the
//    first call of a fresh process (the dialog is made) with the extra memory it needs,
//    then the median of the later calls; the server list alone (request, transfer,
//    decoding) and its decoding alone, beside SQLite reading the same rows;
//  - one keystroke in the search field until the grid is painted refiltered, beside
//    SQLite filtering the same 10,000 member numbers with LIKE;
//  - the history of the contract with 50 versions from ShowAntragHistory to the dialog
//    painted, beside a bare Qt dialog shown and painted and SQLite reading the versions;
//  - the reference server's peak resident memory while it answers the lists (its own
//    /test/memory), beside its resident memory before them.
// Aims: search < 200 ms and < 60 MB; keystroke < 30 ms; history < 100 ms.
#include "bench_util.h"

#include "base/ZL24_ClientModule.h"
#include "bench_util.h"
#include "base/d_start.h"
#include "base/settings.h"
#include "base/start/start_fixture.h"
#include "platform/net/httpclient.h"
#include "platform/rest/wirecodec.h"
#include "platform/system/system.h"
#include "platform/widgets/dbgrid.h"
#include "records/u_antrag_history.h"
#include "records/u_antrag_search.h"
#include "support/testenv.h"
#include "support/testserver.h"
#include "support/windows.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace zl24;
using zl24::bench::Median;
using zl24::bench::StatusKb;
using zl24::bench::UntilPainted;

namespace {

constexpr int kVersions = 50;
// Ids far above the demo data's own, which the seeded contracts replace.
constexpr qint64 kFirstId = 1000000;
int g_contracts = 10000;
qint64 ChainFirst() { return kFirstId + g_contracts; }
qint64 ChainCurrent() { return ChainFirst() + kVersions - 1; }

// The seeded contracts (the last of them is the chain of versions).
QString SeedRows()
{
    static const char* const names[] = {"Müller", "Schmidt", "Schneider", "Fischer", "Weber", "Meyer", "Wagner",
                                        "Becker", "Schulz", "Hoffmann", "Koch", "Richter", "Klein", "Wolf"};
    static const char* const first[] = {"Anna", "Paul", "Lena", "Jonas", "Marie", "Felix", "Emma", "Lukas"};
    QString csv = QStringLiteral(
        "Antrag_ID;Modul;Stamm_ID;VorgangsNr;Status;VertragsStatus;Quelle;AlsVertrag;Mitgliedsprefix;MitgliedsNr;"
        "Auftragsnummer;Name;Vorname;PLZ;Ort;AntragDatum;VertragsBeginn;Ausfertigungsgrund;GesamtsummeJahr;"
        "Dynamisierung;Makler_VM_Nr;Makler_Name;Anzahl_Personen;Antrag_JSON;Makler_JSON;Erstellt_Am;Erstellt_Von\n");
    auto row = [&](qint64 id, qint64 stamm, int nr, int i) {
        const QString name = QString::fromUtf8(names[i % 14]);
        const QString vorname = QString::fromUtf8(first[i % 8]);
        const QString json = QStringLiteral("\"{\"\"name\"\":\"\"%1\"\",\"\"vorname\"\":\"\"%2\"\",\"\"plz\"\":\"\"%3\"\","
                                            "\"\"GesamtsummeJahr\"\":\"\"%4\"\",\"\"Ausfertigungsgrund\"\":\"\"%5\"\"}\"")
                                 .arg(name, vorname)
                                 .arg(10000 + i % 89999)
                                 .arg(100 + i % 300)
                                 .arg(nr == 1 ? 1 : 2 + nr % 7);
        csv += QStringLiteral("%1;0;%2;%3;20;20;1;1;RN;%4;RN-V-%1;%5;%6;%7;Berlin;{HEUTE-%8};{HEUTE-%9};%10;%11;%12;"
                              "12345-%13;Makler %13;%14;%15;\"{\"\"VM_Nr\"\":\"\"12345-%13\"\"}\";{HEUTE-%8}T09:00:00;sb.mueller\n")
                   .arg(id)
                   .arg(stamm)
                   .arg(nr)
                   .arg(300000 + i)
                   .arg(name, vorname)
                   .arg(10000 + i % 89999)
                   .arg(30 + i % 2000)
                   .arg(20 + i % 2000)
                   .arg(nr == 1 ? 1 : 2 + nr % 7)
                   .arg(100 + i % 300)
                   .arg(i % 3 == 0 ? 1 : 0)
                   .arg(i % 90, 2, 10, QLatin1Char('0'))
                   .arg(1 + i % 4)
                   .arg(json);
    };
    for (int i = 0; i < g_contracts - 1; ++i)
        row(kFirstId + i, kFirstId + i, 1, i);
    for (int v = 0; v < kVersions; ++v)
        row(ChainFirst() + v, ChainFirst(), v + 1, 424242 + v);
    return csv;
}

struct Env {
    test::DemoDataCopy data;
    std::unique_ptr<test::TestServer> server;
    std::unique_ptr<TZL24_ClientModule> client;
    std::unique_ptr<Tdm_start> start;
    QString error;

    Env()
    {
        // The demo's own records (every part of every table) make way for the seeded ones.
        const QDir demo(data.path() + QStringLiteral("/demo"));
        for (const QString& f : demo.entryList({QStringLiteral("*.csv")}, QDir::Files))
            QFile::remove(demo.filePath(f));
        test::WriteBytes(demo.filePath(QStringLiteral("Antraege.csv")), SeedRows().toUtf8());
        test::TestServer::Options o = test::TestServer::Options::Demo();
        o.dataDir = data.path();
        server = std::make_unique<test::TestServer>(o);
        if (!server->isRunning()) {
            error = QStringLiteral("reference server did not start: ") + server->output();
            return;
        }
        client = test::ServiceClient(*server);
        start = std::make_unique<Tdm_start>(client.get(), false);
    }
};

Env* g_env = nullptr;

// Watches for the first paint of a grid's rows and then closes its dialog.
class PaintProbe : public QObject {
public:
    PaintProbe(const QString& grid, std::function<void()> painted) : m_grid(grid), m_painted(std::move(painted))
    {
        qApp->installEventFilter(this);
    }
    ~PaintProbe() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (m_fired || e->type() != QEvent::Paint)
            return false;
        auto* grid = qobject_cast<DbGridView*>(o->parent());
        if (!grid || grid->viewport() != o || grid->objectName() != m_grid || grid->model()->rowCount() == 0)
            return false;
        m_fired = true;
        QPointer<QWidget> window = grid->window();
        // After the paint has run.
        QTimer::singleShot(0, window, [this, window] {
            m_painted();
            if (auto* d = qobject_cast<QDialog*>(window.data()))
                d->reject();
        });
        return false;
    }

private:
    QString m_grid;
    std::function<void()> m_painted;
    bool m_fired = false;
};

// From the call until the grid's rows are painted.
double ToPainted(const QString& grid, const std::function<void()>& open)
{
    QElapsedTimer t;
    double ms = -1;
    PaintProbe probe(grid, [&] { ms = t.nsecsElapsed() / 1e6; });
    t.start();
    open();
    return ms;
}

// The times of reading a query's rows (every column as text) from the server's database.
std::vector<double> ServerSql(const char* sql, qint64 key = 0)
{
    std::vector<double> ms;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(g_env->server->dbPath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return ms;
    for (int i = 0; i < 10; ++i) {
        QElapsedTimer t;
        t.start();
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        if (key)
            sqlite3_bind_int64(st, 1, key);
        std::vector<QList<QVariant>> rows;
        while (sqlite3_step(st) == SQLITE_ROW) {
            QList<QVariant> r;
            for (int c = 0; c < sqlite3_column_count(st); ++c)
                r << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)));
            rows.push_back(std::move(r));
        }
        sqlite3_finalize(st);
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    sqlite3_close(db);
    return ms;
}

// A memory figure of the reference server in kB (its /test/memory: "VmHWM" peak,
// "VmRSS" now); 0 when it cannot be had.
long ServerKb(const char* key)
{
    try {
        const QJsonObject o = QJsonDocument::fromJson(HttpClient::get(g_env->server->url(QStringLiteral("/test/memory")))).object();
        return long(o.value(QLatin1String(key)).toInteger());
    } catch (const std::exception&) {
        return 0;
    }
}

// Starts the server's peak anew from its current resident memory.
void ResetServerPeak()
{
    HttpRequest r;
    r.method = QStringLiteral("DELETE");
    r.url = g_env->server->url(QStringLiteral("/test/memory"));
    try {
        HttpClient::perform(r);
    } catch (const std::exception&) {
    }
}

qsizetype g_listBytes = 0;

std::vector<double> g_search, g_list, g_decode, g_sqliteList, g_key, g_sqliteKey, g_history, g_bare, g_sqliteHistory;
double g_firstSearch = 0;
double g_extraMb = 0;
int g_rows = 0;

void BM_SelectAntrag(benchmark::State& state)
{
    if (!g_env->error.isEmpty()) {
        state.SkipWithError(g_env->error.toUtf8().constData());
        return;
    }
    auto select = [] { SelectAntrag(mtRN24, ASM_NORMAL, kAntragTypPolice, AQ_ZL24); };
    if (g_firstSearch == 0) {
        // The first call of the process makes the dialog.
        const long before = StatusKb("VmRSS");
        zl24::bench::ResetPeakRss();
        g_firstSearch = ToPainted(QStringLiteral("grid_antraege"), select);
        g_extraMb = (std::max(StatusKb("VmHWM"), StatusKb("VmRSS")) - before) / 1024.0;
        g_rows = AntragSearchDialog()->mt_antraege.recordCount();
    }
    for (auto _ : state) {
        const double ms = ToPainted(QStringLiteral("grid_antraege"), select);
        state.SetIterationTime(ms / 1000);
        g_search.push_back(ms);
    }
}

void BM_ServerList(benchmark::State& state)
{
    if (!g_env->error.isEmpty())
        return;
    DataSetListPtr last;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        last = g_env->start->Server().GetAntraege(mtRN24, kAntragTypPolice, AQ_ZL24);
        g_list.push_back(t.nsecsElapsed() / 1e6);
        state.SetIterationTime(g_list.back() / 1000);
    }
    // The decoding alone, from the same list's text.
    const QByteArray text = QJsonDocument(wire::EncodeDataSetList(*last)).toJson(QJsonDocument::Compact);
    g_listBytes = text.size();
    for (int i = 0; i < 10; ++i) {
        QElapsedTimer t;
        t.start();
        auto decoded = wire::DecodeDataSetListText(text);
        g_decode.push_back(t.nsecsElapsed() / 1e6);
        benchmark::DoNotOptimize(decoded);
    }
    // SQLite reading the same rows from the server's database.
    g_sqliteList = ServerSql("SELECT Antrag_ID, Auftragsnummer, Mitgliedsprefix || MitgliedsNr, Status, VertragsStatus, "
                             "Makler_VM_Nr, Anzahl_Personen, Makler_Name, Vorname || ' ' || Name, AntragDatum, VertragsBeginn, "
                             "Vertragsende, Letzte_Oeffnung, Letzte_Aenderung, GesamtsummeJahr FROM Antraege a WHERE Modul = 0 "
                             "AND AlsVertrag <> 0 AND VorgangsNr = (SELECT MAX(b.VorgangsNr) FROM Antraege b WHERE "
                             "b.Stamm_ID = a.Stamm_ID) ORDER BY Antrag_ID DESC");
}

void BM_Keystroke(benchmark::State& state)
{
    if (!g_env->error.isEmpty())
        return;
    // The keys a user types and takes back: each refilters all rows.
    const QList<int> keys{Qt::Key_3, Qt::Key_1, Qt::Key_2, Qt::Key_Backspace, Qt::Key_Backspace, Qt::Key_Backspace};
    test::OnModal<TF_AntragSearch>([&](TF_AntragSearch* d) {
        auto* e = d->findChild<QLineEdit*>(QStringLiteral("e_filter"));
        DbGridView* grid = d->Grid();
        QApplication::processEvents();
        int k = 0;
        for (auto _ : state) {
            const double ms = bench::UntilPainted(grid->viewport(), [&] { QTest::keyClick(e, Qt::Key(keys[k++ % keys.size()])); });
            state.SetIterationTime(ms / 1000);
            g_key.push_back(ms);
        }
        e->clear();
        d->reject();
    });
    SelectAntrag(mtRN24, ASM_NORMAL, kAntragTypPolice, AQ_ZL24);

    // SQLite: the same member numbers in memory, filtered with LIKE.
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE TABLE t (Antrag_ID INTEGER, MitgliedsNr TEXT)", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?)", -1, &ins, nullptr);
    for (int i = 0; i < g_contracts; ++i) {
        sqlite3_bind_int64(ins, 1, kFirstId + i);
        const QByteArray nr = QStringLiteral("RN%1").arg(300000 + i).toUtf8();
        sqlite3_bind_text(ins, 2, nr.constData(), int(nr.size()), SQLITE_TRANSIENT);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    for (const char* pattern : {"%3%", "%31%", "%312%", "%31%", "%3%", "%%"}) {
        QElapsedTimer t;
        t.start();
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT Antrag_ID, MitgliedsNr FROM t WHERE MitgliedsNr LIKE ?", -1, &st, nullptr);
        sqlite3_bind_text(st, 1, pattern, -1, SQLITE_STATIC);
        int n = 0;
        while (sqlite3_step(st) == SQLITE_ROW)
            ++n;
        sqlite3_finalize(st);
        benchmark::DoNotOptimize(n);
        g_sqliteKey.push_back(t.nsecsElapsed() / 1e6);
    }
    sqlite3_close(db);
}

void BM_History50(benchmark::State& state)
{
    if (!g_env->error.isEmpty())
        return;
    for (auto _ : state) {
        const double ms = ToPainted(QStringLiteral("grid_historie"), [] { ShowAntragHistory(ChainCurrent()); });
        state.SetIterationTime(ms / 1000);
        g_history.push_back(ms);
    }
    // A bare dialog of the history's size, shown and painted.
    for (int i = 0; i < 10; ++i) {
        QDialog bare;
        bare.resize(1107, 575);
        g_bare.push_back(bench::UntilPainted(&bare, [&bare] { bare.show(); }));
    }
    g_sqliteHistory = ServerSql("SELECT * FROM Antraege WHERE Stamm_ID = ? ORDER BY VorgangsNr", ChainFirst());
}

}  // namespace

BENCHMARK(BM_SelectAntrag)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
BENCHMARK(BM_ServerList)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
BENCHMARK(BM_Keystroke)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);
BENCHMARK(BM_History50)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

int main(int argc, char** argv)
{
    // The contract count: the first argument when it is a number (before the benchmark's own flags).
    g_contracts = zl24::bench::QuickOr(1000, 10000);
    if (argc > 1 && argv[1][0] != '-') {
        bool ok = false;
        const int n = QString::fromLocal8Bit(argv[1]).toInt(&ok);
        if (!ok || n < 2) {
            std::fprintf(stderr, "usage: bench_records [CONTRACTS] [benchmark flags]   (CONTRACTS at least 2)\n");
            return 2;
        }
        g_contracts = n;
        for (int i = 1; i + 1 < argc; ++i)
            argv[i] = argv[i + 1];
        --argc;
    }
    test::PrepareEnvironment();
    QApplication app(argc, argv);
    test::PrepareFolders();
    benchmark::Initialize(&argc, argv);
    Env env;
    g_env = &env;
    long serverBefore = 0;
    if (env.error.isEmpty()) {
        ResetServerPeak();
        serverBefore = ServerKb("VmRSS");
    }
    benchmark::RunSpecifiedBenchmarks();
    const long serverPeak = env.error.isEmpty() ? ServerKb("VmHWM") : 0;
    benchmark::Shutdown();
    if (!env.error.isEmpty())
        return 1;

    auto ratio = [](double ours, double anchor) { return anchor > 0 ? ours / anchor : 0.0; };
    const double search = Median(g_search), list = Median(g_list), decode = Median(g_decode);
    const double sqliteList = Median(g_sqliteList), key = Median(g_key), sqliteKey = Median(g_sqliteKey);
    const double history = Median(g_history), bare = Median(g_bare), sqliteHistory = Median(g_sqliteHistory);
    std::printf("\nSearch (%d rows), SelectAntrag to the painted dialog: first call %.1f ms, extra memory %.1f MB; "
                "later calls median %.1f ms (aim < 200 ms, < 60 MB)\n",
                g_rows, g_firstSearch, g_extraMb, search);
    std::printf("  of it the server list: median %.1f ms (decoding alone %.1f ms); SQLite reading the same rows %.1f ms; "
                "ratio list : SQLite %.1f : 1\n",
                list, decode, sqliteList, ratio(list, sqliteList));
    std::printf("  the window's own part (the answer decoded, into its table, shown and painted): about %.1f ms\n",
                std::max(0.0, search - list) + decode);
    std::printf("  bare Qt dialog shown and painted: %.1f ms; ratio search : bare dialog %.1f : 1\n", bare,
                ratio(search, bare));
    std::printf("Keystroke to the refiltered grid painted: median %.2f ms (aim < 30 ms); SQLite LIKE over %d rows "
                "%.2f ms; ratio %.1f : 1\n",
                key, g_contracts, sqliteKey, ratio(key, sqliteKey));
    std::printf("History of %d versions to the painted dialog: median %.1f ms (aim < 100 ms); bare Qt dialog %.1f ms, "
                "ratio %.1f : 1; SQLite reading the versions %.2f ms\n",
                kVersions, history, bare, ratio(history, bare), sqliteHistory);
    std::printf("Reference server with %d contracts: peak resident memory while answering the lists %.1f MB (resident "
                "before them %.1f MB; one list answer is %.1f MB of text); ratio peak growth : answer %.1f : 1\n",
                g_contracts, serverPeak / 1024.0, serverBefore / 1024.0, g_listBytes / 1048576.0,
                ratio((serverPeak - serverBefore) / 1024.0, g_listBytes / 1048576.0));
    return 0;
}
