// Saving a file whole: the bytes go to a new file beside the target, which takes the target's
// name only once every write, the sync and the close have succeeded; the folder is synced after
// the rename so the new name survives a power cut. A failure (a full disk, a file size limit, a
// read-only folder) leaves the target as it was and removes the new file. Plain POSIX, because a
// buffered writer may report success after its final flush failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace tebrin {

struct TWholeFileResult {
    enum TStep : uint8_t {
        Done,     // the file is in place
        Create,   // nothing was written: the target is refused or no file could be made beside it
        Write,    // writing, syncing or closing the new file failed
        FolderSync   // the file is complete and has its name, but the folder's sync failed: a
                     // power cut may still lose the new name (the save is not reported as done)
    };
    TStep Step = Done;
    int Error = 0;        // the system's error number of the failed step
    std::string Reason;   // its text ("No space left on device", "File too large", ...)

    bool Ok() const { return Step == Done; }
    // "Cannot create file "<path>". <reason>", "Write error on file "<path>". <reason>" or
    // "File "<path>" is complete and in place, but its folder could not be synced. <reason>"
    std::string Message(const std::string &path) const;
};

// Writes bytes as the file at path. Refuses a target that exists and is neither a regular file
// nor a symbolic link (a link is replaced, not followed). The file is a new one: a regular file it
// replaces hands on its permission bits (read, write, execute; not its owner, and a hard link to
// it keeps the old bytes); otherwise it gets those of any new file (0666 less the umask). Its
// temporary is hidden and says whose it is: ".<target's name>.tebrin-" and six letters or digits
// ("ResDW.Txt" is written as ".ResDW.Txt.tebrin-a1B2c3"). Once the new file has its name, the
// target's own temporaries beside it that are over a minute old go: saves killed before their
// rename.
TWholeFileResult SaveWholeFile(const std::string &path, std::span<const uint8_t> bytes);
TWholeFileResult SaveWholeFile(const std::string &path, std::string_view text);
// The same with the bytes handed over in pieces, so that a large file needs no copy of itself in
// memory: produce passes each piece, in order, to write, which returns false once a write has
// failed; the pieces after that are ignored and the save reports the failed write. An exception
// from produce removes the new file and passes on.
using TWholeFileWrite = std::function<bool(std::span<const uint8_t> piece)>;
TWholeFileResult SaveWholeFile(const std::string &path, const std::function<void(const TWholeFileWrite &write)> &produce);

// The same for a file that must never replace another (a log: two runs may end in the same
// second): the new file takes the first of the names candidate(0), candidate(1), ... that is free
// at the moment it takes it, in one step, so that two saves (of this program or another) never
// take one name. The names lie in the folder of the first; an empty one ends them, and the save
// then fails as "Cannot create file" with EEXIST. savedPath receives the name taken (the first
// name until one is taken). The file has the permissions of any new file.
TWholeFileResult SaveNewWholeFile(const std::function<std::string(int k)> &candidate,
                                  const std::function<void(const TWholeFileWrite &write)> &produce,
                                  std::string &savedPath);

// Whether a save could make a file in folder now: 0, or the system's error number of making one
// there (EACCES for a folder the account may not write, EROFS, ENOENT, ENOTDIR, ENOSPC for a full
// disk, ...). Makes a hidden file of one byte, named as a save's temporary is, and removes it at
// once; a file already of that name is never touched.
int FolderTakesFiles(const std::string &folder);

// Removes what saves into folder left behind when the program ended between writing and renaming:
// the regular files there named like a temporary of any target whose last write is over a minute
// old. A younger one may be the live save of another program; links and folders stay.
void RemoveStaleTemporaries(const std::string &folder);

} // namespace tebrin
