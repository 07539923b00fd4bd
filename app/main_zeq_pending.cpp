// Handlers of the main window whose features are not built yet. Each group is replaced, as a
// whole, by the file that implements its feature.
#include "app/main_zeq.h"

#include "serial/comm.h"

// operation commands
void TProgrammerZeq::SpdBtnDownLoadClick() {}
void TProgrammerZeq::SpeedButtonRDClick() {}
void TProgrammerZeq::AutoSpdBtnClick() {}
void TProgrammerZeq::SpdBtnBlankClick() {}
void TProgrammerZeq::SpdBtnEraseClick() {}
void TProgrammerZeq::SpdBtnProgClick() {}
void TProgrammerZeq::SpdBtnVerifyClick() {}
void TProgrammerZeq::ProtectChip1Click() {}
void TProgrammerZeq::ReadChipInfoMemory1Click() {}
void TProgrammerZeq::ReadChipIDInfo1Click() {}
void TProgrammerZeq::WriteChipEepData1Click() {}
void TProgrammerZeq::ReadChipEepData1Click() {}
void TProgrammerZeq::VerifyChipEEPData1Click() {}
void TProgrammerZeq::ReadSpecifiedAddress1Click() {}
void TProgrammerZeq::FormKeyPress(QChar &) {}

// option gathering
void TProgrammerZeq::CollectControlSettings() {}

// device search and timers
void TProgrammerZeq::BitBtnFreshClick() {}
void TProgrammerZeq::BitBtnFindCOMClick() {}
void TProgrammerZeq::OffLineMonitor1Click() {}
void TProgrammerZeq::Timer1Timer() {}
void TProgrammerZeq::Timer2Timer() {}

// project commands
void TProgrammerZeq::OpenProjectFile1Click() {}
void TProgrammerZeq::SaveasProjectFile1Click() {}
void TProgrammerZeq::LoadProject(const std::string &) {}

// receive path
void TProgrammerZeq::SPxComm1ReceiveData(TComm *, const uint8_t *, uint16_t) {}
void TProgrammerZeq::SPxComm1ReceiveError(TComm *, uint32_t) {}
void TProgrammerZeq::SPxComm1RequestHangup(TComm *) {}
void TProgrammerZeq::SPxComm2ReceiveData(TComm *, const uint8_t *, uint16_t) {}
void TProgrammerZeq::SPxComm2ReceiveError(TComm *, uint32_t) {}
void TProgrammerZeq::SPxComm2RequestHangup(TComm *) {}
void TProgrammerZeq::SPxComm3ReceiveData(TComm *, const uint8_t *, uint16_t) {}
void TProgrammerZeq::SPxComm3ReceiveError(TComm *, uint32_t) {}
void TProgrammerZeq::SPxComm3RequestHangup(TComm *) {}
void TProgrammerZeq::SPxComm4ReceiveData(TComm *, const uint8_t *, uint16_t) {}
void TProgrammerZeq::SPxComm4ReceiveError(TComm *, uint32_t) {}
void TProgrammerZeq::SPxComm4RequestHangup(TComm *) {}
