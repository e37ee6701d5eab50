#pragma once
// The parameter descriptions of the application server's methods: name, verb, and the
// ordered parameters with direction and type, the result (if any) last. The client
// prepares its commands from it and the reference server reads its arguments by it,
// so both sides agree on order and types by construction.
#include "platform/rest/wirecodec.h"

#include <QString>
#include <vector>

namespace zl24::wire {

struct ParamDesc {
    const char* name;
    ParamDir dir;
    ParamType type;
};

struct MethodDesc {
    const char* name;
    bool post;                       // POST with the quoted name, else GET
    std::vector<ParamDesc> params;   // in the server's order; the result last (dir Result)

    // "TZL24_ServerMethods.GetAntrag" or "TZL24_ServerMethods.\"SendAntrag\"".
    QString commandText() const;
    bool hasResult() const;
    ParamType resultType() const;    // only when hasResult()
    // Parameters the caller sends (in and in-out), in order.
    std::vector<ParamDesc> inputs() const;
    // Values the answer carries before the result (out and in-out), in order.
    std::vector<ParamDesc> outputs() const;
};

// Every method of the server class.
const std::vector<MethodDesc>& ServerMethods();
// The method of that exact name (case-sensitive); nullptr when unknown.
const MethodDesc* FindServerMethod(const QString& name);

// Whether a call of the method may change anything on the server (store, delete, count,
// lock, send a mail, hand out a number, open or end a session), whatever its verb. Such a
// call goes out at most once. Only the methods known to read are false; any other name,
// an unknown one too, is true.
bool ChangesServer(const QString& methodName);

}  // namespace zl24::wire
