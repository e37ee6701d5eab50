#pragma once
// The day tokens of the demo data, resolved against today: "{HEUTE}" and "{HEUTE+N}" /
// "{HEUTE-N}" as yyyy-MM-dd (the server's CSV files), "{HEUTE_DE...}" as the same day in
// German text (dd.MM.yyyy, as the program's records hold dates), and "{MONATSERSTER+N}" /
// "{MONATSERSTER-N}" as the first day of the N-th month from this one (dd.MM.yyyy).
#include <QString>

namespace zl24::server {

QString ResolveDemoDays(const QString& text);

}  // namespace zl24::server
