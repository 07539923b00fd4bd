// The simulator's I/O: pseudo-terminal pairs, the frame cutter, delivery of frames with the
// channel's timing faults, and the one service thread.
#include "sim/progsim.h"

#include "protocol/packet_check.h"
#include "protocol/protocol_constants.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

namespace progsim {

namespace {

// Microseconds on the steady clock: the time base of every notBeforeUs, nextFreeUs, hupUntilUs,
// nextRunUs and hangupAtUs in this file.
int64_t NowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Chip memory preset from an offset; the memory grows, erased, to hold it.
void PlaceBytes(std::vector<uint8_t> &memory, const std::vector<uint8_t> &bytes, uint32_t offset)
{
    // The memory only grows, and the growth is filled with 0xFF. Example: empty memory and 4 bytes
    // at offset 0x100 give 0x104 bytes, the first 0x100 of them 0xFF.
    if (memory.size() < offset + bytes.size())
        memory.resize(offset + bytes.size(), 0xFF);
    std::copy(bytes.begin(), bytes.end(), memory.begin() + offset);
}

void MakeRaw(int fd)
{
    termios t{};
    // Does nothing when the terminal's attributes cannot be read; the result of setting them is
    // not checked.
    if (::tcgetattr(fd, &t) != 0)
        return;
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
}

// Each byte becomes two hex digits and a space (b holds those three and the terminator); "..."
// marks that more than max bytes were left out.
std::string Hex(const std::vector<uint8_t> &v, size_t max)
{
    std::string s;
    char b[4];
    for (size_t i = 0; i < v.size() && i < max; ++i) {
        std::snprintf(b, sizeof b, "%02X ", v[i]);
        s += b;
    }
    if (v.size() > max)
        s += "...";
    return s;
}

// 4 << 20 is 4194304 bytes; SetChipFlash and SetChipEeprom check against these limits in 64 bits.
constexpr uint64_t MaxChipFlash = 4u << 20;   // the largest part's flash
constexpr uint64_t MaxChipEeprom = 128u << 10;
constexpr size_t MaxRx = 1 << 16;          // bytes kept while no frame closes
// After a hang-up is seen, the channel is left out of the poll for this long, since the poll would
// otherwise return at once again and spin.
constexpr int64_t NoSlaveRetryUs = 20000;  // poll of a master without slave: POLLHUP at once
constexpr int64_t ByteGapUs = 100;         // byte-by-byte delivery
// Delay between reaching the hang-up frame count and closing the master.
constexpr int64_t HangupGraceUs = 50000;   // between the last frame and a hang-up

} // namespace

// The fixed seed makes noise and random splits repeat from run to run for the same sequence of
// queued packets. Between 1 and 16 channels are accepted; each gets a nonblocking, close-on-exec
// master.
ProgrammerSim::ProgrammerSim(int channels) : rng_(0x51C0DE)
{
    if (channels < 1 || channels > 16)
        throw std::invalid_argument("channel count out of range");
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0)
        throw std::runtime_error("eventfd failed");
    for (int i = 0; i < channels; ++i) {
        auto c = std::make_unique<Chan>();
        c->master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (c->master < 0 || ::grantpt(c->master) != 0 || ::unlockpt(c->master) != 0)
            throw std::runtime_error("cannot open a pseudo-terminal");
        ::fcntl(c->master, F_SETFL, ::fcntl(c->master, F_GETFL) | O_NONBLOCK);
        ::fcntl(c->master, F_SETFD, FD_CLOEXEC);
        char path[128];
        // Only the slave's path is needed from here on: it is opened once for raw mode and gives
        // the port name.
        if (::ptsname_r(c->master, path, sizeof path) != 0)
            throw std::runtime_error("ptsname failed");
        // Raw mode on the slave once; it is closed again so that the program can take it
        // exclusively. The settings stay with the pair while the master is open.
        const int slave = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave < 0)
            throw std::runtime_error(std::string("cannot open ") + path);
        MakeRaw(slave);
        ::close(slave);
        MakeRaw(c->master);
        // Strips the "/dev/" prefix: "/dev/pts/3" becomes "pts/3".
        c->name = std::string(path).substr(std::strlen("/dev/"));
        chans_.push_back(std::move(c));
    }
}

// Stop joins the service thread before the masters are closed, so the loop no longer uses them;
// masters already closed by a hang-up are -1 and skipped.
ProgrammerSim::~ProgrammerSim()
{
    Stop();
    for (auto &c : chans_)
        if (c->master >= 0)
            ::close(c->master);
    ::close(wakeFd_);
}

// Throws std::out_of_range for a bad channel and takes no lock itself.
ProgrammerSim::Chan &ProgrammerSim::C(int ch)
{
    if (ch < 0 || ch >= Channels())
        throw std::out_of_range("no such channel");
    return *chans_[static_cast<size_t>(ch)];
}

const ProgrammerSim::Chan &ProgrammerSim::C(int ch) const
{
    if (ch < 0 || ch >= Channels())
        throw std::out_of_range("no such channel");
    return *chans_[static_cast<size_t>(ch)];
}

std::string ProgrammerSim::PortName(int ch) const { return C(ch).name; }

// Channels below vcp are named VCP and the rest Serial, while a negative vcp names them all VCP.
// Example with two channels and vcp 1: "\Device\VCP0=pts/3;\Device\Serial1=pts/4".
std::string ProgrammerSim::PortMap(int vcp) const
{
    std::string map;
    for (int j = 0; j < Channels(); ++j)
        map += (j ? ";" : "") + std::string(vcp < 0 || j < vcp ? "\\Device\\VCP" : "\\Device\\Serial") +
               std::to_string(j) + "=" + PortName(j);
    return map;
}

void ProgrammerSim::Start()
{
    // exchange makes a second Start return without starting a second thread.
    if (running_.exchange(true))
        return;
    thread_ = std::thread([this] { Loop(); });
}

void ProgrammerSim::Stop()
{
    // Only a running simulator is stopped; Wake ends the loop's ppoll, so it sees running_ false
    // without waiting out its timeout.
    if (!running_.exchange(false))
        return;
    Wake();
    if (thread_.joinable())
        thread_.join();
}

void ProgrammerSim::Wake()
{
    const uint64_t one = 1;
    // Adds one to the eventfd counter; the result is ignored, since a counter that cannot take
    // more is already nonzero and so still wakes the poll.
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void ProgrammerSim::SetFaults(int ch, const ChannelFaults &f)
{
    {
        // Blank chip and protection reach the model only when the switch changes, so setting the
        // same faults again keeps what the chip holds; errorMatches and a pending hang-up time are
        // reset on every call.
        std::lock_guard<std::mutex> lock(mu_);
        Chan &c = C(ch);
        if (f.blankChip != c.faults.blankChip)
            c.model.ApplyFresh(f.blankChip);
        if (f.protectedChip != c.faults.protectedChip)
            c.model.chipProtected = f.protectedChip;
        c.model.errorMatches = 0;
        c.hangupAtUs = 0;
        c.faults = f;
    }
    Wake();
}

ChannelFaults ProgrammerSim::Faults(int ch) const
{
    return Read(ch, [](const Chan &c) { return c.faults; });
}

void ProgrammerSim::SetDeviceName(const std::string &name)
{
    std::lock_guard<std::mutex> lock(mu_);
    // The name is given to every channel's model at once.
    for (auto &c : chans_)
        c->model.deviceName = name;
}

std::vector<Packet> ProgrammerSim::Packets(int ch) const
{
    return Read(ch, [](const Chan &c) { return c.packets; });
}

size_t ProgrammerSim::PacketCount(int ch) const
{
    return Read(ch, [](const Chan &c) { return c.packets.size(); });
}

void ProgrammerSim::ClearPackets(int ch)
{
    std::lock_guard<std::mutex> lock(mu_);
    // Clears both the recorded requests and the recorded answers.
    C(ch).packets.clear();
    C(ch).sent.clear();
}

std::vector<std::vector<uint8_t>> ProgrammerSim::Sent(int ch) const
{
    return Read(ch, [](const Chan &c) { return c.sent; });
}

// Polls pred every 5 ms. pred is checked before the deadline, so a timeout of 0 still checks once
// and a pred that turns true at the deadline counts.
bool ProgrammerSim::WaitFor(const std::function<bool()> &pred, int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (pred())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::vector<uint8_t> ProgrammerSim::Flash(int ch) const
{
    return Read(ch, [](const Chan &c) { return c.model.flash; });
}

std::vector<uint8_t> ProgrammerSim::Eeprom(int ch) const
{
    return Read(ch, [](const Chan &c) { return c.model.eeprom; });
}

void ProgrammerSim::SetChipFlash(int ch, const std::vector<uint8_t> &bytes, uint32_t offset)
{
    // The sum is formed in 64 bits so that an offset near the top of uint32_t cannot wrap past the
    // check.
    if (uint64_t{offset} + bytes.size() > MaxChipFlash)
        throw std::out_of_range("chip flash holds at most 4 MB");
    std::lock_guard<std::mutex> lock(mu_);
    PlaceBytes(C(ch).model.flash, bytes, offset);
}

void ProgrammerSim::SetChipEeprom(int ch, const std::vector<uint8_t> &bytes, uint32_t offset)
{
    if (uint64_t{offset} + bytes.size() > MaxChipEeprom)
        throw std::out_of_range("chip EEPROM holds at most 128 KB");
    std::lock_guard<std::mutex> lock(mu_);
    PlaceBytes(C(ch).model.eeprom, bytes, offset);
}

bool ProgrammerSim::ChipProtected(int ch) const
{
    return Read(ch, [](const Chan &c) { return c.model.chipProtected; });
}

Job ProgrammerSim::StoredJob(int ch) const
{
    return Read(ch, [](const Chan &c) { return c.model.job; });
}

JobHeader ProgrammerSim::LastHeader(int ch) const
{
    return Read(ch, [](const Chan &c) { return c.model.lastHeader; });
}

std::vector<ChannelModel::DataBlock> ProgrammerSim::DataBlocks(int ch) const
{
    return Read(ch, [](const Chan &c) { return c.model.dataBlocks; });
}

int ProgrammerSim::Restarts(int ch) const
{
    return Read(ch, [](const Chan &c) { return c.model.restarts; });
}

int ProgrammerSim::ChipsRun(int ch) const
{
    return Read(ch, [](const Chan &c) { return c.model.chipsRun; });
}

std::vector<uint32_t> ProgrammerSim::SerialNumbers(int ch) const
{
    return Read(ch, [](const Chan &c) { return c.model.serialNumbers; });
}

int ProgrammerSim::FramesSent(int ch) const
{
    return Read(ch, [](const Chan &c) { return c.framesSent; });
}

bool ProgrammerSim::HungUp(int ch) const
{
    return Read(ch, [](const Chan &c) { return c.hungUp; });
}

// Appends to the bytes kept from earlier reads and hands on each complete frame. Example with E
// for the delimiter: rx = E E a b E E c. The second E opens the frame, E a b E is handled, the
// next E opens a frame whose end has not come, and E c is kept for the next read.
void ProgrammerSim::HandleBytes(int ch, const uint8_t *b, size_t n)
{
    Chan &c = C(ch);
    auto &rx = c.rx;
    rx.insert(rx.end(), b, b + n);
    // Cut frames the way the program does: bytes outside delimiters are skipped, a doubled
    // delimiter opens the frame with its second byte.
    size_t p = 0, keep = 0;
    for (;;) {
        while (p < rx.size() && rx[p] != tebrin::SlipEnd)
            ++p;
        // No delimiter at all: every byte is dropped (keep is the whole buffer).
        if (p >= rx.size()) {
            keep = rx.size();
            break;
        }
        size_t open = p++;
        while (p < rx.size() && rx[p] == tebrin::SlipEnd)
            open = p++;
        // Only delimiters left: the last one is kept, since it may open the next frame.
        if (p >= rx.size()) {
            keep = open;
            break;
        }
        size_t e = p;
        while (e < rx.size() && rx[e] != tebrin::SlipEnd)
            ++e;
        if (e >= rx.size()) {
            keep = open;
            break;
        }
        // The frame is handed on with both of its delimiters.
        HandleFrame(ch, std::vector<uint8_t>(rx.begin() + open, rx.begin() + e + 1));
        p = e + 1;
    }
    rx.erase(rx.begin(), rx.begin() + keep);
    // Checked after the handled bytes are erased, so only an unclosed remainder can pass the
    // limit.
    if (rx.size() > MaxRx)
        rx.clear();   // a frame that never closes: drop it rather than grow without end
}

void ProgrammerSim::HandleFrame(int ch, const std::vector<uint8_t> &frame)
{
    Chan &c = C(ch);
    // SlipDecode takes 16-bit lengths, so a longer frame is dropped.
    if (frame.size() > 0xFFFF)
        return;
    std::vector<uint8_t> raw(frame), dec(frame.size());
    uint16_t outLen = 0, rawLen = static_cast<uint16_t>(raw.size());
    if (SlipDecode(raw.data(), dec.data(), outLen, rawLen) != 0) {
        if (log_)
            std::fprintf(stderr, "C%d rx: unusable frame of %zu bytes\n", ch + 1, frame.size());
        return;
    }
    dec.resize(outLen);

    Packet pk;
    pk.bytes = dec;
    // Layout: code byte, 16-bit param low byte first, three header bytes, and a 16-bit declared
    // payload length. lengthOk needs the declared length plus 10 bytes: 8 in front and a 2-byte
    // check value. Example: declared 4 gives 14 bytes.
    pk.code = dec[0];
    pk.param = static_cast<uint16_t>(dec[1] | (dec[2] << 8));
    pk.header = {dec[3], dec[4], dec[5]};
    pk.declaredLen = static_cast<uint16_t>(dec[6] | (dec[7] << 8));
    pk.lengthOk = dec.size() == pk.declaredLen + 10u;
    if (dec.size() >= 10) {
        pk.payload.assign(dec.begin() + 8, dec.end() - 2);
        // The payload is the bytes from 8 up to the last two. checkOk also needs lengthOk, so a
        // wrong length alone makes it false even when the trailing check value (low byte first)
        // matches PacketCrc16.
        pk.checkOk = pk.lengthOk && PacketCrc16(dec.data(), 0, static_cast<uint32_t>(dec.size() - 3)) ==
                                        static_cast<uint16_t>(dec[dec.size() - 2] | (dec[dec.size() - 1] << 8));
    }
    if (pk.code == cmdConfigBlock) {
        // Config blocks keep both forms: payload as sent, and unmasked with the packet's param.
        pk.unmasked = pk.payload;
        UnmaskPayload(pk.unmasked.data(), pk.unmasked.size(), pk.param);
    }
    if (log_)
        std::fprintf(stderr, "C%d rx: code=0x%02X param=0x%04X hdr=%02X %02X %02X N=%u check=%s%s payload=%s\n",
                     ch + 1, pk.code, pk.param, pk.header[0], pk.header[1], pk.header[2], pk.declaredLen,
                     pk.checkOk ? "ok" : "BAD", pk.lengthOk ? "" : " length=BAD", Hex(pk.payload, 24).c_str());
    if (record_)
        c.packets.push_back(pk);

    // Every frame is logged and recorded first; a silent channel then does not feed the model, so
    // the chip's state is left as it was too.
    if (c.faults.silent || (c.faults.silentAfterFrames >= 0 && c.framesSent >= c.faults.silentAfterFrames))
        return;
    // Snapshot of restarts, to tell whether this packet restarted the model.
    const int restarts = c.model.restarts;
    for (auto &o : c.model.OnPacket(dec.data(), dec.size(), c.faults))
        Queue(ch, o.packet, o.answer);
    // The hang-up point is placed after the frames already sent plus every whole frame still
    // queued, so the answers to the restart go out before the line drops; a hang-up point already
    // set is kept.
    if (c.faults.hangupOnRestart && c.model.restarts != restarts && c.faults.hangupAfterFrames < 0)
        c.faults.hangupAfterFrames =
            c.framesSent + static_cast<int>(std::count_if(c.out.begin(), c.out.end(), [](const Chunk &k) { return k.endOfFrame; }));
}

void ProgrammerSim::Queue(int ch, const std::vector<uint8_t> &packet, bool answer, int64_t delayUs)
{
    Chan &c = C(ch);
    const ChannelFaults &f = c.faults;
    // A silent or hung-up channel queues nothing and records nothing in sent.
    if (f.silent || c.master < 0)
        return;
    std::vector<uint8_t> pkt = packet;
    // Only packets marked as answers are corrupted, by flipping bits of the last byte.
    if (answer && f.badCheckValue && pkt.size() >= 2)
        pkt.back() ^= 0x5A;
    // sent holds the packet after corruption but before noise and framing.
    if (record_)
        c.sent.push_back(pkt);
    if (log_)
        std::fprintf(stderr, "C%d tx: %s\n", ch + 1, Hex(pkt, 24).c_str());

    std::vector<uint8_t> bytes;
    if (f.noise) {
        // One to six 0xFF bytes, then up to eleven random bytes with the delimiter replaced, so
        // the junk never holds a delimiter and the cutter skips it.
        bytes.assign(1 + rng_() % 6, 0xFF);
        const size_t junk = rng_() % 12;
        for (size_t i = 0; i < junk; ++i) {
            uint8_t b = static_cast<uint8_t>(rng_());
            bytes.push_back(b == tebrin::SlipEnd ? 0x3C : b);
        }
    }
    const auto fr = Frame(pkt);
    bytes.insert(bytes.end(), fr.begin(), fr.end());

    const int64_t now = NowUs();
    // A packet starts neither before now nor before the previous one on the channel has finished,
    // so packets on one channel never overlap or change order; answers also wait replyDelayMs.
    int64_t t = std::max(now, c.nextFreeUs) + delayUs + (answer ? int64_t{f.replyDelayMs} * 1000 : 0);
    // k bytes take k × 1000000 / WireBytesPerSecond microseconds, rounded down.
    auto wireUs = [](size_t k) { return static_cast<int64_t>(k) * 1000000 / WireBytesPerSecond; };
    size_t i = 0;
    while (i < bytes.size()) {
        size_t k = bytes.size() - i;
        int64_t gap = 0;
        // Splitting modes are tried in the order byte by byte, random, paced; pacing also
        // stretches the gaps of the first two modes up to wire time.
        if (f.byteByByte) {
            k = 1;
            gap = ByteGapUs;
        } else if (f.randomSplit) {
            // Random chunks of 1 to 48 bytes with gaps of 0 to 1499 microseconds.
            k = std::min<size_t>(k, 1 + rng_() % 48);
            gap = static_cast<int64_t>(rng_() % 1500);
        } else if (f.pace) {
            k = std::min<size_t>(k, 64);
        }
        if (f.pace)
            gap = std::max(gap, wireUs(k));
        Chunk chunk;
        chunk.bytes.assign(bytes.begin() + i, bytes.begin() + i + k);
        chunk.notBeforeUs = t;
        i += k;
        // Only the chunk that ends the frame is marked, so framesSent counts whole frames, with
        // any noise in front counted as part of them.
        chunk.endOfFrame = i == bytes.size();
        c.out.push_back(std::move(chunk));
        t += gap;
    }
    // Includes the gap after the last chunk, so the next packet also keeps it.
    c.nextFreeUs = t;
}

// Writes due chunks in order. outHead remembers how far a partly written chunk got, and the rest
// is written on a later pass.
void ProgrammerSim::Flush(int ch, int64_t nowUs)
{
    Chan &c = C(ch);
    while (c.master >= 0 && c.slaveOpen && !c.out.empty() && c.out.front().notBeforeUs <= nowUs) {
        Chunk &k = c.out.front();
        const ssize_t n = ::write(c.master, k.bytes.data() + c.outHead, k.bytes.size() - c.outHead);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // EAGAIN keeps the queue for the next POLLOUT; any other error drops all queued
            // output.
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                c.out.clear();   // nobody listens: what a device sends then is lost
                c.outHead = 0;
            }
            return;
        }
        c.outHead += static_cast<size_t>(n);
        if (c.outHead < k.bytes.size())
            return;
        const bool end = k.endOfFrame;
        c.out.pop_front();
        c.outHead = 0;
        if (end)
            ++c.framesSent;
        // Stops at the hang-up point, so frames queued after it are never written.
        if (c.faults.hangupAfterFrames >= 0 && c.framesSent >= c.faults.hangupAfterFrames)
            return;
    }
}

// The one service thread: it plans the wait under mu_, waits in ppoll without it, and then reads,
// runs chips, writes and hangs up under mu_ again.
void ProgrammerSim::Loop()
{
    std::vector<pollfd> fds;
    std::vector<int> which;
    uint8_t buf[4096];
    while (running_) {
        int64_t now = NowUs();
        // The loop wakes at least every 50 ms.
        int64_t wakeAt = now + 50000;
        fds.clear();
        which.clear();
        fds.push_back({wakeFd_, POLLIN, 0});
        {
            std::lock_guard<std::mutex> lock(mu_);
            for (int ch = 0; ch < Channels(); ++ch) {
                Chan &c = *chans_[static_cast<size_t>(ch)];
                if (c.master < 0)
                    continue;
                // Channels in their after-hang-up pause are not polled at all, only woken for when
                // the pause ends.
                if (now < c.hupUntilUs) {
                    wakeAt = std::min(wakeAt, c.hupUntilUs);
                    continue;
                }
                short ev = POLLIN;
                // POLLOUT is asked for only when the front chunk is due; otherwise the wait is cut
                // to its start time.
                if (c.slaveOpen && !c.out.empty()) {
                    if (c.out.front().notBeforeUs <= now)
                        ev |= POLLOUT;
                    else
                        wakeAt = std::min(wakeAt, c.out.front().notBeforeUs);
                }
                // A channel that runs chips on its own wakes for its next run, but no sooner than
                // 1 ms ahead.
                if (c.faults.runOnItsOwn && (!c.faults.runAfterRestart || c.model.restartedAfterDownload))
                    wakeAt = std::min(wakeAt, std::max(c.nextRunUs, now + 1000));
                if (c.hangupAtUs != 0)
                    wakeAt = std::min(wakeAt, c.hangupAtUs);
                fds.push_back({c.master, ev, 0});
                which.push_back(ch);
            }
        }
        const int64_t waitUs = std::max<int64_t>(0, wakeAt - now);
        timespec ts{static_cast<time_t>(waitUs / 1000000), static_cast<long>((waitUs % 1000000) * 1000)};
        const int r = ::ppoll(fds.data(), fds.size(), &ts, nullptr);
        if (r < 0 && errno != EINTR)
            break;
        // Draining the eventfd keeps the next ppoll from returning at once.
        if (fds[0].revents & POLLIN) {
            uint64_t v;
            [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &v, sizeof v);
        }

        std::lock_guard<std::mutex> lock(mu_);
        // now is read again, since the wait may have lasted up to wakeAt.
        now = NowUs();
        for (size_t i = 0; i < which.size(); ++i) {
            const int ch = which[i];
            Chan &c = *chans_[static_cast<size_t>(ch)];
            // On a timeout or an interrupted wait (r <= 0) revents are not read.
            const short rev = r > 0 ? fds[i + 1].revents : 0;
            bool hup = (rev & POLLHUP) != 0;
            if (rev & POLLIN) {
                for (;;) {
                    const ssize_t n = ::read(c.master, buf, sizeof buf);
                    // Data from the slave shows it is open; reading goes on until the master has
                    // no more.
                    if (n > 0) {
                        c.slaveOpen = true;
                        HandleBytes(ch, buf, static_cast<size_t>(n));
                        continue;
                    }
                    if (n < 0 && errno == EINTR)
                        continue;
                    // On a pseudo-terminal master, EIO on read means no slave is open, and it is
                    // handled like POLLHUP.
                    if (n < 0 && errno == EIO)
                        hup = true;
                    break;
                }
            }
            // Queued output and partial input are dropped, so a program that opens the port later
            // starts with nothing stale.
            if (hup) {
                // No slave open: poll would report this at once again, so wait a little.
                c.slaveOpen = false;
                c.hupUntilUs = now + NoSlaveRetryUs;
                c.out.clear();
                c.outHead = 0;
                c.rx.clear();
            } else {
                c.slaveOpen = true;
            }
        }
        for (int ch = 0; ch < Channels(); ++ch) {
            Chan &c = *chans_[static_cast<size_t>(ch)];
            if (c.master < 0)
                continue;
            const ChannelFaults &f = c.faults;
            // A chip runs only when the channel runs on its own (after a restart if so set), is
            // not silent, has a reader, is due, has no output pending and is under runCount; a
            // negative runCount sets no limit.
            if (f.runOnItsOwn && (!f.runAfterRestart || c.model.restartedAfterDownload) && !f.silent &&
                c.slaveOpen && now >= c.nextRunUs && c.out.empty() &&
                (f.runCount < 0 || c.model.chipsRun < f.runCount)) {
                for (auto &o : c.model.RunOneChip(f))
                    Queue(ch, o.packet, o.answer, int64_t{std::max(f.reportGapMs, 0)} * 1000);
                // The period is at least 1 ms, so a zero or negative period cannot make runs spin.
                c.nextRunUs = now + int64_t{std::max(f.runPeriodMs, 1)} * 1000;
            }
            Flush(ch, now);
            // Once the frame count is reached, the hang-up waits HangupGraceUs if any frame was
            // sent and happens at once otherwise.
            if (f.hangupAfterFrames >= 0 && c.framesSent >= f.hangupAfterFrames) {
                // A hang-up flushes what the slave has not read yet: give the last frame time.
                if (c.hangupAtUs == 0)
                    c.hangupAtUs = now + (c.framesSent > 0 ? HangupGraceUs : 0);
                if (now < c.hangupAtUs)
                    continue;
                if (log_)
                    std::fprintf(stderr, "C%d: hanging up after %d frames\n", ch + 1, c.framesSent);
                ::close(c.master);
                c.master = -1;
                c.hungUp = true;
                c.out.clear();
            }
        }
    }
}

// Channel indexes sorted by port name as plain strings, stably, so equal names keep their order.
// Example: {"pts/10", "pts/9", "pts/2"} gives [0, 2, 1], as "pts/10" sorts before "pts/2".
std::vector<int> ProgramChannelOrder(const std::vector<std::string> &portNames)
{
    std::vector<int> order(portNames.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = static_cast<int>(k);
    std::stable_sort(order.begin(), order.end(),
                     [&portNames](int a, int b) { return portNames[static_cast<size_t>(a)] < portNames[static_cast<size_t>(b)]; });
    return order;
}

} // namespace progsim
