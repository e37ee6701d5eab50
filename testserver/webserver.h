#pragma once
#include "options.h"

namespace zl24::server {

// Sets up the HTTPS server, binds it to 127.0.0.1, prints "PORT <n>" and serves until
// the process ends. Returns the exit code.
int RunServer(const Options& options);

}  // namespace zl24::server
