#include "platform/system/messages.h"
#include "platform/system/system.h"
#include "platform/widgets/application.h"
#include "support/testenv.h"
#include "support/waits.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTranslator>
#include <csignal>
#include <gtest/gtest.h>
#include <filesystem>
#include <future>
#include <system_error>
#include <stdexcept>
#include <sys/resource.h>

using namespace zl24;

TEST(SafeFileName, ReducesOutsideNamesToOneComponent)
{
    struct Case { const char* in; const char* out; } cases[] = {
        {"Antrag.pdf", "Antrag.pdf"},
        {"../../etc/passwd", "passwd"},
        {"..", ""},
        {"", ""},
        {"a\\b\\c.pdf", "c.pdf"},
        {"x:y.pdf", "xy.pdf"},
        {".hidden", "hidden"},
        {"  Bericht 1.pdf ", "Bericht 1.pdf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafeFileName(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

namespace {

// Qt's own texts in German while it lives (or left as they are).
class GermanQtTexts {
public:
    explicit GermanQtTexts(bool german = true) : m_translator(german ? InstallQtGermanTranslations() : nullptr)
    {
        if (german)
            EXPECT_NE(m_translator, nullptr) << "qtbase_de.qm is missing (package qt6-translations-l10n)";
    }
    ~GermanQtTexts()
    {
        if (m_translator) {
            QCoreApplication::removeTranslator(m_translator);
            delete m_translator;
        }
    }
    GermanQtTexts(const GermanQtTexts&) = delete;
    GermanQtTexts& operator=(const GermanQtTexts&) = delete;

private:
    QTranslator* m_translator;
};

}  // namespace

// Why a file could not be written, in German: from the error number, from Qt's English
// text, and for a write that stopped part way (which Qt calls "Unknown error").
TEST(FileErrorReason, TheSystemsReasonInGerman)
{
    const struct {
        int number;
        const char* text;
    } cases[] = {
        {ENOSPC, "Der Datenträger ist voll."},
        {EDQUOT, "Der für Sie freigegebene Speicherplatz auf dem Datenträger ist aufgebraucht."},
        {EFBIG, "Die Datei ist größer, als das System erlaubt."},
        {EROFS, "Der Datenträger ist schreibgeschützt."},
        {EACCES, "Zugriff verweigert."},
        {ENOENT, "Die Datei oder der Ordner existiert nicht."},
        {EIO, "Ein-/Ausgabefehler beim Zugriff auf den Datenträger."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SystemErrorText(c.number), QString::fromUtf8(c.text)) << c.number;
    EXPECT_TRUE(SystemErrorText(0).isEmpty());

    // A device that is always full: Qt's text "No space left on device" becomes German,
    // whatever errno says by then.
    if (QFileInfo::exists(QStringLiteral("/dev/full"))) {
        QFile full(QStringLiteral("/dev/full"));
        ASSERT_TRUE(full.open(QIODevice::WriteOnly));
        full.write("Antrag", 6);
        EXPECT_FALSE(full.flush());
        EXPECT_EQ(FileErrorReason(full, 0), QStringLiteral("Der Datenträger ist voll."));
    }

    // A folder that does not exist.
    QTemporaryDir dir;
    QSaveFile missing(dir.filePath(QStringLiteral("fehlt/a.tbl")));
    EXPECT_FALSE(missing.open(QIODevice::WriteOnly));
    EXPECT_EQ(FileErrorReason(missing, 0), QStringLiteral("Die Datei oder der Ordner existiert nicht."));

    // A write that stops part way at a file size limit: the device has no error of its own.
    QSaveFile big(dir.filePath(QStringLiteral("gross.tbl")));
    bool written = true;
    int error = 0;
    {
        zl24::test::FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.active());
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        const QByteArray bytes(100000, 'x');
        written = big.write(bytes) == bytes.size();
        error = errno;
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(FileErrorReason(big, error), QStringLiteral("Die Datei ist größer, als das System erlaubt."));
    big.cancelWriting();

    // Nothing known at all: still no "Unknown error".
    QFile never;
    EXPECT_EQ(FileErrorReason(never, 0), QStringLiteral("Die Datei konnte nicht vollständig geschrieben werden."));

    // The same once Qt speaks German, and again after.
    for (bool german : {true, false}) {
        SCOPED_TRACE(german ? "German" : "English again");
        GermanQtTexts texts(german);
        EXPECT_EQ(FileErrorReason(never, 0), QStringLiteral("Die Datei konnte nicht vollständig geschrieben werden."));
        EXPECT_EQ(FileErrorReason(missing, 0), QStringLiteral("Die Datei oder der Ordner existiert nicht."));
    }
}

// The reasons of file system calls (copying, renaming) in German too, never the system's
// English words; a number without a German text is named as a number.
TEST(FileErrorReason, FileSystemCallsGiveTheirReasonInGerman)
{
    QTemporaryDir dir;
    const std::filesystem::path from = QFile::encodeName(dir.filePath(QStringLiteral("a.pdf"))).toStdString();
    const std::filesystem::path folder = QFile::encodeName(dir.filePath(QStringLiteral("Ordner"))).toStdString();
    std::filesystem::create_directory(folder);
    QFile(dir.filePath(QStringLiteral("a.pdf"))).open(QIODevice::WriteOnly);
    std::error_code ec;
    std::filesystem::copy_file(from, folder, std::filesystem::copy_options::overwrite_existing, ec);
    ASSERT_TRUE(ec);
    EXPECT_FALSE(SystemErrorText(ec.value()).isEmpty()) << ec.message();
    EXPECT_EQ(FileErrorReason(ec), SystemErrorText(ec.value()));
    std::filesystem::rename(folder / "fehlt", folder / "neu", ec);
    EXPECT_EQ(FileErrorReason(ec), QStringLiteral("Die Datei oder der Ordner existiert nicht."));
    EXPECT_EQ(FileErrorReason(std::make_error_code(std::errc::invalid_argument)),
              QStringLiteral("Der Name oder der Vorgang ist ungültig."));
    EXPECT_EQ(FileErrorReason(std::error_code(EHWPOISON, std::generic_category())),
              QStringLiteral("Der Vorgang ist fehlgeschlagen (Fehlernummer %1).").arg(EHWPOISON));
    EXPECT_EQ(FileErrorReason(std::make_error_code(std::future_errc::no_state)),
              QStringLiteral("Der Vorgang ist fehlgeschlagen (Fehlernummer %1).").arg(int(std::future_errc::no_state)));
}

TEST(SystemInfo, FoldersAreTheTestsOwnAndZl24IsCreated)
{
    const QString zl24 = SystemInfo::Zl24Dir();
    EXPECT_TRUE(zl24.endsWith(QStringLiteral("/Documents/ZL24")));
    EXPECT_TRUE(QFileInfo::exists(zl24));
    EXPECT_FALSE(SystemInfo::UserName().isEmpty());
    EXPECT_EQ(SystemInfo::ProgramVersion().split(QLatin1Char('.')).size(), 4);
}

TEST(Messages, RecorderKeepsTextsAndAnswersFromItsScript)
{
    RecordingPresenter rec;
    Messages::Error(QStringLiteral("Fehler A"));
    rec.answer(MsgButton::No);
    EXPECT_FALSE(Messages::Question(QStringLiteral("Weiter?")));
    EXPECT_TRUE(Messages::Question(QStringLiteral("Nochmal?")));   // unscripted question: yes
    EXPECT_EQ(rec.texts(), (QStringList{"Fehler A", "Weiter?", "Nochmal?"}));
    EXPECT_EQ(rec.requests()[0].type, MsgType::Error);
}

TEST(Messages, ErrorEscapingAHandlerGoesToTheErrorBox)
{
    RecordingPresenter rec;
    EXPECT_FALSE(RunHandler([] { throw std::runtime_error("kaputt"); }));
    EXPECT_TRUE(RunHandler([] {}));
    ASSERT_EQ(rec.requests().size(), 1u);
    EXPECT_EQ(rec.lastText(), QStringLiteral("kaputt"));
}

// ---------------------------------------------------------------------------------
// Opening with the desktop's default program: a failure, at once or when the opener
// ends, is told in one German message, which names the file or address and says why;
// the opener's own (English) words go to the log, not into the message.

namespace {

// A private folder as the only PATH, holding a stand-in "xdg-open" (or none).
class OpenerPath {
public:
    explicit OpenerPath(const char* script)
    {
        m_oldPath = qgetenv("PATH");
        if (script) {
            QFile f(m_dir.path() + QStringLiteral("/xdg-open"));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"") + argsFile().toUtf8() + "\"\n" + script);
            f.close();
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", m_dir.path().toUtf8());
    }
    ~OpenerPath() { qputenv("PATH", m_oldPath); }
    QString argsFile() const { return m_dir.path() + QStringLiteral("/args"); }
    QString args() const
    {
        QFile f(argsFile());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldPath;
};

// The program's log (qWarning and friends) while it lives.
class LogRecorder {
public:
    LogRecorder() { m_previous = qInstallMessageHandler(&LogRecorder::Handle); s_text.clear(); }
    ~LogRecorder() { qInstallMessageHandler(m_previous); }
    QString text() const { return s_text; }

private:
    static void Handle(QtMsgType, const QMessageLogContext&, const QString& message) { s_text += message + u'\n'; }
    static inline QString s_text;
    QtMessageHandler m_previous = nullptr;
};

// What xdg-open of Debian says without a desktop when no program opens a file.
const char* const kXdgOpenOhneProgramm =
    "for b in x-www-browser firefox iceweasel seamonkey mozilla epiphany konqueror chromium chromium-browser "
    "google-chrome www-browser links2 elinks links lynx w3m; do\n"
    "  echo \"/usr/bin/xdg-open: 882: $b: not found\" >&2\n"
    "done\n"
    "echo \"xdg-open: no method available for opening '$1'\" >&2\n"
    "exit 3\n";

struct OpenCase {
    const char* name;
    const char* script;   // the stand-in's body; null: no opener on the system
    bool url;
    const char* target;
    bool started;         // OpenFile/OpenUrl's answer
    const char* message;  // first line of the message; null: none
    const char* detail;   // second line; null: none
    const char* logged;   // part of the log; null: nothing expected
};
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class ShellOpen : public ::testing::TestWithParam<OpenCase> {};

// Waits until the stand-in has run and, when a message is due, until it came.
void AwaitOpener(const OpenerPath& path, const RecordingPresenter& messages, bool message)
{
    QDeadlineTimer deadline(test::kWaitMs);
    while (!deadline.hasExpired() && (path.args().isEmpty() || (message && messages.texts().isEmpty())))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace

TEST_P(ShellOpen, FailuresAreToldInGerman)
{
    const OpenCase c = GetParam();
    OpenerPath path(c.script);
    LogRecorder log;
    RecordingPresenter messages;
    const QString target = QString::fromUtf8(c.target);

    EXPECT_EQ(c.url ? Shell::OpenUrl(target) : Shell::OpenFile(target), c.started);
    if (c.started) {
        // The opener runs on its own; its end is awaited here.
        AwaitOpener(path, messages, c.message);
        EXPECT_EQ(path.args(), target) << "the target goes as one argument";
    }
    if (c.logged)
        EXPECT_TRUE(log.text().contains(QString::fromUtf8(c.logged))) << log.text().toStdString();
    if (!c.message) {
        EXPECT_TRUE(messages.texts().isEmpty()) << messages.lastText().toStdString();
        return;
    }
    ASSERT_EQ(messages.texts().size(), 1) << messages.texts().join(u'|').toStdString();
    EXPECT_EQ(messages.requests().front().type, MsgType::Error);
    const QStringList lines = messages.lastText().split(u'\n');
    EXPECT_EQ(lines.at(0), QString::fromUtf8(c.message));
    if (c.detail) {
        ASSERT_EQ(lines.size(), 2) << messages.lastText().toStdString();
        EXPECT_EQ(lines.at(1), QString::fromUtf8(c.detail));
    }
    EXPECT_FALSE(messages.lastText().contains(QStringLiteral("xdg-open:"))) << "the opener's words stay in the log";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShellOpen,
    ::testing::Values(
        OpenCase{"FileOpened", "exit 0\n", false, "/tmp/Angebot 1.pdf", true, nullptr, nullptr, nullptr},
        OpenCase{"FileWithoutProgram", kXdgOpenOhneProgramm, false, "/tmp/Angebot 1.pdf", true,
                 "Die Datei \"/tmp/Angebot 1.pdf\" konnte nicht mit dem Standardprogramm geöffnet werden.",
                 "Auf diesem Rechner ist kein Programm für PDF-Dateien eingerichtet.",
                 "/usr/bin/xdg-open: 882: w3m: not found\nxdg-open: no method available for opening '/tmp/Angebot 1.pdf'"},
        OpenCase{"FileOfAKindWithoutProgram", kXdgOpenOhneProgramm, false, "/tmp/Liste.xlsx", true,
                 "Die Datei \"/tmp/Liste.xlsx\" konnte nicht mit dem Standardprogramm geöffnet werden.",
                 "Auf diesem Rechner ist kein Programm für XLSX-Dateien eingerichtet.", "no method available"},
        OpenCase{"FileMissing", "echo \"xdg-open: file '$1' does not exist\" >&2\nexit 2\n", false, "/tmp/weg.pdf", true,
                 "Die Datei \"/tmp/weg.pdf\" konnte nicht mit dem Standardprogramm geöffnet werden.",
                 "Die Datei ist nicht vorhanden.", "does not exist"},
        OpenCase{"NoOpenerOnTheSystem", nullptr, false, "/tmp/a.pdf", false,
                 "Die Datei \"/tmp/a.pdf\" konnte nicht mit dem Standardprogramm geöffnet werden.",
                 "Auf diesem Rechner ist kein Programm für PDF-Dateien eingerichtet.", "xdg-open"},
        OpenCase{"PageOpened", "exit 0\n", true, "https://www.quintara.example/partner-werden", true, nullptr, nullptr,
                 nullptr},
        OpenCase{"PageWithoutBrowser", kXdgOpenOhneProgramm, true, "https://www.quintara.example/partner-werden", true,
                 "Die Adresse \"https://www.quintara.example/partner-werden\" konnte nicht im Browser geöffnet werden.",
                 "Auf diesem Rechner ist kein Webbrowser eingerichtet, der die Seite öffnen könnte.", "lynx: not found"},
        OpenCase{"PageFailed", "echo 'Browser kaputt' >&2\nexit 4\n", true, "https://www.quintara.example/partner-werden",
                 true, "Die Adresse \"https://www.quintara.example/partner-werden\" konnte nicht im Browser geöffnet werden.",
                 "Der eingerichtete Webbrowser hat einen Fehler gemeldet.", "Browser kaputt"},
        OpenCase{"NotAWebAddress", "exit 0\n", true, "file:///etc/passwd", false,
                 "Die Adresse \"file:///etc/passwd\" konnte nicht im Browser geöffnet werden.",
                 "Nur Adressen mit http oder https werden geöffnet.", nullptr},
        OpenCase{"EmptyAddress", "exit 0\n", true, "", false,
                 "Die Adresse \"\" konnte nicht im Browser geöffnet werden.",
                 "Nur Adressen mit http oder https werden geöffnet.", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// A document is opened and the mail dialog follows at once; the opener fails only after
// a moment. Its message waits until the mail dialog has closed, and then comes.
TEST(ShellOpenLater, AFailureDoesNotPopOverADialogOpenedSince)
{
    // The widget layer's probe for dialogs, with what else it sets up, for this test only.
    struct Application {
        QString name = QCoreApplication::applicationName();
        QTranslator* german = SetUpApplication(QStringLiteral("Zelvanto24"));
        ~Application()
        {
            Shell::setModalProbe(nullptr);
            if (german) {
                QCoreApplication::removeTranslator(german);
                delete german;
            }
            QCoreApplication::setApplicationName(name);
        }
    } application;
    OpenerPath path(kXdgOpenOhneProgramm);
    RecordingPresenter messages;
    LogRecorder log;
    ASSERT_TRUE(Shell::OpenFile(QStringLiteral("/tmp/Antrag 4711.pdf")));
    QDialog mail;
    mail.setWindowTitle(QStringLiteral("E-Mail versenden"));
    mail.setModal(true);
    mail.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &mail);
    // The opener's end is taken in (and logged), but nothing shows while the dialog is open.
    QDeadlineTimer deadline(test::kWaitMs);
    while (!deadline.hasExpired() && !log.text().contains(QStringLiteral("Antrag 4711.pdf\" fehlgeschlagen")))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(log.text().contains(QStringLiteral("fehlgeschlagen"))) << log.text().toStdString();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.lastText().toStdString();
    mail.close();
    deadline = QDeadlineTimer(test::kWaitMs);
    while (!deadline.hasExpired() && messages.texts().isEmpty())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(messages.texts(),
              QStringList{QStringLiteral("Die Datei \"/tmp/Antrag 4711.pdf\" konnte nicht mit dem Standardprogramm "
                                         "geöffnet werden.\nAuf diesem Rechner ist kein Programm für PDF-Dateien "
                                         "eingerichtet.")});

    // Opened from a dialog that is still open: told over that one, at once.
    messages.clear();
    QDialog preview;
    preview.setModal(true);
    preview.show();
    ASSERT_TRUE(Shell::OpenFile(QStringLiteral("/tmp/Antrag 4712.pdf")));
    deadline = QDeadlineTimer(test::kWaitMs);
    while (!deadline.hasExpired() && messages.texts().isEmpty())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(preview.isVisible());
    preview.close();
}

TEST(ShellOpenRecorder, ARefusingRecorderIsToldLikeTheDesktop)
{
    RecordingPresenter messages;
    Shell::setOpener([](const QString&) { return false; });
    EXPECT_FALSE(Shell::OpenFile(QStringLiteral("/tmp/x.pdf")));
    Shell::setOpener(nullptr);
    EXPECT_EQ(messages.texts(),
              QStringList{QStringLiteral("Die Datei \"/tmp/x.pdf\" konnte nicht mit dem Standardprogramm geöffnet werden.")});
}
