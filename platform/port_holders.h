// Which terminal devices other processes hold open, as far as /proc lets this account see:
// a plain open() takes no lock, so neither flock nor TIOCEXCL (which root passes anyway) shows
// it; the descriptor links under /proc/<pid>/fd do, for the processes whose links the account
// may read (its own; every one for root), as fuser reads them.
#pragma once

#include <set>
#include <string>

#include <sys/types.h>

namespace tebrin::port {

// The devices among `wanted` (device numbers, st_rdev) that a process other than `self` has
// open under procRoot ("/proc"). Processes whose descriptor folder cannot be read are passed
// over; the scan ends early once every wanted device was seen.
std::set<dev_t> DevicesOpenElsewhere(const std::set<dev_t> &wanted, const std::string &procRoot, pid_t self);

} // namespace tebrin::port
