/*
 * Shows a prepared report as a scrolling column of page images, and wraps that view in a dialog
 * with zoom buttons. Changes of report, fit or zoom, and resizes while a fit is active, end in
 * rebuild(), which asks effectiveZoom() for the scale and renders the pages anew if needed.
 * m_shownZoom remembers the scale of the images on display, so small changes cost nothing.
 */
#include "platform/widgets/reportpreview.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

namespace zl24 {

namespace {
constexpr double kScreenDpi = 96.0;
constexpr int kSpacing = 12;
}  // namespace

ReportPreviewWidget::ReportPreviewWidget(QWidget* parent)
    : QScrollArea(parent)
{
    setObjectName(QStringLiteral("reportPreview"));
    setBackgroundRole(QPalette::Dark);
    setAlignment(Qt::AlignHCenter);
    m_pagesWidget = new QWidget;
    m_layout = new QVBoxLayout(m_pagesWidget);
    m_layout->setSpacing(kSpacing);
    m_layout->setContentsMargins(kSpacing, kSpacing, kSpacing, kSpacing);
    m_layout->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setWidget(m_pagesWidget);
    setWidgetResizable(true);
}

void ReportPreviewWidget::setReport(const PreparedReport& report)
{
    m_report = report;
    // Forces the rendering: a new report with the same page count at the same zoom would otherwise
    // look unchanged to rebuild(), and the old pages would stay.
    m_shownZoom = 0;
    rebuild();
}

void ReportPreviewWidget::setFit(Fit fit)
{
    m_fit = fit;
    rebuild();
}

void ReportPreviewWidget::setZoom(double zoom)
{
    // The limits keep repeated zooming within 10 and 800 percent, and with it the size of the page
    // images.
    m_zoom = std::clamp(zoom, 0.1, 8.0);
    m_fit = Fit::Zoom;
    rebuild();
}

void ReportPreviewWidget::zoomIn()
{
    // Starts from the zoom in effect, even if a fit produced it, so the view does not jump: a
    // page-width fit of 0.8 goes to 1.0 and stays there as a fixed zoom.
    setZoom(effectiveZoom() * 1.25);
}

void ReportPreviewWidget::zoomOut()
{
    setZoom(effectiveZoom() / 1.25);
}

double ReportPreviewWidget::effectiveZoom() const
{
    if (m_fit == Fit::Zoom || m_report.pages.empty())
        return m_zoom;
    // The first page sets the scale for the whole report, so pages of another size are shown in
    // true proportion to it.
    const QSizeF mm = m_report.pages.front().size;
    const double pxPerMmAt1 = kScreenDpi / 25.4;
    // The room inside the frame less a vertical scroll bar, whether one shows or not: a
    // scroll bar that comes or goes must not change the zoom, which would bring it back.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // With a scroll bar of 16 pixels, 42 come off the width and 26 off the height.
    const QSize area = contentsRect().size() - QSize(bar + 2 * kSpacing + 2, 2 * kSpacing + 2);
    const double byWidth = area.width() / (mm.width() * pxPerMmAt1);
    // A page 210 mm wide takes about 794 pixels at zoom 1, so 600 pixels of room give about 0.76.
    // The lower limit also catches a widget so small that the room is zero or negative.
    if (m_fit == Fit::PageWidth)
        return std::max(0.1, byWidth);
    const double byHeight = area.height() / (mm.height() * pxPerMmAt1);
    return std::max(0.1, std::min(byWidth, byHeight));
}

QImage ReportPreviewWidget::pageImage(int index) const
{
    const double dpr = devicePixelRatioF();
    // Renders in device pixels and then marks the image with the ratio, so it keeps its logical
    // size but stays sharp. At zoom 1.5 on a display with ratio 2, this is 288 dpi.
    QImage img = m_report.renderPage(index, kScreenDpi * effectiveZoom() * dpr);
    img.setDevicePixelRatio(dpr);
    return img;
}

void ReportPreviewWidget::rebuild()
{
    const double z = effectiveZoom();
    // Skips the work when the zoom moved by less than 0.005 and the number of labels fits the
    // report, which spares rendering during small resizes.
    if (std::abs(z - m_shownZoom) < 0.005 && int(m_labels.size()) == m_report.pageCount())
        return;
    m_shownZoom = z;
    // Deleting a label also takes it out of the layout, so the new ones start from an empty
    // column.
    for (QLabel* l : m_labels)
        delete l;
    m_labels.clear();
    for (int i = 0; i < m_report.pageCount(); ++i) {
        auto* label = new QLabel(m_pagesWidget);
        label->setObjectName(QStringLiteral("page%1").arg(i + 1));
        label->setPixmap(QPixmap::fromImage(pageImage(i)));
        label->setFrameShape(QFrame::Box);
        m_layout->addWidget(label, 0, Qt::AlignHCenter);
        if (m_pagesWidget->isVisible())
            label->show();   // at once, not after the next event (a hidden parent shows it with itself)
        m_labels.push_back(label);
    }
}

void ReportPreviewWidget::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    // A fixed zoom does not depend on the widget's size, so its images stay as they are.
    if (m_fit != Fit::Zoom)
        rebuild();
}

ReportPreviewDialog::ReportPreviewDialog(const PreparedReport& report, const QString& title, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(title.isEmpty() ? QStringLiteral("Vorschau") : title);
    resize(900, 1000);
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    auto* whole = new QPushButton(QStringLiteral("Ganze Seite"));
    auto* width = new QPushButton(QStringLiteral("Seitenbreite"));
    auto* in = new QPushButton(QStringLiteral("Vergrößern"));
    auto* out = new QPushButton(QStringLiteral("Verkleinern"));
    m_pages = new QLabel;
    bar->addWidget(whole);
    bar->addWidget(width);
    bar->addWidget(in);
    bar->addWidget(out);
    bar->addStretch();
    bar->addWidget(m_pages);
    layout->addLayout(bar);
    m_preview = new ReportPreviewWidget;
    layout->addWidget(m_preview, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Schließen"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(whole, &QPushButton::clicked, m_preview, [this] { m_preview->setFit(ReportPreviewWidget::Fit::WholePage); });
    connect(width, &QPushButton::clicked, m_preview, [this] { m_preview->setFit(ReportPreviewWidget::Fit::PageWidth); });
    connect(in, &QPushButton::clicked, m_preview, &ReportPreviewWidget::zoomIn);
    connect(out, &QPushButton::clicked, m_preview, &ReportPreviewWidget::zoomOut);
    // Rendered here before the dialog has its final size; under a fit, the resize event on showing
    // adjusts the pages.
    m_preview->setReport(report);
    m_pages->setText(report.pageCount() == 1 ? QStringLiteral("1 Seite") : QStringLiteral("%1 Seiten").arg(report.pageCount()));
}

}  // namespace zl24
