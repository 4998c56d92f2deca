// The statistics windows: the check against the binned frame and the ROI, storage, and the copy sent to
// a camera-side processor in its own coordinates (rows counted from the bottom of the readout).
#include "fakecam.h"
#include "models/table/modelflags.h"
#include "pixel/pipeline.h"

#include <gtest/gtest.h>

using namespace zecam;
using namespace zecam::test;

namespace {

constexpr int W = 1920, H = 1080; // MakeModel's first resolution

TEST(StatWindows, CheckRectAgainstFrameAndRoi) {
    Model m = MakeModel();
    Rig r(m);
    struct Case {
        const char* what;
        CamRect roi;
        zecam::RECT rect;
        HRESULT hr;
    } cases[] = {
        {"4 x 4", {}, {0, 0, 4, 4}, ZECAM_S_OK},
        {"3 wide", {}, {0, 0, 3, 4}, ZECAM_E_INVALIDARG},
        {"3 high", {}, {0, 0, 4, 3}, ZECAM_E_INVALIDARG},
        {"right = W", {}, {W - 10, 0, W, 10}, ZECAM_S_OK},
        {"right = W + 1", {}, {W - 10, 0, W + 1, 10}, ZECAM_E_INVALIDARG},
        {"bottom = H + 1", {}, {0, H - 10, 10, H + 1}, ZECAM_E_INVALIDARG},
        {"negative", {}, {-1, 0, 10, 10}, ZECAM_E_INVALIDARG},
        {"inverted", {}, {10, 10, 0, 0}, ZECAM_E_INVALIDARG},
        {"left of ROI", {100, 100, 300, 300}, {50, 150, 200, 200}, ZECAM_E_INVALIDARG},
        {"below ROI", {100, 100, 300, 300}, {100, 100, 300, 301}, ZECAM_E_INVALIDARG},
        {"ROI itself", {100, 100, 300, 300}, {100, 100, 300, 300}, ZECAM_S_OK},
    };
    r.pl->PLNew(nullptr);
    for (const Case& c : cases) {
        r.cam->m_roi = c.roi;
        EXPECT_EQ(r.pl->CheckRect(c.rect, "t"), c.hr) << c.what;
        // The pipeline object checks windows through the same test.
        EXPECT_EQ(r.pl->Pipeline()->softwareCallbacks.fnCheckRect(&c.rect), c.hr) << c.what;
    }
}

TEST(StatWindows, StoredOnceSentEveryTimeFromTheBottom) {
    Model m = MakeModel(0x80000000ull | 0x2000ull | 0x1ull | kModelIsp);
    Rig r(m);
    r.pl->PLNew(nullptr);
    r.pl->streaming = true;
    const zecam::RECT ae{10, 20, 110, 220};
    EXPECT_EQ(r.pl->SetStatRect(0, ae, "SetAERect"), ZECAM_S_OK);
    EXPECT_EQ(r.pl->Pipeline()->aeWindow.bottom, 220);
    EXPECT_TRUE(r.pl->Pipeline()->windowSet[0]);
    EXPECT_EQ(r.pl->SetStatRect(0, ae, "SetAERect"), ZECAM_S_FALSE);
    const std::string sent = "bIspSetAERect(10," + std::to_string(H - 220) + ",100,200)";
    EXPECT_EQ(r.cam->calls, (std::vector<std::string>{sent, sent}));

    r.cam->clear();
    EXPECT_EQ(r.pl->SetStatRect(1, zecam::RECT{0, 0, 3, 4}, "SetAWBRect"), ZECAM_E_INVALIDARG);
    EXPECT_TRUE(r.cam->calls.empty()) << "a refused window is neither stored nor sent";

    // Neither streaming nor an enabled processor: stored, not sent.
    r.pl->streaming = false;
    EXPECT_EQ(r.pl->SetStatRect(1, zecam::RECT{0, 0, 8, 8}, "SetAWBRect"), ZECAM_S_OK);
    EXPECT_TRUE(r.cam->calls.empty());
    r.pl->ispEnabled = true;
    r.pl->IspSyncRect(1);
    EXPECT_EQ(r.cam->calls,
              (std::vector<std::string>{"bIspSetAWBRect(0," + std::to_string(H - 8) + ",8,8)"}));
}

TEST(StatWindows, UpsideDownReadoutAndBlackBalanceFeature) {
    Model m = MakeModel(0x80000000ull | 0x2000ull | 0x1ull | kModelIsp);
    Rig r(m);
    r.pl->PLNew(nullptr);
    r.pl->streaming = true;
    r.pl->upsideDown = true;
    r.cam->m_readout = CamRect{0, 100, W, 300}; // mirrored: rows H - 300 .. H - 100
    struct Case {
        zecam::RECT rect;
        const char* sent; // null: nothing sent
    } cases[] = {
        {{0, H - 300, 100, H - 100}, "bIspSetAERect(0,0,100,200)"},
        {{0, H - 250, 100, H - 150}, "bIspSetAERect(0,50,100,100)"},
        {{0, 100, 100, 300}, nullptr},
        {{0, H - 301, 100, H - 100}, nullptr},
    };
    for (const Case& c : cases) {
        r.cam->clear();
        ASSERT_EQ(r.pl->SetStatRect(0, c.rect, "SetAERect"), ZECAM_S_OK);
        if (c.sent)
            EXPECT_EQ(r.cam->calls, std::vector<std::string>{c.sent}) << c.rect.top;
        else
            EXPECT_TRUE(r.cam->calls.empty()) << c.rect.top;
    }

    r.cam->clear();
    r.cam->m_readout = CamRect{};
    r.pl->upsideDown = false;
    EXPECT_EQ(r.pl->SetStatRect(2, zecam::RECT{0, 0, 8, 8}, "SetABBRect"), ZECAM_S_OK);
    EXPECT_TRUE(r.cam->calls.empty()) << "no black-balance statistics on this camera";
    r.cam->features = kFeatIspBlackStats;
    r.pl->IspSyncAllRects();
    EXPECT_TRUE(r.cam->called("bIspSetABBRect(0," + std::to_string(H - 8) + ",8,8)"));
}

} // namespace
