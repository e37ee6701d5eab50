#pragma once
// Small helpers shared by the units of the accident data module: field access by a
// Latin-1 name, and guards that detach a table's controls, switch its calculated
// fields off or bring its cursor back, also when an error leaves the block.
#include "platform/data/memtable.h"
#include "tariffs/tarif_guards.h"

#include <QLatin1String>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace zl24::unfall {

// Field pointers of the module's own tables by the address of the literal name: the
// rules and display texts read the same fields hundreds of times per change, so each
// field is looked up by name once per table and then found by the literal's address in
// a small open-addressed table. A table's cache exists while the table is registered
// (the module registers its tables for its life); other tables are looked up by name.
class FieldCache {
public:
    static void Register(const MemTable& t)
    {
        if (!Find(&t))
            Tables().push_back(std::make_unique<Entry>(&t));
    }
    static void Unregister(const MemTable& t)
    {
        auto& tables = Tables();
        for (auto it = tables.begin(); it != tables.end(); ++it)
            if ((*it)->table == &t) {
                if (Last() == it->get())
                    Last() = nullptr;
                tables.erase(it);
                return;
            }
    }
    static Field& Get(const MemTable& t, const char* name)
    {
        Entry* e = Last();
        if (!e || e->table != &t) {
            e = Find(&t);
            if (!e)
                return t.fieldByName(QLatin1String(name));
            Last() = e;
        }
        const auto key = reinterpret_cast<std::uintptr_t>(name);
        size_t i = size_t(key ^ (key >> 9)) & (kSlots - 1);
        for (int probe = 0; probe < kProbes; ++probe, i = (i + 1) & (kSlots - 1)) {
            Slot& s = e->slots[i];
            if (s.name == name)
                return *s.field;
            if (!s.name) {
                s.field = &t.fieldByName(QLatin1String(name));
                s.name = name;
                return *s.field;
            }
        }
        // Crowded: looked up by name (correct, only slower).
        return t.fieldByName(QLatin1String(name));
    }

private:
    static constexpr size_t kSlots = 2048;
    static constexpr int kProbes = 8;
    struct Slot {
        const char* name = nullptr;
        Field* field = nullptr;
    };
    struct Entry {
        explicit Entry(const MemTable* t) : table(t) {}
        const MemTable* table;
        std::array<Slot, kSlots> slots{};
    };
    static Entry* Find(const MemTable* t)
    {
        for (const auto& e : Tables())
            if (e->table == t)
                return e.get();
        return nullptr;
    }
    // The entry used last: runs of look-ups mostly stay in one table.
    static Entry*& Last()
    {
        static Entry* last = nullptr;
        return last;
    }
    static std::vector<std::unique_ptr<Entry>>& Tables()
    {
        static std::vector<std::unique_ptr<Entry>> tables;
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

// For an edit that computes and posts at once: entering edit state inside the guard
// takes the record's display texts as they are instead of computing them again, since
// posting computes them with the new values. The current record's texts are made first
// when they are not there yet, so that the copy is complete.
class EditOhneRechenlauf {
public:
    explicit EditOhneRechenlauf(MemTable& t) : m_t(t)
    {
        if (t.active() && !IsEditingState(t) && !t.isEmpty())
            for (int i = 0; i < t.fieldCount(); ++i)
                if (t.field(i).isCalculated()) {
                    (void)t.field(i).value();
                    break;
                }
        m_handler = std::exchange(m_t.onCalcFields, nullptr);
    }
    ~EditOhneRechenlauf() { m_t.onCalcFields = std::move(m_handler); }
    EditOhneRechenlauf(const EditOhneRechenlauf&) = delete;
    EditOhneRechenlauf& operator=(const EditOhneRechenlauf&) = delete;

private:
    static bool IsEditingState(const MemTable& t)
    {
        return t.state() == TableState::Edit || t.state() == TableState::Insert;
    }
    MemTable& m_t;
    MemTable::TableHandler m_handler;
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
