// Starters of the reply chains until the reply dispatch lands; they do nothing yet.
#include "protocol/reply_dispatch.h"

void StartMainDownload(int) {}
void StartEepDownload(int) {}
void StartBlankCheck(int) {}
void StartErase(int) {}
void StartProgram(int) {}
void StartEepWrite(int) {}
void StartVerify(int) {}
void StartEepVerify(int) {}
void StartProtect(int) {}
#include "protocol/defin_zeq.h"
uint16_t EepBlockCount()
{
    const uint16_t e = CurChip.EepSize;
    return (e & 0x8000) ? (e & 0x7FFF) : static_cast<uint16_t>((e + 1023) / 1024);
}
