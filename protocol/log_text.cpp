/*
 * Produces the time and date texts of the system locale, log file name stamps built from them,
 * memo lines prefixed with the time, and the save of a list of lines as CR LF text. A failed save
 * is thrown as std::runtime_error carrying the save's message.
 */
#include "protocol/log_text.h"

#include "base/whole_file.h"
#include "protocol/ui_sink.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include <stdexcept>

namespace {

QString LongTimeFormat()
{
    // Locales add a time-zone token ("t") to their long format; the log has none.
    QString f = QLocale::system().timeFormat(QLocale::LongFormat);
    // This removes every 't' in the format, including one inside quoted literal text. trimmed()
    // then drops the space left behind.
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

// Each '-', '/' and ':' becomes '_', so a time of "12:30:05" gives "12_30_05". Spaces and dots are
// kept.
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

// Reserves each line's length plus 2 for CR LF. An empty list saves an empty file.
void SaveLinesToFile(const std::vector<std::string> &lines, const std::string &path)
{
    std::string text;
    size_t size = 0;
    for (const auto &l : lines)
        size += l.size() + 2;
    text.reserve(size);
    for (const auto &l : lines) {
        text += l;
        text += "\r\n";   // log files end each line with CR LF
    }
    const tebrin::TWholeFileResult saved = tebrin::SaveWholeFile(path, text);
    if (!saved.Ok())
        throw std::runtime_error(saved.Message(path));
}
