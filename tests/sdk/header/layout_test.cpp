// Layout of the public records: every size and field offset the interface fixes, checked in C++ and
// against what the C compiler makes of the same header.
#include <zecam.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

// Compares three figures for a record or field: what the C++ compiler computes, the literal
// written in the table, and what the C side returns for the same name. The table macros build the
// name and the C++ figure from the type itself. The first test walks the table and asks
// zecam_c_layout for each name, passing over names the C side does not list. The second test
// therefore checks that the records themselves are listed there, and that an export's address
// taken in C is the one C++ sees.
extern "C" size_t zecam_c_layout(const char* name);
using ZecamPullV4 = HRESULT (*)(HZecam, void*, int, int, int, OrbcamFrameInfoV4*);
// C linkage keeps the name unmangled, so this links to the definition compiled as C. The pointer
// type has to match the C typedef by hand, as the linker does not compare types.
extern "C" ZecamPullV4 zecam_c_export(void);

namespace {

struct Layout {
    const char* name; // "Type" for a size, "Type.field" for an offset
    size_t cxx;
    // Written by hand, never computed, so that a changed field order, type or packing shows up as
    // a difference from cxx.
    size_t expected;
};

// The name is the key for the C lookup, so it must match the C table's string exactly.
// FIELD(OrbcamModelV2, res, 44) gives "OrbcamModelV2.res", the compiler's offset, and 44.
#define RECORD(type, size)                                                                                   \
    { #type, sizeof(type), size }
#define FIELD(type, field, offset)                                                                           \
    { #type "." #field, offsetof(type, field), offset }

// The frame info versions continue one another: V2 is 24 bytes and V3's xport0 starts at 24; V3 is
// 40 bytes and V4's hob starts at 40. A change to an earlier version therefore has to be weighed
// against the later ones.
const Layout kLayouts[] = {
    RECORD(OrbcamModelV2, 176), // 172 bytes of fields, padded to its 8-byte alignment
    FIELD(OrbcamModelV2, name, 0),
    FIELD(OrbcamModelV2, flag, 8),
    FIELD(OrbcamModelV2, maxspeed, 16),
    FIELD(OrbcamModelV2, preview, 20),
    FIELD(OrbcamModelV2, still, 24),
    FIELD(OrbcamModelV2, maxfanspeed, 28),
    FIELD(OrbcamModelV2, ioctrol, 32),
    FIELD(OrbcamModelV2, xpixsz, 36),
    FIELD(OrbcamModelV2, ypixsz, 40),
    FIELD(OrbcamModelV2, res, 44),
    RECORD(OrbcamModel, 152),
    FIELD(OrbcamModel, flag, 8),
    FIELD(OrbcamModel, maxspeed, 12),
    FIELD(OrbcamModel, preview, 16),
    FIELD(OrbcamModel, still, 20),
    FIELD(OrbcamModel, res, 24),
    RECORD(OrbcamDeviceV2, 136),
    FIELD(OrbcamDeviceV2, id, 64),
    FIELD(OrbcamDeviceV2, model, 128),
    RECORD(OrbcamDevice, 136),
    FIELD(OrbcamDevice, id, 64),
    FIELD(OrbcamDevice, model, 128),
    RECORD(OrbcamFrameInfoV2, 24),
    FIELD(OrbcamFrameInfoV2, flag, 8),
    FIELD(OrbcamFrameInfoV2, seq, 12),
    FIELD(OrbcamFrameInfoV2, ts, 16),
    RECORD(OrbcamFrameInfoV3, 40),
    FIELD(OrbcamFrameInfoV3, xport0, 24),
    FIELD(OrbcamFrameInfoV3, expotime, 28),
    FIELD(OrbcamFrameInfoV3, expogain, 32),
    FIELD(OrbcamFrameInfoV3, xport1, 34),
    FIELD(OrbcamFrameInfoV3, reserved0, 36),
    RECORD(OrbcamFrameInfoV4, 104),
    FIELD(OrbcamFrameInfoV4, hob, 40),
    FIELD(OrbcamFrameInfoV4, vob, 42),
    FIELD(OrbcamFrameInfoV4, lum, 44),
    FIELD(OrbcamFrameInfoV4, fv, 48),
    FIELD(OrbcamFrameInfoV4, xport2, 56),
    FIELD(OrbcamFrameInfoV4, xport3, 64),
    FIELD(OrbcamFrameInfoV4, xport4, 68),
    FIELD(OrbcamFrameInfoV4, utcstart, 72),
    FIELD(OrbcamFrameInfoV4, utcend, 80),
    FIELD(OrbcamFrameInfoV4, longitude, 88),
    FIELD(OrbcamFrameInfoV4, latitude, 92),
    FIELD(OrbcamFrameInfoV4, altitude, 96),
    FIELD(OrbcamFrameInfoV4, satellite, 100),
    FIELD(OrbcamFrameInfoV4, reserved1, 102),
    RECORD(BitmapInfoHeader, 40),
    FIELD(BitmapInfoHeader, biPlanes, 12),
    FIELD(BitmapInfoHeader, biBitCount, 14),
    FIELD(BitmapInfoHeader, biCompression, 16),
    FIELD(BitmapInfoHeader, biSizeImage, 20),
    FIELD(BitmapInfoHeader, biClrImportant, 36),
    RECORD(OrbcamImagePtr, 56),
    FIELD(OrbcamImagePtr, pixelformat, 4),
    FIELD(OrbcamImagePtr, outputmode, 5),
    FIELD(OrbcamImagePtr, rawstill, 6),
    FIELD(OrbcamImagePtr, kind, 7),
    FIELD(OrbcamImagePtr, reserved, 8),
    FIELD(OrbcamImagePtr, info, 16),
    FIELD(OrbcamImagePtr, tag, 24),
    FIELD(OrbcamImagePtr, raw, 32),
    FIELD(OrbcamImagePtr, image8, 40),
    FIELD(OrbcamImagePtr, image16, 48),
    RECORD(RECT, 16),
    RECORD(OrbcamSelfTrigger, 36),
    FIELD(OrbcamSelfTrigger, expotime, 24),
    FIELD(OrbcamSelfTrigger, expogain, 28),
    FIELD(OrbcamSelfTrigger, count, 30),
    RECORD(OrbcamFocusMotor, 32),
    RECORD(LensInfo, 48),
    FIELD(LensInfo, lensflag, 3),
    FIELD(LensInfo, maxfocal, 4),
    FIELD(LensInfo, minfocal, 8),
    FIELD(LensInfo, focusrange, 10),
    FIELD(LensInfo, focuspos, 12),
    FIELD(LensInfo, lensdata, 16),
    RECORD(AFState, 12),
    FIELD(AFState, busy, 8),
    RECORD(DefectList, 8),
    RECORD(DefectRecord, 9),
    FIELD(DefectRecord, version, 4),
    FIELD(DefectRecord, payloadlength, 5),
};

TEST(PublicRecords, SizesAndOffsets) {
    for (const Layout& l : kLayouts) {
        EXPECT_EQ(l.cxx, l.expected) << l.name;
        // Where the C side lists the same figure, the two compilers must agree.
        const size_t c = zecam_c_layout(l.name);
        // The C lookup answers (size_t)-1 for a name it does not list, such as
        // "OrbcamModelV2.name"; only the C++ figure is checked for those.
        if (c != static_cast<size_t>(-1)) {
            EXPECT_EQ(c, l.expected) << l.name << " in C";
        }
    }
}

// Without this test, a record dropped or misspelt in the C table would just be skipped above and
// the comparison would pass unnoticed. Fields are not covered here, only whole records.
TEST(PublicRecords, CTranslationUnitSeesEveryRecord) {
    for (const char* name :
         {"OrbcamModelV2", "OrbcamModel", "OrbcamDeviceV2", "OrbcamDevice", "OrbcamFrameInfoV2",
          "OrbcamFrameInfoV3", "OrbcamFrameInfoV4", "OrbcamImagePtr", "BitmapInfoHeader", "RECT",
          "OrbcamSelfTrigger", "OrbcamFocusMotor", "LensInfo", "AFState", "DefectList", "DefectRecord"}) {
        EXPECT_NE(zecam_c_layout(name), static_cast<size_t>(-1)) << name;
    }
    // Equal addresses mean that C and C++ resolve the declaration to the same function.
    EXPECT_EQ(zecam_c_export(), &Zecam_PullImageV4);
}

} // namespace
