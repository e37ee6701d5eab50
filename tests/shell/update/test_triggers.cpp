// The ways the program reaches the update: the check after the start, "Update suchen",
// "Update installieren" and "Historie".
#include "base/update/test_keys.h"
#include "base/update/update_fixture.h"
#include "base/update_signature.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

using namespace zl24;
using namespace zl24::test;

namespace {

// Runs f on the update dialog once it is shown modally.
void WhenDialogShown(std::function<void(Tf_updateChecker*)> f)
{
    // To be called before the code that opens the dialog: a modal dialog blocks its caller, but
    // its event loop still runs timers. Every 20 ms the top-level windows are searched until a
    // visible Tf_updateChecker turns up. The timer lives on the heap because it has to outlast
    // this function.
    auto* timer = new QTimer();
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, f] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dlg = qobject_cast<Tf_updateChecker*>(w);
            if (dlg && dlg->isVisible()) {
                // Stopped before f runs: f may start a download that handles events itself, and
                // another tick would then call f a second time. deleteLater, because the timer is
                // still delivering its signal here.
                timer->stop();
                timer->deleteLater();
                f(dlg);
                return;
            }
        }
    });
    timer->start();
}

const QByteArray kSetup = "#!/bin/sh\nexit 0\n";

}  // namespace

// Prepares a server on which every way to the update succeeds: a newer version, notes, and both
// setups with valid signatures. A test then changes only the answer it is about.
class UpdateTriggerTest : public UpdateTest {
protected:
    void SetUp() override
    {
        // The base goes first, since the lines below already use its server.
        UpdateTest::SetUp();
        key = std::make_unique<TestSigningKey>(TestSigningKey::Kind::Ed25519);
        // Pins the key made for this test, which also signs both setups below.
        SetUpdateSettings({server->host(), key->publicKeyPem()});
        server->setMode(QStringLiteral("version"), NewerVersion().toUtf8());
        server->setMode(QStringLiteral("new"), "Neuerungen");
        server->setMode(QStringLiteral("fileUpdateSetup"), "Setup.run");
        server->setMode(QStringLiteral("fileUpdateSetupPolicierung"), "Policierung.run");
        server->setFile(QStringLiteral("Setup.run"), kSetup);
        server->setFile(QStringLiteral("Setup.run.sig"), key->signatureFile(kSetup));
        server->setFile(QStringLiteral("Policierung.run"), kSetup);
        server->setFile(QStringLiteral("Policierung.run.sig"), key->signatureFile(kSetup));
    }
    std::unique_ptr<TestSigningKey> key;
};

TEST_F(UpdateTriggerTest, SearchUpdateDownloadsAndInstallsOnYes)
{
    RecordingPresenter rec;   // the question is answered Yes
    // Registered before CheckForUpdate, which returns only when the dialog is closed.
    WhenDialogShown([](Tf_updateChecker* d) { d->bb_ok->click(); });
    CheckForUpdate(false, false);
    const QString target = downloads + QStringLiteral("/ZL24/Setup.run");
    // The order counts: first the finished download is reported, then the question about
    // installing is asked.
    EXPECT_EQ(rec.texts(), (QStringList{QStringLiteral("Der Download des Updates war erfolgreich!"),
                                        QStringLiteral("Es wurde ein neues Update gefunden. Soll es installiert werden?")}));
    EXPECT_EQ(started, QStringList{target});
    EXPECT_EQ(programEnded, 1);
}

TEST_F(UpdateTriggerTest, AnswerNoKeepsTheSetupAndClosesOnlyAfterTheAutomaticCheck)
{
    for (bool pClose : {false, true}) {
        SCOPED_TRACE(pClose ? "automatic" : "Update suchen");
        // This counter is reset because the automatic round raises it. The started list and
        // programEnded need no reset, since answering No must leave both untouched in each round.
        mainWindowClosed = 0;
        RecordingPresenter rec;
        // Answers are used up in the order of the messages, so the first goes to the download
        // message and the second to the question.
        rec.answer(MsgButton::Ok);   // the download message
        rec.answer(MsgButton::No);   // not now
        WhenDialogShown([](Tf_updateChecker* d) { d->bb_ok->click(); });
        CheckForUpdate(pClose, false);
        EXPECT_TRUE(started.isEmpty());
        EXPECT_EQ(programEnded, 0);
        EXPECT_EQ(mainWindowClosed, pClose ? 1 : 0);
        EXPECT_TRUE(QFileInfo::exists(downloads + QStringLiteral("/ZL24/Setup.run")));
    }
}

TEST_F(UpdateTriggerTest, ClosingTheDialogDownloadsNothing)
{
    RecordingPresenter rec;
    WhenDialogShown([](Tf_updateChecker* d) { d->bb_close->click(); });
    // Called as the automatic check, which closes the main window after a download. With the
    // dialog closed before that, the window has to stay open.
    CheckForUpdate(true, false);
    EXPECT_TRUE(rec.texts().isEmpty());
    EXPECT_EQ(mainWindowClosed, 0);
    EXPECT_FALSE(QFileInfo::exists(downloads + QStringLiteral("/ZL24/Setup.run")));
}

TEST_F(UpdateTriggerTest, InstallUpdateFetchesThePolicyClientsSetup)
{
    RecordingPresenter rec;
    WhenDialogShown([](Tf_updateChecker* d) {
        EXPECT_EQ(d->l_version->text(), QStringLiteral("Neuer Client für Policierung kann installiert werden"));
        d->bb_ok->click();
    });
    // The second argument selects the policy client's setup; no version query may appear among the
    // requests.
    CheckForUpdate(false, true);
    EXPECT_EQ(started, QStringList{downloads + QStringLiteral("/ZL24/Policierung.run")});
    EXPECT_FALSE(server->requests().contains(QStringLiteral("/zl24_update/updatechecker.php?mode=version")));
}

TEST_F(UpdateTriggerTest, CheckAtStartShowsNothingWithoutANewerVersion)
{
    server->setMode(QStringLiteral("version"), GetProgramFileVersion().toUtf8());
    RecordingPresenter rec;
    UpdateCheckOnStart();
    // Unlike init(false), which reports that there is no newer version, the check at the start
    // stays silent, and it stops after the version query.
    EXPECT_TRUE(rec.texts().isEmpty());
    EXPECT_EQ(server->requests(), QStringList{QStringLiteral("/zl24_update/updatechecker.php?mode=version")});

    // A newer one: the dialog, and after the download the program ends.
    server->setMode(QStringLiteral("version"), NewerVersion().toUtf8());
    rec.answer(MsgButton::Ok);
    rec.answer(MsgButton::No);
    WhenDialogShown([](Tf_updateChecker* d) { d->bb_ok->click(); });
    UpdateCheckOnStart();
    EXPECT_EQ(mainWindowClosed, 1);
    EXPECT_TRUE(started.isEmpty());
}

TEST_F(UpdateTriggerTest, HistoryShowsTheNotesOnly)
{
    RecordingPresenter rec;
    QString title, notes;
    // Both start as true, so the checks below also fail if the dialog never appears and the
    // callback does not run.
    bool downloadVisible = true, progressVisible = true;
    // Title, text and visibility are copied while the dialog is open, because it is out of reach
    // once ShowVersionHistory returns.
    WhenDialogShown([&](Tf_updateChecker* d) {
        title = d->windowTitle();
        notes = d->l_msg->toPlainText();
        downloadVisible = d->bb_ok->isVisible();
        progressVisible = d->pb_progress->isVisible();
        d->bb_close->click();
    });
    ShowVersionHistory();
    EXPECT_EQ(title, QStringLiteral("Historie"));
    EXPECT_EQ(notes, QStringLiteral("Neuerungen"));
    EXPECT_FALSE(downloadVisible);
    EXPECT_FALSE(progressVisible);
    EXPECT_TRUE(rec.texts().isEmpty());

    // The recorder is still empty at this point, so the single message counted below comes from
    // the failed fetch of the notes.
    server->setMode(QStringLiteral("new"), UpdateServer::Answer{500, "kaputt"});
    ShowVersionHistory();   // no dialog: the message alone
    ASSERT_EQ(rec.texts().size(), 1);
    EXPECT_TRUE(rec.lastText().startsWith(QStringLiteral("Fehler beim Prüfen der VersionInformation: ")));
}
