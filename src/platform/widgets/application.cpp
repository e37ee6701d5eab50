#include "platform/widgets/application.h"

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
    QTranslator* translator = InstallQtGermanTranslations();
    if (!translator)
        qWarning("Die deutschen Texte von Qt (qtbase_de.qm) sind nicht installiert; die Dialoge von Qt bleiben englisch.");
    return translator;
}

}  // namespace zl24
