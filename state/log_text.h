// Date and time texts of log lines and log-file names, and the safe save of the memo.
#pragma once

#include <string>

class TUiSink;

// The system's long time format (without a time-zone suffix) and short date format.
std::string LongTimeText();
std::string ShortDateText();

// "<prefix><date>_<time>" with every '-', '/' and ':' of the date and time turned into '_'
// (the rule of both log-file names).
std::string LogFileStamp(const std::string &prefix);
// The same stamp from given date and time texts.
std::string LogFileStamp(const std::string &prefix, const std::string &date, const std::string &time);

// A general memo line: "> <long time> <text>".
void AddLogLine(const std::string &text);

// Writes the memo's lines as a UTF-8 text file (each line ended by CR LF), read one at a time as
// they are written, replacing a file of the same name only once the new one is complete on disk.
// Throws std::runtime_error ("Cannot create file ..." or "Write error on file ...", with the
// system's reason) on failure; a file of that name then stays as it was.
void SaveMemoToFile(const TUiSink &memo, const std::string &path);
