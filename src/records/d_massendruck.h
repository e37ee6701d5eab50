#pragma once
// The mass document run of the evaluation window: one document of the chosen definition
// per selected row, or per selected group of a grouped grid (the group's rows given to
// the template), produced silently with their mails queued in the start data module's
// mt_erzeugte_dokumente; the preview then lists them and sends the queue.
#include <QtGlobal>
#include <functional>

class QString;

namespace zl24 {

class TF_Auswertung;

// "Vertragsdokument erstellen" of the window.
void RunMassendruck(TF_Auswertung& window);

// The definition picker the window uses by default.
std::function<bool(qint64& id, QString& text)> DefaultDokumentPicker();

}  // namespace zl24
