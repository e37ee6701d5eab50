#pragma once
// What the program tells the user about a failed transfer (HTTPS and FTP alike): one
// German sentence for each result of the transfer library. The library's own words are
// English; they go to the program's log only, never into a message.
#include <QString>

namespace zl24 {

// The German sentence for a result code of the transfer library (a CURLcode).
QString TransferResultText(int curlCode);

// Writes what the transfer library said about a failed transfer with host to the
// program's log, with its result code; detail is the library's error text (may be empty).
void LogTransferFailure(const QString& host, int curlCode, const QString& detail);

}  // namespace zl24
