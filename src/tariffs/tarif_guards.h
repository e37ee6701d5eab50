#pragma once
// Guards shared by the tariff data modules.
#include "platform/data/memtable.h"

namespace zl24 {

// Switches the table's calculated fields off for the guard's life and restores the
// setting it had, also when an error leaves the block.
class CalcFieldsOff {
public:
    explicit CalcFieldsOff(MemTable& t) : m_t(t), m_saved(t.autoCalcFields) { m_t.autoCalcFields = false; }
    ~CalcFieldsOff() { m_t.autoCalcFields = m_saved; }
    CalcFieldsOff(const CalcFieldsOff&) = delete;
    CalcFieldsOff& operator=(const CalcFieldsOff&) = delete;

private:
    MemTable& m_t;
    bool m_saved;
};

}  // namespace zl24
