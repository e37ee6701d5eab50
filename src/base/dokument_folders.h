#pragma once
// The local folders of the report templates and documents, inside ZL24 of the user's
// documents folder. The template update window (shell/u_updateDokument.h) offers them
// under its own name as well.
#include <QString>

namespace zl24 {

struct TDokumentFolders {
    static QString VorlagenDir(const QString& produkt);   // "RN24", "KX24", "WD24"
    static QString DokumenteDir(const QString& produkt);
    static QString TmpDokumenteDir();
};

}  // namespace zl24
