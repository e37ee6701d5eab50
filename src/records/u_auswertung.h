#pragma once
// The evaluation window "Auswertung Verträge": the server's evaluation list of all
// contracts, or of all insured persons, of one product in a filterable, sortable and
// groupable grid; grid filters saved to and restored from "*.fil" files; the Excel
// export; and, for a clerk with Zugriff_MassenVertragsdruck, the mass document run over
// the selected rows or groups (d_massendruck.h).
//
// Controls (u_auswertung.ui): cb_gruppieren, rb_vertraege, rb_personen (group "Optionen");
// b_aktualisieren, b_excel, b_schliessen ("Aktionen"); b_filter_oeffnen,
// b_filter_speichern ("Filter"); ed_dokument, b_dokument_waehlen, cb_test,
// b_vertragsdokument ("Dokumenten / E-Mail - Erzeugung"); findPanel; grid_antraege
// (source ds_antraege).
#include "base/d_start.h"
#include "platform/data/memtable.h"
#include "platform/widgets/dbdatasource.h"

#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

namespace Ui {
class TF_Auswertung;
}

namespace zl24 {

class DbGridView;
class GridFindPanel;

class TF_Auswertung : public QWidget {
    Q_OBJECT
public:
    explicit TF_Auswertung(QWidget* parent = nullptr);
    ~TF_Auswertung() override;

    TModulTyp Modul = mtRN24;
    // The evaluation list as the server delivered it (fields in the server's order).
    std::unique_ptr<MemTable> mt_antraege;
    DbDataSource ds_antraege;

    // Loads the list (contracts or persons) and adds grid columns for new fields. Server
    // errors reach the caller; the wait message is hidden in every case.
    void init();
    // Shows a list of the server's form in place of the present one (init does after the
    // server call): umlaut labels, date formats, columns for new fields, widths fitted.
    void ShowList(std::unique_ptr<MemTable> table);

    // A field name as its column caption: "ae", "Ae", "oe", "Oe", "ue", "Ue" become umlauts.
    static QString UmlautLabel(const QString& name);
    // "Anzahl der Datensätze: " and the number of records the grid shows.
    QString FooterText() const;

    DbGridView* Grid() const;
    GridFindPanel* FindPanel() const;
    QStringList BindingProblems() const { return m_bindingProblems; }
    bool PersonenAnzeigen() const;

    // The definition chosen for the mass run (0: none) and its text.
    qint64 DokumentID = 0;
    QString DokumentText;
    bool IstTest() const;

    // ---- Handlers.
    void cb_gruppierenClick();
    void rg_anzeigeChange();
    void b_aktualisierenClick();
    void b_filter_oeffnenClick();
    void b_filter_speichernClick();
    void b_excelClick();
    void b_schliessenClick();
    void b_dokument_waehlenClick();
    void b_vertragsdokumentClick();

    // File choices (tests replace them); an empty text is a cancelled choice.
    std::function<QString(const QString& title, const QString& filter)> chooseOpenFile;
    std::function<QString(const QString& title, const QString& filter, const QString& suffix)> chooseSaveFile;
    // The definition picker (default: the document definitions window in selection mode).
    std::function<bool(qint64& id, QString& text)> selectDokument;

private:
    void Reload();
    std::unique_ptr<Ui::TF_Auswertung> ui;
    QStringList m_bindingProblems;
};

// Opens an evaluation window of the product (non-modal, maximised, freed when closed) and
// loads its list; true.
bool ShowAuswertung(TModulTyp modul);

}  // namespace zl24

#include "shell/u_start.h"

namespace zl24 {

// Fills the main window's hook of the evaluation window.
void AddAuswertungWindow(Tf_start::RecordWindows& windows);

}  // namespace zl24
