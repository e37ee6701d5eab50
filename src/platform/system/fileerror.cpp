#include "platform/system/system.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <QFile>
#include <QFileDevice>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <initializer_list>

namespace zl24 {

namespace {

struct Reason {
    int number;
    const char* text;
};

// The errors a file write or save can meet, with the system's reason in German.
const std::initializer_list<Reason> kReasons = {
    {ENOSPC, "Der Datenträger ist voll."},
    {EDQUOT, "Der für Sie freigegebene Speicherplatz auf dem Datenträger ist aufgebraucht."},
    {EFBIG, "Die Datei ist größer, als das System erlaubt."},
    {EROFS, "Der Datenträger ist schreibgeschützt."},
    {EACCES, "Zugriff verweigert."},
    {EPERM, "Der Vorgang ist nicht erlaubt."},
    {ENOENT, "Die Datei oder der Ordner existiert nicht."},
    {ENOTDIR, "Ein Teil des Pfades ist kein Ordner."},
    {EISDIR, "Der Name bezeichnet einen Ordner."},
    {EEXIST, "Die Datei existiert bereits."},
    {ENAMETOOLONG, "Der Dateiname ist zu lang."},
    {EIO, "Ein-/Ausgabefehler beim Zugriff auf den Datenträger."},
    {EBUSY, "Die Datei oder das Gerät wird gerade verwendet."},
    {ETXTBSY, "Die Datei wird gerade verwendet."},
    {EMFILE, "Es sind zu viele Dateien geöffnet."},
    {ENFILE, "Es sind zu viele Dateien geöffnet."},
    {ENOMEM, "Nicht genügend Arbeitsspeicher."},
    {EXDEV, "Die Datei kann nicht auf einen anderen Datenträger verschoben werden."},
    {ESTALE, "Die Verbindung zum Netzlaufwerk ist nicht mehr gültig."},
    {ENXIO, "Das Gerät ist nicht verfügbar."},
    {ENODEV, "Das Gerät ist nicht verfügbar."},
    {ETIMEDOUT, "Das Netzlaufwerk antwortet nicht."},
    {EAGAIN, "Die Datei ist vorübergehend nicht verfügbar."},
    {EINTR, "Der Vorgang wurde unterbrochen."},
    {EINVAL, "Der Name oder der Vorgang ist ungültig."},
    {ELOOP, "Der Pfad enthält zu viele verschachtelte Verknüpfungen."},
    {ENOTEMPTY, "Der Ordner ist nicht leer."},
    {EOPNOTSUPP, "Der Vorgang wird von diesem Datenträger nicht unterstützt."},
};

// Whether text is Qt's text of the system error number: Qt words a few numbers itself
// (in German once its German texts are installed; a text taken before that stays
// English), the others in the C library's words.
bool IsQtTextOf(const QString& text, int number)
{
    if (text == qt_error_string(number))
        return true;
    const char* own = nullptr;
    switch (number) {
    case EACCES: own = "Permission denied"; break;
    case EMFILE: own = "Too many open files"; break;
    case ENOENT: own = "No such file or directory"; break;
    case ENOSPC: own = "No space left on device"; break;
    default: break;
    }
    if (own)
        return text == QLatin1String(own) || text == QCoreApplication::translate("QIODevice", own);
    return text == QString::fromLocal8Bit(std::strerror(number)).trimmed();
}

}  // namespace

QString SystemErrorText(int errorNumber)
{
    for (const Reason& r : kReasons)
        if (r.number == errorNumber)
            return QString::fromUtf8(r.text);
    return {};
}

QString FileErrorReason(const QIODevice& device, int errorNumber)
{
    // Whether Qt saw an error is told by the file's error code. Its text, when Qt has
    // none of its own, is "Unknown error" in the language of the moment, so it cannot
    // tell. A device that is not a file has no code: its text is set only by a failure.
    const QString qtText = device.errorString();
    const auto* file = qobject_cast<const QFileDevice*>(&device);
    const bool qtError = file ? file->error() != QFileDevice::NoError : qtText != QFile().errorString();
    if (qtError && !qtText.isEmpty()) {
        // Qt's text of a failed call is the system's text of its error number.
        for (const Reason& r : kReasons)
            if (IsQtTextOf(qtText, r.number))
                return QString::fromUtf8(r.text);
        return qtText;   // an error of Qt's own, without a system number
    }
    // A write that stopped part way: the device has no error, errno holds the reason.
    const QString german = SystemErrorText(errorNumber);
    return german.isEmpty() ? QStringLiteral("Die Datei konnte nicht vollständig geschrieben werden.") : german;
}

QString FileErrorReason(const std::error_code& error)
{
    const bool systemNumber = error.category() == std::generic_category() || error.category() == std::system_category();
    const QString german = systemNumber ? SystemErrorText(error.value()) : QString();
    if (!german.isEmpty())
        return german;
    return QStringLiteral("Der Vorgang ist fehlgeschlagen (Fehlernummer %1).").arg(error.value());
}

bool NameTaken(const QString& path) { return QFileInfo::exists(path) || QFileInfo(path).isSymLink(); }

bool WriteWholeFile(const QString& path, const QByteArray& content, QString& reason)
{
    // Unbuffered: a write that stops part way is seen here, before the commit could put
    // the cut-off file in place of the old one.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && file.write(content) == content.size() && file.commit())
        return true;
    reason = FileErrorReason(file, errno);
    return false;   // an uncommitted file is discarded with its temporary copy
}

}  // namespace zl24
