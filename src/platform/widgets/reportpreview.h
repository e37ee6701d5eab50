#pragma once
// Preview of a prepared report: its pages rendered to images, one below the other, in
// a scroll area. The dialog adds zoom buttons; the widget alone serves the designer's
// live preview.
#include "platform/report/report_render.h"

#include <QDialog>
#include <QScrollArea>

class QLabel;
class QVBoxLayout;

namespace zl24 {

class ReportPreviewWidget : public QScrollArea {
    Q_OBJECT
public:
    enum class Fit { WholePage, PageWidth, Zoom };

    explicit ReportPreviewWidget(QWidget* parent = nullptr);

    void setReport(const PreparedReport& report);
    const PreparedReport& report() const { return m_report; }
    int pageCount() const { return m_report.pageCount(); }

    void setFit(Fit fit);
    Fit fit() const { return m_fit; }
    // 1.0 shows a page at its real size on a 96 dpi screen.
    void setZoom(double zoom);
    double zoom() const { return m_zoom; }
    void zoomIn();
    void zoomOut();

    // The image shown for a page (for tests and printing previews).
    QImage pageImage(int index) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    double effectiveZoom() const;

    PreparedReport m_report;
    Fit m_fit = Fit::WholePage;
    double m_zoom = 1.0;
    double m_shownZoom = 0;
    QWidget* m_pagesWidget = nullptr;
    QVBoxLayout* m_layout = nullptr;
    std::vector<QLabel*> m_labels;
};

class ReportPreviewDialog : public QDialog {
    Q_OBJECT
public:
    explicit ReportPreviewDialog(const PreparedReport& report, const QString& title = QString(), QWidget* parent = nullptr);
    ReportPreviewWidget* preview() const { return m_preview; }

private:
    ReportPreviewWidget* m_preview;
    QLabel* m_pages;
};

}  // namespace zl24
