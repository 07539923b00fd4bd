// Delphi-style formatting used by every message of the system: "%x" prints upper-case hex,
// "%0.Nx" pads with zeros to at least N digits, "%d" signed and "%u" unsigned decimal, "%s" text.
// Integral arguments of any width are accepted; strings as std::string or const char *.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace tebrin {

struct FormatArg {
    enum Kind { Int, Text } kind;
    long long i = 0;
    std::string s;
    FormatArg(const std::string &v) : kind(Text), s(v) {}
    FormatArg(const char *v) : kind(Text), s(v ? v : "") {}
    template <typename T, typename = std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>>>
    FormatArg(T v) : kind(Int), i(static_cast<long long>(v)) {}
};

std::string FormatV(const char *fmt, const std::vector<FormatArg> &args);

// Raised by the integer conversion of typed numbers; its text is the system's own message.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a typed number: decimal, or hexadecimal after "0x"/"0X", "$" or "x"; leading blanks
// are skipped. Fails with "'<text>' is not a valid integer value".
int32_t StrToInt(const std::string &text);

// The same reading to 64 bits: decimal within the signed 64-bit range, hexadecimal up to 16 digits.
int64_t StrToInt64(const std::string &text);

// The 32-bit unsigned reading of StrToInt (addresses typed as 0x80000000 and above).
uint32_t StrToUInt(const std::string &text);

} // namespace tebrin

template <typename... Args>
std::string Format(const char *fmt, const Args &...args)
{
    return tebrin::FormatV(fmt, std::vector<tebrin::FormatArg>{tebrin::FormatArg(args)...});
}
