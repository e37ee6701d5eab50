// Wire codec and REST round trip:
//  - decoding a dataset list of 100,000 rows x 30 columns into a MemTable (time, peak RSS);
//  - one GET round trip (TestConnection) on loopback against the reference server (median).
// The round trip needs the built reference server and the test certificates; it is
// skipped with a message when they cannot be found.
#include "platform/net/httpclient.h"
#include "platform/rest/restclient.h"
#include "platform/rest/wirecodec.h"
#include "bench_util.h"

#include <QJsonArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <vector>

using namespace zl24;

namespace {

// Both the generator and the check after decoding use this number. The integer arithmetic below
// depends on its size: r * 31 + c reaches at most 99999 * 31 + 17 = 3,099,986, well inside an int.
constexpr int kRows = 100000;
constexpr int kCols = 30;

// Column layout: 10 texts, 8 Int32, 4 Int64, 4 Double, 2 Boolean, 2 DateTime.
const char* TypeOf(int c)
{
    // The bounds are exclusive and tested in rising order, so column 9 is still text and column 10
    // is the first Int32. MakeAnswer repeats the same bounds when it writes the values. Change
    // both together, or a column's values no longer fit its declared type.
    if (c < 10) return "WideString";
    if (c < 18) return "Int32";
    if (c < 22) return "Int64";
    if (c < 26) return "Double";
    if (c < 28) return "Boolean";
    return "DateTime";
}

// The answer body of a list method, written as text directly so that building it
// costs little memory next to what is measured.
QByteArray MakeAnswer()
{
    QByteArray b;
    // Reserves 100000 * 30 * 24 = 72,000,000 bytes in one go, so the many small appends below do
    // not keep moving the buffer. The figure is an estimate, not a limit: a longer text still
    // fits, at the cost of a reallocation.
    b.reserve(kRows * kCols * 24);
    b += "{\"result\":[[{\"Praemien\":{\"FDBS\":{\"Version\":15,\"Manager\":{\"TableList\":[{\"class\":\"Table\","
         "\"Name\":\"Praemien\",\"ColumnList\":[";
    for (int c = 0; c < kCols; ++c) {
        if (c)
            b += ',';
        b += "{\"class\":\"Column\",\"Name\":\"Spalte" + QByteArray::number(c) + "\",\"DataType\":\"" + TypeOf(c) + "\"";
        // Only the text columns carry a size. The longest text written below, "Text 99999/9", has
        // 12 characters and stays under it.
        if (c < 10)
            b += ",\"Size\":40";
        b += '}';
    }
    b += "],\"RowList\":[";
    for (int r = 0; r < kRows; ++r) {
        if (r)
            b += ',';
        b += "{\"RowID\":" + QByteArray::number(r) + ",\"Original\":{";
        for (int c = 0; c < kCols; ++c) {
            if (c)
                b += ',';
            // The key must equal the column name written in the header above. From row 1 on, the
            // Int64 values no longer fit 32 bits: row 1, column 18 gives 4294967314. Doubles are
            // written with 17 digits, enough to read back the same value. The Booleans alternate
            // by row and column: row 0 has false in column 26 and true in column 27.
            b += "\"Spalte" + QByteArray::number(c) + "\":";
            if (c < 10)
                b += "\"Text " + QByteArray::number(r) + "/" + QByteArray::number(c) + "\"";
            else if (c < 18)
                b += QByteArray::number(r * 31 + c);
            else if (c < 22)
                b += QByteArray::number(qint64(r) * 4294967296LL + c);
            else if (c < 26)
                b += QByteArray::number(r * 1.25 + c, 'g', 17);
            else if (c < 28)
                b += (r + c) % 2 ? "true" : "false";
            else
                b += "\"2024-03-01T14:05:00.000\"";
        }
        b += "}}";
    }
    // The true after the dataset list is the second result value, and it matches the Boolean in
    // the type list given to parse.
    b += "]}]}}}}],true]}";
    return b;
}

void BM_DecodeDataSetList100k(benchmark::State& state)
{
    // Built once before the loop, so the text generation is not timed and the body already counts
    // in the memory read as the starting point.
    const QByteArray body = MakeAnswer();
    long peakKb = 0;
    for (auto _ : state) {
        // The peak is reset before the current size is read, so that VmHWM minus before is what
        // this iteration added. The inner block frees the values and tables before the next
        // iteration takes its own starting point.
        bench::ResetPeakRss();
        const long before = bench::StatusKb("VmRSS");
        {
            // The client's path: the answer split as text, the list decoded straight into tables.
            wire::ResultValues values =
                wire::ResultValues::parse(body, {wire::ParamType::DataSetList, wire::ParamType::Boolean});
            // Index 0 is the position in the type list passed to parse, here the dataset list.
            auto list = values.takeList(0);
            benchmark::DoNotOptimize(list->table(0)->recordCount());
            if (list->table(0)->recordCount() != kRows)
                state.SkipWithError("wrong row count");
            peakKb = std::max(peakKb, bench::StatusKb("VmHWM") - before);
        }
    }
    // The body size is in bytes and the memory figures are in kB, hence the different divisors.
    // The extra figure is the largest of all iterations, while peak_RSS_MB is read once after the
    // loop.
    state.counters["answer_MB"] = double(body.size()) / (1024.0 * 1024.0);
    state.counters["peak_extra_RSS_MB"] = double(peakKb) / 1024.0;
    state.counters["peak_RSS_MB"] = double(bench::StatusKb("VmHWM")) / 1024.0;
}
BENCHMARK(BM_DecodeDataSetList100k)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---------------------------------------------------------------------------
// Round trip against the reference server.

QString SourceDir()
{
    // The variable wins over the search, and its folder is not checked here. Set but empty, it
    // gives an empty path, which Server reports as not found.
    if (qEnvironmentVariableIsSet("ZL24_SOURCE_DIR"))
        return qEnvironmentVariable("ZL24_SOURCE_DIR");
    QDir d(QCoreApplication::applicationDirPath());
    // Looks in the program's folder and up to four folders above it for the script that Server
    // runs later. For a program in /src/build/bench the third look, at /src, finds it.
    for (int i = 0; i < 5; ++i) {
        if (QFileInfo::exists(d.filePath(QStringLiteral("scripts/make-test-certs.sh"))))
            return d.path();
        if (!d.cdUp())
            break;
    }
    return {};
}

// Owns the server process and the temporary folder with its database and log. A port of 0 means
// the server cannot be used, and error then says why. The destructor body runs before the members
// go, so the process is asked to end before its folder is removed.
struct Server {
    QProcess process;
    QTemporaryDir dir;
    int port = 0;
    QString error;

    Server()
    {
        const QString src = SourceDir();
        const QString bin = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../testserver/zl24_testserver"));
        if (src.isEmpty() || !QFileInfo::exists(bin)) {
            error = QStringLiteral("reference server or source tree not found");
            return;
        }
        const QString certs = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../testcerts"));
        // Waits for the script to end. A bash that cannot be started gives a negative result, so
        // the test against 0 covers that case too.
        if (QProcess::execute(QStringLiteral("bash"), {src + QStringLiteral("/scripts/make-test-certs.sh"), certs}) != 0) {
            error = QStringLiteral("test certificates could not be made");
            return;
        }
        process.setProgram(bin);
        // With port 0 no fixed number is asked for; the real one comes back in the PORT line read
        // below. The service password has to match the one BM_GetRoundTrip sets on its connection.
        process.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--cert"),
                              certs + QStringLiteral("/server.pem"), QStringLiteral("--key"),
                              certs + QStringLiteral("/server.key"), QStringLiteral("--files"),
                              dir.filePath(QStringLiteral("files")), QStringLiteral("--db"),
                              dir.filePath(QStringLiteral("server.sqlite")), QStringLiteral("--data"),
                              src + QStringLiteral("/data/server"), QStringLiteral("--service-password"),
                              QStringLiteral("bench-password"), QStringLiteral("--quiet")});
        process.setStandardErrorFile(dir.filePath(QStringLiteral("server.log")));
        process.start();
        // "PORT <n>" comes once the server listens; a busy machine only delays it.
        const test::LineWait reported = test::WaitForLine(process, "PORT ");
        // Text that is not a number converts to 0 and ends in the error branch, just like a
        // missing line.
        port = reported.rest.toInt();
        if (port <= 0) {
            port = 0;
            error = QStringLiteral("reference server did not start: ") +
                    (reported.ok() ? QStringLiteral("PORT ") + QString::fromLatin1(reported.rest) : reported.error);
        }
        HttpClient::setCaFile(certs + QStringLiteral("/ca.pem"));
    }
    ~Server()
    {
        // This also runs after the early returns in the constructor. With no process started, the
        // wait returns false at once and the kill has nothing to do.
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
    }
};

void BM_GetRoundTrip(benchmark::State& state)
{
    // Started outside the loop, so neither the certificates nor the server start count in the
    // measured time.
    Server server;
    if (server.port == 0) {
        state.SkipWithError(server.error.toStdString().c_str());
        return;
    }
    RestConnection con;
    con.setHost(QStringLiteral("127.0.0.1"));
    con.setPort(server.port);
    con.setUserName(QStringLiteral("Antragsteller"));
    con.setPassword(QStringLiteral("bench-password"));
    con.call(QStringLiteral("TestConnection"), QJsonArray());   // opens the session
    std::vector<double> ms;
    for (auto _ : state) {
        // Each call is timed on its own as well, because the median and the 90th percentile need
        // the single values.
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(con.call(QStringLiteral("TestConnection"), QJsonArray()));
        const auto t1 = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    // With 200 sorted values the median is index 100, the upper of the two middle ones, and p90 is
    // index 180. With a single value both are index 0.
    state.counters["median_ms"] = ms.empty() ? 0.0 : ms[ms.size() / 2];
    state.counters["p90_ms"] = ms.empty() ? 0.0 : ms[ms.size() * 9 / 10];
}
BENCHMARK(BM_GetRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

int main(int argc, char** argv)
{
    // Must exist before the benchmarks run, because SourceDir and Server ask it for the program's
    // folder.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
