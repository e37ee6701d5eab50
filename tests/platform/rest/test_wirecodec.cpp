// The wire codec held to the golden examples of docs/wire-protocol.md and to the
// per-type table of argument forms.
#include "golden.h"
#include "platform/rest/methodtable.h"
#include "platform/rest/wirecodec.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace zl24;
using namespace zl24::wire;
using zl24::test::GoldenJson;
using zl24::test::GoldenLines;

namespace {

// Both overloads yield UTF-8, so a QString and a QByteArray with the same umlauts compare equal as
// std::string.
std::string S(const QString& s) { return s.toStdString(); }
std::string S(const QByteArray& s) { return s.toStdString(); }

// Builds the value by parsing its wire text, so DT(2024, 1, 1) reads "2024-01-01T00:00:00.000".
// Expected values made here therefore rest on DateTimeFromWire, which the TextForm test checks
// against literal numbers.
TDateTime DT(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    TDateTime out = 0;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", y, mo, d, h, mi, s, ms);
    EXPECT_TRUE(DateTimeFromWire(QString::fromLatin1(buf), out)) << buf;
    return out;
}

// Builds a path as a client would: it looks the method up, turns each value into text by the type
// the table declares for that input, and joins the texts. The method must be in the table, and in
// must hold a value for each input; further values would be ignored.
QByteArray Path(const char* method, const QJsonArray& in)
{
    const MethodDesc* m = FindServerMethod(QString::fromLatin1(method));
    EXPECT_NE(m, nullptr) << method;
    QStringList texts;
    const auto inputs = m->inputs();
    for (size_t i = 0; i < inputs.size(); ++i)
        texts << ArgToText(in[qsizetype(i)], inputs[i].type);
    return RequestPath(QString::fromLatin1(method), m->post, texts);
}

}  // namespace

// ---------------------------------------------------------------------------
// Arguments in the path

TEST(WirePath, GoldenGetPaths)
{
    const QStringList lines = GoldenLines(QStringLiteral("get-path"));
    // The fixed indexes below need exactly eight lines; the paths compared stand at the odd ones,
    // 1 to 7.
    ASSERT_EQ(lines.size(), 8);
    // A TDateTime counts days from 30.12.1899, with the time as a fraction: 14:05 is minute 845 of
    // 1440, about 0.5868.
    const TDateTime d = 45352.0 + (14 * 60 + 5) / 1440.0;   // 01.03.2024 14:05
    // 4294967296 is 2^32, so the path would show a wrong number if this argument passed through 32
    // bits.
    EXPECT_EQ(S(Path("GetPraemien", {0, DateTimeToWire(d), qint64(4294967296LL), 1})), S(lines[1]));
    EXPECT_EQ(S(Path("DelAntrag", {5, QString()})), S(lines[3]));
    EXPECT_EQ(S(Path("ExistsAntragForMitgliedsNr", {2, QString(), QStringLiteral("/ ? % ü &")})), S(lines[5]));
    EXPECT_EQ(S(Path("GetAllgemeineNachschlagewerte", {})), S(lines[7]));

    // The server reads back exactly what was sent, empty segments included.
    ParsedPath p;
    ASSERT_TRUE(ParseRequestPath(lines[5].toUtf8(), p));
    EXPECT_EQ(S(p.method), "ExistsAntragForMitgliedsNr");
    EXPECT_FALSE(p.quoted);
    EXPECT_EQ(p.args, (QStringList{QStringLiteral("2"), QString(), QStringLiteral("/ ? % ü &")}));
    // The query must be cut off before the arguments are split. Otherwise the empty last argument
    // would be read as "?x=1".
    ASSERT_TRUE(ParseRequestPath(lines[3].toUtf8() + "?x=1", p));
    EXPECT_EQ(p.args, (QStringList{QStringLiteral("5"), QString()}));
    ASSERT_TRUE(ParseRequestPath(lines[7].toUtf8(), p));
    // A method without inputs must give no arguments, not a single empty one.
    EXPECT_TRUE(p.args.isEmpty());
}

TEST(WirePath, QuotedPostNames)
{
    for (const char* name : {"SendAntrag", "SaveAntrag", "PrepareAttachment", "UpdateDokumentDefinitionen",
                             "UpdateEmailDefinitionen"}) {
        const MethodDesc* m = FindServerMethod(QString::fromLatin1(name));
        ASSERT_NE(m, nullptr);
        EXPECT_TRUE(m->post) << name;
        EXPECT_EQ(S(m->commandText()), std::string("TZL24_ServerMethods.\"") + name + "\"");
        // The quotes around the method name appear as %22 in the path. The parser strips them from
        // the name and reports them through quoted.
        const QByteArray path = RequestPath(QString::fromLatin1(name), true);
        EXPECT_EQ(S(path), std::string("/quintara/rest/TZL24_ServerMethods/%22") + name + "%22");
        ParsedPath p;
        ASSERT_TRUE(ParseRequestPath(path, p));
        EXPECT_TRUE(p.quoted);
        EXPECT_EQ(S(p.method), name);
    }
    int posts = 0;
    for (const MethodDesc& m : ServerMethods())
        posts += m.post ? 1 : 0;
    // With the five names checked above, this count proves that no other method uses POST. A new
    // POST method must be added to the list and counted here.
    EXPECT_EQ(posts, 5);
    EXPECT_EQ(S(FindServerMethod(QStringLiteral("GetAntrag"))->commandText()), "TZL24_ServerMethods.GetAntrag");
    ParsedPath p;
    // Both the fixed start of the path and the class name must match, even when the method itself
    // exists.
    EXPECT_FALSE(ParseRequestPath("/datasnap/rest/TZL24_ServerMethods/GetAntrag/1/2", p));
    EXPECT_FALSE(ParseRequestPath("/quintara/rest/Other/GetAntrag", p));
}

TEST(WirePath, ArgumentTablePerType)
{
    struct Case {
        QJsonValue value;
        ParamType type;
        const char* text;       // before percent-encoding
        const char* segment;    // in the path
    };
    // The smallest Int64 is written as a subtraction, because 9223372036854775808 without its sign
    // does not fit a long long. In the segments, letters, digits and "-", "_", ".", "~" stay as
    // they are; everything else is escaped byte by byte, so ü becomes %C3%BC.
    const Case cases[] = {
        {qint64(4294967296LL), ParamType::Int64, "4294967296", "4294967296"},
        {qint64(-9223372036854775807LL - 1), ParamType::Int64, "-9223372036854775808", "-9223372036854775808"},
        {2147483647, ParamType::Integer, "2147483647", "2147483647"},
        {-12, ParamType::Integer, "-12", "-12"},
        {-32768, ParamType::SmallInt, "-32768", "-32768"},
        {true, ParamType::Boolean, "true", "true"},
        {false, ParamType::Boolean, "false", "false"},
        {QString(), ParamType::String, "", ""},
        {QStringLiteral("/ ? % ü &"), ParamType::String, "/ ? % ü &", "%2F%20%3F%20%25%20%C3%BC%20%26"},
        {QStringLiteral("a+b#c"), ParamType::String, "a+b#c", "a%2Bb%23c"},
        {QStringLiteral("A-z_0.9~"), ParamType::String, "A-z_0.9~", "A-z_0.9~"},
        {QStringLiteral("2024-03-01T14:05:00.000"), ParamType::DateTime, "2024-03-01T14:05:00.000",
         "2024-03-01T14%3A05%3A00.000"},
    };
    // Each row is taken both ways, from value to text to segment and back, so writer and reader
    // cannot drift apart unnoticed.
    for (const Case& c : cases) {
        const QString text = ArgToText(c.value, c.type);
        EXPECT_EQ(S(text), c.text);
        EXPECT_EQ(S(EncodePathSegment(text)), c.segment);
        EXPECT_EQ(DecodePathSegment(c.segment), text);
        EXPECT_EQ(ArgFromText(text, c.type), c.value) << c.text;
    }
    // Out of range or of the wrong form: refused, never cut.
    EXPECT_THROW(ArgToText(qint64(2147483648LL), ParamType::Integer), WireError);
    // The limits are tested one step outside: -2147483649 lies just below 32 bits, and 32768 just
    // above 16 bits.
    EXPECT_THROW(ArgToText(qint64(-2147483649LL), ParamType::Integer), WireError);
    EXPECT_THROW(ArgToText(32768, ParamType::SmallInt), WireError);
    // An object has no text form for the path, and a fraction is refused rather than cut to 1.
    EXPECT_THROW(ArgToText(QJsonObject(), ParamType::JsonObject), WireError);
    EXPECT_THROW(ArgToText(1.5, ParamType::Int64), WireError);
    EXPECT_THROW(ArgFromText(QStringLiteral("2147483648"), ParamType::Integer), WireError);
    EXPECT_THROW(ArgFromText(QStringLiteral("1.0"), ParamType::Integer), WireError);
    EXPECT_THROW(ArgFromText(QStringLiteral(" 1"), ParamType::Int64), WireError);
    EXPECT_THROW(ArgFromText(QStringLiteral("TRUE"), ParamType::Boolean), WireError);
    EXPECT_THROW(ArgFromText(QStringLiteral("01.03.2024"), ParamType::DateTime), WireError);
    // "+" is a plus, never a blank; broken escapes and bad UTF-8 are refused.
    EXPECT_EQ(S(DecodePathSegment("a+b%20c")), "a+b c");
    // The first escape lacks a digit and the second has no hex digits. In the third, C3 opens a
    // two-byte character, but 28 cannot continue it.
    EXPECT_THROW(DecodePathSegment("%2"), WireError);
    EXPECT_THROW(DecodePathSegment("%zz"), WireError);
    EXPECT_THROW(DecodePathSegment("%C3%28"), WireError);
}

TEST(WireDateTime, TextForm)
{
    struct Case {
        TDateTime value;
        const char* text;
    };
    // For -1.25 the whole part gives 29.12.1899 and the fraction 0.25 gives 06:00; plain
    // subtraction would end at 18:00 on the 28th. The last value lies less than a microsecond
    // before midnight, so rounding to milliseconds must carry into the date.
    const Case cases[] = {
        {0.0, "1899-12-30T00:00:00.000"},
        {45352.0, "2024-03-01T00:00:00.000"},
        {45352.0 + 0.5, "2024-03-01T12:00:00.000"},
        {-1.25, "1899-12-29T06:00:00.000"},   // before the epoch the fraction is still the time
        {36526.0 + 1.0 / 86400000.0 * 123, "2000-01-01T00:00:00.123"},
        {45352.0 + 0.99999999999, "2024-03-02T00:00:00.000"},   // rounds up into the next day
    };
    // The way back is compared as text, since rounding to milliseconds may change the number: the
    // last row comes back as 45353.0. The start value -999 matches no row, so a result left unset
    // would show.
    for (const Case& c : cases) {
        EXPECT_EQ(S(DateTimeToWire(c.value)), c.text);
        TDateTime back = -999;
        ASSERT_TRUE(DateTimeFromWire(QString::fromLatin1(c.text), back));
        EXPECT_EQ(S(DateTimeToWire(back)), c.text);
    }
    TDateTime v = 0;
    // A date alone means midnight, and the milliseconds may be left out; 06:00 is a quarter of a
    // day.
    EXPECT_TRUE(DateTimeFromWire(QStringLiteral("2024-03-01"), v));
    EXPECT_DOUBLE_EQ(v, 45352.0);
    EXPECT_TRUE(DateTimeFromWire(QStringLiteral("2024-03-01T06:00:00"), v));
    EXPECT_DOUBLE_EQ(v, 45352.25);
    // Refused are an empty text, a day that does not exist, a blank instead of the T, hour 24, the
    // German form, missing leading zeros and milliseconds of two digits.
    for (const char* bad : {"", "2024-02-30T00:00:00.000", "2024-03-01 00:00:00", "2024-03-01T24:00:00",
                            "01.03.2024", "2024-3-1", "2024-03-01T00:00:00.00"})
        EXPECT_FALSE(DateTimeFromWire(QString::fromLatin1(bad), v)) << bad;
}

// ---------------------------------------------------------------------------
// Bodies and answers

TEST(WireBody, GoldenPostBody)
{
    const QJsonDocument golden = GoldenJson(QStringLiteral("post-body"));
    // The null Bemerkung must be sent as a member with the value null; leaving it out would make
    // the documents differ.
    QJsonObject antrag{{"Name", QStringLiteral("Müller")}, {"Geburtsdatum", "01.02.1980"},
                       {"Lastschrift", true}, {"Bemerkung", QJsonValue::Null}};
    const QJsonArray params{1, antrag, QJsonArray{QJsonObject{{"Position", "1"}, {"Deckung", "Hausrat"}}},
                            QJsonObject{{"VM_Nr", "4711"}}, 2, "0123456789", false, 0};
    // Compared as parsed documents, so neither blanks nor the order of members matter here.
    EXPECT_EQ(QJsonDocument::fromJson(EncodePostBody(params)), golden);
    const QJsonArray back = DecodePostBody(zl24::test::GoldenBlock(QStringLiteral("post-body")));
    EXPECT_EQ(back, params);
    // The body carries exactly the in parameters of SendAntrag, in order.
    EXPECT_EQ(qsizetype(FindServerMethod(QStringLiteral("SendAntrag"))->inputs().size()), back.size());
    // Valid JSON without "_parameters" is refused just like text that is no JSON.
    EXPECT_THROW(DecodePostBody("{\"params\":[]}"), WireError);
    EXPECT_THROW(DecodePostBody("not json"), WireError);
}

TEST(WireBody, GoldenResultAndError)
{
    const QJsonDocument golden = GoldenJson(QStringLiteral("result"));
    const QJsonArray values = DecodeResult(golden.toJson());
    ASSERT_EQ(values.size(), 4);
    const MethodDesc* m = FindServerMethod(QStringLiteral("GetAntragHistory"));
    // The answer holds the method's three outputs and, as the fourth value, its own result.
    ASSERT_EQ(m->outputs().size() + 1, 4u);
    EXPECT_EQ(JsonToInt32(values[0]), 3);
    EXPECT_EQ(JsonToInt32(values[1]), 2);
    EXPECT_DOUBLE_EQ(JsonToDateTime(values[2]), DT(2024, 1, 1));
    // A null data set is a valid answer and gives a null pointer, not an error.
    EXPECT_EQ(DecodeDataSetList(values[3]), nullptr);
    EXPECT_EQ(QJsonDocument::fromJson(EncodeResult(values)), golden);
    // An error body must not pass as a result; DecodeError reads that form.
    EXPECT_THROW(DecodeResult("{\"error\":\"x\"}"), WireError);
    EXPECT_THROW(DecodeResult("<html>"), WireError);

    const QJsonDocument err = GoldenJson(QStringLiteral("error"));
    // The fallback to an empty string turns a message that was not recognised into a failed
    // comparison instead of an access to an empty optional.
    EXPECT_EQ(S(DecodeError(err.toJson()).value_or(QString())), "Antrag 17 ist gesperrt von Meier");
    EXPECT_EQ(QJsonDocument::fromJson(EncodeError(QStringLiteral("Antrag 17 ist gesperrt von Meier"))), err);
    // A body that is not an error object gives no value, so a caller can tell it from an error
    // with a message.
    EXPECT_FALSE(DecodeError("Internal Server Error").has_value());
    EXPECT_FALSE(DecodeError("{\"result\":[]}").has_value());
}

TEST(WireBody, Int64StaysExactThroughJsonText)
{
    // 9007199254740993 is 2^53 + 1, which a double would round to 9007199254740992, so the test
    // fails if the number passes through a double anywhere on its way.
    for (qint64 v : {qint64(9007199254740993LL), qint64(-9007199254740993LL), std::numeric_limits<qint64>::max(),
                     std::numeric_limits<qint64>::min(), qint64(4294967296LL)}) {
        const QJsonArray back = DecodeResult(EncodeResult(QJsonArray{v}));
        EXPECT_EQ(JsonToInt64(back[0]), v);
    }
    // A whole number is also accepted as a string. Fractions, values too large for the target type
    // and a 1 in place of true are refused.
    EXPECT_EQ(JsonToInt64(QJsonValue(QStringLiteral("4294967296"))), 4294967296LL);
    EXPECT_THROW(JsonToInt64(QJsonValue(1.5)), WireError);
    EXPECT_THROW(JsonToInt32(QJsonValue(qint64(2147483648LL))), WireError);
    EXPECT_THROW(JsonToBool(QJsonValue(1)), WireError);
}

TEST(WireSession, PragmaHeader)
{
    EXPECT_EQ(S(SessionPragma(QStringLiteral("123.456"), 1200000)), "dssession=123.456,dssessionexpires=1200000");
    // Without a lifetime the expiry part is left out entirely.
    EXPECT_EQ(S(SessionPragma(QStringLiteral("abc"))), "dssession=abc");
    EXPECT_EQ(S(SessionFromPragma("dssession=123.456,dssessionexpires=1200000")), "123.456");
    // The session is found behind other directives too, and a header without one gives an empty
    // string rather than an error.
    EXPECT_EQ(S(SessionFromPragma("no-cache, dssession=x1")), "x1");
    EXPECT_EQ(S(SessionFromPragma("no-cache")), "");
    EXPECT_EQ(S(SessionFromPragma("")), "");
}
