// The upgrade protocol: the identify, write-block, verify and restart requests, the reply poll
// and the judges of the identify answer, of each block's acknowledgement and of the verify answer.
#pragma once

#include <cstdint>
#include <string>

// What the judges reach of the window.
class TUpgradeView {
public:
    virtual ~TUpgradeView() = default;
    virtual void AddInfoLine(const std::string &line) = 0;
    virtual void SetDevLabel(const std::string &caption) = 0;
    virtual void SetCommandsEnabled(bool enabled) = 0;
    virtual int ProgressMax() const = 0;
    virtual void SetProgressPosition(int position) = 0;
    // Advances the bar by one, stopping at its maximum.
    virtual void StepProgress() = 0;
    virtual void ShowResult(uint8_t code) = 0;
    // In a build that carries the placeholder firmware: whether the operator wants the device,
    // whose checksums match it, restarted into what it holds.
    virtual bool ConfirmPlaceholderRestart() = 0;
    virtual void StartTimerTx() = 0;
    virtual void StopTimerTx() = 0;
    virtual void StopTimerRx() = 0;
};

bool SendIdentifyCmd();
bool SendWriteBlockCmd(uint8_t command, uint16_t address, uint8_t blockCount);
bool SendVerifyCmd(uint8_t command, uint16_t parameter);
bool SendResetCmd();
uint8_t GetReply(uint16_t leastLength);
void ParseIdentifyReply(TUpgradeView &view, uint8_t nameStart);
void NextWriteBlock(TUpgradeView &view);
void CheckVerifyResult(TUpgradeView &view);

// Fills the write-block packet for the block at that address into FwPacketBuf; its length, or 0
// for an address outside the image.
uint16_t BuildWriteBlockPacket(uint8_t command, uint16_t address, uint8_t blockCount);
