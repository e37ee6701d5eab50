#include "base/d_configuration.h"

#include "base/settings.h"
#include "platform/system/system.h"

#include <QDir>
#include <QFileInfo>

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

void Tdm_Configuration::read(const QString& path)
{
    FIstConfigurationVorhanden = false;
    if (!QFileInfo(path).isFile())
        return;   // no file: the built-in endpoint is used
    IniFile ini;
    if (!ini.load(path))
        return;   // an unreadable file counts as none
    FREST_Server = ini.readString(QStringLiteral("REST"), QStringLiteral("REST_SERVER"), QString());
    FREST_Port = ini.readInteger(QStringLiteral("REST"), QStringLiteral("REST_PORT"), 0);
    FIstTestsystem = ini.readInteger(QStringLiteral("SONSTIGES"), QStringLiteral("IstTestsystem"), 0) != 0;
    FIstConfigurationVorhanden = true;
}

}  // namespace zl24
