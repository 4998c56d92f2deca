/*
 * Reads and builds the compressed accessory record. Loading takes two EEPROM reads: the header
 * gives the stored length, which must pass its check before it sizes the second read and the
 * decompression. Encoding is the reverse but works in memory only, handing the finished bytes to
 * the caller.
 */
#include "pipeline/accessorycfg.h"

#include "api/core/log.h"
#include "pipeline/plbase.h"
#include "usb/cam.h"

#include <bzlib.h>

namespace zecam {

namespace {
constexpr uint8_t kMagic[2] = {'X', 'W'};
constexpr int kBlockSize = 9;

uint32_t StoredLength(const uint8_t header[kCfgBlockHeader]) {
    // Little-endian: bytes 0x2C and 0x01 give 0x012C, or 300, which HeaderValid rejects as above
    // 123.
    return static_cast<uint32_t>(header[3] | header[4] << 8);
}

bool HeaderValid(const uint8_t header[kCfgBlockHeader]) {
    const uint32_t length = StoredLength(header);
    return header[0] == kMagic[0] && header[1] == kMagic[1] && length >= 1 && length <= kCfgBlockMaxStored;
}
} // namespace

EepromCfgBlock DecodeAccessoryCfg(const uint8_t header[kCfgBlockHeader], const uint8_t* stored,
                                  uint32_t length) {
    EepromCfgBlock out;
    if (!header || !stored || !HeaderValid(header) || length != StoredLength(header)) return out;
    std::vector<char> in(stored, stored + length);
    char record[kCfgBlockMaxRecord];
    // bzlib takes this as the room in record and changes it to the size produced; a longer record
    // fails the call and leaves out empty.
    unsigned int got = sizeof record;
    if (BZ2_bzBuffToBuffDecompress(record, &got, in.data(), length, 0, 0) != BZ_OK) return out;
    out.version = header[2];
    out.data.assign(record, record + got);
    return out;
}

std::vector<uint8_t> EncodeAccessoryCfg(uint8_t version, const uint8_t* record, uint32_t length,
                                        uint32_t capacity) {
    if (!record || capacity <= kCfgBlockHeader) return {};
    std::vector<uint8_t> block(capacity, 0);
    std::vector<char> source(record, record + length);
    // A capacity of 128 leaves 123 bytes for the stream, the longest the reader accepts.
    unsigned int stored = capacity - kCfgBlockHeader;
    if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(block.data() + kCfgBlockHeader), &stored,
                                 source.data(), length, kBlockSize, 0, 0) != BZ_OK)
        return {};
    block[0] = kMagic[0];
    block[1] = kMagic[1];
    block[2] = version;
    block[3] = static_cast<uint8_t>(stored);
    block[4] = static_cast<uint8_t>(stored >> 8);
    // Cuts the unused tail: with 50 stored bytes, 55 remain.
    block.resize(kCfgBlockHeader + stored);
    return block;
}

void LoadEEPROMCfg(EepromCfgBlock& out, PlBase& accessory) {
    // Cleared first, so that each early return leaves version 0 and no data instead of an older
    // block.
    out = EepromCfgBlock{};
    Cam* cam = accessory.cam;
    if (!cam) return;
    uint8_t header[kCfgBlockHeader] = {};
    // The header is checked before its length is used, because stored below has room for just 123
    // bytes.
    if (cam->bRdEEPROM(0, header, kCfgBlockHeader) != static_cast<int>(kCfgBlockHeader) ||
        !HeaderValid(header))
        return;
    const uint32_t length = StoredLength(header);
    uint8_t stored[kCfgBlockMaxStored] = {};
    if (cam->bRdEEPROM(kCfgBlockHeader, stored, length) != static_cast<int>(length)) return;
    EepromCfgBlock block = DecodeAccessoryCfg(header, stored, length);
    // A valid stream can hold an empty record; it counts as nothing read, so its version is not
    // passed on.
    if (block.data.empty()) return;
    out = std::move(block);
    ZLOG_D("%s: ok, len = %u", "LoadEEPROMCfg", static_cast<unsigned>(out.data.size()));
}

} // namespace zecam
