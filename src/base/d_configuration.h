#pragma once
// The optional "configuration.ini" beside the program, read once when the module is
// created: where the application server is, and whether this is a test installation.
#include <QString>

namespace zl24 {

class Tdm_Configuration {
public:
    // Reads the file from the program folder (SystemInfo::ProgramDir()) and becomes
    // the global dm_Configuration.
    Tdm_Configuration();
    // Reads the file at path (tests); does not touch the global.
    explicit Tdm_Configuration(const QString& path);
    ~Tdm_Configuration();
    Tdm_Configuration(const Tdm_Configuration&) = delete;
    Tdm_Configuration& operator=(const Tdm_Configuration&) = delete;

    // True once the file existed and was read.
    bool IstConfigurationVorhanden() const { return FIstConfigurationVorhanden; }
    // Section REST, key REST_SERVER; empty when missing.
    QString REST_Server() const { return FREST_Server; }
    // Section REST, key REST_PORT; 0 when missing or not a whole number.
    int REST_Port() const { return FREST_Port; }
    // Section SONSTIGES, key IstTestsystem: a whole number other than 0.
    bool IstTestsystem() const { return FIstTestsystem; }

    static QString DefaultFilePath();   // <program folder>/configuration.ini

private:
    void read(const QString& path);
    bool FIstConfigurationVorhanden = false;
    QString FREST_Server;
    int FREST_Port = 0;
    bool FIstTestsystem = false;
    bool m_global = false;
};

// The module of the running program (null before it is created and after it is gone).
extern Tdm_Configuration* dm_Configuration;

}  // namespace zl24
