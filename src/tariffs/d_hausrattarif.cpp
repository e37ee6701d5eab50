// Household data module: tables, creation, init, lookups, new benefits row and the
// notifications to the window.
#include "tariffs/d_hausrattarif.h"

#include "base/d_start.h"
#include "base/u_hilfsfunktionen.h"
#include "platform/system/messages.h"

namespace zl24 {

namespace {

// Sets up the household module and carries its contact with the window. The constructor defines
// the tables and binds the rules; init resets the state, opens the tables, fills the lookups from
// the server and then loads the rates; initLeistungen puts one new benefits row in place. init
// asks for the rates of tariff 0, which LoadLeistungenBeitrag turns into StandardTarifID, so the
// lookups with the tariff list are loaded before. The Notify methods pass everything to Viewer
// when it is set.
Field& F(const MemTable& t, const char* name) { return t.fieldByName(QLatin1String(name)); }

}  // namespace

// ---------------------------------------------------------------------------------------
Tdm_hausrattarif::Tdm_hausrattarif(Tdm_start* start) : TKXWDTarifBase(start)
{
    const auto S = FieldType::String;
    const auto I = FieldType::Int32;
    lut_Immobilienart.setFieldDefs({{QStringLiteral("ID"), I},
                                    {QStringLiteral("Bezeichnung"), S, 50},
                                    {QStringLiteral("AuswahlGlasversicherung"), S, 50}});
    lut_Bauartklasse.setFieldDefs(
        {{QStringLiteral("ID"), I}, {QStringLiteral("Bezeichnung"), S, 50}, {QStringLiteral("Bez_MrMoney"), S, 50}});
    lut_Selbstbeteiligung.setFieldDefs(
        {{QStringLiteral("ID"), I}, {QStringLiteral("Bezeichnung"), S, 50}, {QStringLiteral("Wert"), FieldType::Float}});
    lut_Glasversicherung.setFieldDefs({{QStringLiteral("ID"), I}, {QStringLiteral("Bezeichnung"), S, 50}});
    lut_fahrraddiebstahl.setFieldDefs({{QStringLiteral("ID"), I},
                                       {QStringLiteral("Bezeichnung"), S, 50},
                                       {QStringLiteral("Typ"), I},
                                       {QStringLiteral("Wert"), I}});
    lut_tarifzone_anzeige.setFieldDefs({{QStringLiteral("ID"), I}, {QStringLiteral("Bezeichnung"), S, 50}});
    // The five zone texts belong to the module; they are never loaded.
    lut_tarifzone_anzeige.open();
    // The IDs 0 to 4 are the same zero-based index that the zone fields and the rate records use,
    // while the text counts from 1: ID 2 reads "Zone 3".
    for (int i = 0; i < 5; ++i)
        lut_tarifzone_anzeige.appendRowRaw({QVariant(i), QStringLiteral("Zone %1").arg(i + 1)});
    lut_tarifzone_anzeige.first();

    // The lookup tables above already have their columns here; the lookup fields of the benefits
    // row refer to these tables by address and to their columns by name.
    BuildLeistungenTable();
    BuildSharedTables();
    BindAntragRules();
    BindLeistungenRules();
}

Tdm_hausrattarif::~Tdm_hausrattarif()
{
    // The shared tables are closed by the base; the six lookups belong to this class and follow
    // one by one.
    CloseTables();
    for (MemTable* t : {&lut_Immobilienart, &lut_Bauartklasse, &lut_Selbstbeteiligung, &lut_Glasversicherung,
                        &lut_fahrraddiebstahl, &lut_tarifzone_anzeige}) {
        // Each table has its own try block, so one failing close does not keep the others open. No
        // exception may leave a destructor, since that would end the program.
        try {
            if (t->active())
                t->close();
        } catch (...) {
        }
    }
}

// Defines the benefits row in three groups: data fields, calculated fields and lookup fields. The
// prefix "c" does not tell the kind: amounts such as cGrundbeitrag are data fields that
// CalcLeistungen writes, while the fields of the second list have the kind Calculated.
void Tdm_hausrattarif::BuildLeistungenTable()
{
    const auto S = FieldType::String;
    const auto I = FieldType::Int32;
    const auto Fl = FieldType::Float;
    const auto B = FieldType::Bool;
    // Size 0 and the kind Data are the defaults, so only strings name a size and only the
    // calculated list names its kind.
    auto d = [](const char* n, FieldType t, int size = 0, FieldKind k = FieldKind::Data) {
        return FieldDef{QString::fromUtf8(n), t, size, k};
    };
    QList<FieldDef> defs{
        d("PLZ", S, 10), d("Ort", S, 150), d("Strasse", S, 80), d("HNr", S, 50), d("Variante", I),
        d("Immobilienart", I), d("BauartKlasse", I), d("Wohnflaeche", Fl), d("VersicherungssummeAnpassung", Fl),
        d("ElementarVersicherung", B), d("Wertsachenanteil", I), d("Fahrraddiebstahl", I), d("Glasversicherung", I),
        d("BestLeistungsgarantie", B), d("FeuergefaehrlicheBetriebeInNaehe", B), d("KeineHarteDachung", B),
        d("Selbstbeteiligung", I), d("Tarifzone_Grundbeitrag", I), d("Tarifzone_Elementar", I),
        d("Tarifzone_Fahrraddiebstahl", I), d("JungeLeute", B), d("pol_abw_variante", B),
        d("pol_abw_wohnflaeche", B), d("pol_abw_immobilienart", B), d("pol_abw_bauartklasse", B),
        d("pol_abw_elementar", B), d("pol_abw_fahrraddiebstahl", B), d("pol_abw_glasversicherung", B),
        d("pol_abw_bestleistung", B), d("pol_abw_feuergefaehrlicheBetr", B), d("pol_abw_keinehartedachung", B),
        d("pol_abw_selbstbeteiligung", B), d("pol_abw_nachlassJungeLeute", B), d("pol_jungeLeuteDeaktiviert", B),
        d("pol_abw_vorschadenfreiheit", B), d("Alter", I), d("cUnbewohnteWohnung", S, 50),
        d("cVersicherungssumme", Fl), d("cVersicherungssummeOrig", Fl), d("cGrundbeitrag", Fl),
        d("cUnterversicherungsverzicht", B), d("cElementarVersicherungBeitrag", Fl),
        d("cEntschaedigungFahrraddiebstahl", Fl), d("cFahrraddiebstahlBeitrag", Fl),
        d("cGlasversicherungBeitrag", Fl), d("cBestLeistungsgarantieBeitrag", Fl), d("cFeuergefBetriebeBeitrag", Fl),
        d("cKeineHarteDachungBeitrag", Fl), d("cJungeLeuteBeitrag", Fl), d("cSelbstbeteiligungBeitrag", Fl),
        d("cJahresnettobeitrag", Fl), d("cJahresbruttobeitrag", Fl), d("cJahresbruttobeitragPremium", Fl),
        d("cSteuerHausrat", Fl), d("cSteuerFahrrad_Glas", Fl), d("cJahresnettobeitragHausrat", Fl),
        d("cJahresnettobeitragFahrrad_Glas", Fl), d("telefon_mobil", S, 50), d("Vorschadenfreiheit", B),
        d("cVorschadenfreiheitBeitrag", Fl), d("cDiffMindestBeitrag", Fl)};
    const FieldKind C = FieldKind::Calculated;
    for (const FieldDef& c :
         {d("Geburtsdatum_VN", FieldType::DateTime, 0, C), d("cVarianteAnzeige", S, 100, C),
          d("cUnterversicherungsverAnzeige", S, 100, C), d("cElementarVersicherungAnzeige", S, 100, C),
          d("cWertsachenanteilAnzeige", S, 100, C), d("cWertsachenEntBargeldAnzeige", S, 150, C),
          d("cWertsachenEntUrkundenAnzeige", S, 150, C), d("cWertsachenEntSchmuckAnzeige", S, 150, C),
          d("cFahrraddiebstahlAnzeige", S, 100, C), d("cBestLeistungsgarantieAnzeige", S, 100, C),
          d("cFeuergefBetriebeAnzeige", S, 100, C), d("cKeineHarteDachungAnzeige", S, 100, C),
          d("cJungeLeuteAnzeige", S, 100, C), d("cTarifzone_GrundbeitragAnzeige", S, 20, C),
          d("cTarifzone_ElementarAnzeige", S, 20, C), d("cTarifzone_FahrraddiebAnzeige", S, 20, C),
          d("pol_IstEineLeistungAbweichend", I, 0, C), d("cVorschadenfreiheitAnzeige", S, 20, C)})
        defs.append(c);
    q_leistungen.setFieldDefs(defs);
    // A lookup field takes its text from the row whose ID equals the key field, here
    // Immobilienart. To change the text, change the key.
    q_leistungen.addLookupField(QStringLiteral("cImmobilienartAnzeige"), S, 100, QStringLiteral("Immobilienart"),
                                &lut_Immobilienart, QStringLiteral("ID"), QStringLiteral("Bezeichnung"));
    q_leistungen.addLookupField(QStringLiteral("cBauartKlasseAnzeige"), S, 100, QStringLiteral("BauartKlasse"),
                                &lut_Bauartklasse, QStringLiteral("ID"), QStringLiteral("Bezeichnung"));
    q_leistungen.addLookupField(QStringLiteral("cGlasversicherungAnzeige"), S, 100, QStringLiteral("Glasversicherung"),
                                &lut_Glasversicherung, QStringLiteral("ID"), QStringLiteral("Bezeichnung"));
    q_leistungen.addLookupField(QStringLiteral("cSelbstbeteiligungAnzeige"), S, 100,
                                QStringLiteral("Selbstbeteiligung"), &lut_Selbstbeteiligung, QStringLiteral("ID"),
                                QStringLiteral("Bezeichnung"));

    // Display formats.
    Field& wf = F(q_leistungen, "Wohnflaeche");
    // The edit format leaves out the unit, so the text being edited holds only the number.
    wf.displayFormat = QStringLiteral("#,##0 m²");
    wf.editFormat = QStringLiteral("#,##0");
    Field& anp = F(q_leistungen, "VersicherungssummeAnpassung");
    anp.displayFormat = QStringLiteral("#,##0 €");
    anp.editFormat = QStringLiteral("##0");
    for (int i = 0; i < q_leistungen.fieldCount(); ++i) {
        Field& f = q_leistungen.field(i);
        // The remaining Float data fields get the euro format below. The two fields formatted
        // above are recognised by address, so fieldByName and field(i) must give the same object.
        if (f.type() != Fl || f.kind() != FieldKind::Data || &f == &wf || &f == &anp)
            continue;
        const QString n = f.name();
        // These two net sums get no euro format. CalcLeistungen stores them without a final
        // rounding, so after a risk surcharge they can have more than two decimals.
        if (n == QLatin1String("cJahresnettobeitragHausrat") || n == QLatin1String("cJahresnettobeitragFahrrad_Glas"))
            continue;
        f.displayFormat = QStringLiteral("#,##0.00 €");
    }
}

// ---------------------------------------------------------------------------------------
// Lifecycle

void Tdm_hausrattarif::init()
{
    // Records and loaded flags are reset together. Until the next successful load Satz and Satz0
    // give nullptr, so nothing is priced from old rates.
    KXLeistungBeitrag = {};
    m_geladen = {};
    m_praemienTarifID = 0;
    m_tarifGeaendert = false;
    CurAntragID = 0;
    IsCalculatingLeistung = false;
    IsCalculatingAntrag = false;
    IsCalculateValues = true;
    OpenSharedTables();
    IsLoading = false;
    // The zone texts have been open since the constructor, and after a second init the other
    // tables can be open too; only closed tables are opened, so the zone rows stay.
    for (MemTable* t : {&lut_Immobilienart, &lut_Bauartklasse, &lut_Selbstbeteiligung, &lut_Glasversicherung,
                        &lut_fahrraddiebstahl, &lut_tarifzone_anzeige})
        if (!t->active())
            t->open();
    Schreibgeschuetzt = false;
    fMaxZahlart = 4;
    // A failed lookup load is reported but does not stop init; the rates are still requested.
    if (!LoadLookUpTables())
        NotifyMessage(QStringLiteral("Fehler beim Laden der Nachschlagewerte!"));
    // Date() is today and 0 stands for the standard tariff. If that is not above 0, the load
    // returns false without a message and the module stays without rates.
    LoadLeistungenBeitrag(Date(), 0);
}

// Gives false for a missing answer, a missing list or a failed copy, and shows nothing itself; the
// message is left to the caller, as in init.
bool Tdm_hausrattarif::LoadLookUpTables()
{
    try {
        DataSetListPtr list = Server().GetNachschlagewerte(Modul());
        if (!list)
            return false;
        // Every list first: a missing one leaves all tables as they were.
        MemTable& bauart = list->tableByName(QStringLiteral("LUT_KX24_Bauartklasse"));
        MemTable& fahrrad = list->tableByName(QStringLiteral("LUT_KX24_Fahrraddiebstahl"));
        MemTable& glas = list->tableByName(QStringLiteral("LUT_KX24_Glasversicherung"));
        MemTable& immo = list->tableByName(QStringLiteral("LUT_KX24_Immobilienart"));
        MemTable& sb = list->tableByName(QStringLiteral("LUT_KX24_Selbstbeteiligung"));
        MemTable& tarif = list->tableByName(QStringLiteral("Tarif_KX24"));
        CopyDataSetRows(lut_Bauartklasse, bauart, true);
        CopyDataSetRows(lut_fahrraddiebstahl, fahrrad, true);
        CopyDataSetRows(lut_Glasversicherung, glas, true);
        CopyDataSetRows(lut_Immobilienart, immo, true);
        CopyDataSetRows(lut_Selbstbeteiligung, sb, true);
        CopyDataSetRows(lut_tarif, tarif, true);
        // Runs after the copies, when lut_tarif holds the new tariff rows.
        UebernehmeStandardTarif();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Replaces whatever the benefits table holds with a single row of default choices. An error is
// passed on to the caller after the unfinished row has been dropped.
void Tdm_hausrattarif::initLeistungen()
{
    if (!q_leistungen.active())
        q_leistungen.open();
    {
        // Both guards cover the whole block and end with it, also when an exception leaves it, so
        // the loading flag does not stay set.
        BulkGuard bulk(q_leistungen);
        FlagGuard loading(IsLoading, true);
        try {
            q_leistungen.emptyTable();
            q_leistungen.append();
            // Variant 2 is priced with the basis rate in CalcLeistungen. The choice 0 for glass,
            // deductible and bicycle theft prices nothing.
            F(q_leistungen, "Variante").setAsInteger(2);
            F(q_leistungen, "Glasversicherung").setAsInteger(0);
            F(q_leistungen, "Selbstbeteiligung").setAsInteger(0);
            F(q_leistungen, "Wertsachenanteil").setAsInteger(1);
            F(q_leistungen, "Fahrraddiebstahl").setAsInteger(0);
            // The boxes get an explicit false, so the new row starts with known values instead of
            // null.
            for (const char* n : {"JungeLeute", "ElementarVersicherung", "BestLeistungsgarantie",
                                  "FeuergefaehrlicheBetriebeInNaehe", "KeineHarteDachung"})
                F(q_leistungen, n).setAsBoolean(false);
            q_leistungen.post();
            q_leistungen.first();
        } catch (...) {
            // Only a row that is still being edited or inserted can be cancelled; an error before
            // append or after post leaves nothing to undo.
            if (q_leistungen.state() == TableState::Edit || q_leistungen.state() == TableState::Insert)
                q_leistungen.cancel();
            throw;
        }
    }
}

// Takes back a sum insured that was entered by hand. With the field null, CalcLeistungen reads 0
// and uses the computed sum again, for example 80 m² times 650 = 52000.
void Tdm_hausrattarif::DelVSAnpassung()
{
    EnsureEditing(q_leistungen);
    F(q_leistungen, "VersicherungssummeAnpassung").clear();
    q_leistungen.post();
}

// An existing number whose prefix starts with "qu", in either case, keeps the stem QU. A new
// number does not look at the old prefix and follows the Tarifart alone.
QString Tdm_hausrattarif::MitgliedsPraefixStamm(bool fuerNeueNummer) const
{
    if (!fuerNeueNummer && F(q_antrag, "Mitgliedsprefix").asString().left(2).toLower() == QLatin1String("qu"))
        return QStringLiteral("QU");
    // Tarifart 1 gives KX; any other value gives KX_FDL.
    return F(q_antrag, "Tarifart").asInteger() == 1 ? QStringLiteral("KX") : QStringLiteral("KX_FDL");
}

// A tariff change noted for the previous application must not count for the next one: with the
// flag set, a failed rate load would put back the TarifID.
void Tdm_hausrattarif::AntragGewechselt() { m_tarifGeaendert = false; }

// ---------------------------------------------------------------------------------------
// Notifications. Without a window, messages and questions go to the message service and
// the consent counts as given (nothing entered is thrown away); the rest is dropped.

void Tdm_hausrattarif::NotifyMessage(const QString& text)
{
    if (Viewer)
        Viewer->ShowMessageForm(text);
    else
        Messages::ShowMessage(text);
}

bool Tdm_hausrattarif::NotifyQuestion(const QString& text)
{
    return Viewer ? Viewer->ShowMessageFormQuestion(text) : Messages::Question(text);
}

// Returns the position of the chosen caption, counted from 0. ErmittleZuers uses 0 and 1 directly
// as the zone index, so the order of the captions matters.
int Tdm_hausrattarif::AskChoice(const QString& text, const QStringList& captions)
{
    if (Viewer)
        return Viewer->ShowMessageFormChoice(text, captions);
    // Buttons and captions belong together by position: Yes is the first caption, Retry the second
    // and No the third.
    const MsgButtons buttons{MsgButton::Yes, MsgButton::Retry, MsgButton::No};
    const MsgButton b = Messages::DlgWithCaptions(text, MsgType::Confirmation, buttons, captions);
    for (int i = 0; i < int(buttons.size()); ++i)
        if (buttons[i] == b)
            return i;
    // An answer that is none of the three buttons counts as the last one, index 2, which is No.
    return int(buttons.size()) - 1;
}

bool Tdm_hausrattarif::NotifyEinwilligung() { return Viewer ? Viewer->ShowEinwilligungserklaerung() : true; }

void Tdm_hausrattarif::NotifySomeFieldChanged()
{
    if (Viewer)
        Viewer->SomeFieldChanged();
}

void Tdm_hausrattarif::NotifyAusfertigungsgrundChanged()
{
    if (Viewer)
        Viewer->AusfertigungsgrundChanged();
}

void Tdm_hausrattarif::NotifyTarifartChanged(int tarifart)
{
    if (Viewer)
        Viewer->TarifartChanged(tarifart);
}

void Tdm_hausrattarif::NotifyShowZahlweise(int maxValue)
{
    if (Viewer)
        Viewer->ShowZahlweise(maxValue);
}

void Tdm_hausrattarif::NotifyActivateMaskEdits(bool aktiv)
{
    if (Viewer)
        Viewer->ActivateMaskEdits(aktiv);
}

void Tdm_hausrattarif::WaitMessage(const QString& text)
{
    // Without a start module or without the hook nothing is shown. The zone requests work the same
    // either way.
    if (Tdm_start* s = StartOrNull())
        if (s->loadingMessage.show)
            s->loadingMessage.show(text);
}

void Tdm_hausrattarif::HideWaitMessage()
{
    // The same two checks as in WaitMessage, so hiding can be called even when nothing was shown.
    if (Tdm_start* s = StartOrNull())
        if (s->loadingMessage.hide)
            s->loadingMessage.hide();
}

}  // namespace zl24
