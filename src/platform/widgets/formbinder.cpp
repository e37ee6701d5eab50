/*
 * Connects the widgets of a form to data sources by the names in their dynamic properties. Each
 * widget below the form goes through the same steps: read the two names, resolve the source, then
 * bind as a grid or through the field link of an editor. A failed step adds a line to the problem
 * list and the walk goes on with the next widget.
 */
#include "platform/widgets/formbinder.h"

#include "platform/widgets/dbgrid.h"

#include <QWidget>

namespace zl24 {

QStringList BindForm(QWidget* form, const FormSources& sources, DbDataSource* defaultSource)
{
    QStringList problems;
    if (!form)
        return problems;
    for (QWidget* w : form->findChildren<QWidget*>()) {
        const QVariant fieldProp = w->property("dataField");
        const QVariant sourceProp = w->property("dataSource");
        const QString field = fieldProp.toString();
        const QString sourceName = sourceProp.toString();
        // A property that was not set reads as an empty string, so ordinary labels and layout
        // containers drop out here without a problem.
        if (field.isEmpty() && sourceName.isEmpty())
            continue;
        const QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
        auto problem = [&](const QString& text) { problems << name + QStringLiteral(": ") + text; };

        DbDataSource* source = defaultSource;
        if (!sourceName.isEmpty()) {
            // A name that is not in the hash yields null. It does not fall back to the default
            // source, which serves just widgets that name none.
            source = sources.value(sourceName);
            if (!source) {
                problem(QStringLiteral("unbekannte Datenquelle '%1'").arg(sourceName));
                continue;
            }
        }
        if (!source) {
            problem(QStringLiteral("keine Datenquelle"));
            continue;
        }
        if (auto* grid = qobject_cast<DbGridView*>(w)) {
            if (!field.isEmpty())
                problem(QStringLiteral("ein Gitter zeigt kein einzelnes Feld ('%1')").arg(field));
            // The grid is bound even when a field was reported for it.
            grid->setDataSource(source);
            continue;
        }
        // The search stops at direct children; otherwise a container with properties of its own
        // would pick up the link of an editor nested inside it.
        auto* link = w->findChild<DbFieldLink*>(QString(), Qt::FindDirectChildrenOnly);
        if (!link) {
            problem(QStringLiteral("kein datengebundenes Steuerelement"));
            continue;
        }
        if (field.isEmpty()) {
            problem(QStringLiteral("kein Feld angegeben"));
            continue;
        }
        const MemTable* table = source->table();
        // A missing field is reported but still bound below. A table without fields yet cannot be
        // checked, so nothing is reported for it.
        if (table && table->fieldCount() > 0 && !table->findField(field))
            problem(QStringLiteral("Feld '%1' fehlt in '%2'").arg(field, table->name()));
        link->setFieldName(field);
        link->setDataSource(source);
    }
    return problems;
}

}  // namespace zl24
