// Preloaded (LD_PRELOAD) into the program by an end-to-end test: the sync of a regular file never
// returns, as on a disk that stops answering. A folder's sync goes through.
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" int fsync(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        for (;;)
            ::pause();
    return static_cast<int>(::syscall(SYS_fsync, fd));
}
