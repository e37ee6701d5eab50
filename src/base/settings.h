#pragma once
// The settings of the installation: one INI file "zelvanto24.ini" beside the program
// (docs/settings.md), read with the rules of Windows INI files, over built-in defaults.
// Secrets (passwords) are only handed to the code that needs them; nothing here logs
// or shows a value.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

namespace zl24 {

// The text of a local text file: UTF-8 with or without BOM, UTF-16 with BOM, and
// anything that is not valid UTF-8 as Windows-1252 (the Windows code page of German
// installations, in which such files used to be written).
QString DecodeTextFile(const QByteArray& raw);

// Reads one of the program's own small settings files (the settings file,
// "configuration.ini"). Only a regular file of at most kMaxSettingsFileBytes is read, and
// with that cap: a pipe or device there would block the start or never end, a huge file
// would fill the memory. Missing: no file there; Unreadable: it could not be opened or
// read; Refused: reason holds why, in German ("Sie ist ...").
inline constexpr qint64 kMaxSettingsFileBytes = 1024 * 1024;
enum class SettingsFileRead { Read, Missing, Unreadable, Refused };
SettingsFileRead ReadSettingsFile(const QString& path, QByteArray& content, QString& reason);

// An INI file read with the rules of the Windows profile functions: section and key
// names without regard to case, blanks around names and values dropped, one pair of
// quotes around a value removed, ';' starts a comment line, the first occurrence of a
// section or key counts. Its text as DecodeTextFile reads it.
class IniFile {
public:
    IniFile() = default;
    static IniFile fromText(const QByteArray& content);

    bool sectionExists(const QString& section) const;
    bool valueExists(const QString& section, const QString& key) const;
    QString readString(const QString& section, const QString& key, const QString& def = QString()) const;
    // A whole number (decimal, or hexadecimal with "$" or "0x"); anything else, and a
    // number outside the 32-bit range, gives def.
    int readInteger(const QString& section, const QString& key, int def = 0) const;
    // readInteger(...) != 0.
    bool readBool(const QString& section, const QString& key, bool def = false) const;

private:
    struct Section {
        QString name;
        QList<QPair<QString, QString>> values;
    };
    const Section* find(const QString& section) const;
    void parse(const QString& text);
    QList<Section> m_sections;
    QHash<QString, qsizetype> m_byName;   // case-folded name -> index in m_sections
};

// Reads a whole number with the INI rules; false for anything else.
bool IniStrToInt(const QString& text, int& out);

class Settings {
public:
    // The settings in force (read on first use).
    static const Settings& Get();
    // "zelvanto24.ini" in the program folder unless set otherwise (tests, demo).
    static QString FilePath();
    static void setFilePath(const QString& path);   // empty: the default place; takes effect at once
    static void reload();

    // The file's value, else the built-in default (empty for an unknown key).
    QString value(const QString& section, const QString& key) const;
    // A whole number; a missing or broken value gives the built-in default.
    int intValue(const QString& section, const QString& key) const;
    // True when the file was there and read; a refused file (see ReadSettingsFile) is
    // reported once, in German, when it is read, and the built-in defaults hold.
    bool fileExists() const { return m_exists; }

    // Application server.
    QString serverHost() const { return value(QStringLiteral("Anwendungsserver"), QStringLiteral("Host")); }
    int serverPort() const { return intValue(QStringLiteral("Anwendungsserver"), QStringLiteral("Port")); }
    QString serviceUser() const { return QStringLiteral("Antragsteller"); }
    QString servicePassword() const
    {
        return value(QStringLiteral("Anwendungsserver"), QStringLiteral("DienstkontoPasswort"));
    }
    // Extra trusted CA certificate file (PEM); relative to the settings file's folder; empty: none.
    QString caFile() const;
    // The same for the "CaDatei" key of another section (FTP, Webportal).
    QString caFile(const QString& section) const;

    // FTP server (templates, occupation list, contract XML upload).
    QString ftpHost() const { return value(QStringLiteral("FTP"), QStringLiteral("Host")); }
    int ftpPort() const { return intValue(QStringLiteral("FTP"), QStringLiteral("Port")); }
    QString ftpUser() const { return value(QStringLiteral("FTP"), QStringLiteral("Benutzer")); }
    QString ftpPassword() const { return value(QStringLiteral("FTP"), QStringLiteral("Passwort")); }

    // Web-portal database (MySQL/MariaDB, read only).
    QString webportalHost() const { return value(QStringLiteral("Webportal"), QStringLiteral("Host")); }
    int webportalPort() const { return intValue(QStringLiteral("Webportal"), QStringLiteral("Port")); }
    QString webportalDatabase() const { return value(QStringLiteral("Webportal"), QStringLiteral("Datenbank")); }
    QString webportalUser() const { return value(QStringLiteral("Webportal"), QStringLiteral("Benutzer")); }
    QString webportalPassword() const { return value(QStringLiteral("Webportal"), QStringLiteral("Passwort")); }

    // Update server and documents on the pool's web server ("host" or "host:port").
    QString updateHost() const { return value(QStringLiteral("Update"), QStringLiteral("Host")); }
    QString softwareTermsHost() const { return value(QStringLiteral("Dokumente"), QStringLiteral("SoftwareAGBHost")); }
    QString termsOfUseUrl() const { return value(QStringLiteral("Dokumente"), QStringLiteral("NutzungsbedingungenUrl")); }
    QString partnerSignUpUrl() const { return value(QStringLiteral("Dokumente"), QStringLiteral("PartnerAnmeldungUrl")); }

    // Broker numbers with special meaning (lists separated by ';').
    QString poolBrokerNumber() const { return value(QStringLiteral("Makler"), QStringLiteral("PoolVMNr")); }
    QString poolBrokerNumber2() const { return value(QStringLiteral("Makler"), QStringLiteral("PoolVMNr2")); }
    QString comparisonBrokerNumber1() const { return value(QStringLiteral("Makler"), QStringLiteral("VergleichsportalVMNr1")); }
    QString comparisonBrokerNumber2() const { return value(QStringLiteral("Makler"), QStringLiteral("VergleichsportalVMNr2")); }
    QString noPersonNameBrokerNumbers() const { return value(QStringLiteral("Makler"), QStringLiteral("OhnePersonennameVMNr")); }
    QString noPersonNameFirmPrefix() const { return value(QStringLiteral("Makler"), QStringLiteral("OhnePersonennameFirmenpraefix")); }

    // The built-in default of a key (empty for an unknown key).
    static QString builtInDefault(const QString& section, const QString& key);

private:
    IniFile m_file;
    QString m_path;
    bool m_exists = false;
};

}  // namespace zl24
