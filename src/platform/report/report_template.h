#pragma once
// The report template: pages, bands and objects, all measured in millimetres, and its
// XML form (described in docs/report-templates.md). A template is pure data; reading
// one never runs anything, and every element or attribute that the format does not
// know is an error that names the element.
#include <QByteArray>
#include <QColor>
#include <QIODevice>
#include <QString>
#include <vector>

namespace zl24 {

enum class ReportObjectType { Text, RichText, Picture, Line, Rect, Check };
enum class ReportBandType { ReportTitle, PageHeader, PageFooter, MasterData, GroupHeader, GroupFooter, Child };
enum class ReportHAlign { Left, Center, Right };
enum class ReportVAlign { Top, Center, Bottom };

struct ReportObject {
    ReportObjectType type = ReportObjectType::Text;
    QString name;
    double left = 0, top = 0, width = 50, height = 5;   // mm, relative to the band

    // Text: text with [expressions]; RichText: HTML with [expressions];
    // Check and Picture: the value expression (a picture may instead carry data).
    QString text;
    QString format;                 // display format applied to each expression's value
    bool expressions = true;        // false: brackets are printed as they are

    QString fontFamily = QStringLiteral("Arial");
    double fontSize = 10;           // points
    bool bold = false, italic = false, underline = false;
    QColor color = Qt::black;
    ReportHAlign hAlign = ReportHAlign::Left;
    ReportVAlign vAlign = ReportVAlign::Top;
    bool wordWrap = true;
    bool autoGrow = false;          // grows downwards to fit its text

    QString frame;                  // sides of a text frame: any of "l", "t", "r", "b"
    double lineWidth = 0.2;         // mm, lines, frames, rectangles, check boxes
    QColor fillColor;               // invalid: no fill

    QByteArray imageData;           // PNG or JPEG bytes of a picture
    bool keepAspect = true;
    QString checkStyle = QStringLiteral("cross");   // "cross" or "tick"
};

struct ReportBand {
    ReportBandType type = ReportBandType::MasterData;
    QString name;
    double height = 10;            // mm
    QString dataSet;               // MasterData: name of the dataset; empty prints once
    QString condition;             // GroupHeader: expression whose change starts a group
    std::vector<ReportObject> objects;
    std::vector<ReportBand> children;   // at most one Child band, printed right after this band
};

struct ReportPage {
    QString name;
    double width = 210, height = 297;       // mm, as printed (after orientation)
    bool landscape = false;
    double marginLeft = 10, marginTop = 10, marginRight = 10, marginBottom = 10;
    std::vector<ReportBand> bands;           // in order; the body bands print in this order
};

struct ReportTemplate {
    std::vector<ReportPage> pages;

    bool isEmpty() const { return pages.empty(); }

    // Reads the XML form; throws ReportError naming the element (and its name).
    static ReportTemplate fromXml(const QByteArray& xml);
    QByteArray toXml() const;

    // Checks structure and the syntax of every expression; throws ReportError naming
    // the object. fromXml calls it.
    void validate() const;

    // Finds an object or band by name (first match), nullptr when none.
    ReportObject* findObject(const QString& name);
    ReportBand* findBand(const QString& name);
};

QString ReportBandTypeName(ReportBandType t);     // XML element name: "title", "data", ...
QString ReportObjectTypeName(ReportObjectType t); // "text", "richtext", ...

// Paper sizes that the "paper" attribute knows, portrait, in millimetres.
bool ReportPaperSize(const QString& name, double& width, double& height);

}  // namespace zl24
