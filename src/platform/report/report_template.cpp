/*
 * Turns template XML into a ReportTemplate and back, and checks that its bands, expressions and
 * pictures fit together. fromXml lets Reader descend from the report through pages and bands to
 * objects, then names what has no name, then validates. The Reader methods share one forward-only
 * stream: each starts on the start tag of its element and leaves the stream on the matching end
 * tag, which is what lets them call each other. toXml goes the other way and leaves out many
 * values that equal the defaults, so reader and writer must agree on element names, allowed
 * attributes and defaults. Problems found while reading or validating are thrown as ReportError.
 */
#include "platform/report/report_template.h"

#include "platform/report/report_expression.h"
#include "platform/report/report_value.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QImageReader>
#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cmath>

namespace zl24 {

namespace {

// Highest format version that readReport accepts, and the one that toXml writes.
constexpr int kFormatVersion = 1;

// Paper sizes in millimetres, upright: w must be the shorter side, because toXml compares it with
// the shorter side of a page.
struct PaperDef {
    const char* name;
    double w, h;
};
const PaperDef kPapers[] = {{"A3", 297, 420}, {"A4", 210, 297}, {"A5", 148, 210},
                            {"Letter", 215.9, 279.4}, {"Legal", 215.9, 355.6}};

// Element names match exactly, with regard to case, and t stays untouched on false. The names must
// equal those of ReportBandTypeName, or a written template could not be read again.
bool bandTypeFromName(const QString& n, ReportBandType& t)
{
    static const struct { const char* n; ReportBandType t; } map[] = {
        {"title", ReportBandType::ReportTitle},     {"pageheader", ReportBandType::PageHeader},
        {"pagefooter", ReportBandType::PageFooter}, {"data", ReportBandType::MasterData},
        {"groupheader", ReportBandType::GroupHeader}, {"groupfooter", ReportBandType::GroupFooter},
        {"child", ReportBandType::Child}};
    for (auto& m : map) {
        if (n == QLatin1String(m.n)) {
            t = m.t;
            return true;
        }
    }
    return false;
}

// Counterpart of ReportObjectTypeName under the same conditions as the band names: exact case, and
// o unchanged result when the name is unknown.
bool objectTypeFromName(const QString& n, ReportObjectType& t)
{
    static const struct { const char* n; ReportObjectType t; } map[] = {
        {"text", ReportObjectType::Text}, {"richtext", ReportObjectType::RichText},
        {"picture", ReportObjectType::Picture}, {"line", ReportObjectType::Line},
        {"rect", ReportObjectType::Rect}, {"check", ReportObjectType::Check}};
    for (auto& m : map) {
        if (n == QLatin1String(m.n)) {
            t = m.t;
            return true;
        }
    }
    return false;
}

// Ten significant digits hide binary rounding, so 0.1 + 0.2 is written as 0.3. QString::number
// uses a decimal point whatever the locale, which is the form that attrNum reads.
QString num(double v)
{
    return QString::number(v, 'g', 10);
}

QString colorName(const QColor& c)
{
    return c.name(QColor::HexRgb);
}

// Reads one template; every problem is a ReportError naming the element.
class Reader {
public:
    explicit Reader(const QByteArray& xml) : m_xml(xml) {}

    // Runs once per Reader, since the stream cannot be rewound. It looks for the root element,
    // lets readReport consume it and then reads the rest of the document.
    ReportTemplate read()
    {
        ReportTemplate t;
        while (!m_xml.atEnd()) {
            const auto tok = m_xml.readNext();
            // Without a DTD a template cannot declare entities of its own; just the ones built
            // into XML remain.
            if (tok == QXmlStreamReader::DTD)
                fail(QStringLiteral("Die Vorlage enthält eine DTD; das ist nicht erlaubt."));
            if (tok == QXmlStreamReader::StartElement) {
                if (m_xml.name() != u"report")
                    failElement(QStringLiteral("ist kein Berichtselement; erwartet wird 'report'"));
                readReport(t);
                break;
            }
        }
        // The nested loops simply stop when the stream fails, because atEnd() is then true, and
        // may return a half-filled template. This check turns that state into an error before the
        // template gets out.
        if (m_xml.hasError())
            fail(QStringLiteral("Die Vorlage ist kein gültiges XML: %1 (Zeile %2)")
                     .arg(m_xml.errorString())
                     .arg(m_xml.lineNumber()));
        if (m_sawRoot == false)
            fail(QStringLiteral("Die Vorlage ist leer oder enthält kein Element 'report'."));
        // Trailing content must be well-formed as well.
        while (!m_xml.atEnd()) {
            if (m_xml.readNext() == QXmlStreamReader::StartElement)
                failElement(QStringLiteral("steht nach dem Ende des Berichts"));
        }
        // A premature end is let through here because the check above has already made sure that
        // the root element was closed.
        if (m_xml.hasError() && m_xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
            fail(QStringLiteral("Die Vorlage ist kein gültiges XML: %1 (Zeile %2)")
                     .arg(m_xml.errorString())
                     .arg(m_xml.lineNumber()));
        return t;
    }

private:
    // Marked noreturn, so a function such as attrBool may end with a failing call and needs no
    // return value after it.
    [[noreturn]] void fail(const QString& msg) { throw ReportError(msg); }

    // Describes the element the stream stands on, for example "Element 'text' 'Kunde' (Zeile 12)".
    // Call it while that start tag is current: once the stream moves on, name and attributes are
    // those of another token.
    QString describeCurrent()
    {
        const QString name = m_xml.attributes().value(QStringLiteral("name")).toString();
        QString d = QStringLiteral("Element '%1'").arg(m_xml.name().toString());
        if (!name.isEmpty())
            d += QStringLiteral(" '%1'").arg(name);
        return d + QStringLiteral(" (Zeile %1)").arg(m_xml.lineNumber());
    }

    [[noreturn]] void failElement(const QString& what) { fail(describeCurrent() + QStringLiteral(": ") + what); }

    // Called before the general test for unknown elements, so that a script gets its own message
    // instead of "unknown element". Case is ignored here, unlike for the regular element names.
    void checkScript()
    {
        const QString n = m_xml.name().toString().toLower();
        if (n == u"script" || n == u"code")
            failElement(QStringLiteral("Skripte sind in Vorlagen nicht erlaubt und werden nicht ausgeführt."));
    }

    // A misspelt attribute is an error rather than being ignored silently. Names compare with
    // regard to case and with their namespace prefix, so "Width" is refused where "width" is
    // allowed.
    void checkAttributes(const QStringList& allowed)
    {
        for (const auto& a : m_xml.attributes()) {
            const QString n = a.qualifiedName().toString();
            if (!allowed.contains(n))
                failElement(QStringLiteral("unbekanntes Attribut '%1'").arg(n));
        }
    }

    // Without an explicit default a missing attribute gives a null string, by which attrNum
    // recognises it.
    QString attr(const char* n, const QString& def = QString())
    {
        const QString key = QLatin1String(n);
        if (!m_xml.attributes().hasAttribute(key))
            return def;
        return m_xml.attributes().value(key).toString();
    }

    // The default is returned as it is, without the range check. Numbers need a decimal point:
    // "12.5" is read, "12,5" is refused.
    double attrNum(const char* n, double def, bool allowNegative = false)
    {
        const QString s = attr(n);
        if (s.isNull())
            return def;
        bool ok = false;
        const double v = s.trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(v) || (!allowNegative && v < 0))
            failElement(QStringLiteral("Attribut '%1': '%2' ist keine gültige Zahl").arg(QLatin1String(n), s));
        return v;
    }

    // A blank value counts as missing and gives the default. A word outside the two lists is an
    // error, so a typing mistake cannot pass as false.
    bool attrBool(const char* n, bool def)
    {
        const QString s = attr(n).trimmed().toLower();
        if (s.isEmpty())
            return def;
        if (s == u"1" || s == u"true" || s == u"yes" || s == u"ja")
            return true;
        if (s == u"0" || s == u"false" || s == u"no" || s == u"nein")
            return false;
        failElement(QStringLiteral("Attribut '%1': '%2' ist kein Wahrheitswert").arg(QLatin1String(n), s));
    }

    // The default may be an invalid QColor; readObject uses that for a fill that is not there.
    // Blank counts as missing.
    QColor attrColor(const char* n, const QColor& def)
    {
        const QString s = attr(n).trimmed();
        if (s.isEmpty())
            return def;
        QColor c(s);
        if (!c.isValid())
            failElement(QStringLiteral("Attribut '%1': '%2' ist keine Farbe").arg(QLatin1String(n), s));
        return c;
    }

    void skipToEnd()
    {
        // Only whitespace and comments may stand inside elements that have no children.
        while (!m_xml.atEnd()) {
            const auto tok = m_xml.readNext();
            if (tok == QXmlStreamReader::EndElement)
                return;
            if (tok == QXmlStreamReader::StartElement) {
                checkScript();
                failElement(QStringLiteral("ist hier nicht erlaubt"));
            }
            if (tok == QXmlStreamReader::Characters && !m_xml.isWhitespace())
                fail(QStringLiteral("Unerwarteter Text '%1' (Zeile %2)").arg(m_xml.text().toString().trimmed()).arg(m_xml.lineNumber()));
        }
    }

    void readReport(ReportTemplate& t)
    {
        m_sawRoot = true;
        checkAttributes({QStringLiteral("version")});
        // A missing version counts as the current one. Anything higher is refused, so 1.5 fails,
        // while a lower number is accepted and read by the same rules.
        const double version = attrNum("version", kFormatVersion);
        if (version > kFormatVersion)
            failElement(QStringLiteral("Vorlagenformat %1 wird nicht unterstützt (höchstens %2)").arg(version).arg(kFormatVersion));
        while (!m_xml.atEnd()) {
            const auto tok = m_xml.readNext();
            if (tok == QXmlStreamReader::EndElement)
                return;
            if (tok == QXmlStreamReader::Characters && !m_xml.isWhitespace())
                fail(QStringLiteral("Unerwarteter Text '%1' (Zeile %2)").arg(m_xml.text().toString().trimmed()).arg(m_xml.lineNumber()));
            // Blank text, comments and processing instructions are passed over here.
            if (tok != QXmlStreamReader::StartElement)
                continue;
            checkScript();
            if (m_xml.name() != u"page")
                failElement(QStringLiteral("unbekanntes Element; im Bericht sind nur Seiten ('page') erlaubt"));
            t.pages.push_back(readPage());
        }
    }

    ReportPage readPage()
    {
        checkAttributes({QStringLiteral("name"), QStringLiteral("paper"), QStringLiteral("width"), QStringLiteral("height"),
                         QStringLiteral("orientation"), QStringLiteral("margin-left"), QStringLiteral("margin-top"),
                         QStringLiteral("margin-right"), QStringLiteral("margin-bottom")});
        ReportPage p;
        p.name = attr("name");
        // A4 is the starting point. A paper name replaces both sides, and width or height given as
        // well replace them one by one: paper A4 with height 200 gives 210 and 200 before the
        // sides are ordered below.
        double w = 210, h = 297;
        const QString paper = attr("paper");
        if (!paper.isEmpty() && !ReportPaperSize(paper, w, h))
            failElement(QStringLiteral("unbekanntes Papierformat '%1'").arg(paper));
        w = attrNum("width", w);
        h = attrNum("height", h);
        const QString orient = attr("orientation", QStringLiteral("portrait")).toLower();
        if (orient == u"landscape")
            p.landscape = true;
        else if (orient != u"portrait")
            failElement(QStringLiteral("Ausrichtung '%1' ist weder 'portrait' noch 'landscape'").arg(orient));
        // The orientation alone decides which side is the width; the order in which the sides were
        // given does not matter. 210 and 297 give 297 x 210 for landscape, and 297 and 210 give
        // 210 x 297 for portrait.
        p.width = p.landscape ? std::max(w, h) : std::min(w, h);
        p.height = p.landscape ? std::min(w, h) : std::max(w, h);
        p.marginLeft = attrNum("margin-left", 10);
        p.marginTop = attrNum("margin-top", 10);
        p.marginRight = attrNum("margin-right", 10);
        p.marginBottom = attrNum("margin-bottom", 10);
        while (!m_xml.atEnd()) {
            const auto tok = m_xml.readNext();
            if (tok == QXmlStreamReader::EndElement)
                break;
            if (tok == QXmlStreamReader::Characters && !m_xml.isWhitespace())
                fail(QStringLiteral("Unerwarteter Text '%1' (Zeile %2)").arg(m_xml.text().toString().trimmed()).arg(m_xml.lineNumber()));
            if (tok != QXmlStreamReader::StartElement)
                continue;
            checkScript();
            ReportBandType bt;
            // "child" is a known band name, but such a band belongs inside its parent and is read
            // by readBand. bt has no value until the lookup succeeds, so the lookup must stay on
            // the left of the "or".
            if (!bandTypeFromName(m_xml.name().toString(), bt) || bt == ReportBandType::Child)
                failElement(QStringLiteral("unbekanntes Element; auf einer Seite sind nur Bänder erlaubt"));
            p.bands.push_back(readBand(bt));
        }
        return p;
    }

    // Reads one band with its objects and, by calling itself, its child band. Attributes that the
    // band type does not take have been refused by checkAttributes, so reading them further down
    // just gives empty texts.
    ReportBand readBand(ReportBandType bt)
    {
        QStringList allowed{QStringLiteral("name"), QStringLiteral("height")};
        if (bt == ReportBandType::MasterData)
            allowed << QStringLiteral("dataset");
        if (bt == ReportBandType::GroupHeader)
            allowed << QStringLiteral("condition");
        checkAttributes(allowed);
        ReportBand b;
        b.type = bt;
        b.name = attr("name");
        b.height = attrNum("height", 10);
        b.dataSet = attr("dataset").trimmed();
        b.condition = attr("condition");
        // Tested here, while the stream still stands on the start tag, so that the message can
        // name the line. The syntax of the condition is checked later in validateBand.
        if (bt == ReportBandType::GroupHeader && b.condition.trimmed().isEmpty())
            failElement(QStringLiteral("Gruppenkopf ohne Bedingung ('condition')"));
        while (!m_xml.atEnd()) {
            const auto tok = m_xml.readNext();
            if (tok == QXmlStreamReader::EndElement)
                break;
            if (tok == QXmlStreamReader::Characters && !m_xml.isWhitespace())
                fail(QStringLiteral("Unerwarteter Text '%1' in Band '%2' (Zeile %3)")
                         .arg(m_xml.text().toString().trimmed(), b.name)
                         .arg(m_xml.lineNumber()));
            if (tok != QXmlStreamReader::StartElement)
                continue;
            checkScript();
            const QString en = m_xml.name().toString();
            if (en == u"child") {
                // Counts the child bands that are open at the moment: 32 levels pass, the 33rd is
                // refused. This bounds the recursion here and with it that of the later functions
                // that walk the children of a template read from XML.
                if (++m_childDepth > 32)
                    failElement(QStringLiteral("Kindbänder sind zu tief verschachtelt"));
                // children is a list, but one read from XML holds at most one entry; a longer
                // chain is built by nesting a child within the child.
                if (!b.children.empty())
                    failElement(QStringLiteral("ein Band hat höchstens ein Kindband"));
                b.children.push_back(readBand(ReportBandType::Child));
                --m_childDepth;
                continue;
            }
            ReportObjectType ot;
            if (!objectTypeFromName(en, ot))
                failElement(QStringLiteral("unbekanntes Element in Band '%1'").arg(b.name));
            b.objects.push_back(readObject(ot));
        }
        return b;
    }

    // Reads one object in three steps: the attributes allowed for its type, the attribute values,
    // then the body up to the end tag. The body comes last because the stream gives up the
    // attributes once it moves on.
    ReportObject readObject(ReportObjectType ot)
    {
        QStringList allowed{QStringLiteral("name"), QStringLiteral("left"), QStringLiteral("top"),
                            QStringLiteral("width"), QStringLiteral("height")};
        // These lists must cover what writeBand writes for the same type, otherwise toXml would
        // produce a template that checkAttributes refuses.
        switch (ot) {
        case ReportObjectType::Text:
            allowed << QStringLiteral("font") << QStringLiteral("size") << QStringLiteral("style") << QStringLiteral("color")
                    << QStringLiteral("align") << QStringLiteral("valign") << QStringLiteral("wrap") << QStringLiteral("grow")
                    << QStringLiteral("format") << QStringLiteral("expressions") << QStringLiteral("frame")
                    << QStringLiteral("linewidth") << QStringLiteral("fill");
            break;
        case ReportObjectType::RichText:
            allowed << QStringLiteral("grow") << QStringLiteral("format") << QStringLiteral("expressions")
                    << QStringLiteral("frame") << QStringLiteral("linewidth") << QStringLiteral("fill")
                    << QStringLiteral("font") << QStringLiteral("size");
            break;
        case ReportObjectType::Picture:
            allowed << QStringLiteral("value") << QStringLiteral("keepaspect");
            break;
        case ReportObjectType::Line:
            allowed << QStringLiteral("color") << QStringLiteral("linewidth");
            break;
        case ReportObjectType::Rect:
            allowed << QStringLiteral("color") << QStringLiteral("linewidth") << QStringLiteral("fill");
            break;
        case ReportObjectType::Check:
            allowed << QStringLiteral("value") << QStringLiteral("style") << QStringLiteral("color")
                    << QStringLiteral("linewidth") << QStringLiteral("fill");
            break;
        }
        checkAttributes(allowed);
        // From here on the attributes are read for all types alike. Those that do not belong to
        // the type were refused above, so they take their defaults.
        ReportObject o;
        o.type = ot;
        o.name = attr("name");
        // Just a line may have a negative width or height, which gives its direction: width 20
        // with height -5 rises to the right. Left and top must not be negative for any type.
        const bool signedPos = ot == ReportObjectType::Line;
        o.left = attrNum("left", 0);
        o.top = attrNum("top", 0);
        // A check mark starts as a square of 4 x 4 mm, the other types as 50 x 5 mm.
        o.width = attrNum("width", ot == ReportObjectType::Check ? 4 : 50, signedPos);
        o.height = attrNum("height", ot == ReportObjectType::Check ? 4 : 5, signedPos);
        o.fontFamily = attr("font", o.fontFamily);
        o.fontSize = attrNum("size", o.fontSize);
        // attrNum has already refused negative sizes, but it lets 0 through.
        if (o.fontSize <= 0 || o.fontSize > 400)
            failElement(QStringLiteral("Schriftgröße %1 ist ungültig").arg(o.fontSize));
        // Words may be separated by blanks or commas, so "bold, italic" gives two styles. For a
        // check mark the last word wins: "cross tick" gives a tick.
        const QStringList styles = attr("style").toLower().split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts);
        for (const QString& s : styles) {
            if (ot == ReportObjectType::Check) {
                if (s != u"cross" && s != u"tick")
                    failElement(QStringLiteral("Stil '%1' ist weder 'cross' noch 'tick'").arg(s));
                o.checkStyle = s;
            } else if (s == u"bold") {
                o.bold = true;
            } else if (s == u"italic") {
                o.italic = true;
            } else if (s == u"underline") {
                o.underline = true;
            } else {
                failElement(QStringLiteral("unbekannter Schriftstil '%1'").arg(s));
            }
        }
        o.color = attrColor("color", o.color);
        // An invalid colour stands for no fill, and writeBand then leaves the attribute out.
        o.fillColor = attrColor("fill", QColor());
        const QString align = attr("align", QStringLiteral("left")).toLower();
        if (align == u"left")
            o.hAlign = ReportHAlign::Left;
        else if (align == u"center")
            o.hAlign = ReportHAlign::Center;
        else if (align == u"right")
            o.hAlign = ReportHAlign::Right;
        else
            failElement(QStringLiteral("Ausrichtung '%1' ist unbekannt").arg(align));
        const QString valign = attr("valign", QStringLiteral("top")).toLower();
        if (valign == u"top")
            o.vAlign = ReportVAlign::Top;
        else if (valign == u"center")
            o.vAlign = ReportVAlign::Center;
        else if (valign == u"bottom")
            o.vAlign = ReportVAlign::Bottom;
        else
            failElement(QStringLiteral("vertikale Ausrichtung '%1' ist unbekannt").arg(valign));
        o.wordWrap = attrBool("wrap", true);
        o.autoGrow = attrBool("grow", false);
        o.format = attr("format");
        o.expressions = attrBool("expressions", true);
        o.frame = attr("frame").toLower();
        // "all" is stored as the four letters, so later code has to know just one form; toXml
        // writes "ltrb" as well.
        if (o.frame == u"all")
            o.frame = QStringLiteral("ltrb");
        for (QChar c : o.frame) {
            if (!QStringLiteral("ltrb").contains(c))
                failElement(QStringLiteral("Rahmen '%1' enthält andere Seiten als l, t, r, b").arg(o.frame));
        }
        o.lineWidth = attrNum("linewidth", o.lineWidth);
        o.keepAspect = attrBool("keepaspect", true);
        // For these two types text holds the value expression. The body is kept apart from it:
        // picture data goes into imageData, and a check mark must have no body.
        if (ot == ReportObjectType::Check || ot == ReportObjectType::Picture)
            o.text = attr("value");

        QString body;
        while (!m_xml.atEnd()) {
            const auto tok = m_xml.readNext();
            if (tok == QXmlStreamReader::EndElement)
                break;
            // The stream may deliver one text in several pieces, for example around a comment or a
            // CDATA section, so the pieces are joined. Blanks and line breaks are kept, as they
            // belong to the text of a text object.
            if (tok == QXmlStreamReader::Characters || tok == QXmlStreamReader::EntityReference)
                body += m_xml.text();
            if (tok == QXmlStreamReader::StartElement) {
                checkScript();
                fail(QStringLiteral("Objekt '%1': Element '%2' ist hier nicht erlaubt, nur Text (Zeile %3)")
                         .arg(o.name, m_xml.name().toString())
                         .arg(m_xml.lineNumber()));
            }
        }
        switch (ot) {
        case ReportObjectType::Text:
        case ReportObjectType::RichText:
            o.text = body;
            break;
        case ReportObjectType::Picture: {
            // Whitespace around the data is removed, but the strict decoding refuses any character
            // within it that is not Base64, including line breaks. An empty body leaves the
            // picture without data of its own.
            const QByteArray b64 = body.trimmed().toLatin1();
            if (!b64.isEmpty()) {
                auto decoded = QByteArray::fromBase64Encoding(b64, QByteArray::AbortOnBase64DecodingErrors);
                if (!decoded)
                    fail(QStringLiteral("Objekt '%1': die Bilddaten sind kein gültiges Base64").arg(o.name));
                o.imageData = *decoded;
            }
            break;
        }
        // Lines, rectangles and check marks end up here; whitespace from an indented file is
        // accepted.
        default:
            if (!body.trimmed().isEmpty())
                fail(QStringLiteral("Objekt '%1': dieses Objekt hat keinen Textinhalt").arg(o.name));
            break;
        }
        return o;
    }

    // The one reading position that the methods of this class share.
    QXmlStreamReader m_xml;
    // Set by readReport; tells an absent root element from a report without pages, which is
    // accepted here.
    bool m_sawRoot = false;
    int m_childDepth = 0;
};

QString objectLabel(const ReportObject& o, const ReportBand& b)
{
    return QStringLiteral("Objekt '%1' (Band '%2')").arg(o.name, b.name);
}

// Checks one object without running anything: the parsed expressions are thrown away, and just the
// errors of parsing count. Parsing gets no datasets, so an unknown dataset or field cannot show up
// here.
void validateObject(const ReportObject& o, const ReportBand& b)
{
    try {
        switch (o.type) {
        case ReportObjectType::Text:
        case ReportObjectType::RichText:
            // With expressions switched off the brackets are plain characters, so a lone "[" is no
            // error.
            if (o.expressions)
                ParseTemplateText(o.text);
            break;
        case ReportObjectType::Check:
            if (o.text.trimmed().isEmpty())
                throw ReportError(QStringLiteral("ohne Wert ('value')"));
            Expression::parse(o.text);
            break;
        case ReportObjectType::Picture:
            // An expression takes precedence over embedded data: when both are there, the data is
            // not looked at. A picture with neither is accepted.
            if (!o.text.trimmed().isEmpty()) {
                Expression::parse(o.text);
            } else if (!o.imageData.isEmpty()) {
                QBuffer buf;
                buf.setData(o.imageData);
                buf.open(QIODevice::ReadOnly);
                // The format is found from the content of the data, for which the buffer must be
                // open. The picture itself is not decoded, so damage further inside does not show
                // here.
                const QByteArray fmt = QImageReader::imageFormat(&buf);
                if (fmt != "png" && fmt != "jpeg")
                    throw ReportError(QStringLiteral("die Bilddaten sind weder PNG noch JPEG"));
            }
            break;
        default:
            break;
        }
    } catch (const ReportError& e) {
        // Parser messages do not know where the expression stands, so object and band are put in
        // front of them.
        throw ReportError(objectLabel(o, b) + QStringLiteral(": ") + e.message());
    }
}

// Covers the band, its objects and, by recursion, its child bands. validate() calls it for the
// bands of a page, which is how nested objects are reached.
void validateBand(const ReportBand& b)
{
    if (b.type == ReportBandType::GroupHeader) {
        try {
            Expression::parse(b.condition);
        } catch (const ReportError& e) {
            throw ReportError(QStringLiteral("Gruppenkopf '%1': %2").arg(b.name, e.message()));
        }
    }
    for (const auto& o : b.objects)
        validateObject(o, b);
    for (const auto& c : b.children)
        validateBand(c);
}

// Bands and objects share one set of names, stored in lower case because findBand and findObject
// ignore case. A name that occurs twice is not refused; the search functions return the first
// match.
void collectNames(std::vector<ReportBand>& bands, QSet<QString>& used)
{
    for (auto& b : bands) {
        used.insert(b.name.toLower());
        for (auto& o : b.objects)
            used.insert(o.name.toLower());
        collectNames(b.children, used);
    }
}

// Counts up from 1 to the first free number: with "text1" taken, the base "Text" gives "Text2".
// The result is entered at once, so the next call cannot give it out again.
QString uniqueName(const QString& base, QSet<QString>& used)
{
    for (int i = 1;; ++i) {
        const QString n = base + QString::number(i);
        if (!used.contains(n.toLower())) {
            used.insert(n.toLower());
            return n;
        }
    }
}

// Gives names to bands and objects that have none, parents before children. Call it after
// collectNames has seen every page, or a generated name could equal one given further down.
void nameUnnamed(std::vector<ReportBand>& bands, QSet<QString>& used)
{
    // Both arrays are indexed by the enum value, so their order and length must follow
    // ReportObjectType and ReportBandType. A new enum value needs its entry here too.
    static const char* objBase[] = {"Text", "RichText", "Bild", "Linie", "Rechteck", "Haken"};
    static const char* bandBase[] = {"Titel", "Seitenkopf", "Seitenfuss", "Daten", "Gruppenkopf", "Gruppenfuss", "Kind"};
    for (auto& b : bands) {
        if (b.name.isEmpty())
            b.name = uniqueName(QLatin1String(bandBase[int(b.type)]), used);
        for (auto& o : b.objects) {
            if (o.name.isEmpty())
                o.name = uniqueName(QLatin1String(objBase[int(o.type)]), used);
        }
        nameUnnamed(b.children, used);
    }
}

// Writes one band with its objects and child bands. The attributes of an element must be written
// before its text or children, because the writer closes the start tag with the first content.
void writeBand(QXmlStreamWriter& w, const ReportBand& b)
{
    w.writeStartElement(ReportBandTypeName(b.type));
    w.writeAttribute(QStringLiteral("name"), b.name);
    w.writeAttribute(QStringLiteral("height"), num(b.height));
    if (b.type == ReportBandType::MasterData && !b.dataSet.isEmpty())
        w.writeAttribute(QStringLiteral("dataset"), b.dataSet);
    if (b.type == ReportBandType::GroupHeader)
        w.writeAttribute(QStringLiteral("condition"), b.condition);
    // Serves as the reference for the defaults. readObject starts from the same kind of fresh
    // object, so a value left out here comes back unchanged when the template is read.
    const ReportObject def;
    for (const auto& o : b.objects) {
        w.writeStartElement(ReportObjectTypeName(o.type));
        w.writeAttribute(QStringLiteral("name"), o.name);
        w.writeAttribute(QStringLiteral("left"), num(o.left));
        w.writeAttribute(QStringLiteral("top"), num(o.top));
        w.writeAttribute(QStringLiteral("width"), num(o.width));
        w.writeAttribute(QStringLiteral("height"), num(o.height));
        const bool isText = o.type == ReportObjectType::Text;
        const bool isRich = o.type == ReportObjectType::RichText;
        if (isText || isRich) {
            if (o.fontFamily != def.fontFamily)
                w.writeAttribute(QStringLiteral("font"), o.fontFamily);
            if (o.fontSize != def.fontSize)
                w.writeAttribute(QStringLiteral("size"), num(o.fontSize));
        }
        // These attributes are allowed for plain text alone; on a rich text the reader would
        // refuse them.
        if (isText) {
            QStringList st;
            if (o.bold)
                st << QStringLiteral("bold");
            if (o.italic)
                st << QStringLiteral("italic");
            if (o.underline)
                st << QStringLiteral("underline");
            if (!st.isEmpty())
                w.writeAttribute(QStringLiteral("style"), st.join(u' '));
            if (o.hAlign != ReportHAlign::Left)
                w.writeAttribute(QStringLiteral("align"), o.hAlign == ReportHAlign::Center ? QStringLiteral("center") : QStringLiteral("right"));
            if (o.vAlign != ReportVAlign::Top)
                w.writeAttribute(QStringLiteral("valign"), o.vAlign == ReportVAlign::Center ? QStringLiteral("center") : QStringLiteral("bottom"));
            // Wrapping is on when the attribute is missing, so just the deviation is written. The
            // same holds for grow, expressions and keepaspect with their own defaults.
            if (!o.wordWrap)
                w.writeAttribute(QStringLiteral("wrap"), QStringLiteral("0"));
        }
        if (o.type == ReportObjectType::Check && o.checkStyle != def.checkStyle)
            w.writeAttribute(QStringLiteral("style"), o.checkStyle);
        // The types listed in this and the following conditions are those for which readObject
        // allows the attribute; change both places together.
        if ((isText || o.type == ReportObjectType::Line || o.type == ReportObjectType::Rect || o.type == ReportObjectType::Check) &&
            o.color != def.color)
            w.writeAttribute(QStringLiteral("color"), colorName(o.color));
        if ((isText || isRich) && o.autoGrow)
            w.writeAttribute(QStringLiteral("grow"), QStringLiteral("1"));
        if ((isText || isRich) && !o.format.isEmpty())
            w.writeAttribute(QStringLiteral("format"), o.format);
        if ((isText || isRich) && !o.expressions)
            w.writeAttribute(QStringLiteral("expressions"), QStringLiteral("0"));
        if ((isText || isRich) && !o.frame.isEmpty())
            w.writeAttribute(QStringLiteral("frame"), o.frame);
        if (o.type != ReportObjectType::Picture && o.lineWidth != def.lineWidth)
            w.writeAttribute(QStringLiteral("linewidth"), num(o.lineWidth));
        if ((isText || isRich || o.type == ReportObjectType::Rect || o.type == ReportObjectType::Check) && o.fillColor.isValid())
            w.writeAttribute(QStringLiteral("fill"), colorName(o.fillColor));
        if (o.type == ReportObjectType::Picture && !o.keepAspect)
            w.writeAttribute(QStringLiteral("keepaspect"), QStringLiteral("0"));
        if ((o.type == ReportObjectType::Picture || o.type == ReportObjectType::Check) && !o.text.isEmpty())
            w.writeAttribute(QStringLiteral("value"), o.text);
        // A picture gets its data written just when it has no value expression, in line with the
        // precedence in validateObject. The Base64 text is one unbroken line, as the strict
        // decoding needs it.
        if (isText || isRich)
            w.writeCharacters(o.text);
        else if (o.type == ReportObjectType::Picture && o.text.isEmpty() && !o.imageData.isEmpty())
            w.writeCharacters(QString::fromLatin1(o.imageData.toBase64()));
        w.writeEndElement();
    }
    // Child bands follow the objects; readBand accepts them in either order.
    for (const auto& c : b.children)
        writeBand(w, c);
    w.writeEndElement();
}

}  // namespace

// Gives the element name that writeBand uses; bandTypeFromName is the way back. A value outside
// the enum gives an empty string.
QString ReportBandTypeName(ReportBandType t)
{
    switch (t) {
    case ReportBandType::ReportTitle: return QStringLiteral("title");
    case ReportBandType::PageHeader: return QStringLiteral("pageheader");
    case ReportBandType::PageFooter: return QStringLiteral("pagefooter");
    case ReportBandType::MasterData: return QStringLiteral("data");
    case ReportBandType::GroupHeader: return QStringLiteral("groupheader");
    case ReportBandType::GroupFooter: return QStringLiteral("groupfooter");
    case ReportBandType::Child: return QStringLiteral("child");
    }
    return QString();
}

// Gives the element name of an object; objectTypeFromName must know the same words.
QString ReportObjectTypeName(ReportObjectType t)
{
    switch (t) {
    case ReportObjectType::Text: return QStringLiteral("text");
    case ReportObjectType::RichText: return QStringLiteral("richtext");
    case ReportObjectType::Picture: return QStringLiteral("picture");
    case ReportObjectType::Line: return QStringLiteral("line");
    case ReportObjectType::Rect: return QStringLiteral("rect");
    case ReportObjectType::Check: return QStringLiteral("check");
    }
    return QString();
}

// Ignores case, so "a4" finds A4, and gives the upright size in millimetres. On false width and
// height keep their values.
bool ReportPaperSize(const QString& name, double& width, double& height)
{
    for (const auto& p : kPapers) {
        if (name.compare(QLatin1String(p.name), Qt::CaseInsensitive) == 0) {
            width = p.w;
            height = p.h;
            return true;
        }
    }
    return false;
}

// Either returns a complete, validated template in which each band and object has a name, or
// throws ReportError.
ReportTemplate ReportTemplate::fromXml(const QByteArray& xml)
{
    if (xml.trimmed().isEmpty())
        throw ReportError(QStringLiteral("Die Vorlage ist leer."));
    Reader r(xml);
    ReportTemplate t = r.read();
    QSet<QString> used;
    // Two passes on purpose: the names given on every page must be known before the first one is
    // generated. Otherwise an unnamed text on page 1 could become "Text1" although page 2 has an
    // object of that name.
    for (auto& p : t.pages)
        collectNames(p.bands, used);
    for (auto& p : t.pages)
        nameUnnamed(p.bands, used);
    // Comes after the naming, so that messages can name bands and objects that had no name in the
    // XML.
    t.validate();
    return t;
}

// Writes the template as it is, without validating it; a template changed in memory is checked by
// validate() or when it is read again.
QByteArray ReportTemplate::toXml() const
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(1);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("report"));
    w.writeAttribute(QStringLiteral("version"), QString::number(kFormatVersion));
    for (const auto& p : pages) {
        w.writeStartElement(QStringLiteral("page"));
        if (!p.name.isEmpty())
            w.writeAttribute(QStringLiteral("name"), p.name);
        QString paper;
        for (const auto& k : kPapers) {
            // The sides are ordered first, so A4 in landscape, 297 x 210, is still found as A4.
            // The comparison allows for rounding in the last digits of a double.
            if (qFuzzyCompare(std::min(p.width, p.height), k.w) && qFuzzyCompare(std::max(p.width, p.height), k.h))
                paper = QLatin1String(k.name);
        }
        if (!paper.isEmpty()) {
            w.writeAttribute(QStringLiteral("paper"), paper);
        } else {
            // Written upright, shorter side first; the orientation attribute restores the real
            // width and height in readPage.
            w.writeAttribute(QStringLiteral("width"), num(std::min(p.width, p.height)));
            w.writeAttribute(QStringLiteral("height"), num(std::max(p.width, p.height)));
        }
        w.writeAttribute(QStringLiteral("orientation"), p.landscape ? QStringLiteral("landscape") : QStringLiteral("portrait"));
        w.writeAttribute(QStringLiteral("margin-left"), num(p.marginLeft));
        w.writeAttribute(QStringLiteral("margin-top"), num(p.marginTop));
        w.writeAttribute(QStringLiteral("margin-right"), num(p.marginRight));
        w.writeAttribute(QStringLiteral("margin-bottom"), num(p.marginBottom));
        for (const auto& b : p.bands)
            writeBand(w, b);
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

// Checks page sizes, the order of group bands and the content of each band, and throws at the
// first problem. The template is not changed.
void ReportTemplate::validate() const
{
    for (const auto& p : pages) {
        const QString pageLabel = p.name.isEmpty() ? QStringLiteral("Seite") : QStringLiteral("Seite '%1'").arg(p.name);
        // The margins must leave some room: on a width of 210, margins of 105 and 105 are refused
        // because nothing remains.
        if (p.width <= 0 || p.height <= 0 || p.marginLeft + p.marginRight >= p.width || p.marginTop + p.marginBottom >= p.height)
            throw ReportError(pageLabel + QStringLiteral(": Seitengröße und Ränder passen nicht zusammen"));
        // Group headers stand before a data band, group footers right after it (or
        // after another footer), never more footers than headers.
        for (size_t i = 0; i < p.bands.size(); ++i) {
            const ReportBand& b = p.bands[i];
            if (b.type == ReportBandType::GroupHeader) {
                // Skips the run of group headers that starts here; the band after it must be a
                // data band. Header, header, data passes, while header, page footer, data fails.
                size_t j = i;
                while (j < p.bands.size() && p.bands[j].type == ReportBandType::GroupHeader)
                    ++j;
                if (j >= p.bands.size() || p.bands[j].type != ReportBandType::MasterData)
                    throw ReportError(QStringLiteral("Gruppenkopf '%1': auf die Gruppenköpfe muss ein Datenband folgen").arg(b.name));
            }
            if (b.type == ReportBandType::GroupFooter) {
                // Walks back over the footers, this one included, to the band before them. If the
                // page starts with a footer, j stops at 0 on that footer and the next test refuses
                // it.
                size_t j = i;
                int footers = 0;
                while (j > 0 && p.bands[j].type == ReportBandType::GroupFooter) {
                    --j;
                    ++footers;
                }
                if (p.bands[j].type != ReportBandType::MasterData)
                    throw ReportError(QStringLiteral("Gruppenfuß '%1': steht nicht hinter einem Datenband").arg(b.name));
                // j now stands on the data band, and the headers directly before it are counted.
                // With header, data, footer, footer the first footer gives 1 against 1 and passes,
                // the second gives 2 against 1 and is refused.
                int headers = 0;
                while (j > 0 && p.bands[j - 1].type == ReportBandType::GroupHeader) {
                    --j;
                    ++headers;
                }
                if (footers > headers)
                    throw ReportError(QStringLiteral("Gruppenfuß '%1': zu diesem Gruppenfuß gibt es keinen Gruppenkopf").arg(b.name));
            }
            validateBand(b);
        }
    }
}

namespace {
// Searches depth first: a band, then its children, then the next band. The pointer leads into the
// vector and becomes invalid when that vector is reallocated.
ReportBand* findBandIn(std::vector<ReportBand>& bands, const QString& name)
{
    for (auto& b : bands) {
        if (b.name.compare(name, Qt::CaseInsensitive) == 0)
            return &b;
        if (auto* c = findBandIn(b.children, name))
            return c;
    }
    return nullptr;
}
// The objects of a band come before those of its child bands, so with equal names the outer object
// is found.
ReportObject* findObjectIn(std::vector<ReportBand>& bands, const QString& name)
{
    for (auto& b : bands) {
        for (auto& o : b.objects) {
            if (o.name.compare(name, Qt::CaseInsensitive) == 0)
                return &o;
        }
        if (auto* c = findObjectIn(b.children, name))
            return c;
    }
    return nullptr;
}
}  // namespace

// Searches the pages in order and returns null when no object has the name. The template keeps
// ownership, and changes through the pointer change the template itself.
ReportObject* ReportTemplate::findObject(const QString& name)
{
    for (auto& p : pages) {
        if (auto* o = findObjectIn(p.bands, name))
            return o;
    }
    return nullptr;
}

// Finds child bands too, under the same rules for order, case and ownership as findObject.
ReportBand* ReportTemplate::findBand(const QString& name)
{
    for (auto& p : pages) {
        if (auto* b = findBandIn(p.bands, name))
            return b;
    }
    return nullptr;
}

}  // namespace zl24
