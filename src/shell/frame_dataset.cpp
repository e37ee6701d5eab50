#include "shell/frame_dataset.h"

#include "platform/widgets/dbdatasource.h"

namespace zl24 {

TDataSetFrame::TDataSetFrame(QWidget* parent) : QWidget(parent)
{
    ds = new DbDataSource(this);
    ds->setObjectName(QStringLiteral("ds"));
}

TDataSetFrame::~TDataSetFrame()
{
    delete ds;
    ds = nullptr;
}

MemTable* TDataSetFrame::DataSet() const { return ds->table(); }
void TDataSetFrame::SetDataSet(MemTable* table) { ds->setTable(table); }

}  // namespace zl24
