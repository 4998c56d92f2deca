// FwPackage: a firmware update package, read and checked before any device is touched.
//
// File: a 16-byte MD5 digest (RFC 1321) of everything after it, then the body, scrambled. The file is
// at least 1041 bytes long. The body is descrambled in place (FwScramble) and begins with a text header
// that ends at its first NUL byte; images are addressed from body offset 1024.
//
// Header: lines split at LF; each line split into tokens at every ':', ' ' or tab (two separators in a
// row give an empty token). The first token is the key, without regard to case:
//   MPFSPI flag [...]           program the FPGA image through the JTAG path (flag exactly "1")
//   SPI / GIGE / IIC flag [...] FPGA image without read-back / firmware by the "enum" write / firmware by
//                               the byte-stream write
//   HARDWARE min max [...]      accepted hardware versions, "%u.%u" each
//   MODEL name [...]            model names the package fits ("*" fits every camera)        counted
//   FIRMWARE ver offset length  version "a.b.c.d" or "a.b.c"                                 counted
//   FPGA ver offset length      version "a.b"                                                counted
//   SENSOR offset length                                                                     counted
// Other keys are ignored. Numbers are decimal and fill their token. A line with the wrong number of
// tokens, a bad number or version, or an image outside the body ends the parsing (earlier lines hold).
// The package is accepted only when the header has more than one line and more than one was counted.
#pragma once

#include <zecam.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zecam {

constexpr size_t kFwPackageMinSize = 1041;
constexpr size_t kFwDigestSize = 16;
constexpr size_t kFwImageBase = 1024; // body offset of image offset 0
// The longest package file read: the digest, the header block and three images (firmware, FPGA,
// sensor) of at most the 256 flash sectors of 64 KiB each that an update erases (16 MiB), rounded up.
// A longer file is refused before it is read.
constexpr size_t kFwPackageMaxSize = 64u << 20;

struct FwImage {
    uint32_t version[4] = {};
    uint32_t offset = 0;
    uint32_t length = 0; // 0: no such image
};

struct FwPackage {
    bool mpfspi = false, spi = false, gige = false, iic = false;
    uint32_t hardwareMin[2] = {}, hardwareMax[2] = {}; // all zero: no check
    std::vector<std::string> models;
    FwImage firmware, fpga, sensor;
    std::vector<uint8_t> body; // descrambled

    // The bytes of an image (inside body, as the parser checked).
    const uint8_t* image(const FwImage& i) const { return body.data() + kFwImageBase + i.offset; }
};

// Scrambles or descrambles n body bytes in place; position 0 is the body's first byte (file offset 16).
//
// The keystream is ours: byte i of the body is XORed with
//   K(i) = T[i & 0xFF] ^ T[(i >> 8) & 0xFF] ^ (uint8_t)((i >> 16) * 0x3D)
// where T[j] is bits 16..23 of the j-th step of the generator x := x * 1103515245 + 12345 (mod 2^32)
// started at x = 0x2F6B, the first step giving T[0]. The XOR makes scrambling and descrambling one
// operation. It carries no security property: the digest only guards against damaged files.
void FwScramble(uint8_t* body, size_t n);

// Checks a whole package file's bytes (size, digest, header) into out. 0, or 0x80070057 for any fault.
HRESULT ParseFwPackage(const uint8_t* data, size_t size, FwPackage& out);

// Reads and checks a package file. 0; 0x80070005 when the caller may not read it; 0x80070057 when it
// cannot be read otherwise (a missing file logged too) or is not valid. The file is opened as every named
// file is (OpenNamedFile): a FIFO, device or folder, or a file longer than kFwPackageMaxSize, is refused
// without waiting on it or reading it.
HRESULT ReadFwPackage(const char* path, FwPackage& out);

} // namespace zecam
