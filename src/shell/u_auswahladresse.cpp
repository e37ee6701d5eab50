/*
 * Lets the user pick one of several address variants and returns its position in the array passed
 * in. Init copies the variants into the table vt_adresse, with the position as hidden id, and the
 * grid shows that table through m_model. The Ok button and a double click both end in OkClick,
 * which turns the current row back into the id; cancelling leaves m_chosen at -1. Init has to run
 * before the dialog is shown, as ShowAuswahlAdresse does.
 */
#include "shell/u_auswahladresse.h"

#include "platform/data/memtablemodel.h"
#include "platform/rest/wirecodec.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace zl24 {

Tf_auswahladresse::Tf_auswahladresse(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Auswahl Adressvarianten"));
    setObjectName(QStringLiteral("f_auswahladresse"));
    resize(670, 525);
    QFont f(QStringLiteral("Segoe UI"));
    setFont(f);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    vt_adresse.setFieldDefs({{QStringLiteral("id"), FieldType::Int32},
                             {QStringLiteral("plz"), FieldType::String, 100},
                             {QStringLiteral("ort"), FieldType::String, 100},
                             {QStringLiteral("strasse"), FieldType::String, 100},
                             {QStringLiteral("hnr"), FieldType::String, 20}});
    // The id is kept out of the user's sight but stays readable in the table, where OkClick looks
    // it up.
    vt_adresse.fieldByName(QStringLiteral("id")).visible = false;
    vt_adresse.fieldByName(QStringLiteral("plz")).displayLabel = QStringLiteral("PLZ");
    vt_adresse.fieldByName(QStringLiteral("ort")).displayLabel = QStringLiteral("Ort");
    vt_adresse.fieldByName(QStringLiteral("strasse")).displayLabel = QStringLiteral("Straße");
    vt_adresse.fieldByName(QStringLiteral("hnr")).displayLabel = QStringLiteral("Hausnummer");
    for (int i = 0; i < vt_adresse.fieldCount(); ++i)
        vt_adresse.field(i).readOnly = true;
    vt_adresse.open();

    auto* layout = new QVBoxLayout(this);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("lbl_Titel"));
    m_title->setFixedHeight(16);
    layout->addWidget(m_title);

    m_model = new MemTableModel(vt_adresse, this);
    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("grid_Adresse"));
    m_grid->setModel(m_model);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->verticalHeader()->hide();
    const int widths[] = {79, 188, 196, 100};
    // The limit of 4 keeps the index inside widths, whatever number of columns the model reports.
    for (int c = 0; c < m_model->columnCount() && c < 4; ++c)
        m_grid->setColumnWidth(c, widths[c]);
    layout->addWidget(m_grid, 1);

    auto* buttons = new QHBoxLayout;
    m_ok = new QPushButton(QStringLiteral("Ok"), this);
    m_ok->setObjectName(QStringLiteral("btn_Ok"));
    m_cancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    m_cancel->setObjectName(QStringLiteral("btn_Abbrechen"));
    buttons->addWidget(m_ok);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);

    connect(m_ok, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
    // The double click makes its row the current one first, so OkClick needs no index from the
    // signal.
    connect(m_grid, &QTableView::doubleClicked, this, [this] { OkClick(); });
}

Tf_auswahladresse::~Tf_auswahladresse()
{
    // The model listens to the table; it goes first.
    m_grid->setModel(nullptr);
    // As a child of the dialog the model would be deleted only by the QWidget destructor, after
    // the member vt_adresse is gone. Deleting it here keeps the table alive for as long as the
    // model needs it.
    delete m_model;
    m_model = nullptr;
}

void Tf_auswahladresse::Init(const QString& title, const QJsonArray& variants)
{
    m_title->setText(title);
    // Reset first, so that a dialog used again and then cancelled does not report the choice of
    // the previous round.
    m_chosen = -1;
    vt_adresse.emptyTable();
    for (int i = 0; i < variants.size(); ++i) {
        const QJsonObject v = variants.at(i).toObject();
        // The values must stand in the order of the field definitions: id, plz, ort, strasse, hnr.
        // The third variant, for example, gets id 2.
        vt_adresse.appendRowRaw({i, wire::JsonToString(v.value(QStringLiteral("PLZ"))),
                                 wire::JsonToString(v.value(QStringLiteral("Ort"))),
                                 wire::JsonToString(v.value(QStringLiteral("Strasse"))),
                                 wire::JsonToString(v.value(QStringLiteral("Hnr")))});
    }
    vt_adresse.first();
    // The rows were added to the table directly, so the model is reloaded before its row count is
    // asked for and a row is selected.
    m_model->reload();
    // Preselecting the first variant makes Ok work at once; with an empty list there is no current
    // row, and OkClick keeps the dialog open.
    if (m_model->rowCount() > 0)
        m_grid->selectRow(0);
}

void Tf_auswahladresse::OkClick()
{
    const QModelIndex current = m_grid->currentIndex();
    const int row = current.isValid() ? current.row() : -1;
    if (row < 0 || row >= vt_adresse.recordCount())
        return;   // nothing chosen yet
    // The result is the stored id, not the grid row, so the answer refers to the caller's array.
    m_chosen = vt_adresse.rowValue(row, vt_adresse.fieldByName(QStringLiteral("id")).index()).toInt();
    accept();
}

int ShowAuswahlAdresse(QWidget* owner, const QString& title, const QJsonArray& variants)
{
    Tf_auswahladresse dlg(owner ? owner : QApplication::activeWindow());
    // An error raised while the variants are read reaches the caller before any window appears.
    dlg.Init(title, variants);
    if (dlg.exec() != QDialog::Accepted)
        return -1;
    return dlg.ChosenIndex();
}

}  // namespace zl24
