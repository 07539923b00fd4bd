/*
 * Loads, saves and reports the flash and EEPROM images held in shared state. ClearImagesForNewLoad
 * is meant to run before ReadObjectFileByExtension, which picks a reader from the upper-cased
 * extension. Text formats go through ReadTwoPasses, which carries the object range and ACC32 sum
 * in Sums across both passes. The checksum and MD5 steps turn results from other modules into log
 * lines and status panels. The save steps write raw ranges of the images, and the layout steps
 * turn byte ranges into hex-view rows.
 */
#include "data/object_load.h"

#include "chips/chip_catalogue.h"
#include "data/file_md5.h"
#include "data/image_checksums.h"
#include "data/object_files.h"
#include "state/defin_zeq.h"
#include "base/format.h"
#include "state/log_text.h"
#include "state/ui_sink.h"

#include <algorithm>
#include <cctype>

namespace tebrin {

namespace {

// Only '/' separates directories, so a path ending in '/' gives an empty name.
std::string FileNameOf(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One text object file in up to two passes: the flash pass, then, when it met EEPROM records,
// the same file with base EepStart into EepImage.
template <typename Reader>
void ReadTwoPasses(const std::string &path, Reader reader)
{
    // The pass starts from the figures already in Sums, so the EEPROM pass widens the same range
    // and adds to the same sum.
    uint32_t lo = static_cast<uint32_t>(Sums.ObjStart), hi = Sums.ObjEnd;
    uint32_t acc = static_cast<uint32_t>(Sums.ObjAcc32);
    // Runs on the throw path too, so the figures of a partly read file reach Sums before the error
    // goes on.
    const auto keep = [&] {
        Sums.ObjStart = static_cast<int32_t>(lo);
        Sums.ObjEnd = hi;
        Sums.ObjAcc32 = static_cast<int32_t>(acc);
    };
    try {
        reader(path, 0, std::span<uint8_t>(FlashImage), lo, hi, acc);
        // EepInFile is cleared and possibly set by the first pass. Base EepStart turns record
        // addresses into EepImage indexes: with EepStart 0x4000, a record at 0x4010 lands at index
        // 0x10.
        if (Sums.EepInFile)
            reader(path, CurChip.EepStart, std::span<uint8_t>(EepImage), lo, hi, acc);
    } catch (...) {
        keep();
        throw;
    }
    keep();
}

} // namespace

void ClearImagesForNewLoad()
{
    const bool zeros = IsPcfFamily(CurChip.ChipFamily) || CurChip.Lpc80Flag || CurChip.Lpc55DriverFlag;
    // FlashImageSize / 16 - 1 is the last row index, so the whole image is filled; a 64-byte image
    // would give lastRow 3.
    FillImageRows(FlashImage, FlashImageSize / 16 - 1, zeros ? 0x00 : 0xFF);
    if (CurChip.ChipFamily == ChipFam::S12Z)
        FlashImage[0x3FFE0F] = 0xFE;   // S12Z flash security byte: unsecured
    FillImageRows(EepImage, EepImageSize / 16 - 1, 0xFF);
}

std::string UpperExtension(const std::string &path)
{
    const std::string name = FileNameOf(path);
    // The dot is searched in the name only, so a dot in a directory never counts. "a.tar.hex"
    // gives ".HEX", and "a." gives ".".
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos)
        return {};
    std::string ext = name.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return ext;
}

bool ReadObjectFileByExtension(const std::string &path, const std::function<void()> &askBinOffset)
{
    Ui().MemoAppend(" ");
    AddLogLine(Format("Load object file of \"%s\".", path));
    FileLoaded = 1;
    LoadedFileName = FileNameOf(path);
    Ui().SetStatusPanel(2, path);
    const std::string ext = UpperExtension(path);
    Sums.ObjEnd = 0;
    Sums.ObjAcc32 = 0;
    try {
        if (ext == ".BIN") {
            if (askBinOffset)
                askBinOffset();
            // An S12Z offset is a chip address (the flash start when the window was not
            // confirmed): its image row is given by the low 22 bits.
            uint32_t offset = static_cast<uint32_t>(Ctrl.BinOffset);
            if (CurChip.ChipFamily == ChipFam::S12Z)
                offset &= FlashAddrMask;
            uint32_t acc = 0;
            // The start is rounded down to a row: an offset of 0x1234 reads from 0x1230. ObjEnd is
            // passed as lastIndex and updated in place.
            ReadBinFile(path, FlashImage, offset & ~0xFu, Sums.ObjEnd, acc);
            Sums.ObjAcc32 = static_cast<int32_t>(acc);
        } else if (ext == ".HEX") {
            ReadTwoPasses(path, ReadHexFile);
        } else if (ext.compare(0, 4, ".S19") == 0 || ext == ".MOT" || ext == ".SREC" || ext == ".SX") {
            ReadTwoPasses(path, ReadSrecFile);
        } else {
            // A refused extension returns false without a throw and leaves the file marked as not
            // loaded.
            FileLoaded = 0;
            AddLogLine("读取文件失败：无效的文件格式!");
            return false;
        }
    } catch (const EInOutError &) {
        // A file that could not be opened or read is not loaded: no operation may run on the
        // cleared images as if it were.
        FileLoaded = 0;
        throw;
    }
    return true;
}

void LogObjectFileReport()
{
    Ui().MemoAppend("");
    AddLogLine(Format("Object File Start Address  = 0x%0.6x.", Sums.ObjStart));
    AddLogLine(Format("Object File End Address    = 0x%0.6x.", Sums.ObjEnd));
    AddLogLine(Format("Object File ACC32 CehckSum = 0x%0.8x.", Sums.ObjAcc32));
    if (CurChip.ChipSelected) {
        Ui().MemoAppend(" ");
        AddLogLine(Format("Chip Start Address = 0x%0.6x.", CurChip.FlashStart));
        AddLogLine(Format("Chip End Address   = 0x%0.6x.", CurChip.FlashEnd));
    }
}

void ComputeAndLogChipChecksums(uint32_t start, uint32_t end)
{
    // CalcChipFigures reports whether actual-data figures exist; only then are their two lines
    // logged.
    const bool actual = CalcChipFigures(start, end);
    Ui().MemoAppend("");
    AddLogLine(Format("Chip ACC CheckSum = 0x%0.4x", Sums.ChipAccSum));
    AddLogLine(Format("Chip CRC CheckSum = 0x%0.4x", Sums.ChipCrcSum));
    if (actual) {
        AddLogLine(Format("Chip Actual Data CRC CheckSum = 0x%0.4x", Sums.ActualCrcSum));
        AddLogLine(Format("Chip Actual Data ACC CheckSum = 0x%0.4x", Sums.ActualAccSum));
    }
    Ui().SetStatusPanel(0, Format("CRCSum: 0x%0.4x", Sums.ChipCrcSum));
    Ui().SetStatusPanel(1, Format("AccSum: 0x%0.4x", Sums.ChipAccSum));
}

void ComputeAndLogEepChecksums()
{
    CalcEepFigures();
    AddLogLine(Format("Chip EEP ACC/CRC CheckSum = 0x%0.4x/0x%0.4x", Sums.EepAccSum, Sums.EepCrcSum));
}

void ComputeAndLogImageChecksum()
{
    CalcImageChecksums();
    Ui().MemoAppend(" ");
    AddLogLine(Format("芯片所有数据ACC32/CRC16校验和 = 0x%0.8x/0x%0.4x", Sums.ImageSum, Sums.ImageCrc));
}

int ComputeAndLogFileMd5(const std::string &path)
{
    const int rc = LoadFileMd5(path);
    if (rc == 0)
        AddLogLine(std::string("Load File MD5 Check is: ") + Md5Text);
    else
        AddLogLine(Format("MD5 Calculate Error : %d. ", rc));
    return rc;
}

void ReadEepDataFile(const std::string &path)
{
    Ui().MemoAppend(Format("Load EEP Data file of \"%s\" at ", path));
    const std::string ext = UpperExtension(path);
    // The range and sum here are not kept in Sums. There is one pass at base 0, only ".S19" and
    // ".MOT" count as S-records, and any other extension, or none, is read as raw.
    uint32_t lo = 0xFFFFFFFF, hi = 0, sum = 0;
    if (ext == ".HEX") {
        ReadHexFile(path, 0, EepImage, lo, hi, sum);
    } else if (ext == ".S19" || ext == ".MOT") {
        ReadSrecFile(path, 0, EepImage, lo, hi, sum);
    } else {
        uint32_t last = 0;
        ReadBinFile(path, EepImage, 0, last, sum);
    }
}

void SaveFlashRangeFile(const std::string &path)
{
    uint32_t start;
    // The count covers the whole chip range, or is zero when ChipRangeEmpty reports no range.
    uint32_t count = ChipRangeEmpty() ? 0 : CurChip.FlashEnd - CurChip.FlashStart + 1;
    if (CurChip.ChipFamily == ChipFam::S12Z) {
        start = (CurChip.FlashStart & FlashAddrMask) & ~0xFu;
    } else {
        // The low 20 bits give the image index: a FlashStart of 0x10023 gives 0x00023, rounded
        // down to 0x00020.
        start = (CurChip.FlashStart & 0xFFFFF) & ~0xFu;
        if (CurChip.Lpc80Flag)
            count = count > 128 ? count - 128 : 0;
    }
    if (count == 0)
        WriteBinFile(path, FlashImage, 1, 0);   // empty file
    else
        WriteBinFile(path, FlashImage, start, start + count - 1);
}

void SaveEepDataFile(const std::string &path)
{
    const uint32_t size = EepSizeBytes(CurChip.EepSize);
    if (size == 0)
        WriteBinFile(path, EepImage, 1, 0);   // no EEPROM: empty file
    else
        WriteBinFile(path, EepImage, 0, size - 1);
}

TFlashViewLayout FlashViewLayout(uint32_t start, uint32_t end)
{
    TFlashViewLayout l;
    // Rows round up: start 0 with end 0x1F gives n = 32 and 2 rows, while end 0x20 gives 33 bytes
    // and 3 rows.
    const uint32_t n = end < start ? 0 : end - start + 1;
    uint32_t rows = n / 16 + (n % 16 ? 1 : 0);
    if (CurChip.Lpc80Flag)
        rows = rows > 8 ? rows - 8 : 0;   // the last 128 bytes of an LPC80x part are not shown
    l.Rows = rows;
    // Only S12Z addresses are masked to 22 bits; other families use the start address as the image
    // index.
    l.FirstImageRow = (CurChip.ChipFamily == ChipFam::S12Z ? (start & FlashAddrMask) : start) / 16;
    l.FirstAddress = start;
    return l;
}

uint32_t EepViewRows()
{
    // Only whole rows are counted: a 40-byte EEPROM gives 2.
    return EepSizeBytes(CurChip.EepSize) / 16;
}

bool EepRowsHoldData(uint32_t firstRow, uint32_t rowCount)
{
    const uint32_t totalRows = EepImageSize / 16;
    if (firstRow >= totalRows)
        return false;
    // The end is clamped to the image: with 4 rows in all, firstRow 2 and rowCount 5 check bytes
    // 32 to 63.
    const uint32_t last = std::min(totalRows, firstRow + rowCount);
    for (uint32_t i = firstRow * 16; i < last * 16; ++i)
        if (EepImage[i] != 0xFF)
            return true;
    return false;
}

} // namespace tebrin
