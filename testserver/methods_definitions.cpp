// Document and e-mail definitions; their change logs are applied in one transaction.
#include "appserver.h"
#include "records.h"

#include <QHash>
#include <QJsonValue>

#include <optional>

namespace zl24::server {

namespace {

QVariant ToDb(const QVariant& v, FieldType t)
{
    if (!v.isValid() || v.isNull())
        return {};
    switch (t) {
    case FieldType::DateTime: return DateTimeToDb(v.toDouble());
    case FieldType::Bool: return v.toBool() ? 1 : 0;
    case FieldType::Blob: return v.toByteArray();
    default: return v;
    }
}

// A change log's value in the form a record's member brings it, so that it is checked by the
// same rules: a date as its day number, a blob as its Base64 text.
QJsonValue AsMember(const QVariant& v, FieldType t)
{
    if (!v.isValid() || v.isNull())
        return QJsonValue(QJsonValue::Null);
    switch (t) {
    case FieldType::String:
    case FieldType::Memo: return v.toString();
    case FieldType::Int16:
    case FieldType::Int32:
    case FieldType::Int64: return QJsonValue(v.toLongLong());
    case FieldType::Bool: return v.toBool();
    case FieldType::Float:
    case FieldType::DateTime: return v.toDouble();
    case FieldType::Blob: return QString::fromLatin1(v.toByteArray().toBase64());
    }
    return QJsonValue(QJsonValue::Null);
}

struct Target {
    QString table;        // SQL table
    QString key;          // numeric key, assigned by the server for new rows
    QString altKey;       // text key used when the change log lacks the numeric one
    QHash<qint64, qint64>* remapOut = nullptr;   // new keys of inserted rows (old -> new)
    QString remapColumn;  // column whose values are translated through remapIn
    const QHash<qint64, qint64>* remapIn = nullptr;
};

// Applies one table's change log: inserts, then updates and deletes found by the
// original key. A row that is not found aborts the whole list, and so does a value that its
// column cannot hold (DbRefusal with the reason, the field named as the change log spells it).
void ApplyDelta(Db& db, const wire::DeltaTable& delta, const Target& target)
{
    QStringList declTypes;
    const QStringList columns = db.tableColumns(target.table, &declTypes);
    QList<int> fieldToColumn;
    // Per field, the column it goes into, typed by its declared type (nothing to check when
    // the type is not declared).
    QList<std::optional<FieldDef>> checks;
    int keyField = -1, altKeyField = -1;
    for (int i = 0; i < delta.fields.size(); ++i) {
        int col = -1;
        for (int c = 0; c < columns.size(); ++c)
            if (columns[c].compare(delta.fields[i].name, Qt::CaseInsensitive) == 0)
                col = c;
        // The time stamp is the server's own.
        if (col >= 0 && columns[col] == QLatin1String("TS"))
            col = -1;
        fieldToColumn << col;
        if (col >= 0 && columns[col] == target.key)
            keyField = i;
        if (col >= 0 && !target.altKey.isEmpty() && columns[col] == target.altKey)
            altKeyField = i;
        FieldDef column{delta.fields[i].name, FieldType::String, 0};
        checks << (col >= 0 && FieldTypeFromDecl(declTypes[col], column.type, column.size) ? std::optional(column) : std::nullopt);
    }
    const int findField = keyField >= 0 ? keyField : altKeyField;
    const QString findColumn = keyField >= 0 ? target.key : target.altKey;
    // The value of field i for its column, checked against the column first: also the key a
    // client made up for a new row (not stored, but read as a number) and a folder key that
    // the remap then turns into the server's own.
    auto value = [&](const QList<QVariant>& values, int i) {
        const QVariant given = i < values.size() ? values[i] : QVariant();
        if (checks[i]) {
            const QString reason = ValueRefusal(*checks[i], AsMember(given, delta.fields[i].type));
            if (!reason.isEmpty())
                throw DbRefusal(reason);
        }
        QVariant v = ToDb(given, delta.fields[i].type);
        if (target.remapIn && fieldToColumn[i] >= 0 && columns[fieldToColumn[i]] == target.remapColumn && v.isValid()) {
            const qint64 old = v.toLongLong();
            if (target.remapIn->contains(old))
                v = target.remapIn->value(old);
        }
        return v;
    };
    for (const ChangeEntry& ch : delta.changes) {
        if (ch.status == RowStatus::Inserted) {
            QStringList cols;
            QVariantList vals;
            qint64 tempKey = 0;
            for (int i = 0; i < delta.fields.size(); ++i) {
                if (fieldToColumn[i] < 0)
                    continue;
                const QVariant v = value(ch.values, i);
                if (i == keyField) {
                    tempKey = v.toLongLong();
                    // New rows get their key from the server; a key the client made up is not kept.
                    continue;
                }
                cols << u'"' + columns[fieldToColumn[i]] + u'"';
                vals << v;
            }
            if (columns.contains(QStringLiteral("TS"))) {
                cols << QStringLiteral("TS");
                vals << NowDb();
            }
            QStringList marks;
            for (int i = 0; i < cols.size(); ++i)
                marks << QStringLiteral("?");
            db.run(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(target.table, cols.join(u','), marks.join(u',')), vals);
            if (target.remapOut && tempKey != 0)
                target.remapOut->insert(tempKey, db.lastInsertId());
            continue;
        }
        if (findField < 0)
            throw ServerError(QStringLiteral("Die Änderungen an %1 enthalten keinen Schlüssel.").arg(delta.name));
        const QVariant original = ToDb(findField < ch.oldValues.size() ? ch.oldValues[findField] : QVariant(),
                                       delta.fields[findField].type);
        const qint64 found = db.scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE \"%2\" = ?").arg(target.table, findColumn),
                                       {original}).toLongLong();
        if (found == 0)
            throw ServerError(QStringLiteral("Der Datensatz %1 = %2 in %3 wurde nicht gefunden; keine Änderung wurde gespeichert.")
                                  .arg(findColumn, original.toString(), delta.name));
        if (ch.status == RowStatus::Deleted) {
            db.run(QStringLiteral("DELETE FROM %1 WHERE \"%2\" = ?").arg(target.table, findColumn), {original});
            continue;
        }
        QStringList sets;
        QVariantList vals;
        for (int i = 0; i < delta.fields.size(); ++i) {
            if (fieldToColumn[i] < 0 || i == keyField)
                continue;
            sets << u'"' + columns[fieldToColumn[i]] + QStringLiteral("\" = ?");
            vals << value(ch.values, i);
        }
        if (columns.contains(QStringLiteral("TS"))) {
            sets << QStringLiteral("TS = ?");
            vals << NowDb();
        }
        if (sets.isEmpty())
            continue;
        vals << original;
        db.run(QStringLiteral("UPDATE %1 SET %2 WHERE \"%3\" = ?").arg(target.table, sets.join(u','), findColumn), vals);
    }
}

const wire::DeltaTable* Find(const wire::DeltaList& list, const QString& name)
{
    for (const auto& t : list)
        if (t.name.compare(name, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

void CheckOnlyKnown(const wire::DeltaList& list, const QStringList& known)
{
    for (const auto& t : list) {
        bool ok = false;
        for (const QString& k : known)
            ok = ok || t.name.compare(k, Qt::CaseInsensitive) == 0;
        if (!ok)
            throw ServerError(QStringLiteral("Unbekannte Tabelle %1 in den Änderungen.").arg(t.name));
    }
}

void RequireDesigner(Call& c)
{
    if (!c.who.isClerk() || !c.who.has(QStringLiteral("Zugriff_Berichtsdesigner")))
        throw ServerError(QStringLiteral("Keine Berechtigung: Definitionen darf nur ein Sachbearbeiter mit dem Recht "
                                         "Zugriff_Berichtsdesigner ändern."));
}

}  // namespace

void RegisterDefinitionMethods(Registry& r)
{
    r.insert(QStringLiteral("GetDokumentDefinitionen"), [](Call& c) {
        const int modul = c.modul();
        QString where;
        QVariantList params;
        if (modul != -1) {
            where = QStringLiteral(" WHERE Modul_ID IN (?, -1)");
            params << modul;
        }
        auto docs = c.db.queryTable(QStringLiteral("Dokumente"),
                                    QStringLiteral("SELECT * FROM Dokument_Definitionen") + where +
                                        QStringLiteral(" ORDER BY Dokument_Definition_ID"),
                                    params);
        // Folder lists name the server's file area by a placeholder in the stored text.
        if (Field* path = docs->findField(QStringLiteral("Ausgabe_Pfad"))) {
            for (docs->first(); !docs->eof(); docs->next()) {
                const QString resolved = ResolvePlaceholders(path->asString(), c.app);
                if (resolved != path->asString() && !path->isNull()) {
                    docs->edit();
                    path->setValue(resolved);
                    docs->post();
                }
            }
            docs->clearChanges();
            docs->first();
        }
        auto module = c.db.queryTable(QStringLiteral("Module"), QStringLiteral("SELECT ID, Bezeichnung FROM Module ORDER BY ID"));
        auto groups = c.db.queryTable(QStringLiteral("Dokument_Gruppe"),
                                      QStringLiteral("SELECT Dokument_Gruppe_ID, Parent_ID, Bezeichnung, icon FROM Dokument_Gruppen "
                                                     "ORDER BY Dokument_Gruppe_ID"));
        auto mails = c.db.queryTable(QStringLiteral("Emails"),
                                     QStringLiteral("SELECT EMail_Definition_ID, ID, Beschreibung FROM Email_Definitionen "
                                                    "ORDER BY ID"));
        c.resultList({docs.get(), module.get(), groups.get(), mails.get()});
    });

    r.insert(QStringLiteral("UpdateDokumentDefinitionen"), [](Call& c) {
        RequireDesigner(c);
        const auto deltas = wire::DecodeDeltaList(c.arg("ADeltaList"));
        if (!deltas)
            return;
        CheckOnlyKnown(*deltas, {QStringLiteral("Dokumente"), QStringLiteral("Dokument_Gruppe")});
        QHash<qint64, qint64> groupKeys;
        c.db.transaction([&] {
            // Folders first, so that definitions in a new folder get its key.
            if (const auto* g = Find(*deltas, QStringLiteral("Dokument_Gruppe")))
                ApplyDelta(c.db, *g, {QStringLiteral("Dokument_Gruppen"), QStringLiteral("Dokument_Gruppe_ID"), QString(),
                                      &groupKeys, QStringLiteral("Parent_ID"), &groupKeys});
            if (const auto* d = Find(*deltas, QStringLiteral("Dokumente")))
                ApplyDelta(c.db, *d, {QStringLiteral("Dokument_Definitionen"), QStringLiteral("Dokument_Definition_ID"),
                                      QString(), nullptr, QStringLiteral("Dokument_Gruppe_ID"), &groupKeys});
        });
    });

    r.insert(QStringLiteral("GetEmailDefinitionen"), [](Call& c) {
        auto t = c.db.queryTable(QStringLiteral("Emails"),
                                 QStringLiteral("SELECT EMail_Definition_ID, ID, Beschreibung, Empfaenger, Empfaenger_CC, "
                                                "Betreff, Body, TS FROM Email_Definitionen ORDER BY ID"));
        const Rows ph = c.db.query(QStringLiteral("SELECT Name FROM Email_Platzhalter ORDER BY Reihenfolge, Name"));
        QStringList names;
        for (const auto& row : ph.rows)
            names << row[0].toString();
        c.out("pPlaceholders", names.join(u';'));
        c.resultList({t.get()});
    });

    r.insert(QStringLiteral("UpdateEmailDefinitionen"), [](Call& c) {
        RequireDesigner(c);
        const auto deltas = wire::DecodeDeltaList(c.arg("ADeltaList"));
        if (!deltas)
            return;
        CheckOnlyKnown(*deltas, {QStringLiteral("Emails")});
        c.db.transaction([&] {
            if (const auto* e = Find(*deltas, QStringLiteral("Emails")))
                ApplyDelta(c.db, *e, {QStringLiteral("Email_Definitionen"), QStringLiteral("EMail_Definition_ID"),
                                      QStringLiteral("ID"), nullptr, QString(), nullptr});
        });
    });
}

}  // namespace zl24::server
