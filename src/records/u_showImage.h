#pragma once
// The picture viewer: one of four fixed help pictures of the tariff windows, filling a
// small tool window without a caption text. Created, prepared with typ and shown modally
// by the caller.
//
// Controls: img_1 to img_4.
#include <QDialog>

class QLabel;

namespace zl24 {

class Tf_showImage : public QDialog {
    Q_OBJECT
public:
    explicit Tf_showImage(QWidget* parent = nullptr);

    // Shows picture n (1 to 4) alone; any other value shows none.
    void typ(int n);

    QLabel* img_1 = nullptr;
    QLabel* img_2 = nullptr;
    QLabel* img_3 = nullptr;
    QLabel* img_4 = nullptr;
};

}  // namespace zl24
