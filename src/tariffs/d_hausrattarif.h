#pragma once
// The household-contents data module (KX24): one application in memory with its benefits
// row (risk address, variant, living area, options, tariff zones, premium parts), the
// broker of a contract in policy mode, the product's lookups and the five rate records of
// the tariff zones. The application record, the round trips, the numbers, the checks and
// the "systemdaten" of the contract XML are the shared base's (tarif_base.h); this
// module adds the benefits, the premium, the tariff zones, the contract XML with its
// upload and the product's field rules. It shows no window: it reports to its window
// through IKXDataNotifier and uses the main window's wait message (the start module's
// loadingMessage hooks) around the zone requests.
//
// The module's work is spread over several units:
//   d_hausrattarif.cpp         tables, creation, init, lookups, new benefits row
//   d_hausrattarif_calc.cpp    rate records, premium, totals, list numbers, tariff zones
//   d_hausrattarif_rules.cpp   field rules, bicycle and glass choices, display texts
//   d_hausrattarif_xml.cpp     contract XML, upload and removal of the old file
#include "base/u_FtpComm.h"
#include "tariffs/tarif_base.h"

#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>

namespace zl24 {

class Tdm_start;

// ---------------------------------------------------------------------------------------
// The household window's side of the module. Operations in this order; the module holds
// a non-owning pointer (Viewer) that the window sets before init.
class IKXDataNotifier {
public:
    virtual ~IKXDataNotifier() = default;
    virtual void ShowMessageForm(const QString& pMsg) = 0;                                      // 1
    virtual bool ShowMessageFormQuestion(const QString& pMsg) = 0;                              // 2
    virtual int ShowMessageFormChoice(const QString& pMsg, const QStringList& pCaptions) = 0;   // 3
    virtual void ShowLeistungen(bool pShow) = 0;                                                // 4
    virtual void WohnflaecheChanged(double pFlaeche) = 0;                                       // 5
    virtual void FahrraddiebstahlChanged(int pValue) = 0;                                       // 6
    virtual void GlasversicherungChanged(int pValue) = 0;                                       // 7
    virtual void TarifartChanged(int pTarifart) = 0;                                            // 8
    virtual void AusfertigungsgrundChanged() = 0;                                               // 9
    virtual void VarianteChanged(int pVariante) = 0;                                            // 10
    virtual void SomeFieldChanged() = 0;                                                        // 11
    virtual bool ShowEinwilligungserklaerung() = 0;                                             // 12
    virtual void ShowZahlweise(int pMaxValue) = 0;                                              // 13
    virtual void ActivateMaskEdits(bool pAktive) = 0;                                           // 14
    virtual void ResetElementarAnzeige(bool pElementar) = 0;                                    // 15
    virtual void TarifChanged(int pTarifID) = 0;                                                // 16
};

// ---------------------------------------------------------------------------------------
// The rates of one tariff zone, from the server's list "Praemien".
class TKXLeistungBeitrag {
public:
    double Grundbeitrag_Basis = 0;
    double Grundbeitrag_Premium = 0;
    bool FahrraddiebstahlAlsProzent = false;
    double Fahrraddiebstahl = 0;
    double FahrraddiebstahlKostenFreiBisPremium = 0;
    double Elementar = 0;
    double Glasversicherung_Wohnung = 0;
    double Glasversicherung_HausBis200qm = 0;
    double Glasversicherung_Haus200_350qm = 0;
    double Glasversicherung_HausAb350qm = 0;
    double Nachlass_JungeLeute = 0;
    double Nachlass_SB_150 = 0;
    double Nachlass_SB_250 = 0;
    double Nachlass_SB_500 = 0;
    double Nachlass_SB_1000 = 0;
    double Nachlass_SB_1500 = 0;
    double Nachlass_SB_2000 = 0;
    double Nachlass_SB_2500 = 0;
    double Zuschlag_BestLeistungGarantie = 0;
    double Zuschlag_FeuergefaehrlicheBetriebe = 0;
    double Zuschlag_KeineHarteDachung = 0;
    double Nachlass_Vorschadenfreiheit_Prozent = 0;

    // Fills the record from the current row of a "Praemien" list (missing columns throw).
    void LoadFromRow(const MemTable& praemien);
};

// ---------------------------------------------------------------------------------------
class Tdm_hausrattarif : public TKXWDTarifBase {
public:
    // start: the start module; nullptr means the global dm_start at the time of each use.
    explicit Tdm_hausrattarif(Tdm_start* start = nullptr);
    ~Tdm_hausrattarif() override;

    static QString componentName() { return QStringLiteral("dm_hausrattarif"); }

    // =====================================================================================
    // Tables (besides the shared q_antrag, q_leistungen, Maklerdaten_Policierung, lut_tarif).
    MemTable lut_Immobilienart{QStringLiteral("lut_Immobilienart")};             // ds_lutImmobilienart
    MemTable lut_Bauartklasse{QStringLiteral("lut_Bauartklasse")};               // ds_lutBauartklasse
    MemTable lut_Selbstbeteiligung{QStringLiteral("lut_Selbstbeteiligung")};     // ds_lutSelbstbeteiligung
    MemTable lut_Glasversicherung{QStringLiteral("lut_Glasversicherung")};       // ds_lutGlasversicherung
    MemTable lut_fahrraddiebstahl{QStringLiteral("lut_fahrraddiebstahl")};       // ds_fahrraddiebstahl
    MemTable lut_tarifzone_anzeige{QStringLiteral("lut_tarifzone_anzeige")};     // ds_tarifzone_anzeige (fixed)

    // Rate records, index 0 to 4 for the server's zones 1 to 5.
    std::array<TKXLeistungBeitrag, 5> KXLeistungBeitrag;
    // Whether a record holds rates from the server (a record never loaded prices nothing).
    bool KXLeistungBeitragGeladen(int index) const { return index >= 0 && index < 5 && m_geladen[index]; }
    // The tariff whose rates the records hold (0 before the first load).
    int PraemienTarifID() const { return m_praemienTarifID; }

    // The window (not owned); set before init.
    IKXDataNotifier* Viewer = nullptr;

    // Where the rates come from; empty: the server's GetPraemien(1, date, tariff, 0).
    std::function<DataSetListPtr(TDateTime pDatum, qint64 pTarifID)> PraemienSource;
    // The FTP server of the contract upload; empty: the settings in force.
    std::optional<FtpSettings> FtpEinstellungen;
    // The insurer's folder of the upload (absolute on the FTP server).
    static QString RemoteOrdner() { return QStringLiteral("/kx24/vertraege_gvo"); }

    // =====================================================================================
    // Lifecycle and lookups (d_hausrattarif.cpp).
    void init();
    bool LoadLookUpTables();
    void initLeistungen();
    void DelVSAnpassung();

    // =====================================================================================
    // Rates, premium, zones (d_hausrattarif_calc.cpp).
    bool LoadLeistungenBeitrag(TDateTime pDatum, qint64 pTarifID);
    void CalcLeistungen(MemTable& ds, bool pPost = false) override;
    void CalcAntrag(MemTable& ds) override;
    QString GetListennummer(TDateTime pDate) const override;
    bool SetTarifzonen();
    bool SetTarifzoneZuers(bool pShowPflichtfeldMessage);
    void CheckElementar(Field& pField);
    void CorrectTarifzonen();

    // =====================================================================================
    // Field rules (d_hausrattarif_rules.cpp).
    void SetFahrraddiebstahlAuswahl();
    void SetGlasversicherungAuswahl(int pImmobilienart);
    void SetGlasversicherungAuswahl(const QVariant& pImmobilienart);

    // =====================================================================================
    // Contract XML (d_hausrattarif_xml.cpp).
    // Writes the contract XML into pPath and, with pUploadGVO, uploads it to the insurer's
    // folder. True when done (also for a blank pPath, which writes nothing); a failure of
    // the file or of the upload is shown and gives false (the local file stays written
    // when only the upload failed). pFileName receives the file written.
    bool generateXml(const QString& pPath, bool pUploadGVO, QString* pFileName = nullptr);
    // Removes the file of the previous member number (Referenznummer) from pPath and from
    // the insurer's folder, whether or not the current file is uploaded; that one file
    // only. Nothing when there is no previous number or it names the current file. False
    // after a shown FTP failure.
    bool DeleteOldXML(const QString& pPath);
    // The document generateXml writes.
    TXmlElement BuildXml() const;

    int Modul() const override { return 1; }
    QString Sparte() const override { return QStringLiteral("130"); }

protected:
    QString MitgliedsPraefixStamm(bool fuerNeueNummer) const override;
    bool PraemieBerechenbar(QString& grund) const override;
    void GeburtsdatumRule(Field& f) override;
    void AddProductAntragRules(QHash<QString, FieldRule>& rules) override;
    void AntragGewechselt() override;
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
    void BuildLeistungenTable();
    void BindLeistungenRules();
    // Outcome of a ZÜRS request.
    enum class Zuers { NichtGefragt, Versicherbar, NichtVersicherbar };
    Zuers ErmittleZuers(bool pShowPflichtfeldMessage);
    // The rate record of a zone field, nullptr when the zone is null, outside 0 to 4, or
    // the record never got rates.
    const TKXLeistungBeitrag* Satz(const char* zoneField) const;
    const TKXLeistungBeitrag* Satz0() const { return m_geladen[0] ? &KXLeistungBeitrag[0] : nullptr; }
    bool Prozentmodus() const { return KXLeistungBeitrag[0].FahrraddiebstahlAlsProzent; }
    void ClearPraemie(MemTable& ds);
    void FahrraddiebstahlRule(Field& f);
    void GlasversicherungRule(Field& f);
    void AlterRule(Field& f);
    void WaitMessage(const QString& text);
    void HideWaitMessage();
    int AskChoice(const QString& text, const QStringList& captions);

    std::array<bool, 5> m_geladen{};
    int m_praemienTarifID = 0;
    // The window changed TarifID since the rates were last loaded.
    bool m_tarifGeaendert = false;
};

}  // namespace zl24
