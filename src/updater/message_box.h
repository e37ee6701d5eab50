#pragma once
// Shows the updater's messages as ordinary message boxes.
#include "platform/system/messages.h"

namespace zl24::updater {

class MessageBoxPresenter : public MessagePresenter {
public:
    MsgButton show(const MessageRequest& request) override;
};

}  // namespace zl24::updater
