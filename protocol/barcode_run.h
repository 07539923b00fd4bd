// The programmer's side of a barcode run: the scanned code written as one data block on channel
// 0 (shown as C1) in operation state 85, and the guard that ends a run whose completion report
// never comes.
#pragma once

#include <cstdint>
#include <vector>

// Channel 0 waits in state 85 with a 2 s time-out (the programmer's report 0x10 stops that
// time-out); TimeoutFlag is cleared and the data block is sent. Also arms the run guard.
void StartBarcodeWrite(const std::vector<uint8_t> &data, uint32_t address);

// Once report 0x10 has cleared Busy, only the completion report would end the run; the guard
// ends it after this many milliseconds from the start the way the channel time-out does:
// "Operation Time Out!" on C1, TimeoutFlag, the operation finished as failed.
extern int BarcodeRunLimitMs;
