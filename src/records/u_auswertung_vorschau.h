#pragma once
// "Vorschau der zu versendenden Dokumente": the documents of a mass run (the start data
// module's mt_erzeugte_dokumente) with their mails; the clerk may untick a mail or edit
// its subject and text, opens a document from its row, and sends the queue.
//
// Controls (u_auswertung_vorschau.ui): findPanel; grid_dokumente (source ds_dokumente);
// tb_body (the current row's Email_Body); the navigator in nav_host (delete, edit, post); l_anzahl;
// b_versenden; b_schliessen.
#include "platform/widgets/dbdatasource.h"

#include <QDialog>
#include <memory>

namespace Ui {
class TfAntragAuswertungVorschau;
}

class QAction;
class QTextBrowser;

namespace zl24 {

class DbGridView;
class DbNavigator;

class TfAntragAuswertungVorschau : public QDialog {
    Q_OBJECT
public:
    explicit TfAntragAuswertungVorschau(QWidget* parent = nullptr);
    ~TfAntragAuswertungVorschau() override;

    DbDataSource ds_dokumente;

    void init() {}
    void b_versendenClick();
    void b_schliessenClick();
    // Opens the document of a row (the grid's button column).
    void OpenDocument(int record);
    // Turns the mail of a row on or off (the grid's tick column).
    void ToggleVersand(int record);

    DbGridView* Grid() const;
    QTextBrowser* Body() const;
    DbNavigator* Navigator() const { return m_navigator; }
    // The navigator's "Bearbeiten": the current row goes into edit state, its text cell opens.
    QAction* EditAction() const { return m_edit; }
    void EditCurrent();

private:
    void ShowBody();
    void UpdateEditAction();
    QAction* m_edit = nullptr;
    std::unique_ptr<Ui::TfAntragAuswertungVorschau> ui;
    DbNavigator* m_navigator = nullptr;
    QList<QPair<QString, bool>> m_readOnly;   // the queue's field flags before the window
};

// Shows the preview modally; true when it was closed with "Schließen" (OK).
bool ShowAuswertungVorschau();

}  // namespace zl24
