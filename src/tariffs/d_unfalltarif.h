#pragma once
// The accident data module (RN24): one application in memory with its persons, the
// broker of the contract in policy mode, the product's lookups and constant tables, the
// five rate records of the current tariff, the premium calculation, the field rules and
// display texts, the checks before transmission, the server round trips and the
// contract XML. The module never shows a window of its own except where noted: it
// reports to its window through IDataNotifier.
//
// The module's work is spread over several units:
//   d_unfalltarif.cpp          tables, creation, lookups, defaults, print tables
//   d_unfalltarif_calc.cpp     rate records, per-person premium, totals, dynamic
//                              increase, target premium, risk groups, member numbers
//   d_unfalltarif_rules.cpp    field rules, display texts, variant switch, occupations
//   d_unfalltarif_server.cpp   server round trips
//   d_unfalltarif_xml.cpp      contract XML
//   d_unfalltarif_checks.cpp   checks before transmission and issuing
#include "base/ZL24_ClientClasses.h"
#include "platform/data/memtable.h"
#include "platform/data/sqlbridge.h"
#include "platform/format/datetime.h"

#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace zl24 {

class Tdm_start;
namespace unfall {
class EditOhneRechenlauf;
}

// ---------------------------------------------------------------------------------------
// The window's side of the module. Operations in this order; the module holds a
// non-owning pointer (Viewer) and checks it where the window may not exist yet.
inline constexpr const char* IID_IDataNotifier = "{7B7584E2-D34F-4D7D-AB5C-AB8342EB81CA}";

class IDataNotifier {
public:
    virtual ~IDataNotifier() = default;
    virtual void PersonChanged() = 0;                                   // 1
    virtual void GefahrengruppeChanged() = 0;                           // 2
    virtual void AusfertigungsgrundChanged() = 0;                       // 3
    virtual void GGManuellChanged() = 0;                                // 4
    virtual void TarifChanged(int pTarifID) = 0;                        // 5
    virtual void ResetVarianteAnzeige(int pVariante) = 0;               // 6
    virtual void ShowCurPersonBetrag(int pPersonNr, double pSumme) = 0; // 7
    virtual void ShowMessageForm(const QString& pMsg) = 0;              // 8
    virtual bool ShowMessageFormQuestion(const QString& pMsg) = 0;      // 9
    virtual void EnableGeburtsdatum(bool pEnable) = 0;                  // 10
    virtual void EnableEingabe(bool pEnable) = 0;                       // 11
    virtual void ShowProgression(bool pShow) = 0;                       // 12
    virtual void ShowEinmalzahlungErkrankung(bool pShow) = 0;           // 13
    virtual void ReOrderElements() = 0;                                 // 14
    virtual void SomeFieldChanged() = 0;                                // 15
    virtual void TarifartChanged(int pTarifart) = 0;                    // 16
    virtual bool ShowEinwilligungserklaerung() = 0;                     // 17
    virtual void ActivateMaskEdits(bool pAktive) = 0;                   // 18
};

// ---------------------------------------------------------------------------------------
// The rates of one risk group for the current tariff, variant and date.
class TLeistungBeitrag {
public:
    double GrundsummeML90 = 0;
    double GrundsummeML225 = 0;
    double GrundsummeML350 = 0;
    double GrundsummeML500 = 0;
    double GrundsummeOhneProgression = 0;
    double Unfalltod = 0;
    double UnfallKrankenhaustagesgeld = 0;
    double ErweiterteUebergangsleistung = 0;
    double UnfallrenteEinfach = 0;
    double UnfallrenteDoppelt = 0;
    double Knochenbruchklausel = 0;
    double EinmalzahlungSchwereErkrankungen = 0;
    double Familienhilfe = 0;
    double Schulausfallgeld = 0;
    double RehaManagement = 0;
    double KosmetischeOperationen5000 = 0;
    int KosmetischeOperationenKostenfreiBis = 0;
    int KosmetischeOperationenKostenfreiBisPremium = 0;
    double KosmetischeOperationenWeitere5000 = 0;
    double Oberschenkelhaltsbruch = 0;
    double AmbulanteHilfeleistung = 0;
    double ProzentVerbesserteGliedertaxe = 0;
    double ProzentVerbesserteGliedertaxe_XL = 0;
    double ProzentVerbesserteGliedertaxe_XXL = 0;
    double ProzentBeitragsbefreiungArbeitslosigkeit = 0;
    double ProzentZusatzpaketPremium = 0;
    int BeitragsbefreiungArbeitslosigkeitBisMonate = 0;
    int BeitragsbefreiungArbeitslosigkeitBisMonatePremium = 0;
    int MaxKrankenhaustagesgeld = 0;
    int MaxUnfallrente = 0;
    int MaxUnfalltod = 0;
    int MaxUebergangsleistung = 0;
    int MaxGrundsummeML90 = 0;
    int MaxGrundsummeML225 = 0;
    int MaxGrundsummeML350 = 0;
    int MaxGrundsummeML500 = 0;
    int MaxGrundsummeOhneProgression = 0;
    double SorglosPaket = 0;
    int Kurkostenbeihilfe = 0;
    QString PostfixVariante;

    // Back to the state before the first load (all rates 0).
    void Reset() { *this = TLeistungBeitrag(); }
    // Fills the record from the current row of a "Praemien" list.
    void LoadFromRow(const MemTable& praemien);
};

// ---------------------------------------------------------------------------------------
class Tdm_unfalltarif {
public:
    // start: the start module whose lookups, shared calculations and server proxy the
    // module uses; nullptr means the global dm_start at the time of each use.
    explicit Tdm_unfalltarif(Tdm_start* start = nullptr);
    ~Tdm_unfalltarif();
    Tdm_unfalltarif(const Tdm_unfalltarif&) = delete;
    Tdm_unfalltarif& operator=(const Tdm_unfalltarif&) = delete;

    // The component name the window binds by.
    static QString componentName() { return QStringLiteral("dm_unfalltarif"); }

    // =====================================================================================
    // Tables (the window binds its editors to these).
    MemTable Formulardaten{QStringLiteral("Formulardaten")};              // ds_formulardaten
    MemTable Personendaten{QStringLiteral("Personendaten")};              // DataSource1
    MemTable Maklerdaten_Policierung{QStringLiteral("Maklerdaten_Policierung")};
    MemTable q_progression{QStringLiteral("q_progression")};
    MemTable q_kosmetischeOperation{QStringLiteral("q_kosmetischeOperation")};
    MemTable q_einmalzahlungSchwereErkrankung{QStringLiteral("q_einmalzahlungSchwereErkrankung")};
    MemTable lut_tarif{QStringLiteral("lut_tarif")};
    MemTable q_Risikotraeger{QStringLiteral("q_Risikotraeger")};
    MemTable lut_gliedertaxe{QStringLiteral("lut_gliedertaxe")};
    MemTable lut_Mitwirkungsanteil{QStringLiteral("lut_Mitwirkungsanteil")};
    MemTable Prozent{QStringLiteral("Prozent")};
    MemTable Modell225{QStringLiteral("Modell225")};
    MemTable Modell350{QStringLiteral("Modell350")};
    MemTable Modell500{QStringLiteral("Modell500")};
    MemTable VTPolice{QStringLiteral("VTPolice")};                        // "frxDBEntschaedigungsLeistungen"
    MemTable vt_abweichungen{QStringLiteral("vt_abweichungen")};          // "frxDBAbweichungen"
    // SQL over Personendaten (registered under that name).
    SqlBridge query;
    // Counts the persons not (or not yet) priced; null counts as not priced.
    static QString SqlNichtKalkuliertePersonen();

    // =====================================================================================
    // Module state.

    // Rate records, positions 0 to 4 for risk groups 1 to 5.
    TLeistungBeitrag LeistungBeitrag[5];
    // Per person position (row number - 1); grown as persons are added, never indexed
    // past their size (reads outside give 0).
    std::vector<double> Summen;
    std::vector<int> GefahrenGruppen;
    std::vector<int> Inaktiv;
    std::vector<int> Varianten;
    // Texts of risk groups 1 to 6 at positions 0 to 5.
    QStringList GefahrenGruppenTXT;
    static void SetArrayValue(std::vector<int>& array, int position, int value);
    static void SetArrayValue(std::vector<double>& array, int position, double value);
    static int ArrayValue(const std::vector<int>& array, int position);
    static double ArrayValue(const std::vector<double>& array, int position);

    bool IsVarianteChanged = false;
    int IsVarianteChangedOldValue = -1;
    bool IsVarianteChangedAll = false;
    bool IsVarianteChangedPostProcess = false;
    double DeckungsnotezuschlagVerbesserteGliedertaxeAlt = 0;

    // Properties.
    IDataNotifier* Viewer = nullptr;   // non-owning; the window clears it when it closes
    bool PolicierungActivated = false;
    bool IsLoading = false;
    bool IsCalculateValues = true;
    qint64 CurAntragID = 0;
    int StandardTarifID = 0;
    bool Schreibgeschuetzt = false;
    bool ShowMessages = false;
    bool AltesRundungsverfahren = false;

    // Where the rates come from; empty: the server's GetPraemien through the start module.
    // Tests and offline tools install their own source.
    std::function<DataSetListPtr(TDateTime pDatum, qint64 pTarifID, int pVariante)> PraemienSource;

    // =====================================================================================
    // Tables, lifecycle, lookups, defaults, print tables (d_unfalltarif.cpp).
    bool LoadLookUpTables();
    void initValues();
    void initFormular();
    void initPerson(bool MitGefahrengruppe, int pVariante);
    void EnableDatasets(bool pEnable);
    void countProzent();
    void LoadBemerkungen();
    void SetNachschlagetabellenForPrint();
    void ShowAusgabeNichtVorhanden(bool pShow);
    QString NichtVorhandenText() const { return txtNichtVorhanden; }
    void FormulardatenPost();
    void PersonendatenPost();
    void CloseTables();
    void CheckAltesRundungsverfahren() { AltesRundungsverfahren = false; }

    // =====================================================================================
    // Rates and per-person premium (d_unfalltarif_calc.cpp).
    bool LoadLeistungenBeitrag(TDateTime pDatum, qint64 pTarifID, int pVariante);
    // Whether risk group pGruppe (1 to 5) has rates. A failed load and a list that lacks a
    // group keep the rates a group had; only a group that never received rates from the
    // server has none then. Persons of such a group are not priced (Jahresbrutto stays
    // null) so that nothing unpriced can be transmitted.
    bool LeistungenBeitragGeladen(int pGruppe) const;
    // The date whose rates price the application: its AntragDatum, today while it has none.
    TDateTime RatenDatum() const;
    int GetMaxKrankenhaustagesgeld();
    int GetMaxUebergangsleistung();
    int GetMaxUnfallrente();
    int GetMaxUnfalltod();
    int GetMaxGrundinvaliditaet();
    bool IsEinzelAbschluss();
    bool IsNotUnfallLeistungsart(bool pPruefeAufNull);
    void CalcLeistungen(MemTable& ds, bool pPost = false);
    void RefreshAll();
    void RefreshLeistungen();
    // Contracts that started before July 2022 carry no progression for persons above 73
    // unless the clerk switched the age rules off.
    bool IstProgressionAltersgesperrt(int alter, bool altersregelnAus) const;
    // The progression factor and whether the progression applies to the premium.
    struct Progression {
        bool applies = false;
        double factor = 1.0;
    };
    Progression GetProgression(int gruppe, int progression, int alter, bool altersregelnAus, bool einzelAbschluss) const;
    // Age of the current person at the reference date (-1 without birth date).
    int GetAlterPerson(bool exakt) const;
    int GetAlterPerson() const;

    // Totals, dynamic increase, groups, member numbers (d_unfalltarif_calc.cpp).
    void CalcAntrag(MemTable& ds);
    void RefreshAntrag();
    QString GetListennummer(TDateTime pDate);
    bool GetErweiterterErstbeitrag();
    QString GetBeitragsBefreigungAbMonate(int pVariante, int pGG, bool pVerlaengerung);
    bool CalcDynamisierung();
    bool CheckDynamisierungMaximum();
    void LeistungsAnpassungBeitrag(double pBeitrag);
    int GetGefahrenGruppe(int pAlter, const QString& pBeruf);
    void CheckProgression(int pAlter);
    void CheckSchwereErkrankungen();
    void CheckUeberschreitungAltergrenze();
    QString GetMitgliedsNummerPraefix(TDateTime pReferenzJahr);
    void setMitgliedsnummerPraefix(bool pCheckMischtarif, bool pOverride);
    void SetNewMitgliedsNummer();
    void SetNewMitgliedsnummerComplete();
    void SetRisikotrager();
    bool CreateAuftragsnummer(const QString& pVMNr);
    // The contract end for a start or change date D.
    static TDateTime CalcVertragsende(TDateTime D);

    // Group class (1-3: 1, 4: 2, 5: 3, else 0) and variant class (0/1: 1, 2: 2, 3/4: 3,
    // else 0) as the mixed-tariff rules compare them.
    static int GruppenKlasse(int gruppe);
    static int VariantenKlasse(int variante);
    // Risk group, variant and inactive flag of every person as the table holds them now
    // (the row being edited or inserted with its new values), in table order.
    struct PersonKlassen {
        int gruppe = 0;
        int variante = 0;
        bool inaktiv = false;
    };
    std::vector<PersonKlassen> AktuellePersonen() const;
    // Active persons of different group classes.
    bool GruppenklassenGemischt() const;
    // More than one person, and active persons of groups below 4 of different variant classes.
    bool VariantenklassenGemischt() const;
    // The variant of the first active applicant person, else of the current person (0 without persons).
    int AntragstellerVariante();
    // Whether the current person is the applicant (one person, or same names and birth date).
    bool IstAntragstellerPerson() const;

    // =====================================================================================
    // Field rules and display texts (d_unfalltarif_rules.cpp).
    TDateTime GetAenderungAbDatum();
    TDateTime GetVertragsEnde();
    QString GetGeschlechtAntragsteller();
    void GebursdatumChanged();
    void SetKosmetischeOperationFilter();
    void SetSorglospaketFilter();
    void SetMitwirkungsanteil();
    void BearbeiteMaklerKennzeichen(bool pLoading);
    void LoadAbwAusfertigungsGebuehr();
    void SearchForBerufe();
    void MrMoneySucheBeruf();
    void CorrectDataMrMoney();
    void ClearPolicierungMaklerdaten();
    void CheckAntragsstellerAlsVP1();
    bool CheckAdresseAntragsteller();
    // Propagates a confirmed variant switch to all persons (the person table's
    // data-change hook calls it; the window may call it as well).
    void VarianteAllePersonenSetzen();

    // =====================================================================================
    // Server round trips: implemented in d_unfalltarif_server.cpp.
    // A load replaces the application, its persons and the contract's broker only when
    // it succeeded as a whole; a failed load leaves them as they were and gives false.
    // LoadAntragDataOnly takes the id only on success and shows nothing: it serves
    // document runs that may go on unattended, which read why it failed from
    // LetzterLadeFehler (empty after a success) and report it with the document.
    // UpdateAntragFromServer shows nothing either and leaves its reason there as well.
    // Questions that guard a store count as No while the window does not show them.
    // LoadAntragFromServer (the window's load) refuses a record without persons and leaves
    // its reason in LetzterLadeFehler as well.
    bool LoadAntragFromServer(qint64 pAntragID, double& pGesamtsummeZahlweise);
    bool LoadAntragDataOnly(qint64 pAntragID);
    QString LetzterLadeFehler;
    bool UpdateAntragFromServer(qint64 pAntragID);
    bool SaveAntrag(bool pNewVorgang, bool pIstAntrag);
    qint64 SendAntragToServer(int pUebermittlungsweg, const QString& pClientCode, qint64 pVerkettungZuAntragID,
                              bool pAlsVertrag);
    // Whether the last SendAntragToServer was refused by the server (an ordinary negative
    // answer, not an error), and the reason the server gave for it (empty without one).
    bool SendAntragAbgelehnt = false;
    QString SendAntragAblehnungsgrund;
    int GetAntragNotwendigeDynamisierung();

    // =====================================================================================
    // Contract XML: implemented in d_unfalltarif_xml.cpp. True when the file was written.
    bool generateXml(const QString& pPath);

    // =====================================================================================
    // Checks before transmission and issuing: implemented in d_unfalltarif_checks.cpp.
    bool BezugsrechtCheck();
    bool PersonenNamenCheck();
    bool CheckAllePersonenKalkuliert();
    bool CheckMischtarif();
    bool CheckVarianteMischtarif();
    int CheckGesundheitsfragen();
    bool CheckInaktivePersonen();
    int CheckIstAntragstellerPremium();
    bool CheckPolicierungDaten();
    // Before a policy is issued: every active person has a premium and the annual total is
    // above 0. A person without occupation or benefits is named with what is missing;
    // False after the message (through the notifier).
    bool CheckPolicierungBeitrag();

    // =====================================================================================
    // The start module in use (the one given at creation, else the global one).
    Tdm_start& Start() const;
    TZL24_ServerMethodsClient& Server() const;

private:
    // d_unfalltarif.cpp
    void CreateTables();
    void FillConstantTables();
    // d_unfalltarif_rules.cpp
    void InstallRules();
    void FormulardatenCalcFields(MemTable& t);
    void PersonendatenCalcFields(MemTable& t);
    void PersonendatenDataChange(Field* field);
    void FormulardatenDataChange(Field* field);
    void RuleStartAenderungsdatum(Field& field);
    void RuleGeburtsdatum();
    void RuleTaetigkeit();
    void RuleGrundinvaliditaet();
    void RuleVariante(Field& field);
    void RuleEinwilligung(Field& field);
    // The premium-waiver text of a person of group pGruppe (the not-available text when none).
    QString BeitragsbefreiungText(int pGruppe, bool pVerlaengerung);
    void Notify(const std::function<void(IDataNotifier&)>& f) const;
    void Message(const QString& text) const;
    // d_unfalltarif_calc.cpp
    void CalcLeistungenRow(MemTable& ds);
    void RecalcCurrentPerson();
    double SummeAllerPersonen();

    Tdm_start* m_start = nullptr;
    QString txtNichtVorhanden;
    bool IsCalculatingLeistung = false;
    bool IsCalculatingAntrag = false;
    bool fUpdateGeschlecht = false;
    // Until rates are first asked for, every group counts as loaded (all rates 0); from
    // then on a group has rates once the server has delivered them for it.
    bool m_ratenAngefragt = false;
    std::array<bool, 5> m_gruppeGeliefert{};
    bool m_inRules = false;
    // While a person enters edit state.
    std::unique_ptr<unfall::EditOhneRechenlauf> m_editOhneRechenlauf;
    // The Boolean "pol_abw_leistung_" fields of the person table.
    std::vector<const Field*> m_abweichungsFelder;
    int m_personListener = -1;
    int m_antragListener = -1;
};

}  // namespace zl24
