#pragma once
// The scroll box that holds the credit and status frames on the policy pages: the wheel
// moves it by half the wheel's delta (rounded) per event.
#include <QScrollArea>

namespace zl24 {

class TFrameScrollBox : public QScrollArea {
    Q_OBJECT
public:
    explicit TFrameScrollBox(QWidget* parent = nullptr);

    // The new vertical position for a wheel delta: old - delta / 2, rounded.
    static int WheelPosition(int position, int delta);

protected:
    void wheelEvent(QWheelEvent* e) override;
};

}  // namespace zl24
