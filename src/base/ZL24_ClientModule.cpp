/*
 * Configures the connection to the application server and lends out the proxy whose calls run over
 * it. Construction fills in the CA file, the credentials and the endpoint; the proxy is built on
 * first request and then reused. Because the proxy works on the same connection object, a later
 * switch of credentials applies to it without a rebuild.
 */
#include "base/ZL24_ClientModule.h"

#include "base/d_configuration.h"
#include "base/settings.h"
#include "platform/net/httpclient.h"

namespace zl24 {

TZL24_ClientModule* ZL24_ClientModule = nullptr;

// The delegated constructor runs to its end first, so the global pointer is set only once the
// connection is configured.
TZL24_ClientModule::TZL24_ClientModule() : TZL24_ClientModule(dm_Configuration, Settings::Get())
{
    m_global = true;
    ZL24_ClientModule = this;
}

TZL24_ClientModule::TZL24_ClientModule(const Tdm_Configuration* configuration, const Settings& settings)
{
    m_instanceOwner = true;
    // TLS 1.2 or newer and the certificate and host name checks are the HTTPS layer's rule.
    const QString ca = settings.caFile();
    if (!ca.isEmpty())
        HttpClient::setCaFile(ca);
    m_connection.setUserName(settings.serviceUser());
    m_connection.setPassword(settings.servicePassword());
    // Host and port come from the same source, never mixed: a null configuration and one that read
    // no file both lead to the settings.
    if (configuration && configuration->IstConfigurationVorhanden()) {
        m_connection.setHost(configuration->REST_Server());
        m_connection.setPort(configuration->REST_Port());
    } else {
        m_connection.setHost(settings.serverHost());
        m_connection.setPort(settings.serverPort());
    }
}

TZL24_ClientModule::~TZL24_ClientModule()
{
    // The proxy holds a pointer to m_connection and must not outlive it.
    m_proxy.reset();
    if (m_global && ZL24_ClientModule == this)
        ZL24_ClientModule = nullptr;
}

TZL24_ServerMethodsClient& TZL24_ClientModule::ZL24_ServerMethodsClient()
{
    if (!m_proxy)
        m_proxy = std::make_unique<TZL24_ServerMethodsClient>(&m_connection, m_instanceOwner);
    return *m_proxy;
}

void TZL24_ClientModule::SetUserNameAndPassword(const QString& sUserName, const QString& sPassword)
{
    m_connection.setUserName(sUserName);
    m_connection.setPassword(sPassword);
    m_connection.resetSession();
    try {
        ZL24_ServerMethodsClient().TestConnection();
    } catch (const std::exception&) {
        // Whether the new credentials hold shows in the next call.
    }
}

TZL24_ClientModule::Credentials TZL24_ClientModule::CurrentCredentials() const
{
    Credentials c;
    c.m_user = m_connection.userName();
    c.m_password = m_connection.password();
    return c;
}

void TZL24_ClientModule::RestoreCredentials(const Credentials& credentials)
{
    SetUserNameAndPassword(credentials.m_user, credentials.m_password);
}

}  // namespace zl24
