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
uint16_t EepBlockCount() { return 0; }
