/*
 * Keeps a list of named table pointers in order of declaration, where add() and bind() update the
 * entry that find() matches without regard to case and append one otherwise, so that a name occurs
 * once.
 */
#include "platform/report/report_datasets.h"

namespace zl24 {

ReportDataSets::Entry* ReportDataSets::find(const QString& name)
{
    for (auto& e : m_entries) {
        if (e.name.compare(name, Qt::CaseInsensitive) == 0)
            return &e;
    }
    return nullptr;
}

const ReportDataSets::Entry* ReportDataSets::find(const QString& name) const
{
    // The const_cast only shares the search loop: the other overload changes nothing, and the
    // result goes back as const.
    return const_cast<ReportDataSets*>(this)->find(name);
}

void ReportDataSets::add(const QString& name, const QString& description, MemTable* table)
{
    if (Entry* e = find(name)) {
        e->description = description;
        e->table = table;
        return;
    }
    m_entries.push_back({name, description, table});
}

void ReportDataSets::bind(const QString& name, MemTable* table)
{
    if (Entry* e = find(name)) {
        // Only the pointer changes, so a description given to add() survives re-binding.
        e->table = table;
        return;
    }
    m_entries.push_back({name, QString(), table});
}

void ReportDataSets::remove(const QString& name)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->name.compare(name, Qt::CaseInsensitive) == 0) {
            // erase() invalidates the iterator, so the loop must end here.
            m_entries.erase(it);
            return;
        }
    }
}

void ReportDataSets::clear()
{
    m_entries.clear();
}

bool ReportDataSets::contains(const QString& name) const
{
    return find(name) != nullptr;
}

MemTable* ReportDataSets::table(const QString& name) const
{
    const Entry* e = find(name);
    return e ? e->table : nullptr;
}

QString ReportDataSets::description(const QString& name) const
{
    const Entry* e = find(name);
    return e ? e->description : QString();
}

QStringList ReportDataSets::names() const
{
    QStringList out;
    for (const auto& e : m_entries)
        out << e.name;
    return out;
}

}  // namespace zl24
