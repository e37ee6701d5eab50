/*
 * Turns the int result code of a libcurl transfer into words for two readers. TransferResultText
 * picks a German sentence for the user, grouping codes that mean the same to them, and
 * LogTransferFailure writes a warning with host, code and libcurl's English text to the log. The
 * two functions share no state and do not call each other, so a caller that wants both the message
 * and the log line makes two calls. Neither decides whether a transfer failed; they just put a
 * given code into words.
 */
#include "platform/net/transfertext.h"

#include <QDebug>

#include <curl/curl.h>

namespace zl24 {

// Maps the code through one switch and has no side effects. Codes that leave the user with the
// same situation share a sentence, so the sentence alone does not tell which code occurred; the
// log line does.
QString TransferResultText(int curlCode)
{
    // The parameter is a plain int so that the header needs no curl include; the cast makes the
    // named constants usable as cases.
    switch (CURLcode(curlCode)) {
    case CURLE_OK:
        return QStringLiteral("Die Übertragung war erfolgreich.");
    // Address and connection
    case CURLE_UNSUPPORTED_PROTOCOL:
        return QStringLiteral("Die Adresse verwendet ein nicht erlaubtes Protokoll.");
    case CURLE_URL_MALFORMAT:
        return QStringLiteral("Die Adresse des Servers ist ungültig.");
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QStringLiteral("Der Name des Proxy-Servers ist unbekannt.");
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("Der Name des Servers ist unbekannt.");
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("Der Server nimmt keine Verbindung an.");
    case CURLE_PROXY:
        return QStringLiteral("Der Proxy-Server hat die Verbindung abgelehnt.");
    // libcurl reports this code for a connection that took too long as well as for a transfer that
    // exceeded its total time, so the sentence names neither phase.
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("Die Zeit für die Übertragung ist abgelaufen.");
    case CURLE_NO_CONNECTION_AVAILABLE:
        return QStringLiteral("Es ist keine Verbindung zum Server verfügbar.");
    // Sending and receiving
    case CURLE_SEND_ERROR:
        return QStringLiteral("Die Anfrage konnte nicht an den Server gesendet werden: die Verbindung ist unterbrochen.");
    case CURLE_RECV_ERROR:
        return QStringLiteral("Die Antwort des Servers konnte nicht empfangen werden: die Verbindung ist unterbrochen.");
    // Not a single byte of an answer arrived here, whereas CURLE_PARTIAL_FILE below means that
    // less data came than was announced.
    case CURLE_GOT_NOTHING:
        return QStringLiteral("Der Server hat die Verbindung beendet, ohne zu antworten.");
    case CURLE_PARTIAL_FILE:
        return QStringLiteral("Die Verbindung brach ab, bevor die Daten vollständig übertragen waren.");
    case CURLE_WEIRD_SERVER_REPLY:
        return QStringLiteral("Die Antwort des Servers ist nicht verständlich.");
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return QStringLiteral("Die HTTP/2-Verbindung zum Server ist gestört.");
    case CURLE_BAD_CONTENT_ENCODING:
        return QStringLiteral("Die gepackte Antwort des Servers ist beschädigt.");
    case CURLE_TOO_MANY_REDIRECTS:
        return QStringLiteral("Der Server leitet zu oft weiter.");
    // libcurl returns this only when it was told to fail on HTTP error statuses; otherwise a 404
    // counts as a successful transfer and the status has to be read separately.
    case CURLE_HTTP_RETURNED_ERROR:
        return QStringLiteral("Der Server hat mit einem Fehler geantwortet.");
    // Arises when libcurl must send the body a second time, for example after a redirect or a
    // login round, and cannot set the data source back to its start.
    case CURLE_SEND_FAIL_REWIND:
        return QStringLiteral("Die Anfrage konnte nicht noch einmal gesendet werden.");
    case CURLE_FILESIZE_EXCEEDED:
        return QStringLiteral("Die Datei ist zu groß.");
    // Resuming fails with different codes depending on the protocol: a refused range for HTTP, a
    // refused REST command for FTP.
    case CURLE_RANGE_ERROR:
    case CURLE_BAD_DOWNLOAD_RESUME:
    case CURLE_FTP_COULDNT_USE_REST:
        return QStringLiteral("Der Server kann die Übertragung nicht an der abgebrochenen Stelle fortsetzen.");
    // Local side
    case CURLE_WRITE_ERROR:
        // libcurl gives this code when the write callback takes fewer bytes than it was handed, so
        // the cause lies on the receiving side and not in the network.
        return QStringLiteral("Die empfangenen Daten konnten nicht abgelegt werden.");
    case CURLE_READ_ERROR:
    case CURLE_FILE_COULDNT_READ_FILE:
        return QStringLiteral("Die zu sendenden Daten konnten nicht gelesen werden.");
    case CURLE_OUT_OF_MEMORY:
        return QStringLiteral("Der Arbeitsspeicher reicht für die Übertragung nicht aus.");
    // A callback, such as the progress callback, asked for the stop; this is no network fault.
    case CURLE_ABORTED_BY_CALLBACK:
        return QStringLiteral("Die Übertragung wurde abgebrochen.");
    // Secure connection
    case CURLE_SSL_CONNECT_ERROR:
        return QStringLiteral("Die sichere Verbindung (TLS) zum Server konnte nicht aufgebaut werden.");
    // This code stands both for a chain that leads to no trusted CA and for a certificate issued
    // to another host name.
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return QStringLiteral("Das Zertifikat des Servers wurde nicht anerkannt.");
    // The local CA or revocation list file is at fault here, not the server's certificate, hence a
    // sentence of its own.
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
        return QStringLiteral("Die Datei mit den vertrauenswürdigen Zertifikaten kann nicht gelesen werden.");
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
        return QStringLiteral("Die sichere Verbindung (TLS) konnte auf diesem Rechner nicht eingerichtet werden.");
    case CURLE_SSL_CLIENTCERT:
        return QStringLiteral("Der Server verlangt ein Zertifikat dieses Rechners.");
    case CURLE_SSL_SHUTDOWN_FAILED:
        return QStringLiteral("Die sichere Verbindung wurde nicht ordnungsgemäß beendet.");
    case CURLE_USE_SSL_FAILED:
        return QStringLiteral("Der Server bietet keine sichere Verbindung (TLS) an.");
    // Login and access
    case CURLE_LOGIN_DENIED:
        return QStringLiteral("Die Anmeldung wurde abgelehnt.");
    case CURLE_AUTH_ERROR:
        return QStringLiteral("Die Anmeldung am Server ist fehlgeschlagen.");
    case CURLE_REMOTE_ACCESS_DENIED:
        return QStringLiteral("Der Server verweigert den Zugriff.");
    case CURLE_REMOTE_FILE_NOT_FOUND:
        return QStringLiteral("Die Datei oder der Ordner ist auf dem Server nicht vorhanden.");
    // FTP
    case CURLE_FTP_WEIRD_PASS_REPLY:
        return QStringLiteral("Der FTP-Server hat die Anmeldung nicht verständlich beantwortet.");
    // These codes belong to active FTP, where the server connects back to the client; the passive
    // mode codes, where the server names an address, follow below.
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_ACCEPT_TIMEOUT:
    case CURLE_FTP_PORT_FAILED:
        return QStringLiteral("Die Datenverbindung zum FTP-Server kam nicht zustande.");
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_PRET_FAILED:
        return QStringLiteral("Der FTP-Server hat keine brauchbare Adresse für die Datenverbindung genannt.");
    case CURLE_FTP_COULDNT_SET_TYPE:
        return QStringLiteral("Der FTP-Server lehnt die binäre Übertragung ab.");
    case CURLE_FTP_COULDNT_RETR_FILE:
        return QStringLiteral("Der FTP-Server kann die Datei nicht senden.");
    case CURLE_UPLOAD_FAILED:
        return QStringLiteral("Der Server hat die hochgeladene Datei nicht angenommen.");
    case CURLE_QUOTE_ERROR:
        return QStringLiteral("Der FTP-Server hat einen Befehl abgelehnt.");
    case CURLE_FTP_BAD_FILE_LIST:
        return QStringLiteral("Der FTP-Server hat eine unverständliche Dateiliste gesendet.");
    // The program's own use of the library
    case CURLE_FAILED_INIT:
        return QStringLiteral("Die Netzwerkbibliothek konnte die Übertragung nicht ausführen.");
    case CURLE_NOT_BUILT_IN:
    case CURLE_UNKNOWN_OPTION:
    case CURLE_FUNCTION_NOT_FOUND:
        return QStringLiteral("Die Netzwerkbibliothek dieses Rechners kann diese Übertragung nicht ausführen.");
    // Newer libcurl releases may return codes that have no case here; they leave the switch and
    // get the general sentence.
    default:
        break;
    }
    // Keeps the number so that an unlisted code can still be looked up: 93 gives "(Fehler 93 der
    // Netzwerkbibliothek)".
    return QStringLiteral("Die Übertragung ist fehlgeschlagen (Fehler %1 der Netzwerkbibliothek).").arg(curlCode);
}

// Prefers the detail text, since it usually names the concrete cause, and falls back to libcurl's
// fixed text for the code.
void LogTransferFailure(const QString& host, int curlCode, const QString& detail)
{
    // The test runs on the trimmed text, so a detail of blanks or line breaks counts as empty and
    // the log line still gets an explanation.
    const QString words = detail.trimmed().isEmpty() ? QString::fromUtf8(curl_easy_strerror(CURLcode(curlCode)))
                                                     : detail.trimmed();
    // Without noquote() QDebug would put the whole line in quotation marks and escape quotes and
    // backslashes inside it.
    qWarning().noquote() << QStringLiteral("Übertragung mit %1 fehlgeschlagen (libcurl %2): %3")
                                .arg(host)
                                .arg(curlCode)
                                .arg(words);
}

}  // namespace zl24
