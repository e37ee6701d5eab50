/*
 * Edits a report template in three panes: a tree of its structure with a list of insertable data,
 * a property form, and a preview. Edits go into m_template, a working copy, and reach the report
 * when save() hands the copy back; open() loads straight into the report and then refreshes the
 * copy. Tree items carry an index into m_nodes, whose entries are positions in the template, so
 * whatever adds or removes objects must call rebuildTree before the tree is used again. A form
 * edit runs from the widget signal through currentNode and objectOf or bandOf into the template,
 * then through changed() to the delayed preview. m_updating keeps the form from writing back while
 * code is filling it.
 */
#include "platform/widgets/reportdesigner.h"

#include "platform/data/memtable.h"
#include "platform/system/messages.h"
#include "platform/widgets/reportpreview.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace zl24 {

namespace {

// Holds an item's index into m_nodes. The structure tree sets it on page, band and object items
// alike, which selectByName relies on when it indexes m_nodes without a range check.
constexpr int kNodeRole = Qt::UserRole + 1;
// Holds the text a double click inserts. Headings in the data tree, such as a dataset's own item,
// leave it unset, so a double click on them inserts nothing.
constexpr int kInsertRole = Qt::UserRole + 2;
// The size the designer likes; a smaller screen gets it in its own size.
constexpr QSize kPreferredSize(1400, 900);

// Builds the tree text of a band, for example "Daten 'Band1' – Orders" for a MasterData band bound
// to Orders; other types show no dataset.
QString bandCaption(const ReportBand& b)
{
    // Indexed by the number of the enum value, so the order and count must follow ReportBandType;
    // a new band type needs its caption here at the same position.
    static const char* names[] = {"Berichtstitel", "Seitenkopf", "Seitenfuß", "Daten", "Gruppenkopf", "Gruppenfuß", "Kindband"};
    QString s = QStringLiteral("%1 '%2'").arg(QString::fromUtf8(names[int(b.type)]), b.name);
    if (b.type == ReportBandType::MasterData && !b.dataSet.isEmpty())
        s += QStringLiteral(" – %1").arg(b.dataSet);
    return s;
}

QString objectCaption(const ReportObject& o)
{
    // Follows the order of ReportObjectType in the same way as the band captions. The ß-free words
    // still go through fromUtf8, like those of the bands.
    static const char* names[] = {"Text", "Formatierter Text", "Bild", "Linie", "Rechteck", "Haken"};
    return QStringLiteral("%1 '%2'").arg(QString::fromUtf8(names[int(o.type)]), o.name);
}

// Gives the position and size fields one common setup. The range admits negative values, so an
// object may start left of or above its band's origin. The spin box has no parent yet; the form
// layout it is added to gives it one.
QDoubleSpinBox* mmSpin(const QString& objectName)
{
    auto* s = new QDoubleSpinBox;
    s->setObjectName(objectName);
    s->setRange(-1000, 1000);
    s->setDecimals(1);
    s->setSingleStep(0.5);
    s->setSuffix(QStringLiteral(" mm"));
    return s;
}

// Gives an empty template one page with a 20 mm title band. The band matters because addTextObject
// needs one to put its object into; a page alone would leave nothing to build on.
ReportPage defaultPage()
{
    ReportPage p;
    p.name = QStringLiteral("Seite1");
    ReportBand title;
    title.type = ReportBandType::ReportTitle;
    title.name = QStringLiteral("Berichtstitel1");
    title.height = 20;
    p.bands.push_back(title);
    return p;
}

}  // namespace

// The dialog keeps a reference to the report, which must therefore outlive it, but copies the
// template, so closing without saving leaves the report's template as it was.
ReportDesignerDialog::ReportDesignerDialog(Report& report, QWidget* parent)
    : QDialog(parent), m_report(report), m_template(report.reportTemplate())
{
    setWindowTitle(QStringLiteral("Berichtsdesigner"));
    setModal(true);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    resize(kPreferredSize);
    // Adding the default page does not count as a change: m_modified stays false, and closing
    // straight away asks nothing.
    if (m_template.pages.empty())
        m_template.pages.push_back(defaultPage());

    auto* root = new QVBoxLayout(this);
    m_fileLabel = new QLabel;
    m_fileLabel->setObjectName(QStringLiteral("fileLabel"));
    root->addWidget(m_fileLabel);

    auto* split = new QSplitter(Qt::Horizontal);
    root->addWidget(split, 1);

    // Left: structure and data.
    auto* left = new QSplitter(Qt::Vertical);
    m_tree = new QTreeWidget;
    m_tree->setObjectName(QStringLiteral("structureTree"));
    m_tree->setHeaderLabel(QStringLiteral("Aufbau"));
    m_data = new QTreeWidget;
    m_data->setObjectName(QStringLiteral("dataTree"));
    m_data->setHeaderLabel(QStringLiteral("Daten und Funktionen (Doppelklick fügt ein)"));
    left->addWidget(m_tree);
    left->addWidget(m_data);
    split->addWidget(left);

    // Middle: properties.
    auto* middle = new QWidget;
    auto* midLayout = new QVBoxLayout(middle);
    m_props = new QStackedWidget;
    // The order of the addWidget calls fixes the page numbers used by showProperties and
    // insertIntoText: 0 is this hint, 1 the object form, 2 the band form.
    m_props->addWidget(new QLabel(QStringLiteral("Bitte ein Band oder Objekt wählen.")));

    auto* objPage = new QWidget;
    auto* objForm = new QFormLayout(objPage);
    m_objName = new QLineEdit;
    m_objName->setObjectName(QStringLiteral("objectName"));
    m_left = mmSpin(QStringLiteral("objectLeft"));
    m_top = mmSpin(QStringLiteral("objectTop"));
    m_width = mmSpin(QStringLiteral("objectWidth"));
    m_height = mmSpin(QStringLiteral("objectHeight"));
    m_text = new QPlainTextEdit;
    m_text->setObjectName(QStringLiteral("objectText"));
    m_format = new QLineEdit;
    m_format->setObjectName(QStringLiteral("objectFormat"));
    objForm->addRow(QStringLiteral("Name"), m_objName);
    objForm->addRow(QStringLiteral("Links"), m_left);
    objForm->addRow(QStringLiteral("Oben"), m_top);
    objForm->addRow(QStringLiteral("Breite"), m_width);
    objForm->addRow(QStringLiteral("Höhe"), m_height);
    objForm->addRow(QStringLiteral("Text / Ausdruck"), m_text);
    objForm->addRow(QStringLiteral("Anzeigeformat"), m_format);
    m_props->addWidget(objPage);

    auto* bandPage = new QWidget;
    auto* bandForm = new QFormLayout(bandPage);
    m_bandName = new QLineEdit;
    m_bandName->setObjectName(QStringLiteral("bandName"));
    m_bandHeight = mmSpin(QStringLiteral("bandHeight"));
    // Replaces the range set by mmSpin, since a band, unlike an object's position, cannot have a
    // negative height.
    m_bandHeight->setRange(0, 1000);
    m_dataSet = new QComboBox;
    m_dataSet->setObjectName(QStringLiteral("bandDataSet"));
    // An editable box can show and accept a dataset name that is not in its list. Without this,
    // setCurrentText would ignore a band's dataset that is not bound to the report at the moment,
    // and the form would show a wrong one.
    m_dataSet->setEditable(true);
    m_condition = new QLineEdit;
    m_condition->setObjectName(QStringLiteral("bandCondition"));
    bandForm->addRow(QStringLiteral("Name"), m_bandName);
    bandForm->addRow(QStringLiteral("Höhe"), m_bandHeight);
    bandForm->addRow(QStringLiteral("Datenquelle"), m_dataSet);
    bandForm->addRow(QStringLiteral("Gruppenbedingung"), m_condition);
    m_props->addWidget(bandPage);
    midLayout->addWidget(m_props, 1);

    auto* objButtons = new QHBoxLayout;
    auto* addText = new QPushButton(QStringLiteral("Neues Textobjekt"));
    auto* delObj = new QPushButton(QStringLiteral("Objekt löschen"));
    objButtons->addWidget(addText);
    objButtons->addWidget(delObj);
    midLayout->addLayout(objButtons);
    split->addWidget(middle);

    // Right: live preview.
    auto* right = new QWidget;
    auto* rightLayout = new QVBoxLayout(right);
    m_error = new QLabel;
    m_error->setObjectName(QStringLiteral("previewError"));
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: #b00000"));
    m_preview = new ReportPreviewWidget;
    m_preview->setFit(ReportPreviewWidget::Fit::PageWidth);
    rightLayout->addWidget(m_error);
    rightLayout->addWidget(m_preview, 1);
    split->addWidget(right);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    split->setStretchFactor(2, 2);
    // The widths add up to the preferred 1400. The stretch factors above share out later size
    // changes, with twice as much going to the preview as to either other pane.
    split->setSizes({350, 420, 630});

    auto* buttons = new QHBoxLayout;
    auto* openButton = new QPushButton(QStringLiteral("Öffnen …"));
    auto* saveButton = new QPushButton(QStringLiteral("Speichern"));
    auto* saveAsButton = new QPushButton(QStringLiteral("Speichern unter …"));
    auto* closeButton = new QPushButton(QStringLiteral("Schließen"));
    buttons->addWidget(openButton);
    buttons->addWidget(saveButton);
    buttons->addWidget(saveAsButton);
    buttons->addStretch();
    buttons->addWidget(closeButton);
    root->addLayout(buttons);

    m_previewTimer = new QTimer(this);
    // Single shot, because changed() starts it anew; a repeating timer would render the report
    // again every 300 ms without any edit.
    m_previewTimer->setSingleShot(true);
    m_previewTimer->setInterval(300);
    connect(m_previewTimer, &QTimer::timeout, this, &ReportDesignerDialog::refreshPreview);

    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { showProperties(); });
    connect(m_data, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        const QString ins = item->data(0, kInsertRole).toString();
        if (!ins.isEmpty())
            insertIntoText(ins);
    });
    connect(addText, &QPushButton::clicked, this, [this] { addTextObject(); });
    connect(delObj, &QPushButton::clicked, this, [this] { deleteSelectedObject(); });
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
    connect(saveAsButton, &QPushButton::clicked, this, [this] {
        const QString f = QFileDialog::getSaveFileName(this, QStringLiteral("Vorlage speichern unter"), m_report.fileName(),
                                                       QStringLiteral("Berichtsvorlagen (*.fr3)"));
        if (!f.isEmpty())
            saveAs(f);
    });
    connect(openButton, &QPushButton::clicked, this, [this] {
        // Asks here because open() itself replaces the working copy without a question. Answering
        // with cancel, or a failed save, leaves the current template in place.
        if (m_modified && !confirmClose())
            return;
        const QString f = QFileDialog::getOpenFileName(this, QStringLiteral("Vorlage öffnen"), m_report.fileName(),
                                                       QStringLiteral("Berichtsvorlagen (*.fr3)"));
        if (!f.isEmpty())
            open(f);
    });
    connect(closeButton, &QPushButton::clicked, this, &ReportDesignerDialog::reject);

    // Property edits go straight into the template.
    auto objectEdited = [this] {
        // Spin boxes and the text field also signal when showProperties sets them. Without this
        // test, the first setValue on a new selection would write the previous object's remaining
        // fields into the newly selected one.
        if (m_updating)
            return;
        const Node* n = currentNode();
        ReportObject* o = n ? objectOf(*n) : nullptr;
        if (!o)
            return;
        // Writes the whole form, not just the field that changed, so one handler serves all the
        // object's widgets. This holds because showProperties has filled them all from the same
        // object beforehand.
        o->name = m_objName->text().trimmed();
        o->left = m_left->value();
        o->top = m_top->value();
        o->width = m_width->value();
        o->height = m_height->value();
        o->text = m_text->toPlainText();
        o->format = m_format->text();
        m_tree->currentItem()->setText(0, objectCaption(*o));
        changed();
    };
    connect(m_objName, &QLineEdit::textEdited, this, objectEdited);
    for (QDoubleSpinBox* s : {m_left, m_top, m_width, m_height})
        connect(s, &QDoubleSpinBox::valueChanged, this, objectEdited);
    connect(m_text, &QPlainTextEdit::textChanged, this, objectEdited);
    connect(m_format, &QLineEdit::textEdited, this, objectEdited);

    auto bandEdited = [this] {
        if (m_updating)
            return;
        const Node* n = currentNode();
        // bandOf also answers for an object's node, with the band that holds it. The test for a
        // negative index makes sure that a band edit needs the band itself to be selected.
        ReportBand* b = (n && n->object < 0) ? bandOf(*n) : nullptr;
        if (!b)
            return;
        b->name = m_bandName->text().trimmed();
        b->height = m_bandHeight->value();
        // Dataset and condition are written back just for the band type that uses them, which
        // matches the fields showProperties enables.
        if (b->type == ReportBandType::MasterData)
            b->dataSet = m_dataSet->currentText().trimmed();
        if (b->type == ReportBandType::GroupHeader)
            b->condition = m_condition->text();
        m_tree->currentItem()->setText(0, bandCaption(*b));
        changed();
    };
    connect(m_bandName, &QLineEdit::textEdited, this, bandEdited);
    connect(m_bandHeight, &QDoubleSpinBox::valueChanged, this, bandEdited);
    connect(m_dataSet, &QComboBox::currentTextChanged, this, bandEdited);
    connect(m_condition, &QLineEdit::textEdited, this, bandEdited);

    // Filling the dataset box makes it signal a text change. The structure tree is still empty at
    // this point, so bandEdited finds no current node and leaves the template alone.
    fillDataTree();
    rebuildTree();
    m_fileLabel->setText(m_report.fileName().isEmpty() ? QStringLiteral("Vorlage ohne Datei")
                                                       : QStringLiteral("Vorlage: %1").arg(m_report.fileName()));
    refreshPreview();
    fitToScreen();
}

// Works out the largest window up to the preferred size that fits with its frame. With 1920 × 1040
// available and a 16 × 40 frame, the room is 1904 × 1000, the window gets 1400 × 900 and its frame
// starts 252 to the right and 50 down. With 1280 × 720 available, the window shrinks to 1264 ×
// 680.
void ReportDesignerDialog::fitToScreen()
{
    QScreen* s = screen();
    if (!s)
        return;
    const QRect avail = s->availableGeometry();
    // The window frame, once the window system has one; until then a usual title bar.
    QSize frame = frameGeometry().size() - geometry().size();
    if (frame.isEmpty())
        frame = QSize(16, 40);
    // The frame lies outside the size given to resize(), so it is taken off first; otherwise the
    // title bar or lower edge would hang over the available area.
    const QSize room = avail.size() - frame;
    const QSize size(std::min(kPreferredSize.width(), room.width()), std::min(kPreferredSize.height(), room.height()));
    // The layout's own minimum must not push the buttons off a small screen.
    setMinimumSize(minimumSizeHint().boundedTo(room));
    resize(size.expandedTo(minimumSize()).boundedTo(room));
    move(avail.left() + std::max(0, (avail.width() - width() - frame.width()) / 2),
         avail.top() + std::max(0, (avail.height() - height() - frame.height()) / 2));
}

void ReportDesignerDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The constructor's call may have used the assumed frame size, so the fit is repeated once
    // after the base class has handled the show event. The flag keeps a later show from undoing a
    // size or position the user chose.
    if (!m_fitted) {
        m_fitted = true;
        fitToScreen();
    }
}

// Lists bound datasets with their fields, then the report's functions, then the system values, and
// fills the dataset box on the way. The box starts with an empty entry so that a band can be set
// to no dataset.
void ReportDesignerDialog::fillDataTree()
{
    m_data->clear();
    m_dataSet->clear();
    m_dataSet->addItem(QString());
    for (const auto& e : m_report.dataSets().entries()) {
        m_dataSet->addItem(e.name);
        auto* ds = new QTreeWidgetItem(m_data, {e.description.isEmpty() ? e.name : QStringLiteral("%1 – %2").arg(e.name, e.description)});
        // An entry without a table still appears by name and can be chosen for a band; it just has
        // no fields to list.
        if (!e.table)
            continue;
        for (const QString& f : e.table->fieldNames()) {
            auto* fi = new QTreeWidgetItem(ds, {f});
            // The inserted text is a bracketed expression with the field name in quotes: field
            // Amount of dataset Orders gives [Orders."Amount"].
            fi->setData(0, kInsertRole, QStringLiteral("[%1.\"%2\"]").arg(e.name, f));
        }
    }
    if (!m_report.functions().empty()) {
        auto* fn = new QTreeWidgetItem(m_data, {QStringLiteral("Funktionen")});
        for (const auto& f : m_report.functions()) {
            auto* fi = new QTreeWidgetItem(fn, {f.category.isEmpty() ? f.declaration : QStringLiteral("%1: %2").arg(f.category, f.declaration)});
            fi->setData(0, kInsertRole, QStringLiteral("[%1(  )]").arg(f.name));
        }
    }
    auto* sys = new QTreeWidgetItem(m_data, {QStringLiteral("Systemwerte")});
    for (const char* s : {"Page#", "TotalPages#", "Line#", "Date", "Time"}) {
        auto* si = new QTreeWidgetItem(sys, {QString::fromLatin1(s)});
        si->setData(0, kInsertRole, QStringLiteral("[%1]").arg(QLatin1String(s)));
    }
}

// Adds a band, its objects and then its child bands, recursively. The path grows by one index per
// level: {1} is the page's second band and {1, 0} that band's first child. It is passed by value
// because each child extends its own copy.
void ReportDesignerDialog::addBandItems(QTreeWidgetItem* parent, int page, std::vector<int> path, ReportBand& band)
{
    auto* bi = new QTreeWidgetItem(parent, {bandCaption(band)});
    // The node is pushed before its index is stored, so the index is the new size minus one.
    // Objects repeat the band's path and differ from it in the last field.
    m_nodes.push_back({page, path, -1});
    bi->setData(0, kNodeRole, int(m_nodes.size() - 1));
    for (int i = 0; i < int(band.objects.size()); ++i) {
        auto* oi = new QTreeWidgetItem(bi, {objectCaption(band.objects[size_t(i)])});
        m_nodes.push_back({page, path, i});
        oi->setData(0, kNodeRole, int(m_nodes.size() - 1));
    }
    for (int c = 0; c < int(band.children.size()); ++c) {
        std::vector<int> cp = path;
        cp.push_back(c);
        addBandItems(bi, page, cp, band.children[size_t(c)]);
    }
}

void ReportDesignerDialog::rebuildTree(const QString& selectName)
{
    // Clearing the tree changes the current item and so signals. While the flag is set,
    // showProperties returns at once and does not look up items whose nodes are just being
    // discarded.
    m_updating = true;
    m_tree->clear();
    m_nodes.clear();
    for (int p = 0; p < int(m_template.pages.size()); ++p) {
        ReportPage& page = m_template.pages[size_t(p)];
        auto* pi = new QTreeWidgetItem(m_tree, {QStringLiteral("Seite '%1' (%2 × %3 mm)")
                                                    .arg(page.name)
                                                    .arg(page.width)
                                                    .arg(page.height)});
        m_nodes.push_back({p, {}, -1});
        pi->setData(0, kNodeRole, int(m_nodes.size() - 1));
        for (int b = 0; b < int(page.bands.size()); ++b)
            addBandItems(pi, p, {b}, page.bands[size_t(b)]);
    }
    m_tree->expandAll();
    // Must be cleared before the selection is restored, because selectByName fills the form
    // through showProperties, which would otherwise return without doing anything.
    m_updating = false;
    if (!selectName.isEmpty())
        selectByName(selectName);
    // Covers the cases where nothing was selected by name: with no current item, the form falls
    // back to the hint page.
    showProperties();
}

// Walks from the page down the path and returns null for a page node, whose path is empty, or when
// an index lies past the end. The pointer goes into the template's vectors, so it must not be kept
// across a change to the list of bands that holds it or one further up.
ReportBand* ReportDesignerDialog::bandOf(const Node& n)
{
    if (n.page < 0 || n.page >= int(m_template.pages.size()) || n.bandPath.empty())
        return nullptr;
    auto& bands = m_template.pages[size_t(n.page)].bands;
    if (n.bandPath[0] >= int(bands.size()))
        return nullptr;
    ReportBand* b = &bands[size_t(n.bandPath[0])];
    for (size_t i = 1; i < n.bandPath.size(); ++i) {
        if (n.bandPath[i] >= int(b->children.size()))
            return nullptr;
        b = &b->children[size_t(n.bandPath[i])];
    }
    return b;
}

// Null for page and band nodes, whose object index is -1; callers use this to tell an object from
// the rest.
ReportObject* ReportDesignerDialog::objectOf(const Node& n)
{
    ReportBand* b = bandOf(n);
    if (!b || n.object < 0 || n.object >= int(b->objects.size()))
        return nullptr;
    return &b->objects[size_t(n.object)];
}

// The result points into m_nodes and is void after rebuildTree, which empties that vector.
const ReportDesignerDialog::Node* ReportDesignerDialog::currentNode() const
{
    QTreeWidgetItem* item = m_tree->currentItem();
    if (!item)
        return nullptr;
    const int idx = item->data(0, kNodeRole).toInt();
    return idx >= 0 && idx < int(m_nodes.size()) ? &m_nodes[size_t(idx)] : nullptr;
}

void ReportDesignerDialog::showProperties()
{
    if (m_updating)
        return;
    // From here on, the setters' signals are ignored by the edit handlers. Selecting an item
    // therefore neither alters the template nor marks it as modified.
    m_updating = true;
    const Node* n = currentNode();
    ReportObject* o = n ? objectOf(*n) : nullptr;
    ReportBand* b = n && n->object < 0 ? bandOf(*n) : nullptr;
    if (o) {
        m_props->setCurrentIndex(1);
        m_objName->setText(o->name);
        m_left->setValue(o->left);
        m_top->setValue(o->top);
        m_width->setValue(o->width);
        m_height->setValue(o->height);
        m_text->setPlainText(o->text);
        // Lines and rectangles have no text to edit. The disabled field also blocks
        // insertIntoText, so a double click in the data tree cannot give them any.
        const bool hasText = o->type != ReportObjectType::Line && o->type != ReportObjectType::Rect;
        m_text->setEnabled(hasText);
        m_format->setText(o->format);
        m_format->setEnabled(o->type == ReportObjectType::Text || o->type == ReportObjectType::RichText);
    } else if (b) {
        m_props->setCurrentIndex(2);
        m_bandName->setText(b->name);
        m_bandHeight->setValue(b->height);
        m_dataSet->setEnabled(b->type == ReportBandType::MasterData);
        m_dataSet->setCurrentText(b->dataSet);
        m_condition->setEnabled(b->type == ReportBandType::GroupHeader);
        m_condition->setText(b->condition);
    } else {
        m_props->setCurrentIndex(0);
    }
    m_updating = false;
}

// Compares without regard to case and takes the first match in tree order, which is a band before
// its objects and these before its child bands. Pages are not found by their name.
bool ReportDesignerDialog::selectByName(const QString& name)
{
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
        const int idx = (*it)->data(0, kNodeRole).toInt();
        const Node& n = m_nodes[size_t(idx)];
        QString itemName;
        if (ReportObject* o = objectOf(n))
            itemName = o->name;
        else if (ReportBand* b = n.object < 0 ? bandOf(n) : nullptr)
            itemName = b->name;
        if (!itemName.isEmpty() && itemName.compare(name, Qt::CaseInsensitive) == 0) {
            m_tree->setCurrentItem(*it);
            // Called explicitly because setCurrentItem sends no signal when the item is already
            // the current one.
            showProperties();
            return true;
        }
    }
    return false;
}

void ReportDesignerDialog::changed()
{
    m_modified = true;
    // Starting a running timer begins its wait again, so a burst of typing leads to one preview,
    // 300 ms after the last edit.
    m_previewTimer->start();
}

void ReportDesignerDialog::insertIntoText(const QString& text)
{
    // Needs the object form in front with its text field enabled. The insertion then signals a
    // text change, and objectEdited carries it into the template like typed text.
    if (m_props->currentIndex() != 1 || !m_text->isEnabled())
        return;
    m_text->insertPlainText(text);
    m_text->setFocus();
}

void ReportDesignerDialog::refreshPreview()
{
    // A direct call makes a pending one needless, so the same state is not rendered twice.
    m_previewTimer->stop();
    try {
        m_template.validate();
        // The report is prepared before the preview receives it. If that throws, the preview keeps
        // the last pages that worked, with the error shown above them, so a half-typed expression
        // does not blank the view.
        m_preview->setReport(PrepareReport(m_template, m_report.dataSets(), m_report.functions(), m_report.userFunction()));
        m_error->clear();
    } catch (const ReportError& e) {
        m_error->setText(e.message());
    } catch (const std::exception& e) {
        m_error->setText(QString::fromUtf8(e.what()));
    }
}

QString ReportDesignerDialog::previewError() const
{
    return m_error->text();
}

// A report without a file name takes the template in memory, and that counts as saved. On a
// ReportError, m_modified stays set, so closing will ask again.
bool ReportDesignerDialog::save()
{
    try {
        m_report.setReportTemplate(m_template);
        if (!m_report.fileName().isEmpty())
            m_report.saveToFile(m_report.fileName());
    } catch (const ReportError& e) {
        Messages::Error(QStringLiteral("Die Vorlage wurde nicht gespeichert: %1").arg(e.message()));
        return false;
    }
    m_modified = false;
    return true;
}

bool ReportDesignerDialog::saveAs(const QString& fileName)
{
    const QString old = m_report.fileName();
    // The name is set first because save() writes to the report's current file name; after a
    // failure the old name returns, so that a later save does not go to the new file.
    m_report.setFileName(fileName);
    if (!save()) {
        m_report.setFileName(old);
        return false;
    }
    m_fileLabel->setText(QStringLiteral("Vorlage: %1").arg(fileName));
    return true;
}

bool ReportDesignerDialog::open(const QString& fileName)
{
    try {
        m_report.loadFromFile(fileName);
    } catch (const ReportError& e) {
        Messages::Error(e.message());
        return false;
    }
    // Reached only after a successful load; a ReportError returns earlier and leaves the working
    // copy, the tree and the modified flag untouched.
    m_template = m_report.reportTemplate();
    if (m_template.pages.empty())
        m_template.pages.push_back(defaultPage());
    m_modified = false;
    m_fileLabel->setText(QStringLiteral("Vorlage: %1").arg(fileName));
    rebuildTree();
    refreshPreview();
    return true;
}

bool ReportDesignerDialog::addTextObject()
{
    const Node* n = currentNode();
    if (!n)
        return false;
    // With an object selected, this is the band holding it, so the new object becomes its sibling.
    // A page node has no band and ends here.
    ReportBand* b = bandOf(*n);
    if (!b)
        return false;
    QString name;
    // Takes the first free number: if Text1 and Text2 exist, the new object is Text3. Band names
    // are checked too, because rebuildTree below selects by name across both kinds and would
    // otherwise stop at a band.
    for (int i = 1;; ++i) {
        name = QStringLiteral("Text%1").arg(i);
        if (!m_template.findObject(name) && !m_template.findBand(name))
            break;
    }
    ReportObject o;
    o.type = ReportObjectType::Text;
    o.name = name;
    o.text = QStringLiteral("Neuer Text");
    o.width = 50;
    o.height = 5;
    b->objects.push_back(o);
    rebuildTree(name);
    changed();
    return true;
}

bool ReportDesignerDialog::deleteSelectedObject()
{
    const Node* n = currentNode();
    if (!n || n->object < 0)
        return false;
    ReportBand* b = bandOf(*n);
    if (!b || n->object >= int(b->objects.size()))
        return false;
    b->objects.erase(b->objects.begin() + n->object);
    // Selects the band that held the object. The name comes from the template, which rebuildTree
    // does not change; the node n is no longer valid once it has run.
    rebuildTree(b->name);
    changed();
    return true;
}

// Returns true when the caller may drop the current state. A save that fails counts as a refusal,
// so the dialog stays open with the edits still in it.
bool ReportDesignerDialog::confirmClose()
{
    if (!m_modified)
        return true;
    const MsgButton answer = Messages::Dlg(QStringLiteral("Sollen die Änderungen an der Vorlage gespeichert werden?"),
                                           MsgType::Confirmation, {MsgButton::Yes, MsgButton::No, MsgButton::Cancel},
                                           MsgButton::Yes);
    if (answer == MsgButton::Yes)
        return save();
    if (answer == MsgButton::No) {
        m_modified = false;
        return true;
    }
    return false;
}

// The close button and the Escape key both end here, so neither gets past the question.
void ReportDesignerDialog::reject()
{
    if (confirmClose())
        QDialog::reject();
}

void ReportDesignerDialog::closeEvent(QCloseEvent* event)
{
    if (!confirmClose()) {
        event->ignore();
        return;
    }
    // QDialog's handler calls reject() for a visible dialog, which runs confirmClose again. By
    // then m_modified is false, whether saved or discarded, so the question does not appear twice.
    QDialog::closeEvent(event);
}

}  // namespace zl24
