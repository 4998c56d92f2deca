/*
 * Checks that a pipeline's parameters survive a trip through the settings tree and that bad stored
 * values come back as usable ones. SavePLParam8 writes a pipeline into the tree of its Implcfg and
 * ReadPLParam8 fills a pipeline from it; where a reopen is meant, a second pipeline is built on
 * the same tree. Pixel windows and white balance gains live beside the Param block, which holds
 * windows as fractions of the frame. Width and Height must therefore be right before a save, read,
 * export or import converts them.
 */
#include "pipeline/plkeys.h"

#include "../support/testpipeline.h"
#include "api/core/dllcfg.h"
#include "models/table/model.h"
#include "pixel/lutupdate.h"
#include "pixel/plconfig.h"
#include "settings/implcfg.h"

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace zecam {
namespace {

// Owns what one simulated camera needs. Further pipelines made from the same model and cfg see
// whatever this one saved, which is how the tests imitate closing and reopening.
struct Camera {
    Model model;
    std::unique_ptr<Implcfg> cfg;
    std::unique_ptr<PipeLine8> pl;
};

// A pipeline as PLNew makes it before the read-back: defaults in the block, sharing one settings tree.
std::unique_ptr<PipeLine8> NewPipeline(const Model& model, Implcfg& cfg) {
    auto pl = std::make_unique<PipeLine8>();
    testsupport::SetUpPipeline8(*pl, model, &cfg);
    return pl;
}

Camera MakeCamera(const char* config, uint64_t flag = 0) {
    Camera c;
    c.model.name = "TEST";
    c.model.flag = flag;
    c.cfg = std::make_unique<Implcfg>(&c.model, config);
    c.pl = NewPipeline(c.model, *c.cfg);
    return c;
}

std::string Value(const Implcfg& cfg, const char* key) {
    return cfg.tree->get<std::string>(key, "<none>");
}

TEST(PLKeys, RoundTripThroughTheSettingsTree) {
    // The two white balance modes save different things: temperature and tint in one, the three
    // gains in the other. Each therefore needs a round trip of its own.
    for (const char* config : {"fake;wb=temptint", "fake;wb=rgb"}) {
        Camera a = MakeCamera(config);
        PLConfigT& p = a.pl->Param;
        p.videoDemosaic = 3;
        p.stillDemosaic = 2;
        p.aeTarget = 99;
        p.aeEnable = 1;
        p.aePercent = 42;
        p.expoTime = 33333;
        p.wbA = 4500;
        p.wbB = 1200;
        a.pl->wbGain[0] = 200;
        a.pl->wbGain[1] = 128;
        a.pl->wbGain[2] = 60;
        p.hue = -40;
        p.saturation = 200;
        p.brightness = 30;
        p.contrast = -20;
        p.gamma = 150;
        p.mirror = 2;
        p.aeThreshold = 7;
        p.aeThldTrigger = 40;
        p.expoTimeDamp = 500;
        p.overexposure = 999;
        p.lightFrequency = 1;
        p.flags |= kPLFlagNegative | kPLFlagRotate180;
        p.defectT1 = 10;
        p.defectT2 = 90;
        p.pseudoStart = 0x80123456u;
        p.pseudoEnable = -1;
        p.levelLow[1] = 10;
        p.levelHigh[1] = 200;
        a.pl->windowSet[0] = true;
        // In a frame 1920 wide the left edge is saved as 768 / 1920 = 0.4, which is 4000000 in
        // units of 1e-7. The save also writes it into p.aeRect, as the check after it shows.
        a.pl->wantWindow[0] = RECT{768, 432, 1152, 648};
        p.aeRect[0] = 1; // replaced by the pixel window on save
        SavePLParam8(*a.pl, a.cfg.get());
        EXPECT_EQ(p.aeRect[0], 4000000);

        auto b = NewPipeline(a.model, *a.cfg);
        ReadPLParam8(*b, a.cfg.get());
        if (a.cfg->tempTint) {
            EXPECT_EQ(b->Param.wbA, 4500) << config;
            EXPECT_EQ(b->Param.wbB, 1200) << config;
        } else {
            // A gain is saved as its distance from 128: 200 gives 72 and 128 gives 0. The read
            // adds the 128 again.
            EXPECT_EQ(Value(*a.cfg, "WBGainR"), "72");
            EXPECT_EQ(Value(*a.cfg, "WBGainG"), "0");
            EXPECT_EQ(b->wbGain[0], 200);
            EXPECT_EQ(b->wbGain[2], 60);
            // Live gains just read stay in force after the table rebuild.
            EXPECT_EQ(b->WbLutActive, 1);
            p.wbA = b->Param.wbA; // the block's packed form is not saved in gain mode
            p.wbB = b->Param.wbB;
        }
        // These copies lie outside the block, so the byte comparison below would not notice if the
        // read forgot to set them.
        EXPECT_EQ(b->curExpoTime, 33333u);
        EXPECT_EQ(b->aeThresholdWork, 7);
        // Comparing bytes covers the fields this test does not set as well, so a field that the
        // save or the read drops is found if its value differs from the default.
        EXPECT_EQ(std::memcmp(&b->Param, &p, sizeof(PLConfigT)), 0) << config;
    }
}

TEST(PLKeys, ReadBackEdgeCases) {
    Camera c = MakeCamera("fake;wb=rgb");
    Implcfg& cfg = *c.cfg;
    // The keys from here on hold values that a user or an older program could have left behind.
    // The read has to turn each into something the pipeline can use, without failing as a whole.
    cfg.putInt("AePercent", 100);
    cfg.putUInt("Rotate", 45);
    cfg.putUInt("ToneMapping", 1);
    cfg.tree->put("VideoDemosaic", "7");
    cfg.tree->put("StillDemosaic", "fast");
    // The low level lies above the high one. Such a pair is dropped together, giving 0 and 255,
    // while LevelLow1 below is kept because 20 is under the high level it meets.
    cfg.putUChar("LevelLow2", 200);
    cfg.putUChar("LevelHigh2", 100);
    cfg.putUChar("LevelLow1", 20);
    // 128 - 200 = -72 is no usable gain, so the read raises it to 1.
    cfg.putInt("WBGainR", -200);
    // The top byte is 0x81 here and 0x80 in PseudoEnd. The first reads back as 0 and the second is
    // kept as it is, so the top byte decides whether a colour is taken.
    cfg.putUInt("PseudoStart", 0x81000000u);
    cfg.putUInt("PseudoEnd", 0x80FFFFFFu);
    // A number beyond the range is brought down to 27, unlike the demosaic values above, which
    // fall back to 0 when out of range or not a number.
    cfg.tree->put("PseudoEnable", "40");
    cfg.putInt("Gamma", 500);
    ReadPLParam8(*c.pl, c.cfg.get());
    const PLConfigT& p = c.pl->Param;
    EXPECT_EQ(p.aePercent, 100); // as 0, the average brightness, and kept as given
    EXPECT_EQ(p.flags & kPLFlagRotateMask, 0u);
    EXPECT_EQ(p.flags & (kPLFlagStoredCurve | kPLFlagFilmicCurve), kPLFlagStoredCurve | kPLFlagFilmicCurve);
    EXPECT_EQ(p.videoDemosaic, 0);
    EXPECT_EQ(p.stillDemosaic, 0);
    EXPECT_EQ(p.levelLow[2], 0);
    EXPECT_EQ(p.levelHigh[2], 255);
    EXPECT_EQ(p.levelLow[1], 20);
    EXPECT_EQ(c.pl->wbGain[0], 1);
    EXPECT_EQ(p.pseudoStart, 0u);
    EXPECT_EQ(p.pseudoEnd, 0x80FFFFFFu);
    EXPECT_EQ(p.pseudoEnable, 27);
    EXPECT_EQ(p.gamma, g_dllcfg.MaxGamma);

    cfg.putUInt("Rotate", 270);
    cfg.putInt("AePercent", 99);
    // A new pipeline is used so that nothing the first read left in a block can hide what the
    // second one does.
    auto d = NewPipeline(c.model, cfg);
    ReadPLParam8(*d, &cfg);
    EXPECT_EQ(d->Param.flags & kPLFlagRotateMask, kPLFlagRotate270);
    EXPECT_EQ(d->Param.aePercent, 99);
    // Both tone bits set: the next save writes 1.
    SavePLParam8(*d, &cfg);
    EXPECT_EQ(Value(cfg, "ToneMapping"), "1");
}

TEST(PLKeys, WindowsNeverSetInPixelsWriteNoKeys) {
    Camera c = MakeCamera("fake");
    SavePLParam8(*c.pl, c.cfg.get());
    EXPECT_EQ(Value(*c.cfg, "AERectLeft"), "<none>");
    EXPECT_EQ(Value(*c.cfg, "ABBRectLeft"), "<none>");
    // Hue has its key, which shows that the save ran and left out the window keys on purpose.
    EXPECT_EQ(Value(*c.cfg, "Hue"), "0");
    c.pl->windowSet[2] = true;
    // The right edge is saved as 1919 / 1920 of the frame, 9994791.67 in units of 1e-7, and
    // rounded to 9994792. Cutting the fraction off instead would risk losing a pixel on the way
    // back.
    c.pl->wantWindow[2] = RECT{0, 0, 1919, 1079};
    SavePLParam8(*c.pl, c.cfg.get());
    EXPECT_EQ(Value(*c.cfg, "ABBRectRight"), "9994792");
    EXPECT_EQ(Value(*c.cfg, "AERectLeft"), "<none>");
}

// A window is stored as fractions of the frame (1e-7 units): one set in pixels comes back to the same
// pixels after a save and a new pipeline's read-back (a reopen), and after the parameter block's export
// and import (presets), whatever the resolution, right and bottom on the frame's edge included.
TEST(PLKeys, WindowsComeBackToTheSamePixels) {
    // Sizes such as 1281 x 961 do not divide evenly into 1e-7 units and so bring rounding into
    // play; 8 x 6 is small enough that one pixel is a large share of the frame.
    const struct {
        int32_t w, h;
    } kSizes[] = {{3840, 2160}, {1920, 1080}, {4056, 3040}, {2592, 1944}, {1281, 961}, {641, 479}, {8, 6}};
    const auto windows = [](int32_t w, int32_t h) {
        return std::vector<RECT>{
            {0, 0, w, h},                         // the whole frame
            {w - 4, h - 4, w, h},                 // the smallest window in the bottom right corner
            {w / 3, h / 3, w, h},                 // reaching the right and bottom edges
            {0, 0, w / 2 + 1, h / 2 + 1},         // from the top left corner, odd sizes
            {1, 1, w - 1, h - 1},                 // a pixel in from every edge
            {w / 5, h / 7, w / 5 + 5, h / 7 + 5}, // odd size inside
        };
    };
    // The order matches the index of windowSet and wantWindow: 0 is AE, 1 is AWB and 2 is ABB.
    const char* const kNames[3] = {"AE", "AWB", "ABB"};
    for (const auto& size : kSizes) {
        for (const RECT& want : windows(size.w, size.h)) {
            for (int k = 0; k < 3; ++k) {
                const std::string what = std::string(kNames[k]) + " [" + std::to_string(want.left) + ", " +
                                         std::to_string(want.top) + ", " + std::to_string(want.right) + ", " +
                                         std::to_string(want.bottom) + "] of " + std::to_string(size.w) +
                                         "x" + std::to_string(size.h);
                Camera a = MakeCamera("fake");
                a.pl->Width = size.w;
                a.pl->Height = size.h;
                a.pl->windowSet[k] = true;
                a.pl->wantWindow[k] = want;
                SavePLParam8(*a.pl, a.cfg.get());

                auto b = NewPipeline(a.model, *a.cfg);
                // The size has to be set before the read, which turns the stored fractions back
                // into pixels of this frame.
                b->Width = size.w;
                b->Height = size.h;
                ReadPLParam8(*b, a.cfg.get());
                const RECT& read = b->wantWindow[k];
                EXPECT_TRUE(read.left == want.left && read.top == want.top && read.right == want.right &&
                            read.bottom == want.bottom)
                    << what << " read back as [" << read.left << ", " << read.top << ", " << read.right
                    << ", " << read.bottom << "]";
                // Checks the window the statistics really use, which could differ from the wanted
                // one if it were adjusted on the way.
                const RECT& used = StatWindow(*b, k);
                EXPECT_TRUE(used.left == want.left && used.top == want.top && used.right == want.right &&
                            used.bottom == want.bottom)
                    << what << " in use as [" << used.left << ", " << used.top << ", " << used.right << ", "
                    << used.bottom << "]";

                // The second path leaves the settings tree out: the window travels as fractions
                // inside the block, and the importing pipeline works out pixels from its own frame
                // size.
                PLConfigT block;
                ExportPLParam8(a.pl.get(), &block);
                auto c = NewPipeline(a.model, *a.cfg);
                c->Width = size.w;
                c->Height = size.h;
                ImportPLParam8(c.get(), &block);
                const RECT& imported = c->wantWindow[k];
                EXPECT_TRUE(imported.left == want.left && imported.top == want.top &&
                            imported.right == want.right && imported.bottom == want.bottom)
                    << what << " imported as [" << imported.left << ", " << imported.top << ", "
                    << imported.right << ", " << imported.bottom << "]";
            }
        }
    }
}

TEST(PLKeys, MonochromeModelTakesFixedColourValues) {
    Camera c = MakeCamera("fake;wb=temptint", 0x10);
    c.pl->PixelFormat = 2;
    c.pl->Bits = 8;
    // Colour settings left in the tree must not reach a monochrome pipeline: hue 50 reads as 0,
    // and the temperature as the fixed 6503.
    c.cfg->putInt("Hue", 50);
    c.cfg->putInt("WhiteBalanceTemp", 3000);
    // The one green level serves every channel and is limited to the 8-bit maximum, so 300 becomes
    // 255 in red and blue too. The 2 in the key is the pixel format set above.
    c.cfg->putUShort("BBG2", 300);
    c.pl->wbGain[0] = 77;
    ReadPLParam8(*c.pl, c.cfg.get());
    EXPECT_EQ(c.pl->Param.hue, 0);
    EXPECT_EQ(c.pl->Param.wbA, 6503);
    EXPECT_EQ(c.pl->Param.monochrome, 1);
    EXPECT_EQ(c.pl->Param.blackBalance[0], 255);
    EXPECT_EQ(c.pl->Param.blackBalance[2], 255);
    EXPECT_EQ(c.pl->wbGain[0], 77); // no white balance on a monochrome camera
    SavePLParam8(*c.pl, c.cfg.get());
    EXPECT_EQ(Value(*c.cfg, "Saturation"), "<none>");
    EXPECT_EQ(Value(*c.cfg, "VideoDemosaic"), "<none>");
}

TEST(PtreeGetUChar, ParsesOrGivesZero) {
    boost::property_tree::ptree tree;
    // "300" does not fit in a byte and gives 0, not the wrapped 44. A caller cannot tell such a
    // value, a missing key or a null tree from a stored 0.
    tree.put("a", "7");
    tree.put("b", "x");
    tree.put("c", "300");
    tree.put("d.e", "9");
    EXPECT_EQ(PtreeGetUChar(&tree, "a"), 7);
    EXPECT_EQ(PtreeGetUChar(&tree, "b"), 0);
    EXPECT_EQ(PtreeGetUChar(&tree, "c"), 0);
    EXPECT_EQ(PtreeGetUChar(&tree, "d.e"), 9);
    EXPECT_EQ(PtreeGetUChar(&tree, "missing"), 0);
    EXPECT_EQ(PtreeGetUChar(nullptr, "a"), 0);
}

} // namespace
} // namespace zecam
