#pragma once
#include <QString>

#include <functional>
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

// Runs fn in a child process (a fork of this one) whose address space may grow by at most
// `bytes` beyond what it holds when fn starts, as on a machine whose memory runs out part
// way. Gives fn's result (0 to 249), kChildBadAlloc when a std::bad_alloc escaped fn,
// kChildException for any other exception, and -1 when the child ended otherwise (a
// signal). fn runs in the child only: gtest's checks there are not seen; say by the result.
inline constexpr int kChildBadAlloc = 250;
inline constexpr int kChildException = 251;
int RunWithAddressSpaceLeft(qint64 bytes, const std::function<int()>& fn);
}  // namespace zl24::test
