/*
 * Feeds small TIFF files, built in memory, to the TinyTIFFReader calls and checks what they
 * report. A test lays out strips and directories with TiffBuilder, the fixture writes the bytes
 * into its own temporary folder, and the open record comes back in an owning pointer. Two kinds of
 * failure are kept apart: a bad header or a missing file gives no record at all, while a fault in
 * a directory or its strips gives a record with its error set. Good files are checked for size,
 * content and frame count, faulty ones also for writes past the size the reader reported.
 */
#include "shell/core/tinytiffreader.h"

#include "tiffbuilder.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace {

// Lets unique_ptr close the record. unique_ptr skips its deleter when it holds null, so a refused
// open never reaches the close call.
struct Closer {
    void operator()(TinyTIFFReaderRecord* r) const { TinyTIFFReader_close(r); }
};
using Reader = std::unique_ptr<TinyTIFFReaderRecord, Closer>;

class TinyTiffReader : public ::testing::Test {
protected:
    // The default name is the same for each call and "wb" truncates, so a second file in one test
    // replaces the first. The tests therefore let a reader go out of scope before they open the
    // next file.
    std::string write(const std::vector<uint8_t>& bytes, const char* name = "t.tif") {
        const std::string path = (dir.path() + "/" + name).toStdString();
        FILE* f = std::fopen(path.c_str(), "wb");
        // An empty vector may have a null data pointer, so the write is skipped; the file still
        // exists, with zero length.
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    }
    Reader open(const std::vector<uint8_t>& bytes) {
        return Reader(TinyTIFFReader_open(write(bytes).c_str()));
    }

    // The step 7 is odd, so values repeat only after 256 bytes, and a shifted or swapped strip
    // shows up in a comparison. Seed 1 gives 1, 8, 15, and at index 37 wraps from 260 to 4.
    static std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7);
        return v;
    }

    // Three strips of 100, 200 and 50 bytes, written to the file in the reverse order.
    static std::vector<uint8_t> threeStrips(bool big, std::vector<uint8_t>* expected) {
        TiffBuilder b(big);
        const auto s0 = pattern(100, 1), s1 = pattern(200, 2), s2 = pattern(50, 3);
        // The declarators run left to right, so after the 8-byte header s2 lands at 8, s1 at 58
        // and s0 at 258. A reader that copied in file order would fail the comparison with
        // expected, which is in strip order.
        const uint32_t o2 = b.addBlob(s2), o1 = b.addBlob(s1), o0 = b.addBlob(s0);
        expected->clear();
        for (const auto* s : {&s0, &s1, &s2}) expected->insert(expected->end(), s->begin(), s->end());
        TiffDir d = rgbFrameDir(10, 7, {o0, o1, o2}, {100, 200, 50});
        // Six bytes with the closing zero do not fit the 4-byte value field, so the builder places
        // the text after the directory. The entry also follows tag 284, so the tags are not in
        // ascending order here.
        d.entries.push_back({270, 2, {'c', 'a', 'm', ' ', '1', 0}});
        return b.finish({d});
    }

    QTemporaryDir dir;
};

TEST_F(TinyTiffReader, BothByteOrdersGiveTheSameFrameAndStripsInStripOrder) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        std::vector<uint8_t> expected;
        Reader r = open(threeStrips(big, &expected));
        ASSERT_TRUE(r);
        EXPECT_EQ(TinyTIFFReader_wasError(r.get()), 0) << TinyTIFFReader_getLastError(r.get());
        EXPECT_EQ(TinyTIFFReader_countFrames(r.get()), 1u);
        EXPECT_EQ(TinyTIFFReader_getWidth(r.get()), 10u);
        EXPECT_EQ(TinyTIFFReader_getHeight(r.get()), 7u);
        EXPECT_EQ(TinyTIFFReader_getSamplesPerPixel(r.get()), 3);
        EXPECT_EQ(TinyTIFFReader_getBitsPerSample(r.get()), 8u);
        EXPECT_STREQ(TinyTIFFReader_getImageDescription(r.get()), "cam 1");
        // The size is the sum of the strip counts, 100 + 200 + 50, not the 10 * 7 * 3 = 210 bytes
        // the dimensions would give.
        ASSERT_EQ(TinyTIFFReader_getFrameDataSize(r.get()), 350u);
        std::vector<uint8_t> data(350, 0xEE);
        EXPECT_EQ(TinyTIFFReader_getFrameData(r.get(), data.data()), 1);
        EXPECT_EQ(data, expected);
        // The file position is kept: the copy can be made again.
        std::vector<uint8_t> again(350);
        EXPECT_EQ(TinyTIFFReader_getFrameData(r.get(), again.data()), 1);
        EXPECT_EQ(again, expected);
    }
}

TEST_F(TinyTiffReader, HeadersThatAreNotTiffAreRefused) {
    std::vector<uint8_t> good;
    // Only there because threeStrips writes through its pointer without testing it for null.
    std::vector<uint8_t> ignored;
    good = threeStrips(false, &ignored);
    std::vector<uint8_t> mixedMark = good;
    mixedMark[1] = 'M'; // "IM"
    std::vector<uint8_t> badMagic = good;
    badMagic[2] = 43;
    const std::vector<std::vector<uint8_t>> cases = {
        {}, {'I'}, {'I', 'I', 42}, mixedMark, badMagic, {'X', 'X', 42, 0, 8, 0, 0, 0},
    };
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_FALSE(open(cases[i])) << i;
    EXPECT_FALSE(TinyTIFFReader_open((dir.path() + "/missing.tif").toUtf8().constData()));
    EXPECT_EQ(TinyTIFFReader_wasError(nullptr), 1);
    EXPECT_EQ(TinyTIFFReader_countFrames(nullptr), 0u);
    EXPECT_EQ(TinyTIFFReader_getFrameDataSize(nullptr), 0u);
}

TEST_F(TinyTiffReader, ChainsAreCountedAndLoopsEnd) {
    TiffBuilder b(false);
    const uint32_t s = b.addBlob(pattern(12, 9));
    const TiffDir d = rgbFrameDir(2, 2, {s}, {12});
    // Three linked directories.
    {
        // finish() appends to the builder's own bytes, so each file starts from a copy of b that
        // holds just the header and the strip.
        TiffBuilder chain = b;
        Reader r = open(chain.finish({d, d, d}));
        ASSERT_TRUE(r);
        EXPECT_EQ(TinyTIFFReader_countFrames(r.get()), 3u);
        std::vector<uint8_t> data(12);
        // Reading comes after counting, so the walk along the chain must leave a frame readable.
        // All three directories share one strip, so the data does not tell which frame was read.
        EXPECT_EQ(TinyTIFFReader_getFrameData(r.get(), data.data()), 1);
        EXPECT_EQ(data, pattern(12, 9));
    }
    // The last of two directories points back to the first, or a directory to itself: each counted
    // once, and the walk ends.
    for (int back : {0, 1}) {
        TiffBuilder chain = b;
        // A trial build to learn where the first directory lands. That depends only on the bytes
        // before it, here 8 + 12 = 20, so the offset also holds for the files built below with
        // other links.
        std::vector<uint8_t> probe = TiffBuilder(b).finish({d, d});
        const uint32_t first = uint32_t(probe[4] | probe[5] << 8 | probe[6] << 16 | probe[7] << 24);
        TiffDir last = d;
        last.next = first;
        // With back 0 the single directory names itself as next; with back 1 the second names the
        // first.
        Reader r = open(back ? chain.finish({d, last}) : chain.finish({last}));
        ASSERT_TRUE(r);
        EXPECT_EQ(TinyTIFFReader_countFrames(r.get()), back ? 2u : 1u);
    }
}

TEST_F(TinyTiffReader, GreyFrameLeavesTheBufferUntouched) {
    TiffBuilder b(true);
    const uint32_t s = b.addBlob(pattern(16, 4));
    TiffDir d = rgbFrameDir(4, 4, {s}, {16});
    // Entries are replaced by their position in rgbFrameDir: 2 is tag 258, 6 is tag 277.
    // Reordering that list would break this.
    d.entries[2] = {258, 3, {8}};
    d.entries[6] = {277, 3, {1}};
    Reader r = open(b.finish({d}));
    ASSERT_TRUE(r);
    ASSERT_EQ(TinyTIFFReader_getFrameDataSize(r.get()), 16u);
    std::vector<uint8_t> data(16, 0xEE);
    // The call reports success for a single-sample frame although it copies nothing, so callers
    // cannot take 1 to mean the buffer was filled.
    EXPECT_EQ(TinyTIFFReader_getFrameData(r.get(), data.data()), 1);
    EXPECT_EQ(data, std::vector<uint8_t>(16, 0xEE));
}

TEST_F(TinyTiffReader, DifferentSampleSizesSetTheError) {
    struct Case {
        std::vector<uint32_t> bits;
        int error;
    };
    // Only differing sizes are an error. A single value for three samples is accepted.
    for (const Case& c : {Case{{8, 8, 16}, 1}, Case{{16, 16, 16}, 0}, Case{{8}, 0}}) {
        TiffBuilder b(false);
        const uint32_t s = b.addBlob(pattern(12, 1));
        TiffDir d = rgbFrameDir(2, 1, {s}, {12});
        d.entries[2] = {258, 3, c.bits};
        Reader r = open(b.finish({d}));
        ASSERT_TRUE(r);
        EXPECT_EQ(TinyTIFFReader_wasError(r.get()), c.error) << c.bits.size();
        if (c.error) {
            EXPECT_STREQ(TinyTIFFReader_getLastError(r.get()),
                         "this library does not support different sample sizes in a single frame");
        }
    }
}

// Files whose sizes and offsets lie: nothing is read outside the file or outside the buffer the
// reported size asks for, and no such frame is reported as read.
TEST_F(TinyTiffReader, HostileStripsAreRefused) {
    struct Case {
        const char* name;
        std::vector<uint32_t> offsets; // 0xFFFF'FFFF: the first strip's real offset
        std::vector<uint32_t> counts;
        int64_t offsetsCount; // the count written for the offsets entry, -1 as many as given
        int64_t offsetsAt;    // the offsets entry's field forced to this offset, -1 placed
    };
    const uint32_t kReal = 0xFFFFFFFF;
    const Case cases[] = {
        // Counts whose 32-bit sum wraps to a small number (0x100): a buffer of that size would take
        // far more.
        {"wrapping counts", {kReal, kReal}, {0xFFFFFF80u, 0x180u}, -1, -1},
        {"sum larger than the file", {kReal}, {1u << 20}, -1, -1},
        {"strip past the end", {0xFFFFFF00u}, {32}, -1, -1},
        {"offset + count wraps", {0xFFFFFFF0u}, {0x20}, -1, -1},
        {"fewer offsets than counts", {kReal, kReal}, {16, 16, 16}, -1, -1},
        {"more offsets than counts", {kReal, kReal, kReal}, {16}, -1, -1},
        {"offsets array past the end", {kReal, kReal, kReal}, {16, 16, 16}, 3, 0x7FFFFFF0},
        {"huge offsets array", {kReal, kReal}, {16, 16}, 0x40000000, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TiffBuilder b(false);
        const uint32_t real = b.addBlob(pattern(64, 5));
        std::vector<uint32_t> offsets = c.offsets;
        for (uint32_t& o : offsets)
            if (o == kReal) o = real;
        TiffDir d = rgbFrameDir(4, 4, offsets, c.counts);
        // Entry 5 is the strip offsets, tag 273; -1 in either field keeps the builder's normal
        // output. In the huge array case 0x40000000 values of 4 bytes make 2^32, which is 0 in 32
        // bits, so a narrow size check would pass.
        d.entries[5].count = c.offsetsCount;
        d.entries[5].forcedOffset = c.offsetsAt;
        Reader r = open(b.finish({d}));
        ASSERT_TRUE(r);
        const uint32_t size = TinyTIFFReader_getFrameDataSize(r.get());
        // Room for what the counts claim, up to a bound: a reader that copies more than it reported
        // writes into the guard bytes.
        const size_t claimed = std::min<uint64_t>(
            std::accumulate(c.counts.begin(), c.counts.end(), uint64_t(0)), uint64_t(1) << 16);
        // With a reported size of 0 and three counts of 16 this gives 1 + 48 bytes, all preset to
        // 0xEE so that a stray write is visible.
        std::vector<uint8_t> data(std::max<size_t>(size, 1) + claimed, 0xEE);
        const int ok = TinyTIFFReader_getFrameData(r.get(), data.data());
        EXPECT_EQ(ok, 0);
        EXPECT_EQ(TinyTIFFReader_wasError(r.get()), 1);
        EXPECT_EQ(size, 0u) << "a frame that cannot be read whole reports no size";
        for (size_t i = std::max<size_t>(size, 1); i < data.size(); ++i)
            ASSERT_EQ(data[i], 0xEE) << "written past the reported size at " << i;
    }
}

TEST_F(TinyTiffReader, DirectoryFaultsSetTheErrorAndKeepTheRecord) {
    struct Case {
        const char* name;
        int64_t first;
    };
    for (const Case& c : {Case{"no directory", 0}, Case{"directory at the end", 100000},
                          Case{"entries run past the end", -2}}) {
        SCOPED_TRACE(c.name);
        TiffBuilder b(false);
        std::vector<uint8_t> bytes = b.finish({}, c.first < 0 ? 0 : c.first);
        if (c.first == -2) {
            // A directory of 200 entries in a file of a few bytes.
            bytes.push_back(200);
            bytes.push_back(0);
            // The file is now 8 + 2 + 20 = 30 bytes, while 200 entries of 12 bytes would need
            // 2400.
            bytes.resize(bytes.size() + 20, 0);
            // The low byte of the first-directory offset; the other three are already zero, so it
            // points just past the header at the count pushed above.
            bytes[4] = 8;
        }
        Reader r = open(bytes);
        ASSERT_TRUE(r);
        EXPECT_EQ(TinyTIFFReader_wasError(r.get()), 1);
        EXPECT_EQ(TinyTIFFReader_getFrameDataSize(r.get()), 0u);
    }
}

} // namespace
