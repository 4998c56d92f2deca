// GCamDesc: the self-description a network camera sends in its discovery reply, decoded
// (gige_unpack), checked and repaired (fix_camera, fix_deffmt), and the stream payload size
// chosen from it by the adapter's MTU.
//
// Wire rules: numbers little-endian; a string field is a room byte L, a length byte n (0xFF: not set)
// and L bytes; an array field a 16-bit byte room B, an element count N and B bytes; a string list
// (version 6 on) a 16-bit room, a count and string fields packed in the room.
#pragma once

#include "net/gpara.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zecam {

struct GResolution {
    struct Named { // one named timing table ("LN")
        std::string name;
        std::vector<uint32_t> hmin;
        std::vector<float> maxfps;
    };
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t maxfps = 0;
    uint32_t ratioNum = 0;
    uint32_t ratioDen = 0;
    std::vector<uint32_t> hmin;
    std::vector<Named> named;
    uint32_t vtotal = 0; // lines; 0: the height plus vminmargin
    uint32_t kept = 0;
    std::vector<uint32_t> keptList;
    std::vector<uint8_t> formats; // pixel-format codes allowed at this resolution (version 2 on)
};

struct GParaRange {
    uint32_t id = 0;
    int32_t min = 0;
    int32_t max = 0;
    int32_t def = 0;
};

struct GFrameInfoItem {
    int16_t kind = 0;
    int16_t offset = 0; // bytes before the end of the frame's extra bytes
};

// Byte size of a frame-information item by kind (0 for kinds above 12).
uint32_t GFrameInfoSize(int kind);

// Frame-information kinds the host reads by name.
constexpr int16_t kGInfoTimestamp = 1;
constexpr int16_t kGInfoMeanY = 8;
constexpr int16_t kGInfoPeakY = 9;

// The most resolutions a description may list (and a Model holds).
constexpr size_t kGMaxResolutions = 16;
// The most frame-information bytes behind a frame.
constexpr uint32_t kGMaxExtraBytes = 8192;

struct GCamDesc {
    uint8_t version = 0;
    std::string sid, sn, name, pdate;
    uint8_t mac[6] = {};
    uint8_t ipMode = 0;
    uint8_t address1[16] = {};
    uint8_t address2[16] = {};
    uint8_t address3[16] = {};
    uint64_t flags = 0;
    uint32_t flags2 = 0;
    float xpixsz = 0, ypixsz = 0;
    uint8_t ioctrol = 0;
    uint8_t bayer = 0;
    uint8_t headerKind = 0; // 0: 16-byte stream header, 1: 18-byte
    uint8_t defres = 0;
    uint8_t deffmt = 0;
    uint16_t wb[3] = {};
    double matrix[9] = {};
    uint16_t controlPort = 0;
    uint16_t streamPort = 0;
    std::vector<uint32_t> flashLengths;
    uint32_t flashErase = 0;
    uint32_t eepromSize = 0;
    std::string model, oem, fwver, hwver, fpgaver;
    uint16_t roifactor[4] = {};
    uint16_t roimin[2] = {};
    std::vector<uint16_t> ispoffset;
    uint32_t vminmargin = 0, sensorclock = 0, vminmax = 0;
    uint32_t modelWords[3] = {};
    uint32_t extrabytes = 0;
    uint32_t modelWord = 0;
    double tsclock = 0;
    std::vector<GFrameInfoItem> frameinfo;
    std::vector<GResolution> resolutions;
    std::vector<GParaRange> params;
    std::vector<uint16_t> multiRoi; // version 2 on
    std::string mcuver;             // version 2 on
    std::vector<uint8_t> extraFormats;
    std::vector<uint8_t> lanes;
    std::vector<uint32_t> overclockClocks;
    std::vector<std::string> binValues, binMethods;
    uint8_t trailer[2] = {};
    // Host side: the camera's address (the reply's source) and the dotted texts of blocks 2 and 3.
    std::string ipText, ip2Text, maskText;

    const GParaRange* para(uint32_t id) const;
};

enum class GUnpack {
    Ok,
    Short,       // a field ran past the reply, or was malformed
    BadMagic,    // the trailer is not "XW"
    NotAccepted, // no model name, 0 or more than 16 resolutions, no parameter, or a bad header kind
};

// Reads the identity at the start of a reply body: version, sid, sn, name, pdate and MAC. False when
// the body is too short for them, a string is malformed or the version is outside 1..127.
bool GReadIdentity(const uint8_t* body, size_t length, GCamDesc& desc);

// Decodes a reply body (the datagram from byte 4 on). Never reads past length; on failure desc holds
// what was decoded so far.
GUnpack gige_unpack(const uint8_t* body, size_t length, GCamDesc& desc);

// The sid: the serial number (the MAC's 12 lowercase hex digits when it is empty, which also become
// the serial number), "~" and the adapter's interface index. False for an all-zero MAC.
bool fix_sn(GCamDesc& desc, unsigned ifindex);

// The host's repairs before the checks: flags2 bit 6 with bit 56, bit 45 when no network payload bit
// is set, ispoffset emptied without ISP, and a flash erase block below 64 KiB raised to it. False when
// the erase block is 64 KiB or more but not a multiple of 1 KiB.
bool GCompleteDesc(GCamDesc& desc);

// The checks of a description (each failure logged under its own text); false refuses the camera.
// Also removes frame-information items with an offset of 0 or less, forces MONO cameras to the MONO
// bayer pattern and clears their curve flag.
bool fix_camera(GCamDesc& desc);

// The default pixel format made a supported one (the lowest supported code when it is not).
void fix_deffmt(GCamDesc& desc);
// Whether the camera supports a pixel-format code (by flag bit or the extra list).
bool GSupportsFormat(const GCamDesc& desc, uint8_t code);
// The number of supported pixel formats.
unsigned GFormatCount(const GCamDesc& desc);

// Stream header size (16 or 18) and the payload size that fits the adapter's MTU.
uint32_t GHeaderSize(const GCamDesc& desc);
uint32_t GPayloadSize(const GCamDesc& desc, uint32_t mtu);

} // namespace zecam
