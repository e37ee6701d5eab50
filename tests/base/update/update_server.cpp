/*
 * Answers the HTTPS requests of the update tests from two maps, one by checker mode and one by
 * file name. The test fills them while httplib runs the handlers on other threads, so m_mutex
 * guards the maps and the request list. A handler notes the request, copies its answer out under
 * the lock and hands the copy to Serve, which decides how the body travels. Paced bodies stop
 * halfway at the gate, which has a mutex of its own.
 */
#include "base/update/update_server.h"

#include "support/testserver.h"
#include "support/waits.h"

#include <httplib.h>

#include <QFile>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>

namespace zl24::test {

// Held by shared pointer, so that it lives as long as the last Paced answer using it. Once open it
// lets later waiters through too, until set(false).
struct UpdateServer::Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;

    void set(bool o)
    {
        {
            std::lock_guard lock(mutex);
            open = o;
        }
        changed.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(mutex);
        // The condition is tested before sleeping, so a letGo() that came early is not lost. When
        // the time runs out the wait simply ends and the rest of the body is sent.
        changed.wait_for(lock, std::chrono::milliseconds(test::kWaitMs), [this] { return open; });
    }
};

namespace {

// httplib calls the providers after the handler has returned, so the lambdas keep their own copies
// of the body and the gate pointer; a reference to a would dangle.
void Serve(const UpdateServer::Answer& a, httplib::Response& res, const std::shared_ptr<UpdateServer::Gate>& gate)
{
    res.status = a.status;
    const std::string body = a.body.toStdString();
    switch (a.kind) {
    case UpdateServer::Answer::Length:
        res.set_content(body, "application/octet-stream");
        break;
    case UpdateServer::Answer::Chunked:
        res.set_chunked_content_provider("application/octet-stream",
                                         [body](size_t offset, httplib::DataSink& sink) {
                                             // 40000 bytes travel as 16384, 16384 and 7232. done()
                                             // comes with the last piece, or at once for an empty
                                             // body, as no length tells the client where the end
                                             // is.
                                             const size_t n = std::min<size_t>(16 * 1024, body.size() - offset);
                                             if (n > 0)
                                                 sink.write(body.data() + offset, n);
                                             if (offset + n >= body.size())
                                                 sink.done();
                                             return true;
                                         });
        break;
    case UpdateServer::Answer::Paced:
        res.set_content_provider(body.size(), "application/octet-stream",
                                 [body, gate](size_t offset, size_t, httplib::DataSink& sink) {
                                     const size_t half = body.size() / 2;
                                     if (offset == half)
                                         gate->wait();
                                     // Cutting the piece at half makes one call begin exactly
                                     // there; otherwise the gate would be jumped over. With 200000
                                     // bytes the offsets are 0, 65536, 100000 (waits) and 165536.
                                     const size_t end = offset < half ? half : body.size();
                                     return sink.write(body.data() + offset, std::min<size_t>(64 * 1024, end - offset));
                                 });
        break;
    case UpdateServer::Answer::BrokenOff:
        // Announces the whole length, sends a part and then drops the connection.
        res.set_content_provider(body.size(), "application/octet-stream",
                                 [body](size_t offset, size_t, httplib::DataSink& sink) {
                                     // Of 100000 bytes four pieces go out, since offset 24576 is
                                     // still below the quarter of 25000; at 32768 the provider
                                     // gives up.
                                     if (offset >= body.size() / 4)
                                         return false;
                                     sink.write(body.data() + offset, std::min<size_t>(8 * 1024, body.size() - offset));
                                     return true;
                                 });
        break;
    }
}

}  // namespace

UpdateServer::UpdateServer() : m_gate(std::make_shared<Gate>())
{
    const QString certs = TestServer::CertDir();
    if (certs.isEmpty())
        return;
    const QByteArray cert = QFile::encodeName(certs + QStringLiteral("/server.pem"));
    const QByteArray key = QFile::encodeName(certs + QStringLiteral("/server.key"));
    m_server = std::make_unique<httplib::SSLServer>(cert.constData(), key.constData());
    if (!m_server->is_valid()) {
        ADD_FAILURE() << "update server: certificate not usable";
        m_server.reset();
        return;
    }
    // Registered before the file route, whose pattern fits this path as well; httplib takes the
    // first route that matches.
    m_server->Get("/zl24_update/updatechecker.php", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string mode = req.get_param_value("mode");
        {
            // The inner scope frees the mutex before lookup() locks it again; holding it on would
            // deadlock. Requests without an answer are noted too.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests << QStringLiteral("/zl24_update/updatechecker.php?mode=") + QString::fromStdString(mode);
        }
        bool found = false;
        const Answer a = lookup(m_modes, mode, &found);
        if (!found) {
            res.status = 404;
            res.set_content("Nicht gefunden", "text/plain");
            return;
        }
        Serve(a, res, m_gate);
    });
    m_server->Get(R"(/zl24_update/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string name = req.matches[1];
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests << QString::fromStdString(req.path);
        }
        bool found = false;
        const Answer a = lookup(m_files, name, &found);
        if (!found) {
            res.status = 404;
            res.set_content("<html>Nicht gefunden</html>", "text/html");
            return;
        }
        Serve(a, res, m_gate);
    });
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0) {
        ADD_FAILURE() << "update server: no port";
        m_server.reset();
        return;
    }
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    if (!test::WaitWithoutEvents([this] { return m_server->is_running(); }))
        ADD_FAILURE() << "update server: did not begin to serve within " << test::kWaitMs / 1000 << " s";
}

UpdateServer::~UpdateServer()
{
    // Opened first, so that a Paced answer still waiting can finish and does not hold up the join.
    m_gate->set(true);
    if (m_server) {
        m_server->stop();
        if (m_thread.joinable())
            m_thread.join();
    }
}

bool UpdateServer::isRunning() const { return m_server && m_server->is_running(); }

QString UpdateServer::host() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

void UpdateServer::setMode(const QString& mode, const Answer& answer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_modes[mode.toStdString()] = answer;
}

void UpdateServer::setFile(const QString& name, const Answer& answer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_files[name.toStdString()] = answer;
}

QStringList UpdateServer::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

void UpdateServer::letGo() { m_gate->set(true); }

void UpdateServer::reset()
{
    m_gate->set(false);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_modes.clear();
    m_files.clear();
    m_requests.clear();
}

void UpdateServer::clearRequests()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.clear();
}

// Gives a copy, so a test may replace or clear answers while one is being sent. Callers must look
// at found, because a missing key yields a default Answer with status 200.
UpdateServer::Answer UpdateServer::lookup(const std::map<std::string, Answer>& map, const std::string& key,
                                          bool* found) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = map.find(key);
    *found = it != map.end();
    return *found ? it->second : Answer{};
}

}  // namespace zl24::test
