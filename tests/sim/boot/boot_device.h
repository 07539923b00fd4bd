// A simulated Tebrin200Zeq in its boot firmware, on the master side of a pseudo-terminal: answers
// the upgrader's identify, takes the 18 firmware blocks (checking each packet's check value, its
// header and its payload against the firmware image it is given), answers the verify with its checksums over
// what was written and takes the restart. Fault switches make it silent, answer with a status,
// report another name, cut its verify answer short or cut any answer in the middle.
//
// Its checksums are those of the word-sum rule (FwWordSums, base/firmware_layout.h) over the
// firmware area 0x2000 to 0x67FF, 0xFFFF where nothing was written.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TBootDevice {
public:
    using TClock = std::chrono::steady_clock;

    struct TRequest {
        std::vector<uint8_t> Packet;   // decoded, check value included
        TClock::time_point Received;
        uint8_t Answer = 0;            // status given (0 for an accepted request)
    };

    TBootDevice();
    ~TBootDevice();
    TBootDevice(const TBootDevice &) = delete;
    TBootDevice &operator=(const TBootDevice &) = delete;

    // Opens the pseudo-terminal and starts answering; false when no terminal could be had.
    bool Start();
    void Stop();
    // The terminal the upgrader opens, as "/dev/pts/N".
    std::string Port() const { return FSlavePath; }

    // Settings (any thread, any time).
    void SetName(const std::string &name);
    void SetSilent(bool silent) { FSilent = silent; }
    void SetStatus(uint8_t status) { FStatus = status; }
    void SetShortVerify(bool shortReply) { FShortVerify = shortReply; }
    // Sends only the first n bytes of each answer frame (0: whole frames).
    void SetCutAt(int n) { FCutAt = n; }
    // The image the written blocks must match (36864 bytes; the program's own set's unless set).
    void SetFirmware(const std::vector<uint8_t> &image);

    // What it has seen and done.
    std::vector<TRequest> Requests() const;
    std::vector<TRequest> RequestsOf(uint8_t command) const;
    // Acknowledgement times of the accepted write blocks, in order.
    std::vector<TClock::time_point> BlockAcks() const;
    int RestartCount() const;
    std::vector<uint8_t> Flash() const;
    void ClearLog();

    static uint16_t CheckSum1(const std::vector<uint8_t> &flash);
    static uint16_t CheckSum2(const std::vector<uint8_t> &flash);

private:
    void Run();
    void Handle(const std::vector<uint8_t> &packet);
    void Reply(const std::vector<uint8_t> &packet);
    void ReplyStatus(uint8_t cmd, uint8_t status);
    uint8_t CheckBlock(const std::vector<uint8_t> &p) const;

    int FMaster = -1;
    int FSlaveKeep = -1;   // keeps the terminal alive while the upgrader has it closed
    int FStopFd = -1;
    std::string FSlavePath;
    std::thread FThread;

    std::atomic<bool> FSilent{false};
    std::atomic<uint8_t> FStatus{0};
    std::atomic<bool> FShortVerify{false};
    std::atomic<int> FCutAt{0};

    mutable std::mutex FLock;
    std::string FName = "Tebrin200Zeq-BOOT V3";
    std::array<uint8_t, 4> FSignature{0xA3, 0xA5, 0x53, 0x35};
    std::vector<TRequest> FRequests;
    std::vector<TClock::time_point> FBlockAcks;
    int FRestarts = 0;
    std::vector<uint8_t> FFlash;
    std::vector<uint8_t> FFirmware;
    std::vector<uint8_t> FRxBuf;
};
