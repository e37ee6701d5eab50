// libFuzzer target: the report template reader, and preparing what it accepts. The
// input is the template's XML. A template that reads must write out and read back to
// the same XML; preparing it against a small dataset gives pages or a ReportError.
#include "platform/data/memtable.h"
#include "platform/report/report.h"

#include <QGuiApplication>
#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace zl24;

namespace {

MemTable* Antrag()
{
    static std::unique_ptr<MemTable> t = [] {
        auto table = std::make_unique<MemTable>(QStringLiteral("Formulardaten"));
        table->addField(QStringLiteral("name"), FieldType::String, 40);
        table->addField(QStringLiteral("Beitrag"), FieldType::Float);
        table->addField(QStringLiteral("Beginn"), FieldType::DateTime);
        table->addField(QStringLiteral("Aktiv"), FieldType::Bool);
        table->appendRowRaw({QStringLiteral("Müller"), 1234.5, 45352.5, true});
        table->appendRowRaw({QVariant(), -0.5, QVariant(), false});
        table->appendRowRaw({QStringLiteral("[1+]"), 1e300, 2958465.0, QVariant()});
        table->open();
        return table;
    }();
    return t.get();
}

}  // namespace

// fontconfig keeps its configuration until the process ends; not a leak of ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: the font caches it owns stay reachable, so the leak check at the
    // end of a run does not report them.
    static QGuiApplication* app = new QGuiApplication(*argc, *argv);
    (void)app;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray xml(reinterpret_cast<const char*>(data), qsizetype(size));
    ReportTemplate t;
    try {
        t = ReportTemplate::fromXml(xml);
    } catch (const ReportError&) {
        return 0;
    }
    const QByteArray written = t.toXml();
    if (ReportTemplate::fromXml(written).toXml() != written)   // throws (and so fails) when refused
        std::abort();

    ReportDataSets dataSets;
    dataSets.add(QStringLiteral("frxDBAntrag"), QString(), Antrag());
    dataSets.add(QStringLiteral("frxDBLeer"), QString(), nullptr);
    try {
        PrepareReport(t, dataSets, {}, {});
    } catch (const ReportError&) {
    }
    return 0;
}
