#include "platform/system/lockfile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zl24 {

LockAttempt TryLockFile(int fd)
{
    struct flock f {};
    f.l_type = F_WRLCK;
    f.l_whence = SEEK_SET;
    int r = ::fcntl(fd, F_OFD_SETLK, &f);
    if (r != 0 && errno == EINVAL)   // a system without locks of the open file
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    if (r == 0)
        return LockAttempt::Taken;
    return errno == EAGAIN || errno == EACCES || errno == EWOULDBLOCK || errno == EINTR ? LockAttempt::Busy
                                                                                       : LockAttempt::NoLocks;
}

bool LockHeldElsewhere(int fd)
{
    struct flock f {};
    f.l_type = F_WRLCK;
    f.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_GETLK, &f) == 0)
        return f.l_type != F_UNLCK;
    if (errno != EINVAL)
        return false;
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
        ::flock(fd, LOCK_UN);
        return false;
    }
    return errno == EWOULDBLOCK;
}

bool IsRegularFile(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFileNamed(int fd, const QByteArray& name)
{
    struct stat open {}, named {};
    return ::fstat(fd, &open) == 0 && ::lstat(name.constData(), &named) == 0 && open.st_dev == named.st_dev
           && open.st_ino == named.st_ino;
}

namespace {

// Where the file system has no files without a name: the file is made under a temporary
// name beside the lock file, gets its mode there and only then the lock file's name,
// without replacing a file that another program put there meanwhile. A program killed on
// the way leaves at most the temporary file, which locks nothing.
int MakeBeside(const QByteArray& name, const LockFileMaking& how)
{
    QByteArray temporary = name + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (how.afterTemporary)
        how.afterTemporary();
    (void)::fchmod(fd, 0666);   // fails only where the file system has no modes
    if (::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, name.constData(), RENAME_NOREPLACE) == 0)
        return fd;
    int error = errno;
    // A file system that cannot rename without replacing: a second link, which does not
    // replace either; the temporary name goes then.
    if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP)
        error = ::link(temporary.constData(), name.constData()) == 0 ? 0 : errno;
    ::unlink(temporary.constData());
    if (error == 0)
        return fd;
    ::close(fd);
    if (error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL) {
        // No links either: such a file system has no modes that could keep another account
        // out, so the file is made under its name.
        const int direct = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (direct >= 0)
            (void)::fchmod(direct, 0666);
        return direct;
    }
    errno = error;
    return -1;
}

}  // namespace

int MakeLockFile(const QByteArray& folder, const QByteArray& name, const LockFileMaking& how)
{
    int fd = -1;
    if (how.withoutTmpfile)
        errno = EOPNOTSUPP;
    else
        fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const QByteArray open = "/proc/self/fd/" + QByteArray::number(fd);
        if (::fchmod(fd, 0666) == 0
            && ::linkat(AT_FDCWD, open.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0)
            return fd;
        const int error = errno;
        ::close(fd);
        errno = error;
        if (error != ENOENT && error != EOPNOTSUPP && error != EPERM && error != EXDEV)
            return -1;
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        return -1;
    }
    return MakeBeside(name, how);
}

}  // namespace zl24
