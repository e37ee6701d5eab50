#pragma once
// The confirmation PDF of a sent mail (receipt or acceptance): one row of mail data
// bound as the report dataset "frxEmailData", printed with the household product's
// template "Vorlage_Email_Bestaetigung.fr3" into the household documents folder.
#include "base/d_start.h"
#include "platform/data/memtable.h"
#include "platform/report/report.h"

#include <QString>
#include <functional>

class QWidget;

namespace zl24 {

class Tdm_email_report {
public:
    Tdm_email_report();
    ~Tdm_email_report();
    Tdm_email_report(const Tdm_email_report&) = delete;
    Tdm_email_report& operator=(const Tdm_email_report&) = delete;

    // The one row: Datum (now), Empfaenger, Betreff, Sparte (the product's name),
    // Email_Typ.
    void init(const QString& pEmpfaenger, const QString& pBetreff, TModulTyp Typ, const QString& pEmailTyp);
    // Prints the template into the documents folder under pFileName (opened afterwards
    // with pOpen). The full path of the PDF, or empty when none was made: no template
    // (silently) or an error (kept in ErrMsg).
    QString CreatePDF(const QString& pFileName, bool pOpen);
    // The report designer, modal, on the module's report.
    void openDesigner(QWidget* parent = nullptr);

    static QString TemplateFile();
    static QString ProductName(TModulTyp typ);

    MemTable vt_data{QStringLiteral("vt_data")};
    Report frxReport;
    QString ErrMsg;
    // The pause before an existing PDF of the same name is deleted; tests replace it.
    std::function<void(int ms)> pause;
};

}  // namespace zl24
