// The programmer's side of every command: packet and report layouts, the configuration block,
// and the simulated chip behind one channel.
#include "sim/progsim.h"

#include "protocol/packet_check.h"
#include "protocol/protocol_constants.h"

#include <algorithm>
#include <cstring>

namespace progsim {

namespace {

// Reads two bytes as a little-endian 16-bit value; the caller must supply both bytes.
uint16_t Le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
// Writes x low byte first at v[at] and v[at + 1]; the vector must already hold at + 2 bytes.
void Put16(std::vector<uint8_t> &v, size_t at, uint16_t x)
{
    v[at] = static_cast<uint8_t>(x);
    v[at + 1] = static_cast<uint8_t>(x >> 8);
}

// Plain byte sum, kept as 32 bits and cut to 16 on return; for "abc", 0x61 + 0x62 + 0x63 gives
// 0x0126.
uint16_t Sum16(const uint8_t *p, size_t n)
{
    uint32_t s = 0;
    for (size_t i = 0; i < n; ++i)
        s += p[i];
    return static_cast<uint16_t>(s);
}

// Stops at the first zero byte or at width, so a field with no zero yields all width bytes.
std::string PaddedName(const uint8_t *p, size_t width)
{
    size_t n = 0;
    while (n < width && p[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char *>(p), n);
}

// Appends the check value over everything before it.
void Seal(std::vector<uint8_t> &pkt)
{
    // The third argument is the index of the last covered byte, so size() - 1 covers the whole
    // packet so far; the two check bytes are appended low byte first.
    const uint16_t crc = PacketCrc16(pkt.data(), 0, static_cast<uint32_t>(pkt.size() - 1));
    pkt.push_back(static_cast<uint8_t>(crc));
    pkt.push_back(static_cast<uint8_t>(crc >> 8));
}

// Echoes the command's first six bytes (code, parameter and the three header bytes) and then N,
// little-endian; the caller must pass at least six bytes.
std::vector<uint8_t> ReplyHead(const uint8_t *cmd8, size_t n)
{
    std::vector<uint8_t> pkt(cmd8, cmd8 + 6);
    pkt.push_back(static_cast<uint8_t>(n));
    pkt.push_back(static_cast<uint8_t>(n >> 8));
    return pkt;
}

// Byte sizes the simulator gives a chip: the catalogue knows no flash above 4 MB and no EEPROM
// above 128 KB, and the images of the program are that large.
constexpr uint32_t MaxFlash = 4u << 20;
constexpr uint32_t MaxEeprom = 128u << 10;
// Keeps the low 22 bits, folding every address into the same 4 MB space as MaxFlash; 0xFE0000
// becomes 0x3E0000.
constexpr uint32_t AddrMask = 0x3FFFFF;

// flashSizeKB is 16 bits, so the product cannot overflow 32 bits before the cap; 128 KB gives
// 131072 bytes.
uint32_t FlashBytes(const JobHeader &h) { return std::min<uint32_t>(h.flashSizeKB * 1024u, MaxFlash); }
// Chip array index 0 stands for this address: the masked flash start, rounded down to 16 bytes, so
// 0xFE0000 maps to 0x3E0000.
uint32_t ChipBase(const JobHeader &h) { return (h.flashStart & AddrMask) & ~15u; }

// Number of 1 KB EEPROM blocks of an EepSize code, rounded up.
uint16_t EepKB(uint16_t code)
{
    // With the top bit set, the low 15 bits already count KB (0x8002 gives 2); otherwise the code
    // is a byte count, so 1500 gives 2.
    if (code & 0x8000)
        return code & 0x7FFF;
    return static_cast<uint16_t>((code + 1023u) / 1024u);
}

// Status values placed at byte 8 of StatusReply and VerifyReply, or at byte 2 of a completion
// report.
enum : uint8_t {
    stOk = 0,
    stReadProtected = 16,
    stNotBlank = 21,
    stChecksum = 35,
    stUnknown = 37,
    stPacket = 42,
    stVerifyData = 49,
    stChipChecksum = 52,
    stSnOutOfChip = 89,
    stNoDownload = 95,
};

} // namespace

// p must hold the 64 header bytes; they are also kept whole in raw.
JobHeader ParseJobHeader(const uint8_t *p)
{
    JobHeader h;
    std::memcpy(h.raw.data(), p, 64);
    h.protocol = p[1];
    h.family = p[2];
    h.type = p[3];
    h.autoDetect = p[5];
    h.flashSizeKB = Le16(p + 10);
    h.eepSize = Le16(p + 12);
    h.pageSize = Le16(p + 14);
    h.pageCount = Le16(p + 24);
    h.flashStart = Le32(p + 26);
    // The EEPROM start is split across two places: the low half comes from offset 30 and the high
    // half from offset 56.
    h.eepStart = Le16(p + 30) | (static_cast<uint32_t>(Le16(p + 56)) << 16);
    h.chipCrcSum = Le16(p + 32);
    h.chipAccSum = Le16(p + 34);
    h.eepCrcSum = Le16(p + 36);
    h.eepAccSum = Le16(p + 38);
    h.actualCrcSum = Le16(p + 44);
    h.actualAccSum = Le16(p + 46);
    h.syncTime = Le16(p + 58);
    h.flashEnd = Le32(p + 60);
    // Offsets 32 to 37 are read a second time as a read address and length; which reading applies
    // depends on the command (the read-address operation uses these two).
    h.readAddr = Le32(p + 32);
    h.readLen = Le16(p + 36);
    return h;
}

// A top-bit code counts KB, otherwise bytes, capped at 128 KB; 0x8002 gives 2048. Unlike EepKB,
// this does not round.
uint32_t EepBytes(uint16_t code)
{
    const uint32_t n = (code & 0x8000) ? (code & 0x7FFFu) * 1024u : code;
    return std::min(n, MaxEeprom);
}

// XORs even bytes with the key's low byte and odd bytes with its high byte, each first mixed with
// a fixed mask; applying it twice restores the input.
void UnmaskPayload(uint8_t *payload, size_t n, uint16_t key)
{
    const uint8_t even = static_cast<uint8_t>(key) ^ tebrin::DownloadMaskA;
    const uint8_t odd = static_cast<uint8_t>(key >> 8) ^ tebrin::DownloadMaskB;
    for (size_t i = 0; i < n; ++i)
        payload[i] ^= (i & 1) ? odd : even;
}

// b must hold 512 bytes. The first pair checks bytes 0 to 251 by CRC (stored at 252), then sums
// bytes 0 to 253, its own CRC included (stored at 254). The second pair does the same up to 507
// and 509. job is written only after every check passes.
bool ParseConfigBlock(const uint8_t *b, Job &job)
{
    if (std::memcmp(b, "QDRV", 4) != 0)
        return false;
    if (PacketCrc16(b, 0, 251) != Le16(b + 252) || Sum16(b, 254) != Le16(b + 254))
        return false;
    if (PacketCrc16(b, 0, 507) != Le16(b + 508) || Sum16(b, 510) != Le16(b + 510))
        return false;
    std::memcpy(job.config.data(), b, 512);
    // The job header follows the four-byte tag.
    job.header = ParseJobHeader(b + 4);
    job.snFlags = b[84];
    job.snLength = b[85];
    job.snStep = Le16(b + 86);
    job.snAddress = Le32(b + 88);
    job.snFirst = Le32(b + 92);
    job.snHighWord = Le32(b + 96);
    job.countControl = b[100];
    job.scanMode = b[101];
    job.maxCount = Le32(b + 102);
    job.chipCrcSum = Le16(b + 108);
    job.chipAccSum = Le16(b + 110);
    job.chipName = PaddedName(b + 256, 16);
    job.fileName = PaddedName(b + 272, 48);
    return true;
}

std::vector<uint8_t> IdentifyAnswer(const std::string &name)
{
    // Signature, then a packet-shaped rest: N covers bytes 8 to 80, the name field is 27 to 80
    // and a check value follows (the program examines neither).
    std::vector<uint8_t> pkt(81, 0);
    pkt[0] = 0xA3;
    pkt[1] = 0xA5;
    pkt[2] = 0x53;
    pkt[3] = 0x35;
    Put16(pkt, 6, 81 - 8);
    // 27 + 54 reaches the end of the 81 bytes; a shorter name keeps a zero after it from the
    // zero-filled vector, while a name of 54 or more has none.
    const size_t n = std::min<size_t>(name.size(), 54);
    std::memcpy(pkt.data() + 27, name.data(), n);
    Seal(pkt);
    return pkt;
}

std::vector<uint8_t> StatusReply(const uint8_t *cmd8, uint8_t status)
{
    // N is 2, so the packet is 12 bytes and the status sits at index 8.
    auto pkt = ReplyHead(cmd8, 2);
    pkt.push_back(status);
    pkt.push_back(0);
    Seal(pkt);
    return pkt;
}

std::vector<uint8_t> VerifyReply(const uint8_t *cmd8, uint8_t status, uint16_t crc, uint16_t sum)
{
    // N is 6, giving 16 bytes: status, zero, CRC, then the plain byte sum (not negated, unlike the
    // header's ACC).
    auto pkt = ReplyHead(cmd8, 6);
    const uint8_t p[6] = {status, 0, static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8),
                          static_cast<uint8_t>(sum), static_cast<uint8_t>(sum >> 8)};
    pkt.insert(pkt.end(), p, p + 6);
    Seal(pkt);
    return pkt;
}

std::vector<uint8_t> DataReply(const uint8_t *cmd8, const uint8_t *data, size_t n)
{
    // N is written from the low 16 bits of n; a 4096-byte block gives a 4106-byte packet.
    auto pkt = ReplyHead(cmd8, n);
    pkt.insert(pkt.end(), data, data + n);
    Seal(pkt);
    return pkt;
}

// Eight bytes, not a packet: the last byte balances the sum. For FD F0 06 2B 1A EE FF the sum is
// 0x425, so 0x100 - 0x25 gives 0xDB. A sum of 0 yields 0x100, which casts to 0.
std::vector<uint8_t> Report(uint8_t marker, uint8_t code, uint8_t status, uint16_t current, uint16_t total)
{
    std::vector<uint8_t> r = {marker, code, status,
                              static_cast<uint8_t>(current), static_cast<uint8_t>(current >> 8),
                              static_cast<uint8_t>(total), static_cast<uint8_t>(total >> 8), 0};
    uint8_t s = 0;
    for (int i = 0; i < 7; ++i)
        s = static_cast<uint8_t>(s + r[i]);
    r[7] = static_cast<uint8_t>(0x100 - s);
    return r;
}

std::vector<uint8_t> Frame(const std::vector<uint8_t> &packet)
{
    // Room for every byte escaped, plus 7 for the two frame ends and the five trailing 0xFF bytes;
    // the result is cut to the length SlipEncode reports.
    std::vector<uint8_t> f(packet.size() * 2 + 7);
    const uint16_t n = SlipEncode(packet.data(), f.data(), static_cast<uint16_t>(packet.size()));
    f.resize(n);
    return f;
}

uint8_t ChannelModel::FreshByte(size_t i) const
{
    // The non-blank pattern never leaves a whole chip at 0xFF, so a blank check of fresh non-blank
    // memory fails with stNotBlank.
    return freshBlank ? 0xFF : static_cast<uint8_t>(i * 13 + 0x5A);
}

// Rewrites both memories now; later growth in SizeChip uses the same mode.
void ChannelModel::ApplyFresh(bool blank)
{
    freshBlank = blank;
    for (size_t i = 0; i < flash.size(); ++i)
        flash[i] = FreshByte(i);
    for (size_t i = 0; i < eeprom.size(); ++i)
        eeprom[i] = FreshByte(i);
}

// resize keeps existing bytes, so chip contents survive commands with the same header. Only newly
// added bytes get fresh values, and shrinking drops the tail.
void ChannelModel::SizeChip(const JobHeader &h)
{
    const size_t nf = FlashBytes(h);
    const size_t old = flash.size();
    flash.resize(nf);
    for (size_t i = old; i < nf; ++i)
        flash[i] = FreshByte(i);
    const size_t ne = EepBytes(h.eepSize);
    const size_t olde = eeprom.size();
    eeprom.resize(ne);
    for (size_t i = olde; i < ne; ++i)
        eeprom[i] = FreshByte(i);
}

// Sums the masked range flashStart..flashEnd, shifted by ChipBase and clipped to the flash array;
// both stay 0 for a reversed range or an empty chip. Example: base 0, end 2, flash "abc" gives CRC
// 0x2543 and sum 0x0126.
void ChannelModel::ChipSums(const JobHeader &h, uint16_t &crc, uint16_t &sum) const
{
    crc = 0;
    sum = 0;
    const uint32_t base = ChipBase(h);
    const uint32_t start = h.flashStart & AddrMask;
    const uint32_t end = h.flashEnd & AddrMask;
    if (end < start || flash.empty())
        return;
    const uint32_t lo = start - base;
    const uint32_t hi = std::min<uint32_t>(end - base, static_cast<uint32_t>(flash.size() - 1));
    if (hi < lo)
        return;
    crc = PacketCrc16(flash.data(), lo, hi);
    sum = Sum16(flash.data() + lo, hi - lo + 1);
}

// Always clears chipUnnumbered, but adds a serial only with a valid job that has serial flags set.
// The value is snFirst + snStep * snUsed, so a first value of 100 with step 1 gives 100, then 101.
void ChannelModel::NumberGoodChip()
{
    chipUnnumbered = false;
    if (!job.valid || job.snFlags == 0)
        return;
    serialNumbers.push_back(job.snFirst + job.snStep * job.snUsed);
    ++job.snUsed;
}

// Stand-alone cycle: every packet is a report (answer false). Without a job, it sends the init
// report and a completion with stNoDownload. Otherwise it erases, programs and verifies, then
// completes with the fault's status, the CRC and the negated sum.
std::vector<ChannelModel::Out> ChannelModel::RunOneChip(const ChannelFaults &f)
{
    std::vector<Out> out;
    auto report = [&](uint8_t code, uint8_t status, uint16_t cur, uint16_t tot) {
        out.push_back({Report(f.reportMarker, code, status, cur, tot), false});
    };
    ++chipsRun;
    report(rptInitInterface, 6, 0, 0);
    if (!job.valid) {
        report(rptCompleted, stNoDownload, 0, 0);
        return out;
    }
    const JobHeader &h = job.header;
    SizeChip(h);
    report(rptBlankCheck, 6, 0, 0);
    // Every stand-alone run starts from an erased, unprotected chip, whatever the chip held
    // before.
    std::fill(flash.begin(), flash.end(), 0xFF);
    std::fill(eeprom.begin(), eeprom.end(), 0xFF);
    chipProtected = false;
    const uint16_t blocks = static_cast<uint16_t>(FlashBytes(h) / 1024);
    // One report per 4 KB, so 8 KB reports at 0 and 4. The max with 1 still gives one report, with
    // total 0, for a part under 1 KB.
    for (uint16_t k = 0; k < std::max<uint16_t>(blocks, 1); k = static_cast<uint16_t>(k + 4))
        report(rptMainProgram, 6, k, blocks);
    // Copies only what both the image and the chip hold.
    std::copy_n(job.flashImage.begin(), std::min(job.flashImage.size(), flash.size()), flash.begin());
    if (!eeprom.empty()) {
        const uint16_t eblocks = EepKB(h.eepSize);
        for (uint16_t k = 0; k < std::max<uint16_t>(eblocks, 1); k = static_cast<uint16_t>(k + 4))
            report(rptEepProgram, 6, k, eblocks);
        std::copy_n(job.eepImage.begin(), std::min(job.eepImage.size(), eeprom.size()), eeprom.begin());
    }
    report(rptMainVerify, 6, 0, 0);
    uint16_t crc = 0, sum = 0;
    ChipSums(h, crc, sum);
    // Only a completion status of 6 counts as a good chip and takes a serial number.
    if (f.completionStatus == 6)
        NumberGoodChip();
    // The header carries the negated sum: a sum of 0x0126 is sent as 0xFEDA.
    report(rptCompleted, f.completionStatus, crc, static_cast<uint16_t>(0x10000 - sum));
    return out;
}

// Order per command: checks on length and CRC, then an injected error, then header parsing, then
// the command itself. Reports are queued before the answer they belong to.
std::vector<ChannelModel::Out> ChannelModel::OnPacket(const uint8_t *p, size_t n, const ChannelFaults &f)
{
    std::vector<Out> out;
    if (n < 10)
        return out;   // too short to be a command: a programmer ignores it
    auto reply = [&](std::vector<uint8_t> pkt) { out.push_back({std::move(pkt), true}); };
    auto status = [&](uint8_t st) { reply(StatusReply(p, st)); };
    // Progress reports are optional and always carry 6 as their status.
    auto report = [&](uint8_t code, uint16_t cur, uint16_t tot) {
        if (f.progressReports)
            out.push_back({Report(f.reportMarker, code, 6, cur, tot), false});
    };

    const uint8_t code = p[0];
    const uint16_t param = Le16(p + 1);
    const uint16_t len = Le16(p + 6);
    // Eight header bytes, N payload bytes and two check bytes must give the received length
    // exactly.
    if (n != static_cast<size_t>(len) + 10) {
        status(stPacket);
        return out;
    }
    // The CRC covers every byte before the last two, which hold it.
    if (PacketCrc16(p, 0, static_cast<uint32_t>(n - 3)) != Le16(p + n - 2)) {
        status(stChecksum);
        return out;
    }
    const uint8_t *pl = p + 8;
    // Operations choose their sub-code from the parameter's low byte only.
    const uint8_t sub = static_cast<uint8_t>(param);

    // Errors are on only for a status of 0 to 255. For operations the sub-code must match unless
    // errorSubCode is 0xFF. errorMatches counts only commands that match, so with errorSkip 2 the
    // third match fails. The error returns before the command takes effect.
    if (f.errorStatusFor >= 0 && f.errorStatusFor <= 255 && code == f.errorCommand &&
        (code != cmdOperation || f.errorSubCode == 0xFF || f.errorSubCode == sub) &&
        ++errorMatches > f.errorSkip) {
        const auto st = static_cast<uint8_t>(f.errorStatusFor);
        // A verify error keeps the 16-byte verify layout with the chip's real figures, so the
        // reader still finds them.
        if (code == cmdOperation && (sub == subVerify || sub == subEepVerify) && len >= 64) {
            uint16_t crc = 0, sum = 0;
            const JobHeader h = ParseJobHeader(pl);
            SizeChip(h);
            ChipSums(h, crc, sum);
            reply(VerifyReply(p, st, crc, sum));
        } else {
            status(st);
        }
        return out;
    }

    // Commands that carry a job header describe the chip; the chip takes its size from it.
    const bool withHeader = code == cmdOperation || code == cmdProgBlock || code == cmdEepWriteBlock ||
                            code == cmdReadMainBlock || code == cmdReadEepBlock;
    JobHeader h;
    if (withHeader) {
        // A header-carrying command without its full 64-byte header is rejected before anything
        // changes.
        if (len < 64) {
            status(stPacket);
            return out;
        }
        h = ParseJobHeader(pl);
        // Kept for the data-block command, which uses it when no job is held.
        lastHeader = h;
        SizeChip(h);
    }
    // The parameter counts KB, so block 4 starts at byte 4096.
    const uint32_t blockAt = param * 1024u;

    switch (code) {
    case cmdIdentify:
        reply(IdentifyAnswer(f.deviceName.empty() ? deviceName : f.deviceName));
        break;

    case cmdConfigBlock: {
        // Cleared before any check, so a failed download leaves no valid job and later data blocks
        // get stNoDownload.
        job = Job{};
        if (len != tebrin::ConfigPayloadLen && len != tebrin::ConfigPayloadLenDriver) {
            status(stPacket);
            break;
        }
        std::vector<uint8_t> plain(pl, pl + len);
        // The parameter is the masking key.
        UnmaskPayload(plain.data(), plain.size(), param);
        Job j;
        if (!ParseConfigBlock(plain.data(), j)) {
            status(stPacket);
            break;
        }
        j.valid = true;
        j.key = param;
        // Bytes past the 512-byte block (driver areas, for example) are kept unparsed.
        j.reserved.assign(plain.begin() + 512, plain.end());
        // Images start erased, sized from the downloaded header.
        j.flashImage.assign(FlashBytes(j.header), 0xFF);
        j.eepImage.assign(EepBytes(j.header.eepSize), 0xFF);
        job = std::move(j);
        status(stOk);
        break;
    }

    case cmdMainDataBlock:
    case cmdEepDataBlock: {
        if (!job.valid) {
            status(stNoDownload);
            break;
        }
        // Only whole blocks are accepted.
        if (len != tebrin::DataBlockSize) {
            status(stPacket);
            break;
        }
        auto &img = code == cmdMainDataBlock ? job.flashImage : job.eepImage;
        // The last block of a part smaller than 4 KB (or not a multiple of it) reaches past the
        // image: only what the part holds is kept.
        if (blockAt < img.size())
            std::copy_n(pl, std::min<size_t>(len, img.size() - blockAt), img.begin() + blockAt);
        // Counted even when the block lies wholly past the image.
        ++(code == cmdMainDataBlock ? job.flashBlocks : job.eepBlocks);
        status(stOk);
        break;
    }

    case cmdOperation: {
        uint16_t crc = 0, sum = 0;
        switch (sub) {
        case subBlankCheck: {
            report(rptBlankCheck, 0, 0);
            if (chipProtected) {
                status(stReadProtected);
                break;
            }
            const uint32_t base = ChipBase(h);
            const uint32_t start = (h.flashStart & AddrMask) - base;
            // A flash end below the base clamps to 0. A start beyond the end checks nothing and
            // reports blank.
            const uint32_t end = (h.flashEnd & AddrMask) >= base ? (h.flashEnd & AddrMask) - base : 0;
            bool blank = true;
            for (uint32_t i = start; i <= end && i < flash.size(); ++i)
                if (flash[i] != 0xFF) {
                    blank = false;
                    break;
                }
            status(blank ? stOk : stNotBlank);
            break;
        }
        case subErase:
            report(rptErase, 0, 0);
            // Erase clears both memories and lifts protection.
            std::fill(flash.begin(), flash.end(), 0xFF);
            std::fill(eeprom.begin(), eeprom.end(), 0xFF);
            chipProtected = false;
            status(stOk);
            break;
        case subVerify: {
            report(rptMainVerify, 0, 0);
            ChipSums(h, crc, sum);
            // The CRC is compared as is and the sum negated, matching the header's ACC. A serial
            // is given only if a program block wrote since the last numbering.
            const bool same = crc == h.chipCrcSum && static_cast<uint16_t>(0x10000 - sum) == h.chipAccSum;
            if (same && chipUnnumbered)
                NumberGoodChip();
            reply(VerifyReply(p, same ? stOk : stChipChecksum, crc, sum));
            break;
        }
        case subEepVerify: {
            report(rptEepVerify, 0, 0);
            if (!eeprom.empty()) {
                // EEPROM figures cover the whole array, and its sum is compared without negation.
                crc = PacketCrc16(eeprom.data(), 0, static_cast<uint32_t>(eeprom.size() - 1));
                sum = Sum16(eeprom.data(), eeprom.size());
            }
            const bool same = crc == h.eepCrcSum && sum == h.eepAccSum;
            reply(VerifyReply(p, same ? stOk : stVerifyData, crc, sum));
            break;
        }
        case subProtect:
            // Protection blocks blank checks, info and address reads, and main-block reads, but
            // not EEPROM reads or programming; only erase lifts it.
            chipProtected = true;
            status(stOk);
            break;
        case subReadChipId: {
            // Family and type come from the header, followed by fixed bytes; a short reply sends
            // only the first four.
            const uint8_t id[8] = {h.family, h.type, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A};
            reply(DataReply(p, id, f.shortDataReply ? 4 : 8));
            break;
        }
        case subReadInfo:
        case subReadAddr: {
            if (chipProtected) {
                status(stReadProtected);
                break;
            }
            std::vector<uint8_t> data;
            if (sub == subReadInfo) {
                data.resize(64);
                for (size_t i = 0; i < data.size(); ++i)
                    data[i] = static_cast<uint8_t>(0xA0 + i);
            } else {
                // Whole 16-byte lines, at least one and at most 4 KB: the program dumps lines.
                const uint32_t want = std::clamp<uint32_t>((h.readLen + 15u) & ~15u, 16u, 4096u);
                data.assign(want, 0xFF);
                const uint32_t a = h.readAddr & AddrMask;
                const uint32_t base = ChipBase(h);
                for (uint32_t i = 0; i < want; ++i) {
                    const uint32_t at = a + i;
                    // Addresses outside the chip stay 0xFF.
                    if (at >= base && at - base < flash.size())
                        data[i] = flash[at - base];
                }
            }
            reply(DataReply(p, data.data(), f.shortDataReply ? data.size() / 2 : data.size()));
            break;
        }
        default:
            status(stUnknown);
            break;
        }
        break;
    }

    case cmdProgBlock:
    case cmdEepWriteBlock: {
        // The 64-byte header plus one whole block is required.
        if (len < 64 + tebrin::DataBlockSize) {
            status(stPacket);
            break;
        }
        const uint8_t *data = pl + 64;
        if (code == cmdProgBlock) {
            // Progress is the block index in KB out of the chip's KB.
            report(rptMainProgram, param, static_cast<uint16_t>(FlashBytes(h) / 1024));
            // Flash programming only clears bits: writing over old data without an erase
            // leaves a mix that the verify catches.
            for (uint32_t i = 0; i < tebrin::DataBlockSize && blockAt + i < flash.size(); ++i)
                flash[blockAt + i] &= data[i];
            // Marks the chip as changed, so the next matching verify numbers it.
            chipUnnumbered = true;
        } else {
            report(rptEepProgram, param, EepKB(h.eepSize));
            // EEPROM is overwritten, not ANDed.
            for (uint32_t i = 0; i < tebrin::DataBlockSize && blockAt + i < eeprom.size(); ++i)
                eeprom[blockAt + i] = data[i];
        }
        status(stOk);
        break;
    }

    case cmdReadMainBlock:
    case cmdReadEepBlock: {
        // Protection guards only main-flash reads.
        if (code == cmdReadMainBlock && chipProtected) {
            status(stReadProtected);
            break;
        }
        const auto &mem = code == cmdReadMainBlock ? flash : eeprom;
        // Bytes past the memory read as 0xFF.
        std::vector<uint8_t> data(tebrin::DataBlockSize, 0xFF);
        for (uint32_t i = 0; i < data.size() && blockAt + i < mem.size(); ++i)
            data[i] = mem[blockAt + i];
        reply(DataReply(p, data.data(), f.shortDataReply ? data.size() / 2 : data.size()));
        break;
    }

    case cmdRestart:
    case cmdRestartProtect:
        // The programmer restarts without an answer.
        if (p[1] == 'R' && p[2] == 'E' && p[3] == 'S' && p[4] == 'T' && p[5] == tebrin::RestartTag) {
            ++restarts;
            if (code == cmdRestart)
                restartedAfterDownload = true;
        }
        break;

    case cmdDataBlock: {
        // Parameter and the third byte must spell PID.
        if (p[1] != 'P' || p[2] != 'I' || p[3] != 'D') {
            status(stUnknown);
            break;
        }
        // Payload: four-byte address, two-byte data length at offset 4, data from offset 8. The
        // data length must be 1 to DataBlockSize and match N - 8 exactly.
        const uint16_t dlen = len >= 8 ? Le16(pl + 4) : 0;
        if (len < 8 || dlen == 0 || dlen > tebrin::DataBlockSize || len != dlen + 8u) {
            status(stPacket);
            break;
        }
        // Without a job, falls back to the header of the last header-carrying command.
        const JobHeader &jh = job.valid ? job.header : lastHeader;
        SizeChip(jh);
        const uint32_t addr = Le32(pl);
        const uint32_t base = ChipBase(jh);
        const uint32_t a = addr & AddrMask;
        // The whole data must fit in the chip: on a 4 KB chip at base 0, address 0x2000 gives
        // stSnOutOfChip.
        if (a < base || a - base + dlen > flash.size()) {
            status(stSnOutOfChip);
            break;
        }
        // Overwrites the bytes directly, unlike a program block's AND.
        std::copy_n(pl + 8, dlen, flash.begin() + (a - base));
        dataBlocks.push_back({addr, std::vector<uint8_t>(pl + 8, pl + 8 + dlen)});
        status(stOk);
        // After the status come an init report and a completion with the chip's figures, giving
        // three packets.
        if (!f.noCompletionReport) {
            out.push_back({Report(f.reportMarker, rptInitInterface, 6, 0, 0), false});
            uint16_t crc = 0, sum = 0;
            ChipSums(jh, crc, sum);
            out.push_back({Report(f.reportMarker, rptCompleted, f.completionStatus, crc,
                                  static_cast<uint16_t>(0x10000 - sum)),
                           false});
        }
        break;
    }

    default:
        status(stUnknown);
        break;
    }
    return out;
}

} // namespace progsim
