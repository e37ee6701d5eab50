#pragma once
// The application object's setup: the program's name and Qt's own German texts (file
// dialogs, standard buttons, context menus of editors).
#include <QString>

class QTranslator;
class QWidget;

namespace zl24 {

// Loads Qt's German translations ("qtbase_de" from Qt's translations folder) and installs
// them in the application. The translator belongs to the application; null when the
// translations are not installed on this system.
QTranslator* InstallQtGermanTranslations();

// Names the application, tells the shell opener which dialog holds the user (so that a
// failed opening waits for a dialog opened since), keeps input off the windows while an
// operation runs (GateInputByWindow) and installs the German translations (the
// translator, or null).
// No display name is set: Qt would add it to every window title, and the windows carry
// their own captions.
QTranslator* SetUpApplication(const QString& name);

// Tool tips of the whole application: a tip appears pauseMs after the mouse came to rest
// on its control and stays hideMs unless the mouse moves on. The application's style
// is kept; a second call only changes the times.
void SetHintTimes(int pauseMs, int hideMs);

// The hourglass for as long as the program waits for the application server: every
// server call shows it while it waits and restores the cursor afterwards, also after
// an error. Calls made inside a waiting one nest.
void ShowWaitCursorDuringServerCalls();

// Tells the input gate of operations about the windows: input aimed at a window that was
// shown when an operation began is dropped while it runs; the windows that open during
// it (its boxes and dialogs) take input. Input still queued in the window system is
// dropped when the last operation ends. The window system's request to close such a
// window (title-bar button, Alt+F4) is refused like a click; the program's own close()
// is not held up.
void GateInputByWindow();

// A window that takes input also while operations run (the wait message with its
// cancel button).
void TakeInputDuringOperations(QWidget* window);

}  // namespace zl24
