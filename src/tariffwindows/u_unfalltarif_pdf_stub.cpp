/*
 * Supplies a PDF generation that ignores its arguments and returns a null string.
 */
#include "tariffwindows/u_unfalltarif.h"
namespace zl24 {
QString TF_Unfalltarif::GeneratePdf(TDruckTyp, bool, bool, const QString&, const QString&) { return QString(); }
}
