/*
 * Turns a message request into a modal box with a single OK button and blocks until it closes, so
 * the answer is Ok however the user dismisses it.
 */
#include "updater/message_box.h"

#include <QApplication>
#include <QMessageBox>

namespace zl24::updater {

MsgButton MessageBoxPresenter::show(const MessageRequest& request)
{
    QMessageBox::Icon icon = QMessageBox::Information;
    switch (request.type) {
    case MsgType::Warning: icon = QMessageBox::Warning; break;
    case MsgType::Error: icon = QMessageBox::Critical; break;
    case MsgType::Confirmation: icon = QMessageBox::Question; break;
    // Other types keep the Information icon.
    default: break;
    }
    QMessageBox box(icon, request.title.isEmpty() ? QStringLiteral("updater") : request.title, request.text,
                    QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
    return MsgButton::Ok;
}

}  // namespace zl24::updater
