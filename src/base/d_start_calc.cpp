// The date and money rules that the three products share: age, the pro-rata first
// premium, the due dates, the credit from a premium period already paid, the transfer
// deadline, the corrections an issue reason demands and the small checks around them.
// Each rule works on the application record the tariff module passes in; field names
// are matched without regard to case.
#include "base/d_start.h"

#include "base/d_velmora.h"
#include "platform/format/format.h"
#include "platform/system/messages.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace zl24 {

namespace {

// 1 January 1900: due dates and reference dates up to this day count as "none".
const TDateTime kKeinDatum = 2.0;

// Keeps the record's controls disabled and its calculated fields off while it lives.
class QuietRecord {
public:
    explicit QuietRecord(MemTable& t) : m_table(t), m_autoCalc(t.autoCalcFields)
    {
        m_table.disableControls();
        m_table.autoCalcFields = false;
    }
    ~QuietRecord()
    {
        m_table.autoCalcFields = m_autoCalc;
        m_table.enableControls();
    }
    QuietRecord(const QuietRecord&) = delete;
    QuietRecord& operator=(const QuietRecord&) = delete;

private:
    MemTable& m_table;
    bool m_autoCalc;
};

Field& F(MemTable& t, const char* name) { return t.fieldByName(QLatin1String(name)); }

void Set(MemTable& t, const char* name, const QVariant& value)
{
    EnsureEditing(t);
    F(t, name).setValue(value);
}

bool OneOf(int code, std::initializer_list<int> codes)
{
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Days of a first, partial month by the 30/360 rule: 30 from the 1st, else 31 minus
// the day (the 15th gives 16, the 30th 1, the 31st 0).
int FirstMonthDays(TDateTime day)
{
    const int d = DayOf(day);
    return d == 1 ? 30 : 31 - d;
}

TDateTime FirstOfNextMonth(TDateTime day) { return IncMonth(StartOfTheMonth(day), 1); }

// The last moment of the day, so that MonthsBetween counts the month that ends there.
TDateTime LastMoment(TDateTime day) { return ComposeDateTime(DateOf(day), EncodeTime(23, 59, 59, 999)); }

}  // namespace

// ---------------------------------------------------------------------------------
// Age and premiums

int Tdm_start::CalcAlter(TDateTime geburtsdatum, TDateTime stichtag, bool pMonatlich)
{
    if (stichtag <= kKeinDatum)
        return 0;
    int gy, gm, gd, ry, rm, rd;
    DecodeDate(geburtsdatum, gy, gm, gd);
    DecodeDate(stichtag, ry, rm, rd);
    int alter;
    if (pMonatlich) {
        if (geburtsdatum > stichtag)
            return 0;
        alter = ry - gy;
        if (rm < gm || (rm == gm && rd < gd))
            --alter;
    } else {
        alter = ry - gy;
    }
    return std::max(alter, 0);
}

double Tdm_start::CalcErstebeitrag(double pWert, TDateTime aenderungsdatum, MemTable& antrag)
{
    const Field& bisField = F(antrag, "Erstbeitragbis");
    if (bisField.isNull())
        return 0.0;
    const TDateTime bis = DateOf(bisField.asDateTime());
    const TDateTime ab = DateOf(aenderungsdatum);
    // A change after the end of the first premium's period leaves nothing to pay.
    if (ab > bis)
        return 0.0;
    const int ersterMonat = ab == bis ? 0 : FirstMonthDays(ab);
    const TDateTime a = FirstOfNextMonth(ab);
    const TDateTime e = LastMoment(FirstOfNextMonth(bis));
    const int monate = bis == a ? 0 : MonthsBetween(a, e);
    return pWert / 360.0 * (ersterMonat + 30.0 * monate);
}

TDateTime Tdm_start::CalcErstbeitragBisAusFaelligkeit(TDateTime naechsteFaelligkeit, TDateTime aenderungAb,
                                                      int zahlweise)
{
    TDateTime p = DateOf(naechsteFaelligkeit) - 1;
    if (DateOf(aenderungAb) <= p)
        return p;
    static const int monate[] = {0, 12, 6, 3, 1};
    if (zahlweise >= 1 && zahlweise <= 4)
        p = IncMonth(p, monate[zahlweise]);
    if (DayOf(p) >= 20)
        return DateOf(EndOfTheMonth(p));
    return StartOfTheMonth(p) - 1;
}

void Tdm_start::CalcFaelligkeiten(MemTable& antrag, bool policierung)
{
    if (!policierung)
        return;

    const TDateTime vertragsbeginn = F(antrag, "VertragsBeginn").asDateTime();
    TDateTime beginn = vertragsbeginn;
    const Field& manuell = F(antrag, "HauptfaelligkeitManuell");
    if (!manuell.isNull()) {
        // Only day and month of the clerk's date count; 29 February falls on the 28th
        // in a year without that day.
        int y, m, d, my;
        DecodeDate(vertragsbeginn, y, m, d);
        DecodeDate(manuell.asDateTime(), my, m, d);
        if (m == 2 && d == 29 && !IsLeapYear(y))
            d = 28;
        beginn = EncodeDate(y, m, d);
    }

    TDateTime ende = EncodeDate(2999, 12, 31);
    if (F(antrag, "IstStornierung").asInteger() != 0) {
        const Field& endeManuell = F(antrag, "VertragsendeManuell");
        ende = endeManuell.isNull() ? F(antrag, "Vertragsende").asDateTime() : endeManuell.asDateTime();
    }
    const int zahlweise = F(antrag, "Zahlweise").asInteger();

    TDateTime haupt = 0, naechste = 0;
    if (!Server().GetFaelligkeiten(0, beginn, ende, zahlweise, haupt, naechste))
        return;

    QuietRecord quiet(antrag);
    EnsureEditing(antrag);
    if (haupt > kKeinDatum)
        F(antrag, "Hauptfaelligkeit").setAsDateTime(haupt);
    else
        F(antrag, "Hauptfaelligkeit").clear();
    if (naechste > kKeinDatum) {
        F(antrag, "NaechsteFaelligkeit").setAsDateTime(naechste);
        if (!F(antrag, "ErstBeitragBisManualChanged").asBoolean()) {
            const Field& aenderungAb = F(antrag, "AenderungAb");
            F(antrag, "Erstbeitragbis")
                .setAsDateTime(CalcErstbeitragBisAusFaelligkeit(
                    naechste, aenderungAb.isNull() ? 0.0 : aenderungAb.asDateTime(), zahlweise));
        }
    } else {
        F(antrag, "NaechsteFaelligkeit").clear();
    }
    antrag.post();
}

// ---------------------------------------------------------------------------------
// Credit from the premium period already paid

double Tdm_start::CalcRestguthaben(double bezahlt, TDateTime von, TDateTime bis, TDateTime aenderungZum)
{
    const TDateTime v = DateOf(von);
    const TDateTime s = DateOf(bis);
    const TDateTime z = DateOf(aenderungZum);
    if (s < v)
        return 0.0;

    const int ersterMonat = FirstMonthDays(v);
    const TDateTime n1 = FirstOfNextMonth(v);
    const TDateTime n2 = LastMoment(FirstOfNextMonth(s));
    const int ganzeMonate = n2 > n1 ? MonthsBetween(n2, n1) : 0;
    const int tage = ersterMonat + 30 * ganzeMonate;
    // A period without days leaves nothing to credit.
    if (tage <= 0)
        return 0.0;
    const double tagessatz = bezahlt / tage;

    // Days used up to the change; a change before the period uses none of it, one
    // after its end all of it.
    int verbraucht;
    if (z <= v) {
        verbraucht = 0;
    } else if (z > s) {
        verbraucht = tage;
    } else if (YearOf(z) == YearOf(v) && MonthOf(z) == MonthOf(v)) {
        verbraucht = DayOf(z) - DayOf(v);
    } else {
        verbraucht = ersterMonat + 30 * MonthsBetween(StartOfTheMonth(z), n1) + DayOf(z) - 1;
    }
    verbraucht = std::clamp(verbraucht, 0, tage);
    return (tage - verbraucht) * tagessatz;
}

void Tdm_start::CalcGuthaben(MemTable& antrag, double /*ratenfaktor*/)
{
    EnsureEditing(antrag);
    const Field& von = F(antrag, "BezahlterBeitragszeitrum_Von");
    const Field& bis = F(antrag, "BezahlterBeitragszeitrum_Bis");
    if (von.isNull() || bis.isNull() || F(antrag, "Erstbeitragbis").isNull()) {
        for (const char* name : {"BezahlterBeitrag_Guthaben", "BezahlterBeitrag_Aenderung_Beitrag",
                                 "BezahlterBeitrag_Aenderung_Gebuehren", "BezahlterBeitrag_Aenderung_Gesamtbeitrag",
                                 "BezahlterBeitrag_Einzahlung_Guthaben"})
            F(antrag, name).setAsFloat(0.0);
        return;
    }

    Field& aenderungZum = F(antrag, "BezahlterBeitragszeitrum_AenderungZum");
    const Field& aenderungAb = F(antrag, "AenderungAb");
    if (!aenderungAb.isNull() && aenderungZum.isNull())
        aenderungZum.setValue(aenderungAb.value());

    const double bezahlt = F(antrag, "BezahlterBeitrag").asFloat();
    const double k = bezahlt < 0 ? bezahlt
                                 : CalcRestguthaben(bezahlt, von.asDateTime(), bis.asDateTime(),
                                                    aenderungZum.isNull() ? 0.0 : aenderungZum.asDateTime());

    // Recalculating with unchanged data must not move the first premium again; the
    // stored credit may differ from a fresh one in the last bits.
    Field& gespeichert = F(antrag, "BezahlterBeitrag_Guthaben");
    if (std::fabs(k - gespeichert.asFloat()) > 1e-6) {
        gespeichert.setAsFloat(k);
        Field& guthaben = F(antrag, "Guthaben");
        const double gerundet = RoundCommercial(2, false, k);
        if (F(antrag, "ErstbeitragManuell").asFloat() != 0.0) {
            guthaben.setAsFloat(gerundet);
        } else {
            Field& erstbeitrag = F(antrag, "Erstbeitrag");
            erstbeitrag.setAsFloat(erstbeitrag.asFloat() + guthaben.asFloat());
            guthaben.setAsFloat(gerundet);
            erstbeitrag.setAsFloat(erstbeitrag.asFloat() - gerundet);
        }
    }

    const double gebuehren = F(antrag, "AusfertigungGebuehr").asFloat() + F(antrag, "SonstigeGebuehren").asFloat();
    const double beitrag = F(antrag, "Erstbeitrag").asFloat() + k - gebuehren;
    const double gesamt = beitrag + gebuehren;
    F(antrag, "BezahlterBeitrag_Aenderung_Beitrag").setAsFloat(beitrag);
    F(antrag, "BezahlterBeitrag_Aenderung_Gebuehren").setAsFloat(gebuehren);
    F(antrag, "BezahlterBeitrag_Aenderung_Gesamtbeitrag").setAsFloat(gesamt);
    const double eingezahlt =
        F(antrag, "BezahlterBeitrag_Einzahlung_Beitrag").asFloat() + F(antrag, "BezahlterBeitrag_Einzahlung_Gebuehren").asFloat();
    F(antrag, "BezahlterBeitrag_Einzahlung_Guthaben").setAsFloat(eingezahlt - (gesamt - k));
}

void Tdm_start::ClearGuthaben(MemTable& antrag)
{
    EnsureEditing(antrag);
    for (const char* name :
         {"BezahlterBeitragszeitrum_Von", "BezahlterBeitragszeitrum_Bis", "BezahlterBeitrag",
          "BezahlterBeitrag_Einzahlung_Beitrag", "BezahlterBeitrag_Einzahlung_Gebuehren", "BezahlterBeitrag_Guthaben",
          "BezahlterBeitrag_Aenderung_Beitrag", "BezahlterBeitrag_Aenderung_Gebuehren",
          "BezahlterBeitrag_Aenderung_Gesamtbeitrag", "Guthaben"})
        F(antrag, name).clear();
}

// ---------------------------------------------------------------------------------
// Deadlines and periods

void Tdm_start::CalcUeberweisungBis(MemTable& antrag, TDateTime aenderungsdatum)
{
    EnsureEditing(antrag);
    const int tage = F(antrag, "UeberweisungBisTage").asInteger();
    F(antrag, "UeberweisungBis").setAsDateTime(CheckWeihnachtsfrieden(aenderungsdatum + tage));
}

TDateTime Tdm_start::CheckWeihnachtsfrieden(TDateTime datum)
{
    // The window that holds the date: 23 December 00:00 to 1 January 00:00 of the
    // year after, so that 1 January belongs to the window of the year before it.
    int y, m, d;
    DecodeDate(datum, y, m, d);
    if (m == 12 && d >= 23)
        return EncodeDate(y + 1, 1, 2);
    if (m == 1 && d == 1 && datum == DateOf(datum))
        return EncodeDate(y, 1, 2);
    return datum;
}

void Tdm_start::GetAbrechnungszeitraum(TDateTime stichtag, TDateTime& von, TDateTime& bis)
{
    int y, m, d;
    DecodeDate(stichtag, y, m, d);
    if (d == 1) {
        von = IncMonth(EncodeDate(y, m, 2), -1);
        bis = DateOf(stichtag);
    } else {
        von = EncodeDate(y, m, 2);
        bis = IncMonth(EncodeDate(y, m, 1), 1);
    }
}

void Tdm_start::CheckZahlungFaellig(MemTable& antrag)
{
    const Field& aenderungAb = F(antrag, "AenderungAb");
    const Field& naechste = F(antrag, "NaechsteFaelligkeit");
    // Without a change date or a due date there is nothing to compare.
    if (aenderungAb.isNull() || naechste.isNull())
        return;
    const TDateTime a = DateOf(aenderungAb.asDateTime());
    const TDateTime n = DateOf(naechste.asDateTime());
    const TDateTime heute = Date();
    if ((heute < n && n < a) || (a < n && n < heute))
        Messages::Warning(
            QStringLiteral("ACHTUNG: Bei diesem Vorgang ist noch eine Zahlung vor dem Tag der Änderung fällig!"));
}

// ---------------------------------------------------------------------------------
// Issue reason

bool Tdm_start::CorrectDataForAusfertigungsGrund(MemTable& antrag)
{
    const int grund = F(antrag, "Ausfertigungsgrund").asInteger();
    // Only a reason the lookup knows may mark the contract as ending.
    const bool gefunden =
        lut_Ausfertigungsgrund.active() && lut_Ausfertigungsgrund.locate(QStringLiteral("ID"), QVariant(grund));
    const bool bekannt = grund >= 0 && grund <= 28;

    // Contract end.
    if (bekannt) {
        if (OneOf(grund, {4, 6, 8, 17, 18, 19, 21, 22, 25, 26, 28})) {
            if (F(antrag, "VertragsendeManuell").isNull())
                Set(antrag, "VertragsendeManuell", F(antrag, "Vertragsende").value());
        } else if (OneOf(grund, {12, 13, 15})) {
            if (F(antrag, "VertragsendeManuell").isNull()) {
                Messages::ShowMessage(QStringLiteral("Es muss ein manuelles Vertragsende angegeben werden!"));
                return false;
            }
        } else if (OneOf(grund, {14, 16, 27})) {
            Set(antrag, "VertragsendeManuell", F(antrag, "Vertragsbeginn").value());
        }
    }

    // Date of receipt.
    if (bekannt && OneOf(grund, {3, 4, 5, 6, 13, 16, 17, 18, 21, 22, 23, 25, 26, 27, 28})) {
        if (F(antrag, "Eingangsdatum").isNull()) {
            Messages::ShowMessage(QStringLiteral("Es muss ein Eingangsdatum angegeben werden!"));
            return false;
        }
    }

    // Change date.
    if (bekannt) {
        if (OneOf(grund, {0, 27})) {
            if (F(antrag, "AenderungAb").isNull())
                Set(antrag, "AenderungAb", F(antrag, "vertragsbeginn").value());
        } else if (OneOf(grund, {12, 13, 14, 21})) {
            Set(antrag, "AenderungAb", F(antrag, "Vertragsende").value());
        } else if (OneOf(grund, {2, 7, 8, 16, 19, 20})) {
            // no change date needed
        } else if (F(antrag, "AenderungAb").isNull()) {
            Messages::ShowMessage(QStringLiteral("Es muss ein Änderung-Ab-Datum angegeben werden!"));
            return false;
        }
    }

    if (gefunden) {
        const bool endet = F(lut_Ausfertigungsgrund, "IstStornierung").asInteger() != 0 ||
                           F(lut_Ausfertigungsgrund, "IstWiderruf").asInteger() != 0;
        if (endet)
            Set(antrag, "IstStornierung", 1);
    }
    if (grund == 23)
        Set(antrag, "IstStornierung", 0);

    if (antrag.state() == TableState::Edit || antrag.state() == TableState::Insert)
        antrag.post();
    return true;
}

// ---------------------------------------------------------------------------------
// Refund notice, inactive applicant, house number

void Tdm_start::CheckRueckzahlungEMail(MemTable& antrag, qint64 antragID)
{
    bool ok = false;
    int grenze = GetParameter(QStringLiteral("GRENZE_RUECKZAHLUNGSWERT_INFO_REVISION")).trimmed().toInt(&ok);
    if (!ok)
        grenze = 50;
    if (F(antrag, "Erstbeitrag").asFloat() < -double(grenze))
        SendEmailDirect(antragID, QStringLiteral("INFO_REVISION"));
}

bool Tdm_start::CheckAntragstellerInaktiv(MemTable& person, bool mitFrage)
{
    const QString name = F(person, "name").asString();
    const QString vorname = F(person, "vorname").asString();
    const QString plz = F(person, "plz").asString();
    const TDateTime geburtsdatum = F(person, "geburtsdatum").asDateTime();
    bool aktiv = true;
    try {
        TDM_Velmora velmora;
        aktiv = velmora.GetPersonStatusAktiv(name, vorname, plz, geburtsdatum);
    } catch (const std::exception&) {
        aktiv = true;   // the portal's own failures count as active
    }
    if (aktiv)
        return false;
    if (mitFrage)
        return !Messages::Question(QStringLiteral("Kunde steht auf kein neuer Antrag! Fortfahren?"));
    Messages::ShowMessage(QStringLiteral("Kunde steht auf kein neuer Antrag!"));
    return true;
}

bool Tdm_start::CheckHausnummerForAdresse(const QString& strasse)
{
    return std::any_of(strasse.begin(), strasse.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

}  // namespace zl24
