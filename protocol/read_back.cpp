#include "protocol/read_back.h"

#include "base/format.h"
#include "protocol/command_builders.h"
#include "state/defin_zeq.h"
#include "state/gauge_model.h"
#include "protocol/operation_control.h"
#include "protocol/packet_check.h"
#include "protocol/protocol_constants.h"
#include "protocol/reply_data.h"
#include "state/ui_sink.h"

#include <cstring>

using namespace tebrin;

namespace {

bool IsError(uint8_t status) { return status != 0 && status != 6; }

// Bytes of a 4096-byte block from image offset start that fit in an image of size bytes.
uint32_t BlockSpan(uint32_t start, uint32_t size)
{
    if (start >= size)
        return 0;
    return size - start < DataBlockSize ? size - start : DataBlockSize;
}

// Stores the block the reply carries at image + start, cut at the image end. False (nothing
// stored) when the reply holds fewer bytes than the block takes.
bool StoreBlock(uint8_t *image, uint32_t size, uint32_t start, int ch)
{
    const uint32_t n = BlockSpan(start, size);
    if (ReplyDataLen(ch) < n)
        return false;
    if (n)
        std::memcpy(image + start, Channels[ch].PacketBuf + PktPayload, n);
    return true;
}

void AdvanceBlock(int ch)
{
    TChannelState &c = Channels[ch];
    c.BlockIndex = static_cast<uint16_t>(c.BlockIndex + 4);
    if (TGaugeModel *g = Ui().ChannelGauges(ch))
        g->SetProgress(c.BlockIndex);
}

} // namespace

void OnReadMainBlock(uint8_t status, int ch)
{
    TChannelState &c = Channels[ch];
    const uint32_t start = ((CurChip.FlashBase & ~0xFu) + c.BlockIndex * 1024u) & FlashAddrMask;
    if (!IsError(status) && !StoreBlock(FlashImage, FlashImageSize, start, ch))
        status = ShortDataReply;
    if (IsError(status)) {
        CommonErrorPath(status, ch);
        Ui().RefreshFlashView();
        return;
    }
    c.TimeoutTicks = 500;
    AdvanceBlock(ch);
    if (c.BlockIndex < c.BlockCount) {
        SendOpCmd(cmdReadMainBlock, c.BlockIndex, ch);
        return;
    }
    FileLoaded = 1;
    LogLine("Data has bee read out!", ch);
    FinishOperation(false, ch);
    Ui().RefreshFlashView();
}

void OnReadEepBlock(uint8_t status, int ch)
{
    TChannelState &c = Channels[ch];
    if (!IsError(status) && !StoreBlock(EepImage, EepImageSize, c.BlockIndex * 1024u, ch))
        status = ShortDataReply;
    if (IsError(status))
        return CommonErrorPath(status, ch);
    AdvanceBlock(ch);
    if (c.BlockIndex < c.BlockCount) {
        SendOpCmd(cmdReadEepBlock, c.BlockIndex, ch);
        return;
    }
    LogLine("Read Out EEP Data!", ch);
    FinishOperation(false, ch);
    Ui().RefreshEepView();
}

void DumpReadData(uint8_t status, int ch)
{
    if (IsError(status))
        return CommonErrorPath(status, ch);
    FinishOperation(false, ch);
    const uint8_t *data = Channels[ch].PacketBuf + PktPayload;
    const uint32_t held = ReplyDataLen(ch);
    uint32_t lines = Ctrl.ReadLen / 16u;
    if (lines == 0)
        lines = 1;
    // Only bytes the reply holds are shown: a short reply gives a shorter dump, never bytes of
    // an earlier packet.
    for (uint32_t k = 0; k < lines && 16 * k < held; ++k) {
        std::string line = Format("0x%0.8x : ", Ctrl.ReadAddr + 16 * k);
        for (uint32_t i = 16 * k; i < 16 * k + 16 && i < held; ++i)
            line += Format("%0.2x ", data[i]);
        Ui().MemoAppend(line);
    }
}

void OnReadIdDone(uint8_t status, int ch)
{
    if (IsError(status))
        return CommonErrorPath(status, ch);
    FinishOperation(false, ch);
}

void OnReadInfoDone(uint8_t status, int ch)
{
    if (IsError(status))
        return CommonErrorPath(status, ch);
    FinishOperation(false, ch);
}
