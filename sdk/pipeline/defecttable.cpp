/*
 * Turns the camera's compressed defect block into per-mode lists of bad pixels and applies the
 * matching list to each frame in place. Loading checks the header, picks up the serial number and
 * reserved region, decompresses, parses into local lists and only then moves them into bank 0
 * under defectLock. A frame chooses its list by resolution, still or video, and bin or skip
 * readout, and may switch to a shifted copy in bank 1, built when a frame first needs it. Lengths
 * and counts come from the camera, so they are checked before memory is sized or read by them. The
 * thresholds of the dynamic filter are set here too, under settingsLock.
 */
#include "pipeline/defecttable.h"

#include "api/core/log.h"
#include "models/table/model.h"
#include "pipeline/frontbuffer.h"
#include "pipeline/plbase.h"
#include "pipeline/plstart.h"
#include "pixel/defectcorrect.h"
#include "pixel/pixelformat.h"
#include "usb/serialnumber.h"

#include <bzlib.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace zecam {

namespace {

// The cap also keeps the size products small: 13 bytes times 0xFFFFF is about 13.6 million, far
// from overflowing 32 bits.
constexpr uint32_t kMaxDefectCount = 0xFFFFF;
constexpr uint32_t kSerialField = 32;
constexpr uint32_t kReservedDescriptor = 16; // "EEPROM", length, address, two zero bytes

// Assembling from single bytes works at odd addresses and on any host byte order; table fields are
// not aligned.
uint16_t U16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A cursor over the table that refuses to read past its end.
struct Reader {
    const uint8_t* p;
    size_t left;
    size_t used = 0;
    // On failure neither the cursor nor out changes; on success out points into the table itself,
    // so it is valid only while the table is.
    bool take(size_t n, const uint8_t*& out) {
        if (n > left) return false;
        out = p;
        p += n;
        left -= n;
        used += n;
        return true;
    }
    bool u32(uint32_t& v) {
        const uint8_t* q;
        if (!take(4, q)) return false;
        v = U32(q);
        return true;
    }
};

// Resolution 0 has one mode and each further one a bin and a skip mode: preview 3 gives 2 x 3 - 1
// = 5 video modes. A preview of 0 gives 0 rather than wrapping.
unsigned VideoModes(const Model& m) {
    return (m.flag & ZECAM_MODEL_BINSKIP) && m.preview ? 2 * m.preview - 1 : m.preview;
}

// Reads one mode in table order: grouped positions, then full records from version 3, then line
// segments in version 4, all gathered in one vector. The list receives them only once everything
// has parsed, so a failure leaves its records alone. Counts of sections the version lacks keep the
// caller's zeros.
bool ParseMode(Reader& r, char version, DefectModeList& list, uint32_t counts[3]) {
    uint32_t base;
    if (!r.u32(base) || base > kMaxDefectCount) return false;
    // The count is the camera's word: each record takes at least two bytes of what follows, so a count
    // the table cannot hold fails here, before room for it is made.
    if (2 * size_t(base) > r.left) return false;
    std::vector<DefectRec> recs(base);
    // A group with g = 0 adds no position but still uses up four bytes, so the loop ends at the
    // latest when the reader runs out.
    for (uint32_t done = 0; done < base;) {
        const uint8_t* h;
        if (!r.take(4, h)) return false;
        const uint32_t g = U16(h + 2);
        const uint8_t* lows;
        // The first test keeps the writes below inside recs; the second takes g low bytes for y
        // and g for x in one step.
        if (g > base - done || !r.take(2 * size_t(g), lows)) return false;
        for (uint32_t k = 0; k < g; ++k, ++done) {
            // The y bytes come first, so x is read g bytes further on. The high byte weighs 255,
            // not 256: high 2 and low 10 give 520.
            recs[done].x = int16_t(255 * h[0] + lows[g + k]);
            recs[done].y = int16_t(255 * h[1] + lows[k]);
        }
    }
    counts[0] = base;
    if (version >= '3') {
        uint32_t full;
        const uint8_t* q;
        // All records are taken at once, so the loop below needs no bounds checks of its own.
        if (!r.u32(full) || full > kMaxDefectCount || !r.take(13 * size_t(full), q)) return false;
        for (uint32_t k = 0; k < full; ++k, q += 13) {
            DefectRec d;
            d.x = int16_t(U16(q));
            d.y = int16_t(U16(q + 2));
            std::memcpy(d.dx, q + 4, 4);
            std::memcpy(d.dy, q + 8, 4);
            d.code = q[12];
            recs.push_back(d);
        }
        counts[1] = full;
    }
    if (version >= '4') {
        uint32_t segs;
        const uint8_t* q;
        if (!r.u32(segs) || segs > kMaxDefectCount || !r.take(7 * size_t(segs), q)) return false;
        for (uint32_t k = 0; k < segs; ++k, q += 7) {
            DefectRec d;
            d.line = U16(q);
            // For a segment x and y hold its start and end along the line, not a position; line
            // holds the row or column.
            d.x = int16_t(U16(q + 2));
            d.y = int16_t(U16(q + 4));
            // Adding the base sets segments apart in the shared vector: kind 0 becomes
            // kDefectRowSegment and kind 1 the next code.
            d.code = uint8_t(q[6] + kDefectRowSegment);
            recs.push_back(d);
        }
        counts[2] = segs;
    }
    list.records = std::move(recs);
    return true;
}

} // namespace

// Must stay the inverse of the split in ParseDefectTable, or frames get another mode's list. With
// pairs and preview 3, resolution 2 in skip readout is 2 x 2 - 1 + 1 = 4 for video; a still adds 3
// + 2 and gives 9.
unsigned DefectModeIndex(const Model& model, unsigned r, bool still, bool skip) {
    const bool pairs = (model.flag & ZECAM_MODEL_BINSKIP) != 0;
    unsigned m = (r == 0 || !pairs) ? r : 2 * r - 1 + (skip ? 1 : 0);
    if (still) m += model.preview + (pairs && model.preview ? model.preview - 1 : 0);
    return m;
}

bool ParseDefectTable(const uint8_t* table, size_t n, const Model& model,
                      DefectModeList lists[kDefectModes]) {
    const char* tag = "OnDefectV2";
    for (unsigned i = 0; i < kDefectModes; ++i) lists[i].clear();
    if (!table || n == 0) return false;
    const char version = char(table[0]);
    ZLOG_D("%s: ver = %c", tag, version);
    if (version < '2' || version > '4') {
        ZLOG_E("%s: bad ver, %c", tag, version);
        return false;
    }
    // A table too short to hold the mode count is accepted as having no defects: the lists stay
    // cleared and the result is true.
    if (n <= 2) return true;
    // Limits the loop to the lists the caller has; the count check below still compares against
    // the model's full defectnum.
    const unsigned modes = std::min<unsigned>(model.defectnum, kDefectModes);
    const uint16_t count = U16(table + 1);
    if (count != model.defectnum) {
        ZLOG_E("%s: bad size, %hu, %u", tag, count, model.defectnum);
        return false;
    }
    // used starts at 3 for the version and count already read, so the final log line can be
    // compared with the table length.
    Reader r{table + 3, n - 3, 3};
    const unsigned video = VideoModes(model);
    const bool pairs = (model.flag & ZECAM_MODEL_BINSKIP) != 0;
    for (unsigned i = 0; i < modes; ++i) {
        DefectModeList& list = lists[i];
        list.mode = uint16_t(i);
        const bool still = i >= video;
        // With pairs and preview 3, video is 5: mode 9 is a still, k is 4 and the resolution (4 +
        // 1) / 2 = 2.
        const unsigned k = still ? i - video : i;
        // Modes 1 and 2 are resolution 1 in bin and skip readout, 3 and 4 resolution 2, and so on.
        list.resolution = uint16_t(k == 0 || !pairs ? k : (k + 1) / 2);
        list.still = still ? 1 : 0;
        uint32_t counts[3] = {0, 0, 0};
        if (!ParseMode(r, version, list, counts)) {
            ZLOG_E("%s: failed, %u", tag, i);
            // Modes already parsed are dropped as well, so a damaged table never leaves some modes
            // with lists and others without.
            for (unsigned j = 0; j < kDefectModes; ++j) lists[j].clear();
            return false;
        }
        ZLOG_D("%s: v234 = %u, %u, %u", tag, counts[0], counts[1], counts[2]);
    }
    ZLOG_D("%s: ok, ret = %d, orglength = %u", tag, int(r.used), unsigned(n));
    return true;
}

// Clears the old table first and again on every failure. A bad or absent serial number or reserved
// region does not fail the load; only the header, the decompression and the parse do.
HRESULT LoadDefectBlock(PlBase& b, const uint8_t* block, size_t n) {
    const char* tag = "OnDefect";
    ZLOG_D("%s: eepromlength = %u", tag, unsigned(n));
    b.DefectClear();
    const Model* model = b.model;
    auto failed = [&]() {
        b.DefectClear();
        ZLOG_E("%s: failed", tag);
        return ZECAM_E_FAIL;
    };
    // The fixed header takes 4 + 1 + 4 = 9 bytes, all read without further checks.
    if (!block || n < 9 || !model) return failed();
    const uint32_t byteLength = U32(block);
    // A byteLength under 9 would make the compressed length, byteLength - 9, wrap to a huge value.
    if (byteLength < 9 || block[4] != '2') return failed();
    // The header's lengths come from the camera: the compressed part must lie inside the block read.
    if (byteLength > n) return failed();
    if (!(model->flag & kModelNonUsbTransport)) {
        if (n >= size_t(byteLength) + kSerialField) {
            const char* sn = reinterpret_cast<const char*>(block + byteLength);
            const int len = ValidateSn(sn);
            if (len > 0) {
                b.serialLength = uint32_t(len);
                std::memcpy(b.serialNumber, sn, size_t(len));
                b.serialNumber[len < 31 ? len : 31] = '\0';
                ZLOG_D("%s: sn = %s", tag, b.serialNumber);
            }
        }
        const uint8_t* d = block + byteLength + kSerialField;
        // The size test stands first so that the comparison and the reads of d stay inside the
        // block.
        if (n >= size_t(byteLength) + kSerialField + kReservedDescriptor &&
            std::memcmp(d, "EEPROM", 6) == 0 && d[14] == 0 && d[15] == 0) {
            const uint32_t len = U32(d + 6), addr = U32(d + 10);
            ZLOG_D("%s: reserved eeprom, len = %u, addr = %u", tag, len, addr);
            if (len) b.SetReservedEeprom(int(len), int(addr));
        }
    }
    const uint32_t orgLength = U32(block + 5);
    ZLOG_D("%s: bytelength = %u, eepromlength = %u", "OnDefectV2", byteLength, unsigned(n));
    // An empty table has not even its version byte.
    if (orgLength == 0 || uint64_t(orgLength) > 32ull * n) {
        ZLOG_E("%s: bad, orglength = %u, eepromlength = %u", "OnDefectV2", orgLength, unsigned(n));
        return failed();
    }
    std::vector<uint8_t> table(orgLength);
    // Goes in as the capacity of the buffer and comes back as the bytes written. A longer table
    // makes the call fail, a shorter one is caught by the comparison after it.
    unsigned got = orgLength;
    const int bz = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(table.data()), &got,
                                              const_cast<char*>(reinterpret_cast<const char*>(block + 9)),
                                              byteLength - 9, 0, 0);
    if (bz != BZ_OK) {
        ZLOG_E("%s: decompress failed", "OnDefectV2");
        return failed();
    }
    if (got != orgLength) {
        ZLOG_E("%s: bad, bzlength = %u, orglength = %u", "OnDefectV2", got, orgLength);
        return failed();
    }
    // Parsing into locals keeps the lock short, and a frame being corrected sees no half-parsed
    // list. All kDefectModes lists are moved, so modes absent from the table end up empty.
    DefectModeList parsed[kDefectModes];
    if (!ParseDefectTable(table.data(), table.size(), *model, parsed)) return failed();
    {
        std::lock_guard<std::mutex> lock(b.defectLock);
        for (unsigned i = 0; i < kDefectModes; ++i) b.defects[0][i] = std::move(parsed[i]);
    }
    for (unsigned i = 0; i < model->defectnum && i < kDefectModes && LogOn(kLogClassVerbose); ++i) {
        int w = 0, h = 0;
        b.ResolutionSize(b.defects[0][i].resolution, w, h);
        const int count = int(b.defects[0][i].records.size());
        if (i > 0 && (model->flag & ZECAM_MODEL_BINSKIP))
            ZLOG_D("%s: %d, %u x %u, %s", tag, count, unsigned(w), unsigned(h), (i & 1) ? "Bin" : "Skip");
        else
            ZLOG_D("%s: %d, %u x %u", tag, count, unsigned(w), unsigned(h));
        if (LogOn(ZECAM_FLAG_LOG_DEFECT))
            for (const DefectRec& r : b.defects[0][i].records) ZLOG_D("%s: xy = %hd, %hd", tag, r.x, r.y);
    }
    ZLOG_D("%s: ok", tag);
    // Set only at the end of a successful load, so after a failed first one InitDefect reads the
    // camera again.
    b.defectLoaded = 1;
    return ZECAM_S_OK;
}

HRESULT InitDefect(PlBase& b) {
    if (b.defectLoaded) return ZECAM_S_FALSE;
    std::vector<uint8_t> block;
    const int n = b.cam ? b.cam->bReadDefect(block) : 0;
    ZLOG_D("%s: %u", "InitDefect", unsigned(n > 0 ? n : 0));
    HRESULT hr = ZECAM_E_FAIL;
    // The returned length and the buffer must agree; otherwise the block counts as not read and
    // PutDefectData gets null and 0.
    const bool whole = n > 0 && block.size() == size_t(n);
    if (whole) hr = LoadDefectBlock(b, block.data(), block.size());
    b.PutDefectData(whole ? block.data() : nullptr, whole ? block.size() : 0);
    return hr;
}

void OffsetDefectList(PlBase& b, uint8_t r, bool still) {
    if (!b.model || !b.cam) return;
    IspOffsets o;
    b.cam->GetIspOffset(o);
    // The top bit of count is masked off; the rest is the number of offset values, two for each x
    // and y pair.
    const unsigned n = o.count & 0x7FFF;
    const unsigned m = DefectModeIndex(*b.model, r, still, b.skip != 0);
    if (m >= kDefectModes || b.defects[1][m].built) return;
    // The number of values tells how the pairs are indexed: one pair for everything, one per mode,
    // or one per resolution. With defectnum 10 and preview 3, 20 values are per mode and 6 per
    // resolution. Any other number means no copy is built.
    int pair = -1;
    if (n == 2)
        pair = 0;
    else if (n == 2 * b.model->defectnum)
        pair = int(m);
    else if (n == 2 * b.model->preview)
        pair = int(r);
    if (pair < 0 || 2 * pair + 1 >= 32) return;
    const uint16_t dx = o.offset[2 * pair], dy = o.offset[2 * pair + 1];
    // With no shift the copy stays empty, and CorrectFrameDefects then keeps to bank 0.
    if (dx == 0 && dy == 0) return;
    int w = 0, h = 0;
    b.ResolutionSize(r, w, h);
    const DefectModeList& from = b.defects[0][m];
    DefectModeList& copy = b.defects[1][m];
    copy = from;
    copy.raw = 1;
    copy.built = true;
    // The 16-bit sum wraps, so an offset of 0xFFFE acts as -2: 10 becomes 8, while 1 becomes
    // 0xFFFF, whose top bit marks it negative, and is set to 0. At the other edge, with a limit of
    // 1920, 1919 + 4 is held at 1919.
    auto move = [](int16_t& v, uint16_t by, int limit) {
        const uint16_t s = uint16_t(uint16_t(v) + by);
        if (s & 0x8000)
            v = 0;
        else if (int(s) >= limit)
            v = int16_t(limit > 0 ? limit - 1 : 0);
        else
            v = int16_t(s);
    };
    for (DefectRec& rec : copy.records) {
        move(rec.x, dx, w);
        move(rec.y, dy, h);
    }
}

void CorrectFrameDefects(PlBase& b, FrontBuffer& fb, int w, int h, bool noIspOffset) {
    if (!b.model || !fb.data || w <= 0 || h <= 0) return;
    PipeLine8* pl8 = b.pl8.get();
    PipeLine16* pl16 = b.pl16.get();
    if (!pl8 && !pl16) return;
    unsigned r = b.resolutionIndex;
    bool still = false;
    // A still may differ in size from the running video, so its resolution is found by matching
    // width and height; without a match index 0 is used.
    if (fb.still) {
        still = true;
        r = 0;
        for (unsigned s = 0; s < b.model->preview && s < 16; ++s)
            if (b.model->res[s].width == fb.info.width && b.model->res[s].height == fb.info.height) {
                r = s;
                break;
            }
    }
    const unsigned m = DefectModeIndex(*b.model, r, still, b.skip != 0);
    if (m >= kDefectModes) return;
    // Held until the correction is done, because list points into b.defects, which a reload could
    // replace, and because OffsetDefectList requires it.
    std::lock_guard<std::mutex> lock(b.defectLock);
    const DefectModeList* list = &b.defects[0][m];
    if (!noIspOffset && !IspActive(b) && b.hasIspOffset) {
        OffsetDefectList(b, uint8_t(r), still);
        if (!b.defects[1][m].records.empty()) list = &b.defects[1][m];
    }
    if (list->records.empty()) return;
    DefectReadout readout{};
    const DefectReadout* ro = nullptr;
    if (fb.readoutRoi && !still) {
        readout = {fb.readoutRect.left, fb.readoutRect.top, fb.readoutRect.right, fb.readoutRect.bottom};
        // The frame holds exactly the rectangle's samples.
        if (readout.right - readout.left != w || readout.bottom - readout.top != h) return;
        ro = &readout;
    }
    // The sample width must suit the pipeline that exists; a frame fitting neither branch is left
    // as it is.
    const bool wide = IsSample16Format(fb.pixelFormat);
    if (b.model->maxbitdepth >= 9 && pl16 && wide)
        CorrectDefects16(*pl16, *list, w, h, reinterpret_cast<uint16_t*>(fb.data), ro);
    else if (pl8 && !wide)
        CorrectDefects8(*pl8, *list, w, h, fb.data, ro);
}

HRESULT SetDynamicDefect(PlBase& b, uint16_t t1, uint16_t t2) {
    // Checked before the narrowing to 8 bits below, where 300 would turn into 44 and pass for a
    // valid percentage.
    if (t1 > 100 || t2 > 100) {
        ZLOG_E("%s: out of range, %hu, %hu", "SetDynamicDefect", t1, t2);
        return ZECAM_E_INVALIDARG;
    }
    std::lock_guard<SettingsLock> settings(b.settingsLock);
    PipeLineBase* pl = b.Pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    // Unchanged thresholds return here, so the camera is not written again.
    if (pl->Param.defectT1 == t1 && pl->Param.defectT2 == t2) {
        ZLOG_D("%s: sfalse, %hu, %hu", "PL_SetDynamicDefect", t1, t2);
        return ZECAM_S_FALSE;
    }
    ZLOG_D("%s: %hu, %hu", "PL_SetDynamicDefect", t1, t2);
    // Stored before the camera is told, so the pipeline keeps the new values even when the camera
    // call returns an error.
    pl->Param.defectT1 = uint8_t(t1);
    pl->Param.defectT2 = uint8_t(t2);
    // A camera that is not open gets the thresholds when it starts.
    if ((b.Features() & kFeatDynamicDefect) && b.cam && b.cam->IsOpen())
        return b.cam->bSetDynamicDefect(uint8_t(t1), uint8_t(t2));
    return ZECAM_S_OK;
}

} // namespace zecam
