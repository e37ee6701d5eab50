#pragma once
// Reading the JSON records that the program sends (one pair per field, values as
// German texts) and turning stored records back into typed tables.
#include "demodata.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QVariant>

namespace zl24::server {

// The value of a member, the name compared without regard to case; null when missing.
QJsonValue Member(const QJsonObject& o, const QString& name);
// The member as plain text ("" for null; true/false for Booleans).
QString MemberText(const QJsonObject& o, const QString& name);
// The member read as a whole number (as German text or JSON number); an invalid QVariant
// when it is missing, empty or not of that form.
QVariant MemberInt(const QJsonObject& o, const QString& name);

// A member converted to the value a field of that type holds (null when unreadable, as a
// number no 64-bit integer holds or a day number outside the calendar is).
QVariant FieldValueFromJson(const QJsonValue& v, FieldType type);

// The German reason why a value cannot be kept in a field of that type and size (a number
// beyond the field's range or not a whole number, a text longer than the field, a date that
// is none, a record or list where one value belongs); empty when it can. A missing or null
// value fits every field. The reason names the field.
QString ValueRefusal(const FieldDef& field, const QJsonValue& v);

// The columns of a table of the server's database, typed by their declared types.
FieldList TableColumns(Db& db, const QString& table);

// A member that the server keeps in a column of its own (or finds a row by), checked against
// that column and converted to what the column holds: a text in its text form ("" when
// missing), a date in its stored form, an invalid QVariant for a missing or empty number or
// date. A value the column cannot hold is refused, whatever the product: DbRefusal with the
// reason, naming the member as the record spells it.
QVariant StoredMember(const QJsonObject& o, const QString& member, const FieldList& columns, const QString& column);

// One table row per object, typed by the field list (fields missing in an object are null).
std::unique_ptr<MemTable> RecordsToTable(const QString& name, const FieldList& fields, const QList<QJsonObject>& records);

// Text form of a member for comparisons and mail texts.
QString DisplayText(const QJsonValue& v);

}  // namespace zl24::server
