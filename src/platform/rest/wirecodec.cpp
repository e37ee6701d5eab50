/*
 * Turns parameters, request paths, message bodies and whole tables into the JSON wire form and
 * back. Single values pass through the JsonTo... converters, which CheckValue, ArgToText and
 * ArgFromText reuse so that ranges and formats are judged in one place. Tables are written as Qt
 * JSON objects by Storage, but read with a forward-only reader: ResultValues::parse and the list
 * decoders go through ForEachListElement, ParseStorage, ParseRows and ReadRowValues down to
 * ReadValue without building a document of the rows. Change logs take the same storage form, with
 * a state per row, and ApplyDelta replays them on a table. Failures found here are thrown as
 * WireError, and the outer levels add the table or field name to the text on its way up.
 */
#include "platform/rest/wirecodec.h"

#include "platform/format/format.h"
#include "platform/rest/jsonreader.h"

#include <QDate>
#include <QHash>
#include <QJsonDocument>
#include <QSet>
#include <QStringDecoder>
#include <QUrl>
#include <charconv>
#include <cmath>
#include <limits>
#include <new>

namespace zl24 {

// QString::toStdString gives UTF-8, so what() carries umlauts as UTF-8 bytes; message() relies on
// this when it converts back.
WireError::WireError(const QString& message) : std::runtime_error(message.toStdString()) {}

QString WireError::message() const
{
    return QString::fromUtf8(what());
}

namespace wire {

namespace {

// Day 0 of the TDateTime count: 1.0 is 1899-12-31 and 2.0 is 1900-01-01. Both conversion
// directions must use the same day.
const QDate kEpoch(1899, 12, 30);
constexpr qint64 kMsPerDay = 86400000;

// Single exit for errors. Because it is marked noreturn, functions with a result may end on a call
// of it without a return statement, as JsonToInt64 does.
[[noreturn]] void Fail(const QString& text)
{
    throw WireError(text);
}

// Makes an excerpt of a body for an error text. The cut is at 200 bytes, not characters, so a
// character split there shows as a replacement sign; simplified() folds line breaks and runs of
// blanks so that the message stays on one line.
QString Shorten(const QByteArray& body)
{
    QString s = QString::fromUtf8(body.left(200)).simplified();
    if (body.size() > 200)
        s += QStringLiteral("...");
    return s;
}

}  // namespace

// ---------------------------------------------------------------------------
// Types

QString ParamTypeName(ParamType t)
{
    // There is no default branch, so a compiler can warn when a new enumerator lacks a name; the
    // empty text after the switch is for a value outside the enumeration.
    switch (t) {
    case ParamType::Integer: return QStringLiteral("Integer");
    case ParamType::SmallInt: return QStringLiteral("SmallInt");
    case ParamType::Int64: return QStringLiteral("Int64");
    case ParamType::Boolean: return QStringLiteral("Boolean");
    case ParamType::String: return QStringLiteral("string");
    case ParamType::DateTime: return QStringLiteral("TDateTime");
    case ParamType::JsonObject: return QStringLiteral("TJSONObject");
    case ParamType::JsonArray: return QStringLiteral("TJSONArray");
    case ParamType::DataSetList: return QStringLiteral("TFDJSONDataSets");
    case ParamType::DeltaList: return QStringLiteral("TFDJSONDeltas");
    }
    return {};
}

// The mapping cannot be reversed: JSON objects, JSON arrays and both list types share the code 37
// of the default branch. A type added without its own case gets 37 too.
int ParamTypeCode(ParamType t)
{
    switch (t) {
    case ParamType::Integer: return 6;
    case ParamType::SmallInt: return 5;
    case ParamType::Int64: return 18;
    case ParamType::Boolean: return 4;
    case ParamType::String: return 26;
    case ParamType::DateTime: return 11;
    default: return 37;
    }
}

// ---------------------------------------------------------------------------
// Date-time text

QString DateTimeToWire(TDateTime dt)
{
    // NaN and infinity must be refused first, since the integer conversions below have no defined
    // result for them.
    if (!std::isfinite(dt))
        Fail(QStringLiteral("Ungültiger Datumswert"));
    // The whole part counts days and the fraction is a time of day that runs forward even for
    // negative values. So 1.25 is 1899-12-31T06:00 and -1.25 is 1899-12-29T06:00, which is why the
    // absolute value of the fraction is taken.
    double whole = std::trunc(dt);
    qint64 ms = std::llround(std::fabs(dt - whole) * double(kMsPerDay));
    qint64 day = qint64(whole);
    // Rounding can yield a full day: a fraction of 0.9999999999 gives 86400000 ms, which would
    // print as hour 24. It becomes 0 ms of the next day instead.
    if (ms >= kMsPerDay) {   // rounded up to midnight of the next calendar day
        ms -= kMsPerDay;
        // for negative values the calendar moves towards 0 as the time grows
        day += 1;
    }
    const QDate d = kEpoch.addDays(day);
    // The text has exactly four year digits, so years outside 1 to 9999 have no wire form.
    if (!d.isValid() || d.year() < 1 || d.year() > 9999)
        Fail(QStringLiteral("Datum außerhalb des gültigen Bereichs"));
    // Splits the milliseconds of the day: 0.75 is 64800000 ms and gives hour 18 with all other
    // parts 0.
    const int h = int(ms / 3600000);
    const int mi = int(ms / 60000 % 60);
    const int s = int(ms / 1000 % 60);
    const int z = int(ms % 1000);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", d.year(), d.month(), d.day(), h, mi, s, z);
    return QString::fromLatin1(buf);
}

namespace {

// Reads exactly n decimal digits from pos. It checks the length itself, and sets out only on
// success, so callers can chain calls in one condition. Signs, blanks and digits of other scripts
// are refused because only '0' to '9' count.
bool Digits(QStringView s, int pos, int n, int& out)
{
    if (pos + n > s.size())
        return false;
    int v = 0;
    for (int i = 0; i < n; ++i) {
        const QChar c = s[pos + i];
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + (c.unicode() - u'0');
    }
    out = v;
    return true;
}

}  // namespace

// Accepts three lengths only: 10 characters for a date, 19 with seconds and 23 with milliseconds.
// There is no zone suffix and no shorter fraction. On failure it returns false and leaves out
// unchanged, so that each caller can word its own error.
bool DateTimeFromWire(const QString& text, TDateTime& out)
{
    const QStringView s(text);
    int y, mo, d, h = 0, mi = 0, sec = 0, ms = 0;
    // The order of the conditions matters: the size test has to come before s[4] and s[7] are
    // read, or a short text would be indexed beyond its end.
    if (!Digits(s, 0, 4, y) || s.size() < 10 || s[4] != u'-' || !Digits(s, 5, 2, mo) || s[7] != u'-'
        || !Digits(s, 8, 2, d))
        return false;
    if (s.size() != 10) {
        if (s.size() < 19 || s[10] != u'T' || !Digits(s, 11, 2, h) || s[13] != u':' || !Digits(s, 14, 2, mi)
            || s[16] != u':' || !Digits(s, 17, 2, sec))
            return false;
        if (s.size() != 19) {
            if (s.size() != 23 || s[19] != u'.' || !Digits(s, 20, 3, ms))
                return false;
        }
    }
    // Only upper limits need a test, because Digits cannot produce a negative number. A leap
    // second written as 60 is refused.
    if (h > 23 || mi > 59 || sec > 59)
        return false;
    const QDate date(y, mo, d);
    // QDate rejects days that do not exist, such as 30 February, and the year 0.
    if (!date.isValid())
        return false;
    const double day = double(kEpoch.daysTo(date));
    const double time = double(((h * 60 + mi) * 60 + sec) * 1000 + ms) / double(kMsPerDay);
    // Mirror of DateTimeToWire: before day 0 the time is subtracted. 1899-12-29T06:00:00 has day
    // -1 and time 0.25 and becomes -1.25; adding would give -0.75, which is 18:00 on day 0.
    out = day >= 0 ? day + time : day - time;
    return true;
}

// ---------------------------------------------------------------------------
// Typed JSON values

qint64 JsonToInt64(const QJsonValue& v)
{
    if (v.isDouble()) {
        const qint64 i = v.toInteger(0);
        // toInteger returns the default 0 for a number that is no whole 64-bit value. A 0 is
        // therefore an error only when the number itself is not 0: 2.5 gives 0 and is refused, a
        // real 0 passes.
        if (i == 0 && v.toDouble() != 0.0)
            Fail(QStringLiteral("Der Wert %1 ist keine ganze Zahl im 64-Bit-Bereich").arg(v.toDouble()));
        return i;
    }
    if (v.isString()) {
        bool ok = false;
        const qint64 i = v.toString().toLongLong(&ok);
        if (ok)
            return i;
        Fail(QStringLiteral("'%1' ist keine ganze Zahl").arg(v.toString()));
    }
    Fail(QStringLiteral("Ganze Zahl erwartet"));
}

// Checks the range before narrowing, since a plain cast would silently turn 2147483648 into a
// negative number.
int JsonToInt32(const QJsonValue& v)
{
    const qint64 i = JsonToInt64(v);
    if (i < std::numeric_limits<qint32>::min() || i > std::numeric_limits<qint32>::max())
        Fail(QStringLiteral("Der Wert %1 liegt außerhalb des Integer-Bereichs").arg(i));
    return int(i);
}

qint16 JsonToInt16(const QJsonValue& v)
{
    const qint64 i = JsonToInt64(v);
    if (i < std::numeric_limits<qint16>::min() || i > std::numeric_limits<qint16>::max())
        Fail(QStringLiteral("Der Wert %1 liegt außerhalb des SmallInt-Bereichs").arg(i));
    return qint16(i);
}

bool JsonToBool(const QJsonValue& v)
{
    // Strict on purpose of the wire form: neither 0 and 1 nor the texts "true" and "false" count
    // as a Boolean here.
    if (!v.isBool())
        Fail(QStringLiteral("Wahrheitswert (true/false) erwartet"));
    return v.toBool();
}

QString JsonToString(const QJsonValue& v)
{
    if (!v.isString())
        Fail(QStringLiteral("Text erwartet"));
    return v.toString();
}

TDateTime JsonToDateTime(const QJsonValue& v)
{
    TDateTime dt = 0;
    if (!v.isString() || !DateTimeFromWire(v.toString(), dt))
        Fail(QStringLiteral("Datum im Format yyyy-MM-ddTHH:mm:ss.zzz erwartet: '%1'").arg(v.toString()));
    return dt;
}

// Validates by running the matching conversion and dropping its result; a wrong value leaves by
// exception. Null is accepted for objects, arrays and both list types, but not for the scalar
// types, whose converters refuse it.
void CheckValue(const QJsonValue& v, ParamType t)
{
    switch (t) {
    case ParamType::Integer: JsonToInt32(v); return;
    case ParamType::SmallInt: JsonToInt16(v); return;
    case ParamType::Int64: JsonToInt64(v); return;
    case ParamType::Boolean: JsonToBool(v); return;
    case ParamType::String: JsonToString(v); return;
    case ParamType::DateTime: JsonToDateTime(v); return;
    case ParamType::JsonObject:
        if (!v.isObject() && !v.isNull())
            Fail(QStringLiteral("JSON-Objekt erwartet"));
        return;
    case ParamType::JsonArray:
        if (!v.isArray() && !v.isNull())
            Fail(QStringLiteral("JSON-Array erwartet"));
        return;
    case ParamType::DataSetList:
    case ParamType::DeltaList:
        if (!v.isArray() && !v.isNull())
            Fail(QStringLiteral("Datenmengenliste erwartet"));
        return;
    }
}

// Gives the text of a value for a path segment, not yet percent-encoded; RequestPath does that.
// Only scalar types have such a form, and a value of the wrong type or range throws.
QString ArgToText(const QJsonValue& v, ParamType t)
{
    switch (t) {
    case ParamType::Integer: return QString::number(JsonToInt32(v));
    case ParamType::SmallInt: return QString::number(JsonToInt16(v));
    case ParamType::Int64: return QString::number(JsonToInt64(v));
    case ParamType::Boolean: return JsonToBool(v) ? QStringLiteral("true") : QStringLiteral("false");
    case ParamType::String: return JsonToString(v);
    // Reading and writing again normalizes the text, so a date given as "2024-01-31" is sent as
    // "2024-01-31T00:00:00.000".
    case ParamType::DateTime: return DateTimeToWire(JsonToDateTime(v));
    default:
        Fail(QStringLiteral("Ein Parameter vom Typ %1 kann nicht in der Adresse übertragen werden")
                 .arg(ParamTypeName(t)));
    }
}

// Counterpart of ArgToText for a segment that is already decoded. It returns the same JSON form
// that a value from a body has, with the narrower integer types range-checked.
QJsonValue ArgFromText(const QString& text, ParamType t)
{
    auto integer = [&]() -> qint64 {
        bool ok = false;
        const qint64 i = text.toLongLong(&ok);
        // toLongLong alone would also take surrounding blanks and a leading plus. These are
        // refused so that only the plain form passes: "5" is valid, " 5" and "+5" are not.
        if (!ok || text.trimmed() != text || text.startsWith(u'+'))
            Fail(QStringLiteral("'%1' ist kein gültiger Wert für einen Parameter vom Typ %2").arg(text, ParamTypeName(t)));
        return i;
    };
    switch (t) {
    case ParamType::Integer: return QJsonValue(qint64(JsonToInt32(QJsonValue(integer()))));
    case ParamType::SmallInt: return QJsonValue(qint64(JsonToInt16(QJsonValue(integer()))));
    case ParamType::Int64: return QJsonValue(integer());
    case ParamType::Boolean:
        if (text == u"true")
            return QJsonValue(true);
        if (text == u"false")
            return QJsonValue(false);
        Fail(QStringLiteral("'%1' ist kein gültiger Wahrheitswert (true/false)").arg(text));
    case ParamType::String: return QJsonValue(text);
    case ParamType::DateTime: {
        TDateTime dt;
        if (!DateTimeFromWire(text, dt))
            Fail(QStringLiteral("'%1' ist kein gültiges Datum (yyyy-MM-ddTHH:mm:ss.zzz)").arg(text));
        return QJsonValue(DateTimeToWire(dt));
    }
    default:
        Fail(QStringLiteral("Ein Parameter vom Typ %1 kann nicht in der Adresse übertragen werden")
                 .arg(ParamTypeName(t)));
    }
}

// ---------------------------------------------------------------------------
// Paths

QByteArray EncodePathSegment(const QString& text)
{
    return text.toUtf8().toPercentEncoding(QByteArray(), QByteArray(), '%');
}

QString DecodePathSegment(const QByteArray& segment)
{
    // The escapes are checked by hand because fromPercentEncoding does not report malformed ones.
    // "%4" fails on the length test and "%zz" on the digit test.
    for (int i = 0; i < segment.size(); ++i) {
        if (segment[i] == '%') {
            if (i + 2 >= segment.size() || !std::isxdigit(uchar(segment[i + 1])) || !std::isxdigit(uchar(segment[i + 2])))
                Fail(QStringLiteral("Ungültige Prozentkodierung in der Adresse"));
            i += 2;
        }
    }
    const QByteArray bytes = QByteArray::fromPercentEncoding(segment);
    // Stateless makes a UTF-8 sequence that is cut off at the end an error; otherwise the decoder
    // would hold it back for a further call.
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder converts only when its result is assigned to a QString. The type must be written
    // out here, or hasError() would be asked before anything was decoded.
    QString s = dec(bytes);
    if (dec.hasError())
        Fail(QStringLiteral("Ungültiges UTF-8 in der Adresse"));
    return s;
}

namespace {
// Shared by RequestPath and ParseRequestPath, so that the written and the expected prefix cannot
// drift apart.
QByteArray ClassPrefix()
{
    return QByteArray("/") + kContext + kRestContext + kServerClass + "/";
}
}  // namespace

// For POST the method name goes into encoded double quotes and argTexts is ignored, as the values
// travel in the body. Otherwise each argument becomes one segment, in order; an empty argument
// leaves an empty segment, which ParseRequestPath reads back as an empty text.
QByteArray RequestPath(const QString& method, bool post, const QStringList& argTexts)
{
    QByteArray path = ClassPrefix();
    if (post) {
        path += "%22" + EncodePathSegment(method) + "%22";
        return path;
    }
    path += EncodePathSegment(method);
    for (const QString& a : argTexts) {
        path += '/';
        path += EncodePathSegment(a);
    }
    return path;
}

// Returns false when the target does not lie under the class prefix or names no method, but throws
// WireError for a segment with broken encoding. Callers need to handle both. The prefix is
// compared byte for byte, including case.
bool ParseRequestPath(const QByteArray& rawTarget, ParsedPath& out)
{
    QByteArray path = rawTarget;
    const int q = path.indexOf('?');
    if (q >= 0)
        path.truncate(q);
    const QByteArray prefix = ClassPrefix();
    if (!path.startsWith(prefix))
        return false;
    // Splitting comes before decoding, so an encoded slash stays inside its argument: "M/a%2Fb"
    // gives the method M and the single argument "a/b".
    const QList<QByteArray> parts = path.mid(prefix.size()).split('/');
    if (parts.isEmpty() || parts.first().isEmpty())
        return false;
    out = ParsedPath();
    QString m = DecodePathSegment(parts.first());
    // The length test keeps a lone quote from counting as a quoted name, since one character both
    // starts and ends with itself.
    if (m.size() >= 2 && m.startsWith(u'"') && m.endsWith(u'"')) {
        out.quoted = true;
        m = m.mid(1, m.size() - 2);
    }
    out.method = m;
    for (int i = 1; i < parts.size(); ++i)
        out.args << DecodePathSegment(parts[i]);
    return true;
}

// ---------------------------------------------------------------------------
// Bodies

namespace {
// Common entry for request and answer bodies. The parameter what is the German subject of the
// error sentence, so it has to fit in front of "ist kein JSON-Objekt".
QJsonObject ParseObject(const QByteArray& body, const QString& what)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        Fail(QStringLiteral("%1 ist kein JSON-Objekt: %2").arg(what, Shorten(body)));
    return doc.object();
}
}  // namespace

QByteArray EncodePostBody(const QJsonArray& params)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("_parameters"), params}}).toJson(QJsonDocument::Compact);
}

QByteArray JsonValueText(const QJsonValue& v)
{
    // The value alone as an array element: Qt's writer does the escaping and the number form.
    const QByteArray a = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    // Removes the two brackets: the value 5 is written as "[5]" and comes back as "5".
    return a.mid(1, a.size() - 2);
}

// Joins the members by hand in the order given, because QJsonObject would sort them by key.
// Members b and a come out as {"b":1,"a":2}. Names go through JsonValueText as well, so quotes in
// them are escaped.
QByteArray OrderedObjectText(const OrderedObject& object)
{
    QByteArray out;
    out += '{';
    bool first = true;
    for (const auto& member : object) {
        if (!first)
            out += ',';
        first = false;
        out += JsonValueText(member.first);
        out += ':';
        out += JsonValueText(member.second);
    }
    out += '}';
    return out;
}

// An empty list gives "[]".
QByteArray OrderedArrayText(const QList<OrderedObject>& objects)
{
    QByteArray out;
    out += '[';
    for (qsizetype i = 0; i < objects.size(); ++i) {
        if (i > 0)
            out += ',';
        out += OrderedObjectText(objects[i]);
    }
    out += ']';
    return out;
}

// The object is turned into text at once, so later changes to it have no effect. m_value stays
// null, and m_written records which kind of JSON the text holds, as CheckParam cannot see that
// from the text without parsing it.
PostParam::PostParam(const OrderedObject& object)
    : m_value(QJsonValue::Null), m_text(OrderedObjectText(object)), m_written(QJsonValue::Object)
{
}

PostParam::PostParam(const QList<OrderedObject>& objects)
    : m_value(QJsonValue::Null), m_text(OrderedArrayText(objects)), m_written(QJsonValue::Array)
{
}

// A plain value gets the full check of CheckValue. For a parameter written ahead only the kind is
// compared, and only the object and array types accept one; for example, a written array does not
// pass for a dataset list.
void CheckParam(const PostParam& p, ParamType t)
{
    if (!p.isWritten()) {
        CheckValue(p.value(), t);
        return;
    }
    if (t == ParamType::JsonObject && p.type() == QJsonValue::Object)
        return;
    if (t == ParamType::JsonArray && p.type() == QJsonValue::Array)
        return;
    if (t == ParamType::JsonObject)
        Fail(QStringLiteral("JSON-Objekt erwartet"));
    if (t == ParamType::JsonArray)
        Fail(QStringLiteral("JSON-Array erwartet"));
    Fail(QStringLiteral("Wert vom Typ %1 erwartet").arg(ParamTypeName(t)));
}

// Builds the body as text so that parameters written ahead go in byte for byte. Passing them
// through QJsonDocument would sort their members again and lose the order they exist to keep.
QByteArray EncodePostBody(const PostParams& params)
{
    QByteArray out("{\"_parameters\":[");
    for (qsizetype i = 0; i < params.size(); ++i) {
        if (i > 0)
            out += ',';
        out += params[i].isWritten() ? params[i].text() : JsonValueText(params[i].value());
    }
    out += "]}";
    return out;
}

QJsonArray DecodePostBody(const QByteArray& body)
{
    const QJsonObject o = ParseObject(body, QStringLiteral("Der Inhalt der Anfrage"));
    const QJsonValue p = o.value(QStringLiteral("_parameters"));
    // A missing field reads as undefined and fails the same test as one of the wrong type. A
    // method without parameters still needs an empty array.
    if (!p.isArray())
        Fail(QStringLiteral("Der Inhalt der Anfrage enthält kein Feld \"_parameters\""));
    return p.toArray();
}

QByteArray EncodeResult(const QJsonArray& values)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("result"), values}}).toJson(QJsonDocument::Compact);
}

QJsonArray DecodeResult(const QByteArray& body)
{
    const QJsonObject o = ParseObject(body, QStringLiteral("Die Antwort des Servers"));
    const QJsonValue r = o.value(QStringLiteral("result"));
    if (!r.isArray())
        Fail(QStringLiteral("Ungültige Antwort des Servers: %1").arg(Shorten(body)));
    return r.toArray();
}

namespace {
std::unique_ptr<DataSetList> DecodeListAt(detail::JsonReader& r);
}

// Scans the answer once. It records where each value lies and decodes values declared as dataset
// lists on the spot, so that large lists are not walked a second time. Values beyond the end of
// types are only recorded; their number is not checked here.
ResultValues ResultValues::parse(const QByteArray& body, const std::vector<ParamType>& types)
{
    ResultValues rv;
    // The reader runs over the member copy, not over the argument, because the recorded positions
    // are later applied to m_body by text().
    rv.m_body = body;
    detail::JsonReader r(rv.m_body);
    bool found = false;
    try {
        if (r.peek() != '{')
            r.fail("Objekt erwartet");
        r.beginObject();
        bool first = true;
        QByteArrayView key;
        bool esc = false;
        while (r.nextKey(first, key, esc)) {
            // Only the first "result" that is an array counts. Other members are skipped, and a
            // "result" of another type is treated as missing, which ends in the error after the
            // loop.
            if (key != QByteArrayView("result") || found || r.peek() != '[') {
                r.skipValue();
                continue;
            }
            found = true;
            r.beginArray();
            bool fi = true;
            while (r.nextArrayItem(fi)) {
                // Blanks must be passed before the offset is taken, or the recorded range would
                // start in front of the value.
                r.skipWs();
                const qsizetype at = r.offset();
                const size_t i = rv.m_items.size();
                if (i < types.size() && types[i] == ParamType::DataSetList) {
                    // Both vectors grow only as far as the last dataset list, so they can be
                    // shorter than m_items. For types Integer and DataSetList and the body
                    // {"result":[5,[]]} the items are (11,1) and (13,2), and m_decoded is false,
                    // true.
                    rv.m_lists.resize(i + 1);
                    rv.m_decoded.resize(i + 1, false);
                    try {
                        rv.m_lists[i] = DecodeListAt(r);
                    } catch (const WireError& e) {
                        // Positions in messages count from 1. With the texts added further down,
                        // an error reads like "Wert 2: Datenmenge 'X': Feld 'Y': ...".
                        Fail(QStringLiteral("Wert %1: %2").arg(i + 1).arg(e.message()));
                    }
                    rv.m_decoded[i] = true;
                    // Offset and length are stored rather than views, so the entries do not depend
                    // on the address of the bytes when the object is moved.
                    rv.m_items.emplace_back(at, r.offset() - at);
                } else {
                    const QByteArrayView v = r.skipValue();
                    rv.m_items.emplace_back(at, v.size());
                }
            }
        }
        if (!r.atEnd())
            r.fail("Text nach dem Ende");
    } catch (const WireError& e) {
        Fail(QStringLiteral("%1 (%2)").arg(e.message(), Shorten(body)));
    }
    if (!found)
        Fail(QStringLiteral("Ungültige Antwort des Servers: %1").arg(Shorten(body)));
    return rv;
}

// Hands the list over to the caller, so a list decoded by parse can be taken once; a second call
// for it returns a null pointer. m_decoded is needed besides the pointer because a JSON null also
// decodes to a null pointer. Positions not decoded in advance are parsed from their text now.
std::unique_ptr<DataSetList> ResultValues::takeList(int index)
{
    // Called first because it checks the index; the casts to size_t below depend on it not being
    // negative.
    const QByteArrayView t = text(index);
    if (size_t(index) < m_decoded.size() && m_decoded[size_t(index)]) {
        auto l = std::move(m_lists[size_t(index)]);
        return l;
    }
    return DecodeDataSetListText(t);
}

// The returned view points into m_body and must not outlive this object.
QByteArrayView ResultValues::text(int index) const
{
    if (index < 0 || index >= size())
        Fail(QStringLiteral("Die Antwort des Servers hat keinen Wert an Position %1").arg(index + 1));
    const auto& it = m_items[size_t(index)];
    return QByteArrayView(m_body.constData() + it.first, it.second);
}

QJsonValue ResultValues::value(int index) const
{
    const QByteArrayView t = text(index);
    // The value is wrapped in an array since QJsonDocument takes only an array or object at the
    // top level, while a result may be a bare number or text.
    const QJsonDocument d = QJsonDocument::fromJson("[" + t.toByteArray() + "]");
    return d.array().at(0);
}

QByteArray EncodeError(const QString& text)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("error"), text}}).toJson(QJsonDocument::Compact);
}

// Returns no value for anything that is not an object with a text member "error", including an
// unparsable body. It does not throw, so it can be tried on any answer.
std::optional<QString> DecodeError(const QByteArray& body)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonValue e = doc.object().value(QStringLiteral("error"));
    if (!e.isString())
        return std::nullopt;
    return e.toString();
}

// A negative expiresMs leaves the expiry out; 0 is still written.
QByteArray SessionPragma(const QString& sessionId, qint64 expiresMs)
{
    QByteArray v = "dssession=" + sessionId.toUtf8();
    if (expiresMs >= 0)
        v += ",dssessionexpires=" + QByteArray::number(expiresMs);
    return v;
}

QString SessionFromPragma(const QByteArray& pragmaValue)
{
    for (const QByteArray& part : pragmaValue.split(',')) {
        const QByteArray p = part.trimmed();
        // The equals sign is part of the comparison, so "dssessionexpires=" does not match. From
        // "dssession=abc, dssessionexpires=1000" the result is "abc"; 10 is the length of the
        // prefix. Without a session part the result is empty.
        if (p.startsWith("dssession="))
            return QString::fromUtf8(p.mid(10)).trimmed();
    }
    return {};
}

// ---------------------------------------------------------------------------
// Dataset lists

QString DataSetList::name(int index) const
{
    return table(index)->name();
}

// Returns a borrowed pointer: the list keeps the table until take() removes it. An index out of
// range throws, with the position counted from 1 and the number of tables in the text.
MemTable* DataSetList::table(int index) const
{
    if (index < 0 || index >= count())
        Fail(QStringLiteral("Die Antwort des Servers enthält keine Datenmenge an Position %1 (nur %2)")
                 .arg(index + 1)
                 .arg(count()));
    return m_tables[size_t(index)].get();
}

// The first match wins when names differ only in case or repeat. Returns nullptr when there is
// none; tableByName turns that into an error.
MemTable* DataSetList::findTable(const QString& name) const
{
    for (const auto& t : m_tables)
        if (t->name().compare(name, Qt::CaseInsensitive) == 0)
            return t.get();
    return nullptr;
}

MemTable& DataSetList::tableByName(const QString& name) const
{
    MemTable* t = findTable(name);
    if (!t)
        Fail(QStringLiteral("Die Datenmenge '%1' fehlt in der Antwort des Servers").arg(name));
    return *t;
}

// The table must not be null, because findTable dereferences the entries without a test.
void DataSetList::add(std::unique_ptr<MemTable> table)
{
    m_tables.push_back(std::move(table));
}

std::unique_ptr<MemTable> DataSetList::take(int index)
{
    // Called only for its range check. After the removal the tables behind this one move down by
    // one position.
    table(index);
    auto t = std::move(m_tables[size_t(index)]);
    m_tables.erase(m_tables.begin() + index);
    return t;
}

namespace {

// These names are used for writing and, in part, by ColumnsFrom. ParseStorage and ParseRows
// compare against their own byte literals, so a changed name has to be changed in both places.
const QString kFDBS = QStringLiteral("FDBS");
const QString kManager = QStringLiteral("Manager");
const QString kTableList = QStringLiteral("TableList");
const QString kColumnList = QStringLiteral("ColumnList");
const QString kRowList = QStringLiteral("RowList");
const QString kName = QStringLiteral("Name");
const QString kDataType = QStringLiteral("DataType");
const QString kSize = QStringLiteral("Size");
const QString kRowID = QStringLiteral("RowID");
const QString kRowState = QStringLiteral("RowState");
const QString kOriginal = QStringLiteral("Original");
const QString kCurrent = QStringLiteral("Current");

QString DataTypeName(FieldType t)
{
    switch (t) {
    case FieldType::String: return QStringLiteral("WideString");
    case FieldType::Int16: return QStringLiteral("Int16");
    case FieldType::Int32: return QStringLiteral("Int32");
    case FieldType::Int64: return QStringLiteral("Int64");
    case FieldType::Float: return QStringLiteral("Double");
    case FieldType::Bool: return QStringLiteral("Boolean");
    case FieldType::DateTime: return QStringLiteral("DateTime");
    case FieldType::Memo: return QStringLiteral("WideMemo");
    case FieldType::Blob: return QStringLiteral("Blob");
    }
    return {};
}

// Accepts more names than DataTypeName writes, so a column read as "AnsiString" is written back as
// "WideString". Unsigned types map to the next wider type because their upper half would not fit:
// 65535 as UInt16 needs an Int32. Names are case-sensitive.
bool DataTypeFromName(const QString& n, FieldType& t)
{
    static const QHash<QString, FieldType> map = {
        {QStringLiteral("WideString"), FieldType::String},   {QStringLiteral("AnsiString"), FieldType::String},
        {QStringLiteral("String"), FieldType::String},       {QStringLiteral("FixedWideChar"), FieldType::String},
        {QStringLiteral("FixedChar"), FieldType::String},    {QStringLiteral("Int16"), FieldType::Int16},
        {QStringLiteral("SByte"), FieldType::Int16},         {QStringLiteral("Byte"), FieldType::Int16},
        {QStringLiteral("Int32"), FieldType::Int32},         {QStringLiteral("UInt16"), FieldType::Int32},
        {QStringLiteral("Int64"), FieldType::Int64},         {QStringLiteral("UInt32"), FieldType::Int64},
        {QStringLiteral("UInt64"), FieldType::Int64},        {QStringLiteral("AutoInc"), FieldType::Int64},
        {QStringLiteral("Double"), FieldType::Float},        {QStringLiteral("Single"), FieldType::Float},
        {QStringLiteral("Extended"), FieldType::Float},      {QStringLiteral("Currency"), FieldType::Float},
        {QStringLiteral("BCD"), FieldType::Float},           {QStringLiteral("FmtBCD"), FieldType::Float},
        {QStringLiteral("Boolean"), FieldType::Bool},        {QStringLiteral("DateTime"), FieldType::DateTime},
        {QStringLiteral("Date"), FieldType::DateTime},       {QStringLiteral("Time"), FieldType::DateTime},
        {QStringLiteral("DateTimeStamp"), FieldType::DateTime}, {QStringLiteral("WideMemo"), FieldType::Memo},
        {QStringLiteral("Memo"), FieldType::Memo},           {QStringLiteral("AnsiMemo"), FieldType::Memo},
        {QStringLiteral("WideHugeMemo"), FieldType::Memo},   {QStringLiteral("Blob"), FieldType::Blob},
        {QStringLiteral("Bytes"), FieldType::Blob},          {QStringLiteral("VarBytes"), FieldType::Blob},
        {QStringLiteral("Binary"), FieldType::Blob},         {QStringLiteral("Graphic"), FieldType::Blob},
    };
    auto it = map.constFind(n);
    if (it == map.constEnd())
        return false;
    t = *it;
    return true;
}

// A value of a field as it goes into a row object; undefined for null (left out).
QJsonValue ToJson(FieldType t, const QVariant& v)
{
    // Undefined tells the callers to leave the member out. ReadRowValues starts every column as
    // null, so an omitted member is read back as null.
    if (!v.isValid() || v.isNull())
        return QJsonValue(QJsonValue::Undefined);
    switch (t) {
    case FieldType::String:
    case FieldType::Memo: return QJsonValue(v.toString());
    case FieldType::Int16:
    case FieldType::Int32:
    case FieldType::Int64: return QJsonValue(v.toLongLong());
    case FieldType::Float: {
        const double d = v.toDouble();
        // JSON has no form for NaN or infinity, so such a float is left out like a null. A date of
        // that kind throws in DateTimeToWire instead.
        if (!std::isfinite(d))
            return QJsonValue(QJsonValue::Undefined);
        return QJsonValue(d);
    }
    case FieldType::Bool: return QJsonValue(v.toBool());
    case FieldType::DateTime: return QJsonValue(DateTimeToWire(v.toDouble()));
    case FieldType::Blob: return QJsonValue(QString::fromLatin1(v.toByteArray().toBase64()));
    }
    return QJsonValue(QJsonValue::Undefined);
}

// The data fields of a table, with their positions among the stored fields (the
// order of change-log values) and their field indexes.
struct DataFields {
    QList<FieldDef> defs;
    std::vector<int> storedPos;
    std::vector<int> fieldIndex;
};

// Selects the fields that travel. Lookup fields have no place among the stored values and do not
// advance the counter; other fields that are not data advance it but are not sent. For data A,
// lookup L, another stored kind C and data B, the positions are A 0 and B 2.
DataFields DataFieldsOf(const MemTable& t)
{
    DataFields out;
    const QList<FieldDef> all = t.fieldDefs();
    int stored = 0;
    for (int i = 0; i < all.size(); ++i) {
        const FieldDef& d = all[i];
        if (d.kind == FieldKind::Lookup)
            continue;
        if (d.kind == FieldKind::Data) {
            FieldDef def = d;
            // A text field without a length gets 20 in the local copy, so the column description
            // carries a positive size; the table's own definition stays as it is.
            if (def.type == FieldType::String && def.size <= 0)
                def.size = 20;
            out.defs << def;
            out.storedPos.push_back(stored);
            Field* f = t.findField(d.name);
            out.fieldIndex.push_back(f ? f->index() : i);
        }
        ++stored;
    }
    return out;
}

QJsonArray ColumnList(const QList<FieldDef>& defs)
{
    QJsonArray cols;
    int id = 1;
    for (const FieldDef& d : defs) {
        QJsonObject c{{QStringLiteral("class"), QStringLiteral("Column")},
                      {kName, d.name},
                      {QStringLiteral("SourceName"), d.name},
                      {QStringLiteral("SourceID"), id++},
                      {kDataType, DataTypeName(d.type)},
                      {QStringLiteral("Searchable"), true},
                      {QStringLiteral("AllowNull"), true},
                      {QStringLiteral("Base"), true},
                      {QStringLiteral("OAllowNull"), true},
                      {QStringLiteral("OInUpdate"), true},
                      {QStringLiteral("OInWhere"), true},
                      {QStringLiteral("OriginColName"), d.name}};
        if (d.type == FieldType::String)
            c.insert(kSize, d.size);
        cols.append(c);
    }
    return cols;
}

// Wraps one table in the nested storage form. QJsonObject keeps its keys sorted, so "ColumnList"
// is written before "RowList"; ParseStorage can then read the rows in place. The journal entries
// refer to this table by its "TabID" 0.
QJsonObject Storage(const QString& name, const QList<FieldDef>& defs, const QJsonArray& rows, const QJsonArray& journal)
{
    QJsonObject table{{QStringLiteral("class"), QStringLiteral("Table")},
                      {kName, name},
                      {QStringLiteral("SourceName"), name},
                      {QStringLiteral("TabID"), 0},
                      {QStringLiteral("EnforceConstraints"), false},
                      {QStringLiteral("MinimumCapacity"), 50},
                      {kColumnList, ColumnList(defs)},
                      {QStringLiteral("ConstraintList"), QJsonArray()},
                      {QStringLiteral("ViewList"), QJsonArray()},
                      {kRowList, rows}};
    QJsonObject manager{{QStringLiteral("UpdatesRegistry"), true},
                        {kTableList, QJsonArray{table}},
                        {QStringLiteral("RelationList"), QJsonArray()},
                        {QStringLiteral("UpdatesJournal"), QJsonObject{{QStringLiteral("Changes"), journal}}}};
    return QJsonObject{{kFDBS, QJsonObject{{QStringLiteral("Version"), 15}, {kManager, manager}}}};
}

QJsonObject RowObject(const QList<FieldDef>& defs, const QList<QVariant>& values)
{
    QJsonObject o;
    // Stops at the shorter of the two lists, so missing trailing values are simply not written.
    for (int i = 0; i < defs.size() && i < values.size(); ++i) {
        const QJsonValue v = ToJson(defs[i].type, values[i]);
        if (!v.isUndefined())
            o.insert(defs[i].name, v);
    }
    return o;
}

struct Column {
    QString name;
    QByteArray utf8;
    FieldType type;
    int size;
};

// The number of items of a JSON array text, counted without building them; 0 for no array.
qsizetype ArrayItems(QByteArrayView text)
{
    detail::JsonReader r(text);
    if (r.peek() != '[')
        return 0;
    r.beginArray();
    bool first = true;
    qsizetype n = 0;
    while (r.nextArrayItem(first)) {
        r.skipValue();
        ++n;
    }
    return n;
}

// Checks and converts the column descriptions before any row is read, so the row code can rely on
// non-empty names, known types and no duplicates.
QList<Column> ColumnsFrom(QByteArrayView text)
{
    // Counted first: a list far beyond any table is refused before a column is built.
    if (const qsizetype n = ArrayItems(text); n > kMaxTableFields)
        Fail(QStringLiteral("Die Datenmenge hat %1 Spalten; %2").arg(FormatFloat(QStringLiteral("#,##0"), double(n)), FieldLimitText()));
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toByteArray(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray())
        Fail(QStringLiteral("Datenmenge ohne Spaltenliste (\"ColumnList\")"));
    const QJsonArray list = doc.array();
    QList<Column> cols;
    cols.reserve(list.size());
    QSet<QString> seen;   // case-folded names
    seen.reserve(list.size());
    for (const QJsonValue& cv : list) {
        const QJsonObject c = cv.toObject();
        Column col;
        col.name = c.value(kName).toString();
        if (col.name.isEmpty())
            Fail(QStringLiteral("Spalte ohne Namen"));
        col.utf8 = col.name.toUtf8();
        const QString tn = c.value(kDataType).toString();
        if (!DataTypeFromName(tn, col.type))
            Fail(QStringLiteral("Spalte '%1' hat den unbekannten Datentyp '%2'").arg(col.name, tn));
        col.size = c.value(kSize).toInt(0);
        // A text column sent without a usable size gets 255 characters.
        if (col.type == FieldType::String && col.size <= 0)
            col.size = 255;
        // The set's insert does not tell whether the name was new, so the size before and after is
        // compared. Case folding makes "Id" and "ID" duplicates.
        const qsizetype before = seen.size();
        seen.insert(col.name.toCaseFolded());
        if (seen.size() == before)
            Fail(QStringLiteral("Spalte '%1' kommt doppelt vor").arg(col.name));
        cols << col;
    }
    return cols;
}

QList<FieldDef> DefsOf(const QList<Column>& cols)
{
    QList<FieldDef> defs;
    for (const Column& c : cols) {
        FieldDef d;
        d.name = c.name;
        d.type = c.type;
        d.size = c.type == FieldType::String ? c.size : 0;
        defs << d;
    }
    return defs;
}

// ok requires that the whole text was used: "12" passes, while "12.0" and "1e3" stop early and
// fail, as does a number beyond 64 bits. The result counts only when ok is true.
qint64 IntegerFromText(QByteArrayView t, bool& ok)
{
    qint64 v = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    ok = r.ec == std::errc() && r.ptr == t.data() + t.size();
    return v;
}

// One value of a row object, read as the column's type.
QVariant ReadValue(detail::JsonReader& r, const Column& c)
{
    if (r.literal("null"))
        return QVariant();
    switch (c.type) {
    case FieldType::String:
    case FieldType::Memo:
        if (r.peek() != '"')
            Fail(QStringLiteral("Text erwartet"));
        return QVariant(r.string());
    case FieldType::Int16:
    case FieldType::Int32:
    case FieldType::Int64: {
        bool ok = false;
        qint64 v = 0;
        // Integers may come as quoted text, but then only in plain form: neither a fraction nor an
        // escape is allowed.
        if (r.peek() == '"') {
            bool esc = false;
            const QByteArrayView t = r.rawString(esc);
            v = IntegerFromText(t, ok);
            if (!ok || esc)
                Fail(QStringLiteral("'%1' ist keine ganze Zahl").arg(QString::fromUtf8(t)));
            return QVariant(v);
        }
        const QByteArrayView t = r.number();
        v = IntegerFromText(t, ok);
        if (!ok) {
            // Second try for whole numbers in other notations, such as 1e3 or 12.0. The limit is
            // 2^63; any double below it fits into qint64, so the cast is defined.
            double d = 0;
            const auto res = std::from_chars(t.data(), t.data() + t.size(), d);
            if (res.ec != std::errc() || d != std::trunc(d) || std::fabs(d) >= 9.2233720368547758e18)
                Fail(QStringLiteral("Der Wert %1 ist keine ganze Zahl im 64-Bit-Bereich").arg(QString::fromUtf8(t)));
            v = qint64(d);
        }
        return QVariant(v);
    }
    case FieldType::Float: {
        // Checked by the first character, so a quoted number is refused here although integer
        // columns accept one.
        if (r.peek() == '"' || r.peek() == 't' || r.peek() == 'f' || r.peek() == '{' || r.peek() == '[')
            Fail(QStringLiteral("Zahl erwartet"));
        const QByteArrayView t = r.number();
        double d = 0;
        const auto res = std::from_chars(t.data(), t.data() + t.size(), d);
        if (res.ec != std::errc() && res.ec != std::errc::result_out_of_range)
            Fail(QStringLiteral("Zahl erwartet"));
        return QVariant(d);
    }
    case FieldType::Bool:
        if (r.literal("true"))
            return QVariant(true);
        if (r.literal("false"))
            return QVariant(false);
        Fail(QStringLiteral("Wahrheitswert (true/false) erwartet"));
    case FieldType::DateTime: {
        if (r.peek() != '"')
            Fail(QStringLiteral("Datum im Format yyyy-MM-ddTHH:mm:ss.zzz erwartet"));
        const QString text = r.string();
        TDateTime dt = 0;
        if (!DateTimeFromWire(text, dt))
            Fail(QStringLiteral("Datum im Format yyyy-MM-ddTHH:mm:ss.zzz erwartet: '%1'").arg(text));
        return QVariant(dt);
    }
    case FieldType::Blob: {
        if (r.peek() != '"')
            Fail(QStringLiteral("Base64-Text erwartet"));
        bool esc = false;
        const QByteArrayView raw = r.rawString(esc);
        // Escapes are resolved first because JSON may write the base64 character '/' as "\/". The
        // abort option is needed since Qt otherwise skips invalid characters and returns damaged
        // bytes without an error.
        auto bytes = QByteArray::fromBase64Encoding(detail::JsonReader::decodeUtf8(raw, esc),
                                                    QByteArray::AbortOnBase64DecodingErrors);
        if (!bytes)
            Fail(QStringLiteral("ungültiger Base64-Text"));
        return QVariant(*bytes);
    }
    }
    return QVariant();
}

// The columns of a table with a quick way from a row object's key to its column.
struct Columns {
    QList<Column> list;
    // Keyed by the exact UTF-8 bytes, so row keys must match the column name in case, although
    // ColumnsFrom compares names without case.
    QHash<QByteArray, int> index;

    explicit Columns(QList<Column> cols) : list(std::move(cols))
    {
        for (int i = 0; i < list.size(); ++i)
            index.insert(list[i].utf8, i);
    }
};

// Reads a row object ({"<column>": value, ...}, or null) into values in column order.
void ReadRowValues(detail::JsonReader& r, const Columns& cols, QList<QVariant>& out)
{
    // The list is reused from row to row. Clearing and resizing sets every column to null again,
    // including after the previous contents were moved away.
    out.clear();
    out.resize(cols.list.size());
    if (r.literal("null"))
        return;
    if (r.peek() != '{')
        Fail(QStringLiteral("Zeilenwerte sind kein JSON-Objekt"));
    r.beginObject();
    bool first = true;
    QByteArrayView key;
    bool esc = false;
    // Guess for the next key's column, right when keys follow the column order, which saves the
    // copy and hash lookup. With columns A, B, C and the keys A and C, A hits the guess, C misses
    // it at B and is found as 2 through the index.
    int hint = 0;
    while (r.nextKey(first, key, esc)) {
        int idx = -1;
        if (!esc && hint < cols.list.size() && key == QByteArrayView(cols.list[hint].utf8))
            idx = hint;
        else
            idx = cols.index.value(esc ? detail::JsonReader::decodeUtf8(key, true) : key.toByteArray(), -1);
        if (idx < 0) {
            r.skipValue();   // a value of no column
            continue;
        }
        try {
            out[idx] = ReadValue(r, cols.list[idx]);
        } catch (const WireError& e) {
            Fail(QStringLiteral("Feld '%1': %2").arg(cols.list[idx].name, e.message()));
        }
        hint = idx + 1;
    }
}

// None covers a row without a state and one marked "Unchanged". TableFromStorage takes such a row
// as plain data; DecodeDeltaList refuses it.
enum class State { None, Inserted, Modified, Deleted };

// One object serves all rows of a list. The value lists are not cleared between rows, so each may
// be read only when its flag is set.
struct StorageRow {
    State state = State::None;
    bool hasOriginal = false;
    bool hasCurrent = false;
    QList<QVariant> original;
    QList<QVariant> current;
};

// Walks one dataset in storage form ({"FDBS":{...}}): its name and columns, then
// every row of its row list.
template <typename RowFn>
void ParseRows(detail::JsonReader& rr, const QList<Column>& columns, RowFn& onRow)
{
    const Columns cols(columns);
    if (rr.peek() != '[')
        Fail(QStringLiteral("Zeilenliste (\"RowList\") ist kein Array"));
    rr.beginArray();
    bool fr = true;
    StorageRow row;
    int rowNo = 0;
    QByteArrayView key;
    bool esc = false;
    while (rr.nextArrayItem(fr)) {
        row.state = State::None;
        row.hasOriginal = row.hasCurrent = false;
        if (rr.peek() != '{')
            Fail(QStringLiteral("Zeile %1 ist kein JSON-Objekt").arg(rowNo));
        rr.beginObject();
        bool fk = true;
        // The members of a row can come in any order, so onRow is called only after the object has
        // ended. Other members, such as the row id, are skipped.
        while (rr.nextKey(fk, key, esc)) {
            if (key == QByteArrayView("Original")) {
                ReadRowValues(rr, cols, row.original);
                row.hasOriginal = true;
            } else if (key == QByteArrayView("Current")) {
                ReadRowValues(rr, cols, row.current);
                row.hasCurrent = true;
            } else if (key == QByteArrayView("RowState") && rr.peek() == '"') {
                const QString st = rr.string();
                if (st == u"Inserted")
                    row.state = State::Inserted;
                else if (st == u"Modified")
                    row.state = State::Modified;
                else if (st == u"Deleted")
                    row.state = State::Deleted;
                else if (st != u"Unchanged")
                    Fail(QStringLiteral("Zeile %1 hat den unbekannten Zeilenstatus '%2'").arg(rowNo).arg(st));
            } else {
                rr.skipValue();
            }
        }
        // The callback may move the value lists out of row, but must not keep references to it.
        // The row number passed on and used in messages counts from 0.
        onRow(row, rowNo);
        ++rowNo;
    }
}

// Reads one dataset in storage form ({"FDBS":{...}}) at the reader's position: its
// name and columns, then every row of its row list. The rows are read in place when
// the column list comes first (as written here), else after it.
template <typename RowFn>
void ParseStorage(detail::JsonReader& r, QString& name, QList<Column>& columns, RowFn onRow)
{
    // Views into the reader's text. A non-empty colText also serves as the sign that the columns
    // have been read; even an empty array has the two characters "[]".
    QByteArrayView colText, rowText;
    bool rowsDone = false;
    bool haveFdbs = false, haveTable = false;
    QByteArrayView key;
    bool esc = false;
    if (r.peek() != '{')
        Fail(QStringLiteral("Datenmenge ist kein JSON-Objekt"));
    r.beginObject();
    // Each nesting level has its own first flag, because it records whether a comma is due at that
    // level. The shared key is safe to overwrite, as it is compared before the reader goes deeper.
    bool f1 = true;
    while (r.nextKey(f1, key, esc)) {
        if (key != QByteArrayView("FDBS") || r.peek() != '{') {
            r.skipValue();
            continue;
        }
        haveFdbs = true;
        r.beginObject();
        bool f2 = true;
        while (r.nextKey(f2, key, esc)) {
            if (key != QByteArrayView("Manager") || r.peek() != '{') {
                r.skipValue();
                continue;
            }
            r.beginObject();
            bool f3 = true;
            while (r.nextKey(f3, key, esc)) {
                if (key != QByteArrayView("TableList") || r.peek() != '[') {
                    r.skipValue();
                    continue;
                }
                r.beginArray();
                bool f4 = true;
                while (r.nextArrayItem(f4)) {
                    if (haveTable || r.peek() != '{') {
                        r.skipValue();   // one table per dataset; others are not read
                        continue;
                    }
                    haveTable = true;
                    r.beginObject();
                    bool f5 = true;
                    while (r.nextKey(f5, key, esc)) {
                        if (key == QByteArrayView("Name") && r.peek() == '"')
                            name = r.string();
                        else if (key == QByteArrayView("ColumnList") && colText.isEmpty()) {
                            colText = r.skipValue();
                            columns = ColumnsFrom(colText);
                        } else if (key == QByteArrayView("RowList") && !colText.isEmpty() && !rowsDone) {
                            // columns is complete before the first onRow call, but name may still
                            // be empty then if "Name" follows the rows. Callbacks can rely on the
                            // columns only.
                            ParseRows(r, columns, onRow);
                            rowsDone = true;
                        } else if (key == QByteArrayView("RowList") && !rowsDone)
                            rowText = r.skipValue();
                        else
                            r.skipValue();
                    }
                }
            }
        }
    }
    if (!haveFdbs)
        Fail(QStringLiteral("Datenmenge ohne \"FDBS\""));
    if (!haveTable)
        Fail(QStringLiteral("Datenmenge ohne Tabelle (\"TableList\")"));
    if (colText.isEmpty())
        Fail(QStringLiteral("Datenmenge ohne Spaltenliste (\"ColumnList\")"));
    // Handles a row list that came before the columns: its text was only remembered, because the
    // values cannot be typed without them, and is read now with a second reader.
    if (!rowsDone && !rowText.isEmpty()) {
        detail::JsonReader rr(rowText);
        ParseRows(rr, columns, onRow);
    }
}

// Builds an open table positioned on its first row. A non-empty nameOverride replaces the name in
// the storage, which is how list elements get the name of their key.
std::unique_ptr<MemTable> TableFromStorage(detail::JsonReader& storage, const QString& nameOverride)
{
    QString name;
    QList<Column> columns;
    std::unique_ptr<MemTable> t;
    // The table can be created only once the columns are known, which is at the first row. The
    // second call after parsing covers a dataset without rows, which still yields an open table
    // with its fields.
    auto ensureTable = [&] {
        if (!t) {
            t = std::make_unique<MemTable>();
            t->setFieldDefs(DefsOf(columns));
            t->open();
        }
    };
    try {
        ParseStorage(storage, name, columns, [&](StorageRow& row, int) {
            ensureTable();
            // A deleted row is not part of the data. For the others the current values take
            // precedence, and rows as EncodeTable writes them have only "Original".
            if (row.state == State::Deleted)
                return;
            t->appendRowRaw(std::move(row.hasCurrent ? row.current : row.original));
        });
        ensureTable();
    } catch (const DataError& e) {   // a value the field cannot take, such as 2^31 in an Int32 column
        Fail(e.message());
    } catch (const std::bad_alloc&) {   // the rows are gone with the table
        // Frees the partly filled table before the message text is built, which itself needs
        // memory.
        t.reset();
        Fail(QStringLiteral("Die Datenmenge ist zu groß für den freien Arbeitsspeicher"));
    }
    t->setName(nameOverride.isEmpty() ? name : nameOverride);
    t->first();
    return t;
}

// The one-pair objects of a list: calls fn(name, storage text) for each.
template <typename Fn>
void ForEachListElement(detail::JsonReader& r, Fn fn)
{
    // The reader must stand at an opening bracket; both callers make sure of that.
    r.beginArray();
    bool first = true;
    while (r.nextArrayItem(first)) {
        if (r.peek() != '{')
            Fail(QStringLiteral("Element der Datenmengenliste ist kein Objekt mit genau einem Namen"));
        r.beginObject();
        bool fk = true;
        QByteArrayView key;
        bool esc = false;
        if (!r.nextKey(fk, key, esc))
            Fail(QStringLiteral("Element der Datenmengenliste ist kein Objekt mit genau einem Namen"));
        const QString name = detail::JsonReader::decode(key, esc);
        if (r.peek() != '{')
            Fail(QStringLiteral("Datenmenge '%1' ist kein JSON-Objekt").arg(name));
        // fn has to consume exactly the one value. The nextKey call after it expects the end of
        // the object and treats a second name as an error.
        fn(name, r);
        if (r.nextKey(fk, key, esc))
            Fail(QStringLiteral("Element der Datenmengenliste ist kein Objekt mit genau einem Namen"));
    }
}

}  // namespace

// Writes the current rows without a state, as plain data with an empty journal. Pending changes
// are not marked; DeltaListFromTables is the way to send those.
QJsonObject EncodeTable(const MemTable& table)
{
    const DataFields df = DataFieldsOf(table);
    QJsonArray rows;
    const int n = table.recordCount();
    for (int r = 0; r < n; ++r) {
        QJsonObject o;
        for (int i = 0; i < df.defs.size(); ++i) {
            const QJsonValue v = ToJson(df.defs[i].type, table.rowValue(r, df.fieldIndex[size_t(i)]));
            if (!v.isUndefined())
                o.insert(df.defs[i].name, v);
        }
        rows.append(QJsonObject{{kRowID, r}, {kOriginal, o}});
    }
    return Storage(table.name(), df.defs, rows, QJsonArray());
}

std::unique_ptr<MemTable> DecodeTable(const QJsonObject& fdbs, const QString& nameOverride)
{
    // Serialized again so that the streaming reader is the only code that interprets storage. The
    // text has to stay alive as long as the reader, which works on views of it.
    const QByteArray text = QJsonDocument(fdbs).toJson(QJsonDocument::Compact);
    detail::JsonReader r(text);
    auto t = TableFromStorage(r, nameOverride);
    if (!r.atEnd())
        r.fail("Text nach dem Ende");
    return t;
}

QJsonArray EncodeDataSetList(const std::vector<const MemTable*>& tables)
{
    QJsonArray list;
    for (const MemTable* t : tables)
        list.append(QJsonObject{{t->name(), EncodeTable(*t)}});
    return list;
}

QJsonArray EncodeDataSetList(const DataSetList& list)
{
    std::vector<const MemTable*> tables;
    for (int i = 0; i < list.count(); ++i)
        tables.push_back(list.table(i));
    return EncodeDataSetList(tables);
}

std::unique_ptr<DataSetList> DecodeDataSetList(const QJsonValue& v)
{
    // Null gives a null pointer, which differs from an empty list without tables.
    if (v.isNull())
        return nullptr;
    if (!v.isArray())
        Fail(QStringLiteral("Datenmengenliste erwartet"));
    return DecodeDataSetListText(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
}

namespace {
// A dataset list (or null) at the reader's position.
std::unique_ptr<DataSetList> DecodeListAt(detail::JsonReader& r)
{
    // The reader is left directly behind the list, so this works both inside an answer and on a
    // text of its own; the caller checks what follows.
    if (r.literal("null"))
        return nullptr;
    if (r.peek() != '[')
        Fail(QStringLiteral("Datenmengenliste erwartet"));
    auto list = std::make_unique<DataSetList>();
    ForEachListElement(r, [&](const QString& name, detail::JsonReader& storage) {
        try {
            list->add(TableFromStorage(storage, name));
        } catch (const WireError& err) {
            Fail(QStringLiteral("Datenmenge '%1': %2").arg(name, err.message()));
        }
    });
    return list;
}
}  // namespace

std::unique_ptr<DataSetList> DecodeDataSetListText(QByteArrayView json)
{
    detail::JsonReader r(json);
    auto list = DecodeListAt(r);
    if (!r.atEnd())
        r.fail("Text nach dem Ende");
    return list;
}

// ---------------------------------------------------------------------------
// Delta lists

DeltaList DeltaListFromTables(const std::vector<const MemTable*>& tables)
{
    DeltaList out;
    for (const MemTable* t : tables) {
        DeltaTable d;
        d.name = t->name();
        const DataFields df = DataFieldsOf(*t);
        d.fields = df.defs;
        auto project = [&](const QList<QVariant>& stored) {
            QList<QVariant> v;
            // An empty list stays empty instead of becoming a row of nulls, because
            // EncodeDeltaList tests for empty old values.
            if (stored.isEmpty())
                return v;
            v.reserve(df.defs.size());
            // Change-log values are in stored-field order, so positions 0 and 2 pick A and B from
            // the values A, C, B. A position beyond the logged values becomes null.
            for (int pos : df.storedPos)
                v.append(pos < stored.size() ? stored[pos] : QVariant());
            return v;
        };
        // Deletes first, then updates, then inserts: a key freed by a delete can be
        // taken by an insert of the same list.
        const QList<ChangeEntry> log = t->changes();
        for (RowStatus wanted : {RowStatus::Deleted, RowStatus::Modified, RowStatus::Inserted}) {
            for (const ChangeEntry& c : log) {
                if (c.status != wanted)
                    continue;
                ChangeEntry e;
                e.status = c.status;
                e.values = project(c.values);
                e.oldValues = project(c.oldValues);
                d.changes << e;
            }
        }
        out.push_back(std::move(d));
    }
    return out;
}

QJsonArray EncodeDeltaList(const DeltaList& deltas)
{
    QJsonArray list;
    for (const DeltaTable& d : deltas) {
        QJsonArray rows, journal;
        int id = 0;
        for (const ChangeEntry& c : d.changes) {
            QJsonObject row{{kRowID, id}};
            switch (c.status) {
            case RowStatus::Inserted:
                row.insert(kRowState, QStringLiteral("Inserted"));
                row.insert(kCurrent, RowObject(d.fields, c.values));
                break;
            case RowStatus::Modified:
                row.insert(kRowState, QStringLiteral("Modified"));
                row.insert(kOriginal, RowObject(d.fields, c.oldValues));
                row.insert(kCurrent, RowObject(d.fields, c.values));
                break;
            case RowStatus::Deleted:
                row.insert(kRowState, QStringLiteral("Deleted"));
                // A delete carries its row as "Original"; when the log has no old values, its
                // plain values are used.
                row.insert(kOriginal, RowObject(d.fields, c.oldValues.isEmpty() ? c.values : c.oldValues));
                break;
            // Continues the loop over the changes, not the switch, so an unmodified entry uses up
            // no row id.
            case RowStatus::Unmodified: continue;
            }
            rows.append(row);
            // Rows and journal are filled together, so each row has one journal entry with the
            // same id.
            journal.append(QJsonObject{{QStringLiteral("TabID"), 0}, {kRowID, id}});
            ++id;
        }
        list.append(QJsonObject{{d.name, Storage(d.name, d.fields, rows, journal)}});
    }
    return list;
}

QJsonArray EncodeDeltaList(const std::vector<const MemTable*>& tables)
{
    return EncodeDeltaList(DeltaListFromTables(tables));
}

// Null gives no value, as distinct from an empty list. The name comes from the list key; the name
// inside the storage is read but not used.
std::optional<DeltaList> DecodeDeltaList(const QJsonValue& v)
{
    if (v.isNull())
        return std::nullopt;
    if (!v.isArray())
        Fail(QStringLiteral("Änderungsliste erwartet"));
    const QByteArray text = QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact);
    detail::JsonReader r(text);
    DeltaList out;
    ForEachListElement(r, [&](const QString& name, detail::JsonReader& storage) {
        DeltaTable d;
        d.name = name;
        try {
            QString inner;
            QList<Column> columns;
            ParseStorage(storage, inner, columns, [&](StorageRow& row, int rowNo) {
                ChangeEntry c;
                switch (row.state) {
                case State::Inserted:
                    c.status = RowStatus::Inserted;
                    c.values = row.current;
                    break;
                case State::Modified:
                    c.status = RowStatus::Modified;
                    c.oldValues = row.original;
                    c.values = row.current;
                    break;
                case State::Deleted:
                    c.status = RowStatus::Deleted;
                    c.oldValues = row.original;
                    // The old row is put into both lists. ApplyDelta finds the record through
                    // oldValues, so these must be filled for a delete too.
                    c.values = row.original;
                    break;
                case State::None:
                    Fail(QStringLiteral("Zeile %1 ohne gültigen Zeilenstatus").arg(rowNo));
                }
                // An insert needs "Current", a delete "Original" and an update both. The check
                // stands before the change is stored, so values left over from an earlier row
                // never reach the result.
                if ((row.state != State::Inserted && !row.hasOriginal) || (row.state != State::Deleted && !row.hasCurrent))
                    Fail(QStringLiteral("Zeile %1: Werte (\"Original\"/\"Current\") fehlen").arg(rowNo));
                d.changes << c;
            });
            // The columns are known only after parsing, so the field definitions are set last.
            d.fields = DefsOf(columns);
        } catch (const WireError& err) {
            Fail(QStringLiteral("Änderungen der Datenmenge '%1': %2").arg(name, err.message()));
        }
        out.push_back(std::move(d));
    });
    return out;
}

// Replays the changes on target in the order of the list. Key fields are separated by semicolons;
// with none given, all shared data fields except blobs identify a record. A record that is not
// found throws, and changes made before that are not undone here.
void ApplyDelta(const DeltaTable& delta, MemTable& target, const QString& keyFields)
{
    // Target field per delta field (nullptr: not in the target).
    std::vector<Field*> targetFields;
    // Parallel to delta.fields. Fields that target lacks or does not hold as data get nullptr, and
    // their values are passed over.
    for (const FieldDef& d : delta.fields) {
        Field* f = target.findField(d.name);
        targetFields.push_back(f && f->kind() == FieldKind::Data ? f : nullptr);
    }
    QStringList keys;
    std::vector<int> keyPos;
    const QStringList wanted = keyFields.isEmpty() ? QStringList() : keyFields.split(u';', Qt::SkipEmptyParts);
    for (int i = 0; i < delta.fields.size(); ++i) {
        if (!targetFields[size_t(i)] || delta.fields[i].type == FieldType::Blob)
            continue;
        bool use = wanted.isEmpty();
        for (const QString& w : wanted)
            if (w.trimmed().compare(delta.fields[i].name, Qt::CaseInsensitive) == 0)
                use = true;
        if (use) {
            // keys and keyPos grow together: a name in target and the position of its value in the
            // change. With the fields ID, Name and the key "ID" they hold "ID" and 0.
            keys << targetFields[size_t(i)]->name();
            keyPos.push_back(i);
        }
    }
    // Compared before target is touched, so a missing key field leaves it unchanged instead of
    // matching records by too few fields.
    if (!wanted.isEmpty() && keys.size() != wanted.size())
        Fail(QStringLiteral("Schlüsselfelder '%1' fehlen in den Änderungen der Datenmenge '%2'").arg(keyFields, delta.name));

    if (!target.active())
        target.open();
    target.checkBrowseMode();
    // Sets every shared field, also to null, so an update writes the whole row and not only the
    // fields that differ.
    auto assign = [&](const QList<QVariant>& values) {
        for (size_t i = 0; i < targetFields.size(); ++i)
            if (targetFields[i] && int(i) < values.size())
                targetFields[i]->setValue(values[int(i)]);
    };
    // Searches by the old values, so a record is found even when the update changes its key.
    // Without any key field it counts as not found.
    auto locate = [&](const ChangeEntry& c) {
        QVariantList kv;
        for (int p : keyPos)
            kv << (p < c.oldValues.size() ? c.oldValues[p] : QVariant());
        if (keys.isEmpty() || !target.locate(keys.join(u';'), kv))
            Fail(QStringLiteral("Der geänderte Datensatz wurde in '%1' nicht gefunden").arg(delta.name));
    };
    for (const ChangeEntry& c : delta.changes) {
        switch (c.status) {
        case RowStatus::Inserted:
            target.append();
            assign(c.values);
            target.post();
            break;
        case RowStatus::Modified:
            locate(c);
            target.edit();
            assign(c.values);
            target.post();
            break;
        case RowStatus::Deleted:
            locate(c);
            target.deleteRecord();
            break;
        case RowStatus::Unmodified: break;
        }
    }
}

}  // namespace wire
}  // namespace zl24
