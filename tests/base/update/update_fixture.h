#pragma once
// Shared setting for the update tests: one HTTPS update server for the test program,
// a fresh downloads folder per test, the update settings pointing at the server, and
// recorders in place of starting a setup and ending the program.
#include "base/u_versinfo.h"
#include "base/update/update_server.h"
#include "platform/net/httpclient.h"
#include "platform/system/messages.h"
#include "platform/system/system.h"
#include "shell/u_updateChecker.h"
#include "support/testserver.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zl24::test {

class UpdateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new UpdateServer(); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(server && server->isRunning());
        server->reset();
        HttpClient::setCaFile(TestServer::CaFile());
        SetUpdateSettings({server->host(), {}});
        ASSERT_TRUE(m_tmp.isValid());
        m_savedDownloads = SystemInfo::DownloadsDir();
        downloads = m_tmp.path() + QStringLiteral("/Downloads");
        SystemInfo::setDownloadsDir(downloads);

        UpdateHooks hooks;
        hooks.startSetup = [this](const QString& f) {
            started << f;
            return startResult;
        };
        hooks.closeMainWindow = [this] { ++mainWindowClosed; };
        hooks.endProgram = [this] { ++programEnded; };
        SetUpdateHooks(hooks);
    }

    void TearDown() override
    {
        SetUpdateHooks({});
        SetUpdateSettings({});
        SystemInfo::setDownloadsDir(m_savedDownloads);
    }

    // The program's version with its last number one higher.
    static QString NewerVersion()
    {
        QStringList parts = GetProgramFileVersion().split(QLatin1Char('.'));
        parts.last() = QString::number(parts.last().toLongLong() + 1);
        return parts.join(QLatin1Char('.'));
    }

    static QByteArray Read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // The names in a folder, hidden ones too, sorted.
    static QStringList Entries(const QString& dir)
    {
        QStringList e = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        e.sort();
        return e;
    }

    // The update dialog's download as the user confirms it, refused: the dialog ends
    // rejected, nothing counts as downloaded, one error box was shown; gives its text.
    static QString RefusedDownload()
    {
        RecordingPresenter rec;
        Tf_updateChecker dlg;
        if (!dlg.init(true)) {
            ADD_FAILURE() << "the update dialog did not start: " << rec.lastText().toStdString();
            return {};
        }
        dlg.bb_okClick();
        EXPECT_EQ(dlg.result(), int(QDialog::Rejected));
        EXPECT_TRUE(dlg.DownloadedUpdateFile.isEmpty());
        EXPECT_EQ(rec.texts().size(), 1u) << rec.texts().join(u'|').toStdString();
        EXPECT_TRUE(!rec.requests().empty() && rec.requests().back().type == MsgType::Error);
        return rec.lastText();
    }

    static void Write(const QString& path, const QByteArray& content)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        f.write(content);
    }

    static UpdateServer* server;
    QString downloads;
    QStringList started;
    bool startResult = true;
    int mainWindowClosed = 0;
    int programEnded = 0;

private:
    QTemporaryDir m_tmp;
    QString m_savedDownloads;
};

inline UpdateServer* UpdateTest::server = nullptr;

}  // namespace zl24::test
