/*
 * Joins the paths as plain text; no folder is created or checked here, and the product name goes
 * in unchanged, so "RN24" ends in ZL24/RN24/Vorlagen.
 */
#include "base/dokument_folders.h"

#include "platform/system/system.h"

namespace zl24 {

QString TDokumentFolders::VorlagenDir(const QString& produkt)
{
    return SystemInfo::DocumentsDir() + QStringLiteral("/ZL24/") + produkt + QStringLiteral("/Vorlagen");
}

QString TDokumentFolders::DokumenteDir(const QString& produkt)
{
    return SystemInfo::DocumentsDir() + QStringLiteral("/ZL24/") + produkt + QStringLiteral("/Dokumente");
}

QString TDokumentFolders::TmpDokumenteDir()
{
    return SystemInfo::DocumentsDir() + QStringLiteral("/ZL24/TMP_DOKUMENTE");
}

}  // namespace zl24
