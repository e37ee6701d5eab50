#pragma once
// "Vertragsdruck": the document definitions in their folder tree. Administration mode
// edits definitions, folders and templates and saves them on the server; read-only mode
// produces a definition's document for the application of the active tariff window;
// selection mode picks one definition (the evaluation window's mass run).
#include "platform/data/memtable.h"
#include "records/d_dokument_definitionen.h"

#include <QDialog>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace Ui {
class TfDokumentDefinition;
}

namespace zl24 {

class DbDataSource;
class DbNavigator;
class DbTreeList;

// The picture of a folder (0 to 15).
QIcon OrdnerIcon(int index);

class TfDokumentDefinition : public QDialog, public IDokumentDefinitionen {
    Q_OBJECT
public:
    explicit TfDokumentDefinition(QWidget* parent = nullptr);
    ~TfDokumentDefinition() override;

    // ---- Modes (the last setter wins where both touch a piece). ----
    bool IsAdministration() const { return m_isAdministration; }
    void setIsAdministration(bool on);
    bool IsSelectionOnly() const { return m_isSelectionOnly; }
    void setIsSelectionOnly(bool on);
    bool IsShowAllModues = false;

    qint64 SelectedID = 0;
    QString SelectedText;

    // Loads the lists behind the wait message; errors reach the caller.
    void init();

    // ---- Commands under their captions. ----
    void DokumentErzeugen();        // "Dokument erzeugen"
    void NeuesDokument();           // "Neues Dokument anlegen"
    void DokumentKopieren();        // "Dokument kopieren"
    void TemplateBearbeiten();      // "Template bearbeiten"
    void Auswaehlen();              // "Auswählen"
    void GruppeHinzufuegen();
    void GruppeLoeschen();
    void GruppeSpeichern();
    void ToggleIcons();             // "Icons bearbeiten"
    // The ellipsis buttons of the grid's columns "Ausgabe - Pfad(e)" and "Ausgabe - Dateiname".
    void PfadeBearbeiten();
    void DateinameBearbeiten();
    // Asks "Sollen die Änderungen gespeichert werden?" in administration mode when changed;
    // false when the save failed (the error has been shown).
    bool AskSave();

    // ---- IDokumentDefinitionen. ----
    void ShowDataChanged(bool pChanged) override;
    void ShowMessage(const QString& pMsg) override;
    void ShowEmail() override;

    Tdm_dokument_definitionen& module() { return *m_dm; }
    QStringList bindingProblems() const { return m_bindingProblems; }

    // The editors, replaceable by tests: (current list) -> list; (text, table) -> text.
    std::function<QString(const QString&)> selectPaths;
    std::function<QString(const QString&, MemTable*)> editPlaceholders;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void SetupGrid();
    void SetupTree();
    void PrepareFields();
    void UpdateInfo();
    void FolderChanged();
    void UpdateFolderCount();
    void PostSettings();

    std::unique_ptr<Ui::TfDokumentDefinition> ui;
    std::unique_ptr<Tdm_dokument_definitionen> m_dm;
    DbDataSource* ds_dokument = nullptr;
    DbDataSource* ds_gruppe = nullptr;
    DbDataSource* ds_emails = nullptr;
    DbDataSource* ds_passwortschutzTyp = nullptr;
    DbNavigator* nav_dokumente = nullptr;
    QStringList m_bindingProblems;
    bool m_isAdministration = false;
    bool m_isSelectionOnly = false;
};

// The non-modal window for the clerk (administration with the right to the report
// designer, read-only otherwise); it frees itself when closed. A load error is shown and
// no window stays.
void ShowDokumentDefinitionen(bool pAdministration);
// The picker, modal: true with the chosen definition's id and text on "Auswählen".
bool SelectDokumentDefinition(qint64& pID, QString& pText, QWidget* parent = nullptr);

}  // namespace zl24
