// A simulated Tebrin200Zeq programmer for tests: each channel is a pseudo-terminal pair whose
// slave the operator program opens like a USB serial port, while the simulator answers on the
// master the way a programmer does: identify answers, status and data replies, progress and
// completion reports, all framed like the real link (RFC 1055 with five 0xFF bytes after each
// frame). Behind every channel sits a simulated chip (flash and EEPROM) and the job that a
// download leaves in the programmer.
//
// The simulator shares only the link constants and the framing/check value with the product;
// it parses commands, unmasks the configuration block and builds its answers on its own, so
// that it can serve as an independent oracle.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace progsim {

// Name the simulator gives itself in identify answers unless told otherwise.
inline constexpr const char *DefaultDeviceName = "Tebrin200Zeq";

// Wire rate of 1,000,000 baud with 8 data bits, no parity and 2 stop bits (11 bits a byte).
inline constexpr int WireBytesPerSecond = 90909;

// Fault and behaviour switches of one channel. Every field may be changed while the simulator
// runs; a change applies from the next byte or command the channel handles.
struct ChannelFaults {
    // Commands are still decoded and recorded, but nothing at all is sent back and the chip is
    // left untouched.
    bool silent = false;
    // >= 0: as silent once this many frames have been sent (1: after the identify answer, so
    // the program's next operation times out).
    int silentAfterFrames = -1;
    // Name in identify answers; empty means the simulator's name (SetDeviceName, by default
    // DefaultDeviceName). The answer's name field holds at most 54 characters.
    std::string deviceName;
    // When errorStatusFor is 0..255: answer command errorCommand with that status instead of
    // acting on it. For the operation command 0x93 the sub-code (low byte of the parameter)
    // must equal errorSubCode as well; errorSubCode 0xFF matches every sub-code. The first
    // errorSkip matching commands are still served normally (to fail, say, the third program
    // block). Verify sub-codes keep the verify reply layout.
    int errorStatusFor = -1;
    uint8_t errorCommand = 0;
    uint8_t errorSubCode = 0xFF;
    int errorSkip = 0;
    // Answers (status and data replies, identify answers; not reports) go out with a wrong
    // check value.
    bool badCheckValue = false;
    // Data replies (read blocks, read address, chip ID, info memory) carry only the first half
    // of their data, with a matching length field and check value.
    bool shortDataReply = false;
    // Delivery of every frame: one byte per write with a short gap; random pieces with random
    // gaps; 0xFF bytes and random junk (never 0xC0) before each frame; pacing at the wire rate.
    bool byteByByte = false;
    bool randomSplit = false;
    bool noise = false;
    bool pace = false;
    // Extra delay before each answer (replies and identify answers), in milliseconds.
    int replyDelayMs = 0;
    // >= 0: close the pty master once this many frames have been sent on the channel (0: at
    // once), leaving the reader 50 ms to take the last frame. The program sees the port hang
    // up; the channel stays dead afterwards.
    int hangupAfterFrames = -1;
    // Drop off USB on a restart command (0x8A or 0x86), as a programmer does: the master
    // closes once what was queued before it has been sent, as with hangupAfterFrames.
    bool hangupOnRestart = false;
    // Work as a programmer in stand-alone mode: every runPeriodMs, while the port is open,
    // program the chip from the downloaded job and send the reports of one chip (0x10, 0x20,
    // 0x40 per 4 KB flash block, 0x50 per 4 KB EEPROM block, 0x70, then the completion report
    // with the chip's CRC16 and ACC, the two's complement of its byte sum). runCount limits
    // the number of chips (-1: no limit). Without a downloaded job the completion status is 95.
    // Answers to commands wait behind the reports already queued.
    bool runOnItsOwn = false;
    // Start that stand-alone work only once a restart command 0x8A has arrived (as after a
    // download, or from the off-line monitor).
    bool runAfterRestart = false;
    int runPeriodMs = 300;
    int runCount = -1;
    // Gap between the reports of one stand-alone chip, in milliseconds.
    int reportGapMs = 10;
    // Status of the completion reports this channel sends (6 = success).
    uint8_t completionStatus = 6;
    // Send progress reports before the replies of on-line operations (blank check 0x20, erase
    // 0x30, program 0x40 per block, EEPROM write 0x50 per block, verify 0x70, EEPROM verify
    // 0x80). Completion reports come only from stand-alone work and the data-block write.
    bool progressReports = true;
    // First byte of every report: above 0xF0; 0xFD is accepted even while a channel is being
    // identified.
    uint8_t reportMarker = 0xFD;
    // A fresh chip reads 0xFF everywhere (blank); false gives a non-blank pattern. Changing
    // it refills the chip at once.
    bool blankChip = true;
    // The chip is read-protected: blank check and flash reads (blocks, address, information
    // memory) answer 16, until an erase. A protect command (sub-code 83) sets it as well.
    bool protectedChip = false;
    // The data-block write (0xDA) is answered and then followed by report 0x10 and a completion
    // report (completionStatus, the chip's CRC16 and ACC); with this set only the answer comes.
    bool noCompletionReport = false;
};

// One decoded packet the program sent.
struct Packet {
    uint8_t code = 0;
    uint16_t param = 0;
    std::array<uint8_t, 3> header{};   // bytes 3-5: protocol byte, chip family, chip type
    uint16_t declaredLen = 0;          // N, bytes 6-7
    std::vector<uint8_t> payload;      // as received (the 0x53 payload still masked)
    std::vector<uint8_t> unmasked;     // 0x53 only: the payload with the masking undone
    bool checkOk = false;              // check value over bytes 0..7+N matched
    bool lengthOk = false;             // the frame held exactly 10 + N bytes
    std::vector<uint8_t> bytes;        // every decoded byte of the frame
};

// The fields of a 64-byte job header.
struct JobHeader {
    uint8_t protocol = 0, family = 0, type = 0, autoDetect = 0;
    uint16_t flashSizeKB = 0, eepSize = 0, pageSize = 0, pageCount = 0, syncTime = 0;
    uint32_t flashStart = 0, flashEnd = 0, eepStart = 0;
    uint16_t chipCrcSum = 0, chipAccSum = 0, eepCrcSum = 0, eepAccSum = 0;
    uint16_t actualCrcSum = 0, actualAccSum = 0;
    uint32_t readAddr = 0;   // read-address command: bytes 32-35
    uint16_t readLen = 0;    // read-address command: bytes 36-37
    std::array<uint8_t, 64> raw{};
};
JobHeader ParseJobHeader(const uint8_t *p);

// EEPROM size in bytes of an EepSize code: bit 15 set means the low 15 bits count KB.
uint32_t EepBytes(uint16_t code);

// The job a download leaves in the programmer.
struct Job {
    bool valid = false;           // a configuration block passed every check
    uint16_t key = 0;             // the 0x53 parameter
    std::array<uint8_t, 512> config{};   // unmasked configuration block
    std::vector<uint8_t> reserved;       // unmasked payload from offset 512 (reserved area, driver)
    JobHeader header;
    uint8_t snFlags = 0, snLength = 0, countControl = 0, scanMode = 0;
    uint16_t snStep = 0;
    uint32_t snAddress = 0, snFirst = 0, snHighWord = 0, maxCount = 0;
    uint16_t chipCrcSum = 0, chipAccSum = 0;   // block offsets 108, 110
    std::string chipName, fileName;
    std::vector<uint8_t> flashImage;   // FlashSizeKB KB, 0xFF until blocks arrive
    std::vector<uint8_t> eepImage;     // EEPROM bytes, 0xFF until blocks arrive
    int flashBlocks = 0, eepBlocks = 0;   // download blocks stored
    uint32_t snUsed = 0;   // good chips numbered with this job: the next is snFirst + snStep x snUsed
};

// Checks an unmasked configuration block ("QDRV" and both check pairs) and reads it into job.
bool ParseConfigBlock(const uint8_t *block, Job &job);
// Undoes the download masking of payload bytes in place.
void UnmaskPayload(uint8_t *payload, size_t n, uint16_t key);

// Packet and report builders (unframed packets; Frame adds the framing).
std::vector<uint8_t> IdentifyAnswer(const std::string &name);
std::vector<uint8_t> StatusReply(const uint8_t *cmd8, uint8_t status);
std::vector<uint8_t> VerifyReply(const uint8_t *cmd8, uint8_t status, uint16_t crc, uint16_t sum);
std::vector<uint8_t> DataReply(const uint8_t *cmd8, const uint8_t *data, size_t n);
std::vector<uint8_t> Report(uint8_t marker, uint8_t code, uint8_t status, uint16_t current, uint16_t total);
std::vector<uint8_t> Frame(const std::vector<uint8_t> &packet);

// Chip and job state of one channel, and the answers to each command. No I/O: the simulator
// feeds it decoded packets and sends what it returns; tests may drive it directly.
class ChannelModel {
public:
    // Packets to send in order; the flag marks an answer (delayed by replyDelayMs), false a
    // report.
    struct Out {
        std::vector<uint8_t> packet;
        bool answer = true;
    };

    std::vector<Out> OnPacket(const uint8_t *p, size_t n, const ChannelFaults &f);
    // One stand-alone chip: programs the chip from the job and returns its reports.
    std::vector<Out> RunOneChip(const ChannelFaults &f);
    void ApplyFresh(bool blank);   // refill the chip as a fresh one

    std::string deviceName = DefaultDeviceName;
    std::vector<uint8_t> flash;   // chip flash from the first 16-byte row of the flash range
    std::vector<uint8_t> eeprom;
    bool chipProtected = false;
    bool freshBlank = true;
    Job job;
    JobHeader lastHeader;
    int restarts = 0;
    bool restartedAfterDownload = false;   // a 0x8A arrived
    int errorMatches = 0;
    int chipsRun = 0;
    struct DataBlock {
        uint32_t address;
        std::vector<uint8_t> data;
    };
    std::vector<DataBlock> dataBlocks;   // every 0xDA write received
    // With the S/N function on in the job, every good chip (programmed, then verified; or run
    // stand-alone with success) takes the job's next serial number; each one handed out is
    // listed here, across downloads. The number is not put into the chip image, so that the
    // chip's sums stay those of the job.
    std::vector<uint32_t> serialNumbers;
    bool chipUnnumbered = false;   // programmed since it last took a number

    // CRC16 and 16-bit byte sum of the chip's flash range, as the header of the job describes
    // it (FlashStart to FlashEnd).
    void ChipSums(const JobHeader &h, uint16_t &crc, uint16_t &sum) const;

private:
    void SizeChip(const JobHeader &h);
    void NumberGoodChip();
    uint8_t FreshByte(size_t i) const;
};

class ProgrammerSim {
public:
    explicit ProgrammerSim(int channels);
    ~ProgrammerSim();
    ProgrammerSim(const ProgrammerSim &) = delete;
    ProgrammerSim &operator=(const ProgrammerSim &) = delete;

    int Channels() const { return static_cast<int>(chans_.size()); }
    // The slave's name as the program names ports: "pts/7".
    std::string PortName(int ch) const;
    // The channels as the program's port map (TEBRIN_SERIALCOMM) lists them: the first vcp as
    // virtual COM ports (every channel when vcp is negative), the rest as other serial ports.
    std::string PortMap(int vcp = -1) const;

    void Start();
    void Stop();

    void SetFaults(int ch, const ChannelFaults &f);
    ChannelFaults Faults(int ch) const;
    // Name of every channel's identify answer (a channel's deviceName fault overrides it).
    void SetDeviceName(const std::string &name);

    // Every packet received on the channel, in order.
    std::vector<Packet> Packets(int ch) const;
    size_t PacketCount(int ch) const;
    void ClearPackets(int ch);
    // Every packet sent on the channel (unframed, as built), in order.
    std::vector<std::vector<uint8_t>> Sent(int ch) const;
    // Polls pred until it holds or timeoutMs passes.
    bool WaitFor(const std::function<bool()> &pred, int timeoutMs) const;

    std::vector<uint8_t> Flash(int ch) const;
    std::vector<uint8_t> Eeprom(int ch) const;
    // Presets chip bytes from the given offset of the flash (or EEPROM), growing it as needed
    // (up to 4 MB of flash and 128 KB of EEPROM; more throws std::out_of_range).
    void SetChipFlash(int ch, const std::vector<uint8_t> &bytes, uint32_t offset = 0);
    void SetChipEeprom(int ch, const std::vector<uint8_t> &bytes, uint32_t offset = 0);
    bool ChipProtected(int ch) const;
    Job StoredJob(int ch) const;
    JobHeader LastHeader(int ch) const;   // of the last operation command
    std::vector<ChannelModel::DataBlock> DataBlocks(int ch) const;
    int Restarts(int ch) const;           // restart commands 0x8A and 0x86 received
    int ChipsRun(int ch) const;           // stand-alone chips done
    std::vector<uint32_t> SerialNumbers(int ch) const;   // serial numbers given to good chips
    int FramesSent(int ch) const;
    bool HungUp(int ch) const;            // the master was closed (hangupAfterFrames, hangupOnRestart)

    // Prints each decoded packet (and what is sent) to stderr.
    void SetLog(bool on) { log_ = on; }
    // Keeps every packet for Packets() and Sent() (on by default); a long-running server
    // turns it off so that memory does not grow with every block.
    void SetRecording(bool on) { record_ = on; }

private:
    struct Chunk {
        std::vector<uint8_t> bytes;
        int64_t notBeforeUs = 0;
        bool endOfFrame = false;
    };
    struct Chan {
        int master = -1;
        std::string name;
        ChannelFaults faults;
        ChannelModel model;
        std::vector<Packet> packets;
        std::vector<std::vector<uint8_t>> sent;
        std::vector<uint8_t> rx;
        std::deque<Chunk> out;    // pending, in order
        size_t outHead = 0;       // bytes of out.front() already written
        int64_t nextFreeUs = 0;
        int64_t hupUntilUs = 0;   // no slave open: do not poll before this
        bool slaveOpen = false;
        int framesSent = 0;
        bool hungUp = false;
        int64_t hangupAtUs = 0;   // set once the frame count is reached
        int64_t nextRunUs = 0;
    };

    void Loop();
    void HandleBytes(int ch, const uint8_t *b, size_t n);
    void HandleFrame(int ch, const std::vector<uint8_t> &raw);
    void Queue(int ch, const std::vector<uint8_t> &packet, bool answer, int64_t delayUs = 0);
    void Flush(int ch, int64_t nowUs);
    void Wake();
    Chan &C(int ch);
    const Chan &C(int ch) const;
    // A copy of part of a channel's state, taken under the lock.
    template <typename Part>
    auto Read(int ch, Part part) const
    {
        std::lock_guard<std::mutex> lock(mu_);
        return part(C(ch));
    }

    mutable std::mutex mu_;
    std::vector<std::unique_ptr<Chan>> chans_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    int wakeFd_ = -1;
    std::atomic<bool> log_{false};
    std::atomic<bool> record_{true};
    std::mt19937 rng_;
};

// The simulator's channels (given by their port names) in the order the program numbers its
// channels: the port names sorted as text, so pts/10 comes before pts/9.
std::vector<int> ProgramChannelOrder(const std::vector<std::string> &portNames);

} // namespace progsim
