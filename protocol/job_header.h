// The two fixed layouts that carry the chosen part, the options, the checksums and the
// serial-number set-up to a programmer: the 64-byte job header that heads every operation
// payload, and the 512-byte configuration block a programmer keeps for stand-alone work.
// Both are written straight into a channel's PacketBuf.
#pragma once

#include <cstdint>
#include <string>

// One field of the job header or of the configuration block: its offset (from the header's or
// the block's first byte), its width (1, 2 or 4 bytes, little-endian), the value the writer puts
// there (drawn afresh for the random fields; the channel matters to the first serial number
// only) and, for a field a project brings back, where it is restored (null: written only).
struct TBlockField {
    uint16_t Offset;
    uint8_t Width;
    uint32_t (*Value)(int ch);
    void (*Restore)(uint32_t v);
};

// The restored fields of a stored job header, or of a stored configuration block's serial-number
// set-up and count control, back into the shared state.
void RestoreJobHeader(const uint8_t *header);
void RestoreConfigSerialFields(const uint8_t *block);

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
