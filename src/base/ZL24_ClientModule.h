#pragma once
// Owns the one REST connection to the application server and the one proxy of its
// methods, through which every server call of the program goes.
#include "base/ZL24_ClientClasses.h"
#include "platform/rest/restclient.h"

#include <QString>
#include <memory>

namespace zl24 {

class Settings;
class Tdm_Configuration;

class TZL24_ClientModule {
public:
    // Endpoint: from the configuration when its file exists (host and port as they
    // are), else the settings' default host and port. Credentials: the service
    // account of the settings. Also installs the settings' extra CA file, if any.
    // Becomes the global ZL24_ClientModule.
    TZL24_ClientModule();
    TZL24_ClientModule(const Tdm_Configuration* configuration, const Settings& settings);
    ~TZL24_ClientModule();
    TZL24_ClientModule(const TZL24_ClientModule&) = delete;
    TZL24_ClientModule& operator=(const TZL24_ClientModule&) = delete;

    RestConnection& DSRestConnection1() { return m_connection; }
    bool InstanceOwner() const { return m_instanceOwner; }

    // The proxy, created on the first call.
    TZL24_ServerMethodsClient& ZL24_ServerMethodsClient();

    // Switches the credentials, drops the server session and calls TestConnection to
    // open a new one; the result and any error of that call are ignored.
    void SetUserNameAndPassword(const QString& sUserName, const QString& sPassword);

    // The credentials in force, to go back to them after a refused clerk login. The
    // password stays inside; nothing can print it.
    class Credentials {
    public:
        QString userName() const { return m_user; }
    private:
        friend class TZL24_ClientModule;
        QString m_user;
        QString m_password;
    };
    Credentials CurrentCredentials() const;
    // Switches back (like SetUserNameAndPassword: new session, TestConnection, errors ignored).
    void RestoreCredentials(const Credentials& credentials);

private:
    RestConnection m_connection;
    bool m_instanceOwner = true;
    std::unique_ptr<TZL24_ServerMethodsClient> m_proxy;
    bool m_global = false;
};

// The module of the running program (null before it is created and after it is gone).
extern TZL24_ClientModule* ZL24_ClientModule;

}  // namespace zl24
