/*
 * Reads the server's endpoint and the test flag from an INI file. Both constructors go through
 * read(), which leaves the defaults in place for a missing or unreadable file and adds a message
 * for a refused one. Only a file that was read sets the flag that TZL24_ClientModule checks before
 * it uses this endpoint.
 */
#include "base/d_configuration.h"

#include "base/settings.h"
#include "platform/system/messages.h"
#include "platform/system/system.h"

#include <QDir>

namespace zl24 {

Tdm_Configuration* dm_Configuration = nullptr;

Tdm_Configuration::Tdm_Configuration()
{
    read(DefaultFilePath());
    m_global = true;
    dm_Configuration = this;
}

Tdm_Configuration::Tdm_Configuration(const QString& path)
{
    read(path);
}

Tdm_Configuration::~Tdm_Configuration()
{
    if (m_global && dm_Configuration == this)
        dm_Configuration = nullptr;
}

QString Tdm_Configuration::DefaultFilePath()
{
    return QDir(SystemInfo::ProgramDir()).filePath(QStringLiteral("configuration.ini"));
}

namespace {

QString Refusal(const QString& reason)
{
    return QStringLiteral("Die Datei \"configuration.ini\" wird nicht gelesen: %1 Es gilt der voreingestellte "
                          "Anwendungsserver.")
        .arg(reason);
}

}  // namespace

void Tdm_Configuration::read(const QString& path)
{
    FIstConfigurationVorhanden = false;
    QByteArray raw;
    QString reason;
    switch (ReadSettingsFile(path, raw, reason)) {
    case SettingsFileRead::Read:
        break;
    case SettingsFileRead::Refused:
        Messages::ShowException(Refusal(reason));
        return;
    case SettingsFileRead::Missing:      // no file: the built-in endpoint is used
    case SettingsFileRead::Unreadable:   // an unreadable file counts as none
        return;
    }
    const IniFile ini = IniFile::fromText(raw);
    FREST_Server = ini.readString(QStringLiteral("REST"), QStringLiteral("REST_SERVER"), QString());
    FREST_Port = ini.readInteger(QStringLiteral("REST"), QStringLiteral("REST_PORT"), 0);
    // The key's existence separates a missing port from a bad one: 70000 is above 65535, so it
    // becomes 0 and is reported, as is a text that reads as 0.
    if (ini.valueExists(QStringLiteral("REST"), QStringLiteral("REST_PORT")) && (FREST_Port < 1 || FREST_Port > 65535)) {
        // Taken as it is, no connection could be made; a missing key stays port 0 quietly.
        FREST_Port = 0;
        // The message fetches the key again as text, since FREST_Port no longer holds what was
        // entered.
        Messages::ShowException(
            QStringLiteral("In der Datei \"configuration.ini\" ist REST_PORT \"%1\" keine Portnummer von 1 bis 65535; "
                           "der Anwendungsserver ist so nicht erreichbar.")
                .arg(ini.readString(QStringLiteral("REST"), QStringLiteral("REST_PORT"))));
    }
    FIstTestsystem = ini.readInteger(QStringLiteral("SONSTIGES"), QStringLiteral("IstTestsystem"), 0) != 0;
    // Set even when the port was rejected: the file still counts, so the client module does not
    // fall back to the settings' endpoint.
    FIstConfigurationVorhanden = true;
}

}  // namespace zl24
