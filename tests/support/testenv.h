#pragma once
#include <QString>

namespace zl24::test {
// Before the application object: offscreen platform, private runtime folder.
void PrepareEnvironment();
// After it: documents and downloads folders in a fresh temporary folder of this run.
void PrepareFolders();
// The temporary folder of this test program's run.
QString RunDir();
// Folder of shared peers (peers.sh writes their ports there); empty when not started.
QString PeersDir();
// Reads "<PeersDir>/<name>" (a port number or a value), empty when missing.
QString PeerValue(const QString& name);
}  // namespace zl24::test
