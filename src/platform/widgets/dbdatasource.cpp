#include "platform/widgets/dbdatasource.h"

#include "platform/data/valueutil.h"
#include "platform/format/datetime.h"
#include "platform/system/messages.h"

#include <QApplication>
#include <QWidget>

namespace zl24 {

// ---------------------------------------------------------------------------------
// DbDataSource

DbDataSource::DbDataSource(QObject* parent) : QObject(parent) {}

DbDataSource::DbDataSource(MemTable* table, QObject* parent) : QObject(parent)
{
    setTable(table);
}

DbDataSource::~DbDataSource()
{
    detach();
}

void DbDataSource::attach()
{
    if (!m_table)
        return;
    m_listener = m_table->addDataChangeListener([this](MemTable&, Field* f) { Q_EMIT dataChanged(f); });
}

void DbDataSource::detach()
{
    if (m_table && m_listener)
        m_table->removeDataChangeListener(m_listener);
    m_listener = 0;
}

void DbDataSource::setTable(MemTable* table)
{
    if (table == m_table)
        return;
    detach();
    m_table = table;
    attach();
    Q_EMIT tableChanged();
}

void DbDataSource::setAutoEdit(bool on)
{
    if (on == m_autoEdit)
        return;
    m_autoEdit = on;
    Q_EMIT tableChanged();
}

bool DbDataSource::updateRecord()
{
    const QList<QPointer<DbFieldLink>> links = m_links;
    for (const QPointer<DbFieldLink>& l : links) {
        if (!l)
            continue;
        DbEditor* e = l->owner();
        if (e && e->isEditorModified() && !e->commit())
            return false;
    }
    return true;
}

bool CommitFocusedEditor()
{
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (auto* e = dynamic_cast<DbEditor*>(w))
            return e->commit();
        if (w->isWindow())
            break;
    }
    return true;
}

// ---------------------------------------------------------------------------------
// DbFieldLink

DbFieldLink::DbFieldLink(QWidget* editor, DbEditor* owner) : QObject(editor), m_editor(editor), m_owner(owner) {}

DbFieldLink::~DbFieldLink()
{
    if (m_source)
        m_source->m_links.removeAll(QPointer<DbFieldLink>(this));
}

void DbFieldLink::setDataSource(DbDataSource* source)
{
    if (source == m_source)
        return;
    if (m_source) {
        m_source->m_links.removeAll(QPointer<DbFieldLink>(this));
        disconnect(m_dataConn);
        disconnect(m_tableConn);
        disconnect(m_destroyConn);
    }
    m_source = source;
    if (source) {
        source->m_links.append(QPointer<DbFieldLink>(this));
        m_dataConn = connect(source, &DbDataSource::dataChanged, this, &DbFieldLink::sourceChanged);
        m_tableConn = connect(source, &DbDataSource::tableChanged, this, [this] { sourceChanged(nullptr); });
        // The source is gone: the editor shows nothing from now on.
        m_destroyConn = connect(source, &QObject::destroyed, this, [this] {
            m_source = nullptr;
            if (onRefresh)
                onRefresh(nullptr);
        });
    }
    if (onRefresh)
        onRefresh(nullptr);
}

void DbFieldLink::release()
{
    onRefresh = nullptr;
    m_owner = nullptr;
    if (m_source) {
        m_source->m_links.removeAll(QPointer<DbFieldLink>(this));
        disconnect(m_dataConn);
        disconnect(m_tableConn);
        disconnect(m_destroyConn);
        m_source = nullptr;
    }
}

void DbFieldLink::setFieldName(const QString& name)
{
    m_fieldName = name;
    if (onRefresh)
        onRefresh(nullptr);
}

MemTable* DbFieldLink::table() const
{
    return m_source ? m_source->table() : nullptr;
}

Field* DbFieldLink::field() const
{
    MemTable* t = table();
    if (!t || m_fieldName.isEmpty())
        return nullptr;
    return t->findField(m_fieldName);
}

bool DbFieldLink::active() const
{
    MemTable* t = table();
    return t && t->active();
}

bool DbFieldLink::controlsDisabled() const
{
    MemTable* t = table();
    return t && t->controlsDisabled();
}

bool DbFieldLink::editing() const
{
    MemTable* t = table();
    return t && (t->state() == TableState::Edit || t->state() == TableState::Insert);
}

bool DbFieldLink::canModify() const
{
    if (m_editorReadOnly || !active())
        return false;
    const Field* f = field();
    if (!f || f->kind() != FieldKind::Data || f->readOnly)
        return false;
    return editing() || (m_source && m_source->autoEdit());
}

void DbFieldLink::setEditorReadOnly(bool on)
{
    if (on == m_editorReadOnly)
        return;
    m_editorReadOnly = on;
    if (onRefresh)
        onRefresh(nullptr);
}

bool DbFieldLink::beginEdit()
{
    if (editing())
        return true;
    if (!canModify())
        return false;
    MemTable* t = table();
    m_ownEdit = true;
    try {
        t->edit();
    } catch (const std::exception& e) {
        m_ownEdit = false;
        Messages::ShowException(ErrorText(e));
        return false;
    }
    m_ownEdit = false;
    return editing();
}

bool DbFieldLink::write(const std::function<void(Field&)>& setter)
{
    Field* f = field();
    if (!f) {
        if (table() && !m_fieldName.isEmpty())
            Messages::ShowException(QStringLiteral("Feld '%1' nicht gefunden").arg(m_fieldName));
        return false;
    }
    if (!beginEdit())
        return false;
    try {
        setter(*f);
    } catch (const std::exception& e) {
        Messages::ShowException(ErrorText(e));
        return false;
    }
    return true;
}

void DbFieldLink::sourceChanged(Field* f)
{
    if (m_ownEdit || !onRefresh)
        return;
    if (f) {
        const Field* mine = field();
        if (!mine)
            return;
        if (f != mine && mine->kind() == FieldKind::Data)
            return;
    }
    onRefresh(f);
}

// ---------------------------------------------------------------------------------
// Helpers

void SetFieldText(Field& field, const QString& text)
{
    switch (field.type()) {
    case FieldType::String:
    case FieldType::Memo:
    case FieldType::Blob:
        field.setValue(QVariant(text));
        break;
    default:
        field.setAsString(text);
        break;
    }
}

bool FieldValueMatches(const Field& field, const QVariant& value)
{
    const QVariant cur = field.value();
    const bool curNull = data::IsNullValue(cur), valNull = data::IsNullValue(value);
    if (curNull || valNull)
        return curNull && valNull;
    QVariant v;
    try {
        v = data::CoerceValue(field.type(), 0, field.name(), value, false);
    } catch (const std::exception&) {
        return false;
    }
    if (data::IsNullValue(v))
        return false;
    return data::CompareValues(cur, v, false) == 0;
}

QString ErrorText(const std::exception& e)
{
    if (auto* d = dynamic_cast<const DataError*>(&e))
        return d->message();
    if (auto* c = dynamic_cast<const ConvertError*>(&e))
        return c->message();
    return QString::fromUtf8(e.what());
}

}  // namespace zl24
