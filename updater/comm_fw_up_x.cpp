/*
 * Builds, sends and checks the packets of a firmware upgrade, all of them through the shared
 * FwPacketBuf and FwRxBuf. SendIdentifyCmd and ParseIdentifyReply come first: only a reply whose
 * printable name starts "Tebrin200Zeq" sets DevMatched and enables the view's commands. Write
 * blocks are then sent one per Tx timer tick, with NextWriteBlock advancing CurAddr until the
 * image end. A verify reply is checked by CheckVerifyResult, which may send the restart command.
 * GetReply turns each received frame into a status code.
 */
#include "updater/comm_fw_up_x.h"

#include "base/format.h"
#include "protocol/command_packets.h"
#include "protocol/packet_check.h"
#include "protocol/protocol_constants.h"
#include "state/defin_zeq.h"
#include "updater/defin_fw_ug.h"
#include "updater/firmware.h"
#include "updater/ftdi2xx_fw_up.h"

#include <algorithm>
#include <cstring>

using tebrin::Get16;

namespace {

constexpr uint8_t WriteBlockByte5 = 0x0F;   // byte 5 of every write-block request
constexpr int NameEnd = 80;           // last byte of the name field
// The last checksum is read as two bytes from offset 26, so the reply must hold at least 28 bytes.
constexpr int VerifyReplyLen = 28;    // up to and including payload offset 19

void StopTimers(TUpgradeView &view)
{
    view.StopTimerTx();
    view.StopTimerRx();
}

} // namespace

namespace tebrin::fw {

TFwKeyBytes FwBlockKeys(int block) { return FwBlockKeyBytes(FwKeyTable, FwKeyCommon, FwKeyEven, FwKeyOdd, block); }

} // namespace tebrin::fw

bool SendIdentifyCmd()
{
    PutPacketHead(FwPacketBuf, cmdIdentify, 0, tebrin::ProtocolByteChosen, 0, 0);
    return SendFrame(FwPacketBuf, SealPacket(FwPacketBuf, 0));
}

// Returns the sealed packet length, or 0 when no packet was built; SendWriteBlockCmd then sends
// nothing. Zero is returned for an address below FwFirstAddr, or for a block that would run past
// FwImageSize.
uint16_t BuildWriteBlockPacket(uint8_t command, uint16_t address, uint8_t blockCount)
{
    using namespace tebrin::fw;
    if (address < FwFirstAddr)
        return 0;
    // Each address stands for two image bytes. For example, FwFirstAddr + 3*FwBlockAddrs gives
    // block 3 and a byte offset of 6*FwBlockAddrs.
    const int offset = (address - FwFirstAddr) * 2;
    if (offset + FwBlockSize > FwImageSize)
        return 0;
    const int block = (address - FwFirstAddr) / FwBlockAddrs;
    PutPacketHead(FwPacketBuf, command, address, uint8_t(block), blockCount, WriteBlockByte5);
    const TFwKeyBytes keys = FwBlockKeys(block);
    // Every payload byte is the image byte XORed with the key byte of this block at the same
    // position.
    for (int k = 0; k < FwBlockSize; ++k)
        FwPacketBuf[tebrin::PktPayload + k] = FwImage[offset + k] ^ FwKeyByteAt(keys, k);
    return SealPacket(FwPacketBuf, FwBlockSize);
}

bool SendWriteBlockCmd(uint8_t command, uint16_t address, uint8_t blockCount)
{
    const uint16_t n = BuildWriteBlockPacket(command, address, blockCount);
    return n != 0 && SendFrame(FwPacketBuf, n);
}

bool SendVerifyCmd(uint8_t command, uint16_t parameter)
{
    PutPacketHead(FwPacketBuf, command, parameter, 0, 0, 0);
    return SendFrame(FwPacketBuf, SealPacket(FwPacketBuf, 0));
}

bool SendResetCmd()
{
    return SendFrame(FwPacketBuf, PutRestartPacket(FwPacketBuf, cmdRestart));
}

// Reads at least leastLength bytes. Returns 15 when nothing arrived, the decoder's non-zero
// status, or 37 for a frame under leastLength or under 10 bytes; otherwise the reply's own status.
uint8_t GetReply(uint16_t leastLength)
{
    uint16_t count = leastLength;
    ReadRx(count, FwRxBuf);
    if (count == 0)
        return 15;
    uint16_t length = 0;
    const uint8_t status = DecodeFrame(FwRxBuf, length, count);
    if (status != 0)
        return status;
    if (length < leastLength || length < 10)
        return 37;
    // When the 16-bit field at offset 6 is 1, byte 8 carries the reply's status.
    if (Get16(FwPacketBuf, 6) == 1)
        return FwPacketBuf[8];
    return 0;
}

void ParseIdentifyReply(TUpgradeView &view, uint8_t nameStart)
{
    DevName.clear();
    // Byte 3 of the signature is not examined.
    if (FwPacketLen < 3 || std::memcmp(FwPacketBuf, tebrin::IdentifySignature, 3) != 0) {
        view.AddInfoLine("> Device Not Matched or No Device!");
        StopTimers(view);
        return;
    }
    // Only bytes the reply holds: what lies beyond it is left from the request or an older reply.
    const int end = std::min<int>(NameEnd, FwPacketLen - 1);
    // The name runs from nameStart+8 and stops at the first byte outside 0x20..0x7F.
    for (int i = nameStart + 8; i <= end; ++i) {
        const uint8_t c = FwPacketBuf[i];
        if (c < 0x20 || c >= 0x80)
            break;
        DevName += char(c);
    }
    if (DevName.size() >= 12 && DevName.compare(0, 12, "Tebrin200Zeq") == 0) {
        view.SetDevLabel(DevName);
        view.AddInfoLine(Format("> Find Device: %s.", DevName.c_str()));
        DevMatched = 1;
        view.SetCommandsEnabled(true);
    } else {
        view.AddInfoLine("> Device Not Matched!");
    }
}

void NextWriteBlock(TUpgradeView &view)
{
    // The sum is cut to 16 bits, so stepping past 0xFFFF gives 0. The CurAddr != 0 test ends the
    // run then, instead of restarting from the bottom.
    CurAddr = uint16_t(CurAddr + tebrin::fw::FwBlockAddrs);
    if (CurAddr < FwEndAddr && CurAddr != 0) {
        view.StartTimerTx();
    } else {
        view.StopTimerTx();
        view.SetProgressPosition(view.ProgressMax());
        view.AddInfoLine("> Operation Success!");
    }
    // Stepped after the position is set to the maximum, in both branches.
    view.StepProgress();
}

void CheckVerifyResult(TUpgradeView &view)
{
    view.SetProgressPosition(view.ProgressMax());
    // A shorter answer would leave the checksums to be read from stale bytes.
    if (FwPacketLen < VerifyReplyLen) {
        view.ShowResult(77);
        StopTimers(view);
        return;
    }
    const uint16_t a = Get16(FwPacketBuf, 8), b = Get16(FwPacketBuf, 10), c = Get16(FwPacketBuf, 24),
                   d = Get16(FwPacketBuf, 26);
    // Success needs both pairs to agree with each other and with the expected values: a and d
    // equal ExpCheckSum2, b and c equal ExpCheckSum1.
    if (d == ExpCheckSum2 && c == ExpCheckSum1 && a == d && b == c) {
        view.ShowResult(0);
        // The placeholder's checksums say nothing of programmer firmware: starting what the
        // device holds is the operator's call then, and no answer is a "No".
        if (!FwSetIsPlaceholder || view.ConfirmPlaceholderRestart())
            SendResetCmd();
    } else {
        view.ShowResult(77);
    }
    StopTimers(view);
}
