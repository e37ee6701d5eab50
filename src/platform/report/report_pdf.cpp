#include "platform/report/report_pdf.h"

#include "platform/report/report_render.h"
#include "platform/report/report_value.h"
#include "platform/system/system.h"

#include <QBuffer>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

namespace zl24 {

namespace {

constexpr int kPdfResolution = 1200;

QPageLayout layoutFor(const PreparedPage& page)
{
    // The page size is given as printed; the layout wants the paper upright plus the orientation.
    const double w = page.size.width(), h = page.size.height();
    if (page.landscape)
        return QPageLayout(QPageSize(QSizeF(h, w), QPageSize::Millimeter), QPageLayout::Landscape, QMarginsF());
    return QPageLayout(QPageSize(QSizeF(w, h), QPageSize::Millimeter), QPageLayout::Portrait, QMarginsF());
}

QByteArray drawPdf(const PreparedReport& report, const PdfExportOptions& options)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(kPdfResolution);
        writer.setPdfVersion(QPagedPaintDevice::PdfVersion_1_6);
        writer.setTitle(options.title);
        writer.setCreator(options.creator);
        if (report.pages.empty()) {
            writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
        } else {
            writer.setPageLayout(layoutFor(report.pages.front()));
        }
        QPainter painter;
        if (!painter.begin(&writer))
            throw ReportError(QStringLiteral("Der PDF-Schreiber konnte nicht gestartet werden"));
        const double dpmm = kPdfResolution / 25.4;
        for (int i = 0; i < report.pageCount(); ++i) {
            if (i > 0) {
                writer.setPageLayout(layoutFor(report.pages[size_t(i)]));
                writer.newPage();
            }
            report.paintPage(i, painter, dpmm);
        }
        painter.end();
    }
    buffer.close();
    return out;
}

QPDFObjectHandle pdfText(const QString& s)
{
    return QPDFObjectHandle::newUnicodeString(s.toStdString());
}

std::string randomOwnerPassword()
{
    // The owner password is never stored: nobody gets more than the user password allows.
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(bytes.data()),
                                         reinterpret_cast<quint32*>(bytes.data() + bytes.size()));
    return bytes.toHex().toStdString();
}

QByteArray finishPdf(const QByteArray& drawn, const PdfExportOptions& options)
{
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("report.pdf", drawn.constData(), size_t(drawn.size()));
    QPDFObjectHandle trailer = pdf.getTrailer();
    QPDFObjectHandle info = trailer.getKey("/Info");
    if (!info.isDictionary()) {
        info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        trailer.replaceKey("/Info", info);
    }
    auto setInfo = [&](const char* key, const QString& value) {
        if (value.isEmpty())
            info.removeKey(key);
        else
            info.replaceKey(key, pdfText(value));
    };
    setInfo("/Title", options.title);
    setInfo("/Author", options.author);
    setInfo("/Subject", options.subject);
    setInfo("/Creator", options.creator);
    if (!options.producer.isEmpty())
        info.replaceKey("/Producer", pdfText(options.producer));
    // The writer's XMP packet repeats only part of this information; the document
    // information dictionary is the one source.
    QPDFObjectHandle root = pdf.getRoot();
    if (root.hasKey("/Metadata"))
        root.removeKey("/Metadata");

    QPDFWriter w(pdf);
    w.setOutputMemory();
    w.setMinimumPDFVersion("1.7");
    if (!options.userPassword.isEmpty()) {
        const QByteArray user = PdfPasswordBytes(options.userPassword);
        const std::string owner = randomOwnerPassword();
        w.setR6EncryptionParameters(user.constData(), owner.c_str(),
                                    /*accessibility*/ false, /*extract*/ false, /*assemble*/ false,
                                    /*annotate and forms*/ false, /*form filling*/ false, /*modify other*/ false,
                                    qpdf_r3p_full, /*encrypt metadata*/ true);
    } else if (options.lockWithoutPassword) {
        // Empty passwords: nothing to type, the permissions are what a reader enforces.
        w.setR6EncryptionParameters("", "",
                                    /*accessibility*/ true, /*extract*/ true, /*assemble*/ false,
                                    /*annotate and forms*/ true, /*form filling*/ true, /*modify other*/ false,
                                    qpdf_r3p_full, /*encrypt metadata*/ true);
    }
    w.write();
    std::shared_ptr<Buffer> result = w.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(result->getBuffer()), qsizetype(result->getSize()));
}

}  // namespace

QByteArray PdfPasswordBytes(const QString& password)
{
    // AES-256 (revision 6) compares the UTF-8 bytes of the password, as every
    // reader sends them; for the digits of a birth date or postcode these are the
    // same bytes as in the Windows code page.
    return password.toUtf8();
}

void WritePdf(const PreparedReport& report, const QString& fileName, const PdfExportOptions& options)
{
    QByteArray pdf;
    try {
        pdf = finishPdf(drawPdf(report, options), options);
    } catch (const ReportError&) {
        throw;
    } catch (const std::exception& e) {
        throw ReportError(QStringLiteral("Die PDF-Datei '%1' konnte nicht erzeugt werden: %2")
                              .arg(QFileInfo(fileName).fileName(), QString::fromLocal8Bit(e.what())));
    }
    QString reason;
    if (!WriteWholeFile(fileName, pdf, reason))
        throw ReportError(QStringLiteral("Die PDF-Datei '%1' konnte nicht geschrieben werden: %2").arg(fileName, reason));
    if (options.openAfterExport)
        Shell::OpenFile(fileName);
}

}  // namespace zl24
