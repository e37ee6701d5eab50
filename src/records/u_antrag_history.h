#pragma once
// The version history of a contract: every change of a contract on the server is a new
// version ("Vorgang") with its own Antrag_ID. The dialog lists the versions of the
// contract a tariff window shows, shows for the selected version the fields that
// changed, lets a clerk with the delete right remove a version, and answers with the
// version to load.
//
// Controls (u_antrag_history.ui): splitter, grid_historie (source ds_antrag_history),
// grid_aenderungen (source ds_antrag_aenderungen), b_laden, b_abbrechen; the menu of
// both grids pm_historie with mi_loeschen.
#include "platform/data/memtable.h"
#include "platform/widgets/dbdatasource.h"

#include <QDialog>
#include <QStringList>
#include <memory>

class QAction;
class QMenu;

namespace Ui {
class TF_AntragHistory;
}

namespace zl24 {

class DbGridView;

class TF_AntragHistory : public QDialog {
    Q_OBJECT
public:
    explicit TF_AntragHistory(QWidget* parent = nullptr);
    ~TF_AntragHistory() override;

    qint64 AntragID = 0;           // the version the window shows
    qint64 SelectedAntragID = 0;   // the version chosen, 0 when none

    MemTable q_antrag_history{QStringLiteral("q_antrag_history")};
    DbDataSource ds_antrag_history{&q_antrag_history};
    MemTable q_antrag_aenderungen{QStringLiteral("q_antrag_aenderungen")};
    DbDataSource ds_antrag_aenderungen{&q_antrag_aenderungen};

    // Loads the versions of AntragID and the changed values of the current one. Errors of
    // the server reach the caller.
    void init();
    // The changed values of the current version.
    void ShowChangedValues();

    QStringList BindingProblems() const { return m_bindingProblems; }
    DbGridView* HistoryGrid() const;
    DbGridView* ChangesGrid() const;
    // The background of a version's row: lime green for the version the window shows.
    static QColor ShownVersionColor();

    // ---- Handlers.
    void b_ladenClick();
    void b_abbrechenClick();
    void mi_loeschenClick();

private:
    void SetupGrids();
    void UpdateLoeschen();
    qint64 CurrentAntragID() const;

    std::unique_ptr<Ui::TF_AntragHistory> ui;
    QMenu* pm_historie = nullptr;
    QAction* mi_loeschen = nullptr;
    QStringList m_bindingProblems;
    qint64 m_changesOf = -1;   // the version whose changed values are shown
};

// Shows the versions of the contract; the Antrag_ID of the version to load, or 0.
qint64 ShowAntragHistory(qint64 antragID);

}  // namespace zl24
