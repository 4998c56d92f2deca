// Pull delivery: the row conversion of every (bits, source mode) cell, the bits check, row pitches, waits,
// lending and giving back, and the refusals of trigger_sync.
#include "device/backconvert.h"
#include "fakedevice.h"
#include "pixel/pixelformat.h"

#include <atomic>
#include <chrono>
#include <sys/resource.h>
#include <thread>

namespace zecam::test {
namespace {

// Two pixels of each source mode, channel values 1..n (8-bit) or 0x101 * (1..n) (16-bit).
std::vector<uint8_t> SourceRow(uint8_t mode) {
    std::vector<uint8_t> row;
    // Gray modes have one channel, rgb32 and rgb64 have four, and the remaining modes three.
    const unsigned ch = mode == kGray8 || mode == kGray16 ? 1 : (mode == kRgb32 || mode == kRgb64 ? 4 : 3);
    const bool wide = mode == kRgb48 || mode == kGray16 || mode == kRgb64;
    for (unsigned p = 0; p < 2; ++p)
        for (unsigned c = 0; c < ch; ++c) {
            // The first pixel holds 1, 2, 3 and so on, the second 11, 12, 13, so a wrong channel
            // or a wrong pixel shows in the result.
            const uint8_t v = uint8_t(10 * p + c + 1);
            row.push_back(v);
            // Writing the same byte twice makes the 16-bit value independent of byte order: 11 is
            // 0x0B and becomes 0x0B0B.
            if (wide) row.push_back(v);
        }
    return row;
}

TEST(PullConvert, EveryCellOfTheTable) {
    // One allowed pair of output bits and source mode. The samples in want are bytes or 16-bit
    // words according to bits, not according to the source.
    struct Cell {
        int bits;
        uint8_t mode;
        std::vector<int> want; // destination samples of both pixels; -1 = not written
    };
    const int X = -1;
    // Patterns to keep when a row is added: gray output takes the first channel of a colour
    // source; 8-bit samples widened to 16 bits keep their value and are not scaled, so 11 stays
    // 11. The fourth sample differs by pair: 32 bits from rgb24 writes 0, from rgb32 copies it,
    // and from gray8 leaves it alone, while at 64 bits only rgb64 fills it.
    const std::vector<Cell> cells = {
        {8, kRgb24, {1, 11}},
        {8, kRgb32, {1, 11}},
        {8, kGray8, {1, 11}},
        {16, kRgb24, {1, 11}},
        {16, kRgb32, {1, 11}},
        {16, kGray8, {1, 11}},
        {16, kRgb48, {0x101, 0xB0B}},
        {16, kGray16, {0x101, 0xB0B}},
        {16, kRgb64, {0x101, 0xB0B}},
        {24, kRgb24, {1, 2, 3, 11, 12, 13}},
        {24, kRgb32, {1, 2, 3, 11, 12, 13}},
        {24, kGray8, {1, 1, 1, 11, 11, 11}},
        {32, kRgb24, {1, 2, 3, 0, 11, 12, 13, 0}},
        {32, kRgb32, {1, 2, 3, 4, 11, 12, 13, 14}},
        {32, kGray8, {1, 1, 1, X, 11, 11, 11, X}},
        {48, kRgb24, {1, 2, 3, 11, 12, 13}},
        {48, kRgb32, {1, 2, 3, 11, 12, 13}},
        {48, kGray8, {1, 1, 1, 11, 11, 11}},
        {48, kRgb48, {0x101, 0x202, 0x303, 0xB0B, 0xC0C, 0xD0D}},
        {48, kGray16, {0x101, 0x101, 0x101, 0xB0B, 0xB0B, 0xB0B}},
        {48, kRgb64, {0x101, 0x202, 0x303, 0xB0B, 0xC0C, 0xD0D}},
        {64, kRgb24, {1, 2, 3, X, 11, 12, 13, X}},
        {64, kRgb32, {1, 2, 3, X, 11, 12, 13, X}},
        {64, kGray8, {1, 1, 1, X, 11, 11, 11, X}},
        {64, kRgb48, {0x101, 0x202, 0x303, X, 0xB0B, 0xC0C, 0xD0D, X}},
        {64, kGray16, {0x101, 0x101, 0x101, X, 0xB0B, 0xB0B, 0xB0B, X}},
        {64, kRgb64, {0x101, 0x202, 0x303, 0x404, 0xB0B, 0xC0C, 0xD0D, 0xE0E}},
    };
    for (const Cell& cell : cells) {
        const auto src = SourceRow(cell.mode);
        const bool wide = cell.bits == 16 || cell.bits >= 48;
        // The fill byte shows which samples were left alone. The widest case, two pixels of 64
        // bits, writes at most 16 of the 64 bytes.
        std::vector<uint8_t> dst(64, 0xEE);
        ConvertPulledRows(src.data(), src.size(), cell.mode, dst.data(), dst.size(), cell.bits, 2, 1);
        for (size_t i = 0; i < cell.want.size(); ++i) {
            // Wide samples are put together low byte first. The shift binds tighter than the
            // bitwise or, so no parentheses are needed.
            const int got = wide ? dst[2 * i] | dst[2 * i + 1] << 8 : dst[i];
            // A 16-bit sample that was not written reads as two fill bytes, 0xEEEE.
            const int want = cell.want[i] == X ? (wide ? 0xEEEE : 0xEE) : cell.want[i];
            EXPECT_EQ(got, want) << "bits " << cell.bits << ", mode " << int(cell.mode) << ", sample " << i;
        }
    }
}

// A request for 0 bits is replaced by the mode's own depth. 16, 48 and 64 bits work from each of
// the six modes, but 8, 24 and 32 only from 8-bit modes, because 16-bit samples are not narrowed.
TEST(PullConvert, CheckBitsMatrix) {
    for (uint8_t mode = 0; mode < 6; ++mode) {
        int bits = 0;
        ASSERT_EQ(CheckOutputBits(mode, &bits), ZECAM_S_OK);
        EXPECT_EQ(bits, int(OutputModeBits(mode)));
        // The loop variable is a copy, so the check may write through its pointer without touching
        // the list.
        for (int b : {16, 48, 64}) EXPECT_EQ(CheckOutputBits(mode, &b), ZECAM_S_OK) << int(mode) << " " << b;
        const bool eight = mode == kRgb24 || mode == kRgb32 || mode == kGray8;
        for (int b : {8, 24, 32})
            EXPECT_EQ(CheckOutputBits(mode, &b), eight ? ZECAM_S_OK : ZECAM_E_INVALIDARG)
                << int(mode) << " " << b;
        for (int b : {1, 12, 40, -8}) EXPECT_EQ(CheckOutputBits(mode, &b), ZECAM_E_INVALIDARG);
    }
    int bits = 0;
    // An unknown mode is refused even when the caller leaves the depth open with 0.
    EXPECT_EQ(CheckOutputBits(9, &bits), ZECAM_E_INVALIDARG);
}

TEST(TriggerSyncWait, DerivedFromExposureAndSaturating) {
    // The exposure is scaled by a percentage and the extra time added: 1000 * 150 / 100 = 1500,
    // plus 500.
    EXPECT_EQ(BaseImpl::TriggerSyncWait(1000, 150, 500), 1500u + 500u);
    // At 1 percent this exposure is exactly half below 2^32, which rounds up to a value that no
    // longer fits 32 bits. The scaled part then counts as 0 and just the extra 7 remains.
    EXPECT_EQ(BaseImpl::TriggerSyncWait(0x63FFFFFFCEull, 1, 7), 7u) << "t is 0 past the limit";
    // One less rounds to 0xFFFFFFFF, which still fits, but adding 0xFFFF would overflow, so the
    // sum is held at 0xFFFFFFFE.
    EXPECT_EQ(BaseImpl::TriggerSyncWait(0x63FFFFFFCDull, 1, 0xFFFF), 0xFFFFFFFEu) << "saturates";
}

// ---- Pulls on a device (the test queues finished frames as the pipeline thread would) ----

struct Pull : ::testing::Test {
    // The device is not started through start(); SetUp puts the streaming state together by hand
    // and the tests play the pipeline thread.
    Model model = MakeModel(0);
    FakeDevice* dev = nullptr;

    // Does nothing; with an event callback and no data callback registered, the device is in pull
    // mode.
    static void OnEvent(unsigned, void*) {}

    void SetUp() override {
        model.preview = 1;
        // Three rgb24 pixels take 9 bytes and are padded to 12, so this small size already tells
        // packed rows from padded ones.
        model.res[0].width = 3;
        model.res[0].height = 2;
        dev = NewFake(model);
        dev->callbacks().setEvents(OnEvent, nullptr, nullptr);
        dev->m_backEnd = 3;
        dev->events().setRunning(true);
        // Pulls are refused as not streaming unless this is set.
        dev->workers().setEventRunning(true);
        // The gate is reset here by hand, and TearDown reports the worker done, as no real
        // pipeline thread exists to do so.
        dev->workers().pipelineGate().Reset();
        dev->rgbFormat = kRgb24;
        ASSERT_EQ(dev->initBack(), ZECAM_S_OK);
    }
    void TearDown() override {
        // Buffers still lent out when the queues end are kept as staged, so they are freed in a
        // second step before the device goes.
        dev->finiQueues();
        dev->freeStaged();
        dev->workers().pipelineGate().WorkerDone();
        delete dev;
    }
    // Queues a 3 x 2 rgb24 frame whose bytes count from first; returns it.
    BackBuffer* queue(uint8_t first = 1, bool still = false, uint8_t mode = kRgb24) {
        // An empty buffer is taken and filled completely before queueReady, because a waiting
        // puller may take it from that moment on.
        BackBuffer* b = dev->deqBack(true);
        EXPECT_NE(b, nullptr);
        const size_t pitch = OutputRowBytes(3, OutputModeBits(mode));
        // The count runs through the padding too: with rgb24 and first = 1, the second row begins
        // at byte 12 with the value 13. The capacity check keeps the fill inside the buffer.
        for (size_t i = 0; i < pitch * 2 && i < b->buf0.capacity(); ++i)
            b->buf0.data()[i] = uint8_t(first + i);
        b->info.width = 3;
        b->info.height = 2;
        b->info.flag = kInfoSeq;
        // The sequence number equals the first pixel byte, so a test can recognise a frame by its
        // information or by its contents.
        b->info.seq = first;
        b->outputMode = mode;
        b->stillBuffer = still ? 1 : 0;
        dev->backQueue().queueReady(b, still);
        return b;
    }
    // Counts video frames only; stills have a queue of their own.
    uint32_t ready() { return uint32_t(dev->backQueue().readyCount(false)); }
};

TEST_F(Pull, RowPitchesAndTheFrameInformation) {
    std::vector<uint8_t> out(64, 0xEE);
    FrameInfo info{};
    queue(1);
    // Row pitch 0 means rows padded to a multiple of 4 bytes, the same layout as the source.
    ASSERT_EQ(dev->pull_image(0, out.data(), 24, 0, &info), ZECAM_S_OK);
    EXPECT_EQ(info.width, 3u);
    EXPECT_EQ(info.seq, 1u);
    // Padded rows: 12 bytes each, both copied whole.
    for (int i = 0; i < 24; ++i) EXPECT_EQ(out[i], 1 + i) << i;
    EXPECT_EQ(ready(), 0u);

    std::fill(out.begin(), out.end(), 0xEE);
    queue(1);
    // Row pitch -1 means rows without padding: the second row lands at byte 9, though it starts at
    // byte 12 in the source.
    ASSERT_EQ(dev->pull_image(0, out.data(), 24, -1, nullptr), ZECAM_S_OK);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(out[i], 1 + i);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(out[9 + i], 13 + i) << "packed second row";

    std::fill(out.begin(), out.end(), 0xEE);
    queue(1);
    // With a pitch of its own choosing the caller gets just the 9 pixel bytes of each row. Byte 9
    // keeps its fill value, whereas pitch 0 copied the padding as well.
    ASSERT_EQ(dev->pull_image(0, out.data(), 24, 20, nullptr), ZECAM_S_OK);
    EXPECT_EQ(out[20], 13);
    EXPECT_EQ(out[9], 0xEE) << "between the rows untouched";
}

// A pull refused for its arguments (a row pitch below one row, bits the frame's mode cannot give)
// takes no frame: the frame it would have taken is the next valid pull's.
TEST_F(Pull, RefusedArgumentsLeaveTheFrameQueued) {
    // The arguments bits and pitch must be refused; goodBits, used with pitch 0, must then succeed
    // on the same frame.
    struct Case {
        const char* name;
        bool still;
        bool rawStill;
        int bits;
        int pitch;
        int goodBits;
    };
    // A row of three 24-bit pixels needs 9 bytes, so a pitch of 8 just misses it. The raw case
    // uses 2, which is less than even the 3 bytes of an 8-bit raw row.
    const Case cases[] = {
        {"video, pitch below one row", false, false, 24, 8, 24},
        {"video, negative pitch", false, false, 24, -2, 24},
        {"still, pitch below one row", true, false, 24, 8, 24},
        {"still, bits refused", true, false, 12, 0, 24},
        {"raw still, pitch below one row", true, true, 24, 2, 24},
    };
    uint8_t seq = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dev->pixelFormat = kPixRaw8;
        // A new number for each case proves that the later pull returns this frame and not one
        // left from an earlier case.
        BackBuffer* b = queue(++seq, c.still);
        b->pixelFormat = dev->pixelFormat;
        b->rawStill = c.rawStill ? 1 : 0;
        auto pull = [&](int bits, int pitch, std::vector<uint8_t>& out, FrameInfo* info) {
            return c.still ? dev->pull_stillimage(0, out.data(), bits, pitch, info)
                           : dev->pull_image(0, out.data(), bits, pitch, info);
        };
        std::vector<uint8_t> out(128, 0xEE);
        FrameInfo info{};
        EXPECT_EQ(pull(c.bits, c.pitch, out, &info), ZECAM_E_INVALIDARG);
        EXPECT_EQ(out, std::vector<uint8_t>(128, 0xEE)) << "the buffer is untouched";
        // Arguments are checked before the frame leaves the queue; a check made after taking it
        // would lose the frame.
        EXPECT_EQ(dev->backQueue().readyCount(c.still), 1u) << "the frame stays queued";
        ASSERT_EQ(pull(c.goodBits, 0, out, &info), ZECAM_S_OK);
        EXPECT_EQ(info.seq, seq) << "the next valid pull gets that frame";
        EXPECT_EQ(out[0], seq);
    }
    // A negative pitch other than -1 is refused also before any frame is queued.
    std::vector<uint8_t> out(128);
    // If the pitch were not looked at first, the empty queue would answer ZECAM_E_PENDING instead.
    EXPECT_EQ(dev->pull_image(0, out.data(), 24, -2, nullptr), ZECAM_E_INVALIDARG);
}

TEST_F(Pull, BitsRefusedForVideoKeepTheFrame) {
    dev->pixelFormat = kPixRaw12; // 16-bit samples: rgb48 stays rgb48
    dev->rgbFormat = kRgb48;
    std::vector<uint8_t> out(128);
    queue(1, false, kRgb48);
    // 24 bits would mean narrowing 16-bit samples, so the call fails and the frame stays for a
    // pull with a depth that fits.
    EXPECT_EQ(dev->pull_image(0, out.data(), 24, 0, nullptr), ZECAM_E_INVALIDARG);
    EXPECT_EQ(ready(), 1u);
    int bits = 0;
    dev->pixelFormat = kPixRaw8; // 8-bit samples: rgb48 falls back to rgb24
    // The camera's pixel format counts as well as the requested mode, so a depth of 0 resolves to
    // 24 here and not to 48.
    EXPECT_EQ(dev->CheckBits(kRgb48, kPixRaw8, &bits), ZECAM_S_OK);
    EXPECT_EQ(bits, 24);
}

TEST_F(Pull, StillInItsOwnModeAndPeekWithoutBuffer) {
    std::vector<uint8_t> out(64, 0xEE);
    FrameInfo info{};
    queue(5, false);
    // A null buffer asks for the frame information alone, and the frame is not consumed.
    ASSERT_EQ(dev->pull_image(0, nullptr, 0, 0, &info), ZECAM_S_OK);
    EXPECT_EQ(info.seq, 5u);
    EXPECT_EQ(ready(), 1u) << "peeking leaves the frame queued";

    queue(1, true, kGray8);
    // The gray8 row of 3 bytes is padded to 4 in the source and packed on output, so out[3] is
    // source byte 4, whose value is 1 + 4 = 5. The video frame queued above does not get in the
    // way.
    ASSERT_EQ(dev->pull_stillimage(0, out.data(), 0, -1, nullptr), ZECAM_S_OK);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], 1 + i) << "bits 0 gives gray8 for a gray8 still";
    EXPECT_EQ(out[3], 5) << "second row starts at the source's 4-byte pitch";
    EXPECT_EQ(dev->m_counters.pulledStills, 1u);
}

TEST_F(Pull, WaitsAndRefusals) {
    std::vector<uint8_t> out(64);
    // An empty queue gives two different answers: pending when the caller does not wait, time-out
    // when a wait has run its course.
    EXPECT_EQ(dev->pull_image(0, out.data(), 24, 0, nullptr), ZECAM_E_PENDING);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(dev->pull_image(30, out.data(), 24, 0, nullptr), ZECAM_E_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(30));

    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        queue(7);
    });
    FrameInfo info{};
    // The 30 seconds are only a ceiling; the pull returns as soon as the other thread queues its
    // frame after about 20 ms.
    EXPECT_EQ(dev->pull_image(30000, out.data(), 24, 0, &info), ZECAM_S_OK);
    EXPECT_EQ(info.seq, 7u);
    late.join();

    dev->m_closing = 1;
    queue(1);
    EXPECT_EQ(dev->pull_image(0, out.data(), 24, 0, nullptr), ZECAM_E_UNEXPECTED) << "rundown";
    // The refused pull must also undo its own entry in the rundown count, or the count would stay
    // above 0.
    EXPECT_EQ(dev->m_rundown.load(), 0);
    dev->m_closing = 0;
    dev->workers().setEventRunning(false);
    // The frame queued above is still there, so the refusal comes from the stopped stream and not
    // from an empty queue.
    EXPECT_EQ(dev->pull_image(0, out.data(), 24, 0, nullptr), ZECAM_E_UNEXPECTED) << "not streaming";
    dev->workers().setEventRunning(true);
}

// A waiting pull sleeps until a frame or the stop, whatever its time-out: the puller's thread blocks once
// (its voluntary context switches, counted by the system) while nothing comes, and the stop ends the
// wait at once instead of at the time-out.
TEST_F(Pull, AWaitWakesForTheStopAndNothingElse) {
    std::vector<uint8_t> out(64);
    std::atomic<bool> waiting{false};
    // The puller writes these plain variables and the test reads them only after join, which
    // orders the accesses.
    long switches = -1;
    HRESULT hr = ZECAM_S_OK;
    std::thread puller([&] {
        rusage before{}, after{};
        // RUSAGE_THREAD covers the calling thread only, so both readings have to be taken inside
        // the puller.
        getrusage(RUSAGE_THREAD, &before);
        // Set just before the pull, so it does not prove that the thread is asleep yet; the sleep
        // below gives it time to get there.
        waiting = true;
        hr = dev->pull_image(120000, out.data(), 24, 0, nullptr);
        getrusage(RUSAGE_THREAD, &after);
        switches = after.ru_nvcsw - before.ru_nvcsw;
    });
    while (!waiting) std::this_thread::yield();
    // Long enough for a wait that looked again every few milliseconds to do so dozens of times.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    dev->stopThread();
    puller.join();
    EXPECT_EQ(hr, ZECAM_E_UNEXPECTED) << "the stop ends the wait, not the time-out";
    // One sleep needs about one switch, and the limit of 5 allows for a few more around locks.
    // Looking every 10 ms would give about 30 in the 300 ms.
    EXPECT_LE(switches, 5) << "woken without a frame or a stop";
    dev->workers().setEventRunning(true);
}

TEST_F(Pull, LendGiveBackAndStagedAfterStop) {
    OrbcamImagePtr img;
    EXPECT_EQ(dev->pull_ImagePtr(0, &img, 0), ZECAM_E_PENDING);
    BackBuffer* b = queue(1);
    ASSERT_EQ(dev->pull_ImagePtr(0, &img, 0), ZECAM_S_OK);
    EXPECT_EQ(img.id, b->id);
    EXPECT_EQ(img.kind, 4);
    // The caller gets a pointer into the queue's own buffer, not a copy, so the buffer is out of
    // use until its id is given back.
    EXPECT_EQ(img.image8, b->buf0.data());
    EXPECT_EQ(img.image16, nullptr);
    EXPECT_EQ(img.info->seq, 1u);
    EXPECT_EQ(dev->backQueue().lentCount(), 1u);

    EXPECT_EQ(dev->push_ImagePtr(img.id), ZECAM_S_OK);
    EXPECT_EQ(dev->push_ImagePtr(img.id), ZECAM_E_INVALIDARG) << "given back twice";
    // Neither 0 nor a number past the last id given out names a lent buffer, so both are refused
    // like a repeated return.
    EXPECT_EQ(dev->push_ImagePtr(0), ZECAM_E_INVALIDARG);
    EXPECT_EQ(dev->push_ImagePtr(dev->backQueue().lastId() + 1), ZECAM_E_INVALIDARG);

    queue(9);
    ASSERT_EQ(dev->pull_ImagePtr(0, &img, 0), ZECAM_S_OK);
    // Ending the queues while an image is lent moves its buffer to the staged list instead of
    // freeing it. The pointers stay valid until push_ImagePtr, which then empties the list.
    dev->finiQueues();
    ASSERT_EQ(dev->backQueue().stagedCount(), 1u);
    EXPECT_EQ(img.info->seq, 9u) << "still readable after stop";
    EXPECT_EQ(static_cast<const uint8_t*>(img.image8)[0], 9);
    EXPECT_EQ(dev->push_ImagePtr(img.id), ZECAM_S_OK);
    EXPECT_EQ(dev->backQueue().stagedCount(), 0u);
}

// Each step removes one obstacle and leaves the next, so every refusal has a single cause. The
// null buffer is reported first, even though the camera is not started either.
TEST_F(Pull, TriggerSyncOnlyInPullModeWithASoftwareTrigger) {
    std::vector<uint8_t> out(64);
    EXPECT_EQ(dev->trigger_sync(0, nullptr, 24, 0, nullptr), ZECAM_E_POINTER);
    EXPECT_EQ(dev->trigger_sync(0, out.data(), 24, 0, nullptr), ZECAM_E_UNEXPECTED) << "not started";
    dev->m_started = 1;
    dev->transport().m_triggerMode = 0;
    EXPECT_EQ(dev->trigger_sync(0, out.data(), 24, 0, nullptr), ZECAM_E_UNEXPECTED) << "video mode";
    dev->transport().m_triggerMode = 2;
    EXPECT_EQ(dev->trigger_sync(0, out.data(), 24, 0, nullptr), ZECAM_E_UNEXPECTED) << "hardware source";
    dev->callbacks().setData(
        nullptr, nullptr, [](const void*, const OrbcamFrameInfoV4*, int, void*) {}, nullptr);
    // Started and in trigger mode 1, the device would now qualify; the data callback, which means
    // push mode, is the one thing against it.
    dev->transport().m_triggerMode = 1;
    EXPECT_EQ(dev->trigger_sync(0, out.data(), 24, 0, nullptr), ZECAM_E_UNEXPECTED) << "push mode";
    // The callback and the started flag were set by hand, so they are put back before TearDown.
    dev->callbacks().setData(nullptr, nullptr, nullptr, nullptr);
    dev->m_started = 0;
}

} // namespace
} // namespace zecam::test
