// A device object over a transport without hardware, for the device-core tests: the transport records
// what it is asked, its answers can be scripted, and bPause can be held until the test lets it go.
#pragma once

#include "device/baseimpl.h"
#include "models/table/model.h"
#include "pipeline/plbase.h"
#include "pixel/pixelformat.h"
#include "settings/implcfg.h"
#include "usb/cam.h"

#include "../support/barecam.h"

#include "../support/waitfor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zecam::test {

class FakeTransport : public BareCam {
public:
    FakeTransport(uint8_t* res, const Model* m, Implcfg* c) : BareCam(res, m, c) {}

    std::mutex lock;
    std::vector<std::string> calls;
    void record(const std::string& call) {
        std::lock_guard<std::mutex> g(lock);
        calls.push_back(call);
    }
    bool called(const std::string& call) {
        std::lock_guard<std::mutex> g(lock);
        for (const auto& c : calls)
            if (c == call) return true;
        return false;
    }
    size_t timesCalled(const std::string& call) {
        std::lock_guard<std::mutex> g(lock);
        return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
    }

    uint64_t features = 0;
    PixelFormatList epf;
    PixelFormatList formats;
    IspOffsets isp;
    HRESULT pauseResult = 0;
    // While set, bPause waits until the test clears it.
    std::atomic<bool> holdPause{false};
    std::atomic<bool> inPause{false};

    uint64_t GetFeatureFlags() override { return features; }
    bool IsOpen() override { return true; }
    int bRdEEPROM(uint32_t, uint8_t*, uint32_t) override { return ZECAM_E_NOTIMPL; }
    int bWrEEPROM(uint32_t, const uint8_t*, uint32_t) override { return ZECAM_E_NOTIMPL; }
    HRESULT bPause(bool p) override {
        record(p ? "bPause(1)" : "bPause(0)");
        inPause = true;
        while (holdPause.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        inPause = false;
        return pauseResult;
    }
    HRESULT bFlush() override {
        record("bFlush");
        return 0;
    }
    HRESULT bSetHwEvent(uint16_t e, uint8_t on) override {
        record("bSetHwEvent(" + std::to_string(e) + "," + std::to_string(on) + ")");
        return 0;
    }
    // The camera's event pipe: scripted messages one per read, then a read that blocks until the run
    // flag is cleared or the pipe is fed.
    std::mutex pipeLock;
    std::deque<std::vector<uint8_t>> pipe;
    std::atomic<bool> fed{false};
    std::deque<uint16_t> focus; // successive focus positions
    // Reads that found the scripted messages used up: the reader has handled every one of them.
    std::atomic<int> emptyReads{0};
    HRESULT bReadPipe(uint8_t, void* buffer, uint32_t length, const RunFlag* run) override {
        {
            std::lock_guard<std::mutex> g(pipeLock);
            if (!pipe.empty()) {
                const auto m = pipe.front();
                pipe.pop_front();
                std::memcpy(buffer, m.data(), std::min<size_t>(m.size(), length));
                return 0;
            }
        }
        ++emptyReads;
        while (run->load() && !fed.exchange(false)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return ZECAM_E_GEN_FAILURE;
    }
    HRESULT bFeedPipe(uint8_t p) override {
        record("bFeedPipe(" + std::to_string(p) + ")");
        fed = true;
        return 0;
    }
    uint16_t bGetFocusPos() override {
        std::lock_guard<std::mutex> g(pipeLock);
        if (focus.empty()) return 0;
        const uint16_t v = focus.front();
        focus.pop_front();
        return v;
    }
    size_t pipeLeft() {
        std::lock_guard<std::mutex> g(pipeLock);
        return pipe.size();
    }

    // The TEC voltage reading (-1 none) and the lane choices the transport offers.
    int tecVoltage = -1;
    LaneList lanes;
    HRESULT bGetTecVoltage(int* v) override {
        *v = tecVoltage;
        return 0;
    }
    void GetLaneList(LaneList& out) override { out = lanes; }
    HRESULT bSetLane(uint8_t lane) override {
        record("bSetLane(" + std::to_string(lane) + ")");
        return 0;
    }
    // The readout mode's answer (a failure scripts a camera that does not take it).
    HRESULT readoutResult = 0;
    HRESULT bSetReadoutMode(uint8_t mode) override {
        record("bSetReadoutMode(" + std::to_string(mode) + ")");
        return readoutResult;
    }
    HRESULT bSetTimedTrigger(unsigned index, const DateTimeNs*) override {
        record("bSetTimedTrigger(" + std::to_string(index) + ")");
        return 0;
    }

    void GetEpf(uint8_t, PixelFormatList& out) override { out = epf; }
    void GetPixelFormats(PixelFormatList& out) override { out = formats; }
    void GetIspOffset(IspOffsets& out) override { out = isp; }
};

class FakeDevice : public BaseImpl, public FakeTransport, public PlBase {
public:
    // The open result the controller's OpenUSB gives, and how often it was asked.
    static inline HRESULT s_openResult = 0;
    std::atomic<int> opens{0};
    std::atomic<int>* destroyed = nullptr;
    HRESULT sensorResult = 0;

    FakeDevice(const Model* m, Implcfg* c)
        : BaseImpl(m, c), FakeTransport(&static_cast<PlBase*>(this)->resolutionIndex, m, c), PlBase(m, c) {
        BaseImpl::m_cam = static_cast<FakeTransport*>(this);
        BaseImpl::m_pl = static_cast<PlBase*>(this);
        PlBase::cam = BaseImpl::m_cam;
    }
    ~FakeDevice() override {
        if (destroyed) ++*destroyed;
    }

    FakeTransport& transport() { return *this; }

    HRESULT OpenUSB() override {
        ++opens;
        return s_openResult;
    }
    // A model of a transport that opens itself (frame grabbers, network cameras) opens here instead.
    HRESULT bOpen(FrontBudgetFn, FrontCycleFn, FrameReadyFn, FramesHeldFn) override { return OpenUSB(); }
    HRESULT startSensor() override {
        record("startSensor");
        return sensorResult;
    }
    void stopSensor() override { record("stopSensor"); }

    bool hasGrabThread() const { return workers().running(WorkerThreads::kGrab); }
    bool hasPipelineThread() const { return workers().running(WorkerThreads::kPipeline); }
    bool hasCallbackThread() const { return events().hasThread(); }
    bool hasEventThread() const { return workers().running(WorkerThreads::kEvent); }
};

// A model row with the given flags (completed as the table completes its rows).
inline Model MakeModel(uint64_t flags, const char* name = "Fake") {
    Model m(name, flags);
    m.code = "FAKE";
    m.defpixelformat = 0;
    FixModel(m, 0);
    return m;
}

// Builds and first-opens a device as a factory does.
inline FakeDevice* NewFake(const Model& model, const char* options = nullptr, HRESULT openResult = 0) {
    FakeDevice::s_openResult = openResult;
    auto* d = new FakeDevice(&model, new Implcfg(&model, options));
    d->FirstOpen();
    return d;
}

// Runs body on its own thread; fails (instead of hanging the test run) when it does not end within limit
// stretched by the wait scale.
inline bool FinishesWithin(std::chrono::milliseconds limit, std::function<void()> body) {
    auto task = std::make_shared<std::packaged_task<void()>>(std::move(body));
    std::future<void> done = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    return done.wait_for(limit * testsupport::WaitScale()) == std::future_status::ready;
}

// Queues one grabbed 8-bit raw frame of a started device, as its grab thread would: every sample of the
// first 32 bytes holds value, the frame carries sequence number seq. Waits up to 5 s for a free buffer.
inline void QueueGrabbedFrame(FakeDevice* dev, uint8_t value, uint32_t seq) {
    FrontBuffer* fb = nullptr;
    for (int i = 0; i < 5000 && !fb; ++i) {
        fb = dev->frontQueue().deqFreeFront(false);
        if (!fb) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_NE(fb, nullptr);
    fb->pixelFormat = kPixRaw8;
    fb->roiActive = 0;
    fb->binFactor = 0;
    fb->trailerBytes = 0;
    std::memset(fb->data, value, 32);
    fb->info = FrameInfo{};
    fb->info.flag = kInfoSeq;
    fb->info.seq = seq;
    dev->frontQueue().enqUsed(fb, false);
}

} // namespace zecam::test
