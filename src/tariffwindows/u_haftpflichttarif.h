#pragma once
// The tariff window of the private-liability product WD24 ("Wendorak24"): information
// with the product's documents, the benefits page with the policy holder's address,
// tariff, variant, sum insured and options, and the shared pages of the KX/WD window base.
// It owns its data module and answers the module's IWDDataNotifier. The main window opens
// it only for a saved liability offer (".WDA").
#include "tariffs/d_haftpflichttarif.h"
#include "tariffwindows/haftpflicht_leistung_rules.h"
#include "tariffwindows/u_kxwd_tarif_base.h"

#include <memory>

namespace Ui {
class HaftpflichtInfoPage;
class HaftpflichtLeistungenPage;
}  // namespace Ui

namespace zl24 {

class TF_HaftpflichtTarif : public TF_KXWDTarifBase, public IWDDataNotifier {
    Q_OBJECT
public:
    // start: the start data module to use (the program's own when null).
    explicit TF_HaftpflichtTarif(QWidget* parent = nullptr, Tdm_start* start = nullptr);
    ~TF_HaftpflichtTarif() override;

    // Makes the main window create this window for the liability product.
    static void Register();
    static TKXWDProdukt Traits();

    Tdm_haftpflichttarif* GetDatamodule() const;

    // ---- Common tariff window. ----
    void Antrag_New() override;
    void ShowBerichtsdesigner() override;

    // ---- IWDDataNotifier. ----
    void ShowMessageForm(const QString& pMsg) override;
    bool ShowMessageFormQuestion(const QString& pMsg) override;
    int ShowMessageFormChoice(const QString& pMsg, const QStringList& pCaptions) override;
    void ShowLeistungen(bool pShow) override;
    void TarifartChanged(int pTarifart) override;
    void AusfertigungsgrundChanged() override;
    void VarianteChanged(int pVariante) override;
    void SomeFieldChanged() override;
    bool ShowEinwilligungserklaerung() override;
    void ShowZahlweise(int pMaxValue) override;
    void ActivateMaskEdits(bool pAktive) override;
    void TarifChanged(int pTarifID) override;
    void WDTarifChanged(int pTarif) override;
    void LeistungChanged() override;

    bool CheckLeistungen() override;
    // Benefits inputs open or closed by the tariff (public: a local offer opens them too).
    void EnableLeistungen(bool pEnable) override;
    // The option rules; after a load from the server nothing stored is cleared and stored
    // options the variant does not offer are named.
    void ApplyOptionRules(bool pNachLaden);

protected:
    void SetUpProductPages(QWidget* tsInfo, QWidget* tsLeistungen) override;
    void InitModule() override;
    void ForgetViewer() override;
    void InitLeistungen() override;
    void ProductFormCreate() override;
    QStringList UebersichtKategorien() const override;
    QList<UebersichtZeile> UebersichtZeilen() const override;
    bool LoadRates(TDateTime datum, qint64 tarifID) override;
    bool GenerateXml(const QString& path, bool upload, QString* datei) override;
    QColor BoxColor(int tarifart) const override;
    void AfterRatesChanged() override;
    void ProductAfterOfferLoad() override;

private:
    Tdm_haftpflichttarif& M() const;
    // After the new-application reset: a tariff is set, so variant and sum are open.
    void NachNeuemAntrag();
    void GeburtsdatumAusKalender();

    std::unique_ptr<Ui::HaftpflichtInfoPage> uiInfo;
    std::unique_ptr<Ui::HaftpflichtLeistungenPage> uiLeistungen;
};

}  // namespace zl24
