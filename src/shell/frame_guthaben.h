#pragma once
// The credit frame of the policy pages: the credit calculation of a contract change,
// shown from fields of the application record (the data modules compute them). The
// paid period and the change date are posted as soon as they are entered.
#include "shell/frame_dataset.h"

namespace zl24 {

class TframeGuthaben : public TDataSetFrame {
    Q_OBJECT
public:
    explicit TframeGuthaben(QWidget* parent = nullptr);
};

}  // namespace zl24
