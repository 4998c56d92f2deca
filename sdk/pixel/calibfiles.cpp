/*
 * Saves the flat-field, dark-field and fixed-pattern calibration of a pipeline object to files and
 * loads it back. Save and Import are written once for both sample types; RefsOf binds them to the
 * state, buffers, lock and magic of the requested kind. The file name then picks the form: a
 * ".raw" name means a plain averaged frame, another name a header followed by table planes. A
 * loaded raw frame goes through the kind's accumulator, while table planes are copied straight
 * into the kind's buffer. Both directions hold the kind's lock from their first look at its state
 * until they return.
 */
#include "pixel/calibfiles.h"

#include "api/core/log.h"
#include "api/core/namedfile.h"
#include "api/core/replacefile.h"
#include "pixel/calibtables.h"
#include "pixel/pixelformat.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace zecam {

namespace {

// 16 bytes of magic, two 4-byte sizes and 1 byte of bit depth: 16 + 4 + 4 + 1 = 25. The fields
// therefore sit at offsets 0, 16, 20 and 24 in both Save and Import.
constexpr size_t kHeader = 25;

// Rows follow the order of CalibFile, as do the tag arrays indexed by int(kind); a new kind needs
// its entry at the same position in each.
const uint8_t kMagic[3][16] = {
    {0x16, 0x97, 0x9B, 0x49, 0x41, 0xA2, 0xE8, 0x4E, 0xB1, 0x9F, 0x9F, 0xB4, 0xE9, 0x0F, 0xE5, 0x17},
    {0x6C, 0x6A, 0x0A, 0xF6, 0x15, 0x51, 0xA8, 0x4E, 0x9D, 0xB0, 0x30, 0x1F, 0x74, 0xBE, 0xBE, 0x7F},
    {0x70, 0x7B, 0x72, 0x2A, 0x24, 0xD2, 0x6A, 0x46, 0xA3, 0x29, 0x82, 0x1C, 0xA1, 0xF3, 0x1D, 0x91},
};

// The writers' log tags, by kind.
const char* const kExportTag[3] = {"FfcExport", "DfcExport", "FpncExport"};

// Lets the early returns of Import close the file without a call of their own.
struct FileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

// What a kind keeps in a pipeline object of sample type T.
template <typename P>
struct Refs {
    // The references alias members of the pipeline object, so writes through them change the
    // object itself, and a Refs must not outlive it.
    CalibKind& state;
    AlignedBuffer& one;   // the single-plane table
    AlignedBuffer& three; // the three colour planes
    size_t e;             // bytes per table value
    std::recursive_mutex& lock;
    const uint8_t* magic;
};

// Resolves what differs between the kinds in one place. Gains and offsets take 4 bytes per value
// in either pipeline, dark values the size of a sample. It binds references without reading the
// state, so it may run before the lock is taken.
template <typename P>
Refs<P> RefsOf(P& pl, CalibFile kind) {
    switch (kind) {
    case CalibFile::Ffc:
        return {pl.Ffc, pl.FfcGain, pl.FfcGainRgb, 4, pl.locks[kLockFfc], kMagic[0]};
    case CalibFile::Dfc:
        return {pl.Dfc,   pl.DarkFrame, pl.DarkPlanes, sizeof(typename P::Sample), pl.locks[kLockDfc],
                kMagic[1]};
    default:
        return {pl.Fpnc, pl.FpncOffset, pl.FpncOffsetRgb, 4, pl.locks[kLockFpnc], kMagic[2]};
    }
}

// Samples per pixel of the pipeline's frames: 3 for RGB888 and the YUV formats.
unsigned SamplesPerPixel(const PipeLineBase& pl) {
    const unsigned f = pl.PixelFormat;
    return f == kPixRgb888 || f == kPixYuv411 || f == kPixVuyy || f == kPixYuv444 || f == kPixUyvy ? 3 : 1;
}

// Written byte by byte, so the file is the same whatever the host's byte order: 640 (0x280) is
// stored as 80 02 00 00.
void PutLE(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t GetLE(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Writes the kind's averaged frame or its finished table, depending on the name. The lock is held
// through ReplaceFile because the table planes are written directly from the live buffer, without
// a copy.
template <typename P>
HRESULT Save(P* pl, CalibFile kind, const char* path, int w, int h) {
    using T = typename P::Sample;
    if (!pl || !path) return ZECAM_E_UNEXPECTED;
    Refs<P> k = RefsOf(*pl, kind);
    std::lock_guard<std::recursive_mutex> lock(k.lock);
    if (!k.state.Ready) return ZECAM_E_UNEXPECTED;
    // A negative size would turn into a huge value in the size_t products below.
    if (w < 0 || h < 0) return ZECAM_E_UNEXPECTED;
    const size_t px = size_t(w) * size_t(h);
    if (IsRawCalibName(path)) {
        const unsigned n = k.state.count();
        // The sums are written only for the geometry they were taken at.
        if (!k.state.Sums || n == 0 || (px && (k.state.SumsW != w || k.state.SumsH != h)))
            return ZECAM_E_UNEXPECTED;
        // Colour sums hold SumsPlanes values per pixel, so a row has w x SumsPlanes of them.
        const size_t values = size_t(w) * k.state.SumsPlanes * size_t(h);
        const uint32_t* sums = k.state.Sums.template as<uint32_t>();
        std::vector<T> frame(values);
        // Integer division rounds the average down: a sum of 1023 over 4 frames gives 255.
        for (size_t j = 0; j < values; ++j) frame[j] = T(sums[j] / n);
        return ReplaceFile(path, {FileBytes{frame.data(), values * sizeof(T)}}, kExportTag[int(kind)]);
    }
    // TablePlanes tells which of the two buffers holds the current table; the other may still be
    // allocated from an earlier one, so a non-empty buffer alone proves nothing.
    const bool single = k.state.TablePlanes == 1 && k.one;
    const bool colour = k.state.TablePlanes == 3 && k.three;
    // A table of another size than the caller's would be read past its end.
    if ((!single && !colour) || k.state.TableW != w || k.state.TableH != h) return ZECAM_E_UNEXPECTED;
    const size_t planes = single ? 1 : 3;
    uint8_t header[kHeader];
    std::memcpy(header, k.magic, 16);
    PutLE(header + 16, uint32_t(w));
    PutLE(header + 20, uint32_t(h));
    header[24] = pl->Bits;
    // A one-plane flat field of 640 x 480 has 640 x 480 x 4 = 1228800 bytes of body, 1228825 with
    // the header.
    const size_t body = planes * px * k.e;
    return ReplaceFile(path, {FileBytes{header, kHeader}, FileBytes{(single ? k.one : k.three).data(), body}},
                       kExportTag[int(kind)]);
}

// Hands a one-sample-per-pixel frame to the accumulator matching the sample type, kind, colour
// order and model. Flat field and fixed pattern have separate mono functions; the dark field has
// one function for both and is told of a mono model by the order None. The constexpr test is
// needed because the 8-bit and 16-bit functions take different pipeline types.
template <typename P>
void AccumulateRaw(P& pl, CalibFile kind, const typename P::Sample* frame, int w, int h, bool mono) {
    const BayerOrderId order = pl.BayerOrder;
    const bool bgr = pl.ColorBGR != 0;
    if constexpr (sizeof(typename P::Sample) == 1) {
        switch (kind) {
        case CalibFile::Ffc:
            if (mono)
                FfcAccumRaw8Mono(&pl, frame, w, h);
            else
                (bgr ? FfcAccumRaw8Bgr : FfcAccumRaw8Rgb)(&pl, frame, w, h, order);
            break;
        case CalibFile::Dfc:
            DfcAccumRaw8(&pl, frame, w, h, mono ? BayerOrderId::None : order);
            break;
        case CalibFile::Fpnc:
            if (mono)
                FpncAccumRaw8Mono(&pl, frame, w, h);
            else
                (bgr ? FpncAccumRaw8Bgr : FpncAccumRaw8Rgb)(&pl, frame, w, h, order);
            break;
        }
    } else {
        switch (kind) {
        case CalibFile::Ffc:
            if (mono)
                FfcAccumRaw16Mono(&pl, frame, w, h);
            else
                (bgr ? FfcAccumRaw16Bgr : FfcAccumRaw16Rgb)(&pl, frame, w, h, order);
            break;
        case CalibFile::Dfc:
            DfcAccumRaw16(&pl, frame, w, h, mono ? BayerOrderId::None : order);
            break;
        case CalibFile::Fpnc:
            if (mono)
                FpncAccumRaw16Mono(&pl, frame, w, h);
            else
                (bgr ? FpncAccumRaw16Bgr : FpncAccumRaw16Rgb)(&pl, frame, w, h, order);
            break;
        }
    }
}

// Picks the log tag by kind and file form, so that a message shows which loader refused the file.
const char* Tag(CalibFile kind, bool raw) {
    static const char* const tags[3][2] = {{"FfcImportFfc", "FfcImportRaw"},
                                           {"DfcImportDfc", "DfcImportRaw"},
                                           {"FpncImportFpnc", "FpncImportRaw"}};
    return tags[int(kind)][raw ? 1 : 0];
}

// Loads a file of either form into the kind's table. The checks run from the outside in: open,
// geometry, length or header, then the data, and the table state is touched after the data has
// been read in full.
template <typename P>
HRESULT Import(P& pl, CalibFile kind, const char* path, int w, int h, bool mono) {
    using T = typename P::Sample;
    if (!path) return ZECAM_E_INVALIDARG;
    Refs<P> k = RefsOf(pl, kind);
    std::lock_guard<std::recursive_mutex> lock(k.lock);
    const unsigned spp = SamplesPerPixel(pl);
    const bool raw = IsRawCalibName(path);
    const char* tag = Tag(kind, raw);
    // A zero or negative size gives px = 0. The file is still opened first, so a missing or
    // unreadable file is reported as such before the size is refused below.
    const size_t px = w > 0 && h > 0 ? size_t(w) * size_t(h) : 0;
    const size_t bytes = px * spp * sizeof(T);
    // A ".raw" frame is exactly one frame long; the table form is read only up to its planes (the
    // format ignores what follows them), so its length needs no bound.
    NamedFileResult opened;
    const int fd = OpenNamedFile(path, raw && px ? bytes : kNoFileBound, tag, &opened);
    // After a successful fdopen the stream owns the descriptor and fclose releases both. If fdopen
    // fails the descriptor is still ours, hence the separate close below.
    File f(fd >= 0 ? ::fdopen(fd, "rb") : nullptr);
    if (!f) {
        if (fd >= 0) ::close(fd);
        ReportMissingFile(tag, path, opened);
        ZLOG_E("%s: %s", tag,
               opened.refusal == FileRefusal::TooLong ? "bad file size" : "failed to open file");
        return opened.denied() ? ZECAM_E_ACCESSDENIED : ZECAM_E_INVALIDARG;
    }
    if (px == 0) {
        ZLOG_E("%s: bad file size", tag);
        return ZECAM_E_INVALIDARG;
    }
    if (raw) {
        // The length must match exactly: a 640 x 480 mono frame of 16-bit samples has 614400
        // bytes. The last seek returns to the start, without which the read would begin at the end
        // of the file.
        if (std::fseek(f.get(), 0, SEEK_END) != 0 || std::ftell(f.get()) != long(bytes) ||
            std::fseek(f.get(), 0, SEEK_SET) != 0) {
            ZLOG_E("%s: bad file size", tag);
            return ZECAM_E_INVALIDARG;
        }
        std::vector<T> frame(px * spp);
        if (std::fread(frame.data(), 1, bytes, f.get()) != bytes) {
            ZLOG_E("%s: read file failed", tag);
            return ZECAM_E_INVALIDARG;
        }
        if (spp == 3 && sizeof(T) != 1) {
            // The 16-bit pipeline has no accumulator of colour images.
            ZLOG_E("%s: bad file size", tag);
            return ZECAM_E_INVALIDARG;
        }
        k.state.FramesCount = 1;           // one frame to average, none added yet
        k.state.SumsW = k.state.SumsH = 0; // the sums start again with this frame
        // The table is computed from this frame alone. A frame it cannot be computed from (a flat field
        // or fixed pattern with a colour channel that is all zero) installs nothing: the file is refused
        // and the table in use, if any, stays.
        const uint8_t wasReady = k.state.Ready;
        // Cleared so that a nonzero value after the accumulator has run can only come from this
        // frame; a flag left at 1 would hide a failed computation.
        k.state.Ready = 0;
        if (spp == 3) {
            if constexpr (sizeof(T) == 1) {
                // The colour accumulators walk the internal layout: BytesPerPixel bytes per pixel, rows
                // padded to 4 bytes; the file's rows are packed.
                const unsigned bpp = pl.BytesPerPixel >= 3 ? pl.BytesPerPixel : 3;
                // With 3 bytes per pixel and w = 5, a packed row of 15 bytes takes 16 here.
                const size_t stride = PaddedRowBytes(size_t(w), bpp, 8);
                // The zero fill gives the row padding, and the fourth byte of 4-byte pixels, a
                // defined value, since the loop copies 3 bytes per pixel.
                std::vector<uint8_t> image(stride * size_t(h), 0);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        std::memcpy(&image[size_t(y) * stride + size_t(x) * bpp],
                                    &frame[(size_t(y) * w + x) * 3], 3);
                const bool bgr = pl.ColorBGR != 0;
                if (kind == CalibFile::Ffc)
                    (bgr ? FfcAccumBmp8Bgr : FfcAccumBmp8Rgb)(&pl, image.data(), w, h);
                else if (kind == CalibFile::Dfc)
                    (bgr ? DfcAccumBmp8Bgr : DfcAccumBmp8Rgb)(&pl, image.data(), w, h);
                else
                    (bgr ? FpncAccumBmp8Bgr : FpncAccumBmp8Rgb)(&pl, image.data(), w, h);
            }
        } else {
            AccumulateRaw(pl, kind, frame.data(), w, h, mono);
        }
        // The accumulator made no table, so the earlier flag is put back. On success this form
        // returns S_OK even when a table was ready before, unlike the table form below.
        if (!k.state.Ready) {
            k.state.Ready = wasReady;
            ZLOG_E("%s: bad file format", tag);
            return ZECAM_E_INVALIDARG;
        }
        return ZECAM_S_OK;
    }
    uint8_t header[kHeader];
    if (std::fread(header, 1, kHeader, f.get()) != kHeader) {
        ZLOG_E("%s: bad file format", tag);
        return ZECAM_E_INVALIDARG;
    }
    // Read as signed to compare with the caller's int sizes; a stored value above 0x7FFFFFFF turns
    // negative and cannot match, as w and h are positive here.
    const int32_t fw = int32_t(GetLE(header + 16)), fh = int32_t(GetLE(header + 20));
    const uint8_t bits = header[24];
    if (fw != w || fh != h || bits != pl.Bits || std::memcmp(header, k.magic, 16) != 0) {
        ZLOG_E("%s: mismatch, width(%d, %d), height(%d, %d), bitdepth(%hhu, %hhu)", tag, fw, w, fh, h, bits,
               pl.Bits);
        return ZECAM_E_INVALIDARG;
    }
    // The header has no plane count, so the pipeline's pixel format decides how many planes are
    // read and which buffer receives them.
    const size_t planes = spp == 3 ? 3 : 1, body = planes * px * k.e;
    // Read in full before the table is touched: a short file leaves the current table in use.
    std::vector<uint8_t> data(body);
    if (std::fread(data.data(), 1, body, f.get()) != body) {
        ZLOG_E("%s: read file failed", tag);
        return ZECAM_E_INVALIDARG;
    }
    AlignedBuffer& table = planes == 3 ? k.three : k.one;
    // The geometry fields change only after the buffer has been obtained, so they never describe
    // planes that had no room.
    uint8_t* to = table.reserve(body);
    if (!to) {
        ZLOG_E("%s: read file failed", tag);
        return ZECAM_E_INVALIDARG;
    }
    std::memcpy(to, data.data(), body);
    // Save compares these fields with its caller's size and plane count picks its buffer, so they
    // must change together with the data.
    k.state.TableW = w;
    k.state.TableH = h;
    k.state.TablePlanes = uint8_t(planes);
    // Single-plane dark tables need a further calculation by Bayer order. It is given the pipeline
    // object, so the table and its geometry have to be in place first.
    if (kind == CalibFile::Dfc && planes == 1) {
        const BayerOrderId order = mono ? BayerOrderId::None : pl.BayerOrder;
        if constexpr (sizeof(T) == 1)
            (pl.ColorBGR ? DfcCalcRaw8Bgr : DfcCalcRaw8Rgb)(&pl, w, h, order);
        else
            (pl.ColorBGR ? DfcCalcRaw16Bgr : DfcCalcRaw16Rgb)(&pl, w, h, order);
    }
    // The new table is already installed at this point; S_FALSE merely tells the caller that a
    // ready one was replaced.
    if (k.state.Ready) {
        ZLOG_D("%s: %s", tag, kind == CalibFile::Ffc ? "false" : "sfalse");
        return ZECAM_S_FALSE;
    }
    // Set last, once the planes, the geometry and any dark-field calculation are done.
    k.state.Ready = 1;
    ZLOG_D("%s: ok", tag);
    return ZECAM_S_OK;
}

} // namespace

// Tests the last four characters, so "a.RAW" and a bare ".raw" match while "raw" is too short. The
// casts matter because tolower is undefined for negative char values.
bool IsRawCalibName(const char* path) {
    if (!path) return false;
    const size_t n = std::strlen(path);
    if (n < 4) return false;
    const char* e = path + n - 4;
    return e[0] == '.' && std::tolower(static_cast<unsigned char>(e[1])) == 'r' &&
           std::tolower(static_cast<unsigned char>(e[2])) == 'a' &&
           std::tolower(static_cast<unsigned char>(e[3])) == 'w';
}

// The six savers fix the kind and sample type for Save, which also refuses a null pipeline or
// path.
HRESULT FfcSaveRaw8(PipeLine8* pl, const char* path, int w, int h) {
    return Save(pl, CalibFile::Ffc, path, w, h);
}
HRESULT FfcSaveRaw16(PipeLine16* pl, const char* path, int w, int h) {
    return Save(pl, CalibFile::Ffc, path, w, h);
}
HRESULT DfcSaveRaw8(PipeLine8* pl, const char* path, int w, int h) {
    return Save(pl, CalibFile::Dfc, path, w, h);
}
HRESULT DfcSaveRaw16(PipeLine16* pl, const char* path, int w, int h) {
    return Save(pl, CalibFile::Dfc, path, w, h);
}
HRESULT FpncSaveRaw8(PipeLine8* pl, const char* path, int w, int h) {
    return Save(pl, CalibFile::Fpnc, path, w, h);
}
HRESULT FpncSaveRaw16(PipeLine16* pl, const char* path, int w, int h) {
    return Save(pl, CalibFile::Fpnc, path, w, h);
}

// Takes the pipeline by reference, so unlike the savers only the path is checked for null.
HRESULT CalibImport8(PipeLine8& pl, CalibFile kind, const char* path, int w, int h, bool mono) {
    return Import(pl, kind, path, w, h, mono);
}
HRESULT CalibImport16(PipeLine16& pl, CalibFile kind, const char* path, int w, int h, bool mono) {
    return Import(pl, kind, path, w, h, mono);
}

} // namespace zecam
