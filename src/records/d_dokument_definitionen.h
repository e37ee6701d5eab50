#pragma once
// The server-held document definitions and their folders, and the production of one
// definition's document for an application.
//
// Definitions (q_dokument) lie in a tree of folders (q_dokument_gruppe); both tables
// keep a change log since they were loaded and are saved as the lists "Dokumente" and
// "Dokument_Gruppe". After a save both lists are loaded again, so that the tables hold
// the server's keys and empty change logs. A new folder has a provisional negative key
// until it is saved (the server translates it for the definitions in it).
//
// Production (CreateDocument) prints the definition's template over the tables of the
// application: of an application that LoadAntrag loaded into this module's own data
// module (a mass run: the tariff window's application stays untouched), else of the
// tariff window of the active product.
#include "base/d_start.h"
#include "platform/data/memtable.h"
#include "platform/rest/wirecodec.h"

#include <QString>
#include <functional>
#include <memory>

namespace zl24 {

class TF_Modul;
class Tdm_dokument_report;
class Tdm_unfalltarif;
class Tdm_hausrattarif;
class Tdm_haftpflichttarif;
class TKXWDTarifBase;

// The window's side, called by the module.
class IDokumentDefinitionen {
public:
    virtual ~IDokumentDefinitionen() = default;
    // The close button reads "Speichern / Schließen" when changed, "Schließen" otherwise.
    virtual void ShowDataChanged(bool pChanged) = 0;
    // A standard information box.
    virtual void ShowMessage(const QString& pMsg) = 0;
    // Enables the e-mail definition choice when the current definition mails.
    virtual void ShowEmail() = 0;
};

class Tdm_dokument_definitionen {
public:
    Tdm_dokument_definitionen();
    ~Tdm_dokument_definitionen();
    Tdm_dokument_definitionen(const Tdm_dokument_definitionen&) = delete;
    Tdm_dokument_definitionen& operator=(const Tdm_dokument_definitionen&) = delete;

    // ---- Tables. ----
    MemTable q_dokument{QStringLiteral("Dokumente")};
    MemTable q_module{QStringLiteral("Module")};
    MemTable q_dokument_gruppe{QStringLiteral("Dokument_Gruppe")};
    MemTable q_emails{QStringLiteral("Emails")};
    MemTable q_passwortschutzTyp{QStringLiteral("q_passwortschutzTyp")};   // 1 birth date, 2 broker postcode
    MemTable q_gruppierung{QStringLiteral("q_gruppierung")};               // sample of the designer

    // ---- Definitions. ----
    // Loads the four lists of one product (-1 all); the tables hold exactly the server's
    // rows afterwards, with empty change logs. Server errors reach the caller.
    void GetDokumentDefinitionen(int pModul);
    // Posts pending edits, sends the changes ("Dokumente", then "Dokument_Gruppe"; only
    // when there are any), loads the lists again (same product, same current definition
    // and folder by key or name) and clears DataChanged. Server errors reach the caller;
    // the edits then stay. Changes the server took are not sent again, also when the
    // reload after them fails (the next save then only loads).
    void UpdateDokumentDefinitionen();
    // Appends a new definition in the current folder: "[Vertragsdokumen]",
    // "Dokument_[yyyy]_[mm]_[dd]", all products, no XML, no PDF.
    void AddDokument();
    // Appends a copy of the current definition (without key and TS) named " (Kopie)".
    void CopyDokument();

    // Shows only the definitions of the current folder.
    void FilterOnCurrentFolder();
    // Moves a definition into a folder (key > 0); false (nothing changed) otherwise.
    bool MoveDokumentToFolder(qint64 pDokumentID, qint64 pGruppeID);
    // Deletes the current folder unless it is the last one or holds definitions or
    // folders (a message unless Silence); false when refused.
    bool DeleteCurrentFolder();
    // The number of definitions and folders inside a folder.
    int FolderContentCount(qint64 pGruppeID) const;

    // Whether any definition or folder differs from what was loaded.
    bool HasChanges() const;

    bool DataChanged() const { return m_dataChanged; }
    void setDataChanged(bool pChanged);   // tells the viewer
    bool Silence = false;
    bool Loaded = false;
    IDokumentDefinitionen* Viewer = nullptr;   // not owned
    int LoadedModul() const { return m_loadedModul; }

    // ---- Production. ----
    // The table bound as "frxDBGruppierung" (not owned): a grouped mass run sets it.
    MemTable* GroupingDataset = nullptr;
    bool IstTest = false;
    QString AlternativePath;
    QString alternativeEmail;
    // The reason of the last failure of CreateDocument or LoadAntrag.
    QString ErrMsg;

    // Produces the document of a definition (0: the current one) for the application:
    // the PDF in the output folders, the mailed copy (queued in the start module's
    // mt_erzeugte_dokumente with pTemp), the contract XML. False when the definition is
    // missing, the PDF or a copy failed, a protected copy has no password, or the mail's
    // e-mail definition has no id; the reason is in ErrMsg (and shown unless Silence).
    bool CreateDocument(int pDokumentID, QString& pCreatedPDF, bool pTemp);
    // Binds the datasets of the application's product and loads the definition's
    // template. pMitBeispiel: the designer's sample rows of the grouping dataset (loaded
    // from the server once) when no grouping dataset is set; a produced document prints
    // only a grouping dataset that was set.
    void InitReport(Tdm_dokument_report& pReport, bool pMitBeispiel = false);
    // Loads an application of product pModul into this module's own data module for
    // printing; false (reason in ErrMsg, shown unless Silence) when it failed; nothing is
    // then printed for it. The data module of a product is made, and its lookups loaded,
    // once: for the first application of that product.
    bool LoadAntrag(qint64 pAntragID, int pModul);
    // Forgets an application loaded by LoadAntrag: production uses the tariff window again.
    void UnloadAntrag();
    // The designer on the current definition's template; the result goes into Vorlage.
    void OpenTemplateInDesigner(QWidget* parent = nullptr);

    // The tariff window of the active product; tests replace it.
    std::function<TF_Modul*()> activeModul;
    // The file of the shell opener; tests record it.
    std::function<void(const QString& file)> openFile;
    // Identifies this module's run in the names of mailed copies.
    QString RunKennung() const { return m_runKennung; }
    // A continued run keeps the identity (and so the folder of mailed copies) it began with.
    void SetRunKennung(const QString& kennung) { m_runKennung = kennung; }

private:
    struct Source;   // the tables and operations of the application being printed
    bool CurrentSource(Source& s);
    bool Fail(const QString& msg);
    void ApplyChangeTracking();
    QString MailCopyName(const QString& pFileName, Tdm_dokument_report& report, qint64 antragID) const;

    bool m_dataChanged = false;
    int m_loadedModul = -1;
    bool m_reloadPending = false;   // saved, but the server's list not loaded since
    // After a save whose answer was lost: whether the server's list shows the changes.
    bool ServerTookChanges(const wire::DeltaList& deltas);
    qint64 m_nextFolderKey = -1;
    QString m_runKennung;
    int m_ownModul = -1;
    qint64 m_ownAntragID = 0;
    std::unique_ptr<Tdm_unfalltarif> m_unfall;
    std::unique_ptr<Tdm_hausrattarif> m_hausrat;
    std::unique_ptr<Tdm_haftpflichttarif> m_haftpflicht;
};

}  // namespace zl24
