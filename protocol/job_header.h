// The two fixed layouts that carry the chosen part, the options, the checksums and the
// serial-number set-up to a programmer: the 64-byte job header that heads every operation
// payload, and the 512-byte configuration block a programmer keeps for stand-alone work.
// Both are written straight into a channel's PacketBuf.
#pragma once

#include <cstdint>
#include <string>

// Job header at a packet offset of the channel's PacketBuf (8 for operation commands, 12
// inside the configuration block). Draws two random values (byte 4, then bytes 6-7).
void PutJobHeader(uint16_t offset, int ch);

// The header of the read-address command: the job header with ReadAddr in bytes 32-35 and
// ReadLen in bytes 36-37 in place of the checksums.
void PutReadAddrHeader(uint16_t offset, int ch);

// The configuration block at payload offset 0 (packet offset 8) of the channel's PacketBuf.
// Writes payload bytes 0 to 511 only; its random draws follow a fixed order.
void BuildConfigBlock(int ch);

// A name field of the given width: the name's bytes, "?" for an empty name, zero bytes after a
// shorter name, a longer one cut to the width.
void PutPaddedStr(const std::string &s, uint16_t offset, uint16_t width, int ch);

// First serial number and step that the configuration block gives the channel.
int32_t ConfigFirstSerial(int ch);
uint16_t ConfigSerialStep();
