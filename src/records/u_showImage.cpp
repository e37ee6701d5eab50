/*
 * Loads the four help pictures once, into labels stacked in one grid cell, so that choosing a
 * picture is only a change of visibility. All labels start hidden: until typ is called the window
 * is a blank white area.
 */
#include "records/u_showImage.h"

#include "records/u_records.h"

#include <QGridLayout>
#include <QLabel>

namespace zl24 {

Tf_showImage::Tf_showImage(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("f_showImage"));
    setWindowTitle(QString());
    setFixedSize(842, 542);
    setStyleSheet(QStringLiteral("QDialog#f_showImage { background: white; }"));
    auto* stack = new QGridLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    QLabel** pictures[] = {&img_1, &img_2, &img_3, &img_4};
    for (int i = 0; i < 4; ++i) {
        auto* l = new QLabel(this);
        l->setObjectName(QStringLiteral("img_%1").arg(i + 1));
        l->setScaledContents(true);
        // The fixed size is set above, so size() already gives 842 x 542 here.
        l->setPixmap(RecordsPicture(QStringLiteral("hilfe_%1.svg").arg(i + 1), size()));
        l->hide();
        stack->addWidget(l, 0, 0);
        *pictures[i] = l;
    }
}

void Tf_showImage::typ(int n)
{
    const QList<QLabel*> pictures{img_1, img_2, img_3, img_4};
    for (int i = 0; i < pictures.size(); ++i)
        pictures[i]->setVisible(i + 1 == n);
}

}  // namespace zl24
