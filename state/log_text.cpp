#include "state/log_text.h"

#include "base/whole_file.h"
#include "state/defin_zeq.h"
#include "state/ui_sink.h"

#include <QCoreApplication>
#include <QDate>
#include <QFileInfo>
#include <QLocale>
#include <QTime>

#include <cstdint>
#include <cstdio>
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

void WriteToStandardError(const std::string &text)
{
    // Every line of a text of several headed alike, so a script reading standard error can tell
    // the program's lines by their start.
    const std::string head = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toLocal8Bit().toStdString() + ": ";
    std::string out = head;
    for (size_t at = 0; at < text.size(); ++at) {
        out += text[at];
        if (text[at] == '\n' && at + 1 < text.size())
            out += head;
    }
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
}

void LogError(const std::string &text)
{
    AddLogLine(text);
    if (!UnattendedOff)
        return;
    WriteToStandardError(text);
}

namespace {

// Logs of one name in one folder: far more than runs that end in one second.
constexpr int LogNameNumbers = 1000;

} // namespace

std::string LogFileCandidate(const std::string &path, int k)
{
    if (k == 0)
        return path;
    if (k >= LogNameNumbers)
        return {};
    // The stamp has no '-' (the date's and time's are '_'), so "-2" never reads as part of it.
    const size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        dot = path.size();
    return path.substr(0, dot) + "-" + std::to_string(k + 1) + path.substr(dot);
}

std::string SaveMemoToFile(const TUiSink &memo, const std::string &path)
{
    std::string savedPath;
    const auto candidate = [&path](int k) { return LogFileCandidate(path, k); };
    const tebrin::TWholeFileResult saved = tebrin::SaveNewWholeFile(candidate, [&](const tebrin::TWholeFileWrite &write) {
        memo.WriteMemoBytes(write);
    }, savedPath);
    // The name taken, when the file took one before the failure (its folder's sync).
    if (!saved.Ok())
        throw std::runtime_error(saved.Message(savedPath));
    return savedPath;
}
