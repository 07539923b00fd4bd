// Reply handlers of the reads that bring data back from the chip: whole flash and whole EEPROM
// block by block into the images, an address range as a hex dump in the memo, chip ID and
// information memory. Called by the reply dispatch with the reply's status and the channel.
#pragma once

#include <cstdint>

void OnReadMainBlock(uint8_t status, int ch);
void OnReadEepBlock(uint8_t status, int ch);
void DumpReadData(uint8_t status, int ch);
void OnReadIdDone(uint8_t status, int ch);
void OnReadInfoDone(uint8_t status, int ch);

// Status of a data reply that holds fewer bytes than its read takes ("Data packet error").
constexpr uint8_t ShortDataReply = 42;
