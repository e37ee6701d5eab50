#pragma once
// The mass document run of the evaluation window: one document of the chosen definition
// per selected row, or per selected group of a grouped grid (the group's rows given to
// the template), produced silently with their mails queued in the start data module's
// mt_erzeugte_dokumente; the preview then lists them and sends the queue.
//
// The run keeps its queue as a journal (a table file, "Journal_<product>.tbl") in its
// folder of mailed copies, with the run's settings ("Lauf_<product>.tbl") and the rows of
// each group ("Gruppe_<k>.tbl"). The journal is saved after each document and each mail:
// every row carries its state (Status 0 open, 1 made, 2 failed), its failure text and
// the server's mail id. The wait message offers "Abbrechen": the run stops after the
// current document. A run that was broken off is offered again by the evaluation window
// of its product; the journal goes when every document is made and every ticked mail sent.
#include <QtGlobal>
#include <functional>

class QString;

namespace zl24 {

class TF_Auswertung;

// Whether the logged-in clerk may run mass documents and mails (Zugriff_MassenVertragsdruck).
bool MassendruckErlaubt();
// The reason a clerk without the right is given when a run is asked for.
QString MassendruckNichtErlaubt();

// "Vertragsdokument erstellen" of the window; refused (with MassendruckNichtErlaubt) for
// a clerk without the right, before anything is asked or made.
void RunMassendruck(TF_Auswertung& window);

// Looks for an unfinished run of the window's product and offers to continue it (or to
// discard it); a damaged journal is refused and set aside only when the clerk says so.
// True when a run was continued.
bool PruefeUnterbrochenenLauf(TF_Auswertung& window);

// The definition picker the window uses by default.
std::function<bool(qint64& id, QString& text)> DefaultDokumentPicker();

}  // namespace zl24
