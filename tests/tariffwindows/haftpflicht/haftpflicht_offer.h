#pragma once
// A saved liability offer as a user leaves it right after starting one.
#include "base/d_start.h"
#include "platform/data/tablefile.h"
#include "tariffs/d_haftpflichttarif.h"

#include <QDir>

namespace zl24::test {

// A new application and benefit row saved in folder as "Haftpflicht.WDA" and
// "Haftpflicht.WDL"; gives the ".WDA" file.
inline QString WriteHaftpflichtOffer(const QString& folder)
{
    QDir().mkpath(folder);
    Tdm_haftpflichttarif module(dm_start);
    module.initAntrag();
    module.initLeistungen();
    SaveTableFile(module.q_antrag, folder + QStringLiteral("/Haftpflicht.WDA"));
    SaveTableFile(module.q_leistungen, folder + QStringLiteral("/Haftpflicht.WDL"));
    return folder + QStringLiteral("/Haftpflicht.WDA");
}

}  // namespace zl24::test
