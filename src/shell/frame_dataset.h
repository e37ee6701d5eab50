#pragma once
// A frame of data-aware controls on one data source ds: the policy pages' credit and
// status frames. DataSet points ds at the application record (null shows nothing).
#include <QWidget>

namespace zl24 {

class DbDataSource;
class MemTable;

class TDataSetFrame : public QWidget {
    Q_OBJECT
public:
    explicit TDataSetFrame(QWidget* parent = nullptr);
    // The source goes while the frame's editors still stand: destroyed later, among the
    // children, it would refresh editors whose siblings are already gone.
    ~TDataSetFrame() override;

    MemTable* DataSet() const;
    void SetDataSet(MemTable* table);

    DbDataSource* ds = nullptr;
};

}  // namespace zl24
