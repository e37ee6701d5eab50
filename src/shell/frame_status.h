#pragma once
// The status frame of the policy pages: how the policy is sent, the cancellation mark,
// the processing and contract status, the print and dispatch dates of the policy and
// when the record was opened last (filled by the windows, not bound).
#include <QWidget>

class QLabel;

namespace zl24 {

class DbCheckBox;
class DbDataSource;
class DbRadioGroup;
class MemTable;

class TframeStatus : public QWidget {
    Q_OBJECT
public:
    explicit TframeStatus(QWidget* parent = nullptr);

    // The application record the frame shows; null shows nothing.
    MemTable* DataSet() const;
    void SetDataSet(MemTable* table);

    DbDataSource* ds = nullptr;
    DbRadioGroup* rg_Policenversand = nullptr;
    DbCheckBox* chk_Stornierung = nullptr;
    QWidget* p_policen_druck = nullptr;
    QWidget* p_policen_versand = nullptr;
    QLabel* l_zuletztGeoeffnet = nullptr;
};

}  // namespace zl24
