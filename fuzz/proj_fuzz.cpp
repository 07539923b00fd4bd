// Project file reader: any file content. The chip record it restored is decoded whatever the
// result (a file with a good sum can carry any record), and the state it left must write out
// as a project that reads back cleanly.
#include "fuzz/fuzz_support.h"

#include "data/project_file.h"
#include "protocol/defin_zeq.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace tebrin;
    static fuzz::TScratchFile file;
    static fuzz::TScratchFile copy;
    fuzz::QuietUi();
    CommandLineMode = 1;
    file.Write(data, size);
    const uint8_t result = ReadProjectFile(file.Path());
    FUZZ_CHECK(result == prjOk || result == prjBadSignature || result == prjNoCfg || result == prjNoFlash ||
               result == prjNoEep || result == prjBadSum);
    FUZZ_CHECK(CurChip.EepDataLen <= EepImageSize);
    DecodeChipRecord();
    // Writing a large part's project takes megabytes; small ones are enough to check the round.
    if (uint32_t(CurChip.FlashSizeKB) <= 64 && CurChip.EepDataLen <= 65536) {
        WriteProjectFile(copy.Path(), 0x16);
        FUZZ_CHECK(ReadProjectFile(copy.Path()) == prjOk);
    }
    return 0;
}
