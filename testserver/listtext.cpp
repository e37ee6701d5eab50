#include "listtext.h"

#include "db.h"
#include "platform/rest/wirecodec.h"

#include <QJsonDocument>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <utility>

namespace zl24::server {

namespace {

// A text needs JSON escapes (or Qt's treatment of lone surrogates) when it holds a
// control character, a quote, a backslash or a surrogate.
bool PlainText(const QString& s)
{
    for (const QChar ch : s) {
        const char16_t u = ch.unicode();
        if (u < 0x20 || u == u'"' || u == u'\\' || (u >= 0xD800 && u <= 0xDFFF))
            return false;
    }
    return true;
}

void AppendString(QByteArray& out, const QString& s)
{
    if (!PlainText(s)) {
        out += wire::JsonValueText(QJsonValue(s));
        return;
    }
    out += '"';
    out += s.toUtf8();
    out += '"';
}

// A cell as ToJson writes it; false when the row object leaves it out.
bool AppendCell(QByteArray& out, FieldType type, const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return false;
    switch (type) {
    case FieldType::String:
    case FieldType::Memo:
        AppendString(out, v.toString());
        return true;
    case FieldType::Int16:
    case FieldType::Int32:
    case FieldType::Int64:
        out += QByteArray::number(v.toLongLong());
        return true;
    case FieldType::Float: {
        const double d = v.toDouble();
        if (!std::isfinite(d))
            return false;
        out += wire::JsonValueText(QJsonValue(d));
        return true;
    }
    case FieldType::Bool:
        out += v.toBool() ? "true" : "false";
        return true;
    case FieldType::DateTime:
        out += '"';
        out += wire::DateTimeToWire(v.toDouble()).toLatin1();
        out += '"';
        return true;
    case FieldType::Blob:
        out += '"';
        out += v.toByteArray().toBase64();
        out += '"';
        return true;
    }
    return false;
}

}  // namespace

DataSetListWriter::DataSetListWriter(const QString& name, const QList<FieldDef>& fields) : m_name(name), m_fields(fields)
{
    // Field names that repeat (the table finds fields without regard to case) take the
    // general way.
    QSet<QString> seen;
    for (const FieldDef& f : fields)
        seen.insert(f.name.toLower());
    if (seen.size() != fields.size()) {
        m_general = true;
        return;
    }

    // The frame from the table without rows; the rows go into its empty row list.
    const auto empty = MakeTable(name, fields);
    const QByteArray frame = QJsonDocument(wire::EncodeDataSetList({empty.get()})).toJson(QJsonDocument::Compact);
    const QByteArray rowList = "\"RowList\":[";
    const qsizetype at = frame.indexOf(rowList + ']');
    if (at < 0)
        throw DbError(QStringLiteral("Die Zeilenliste fehlt im Tabellenrahmen."));
    m_out.reserve(kPartSize + kPartSize / 16);
    m_out += frame.first(at + rowList.size());
    m_frameTail = frame.sliced(at + rowList.size());

    // A row object's members in the order QJsonObject keeps them: sorted by name.
    m_order.resize(size_t(fields.size()));
    for (int i = 0; i < fields.size(); ++i)
        m_order[size_t(i)] = i;
    std::sort(m_order.begin(), m_order.end(), [&](int a, int b) { return fields[a].name.compare(fields[b].name) < 0; });
    for (int i : m_order)
        m_keys.push_back(wire::JsonValueText(QJsonValue(fields[i].name)) + ':');
}

void DataSetListWriter::addRow(const QList<QVariant>& row)
{
    if (m_general) {
        m_kept.push_back(row);
        ++m_rows;
        return;
    }
    if (m_rows > 0)
        m_out += ',';
    m_out += "{\"Original\":{";
    bool first = true;
    for (size_t k = 0; k < m_order.size(); ++k) {
        const int i = m_order[k];
        const QVariant v = ToFieldValue(i < row.size() ? row[i] : QVariant(), m_fields[i].type);
        const qsizetype mark = m_out.size();
        if (!first)
            m_out += ',';
        m_out += m_keys[k];
        if (AppendCell(m_out, m_fields[i].type, v))
            first = false;
        else
            m_out.truncate(mark);
    }
    m_out += "},\"RowID\":";
    m_out += QByteArray::number(qint64(m_rows));
    m_out += '}';
    ++m_rows;
    if (m_out.size() >= kPartSize) {
        m_parts.append(std::exchange(m_out, QByteArray()));
        m_out.reserve(kPartSize + kPartSize / 16);
    }
}

QByteArrayList DataSetListWriter::finish()
{
    if (m_general) {
        const auto t = MakeTable(m_name, m_fields, m_kept);
        m_kept.clear();
        return {QJsonDocument(wire::EncodeDataSetList({t.get()})).toJson(QJsonDocument::Compact)};
    }
    m_out += m_frameTail;
    m_out.squeeze();
    m_parts.append(std::exchange(m_out, QByteArray()));
    return std::exchange(m_parts, QByteArrayList());
}

}  // namespace zl24::server
