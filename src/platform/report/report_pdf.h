#pragma once
// PDF export of a prepared report: Qt's PDF writer draws the pages with embedded
// fonts; libqpdf then writes the document information, PDF version 1.7 and, for a
// protected document, AES-256 encryption that allows printing only; a document without
// password can be encrypted with empty passwords so that it opens freely but refuses
// modification. The file is
// written beside its target and renamed over it, so a failed export never leaves a
// half-written PDF under the target name.
#include <QByteArray>
#include <QString>

namespace zl24 {

class PreparedReport;

struct PdfExportOptions {
    QString title;
    QString author;
    QString subject;
    QString creator;
    QString producer;        // empty: the PDF writer's own
    // Non-empty: the document needs this password to open and allows printing only.
    // Empty: see lockWithoutPassword.
    QString userPassword;
    // Only without a user password: true encrypts with empty user and owner passwords,
    // so that every reader opens the document without asking, with printing, copying
    // and annotating allowed and modifying not; false writes it unencrypted.
    bool lockWithoutPassword = false;
    bool openAfterExport = false;   // open with the desktop's viewer afterwards
};

// Throws ReportError ("Die PDF-Datei ... konnte nicht geschrieben werden: ...").
void WritePdf(const PreparedReport& report, const QString& fileName, const PdfExportOptions& options);

// The password bytes that the encryption uses for a password text.
QByteArray PdfPasswordBytes(const QString& password);

}  // namespace zl24
