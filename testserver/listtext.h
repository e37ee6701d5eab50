#pragma once
// Large lists written straight as wire text. Building a QJsonObject per row and cell
// and serializing it costs far more than reading the rows; this writer gives the same
// bytes as wire::EncodeDataSetList of the table MakeTable builds from the rows.
#include "platform/data/memtable.h"

#include <QByteArray>
#include <QList>
#include <QVariant>
#include <vector>

namespace zl24::server {

// The dataset list holding one table of the given fields and stored rows, as compact JSON text.
QByteArray DataSetListText(const QString& name, const QList<FieldDef>& fields, const std::vector<QList<QVariant>>& rows);

}  // namespace zl24::server
