#pragma once
// The REST connection to the application server: endpoint, HTTP basic credentials and
// the server session, and one call of a server method in the agreed wire form
// (docs/wire-protocol.md). Calls are synchronous for the caller; the HTTPS layer keeps
// the user interface's events flowing while they wait.
#include "platform/rest/methodtable.h"
#include "platform/rest/wirecodec.h"

#include <QJsonArray>
#include <QString>
#include <functional>
#include <stdexcept>

namespace zl24 {

// A failed server call: transport, refused login, an error raised by the server, an
// answer of the wrong form, or an argument that cannot be sent. what() is UTF-8;
// message() the German text; status() the HTTP status (0 when there was none);
// unreachable() true when the server could not be reached at all (no connection, or
// no server configured), so that a further call would fail the same way.
class RestError : public std::runtime_error {
public:
    explicit RestError(const QString& message, int status = 0, bool unreachable = false);
    QString message() const;
    int status() const { return m_status; }
    bool unreachable() const { return m_unreachable; }
private:
    int m_status;
    bool m_unreachable;
};

class RestConnection {
public:
    RestConnection() = default;
    RestConnection(const RestConnection&) = delete;
    RestConnection& operator=(const RestConnection&) = delete;

    // "https" only; the context path "quintara/" and REST context "rest/" are fixed.
    QString host() const { return m_host; }
    void setHost(const QString& host) { m_host = host; }
    int port() const { return m_port; }
    void setPort(int port) { m_port = port; }
    QString userName() const { return m_user; }
    void setUserName(const QString& user) { m_user = user; }
    QString password() const { return m_password; }   // never logged or shown
    void setPassword(const QString& password) { m_password = password; }
    int timeoutSeconds() const { return m_timeout; }
    void setTimeoutSeconds(int seconds) { m_timeout = seconds; }

    // The server session id kept between calls; empty before the first answer.
    QString sessionId() const { return m_session; }
    // Forgets the session: the next call opens a new one (with the current credentials).
    void resetSession() { m_session.clear(); }

    // "https://host:port".
    QString baseUrl() const;

    // Calls the method with its in and in-out values in order (JSON forms of the
    // codec). Returns the answer's values: the out and in-out values in order and the
    // result last, each checked against the method's description.
    // Throws RestError; a value of an Integer/SmallInt parameter outside its range is
    // refused before anything is sent.
    wire::ResultValues call(const wire::MethodDesc& method, const QJsonArray& inputs);
    wire::ResultValues call(const QString& methodName, const QJsonArray& inputs);
    // The same with parameters that may be written ahead (objects keeping their member
    // order); each is checked against the method's description like a plain value.
    wire::ResultValues call(const wire::MethodDesc& method, const wire::PostParams& inputs);
    wire::ResultValues call(const QString& methodName, const wire::PostParams& inputs);

    // Told true when a call starts waiting for the server's answer and false when the
    // wait is over, whatever its outcome, with the method's name; the user interface
    // shows that it waits. Calls made while one waits (from pumped events) are told in
    // turn. Empty: nobody is told.
    using WaitHook = std::function<void(bool waiting, const QString& method)>;
    static void setWaitHook(WaitHook hook);

private:
    QString m_host;
    int m_port = 0;
    QString m_user;
    QString m_password;
    QString m_session;
    int m_timeout = 120;
};

}  // namespace zl24
