#pragma once
// How the units of the accident data module talk to the user: a message goes through
// the window while it shows messages, otherwise directly, so that nothing the user must
// know passes unnoticed; a question is only answered Yes by the user in the window.
#include "platform/system/messages.h"
#include "tariffs/d_unfalltarif.h"

#include <QString>

namespace zl24::unfall {

inline void Melden(const Tdm_unfalltarif& m, const QString& text)
{
    if (m.Viewer && m.ShowMessages)
        m.Viewer->ShowMessageForm(text);
    else
        Messages::ShowMessage(text);
}

// Without a window that shows the question, the answer is No.
inline bool Frage(const Tdm_unfalltarif& m, const QString& text)
{
    if (m.Viewer && m.ShowMessages)
        return m.Viewer->ShowMessageFormQuestion(text);
    return false;
}

}  // namespace zl24::unfall
