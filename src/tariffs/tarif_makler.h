#pragma once
// The broker-data question before issuing, shared by the tariff data modules.
#include "base/settings.h"

#include <QString>

namespace zl24 {

// Whether the contract's broker record counts as incomplete: neither a name nor a firm,
// unless it carries the pool's own broker number (setting [Makler] PoolVMNr; when that
// is empty no broker number is exempt).
inline bool MaklerdatenUnvollstaendig(const QString& pVMNr, const QString& pName, const QString& pFirma)
{
    const QString pool = Settings::Get().poolBrokerNumber().trimmed();
    const bool eigene = !pool.isEmpty() && pVMNr.trimmed() == pool;
    return !eigene && pName.trimmed().isEmpty() && pFirma.trimmed().isEmpty();
}

}  // namespace zl24
