// Program start: from starting the Zelvanto24 process to its main window showing the
// product menu, against the reference server on 127.0.0.1 (median of the repetitions).
//
// Each run is a fresh process: the start data module loads the lookups and parameters,
// the start-up log goes to the server, the broker file is read, the main window is
// created and shown, the template update finds no FTP server (a closed port on
// 127.0.0.1), the product menu is shown. The program reports that moment on standard
// output (ZL24_STARTUP_PROBE) and then ends as the user would, closing its session.
//
// Needs the built program and reference server of this build folder.
#include "platform/data/memtable.h"
#include "platform/data/tablefile.h"
#include "support/testserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

using namespace zl24;

namespace {

struct Setup {
    std::unique_ptr<test::TestServer> server;
    QTemporaryDir dir;
    QString program;
    QString settings;
    QString error;
};

Setup* g_setup = nullptr;

int ClosedPort()
{
    QTcpServer s;
    s.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    const int port = s.serverPort();
    s.close();
    return port;
}

bool WriteText(const QString& path, const QString& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write(text.toUtf8());
    return true;
}

// A private copy of the program (no configuration.ini of a demo beside it), its
// configuration and settings, and a home with a broker file.
void Prepare(Setup& s)
{
    const QString built = QStringLiteral(ZL24_BINARY_DIR "/src/Zelvanto24");
    if (!QFileInfo::exists(built)) {
        s.error = QStringLiteral("program missing: ") + built;
        return;
    }
    s.server = std::make_unique<test::TestServer>();
    if (!s.server->isRunning()) {
        s.error = QStringLiteral("reference server did not start");
        return;
    }
    const QString root = s.dir.path();
    QDir().mkpath(root + QStringLiteral("/prog"));
    s.program = root + QStringLiteral("/prog/Zelvanto24");
    if (!QFile::copy(built, s.program)) {
        s.error = QStringLiteral("cannot copy the program");
        return;
    }
    QFile::setPermissions(s.program, QFile::permissions(built));
    WriteText(root + QStringLiteral("/prog/configuration.ini"),
              QStringLiteral("[REST]\nREST_SERVER=127.0.0.1\nREST_PORT=%1\n").arg(s.server->port()));
    s.settings = root + QStringLiteral("/zelvanto24.ini");
    WriteText(s.settings, QStringLiteral("[Anwendungsserver]\nCaDatei=%1\n[FTP]\nHost=127.0.0.1\nPort=%2\n"
                                         "[Update]\nHost=127.0.0.1:%3/files\n")
                              .arg(test::TestServer::CaFile())
                              .arg(ClosedPort())
                              .arg(s.server->port()));

    MemTable broker(QStringLiteral("Maklerdaten"));
    broker.setFieldDefs({{QStringLiteral("Typ"), FieldType::Int32},
                         {QStringLiteral("Name"), FieldType::String, 200},
                         {QStringLiteral("VM_Nr"), FieldType::String, 30}});
    broker.open();
    broker.append();
    broker[QStringLiteral("Typ")].setAsInteger(1);
    broker[QStringLiteral("Name")].setValue(QStringLiteral("Bench Makler"));
    broker[QStringLiteral("VM_Nr")].setValue(QStringLiteral("12345-67"));
    broker.post();
    const QString home = root + QStringLiteral("/home");
    QDir().mkpath(home + QStringLiteral("/Documents/ZL24"));
    QDir().mkpath(home + QStringLiteral("/.config"));
    QDir().mkpath(home + QStringLiteral("/runtime"));
    QFile::setPermissions(home + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    SaveTableFile(broker, home + QStringLiteral("/Documents/ZL24/Quintara_Zelvanto_Maklerdaten.vtd"));
}

void BM_StartToProductMenu(benchmark::State& state)
{
    if (!g_setup || !g_setup->error.isEmpty()) {
        state.SkipWithError(g_setup ? g_setup->error.toStdString().c_str() : "no setup");
        return;
    }
    const QString home = g_setup->dir.path() + QStringLiteral("/home");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("ZL24_STARTUP_PROBE"), QStringLiteral("1"));
    env.insert(QStringLiteral("ZL24_SETTINGS"), g_setup->settings);

    for (auto _ : state) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProgram(g_setup->program);
        QElapsedTimer t;
        t.start();
        p.start();
        // The program writes the line once its main window shows.
        const test::LineWait shown = test::WaitForLine(p, "ZL24_STARTUP_SHOWN");
        const double seconds = t.nsecsElapsed() / 1e9;
        if (!shown.ok()) {
            p.kill();
            p.waitForFinished();
            state.SkipWithError(("no main window: " + shown.error.toLocal8Bit() + "\n" + p.readAllStandardError()).constData());
            return;
        }
        state.SetIterationTime(seconds);
        if (const QString ended = test::WaitForEnd(p); !ended.isEmpty()) {
            state.SkipWithError(("the program did not end after its start: " + ended).toLocal8Bit().constData());
            return;
        }
    }
}
BENCHMARK(BM_StartToProductMenu)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Setup setup;
    Prepare(setup);
    g_setup = &setup;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_setup = nullptr;
    return 0;
}
