// The calibration file reader: the first input byte chooses the kind (bits 0-1), the ".raw" form (bit 2)
// and the 16-bit pipeline (bit 3); the rest is the file, read for an 8 x 6 Bayer frame. A refused file
// leaves the table as it was; an accepted table file writes back as the bytes it was read from.
#include "fuzzcheck.h"

#include "pixel/calibfiles.h"
#include "pixel/pixelformat.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace zecam;

constexpr int kW = 8, kH = 6;

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::vector<uint8_t> out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
        std::fclose(f);
    }
    return out;
}

// A pipeline object made afresh for every input, in storage of its own that stays mapped: the 16-bit
// one is about 6 MB, and a new heap block of that size per input costs its page faults every time.
template <typename P>
struct Fresh {
    Fresh() : pl(new (storage()) P()) {}
    ~Fresh() { pl->~P(); }
    Fresh(const Fresh&) = delete;
    Fresh& operator=(const Fresh&) = delete;
    P* get() const { return pl; }
    P* operator->() const { return pl; }
    P& operator*() const { return *pl; }
    static void* storage() {
        alignas(P) static unsigned char bytes[sizeof(P)];
        return bytes;
    }
    P* const pl;
};

template <typename P>
void Run(CalibFile kind, bool raw, const uint8_t* data, size_t size) {
    Fresh<P> pl;
    pl->Bits = sizeof(typename P::Sample) == 1 ? 8 : 12;
    pl->PixelFormat = sizeof(typename P::Sample) == 1 ? kPixRaw8 : kPixRaw12;
    PL_SetByteOrder(pl.get(), false);
    const std::string base = "/tmp/zecam-fuzz-calib-" + std::to_string(getpid());
    const std::string path = base + (raw ? ".raw" : ".tbl"), again = base + "-again.tbl";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    CalibKind& state = kind == CalibFile::Ffc ? pl->Ffc : kind == CalibFile::Dfc ? pl->Dfc : pl->Fpnc;
    HRESULT hr;
    if constexpr (sizeof(typename P::Sample) == 1)
        hr = CalibImport8(*pl, kind, path.c_str(), kW, kH, false);
    else
        hr = CalibImport16(*pl, kind, path.c_str(), kW, kH, false);
    FUZZ_CHECK(hr == 0 || hr == 1 || hr == ZECAM_E_INVALIDARG);
    FUZZ_CHECK((hr == 0) == (state.Ready != 0));
    if (hr == 0 && !raw) {
        HRESULT saved;
        if constexpr (sizeof(typename P::Sample) == 1)
            saved = kind == CalibFile::Ffc   ? FfcSaveRaw8(pl.get(), again.c_str(), kW, kH)
                    : kind == CalibFile::Dfc ? DfcSaveRaw8(pl.get(), again.c_str(), kW, kH)
                                             : FpncSaveRaw8(pl.get(), again.c_str(), kW, kH);
        else
            saved = kind == CalibFile::Ffc   ? FfcSaveRaw16(pl.get(), again.c_str(), kW, kH)
                    : kind == CalibFile::Dfc ? DfcSaveRaw16(pl.get(), again.c_str(), kW, kH)
                                             : FpncSaveRaw16(pl.get(), again.c_str(), kW, kH);
        FUZZ_CHECK(saved == 0);
        const std::vector<uint8_t> back = ReadAll(again);
        FUZZ_CHECK(back.size() <= size && std::memcmp(back.data(), data, back.size()) == 0);
    }
    std::remove(path.c_str());
    std::remove(again.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const unsigned mode = data[0];
    const CalibFile kind = (mode & 3) == 0   ? CalibFile::Ffc
                           : (mode & 3) == 1 ? CalibFile::Dfc
                                             : CalibFile::Fpnc;
    const bool raw = (mode & 4) != 0;
    if (mode & 8)
        Run<PipeLine16>(kind, raw, data + 1, size - 1);
    else
        Run<PipeLine8>(kind, raw, data + 1, size - 1);
    return 0;
}
