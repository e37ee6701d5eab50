#pragma once

#include "platform/system/messages.h"

namespace zl24::test {

// Entries into "Erstbeitrag bis" on the policy page, the same for every product: the entry
// is held against the date the field held before it. The same day asks nothing, another one
// asks; No takes the entry back, Yes makes it a manual date. With an extended first premium
// (monthly, debited on the 5th of the starting month) the date shown beside the editor is a
// month later, and No still gives back the date the field held.
struct ErstbeitragBisFall {
    const char* name;
    bool erweitert;    // monthly, debited on the 5th of the starting month
    int tage;          // the entry: the date before plus this many days
    MsgButton antwort;
    bool gefragt;
    bool manuell;
};

inline constexpr ErstbeitragBisFall kErstbeitragBisFaelle[] = {
    {"SameDateAsksNothing", false, 0, MsgButton::No, false, false},
    {"OtherDateNoTakesItBack", false, 10, MsgButton::No, true, false},
    {"OtherDateYesIsManual", false, 10, MsgButton::Yes, true, true},
    {"ExtendedSameDateAsksNothing", true, 0, MsgButton::No, false, false},
    {"ExtendedOtherDateNoKeepsTheDateBefore", true, 10, MsgButton::No, true, false},
};

}  // namespace zl24::test
