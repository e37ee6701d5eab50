// The HTTPS side of the reference server: TLS, the file area, the test endpoints and
// the routing of the server methods.
#include "webserver.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <filesystem>
#include <iostream>
#include <string>

namespace zl24::server {

namespace {

bool IsLoopback(const std::string& addr)
{
    return addr.rfind("127.", 0) == 0 || addr == "::1" || addr.rfind("::ffff:127.", 0) == 0;
}

void SetText(httplib::Response& res, int status, const std::string& text)
{
    res.status = status;
    res.set_content(text, "text/plain; charset=utf-8");
}

std::string JsonEscape(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
    }
    return out;
}

// Endpoints for tests only: fixed status codes, a redirect, an echo of the request.
void AddTestEndpoints(httplib::Server& svr)
{
    svr.Get(R"(/test/status/(\d{3}))", [](const httplib::Request& req, httplib::Response& res) {
        const int status = std::stoi(req.matches[1]);
        SetText(res, status, "Status " + std::to_string(status));
    });
    // Redirects to a path on this server: /test/redirect?to=/files/a.txt
    svr.Get("/test/redirect", [](const httplib::Request& req, httplib::Response& res) {
        const std::string to = req.get_param_value("to");
        if (to.empty() || to[0] != '/' || to.rfind("//", 0) == 0) {
            SetText(res, 400, "Ungültiges Weiterleitungsziel");
            return;
        }
        res.set_redirect(to, 302);
    });
    auto echo = [](const httplib::Request& req, httplib::Response& res) {
        std::string json = "{\"method\":\"" + JsonEscape(req.method) + "\",\"path\":\"" + JsonEscape(req.path) +
                           "\",\"body\":\"" + JsonEscape(req.body) + "\",\"headers\":{";
        bool first = true;
        for (const auto& [k, v] : req.headers) {
            std::string lower = k;
            for (auto& ch : lower) ch = char(std::tolower((unsigned char)ch));
            if (lower == "remote_addr" || lower == "remote_port" || lower == "local_addr" || lower == "local_port")
                continue;
            if (!first) json += ",";
            first = false;
            json += "\"" + JsonEscape(lower) + "\":\"" + JsonEscape(v) + "\"";
        }
        json += "}}";
        res.set_content(json, "application/json");
    };
    svr.Get("/test/echo", echo);
    svr.Post("/test/echo", echo);
    svr.Put("/test/echo", echo);
    // Answers after the given number of milliseconds (at most 10 s).
    svr.Get(R"(/test/delay/(\d{1,5}))", [](const httplib::Request& req, httplib::Response& res) {
        const int ms = std::min(std::stoi(req.matches[1]), 10000);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        SetText(res, 200, "spät");
    });
    // A body of n bytes, for progress and size tests.
    svr.Get(R"(/test/bytes/(\d{1,9}))", [](const httplib::Request& req, httplib::Response& res) {
        const size_t n = std::stoul(req.matches[1]);
        std::string body(n, 'x');
        res.set_content(body, "application/octet-stream");
    });
}

}  // namespace

int RunServer(const Options& o)
{
    httplib::SSLServer svr(o.cert.c_str(), o.key.c_str());
    if (!svr.is_valid()) {
        std::fprintf(stderr, "Zertifikat oder Schlüssel kann nicht geladen werden: %s / %s\n", o.cert.c_str(),
                     o.key.c_str());
        return 1;
    }
    svr.set_payload_max_length(256u * 1024u * 1024u);
    svr.set_tcp_nodelay(true);

    // Everything under /test/ exists for tests and answers only to this machine.
    svr.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        if (req.path.rfind("/test/", 0) == 0 && !IsLoopback(req.remote_addr)) {
            SetText(res, 403, "Nicht erlaubt");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    svr.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        std::string text = "Interner Fehler";
        try {
            if (ep) std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            text += std::string(": ") + e.what();
        } catch (...) {
        }
        res.status = 500;
        res.set_content("{\"error\":\"" + JsonEscape(text) + "\"}", "application/json");
    });

    if (!o.filesDir.empty()) {
        std::filesystem::create_directories(o.filesDir);
        if (!svr.set_mount_point("/files", o.filesDir)) {
            std::fprintf(stderr, "Ordner kann nicht bereitgestellt werden: %s\n", o.filesDir.c_str());
            return 1;
        }
    }
    AddTestEndpoints(svr);

    int port = o.port;
    if (port == 0) {
        port = svr.bind_to_any_port("127.0.0.1");
        if (port < 0) {
            std::fprintf(stderr, "Kein freier Port auf 127.0.0.1\n");
            return 1;
        }
    } else if (!svr.bind_to_port("127.0.0.1", port)) {
        std::fprintf(stderr, "Port %d auf 127.0.0.1 ist nicht verfügbar\n", port);
        return 1;
    }
    std::printf("PORT %d\n", port);
    std::fflush(stdout);
    return svr.listen_after_bind() ? 0 : 1;
}

}  // namespace zl24::server
