/*
 * Edits a list of folders that travels as one text, its entries separated by ";" and each
 * optionally preceded by a mark, as in "EMAIL|folder". setPfade() splits the text into list rows
 * and Pfade() joins them again; between the two, the list widget is the only store. MarkedEntry()
 * alone knows the form of a marked entry and serves both for changing a mark and for getting the
 * bare folder.
 */
#include "records/u_select_paths.h"

#include "shell/u_start.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace zl24 {

Tf_selectPaths::Tf_selectPaths(QWidget* parent) : QDialog(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("f_selectPaths"));
    setWindowTitle(QStringLiteral("Pfade auswählen"));
    setSizeGripEnabled(true);
    auto* root = new QVBoxLayout(this);
    lb_pfade = new QListWidget(this);
    lb_pfade->setObjectName(QStringLiteral("lb_pfade"));
    lb_pfade->setSelectionMode(QAbstractItemView::ExtendedSelection);
    root->addWidget(lb_pfade, 1);

    auto* line = new QHBoxLayout;
    auto* b_add = new QPushButton(QStringLiteral("Pfad hinzufügen"), this);
    b_add->setObjectName(QStringLiteral("b_pfad_hinzufuegen"));
    auto* b_del = new QPushButton(QStringLiteral("Pfad löschen"), this);
    b_del->setObjectName(QStringLiteral("b_pfad_loeschen"));
    line->addWidget(b_add);
    line->addWidget(b_del);
    auto* gb = new QGroupBox(QStringLiteral("Kennzeichen"), this);
    gb->setObjectName(QStringLiteral("gb_kennzeichen"));
    auto* gl = new QHBoxLayout(gb);
    cb_kennzeichen = new QComboBox(gb);
    cb_kennzeichen->setObjectName(QStringLiteral("cb_kennzeichen"));
    cb_kennzeichen->addItems({QStringLiteral("-"), QStringLiteral("EMAIL"), QStringLiteral("POST")});
    gl->addWidget(cb_kennzeichen);
    line->addWidget(gb);
    line->addStretch(1);
    root->addLayout(line);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* b_ok = new QPushButton(QStringLiteral("Übernehmen"), this);
    b_ok->setObjectName(QStringLiteral("b_uebernehmen"));
    b_ok->setDefault(true);
    auto* b_cancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    b_cancel->setObjectName(QStringLiteral("b_abbrechen"));
    buttons->addWidget(b_ok);
    buttons->addWidget(b_cancel);
    root->addLayout(buttons);

    connect(b_add, &QPushButton::clicked, this, &Tf_selectPaths::AddPath);
    connect(b_del, &QPushButton::clicked, this, &Tf_selectPaths::DeleteSelected);
    // activated also fires when the same mark is picked again, so one mark can be given to several
    // entries in turn.
    connect(cb_kennzeichen, &QComboBox::activated, this, [this](int i) { ApplyMark(cb_kennzeichen->itemText(i)); });
    connect(b_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(b_cancel, &QPushButton::clicked, this, &QDialog::reject);
    chooseFolder = [this](const QString& start) { return QFileDialog::getExistingDirectory(this, QString(), start); };
    resize(620, 320);
}

QStringList Tf_selectPaths::SplitPaths(const QString& text)
{
    // An empty text is an empty list; otherwise every ";" separates, empty entries included.
    if (text.isEmpty())
        return {};
    return text.split(u';');
}

// The first "|" ends the old mark, and what follows is the folder. "EMAIL|C:\Docs" with POST
// becomes "POST|C:\Docs"; with "-" or any other text only "C:\Docs" remains. An entry without a
// mark then stays unchanged.
QString Tf_selectPaths::MarkedEntry(const QString& entry, const QString& mark)
{
    const qsizetype bar = entry.indexOf(u'|');
    const QString folder = bar >= 0 ? entry.mid(bar + 1) : entry;
    if (mark == QLatin1String("EMAIL") || mark == QLatin1String("POST"))
        return mark + u'|' + folder;
    return bar >= 0 ? folder : entry;
}

QString Tf_selectPaths::Pfade() const
{
    QStringList entries;
    for (int i = 0; i < lb_pfade->count(); ++i)
        entries << lb_pfade->item(i)->text();
    return entries.join(u';');
}

void Tf_selectPaths::setPfade(const QString& pfade)
{
    lb_pfade->clear();
    lb_pfade->addItems(SplitPaths(pfade));
}

void Tf_selectPaths::AddPath()
{
    QString start;
    // The choice starts at the selected entry's folder; the mark "-" strips a prefix that would
    // not be part of a path. A current item can be unselected, hence the second check.
    if (QListWidgetItem* item = lb_pfade->currentItem(); item && item->isSelected())
        start = MarkedEntry(item->text(), QStringLiteral("-"));
    const QString folder = chooseFolder ? chooseFolder(start) : QString();
    if (!folder.isEmpty())
        lb_pfade->addItem(folder);
}

// Deleting a QListWidgetItem also takes it out of its list, and selectedItems() returns a separate
// list, so the loop is not disturbed.
void Tf_selectPaths::DeleteSelected() { qDeleteAll(lb_pfade->selectedItems()); }

void Tf_selectPaths::ApplyMark(const QString& mark)
{
    // Only the current entry is marked, even when several are selected.
    QListWidgetItem* item = lb_pfade->currentItem();
    if (!item || !item->isSelected())
        return;
    item->setText(MarkedEntry(item->text(), mark));
}

QString SelectPaths(const QString& pPfade, QWidget* owner)
{
    Tf_selectPaths f(owner ? owner : f_start);
    f.setPfade(pPfade);
    // After a cancel the caller gets its own text back, so it can assign the result without asking
    // how the dialog ended.
    return f.exec() == QDialog::Accepted ? f.Pfade() : pPfade;
}

}  // namespace zl24
