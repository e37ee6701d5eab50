#pragma once
// The common tariff window: what the main window and the document functions may ask of
// any of the three product windows without knowing which one it is, and what the three
// share: the report with its date functions and PDF defaults, the message operations,
// documents named by a server parameter, the picture viewer, and the three work lists
// of policy mode. The product windows (accident, household contents, liability) derive
// from it; the base answers every operation with its neutral value so that a window only
// implements what it offers.
//
// Layout: the empty header panel p_header lies across the top, inside the window's top
// margin; a product window lays its form out on the window itself (its layout keeps to
// the contents rectangle, below the header).
#include "base/d_start.h"
#include "platform/report/report.h"

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

class QMdiSubWindow;

namespace zl24 {

class DbLookupComboBox;
class MemTable;
class Tdm_unfalltarif;
class TKXWDTarifBase;

// The data module of a tariff window as the document functions reach it: the accident
// module, or the shared base of the household and liability modules; both null when the
// window has none.
struct TModulDatamodule {
    Tdm_unfalltarif* unfall = nullptr;
    TKXWDTarifBase* kxwd = nullptr;
};

// The record windows that the tariff windows open. The records side installs them at
// program start (src/shell does not link the records library); an empty member does
// nothing and counts as cancelled.
struct TModulRecordHooks {
    // The application search, modal: product, search mode (TAntragSearchMode: 0 normal,
    // 1 missing policies, 2 dynamic increases, 3 duplicate member numbers), kind of
    // record (0 applications, 20 policies) and source; the chosen Antrag_ID or 0.
    std::function<qint64(TModulTyp modul, int searchMode, int antragTyp, TAntragQuelle quelle)> selectAntrag;
    // The same over rows the caller holds (custom list, kind 20, source AQ_ZL24).
    std::function<qint64(TModulTyp modul, MemTable& rows)> selectAntragFromDataSet;
    // The picture viewer owned by owner, showing picture typ (1 to 4), modal.
    std::function<void(QWidget* owner, int typ)> showImage;
};

class TF_Modul : public QWidget {
    Q_OBJECT
public:
    explicit TF_Modul(QWidget* parent = nullptr);
    ~TF_Modul() override;

    static void SetRecordHooks(const TModulRecordHooks& hooks);
    static const TModulRecordHooks& RecordHooks();

    // ---- The fourteen operations, in this order. ----

    // Initialises the window and a new application; run by the first activation.
    virtual void ExecuteFirstStart() {}
    // Starts a new application ("Neues Angebot").
    virtual void Antrag_New() {}
    // Saves the application as local offer files ("Angebot speichern").
    virtual void Antrag_Save() {}
    // Opens local offer files; an empty name lets the window ask with its own dialog.
    virtual void Antrag_Load(const QString& pFilename) { Q_UNUSED(pFilename); }
    // Switches the window into policy mode.
    virtual void Antrag_OpenPolicierung() {}
    // Opens the report designer on the window's report.
    virtual void ShowBerichtsdesigner() {}
    // The product's local folder inside ZL24 of the documents folder, with a trailing separator.
    virtual QString GetLocalModulPath() { return QString(); }
    // The server id of the application in the window, 0 when it has none.
    virtual qint64 GetCurrentAntragID() { return 0; }
    // Work list of contracts due for the yearly dynamic increase.
    virtual void ShowAntragNotwendigeDynamisierung() {}
    // Version history of the loaded contract.
    virtual void ShowAntragHistorie() {}
    // Loads an application or contract from the server; pQuelleAntrag 0 own application,
    // 1 comparison platform, 2 policy.
    virtual bool LoadAntragFromServer(qint64 pAntragID, int pQuelleAntrag)
    {
        Q_UNUSED(pAntragID);
        Q_UNUSED(pQuelleAntrag);
        return false;
    }
    // The window's product; every window must say which one it is.
    virtual TModulTyp GetModuleType() = 0;
    // Writes the contract XML file of the loaded contract.
    virtual bool CreateXML() { return false; }
    // The application record table of the window's data module (none in the base).
    virtual MemTable* GetAntragDataset() { return nullptr; }

    // ---- What every product window offers besides. ----

    // Points the start data module's report datasets at this window's tables; the main
    // window calls it each time it shows the window.
    virtual void EnableDatasets(bool pEnable) { Q_UNUSED(pEnable); }
    // The window's data module (none in the base).
    virtual TModulDatamodule GetTarifDatamodule() { return {}; }
    // Saves the loaded contract as the accompanying-letter step does, with or without its
    // PDF and contract XML; true when the contract was saved (never in the base).
    virtual bool SaveBegleitschein(bool pPDFDruck, bool pXMLErzeugung)
    {
        Q_UNUSED(pPDFDruck);
        Q_UNUSED(pXMLErzeugung);
        return false;
    }

    // ---- The work lists of policy mode (on the product of this window). ----

    // Policies not yet issued: asks when there are any, then the search; the chosen
    // record is loaded as a policy.
    virtual void ShowAntragFehlendePolicen();
    // Member numbers given twice: the same way.
    virtual void ShowAntragDoppelteMitgliedsnummern();
    // Records whose broker differs from the pool's records: an information with the
    // one button "Vorgänge anzeigen ...", then the search over exactly those rows. A
    // server error is shown and ends only this list.
    virtual void ShowAntragVMNrDifferenzen();

    // ---- Activation. ----

    // The first activation runs ExecuteFirstStart; every activation maximises the window
    // in its MDI frame. Called when the window's MDI frame is about to be activated.
    void FormActivate();

    // ---- Components. ----

    // The window's report over the start data module's report datasets, with the four
    // date functions; a product window loads a template before each print.
    Report report;
    // The PDF defaults of this window's documents.
    PdfExportOptions frxPDFExport1;
    QWidget* p_header = nullptr;

    bool firstStart = false;

protected:
    // While true the message operations show nothing and give their default answers.
    bool fSilence = false;

    // A plain message.
    void ShowMessageForm(const QString& pMsg);
    // Yes/No; true on Yes (silent: true).
    bool ShowMessageFormQuestion(const QString& pMsg);
    // Yes/No with own captions; true when the second button is chosen (silent: false).
    bool ShowMessageFormButtons(const QString& pMsg, const QStringList& pCaptions);
    // Yes/No/Cancel with own captions: 0 first, 1 second, 2 anything else (silent: 0).
    int ShowMessageFormChoice(const QString& pMsg, const QStringList& pCaptions);

    // Downloads the document whose address is the server parameter pParameter and opens
    // it, behind the wait message "Download".
    void OpenDocumentByParameter(const QString& pParameter);
    // The picture viewer with picture pTyp, modal.
    void ShowImageDialog(int pTyp);
    // Shows or hides every data-aware check box below pParent whose object name begins
    // with pPrefix (without regard to case).
    static void ShowCheckBoxesByPrefix(QWidget* pParent, const QString& pPrefix, bool pVisible);
    // Shows the bound field's value in a lookup combo box that shows something else.
    static void SyncComboWithField(DbLookupComboBox* pCombo);

    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    // Asks, searches and loads for one of the two counted work lists.
    void RunCountedWorkList(int count, const QString& question, int searchMode);
    void LoadChosen(qint64 antragID);
    void WatchSubWindow();

    QMdiSubWindow* m_subWindow = nullptr;
};

}  // namespace zl24
