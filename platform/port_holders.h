// Which terminal devices other processes hold open, as far as /proc lets this account see:
// a plain open() takes no lock, so neither flock nor TIOCEXCL (which root passes anyway) shows
// it; the descriptor links under /proc/<pid>/fd do, for the processes whose links the account
// may read (its own; every one for root), as fuser reads them.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include <sys/types.h>

namespace tebrin::port {

// A process that has a device open: its pid and its command name (empty when unreadable).
struct TPortHolder {
    pid_t Pid = 0;
    std::string Name;
};

// For each device among `wanted` that a process other than `self` has open under procRoot, the
// processes that do, in the order /proc lists them. Unreadable descriptor folders are passed
// over as above, so a device missing here may still be held by a process this account cannot see.
std::map<dev_t, std::vector<TPortHolder>> ProcessesHolding(const std::set<dev_t> &wanted, const std::string &procRoot,
                                                           pid_t self);

} // namespace tebrin::port
