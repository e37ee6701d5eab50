// HTTPS requests on libcurl's multi interface. The transfer runs on a thread of its own,
// so that it goes on whatever the user interface does meanwhile: a message box opened
// while the caller waits, a click, a queued call. The caller waits for it without
// handling user input; painting, timers and queued calls go on.
#include "platform/net/httpclient.h"
#include "platform/system/inputgate.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QUrl>

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace zl24 {

// ---------------------------------------------------------------------------------
NetError::NetError(const QString& message, int status, QByteArray body)
    : std::runtime_error(message.toStdString()), m_status(status), m_body(std::move(body))
{
}

QString NetError::message() const { return QString::fromUtf8(what()); }

QByteArray HttpResponse::header(const QByteArray& lowerName) const
{
    const QByteArray wanted = lowerName.toLower();
    for (const auto& h : headers)
        if (h.first == wanted)
            return h.second;
    return {};
}

// ---------------------------------------------------------------------------------
namespace {

// The two settings of this unit; everything else lives in the request.
QString& CaFileSetting()
{
    static QString path;
    return path;
}

std::function<void()>& PumpSetting()
{
    static std::function<void()> pump;
    return pump;
}

void EnsureCurlInitialised()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Every answer is held in memory, and a few bytes of gzip can unpack to gigabytes, so
// the (unpacked) body is bounded, compressed or not. The largest real answer, a dataset
// list of 100,000 rows with 30 columns, is about 72 MB.
constexpr qint64 kMaxUnpackedBody = qint64(512) << 20;

struct Transfer {
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray reason;                         // reason phrase of the last status line
    const HttpRequest* request = nullptr;
    QByteArray caFile;
    bool abortedByCaller = false;
    bool compressed = false;                   // the last answer has a content encoding
    qint64 declaredLength = -1;                // its Content-Length, -1 when not given
    bool tooLarge = false;
    bool outOfMemory = false;                  // the answer did not fit into memory
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // Shared between the transfer thread and the waiting caller.
    std::atomic<qint64> received{0};
    std::atomic<qint64> total{0};
    std::atomic<bool> abort{false};            // the caller's progress callback said stop
};

size_t WriteBodyUnguarded(char* data, size_t size, size_t count, Transfer* t)
{
    const qsizetype n = qsizetype(size * count);
    // A plain answer that announces more is refused before its first bytes are kept.
    const bool announcedTooLarge = !t->compressed && t->declaredLength > kMaxUnpackedBody;
    if (announcedTooLarge || t->body.size() + n > kMaxUnpackedBody) {
        t->tooLarge = true;
        return 0;   // ends the transfer with a write error
    }
    // The body grows by doubling, but never past the bound: left to itself the array
    // would reserve the next power of two, twice the bound, just before it is reached.
    const qsizetype needed = t->body.size() + n;
    if (needed > t->body.capacity()) {
        const qsizetype doubled = std::max<qsizetype>(2 * t->body.capacity(), 64 * 1024);
        t->body.reserve(std::min<qsizetype>(std::max(doubled, needed), kMaxUnpackedBody));
    }
    t->body.append(data, n);
    return size * count;
}

// Nothing may be thrown through the transfer library's C frames: a failed allocation
// ends the transfer with a write error and is told as such afterwards.
size_t WriteBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    try {
        return WriteBodyUnguarded(data, size, count, t);
    } catch (...) {
        t->outOfMemory = true;
        return 0;
    }
}

size_t WriteHeaderUnguarded(char* data, size_t size, size_t count, Transfer* t)
{
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    if (line.startsWith("HTTP/")) {
        // A new response begins (after a redirect or an interim answer): only the last counts.
        t->headers.clear();
        t->compressed = false;
        t->declaredLength = -1;
        const qsizetype first = line.indexOf(' ');
        const qsizetype second = first < 0 ? -1 : line.indexOf(' ', first + 1);
        t->reason = second < 0 ? QByteArray() : line.mid(second + 1).trimmed();
        return size * count;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon > 0) {
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-encoding" && !value.isEmpty() && value.compare("identity", Qt::CaseInsensitive) != 0)
            t->compressed = true;
        if (name == "content-length") {
            bool ok = false;
            const qint64 length = value.toLongLong(&ok);
            t->declaredLength = ok ? length : -1;
        }
        t->headers.append({name, value});
    }
    return size * count;
}

size_t WriteHeader(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    try {
        return WriteHeaderUnguarded(data, size, count, t);
    } catch (...) {
        t->outOfMemory = true;
        return 0;
    }
}

// One transfer between its thread and the caller who waits for it. The transfer thread
// reports progress and its end; the caller takes them on its own thread, where the
// request's progress callback runs and may ask to stop.
class TransferRun {
public:
    TransferRun(Transfer& t, const HttpRequest& request) : m_t(t), m_request(request) {}

    // --- on the transfer thread
    bool Progressed(qint64 now, qint64 total)
    {
        const bool changed = (m_t.received.exchange(now) != now) | (m_t.total.exchange(total) != total);
        if (changed)
            Notify(false);
        return !m_t.abort.load();
    }
    void Finished() { Notify(true); }

    // --- on the caller's thread: returns when the transfer has ended.
    void Wait(const std::function<void()>& pump)
    {
        QCoreApplication* app = QCoreApplication::instance();
        if (!pump && app && QThread::currentThread() == app->thread())
            WaitInEventLoop();
        WaitBlocking(pump);
        TakeProgress();
    }

private:
    void Notify(bool finished)
    {
        std::lock_guard lock(m_mutex);
        if (finished)
            m_finished = true;
        else
            m_progressed = true;
        PostWakeLocked();
        m_changed.notify_all();
    }

    void PostWakeLocked()
    {
        if (!m_context || m_wakePosted)
            return;
        m_wakePosted = true;
        QMetaObject::invokeMethod(m_context, [this] { Wake(); }, Qt::QueuedConnection);
    }

    void Wake()
    {
        bool finished = false;
        {
            std::lock_guard lock(m_mutex);
            m_wakePosted = false;
            m_progressed = false;
            finished = m_finished;
        }
        TakeProgress();
        if (finished && m_loop)
            m_loop->quit();
    }

    // Painting, timers and queued calls go on while the caller waits; user input waits
    // until the call has ended, so that no click starts a second call inside this one.
    // A box that a queued call opens meanwhile keeps this wait until it is closed, but
    // the transfer itself goes on and ends on its own thread.
    void WaitInEventLoop()
    {
        QObject context;
        QEventLoop loop;
        {
            std::lock_guard lock(m_mutex);
            m_context = &context;
            m_loop = &loop;
            if (m_finished || m_progressed)
                PostWakeLocked();
        }
        {
            // User input meanwhile is dropped, not held back for later.
            const InputGate gate;
            loop.exec();
        }
        // The loop may also end because the application is quitting; then the rest of
        // the transfer is waited for below.
        std::lock_guard lock(m_mutex);
        m_context = nullptr;
        m_loop = nullptr;
    }

    void WaitBlocking(const std::function<void()>& pump)
    {
        for (;;) {
            if (pump)
                pump();
            {
                std::unique_lock lock(m_mutex);
                const auto ready = [this] { return m_finished || m_progressed; };
                if (pump)
                    m_changed.wait_for(lock, std::chrono::milliseconds(10), ready);
                else
                    m_changed.wait(lock, ready);
                m_progressed = false;
                if (m_finished)
                    return;
            }
            TakeProgress();
        }
    }

    void TakeProgress()
    {
        if (!m_request.progress || m_t.abortedByCaller)
            return;
        const qint64 now = m_t.received.load();
        const qint64 total = m_t.total.load();
        if (m_shown && now == m_shownNow && total == m_shownTotal)
            return;
        m_shown = true;
        m_shownNow = now;
        m_shownTotal = total;
        if (!m_request.progress(now, total)) {
            m_t.abortedByCaller = true;
            m_t.abort.store(true);
        }
    }

    Transfer& m_t;
    const HttpRequest& m_request;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_finished = false;
    bool m_progressed = false;
    bool m_wakePosted = false;
    QObject* m_context = nullptr;
    QEventLoop* m_loop = nullptr;
    // What the caller's progress callback was last told.
    bool m_shown = false;
    qint64 m_shownNow = 0;
    qint64 m_shownTotal = 0;
};

int Progress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t)
{
    auto* run = static_cast<TransferRun*>(user);
    try {
        return run->Progressed(qint64(dlnow), qint64(dltotal)) ? 0 : 1;
    } catch (...) {
        return 1;
    }
}

// Drives the transfer to its end; on the transfer thread.
CURLMcode Drive(CURLM* multi, CURL* c, CURLcode& result)
{
    if (CURLMcode mc = curl_multi_add_handle(multi, c); mc != CURLM_OK)
        return mc;
    CURLMcode mc = CURLM_OK;
    bool done = false;
    while (!done) {
        int running = 0;
        mc = curl_multi_perform(multi, &running);
        if (mc == CURLM_OK && running > 0)
            mc = curl_multi_poll(multi, nullptr, 0, 100, nullptr);
        if (mc != CURLM_OK)
            break;
        int pending = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &pending)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == c) {
                result = msg->data.result;
                done = true;
            }
        }
    }
    curl_multi_remove_handle(multi, c);
    return mc;
}

// Adds the extra CA file to the trust store that already holds the system's certificates.
CURLcode AddExtraCa(CURL*, void* sslCtx, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    if (t->caFile.isEmpty())
        return CURLE_OK;
    auto* ctx = static_cast<SSL_CTX*>(sslCtx);
    if (SSL_CTX_load_verify_locations(ctx, t->caFile.constData(), nullptr) != 1)
        return CURLE_SSL_CACERT_BADFILE;
    return CURLE_OK;
}

struct EasyDeleter { void operator()(CURL* c) const { curl_easy_cleanup(c); } };
struct MultiDeleter { void operator()(CURLM* m) const { curl_multi_cleanup(m); } };
struct ListDeleter { void operator()(curl_slist* l) const { curl_slist_free_all(l); } };

QString HostOf(const QString& url)
{
    const QUrl u(url);
    return u.host().isEmpty() ? QStringLiteral("?") : u.host();
}

// A German line that says what failed; the transfer library's own detail follows on a
// second line.
QString TransportMessage(CURLcode code, const Transfer& t, const QString& url)
{
    const QString detail = t.errorBuffer[0] ? QString::fromUtf8(t.errorBuffer).trimmed()
                                            : QString::fromUtf8(curl_easy_strerror(code));
    const QString host = HostOf(url);
    switch (code) {
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("Keine Verbindung zum Server %1 möglich.\n%2").arg(host, detail);
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("Der Servername %1 ist unbekannt.\n%2").arg(host, detail);
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("Der Server %1 antwortet nicht rechtzeitig.\n%2").arg(host, detail);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
        return QStringLiteral("Die sichere Verbindung zum Server %1 ist fehlgeschlagen.\n%2").arg(host, detail);
    case CURLE_UNSUPPORTED_PROTOCOL:
        return QStringLiteral("Nur HTTPS-Adressen sind erlaubt.\n%1").arg(detail);
    case CURLE_TOO_MANY_REDIRECTS:
        return QStringLiteral("Zu viele Weiterleitungen vom Server %1.\n%2").arg(host, detail);
    default:
        return QStringLiteral("Fehler bei der Übertragung mit dem Server %1.\n%2").arg(host, detail);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------
HttpResponse HttpClient::perform(const HttpRequest& request, bool allowErrorStatus)
{
    EnsureCurlInitialised();

    Transfer t;
    t.request = &request;
    const QString ca = CaFileSetting();
    if (!ca.isEmpty()) {
        if (!QFileInfo(ca).isReadable())
            throw NetError(QStringLiteral("Die Zertifikatsdatei %1 kann nicht gelesen werden.").arg(ca));
        t.caFile = QFile::encodeName(ca);
    }

    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi)
        throw NetError(QStringLiteral("Die Netzwerkbibliothek konnte nicht gestartet werden."));
    CURL* c = easy.get();

    const QByteArray url = request.url.toUtf8();
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, t.errorBuffer);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Zelvanto24");
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");

    // Transport security: TLS 1.2 or newer, certificate chain and host name always checked.
    curl_easy_setopt(c, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // The system store is read through its hashed folder, which looks up only the
    // certificates a chain needs; reading the whole bundle costs more than the request.
    curl_easy_setopt(c, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    curl_easy_setopt(c, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &AddExtraCa);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &t);

    const long timeout = request.timeoutSeconds > 0 ? request.timeoutSeconds : 0;
    curl_easy_setopt(c, CURLOPT_TIMEOUT, timeout);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, timeout > 0 && timeout < 30 ? timeout : 30L);

    if (request.followRedirects) {
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    }

    QByteArray user, password;
    if (!request.user.isEmpty()) {
        user = request.user.toUtf8();
        password = request.password.toUtf8();
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
        curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    }

    const QByteArray method = request.method.trimmed().toUpper().toLatin1();
    if (method == "GET" || method.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else {
        if (method != "POST")
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.constData());
        if (method == "POST" || !request.body.isEmpty()) {
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.constData());
        }
    }

    curl_slist* list = nullptr;
    bool hasPragma = false;
    for (const auto& h : request.headers) {
        if (h.first.compare("pragma", Qt::CaseInsensitive) == 0)
            hasPragma = true;
        const QByteArray line = h.first + ": " + h.second;
        list = curl_slist_append(list, line.constData());
    }
    if (request.noCache) {
        list = curl_slist_append(list, "Cache-Control: no-cache");
        if (!hasPragma)
            list = curl_slist_append(list, "Pragma: no-cache");
    }
    list = curl_slist_append(list, "Expect:");   // no waiting for "100 Continue" on larger bodies
    std::unique_ptr<curl_slist, ListDeleter> headerList(list);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);

    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &WriteHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    if (request.progress) {
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Progress);
    }

    // The transfer runs on its own thread; where no thread can be started it runs here.
    CURLcode result = CURLE_OK;
    CURLMcode multiResult = CURLM_OK;
    TransferRun run(t, request);
    const auto drive = [&] {
        try {
            multiResult = Drive(multi.get(), c, result);
        } catch (...) {
            multiResult = CURLM_INTERNAL_ERROR;
        }
        run.Finished();
    };
    if (request.progress)
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &run);
    std::thread worker;
    try {
        worker = std::thread(drive);
    } catch (const std::system_error&) {
        drive();
    }
    run.Wait(PumpSetting());
    if (worker.joinable())
        worker.join();

    if (multiResult != CURLM_OK)
        throw NetError(QStringLiteral("Fehler bei der Übertragung mit dem Server %1.\n%2")
                           .arg(HostOf(request.url), QString::fromUtf8(curl_multi_strerror(multiResult))));
    if (result != CURLE_OK) {
        if (t.abortedByCaller)
            throw NetError(QStringLiteral("Die Übertragung wurde abgebrochen."));
        if (t.outOfMemory)
            throw NetError(QStringLiteral("Für die Antwort des Servers %1 reicht der Arbeitsspeicher nicht aus.")
                               .arg(HostOf(request.url)));
        if (t.tooLarge)
            throw NetError(QStringLiteral("Die Antwort des Servers %1 ist zu groß (entpackt mehr als %2 MB).")
                               .arg(HostOf(request.url))
                               .arg(kMaxUnpackedBody >> 20));
        throw NetError(TransportMessage(result, t, request.url));
    }

    HttpResponse response;
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    response.status = int(status);
    response.body = std::move(t.body);
    response.headers = std::move(t.headers);

    if (response.status >= 400 && !allowErrorStatus) {
        QString text = QStringLiteral("Der Server %1 antwortet mit dem Fehler %2")
                           .arg(HostOf(request.url)).arg(response.status);
        if (!t.reason.isEmpty())
            text += QStringLiteral(" (%1)").arg(QString::fromLatin1(t.reason));
        text += QLatin1Char('.');
        throw NetError(text, response.status, response.body);
    }
    return response;
}

QByteArray HttpClient::get(const QString& url)
{
    HttpRequest request;
    request.url = url;
    request.followRedirects = true;
    return perform(request).body;
}

void HttpClient::setCaFile(const QString& path) { CaFileSetting() = path; }

QString HttpClient::caFile() { return CaFileSetting(); }

void HttpClient::setEventPump(std::function<void()> pump) { PumpSetting() = std::move(pump); }

}  // namespace zl24
