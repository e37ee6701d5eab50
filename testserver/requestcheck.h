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
#include <optional>

namespace zl24::server {

// The field list of a stored record kind ("RN24_Antrag", ...); nullptr when unknown.
using FieldListLookup = std::function<const FieldList*(const QString& name)>;

// The German reason why the arguments cannot be taken, or an empty text when they can:
// the records of SendAntrag and SaveAntrag member by member against the product's field
// lists, the texts other methods store against the column they go into (no NUL in them
// either), and the product of every method that takes one (pModul).
QString CheckArguments(const wire::MethodDesc& method, const QJsonArray& inputs, const FieldListLookup& fields);

// The product a call names, as the request's checks and the methods read it: a JSON whole
// number 0 (RN24), 1 (KX24) or 2 (WD24), or -1 (every product) where the method takes it;
// nothing for any other value, a text such as "1" too.
std::optional<int> ReadModul(const wire::MethodDesc& method, const QJsonValue& v);
// The German reason why a product is refused.
QString ModulRefusal(const wire::MethodDesc& method);

}  // namespace zl24::server
