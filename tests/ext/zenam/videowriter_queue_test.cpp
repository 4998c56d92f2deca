// libzenam's video writer on its own: the encoder's queue (frames dropped when it is behind are counted,
// the others keep their order and their times) and a file that can no longer be written (a file size
// limit stands in for a full disk): the writer says so, takes no more frames, and what it wrote plays.
// Files are read back with ffprobe, as another program would.
#include "videowriter.h"

#include "ffprobetext.h"

#include "tests/app/support/filesizelimit.h"

#include <zenam.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// The presentation times of the file's video packets, in milliseconds, in file order.
std::vector<long> writerPacketMs(const std::string& path) {
    std::vector<long> out;
    for (const double t : zenamtest::PacketTimes(path)) out.push_back(std::lround(t * 1000.0));
    return out;
}

// True when the MP4 file is a run of whole top-level boxes (none cut short by the end of the file).
bool wholeBoxes(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    long at = 0;
    while (at + 8 <= size) {
        unsigned char head[8];
        std::fseek(f, at, SEEK_SET);
        if (std::fread(head, 1, 8, f) != 8) break;
        const long box = (long{head[0]} << 24) | (long{head[1]} << 16) | (long{head[2]} << 8) | long{head[3]};
        if (box < 8) break;
        at += box;
    }
    std::fclose(f);
    return at == size;
}

struct WriterDir {
    std::string path;
    WriterDir() {
        char tmpl[] = "/tmp/zenam-writer-XXXXXX";
        if (::mkdtemp(tmpl)) path = tmpl;
    }
    ~WriterDir() {
        if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
    }
};

// The writer is far slower at 3840 x 2160 than copying a frame: frames given back to back overrun its
// queue. Those it takes are in the file in their order with their own times (less the first's); those
// it drops are counted, once each.
TEST(VideoWriterQueue, DropsWhenBehindCountsThemAndKeepsTheOthersTimes) {
    WriterDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string path = dir.path + "/burst.mp4";
    const int w = 3840, h = 2160, stride = ((w * 24 + 31) / 32) * 4;
    std::vector<uint8_t> frame(static_cast<size_t>(stride) * h, 0);
    zenam::VideoWriter writer;
    ASSERT_TRUE(writer.open(w, h, 30, 0, 100, path, "libx264"));
    std::vector<long> taken;
    int dropped = 0;
    // Given until a few were dropped (the count bounds a writer that never drops).
    for (int i = 0; i < 120 && dropped < 3; ++i) {
        frame[static_cast<size_t>(i) * 4099 % frame.size()] = 255; // each frame differs
        const int stamp = 5000 + i * 33;
        const int32_t r = writer.write(frame.data(), stamp);
        ASSERT_TRUE(r == 0 || r == ZENAM_S_DROPPED) << r;
        if (r == 0) taken.push_back(stamp);
        dropped += r == ZENAM_S_DROPPED;
    }
    EXPECT_EQ(dropped, 3) << "the writer never fell behind: it does not queue";
    EXPECT_EQ(writer.dropped(), dropped);
    ASSERT_EQ(writer.close(), 0);
    ASSERT_FALSE(taken.empty());
    std::vector<long> expected;
    for (long t : taken) expected.push_back(t - taken.front());
    EXPECT_EQ(writerPacketMs(path), expected);
}

// The frames of a recording that fill a file up to its limit: a flat picture with a noisy square, so
// that a fragment holds several of them and the limit falls in a later one.
void noisyFrame(std::vector<uint8_t>& f, int stride, std::mt19937& rng) {
    std::fill(f.begin(), f.end(), uint8_t{90});
    for (int y = 40; y < 104; ++y)
        for (int x = 40 * 3; x < 104 * 3; ++x)
            f[static_cast<size_t>(y) * stride + x] = static_cast<uint8_t>(rng());
}

struct FullCase {
    const char* file;
    bool throughC; // the flat interface, as Lumora calls it
};

TEST(VideoWriterDiskFull, WriteFailureEndsTheRecordingAndWhatWasWrittenPlays) {
    WriterDir dir;
    ASSERT_FALSE(dir.path.empty());
    const int w = 320, h = 240, stride = ((w * 24 + 31) / 32) * 4;
    constexpr rlim_t kLimit = 1 << 20;
    for (const FullCase& c : {FullCase{"full.mp4", false}, FullCase{"fullc.mp4", true}}) {
        const std::string path = dir.path + "/" + c.file;
        std::vector<uint8_t> frame(static_cast<size_t>(stride) * h);
        std::mt19937 rng(11);
        int32_t r = 0, closed = 0, after = 0;
        int taken = 0;
        {
            testsupport::FileSizeLimit limit(kLimit);
            ASSERT_TRUE(limit.ok());
            zenam::VideoWriter writer;
            ZenamVideoHandle v = nullptr;
            if (c.throughC) {
                v = Zenam_OpenVideo(w, h, 25, 0, 100, path.c_str(), "libx264");
                ASSERT_NE(v, nullptr);
            } else {
                ASSERT_TRUE(writer.open(w, h, 25, 0, 100, path, "libx264"));
            }
            // Until the writer reports the failure; the count bounds a writer that never does.
            for (int i = 0; i < 20000 && r >= 0; ++i) {
                noisyFrame(frame, stride, rng);
                r = c.throughC ? Zenam_WriteVideo(v, frame.data(), i * 40)
                               : writer.write(frame.data(), i * 40);
                taken += r == 0;
                if (r == ZENAM_S_DROPPED) ::usleep(1000);
            }
            after =
                c.throughC ? Zenam_WriteVideo(v, frame.data(), 1 << 30) : writer.write(frame.data(), 1 << 30);
            closed = c.throughC ? Zenam_CloseVideoEx(v) : writer.close();
        }
        EXPECT_EQ(r, ZENAM_E_WRITEFAULT) << c.file;
        EXPECT_EQ(after, ZENAM_E_WRITEFAULT) << c.file << ": no frame is taken after the failure";
        EXPECT_EQ(closed, ZENAM_E_WRITEFAULT) << c.file;
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0) << c.file << ": what was written is kept";
        EXPECT_LE(st.st_size, static_cast<off_t>(kLimit));
        // A box the disk took only part of would stop readers at it: the file ends at its last whole one.
        EXPECT_TRUE(wholeBoxes(path)) << c.file << " of " << st.st_size << " bytes";
        EXPECT_EQ(zenamtest::StreamSummary(path, zenamtest::ProbeText::Errors).find("moov atom not found"),
                  std::string::npos)
            << c.file;
        const std::string info = zenamtest::StreamSummary(path, zenamtest::ProbeText::Output);
        int pw = 0, ph = 0, frames = 0;
        ASSERT_EQ(std::sscanf(info.c_str(), "%d,%d,%d", &pw, &ph, &frames), 3) << c.file << ": " << info;
        EXPECT_EQ(pw, w);
        EXPECT_EQ(ph, h);
        EXPECT_GE(frames, 25) << c.file << ": at least a second of " << taken;
        EXPECT_LT(frames, taken) << c.file;
        // The frames that play are the first ones, 40 ms apart.
        const std::vector<long> times = writerPacketMs(path);
        ASSERT_GE(times.size(), 2u) << c.file;
        EXPECT_EQ(times[0], 0);
        EXPECT_EQ(times[1], 40);
    }
}

// A disk that fills at any point of a recording, in each container that is written as it grows: either
// no frame reached the file, and then there is no file and the writer says so (ZENAM_E_NODATA), or the
// writer says that the file could not be written further and the file plays at least one frame as
// another program reads it. The limits fall before the first fragment (or cluster) is written, in the
// first ones, and later.
TEST(VideoWriterDiskFull, EveryLimitLeavesAPlayingFileOrNone) {
    WriterDir dir;
    ASSERT_FALSE(dir.path.empty());
    const int w = 320, h = 240, stride = ((w * 24 + 31) / 32) * 4;
    const rlim_t limits[] = {1 << 10, 3 << 10, 40 << 10, 1 << 20};
    for (const char* ext : {"mp4", "mkv"}) {
        int none = 0, kept = 0;
        for (const rlim_t limit : limits) {
            const std::string path = dir.path + "/at" + std::to_string(limit) + "." + ext;
            SCOPED_TRACE(path);
            std::vector<uint8_t> frame(static_cast<size_t>(stride) * h);
            std::mt19937 rng(5);
            int32_t r = 0, closed = 0;
            {
                testsupport::FileSizeLimit full(limit);
                ASSERT_TRUE(full.ok());
                // A limit below the file's start fails the open, leaving nothing.
                ZenamVideoHandle v = Zenam_OpenVideo(w, h, 25, 0, 100, path.c_str(), "libx264");
                r = v ? 0 : ZENAM_E_WRITEFAULT;
                closed = v ? 0 : ZENAM_E_NODATA;
                for (int i = 0; v && i < 20000 && r >= 0; ++i) {
                    noisyFrame(frame, stride, rng);
                    r = Zenam_WriteVideo(v, frame.data(), i * 40);
                    if (r == ZENAM_S_DROPPED) ::usleep(1000);
                }
                if (v) closed = Zenam_CloseVideoEx(v);
            }
            EXPECT_EQ(r, ZENAM_E_WRITEFAULT);
            if (closed == ZENAM_E_NODATA) {
                ++none;
                EXPECT_NE(::access(path.c_str(), F_OK), 0) << "a file without a frame was left";
                continue;
            }
            ++kept;
            EXPECT_EQ(closed, ZENAM_E_WRITEFAULT);
            const std::string info = zenamtest::StreamSummary(path, zenamtest::ProbeText::Output);
            int pw = 0, ph = 0, frames = 0;
            ASSERT_EQ(std::sscanf(info.c_str(), "%d,%d,%d", &pw, &ph, &frames), 3) << info;
            EXPECT_GE(frames, 1) << "told as kept, but no frame plays";
        }
        // The table reaches both ends: a limit before the first frame is written, and one after.
        EXPECT_GE(none, 1) << ext;
        EXPECT_GE(kept, 1) << ext;
    }
}

// A recording that ends before its first frame leaves no file behind and says so.
TEST(VideoWriterDiskFull, RecordingWithoutAFrameKeepsNoFile) {
    WriterDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string path = dir.path + "/none.mp4";
    ZenamVideoHandle v = Zenam_OpenVideo(64, 48, 25, 0, 100, path.c_str(), "libx264");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(Zenam_CloseVideoEx(v), ZENAM_E_NODATA);
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
}

} // namespace
