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
