#pragma once
// Lock files that several programs, under different accounts, share: an advisory lock of
// the whole open file, which the system releases when its holder ends (by a kill too),
// and the making of such a file so that every account that may write the folder can
// open it.
#include <QByteArray>

#include <functional>

namespace zl24 {

// Locks the whole open file for writing, without waiting: a lock of the open file, which
// every other open of the file sees (in this process too); where the system has none, by
// flock.
enum class LockAttempt {
    Taken,
    Busy,      // another open of the file holds it
    NoLocks,   // the file system knows no locks
};
LockAttempt TryLockFile(int fd);

// Whether another open of the file holds its lock, tested through fd (an open for
// reading does).
bool LockHeldElsewhere(int fd);

// Whether fd is a regular file.
bool IsRegularFile(int fd);

// Whether name (not followed where it is a link) is still the file open as fd: a lock of a
// file its holder removed before letting go holds nothing.
bool IsFileNamed(int fd, const QByteArray& name);

// How MakeLockFile goes about it.
struct LockFileMaking {
    // The file is made as on a file system without files that have no name (tests).
    bool withoutTmpfile = false;
    // Where files without a name cannot be made: called once the file is made under its
    // temporary name, before it gets its mode and name (tests).
    std::function<void()> afterTemporary;
};

// A new lock file name in folder, opened for reading and writing, readable and writable
// for everyone; -1 with errno (EEXIST: the name is taken). The file gets its name only
// once it has its mode, so that a kill never leaves one that another account cannot
// open: unnamed until then (O_TMPFILE), or where the file system cannot do that, under a
// temporary name beside it that locks nothing.
int MakeLockFile(const QByteArray& folder, const QByteArray& name, const LockFileMaking& how = {});

}  // namespace zl24
