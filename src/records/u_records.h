#pragma once
// What the record windows share: their pictures and icons (the Qt resource of this
// library) and the clerk's right to delete and change stored records.
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QVariant>

namespace zl24 {

// An icon or picture of the resource by file name ("ampel_gruen.svg"); null when missing.
QIcon RecordsIcon(const QString& name);
QPixmap RecordsPicture(const QString& name, const QSize& size);

// The processing status of an application as one of three symbols (below 10 an
// application, from 10 an accompanying letter, from 20 issued as a policy).
QIcon AntragStatusIcon(const QVariant& status);
// The contract status as one of four traffic lights (below 10 in progress: yellow,
// below 20 dormant: red, below 30 live: green, from 30 cancelled: black).
QIcon VertragsStatusIcon(const QVariant& status);

// The logged-in clerk's right to delete applications and to change their status and
// locks (Zugriff_AntragLoeschen of the clerk record); false without a clerk.
bool ClerkMayDelete();

}  // namespace zl24
