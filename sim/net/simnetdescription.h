// SimNetDescription: the self-description a simulated network camera sends in its discovery reply,
// and its encoder (the reply body, from the version byte to the "XW" trailer). Tests build hostile
// or unusual replies by editing the fields, or the bytes afterwards. Written from the wire rules,
// independently of the SDK's decoder.
#pragma once

#include "net/gpara.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zecam::sim {

struct SimNetResolution {
    uint32_t width = 0, height = 0, maxfps = 30, ratioNum = 1, ratioDen = 1;
    std::vector<uint32_t> hmin = {100, 100}; // exactly two values are sent before version 5
    struct Named {
        std::string name = "LN";
        std::vector<uint32_t> hmin = {100};
        std::vector<float> maxfps = {30.0f};
    };
    std::vector<Named> named;
    uint32_t vtotal = 0, kept = 0;
    std::vector<uint32_t> keptList;
    std::vector<uint8_t> formats;
};

struct SimNetPara {
    uint32_t id;
    int32_t min, max, def;
};

struct SimNetInfoItem {
    int16_t kind, offset;
};

struct SimNetDescription {
    uint8_t version = 6;
    bool sidSet = false;
    std::string sid, sn = "SIMNET0001", name, pdate = "20260101";
    uint8_t mac[6] = {0x02, 0x5A, 0x45, 0x00, 0x00, 0x01};
    uint8_t ipMode = 2;
    uint8_t address2[4] = {}, mask[4] = {};
    uint64_t flags = (1ull << 0) | (1ull << 31) | (1ull << 13) | (1ull << 45); // sensor kind, RAW8, RAW12
    uint32_t flags2 = 0;
    float xpixsz = 2.9f, ypixsz = 2.9f;
    uint8_t ioctrol = 0, bayer = 0, headerKind = 0, defres = 0, deffmt = 0;
    uint16_t wb[3] = {256, 256, 256};
    double matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    uint16_t controlPort = 0, streamPort = 0;
    std::vector<uint32_t> flashLengths = {0x10000, 0x10000, 0x10000};
    uint32_t flashErase = 0x10000, eepromSize = 4096;
    std::string model = "GSIM100", oem, fwver = "1.0", hwver = "1.0", fpgaver = "1.0";
    uint16_t roifactor[4] = {2, 2, 2, 2}, roimin[2] = {16, 16};
    std::vector<uint16_t> ispoffset;
    uint32_t vminmargin = 0, sensorclock = 0, vminmax = 0;
    uint32_t modelWords[3] = {}, extrabytes = 0, modelWord = 0;
    double tsclock = 1e6;
    std::vector<SimNetInfoItem> frameinfo;
    std::vector<SimNetResolution> resolutions = {[] {
        SimNetResolution r;
        r.width = 640;
        r.height = 480;
        return r;
    }()};
    std::vector<SimNetPara> params = {
        {kGParaExpoTime, 10, 1000000, 10000}, {kGParaExpoGain, 100, 1600, 100}, {kGParaSpeed, 0, 2, 0}};
    std::vector<uint16_t> multiRoi;
    std::string mcuver = "1.0";
    std::vector<uint8_t> extraFormats, lanes;
    std::vector<uint32_t> overclockClocks;
    std::vector<std::string> binValues, binMethods;
    char trailer[2] = {'X', 'W'};

    // The reply body (what follows 'X', 'W', the flag byte and 'B').
    std::vector<uint8_t> encode() const;
};

} // namespace zecam::sim
