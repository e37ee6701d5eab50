// The web-portal database module against the MariaDB peer of the test run, whose
// tables and rows come from tests/fixtures/webportal.sql (read-only account).
#include "base/d_velmora.h"
#include "support/waits.h"
#include "base/settings.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <QTcpServer>
#include <gtest/gtest.h>

using namespace zl24;
using namespace zl24::test;

namespace {

// The port becomes 0 when the peer's value is missing or not a number, which SetUp catches. The
// broker numbers and the prefix belong to the cases of BrokerLookupCases; "Qnt" must also match
// the firm "  QNT Partner GmbH", despite its blanks and capitals.
VelmoraSettings PeerSettings()
{
    VelmoraSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = PeerValue(QStringLiteral("mariadb_port")).toInt();
    s.database = PeerValue(QStringLiteral("mariadb_database"));
    s.user = PeerValue(QStringLiteral("mariadb_user"));
    s.password = PeerValue(QStringLiteral("mariadb_password"));
    s.poolBrokerNumber = QStringLiteral("99999");
    s.noPersonNameBrokerNumbers = {QStringLiteral("90001"), QStringLiteral("90002"), QStringLiteral("90003"),
                                   QStringLiteral("90004"), QStringLiteral("90005")};
    s.noPersonNameFirmPrefix = QStringLiteral("Qnt");
    return s;
}

// Gets a port without a listener: port 0 lets the system pick a free one, and closing the socket
// gives it up again, so that connecting there fails.
int DeadPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const int port = s.serverPort();
    s.close();
    return port;
}

// The broker record of a contract, with field names in another case than the code uses.
void MakeMakler(MemTable& t)
{
    t.addField(QStringLiteral("Anrede"), FieldType::String, 30);
    t.addField(QStringLiteral("FIRMA"), FieldType::String, 200);
    t.addField(QStringLiteral("name"), FieldType::String, 200);
    t.addField(QStringLiteral("strasse"), FieldType::String, 200);
    t.addField(QStringLiteral("PLZ"), FieldType::String, 10);
    t.addField(QStringLiteral("Ort"), FieldType::String, 100);
    t.addField(QStringLiteral("Tel"), FieldType::String, 50);
    t.addField(QStringLiteral("Fax"), FieldType::String, 50);
    t.addField(QStringLiteral("EMail"), FieldType::String, 200);
    t.addField(QStringLiteral("istinaktiv"), FieldType::Bool);
    t.addField(QStringLiteral("policenversand_per_email"), FieldType::Int32);
    t.addField(QStringLiteral("vm_nr"), FieldType::String, 20);
    t.open();
}

// A record that an earlier lookup filled.
void FillOld(MemTable& t)
{
    // Runs again for each case on the same table. "alt" and 7 occur in no portal row expected
    // below, so a field still holding them was not written.
    EnsureEditing(t);
    for (const char* f : {"anrede", "firma", "Name", "Strasse", "plz", "ort", "tel", "fax", "email"})
        t.fieldByName(QLatin1String(f)).setValue(QStringLiteral("alt"));
    t.fieldByName(QStringLiteral("IstInaktiv")).setAsBoolean(true);
    t.fieldByName(QStringLiteral("Policenversand_Per_EMail")).setAsInteger(7);
    t.fieldByName(QStringLiteral("VM_Nr")).setValue(QStringLiteral("alt"));
    t.post();
}

// Gives the record as "name=value" texts, to be compared before and after a call. Null is written
// as "<null>", so a field that turns from null into an empty text makes the lists differ.
QStringList Values(const MemTable& t)
{
    QStringList out;
    for (int i = 0; i < t.fieldCount(); ++i)
        out << t.field(i).name() + QLatin1Char('=') + (t.field(i).isNull() ? QStringLiteral("<null>") : t.field(i).asString());
    return out;
}

// googletest builds this object anew for each test, so a test may change settings freely, but must
// do so before it constructs TDM_Velmora from them.
class VelmoraTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = PeerSettings();
        ASSERT_GT(settings.port, 0) << "the MariaDB peer of the test run is not running (start the tests through ctest)";
        MakeMakler(makler);
        FillOld(makler);
    }
    VelmoraSettings settings;
    MemTable makler{QStringLiteral("Maklerdaten")};
};

}  // namespace

// A found broker fills the record, an unknown or empty number clears it and gives false, and the
// pool's own number clears it and gives true. Clearing empties the texts and the inactive flag but
// leaves Policenversand_Per_EMail and VM_Nr as they were.
TEST_F(VelmoraTest, BrokerLookupCases)
{
    struct Case {
        const char* vmNr;
        bool result;
        const char* anrede;
        const char* firma;
        const char* name;
        const char* strasse;
        bool istInaktiv;
        QVariant policenversand;   // expected; the old 7 when the row is only cleared
        const char* vmNrField;
    };
    const QVariant old(7);
    // Numbers are trimmed before the search: " 10001 " is found, and VM_Nr then holds "10001"
    // without the blanks.
    const Case cases[] = {
        // A person: firm and full name from the portal.
        {" 10001 ", true, "Herr", "Muster Versicherungsmakler GmbH", "Max Muster", "Hauptstraße 12a", false, 1, "10001"},
        // A company with a contact person: the surname is the firm, the first name the name.
        {"10002", true, "Firma", "Beispiel AG", "Erika Ansprech", "Am Markt 1", false, 0, "10002"},
        // A company without a contact person ("firma" in lower case): the portal's firm name as name.
        {"10003", true, "firma", "Leer GmbH", "Leer Portalname", "Weg 3", false, 1, "10003"},
        // Aktiv 0 and 2 are inactive; no flag row gives no flag.
        {"10004", true, "Frau", "", "Ina Inaktiv", "Gasse 4", true, QVariant(), "10004"},
        {"10005", true, "Frau", "", "Gesa Gesperrt", "Gasse 5", true, 1, "10005"},
        // No person name: a configured number, a firm with the configured prefix, numbers beginning "00".
        {"90001", true, "Herr", "Vergleichsportal GmbH", "", "Allee 6", false, 0, "90001"},
        {"10006", true, "Herr", "  QNT Partner GmbH", "", "Ring 7", false, 0, "10006"},
        {"00123", true, "Herr", "Null Makler", "", "Platz 8", false, 0, "00123"},
        // Unknown broker: cleared, false.
        {"12345", false, "", "", "", "", false, old, "alt"},
        {"", false, "", "", "", "", false, old, "alt"},
        // The pool itself: cleared, true, although the portal knows the number.
        {"99999", true, "", "", "", "", false, old, "alt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vmNr);
        FillOld(makler);
        TDM_Velmora velmora(settings);
        EXPECT_EQ(velmora.GetMaklerDataFromVelmara(QString::fromUtf8(c.vmNr), makler), c.result);
        // An unknown number gives false but no error; the empty text is what tells it from a
        // failed query.
        EXPECT_EQ(velmora.LastErrorMsg(), QString());
        // The change must be posted, not left in editing. A cleared broker stays in the table as
        // an emptied row, so the count remains 1.
        EXPECT_EQ(makler.state(), TableState::Browse);
        EXPECT_EQ(makler.recordCount(), 1);
        EXPECT_EQ(makler[QStringLiteral("anrede")].asString(), QString::fromUtf8(c.anrede));
        EXPECT_EQ(makler[QStringLiteral("firma")].asString(), QString::fromUtf8(c.firma));
        EXPECT_EQ(makler[QStringLiteral("Name")].asString(), QString::fromUtf8(c.name));
        EXPECT_EQ(makler[QStringLiteral("Strasse")].asString(), QString::fromUtf8(c.strasse));
        EXPECT_EQ(makler[QStringLiteral("IstInaktiv")].asBoolean(), c.istInaktiv);
        // Compared as a variant because 10004 has no flag row and expects an empty value, which a
        // plain integer could not express.
        EXPECT_EQ(makler[QStringLiteral("Policenversand_Per_EMail")].value(), c.policenversand);
        EXPECT_EQ(makler[QStringLiteral("VM_Nr")].asString(), QString::fromUtf8(c.vmNrField));
    }
}

TEST_F(VelmoraTest, BrokerContactFieldsAreCopied)
{
    TDM_Velmora velmora(settings);
    ASSERT_TRUE(velmora.GetMaklerDataFromVelmara(QStringLiteral("10001"), makler));
    EXPECT_EQ(makler[QStringLiteral("plz")].asString(), QStringLiteral("70173"));
    EXPECT_EQ(makler[QStringLiteral("ort")].asString(), QStringLiteral("Stuttgart"));
    EXPECT_EQ(makler[QStringLiteral("tel")].asString(), QStringLiteral("0711 123"));
    EXPECT_EQ(makler[QStringLiteral("fax")].asString(), QStringLiteral("0711 124"));
    EXPECT_EQ(makler[QStringLiteral("email")].asString(), QStringLiteral("max@muster.example"));
}

// The pool's own number is answered without the portal: it works with the server down.
TEST_F(VelmoraTest, OwnNumberAsksNoServer)
{
    settings.port = DeadPort();
    TDM_Velmora velmora(settings);
    EXPECT_TRUE(velmora.GetMaklerDataFromVelmara(QStringLiteral(" 99999"), makler));
    EXPECT_EQ(makler[QStringLiteral("Name")].asString(), QString());
    // A query on the dead port would have left an error text, so the empty one shows that none was
    // tried.
    EXPECT_EQ(velmora.LastErrorMsg(), QString());
}

// An error leaves the broker record as it was (a later save must not wipe the broker).
TEST_F(VelmoraTest, ErrorLeavesTheRecordUntouched)
{
    struct Case {
        const char* name;
        bool deadServer;
        bool wrongPassword;
    };
    const Case cases[] = {{"server stopped", true, false}, {"login refused", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VelmoraSettings s = settings;
        if (c.deadServer)
            s.port = DeadPort();
        if (c.wrongPassword)
            s.password = QStringLiteral("falsch");
        FillOld(makler);
        const QStringList before = Values(makler);
        TDM_Velmora velmora(s);

        // False alone would also fit an unknown number, but that clears the record; here it must
        // keep its old values and an error text must be set.
        EXPECT_FALSE(velmora.GetMaklerDataFromVelmara(QStringLiteral("10001"), makler));
        EXPECT_EQ(Values(makler), before);
        EXPECT_TRUE(velmora.LastErrorMsg().startsWith(QStringLiteral("Fehler beim Datenabruf: "))) << velmora.LastErrorMsg().toStdString();
        EXPECT_FALSE(velmora.LastErrorMsg().contains(s.password));

        // The same module is asked again after its failure. The refresh must also give false and
        // not write missing flags into the record.
        EXPECT_FALSE(velmora.RefreshKennzeichenMaklerDataFromVelmara(QStringLiteral("10001"), makler));
        EXPECT_EQ(Values(makler), before);
        EXPECT_EQ(makler.state(), TableState::Browse);
    }
}

// The refresh touches only the two flags. Unlike the full lookup it leaves the record alone for an
// unknown or blank number: 12345 keeps true and 7, where the lookup would turn the true into
// false.
TEST_F(VelmoraTest, FlagsAreRefreshed)
{
    struct Case {
        const char* vmNr;
        bool result;
        bool istInaktiv;
        QVariant policenversand;
    };
    const Case cases[] = {
        {"10007", true, false, 0},
        {" 10001 ", true, false, 1},
        {"10004", true, true, QVariant()},   // Aktiv 0, no flag row
        {"10005", true, true, 1},            // Aktiv 2
        {"12345", false, true, 7},           // unknown: unchanged
        {"  ", false, true, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vmNr);
        FillOld(makler);
        TDM_Velmora velmora(settings);
        EXPECT_EQ(velmora.RefreshKennzeichenMaklerDataFromVelmara(QString::fromLatin1(c.vmNr), makler), c.result);
        // For 10004 and 10005 the old flag is already true, so it is the other one, going from 7
        // to empty or to 1, that shows the row was read.
        EXPECT_EQ(makler[QStringLiteral("IstInaktiv")].asBoolean(), c.istInaktiv);
        EXPECT_EQ(makler[QStringLiteral("Policenversand_Per_EMail")].value(), c.policenversand);
        // Only the two flags change.
        EXPECT_EQ(makler[QStringLiteral("Name")].asString(), QStringLiteral("alt"));
        EXPECT_EQ(makler[QStringLiteral("VM_Nr")].asString(), QStringLiteral("alt"));
        EXPECT_EQ(makler.state(), TableState::Browse);
    }
}

// A person is found only if surname, first name, postcode and birth date all fit, and only status
// 13 makes the answer false. Whoever is not found counts as active: Ina Inaktiv gives false for 1
// May 1970, but true for 2 May.
TEST_F(VelmoraTest, PersonStatus)
{
    struct Case {
        const char* name;
        const char* vorname;
        const char* plz;
        int y, m, d;
        bool aktiv;
    };
    const Case cases[] = {
        {"Inaktiv", "Ina", "12345", 1970, 5, 1, false},        // status 13
        {"  Inaktiv ", " Ina", "12345 ", 1970, 5, 1, false},   // the texts are trimmed
        {"Aktiv", "Anton", "12345", 1980, 1, 2, true},         // another status
        {"Ohne", "Status", "12345", 1990, 3, 4, true},         // no status
        {"Inaktiv", "Ina", "12345", 1970, 5, 2, true},         // another birth date: not found
        {"Niemand", "Nie", "00000", 2000, 1, 1, true},         // not found
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDM_Velmora velmora(settings);
        EXPECT_EQ(velmora.GetPersonStatusAktiv(QString::fromLatin1(c.name), QString::fromLatin1(c.vorname),
                                               QString::fromLatin1(c.plz), EncodeDate(c.y, c.m, c.d)),
                  c.aktiv);
        // True is also the answer after a failed query, so the empty text is needed to show that
        // the query itself worked.
        EXPECT_EQ(velmora.LastErrorMsg(), QString());
    }
}

// Asks for the person who is inactive when the server answers, so true can only come from the
// failure. Only LastErrorMsg() tells the caller about it.
TEST_F(VelmoraTest, PersonStatusWithTheServerStoppedCountsAsActive)
{
    settings.port = DeadPort();
    TDM_Velmora velmora(settings);
    EXPECT_TRUE(velmora.GetPersonStatusAktiv(QStringLiteral("Inaktiv"), QStringLiteral("Ina"), QStringLiteral("12345"),
                                             EncodeDate(1970, 5, 1)));
    EXPECT_TRUE(velmora.LastErrorMsg().startsWith(QStringLiteral("Fehler beim Datenabruf (Personen-Status): ")))
        << velmora.LastErrorMsg().toStdString();
}

// Input is data, never statement text.
TEST_F(VelmoraTest, QuotesInInputFindNothing)
{
    // Put between quotes in a statement, this would close the text, make the condition true
    // through 1=1 and comment out the rest. As data it is merely a number no broker has, so the
    // record is cleared without an error.
    const QString attack = QStringLiteral("' OR 1=1 -- ");
    TDM_Velmora velmora(settings);
    EXPECT_FALSE(velmora.GetMaklerDataFromVelmara(attack, makler));
    EXPECT_EQ(makler[QStringLiteral("firma")].asString(), QString());
    EXPECT_EQ(velmora.LastErrorMsg(), QString());

    // Were the name spliced in, the inactive person would be found.
    EXPECT_TRUE(velmora.GetPersonStatusAktiv(attack, attack, attack, EncodeDate(1970, 5, 1)));
    // This text keeps the quotes balanced: 'x' OR STATUS_ID=13 OR 'a'='' would be a valid
    // condition that matches inactive people and gives false.
    EXPECT_TRUE(velmora.GetPersonStatusAktiv(QStringLiteral("x' OR STATUS_ID=13 OR 'a'='"), QStringLiteral("Ina"),
                                             QStringLiteral("12345"), EncodeDate(1970, 5, 1)));
    // A statement broken by the quotes would fail and count as active too, so the true results
    // above prove something only together with the empty error text.
    EXPECT_EQ(velmora.LastErrorMsg(), QString());
}

// Several modules may live side by side; each keeps its own connection.
TEST_F(VelmoraTest, ModulesSideBySide)
{
    TDM_Velmora a(settings);
    TDM_Velmora b(settings);
    EXPECT_TRUE(a.GetMaklerDataFromVelmara(QStringLiteral("10001"), makler));
    EXPECT_FALSE(b.GetPersonStatusAktiv(QStringLiteral("Inaktiv"), QStringLiteral("Ina"), QStringLiteral("12345"),
                                        EncodeDate(1970, 5, 1)));
    // The first module is asked again after the second has worked, so its connection must have
    // outlasted the other's use.
    EXPECT_TRUE(a.RefreshKennzeichenMaklerDataFromVelmara(QStringLiteral("10004"), makler));
}

// The connection and the broker numbers come from the settings file.
TEST(VelmoraSettingsTest, ReadFromTheSettingsFile)
{
    const QString dir = RunDir() + QStringLiteral("/velmora_ini");
    QDir().mkpath(dir);
    QFile f(dir + QStringLiteral("/zelvanto24.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The blanks around 4711 and 2 and the empty entry in ";;" matter: values must be trimmed and
    // empty entries dropped, so that "1; 2 ;;3" gives 1, 2 and 3.
    f.write("[Webportal]\nHost=db.example\nPort=3307\nDatenbank=portal\nBenutzer=leser\nPasswort=pw\nTLS=1\n"
            "CaDatei=certs/ca.pem\n[Makler]\nPoolVMNr= 4711 \nOhnePersonennameVMNr=1; 2 ;;3\n"
            "OhnePersonennameFirmenpraefix=abc\n");
    f.close();
    Settings::setFilePath(dir + QStringLiteral("/zelvanto24.ini"));
    const VelmoraSettings s = VelmoraSettings::FromSettings();
    // The path is static state that would otherwise reach later tests; s already holds what was
    // read.
    Settings::setFilePath(QString());

    EXPECT_EQ(s.host, QStringLiteral("db.example"));
    EXPECT_EQ(s.port, 3307);
    EXPECT_EQ(s.database, QStringLiteral("portal"));
    EXPECT_EQ(s.user, QStringLiteral("leser"));
    EXPECT_EQ(s.password, QStringLiteral("pw"));
    EXPECT_TRUE(s.useTls);
    // A relative CaDatei is taken from the folder of the settings file, not from the working
    // directory.
    EXPECT_EQ(s.caFile, dir + QStringLiteral("/certs/ca.pem"));
    EXPECT_EQ(s.poolBrokerNumber, QStringLiteral("4711"));
    EXPECT_EQ(s.noPersonNameBrokerNumbers, (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    EXPECT_EQ(s.noPersonNameFirmPrefix, QStringLiteral("abc"));
}

// TLS to the database: the account of this case may log in only over TLS, and the
// server's certificate must come from the configured CA (or the system's store).
TEST_F(VelmoraTest, TlsConnectionChecksTheServerCertificate)
{
    const QString tlsUser = PeerValue(QStringLiteral("mariadb_tls_user"));
    const QString peerCa = PeersDir() + QStringLiteral("/mariadb_ca");
    ASSERT_FALSE(tlsUser.isEmpty()) << "the MariaDB peer runs without TLS (openssl missing?)";
    // Holds a second authority that did not sign the server's certificate. Without it the test
    // could not tell a real check from one that accepts whatever CA is configured.
    const QString otherCa = RunDir() + QStringLiteral("/other-ca");
    QDir().mkpath(otherCa);
    QProcess openssl;
    openssl.setWorkingDirectory(otherCa);
    // -nodes leaves the key without a passphrase and -subj supplies the name, so that openssl does
    // not stop to ask for them.
    openssl.start(QStringLiteral("openssl"),
                  QStringList{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                              QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                              QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-keyout"), QStringLiteral("ca.key"),
                              QStringLiteral("-out"), QStringLiteral("ca.pem"), QStringLiteral("-subj"), QStringLiteral("/CN=Other")});
    ASSERT_TRUE(openssl.waitForFinished(kWaitMs) && openssl.exitCode() == 0);

    struct Case {
        const char* name;
        bool useTls;
        QString caFile;
        bool ok;
    };
    // Only the first case connects. Without TLS the account is refused; with the other CA, or with
    // an empty caFile and so the system's store, the certificate check fails because neither holds
    // the peer's CA.
    const Case cases[] = {
        {"TLS with the server's CA", true, peerCa, true},
        {"without TLS", false, QString(), false},
        {"TLS with another CA", true, otherCa + QStringLiteral("/ca.pem"), false},
        {"TLS with the system's CAs", true, QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VelmoraSettings s = settings;
        s.user = tlsUser;
        s.useTls = c.useTls;
        s.caFile = c.caFile;
        FillOld(makler);
        TDM_Velmora velmora(s);
        EXPECT_EQ(velmora.GetMaklerDataFromVelmara(QStringLiteral("10001"), makler), c.ok);
        // A refused connection must leave the old record, so the name tells the outcomes apart:
        // "Max Muster" was read from the portal, "alt" was there before.
        EXPECT_EQ(makler[QStringLiteral("Name")].asString(), c.ok ? QStringLiteral("Max Muster") : QStringLiteral("alt"));
        EXPECT_EQ(velmora.LastErrorMsg().isEmpty(), c.ok) << velmora.LastErrorMsg().toStdString();
    }
}
