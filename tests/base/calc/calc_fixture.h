/*
 * Gives the calculation tests a single-row table in memory that takes the place of a real
 * application record. A test calls MakeAntrag once to define the fields and create the row, then
 * Put before each case to fill that row, and hands the table to the calculation. Put posts what it
 * sets, so a calculation starts from a saved row and any edit left open afterwards is its own.
 * DateText turns results into text that keeps null, zero and real dates apart.
 */
#pragma once
// An application record with the fields the shared contract calculations read and
// write, some of them in another case than the calculations name them.
#include "platform/data/memtable.h"
#include "platform/format/datetime.h"

#include <QVariant>

#include <gtest/gtest.h>

namespace zl24::test {

inline TDateTime D(int y, int m, int d) { return EncodeDate(y, m, d); }

inline QString DateText(TDateTime dt)
{
    // Zero is a value of its own here, not a missing one; as a formatted date it would look like a
    // real day.
    if (dt == 0)
        return QStringLiteral("<0>");
    // Printed down to the millisecond, so that a stray time of day in a calculated date shows up
    // in a comparison.
    return ToQDateTime(dt).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss.zzz"));
}

inline QString DateText(const Field& f)
{
    // Null is tested before the value is read, which keeps an empty field distinct from one that
    // holds 0.
    return f.isNull() ? QStringLiteral("<null>") : DateText(f.asDateTime());
}

// Opens the table with the fields and one posted, empty row.
inline void MakeAntrag(MemTable& t)
{
    const auto I = FieldType::Int32;
    const auto I16 = FieldType::Int16;
    const auto Fl = FieldType::Float;
    const auto Dt = FieldType::DateTime;
    t.setFieldDefs({{QStringLiteral("Zahlweise"), I},
                    {QStringLiteral("vertragsbeginn"), Dt},
                    {QStringLiteral("vertragsende"), Dt},
                    {QStringLiteral("VertragsendeManuell"), Dt},
                    {QStringLiteral("HauptfaelligkeitManuell"), Dt},
                    {QStringLiteral("Hauptfaelligkeit"), Dt},
                    {QStringLiteral("NaechsteFaelligkeit"), Dt},
                    {QStringLiteral("Erstbeitragbis"), Dt},
                    {QStringLiteral("ErstbeitragBisManualChanged"), FieldType::Bool},
                    {QStringLiteral("IstStornierung"), I16},
                    {QStringLiteral("Ausfertigungsgrund"), I},
                    {QStringLiteral("AenderungAb"), Dt},
                    {QStringLiteral("Eingangsdatum"), Dt},
                    {QStringLiteral("UeberweisungBis"), Dt},
                    {QStringLiteral("UeberweisungBisTage"), I},
                    {QStringLiteral("Erstbeitrag"), Fl},
                    {QStringLiteral("ErstbeitragManuell"), Fl},
                    {QStringLiteral("Guthaben"), Fl},
                    {QStringLiteral("AusfertigungGebuehr"), Fl},
                    {QStringLiteral("SonstigeGebuehren"), Fl},
                    {QStringLiteral("BezahlterBeitragszeitrum_Von"), Dt},
                    {QStringLiteral("BezahlterBeitragszeitrum_Bis"), Dt},
                    {QStringLiteral("BezahlterBeitragszeitrum_AenderungZum"), Dt},
                    {QStringLiteral("BezahlterBeitrag"), Fl},
                    {QStringLiteral("BezahlterBeitrag_Guthaben"), Fl},
                    {QStringLiteral("BezahlterBeitrag_Aenderung_Beitrag"), Fl},
                    {QStringLiteral("BezahlterBeitrag_Aenderung_Gebuehren"), Fl},
                    {QStringLiteral("BezahlterBeitrag_Aenderung_Gesamtbeitrag"), Fl},
                    {QStringLiteral("BezahlterBeitrag_Einzahlung_Beitrag"), Fl},
                    {QStringLiteral("BezahlterBeitrag_Einzahlung_Gebuehren"), Fl},
                    {QStringLiteral("BezahlterBeitrag_Einzahlung_Guthaben"), Fl}});
    t.open();
    // The new row gets no values, so its fields start out empty; it is also the row that Put edits
    // later.
    t.append();
    t.post();
}

// Sets fields and posts; a null QVariant clears the field.
inline void Put(MemTable& t, std::initializer_list<std::pair<const char*, QVariant>> values)
{
    // The row was posted by MakeAntrag or an earlier Put, so it has to be back in edit mode before
    // a field is set.
    EnsureEditing(t);
    // Fields that are not listed keep what an earlier call gave them; a test that reuses the row
    // must name every field it depends on.
    for (const auto& [name, value] : values)
        t.fieldByName(QLatin1String(name)).setValue(value);
    t.post();
}

inline QVariant Dv(int y, int m, int d) { return QVariant(EncodeDate(y, m, d)); }

}  // namespace zl24::test
