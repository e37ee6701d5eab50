/*
 * Shows the update notice and drives the replacement attempts from a one-second timer. StartTimer
 * sets the cycle going; a timeout runs one attempt of the core, and the timer is restarted until
 * the core reports Finished, which is passed on as the finished signal. The dots have their own
 * timer, which only asks for repaints.
 */
#include "updater/u_form2.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace zl24::updater {

namespace {
constexpr int kAnimationMs = 1500;
constexpr int kDots = 5;
}

DotsIndicator::DotsIndicator(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(20);
    m_startMs = QDateTime::currentMSecsSinceEpoch();
    m_tick.setInterval(30);
    connect(&m_tick, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    m_tick.start();
}

QSize DotsIndicator::sizeHint() const { return {200, 20}; }

void DotsIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 90, 200));
    // The phase comes from elapsed time, not from a frame count, so late or merged repaints cost
    // smoothness but not speed.
    const double phase = double((QDateTime::currentMSecsSinceEpoch() - m_startMs) % kAnimationMs) / kAnimationMs;
    const int d = 6;
    const int gap = 10;
    // 5 dots of 6 and 4 gaps of 10 make 70 pixels; in a width of 645, phase 0.5 gives x0 = 287.
    const int group = kDots * d + (kDots - 1) * gap;
    // The group of dots travels across the whole width and enters again from the left.
    const int x0 = int(-group + phase * (width() + group));
    const int y = (height() - d) / 2;
    for (int i = 0; i < kDots; ++i)
        p.drawEllipse(x0 + i * (d + gap), y, d, d);
}

TForm2::TForm2(UpdaterCore* core, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_core(core)
{
    setObjectName(QStringLiteral("Form2"));
    setFixedSize(645, 80);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_text = new QLabel(QStringLiteral("Update wird durchgeführt ..."), this);
    QFont font(QStringLiteral("Segoe UI"));
    font.setBold(true);
    font.setPixelSize(40);
    m_text->setFont(font);
    m_text->setAlignment(Qt::AlignCenter);
    QPalette textPal = m_text->palette();
    textPal.setColor(QPalette::WindowText, QColor(0x80, 0, 0));
    m_text->setPalette(textPal);
    layout->addWidget(m_text, 1);
    m_dots = new DotsIndicator(this);
    layout->addWidget(m_dots);

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect r = screen->availableGeometry();
        move(r.center() - QPoint(width() / 2, height() / 2));
    }

    // Nothing is attempted until a second after StartTimer.
    Timer1.setInterval(1000);
    Timer1.setSingleShot(false);
    connect(&Timer1, &QTimer::timeout, this, &TForm2::Timer1Timer);
}

TForm2::~TForm2() { Timer1.stop(); }

void TForm2::StartTimer() { Timer1.start(); }

void TForm2::Timer1Timer()
{
    // One attempt at a time: the timer rests while it runs.
    Timer1.stop();
    // The attempt's pauses and message boxes run nested event loops, in which a timer still
    // running could enter this method again.
    if (m_core->RunAttempt() == UpdaterCore::Attempt::Finished) {
        Q_EMIT finished();
        // The timer stays stopped here, so no further attempt follows.
        return;
    }
    Timer1.start();
}

}  // namespace zl24::updater
