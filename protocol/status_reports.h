// The programmer's two vocabularies: the status byte of a reply (TPrgStatus), turned into a
// channel line on error, and the 8-byte progress reports, which move the channel's gauge, log
// the step and count completed chips.
#pragma once

#include <cstdint>
#include <string>

// Message of a status code; codes without a message of their own give
// "Operation error! Error Code = 0x<code>".
std::string StatusText(uint8_t code);

// Logs the message of an error status on the channel, as a failure of the channel.
void ShowStatus(uint8_t code, int ch);

// Handles the progress report at the start of the channel's PacketBuf. A report whose eight
// bytes do not sum to 0 modulo 256, or whose code is unknown, is dropped silently.
void HandleReport(int ch);
