// The cost of one small server call: GET requests of 10 bytes against the reference
// server on 127.0.0.1 through the program's own HTTPS client, from the application's
// thread as the windows make them (the caller waits in the event loop). Beside each, as
// the anchor, the same request made with plain libcurl on this one thread with the same
// connection handling as the client: a fresh transfer handle per call, the same TLS
// settings. Three kinds of call:
// - a reading call with a plain (uncompressed) answer, over the connections kept open
//   between calls: the client's own cost, not hidden behind the server's work;
// - the same with an answer the server compresses (text, which it packs for every call);
// - a call sent once, as every call that changes something on the server is: on a new
//   connection each time (the plain calls ask for a new connection too).
// The client's and the plain calls run in alternating blocks of 50, so that both see the
// same state of the machine. Printed: median and p99 per call of both for each kind; the
// last line is the per-call ratio of the medians of the uncompressed reading call.
// Aim: ratio <= 1.2 there, and the call sent once within 1.2 of plain libcurl.
#include "bench_util.h"

#include "platform/net/httpclient.h"
#include "support/testenv.h"
#include "support/testserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace zl24;
using zl24::bench::Median;

namespace {

constexpr int kBlock = 50;

// ms per call, by kind of call.
struct Figures {
    const char* what;
    std::vector<double> client;
    std::vector<double> plain;
};
Figures g_plainAnswer{"reading calls (GET, 10 bytes, uncompressed answer)", {}, {}};
Figures g_packedAnswer{"reading calls (GET, 10 bytes, answer compressed by the server)", {}, {}};
Figures g_sentOnce{"calls sent once (GET, 10 bytes, uncompressed, each on a new connection)", {}, {}};

double P99(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(double(v.size()) * 0.99))];
}

size_t Discard(char*, size_t size, size_t count, void* user)
{
    *static_cast<size_t*>(user) += size * count;
    return size * count;
}

// Plain libcurl: one transfer handle per call, the open connections kept in a share
// between the calls (the client keeps them between its calls too).
class PlainCurl {
public:
    explicit PlainCurl(const QString& caFile) : m_ca(caFile.toLocal8Bit())
    {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        m_share = curl_share_init();
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    }
    ~PlainCurl() { curl_share_cleanup(m_share); }

    // The body's size, or -1 when the call failed.
    long long Get(const QByteArray& url, bool freshConnection = false)
    {
        CURL* c = curl_easy_init();
        if (freshConnection)
            curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
        size_t received = 0;
        curl_easy_setopt(c, CURLOPT_URL, url.constData());
        curl_easy_setopt(c, CURLOPT_SHARE, m_share);
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(c, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(c, CURLOPT_CAINFO, m_ca.constData());
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Discard);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &received);
        const CURLcode rc = curl_easy_perform(c);
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(c);
        return rc == CURLE_OK && status == 200 ? (long long)received : -1;
    }

private:
    QByteArray m_ca;
    CURLSH* m_share = nullptr;
};

// Runs `calls` calls of the client and as many plain ones in alternating blocks; false
// (with the benchmark's error set) when one fails or answers wrongly.
bool Measure(benchmark::State& state, Figures& into, PlainCurl& plain, const QString& url, bool sentOnce,
             const QByteArray& expected, int calls)
{
    const QByteArray url8 = url.toUtf8();
    const auto ms = [](const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; };
    HttpRequest request;
    request.url = url;
    request.sendOnce = sentOnce;
    for (int done = 0; done < calls; done += kBlock) {
        for (int i = 0; i < kBlock; ++i) {
            QElapsedTimer t;
            t.start();
            QByteArray body;
            try {
                body = HttpClient::perform(request).body;
            } catch (const NetError& e) {
                state.SkipWithError(e.what());
                return false;
            }
            into.client.push_back(ms(t));
            if (body != expected) {
                state.SkipWithError("the client's answer is wrong");
                return false;
            }
        }
        for (int i = 0; i < kBlock; ++i) {
            QElapsedTimer t;
            t.start();
            const long long n = plain.Get(url8, sentOnce);
            into.plain.push_back(ms(t));
            if (n != expected.size()) {
                state.SkipWithError("a plain libcurl call failed");
                return false;
            }
        }
    }
    return true;
}

void BM_ServerCalls(benchmark::State& state)
{
    test::TestServer server;
    if (!server.isRunning()) {
        state.SkipWithError("reference server did not start");
        return;
    }
    const QString plainUrl = server.url(QStringLiteral("/test/bytes/10"));
    const QString packedUrl = server.url(QStringLiteral("/test/status/200"));
    PlainCurl plain(test::TestServer::CaFile());
    const int calls = bench::QuickOr(100, 1000);
    const int sentOnceCalls = bench::QuickOr(100, 500);
    for (auto _ : state) {
        // One call of each first, so that neither pays for starting up in the figures.
        HttpClient::get(plainUrl);
        plain.Get(plainUrl.toUtf8());
        if (!Measure(state, g_plainAnswer, plain, plainUrl, false, QByteArray(10, 'x'), calls)
            || !Measure(state, g_packedAnswer, plain, packedUrl, false, "Status 200", calls)
            || !Measure(state, g_sentOnce, plain, plainUrl, true, QByteArray(10, 'x'), sentOnceCalls))
            return;
    }
    state.counters["client_median_ms"] = Median(g_plainAnswer.client);
    state.counters["plain_median_ms"] = Median(g_plainAnswer.plain);
}

void Print(const Figures& f)
{
    const double client = Median(f.client), plain = Median(f.plain);
    std::printf("\n%zu %s\n  through the program's HTTPS client: median %.3f ms, p99 %.3f ms per call\n"
                "  with plain libcurl on one thread (same connection handling): median %.3f ms, p99 %.3f ms per call\n"
                "  ratio %.2f\n",
                f.client.size(), f.what, client, P99(f.client), plain, P99(f.plain), plain > 0 ? client / plain : 0.0);
}

}  // namespace

BENCHMARK(BM_ServerCalls)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    test::PrepareEnvironment();
    QApplication app(argc, argv);
    test::PrepareFolders();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const Figures* f : {&g_plainAnswer, &g_packedAnswer, &g_sentOnce})
        if (f->client.empty() || f->plain.empty())
            return 1;
    Print(g_packedAnswer);
    Print(g_sentOnce);
    Print(g_plainAnswer);
    const double client = Median(g_plainAnswer.client), plainMedian = Median(g_plainAnswer.plain);
    std::printf("per-call ratio to plain libcurl: %.2f\n", plainMedian > 0 ? client / plainMedian : 0.0);
    return 0;
}
