#include "state/ui_sink.h"

namespace {

// Lines are gathered into pieces of about this size before each write: few system calls, and
// no copy of the whole text.
constexpr size_t LogPieceSize = 64 * 1024;

THeadlessUi DefaultSink;
TUiSink *CurrentSink = &DefaultSink;
}

TUiSink &Ui() { return *CurrentSink; }
void SetUiSink(TUiSink *sink) { CurrentSink = sink ? sink : &DefaultSink; }
THeadlessUi &HeadlessUi() { return DefaultSink; }

void TUiSink::WriteMemoBytes(const std::function<bool(std::span<const uint8_t> piece)> &write) const
{
    std::string piece;
    piece.reserve(LogPieceSize);
    bool writing = true;
    const auto flush = [&] {
        writing = write(std::span(reinterpret_cast<const uint8_t *>(piece.data()), piece.size()));
        piece.clear();
    };
    ForEachMemoLine([&](std::string_view line) {
        if (!writing)
            return;
        piece += line;
        piece += "\r\n";   // log files end each line with CR LF
        if (piece.size() >= LogPieceSize)
            flush();
    });
    if (writing && !piece.empty())
        flush();
}
