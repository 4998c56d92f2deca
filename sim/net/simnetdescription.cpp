/*
 * Serializes a SimNetDescription into one flat byte string, multi-byte numbers low byte first.
 * encode() walks the fields in a fixed order and appends each through a local Writer, so no state
 * outlives the call. Fields carry no tags or names: a reader finds one only by stepping over those
 * before it, which makes the order and width of every write part of the format. The version byte
 * goes out first because it decides which later fields are present.
 */
#include "sim/net/simnetdescription.h"

#include <cstring>

namespace zecam::sim {

namespace {

struct Writer {
    std::vector<uint8_t> v;
    void u8(uint8_t x) { v.push_back(x); }
    void u16(uint16_t x) {
        u8(uint8_t(x));
        u8(uint8_t(x >> 8));
    }
    void u32(uint32_t x) {
        u16(uint16_t(x));
        u16(uint16_t(x >> 16));
    }
    void u64(uint64_t x) {
        u32(uint32_t(x));
        u32(uint32_t(x >> 32));
    }
    void f32(float f) {
        uint32_t b;
        // Copies the bit pattern, not the numeric value: 1.0f becomes 0x3F800000 and goes out as
        // 00 00 80 3F.
        std::memcpy(&b, &f, 4);
        u32(b);
    }
    void f64(double d) {
        uint64_t b;
        std::memcpy(&b, &d, 8);
        u64(b);
    }
    // The length byte is written twice, then the characters without a terminator: "abc" gives 03
    // 03 61 62 63. An unset string gives 00 FF, which keeps it distinct from a set but empty one,
    // 00 00.
    void str(const std::string& s, bool set = true) {
        if (!set) {
            u8(0);
            u8(0xFF);
            return;
        }
        u8(uint8_t(s.size()));
        u8(uint8_t(s.size()));
        v.insert(v.end(), s.begin(), s.end());
    }
    // An array field around what fill writes; count is the element count sent.
    template <typename Fill>
    void array(size_t count, Fill fill) {
        // The byte size precedes the elements but is known only once fill has run, hence the
        // separate buffer. The size leaves out its own two bytes and the count byte: arrayU16 of
        // {1, 2} gives 04 00 02 01 00 02 00. Nested arrays work the same way, each level measuring
        // its own content.
        Writer inner;
        fill(inner);
        u16(uint16_t(inner.v.size()));
        u8(uint8_t(count));
        v.insert(v.end(), inner.v.begin(), inner.v.end());
    }
    void arrayU32(const std::vector<uint32_t>& a) {
        array(a.size(), [&](Writer& w) {
            for (uint32_t x : a) w.u32(x);
        });
    }
    void arrayU16(const std::vector<uint16_t>& a) {
        array(a.size(), [&](Writer& w) {
            for (uint16_t x : a) w.u16(x);
        });
    }
    void arrayU8(const std::vector<uint8_t>& a) {
        array(a.size(), [&](Writer& w) {
            for (uint8_t x : a) w.u8(x);
        });
    }
    void strList(const std::vector<std::string>& a) {
        array(a.size(), [&](Writer& w) {
            for (const auto& s : a) w.str(s);
        });
    }
};

} // namespace

std::vector<uint8_t> SimNetDescription::encode() const {
    Writer w;
    w.u8(version);
    w.str(sid, sidSet);
    w.str(sn);
    w.str(name);
    w.str(pdate);
    w.v.insert(w.v.end(), mac, mac + 6);
    w.u8(ipMode);
    for (int i = 0; i < 16; ++i) w.u8(0); // address block 1
    // Address slots are 16 bytes wide; the four bytes held fill the front and zeros the rest.
    for (int i = 0; i < 16; ++i) w.u8(i < 4 ? address2[i] : 0);
    for (int i = 0; i < 16; ++i) w.u8(i < 4 ? mask[i] : 0);
    w.u64(flags);
    w.u32(flags2);
    w.f32(xpixsz);
    w.f32(ypixsz);
    w.u8(ioctrol);
    w.u8(bayer);
    w.u8(headerKind);
    w.u8(defres);
    w.u8(deffmt);
    for (uint16_t x : wb) w.u16(x);
    for (double m : matrix) w.f64(m);
    w.u16(controlPort);
    w.u16(streamPort);
    w.arrayU32(flashLengths);
    w.u32(flashErase);
    w.u32(eepromSize);
    w.str(model);
    w.str(oem);
    w.str(fwver);
    w.str(hwver);
    w.str(fpgaver);
    for (uint16_t x : roifactor) w.u16(x);
    for (uint16_t x : roimin) w.u16(x);
    w.arrayU16(ispoffset);
    w.u32(vminmargin);
    w.u32(sensorclock);
    w.u32(vminmax);
    for (uint32_t x : modelWords) w.u32(x);
    w.u32(extrabytes);
    w.u32(modelWord);
    w.f64(tsclock);
    w.array(frameinfo.size(), [&](Writer& a) {
        for (const auto& item : frameinfo) {
            a.u16(uint16_t(item.kind));
            a.u16(uint16_t(item.offset));
        }
    });
    w.array(resolutions.size(), [&](Writer& a) {
        for (const SimNetResolution& r : resolutions) {
            a.u32(r.width);
            a.u32(r.height);
            a.u32(r.maxfps);
            a.u32(r.ratioNum);
            a.u32(r.ratioDen);
            // Before version 5 an entry has exactly two hmin words, with 0 for a missing one and
            // any further ones left out; from version 5 on, counted lists replace them.
            if (version < 5) {
                a.u32(r.hmin.size() > 0 ? r.hmin[0] : 0);
                a.u32(r.hmin.size() > 1 ? r.hmin[1] : 0);
            } else {
                a.arrayU32(r.hmin);
                a.array(r.named.size(), [&](Writer& t) {
                    for (const auto& n : r.named) {
                        t.str(n.name);
                        t.arrayU32(n.hmin);
                        t.array(n.maxfps.size(), [&](Writer& f) {
                            for (float x : n.maxfps) f.f32(x);
                        });
                    }
                });
            }
            a.u32(r.vtotal);
            a.u32(r.kept);
            a.arrayU32(r.keptList);
            if (version >= 2) a.arrayU8(r.formats);
        }
    });
    w.array(params.size(), [&](Writer& a) {
        for (const SimNetPara& p : params) {
            a.u32(p.id);
            a.u32(uint32_t(p.min));
            a.u32(uint32_t(p.max));
            a.u32(uint32_t(p.def));
        }
    });
    // The version blocks are cumulative and must stay in ascending order: version 3 sends
    // multiRoi, mcuver and extraFormats, then goes straight to the trailer bytes.
    if (version >= 2) {
        w.arrayU16(multiRoi);
        w.str(mcuver);
    }
    if (version >= 3) w.arrayU8(extraFormats);
    if (version >= 4) w.arrayU8(lanes);
    if (version >= 5) w.arrayU32(overclockClocks);
    if (version >= 6) {
        w.strList(binValues);
        w.strList(binMethods);
    }
    w.u8(uint8_t(trailer[0]));
    w.u8(uint8_t(trailer[1]));
    return w.v;
}

} // namespace zecam::sim
