// Calibration table files: a flat-field, dark-field or fixed-pattern table leaves and enters the
// pipeline object in one of two forms, chosen by the file name.
//
// Table form (any name not ending in ".raw", letters in any case), little-endian, no gaps:
//   16 bytes  magic of the kind
//   u32 w, u32 h, u8 bits (8 in PipeLine8, the sample depth 10..16 in PipeLine16)
//   P planes of w x h values, rows packed: P = 1 for raw and mono frames, 3 (red, green, blue) for
//   colour images; values: flat field u32 gains (4096 = 1.0), dark field samples (bytes or u16), fixed
//   pattern i32 offsets. A reader ignores anything after the planes.
// ".raw" form: the averaged calibration frame, h rows of w pixels of k samples (k = 3 for colour
// images, in memory order), bytes or u16; exactly w x h x k x b bytes. Loading it runs it through the
// kind's accumulator as a one-frame capture.
//
// Writers and loaders hold the kind's lock. A refused or short file leaves the table and its flags as
// they were: planes are read in full before the table is replaced.
#pragma once

#include "pixel/pipeline.h"

#include <zecam.h>

namespace zecam {

enum class CalibFile { Ffc, Dfc, Fpnc };

// True for a name ending in ".raw" in any mix of cases.
bool IsRawCalibName(const char* path);

// The writers: 0 written; 0x8000FFFF nothing to write (no valid table, a table or sums of another size
// than w x h, or no frames accumulated for ".raw"); otherwise ReplaceFile's cause (0x80070005 may not be
// written, 0x80070002 no such folder, 0x80004005 a full disk...), the old file then as it was. A link
// stays a link to the file written; an existing file keeps its mode.
HRESULT FfcSaveRaw8(PipeLine8* pl, const char* path, int w, int h);
HRESULT FfcSaveRaw16(PipeLine16* pl, const char* path, int w, int h);
HRESULT DfcSaveRaw8(PipeLine8* pl, const char* path, int w, int h);
HRESULT DfcSaveRaw16(PipeLine16* pl, const char* path, int w, int h);
HRESULT FpncSaveRaw8(PipeLine8* pl, const char* path, int w, int h);
HRESULT FpncSaveRaw16(PipeLine16* pl, const char* path, int w, int h);

// Reads a file of the expected geometry w x h into the kind's table: 0 installed, 1 installed over a
// table that was valid already, 0x80070005 a file the caller may not read, 0x80070057 any other file
// problem (each logged, a missing file too). The file is opened as every named file is (OpenNamedFile):
// a FIFO, device or folder is refused without waiting on it. mono: the model is
// monochrome (raw frames go through the mono accumulator). The kind's done callback is left to the caller on
// 0, except the accumulator's own after a ".raw" load.
HRESULT CalibImport8(PipeLine8& pl, CalibFile kind, const char* path, int w, int h, bool mono);
HRESULT CalibImport16(PipeLine16& pl, CalibFile kind, const char* path, int w, int h, bool mono);

} // namespace zecam
