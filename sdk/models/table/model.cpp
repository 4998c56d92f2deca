#include "models/table/model.h"

#include <algorithm>
#include <cstring>

namespace zecam {

namespace {

// The sample bit depth named by the flag bits, highest first.
struct BitDepthRule {
    uint64_t bits;
    uint8_t depth;
};

constexpr BitDepthRule kBitDepthRules[] = {
    {kModelDepth16, 16}, {kModelDepth14, 14}, {kModelDepth12, 12}, {kModelRaw11, 11}, {kModelDepth10, 10},
};

// Flag bits that imply another bit.
struct DerivedFlag {
    uint64_t from;
    uint64_t adds;
};

constexpr DerivedFlag kDerivedFlags[] = {
    {kModelFrameMemory, kModelFrameMemoryMark},
    {ZECAM_MODEL_CG_HDR, ZECAM_MODEL_CG},
    {kModelExpoGainMask & ~kModelExpoGain, ZECAM_MODEL_GLOBAL_SHUTTER},
};

} // namespace

void FixModel(Model& m, int bitDepthOverride) {
    // The accessories have no sensor: they keep resolutions, sizes and bit depth at 0. (Deriving sizes
    // for them would give a frame buffer, block size and bit depth that no accessory uses.)
    const bool accessory = (m.flag & kModelAccessories) != 0;
    if (!accessory) {
        const uint32_t count = std::min<uint32_t>(m.preview, 16);
        for (uint32_t i = 0; m.reslist && i < count; ++i) {
            m.res[i].width = m.reslist[i].width;
            m.res[i].height = m.reslist[i].height;
            m.maxwidth = std::max(m.maxwidth, m.reslist[i].width);
            m.maxheight = std::max(m.maxheight, m.reslist[i].height);
        }
        const uint32_t pixels = m.maxwidth * m.maxheight;
        if (m.framebytes == 0) {
            if (m.flag & kModelThreeBytesPerPixel)
                m.framebytes = pixels * 3 + 24576;
            else
                m.framebytes = (pixels + 8192) * ((m.flag & kModelHighBitDepth) ? 2 : 1);
        }
        if (m.blocksize == 0 && (m.flag & kModelNonUsbTransport) == 0)
            m.blocksize = ((m.flag & kModelUsb3) && m.maxwidth > 1023) ? 0x40000 : 0x20000;
        m.maxbitdepth = 8;
        for (const BitDepthRule& rule : kBitDepthRules) {
            if (m.flag & rule.bits) {
                m.maxbitdepth = rule.depth;
                break;
            }
        }
        if (bitDepthOverride) m.maxbitdepth = 16;
    }
    for (const DerivedFlag& d : kDerivedFlags) {
        if (m.flag & d.from) m.flag |= d.adds;
    }
    const uint32_t tables = m.preview + m.stillnum;
    m.defectnum = (m.flag & ZECAM_MODEL_BINSKIP) ? 2 * tables - 2 : tables;

    m.v1.name = m.name;
    m.v1.flag = static_cast<unsigned>(m.flag);
    m.v1.maxspeed = m.maxspeed;
    m.v1.preview = m.preview;
    m.v1.still = m.still;
    std::memcpy(m.v1.res, m.res, sizeof m.v1.res);
}

} // namespace zecam
