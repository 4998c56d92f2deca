// The statistics windows: the check against the binned frame and the ROI, storage, and the copy sent to
// a camera-side processor in its own coordinates (rows counted from the bottom of the readout).
#include "fakecam.h"
#include "models/table/modelflags.h"
#include "pipeline/plstart.h"
#include "pixel/lutupdate.h"
#include "pixel/pipeline.h"
#include "pixel/plconfig.h"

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

bool Same(const zecam::RECT& a, const zecam::RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool Inside(const zecam::RECT& r, const CamRect& roi) {
    const CamRect b = roi.right ? roi : CamRect{0, 0, W, H};
    return r.left >= b.left && r.top >= b.top && r.right <= b.right && r.bottom <= b.bottom;
}

// The window asked for (the default, or the caller's) is used whenever the region holds it, and is what
// a save keeps; a region that leaves it out uses the region's centre fifth meanwhile. Each path of
// regions ends in the full frame (or a change of resolution and back), where the window asked for is in
// use again.
TEST(StatWindows, TheWindowAskedForReturnsWhenTheRegionHoldsIt) {
    const CamRect small{0, 0, 640, 360}, larger{16, 16, W - 16, H - 16}, full{};
    const CamRect resize{1, 1, 1, 1}; // resolution 1 and back, which drops the region
    const zecam::RECT own{960, 540, 1152, 648};
    struct Path {
        const char* what;
        std::vector<CamRect> regions;
    } const paths[] = {
        {"region, full frame", {small, full}},
        {"region, larger region, full frame", {small, larger, full}},
        {"region, other resolution and back", {small, resize}},
        {"region, larger region, region, full frame", {small, larger, small, full}},
    };
    Model m = MakeModel(0x80000000ull | 0x2000ull | 0x1ull | kModelIsp);
    for (int k = 0; k < 3; ++k)
        for (bool callers : {false, true})
            for (const Path& path : paths) {
                SCOPED_TRACE(std::to_string(k) + (callers ? ", caller's, " : ", default, ") + path.what);
                Rig r(m);
                r.pl->PLNew(nullptr);
                if (callers) {
                    ASSERT_EQ(r.pl->SetStatRect(k, own, "t"), ZECAM_S_OK);
                }
                const zecam::RECT want = StatWindow(*r.pl->Pipeline(), k);
                if (callers) {
                    EXPECT_TRUE(Same(want, own));
                }
                for (const CamRect& region : path.regions) {
                    if (region.left == 1) {
                        r.cam->m_roi = CamRect{};
                        r.pl->resolutionIndex = 1;
                        ASSERT_TRUE(PLInit(*r.pl, r.pl->pixelFormat));
                        r.pl->resolutionIndex = 0;
                        ASSERT_TRUE(PLInit(*r.pl, r.pl->pixelFormat));
                    } else {
                        r.cam->m_roi = region;
                        r.pl->FitStatRectsToRoi();
                    }
                    const zecam::RECT used = StatWindow(*r.pl->Pipeline(), k);
                    EXPECT_TRUE(Inside(used, r.cam->m_roi)) << used.left << ", " << used.top;
                    if (Inside(want, r.cam->m_roi)) {
                        EXPECT_TRUE(Same(used, want)) << used.left << ", " << used.top;
                    }
                    // Saved: the window asked for, in 1e-7 of the frame (the default's is the centre fifth).
                    PLConfigT block;
                    ExportPLParam8(r.pl->pl8.get(), &block);
                    const int32_t* saved[3] = {block.aeRect, block.awbRect, block.abbRect};
                    EXPECT_EQ(saved[k][0], callers ? 5000000 : 4000000);
                    EXPECT_EQ(saved[k][2], 6000000);
                }
                EXPECT_TRUE(Same(StatWindow(*r.pl->Pipeline(), k), want));
            }
}

// A camera's processor is told the windows in the readout it sends: not while the region held waits for
// the start to write it (the readout is still the old one), and then in the region's own coordinates.
TEST(StatWindows, NoWindowSentBeforeTheRegionIsReadOut) {
    Model m = MakeModel(0x80000000ull | 0x2000ull | 0x1ull | kModelIsp);
    Rig r(m);
    r.pl->PLNew(nullptr);
    r.pl->streaming = true;
    const CamRect region{0, 0, 640, 360};
    r.cam->m_roi = region;
    r.pl->FitStatRectsToRoi();
    r.cam->clear();
    r.pl->IspSyncAllRects();
    EXPECT_TRUE(r.cam->calls.empty()) << r.cam->calls.front();
    r.cam->m_readout = region;
    r.pl->IspSyncAllRects();
    // The region's centre fifth: 128 x 72 at (256, 144), its bottom 144 rows above the region's bottom.
    EXPECT_EQ(r.cam->calls,
              (std::vector<std::string>{"bIspSetAERect(256,144,128,72)", "bIspSetAWBRect(256,144,128,72)"}));
}

} // namespace
