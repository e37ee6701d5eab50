#pragma once
// The one binder between a window's forms and its tables.
//
// A form (a Designer form set up on a window or page) names on each bound control the
// source and the field it shows, as dynamic properties: "dataSource" (the name of one
// of the window's sources; without it, the window's default source) and "dataField".
// BindForm walks the form once after setupUi and binds every kit editor (the editors of
// dbwidgets.h, by their field link) and every grid (DbGridView, by its source). It binds
// what it can and returns every problem, each as "<control>: <problem>": a binding on a
// control that is not part of the kit, an unknown source, a field that the source's
// table lacks (checked only when the table has its fields already), a grid with a field.
#include "platform/widgets/dbdatasource.h"

#include <QHash>
#include <QString>
#include <QStringList>

class QWidget;

namespace zl24 {

using FormSources = QHash<QString, DbDataSource*>;

QStringList BindForm(QWidget* form, const FormSources& sources, DbDataSource* defaultSource = nullptr);

}  // namespace zl24
