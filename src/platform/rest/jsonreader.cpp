/*
 * Walks through JSON text with one cursor, m_p, and checks the grammar while moving it. Strings,
 * numbers and skipped values come back as views into the caller's buffer, so that buffer must
 * outlive them. For a container the caller begins it, keeps a flag that starts as true, and must
 * consume each value before asking for the next item or key. Decoding is a separate step that
 * relies on the checks rawString has already made.
 */
#include "platform/rest/jsonreader.h"

#include <cstring>

namespace zl24::wire::detail {

// The position counts bytes from the start of the text, so it runs ahead of the character count
// after an umlaut.
void JsonReader::fail(const char* what) const
{
    throw WireError(QStringLiteral("Ungültiges JSON an Stelle %1: %2").arg(offset()).arg(QString::fromUtf8(what)));
}

// peek() skips white space first and yields a zero character at the end of the text, so a text
// that is cut off fails here as well.
void JsonReader::expect(char c)
{
    if (peek() != c) {
        char msg[32];
        std::snprintf(msg, sizeof msg, "'%c' erwartet", c);
        fail(msg);
    }
    ++m_p;
}

// For "[1,2]" the first call returns true without moving past the 1, the second eats the comma,
// and the third eats the bracket and returns false. In "[1,]" the comma promises a value, so the
// error only arises when the caller reads it.
bool JsonReader::nextArrayItem(bool& first)
{
    if (first) {
        first = false;
        if (consume(']'))
            return false;
        return true;
    }
    if (consume(','))
        return true;
    expect(']');
    return false;
}

bool JsonReader::nextKey(bool& first, QByteArrayView& rawKey, bool& keyEscaped)
{
    if (first) {
        first = false;
        if (consume('}'))
            return false;
    } else if (!consume(',')) {
        expect('}');
        return false;
    }
    // A quote is required after a comma too, which rejects an object that ends in ",}".
    if (peek() != '"')
        fail("Name erwartet");
    rawKey = rawString(keyEscaped);
    expect(':');
    return true;
}

QByteArrayView JsonReader::rawString(bool& escaped)
{
    expect('"');
    const char* start = m_p;
    escaped = false;
    // The casts to uchar matter: where char is signed, the bytes of a UTF-8 umlaut are negative
    // and would pass for control characters.
    while (true) {
        // Fast scan to the next quote, backslash or control character.
        while (m_p < m_end && *m_p != '"' && *m_p != '\\' && uchar(*m_p) >= 0x20)
            ++m_p;
        if (m_p >= m_end)
            fail("Text ohne Ende");
        if (*m_p == '"')
            break;
        if (uchar(*m_p) < 0x20)
            fail("Steuerzeichen im Text");
        escaped = true;
        ++m_p;   // the backslash
        if (m_p >= m_end)
            fail("Text ohne Ende");
        const char e = *m_p;
        if (e == 'u') {
            // m_p stands on the u, so five bytes are needed: the u and its four digits.
            if (m_end - m_p < 5)
                fail("ungültige \\u-Folge");
            for (int i = 1; i <= 4; ++i)
                if (!std::isxdigit(uchar(m_p[i])))
                    fail("ungültige \\u-Folge");
            m_p += 5;
        } else if (std::strchr("\"\\/bfnrt", e) && e) {
            // The test for a nonzero e above is needed because strchr also finds the terminating
            // zero of its list; without it a zero byte after a backslash would count as a valid
            // escape.
            ++m_p;
        } else {
            fail("ungültige Escape-Folge");
        }
    }
    QByteArrayView raw(start, m_p - start);
    ++m_p;   // closing quote
    return raw;
}

namespace {
// Expects four characters already known to be hex digits. Setting bit 0x20 folds upper case to
// lower, so 'A' and 'a' both give 10, and "00E4" gives 228.
int Hex4(const char* p)
{
    int v = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = p[i];
        v = v * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return v;
}

// Code point 0xE4 takes the two-byte branch and becomes C3 A4. Surrogates must be replaced before
// the call, as the three-byte branch would encode them as they are.
void AppendUtf8(QByteArray& out, uint cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}
}  // namespace

// Reads escapes without checking bounds or digits, so raw must be content that rawString accepted,
// with the escaped flag it set.
QByteArray JsonReader::decodeUtf8(QByteArrayView raw, bool escaped)
{
    if (!escaped)
        return raw.toByteArray();
    QByteArray out;
    out.reserve(raw.size());
    const char* p = raw.data();
    const char* end = p + raw.size();
    while (p < end) {
        if (*p != '\\') {
            out += *p++;
            continue;
        }
        ++p;
        switch (*p) {
        case 'b': out += '\b'; ++p; break;
        case 'f': out += '\f'; ++p; break;
        case 'n': out += '\n'; ++p; break;
        case 'r': out += '\r'; ++p; break;
        case 't': out += '\t'; ++p; break;
        case 'u': {
            uint cp = uint(Hex4(p + 1));
            p += 5;
            // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. When the second
            // escape is no low surrogate, p stays in front of it and the next round decodes it by
            // itself.
            if (cp >= 0xD800 && cp < 0xDC00 && end - p >= 6 && p[0] == '\\' && p[1] == 'u') {
                const uint lo = uint(Hex4(p + 2));
                if (lo >= 0xDC00 && lo < 0xE000) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    p += 6;
                }
            }
            if (cp >= 0xD800 && cp < 0xE000)
                cp = 0xFFFD;   // a lone surrogate
            AppendUtf8(out, cp);
            break;
        }
        default: out += *p++; break;   // " \ /
        }
    }
    return out;
}

QString JsonReader::decode(QByteArrayView raw, bool escaped)
{
    if (!escaped)
        return QString::fromUtf8(raw);
    return QString::fromUtf8(decodeUtf8(raw, escaped));
}

QString JsonReader::string()
{
    bool escaped = false;
    const QByteArrayView raw = rawString(escaped);
    return decode(raw, escaped);
}

// Returns the text and not a value, so no digits are lost before the caller picks a type. After a
// leading 0 the integer part ends: "01" yields "0" and leaves the 1 unread.
QByteArrayView JsonReader::number()
{
    skipWs();
    const char* start = m_p;
    if (m_p < m_end && *m_p == '-')
        ++m_p;
    if (m_p >= m_end || !std::isdigit(uchar(*m_p)))
        fail("Zahl erwartet");
    if (*m_p == '0')
        ++m_p;
    else
        while (m_p < m_end && std::isdigit(uchar(*m_p)))
            ++m_p;
    if (m_p < m_end && *m_p == '.') {
        ++m_p;
        if (m_p >= m_end || !std::isdigit(uchar(*m_p)))
            fail("Ziffer erwartet");
        while (m_p < m_end && std::isdigit(uchar(*m_p)))
            ++m_p;
    }
    if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
        ++m_p;
        if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
            ++m_p;
        if (m_p >= m_end || !std::isdigit(uchar(*m_p)))
            fail("Ziffer erwartet");
        while (m_p < m_end && std::isdigit(uchar(*m_p)))
            ++m_p;
    }
    return QByteArrayView(start, m_p - start);
}

// The cursor moves past the word only on a match, so several words can be tried in turn.
bool JsonReader::literal(const char* word)
{
    skipWs();
    const size_t n = std::strlen(word);
    if (size_t(m_end - m_p) >= n && std::memcmp(m_p, word, n) == 0) {
        m_p += n;
        return true;
    }
    return false;
}

QByteArrayView JsonReader::skipValue()
{
    skipWs();
    // The destructor lowers the depth on every way out, also when a nested call throws.
    struct Depth {
        int& d;
        explicit Depth(int& depth) : d(depth) { ++d; }
        ~Depth() { --d; }
    } depth(m_depth);
    // Each nesting level is one more recursive call, so the limit keeps deeply nested input from
    // exhausting the stack.
    if (m_depth > 256)
        fail("zu tief verschachtelt");
    const char* start = m_p;
    const char c = peek();
    if (c == '"') {
        bool e;
        rawString(e);
    } else if (c == '{') {
        beginObject();
        bool first = true;
        QByteArrayView k;
        bool e;
        while (nextKey(first, k, e))
            skipValue();
    } else if (c == '[') {
        beginArray();
        bool first = true;
        while (nextArrayItem(first))
            skipValue();
    } else if (c == '-' || std::isdigit(uchar(c))) {
        number();
    } else if (!literal("true") && !literal("false") && !literal("null")) {
        fail("Wert erwartet");
    }
    return QByteArrayView(start, m_p - start);
}

}  // namespace zl24::wire::detail
