#pragma once
// The program's info texts (resources ":/info/<name>.html") shown in an editor.
#include <QString>

class QTextEdit;

namespace zl24 {

// Fills the editor with the program's info text of that name (resource
// ":/info/<name>.html"); shows a message and leaves the editor as it was when there is
// no such text.
void LoadInfoRtf(const QString& resourceName, QTextEdit* editor);

}  // namespace zl24
