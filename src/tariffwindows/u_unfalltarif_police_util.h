#pragma once
// Small reads and writes of the application record that the policy-mode units of the
// accident window share.
#include "platform/data/memtable.h"
#include "tariffs/d_unfalltarif_util.h"

#include <QString>

namespace zl24::police {

inline int Int(const MemTable& t, const char* name) { return t.fieldByName(QLatin1String(name)).asInteger(); }
inline QString Text(const MemTable& t, const char* name)
{
    return t.fieldByName(QLatin1String(name)).asString().trimmed();
}
inline bool HasRows(const MemTable& t) { return t.active() && !t.isEmpty(); }
inline void EnsureEdit(MemTable& t)
{
    if (!unfall::IsEditing(t))
        t.edit();
}

}  // namespace zl24::police
