#include "app/instance_lock.h"

#include "shell/application.h"
#include "shell/message_boxes.h"
#include "state/log_text.h"
#include "base/format.h"

#include <QCoreApplication>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

const char *const InstanceLockName = ".Tebrin200Zeq.lock";

namespace {

// Nothing that could block or be followed elsewhere: a link or a FIFO planted at the name
// must not hold up the start.
constexpr int LockOpenFlags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;

int OpenLockFile(const std::string &path)
{
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | LockOpenFlags, 0644);
    // A read-only folder may still carry a lock file made when it was writable; flock needs
    // no write access.
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        const int err = errno;
        fd = ::open(path.c_str(), O_RDONLY | LockOpenFlags);
        if (fd < 0)
            errno = err;
    }
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

bool UnattendedRun()
{
    const QStringList args = QCoreApplication::arguments();
    return args.size() >= 3 && SelectsUnattendedRun(args[2]);
}

} // namespace

TFolderLock LockFolder(const std::string &dir)
{
    TFolderLock lock;
    const int fd = OpenLockFile(dir + InstanceLockName);
    if (fd < 0) {
        lock.Error = errno;
        return lock;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        lock.State = TFolderLockState::Held;
        lock.Fd = fd;
        return lock;
    }
    lock.Error = errno;
    ::close(fd);
    lock.State = lock.Error == EWOULDBLOCK ? TFolderLockState::Taken : TFolderLockState::Unavailable;
    return lock;
}

bool HoldProgramFolder()
{
    const std::string dir = ProgramFolder();
    // Kept open until the process ends: the lock goes with it.
    const TFolderLock lock = LockFolder(dir);
    switch (lock.State) {
    case TFolderLockState::Held:
        return true;
    case TFolderLockState::Unavailable:
        WriteToStandardError(Format("the program folder %s cannot hold the lock file %s (%s); a second instance on this folder will not be refused.",
                                    dir, InstanceLockName, std::strerror(lock.Error)));
        return true;
    case TFolderLockState::Taken:
        break;
    }
    const std::string text = Format("Tebrin200Zeq is already running with this program folder:\n%s\n"
                                    "Each running Tebrin200Zeq needs its own program folder (TEBRIN_PROGRAM_DIR).",
                                    dir);
    WriteToStandardError(text);
    if (!UnattendedRun())
        ShowMessageBox(text);
    return false;
}
