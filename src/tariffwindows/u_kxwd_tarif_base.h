#pragma once
// The window base of the household (KX24) and liability (WD24) tariff windows. Both
// windows lead through the same five pages and share everything after the benefits page:
// the overview with the payment frequency (page 2), the applicant and payment data
// (page 3), the policy page of policy mode (page 4), the payment coupling, the consent,
// the three checks' frame, the transmission with its mails, the PDF documents, the
// contract XML, loading under the edit lock with its repairs, saving, the accompanying
// letter, the policy issue and the reactivation. A product window derives from this
// class and from its module's notifier interface, passes its traits and its module, and
// adds page 0 (information), page 1 (benefits) and its product rules.
//
// How a product window builds on it:
//   1. Constructor: TF_KXWDTarifBase(traits, std::make_unique<Tdm_x>(start), parent, start);
//      then set the module's Viewer to this and call CreateWindow() (forms, module init,
//      creation steps). The destructor calls ReleaseModule() first.
//   2. SetUpProductPages: set up the forms of ts_info and ts_leistungen (PageInfo(),
//      PageLeistungen()) and add the product's data sources with AddSource.
//   3. Answer the notifier: the message operations through TF_Modul's, the rest through
//      the Kx* operations below where the behaviour is shared.
//   4. Implement the product hooks (pure virtuals below).
//
// Names the shared code looks for on the product's benefits page: gb_leistungen,
// b_uebersicht, b_zurueck_leistungen, e_vertragsbeginn, e_plz, e_HNr, grb_variante_alt,
// the deviation marks "chk_abw_..."; on the information page b_weiter, buttons with the
// property "parameter" (document by server parameter) and "imageTag" (picture viewer).
//
// The window's code is spread over:
//   u_kxwd_tarif_base.cpp     creation, forms and binding, pages, navigation, payment
//                             coupling, consent, colours, life cycle
//   u_kxwd_tarif_antrag.cpp   checks, transmission, PDF documents, contract XML
//   u_kxwd_tarif_police.cpp   policy mode: activation, loading under the lock, repairs,
//                             buttons, reactivation, save, letter, policy issue, history
//   u_kxwd_tarif_offer.cpp    local offer files: saving and opening
#include "base/d_start.h"
#include "shell/u_modul.h"
#include "tariffs/tarif_base.h"
#include "tariffwindows/tarif_window_common.h"
#include "tariffwindows/tarif_window_police.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QDialog;
class QTabWidget;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace Ui {
class KXWDTarifFrame;
class KXWDUebersichtPage;
class KXWDDruckPage;
class KXWDPolicePage;
}  // namespace Ui

namespace zl24 {

class DbDataSource;
class DbDateEdit;
class DbVerticalGrid;
class TframeGuthaben;
class TframeStatus;

// What differs between the two products in the shared steps.
struct TKXWDProdukt {
    TModulTyp typ = mtKX24;
    // Short form: folder ZL24/<kurz>, templates "Vorlage_<Art>_<kurz>.fr3", the clerk's
    // right "Zugriff_<kurz>", the issue-reason filter "sichtbar_<kurz> <> 0".
    QString kurz;
    QString caption;          // window caption
    QString objectName;       // the window's object name
    QString highlights;       // resource name of the highlights text of page 0
    int lockProdukt = 1;      // product number of ReleaseAllLocks
    bool arbeitslisten = true;            // work lists on entering policy mode
    bool policierungUebersicht = true;    // entering policy mode shows the old variants and
                                          // refreshes the overview button
    bool xmlUpload = true;                // XML: upload rule and removal of the old file
    bool risikoErgaenzungsbogen = true;   // page 3 download and the mail's questionnaire
    bool vorschaedenFrage = true;         // page 3 "Gab es in den letzten 3 Jahren mehr als 2 Schäden?"
    bool tarifzonen = true;               // tariff-zone lists on the policy page
    bool leistungenNachPlz = true;        // benefits group hidden until the postcode's zones are known
};

class TF_KXWDTarifBase : public TF_Modul {
    Q_OBJECT
public:
    ~TF_KXWDTarifBase() override;

    // Result of the policy search shown on the policy page.
    enum TPoliceSearchResult { psNone, psErfolg, psFehler };

    const TKXWDProdukt& Produkt() const { return m_produkt; }
    TKXWDTarifBase& Module() const { return *m_dm; }

    // ---- Injection points (tests, the program's start). --------------------------------
    // The consent dialog of the record windows: true when the customer accepted.
    using EinwilligungsDialog = std::function<bool(QWidget* parent)>;
    static void SetEinwilligungsDialog(EinwilligungsDialog dialog);
    // Runs a prepared modal dialog (mail windows); empty: QDialog::exec.
    using DialogRunner = std::function<int(QDialog& dialog)>;
    static void SetDialogRunner(DialogRunner runner);
    // The clerk's login of policy mode; empty: the login dialog.
    using Login = std::function<bool(QWidget* owner)>;
    static void SetLogin(Login login);

    // ---- Common tariff window. ---------------------------------------------------------
    void ExecuteFirstStart() override;
    void Antrag_New() override;
    // Local offer files (u_kxwd_tarif_offer.cpp).
    void Antrag_Save() override;
    void Antrag_Load(const QString& pFilename) override;
    void ShowBerichtsdesigner() override;
    QString GetLocalModulPath() override;
    qint64 GetCurrentAntragID() override;
    TModulTyp GetModuleType() override { return m_produkt.typ; }
    MemTable* GetAntragDataset() override;
    void EnableDatasets(bool pEnable) override;
    bool CreateXML() override;
    bool LoadAntragFromServer(qint64 pAntragID, int pQuelleAntrag) override;
    void ShowAntragHistorie() override;

    // ---- Public operations. -------------------------------------------------------------
    QTabWidget* PageControl() const;
    QStringList BindingProblems() const { return m_bindingProblems; }
    void ShowEinwilligungserklaerungWeiterButton();
    // One PDF document; the full file name, empty when nothing was produced.
    QString GeneratePdf(TDruckTyp art, bool fOpen, bool pCopy, const QString& pPassword, const QString& pFilename);
    // The default output name of a kind (below Dokumente), every part made safe.
    QString DefaultPdfName(TDruckTyp art) const;
    static QString TemplateName(TDruckTyp art, const QString& kurz);
    void ShowVertragsBeginn();
    void ShowErweiterterErstbeitrag();
    void ApplyAfterUpload();
    void CorrectDataAfterLoad();
    bool SaveBegleitschein(bool pPDFDruck, bool pXMLErzeugung) override;
    void InitNeuerAntrag();
    void RefreshAfterLoad();

    // The three checks (page 3 and the overview step).
    virtual bool CheckLeistungen() = 0;
    bool CheckAntragsteller();
    bool CheckAntrag();

    // The buttons of pages 2 to 4 (also for tests).
    void BtnAntragUebermitteln();
    void BtnAntragAlsPdf();
    void BtnAngebot();
    void BtnPolicierung();
    void BtnSpeichern();
    void BtnBegleitschein();
    // Ctrl+Alt+P.
    void PolicierungShortcut();
    // A mouse press on the reactivation mark.
    void ReaktivierungClick();

protected:
    TF_KXWDTarifBase(const TKXWDProdukt& produkt, std::unique_ptr<TKXWDTarifBase> dm, QWidget* parent,
                     Tdm_start* start);

    // Forms, module init and the creation steps; the product's constructor calls it once
    // its module's Viewer is set.
    void CreateWindow();
    // The product's destructor calls it first: controls go before the module, the
    // module forgets the window.
    void ReleaseModule();

    // ---- Product hooks. ---------------------------------------------------------------
    // Sets up the forms of ts_info and ts_leistungen and adds the product's sources.
    virtual void SetUpProductPages(QWidget* tsInfo, QWidget* tsLeistungen) = 0;
    // The module's init (rates, lookups, tables).
    virtual void InitModule() = 0;
    virtual void ForgetViewer() = 0;
    // An empty benefit row (the module's initLeistungen) for a new application.
    virtual void InitLeistungen() = 0;
    // Product steps of the creation (after the shared steps 1 to 8).
    virtual void ProductFormCreate() {}
    // The rows of the overview grid: caption, field of the benefits row, category (0, 1).
    struct UebersichtZeile {
        QString caption;
        QString field;
        int category;
    };
    virtual QStringList UebersichtKategorien() const = 0;
    virtual QList<UebersichtZeile> UebersichtZeilen() const = 0;
    // The module's LoadLeistungenBeitrag for the tariff at the date.
    virtual bool LoadRates(TDateTime datum, qint64 tarifID) = 0;
    // The module's generateXml and DeleteOldXML; false after a failure (the module
    // showed it). datei receives the file written, also when only its upload failed.
    virtual bool GenerateXml(const QString& path, bool upload, QString* datei) = 0;
    virtual bool DeleteOldXml(const QString& path) { Q_UNUSED(path); return true; }
    // The colour of the boxes for a tariff kind.
    virtual QColor BoxColor(int tarifart) const = 0;
    // Benefits inputs open or closed.
    virtual void EnableLeistungen(bool pEnable) = 0;
    // The overview step's product part after the premium check (the household's
    // sum-insured question); false stops.
    virtual bool UebersichtProduktSchritt() { return true; }
    // After a tariff change or a server load (the household's no-claims option).
    virtual void AfterRatesChanged() {}
    // Product repairs after a server load (after repair 3 the product's, e.g. zones).
    virtual void ProductRepairs(int step) { Q_UNUSED(step); }
    // The product's part of RefreshAfterLoad (bicycle, glass, living area).
    virtual void ProductRefreshAfterLoad() {}
    // After a local offer was opened and recalculated (the liability window opens its
    // tariff-dependent inputs).
    virtual void ProductAfterOfferLoad() {}
    // The mail of the application carries the risk questionnaire.
    virtual bool MitRisikoErgaenzungsbogen() const { return false; }

    // ---- Shared notifier answers (the product's overrides forward to these). ----------
    void KxShowLeistungen(bool pShow);
    void KxTarifartChanged(int pTarifart);
    void KxAusfertigungsgrundChanged();
    void KxSomeFieldChanged();
    bool KxShowEinwilligungserklaerung();
    void KxShowZahlweise(int pMaxValue);
    void KxActivateMaskEdits(bool pAktive);
    void KxTarifChanged(int pTarifID);

    // ---- Helpers for the product. -------------------------------------------------------
    DbDataSource* AddSource(const QString& name, MemTable* table);
    DbDataSource* Source(const QString& name) const { return m_sources.value(name); }
    QWidget* P(const QString& name) const;   // a control of the window by name
    template <class T>
    T* C(const QString& name) const { return findChild<T*>(name); }
    bool Policierung() const { return m_dm->PolicierungActivated; }
    Tdm_start* Start() const { return m_start; }
    // Sets a field of the application or benefit row; posts only what it started.
    void WriteField(MemTable& t, const QString& field, const QVariant& value);
    // Typed text not yet written, then both records posted (benefit row first).
    void PostPendingEdits();
    void ShowTarifartColor(int pTarifart);
    void GoToPage(int index);
    void ShowWait(const QString& text);
    void ChangeWait(const QString& text);
    void HideWait();
    // The main window's wait message for the life of the scope: shown by the
    // constructor (unless onlyIfHidden and one is already visible), hidden on every path.
    class WaitScope {
    public:
        WaitScope(TF_KXWDTarifBase& w, const QString& text, bool onlyIfHidden = false);
        ~WaitScope();
        void change(const QString& text);
        void hide();   // ends it early
        WaitScope(const WaitScope&) = delete;
        WaitScope& operator=(const WaitScope&) = delete;
    private:
        std::optional<WaitMessageScope> m_scope;
    };
    static QString NameMask();
    static QString KontoinhaberMask();

    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    TDateTime dtLastActivateClick = 0;
    int iCountActivateClicks = 0;

private:
    // u_kxwd_tarif_base.cpp
    void SetUpForms();
    void ApplyFormProperties(QWidget* form);
    void ConnectPages();
    void FormCreate();
    void FormActivate();
    void PageChanging(int index);
    void BtnWeiter();
    void BtnUebersicht();
    void BtnZumAntrag();
    void SetZahlweise(int pZahlweise);
    void SetEinwilligungAkzeptiert();

    // u_kxwd_tarif_antrag.cpp
    // CreateXML, telling how far the file got (written and, where due, uploaded).
    bool ErzeugeVertragsXml(TXmlStand& stand);
    // One transmission on channel 1 or 2 (the shared transmission steps).
    void Uebermitteln(int kanal);
    // The contract-terms mail to the applicant; true when the server took it.
    bool KundenEmail(qint64 id);
    bool RunMailDialog(QDialog& dialog);   // true on OK
    int ExecDialog(QDialog& dialog);       // the dialog's result (runner or exec)

    // u_kxwd_tarif_police.cpp
    void ActivatePolicierung(bool pShowDetails);
    bool LoadAndShowAntrag(qint64 pAntragID);
    void ShowPolicierungState();
    void EnablePolicierungButtons();
    void ShowAbweichungen(bool pVisible);
    void ShowAntragID();
    void CheckVermittlerInaktiv();
    void SetShowPolicierungDetails(bool pShow);
    void SetShowPoliceSearchResult(TPoliceSearchResult r);
    TAntragSperre TakeLock();
    void OpenRecord();
    void NeueMitgliedsnummer();
    void CopyMitgliedsnummer();
    void MaklerVmNrChanged();
    void ErstbeitragBisEdited();
    void ResetErstbeitragBis();
    void AenderungAbFreigeben();
    bool RefuseReadOnly();

    TKXWDProdukt m_produkt;
    std::unique_ptr<TKXWDTarifBase> m_dm;
    Tdm_start* m_start = nullptr;

    std::unique_ptr<Ui::KXWDTarifFrame> ui;
    std::unique_ptr<Ui::KXWDUebersichtPage> uiUebersicht;
    std::unique_ptr<Ui::KXWDDruckPage> uiDruck;
    std::unique_ptr<Ui::KXWDPolicePage> uiPolice;
    QHash<QString, DbDataSource*> m_sources;
    QStringList m_bindingProblems;
    QMenu* m_resetMenu = nullptr;
    QVariant m_erstbeitragBisVorher;   // "Erstbeitrag bis" before the clerk's entry

    QString m_vmNrNachEnter;     // the broker number just looked up by Enter
    QString m_lockUser;          // who holds the lock of the loaded record
    QString m_lockMessage;       // why the loaded record is read-only
    TReaktivierungsKlicks m_klicks{[] { return qint64(Now() * 86400000.0); }};
    double m_geladeneGesamtsumme = 0;   // GesamtsummeZahlweise as the server stored it
    bool m_dataTaken = false;           // the load under way replaced the record's data
    bool m_released = false;
    bool m_consentOpen = false;
    bool m_inSomeFieldChanged = false;
    int m_waitDepth = 0;
};

}  // namespace zl24
