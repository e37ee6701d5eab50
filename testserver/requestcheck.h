#pragma once
// Checks of a request's arguments that need no database: made while the request is
// decoded, before the server's lock is taken, so that a hostile request (a value of
// hundreds of megabytes, a number beyond its column, a value of the wrong kind) costs no
// other clerk a wait.
#include "demodata.h"

#include "platform/rest/methodtable.h"

#include <QHash>
#include <QJsonArray>
#include <QString>
#include <functional>

namespace zl24::server {

// The field list of a stored record kind ("RN24_Antrag", ...); nullptr when unknown.
using FieldListLookup = std::function<const FieldList*(const QString& name)>;

// The German reason why the arguments cannot be taken, or an empty text when they can:
// the records of SendAntrag and SaveAntrag member by member against the product's field
// lists, and the texts other methods store against the column they go into.
QString CheckArguments(const wire::MethodDesc& method, const QJsonArray& inputs, const FieldListLookup& fields);

}  // namespace zl24::server
