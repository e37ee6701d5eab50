// libFuzzer target: the grid filter file reader (files shared between clerks), and a
// grid that takes what it accepts. The input is the file's bytes. A filter that reads
// must write out and read back to the same filter; applied to a small grid it leaves a
// part of the grid's records, never more.
#include "platform/data/memtable.h"
#include "platform/widgets/dbdatasource.h"
#include "platform/widgets/dbgrid.h"
#include "platform/widgets/gridfilterfile.h"

#include <QApplication>
#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace zl24;

namespace {

constexpr int kRows = 200;

struct Grid {
    MemTable table;
    DbDataSource source{&table};
    DbGridView view;
    Grid()
    {
        table.setFieldDefs({{QStringLiteral("ID"), FieldType::Int32},
                            {QStringLiteral("Makler"), FieldType::String, 40},
                            {QStringLiteral("Betrag"), FieldType::Float}});
        for (int i = 0; i < kRows; ++i)
            table.appendRowRaw({i, QStringLiteral("Makler %1").arg(i % 7), i * 0.5});
        table.open();
        table.setFilterCaseInsensitive(true);
        view.setDataSource(&source);
    }
};

Grid& TheGrid()
{
    static Grid* grid = new Grid;   // never destroyed: lives as long as the application
    return *grid;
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
    static QApplication* app = new QApplication(*argc, *argv);
    (void)app;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    GridFilterData filter;
    try {
        filter = ReadGridFilterText(text);
    } catch (const DataError&) {
        return 0;
    }
    const GridFilterData again = ReadGridFilterText(GridFilterText(filter));   // throws (and so fails) when refused
    if (again.columns != filter.columns || again.values != filter.values)
        std::abort();

    Grid& grid = TheGrid();
    ApplyGridFilterText(grid.view, text);
    if (grid.table.recordCount() > kRows || grid.view.model()->rowCount() != grid.table.recordCount())
        std::abort();
    grid.view.setFilters({}, {});
    if (grid.table.recordCount() != kRows)
        std::abort();
    return 0;
}
