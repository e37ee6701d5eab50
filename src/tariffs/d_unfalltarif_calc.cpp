// Rates, per-person premium, totals, dynamic increase, risk groups and member numbers
// of the accident data module.
#include "tariffs/d_unfalltarif.h"

#include "base/d_start.h"
#include "tariffs/d_unfalltarif_util.h"

namespace zl24 {

using namespace unfall;

}  // namespace zl24
