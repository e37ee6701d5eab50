#pragma once
// The application server: authentication, sessions, the call log, fault injection
// and the dispatch of the server methods to their handlers. HTTP-free: the web
// layer hands in the request's parts and sends back the answer.
#include "db.h"
#include "demodata.h"
#include "options.h"

#include "platform/rest/methodtable.h"

#include <QByteArrayList>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <deque>
#include <functional>
#include <mutex>

namespace zl24::server {

// An error raised inside a method: answered with status 500 and its text.
class ServerError : public std::runtime_error {
public:
    explicit ServerError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

struct Session {
    QString id;
    QString user;        // the account the session was opened under (lower case)
    QString lastError;   // text of the last refusal
    qint64 lastUseMs = 0;
};

// Who is calling: the service account or a clerk (with the clerk's rights).
struct Principal {
    QString user;                 // as stored (clerks) or "Antragsteller"
    bool service = false;
    QHash<QString, int> rights;   // "Zugriff_..." -> value
    bool has(const QString& right) const { return rights.value(right, 0) != 0; }
    bool isClerk() const { return !service; }
};

class AppServer;

// One call of a server method with its arguments by name and its answers.
class Call {
public:
    Call(AppServer& app, const wire::MethodDesc& desc, const QJsonArray& inputs, Session& session, const Principal& who);

    AppServer& app;
    Db& db;
    const wire::MethodDesc& desc;
    Session& session;
    const Principal& who;

    QJsonValue arg(const char* name) const;
    qint64 i64(const char* name) const;
    int i32(const char* name) const;
    bool flag(const char* name) const;
    // The product (pModul), read as the request's checks read it (ReadModul).
    int modul() const;
    QString str(const char* name) const;
    TDateTime dt(const char* name) const;
    QJsonObject obj(const char* name) const;
    QJsonArray arr(const char* name) const;

    void out(const char* name, const QJsonValue& v) { m_outs.insert(QString::fromLatin1(name), v); }
    void outDate(const char* name, TDateTime v);
    void result(const QJsonValue& v) { m_result = v; m_hasResult = true; m_resultText.clear(); }
    void resultList(const std::vector<const MemTable*>& tables);
    // The rows of a query as a list of one table named name (as resultList of
    // Db::queryTable), written straight as text; returns the number of rows.
    qsizetype resultQueryList(const QString& name, const QString& sql, const QVariantList& params = {});
    // A refusal: the text is kept for GetLastErrorMessage and the method answers false.
    void refuse(const QString& text);
    // Checks a right of the calling clerk; refuses (false) when missing.
    bool requireRight(const QString& right, const QString& what);

    QJsonArray answer() const;   // out and in-out values in order, then the result
    QByteArray answerText() const;   // the answer as the response body
    QByteArrayList answerParts() const;   // the same in parts that are sent one after the other

private:
    QHash<QString, QJsonValue> m_in;
    QHash<QString, QJsonValue> m_outs;
    QJsonValue m_result;
    bool m_hasResult = false;
    QByteArrayList m_resultText;   // a result already written as JSON text, in parts
};

using Handler = std::function<void(Call&)>;
using Registry = QHash<QString, Handler>;

struct HttpAnswer {
    int status = 200;
    QByteArray body;
    QByteArrayList moreBody;   // further parts sent after body, not joined into one buffer
    QList<QPair<QByteArray, QByteArray>> headers;
    bool dropConnection = false;
    bool closeSilently = false;   // the connection is closed before any byte of the answer
};

class AppServer {
public:
    explicit AppServer(const Options& options);

    // Once the port is known: the address of the file area for the parameters.
    void setBaseUrl(const QString& url) { m_baseUrl = url; }
    QString filesUrl() const { return m_baseUrl + QStringLiteral("/files"); }
    QString filesDir() const { return m_filesDir; }
    const Options& options() const { return m_options; }
    Db& db() { return m_db; }
    const FieldList& fieldList(const QString& name);   // fields/<name>.csv, cached

    HttpAnswer handle(const QByteArray& verb, const QByteArray& rawTarget, const QByteArray& body,
                      const QByteArray& authorization, const QByteArray& pragma);

    // For tests (loopback only): the call log, fault injection and clerks.
    // The log holds the newest calls only, so that a long run does not fill the memory.
    static constexpr size_t kCallLogSize = 500;
    QJsonArray calls(const QString& method);
    void clearCalls();
    // action: "error" (500 with text), "false" (an ordinary negative answer),
    // "drop" (the connection is closed without an answer), "dropanswer" (the method runs,
    // the connection is closed after the answer's head), "lostanswer" (the method runs, the
    // connection is closed before any byte of the answer); nth counts from 1.
    void addFault(const QString& method, int nth, const QString& action, const QString& text);
    void clearFaults();
    void putClerk(const QJsonObject& clerk);   // creates or replaces a clerk
    // A clerk of --clerk: every right, no password yet (he chooses it at his first login),
    // and the person details of the demo data's clerk "demo". A clerk who exists keeps his
    // password and rights; a clerk without a name gets those details.
    void addDemoClerk(const QString& name);

    // MD5 of the password's 7-bit form (other characters as "?"), 32 upper-case hex digits.
    static QString CalcHash(const QString& password);

private:
    struct Fault {
        QString method;
        int nth = 1;
        QString action;
        QString text;
    };
    struct CallRecord {
        qint64 seq;
        QString method;
        QString user;
        QString session;
        QJsonArray args;
        QString outcome;
    };

    HttpAnswer error(int status, const QString& text);
    void logCall(CallRecord&& record);   // keeps the newest kCallLogSize calls
    bool authenticate(const QByteArray& authorization, Principal& who);
    Session& sessionFor(const QByteArray& pragma, const Principal& who, bool& isNew);

    Options m_options;
    QString m_filesDir;
    QString m_baseUrl;
    Db m_db;
    Registry m_handlers;
    QHash<QString, FieldList> m_fieldLists;
    QHash<QString, Session> m_sessions;
    std::deque<CallRecord> m_calls;
    QHash<QString, int> m_callCounts;
    QList<Fault> m_faults;
    qint64 m_seq = 0;
    std::recursive_mutex m_mutex;
};

// Handlers by group (methods_*.cpp).
void RegisterSessionMethods(Registry& r);
void RegisterLookupMethods(Registry& r);
void RegisterApplicationMethods(Registry& r);
void RegisterListMethods(Registry& r);
void RegisterLockMethods(Registry& r);
void RegisterMailMethods(Registry& r);
void RegisterDefinitionMethods(Registry& r);
void RegisterCheckMethods(Registry& r);

// Shared helpers of the handlers.
QString ModulName(int modul);                 // "RN24", "KX24", "WD24"; throws for others
bool ValidModul(int modul);
QString NowDb();                              // the current time in the stored form
QString ResolvePlaceholders(const QString& value, const AppServer& app);   // {FILES_DIR}, {FILES_URL}
// SQL expressions giving the texts of the processing and the contract status.
QString StatusTextSql(const QString& column);
QString VertragsStatusTextSql(const QString& column);

}  // namespace zl24::server
