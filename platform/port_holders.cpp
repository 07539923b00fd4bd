#include "platform/port_holders.h"

#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tebrin::port {

namespace {

// A process folder is named by its pid alone.
bool IsPidName(const char *name, pid_t &pid)
{
    if (*name < '1' || *name > '9')
        return false;
    char *end = nullptr;
    const long v = std::strtol(name, &end, 10);
    if (*end != '\0' || v <= 0)
        return false;
    pid = static_cast<pid_t>(v);
    return true;
}

// Adds the wanted devices that the descriptors in this fd folder name.
void ScanFdFolder(int fdDir, const std::set<dev_t> &wanted, std::set<dev_t> &seen)
{
    DIR *d = ::fdopendir(fdDir);
    if (d == nullptr) {
        ::close(fdDir);
        return;
    }
    while (const dirent *e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        // The link leads to the open file itself, whatever name it was opened by.
        struct stat st {};
        if (::fstatat(::dirfd(d), e->d_name, &st, 0) != 0 || !S_ISCHR(st.st_mode))
            continue;
        if (wanted.count(st.st_rdev) != 0)
            seen.insert(st.st_rdev);
    }
    ::closedir(d);
}

} // namespace

std::set<dev_t> DevicesOpenElsewhere(const std::set<dev_t> &wanted, const std::string &procRoot, pid_t self)
{
    std::set<dev_t> seen;
    if (wanted.empty())
        return seen;
    DIR *proc = ::opendir(procRoot.c_str());
    if (proc == nullptr)
        return seen;
    while (const dirent *e = ::readdir(proc)) {
        pid_t pid = 0;
        if (!IsPidName(e->d_name, pid) || pid == self)
            continue;
        const std::string fdPath = std::string(e->d_name) + "/fd";
        const int fdDir = ::openat(::dirfd(proc), fdPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fdDir < 0)
            continue;   // another account's process, or one that has just ended
        ScanFdFolder(fdDir, wanted, seen);
        if (seen.size() == wanted.size())
            break;
    }
    ::closedir(proc);
    return seen;
}

} // namespace tebrin::port
