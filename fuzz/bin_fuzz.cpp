// Raw binary reader. The first eight input bytes are the operator's side (the image index the
// file starts at and the last index passed in, little-endian); the rest is the file. Checks that
// exactly the bytes that fit are stored, in order, and summed, and nothing past the image.
#include "fuzz/fuzz_support.h"

#include "data/object_files.h"
#include "state/defin_zeq.h"

#include <cstring>

namespace {

uint32_t Le32(const uint8_t *p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Bytes the reader takes from a file of size bytes before the image bounds are applied.
uint32_t ExpectedCount(uint32_t lastIndex, uint32_t size)
{
    if (lastIndex > 0)
        return lastIndex < size ? lastIndex : size;
    return size < tebrin::BinReadLimit ? size : tebrin::BinReadLimit;
}

void ReadInto(fuzz::TGuardedBuffer &image, fuzz::TScratchFile &file, uint32_t dest, uint32_t lastIndex,
              const uint8_t *body, uint32_t size)
{
    const uint32_t want = ExpectedCount(lastIndex, size);
    uint32_t sum = 0x1234;
    ReadBinFile(file.Path(), image.Span(), dest, lastIndex, sum);
    image.CheckMargins();
    const uint32_t left = dest < image.Length() ? static_cast<uint32_t>(image.Length() - dest) : 0;
    const uint32_t stored = want < left ? want : left;
    uint32_t expectSum = 0x1234;
    for (uint32_t i = 0; i < stored; ++i)
        expectSum += body[i];
    FUZZ_CHECK(sum == expectSum);
    FUZZ_CHECK(stored == 0 || std::memcmp(image.Data() + dest, body, stored) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static fuzz::TScratchFile file;
    static fuzz::TGuardedBuffer flash(tebrin::FlashImageSize);
    static fuzz::TGuardedBuffer eep(tebrin::EepImageSize);
    fuzz::QuietUi();
    if (size < 8)
        return 0;
    const uint32_t dest = Le32(data);
    const uint32_t lastIndex = Le32(data + 4);
    const uint8_t *body = data + 8;
    const auto bodySize = static_cast<uint32_t>(size - 8);
    file.Write(body, bodySize);
    ReadInto(flash, file, dest, lastIndex, body, bodySize);
    // The same offset counted back from the end of each image, where the cut matters.
    ReadInto(flash, file, tebrin::FlashImageSize - (dest & 0xFFFF), lastIndex, body, bodySize);
    ReadInto(eep, file, tebrin::EepImageSize - (dest & 0xFFFF), lastIndex, body, bodySize);
    return 0;
}
