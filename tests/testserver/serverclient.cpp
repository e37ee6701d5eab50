#include "serverclient.h"

#include "platform/net/httpclient.h"
#include "platform/rest/methodtable.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace zl24::test {

// Yields 32 uppercase hex digits, the MD5 of the password's Latin-1 bytes.
QString Hash(const QString& password)
{
    return QString::fromLatin1(QCryptographicHash::hash(password.toLatin1(), QCryptographicHash::Md5).toHex().toUpper());
}

ServerClient::ServerClient(TestServer& server, QString user, QString password)
    : m_server(server), m_user(std::move(user)), m_password(std::move(password))
{
}

void ServerClient::setCredentials(const QString& user, const QString& password)
{
    m_user = user;
    m_password = password;
    // A session belongs to the previous user, so the next call must go out without one.
    m_session.clear();
}

Answer ServerClient::call(const char* method, const QJsonArray& inputs, bool asPost)
{
    const wire::MethodDesc* desc = wire::FindServerMethod(QString::fromLatin1(method));
    // EXPECT_NE records a failure but does not stop, hence the separate return on null below.
    EXPECT_NE(desc, nullptr) << method;
    Answer a;
    if (!desc)
        return a;
    HttpRequest req;
    req.user = m_user;
    req.password = m_password;
    if (!m_session.isEmpty())
        req.headers.append(qMakePair(QByteArray("Pragma"), wire::SessionPragma(m_session)));
    // asPost can force a POST but cannot turn a POST method into a GET.
    if (desc->post || asPost) {
        req.method = QStringLiteral("POST");
        req.url = m_server.baseUrl() + QString::fromLatin1(wire::RequestPath(QString::fromLatin1(method), true));
        req.body = wire::EncodePostBody(inputs);
        req.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
    } else {
        QStringList texts;
        const auto ins = desc->inputs();
        // Stops at the shorter list: with three inputs and two declared parameters, the third is
        // not sent. The POST branch encodes all inputs.
        for (int i = 0; i < inputs.size() && i < int(ins.size()); ++i)
            texts << wire::ArgToText(inputs[i], ins[size_t(i)].type);
        req.url = m_server.baseUrl() + QString::fromLatin1(wire::RequestPath(QString::fromLatin1(method), false, texts));
    }
    try {
        const HttpResponse r = HttpClient::perform(req, true);
        a.status = r.status;
        a.session = wire::SessionFromPragma(r.header("pragma"));
        // A reply without a session keeps the stored one.
        if (!a.session.isEmpty())
            m_session = a.session;
        if (r.status == 200)
            a.result = wire::DecodeResult(r.body);
        else
            a.error = wire::DecodeError(r.body).value_or(QString::fromUtf8(r.body));
    } catch (const NetError& e) {
        // Status 0 marks a network failure, as opposed to an HTTP error status.
        a.status = 0;
        a.error = e.message();
    }
    return a;
}

void ServerClient::fault(const QString& method, int nth, const QString& action, const QString& text)
{
    HttpRequest req;
    req.method = QStringLiteral("POST");
    req.url = m_server.url(QStringLiteral("/test/faults"));
    req.body = QJsonDocument(QJsonObject{{QStringLiteral("method"), method}, {QStringLiteral("nth"), nth},
                                         {QStringLiteral("action"), action}, {QStringLiteral("text"), text}})
                   .toJson();
    HttpClient::perform(req);
}

QJsonArray ServerClient::calls(const QString& method)
{
    QString url = m_server.url(QStringLiteral("/test/calls"));
    if (!method.isEmpty())
        url += QStringLiteral("?method=") + method;
    // A reply that is not a JSON array comes back as an empty array.
    return QJsonDocument::fromJson(HttpClient::get(url)).array();
}

void ServerClient::clerk(const QJsonObject& clerk)
{
    HttpRequest req;
    req.method = QStringLiteral("POST");
    req.url = m_server.url(QStringLiteral("/test/clerks"));
    req.body = QJsonDocument(clerk).toJson();
    HttpClient::perform(req);
}

}  // namespace zl24::test
