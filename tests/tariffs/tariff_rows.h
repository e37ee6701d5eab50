#pragma once
// Shared by the tests of the household and liability data modules: dates, rows written
// without events and plain field reads.
#include "platform/data/memtable.h"
#include "platform/format/datetime.h"

#include <QVariantMap>
#include <gtest/gtest.h>

namespace zl24::test {

inline TDateTime Day(int y, int m, int d) { return EncodeDate(y, m, d); }

// Replaces the table's rows by one row of the given values, without events (names in any
// case; the others stay null).
inline void RawRow(MemTable& t, const QVariantMap& values)
{
    QList<QVariant> row;
    QVariantMap lower;
    for (auto it = values.begin(); it != values.end(); ++it)
        lower.insert(it.key().toLower(), it.value());
    int used = 0;
    for (const FieldDef& d : t.fieldDefs()) {
        if (d.kind == FieldKind::Lookup)
            continue;
        const QString key = d.name.toLower();
        if (lower.contains(key)) {
            row << lower.value(key);
            ++used;
        } else {
            row << QVariant();
        }
    }
    ASSERT_EQ(used, values.size()) << "unknown field among the values";
    if (t.state() == TableState::Edit || t.state() == TableState::Insert)
        t.cancel();
    t.emptyTable();
    t.appendRowRaw(row);
    t.first();
}

// Replaces all rows of a lookup by the given ones, unfiltered and without events.
inline void FillRows(MemTable& t, const QList<QList<QVariant>>& rows)
{
    if (!t.active())
        t.open();
    t.setFiltered(false);
    t.emptyTable();
    for (const auto& r : rows)
        t.appendRowRaw(r);
    t.first();
}

// The children of "systemdaten" in the household and liability contract XML, in their order;
// "Abgangsdatum" and "Abgangsgrund" only for a contract that ends.
inline QStringList SystemdatenElemente(bool abgang = false)
{
    QStringList n = QString::fromLatin1(
                        "Sparte Status Abgangsdatum Abgangsgrund mitgliedsnr referenznummer iban bic bank name vorname "
                        "geschlecht titel adresse plz ort email telefon mobil fax antragsart geburtsdatum antragdatum "
                        "antragort antragvmnummer kontoinhaber zahlart vertragsbeginn vertragsende vertragsendemanuell "
                        "AenderungAb zahlweise tarifart gesamtsummejahr gesamtsummehalbjahr gesamtsummevierteljahr "
                        "gesamtsummemonatlich beitragsbefreiungarbeitslosigkeit auftragsnummer guthaben vertragsart "
                        "erstbeitrag bemerkung ausfertigungsgrund folgebeitragab erstbeitragbis ratenzuschlag "
                        "beitragzahlweise steuer bruttozahlweise nettozahlweise erstbeitrag_netto "
                        "erstbeitrag_steuer_grundgefahren_zw erstbeitrag_steuer_glas_fahrrad_zw "
                        "folgebeitrag_steuer_grundgefahren_zw folgebeitrag_steuer_glas_fahrrad_zw steuer_gesamt_zw "
                        "gesamtsummezahlweise ausfertigunggebuehr erstbeitragmanuell vorvernichtzahlung "
                        "ausfertigungsgrundbemerkung sepa_datum jahresbeitragnetto tagderabbuchung vm_nummer_makler "
                        "versandtyp")
                        .split(u' ');
    if (!abgang)
        n.remove(2, 2);
    return n;
}

inline double Val(const MemTable& t, const char* name) { return t.fieldByName(QLatin1String(name)).asFloat(); }
inline QString Txt(const MemTable& t, const char* name) { return t.fieldByName(QLatin1String(name)).asString(); }

}  // namespace zl24::test
