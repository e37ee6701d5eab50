/*
 * Produces the confirmation PDF of a mail from a single row of data. The row is filled by init and
 * must be in place before CreatePDF, which loads the template file and exports the report over
 * that row. Template and output both come from the KX24 folders, whichever product the mail
 * belongs to; the product only shows as text in the row.
 */
#include "records/d_email_report.h"

#include "shell/u_updateDokument.h"
#include "platform/format/datetime.h"
#include "platform/widgets/reportdesigner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace zl24 {

Tdm_email_report::Tdm_email_report()
{
    vt_data.addField(QStringLiteral("Datum"), FieldType::DateTime);
    vt_data.addField(QStringLiteral("Empfaenger"), FieldType::String, 250);
    vt_data.addField(QStringLiteral("Betreff"), FieldType::String, 200);
    vt_data.addField(QStringLiteral("Sparte"), FieldType::String, 200);
    vt_data.addField(QStringLiteral("Email_Typ"), FieldType::String, 200);
    vt_data.cachedUpdates = false;
    // The report holds the address of vt_data. The table is declared before frxReport in the
    // class, so it is destroyed after it.
    frxReport.dataSets().add(rds::EmailData, QStringLiteral("Alle Daten des Antrages"), &vt_data);
    pause = [](int ms) { QThread::msleep(ulong(ms)); };
}

Tdm_email_report::~Tdm_email_report()
{
    if (vt_data.active()) {
        vt_data.emptyTable();
        vt_data.close();
    }
}

QString Tdm_email_report::TemplateFile()
{
    return QDir(Tf_DokumentUpdate::VorlagenDir(QStringLiteral("KX24")))
        .filePath(QStringLiteral("Vorlage_Email_Bestaetigung.fr3"));
}

// Without a default branch the compiler can warn when a product is added to the enum; a value
// outside the three gives an empty text.
QString Tdm_email_report::ProductName(TModulTyp typ)
{
    switch (typ) {
    case mtRN24: return QStringLiteral("Rondavia24");
    case mtKX24: return QStringLiteral("Kexomar24");
    case mtWD24: return QStringLiteral("Wendorak24");
    }
    return QString();
}

void Tdm_email_report::init(const QString& pEmpfaenger, const QString& pBetreff, TModulTyp Typ, const QString& pEmailTyp)
{
    // Reopening and emptying first means that a second call replaces the row instead of adding
    // another.
    vt_data.close();
    vt_data.open();
    vt_data.emptyTable();
    vt_data.append();
    vt_data[QStringLiteral("Datum")].setAsDateTime(Now());
    vt_data[QStringLiteral("Empfaenger")].setAsString(pEmpfaenger);
    vt_data[QStringLiteral("Betreff")].setAsString(pBetreff);
    vt_data[QStringLiteral("Sparte")].setAsString(ProductName(Typ));
    vt_data[QStringLiteral("Email_Typ")].setAsString(pEmailTyp);
    vt_data.post();
}

QString Tdm_email_report::CreatePDF(const QString& pFileName, bool pOpen)
{
    const QString templateFile = TemplateFile();
    // Checked before anything is touched, so a missing template leaves an existing PDF in place.
    if (!QFileInfo(templateFile).isFile())
        return QString();
    try {
        const QString dir = Tf_DokumentUpdate::DokumenteDir(QStringLiteral("KX24"));
        QDir().mkpath(dir);
        const QString target = QDir(dir).filePath(pFileName);
        if (QFileInfo::exists(target)) {
            // The wait applies only when a file is in the way; an empty pause function skips it.
            if (pause)
                pause(1000);
            QFile::remove(target);
        }
        // Loaded anew for each PDF, so a changed template file takes effect at the next call.
        frxReport.loadFromFile(templateFile);
        PdfExportOptions o;
        o.title = QStringLiteral("Zelvanto24");
        o.author = QStringLiteral("Zelvanto24");
        o.creator = QStringLiteral("Zelvanto24");
        o.producer = QStringLiteral("Zelvanto24");
        o.subject = QStringLiteral("Zelvanto - PDF");
        o.lockWithoutPassword = true;   // print, copy and annotate; no modifying
        o.openAfterExport = pOpen;
        frxReport.exportPdf(target, o);
        return target;
    } catch (const std::exception& e) {
        ErrMsg = QStringLiteral("Fehler beim Erzeugen der Email-PDF: ") + QString::fromUtf8(e.what());
        return QString();
    }
}

// Works on the report in memory; the next CreatePDF loads the template file over it.
void Tdm_email_report::openDesigner(QWidget* parent)
{
    ReportDesignerDialog designer(frxReport, parent);
    designer.exec();
}

}  // namespace zl24
