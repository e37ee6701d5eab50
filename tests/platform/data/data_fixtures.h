#pragma once
// Small tables the data-layer tests share.
#include "platform/data/memtable.h"
#include "platform/format/datetime.h"
#include "support/qtprint.h"

#include <QString>
#include <QVariant>
#include <ostream>
#include <string>
#include <vector>

namespace zl24::test {

// Persons: ID int32, Name text(10), Ort text(20), Betrag float, Datum date-time,
// Aktiv bool, Anzahl int32 — four rows, filled (no events, no change log).
inline void FillPersons(MemTable& t)
{
    t.setFieldDefs({{Q("ID"), FieldType::Int32},
                    {Q("Name"), FieldType::String, 10},
                    {Q("Ort"), FieldType::String, 20},
                    {Q("Betrag"), FieldType::Float},
                    {Q("Datum"), FieldType::DateTime},
                    {Q("Aktiv"), FieldType::Bool},
                    {Q("Anzahl"), FieldType::Int32}});
    const QVariant null;
    t.appendRowRaw({1, Q("Müller"), Q("Berlin"), 10.5, EncodeDate(2024, 1, 15), true, 3});
    t.appendRowRaw({2, Q("O'Brien"), Q("Bonn"), null, EncodeDate(2023, 6, 1), false, 0});
    t.appendRowRaw({3, Q("meier"), null, 200.0, null, true, 7});
    t.appendRowRaw({4, Q("Schulz"), Q("Berlin"), 0.1, EncodeDate(2024, 12, 31), false, null});
}

// IDs of the visible records in cursor order (moves the cursor).
inline std::vector<int> VisibleIds(MemTable& t, const char* idField = "ID")
{
    std::vector<int> ids;
    for (t.first(); !t.eof(); t.next())
        ids.push_back(t[Q(idField)].asInteger());
    return ids;
}

}  // namespace zl24::test
