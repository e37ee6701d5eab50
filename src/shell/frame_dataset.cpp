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
    // The source goes while the frame's editors can still show that they lost it; when
    // it went with the other children, radio buttons would be set inside a frame that
    // is already being taken apart.
    delete ds;
    ds = nullptr;
}

MemTable* TDataSetFrame::DataSet() const { return ds->table(); }
void TDataSetFrame::SetDataSet(MemTable* table) { ds->setTable(table); }

}  // namespace zl24
