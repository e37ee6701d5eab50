// Zelvanto24: creates the configuration module, the client module, the start data module
// and the main window in this order, runs the message loop and frees them in reverse.
//
// The program takes no arguments. Environment:
//   ZL24_SETTINGS=FILE     the settings file to use instead of "zelvanto24.ini" beside the
//                          program (the demo and the start-time benchmark use it)
//   ZL24_STARTUP_PROBE=1   prints "ZL24_STARTUP_SHOWN" once the main window shows the
//                          product menu, then ends the program as the user would (for the
//                          start-time benchmark)
#include "base/settings.h"
#include "platform/widgets/application.h"
#include "platform/widgets/messagepresenter.h"
#include "records/mail_windows.h"
#include "records/modul_hooks.h"
#include "records/u_auswertung.h"
#include "records/u_dokument_definition.h"
#include "shell/u_start.h"
#include "tariffwindows/u_haftpflichttarif.h"
#include "tariffwindows/u_hausrattarif.h"
#include "tariffwindows/u_unfalltarif.h"

#include <QApplication>
#include <QStringList>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    zl24::SetUpApplication(QStringLiteral("Zelvanto24"));

    if (!qEnvironmentVariableIsEmpty("ZL24_SETTINGS"))
        zl24::Settings::setFilePath(qEnvironmentVariable("ZL24_SETTINGS"));

    zl24::InstallWidgetMessagePresenter();

    zl24::Tf_start::RecordWindows records;
    zl24::AddMailWindows(records);
    zl24::AddAuswertungWindow(records);
    records.showDokumentDefinitionen = [](bool administration) { zl24::ShowDokumentDefinitionen(administration); };
    zl24::Tf_start::SetRecordWindows(records);
    zl24::InstallModulRecordHooks();
    zl24::TF_Unfalltarif::Register();
    zl24::TF_HausratTarif::Register();
    zl24::TF_HaftpflichtTarif::Register();

    zl24::TProgramStart program;
    program.CreateModules();
    zl24::Tf_start* mainWindow = program.CreateMainWindow();
    if (!mainWindow)
        return 0;   // ended during the start ("Nein" to the update question, "Beenden")

    if (!qEnvironmentVariableIsEmpty("ZL24_STARTUP_PROBE")) {
        QObject::connect(mainWindow, &zl24::Tf_start::FirstShowDone, mainWindow, [mainWindow] {
            QTimer::singleShot(0, mainWindow, [mainWindow] {
                std::fputs("ZL24_STARTUP_SHOWN\n", stdout);
                std::fflush(stdout);
                mainWindow->close();
            });
        });
    }
    return program.Exec();
}
