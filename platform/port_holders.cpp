#include "platform/port_holders.h"

#include <cstdlib>
#include <fstream>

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

// Calls found(device) for every descriptor in this fd folder that names a wanted device.
template <typename Found>
void ScanFdFolder(int fdDir, const std::set<dev_t> &wanted, Found found)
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
            found(st.st_rdev);
    }
    ::closedir(d);
}

// Walks the process folders under procRoot other than self's; visit(pid, fdDir) owns fdDir and
// returns false to end the walk.
template <typename Visit>
void ForEachProcessFdFolder(const std::string &procRoot, pid_t self, Visit visit)
{
    DIR *proc = ::opendir(procRoot.c_str());
    if (proc == nullptr)
        return;
    while (const dirent *e = ::readdir(proc)) {
        pid_t pid = 0;
        if (!IsPidName(e->d_name, pid) || pid == self)
            continue;
        const std::string fdPath = std::string(e->d_name) + "/fd";
        const int fdDir = ::openat(::dirfd(proc), fdPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fdDir < 0)
            continue;   // another account's process, or one that has just ended
        if (!visit(pid, fdDir))
            break;
    }
    ::closedir(proc);
}

// The command name the kernel keeps for the process (at most 15 characters), or empty.
std::string CommandName(const std::string &procRoot, pid_t pid)
{
    std::ifstream in(procRoot + "/" + std::to_string(pid) + "/comm");
    std::string name;
    if (!std::getline(in, name))
        return {};
    // Bounded and printable: it goes into the log as it is.
    if (name.size() > 64)
        name.resize(64);
    for (char &ch : name)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F)
            ch = '?';
    return name;
}

} // namespace

std::map<dev_t, std::vector<TPortHolder>> ProcessesHolding(const std::set<dev_t> &wanted, const std::string &procRoot,
                                                           pid_t self)
{
    std::map<dev_t, std::vector<TPortHolder>> holders;
    if (wanted.empty())
        return holders;
    ForEachProcessFdFolder(procRoot, self, [&](pid_t pid, int fdDir) {
        std::set<dev_t> inThisProcess;
        ScanFdFolder(fdDir, wanted, [&](dev_t dev) { inThisProcess.insert(dev); });
        for (dev_t dev : inThisProcess)
            holders[dev].push_back({pid, CommandName(procRoot, pid)});
        return true;
    });
    return holders;
}

} // namespace tebrin::port
