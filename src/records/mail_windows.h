#pragma once
// The main window's entries to the mail windows.
#include "shell/u_start.h"

namespace zl24 {

// Fills the hooks of the e-mail history, the e-mail definitions and the designer of the
// confirmation PDF.
void AddMailWindows(Tf_start::RecordWindows& windows);

}  // namespace zl24
