// Values that the operator program and the programmer's firmware share on the link: command
// codes, operation sub-codes, progress-report codes, the download mask bytes and the fixed
// sizes of the payloads. The programmer simulator includes this header as well.
#pragma once

#include <cstdint>

// Commands, byte 0 of a command packet.
enum TCmdCode : uint8_t {
    cmdIdentify = 0x3D,
    cmdConfigBlock = 0x53,      // download start, masked payload
    cmdMainDataBlock = 0x55,    // flash download block
    cmdEepDataBlock = 0x5A,     // EEPROM download block
    cmdOperation = 0x93,        // operation with a TOpSubCode, also read address
    cmdProgBlock = 0x95,
    cmdEepWriteBlock = 0x96,
    cmdReadMainBlock = 0x9B,
    cmdReadEepBlock = 0x9C,
    cmdRestartProtect = 0x86,   // restart after protection
    cmdRestart = 0x8A,          // restart after download
    cmdDataBlock = 0xDA,        // data block at an address (barcode serial numbers)
};

// Sub-codes of cmdOperation, in the low byte of the parameter.
enum TOpSubCode : uint8_t {
    subErase = 3,
    subBlankCheck = 5,
    subReadInfo = 51,
    subReadChipId = 53,
    subProtect = 83,
    subVerify = 85,
    subEepVerify = 86,
    subReadAddr = 121,
};

// Codes of the 8-byte progress reports a programmer sends while it works.
enum TReportCode : uint8_t {
    rptInitInterface = 0x10,
    rptSnNumber = 0x1E,
    rptSnText = 0x1F,
    rptBlankCheck = 0x20,
    rptErase = 0x30,
    rptMainProgram = 0x40,
    rptEepProgram = 0x50,
    rptMainVerify = 0x70,
    rptEepVerify = 0x80,
    rptOptionBytes = 0xA0,
    rptFusOperator = 0xE0,
    rptBleDelete = 0xE2,
    rptFusRunning = 0xE3,
    rptFusWrite = 0xE5,
    rptBleWrite = 0xE6,
    rptFusUpgrade = 0xE8,
    rptBleUpgrade = 0xE9,
    rptFirmwareUpgrade = 0xEA,
    rptUpgradeDone = 0xEF,
    rptCompleted = 0xF0,
    rptCompletedAlt = 0xF1,
};

namespace tebrin {

// The download payload (command 0x53) travels XORed with a 16-bit key: the command's random
// parameter XOR these two bytes (A on even payload offsets with the parameter's low byte, B on
// odd ones with its high byte). The firmware holds the same pair.
constexpr uint8_t DownloadMaskA = 0x6B;
constexpr uint8_t DownloadMaskB = 0xD2;

constexpr uint16_t JobHeaderSize = 64;
constexpr uint16_t ConfigBlockSize = 512;
constexpr uint16_t ConfigPayloadLen = 0x600;        // block + 1024 reserved bytes
constexpr uint16_t ConfigPayloadLenDriver = 0xE00;  // + the 2048-byte flash-driver area
constexpr uint16_t DriverAreaOffset = 1536;         // payload offset of the driver area
constexpr uint16_t DriverAreaSize = 2048;
constexpr uint16_t DataBlockSize = 4096;
constexpr uint8_t ReportMarkerIdentify = 0xFD;      // report marker while a channel is being identified
constexpr uint8_t RestartTag = 0xA8;                // byte 5 of the restart command, after "REST"

} // namespace tebrin
