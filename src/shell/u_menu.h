#pragma once
// The product menu: the first window after the start, a maximized child of the main
// window with one picture tile per product, and a footer with the program version, the
// test-system mark, the software terms and the version history.
#include <QLabel>
#include <QString>
#include <QWidget>

namespace zl24 {

// The size of the tiles and the left margin of each, for a panel of the given width
// with n tiles (hidden ones included): size = W/n - (n-1)*50, at most 350; margin =
// (W - 3*size)/(n+1); both rounded half to even and never below 0.
struct TileLayout {
    int size = 0;
    int margin = 0;
};
TileLayout CalcTileLayout(int panelWidth, int tileCount);

// A product tile: the product's picture, drawn to fill a square, clickable.
class TMenuTile : public QWidget {
    Q_OBJECT
public:
    TMenuTile(const QString& name, const QString& product, const QString& line, const QColor& colour,
              QWidget* parent);
    QString product() const { return m_product; }

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_product;
    QString m_line;
    QColor m_colour;
    bool m_hover = false;
};

// A label that works as a link: hand cursor, underlined and coloured under the mouse.
class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    TLinkLabel(const QString& text, QWidget* parent);

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

class TF_Menu : public QWidget {
    Q_OBJECT
public:
    explicit TF_Menu(QWidget* parent = nullptr);

    // Recomputes the tile sizes from the panel's width.
    void LayoutTiles();

    QLabel* l_titel = nullptr;
    QWidget* p_modul_haftpflicht = nullptr;   // the tile panel
    TMenuTile* img_rn = nullptr;
    TMenuTile* img_kx = nullptr;
    TMenuTile* img_wd = nullptr;
    QWidget* p_footer = nullptr;
    QLabel* l_version = nullptr;
    TLinkLabel* l_impressum = nullptr;
    TLinkLabel* l_historie = nullptr;
    QLabel* l_testsystem = nullptr;

    // The address of the software terms: "https://" + the setting's host + the document's path.
    static QString SoftwareTermsUrl();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void ImpressumClick();
    void HistorieClick();
};

}  // namespace zl24
