#pragma once
// Small helpers shared by the units of the accident data module: field access by a
// Latin-1 name, and guards that detach a table's controls, switch its calculated
// fields off or bring its cursor back, also when an error leaves the block.
#include "platform/data/memtable.h"
#include "tariffs/tarif_guards.h"

#include <QLatin1String>
#include <QString>
#include <unordered_map>

namespace zl24::unfall {

// Field pointers of the module's own tables by the address of the literal name: the
// rules read the same fields thousands of times per change. A table's cache exists
// while the table is registered (the module registers its tables for its life).
class FieldCache {
public:
    static void Register(const MemTable& t) { Tables()[&t]; }
    static void Unregister(const MemTable& t) { Tables().erase(&t); }
    static Field& Get(const MemTable& t, const char* name)
    {
        auto& tables = Tables();
        const auto it = tables.find(&t);
        if (it == tables.end())
            return t.fieldByName(QLatin1String(name));
        Field*& f = it->second[name];
        if (!f)
            f = &t.fieldByName(QLatin1String(name));
        return *f;
    }

private:
    static std::unordered_map<const MemTable*, std::unordered_map<const void*, Field*>>& Tables()
    {
        static std::unordered_map<const MemTable*, std::unordered_map<const void*, Field*>> tables;
        return tables;
    }
};

inline Field& F(const MemTable& t, const char* name)
{
    return FieldCache::Get(t, name);
}

// Detaches the table's controls for the guard's life.
class ControlsOff {
public:
    explicit ControlsOff(MemTable& t) : m_t(t) { m_t.disableControls(); }
    ~ControlsOff() { m_t.enableControls(); }
    ControlsOff(const ControlsOff&) = delete;
    ControlsOff& operator=(const ControlsOff&) = delete;

private:
    MemTable& m_t;
};

// Sets a Boolean for the guard's life and restores the value it had.
class FlagOn {
public:
    FlagOn(bool& flag, bool value = true) : m_flag(flag), m_saved(flag) { m_flag = value; }
    ~FlagOn() { m_flag = m_saved; }
    FlagOn(const FlagOn&) = delete;
    FlagOn& operator=(const FlagOn&) = delete;

private:
    bool& m_flag;
    bool m_saved;
};

// Brings the cursor back to the record that was current when the guard was made
// (by record number, so that it also holds while calculated fields are off).
class KeepCursor {
public:
    explicit KeepCursor(MemTable& t) : m_t(t), m_recNo(t.recNo()) {}
    ~KeepCursor()
    {
        try {
            if (m_t.active() && m_recNo > 0 && m_recNo <= m_t.recordCount() && m_t.recNo() != m_recNo)
                m_t.setRecNo(m_recNo);
        } catch (...) {
        }
    }
    KeepCursor(const KeepCursor&) = delete;
    KeepCursor& operator=(const KeepCursor&) = delete;

private:
    MemTable& m_t;
    int m_recNo;
};

inline bool IsEditing(const MemTable& t)
{
    return t.state() == TableState::Edit || t.state() == TableState::Insert;
}

// Reasons for issuing under which the contract end is kept as it stands when the
// start, the change date or the manual end changes.
inline bool InSetR(int grund)
{
    switch (grund) {
    case 4: case 6: case 8: case 17: case 18: case 19: case 21: case 22: case 23: case 28:
        return true;
    default:
        return false;
    }
}

}  // namespace zl24::unfall
