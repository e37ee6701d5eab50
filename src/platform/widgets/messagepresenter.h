#pragma once
// The message service's real dialogs: every request becomes a modal QMessageBox with
// German captions, or the request's own captions on its buttons.
#include "platform/system/messages.h"

#include <QString>

class QMessageBox;
class QWidget;

namespace zl24 {

class WidgetMessagePresenter : public MessagePresenter {
public:
    MsgButton show(const MessageRequest& request) override;

    // German caption of a standard button ("Ja", "Nein", "OK", "Abbrechen", ...).
    static QString ButtonCaption(MsgButton b);
    // Window title for a type without own title ("Information", "Warnung", "Fehler", ...).
    static QString TypeTitle(MsgType t);
};

// Makes the message service show real dialogs; the program calls it once at start,
// after the application object exists.
void InstallWidgetMessagePresenter();

}  // namespace zl24
