// The field rules and display texts of the accident data module.
#include "tariffs/d_unfalltarif.h"

#include "base/d_start.h"
#include "tariffs/d_unfalltarif_util.h"

namespace zl24 {

using namespace unfall;

void Tdm_unfalltarif::InstallRules()
{
}

}  // namespace zl24
