/*
 * Reply dispatch: each cut frame is unframed into PacketBuf and marked as the reply in hand for
 * ReplyDataLen. On an unconnected channel it is checked as an identify answer; on a connected one
 * it goes to the handler that the channel's OpState names. Each handler then does one of three
 * things: sends the next block, starts the next step of the chain through a Start function, or
 * finishes the operation. Errors go through CommonErrorPath. The starters set OpState before they
 * send, so that the reply to their command reaches the matching handler.
 */
#include "protocol/reply_dispatch.h"

#include "chips/chip_catalogue.h"
#include "base/format.h"
#include "protocol/command_builders.h"
#include "state/defin_zeq.h"
#include "state/gauge_model.h"
#include "protocol/operation_control.h"
#include "protocol/packet_check.h"
#include "protocol/protocol_constants.h"
#include "protocol/read_back.h"
#include "protocol/reply_data.h"
#include "protocol/serial_ledger.h"
#include "protocol/status_reports.h"
#include "state/ui_sink.h"

#include <cstring>

using namespace tebrin;

namespace {

// Bytes of an identify answer the name check reads (name field ends at byte 80).
constexpr uint16_t IdentifyAnswerSpan = 81;

// Status 0 and status 6 both count as success; every other value is an error.
bool IsError(uint8_t status) { return status != 0 && status != 6; }

void SetGaugeProgress(int ch, int v)
{
    if (TGaugeModel *g = Ui().ChannelGauges(ch))
        g->SetProgress(v);
}

void SetGaugeMax(int ch, int v)
{
    if (TGaugeModel *g = Ui().ChannelGauges(ch))
        g->SetMaxValue(v);
}

// Little-endian word read from the payload. Example: offset 2 with only 3 data bytes held gives lo
// = p[2] and hi = 0.
uint16_t ReplyWord(int ch, int payloadOffset)
{
    // Only bytes the reply holds count; a missing byte reads as 0.
    const uint8_t *p = Channels[ch].PacketBuf + PktPayload;
    const uint16_t held = ReplyDataLen(ch);
    const int lo = payloadOffset < held ? p[payloadOffset] : 0;
    const int hi = payloadOffset + 1 < held ? p[payloadOffset + 1] : 0;
    return static_cast<uint16_t>(lo | (hi << 8));
}

void SendFlashDownloadBlock(int ch)
{
    SendMainDataBlock(cmdMainDataBlock, Channels[ch].BlockIndex, CurChip.FlashBase, ch);
}

void SendProgramBlock(int ch)
{
    SendProgBlock(cmdProgBlock, Channels[ch].BlockIndex, CurChip.FlashBase, ch);
}

void DownloadDone(int ch)
{
    // The download is counted and finished before the restart command goes out, so
    // DownloadFinished is already set when the restart is sent.
    ++DownloadsDone;
    FinishOperation(false, ch);
    Channels[ch].DownloadFinished = 1;
    LogLine("Download Success!", ch);
    SendRestCmd(cmdRestart, ch);
}

void OnConfigAck(uint8_t status, int ch)
{
    if (IsError(status)) {
        // The refused block is dropped from the ledger's pending entry before the error path ends
        // the operation, so the ledger never takes it as held.
        SnLedgerBlockRefused(ch);
        return CommonErrorPath(status, ch);
    }
    // The programmer now holds the block: its serial numbers are the ones it writes.
    SnLedgerBlockAcknowledged(ch);
    StartMainDownload(ch);
}

void OnMainBlockAck(uint8_t status, int ch)
{
    if (IsError(status))
        return CommonErrorPath(status, ch);
    TChannelState &c = Channels[ch];
    // Each ack moves BlockIndex on by 4. Example: with BlockCount 10, blocks 0, 4 and 8 are sent;
    // the ack of 8 gives 12, which is not below 10, so the chain moves on.
    c.BlockIndex = static_cast<uint16_t>(c.BlockIndex + 4);
    SetGaugeProgress(ch, c.BlockIndex + 1);
    if (c.BlockIndex < c.BlockCount)
        return SendFlashDownloadBlock(ch);
    // With EEPROM enabled, the EEPROM download follows the main one, and DownloadDone runs only
    // after its last block.
    if (Ctrl.EepEnabled)
        return StartEepDownload(ch);
    DownloadDone(ch);
}

void OnEepBlockAck(uint8_t status, int ch)
{
    if (IsError(status))
        return CommonErrorPath(status, ch);
    TChannelState &c = Channels[ch];
    c.BlockIndex = static_cast<uint16_t>(c.BlockIndex + 4);
    SetGaugeProgress(ch, c.BlockIndex + 1);
    if (c.BlockIndex < c.BlockCount) {
        SendEepDataBlock(ch);
        return;
    }
    DownloadDone(ch);
}

void OnBlankResult(uint8_t status, int ch)
{
    const bool autoSeq = Channels[ch].AutoSeq != 0;
    if (!IsError(status)) {
        LogLine("Current Chip is blank!", ch);
        if (autoSeq)
            StartProgram(ch);
        else
            FinishOperation(false, ch);
        return;
    }
    // Status 21 (not blank) and statuses 16 and 19 (protected) are expected answers. Under Auto
    // they lead to an erase, whose success starts programming. Run alone, they end the operation
    // as a failure without the common status message.
    if (status == 21 || status == 16 || status == 19) {
        const char *line = status == 21 ? "Chip is not blank!" : "Chip is Protected!";
        if (autoSeq) {
            LogLine(line, ch);
            StartErase(ch);
        } else {
            LogFailureLine(line, ch);
            FinishOperation(true, ch);
        }
        return;
    }
    CommonErrorPath(status, ch);
}

void OnEraseResult(uint8_t status, int ch)
{
    if (IsError(status))
        return CommonErrorPath(status, ch);
    LogLine("Chip has been erased!", ch);
    if (Channels[ch].AutoSeq)
        StartProgram(ch);
    else
        FinishOperation(false, ch);
}

void OnProgBlockAck(uint8_t status, int ch)
{
    if (IsError(status))
        return CommonErrorPath(status, ch);
    TChannelState &c = Channels[ch];
    c.TimeoutTicks = 500;
    c.BlockIndex = static_cast<uint16_t>(c.BlockIndex + 4);
    SetGaugeProgress(ch, c.BlockIndex);
    if (c.BlockIndex < c.BlockCount)
        return SendProgramBlock(ch);
    if (Ctrl.EepEnabled) {
        StartEepWrite(ch);
        // Marks a manual Prog, so that OnEepWriteAck advances the serial number; under Auto, the
        // verify that follows does that instead.
        c.EepAfterProg = c.AutoSeq ? 0 : 1;
        return;
    }
    if (c.AutoSeq)
        return StartVerify(ch);
    FinishOperation(false, ch);
    LogLine("Programming Success!", ch);
    AdvanceSerialNumber(ch);
}

void OnEepWriteAck(uint8_t status, int ch)
{
    if (IsError(status))
        return CommonErrorPath(status, ch);
    TChannelState &c = Channels[ch];
    c.BlockIndex = static_cast<uint16_t>(c.BlockIndex + 4);
    SetGaugeProgress(ch, c.BlockIndex);
    if (c.BlockIndex < c.BlockCount) {
        SendEepWriteBlock(ch);
        return;
    }
    LogLine("EEP Data write success!", ch);
    if (c.AutoSeq)
        return StartVerify(ch);
    const bool programmedChip = c.EepAfterProg != 0;
    FinishOperation(false, ch);
    // A Prog with EEPROM data ends here: the chip is as good as one that ends in "Programming
    // Success!", and its serial number must not be handed out again. A lone EEPROM write
    // programs no chip.
    if (programmedChip)
        AdvanceSerialNumber(ch);
}

void GaugeToMax(int ch)
{
    if (TGaugeModel *g = Ui().ChannelGauges(ch))
        g->SetProgress(g->MaxValue());
}

void OnVerifyResult(uint8_t status, int ch)
{
    GaugeToMax(ch);
    // With PcfProtect set, the protect step follows instead of the counting. Under Auto,
    // OnProtectWritten advances the serial number then.
    if (status == 0 || status == 6) {
        LogLine("Main Data verify success!", ch);
        if (Ctrl.PcfProtect)
            return StartProtect(ch);
        if (Channels[ch].AutoSeq) {
            ++OnlineCounter;
            Ui().SetStatusPanel(3, Format("OnLine Counter: %d", OnlineCounter));
            LogLine(Format("Programming Success! Tot=%d", OnlineCounter), ch);
            AdvanceSerialNumber(ch);
        }
        FinishOperation(false, ch);
        return;
    }
    if (status == 52) {
        if (TGaugeModel *g = Ui().ChannelGauges(ch))
            g->SetForeColor(clRed);
        // Status 52 reply: a word at payload offset 2 and a word at offset 4. The second is shown
        // as 0x10000 - sum, cut to 16 bits. Example: sum 0x0001 shows 0xFFFF, and sum 0 shows
        // 0x0000.
        const uint16_t crc = ReplyWord(ch, 2);
        const uint16_t sum = ReplyWord(ch, 4);
        LogLine(Format("Current Buffer Checksum is: 0x%0.4x, 0x%0.4x.", Sums.ChipAccSum, Sums.ChipCrcSum), ch);
        LogLine(Format("Read out Chip Checksum is : 0x%0.4x, 0x%0.4x.",
                       static_cast<uint16_t>(0x10000 - sum), crc), ch);
        ShowStatus(52, ch);
        FinishOperation(true, ch);
        return;
    }
    CommonErrorPath(status, ch);
}

void OnEepVerifyResult(uint8_t status, int ch)
{
    GaugeToMax(ch);
    if (status == 0 || status == 6) {
        LogLine("EEP Data verify success!", ch);
        FinishOperation(false, ch);
        return;
    }
    CommonErrorPath(status, ch);
}

void OnProtectWritten(uint8_t status, int ch)
{
    if (IsError(status))
        return CommonErrorPath(status, ch);
    LogLine("Chip Protected data write success!", ch);
    SendRestCmd(cmdRestartProtect, ch);
    FinishOperation(false, ch);
    // Under Auto the protect step follows only a verify that succeeded: the chip is good and
    // carries its programmer's serial number. A protect on its own programs nothing.
    if (Channels[ch].AutoSeq)
        AdvanceSerialNumber(ch);
}

// A reply that succeeds does nothing here; an error also sets TimeoutFlag after the failed finish.
void OnDataBlockReply(uint8_t status, int ch)
{
    if (!IsError(status))
        return;
    ShowStatus(status, ch);
    FinishOperation(true, ch);
    TimeoutFlag = 1;
}

// Unframes RxFrameBuf into PacketBuf; false for a frame that does not unframe.
bool Unframe(uint16_t &frameLen, int ch, uint16_t &len)
{
    TChannelState &c = Channels[ch];
    // The cap is written back through the reference, so the caller sees the length actually
    // decoded.
    if (frameLen > ChannelBufSize)
        frameLen = ChannelBufSize;
    len = 0;
    if (SlipDecode(c.RxFrameBuf, c.PacketBuf, len, frameLen) != 0)
        return false;
    // The reply's length is recorded only after a good decode, so ReplyDataLen never counts a
    // frame that failed to unframe.
    BeginReply(ch, len);
    return true;
}

// While a reply is handled its length counts; after, ReplyDataLen says 0.
struct TReplyInHand {
    int Ch;
    // Runs on every exit, including a handler's exception, which ReceiveBlock catches; later code
    // then reads ReplyDataLen as 0, not this reply's length.
    ~TReplyInHand() { EndReply(Ch); }
};

// A verify reply carries its status in payload byte 0 whatever its length, but only when the
// reply check (checked, its result) found the check value good: a corrupted reply must not pass
// a chip as good.
uint8_t VerifyStatus(uint8_t checked, int ch)
{
    return checked == RxChecksumError ? RxChecksumError : Channels[ch].PacketBuf[PktPayload];
}

} // namespace

void HandleSearchReply(uint16_t &frameLen, int ch)
{
    uint16_t len = 0;
    if (!Unframe(frameLen, ch, len))
        return;
    // Declared after Unframe: a frame that fails to unframe never opened a reply, so it has none
    // to close.
    const TReplyInHand inHand{ch};
    TChannelState &c = Channels[ch];
    if (c.PacketBuf[0] == ReportMarkerIdentify) {
        HandleReport(ch);
        return;
    }
    // The name check reads up to byte 80: what the answer does not hold reads as zero, which
    // ends the name, rather than as bytes of an earlier packet.
    if (len < IdentifyAnswerSpan)
        std::memset(c.PacketBuf + len, 0, IdentifyAnswerSpan - len);
    // The name buffer starts as the template, and after a matching check it is what the panel and
    // the log show.
    char name[256] = {};
    std::memcpy(name, DeviceNameTemplate, sizeof(DeviceNameTemplate));
    if (CheckDeviceReply(c.PacketBuf, name) == 0) {
        ++DevicesFound;
        c.Connected = 1;
        Ui().SetInfoPanel(name);
        LogLine(Format("Find Device : %s!", name), ch);
        c.OpState = osIdle;
        c.TimeoutTicks = 500;
        if (TGaugeModel *g = Ui().ChannelGauges(ch))
            g->SetEnabled(true);
        return;
    }
    // Any answer that fails the name check leaves the channel unconnected, so its next frames come
    // here again.
    c.Connected = 0;
    LogFailureLine("No device was found!", ch);
}

void HandleReply(uint16_t &frameLen, int ch)
{
    uint16_t len = 0;
    if (!Unframe(frameLen, ch, len))
        return;
    const TReplyInHand inHand{ch};
    TChannelState &c = Channels[ch];
    // A first byte above 0xF0 marks a report. It is tested before the length check, so even a
    // short report reaches HandleReport.
    if (c.PacketBuf[0] > 0xF0) {
        HandleReport(ch);
        return;
    }
    // Too short to hold a header and a check value: judging it would read stale bytes.
    if (len < MinReplyLen)
        return;
    // Both verify states take their status from VerifyStatus instead, so a check-value error there
    // still overrides the status byte in the payload.
    const uint8_t status = CheckRxPacket(c.PacketBuf, len);
    switch (c.OpState) {
    case osConfigBlock: return OnConfigAck(status, ch);
    case osMainDownload: return OnMainBlockAck(status, ch);
    case osEepDownload: return OnEepBlockAck(status, ch);
    case osBlankCheck: return OnBlankResult(status, ch);
    case osErase: return OnEraseResult(status, ch);
    case osProgram: return OnProgBlockAck(status, ch);
    case osVerify: return OnVerifyResult(VerifyStatus(status, ch), ch);
    case osProtect: return OnProtectWritten(status, ch);
    case osReadMain: return OnReadMainBlock(status, ch);
    case osReadId: return OnReadIdDone(status, ch);
    case osReadInfo: return OnReadInfoDone(status, ch);
    case osEepWrite: return OnEepWriteAck(status, ch);
    case osReadEep: return OnReadEepBlock(status, ch);
    case osEepVerify: return OnEepVerifyResult(VerifyStatus(status, ch), ch);
    case osReadAddr: return DumpReadData(status, ch);
    case osBarcodeWrite: return OnDataBlockReply(status, ch);
    // A frame that arrives in any other state goes to the report handler.
    default: HandleReport(ch); return;
    }
}

namespace {

// The common opening of every starter.
void OpenStep(TOpState state, bool gaugeRunning, uint16_t ticks, bool byBlocks, const char *line, int ch)
{
    // OpState is set first, so that a reply to the command sent after OpenStep is routed to this
    // step's handler.
    TChannelState &c = Channels[ch];
    c.OpState = state;
    c.GaugeRunning = gaugeRunning ? 1 : 0;
    StartOperation(ticks, byBlocks, ch);
    LogLine(line, ch);
}

} // namespace

void StartMainDownload(int ch)
{
    OpenStep(osMainDownload, false, 300, true, "Download Main Memory Data ......", ch);
    SendFlashDownloadBlock(ch);
}

void StartEepDownload(int ch)
{
    OpenStep(osEepDownload, false, 300, true, "Download EEP Data ......", ch);
    // The EEPROM acks compare BlockIndex against this count, and the gauge maximum is set to match
    // it.
    Channels[ch].BlockCount = EepBlockCount();
    SetGaugeMax(ch, EepBlockCount());
    SendEepDataBlock(ch);
}

void StartBlankCheck(int ch)
{
    OpenStep(osBlankCheck, true, 900, false, "Do Chip blank checking......", ch);
    SendOpCmd(cmdOperation, subBlankCheck, ch);
}

void StartErase(int ch)
{
    OpenStep(osErase, true, 500, false, "Do Chip Erasing......", ch);
    SendOpCmd(cmdOperation, subErase, ch);
}

void StartProgram(int ch)
{
    OpenStep(osProgram, false, 500, true, "Starting Data programming......", ch);
    SendProgramBlock(ch);
}

void StartEepWrite(int ch)
{
    OpenStep(osEepWrite, false, 500, false, "Write chip EEP Data ......", ch);
    Channels[ch].BlockCount = EepBlockCount();
    SetGaugeMax(ch, EepBlockCount());
    SendEepWriteBlock(ch);
}

void StartVerify(int ch)
{
    OpenStep(osVerify, true, 500, false, "Do Chip data verification......", ch);
    SendOpCmd(cmdOperation, subVerify, ch);
}

void StartEepVerify(int ch)
{
    OpenStep(osEepVerify, true, 500, false, "Do Chip EEP Data verification......", ch);
    SendOpCmd(cmdOperation, subEepVerify, ch);
}

void StartProtect(int ch)
{
    OpenStep(osProtect, true, 500, false, "Write chip protected data......", ch);
    SendOpCmd(cmdOperation, subProtect, ch);
}

uint16_t EepBlockCount()
{
    // A size in KB is used as it is; a size in bytes is rounded up to whole KB, so 1500 gives 2
    // and 2048 gives 2.
    const TEepSize e = DecodeEepSize(CurChip.EepSize);
    if (e.InKB)
        return e.Count;
    return static_cast<uint16_t>(e.Count / 1024 + (e.Count % 1024 ? 1 : 0));
}

void AdvanceSerialNumber(int ch)
{
    // The ledger counts the chip first, then the window's S/N field moves on.
    SnLedgerGoodChip(ch);
    Ui().AdvanceSnField();
}
