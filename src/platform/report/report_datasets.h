#pragma once
// Named report datasets: the names that templates use ("frxDBAntrag", ...) bound to
// in-memory tables. The registry does not own the tables, does not open or close
// them, and can be re-pointed at any time (the tariff windows point the shared names
// at their own tables each time they are shown). A registered name without a table
// prints as an empty dataset.
#include <QString>
#include <QStringList>
#include <vector>

namespace zl24 {

class MemTable;

namespace rds {
inline const QString Antrag = QStringLiteral("frxDBAntrag");
inline const QString Leistungen = QStringLiteral("frxDBLeistungen");
inline const QString Makler = QStringLiteral("frxDBMakler");
inline const QString MaklerPolicierung = QStringLiteral("frxDBMaklerPolicierung");
inline const QString Sachbearbeiter = QStringLiteral("frxDBSachbearbeiter");
inline const QString Grundeinstellungen = QStringLiteral("frxDBGrundeinstellungen");
inline const QString Risikotraeger = QStringLiteral("frxDBRisikotraeger");
inline const QString EntschaedigungsLeistungen = QStringLiteral("frxDBEntschaedigungsLeistungen");
inline const QString Abweichungen = QStringLiteral("frxDBAbweichungen");
inline const QString Gruppierung = QStringLiteral("frxDBGruppierung");
inline const QString EmailData = QStringLiteral("frxEmailData");
}  // namespace rds

class ReportDataSets {
public:
    struct Entry {
        QString name;
        QString description;
        MemTable* table = nullptr;
    };

    // Declares a name (keeping the order of declaration) or updates its description
    // and table when it exists. Names are matched without regard to case.
    void add(const QString& name, const QString& description, MemTable* table = nullptr);
    // Points a name at a table (nullptr: unbound); declares the name when it is new.
    void bind(const QString& name, MemTable* table);
    void remove(const QString& name);
    void clear();

    bool contains(const QString& name) const;
    MemTable* table(const QString& name) const;   // nullptr when unknown or unbound
    QString description(const QString& name) const;
    QStringList names() const;
    const std::vector<Entry>& entries() const { return m_entries; }

private:
    Entry* find(const QString& name);
    const Entry* find(const QString& name) const;
    std::vector<Entry> m_entries;
};

}  // namespace zl24
