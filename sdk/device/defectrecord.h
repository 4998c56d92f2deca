// The defect table as the camera stores it: the caller's DefectList checked against the model and
// encoded as a version '2' payload, then compressed into a DefectRecord with its serial trailer.
//
// Payload (little-endian): byte '2'; u16 table count T (0 for an empty set); per table u32 N, then its
// points in groups. A point (x, y) splits in base 255 (xh = x / 255, xl = x % 255, likewise y); points
// of equal (xh, yh) form one group, groups in ascending (yh, xh); a group is byte xh, byte yh, u16 k,
// k bytes yl, k bytes xl, the points in the order given.
//
// Record: u32 L (9 + compressed size), '2', u32 payload length, the payload compressed with bzip2 (block
// size 9, work factor 30), then a 32-byte trailer at L (the serial number, zero-padded).
#pragma once

#include <zecam.h>

#include <cstdint>
#include <vector>

namespace zecam {

struct Model;

constexpr uint8_t kDefectRecordVersion = '2';
constexpr uint32_t kDefectRecordHeader = 9;
constexpr uint32_t kDefectSerialTrailer = 32;
constexpr uint32_t kDefectRecordDefaultMax = 8192;
constexpr uint32_t kDefectRecordLimit = 0x400000;

// The resolution row whose size bounds the points of table i (the model's bin/skip pairs, flag 0x20,
// double every row but the first).
unsigned DefectTableRow(const Model& model, unsigned table);

// Checks list against the model (tag "WrDefect" in the log) and builds its payload. A null list, or one
// of zero tables, gives the empty payload '2' 0 0. A point that repeats one already given in its table is
// refused: a group could otherwise pass the 16-bit count of its header. 0 or 0x80070057.
HRESULT EncodeDefectPayload(const DefectList* list, const Model& model, std::vector<uint8_t>& payload);

// Compresses payload into record (header filled, trailer zero) within maximum bytes: the working size is
// min(maximum, payload + 4096) as the camera expects, and the buffer holds the 32 trailer bytes beyond
// it and whole pages of pageSize bytes (so that a page write never reads past it). length receives L.
// 0, or 0x8007000e when compression fails or L + 32 passes maximum.
HRESULT CompressDefectRecord(const std::vector<uint8_t>& payload, uint32_t maximum, uint32_t pageSize,
                             std::vector<uint8_t>& record, uint32_t& length);

} // namespace zecam
