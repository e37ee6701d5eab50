// Objects written with their members in the given order: escaping of names and values,
// the POST body with written and plain parameters, and the type checks of written ones.
#include "platform/rest/wirecodec.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace zl24;
using namespace zl24::wire;

namespace {

// Gives gtest a std::string, which it prints as readable text when a comparison fails.
std::string S(const QByteArray& b) { return b.toStdString(); }

// QJsonObject sorts its members by key and holds one value per name, so the given order is lost
// and a repeated name would keep its last value. The result serves to compare contents, not order.
QJsonObject AsObject(const OrderedObject& o)
{
    QJsonObject r;
    for (const auto& m : o)
        r.insert(m.first, m.second);
    return r;
}

// Members deliberately not in alphabetical order, with every kind of value.
OrderedObject Sample()
{
    // The characters 0x01 and 0x1f have no short escape in JSON, unlike the line feed and tab
    // before them. The ID is 2^53 - 1, the end of the range in which a double holds every integer
    // exactly. The null QString at the end must come out as an empty string, not as null.
    return {
        {QStringLiteral("zName"), QStringLiteral("Müller \"Ä\" C:\\Temp")},
        {QStringLiteral("Bemerkung"), QStringLiteral("Zeile 1\nZeile 2\tTab\r\b\f") + QChar(0x01) + QChar(0x1f)},
        {QStringLiteral("Feld \"mit\" Anführung\\"), QStringLiteral("ß€")},
        {QStringLiteral("leer"), QJsonValue(QJsonValue::Null)},
        {QStringLiteral("Lastschrift"), true},
        {QStringLiteral("Abbuchung"), false},
        {QStringLiteral("Liste"), QJsonArray{1, QStringLiteral("x\"y"), QJsonValue::Null, QJsonArray{}}},
        {QStringLiteral("Beitrag"), QStringLiteral("123,45")},
        {QStringLiteral("ID"), QJsonValue(qint64(9007199254740991LL))},
        {QStringLiteral("a"), QString()},
    };
}

}  // namespace

TEST(OrderedBody, MembersInGivenOrderAndEscapedAsJsonRequires)
{
    const QByteArray text = OrderedObjectText(Sample());
    // The comparison is by bytes: only quotes, backslashes and control characters are escaped, in
    // names as in values, while ü, ß and € stay plain UTF-8. The separators carry no blanks.
    const QByteArray expected = QByteArray(
        "{\"zName\":\"Müller \\\"Ä\\\" C:\\\\Temp\","
        "\"Bemerkung\":\"Zeile 1\\nZeile 2\\tTab\\r\\b\\f\\u0001\\u001f\","
        "\"Feld \\\"mit\\\" Anführung\\\\\":\"ß€\","
        "\"leer\":null,\"Lastschrift\":true,\"Abbuchung\":false,"
        "\"Liste\":[1,\"x\\\"y\",null,[]],"
        "\"Beitrag\":\"123,45\",\"ID\":9007199254740991,\"a\":\"\"}");
    EXPECT_EQ(S(text), S(expected));

    // Valid JSON that reads back to the same members.
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &err);
    ASSERT_EQ(err.error, QJsonParseError::NoError) << S(text);
    // This comparison ignores the order of members, which the comparison of the bytes above has
    // already settled.
    EXPECT_EQ(doc.object(), AsObject(Sample()));

    // Empty input must still give a complete object or array, and an empty object inside a list
    // keeps its place.
    EXPECT_EQ(S(OrderedObjectText({})), "{}");
    EXPECT_EQ(S(OrderedArrayText({})), "[]");
    EXPECT_EQ(S(OrderedArrayText({{{QStringLiteral("z"), 1}, {QStringLiteral("a"), 2}}, {}})),
              "[{\"z\":1,\"a\":2},{}]");
}

TEST(OrderedBody, PostBodyWithWrittenAndPlainParameters)
{
    const OrderedObject antrag{{QStringLiteral("name"), QStringLiteral("Musterfrau")},
                               {QStringLiteral("Beitrag"), QStringLiteral("1,5")},
                               {QStringLiteral("aktiv"), true}};
    // The second entry has one member less: each object is written with just the members it has,
    // so entries of a list may differ.
    const QList<OrderedObject> leistung{{{QStringLiteral("Position"), QStringLiteral("1")},
                                         {QStringLiteral("Deckung"), QStringLiteral("Hausrat")}},
                                        {{QStringLiteral("Position"), QStringLiteral("2")}}};
    const OrderedObject makler{{QStringLiteral("VM_Nr"), QStringLiteral("4711")},
                               {QStringLiteral("Name"), QStringLiteral("Makler \"A\" GmbH")}};
    // The body carries values by position, without parameter names, so written and plain entries
    // must come out in exactly this order.
    const PostParams params{QJsonValue(1), antrag, leistung, makler, QJsonValue(2),
                            QJsonValue(QStringLiteral("01\"23")), QJsonValue(false), QJsonValue(qint64(0))};
    const QByteArray body = EncodePostBody(params);
    EXPECT_EQ(S(body), "{\"_parameters\":[1,"
                       "{\"name\":\"Musterfrau\",\"Beitrag\":\"1,5\",\"aktiv\":true},"
                       "[{\"Position\":\"1\",\"Deckung\":\"Hausrat\"},{\"Position\":\"2\"}],"
                       "{\"VM_Nr\":\"4711\",\"Name\":\"Makler \\\"A\\\" GmbH\"},"
                       "2,\"01\\\"23\",false,0]}");

    // The reader sees the same values as from the plain form.
    QJsonArray plainLeistung;
    for (const OrderedObject& o : leistung)
        plainLeistung.append(AsObject(o));
    // The same eight values as plain JSON, to check that a reader cannot tell which of them were
    // written in a given order.
    const QJsonArray plain{1, AsObject(antrag), plainLeistung, AsObject(makler), 2, QStringLiteral("01\"23"), false, 0};
    EXPECT_EQ(DecodePostBody(body), plain);
    // The plain form is compared after decoding, because its objects come out sorted by key:
    // "Beitrag" would stand before "name", unlike in the text above.
    EXPECT_EQ(DecodePostBody(EncodePostBody(plain)), plain);
}

TEST(OrderedBody, WrittenParametersAreCheckedAgainstTheirType)
{
    const PostParam object{OrderedObject{{QStringLiteral("a"), 1}}};
    // An empty list holds no object to tell its kind by, yet must still report itself as an array.
    const PostParam array{QList<OrderedObject>{}};
    EXPECT_TRUE(object.isWritten());
    EXPECT_EQ(object.type(), QJsonValue::Object);
    EXPECT_EQ(array.type(), QJsonValue::Array);
    EXPECT_NO_THROW(CheckParam(object, ParamType::JsonObject));
    EXPECT_NO_THROW(CheckParam(array, ParamType::JsonArray));
    // A written object must fit no type of this list, not even the other structured ones,
    // JsonArray and DataSetList. The type's name in the message tells which one let it through.
    for (ParamType t : {ParamType::Integer, ParamType::Int64, ParamType::String, ParamType::Boolean,
                        ParamType::DateTime, ParamType::DataSetList, ParamType::JsonArray})
        EXPECT_THROW(CheckParam(object, t), WireError) << S(ParamTypeName(t).toUtf8());
    EXPECT_THROW(CheckParam(array, ParamType::JsonObject), WireError);
    // Plain values keep their checks.
    EXPECT_THROW(CheckParam(PostParam(QJsonValue(qint64(2147483648LL))), ParamType::Integer), WireError);
    // Null is accepted where an object is expected, so a caller can pass no object at all.
    EXPECT_NO_THROW(CheckParam(PostParam(QJsonValue(QJsonValue::Null)), ParamType::JsonObject));
}
