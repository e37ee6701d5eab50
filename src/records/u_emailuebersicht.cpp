/*
 * Shows the mails recorded for one application, with the selected mail's body below the grid. The
 * constructor builds the widgets around a data source without a table; init() then fetches the
 * table for AntragID and attaches it, so AntragID must be set before. From there the data source
 * drives the window: its change signal makes ShowMessage() read the body from the current record.
 * Nothing is written back to the server.
 */
#include "records/u_emailuebersicht.h"

#include "base/d_start.h"
#include "platform/data/memtablemodel.h"
#include "platform/widgets/dbdatasource.h"
#include "platform/widgets/dbgrid.h"
#include "records/u_email_common.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace zl24 {

TF_EmailUebersicht::TF_EmailUebersicht(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("F_EmailUebersicht"));
    setWindowTitle(QStringLiteral("Übersicht Emails"));
    m_source = new DbDataSource(this);
    auto* root = new QVBoxLayout(this);
    auto* split = new QSplitter(Qt::Vertical, this);
    auto* top = new QWidget(split);
    auto* tv = new QVBoxLayout(top);
    tv->setContentsMargins(0, 0, 0, 0);
    g_emails = new DbGridView(m_source, top);
    g_emails->setObjectName(QStringLiteral("g_emails"));
    g_emails->verticalHeader()->setVisible(false);
    g_emails->horizontalHeader()->setStretchLastSection(true);
    g_emails->setFilterRow(true);
    tv->addWidget(g_emails);
    hv_nachricht = new TEmailHtmlView(split);
    hv_nachricht->setObjectName(QStringLiteral("hv_nachricht"));
    split->addWidget(top);
    split->addWidget(hv_nachricht);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    root->addWidget(split, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* schliessen = new QPushButton(QStringLiteral("Schließen"), this);
    schliessen->setObjectName(QStringLiteral("b_schliessen"));
    schliessen->setDefault(true);
    connect(schliessen, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(schliessen);
    root->addLayout(buttons);
    // A click on a column's header sorts by it (texts without regard to case).
    g_emails->horizontalHeader()->setSectionsClickable(true);
    // The clicked column is translated to its field through the grid's model, because the visible
    // columns are not simply the table's fields. A column without a field is ignored. Sorting is
    // ascending on every click; a second click does not reverse it.
    connect(g_emails->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        MemTableModel* m = g_emails->tableModel();
        if (!m || !m->fieldAt(column))
            return;
        m_mails->setIndexFieldNames(m->fieldAt(column)->name());
        g_emails->horizontalHeader()->setSortIndicatorShown(true);
        g_emails->horizontalHeader()->setSortIndicator(column, Qt::AscendingOrder);
    });
    // The signal carries a field when a single value changed. Only a signal without one reloads
    // the body.
    connect(m_source, &DbDataSource::dataChanged, this, [this](Field* f) {
        if (!f)
            ShowMessage();
    });
    resize(1100, 700);
}

TF_EmailUebersicht::~TF_EmailUebersicht()
{
    // m_mails is destroyed before the child objects, so the source has to let go of the table
    // first.
    m_source->setTable(nullptr);
}

void TF_EmailUebersicht::init()
{
    // A repeated init() replaces m_mails and thereby deletes the earlier table, so the source is
    // detached before that happens.
    m_source->setTable(nullptr);
    DataSetListPtr list = dm_start->Server().GetEmailListe(AntragID);
    if (!list || list->isEmpty())
        throw std::runtime_error("Der Server hat keine E-Mail-Liste geliefert.");
    m_mails = list->take(0);
    m_mails->setName(QStringLiteral("q_email_uebersicht"));
    if (!m_mails->active())
        m_mails->open();
    struct Column {
        const char* name;
        const char* label;
    };
    const Column columns[] = {{"Email_Definition_Beschreibung", "Typ"}, {"Datum_Erstellt", "Erstellt am"},
                              {"Datum_Gesendet", "Versendet am"},      {"Empfaenger", "Empfänger"},
                              {"Empfaenger_CC", "Empfänger - CC"},     {"Betreff", "Betreff"},
                              {"Status_TXT", "Status"}};
    // Collects the complete field order: the labelled columns as listed above, then all others.
    // Fields arriving as Nachricht, Betreff, Empfaenger become Empfaenger, Betreff, Nachricht,
    // with Nachricht hidden.
    QStringList order;
    for (int i = 0; i < m_mails->fieldCount(); ++i)
        m_mails->field(i).visible = false;
    for (const Column& c : columns) {
        if (Field* f = m_mails->findField(QLatin1String(c.name))) {
            f->visible = true;
            f->displayLabel = QString::fromUtf8(c.label);
            // The field's own name is noted, since contains() below compares the spelling exactly.
            order << f->name();
        }
    }
    for (const QString& n : m_mails->fieldNames())
        if (!order.contains(n))
            order << n;
    m_mails->setFieldOrder(order);
    m_mails->setFilterCaseInsensitive(true);
    m_mails->first();
    m_source->setTable(m_mails.get());
    // Widths for the first six columns, set once the table is attached. With all columns present
    // the seventh, Status, needs none, because the last section stretches.
    const int widths[] = {220, 150, 150, 220, 180, 260};
    for (int i = 0; i < 6; ++i)
        g_emails->setColumnWidth(i, widths[i]);
    g_emails->syncToRecord();
    ShowMessage();
}

void TF_EmailUebersicht::ShowMessage()
{
    // The body field is hidden in the grid but can still be read here. Before init() there is no
    // table, and the view is then simply cleared.
    const Field* f = m_mails && m_mails->active() ? m_mails->findField(QStringLiteral("Nachricht")) : nullptr;
    // The body as the server recorded it (HTML), shown without loading anything.
    hv_nachricht->setHtml(f && !m_mails->isEmpty() ? f->asString() : QString());
}

// The order is fixed: init() needs AntragID, and an error it throws leaves before the window
// opens.
void ShowEmailUebersicht(qint64 antragID, QWidget* parent)
{
    TF_EmailUebersicht f(parent);
    f.AntragID = antragID;
    f.init();
    f.setWindowState(Qt::WindowMaximized);
    f.exec();
}

}  // namespace zl24
