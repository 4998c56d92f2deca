// Bounds. The EEPROM requests carry the address in their 16-bit value word, so an access that would pass
// 64 KiB is refused (0x80070057) instead of wrapping to the start of the EEPROM. Data-port accesses that
// would pass the 32-bit address space are refused the same way. Lengths and texts that the camera
// supplies (defect block size, name record, version and serial texts) are checked before use and every
// text handed to the caller is NUL-terminated within its buffer.
#include "usb/cusbeeprom.h"

#include "models/table/featureflags.h"
#include "models/table/model.h"
#include "usb/cusb.h"
#include "usb/serialnumber.h"

#include "api/core/log.h"
#include "api/core/sleepms.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <libusb.h>

namespace zecam {

namespace {

constexpr uint32_t kPiece = 4096;         // bytes per EEPROM or data-port request
constexpr uint32_t kEepromSpan = 0x10000; // addressable through the 16-bit value word
constexpr uint32_t kWindowReserve = 192;  // bytes of the EEPROM window the camera keeps for itself
// Upper bound on the length word the camera supplies in bReadDefect, so a corrupt word cannot
// cause a huge allocation. It also caps the length after the trailing bytes are added.
constexpr uint32_t kDefectMax = 0x400000;
// Eight characters plus the compiler's terminator. Compares and copies use exactly 8 bytes, so the
// terminator is not part of the stored record and the name starts at byte 8.
constexpr char kNameMagic[] = "$NAMEV1$";
constexpr uint32_t kNameRecord = 72; // the magic, then 64 bytes of name
constexpr uint32_t kNameBytes = 64;
constexpr uint32_t kSerialBytes = 32;
constexpr uint32_t kVersionBytes = 16;
constexpr uint32_t kFlashPage = 1024;
constexpr uint32_t kFlashErase = 0x10000;
constexpr uint32_t kFlashTimeoutMs = 3000;
constexpr uint16_t kHidFirmwareVersion = 0xFF01;
constexpr uint16_t kHidSerial = 0xFF02;
constexpr unsigned kHidText = 4; // the text of a HID field answer starts at byte 4

// Copies at most size - 1 bytes of text (which need not be terminated within n) and terminates it.
void CopyText(char* out, size_t size, const void* text, size_t n) {
    const char* s = static_cast<const char*>(text);
    // Stops at the first NUL, after n bytes or at size - 1, whichever comes first, so size must be
    // at least 1. With size 16 and 20 bytes of text, 15 are copied and the NUL goes to out[15].
    size_t len = 0;
    while (len < n && len + 1 < size && s[len]) ++len;
    std::memcpy(out, s, len);
    out[len] = '\0';
}

// The serial number of a field of available bytes (a HID answer may be shorter than the field).
size_t ValidateSerial(const char* text, size_t available) {
    // ValidateSn takes no length, so it gets a zero-padded copy instead of the caller's buffer.
    // With 10 available bytes, the remaining 22 read as zeros.
    char field[kSerialBytes] = {};
    std::memcpy(field, text, std::min<size_t>(available, kSerialBytes));
    const int n = ValidateSn(field);
    // Zero and negative results both become 0, so callers can test for "no valid serial" with a
    // plain negation.
    return n > 0 ? size_t(n) : 0;
}

} // namespace

// Pieces of 4096 bytes; the address word of each piece comes from address(piece offset). Returns the
// bytes moved (stopping at a short piece) or the first failure.
template <class Fn>
static int Pieces(uint32_t length, Fn transfer) {
    uint32_t total = 0;
    for (uint32_t at = 0; at < length; at += kPiece) {
        // The last piece carries the remainder: a length of 10000 goes out as 4096, 4096 and 1808.
        const uint32_t n = std::min(kPiece, length - at);
        uint32_t moved = 0;
        const HRESULT hr = transfer(at, n, &moved);
        // A failure replaces the count, so the caller does not learn how many earlier pieces went
        // through. On a write those pieces have already been sent.
        if (hr < 0) return hr;
        total += moved;
        // Going on after a short piece would leave a gap. Stopping here keeps the returned total
        // equal to an unbroken run from the start of the buffer.
        if (moved < n) break;
    }
    return static_cast<int>(total);
}

// Two routes: with a window configured, the EEPROM is a range of the data port starting at
// m_windowBase. Otherwise vendor requests address it directly. Offsets are relative to the EEPROM
// start in both cases, so callers need not know which route applies.
int CUsbEeprom::bRdEEPROM(uint32_t address, uint8_t* buffer, uint32_t length) {
    if (m_windowSize) {
        // The sum is taken in 64 bits so that a large address cannot wrap past the check. In a
        // window of 4096 bytes an access may end at 3904 at the latest. Null pointers and zero
        // lengths are left to bDPRead.
        if (uint64_t(address) + length + kWindowReserve > m_windowSize) return ZECAM_E_INVALIDARG;
        return bDPRead(buffer, length, m_windowBase + address);
    }
    if (!length) return 0;
    if (!buffer) return ZECAM_E_POINTER;
    // Ending exactly at the limit is allowed: 0xFF00 plus 0x100 passes, 0xFFFF plus 2 does not.
    // After this check the 16-bit cast of each piece address loses nothing.
    if (uint64_t(address) + length > kEepromSpan) return ZECAM_E_INVALIDARG; // would wrap
    // The request code comes from a virtual of CUsb, so a derived camera class can supply its own
    // while the piece handling stays shared.
    const uint8_t request = m_usb.GetEEPROMReadRequest();
    const int r = Pieces(length, [&](uint32_t at, uint32_t n, uint32_t* moved) {
        return m_usb.VenReq({1, request, static_cast<uint16_t>(address + at), 0}, buffer + at, n, moved,
                            false);
    });
    if (r >= 0) ZLOG_D("%s: ok, %u", "bRdEEPROM", static_cast<unsigned>(r));
    return r;
}

// Mirrors bRdEEPROM, including the window route and its reserve. The result is a byte count that
// can be below length, so a caller that needs the whole block stored has to compare it or read
// back, as WriteStoredName does.
int CUsbEeprom::bWrEEPROM(uint32_t address, const uint8_t* data, uint32_t length) {
    if (m_windowSize) {
        if (uint64_t(address) + length + kWindowReserve > m_windowSize) return ZECAM_E_INVALIDARG;
        return bDPWrite(data, length, m_windowBase + address);
    }
    if (!length) return 0;
    if (!data) return ZECAM_E_POINTER;
    if (uint64_t(address) + length > kEepromSpan) return ZECAM_E_INVALIDARG; // would wrap
    const uint8_t request = m_usb.GetEEPROMWriteRequest();
    const int r = Pieces(length, [&](uint32_t at, uint32_t n, uint32_t* moved) {
        return m_usb.VenReq({0, request, static_cast<uint16_t>(address + at), 0},
                            const_cast<uint8_t*>(data + at), n, moved, false);
    });
    if (r >= 0) ZLOG_D("%s: ok, %u", "bWrEEPROM", static_cast<unsigned>(r));
    return r;
}

int CUsbEeprom::GetEEPROMSize() {
    uint8_t answer[2] = {0, 0};
    uint32_t n = 0;
    const HRESULT hr = m_usb.VenReq({1, 0x2B, 0, 0}, answer, sizeof answer, &n, false);
    if (hr < 0) return hr;
    // With fewer than two bytes the size would be built partly from the zero initialiser, so a
    // short answer counts as a failure.
    if (n < sizeof answer) return ZECAM_E_FAIL;
    // The high byte comes first: an answer of 0x20, 0x00 gives 8192.
    return answer[0] << 8 | answer[1];
}

int CUsbEeprom::bDPRead(uint8_t* buffer, uint32_t length, uint32_t address) {
    if (!length) return 0;
    if (!buffer) return ZECAM_E_POINTER;
    // An access may end exactly at the 4 GiB limit but not pass it, so address + at in the pieces
    // below cannot wrap.
    if (uint64_t(address) + length > 0x100000000ull) return ZECAM_E_INVALIDARG;
    const int r = Pieces(length, [&](uint32_t at, uint32_t n, uint32_t* moved) {
        // The address is split over two 16-bit setup words, low half first: 0x00012345 is sent as
        // 0x2345 and 0x0001.
        const uint32_t a = address + at;
        return m_usb.VenReq({1, 0x20, static_cast<uint16_t>(a), static_cast<uint16_t>(a >> 16)}, buffer + at,
                            n, moved, false);
    });
    if (r >= 0) ZLOG_D("%s: ok, %u", "bDPRead", static_cast<unsigned>(r));
    return r;
}

int CUsbEeprom::bDPWrite(const uint8_t* data, uint32_t length, uint32_t address) {
    if (!length) return 0;
    if (!data) return ZECAM_E_POINTER;
    if (uint64_t(address) + length > 0x100000000ull) return ZECAM_E_INVALIDARG;
    const int r = Pieces(length, [&](uint32_t at, uint32_t n, uint32_t* moved) {
        const uint32_t a = address + at;
        return m_usb.VenReq({0, 0x21, static_cast<uint16_t>(a), static_cast<uint16_t>(a >> 16)},
                            const_cast<uint8_t*>(data + at), n, moved, false);
    });
    if (r >= 0) ZLOG_D("%s: ok, %u", "bDPWrite", static_cast<unsigned>(r));
    return r;
}

// Reads in two steps: the 4-byte length word at data-port address 0, then the whole block from
// address 0 again, so the word is also the first part of block. Returns 0 when the word cannot be
// read or is out of range, or when the block comes back short. A negative status comes only from
// the second read.
int CUsbEeprom::bReadDefect(std::vector<uint8_t>& block) {
    uint8_t word[4] = {0, 0, 0, 0};
    uint32_t got = 0;
    if (m_usb.VenReq({1, 0x20, 0, 0}, word, sizeof word, &got, false) < 0) return 0;
    ZLOG_D("%s: ok, %u", "bDPRead", got);
    if (got < sizeof word) return 0;
    uint32_t n;
    std::memcpy(&n, word, sizeof n); // native byte order
    ZLOG_D("%s: %u", "bReadDefect", n);
    if (n < 1 || n > kDefectMax) return 0;
    // The extra bytes take in what follows the n counted ones, where QueryStoredSerial looks for
    // the serial number. For n = 1000 this reads 1032 bytes with a window and 1048 without.
    const uint32_t length = std::min(n + (m_windowSize ? 32u : 48u), kDefectMax);
    ZLOG_D("%s: %u", "bReadDefect", length);
    block.resize(length);
    const int r = bDPRead(block.data(), length, 0);
    if (r < 0) return r;
    return static_cast<uint32_t>(r) == length ? r : 0;
}

HRESULT CUsbEeprom::bWriteDefect(uint32_t length, const uint8_t* record) {
    ZLOG_D("%s: %u", "bWriteDefect", length);
    // Success is the number of bytes written, not ZECAM_S_OK, so callers must test for a negative
    // value. The same holds for bReadDefectBlock.
    return bDPWrite(record, length, 0);
}

HRESULT CUsbEeprom::bReadDefectBlock(uint32_t length, uint8_t* buffer) {
    ZLOG_D("%s: %u", "bReadDefect", length);
    return bDPRead(buffer, length, 0);
}

bool CUsbEeprom::bFlashBusy() {
    uint16_t busy = 0;
    // Nonzero means busy. A failed register read also yields false.
    return m_usb.UsbReadReg(0x2E00, &busy) >= 0 && busy != 0;
}

HRESULT CUsbEeprom::bFlashWrite(uint32_t page, const uint8_t* data, uint32_t length) {
    // The page number goes into two registers, low half first, then the data is sent, and the
    // write of 1 to 0x2100 comes last. Each step runs only if the one before succeeded, so that
    // final write cannot follow an incomplete address or a failed data transfer.
    HRESULT hr = m_usb.bWriteReg(0x3300, static_cast<uint16_t>(page));
    if (hr >= 0) hr = m_usb.bWriteReg(0x3500, static_cast<uint16_t>(page >> 16));
    if (hr >= 0) hr = m_usb.VenReq({0, 0xD9, 0, 0x3700}, const_cast<uint8_t*>(data), length, nullptr, false);
    if (hr >= 0) hr = m_usb.bWriteReg(0x2100, 1);
    return hr < 0 ? hr : ZECAM_S_OK;
}

HRESULT CUsbEeprom::bFlashErase(uint32_t address, uint32_t length) {
    // Register and value pairs: address low and high, length low and high, then 1 to 0x2300. That
    // entry must stay last so the address and length are in place before it.
    const uint16_t pairs[] = {0x2500, static_cast<uint16_t>(address),
                              0x2700, static_cast<uint16_t>(address >> 16),
                              0x2900, static_cast<uint16_t>(length),
                              0x2C00, static_cast<uint16_t>(length >> 16),
                              0x2300, 1};
    // The size argument is in bytes, not pairs: five pairs make 20.
    return m_usb.bWriteRegBulk(pairs, sizeof pairs);
}

// The operation is the low 24 bits of code, the zone the high 8. A page read or write moves exactly one
// whole page (a shorter length would commit a page of stale buffer bytes).
HRESULT CUsbEeprom::bRwcFlash(uint32_t code, uint32_t address, uint32_t length, uint8_t* buffer) {
    static const char* const tag = "bRwcFlash";
    // A code of 0x01000005 is operation 5 on zone 1.
    const uint32_t op = code & 0xFFFFFF;
    const unsigned zone = code >> 24;
    switch (op) {
    case 0:
        return static_cast<HRESULT>(m_usb.GetFlashSize(zone));
    // The query operations 0, 1, 2 and 84 return their answer as the status value itself and
    // ignore address, length and buffer.
    case 1:
        return kFlashErase;
    case 2:
        return kFlashPage;
    case 3:
        return m_usb.bFlashBusy() ? ZECAM_E_PENDING : ZECAM_S_OK;
    case 84:
        return kFlashTimeoutMs;
    case 4:
    case 5:
        // Read and write need a buffer and a page-aligned address, for example 0, 1024 or 2048.
        // Lengths below one page are refused by the next check.
        if (!buffer || address % kFlashPage || length > kFlashPage) {
            ZLOG_E("%s: bad, addr = %u, len = %u, p = %p", tag, address, length, static_cast<void*>(buffer));
            return ZECAM_E_INVALIDARG;
        }
        if (length != kFlashPage) {
            ZLOG_E("%s: bad, addr = %u, len = %u", tag, address, length);
            return ZECAM_E_INVALIDARG;
        }
        break;
    case 6:
        // Erase works on whole 64 KiB units, so both address and length must be multiples of
        // 0x10000. No buffer is needed.
        if (address % kFlashErase || length % kFlashErase) {
            ZLOG_E("%s: bad, addr = %u, len = %u", tag, address, length);
            return ZECAM_E_INVALIDARG;
        }
        break;
    default:
        return ZECAM_E_INVALIDARG;
    }
    const uint32_t size = m_usb.GetFlashSize(zone);
    // A zone of size 0 refuses every address. The 64-bit sum keeps address plus length from
    // wrapping back into range.
    if (address >= size || length > size || uint64_t(address) + length > size) {
        ZLOG_E("%s: out of range, addr = %u, len = %u, size = %u", tag, address, length, size);
        return ZECAM_E_INVALIDARG;
    }
    const uint32_t at = m_usb.GetFlashAddr(zone, address);
    // GetFlashAddr signals an address it cannot map with 0xFFFFFFFF, which must not reach the
    // flash operations.
    if (at == 0xFFFFFFFF) return ZECAM_E_INVALIDARG;
    // The calls go through the CUsb virtuals, not this class's own methods, so a derived camera's
    // flash handling takes effect.
    if (op == 4) return m_usb.bFlashRead(at, buffer, length);
    if (op == 5) return m_usb.bFlashWrite(at, buffer, length);
    return m_usb.bFlashErase(at, length);
}

// The stored name record at EEPROM 0: name gets the name (NUL-terminated within 64 bytes).
HRESULT CUsbEeprom::ReadNameRecord(char name[64]) {
    // The result tells the cases apart: a short read gives ZECAM_E_NOTIMPL, a wrong magic
    // ZECAM_E_CRC and an empty name ZECAM_S_FALSE. The output is written only with ZECAM_S_OK, so
    // a caller testing just for a non-negative status may find its buffer untouched.
    uint8_t record[kNameRecord] = {};
    const int r = m_usb.bRdEEPROM(0, record, kNameRecord);
    if (r < 0) return r;
    if (static_cast<uint32_t>(r) < kNameRecord) return ZECAM_E_NOTIMPL;
    if (std::memcmp(record, kNameMagic, 8) != 0) return ZECAM_E_CRC;
    if (record[8] == '\0') return ZECAM_S_FALSE;
    CopyText(name, kNameBytes, record + 8, kNameBytes);
    return ZECAM_S_OK;
}

HRESULT CUsbEeprom::WriteStoredName(const char* name) {
    if (!name) return ZECAM_E_POINTER;
    // The longest name is 63 characters, which leaves room for the terminator in the 64-byte
    // field.
    if (std::strlen(name) >= kNameBytes) return ZECAM_E_INVALIDARG;
    // The zero fill terminates the name and overwrites the tail of a longer name stored before.
    uint8_t record[kNameRecord] = {};
    std::memcpy(record, kNameMagic, 8);
    std::memcpy(record + 8, name, std::strlen(name));
    int r = m_usb.bWrEEPROM(0, record, kNameRecord);
    if (r < 0) return r;
    // The write's byte count is not examined. Reading the record back and comparing all 72 bytes
    // is what detects data that did not arrive.
    uint8_t back[kNameRecord] = {};
    r = m_usb.bRdEEPROM(0, back, kNameRecord);
    if (r < 0) return r;
    return std::memcmp(record, back, kNameRecord) == 0 ? ZECAM_S_OK : ZECAM_E_CRC;
}

HRESULT CUsbEeprom::InfoText(uint8_t request, uint16_t hidField, void* out) {
    char* text = static_cast<char*>(out);
    if (m_usb.m_isHid) {
        // A field id of 0 marks a text without a HID counterpart, as ReadInfoField passes for
        // "hwversion".
        if (!hidField) return ZECAM_E_NOTIMPL;
        uint8_t answer[kHidReportSize] = {};
        const int n = m_usb.bReadHid(hidField, answer);
        if (n < 0) return n;
        // The first four bytes of the answer are not text: 12 bytes received leave 8 for the copy.
        // An answer of four bytes or fewer gives an empty string and still succeeds.
        CopyText(text, kVersionBytes, answer + kHidText, n > static_cast<int>(kHidText) ? n - kHidText : 0);
        return ZECAM_S_OK;
    }
    uint8_t answer[kVersionBytes] = {};
    uint32_t n = 0;
    const HRESULT hr = m_usb.VenReq({1, request, 0, 0}, answer, sizeof answer, &n, false);
    if (hr < 0) return hr;
    if (n == 0) return ZECAM_E_FAIL;
    CopyText(text, kVersionBytes, answer, n); // a 16-character answer keeps its first 15
    return ZECAM_S_OK;
}

HRESULT CUsbEeprom::ReadInfoField(const char* name, void* out, uint32_t arg) {
    if (!name) return ZECAM_E_POINTER;
    const std::string field = name;
    auto needOut = [&] { return out != nullptr; };
    if (field == "pid" || field == "vid") {
        if (!needOut()) return ZECAM_E_POINTER;
        *static_cast<uint16_t*>(out) = field == "pid" ? m_usb.m_pid : m_usb.m_vid;
        return ZECAM_S_OK;
    }
    // This field and "revision" come back as the return value, so out may be null for them.
    if (field == "bootloader") return m_usb.IsBootloader() ? 1 : 0;
    if (field == "revision") return m_usb.request().revision();
    if (field == "name") {
        if (!needOut()) return ZECAM_E_POINTER;
        return ReadNameRecord(static_cast<char*>(out));
    }
    if (field == "oemid") {
        if (!(m_usb.GetFeatureFlags() & kFeatOemId)) return ZECAM_E_NOTIMPL;
        uint16_t a = 0, b = 0;
        HRESULT hr = m_usb.UsbReadReg(0xF700, &a);
        if (hr >= 0) hr = m_usb.UsbReadReg(0xF500, &b);
        if (hr < 0) return hr;
        // Only when both words read 0x9999 is the id reported as absent. Otherwise 0x1234 and
        // 0x5678 combine to 0x12345678.
        if (a == 0x9999 && b == 0x9999) return ZECAM_E_NOTIMPL;
        if (!needOut()) return ZECAM_E_POINTER;
        *static_cast<uint32_t*>(out) = uint32_t(a) << 16 | b;
        return ZECAM_S_OK;
    }
    if (field == "mcuversion") {
        // Without a model the flags count as 0, so a temporary transport stops here before any
        // register is touched.
        if (!((m_usb.m_model ? m_usb.m_model->flag : 0) & (ZECAM_MODEL_FAN | ZECAM_MODEL_TEC)) ||
            m_usb.IsOldProtocol())
            return ZECAM_E_NOTIMPL;
        // The register write and the 1 ms pause precede the three reads; keep this order.
        HRESULT hr = m_usb.bWriteReg(0x4F00, 1);
        if (hr < 0) return hr;
        SleepMs(1);
        uint16_t a = 0, b = 0, c = 0;
        hr = m_usb.UsbReadReg(0xFD00, &a);
        if (hr >= 0) hr = m_usb.UsbReadReg(0xFB00, &b);
        if (hr >= 0) hr = m_usb.UsbReadReg(0xF900, &c);
        if (hr < 0) return hr;
        if (a == 0x9999 && b == 0x9999 && c == 0x9999) return ZECAM_E_NOTIMPL;
        if (!needOut()) return ZECAM_E_POINTER;
        // Each word holds two fields, low byte first, and the year counts from 2000. For a =
        // 0x0201, b = 0x1803 and c = 0x0C05 the text is "1.2.3.20240512".
        std::snprintf(static_cast<char*>(out), kSerialBytes, "%d.%d.%d.%04d%02d%02d", a & 0xFF, a >> 8,
                      b & 0xFF, (b >> 8) + 2000, c & 0xFF, c >> 8);
        return ZECAM_S_OK;
    }
    if (field == "fwversion" || field == "hwversion") {
        if (!needOut()) return ZECAM_E_POINTER;
        return field == "fwversion" ? InfoText(0x1E, kHidFirmwareVersion, out) : InfoText(0x1F, 0, out);
    }
    if (field == "sn" || field == "slotname") {
        if (!m_usb.m_isHid) return ZECAM_E_NOTIMPL;
        if (!needOut()) return ZECAM_E_POINTER;
        uint8_t answer[kHidReportSize] = {};
        // Slot ids start at 0xFF10: arg - 240 wraps below zero and the cast keeps the low 16 bits,
        // so arg 0 gives 0xFF10 and arg 1 gives 0xFF11. bWritePtr maps its value the same way.
        const int n = m_usb.bReadHid(field == "sn" ? kHidSerial : static_cast<uint16_t>(arg - 240), answer);
        if (n < 0) return n;
        const char* text = reinterpret_cast<const char*>(answer + kHidText);
        const size_t available = n > static_cast<int>(kHidText) ? n - kHidText : 0;
        if (field == "slotname") {
            CopyText(static_cast<char*>(out), kNameBytes, text, available);
            return ZECAM_S_OK;
        }
        // The serial must start with an upper-case letter and pass ValidateSn, otherwise it is
        // reported as not available. The cast matters because isupper is undefined for negative
        // char values.
        if (!available || !std::isupper(static_cast<unsigned char>(text[0])) ||
            !ValidateSerial(text, available))
            return ZECAM_E_NOTIMPL;
        CopyText(static_cast<char*>(out), kSerialBytes, text, available);
        return ZECAM_S_OK;
    }
    return ZECAM_E_NOTIMPL;
}

HRESULT CUsbEeprom::bWritePtr(const char* name, const void* data, uint32_t value) {
    if (!name) return ZECAM_E_POINTER;
    const std::string field = name;
    if (field == "name") return data ? WriteStoredName(static_cast<const char*>(data)) : ZECAM_E_POINTER;
    // This request and the next carry no data stage, and both data and value are ignored.
    if (field == "bootloader") return m_usb.VenReq({0, 0x83, 0, 0}, nullptr, 0, nullptr, false);
    if (field == "rebootloader") return m_usb.VenReq({0, 0xE0, 0, 0}, nullptr, 0, nullptr, false);
    if ((field == "sn" || field == "slotname") && m_usb.m_isHid) {
        const char* text = static_cast<const char*>(data);
        if (!text) return ZECAM_E_POINTER;
        // The scan is bounded by the report size, so an overlong text is not walked to its end and
        // shows up as length 64.
        const size_t length = strnlen(text, kHidReportSize);
        if (field == "sn") ZLOG_D("%s: %s = %s", "bWritePtr", name, text);
        // The report's four leading bytes count against its 64, so 59 characters pass and 60 are
        // refused.
        if (length + kHidText >= kHidReportSize) {
            ZLOG_E(field == "sn" ? "%s: sn too long, %llu" : "%s: slotname too long, %llu", "bWritePtr",
                   static_cast<unsigned long long>(length));
            return ZECAM_E_INVALIDARG;
        }
        return m_usb.bWriteHid(field == "sn" ? kHidSerial : static_cast<uint16_t>(value - 240),
                               reinterpret_cast<const uint8_t*>(text), static_cast<unsigned>(length));
    }
    return ZECAM_E_NOTIMPL;
}

// A temporary transport on the stack opens the device by id, without model and configuration, and the
// session it may open is closed again before it goes.
static HRESULT WithTemporary(const char* id, HRESULT (*read)(CUsb& usb, void* out), void* out) {
    if (!id || !out) return ZECAM_E_POINTER;
    CUsb usb;
    usb.CUsbInit(id);
    HRESULT hr = usb.NewHandle();
    // Each step runs only after the one before succeeded, so read sees an opened device.
    if (hr >= 0) hr = usb.bNewOpen(0);
    if (hr >= 0) hr = read(usb, out);
    ZLOG_D("%s", "bNewClose");
    // Runs on failure too, because the session may have been opened before a later step failed.
    // The close request's own result is dropped so that hr still reports the open or the read.
    if (usb.m_sessionOpen) {
        usb.m_sessionOpen = 0;
        usb.VenReq({0, kReqCloseSession, 0, 0}, nullptr, 0, nullptr, false);
    }
    return hr;
}

HRESULT CUsbEeprom::QueryStoredName(const char* id, char name[64]) {
    return WithTemporary(
        id, [](CUsb& usb, void* out) { return usb.eeprom().ReadNameRecord(static_cast<char*>(out)); }, name);
}

HRESULT CUsbEeprom::QueryStoredSerial(const char* id, char serial[32]) {
    return WithTemporary(
        id,
        [](CUsb& usb, void* out) -> HRESULT {
            std::vector<uint8_t> block;
            const int r = usb.bReadDefect(block);
            if (r < 0) return r;
            // When bReadDefect finds no usable length word it returns 0 and leaves block empty;
            // this check turns that into a failure.
            if (block.size() < 4) return ZECAM_E_FAIL;
            uint32_t n;
            std::memcpy(&n, block.data(), sizeof n);
            // The 32 serial bytes start at offset n and must lie wholly inside the block. For n =
            // 1000 that needs 1032 bytes. A length close to kDefectMax fails here, since the cap
            // cut off the trailing bytes.
            if (n < 9 || uint64_t(n) + kSerialBytes > block.size() || block[4] != '2') return ZECAM_E_FAIL;
            const char* text = reinterpret_cast<const char*>(block.data() + n);
            const size_t length = ValidateSerial(text, block.size() - n);
            if (!length) return ZECAM_E_FAIL;
            CopyText(static_cast<char*>(out), kSerialBytes, text, length);
            return ZECAM_S_OK;
        },
        serial);
}

} // namespace zecam
