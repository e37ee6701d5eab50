#pragma once
// Helpers of the FTP tests: the shared FTP peer of the test run, a private server for
// tests that need their own folder layout or odd server behaviour, a recording owner.
#include "base/u_FtpComm.h"
#include "support/testenv.h"
#include "support/waits.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>
#include <QTimeZone>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace zl24::test {

// A folder of this run for one test, emptied of what an earlier run of the test left.
inline QString FreshRunFolder(const QString& name)
{
    const QString dir = RunDir() + QLatin1Char('/') + name;
    QDir(dir).removeRecursively();
    return dir;
}

struct Report {
    enum Kind { Progress, Meldung, Fehler } kind;
    QString text;
    int position = 0;
    int maximum = 0;
};

class RecordingReceiver : public IFtpMeldungReceiver {
public:
    void FtpProgress(int position, int maximum) override
    {
        reports.push_back({Report::Progress, QString(), position, maximum});
        if (onProgress)
            onProgress(position, maximum);
    }
    void FtpMeldung(const QString& text) override { reports.push_back({Report::Meldung, text}); }
    void FtpFehler(const QString& text) override { reports.push_back({Report::Fehler, text}); }

    QStringList texts(Report::Kind kind) const
    {
        QStringList out;
        for (const Report& r : reports)
            if (r.kind == kind)
                out << r.text;
        return out;
    }
    QStringList fehler() const { return texts(Report::Fehler); }
    QStringList meldungen() const { return texts(Report::Meldung); }

    std::vector<Report> reports;
    std::function<void(int, int)> onProgress;
};

inline void WriteFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(content);
}

inline QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

// Sets a file's modification time (seconds since 1970, UTC).
inline void SetMTime(const QString& path, qint64 secs)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite)) << path.toStdString();
    ASSERT_TRUE(f.setFileTime(QDateTime::fromSecsSinceEpoch(secs, QTimeZone::utc()), QFileDevice::FileModificationTime));
}

inline qint64 MTime(const QString& path)
{
    return QFileInfo(path).lastModified().toSecsSinceEpoch();
}

// The shared FTP peer of the test run; its root folder is a local folder.
struct SharedFtp {
    FtpSettings settings;
    QString root;

    static SharedFtp Get()
    {
        SharedFtp s;
        s.settings.host = QStringLiteral("127.0.0.1");
        s.settings.port = PeerValue(QStringLiteral("ftp_port")).toInt();
        s.settings.user = PeerValue(QStringLiteral("ftp_user"));
        s.settings.password = PeerValue(QStringLiteral("ftp_password"));
        s.root = PeerValue(QStringLiteral("ftp_root"));
        return s;
    }
    bool ok() const { return settings.port > 0 && !root.isEmpty(); }
};

// A private pyftpdlib server on 127.0.0.1 with its own root folder.
class PrivateFtpd {
public:
    PrivateFtpd(const QString& root, const QStringList& options = {})
    {
        m_settings.host = QStringLiteral("127.0.0.1");
        m_settings.user = QStringLiteral("privat");
        m_settings.password = QStringLiteral("pw-%1").arg(getpid());
        QDir().mkpath(root);
        m_proc.setStandardErrorFile(QProcess::nullDevice());
        m_proc.start(QStringLiteral("/usr/bin/python3"),
                     QStringList{QStringLiteral(ZL24_SOURCE_DIR "/tests/base/ftp/ftpd.py"), root, m_settings.user,
                                 m_settings.password} + options);
        // Its first line is the port, written once it listens.
        const LineWait port = WaitForLine(m_proc, "");
        m_settings.port = port.rest.toInt();
        if (m_settings.port <= 0)
            ADD_FAILURE() << "the private FTP server did not start: "
                          << (port.ok() ? port.rest : port.error.toLocal8Bit()).constData();
    }
    ~PrivateFtpd()
    {
        m_proc.kill();
        m_proc.waitForFinished(5000);
    }
    bool ok() const { return m_settings.port > 0; }
    const FtpSettings& settings() const { return m_settings; }

private:
    QProcess m_proc;
    FtpSettings m_settings;
};

// A port on 127.0.0.1 where nothing listens.
inline int DeadPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const int port = s.serverPort();
    s.close();
    return port;
}

}  // namespace zl24::test
