// A TIFF file as Lumora's image loader reads it when Qt's readers refuse it: any bytes. Nothing may
// crash or read or write outside the file and the buffer, and a frame reported as read fills exactly
// the size reported.
#include "fuzzcheck.h"
#include "tempfile.h"

#include "shell/core/tinytiffreader.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    const std::string& path = fuzzInputFile(data, size, ".tif");
    TinyTIFFReaderRecord* r = TinyTIFFReader_open(path.c_str());
    if (!r) return 0;
    const uint32_t frames = TinyTIFFReader_countFrames(r);
    FUZZ_CHECK(frames <= size);
    const uint32_t bytes = TinyTIFFReader_getFrameDataSize(r);
    FUZZ_CHECK(bytes <= size);
    // A guard byte after the reported size: the copy must stop before it.
    std::vector<uint8_t> buffer(size_t(bytes) + 1, 0xA5);
    const int ok = TinyTIFFReader_getFrameData(r, buffer.data());
    FUZZ_CHECK(buffer[bytes] == 0xA5);
    FUZZ_CHECK(ok == 0 || TinyTIFFReader_wasError(r) == 0);
    FUZZ_CHECK(std::strlen(TinyTIFFReader_getImageDescription(r)) <= size);
    TinyTIFFReader_close(r);
    return 0;
}
