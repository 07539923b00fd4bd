/*
 * Builds each command into the channel's PacketBuf, seals it with its length and check value,
 * frames it into TxFrameBuf and passes the frame to the hook or the channel's port. Image payloads
 * are copied by KB block index: the flash copy wraps at the image's end, and the EEPROM copy pads
 * with zeros. The builders that carry the LPC55xxx driver check RefuseWithheldDriver first and
 * append the driver's parts. Only the configuration payload is masked, with a key built from the
 * command's parameter.
 */
#include "protocol/command_builders.h"

#include "protocol/command_packets.h"
#include "state/defin_zeq.h"
#include "protocol/job_header.h"
#include "protocol/lpc55_driver_tables.h"
#include "protocol/packet_check.h"
#include "protocol/protocol_constants.h"
#include "serial/comm.h"

#include <cstring>

using namespace tebrin;

// Checked before the channel's port in both SendPacket and ChannelHasPort, so a set hook makes
// every channel count as having a port.
TSendFrameHook SendFrameHook;

namespace {

constexpr uint16_t HeaderAt = PktPayload;                    // job header at payload offset 0
constexpr uint16_t AfterHeader = PktPayload + JobHeaderSize;  // payload offset 64

void PutHead(uint8_t *p, uint8_t code, uint16_t param)
{
    // Bytes 3 to 5 always come from the chosen part, whichever channel sends.
    PutPacketHead(p, code, param, CurChip.ProtocolByte, CurChip.ChipFamily, CurChip.ChipType);
}

// Framing and hand-over of a sealed packet of len bytes.
bool SendPacket(int ch, uint16_t len)
{
    TChannelState &c = Channels[ch];
    // The frame length returned by SlipEncode, not len, is what gets handed on.
    const uint16_t frameLen = SlipEncode(c.PacketBuf, c.TxFrameBuf, len, 5, sizeof c.TxFrameBuf);
    if (SendFrameHook)
        return SendFrameHook(ch, c.TxFrameBuf, frameLen);
    // With no hook and no port, the packet is built but dropped.
    if (!c.ChannelComms)
        return false;
    return c.ChannelComms->SendBlock(c.TxFrameBuf, frameLen);
}

// Check value, framing and hand-over of an N-byte payload packet.
bool Finish(int ch, uint16_t n)
{
    // SealPacket returns n + 10, so a 4096-byte payload gives a 4106-byte packet to frame.
    return SendPacket(ch, SealPacket(Channels[ch].PacketBuf, n));
}

// count flash image bytes of the block at blockIndex KB past the row that holds base. Image
// indexes follow the image's rule (chip address masked to 22 bits), so a block never reads
// outside the image.
void CopyFlashBlock(uint8_t *dst, uint32_t base, uint16_t blockIndex, uint16_t count)
{
    // For example, base 0x1234 with blockIndex 2 gives row 0x1230, plus 0x800, so start is 0x1A30
    // before the mask.
    const uint32_t start = ((base & ~0xFu) + blockIndex * 1024u) & FlashAddrMask;
    // When the block runs past the image's end, the rest is read from the image's start; when it
    // fits, the second copy has length zero.
    const uint32_t first = count < FlashImageSize - start ? count : FlashImageSize - start;
    std::memcpy(dst, FlashImage + start, first);
    std::memcpy(dst + first, FlashImage, count - first);
}

// 4096 EEPROM image bytes from blockIndex KB; bytes past the image's end go as 0.
void CopyEepBlock(uint8_t *dst, uint16_t blockIndex)
{
    const uint32_t start = blockIndex * 1024u;
    // A blockIndex at or past the image's end gives avail 0, so the whole block goes as zeros.
    const uint32_t avail = start < EepImageSize ? EepImageSize - start : 0;
    const uint32_t n = avail < DataBlockSize ? avail : DataBlockSize;
    if (n)
        std::memcpy(dst, EepImage + start, n);
    std::memset(dst + n, 0, DataBlockSize - n);
}

} // namespace

bool ChannelHasPort(int ch)
{
    if (ch < 0 || ch >= tebrin::ChannelCount)
        return false;
    if (SendFrameHook)
        return true;
    const TComm *c = Channels[ch].ChannelComms;
    // A zero handle counts as no port.
    return c && c->CommHandle() != 0;
}

uint16_t DownloadMaskKey(uint16_t param)
{
    // DownloadMaskA forms the key's low byte and DownloadMaskB its high byte; XOR with param makes
    // the key differ per parameter.
    const uint16_t fixed = static_cast<uint16_t>(DownloadMaskA | (DownloadMaskB << 8));
    return static_cast<uint16_t>(param ^ fixed);
}

void MaskPayload(uint8_t *buf, uint32_t len, uint16_t key)
{
    const uint8_t lo = static_cast<uint8_t>(key);
    const uint8_t hi = static_cast<uint8_t>(key >> 8);
    for (uint32_t i = 0; i < len; ++i)
        buf[i] ^= (i & 1) ? hi : lo;
}

bool SendShortCmd(uint8_t code, uint16_t param, int ch)
{
    PutHead(Channels[ch].PacketBuf, code, param);
    return Finish(ch, 0);
}

bool SendConfigBlock(uint8_t code, uint16_t param, int ch)
{
    if (RefuseWithheldDriver())
        return false;
    uint8_t *p = Channels[ch].PacketBuf;
    PutHead(p, code, param);
    BuildConfigBlock(ch);
    // The reserved area goes as zeros rather than whatever the previous packet left there.
    std::memset(p + PktPayload + ConfigBlockSize, 0, ConfigPayloadLen - ConfigBlockSize);
    uint16_t n = ConfigPayloadLen;
    if (CurChip.Lpc55DriverFlag) {
        CopyDriverImage(PktPayload + DriverAreaOffset, ch);
        n = ConfigPayloadLenDriver;
    }
    // Masking comes after the driver image is copied, so those bytes are masked too; the head and
    // the length stay plain.
    MaskPayload(p + PktPayload, n, DownloadMaskKey(param));
    return Finish(ch, n);
}

bool SendMainDataBlock(uint8_t code, uint16_t blockIndex, uint32_t base, int ch)
{
    uint8_t *p = Channels[ch].PacketBuf;
    PutHead(p, code, blockIndex);
    CopyFlashBlock(p + PktPayload, base, blockIndex, DataBlockSize);
    return Finish(ch, DataBlockSize);
}

bool SendEepDataBlock(int ch)
{
    uint8_t *p = Channels[ch].PacketBuf;
    const uint16_t blockIndex = Channels[ch].BlockIndex;
    PutHead(p, cmdEepDataBlock, blockIndex);
    CopyEepBlock(p + PktPayload, blockIndex);
    return Finish(ch, DataBlockSize);
}

bool SendOpCmd(uint8_t code, uint16_t param, int ch)
{
    if (RefuseWithheldDriver())
        return false;
    PutHead(Channels[ch].PacketBuf, code, param);
    PutJobHeader(HeaderAt, ch);
    uint16_t n = JobHeaderSize;
    if (CurChip.Lpc55DriverFlag)
        n = static_cast<uint16_t>(n + CopyDriverBlockA(AfterHeader, ch));
    return Finish(ch, n);
}

bool SendReadAddrCmd(uint8_t code, uint16_t param, int ch)
{
    PutHead(Channels[ch].PacketBuf, code, param);
    PutReadAddrHeader(HeaderAt, ch);
    return Finish(ch, JobHeaderSize);
}

bool SendProgBlock(uint8_t code, uint16_t blockIndex, uint32_t base, int ch, uint16_t dataLen)
{
    if (RefuseWithheldDriver())
        return false;
    if (dataLen > DataBlockSize)
        dataLen = DataBlockSize;
    uint8_t *p = Channels[ch].PacketBuf;
    PutHead(p, code, blockIndex);
    PutJobHeader(HeaderAt, ch);
    CopyFlashBlock(p + AfterHeader, base, blockIndex, dataLen);
    uint16_t n = static_cast<uint16_t>(JobHeaderSize + dataLen);
    if (CurChip.Lpc55DriverFlag)
        n = static_cast<uint16_t>(n + CopyDriverBlockB(PktPayload + n, ch));
    return Finish(ch, n);
}

bool SendEepWriteBlock(int ch)
{
    uint8_t *p = Channels[ch].PacketBuf;
    const uint16_t blockIndex = Channels[ch].BlockIndex;
    PutHead(p, cmdEepWriteBlock, blockIndex);
    PutJobHeader(HeaderAt, ch);
    CopyEepBlock(p + AfterHeader, blockIndex);
    // N is 64 + 4096 = 4160.
    return Finish(ch, JobHeaderSize + DataBlockSize);
}

bool SendRestCmd(uint8_t code, int ch)
{
    return SendPacket(ch, PutRestartPacket(Channels[ch].PacketBuf, code));
}

bool SendDataBlockCmd(const uint8_t *data, uint32_t addr, uint16_t len, int ch)
{
    // A block longer than DataBlockSize is refused; len 0 sends only the eight-byte address
    // header.
    if (len > DataBlockSize)
        return false;
    uint8_t *p = Channels[ch].PacketBuf;
    p[0] = cmdDataBlock;
    p[1] = 'P';
    p[2] = 'I';
    p[3] = 'D';
    p[PktFamily] = CurChip.ChipFamily;
    p[PktType] = CurChip.ChipType;
    Put16(p, PktPayload, static_cast<uint16_t>(addr));
    Put16(p, PktPayload + 2, static_cast<uint16_t>(addr >> 16));
    Put16(p, PktPayload + 4, len);
    Put16(p, PktPayload + 6, 0);
    if (len)
        std::memcpy(p + PktPayload + 8, data, len);
    return Finish(ch, static_cast<uint16_t>(len + 8));
}
