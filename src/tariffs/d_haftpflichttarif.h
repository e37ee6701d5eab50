#pragma once
// The private-liability data module (WD24): one application in memory with its benefits
// row (risk address, liability kinds, tariff, variant, sum insured, options and the
// calculated annual amounts), the broker of a contract in policy mode, the product's
// lookups and the rate records of the three tariffs. The application record, the round
// trips, the numbers, the checks and the "systemdaten" of the contract XML are the shared
// base's (tarif_base.h); this module adds the benefits, the premium, the product's field
// rules and the block "Leistungen" of the contract XML. It shows no window: it reports to
// its window through IWDDataNotifier.
//
// The module's work is spread over several units:
//   d_haftpflichttarif.cpp         tables, creation, init, lookups, new benefits row,
//                                  notifications
//   d_haftpflichttarif_calc.cpp    rate records, premium, totals, list numbers
//   d_haftpflichttarif_rules.cpp   field rules, age check, tariff and sum choices, display
//                                  texts of the benefits row
//   d_haftpflichttarif_xml.cpp     contract XML
#include "tariffs/tarif_base.h"

#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace zl24 {

class Tdm_start;

// ---------------------------------------------------------------------------------------
// The liability window's side of the module. Operations in this order; the module holds a
// non-owning pointer (Viewer) that the window sets before init.
class IWDDataNotifier {
public:
    virtual ~IWDDataNotifier() = default;
    virtual void ShowMessageForm(const QString& pMsg) = 0;                                      // 1
    virtual bool ShowMessageFormQuestion(const QString& pMsg) = 0;                              // 2
    virtual int ShowMessageFormChoice(const QString& pMsg, const QStringList& pCaptions) = 0;   // 3
    virtual void ShowLeistungen(bool pShow) = 0;                                                // 4
    virtual void TarifartChanged(int pTarifart) = 0;                                            // 5
    virtual void AusfertigungsgrundChanged() = 0;                                               // 6
    virtual void VarianteChanged(int pVariante) = 0;                                            // 7
    virtual void SomeFieldChanged() = 0;                                                        // 8
    virtual bool ShowEinwilligungserklaerung() = 0;                                             // 9
    virtual void ShowZahlweise(int pMaxValue) = 0;                                              // 10
    virtual void ActivateMaskEdits(bool pAktive) = 0;                                           // 11
    virtual void TarifChanged(int pTarifID) = 0;                                                // 12
    virtual void WDTarifChanged(int pTarif) = 0;                                                // 13
    virtual void LeistungChanged() = 0;                                                         // 14
};

// ---------------------------------------------------------------------------------------
// The rates of one tariff, from the server's list "Praemien" (annual gross amounts in EUR,
// discounts in percent).
class TWDLeistungBeitrag {
public:
    double Versicherungssumme_5 = 0;
    double Versicherungssumme_10 = 0;
    double Versicherungssumme_20 = 0;
    double Versicherungssumme_50 = 0;
    double Nachlass_SB_150 = 0;
    double Nachlass_SB_500 = 0;
    double Nachlass_Vorschadenfreiheit_Prozent = 0;
    double Opferhilfe = 0;
    double Forderungsausfall = 0;
    double BestLeistung_5 = 0;
    double BestLeistung_10 = 0;
    double BestLeistung_20 = 0;
    double BestLeistung_50 = 0;

    // The base premium and the best-performance premium of a sum choice 1 to 4.
    double Versicherungssumme(int pWahl) const;
    double BestLeistung(int pWahl) const;
    // Fills the record from the current row of a "Praemien" list (missing columns throw).
    void LoadFromRow(const MemTable& praemien);
};

// ---------------------------------------------------------------------------------------
class Tdm_haftpflichttarif : public TKXWDTarifBase {
public:
    // start: the start module; nullptr means the global dm_start at the time of each use.
    explicit Tdm_haftpflichttarif(Tdm_start* start = nullptr);
    ~Tdm_haftpflichttarif() override;

    static QString componentName() { return QStringLiteral("dm_haftpflichttarif"); }

    // =====================================================================================
    // Tables (besides the shared q_antrag, q_leistungen, Maklerdaten_Policierung, lut_tarif).
    MemTable lut_Versicherungssumme{QStringLiteral("lut_Versicherungssumme")};   // ds_lutVersicherungssumme
    MemTable lut_Variante{QStringLiteral("lut_Variante")};                       // ds_lutVariante
    MemTable lut_TarifArt{QStringLiteral("lut_TarifArt")};                       // ds_lutTarifArt
    MemTable lut_Selbstbeteiligung{QStringLiteral("lut_Selbstbeteiligung")};     // ds_lutSelbstbeteiligung

    // Rate records: init creates slots 0 to 4; slots 1 to 3 hold the rates of Tarif 1 to 3.
    std::array<std::unique_ptr<TWDLeistungBeitrag>, 6> LeistungBeitrag;
    // The rate record of a tariff: nullptr for any tariff but 1 to 3 and for a tariff whose
    // rates the server never sent (such a row prices nothing).
    const TWDLeistungBeitrag* Beitragssatz(int pTarif) const;
    static bool GueltigerTarif(int pTarif) { return pTarif >= 1 && pTarif <= 3; }

    // The window (not owned); set before init.
    IWDDataNotifier* Viewer = nullptr;
    // Kept for the window: it refreshes its controls while this is set.
    bool IsUpdatingScreen = false;

    // Where the rates come from; empty: the server's GetPraemien(2, date, tariff, variant).
    std::function<DataSetListPtr(TDateTime pDatum, qint64 pTarifID, int pVariante)> PraemienSource;

    // =====================================================================================
    // Lifecycle and lookups (d_haftpflichttarif.cpp).
    void init();
    // The five lists of GetNachschlagewerte(2). All lists are taken from the answer before
    // any table is touched; false without a message on any error (the caller reports).
    bool LoadLookUpTables();
    void initLeistungen();

    // =====================================================================================
    // Rates and premium (d_haftpflichttarif_calc.cpp).
    // The rates of the tariffs 1 to 3 for the date, tariff id and variant. Rows for another
    // Tarif are skipped, tariffs missing from the list keep their rates; a list that cannot
    // be read leaves all records as they were (shown, false).
    bool LoadLeistungenBeitrag(TDateTime pDatum, qint64 pTarifID, int pVariante);
    void CalcLeistungen(MemTable& ds, bool pPost = false) override;
    void CalcAntrag(MemTable& ds) override;
    // Months counted from October 2023 = 1.
    QString GetListennummer(TDateTime pDate) const override;

    // =====================================================================================
    // Field rules (d_haftpflichttarif_rules.cpp).
    // True unless the applicant is under 18 at the start or change date (shown).
    bool CheckAlter();
    // The same test without a message.
    bool AlterErreicht() const;
    // True when the birth-date rule has told the age message for the birth date now
    // entered; the note is used up by asking.
    bool AlterGemeldet();
    // Tariffs offered by the applicant's age (under 60: 1 and 2; from 60: 3).
    void SetWDTarifAuswahl();
    // Sums offered by the variant.
    void SetVersicherungssummeAuswahl();

    // =====================================================================================
    // Contract XML (d_haftpflichttarif_xml.cpp).
    // Writes the contract XML into pPath (no upload). True when written (also for a blank
    // pPath, which writes nothing); a failure is shown and gives false, and an existing file
    // of that name stays as it was. pFileName receives the file written.
    bool generateXml(const QString& pPath, QString* pFileName = nullptr);
    // The document generateXml writes.
    TXmlElement BuildXml() const;

    int Modul() const override { return 2; }
    QString Sparte() const override { return QStringLiteral("040"); }

protected:
    QList<FieldDef> AntragStoredFields() const override;
    QString MitgliedsPraefixStamm(bool fuerNeueNummer) const override;
    bool PraemieBerechenbar(QString& grund) const override;
    void GeburtsdatumRule(Field& f) override;
    double BeitragZahlweiseWert() const override;
    void LeistungenCalcFields() override;

    bool HasViewer() const override { return Viewer != nullptr; }
    void NotifyMessage(const QString& text) override;
    bool NotifyQuestion(const QString& text) override;
    bool NotifyEinwilligung() override;
    void NotifySomeFieldChanged() override;
    void NotifyAusfertigungsgrundChanged() override;
    void NotifyTarifartChanged(int tarifart) override;
    void NotifyShowZahlweise(int maxValue) override;
    void NotifyActivateMaskEdits(bool aktiv) override;

private:
    // The birth date the birth-date rule last told the age message for.
    std::optional<TDateTime> m_alterGemeldetFuer;

    void BuildLeistungenTable();
    void BindLeistungenRules();
    void VarianteRule(Field& f);
    // The filter of the offered sums for a variant; with pKorrigieren the chosen sum is
    // moved into the offered range.
    void VersicherungssummeAuswahl(bool pKorrigieren);
    // Empties the calculated amounts of a row that cannot be priced.
    void ClearPraemie(MemTable& ds);

    // Which of the tariffs 1 to 3 got rates from the server.
    std::array<bool, 4> m_geladen{};
};

}  // namespace zl24
