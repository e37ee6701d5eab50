#include "platform/widgets/application.h"

#include "platform/system/system.h"

#include <QApplication>
#include <QWidget>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <QtGlobal>

namespace zl24 {

QTranslator* InstallQtGermanTranslations()
{
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    return translator;
}

QTranslator* SetUpApplication(const QString& name)
{
    QCoreApplication::setApplicationName(name);
    // A failed opening of a document is not told over a dialog that opened since.
    Shell::setModalProbe([]() -> QObject* { return QApplication::activeModalWidget(); });
    QTranslator* translator = InstallQtGermanTranslations();
    if (!translator)
        qWarning("Die deutschen Texte von Qt (qtbase_de.qm) sind nicht installiert; die Dialoge von Qt bleiben englisch.");
    return translator;
}

}  // namespace zl24
