// On simulated cameras (umockdev-wrapper), driven through zecam.h as a caller does: a request the library
// accepts is answered whether or not the caller reads live frames. In pull mode without real time a
// caller that reads nothing fills the back queue (EvtBackOverflow) and then the front queue
// (EvtFrontOverflow); a still of any kind and every one-shot asked for then is answered all the same,
// and the live frames queued before it stay to be pulled. A still of the stream is the first frame
// the camera began after the snap, at the exposure in force then, also when older frames wait in the
// queues, and its frame information says which exposure that was.
#include "sim/usb/camerafirmware.h"
#include "sim/usb/simbus.h"
#include "tests/sdk/support/simopen.h"
#include "tests/sdk/support/waitfor.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zecam {
namespace {

std::chrono::milliseconds WaitLimit() {
    return std::chrono::milliseconds(30000 * testsupport::WaitScale());
}

// The models the fault was seen on first, and one or more of every other family of simulated USB
// cameras (the camera-side processor's balance and the software one, with and without still
// resolutions, with and without frame numbers).
const char* const kModels[] = {"RVE02", "RVE02V2", "RVA09", "RVD02", "RVC02V4", "RVA01",
                               "RVA05", "RVA10",   "RVB01", "RVC01", "RVD01V4", "RVE01"};

// What the caller's callbacks saw: event codes, and the one-shots' own answers.
struct Seen {
    std::mutex lock;
    std::condition_variable changed;
    std::map<unsigned, unsigned> events;
    unsigned answers = 0; // one-shot callbacks (temperature and tint, gains, black levels)

    static void OnEvent(unsigned code, void* ctx) {
        auto* self = static_cast<Seen*>(ctx);
        std::lock_guard<std::mutex> g(self->lock);
        ++self->events[code];
        self->changed.notify_all();
    }
    void answered() {
        std::lock_guard<std::mutex> g(lock);
        ++answers;
        changed.notify_all();
    }
    unsigned count(unsigned code) {
        std::lock_guard<std::mutex> g(lock);
        return events[code];
    }
    bool waitFor(const std::function<bool()>& done) {
        std::unique_lock<std::mutex> g(lock);
        return changed.wait_for(g, WaitLimit(), done);
    }
    bool waitEvent(unsigned code, unsigned atLeast = 1) {
        return waitFor([&] { return events[code] >= atLeast; });
    }
};

class QueueFull : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(testsupport::OpenOnSimulatedBus(bus, GetParam(), h, &cam));
        cam->setStillScene(true);
        ASSERT_EQ(Zecam_put_AutoExpoEnable(h, 0), ZECAM_S_OK);
        // The smallest resolution: many frames a second, few bytes each.
        const HRESULT n = Zecam_get_ResolutionNumber(h);
        ASSERT_GT(n, 0);
        streamRes = unsigned(n) - 1;
        ASSERT_EQ(Zecam_put_eSize(h, streamRes), ZECAM_S_OK);
        ASSERT_EQ(Zecam_get_Size(h, &width, &height), ZECAM_S_OK);
        // Every live frame is kept until pulled.
        ASSERT_GE(Zecam_put_RealTime(h, 0), 0);
        int realTime = -1;
        ASSERT_EQ(Zecam_get_RealTime(h, &realTime), ZECAM_S_OK);
        ASSERT_EQ(realTime, 0);
        rgb.assign(size_t(width) * height * 3, 0);
        int depth = 0;
        ASSERT_EQ(Zecam_get_Option(h, ZECAM_OPTION_BackDequeLength, &depth), ZECAM_S_OK);
        backDepth = unsigned(depth);
        ASSERT_EQ(Zecam_get_Option(h, ZECAM_OPTION_FrontDequeLength, &depth), ZECAM_S_OK);
        frontDepth = unsigned(depth);
    }
    void TearDown() override {
        if (h) {
            Zecam_Stop(h);
            Zecam_Close(h);
        }
        bus.reset();
    }

    // Starts pull mode and reads nothing until both queues are full: the back queue's overflow and then
    // the front queue's, when the pipeline thread can place no frame and the grab thread has no buffer.
    void startAndFill() {
        ASSERT_EQ(Zecam_StartPullModeWithCallback(h, Seen::OnEvent, &seen), ZECAM_S_OK);
        ASSERT_TRUE(seen.waitEvent(EvtBackOverflow)) << "the back queue never ran full";
        ASSERT_TRUE(seen.waitEvent(EvtFrontOverflow)) << "the front queue never ran full";
    }

    // Pulls every live frame ready now, without waiting; answers how many.
    unsigned pullReady() {
        unsigned n = 0;
        OrbcamFrameInfoV4 info{};
        while (Zecam_PullImageV4(h, rgb.data(), 0, 24, 0, &info) == ZECAM_S_OK) ++n;
        return n;
    }

    // The mean of the samples of an RGB24 image.
    static double Mean(const std::vector<uint8_t>& image) {
        double sum = 0;
        for (uint8_t v : image) sum += v;
        return image.empty() ? 0 : sum / double(image.size());
    }

    std::unique_ptr<sim::SimBus> bus;
    sim::CameraFirmware* cam = nullptr;
    HZecam h = nullptr;
    int width = 0, height = 0;
    unsigned streamRes = 0;
    unsigned backDepth = 0, frontDepth = 0;
    std::vector<uint8_t> rgb;
    Seen seen;
};

// Every kind of request the library accepts while the caller reads no live frame, each answered in turn:
// a still at the stream's resolution, one at another resolution, a raw one, the white and black
// one-pushes, a histogram, the dark-field, flat-field and fixed-pattern captures and a once-only
// automatic exposure. A request the model refuses is answered by that refusal. The live frames queued
// before stay to be pulled, and each still is pulled at its size.
TEST_P(QueueFull, EveryAcceptedRequestIsAnsweredWhileNoLiveFrameIsRead) {
    ASSERT_NO_FATAL_FAILURE(startAndFill());
    const HRESULT stills = Zecam_get_StillResolutionNumber(h);
    // Another resolution the model takes stills at, when it has one.
    int otherRes = -1;
    for (int r = 0; r < int(stills > 0 ? stills : 0); ++r)
        if (unsigned(r) != streamRes) {
            otherRes = r;
            break;
        }
    auto event = [this](unsigned code) {
        const unsigned before = seen.count(code);
        return [this, code, before] { return seen.events[code] > before; };
    };
    auto eventOrAnswer = [this](std::vector<unsigned> codes) {
        std::map<unsigned, unsigned> before;
        for (unsigned c : codes) before[c] = seen.count(c);
        const unsigned answers = [&] {
            std::lock_guard<std::mutex> g(seen.lock);
            return seen.answers;
        }();
        return [this, codes, before, answers] {
            if (seen.answers > answers) return true;
            for (unsigned c : codes)
                if (seen.events[c] > before.at(c)) return true;
            return false;
        };
    };
    struct Request {
        const char* name;
        std::function<HRESULT()> ask;
        std::function<std::function<bool()>()> answer; // made before the request is made
        int stillWidth = 0, stillHeight = 0;           // a still: its size
        int bits = 24;                                 // and the bits it is pulled at
    };
    int otherW = 0, otherH = 0;
    if (otherRes >= 0) {
        ASSERT_EQ(Zecam_get_StillResolution(h, unsigned(otherRes), &otherW, &otherH), ZECAM_S_OK);
    }
    auto whiteAnswer = +[](int, int, void* ctx) { static_cast<Seen*>(ctx)->answered(); };
    auto gainsAnswer = +[](const int*, void* ctx) { static_cast<Seen*>(ctx)->answered(); };
    auto blackAnswer = +[](const unsigned short*, void* ctx) { static_cast<Seen*>(ctx)->answered(); };
    auto histogramAnswer = +[](const float*, const float*, const float*, const float*, void* ctx) {
        static_cast<Seen*>(ctx)->answered();
    };
    const std::vector<Request> requests = {
        {"snap at the stream's resolution", [&] { return Zecam_Snap(h, streamRes); },
         [&] { return event(EvtStillImage); }, width, height},
        {"snap at another resolution",
         [&] { return otherRes >= 0 ? Zecam_Snap(h, unsigned(otherRes)) : ZECAM_E_NOTIMPL; },
         [&] { return event(EvtStillImage); }, otherW, otherH},
        {"raw snap", [&] { return Zecam_SnapR(h, streamRes, 1); }, [&] { return event(EvtStillImage); },
         width, height, 8},
        {"white one-push",
         [&] {
             const HRESULT hr = Zecam_AwbOnce(h, whiteAnswer, &seen);
             return hr == ZECAM_E_NOTIMPL ? Zecam_AwbInit(h, gainsAnswer, &seen) : hr;
         },
         [&] {
             return eventOrAnswer({EvtTempTint, EvtWbGain});
         }},
        {"black one-push", [&] { return Zecam_AbbOnce(h, blackAnswer, &seen); },
         [&] { return eventOrAnswer({EvtBlack}); }},
        {"histogram", [&] { return Zecam_GetHistogram(h, histogramAnswer, &seen); },
         [&] { return eventOrAnswer({}); }},
        {"dark-field capture", [&] { return Zecam_DfcOnce(h); }, [&] { return event(EvtDfc); }},
        {"flat-field capture", [&] { return Zecam_FfcOnce(h); }, [&] { return event(EvtFfc); }},
        {"fixed-pattern capture", [&] { return Zecam_FpncOnce(h); }, [&] { return event(EvtFpnc); }},
        {"once-only automatic exposure", [&] { return Zecam_put_AutoExpoEnable(h, 2); },
         [&] {
             return std::function<bool()>([this] {
                 int mode = -1;
                 return Zecam_get_AutoExpoEnable(h, &mode) == ZECAM_S_OK && mode == 0;
             });
         }},
    };
    struct Still {
        int width, height, bits;
    };
    std::vector<Still> stillSizes;
    for (const Request& r : requests) {
        SCOPED_TRACE(r.name);
        const std::function<bool()> answered = r.answer();
        const HRESULT hr = r.ask();
        if (hr < 0) continue; // refused: that is its answer
        ASSERT_EQ(hr, ZECAM_S_OK);
        // The once-only exposure is polled, not told by a callback.
        const bool came = std::string(r.name) == "once-only automatic exposure"
                              ? testsupport::WaitFor(answered, WaitLimit())
                              : seen.waitFor(answered);
        ASSERT_TRUE(came) << "accepted and not answered while no live frame was read";
        if (r.stillWidth) stillSizes.push_back({r.stillWidth, r.stillHeight, r.bits});
    }
    EXPECT_GE(stillSizes.size(), 2u) << "the stream's stills are accepted on every model";
    // The live frames queued when the queue ran full are all there still.
    EXPECT_GE(pullReady(), backDepth);
    for (size_t i = 0; i < stillSizes.size(); ++i) {
        std::vector<uint8_t> still(size_t(stillSizes[i].width) * stillSizes[i].height * 3);
        OrbcamFrameInfoV4 info{};
        ASSERT_EQ(Zecam_PullImageV4(h, still.data(), 1, stillSizes[i].bits, 0, &info), ZECAM_S_OK) << i;
        EXPECT_EQ(int(info.width), stillSizes[i].width) << i;
        EXPECT_EQ(int(info.height), stillSizes[i].height) << i;
    }
}

// A still of the stream after an exposure change while the queues hold frames of the exposure before:
// the still shows the new exposure, as the live frames the camera begins afterwards do, and its frame
// information carries it. In pull mode with the caller reading nothing (the queues full) and in push
// mode with the caller's data callback busy (the front queue full behind it); then in live view, the
// caller reading every frame, snapped right after each change.
TEST_P(QueueFull, AStillOfTheStreamShowsTheExposureInForceAtTheSnap) {
    cam->setExposureResponse(true);
    constexpr unsigned kBefore = 2500, kAfter = 10000;
    std::map<unsigned, double> means; // of frames at each exposure
    ASSERT_EQ(Zecam_put_ExpoTime(h, kBefore), ZECAM_S_OK);
    for (const bool push : {false, true}) {
        SCOPED_TRACE(push ? "push mode, callback busy" : "pull mode, nothing read");
        ASSERT_EQ(Zecam_put_ExpoTime(h, kBefore), ZECAM_S_OK);
        // Push mode: the callback copies each frame, and holds the first until released.
        struct Pushed {
            std::mutex lock;
            std::condition_variable changed;
            bool holding = false, release = false;
            std::vector<std::vector<uint8_t>> frames, stills;
            std::vector<OrbcamFrameInfoV4> stillInfo;
            size_t bytes = 0;
        } pushed;
        pushed.bytes = rgb.size();
        const unsigned frontFull = seen.count(EvtFrontOverflow);
        if (push) {
            ASSERT_EQ(Zecam_StartPushModeV4(
                          h,
                          [](const void* data, const OrbcamFrameInfoV4* info, int still, void* ctx) {
                              auto* p = static_cast<Pushed*>(ctx);
                              if (!data || !info) return;
                              std::unique_lock<std::mutex> g(p->lock);
                              const auto* bytes = static_cast<const uint8_t*>(data);
                              if (still) {
                                  p->stills.emplace_back(bytes, bytes + p->bytes);
                                  p->stillInfo.push_back(*info);
                              } else {
                                  p->frames.emplace_back(bytes, bytes + p->bytes);
                              }
                              p->changed.notify_all();
                              if (!p->holding && !still) {
                                  p->holding = true;
                                  p->changed.notify_all();
                                  p->changed.wait(g, [&] { return p->release; });
                              }
                          },
                          &pushed, Seen::OnEvent, &seen),
                      ZECAM_S_OK);
            {
                std::unique_lock<std::mutex> g(pushed.lock);
                ASSERT_TRUE(pushed.changed.wait_for(g, WaitLimit(), [&] { return pushed.holding; }));
            }
            ASSERT_TRUE(seen.waitEvent(EvtFrontOverflow, frontFull + 1)) << "the front queue never ran full";
        } else {
            ASSERT_NO_FATAL_FAILURE(startAndFill());
        }
        ASSERT_EQ(Zecam_put_ExpoTime(h, kAfter), ZECAM_S_OK);
        ASSERT_EQ(Zecam_Snap(h, streamRes), ZECAM_S_OK);
        std::vector<uint8_t> still(rgb.size());
        OrbcamFrameInfoV4 stillInfo{};
        double oldMean = 0, newMean = 0;
        if (push) {
            std::unique_lock<std::mutex> g(pushed.lock);
            pushed.release = true;
            pushed.changed.notify_all();
            ASSERT_TRUE(pushed.changed.wait_for(g, WaitLimit(), [&] { return !pushed.stills.empty(); }));
            still = pushed.stills[0];
            stillInfo = pushed.stillInfo[0];
            oldMean = Mean(pushed.frames[0]);
            // A live frame the camera began well after the change: past every frame queued before it.
            const size_t at = 1 + frontDepth + 8;
            ASSERT_TRUE(pushed.changed.wait_for(g, WaitLimit(), [&] { return pushed.frames.size() > at; }));
            newMean = Mean(pushed.frames[at]);
        } else {
            ASSERT_TRUE(seen.waitEvent(EvtStillImage)) << "the still never came";
            ASSERT_EQ(Zecam_PullImageV4(h, still.data(), 1, 24, 0, &stillInfo), ZECAM_S_OK);
            OrbcamFrameInfoV4 info{};
            ASSERT_EQ(Zecam_PullImageV4(h, rgb.data(), 0, 24, 0, &info), ZECAM_S_OK);
            oldMean = Mean(rgb);
            // A live frame the camera began well after the change: past every frame queued before it.
            for (unsigned i = 0; i < backDepth + frontDepth + 8; ++i)
                ASSERT_EQ(Zecam_WaitImageV4(h, unsigned(WaitLimit().count()), rgb.data(), 0, 24, 0, &info),
                          ZECAM_S_OK);
            newMean = Mean(rgb);
        }
        ASSERT_GT(newMean, 1.5 * oldMean) << "the exposure change shows in the live frames";
        const double stillMean = Mean(still);
        EXPECT_NEAR(stillMean, newMean, 0.05 * newMean)
            << "the still shows the exposure before the snap (" << oldMean << ")";
        EXPECT_TRUE(stillInfo.flag & 0x8000) << "a still of the stream";
        EXPECT_TRUE(stillInfo.flag & 0x4) << "the still's exposure is told";
        unsigned inForce = 0;
        ASSERT_EQ(Zecam_get_ExpoTime(h, &inForce), ZECAM_S_OK);
        EXPECT_EQ(stillInfo.expotime, inForce);
        ASSERT_EQ(Zecam_Stop(h), ZECAM_S_OK);
        means[kBefore] = oldMean;
        means[kAfter] = newMean;
    }

    // Live view, the caller reading every frame: each snap right after a change of exposure shows the
    // exposure it was made at.
    std::atomic<bool> viewing{true};
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, Seen::OnEvent, &seen), ZECAM_S_OK);
    std::thread viewer([&] {
        std::vector<uint8_t> live(rgb.size());
        OrbcamFrameInfoV4 info{};
        while (viewing.load()) Zecam_WaitImageV4(h, 200, live.data(), 0, 24, 0, &info);
    });
    std::vector<uint8_t> still(rgb.size());
    for (int i = 0; i < 10; ++i) {
        const unsigned us = i % 2 ? kBefore : kAfter;
        SCOPED_TRACE("live view, snap " + std::to_string(i));
        const unsigned stills = seen.count(EvtStillImage);
        ASSERT_EQ(Zecam_put_ExpoTime(h, us), ZECAM_S_OK);
        ASSERT_EQ(Zecam_Snap(h, streamRes), ZECAM_S_OK);
        ASSERT_TRUE(seen.waitEvent(EvtStillImage, stills + 1)) << "the still never came";
        OrbcamFrameInfoV4 info{};
        ASSERT_EQ(Zecam_PullImageV4(h, still.data(), 1, 24, 0, &info), ZECAM_S_OK);
        EXPECT_NEAR(Mean(still), means[us], 0.05 * means[us]) << us << " us";
        EXPECT_EQ(info.expotime, us);
    }
    viewing = false;
    viewer.join();
}

INSTANTIATE_TEST_SUITE_P(Models, QueueFull, ::testing::ValuesIn(kModels));

} // namespace
} // namespace zecam
