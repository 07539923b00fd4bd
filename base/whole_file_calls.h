// The system calls through which a whole-file save syncs and renames its new file. Tests put their
// own in place to make a step fail the way no disk does on demand; the program never changes them.
#pragma once

namespace tebrin {

struct TWholeFileCalls {
    int (*Fsync)(int fd);
    int (*Rename)(const char *from, const char *to);
    // A rename that fails with EEXIST when the new name is taken (never replaces a file).
    int (*RenameNoReplace)(const char *from, const char *to);
};

TWholeFileCalls &WholeFileCalls();

} // namespace tebrin
