#include "listtext.h"

#include "db.h"
#include "platform/rest/wirecodec.h"

#include <QJsonDocument>
#include <QSet>
#include <algorithm>
#include <cmath>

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

QByteArray DataSetListText(const QString& name, const QList<FieldDef>& fields, const std::vector<QList<QVariant>>& rows)
{
    // Field names that repeat (the table finds fields without regard to case) take the
    // general way.
    QSet<QString> seen;
    for (const FieldDef& f : fields)
        seen.insert(f.name.toLower());
    if (seen.size() != fields.size()) {
        const auto t = MakeTable(name, fields, rows);
        return QJsonDocument(wire::EncodeDataSetList({t.get()})).toJson(QJsonDocument::Compact);
    }

    // The frame from the table without rows; the rows go into its empty row list.
    const auto empty = MakeTable(name, fields);
    const QByteArray frame = QJsonDocument(wire::EncodeDataSetList({empty.get()})).toJson(QJsonDocument::Compact);
    const QByteArray rowList = "\"RowList\":[";
    const qsizetype at = frame.indexOf(rowList + ']');
    if (at < 0)
        throw DbError(QStringLiteral("Die Zeilenliste fehlt im Tabellenrahmen."));

    // A row object's members in the order QJsonObject keeps them: sorted by name.
    std::vector<int> order(size_t(fields.size()));
    for (int i = 0; i < fields.size(); ++i)
        order[size_t(i)] = i;
    std::sort(order.begin(), order.end(), [&](int a, int b) { return fields[a].name.compare(fields[b].name) < 0; });
    std::vector<QByteArray> keys;
    for (int i : order)
        keys.push_back(wire::JsonValueText(QJsonValue(fields[i].name)) + ':');

    QByteArray out;
    out.reserve(frame.size() + qsizetype(rows.size()) * 64 * (fields.size() + 1));
    out += QByteArrayView(frame).first(at + rowList.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        if (r > 0)
            out += ',';
        out += "{\"Original\":{";
        bool first = true;
        for (size_t k = 0; k < order.size(); ++k) {
            const int i = order[k];
            const QVariant v = ToFieldValue(i < rows[r].size() ? rows[r][i] : QVariant(), fields[i].type);
            const qsizetype mark = out.size();
            if (!first)
                out += ',';
            out += keys[k];
            if (AppendCell(out, fields[i].type, v))
                first = false;
            else
                out.truncate(mark);
        }
        out += "},\"RowID\":";
        out += QByteArray::number(qint64(r));
        out += '}';
    }
    out += QByteArrayView(frame).sliced(at + rowList.size());
    return out;
}

}  // namespace zl24::server
