#pragma once
// Creates a new server database from the demo data folder: schema.sql, then one CSV
// file per table in tables/ (";" separated, UTF-8, first line the column names, empty
// field = null, numbers with decimal comma or point, dates yyyy-MM-dd[THH:mm:ss]), and
// with demo set the stored applications and contracts of the demo in demo/ (same form).
// In these files "{HEUTE}" stands for the day the database is made, "{HEUTE+N}" and
// "{HEUTE-N}" for N days after or before it (yyyy-MM-dd); "{HEUTE_DE...}" gives the
// same day as German text (dd.MM.yyyy), as the program's records hold dates (the
// tokens of demodays.h).
#include "db.h"

#include <QHash>
#include <QList>
#include <QString>

namespace zl24::server {

void CreateDatabase(Db& db, const QString& dataDir, bool demo = false);

// Field types of a stored record kind (fields/<name>.csv: Feld;Typ;Laenge).
struct FieldList {
    QList<FieldDef> fields;
    QHash<QString, int> index;   // lower-case name -> position
};
FieldList LoadFieldList(const QString& dataDir, const QString& name);

// Splits a CSV text with ";" separators and double-quote grouping into rows.
QList<QStringList> ParseCsv(const QString& text);

}  // namespace zl24::server
