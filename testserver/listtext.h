#pragma once
// Large lists written straight as wire text. Building a QJsonObject per row and cell
// and serializing it costs far more than reading the rows; this writer gives the same
// bytes as wire::EncodeDataSetList of the table MakeTable builds from the rows.
#include "platform/data/memtable.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QVariant>
#include <vector>

namespace zl24::server {

// The dataset list holding one table of the given fields, as compact JSON text, written
// row by row as the rows are read: only the text is held, in parts of about 1 MB that
// are filled one after the other, so it takes what it holds (no reserve for rows that
// may never come, no growing buffer copied over and over).
class DataSetListWriter {
public:
    DataSetListWriter(const QString& name, const QList<FieldDef>& fields);
    void addRow(const QList<QVariant>& row);
    qsizetype rowCount() const { return m_rows; }
    // The finished text in its parts, in order (the writer is empty afterwards).
    QByteArrayList finish();

    static constexpr qsizetype kPartSize = 1 << 20;

private:
    QString m_name;
    QList<FieldDef> m_fields;
    bool m_general = false;                      // repeated field names: built through the table
    std::vector<QList<QVariant>> m_kept;         // the rows of the general way
    QByteArray m_frameTail;                      // what follows the row list
    std::vector<int> m_order;                    // members in the order QJsonObject keeps them
    std::vector<QByteArray> m_keys;
    QByteArrayList m_parts;                      // the full parts
    QByteArray m_out;                            // the part being filled
    qsizetype m_rows = 0;
};

}  // namespace zl24::server
