// Shared part of the household and liability modules: tables of the application and the
// broker, defaults, field rules and display texts of the application record, contract
// end, list numbers, payment-frequency limit and the refresh operations.
#include "tariffs/tarif_base.h"

#include "base/d_start.h"
#include "base/u_versinfo.h"
#include "platform/format/format.h"
#include "platform/report/report_datasets.h"
#include "platform/system/messages.h"
#include "tariffs/tarif_guards.h"

#include <cmath>

namespace zl24 {

namespace {

// Gives a writable field even from a const table, which is how the const getters below can read
// q_antrag through it. Pass plain ASCII names, because they are wrapped as Latin-1.
Field& F(const MemTable& t, const char* name) { return t.fieldByName(QLatin1String(name)); }

bool OneOf(int v, std::initializer_list<int> list)
{
    for (int x : list)
        if (v == x)
            return true;
    return false;
}

// The codes rise with the number of payments per year, from 1 (yearly) to 4 (monthly).
// CheckZahlweiseMindestbetrag compares them as numbers, so their order must not change. Any other
// code gives an empty text.
QString ZahlweiseText(int zahlweise)
{
    switch (zahlweise) {
    case 1: return QStringLiteral("Jährlich");
    case 2: return QStringLiteral("Halbjährlich");
    case 3: return QStringLiteral("Vierteljährlich");
    case 4: return QStringLiteral("Monatlich");
    default: return QString();
    }
}

// The null test keeps an empty date from being printed as a real calendar day.
QString DateText(const Field& f) { return f.isNull() ? QString() : FormatDateTime(QStringLiteral("dd.mm.yyyy"), f.asDateTime()); }

// AntragCalcFields appends the signature lines to this text and writes the result to
// ZahlartSepaUnterschrift, which is declared with 1000 characters. A longer wording has to fit
// there together with those lines.
const QString kSepaMandat = QStringLiteral(
    "Hiermit ermächtige(n) ich/ wir der Gesellschaft widerruflich, die von mir/ uns zu entrichtenden Zahlungen aus dem "
    "Vertrag bei Fälligkeit zu Lasten meines/ unseres unten genannten Girokontos durch das SEPA "
    "Basislastschrift-Mandat einzuziehen. HINWEIS: Ich kann/ Wir können innerhalb von acht Wochen, beginnend mit dem "
    "Belastungsdatum, bei meinem/ unseren Kreditinstitut die Erstattung des belasteten Betrages verlangen. Es gelten "
    "dabei die mit meinem/ unseren Kreditinstitut vereinbarten Bedingungen.");

// Issue reasons whose stored contract end stays when the start changes.
bool BehaeltVertragsende(int grund) { return OneOf(grund, {4, 6, 8, 17, 18, 19, 21, 22, 28}); }

}  // namespace

// ---------------------------------------------------------------------------------------
TKXWDTarifBase::TKXWDTarifBase(Tdm_start* start) : m_start(start) {}

// The field handlers capture this object, so they have to be detached while it still exists.
TKXWDTarifBase::~TKXWDTarifBase() { CloseTables(); }

void TKXWDTarifBase::CloseTables()
{
    // The product's part may already be gone: no rule or calculated field may run now.
    for (MemTable* t : {&q_antrag, &q_leistungen, &Maklerdaten_Policierung, &lut_tarif}) {
        t->onCalcFields = nullptr;
        for (int i = 0; i < t->fieldCount(); ++i) {
            t->field(i).onChange = nullptr;
            t->field(i).onGetText = nullptr;
        }
        // This runs from the destructor, where an escaping exception would end the program. A
        // table that fails to close also must not stop the loop from reaching the tables after it.
        try {
            if (t->active()) {
                // A row still being edited is dropped, not saved, so closing leaves no
                // half-finished change behind in the table.
                if (t->state() == TableState::Edit || t->state() == TableState::Insert)
                    t->cancel();
                t->close();
            }
        } catch (...) {
        }
    }
}

// The module passed to the constructor wins over the global dm_start. The global is read at the
// time of the call, so one created after this object is still found. The result may be null; code
// that can work without the module uses this method, other code uses Start().
Tdm_start* TKXWDTarifBase::StartOrNull() const { return m_start ? m_start : dm_start; }

// For callers that cannot go on without the module: a missing one ends in a DataError instead of a
// null reference.
Tdm_start& TKXWDTarifBase::Start() const
{
    Tdm_start* s = StartOrNull();
    if (!s)
        throw DataError(QStringLiteral("Das Start-Datenmodul ist nicht vorhanden."));
    return *s;
}

TZL24_ServerMethodsClient& TKXWDTarifBase::Server() const { return Start().Server(); }

// Pads to four digits, so the year 987 becomes "0987" and the text has the same width for any year
// up to 9999.
QString TKXWDTarifBase::JahrText(TDateTime d) { return QString::number(YearOf(d)).rightJustified(4, u'0'); }

// ---------------------------------------------------------------------------------------
// Tables

QList<FieldDef> TKXWDTarifBase::SharedAntragStoredFields()
{
    const auto S = FieldType::String;
    const auto I = FieldType::Int32;
    const auto I16 = FieldType::Int16;
    const auto Fl = FieldType::Float;
    const auto B = FieldType::Bool;
    const auto Dt = FieldType::DateTime;
    // The size matters for the text fields; the other types are listed without one and get 0.
    auto d = [](const char* n, FieldType t, int size = 0) { return FieldDef{QString::fromUtf8(n), t, size}; };
    // This list holds the stored columns of the application. Calculated and lookup fields are
    // added to it by BuildSharedTables. Several names here are used again as plain strings in the
    // rules and calculations below, so renaming a column means changing those places too.
    return {d("Antragsart", I), d("Status", I16), d("VertragsStatus", I16), d("Quelle", I),
            d("MitgliedsNr", S, 50), d("Referenznummer", S, 50), d("Geschlecht", I), d("Berufsstatus", I),
            d("iban", S, 50), d("bic", S, 30), d("bank", S, 80), d("vorname", S, 200), d("name", S, 200),
            d("Adresse", S, 100), d("plz", S, 10), d("ort", S, 50), d("geburtsdatum", Dt), d("email", S, 100),
            d("telefon", S, 50), d("fax", S, 50), d("vertragsbeginn", Dt), d("Zahlweise", I), d("Zahlart", I),
            d("AbbuchungTag", I), d("AntragDatum", Dt), d("AntragOrt", S, 100), d("AntragVMNummer", S, 50),
            d("kontoinhaber", S, 255), d("AbbuchungErsten", B), d("Tarifart", I), d("Programmversion", S, 20),
            d("BeitragsbefreieungArbeitslosigkeit", I), d("Auftragsnummer", S, 150), d("VertragsendeManuell", Dt),
            d("Guthaben", Fl), d("SonstigeGebuehren", Fl), d("SonstigeGebuehrenBeschriftung", S, 250),
            d("Vertragsart", S, 30), d("Mitgliedsprefix", S, 20), d("AusfertigungGebuehr", Fl),
            d("Erstbeitragbis", Dt), d("Beitragsabweichung", B), d("AbweichenderBeginn", B),
            d("Ausfertigungsgrund", I), d("Bemerkung", S, 255), d("Bemerkung_intern", S, 255),
            d("ErstbeitragManuell", Fl), d("GeschlechtTmp", S, 50), d("pol_abw_Tarifart", B),
            d("pol_abw_vertragsbeginn", B), d("pol_abw_aenderungab", B), d("pol_abw_abbuchungtag", B),
            d("pol_abw_zahlweise", B), d("pol_abw_brutto", B), d("pol_abw_ausfertigungsGebuehr", B),
            d("SEPA_Datum", Dt), d("AusfertigungsgrundBemerkung", S, 255), d("VorversicherungNichtZahlung", I),
            d("Wiedervorlage", Dt), d("BezahlterBeitragszeitrum_Von", Dt), d("BezahlterBeitragszeitrum_Bis", Dt),
            d("BezahlterBeitragszeitrum_AenderungZum", Dt), d("BezahlterBeitrag", Fl), d("UeberweisungBisTage", I),
            d("Deakt_AlterDynamisierung", B), d("Datum_Begleitscheindruck", Dt), d("ErstbeitragBisManualChanged", B),
            d("VorversicherungSchaeden", I), d("EinwilligErklAkzeptiertAm", Dt), d("IstPolicenversandPerEmail", I16),
            d("PoliceVersendetAm", Dt), d("PoliceVersendetDurch", S, 250), d("Eingangsdatum", Dt),
            d("AenderungAb", Dt), d("GesamtsummeJahr", Fl), d("GesamtsummeHalbjahr", Fl),
            d("GesamtsummeVierteljahr", Fl), d("GesamtsummeMonatlich", Fl), d("GesamtsummeZahlweise", Fl),
            d("GesamtsummeZahlweisePremium", Fl), d("BruttoZahlweise", Fl), d("NettoZahlweise", Fl), d("Steuer", Fl),
            d("Ratenzuschlag", Fl), d("IstWiedervorlage", I), d("BezahlterBeitrag_Guthaben", Fl),
            d("UeberweisungBis", Dt), d("Vertragsende", Dt), d("Erstbeitrag", Fl), d("Listennummer", S, 20),
            d("Listennummer_VEnde", S, 20), d("IstMindestpraemieDeaktiviert", B), d("PoliceGedrucktAm", Dt),
            d("PoliceGedrucktDurch", S, 200), d("Geoffnet_Von", S, 200), d("Geoffnet_Am", Dt),
            d("Steuer_GlasFahrraddiebstahl", Fl), d("Steuer_GrundgefahrElementar", Fl),
            d("NettoZahlweise_GlasFahrraddiebstahl", Fl), d("NettoZahlweise_GrundgefahrElementar", Fl),
            d("IstStornierung", I16), d("Erstbeitrag_Netto", Fl), d("Steuer_Erstbeitrag_GlasFahrraddiebstahl", Fl),
            d("Steuer_Erstbeitrag_GrundgefahrElementar", Fl), d("Risikozuschlag", Fl),
            d("RisikozuschlagBeschriftung", S, 255), d("telefon_mobil", S, 50), d("TitelID", I),
            d("Besondere_Vereinbarungen", S, 255), d("Guthaben_Netto", Fl), d("Hauptfaelligkeit", Dt),
            d("NaechsteFaelligkeit", Dt), d("Risikotraeger_ID", I), d("BezahlterBeitrag_Einzahlung_Beitrag", Fl),
            d("BezahlterBeitrag_Einzahlung_Gebuehren", Fl), d("BezahlterBeitrag_Aenderung_Beitrag", Fl),
            d("BezahlterBeitrag_Aenderung_Gebuehren", Fl), d("BezahlterBeitrag_Einzahlung_Guthaben", Fl),
            d("BezahlterBeitrag_Aenderung_Gesamtbeitrag", Fl), d("DATEV_ID", S, 10), d("TarifID", I),
            d("HauptfaelligkeitManuell", Dt)};
}

// BuildSharedTables takes the stored columns through this method and not from the shared list
// directly.
QList<FieldDef> TKXWDTarifBase::AntragStoredFields() const { return SharedAntragStoredFields(); }

// Defines q_antrag, Maklerdaten_Policierung and lut_tarif, but not the columns of q_leistungen;
// those have to be set up elsewhere before OpenSharedTables opens that table. Within q_antrag the
// order counts: field definitions first, then lookups, then formats and text handlers, because the
// last two steps look the fields up by name.
void TKXWDTarifBase::BuildSharedTables()
{
    // ---- q_antrag
    QList<FieldDef> defs = AntragStoredFields();
    // Appends to the local list, so every call has to come before setFieldDefs takes that list
    // over. Without further arguments the field is a text of 100 characters.
    auto calc = [&defs](const char* n, int size = 100, FieldType t = FieldType::String) {
        defs.append(FieldDef{QString::fromUtf8(n), t, size, FieldKind::Calculated});
    };
    calc("Status_TXT", 50);
    calc("VertragsStatus_TXT", 50);
    calc("MitgliedsNrGesamt", 100);
    calc("GeschlechtAnzeige");
    calc("GesamtsummeZahlweiseAnzeige", 200);
    calc("GesamtsummeZahlweisePremAnzeige");
    calc("ZahlartAnzeige", 50);
    calc("AntragsartAnzeige", 50);
    calc("NameGesamtAnzeige", 200);
    calc("ZahlweiseAnzeige", 50);
    calc("TarifartAnzeige", 50);
    calc("BeitragsbefreieungArAnzeige", 50);
    calc("GeburtsdatumAnzeige");
    calc("ErstbeitragAnzeige");
    calc("ErstbeitragTitel");
    calc("ErstbeitragTitel_Markierung");
    calc("AusfertigungGebuehrAnzeige");
    calc("ErstbeitragBisAnzeige");
    calc("FolgebeitragAbAnzeige");
    calc("BruttoZahlweiseAnzeige");
    calc("NettoZahlweiseAnzeige");
    calc("SteuerAnzeige");
    calc("JahresbeitragrNetto");
    calc("RatenzuschlagAnzeige");
    calc("BeitragZahlweiseAnzeige");
    calc("ZahlartSepaUnterschrift", 1000);
    calc("UeberweisungBisAnzeige");
    calc("VorverNichtZahlungAnzeige", 50);
    calc("VorversicherungSchaedenAnzeige");
    calc("Datum_BegleitscheindruckAnzeige");
    calc("Kennzeichen_InaktivePersonen", 100);
    calc("BerufsstatusAnzeige", 50);
    calc("VersionPolicierung");
    calc("Makler_Name", 200);
    calc("Makler_VMNr", 30);
    calc("Makler_PLZ", 10);
    q_antrag.setFieldDefs(defs);

    // The module may be missing here, and then the lookup fields are created with a null source.
    // The table pointers are handed over once, at this point.
    Tdm_start* s = StartOrNull();
    q_antrag.addLookupField(QStringLiteral("AusfertigungsgrundAnzeige"), FieldType::String, 100,
                            QStringLiteral("Ausfertigungsgrund"), s ? &s->lut_Ausfertigungsgrund : nullptr,
                            QStringLiteral("ID"), QStringLiteral("Bezeichnung"));
    q_antrag.addLookupField(QStringLiteral("AusfertigungsgrundDokument"), FieldType::String, 255,
                            QStringLiteral("Ausfertigungsgrund"), s ? &s->lut_Ausfertigungsgrund : nullptr,
                            QStringLiteral("ID"), QStringLiteral("Bezeichnung_Dokument"));
    q_antrag.addLookupField(QStringLiteral("TitelAnzeige"), FieldType::String, 100, QStringLiteral("TitelID"),
                            s ? &s->lut_titel : nullptr, QStringLiteral("ID"), QStringLiteral("Bezeichnung"));

    // Display formats.
    const QString eur = QStringLiteral("#,##0.00 EUR");
    // The edit format leaves out the currency, so the user edits a bare number and "EUR" does not
    // end up in the text that has to be read back.
    const QString eurEdit = QStringLiteral("#,##0.00");
    for (const char* n : {"GesamtsummeJahr", "GesamtsummeHalbjahr", "GesamtsummeVierteljahr", "GesamtsummeMonatlich",
                          "GesamtsummeZahlweise", "GesamtsummeZahlweisePremium", "BruttoZahlweise", "NettoZahlweise",
                          "Steuer", "Erstbeitrag", "Guthaben", "SonstigeGebuehren", "BezahlterBeitrag",
                          "BezahlterBeitrag_Guthaben", "BezahlterBeitrag_Einzahlung_Beitrag",
                          "BezahlterBeitrag_Einzahlung_Gebuehren", "BezahlterBeitrag_Aenderung_Beitrag",
                          "BezahlterBeitrag_Aenderung_Gebuehren", "BezahlterBeitrag_Einzahlung_Guthaben",
                          "BezahlterBeitrag_Aenderung_Gesamtbeitrag"})
        F(q_antrag, n).displayFormat = eur;
    for (const char* n : {"Guthaben", "SonstigeGebuehren", "BezahlterBeitrag"})
        F(q_antrag, n).editFormat = eurEdit;
    for (const char* n : {"AusfertigungGebuehr", "ErstbeitragManuell"}) {
        F(q_antrag, n).displayFormat = QStringLiteral("##0.00 EUR");
        F(q_antrag, n).editFormat = QStringLiteral("##0.00");
    }
    F(q_antrag, "Risikozuschlag").displayFormat = QStringLiteral("#,##0.00 %");
    F(q_antrag, "Risikozuschlag").editFormat = QStringLiteral("#,##0.00");
    // SEPA_Datum also has a text handler. AntragText takes the format for its display text from
    // here, so changing it changes that text as well.
    for (const char* n : {"geburtsdatum", "vertragsbeginn", "Erstbeitragbis", "SEPA_Datum", "Wiedervorlage",
                          "VertragsendeManuell"})
        F(q_antrag, n).displayFormat = QStringLiteral("dd.mm.yyyy");
    F(q_antrag, "VertragsendeManuell").editMask = QStringLiteral("!99/99/0000;1;_");
    // Shows day and month without the year; the stored value remains a full date.
    for (const char* n : {"Hauptfaelligkeit", "HauptfaelligkeitManuell"})
        F(q_antrag, n).displayFormat = QStringLiteral("dd mmmm");

    // Display texts (the stored value, which is sent and exported, stays).
    for (const char* n : {"iban", "bic", "bank", "Mitgliedsprefix", "IstWiedervorlage", "PoliceVersendetAm",
                          "PoliceVersendetDurch", "SEPA_Datum"})
        F(q_antrag, n).onGetText = [this](Field& f, QString& text, bool display) { AntragText(f, text, display); };

    // ---- Maklerdaten_Policierung
    {
        // The last column is calculated and gets its text from MaklerCalcFields, which
        // BindAntragRules attaches.
        const auto S = FieldType::String;
        Maklerdaten_Policierung.setFieldDefs({{QStringLiteral("Name"), S, 200},
                                              {QStringLiteral("Strasse"), S, 100},
                                              {QStringLiteral("PLZ"), S, 20},
                                              {QStringLiteral("Ort"), S, 200},
                                              {QStringLiteral("Tel"), S, 20},
                                              {QStringLiteral("Email"), S, 100},
                                              {QStringLiteral("IHK"), S, 20},
                                              {QStringLiteral("VM_Nr"), S, 30},
                                              {QStringLiteral("Fax"), S, 20},
                                              {QStringLiteral("Anrede"), S, 20},
                                              {QStringLiteral("Firma"), S, 50},
                                              {QStringLiteral("Policenversand_Per_EMail"), FieldType::Int32},
                                              {QStringLiteral("IstInaktiv"), FieldType::Bool},
                                              {QStringLiteral("Policenvers_Per_EMail_Anz"), S, 100,
                                               FieldKind::Calculated}});
    }

    // ---- lut_tarif
    lut_tarif.setFieldDefs({{QStringLiteral("ID"), FieldType::Int32},
                            {QStringLiteral("Bezeichnung"), FieldType::String, 100},
                            {QStringLiteral("IstStandard"), FieldType::Int32},
                            {QStringLiteral("HauptTarifID"), FieldType::Int32},
                            {QStringLiteral("Tarif_Variante_Standard"), FieldType::Int32},
                            {QStringLiteral("Tarif_Variante_Praemium"), FieldType::Int32},
                            {QStringLiteral("KennzeichenPraefixMitgliedsNr"), FieldType::String, 20},
                            {QStringLiteral("Bezeichnung_Meldeliste"), FieldType::String, 10}});
}

// Tables that are already open are skipped, so a repeated call does not disturb their rows.
void TKXWDTarifBase::OpenSharedTables()
{
    for (MemTable* t : {&q_antrag, &q_leistungen, &Maklerdaten_Policierung, &lut_tarif})
        if (!t->active())
            t->open();
}

// Takes the ID of the tariff row whose IstStandard is 1. If there is no such row, StandardTarifID
// keeps its earlier value. initAntrag copies that value into new applications, so this belongs
// after lut_tarif is filled and before initAntrag.
void TKXWDTarifBase::UebernehmeStandardTarif()
{
    const QVariant id = lut_tarif.lookup(QStringLiteral("IstStandard"), QVariant(1), QStringLiteral("ID"));
    if (id.isValid() && !id.isNull())
        StandardTarifID = id.toInt();
}

// Chooses the text by field name for the fields BuildSharedTables attaches it to. Placeholders
// such as "-" are given for display only; the edit text stays the plain value, otherwise a
// placeholder could be typed back into the record. A newly attached field needs its own branch
// here, or its text is left as it came in.
void TKXWDTarifBase::AntragText(Field& f, QString& text, bool display)
{
    // Lower case on both sides, because the column names mix spellings such as "iban" and
    // "PoliceVersendetAm".
    const QString n = f.name().toLower();
    if (n == QLatin1String("iban")) {
        text = f.asString().toUpper();
    } else if (n == QLatin1String("bic") || n == QLatin1String("bank")) {
        text = f.asString();
        // Trimmed for the test, so a value of blanks counts as missing and shows the placeholder
        // too.
        if (display && text.trimmed().isEmpty())
            text = QStringLiteral("Wird automatisch ermittelt");
    } else if (n == QLatin1String("mitgliedsprefix")) {
        text = f.asString().trimmed();
    } else if (n == QLatin1String("istwiedervorlage")) {
        if (display)
            text = f.asInteger() != 0 ? QStringLiteral("Wiedervorlage") : QString();
        else
            text = f.asString();
    } else if (n == QLatin1String("policeversendetam")) {
        // In this format "nn" stands for the minutes, since "mm" is already the month.
        if (display)
            text = f.isNull() ? QStringLiteral("-")
                              : FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn"), f.asDateTime()) + QStringLiteral(" Uhr");
        else
            text = f.asString();
    } else if (n == QLatin1String("policeversendetdurch")) {
        text = f.asString();
        if (display && text.isEmpty())
            text = QStringLiteral("-");
    } else if (n == QLatin1String("sepa_datum")) {
        // A report reads the record in bulk: the date only belongs to a direct debit.
        if (f.dataSet().controlsDisabled() && F(f.dataSet(), "Zahlart").asInteger() != 2)
            text.clear();
        else if (f.isNull())
            text.clear();
        else
            text = display ? FormatDateTime(f.displayFormat, f.asDateTime()) : DateToStr(f.asDateTime());
    }
}

// ---------------------------------------------------------------------------------------
// Field events

void TKXWDTarifBase::BindFieldRules(MemTable& t, std::function<void()> calcStep, const QHash<QString, FieldRule>& rules)
{
    // Rule names are matched without regard to case. Two keys that differ only in case fall
    // together here, and the hash order, which is not fixed, decides which of them remains.
    QHash<QString, FieldRule> byName;
    for (auto it = rules.begin(); it != rules.end(); ++it)
        byName.insert(it.key().toLower(), it.value());
    for (int i = 0; i < t.fieldCount(); ++i) {
        Field& f = t.field(i);
        // Calculated and lookup fields get no handler. AntragCalcFields writes the calculated ones
        // itself, and a handler there would start the calculation again from within its own
        // result.
        if (f.kind() != FieldKind::Data)
            continue;
        // A field without an entry gets an empty rule but still receives the handler below, so
        // changing it starts the calculation step as well.
        FieldRule rule = byName.value(f.name().toLower());
        // Step and rule are captured by value because the local hash is gone when the handler
        // runs.
        f.onChange = [calcStep, rule](Field& fld) {
            // The calculation comes before the field's own rule, so the rule sees recalculated
            // values. A rule that changes further inputs has to start the calculation for them
            // itself or rely on the handlers of the fields it writes.
            if (calcStep && fld.dataSet().autoCalcFields)
                calcStep();
            if (rule)
                rule(fld);
        };
    }
}

// Collects the rules by field name, lets the product add its own, and then binds them to q_antrag
// together with the calculation step. Field names and formats must already be set up by
// BuildSharedTables. CloseTables removes the handlers again, so after it the rules have to be
// bound anew.
void TKXWDTarifBase::BindAntragRules()
{
    QHash<QString, FieldRule> r;
    r.insert(QStringLiteral("Antragsart"), [this](Field&) {
        if (!q_antrag.controlsDisabled() && HasViewer())
            NotifySomeFieldChanged();
    });
    r.insert(QStringLiteral("Ausfertigungsgrund"), [this](Field& f) { AusfertigungsgrundRule(f); });
    r.insert(QStringLiteral("BeitragsbefreieungArbeitslosigkeit"), [this](Field&) { RefreshLeistungen(); });
    r.insert(QStringLiteral("geburtsdatum"), [this](Field& f) { GeburtsdatumRule(f); });
    r.insert(QStringLiteral("Geschlecht"), [this](Field& f) {
        const int g = f.asInteger();
        if (HasViewer() && !q_leistungen.controlsDisabled()) {
            NotifySomeFieldChanged();
            // Codes below 3 include the two personal salutations, 1 for "Herr" and 2 for "Frau";
            // from 3 ("Firma") on the argument is false.
            NotifyActivateMaskEdits(g < 3);
        }
        EnsureEditing(q_antrag);
        // AntragCalcFields prefers GeschlechtTmp to the text derived from the code. Without this
        // line a switch from 1 to 2 would go on showing "Herr".
        F(q_antrag, "GeschlechtTmp").setValue(GetGeschlechtAntragsteller());
        // kontoinhaber has to be cleared last: the rule on vorname and name builds it again from
        // those two fields when no IBAN is entered, so an earlier clear could be undone.
        if (PolicierungActivated && (g == 3 || g == 4)) {
            F(q_antrag, "vorname").clear();
            F(q_antrag, "name").clear();
            F(q_antrag, "kontoinhaber").clear();
        }
        setMitgliedsnummerPraefix();
    });
    r.insert(QStringLiteral("HauptfaelligkeitManuell"), [this](Field& f) {
        // Not while a record is filled: the refresh would post the half-filled row.
        if (PolicierungActivated && !Laedt(q_antrag) && f.value() != f.oldValue()) {
            // The due dates must be in the row before RefreshAntrag, because that call posts it.
            Start().CalcFaelligkeiten(q_antrag, PolicierungActivated);
            RefreshAntrag();
        }
    });
    r.insert(QStringLiteral("IstMindestpraemieDeaktiviert"), [this](Field&) {
        if (q_antrag.controlsDisabled())
            return;
        RefreshLeistungen();
        // The limit looks at the totals of the premium just recalculated.
        if (IsCalculateValues && (q_antrag.state() == TableState::Edit || q_antrag.state() == TableState::Insert))
            CalcAntrag(q_antrag);
        CheckZahlweiseMindestbetrag();
    });
    r.insert(QStringLiteral("IstPolicenversandPerEmail"), [this](Field& f) {
        const int v = f.asInteger();
        // Any value other than 0 and 1 costs the fee of 2.5. initAntrag sets the same pairs, 2
        // with 2.5 and 1 with 0, so both places must change together.
        const double gebuehr = (v != 0 && v != 1) ? 2.5 : 0.0;
        Field& g = F(q_antrag, "AusfertigungGebuehr");
        // While loading, a fee already in the record wins and only a missing one is filled in.
        // Outside loading the user's new choice replaces the fee, even one entered by hand.
        if (IsLoading) {
            if (g.isNull()) {
                EnsureEditing(q_antrag);
                g.setAsFloat(gebuehr);
            }
        } else {
            EnsureEditing(q_antrag);
            g.setAsFloat(gebuehr);
        }
        NotifySomeFieldChanged();
    });
    r.insert(QStringLiteral("Risikozuschlag"), [this](Field&) {
        if (IsLoading)
            return;
        // The benefits come first, because the totals of the application follow from them.
        RefreshLeistungen();
        CalcAntrag(q_antrag);
    });
    r.insert(QStringLiteral("Tarifart"), [this](Field& f) {
        RefreshLeistungen();
        NotifyTarifartChanged(f.asInteger());
    });
    r.insert(QStringLiteral("UeberweisungBisTage"), [this](Field& f) {
        if (IsLoading)
            return;
        const QVariant alt = f.oldValue();
        // Going from one positive number of days to another, such as 14 to 30, drops the
        // UeberweisungBis that belonged to the old number. If the old value was null or 0, the
        // date stays.
        if (alt.isValid() && !alt.isNull() && alt.toLongLong() > 0 && f.asInteger() > 0) {
            EnsureEditing(q_antrag);
            F(q_antrag, "UeberweisungBis").clear();
        }
    });
    // Contract start and change date share one rule; the flag switches on the extra steps for the
    // change date.
    r.insert(QStringLiteral("vertragsbeginn"), [this](Field& f) { BeginnRule(f, false); });
    r.insert(QStringLiteral("AenderungAb"), [this](Field& f) { BeginnRule(f, true); });
    r.insert(QStringLiteral("VertragsendeManuell"), [this](Field& f) {
        if (IsLoading)
            return;
        const int grund = F(q_antrag, "Ausfertigungsgrund").asInteger();
        // Clearing the manual end also clears the stored one, and CalcAntragVertragsdaten then
        // works out the default for an empty end. For the listed reasons the stored end stays. The
        // list is the one in BehaeltVertragsende plus 23.
        if (f.isNull() && !OneOf(grund, {4, 6, 8, 17, 18, 19, 21, 22, 23, 28})) {
            EnsureEditing(q_antrag);
            F(q_antrag, "Vertragsende").clear();
        }
        if (f.value() != f.oldValue())
            Start().CalcFaelligkeiten(q_antrag, PolicierungActivated);
    });
    // In policy mode an account holder who goes with an entered IBAN is kept, since the holder
    // need not be the applicant. Otherwise the holder follows the name. Any non-blank text counts
    // as an IBAN here, including the bare "DE" that initAntrag writes.
    const FieldRule kontoinhaber = [this](Field&) {
        if (PolicierungActivated && !F(q_antrag, "iban").asString().trimmed().isEmpty())
            return;
        EnsureEditing(q_antrag);
        F(q_antrag, "kontoinhaber")
            .setValue(F(q_antrag, "vorname").asString() + QLatin1Char(' ') + F(q_antrag, "name").asString());
    };
    r.insert(QStringLiteral("vorname"), kontoinhaber);
    r.insert(QStringLiteral("name"), kontoinhaber);
    r.insert(QStringLiteral("Zahlart"), [this](Field&) {
        // Despite its name fMaxZahlart holds a limit for Zahlweise: the highest frequency code
        // allowed, as set by CheckZahlweiseMindestbetrag.
        NotifyShowZahlweise(fMaxZahlart);
        NotifySomeFieldChanged();
    });
    r.insert(QStringLiteral("Zahlweise"), [this](Field& f) {
        NotifySomeFieldChanged();
        if (!IsLoading && f.value() != f.oldValue())
            Start().CalcFaelligkeiten(q_antrag, PolicierungActivated);
    });
    // Runs after the shared rules, so a product entry with exactly the same key replaces the
    // shared one. Keep the spelling identical: with different case both entries survive until
    // BindFieldRules, and either may win. It must also run before the binding, which copies the
    // rules.
    AddProductAntragRules(r);

    BindFieldRules(q_antrag, [this] { AntragCalcStep(false); }, r);
    q_antrag.onCalcFields = [this](MemTable&) { AntragCalcFields(); };
    Maklerdaten_Policierung.onCalcFields = [this](MemTable&) { MaklerCalcFields(); };
}

// Reacts to a reason chosen in an open view; without a viewer or with controls disabled it does
// nothing. While loading, the view is still told, but the dates and the credit of the record are
// left as they are.
void TKXWDTarifBase::AusfertigungsgrundRule(Field& f)
{
    if (!HasViewer() || q_antrag.controlsDisabled())
        return;
    NotifyAusfertigungsgrundChanged();
    if (IsLoading)
        return;
    EnsureEditing(q_antrag);
    F(q_antrag, "Eingangsdatum").clear();
    // With AenderungAb empty, GetAenderungAbDatum falls back to vertragsbeginn, so the payment
    // deadline at the end of this rule is worked out from the contract start.
    F(q_antrag, "AenderungAb").clear();
    // The change-date rule may have posted the record (due dates in policy mode).
    EnsureEditing(q_antrag);
    if (f.asInteger() == 18)
        F(q_antrag, "SEPA_Datum").clear();
    Tdm_start::ClearGuthaben(q_antrag);
    Tdm_start::CalcUeberweisungBis(q_antrag, GetAenderungAbDatum());
}

void TKXWDTarifBase::BeginnRule(Field& f, bool istAenderungAb)
{
    // While a record is filled (a load or a new application) nothing is corrected or
    // recalculated from a half-filled row: a loaded contract keeps its dates and its
    // credit; the caller recalculates afterwards.
    if (Laedt(q_antrag))
        return;
    // Checked only for reason 0, and for both date fields. Exactly twelve months ahead still
    // passes: on 15.03.2024 the date 15.03.2025 is accepted, while 16.03.2025 is replaced by
    // 01.04.2024.
    if (F(q_antrag, "Ausfertigungsgrund").asInteger() == 0 && !f.isNull() &&
        DateOf(f.asDateTime()) > IncMonth(Date(), 12)) {
        NotifyMessage(QStringLiteral("Der Vertragsbeginn darf nicht mehr als ein Jahr in der Zukunft liegen!"));
        EnsureEditing(q_antrag);
        // Writing the field is itself a change and starts this rule again with a date that passes
        // the check. That run does the remaining steps, hence the return.
        f.setAsDateTime(IncMonth(StartOfTheMonth(Date()), 1));
        return;
    }
    setMitgliedsnummerPraefix();
    // Benefits before application, as the totals build on the premium. The row is put into edit
    // mode afterwards because CalcAntrag writes to it.
    RefreshLeistungen();
    EnsureEditing(q_antrag);
    CalcAntrag(q_antrag);
    if (IsLoading)
        return;
    if (istAenderungAb) {
        Tdm_start::CheckZahlungFaellig(q_antrag);
        // An emptied change date does not wipe the date stored for the paid period.
        if (!f.isNull())
            F(q_antrag, "BezahlterBeitragszeitrum_AenderungZum").setValue(f.value());
        if (f.value() != f.oldValue())
            Start().CalcFaelligkeiten(q_antrag, PolicierungActivated);
    }
    // Working out the due dates can post the row, so it has to be reopened before the payment
    // deadline is written.
    EnsureEditing(q_antrag);
    Tdm_start::CalcUeberweisungBis(q_antrag, GetAenderungAbDatum());
}

// Asks for consent when such a field receives a value and takes the value back if the answer is
// no. Clearing may call this rule again, but the field is empty by then, so it returns before
// asking a second time. Filling a record from storage asks nothing.
void TKXWDTarifBase::ConsentRule(Field& f)
{
    if (Laedt(f.dataSet()))
        return;
    if (f.asString().isEmpty())
        return;
    if (!NotifyEinwilligung()) {
        EnsureEditing(f.dataSet());
        f.clear();
    }
}

// ---------------------------------------------------------------------------------------
// Calculated fields

void TKXWDTarifBase::AntragCalcStep(bool direct)
{
    // Stops the step from starting again while a calculation is running, since the calculation
    // writes fields that carry this very handler.
    if (IsCalculatingAntrag)
        return;
    // Field handlers pass false and respect the table's switch. RefreshAntrag passes true, because
    // its caller wants the calculation even when the automatic one is off.
    if (!direct && !q_antrag.autoCalcFields)
        return;
    // Runs in Edit state but not in Insert, so a row that is just being appended and filled is not
    // calculated from half its values.
    if (q_antrag.state() != TableState::Edit || !IsCalculateValues)
        return;
    {
        // The inner block ends the guard before refreshCalcFields, so the display fields are
        // rebuilt from the finished result in one go.
        CalcFieldsOff off(q_antrag);
        CalcAntrag(q_antrag);
    }
    q_antrag.refreshCalcFields();
}

// Works like AntragCalcStep but for the benefits row, with a flag of its own. The two calculations
// therefore do not block each other, and a rule of the application can refresh the benefits.
void TKXWDTarifBase::LeistungenCalcStep(bool direct)
{
    if (IsCalculatingLeistung)
        return;
    if (!direct && !q_leistungen.autoCalcFields)
        return;
    if (q_leistungen.state() != TableState::Edit || !IsCalculateValues)
        return;
    {
        CalcFieldsOff off(q_leistungen);
        CalcLeistungen(q_leistungen, false);
    }
    q_leistungen.refreshCalcFields();
}

double TKXWDTarifBase::BeitragZahlweiseWert() const { return F(q_antrag, "GesamtsummeZahlweise").asFloat(); }

// Fills the display fields of q_antrag from its stored fields, the benefits row and the broker
// table. It writes calculated fields only; a write to a stored field would fire that field's rule
// from inside the display refresh. Codes without a branch leave their text field unset.
void TKXWDTarifBase::AntragCalcFields()
{
    MemTable& t = q_antrag;
    auto set = [&t](const char* n, const QVariant& v) { t.fieldByName(QLatin1String(n)).setValue(v); };

    set("VersionPolicierung", QStringLiteral("1.0.0.186"));
    // Both parts are trimmed before joining, so "AB " and "123" give "AB123".
    const QString gesamt = F(t, "Mitgliedsprefix").asString().trimmed() + F(t, "MitgliedsNr").asString().trimmed();
    set("MitgliedsNrGesamt", gesamt);

    if (F(t, "Tarifart").asInteger() == 1) {
        set("TarifartAnzeige", QStringLiteral("Normaltarif"));
        set("BerufsstatusAnzeige", QStringLiteral("-"));
    } else {
        set("TarifartAnzeige", QStringLiteral("Finanzdienstleistertarif"));
        set("BerufsstatusAnzeige", QStringLiteral("Finanzdienstleister"));
    }
    // The text for a change contains the full member number, which is why that is put together
    // first.
    const int antragsart = F(t, "Antragsart").asInteger();
    if (antragsart == 1)
        set("AntragsartAnzeige", QStringLiteral("NEU"));
    else if (antragsart == 2)
        set("AntragsartAnzeige", QStringLiteral("Änderung zur Mitgliedsnummer ") + gesamt);

    const QString anrede = GetGeschlechtAntragsteller();
    // A stored salutation wins over the one derived from the code. The full name below uses the
    // derived one.
    const QString tmp = F(t, "GeschlechtTmp").asString();
    set("GeschlechtAnzeige", tmp.isEmpty() ? anrede : tmp);
    set("GeburtsdatumAnzeige", DateText(F(t, "geburtsdatum")));
    // The inner trim removes the gap left by a missing title or first name, the outer one the gap
    // left by a missing salutation. "Herr" without a title and "Max Muster" become "Herr Max
    // Muster" with single blanks.
    const QString titel = F(t, "TitelAnzeige").asString();
    set("NameGesamtAnzeige",
        (anrede + QLatin1Char(' ') +
         (titel + QLatin1Char(' ') + F(t, "vorname").asString() + QLatin1Char(' ') + F(t, "name").asString()).trimmed())
            .trimmed());

    const int zahlart = F(t, "Zahlart").asInteger();
    if (zahlart == 1) {
        set("ZahlartAnzeige", QStringLiteral("Überweisung"));
        set("ZahlartSepaUnterschrift", QString());
    } else if (zahlart == 2) {
        set("ZahlartAnzeige", QStringLiteral("SEPA Basislastschrift"));
        // Two lines of 55 underscores, separated by a tab. The captions beneath are separated by a
        // tab as well, so that the second one stands under the second line.
        const QString linie(55, u'_');
        set("ZahlartSepaUnterschrift", kSepaMandat + QStringLiteral("\r\n\r\n\r\n\r\n") + linie + QLatin1Char('\t') +
                                           linie + QStringLiteral("\r\n") + QStringLiteral("Ort, Datum") +
                                           QLatin1Char('\t') + QStringLiteral("Unterschrift Kontoinhaber"));
    }

    // Searched with findField because the column belongs to the product's benefits table and may
    // be absent; the display field then stays unset.
    if (Field* netto = q_leistungen.findField(QStringLiteral("cJahresnettobeitrag")))
        set("JahresbeitragrNetto", FormatFloat(QStringLiteral("#,##0.00"), netto->asFloat()));
    set("VorverNichtZahlungAnzeige",
        F(t, "VorversicherungNichtZahlung").asInteger() == 1 ? QStringLiteral("Ja") : QStringLiteral("Nein"));
    set("VorversicherungSchaedenAnzeige",
        F(t, "VorversicherungSchaeden").asInteger() == 1 ? QStringLiteral("Ja") : QStringLiteral("Nein"));
    set("UeberweisungBisAnzeige", DateText(F(t, "UeberweisungBis")));
    set("ZahlweiseAnzeige", ZahlweiseText(F(t, "Zahlweise").asInteger()));

    const QString eur = QStringLiteral("#,##0.00 EUR");
    auto money = [&](const char* target, const char* source) {
        set(target, FormatFloat(eur, F(t, source).asFloat()));
    };
    money("GesamtsummeZahlweiseAnzeige", "GesamtsummeZahlweise");
    money("GesamtsummeZahlweisePremAnzeige", "GesamtsummeZahlweisePremium");
    money("BruttoZahlweiseAnzeige", "BruttoZahlweise");
    money("NettoZahlweiseAnzeige", "NettoZahlweise");
    money("AusfertigungGebuehrAnzeige", "AusfertigungGebuehr");
    money("ErstbeitragAnzeige", "Erstbeitrag");
    money("RatenzuschlagAnzeige", "Ratenzuschlag");
    money("SteuerAnzeige", "Steuer");
    set("BeitragZahlweiseAnzeige", FormatFloat(eur, BeitragZahlweiseWert()));

    // First premium up to / following premiums from.
    const Field& bis = F(t, "Erstbeitragbis");
    if (bis.isNull()) {
        set("ErstbeitragBisAnzeige", QString());
        set("FolgebeitragAbAnzeige", QString());
    } else {
        // The time of day is cut off, because the steps below compare and add whole days.
        const TDateTime b = DateOf(bis.asDateTime());
        TDateTime ende = b;
        // An extended first premium covers one month more. 14.03. becomes 14.04., and following
        // premiums start on 15.04. A month end has to stay a month end: 30.04. becomes 31.05.,
        // where adding a month alone would give 30.05. and start the following premiums a day
        // early.
        if (GetErweiterterErstbeitrag()) {
            if (DayOf(b) != DaysInMonth(YearOf(b), MonthOf(b)))
                ende = IncMonth(b, 1);
            else
                ende = DateOf(EndOfTheMonth(IncMonth(StartOfTheMonth(b), 1)));
        }
        set("ErstbeitragBisAnzeige", DateToStr(ende));
        set("FolgebeitragAbAnzeige", FormatDateTime(QStringLiteral("dd.mm.yyyy"), ende + 1));
    }

    // The title further down is chosen after rounding to cents, so -0.004 counts as zero and reads
    // "Erstbeitrag", while -0.01 reads "Rückerstattung".
    const Field& druck = F(t, "Datum_Begleitscheindruck");
    set("Datum_BegleitscheindruckAnzeige", druck.isNull() ? QStringLiteral("-") : DateText(druck));
    set("ErstbeitragTitel", RoundCommercial(2, false, F(t, "Erstbeitrag").asFloat()) < 0 ? QStringLiteral("Rückerstattung")
                                                                                          : QStringLiteral("Erstbeitrag"));
    // The broker table may still be closed while the application is already shown; its three
    // fields then stay unset.
    if (Maklerdaten_Policierung.active()) {
        set("Makler_Name", F(Maklerdaten_Policierung, "Name").value());
        set("Makler_VMNr", F(Maklerdaten_Policierung, "VM_Nr").value());
        set("Makler_PLZ", F(Maklerdaten_Policierung, "PLZ").value());
    }
    switch (F(t, "Status").asInteger()) {
    case 0: set("Status_TXT", QStringLiteral("Antrag")); break;
    case 10: set("Status_TXT", QStringLiteral("Begleitschein erstellt")); break;
    case 20: set("Status_TXT", QStringLiteral("Policiert")); break;
    default: break;
    }
    switch (F(t, "VertragsStatus").asInteger()) {
    case 0: set("VertragsStatus_TXT", QStringLiteral("In Bearbeitung")); break;
    case 10: set("VertragsStatus_TXT", QStringLiteral("ruhend / Anwartschaft")); break;
    case 20: set("VertragsStatus_TXT", QStringLiteral("lebend")); break;
    case 30: set("VertragsStatus_TXT", QStringLiteral("storniert")); break;
    default: break;
    }
}

void TKXWDTarifBase::MaklerCalcFields()
{
    F(Maklerdaten_Policierung, "Policenvers_Per_EMail_Anz")
        .setValue(F(Maklerdaten_Policierung, "Policenversand_Per_EMail").asInteger() != 0
                      ? QStringLiteral("Policenversand per E-Mail")
                      : QString());
}

// ---------------------------------------------------------------------------------------
// Record operations

void TKXWDTarifBase::initAntrag()
{
    // Replaces whatever q_antrag holds by one new row with default values, posts it and makes it
    // current. The defaults are written with IsLoading set, so the rules that test it do not treat
    // them as input by a user.
    if (!q_antrag.active())
        q_antrag.open();
    {
        BulkGuard bulk(q_antrag);
        FlagGuard loading(IsLoading, true);
        try {
            q_antrag.emptyTable();
            q_antrag.append();
            auto set = [this](const char* n, const QVariant& v) { F(q_antrag, n).setValue(v); };
            // Read once, so the dates of the record agree even if midnight passes while it is
            // filled. The contract starts on the first of the next month: on 15.03. that is 01.04.
            const TDateTime heute = Date();
            set("vertragsbeginn", IncMonth(StartOfTheMonth(heute), 1));
            set("Tarifart", 1);
            set("AntragDatum", heute);
            set("SEPA_Datum", heute);
            set("AbbuchungTag", 1);
            set("Zahlart", 2);
            set("Zahlweise", 1);
            set("Programmversion", GetProgramFileVersion());
            set("Antragsart", 1);
            set("Geschlecht", 1);
            set("GeschlechtTmp", QStringLiteral("Herr"));
            set("UeberweisungBisTage", 14);
            set("Berufsstatus", 4);
            for (const char* n : {"VorversicherungNichtZahlung", "VorversicherungSchaeden",
                                  "BeitragsbefreieungArbeitslosigkeit", "Ausfertigungsgrund", "Quelle"})
                set(n, 0);
            set("ErstbeitragManuell", 0.0);
            set("Guthaben", 0.0);
            for (const char* n : {"Auftragsnummer", "MitgliedsNr", "Bemerkung", "Bemerkung_intern"})
                set(n, QString());
            for (const char* n : {"Beitragsabweichung", "AbweichenderBeginn", "pol_abw_vertragsbeginn", "pol_abw_Tarifart",
                                  "pol_abw_abbuchungtag", "pol_abw_zahlweise", "pol_abw_brutto",
                                  "pol_abw_ausfertigungsGebuehr"})
                set(n, false);
            set("SonstigeGebuehrenBeschriftung", QStringLiteral("Sonstige Gebühren"));
            set("RisikozuschlagBeschriftung", QStringLiteral("Risikozuschlag"));
            // Without a start module the user is treated as not being a customer, so the record
            // gets sending code 1 and no fee.
            Tdm_start* s = StartOrNull();
            const bool kunde = s && s->IsKunde();
            set("IstPolicenversandPerEmail", kunde ? 2 : 1);
            set("AusfertigungGebuehr", kunde ? 2.5 : 0.0);
            set("iban", QStringLiteral("DE"));
            set("TarifID", StandardTarifID);
            setMitgliedsnummerPraefix();
            // Nothing is calculated here: the benefits row still belongs to the application
            // before, and its premium must not reach the new record's totals. The window
            // starts the new benefits row next; the totals follow from that one.
            q_antrag.post();
            q_antrag.first();
        } catch (...) {
            // Removes the half-filled row before the error goes on to the caller. The rows from
            // before are not restored, since the table has already been emptied.
            if (q_antrag.state() == TableState::Edit || q_antrag.state() == TableState::Insert)
                q_antrag.cancel();
            throw;
        }
    }
    // Called after the block, when the guards have ended and IsLoading is back at its former
    // value.
    AntragGewechselt();
}

// Hands the tables to the report data sets of the start module. The argument has no effect, so
// false binds them too. Without a start module Start() throws.
void TKXWDTarifBase::EnableDatasets(bool /*pEnable*/)
{
    ReportDataSets& r = Start().reportDataSets;
    r.bind(rds::Antrag, &q_antrag);
    r.bind(rds::Leistungen, &q_leistungen);
    r.bind(rds::MaklerPolicierung, &Maklerdaten_Policierung);
}

// Code 4 and unknown codes have no salutation and give an empty text, as does a closed table.
QString TKXWDTarifBase::GetGeschlechtAntragsteller() const
{
    if (!q_antrag.active())
        return QString();
    switch (F(q_antrag, "Geschlecht").asInteger()) {
    case 1: return QStringLiteral("Herr");
    case 2: return QStringLiteral("Frau");
    case 3: return QStringLiteral("Firma");
    case 5: return QStringLiteral("Erben nach");
    default: return QString();
    }
}

void TKXWDTarifBase::UebernehmeAdresseZuAntragsteller()
{
    // One filled part is enough to keep the whole address, so an address entered by the user is
    // not mixed with parts of the one from the benefits row.
    if (!F(q_antrag, "ort").asString().trimmed().isEmpty() || !F(q_antrag, "plz").asString().trimmed().isEmpty() ||
        !F(q_antrag, "Adresse").asString().trimmed().isEmpty())
        return;
    EnsureEditing(q_antrag);
    F(q_antrag, "ort").setValue(F(q_leistungen, "Ort").asString());
    F(q_antrag, "plz").setValue(F(q_leistungen, "PLZ").asString());
    F(q_antrag, "Adresse")
        .setValue(F(q_leistungen, "Strasse").asString() + QLatin1Char(' ') + F(q_leistungen, "HNr").asString());
    // This posts the whole row, including changes that were pending before the call. A caller that
    // goes on writing has to open the row for editing again.
    q_antrag.post();
}

// ---------------------------------------------------------------------------------------
// Calculation

TDateTime TKXWDTarifBase::GetAenderungAbDatum() const
{
    // The date from which the current version of the contract counts: the change date if there is
    // one, otherwise the contract start. Contract end, list number and payment deadline are worked
    // out from it.
    const Field& a = F(q_antrag, "AenderungAb");
    return a.isNull() ? F(q_antrag, "vertragsbeginn").asDateTime() : a.asDateTime();
}

// A manually entered end takes precedence over the calculated one, as in CalcAntragVertragsdaten.
TDateTime TKXWDTarifBase::GetVertragsEnde() const
{
    const Field& m = F(q_antrag, "VertragsendeManuell");
    return m.isNull() ? F(q_antrag, "Vertragsende").asDateTime() : m.asDateTime();
}

// Tells whether the first premium covers an additional month because the first debit lies close to
// the start. This applies to monthly payment with a debit day from 2 on, and not once the user has
// set the end of the first premium by hand.
bool TKXWDTarifBase::GetErweiterterErstbeitrag() const
{
    if (!q_antrag.active())
        return false;
    const int tag = F(q_antrag, "AbbuchungTag").asInteger();
    if (F(q_antrag, "Zahlweise").asInteger() != 4 || tag < 2)
        return false;
    const Field& beginnField = F(q_antrag, "vertragsbeginn");
    if (beginnField.isNull())
        return false;
    const TDateTime beginn = DateOf(beginnField.asDateTime());
    int y, m, d;
    DecodeDate(beginn, y, m, d);
    // The first debit is the first debit day on or after the start. With debit day 15, a start on
    // 10.03. gives 15.03. and a start on 20.03. gives 15.04.; a start late in December moves into
    // January of the next year.
    if (d > tag) {
        ++m;
        if (m > 12) {
            m = 1;
            ++y;
        }
    }
    // A debit day beyond the month's end falls on its last day.
    const TDateTime ersteAbbuchung = EncodeDate(y, m, std::min(tag, DaysInMonth(y, m)));
    // The distance runs from the day after the debit. For a start on 10.03. and debit day 15 that
    // is 16.03., 6 days away, so the premium is extended. For a start on 20.03. it is 16.04., 27
    // days away, so it is not. With a change date the distance is measured to that date, though
    // the debit still follows from the start.
    return DaysBetween(ersteAbbuchung + 1, GetAenderungAbDatum()) < 15 &&
           !F(q_antrag, "ErstbeitragBisManualChanged").asBoolean();
}

// Limits the payment frequency so that an instalment does not fall below 5, and lowers the chosen
// frequency if needed. It reads the totals of the application, so they have to be recalculated
// first. Without a frequency or with totals of zero or less nothing is changed, because then there
// is no premium to judge.
void TKXWDTarifBase::CheckZahlweiseMindestbetrag()
{
    const Field& zahlweise = F(q_antrag, "Zahlweise");
    if (zahlweise.asInteger() <= 0 || F(q_antrag, "GesamtsummeZahlweise").asFloat() <= 0 ||
        F(q_antrag, "GesamtsummeMonatlich").asFloat() <= 0)
        return;
    // Starts at monthly and goes down one step for each total below 5. With 3.20 monthly, 9.50
    // quarterly and 18.90 half-yearly, one total is too small and the limit is 3, quarterly. If
    // the three are too small, 1 remains, yearly. An amount of exactly 5 is enough.
    int m = 4;
    for (const char* n : {"GesamtsummeMonatlich", "GesamtsummeVierteljahr", "GesamtsummeHalbjahr"})
        if (F(q_antrag, n).asFloat() < 5)
            --m;
    fMaxZahlart = F(q_antrag, "IstMindestpraemieDeaktiviert").asBoolean() ? 4 : m;
    if (HasViewer())
        NotifyShowZahlweise(fMaxZahlart);
    // A lower frequency than the limit is left alone; the code is only ever reduced here. Writing
    // Zahlweise fires its rule, which renews the due dates outside loading.
    if (zahlweise.asInteger() > fMaxZahlart) {
        EnsureEditing(q_antrag);
        F(q_antrag, "pol_abw_zahlweise").setAsBoolean(true);
        F(q_antrag, "Zahlweise").setAsInteger(fMaxZahlart);
        // The user is told in policy mode only, and not for a record that is just being loaded.
        if (PolicierungActivated && !IsLoading)
            NotifyMessage(QStringLiteral("Aufgrund des neuen Beitrags wurde die Zahlweise auf [") +
                          ZahlweiseText(fMaxZahlart) + QStringLiteral("] angepasst!"));
    }
}

// A contract starting on the first runs one year to the day before: 01.04.2024 gives 31.03.2025.
// Any other start runs to the end of the same month a year later: 15.04.2024 gives 30.04.2025. The
// month length is taken from the following year, so 29.02.2024 gives 28.02.2025 and not an
// impossible date.
TDateTime TKXWDTarifBase::DefaultVertragsende(TDateTime d)
{
    int y, m, day;
    DecodeDate(DateOf(d), y, m, day);
    if (day == 1)
        return EncodeDate(y + 1, m, 1) - 1;
    return EncodeDate(y + 1, m, DaysInMonth(y + 1, m));
}

// Sets the contract end first and then the values that depend on it. The date comes from q_antrag
// through GetAenderungAbDatum, not from the parameter, so ds has to be q_antrag or the two would
// not match.
void TKXWDTarifBase::CalcAntragVertragsdaten(MemTable& ds)
{
    const TDateTime d = GetAenderungAbDatum();
    // List numbers are numbers: "10" lies after "9".
    const int heute = GetListennummer(Date()).toInt();
    const int start = GetListennummer(d).toInt();
    // Marks the record for resubmission while the list of today is still before the list its date
    // belongs to.
    F(ds, "IstWiedervorlage").setAsInteger(heute < start ? 1 : 0);

    Field& ende = F(ds, "Vertragsende");
    const Field& manuell = F(ds, "VertragsendeManuell");
    // A manual end replaces the calculated one without further checks, whatever the reason of
    // issue.
    if (!manuell.isNull()) {
        ende.setValue(manuell.value());
    } else if (d > EncodeDate(1900, 1, 1)) {
        // An empty end is filled even while loading. An existing one is replaced only after a real
        // change: a new start, a change date that is new and differs from the start, or a manual
        // end just removed. The comparison with oldValue keeps a plain recalculation from
        // overwriting a stored end.
        if (ende.isNull()) {
            ende.setAsDateTime(DefaultVertragsende(d));
        } else if (!IsLoading) {
            const Field& beginn = F(ds, "vertragsbeginn");
            const Field& aenderung = F(ds, "AenderungAb");
            const bool neu = beginn.value() != beginn.oldValue() ||
                             (aenderung.value() != aenderung.oldValue() && aenderung.value() != beginn.value()) ||
                             (manuell.value() != manuell.oldValue() && manuell.isNull());
            if (neu && !BehaeltVertragsende(F(ds, "Ausfertigungsgrund").asInteger()))
                ende.setAsDateTime(DefaultVertragsende(d));
        }
    }
    F(ds, "Listennummer").setValue(GetListennummer(d));
    // Has to follow the block above, because it uses the end that was just set.
    F(ds, "Listennummer_VEnde").setValue(GetListennummer(ende.asDateTime()));
    Tdm_start::CalcUeberweisungBis(ds, d);
}

// Recalculates benefits and application in full and posts both rows. The two running flags are
// reset first: one left over from an aborted calculation would make the calculation steps return
// at once. IsCalculateValues stays on afterwards.
void TKXWDTarifBase::RefreshAll()
{
    IsCalculatingLeistung = false;
    IsCalculatingAntrag = false;
    IsCalculateValues = true;
    BulkGuard a(q_antrag);
    BulkGuard l(q_leistungen);
    // A row being inserted counts even though the table may still report itself empty.
    // CalcLeistungen is called directly, not through the step, so that such a row is calculated
    // too.
    if (q_leistungen.active() && (!q_leistungen.isEmpty() || q_leistungen.state() == TableState::Insert)) {
        EnsureEditing(q_leistungen);
        CalcLeistungen(q_leistungen, false);
        q_leistungen.post();
    }
    // Must come after the benefits, whose premium feeds the totals.
    if (q_antrag.active() && (!q_antrag.isEmpty() || q_antrag.state() == TableState::Insert)) {
        EnsureEditing(q_antrag);
        CalcAntrag(q_antrag);
        q_antrag.post();
    }
}

// Recalculates the application and posts it. Since the row is no longer in edit mode afterwards, a
// rule that calls this and then writes further fields needs EnsureEditing again.
void TKXWDTarifBase::RefreshAntrag()
{
    if (!q_antrag.active() || (q_antrag.isEmpty() && q_antrag.state() != TableState::Insert))
        return;
    EnsureEditing(q_antrag);
    AntragCalcStep(true);
    // Repeated here because the step can return early, for example in Insert state, and the
    // display texts should be current in that case as well.
    q_antrag.refreshCalcFields();
    q_antrag.post();
}

// The same for the benefits row. It does not call CalcAntrag, so a rule that needs new totals at
// once has to do that itself afterwards, as the Risikozuschlag rule does.
void TKXWDTarifBase::RefreshLeistungen()
{
    if (!q_leistungen.active() || (q_leistungen.isEmpty() && q_leistungen.state() != TableState::Insert))
        return;
    EnsureEditing(q_leistungen);
    LeistungenCalcStep(true);
    q_leistungen.refreshCalcFields();
    q_leistungen.post();
}

}  // namespace zl24
