#pragma once

// A small reader of baseline TIFF files: header, the chain of image file directories, and the raw
// bytes of the first frame's strips, concatenated in strip order and not decoded (the image loader
// hands them to an image decoder). No decompression, no tiles, one bits-per-sample value per frame.
//
// The file is outside input: every size and offset read from it is checked against the file's size
// in 64-bit arithmetic before it is followed or allocated, a directory chain that loops is counted
// once, and a frame whose strip offsets and strip byte counts differ in number is refused.

#include <cstdint>

struct TinyTIFFReaderRecord;

// Opens a file: null when it cannot be opened, is empty, or its header (byte-order mark, magic 42) is
// not TIFF. The first directory is parsed; its faults set the error flag of the record returned.
TinyTIFFReaderRecord* TinyTIFFReader_open(const char* path);
// Releases a record, its open file and its arrays; null is allowed.
void TinyTIFFReader_close(TinyTIFFReaderRecord* record);
// The error flag; 1 for a null record.
int TinyTIFFReader_wasError(TinyTIFFReaderRecord* record);
// The last error text; empty when none.
const char* TinyTIFFReader_getLastError(TinyTIFFReaderRecord* record);
// The number of directories in the chain (a directory reached twice ends the walk); the file position
// is the same before and after. 0 for a null record.
uint32_t TinyTIFFReader_countFrames(TinyTIFFReaderRecord* record);
// The sum of the current frame's strip byte counts; 0 for a null record, no strips, a missing or
// mismatched strip array, or a sum larger than the file.
uint32_t TinyTIFFReader_getFrameDataSize(TinyTIFFReaderRecord* record);
// Copies the current frame's strips, back to back in strip order, into buffer (which holds
// TinyTIFFReader_getFrameDataSize bytes) when the frame has interleaved samples (two or more samples
// per pixel, planar configuration 1); a frame of one sample per pixel leaves buffer untouched. 1 on
// success, 0 on error (the part of buffer not read from the file is then zero). The file position is
// the same before and after.
int TinyTIFFReader_getFrameData(TinyTIFFReaderRecord* record, void* buffer);
// Parses the directory at the next-directory offset into the current frame.
void TinyTIFFReader_readIFD(TinyTIFFReaderRecord* record);

// The current frame's fields, for the loader and the tests.
uint32_t TinyTIFFReader_getWidth(TinyTIFFReaderRecord* record);
uint32_t TinyTIFFReader_getHeight(TinyTIFFReaderRecord* record);
uint16_t TinyTIFFReader_getSamplesPerPixel(TinyTIFFReaderRecord* record);
uint32_t TinyTIFFReader_getBitsPerSample(TinyTIFFReaderRecord* record);
uint16_t TinyTIFFReader_getCompression(TinyTIFFReaderRecord* record);
// The description text (ImageDescription); empty when absent.
const char* TinyTIFFReader_getImageDescription(TinyTIFFReaderRecord* record);
