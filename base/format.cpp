/*
 * Implements the Delphi-style formatting and the integer reading declared in the header. FormatV
 * walks fmt once: it copies plain characters, turns each conversion into a C printf spec and takes
 * the arguments strictly in order. Any mismatch throws std::invalid_argument with one fixed
 * message. ParseInt reads for all three integer conversions, which differ only in the bit width
 * they ask for and in how they cast its two's complement result.
 */
#include "base/format.h"

#include <cctype>
#include <cstdio>

namespace tebrin {

std::string FormatV(const char *fmt, const std::vector<FormatArg> &args)
{
    std::string out;
    size_t next = 0;
    for (const char *p = fmt; *p; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        if (p[1] == '%') {
            out += '%';
            ++p;
            continue;
        }
        // %[-][width][.prec]conv, Delphi's subset. There is no zero flag: a leading 0 is part
        // of the width ("%0.2x" has width 0, "%08x" pads with blanks); zeros come only from
        // the precision.
        std::string conv_spec = "%";
        const char *q = p + 1;
        if (*q == '-')
            conv_spec += *q++;
        while (*q == '0')
            ++q;
        while (std::isdigit(static_cast<unsigned char>(*q)))
            conv_spec += *q++;
        if (*q == '.') {
            conv_spec += *q++;
            while (std::isdigit(static_cast<unsigned char>(*q)))
                conv_spec += *q++;
        }
        const char conv = static_cast<char>(std::tolower(static_cast<unsigned char>(*q)));
        // A conversion cut off by the end of fmt ends the output there, before any argument is
        // taken: "ab%5" gives "ab".
        if (!*q)
            break;
        p = q;
        if (next >= args.size())
            throw std::invalid_argument(std::string("Format '") + fmt + "' invalid or incompatible with argument");
        const FormatArg &a = args[next++];
        char buf[128];
        if (conv == 's') {
            // %s accepts an integer too, as its decimal text. Width and precision then apply to
            // that text, and the precision cuts it: "%.2s" of 123 gives "12".
            const std::string text = a.kind == FormatArg::Text ? a.s : std::to_string(a.i);
            std::string s2 = conv_spec + "s";
            // Measures first, then prints into a string of that size, so text of any length fits
            // where buf would not.
            const int n = std::snprintf(nullptr, 0, s2.c_str(), text.c_str());
            std::string tmp(static_cast<size_t>(n) + 1, '\0');
            std::snprintf(tmp.data(), tmp.size(), s2.c_str(), text.c_str());
            tmp.resize(static_cast<size_t>(n));
            out += tmp;
            continue;
        }
        if (a.kind != FormatArg::Int)
            throw std::invalid_argument(std::string("Format '") + fmt + "' invalid or incompatible with argument");
        switch (conv) {
        case 'd':
            std::snprintf(buf, sizeof buf, (conv_spec + "lld").c_str(), a.i);
            break;
        case 'u':
            // Delphi's %u reads the 32-bit value as unsigned.
            std::snprintf(buf, sizeof buf, (conv_spec + "llu").c_str(),
                          static_cast<unsigned long long>(static_cast<uint32_t>(a.i)));
            break;
        case 'x':
            // 32-bit arguments print as 32-bit (a negative -1 is FFFFFFFF), wider ones in full.
            std::snprintf(buf, sizeof buf, (conv_spec + "llX").c_str(),
                          (a.i >= INT32_MIN && a.i <= static_cast<long long>(UINT32_MAX))
                              ? static_cast<unsigned long long>(static_cast<uint32_t>(a.i))
                              : static_cast<unsigned long long>(a.i));
            break;
        case 'c':
            // %c takes the low byte of the value, and its width and precision are ignored.
            buf[0] = static_cast<char>(a.i);
            buf[1] = 0;
            break;
        default:
            throw std::invalid_argument(std::string("Format '") + fmt + "' invalid or incompatible with argument");
        }
        out += buf;
    }
    return out;
}

namespace {

// Reads a typed number of at most `bits` bits (32 or 64); value holds its two's complement.
bool ParseInt(const std::string &text, unsigned bits, uint64_t &value)
{
    const uint64_t limit = bits >= 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1;
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool neg = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        neg = text[i] == '-';
        ++i;
    }
    unsigned base = 10;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Nothing left after the sign and the prefix fails, so "", "-" and "0x" are not numbers.
    if (i >= text.size())
        return false;
    uint64_t v = 0;
    for (; i < text.size(); ++i) {
        const int c = std::tolower(static_cast<unsigned char>(text[i]));
        unsigned d;
        if (c >= '0' && c <= '9')
            d = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = static_cast<unsigned>(c - 'a' + 10);
        else
            return false;
        // Refuses a digit that would push v past limit, and tests before the multiply so nothing
        // wraps. With 32 bits, "4294967296" fails at its last digit, since v = 429496729 exceeds
        // (4294967295 - 6) / 10 = 429496728.
        if (v > (limit - d) / base)
            return false;
        v = v * base + d;
    }
    // Decimal keeps to the signed range; hexadecimal may fill all the bits.
    const uint64_t maxPositive = limit >> 1;
    // With 32 bits, "-2147483648" passes as 2147483648, one above maxPositive, while "2147483648"
    // fails. "0xFFFFFFFF" passes because it is hexadecimal.
    if (base == 10 && v > (neg ? maxPositive + 1 : maxPositive))
        return false;
    // 0 - v wraps in 64 bits, so "-1" gives all ones and the callers cut it to their width.
    value = neg ? 0 - v : v;
    return true;
}

[[noreturn]] void ThrowNotAnInteger(const std::string &text)
{
    throw EConvertError("'" + text + "' is not a valid integer value");
}

} // namespace

int32_t StrToInt(const std::string &text)
{
    uint64_t v = 0;
    if (!ParseInt(text, 32, v))
        ThrowNotAnInteger(text);
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

int64_t StrToInt64(const std::string &text)
{
    uint64_t v = 0;
    if (!ParseInt(text, 64, v))
        ThrowNotAnInteger(text);
    return static_cast<int64_t>(v);
}

uint32_t StrToUInt(const std::string &text)
{
    // The same reading, reinterpreted: "0x80000000" gives 2147483648 and "-1" gives 4294967295.
    return static_cast<uint32_t>(StrToInt(text));
}

} // namespace tebrin
