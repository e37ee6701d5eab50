/*
 * Hands the tariff window lambdas that lead to the application search and the picture viewer.
 */
#include "records/modul_hooks.h"

#include "records/u_antrag_search.h"
#include "records/u_showImage.h"
#include "shell/u_modul.h"

namespace zl24 {

void InstallModulRecordHooks()
{
    TModulRecordHooks hooks;
    hooks.selectAntrag = [](TModulTyp modul, int mode, int antragTyp, TAntragQuelle quelle) {
        // The hook carries mode as a plain int; the cast checks nothing, so callers must pass a
        // TAntragSearchMode value.
        return SelectAntrag(modul, TAntragSearchMode(mode), antragTyp, quelle);
    };
    hooks.selectAntragFromDataSet = [](TModulTyp modul, MemTable& rows) {
        return SelectAntragFromDataSet(modul, rows);
    };
    hooks.showImage = [](QWidget* owner, int typ) {
        Tf_showImage dialog(owner);
        dialog.typ(typ);
        dialog.exec();
    };
    TF_Modul::SetRecordHooks(hooks);
}

}  // namespace zl24
