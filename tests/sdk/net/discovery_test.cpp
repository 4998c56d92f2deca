// The camera description of a discovery reply: decoding by version, refusals and repairs, the
// default pixel format, the stream payload size, the sid, the Model; and the handler over a manager
// with simulated cameras on loopback.
#include "netfixture.h"

#include "api/core/log.h"
#include "models/table/modeltable.h"
#include "net/gdesc.h"
#include "net/gdiscovery.h"
#include "net/gsock.h"
#include "sim/net/simnetdescription.h"

#include <boost/interprocess/shared_memory_object.hpp>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

namespace zecam {
namespace {

using sim::SimNetDescription;

constexpr uint64_t Bit(unsigned n) {
    // The constant is 64 bits wide because the tests go up to bit 61; shifting a plain int that
    // far would be undefined. n has to stay below 64.
    return 1ull << n;
}

// Decodes, completes and checks as discovery does (without the lax flag).
bool Accepts(const SimNetDescription& s, GCamDesc& d) {
    const std::vector<uint8_t> body = s.encode();
    // The order matters: && stops at the first stage that refuses, so completing works on a fully
    // decoded description and fix_camera on a completed one. d is passed through the stages by
    // reference, so after false it may hold a partly filled description.
    return gige_unpack(body.data(), body.size(), d) == GUnpack::Ok && GCompleteDesc(d) && fix_camera(d);
}

// One fully filled description is encoded at versions 1 to 6, and the expectations tell from which
// version a list is carried. A list that the version lacks has to come back empty while the
// description is still accepted.
TEST(GCamDescDecode, EveryVersionRoundTrips) {
    for (uint8_t version = 1; version <= 6; ++version) {
        SCOPED_TRACE(int(version));
        SimNetDescription s;
        s.version = version;
        s.oem = "OEM-1";
        // Index 1 is valid because a second resolution is added below; with a single resolution
        // the same value is refused, as the table in RefusalsAndRepairs shows.
        s.defres = 1;
        s.resolutions.push_back(s.resolutions[0]);
        s.resolutions[1].width = 320;
        s.resolutions[1].height = 240;
        // The second mode is 320 wide at ratio 2, half the first mode's 640. The first resolution
        // has to keep ratio 1/1 and be the largest, so the smaller mode goes second.
        s.resolutions[1].ratioNum = 2;
        s.resolutions[1].formats = {0, 2};
        s.resolutions[0].named = {{}};
        s.extraFormats = {19};
        s.lanes = {1, 2};
        s.overclockClocks = {7, 8};
        s.binValues = {"1x1", "2x2"};
        s.binMethods = {"sum"};
        s.multiRoi = {4};
        s.frameinfo = {{1, 8}, {0, 12}};
        s.extrabytes = 16;
        s.streamPort = 4321;
        GCamDesc d;
        ASSERT_TRUE(Accepts(s, d));
        EXPECT_EQ(d.model, "GSIM100");
        EXPECT_EQ(d.oem, "OEM-1");
        EXPECT_EQ(d.streamPort, 4321);
        ASSERT_EQ(d.resolutions.size(), 2u);
        EXPECT_EQ(d.resolutions[1].width, 320u);
        EXPECT_EQ(d.resolutions[1].ratioNum, 2u);
        ASSERT_EQ(d.frameinfo.size(), 2u);
        EXPECT_EQ(d.frameinfo[1].offset, 12);
        // This stops the test before para() is dereferenced below, should the parameters not have
        // been decoded.
        ASSERT_EQ(d.params.size(), 3u);
        EXPECT_EQ(d.para(kGParaExpoTime)->max, 1000000);
        // Each conditional names the first version that carries the field. At version 4, for
        // example, mcuver, the formats, extraFormats and lanes are filled, while overclockClocks,
        // named, binValues and binMethods are empty.
        EXPECT_EQ(d.mcuver, version >= 2 ? "1.0" : "");
        EXPECT_EQ(d.resolutions[1].formats.size(), version >= 2 ? 2u : 0u);
        EXPECT_EQ(d.extraFormats.size(), version >= 3 ? 1u : 0u);
        EXPECT_EQ(d.lanes.size(), version >= 4 ? 2u : 0u);
        EXPECT_EQ(d.overclockClocks.size(), version >= 5 ? 2u : 0u);
        EXPECT_EQ(d.resolutions[0].named.size(), version >= 5 ? 1u : 0u);
        EXPECT_EQ(d.binValues,
                  version >= 6 ? std::vector<std::string>({"1x1", "2x2"}) : std::vector<std::string>());
        EXPECT_EQ(d.binMethods.size(), version >= 6 ? 1u : 0u);
    }
}

// Every proper prefix of a reply is refused, and decoding it stays inside it (the copy is exactly
// the prefix, so a read past it is a read past the allocation under the sanitizers).
TEST(GCamDescDecode, EveryCutReplyIsRefused) {
    SimNetDescription s;
    // The optional lists are filled so that cuts also fall inside nested data, as far as the
    // encoded version carries it, and not just inside the fixed fields.
    s.frameinfo = {{1, 8}};
    s.resolutions[0].named = {{}};
    s.binValues = {"a"};
    const std::vector<uint8_t> body = s.encode();
    // Adding 2 to n, rather than subtracting it from the unsigned size, cannot wrap for a tiny
    // body. For a body of 100 bytes n runs from 0 to 97, so the smallest cut takes off three
    // bytes.
    for (size_t n = 0; n + 2 < body.size(); ++n) {
        std::vector<uint8_t> cut(body.begin(), body.begin() + long(n));
        GCamDesc d;
        // Which refusal comes back is left open, since it depends on where the cut falls; n in the
        // message tells the length that was wrongly taken.
        EXPECT_NE(gige_unpack(cut.data(), cut.size(), d), GUnpack::Ok) << n;
    }
}

TEST(GCamDescDecode, RefusalsAndRepairs) {
    // The stages stand in the order in which they run: gige_unpack, GCompleteDesc, fix_camera. The
    // loop below compares with Complete and Accepted; a Decode row is recognised by its unpack
    // result, so it must name one other than Ok.
    enum Stage { Decode, Complete, Check, Accepted };
    struct Case {
        const char* what;
        std::function<void(SimNetDescription&)> edit;
        Stage fails; // the stage that refuses it, or Accepted
        // Rows that fail in a later stage, or not at all, must say Ok here, because the decoder
        // has to let them through for that stage to be reached.
        GUnpack unpack;
    };
    auto resolutions = [](size_t n) {
        // n is captured by value, as the returned function is stored in the table and runs after
        // this call has ended.
        return [n](SimNetDescription& s) {
            // The copy is needed: vector::assign must not be given a reference to one of the
            // vector's own elements.
            const sim::SimNetResolution r = s.resolutions[0];
            s.resolutions.assign(n, r);
        };
    };
    // Every row edits a fresh default description, which is itself acceptable, so a refusal comes
    // from the edit alone. Limits are shown from both sides where possible: 16 and 17 resolutions,
    // or 8192 and 8193 extra bytes. A new row should likewise change no more than the rule it
    // tests.
    const Case cases[] = {
        {"16 resolutions", resolutions(16), Accepted, GUnpack::Ok},
        {"17 resolutions", resolutions(17), Decode, GUnpack::NotAccepted},
        {"no resolution", resolutions(0), Decode, GUnpack::NotAccepted},
        {"no parameter", [](SimNetDescription& s) { s.params.clear(); }, Decode, GUnpack::NotAccepted},
        {"header kind 2", [](SimNetDescription& s) { s.headerKind = 2; }, Decode, GUnpack::NotAccepted},
        {"empty model", [](SimNetDescription& s) { s.model.clear(); }, Decode, GUnpack::NotAccepted},
        {"trailer AB", [](SimNetDescription& s) { s.trailer[0] = 'A', s.trailer[1] = 'B'; }, Decode,
         GUnpack::BadMagic},
        {"trailer XB", [](SimNetDescription& s) { s.trailer[1] = 'B'; }, Accepted, GUnpack::Ok},
        {"version 0", [](SimNetDescription& s) { s.version = 0; }, Decode, GUnpack::Short},
        {"version 128", [](SimNetDescription& s) { s.version = 128; }, Decode, GUnpack::Short},
        {"erase block 4096 repaired", [](SimNetDescription& s) { s.flashErase = 4096; }, Accepted,
         GUnpack::Ok},
        {"erase block 0x10400", [](SimNetDescription& s) { s.flashErase = 0x10400; }, Accepted, GUnpack::Ok},
        {"erase block 0x10100", [](SimNetDescription& s) { s.flashErase = 0x10100; }, Complete, GUnpack::Ok},
        {"pdate of 7 digits", [](SimNetDescription& s) { s.pdate = "2026010"; }, Check, GUnpack::Ok},
        {"pdate of 6 digits", [](SimNetDescription& s) { s.pdate = "260101"; }, Accepted, GUnpack::Ok},
        {"no sensor flag", [](SimNetDescription& s) { s.flags &= ~Bit(0); }, Check, GUnpack::Ok},
        {"two sensor flags", [](SimNetDescription& s) { s.flags |= Bit(2); }, Check, GUnpack::Ok},
        {"model with a space", [](SimNetDescription& s) { s.model = "G SIM"; }, Check, GUnpack::Ok},
        {"zero pixel size", [](SimNetDescription& s) { s.ypixsz = 0; }, Check, GUnpack::Ok},
        {"defres past the list", [](SimNetDescription& s) { s.defres = 1; }, Check, GUnpack::Ok},
        {"first ratio not 1/1", [](SimNetDescription& s) { s.resolutions[0].ratioNum = 2; }, Check,
         GUnpack::Ok},
        {"larger second resolution",
         [](SimNetDescription& s) {
             // The copy brings the first mode's valid ratio with it, so the width of 4000 against
             // 640 is what breaks the rule that the first resolution is the largest.
             s.resolutions.push_back(s.resolutions[0]);
             s.resolutions[1].width = 4000;
         },
         Check, GUnpack::Ok},
        {"named table not LN",
         [](SimNetDescription& s) {
             s.resolutions[0].named = {{"XX", {1}, {1.0f}}};
         },
         Check, GUnpack::Ok},
        {"trigger without io lines", [](SimNetDescription& s) { s.flags |= Bit(20) | Bit(19); }, Check,
         GUnpack::Ok},
        {"io lines without trigger", [](SimNetDescription& s) { s.ioctrol = 1; }, Check, GUnpack::Ok},
        {"colour camera with MONO bayer", [](SimNetDescription& s) { s.bayer = 4; }, Check, GUnpack::Ok},
        {"exposure minimum 0", [](SimNetDescription& s) { s.params[0].min = 0; }, Check, GUnpack::Ok},
        {"gain default above maximum", [](SimNetDescription& s) { s.params[1].def = 1700; }, Check,
         GUnpack::Ok},
        {"no exposure parameter", [](SimNetDescription& s) { s.params.erase(s.params.begin()); }, Check,
         GUnpack::Ok},
        {"no speed parameter", [](SimNetDescription& s) { s.params.pop_back(); }, Check, GUnpack::Ok},
        {"two flash areas", [](SimNetDescription& s) { s.flashLengths.pop_back(); }, Check, GUnpack::Ok},
        {"odd roifactor", [](SimNetDescription& s) { s.flags |= Bit(3), s.roifactor[2] = 3; }, Check,
         GUnpack::Ok},
        {"extrabytes 8193", [](SimNetDescription& s) { s.extrabytes = 8193; }, Check, GUnpack::Ok},
        {"extrabytes 8192", [](SimNetDescription& s) { s.extrabytes = 8192; }, Accepted, GUnpack::Ok},
        {"overlapping frame info",
         [](SimNetDescription& s) {
             // The round trip above has {1, 8}, {0, 12} accepted. Here the first offset is 16,
             // beyond the 12 of the entry that follows it.
             s.frameinfo = {{1, 16}, {0, 12}};
         },
         Check, GUnpack::Ok},
        {"frame info of one kind twice",
         [](SimNetDescription& s) {
             s.frameinfo = {{0, 16}, {0, 8}};
         },
         Check, GUnpack::Ok},
        {"time stamp first with tsclock 0",
         [](SimNetDescription& s) {
             s.frameinfo = {{1, 8}};
             // The clock is cleared together with adding the entry, because the refusal is about
             // the pair: the round trip accepts a first entry of {1, 8} with the default clock.
             s.tsclock = 0;
         },
         Check, GUnpack::Ok},
        {"bandwidth flag without timing", [](SimNetDescription& s) { s.flags |= Bit(38); }, Check,
         GUnpack::Ok},
        {"aepercent without meany",
         [](SimNetDescription& s) {
             // The columns are id, minimum, maximum and default. The default of 50 lies within 0
             // to 100, so the range itself gives no cause for refusal; the missing companion
             // parameter does.
             s.params.push_back({0x18, 0, 100, 50});
         },
         Check, GUnpack::Ok},
        {"ISP offsets of three values",
         [](SimNetDescription& s) {
             // The flag and the list go together: with bit 18 set, three values are refused here
             // and two are accepted in the next row.
             s.flags |= Bit(18), s.ispoffset = {0, 0, 0};
         },
         Check, GUnpack::Ok},
        {"ISP offsets of two values",
         [](SimNetDescription& s) {
             s.flags |= Bit(18), s.ispoffset = {0, 0};
         },
         Accepted, GUnpack::Ok},
        {"single trigger without software trigger", [](SimNetDescription& s) { s.flags |= Bit(21); }, Check,
         GUnpack::Ok},
        {"mono camera with a colour bayer is repaired", [](SimNetDescription& s) { s.flags |= Bit(4); },
         Accepted, GUnpack::Ok},
        {"vorlin on a colour camera", [](SimNetDescription& s) { s.flags |= Bit(56); }, Check, GUnpack::Ok},
        {"HDR k default 0",
         [](SimNetDescription& s) {
             // Compared with the accepted row below, the difference is the first parameter:
             // minimum and default are 0 here and 1 there. The other two may have a default of 0.
             s.params.insert(s.params.end(), {{0x36, 0, 100, 0}, {0x37, 0, 100, 0}, {0x38, 0, 100, 0}});
         },
         Check, GUnpack::Ok},
        {"HDR defaults within their ranges",
         [](SimNetDescription& s) {
             s.params.insert(s.params.end(), {{0x36, 1, 100, 1}, {0x37, 0, 100, 0}, {0x38, 0, 100, 0}});
         },
         Accepted, GUnpack::Ok},
        {"fan range from 1",
         [](SimNetDescription& s) {
             // The default of 1 lies inside 1 to 3, so it is the minimum that gets this refused:
             // the range has to start at 0.
             s.params.push_back({0x101C, 1, 3, 1});
         },
         Check, GUnpack::Ok},
        {"overclock range from 1",
         [](SimNetDescription& s) {
             s.params.push_back({0x3F, 1, 3, 1});
         },
         Check, GUnpack::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new description per row keeps one row's edit from leaking into the next.
        SimNetDescription s;
        c.edit(s);
        const std::vector<uint8_t> body = s.encode();
        GCamDesc d;
        const GUnpack u = gige_unpack(body.data(), body.size(), d);
        EXPECT_EQ(u, c.unpack);
        // A description that was not decoded must not be passed on to the later stages, so the row
        // ends here.
        if (u != GUnpack::Ok) continue;
        const bool completed = GCompleteDesc(d);
        // For rows that fail in fix_camera this must still be true, which pins the refusal to the
        // right stage.
        EXPECT_EQ(completed, c.fails != Complete);
        if (!completed) continue;
        EXPECT_EQ(fix_camera(d), c.fails == Accepted);
        // These two hold for every description that was completed, even one that fix_camera
        // refuses. 4096 is raised to at least 0x10000; 0x10400 is 65 * 1024 and passes; 0x10100
        // leaves 256 over a multiple of 1024, so GCompleteDesc refuses it.
        EXPECT_GE(d.flashErase, 0x10000u);
        EXPECT_EQ(d.flashErase % 1024, 0u);
    }
}

TEST(GCamDescDecode, StringFieldsNotSetAndMonoRepair) {
    SimNetDescription s;
    s.flags |= Bit(4); // MONO
    s.flags2 |= 1;     // curve
    s.bayer = 1;
    std::vector<uint8_t> body = s.encode();
    // The name (third string) as not set with no room: bytes 0 and 0xFF after version, sid and sn.
    const size_t name = 1 + 2 + 2 + s.sn.size();
    // This checks the computed offset before the bytes are patched: the default name is empty, so
    // its first byte is 0. With a serial of ten characters the offset is 1 + 2 + 2 + 10 = 15. A
    // changed layout stops the test here instead of damaging another field.
    ASSERT_EQ(body[name], 0);
    body[name + 1] = 0xFF;
    GCamDesc d;
    ASSERT_EQ(gige_unpack(body.data(), body.size(), d), GUnpack::Ok);
    EXPECT_EQ(d.name, "");
    ASSERT_TRUE(GCompleteDesc(d) && fix_camera(d));
    // fix_camera repairs rather than refuses: the mono flag wins over the colour bayer value,
    // which becomes 4, and the curve bit set above is cleared.
    EXPECT_EQ(d.bayer, 4);
    EXPECT_EQ(d.flags2 & 1, 0u);

    // Not set, with room but without the 0xFF content marker: refused.
    s.name = "ab";
    body = s.encode();
    body[name + 1] = 0xFF;
    EXPECT_EQ(gige_unpack(body.data(), body.size(), d), GUnpack::Short);
    // This overwrites the first content byte, the 'a' of "ab", which follows the name's two
    // leading bytes. With the marker there the same body decodes.
    body[name + 2] = 0xFF;
    GCamDesc again;
    EXPECT_EQ(gige_unpack(body.data(), body.size(), again), GUnpack::Ok);
}

// The helpers are called directly on descriptions built by hand, without decoding, so each part
// sets just the fields its helper needs.
TEST(GCamDescDecode, SidDefaultFormatAndPayloadSize) {
    GCamDesc d;
    const uint8_t mac[6] = {0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC};
    std::memcpy(d.mac, mac, 6);
    // With no serial the sid is made of the MAC as twelve lower-case hex digits, then "~" and the
    // number passed in, here 3. Once a serial is set, it takes the MAC's place and the earlier sid
    // is replaced.
    ASSERT_TRUE(fix_sn(d, 3));
    EXPECT_EQ(d.sid, "001122aabbcc~3");
    d.sn = "CAM9";
    ASSERT_TRUE(fix_sn(d, 1));
    EXPECT_EQ(d.sid, "CAM9~1");
    GCamDesc zero;
    // With neither a serial nor a MAC other than zeroes there is nothing to name the camera by, so
    // no sid is made.
    EXPECT_FALSE(fix_sn(zero, 1));

    GCamDesc f;
    f.flags = Bit(12) | Bit(13); // RAW10, RAW12
    f.deffmt = 13;               // RAW11
    // A default format that the flags do not offer is replaced, here 13 by 1. The second call
    // shows that an offered one, 2, is left as it is.
    fix_deffmt(f);
    EXPECT_EQ(f.deffmt, 1);
    f.deffmt = 2;
    fix_deffmt(f);
    EXPECT_EQ(f.deffmt, 2);

    struct Case {
        uint64_t flags;
        uint32_t flags2;
        uint8_t headerKind;
        uint32_t mtu;
        uint32_t payload;
    };
    // A payload has to fit the MTU together with its headers. With bit 46, 8844 = 8800 + 44 is
    // just enough for 8800, while 8044 drops to 6400; header kind 1 needs more room, so it drops
    // to 6400 even at 8844. The rows with bit 8 of flags2 agree with rounding down to a multiple
    // of 128: 9000 - 44 = 8956 gives 69 * 128 = 8832, and 4100 - 44 = 4056 gives 31 * 128 = 3968.
    const Case cases[] = {
        {Bit(45), 0, 0, 1500, 1408},
        {Bit(45), 0, 0, 9000, 8000},
        {0, 0, 0, 9000, 8000},
        {Bit(46), 0, 0, 9000, 8800},
        {Bit(61), 0, 1, 9000, 8800},
        {Bit(45), 1u << 8, 0, 9000, 8832},
        {Bit(46), 0, 0, 8000 + 44, 6400},
        {Bit(46), 0, 0, 8800 + 44, 8800},
        {Bit(46), 0, 1, 8800 + 44, 6400},
        {Bit(45), 1u << 8, 0, 4100, 3968},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mtu);
        GCamDesc p;
        p.flags = c.flags;
        p.flags2 = c.flags2;
        p.headerKind = c.headerKind;
        // The erase block is set by hand to a value GCompleteDesc accepts, as this description
        // does not come from the decoder.
        p.flashErase = 0x10000;
        ASSERT_TRUE(GCompleteDesc(p));
        EXPECT_EQ(GPayloadSize(p, c.mtu), c.payload);
    }
}

TEST(GCamDescModel, BuiltFromItsDescriptionAndSharedOnlyByAnEqualOne) {
    SimNetDescription s;
    // No other test in this file uses this code, so the rows compared below come from the
    // descriptions made here.
    s.model = "GSIMMODELTEST";
    s.resolutions.push_back(s.resolutions[0]);
    s.resolutions[1].width = 320;
    s.resolutions[1].height = 240;
    s.resolutions[1].ratioNum = 2;
    s.params.push_back({0x36, 1, 25500, 100});
    s.params.push_back({0x37, 0, 65535, 7});
    s.params.push_back({0x38, 0, 4094, 9});
    s.oem = "BrandX";
    GCamDesc d;
    ASSERT_TRUE(Accepts(s, d));
    const Model* m = GModelFor(d);
    ASSERT_NE(m, nullptr);
    // The OEM name becomes the displayed name, while the code stays the description's model.
    // Without an OEM name the model name is what is shown, as the discovery test below checks.
    EXPECT_STREQ(m->name, "BrandX");
    EXPECT_STREQ(m->code, "GSIMMODELTEST");
    EXPECT_EQ(m->preview, 2u);
    EXPECT_EQ(m->res[1].width, 320u);
    EXPECT_EQ(m->maxwidth, 640u);
    EXPECT_EQ(m->maxgain, 1600);
    EXPECT_EQ(m->defexpo, 10000u);
    // The HDR constants come from the parameters' defaults: 0x37 was added with a default of 7.
    EXPECT_EQ(m->HdrB, 7);
    EXPECT_NE(m->flag & Bit(45), 0u) << "the host's payload bit";
    // A slot other than -1 means that the public record can be traced back to its row in the model
    // table.
    EXPECT_NE(ModelSlotOf(m->publicRecord()), -1);

    // The same description again (another camera of the model) shares the row; one constant changed
    // gives a row of its own, and the first keeps its constants.
    GCamDesc again;
    ASSERT_TRUE(Accepts(s, again));
    EXPECT_EQ(GModelFor(again), m);
    // Index 1 is the gain parameter. Its maximum goes from 1600 to 800 under the same model code,
    // so the code alone cannot be the key by which rows are shared.
    s.params[1].max = 800;
    GCamDesc second;
    ASSERT_TRUE(Accepts(s, second));
    const Model* other = GModelFor(second);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, m);
    EXPECT_EQ(other->maxgain, 800);
    // m is read again after the second row was made: pointers handed out earlier have to stay
    // valid and keep their values when rows are added.
    EXPECT_EQ(m->maxgain, 1600);
}

TEST(GCamDescModel, CutSidKeepsShortSidsAndNamesEachLongOne) {
    const std::string fits(62, 'S');
    EXPECT_EQ(GCutSid(fits), fits);
    EXPECT_EQ(GCutSid("SN1~1"), "SN1~1");
    // Both sids are 65 characters long and differ at the 63rd, so simply cutting them at 62 would
    // make them equal.
    const std::string a = std::string(62, 'L') + "A~1", b = std::string(62, 'L') + "B~1";
    EXPECT_EQ(GCutSid(a).size(), kGSidMax);
    // The first 45 characters are kept as they are; what follows has to tell apart long sids that
    // share a beginning. The same sid must also give the same result on repeated calls, or a
    // camera could not be found again by its id.
    EXPECT_EQ(GCutSid(a).substr(0, 45), a.substr(0, 45));
    EXPECT_NE(GCutSid(a), GCutSid(b));
    EXPECT_EQ(GCutSid(a), GCutSid(a));
    // The same long serial on two adapters is two sids.
    EXPECT_NE(GCutSid(std::string(70, 'L') + "~1"), GCutSid(std::string(70, 'L') + "~2"));
}

// With the lax flag a description of 17 resolutions, an out-of-range default and too many extra bytes
// gets through: the camera is still bounded to what a Model holds.
TEST(GCamDescModel, LaxRepliesAreBounded) {
    SimNetDescription s;
    s.model = "GSIMLAX17";
    s.name = std::string(200, 'N');
    const sim::SimNetResolution r = s.resolutions[0];
    s.resolutions.assign(17, r);
    // Index 40 lies outside even the 17 resolutions sent, so it must be bounded as well as the
    // list.
    s.defres = 40;
    s.extrabytes = 60000;
    const std::vector<uint8_t> body = s.encode();
    sim::SimNetCamera idle; // an adapter to hear it on
    std::string shm = test::TestShmName("lax");
    GMngr mngr(std::make_unique<test::LoopbackPlatform>(idle.discoveryPort()), nullptr, shm.c_str());
    // The scan comes first because adapters()[0] is used in the discovery call below.
    mngr.scan();
    // The call with two zeroes changes nothing and serves to read the current flags, which are put
    // back after the discovery call.
    const uint32_t old = EditPrivateFlag(0, 0);
    EditPrivateFlag(0x80000, 0);
    const bool entered = discovery(mngr, body.data(), body.size(), *mngr.adapters()[0],
                                   SockAddr(htonl(INADDR_LOOPBACK), 1), 1);
    // The flag belongs to the process, not to this manager, so it is put back before the first
    // ASSERT: a failing ASSERT returns from the test and would leave later tests lax. The result
    // is kept in entered for that reason, and the shared memory name is removed here too.
    EditPrivateFlag(old, 0x80000);
    boost::interprocess::shared_memory_object::remove(shm.c_str());
    ASSERT_TRUE(entered);
    const auto cam = gige_find(&mngr, "~SIMNET0001~1");
    ASSERT_TRUE(cam && cam->model);
    EXPECT_EQ(cam->model->preview, 16u);
    EXPECT_EQ(cam->desc.resolutions.size(), 16u);
    // Which index replaces 40 is left open; it has to be one of the 16 that were kept.
    EXPECT_LT(cam->model->defres, 16);
    EXPECT_EQ(cam->desc.extrabytes, 8192u);
    EXPECT_EQ(std::strlen(cam->entry.displayname), 63u) << "a long name is cut to the field";
}

// A manager on the loopback adapter and the simulated cameras it finds.
struct Net {
    Net() : shm(test::TestShmName("disc")) {}
    ~Net() {
        // The manager goes first, so that it is no longer using the shared memory when its name is
        // removed. Members would otherwise be destroyed only after this body.
        mngr.reset();
        boost::interprocess::shared_memory_object::remove(shm.c_str());
    }
    void start(uint16_t port) {
        // The callback holds this, so a Net must not be copied or moved while its manager lives.
        // start() has to run before find(), which passes the manager's pointer on.
        mngr = std::make_unique<GMngr>(
            std::make_unique<test::LoopbackPlatform>(port), [this] { ++hotplugs; }, shm.c_str());
        mngr->scan();
    }
    std::shared_ptr<GCam> find(const char* id) { return gige_find(mngr.get(), id); }
    std::string shm;
    std::unique_ptr<GMngr> mngr;
    int hotplugs = 0;
};

TEST(GDiscovery, FindsTwoCamerasRenamesAndRefusesABadOne) {
    sim::SimNetCameraConfig a;
    a.sn = "DISC0001";
    a.name = "left";
    sim::SimNetCamera first(a);
    sim::SimNetCameraConfig b;
    b.sn = "";
    b.mac[5] = 2;
    // The three cameras share the first one's discovery port, so a single manager hears them all.
    b.discoveryPort = first.discoveryPort();
    b.description.model = "GSIM200";
    sim::SimNetCamera second(b);
    sim::SimNetCameraConfig c;
    c.sn = "BADCAM";
    c.mac[5] = 3;
    c.discoveryPort = first.discoveryPort();
    // Without parameters the decoder refuses the reply, as in the table above, so this camera must
    // not be listed.
    c.description.params.clear();
    sim::SimNetCamera refused(c);

    Net net;
    net.start(first.discoveryPort());
    ASSERT_TRUE(test::PassUntil(*net.mngr, [&] { return net.mngr->cameras().size() == 2; }))
        << "the simulated cameras did not answer discovery";
    const auto left = net.find("~DISC0001~1");
    ASSERT_TRUE(left);
    EXPECT_STREQ(left->entry.id, "~DISC0001~1");
    EXPECT_STREQ(left->entry.displayname, "left");
    ASSERT_TRUE(left->model);
    EXPECT_EQ(left->entry.model, left->model->publicRecord());
    EXPECT_EQ(left->ipText, "127.0.0.1");
    EXPECT_EQ(left->payloadSize, 1408u) << "MTU 1500";
    // The packet is the payload plus 16 bytes: 1408 + 16 = 1424.
    EXPECT_EQ(left->packetSize, 1424u);
    EXPECT_GE(left->sock, 0) << "the reachability probe made the camera socket";
    EXPECT_TRUE(first.waitFor([&] { return first.count('P', 0x3E) >= 2; }, 30000 * testsupport::WaitScale()))
        << "probe sent twice";
    // This camera has no serial, so its id is built from the MAC; the last byte, 02, is the one
    // set above.
    const auto anonymous = net.find("~025a45000002~1");
    ASSERT_TRUE(anonymous);
    EXPECT_STREQ(anonymous->entry.displayname, "GSIM200") << "no name, no OEM name: the model name";
    EXPECT_FALSE(net.find("sn:BADCAM"));

    // Counted before the rename, since finding the cameras may already have caused hot-plug calls.
    const int before = net.hotplugs;
    first.setName("right");
    ASSERT_TRUE(test::PassUntil(*net.mngr, [&] { return left->name == "right"; }));
    EXPECT_STREQ(left->entry.displayname, "right");
    // Later replies with the same name change nothing; the rename gave one hot-plug call.
    const uint32_t seen = left->lastRecv;
    // A changed lastRecv shows that a further reply was handled after the rename, so the count
    // below would include a hot-plug call made for an unchanged name.
    ASSERT_TRUE(test::PassUntil(
        *net.mngr, [&] { return left->lastRecv != seen; }, 30000));
    EXPECT_EQ(net.hotplugs, before + 1);
    // Checked again at the end, because the refused camera may have answered after the first two
    // were listed.
    EXPECT_EQ(net.mngr->cameras().size(), 2u);
}

TEST(GDiscovery, AKnownSidFromAnotherAdapterChangesNothing) {
    sim::SimNetCameraConfig a;
    a.sn = "CONFLICT1";
    a.name = "one";
    sim::SimNetCamera cam(a);
    Net net;
    net.start(cam.discoveryPort());
    ASSERT_TRUE(test::PassUntil(*net.mngr, [&] { return net.mngr->cameras().size() == 1; }));
    const auto known = net.find("~CONFLICT1~1");
    ASSERT_TRUE(known);

    // The same reply, renamed, as if heard on another adapter of the same index but another MAC.
    GAdapter other = *net.mngr->adapters()[0];
    // Flipping one bit is certain to give a different MAC, while the index and so the sid stay the
    // same.
    other.mac[5] ^= 1;
    sim::SimNetDescription s = a.description;
    s.sn = a.sn;
    s.name = "two";
    std::memcpy(s.mac, a.mac, 6);
    // The real control port is kept, so that the name is the difference under test; a new port
    // would look like a restarted camera.
    s.controlPort = cam.controlPort();
    const std::vector<uint8_t> body = s.encode();
    const sockaddr_in from = SockAddr(htonl(INADDR_LOOPBACK), 1);
    EXPECT_FALSE(discovery(*net.mngr, body.data(), body.size(), other, from, 1));
    EXPECT_EQ(known->name, "one");
    // On its own adapter the rename is taken.
    EXPECT_TRUE(discovery(*net.mngr, body.data(), body.size(), *net.mngr->adapters()[0], from, 1));
    EXPECT_EQ(known->name, "two");
}

// A camera that restarts before it has been silent long enough to be dropped answers on another
// control port: while nobody uses it, it is taken anew (one hot-plug call), and commands go to its new
// port; the old port would leave every open unanswered. It stays listed all the while (an open meanwhile
// finds it), and once the probe reaches the new port the new one is listed.
TEST(GDiscovery, ACameraBackOnANewPortIsTakenAnew) {
    sim::SimNetCameraConfig a;
    a.sn = "MOVED0001";
    a.name = "moved";
    auto cam = std::make_unique<sim::SimNetCamera>(a);
    // The restarted camera has to answer on the port the manager already asks, while its control
    // port is chosen anew.
    a.discoveryPort = cam->discoveryPort();
    Net net;
    net.start(a.discoveryPort);
    ASSERT_TRUE(test::PassUntil(*net.mngr, [&] { return net.mngr->cameras().size() == 1; }))
        << "the simulated camera did not answer discovery";
    const auto before = net.find("~MOVED0001~1");
    ASSERT_TRUE(before);
    const int hotplugs = net.hotplugs;

    const uint16_t oldPort = cam->controlPort();
    cam.reset();
    cam = std::make_unique<sim::SimNetCamera>(a);
    ASSERT_NE(cam->controlPort(), oldPort) << "the restarted camera took its old port again";
    // Another thread looks the camera up as an open would, as long as the passes run.
    std::atomic<bool> passing{true}, missing{false};
    std::thread opener([&] {
        while (passing)
            if (!net.find("~MOVED0001~1")) missing = true;
    });
    // The result is kept rather than asserted at once: an ASSERT returning here would destroy a
    // thread that is still joinable, which ends the process. The thread is stopped and joined
    // first.
    const bool moved = test::PassUntil(*net.mngr, [&] {
        const auto now = net.find("~MOVED0001~1");
        // sin_port is in network byte order, so the camera's port is converted before comparing.
        return now && now->unicast.sin_port == htons(cam->controlPort());
    });
    passing = false;
    opener.join();
    ASSERT_TRUE(moved) << "commands still go to the old port";
    EXPECT_FALSE(missing) << "the camera was missing from the list while it was taken anew";
    EXPECT_EQ(net.mngr->cameras().size(), 1u);
    EXPECT_EQ(net.hotplugs, hotplugs + 1);
    // before still owns the old object, so the new one cannot have been given the same address and
    // the comparison is sound.
    EXPECT_NE(net.find("~MOVED0001~1"), before);
    EXPECT_TRUE(cam->waitFor([&] { return cam->count('P', 0x3E) >= 2; }, 30000 * testsupport::WaitScale()))
        << "the reachability probe did not reach the new port";

    // Restarted once more: when its probe arrives, the camera in the list is the one at the new port.
    const uint16_t secondPort = cam->controlPort();
    cam.reset();
    cam = std::make_unique<sim::SimNetCamera>(a);
    ASSERT_NE(cam->controlPort(), secondPort) << "the restarted camera took its old port again";
    std::atomic<bool> probed{false};
    std::shared_ptr<GCam> listedAtProbe;
    std::thread watcher([&] {
        probed = cam->waitFor([&] { return cam->count('P', 0x3E) >= 1; }, 30000 * testsupport::WaitScale());
        // Looked up right after the probe was seen, which catches a camera that is listed too
        // late. The main thread reads listedAtProbe after the join, so it needs no lock.
        listedAtProbe = net.find("~MOVED0001~1");
    });
    // Passes go on until the watcher has seen the probe. If the watcher times out, probed stays
    // false and this wait ends with false too.
    const bool retaken = test::PassUntil(*net.mngr, [&] { return probed.load(); });
    watcher.join();
    ASSERT_TRUE(retaken) << "the probe did not reach the camera at its new port";
    ASSERT_TRUE(listedAtProbe);
    EXPECT_EQ(listedAtProbe->unicast.sin_port, htons(cam->controlPort()))
        << "the probe came before the camera at the new port was listed";
}

// Keys that could name two cameras, through discovery on loopback: each camera of a pair gets the
// constants of its own description and an id that names it alone.
TEST(GDiscovery, EachCameraOfAPairGetsItsOwnConstantsAndId) {
    struct Case {
        const char* what;
        std::string sn[2];
        SimNetDescription desc[2];
    };
    auto described = [](const char* model, int32_t maxGain, uint32_t defExpo, uint16_t red, uint32_t width) {
        SimNetDescription d;
        d.model = model;
        // The order exposure, gain, speed is relied on below, where params[0].def and
        // params[1].max are compared with the model's constants.
        d.params = {{kGParaExpoTime, 10, 1000000, int32_t(defExpo)},
                    {kGParaExpoGain, 100, maxGain, 100},
                    {kGParaSpeed, 0, 2, 0}};
        d.wb[0] = red;
        d.resolutions[0].width = width;
        return d;
    };
    // With the differing letter and "~1" these sids are 65 characters long, so both have to be
    // shortened and must still differ.
    const std::string longSerial(62, 'L');
    const Case cases[] = {
        {"two descriptions sharing a model code",
         {"SHARE0001", "SHARE0002"},
         {described("GSIMSHARED", 1600, 10000, 256, 640), described("GSIMSHARED", 800, 20000, 300, 320)}},
        {"a network code equal to a USB model's",
         {"USBCODE01", "USBCODE02"},
         {described("RVA01", 1200, 15000, 280, 640), described("RVA01", 1200, 15000, 280, 640)}},
        {"two long serials sharing their first 62 characters",
         {longSerial + "A", longSerial + "B"},
         {described("GSIMLONGSN", 1600, 10000, 256, 640), described("GSIMLONGSN", 1600, 10000, 256, 640)}},
    };
    const Model* usbRow = FindModelByCode("RVA01");
    ASSERT_NE(usbRow, nullptr);
    // The USB row is 1920 wide and the descriptions under the same code say 640, so a network
    // camera that was given the USB row would show it in its width.
    ASSERT_EQ(usbRow->res[0].width, 1920u) << "the USB model's own row";

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<sim::SimNetCamera> cams[2];
        for (int i = 0; i < 2; ++i) {
            sim::SimNetCameraConfig config;
            config.sn = c.sn[i];
            config.mac[5] = uint8_t(0x40 + i);
            config.description = c.desc[i];
            if (i == 1) config.discoveryPort = cams[0]->discoveryPort();
            cams[i] = std::make_unique<sim::SimNetCamera>(config);
        }
        // Declared after the cameras, so the manager is destroyed before them.
        Net net;
        net.start(cams[0]->discoveryPort());
        // Both replies heard: each camera probed once it is listed (a camera taken for the other is not).
        ASSERT_TRUE(test::PassUntil(*net.mngr, [&] {
            return cams[0]->count('P', 0x3E) >= 1 && cams[1]->count('P', 0x3E) >= 1;
        })) << "a camera was never listed";
        ASSERT_EQ(net.mngr->cameras().size(), 2u);
        std::set<std::string> ids;
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            // The lookup uses the full serial, which is not shortened even when the id is.
            const auto cam = net.find(("sn:" + c.sn[i]).c_str());
            ASSERT_TRUE(cam && cam->model);
            EXPECT_LE(std::strlen(cam->entry.id), 63u);
            // Looking the id up again must lead back to this same camera; with two equal ids one
            // of the pair would get the other.
            EXPECT_EQ(net.find(cam->entry.id), cam) << "the id names another camera: " << cam->entry.id;
            ids.insert(cam->entry.id);
            const SimNetDescription& d = c.desc[i];
            const Model& m = *cam->model;
            EXPECT_NE(&m, usbRow);
            EXPECT_STREQ(m.code, d.model.c_str());
            EXPECT_EQ(m.maxgain, d.params[1].max);
            EXPECT_EQ(m.defexpo, uint32_t(d.params[0].def));
            EXPECT_EQ(m.wbgain[0], d.wb[0]);
            EXPECT_EQ(m.res[0].width, d.resolutions[0].width);
            EXPECT_EQ(cam->entry.model, m.publicRecord());
        }
        // A set drops duplicates, so two entries mean two different ids, also for the pair whose
        // descriptions are identical.
        EXPECT_EQ(ids.size(), 2u);
    }
}

} // namespace
} // namespace zecam
