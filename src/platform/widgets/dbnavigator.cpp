/*
 * Tool bar whose four actions append, delete, post and cancel on the table of a data source. Each
 * handler runs its table call through RunHandler. The source's dataChanged signal leads back to
 * updateState(), which enables the actions to match the table's state.
 */
#include "platform/widgets/dbnavigator.h"

#include "platform/data/memtable.h"
#include "platform/system/messages.h"
#include "platform/widgets/dbdatasource.h"

#include <QAction>
#include <QStyle>

namespace zl24 {

DbNavigator::DbNavigator(DbDataSource* source, QWidget* parent) : QToolBar(parent), m_source(source)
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
            // Text still in a focused editor has to reach the record first; if that does not
            // succeed, nothing is appended. Post does the same, while cancel skips it because the
            // entry is to be dropped anyway.
            if (!CommitFocusedEditor())
                return;
            m_source->table()->append();
        });
    });
    connect(m_delete, &QAction::triggered, this, [this, run] {
        run([this] {
            MemTable* t = m_source->table();
            // An empty table is still worth deleting from while its first record is being
            // inserted; updateState() applies the same rule.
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
    // Sets the starting state, since no signal has arrived yet.
    updateState();
}

void DbNavigator::updateState()
{
    // Without a source, or with a closed table, all four actions end up disabled; the handlers
    // rely on this, as they use the table unchecked.
    MemTable* t = m_source ? m_source->table() : nullptr;
    const bool open = t && t->active();
    const bool editing = open && (t->state() == TableState::Edit || t->state() == TableState::Insert);
    m_append->setEnabled(open);
    m_delete->setEnabled(open && (!t->isEmpty() || editing));
    m_post->setEnabled(editing);
    m_cancel->setEnabled(editing);
}

}  // namespace zl24
