// The setup and its signature in the download folder after an update that was stopped
// between its renames, and after the new setup could not take the older one's place.
#include "base/update/test_keys.h"
#include "base/update/update_fixture.h"
#include "base/update_signature.h"

#include <QDir>
#include <QFileInfo>

#include <functional>

using namespace zl24;
using namespace zl24::test;

// What a program stopped between the update's renames leaves (the new setup and signature
// written beside the older pair, the older signature set aside, the new signature or the
// new setup already in place) is put back to one whole pair by the next update check, at
// start as in the update dialog: the older setup with its signature, or the new one with
// its own; the files of the stopped update go, other files stay (also one that merely
// looks like a part file). A place aside that was only reserved never takes the place of
// the signature there, even when the setup there does not verify with it.
TEST_F(UpdateTest, AnUpdateStoppedBetweenItsRenamesIsPutRightByTheNextCheck)
{
    const TestSigningKey key(TestSigningKey::Kind::Ed25519);
    SetUpdateSettings({server->host(), key.publicKeyPem()});
    const QByteArray alt = "#!/bin/sh\necho alte Version\n", altSig = key.signatureFile(alt);
    const QByteArray neu = "#!/bin/sh\necho neue Version\n", neuSig = key.signatureFile(neu);
    const QString folder = downloads + QStringLiteral("/ZL24");
    const QString setup = folder + QStringLiteral("/Setup.run"), sig = setup + QStringLiteral(".sig");
    const QString setupPart = setup + QStringLiteral(".a1B2c3.part"), sigPart = sig + QStringLiteral(".d4E5f6.part");
    const QString aside = sig + QStringLiteral(".g7H8i9.alt");

    // A setup that its signature does not sign (changed after it was signed).
    const QByteArray anders = "#!/bin/sh\necho veraendert\n";
    struct Case {
        const char* what;
        std::function<void()> leave;   // the files as the stop left them
        QByteArray setupThen, sigThen;  // the pair that stands afterwards
    } cases[] = {
        {"written beside the older pair",
         [&] { Write(setup, alt); Write(sig, altSig); Write(setupPart, neu); Write(sigPart, neuSig); }, alt, altSig},
        {"a place aside reserved",
         [&] { Write(setup, alt); Write(sig, altSig); Write(setupPart, neu); Write(sigPart, neuSig); Write(aside, ""); },
         alt, altSig},
        // The place aside was reserved, nothing was moved yet: the signature in place is
        // the older one and stays, although the setup there does not verify with it.
        {"a place aside reserved, the setup there does not verify",
         [&] { Write(setup, anders); Write(sig, altSig); Write(setupPart, neu); Write(aside, ""); }, anders, altSig},
        {"the older signature set aside",
         [&] { Write(setup, alt); Write(aside, altSig); Write(setupPart, neu); Write(sigPart, neuSig); }, alt, altSig},
        {"the new signature in place",
         [&] { Write(setup, alt); Write(sig, neuSig); Write(aside, altSig); Write(setupPart, neu); }, alt, altSig},
        {"the new setup in place", [&] { Write(setup, neu); Write(sig, neuSig); Write(aside, altSig); }, neu, neuSig},
    };
    server->setMode(QStringLiteral("version"), GetProgramFileVersion().toUtf8());
    server->setMode(QStringLiteral("fileUpdateSetupPolicierung"), "Setup.run");
    const std::function<void()> checks[] = {[] { EXPECT_TRUE(CheckForNewVersion().isEmpty()); },
                                            [] {
                                                Tf_updateChecker dlg;
                                                EXPECT_TRUE(dlg.init(true));
                                            }};
    for (const auto& check : checks) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (&check == checks ? " (check at start)" : " (update dialog)"));
            QDir(folder).removeRecursively();
            QDir().mkpath(folder);
            Write(folder + QStringLiteral("/Notizen.txt"), "bleibt");
            Write(folder + QStringLiteral("/Anderes.run.part"), "bleibt");
            // A file of the user that merely looks like one written beside the pair.
            Write(folder + QStringLiteral("/Notiz März.a1B2c3.part"), "bleibt");
            c.leave();

            RecordingPresenter rec;
            check();

            EXPECT_EQ(Read(setup), c.setupThen);
            EXPECT_EQ(Read(sig), c.sigThen);
            EXPECT_EQ(VerifySetupSignature(setup, key.publicKeyPem()) == SignatureState::Valid, c.setupThen != anders);
            EXPECT_EQ(Read(folder + QStringLiteral("/Notiz März.a1B2c3.part")), QByteArray("bleibt"));
            EXPECT_EQ(Entries(folder), (QStringList{QStringLiteral("Anderes.run.part"), QStringLiteral("Notiz März.a1B2c3.part"),
                                                    QStringLiteral("Notizen.txt"), QStringLiteral("Setup.run"),
                                                    QStringLiteral("Setup.run.sig")}));
        }
    }
}

// When the new setup cannot take the older one's place (its name is taken by a folder
// that is not empty), the download fails with the reason, and the older signature that
// was set aside is back under its name, with nothing left beside it.
TEST_F(UpdateTest, WhenTheNewSetupCannotTakeItsPlaceTheOlderSignatureIsPutBack)
{
    const TestSigningKey key(TestSigningKey::Kind::Ed25519);
    SetUpdateSettings({server->host(), key.publicKeyPem()});
    const QByteArray neu = "#!/bin/sh\necho neue Version\n";
    const QByteArray altSig = key.signatureFile("#!/bin/sh\necho alte Version\n");
    server->setMode(QStringLiteral("fileUpdateSetupPolicierung"), "Setup.run");
    server->setFile(QStringLiteral("Setup.run"), neu);
    server->setFile(QStringLiteral("Setup.run.sig"), key.signatureFile(neu));
    const QString folder = downloads + QStringLiteral("/ZL24");
    const QString setup = folder + QStringLiteral("/Setup.run");
    ASSERT_TRUE(QDir().mkpath(setup + QStringLiteral("/belegt")));
    Write(setup + QStringLiteral(".sig"), altSig);

    const QString message = RefusedDownload();
    EXPECT_TRUE(message.startsWith(QStringLiteral("Fehler beim Abruf des Updates: Die Datei %1 kann nicht ersetzt werden: ")
                                       .arg(setup)))
        << message.toStdString();
    EXPECT_EQ(Read(setup + QStringLiteral(".sig")), altSig);
    EXPECT_TRUE(QFileInfo(setup).isDir());
    EXPECT_EQ(Entries(folder), (QStringList{QStringLiteral("Setup.run"), QStringLiteral("Setup.run.sig")}));
}
