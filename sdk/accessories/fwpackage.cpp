/*
 * Turns the bytes of a firmware package into a checked FwPackage. ReadFwPackage() loads the file
 * and passes it to ParseFwPackage(), which verifies the digest, descrambles the body and feeds the
 * text header line by line to ParseLine(). Image offsets are checked against the body while
 * parsing, so the body must be in place before the first line is read.
 */
#include "accessories/fwpackage.h"

#include "accessories/md5.h"
#include "api/core/log.h"
#include "api/core/namedfile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

namespace zecam {

namespace {

constexpr const char* kTag = "UpdateFirmware";

struct KeyTable {
    uint8_t t[256];
    KeyTable() {
        uint32_t x = 0x2F6B;
        for (uint8_t& b : t) {
            // The generator relies on unsigned arithmetic wrapping modulo 2^32.
            x = x * 1103515245u + 12345u;
            b = uint8_t(x >> 16);
        }
    }
};

bool IsSeparator(char c) {
    return c == ':' || c == ' ' || c == '\t';
}

std::vector<std::string> Tokens(const std::string& line) {
    // Starts with one empty token, so the key at index 0 exists even for an empty line. "SPI: 1"
    // gives "SPI", "" and "1", which puts the empty token where the flag is expected and leaves it
    // off.
    std::vector<std::string> out(1);
    for (char c : line) {
        if (IsSeparator(c))
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

// Only the token is upper-cased, so key must be given in capitals.
bool SameKey(const std::string& token, const char* key) {
    if (token.size() != std::strlen(key)) return false;
    for (size_t i = 0; i < token.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(token[i])) != key[i]) return false;
    return true;
}

// A decimal number that fills the whole token and fits 32 bits.
bool Number(const std::string& token, uint32_t& out) {
    // Ten digits cannot overflow the 64-bit sum. 4294967295 passes the later range check and
    // 4294967296 fails it.
    if (token.empty() || token.size() > 10) return false;
    uint64_t v = 0;
    for (char c : token) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint64_t(c - '0');
    }
    if (v > 0xFFFFFFFFull) return false;
    out = uint32_t(v);
    return true;
}

// "a.b", "a.b.c" or "a.b.c.d" with between minParts and maxParts numbers; missing parts are 0.
bool Version(const std::string& token, unsigned minParts, unsigned maxParts, uint32_t out[4]) {
    // "1.2.3" gives 1, 2, 3, 0, while "1..2" fails on its empty part. out is written only after
    // every part has parsed.
    std::vector<std::string> parts(1);
    for (char c : token) {
        if (c == '.')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    if (parts.size() < minParts || parts.size() > maxParts) return false;
    uint32_t v[4] = {};
    for (size_t i = 0; i < parts.size(); ++i)
        if (!Number(parts[i], v[i])) return false;
    std::copy(v, v + 4, out);
    return true;
}

bool Inside(const FwPackage& p, uint32_t offset, uint32_t length) {
    // Summed in 64 bits, because offset 4294967295 plus length 2 would wrap to 1 in 32 bits and
    // seem to fit.
    return uint64_t(kFwImageBase) + offset + length <= p.body.size();
}

// One header line; false ends the parsing. counted is set for a counted line.
bool ParseLine(const std::string& line, FwPackage& p, bool& counted) {
    counted = false;
    const std::vector<std::string> t = Tokens(line);
    const std::string& key = t[0];
    const size_t args = t.size() - 1;
    FwImage image;
    if (SameKey(key, "MPFSPI") || SameKey(key, "SPI") || SameKey(key, "GIGE") || SameKey(key, "IIC")) {
        if (args < 1) return false;
        const bool on = t[1] == "1";
        if (SameKey(key, "MPFSPI")) p.mpfspi = on;
        if (SameKey(key, "SPI")) p.spi = on;
        if (SameKey(key, "GIGE")) p.gige = on;
        if (SameKey(key, "IIC")) p.iic = on;
        return true;
    }
    if (SameKey(key, "HARDWARE")) {
        uint32_t lo[4], hi[4];
        if (args < 2 || !Version(t[1], 2, 2, lo) || !Version(t[2], 2, 2, hi)) return false;
        p.hardwareMin[0] = lo[0];
        p.hardwareMin[1] = lo[1];
        p.hardwareMax[0] = hi[0];
        p.hardwareMax[1] = hi[1];
        return true;
    }
    if (SameKey(key, "MODEL")) {
        if (args < 1) return false;
        // Names add up over several MODEL lines, and empty tokens from doubled separators are
        // skipped.
        for (size_t i = 1; i < t.size(); ++i)
            if (!t[i].empty()) p.models.push_back(t[i]);
        counted = true;
        return true;
    }
    if (SameKey(key, "FIRMWARE") || SameKey(key, "FPGA")) {
        const bool fw = SameKey(key, "FIRMWARE");
        // The count must match exactly, so a doubled separator fails the line. The package's image
        // is replaced only after all checks pass, and a later valid line overrides an earlier one.
        if (args != 3 || !Version(t[1], fw ? 3 : 2, fw ? 4 : 2, image.version) ||
            !Number(t[2], image.offset) || !Number(t[3], image.length) ||
            !Inside(p, image.offset, image.length))
            return false;
        (fw ? p.firmware : p.fpga) = image;
        counted = true;
        return true;
    }
    if (SameKey(key, "SENSOR")) {
        if (args != 2 || !Number(t[1], image.offset) || !Number(t[2], image.length) ||
            !Inside(p, image.offset, image.length))
            return false;
        p.sensor = image;
        counted = true;
        return true;
    }
    // Unknown keys and blank lines are accepted without being counted.
    return true;
}

} // namespace

void FwScramble(uint8_t* body, size_t n) {
    static const KeyTable key;
    // The key depends on the position, so body must point at the body's first byte, not at a later
    // piece. The last term is 0 for the first 64 KiB and 0x3D for the next.
    for (size_t i = 0; i < n; ++i)
        body[i] ^= key.t[i & 0xFF] ^ key.t[(i >> 8) & 0xFF] ^ uint8_t(uint8_t(i >> 16) * 0x3D);
}

HRESULT ParseFwPackage(const uint8_t* data, size_t size, FwPackage& out) {
    // Cleared first and filled only at the end, so a rejected package leaves out empty.
    out = FwPackage();
    if (!data || size < kFwPackageMinSize) {
        ZLOG_E("%s: bad package, size = %u", kTag, static_cast<unsigned>(size));
        return ZECAM_E_INVALIDARG;
    }
    // The digest covers the scrambled bytes, so it is checked before descrambling.
    const Md5::Digest digest = Md5::Of(data + kFwDigestSize, size - kFwDigestSize);
    if (std::memcmp(digest.data(), data, kFwDigestSize) != 0) {
        ZLOG_E("%s: bad digest", kTag);
        return ZECAM_E_INVALIDARG;
    }
    FwPackage p;
    p.body.assign(data + kFwDigestSize, data + size);
    FwScramble(p.body.data(), p.body.size());
    // Without a NUL byte the whole body is taken as header.
    const size_t end = std::find(p.body.begin(), p.body.end(), uint8_t(0)) - p.body.begin();
    const std::string header(reinterpret_cast<const char*>(p.body.data()), end);
    // Lines between LFs; a final LF does not begin another line.
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < header.size()) {
        size_t lf = header.find('\n', from);
        if (lf == std::string::npos) lf = header.size();
        lines.push_back(header.substr(from, lf - from));
        from = lf + 1;
    }
    unsigned counted = 0;
    for (const std::string& line : lines) {
        bool c = false;
        if (!ParseLine(line, p, c)) {
            ZLOG_E("%s: bad line, %s", kTag, line.substr(0, 64).c_str());
            // A bad line ends parsing but does not reject the package by itself: a valid MODEL and
            // FIRMWARE line before it are enough for the test below. Lines after it still count in
            // lines.size().
            break;
        }
        counted += c ? 1 : 0;
    }
    if (lines.size() <= 1 || counted <= 1) {
        ZLOG_E("%s: bad header, lines = %u, counted = %u", kTag, static_cast<unsigned>(lines.size()),
               counted);
        return ZECAM_E_INVALIDARG;
    }
    out = std::move(p);
    return ZECAM_S_OK;
}

HRESULT ReadFwPackage(const char* path, FwPackage& out) {
    if (!path) return ZECAM_E_INVALIDARG;
    std::string bytes;
    const NamedFileResult read = ReadNamedFile(path, kFwPackageMaxSize, kTag, &bytes);
    ReportMissingFile(kTag, path, read);
    // A failed read returns before the parser runs, so out keeps its earlier content.
    if (!read.ok()) return read.denied() ? ZECAM_E_ACCESSDENIED : ZECAM_E_INVALIDARG;
    return ParseFwPackage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
}

} // namespace zecam
