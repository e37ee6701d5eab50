#pragma once
// The application object's setup: the program's name and Qt's own German texts (file
// dialogs, standard buttons, context menus of editors).
#include <QString>

class QTranslator;

namespace zl24 {

// Loads Qt's German translations ("qtbase_de" from Qt's translations folder) and installs
// them in the application. The translator belongs to the application; null when the
// translations are not installed on this system.
QTranslator* InstallQtGermanTranslations();

// Names the application, tells the shell opener which dialog holds the user (so that a
// failed opening waits for a dialog opened since) and installs the German translations
// (the translator, or null).
// No display name is set: Qt would add it to every window title, and the windows carry
// their own captions.
QTranslator* SetUpApplication(const QString& name);

}  // namespace zl24
