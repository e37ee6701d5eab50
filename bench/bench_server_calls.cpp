// The cost of one small server call: 1,000 GET requests of a few bytes against the
// reference server on 127.0.0.1 (100 in the quick mode) through the program's own HTTPS
// client, from the application's thread as the windows make them (the caller waits in
// the event loop). Beside them, as the anchor, the same requests made with plain libcurl
// on this one thread with the same connection handling as the client: a fresh transfer
// handle per call, connections kept open between calls, the same TLS settings. The two
// run in alternating blocks of 50 calls, so that both see the same state of the machine.
// Printed: median and p99 per call of both; the last line is the per-call ratio of the
// medians. Aim: ratio <= 1.2.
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

std::vector<double> g_client;   // ms per call
std::vector<double> g_plain;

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
    long long Get(const QByteArray& url)
    {
        CURL* c = curl_easy_init();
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

void BM_ServerCalls(benchmark::State& state)
{
    test::TestServer server;
    if (!server.isRunning()) {
        state.SkipWithError("reference server did not start");
        return;
    }
    const QString url = server.url(QStringLiteral("/test/status/200"));
    const QByteArray url8 = url.toUtf8();
    PlainCurl plain(test::TestServer::CaFile());
    const int calls = bench::QuickOr(100, 1000);
    const auto ms = [](const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; };
    for (auto _ : state) {
        // One call of each first, so that neither pays for starting up in the figures.
        HttpClient::get(url);
        plain.Get(url8);
        for (int done = 0; done < calls; done += kBlock) {
            for (int i = 0; i < kBlock; ++i) {
                QElapsedTimer t;
                t.start();
                QByteArray body;
                try {
                    body = HttpClient::get(url);
                } catch (const NetError& e) {
                    state.SkipWithError(e.what());
                    return;
                }
                g_client.push_back(ms(t));
                if (body != "Status 200") {
                    state.SkipWithError("the client's answer is wrong");
                    return;
                }
            }
            for (int i = 0; i < kBlock; ++i) {
                QElapsedTimer t;
                t.start();
                const long long n = plain.Get(url8);
                g_plain.push_back(ms(t));
                if (n != 10) {
                    state.SkipWithError("a plain libcurl call failed");
                    return;
                }
            }
        }
    }
    state.counters["client_median_ms"] = Median(g_client);
    state.counters["plain_median_ms"] = Median(g_plain);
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
    if (g_client.empty() || g_plain.empty())
        return 1;
    const double client = Median(g_client), plainMedian = Median(g_plain);
    std::printf("\n%zu small calls (GET, 10 bytes) through the program's HTTPS client: median %.3f ms, p99 %.3f ms "
                "per call\n",
                g_client.size(), client, P99(g_client));
    std::printf("The same with plain libcurl on one thread (same connection handling): median %.3f ms, p99 %.3f ms "
                "per call\n",
                plainMedian, P99(g_plain));
    std::printf("per-call ratio to plain libcurl: %.2f\n", plainMedian > 0 ? client / plainMedian : 0.0);
    return 0;
}
