/*
 * Shows a start page with one painted tile per product and a footer with links. The tiles stand in
 * a panel without a layout: whenever the panel is resized or the page is shown, LayoutTiles asks
 * CalcTileLayout for the measures and places them by hand. Tiles and links only emit clicked; the
 * page connects these signals to RunClick, which passes the work to the main window or, without
 * one, to RunHandler.
 */
#include "shell/u_menu.h"

#include "base/d_configuration.h"
#include "base/settings.h"
#include "base/u_hilfsfunktionen.h"
#include "base/u_versinfo.h"
#include "shell/u_start.h"
#include "shell/u_updateChecker.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>
#include <functional>

namespace zl24 {

namespace {

// Follows the host directly in SoftwareTermsUrl and so has to begin with a slash.
const char kSoftwareTermsPath[] = "/rich_files/attachments/Quintara_Unterlagen/Rondavia24/AGB_Software.pdf";

// Rounds to the nearest integer, halves to the even one.
int RoundHalfEven(double v)
{
    // With floor, the fraction lies between 0 and 1 for negative values too. Examples: 2.5 gives
    // 2, 3.5 gives 4, and -2.5 has floor -3, which is odd, and gives -2.
    const double f = std::floor(v);
    const double d = v - f;
    double r;
    if (d > 0.5)
        r = f + 1;
    else if (d < 0.5)
        r = f;
    else
        r = std::fmod(f, 2.0) == 0.0 ? f : f + 1;
    return int(r);
}

// Runs a click through the main window's busy guard when there is a main window.
void RunClick(const std::function<void()>& f)
{
    if (f_start)
        f_start->RunCommand(f);
    else
        RunHandler(f);
}

}  // namespace

// Example with 3 tiles: a width of 1200 gives 1200/3 - 2*50 = 300 and a margin of (1200 - 900)/4 =
// 75. A width of 1600 gives 433, cut to 350, and a margin of 550/4 = 137.5, rounded to the even
// 138. At 240 the size would be -20 and becomes 0.
TileLayout CalcTileLayout(int panelWidth, int tileCount)
{
    TileLayout t;
    // Without tiles both values stay 0; this also keeps the division below from dividing by zero.
    if (tileCount <= 0)
        return t;
    // Held as double, so that the divisions keep their fractions until the rounding.
    const double w = panelWidth;
    int size = RoundHalfEven(w / tileCount - (tileCount - 1) * 50.0);
    if (size > 350)
        size = 350;
    // A panel too narrow for the tiles gives no tiles rather than negative sizes.
    if (size < 0)
        size = 0;
    // The size is already limited here, so the width that the limit leaves over goes into the
    // margins. The factor 3 is fixed and does not follow tileCount: 2 tiles at 800 are 350 wide,
    // and the margin, negative by the formula, becomes 0.
    int margin = RoundHalfEven((w - 3.0 * size) / (tileCount + 1));
    if (margin < 0)
        margin = 0;
    t.size = size;
    t.margin = margin;
    return t;
}

// ---------------------------------------------------------------------------------
TMenuTile::TMenuTile(const QString& name, const QString& product, const QString& line, const QColor& colour,
                     QWidget* parent)
    : QWidget(parent), m_product(product), m_line(line), m_colour(colour)
{
    setObjectName(name);
    setCursor(Qt::PointingHandCursor);
    setToolTip(product);
    setAttribute(Qt::WA_Hover);
}

void TMenuTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The picture keeps its square shape inside the tile.
    const int side = std::min(width(), height());
    // LayoutTiles gives tiles of size 0 in a narrow panel; nothing sensible can be drawn in so few
    // pixels.
    if (side <= 4)
        return;
    // Half a pixel is left free on each side, so the smoothed edge stays inside the widget: for a
    // side of 300 the square runs from 0.5 to 299.5.
    const QRectF r(0.5, 0.5, side - 1.0, side - 1.0);

    QLinearGradient g(r.topLeft(), r.bottomRight());
    const QColor top = m_hover ? m_colour.lighter(118) : m_colour.lighter(108);
    g.setColorAt(0.0, top);
    g.setColorAt(1.0, m_colour.darker(125));
    QPainterPath path;
    path.addRoundedRect(r, side * 0.06, side * 0.06);
    p.fillPath(path, g);

    // A light ring as the product's sign.
    const double ring = side * 0.34;
    const QRectF ringRect(r.center().x() - ring / 2, r.top() + side * 0.16, ring, ring);
    QPen pen(QColor(255, 255, 255, 210));
    pen.setWidthF(std::max(2.0, side * 0.035));
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ringRect);
    QFont initials(QStringLiteral("Segoe UI"));
    // A font needs a pixel size above 0. On a tiny tile the fraction would be cut to 0, hence the
    // lower limit of 6, also for the two fonts below.
    initials.setPixelSize(std::max(6, int(ring * 0.36)));
    initials.setBold(true);
    p.setFont(initials);
    p.setPen(Qt::white);
    p.drawText(ringRect, Qt::AlignCenter, m_product.left(2));

    QFont title(QStringLiteral("Segoe UI Light"));
    title.setPixelSize(std::max(6, int(side * 0.105)));
    title.setBold(true);
    p.setFont(title);
    const QRectF titleRect(r.left(), r.top() + side * 0.58, r.width(), side * 0.16);
    p.drawText(titleRect, Qt::AlignCenter, m_product);

    QFont sub(QStringLiteral("Segoe UI Light"));
    sub.setPixelSize(std::max(6, int(side * 0.06)));
    p.setFont(sub);
    p.setPen(QColor(255, 255, 255, 220));
    const QRectF subRect(r.left(), r.top() + side * 0.75, r.width(), side * 0.12);
    p.drawText(subRect, Qt::AlignCenter, m_line);
}

void TMenuTile::mouseReleaseEvent(QMouseEvent* event)
{
    // The widget that was pressed also gets the release, even outside its area. Checking the
    // position lets the user cancel a click by dragging the mouse off the tile.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

void TMenuTile::enterEvent(QEnterEvent*)
{
    m_hover = true;
    // The hover colour is chosen in paintEvent, so the changed flag shows only after a repaint.
    update();
}

void TMenuTile::leaveEvent(QEvent*)
{
    m_hover = false;
    update();
}

// ---------------------------------------------------------------------------------
TLinkLabel::TLinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setCursor(Qt::PointingHandCursor);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        Q_EMIT clicked();
}

void TLinkLabel::enterEvent(QEnterEvent*)
{
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    setStyleSheet(QStringLiteral("color: #1F6FC5;"));
}

void TLinkLabel::leaveEvent(QEvent*)
{
    QFont f = font();
    f.setUnderline(false);
    setFont(f);
    // Clears the whole style sheet, not just the colour. A style set on such a label from outside
    // would be gone after the first hover.
    setStyleSheet(QString());
}

// ---------------------------------------------------------------------------------
TF_Menu::TF_Menu(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("F_Menu"));
    setWindowTitle(QStringLiteral("Produktauswahl"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    l_titel = new QLabel(QStringLiteral("Zelvanto24 Produktauswahl"), this);
    l_titel->setObjectName(QStringLiteral("l_titel"));
    l_titel->setAlignment(Qt::AlignCenter);
    l_titel->setFixedHeight(65);
    QFont titleFont(QStringLiteral("Segoe UI Light"));
    titleFont.setPixelSize(30);
    l_titel->setFont(titleFont);
    l_titel->setStyleSheet(QStringLiteral("color: #1F3F6F;"));
    auto* titleBox = new QHBoxLayout;
    titleBox->setContentsMargins(5, 15, 5, 20);
    titleBox->addWidget(l_titel);
    outer->addLayout(titleBox);

    p_modul_haftpflicht = new QWidget(this);
    p_modul_haftpflicht->setObjectName(QStringLiteral("p_modul_haftpflicht"));
    p_modul_haftpflicht->setFocusPolicy(Qt::StrongFocus);
    p_modul_haftpflicht->setAutoFillBackground(true);
    p_modul_haftpflicht->setPalette(pal);
    p_modul_haftpflicht->setMinimumWidth(0);
    // The width comes from the page alone, and the height is fixed by LayoutTiles. The panel has
    // no layout of its own that could move the tiles.
    p_modul_haftpflicht->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    p_modul_haftpflicht->installEventFilter(this);
    auto* panelBox = new QHBoxLayout;
    panelBox->setContentsMargins(50, 20, 50, 0);
    panelBox->addWidget(p_modul_haftpflicht);
    outer->addLayout(panelBox);

    img_rn = new TMenuTile(QStringLiteral("img_rn"), QStringLiteral("RONDAVIA24"), QStringLiteral("Unfallversicherung"),
                           QColor(0x1F, 0x5F, 0xA8), p_modul_haftpflicht);
    img_kx = new TMenuTile(QStringLiteral("img_kx"), QStringLiteral("KEXOMAR24"), QStringLiteral("Hausratversicherung"),
                           QColor(0x2E, 0x8B, 0x57), p_modul_haftpflicht);
    img_wd = new TMenuTile(QStringLiteral("img_wd"), QStringLiteral("WENDORAK24"), QStringLiteral("Privathaftpflicht"),
                           QColor(0xB0, 0x5A, 0x1E), p_modul_haftpflicht);
    // The liability window is opened only from a saved offer, never from the menu.
    img_wd->setVisible(false);
    // f_start is tested again inside because RunClick runs the function without a main window as
    // well; the click then has no effect.
    connect(img_rn, &TMenuTile::clicked, this, [] { RunClick([] { if (f_start) f_start->ShowUnfallTarif(); }); });
    connect(img_kx, &TMenuTile::clicked, this, [] { RunClick([] { if (f_start) f_start->ShowHausratTarif(); }); });
    connect(img_wd, &TMenuTile::clicked, this, [] { RunClick([] { if (f_start) f_start->ShowHaftpflichtTarif(); }); });

    outer->addStretch(1);

    p_footer = new QWidget(this);
    p_footer->setObjectName(QStringLiteral("p_footer"));
    p_footer->setFixedHeight(42);
    auto* footer = new QHBoxLayout(p_footer);
    footer->setContentsMargins(10, 2, 10, 2);
    auto* left = new QVBoxLayout;
    left->setSpacing(0);
    l_version = new QLabel(QStringLiteral("Version: ") + GetProgramFileVersion(), p_footer);
    l_version->setObjectName(QStringLiteral("l_version"));
    l_impressum = new TLinkLabel(QStringLiteral("Impressum"), p_footer);
    l_impressum->setObjectName(QStringLiteral("l_impressum"));
    left->addWidget(l_version);
    left->addWidget(l_impressum);
    footer->addLayout(left);
    footer->addSpacing(24);
    l_historie = new TLinkLabel(QStringLiteral("Historie"), p_footer);
    l_historie->setObjectName(QStringLiteral("l_historie"));
    footer->addWidget(l_historie, 0, Qt::AlignBottom);
    footer->addStretch(1);
    l_testsystem = new QLabel(QStringLiteral("TESTSYSTEM"), p_footer);
    l_testsystem->setObjectName(QStringLiteral("l_testsystem"));
    QFont testFont = l_testsystem->font();
    testFont.setBold(true);
    testFont.setPointSize(testFont.pointSize() + 4);
    l_testsystem->setFont(testFont);
    l_testsystem->setStyleSheet(QStringLiteral("color: #C0392B;"));
    footer->addWidget(l_testsystem);
    outer->addWidget(p_footer);

    // Decided once, when the page is built. Without a configuration the mark stays hidden.
    l_testsystem->setVisible(dm_Configuration && dm_Configuration->IstTestsystem());
    connect(l_impressum, &TLinkLabel::clicked, this, [this] { RunClick([this] { ImpressumClick(); }); });
    connect(l_historie, &TLinkLabel::clicked, this, [this] { RunClick([this] { HistorieClick(); }); });
}

QString TF_Menu::SoftwareTermsUrl()
{
    // The host is read at each call, so a changed setting counts from the next click on.
    return QStringLiteral("https://") + Settings::Get().softwareTermsHost() + QLatin1String(kSoftwareTermsPath);
}

void TF_Menu::LayoutTiles()
{
    // The order of this list is the order from left to right. At a width of 1200 with the third
    // tile hidden, size 300 and margin 75 put the first tile at 75 and the second at 450; the
    // space from 750 on stays empty.
    const QList<TMenuTile*> tiles{img_rn, img_kx, img_wd};
    const TileLayout t = CalcTileLayout(p_modul_haftpflicht->width(), int(tiles.size()));
    // A new height causes another Resize event, which leads back here through eventFilter. The
    // width has not changed, so the second pass finds the height equal and the repetition ends.
    if (p_modul_haftpflicht->height() != t.size)
        p_modul_haftpflicht->setFixedHeight(t.size);
    int x = 0;
    for (TMenuTile* tile : tiles) {
        // Before the page is shown no tile is visible on screen, so a plain visibility test would
        // skip them all. These tests catch only tiles that were hidden on purpose.
        if (!tile->isVisibleTo(p_modul_haftpflicht) && tile->isHidden())
            continue;   // a hidden tile is counted but takes no place
        x += t.margin;
        tile->setGeometry(x, 0, t.size, t.size);
        x += t.size;
    }
}

bool TF_Menu::eventFilter(QObject* watched, QEvent* event)
{
    // The panel already has its new width when the event arrives. The event is passed on
    // afterwards, so the panel still handles it itself.
    if (watched == p_modul_haftpflicht && event->type() == QEvent::Resize)
        LayoutTiles();
    return QWidget::eventFilter(watched, event);
}

void TF_Menu::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Places the tiles for the first display even if the filter has not seen a Resize event yet.
    LayoutTiles();
    p_modul_haftpflicht->setFocus();
}

void TF_Menu::ImpressumClick()
{
    // Lets waiting events, such as repaints, be handled before the download starts.
    QApplication::processEvents();
    DownloadPdf(SoftwareTermsUrl(), true);
}

void TF_Menu::HistorieClick() { ShowVersionHistory(); }

}  // namespace zl24
