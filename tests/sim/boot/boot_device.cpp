/*
 * Simulates the boot device on a pseudo-terminal. Start opens the terminal pair, makes it raw and
 * starts a thread in Run, which reads the master side, cuts the bytes into delimited frames and
 * hands each one to Handle. Handle checks the CRC and the command, records the request under FLock
 * and answers through Reply or ReplyStatus. Blocks are compared against FFirmware before they are
 * copied into FFlash, which starts erased to 0xFF, and verify answers with the word sums of
 * FFlash. The accessors lock FLock and return vectors by value, so the test thread can read them
 * while the device thread writes.
 */
#include "boot_device.h"

#include "base/firmware_layout.h"
#include "protocol/packet_check.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

extern const uint8_t FwPlainImage[tebrin::fw::FwImageSize];

namespace {

using namespace tebrin::fw;

uint16_t Get16(const std::vector<uint8_t> &p, size_t at) { return uint16_t(p[at] | p[at + 1] << 8); }

void Put16(std::vector<uint8_t> &p, size_t at, uint16_t v)
{
    p[at] = uint8_t(v);
    p[at + 1] = uint8_t(v >> 8);
}

} // namespace

// FFlash starts erased to 0xFF, so a verify before any upgrade reports the checksums of an empty
// area; FFirmware is what incoming blocks must equal.
TBootDevice::TBootDevice() : FFlash(FwImageSize, 0xFF), FFirmware(FwPlainImage, FwPlainImage + FwImageSize) {}

void TBootDevice::SetFirmware(const std::vector<uint8_t> &image)
{
    std::lock_guard<std::mutex> g(FLock);
    FFirmware = image;
    // A shorter image is padded with 0xFF and a longer one is cut to FwImageSize.
    FFirmware.resize(FwImageSize, 0xFF);
}

TBootDevice::~TBootDevice() { Stop(); }

bool TBootDevice::Start()
{
    FMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (FMaster < 0 || ::grantpt(FMaster) != 0 || ::unlockpt(FMaster) != 0) {
        Stop();
        return false;
    }
    char name[128] = {};
    if (::ptsname_r(FMaster, name, sizeof name) != 0) {
        Stop();
        return false;
    }
    FSlavePath = name;
    // The device keeps a slave descriptor of its own, so the pair stays open however often the
    // upgrader opens and closes the port.
    FSlaveKeep = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    if (FSlaveKeep < 0 || ::tcgetattr(FMaster, &t) != 0) {
        Stop();
        return false;
    }
    ::cfmakeraw(&t);
    ::tcsetattr(FMaster, TCSANOW, &t);
    // The upgrader sets its side raw on opening; until then nothing must be echoed.
    ::tcsetattr(FSlaveKeep, TCSANOW, &t);
    // Stop writes to this eventfd to wake the blocking poll in Run.
    FStopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (FStopFd < 0) {
        Stop();
        return false;
    }
    FThread = std::thread([this] { Run(); });
    return true;
}

// Can be called twice or after a failed Start, since each descriptor is set to -1 once closed; the
// thread is joined before the descriptors close, so Run never polls a closed one.
void TBootDevice::Stop()
{
    if (FThread.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(FStopFd, &one, sizeof one);
        FThread.join();
    }
    for (int *fd : {&FStopFd, &FSlaveKeep, &FMaster}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void TBootDevice::SetName(const std::string &name)
{
    std::lock_guard<std::mutex> g(FLock);
    FName = name;
}

std::vector<TBootDevice::TRequest> TBootDevice::Requests() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FRequests;
}

std::vector<TBootDevice::TRequest> TBootDevice::RequestsOf(uint8_t command) const
{
    std::vector<TRequest> out;
    for (const TRequest &r : Requests())
        if (!r.Packet.empty() && r.Packet[0] == command)
            out.push_back(r);
    return out;
}

std::vector<TBootDevice::TClock::time_point> TBootDevice::BlockAcks() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FBlockAcks;
}

int TBootDevice::RestartCount() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FRestarts;
}

std::vector<uint8_t> TBootDevice::Flash() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FFlash;
}

void TBootDevice::ClearLog()
{
    std::lock_guard<std::mutex> g(FLock);
    FRequests.clear();
    FBlockAcks.clear();
}

uint16_t TBootDevice::CheckSum1(const std::vector<uint8_t> &flash) { return FwWordSums(flash).CheckSum1; }

uint16_t TBootDevice::CheckSum2(const std::vector<uint8_t> &flash) { return FwWordSums(flash).CheckSum2; }

void TBootDevice::Run()
{
    uint8_t chunk[4096];
    for (;;) {
        pollfd p[2] = {{FMaster, POLLIN, 0}, {FStopFd, POLLIN, 0}};
        // Waits without a timeout: only input or the stop event wakes it, EINTR is retried and any
        // other error ends the thread.
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // The stop event is checked before the data, so input still pending at Stop is dropped.
        if (p[1].revents & POLLIN)
            return;
        if (!(p[0].revents & POLLIN))
            continue;
        const ssize_t n = ::read(FMaster, chunk, sizeof chunk);
        if (n <= 0)
            continue;
        FRxBuf.insert(FRxBuf.end(), chunk, chunk + n);
        // Take out every complete frame; bytes outside delimiters (the 0xFF trailer) are skipped.
        for (;;) {
            auto open = std::find(FRxBuf.begin(), FRxBuf.end(), tebrin::SlipEnd);
            // With no delimiter at all, nothing in the buffer can start a frame, so it is all
            // thrown away (for example the 0xFF trailer alone).
            if (open == FRxBuf.end()) {
                FRxBuf.clear();
                break;
            }
            auto close = std::find(open + 1, FRxBuf.end(), tebrin::SlipEnd);
            if (close == FRxBuf.end()) {
                // An unclosed frame is kept from its opening delimiter on and finished by a later
                // read.
                FRxBuf.erase(FRxBuf.begin(), open);
                break;
            }
            std::vector<uint8_t> packet;
            bool bad = false;
            for (auto it = open + 1; it != close; ++it) {
                // An escape that is the frame's last byte is kept as it is; an escape followed by
                // an unknown byte marks the frame bad.
                if (*it == tebrin::SlipEsc && it + 1 != close) {
                    ++it;
                    if (*it == tebrin::SlipEscEnd)
                        packet.push_back(tebrin::SlipEnd);
                    else if (*it == tebrin::SlipEscEsc)
                        packet.push_back(tebrin::SlipEsc);
                    else
                        bad = true;
                } else {
                    packet.push_back(*it);
                }
            }
            // A doubled delimiter leaves an empty frame: the closing one opens the next.
            FRxBuf.erase(FRxBuf.begin(), packet.empty() && !bad ? close : close + 1);
            // A bad frame is removed with both delimiters and gets no answer.
            if (!packet.empty() && !bad)
                Handle(packet);
        }
    }
}

void TBootDevice::Reply(const std::vector<uint8_t> &packet)
{
    if (FSilent)
        return;
    // Worst case is every byte escaped plus two delimiters; the frame is then cut to the length
    // SlipEncode returns.
    std::vector<uint8_t> frame(2 * packet.size() + 2);
    const uint16_t n = SlipEncode(packet.data(), frame.data(), uint16_t(packet.size()), 0);
    frame.resize(n);
    const int cut = FCutAt;
    // FCutAt truncates the encoded frame: 34 keeps the opening delimiter and the first 33 bytes.
    if (cut > 0 && cut < int(frame.size()))
        frame.resize(size_t(cut));
    size_t done = 0;
    while (done < frame.size()) {
        const ssize_t w = ::write(FMaster, frame.data() + done, frame.size() - done);
        if (w > 0)
            done += size_t(w);
        else if (w < 0 && errno != EINTR && errno != EAGAIN)
            return;
    }
}

void TBootDevice::ReplyStatus(uint8_t cmd, uint8_t status)
{
    // Status answer: the command at 0, payload length 1 at 6, the status at 8, and the CRC of
    // bytes 0 through 8 at 9 and 10.
    std::vector<uint8_t> p(11, 0);
    p[0] = cmd;
    p[6] = 1;
    p[8] = status;
    Put16(p, 9, PacketCrc16(p.data(), 0, 8));
    Reply(p);
}

// Returns 0 for a good block; otherwise 43 for a wrong length, 73 for an address outside the range
// or off a block boundary, 71 for a header that does not match, and 75 for data that differs from
// FFirmware. Addresses count words, so the byte offset is twice the distance from FwFirstAddr.
uint8_t TBootDevice::CheckBlock(const std::vector<uint8_t> &p) const
{
    if (p.size() != size_t(10 + FwBlockSize) || Get16(p, 6) != FwBlockSize)
        return 43;
    const uint16_t addr = Get16(p, 1);
    if (addr < FwFirstAddr || addr > FwLastAddr || (addr - FwFirstAddr) % FwBlockAddrs != 0)
        return 73;
    if (p[3] != (addr - FwFirstAddr) / FwBlockAddrs || p[4] != FwBlockTotal || p[5] != 0x0F)
        return 71;
    const size_t offset = size_t(addr - FwFirstAddr) * 2;
    std::lock_guard<std::mutex> g(FLock);
    if (std::memcmp(p.data() + 8, FFirmware.data() + offset, FwBlockSize) != 0)
        return 75;
    return 0;
}

void TBootDevice::Handle(const std::vector<uint8_t> &p)
{
    TRequest req{p, TClock::now(), 0};
    // The CRC covers everything up to the third-last byte; frames under 10 bytes fail it. Run
    // never passes an empty packet, so p[0] can be read.
    const bool crcOk = p.size() >= 10 && PacketCrc16(p.data(), 0, uint32_t(p.size() - 3)) == Get16(p, p.size() - 2);
    const uint8_t cmd = p[0];
    const uint8_t forced = FStatus;
    uint8_t answer = 0;
    // The first match wins: a bad CRC, then a forced status (which 0x8A escapes), then the block
    // check, and last any command that is not known.
    if (!crcOk)
        answer = 35;
    else if (forced != 0 && cmd != 0x8A)
        answer = forced;
    else if (cmd == 0xB7)
        answer = CheckBlock(p);
    else if (cmd != 0x3D && cmd != 0xBA && cmd != 0x8A)
        answer = 41;
    req.Answer = answer;

    std::unique_lock<std::mutex> g(FLock);
    // Every request is logged before the answer, failed ones included; the lock is released before
    // writing to the terminal.
    FRequests.push_back(req);
    if (answer != 0) {
        g.unlock();
        ReplyStatus(cmd, answer);
        return;
    }
    switch (cmd) {
    case 0x3D: {
        // The identify answer has the signature first, length 73 at 6, the name at 27 cut to 54
        // bytes, and its CRC at 81.
        std::vector<uint8_t> r(83, 0);
        std::copy(FSignature.begin(), FSignature.end(), r.begin());
        Put16(r, 6, 73);
        std::memcpy(r.data() + 27, FName.data(), std::min<size_t>(FName.size(), 54));
        Put16(r, 81, PacketCrc16(r.data(), 0, 80));
        g.unlock();
        Reply(r);
        break;
    }
    case 0xB7: {
        const size_t offset = size_t(Get16(p, 1) - FwFirstAddr) * 2;
        // The block has already passed CheckBlock, so this range of FFlash now equals FFirmware;
        // the ack time lets a test measure the spacing between blocks.
        std::copy(p.begin() + 8, p.begin() + 8 + FwBlockSize, FFlash.begin() + long(offset));
        FBlockAcks.push_back(TClock::now());
        g.unlock();
        ReplyStatus(cmd, 0);
        break;
    }
    case 0xBA: {
        const uint16_t c1 = CheckSum1(FFlash), c2 = CheckSum2(FFlash);
        g.unlock();
        // Payload: checksum 2 at offsets 0 and 18, checksum 1 at 2 and 16.
        const size_t n = FShortVerify ? 4 : 20;
        std::vector<uint8_t> r(10 + n, 0);
        r[0] = cmd;
        Put16(r, 1, Get16(p, 1));
        Put16(r, 6, uint16_t(n));
        Put16(r, 8, c2);
        Put16(r, 10, c1);
        if (n == 20) {
            Put16(r, 24, c1);
            Put16(r, 26, c2);
        }
        Put16(r, 8 + n, PacketCrc16(r.data(), 0, uint32_t(8 + n - 1)));
        Reply(r);
        break;
    }
    case 0x8A:
        // Only this exact 12-byte request counts as a restart; 0x8A never gets an answer.
        if (p.size() == 12 && p[1] == 'R' && p[2] == 'E' && p[3] == 'S' && p[4] == 'T' && p[5] == 0xA8)
            ++FRestarts;
        break;
    default: break;
    }
}
