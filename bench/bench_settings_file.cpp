// Reading a settings file at the largest size the program accepts (1 MB): as many
// sections as fit, two keys each, some section names coming again further down. The
// start waits for it; a file of this size is read in well under a second.
//
// Anchor, measured in the same run: Qt's own INI reader (QSettings, IniFormat) on the
// same file; the benchmark reports it and the ratio of the read to it.
#include "base/settings.h"
#include "bench_util.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace zl24;

namespace {

// The file's text and the number of its different sections.
QByteArray SettingsText(int& sections)
{
    QByteArray text;
    sections = 0;
    for (int i = 0;; ++i) {
        QByteArray part = "[Abschnitt" + QByteArray::number(i) + "]\r\nHost=server" + QByteArray::number(i) +
                          ".example\r\nPort=" + QByteArray::number(1000 + i % 60000) + "\r\n";
        if (i % 100 == 99)   // a section named again, in other letter case: its keys add to the first
            part += "[ABSCHNITT" + QByteArray::number(i / 2) + "]\r\nNeu=" + QByteArray::number(i) + "\r\n";
        if (text.size() + part.size() > kMaxSettingsFileBytes)
            break;
        text += part;
        ++sections;
    }
    return text;
}

void BM_ReadSettingsFile1MB(benchmark::State& state)
{
    int sections = 0;
    const QByteArray text = SettingsText(sections);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("zelvanto24.ini"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) {
            state.SkipWithError("cannot write the file");
            return;
        }
    }
    const QString last = QStringLiteral("abschnitt%1").arg(sections - 1);
    std::vector<double> readMs, anchorMs;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        QByteArray content;
        QString reason;
        if (ReadSettingsFile(path, content, reason) != SettingsFileRead::Read) {
            state.SkipWithError("the file was not read");
            return;
        }
        const IniFile ini = IniFile::fromText(content);
        const QString host = ini.readString(last, QStringLiteral("host"));
        const double ms = t.nsecsElapsed() / 1e6;
        state.SetIterationTime(ms / 1000);
        readMs.push_back(ms);
        if (host != QStringLiteral("server%1.example").arg(sections - 1)) {
            state.SkipWithError("the last section was not read");
            return;
        }

        state.PauseTiming();
        QElapsedTimer a;
        a.start();
        QSettings qt(path, QSettings::IniFormat);
        const int groups = int(qt.childGroups().size());
        anchorMs.push_back(a.nsecsElapsed() / 1e6);
        if (groups < sections) {
            state.SkipWithError("the anchor read too few sections");
            return;
        }
        state.ResumeTiming();
    }
    const double anchor = bench::Median(anchorMs);
    state.counters["sections"] = sections;
    state.counters["read_ms"] = bench::Median(readMs);
    state.counters["anchor_qsettings_ms"] = anchor;
    state.counters["ratio"] = anchor > 0 ? bench::Median(readMs) / anchor : 0;
}
BENCHMARK(BM_ReadSettingsFile1MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
