/*
 * Passes on the version that the platform layer holds, unchanged.
 */
#include "base/u_versinfo.h"

#include "platform/system/system.h"

namespace zl24 {

QString GetProgramFileVersion() { return SystemInfo::ProgramVersion(); }

}  // namespace zl24
