// configuration.ini and the settings file: Windows INI rules, defaults, and the endpoint
// the client module takes from them.
#include "base/ZL24_ClientModule.h"
#include "base/d_configuration.h"
#include "base/settings.h"
#include "platform/system/messages.h"
#include "platform/system/system.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <vector>
#include <sys/stat.h>
#include <gtest/gtest.h>

using namespace zl24;

namespace {

// Runs the configuration reader, the settings reader and the client module against files written
// into a temporary folder, and checks the values, the built-in defaults and the messages shown to
// the user. The fixture points the program folder at that temporary folder and resets the settings
// path before and after each test, because both are global to the process. Most checks follow one
// path: write a file, create or reload the reader, compare its values, then compare the recorded
// messages. The module tests go one step further and look at the endpoint that ends up in the REST
// connection.
class ConfigFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SystemInfo::setProgramDir(dir.path());
        Settings::setFilePath(QString());
    }
    void TearDown() override
    {
        SystemInfo::setProgramDir(QString());
        Settings::setFilePath(QString());
    }
    QString iniPath() const { return dir.filePath(QStringLiteral("configuration.ini")); }
    QString write(const QString& name, const QByteArray& content)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        return path;
    }
    QTemporaryDir dir;
    RecordingPresenter messages;
};

// The refusal of a port that no connection can take.
QString PortRefusal(const QString& text)
{
    // The refused text is quoted as it stands in the file, so the result for "44x3" names 44x3 and
    // the one for an empty value shows two adjacent quotes.
    return QStringLiteral("In der Datei \"configuration.ini\" ist REST_PORT \"%1\" keine Portnummer von 1 bis 65535; "
                          "der Anwendungsserver ist so nicht erreichbar.")
        .arg(text);
}

}  // namespace

TEST_F(ConfigFolder, IniTable)
{
    struct Case {
        const char* name;
        QByteArray content;   // null: no file
        bool exists;
        const char* server;
        int port;
        bool test;
        const char* refusedPort = nullptr;   // the REST_PORT text refused in a message
    };
    // A null content means that no file is written, while "" creates an empty file, and the two
    // differ in exists. Port 4294967296 is 2 to the power of 32 and would become 0 if cut to 32
    // bits. A dollar sign marks hexadecimal: $115B is 4096 + 256 + 80 + 11 = 4443. In the quotes
    // case the key before the first section is ignored, the first REST_SERVER beats "zweiter", and
    // the second [REST] block still adds its port 99.
    const Case cases[] = {
        {"no file", QByteArray(), false, "", 0, false},
        {"complete", "[REST]\r\nREST_SERVER=app.example\r\nREST_PORT=4443\r\n[SONSTIGES]\r\nIstTestsystem=1\r\n", true,
         "app.example", 4443, true},
        {"only SONSTIGES", "[SONSTIGES]\nIstTestsystem=1\n", true, "", 0, true},
        {"empty file", "", true, "", 0, false},
        {"bad port", "[REST]\nREST_SERVER=h\nREST_PORT=44x3\n", true, "h", 0, false, "44x3"},
        {"port beyond 32 bits", "[REST]\nREST_PORT=4294967296\n", true, "", 0, false, "4294967296"},
        {"port 0", "[REST]\nREST_SERVER=h\nREST_PORT=0\n", true, "h", 0, false, "0"},
        {"port -443", "[REST]\nREST_SERVER=h\nREST_PORT=-443\n", true, "h", 0, false, "-443"},
        {"port 65536", "[REST]\nREST_SERVER=h\nREST_PORT=65536\n[SONSTIGES]\nIstTestsystem=1\n", true, "h", 0, true, "65536"},
        {"port empty", "[REST]\nREST_SERVER=h\nREST_PORT=\n", true, "h", 0, false, ""},
        {"port 1", "[REST]\nREST_PORT=1\n", true, "", 1, false},
        {"port 65535", "[REST]\nREST_PORT=65535\n", true, "", 65535, false},
        {"port with blanks and hex", "[REST]\nREST_PORT =  $115B  \n", true, "", 4443, false},
        {"letter cases", "[rest]\nrest_server=Klein.Example\nRest_Port=81\n[Sonstiges]\nISTTESTSYSTEM=1\n", true,
         "Klein.Example", 81, true},
        {"IstTestsystem 2", "[SONSTIGES]\nIstTestsystem=2\n", true, "", 0, true},
        {"IstTestsystem ja", "[SONSTIGES]\nIstTestsystem=ja\n", true, "", 0, false},
        {"IstTestsystem 0", "[SONSTIGES]\nIstTestsystem=0\n", true, "", 0, false},
        {"quotes, comments, first key wins",
         "REST_SERVER=vor.jeder.sektion\n; [REST]\n[ REST ]\n;REST_SERVER=kommentar\nREST_SERVER = \"a b.example\" \n"
         "REST_SERVER=zweiter\nohne Gleichheitszeichen\n[REST]\nREST_PORT=99\n",
         true, "a b.example", 99, false},
        {"UTF-8 with BOM", "\xEF\xBB\xBF[REST]\nREST_SERVER=m\xC3\xBCller.example\n", true, "müller.example", 0, false},
        {"Windows-1252", "[REST]\nREST_SERVER=m\xFCller.example\n", true, "müller.example", 0, false},
    };
    for (const Case& c : cases) {
        // Cases without content write nothing, so the file of the case before has to go first or
        // it would be read again.
        QFile::remove(dir.filePath(QStringLiteral("configuration.ini")));
        if (!c.content.isNull())
            write(QStringLiteral("configuration.ini"), c.content);
        Tdm_Configuration cfg;
        EXPECT_EQ(cfg.IstConfigurationVorhanden(), c.exists) << c.name;
        EXPECT_EQ(cfg.REST_Server(), QString::fromUtf8(c.server)) << c.name;
        EXPECT_EQ(cfg.REST_Port(), c.port) << c.name;
        EXPECT_EQ(cfg.IstTestsystem(), c.test) << c.name;
        // A refused port gives exactly one message and an accepted or absent one gives none,
        // although the port value is 0 both for a refused and for an absent entry.
        EXPECT_EQ(messages.texts(), c.refusedPort ? QStringList{PortRefusal(QString::fromUtf8(c.refusedPort))} : QStringList())
            << c.name;
        // The recorder lives as long as the test, so without this the messages of one case would
        // be counted in the next.
        messages.clear();
        // The global pointer follows the lifetime of the object: it names cfg while cfg lives and
        // is null again once the loop body has destroyed it.
        EXPECT_EQ(dm_Configuration, &cfg);
    }
    EXPECT_EQ(dm_Configuration, nullptr);
}

// Sections are found by name without regard to case, as QString compares names; a
// section named again adds to the first one, whose keys count; this holds however many
// sections a file has.
TEST(IniFileSections, FoundByNameTheFirstOccurrenceCounting)
{
    // Every pair of names: the section of the one is found by the other exactly when the
    // two compare equal without regard to case.
    const QStringList names{QStringLiteral("REST"), QStringLiteral("rest"), QStringLiteral("Rest "),
                            QStringLiteral("ÄRGER"), QStringLiteral("ärger"), QStringLiteral("Straße"),
                            QStringLiteral("STRASSE"), QStringLiteral("ΣΑΣ"), QStringLiteral("σας"),
                            QStringLiteral("İ"), QStringLiteral("i"), QStringLiteral("K"), QStringLiteral("\u212A"),
                            QStringLiteral("a\U0001D400"), QStringLiteral("A\U0001D400"), QString()};
    for (const QString& a : names) {
        // The name goes through UTF-8 text, as it would from a file, and blanks at its ends do not
        // count: "Rest " has to be found as "rest". That is why both names are trimmed before they
        // are compared.
        const IniFile ini = IniFile::fromText((QStringLiteral("[") + a + QStringLiteral("]\nk=v\n")).toUtf8());
        for (const QString& b : names) {
            SCOPED_TRACE((a + QStringLiteral(" / ") + b).toStdString());
            // The expected answer comes from QString::compare and not from a table written by
            // hand. A lookup keyed on lower-case text would differ from it: ΣΑΣ and σας have
            // different final letters after lowering, yet they compare equal without regard to
            // case.
            const bool same = a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
            EXPECT_EQ(ini.sectionExists(b), same);
            // The key is written as k and asked for as K, so key names have to ignore case as
            // well.
            EXPECT_EQ(ini.readString(b, QStringLiteral("K")), same ? QStringLiteral("v") : QString());
        }
    }

    // 40,000 sections in under 1 MB; some names come again, in other letter cases.
    QByteArray text;
    // Section Si holds k=i, so the right answer for each section can be computed from its number,
    // and a lookup that lands in a neighbouring section shows at once.
    for (int i = 0; i < 40000; ++i)
        text += "[S" + QByteArray::number(i) + "]\nk=" + QByteArray::number(i) + "\n";
    // Three sections come again with the other letter case. For S7 the old k=7 has to win over
    // "spaeter", while neu=7 is a new key and is added to the first S7.
    text += "[s7]\nk=spaeter\nneu=7\n[S39999]\nk=zuletzt\n[s0]\nneu=0\n";
    // Keeps the text below the 1 MB at which files are refused, so a real file could be this
    // large.
    ASSERT_LT(text.size(), 1024 * 1024);
    const IniFile ini = IniFile::fromText(text);
    // 0, 7 and 39999 are sections that are named again at the end; 1, 20000 and 39998 are not.
    // Both kinds have to give their first value.
    for (int i : {0, 1, 7, 20000, 39998, 39999}) {
        const QString section = QStringLiteral("s%1").arg(i);
        EXPECT_EQ(ini.readString(section, QStringLiteral("k")), QString::number(i)) << i;
    }
    EXPECT_EQ(ini.readString(QStringLiteral("S7"), QStringLiteral("neu")), QStringLiteral("7"));
    EXPECT_EQ(ini.readString(QStringLiteral("S0"), QStringLiteral("neu")), QStringLiteral("0"));
    // S1 is never repeated, so finding neu there would mean that a repeated section was added to
    // the wrong one.
    EXPECT_FALSE(ini.valueExists(QStringLiteral("S1"), QStringLiteral("neu")));
    EXPECT_FALSE(ini.sectionExists(QStringLiteral("S40000")));
}

namespace {

// What may stand at a settings file's place: a folder, a pipe, a link to a device, and
// files of 1 MB and of one byte more, each holding ini at its start. refused: the file is
// not read (the 1 MB file is).
struct HostileFile {
    const char* name;
    // Creates the entry at the path and returns false when that fails, so that a test stops
    // instead of judging a file that is not there.
    std::function<bool(const QString& path)> make;
    bool notAFile;   // refused as no regular file (else as too large, or read)
    bool refused;
};
// The returned functions run after this one has ended, so the size cases capture by value: they
// keep their own copies of ini and of the write helper. The limit is 1024 * 1024 = 1048576 bytes;
// a file of that size is read, one of 1048577 is refused.
std::vector<HostileFile> HostileFiles(const QByteArray& ini)
{
    auto write = [](const QString& path, const QByteArray& content) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
    };
    return {
        {"folder", [](const QString& p) { return QDir().mkdir(p); }, true, true},
        {"pipe", [](const QString& p) { return mkfifo(QFile::encodeName(p).constData(), 0600) == 0; }, true, true},
        {"device", [](const QString& p) { return QFile::link(QStringLiteral("/dev/zero"), p); }, true, true},
        {"1 MB and one byte", [=](const QString& p) { return write(p, ini.leftJustified(1024 * 1024 + 1, 'x')); }, false,
         true},
        {"1 MB", [=](const QString& p) { return write(p, ini.leftJustified(1024 * 1024, 'x')); }, false, false},
    };
}

// Two calls are needed because the entry may be of either kind: the first clears a folder with its
// content, the second unlinks a file, a pipe or a link. For the link to the device only the link
// goes.
void RemoveEntry(const QString& path)
{
    QDir(path).removeRecursively();
    QFile::remove(path);
}

}  // namespace

// What is not a regular file of sane size is refused, never opened: a pipe or device
// would block the start or never end, a huge file would fill the memory.
TEST_F(ConfigFolder, WhatIsNoRegularFileOrTooLargeIsRefusedAndTheBuiltInEndpointUsed)
{
    const QString notAFile = QStringLiteral("Die Datei \"configuration.ini\" wird nicht gelesen: Sie ist keine gewöhnliche "
                                            "Datei (\"%1\"). Es gilt der voreingestellte Anwendungsserver.")
                                 .arg(iniPath());
    const QString tooLarge = QStringLiteral("Die Datei \"configuration.ini\" wird nicht gelesen: Sie ist größer als 1 MB. "
                                            "Es gilt der voreingestellte Anwendungsserver.");
    // The text ends with a semicolon, so the x characters that fill the file up to its size form
    // one long comment line and leave the host and port as they are.
    for (const HostileFile& c : HostileFiles("[REST]\nREST_SERVER=groß.example\nREST_PORT=81\n;")) {
        SCOPED_TRACE(c.name);
        RemoveEntry(iniPath());
        ASSERT_TRUE(c.make(iniPath()));
        messages.clear();
        Tdm_Configuration cfg;
        EXPECT_EQ(cfg.IstConfigurationVorhanden(), !c.refused);
        EXPECT_EQ(cfg.REST_Server(), !c.refused ? QStringLiteral("groß.example") : QString());
        EXPECT_EQ(cfg.REST_Port(), !c.refused ? 81 : 0);
        EXPECT_EQ(messages.texts(), !c.refused ? QStringList() : QStringList{c.notAFile ? notAFile : tooLarge});
        // A refused file counts as absent. The module then takes the endpoint of the settings and
        // not the empty host and port 0 that cfg reports.
        TZL24_ClientModule m(&cfg, Settings::Get());
        EXPECT_EQ(m.DSRestConnection1().host(), !c.refused ? QStringLiteral("groß.example") : Settings::Get().serverHost());
        EXPECT_EQ(m.DSRestConnection1().port(), !c.refused ? 81 : 4443);
    }
}

// The settings file is held to the same rule: refused with a German message, and the
// built-in values hold.
TEST_F(ConfigFolder, ASettingsFileThatIsNoRegularFileOrTooLargeIsRefusedAndTheDefaultsHold)
{
    const QString path = dir.filePath(QStringLiteral("zelvanto24.ini"));
    const QString notAFile = QStringLiteral("Die Datei \"zelvanto24.ini\" wird nicht gelesen: Sie ist keine gewöhnliche "
                                            "Datei (\"%1\"). Es gelten die voreingestellten Werte.")
                                 .arg(path);
    const QString tooLarge = QStringLiteral("Die Datei \"zelvanto24.ini\" wird nicht gelesen: Sie ist größer als 1 MB. "
                                            "Es gelten die voreingestellten Werte.");
    for (const HostileFile& c : HostileFiles("[Anwendungsserver]\nHost=groß.example\nPort=81\n;")) {
        SCOPED_TRACE(c.name);
        RemoveEntry(path);
        ASSERT_TRUE(c.make(path));
        messages.clear();
        // The settings are kept once read, so a changed file is seen only after a reload. The
        // reference is fetched again afterwards for the same reason.
        Settings::reload();
        const Settings& s = Settings::Get();
        EXPECT_EQ(s.fileExists(), !c.refused);
        EXPECT_EQ(s.serverHost(), !c.refused ? QStringLiteral("groß.example") : QStringLiteral("localhost"));
        EXPECT_EQ(s.serverPort(), !c.refused ? 81 : 4443);
        // The file has no FTP section, so this value is the built-in one in every case, also when
        // the file itself was read.
        EXPECT_EQ(s.ftpUser(), QStringLiteral("zl24"));
        EXPECT_EQ(messages.texts(), !c.refused ? QStringList() : QStringList{c.notAFile ? notAFile : tooLarge});
        Settings::Get();   // read once, told once
        EXPECT_EQ(messages.texts().size(), c.refused ? 1 : 0);
    }
}

TEST_F(ConfigFolder, SettingsFileOverBuiltInDefaults)
{
    {
        const Settings& s = Settings::Get();
        EXPECT_FALSE(s.fileExists());
        EXPECT_EQ(s.serverHost(), QStringLiteral("localhost"));
        EXPECT_EQ(s.serverPort(), 4443);
        EXPECT_EQ(s.servicePassword().size(), 16);
        // The section and key are asked for in other letter cases than the file uses, so the
        // lookup of built-in values has to ignore case too.
        EXPECT_EQ(s.servicePassword(), Settings::builtInDefault(QStringLiteral("anwendungsserver"),
                                                                QStringLiteral("DIENSTKONTOPASSWORT")));
        EXPECT_TRUE(s.caFile().isEmpty());
        EXPECT_EQ(s.ftpPort(), 21);
        EXPECT_EQ(s.webportalPort(), 3306);
    }
    // Mixes the ways a key can stand in the file: given, not a number, present but empty, and left
    // out, as with the FTP user. Each falls back to the default or keeps its own value by a
    // different rule.
    write(QStringLiteral("zelvanto24.ini"),
          "[anwendungsserver]\nhost=server.example\nPort=abc\nDienstkontoPasswort=geheim\nCaDatei=certs/ca.pem\n"
          "[FTP]\nHost=\n");
    Settings::reload();
    const Settings& s = Settings::Get();
    EXPECT_TRUE(s.fileExists());
    EXPECT_EQ(s.serverHost(), QStringLiteral("server.example"));
    EXPECT_EQ(s.serverPort(), 4443);   // not a number: the built-in default
    EXPECT_EQ(s.servicePassword(), QStringLiteral("geheim"));
    // A relative path is resolved against the folder of the settings file, not against the working
    // directory of the process.
    EXPECT_EQ(s.caFile(), QDir(dir.path()).absoluteFilePath(QStringLiteral("certs/ca.pem")));
    EXPECT_EQ(s.ftpHost(), QString());   // present but empty: empty
    EXPECT_EQ(s.ftpUser(), QStringLiteral("zl24"));
    EXPECT_EQ(s.value(QStringLiteral("Gibt"), QStringLiteral("EsNicht")), QString());
}

TEST_F(ConfigFolder, ClientModuleEndpointAndServiceAccount)
{
    write(QStringLiteral("zelvanto24.ini"), "[Anwendungsserver]\nHost=standard.example\nDienstkontoPasswort=pw\n");
    Settings::reload();
    {
        // Has to exist before the module: the module is built without arguments and works with the
        // configuration object that is alive at that moment.
        Tdm_Configuration cfg;   // no configuration.ini: the settings' endpoint, port 4443
        TZL24_ClientModule m;
        EXPECT_EQ(ZL24_ClientModule, &m);
        EXPECT_TRUE(m.InstanceOwner());
        EXPECT_EQ(m.DSRestConnection1().host(), QStringLiteral("standard.example"));
        EXPECT_EQ(m.DSRestConnection1().port(), 4443);
        EXPECT_EQ(m.DSRestConnection1().userName(), QStringLiteral("Antragsteller"));
        EXPECT_EQ(m.DSRestConnection1().password(), QStringLiteral("pw"));
        // The proxy is made once, on first use.
        TZL24_ServerMethodsClient* p = &m.ZL24_ServerMethodsClient();
        EXPECT_EQ(p, &m.ZL24_ServerMethodsClient());
        EXPECT_EQ(p->connection(), &m.DSRestConnection1());
    }
    EXPECT_EQ(ZL24_ClientModule, nullptr);

    // A file that exists wins as a whole. Its endpoint is not filled up from the settings, so
    // standard.example must not appear in the module below.
    write(QStringLiteral("configuration.ini"), "[SONSTIGES]\nIstTestsystem=1\n");
    Tdm_Configuration cfg;   // the file exists: its (missing) endpoint is taken as it is
    TZL24_ClientModule m;
    EXPECT_EQ(m.DSRestConnection1().host(), QString());
    EXPECT_EQ(m.DSRestConnection1().port(), 0);
    // With an empty host and port 0 the call has to end in a RestError that names the missing
    // setting; another kind of exception would leave the test and fail it.
    try {
        m.ZL24_ServerMethodsClient().TestConnection();
        FAIL() << "a call without endpoint went through";
    } catch (const RestError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Servername oder Port fehlt"))) << e.what();
    }
}
