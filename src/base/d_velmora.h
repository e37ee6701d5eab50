#pragma once
// Read access to the broker pool's web-portal database (MySQL/MariaDB): the master data
// of a broker for the broker record of a contract, two broker flags, and whether a
// person is an inactive member. Created for one use and freed afterwards; every value
// reaches the database as a query parameter.
#include "platform/data/memtable.h"
#include "platform/format/datetime.h"

#include <QString>
#include <QStringList>

namespace zl24 {

class Settings;

struct VelmoraSettings {
    QString host;
    int port = 3306;
    QString database;
    QString user;
    QString password;          // from the settings file only; never built in
    bool useTls = false;       // TLS to the database; the server's certificate chain is checked
    QString caFile;            // CA certificate (PEM) for TLS; empty: the system's CA store
    int connectTimeoutSeconds = 10;
    int readTimeoutSeconds = 30;

    // Broker numbers that the broker lookup treats as exceptions.
    QString poolBrokerNumber;              // the pool's own number: its record stays empty
    QStringList noPersonNameBrokerNumbers; // records of these numbers carry no person name
    QString noPersonNameFirmPrefix;        // nor do those of firms whose name begins with this

    // The values of the settings file (section "Webportal" and the broker numbers of "Makler").
    static VelmoraSettings FromSettings(const Settings& settings);
    static VelmoraSettings FromSettings();   // the settings in force
};

class TDM_Velmora {
public:
    explicit TDM_Velmora(const VelmoraSettings& settings = VelmoraSettings::FromSettings());
    ~TDM_Velmora();
    TDM_Velmora(const TDM_Velmora&) = delete;
    TDM_Velmora& operator=(const TDM_Velmora&) = delete;

    // Fills the broker record of a contract from the portal. True when the broker was
    // found (or is the pool itself, whose record is cleared without asking the portal);
    // an unknown broker clears the record and gives false; an error leaves the record
    // as it was, gives false and sets LastErrorMsg.
    bool GetMaklerDataFromVelmara(const QString& vmNr, MemTable& makler);
    // Refreshes Policenversand_Per_EMail and IstInaktiv of the broker record; false
    // (record unchanged) when the broker is not found or on an error.
    bool RefreshKennzeichenMaklerDataFromVelmara(const QString& vmNr, MemTable& makler);
    // False only when the person is found and marked inactive (status 13); an unknown
    // person or an error gives true (the error in LastErrorMsg).
    bool GetPersonStatusAktiv(const QString& name, const QString& vorname, const QString& plz, TDateTime geburtsdatum);

    // The message of the last failed query, empty when none failed.
    QString LastErrorMsg() const { return m_lastErrorMsg; }

private:
    struct Broker;
    enum class Lookup { Found, NotFound, Failed };
    Lookup QueryBroker(const QString& vmNr, Broker& out);
    void ClearMakler(MemTable& makler);

    VelmoraSettings m_settings;
    QString m_connectionName;
    QString m_lastErrorMsg;
};

}  // namespace zl24
