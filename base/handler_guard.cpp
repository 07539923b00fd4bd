#include "base/handler_guard.h"

#include <cstdio>

namespace tebrin {

namespace {

THandlerErrorReporter &Reporter()
{
    static THandlerErrorReporter reporter;
    return reporter;
}

} // namespace

void SetHandlerErrorReporter(THandlerErrorReporter reporter)
{
    Reporter() = std::move(reporter);
}

void ReportHandlerError(const std::string &message) noexcept
{
    try {
        if (Reporter()) {
            Reporter()(message);
            return;
        }
    } catch (...) {
        // A reporter that fails itself leaves the message to standard error.
    }
    std::fprintf(stderr, "%s\n", message.c_str());
}

} // namespace tebrin
