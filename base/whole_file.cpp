#include "base/whole_file.h"

#include "base/regular_file.h"
#include "base/whole_file_calls.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace tebrin {

namespace {

constexpr char TempChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t TempSuffixLength = 6;
// Whose the temporary is; a user names no file "<...>.tebrin-a1B2c3" with a leading dot.
constexpr std::string_view TempTag = ".tebrin-";
// A temporary this old is no live save's: a save writes, syncs and renames within seconds.
constexpr time_t LeftoverSeconds = 60;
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

// The temporary's name is a dot, the target's name, the tag and the random suffix; the target's
// name is cut, at a character boundary, so the whole fits a name.
std::string TempPrefix(const std::string &name)
{
    std::string stem = name;
    const size_t room = NAME_MAX - 1 - TempTag.size() - TempSuffixLength;
    if (stem.size() > room) {
        size_t n = room;
        while (n > 0 && (static_cast<unsigned char>(stem[n]) & 0xC0) == 0x80)
            --n;
        stem.resize(n);
    }
    return "." + stem + std::string(TempTag);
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

bool IsTempName(std::string_view name)
{
    const size_t tail = TempTag.size() + TempSuffixLength;
    return name.size() > 1 + tail && name[0] == '.' &&
           name.substr(name.size() - tail, TempTag.size()) == TempTag &&
           IsTempSuffix(name.substr(name.size() - TempSuffixLength));
}

// Removes the regular files of folder that are temporaries (of the target whose prefix is given,
// or of any) and were last written over a minute ago. Never follows a link.
void RemoveLeftovers(const std::string &folder, std::string_view prefix)
{
    DIR *d = ::opendir(folder.c_str());
    if (!d)
        return;
    const int dfd = ::dirfd(d);
    const time_t now = ::time(nullptr);
    while (const dirent *e = ::readdir(d)) {
        const std::string_view name(e->d_name);
        if (!IsTempName(name))
            continue;
        if (!prefix.empty() && (name.size() != prefix.size() + TempSuffixLength || name.substr(0, prefix.size()) != prefix))
            continue;
        struct stat st {};
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_mtime <= now - LeftoverSeconds)
            ::unlinkat(dfd, e->d_name, 0);
    }
    ::closedir(d);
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
    while ((r = WholeFileCalls().Fsync(fd)) != 0 && errno == EINTR) {
    }
    return r;
}

} // namespace

namespace {

int RenameNoReplace(const char *from, const char *to)
{
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

// Gives the synced file at temp the name to without replacing a file there: -1 with EEXIST when
// the name is taken. A file system without the no-replace rename gets a hard link and the
// temporary's removal, which fail alike on a taken name.
int TakeFreeName(const std::string &temp, const std::string &to)
{
    if (WholeFileCalls().RenameNoReplace(temp.c_str(), to.c_str()) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return -1;
    if (::link(temp.c_str(), to.c_str()) != 0)
        return -1;
    ::unlink(temp.c_str());
    return 0;
}

} // namespace

TWholeFileCalls &WholeFileCalls()
{
    static TWholeFileCalls calls{::fsync, ::rename, RenameNoReplace};
    return calls;
}

std::string TWholeFileResult::Message(const std::string &path) const
{
    switch (Step) {
    case Create: return "Cannot create file \"" + path + "\". " + Reason;
    case FolderSync: return "File \"" + path + "\" is complete and in place, but its folder could not be synced. " + Reason;
    case Write:
    case Done: break;
    }
    return "Write error on file \"" + path + "\". " + Reason;
}

TWholeFileResult SaveWholeFile(const std::string &path, std::span<const uint8_t> bytes)
{
    return SaveWholeFile(path, [bytes](const TWholeFileWrite &write) { write(bytes); });
}

namespace {

// Writes a new file beside target (folder and name of the first target), syncs and closes it,
// then hands its path to commit, which gives it its name: 0, or the errno of a failed commit.
// The new file is private until commit, with the permissions given.
TWholeFileResult SaveBeside(const TSplitPath &parts, bool replacing, mode_t mode,
                            const std::function<void(const TWholeFileWrite &write)> &produce,
                            const std::function<int(const std::string &temp)> &commit)
{
    using enum TWholeFileResult::TStep;
    const std::string prefix = parts.Folder + TempPrefix(parts.Name);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < TempNameAttempts && fd < 0; ++attempt) {
        temp = prefix + RandomSuffix();
        // A new file gets 0666 less the umask; one that replaces a file is private until it
        // has that file's permissions, which the umask must not cut.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, replacing ? 0600 : 0666);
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
    if (replacing && ::fchmod(fd, mode & 0777) != 0)
        return abandon(Create, errno);
    int writeError = 0;
    off_t written = 0;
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
        // The disk starts on each piece while the next is copied, so the sync below has less
        // left to wait for. Only a hint: the sync is what is checked.
        if (writeError == 0 && !bytes.empty()) {
            ::sync_file_range(fd, written, static_cast<off_t>(bytes.size()), SYNC_FILE_RANGE_WRITE);
            written += static_cast<off_t>(bytes.size());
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
    if (const int code = commit(temp); code != 0)
        return abandon(Create, code);
    RemoveLeftovers(FolderOf(parts), TempPrefix(parts.Name));

    // Without the folder's sync the new name may not survive a power cut. A folder that cannot
    // be opened for reading cannot be synced; a file system that does not sync folders says EINVAL.
    const int dir = ::open(FolderOf(parts).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        const int synced = SyncRetrying(dir);
        const int code = errno;
        ::close(dir);
        if (synced != 0 && code != EINVAL)
            return Failed(FolderSync, code);
    }
    return {};
}

bool BadName(const TSplitPath &parts)
{
    return parts.Name.empty() || parts.Name == "." || parts.Name == "..";
}

} // namespace

TWholeFileResult SaveWholeFile(const std::string &path, const std::function<void(const TWholeFileWrite &write)> &produce)
{
    using enum TWholeFileResult::TStep;
    const TSplitPath parts = SplitPath(path);
    if (BadName(parts))
        return Failed(Create, EISDIR);
    // A FIFO or device at the name would otherwise be replaced by a plain file, a folder could
    // not be; a link is replaced, never written through.
    struct stat st {};
    const bool exists = ::lstat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        const int code = S_ISDIR(st.st_mode) ? EISDIR : NotRegularFileError;
        return Failed(Create, code, OpenErrorText(code));
    }
    const bool replacing = exists && S_ISREG(st.st_mode);
    return SaveBeside(parts, replacing, st.st_mode, produce, [&path](const std::string &temp) {
        return WholeFileCalls().Rename(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
    });
}

TWholeFileResult SaveNewWholeFile(const std::function<std::string(int k)> &candidate,
                                  const std::function<void(const TWholeFileWrite &write)> &produce,
                                  std::string &savedPath)
{
    using enum TWholeFileResult::TStep;
    savedPath = candidate(0);
    const TSplitPath parts = SplitPath(savedPath);
    if (BadName(parts))
        return Failed(Create, EISDIR);
    return SaveBeside(parts, false, 0, produce, [&](const std::string &temp) {
        for (int k = 0;; ++k) {
            const std::string name = k == 0 ? savedPath : candidate(k);
            if (name.empty())
                return EEXIST;
            if (TakeFreeName(temp, name) == 0) {
                savedPath = name;
                return 0;
            }
            if (errno != EEXIST)
                return errno;
        }
    });
}

TWholeFileResult SaveWholeFile(const std::string &path, std::string_view text)
{
    return SaveWholeFile(path, std::span(reinterpret_cast<const uint8_t *>(text.data()), text.size()));
}

int FolderTakesFiles(const std::string &folder)
{
    const std::string prefix = (folder.empty() || folder.ends_with('/') ? folder : folder + "/") + TempPrefix("folder-check");
    for (int attempt = 0; attempt < TempNameAttempts; ++attempt) {
        const std::string probe = prefix + RandomSuffix();
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd >= 0) {
            // A byte, not an empty file: a full disk (or a quota) still makes empty files.
            const char byte = 0;
            const int written = static_cast<int>(::write(fd, &byte, 1));
            const int code = written == 1 ? 0 : written < 0 ? errno : ENOSPC;
            ::close(fd);
            ::unlink(probe.c_str());
            return code;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

void RemoveStaleTemporaries(const std::string &folder)
{
    RemoveLeftovers(folder.empty() ? std::string(".") : folder, {});
}

} // namespace tebrin
