// The device-less utilities built in the export layer: pixel-format names, temperature and tint to
// gains, the flat-field table file, de-Bayering of a caller's buffer, and the small library-level
// answers.
#include "../support/debayerref.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

TEST(PixelFormat, NamesAndBitDepths) {
    struct Row {
        int format;
        const char* name;
        unsigned bits;
    };
    const Row rows[] = {{0, "RAW8", 8},     {4, "RAW16", 16},      {10, "GMCY12", 12},   {13, "RAW11", 11},
                        {14, "HDR8HL", 16}, {19, "RAW10PACK", 10}, {20, "RAW14PACK", 14}};
    for (const Row& r : rows) {
        EXPECT_STREQ(Zecam_get_PixelFormatName(r.format), r.name) << r.format;
        EXPECT_EQ(Zecam_get_PixelFormatBitdepth(r.format), r.bits) << r.format;
    }
    for (int outside : {21, -1, 255}) {
        EXPECT_EQ(Zecam_get_PixelFormatName(outside), nullptr) << outside;
        EXPECT_EQ(Zecam_get_PixelFormatBitdepth(outside), 0u) << outside;
    }
}

TEST(TempTint2Gain, GoldenValuesAndClamping) {
    struct Row {
        int temperature, tint;
        int gain[3];
    };
    const Row rows[] = {
        {6503, 1000, {256, 256, 256}}, // neutral, answered at once
        {6504, 1000, {256, 256, 256}},   {3000, 1000, {256, 532, 1737}},
        {15000, 200, {587, 85, 256}},    {2000, 200, {256, 202, 11267}}, // the lower corner of both ranges
        {15000, 2500, {587, 1065, 256}},                                 // the upper corner
        {4000, 1000, {256, 379, 715}}, // the last temperature of the lowest locus range
        {4001, 1000, {256, 379, 716}}, // the first of the daylight range
        {7000, 1000, {286, 274, 256}},
    };
    for (const Row& r : rows) {
        int gain[3] = {-1, -1, -1};
        Zecam_TempTint2Gain(r.temperature, r.tint, gain);
        EXPECT_EQ(gain[0], r.gain[0]) << r.temperature << " " << r.tint;
        EXPECT_EQ(gain[1], r.gain[1]) << r.temperature << " " << r.tint;
        EXPECT_EQ(gain[2], r.gain[2]) << r.temperature << " " << r.tint;
    }
    // Out-of-range values are computed as their clamped ones.
    const int pairs[][4] = {{1000, 100, 2000, 200}, {20000, 3000, 15000, 2500}};
    for (const auto& p : pairs) {
        int outside[3], clamped[3];
        Zecam_TempTint2Gain(p[0], p[1], outside);
        Zecam_TempTint2Gain(p[2], p[3], clamped);
        EXPECT_EQ(std::vector<int>(outside, outside + 3), std::vector<int>(clamped, clamped + 3)) << p[0];
    }
}

TEST(Gain2TempTint, EqualGainsAreNeutral) {
    const int equal[3] = {300, 300, 300};
    int temperature = 0, tint = 0;
    EXPECT_EQ(Zecam_Gain2TempTint(equal, &temperature, &tint), ZECAM_S_OK);
    EXPECT_EQ(temperature, 6503);
    EXPECT_EQ(tint, 1000);
    // Unequal gains with a zero have no temperature: refused, outputs written all the same.
    const int dark[3] = {0, 256, 300};
    temperature = tint = 0;
    EXPECT_EQ(Zecam_Gain2TempTint(dark, &temperature, &tint), ZECAM_E_INVALIDARG);
    EXPECT_EQ(temperature, 6503);
    EXPECT_EQ(tint, 1000);
    EXPECT_EQ(Zecam_Gain2TempTint(nullptr, &temperature, &tint), ZECAM_E_POINTER);
}

TEST(LibraryAnswers, DefaultsAndMissingTransports) {
    int maxTime = 0;
    unsigned short maxGain = 0;
    EXPECT_EQ(DllGetDefAE(&maxTime, &maxGain), ZECAM_S_OK);
    EXPECT_EQ(maxTime, 350000);
    EXPECT_EQ(maxGain, 500);
    EXPECT_EQ(DllGetDefAE(nullptr, nullptr), ZECAM_S_OK);
    EXPECT_EQ(DllAfStep(), 5);
    EXPECT_EQ(DllInitPci(nullptr, nullptr), ZECAM_E_NOTIMPL);
    EXPECT_EQ(DllInitCti(nullptr, nullptr, nullptr), ZECAM_E_NOTIMPL);
    EXPECT_EQ(Zecam_PciEnable(nullptr, nullptr), ZECAM_E_NOTIMPL);
    EXPECT_EQ(Zecam_CtiEnable(nullptr, nullptr, nullptr), ZECAM_E_NOTIMPL);
}

// The blocks handed to free while a test records them: this test program is linked with --wrap=free,
// so every call of free in it and in the static SDK libraries comes here first.
std::atomic<bool> g_recordFrees{false};
std::atomic<int> g_freedCount{0};
void* g_freed[64];

bool Freed(const void* p) {
    const int n = std::min<int>(g_freedCount.load(), std::size(g_freed));
    return std::find(g_freed, g_freed + n, p) != g_freed + n;
}

} // namespace

extern "C" void __real_free(void* p);
extern "C" void __wrap_free(void* p) {
    if (p && g_recordFrees.load()) {
        const int i = g_freedCount++;
        if (i < int(std::size(g_freed))) g_freed[i] = p;
    }
    __real_free(p);
}

namespace {

TEST(LibraryAnswers, FreeDefectListReleasesEveryTableAndTheList) {
    ExtFreeDefect(nullptr);
    auto* list = static_cast<DefectList*>(std::malloc(4 * sizeof(DefectList)));
    list[0].slot = 0;
    list[0].count = 2; // two tables; slot 3 lies beyond the count and is not the list's to free
    for (int i = 1; i <= 3; ++i) {
        list[i].table = static_cast<uint32_t*>(std::malloc(3 * sizeof(uint32_t)));
        list[i].table[0] = 1; // one point (x, y)
        list[i].table[1] = 10;
        list[i].table[2] = 20;
    }
    void* const blocks[3] = {list[1].table, list[2].table, list};
    uint32_t* const beyond = list[3].table;
    g_freedCount = 0;
    g_recordFrees = true;
    ExtFreeDefect(list);
    g_recordFrees = false;
    for (void* b : blocks) EXPECT_TRUE(Freed(b)) << b;
    EXPECT_FALSE(Freed(beyond));
    std::free(beyond);
}

class FfcFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/zecam-ffc-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        path_ = dir_ + "/table.ffc";
    }
    void TearDown() override {
        std::remove(path_.c_str());
        rmdir(dir_.c_str());
    }
    std::vector<unsigned char> file() const {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static uint32_t u32(const std::vector<unsigned char>& f, size_t at) {
        return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<uint32_t>(f[at + 3]) << 24;
    }
    std::vector<uint32_t> gains() const {
        const std::vector<unsigned char> f = file();
        std::vector<uint32_t> g;
        for (size_t at = 25; at + 4 <= f.size(); at += 4) g.push_back(u32(f, at));
        return g;
    }
    std::string dir_, path_;
};

TEST_F(FfcFileTest, UniformMonoImageGivesUnityGains) {
    const unsigned char frame[8] = {80, 80, 80, 80, 80, 80, 80, 80};
    const void* frames[] = {frame, frame};
    ASSERT_EQ(Zecam_FfcFile(frames, 2, 4, 2, 0, 8, path_.c_str()), ZECAM_S_OK);
    const std::vector<unsigned char> f = file();
    ASSERT_EQ(f.size(), 25u + 4 * 8);
    const unsigned char id[16] = {0x16, 0x97, 0x9B, 0x49, 0x41, 0xA2, 0xE8, 0x4E,
                                  0xB1, 0x9F, 0x9F, 0xB4, 0xE9, 0x0F, 0xE5, 0x17};
    EXPECT_EQ(std::memcmp(f.data(), id, 16), 0);
    EXPECT_EQ(u32(f, 16), 4u);
    EXPECT_EQ(u32(f, 20), 2u);
    EXPECT_EQ(f[24], 8);
    EXPECT_EQ(gains(), std::vector<uint32_t>(8, 4096));
}

TEST_F(FfcFileTest, BrightLeftHalfGetsTheSmallerGain) {
    const unsigned char frame[8] = {100, 100, 50, 50, 100, 100, 50, 50};
    const void* frames[] = {frame, frame, frame};
    ASSERT_EQ(Zecam_FfcFile(frames, 3, 4, 2, 0, 8, path_.c_str()), ZECAM_S_OK);
    EXPECT_EQ(gains(), (std::vector<uint32_t>{3072, 3072, 6144, 6144, 3072, 3072, 6144, 6144}));
}

TEST_F(FfcFileTest, DarkPixelGainStopsAtTheBitDepthLimit) {
    const uint16_t frame[4] = {1000, 1000, 1000, 0};
    const void* frames[] = {frame};
    ASSERT_EQ(Zecam_FfcFile(frames, 1, 2, 2, 0, 12, path_.c_str()), ZECAM_S_OK);
    // 3000 x 4096 / (1 x 4) is far above 0xFFFFFFFF >> 12.
    EXPECT_EQ(gains(), (std::vector<uint32_t>{3072, 3072, 3072, 0xFFFFF}));
}

TEST_F(FfcFileTest, BayerGainsArePerColour) {
    // RGGB: red 100, greens 40 and 60, blue 25.
    const unsigned char frame[4] = {100, 40, 60, 25};
    const void* frames[] = {frame};
    const unsigned rggb = 'R' | 'G' << 8 | 'G' << 16 | 'B' << 24;
    ASSERT_EQ(Zecam_FfcFile(frames, 1, 2, 2, rggb, 8, path_.c_str()), ZECAM_S_OK);
    EXPECT_EQ(gains(), (std::vector<uint32_t>{4096, 5120, 3413, 4096}));
}

TEST_F(FfcFileTest, RefusedInputsWriteNoFile) {
    const unsigned char frame[4] = {100, 0, 0, 25}; // no green at all
    const unsigned char* none = nullptr;
    const void* frames[] = {frame};
    const void* nullFrames[] = {none};
    const unsigned bggr = 'B' | 'G' << 8 | 'G' << 16 | 'R' << 24;
    const char* path = path_.c_str();
    EXPECT_EQ(Zecam_FfcFile(frames, 1, 2, 2, bggr, 8, path), ZECAM_E_INVALIDARG);
    EXPECT_EQ(Zecam_FfcFile(nullptr, 1, 2, 2, 0, 8, path), ZECAM_E_INVALIDARG);
    EXPECT_EQ(Zecam_FfcFile(frames, 0, 2, 2, 0, 8, path), ZECAM_E_INVALIDARG);
    EXPECT_EQ(Zecam_FfcFile(frames, 1, 0, 2, 0, 8, path), ZECAM_E_INVALIDARG);
    EXPECT_EQ(Zecam_FfcFile(frames, 1, 2, 2, 0, 0, path), ZECAM_E_INVALIDARG);
    EXPECT_EQ(Zecam_FfcFile(frames, 1, 2, 2, 0, 8, nullptr), ZECAM_E_INVALIDARG);
    EXPECT_EQ(Zecam_FfcFile(nullFrames, 1, 2, 2, 0, 8, path), ZECAM_E_INVALIDARG);
    const unsigned char black[4] = {0, 0, 0, 0};
    const void* blackFrames[] = {black};
    EXPECT_EQ(Zecam_FfcFile(blackFrames, 1, 2, 2, 0, 8, path), ZECAM_E_INVALIDARG);
    EXPECT_NE(access(path, F_OK), 0);
    const unsigned char grey[4] = {9, 9, 9, 9};
    const void* greyFrames[] = {grey};
    // A file that cannot be written is answered with its cause: here the missing folder.
    EXPECT_EQ(Zecam_FfcFile(greyFrames, 1, 2, 2, 0, 8, (dir_ + "/missing/table.ffc").c_str()),
              ZECAM_E_NOTFOUND);
    // A table too large to address is refused before any frame is read.
    EXPECT_EQ(Zecam_FfcFile(greyFrames, 1, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 8, path), ZECAM_E_OUTOFMEMORY);
}

// Far more 16-bit frames than a 32-bit counter can sum: the gains are those of one frame.
TEST_F(FfcFileTest, ManyDeepFramesDoNotOverflowTheSums) {
    const uint16_t frame[2] = {65535, 32767};
    std::vector<const void*> frames(70000, frame);
    ASSERT_EQ(Zecam_FfcFile(frames.data(), 70000, 2, 1, 0, 16, path_.c_str()), ZECAM_S_OK);
    // 98302 x 4096 / (65535 x 2) and / (32767 x 2), truncated.
    EXPECT_EQ(gains(), (std::vector<uint32_t>{3071, 6144}));
}

// A table that cannot be written whole is not left behind half written.
TEST_F(FfcFileTest, FailedWriteLeavesNoPartialFile) {
    std::vector<unsigned char> frame(64 * 64, 100);
    const void* frames[] = {frame.data()};
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 1000; // the table takes 25 + 4 x 4096 bytes
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const HRESULT hr = Zecam_FfcFile(frames, 1, 64, 64, 0, 8, path_.c_str());
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(hr, ZECAM_E_FAIL);
    EXPECT_NE(access(path_.c_str(), F_OK), 0);
}

constexpr unsigned kRggb = 'R' | 'G' << 8 | 'G' << 16 | 'B' << 24;
constexpr unsigned kMono = 'M' | 'O' << 8 | 'N' << 16 | 'O' << 24;

std::vector<unsigned char> Gradient(int width, int height) {
    std::vector<unsigned char> in(static_cast<size_t>(width) * height);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            in[static_cast<size_t>(r) * width + c] = static_cast<unsigned char>(10 * r + c + 1);
    return in;
}

TEST(DeBayer, TooSmallBayerImageWritesNothing) {
    const std::vector<unsigned char> in = Gradient(2, 2);
    std::vector<unsigned char> out(64, 0xEE);
    Zecam_deBayer(kRggb, 2, 2, in.data(), out.data(), 8);
    EXPECT_EQ(out, std::vector<unsigned char>(64, 0xEE));
}

TEST(DeBayer, BorderPixelsTakeNeighbourMeansRowsBottomUp) {
    const std::vector<unsigned char> in = Gradient(4, 4);
    std::vector<unsigned char> out(4 * 12, 0xEE);
    Zecam_deBayer(kRggb, 4, 4, in.data(), out.data(), 8);
    // Input (0, 0) is red 1 with greens 2 and 11 and blue 12 around it; it lands in the last output row.
    const unsigned char* px = &out[3 * 12];
    EXPECT_EQ(px[0], 12); // blue
    EXPECT_EQ(px[1], 6);  // green: (2 + 11) / 2 truncated
    EXPECT_EQ(px[2], 1);  // red
}

TEST(DeBayer, InnerCellsUseIntegerMeans) {
    const std::vector<unsigned char> in = Gradient(6, 6);
    const size_t stride = 20; // 6 x 3 bytes padded to 4
    std::vector<unsigned char> out(6 * stride, 0xEE);
    Zecam_deBayer(kRggb, 6, 6, in.data(), out.data(), 8);
    // Input (2, 3) is green 24: green from itself and its upper-left neighbour 13, red from the row
    // (23 and 25), blue from the column (14 and 34).
    const unsigned char* green = &out[3 * stride + 3 * 3];
    EXPECT_EQ(green[0], 24);
    EXPECT_EQ(green[1], 18);
    EXPECT_EQ(green[2], 24);
    // Input (3, 3) is blue 34: green from the four direct neighbours, red from the four diagonals.
    const unsigned char* blue = &out[2 * stride + 3 * 3];
    EXPECT_EQ(blue[0], 34);
    EXPECT_EQ(blue[1], (24 + 44 + 33 + 35) >> 2);
    EXPECT_EQ(blue[2], (23 + 25 + 43 + 45) >> 2);
}

// Deep mosaics: a uniform colour per channel comes out unchanged at 48 bits and shifted into bytes at 24.
TEST(DeBayer, DeepBayerSamples) {
    std::vector<uint16_t> in(16);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            in[r * 4 + c] = (r % 2 == 0) ? (c % 2 == 0 ? 1000 : 2000) : (c % 2 == 0 ? 2000 : 3000);
    std::vector<uint16_t> wide(4 * 12, 0xEEEE);
    Zecam_deBayerV2(kRggb, 4, 4, in.data(), wide.data(), 12, 48);
    for (int p = 0; p < 16; ++p) {
        EXPECT_EQ(wide[p * 3 + 0], 3000) << p;
        EXPECT_EQ(wide[p * 3 + 1], 2000) << p;
        EXPECT_EQ(wide[p * 3 + 2], 1000) << p;
    }
    std::vector<unsigned char> narrow(4 * 12, 0xEE);
    Zecam_deBayer(kRggb, 4, 4, in.data(), narrow.data(), 12);
    EXPECT_EQ(narrow[0], 3000 >> 4);
    EXPECT_EQ(narrow[1], 2000 >> 4);
    EXPECT_EQ(narrow[2], 1000 >> 4);
    EXPECT_EQ(narrow[45], 3000 >> 4);
}

TEST(DeBayer, PackedYuvCodes) {
    // Black and white pixels at neutral chroma: 3 bytes each, blue, green, red.
    const unsigned char pair[4] = {128, 16, 128, 235}; // U, Y0, V, Y1
    const unsigned char want[6] = {0, 0, 0, 254, 254, 254};
    for (unsigned code : {unsigned('Y' | 'U' << 8 | 'Y' << 16 | '2' << 24),
                          unsigned('Y' | 'U' << 8 | 'Y' << 16 | 'V' << 24)}) {
        std::vector<unsigned char> out(8, 0xEE);
        Zecam_deBayerV2(code, 2, 1, pair, out.data(), 0, 0); // depth and output size play no part
        EXPECT_EQ(std::memcmp(out.data(), want, 6), 0) << std::hex << code;
        EXPECT_EQ(out[6], 0xEE);
        std::vector<unsigned char> one(8, 0xEE);
        Zecam_deBayer(code, 1, 1, pair, one.data(), 8); // fewer than two pixels: nothing
        EXPECT_EQ(one, std::vector<unsigned char>(8, 0xEE));
    }
}

// A smooth colour image (a stand-in for a photograph: gradients and broad shapes in every channel),
// mosaicked here in each pattern and depth, comes back within a few levels of the original away from
// the edges.
TEST(DeBayer, MosaickedImageComesBackCloseToTheOriginal) {
    constexpr int w = 96, h = 64;
    // Channel values in 0..1 (blue, green, red).
    auto scene = [](int x, int y, int colour) {
        const double u = x / double(w), v = y / double(h);
        switch (colour) {
        case 0:
            return 0.25 + 0.2 * std::sin(5.0 * u + 1.0) * std::cos(3.0 * v);
        case 1:
            return 0.45 + 0.3 * std::cos(4.0 * (u + v));
        default:
            return 0.5 + 0.35 * std::sin(3.5 * u) * std::sin(6.0 * v + 0.5);
        }
    };
    struct Case {
        const char* code;
        int colourOf[4]; // colour at (even row, even column), (even, odd), (odd, even), (odd, odd)
        int depth, outputBits;
    };
    // The codes' cells as the Bayer colour table lays them out: "GBRG" puts red beside the first green,
    // "GRBG" blue.
    const Case cases[] = {
        {"RGGB", {2, 1, 1, 0}, 8, 24},  {"BGGR", {0, 1, 1, 2}, 8, 32},  {"GRBG", {1, 0, 2, 1}, 8, 24},
        {"GBRG", {1, 2, 0, 1}, 8, 24},  {"RGGB", {2, 1, 1, 0}, 12, 48}, {"GBRG", {1, 2, 0, 1}, 10, 24},
        {"BGGR", {0, 1, 1, 2}, 16, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + std::to_string(c.depth) + " bits to " +
                     std::to_string(c.outputBits));
        const unsigned code = unsigned(c.code[0]) | unsigned(c.code[1]) << 8 | unsigned(c.code[2]) << 16 |
                              unsigned(c.code[3]) << 24;
        const double full = double((1u << c.depth) - 1);
        std::vector<uint16_t> mosaic16(size_t(w) * h);
        std::vector<uint8_t> mosaic8(size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double value = std::lround(scene(x, y, c.colourOf[(y % 2) * 2 + x % 2]) * full);
                mosaic16[size_t(y) * w + x] = uint16_t(value);
                mosaic8[size_t(y) * w + x] = uint8_t(value);
            }
        const bool wide = c.outputBits > 32;
        const size_t channels = c.outputBits == 24 || c.outputBits == 48 ? 3 : 4;
        const size_t sampleBytes = wide ? 2 : 1;
        const size_t stride = (w * channels * sampleBytes + 3) / 4 * 4;
        std::vector<uint8_t> out(stride * h, 0);
        const void* input = c.depth == 8 ? static_cast<const void*>(mosaic8.data()) : mosaic16.data();
        Zecam_deBayerV2(code, w, h, input, out.data(), uint8_t(c.depth), uint8_t(c.outputBits));
        // Output rows are bottom-up; 8-bit output holds the top 8 bits of deeper samples.
        const double outFull = wide ? full : 255.0;
        double total = 0, worst = 0;
        int n = 0;
        for (int y = 3; y < h - 3; ++y)
            for (int x = 3; x < w - 3; ++x)
                for (int colour = 0; colour < 3; ++colour) {
                    const uint8_t* px = &out[size_t(h - 1 - y) * stride + x * channels * sampleBytes];
                    const double got = wide ? px[2 * colour] | px[2 * colour + 1] << 8 : px[colour];
                    const double error = std::fabs(got / outFull - scene(x, y, colour)) * 255.0;
                    total += error;
                    worst = std::max(worst, error);
                    ++n;
                }
        EXPECT_LT(total / n, 1.5) << "mean error in 8-bit levels";
        EXPECT_LT(worst, 6.0) << "largest error in 8-bit levels";
    }
}

TEST(DeBayer, GreyConversions) {
    const unsigned char in8[6] = {1, 2, 3, 4, 5, 6};
    std::vector<unsigned char> out(64, 0xEE);
    Zecam_deBayerV2(kMono, 3, 2, in8, out.data(), 8, 32);
    // Rows top to bottom, three equal bytes and a zero.
    EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + 8),
              (std::vector<unsigned char>{1, 1, 1, 0, 2, 2, 2, 0}));
    EXPECT_EQ(out[12], 4);

    const uint16_t in12[6] = {0x0FFF, 0x0100, 0x0010, 1, 2, 3};
    std::vector<uint16_t> wide(32, 0xEEEE);
    Zecam_deBayerV2(kMono, 3, 2, in12, wide.data(), 12, 48);
    // Unshifted samples in three channels, rows of 18 bytes padded to 20.
    EXPECT_EQ(
        std::vector<uint16_t>(wide.begin(), wide.begin() + 9),
        (std::vector<uint16_t>{0x0FFF, 0x0FFF, 0x0FFF, 0x0100, 0x0100, 0x0100, 0x0010, 0x0010, 0x0010}));
    EXPECT_EQ(wide[9], 0xEEEE);
    EXPECT_EQ(wide[10], 1);

    std::vector<unsigned char> narrow(64, 0xEE);
    Zecam_deBayer(kMono, 3, 2, in12, narrow.data(), 12);
    EXPECT_EQ(narrow[0], 0xFF); // 0x0FFF >> 4
    EXPECT_EQ(narrow[3], 0x10); // 0x0100 >> 4

    std::vector<uint16_t> untouched(32, 0xEEEE);
    Zecam_deBayerV2(kMono, 3, 2, in12, untouched.data(), 16, 48);
    EXPECT_EQ(untouched, std::vector<uint16_t>(32, 0xEEEE));
}

} // namespace

namespace clarity {

// An 8-bit image stored with rows padded to 4 bytes.
struct Mono8 {
    unsigned width, height, stride;
    std::vector<uint8_t> bytes;
    Mono8(unsigned w, unsigned h) : width(w), height(h), stride((w + 3) / 4 * 4), bytes(stride * h, 0) {}
    uint8_t& at(unsigned x, unsigned y) { return bytes[y * stride + x]; }
};

// Sharp edges (a checkerboard of 4-pixel squares) and the same image blurred by a 5 x 5 box.
Mono8 Checkerboard(bool blurred) {
    Mono8 img(60, 60);
    for (unsigned y = 0; y < 60; ++y)
        for (unsigned x = 0; x < 60; ++x) img.at(x, y) = ((x / 4 + y / 4) % 2) ? 220 : 30;
    if (!blurred) return img;
    Mono8 out(60, 60);
    for (unsigned y = 0; y < 60; ++y)
        for (unsigned x = 0; x < 60; ++x) {
            unsigned sum = 0, n = 0;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const int xx = int(x) + dx, yy = int(y) + dy;
                    if (xx < 0 || yy < 0 || xx >= 60 || yy >= 60) continue;
                    sum += img.at(unsigned(xx), unsigned(yy));
                    ++n;
                }
            out.at(x, y) = uint8_t(sum / n);
        }
    return out;
}

TEST(ClarityFactor, SharpImageScoresAboveItsBlurredCopy) {
    Mono8 sharp = Checkerboard(false), blurred = Checkerboard(true);
    const double s = Zecam_calc_ClarityFactor(sharp.bytes.data(), 8, 60, 60);
    const double b = Zecam_calc_ClarityFactor(blurred.bytes.data(), 8, 60, 60);
    EXPECT_GT(b, 0.0);
    EXPECT_GT(s, 2 * b);
}

TEST(ClarityFactor, WorkedValuesAndRefusals) {
    Mono8 two(2, 2);
    two.at(1, 0) = 255;
    two.at(1, 1) = 255;
    EXPECT_DOUBLE_EQ(Zecam_calc_ClarityFactorV2(two.bytes.data(), 8, 2, 2, 0, 0, 2, 2), 16256.25);

    // Width 5: rows take 8 bytes, so the second row starts at byte 8.
    Mono8 five(5, 2);
    five.at(0, 1) = 100;
    five.at(1, 1) = 100;
    EXPECT_DOUBLE_EQ(Zecam_calc_ClarityFactorV2(five.bytes.data(), 8, 5, 2, 0, 0, 2, 2), 2500.0);

    Mono8 flat(10, 10);
    std::fill(flat.bytes.begin(), flat.bytes.end(), uint8_t(77));
    struct Case {
        int bits;
        unsigned x, y, w, h;
        double expected;
    };
    const Case cases[] = {
        {8, 0, 0, 10, 10, 0.0},          {8, 8, 0, 2, 2, 0.0},  // right edge on the last column
        {8, 9, 0, 2, 2, -1.0},           {8, 0, 9, 2, 2, -1.0}, // one column / row past the image
        {8, 0, 0, 1, 5, -1.0},           {8, 0, 0, 5, 1, -1.0},
        {12, 0, 0, 4, 4, -1.0},          {-8, 0, 0, 4, 4, -1.0},
        {8, 0xFFFFFFFFu, 0, 2, 2, -1.0}, // x + w wraps around
    };
    for (const Case& c : cases)
        EXPECT_EQ(Zecam_calc_ClarityFactorV2(flat.bytes.data(), c.bits, 10, 10, c.x, c.y, c.w, c.h),
                  c.expected)
            << c.bits << " " << c.x << "," << c.y << " " << c.w << "x" << c.h;
    EXPECT_EQ(Zecam_calc_ClarityFactorV2(nullptr, 8, 10, 10, 0, 0, 4, 4), -1.0);
    // The centred fifth needs at least 10 pixels each way.
    EXPECT_EQ(Zecam_calc_ClarityFactor(flat.bytes.data(), 8, 9, 10), -1.0);
}

TEST(ClarityFactor, CentredRegionOfAHundredBySeventyFive) {
    // Columns 40..59 and rows 30..44: a 1-valued border round that region changes the variance.
    Mono8 img(100, 75);
    for (unsigned y = 0; y < 75; ++y)
        for (unsigned x = 0; x < 100; ++x) {
            const bool inside = x >= 40 && x <= 59 && y >= 30 && y <= 44;
            img.at(x, y) = inside ? uint8_t(x % 2 ? 10 : 0) : uint8_t(200);
        }
    EXPECT_DOUBLE_EQ(Zecam_calc_ClarityFactor(img.bytes.data(), 8, 100, 75), 25.0);
}

TEST(ClarityFactor, ColourPixelValues) {
    // Two pixels per row; rows of 24-bit pixels take 8 bytes, 48-bit pixels 12 bytes.
    struct Case {
        int bits;
        std::vector<uint16_t> a, b; // B, G, R of the two pixels in every row
        double expected;            // ((va - vb) / 2)^2
    };
    const auto variance = [](double va, double vb) { return (va - vb) * (va - vb) / 4; };
    const Case cases[] = {
        {24, {255, 255, 255}, {0, 0, 200}, variance(254, 59)},
        {32, {255, 255, 255}, {0, 0, 0}, variance(254, 0)},
        {48, {1000, 1000, 1000}, {1, 1, 1}, variance(1000, 0)},
        {48, {65535, 65535, 65535}, {0, 0, 0}, variance(65534, 0)},
        {36, {1000, 1000, 1000}, {0, 0, 0}, variance(1000, 0)},
        {64, {1000, 1000, 1000}, {0, 0, 0}, variance(1000, 0)},
    };
    for (const Case& c : cases) {
        const unsigned sampleBytes = c.bits == 24 ? 3 : c.bits == 32 ? 4 : c.bits == 64 ? 8 : 6;
        const bool units = c.bits > 32;
        const unsigned rowBits = c.bits == 24 || c.bits == 32 ? unsigned(c.bits)
                                 : units && c.bits != 64      ? 48
                                                              : 64;
        const unsigned stride = (2 * rowBits + 31) / 32 * 4;
        std::vector<uint8_t> img(stride * 2, 0);
        for (unsigned y = 0; y < 2; ++y)
            for (unsigned px = 0; px < 2; ++px)
                for (unsigned ch = 0; ch < 3; ++ch) {
                    const uint16_t v = (px ? c.b : c.a)[ch];
                    uint8_t* p = img.data() + y * stride + px * sampleBytes;
                    if (units) {
                        p[2 * ch] = uint8_t(v);
                        p[2 * ch + 1] = uint8_t(v >> 8);
                    } else {
                        p[ch] = uint8_t(v);
                    }
                }
        EXPECT_DOUBLE_EQ(Zecam_calc_ClarityFactorV2(img.data(), c.bits, 2, 2, 0, 0, 2, 2), c.expected)
            << c.bits;
    }
}

} // namespace clarity

namespace awbonce {

// An 8-bit three-channel image, rows bottom-up and padded to 4 bytes.
struct Rgb8 {
    int width, height;
    size_t stride;
    std::vector<uint8_t> bytes;
    Rgb8(int w, int h)
        : width(w), height(h), stride((3 * size_t(w) + 3) / 4 * 4), bytes(stride * size_t(h), 0) {}
    // Pixel at image row y counted from the top.
    uint8_t* px(int x, int yFromTop) {
        return bytes.data() + size_t(height - 1 - yFromTop) * stride + 3 * size_t(x);
    }
    void fill(int top, int bottom, uint8_t c0, uint8_t c1, uint8_t c2) {
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t* p = px(x, y);
                p[0] = c0;
                p[1] = c1;
                p[2] = c2;
            }
    }
};

TEST(AwbOnce, MeansOneFiftyTwoHundredAllBecomeTwoHundred) {
    Rgb8 img(5, 4); // stride 16, 1 byte of padding per row
    img.fill(0, 4, 100, 150, 200);
    EXPECT_EQ(DllAwbOnce(img.bytes.data(), 5, 4, 0, 0, 5, 4, 8), 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            const uint8_t* p = img.px(x, y);
            EXPECT_EQ(p[0], 200);
            EXPECT_EQ(p[1], 200);
            EXPECT_EQ(p[2], 200);
        }
}

TEST(AwbOnce, UnchangedImages) {
    struct Case {
        const char* what;
        uint8_t c0, c1, c2;
        int left, top, right, bottom, bits;
    };
    const Case cases[] = {
        {"neutral grey", 90, 90, 90, 0, 0, 4, 4, 8},
        {"empty rectangle", 100, 150, 200, 2, 0, 2, 4, 8},
        {"inverted rectangle", 100, 150, 200, 0, 3, 4, 1, 8},
        {"rectangle outside", 100, 150, 200, 10, 10, 20, 20, 8},
        {"black reference", 100, 0, 200, 0, 0, 4, 4, 8},
        {"deeper than 16 bits", 100, 150, 200, 0, 0, 4, 4, 24},
    };
    for (const Case& c : cases) {
        Rgb8 img(4, 4);
        img.fill(0, 4, c.c0, c.c1, c.c2);
        const std::vector<uint8_t> before = img.bytes;
        EXPECT_EQ(DllAwbOnce(img.bytes.data(), 4, 4, c.left, c.top, c.right, c.bottom, c.bits), 1) << c.what;
        EXPECT_EQ(img.bytes, before) << c.what;
    }
    EXPECT_EQ(DllAwbOnce(nullptr, -4, 4, 0, 0, 4, 4, 8), 1);
}

TEST(AwbOnce, TopRowsOfTheRectangleAreTheLastBufferRowsAndSaturate) {
    // The top two image rows (the last two buffer rows) are 100/200/200: channel 0 doubles. The rest is
    // 200/50/200 and would give the opposite correction.
    Rgb8 img(4, 6);
    img.fill(0, 2, 100, 200, 200);
    img.fill(2, 6, 200, 50, 200);
    EXPECT_EQ(DllAwbOnce(img.bytes.data(), 4, 6, -3, -1, 99, 2, 8), 0);
    EXPECT_EQ(img.px(0, 0)[0], 200);
    EXPECT_EQ(img.px(0, 5)[0], 255); // 2 x 200 saturates
    EXPECT_EQ(img.px(0, 5)[1], 50);
}

TEST(AwbOnce, TwelveBitSamplesClampAt4095) {
    const int w = 3, h = 2;
    const size_t stride = (3 * w + 1) / 2 * 2; // 10 samples: rows are padded to an even count
    std::vector<uint16_t> img(stride * h, 0);
    const uint16_t channel0[w] = {2500, 0, 500}; // mean 1000 against 2000: factor 2
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint16_t* p = img.data() + size_t(y) * stride + 3 * size_t(x);
            p[0] = channel0[x];
            p[1] = 2000;
            p[2] = 2000;
        }
    EXPECT_EQ(DllAwbOnce(img.data(), w, h, 0, 0, w, h, 12), 0);
    for (int y = 0; y < h; ++y) {
        const uint16_t* row = img.data() + size_t(y) * stride;
        EXPECT_EQ(row[0], 4095);
        EXPECT_EQ(row[3], 0);
        EXPECT_EQ(row[6], 1000);
        EXPECT_EQ(row[7], 2000);
    }
}

} // namespace awbonce

// The Bayer export against the plain per-pixel conversion it must match byte for byte: every order, 8 to
// 16 bits into every output size, odd and even sizes from the smallest that has an interior, random
// samples over the whole range (above the depth's top too). The output starts filled so that bytes the
// conversion leaves alone are compared as well.
TEST(DeBayerExport, MatchesThePlainConversionByteForByte) {
    const char* codes[] = {"GBRG", "RGGB", "BGGR", "GRBG"};
    const int sizes[][2] = {{4, 4}, {5, 5}, {6, 4}, {7, 9}, {8, 8}, {33, 17}, {64, 7}, {67, 41}, {130, 66}};
    uint32_t seed = 11;
    for (int pattern = 0; pattern < 4; ++pattern)
        for (const auto& s : sizes)
            for (unsigned depth : {8u, 10u, 12u, 16u})
                for (unsigned outputBits : {24u, 32u, 48u, 64u}) {
                    if (depth == 8 && outputBits > 32) continue; // 8-bit mosaics give bytes only
                    const int w = s[0], h = s[1];
                    const char* c = codes[pattern];
                    const unsigned code =
                        unsigned(c[0]) | unsigned(c[1]) << 8 | unsigned(c[2]) << 16 | unsigned(c[3]) << 24;
                    std::vector<uint16_t> mosaic(size_t(w) * h);
                    std::mt19937 rng(seed++);
                    for (uint16_t& v : mosaic) v = uint16_t(rng() & (depth == 8 ? 0xFF : 0xFFFF));
                    std::vector<uint8_t> mosaic8(mosaic.begin(), mosaic.end());
                    const size_t samples = outputBits == 24 || outputBits == 48 ? 3 : 4;
                    const size_t stride8 = (size_t(w) * samples + 3) / 4 * 4;
                    const bool wide = outputBits > 32;
                    // The plain conversion: 16-bit samples, then shifted into bytes for 24 and 32 bits
                    // from a cleared image (so a deep mosaic's fourth byte is 0).
                    std::vector<uint16_t> image(zecam::DeBayerStride(w, uint8_t(samples)) * h,
                                                wide ? 0xA55A : 0);
                    zecam::DeBayerToRgb(zecam::BayerOrderOf(unsigned(pattern)), zecam::kDeBayerColorTable, w,
                                        h, mosaic.data(), image.data(), uint8_t(depth), uint8_t(samples));
                    std::vector<uint8_t> want(wide ? image.size() * 2 : stride8 * h, 0x5A);
                    if (wide)
                        std::memcpy(want.data(), image.data(), want.size());
                    else
                        zecam::DeBayerTo8Bit(image.data(), want.data(), w, h, uint8_t(depth),
                                             uint8_t(samples));
                    // Bytes the conversion does not write keep the fill on both sides: the fourth byte of
                    // an 8-bit mosaic's 32-bit output, the padding at the ends of byte rows.
                    if (depth == 8 && samples == 4)
                        for (int y = 0; y < h; ++y)
                            for (int x = 0; x < w; ++x) want[size_t(y) * stride8 + size_t(x) * 4 + 3] = 0x5A;
                    for (size_t y = 0; !wide && y < size_t(h); ++y)
                        for (size_t k = size_t(w) * samples; k < stride8; ++k) want[y * stride8 + k] = 0x5A;
                    std::vector<uint8_t> got(want.size(), 0x5A);
                    if (wide) // the same fill as the plain conversion's image
                        for (size_t i = 0; i < got.size(); i += 2) got[i] = 0x5A, got[i + 1] = 0xA5;
                    Zecam_deBayerV2(code, w, h,
                                    depth == 8 ? static_cast<const void*>(mosaic8.data()) : mosaic.data(),
                                    got.data(), uint8_t(depth), uint8_t(outputBits));
                    ASSERT_EQ(got, want)
                        << c << " " << w << "x" << h << " " << depth << " bits to " << outputBits;
                }
}
