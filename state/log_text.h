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

// The text on standard error, each of its lines headed by the program's name.
void WriteToStandardError(const std::string &text);

// An error the program goes on after (a log that could not be saved while chips are counted): a
// general memo line, and in an unattended run, where no one reads the window, the same text on
// standard error.
void LogError(const std::string &text);

// Writes the memo's lines as a UTF-8 text file (each line ended by CR LF), handed over in pieces
// as they are written (never copied whole). A log never replaces another: when path is taken (another run ended in the
// same second, into the same folder) the file is named with a number before its extension,
// "NXP_2026_12_08_10_05_03-2.log", "-3", ...; the name is taken in one step, so two programs
// saving at once never share one. Returns the path saved. Throws std::runtime_error ("Cannot
// create file ..." or "Write error on file ...", with the system's reason) on failure; nothing
// is left behind then. A folder sync that fails after the file took its name throws too, naming
// the file as saved ("File ... is complete and in place, but its folder could not be synced.").
std::string SaveMemoToFile(const TUiSink &memo, const std::string &path);

// The k-th name a log saved as path may take: path itself for k 0, else the number k + 1 before
// the extension; empty once the numbers run out.
std::string LogFileCandidate(const std::string &path, int k);
