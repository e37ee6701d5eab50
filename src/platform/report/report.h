#pragma once
// The report: a template (loaded from a file or a stream, saved to a stream), the
// named datasets it prints, the template functions answered through one callback,
// and the way to a prepared report and a PDF file.
//
//   Report r;
//   r.setDataSets(&startModule.reportDataSets);      // or r.dataSets().bind(...)
//   RegisterDateFunctions(r);
//   r.loadFromFile(templatePath);
//   PdfExportOptions o; o.title = ...; o.userPassword = ...;
//   r.exportPdf(outputPath, o);                        // throws ReportError
#include "platform/report/report_datasets.h"
#include "platform/report/report_pdf.h"
#include "platform/report/report_render.h"
#include "platform/report/report_template.h"
#include "platform/report/report_value.h"

#include <QIODevice>
#include <QString>
#include <functional>
#include <memory>

namespace zl24 {

struct ReportFunctionInfo {
    QString name;          // as called in templates, matched without regard to case
    QString declaration;   // "function AddYear(date: TDateTime; count: integer): TDateTime"
    QString category;      // "Datum/Zeit"
    QString description;
};

// Answers a template function: true with the result when it knows the name.
using ReportUserFunction = std::function<bool(const QString& name, const ReportValueList& args, ReportValue& result)>;

class Report {
public:
    Report();
    ~Report();
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    // Templates. Loading replaces the current template only when the new one is valid.
    void loadFromFile(const QString& fileName);   // throws ReportError
    void loadFromStream(QIODevice& device);       // reads from position 0; throws ReportError
    void loadFromBytes(const QByteArray& xml);    // throws ReportError
    void saveToStream(QIODevice& device) const;   // writes the XML and rewinds the device
    QByteArray saveToBytes() const;
    void saveToFile(const QString& fileName) const;   // atomically; throws ReportError
    void clear();                                 // an empty report, no file
    // The file the template came from (empty when it came from a stream or is new).
    QString fileName() const { return m_fileName; }
    void setFileName(const QString& fileName) { m_fileName = fileName; }

    const ReportTemplate& reportTemplate() const { return m_template; }
    // Replaces the template after validating it; throws ReportError.
    void setReportTemplate(const ReportTemplate& t);

    // Datasets: the report's own registry unless an outside one is set (not owned).
    ReportDataSets& dataSets() { return m_external ? *m_external : m_ownDataSets; }
    const ReportDataSets& dataSets() const { return m_external ? *m_external : m_ownDataSets; }
    void setDataSets(ReportDataSets* dataSets) { m_external = dataSets; }

    // Template functions: declarations for the designer, and the one callback.
    void addFunction(const QString& declaration, const QString& category, const QString& description = QString());
    const std::vector<ReportFunctionInfo>& functions() const { return m_functions; }
    void setUserFunction(ReportUserFunction handler) { m_userFunction = std::move(handler); }
    const ReportUserFunction& userFunction() const { return m_userFunction; }

    // Runs the template against the datasets. Throws ReportError naming the object.
    PreparedReport prepare() const;
    // prepare() and WritePdf(); throws ReportError.
    void exportPdf(const QString& fileName, const PdfExportOptions& options) const;

private:
    ReportTemplate m_template;
    QString m_fileName;
    ReportDataSets m_ownDataSets;
    ReportDataSets* m_external = nullptr;
    std::vector<ReportFunctionInfo> m_functions;
    ReportUserFunction m_userFunction;
};

// Prepares a template without a Report object (the designer's live preview).
PreparedReport PrepareReport(const ReportTemplate& t, const ReportDataSets& dataSets,
                             const std::vector<ReportFunctionInfo>& functions, const ReportUserFunction& userFunction);

}  // namespace zl24
