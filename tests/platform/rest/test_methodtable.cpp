// Which calls may reach the server twice: only the methods that read. A method that
// changes anything (stores, deletes, locks, counts, sends a mail, hands out a number,
// opens or ends a session) goes out once, whatever its verb.
#include "platform/rest/methodtable.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

using namespace zl24::wire;

namespace {

struct Kind {
    const char* method;
    bool changes;
};

// Every method of the server class, with what a call of it does on the server.
constexpr Kind kMethods[] = {
    // Session and login
    {"Log_StartUp", true},            // logs the start
    {"CloseSession", true},           // ends the session
    {"TestConnection", true},         // opens a session
    {"User_Exists", false},
    {"User_LoginAndGetData", true},   // signs the session in
    {"User_SavePassword", true},
    {"GetLastErrorMessage", false},
    // Lookups, parameters, rates
    {"GetAllgemeineNachschlagewerte", false},
    {"GetParameter", false},
    {"GetNachschlagewerte", false},
    {"GetPraemien", false},
    {"GetKX24Tarifzonen", false},
    {"GetKX24ZuersZone", false},
    // Applications
    {"SendAntrag", true},
    {"SaveAntrag", true},
    {"GetAntrag", false},
    {"GetAntragStatus", false},
    {"DelAntrag", true},
    {"DelAntragAdmin", true},
    {"SetAntragStatusAdmin", true},
    {"SaveAntragLastOpened", true},
    {"SaveAntragLastChanged", true},
    {"ExistsAntragForMitgliedsNr", false},
    {"ExistsAntragForVN", false},
    {"GetAntragHistory", false},
    {"GetAntragChangedValues", false},
    // Searches, work lists, evaluation
    {"GetAntraege", false},
    {"GetAntraegeKeinePolice", false},
    {"GetAntraegeKeinePoliceCount", false},
    {"GetAntraegeDoppelteMitgliedsnummern", false},
    {"GetAntraegeDoppelteMitgliedsnummernCount", false},
    {"GetAntraegeNotwendigeDynamisierung", false},
    {"GetAntraegeNotwendigeDynamisierungCount", false},
    {"GetAntraegeAbweichendeVM_Nr", false},
    {"GetAuswertung", false},
    // Edit locks
    {"GetAntragLock", false},
    {"SetAntragLock", true},
    {"ReleaseAntragLock", true},
    // Mail
    {"GetEmail", false},
    {"PrepareEmail", true},           // prepares and may send a mail
    {"PrepareAttachment", true},      // sends the mail once its attachment is there
    {"GetEmailListe", false},
    // Document and e-mail definitions
    {"GetDokumentDefinitionen", false},
    {"UpdateDokumentDefinitionen", true},
    {"GetEmailDefinitionen", false},
    {"UpdateEmailDefinitionen", true},
    // Checks and numbers
    {"CheckAdress", false},
    {"CheckIBAN", false},
    {"GetFaelligkeiten", false},
    {"GetNextNK_Nummer", true},        // hands out a number
    {"GetNextRisikotraegerID", true},  // hands out the next carrier in turn
};

// The methods the client's proxy calls, as its source names them.
QSet<QString> ProxyCalls()
{
    QFile file(QStringLiteral(ZL24_SOURCE_DIR "/src/base/ZL24_ClientClasses.cpp"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    static const QRegularExpression call(QStringLiteral("\\bCall(?:Params)?\\(\\s*\"(\\w+)\""));
    QSet<QString> names;
    for (auto it = call.globalMatch(text); it.hasNext();)
        names.insert(it.next().captured(1));
    return names;
}

}  // namespace

TEST(ServerMethods, OnlyTheReadingMethodsMaySafelyReachTheServerTwice)
{
    QSet<QString> named;
    for (const Kind& k : kMethods) {
        SCOPED_TRACE(k.method);
        const QString name = QString::fromLatin1(k.method);
        EXPECT_NE(FindServerMethod(name), nullptr) << "not a method of the server class";
        EXPECT_FALSE(named.contains(name)) << "named twice";
        named.insert(name);
        EXPECT_EQ(ChangesServer(name), k.changes) << (k.changes ? "changes the server" : "only reads");
    }
    // A name the table does not know (one spelt in another case too) counts as changing.
    EXPECT_TRUE(ChangesServer(QStringLiteral("GetUnbekannt")));
    EXPECT_TRUE(ChangesServer(QStringLiteral("getantrag")));
    EXPECT_TRUE(ChangesServer(QString()));

    // Every method of the server class and every method the client calls is named above, so
    // a method added later must be put on its side here.
    for (const MethodDesc& m : ServerMethods())
        EXPECT_TRUE(named.contains(QString::fromLatin1(m.name))) << m.name;
    const QSet<QString> proxy = ProxyCalls();
    EXPECT_GE(proxy.size(), int(std::size(kMethods))) << "the proxy's calls were not found in its source";
    for (const QString& m : proxy)
        EXPECT_TRUE(named.contains(m)) << m.toStdString();
}
