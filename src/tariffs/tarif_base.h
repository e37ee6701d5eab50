#pragma once
// The part that the household (KX24) and the liability (WD24) data modules share.
//
// Both modules keep one application in three tables of the same shape: the application
// record `q_antrag` (the same fields in both products; the liability product adds
// `RatenzuschlagNetto`), the benefits row `q_leistungen` (fields of the product) and the
// broker record of a contract in policy mode `Maklerdaten_Policierung`, plus the tariff
// list `lut_tarif`. Everything that works on these alike lives here:
//
//   tarif_base.cpp         tables of the application and the broker, defaults of a new
//                          application, the field rules and display texts of the
//                          application record, the calculation steps and the
//                          refresh operations, contract end, list numbers, the
//                          payment-frequency limit
//   tarif_base_server.cpp  server round trips (load, data-only load, transmit, save),
//                          member and order numbers, broker record, checks before issuing
//   tarif_base_xml.cpp     the XML writer (ISO-8859-1), the value forms, the file name
//                          and the element block "systemdaten" of the contract XML
//
// How a product module builds on it (see Tdm_hausrattarif for a complete example):
//   1. Derive from TKXWDTarifBase, pass the start module (nullptr: the global dm_start).
//   2. In the constructor: define the fields of q_leistungen (and the product lookups),
//      then call BuildSharedTables() and BindAntragRules(), then bind the field rules of
//      q_leistungen with BindFieldRules(q_leistungen, [this] { LeistungenCalcStep(false); },
//      <rules>) and set q_leistungen.onCalcFields to call LeistungenCalcFields().
//      The destructor calls CloseTables() first, while the product's part still exists.
//   3. Implement the pure virtual hooks below: product number, "Sparte", the premium
//      calculation (CalcLeistungen, CalcAntrag; each holds its guard with FlagGuard and
//      CalcAntrag starts with CalcAntragVertragsdaten), the list number, the member-number
//      prefix, whether the premium can be calculated (PraemieBerechenbar: transmission and
//      saving refuse with its reason), the birth-date rule, the display texts of
//      q_leistungen, and the notifications (the module's own notifier interface; each
//      Notify* without a window must be harmless).
//   4. Optional hooks: the stored fields of q_antrag (liability adds RatenzuschlagNetto
//      after Ratenzuschlag), further q_antrag rules (AddProductAntragRules), the value of
//      BeitragZahlweiseAnzeige, AntragGewechselt (a new or loaded application).
//   5. The product's own lookups, rates, generateXml (TXmlElement root "antrag",
//      AddSystemdaten, the product's block, XmlFileName, SaveXmlDocument) and field rules
//      stay in the product module.
//
// Shared operations (public): initAntrag, EnableDatasets, GetGeschlechtAntragsteller,
// UebernehmeAdresseZuAntragsteller, GetAenderungAbDatum, GetVertragsEnde,
// GetErweiterterErstbeitrag, CheckZahlweiseMindestbetrag, RefreshAll/RefreshAntrag/
// RefreshLeistungen, LoadAntragFromServer, LoadAntragDataOnly (bool), SendAntragToServer,
// SaveAntrag, CheckPolicierungDaten, CheckAdresse, CreateAuftragsnummer,
// setMitgliedsnummerPraefix, Set_New_Mitgliedsnummer / SetNewMitgliedNummer (bool: false
// when the server gave no number), CorrectDataMrMoney, ClearPolicierungMaklerdaten,
// BearbeiteMaklerKennzeichen, XmlFileName, AddSystemdaten.
//
// Field events. Every data field's change handler first runs the table's calculation
// step (CalcAntrag for q_antrag, the product's calculation for q_leistungen) when the
// table is editing, computes its calculated fields automatically and IsCalculateValues
// is on, and then the field's own rule; so every change during editing recalculates the
// totals before the rule looks at them. The display texts (calculated fields) never
// write data fields. CalcAntrag and CalcLeistungen hold the guards IsCalculatingAntrag /
// IsCalculatingLeistung for their own duration, so nothing they write starts them again.
//
// "Loading" for the rules means IsLoading is set; "in bulk" that the table has its
// controls disabled (CopyDataSetRows, the module's own bulk steps). Rules that ask the
// user (consent) or correct entered data (contract start more than a year ahead) do
// nothing while loading or in bulk, so that loaded values stay as stored.
#include "base/ZL24_ClientClasses.h"
#include "platform/data/memtable.h"
#include "platform/format/datetime.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <list>

namespace zl24 {

class Tdm_start;

// ---------------------------------------------------------------------------------------
// One element of a contract XML file: its name, its text and its child elements (in
// order). There are no attributes. Children live in a list, so a reference returned by
// add() stays valid while more children are added.
class TXmlElement {
public:
    TXmlElement() = default;
    explicit TXmlElement(QString name, QString text = QString()) : name(std::move(name)), text(std::move(text)) {}
    TXmlElement& add(const QString& childName, const QString& childText = QString());
    const TXmlElement* child(const QString& childName) const;   // the first of that name, nullptr when none

    QString name;
    QString text;
    std::list<TXmlElement> children;
};

// The document as the back office reads it: declaration version "1.0" with encoding
// "iso-8859-1", the bytes in ISO-8859-1; characters beyond it as character references
// (&#N;), "&", "<", ">" escaped; control characters that XML 1.0 cannot hold become "?".
// Elements are indented by two blanks per level, an empty element is written <name/>.
QByteArray XmlDocumentLatin1(const TXmlElement& root);

// Saves the document through a temporary file that replaces the target only when it
// was written completely. False with the reason in error (German) otherwise; a missing
// folder is not created.
bool SaveXmlDocument(const TXmlElement& root, const QString& fileName, QString& error);

// The value forms of the contract XML files (German, whatever the machine's locale).
namespace xmlwert {
QString Text(const Field& f);      // the stored text (numbers and dates as Field::asString)
QString Integer(const Field& f);   // decimal digits; empty for null
QString Date(const Field& f);      // dd.mm.yyyy, plus " hh:nn:ss" when it has a time; empty for null
QString Number(const Field& f);    // up to 15 significant digits, decimal comma; empty for null
QString Amount(const Field& f);    // "##0.00", decimal comma; null counts as 0
}  // namespace xmlwert

// One part of a file name with every character that could leave the folder or that
// Windows refuses (/ \ : * ? " < > | and control characters, C1 ones too) and every
// bidirectional formatting character (marks, embeddings, overrides, isolates) replaced by "_".
QString SafeFileNamePart(const QString& part);

// The file of a contract XML, for all three products: the folder (trimmed, with a
// separator added when it has none) + member number + "_" + the applicant's name + "_" +
// the policy broker's number + ".xml", each part made safe for a file name (the name
// first through Tdm_start::CorrectNameForFilename).
QString VertragsXmlDatei(const QString& folder, const QString& mitgliedsNr, const QString& name, const QString& vmNr);

// ---------------------------------------------------------------------------------------
class TKXWDTarifBase {
public:
    // start: the start module (lookups, shared calculations, server proxy, report
    // datasets, wait message); nullptr means the global dm_start at the time of each use.
    explicit TKXWDTarifBase(Tdm_start* start = nullptr);
    virtual ~TKXWDTarifBase();
    TKXWDTarifBase(const TKXWDTarifBase&) = delete;
    TKXWDTarifBase& operator=(const TKXWDTarifBase&) = delete;

    // =====================================================================================
    // Tables.
    MemTable q_antrag{QStringLiteral("q_antrag")};                               // ds_antrag
    MemTable q_leistungen{QStringLiteral("q_leistungen")};                       // ds_leistungen (fields: product)
    MemTable Maklerdaten_Policierung{QStringLiteral("Maklerdaten_Policierung")}; // ds_maklerdaten_policierung
    MemTable lut_tarif{QStringLiteral("lut_tarif")};                             // ds_tarif

    // =====================================================================================
    // Properties (the window reads and writes them; Schreibgeschuetzt is only kept).
    bool PolicierungActivated = false;
    bool IsLoading = false;
    bool IsCalculateValues = true;
    qint64 CurAntragID = 0;
    int StandardTarifID = 0;
    bool Schreibgeschuetzt = false;
    // The highest payment frequency the current premium allows (4 after init).
    int MaxZahlart() const { return fMaxZahlart; }

    // =====================================================================================
    // Lifecycle and record operations (tarif_base.cpp).

    // New application record: the defaults of a new application, the member-number
    // prefix, posted, first row. Controls off, automatic calculation off and IsLoading
    // set while it runs (restored also after an error).
    void initAntrag();
    // Points the start module's report datasets frxDBAntrag, frxDBLeistungen and
    // frxDBMaklerPolicierung at this module's tables (pEnable is not read).
    void EnableDatasets(bool pEnable = true);
    // "Herr", "Frau", "Firma", "Erben nach" for Geschlecht 1, 2, 3, 5; else empty.
    QString GetGeschlechtAntragsteller() const;
    // The risk address becomes the applicant's when the applicant's town, postcode and
    // address are all blank.
    void UebernehmeAdresseZuAntragsteller();

    // =====================================================================================
    // Calculation (tarif_base.cpp; the premium itself is the product's).

    // AenderungAb when set, else vertragsbeginn.
    TDateTime GetAenderungAbDatum() const;
    // VertragsendeManuell when set, else Vertragsende.
    TDateTime GetVertragsEnde() const;
    // Monthly payment with a debit day of 2 or more whose first debit lies less than 15
    // days from the start (and no manual first-premium end): the first premium also
    // covers the next instalment.
    bool GetErweiterterErstbeitrag() const;
    // The payment-frequency limit by the smallest instalment (5 EUR).
    void CheckZahlweiseMindestbetrag();
    // The product's premium of the benefits row and the totals of the application.
    virtual void CalcLeistungen(MemTable& ds, bool pPost = false) = 0;
    virtual void CalcAntrag(MemTable& ds) = 0;
    // The reporting list number of a date, as decimal text.
    virtual QString GetListennummer(TDateTime pDate) const = 0;
    // Benefits first, then the totals; with controls and automatic calculation off.
    void RefreshAll();
    // Runs the calculated-field rule of the table directly (editing it first) and posts.
    void RefreshAntrag();
    void RefreshLeistungen();

    // =====================================================================================
    // Server round trips, numbers, checks (tarif_base_server.cpp).

    // Loads "Antrag", "Leistungen", "Police" (merged into q_antrag) and "Makler". The four
    // lists are taken from the answer before any table is touched. False without a
    // message on any error (the caller reports). With pVollstaendig a record without its
    // application row or its risk row is refused before any table is touched (the window
    // works only on complete records). LetzterLadeFehler says why in
    // German, without a closing full stop (empty after a success).
    bool LoadAntragFromServer(qint64 pAntragID, double& pGesamtsummeZahlweise, bool pVollstaendig = true);
    QString LetzterLadeFehler;
    // Load for printing without recalculation. On failure the three tables are emptied
    // and CurAntragID is 0, so that nothing of an earlier application can be printed
    // under the new id; the caller reports the false result.
    bool LoadAntragDataOnly(qint64 pAntragID);
    // Transmits the application; the new application id, 0 on failure (reported).
    qint64 SendAntragToServer(int pUebermittlungsweg, const QString& pClientCode, qint64 pVerkettungZuAntragID,
                              bool pAlsVertrag);
    // Policy mode: stores the contract on the server (chain and new-process logic).
    bool SaveAntrag(bool pNewVorgang, bool pIstAntrag);
    bool CheckPolicierungDaten();
    // Before a policy is issued: the premium can be calculated (PraemieBerechenbar) and the
    // annual total is above 0; False after the message.
    bool CheckPolicierungBeitrag();
    bool CheckAdresse(bool pOnlyAntragstelle);
    bool CreateAuftragsnummer(const QString& pVMNr);
    void setMitgliedsnummerPraefix();
    // A new member number for a contract (the old one goes to Referenznummer). False and
    // nothing changed when the server gave no number.
    bool Set_New_Mitgliedsnummer();
    bool SetNewMitgliedNummer();
    void CorrectDataMrMoney();
    void ClearPolicierungMaklerdaten();
    void BearbeiteMaklerKennzeichen();

    // =====================================================================================
    // Contract XML (tarif_base_xml.cpp).

    // folder (trimmed, "/" added when missing) + member number + "_" + the applicant's
    // name + "_" + the policy broker's VM_Nr + ".xml"; every part made safe for a name.
    QString XmlFileName(const QString& pFolder, const QString& pMitgliedsNr) const;
    // The block "systemdaten" (67 rows) of the contract XML, added to the root.
    void AddSystemdaten(TXmlElement& root) const;
    // Writes the contract XML that pBuild makes into the file XmlFileName gives for the
    // member number (pRefresh: the calculated fields are brought up to date first). A
    // failure is shown ("Fehler beim Erstellen der XML-Datei: ...") and gives false.
    bool WriteXmlFile(const QString& pFolder, const std::function<TXmlElement()>& pBuild, bool pRefresh,
                      QString& pDatei);

    // =====================================================================================
    // The product's side.
    virtual int Modul() const = 0;              // server product number (1 KX24, 2 WD24)
    virtual QString Sparte() const = 0;         // "130", "040"

protected:
    // ---- construction helpers for the product module ------------------------------------
    // Fields of q_antrag (stored, calculated, lookups), Maklerdaten_Policierung and
    // lut_tarif, display formats and display texts of q_antrag.
    void BuildSharedTables();
    // Change handlers and calculated fields of q_antrag and the broker record.
    void BindAntragRules();
    using FieldRule = std::function<void(Field&)>;
    // For every data field of t: calcStep (when t computes calculated fields
    // automatically), then the rule registered under the field's name (any case).
    static void BindFieldRules(MemTable& t, std::function<void()> calcStep, const QHash<QString, FieldRule>& rules);
    // The stored fields of q_antrag in order; the liability module inserts its own.
    virtual QList<FieldDef> AntragStoredFields() const;
    static QList<FieldDef> SharedAntragStoredFields();

    // ---- hooks -----------------------------------------------------------------------
    // The member-number prefix without the year: for a new application/prefix refresh
    // (fuerNeueNummer false) and for Set_New_Mitgliedsnummer (true).
    virtual QString MitgliedsPraefixStamm(bool fuerNeueNummer) const = 0;
    // False with a German reason when the premium cannot be calculated (rates or zones
    // missing); transmission and saving are refused then.
    virtual bool PraemieBerechenbar(QString& grund) const = 0;
    // The rule of q_antrag.geburtsdatum (product specific).
    virtual void GeburtsdatumRule(Field& f) = 0;
    // Further rules of q_antrag fields of the product (added to or replacing the shared
    // ones, by field name).
    virtual void AddProductAntragRules(QHash<QString, FieldRule>& rules) { Q_UNUSED(rules); }
    // Value shown in BeitragZahlweiseAnzeige.
    virtual double BeitragZahlweiseWert() const;
    // Called after a successful LoadAntragFromServer/initAntrag so that the product can
    // forget state that belongs to the previous application.
    virtual void AntragGewechselt() {}

    // ---- notifications (the product forwards to its notifier; without a window,
    // messages and questions go to the message service and the rest is dropped) --------
    virtual bool HasViewer() const = 0;
    virtual void NotifyMessage(const QString& text) = 0;
    virtual bool NotifyQuestion(const QString& text) = 0;
    virtual bool NotifyEinwilligung() = 0;
    virtual void NotifySomeFieldChanged() = 0;
    virtual void NotifyAusfertigungsgrundChanged() = 0;
    virtual void NotifyTarifartChanged(int tarifart) = 0;
    virtual void NotifyShowZahlweise(int maxValue) = 0;
    virtual void NotifyActivateMaskEdits(bool aktiv) = 0;

    // ---- shared steps for the product ---------------------------------------------------
    Tdm_start& Start() const;   // throws DataError when there is no start module
    Tdm_start* StartOrNull() const;
    TZL24_ServerMethodsClient& Server() const;
    // Steps 1 to 4 of CalcAntrag: IstWiedervorlage, Vertragsende, list numbers,
    // UeberweisungBis.
    void CalcAntragVertragsdaten(MemTable& ds);
    // The default contract end for the reference date (date only).
    static TDateTime DefaultVertragsende(TDateTime d);
    // The consent rule: nothing while loading or in bulk or for an empty text; a refused
    // consent clears the field.
    void ConsentRule(Field& f);
    // Loading for the rules that must not touch loaded data.
    bool Laedt(const MemTable& t) const { return IsLoading || t.controlsDisabled(); }
    // Opens the shared tables (init).
    void OpenSharedTables();
    // Drops the rules and calculated fields of the shared tables, cancels pending edits
    // and closes them; the product module calls it first in its destructor.
    void CloseTables();
    // First row of lut_tarif with IstStandard = 1 gives StandardTarifID.
    void UebernehmeStandardTarif();
    // The product's member-number prefix for the start year / today.
    static QString JahrText(TDateTime d);

    void AntragCalcStep(bool direct);
    void AntragCalcFields();
    void MaklerCalcFields();
    void LeistungenCalcStep(bool direct);
    virtual void LeistungenCalcFields() = 0;

    // RAII: sets a flag and restores its value.
    class FlagGuard {
    public:
        FlagGuard(bool& flag, bool value) : m_flag(flag), m_old(flag) { m_flag = value; }
        ~FlagGuard() { m_flag = m_old; }
        FlagGuard(const FlagGuard&) = delete;
        FlagGuard& operator=(const FlagGuard&) = delete;
    private:
        bool& m_flag;
        bool m_old;
    };
    // RAII: controls off and automatic calculation off; restored at the end.
    class BulkGuard {
    public:
        explicit BulkGuard(MemTable& t) : m_t(t), m_auto(t.autoCalcFields)
        {
            m_t.disableControls();
            m_t.autoCalcFields = false;
        }
        ~BulkGuard()
        {
            m_t.autoCalcFields = m_auto;
            m_t.enableControls();
        }
        BulkGuard(const BulkGuard&) = delete;
        BulkGuard& operator=(const BulkGuard&) = delete;
    private:
        MemTable& m_t;
        bool m_auto;
    };

    bool IsCalculatingLeistung = false;
    bool IsCalculatingAntrag = false;
    int fMaxZahlart = 4;

private:
    void AusfertigungsgrundRule(Field& f);
    void BeginnRule(Field& f, bool istAenderungAb);
    void AntragText(Field& f, QString& text, bool display);
    Tdm_start* m_start = nullptr;
};

}  // namespace zl24
