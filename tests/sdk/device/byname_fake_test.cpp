// Features by name over a fake transport with I/O lines and timed triggers: the selectors that the
// I/O-line names and the indexed names use when they carry no digits, and the digits when they do.
#include "fakedevice.h"

#include "usb/cio.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zecam::test {
namespace {

using namespace std::chrono_literals;

// Stands in for the camera's I/O and notes each control call as line/type/value, so a test can
// tell which line a name resolved to.
class RecordingIo : public CIo {
public:
    std::vector<std::string> calls;
    HRESULT bIoControl(unsigned line, unsigned type, int out, int* in) override {
        calls.push_back(std::to_string(line) + "/" + std::to_string(type) + "/" + std::to_string(out));
        // A fixed answer that a caller's zeroed variable cannot hold by chance, which shows that a
        // read passed the result on.
        if (in) *in = 77;
        return 0;
    }
    HRESULT bWriteUart(const uint8_t*, uint32_t) override { return 0; }
    HRESULT bReadUart(uint8_t*, uint32_t) override { return 0; }
};

// The bit in the device's feature mask that the timed-trigger names depend on; with the mask at 0
// they answer "not implemented".
constexpr uint64_t kFeatTimedTrigger = 0x80000000ull;

TEST(FeaturesByName, IoLinesUseTheSelectedLineWithoutDigits) {
    Model model = MakeModel(0);
    model.ioctrol = 2;
    FakeDevice* d = NewFake(model);
    RecordingIo io;
    d->m_io = &io;
    // call: the I/O call expected, empty when none.
    const struct {
        bool write;
        const char* name;
        int value;
        HRESULT status;
        const char* call;
    } steps[] = {
        {true, "LineMode", 1, ZECAM_S_OK, "0/4/1"},
        {true, "LineSelector", 2, ZECAM_E_INVALIDARG, ""},
        {true, "LineSelector", -1, ZECAM_E_INVALIDARG, ""},
        {true, "LineSelector", 1, ZECAM_S_OK, ""},
        {true, "LineMode", 1, ZECAM_S_OK, "1/4/1"},
        {true, "LineMode0", 0, ZECAM_S_OK, "0/4/0"},
        {true, "linemode1", 0, ZECAM_S_OK, "1/4/0"},
        {false, "LineMode", 0, ZECAM_S_OK, "1/3/0"},
        {false, "LINEMODE0", 0, ZECAM_S_OK, "0/3/0"},
        {false, "LineSelector", 0, ZECAM_S_OK, ""},
        {true, "InputState", 1, ZECAM_E_INVALIDARG, ""}, // read only, and not on the read-only list
        {false, "InputState", 0, ZECAM_S_OK, "1/59/0"},
        {false, "CounterReset", 0, ZECAM_E_INVALIDARG, ""}, // write only
        {true, "LineMode2", 1, ZECAM_E_INVALIDARG, ""},     // no such line
        {true, "LineMode4294967296", 1, ZECAM_E_INVALIDARG, ""},
        {false, "LineMode18446744073709551616", 0, ZECAM_E_INVALIDARG, ""},
        {true, "LineMode 1", 1, ZECAM_E_INVALIDARG, ""},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        // A step with no expected call must leave this count unchanged, so a refused name or value
        // never reaches the I/O.
        const size_t before = io.calls.size();
        int v = 0;
        EXPECT_EQ(s.write ? d->put_Int(s.name, s.value) : d->get_Int(s.name, &v), s.status);
        if (*s.call) {
            ASSERT_EQ(io.calls.size(), before + 1);
            EXPECT_EQ(io.calls.back(), s.call);
            if (!s.write) {
                EXPECT_EQ(v, 77);
            }
        } else {
            EXPECT_EQ(io.calls.size(), before);
        }
    }
    int line = -1;
    EXPECT_EQ(d->get_Int("LineSelector", &line), ZECAM_S_OK);
    // Still 1 after the refused names and the calls with digits.
    EXPECT_EQ(line, 1);
    // io is a local object, so the device is detached from it before closing.
    d->m_io = nullptr;
    EXPECT_TRUE(FinishesWithin(5s, [d] { d->close(); }));
}

// A timed trigger is set low half first, high half second; the high half sends the entry.
TEST(FeaturesByName, TimedTriggersUseTheSelectedEntryWithoutDigits) {
    const Model model = MakeModel(0);
    FakeDevice* d = NewFake(model);
    d->features = kFeatTimedTrigger;
    // Four entries, so the valid indexes are 0 to 3 and 4 is the first one refused.
    d->timedTriggers.assign(4, 0);
    EXPECT_EQ(d->put_Int("TimedTriggerSelector", -1), ZECAM_E_INVALIDARG);
    EXPECT_EQ(d->put_Int("TimedTriggerSelector", 2), ZECAM_S_OK);
    EXPECT_EQ(d->put_Int("TimedTriggerLow", 5), ZECAM_S_OK);
    // The low half is only stored; nothing is sent until the high half arrives.
    EXPECT_FALSE(d->called("bSetTimedTrigger(2)"));
    EXPECT_EQ(d->put_Int("TimedTriggerHigh2", 1), ZECAM_S_OK);
    EXPECT_TRUE(d->called("bSetTimedTrigger(2)"));
    // High half 1 and low half 5 combine as (1 << 32) + 5. The low half went in without digits,
    // the high half with the digit 2, and both reached the selected entry.
    EXPECT_EQ(d->timedTriggers[2], 0x100000005ull);
    EXPECT_EQ(d->timedTriggers[0], 0u);
    // A refused read leaves the variable at its initial -1. The index 4294967298 is 2^32 + 2,
    // which would pass for entry 2 if cut to 32 bits.
    const struct {
        const char* name;
        HRESULT status;
        int value;
    } reads[] = {
        {"TimedTriggerLow", ZECAM_S_OK, 5},           {"TimedTriggerHigh", ZECAM_S_OK, 1},
        {"TimedTriggerLow2", ZECAM_S_OK, 5},          {"TimedTriggerLow0", ZECAM_S_OK, 0},
        {"TimedTriggerLow4", ZECAM_E_INVALIDARG, -1}, {"TimedTriggerHigh4294967298", ZECAM_E_INVALIDARG, -1},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(r.name);
        int v = -1;
        EXPECT_EQ(d->get_Int(r.name, &v), r.status);
        EXPECT_EQ(v, r.value);
    }
    EXPECT_EQ(d->put_Int("TimedTriggerLow4", 1), ZECAM_E_INVALIDARG);
    // Without the feature, names with and without digits answer "not implemented", even for an
    // entry that exists.
    d->features = 0;
    EXPECT_EQ(d->put_Int("TimedTriggerLow", 1), ZECAM_E_NOTIMPL);
    int v = 0;
    EXPECT_EQ(d->get_Int("TimedTriggerLow", nullptr), ZECAM_E_NOTIMPL) << "support query";
    EXPECT_EQ(d->get_Int("TimedTriggerLow1", &v), ZECAM_E_NOTIMPL);
    EXPECT_TRUE(FinishesWithin(5s, [d] { d->close(); }));
}

} // namespace
} // namespace zecam::test
