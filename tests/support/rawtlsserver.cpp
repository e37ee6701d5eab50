/*
 * Answers HTTPS requests on a loopback port with the bytes a callback returns for each target. The
 * constructor loads the certificate, opens the listening socket and starts the thread last, so a
 * port above 0 tells that setup got that far. On that thread Serve() takes one connection at a
 * time through handshake, whole request, callback, answer and close. The destructor shuts the
 * listening socket to end that loop and frees the TLS context only once the thread is gone.
 */
#include "support/rawtlsserver.h"
#include "support/testserver.h"

#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zl24::test {

RawTlsServer::RawTlsServer(Responder responder) : m_responder(std::move(responder))
{
    const QByteArray cert = QFile::encodeName(TestServer::CertDir() + QStringLiteral("/server.pem"));
    const QByteArray key = QFile::encodeName(TestServer::CertDir() + QStringLiteral("/server.key"));
    m_ctx = SSL_CTX_new(TLS_server_method());
    if (!m_ctx || SSL_CTX_use_certificate_chain_file(m_ctx, cert.constData()) != 1
        || SSL_CTX_use_PrivateKey_file(m_ctx, key.constData(), SSL_FILETYPE_PEM) != 1)
        return;
    m_listen = socket(AF_INET, SOCK_STREAM, 0);
    // sin_port stays 0, so bind takes a free port; getsockname then writes the chosen one into the
    // same addr.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(m_listen, 8) != 0
        || getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return;
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { Serve(); });
}

RawTlsServer::~RawTlsServer()
{
    if (m_listen >= 0) {
        shutdown(m_listen, SHUT_RDWR);   // ends the accept
        if (m_thread.joinable())
            m_thread.join();
        // Closed only after the join, so that the thread cannot call accept on a descriptor number
        // that has been given out again.
        close(m_listen);
    }
    SSL_CTX_free(m_ctx);
}

QString RawTlsServer::host() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

QString RawTlsServer::url(const QString& target) const { return QStringLiteral("https://") + host() + target; }

namespace {

// The request's head and, when it declares a length, its body: the whole request is
// read before the answer, so that closing the connection never meets unread bytes
// (which would reset it instead of ending it). Empty when the client left.
std::string ReadRequest(SSL* ssl)
{
    std::string request;
    char buffer[4096];
    size_t headEnd = std::string::npos;
    while ((headEnd = request.find("\r\n\r\n")) == std::string::npos) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0)
            return {};
        request.append(buffer, size_t(n));
    }
    size_t length = 0;
    // Each header line is matched together with the CRLF before it, so the name counts only at the
    // start of a line. The match is 17 characters long, and stoul skips the blanks after the
    // colon. A repeated header overwrites the earlier length.
    for (size_t at = request.find("\r\n"); at != std::string::npos && at < headEnd; at = request.find("\r\n", at + 2)) {
        static const char name[] = "\r\ncontent-length:";
        if (strncasecmp(request.c_str() + at, name, sizeof name - 1) == 0)
            length = size_t(std::stoul(request.substr(at + sizeof name - 1)));
    }
    // The 4 is the blank line's CRLFCRLF: with headEnd 100 and a length of 20, reading goes on
    // until 124 bytes are there.
    while (request.size() < headEnd + 4 + length) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0)
            return {};
        request.append(buffer, size_t(n));
    }
    return request;
}

}  // namespace

void RawTlsServer::Serve()
{
    for (;;) {
        const int fd = accept(m_listen, nullptr, nullptr);
        if (fd < 0)
            return;
        SSL* ssl = SSL_new(m_ctx);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            const std::string request = ReadRequest(ssl);
            // In "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, which gives 6 characters from 4
            // on: "/a?b=1". An empty request has no space and gets no answer.
            const size_t space = request.find(' ');
            if (space != std::string::npos) {
                const std::string target = request.substr(space + 1, request.find(' ', space + 1) - space - 1);
                const Answer answer = m_responder(target);
                if (answer.holdUntilClientLeaves) {
                    // What the client still sends is dropped. The destructor joins this thread, so
                    // the client has to leave before the server object goes.
                    char buffer[256];
                    while (SSL_read(ssl, buffer, sizeof buffer) > 0) {
                    }
                } else {
                    if (!answer.bytes.empty())
                        SSL_write(ssl, answer.bytes.data(), int(answer.bytes.size()));
                    if (answer.closeNotify)
                        SSL_shutdown(ssl);
                }
            }
        }
        SSL_free(ssl);
        close(fd);
    }
}

}  // namespace zl24::test
