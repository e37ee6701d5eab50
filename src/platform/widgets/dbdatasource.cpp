/*
 * Binds editor widgets to the fields of a table. The table's change notice enters
 * DbDataSource::tell, which passes it to the bound links; a link compares its field with what the
 * editor last showed (m_shown) and calls onRefresh when something differs or cannot be compared.
 * Input goes the other way: write brings the table into edit mode through beginEdit and then runs
 * the editor's setter on the field. Links may join or leave the source's list while it is being
 * walked.
 */
#include "platform/widgets/dbdatasource.h"

#include "platform/data/valueutil.h"
#include "platform/format/datetime.h"
#include "platform/system/messages.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>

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
    m_listener = m_table->addDataChangeListener([this](MemTable&, Field* f) { tell(f); });
}

void DbDataSource::tell(Field* f)
{
    ++m_telling;
    // A link whose cached field carries another stamp is not skipped below: its m_field may be out
    // of date, and sourceChanged looks it up afresh.
    const quint64 stamp = m_table->structureStamp();
    for (size_t i = 0; i < m_links.size(); ++i) {   // links bound meanwhile are told as well
        DbFieldLink* l = m_links[i];
        // An editor of a data field hears only of changes of its own field.
        if (!l || (f && l->m_fieldStamp == stamp && l->m_field != f && !l->m_fieldFollows))
            continue;
        l->sourceChanged(f);
    }
    // Only the outermost walk closes the gaps, so that no index of a walk around it shifts.
    if (--m_telling == 0)
        m_links.erase(std::remove(m_links.begin(), m_links.end(), nullptr), m_links.end());
    Q_EMIT dataChanged(f);
}

void DbDataSource::addLink(DbFieldLink* l)
{
    m_links.push_back(l);
}

void DbDataSource::removeLink(DbFieldLink* l)
{
    auto it = std::find(m_links.begin(), m_links.end(), l);
    if (it == m_links.end())
        return;
    // Erasing during a walk would move the next link into this place, and the walk would miss it.
    if (m_telling > 0)
        *it = nullptr;
    else
        m_links.erase(it);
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
    // detach needs the old m_table, so it comes before the assignment; the signal comes last, when
    // the links already see the new table.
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
    // canModify depends on autoEdit, so the links must refresh as after a change of table.
    Q_EMIT tableChanged();
}

bool DbDataSource::updateRecord()
{
    ++m_telling;   // a link that goes meanwhile leaves a gap
    bool ok = true;
    // The first editor that refuses its commit ends the walk; those behind it are not asked.
    for (size_t i = 0; i < m_links.size() && ok; ++i) {
        DbEditor* e = m_links[i] ? m_links[i]->owner() : nullptr;
        if (e && e->isEditorModified() && !e->commit())
            ok = false;
    }
    if (--m_telling == 0)
        m_links.erase(std::remove(m_links.begin(), m_links.end(), nullptr), m_links.end());
    return ok;
}

bool CommitFocusedEditor()
{
    // The focus may sit in an inner widget of an editor, so the parents are searched up to the
    // window. Finding no editor means nothing to commit, which counts as success.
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
    disconnectSource();
}

void DbFieldLink::disconnectSource()
{
    if (!m_source)
        return;
    m_source->removeLink(this);
    disconnect(m_tableConn);
    disconnect(m_destroyConn);
}

void DbFieldLink::setDataSource(DbDataSource* source)
{
    if (source == m_source)
        return;
    disconnectSource();
    m_source = source;
    if (source) {
        source->addLink(this);
        m_tableConn = connect(source, &DbDataSource::tableChanged, this, [this] {
            // The record describes the old state; made invalid, it cannot hold back the refresh.
            m_shown.valid = false;
            sourceChanged(nullptr);
        });
        // The source is gone: the editor shows nothing from now on.
        m_destroyConn = connect(source, &QObject::destroyed, this, [this] {
            // By the time destroyed is emitted the source's list of links is gone, so the link
            // does not take itself off it.
            m_source = nullptr;
            refreshNow();
        });
    }
    refreshNow();
}

void DbFieldLink::release()
{
    // The callback and the owner go first, so that unbinding no longer reaches the editor.
    onRefresh = nullptr;
    m_owner = nullptr;
    disconnectSource();
    m_source = nullptr;
}

void DbFieldLink::setFieldName(const QString& name)
{
    m_fieldName = name;
    // The cached field belongs to the old name. The reset makes field() look up the new one,
    // provided the table's own stamp is not 0.
    m_fieldStamp = 0;
    refreshNow();
}

void DbFieldLink::refreshNow()
{
    m_shown.valid = false;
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
    // The stamp alone tells whether m_field still holds. A name not found is remembered as null
    // and searched again once the stamp differs. A field of a kind other than Data follows other
    // fields, so its link hears of their changes too.
    if (t->structureStamp() != m_fieldStamp) {
        m_field = t->findField(m_fieldName);
        m_fieldFollows = m_field && m_field->kind() != FieldKind::Data;
        m_fieldStamp = t->structureStamp();
    }
    return m_field;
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
    return canModify(table(), field());
}

bool DbFieldLink::canModify(const MemTable* t, const Field* f) const
{
    if (m_editorReadOnly || !t || !t->active() || !f || f->kind() != FieldKind::Data || f->readOnly)
        return false;
    // m_source needs no test here: the callers pass table(), which is null without a source.
    return t->state() == TableState::Edit || t->state() == TableState::Insert || m_source->autoEdit();
}

void DbFieldLink::setEditorReadOnly(bool on)
{
    if (on == m_editorReadOnly)
        return;
    m_editorReadOnly = on;
    refreshNow();
}

bool DbFieldLink::beginEdit()
{
    if (editing())
        return true;
    if (!canModify())
        return false;
    MemTable* t = table();
    // While edit() runs, this link ignores the table's notices, so the editor is not refreshed
    // over input it is about to write. The flag must be lowered on both ways out, or the editor
    // would stop following the table.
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
    Field* mine = field();
    // A null f means that anything may have changed. With f given, a data field reacts to itself
    // alone, other kinds to every field.
    if (f && (!mine || (f != mine && mine->kind() == FieldKind::Data)))
        return;
    if (changedSinceShown(mine))
        onRefresh(f);
}

bool DbFieldLink::changedSinceShown(Field* mine)
{
    MemTable* t = table();
    // These cases are not compared: no table, controls disabled, input not yet committed, or a
    // text made by onGetText, which may depend on more than the value. The invalid record makes
    // the first comparison afterwards refresh as well.
    if (!t || t->controlsDisabled() || (m_owner && m_owner->isEditorModified()) || (mine && mine->onGetText)) {
        m_shown.valid = false;
        return true;
    }
    // Compared in place and copied only when different: a form asks this of hundreds of
    // editors on every change.
    const bool isActive = t->active();
    const bool modifiable = canModify(t, mine);
    bool same = m_shown.valid && mine == m_shown.field && isActive == m_shown.active && modifiable == m_shown.modifiable;
    m_shown.valid = true;
    m_shown.field = mine;
    m_shown.active = isActive;
    m_shown.modifiable = modifiable;
    try {
        // Without a field or an active table the shown value should be null, so one left from
        // before is a difference.
        if (mine && isActive ? !mine->valueIs(m_shown.value) : !data::IsNullValue(m_shown.value)) {
            m_shown.value = mine && isActive ? mine->value() : QVariant();
            same = false;
        }
    } catch (const std::exception&) {
        m_shown.valid = false;   // the editor shows what it shows for a failing field
        return true;
    }
    static const QString none;
    // The shown copy mostly shares the field's text: then they are equal at a glance.
    auto follow = [&same](QString& shown, const QString& now) {
        if ((shown.constData() != now.constData() || shown.size() != now.size()) && shown != now) {
            shown = now;
            same = false;
        }
    };
    // A display format going from "0" to "0.00" changes the shown text of an unchanged 5, so the
    // formats are compared too.
    follow(m_shown.displayFormat, mine ? mine->displayFormat : none);
    follow(m_shown.editFormat, mine ? mine->editFormat : none);
    return !same;
}

// ---------------------------------------------------------------------------------
// Helpers

void SetFieldText(Field& field, const QString& text)
{
    // Text kinds take the text as it is, the others leave the conversion to setAsString. An
    // exception passes to the caller; write shows it when this runs inside its setter.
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
        // The comparison is made in the field's type, so that the text "5" can match a number
        // field holding 5. A value that cannot be converted matches nothing and raises no error.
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
    // These two carry their text as message(); from other exceptions what() is taken and read as
    // UTF-8.
    if (auto* d = dynamic_cast<const DataError*>(&e))
        return d->message();
    if (auto* c = dynamic_cast<const ConvertError*>(&e))
        return c->message();
    return QString::fromUtf8(e.what());
}

}  // namespace zl24
