/*
 * Turns a camera's description reply into a GCamDesc, then completes, repairs and tests it. A
 * bounded reader walks the reply in wire order and remembers the first field that does not fit, so
 * gige_unpack can read long runs of fields and test once. The other functions work on the filled
 * description, which is the one state they share. GCompleteDesc has to come before fix_camera,
 * which divides by the erase block size it repairs, and before GPayloadSize, which depends on the
 * payload flag it may set. Functions that repair change the description in place, even when a
 * later test refuses it.
 */
#include "net/gdesc.h"

#include "api/core/log.h"
#include "pixel/bayerorder.h"

#include <cmath>
#include <cstring>

namespace zecam {

namespace {

// The shift is made on a 64-bit one because flag positions go up to 62.
constexpr uint64_t Bit(unsigned n) {
    return 1ull << n;
}

constexpr uint64_t kFlagSensorKinds = Bit(0) | Bit(1) | Bit(2);
constexpr uint64_t kFlagRoiAlign = Bit(3);
constexpr uint64_t kFlagMono = Bit(4);
constexpr uint64_t kFlagBinSkip = Bit(5);
constexpr uint64_t kFlagIsp = Bit(18);
constexpr uint64_t kFlagSoftTrigger = Bit(19);
constexpr uint64_t kFlagTrigger = Bit(20);
constexpr uint64_t kFlagSingleTrigger = Bit(21);
constexpr uint64_t kFlagCg = Bit(26);
constexpr uint64_t kFlagCgHdr = Bit(35);
constexpr uint64_t kFlagBandwidth = Bit(38);
constexpr uint64_t kFlagPayload8000 = Bit(45);
// When none of these bits is set, GCompleteDesc sets bit 45, so the payload choice falls on the
// 8000 row.
constexpr uint64_t kFlagPayloadAny = Bit(45) | Bit(46) | Bit(47) | Bit(48) | Bit(61);
constexpr uint64_t kFlagVorlin = Bit(56);
constexpr uint32_t kFlags2Curve = 1u << 0;
constexpr uint32_t kFlags2Vorlin = 1u << 6;
constexpr uint32_t kFlags2Payload8832 = 1u << 8;
constexpr uint8_t kBayerMono = BayerIndex(BayerOrderId::None);

// The pixel-format codes and their flag bits.
struct FormatBit {
    uint8_t code;
    uint8_t bit;
};
// A code that has no row here, such as 14, can be supported just through the description's
// extraFormats list. The order of the rows has no effect.
constexpr FormatBit kFormatBits[] = {
    {0, 31}, {1, 12}, {2, 13},  {3, 14},  {4, 15},  {5, 27},  {6, 28},  {7, 29},
    {8, 30}, {9, 32}, {10, 33}, {11, 34}, {12, 53}, {13, 55}, {19, 57}, {20, 62},
};

// Indexed by the item kind, 0 to 12. GFrameInfoSize holds the same upper bound, so a new kind
// needs both an entry here and a higher bound there.
constexpr uint32_t kInfoSizes[] = {4, 8, 4, 2, 2, 4, 4, 8, 4, 4, 4, 8, 4};

// A bounded reader over the reply; ok turns false at the first field that does not fit.
struct Reader {
    const uint8_t* p;
    size_t n;
    // Advances only after need() has agreed, so it stays at or below n and the subtraction n - pos
    // cannot wrap.
    size_t pos = 0;
    bool ok = true;

    // A failure sticks: once ok is false, later reads return zero or empty values, even for fields
    // that would be small enough to fit. Callers can therefore read many fields in a row and test
    // ok at the end.
    bool need(size_t k) {
        if (ok && n - pos >= k) return true;
        ok = false;
        return false;
    }
    uint8_t u8() { return need(1) ? p[pos++] : 0; }
    uint16_t u16() {
        if (!need(2)) return 0;
        const uint16_t v = uint16_t(p[pos] | p[pos + 1] << 8);
        pos += 2;
        return v;
    }
    uint32_t u32() {
        if (!need(4)) return 0;
        uint32_t v;
        // memcpy is used because fields are packed and p + pos may have no 4-byte alignment.
        std::memcpy(&v, p + pos, 4); // little-endian host
        pos += 4;
        return v;
    }
    uint64_t u64() {
        // The low half is read in a statement of its own, which fixes the order of the two reads;
        // within one expression the compiler could choose either first.
        const uint64_t lo = u32();
        return lo | uint64_t(u32()) << 32;
    }
    float f32() {
        const uint32_t b = u32();
        float f;
        std::memcpy(&f, &b, 4);
        return f;
    }
    double f64() {
        const uint64_t b = u64();
        double d;
        std::memcpy(&d, &b, 8);
        return d;
    }
    void bytes(uint8_t* out, size_t k) {
        if (!need(k)) return;
        std::memcpy(out, p + pos, k);
        pos += k;
    }
    // A string field; n = 0xFF with content not marked 0xFF refuses the reply.
    std::string str() {
        // Two bytes lead the field: the room it takes and the length of its text. With room 16 and
        // length 5, five characters are taken and the reader moves on by 2 + 16 bytes, so a
        // fixed-width field keeps its place whatever its text.
        if (!need(2)) return {};
        const size_t room = p[pos], len = p[pos + 1];
        pos += 2;
        if (!need(room)) return {};
        const char* text = reinterpret_cast<const char*>(p + pos);
        std::string s;
        // Length 0xFF means the text is not set, and the result is empty like that of a
        // zero-length text. A room of 0 has no content byte to look at and is accepted.
        if (len == 0xFF) {
            if (room != 0 && p[pos] != 0xFF) ok = false;
        } else if (len > room) {
            ok = false;
        } else {
            s.assign(text, len);
            s.resize(std::strlen(s.c_str())); // a text ends at its first zero byte
        }
        pos += room;
        return s;
    }
    // An array field of N elements; elements that do not fit stay zero.
    template <typename T, typename Read>
    std::vector<T> array(Read read) {
        // Three bytes lead the array: a 16-bit room in bytes, low byte first, and an element
        // count. Three 32-bit numbers come as room 12 and count 3. The result has count elements,
        // at most 255, even when reading stops early.
        if (!need(3)) return {};
        const size_t room = size_t(p[pos] | p[pos + 1] << 8), count = p[pos + 2];
        pos += 3;
        if (!need(room)) return {};
        std::vector<T> out(count);
        Reader inner{p, n, pos};
        for (size_t i = 0; i < count; ++i) {
            out[i] = read(inner);
            if (!inner.ok) {
                out[i] = T{};
                break;
            }
        }
        // The reader steps by the announced room and not by what the elements used, so the next
        // field is found even when the elements are shorter than the room.
        pos += room;
        return out;
    }
    std::vector<uint32_t> arrayU32() {
        return array<uint32_t>([](Reader& r) { return r.u32(); });
    }
    std::vector<uint16_t> arrayU16() {
        return array<uint16_t>([](Reader& r) { return r.u16(); });
    }
    std::vector<uint8_t> arrayU8() {
        return array<uint8_t>([](Reader& r) { return r.u8(); });
    }
    std::vector<float> arrayF32() {
        return array<float>([](Reader& r) { return r.f32(); });
    }
    // A string list: up to N string fields in the room; stops at the end of the room or at a field
    // marked not set whose first content byte is not 0xFF.
    std::vector<std::string> strList() {
        if (!need(3)) return {};
        const size_t room = size_t(p[pos] | p[pos + 1] << 8), count = p[pos + 2];
        pos += 3;
        if (!need(room)) return {};
        std::vector<std::string> out;
        // The inner reader ends at the end of the room, so a string whose own room reaches further
        // fails there instead of taking bytes of the next field. That failure stays in the inner
        // reader: the list ends, and the reply remains readable.
        Reader inner{p, pos + room, pos};
        for (size_t i = 0; i < count; ++i) {
            std::string s = inner.str();
            if (!inner.ok) break;
            out.push_back(std::move(s));
        }
        pos += room;
        return out;
    }
};

GResolution ReadResolution(Reader& r, uint8_t version) {
    GResolution res;
    res.width = r.u32();
    res.height = r.u32();
    res.maxfps = r.u32();
    res.ratioNum = r.u32();
    res.ratioDen = r.u32();
    // Replies before version 5 carry exactly two hmin values with no array header. From version 5
    // on there is a counted list, followed by a table of named alternatives.
    if (version < 5) {
        res.hmin.push_back(r.u32());
        res.hmin.push_back(r.u32());
    } else {
        res.hmin = r.arrayU32();
        if (!r.need(3)) return res;
        const size_t room = size_t(r.p[r.pos] | r.p[r.pos + 1] << 8), count = r.p[r.pos + 2];
        r.pos += 3;
        if (!r.need(room)) return res;
        // Named entries vary in length, so they are read by a reader that ends with the table's
        // room. An entry that does not fit is dropped and ends the table, while the resolution
        // itself goes on behind the room.
        Reader inner{r.p, r.pos + room, r.pos};
        for (size_t i = 0; i < count && inner.ok; ++i) {
            GResolution::Named t;
            t.name = inner.str();
            t.hmin = inner.arrayU32();
            t.maxfps = inner.arrayF32();
            if (inner.ok) res.named.push_back(std::move(t));
        }
        r.pos += room;
    }
    res.vtotal = r.u32();
    res.kept = r.u32();
    res.keptList = r.arrayU32();
    if (version >= 2) res.formats = r.arrayU8();
    return res;
}

std::string Dotted(const uint8_t* block) {
    static const uint8_t zero[16] = {};
    if (std::memcmp(block, zero, 16) == 0) return {};
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", block[0], block[1], block[2], block[3]);
    return text;
}

bool Printable(const std::string& s) {
    // The range leaves out the space as well as control characters and bytes above 0x7E. An empty
    // text passes, so a caller that needs a name has to test for that separately.
    for (const char c : s)
        if (uint8_t(c) < 0x21 || uint8_t(c) > 0x7E) return false;
    return true;
}

bool Digits(const std::string& s) {
    for (const char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool CheckResolutions(const GCamDesc& d) {
    static const char* const tag = "checkGResolution";
    const auto& list = d.resolutions;
    // The first entry is the reference for the others: it must exist, have the ratio 1:1 and, by
    // the test in the loop, the largest area.
    if (list.empty() || list[0].ratioNum != 1 || list[0].ratioDen != 1) {
        ZLOG_D("%s: bad res", "fix_camera");
        return false;
    }
    // The product is made in 64 bits, since two 32-bit sides can exceed 32 bits.
    const uint64_t first = uint64_t(list[0].width) * list[0].height;
    // An hmin list of one or two values is taken as it is; from three values on there must be one
    // for each format. A camera with 4 formats may thus have 1, 2 or 4 values, but not 3.
    const unsigned formats = GFormatCount(d);
    for (const GResolution& r : list) {
        const uint64_t area = uint64_t(r.width) * r.height;
        // The tests form one chain, so an entry is reported for its first fault alone. The zero
        // denominator is caught before the ratio is judged, and an entry with no area may leave
        // its frame rate at 0.
        bool good = true;
        if (area > first) {
            ZLOG_D("%s: max res must be at first", tag);
            good = false;
        } else if (r.ratioDen == 0) {
            ZLOG_D("%s: bad ratio Denominator, %d", tag, int(r.ratioDen));
            good = false;
        } else if (r.ratioNum < r.ratioDen) {
            ZLOG_D("%s: bad ratio Numerator, %d", tag, int(r.ratioNum));
            good = false;
        } else if (area != 0 && r.maxfps == 0) {
            ZLOG_D("%s: maxframerate empty", tag);
            good = false;
        } else if (r.hmin.empty()) {
            ZLOG_D("%s: hmin empty", tag);
            good = false;
        } else if (r.hmin.size() >= 3 && r.hmin.size() != formats) {
            ZLOG_D("%s: hmin size != %u", tag, formats);
            good = false;
        }
        for (const auto& t : r.named) {
            if (!good) break;
            if (t.name != "LN") {
                ZLOG_D("%s: bad name, %s", tag, t.name.c_str());
                good = false;
            } else if (t.hmin.empty() || t.maxfps.empty()) {
                ZLOG_D("%s: empty hmin or maxfps", tag);
                good = false;
            }
        }
        if (!good) {
            ZLOG_D("%s: bad res", "fix_camera");
            return false;
        }
    }
    return true;
}

bool RangeFrom0(const GParaRange* p) {
    // A parameter the camera does not have passes, so a false result means p is not null and
    // callers may print its limits. Where the parameter is mandatory, the caller tests for null
    // itself.
    return !p || (p->min == 0 && p->max > 0);
}

} // namespace

uint32_t GFrameInfoSize(int kind) {
    // An unknown kind has size 0, so the table is not read outside its 13 entries.
    return kind >= 0 && kind <= 12 ? kInfoSizes[kind] : 0;
}

const GParaRange* GCamDesc::para(uint32_t id) const {
    // The first entry with the id wins. The pointer leads into params and is valid until that
    // vector changes.
    for (const GParaRange& p : params)
        if (p.id == id) return &p;
    return nullptr;
}

namespace {

void ReadIdentity(Reader& r, GCamDesc& d) {
    d.version = r.u8();
    // Clearing ok here stops the rest of the reply as a field that does not fit would. A failed
    // read of the version gives 0 and ends here as well.
    if (d.version < 1 || d.version > 127) r.ok = false;
    d.sid = r.str();
    d.sn = r.str();
    d.name = r.str();
    d.pdate = r.str();
    r.bytes(d.mac, 6);
}

} // namespace

// Reads the leading fields alone, which is enough to tell which camera answered. On false, d may
// already hold some of them.
bool GReadIdentity(const uint8_t* body, size_t length, GCamDesc& d) {
    if (!body) return false;
    Reader r{body, length};
    ReadIdentity(r, d);
    return r.ok;
}

GUnpack gige_unpack(const uint8_t* body, size_t length, GCamDesc& d) {
    if (!body) return GUnpack::Short;
    Reader r{body, length};
    ReadIdentity(r, d);
    // Tested early because the version decides which fields follow; nothing behind a bad identity
    // could be placed.
    if (!r.ok) return GUnpack::Short;
    // From here to the trailer the order and width of the reads are the wire format itself. A
    // field moved, added or read in another width shifts all that follow it.
    d.ipMode = r.u8();
    r.bytes(d.address1, 16);
    r.bytes(d.address2, 16);
    r.bytes(d.address3, 16);
    d.flags = r.u64();
    d.flags2 = r.u32();
    d.xpixsz = r.f32();
    d.ypixsz = r.f32();
    d.ioctrol = r.u8();
    d.bayer = r.u8();
    d.headerKind = r.u8();
    d.defres = r.u8();
    d.deffmt = r.u8();
    for (uint16_t& w : d.wb) w = r.u16();
    for (double& m : d.matrix) m = r.f64();
    d.controlPort = r.u16();
    d.streamPort = r.u16();
    d.flashLengths = r.arrayU32();
    d.flashErase = r.u32();
    d.eepromSize = r.u32();
    d.model = r.str();
    d.oem = r.str();
    d.fwver = r.str();
    d.hwver = r.str();
    d.fpgaver = r.str();
    for (uint16_t& f : d.roifactor) f = r.u16();
    for (uint16_t& m : d.roimin) m = r.u16();
    d.ispoffset = r.arrayU16();
    d.vminmargin = r.u32();
    d.sensorclock = r.u32();
    d.vminmax = r.u32();
    for (uint32_t& w : d.modelWords) w = r.u32();
    d.extrabytes = r.u32();
    d.modelWord = r.u32();
    d.tsclock = r.f64();
    // Each item is 4 bytes, a signed kind and a signed offset. The sign matters for the offset,
    // because FixFrameInfo drops items whose offset is 0 or below.
    d.frameinfo = r.array<GFrameInfoItem>([](Reader& in) {
        GFrameInfoItem item;
        item.kind = int16_t(in.u16());
        item.offset = int16_t(in.u16());
        return item;
    });
    // Resolution entries have a length of their own: they are read inside the array's room.
    if (r.need(3)) {
        const size_t room = size_t(body[r.pos] | body[r.pos + 1] << 8), count = body[r.pos + 2];
        r.pos += 3;
        if (r.need(room)) {
            Reader inner{body, r.pos + room, r.pos};
            for (size_t i = 0; i < count; ++i) {
                GResolution res = ReadResolution(inner, d.version);
                // An entry that does not fit ends the list without failing the reply, so there may
                // be fewer resolutions than announced. An empty list is refused at the end of this
                // function.
                if (!inner.ok) break;
                d.resolutions.push_back(std::move(res));
            }
            r.pos += room;
        }
    }
    d.params = r.array<GParaRange>([](Reader& in) {
        GParaRange p;
        p.id = in.u32();
        p.min = int32_t(in.u32());
        p.max = int32_t(in.u32());
        p.def = int32_t(in.u32());
        return p;
    });
    // Each version adds its fields behind those of the one before: a version 4 reply has
    // extraFormats and lanes but no overclockClocks or bin lists, and those members keep what d
    // held. The trailer follows directly, so a wrong version bound here would make it read from
    // the wrong place.
    if (d.version >= 2) {
        d.multiRoi = r.arrayU16();
        d.mcuver = r.str();
    }
    if (d.version >= 3) d.extraFormats = r.arrayU8();
    if (d.version >= 4) d.lanes = r.arrayU8();
    if (d.version >= 5) d.overclockClocks = r.arrayU32();
    if (d.version >= 6) {
        d.binValues = r.strList();
        d.binMethods = r.strList();
    }
    r.bytes(d.trailer, 2);
    if (!r.ok) return GUnpack::Short;
    if (d.trailer[0] != 'X' && d.trailer[1] != 'W') return GUnpack::BadMagic;
    d.ip2Text = Dotted(d.address2);
    d.maskText = Dotted(d.address3);
    ZLOG_D("%s: ip = %s, pdate = %s, oem = %s, model = %s, hwver = %s, fwver = %s, fpgaver = %s, res = %u, "
           "hsize = %d",
           "gige_unpack", d.ipText.c_str(), d.pdate.c_str(), d.oem.c_str(), d.model.c_str(), d.hwver.c_str(),
           d.fwver.c_str(), d.fpgaver.c_str(), unsigned(d.resolutions.size()), d.headerKind ? 18 : 16);
    if (d.model.empty() || d.resolutions.empty() || d.resolutions.size() > kGMaxResolutions ||
        d.params.empty() || d.headerKind > 1)
        return GUnpack::NotAccepted;
    return GUnpack::Ok;
}

bool fix_sn(GCamDesc& d, unsigned ifindex) {
    static const uint8_t zero[6] = {};
    // A zero MAC is refused even when the camera sent a serial number, although the MAC is used
    // here just as its substitute.
    if (std::memcmp(d.mac, zero, 6) == 0) {
        ZLOG_D("%s: mac zero", "fix_sn");
        return false;
    }
    if (d.sn.empty()) {
        char hex[13];
        std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x%02x%02x", d.mac[0], d.mac[1], d.mac[2], d.mac[3],
                      d.mac[4], d.mac[5]);
        d.sn = hex;
    }
    // Replaces the sid from the reply. The interface index keeps one camera seen through two
    // adapters apart: serial number 0a1b2c3d4e5f gives 0a1b2c3d4e5f~2 and 0a1b2c3d4e5f~3.
    d.sid = d.sn + "~" + std::to_string(ifindex);
    return true;
}

// The vorlin flag is copied in one direction, from flags to flags2. ISP offsets sent without the
// ISP flag are dropped, so a set list implies the flag from here on.
bool GCompleteDesc(GCamDesc& d) {
    if (d.flags & kFlagVorlin) d.flags2 |= kFlags2Vorlin;
    if (!(d.flags & kFlagPayloadAny)) d.flags |= kFlagPayload8000;
    if (!(d.flags & kFlagIsp)) d.ispoffset.clear();
    // A block size below 64 KiB, 0 included, is raised to 64 KiB; a larger one must be a multiple
    // of 1024. So 4096 becomes 65536, 131072 stays, and 70000 is refused. On success the value is
    // never zero, which CheckRoiAndFlash needs for its remainder.
    if (d.flashErase < 0x10000) {
        ZLOG_D("%s: bad flash erase block size, fix: %u, %u", "discovery", d.flashErase, 0x10000u);
        d.flashErase = 0x10000;
    } else if (d.flashErase % 1024 != 0) {
        ZLOG_D("%s: bad flash erase block size, %u", "discovery", d.flashErase);
        return false;
    }
    return true;
}

namespace {

constexpr const char* kFixTag = "fix_camera";

// Product date, one sensor kind, printable model and OEM names, pixel size, I/O line count.
bool CheckIdentity(const GCamDesc& d) {
    const char* const tag = kFixTag;
    // The date may be missing. Otherwise it has 6 or 8 digits, and whether they form a real date
    // is not tested.
    if (!d.pdate.empty() && !((d.pdate.size() == 6 || d.pdate.size() == 8) && Digits(d.pdate))) {
        ZLOG_D("%s: bad product date", tag);
        return false;
    }
    const uint64_t kinds = d.flags & kFlagSensorKinds;
    if (kinds == 0) {
        ZLOG_D("%s: no sensor flag", tag);
        return false;
    }
    // Subtracting one and masking clears the lowest set bit, so anything left means a second
    // sensor kind: 4 & 3 is 0 and passes, 3 & 2 is 2 and is refused.
    if (kinds & (kinds - 1)) {
        ZLOG_D("%s: sensor flag conflict", tag);
        return false;
    }
    if (d.model.empty() || !Printable(d.model)) {
        ZLOG_D("%s: bad model name", tag);
        return false;
    }
    if (!Printable(d.oem)) {
        ZLOG_D("%s: bad oem name", tag);
        return false;
    }
    // Written as "not above zero" so that a NaN from the reply is refused too; a plain <= 0 would
    // let it through.
    if (!(d.xpixsz > 0) || !(d.ypixsz > 0)) {
        ZLOG_D("%s: bad xpixsz = %f, ypixsz = %f", tag, double(d.xpixsz), double(d.ypixsz));
        return false;
    }
    if (d.ioctrol > 4) {
        ZLOG_D("%s: bad ioctrol = %hhu", tag, d.ioctrol);
        return false;
    }
    return true;
}

// ISP offsets: one pair, one pair per resolution, or with bin/skip two pairs per resolution but one;
// the default resolution within the list.
bool CheckIspOffsetsAndDefaultResolution(const GCamDesc& d) {
    const char* const tag = kFixTag;
    if ((d.flags & kFlagIsp) && !d.ispoffset.empty()) {
        const size_t n = d.ispoffset.size(), res = d.resolutions.size();
        // The list holds single values, two to a pair. Three resolutions allow 2 or 6 values, and
        // with bin/skip also 4 * 3 - 2 = 10.
        if (!(n == 2 || n == 2 * res || ((d.flags & kFlagBinSkip) && n == 4 * res - 2))) {
            ZLOG_D("%s: bad ispoffset", tag);
            return false;
        }
    }
    if (d.defres >= d.resolutions.size()) {
        ZLOG_D("%s: bad defres, %hhu", tag, d.defres);
        return false;
    }
    return true;
}

// A trigger needs I/O lines and the software trigger, and I/O lines need the trigger; a single trigger
// needs the software trigger.
bool CheckTrigger(const GCamDesc& d) {
    const char* const tag = kFixTag;
    if (d.flags & kFlagTrigger) {
        if (d.ioctrol == 0) {
            ZLOG_D("%s: bad ioctrol", tag);
            return false;
        }
        if (!(d.flags & kFlagSoftTrigger)) {
            ZLOG_D("%s: no trigger software", tag);
            return false;
        }
    } else if (d.ioctrol != 0) {
        ZLOG_D("%s: bad ioctrol, %hhu", tag, d.ioctrol);
        return false;
    }
    if ((d.flags & kFlagSingleTrigger) && !(d.flags & kFlagSoftTrigger)) {
        ZLOG_D("%s: bad trigger single", tag);
        return false;
    }
    return true;
}

// A mono camera gets the MONO Bayer order and no curve; a colour camera must not have it.
bool FixColour(GCamDesc& d) {
    const char* const tag = kFixTag;
    // Has to run before CheckExposureParameters, whose Bayer test for a vorlin camera would
    // otherwise refuse a mono camera that is repaired here. A colour camera is refused because its
    // true Bayer order cannot be derived from the description.
    if (d.flags & kFlagMono) {
        if (d.bayer != kBayerMono) {
            ZLOG_D("%s: mono camera force bayer to MONO", tag);
            d.bayer = kBayerMono;
        }
        if (d.flags2 & kFlags2Curve) {
            ZLOG_D("%s: mono camera force no curve", tag);
            d.flags2 &= ~kFlags2Curve;
        }
    } else if (d.bayer == kBayerMono) {
        ZLOG_D("%s: color camera use MONO bayer", tag);
        return false;
    }
    return true;
}

// Every parameter's default within its range; the exposure time's range is positive and compared
// unsigned.
bool CheckParameterRanges(const GCamDesc& d) {
    const char* const tag = kFixTag;
    for (const GParaRange& p : d.params) {
        bool good;
        if (p.id == kGParaExpoTime) {
            if (p.min <= 0) {
                ZLOG_D("%s: para range error, %d <= 0", tag, p.min);
                return false;
            }
            // A maximum above 2^31 - 1 is negative in the signed field: 3000000000 is held as
            // -1294967296. The unsigned comparison restores the order, and it can rely on min
            // having been tested as positive.
            good = uint32_t(p.min) <= uint32_t(p.def) && uint32_t(p.def) <= uint32_t(p.max);
        } else {
            good = p.min <= p.def && p.def <= p.max;
        }
        if (!good) {
            ZLOG_D("%s: para range error, %u, [%d, %d], def = %d", tag, p.id, p.min, p.max, p.def);
            return false;
        }
    }
    return true;
}

// Even ROI factors and minimums where the ROI is aligned; the three mandatory flash areas (a length
// that is not a whole number of erase blocks is only reported).
bool CheckRoiAndFlash(const GCamDesc& d) {
    const char* const tag = kFixTag;
    if (d.flags & kFlagRoiAlign) {
        // The lowest bit of the combined value is set as soon as one factor is odd, so one test
        // covers all four: 8 | 8 | 6 | 3 is 15 and is refused.
        if ((d.roifactor[0] | d.roifactor[1] | d.roifactor[2] | d.roifactor[3]) & 1) {
            ZLOG_D("%s: roifactor error, [%hu, %hu, %hu, %hu]", tag, d.roifactor[0], d.roifactor[1],
                   d.roifactor[2], d.roifactor[3]);
            return false;
        }
        if ((d.roimin[0] | d.roimin[1]) & 1) {
            ZLOG_D("%s: roimin error, [%hu, %hu]", tag, d.roimin[0], d.roimin[1]);
            return false;
        }
    }
    // A camera may report no flash at all, but then no area either: one or two lengths are
    // refused. A length of 0 is accepted without a message, and the remainder below relies on a
    // nonzero erase block size.
    if (!d.flashLengths.empty()) {
        if (d.flashLengths.size() < 3) {
            ZLOG_D("%s: mandatory flash (sensor, defect pixel, user)", tag);
            return false;
        }
        for (const uint32_t len : d.flashLengths)
            if (len != 0 && (len < d.flashErase || len % d.flashErase != 0))
                ZLOG_D("%s: flash length error, %u", tag, len);
    }
    return true;
}

// The exposure time, and the gain except on a vorlin camera (mono, conversion gain without its HDR
// form, MONO Bayer order, no gain parameter).
bool CheckExposureParameters(const GCamDesc& d) {
    const char* const tag = kFixTag;
    if (!d.para(kGParaExpoTime)) {
        ZLOG_D("%s: no EXPOTIME", tag);
        return false;
    }
    // Decided by the bit in flags. The flags2 bit that GCompleteDesc derives from it does not lead
    // here on its own.
    if (d.flags & kFlagVorlin) {
        if (!(d.flags & kFlagMono)) {
            ZLOG_D("%s: vorlin no flag MONO", tag);
            return false;
        }
        if (d.flags & kFlagCgHdr) {
            ZLOG_D("%s: vorlin exist bad flag CGHDR", tag);
            return false;
        }
        if (!(d.flags & kFlagCg)) {
            ZLOG_D("%s: vorlin no flag CG", tag);
            return false;
        }
        if (d.bayer != kBayerMono) {
            ZLOG_D("%s: vorlin must bayer MONO", tag);
            return false;
        }
        if (d.para(kGParaExpoGain)) {
            ZLOG_D("%s: exist bad EXPOGAIN", tag);
            return false;
        }
    } else if (!d.para(kGParaExpoGain)) {
        ZLOG_D("%s: no EXPOGAIN", tag);
        return false;
    }
    return true;
}

// The HDR defaults where all three HDR parameters are present; fan and heater ranges from 0; the
// frame rate's timing (bandwidth cameras) or speed range from 0; the overclock range from 0.
bool CheckOptionRanges(const GCamDesc& d) {
    const char* const tag = kFixTag;
    const GParaRange *k = d.para(kGParaHdrK), *b = d.para(kGParaHdrB), *t = d.para(kGParaHdrThreshold);
    // With one or two of the three present, none of these limits is tested, and just the general
    // range check applies to them.
    if (k && b && t) {
        if (k->def < 1 || k->def > 25500) {
            ZLOG_D("%s: bad hdr k def, %d", tag, k->def);
            return false;
        }
        if (b->def < 0 || b->def > 65535) {
            ZLOG_D("%s: bad hdr b def, %d", tag, b->def);
            return false;
        }
        if (t->def < 0 || t->def > 4094) {
            ZLOG_D("%s: bad hdr threshold def, %d", tag, t->def);
            return false;
        }
    }
    for (const uint32_t id : {uint32_t(kGParaFan), uint32_t(kGParaHeater)}) {
        const GParaRange* p = d.para(id);
        if (!RangeFrom0(p)) {
            ZLOG_D("%s: para bad range, [%d, %d]", tag, p->min, p->max);
            return false;
        }
    }
    // The frame rate is controlled in one of two ways. A bandwidth camera needs all three timing
    // values to be nonzero, and its speed parameter is not looked at; any other camera must have
    // the speed parameter.
    if (d.flags & kFlagBandwidth) {
        if (!d.vminmargin || !d.sensorclock || !d.vminmax) {
            ZLOG_D("%s: bad vminmargin(%u), sensorclock(%u) or vminmax(%u)", tag, d.vminmargin, d.sensorclock,
                   d.vminmax);
            return false;
        }
    } else {
        const GParaRange* speed = d.para(kGParaSpeed);
        if (!speed) {
            ZLOG_D("%s: no speed", tag);
            return false;
        }
        if (!RangeFrom0(speed)) {
            ZLOG_D("%s: speed range error, [%d, %d]", tag, speed->min, speed->max);
            return false;
        }
    }
    if (const GParaRange* oc = d.para(kGParaOverclock); !RangeFrom0(oc)) {
        ZLOG_D("%s: overclock range error, [%d, %d]", tag, oc->min, oc->max);
        return false;
    }
    return true;
}

// Keeps the frame-information items that are present (offset above 0); they must not overlap or repeat
// a kind, and a leading time stamp needs its clock.
bool FixFrameInfo(GCamDesc& d) {
    const char* const tag = kFixTag;
    std::vector<GFrameInfoItem> items;
    for (const GFrameInfoItem& item : d.frameinfo)
        if (item.offset > 0) items.push_back(item);
    // The filtered list is stored back at once, so CheckTrailer later sees the present items
    // alone, and absent ones cannot collide in the pair test below.
    d.frameinfo = items;
    if (!(d.tsclock > 0) && !items.empty() && items[0].kind == kGInfoTimestamp) {
        ZLOG_D("%s: bad tsclock", tag);
        return false;
    }
    for (size_t i = 0; i < items.size(); ++i) {
        for (size_t j = i + 1; j < items.size(); ++j) {
            // An item lies in [end - offset, end - offset + size): compare by offset.
            const int a0 = items[i].offset, a1 = a0 - int(GFrameInfoSize(items[i].kind));
            // Offsets count back from the end, so a0 is where an item begins and a1 where it
            // stops. Offset 12 with 8 bytes gives 12 and 4; a neighbour at offset 4 just touches
            // it, as 4 < 4 is false, while one at offset 6 with 4 bytes overlaps, as 4 < 6 and 2 <
            // 12.
            const int b0 = items[j].offset, b1 = b0 - int(GFrameInfoSize(items[j].kind));
            const bool overlap = a1 < b0 && b1 < a0;
            if (items[i].kind == items[j].kind || overlap) {
                ZLOG_D("%s: bad frameinfo", tag);
                return false;
            }
        }
    }
    return true;
}

// Bytes behind the frame within their limit; a camera with the AE percentage reports both the mean and
// the peak brightness in its frame information.
bool CheckTrailer(const GCamDesc& d) {
    const char* const tag = kFixTag;
    if (d.extrabytes > kGMaxExtraBytes) {
        ZLOG_D("%s: extrabytes too big, %d > %d", tag, int(d.extrabytes), int(kGMaxExtraBytes));
        return false;
    }
    // Needs FixFrameInfo to have run: a brightness item the camera lists with offset 0 is gone by
    // now and counts as missing.
    if (d.para(kGParaAePercent)) {
        bool mean = false, peak = false;
        for (const GFrameInfoItem& item : d.frameinfo) {
            mean |= item.kind == kGInfoMeanY;
            peak |= item.kind == kGInfoPeakY;
        }
        if (!mean) {
            ZLOG_D("%s: support aepercent, frameinfo np meany", tag);
            return false;
        }
        if (!peak) {
            ZLOG_D("%s: support aepercent, frameinfo no peaky", tag);
            return false;
        }
    }
    return true;
}

} // namespace

// Expects a description that GCompleteDesc has accepted. On false, d may already carry some of the
// repairs, so it should not be taken as the camera's original reply.
bool fix_camera(GCamDesc& d) {
    // In this order: the first check that fails ends the test, and the repairs (colour, frame
    // information) are made as their checks are reached.
    return CheckIdentity(d) && CheckResolutions(d) && CheckIspOffsetsAndDefaultResolution(d) &&
           CheckTrigger(d) && FixColour(d) && CheckParameterRanges(d) && CheckRoiAndFlash(d) &&
           CheckExposureParameters(d) && CheckOptionRanges(d) && FixFrameInfo(d) && CheckTrailer(d);
}

bool GSupportsFormat(const GCamDesc& d, uint8_t code) {
    for (const FormatBit& f : kFormatBits)
        if (f.code == code && (d.flags & Bit(f.bit))) return true;
    for (const uint8_t c : d.extraFormats)
        if (c == code) return true;
    return false;
}

unsigned GFormatCount(const GCamDesc& d) {
    // Formats named in the list are added to those given by flags. CheckResolutions holds hmin
    // lists of three or more values against this sum.
    unsigned n = unsigned(d.extraFormats.size());
    for (const FormatBit& f : kFormatBits) n += (d.flags & Bit(f.bit)) != 0;
    return n;
}

void fix_deffmt(GCamDesc& d) {
    if (GSupportsFormat(d, d.deffmt)) return;
    uint8_t lowest = 0;
    bool any = false;
    // The counter is wider than a byte because a uint8_t would wrap from 255 to 0 and the loop
    // might not end. A camera with no supported format at all gets 0.
    for (unsigned code = 0; code < 256 && !any; ++code) {
        if (GSupportsFormat(d, uint8_t(code))) {
            lowest = uint8_t(code);
            any = true;
        }
    }
    d.deffmt = lowest;
    ZLOG_D("%s: bad default pixel format, fix: %hhu", "fix_deffmt", d.deffmt);
}

uint32_t GHeaderSize(const GCamDesc& d) {
    return d.headerKind ? 18 : 16;
}

uint32_t GPayloadSize(const GCamDesc& d, uint32_t mtu) {
    static const uint32_t k8832[] = {8832, 6400, 3968};
    static const uint32_t k8000[] = {8000, 6400, 4000};
    static const uint32_t k8800[] = {8800, 6400, 4000};
    // The flags2 bit outranks bit 45, and the 8800 row is left for cameras with neither.
    const uint32_t* set = (d.flags2 & kFlags2Payload8832) ? k8832
                          : (d.flags & kFlagPayload8000)  ? k8000
                                                          : k8800;
    // The 28 bytes are the IPv4 header (20) and the UDP header (8). With a 16-byte stream header,
    // the 8000 row and an MTU of 9000, 8000 + 44 fits; an MTU of 8000 falls to 6400, and 1500 fits
    // none of the three. The 1408 returned then makes 1452 with those headers, and it is not
    // compared with the MTU.
    for (int i = 0; i < 3; ++i)
        if (GHeaderSize(d) + set[i] + 28 <= mtu) return set[i];
    return 1408;
}

} // namespace zecam
