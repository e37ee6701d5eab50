#pragma once
// The tariff window of the accident product RN24: information, benefits with one tab per
// insured person, overview with the totals per payment frequency, print data, and the
// policy page of policy mode. It owns its data module and answers the module's
// IDataNotifier.
//
// The window's code is spread over:
//   u_unfalltarif.cpp          creation, forms and binding, life cycle, notifier
//   u_unfalltarif_wizard.cpp   persons as tabs, navigation, page changes, field reactions
//   u_unfalltarif_panels.cpp   benefit panels: visibility, input enabling, order
//   u_unfalltarif_police.cpp   policy mode: the page "Police", loading under the edit lock
//   u_unfalltarif_vertrag.cpp  contract save, accompanying letter, policy issue, XML
//   u_unfalltarif_antrag.cpp   checks, offer, transmission, PDF documents, designer
//   u_unfalltarif_offer.cpp    local offer files: saving and opening
#include "shell/u_modul.h"
#include "tariffs/d_unfalltarif.h"
#include "tariffwindows/tarif_window_police.h"
#include "tariffwindows/unfall_leistung_rules.h"

#include <QDateTime>
#include <QVariant>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <memory>

class QCloseEvent;
class QLineEdit;
class QPushButton;
class QTabBar;
class QTabWidget;
class QGroupBox;

namespace Ui {
class UnfalltarifFrame;
class UnfallInfoPage;
class UnfallLeistungenPage;
class UnfallUebersichtPage;
class UnfallDruckPage;
class UnfallPolicePage;
}  // namespace Ui

namespace zl24 {

class DbDataSource;
class DbRadioGroup;
class DbLineEdit;
class Tdm_start;

// What the load result of policy mode shows.
enum TPoliceSearchResult { psNone, psErfolgreich, psFehler };

class TF_Unfalltarif : public TF_Modul, public IDataNotifier {
    Q_OBJECT
public:
    // start: the start data module to use (the program's own when null).
    explicit TF_Unfalltarif(QWidget* parent = nullptr, Tdm_start* start = nullptr);
    ~TF_Unfalltarif() override;

    // Makes the main window create this window for the accident product.
    static void Register();

    // The consent dialog of the records windows: shown modally, true when the customer
    // accepted. Until it is installed, asking for consent shows that it is missing.
    using EinwilligungsDialog = std::function<bool(QWidget* parent)>;
    static void SetEinwilligungsDialog(EinwilligungsDialog dialog);
    static QString EinwilligungsDialogFehltText();

    // The input box of "Zielprämie": the answer typed, empty when cancelled. Until one is
    // installed the window asks with a QInputDialog.
    using ZielpraemieDialog = std::function<QString(QWidget* parent)>;
    static void SetZielpraemieDialog(ZielpraemieDialog dialog);

    // The benefit panels to show (true) or hide (false), by panel name; panels not named
    // keep their state. The panel order is restored afterwards.
    using PanelVisibility = QHash<QString, bool>;
    void ApplyPanelVisibility(const PanelVisibility& visibility);

    // ---- Common tariff window. ----
    void ExecuteFirstStart() override;
    void Antrag_New() override;
    // Local offer files .RNF/.RNP (u_unfalltarif_offer.cpp).
    void Antrag_Save() override;
    void Antrag_Load(const QString& pFilename) override;
    QString GetLocalModulPath() override;
    qint64 GetCurrentAntragID() override;
    TModulTyp GetModuleType() override { return mtRN24; }
    MemTable* GetAntragDataset() override;
    void EnableDatasets(bool pEnable) override;
    void Antrag_OpenPolicierung() override;
    bool LoadAntragFromServer(qint64 pAntragID, int pQuelleAntrag) override;
    void ShowAntragNotwendigeDynamisierung() override;
    void ShowAntragHistorie() override;
    bool CreateXML() override;
    bool SaveBegleitschein(bool pPDFDruck, bool pXMLErzeugung) override;

    // ---- Policy mode (u_unfalltarif_police.cpp). ----
    // Corrections after a server load.
    void CorrectDataAfterLoad();
    void SetShowPolicierungDetails(bool pShow);
    void SetShowPoliceSearchResult(TPoliceSearchResult pResult);
    // "Policierung": issues the policy.
    void PolicierungClick();
    // The clicks on the hidden reactivation area (tests install their clock).
    TReaktivierungsKlicks& ReaktivierungsKlicks() { return m_reaktivierung; }

    Tdm_unfalltarif* GetDatamodule() { return dm_unfalltarif.get(); }
    TModulDatamodule GetTarifDatamodule() override { return {dm_unfalltarif.get(), nullptr}; }
    // A fresh application with one person (first start and opening a local file).
    void InitNeuerAntrag();

    // ---- IDataNotifier. ----
    void PersonChanged() override;
    void GefahrengruppeChanged() override;
    void AusfertigungsgrundChanged() override;
    void GGManuellChanged() override;
    void TarifChanged(int pTarifID) override;
    void ResetVarianteAnzeige(int pVariante) override;
    void ShowCurPersonBetrag(int pPersonNr, double pSumme) override;
    void ShowMessageForm(const QString& pMsg) override;
    bool ShowMessageFormQuestion(const QString& pMsg) override;
    void EnableGeburtsdatum(bool pEnable) override;
    void EnableEingabe(bool pEnable) override;
    void ShowProgression(bool pShow) override;
    void ShowEinmalzahlungErkrankung(bool pShow) override;
    void ReOrderElements() override;
    void SomeFieldChanged() override;
    void TarifartChanged(int pTarifart) override;
    bool ShowEinwilligungserklaerung() override;
    void ActivateMaskEdits(bool pAktive) override;

    // ---- What the pages offer (also for the pages of later steps). ----
    // Problems the binder found in the forms (empty when every binding resolved).
    QStringList BindingProblems() const { return m_bindingProblems; }
    QTabWidget* PageControl() const;
    QTabBar* PersonTabs() const;
    // The name masks of the editors.
    static QString NameMask();
    static QString KontoinhaberMask();

    // ---- Documents (u_unfalltarif_antrag.cpp). ----
    // Creates the PDF of kind art in the folder Dokumente from its template in Vorlagen:
    // fOpen opens it afterwards, pCopy copies it into the office folders of that kind,
    // a non-empty pPassword protects it (printing only), pFilename replaces the default
    // file name (reduced to one file name inside Dokumente). The path of the PDF, empty
    // when none was made (why is shown).
    QString GeneratePdf(TDruckTyp art, bool fOpen = false, bool pCopy = false, const QString& pPassword = QString(),
                        const QString& pFilename = QString());
    void ShowBerichtsdesigner() override;

    // Hooks of the print page, filled by the transmission and PDF steps.
    std::function<void()> onAntragUebermitteln;
    std::function<void()> onAntragAlsPdf;
    std::function<void()> onAngebot;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* e) override;

private:
    // u_unfalltarif.cpp
    void SetUpForms();
    void ApplyFormProperties(QWidget* form);
    void ConnectPages();
    void FormCreate();
    void FormActivate();
    bool ShowAllowed() const;
    bool Policierung() const;
    void ShowWait(const QString& text);
    void HideWait();
    void SetUebersichtEnabledByConsent();
    // Sets a field of the application; posts when the record was not being edited (a
    // change under way, such as the field rule that called, is left to its owner).
    void WriteAntrag(const QString& field, const QVariant& value);

    // u_unfalltarif_wizard.cpp
    void AddPersonTab();
    void ClosePersonTab(int index);
    void PersonTabChanged(int index);
    void RenumberPersons();
    void RefreshTabCaptions();
    void UpdateBruttoBoxes();
    void UpdateNewTabButton();
    void GoToPage(int index);
    void PageChanging(int newIndex);
    void BtnWeiter();
    void BtnUebersicht();
    void BtnZumAntrag();
    void SetZahlweise(int pZahlweise);
    int NewPersonVariante();

    // u_unfalltarif_panels.cpp
    void RecordFieldOrder();
    QWidget* LeistungsControl(const QString& name) const;   // a control of gb_leistungen by name
    void EnableEingabeByGrundinvaliditaet();
    void SetBenefitGroupVisibility();
    unfall::LeistungsRegelEingabe LeistungsRegelEingabe() const;
    void ApplyLeistungsRegeln(const unfall::LeistungsRegelErgebnis& r);
    void ApplyFreigabe(const unfall::EingabeFreigabe& f);
    void Zielpraemie();
    void LeistungenUebernehmen();
    void DeaktivierungChanged();
    void EnableBezugsrechtGeburtsdatum();

    // u_unfalltarif_police.cpp
    void SetUpPolicePage();
    void ConnectPolicePage();
    void ActivatePolicierung(bool pShowDetails);
    bool LoadAndShowAntrag(qint64 pAntragID, double& pGesamtsummeZahlweise);
    void LoadFailed(qint64 pAntragID, const QString& pGrund);
    void ShowPolicierungState();
    void ShowVertragsBeginn();
    void EnablePolicierungButtons();
    void ShowAntragIDLabel();
    void OpenFromPage();
    void ReaktivierungKlick();
    void SpeichernClick();
    void EingabenBuchen();
    void BegleitscheinClick();
    bool StartDynamisierung();
    void AusfertigungsgrundGeaendert();
    bool CheckDynamisierungErlaubt();
    void ShowPoliceFuerPerson();
    void AllePersonenAuswaehlen();
    void CheckVermittlerInaktiv();
    void VermittlerNummerEingegeben();
    void NeueMitgliedsnummer();
    void MitgliedsnummerKopieren();
    void ErstbeitragBisVerlassen();
    void ErstbeitragBisZuruecksetzen();
    void ErstbeitragBisMarkieren();
    void KeineAdresspruefungChanged();
    void ReadPersonArrays();
    bool PolicierungAusgeben();
    void PoliceMailen();
    void AntragNeuPolicierung();
    // u_unfalltarif_antrag.cpp
    void ConnectAntragSteps();
    QString MaklerVMNr() const;
    bool CheckAntrag();
    bool CheckAntragsteller();
    void BtnAngebot();
    void BtnAntragAlsPdf();
    void BtnAntragUebermitteln();
    // "Fehler beim Übertragen des Antrages!", with the server's reason of a refusal.
    void ShowUebertragungsfehler();
    // The application mail for the new record with its PDF, modal; true when it was sent.
    bool ShowAntragEmail(qint64 antragID, const QString& dokument);

    QWidget* P(const QString& name) const;   // a control of the window by name

    std::unique_ptr<Tdm_unfalltarif> dm_unfalltarif;
    Tdm_start* m_start = nullptr;
    bool tableInsert = false;
    bool printVertrag = false;
    QList<QPair<int, QString>> fieldOrder;   // top position, control name
    QHash<QString, QWidget*> m_leistungsControls;   // the named controls of gb_leistungen
    TReaktivierungsKlicks m_reaktivierung;

    std::unique_ptr<Ui::UnfalltarifFrame> ui;
    std::unique_ptr<Ui::UnfallInfoPage> uiInfo;
    std::unique_ptr<Ui::UnfallLeistungenPage> uiLeistungen;
    std::unique_ptr<Ui::UnfallUebersichtPage> uiUebersicht;
    std::unique_ptr<Ui::UnfallDruckPage> uiDruck;
    std::unique_ptr<Ui::UnfallPolicePage> uiPolice;

    DbDataSource* dsAntrag = nullptr;
    DbDataSource* dsPersonen = nullptr;
    QHash<QString, DbDataSource*> m_sources;
    QStringList m_bindingProblems;

    bool m_changingPage = false;
    int m_currentPage = 0;
    bool m_consentOpen = false;            // the consent dialog is shown
    bool m_ratesReloadFailureShown = false; // a failed rate load was told
    bool m_waitShown = false;
    // Policy mode.
    bool m_policeTabShown = false;        // the first activation ran
    bool m_dynamikBerechnet = false;      // the last load ran the dynamic increase
    bool m_laedt = false;                 // LoadAntragFromServer runs
    DbDataSource* dsMaklerPolicierung = nullptr;
    QVariant m_erstbeitragBisVorher;      // "Erstbeitrag bis" before the user changed it
    QString m_vmNrGeprueft;               // the broker number looked up last
};

}  // namespace zl24
