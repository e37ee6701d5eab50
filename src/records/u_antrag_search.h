#pragma once
// The application search: the modal dialog in which a user picks an application or a
// contract stored on the application server, for one product, from one of the lists
// below; it answers with the chosen Antrag_ID. A clerk with the delete right deletes an
// application there and sets its processing or contract status; every user lifts his
// own edit lock there, a clerk with the delete right also another's, once confirmed.
//
// The dialog is created once, owned by the main window, and reused: each call sets the
// product, list, kind and source and loads the list again; the dialog comes back where
// the user left it.
//
// Controls (u_antrag_search.ui): l_filter, e_filter, grid_antraege (source ds_antraege),
// b_aktualisieren, b_auswahl, b_abbrechen; the grid's menu pm_antraege with mi_loeschen,
// mi_bearbeitungsstatus (mi_begleitschein, mi_policiert), mi_vertragsstatus
// (mi_bearbeitung, mi_ruhend, mi_lebend, mi_storniert), mi_sperre (mi_sperre_aufheben).
#include "base/d_start.h"
#include "platform/data/memtable.h"
#include "platform/widgets/dbdatasource.h"

#include <QDialog>
#include <QPoint>
#include <QStringList>
#include <memory>

class QAction;
class QMenu;

namespace Ui {
class TF_AntragSearch;
}

namespace zl24 {

class DbGridView;

// The list the search shows.
enum TAntragSearchMode {
    ASM_NORMAL = 0,
    ASM_FEHLENDE_POLICEN = 1,
    ASM_NOTWENDIGE_DYN = 2,
    ASM_DOPPELTE_MITGLIEDSNUMMERN = 3,
    ASM_CUSTOM_DS = 4
};

// The server's kinds of stored records (pAntragTyp).
inline constexpr int kAntragTypAntrag = 0;
inline constexpr int kAntragTypPolice = 20;

class TF_AntragSearch : public QDialog {
    Q_OBJECT
public:
    explicit TF_AntragSearch(QWidget* parent = nullptr);
    ~TF_AntragSearch() override;

    // ---- Properties, set before init.
    TModulTyp Modul = mtRN24;
    TAntragSearchMode Mode = ASM_NORMAL;
    TAntragQuelle Quelle = AQ_ZL24;
    int AntragTyp = kAntragTypAntrag;   // 0 applications, 20 policies
    MemTable* CustomDataSet = nullptr;  // the rows of ASM_CUSTOM_DS; not owned
    qint64 SelectedAntragID = 0;

    // The rows of the list as the server sends them.
    MemTable mt_antraege{QStringLiteral("mt_antraege")};
    DbDataSource ds_antraege{&mt_antraege};

    // Loads the list for the properties (the main window's wait message meanwhile). Errors
    // of the server reach the caller, the wait message hidden.
    void init();

    // What the binder reported when the form was bound (empty: nothing).
    QStringList BindingProblems() const { return m_bindingProblems; }
    DbGridView* Grid() const;

    // ---- Handlers.
    void b_aktualisierenClick();
    void b_auswahlClick();
    void b_abbrechenClick();
    void e_filterChange();
    void mi_loeschenClick();
    // kind 0 the processing status, 1 the contract status.
    void SetStatusClick(int art, int status);
    void mi_sperre_aufhebenClick();

    // The status texts the dialog writes into a row; the code itself when it has none.
    static QString StatusText(int art, int status);

    // Remembers where the dialog was when it closes.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void CreateMenu();
    void SetupColumns();
    void ApplyRights();
    bool Accepts(MemTable& table) const;
    qint64 CurrentAntragID() const;
    bool HasCurrentRow() const;

    std::unique_ptr<Ui::TF_AntragSearch> ui;
    QMenu* pm_antraege = nullptr;
    QList<QAction*> m_rightActions;   // the entries that need the delete right
    QStringList m_bindingProblems;
    QString m_filterText;
    Field* m_fAuftragsnummer = nullptr;
    Field* m_fMitgliedsNr = nullptr;
    QPoint m_lastPos;
};

// Picks a record of the server's list for the product (callers: the tariff windows);
// the chosen Antrag_ID, or 0 when the user cancels.
qint64 SelectAntrag(TModulTyp modul, TAntragSearchMode mode, int antragTyp, TAntragQuelle quelle);
// The same over rows a tariff window holds (kind 20, source AQ_ZL24).
qint64 SelectAntragFromDataSet(TModulTyp modul, MemTable& table);
// The one search dialog of the program (created by the first call).
TF_AntragSearch* AntragSearchDialog();

}  // namespace zl24
