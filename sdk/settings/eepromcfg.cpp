#include "settings/eepromcfg.h"

#include "api/core/log.h"

#include <bzlib.h>

#include <cstring>

namespace zecam {

namespace {

constexpr uint8_t kMagic[4] = {'C', 'F', 'B', 'Z'};

// The stream names block size 9 ("BZh9"). A record's text is at most kMaxLength bytes, which bzip2's
// first (run-length) stage turns into at most 5/4 as many: one block of the smallest size (100,000
// bytes less 19) holds it. The size named in the stream header only sizes the work area (4 bytes per
// block byte to decompress, about 8 to compress); the block comes out the same whatever size is named.
// So both directions work with size 1 and the stream still says 9: 0.4 and 0.9 MB of work area
// instead of 3.6 and 7.6 MB for every record read or written.
constexpr int kWorkBlockSize = 1;
constexpr char kStoredBlockSize = '9';
constexpr size_t kBlockSizeAt = 3; // "BZh" then the size digit
static_assert(uint64_t(EepromCfg::kMaxLength) * 5 / 4 + 4 < 100000 * kWorkBlockSize - 19,
              "a record's text fits one block of the work size");

uint32_t getLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void putLe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

} // namespace

bool EepromCfg::readHeader(const uint8_t* bytes, Header* header) {
    if (std::memcmp(bytes, kMagic, sizeof kMagic) != 0) return false;
    header->storedLength = getLe32(bytes + 4);
    header->textLength = getLe32(bytes + 8);
    return true;
}

bool EepromCfg::lengthsValid(const Header& header) {
    return header.storedLength >= 1 && header.storedLength <= kMaxLength && header.textLength >= 1 &&
           header.textLength <= kMaxLength;
}

HRESULT EepromCfg::build(const std::string& text, std::vector<uint8_t>* record) {
    static const char* const kTag = "saveEEPROM";
    record->clear();
    // The loader refuses texts above kMaxLength; writing one would only store an unloadable record.
    if (text.empty() || text.size() > kMaxLength) {
        ZLOG_E("%s: too large, textlen = %zu", kTag, text.size());
        return ZECAM_E_FAIL;
    }
    unsigned int outLength = static_cast<unsigned int>(text.size() * 11 / 10 + 1024);
    std::vector<uint8_t> out(kHeaderSize + outLength);
    int rc = BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data() + kHeaderSize), &outLength,
                                      const_cast<char*>(text.data()), static_cast<unsigned int>(text.size()),
                                      kWorkBlockSize, 0, 0);
    if (rc != BZ_OK || outLength <= kBlockSizeAt) {
        ZLOG_E("%s: compress, rc = %d", kTag, rc);
        return ZECAM_E_FAIL;
    }
    if (outLength > kMaxLength) {
        ZLOG_E("%s: too large, storedlen = %u", kTag, outLength);
        return ZECAM_E_FAIL;
    }
    out[kHeaderSize + kBlockSizeAt] = kStoredBlockSize;
    std::memcpy(out.data(), kMagic, sizeof kMagic);
    putLe32(out.data() + 4, outLength);
    putLe32(out.data() + 8, static_cast<uint32_t>(text.size()));
    out.resize(kHeaderSize + outLength);
    record->swap(out);
    return ZECAM_S_OK;
}

std::string EepromCfg::inflate(const uint8_t* body, size_t length, uint32_t textLength) {
    if (body == nullptr || length == 0 || length > kMaxLength || textLength == 0 || textLength > kMaxLength)
        return std::string();
    std::string text(textLength, '\0');
    unsigned int outLength = textLength;
    // Any named size decodes with the smallest work area: a block that needs more decodes to more than
    // kMaxLength bytes, which is refused either way.
    std::vector<char> stream(body, body + length);
    if (length > kBlockSizeAt && stream[kBlockSizeAt] > '1' && stream[kBlockSizeAt] <= '9')
        stream[kBlockSizeAt] = char('0' + kWorkBlockSize);
    int rc = BZ2_bzBuffToBuffDecompress(&text[0], &outLength, stream.data(),
                                        static_cast<unsigned int>(length), 0, 0);
    if (rc != BZ_OK || outLength != textLength) return std::string();
    return text;
}

} // namespace zecam
