/*
 * Carries out one call of a server method over HTTPS and returns its checked values. The overloads
 * that take a name look up the description, those that take a JSON array wrap its elements, and
 * all of them end in the last overload, which checks the arguments, sends the request and checks
 * the answer. The session id is the state that links calls: it is taken from an answer and sent
 * with the next request. Errors of the wire and network layers are turned into RestError on the
 * way.
 */
#include "platform/rest/restclient.h"

#include "platform/net/httpclient.h"

namespace zl24 {

namespace {
// Longest GET address path we send; servers commonly refuse request lines beyond about 8 KB.
constexpr qsizetype kMaxGetPathLength = 7000;

// One hook serves all connections; setWaitHook assigns through this reference.
RestConnection::WaitHook& Hook()
{
    static RestConnection::WaitHook hook;
    return hook;
}

// Tells the hook of one wait for the server, begin and end.
class Waiting {
public:
    explicit Waiting(const QString& method) : m_hook(Hook()), m_method(method)
    {
        if (m_hook)
            m_hook(true, m_method);
    }
    // Runs also when the request throws, so a wait that was announced is reported as ended.
    ~Waiting()
    {
        if (m_hook)
            m_hook(false, m_method);
    }
    // A copy would report the end of the same wait a second time.
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;

private:
    RestConnection::WaitHook m_hook;   // the hook told at the begin is told at the end
    QString m_method;
};
}  // namespace

void RestConnection::setWaitHook(WaitHook hook)
{
    Hook() = std::move(hook);
}

RestError::RestError(const QString& message, int status, bool unreachable)
    : std::runtime_error(message.toStdString()), m_status(status), m_unreachable(unreachable)
{
}

// toStdString() stored the text as UTF-8, so reading it back as UTF-8 restores the umlauts.
QString RestError::message() const
{
    return QString::fromUtf8(what());
}

QString RestConnection::baseUrl() const
{
    QString h = m_host;
    // An IPv6 address needs brackets to keep its colons apart from the port: "::1" becomes
    // "[::1]", while a host already in brackets stays as it is.
    if (h.contains(u':') && !h.startsWith(u'['))
        h = u'[' + h + u']';
    return QStringLiteral("https://%1:%2").arg(h).arg(m_port);
}

wire::ResultValues RestConnection::call(const QString& methodName, const QJsonArray& inputs)
{
    const wire::MethodDesc* m = wire::FindServerMethod(methodName);
    if (!m)
        throw RestError(QStringLiteral("Unbekannte Servermethode %1").arg(methodName));
    return call(*m, inputs);
}

wire::ResultValues RestConnection::call(const QString& methodName, const wire::PostParams& inputs)
{
    const wire::MethodDesc* m = wire::FindServerMethod(methodName);
    if (!m)
        throw RestError(QStringLiteral("Unbekannte Servermethode %1").arg(methodName));
    return call(*m, inputs);
}

wire::ResultValues RestConnection::call(const wire::MethodDesc& method, const QJsonArray& inputs)
{
    wire::PostParams params;
    params.reserve(inputs.size());
    for (const QJsonValue& v : inputs)
        params.append(wire::PostParam(v));
    return call(method, params);
}

wire::ResultValues RestConnection::call(const wire::MethodDesc& method, const wire::PostParams& inputs)
{
    const QString name = QString::fromLatin1(method.name);
    const std::vector<wire::ParamDesc> in = method.inputs();
    // From here on inputs and in are paired by index, so the counts must agree first.
    if (inputs.size() != qsizetype(in.size()))
        throw RestError(QStringLiteral("%1 erwartet %2 Parameter, übergeben wurden %3")
                            .arg(name)
                            .arg(in.size())
                            .arg(inputs.size()));

    // Every argument is checked before anything is sent: an id is never cut to 32 bits.
    bool post = method.post;
    QStringList argTexts;
    for (size_t i = 0; i < in.size(); ++i) {
        const wire::PostParam& v = inputs[qsizetype(i)];
        try {
            wire::CheckParam(v, in[i].type);
            if (!post)
                argTexts << wire::ArgToText(v.value(), in[i].type);
        } catch (const WireError& e) {
            throw RestError(QStringLiteral("Der Wert für den Parameter %1 von %2 kann nicht gesendet werden: %3")
                                .arg(QString::fromLatin1(in[i].name), name, e.message()));
        }
    }

    // Reported as unreachable with status 0, the same form that a network error without a status
    // takes further down.
    if (m_host.trimmed().isEmpty() || m_port <= 0 || m_port > 65535)
        throw RestError(QStringLiteral("Keine Verbindung zum Server möglich: Servername oder Port fehlt "
                                       "(Server \"%1\", Port %2).")
                            .arg(m_host)
                            .arg(m_port),
                        0, true);

    // A GET whose arguments make the address too long for common servers (a mail body)
    // goes as POST with the quoted name, the form the protocol gives for exact method names.
    QByteArray path = wire::RequestPath(name, post, argTexts);
    // A path of exactly 7000 bytes still goes as GET. Past that the arguments leave the address
    // and travel in the body, so post has to change before the verb, headers and body are chosen
    // from it.
    if (!post && path.size() > kMaxGetPathLength) {
        post = true;
        path = wire::RequestPath(name, true, {});
    }

    HttpRequest req;
    req.method = post ? QStringLiteral("POST") : QStringLiteral("GET");
    req.url = baseUrl() + QString::fromLatin1(path);
    req.user = m_user;
    req.password = m_password;
    req.followRedirects = false;
    req.timeoutSeconds = m_timeout;
    // Decided by the method name and not by the verb: GetNextNK_Nummer is a GET and still goes out
    // once, and a reading call switched to POST above remains repeatable.
    req.sendOnce = wire::ChangesServer(name);
    req.headers.append(qMakePair(QByteArray("Accept"), QByteArray("application/json")));
    if (post) {
        req.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
        req.body = wire::EncodePostBody(inputs);
    }
    if (!m_session.isEmpty())
        req.headers.append(qMakePair(QByteArray(wire::kPragmaHeader), wire::SessionPragma(m_session)));
    HttpResponse resp;
    try {
        // The object needs a name: an unnamed temporary would be destroyed at the end of this
        // line, before the request starts.
        const Waiting waiting(name);
        resp = HttpClient::perform(req, true);
    } catch (const NetError& e) {
        throw RestError(e.message(), e.status(), e.status() == 0);
    }

    // Taken over before the status is examined, so a session id that comes with an error answer is
    // kept too.
    const QString session = wire::SessionFromPragma(resp.header("pragma"));
    if (!session.isEmpty())
        m_session = session;

    if (resp.status == 401 || resp.status == 403)
        throw RestError(QStringLiteral("Anmeldung am Server fehlgeschlagen: Benutzername oder Passwort ungültig."),
                        resp.status);
    if (resp.status == 414)
        throw RestError(QStringLiteral("Die Anfrage an den Server ist zu lang (HTTP-Status 414)."), resp.status);
    // Only a 2xx answer is the call's result: a redirect (not followed here) or any other
    // status is an error, whatever its body holds. An error of the server's method comes
    // with an error status and its own text.
    if (resp.status >= 400) {
        // When the body holds no readable error text, control goes on to the general status
        // message below.
        if (auto text = wire::DecodeError(resp.body))
            throw RestError(*text, resp.status);
    }
    if (resp.status < 200 || resp.status >= 300)
        throw RestError(QStringLiteral("Der Server antwortete mit dem HTTP-Status %1.").arg(resp.status), resp.status);

    // The expected types follow the order of the answer: outputs first, then the result. parse
    // needs them because it decodes data set lists while reading.
    const std::vector<wire::ParamDesc> out = method.outputs();
    std::vector<wire::ParamType> types;
    for (const wire::ParamDesc& p : out)
        types.push_back(p.type);
    if (method.hasResult())
        types.push_back(method.resultType());
    wire::ResultValues values;
    try {
        values = wire::ResultValues::parse(resp.body, types);
    } catch (const WireError& e) {
        throw RestError(QStringLiteral("Ungültige Antwort des Servers auf %1: %2").arg(name, e.message()), resp.status);
    }
    const int expected = int(out.size()) + (method.hasResult() ? 1 : 0);
    // The loop below reads values by index up to expected, so a short answer must be stopped here.
    if (values.size() != expected)
        throw RestError(QStringLiteral("Ungültige Antwort des Servers auf %1: %2 Werte erwartet, %3 erhalten")
                            .arg(name)
                            .arg(expected)
                            .arg(values.size()),
                        resp.status);
    for (int i = 0; i < expected; ++i) {
        // For GetAntragLock, i = 0 is pUser and i = 1 runs past the outputs and takes the result.
        const wire::ParamDesc& p = i < int(out.size()) ? out[size_t(i)] : method.params.back();
        try {
            if (p.type == wire::ParamType::DataSetList) {
                // Decoded (and so checked) while the answer was read.
            } else if (p.type == wire::ParamType::DeltaList) {
                // Looks only at the start of the raw text and does not parse the list. The
                // WireError is caught just below, where the method and parameter names are added.
                const QByteArrayView t = values.text(i);
                if (!t.startsWith('[') && t != QByteArrayView("null"))
                    throw WireError(QStringLiteral("Änderungsliste erwartet"));
            } else {
                wire::CheckValue(values.value(i), p.type);
            }
        } catch (const WireError& e) {
            throw RestError(QStringLiteral("Ungültige Antwort des Servers auf %1 (%2): %3")
                                .arg(name, QString::fromLatin1(p.name), e.message()),
                            resp.status);
        }
    }
    return values;
}

}  // namespace zl24
