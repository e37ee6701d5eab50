#pragma once
// Free helper routines that nearly every unit uses: row copies between in-memory
// tables and from table files, the current record as a JSON object for the
// application server, mail text to HTML, the message dialog with own button
// captions, the PDF download and the plain HTTPS request, the paths of the local
// person files and a few small helpers. None of them keeps state between calls.
// The info texts for an editor window are in shell/u_infotext.h.
//
// RoundCommercial, IsNumeric, MonthsBetween and GetMonthsBetween live in the format
// layer (platform/format) and are available through this header as they are.
#include "platform/data/memtable.h"
#include "platform/format/datetime.h"
#include "platform/format/format.h"
#include "platform/system/messages.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace zl24 {

// Selects the local person file.
enum TBeraterdaten { bMaklerdaten = 0, bSachbearbeiter = 1 };

// Mail text to HTML: every line feed a "<br/>" (closedBreak) or "<br>", carriage returns
// kept, the whole wrapped in one Segoe UI 11pt font element. The text is taken as HTML:
// markup of a mail definition stays markup, so a value from outside that goes into a body
// is escaped where it is put in (toHtmlEscaped).
QString TextToHtml(const QString& text, bool closedBreak);

// The standard message dialog whose buttons carry the given captions: the first
// caption goes to the first button of the set (for yes/no: the yes button).
MsgButton MessageDlgWithCaptions(const QString& message, MsgType type, const MsgButtons& buttons,
                                 const QStringList& captions);

// Copies the editable values of the source's current record into the target's current
// record (the caller has the target in edit or insert state and posts it): data fields
// that are not read-only, not excluded (names without regard to case), that the target
// has, and whose value is not null. Errors of the target reach the caller. Always true.
bool CopyEditableFields(const MemTable& source, MemTable& target, const QStringList& excludedFields);

// Downloads a PDF document over HTTPS into ZL24/TMP_DOKUMENTE of the documents folder
// and opens it with the desktop when open is set. The file name is the last segment of
// the address, reduced to one safe name; only a name ending in ".pdf" and content
// starting with "%PDF-" are accepted. Returns the full path, or empty after showing
// the error.
QString DownloadPdf(const QString& url, bool open);

// The current record as name/value pairs in field order: every field (stored,
// calculated, lookup), null as JSON null, Booleans as true/false, everything else as
// its plain text in German format (decimal comma, 15 significant digits,
// "dd.mm.yyyy" plus " hh:nn:ss" when not midnight), whatever the machine's locale.
QList<QPair<QString, QJsonValue>> DataSetRecordToJsonPairs(const MemTable& table);
// Adds those pairs to the object (errors of the table reach the caller).
void DataSetRecordToJson(const MemTable& table, QJsonObject& object);

// Replaces the table's rows by those of the table file. True when the file does not
// exist (the table keeps its rows), else false; a file without rows leaves the table
// as it is. Errors are shown ("Fehler beim Laden: ...") and give false; a file with
// more than maxRows rows is such an error (ReadTableFile).
bool LoadVirtualTableFromFile(MemTable& table, const QString& fileName, quint64 maxRows = ~quint64(0));

// The rows of a table read from a table file into the table: when the file holds rows,
// the table is emptied and each row appended with every data field that both have
// (matched by name without regard to case) and posted, so that the field rules run;
// fields the file lacks stay empty, fields the table lacks are left. A file without
// rows leaves the table as it is. Controls are off meanwhile; an error cancels the row
// being appended and reaches the caller.
void CopyTableFileRows(MemTable& table, MemTable& file);

// Copies the source rows into the target field by field by name, replacing all rows
// (replace) or merging every source row into the target's first row. Field events of
// the target run. Never raises: errors are shown.
void CopyDataSetRows(MemTable& target, MemTable& source, bool replace);

// Appends the rows of source to target, field by field by name (a fill: no events, no
// change log); fields the source lacks stay null. A target without fields takes the
// source's structure first.
void AppendDataSetRows(MemTable& target, MemTable& source);

// Full path of the local person file in ZL24 of the documents folder.
QString GetBeraterdatenFile(TBeraterdaten which);

// Sort comparison for items "<integer>=<text>": compares the integers; -1, 0 or 1.
// Throws ConvertError when the text before the first "=" is not an integer.
int CompareNumericKeys(const QStringList& list, int index1, int index2);

// Plain HTTPS GET without cache; the body as UTF-8 text. Throws NetError
// "Cannot open URL <url>" when the request fails or the server answers an error status.
QString ReadUrl(const QString& url);

}  // namespace zl24
