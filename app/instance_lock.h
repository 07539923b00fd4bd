// One running operator program per program folder. Two instances on one folder would share the
// programmers' ports between them and overwrite each other's "ResDW.Txt", so the first takes an
// exclusive lock on a file in the folder and keeps it until it ends; a second one refuses to start.
#pragma once

#include <string>

// Name of the lock file in the program folder.
extern const char *const InstanceLockName;

enum class TFolderLockState {
    Held,          // this process holds the lock now
    Taken,         // another process holds it
    Unavailable,   // no lock file can be opened there (read-only folder, missing folder, ...)
};

struct TFolderLock {
    TFolderLockState State = TFolderLockState::Unavailable;
    int Fd = -1;     // the held lock's descriptor (Held only)
    int Error = 0;   // errno of the failed open (Unavailable)
};

// Takes the lock of the folder `dir` (with its trailing '/') without waiting. The descriptor
// closes on exec, so programs started from here do not inherit it.
TFolderLock LockFolder(const std::string &dir);

// Run at start, before anything touches the program folder. Takes the program folder's lock and
// keeps it for the life of the process. When another instance holds it, says so (on standard
// error, and in a box unless the run is unattended) and returns false: the program must end
// without touching the folder. A folder that cannot hold the lock file does not stop the program
// (the operator may run from a read-only install); that is said on standard error.
bool HoldProgramFolder();
