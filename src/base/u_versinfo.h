#pragma once
// The program's own version, as the product menu shows it, the update check compares
// it and the applications carry it.
#include <QString>

namespace zl24 {

// The four numbers of the running program's version ("1.0.0.117"), set by the build.
QString GetProgramFileVersion();

}  // namespace zl24
