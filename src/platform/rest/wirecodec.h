#pragma once
// The wire form of the application server's methods, shared by the program's REST
// client and the reference server: URL path arguments, the "_parameters" body of POST
// calls, the "result" and "error" answers, the session header, and dataset lists and
// delta lists in FireDAC's JSON storage form. docs/wire-protocol.md is the contract;
// every function here follows it to the letter.
#include "platform/data/memtable.h"
#include "platform/format/datetime.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace zl24 {

// A message that does not have the agreed form. what() is UTF-8; message() German.
class WireError : public std::runtime_error {
public:
    explicit WireError(const QString& message);
    QString message() const;
};

namespace wire {

class DataSetList;

// ---------------------------------------------------------------------------
// Parameter types and directions of the server methods.
enum class ParamType {
    Integer,      // signed 32-bit
    SmallInt,     // signed 16-bit
    Int64,        // signed 64-bit
    Boolean,
    String,
    DateTime,     // TDateTime
    JsonObject,   // TJSONObject
    JsonArray,    // TJSONArray
    DataSetList,  // TFDJSONDataSets
    DeltaList     // TFDJSONDeltas
};
enum class ParamDir { In = 1, Out = 2, InOut = 3, Result = 4 };

QString ParamTypeName(ParamType t);   // "Integer", "SmallInt", "Int64", "Boolean", "string", ...
int ParamTypeCode(ParamType t);       // 6, 5, 18, 4, 26, 11, 37

// Context path and server class of every request.
inline constexpr const char* kContext = "quintara/";
inline constexpr const char* kRestContext = "rest/";
inline constexpr const char* kServerClass = "TZL24_ServerMethods";

// ---------------------------------------------------------------------------
// Scalar values.
//
// Inside the codec every parameter value is a QJsonValue:
//   Integer, SmallInt, Int64 -> JSON integer (exact qint64)
//   Boolean                  -> JSON true/false
//   String                   -> JSON string
//   DateTime                 -> JSON string in the date-time text form below
//   JsonObject/JsonArray     -> the object or array, or JSON null
//   DataSetList/DeltaList    -> the list form below, or JSON null ("no list")

// Date-time text form: "yyyy-MM-ddTHH:mm:ss.zzz" (24 hours, no zone, milliseconds
// rounded), e.g. "2024-03-01T14:05:00.000". 0.0 is "1899-12-30T00:00:00.000".
QString DateTimeToWire(TDateTime dt);
// Accepts the form above, also without ".zzz" and without the time part.
bool DateTimeFromWire(const QString& text, TDateTime& out);

// Typed readers of JSON values; they throw WireError on a value of the wrong form.
// Int64 also accepts a string of digits; Integer/SmallInt check their range.
qint64 JsonToInt64(const QJsonValue& v);
int JsonToInt32(const QJsonValue& v);
qint16 JsonToInt16(const QJsonValue& v);
bool JsonToBool(const QJsonValue& v);
QString JsonToString(const QJsonValue& v);
TDateTime JsonToDateTime(const QJsonValue& v);
// Checks that v has the form of type t (null allowed for the JSON types); throws WireError.
void CheckValue(const QJsonValue& v, ParamType t);

// The text of one GET argument before URL encoding: integers in decimal, Booleans
// "true"/"false", strings as they are, date-times in the text form above.
// JSON-valued types cannot travel in a URL (WireError).
QString ArgToText(const QJsonValue& v, ParamType t);
// The reverse (server side); throws WireError with the parameter type in the text.
QJsonValue ArgFromText(const QString& text, ParamType t);

// Percent-encoding of one path segment: UTF-8, every byte except A-Z a-z 0-9 - . _ ~
// as %XX (upper-case hex). "/" becomes %2F, blank %20, "+" %2B.
QByteArray EncodePathSegment(const QString& text);
// The reverse; "+" stays "+". Throws WireError on a broken escape or invalid UTF-8.
QString DecodePathSegment(const QByteArray& segment);

// Request path (no host), e.g.
//   GET:  /quintara/rest/TZL24_ServerMethods/GetPraemien/0/2024-03-01T00%3A00%3A00.000/7/1
//   POST: /quintara/rest/TZL24_ServerMethods/%22SendAntrag%22
// argTexts are the ArgToText forms (encoded here); a POST path carries none.
QByteArray RequestPath(const QString& method, bool post, const QStringList& argTexts = {});

// Server side: splits a raw request target (path as received, not yet decoded; a
// query string is ignored). Returns false when the path does not address the server
// class under the context. quoted tells whether the method name was in %22...%22.
struct ParsedPath {
    QString method;
    bool quoted = false;
    QStringList args;   // decoded
};
bool ParseRequestPath(const QByteArray& rawTarget, ParsedPath& out);

// POST body {"_parameters":[...]} with the in and in-out values in order.
QByteArray EncodePostBody(const QJsonArray& params);

// Objects whose members keep their order. QJsonObject sorts its member names; the
// application, person/benefit and broker objects travel with their members in the
// table's field order, so they are kept as name/value pairs and written as JSON text
// here. Readers look members up by name (DecodePostBody is the same for both forms).
using OrderedObject = QList<QPair<QString, QJsonValue>>;
// Compact JSON text of one value, strings escaped as JSON requires.
QByteArray JsonValueText(const QJsonValue& v);
// {"name":value,...} with the members in the given order.
QByteArray OrderedObjectText(const OrderedObject& object);
// [{...},{...}] with the objects and their members in the given order.
QByteArray OrderedArrayText(const QList<OrderedObject>& objects);

// One POST parameter: a plain value, or an object or array of objects already written
// as JSON text (members in their order).
class PostParam {
public:
    PostParam(const QJsonValue& value) : m_value(value) {}
    PostParam(const OrderedObject& object);
    PostParam(const QList<OrderedObject>& objects);
    bool isWritten() const { return m_written != QJsonValue::Undefined; }
    // The plain value (JSON null for a written one).
    const QJsonValue& value() const { return m_value; }
    // The written text (empty for a plain value).
    const QByteArray& text() const { return m_text; }
    // Object or Array for a written parameter, else the plain value's type.
    QJsonValue::Type type() const { return isWritten() ? m_written : m_value.type(); }
private:
    QJsonValue m_value;
    QByteArray m_text;
    QJsonValue::Type m_written = QJsonValue::Undefined;
};
using PostParams = QList<PostParam>;
// CheckValue for a plain value; a written one must be the object or array t asks for.
void CheckParam(const PostParam& p, ParamType t);
// The same body with written parameters copied as they are.
QByteArray EncodePostBody(const PostParams& params);
QJsonArray DecodePostBody(const QByteArray& body);   // throws WireError

// Answer {"result":[...]}: the out and in-out values in order, the return value last.
QByteArray EncodeResult(const QJsonArray& values);
QJsonArray DecodeResult(const QByteArray& body);     // throws WireError
// The values of an answer {"result":[...]} kept as text: small values are parsed when
// asked for. Given the types of the values, dataset lists are decoded while the answer
// is read (one pass over a large answer, no JSON document of it) and handed out with
// takeList().
class ResultValues {
public:
    ResultValues() = default;
    ResultValues(ResultValues&&) = default;
    ResultValues& operator=(ResultValues&&) = default;
    // Throws WireError. types (optional): the expected type of each value, in order.
    static ResultValues parse(const QByteArray& body, const std::vector<ParamType>& types = {});
    int size() const { return int(m_items.size()); }
    QByteArrayView text(int index) const;                // throws WireError when out of range
    QJsonValue value(int index) const;                   // throws WireError when out of range
    QJsonValue operator[](int index) const { return value(index); }
    QJsonValue last() const { return value(size() - 1); }
    bool isNull(int index) const { return text(index) == QByteArrayView("null"); }
    // A dataset list decoded by parse() (nullptr: null, "no list"); later calls give nullptr.
    // For a value not decoded by parse(), it is decoded from its text.
    std::unique_ptr<DataSetList> takeList(int index);
private:
    QByteArray m_body;
    std::vector<std::pair<qsizetype, qsizetype>> m_items;   // offset and length in m_body
    std::vector<std::unique_ptr<DataSetList>> m_lists;      // decoded lists by position
    std::vector<bool> m_decoded;
};

// Error answer {"error":"..."} (sent with an HTTP error status).
QByteArray EncodeError(const QString& text);
// The text of an error answer; nullopt when body is no such object.
std::optional<QString> DecodeError(const QByteArray& body);

// Session header: the server answers "Pragma: dssession=<id>,dssessionexpires=<ms>",
// the client sends "Pragma: dssession=<id>".
inline constexpr const char* kPragmaHeader = "Pragma";
QByteArray SessionPragma(const QString& sessionId, qint64 expiresMs = -1);   // -1: no expiry part
QString SessionFromPragma(const QByteArray& pragmaValue);                    // empty when none

// ---------------------------------------------------------------------------
// Dataset lists (TFDJSONDataSets).
//
// The list is a JSON array; each element is an object with one pair
// "<name>": {"FDBS": {...}} holding one table in FireDAC's JSON storage form.
// Only the data fields of a table travel (no calculated or lookup fields).

// An owned list of named tables, by position and by name.
class DataSetList {
public:
    DataSetList() = default;
    DataSetList(const DataSetList&) = delete;
    DataSetList& operator=(const DataSetList&) = delete;
    DataSetList(DataSetList&&) = default;
    DataSetList& operator=(DataSetList&&) = default;

    int count() const { return int(m_tables.size()); }
    bool isEmpty() const { return m_tables.empty(); }
    QString name(int index) const;
    MemTable* table(int index) const;               // throws WireError when out of range
    MemTable* findTable(const QString& name) const; // case-insensitive; nullptr when missing
    MemTable& tableByName(const QString& name) const;   // throws WireError "Datenmenge '<name>' fehlt ..."
    void add(std::unique_ptr<MemTable> table);      // named by table->name()
    std::unique_ptr<MemTable> take(int index);      // removes it from the list

private:
    std::vector<std::unique_ptr<MemTable>> m_tables;
};

// One table as {"FDBS": {...}} (only the rows visible in the table's current order).
QJsonObject EncodeTable(const MemTable& table);
// A new open table from {"FDBS": {...}}, positioned on its first row; nameOverride
// replaces the name inside the storage object when not empty. Throws WireError.
std::unique_ptr<MemTable> DecodeTable(const QJsonObject& fdbs, const QString& nameOverride = {});

QJsonArray EncodeDataSetList(const std::vector<const MemTable*>& tables);
QJsonArray EncodeDataSetList(const DataSetList& list);
// nullptr for JSON null (no list); throws WireError on anything else that is no list.
std::unique_ptr<DataSetList> DecodeDataSetList(const QJsonValue& v);
// The same from the list's JSON text, without building a JSON document of it (large
// answers: the rows go straight into the tables).
std::unique_ptr<DataSetList> DecodeDataSetListText(QByteArrayView json);

// ---------------------------------------------------------------------------
// Delta lists (TFDJSONDeltas).
//
// Same array form; each table's row list holds only changed rows, each with its
// "RowState" ("Inserted", "Modified", "Deleted") and its "Original" and/or "Current"
// values.

struct DeltaTable {
    QString name;
    QList<FieldDef> fields;        // the data fields
    QList<ChangeEntry> changes;    // values/oldValues in the order of fields
};
using DeltaList = std::vector<DeltaTable>;

// The change log (MemTable::changes()) of each table, named by table->name().
DeltaList DeltaListFromTables(const std::vector<const MemTable*>& tables);
QJsonArray EncodeDeltaList(const DeltaList& deltas);
QJsonArray EncodeDeltaList(const std::vector<const MemTable*>& tables);
// nullopt for JSON null (no list); throws WireError on anything else that is no list.
std::optional<DeltaList> DecodeDeltaList(const QJsonValue& v);

// Applies one table's changes to rows in target, in order: inserts append a row,
// updates and deletes find their row by the original values of keyFields (";"
// separated; all data fields of the delta when empty). The target's fields are
// matched by name; fields missing in the target are skipped. Throws WireError when a
// row to update or delete is not found (the target may then hold the changes before it).
void ApplyDelta(const DeltaTable& delta, MemTable& target, const QString& keyFields = {});

}  // namespace wire
}  // namespace zl24
