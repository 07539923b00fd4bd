// The upgrader's link to one FTDI device: listing the devices by serial number, opening one at
// the programmer's line settings, closing it, sending one framed packet, reading what has arrived
// and taking the first frame out of it. Synchronous, main thread only.
#pragma once

#include <cstdint>
#include <string>

// The window's device list: entries kept in ascending text order, and a shown text.
class TDeviceList {
public:
    virtual ~TDeviceList() = default;
    virtual void Clear() = 0;
    virtual void Add(const std::string &entry) = 0;
    virtual int Count() const = 0;
    virtual std::string Item(int index) const = 0;
    virtual void SetText(const std::string &text) = 0;
};

uint8_t RefreshDeviceList(TDeviceList &list);
void ListFtdiDevices(TDeviceList &list);
void ClosePort();
uint8_t OpenPort(const std::string &serial);
bool SendFrame(const uint8_t *packet, uint16_t n);
// count: the least number of bytes wanted on entry, the number read (or 0) on return.
void ReadRx(uint16_t &count, uint8_t *buffer);
uint8_t DecodeFrame(const uint8_t *buffer, uint16_t &length, int n);
