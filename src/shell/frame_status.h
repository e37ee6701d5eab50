#pragma once
// The status frame of the policy pages: how the policy is sent, the cancellation mark,
// the processing and contract status, the print and dispatch dates of the policy and
// when the record was opened last (filled by the windows, not bound).
#include "shell/frame_dataset.h"

class QLabel;

namespace zl24 {

class DbCheckBox;
class DbRadioGroup;

class TframeStatus : public TDataSetFrame {
    Q_OBJECT
public:
    explicit TframeStatus(QWidget* parent = nullptr);

    DbRadioGroup* rg_Policenversand = nullptr;
    DbCheckBox* chk_Stornierung = nullptr;
    QWidget* p_policen_druck = nullptr;
    QWidget* p_policen_versand = nullptr;
    QLabel* l_zuletztGeoeffnet = nullptr;
};

}  // namespace zl24
