#pragma once
// Steps that the three tariff windows share when they print and transmit an
// application, whatever the product: the wait message for the length of a scope, the
// document names reduced to one safe file name, the PDF export of a template with title,
// subject and password, and the transmission to the server that takes a new record back
// when the application did not reach its end (no document, mail not sent).
#include <QHash>
#include <QString>
#include <functional>

class QObject;
class QTabWidget;
class QWidget;

namespace zl24 {

class DbDataSource;
class MemTable;
class Report;
class Tdm_start;
struct PdfExportOptions;

// Shows the main window's wait message while it lives (through the start module's hook;
// nothing without a start module or hook). hide() ends it early, change() replaces the text.
class WaitMessageScope {
public:
    explicit WaitMessageScope(const QString& text, Tdm_start* start = nullptr);
    ~WaitMessageScope();
    WaitMessageScope(const WaitMessageScope&) = delete;
    WaitMessageScope& operator=(const WaitMessageScope&) = delete;

    void change(const QString& text);
    void hide();

private:
    Tdm_start* m_start = nullptr;
    bool m_shown = false;
};

// ---------------------------------------------------------------------------------------
// The window

// A data source on table, named name, owned by owner and noted in sources under its name
// (where the window's forms find it by their dataSource property).
DbDataSource* AddDataSource(QHash<QString, DbDataSource*>& sources, QObject* owner, const QString& name, MemTable* table);

// Only the reasons of issue the product shows: the start module's list filtered on its
// column "sichtbar_<produkt>" (when the list has that column; nothing without a start module).
void FilterAusfertigungsgruende(Tdm_start* start, const QString& produkt);

// A tariff window just placed into the main window's MDI frame gets a frame without
// title-bar buttons; call from the window's ParentChange event.
void FrameOhneTitelknoepfe(QWidget* window);

// The form properties that the binder leaves to the window: items of radio groups and
// combo boxes, lookup lists (found in sources; an unknown list is noted in problems), edit
// masks and the values of check boxes.
void ApplyFormProperties(QWidget* form, const QHash<QString, DbDataSource*>& sources, QStringList& problems);

// ---------------------------------------------------------------------------------------
// Page control

// A page control repaints itself whole, with every page control shown on it, whenever a
// layout below it asks for a new layout (an amount label on a page that got a longer
// text), even when neither its size nor the place of its tabs and pages changed. From
// this call on it still lays itself out then, but repaints itself whole only when one of
// them changed; the controls that changed repaint themselves.
void RepaintPageControlOnlyWhenMoved(QTabWidget* pages);

// ---------------------------------------------------------------------------------------
// Documents

// A document's file name made of record data: one file-name component, never a folder
// or a way out of one (separators and characters Windows refuses become "_", a name of
// dots alone or an empty one becomes "_").
QString SafeDokumentName(const QString& name);

// The full path of the template name in folder; throws std::runtime_error naming the
// template when there is no such file.
QString PdfVorlagePfad(const QString& folder, const QString& name);

// Where a document named name (reduced by SafeDokumentName) is written in folder: an
// older file of that name is deleted after a short pause (pause(ms), nothing when
// empty); when it cannot be deleted (open in a viewer), the name ends in "_1.pdf"
// instead of ".pdf".
QString PdfAusgabePfad(const QString& folder, const QString& name, const std::function<void(int ms)>& pause = {});

// One PDF document: the template, the file, title and subject, and the password (empty:
// unprotected; printing, copying and annotating allowed. Otherwise needed to open it,
// and printing is the only permission).
struct PdfDokument {
    QString vorlage;   // full path of the template
    QString datei;     // full path of the PDF
    QString titel;
    QString betreff;
    QString passwort;
    bool oeffnen = false;   // open it with the desktop's viewer afterwards
};

// Loads the template into report and exports it with the window's PDF defaults and the
// document's own title, subject, password and opening. Throws ReportError.
void ExportPdfDokument(Report& report, const PdfExportOptions& defaults, const PdfDokument& dokument);

// ---------------------------------------------------------------------------------------
// Transmission

// One transmission of a new server record ("Antrag übermitteln"): the product's three
// steps. senden sends the application with the client code and gives the new id (0 when
// the server refused it; the module has shown why); dokument creates the application's
// PDF for that id (empty when none was made; the step has said why); email shows the
// mail window for id and document and is true only when the mail was sent.
struct AntragUebermittlung {
    std::function<qint64(const QString& clientCode)> senden;
    std::function<QString(qint64 id)> dokument;
    std::function<bool(qint64 id, const QString& dokument)> email;
    // Every transmission makes a record of its own: when set, a failed document or mail
    // also deletes the record of a repeat transmission, and the id returns to idVorher.
    bool wiederholungZuruecknehmen = false;
};

struct UebermittlungsErgebnis {
    enum Stufe { Abgelehnt, OhneDokument, EmailNichtGesendet, Gesendet };
    Stufe stufe = Abgelehnt;
    qint64 id = 0;           // the application's id afterwards
    bool geloescht = false;  // the new record was deleted again
};

// Draws a client code, sends, makes the document and shows the mail. When the document
// or the mail fails for an application that had no id before (idVorher 0), the new
// record is deleted on the server with the same client code and the id becomes 0; with
// an id before nothing is deleted. A delete that fails is shown.
UebermittlungsErgebnis AntragUebermitteln(Tdm_start& start, qint64 idVorher, const AntragUebermittlung& schritte);

}  // namespace zl24
