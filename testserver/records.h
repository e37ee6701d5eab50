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
// The member read as German number, date or Boolean text; an invalid QVariant when
// it is missing, empty or not of that form.
QVariant MemberNumber(const QJsonObject& o, const QString& name);
QVariant MemberInt(const QJsonObject& o, const QString& name);
QVariant MemberDate(const QJsonObject& o, const QString& name);   // stored form (text)

// A member converted to the value a field of that type holds (null when unreadable).
QVariant FieldValueFromJson(const QJsonValue& v, FieldType type);
// One table row per object, typed by the field list (fields missing in an object are null).
std::unique_ptr<MemTable> RecordsToTable(const QString& name, const FieldList& fields, const QList<QJsonObject>& records);

// Text form of a member for comparisons and mail texts.
QString DisplayText(const QJsonValue& v);

}  // namespace zl24::server
