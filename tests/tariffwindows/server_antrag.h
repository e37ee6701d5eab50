#pragma once
// What the server holds of a stored application, read back through its own method.
#include "base/ZL24_ClientClasses.h"
#include "base/d_start.h"
#include "base/u_hilfsfunktionen.h"
#include "platform/data/memtable.h"

#include <QString>
#include <QVariant>

namespace zl24::test {

// The field of the application row that GetAntrag delivers for id (invalid when the
// server delivers no row or no such field).
inline QVariant ServerAntragFeld(TZL24_ServerMethodsClient& server, int modul, qint64 id, const QString& feld)
{
    DataSetListPtr list = server.GetAntrag(modul, id);
    MemTable* antrag = list ? list->findTable(QStringLiteral("Antrag")) : nullptr;
    if (!antrag || antrag->isEmpty())
        return QVariant();
    antrag->first();
    const Field* f = antrag->findField(feld);
    return f ? f->value() : QVariant();
}

// Stores the application row of antrag as a new record without benefit or risk rows (as
// an incomplete record comes from elsewhere); its id, 0 when the server refused it.
inline qint64 StoreWithoutRows(TZL24_ServerMethodsClient& server, int modul, const MemTable& antrag, const MemTable& makler)
{
    qint64 id = 0;
    if (!server.SendAntrag(modul, DataSetRecordToJsonPairs(antrag), QList<wire::OrderedObject>{},
                           DataSetRecordToJsonPairs(makler), 1, Tdm_start::GetClientCode(), false, id, 0))
        return 0;
    return id;
}

}  // namespace zl24::test
