#include "state/log_text.h"

#include "base/whole_file.h"
#include "state/ui_sink.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string_view>

namespace {

QString LongTimeFormat()
{
    // Locales add a time-zone token ("t") to their long format; the log has none.
    QString f = QLocale::system().timeFormat(QLocale::LongFormat);
    f.remove(QLatin1Char('t'));
    return f.trimmed();
}

} // namespace

std::string LongTimeText()
{
    return QLocale::system().toString(QTime::currentTime(), LongTimeFormat()).toStdString();
}

std::string ShortDateText()
{
    return QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat).toStdString();
}

std::string LogFileStamp(const std::string &prefix)
{
    return LogFileStamp(prefix, ShortDateText(), LongTimeText());
}

std::string LogFileStamp(const std::string &prefix, const std::string &date, const std::string &time)
{
    std::string stamp = date + "_" + time;
    for (char &c : stamp)
        if (c == '-' || c == '/' || c == ':')
            c = '_';
    return prefix + stamp;
}

void AddLogLine(const std::string &text)
{
    Ui().MemoAppend("> " + LongTimeText() + " " + text);
}

namespace {

// Lines are gathered into pieces of about this size before each write: few system calls, and
// no copy of the whole text.
constexpr size_t LogPieceSize = 64 * 1024;

} // namespace

void SaveMemoToFile(const TUiSink &memo, const std::string &path)
{
    const tebrin::TWholeFileResult saved = tebrin::SaveWholeFile(path, [&](const tebrin::TWholeFileWrite &write) {
        std::string piece;
        piece.reserve(LogPieceSize);
        bool writing = true;
        const auto flush = [&] {
            writing = write(std::span(reinterpret_cast<const uint8_t *>(piece.data()), piece.size()));
            piece.clear();
        };
        memo.ForEachMemoLine([&](std::string_view line) {
            if (!writing)
                return;
            piece += line;
            piece += "\r\n";   // log files end each line with CR LF
            if (piece.size() >= LogPieceSize)
                flush();
        });
        if (writing && !piece.empty())
            flush();
    });
    if (!saved.Ok())
        throw std::runtime_error(saved.Message(path));
}
