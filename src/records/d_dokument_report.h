#pragma once
// The report of a document definition: the definition's stored template printed over
// ten named datasets ("frxDBAntrag" ... "frxDBGruppierung", bound by product), the four
// date functions of the templates, the placeholders of output file names and the PDF
// export with its output folders and the password of a mailed copy.
//
// Working files: the PDF is first written into the folder WorkDir() of the program
// (inside ZL24 of the documents folder), never into the documents folder itself, so
// that no file of the user is ever replaced or deleted there.
#include "platform/data/memtable.h"
#include "platform/report/report.h"

#include <QIODevice>
#include <QString>
#include <functional>

class QWidget;

namespace zl24 {

class Tdm_dokument_report {
public:
    Tdm_dokument_report();
    ~Tdm_dokument_report();
    Tdm_dokument_report(const Tdm_dokument_report&) = delete;
    Tdm_dokument_report& operator=(const Tdm_dokument_report&) = delete;

    // Binds the tables in this order: application, benefits or persons, clerk, broker,
    // policy broker, basic settings, accident compensation benefits, risk carrier,
    // deviations, grouping (a null table leaves that dataset as it is); then the ten
    // dataset names are declared in their fixed order and the date functions registered.
    void init(MemTable* antrag, MemTable* leistungen, MemTable* sachbearbeiter, MemTable* makler,
              MemTable* maklerPolicierung, MemTable* grundeinstellungen, MemTable* entschaedigungsLeistungen,
              MemTable* risikotraeger, MemTable* abweichungen, MemTable* gruppierung);

    // Loads the template from the stream (from position 0); throws ReportError for a
    // broken template. True.
    bool SetReportTemplate(QIODevice& stream);
    // Writes the template into the stream and rewinds it. True.
    bool GetReportTemplate(QIODevice& stream);
    // The report designer, modal, on the module's report and datasets.
    void openDesigner(QWidget* parent = nullptr);

    // Prints the report as pFileName (placeholders evaluated, ".pdf" added unless it
    // ends so) into WorkDir() (+ "/" + pUnterpfad), then, with pSaveOutputFiles, copies
    // it into the folders of pPath ("folder", "EMAIL|folder", "POST|folder", separated by
    // ";"). The working file is removed only when every used folder holds its copy.
    // pCreatedFile: the copy in the last used folder, else the working file. False with
    // ErrMsg on any failure (pCreatedFile as far as it got).
    bool CreatePDF(const QString& pFileName, const QString& pPath, bool pOpen, bool pSaveOutputFiles,
                   const QString& pUnterpfad, QString& pCreatedFile);

    // Evaluates the placeholders of a file name: a field of "frxDBAntrag" (its text,
    // made safe for a file name), [YM] as yyyy_mm, names of at most four characters as
    // date patterns of now; longer other names stay. At most 101 passes.
    QString SubstitutePlaceholders(const QString& pText) const;
    // The file name CreatePDF writes for pFileName: ".pdf" added unless present, every
    // character that could leave the folder replaced.
    QString OutputFileName(const QString& pFileName) const;

    // The program's working folder of produced documents ("ZL24/Vertragsdruck").
    static QString WorkDir();
    // Whether an output entry's mark holds for the bound application ("email": its
    // IstPolicenversandPerEmail is 1; "post": it is not; any other mark never holds).
    bool MarkHolds(const QString& mark) const;

    Report report;
    PdfExportOptions frxPDFExport1;
    QString Password;   // user password of the next PDF; empty: none
    QString ErrMsg;     // the last failure of CreatePDF
    // The pause before a file of the same name is removed; tests replace it.
    std::function<void(int ms)> pause;
};

}  // namespace zl24
