#pragma once
#include <QString>

#include <sys/resource.h>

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

// While it lives, files that this process (and the processes it starts) writes may not grow
// beyond the given size, as on a disk that fills up part way: a write past it fails with EFBIG
// instead of the signal ending the process. The old limit and signal handler come back after.
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    // False when the limit could not be set (the test cannot show what it means to).
    bool active() const { return m_active; }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_active = false;
};
}  // namespace zl24::test
