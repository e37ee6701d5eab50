#pragma once
// The credit frame of the policy pages: the credit calculation of a contract change,
// shown from fields of the application record (the data modules compute them). The
// paid period and the change date are posted as soon as they are entered.
#include <QWidget>

namespace zl24 {

class DbDataSource;
class MemTable;

class TframeGuthaben : public QWidget {
    Q_OBJECT
public:
    explicit TframeGuthaben(QWidget* parent = nullptr);

    // The application record the frame shows; null shows nothing.
    MemTable* DataSet() const;
    void SetDataSet(MemTable* table);

    DbDataSource* ds = nullptr;
};

}  // namespace zl24
