#pragma once
// Files around a tariff window test: the report templates put into the window's Vorlagen
// folder as the template update puts them there, and the files the program opens with the
// desktop recorded instead of opened.
#include "platform/system/system.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

namespace zl24::test {

inline QStringList& OpenedFiles()
{
    static QStringList files;
    return files;
}

// From now on the files the program opens are noted in OpenedFiles() (emptied here).
inline void RecordOpenedFiles()
{
    OpenedFiles().clear();
    Shell::setOpener([](const QString& target) {
        OpenedFiles() << target;
        return true;
    });
}

// The template "Vorlage_<art>_<produkt>.fr3" of the source tree copied into folder,
// replacing one there; false when it could not be copied.
inline bool InstallTarifVorlage(const QString& folder, const QString& art, const QString& produkt)
{
    const QString name = QStringLiteral("Vorlage_%1_%2.fr3").arg(art, produkt);
    const QString target = folder + u'/' + name;
    QFile::remove(target);
    return QFile::copy(QStringLiteral(ZL24_SOURCE_DIR "/data/templates/") + name, target);
}

// The four templates of the product (offer, application, letter, policy) copied into
// folder, which is made when missing; false when one could not be copied.
inline bool InstallTarifVorlagen(const QString& folder, const QString& produkt)
{
    QDir().mkpath(folder);
    for (const char* art : {"Angebot", "Antrag", "Begleitschein", "Police"})
        if (!InstallTarifVorlage(folder, QString::fromLatin1(art), produkt))
            return false;
    return true;
}

// The demo IBAN of the pool (a valid German IBAN of the reference server's bank list).
inline const QString kDemoIban = QStringLiteral("DE02120300000000202051");

}  // namespace zl24::test
