// The HTTPS side of the reference server: TLS, the file area, the test endpoints and
// the routing of the server methods.
#include "webserver.h"

#include "appserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <httplib.h>
#include <malloc.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <poll.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cstdio>
#include <thread>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace zl24::server {

namespace {

constexpr size_t kWorkers = 64;
constexpr time_t kReadTimeoutSeconds = 3;        // silence within a request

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

// The address and port of a socket's end as text ("127.0.0.1", 443); false when unknown.
bool EndOf(const sockaddr_storage& a, std::string& addr, int& port)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(a);
        inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
        port = ntohs(in.sin_port);
    } else if (a.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(a);
        inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
        port = ntohs(in6.sin6_port);
    } else {
        return false;
    }
    addr = text;
    return true;
}

// The socket of the request's connection: the one of this process with the request's two
// ends; -1 when none is found.
int SocketOf(const httplib::Request& req)
{
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return -1;
    int found = -1;
    while (const dirent* e = readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        if (!end || *end || fd < 0 || fd == dirfd(dir))
            continue;
        sockaddr_storage local{}, peer{};
        socklen_t localSize = sizeof local, peerSize = sizeof peer;
        if (getsockname(int(fd), reinterpret_cast<sockaddr*>(&local), &localSize) != 0
            || getpeername(int(fd), reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0)
            continue;
        std::string localAddr, peerAddr;
        int localPort = 0, peerPort = 0;
        if (EndOf(local, localAddr, localPort) && EndOf(peer, peerAddr, peerPort) && localPort == req.local_port
            && peerPort == req.remote_port && peerAddr == req.remote_addr) {
            found = int(fd);
            break;
        }
    }
    closedir(dir);
    return found;
}

// Ends the connection of the request at once, before anything of its answer is sent: the
// client sees the connection end without a byte (a fault for tests). What the server then
// still writes goes nowhere; the worker ends the connection.
void CloseConnectionOf(const httplib::Request& req)
{
    if (const int fd = SocketOf(req); fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

// Keys released for held answers (see /test/hold).
struct Releases {
    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::string> keys;
};

Releases& HeldAnswers()
{
    static Releases r;
    return r;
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
    // The server's memory (kB from /proc/self/status): peak and current resident set;
    // DELETE starts the peak anew from the current figure.
    svr.Get("/test/memory", [](const httplib::Request&, httplib::Response& res) {
        QFile f(QStringLiteral("/proc/self/status"));
        QJsonObject o;
        if (f.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : f.readAll().split('\n'))
                for (const char* key : {"VmHWM", "VmRSS"})
                    if (line.startsWith(QByteArray(key) + ':'))
                        o.insert(QLatin1String(key), line.mid(qsizetype(std::strlen(key)) + 1).trimmed().split(' ').value(0).toLongLong());
        }
        res.set_content(QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(), "application/json");
    });
    svr.Delete("/test/memory", [](const httplib::Request&, httplib::Response& res) {
        QFile f(QStringLiteral("/proc/self/clear_refs"));
        const bool ok = f.open(QIODevice::WriteOnly) && f.write("5") == 1;
        SetText(res, ok ? 200 : 500, ok ? "ok" : "nicht möglich");
    });
    // Answers held for tests that must act while a call waits, without waiting for any
    // length of time. GET /test/hold/<key> answers "frei" once GET /test/release/<key>
    // has come (before or during the wait), or "zu spät" after 30 s.
    svr.Get(R"(/test/hold/(\w{1,40}))", [](const httplib::Request& req, httplib::Response& res) {
        const std::string key = req.matches[1];
        Releases& r = HeldAnswers();
        std::unique_lock lock(r.mutex);
        const bool released =
            r.changed.wait_for(lock, std::chrono::seconds(30), [&] { return r.keys.count(key) > 0; });
        r.keys.erase(key);
        SetText(res, 200, released ? "frei" : "zu spät");
    });
    svr.Get(R"(/test/release/(\w{1,40}))", [](const httplib::Request& req, httplib::Response& res) {
        Releases& r = HeldAnswers();
        {
            std::lock_guard lock(r.mutex);
            r.keys.insert(req.matches[1]);
        }
        r.changed.notify_all();
        SetText(res, 200, "ok");
    });
    // GET /test/held/<n>: announces 2n bytes, sends n of them and then waits for the
    // client to end the connection; a client still there after 30 s gets the rest.
    svr.Get(R"(/test/held/(\d{1,8}))", [](const httplib::Request& req, httplib::Response& res) {
        const size_t n = std::stoul(req.matches[1]);
        const int fd = SocketOf(req);
        res.set_content_provider(2 * n, "application/octet-stream",
                                 [n, fd](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset == n) {
                                         pollfd p{fd, POLLIN | POLLRDHUP, 0};
                                         if (fd < 0 || ::poll(&p, 1, 30000) != 0)
                                             return false;   // the client has gone
                                     }
                                     const size_t end = offset < n ? n : 2 * n;
                                     const std::string piece(std::min<size_t>(16 * 1024, end - offset), 'x');
                                     return sink.write(piece.data(), piece.size());
                                 });
    });
    // A body of n bytes, for progress and size tests.
    svr.Get(R"(/test/bytes/(\d{1,9}))", [](const httplib::Request& req, httplib::Response& res) {
        const size_t n = std::stoul(req.matches[1]);
        std::string body(n, 'x');
        res.set_content(body, "application/octet-stream");
    });
}

// The update check's answers: GET /files/zl24_update/updatechecker.php?mode=<mode> sends
// the text of zl24_update/updatechecker/<mode>.txt of the file area (mode: letters only).
// The first request of a mode after the server started is answered from
// zl24_update/updatechecker/start/<mode>.txt when that file exists: the program's own
// check at start can so get another answer than a later "Update suchen".
void AddUpdateChecker(httplib::Server& svr, const std::string& filesDir)
{
    struct Asked {
        std::mutex mutex;
        std::set<std::string> modes;
    };
    auto asked = std::make_shared<Asked>();
    svr.Get("/files/zl24_update/updatechecker.php", [filesDir, asked](const httplib::Request& req, httplib::Response& res) {
        const std::string mode = req.get_param_value("mode");
        const bool plain = !mode.empty() && mode.size() <= 64 &&
                           std::all_of(mode.begin(), mode.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
        const QDir checker(QDir(QString::fromStdString(filesDir)).filePath(QStringLiteral("zl24_update/updatechecker")));
        const QString name = QString::fromStdString(mode) + QStringLiteral(".txt");
        bool first = false;
        if (plain) {
            std::lock_guard<std::mutex> lock(asked->mutex);
            first = asked->modes.insert(mode).second;
        }
        QFile f(checker.filePath(name));
        if (first && QFileInfo::exists(checker.filePath(QStringLiteral("start/") + name)))
            f.setFileName(checker.filePath(QStringLiteral("start/") + name));
        if (!plain || !f.open(QIODevice::ReadOnly)) {
            SetText(res, 404, "Unbekannter Modus");
            return;
        }
        SetText(res, 200, f.readAll().toStdString());
    });
}

// The file area: GET /files/<path> sends a regular file whose real path (links resolved)
// lies inside the area; anything else (a folder, a device, a link that leads out of the
// area, such as to the server's own database) is not found.
std::string ContentType(const QString& path)
{
    static const QHash<QString, const char*> types{
        {QStringLiteral("pdf"), "application/pdf"},   {QStringLiteral("txt"), "text/plain; charset=utf-8"},
        {QStringLiteral("html"), "text/html"},        {QStringLiteral("htm"), "text/html"},
        {QStringLiteral("xml"), "application/xml"},   {QStringLiteral("json"), "application/json"},
        {QStringLiteral("csv"), "text/csv"},          {QStringLiteral("png"), "image/png"},
        {QStringLiteral("jpg"), "image/jpeg"},        {QStringLiteral("jpeg"), "image/jpeg"},
        {QStringLiteral("zip"), "application/zip"}};
    return types.value(QFileInfo(path).suffix().toLower(), "application/octet-stream");
}

void AddFileArea(httplib::Server& svr, const std::string& filesDir)
{
    const QString root = QFileInfo(QString::fromStdString(filesDir)).canonicalFilePath();
    svr.Get(R"(/files/([\s\S]*))", [root](const httplib::Request& req, httplib::Response& res) {
        const QString wanted = QDir(root).filePath(QString::fromStdString(req.matches[1]));
        const QString real = QFileInfo(wanted).canonicalFilePath();   // empty when it does not exist
        const bool inside = !real.isEmpty() && real.startsWith(root + u'/');
        std::error_code ec;
        QFile f(real);
        if (!inside || !std::filesystem::is_regular_file(real.toStdString(), ec) || !f.open(QIODevice::ReadOnly)) {
            SetText(res, 404, "Nicht gefunden");
            return;
        }
        res.set_content(f.readAll().toStdString(), ContentType(real));
    });
}

QByteArray Header(const httplib::Request& req, const char* name)
{
    return QByteArray::fromStdString(req.get_header_value(name));
}

void Send(httplib::Response& res, const HttpAnswer& a)
{
    res.status = a.status;
    std::string type = "application/json; charset=utf-8";
    for (const auto& h : a.headers) {
        if (h.first.compare("Content-Type", Qt::CaseInsensitive) == 0)
            type = h.second.toStdString();
        else
            res.set_header(h.first.toStdString(), h.second.toStdString());
    }
    if (a.dropConnection) {
        // Announce an answer and close the connection before any of it is sent.
        res.set_content_provider(1024, type, [](size_t, size_t, httplib::DataSink&) { return false; });
        return;
    }
    if (a.moreBody.isEmpty()) {
        res.set_content(a.body.toStdString(), type);
        return;
    }
    // A large answer goes out from its parts as they are (they share their buffers).
    QByteArrayList parts = a.moreBody;
    parts.prepend(a.body);
    size_t total = 0;
    for (const QByteArray& p : parts)
        total += size_t(p.size());
    res.set_content_provider(total, type, [parts](size_t offset, size_t length, httplib::DataSink& sink) {
        size_t start = 0;
        for (const QByteArray& p : parts) {
            const size_t size = size_t(p.size());
            if (offset < start + size) {
                const size_t from = offset - start;
                return sink.write(p.constData() + from, std::min(length, size - from));
            }
            start += size;
        }
        return false;
    });
}

void SendJson(httplib::Response& res, const QJsonValue& v, int status = 200)
{
    res.status = status;
    const QByteArray body = v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                                        : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
    res.set_content(body.toStdString(), "application/json; charset=utf-8");
}

void AddApplicationRoutes(httplib::Server& svr, AppServer& app)
{
    auto method = [&app](const httplib::Request& req, httplib::Response& res) {
        const HttpAnswer a = app.handle(QByteArray::fromStdString(req.method), QByteArray::fromStdString(req.target),
                                        QByteArray::fromStdString(req.body), Header(req, "Authorization"),
                                        Header(req, "Pragma"));
        if (a.closeSilently)
            CloseConnectionOf(req);
        Send(res, a);
    };
    // The route sees the decoded path: an argument may hold line breaks, which "." does not match.
    svr.Get(R"(/quintara/rest/[\s\S]*)", method);
    svr.Post(R"(/quintara/rest/[\s\S]*)", method);
    svr.Put(R"(/quintara/rest/[\s\S]*)", method);
    svr.Delete(R"(/quintara/rest/.*)", method);

    // Call log: GET /test/calls[?method=Name]; DELETE /test/calls empties it.
    svr.Get("/test/calls", [&app](const httplib::Request& req, httplib::Response& res) {
        SendJson(res, app.calls(QString::fromStdString(req.get_param_value("method"))));
    });
    svr.Delete("/test/calls", [&app](const httplib::Request&, httplib::Response& res) {
        app.clearCalls();
        SendJson(res, QJsonObject{{QStringLiteral("ok"), true}});
    });
    // Fault injection: POST /test/faults {"method":..., "nth":n,
    // "action":"error|false|drop|dropanswer|lostanswer|answer", "text":...}
    // ("answer": text is the JSON array sent back as the result instead of running the method)
    // (n counts the method's calls from now on, 1 = the next); DELETE /test/faults removes all.
    svr.Post("/test/faults", [&app](const httplib::Request& req, httplib::Response& res) {
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
        try {
            app.addFault(o.value(QStringLiteral("method")).toString(), o.value(QStringLiteral("nth")).toInt(1),
                         o.value(QStringLiteral("action")).toString(), o.value(QStringLiteral("text")).toString());
            SendJson(res, QJsonObject{{QStringLiteral("ok"), true}});
        } catch (const std::exception& e) {
            SendJson(res, QJsonObject{{QStringLiteral("error"), QString::fromUtf8(e.what())}}, 400);
        }
    });
    svr.Delete("/test/faults", [&app](const httplib::Request&, httplib::Response& res) {
        app.clearFaults();
        SendJson(res, QJsonObject{{QStringLiteral("ok"), true}});
    });
    // Clerks: POST /test/clerks {"Benutzername":..., "Passwort" or "PasswortHash":..., "rights":[...], ...}
    svr.Post("/test/clerks", [&app](const httplib::Request& req, httplib::Response& res) {
        try {
            app.putClerk(QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object());
            SendJson(res, QJsonObject{{QStringLiteral("ok"), true}});
        } catch (const std::exception& e) {
            SendJson(res, QJsonObject{{QStringLiteral("error"), QString::fromUtf8(e.what())}}, 400);
        }
    });
}

// A one-page PDF that shows a title (stand-in documents of the file area).
QByteArray MinimalPdf(const QString& title)
{
    QByteArray text = title.toLatin1();
    text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)");
    const QByteArray stream = "BT /F1 18 Tf 72 770 Td (" + text + ") Tj ET";
    QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Length " + QByteArray::number(stream.size()) + " >>\nstream\n" + stream + "\nendstream"};
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype off : offsets)
        pdf += QByteArray::number(off).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// Copies the files of the demo data folder's files/ into the file area where missing.
void CopyMissing(const QString& from, const QString& to)
{
    const QDir src(from);
    for (const QFileInfo& fi : src.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString target = QDir(to).filePath(fi.fileName());
        if (fi.isDir()) {
            CopyMissing(fi.filePath(), target);
        } else if (!QFileInfo::exists(target)) {
            QDir().mkpath(to);
            QFile::copy(fi.filePath(), target);
        }
    }
}

// The documents of the demo data, the folders the parameters name, and a stand-in for
// every other document they address in the file area, so that the demo finds what the
// parameters promise.
void PrepareFileArea(AppServer& app)
{
    CopyMissing(QDir(QString::fromStdString(app.options().dataDir)).filePath(QStringLiteral("files")), app.filesDir());
    const Rows params = app.db().query(QStringLiteral("SELECT Parameter, Wert FROM Parameter"));
    const QString urlPrefix = QStringLiteral("{FILES_URL}/");
    for (const auto& row : params.rows) {
        const QString name = row[0].toString();
        const QString raw = row[1].toString();
        if (name.startsWith(QLatin1String("PFAD_")) && raw.startsWith(QLatin1String("{FILES_DIR}"))) {
            QDir().mkpath(ResolvePlaceholders(raw, app));
        } else if (raw.startsWith(urlPrefix)) {
            const QString rel = raw.mid(urlPrefix.size());
            if (rel.contains(QLatin1String("..")))
                continue;
            const QString path = QDir(app.filesDir()).filePath(rel);
            if (QFileInfo::exists(path))
                continue;
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile f(path);
            if (f.open(QIODevice::WriteOnly))
                f.write(MinimalPdf(QFileInfo(path).completeBaseName()));
        }
    }
}

}  // namespace

int RunServer(const Options& o)
{
    // Memory: many workers would each keep an allocation arena of their own with what
    // their large answers freed; a few shared arenas reuse it. Blocks from 256 KB on (the
    // parts of a list answer) come straight from the system and go back to it when freed.
    mallopt(M_ARENA_MAX, 4);
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);

    httplib::SSLServer svr(o.cert.c_str(), o.key.c_str());
    if (!svr.is_valid()) {
        std::fprintf(stderr, "Zertifikat oder Schlüssel kann nicht geladen werden: %s / %s\n", o.cert.c_str(),
                     o.key.c_str());
        return 1;
    }
    svr.set_payload_max_length(256u * 1024u * 1024u);
    svr.set_tcp_nodelay(true);
    // A worker serves one connection until it closes, so clients that hold connections
    // open (slow headers, idle keep-alive) each hold a worker: many workers, short waits.
    svr.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    svr.set_read_timeout(kReadTimeoutSeconds);
    svr.set_keep_alive_timeout(o.keepAliveSeconds);
    svr.set_keep_alive_max_count(size_t(o.keepAliveRequests));
    // A write to a connection the client (or a fault) has ended fails with an error; it
    // does not end the server.
    signal(SIGPIPE, SIG_IGN);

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
        if (!std::filesystem::is_directory(o.filesDir)) {
            std::fprintf(stderr, "Ordner kann nicht bereitgestellt werden: %s\n", o.filesDir.c_str());
            return 1;
        }
        AddUpdateChecker(svr, o.filesDir);
        AddFileArea(svr, o.filesDir);
    }
    AddTestEndpoints(svr);

    std::unique_ptr<AppServer> app;
    try {
        app = std::make_unique<AppServer>(o);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Der Server kann nicht starten: %s\n", e.what());
        return 1;
    }
    AddApplicationRoutes(svr, *app);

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
    if (o.baseUrl.empty())
        app->setBaseUrl(QStringLiteral("https://127.0.0.1:%1").arg(port));
    try {
        if (!o.filesDir.empty())
            PrepareFileArea(*app);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Die Dateiablage kann nicht vorbereitet werden: %s\n", e.what());
    }
    // What making the database took (a large demo data set) goes back to the system.
    malloc_trim(0);
    std::printf("PORT %d\n", port);
    std::fflush(stdout);
    return svr.listen_after_bind() ? 0 : 1;
}

}  // namespace zl24::server
