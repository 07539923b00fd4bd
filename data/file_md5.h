// The loaded file's MD5 text kept with its checksums.
#pragma once

#include <string>

namespace tebrin {

// Zeroes Md5Text, asks the digest library for the file's MD5 and leaves it there in upper case,
// zero-terminated. Returns 0, or the system error number of the failing step (Md5Text then
// stays all zeros).
int LoadFileMd5(const std::string &path);

} // namespace tebrin
