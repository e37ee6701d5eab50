/*
 * Loads the record windows' icons and pictures from the compiled-in resource, maps status numbers
 * to icons and reads the clerk's delete right. Both loaders register the resource first, so
 * callers need no set-up.
 */
#include "records/u_records.h"

#include "base/d_start.h"
#include "shell/u_start.h"

#include <QHash>
#include <QImageReader>

// The resource of a static library is registered by name from the library itself.
static void RegisterRecordsResources()
{
    // The static runs the registration once. The function stands outside the namespace because
    // Q_INIT_RESOURCE cannot be used inside one.
    static const bool once = [] {
        Q_INIT_RESOURCE(records);
        return true;
    }();
    Q_UNUSED(once);
}

namespace zl24 {

QIcon RecordsIcon(const QString& name)
{
    RegisterRecordsResources();
    static QHash<QString, QIcon> cache;
    auto it = cache.find(name);
    if (it == cache.end())
        it = cache.insert(name, QIcon(QStringLiteral(":/records/images/") + name));
    return *it;
}

QPixmap RecordsPicture(const QString& name, const QSize& size)
{
    RegisterRecordsResources();
    QImageReader reader(QStringLiteral(":/records/images/") + name);
    // Set before read(), so an SVG is rendered at the target size instead of being scaled
    // afterwards.
    reader.setScaledSize(size);
    return QPixmap::fromImage(reader.read());
}

QIcon AntragStatusIcon(const QVariant& status)
{
    // A missing status would convert to 0 and show the symbol for an open application, so it gets
    // no icon.
    if (!status.isValid() || status.isNull())
        return QIcon();
    const qint64 s = status.toLongLong();
    return RecordsIcon(s < 10 ? QStringLiteral("antrag_offen.svg")
                       : s < 20 ? QStringLiteral("antrag_begleitschein.svg")
                                : QStringLiteral("antrag_policiert.svg"));
}

QIcon VertragsStatusIcon(const QVariant& status)
{
    if (!status.isValid() || status.isNull())
        return QIcon();
    const qint64 s = status.toLongLong();
    return RecordsIcon(s < 10   ? QStringLiteral("ampel_gelb.svg")
                       : s < 20 ? QStringLiteral("ampel_rot.svg")
                       : s < 30 ? QStringLiteral("ampel_gruen.svg")
                                : QStringLiteral("ampel_schwarz.svg"));
}

bool ClerkMayDelete()
{
    return FieldFlag(dm_start ? &dm_start->Sachbearbeiter : nullptr, "Zugriff_AntragLoeschen");
}

}  // namespace zl24
