#pragma once
// Local offer files of the three tariff windows: an offer is a pair of table files in
// ZL24/Angebote of the documents folder (the application record and the product's
// second table), and a broker file of the same name beside them is read, never written.
//
//   product    application  second table              broker file
//   accident   .RNF         .RNP (insured persons)    .RNM
//   household  .KXA         .KXL (benefits)           .KXM
//   liability  .WDA         .WDL (benefits)           .WDM
//
// The files are table files (platform/data/tablefile.h, docs/table-file-format.md); no
// other format is read. Opening reads and checks every file of the offer before the
// window is touched, so a damaged, truncated, foreign or newer file is refused with its
// message and the window keeps its application. Saving writes both files completely
// before either replaces an old one; a failure keeps the old pair. The pair changes as
// one: a save stopped at any point (a kill, a power cut of the program) leaves what the
// next save or opening of that offer completes or undoes, so that it opens as the old
// pair or the new pair, never as a mix; its leftovers are removed then. A save and an
// opening hold the offer's lock (an advisory lock on a hidden file beside it, released by
// the system when its process ends, also by a kill): another program that opens or saves
// the same offer meanwhile (a second window, another PC on a shared folder) waits for
// it, and only a save that no process holds any more is completed or undone. Every
// account that may write the folder can take the lock. Where no lock can be had, a save
// fails and an opening moves or removes nothing and shows a pair only when it is whole.
//
// How a window opens an offer (LadeAngebot): it fills an AngebotLaden with its tables,
// its module's flags and its own steps; the frame asks for the file when none is given,
// reads and checks, runs the window's new-application reset, copies the rows with
// IsCalculateValues off and IsLoading on, runs the window's after-read step, corrects a
// past contract start, runs the window's after-load step, releases the user's locks of
// the product in policy mode and runs the window's last step. The household and liability
// windows use LadeKXWDAngebot and SpeichereKXWDAngebot, which fill the frame from their
// module.
#include "base/d_start.h"
#include "platform/data/memtable.h"
#include "platform/format/datetime.h"

#include <QString>
#include <functional>
#include <memory>

class QWidget;

namespace zl24 {

class TKXWDTarifBase;

// The extensions of one product's offer files (upper case, without the dot).
struct AngebotEndungen {
    QString antrag;
    QString zweit;
    QString makler;
};
const AngebotEndungen& AngebotEndungenVon(TModulTyp typ);

// ZL24/Angebote in the documents folder (created when missing).
QString AngebotOrdner();

// The file of the offer whose application file is antragDatei with another extension:
// same folder and name, the extension in the case the application file's extension has
// (all lower case stays lower case).
QString AngebotDatei(const QString& antragDatei, const QString& endung);
// The existing file of that offer with the extension in any case; empty when there is none.
QString VorhandeneAngebotDatei(const QString& antragDatei, const QString& endung);

// ---------------------------------------------------------------------------------------
// Dialogs

// What a window asks the user for.
struct AngebotDialog {
    bool speichern = false;   // save dialog (else open dialog)
    QString ordner;           // the start folder
    QString filter;           // e.g. "*.RNF"
    QString endung;           // default extension, e.g. "RNF"
    QString vorschlag;        // proposed file name (save dialog)
};
// Gives the chosen file, empty when cancelled.
using AngebotDialogFunktion = std::function<QString(QWidget* parent, const AngebotDialog& dialog)>;
// Installs the dialog (tests); an empty function restores the file dialog.
void SetAngebotDialog(AngebotDialogFunktion dialog);
// Asks with the product's dialog over the offer folder.
QString FrageAngebotDatei(QWidget* parent, TModulTyp typ, bool speichern, const QString& vorschlag = QString());

// ---------------------------------------------------------------------------------------
// Files

// The tables of an offer as read from its files, each in its file's own structure;
// null when that file does not exist.
struct AngebotInhalt {
    std::unique_ptr<MemTable> antrag;
    std::unique_ptr<MemTable> zweit;
    std::unique_ptr<MemTable> makler;
};

// The most insured persons an accident offer's second file may hold.
inline constexpr quint64 kAngebotMaxPersonen = 61;

// Reads the offer whose application file is antragDatei and checks that every value
// fits the table it is meant for (makler may be null: the broker file is then not read).
// A save of this offer that was interrupted is completed or undone first (DataError when
// that is not possible, unless the pair that counts stands whole at its names: before the
// save's marker the old pair, after it once both new files are in place the new one; it
// then opens and the leftovers stay); the offer's lock is held meanwhile. Without the lock
// nothing is repaired, and a pair is read only when it is whole: no save is placing or
// taking back files before and after reading, and both files are still the ones read;
// else it is read again a few times and then refused. Throws DataError with the message
// of the first file that cannot be read; a file with
// more rows than its kind holds (one application, one benefits row, one broker,
// kAngebotMaxPersonen persons) is refused before its rows are read.
AngebotInhalt LeseAngebot(const QString& antragDatei, TModulTyp typ, const MemTable& antrag, const MemTable& zweit,
                          const MemTable* makler);

// Writes the application table to antragDatei and the second table beside it. Both are
// written to temporary files first and then put in place; when anything fails the old
// files stay and fehler holds the reason. Pending edits of the tables are posted first.
// The offer's lock is held meanwhile; when another program holds it longer than
// kAngebotSperreWartenMs, or when no lock can be had, the save fails. New files that another program removed or
// replaced before the save marked them complete fail the save too; the old pair stays.
bool SchreibeAngebot(MemTable& antrag, MemTable& zweit, TModulTyp typ, const QString& antragDatei, QString& fehler);

// How long a save or an opening waits for the offer's lock that another program holds.
inline constexpr int kAngebotSperreWartenMs = 30000;

// The steps of a save, after each of which a test may stop it as a kill would
// (nothing after the step runs, nothing is cleaned up).
enum class AngebotSchritt {
    AntragGeschrieben,       // the new application file complete beside its target
    ZweitGeschrieben,        // the new second file complete beside its target
    Bereit,                  // the mark that both are complete: from here the new pair goes in
    ZweitBeiseite,           // the old second file set aside
    ZweitErsetzt,            // the new second file in place
    AntragErsetzt,           // the new application file in place
    AltEntfernt,             // the old second file removed (then the mark)
    BereitZurueckgenommen,   // a failed save: the mark taken back
    ZweitZurueck,            // a failed save: the old second file back in place
    Wartet,                  // another program holds the offer: this save or opening waits
                             // (reported once per lock file waited on; the hook's answer
                             // is not asked)
    AntragGelesen,           // an opening without the lock: the application file read, the
                             // second file not yet (the hook's answer is not asked)
    SperreVorbereitet,       // where files without a name cannot be made: the lock file
                             // made under a temporary name, before its mode is set and it
                             // gets its name (the hook's answer is not asked)
};
// True from the hook stops the save after that step; SchreibeAngebot then gives false.
using AngebotHaltepunkt = std::function<bool(AngebotSchritt)>;
// Installs the hook (tests); an empty function removes it.
void SetAngebotHaltepunkt(AngebotHaltepunkt haltepunkt);
// Tests: the lock file is made as on a file system without files that have no name
// (no O_TMPFILE).
void SetAngebotOhneTmpfile(bool ohne);

// The message of a save that failed.
QString AngebotNichtGespeichertText(const QString& grund);

// A contract start (vertragsbeginn) before today becomes the first day of the next
// month and is posted; true when it was corrected. A start of today stays.
bool KorrigiereVertragsbeginn(MemTable& antrag);
QString VertragsbeginnKorrigiertText();
// The date whose rates price the application: AntragDatum, now when it is empty.
TDateTime AngebotAntragDatum(const MemTable& antrag);

// ---------------------------------------------------------------------------------------
// The frames of saving and opening

struct AngebotSpeichern {
    TModulTyp typ = mtRN24;
    QWidget* parent = nullptr;
    MemTable* antrag = nullptr;
    MemTable* zweit = nullptr;
    // The order number from the broker's VM_Nr (its result does not stop the save).
    std::function<void()> auftragsnummer;
    // The proposed file name, asked after the order number.
    std::function<QString()> vorschlag;
};
// Second table on its first row, order number, dialog, both files; a failure is shown.
// True when the offer was written.
bool SpeichereAngebot(const AngebotSpeichern& s);

struct AngebotLaden {
    TModulTyp typ = mtRN24;
    QWidget* parent = nullptr;
    MemTable* antrag = nullptr;
    MemTable* zweit = nullptr;
    Tdm_start* start = nullptr;           // its Maklerdaten take the broker file; locks
    bool* isLoading = nullptr;             // the module's flags
    bool* isCalculateValues = nullptr;
    bool policierung = false;
    std::function<void()> neuerAntrag;     // the window's new-application reset
    std::function<void()> nachDemLesen;    // right after the rows were copied
    std::function<void()> nachDemLaden;    // after the contract-start correction
    std::function<void()> zumSchluss;      // after the lock release
    std::function<void(const QString&)> meldung;   // the window's message gate
};
// Opens the offer (an empty name asks with the open dialog). True when it was read; a
// refused file is shown ("Fehler beim Laden: ...") and leaves the window as it was; an
// error after the reset is shown ("Fehler beim Laden der Eingaben: ...").
bool LadeAngebot(const QString& datei, const AngebotLaden& s);

// The household and liability frames over their module (typ mtKX24 or mtWD24).
struct KXWDAngebotFenster {
    TModulTyp typ = mtKX24;
    QWidget* parent = nullptr;
    Tdm_start* start = nullptr;
    std::function<void()> neuerAntrag;     // the product's new-application reset
    std::function<void()> nachDemLaden;    // the window's after-load refresh
    std::function<void(const QString&)> meldung;
};
bool SpeichereKXWDAngebot(TKXWDTarifBase& dm, const KXWDAngebotFenster& f);
// Reads with IsLoading on; after the correction: the rates of the offer's tariff (and
// variant), everything recalculated, both tables refreshed, IsCalculateValues on, the
// window's after-load refresh.
bool LadeKXWDAngebot(TKXWDTarifBase& dm, const QString& datei, const KXWDAngebotFenster& f);

}  // namespace zl24
