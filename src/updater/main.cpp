// The updater: waits until the main program has ended, puts the files of the user's
// update staging folder in place of the program's files and starts the program again.
#include "platform/system/messages.h"
#include "platform/system/system.h"
#include "updater/message_box.h"
#include "updater/u_form2.h"
#include "updater/updater_core.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("updater"));

    zl24::updater::MessageBoxPresenter presenter;
    zl24::Messages::setPresenter(&presenter);

    zl24::updater::UpdaterCore core(QCoreApplication::applicationDirPath(), zl24::SystemInfo::DocumentsDir());
    if (!core.Start()) {
        zl24::Messages::setPresenter(nullptr);
        return 0;
    }

    int rc = 0;
    {
        zl24::updater::TForm2 form(&core);
        QObject::connect(&form, &zl24::updater::TForm2::finished, &app, &QCoreApplication::quit);
        form.show();
        form.StartTimer();
        rc = QApplication::exec();
    }
    zl24::Messages::setPresenter(nullptr);
    return rc;
}
