// The camera's defect-pixel table: read once from the camera's defect block, checked, decompressed and
// split into one list per camera mode (bank 0 of PlBase::defects); the ISP-offset copies of those lists
// (bank 1); and the per-frame choice of a frame's list for the correction kernels.
//
// Defect block (little-endian), as the transport's bReadDefect returns it:
//   0  u32 byteLength   offset of the trailer: header plus compressed table (at least 9, at most n)
//   4  u8  version      '2'
//   5  u32 orgLength    length of the decompressed table (1 .. 32 x n)
//   9  ...              the table, bzip2-compressed
//   byteLength       32 bytes  serial number, zero-terminated (ValidateSn)
//   byteLength + 32  "EEPROM", u32 length, u32 address, u16 0: the reserved EEPROM region
// Decompressed table: u8 version '2', '3' or '4'; u16 number of mode lists (the model's defect modes);
// then per mode: u32 baseCount and groups (u8 xHigh, u8 yHigh, u16 g, g bytes yLow, g bytes xLow; a
// position is x = 255 xHigh + xLow, y = 255 yHigh + yLow) until baseCount positions are read; from
// version 3 u32 fullCount and 13-byte records (i16 x, i16 y, i8 dx[4], i8 dy[4], u8 code); in version 4
// u32 segmentCount and 7-byte segments (u16 line, u16 start, u16 end, u8 kind: 0 row, 1 column). Every
// count is at most 0xFFFFF.
#pragma once

#include "pixel/defectlist.h"
#include "usb/serialnumber.h"

#include <zecam.h>

#include <cstddef>
#include <cstdint>

namespace zecam {

class PlBase;
struct FrontBuffer;
struct Model;

// The mode index of resolution r (video or still) under the model's bin/skip pairs (flag 0x20).
unsigned DefectModeIndex(const Model& model, unsigned r, bool still, bool skip);

// Splits a decompressed table of n bytes into lists (all modes cleared first). False when it is not a
// valid table for the model's defectnum modes; lists then hold nothing.
bool ParseDefectTable(const uint8_t* table, size_t n, const Model& model, DefectModeList lists[kDefectModes]);

// Checks and loads a defect block of n bytes into bank 0 (and the serial number): 0, or 0x80004005 with
// every list cleared.
HRESULT LoadDefectBlock(PlBase& b, const uint8_t* block, size_t n);

// 1 when a table is loaded already, 0 when loaded now, 0x80004005 otherwise. Always hands the block
// read (or nothing) to PutDefectData.
HRESULT InitDefect(PlBase& b);

// Builds, once per table load, bank 1's copy of the list of resolution r moved by the camera's ISP
// offset of that mode. Call with b.defectLock held.
void OffsetDefectList(PlBase& b, uint8_t r, bool still);

// Corrects the defects of a frame of w x h samples (the readout rectangle's size when the frame holds
// only that rectangle) in place with the list of its mode; noIspOffset keeps to the camera's own list.
void CorrectFrameDefects(PlBase& b, FrontBuffer& fb, int w, int h, bool noIspOffset = false);

// The thresholds (percent, 0..100) of the dynamic defect filter: 0 stored (and sent to a camera that
// filters itself), 1 when both are set already, 0x80070057 out of range, 0x8000FFFF without a pipeline.
HRESULT SetDynamicDefect(PlBase& b, uint16_t t1, uint16_t t2);

} // namespace zecam
