/*
 * Fills a report template with data and lays it out as finished pages. PrepareReport lets a
 * Renderer walk the template's pages and bands, moving the dataset cursor row by row; each band is
 * evaluated and measured, then placed on the current page or, if it does not fit, on a new one.
 * When a text mentions the total page count, a second Renderer repeats the run with the count
 * found by the first. Report holds a template with its declared functions, loads and saves it, and
 * passes both to PrepareReport.
 */
#include "platform/report/report.h"

#include "platform/data/memtable.h"
#include "platform/format/format.h"
#include "platform/report/report_expression.h"
#include "platform/system/system.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QRegularExpression>
#include <algorithm>
#include <map>
#include <unordered_map>

namespace zl24 {

namespace {

// The same font object measures the text for growth and goes into the prepared item, so measured
// and drawn text agree.
QFont makeFont(const ReportObject& o)
{
    QFont f(o.fontFamily);
    f.setPointSizeF(o.fontSize);
    f.setBold(o.bold);
    f.setItalic(o.italic);
    f.setUnderline(o.underline);
    return f;
}

// Joins one horizontal and one vertical alignment flag, plus word wrap if wanted. The result is
// used for measuring as well as stored in the item; different flags in the two places would give
// wrong heights.
int textFlags(const ReportObject& o)
{
    int flags = 0;
    switch (o.hAlign) {
    case ReportHAlign::Left: flags |= Qt::AlignLeft; break;
    case ReportHAlign::Center: flags |= Qt::AlignHCenter; break;
    case ReportHAlign::Right: flags |= Qt::AlignRight; break;
    }
    switch (o.vAlign) {
    case ReportVAlign::Top: flags |= Qt::AlignTop; break;
    case ReportVAlign::Center: flags |= Qt::AlignVCenter; break;
    case ReportVAlign::Bottom: flags |= Qt::AlignBottom; break;
    }
    if (o.wordWrap)
        flags |= Qt::TextWordWrap;
    return flags;
}

// One run of a template against the datasets.
class Renderer : public ExpressionContext {
public:
    // Keeps references only, so the template, datasets, function list and user function must
    // outlive the run. A totalPages of 0 means that the count is not known yet.
    Renderer(const ReportTemplate& t, const ReportDataSets& ds, const std::vector<ReportFunctionInfo>& functions,
             const ReportUserFunction& fn, int totalPages)
        : m_template(t), m_dataSets(ds), m_functions(functions), m_userFunction(fn), m_totalPages(totalPages)
    {
    }

    // Page numbers run on across the template's pages, because the counter is not reset in
    // between. The result is moved out at the end, so a Renderer is good for one run.
    PreparedReport run()
    {
        for (const ReportPage& page : m_template.pages)
            runPage(page);
        return std::move(m_result);
    }

    // ExpressionContext
    ReportValue fieldValue(const QString& dataSet, const QString& field) override
    {
        const MemTable* table = nullptr;
        Field* f = resolveField(dataSet, field, &table);
        // The test for f must come first: it is null when the name has no table, and table is then
        // null too. A closed or empty table gives a null value, while an unknown name has already
        // thrown in resolveField.
        if (!f || !table->active() || table->isEmpty())
            return {};
        return ReportValue::fromField(*f);
    }

    // Names are compared without regard to case. False tells the caller that the name is not a
    // system value.
    bool systemValue(const QString& name, ReportValue& out) override
    {
        const QString n = name.toLower();
        if (n == u"page#") {
            out = ReportValue::number(m_pageNo);
            return true;
        }
        if (n == u"totalpages#") {
            // In the first run the total is still unknown and the current page number stands in,
            // so that page 3 yields 3; the second run has the real count.
            out = ReportValue::number(m_totalPages > 0 ? m_totalPages : m_pageNo);
            return true;
        }
        if (n == u"line#") {
            out = ReportValue::number(m_line);
            return true;
        }
        return false;
    }

    // Passes a call on only if the name was declared and a user function is set; otherwise it
    // returns false without touching out. The user function receives the name as the template
    // spells it, which may differ in case from the declaration.
    bool callFunction(const QString& name, const ReportValueList& args, ReportValue& out) override
    {
        bool declared = false;
        for (const auto& f : m_functions) {
            if (f.name.compare(name, Qt::CaseInsensitive) == 0) {
                declared = true;
                break;
            }
        }
        if (!declared || !m_userFunction)
            return false;
        return m_userFunction(name, args, out);
    }

private:
    // An object on its way through the band layout. top stays the template's value; growth is how
    // much taller the content made the object, already included in height; shift is how far
    // objects above push it down. obj points into the template's band.
    struct Placed {
        const ReportObject* obj;
        PreparedItem item;
        double top, height, growth = 0, shift = 0;
    };

    // Separates two cases: an unknown dataset or field is a mistake in the template and throws,
    // while a registered name without a table returns null and prints empty.
    Field* resolveField(const QString& dataSet, const QString& field, const MemTable** tableOut)
    {
        if (!m_dataSets.contains(dataSet))
            throw ReportError(QStringLiteral("Unbekannte Datenquelle '%1'").arg(dataSet));
        const MemTable* table = m_dataSets.table(dataSet);
        *tableOut = table;
        if (!table)
            return nullptr;   // a registered name without a table prints empty
        Field* f = table->findField(field);
        if (!f)
            throw ReportError(QStringLiteral("Das Feld '%1' gibt es in der Datenquelle '%2' nicht").arg(field, dataSet));
        return f;
    }

    // Parses an object's text once per run, though the object may be printed for thousands of
    // rows. The object's address can serve as key because the template is not changed during the
    // run, and references into the map stay valid when entries are added.
    const std::vector<TextSegment>& segments(const ReportObject& o)
    {
        auto it = m_segments.find(&o);
        if (it != m_segments.end())
            return it->second;
        return m_segments.emplace(&o, ParseTemplateText(o.text)).first->second;
    }

    // Keyed by the text itself, so equal conditions or image expressions in different objects
    // share one parsed form. References into a std::map survive later insertions.
    const Expression& expression(const QString& text)
    {
        auto it = m_expressions.find(text);
        if (it != m_expressions.end())
            return it->second;
        return m_expressions.emplace(text, Expression::parse(text)).first->second;
    }

    // An object's own format takes precedence and is applied according to the kind of value.
    // Without one, an expression that is just a single field shows the field's own display text,
    // and anything else the value's plain text.
    QString formatValue(const ReportObject& o, const Expression& e, const ReportValue& v)
    {
        if (!o.format.isEmpty()) {
            switch (v.kind()) {
            case ReportValue::Kind::Null:
                return QString();
            case ReportValue::Kind::Number:
                return FormatFloatAny(o.format, v.toNumber());
            case ReportValue::Kind::Date:
                return FormatDateTime(o.format, v.toDate());
            case ReportValue::Kind::Bool: {
                // The format holds the words for true and false: "Ja,Nein" gives "Ja" for true and
                // "Nein" for false. With no comma or more than one, the plain text of the value is
                // used.
                const QStringList parts = o.format.split(u',');
                if (parts.size() == 2)
                    return v.toBool() ? parts[0] : parts[1];
                return v.toText();
            }
            default:
                return v.toText();
            }
        }
        // The field is looked up again because the evaluated value no longer carries the field's
        // display rule.
        QString ds, fieldName;
        if (e.isSingleField(&ds, &fieldName)) {
            const MemTable* table = nullptr;
            Field* f = resolveField(ds, fieldName, &table);
            if (!f || !table->active() || table->isEmpty())
                return QString();
            return f->displayText();
        }
        return v.toText();
    }

    // Joins literal pieces and evaluated expressions in template order. An object with expressions
    // switched off returns its text untouched, whatever it contains.
    QString evalText(const ReportObject& o, bool html)
    {
        if (!o.expressions)
            return o.text;
        QString out;
        for (const TextSegment& s : segments(o)) {
            if (!s.isExpression) {
                out += s.literal;
                continue;
            }
            const QString t = formatValue(o, s.expression, s.expression.evaluate(*this));
            // Only inserted values are escaped; the literal parts of a rich text are markup and
            // must stay so. With the literals <b> and </b> around the value "A & B", the result is
            // bold text with the ampersand written as an entity.
            out += html ? t.toHtmlEscaped() : t;
        }
        return out;
    }

    // Tries the two formats in turn, each with a fresh buffer, so that the second attempt starts
    // at the first byte again. Returns the first image that can be read and throws if there is
    // none; layoutBand adds the object's name to the error.
    QImage decodeImage(const QByteArray& bytes)
    {
        for (const char* format : {"PNG", "JPEG"}) {
            QBuffer buffer;
            buffer.setData(bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer, format);
            if (!reader.canRead())
                continue;
            // The reader refuses an image larger than its memory limit; that is said as it is.
            const QSize size = reader.size();
            // The limit is given in megabytes and shifted to bytes: 256 becomes 268435456.
            const qint64 limit = qint64(QImageReader::allocationLimit()) << 20;   // 0: none
            auto tooLarge = [&](int bitsPerPixel) {
                return limit > 0 && size.isValid() && ImageBytes(size, bitsPerPixel) > limit;
            };
            const QImage::Format imageFormat = reader.imageFormat();
            // If the reader cannot name the pixel format beforehand, 32 bits per pixel are
            // assumed.
            const int bits = imageFormat == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(imageFormat).bitsPerPixel();
            QImage img;
            if (!tooLarge(bits) && reader.read(&img))
                return img;
            // Reached only when no image came out. At a limit of 256 MB, 8000 × 5000 pixels take
            // 160000000 bytes at 32 bits and are tried, but 320000000 at 64 bits; if that read
            // fails, the size is reported as the reason.
            if (tooLarge(bits) || tooLarge(64))   // 64: the widest form a reader may choose
                throw ReportError(QStringLiteral("Das Bild ist zu groß (%1 × %2 Bildpunkte; höchstens %3 MB Bilddaten "
                                                 "werden verarbeitet)")
                                      .arg(size.width())
                                      .arg(size.height())
                                      .arg(QImageReader::allocationLimit()));
        }
        throw ReportError(QStringLiteral("Die Bilddaten sind weder PNG noch JPEG"));
    }

    // The bytes an image of that size takes in memory, lines padded to 32 bits.
    static qint64 ImageBytes(const QSize& size, int bitsPerPixel)
    {
        // Rounds a line up to whole 32-bit words: 10 pixels at 24 bits are 240 bits, (240 + 31) /
        // 32 = 8 words, so 32 bytes and not 30. The 64-bit arithmetic keeps large widths from
        // overflowing.
        const qint64 line = (qint64(size.width()) * bitsPerPixel + 31) / 32 * 4;
        return line * size.height();
    }

    // Evaluates one object against the current row and fills its item, with the position still
    // relative to the band. Growing texts get their final height here, but objects below them are
    // moved later in layoutBand, once the whole band has been measured.
    Placed layoutObject(const ReportObject& o)
    {
        Placed p;
        p.obj = &o;
        p.top = o.top;
        p.height = o.height;
        PreparedItem& it = p.item;
        it.rect = QRectF(o.left, o.top, o.width, o.height);
        it.color = o.color;
        it.fill = o.fillColor;
        it.lineWidth = o.lineWidth;
        switch (o.type) {
        case ReportObjectType::Text: {
            it.kind = PreparedItem::Kind::Text;
            it.text = evalText(o, false);
            it.font = makeFont(o);
            it.flags = textFlags(o);
            it.frame = o.frame;
            // Empty text needs no measuring and keeps the template's height.
            if (o.autoGrow && !it.text.isEmpty()) {
                const double need = MeasureTextHeight(it.text, it.font, o.width, it.flags) + 0.5;
                // An object grows but never shrinks. With a height of 5 and a need of 12.5, growth
                // becomes 7.5 and height 12.5; with a need of 4 nothing changes.
                if (need > o.height) {
                    p.growth = need - o.height;
                    p.height = need;
                }
            }
            break;
        }
        case ReportObjectType::RichText: {
            it.kind = PreparedItem::Kind::RichText;
            // Evaluated as HTML, so field contents cannot act as markup.
            it.text = evalText(o, true);
            it.font = makeFont(o);
            it.frame = o.frame;
            if (o.autoGrow) {
                const double need = MeasureRichTextHeight(it.text, it.font, o.width);
                if (need > o.height) {
                    p.growth = need - o.height;
                    p.height = need;
                }
            }
            break;
        }
        case ReportObjectType::Picture: {
            it.kind = PreparedItem::Kind::Image;
            it.keepAspect = o.keepAspect;
            // The expression in text goes before the embedded image. If it yields null or no
            // bytes, the picture stays empty; the embedded data is not used as a substitute.
            if (!o.text.trimmed().isEmpty()) {
                const ReportValue v = expression(o.text).evaluate(*this);
                if (!v.isNull() && !v.toBytes().isEmpty())
                    it.image = decodeImage(v.toBytes());
            } else if (!o.imageData.isEmpty()) {
                // An embedded image is the same in each row, so it is decoded once and kept by
                // object. Images from an expression may change with the row and are decoded anew
                // each time.
                auto c = m_images.find(&o);
                if (c == m_images.end())
                    c = m_images.emplace(&o, decodeImage(o.imageData)).first;
                it.image = c->second;
            }
            break;
        }
        case ReportObjectType::Line:
            it.kind = PreparedItem::Kind::Line;
            break;
        case ReportObjectType::Rect:
            it.kind = PreparedItem::Kind::Rect;
            break;
        case ReportObjectType::Check:
            it.kind = PreparedItem::Kind::Check;
            // For a check box the whole text is one expression, not a mix of literals and
            // expressions.
            it.checked = expression(o.text).evaluate(*this).toBool();
            it.tick = o.checkStyle == u"tick";
            break;
        }
        return p;
    }

    // Lays a band out: its items relative to the band's top, and its height.
    std::vector<PreparedItem> layoutBand(const ReportBand& band, double& height)
    {
        // Kept in the template's object order throughout; the sorting below touches indexes only,
        // so the items come out in the order in which the template lists them.
        std::vector<Placed> placed;
        placed.reserve(band.objects.size());
        for (const ReportObject& o : band.objects) {
            try {
                placed.push_back(layoutObject(o));
            } catch (const ReportError& e) {
                throw ReportError(QStringLiteral("Objekt '%1' (Band '%2'): %3").arg(o.name, band.name, e.message()));
            } catch (const std::exception& e) {
                // a field's display rule or a table may fail as well
                throw ReportError(QStringLiteral("Objekt '%1' (Band '%2'): %3").arg(o.name, band.name, QString::fromUtf8(e.what())));
            }
        }
        // Objects below a grown object move down with it when they overlap it sideways.
        std::vector<size_t> order(placed.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        // From top to bottom, so that growth and shift of an object are final before those below
        // it are looked at. Objects with the same top keep their template order.
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return placed[a].top < placed[b].top; });
        bool anyGrowth = false;
        for (const Placed& p : placed)
            anyGrowth = anyGrowth || p.growth > 0;
        // The template's height is the minimum; a band gets taller but not shorter.
        height = band.height;
        for (size_t oi = 0; oi < order.size(); ++oi) {
            Placed& p = placed[order[oi]];
            if (anyGrowth) {
                const double l = p.obj->left, r = p.obj->left + p.obj->width;
                for (size_t pi = 0; pi < oi; ++pi) {
                    const Placed& q = placed[order[pi]];
                    // An object that neither grew nor moved pushes nothing.
                    if (q.growth <= 0 && q.shift <= 0)
                        continue;
                    const double ql = q.obj->left, qr = q.obj->left + q.obj->width;
                    // Strict comparison: objects that merely touch at their side edges do not
                    // influence each other.
                    const bool overlaps = l < qr && ql < r;
                    // Compares the template positions, so only an object that lay wholly above
                    // counts; 0.01 absorbs rounding. The largest push wins, not the sum. Example
                    // in one column, all 5 high: A at 0 grows by 7, B at 6 by 3, C stands at 12. B
                    // shifts by 7; C gets 7 from A and 7 + 3 = 10 from B, so it shifts by 10.
                    if (overlaps && q.top + q.obj->height <= p.top + 0.01)
                        p.shift = std::max(p.shift, q.shift + q.growth);
                }
            }
            p.item.rect.moveTop(p.top + p.shift);
            if (p.item.kind != PreparedItem::Kind::Line)
                p.item.rect.setHeight(p.height);
            // Only grown or moved objects stretch the band. An object at 12 with shift 10 and
            // height 5 needs a band height of at least 27.
            if (p.growth > 0 || p.shift > 0)
                height = std::max(height, p.top + p.shift + p.height);
        }
        std::vector<PreparedItem> items;
        items.reserve(placed.size());
        for (Placed& p : placed)
            items.push_back(std::move(p.item));
        return items;
    }

    // Turns band coordinates into page coordinates and hands the items to the current page. It
    // does not check for space; printBand has done so before.
    void place(std::vector<PreparedItem>&& items, double x, double y)
    {
        for (PreparedItem& it : items) {
            it.rect.translate(x, y);
            m_current->items.push_back(std::move(it));
        }
    }

    // The lower limit for bands in the body: a page 297 high with a bottom margin of 10 and
    // footers of 15 ends its body at 272.
    double bodyBottom() const
    {
        return m_page->height - m_page->marginBottom - m_footerReserve;
    }

    // Starts an output page and prints its fixed bands, titles before page headers whatever their
    // order in the template. runPage asks for the title; page breaks do not, so it appears once
    // per template page.
    void newPage(bool withTitle)
    {
        m_result.pages.emplace_back();
        // Set anew for each page, because adding a page may move the earlier ones in memory and
        // leave an old pointer dangling.
        m_current = &m_result.pages.back();
        m_current->size = QSizeF(m_page->width, m_page->height);
        m_current->landscape = m_page->landscape;
        // Counted before any band is printed, so that the header already shows the new number.
        ++m_pageNo;
        m_y = m_page->marginTop;
        bool title = false;
        if (withTitle) {
            for (const ReportBand& b : m_page->bands) {
                if (b.type == ReportBandType::ReportTitle) {
                    // Fixed, so that the test for a page break is skipped; a break from in here
                    // would call newPage again without end.
                    printBand(b, /*fixed*/ true);
                    title = true;
                }
            }
        }
        for (const ReportBand& b : m_page->bands) {
            if (b.type == ReportBandType::PageHeader)
                printBand(b, /*fixed*/ true);
        }
        // Page headers alone leave the body empty, so the first band is placed whatever its
        // height. After a title, a band that does not fit may still move to the next page.
        m_bodyEmpty = !title;
    }

    // Prints the page footers one below the other, starting where the body ends. It must run
    // before newPage, since place() writes to the current page.
    void endPage()
    {
        double y = m_page->height - m_page->marginBottom - m_footerReserve;
        for (const ReportBand& b : m_page->bands) {
            if (b.type != ReportBandType::PageFooter)
                continue;
            double h = 0;
            auto items = layoutBand(b, h);
            place(std::move(items), m_page->marginLeft, y);
            y += h;
        }
    }

    // Prints a band at the current height, with a page break before it if needed, and then its
    // children. Bands marked fixed are printed without a break.
    void printBand(const ReportBand& band, bool fixed = false)
    {
        double h = 0;
        // The layout comes before the test for space, as the height is known only after the
        // objects have grown.
        auto items = layoutBand(band, h);
        // A band taller than the whole body is printed on an empty page all the same; without the
        // test of m_bodyEmpty it would produce one empty page after another. The 0.001 keeps
        // rounding in the summed heights from forcing a break.
        if (!fixed && !m_bodyEmpty && m_y + h > bodyBottom() + 0.001) {
            endPage();
            newPage(false);
        }
        place(std::move(items), m_page->marginLeft, m_y);
        m_y += h;
        if (!fixed)
            m_bodyEmpty = false;
        // Children follow directly below and are each tested for space themselves, so a page break
        // may fall between a band and its child.
        for (const ReportBand& c : band.children)
            printBand(c, fixed);
    }

    // The group value of the current row, as text. Two rows belong to the same group when these
    // texts are equal.
    QString groupKey(const ReportBand& header)
    {
        try {
            return expression(header.condition).evaluate(*this).toText();
        } catch (const ReportError& e) {
            throw ReportError(QStringLiteral("Gruppenkopf '%1': %2").arg(header.name, e.message()));
        }
    }

    // Prints one data band for all rows of its dataset, with group headers and footers where a key
    // changes. headers run from the outermost to the innermost group. The table's cursor is moved
    // during the run and put back afterwards, also on an error.
    void printData(const ReportBand& data, const std::vector<const ReportBand*>& headers,
                   const std::vector<const ReportBand*>& footers)
    {
        // footers[k] closes headers[headers.size() - 1 - k] (innermost first).
        auto footerOf = [&](size_t level) -> const ReportBand* {
            // With two headers and one footer, level 1 gives k = 0 and so the footer, while level
            // 0 gives k = 1 and has none: missing footers are missing on the outside.
            const size_t k = headers.size() - 1 - level;
            return k < footers.size() ? footers[k] : nullptr;
        };
        if (data.dataSet.isEmpty()) {
            m_line = 1;
            for (auto* h : headers)
                printBand(*h);
            printBand(data);
            for (auto* f : footers)
                printBand(*f);
            return;
        }
        if (!m_dataSets.contains(data.dataSet))
            throw ReportError(QStringLiteral("Datenband '%1': unbekannte Datenquelle '%2'").arg(data.name, data.dataSet));
        MemTable* table = m_dataSets.table(data.dataSet);
        // A dataset without a table, a closed one and an empty one print nothing at all, not even
        // the group headers.
        if (!table || !table->active())
            return;
        const int count = table->recordCount();
        if (count == 0)
            return;
        // The cursor is shared with the rest of the program, so its position is remembered.
        const int saved = table->recNo();
        std::vector<QString> prev;
        try {
            table->first();
            for (int row = 0; row < count; ++row) {
                if (row > 0)
                    table->next();
                m_line = row + 1;
                std::vector<QString> keys;
                keys.reserve(headers.size());
                for (auto* h : headers)
                    keys.push_back(groupKey(*h));
                // The outermost group that starts with this row; headers.size() means that no
                // group changes. The first row opens all of them.
                size_t level = headers.size();
                if (row == 0) {
                    level = 0;
                } else {
                    for (size_t i = 0; i < headers.size(); ++i) {
                        if (keys[i] != prev[i]) {
                            // The inner groups change along with an outer one, even if their own
                            // keys stay equal: from (A, 1) to (B, 1) the level is 0, and both
                            // groups are closed and opened again.
                            level = i;
                            break;
                        }
                    }
                    if (level < headers.size()) {
                        // Close the groups that end with the previous row.
                        table->prior();
                        // The footers are evaluated on the last row of the ending group, so cursor
                        // and line number both go back by one; row counts from 0 and is thus the
                        // number of the previous line.
                        m_line = row;
                        // Runs from the innermost group outwards. The decrement inside the
                        // condition lets the unsigned index stop cleanly even at level 0.
                        for (size_t i = headers.size(); i-- > level;) {
                            if (auto* f = footerOf(i))
                                printBand(*f);
                        }
                        // Back to the row that opens the new group, before its headers are
                        // printed.
                        table->next();
                        m_line = row + 1;
                    }
                }
                for (size_t i = level; i < headers.size(); ++i)
                    printBand(*headers[i]);
                printBand(data);
                prev = std::move(keys);
            }
            // After the last row the cursor still stands on it, so the remaining footers see the
            // final group's values.
            for (size_t i = headers.size(); i-- > 0;) {
                if (auto* f = footerOf(i))
                    printBand(*f);
            }
        } catch (...) {
            // Restores the cursor before the error goes on. The record count is checked again, as
            // the remembered row may no longer exist.
            if (saved > 0 && table->recordCount() >= saved)
                table->setRecNo(saved);
            throw;
        }
        if (saved > 0 && table->recordCount() >= saved)
            table->setRecNo(saved);
    }

    // Prints one page of the template, which may become many output pages. Even without data it
    // yields one page, with title, header and footer.
    void runPage(const ReportPage& page)
    {
        m_page = &page;
        // The space for footers must be known before newPage and the first data band, since
        // bodyBottom() subtracts it.
        m_footerReserve = 0;
        for (const ReportBand& b : page.bands) {
            if (b.type == ReportBandType::PageFooter)
                m_footerReserve += b.height;
        }
        newPage(true);
        const auto& bands = page.bands;
        for (size_t i = 0; i < bands.size(); ++i) {
            const ReportBand& b = bands[i];
            switch (b.type) {
            case ReportBandType::GroupHeader:
            case ReportBandType::MasterData: {
                std::vector<const ReportBand*> headers, footers;
                // Consecutive group headers belong to the data band that follows them; the loop
                // leaves i on that band.
                while (i < bands.size() && bands[i].type == ReportBandType::GroupHeader)
                    headers.push_back(&bands[i++]);
                const ReportBand& data = bands[i];   // validate() guarantees a data band here
                // Takes in the footers directly after the data band and leaves i on the last one,
                // so that the outer loop goes on behind the whole block.
                while (i + 1 < bands.size() && bands[i + 1].type == ReportBandType::GroupFooter)
                    footers.push_back(&bands[++i]);
                printData(data, headers, footers);
                break;
            }
            // Titles, page headers and page footers are printed by newPage and endPage, not at
            // their place in the list.
            default:
                break;
            }
        }
        // Closes the last output page; the earlier ones were closed by the page breaks in
        // printBand.
        endPage();
    }

    const ReportTemplate& m_template;
    const ReportDataSets& m_dataSets;
    const std::vector<ReportFunctionInfo>& m_functions;
    const ReportUserFunction& m_userFunction;
    int m_totalPages = 0;

    PreparedReport m_result;
    PreparedPage* m_current = nullptr;
    const ReportPage* m_page = nullptr;
    // Top edge of the next band on the current page, counted from the top of the paper.
    double m_y = 0;
    double m_footerReserve = 0;
    // True while neither a title nor a body band stands on the page; it prevents a page break that
    // would gain no space.
    bool m_bodyEmpty = true;
    int m_pageNo = 0;
    // Number of the current row within its data band, from 1; it starts again with each data band.
    int m_line = 0;
    std::unordered_map<const ReportObject*, std::vector<TextSegment>> m_segments;
    std::unordered_map<const ReportObject*, QImage> m_images;
    std::map<QString, Expression> m_expressions;
};

// Searches the object texts, including those of nested child bands. A mention in plain literal
// text counts too; that costs a needless second run but does not change the result.
bool usesTotalPages(const ReportTemplate& t)
{
    static const QRegularExpression re(QStringLiteral("totalpages#"), QRegularExpression::CaseInsensitiveOption);
    // A std::function, because the lambda calls itself for the children.
    std::function<bool(const std::vector<ReportBand>&)> scan = [&](const std::vector<ReportBand>& bands) {
        for (const auto& b : bands) {
            for (const auto& o : b.objects) {
                if (o.text.contains(re))
                    return true;
            }
            if (scan(b.children))
                return true;
        }
        return false;
    };
    for (const auto& p : t.pages) {
        if (scan(p.bands))
            return true;
    }
    return false;
}

// Extracts the bare name: "function Betrag(x: Double): string" gives "Betrag", and so does
// "Betrag(x)". An empty result means that the declaration holds no usable name.
QString functionName(const QString& declaration)
{
    static const QRegularExpression re(QStringLiteral("^\\s*(?:function|procedure)?\\s*([A-Za-z_][A-Za-z0-9_]*)"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(declaration);
    return m.hasMatch() ? m.captured(1) : QString();
}

}  // namespace

// Runs the template once or twice. In the second run all expressions are evaluated again, so user
// functions are called again as well and should give the same answers both times.
PreparedReport PrepareReport(const ReportTemplate& t, const ReportDataSets& dataSets,
                             const std::vector<ReportFunctionInfo>& functions, const ReportUserFunction& userFunction)
{
    try {
        PreparedReport first = Renderer(t, dataSets, functions, userFunction, 0).run();
        if (!usesTotalPages(t))
            return first;
        // The page count is known only after a first run.
        return Renderer(t, dataSets, functions, userFunction, first.pageCount()).run();
    } catch (const ReportError&) {
        // Report errors already carry a text for the user and pass unchanged; the next handler
        // wraps other exceptions so that callers have to deal with one type.
        throw;
    } catch (const std::exception& e) {
        throw ReportError(QStringLiteral("Fehler beim Aufbereiten des Berichts: %1").arg(QString::fromUtf8(e.what())));
    }
}

Report::Report() = default;
Report::~Report() = default;

// The file name is taken over last. If opening or parsing fails, the report keeps its former
// template and name.
void Report::loadFromFile(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw ReportError(QStringLiteral("Die Vorlage '%1' konnte nicht geöffnet werden: %2").arg(fileName, FileErrorReason(f, errno)));
    const QByteArray xml = f.readAll();
    try {
        m_template = ReportTemplate::fromXml(xml);
    } catch (const ReportError& e) {
        throw ReportError(QStringLiteral("Vorlage '%1': %2").arg(fileName, e.message()));
    }
    m_fileName = fileName;
}

// Reads a random access device from its start, wherever it stood before; a sequential one is read
// from its current position. The file name is cleared because the template no longer belongs to a
// file.
void Report::loadFromStream(QIODevice& device)
{
    if (!device.isSequential())
        device.seek(0);
    m_template = ReportTemplate::fromXml(device.readAll());
    m_fileName.clear();
}

void Report::loadFromBytes(const QByteArray& xml)
{
    m_template = ReportTemplate::fromXml(xml);
    m_fileName.clear();
}

// Writes at the device's current position and then goes back to the start, so that the device can
// be read straight away.
void Report::saveToStream(QIODevice& device) const
{
    const QByteArray xml = m_template.toXml();
    // A partial write counts as an error too, not just a result of -1.
    if (device.write(xml) != xml.size())
        throw ReportError(QStringLiteral("Die Vorlage konnte nicht geschrieben werden: %1").arg(FileErrorReason(device, errno)));
    if (!device.isSequential())
        device.seek(0);
}

QByteArray Report::saveToBytes() const
{
    return m_template.toXml();
}

// Leaves the remembered file name as it is, even when saving under another name.
void Report::saveToFile(const QString& fileName) const
{
    QString reason;
    if (!WriteWholeFile(fileName, m_template.toXml(), reason))
        throw ReportError(QStringLiteral("Die Vorlage '%1' konnte nicht gespeichert werden: %2").arg(fileName, reason));
}

// Resets the template and its file name; the declared functions stay.
void Report::clear()
{
    m_template = ReportTemplate();
    m_fileName.clear();
}

void Report::setReportTemplate(const ReportTemplate& t)
{
    // Validation comes before the assignment, so a template it rejects with an exception does not
    // replace the current one. The Renderer relies on validated templates when it looks for the
    // data band after group headers.
    t.validate();
    m_template = t;
}

// Declaring a name again, in whatever case, replaces the earlier entry, so the list holds one
// entry per name.
void Report::addFunction(const QString& declaration, const QString& category, const QString& description)
{
    const QString name = functionName(declaration);
    if (name.isEmpty())
        throw ReportError(QStringLiteral("Ungültige Funktionsdeklaration '%1'").arg(declaration));
    for (auto& f : m_functions) {
        if (f.name.compare(name, Qt::CaseInsensitive) == 0) {
            f = {name, declaration, category, description};
            return;
        }
    }
    m_functions.push_back({name, declaration, category, description});
}

// Works out the pages anew on each call, with the data as they are at that moment; nothing is kept
// in the report.
PreparedReport Report::prepare() const
{
    return PrepareReport(m_template, dataSets(), m_functions, m_userFunction);
}

void Report::exportPdf(const QString& fileName, const PdfExportOptions& options) const
{
    // Prepares the report itself, so no earlier call of prepare() is needed.
    WritePdf(prepare(), fileName, options);
}

}  // namespace zl24
