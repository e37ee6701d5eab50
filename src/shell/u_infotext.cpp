/*
 * Loads an HTML info text from the Qt resources into an editor.
 */
#include "shell/u_infotext.h"

#include "platform/system/messages.h"

#include <QFile>
#include <QTextEdit>

namespace zl24 {

void LoadInfoRtf(const QString& resourceName, QTextEdit* editor)
{
    QFile f(QStringLiteral(":/info/") + resourceName + QStringLiteral(".html"));
    if (!f.open(QIODevice::ReadOnly)) {
        Messages::ShowMessage(QStringLiteral("Info-Ressource ") + resourceName + QStringLiteral(" nicht gefunden!"));
        return;
    }
    // Tested after opening, so a missing text is reported even without an editor.
    if (editor)
        editor->setHtml(QString::fromUtf8(f.readAll()));
}

}  // namespace zl24
