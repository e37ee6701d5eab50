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
    ~TDataSetFrame() override;

    MemTable* DataSet() const;
    void SetDataSet(MemTable* table);

    DbDataSource* ds = nullptr;
};

}  // namespace zl24
