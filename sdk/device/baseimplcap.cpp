// Requests by name for values without a feature key of their own: query_Cap answers what the model and
// the device can do and their defaults, readPtr and writePtr read and write named device values. Names
// are compared exactly (case matters); a name not handled here goes to the transport's named fields.
#include "device/baseimpl.h"

#include "api/core/log.h"
#include "models/table/featureflags.h"
#include "pipeline/plbase.h"
#include "settings/implcfg.h"
#include "usb/cam.h"
#include "usb/cusb.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zecam {

namespace {

constexpr uint64_t kFeatUseCpuLut = 0x4;
// This is bit 35, so the mask and the flags it is tested against must stay 64 bits wide; a 32-bit
// copy would lose it.
constexpr uint64_t kFeatFx5 = 0x800000000ull;
constexpr int kHidPayload = 61;

// The AD offset record: at EEPROM byte 72 of the transport, 20 bytes: "$1A", up to 14 payload bytes,
// "#2D", zeros. The length is not stored: a reader finds the trailer where it expects it.
constexpr uint32_t kAdOffsetAddress = 72;
constexpr size_t kAdOffsetRecord = 20;
// Head 3 + payload 14 + trailer 3 = 20, so the longest payload fills the record exactly. Raise
// this only together with kAdOffsetRecord, or the trailer is copied past the end of the array.
constexpr size_t kAdOffsetMaxPayload = 14;
constexpr uint8_t kAdOffsetHead[3] = {0x24, 0x31, 0x41};
constexpr uint8_t kAdOffsetTail[3] = {0x23, 0x32, 0x44};

// Neither pointer may be null; the public methods reject a null name before the first call.
bool Is(const char* name, const char* expected) {
    return std::strcmp(name, expected) == 0;
}

// The answers of query_Cap that read the model alone.
struct ModelCap {
    const char* name;
    // A plain function pointer: an entry's lambda can capture nothing and has only the model to
    // work from.
    int (*answer)(const Model& m);
};
const ModelCap kModelCaps[] = {
    {"defres", [](const Model& m) { return int(m.defres); }},
    {"defpixelformat", [](const Model& m) { return int(m.defpixelformat); }},
    {"deflownoise", [](const Model& m) { return int(m.deflownoise); }},
    {"defhighfullwell", [](const Model& m) { return int(m.defhighfullwell); }},
    {"deflowpower", [](const Model& m) { return int(m.deflowpower); }},
    {"lowpowertime", [](const Model& m) { return static_cast<int>(m.lowpowertime); }},
    {"deftec", [](const Model& m) { return int(m.deftec); }},
    {"defskip", [](const Model& m) { return int(m.defskip); }},
    {"defdenoise", [](const Model& m) { return int(m.defdenoise); }},
    {"defcg", [](const Model& m) { return int(m.defcg); }},
    {"defspeed", [](const Model& m) { return int(m.defspeed); }},
    {"defAntiShutter", [](const Model& m) { return int(m.defAntiShutter); }},
    {"defReadout", [](const Model& m) { return int(m.defReadout); }},
    {"deftriggercancelmode", [](const Model& m) { return int(m.deftriggercancelmode); }},
    {"defusm", [](const Model& m) { return int(m.defusm); }},
    {"deffanspeed", [](const Model& m) { return int(m.deffanspeed); }},
    {"defCDS", [](const Model& m) { return int(m.defCDS); }},
    {"maxCDS", [](const Model& m) { return int(m.maxCDS); }},
    {"defAntiBlooming", [](const Model& m) { return int(m.AntiBloomingDef); }},
    {"defectnum", [](const Model& m) { return static_cast<int>(m.defectnum); }},
    {"mrql", [](const Model& m) { return int(m.mrql); }},
    {"stillnum", [](const Model& m) { return static_cast<int>(m.stillnum); }},
    {"hidpayload", [](const Model& m) { return m.hid ? kHidPayload : 0; }},
    {"nosupportbandwidth", [](const Model& m) { return (m.flag & kModelNoBandwidth) ? 1 : 0; }},
    {"supportbandwidth", [](const Model& m) { return (m.flag & kModelNoBandwidth) ? 0 : 1; }},
    {"issupportgain", [](const Model& m) { return m.maxgain > m.mingain ? 1 : 0; }},
};

// The answers that read a transport feature bit.
struct FeatureCap {
    const char* name;
    // Tested as a mask on the 64-bit feature flags; the answer is 1 or 0, not the masked value.
    uint64_t bit;
};
const FeatureCap kFeatureCaps[] = {
    {"triggermix", kFeatTriggerMix}, {"islooptriggersupport", kFeatLoopTrigger},
    {"supportae", kFeatHardwareAe},  {"usm", kFeatUsmInCamera},
    {"usecpulut", kFeatUseCpuLut},
};

// Builds the whole record in memory and stores it with one EEPROM write. With a length of 2 the
// head takes bytes 0 to 2, the payload 3 and 4, the trailer 5 to 7, and zeros the rest. A length
// of 0 is valid and puts the trailer right behind the head.
HRESULT GWrAdOffset(Cam& cam, const void* data, unsigned length) {
    static const char* const tag = "GWrAdOffset";
    if (length > kAdOffsetMaxPayload) {
        ZLOG_E("%s: too long, must not excceed %u", tag, static_cast<unsigned>(kAdOffsetMaxPayload));
        return ZECAM_E_INVALIDARG;
    }
    // Zeroed and written at full size, so a short payload also overwrites whatever a longer one
    // left behind.
    uint8_t record[kAdOffsetRecord] = {};
    std::memcpy(record, kAdOffsetHead, 3);
    // Skipped for an empty payload because memcpy must not be given a null pointer, even for zero
    // bytes.
    if (length) std::memcpy(record + 3, data, length);
    std::memcpy(record + 3 + length, kAdOffsetTail, 3);
    const int n = cam.bWrEEPROM(kAdOffsetAddress, record, sizeof record);
    // The transport answers the byte count: anything short of the record is a failed write.
    const HRESULT hr = n < 0 ? n : (n == static_cast<int>(sizeof record) ? ZECAM_S_OK : ZECAM_E_FAIL);
    ZLOG_D("%s: write eeprom, hr = 0x%08x", tag, static_cast<unsigned>(hr));
    if (hr >= 0) ZLOG_D("%s: hr = 0x%08x", tag, static_cast<unsigned>(hr));
    return hr;
}

// The caller must ask for the length that was written, since that fixes where the trailer is
// looked for. A record stored with 2 bytes has its trailer at byte 5; asking for 4 looks at byte
// 7, finds no match and ends in ZECAM_E_CRC.
HRESULT GRdAdOffset(Cam& cam, void* buffer, unsigned length) {
    static const char* const tag = "GRdAdOffset";
    uint8_t record[kAdOffsetRecord] = {};
    const int n = cam.bRdEEPROM(kAdOffsetAddress, record, sizeof record);
    if (n < 0) {
        ZLOG_D("%s: read eeprom, hr = 0x%08x", tag, static_cast<unsigned>(n));
        return n;
    }
    // The length test has to come before the trailer comparison: readPtr lets lengths up to 255
    // through, and only 14 or less keeps record + 3 + length inside the 20 bytes.
    if (n == static_cast<int>(sizeof record) && length <= kAdOffsetMaxPayload &&
        std::memcmp(record, kAdOffsetHead, 3) == 0 &&
        std::memcmp(record + 3 + length, kAdOffsetTail, 3) == 0) {
        if (length) std::memcpy(buffer, record + 3, length);
        return ZECAM_S_OK;
    }
    // No checksum is computed. A short read, a length over 14 and a head or trailer that does not
    // match all end here, with the caller's buffer untouched.
    ZLOG_D("%s: crc err", tag);
    return ZECAM_E_CRC;
}

} // namespace

// Answers and error codes share the return value. CheckOpen is not called, so a query does not
// depend on the device being open, and m_pl and m_cfg may be null: each use has a fallback.
HRESULT BaseImpl::query_Cap(const char* name) {
    if (!name) return ZECAM_E_POINTER;
    if (!m_model || !m_cam) return ZECAM_E_UNEXPECTED;
    const Model& m = *m_model;
    for (const ModelCap& c : kModelCaps)
        if (Is(name, c.name)) return c.answer(m);
    // Fetched only after the model table has failed to match, so names answered by the model make
    // no transport call.
    const uint64_t feat = m_cam->GetFeatureFlags();
    for (const FeatureCap& c : kFeatureCaps)
        if (Is(name, c.name)) return (feat & c.bit) ? 1 : 0;
    if (Is(name, "supportenisp")) {
        IspOffsets offsets;
        m_cam->GetIspOffset(offsets);
        // Only the low 15 bits count as the number of offsets, as in readPtr's "ispoffset"; a
        // count of 0x8000 therefore answers 0.
        return (offsets.count & 0x7FFF) ? 1 : 0;
    }
    if (Is(name, "is2630")) return m_pl && m_pl->Is2630() ? 1 : 0;
    if (Is(name, "defHdrK")) return m_pl ? m_pl->hdrK : 0;
    if (Is(name, "defHdrB")) return m_pl ? m_pl->hdrB : 0;
    if (Is(name, "defHdrThreshold")) return m_pl ? m_pl->hdrThreshold : 0;
    // A configured target of -2730 or more wins; -2731, or no settings at all, falls back to the
    // model. The answer can itself be negative (a configured -100 comes back as -100), so its sign
    // does not mark a failure.
    if (Is(name, "deftectarget"))
        return m_cfg && m_cfg->DefTecTarget >= -2730 ? m_cfg->DefTecTarget : m.deftectarget;
    if (Is(name, "isepf")) {
        // Uses the same limits as "epf" in readPtr, the model's preview count and 16, and stops at
        // the first resolution that has a format.
        for (unsigned r = 0; r < m.preview && r < 16; ++r) {
            PixelFormatList list;
            m_cam->GetEpf(static_cast<uint8_t>(r), list);
            if (list.count) return 1;
        }
        return 0;
    }
    if (Is(name, "voltagebiasdef")) {
        // A maximum of zero marks a model without this setting, which is reported as not
        // implemented rather than as a default of 0.
        if (!m.VoltageBiasMax) return ZECAM_E_NOTIMPL;
        return m_pl ? m_pl->voltageBiasDefault : m.VoltageBiasDef;
    }
    // Unlike readPtr and writePtr, an unknown name is not passed on to the transport here.
    return ZECAM_E_INVALIDARG;
}

// The meaning of number depends on the name: an index, a register, a payload length. No buffer
// size is passed, so value must have room for all that the name writes, such as 64 bytes for
// "stat" or "name". Names handled before the null check on value also skip CheckOpen.
HRESULT BaseImpl::readPtr(const char* name, void* value, int number) {
    if (!name) return ZECAM_E_POINTER;
    if (!m_cam || !m_model) return ZECAM_E_UNEXPECTED;
    const Model& m = *m_model;
    const uint64_t feat = m_cam->GetFeatureFlags();
    if (Is(name, "checkepf")) {
        // A number out of range counts as "not supported" and answers 0, not an error.
        if (number < 0 || number > 20) return 0;
        return checkPixelFormat(static_cast<uint8_t>(number), m_pl ? m_pl->resolutionIndex : 0) ? 1 : 0;
    }
    if (Is(name, "revision") || Is(name, "bootloader"))
        return m_cam->ReadInfoField(name, value, static_cast<uint32_t>(number));
    if (Is(name, "isfx5")) return (feat & kFeatFx5) ? 1 : 0;
    if (Is(name, "hid")) return m.hid;
    if (!value) return ZECAM_E_POINTER;
    HRESULT hr = CheckOpen();
    if (hr < 0) return hr;

    if (Is(name, "cls")) {
        const char* code = m.code ? m.code : "";
        // The terminator is copied too, so a model without a code yields an empty string.
        std::memcpy(value, code, std::strlen(code) + 1);
        return ZECAM_S_OK;
    }
    if (Is(name, "stat")) {
        if (isNetwork()) return m_cam->ReadInfoField("stat", value, 0);
        // All 16 slots are copied, 64 bytes in total. Slots 4 and 5 are filled only for a USB
        // device, and the unused ones stay zero.
        uint32_t slots[16] = {m_counters.grabOk, m_counters.grabRetry, m_counters.grabError,
                              m_counters.seqGap};
        if (m_usb) {
            slots[4] = m_usb->m_retryCount;
            slots[5] = m_usb->m_badPacketCount;
        }
        std::memcpy(value, slots, sizeof slots);
        return ZECAM_S_OK;
    }
    if (Is(name, "colormatrix")) {
        std::memcpy(value, m.colormatrix, sizeof m.colormatrix);
        return ZECAM_S_OK;
    }
    if (Is(name, "wbgain")) {
        std::memcpy(value, m.wbgain, sizeof m.wbgain);
        return ZECAM_S_OK;
    }
    if (Is(name, "triggertimeout")) {
        // Copied through a fixed array so that the caller gets three 32-bit values, 12 bytes,
        // whatever the type of the model's field.
        const uint32_t t[3] = {m.triggertimeout[0], m.triggertimeout[1], m.triggertimeout[2]};
        std::memcpy(value, t, sizeof t);
        return ZECAM_S_OK;
    }
    if (Is(name, "fpgaversion")) {
        if (!m_usb) return m_cam->ReadInfoField("fpgaversion", value, 0);
        uint16_t version = 0;
        hr = m_usb->GetFpgaVersion(&version);
        // The high byte comes first: 0x0103 gives "1.3". The longest text, "255.255", needs
        // exactly the 8 bytes allowed here, terminator included.
        if (hr >= 0)
            std::snprintf(static_cast<char*>(value), 8, "%hu.%hu", static_cast<unsigned short>(version >> 8),
                          static_cast<unsigned short>(version & 0xFF));
        return hr;
    }
    if (Is(name, "productiondate")) {
        if ((m.flag & kModelNetwork) != 0) return m_cam->ReadInfoField("productiondate", value, 0);
        // "20" and the serial number's third to eighth characters; a serial number too short to hold
        // them gives no date.
        const char* sn = m_pl ? m_pl->serialNumber : "";
        // sizeof does not evaluate its operand, so this holds with a null m_pl as well; the empty
        // string then gives length 0 and no date.
        const size_t length = strnlen(sn, sizeof m_pl->serialNumber);
        if (length < 8) return ZECAM_E_NOTIMPL;
        char* out = static_cast<char*>(value);
        out[0] = '2';
        out[1] = '0';
        // For example, "AB230415X" gives "20230415"; with the terminator the caller needs 9 bytes.
        std::memcpy(out + 2, sn + 2, 6);
        out[8] = '\0';
        return ZECAM_S_OK;
    }
    if (Is(name, "adoffset")) return GRdAdOffset(*m_cam, value, static_cast<unsigned>(number) & 0xFF);
    if (Is(name, "fpga"))
        return m_cam->bReadReg(static_cast<uint16_t>(number), static_cast<uint16_t*>(value));
    if (Is(name, "defect"))
        return m_cam->bReadDefectBlock(static_cast<uint32_t>(number), static_cast<uint8_t*>(value));
    if (Is(name, "~defect")) {
        if (!m_pl) return ZECAM_E_UNEXPECTED;
        // Held over the whole loop, so the counts belong together as far as other holders of
        // defectLock are concerned. One 32-bit count is written per mode, limited by both the
        // model and the array.
        std::lock_guard<std::mutex> lock(m_pl->defectLock);
        auto* out = static_cast<uint32_t*>(value);
        for (uint32_t i = 0; i < m.defectnum && i < kDefectModes; ++i)
            out[i] = static_cast<uint32_t>(m_pl->defects[0][i].records.size());
        return ZECAM_S_OK;
    }
    if (Is(name, "epf")) {
        const unsigned resolution = static_cast<unsigned>(number) & 0xFF;
        if (resolution >= m.preview || resolution >= 16) return ZECAM_E_INVALIDARG;
        PixelFormatList list;
        m_cam->GetEpf(static_cast<uint8_t>(resolution), list);
        const unsigned count = std::min<unsigned>(list.count, 8);
        if (!count) return ZECAM_E_NOTIMPL;
        std::memcpy(value, list.code, count);
        // Success returns the number of one-byte codes copied, at most 8, so callers must not
        // compare the result with ZECAM_S_OK.
        return static_cast<HRESULT>(count);
    }
    if (Is(name, "ispoffset")) {
        IspOffsets offsets;
        m_cam->GetIspOffset(offsets);
        const unsigned count = std::min<unsigned>(offsets.count & 0x7FFF, 32);
        if (!count) return ZECAM_E_NOTIMPL;
        std::memcpy(value, offsets.offset, count * sizeof offsets.offset[0]);
        // As with "epf", the result is the number of entries, here at most 32, and not a byte
        // count.
        return static_cast<HRESULT>(count);
    }
    if (Is(name, "stillratio")) {
        if (number < 0 || static_cast<uint32_t>(number) >= m.stillnum || !m.stillres)
            return ZECAM_E_INVALIDARG;
        const ModelResolution& r = m.stillres[number];
        const uint32_t ratio[2] = {r.ratioNum, r.ratioDen};
        std::memcpy(value, ratio, sizeof ratio);
        return ZECAM_S_OK;
    }
    // The stored user name (64 bytes) and the version texts (16 bytes) reach the caller terminated.
    if (Is(name, "name")) {
        // Read into a local buffer first, so the last byte can be forced to zero and a failed read
        // leaves the caller's buffer unchanged.
        char text[64] = {};
        hr = m_cam->ReadInfoField("name", text, 0);
        text[63] = '\0';
        if (hr >= 0) std::memcpy(value, text, sizeof text);
        return hr;
    }
    if (Is(name, "fwversion") || Is(name, "hwversion")) {
        char text[16] = {};
        hr = m_cam->ReadInfoField(name, text, 0);
        text[15] = '\0';
        if (hr >= 0) std::memcpy(value, text, sizeof text);
        return hr;
    }
    return m_cam->ReadInfoField(name, value, static_cast<uint32_t>(number));
}

// For most names value goes with data as its length or count, but "framerate" uses it alone as an
// on/off flag and is accepted before CheckOpen, and "fpga" ignores it.
HRESULT BaseImpl::writePtr(const char* name, const void* data, int value) {
    if (!name) return ZECAM_E_POINTER;
    if (!m_cam) return ZECAM_E_UNEXPECTED;
    if (Is(name, "framerate")) {
        m_frameRateFlag = value != 0 ? 1 : 0;
        return ZECAM_S_OK;
    }
    HRESULT hr = CheckOpen();
    if (hr < 0) return hr;
    if (Is(name, "adoffset") || Is(name, "~adoffset")) {
        if (!data) return ZECAM_E_POINTER;
        hr = GWrAdOffset(*m_cam, data, static_cast<unsigned>(value) & 0xFF);
        // Both names store the record; only "~adoffset" with a value of exactly 2 goes on to set
        // the offset in the device, and only once the EEPROM write has succeeded.
        if (hr < 0 || !Is(name, "~adoffset") || value != 2) return hr < 0 ? hr : ZECAM_S_OK;
        int16_t offset;
        // Copied bytewise because data carries no alignment guarantee for a 16-bit read.
        std::memcpy(&offset, data, sizeof offset);
        return m_cam->bSetAdOffset(offset);
    }
    if (Is(name, "defect")) {
        // Null data is accepted together with a value of 0.
        if (!data && value) return ZECAM_E_POINTER;
        return m_cam->bWriteDefect(static_cast<uint32_t>(value), static_cast<const uint8_t*>(data));
    }
    if (Is(name, "fpga")) {
        if (!data) return ZECAM_E_POINTER;
        // The caller supplies 4 bytes: two 16-bit words, handed to bWriteReg in that order.
        uint16_t words[2];
        std::memcpy(words, data, sizeof words);
        return m_cam->bWriteReg(words[0], words[1]);
    }
    if (Is(name, "name")) {
        if (!data) return ZECAM_E_POINTER;
        // A terminator must lie within the first 64 bytes, which allows 63 characters and fits the
        // 64-byte buffer readPtr uses for "name". A name that passes is written by the general
        // call below.
        if (strnlen(static_cast<const char*>(data), 64) >= 64) return ZECAM_E_INVALIDARG;
    }
    return m_cam->bWritePtr(name, data, static_cast<uint32_t>(value));
}

} // namespace zecam
