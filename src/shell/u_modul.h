#pragma once
// The common tariff window: what the main window and the document functions may ask of
// any of the three product windows without knowing which one it is. The product windows
// (accident, household contents, liability) derive from it; the base answers every
// operation with its neutral value so that a window only implements what it offers.
#include "base/d_start.h"

#include <QString>
#include <QWidget>

namespace zl24 {

class MemTable;

class TF_Modul : public QWidget {
    Q_OBJECT
public:
    explicit TF_Modul(QWidget* parent = nullptr) : QWidget(parent) {}
    ~TF_Modul() override = default;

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
    virtual int GetCurrentAntragID() { return 0; }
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

    // The policy-mode work lists: missing policies, duplicate member numbers, broker
    // numbers that differ from the pool's records.
    virtual void ShowAntragFehlendePolicen() {}
    virtual void ShowAntragDoppelteMitgliedsnummern() {}
    virtual void ShowAntragVMNrDifferenzen() {}

    // Opens the document whose address the server parameter of that name holds.
    virtual void OpenDocumentByParameter(const QString& pParameter) { Q_UNUSED(pParameter); }
    // Shows the help picture with that tag in the picture viewer.
    virtual void ShowImageDialog(int pTag) { Q_UNUSED(pTag); }
};

}  // namespace zl24
