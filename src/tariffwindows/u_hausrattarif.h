#pragma once
// The tariff window of the household-contents product KX24 ("Kexomar24"): information
// with the product's documents and pictures, the benefits page with the risk address,
// living area and options, and the shared pages of the KX/WD window base. It owns its
// data module and answers the module's IKXDataNotifier.
#include "tariffs/d_hausrattarif.h"
#include "tariffwindows/u_kxwd_tarif_base.h"

#include <memory>

namespace Ui {
class HausratInfoPage;
class HausratLeistungenPage;
}  // namespace Ui

namespace zl24 {

class TF_HausratTarif : public TF_KXWDTarifBase, public IKXDataNotifier {
    Q_OBJECT
public:
    // start: the start data module to use (the program's own when null).
    explicit TF_HausratTarif(QWidget* parent = nullptr, Tdm_start* start = nullptr);
    ~TF_HausratTarif() override;

    // Makes the main window create this window for the household product.
    static void Register();
    static TKXWDProdukt Traits();

    Tdm_hausrattarif* GetDatamodule() const;

    // ---- IKXDataNotifier. ----
    void ShowMessageForm(const QString& pMsg) override;
    bool ShowMessageFormQuestion(const QString& pMsg) override;
    int ShowMessageFormChoice(const QString& pMsg, const QStringList& pCaptions) override;
    void ShowLeistungen(bool pShow) override;
    void WohnflaecheChanged(double pFlaeche) override;
    void FahrraddiebstahlChanged(int pValue) override;
    void GlasversicherungChanged(int pValue) override;
    void TarifartChanged(int pTarifart) override;
    void AusfertigungsgrundChanged() override;
    void VarianteChanged(int pVariante) override;
    void SomeFieldChanged() override;
    bool ShowEinwilligungserklaerung() override;
    void ShowZahlweise(int pMaxValue) override;
    void ActivateMaskEdits(bool pAktive) override;
    void ResetElementarAnzeige(bool pElementar) override;
    void TarifChanged(int pTarifID) override;

    bool CheckLeistungen() override;
    // The no-claims option by the first rate record's discount.
    void ShowVorschadenfreiheit();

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
    bool DeleteOldXml(const QString& path) override;
    QColor BoxColor(int tarifart) const override;
    void EnableLeistungen(bool pEnable) override;
    bool UebersichtProduktSchritt() override;
    void AfterRatesChanged() override;
    void ProductRepairs(int step) override;
    void ProductRefreshAfterLoad() override;
    bool MitRisikoErgaenzungsbogen() const override;

private:
    // The hint shown while the benefits are hidden: what about the risk postcode is missing.
    QString PlzHinweis() const;
    Tdm_hausrattarif& M() const;
    std::unique_ptr<Ui::HausratInfoPage> uiInfo;
    std::unique_ptr<Ui::HausratLeistungenPage> uiLeistungen;
};

}  // namespace zl24
