/*
 * Scrolls a resizable, frameless area by half the wheel delta, bypassing QScrollArea's own wheel
 * handling.
 */
#include "shell/frame_scrollbox.h"

#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>

namespace zl24 {

TFrameScrollBox::TFrameScrollBox(QWidget* parent) : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
}

int TFrameScrollBox::WheelPosition(int position, int delta)
{
    // Dividing by 2.0 keeps the half for lround, which rounds away from zero: 3 moves by 2, 120 by
    // 60.
    return position - int(std::lround(delta / 2.0));
}

void TFrameScrollBox::wheelEvent(QWheelEvent* e)
{
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(WheelPosition(bar->value(), e->angleDelta().y()));
    e->accept();
}

}  // namespace zl24
