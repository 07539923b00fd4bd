#include "base/whole_file.h"

#include "base/regular_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace tebrin {

namespace {

constexpr char TempChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t TempSuffixLength = 6;
// Names already taken are passed over; this many in a row means something else is wrong.
constexpr int TempNameAttempts = 100;

struct TSplitPath {
    std::string Folder;   // with its trailing separator; empty for the current folder
    std::string Name;
};

TSplitPath SplitPath(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {"", path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

std::string FolderOf(const TSplitPath &p)
{
    return p.Folder.empty() ? std::string(".") : p.Folder;
}

// The temporary name is the target's up to its last dot (a leading dot does not count), then a
// dot and the random suffix; the stem is cut, at a character boundary, so the whole fits a name.
std::string TempPrefix(const std::string &name)
{
    const size_t dot = name.rfind('.');
    std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
    const size_t room = NAME_MAX - 1 - TempSuffixLength;
    if (stem.size() > room) {
        size_t n = room;
        while (n > 0 && (static_cast<unsigned char>(stem[n]) & 0xC0) == 0x80)
            --n;
        stem.resize(n);
    }
    return stem + ".";
}

std::string RandomSuffix()
{
    // Not the program's own generator: its draws are part of what a project file holds.
    thread_local std::mt19937 gen{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof TempChars - 2);
    std::string s(TempSuffixLength, ' ');
    for (char &c : s)
        c = TempChars[pick(gen)];
    return s;
}

bool IsTempSuffix(std::string_view s)
{
    return s.size() == TempSuffixLength && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
           });
}

TWholeFileResult Failed(TWholeFileResult::TStep step, int code, std::string reason = {})
{
    TWholeFileResult r;
    r.Step = step;
    r.Error = code;
    r.Reason = reason.empty() ? std::string(std::strerror(code)) : std::move(reason);
    return r;
}

int SyncRetrying(int fd)
{
    int r;
    while ((r = ::fsync(fd)) != 0 && errno == EINTR) {
    }
    return r;
}

} // namespace

std::string TWholeFileResult::Message(const std::string &path) const
{
    return (Step == Create ? "Cannot create file \"" : "Write error on file \"") + path + "\". " + Reason;
}

TWholeFileResult SaveWholeFile(const std::string &path, std::span<const uint8_t> bytes)
{
    return SaveWholeFile(path, [bytes](const TWholeFileWrite &write) { write(bytes); });
}

TWholeFileResult SaveWholeFile(const std::string &path, const std::function<void(const TWholeFileWrite &write)> &produce)
{
    using enum TWholeFileResult::TStep;
    const TSplitPath parts = SplitPath(path);
    if (parts.Name.empty() || parts.Name == "." || parts.Name == "..")
        return Failed(Create, EISDIR);
    // A FIFO or device at the name would otherwise be replaced by a plain file, a folder could
    // not be; a link is replaced, never written through.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        const int code = S_ISDIR(st.st_mode) ? EISDIR : NotRegularFileError;
        return Failed(Create, code, OpenErrorText(code));
    }

    const std::string prefix = parts.Folder + TempPrefix(parts.Name);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < TempNameAttempts && fd < 0; ++attempt) {
        temp = prefix + RandomSuffix();
        // Mode 0666: the umask gives the permissions of any new file.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return Failed(Create, errno);

    const auto abandon = [&](TWholeFileResult::TStep step, int code) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temp.c_str());
        return Failed(step, code);
    };
    int writeError = 0;
    const TWholeFileWrite write = [&](std::span<const uint8_t> bytes) {
        const uint8_t *p = bytes.data();
        size_t left = bytes.size();
        while (writeError == 0 && left > 0) {
            const ssize_t n = ::write(fd, p, std::min<size_t>(left, size_t{1} << 30));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                writeError = n < 0 ? errno : EIO;
                break;
            }
            p += n;
            left -= static_cast<size_t>(n);
        }
        return writeError == 0;
    };
    try {
        produce(write);
    } catch (...) {
        abandon(Write, 0);
        throw;
    }
    if (writeError != 0)
        return abandon(Write, writeError);
    if (SyncRetrying(fd) != 0)
        return abandon(Write, errno);
    const int closed = ::close(fd);
    fd = -1;
    // An interrupted close has still released the file, whose bytes are already synced.
    if (closed != 0 && errno != EINTR)
        return abandon(Write, errno);
    if (::rename(temp.c_str(), path.c_str()) != 0)
        return abandon(Create, errno);

    // Without the folder's sync the new name may not survive a power cut. A folder that cannot
    // be opened for reading cannot be synced; a file system that does not sync folders says EINVAL.
    const int dir = ::open(FolderOf(parts).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        const int synced = SyncRetrying(dir);
        const int code = errno;
        ::close(dir);
        if (synced != 0 && code != EINVAL)
            return Failed(Write, code);
    }
    return {};
}

TWholeFileResult SaveWholeFile(const std::string &path, std::string_view text)
{
    return SaveWholeFile(path, std::span(reinterpret_cast<const uint8_t *>(text.data()), text.size()));
}

void RemoveLeftoverTemporaries(const std::string &path)
{
    const TSplitPath parts = SplitPath(path);
    if (parts.Name.empty())
        return;
    const std::string prefix = TempPrefix(parts.Name);
    DIR *d = ::opendir(FolderOf(parts).c_str());
    if (!d)
        return;
    const int dfd = ::dirfd(d);
    while (const dirent *e = ::readdir(d)) {
        const std::string_view name(e->d_name);
        if (name == parts.Name || name.size() != prefix.size() + TempSuffixLength ||
            name.substr(0, prefix.size()) != prefix || !IsTempSuffix(name.substr(prefix.size())))
            continue;
        struct stat st {};
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(dfd, e->d_name, 0);
    }
    ::closedir(d);
}

} // namespace tebrin
