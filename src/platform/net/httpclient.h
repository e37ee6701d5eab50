#pragma once
// One HTTPS client for every request the program makes (application server, update
// server, document downloads). It verifies the server's certificate and host name,
// speaks TLS 1.2 or newer, follows redirects when asked and treats an HTTP error
// status as an error, never as content. Requests are synchronous for the caller; the
// transfer runs on the client's one transfer thread, so it goes on whatever the user
// interface does while the caller waits (painting, timers and queued calls go on; user
// input waits until the request has ended). Quitting the application during a request
// ends it at once.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <stdexcept>

namespace zl24 {

class NetError : public std::runtime_error {
public:
    // status is the HTTP status when the server answered, 0 for transport errors.
    NetError(const QString& message, int status = 0, QByteArray body = {});
    QString message() const;
    int status() const { return m_status; }
    const QByteArray& body() const { return m_body; }
private:
    int m_status;
    QByteArray m_body;
};

struct HttpRequest {
    QString method = QStringLiteral("GET");
    QString url;                                   // full https:// address
    QList<QPair<QByteArray, QByteArray>> headers;  // extra request headers
    QByteArray body;
    QString user;                                  // HTTP basic credentials when not empty
    QString password;
    bool followRedirects = true;
    bool noCache = false;
    int timeoutSeconds = 120;
    // The request changes something on the server: it goes out at most once. It is sent
    // on a new connection; a request on a kept connection that ends before the first byte
    // of its answer would be sent again on a new one. A lost answer is an error.
    bool sendOnce = false;
    // Called on the caller's thread with bytes received so far and the total (0 when
    // unknown); return false to abort.
    std::function<bool(qint64 received, qint64 total)> progress;
};

struct HttpResponse {
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;  // names in lower case
    QByteArray header(const QByteArray& lowerName) const;
};

class HttpClient {
public:
    // Performs the request; throws NetError on a transport or TLS error and on an answer
    // that broke off (inside its head or its body), its text German. An HTTP status
    // of 400 or above is returned as it is when allowErrorStatus is set, else thrown.
    // A compressed answer arrives unpacked. An answer of more than 512 MB (unpacked, or
    // plain) is refused with a NetError; a plain one that announces that much is refused
    // before it is read.
    static HttpResponse perform(const HttpRequest& request, bool allowErrorStatus = false);
    static QByteArray get(const QString& url);     // status checked, redirects followed

    // Extra trusted CA file (PEM), for the test and demo certificates; empty: system store only.
    static void setCaFile(const QString& path);
    static QString caFile();
    // Called about every 10 ms while a request waits, in place of the wait in the
    // application's event loop (default: none; the caller's thread waits in the event
    // loop when it is the application's thread, else blocks).
    static void setEventPump(std::function<void()> pump);
};

}  // namespace zl24
