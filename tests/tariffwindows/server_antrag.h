#pragma once
// What the server holds of a stored application, read back through its own method.
#include "base/ZL24_ClientClasses.h"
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

}  // namespace zl24::test
