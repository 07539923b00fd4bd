// Our code called from Qt (a signal's handler, an event override, a serial event) must not let
// an exception unwind through Qt's event delivery, which does not support it. Every such entry
// point runs its code through CallGuarded: an error ends that handler and goes to the reporter,
// which the operator program sets to its default error box; the event loop goes on.
#pragma once

#include <concepts>
#include <exception>
#include <functional>
#include <string>
#include <utility>

namespace tebrin {

using THandlerErrorReporter = std::function<void(const std::string &message)>;

// The reporter of errors that end a handler; without one they are written to standard error.
void SetHandlerErrorReporter(THandlerErrorReporter reporter);
void ReportHandlerError(const std::string &message) noexcept;

template <typename F>
void CallGuarded(F &&f) noexcept
{
    try {
        std::forward<F>(f)();
    } catch (const std::exception &e) {
        ReportHandlerError(e.what());
    } catch (...) {
        ReportHandlerError("Unknown error");
    }
}

// A handler for QObject::connect: calls f with the signal's arguments (as many as f takes)
// through CallGuarded.
template <typename F>
auto Guarded(F f)
{
    return [f = std::move(f)](auto &&...args) -> void
        requires std::invocable<const F &, decltype(args)...>
    {
        CallGuarded([&] { f(std::forward<decltype(args)>(args)...); });
    };
}

} // namespace tebrin
