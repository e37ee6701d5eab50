/*
 * Takes a request already split into its parts, finds the method it names, signs the caller in,
 * decodes and checks the arguments, and runs the registered handler on a Call that gathers the
 * answer. Refusals leave their text in the session, so a later request of the same session can ask
 * for it; failures become error answers. Database, sessions, call log and planned faults are
 * shared state under one recursive mutex, which handle takes twice: briefly for the sign-in, then
 * from the session lookup to the finished answer. Decoding and checking lie between the two. The
 * constructor has to open and fill the database before it adds clerks, and registers the handlers
 * last.
 */
#include "appserver.h"

#include "listtext.h"
#include "requestcheck.h"

#include "platform/format/datetime.h"
#include "platform/rest/wirecodec.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <optional>

namespace zl24::server {

namespace {
constexpr qint64 kSessionLifetimeMs = 20 * 60 * 1000;
// This account is checked against the password in the options, not against the table Benutzer;
// putClerk refuses the name, so no clerk can be stored under it.
const QString kServiceAccount = QStringLiteral("Antragsteller");
// The clerk of the demo data whose person details the clerks of --clerk take.
const QString kDemoClerkTemplate = QStringLiteral("demo");

// Stands in for an output or result the handler did not set, and is the negative result that
// refuse gives: 0, false, an empty text or the zero date. Other types, lists among them, get null,
// which says nothing to a caller; that is why handle answers a refused list method with status
// 500.
QJsonValue DefaultValue(wire::ParamType t)
{
    switch (t) {
    case wire::ParamType::Integer:
    case wire::ParamType::SmallInt:
    case wire::ParamType::Int64:
        return QJsonValue(qint64(0));
    case wire::ParamType::Boolean:
        return QJsonValue(false);
    case wire::ParamType::String:
        return QJsonValue(QString());
    case wire::ParamType::DateTime:
        return QJsonValue(wire::DateTimeToWire(0));
    default:
        return QJsonValue(QJsonValue::Null);
    }
}

// The person details of a clerk: salutation, name, address, phone, e-mail, department.
const QStringList& ClerkDetails()
{
    // These are column names of Benutzer and at the same time the JSON keys putClerk reads. They
    // are pasted into SQL text there and in addDemoClerk, so the list must stay fixed names and
    // match the table.
    static const QStringList details{QStringLiteral("anrede"), QStringLiteral("Vorname"), QStringLiteral("Nachname"),
                                     QStringLiteral("Strasse"), QStringLiteral("plz"), QStringLiteral("ort"),
                                     QStringLiteral("tel"), QStringLiteral("fax"), QStringLiteral("email"),
                                     QStringLiteral("Abteilung_txt")};
    return details;
}

}  // namespace

QString ModulName(int modul)
{
    switch (modul) {
    case 0: return QStringLiteral("RN24");
    case 1: return QStringLiteral("KX24");
    case 2: return QStringLiteral("WD24");
    default: throw ServerError(QStringLiteral("Unbekanntes Produkt %1").arg(modul));
    }
}

bool ValidModul(int modul) { return modul >= 0 && modul <= 2; }

QString NowDb() { return DateTimeToDb(FromQDateTime(QDateTime::currentDateTime())); }

QString ResolvePlaceholders(const QString& value, const AppServer& app)
{
    QString v = value;
    v.replace(QStringLiteral("{FILES_DIR}"), app.filesDir());
    v.replace(QStringLiteral("{FILES_URL}"), app.filesUrl());
    return v;
}

// ---------------------------------------------------------------------------------
Call::Call(AppServer& a, const wire::MethodDesc& d, const QJsonArray& inputs, Session& s, const Principal& w)
    : app(a), db(a.db()), desc(d), session(s), who(w)
{
    // Names and values are paired by position, so inputs must be in the order of the method's
    // parameter list. A value that is absent leaves its name out of m_in.
    const auto ins = d.inputs();
    for (size_t i = 0; i < ins.size() && int(i) < inputs.size(); ++i)
        m_in.insert(QString::fromLatin1(ins[i].name), inputs[int(i)]);
}

// A name that is not in m_in gives a null value and no error, so a misspelt name in a handler
// shows up only as whatever the typed readers make of null.
QJsonValue Call::arg(const char* name) const { return m_in.value(QString::fromLatin1(name)); }
qint64 Call::i64(const char* name) const { return wire::JsonToInt64(arg(name)); }
int Call::i32(const char* name) const { return int(wire::JsonToInt64(arg(name))); }
bool Call::flag(const char* name) const { return wire::JsonToBool(arg(name)); }
QString Call::str(const char* name) const { return wire::JsonToString(arg(name)); }
TDateTime Call::dt(const char* name) const { return wire::JsonToDateTime(arg(name)); }
QJsonObject Call::obj(const char* name) const { return arg(name).toObject(); }
QJsonArray Call::arr(const char* name) const { return arg(name).toArray(); }

int Call::modul() const
{
    // A product that cannot be read throws, which ends the handler; handle turns that into status
    // 500 with this text.
    const std::optional<int> m = ReadModul(desc, arg("pModul"));
    if (!m)
        throw ServerError(ModulRefusal(desc));
    return *m;
}

void Call::outDate(const char* name, TDateTime v) { out(name, QJsonValue(wire::DateTimeToWire(v))); }

void Call::resultList(const std::vector<const MemTable*>& tables) { result(wire::EncodeDataSetList(tables)); }

// Runs the query and writes its rows as JSON text while they arrive, by one of two ways chosen at
// the first row. If the column types are known from the head, the writer starts at once and no row
// is kept; otherwise the rows are held, the types are found from their values, and all are written
// at the end.
qsizetype Call::resultQueryList(const QString& name, const QString& sql, const QVariantList& params)
{
    // Rows go into the text as they are read; only a query with a column typed by its
    // values holds its rows until the types are known.
    std::optional<DataSetListWriter> writer;
    std::vector<QList<QVariant>> held;
    Rows head = db.queryEach(sql, params, [&](const Rows& h, const QList<QVariant>& row) {
        // The test of held keeps the choice to the first row: once one row is held, the later ones
        // must be held too, or they would be written ahead of it.
        if (!writer && held.empty() && ResultFieldsTyped(h))   // the first row
            writer.emplace(name, ResultFields(h));
        if (writer)
            writer->addRow(row);
        else
            held.push_back(row);
    });
    // Reached when rows were held, and also when the query gave none: the writer then gets its
    // fields from the head alone and the answer is a table with no rows.
    if (!writer) {
        // The rows must be back in head before ResultFields looks at it, since the types of the
        // open columns come from their values.
        head.rows = std::move(held);
        writer.emplace(name, ResultFields(head));
        for (const auto& row : head.rows)
            writer->addRow(row);
        head.rows.clear();
    }
    const qsizetype count = writer->rowCount();
    m_resultText = writer->finish();
    // The null is the placeholder that answerParts cuts off the body's end; any other value here
    // would make it throw.
    m_result = QJsonValue(QJsonValue::Null);
    m_hasResult = true;
    return count;
}

// Keeps the text in the session and sets the type's default as the result. Setting the result also
// discards list text written earlier, so a handler may refuse late; out values already set stay in
// the answer. A method without a result only gets the text stored.
void Call::refuse(const QString& text)
{
    session.lastError = text;
    if (desc.hasResult())
        result(DefaultValue(desc.resultType()));
}

// The service account fails here whatever the right, since only clerks carry rights. On false the
// negative answer is already set, so the handler just has to return.
bool Call::requireRight(const QString& right, const QString& what)
{
    if (who.isClerk() && who.has(right))
        return true;
    refuse(QStringLiteral("Keine Berechtigung: %1 ist nur mit dem Recht %2 erlaubt.").arg(what, right));
    return false;
}

// Builds the values in the order of the parameter list, whatever order the handler set them in. An
// in-out value that was not set goes back as it came. With a first output set to 5, an unset
// in-out that came as "x" and an unset Boolean result, the answer is 5, "x", false.
QJsonArray Call::answer() const
{
    QJsonArray out;
    for (const auto& p : desc.outputs()) {
        const QString n = QString::fromLatin1(p.name);
        if (m_outs.contains(n))
            out << m_outs.value(n);
        else if (p.dir == wire::ParamDir::InOut && m_in.contains(n))
            out << m_in.value(n);
        else
            out << DefaultValue(p.type);
    }
    if (desc.hasResult())
        out << (m_hasResult ? m_result : DefaultValue(desc.resultType()));
    return out;
}

// Puts list text into the encoded answer without parsing it again. A body ending in 7,null]} loses
// its last six characters, and the parts are then the body up to 7, followed by the list's own
// parts and the closing ]}. Without list text there is one part, so the list returned is not
// empty.
QByteArrayList Call::answerParts() const
{
    QByteArray body = wire::EncodeResult(answer());
    if (m_resultText.isEmpty() || !desc.hasResult())
        return {body};
    // The result is the last value: its null placeholder makes way for the text, which
    // is sent as it is (a large list is not copied into one body).
    const QByteArray tail = "null]}";
    // Guards the cut against a change in how the encoder ends a body: a different ending would
    // otherwise lose the wrong characters and give broken JSON.
    if (!body.endsWith(tail))
        throw ServerError(QStringLiteral("Die Antwort kann nicht zusammengesetzt werden."));
    body.chop(tail.size());
    QByteArrayList parts{body};
    parts += m_resultText;
    parts.append(QByteArray("]}"));
    return parts;
}

QByteArray Call::answerText() const { return answerParts().join(); }

// ---------------------------------------------------------------------------------
AppServer::AppServer(const Options& o) : m_options(o)
{
    // Made absolute once, so a later change of the working directory does not move the file area;
    // an empty option means the current directory.
    m_filesDir = QDir(QString::fromStdString(o.filesDir.empty() ? std::string(".") : o.filesDir)).absolutePath();
    m_baseUrl = QString::fromStdString(o.baseUrl);
    const QString dbPath = QString::fromStdString(o.dbPath.empty() ? std::string(":memory:") : o.dbPath);
    // Has to be worked out before the open: SQLite by default creates a missing file, and the test
    // would then find it and skip the tables. A database in memory starts empty, so it is filled
    // at each start.
    const bool fresh = dbPath == QLatin1String(":memory:") || !QFileInfo::exists(dbPath);
    m_db.open(dbPath);
    if (fresh)
        CreateDatabase(m_db, QString::fromStdString(o.dataDir), o.demo);
    // A text longer than its column is refused, whatever method brings it.
    m_db.refuseOversizeTexts();
    // The field lists of the stored records, read once: requests are checked against them
    // before the lock is taken.
    for (const char* product : {"RN24", "KX24", "WD24"})
        for (const char* kind : {"_Antrag", "_Leistungen", "_Makler"}) {
            // Three products times three kinds give nine lists, with names such as RN24_Antrag.
            // The argument check in handle looks only in this hash and does not load a list
            // itself.
            const QString name = QLatin1String(product) + QLatin1String(kind);
            m_fieldLists.insert(name, LoadFieldList(QString::fromStdString(o.dataDir), name));
        }
    // Needs the table Benutzer, and the demo clerk's row if the person details are to be copied,
    // so it comes after the database is filled.
    for (const std::string& clerk : o.clerks)
        addDemoClerk(QString::fromStdString(clerk));
    RegisterSessionMethods(m_handlers);
    RegisterLookupMethods(m_handlers);
    RegisterApplicationMethods(m_handlers);
    RegisterListMethods(m_handlers);
    RegisterLockMethods(m_handlers);
    RegisterMailMethods(m_handlers);
    RegisterDefinitionMethods(m_handlers);
    RegisterCheckMethods(m_handlers);
}

// Loads a list on first use and keeps it. The reference points into the hash, so a caller should
// not hold it across a later insert.
const FieldList& AppServer::fieldList(const QString& name)
{
    auto it = m_fieldLists.find(name);
    if (it == m_fieldLists.end())
        it = m_fieldLists.insert(name, LoadFieldList(QString::fromStdString(m_options.dataDir), name));
    return *it;
}

// Works on UTF-16 units: "Müller" is hashed as "M?ller", and a character made of two units gives
// two question marks. Stored hashes depend on this, so a change here locks out clerks who have a
// password.
QString AppServer::CalcHash(const QString& password)
{
    QByteArray ascii;
    ascii.reserve(password.size());
    for (QChar c : password)
        ascii.append(c.unicode() > 127 ? '?' : char(c.unicode()));
    return QString::fromLatin1(QCryptographicHash::hash(ascii, QCryptographicHash::Md5).toHex().toUpper());
}

HttpAnswer AppServer::error(int status, const QString& text)
{
    HttpAnswer a;
    a.status = status;
    a.body = wire::EncodeError(text);
    return a;
}

// The caller holds m_mutex. The 501st record pushes out the oldest; sequence numbers go on, so a
// gap at the start of the log shows that calls have dropped out.
void AppServer::logCall(CallRecord&& record)
{
    m_calls.push_back(std::move(record));
    while (m_calls.size() > kCallLogSize)
        m_calls.pop_front();
}

// Fills who from HTTP Basic credentials and returns false for every kind of failure, so the caller
// cannot tell an unknown user from a wrong password. It reads the database, so handle calls it
// under the lock.
bool AppServer::authenticate(const QByteArray& authorization, Principal& who)
{
    if (!authorization.startsWith("Basic "))
        return false;
    const QByteArray decoded = QByteArray::fromBase64(authorization.mid(6).trimmed());
    // The first colon separates: "a:b:c" is user "a" with the password "b:c". A user name
    // therefore cannot contain one.
    const int colon = decoded.indexOf(':');
    if (colon < 0)
        return false;
    const QString user = QString::fromUtf8(decoded.left(colon));
    const QString password = QString::fromUtf8(decoded.mid(colon + 1));
    // Decided before the table is asked, and it returns either way. An empty password in the
    // options turns the account off instead of letting an empty one in.
    if (user.compare(kServiceAccount, Qt::CaseInsensitive) == 0) {
        const QString expected = QString::fromStdString(m_options.servicePassword);
        if (expected.isEmpty() || password != expected)
            return false;
        who.user = kServiceAccount;
        who.service = true;
        return true;
    }
    const Rows r = m_db.query(QStringLiteral("SELECT * FROM Benutzer WHERE Benutzername = ? AND Aktiv <> 0"), {user});
    if (r.isEmpty())
        return false;
    const QString hash = r.value(0, QStringLiteral("PasswortHash")).toString().trimmed();
    // A clerk without a password signs in with an empty one, only to choose it.
    const bool ok = hash.isEmpty() ? password.isEmpty() : CalcHash(password).compare(hash, Qt::CaseInsensitive) == 0;
    if (!ok)
        return false;
    // The spelling stored in the table, not the one typed, goes into the log and to the handlers.
    who.user = r.value(0, QStringLiteral("Benutzername")).toString();
    who.service = false;
    // Rights are found by the column prefix, so a new Zugriff_ column is picked up here by itself;
    // putClerk has its own list that must be extended. NULL counts as 0, not granted.
    for (int c = 0; c < r.columns.size(); ++c)
        if (r.columns[c].startsWith(QLatin1String("Zugriff_")))
            who.rights.insert(r.columns[c], r.rows[0][c].toInt());
    return true;
}

Session& AppServer::sessionFor(const QByteArray& pragma, const Principal& who, bool& isNew)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (now - it->lastUseMs > kSessionLifetimeMs)
            it = m_sessions.erase(it);
        else
            ++it;
    }
    const QString id = wire::SessionFromPragma(pragma);
    const QString owner = who.user.toLower();
    auto it = m_sessions.find(id);
    // A known id is taken up only by the account that opened it; another account that sends it
    // gets a session of its own. Both names are compared in lower case, as the session stores
    // them.
    isNew = id.isEmpty() || it == m_sessions.end() || it->user != owner;
    if (isNew) {
        Session s;
        // Gives a number below 10^12, a dot and a number from 0 to 999, such as 483920174455.27.
        s.id = QStringLiteral("%1.%2").arg(QRandomGenerator::system()->generate64() % 1000000000000ULL)
                   .arg(QRandomGenerator::system()->bounded(1000));
        s.user = owner;
        it = m_sessions.insert(s.id, s);
    }
    it->lastUseMs = now;
    return *it;
}

HttpAnswer AppServer::handle(const QByteArray& verb, const QByteArray& rawTarget, const QByteArray& body,
                             const QByteArray& authorization, const QByteArray& pragma)
{
    wire::ParsedPath path;
    if (!wire::ParseRequestPath(rawTarget, path))
        return error(404, QStringLiteral("Unbekannte Adresse"));
    const wire::MethodDesc* desc = wire::FindServerMethod(path.method);
    if (!desc)
        return error(404, QStringLiteral("Unbekannte Methode %1").arg(path.method));
    const bool post = verb == "POST";
    // The POST methods come only as POST with the quoted name; any other method comes as GET,
    // or as POST with the quoted name when its arguments are too long for an address.
    if ((desc->post && !post) || post != path.quoted || (!post && verb != "GET"))
        return error(404, QStringLiteral("Die Methode %1 wird so nicht aufgerufen.").arg(path.method));

    Principal who;
    {
        // Held for the sign-in alone and released before the body is decoded. From here on who is
        // a copy, so rights changed meanwhile count from the next request.
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (!authenticate(authorization, who)) {
            HttpAnswer a = error(401, QStringLiteral("Anmeldung fehlgeschlagen: Benutzername oder Passwort ungültig."));
            a.headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Basic realm=\"Zelvanto24\"")));
            return a;
        }
    }

    // Arguments by the method's parameter list, decoded and checked before the lock is
    // taken: a large or hostile request keeps no other caller waiting.
    QJsonArray inputs;
    const auto ins = desc->inputs();
    try {
        // The argument count must match exactly, since values are matched to names by position
        // alone. A request turned away here has not touched a session, the call log or the
        // counters, so it does not use up a planned fault's turn.
        if (post) {
            inputs = wire::DecodePostBody(body);
            if (inputs.size() != int(ins.size()))
                return error(400, QStringLiteral("%1 erwartet %2 Argumente, erhalten %3.")
                                      .arg(path.method).arg(ins.size()).arg(inputs.size()));
            for (size_t i = 0; i < ins.size(); ++i)
                wire::CheckValue(inputs[int(i)], ins[i].type);
        } else {
            if (path.args.size() != int(ins.size()))
                return error(400, QStringLiteral("%1 erwartet %2 Argumente, erhalten %3.")
                                      .arg(path.method).arg(ins.size()).arg(path.args.size()));
            for (size_t i = 0; i < ins.size(); ++i)
                inputs << wire::ArgFromText(path.args[int(i)], ins[i].type);
        }
    } catch (const WireError& e) {
        return error(400, QStringLiteral("Ungültiges Argument für %1: %2").arg(path.method, e.message()));
    }
    // A refusal is only noted here, because its text belongs in the session, which is not known
    // until the lock is taken. A list name that is not loaded is passed on as null.
    const QString refusal = CheckArguments(*desc, inputs, [this](const QString& name) {
        const auto it = m_fieldLists.constFind(name);
        return it == m_fieldLists.constEnd() ? nullptr : &*it;
    });

    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    bool newSession = false;
    Session& session = sessionFor(pragma, who, newSession);

    CallRecord rec{++m_seq, path.method, who.user, session.id, inputs, QString()};
    // Counts this method's calls, faulted ones included; addFault reckons its numbers from the
    // same counter.
    const int nth = ++m_callCounts[path.method];
    QString faultAction, faultText;
    // The first match is removed as it is taken, so a fault strikes once.
    for (int i = 0; i < m_faults.size(); ++i) {
        if (m_faults[i].method == path.method && m_faults[i].nth == nth) {
            faultAction = m_faults[i].action;
            faultText = m_faults[i].text;
            m_faults.removeAt(i);
            break;
        }
    }

    HttpAnswer answer;
    // Must stay the first header: the end of this method takes it away again for CloseSession by
    // position.
    answer.headers.append(qMakePair(QByteArray("Pragma"), wire::SessionPragma(session.id, kSessionLifetimeMs)));
    answer.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));

    // The handler does not run, but the call is counted and logged. "error" and "answer" below
    // also end before the handler.
    if (faultAction == QLatin1String("drop")) {
        rec.outcome = QStringLiteral("drop");
        logCall(std::move(rec));
        answer.dropConnection = true;
        return answer;
    }
    if (faultAction == QLatin1String("error")) {
        rec.outcome = QStringLiteral("error");
        logCall(std::move(rec));
        HttpAnswer a = error(500, faultText.isEmpty() ? QStringLiteral("Eingestellter Fehler bei %1").arg(path.method)
                                                      : faultText);
        a.headers = answer.headers;
        return a;
    }

    if (faultAction == QLatin1String("answer")) {
        rec.outcome = QStringLiteral("answer");
        logCall(std::move(rec));
        // Decoded without a check, because addFault has accepted only text that is a JSON array.
        answer.body = wire::EncodeResult(QJsonDocument::fromJson(faultText.toUtf8()).array());
        return answer;
    }

    // Holds references to the session and the caller, so both must outlive it; the session is
    // therefore not removed until the answer is built.
    Call call(*this, *desc, inputs, session, who);
    if (!refusal.isEmpty() && faultAction.isEmpty()) {
        call.refuse(refusal);
        // A method without an answer, or whose answer is a list, has no negative answer.
        if (!desc->hasResult() || desc->resultType() == wire::ParamType::DataSetList) {
            rec.outcome = QStringLiteral("error");
            logCall(std::move(rec));
            HttpAnswer a = error(500, refusal);
            a.headers = answer.headers;
            return a;
        }
        rec.outcome = QStringLiteral("false");
    } else if (faultAction == QLatin1String("false")) {
        call.refuse(faultText.isEmpty() ? QStringLiteral("Eingestellte Ablehnung bei %1").arg(path.method) : faultText);
        rec.outcome = QStringLiteral("false");
    } else {
        const auto h = m_handlers.find(path.method);
        if (h == m_handlers.end()) {
            rec.outcome = QStringLiteral("error");
            logCall(std::move(rec));
            return error(500, QStringLiteral("Die Methode %1 ist nicht umgesetzt.").arg(path.method));
        }
        try {
            (*h)(call);
            rec.outcome = QStringLiteral("ok");
        } catch (const DbRefusal& e) {
            // Refused by the database's rules: an ordinary refusal with its reason where
            // the method has an answer for it (none of its writes stayed).
            if (!desc->hasResult()) {
                rec.outcome = QStringLiteral("error");
                logCall(std::move(rec));
                HttpAnswer a = error(500, QString::fromUtf8(e.what()));
                a.headers = answer.headers;
                return a;
            }
            call.refuse(QString::fromUtf8(e.what()));
            rec.outcome = QStringLiteral("false");
        } catch (const std::exception& e) {
            // ServerError ends up here. It stores its message as UTF-8, so reading it back as
            // UTF-8 keeps the umlauts.
            rec.outcome = QStringLiteral("error");
            logCall(std::move(rec));
            HttpAnswer a = error(500, QString::fromUtf8(e.what()));
            a.headers = answer.headers;
            return a;
        }
    }
    // Failures answered with 500 have returned above, so this and the next fault follow a handler
    // that finished or a refusal. What the handler wrote stays, which lets a client's repeat after
    // a lost answer be tested.
    if (faultAction == QLatin1String("dropanswer")) {
        // The method has run; its answer is lost on the way.
        rec.outcome = QStringLiteral("dropanswer");
        logCall(std::move(rec));
        answer.dropConnection = true;
        return answer;
    }
    if (faultAction == QLatin1String("lostanswer")) {
        // The method has run; the connection ends before the client sees a byte of the answer.
        rec.outcome = QStringLiteral("lostanswer");
        logCall(std::move(rec));
        answer.closeSilently = true;
        return answer;
    }
    logCall(std::move(rec));
    QByteArrayList parts = call.answerParts();
    answer.body = parts.takeFirst();
    answer.moreBody = std::move(parts);
    if (path.method == QLatin1String("CloseSession")) {
        m_sessions.remove(session.id);
        answer.headers.removeFirst();
    }
    return answer;
}

// Lists the logged calls oldest first; an empty method name means all of them.
QJsonArray AppServer::calls(const QString& method)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    QJsonArray out;
    for (const CallRecord& c : m_calls) {
        if (!method.isEmpty() && c.method != method)
            continue;
        QJsonObject o;
        o.insert(QStringLiteral("seq"), c.seq);
        o.insert(QStringLiteral("method"), c.method);
        o.insert(QStringLiteral("user"), c.user);
        o.insert(QStringLiteral("session"), c.session);
        o.insert(QStringLiteral("args"), c.args);
        o.insert(QStringLiteral("outcome"), c.outcome);
        out << o;
    }
    return out;
}

// The counters restart at zero but planned faults keep their numbers: one stored for call 6 after
// five calls would now wait for the sixth new call. Clear the log before adding faults. The
// sequence number is not reset.
void AppServer::clearCalls()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_calls.clear();
    m_callCounts.clear();
}

// Stores the number of the call to strike, counted on from the calls so far: after 4 calls, nth 1
// is stored as 5. Zero and negative values count as 1. Unknown actions or methods are refused at
// once, as such a fault would otherwise wait without ever showing.
void AppServer::addFault(const QString& method, int nth, const QString& action, const QString& text)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (action != QLatin1String("error") && action != QLatin1String("false") && action != QLatin1String("drop") &&
        action != QLatin1String("dropanswer") && action != QLatin1String("lostanswer") &&
        action != QLatin1String("answer"))
        throw ServerError(QStringLiteral("Unbekannte Fehlerart %1").arg(action));
    if (action == QLatin1String("answer")) {
        // The text is the whole answer: out and in-out values in order, then the result.
        QJsonParseError pe;
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &pe);
        if (pe.error != QJsonParseError::NoError || !doc.isArray())
            throw ServerError(QStringLiteral("Die eingestellte Antwort ist kein JSON-Array."));
    }
    if (!wire::FindServerMethod(method))
        throw ServerError(QStringLiteral("Unbekannte Methode %1").arg(method));
    // nth counts calls from now on.
    m_faults << Fault{method, m_callCounts.value(method) + std::max(1, nth), action, text};
}

void AppServer::clearFaults()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_faults.clear();
}

// Writes the whole row anew, so what the JSON leaves out is not kept from the old row. Replacing a
// clerk without Passwort or PasswortHash leaves the hash empty, and the clerk then signs in with
// an empty password.
void AppServer::putClerk(const QJsonObject& c)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const QString name = c.value(QStringLiteral("Benutzername")).toString().trimmed();
    if (name.isEmpty() || name.compare(kServiceAccount, Qt::CaseInsensitive) == 0)
        throw ServerError(QStringLiteral("Ungültiger Benutzername"));
    const bool exists = m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM Benutzer WHERE Benutzername = ?"), {name}).toLongLong() > 0;
    // Lets addDemoClerk run at each start on a kept database file without resetting the clerk's
    // password and rights.
    if (exists && c.value(QStringLiteral("keepIfExists")).toBool())
        return;
    QStringList cols{QStringLiteral("Benutzername")};
    QVariantList vals{name};
    QString hash = c.value(QStringLiteral("PasswortHash")).toString();
    // A plain password wins over a ready hash when both are given.
    if (c.contains(QStringLiteral("Passwort")))
        hash = CalcHash(c.value(QStringLiteral("Passwort")).toString());
    cols << QStringLiteral("PasswortHash");
    vals << hash;
    for (const QString& t : ClerkDetails()) {
        cols << t;
        vals << (c.contains(t) ? QVariant(c.value(t).toString()) : QVariant());
    }
    const QStringList rights{QStringLiteral("Zugriff_Berichtsdesigner"), QStringLiteral("Zugriff_RN24"),
                             QStringLiteral("Zugriff_KX24"), QStringLiteral("Zugriff_WD24"),
                             QStringLiteral("Zugriff_AntragLoeschen"), QStringLiteral("Zugriff_Vertragsdruck"),
                             QStringLiteral("Zugriff_MassenVertragsdruck")};
    // An empty list is still a list and grants nothing; only a missing key grants all. Names are
    // matched without regard to case, and those not among the seven are ignored.
    const bool all = !c.contains(QStringLiteral("rights"));   // without a list: every right
    const QJsonArray given = c.value(QStringLiteral("rights")).toArray();
    for (const QString& r : rights) {
        cols << r;
        bool granted = all;
        for (const auto& g : given)
            if (g.toString().compare(r, Qt::CaseInsensitive) == 0)
                granted = true;
        vals << (granted ? 1 : 0);
    }
    cols << QStringLiteral("Aktiv");
    // A missing value, or one that is not a Boolean, makes the clerk active.
    vals << (c.value(QStringLiteral("Aktiv")).toBool(true) ? 1 : 0);
    QStringList marks;
    for (int i = 0; i < cols.size(); ++i)
        marks << QStringLiteral("?");
    // There is one mark per column, so cols and vals must grow together above. Only fixed names go
    // into the SQL text; the values are bound.
    m_db.run(QStringLiteral("INSERT OR REPLACE INTO Benutzer (%1) VALUES (%2)").arg(cols.join(u','), marks.join(u',')),
             vals);
}

void AppServer::addDemoClerk(const QString& name)
{
    QJsonObject c;
    c.insert(QStringLiteral("Benutzername"), name);
    c.insert(QStringLiteral("keepIfExists"), true);
    putClerk(c);
    QStringList sets;
    // Gives pieces such as "Vorname = t.Vorname", where t is the template clerk's row in the
    // statement below.
    for (const QString& d : ClerkDetails())
        sets << QStringLiteral("%1 = t.%1").arg(d);
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Fills the details only while Nachname is NULL or empty, so details entered later survive the
    // next start. Without a template row the subquery is empty and nothing changes.
    m_db.run(QStringLiteral("UPDATE Benutzer SET %1 FROM (SELECT * FROM Benutzer WHERE Benutzername = ?) AS t "
                            "WHERE Benutzer.Benutzername = ? AND COALESCE(Benutzer.Nachname, '') = ''")
                 .arg(sets.join(QStringLiteral(", "))),
             {kDemoClerkTemplate, name});
}

}  // namespace zl24::server
