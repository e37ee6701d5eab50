// Liability data module: tables, creation, init, lookups, new benefits row and the
// notifications to the window.
#include "tariffs/d_haftpflichttarif.h"

#include "base/d_start.h"
#include "base/u_hilfsfunktionen.h"
#include "platform/system/messages.h"

namespace zl24 {

namespace {

// Gives back a reference, so a set call on the result writes to the table's current row.
Field& F(const MemTable& t, const char* name) { return t.fieldByName(QLatin1String(name)); }

}  // namespace

// ---------------------------------------------------------------------------------------
Tdm_haftpflichttarif::Tdm_haftpflichttarif(Tdm_start* start) : TKXWDTarifBase(start)
{
    // The four lookup lists get their fields before BuildLeistungenTable, which ties the benefits
    // row to their ID and Bezeichnung columns. Only the layout is made here: init opens the lists
    // and LoadLookUpTables fills them.
    const auto S = FieldType::String;
    const auto I = FieldType::Int32;
    const auto Fl = FieldType::Float;
    lut_Versicherungssumme.setFieldDefs(
        {{QStringLiteral("ID"), I}, {QStringLiteral("Bezeichnung"), S, 50}, {QStringLiteral("Wert"), Fl}});
    lut_Variante.setFieldDefs({{QStringLiteral("ID"), I}, {QStringLiteral("Bezeichnung"), S, 50}});
    lut_TarifArt.setFieldDefs({{QStringLiteral("ID"), I}, {QStringLiteral("Bezeichnung"), S, 50}});
    lut_Selbstbeteiligung.setFieldDefs(
        {{QStringLiteral("ID"), I}, {QStringLiteral("Bezeichnung"), S, 50}, {QStringLiteral("Wert"), Fl}});
    for (MemTable* t : {&lut_Versicherungssumme, &lut_Variante, &lut_TarifArt, &lut_Selbstbeteiligung})
        t->setIndexFieldNames(QStringLiteral("ID"));

    BuildLeistungenTable();
    BuildSharedTables();
    BindAntragRules();
    BindLeistungenRules();
}

Tdm_haftpflichttarif::~Tdm_haftpflichttarif()
{
    CloseTables();
    for (MemTable* t : {&lut_Versicherungssumme, &lut_Variante, &lut_TarifArt, &lut_Selbstbeteiligung}) {
        // Each table has its own try, so one that fails to close does not keep the next ones open.
        // The exception must not leave the destructor either, as that would end the program.
        try {
            if (t->active())
                t->close();
        } catch (...) {
        }
    }
}

// Works on a copy of the shared definitions and puts RatenzuschlagNetto right behind
// Ratenzuschlag. If that one stands at index 7, the new field goes to 8 and the former 8 moves to
// 9. Without a Ratenzuschlag the shared list comes back unchanged.
QList<FieldDef> Tdm_haftpflichttarif::AntragStoredFields() const
{
    QList<FieldDef> defs = SharedAntragStoredFields();
    for (int i = 0; i < defs.size(); ++i) {
        if (defs[i].name == QLatin1String("Ratenzuschlag")) {
            defs.insert(i + 1, FieldDef{QStringLiteral("RatenzuschlagNetto"), FieldType::Float});
            break;
        }
    }
    return defs;
}

void Tdm_haftpflichttarif::BuildLeistungenTable()
{
    const auto S = FieldType::String;
    const auto I = FieldType::Int32;
    const auto Fl = FieldType::Float;
    const auto B = FieldType::Bool;
    // Keeps the long list readable: a field is of kind Data unless C is passed, and the size stays
    // 0 unless given. Each String field below names its size.
    auto d = [](const char* n, FieldType t, int size = 0, FieldKind k = FieldKind::Data) {
        return FieldDef{QString::fromUtf8(n), t, size, k};
    };
    const FieldKind C = FieldKind::Calculated;
    // The kind decides how a field behaves, not its name: cJahresnettobeitrag and the other
    // premium fields begin with c but are of kind Data, while only the last group is Calculated. A
    // new calculated field has to pass C.
    q_leistungen.setFieldDefs({
        d("Strasse", S, 80), d("HNr", S, 50), d("PLZ", S, 10), d("Ort", S, 150), d("Alter", I),
        d("Typ_Privat", B), d("Typ_Tierhalter", B), d("Typ_Bauherren", B), d("Typ_Hausbesitzer", B),
        d("Typ_Gewaesserschaden", B), d("Tarif", I), d("pol_abw_tarif", B), d("Variante", I),
        d("pol_abw_variante", B), d("Versicherungssumme", I), d("cVersicherungssummeBeitrag", Fl),
        d("pol_abw_versicherungssumme", B), d("Selbstbeteiligung", I), d("cSelbstbeteiligungBeitrag", Fl),
        d("pol_abw_selbstbeteiligung", B), d("Vorschadenfreiheit", B), d("cVorschadenfreiheitBeitrag", Fl),
        d("pol_abw_vorschadenfreiheit", B), d("Opferhilfe", B), d("cOpferhilfeBeitrag", Fl),
        d("cOpferhilfeBeitragNetto", Fl), d("pol_abw_Opferhilfe", B), d("Forderungsausfall", B),
        d("cForderungsausfallBeitrag", Fl), d("cForderungsausfallBeitragNetto", Fl), d("pol_abw_Forderungsausfall", B),
        d("BestLeistungsgarantie", B), d("cBestLeistungsgarantieBeitrag", Fl), d("cBestLeistungsgarantieBeitragNetto", Fl),
        d("pol_abw_BestLeistungsgarantie", B), d("cJahresnettobeitrag", Fl), d("cJahresbruttobeitrag", Fl),
        d("cJahresbruttobeitragPremium", Fl), d("cSteuer", Fl), d("cDiffMindestbeitrag", Fl),
        d("cSelbstbeteiligungBeitragNetto", Fl), d("cVersicherungssummeBeitragNetto", Fl),
        d("cVorschadenfreiheitBeitragNetto", Fl),
        // calculated
        d("Geburtsdatum_VN", FieldType::DateTime, 0, C), d("pol_IstEineLeistungAbweichend", I, 0, C),
        d("cVorschadenfreiheitAnzeige", S, 100, C), d("cHaftpflichtTypAnzeige", S, 150, C),
        d("cOpferhilfeAnzeige", S, 100, C), d("cForderungsausfallAnzeige", S, 100, C),
        d("cBestLeistungAnzeige", S, 100, C)});
    // The row stores just the number and takes the text from the list: Selbstbeteiligung 1 shows
    // the Bezeichnung of the entry with ID 1. The three lookups below work the same way, so the
    // lists have to be open and filled before the texts can appear.
    q_leistungen.addLookupField(QStringLiteral("cSelbstbeteiligungAnzeige"), S, 50, QStringLiteral("Selbstbeteiligung"),
                                &lut_Selbstbeteiligung, QStringLiteral("ID"), QStringLiteral("Bezeichnung"));
    q_leistungen.addLookupField(QStringLiteral("cVarianteAnzeige"), S, 50, QStringLiteral("Variante"), &lut_Variante,
                                QStringLiteral("ID"), QStringLiteral("Bezeichnung"));
    q_leistungen.addLookupField(QStringLiteral("cTarifartAnzeige"), S, 50, QStringLiteral("Tarif"), &lut_TarifArt,
                                QStringLiteral("ID"), QStringLiteral("Bezeichnung"));
    q_leistungen.addLookupField(QStringLiteral("cVersicherungssummeAnzeige"), S, 50,
                                QStringLiteral("Versicherungssumme"), &lut_Versicherungssumme, QStringLiteral("ID"),
                                QStringLiteral("Bezeichnung"));

    // Amounts of the benefits row.
    for (int i = 0; i < q_leistungen.fieldCount(); ++i) {
        Field& f = q_leistungen.field(i);
        // Every Float of kind Data in this row is an amount, so a newly added one gets the euro
        // format without being named here. A Float that is no amount would have to be left out.
        if (f.type() == Fl && f.kind() == FieldKind::Data)
            f.displayFormat = QStringLiteral("#,##0.00 €");
    }
}

// ---------------------------------------------------------------------------------------
// Lifecycle

void Tdm_haftpflichttarif::init()
{
    // Slots 0 to 4 get fresh objects, which frees those of an earlier init. Slot 5 is emptied, so
    // code that walks over all the slots has to expect a null pointer there.
    for (int i = 0; i <= 4; ++i)
        LeistungBeitrag[size_t(i)] = std::make_unique<TWDLeistungBeitrag>();
    LeistungBeitrag[5].reset();
    // What an earlier init left behind is cleared before the tables are opened, so nothing that
    // runs during the opening meets old flags or an old CurAntragID.
    m_geladen = {};
    CurAntragID = 0;
    IsCalculatingLeistung = false;
    IsCalculatingAntrag = false;
    IsCalculateValues = true;
    OpenSharedTables();
    IsLoading = false;
    // Lists that are already open are skipped, which lets init run again on the same object. They
    // must be open before LoadLookUpTables copies rows into them.
    for (MemTable* t : {&lut_Versicherungssumme, &lut_Variante, &lut_TarifArt, &lut_Selbstbeteiligung})
        if (!t->active())
            t->open();
    Schreibgeschuetzt = false;
    fMaxZahlart = 4;
    // The rates follow the variant and the window's tariff choice; none are loaded here.
    if (!LoadLookUpTables())
        NotifyMessage(QStringLiteral("Fehler beim Laden der Nachschlagewerte!"));
}

// Fetches the lists from the server in one call and spreads them over the local tables. A null
// answer and an exception both end as false; init turns that into a message and carries on, so the
// module can be in use with empty lists.
bool Tdm_haftpflichttarif::LoadLookUpTables()
{
    try {
        DataSetListPtr list = Server().GetNachschlagewerte(Modul());
        if (!list)
            return false;
        // Every list first: a missing one leaves all tables as they were.
        MemTable& summe = list->tableByName(QStringLiteral("LUT_WD24_Versicherungssumme"));
        MemTable& variante = list->tableByName(QStringLiteral("LUT_WD24_Variante"));
        MemTable& tarifart = list->tableByName(QStringLiteral("LUT_WD24_Tarif"));
        MemTable& sb = list->tableByName(QStringLiteral("LUT_WD24_Selbstbeteiligung"));
        MemTable& tarif = list->tableByName(QStringLiteral("Tarif_WD24"));
        CopyDataSetRows(lut_Versicherungssumme, summe, true);
        CopyDataSetRows(lut_Variante, variante, true);
        CopyDataSetRows(lut_TarifArt, tarifart, true);
        CopyDataSetRows(lut_Selbstbeteiligung, sb, true);
        CopyDataSetRows(lut_tarif, tarif, true);
        for (MemTable* t : {&lut_Versicherungssumme, &lut_Variante, &lut_TarifArt, &lut_Selbstbeteiligung, &lut_tarif})
            t->first();
        // Comes last, when lut_tarif and the four lists hold the new rows and stand on their first
        // one.
        UebernehmeStandardTarif();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Leaves the benefits table with a single row of starting values, whatever it held before. Fields
// not set here, such as Opferhilfe, keep what append gives them.
void Tdm_haftpflichttarif::initLeistungen()
{
    if (!q_leistungen.active())
        q_leistungen.open();
    {
        // Both guards end with this block, also when an exception leaves it. They are released in
        // reverse order: the loading flag first, then the bulk guard.
        BulkGuard bulk(q_leistungen);
        FlagGuard loading(IsLoading, true);
        try {
            q_leistungen.emptyTable();
            q_leistungen.append();
            // Cleared rather than set to 0, so the new row has no variant yet; the same goes for
            // the Versicherungssumme. Tarif and Selbstbeteiligung start with entry 1 instead.
            F(q_leistungen, "Variante").clear();
            F(q_leistungen, "Tarif").setAsInteger(1);
            F(q_leistungen, "Versicherungssumme").clear();
            F(q_leistungen, "Selbstbeteiligung").setAsInteger(1);
            F(q_leistungen, "Vorschadenfreiheit").setAsBoolean(false);
            F(q_leistungen, "Typ_Privat").setAsBoolean(true);
            for (const char* n : {"Typ_Tierhalter", "Typ_Bauherren", "Typ_Hausbesitzer", "Typ_Gewaesserschaden"})
                F(q_leistungen, n).setAsBoolean(false);
            q_leistungen.post();
            q_leistungen.first();
        } catch (...) {
            // The exception may come from emptyTable, before there is a new row, or from first(),
            // after the row was posted. Only a row still being edited is cancelled, and the caller
            // then gets the original exception.
            if (q_leistungen.state() == TableState::Edit || q_leistungen.state() == TableState::Insert)
                q_leistungen.cancel();
            throw;
        }
    }
}

// The parameter has no influence: new and existing numbers both get WD.
QString Tdm_haftpflichttarif::MitgliedsPraefixStamm(bool /*fuerNeueNummer*/) const { return QStringLiteral("WD"); }

// ---------------------------------------------------------------------------------------
// Notifications. Without a window, messages and questions go to the message service and
// the consent counts as given (nothing entered is thrown away); the rest is dropped.

void Tdm_haftpflichttarif::NotifyMessage(const QString& text)
{
    if (Viewer)
        Viewer->ShowMessageForm(text);
    else
        Messages::ShowMessage(text);
}

bool Tdm_haftpflichttarif::NotifyQuestion(const QString& text)
{
    return Viewer ? Viewer->ShowMessageFormQuestion(text) : Messages::Question(text);
}

bool Tdm_haftpflichttarif::NotifyEinwilligung() { return Viewer ? Viewer->ShowEinwilligungserklaerung() : true; }

// Viewer is tested at each call, so the module can work before a window is attached. The
// notifications below follow the same pattern.
void Tdm_haftpflichttarif::NotifySomeFieldChanged()
{
    if (Viewer)
        Viewer->SomeFieldChanged();
}

void Tdm_haftpflichttarif::NotifyAusfertigungsgrundChanged()
{
    if (Viewer)
        Viewer->AusfertigungsgrundChanged();
}

// Passes the number on as it is, without checking it against lut_TarifArt; the caller has to hand
// over a valid one.
void Tdm_haftpflichttarif::NotifyTarifartChanged(int tarifart)
{
    if (Viewer)
        Viewer->TarifartChanged(tarifart);
}

void Tdm_haftpflichttarif::NotifyShowZahlweise(int maxValue)
{
    if (Viewer)
        Viewer->ShowZahlweise(maxValue);
}

// The state is not kept here. A window attached later does not learn of earlier calls and has to
// be told again.
void Tdm_haftpflichttarif::NotifyActivateMaskEdits(bool aktiv)
{
    if (Viewer)
        Viewer->ActivateMaskEdits(aktiv);
}

}  // namespace zl24
