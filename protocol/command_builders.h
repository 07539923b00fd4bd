// Builders of every command the operator program sends to a programmer. Each fills the
// channel's PacketBuf (code, parameter, bytes 3-5, payload length N, payload), appends the
// check value over the packet as sent, frames it into the channel's TxFrameBuf and hands the
// frame to the channel's port. They allocate nothing and do not wait for the reply; a channel
// has at most one command in flight. Each returns whether the frame was queued (false when the
// port is not open); a dropped command is covered by the operation's time-out. The builders of
// the commands that carry the LPC55xxx flash driver send nothing, and log why, when this build
// has no driver for the chosen part (the operator's commands refuse before they get here).
#pragma once

#include <cstdint>
#include <functional>

// When set, frames go here instead of to the channel's port (tests and the simulator bench).
using TSendFrameHook = std::function<bool(int ch, const uint8_t *frame, uint16_t len)>;
extern TSendFrameHook SendFrameHook;
// Frames sent on the channel go somewhere: to the hook, else to the channel's open port.
bool ChannelHasPort(int ch);

// 0x3D identify and other payload-less commands: N = 0.
bool SendShortCmd(uint8_t code, uint16_t param, int ch);
// 0x53 download start: configuration block, reserved area and, for LPC55xxx, the driver image,
// masked with the key built from param and the two mask bytes.
bool SendConfigBlock(uint8_t code, uint16_t param, int ch);
// 0x55: 4096 flash image bytes from the 16-byte row holding base, plus blockIndex KB.
bool SendMainDataBlock(uint8_t code, uint16_t blockIndex, uint32_t base, int ch);
// 0x5A: 4096 EEPROM image bytes from the channel's BlockIndex KB.
bool SendEepDataBlock(int ch);
// 0x93 / 0x9B / 0x9C: job header, then for LPC55xxx the driver's sub-block A.
bool SendOpCmd(uint8_t code, uint16_t param, int ch);
// 0x93 with sub-code 121: job header carrying ReadAddr and ReadLen.
bool SendReadAddrCmd(uint8_t code, uint16_t param, int ch);
// 0x95: job header, dataLen (4096) flash image bytes as for 0x55, then for LPC55xxx the driver's
// sub-block B.
bool SendProgBlock(uint8_t code, uint16_t blockIndex, uint32_t base, int ch, uint16_t dataLen = 4096);
// 0x96: job header and 4096 EEPROM image bytes from the channel's BlockIndex KB.
bool SendEepWriteBlock(int ch);
// 0x8A / 0x86 restart: "REST", 0xA8, N = 2 with two zero bytes.
bool SendRestCmd(uint8_t code, int ch);
// 0xDA data block at a target address ("PID"): address, length, two zero bytes, the data.
// len is 1 to 4096; a longer block is not sent.
bool SendDataBlockCmd(const uint8_t *data, uint32_t addr, uint16_t len, int ch);

// The 16-bit key of the download masking for a command parameter.
uint16_t DownloadMaskKey(uint16_t param);
// XORs buf[0..len) with the key: low byte on even offsets, high byte on odd ones. Its own
// inverse, so it also unmasks.
void MaskPayload(uint8_t *buf, uint32_t len, uint16_t key);
