// The steps of loading, saving and reporting the data to be programmed that do not need the
// window: image clearing, choice of reader by extension, the checksum and MD5 log lines, the
// raw saves and the layout of the two hex views. The main window adds its dialogs, the family
// steps and the views around them. Memo and status texts go through Ui().
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tebrin {

// "&Load" before the file is read: FlashImage filled with 0x00 (PCF, LPC80x, LPC55xxx driver
// parts) or 0xFF, the S12Z security byte preset unsecured, EepImage filled with 0xFF.
void ClearImagesForNewLoad();

// Upper-cased extension of the file name, from its last '.' (with the dot); empty without one.
std::string UpperExtension(const std::string &path);

// Steps 1 to 4 of loading one object file: memo lines, FileLoaded, LoadedFileName, status panel
// 2, and the reader chosen by the extension (two passes when the file holds EEPROM records).
// askBinOffset runs before a ".BIN" file is read (it sets Ctrl.BinOffset). Returns false when
// the extension was refused. File errors raise tebrin::EInOutError, with FileLoaded cleared.
bool ReadObjectFileByExtension(const std::string &path, const std::function<void()> &askBinOffset);

// The object-file figures and, with a chosen chip, the chip range, into the memo.
void LogObjectFileReport();

// Chip figures over FlashImage[start..end] with their log lines and status panels 0 and 1.
void ComputeAndLogChipChecksums(uint32_t start, uint32_t end);
// EEPROM figures and their log line.
void ComputeAndLogEepChecksums();
// Whole-image figures and their log line.
void ComputeAndLogImageChecksum();

// MD5 of the file into Md5Text and its log line; returns the digest library's result.
int ComputeAndLogFileMd5(const std::string &path);

// An EEPROM data file into EepImage (by extension: Intel HEX, S-record or raw), after its memo
// line. File errors raise tebrin::EInOutError.
void ReadEepDataFile(const std::string &path);

// The chip's flash range of FlashImage, and the EEPROM, as raw image files.
void SaveFlashRangeFile(const std::string &path);
void SaveEepDataFile(const std::string &path);

// Rows of the flash view for a range: the image row shown first, the address of the first row
// and the number of data rows.
struct TFlashViewLayout {
    uint32_t FirstImageRow = 0;
    uint32_t FirstAddress = 0;
    uint32_t Rows = 0;
};
TFlashViewLayout FlashViewLayout(uint32_t start, uint32_t end);

// Data rows of the EEPROM view (the EEPROM size in bytes / 16), and whether any byte of those
// rows (or of rows [firstRow, firstRow + rowCount)) differs from 0xFF.
uint32_t EepViewRows();
bool EepRowsHoldData(uint32_t firstRow, uint32_t rowCount);

} // namespace tebrin
