#pragma once

// An in-process fake of libzecam and of libzenam's video writer, installed as the binding table
// (g_lib). Every export records one line "Name(arg,arg,...)" (the handle as "h", pointers as "p" or
// "null", strings quoted) and answers the status set for its name (0 by default). The exports that
// fill outputs answer from the fields below. Frames queued with queueFrame are handed out by
// Zecam_PullImagePtr in order; every id given back is recorded.

#include "camera/oblibloader.h"

#include <zecam.h>

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct FakeFrame {
    unsigned id = 0;
    int width = 0;
    int height = 0;
    unsigned char format = 0;
    std::vector<unsigned char> rgb8;
    std::vector<unsigned char> rgb16;
    OrbcamFrameInfoV4 info{};
    uint64_t tag = 0; // a still's request tag (SnapV2's pointer)
};

struct FakeSdk {
    FakeSdk();
    ~FakeSdk();

    // The recorded calls, and the calls whose line starts with prefix. A recording's file is closed on
    // a pool thread: the record and these reads take the lock.
    std::vector<std::string> calls;
    std::vector<std::string> callsOf(const std::string& prefix) const;
    bool called(const std::string& line) const;
    void clearCalls() {
        std::lock_guard<std::mutex> g(lock);
        calls.clear();
    }
    mutable std::mutex lock;

    std::map<std::string, HRESULT> status;    // answer by export name (without prefix)
    std::map<unsigned, int> options;          // Zecam_get_Option values
    std::map<unsigned, HRESULT> optionStatus; // Zecam_get_Option answers (default 0)
    bool openFails = false;
    // Run inside Zecam_Open, Zecam_StartPullModeWithCallback, the video writer's open and a network
    // camera's Zenam_Record with a file, on the caller's thread, before they answer.
    std::function<void()> duringOpen, duringStart, duringOpenVideo, duringRecord;
    int width = 640, height = 480; // get_Size and get_FinalSize
    unsigned expMin = 100, expMax = 1000000, expDef = 10000;
    unsigned short gainMin = 100, gainMax = 300, gainDef = 100;
    int temp = 6503, tint = 1000;
    unsigned short blackBalance[3] = {1, 2, 3};
    std::vector<int> pixelFormats;      // empty: get_PixelFormatSupport answers "not implemented"
    std::vector<const char*> binValues; // names; get_BinningNumber = size
    std::vector<const char*> binMethods;
    int ratioA = 1, ratioB = 1;
    short temperature = 215;
    RECT rectAE{0, 0, 0, 0}, rectWB{0, 0, 0, 0}, rectBB{0, 0, 0, 0};

    OrbcamEventCallback callback = nullptr;
    void* callbackCtx = nullptr;

    void queueFrame(const FakeFrame& f, bool still = false);
    std::deque<FakeFrame> frames, stills;
    std::map<unsigned, FakeFrame> lent; // pulled and not given back
    std::vector<unsigned> pushed;
    std::vector<uint64_t> snapTags; // the pointer of each SnapV2 call, as the tag its still comes with

    // Video writer: each written frame's time; open fails when openVideoFails.
    bool openVideoFails = false;
    int videoOpenWidth = 0, videoOpenHeight = 0, videoOpenFps = 0;
    std::vector<int> videoFrames;
    int videoCloses = 0;
    int32_t writeVideoStatus = 0; // what each write answers
    int32_t closeVideoStatus = 0; // what the close answers

    OBLibLoader table{};
};

extern FakeSdk* g_fake;

// An OrbcamModelV2 record for tests.
OrbcamModelV2 fakeModel(uint64_t flags, unsigned preview, unsigned still, unsigned io = 0);
OrbcamDeviceV2 fakeDevice(const OrbcamModelV2* model, const char* name = "RVT01", const char* id = "tp-1");
