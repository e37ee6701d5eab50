#pragma once
// The tariff windows' entries to the record windows: the application search over the
// server's lists or over rows the window holds, and the picture viewer.
namespace zl24 {

// Installs the search and the picture viewer as the common tariff window's hooks.
void InstallModulRecordHooks();

}  // namespace zl24
