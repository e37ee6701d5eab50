#pragma once
// The user's folders, account and program facts, in place of the Windows shell calls.
#include <QString>
#include <system_error>
#include <cerrno>

class QIODevice;
class QObject;

namespace zl24 {

class SystemInfo {
public:
    // The user's documents folder (XDG "DOCUMENTS", else ~/Documents). Tests override it.
    static QString DocumentsDir();
    // The user's downloads folder (XDG "DOWNLOAD", else ~/Downloads).
    static QString DownloadsDir();
    // Documents + "/ZL24", created when missing.
    static QString Zl24Dir();
    static QString TempDir();
    // The account's login name (from the password database, not the environment).
    static QString UserName();
    // The four numbers of the program version, from the build.
    static QString ProgramVersion();
    // The folder of the running program (override for tests).
    static QString ProgramDir();

    // Overrides for tests; an empty text restores the default.
    static void setDocumentsDir(const QString& dir);
    static void setDownloadsDir(const QString& dir);
    static void setProgramDir(const QString& dir);
    static void setUserName(const QString& name);
};

// Opens a file, or a web address, with the desktop's default program (xdg-open). Only
// files whose name and content the caller has checked come here. When opening fails
// (no opener on the system, or it finds no program, possibly only after a moment), the
// user is told in a German message through the message service: which file or address,
// and why (for want of a program: that none is set up for that kind of file, or no web
// browser). The opener's own output goes to the program's log (qWarning), never into the
// message. A failure that comes after a dialog has opened on top (the mail dialog that
// follows a document) waits until that dialog has closed. Tests install a recorder instead.
class Shell {
public:
    // The recorder gets the file path or the address; false counts as a failure.
    using Opener = bool (*)(const QString& target);
    // The dialog that holds the user at the moment (the widget layer's modal dialog), or null.
    using ModalProbe = QObject* (*)();
    // False when opening failed at once (the message has been shown).
    static bool OpenFile(const QString& path);
    // Only http and https addresses are opened; anything else is refused with the message.
    static bool OpenUrl(const QString& url);
    static void setOpener(Opener opener);   // nullptr: the desktop's default
    static void setModalProbe(ModalProbe probe);   // installed by the widget layer
};

// Reduces a name from outside (a URL segment, a server field) to one safe file name:
// no folder separators, no "..", no control characters; empty when nothing is left.
QString SafeFileName(const QString& name);

// Why a file could not be opened, written or saved, in German for the user's messages.
// Qt reports a write that stopped part way (a full disk, a file size limit) as "Unknown
// error" and otherwise gives the system's English text; both become the system's reason
// in German where one is known.
//
// The German text of a system error number (errno), e.g. ENOSPC -> "Der Datenträger ist
// voll."; empty for a number without one.
QString SystemErrorText(int errorNumber);
// The reason a file operation on the device failed. Pass errno as it stands right after
// the failing call (a write that stopped part way leaves the device without an error of
// its own). Never empty and never "Unknown error".
QString FileErrorReason(const QIODevice& device, int errorNumber);
// The reason a file system call (std::filesystem) failed, in German; a system error
// without a German text is named by its number, never by the system's English words.
QString FileErrorReason(const std::error_code& error);

// Whether anything stands under the path: a file, a folder, or a link, one that points
// nowhere included (QFileInfo::exists follows links and misses that one).
bool NameTaken(const QString& path);

// Writes content as the whole new content of the file: beside it first, then renamed over
// it, so that a failed write (a full disk, a file size limit) leaves the old file as it was.
// False, with FileErrorReason's text in reason, when the file could not be written.
bool WriteWholeFile(const QString& path, const QByteArray& content, QString& reason);

}  // namespace zl24
