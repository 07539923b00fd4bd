#include "protocol/log_text.h"

#include "protocol/ui_sink.h"

#include <QDate>
#include <QLocale>
#include <QSaveFile>
#include <QTime>

#include <stdexcept>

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

void SaveLinesToFile(const std::vector<std::string> &lines, const std::string &path)
{
    QSaveFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error("Cannot create file \"" + path + "\". " + f.errorString().toStdString());
    for (const auto &l : lines) {
        f.write(l.data(), static_cast<qint64>(l.size()));
        f.write("\r\n", 2);   // log files end each line with CR LF
    }
    if (!f.commit())
        throw std::runtime_error("Cannot create file \"" + path + "\". " + f.errorString().toStdString());
}
