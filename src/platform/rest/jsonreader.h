#pragma once
// A small pull reader over JSON text, used where building a QJsonDocument of the whole
// answer would cost too much time and memory (dataset lists of many rows). It checks
// the JSON grammar as it goes and throws WireError on anything else.
#include "platform/rest/wirecodec.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace zl24::wire::detail {

class JsonReader {
public:
    explicit JsonReader(QByteArrayView text) : m_begin(text.data()), m_p(text.data()), m_end(text.data() + text.size()) {}

    void skipWs()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }
    bool atEnd() { skipWs(); return m_p >= m_end; }
    char peek() { skipWs(); return m_p < m_end ? *m_p : '\0'; }
    void expect(char c);
    bool consume(char c)
    {
        if (peek() == c) {
            ++m_p;
            return true;
        }
        return false;
    }

    // Arrays and objects: beginArray(); while (nextElement()) {...}.
    void beginArray() { expect('['); m_first = true; }
    bool nextArrayItem(bool& first);
    void beginObject() { expect('{'); }
    // Reads the next key of an object (raw, escapes kept) and the colon; false at '}'.
    bool nextKey(bool& first, QByteArrayView& rawKey, bool& keyEscaped);

    // A string value: its raw content (escapes kept) and whether it has escapes.
    QByteArrayView rawString(bool& escaped);
    QString string();                       // decoded
    static QString decode(QByteArrayView raw, bool escaped);
    static QByteArray decodeUtf8(QByteArrayView raw, bool escaped);
    // A number's text (checked against the JSON grammar).
    QByteArrayView number();
    bool literal(const char* word);         // true/false/null when it is next
    // Skips one value of any kind (checked); returns its text.
    QByteArrayView skipValue();

    qsizetype offset() const { return m_p - m_begin; }
    [[noreturn]] void fail(const char* what) const;

private:
    const char* m_begin;
    const char* m_p;
    const char* m_end;
    bool m_first = true;
    int m_depth = 0;
};

}  // namespace zl24::wire::detail
