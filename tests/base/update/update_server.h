#pragma once
// A small HTTPS update server on 127.0.0.1 for the update tests: the update checker's
// answers by mode and the files of /zl24_update/, each answer set by the test.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib { class SSLServer; }

namespace zl24::test {

class UpdateServer {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        // How the body travels. Paced: with its length, the first half at once and the
        // rest once the test lets it go (letGo()), or after test::kWaitMs.
        enum Kind { Length, Chunked, BrokenOff, Paced } kind = Length;
    };

    UpdateServer();   // starts at once on a free port with the test certificate
    ~UpdateServer();

    bool isRunning() const;
    QString host() const;   // "127.0.0.1:<port>"

    void setMode(const QString& mode, const Answer& answer);
    void setMode(const QString& mode, const QByteArray& body) { setMode(mode, Answer{200, body}); }
    void setFile(const QString& name, const Answer& answer);
    void setFile(const QString& name, const QByteArray& body) { setFile(name, Answer{200, body}); }

    // Lets the held rest of Paced answers go, now and until reset().
    void letGo();
    struct Gate;   // what holds them

    // Forgets every answer and request.
    void reset();

    // Paths with their queries, in the order they were asked for.
    QStringList requests() const;
    void clearRequests();

private:
    Answer lookup(const std::map<std::string, Answer>& map, const std::string& key, bool* found) const;

    std::unique_ptr<httplib::SSLServer> m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::map<std::string, Answer> m_modes;
    std::map<std::string, Answer> m_files;
    std::shared_ptr<Gate> m_gate;
    QStringList m_requests;
};

}  // namespace zl24::test
