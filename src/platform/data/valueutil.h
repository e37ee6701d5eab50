#pragma once
// Helpers shared by the table, its filters, the SQL bridge and the table file: value
// conversion to a field type and comparison of values.
#include "platform/data/memtable.h"

#include <QVariant>

namespace zl24::data {

// Converts v to the canonical value of a field of type t (QString, qint64, double,
// bool, QByteArray; invalid for null). Text longer than size is cut when cut is set
// (size 0: unlimited). fieldName is used in the German error messages (DataError).
QVariant CoerceValue(FieldType t, int size, const QString& fieldName, const QVariant& v, bool cut = true);

bool IsNullValue(const QVariant& v);
bool IsNumericValue(const QVariant& v);   // integer, floating-point or Boolean

// Three-way comparison of two non-null values: numbers numerically, text by text
// (optionally without regard to case), bytes by bytes. Mixed text and number compare
// as numbers when the text is a German number, else as text.
int CompareValues(const QVariant& a, const QVariant& b, bool caseInsensitive);

// True when a and b are the same value in the same type, without conversion: both null,
// or equal texts, bytes, Booleans, integers or bit-equal floats. Cheap enough to ask
// whether a shown value is still current.
bool SameValue(const QVariant& a, const QVariant& b);

// Comparison for sorting: null before every value.
int CompareForSort(const QVariant& a, const QVariant& b, bool caseInsensitive);

// Splits "A;B" into trimmed, non-empty names.
QStringList SplitFieldNames(const QString& names);

}  // namespace zl24::data
