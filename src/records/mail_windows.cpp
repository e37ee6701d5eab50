/*
 * Fills the main window's mail hooks with lambdas that open the mail history, the definitions and
 * the PDF designer.
 */
#include "records/mail_windows.h"

#include "records/d_email_report.h"
#include "records/u_emaildefinition.h"
#include "records/u_emailuebersicht.h"

namespace zl24 {

void AddMailWindows(Tf_start::RecordWindows& windows)
{
    // f_start is read when the hook runs, not when it is installed here.
    windows.showEmailUebersicht = [](qint64 antragID) { ShowEmailUebersicht(antragID, f_start); };
    windows.showEmailDefinitionen = [] { ShowEmailDefinitionen(); };
    windows.showEmailBestaetigungDesigner = [](TModulTyp typ) {
        Tdm_email_report report;
        report.init(QStringLiteral("empfaenger@beispiel.de"), QStringLiteral("Betreff der Email"), typ,
                    QStringLiteral("Eingangsbestätigung"));
        report.openDesigner(f_start);
    };
}

}  // namespace zl24
