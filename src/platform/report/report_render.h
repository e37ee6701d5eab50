#pragma once
// A prepared report: the pages that a template gives against the bound datasets, as
// lists of positioned drawing items in millimetres. The same pages paint into the PDF
// writer and into preview images.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <vector>

class QPainter;

namespace zl24 {

struct PreparedItem {
    enum class Kind { Text, RichText, Image, Line, Rect, Check };
    Kind kind = Kind::Text;
    QRectF rect;            // mm on the page; a line runs from topLeft to bottomRight
    QString text;           // text, or HTML of rich text
    QFont font;             // point size set
    QColor color = Qt::black;
    QColor fill;            // invalid: none
    int flags = 0;          // Qt alignment and word-wrap flags of a text
    QString frame;          // sides of a frame: l, t, r, b
    double lineWidth = 0.2; // mm
    QImage image;
    bool keepAspect = true;
    bool checked = false;
    bool tick = false;      // check mark drawn as a tick instead of a cross
};

struct PreparedPage {
    QSizeF size;            // mm as printed
    bool landscape = false;
    std::vector<PreparedItem> items;
};

class PreparedReport {
public:
    std::vector<PreparedPage> pages;

    int pageCount() const { return int(pages.size()); }
    // All text of a page in item order (for tests and searches).
    QString pageText(int index) const;
    // Paints a page with its top-left corner at the painter's origin; dotsPerMm is the
    // scale of the painter's device (fonts follow the device's own resolution).
    void paintPage(int index, QPainter& painter, double dotsPerMm) const;
    // The page as an image at the given resolution (white background).
    QImage renderPage(int index, double dpi) const;
};

// Height in mm that a text needs in the given width (word-wrapped when flags ask).
double MeasureTextHeight(const QString& text, const QFont& font, double widthMm, int flags);
double MeasureRichTextHeight(const QString& html, const QFont& font, double widthMm);

}  // namespace zl24
