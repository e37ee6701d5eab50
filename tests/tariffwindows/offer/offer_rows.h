#pragma once
// What an offer file carries of a table, for comparing tables before and after a file.
#include "platform/data/memtable.h"

#include <QList>
#include <QVariantMap>

namespace zl24::test {

// The data fields of every row, in entry order (what a file carries).
inline QList<QVariantMap> Rows(const MemTable& t)
{
    QList<QVariantMap> rows;
    const QList<FieldDef> defs = t.fieldDefs();
    for (int r = 0; r < t.allRowCount(); ++r) {
        const QList<QVariant> v = t.allRowValues(r);
        QVariantMap row;
        int slot = 0;
        for (const FieldDef& d : defs) {
            if (d.kind == FieldKind::Lookup)
                continue;
            if (d.kind == FieldKind::Data)
                row.insert(d.name, v.value(slot));
            ++slot;
        }
        rows << row;
    }
    return rows;
}

}  // namespace zl24::test
