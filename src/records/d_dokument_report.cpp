/*
 * Prints a document definition's template to PDF and puts the result where its output entries say.
 * The tables are bound by init and a template is loaded before CreatePDF, which writes one working
 * file and then copies it to the folders that apply. The bound application table serves three
 * uses: report data, field placeholders in file names and the choice between mail and post
 * folders. Without it, names can still take date placeholders, and the post entries apply.
 * Standard exceptions inside CreatePDF end up in ErrMsg, while those of template loading reach the
 * caller.
 */
#include "records/d_dokument_report.h"

#include "platform/format/datetime.h"
#include "platform/format/format.h"
#include "platform/report/report_functions.h"
#include "platform/system/system.h"
#include "platform/widgets/reportdesigner.h"
#include "tariffs/tarif_base.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace zl24 {

namespace {

// The name is a reference, so an entry relies on its rds constant outliving it. The description is
// a UTF-8 literal, which the users of the list decode with fromUtf8 to keep its umlauts.
struct DataSetName {
    const QString& name;
    const char* description;
};

// The ten datasets in the order templates and the designer see them.
const std::vector<DataSetName>& DataSetOrder()
{
    // Built on the first call and then shared. A new or moved entry needs the same change in the
    // bound list of init, which is matched to this one by index.
    static const std::vector<DataSetName> order{
        {rds::Antrag, "Alle Daten des Antrages"},
        {rds::Leistungen, "Alle Leistungsdaten"},
        {rds::Makler, "Alle Daten des Maklers"},
        {rds::MaklerPolicierung, "Alle Daten des Maklers"},
        {rds::Sachbearbeiter, "Alle Daten des Maklers"},
        {rds::Grundeinstellungen, "Alle Grundeinstellungen des Programms"},
        {rds::EntschaedigungsLeistungen, "Die einzelnen Entschädigungsleistungen"},
        {rds::Risikotraeger, "Der Risikoträger des Vertrages"},
        {rds::Abweichungen, "Bemerkungen"},
        {rds::Gruppierung, "Alle Daten des Antrages"},
    };
    return order;
}

// Removes a file of the name in the folder, after the pause; false when it stays.
bool FreeName(const QString& path, const std::function<void(int)>& pause)
{
    // A free name costs no wait: the pause comes only before an actual removal.
    if (!QFileInfo::exists(path))
        return true;
    if (pause)
        pause(50);
    return QFile::remove(path);
}

}  // namespace

Tdm_dokument_report::Tdm_dokument_report()
{
    frxPDFExport1.author = QStringLiteral("Zelvanto24");
    frxPDFExport1.creator = QStringLiteral("Zelvanto24");
    frxPDFExport1.producer = QStringLiteral("Zelvanto24");
    frxPDFExport1.subject = QStringLiteral("Zelvanto - PDF");
    // Without a password: opens freely; printing, copying and annotating, no modifying.
    frxPDFExport1.lockWithoutPassword = true;
    // Declared without tables here, so that the names are already there before init binds the
    // data.
    for (const DataSetName& d : DataSetOrder())
        report.dataSets().add(d.name, QString::fromUtf8(d.description));
    pause = [](int ms) { QThread::msleep(ulong(ms)); };
}

Tdm_dokument_report::~Tdm_dokument_report() = default;

void Tdm_dokument_report::init(MemTable* antrag, MemTable* leistungen, MemTable* sachbearbeiter, MemTable* makler,
                               MemTable* maklerPolicierung, MemTable* grundeinstellungen,
                               MemTable* entschaedigungsLeistungen, MemTable* risikotraeger, MemTable* abweichungen,
                               MemTable* gruppierung)
{
    // Keep what was bound, then declare the names again in their order.
    const ReportDataSets before = report.dataSets();
    // The report's list is cleared below, so a null argument falls back to the table in the copy
    // taken above.
    auto keep = [&](const QString& name, MemTable* given) { return given ? given : before.table(name); };
    // This follows DataSetOrder, not the parameters: makler stands before sachbearbeiter here. The
    // loop below pairs by index alone, so a swap would put a table under another dataset's name.
    const std::vector<std::pair<const QString*, MemTable*>> bound{
        {&rds::Antrag, keep(rds::Antrag, antrag)},
        {&rds::Leistungen, keep(rds::Leistungen, leistungen)},
        {&rds::Makler, keep(rds::Makler, makler)},
        {&rds::MaklerPolicierung, keep(rds::MaklerPolicierung, maklerPolicierung)},
        {&rds::Sachbearbeiter, keep(rds::Sachbearbeiter, sachbearbeiter)},
        {&rds::Grundeinstellungen, keep(rds::Grundeinstellungen, grundeinstellungen)},
        {&rds::EntschaedigungsLeistungen, keep(rds::EntschaedigungsLeistungen, entschaedigungsLeistungen)},
        {&rds::Risikotraeger, keep(rds::Risikotraeger, risikotraeger)},
        {&rds::Abweichungen, keep(rds::Abweichungen, abweichungen)},
        {&rds::Gruppierung, keep(rds::Gruppierung, gruppierung)},
    };
    report.dataSets().clear();
    for (size_t i = 0; i < DataSetOrder().size(); ++i)
        report.dataSets().add(DataSetOrder()[i].name, QString::fromUtf8(DataSetOrder()[i].description), bound[i].second);
    // A repeated init finds the functions in place and does not register them twice.
    if (report.functions().empty())
        RegisterDateFunctions(report);
}

bool Tdm_dokument_report::SetReportTemplate(QIODevice& stream)
{
    report.loadFromStream(stream);
    return true;
}

bool Tdm_dokument_report::GetReportTemplate(QIODevice& stream)
{
    report.saveToStream(stream);
    return true;
}

void Tdm_dokument_report::openDesigner(QWidget* parent)
{
    ReportDesignerDialog designer(report, parent);
    designer.exec();
}

QString Tdm_dokument_report::SubstitutePlaceholders(const QString& pText) const
{
    QString text = pText;
    const MemTable* antrag = report.dataSets().table(rds::Antrag);
    // Taken once, so that several date placeholders in one name agree even when the clock moves on
    // meanwhile.
    const TDateTime now = Now();
    qsizetype p = -1;
    // The fixed number of passes ends the loop whatever the inserted values contain.
    for (int pass = 0; pass < 101; ++pass) {
        qsizetype a = text.indexOf(u'[', p + 1);
        if (a < 0)
            break;
        const qsizetype b = text.indexOf(u'[', a + 1);
        const qsizetype c = text.indexOf(u']', a);
        if (c < 0)
            break;   // an opening bracket without a closing one leaves the text as it is
        // A second opening bracket before the closing one starts the real placeholder: in "[x[ym]"
        // a is 0, b is 2 and c is 5, so "[ym]" is taken and "[x" stays.
        if (b > 0 && b < c)
            a = b;
        const QString token = text.mid(a, c - a + 1);
        const QString name = token.mid(1, token.size() - 2).toLower();
        QString value;
        // A field of the application wins over the date meanings below. Without one, "[yyyy]" has
        // four characters and becomes the year, while a five-letter name such as "[notiz]" is put
        // back unchanged. "Antrag_[ym]" ends in "_05" in May.
        const Field* f = antrag && antrag->active() && !name.isEmpty() ? antrag->findField(name) : nullptr;
        if (f)
            value = SafeFileNamePart(f->asString());
        else if (name == QLatin1String("ym"))
            value = FormatDateTime(QStringLiteral("yyyy_mm"), now);
        else if (name.size() > 4)
            value = token;
        else
            value = SafeFileNamePart(FormatDateTime(name, now));
        // Replaces every occurrence of the token at once, so a repeated placeholder gets the same
        // value throughout.
        text.replace(token, value);
        // The next search starts behind this bracket; otherwise a token that was left as it is
        // would be found again on each pass.
        p = a;
    }
    return text;
}

QString Tdm_dokument_report::OutputFileName(const QString& pFileName) const
{
    // A name that already ends in ".pdf", in upper or lower case, is taken as it stands and its
    // brackets are not evaluated.
    const QString name = pFileName.right(4).toLower() == QLatin1String(".pdf")
                             ? pFileName
                             : SubstitutePlaceholders(pFileName) + QStringLiteral(".pdf");
    // The definition's own text must not leave the folder either.
    return SafeFileNamePart(name);
}

// The mass print keeps its run folders below this one, under "/email", and looks there for
// interrupted runs. A changed path would leave earlier runs unfound.
QString Tdm_dokument_report::WorkDir()
{
    return SystemInfo::Zl24Dir() + QStringLiteral("/Vertragsdruck");
}

bool Tdm_dokument_report::MarkHolds(const QString& mark) const
{
    const QString m = mark.trimmed().toLower();
    const MemTable* antrag = report.dataSets().table(rds::Antrag);
    const Field* f = antrag && antrag->active() ? antrag->findField(QStringLiteral("IstPolicenversandPerEmail")) : nullptr;
    // A missing table, a missing field and a null value all count as no mail dispatch, so "post"
    // holds for them.
    const bool perEmail = f && !f->isNull() && f->asInteger() == 1;
    if (m == QLatin1String("email"))
        return perEmail;
    if (m == QLatin1String("post"))
        return !perEmail;
    return false;
}

bool Tdm_dokument_report::CreatePDF(const QString& pFileName, const QString& pPath, bool pOpen, bool pSaveOutputFiles,
                                    const QString& pUnterpfad, QString& pCreatedFile)
{
    try {
        QString base = WorkDir();
        if (!pUnterpfad.isEmpty())
            base += u'/' + pUnterpfad;
        if (!QDir().mkpath(base))
            throw std::runtime_error(
                QStringLiteral("Der Ordner %1 kann nicht angelegt werden.").arg(QDir::toNativeSeparators(base)).toStdString());
        const QString name = OutputFileName(pFileName);
        // An empty pFileName gets the extension too, so a bare ".pdf" counts as empty.
        if (name.isEmpty() || name == QLatin1String(".pdf"))
            throw std::runtime_error("Der Dateiname des Dokuments ist leer.");
        const QString target = base + u'/' + name;
        if (!FreeName(target, pause))
            throw std::runtime_error(QStringLiteral("Die Datei %1 kann nicht ersetzt werden.")
                                         .arg(QDir::toNativeSeparators(target))
                                         .toStdString());
        // Works on a copy, so that the title, the password and the open flag of this document do
        // not stay in the shared options.
        PdfExportOptions o = frxPDFExport1;
        o.title = name;
        o.openAfterExport = pOpen;
        o.userPassword = Password;
        report.exportPdf(target, o);
        // Set only once the export is done: an earlier failure leaves the caller's value
        // untouched.
        pCreatedFile = target;

        if (pPath.isEmpty() || !pSaveOutputFiles)
            return true;
        bool anyUsed = false;
        QStringList failed;
        // With mail dispatch on, "EMAIL|C:/a;POST|C:/b" copies to C:/a only; an entry without a
        // bar applies in both cases.
        for (const QString& entry : pPath.split(u';')) {
            QString folder = entry;
            const qsizetype bar = entry.indexOf(u'|');
            if (bar >= 0) {
                if (!MarkHolds(entry.left(bar)))
                    continue;
                folder = entry.mid(bar + 1);
            }
            folder = folder.trimmed();
            if (folder.isEmpty() || !QFileInfo(folder).isDir())
                continue;   // a folder that does not exist is skipped without a word
            anyUsed = true;
            const QString copy = QDir(folder).filePath(name);
            // A folder that fails is noted and the others still get their copy; the error is
            // raised after the loop.
            if (!FreeName(copy, pause) || !QFile::copy(target, copy)) {
                failed << QDir::toNativeSeparators(folder);
                continue;
            }
            pCreatedFile = copy;
        }
        if (!failed.isEmpty()) {
            // The working file stays, so that nothing is lost.
            pCreatedFile = target;
            throw std::runtime_error(QStringLiteral("Das Dokument %1 konnte nicht in %2 abgelegt werden; es liegt in %3.")
                                         .arg(name, failed.join(QStringLiteral(", ")), QDir::toNativeSeparators(base))
                                         .toStdString());
        }
        // If no entry applied, the working file is the only result and stays.
        if (anyUsed)
            QFile::remove(target);
        return true;
    } catch (const std::exception& e) {
        // The messages above were thrown as UTF-8 by toStdString, so fromUtf8 restores their
        // umlauts.
        ErrMsg = QStringLiteral("Fehler beim Erzeugen einer Report-PDF: ") + QString::fromUtf8(e.what());
        return false;
    }
}

}  // namespace zl24
