// HTTPS requests on libcurl's multi interface. Every transfer runs on the program's one
// transfer thread, so that it goes on whatever the user interface does meanwhile: a
// message box opened while the caller waits, a click, a queued call. While the caller
// waits, user input is dropped; painting, timers and queued calls go on. Connections stay
// open between calls and are used again by later calls to the same server.
#include "platform/net/httpclient.h"
#include "platform/net/transfertext.h"
#include "platform/system/inputgate.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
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
#include <utility>
#include <vector>

#include <unistd.h>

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

class TransferRun;

struct Transfer {
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray reason;                         // reason phrase of the last status line
    const HttpRequest* request = nullptr;
    QByteArray caFile;
    bool abortedByCaller = false;
    bool compressed = false;                   // the last answer has a content encoding
    qint64 declaredLength = -1;                // its Content-Length, -1 when not given
    bool http1 = false;                        // it came as HTTP/1.x
    int status = 0;                            // its status
    // The blank line that ends the last answer's head arrived. The transfer library ends
    // a transfer without error when the connection ends after a status line: without
    // this, an answer cut inside its head would pass for a whole answer without body.
    bool headEnded = false;
    bool chunked = false;                      // its body comes in chunks
    // An HTTP/1.x body with neither a length nor chunks ends where the connection ends;
    // it is whole only when the server ended the TLS session with its close_notify.
    bool endsWithConnection = false;
    std::shared_ptr<std::atomic<bool>> closeNotify;   // set when that close_notify arrives
    bool tooLarge = false;
    bool outOfMemory = false;                  // the answer did not fit into memory
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // Handed to the transfer thread; result and multiResult are its answer, read by the
    // caller once the run has finished.
    CURL* easy = nullptr;
    TransferRun* run = nullptr;
    CURLcode result = CURLE_OK;
    CURLMcode multiResult = CURLM_OK;

    // Shared between the transfer thread and the waiting caller.
    std::atomic<qint64> received{0};
    std::atomic<qint64> total{0};
    std::atomic<bool> abort{false};            // the caller's progress callback said stop
    std::atomic<bool> cancel{false};           // the caller ends the transfer (it leaves, or the program quits)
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

// The close_notify of a TLS session is watched through a flag that the session holds
// (freed with it) and that the transfer reading the session's last answer shares.
using CloseFlag = std::shared_ptr<std::atomic<bool>>;

int CloseFlagIndex()
{
    static const int index = SSL_get_ex_new_index(
        0, nullptr, nullptr, nullptr, [](void*, void* flag, CRYPTO_EX_DATA*, int, long, void*) {
            delete static_cast<CloseFlag*>(flag);
        });
    return index;
}

// Info callback of every TLS session: notes the peer's close_notify.
void NoteCloseNotify(const SSL* ssl, int where, int alert)
{
    if ((where & SSL_CB_READ_ALERT) != SSL_CB_READ_ALERT || (alert & 0xff) != SSL_AD_CLOSE_NOTIFY)
        return;
    if (auto* flag = static_cast<CloseFlag*>(SSL_get_ex_data(ssl, CloseFlagIndex())))
        (*flag)->store(true);
}

// A flag set when the TLS session of the transfer's connection ends with close_notify;
// nullptr when the session cannot be watched.
CloseFlag WatchCloseNotify(CURL* easy)
{
    curl_tlssessioninfo* info = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || !info
        || info->backend != CURLSSLBACKEND_OPENSSL || !info->internals)
        return nullptr;
    auto* ssl = static_cast<SSL*>(info->internals);
    const int index = CloseFlagIndex();
    if (index < 0)
        return nullptr;
    auto held = std::make_unique<CloseFlag>(std::make_shared<std::atomic<bool>>(false));
    CloseFlag flag = *held;
    auto* before = static_cast<CloseFlag*>(SSL_get_ex_data(ssl, index));
    if (SSL_set_ex_data(ssl, index, held.get()) != 1)
        return nullptr;
    held.release();
    delete before;
    return flag;
}

size_t WriteHeaderUnguarded(char* data, size_t size, size_t count, Transfer* t)
{
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    if (line.startsWith("HTTP/")) {
        // A new response begins (after a redirect or an interim answer): only the last counts.
        t->headers.clear();
        t->compressed = false;
        t->declaredLength = -1;
        t->chunked = false;
        t->endsWithConnection = false;
        t->closeNotify.reset();
        t->headEnded = false;
        t->http1 = line.startsWith("HTTP/1.");
        const qsizetype first = line.indexOf(' ');
        const qsizetype second = first < 0 ? -1 : line.indexOf(' ', first + 1);
        t->status = first < 0 ? 0 : line.mid(first + 1, second < 0 ? -1 : second - first - 1).toInt();
        t->reason = second < 0 ? QByteArray() : line.mid(second + 1).trimmed();
        return size * count;
    }
    if (line.isEmpty()) {
        // The end of the head: does the body end with the connection?
        t->headEnded = true;
        const bool noBody = t->status < 200 || t->status == 204 || t->status == 304
                            || t->request->method.trimmed().compare(QLatin1String("HEAD"), Qt::CaseInsensitive) == 0;
        if (t->http1 && !noBody && !t->chunked && t->declaredLength < 0) {
            t->endsWithConnection = true;
            t->closeNotify = WatchCloseNotify(t->easy);
        }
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
        if (name == "transfer-encoding" && value.toLower().contains("chunked"))
            t->chunked = true;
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

    // How the caller ends the transfer before its own end (set when it runs elsewhere).
    void SetCancel(std::function<void()> cancel) { m_cancel = std::move(cancel); }

    // --- on the transfer thread
    bool Progressed(qint64 now, qint64 total)
    {
        const bool changed = (m_t.received.exchange(now) != now) | (m_t.total.exchange(total) != total);
        if (changed)
            Notify(false);
        return !m_t.abort.load();
    }
    // The last the transfer thread does with this run.
    void Finished() { Notify(true); }

    // --- on the caller's thread: returns when the transfer has ended.
    void Wait(const std::function<void()>& pump)
    {
        QCoreApplication* app = QCoreApplication::instance();
        if (!pump && app && QThread::currentThread() == app->thread() && !WaitInEventLoop())
            Cancel();   // the application quits: the transfer ends now, not when the server has answered
        WaitBlocking(pump);
        TakeProgress();
    }

    // Ends the transfer if it still runs and returns once it has ended, so that nothing
    // the transfer uses goes before it; for a caller that leaves with an exception.
    // Nothing of the caller's (no progress callback) runs here.
    void End() noexcept
    {
        std::unique_lock lock(m_mutex);
        if (m_finished)
            return;
        lock.unlock();
        Cancel();
        lock.lock();
        m_changed.wait(lock, [this] { return m_finished; });
    }

private:
    void Cancel()
    {
        m_t.cancel.store(true);
        if (m_cancel)
            m_cancel();
    }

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

    // Painting, timers and queued calls go on while the caller waits; user input aimed
    // at the windows on screen is dropped (not held back), so that no click starts a
    // second call inside this one or is carried out after it.
    // A box that a queued call opens meanwhile keeps this wait until it is closed, but
    // the transfer itself goes on and ends on its own thread. False when the loop ended
    // before the transfer because the application quits; a wait that begins while the
    // application is already quitting (the loop does not run) waits for the transfer's
    // own end, as one without the event loop.
    bool WaitInEventLoop()
    {
        QObject context;
        QEventLoop loop;
        bool ran = false;
        QMetaObject::invokeMethod(&context, [&ran] { ran = true; }, Qt::QueuedConnection);
        {
            std::lock_guard lock(m_mutex);
            m_context = &context;
            m_loop = &loop;
            if (m_finished || m_progressed)
                PostWakeLocked();
        }
        // Also when an exception thrown by a queued call leaves the loop.
        const auto leave = qScopeGuard([this] {
            std::lock_guard lock(m_mutex);
            m_context = nullptr;
            m_loop = nullptr;
        });
        {
            // User input meanwhile is dropped, not held back for later.
            const InputGate gate;
            loop.exec();
        }
        std::lock_guard lock(m_mutex);
        return m_finished || !ran;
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
    std::function<void()> m_cancel;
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

// The one thread that runs the transfers of this process, all on one multi handle: no
// call pays for starting a thread, and a later call to the same server goes over the
// connection an earlier one left open. Transfers run side by side (a call made while
// another waits does not wait for it). Started with the first call, ended when the
// program ends.
class TransferThread {
public:
    // nullptr when no thread can be started.
    static TransferThread* Instance();

    void Start(Transfer* t)
    {
        std::lock_guard lock(m_mutex);
        m_incoming.push_back(t);
        curl_multi_wakeup(m_multi);
    }

    // Ends the transfer soon; its run is told as for any other end.
    void Cancel(Transfer* t)
    {
        t->cancel.store(true);
        std::lock_guard lock(m_mutex);
        curl_multi_wakeup(m_multi);
    }

    ~TransferThread()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
            curl_multi_wakeup(m_multi);
        }
        if (m_thread.joinable())
            m_thread.join();
        curl_multi_cleanup(m_multi);
    }

private:
    TransferThread() : m_multi(curl_multi_init())
    {
        if (!m_multi)
            throw std::bad_alloc();
    }

    void Run()
    {
        for (;;) {
            std::vector<Transfer*> incoming;
            bool stop = false;
            {
                std::lock_guard lock(m_mutex);
                incoming.swap(m_incoming);
                stop = m_stop;
            }
            for (Transfer* t : incoming)
                Add(t);
            for (size_t i = 0; i < m_active.size();) {
                Transfer* t = m_active[i];
                if (stop || t->cancel.load()) {
                    m_active.erase(m_active.begin() + qsizetype(i));
                    End(t, CURLE_ABORTED_BY_CALLBACK, CURLM_OK);
                } else {
                    ++i;
                }
            }
            if (stop)
                return;

            int running = 0;
            CURLMcode mc = curl_multi_perform(m_multi, &running);
            int pending = 0;
            while (CURLMsg* msg = curl_multi_info_read(m_multi, &pending)) {
                if (msg->msg != CURLMSG_DONE)
                    continue;
                CURL* easy = msg->easy_handle;   // the message goes with the handle's removal
                const CURLcode result = msg->data.result;
                const auto it = std::find_if(m_active.begin(), m_active.end(),
                                             [easy](const Transfer* t) { return t->easy == easy; });
                if (it != m_active.end()) {
                    Transfer* t = *it;
                    m_active.erase(it);
                    End(t, result, CURLM_OK);
                }
            }
            if (mc == CURLM_OK)
                mc = curl_multi_poll(m_multi, nullptr, 0, 1000, nullptr);
            if (mc != CURLM_OK) {
                for (Transfer* t : std::exchange(m_active, {}))
                    End(t, CURLE_OK, mc);
                Renew();
            }
        }
    }

    void Add(Transfer* t)
    {
        // A connection kept open was verified against the trusted certificates of its
        // time: when they change, none of the old connections is used again.
        if (t->caFile != m_poolCa) {
            if (m_active.empty() && Renew()) {
                m_poolCa = t->caFile;
            } else {
                curl_easy_setopt(t->easy, CURLOPT_FRESH_CONNECT, 1L);
                curl_easy_setopt(t->easy, CURLOPT_FORBID_REUSE, 1L);
            }
        }
        if (const CURLMcode mc = curl_multi_add_handle(m_multi, t->easy); mc != CURLM_OK) {
            t->multiResult = mc;
            t->run->Finished();
            return;
        }
        m_active.push_back(t);
    }

    void End(Transfer* t, CURLcode result, CURLMcode multiResult)
    {
        curl_multi_remove_handle(m_multi, t->easy);
        t->result = result;
        t->multiResult = multiResult;
        t->run->Finished();   // t may go from here on
    }

    // A new multi handle without the open connections of the old one; false when none
    // can be made (the old one stays).
    bool Renew()
    {
        CURLM* fresh = curl_multi_init();
        if (!fresh)
            return false;
        std::lock_guard lock(m_mutex);
        curl_multi_cleanup(std::exchange(m_multi, fresh));
        return true;
    }

    std::mutex m_mutex;
    CURLM* m_multi = nullptr;                  // replaced on the thread only, under the mutex
    std::vector<Transfer*> m_incoming;         // under the mutex
    bool m_stop = false;                       // under the mutex
    std::vector<Transfer*> m_active;           // on the thread only
    QByteArray m_poolCa;                       // the extra CA of the open connections
    std::thread m_thread;
};

TransferThread* TransferThread::Instance()
{
    // Made with the first call, after the transfer library (and the TLS library under
    // it) was set up, so that it ends at exit before they are cleaned up.
    static struct Holder {
        std::mutex mutex;
        TransferThread* thread = nullptr;
        pid_t owner = 0;
        ~Holder()
        {
            if (thread && owner == getpid())
                delete thread;
        }
    } holder;
    std::lock_guard lock(holder.mutex);
    // A child process (a fork) has no thread of its parent's: it starts its own and
    // leaves the parent's state alone.
    if (holder.thread && holder.owner != getpid())
        holder.thread = nullptr;
    if (!holder.thread) {
        try {
            std::unique_ptr<TransferThread> made(new TransferThread);
            made->m_thread = std::thread([t = made.get()] { t->Run(); });
            holder.thread = made.release();
            holder.owner = getpid();
        } catch (...) {
            return nullptr;
        }
    }
    return holder.thread;
}

// Drives the transfer to its end on the caller's thread, where no transfer thread can
// be started.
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

// Sets up the TLS context of a new connection: its close_notify is noted (see
// WatchCloseNotify), and the extra CA file goes into the trust store that already holds
// the system's certificates.
CURLcode PrepareTls(CURL*, void* sslCtx, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    auto* ctx = static_cast<SSL_CTX*>(sslCtx);
    SSL_CTX_set_info_callback(ctx, &NoteCloseNotify);
    if (t->caFile.isEmpty())
        return CURLE_OK;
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

// A German line that says what failed, then the German sentence for the transfer
// library's result on a second line. The library's own (English) words go to the log.
QString TransportMessage(CURLcode code, const Transfer& t, const QString& url)
{
    const QString host = HostOf(url);
    LogTransferFailure(host, int(code), QString::fromUtf8(t.errorBuffer));
    QString what;
    switch (code) {
    case CURLE_COULDNT_CONNECT:
        what = QStringLiteral("Keine Verbindung zum Server %1 möglich.").arg(host);
        break;
    case CURLE_COULDNT_RESOLVE_HOST:
        what = QStringLiteral("Der Servername %1 ist unbekannt.").arg(host);
        break;
    case CURLE_OPERATION_TIMEDOUT:
        what = QStringLiteral("Der Server %1 antwortet nicht rechtzeitig.").arg(host);
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
        what = QStringLiteral("Die sichere Verbindung zum Server %1 ist fehlgeschlagen.").arg(host);
        break;
    case CURLE_UNSUPPORTED_PROTOCOL:
        what = QStringLiteral("Nur HTTPS-Adressen sind erlaubt.");
        break;
    case CURLE_TOO_MANY_REDIRECTS:
        what = QStringLiteral("Zu viele Weiterleitungen vom Server %1.").arg(host);
        break;
    default:
        what = QStringLiteral("Fehler bei der Übertragung mit dem Server %1.").arg(host);
        break;
    }
    return what + QLatin1Char('\n') + TransferResultText(int(code));
}

// An answer that broke off although the transfer library took it as whole.
QString BrokenOffMessage(const QString& url, const char* why)
{
    const QString host = HostOf(url);
    LogTransferFailure(host, int(CURLE_PARTIAL_FILE), QString::fromUtf8(why));
    return QStringLiteral("Fehler bei der Übertragung mit dem Server %1.\n").arg(host)
           + TransferResultText(int(CURLE_PARTIAL_FILE));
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
    if (!easy)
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
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &PrepareTls);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &t);

    const long timeout = request.timeoutSeconds > 0 ? request.timeoutSeconds : 0;
    curl_easy_setopt(c, CURLOPT_TIMEOUT, timeout);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, timeout > 0 && timeout < 30 ? timeout : 30L);

    // The transfer library sends a request once more, on a new connection, when a kept
    // connection ended before the first byte of the answer: the server may have run it.
    // It does so only for a kept connection, so a request that may go out only once takes
    // a new one (which then stays open for later calls).
    if (request.sendOnce)
        curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);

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

    // The transfer runs on the transfer thread; where no thread can be started it runs here.
    t.easy = c;
    TransferRun run(t, request);
    t.run = &run;
    if (request.progress)
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &run);
    if (TransferThread* thread = TransferThread::Instance()) {
        run.SetCancel([thread, &t] { thread->Cancel(&t); });
        thread->Start(&t);
        // Whichever way the wait ends (an exception thrown by a queued call too), the
        // transfer has ended before what it uses goes.
        const auto ended = qScopeGuard([&run] { run.End(); });
        run.Wait(PumpSetting());
    } else {
        std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
        try {
            t.multiResult = multi ? Drive(multi.get(), c, t.result) : CURLM_OUT_OF_MEMORY;
        } catch (...) {
            t.multiResult = CURLM_INTERNAL_ERROR;
        }
        run.Finished();
        run.Wait(PumpSetting());
    }
    const CURLcode result = t.result;
    const CURLMcode multiResult = t.multiResult;

    if (multiResult != CURLM_OK) {
        qWarning().noquote() << QStringLiteral("Übertragung mit %1 fehlgeschlagen (libcurl multi %2): %3")
                                    .arg(HostOf(request.url))
                                    .arg(int(multiResult))
                                    .arg(QString::fromUtf8(curl_multi_strerror(multiResult)));
        throw NetError(QStringLiteral("Fehler bei der Übertragung mit dem Server %1.\n%2")
                           .arg(HostOf(request.url), TransferResultText(int(multiResult == CURLM_OUT_OF_MEMORY
                                                                                ? CURLE_OUT_OF_MEMORY
                                                                                : CURLE_FAILED_INIT))));
    }
    if (result != CURLE_OK) {
        if (t.abortedByCaller || t.cancel.load())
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

    // An answer whose head did not end (a status line and perhaps a few header lines,
    // then the end of the connection, with or without close_notify) broke off: it is
    // never an answer without body. Told as an answer cut short after its declared
    // length is (the transfer library's error).
    if (!t.headEnded)
        throw NetError(BrokenOffMessage(request.url, "die Verbindung endete im Kopf der Antwort"));
    // An answer that ends with the connection, which the server did not end properly:
    // the connection broke off, and what arrived may be any part of the answer.
    if (t.endsWithConnection && !(t.closeNotify && t.closeNotify->load()))
        throw NetError(BrokenOffMessage(
            request.url, "die Verbindung endete ohne close_notify vor dem Ende einer Antwort ohne Längenangabe"));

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
