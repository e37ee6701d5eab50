#include "records/u_email_common.h"

#include "platform/data/memtable.h"
#include "platform/data/memtablemodel.h"
#include "platform/system/messages.h"
#include "platform/widgets/dbdatasource.h"
#include "platform/widgets/dbgrid.h"
#include "platform/widgets/dbwidgets.h"

#include <QAction>
#include <QDialog>
#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>

namespace zl24 {

QString RecordText(const MemTable* t, const char* name)
{
    const Field* f = t && t->active() ? t->findField(QLatin1String(name)) : nullptr;
    return f ? f->asString() : QString();
}

QVBoxLayout* MailDialogFrame(QDialog* dialog, const QString& objectName)
{
    dialog->setObjectName(objectName);
    dialog->setWindowTitle(QStringLiteral("E-Mail Versand"));
    auto* root = new QVBoxLayout(dialog);
    auto* header = new QLabel(QStringLiteral("E-Mail Versand"), dialog);
    header->setObjectName(QStringLiteral("l_header"));
    header->setStyleSheet(QStringLiteral("font-size: 14pt; font-weight: bold;"));
    root->addWidget(header);
    return root;
}

void MailDialogButtons(QDialog* dialog, QVBoxLayout* root, QDialogButtonBox::ButtonRole ja,
                       QDialogButtonBox::ButtonRole nein, QPushButton*& b_ja, QPushButton*& b_nein)
{
    auto* buttons = new QDialogButtonBox(dialog);
    b_ja = buttons->addButton(QStringLiteral("Ja"), ja);
    b_ja->setObjectName(QStringLiteral("b_ja"));
    b_nein = buttons->addButton(QStringLiteral("Nein"), nein);
    b_nein->setObjectName(QStringLiteral("b_nein"));
    root->addWidget(buttons);
    dialog->resize(820, 600);
}

TMailPage BuildMailPage(const QString& name, const QString& suffix, const QString& headerText)
{
    TMailPage p;
    p.page = new QWidget;
    p.page->setObjectName(name);
    auto* v = new QVBoxLayout(p.page);
    if (!headerText.isEmpty()) {
        auto* h = new QLabel(headerText, p.page);
        h->setObjectName(QStringLiteral("l_header_") + suffix);
        h->setStyleSheet(QStringLiteral("font-weight: bold;"));
        v->addWidget(h);
    }
    p.form = new QFormLayout;
    p.empfaenger = new QLineEdit(p.page);
    p.empfaenger->setObjectName(QStringLiteral("e_empfaenger_") + suffix);
    p.betreff = new QLineEdit(p.page);
    p.betreff->setObjectName(QStringLiteral("e_betreff_") + suffix);
    p.body = new QPlainTextEdit(p.page);
    p.body->setObjectName(QStringLiteral("m_body_") + suffix);
    p.form->addRow(QStringLiteral("Empfänger:"), p.empfaenger);
    p.form->addRow(QStringLiteral("Betreff:"), p.betreff);
    p.form->addRow(QStringLiteral("Inhalt:"), p.body);
    v->addLayout(p.form, 1);
    return p;
}

TEmailHtmlView::TEmailHtmlView(QWidget* parent) : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
}

QVariant TEmailHtmlView::loadResource(int type, const QUrl& name)
{
    Q_UNUSED(type);
    Q_UNUSED(name);
    return QVariant();
}

// ---------------------------------------------------------------------------------
TEmailFilterRow::TEmailFilterRow(DbGridView* grid, const QString& hint, QWidget* parent)
    : QWidget(parent), m_grid(grid), m_hint(hint)
{
    // The entries are placed over the grid's columns by hand, so that the row never makes
    // the window wider than the grid.
    setFixedHeight(QLineEdit().sizeHint().height());
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    QHeaderView* h = grid->horizontalHeader();
    connect(h, &QHeaderView::sectionResized, this, [this] { layoutEntries(); });
    connect(h, &QHeaderView::geometriesChanged, this, [this] { layoutEntries(); });
    connect(grid->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { layoutEntries(); });
    rebuild();
}

TEmailFilterRow::~TEmailFilterRow()
{
    if (MemTableModel* m = m_grid ? m_grid->tableModel() : nullptr)
        m->table().onFilterRecord = nullptr;
}

QLineEdit* TEmailFilterRow::entry(int column) const
{
    return column >= 0 && column < int(m_entries.size()) ? m_entries[size_t(column)] : nullptr;
}

void TEmailFilterRow::rebuild()
{
    for (QLineEdit* e : m_entries)
        delete e;
    m_entries.clear();
    m_fields.clear();
    MemTableModel* model = m_grid->tableModel();
    if (!model)
        return;
    for (int c = 0; c < model->columnCount(); ++c) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QStringLiteral("filter_%1").arg(model->fieldAt(c)->name()));
        e->setToolTip(m_hint);
        e->setPlaceholderText(QStringLiteral("…"));
        e->setClearButtonEnabled(true);
        connect(e, &QLineEdit::textChanged, this, [this] { apply(); });
        e->show();
        m_entries.push_back(e);
        m_fields.push_back(model->fieldAt(c)->index());
    }
    layoutEntries();
}

void TEmailFilterRow::layoutEntries()
{
    QHeaderView* h = m_grid->horizontalHeader();
    // Header sections are placed in the grid's viewport; map that to this row.
    const int origin = m_grid->viewport()->mapTo(m_grid, QPoint(0, 0)).x() + m_grid->mapTo(window(), QPoint(0, 0)).x() -
                       mapTo(window(), QPoint(0, 0)).x();
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const int x = origin + h->sectionViewportPosition(int(i));
        m_entries[i]->setGeometry(x, 0, std::max(h->sectionSize(int(i)), 10), height());
        m_entries[i]->setVisible(!h->isSectionHidden(int(i)));
    }
}

void TEmailFilterRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutEntries();
}

void TEmailFilterRow::apply()
{
    MemTableModel* model = m_grid->tableModel();
    if (!model)
        return;
    MemTable& t = model->table();
    std::vector<std::pair<int, QString>> conditions;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const QString text = m_entries[i]->text().trimmed();
        if (!text.isEmpty())
            conditions.emplace_back(m_fields[i], text);
    }
    t.setFiltered(false);
    if (conditions.empty()) {
        t.onFilterRecord = nullptr;
        return;
    }
    t.onFilterRecord = [conditions](MemTable& table) {
        for (const auto& [field, text] : conditions)
            if (!table.field(field).displayText().contains(text, Qt::CaseInsensitive))
                return false;
        return true;
    };
    t.setFiltered(true);
}

// ---------------------------------------------------------------------------------
TEmailNavigator::TEmailNavigator(DbDataSource* source, QWidget* parent) : QToolBar(parent), m_source(source)
{
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_append = addAction(style()->standardIcon(QStyle::SP_FileDialogNewFolder), QStringLiteral("Anfügen"));
    m_delete = addAction(style()->standardIcon(QStyle::SP_TrashIcon), QStringLiteral("Löschen"));
    m_post = addAction(style()->standardIcon(QStyle::SP_DialogApplyButton), QStringLiteral("Übernehmen"));
    m_cancel = addAction(style()->standardIcon(QStyle::SP_DialogCancelButton), QStringLiteral("Verwerfen"));
    m_append->setObjectName(QStringLiteral("nav_append"));
    m_delete->setObjectName(QStringLiteral("nav_delete"));
    m_post->setObjectName(QStringLiteral("nav_post"));
    m_cancel->setObjectName(QStringLiteral("nav_cancel"));
    auto run = [](const std::function<void()>& f) { RunHandler(f); };
    connect(m_append, &QAction::triggered, this, [this, run] {
        run([this] {
            if (!CommitFocusedEditor())
                return;
            m_source->table()->append();
        });
    });
    connect(m_delete, &QAction::triggered, this, [this, run] {
        run([this] {
            MemTable* t = m_source->table();
            if (t->isEmpty() && t->state() != TableState::Insert)
                return;
            if (Messages::Question(QStringLiteral("Datensatz löschen?")))
                t->deleteRecord();
        });
    });
    connect(m_post, &QAction::triggered, this, [this, run] {
        run([this] {
            if (!CommitFocusedEditor())
                return;
            m_source->table()->post();
        });
    });
    connect(m_cancel, &QAction::triggered, this, [this, run] { run([this] { m_source->table()->cancel(); }); });
    connect(source, &DbDataSource::dataChanged, this, [this] { updateState(); });
    updateState();
}

void TEmailNavigator::updateState()
{
    MemTable* t = m_source ? m_source->table() : nullptr;
    const bool open = t && t->active();
    const bool editing = open && (t->state() == TableState::Edit || t->state() == TableState::Insert);
    m_append->setEnabled(open);
    m_delete->setEnabled(open && (!t->isEmpty() || editing));
    m_post->setEnabled(editing);
    m_cancel->setEnabled(editing);
}

}  // namespace zl24
