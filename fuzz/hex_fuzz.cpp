// Intel HEX reader: any file content, both load passes, several address mappings,
// judged against the harness's own decoder.
#include "fuzz/object_text_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::RunTwoPassLoad(ReadHexFile, true, data, size);
    return 0;
}
