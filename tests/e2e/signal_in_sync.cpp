// Preloaded (LD_PRELOAD) into the program by an end-to-end test: while the close saves the log,
// the sync of its new file raises the signal named by TEBRIN_TEST_SIGNAL_IN_SYNC, once, as a
// sender that repeats its signal does (timeout signals the program and then its process group;
// Ctrl-C at a terminal may come twice). The signal is the thread's own, so its handler has run
// before the sync goes on. A line on standard error tells the test that it came.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" int fsync(int fd)
{
    static bool raised = false;
    const char *sig = std::getenv("TEBRIN_TEST_SIGNAL_IN_SYNC");
    char link[64];
    char target[4096] = {};
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (!raised && sig && n > 0 && std::strstr(target, "/Log/.NXP_")) {
        raised = true;
        std::fprintf(stderr, "signal_in_sync: signal %s during the log's sync\n", sig);
        std::fflush(stderr);
        ::raise(std::atoi(sig));
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}
