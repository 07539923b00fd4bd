// The process's own memory figures, as the kernel counts them, for the benchmarks that report
// what a run holds rather than what it allocates.
#pragma once

#include <fstream>
#include <string>

// A field of /proc/self/status in KB (VmRSS, VmHWM), or -1 when it is missing.
inline long StatusKb(const char *field)
{
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == std::string(field) + ":") {
            long value = -1;
            in >> value;
            return value;
        }
        in.ignore(1 << 12, '\n');
    }
    return -1;
}

// Starts VmHWM again from the resident size now, so that a peak of one step can be read.
inline bool ResetHighWaterMark()
{
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return static_cast<bool>(out);
}
