// Frame records, the grab and its log line, the time conversions, the still fetch, and the in-place
// unpacking of the packed formats.
#include "../support/waitfor.h"
#include "fakecam.h"
#include "models/table/modelflags.h"
#include "pipeline/framegrab.h"
#include "pipeline/unpack.h"
#include "pixel/gmcyconvert.h"
#include "pixel/pixelformat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace zecam::test {
namespace {

TEST(FrameTime, PackedTimeToNs) {
    // The date is one decimal digit per byte: year 00, month 01, day 01, which is the start of
    // 2000.
    uint8_t p[15] = {0, 0, 0, 1, 0, 1};
    EXPECT_EQ(PackedTimeToNs(p), 946684800000000000ull);
    // A month out of range carries into the year instead of being refused: 946684800 s plus the
    // 366 days of 2000 gives 978307200 s.
    p[2] = 1, p[3] = 3; // month 13: January of 2001
    EXPECT_EQ(PackedTimeToNs(p), 978307200000000000ull);
    p[2] = 0, p[3] = 0; // month 0: December of 1999
    EXPECT_EQ(PackedTimeToNs(p), 944006400000000000ull);
    // Hour, minute and second are one binary byte each. Milliseconds, microseconds and nanoseconds
    // follow as 16-bit values, low byte first: 0x007B = 123, 0x01C8 = 456, 9.
    uint8_t q[15] = {2, 4, 0, 2, 2, 9, 13, 14, 15, 0x7B, 0, 0xC8, 0x01, 0x09, 0};
    // 2024-02-29 13:14:15.123.456.009
    EXPECT_EQ(PackedTimeToNs(q), 1709212455000000000ull + 123456009ull);
}

TEST(FrameTime, UtcFromNs) {
    DateTimeNs t{};
    // The last nine digits, 123456789, split into three groups of three: milliseconds,
    // microseconds and nanoseconds, each below 1000.
    ASSERT_TRUE(UtcFromNs(946684800123456789ull, t));
    EXPECT_EQ(t.year, 2000);
    EXPECT_EQ(t.month, 1);
    EXPECT_EQ(t.day, 1);
    EXPECT_EQ(t.millisecond, 123);
    EXPECT_EQ(t.microsecond, 456);
    EXPECT_EQ(t.nanosecond, 789);
    FrameInfo i{};
    i.flag = kInfoUtc;
    i.utcstart = i.utcend = 946684800123456789ull;
    char line[512];
    GrabLogLine(i, 1, line, sizeof line);
    // A search and not a full comparison, as other fields of the line are not the subject here.
    EXPECT_NE(std::string(line).find("utcstart = 20000101T00:00:00.123.456.789"), std::string::npos) << line;
}

// The fields do not follow the flags one to one. ts appears in the second case without kInfoTs,
// and with 0x400 set, hob and vob take the place of the exposure values. Without any flag, count
// 200 still gives a line and 201 gives an empty text.
TEST(FrameGrab, LogLineByFlags) {
    struct Case {
        uint32_t flag;
        uint32_t count;
        const char* expect;
    } cases[] = {
        {kInfoSeq | kInfoTs, 7, "GrabFrame: 7, seq = 5, ts = 9"},
        {kInfoExpoTime | kInfoSeq, 7, "GrabFrame: 7, seq = 5, ts = 9, expotime = 300, expogain = 1000"},
        {0x400 | kInfoExpoTime, 7, "GrabFrame: 7, seq = 5, ts = 9, hob = 1, vob = 2"},
        {kInfoLumFv | 0x800, 7, "GrabFrame: 7, seq = 5, ts = 9, fv = 4, lum = 3"},
        {0, 200, "GrabFrame: 200"},
        {0, 201, ""},
    };
    for (const Case& c : cases) {
        FrameInfo i{};
        i.flag = c.flag;
        // Every field is filled in each case, so what is missing from the line was left out
        // because of the flags and not because it was zero.
        i.seq = 5, i.ts = 9, i.expotime = 300, i.expogain = 1000, i.hob = 1, i.vob = 2, i.lum = 3, i.fv = 4;
        char line[256];
        GrabLogLine(i, c.count, line, sizeof line);
        EXPECT_STREQ(line, c.expect);
    }
}

// PrepareFrontBuffer has to clear what the last frame left in the record and set the new frame's
// geometry from the camera.
TEST(FrameGrab, PrepareSetsRoiFlagsAndBinning) {
    Model m = MakeModel();
    m.res[0] = {1280, 960};
    Rig r(m);
    std::vector<uint8_t> mem(64);
    FrontBuffer fb;
    fb.buffer = mem.data();
    // Leftovers of an earlier frame: a shifted data pointer, a trailer and a sequence number. The
    // checks after the loop expect all three to be reset.
    fb.data = mem.data() + 8;
    fb.trailerBytes = 60;
    fb.info.seq = 77;
    r.cam->m_digitalBin = 0x83;
    // 1280 / 3 rounds down to 426 and 960 / 3 is 320. A ROI of exactly this size is the whole
    // frame, so the second case does not count as a ROI, while a width of 424 does.
    r.cam->m_binX = r.cam->m_binY = 3; // full frame 426 x 320
    struct Case {
        CamRect roi, readout;
        uint8_t roiActive, readoutRoi;
    } cases[] = {
        {{0, 0, 0, 0}, {0, 0, 100, 100}, 0, 0},     {{0, 0, 426, 320}, {0, 0, 10, 10}, 0, 0},
        {{0, 0, 424, 320}, {0, 0, 0, 0}, 1, 0},     {{0, 0, 424, 320}, {0, 0, 426, 320}, 1, 0},
        {{0, 0, 424, 320}, {0, 0, 424, 320}, 1, 1},
    };
    for (const Case& c : cases) {
        r.cam->m_roi = c.roi;
        r.cam->m_readout = c.readout;
        // The same record is prepared again for each case, so a flag set by one case must also be
        // cleared by the next. In the fourth case the readout covers the full 426 columns, so
        // readoutRoi stays 0; it is set once the readout matches the ROI.
        PrepareFrontBuffer(*r.pl, fb);
        EXPECT_EQ(fb.roiActive, c.roiActive) << c.roi.right;
        EXPECT_EQ(fb.readoutRoi, c.readoutRoi) << c.readout.right;
    }
    // 0x83 is split into the factor in the low nibble, 3, and the method in the high nibble, kept
    // in place as 0x80.
    EXPECT_EQ(fb.binFactor, 3);
    EXPECT_EQ(fb.binMethod, 0x80);
    EXPECT_EQ(fb.data, fb.buffer);
    EXPECT_EQ(fb.trailerBytes, 0u);
    EXPECT_EQ(fb.info.seq, 0u);
    EXPECT_EQ(fb.pixelFormat, r.pl->pixelFormat);
}

TEST(FrameGrab, ScriptedFrameFillsInformation) {
    Model m = MakeModel();
    Rig r(m);
    std::vector<uint8_t> mem(1920 * 1080 * 2 + 64);
    FrontBuffer fb;
    fb.buffer = fb.data = mem.data();
    fb.capacity = static_cast<uint32_t>(mem.size());
    int seq = 0;
    // Plays the part of the transport, which fills the trailer size and the frame information.
    // GrabFrame must pass these values through unchanged.
    r.pl->grab = [&](FrontBuffer* b, int w, int h) {
        EXPECT_EQ(w * h, 1920 * 1080);
        b->trailerBytes = 52;
        b->info.flag = kInfoSeq | kInfoTs;
        b->info.seq = static_cast<uint32_t>(++seq);
        b->info.ts = 1000u * seq;
        return 1;
    };
    PrepareFrontBuffer(*r.pl, fb);
    EXPECT_EQ(GrabFrame(*r.pl, fb, 1920, 1080, nullptr), 1);
    EXPECT_EQ(fb.info.seq, 1u);
    EXPECT_EQ(fb.info.ts, 1000u);
    EXPECT_EQ(r.pl->grabCount, 1u);
    // An error code comes back as it is, and the failed grab does not raise grabCount.
    r.pl->grab = [](FrontBuffer*, int, int) { return -3; };
    EXPECT_EQ(GrabFrame(*r.pl, fb, 1920, 1080, nullptr), -3);
    EXPECT_EQ(r.pl->grabCount, 1u);
}

TEST(FrameFetch, RunFlagDropAndRgbStride) {
    Model m = MakeModel(0x40000000ull | 0x1);
    // 641 RGB pixels take 1923 bytes, and output rows are padded to a multiple of 4, so 1924. The
    // second resolution takes 1920 bytes and needs no padding, which covers both ways of copying.
    m.res[0] = {641, 2};
    m.res[1] = {640, 2};
    Rig r(m);
    std::vector<uint8_t> mem(3 * 641 * 2 + 64);
    FrontBuffer fb;
    fb.buffer = fb.data = mem.data();
    fb.capacity = static_cast<uint32_t>(mem.size());
    fb.pixelFormat = kPixRgb888;
    StillFrame req;
    req.front = &fb;
    // The 0xEE filling shows whether the padding byte at the end of a row gets written.
    std::vector<uint8_t> out(1924 * 2, 0xEE);
    req.output = out.data();

    RunFlag run{1};
    int tries = 0;
    // Two grabs without a frame make the fetch try again. The third clears the flag, and the fetch
    // ends with 0, meaning no frame.
    r.pl->grab = [&](FrontBuffer*, int, int) {
        if (++tries == 3) run = 0;
        return 0;
    };
    EXPECT_EQ(FetchFrame(*r.pl, req, &run, 0), 0);
    EXPECT_EQ(tries, 3);

    for (size_t i = 0; i < mem.size(); ++i) mem[i] = static_cast<uint8_t>(i);
    // The script writes nothing, so the pattern put in mem above is the frame. The source rows lie
    // close together, 1923 bytes apart, while the output rows start 1924 bytes apart.
    r.pl->grab = [](FrontBuffer*, int, int) { return 1; };
    // The first part left the flag at 0, and a fetch would end at once.
    run = 1;
    EXPECT_EQ(FetchFrame(*r.pl, req, &run, 0), 1);
    EXPECT_EQ(fb.info.width, 641u);
    EXPECT_EQ(std::memcmp(out.data(), mem.data(), 1923), 0);
    EXPECT_EQ(out[1923], 0xEE) << "row padding untouched";
    EXPECT_EQ(std::memcmp(out.data() + 1924, mem.data() + 1923, 1923), 0);

    std::fill(out.begin(), out.end(), 0);
    EXPECT_EQ(FetchFrame(*r.pl, req, &run, 1), 1);
    // Two rows of 1920 bytes without padding: the output equals the source byte for byte.
    EXPECT_EQ(std::memcmp(out.data(), mem.data(), 3840), 0);
}

// A camera that delivers no frame for the stream's stall margin (it stopped sending, or every frame it
// sends is discarded) gives no still: the fetch ends while the stream still runs, rather than waiting for
// as long as it runs.
TEST(FrameFetch, NoFrameWithinTheStallMarginGivesNoStill) {
    Model m = MakeModel(0x40000000ull | 0x1);
    m.res[0] = {8, 2};
    Rig r(m);
    std::vector<uint8_t> mem(3 * 8 * 2 + 64);
    FrontBuffer fb;
    fb.buffer = fb.data = mem.data();
    fb.capacity = static_cast<uint32_t>(mem.size());
    fb.pixelFormat = kPixRgb888;
    StillFrame req;
    req.front = &fb;
    std::vector<uint8_t> out(3 * 8 * 2);
    req.output = out.data();
    r.pl->lastExpoTime = 20000;
    r.pl->aeMaxTime = 350000;
    r.pl->grab = [](FrontBuffer*, int, int) {
        // A short pause, so the waiting fetch does not keep a processor busy.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return 0;
    };
    RunFlag run{1};
    // The explicit launch policy forces a thread of its own. A deferred call would not start until
    // get(), and wait_for would return immediately without showing anything.
    auto fetch = std::async(std::launch::async, [&] { return FetchFrame(*r.pl, req, &run, 0); });
    const bool ended =
        fetch.wait_for(std::chrono::seconds(120) * testsupport::WaitScale()) == std::future_status::ready;
    // This has to come before get(), which would otherwise block for good on a fetch that ends
    // just with the flag. In that case the fetch returns 0, hence the two expected results below.
    run = 0; // a fetch that waits on ends here
    EXPECT_TRUE(ended) << "the fetch waits for a frame without end";
    EXPECT_EQ(fetch.get(), ended ? kFetchStalled : 0);
}

TEST(Unpack, PackedVectorsAndTrailer) {
    {
        std::vector<uint8_t> b(16 + 8 + 4, 0xAA);
        // The five bytes form the 40-bit number 0xFFC00FFC03, first byte highest. Sample 0 is its
        // low 10 bits, 0x003, the next 10 bits are 0x3FF, then 0x000 and 0x3FF.
        const uint8_t g[5] = {0xFF, 0xC0, 0x0F, 0xFC, 0x03};
        std::memcpy(b.data(), g, 5);
        std::memcpy(b.data() + 16, "TRLR", 4); // trailer after ceil16(5)
        ASSERT_TRUE(UnpackInPlace(kPixRaw10Pack, b.data(), 4, 4, 24));
        const uint16_t* s = reinterpret_cast<const uint16_t*>(b.data());
        EXPECT_EQ(s[0], 0x003);
        EXPECT_EQ(s[1], 0x3FF);
        EXPECT_EQ(s[2], 0x000);
        EXPECT_EQ(s[3], 0x3FF);
        EXPECT_EQ(std::memcmp(b.data() + 8, "TRLR", 4), 0) << "trailer moved to data + 2N";
    }
    struct Case {
        // Seven bytes, first byte highest, hold four 14-bit samples. A 1 in the last byte is
        // therefore sample 0, and the top 14 bits, FF FC, are sample 3.
        uint8_t bytes[7];
        uint16_t expect[4];
    } cases14[] = {{{0, 0, 0, 0, 0, 0, 1}, {1, 0, 0, 0}}, {{0xFF, 0xFC, 0, 0, 0, 0, 0}, {0, 0, 0, 0x3FFF}}};
    for (const Case& c : cases14) {
        std::vector<uint8_t> b(16, 0);
        std::memcpy(b.data(), c.bytes, 7);
        ASSERT_TRUE(UnpackInPlace(kPixRaw14Pack, b.data(), 4, 0, b.size()));
        const uint16_t* s = reinterpret_cast<const uint16_t*>(b.data());
        for (int k = 0; k < 4; ++k) EXPECT_EQ(s[k], c.expect[k]) << k;
    }
    {
        std::vector<uint8_t> b(16, 0);
        // RAW12 runs the other way, low bits first: 0x34 plus the low nibble of 0x12 gives 0x234,
        // and the high nibble 1 under 0xAB gives 0xAB1.
        const uint8_t g[6] = {0x34, 0x12, 0xAB, 0xFF, 0xFF, 0xFF};
        std::memcpy(b.data(), g, 6);
        ASSERT_TRUE(UnpackInPlace(kPixRaw12Pack, b.data(), 4, 0, b.size()));
        const uint16_t* s = reinterpret_cast<const uint16_t*>(b.data());
        EXPECT_EQ(s[0], 0x234);
        EXPECT_EQ(s[1], 0xAB1);
        EXPECT_EQ(s[2], 0xFFF);
        EXPECT_EQ(s[3], 0xFFF);
    }
}

// Bytewise unpacking straight from the layout table, for whole frames of random bytes.
std::vector<uint16_t> UnpackReference(uint8_t format, const std::vector<uint8_t>& packed, size_t n) {
    // Pixels of an incomplete last group stay 0, so n should be a multiple of 2 for RAW12 and of 4
    // for the other two.
    std::vector<uint16_t> out(n);
    if (format == kPixRaw12Pack) {
        for (size_t g = 0; g < n / 2; ++g) {
            const uint8_t b0 = packed[3 * g], b1 = packed[3 * g + 1], b2 = packed[3 * g + 2];
            out[2 * g] = static_cast<uint16_t>(b0 + 256 * (b1 & 0xF));
            out[2 * g + 1] = static_cast<uint16_t>((b1 >> 4) + 16 * b2);
        }
        return out;
    }
    const unsigned bytes = format == kPixRaw10Pack ? 5 : 7, bits = format == kPixRaw10Pack ? 10 : 14;
    // Five or seven bytes are gathered into one number of 40 or 56 bits, which fits in v. Sample k
    // starts at bit 10k or 14k.
    for (size_t g = 0; g < n / 4; ++g) {
        uint64_t v = 0;
        for (unsigned i = 0; i < bytes; ++i) v = (v << 8) | packed[g * bytes + i];
        for (unsigned k = 0; k < 4; ++k)
            out[4 * g + k] = static_cast<uint16_t>((v >> (bits * k)) & ((1u << bits) - 1));
    }
    return out;
}

// The sizes make the trailer move both ways. Four pixels take 16 packed bytes but 8 unpacked ones,
// so it moves down; 4096 pixels need 8192 bytes unpacked, more than packed, so it moves up and
// must be saved before the samples overwrite it.
TEST(Unpack, WholeFramesMatchTheLayoutTable) {
    std::mt19937 rng(11);
    for (uint8_t format : {kPixRaw10Pack, kPixRaw12Pack, kPixRaw14Pack})
        for (size_t n : {4u, 8u, 12u, 1000u, 4096u}) {
            const size_t packedBytes = PackedBytes(format, n);
            std::vector<uint8_t> buf(std::max(2 * n, packedBytes) + 60);
            for (auto& b : buf) b = static_cast<uint8_t>(rng());
            // Both copies are taken before the call, because unpacking in place destroys the
            // packed bytes.
            std::vector<uint8_t> trailer(buf.begin() + packedBytes, buf.begin() + packedBytes + 60);
            const std::vector<uint8_t> packed(buf.begin(), buf.begin() + packedBytes);
            ASSERT_TRUE(UnpackInPlace(format, buf.data(), n, 60, buf.size()));
            std::vector<uint16_t> got(n);
            std::memcpy(got.data(), buf.data(), 2 * n);
            EXPECT_EQ(got, UnpackReference(format, packed, n)) << int(format) << " " << n;
            EXPECT_TRUE(std::equal(trailer.begin(), trailer.end(), buf.begin() + 2 * n))
                << int(format) << " " << n;
        }
}

TEST(Unpack, IncompleteGroupAndRoomCheck) {
    // 6 pixels of RAW10PACK: one whole group; samples 4 and 5 keep what the buffer held.
    std::vector<uint8_t> b(16, 0x11);
    // Covers the five packed bytes of the group and the space of its four samples. Bytes 8 to 11,
    // samples 4 and 5, keep the 0x11.
    std::memset(b.data(), 0, 8);
    ASSERT_TRUE(UnpackInPlace(kPixRaw10Pack, b.data(), 6, 0, b.size()));
    EXPECT_EQ(b[8], 0x11);
    EXPECT_EQ(b[11], 0x11);

    // A buffer that only received the packed bytes and the trailer is refused untouched.
    const size_t n = 64;
    // 64 pixels are 112 bytes packed, 164 with the trailer, but unpacked they need 128 + 52 = 180.
    // The check must come before the first write, since the buffer is compared in full afterwards.
    std::vector<uint8_t> small(PackedBytes(kPixRaw14Pack, n) + 52, 0x5A);
    auto keep = small;
    EXPECT_FALSE(UnpackInPlace(kPixRaw14Pack, small.data(), n, 52, small.size()));
    EXPECT_EQ(small, keep);
    EXPECT_TRUE(UnpackInPlace(kPixRaw8, small.data(), n, 52, small.size())) << "nothing to unpack";
}

// A colour-mosaic still with processed output is converted to a Bayer mosaic before the chain, as a
// video frame is: its image is the image of the converted samples, never of the mosaic as it came.
TEST(FrameFetch, ColourMosaicStillIsConvertedBeforeTheChain) {
    Model m = MakeModel(kModelGmcyBytes);
    m.res[0] = {16, 8};
    Rig r(m);
    r.pl->PLNew(nullptr);
    ASSERT_NE(r.pl->pl8, nullptr);
    const uint32_t w = 16, h = 8;
    std::mt19937 random(7);
    std::vector<uint8_t> mosaic(w * h);
    for (uint8_t& v : mosaic) v = static_cast<uint8_t>(random());
    // The samples are passed by value, so ProcessFrame may change them in place without touching
    // the mosaic of the caller. The output is filled with a fixed value so that bytes left
    // unwritten compare equal in both runs.
    auto process = [&](std::vector<uint8_t> samples, uint8_t format) {
        FrontBuffer fb;
        fb.buffer = fb.data = samples.data();
        fb.capacity = static_cast<uint32_t>(samples.size());
        fb.pixelFormat = format;
        fb.info.width = w;
        fb.info.height = h;
        std::vector<uint8_t> out(4 * w * h + 64, 0xEE);
        StillFrame req;
        req.front = &fb;
        req.output = out.data();
        EXPECT_TRUE(ProcessFrame(*r.pl, req));
        return out;
    };
    // Converted beforehand with the same function and then processed as RAW8. Equal images mean
    // that the chain saw the converted samples in both cases.
    std::vector<uint8_t> bayer = mosaic, scratch(w * h);
    ASSERT_TRUE(ConvertGmcy(bayer.data(), w, h, kPixGmcy8, scratch.data()));
    EXPECT_EQ(process(mosaic, kPixGmcy8), process(bayer, kPixRaw8));

    // Too few rows to convert: refused, not run through the chain as it came.
    FrontBuffer tiny;
    std::vector<uint8_t> three(w * 3);
    tiny.buffer = tiny.data = three.data();
    tiny.capacity = static_cast<uint32_t>(three.size());
    tiny.pixelFormat = kPixGmcy8;
    tiny.info.width = w;
    tiny.info.height = 3;
    std::vector<uint8_t> out(4 * w * 3 + 64);
    StillFrame req;
    req.front = &tiny;
    req.output = out.data();
    EXPECT_FALSE(ProcessFrame(*r.pl, req));
}

// A still runs the frame chain under the settings lock, as a video frame does: a setter that rebuilds
// the tone table while stills are processed waits for the still (a ThreadSanitizer run reports a still
// that reads the table unguarded).
TEST(FrameFetch, StillsAndSettersTakeTurns) {
    Model m = MakeModel();
    m.res[0] = {32, 8};
    Rig r(m);
    r.pl->PLNew(nullptr);
    ASSERT_NE(r.pl->pl8, nullptr);
    constexpr int kRounds = 300;
    std::thread caller([&] {
        // Alternating between 40 and -40 makes each call a real change, so the setter has work to
        // do in every round.
        for (int i = 0; i < kRounds; ++i) r.pl->SetContrast(i % 2 ? 40 : -40);
    });
    std::vector<uint8_t> samples(32 * 8), out(4 * 32 * 8 + 64);
    for (int i = 0; i < kRounds; ++i) {
        for (size_t k = 0; k < samples.size(); ++k) samples[k] = static_cast<uint8_t>(k + i);
        FrontBuffer fb;
        fb.buffer = fb.data = samples.data();
        fb.capacity = static_cast<uint32_t>(samples.size());
        fb.pixelFormat = kPixRaw8;
        fb.info.width = 32;
        fb.info.height = 8;
        StillFrame req;
        req.front = &fb;
        req.output = out.data();
        // EXPECT and not ASSERT: leaving the test here with the thread still joinable would end
        // the whole program.
        EXPECT_TRUE(ProcessFrame(*r.pl, req));
    }
    // The thread uses r by reference, so it has to finish before r goes out of scope.
    caller.join();
}

TEST(FrameFetch, PackedFrameWithoutRoomIsRefused) {
    Model m = MakeModel(0x20000000000000ull | 0x1);
    m.res[0] = {64, 4};
    Rig r(m);
    // Room for the 384 packed bytes and the trailer, 436 in all. Unpacked, the 256 pixels need 512
    // + 52 = 564.
    std::vector<uint8_t> mem(PackedBytes(kPixRaw12Pack, 256) + 52);
    FrontBuffer fb;
    fb.buffer = fb.data = mem.data();
    fb.capacity = static_cast<uint32_t>(mem.size());
    fb.pixelFormat = kPixRaw12Pack;
    r.pl->grab = [](FrontBuffer* b, int, int) {
        // The trailer size is known once the frame has arrived, so the fetch cannot judge the room
        // before the grab and reports the error after it.
        b->trailerBytes = 52;
        return 1;
    };
    StillFrame req;
    req.front = &fb;
    RunFlag run{1};
    EXPECT_EQ(FetchFrame(*r.pl, req, &run, 0), ZECAM_E_OUTOFMEMORY);
}

} // namespace
} // namespace zecam::test
