// Opening a file chosen by the operator for reading. A FIFO, a device or a directory picked in a
// file dialog must neither block the caller (opening a FIFO waits for a writer, reading a tty
// waits for input) nor be read: such paths are refused before and after the open.
// Header-only and free of the rest of the project, so the digest library can use it too.
#pragma once

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tebrin {

// Error number given for a path that exists but is not a regular file (a directory gives EISDIR).
constexpr int NotRegularFileError = EINVAL;

// Opens path read-only. Returns a blocking descriptor of a regular file, or -1 with errno set:
// the open's own error, EISDIR for a directory, NotRegularFileError for anything else that is
// not a regular file. Nothing is read, and a FIFO or device is never opened in blocking mode.
inline int OpenRegularFileForRead(const char *path)
{
    struct stat st {};
    // Refuse before opening, so no device sees an open (a serial port would toggle its lines).
    if (::stat(path, &st) != 0)
        return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : NotRegularFileError;
        return -1;
    }
    // The path may have been replaced since; O_NONBLOCK keeps even that open from waiting.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &st) != 0) {
        const int code = errno;
        ::close(fd);
        errno = code;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = S_ISDIR(st.st_mode) ? EISDIR : NotRegularFileError;
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

inline int OpenRegularFileForRead(const std::string &path)
{
    return OpenRegularFileForRead(path.c_str());
}

// Something stands at the path that is not a directory. A folder named where a file is expected
// counts as missing, so it gets the missing file's message rather than a failed open.
inline bool FileExists(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Readable text of an error number from the open above.
inline std::string OpenErrorText(int code)
{
    if (code == NotRegularFileError)
        return "Not a regular file";
    return std::strerror(code);
}

} // namespace tebrin
