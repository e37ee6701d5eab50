#pragma once
// An HTTPS peer on 127.0.0.1 that breaks the rules on purpose: it answers each request
// with exactly the bytes the test gives for its path and then ends the connection, with
// the TLS close_notify or without it, as a server or a line does that breaks off. It
// speaks with the test certificate of the reference server (TestServer::CaFile()).
// Connections are served one after the other.
#include <QString>
#include <functional>
#include <string>
#include <thread>

typedef struct ssl_ctx_st SSL_CTX;

namespace zl24::test {

class RawTlsServer {
public:
    struct Answer {
        std::string bytes;          // sent as they are
        bool closeNotify = false;   // end the TLS session properly before the connection
        // Send nothing and hold the connection until the client leaves it.
        bool holdUntilClientLeaves = false;
    };
    // Called on the server's thread with the request's target ("/path?query").
    using Responder = std::function<Answer(const std::string& target)>;

    explicit RawTlsServer(Responder responder);
    ~RawTlsServer();
    RawTlsServer(const RawTlsServer&) = delete;
    RawTlsServer& operator=(const RawTlsServer&) = delete;

    bool isRunning() const { return m_port > 0; }
    int port() const { return m_port; }
    QString host() const;                      // "127.0.0.1:<port>"
    QString url(const QString& target) const;  // "https://127.0.0.1:<port><target>"

private:
    void Serve();

    Responder m_responder;
    SSL_CTX* m_ctx = nullptr;
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
};

}  // namespace zl24::test
