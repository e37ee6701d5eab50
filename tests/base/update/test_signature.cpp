// A downloaded setup runs only with a valid signature of the pinned key.
#include "base/update/test_keys.h"
#include "base/update/update_fixture.h"
#include "base/settings.h"
#include "base/update_signature.h"
#include "support/waits.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

using namespace zl24;
using namespace zl24::test;

namespace {

// A harmless setup: writes a marker beside itself.
const QByteArray kSetup = "#!/bin/sh\necho gestartet > \"$(dirname \"$0\")/setup.marker\"\n";

}  // namespace

// Prepares the folder and the setup's path but writes no setup, so a test decides itself which
// setup and signature lie there.
class UpdateSignatureTest : public UpdateTest {
protected:
    void SetUp() override
    {
        UpdateTest::SetUp();
        folder = downloads + QStringLiteral("/ZL24");
        QDir().mkpath(folder);
        setup = folder + QStringLiteral("/Setup.run");
    }
    QString folder, setup;
};

TEST_F(UpdateSignatureTest, OnlyAnUntouchedSetupSignedByThePinnedKeyIsStarted)
{
    TestSigningKey ed(TestSigningKey::Kind::Ed25519);
    TestSigningKey pss(TestSigningKey::Kind::RsaPss);
    TestSigningKey pkcs1(TestSigningKey::Kind::RsaPkcs1);
    TestSigningKey stranger(TestSigningKey::Kind::Ed25519);

    // The file on disk holds kSetup in every row; a changed setup is imitated from the other side,
    // by signing kSetup + "# anders\n". The row pinned to pkcs1 carries a signature that fits its
    // key and content, so the padding alone must lead to Invalid.
    struct Case {
        const char* what;
        const TestSigningKey* pinned;     // null: the built-in key
        const TestSigningKey* signer;     // null: no signature file
        QByteArray signedContent;         // what the signature was made over
        SignatureState state;
    } cases[] = {
        {"Ed25519 valid", &ed, &ed, kSetup, SignatureState::Valid},
        {"RSA-PSS valid", &pss, &pss, kSetup, SignatureState::Valid},
        {"tampered", &ed, &ed, kSetup + "# anders\n", SignatureState::Invalid},
        {"tampered, RSA", &pss, &pss, kSetup + "# anders\n", SignatureState::Invalid},
        {"unsigned", &ed, nullptr, kSetup, SignatureState::Missing},
        {"another key", &ed, &stranger, kSetup, SignatureState::Invalid},
        {"RSA without PSS", &pkcs1, &pkcs1, kSetup, SignatureState::Invalid},
        {"built-in key, test signature", nullptr, &ed, kSetup, SignatureState::Invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both files go before each round. Otherwise "unsigned" would find the signature of
        // "tampered, RSA" and give Invalid instead of Missing, and a setup overwritten in place
        // could keep the executable bit from a valid round, which the refused rounds check for.
        QFile::remove(setup);
        QFile::remove(SignatureFileOf(setup));
        Write(setup, kSetup);
        if (c.signer)
            Write(SignatureFileOf(setup), c.signer->signatureFile(c.signedContent));
        // An empty key in the settings selects the built-in one, so StartUpdateSetup works with
        // the same key that the direct check below is given.
        SetUpdateSettings({server->host(), c.pinned ? c.pinned->publicKeyPem() : QByteArray()});
        // The hooks' records add up over the rounds; without the reset the expected counts of 1
        // and 0 would hold for the first round only.
        started.clear();
        programEnded = mainWindowClosed = 0;

        RecordingPresenter rec;
        // Verification is checked alone first, then StartUpdateSetup has to reach the same verdict
        // with the key it takes from the settings.
        EXPECT_EQ(VerifySetupSignature(setup, c.pinned ? c.pinned->publicKeyPem() : DefaultUpdatePublicKey()), c.state);
        const bool ok = StartUpdateSetup(setup);
        if (c.state == SignatureState::Valid) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(started, QStringList{setup});
            EXPECT_TRUE(QFileInfo(setup).isExecutable());
            EXPECT_EQ(mainWindowClosed, 1);
            EXPECT_EQ(programEnded, 1);
            EXPECT_TRUE(rec.texts().isEmpty());
        } else {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(started.isEmpty());
            // A refused setup must not even be left executable: the bit is expected only after a
            // valid signature.
            EXPECT_FALSE(QFileInfo(setup).isExecutable());
            EXPECT_EQ(mainWindowClosed, 0);
            EXPECT_EQ(programEnded, 0);
            // ASSERT rather than EXPECT, since lastText() and requests()[0] below need a recorded
            // message.
            ASSERT_EQ(rec.texts().size(), 1);
            EXPECT_EQ(rec.lastText(), SignatureStateText(c.state, setup));
            EXPECT_TRUE(rec.lastText().startsWith(QStringLiteral("Das Update [Setup.run] wird nicht installiert: ")));
            EXPECT_EQ(rec.requests()[0].type, MsgType::Error);
        }
    }
}

TEST_F(UpdateSignatureTest, UnusableKeyOrDamagedSignatureFileStartNothing)
{
    TestSigningKey ed(TestSigningKey::Kind::Ed25519);
    TestSigningKey weak(TestSigningKey::Kind::RsaPss, 1024);
    Write(setup, kSetup);
    // Each row has one defect. The first signature is good for ed, so the key text alone causes
    // BadKey; the 1024-bit key signs correctly, so its size decides. An empty signature file
    // counts as Invalid, whereas Missing is for a file that is not there.
    struct Case { const char* what; QByteArray key; QByteArray sig; SignatureState state; } cases[] = {
        {"key is no key", "kein Schlüssel", ed.signatureFile(kSetup), SignatureState::BadKey},
        {"RSA key of 1024 bits", weak.publicKeyPem(), weak.signatureFile(kSetup), SignatureState::BadKey},
        {"signature no Base64", ed.publicKeyPem(), "%%%% kein base64 %%%%", SignatureState::Invalid},
        {"signature empty", ed.publicKeyPem(), "", SignatureState::Invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the signature file changes from row to row; the setup written above stays as it is.
        Write(SignatureFileOf(setup), c.sig);
        EXPECT_EQ(VerifySetupSignature(setup, c.key), c.state);
        SetUpdateSettings({server->host(), c.key});
        RecordingPresenter rec;
        EXPECT_FALSE(StartUpdateSetup(setup));
        EXPECT_TRUE(started.isEmpty());
        EXPECT_EQ(rec.texts().size(), 1);
    }
}

// Without the recorder: the verified setup really runs, as a program of its own.
TEST_F(UpdateSignatureTest, VerifiedSetupIsStartedAsAProgram)
{
    TestSigningKey ed(TestSigningKey::Kind::Ed25519);
    Write(setup, kSetup);
    Write(SignatureFileOf(setup), ed.signatureFile(kSetup));
    SetUpdateSettings({server->host(), ed.publicKeyPem()});
    // A fresh set of hooks replaces the fixture's. Closing the window and ending the program are
    // still only counted, as the test program must live on to look for the marker.
    UpdateHooks hooks;
    hooks.closeMainWindow = [this] { ++mainWindowClosed; };
    hooks.endProgram = [this] { ++programEnded; };
    SetUpdateHooks(hooks);

    RecordingPresenter rec;
    ASSERT_TRUE(StartUpdateSetup(setup));
    const QString marker = folder + QStringLiteral("/setup.marker");
    // The setup is a process of its own and may write the marker after StartUpdateSetup has
    // returned, hence the wait. It appears in this folder because the script writes beside its own
    // path.
    EXPECT_EQ(WaitForFileText(marker), QByteArray("gestartet")) << "the setup did not start";
    EXPECT_EQ(programEnded, 1);
}

// The signature is valid here, so the failure stems from the start alone. One message is expected,
// and the window stays open: closing it or ending the program before the start has succeeded would
// leave the user with neither program nor setup.
TEST_F(UpdateSignatureTest, SetupThatDoesNotStartKeepsTheProgramRunning)
{
    TestSigningKey ed(TestSigningKey::Kind::Ed25519);
    Write(setup, kSetup);
    Write(SignatureFileOf(setup), ed.signatureFile(kSetup));
    SetUpdateSettings({server->host(), ed.publicKeyPem()});
    startResult = false;
    RecordingPresenter rec;
    EXPECT_FALSE(StartUpdateSetup(setup));
    EXPECT_EQ(rec.texts().size(), 1);
    EXPECT_EQ(programEnded, 0);
    EXPECT_EQ(mainWindowClosed, 0);
}

// Host and key come from the settings file when the program sets nothing else.
TEST_F(UpdateSignatureTest, KeyAndHostFromTheSettingsFile)
{
    TestSigningKey ed(TestSigningKey::Kind::Ed25519);
    // An INI value takes one line, so the PEM's BEGIN and END lines are dropped and its Base64
    // lines joined. The settings have to accept this bare body as a key.
    QByteArray body;
    for (const QByteArray& line : ed.publicKeyPem().split('\n'))
        if (!line.startsWith("-----"))
            body += line.trimmed();
    const QString ini = folder + QStringLiteral("/zelvanto24.ini");
    Write(ini, "[Update]\nHost=" + server->host().toUtf8() + "\nSignaturschluessel=" + body + "\n");
    Settings::setFilePath(ini);
    SetUpdateSettings({});

    const UpdateSettings s = GetUpdateSettings();
    EXPECT_EQ(s.host, server->host());
    // Neither setup nor signature has been written at this point, so Missing is the answer for a
    // key that can be read; BadKey would mean the joined body was not understood.
    EXPECT_EQ(VerifySetupSignature(setup, s.publicKeyPem), SignatureState::Missing);   // a usable key
    Write(setup, kSetup);
    Write(SignatureFileOf(setup), ed.signatureFile(kSetup));
    RecordingPresenter rec;
    EXPECT_TRUE(StartUpdateSetup(setup));
    EXPECT_EQ(started, QStringList{setup});

    // Without a key in the file: the built-in one.
    Write(ini, "[Update]\nHost=" + server->host().toUtf8() + "\n");
    // The file was rewritten under an unchanged path, so the settings must be read again before
    // the key's absence can show.
    Settings::reload();
    EXPECT_EQ(GetUpdateSettings().publicKeyPem, DefaultUpdatePublicKey());
    // The path outlives this test, so it is reset for the tests that follow. Only EXPECT checks
    // stand above, so a failed one does not skip this line.
    Settings::setFilePath(QString());
}
