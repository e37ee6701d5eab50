#pragma once
// Command-line options of the reference application server.
#include <string>
#include <vector>

namespace zl24::server {

struct Options {
    int port = 4443;             // 0: any free port; the chosen one is printed as "PORT <n>"
    std::string cert;            // PEM certificate of the server
    std::string key;             // PEM private key of the server
    std::string filesDir;        // served as /files/...
    std::string dbPath;          // SQLite file; made and filled with the demo data when missing
    std::string dataDir;         // demo data (readable files) for a new database
    std::string servicePassword; // password of the service account "Antragsteller"
    std::string baseUrl;         // address by which clients reach this server (for document links)
    std::vector<std::string> clerks;   // clerks to create (all rights, password chosen at first login)
    int keepAliveSeconds = 2;    // how long an idle connection stays open between requests
    int keepAliveRequests = 5;   // how many requests one connection carries
    bool demo = false;           // a new database also gets the demo's applications and contracts
    bool quiet = false;
};

}  // namespace zl24::server
