#pragma once
// A bare client of the reference server for its own tests: one call of a server
// method in the agreed wire form, with the credentials and session given, and the
// test endpoints (call log, faults, clerks).
#include "platform/rest/wirecodec.h"
#include "support/testserver.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <memory>

namespace zl24::test {

struct Answer {
    int status = 0;            // HTTP status; 0 when the connection broke
    QJsonArray result;         // the "result" array on success
    QString error;             // the error text of an error answer or of the broken connection
    QString session;           // the session id the server answered with
    bool ok() const { return status == 200; }
    QJsonValue last() const { return result.isEmpty() ? QJsonValue() : result.last(); }
};

class ServerClient {
public:
    explicit ServerClient(TestServer& server, QString user = QStringLiteral("Antragsteller"),
                          QString password = TestServer::ServicePassword());

    void setCredentials(const QString& user, const QString& password);
    void dropSession() { m_session.clear(); }
    QString session() const { return m_session; }

    // inputs: the in and in-out values in the method's order, in their JSON form. asPost
    // sends a GET method as POST with the quoted name, as the program sends a call whose
    // address would be too long (the values then travel as JSON, unchecked here).
    Answer call(const char* method, const QJsonArray& inputs = {}, bool asPost = false);

    // The first table of a list answer (by position), nullptr for no list.
    static std::unique_ptr<wire::DataSetList> Lists(const QJsonValue& v) { return wire::DecodeDataSetList(v); }

    // Test endpoints.
    void fault(const QString& method, int nth, const QString& action, const QString& text = {});
    QJsonArray calls(const QString& method = {});
    void clerk(const QJsonObject& clerk);

private:
    TestServer& m_server;
    QString m_user;
    QString m_password;
    QString m_session;
};

// MD5 hash of a password as the program sends it (32 upper-case hex digits).
QString Hash(const QString& password);

}  // namespace zl24::test
