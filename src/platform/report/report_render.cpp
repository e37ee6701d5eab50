/*
 * Measures texts and paints prepared pages through QPainter. Items are kept in millimetres and
 * paintPage scales them by the dpmm of its caller, so one routine serves devices of different
 * resolution. Fonts are not scaled by dpmm: their point sizes follow the resolution of the paint
 * device, which therefore has to agree with dpmm. renderPage sets up such an image and hands it to
 * paintPage, while the two measuring functions use a fixed reference device and convert back to
 * millimetres.
 */
#include "platform/report/report_render.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <QTextDocumentFragment>

namespace zl24 {

namespace {

// Layout is measured once on a 1200 dpi reference, the resolution of the PDF writer.
constexpr double kMeasureDpi = 1200.0;
// About 47.24 reference pixels per millimetre.
constexpr double kMeasureDpmm = kMeasureDpi / 25.4;

// Only the resolution of this tiny image matters, as nothing is drawn on it here. It is made on
// the first call and kept until the program ends. 1200 / 0.0254 rounds to 47244 dots per metre.
QPaintDevice* measureDevice()
{
    static QImage* img = [] {
        auto* i = new QImage(4, 4, QImage::Format_RGB32);
        const int dpm = int(kMeasureDpi / 0.0254 + 0.5);
        i->setDotsPerMeterX(dpm);
        i->setDotsPerMeterY(dpm);
        return i;
    }();
    return img;
}

// Shared by measuring and painting so that both break lines under the same settings; widthPx
// counts pixels of the given device.
void setupRichDocument(QTextDocument& doc, const QString& html, const QFont& font, QPaintDevice* device, double widthPx)
{
    doc.documentLayout()->setPaintDevice(device);
    doc.setDefaultFont(font);
    doc.setDocumentMargin(0);
    doc.setHtml(html);
    doc.setTextWidth(widthPx);
}

// A negative width is raised to 0, which Qt draws as a line one device pixel wide. 0.2 mm at 1200
// dpi gives about 9.4 pixels.
QPen penFor(const PreparedItem& it, double dpmm)
{
    QPen pen(it.color);
    pen.setWidthF(std::max(0.0, it.lineWidth) * dpmm);
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

// The pen is centred on the edge, so half of the line width lies outside the rectangle.
void drawFrame(QPainter& p, const PreparedItem& it, const QRectF& r, double dpmm)
{
    if (it.frame.isEmpty())
        return;
    p.setPen(penFor(it, dpmm));
    if (it.frame.contains(u'l'))
        p.drawLine(r.topLeft(), r.bottomLeft());
    if (it.frame.contains(u't'))
        p.drawLine(r.topLeft(), r.topRight());
    if (it.frame.contains(u'r'))
        p.drawLine(r.topRight(), r.bottomRight());
    if (it.frame.contains(u'b'))
        p.drawLine(r.bottomLeft(), r.bottomRight());
}

}  // namespace

// The height of 1e7 pixels leaves the text free to grow downwards, so just the width limits it.
// Vertical alignment is replaced by top because it has no meaning in such a tall area.
double MeasureTextHeight(const QString& text, const QFont& font, double widthMm, int flags)
{
    QFontMetricsF fm(font, measureDevice());
    const int f = (flags & ~Qt::AlignVertical_Mask) | Qt::AlignTop;
    const QRectF r = fm.boundingRect(QRectF(0, 0, widthMm * kMeasureDpmm, 1e7), f, text);
    return r.height() / kMeasureDpmm;
}

double MeasureRichTextHeight(const QString& html, const QFont& font, double widthMm)
{
    QTextDocument doc;
    setupRichDocument(doc, html, font, measureDevice(), widthMm * kMeasureDpmm);
    return doc.size().height() / kMeasureDpmm;
}

// An index out of range throws std::out_of_range; a negative one becomes a huge size_t and ends
// the same way.
QString PreparedReport::pageText(int index) const
{
    QStringList parts;
    for (const PreparedItem& it : pages.at(size_t(index)).items) {
        if (it.kind == PreparedItem::Kind::Text)
            parts << it.text;
        else if (it.kind == PreparedItem::Kind::RichText)
            parts << QTextDocumentFragment::fromHtml(it.text).toPlainText();
    }
    return parts.join(u'\n');
}

void PreparedReport::paintPage(int index, QPainter& p, double dpmm) const
{
    const PreparedPage& page = pages.at(size_t(index));
    for (const PreparedItem& it : page.items) {
        const QRectF r(it.rect.x() * dpmm, it.rect.y() * dpmm, it.rect.width() * dpmm, it.rect.height() * dpmm);
        // Saved and restored for each item so that pens, brushes, hints and shifts do not leak
        // into the next one. Items paint in list order, later ones over earlier ones.
        p.save();
        switch (it.kind) {
        case PreparedItem::Kind::Text:
            if (it.fill.isValid())
                p.fillRect(r, it.fill);
            if (!it.text.isEmpty()) {
                p.setPen(it.color);
                p.setFont(it.font);
                p.drawText(r, it.flags, it.text);
            }
            drawFrame(p, it, r, dpmm);
            break;
        case PreparedItem::Kind::RichText: {
            if (it.fill.isValid())
                p.fillRect(r, it.fill);
            QTextDocument doc;
            setupRichDocument(doc, it.text, it.font, p.device(), r.width());
            p.translate(r.topLeft());
            // Clipped to the item's rectangle: rich text that is taller is cut off.
            doc.drawContents(&p, QRectF(0, 0, r.width(), r.height()));
            p.translate(-r.topLeft());
            drawFrame(p, it, r, dpmm);
            break;
        }
        case PreparedItem::Kind::Image: {
            if (it.image.isNull())
                break;
            QRectF target = r;
            if (it.keepAspect && it.image.width() > 0 && it.image.height() > 0) {
                // An image of 400 x 200 in a box of 50 x 50 becomes 50 x 25 and starts 12.5 below
                // the top.
                const QSizeF s = QSizeF(it.image.size()).scaled(r.size(), Qt::KeepAspectRatio);
                target = QRectF(r.x() + (r.width() - s.width()) / 2, r.y() + (r.height() - s.height()) / 2, s.width(), s.height());
            }
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(target, it.image);
            break;
        }
        case PreparedItem::Kind::Line:
            p.setPen(penFor(it, dpmm));
            // Width and height are added with their sign, so a line may also run left or up.
            p.drawLine(QPointF(r.left(), r.top()), QPointF(r.left() + r.width(), r.top() + r.height()));
            break;
        case PreparedItem::Kind::Rect:
            p.setPen(it.lineWidth > 0 ? penFor(it, dpmm) : QPen(Qt::NoPen));
            p.setBrush(it.fill.isValid() ? QBrush(it.fill) : QBrush(Qt::NoBrush));
            p.drawRect(r);
            break;
        case PreparedItem::Kind::Check: {
            // The box is the largest centred square: in 10 x 4 it has side 4 and starts 3 from the
            // left.
            const double side = std::min(r.width(), r.height());
            const QRectF box(r.x() + (r.width() - side) / 2, r.y() + (r.height() - side) / 2, side, side);
            if (it.fill.isValid())
                p.fillRect(box, it.fill);
            p.setPen(penFor(it, dpmm));
            p.drawRect(box);
            if (it.checked) {
                // A margin of 20 % on each side leaves the mark 60 % of the box.
                const QRectF in = box.adjusted(side * 0.2, side * 0.2, -side * 0.2, -side * 0.2);
                QPen pen = penFor(it, dpmm);
                pen.setWidthF(pen.widthF() * 1.5);
                p.setPen(pen);
                if (it.tick) {
                    QPainterPath path;
                    path.moveTo(in.left(), in.top() + in.height() * 0.55);
                    path.lineTo(in.left() + in.width() * 0.4, in.bottom());
                    path.lineTo(in.right(), in.top());
                    p.drawPath(path);
                } else {
                    p.drawLine(in.topLeft(), in.bottomRight());
                    p.drawLine(in.bottomLeft(), in.topRight());
                }
            }
            break;
        }
        }
        p.restore();
    }
}

QImage PreparedReport::renderPage(int index, double dpi) const
{
    const PreparedPage& page = pages.at(size_t(index));
    const double dpmm = dpi / 25.4;
    // Rounded to whole pixels, A4 at 96 dpi gives 794 x 1123. The minimum of 1 avoids a null
    // image, which a painter cannot draw on.
    QImage img(std::max(1, int(page.size.width() * dpmm + 0.5)), std::max(1, int(page.size.height() * dpmm + 0.5)),
               QImage::Format_RGB32);
    // Must be set before the painter starts, since point sizes are turned into pixels by this
    // resolution.
    const int dpm = int(dpi / 0.0254 + 0.5);
    img.setDotsPerMeterX(dpm);
    img.setDotsPerMeterY(dpm);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    paintPage(index, p, dpmm);
    p.end();
    return img;
}

}  // namespace zl24
