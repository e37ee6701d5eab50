// The accident data module: tables, creation, lookups, defaults of a new application
// and a new person, and the print tables.
#include "tariffs/d_unfalltarif.h"

#include "base/d_start.h"
#include "base/u_hilfsfunktionen.h"
#include "platform/format/format.h"
#include "platform/report/report_datasets.h"
#include "platform/system/system.h"
#include "tariffs/d_unfalltarif_util.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace zl24 {

using namespace unfall;

namespace {

// Declares fields from a compact list "Name:type ..." with the types i16, i32, i64, f,
// dt, b, s (text of 20) and s<n> (text of n characters).
void AddFields(MemTable& t, FieldKind kind, const char* fieldList)
{
    // Any run of white space separates the items, so the literals that make up a long list must
    // each end in a blank. Without it the last item of one line would merge with the first of the
    // next.
    const QStringList items = QString::fromLatin1(fieldList).split(QRegularExpression(QStringLiteral("\\s+")),
                                                            Qt::SkipEmptyParts);
    for (const QString& item : items) {
        const int colon = item.indexOf(u':');
        const QString name = item.left(colon);
        const QString type = item.mid(colon + 1);
        // A type code that matches none of the cases stays a String of size 0, and a mistyped code
        // is not reported here. For example "plz:s10" gives a text of 10 characters, "x:s" one of
        // 20 and "Status:i16" an Int16 with size 0.
        FieldType ft = FieldType::String;
        int size = 0;
        if (type == QLatin1String("i16"))
            ft = FieldType::Int16;
        else if (type == QLatin1String("i32"))
            ft = FieldType::Int32;
        else if (type == QLatin1String("i64"))
            ft = FieldType::Int64;
        else if (type == QLatin1String("f"))
            ft = FieldType::Float;
        else if (type == QLatin1String("dt"))
            ft = FieldType::DateTime;
        else if (type == QLatin1String("b"))
            ft = FieldType::Bool;
        else if (type.startsWith(u's'))
            size = type.size() > 1 ? type.mid(1).toInt() : 20;
        t.addField(name, ft, size, kind);
    }
}

QStringList Names(const char* list)
{
    // Commas are accepted as separators besides white space, unlike in AddFields, because these
    // lists hold bare names without a type.
    return QString::fromLatin1(list).split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts);
}

// Applies one format to several fields, which must have been added before. An empty edit format
// leaves the field's editFormat as it was, so callers can set the display side alone.
void SetFormat(MemTable& t, const char* names, const QString& display, const QString& edit = QString())
{
    for (const QString& n : Names(names)) {
        Field& f = t.fieldByName(n);
        f.displayFormat = display;
        if (!edit.isEmpty())
            f.editFormat = edit;
    }
}

// One body part with its percentage of the sum insured at the three levels of the Gliedertaxe. The
// name serves as row key in Prozent and, apart from the spelling of MilzKind, as column name in
// VTPolice.
struct ProzentRow {
    const char* name;
    double normal, extended, extended2;
};

// countProzent picks one of the three figures by verbessGliedertaxe; for Daumen these are 20, 25
// or 35 percent. The row order matters: CreateTables builds the VTPolice columns from it and ends
// the second set of columns at Daumen, so moving that row changes which "E" columns exist.
const ProzentRow kProzent[] = {
    {"BeideAugen", 100, 100, 100}, {"EinAuge", 50, 50, 60},     {"Stimme", 40, 45, 100},
    {"Geruch", 10, 10, 20},        {"Geschmack", 5, 10, 20},    {"EinOhr", 30, 40, 45},
    {"ZweiOhren", 60, 80, 100},    {"Milz", 10, 10, 10},        {"MilzKind", 10, 10, 20},
    {"EineNiere", 20, 20, 25},     {"BeideNieren", 100, 100, 100}, {"Arm", 70, 75, 80},
    {"ArmUEl", 60, 70, 80},        {"ArmOEl", 65, 75, 80},      {"Daumen", 20, 25, 35},
    {"Zeigefinger", 10, 16, 25},   {"Finger", 5, 10, 15},       {"Hand", 55, 70, 75},
    {"Fuss", 40, 50, 70},          {"GZehe", 5, 10, 20},        {"Zehe", 2, 5, 10},
    {"Bein1", 70, 75, 80},         {"Bein2", 60, 70, 80},       {"Bein3", 50, 60, 80},
    {"Bein4", 45, 50, 80},         {"Lungenfluegel", 0, 0, 50}, {"Gallenblase", 0, 0, 10},
    {"Magen", 0, 0, 20},           {"Darm", 0, 0, 25},
};

// The application record: stored fields in storage order.
const char* kFormularStored =
    "Status:i16 VertragsStatus:i16 Quelle:i32 Antragsart:i32 MitgliedsNr:s50 Referenznummer:s50 Berufsstatus:i32 "
    "Geschlecht:i32 iban:s50 bic:s30 bank:s80 vorname:s200 name:s200 Adresse:s100 plz:s10 ort:s50 geburtsdatum:dt "
    "email:s100 telefon:s50 fax:s50 dynamisierung:i32 vertragsbeginn:dt Zahlweise:i32 Zahlart:i32 "
    "Vorversicherung:i32 VorversicherungVon:i32 VorversicherungGesellschaft:s100 AbbuchungTag:i32 AntragDatum:dt "
    "AntragOrt:s100 AntragVMNummer:s50 kontoinhaber:s255 AbbuchungErsten:b Tarifart:i32 Programmversion:s20 "
    "BeitragsbefreieungArbeitslosigkeit:i32 Auftragsnummer:s150 VertragsendeManuell:dt Guthaben:f "
    "SonstigeGebuehren:f SonstigeGebuehrenBeschriftung:s250 Vertragsart:s30 Mitgliedsprefix:s20 "
    "AusfertigungGebuehr:f Erstbeitragbis:dt Beitragsabweichung:b AbweichenderBeginn:b Ausfertigungsgrund:i32 "
    "Bemerkung:s255 Bemerkung_intern:s255 GeschlechtTmp:s50 ErstbeitragManuell:f "
    "pol_abw_form_BeitragsbefreieungArbeitslosigkeit:b pol_abw_form_dynamisierung:b pol_abw_Tarifart:b "
    "pol_abw_vertragsbeginn:b pol_abw_aenderungab:b pol_abw_abbuchungtag:b pol_abw_zahlweise:b pol_abw_brutto:b "
    "pol_abw_ausfertigungsGebuehr:b SEPA_Datum:dt AusfertigungsgrundBemerkung:s255 VorversicherungNichtZahlung:i32 "
    "DynamikDatum:dt Wiedervorlage:dt BezahlterBeitragszeitrum_Von:dt BezahlterBeitragszeitrum_Bis:dt "
    "BezahlterBeitragszeitrum_AenderungZum:dt BezahlterBeitrag:f UeberweisungBisTage:i32 "
    "Datum_Begleitscheindruck:dt ErstbeitragBisManualChanged:b EinwilligErklAkzeptiertAm:dt TarifID:i32 "
    "IstPolicenversandPerEmail:i16 PoliceVersendetAm:dt PoliceVersendetDurch:s250 Eingangsdatum:dt "
    "AenderungAb:dt Police_Fuer_Person:s100 GesamtsummeJahr:f GesamtsummeHalbjahr:f GesamtsummeVierteljahr:f "
    "GesamtsummeMonatlich:f vertragsende:dt Steuer:f Ratenzuschlag:f BruttoZahlweise:f NettoZahlweise:f "
    "IstWiedervorlage:i16 BezahlterBeitrag_Guthaben:f Listennummer:s20 Listennummer_VEnde:s20 Erstbeitrag:f "
    "GesamtsummeZahlweise:f UeberweisungBis:dt PoliceGedrucktAm:dt PoliceGedrucktDurch:s200 Geoffnet_Von:s200 "
    "Geoffnet_Am:dt IstStornierung:i16 telefon_mobil:s50 TitelID:i32 Besondere_Vereinbarungen:s255 "
    "Hauptfaelligkeit:dt NaechsteFaelligkeit:dt RisikotraegerID:i32 BezahlterBeitrag_Einzahlung_Beitrag:f "
    "BezahlterBeitrag_Einzahlung_Gebuehren:f BezahlterBeitrag_Aenderung_Beitrag:f "
    "BezahlterBeitrag_Aenderung_Gebuehren:f BezahlterBeitrag_Einzahlung_Guthaben:f "
    "BezahlterBeitrag_Aenderung_Gesamtbeitrag:f DATEV_ID:s10 HauptfaelligkeitManuell:dt";

// Calculated fields of the application. AntragsartAnzeige holds "Änderung zur
// Mitgliedsnummer " with the whole member number, Makler_Name the broker's full name.
const char* kFormularCalc =
    "MitgliedsNrGesamt:s100 ZahlartAnzeige:s50 AntragsartAnzeige:s150 NameGesamtAnzeige:s200 "
    "dynamisierungAnzeige:s50 BerufsstatusAnzeige:s100 ZahlweiseAnzeige:s50 VorversicherungAnzeige:s50 "
    "VorversicherungVonAnzeige:s50 TarifartAnzeige:s50 BeitragsbefreieungArAnzeige:s50 GeburtsdatumAnzeige:s20 "
    "ErstbeitragAnzeige:s20 ErstbeitragTitel:s20 GesamtsummeZahlweiseAnzeige:s200 AusfertigungGebuehrAnzeige:s20 "
    "GeschlechtAnzeige:s20 ErstbeitragBisAnzeige:s20 FolgebeitragAbAnzeige:s20 BruttoZahlweiseAnzeige:s20 "
    "SteuerAnzeige:s20 RatenzuschlagAnzeige:s20 BeitragZahlweiseAnzeige:s20 UeberweisungBisAnzeige:s20 "
    "VorverNichtZahlungAnzeige:s50 JahresbeitragrNetto:s20 Datum_BegleitscheindruckAnzeige:s20 "
    "Kennzeichen_InaktivePersonen:i16 VersionPolicierung:s20 Status_TXT:s50 VertragsStatus_TXT:s50 "
    "Makler_Name:s200 Makler_VMNr:s20 Makler_PLZ:s10";

// Mixes stored, calculated and lookup fields such as TarifAnzeige and TitelAnzeige. It can
// therefore be applied only after all three kinds have been added to the table.
const char* kFormularOrder =
    "Antragsart Mitgliedsprefix MitgliedsNr MitgliedsNrGesamt Geschlecht Berufsstatus iban bic bank vorname name "
    "Adresse plz ort geburtsdatum email telefon telefon_mobil fax vertragsbeginn Zahlweise dynamisierung Zahlart "
    "Vorversicherung VorversicherungVon VorversicherungGesellschaft AbbuchungTag AntragDatum AntragOrt "
    "AntragVMNummer kontoinhaber AbbuchungErsten ZahlartAnzeige AntragsartAnzeige NameGesamtAnzeige "
    "dynamisierungAnzeige BerufsstatusAnzeige ZahlweiseAnzeige VorversicherungAnzeige VorversicherungVonAnzeige "
    "Tarifart TarifartAnzeige Programmversion BeitragsbefreieungArbeitslosigkeit BeitragsbefreieungArAnzeige "
    "Auftragsnummer GeburtsdatumAnzeige VertragsendeManuell Guthaben SonstigeGebuehren "
    "SonstigeGebuehrenBeschriftung Vertragsart ErstbeitragAnzeige ErstbeitragTitel GesamtsummeZahlweiseAnzeige "
    "AusfertigungGebuehr AusfertigungGebuehrAnzeige GeschlechtAnzeige Beitragsabweichung AbweichenderBeginn "
    "Ausfertigungsgrund AusfertigungsgrundAnzeige AusfertigungsgrundDokument AusfertigungsgrundBemerkung "
    "Erstbeitragbis Bemerkung ErstbeitragBisAnzeige FolgebeitragAbAnzeige BruttoZahlweiseAnzeige SteuerAnzeige "
    "RatenzuschlagAnzeige BeitragZahlweiseAnzeige ErstbeitragManuell GeschlechtTmp SEPA_Datum "
    "UeberweisungBisTage UeberweisungBisAnzeige VorversicherungNichtZahlung VorverNichtZahlungAnzeige "
    "DynamikDatum Wiedervorlage BezahlterBeitragszeitrum_Von BezahlterBeitragszeitrum_Bis "
    "BezahlterBeitragszeitrum_AenderungZum BezahlterBeitrag JahresbeitragrNetto Datum_Begleitscheindruck "
    "Datum_BegleitscheindruckAnzeige Kennzeichen_InaktivePersonen ErstbeitragBisManualChanged Referenznummer "
    "EinwilligErklAkzeptiertAm TarifID TarifAnzeige VersionPolicierung "
    "pol_abw_form_BeitragsbefreieungArbeitslosigkeit pol_abw_form_dynamisierung pol_abw_Tarifart "
    "pol_abw_vertragsbeginn pol_abw_abbuchungtag pol_abw_zahlweise pol_abw_brutto pol_abw_aenderungab "
    "pol_abw_ausfertigungsGebuehr IstPolicenversandPerEmail PoliceVersendetAm PoliceVersendetDurch Eingangsdatum "
    "AenderungAb Police_Fuer_Person GesamtsummeJahr GesamtsummeHalbjahr GesamtsummeVierteljahr "
    "GesamtsummeMonatlich vertragsende Steuer Ratenzuschlag BruttoZahlweise NettoZahlweise IstWiedervorlage "
    "BezahlterBeitrag_Guthaben Listennummer Erstbeitrag Status Status_TXT VertragsStatus VertragsStatus_TXT "
    "GesamtsummeZahlweise UeberweisungBis Quelle Bemerkung_intern Listennummer_VEnde PoliceGedrucktAm "
    "PoliceGedrucktDurch Geoffnet_Von Geoffnet_Am IstStornierung TitelID TitelAnzeige Besondere_Vereinbarungen "
    "Hauptfaelligkeit NaechsteFaelligkeit RisikotraegerID BezahlterBeitrag_Aenderung_Beitrag "
    "BezahlterBeitrag_Aenderung_Gebuehren BezahlterBeitrag_Einzahlung_Beitrag "
    "BezahlterBeitrag_Einzahlung_Gebuehren BezahlterBeitrag_Einzahlung_Guthaben "
    "BezahlterBeitrag_Aenderung_Gesamtbeitrag Makler_Name Makler_VMNr Makler_PLZ DATEV_ID HauptfaelligkeitManuell";

// Field names and types steer behaviour elsewhere. Boolean fields starting with "pol_abw" are
// reset by initPerson, and Float fields ending in "Betrag" get the euro format in CreateTables. A
// new field that follows these patterns is picked up without further code, while one that breaks
// them needs its own line.
const char* kPersonStored =
    "ID:i32 Antrag_Leistung_RN24_ID:i64 Ueberschrift:s20 GG_Manuell:b gefahrengruppe:i32 geschlecht:i32 "
    "vorname:s200 name:s200 Geburtsdatum:dt UseExactAlter:b taetigkeit:s100 progression:i32 "
    "grundinvaliditaet:i32 verbessGliedertaxe:i32 khtg:i32 uebergangsleistung:i32 unfalltod:i32 unfallrente:i32 "
    "unfallrenteVerdopplung:i32 knochenbruchklausel:i32 kosmetischeOperationen:i32 einmalzahlungErkrankung:i32 "
    "BezugsrechtTod:s100 unfallrenteVerdopplung100:i32 Familienhilfe:i32 RehaManagement:i32 "
    "ZusatzpaketPremium:i32 AmbulanteHilfeleistung:i32 KindSchulausfallgeld:i32 RowOberschenkelhalsbruch:i32 "
    "BezugsrechtTodGeborenAm:dt Strasse:s80 PLZ:s10 Ort:s150 pol_abw_leistungFix_gefahrengruppe:b "
    "pol_abw_leistung_progression:b pol_abw_leistung_grundinvaliditaet:b pol_abw_leistung_verbessGliedertaxe:b "
    "pol_abw_leistung_verbessGliedertaxeAlt:i32 pol_abw_leistung_khtg:b pol_abw_leistung_uebergangsleistung:b "
    "pol_abw_leistung_unfalltod:b pol_abw_leistung_unfallrente:b pol_abw_leistung_knochenbruchklausel:b "
    "pol_abw_leistung_familienhilfe:b pol_abw_leistung_rehamanagement:b "
    "pol_abw_leistung_kosmetischeoperationen:b pol_abw_leistung_einmalzahlungerkrankung:b "
    "pol_abw_leistung_zusatzpaketPremium:b pol_abw_leistung_sorglosPaket:b IstInaktiv:i16 "
    "grundinvaliditaetBetrag:f khtgBetrag:f uebergangsleistungBetrag:f Jahresbrutto:f unfalltodBetrag:f "
    "unfallrenteBetrag:f Kurkostenbeihilfe:f RehaManagementBetrag:f Bergung:i32 KindSchulausfallgeldBetrag:f "
    "RowOberschenkelhalsbruchBetrag:f knochenbruchklauselBetrag:f FamilienhilfeBetrag:f "
    "AmbulanteHilfeleistungBetrag:f kosmetischeOperationenBetrag:f einmalzahlungErkrankungBetrag:f "
    "Vollinvaliditaet:f Deakt_AlterDynamisierung:i16 Deakt_MaxGrenzen:i16 TitelID:i32 SorglosPaket:i32 "
    "SorglosPaketBetrag:f Mitwirkungsanteil:i32";

// pol_abw_leistung_gefahrengruppe is calculated, whereas its stored counterpart is
// pol_abw_leistungFix_gefahrengruppe. The reset loop in initPerson checks the field kind and so
// touches only the stored one.
const char* kPersonCalc =
    "AktGeburtsdatum:dt Alter:i32 Alter_Exakt:i32 RehaManagementAnzeige:s150 ZusatzpaketPremiumAnzeige:s150 "
    "VarianteAnzeige:s20 gefahrengruppeAnzeige:s150 geschlechtAnzeige:s150 NameGesamt:s150 "
    "progressionAnzeige:s150 grundinvaliditaetAnzeige:s150 khtgAnzeige:s150 unfallrenteAnzeige:s150 "
    "schulausfallgeldAnzeige:s150 RowOberschenkelhalsbruchAnzeige:s150 kosmetischeOperationenAnzeige:s150 "
    "KurkostenbeihilfeAnzeige:s150 BergungskostenAnzeige:s150 einmalzahlungErkrankungAnzeige:s150 "
    "UnfalltodAnzeige:s150 uebergangsleistungAnzeige:s150 verbessGliedertaxeAnzeige:s150 "
    "unfallrenteVerdopplungAnzeige:s150 unfallrenteVerdreifachungAnzeige:s150 knochenbruchklauselAnzeige:s150 "
    "FamilienhilfeAnzeige:s150 AmbulanteHilfeleistungAnzeige:s150 BezugsrechtTodGeborenAmAnzeige:s150 "
    "verbessGliedertaxeBeitrag:s150 JahresbruttoAnzeige:s150 OberschenkelhalsbruchAnzeige:s150 "
    "BeitragsbefreieungArAnzeige:s150 vollinvaliditaetAnzeige:s250 ML90_info:s250 verbessGliedertaxeAltAnzeige:s20 "
    "pol_abw_leistung_gefahrengruppe:b pol_IstEineLeistungAbweichend:i16 IstAntragstellerTXT:s20 "
    "GipsgeldAnzeige:s50 SorglosPaketAnzeige:s150 MitwirkungsanteilAnzeige:s150";

// CreateTables tags a run of stored fields by position, from progression to
// unfallrenteVerdopplung100. A stored field placed between these two, here or in kPersonStored,
// may be tagged along with them.
const char* kPersonOrder =
    "ID Antrag_Leistung_RN24_ID Ueberschrift GG_Manuell gefahrengruppe geschlecht vorname name Geburtsdatum "
    "AktGeburtsdatum Alter Alter_Exakt UseExactAlter taetigkeit progression grundinvaliditaet verbessGliedertaxe "
    "khtg uebergangsleistung unfalltod unfallrente unfallrenteVerdopplung knochenbruchklausel "
    "kosmetischeOperationen einmalzahlungErkrankung BezugsrechtTod unfallrenteVerdopplung100 Familienhilfe "
    "RehaManagement RehaManagementAnzeige ZusatzpaketPremium ZusatzpaketPremiumAnzeige VarianteAnzeige "
    "AmbulanteHilfeleistung KindSchulausfallgeld RowOberschenkelhalsbruch BezugsrechtTodGeborenAm "
    "gefahrengruppeAnzeige geschlechtAnzeige NameGesamt progressionAnzeige grundinvaliditaetAnzeige khtgAnzeige "
    "unfallrenteAnzeige schulausfallgeldAnzeige RowOberschenkelhalsbruchAnzeige kosmetischeOperationenAnzeige "
    "KurkostenbeihilfeAnzeige BergungskostenAnzeige einmalzahlungErkrankungAnzeige UnfalltodAnzeige "
    "uebergangsleistungAnzeige verbessGliedertaxeAnzeige unfallrenteVerdopplungAnzeige "
    "unfallrenteVerdreifachungAnzeige knochenbruchklauselAnzeige FamilienhilfeAnzeige "
    "AmbulanteHilfeleistungAnzeige Strasse PLZ Ort BezugsrechtTodGeborenAmAnzeige verbessGliedertaxeBeitrag "
    "JahresbruttoAnzeige OberschenkelhalsbruchAnzeige BeitragsbefreieungArAnzeige vollinvaliditaetAnzeige "
    "ML90_info verbessGliedertaxeAltAnzeige pol_abw_leistungFix_gefahrengruppe pol_abw_leistung_progression "
    "pol_abw_leistung_grundinvaliditaet pol_abw_leistung_verbessGliedertaxe "
    "pol_abw_leistung_verbessGliedertaxeAlt pol_abw_leistung_khtg pol_abw_leistung_uebergangsleistung "
    "pol_abw_leistung_unfalltod pol_abw_leistung_unfallrente pol_abw_leistung_knochenbruchklausel "
    "pol_abw_leistung_familienhilfe pol_abw_leistung_rehamanagement pol_abw_leistung_kosmetischeoperationen "
    "pol_abw_leistung_einmalzahlungerkrankung pol_abw_leistung_gefahrengruppe "
    "pol_abw_leistung_zusatzpaketPremium pol_IstEineLeistungAbweichend pol_abw_leistung_sorglosPaket IstInaktiv "
    "IstAntragstellerTXT grundinvaliditaetBetrag khtgBetrag uebergangsleistungBetrag Jahresbrutto "
    "unfalltodBetrag unfallrenteBetrag Kurkostenbeihilfe RehaManagementBetrag Bergung KindSchulausfallgeldBetrag "
    "RowOberschenkelhalsbruchBetrag knochenbruchklauselBetrag FamilienhilfeBetrag AmbulanteHilfeleistungBetrag "
    "kosmetischeOperationenBetrag einmalzahlungErkrankungBetrag Vollinvaliditaet Deakt_AlterDynamisierung "
    "Deakt_MaxGrenzen GipsgeldAnzeige TitelID TitelAnzeige SorglosPaket SorglosPaketBetrag SorglosPaketAnzeige "
    "Mitwirkungsanteil MitwirkungsanteilAnzeige";

// Percent of the benefit at an invalidity degree of 26 to 100 for the three models.
double ModellLeistung(int modell, int grad)
{
    // The curve has a bend at 50: points up to 50 are counted from 25, points beyond it are
    // counted separately. Model 225 at 40 gives 25 + 2 * 15 = 55, model 350 at 60 gives 100 + 5 *
    // 10 = 150. Both branches meet at 50 (75, 100 and 150 percent), and at 100 the result equals
    // the number of the model, with 500 handled by the default case.
    const int up = std::min(grad, 50) - 25;
    const int above = std::max(grad - 50, 0);
    switch (modell) {
    case 225:
        return grad <= 50 ? 25 + 2 * up : 75 + 3 * above;
    case 350:
        return grad <= 50 ? 25 + 3 * up : 100 + 5 * above;
    default:
        return grad <= 50 ? 25 + 5 * up : 150 + 7 * above;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Creation

Tdm_unfalltarif::Tdm_unfalltarif(Tdm_start* start) : m_start(start)
{
    // The order is fixed: the fields must exist before the constant rows are added, and both must
    // be done before the tables are opened, registered and given their rules below.
    CreateTables();
    FillConstantTables();
    CurAntragID = 0;
    IsCalculatingLeistung = false;
    IsCalculatingAntrag = false;
    IsCalculateValues = true;
    IsLoading = false;
    // FillConstantTables has already opened the tables it fills, so only those that are still
    // closed are opened here.
    for (MemTable* t : {&Personendaten, &Formulardaten, &VTPolice, &Maklerdaten_Policierung, &Prozent, &Modell225,
                        &Modell350, &Modell500, &q_kosmetischeOperation, &q_einmalzahlungSchwereErkrankung,
                        &q_progression, &lut_gliedertaxe, &lut_tarif, &lut_Mitwirkungsanteil, &q_Risikotraeger,
                        &vt_abweichungen})
        if (!t->active())
            t->open();
    fUpdateGeschlecht = false;
    IsVarianteChanged = false;
    IsVarianteChangedAll = false;
    IsVarianteChangedPostProcess = false;
    // -1 marks that no old variant has been remembered, since 0 could be a real variant.
    IsVarianteChangedOldValue = -1;
    GefahrenGruppenTXT = {QStringLiteral("A"),
                          QStringLiteral("B"),
                          QStringLiteral("Kind"),
                          QStringLiteral("Seniorentarif 155"),
                          QStringLiteral("Seniorentarif 158"),
                          QStringLiteral("Finanzdienstleistertarif")};
    // The name is the one used in the FROM clause of SqlNichtKalkuliertePersonen, and the
    // destructor removes the table under the same name. All three places have to change together.
    query.registerTable(QStringLiteral("Personendaten"), Personendaten);
    // The destructor unregisters the same five tables. A table added to one list belongs in the
    // other too, or the cache would keep an entry for a table that is gone.
    for (const MemTable* t : {&Formulardaten, &Personendaten, &Maklerdaten_Policierung, &VTPolice, &vt_abweichungen})
        FieldCache::Register(*t);
    // Runs last because the rules work on tables whose fields are complete by now.
    InstallRules();
}

Tdm_unfalltarif::~Tdm_unfalltarif()
{
    Viewer = nullptr;
    // A negative number means that no listener was registered. The listeners go before
    // CloseTables, so that closing the tables cannot call back into a module that is being
    // destroyed.
    if (m_personListener >= 0)
        Personendaten.removeDataChangeListener(m_personListener);
    if (m_antragListener >= 0)
        Formulardaten.removeDataChangeListener(m_antragListener);
    query.unregisterTable(QStringLiteral("Personendaten"));
    CloseTables();
    for (const MemTable* t : {&Formulardaten, &Personendaten, &Maklerdaten_Policierung, &VTPolice, &vt_abweichungen})
        FieldCache::Unregister(*t);
}

Tdm_start& Tdm_unfalltarif::Start() const
{
    // The start module given to the constructor wins over the global one. With neither, this
    // throws, and so does Server, which goes through here. CreateTables and initFormular make the
    // same choice themselves, because they have to work without a start module.
    Tdm_start* s = m_start ? m_start : dm_start;
    if (!s)
        throw DataError(QStringLiteral("Das Startmodul ist nicht vorhanden"));
    return *s;
}

TZL24_ServerMethodsClient& Tdm_unfalltarif::Server() const
{
    return Start().Server();
}

QString Tdm_unfalltarif::SqlNichtKalkuliertePersonen()
{
    // Counts the persons whose annual premium is missing or zero. The statement only works on the
    // query object on which the constructor registered the table Personendaten.
    return QStringLiteral(
        "SELECT COUNT(*) AS Anzahl FROM Personendaten WHERE (Jahresbrutto IS NULL) OR (Jahresbrutto = 0)");
}

// Grows the array on demand and fills the gap with zeros: writing 7 to position 3 of an empty
// array gives 0, 0, 0, 7. A negative position is ignored, so a caller may pass the index of a
// person that was not found.
void Tdm_unfalltarif::SetArrayValue(std::vector<int>& array, int position, int value)
{
    if (position < 0)
        return;
    if (size_t(position) >= array.size())
        array.resize(size_t(position) + 1, 0);
    array[size_t(position)] = value;
}

// Follows the same rules as the integer version; initValues relies on the growth to create the
// entries of Summen.
void Tdm_unfalltarif::SetArrayValue(std::vector<double>& array, int position, double value)
{
    if (position < 0)
        return;
    if (size_t(position) >= array.size())
        array.resize(size_t(position) + 1, 0.0);
    array[size_t(position)] = value;
}

// The reading side of SetArrayValue: a position that is negative or past the end yields 0 and does
// not grow the array. An entry never set can therefore not be told from one set to 0.
int Tdm_unfalltarif::ArrayValue(const std::vector<int>& array, int position)
{
    return position >= 0 && size_t(position) < array.size() ? array[size_t(position)] : 0;
}

double Tdm_unfalltarif::ArrayValue(const std::vector<double>& array, int position)
{
    return position >= 0 && size_t(position) < array.size() ? array[size_t(position)] : 0.0;
}

// Declares structure only; rows come from FillConstantTables, LoadLookUpTables and the init
// methods. For each main table the stored and calculated fields come first, then the lookups, then
// the order and the formats, because the later steps address fields by name.
void Tdm_unfalltarif::CreateTables()
{
    // Application record.
    AddFields(Formulardaten, FieldKind::Data, kFormularStored);
    AddFields(Formulardaten, FieldKind::Calculated, kFormularCalc);
    // Without a start module the lookup fields are still created, with no source table. They must
    // exist either way, because the field order applied below names them.
    Tdm_start* s = m_start ? m_start : dm_start;
    Formulardaten.addLookupField(QStringLiteral("AusfertigungsgrundAnzeige"), FieldType::String, 100,
                                 QStringLiteral("Ausfertigungsgrund"), s ? &s->lut_Ausfertigungsgrund : nullptr,
                                 QStringLiteral("ID"), QStringLiteral("Bezeichnung"));
    // Second lookup over the same key: the one above yields the reason's Bezeichnung, this one the
    // wording in Bezeichnung_Dokument.
    Formulardaten.addLookupField(QStringLiteral("AusfertigungsgrundDokument"), FieldType::String, 100,
                                 QStringLiteral("Ausfertigungsgrund"), s ? &s->lut_Ausfertigungsgrund : nullptr,
                                 QStringLiteral("ID"), QStringLiteral("Bezeichnung_Dokument"));
    // Only the address of lut_tarif is needed at this point. Its own fields are declared further
    // down and its rows arrive with LoadLookUpTables.
    Formulardaten.addLookupField(QStringLiteral("TarifAnzeige"), FieldType::String, 20, QStringLiteral("TarifID"),
                                 &lut_tarif, QStringLiteral("ID"), QStringLiteral("Bezeichnung"));
    Formulardaten.addLookupField(QStringLiteral("TitelAnzeige"), FieldType::String, 20, QStringLiteral("TitelID"),
                                 s ? &s->lut_titel : nullptr, QStringLiteral("ID"), QStringLiteral("Bezeichnung"));
    Formulardaten.setFieldOrder(Names(kFormularOrder));
    const QString dmy = QStringLiteral("dd.mm.yyyy");
    SetFormat(Formulardaten,
              "geburtsdatum vertragsbeginn VertragsendeManuell Erstbeitragbis SEPA_Datum DynamikDatum Wiedervorlage "
              "vertragsende",
              dmy);
    Formulardaten.fieldByName(QStringLiteral("VertragsendeManuell")).editMask = QStringLiteral("!99/99/0000;1;_");
    // Shows day and month only, although the fields hold a full date including a year.
    SetFormat(Formulardaten, "Hauptfaelligkeit HauptfaelligkeitManuell", QStringLiteral("dd mmmm"));
    // The currency appears only in the display format, so the text being edited is a plain number.
    SetFormat(Formulardaten,
              "Guthaben SonstigeGebuehren Erstbeitrag BezahlterBeitrag BezahlterBeitrag_Guthaben "
              "BezahlterBeitrag_Einzahlung_Beitrag BezahlterBeitrag_Einzahlung_Gebuehren "
              "BezahlterBeitrag_Aenderung_Beitrag BezahlterBeitrag_Aenderung_Gebuehren "
              "BezahlterBeitrag_Einzahlung_Guthaben BezahlterBeitrag_Aenderung_Gesamtbeitrag",
              QStringLiteral("#,##0.00 EUR"), QStringLiteral("#,##0.00"));
    SetFormat(Formulardaten, "AusfertigungGebuehr ErstbeitragManuell", QStringLiteral("##0.00 EUR"),
              QStringLiteral("##0.00"));
    SetFormat(Formulardaten, "GesamtsummeJahr GesamtsummeHalbjahr GesamtsummeVierteljahr GesamtsummeMonatlich Steuer",
              QStringLiteral("#,##0.00 EUR"));
    SetFormat(Formulardaten, "GesamtsummeZahlweise", QStringLiteral("%15.2f"));

    // Persons.
    AddFields(Personendaten, FieldKind::Data, kPersonStored);
    AddFields(Personendaten, FieldKind::Calculated, kPersonCalc);
    Personendaten.addLookupField(QStringLiteral("TitelAnzeige"), FieldType::String, 20, QStringLiteral("TitelID"),
                                 s ? &s->lut_titel : nullptr, QStringLiteral("ID"), QStringLiteral("Bezeichnung"));
    Personendaten.setFieldOrder(Names(kPersonOrder));
    SetFormat(Personendaten, "Geburtsdatum", dmy);
    // Chooses the fields by type and name instead of listing them: khtgBetrag matches by its
    // ending, while Jahresbrutto and Vollinvaliditaet are named because theirs differs.
    // Kurkostenbeihilfe is a Float as well but matches none of the conditions and keeps its
    // default format.
    for (int i = 0; i < Personendaten.fieldCount(); ++i) {
        Field& f = Personendaten.field(i);
        if (f.kind() == FieldKind::Data && f.type() == FieldType::Float &&
            (f.name().endsWith(QLatin1String("Betrag")) || f.name() == QLatin1String("Jahresbrutto") ||
             f.name() == QLatin1String("Vollinvaliditaet")))
            f.displayFormat = QStringLiteral("#,##0.00 €");
    }
    {
        // Marks a contiguous run of stored fields with tag 1. The switch is turned on before the
        // tag is set and off after it, so both end points, progression and
        // unfallrenteVerdopplung100, are included. Calculated and lookup fields in between are
        // skipped without ending the run.
        bool inRange = false;
        for (int i = 0; i < Personendaten.fieldCount(); ++i) {
            Field& f = Personendaten.field(i);
            if (f.kind() != FieldKind::Data)
                continue;
            if (f.name() == QLatin1String("progression"))
                inRange = true;
            if (inRange)
                f.tag = 1;
            if (f.name() == QLatin1String("unfallrenteVerdopplung100"))
                inRange = false;
        }
        // These four stored fields lie behind the end of the run and are therefore tagged by name.
        for (const char* n : {"KindSchulausfallgeld", "RowOberschenkelhalsbruch", "BezugsrechtTodGeborenAm",
                              "pol_abw_leistung_verbessGliedertaxeAlt"})
            F(Personendaten, n).tag = 1;
        // Benefit inputs in the range above that are not benefits.
        F(Personendaten, "BezugsrechtTod").tag = 1;
    }

    // Broker of the contract.
    AddFields(Maklerdaten_Policierung, FieldKind::Data,
              "Name:s200 Strasse:s100 PLZ:s20 Ort:s200 Tel:s20 Email:s100 IHK:s20 VM_Nr:s30 Fax:s20 Anrede:s20 "
              "Firma:s50 Policenversand_Per_EMail:i32 IstInaktiv:b");
    AddFields(Maklerdaten_Policierung, FieldKind::Calculated, "Policenvers_Per_EMail_Anz:s100");
    Maklerdaten_Policierung.setFieldOrder(Names("Name Strasse PLZ Ort Tel Email IHK VM_Nr Fax Anrede Firma "
                                                "Policenversand_Per_EMail Policenvers_Per_EMail_Anz IstInaktiv"));
    // Derives the text from the stored number: any value other than 0 gives the e-mail wording, 0
    // an empty text.
    Maklerdaten_Policierung.onCalcFields = [](MemTable& t) {
        F(t, "Policenvers_Per_EMail_Anz")
            .setValue(F(t, "Policenversand_Per_EMail").asInteger() != 0 ? QStringLiteral("Policenversand per E-Mail")
                                                                        : QString());
    };

    // Server lookups.
    AddFields(q_progression, FieldKind::Data,
              "ID:i32 Bezeichnung:s150 kennzeichen_Variante1:i16 kennzeichen_Variante2:i16 kennzeichen_Variante3:i16");
    AddFields(q_kosmetischeOperation, FieldKind::Data,
              "ID:i32 Bezeichnung:s150 kennzeichen_standard:i16 kennzeichen_gg4:i16 kennzeichen_gg5:i16 Wert:f");
    AddFields(q_einmalzahlungSchwereErkrankung, FieldKind::Data, "ID:i32 Bezeichnung:s150 kennzeichen_standard:i16");
    AddFields(lut_tarif, FieldKind::Data,
              "ID:i32 Bezeichnung:s100 IstStandard:i32 HauptTarifID:i32 Tarif_Variante_Standard:i32 "
              "Tarif_Variante_Praemium:i32 KennzeichenPraefixMitgliedsNr:s20");
    AddFields(q_Risikotraeger, FieldKind::Data,
              "Risikotraeger_ID:i32 Name:s300 Strasse:s250 HNr:s150 HNrErg:s100 PLZ:s10 Ort:s250 Website:s300");
    q_Risikotraeger.cachedUpdates = false;

    // Constant lookups.
    AddFields(lut_gliedertaxe, FieldKind::Data,
              "ID:i32 Bezeichnung:s20 kennzeichen_Variante1:i16 kennzeichen_Variante2:i16 kennzeichen_Variante3:i16");
    lut_gliedertaxe.setIndexFieldNames(QStringLiteral("ID"));
    AddFields(lut_Mitwirkungsanteil, FieldKind::Data, "ID:i32 Bezeichnung:s50");
    lut_Mitwirkungsanteil.setIndexFieldNames(QStringLiteral("ID"));
    AddFields(Prozent, FieldKind::Data, "Name:s20 Normal:f Extended:f Extended2:f");
    // The three models share one layout. Grad is the key that countProzent looks up, with the
    // percentage of a body part as the value.
    for (MemTable* m : {&Modell225, &Modell350, &Modell500}) {
        AddFields(*m, FieldKind::Data, "Grad:f Leistung:f");
        m->setIndexFieldNames(QStringLiteral("Grad"));
    }

    // Print tables.
    AddFields(VTPolice, FieldKind::Data, "ID:i32 Ueberschrift:s20 grundinvaliditaet:i32");
    // One text column per body part, since countProzent stores finished amounts including the
    // currency. The column is called Milzkind although the row is called MilzKind; countProzent
    // repeats this renaming and must stay in step with it.
    for (const ProzentRow& r : kProzent) {
        QString n = QString::fromLatin1(r.name);
        if (n == QLatin1String("MilzKind"))
            n = QStringLiteral("Milzkind");
        VTPolice.addField(n, FieldType::String, 20);
    }
    // Adds a second set of columns with the suffix "E". The test comes after the field is added,
    // so the set runs from BeideAugenE up to and including DaumenE, 15 columns in all.
    for (const ProzentRow& r : kProzent) {
        QString n = QString::fromLatin1(r.name);
        if (n == QLatin1String("MilzKind"))
            n = QStringLiteral("Milzkind");
        VTPolice.addField(n + u'E', FieldType::String, 20);
        if (n == QLatin1String("Daumen"))
            break;
    }
    AddFields(vt_abweichungen, FieldKind::Data,
              "Abweichung_Leistungen:i32 Abweichung_Antrag_Kennzeichen:i32 Abweichung_Antrag_Gesamt:i32");
}

void Tdm_unfalltarif::FillConstantTables()
{
    // The values of a raw row follow the order of the field list in CreateTables. The IDs 0, 2 and
    // 3 are the values of verbessGliedertaxe; the three flags widen from L, which has all of them,
    // to XXL, which has only the last. clearChanges afterwards keeps the constants from counting
    // as pending edits.
    lut_gliedertaxe.open();
    lut_gliedertaxe.appendRowRaw({0, QStringLiteral("L"), 1, 1, 1});
    lut_gliedertaxe.appendRowRaw({2, QStringLiteral("XL"), 0, 1, 1});
    lut_gliedertaxe.appendRowRaw({3, QStringLiteral("XXL"), 0, 0, 1});
    lut_gliedertaxe.clearChanges();

    // The IDs are the values stored in the person's Mitwirkungsanteil, so initPerson, which writes
    // 0, starts every person at 60 %.
    lut_Mitwirkungsanteil.open();
    lut_Mitwirkungsanteil.appendRowRaw({0, QStringLiteral("60 %")});
    lut_Mitwirkungsanteil.appendRowRaw({1, QStringLiteral("75 %")});
    lut_Mitwirkungsanteil.appendRowRaw({2, QStringLiteral("100 % (Mit Gesundheitsfragen)")});
    lut_Mitwirkungsanteil.appendRowRaw({3, QStringLiteral("100 %")});
    lut_Mitwirkungsanteil.clearChanges();

    Prozent.open();
    // Copies the same percentages that countProzent reads directly from kProzent, so table and
    // calculation have one source.
    for (const ProzentRow& r : kProzent)
        Prozent.appendRowRaw({QString::fromLatin1(r.name), r.normal, r.extended, r.extended2});
    Prozent.clearChanges();

    const std::pair<MemTable*, int> modelle[] = {{&Modell225, 225}, {&Modell350, 350}, {&Modell500, 500}};
    for (const auto& [table, modell] : modelle) {
        table->open();
        // The tables begin at 26 on purpose of the curve: up to 25 percent the benefit equals the
        // degree. countProzent finds no row there and keeps its linear amount.
        for (int grad = 26; grad <= 100; ++grad)
            table->appendRowRaw({double(grad), ModellLeistung(modell, grad)});
        table->clearChanges();
    }
}

void Tdm_unfalltarif::CloseTables()
{
    for (MemTable* t : {&Personendaten, &Formulardaten, &VTPolice, &Maklerdaten_Policierung, &Prozent, &Modell225,
                        &Modell350, &Modell500, &q_kosmetischeOperation, &q_einmalzahlungSchwereErkrankung,
                        &q_progression, &lut_gliedertaxe, &lut_tarif, &lut_Mitwirkungsanteil})
        if (t->active())
            t->close();
}

// ---------------------------------------------------------------------------------------
// Lookups

bool Tdm_unfalltarif::LoadLookUpTables()
{
    // A missing list or a standard exception gives false. Tables copied before the failure keep
    // their new rows, so false does not mean that nothing has changed.
    try {
        DataSetListPtr list = Server().GetNachschlagewerte(mtRN24);
        if (!list)
            return false;
        const auto copy = [&](MemTable& target, const char* name) {
            MemTable& source = list->tableByName(QLatin1String(name));
            if (!target.active())
                target.open();
            CopyDataSetRows(target, source, true);
        };
        copy(q_einmalzahlungSchwereErkrankung, "LUT_RN24_EinmalzahlungSchwereErkrankung");
        copy(q_kosmetischeOperation, "LUT_RN24_KosmetischeOperation");
        copy(q_progression, "LUT_RN24_Progression");
        // A second load replaces the insurers instead of adding them once more.
        copy(q_Risikotraeger, "Risikotraeger");
        copy(lut_tarif, "Tarif_RN24");
        // The tariff flagged as standard becomes the default that initFormular writes to TarifID.
        // Without such a row the previous StandardTarifID stays in force, hence the lookups should
        // be loaded before a new application is set up.
        if (lut_tarif.locate(QStringLiteral("IstStandard"), QVariant(1)))
            StandardTarifID = F(lut_tarif, "ID").asInteger();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void Tdm_unfalltarif::initValues()
{
    // The filters hide the rows without the standard flag; the rows themselves stay loaded and
    // return when the filter is changed or switched off.
    q_kosmetischeOperation.setFilter(QStringLiteral("kennzeichen_standard = 1"));
    q_kosmetischeOperation.setFiltered(true);
    q_einmalzahlungSchwereErkrankung.setFilter(QStringLiteral("kennzeichen_standard = 1"));
    q_einmalzahlungSchwereErkrankung.setFiltered(true);
    DeckungsnotezuschlagVerbesserteGliedertaxeAlt = 12.5;
    // Creates the six sums if they are missing and resets them otherwise; entries beyond the sixth
    // are left alone.
    for (int i = 0; i < 6; ++i)
        SetArrayValue(Summen, i, 0.0);
}

void Tdm_unfalltarif::ShowAusgabeNichtVorhanden(bool pShow)
{
    // Holds the wording for benefits that the tariff does not offer. Passing false leaves it
    // empty, so that nothing is printed in its place.
    txtNichtVorhanden = pShow ? QStringLiteral("im Tarif nicht verfügbar") : QString();
}

// Discards the current broker and application and leaves exactly one posted record in each table.
// Persons are not touched; they are set up one at a time by initPerson.
void Tdm_unfalltarif::initFormular()
{
    ShowAusgabeNichtVorhanden(true);
    // Gives the broker table one blank row, so that its fields can be read and bound for printing
    // before a broker is known.
    Maklerdaten_Policierung.emptyTable();
    Maklerdaten_Policierung.append();
    Maklerdaten_Policierung.post();

    // The three guards last until the end of the method and so cover the post as well. IsLoading
    // tells the module's rules that these assignments are defaults and not input by the user.
    ControlsOff controls(Formulardaten);
    CalcFieldsOff calc(Formulardaten);
    FlagOn loading(IsLoading);
    MemTable& t = Formulardaten;
    t.emptyTable();
    t.append();
    // Read once, so that both dates below agree even if midnight passes in between.
    const TDateTime heute = Date();
    F(t, "AntragDatum").setAsDateTime(heute);
    F(t, "SEPA_Datum").setAsDateTime(heute);
    F(t, "AbbuchungTag").setAsInteger(1);
    F(t, "Zahlart").setAsInteger(2);
    F(t, "Antragsart").setAsInteger(1);
    F(t, "Geschlecht").setAsInteger(1);
    F(t, "GeschlechtTmp").setValue(QStringLiteral("Herr"));
    F(t, "dynamisierung").setAsInteger(3);
    F(t, "UeberweisungBisTage").setAsInteger(14);
    // The first day of the following month: an application made on 15 March starts on 1 April.
    F(t, "vertragsbeginn").setAsDateTime(StartOfTheMonth(IncMonth(heute, 1)));
    F(t, "Berufsstatus").setAsInteger(4);
    F(t, "Zahlweise").setAsInteger(1);
    F(t, "Vorversicherung").setAsInteger(2);
    F(t, "VorversicherungVon").setAsInteger(1);
    F(t, "VorversicherungNichtZahlung").setAsInteger(0);
    F(t, "Tarifart").setAsInteger(1);
    F(t, "Programmversion").setValue(SystemInfo::ProgramVersion());
    F(t, "BeitragsbefreieungArbeitslosigkeit").setAsInteger(0);
    F(t, "Auftragsnummer").setValue(QString());
    for (const char* n : {"Beitragsabweichung", "pol_abw_vertragsbeginn", "pol_abw_form_BeitragsbefreieungArbeitslosigkeit",
                          "pol_abw_Tarifart", "pol_abw_form_dynamisierung", "pol_abw_abbuchungtag", "pol_abw_zahlweise",
                          "pol_abw_brutto", "AbweichenderBeginn"})
        F(t, n).setAsBoolean(false);
    F(t, "ErstbeitragManuell").setAsFloat(0);
    F(t, "Ausfertigungsgrund").setAsInteger(0);
    F(t, "Bemerkung").setValue(QString());
    F(t, "AusfertigungGebuehr").setAsFloat(2.5);
    F(t, "Guthaben").setAsFloat(0);
    F(t, "MitgliedsNr").setValue(QString());
    bool kunde = false;
    // A missing start module is tolerated here and treated like a user who is not a customer,
    // which leads to the value 1 below.
    if (Tdm_start* s = m_start ? m_start : dm_start)
        kunde = s->IsKunde();
    F(t, "IstPolicenversandPerEmail").setAsInteger(kunde ? 2 : 1);
    F(t, "SonstigeGebuehrenBeschriftung").setValue(QStringLiteral("Sonstige Gebühren"));
    F(t, "Quelle").setAsInteger(0);
    F(t, "iban").setValue(QStringLiteral("DE"));
    F(t, "TarifID").setAsInteger(StandardTarifID);
    setMitgliedsnummerPraefix(true, false);
    t.post();
}

// Fills the current person record with defaults and leaves it in edit mode; posting is up to the
// caller. A negative pVariante stands for "no choice" and becomes variant 3.
void Tdm_unfalltarif::initPerson(bool MitGefahrengruppe, int pVariante)
{
    MemTable& p = Personendaten;
    {
        // The inner block limits the guards: they end at its closing brace, so the calculated
        // fields can be refreshed afterwards.
        ControlsOff controls(p);
        CalcFieldsOff calc(p);
        FlagOn loading(IsLoading);
        // A record the caller has just appended is already being edited and must not be switched
        // again.
        if (!IsEditing(p))
            p.edit();
        // n is the zero-based slot of the person in GefahrenGruppen and Varianten, while the
        // visible number is one higher. With a count of 2 the new person becomes "Person 3" with
        // ID 3 and uses slot 2 of the arrays.
        const int n = p.recordCount();
        F(p, "Ueberschrift").setValue(QStringLiteral("Person ") + QString::number(n + 1));
        F(p, "ID").setAsInteger(n + 1);
        // Field and array entry are set together or not at all. Without the flag a risk group that
        // was already entered survives.
        if (MitGefahrengruppe) {
            F(p, "gefahrengruppe").setAsInteger(1);
            SetArrayValue(GefahrenGruppen, n, 1);
        }
        F(p, "geschlecht").setAsInteger(1);
        F(p, "progression").setAsInteger(1);
        F(p, "Bergung").setAsInteger(1);
        // These sums become null rather than 0, so that "nothing chosen" stays distinct from a
        // chosen zero.
        for (const char* f : {"grundinvaliditaet", "khtg", "uebergangsleistung", "unfalltod", "unfallrente",
                              "SorglosPaket", "KindSchulausfallgeld", "RowOberschenkelhalsbruch"})
            F(p, f).clear();
        // Here 0 is a proper value and not a gap: verbessGliedertaxe 0 is the level L,
        // Mitwirkungsanteil 0 is 60 %, and Deakt_AlterDynamisierung 0 keeps the age rules switched
        // on.
        for (const char* f : {"verbessGliedertaxe", "unfallrenteVerdopplung", "unfallrenteVerdopplung100",
                              "Mitwirkungsanteil", "knochenbruchklausel", "Familienhilfe", "RehaManagement",
                              "AmbulanteHilfeleistung", "kosmetischeOperationen", "einmalzahlungErkrankung",
                              "pol_abw_leistung_verbessGliedertaxeAlt", "Deakt_AlterDynamisierung", "Deakt_MaxGrenzen"})
            F(p, f).setAsInteger(0);
        const int variante = pVariante < 0 ? 3 : pVariante;
        // The variant is kept twice, in the record and in Varianten; both are written from the
        // same value so that they cannot drift apart.
        F(p, "ZusatzpaketPremium").setAsInteger(variante);
        SetArrayValue(Varianten, n, variante);
        F(p, "BezugsrechtTod").setValue(QStringLiteral("entfällt"));
        F(p, "GG_Manuell").setAsBoolean(false);
        // Resets every stored deviation flag by its name prefix, so new flags need no change here.
        // pol_abw_leistung_verbessGliedertaxeAlt is an integer, fails the type test and is
        // therefore in the list of zeros above.
        for (int i = 0; i < p.fieldCount(); ++i) {
            Field& f = p.field(i);
            if (f.kind() == FieldKind::Data && f.type() == FieldType::Bool && f.name().startsWith(QLatin1String("pol_abw")))
                f.setAsBoolean(false);
        }
    }
    // Calculation was suspended during the assignments, so the display fields are brought up to
    // date once, with all defaults in place.
    if (IsEditing(p))
        p.refreshCalcFields();
    setMitgliedsnummerPraefix(true, false);
}

void Tdm_unfalltarif::EnableDatasets(bool /*pEnable*/)
{
    // Start throws if there is no start module, so reports need one. The first four tables are
    // attached to data sets known by their identifier, the last two are added with a caption of
    // their own.
    ReportDataSets& r = Start().reportDataSets;
    r.bind(rds::Antrag, &Formulardaten);
    r.bind(rds::Leistungen, &Personendaten);
    r.bind(rds::MaklerPolicierung, &Maklerdaten_Policierung);
    r.bind(rds::Risikotraeger, &q_Risikotraeger);
    r.add(rds::EntschaedigungsLeistungen, QStringLiteral("Die einzelnen Entschädigungsleistungen"), &VTPolice);
    r.add(rds::Abweichungen, QStringLiteral("Bemerkungen"), &vt_abweichungen);
}

// Places the cursor of the insurers on the one named in the application, since the report prints
// the current row. An unknown ID falls back to the first insurer, and any exception is swallowed
// so that printing can go on.
void Tdm_unfalltarif::SetNachschlagetabellenForPrint()
{
    try {
        if (!q_Risikotraeger.active())
            return;
        if (!q_Risikotraeger.locate(QStringLiteral("Risikotraeger_ID"),
                                    QVariant(F(Formulardaten, "RisikotraegerID").asInteger())))
            q_Risikotraeger.first();
    } catch (...) {
    }
}

// May be called at any time: outside edit or insert mode there is nothing to post and the call has
// no effect.
void Tdm_unfalltarif::FormulardatenPost()
{
    if (IsEditing(Formulardaten))
        Formulardaten.post();
}

void Tdm_unfalltarif::PersonendatenPost()
{
    if (IsEditing(Personendaten))
        Personendaten.post();
}

// ---------------------------------------------------------------------------------------
// Print tables

void Tdm_unfalltarif::countProzent()
{
    MemTable& p = Personendaten;
    if (!VTPolice.active())
        VTPolice.open();
    // Settles an edit in progress before the loop moves the cursor, so the amounts are based on
    // the entered values.
    p.checkBrowseMode();
    ControlsOff controls(p);
    CalcFieldsOff calc(p);
    KeepCursor cursor(p);
    VTPolice.emptyTable();
    // Ages are measured at the date the change takes effect, not at the day of printing, and the
    // same date holds for all persons.
    const TDateTime referenz = GetAenderungAbDatum();
    for (p.first(); !p.eof(); p.next()) {
        VTPolice.append();
        F(VTPolice, "ID").setValue(F(p, "ID").value());
        F(VTPolice, "grundinvaliditaet").setValue(F(p, "grundinvaliditaet").value());
        // The sum is stored in thousands: 100 stands for 100,000 EUR.
        const double S = F(p, "grundinvaliditaet").asFloat() * 1000.0;
        const int progression = F(p, "progression").asInteger();
        const bool altersregelnAus = F(p, "Deakt_AlterDynamisierung").asInteger() != 0;
        // -1 stands for an unknown age and is passed on as such when the date of birth is missing.
        int alter = -1;
        if (!F(p, "Geburtsdatum").isNull())
            alter = Tdm_start::CalcAlter(F(p, "Geburtsdatum").asDateTime(), referenz,
                                         F(p, "UseExactAlter").asBoolean());
        // The printed table shows the benefits the conditions promise: ML90 doubles from a
        // degree of 90 % and the models apply in every risk group, whatever the premium's
        // factor; only the age cut-off of old contracts leaves the plain amounts.
        const bool mitProgression = !IstProgressionAltersgesperrt(alter, altersregelnAus);
        // Only progression 2, 3 and 4 have a table. 1 is the ML90 rule handled below, and any
        // other value leaves the plain percentage of the sum.
        MemTable* modell = progression == 2 ? &Modell225 : progression == 3 ? &Modell350
                                                     : progression == 4 ? &Modell500 : nullptr;
        const int gliedertaxe = F(p, "verbessGliedertaxe").asInteger();
        for (const ProzentRow& r : kProzent) {
            const double pct[3] = {r.normal, r.extended, r.extended2};
            double amount[3];
            for (int k = 0; k < 3; ++k) {
                // The linear amount is the starting point and remains whenever no progression rule
                // replaces it: 20 percent of 100,000 is 20,000.
                amount[k] = S * pct[k] / 100.0;
                if (!mitProgression)
                    continue;
                if (progression == 1) {
                    // From 90 percent on the whole sum is paid plus the same again, with the extra
                    // part capped at 150,000. A sum of 100,000 gives 200,000, a sum of 200,000
                    // gives 350,000. Among the percentages in kProzent only 100 reaches this
                    // limit.
                    if (pct[k] >= 90.0)
                        amount[k] = S + std::min(S, 150000.0);
                } else if (modell) {
                    // Degrees up to 25 have no row, so the result is invalid and the linear amount
                    // stays. With model 350 and a sum of 100,000, 60 percent finds 150 and pays
                    // 150,000.
                    const QVariant l = modell->lookup(QStringLiteral("Grad"), QVariant(pct[k]), QStringLiteral("Leistung"));
                    if (l.isValid())
                        amount[k] = l.toDouble() * S / 100.0;
                }
            }
            // Level 2 (XL) takes the second column, level 3 (XXL) the third, and everything else,
            // including 0 (L), the first. The value 1 is not offered by lut_gliedertaxe but is
            // treated like 3 when a record holds it.
            const double value = gliedertaxe == 2 ? amount[1] : (gliedertaxe == 1 || gliedertaxe == 3) ? amount[2]
                                                                                                       : amount[0];
            QString n = QString::fromLatin1(r.name);
            if (n == QLatin1String("MilzKind"))
                n = QStringLiteral("Milzkind");
            // Stored as finished text without decimals, for example an amount in whole euros
            // followed by " EUR", because the print columns are text fields.
            VTPolice.fieldByName(n).setValue(FormatFloat(QStringLiteral("#,##0"), value) + QStringLiteral(" EUR"));
        }
        VTPolice.post();
    }
}

void Tdm_unfalltarif::LoadBemerkungen()
{
    if (!vt_abweichungen.active())
        vt_abweichungen.open();
    // The table is a summary of the whole application and holds exactly one row, however often it
    // is rebuilt.
    vt_abweichungen.emptyTable();
    MemTable& p = Personendaten;
    p.checkBrowseMode();
    int leistungen = 0;
    {
        // The calculated fields stay switched on here, unlike in countProzent, because the loop
        // reads pol_IstEineLeistungAbweichend, which is calculated for each person.
        ControlsOff controls(p);
        KeepCursor cursor(p);
        // One deviating person is enough to set the mark, and no later person resets it. The fixed
        // risk group flag is tested separately from the calculated summary.
        for (p.first(); !p.eof(); p.next())
            if (F(p, "pol_IstEineLeistungAbweichend").asInteger() != 0 ||
                F(p, "pol_abw_leistungFix_gefahrengruppe").asBoolean())
                leistungen = 1;
    }
    const MemTable& a = Formulardaten;
    // A narrower group of four deviations, which has a column of its own besides the overall mark.
    const bool kennzeichen = F(a, "pol_abw_form_BeitragsbefreieungArbeitslosigkeit").asBoolean() ||
                             F(a, "pol_abw_Tarifart").asBoolean() || F(a, "pol_abw_zahlweise").asBoolean() ||
                             F(a, "pol_abw_brutto").asBoolean();
    // Includes the narrower group, so kennzeichen never occurs without gesamt. If only the debit
    // day deviates, the row holds 0 for Abweichung_Antrag_Kennzeichen and 1 for
    // Abweichung_Antrag_Gesamt.
    const bool gesamt = kennzeichen || F(a, "pol_abw_abbuchungtag").asBoolean() ||
                        F(a, "pol_abw_vertragsbeginn").asBoolean() || F(a, "pol_abw_form_dynamisierung").asBoolean();
    vt_abweichungen.append();
    F(vt_abweichungen, "Abweichung_Leistungen").setAsInteger(leistungen);
    F(vt_abweichungen, "Abweichung_Antrag_Kennzeichen").setAsInteger(kennzeichen ? 1 : 0);
    F(vt_abweichungen, "Abweichung_Antrag_Gesamt").setAsInteger(gesamt ? 1 : 0);
    vt_abweichungen.post();
}

}  // namespace zl24
