/*
 * Turns a caller's defect list into the record stored in the camera, in two steps.
 * EncodeDefectPayload checks the points and writes them as compact groups of byte-sized
 * coordinates; CompressDefectRecord packs that payload with bzip2 behind a small header. The
 * encoding must come first, as its output feeds the compression. Numbers of more than one byte are
 * little-endian in both layers. The length handed back covers header and compressed data, not the
 * serial trailer or the page padding.
 */
#include "device/defectrecord.h"

#include "api/core/log.h"
#include "models/table/model.h"
#include "models/table/modelflags.h"

#include <bzlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <utility>

namespace zecam {

namespace {

constexpr const char* kTag = "WrDefect";
// Coordinates are split into quotient and remainder by 255, so the remainder, 0 to 254, fits in a
// byte: x = 1000 becomes 3 and 235.
constexpr uint32_t kBase = 255;
constexpr uint32_t kSlack = 4096; // room the compressed form may need beyond the payload

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

void SetU32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
}

const uint32_t* TableOf(const DefectList* list, unsigned i) {
    return list[1 + i].table;
}

} // namespace

unsigned DefectTableRow(const Model& model, unsigned table) {
    const bool pairs = (model.flag & ZECAM_MODEL_BINSKIP) != 0;
    const unsigned preview = model.preview;
    // The number of tables in one run; a table number past the first run has it subtracted once.
    // With preview 3 it is 3, or 5 for ZECAM_MODEL_BINSKIP. A preview of 0 is kept apart because 2
    // * 0 - 1 would wrap.
    const unsigned e = pairs && preview ? 2 * preview - 1 : preview;
    const unsigned k = table < e ? table : table - e;
    return pairs && k > 0 ? (k - 1) / 2 : k;
}

HRESULT EncodeDefectPayload(const DefectList* list, const Model& model, std::vector<uint8_t>& payload) {
    payload.clear();
    payload.push_back(kDefectRecordVersion);
    const unsigned tables = list ? list[0].count : 0;
    // No list and no tables are both valid: the payload is then 3 bytes, the version and a zero
    // count.
    if (!tables) {
        PutU16(payload, 0);
        return ZECAM_S_OK;
    }
    if (tables != model.defectnum) {
        ZLOG_E("%s: bad num, %hu", kTag, static_cast<unsigned short>(tables));
        return ZECAM_E_INVALIDARG;
    }
    // Every point is checked before anything is built.
    for (unsigned i = 0; i < tables; ++i) {
        const uint32_t* t = TableOf(list, i);
        if (!t) continue;
        const unsigned row = DefectTableRow(model, i);
        // A row past the resolution table gets size 0 x 0, so any point in it is refused. Negative
        // coordinates arrive as huge unsigned values and fail the same test.
        const uint32_t w = row < 16 ? model.res[row].width : 0, h = row < 16 ? model.res[row].height : 0;
        std::set<std::pair<uint32_t, uint32_t>> seen;
        for (uint32_t p = 0; p < t[0]; ++p) {
            const uint32_t x = t[1 + 2 * p], y = t[2 + 2 * p];
            if (x >= w || y >= h) {
                ZLOG_E("%s: bad, %u, %u", kTag, x, y);
                return ZECAM_E_INVALIDARG;
            }
            // Refusing duplicates also bounds a group at 255 x 255 = 65025 points, which fits its
            // 16-bit count.
            if (!seen.insert({x, y}).second) {
                ZLOG_E("%s: duplicate, %u, %u", kTag, x, y);
                return ZECAM_E_INVALIDARG;
            }
        }
    }
    PutU16(payload, static_cast<uint16_t>(tables));
    for (unsigned i = 0; i < tables; ++i) {
        const uint32_t* t = TableOf(list, i);
        const uint32_t n = t ? t[0] : 0;
        PutU32(payload, n);
        // Groups keyed by (yh, xh); within a group the points keep their order.
        std::map<std::pair<uint32_t, uint32_t>, std::vector<std::pair<uint8_t, uint8_t>>> groups;
        for (uint32_t p = 0; p < n; ++p) {
            const uint32_t x = t[1 + 2 * p], y = t[2 + 2 * p];
            groups[{y / kBase, x / kBase}].push_back({uint8_t(x % kBase), uint8_t(y % kBase)});
        }
        // The map's order makes groups go out by yh, then xh. Inside a group all y remainders
        // precede the x remainders: the point (1000, 600) alone gives 3, 2, 1, 0, 90, 235.
        for (const auto& g : groups) {
            payload.push_back(uint8_t(g.first.second)); // xh
            payload.push_back(uint8_t(g.first.first));  // yh
            PutU16(payload, static_cast<uint16_t>(g.second.size()));
            for (const auto& point : g.second) payload.push_back(point.second);
            for (const auto& point : g.second) payload.push_back(point.first);
        }
    }
    return ZECAM_S_OK;
}

HRESULT CompressDefectRecord(const std::vector<uint8_t>& payload, uint32_t maximum, uint32_t pageSize,
                             std::vector<uint8_t>& record, uint32_t& length) {
    const uint64_t working = std::min<uint64_t>(maximum, uint64_t(payload.size()) + kSlack);
    record.assign(size_t(working) + kDefectSerialTrailer, 0);
    // On input the room behind the header, on return the bytes used. With no room bzip2 is not
    // called and the case is reported as a full buffer.
    unsigned compressed = working > kDefectRecordHeader ? unsigned(working - kDefectRecordHeader) : 0;
    const int bz = compressed ? BZ2_bzBuffToBuffCompress(
                                    reinterpret_cast<char*>(record.data() + kDefectRecordHeader), &compressed,
                                    const_cast<char*>(reinterpret_cast<const char*>(payload.data())),
                                    static_cast<unsigned>(payload.size()), 9, 0, 30)
                              : BZ_OUTBUFF_FULL;
    if (bz != BZ_OK) {
        ZLOG_E("%s: bz2 fail, in = %u, out = %u", kTag, static_cast<unsigned>(payload.size()),
               static_cast<unsigned>(working));
        return ZECAM_E_OUTOFMEMORY;
    }
    length = compressed + kDefectRecordHeader;
    // Compression may fit the working buffer and still leave no room for the trailer within the
    // maximum, so the full size is tested again.
    if (uint64_t(length) + kDefectSerialTrailer > maximum) {
        ZLOG_E("%s: length overflow, %u", kTag, maximum);
        return ZECAM_E_OUTOFMEMORY;
    }
    SetU32(record.data(), length);
    record[4] = kDefectRecordVersion;
    SetU32(record.data() + 5, static_cast<uint32_t>(payload.size()));
    // A length of 700 with 256-byte pages needs 3 pages, 768 bytes. The buffer only grows, and the
    // zeros added are not counted in the length.
    if (pageSize) {
        const size_t pages = (size_t(length) + pageSize - 1) / pageSize;
        if (record.size() < pages * pageSize) record.resize(pages * pageSize, 0);
    }
    return ZECAM_S_OK;
}

} // namespace zecam
