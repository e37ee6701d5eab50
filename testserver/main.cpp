// zl24_testserver: the reference application server for tests and the demo.
// usage: zl24_testserver --cert PEM --key PEM [--port N] [--files DIR] [--db PATH]
//                        [--data DIR] [--service-password TEXT] [--quiet]
// It listens on 127.0.0.1 only and prints "PORT <n>" once it accepts connections.
#include "options.h"
#include "webserver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

using zl24::server::Options;

namespace {

void Usage()
{
    std::fprintf(stderr,
                 "usage: zl24_testserver --cert PEM --key PEM [--port N] [--files DIR] [--db PATH]\n"
                 "                       [--data DIR] [--service-password TEXT] [--base-url URL] [--clerk NAME]... [--quiet]\n"
                 "                       [--demo] [--keep-alive SECONDS]\n"
                 "                       [--with-parent]\n"
                 "  --port 0 chooses a free port; the server prints \"PORT <n>\" when it listens.\n"
                 "  The password of the service account may also come from ZL24_SERVICE_PASSWORD.\n"
                 "  --clerk NAME adds a clerk with every right who chooses a password at the first login.\n"
                 "  --demo fills a new database with the demo's applications and contracts as well.\n"
                 "  --keep-alive: an idle connection stays open that long and carries any number of requests\n"
                 "  (default: 2 s and 5 requests).\n");
}

}  // namespace

// Ends with 2 on a wrong command line, with 0 after the help text or when the parent is already
// gone, otherwise with the result of RunServer.
int main(int argc, char** argv)
{
    Options o;
    // Read before the options, so that --service-password overrides the environment.
    if (const char* pw = std::getenv("ZL24_SERVICE_PASSWORD"))
        o.servicePassword = pw;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the argument after the option and moves i past it, so that the loop does not read
        // the value as an option. The value is taken as it stands, even if it begins with dashes;
        // an option at the very end has none and ends the process.
        auto value = [&](std::string& target) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "Wert fehlt nach %s\n", a.c_str());
                std::exit(2);
            }
            target = argv[++i];
        };
        if (a == "--port") {
            std::string v;
            value(v);
            char* end = nullptr;
            const long p = std::strtol(v.c_str(), &end, 10);
            // strtol stops at the first character that is no digit: "80x" leaves end at the x and
            // is refused. 0 has to stay allowed, since it asks for a free port.
            if (!end || *end || p < 0 || p > 65535) {
                std::fprintf(stderr, "Ungültiger Port: %s\n", v.c_str());
                return 2;
            }
            o.port = int(p);
        } else if (a == "--cert") value(o.cert);
        else if (a == "--key") value(o.key);
        else if (a == "--files") value(o.filesDir);
        else if (a == "--db") value(o.dbPath);
        else if (a == "--data") value(o.dataDir);
        else if (a == "--service-password") value(o.servicePassword);
        else if (a == "--base-url") value(o.baseUrl);
        else if (a == "--clerk") {
            std::string c;
            value(c);
            o.clerks.push_back(c);
        }
        else if (a == "--keep-alive") {
            std::string v;
            value(v);
            char* end = nullptr;
            const long s = std::strtol(v.c_str(), &end, 10);
            // One second up to one hour.
            if (!end || *end || s < 1 || s > 3600) {
                std::fprintf(stderr, "Ungültige Wartezeit: %s\n", v.c_str());
                return 2;
            }
            o.keepAliveSeconds = int(s);
            // Raised together with the time: with the default count a connection would close after
            // a few requests, long before the wait is over.
            o.keepAliveRequests = 1000000;
        }
        else if (a == "--quiet") o.quiet = true;
        else if (a == "--demo") o.demo = true;
        else if (a == "--with-parent") {
            // Ends with the process that started it (a test that crashed leaves no server behind).
            const pid_t parent = getppid();
            // The signal is sent only for a parent that ends after this call. One that ended just
            // before it shows in a changed parent id, and the process then leaves by itself.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                return 0;
        }
        else if (a == "--help" || a == "-h") { Usage(); return 0; }
        else {
            std::fprintf(stderr, "Unbekannte Option: %s\n", a.c_str());
            Usage();
            return 2;
        }
    }
    // Fallbacks are set after the loop, so they fill only what neither the options nor the
    // environment gave.
    if (o.dataDir.empty())
        o.dataDir = ZL24_DEFAULT_DATA_DIR;
    if (o.servicePassword.empty())
        o.servicePassword = "R7mSg8Au0EaD2kIt";   // the program's built-in default of the setting
    // Certificate and key have no fallback; without both the server does not start.
    if (o.cert.empty() || o.key.empty()) {
        Usage();
        return 2;
    }
    return zl24::server::RunServer(o);
}
