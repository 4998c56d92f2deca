// Defect pixels end to end: a simulated camera whose sensor has hot pixels, listed in the defect block it
// keeps, delivers raw frames with every listed site replaced by its neighbours' estimate, in each mode
// with that mode's own sites.
#include "simcamera.h"

#include "sim/usb/framestream.h"
#include "sim/usb/simdefects.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zecam::test {
namespace {

using sim::SimDefectSite;
using sim::SimModeDefects;

// The correction of a colour sensor (same-colour neighbours two samples away) applied to the expected
// frame: interior sites take the mean of four, corner (0, 1) of (2, 1) and (0, 3), the last pixel of
// (w - 3, h - 1) and (w - 1, h - 3).
void Correct(std::vector<uint8_t>& f, unsigned w, unsigned h, const std::vector<SimDefectSite>& sites) {
    auto at = [&](unsigned x, unsigned y) -> uint8_t& { return f[size_t(y) * w + x]; };
    for (const SimDefectSite& s : sites) {
        if (s.x == 0 && s.y == 1)
            at(0, 1) = uint8_t((at(2, 1) + at(0, 3)) / 2);
        else if (s.x == w - 1 && s.y == h - 1)
            at(s.x, s.y) = uint8_t((at(s.x - 2, s.y) + at(s.x, s.y - 2)) / 2);
        else
            at(s.x, s.y) =
                uint8_t((at(s.x - 2, s.y) + at(s.x + 2, s.y) + at(s.x, s.y - 2) + at(s.x, s.y + 2)) >> 2);
    }
}

TEST(DefectsOnSimulatedCamera, PulledRawFramesHaveTheListedSitesCorrectedInEveryMode) {
    SimCamera cam;
    ASSERT_NO_FATAL_FAILURE(cam.add("RVA02"));
    ASSERT_GE(cam.model->preview, 2u);
    // Each mode its own sites: interior ones (one beyond 255 in both directions, read from the table as
    // 255 xHigh + xLow) and two on the frame's border.
    std::vector<SimModeDefects> modes(cam.model->defectnum);
    for (unsigned r = 0; r < cam.model->preview; ++r) {
        const unsigned w = cam.model->res[r].width, h = cam.model->res[r].height;
        modes[r] = {w,
                    h,
                    {{100 + 10 * r, 200},
                     {300 + r, 257},
                     {255, 510},
                     {w / 2, h / 2 + 2 * r},
                     {0, 1},
                     {w - 1, h - 1}}};
    }
    cam.firmware->setSensorDefects(modes, "SN2401011");
    ASSERT_NO_FATAL_FAILURE(cam.open());
    ASSERT_GE(Zecam_put_Option(cam.h, ZECAM_OPTION_Raw, 1), 0);
    for (unsigned r = 0; r < 2; ++r) {
        SCOPED_TRACE(r);
        ASSERT_EQ(Zecam_put_eSize(cam.h, r), ZECAM_S_OK);
        ASSERT_EQ(Zecam_StartPullModeWithCallback(cam.h, nullptr, nullptr), ZECAM_S_OK);
        const unsigned w = cam.model->res[r].width, h = cam.model->res[r].height;
        std::vector<uint8_t> frame(size_t(w) * h);
        for (int i = 0; i < 3; ++i) {
            OrbcamFrameInfoV4 info{};
            ASSERT_EQ(cam.waitRaw(frame, info), ZECAM_S_OK) << i;
            ASSERT_EQ(info.width, w);
            ASSERT_EQ(info.height, h);
            std::vector<uint8_t> expected = cam.firmware->expectedFrame(info.seq);
            ASSERT_EQ(expected.size(), frame.size());
            for (const SimDefectSite& s : modes[r].sites) ASSERT_EQ(expected[size_t(s.y) * w + s.x], 255);
            Correct(expected, w, h, modes[r].sites);
            for (const SimDefectSite& s : modes[r].sites)
                EXPECT_EQ(frame[size_t(s.y) * w + s.x], expected[size_t(s.y) * w + s.x])
                    << s.x << ", " << s.y;
            EXPECT_EQ(std::memcmp(frame.data(), expected.data(), frame.size()), 0);
        }
        ASSERT_EQ(Zecam_Stop(cam.h), ZECAM_S_OK);
    }
}

// A caller's table for ExtWriteDefect, every block from malloc as ExtFreeDefect expects.
DefectList* NewCallerList(const std::vector<std::vector<SimDefectSite>>& tables) {
    auto* list = static_cast<DefectList*>(std::calloc(tables.size() + 1, sizeof(DefectList)));
    list[0].slot = tables.size();
    for (size_t i = 0; i < tables.size(); ++i) {
        auto* t = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * (1 + 2 * tables[i].size())));
        t[0] = static_cast<uint32_t>(tables[i].size());
        for (size_t p = 0; p < tables[i].size(); ++p) {
            t[1 + 2 * p] = tables[i][p].x;
            t[2 + 2 * p] = tables[i][p].y;
        }
        list[1 + i].table = t;
    }
    return list;
}

std::vector<std::pair<uint32_t, uint32_t>> Sorted(const uint32_t* table) {
    std::vector<std::pair<uint32_t, uint32_t>> v;
    for (uint32_t p = 0; p < table[0]; ++p) v.push_back({table[1 + 2 * p], table[2 + 2 * p]});
    std::sort(v.begin(), v.end());
    return v;
}

// A table written through the public interface is stored in the camera, reads back equal after the
// reload, and from then on corrects exactly its sites in the frames: a hot pixel it leaves out stays.
TEST(DefectsOnSimulatedCamera, WrittenTableReadsBackEqualAndCorrectsItsSites) {
    SimCamera cam;
    ASSERT_NO_FATAL_FAILURE(cam.add("RVA02"));
    const unsigned w = cam.model->res[0].width, h = cam.model->res[0].height;
    const std::vector<SimDefectSite> hot = {{100, 200}, {300, 257}, {255, 510}, {w / 2, h / 2}, {0, 1}};
    std::vector<SimModeDefects> modes(cam.model->defectnum);
    modes[0] = {w, h, hot};
    for (unsigned r = 1; r < cam.model->defectnum; ++r) modes[r] = {1, 1, {}};
    cam.firmware->setSensorDefects(modes, "SN2401011");
    ASSERT_NO_FATAL_FAILURE(cam.open());

    // The new table leaves the centre site out, and lists one more site in table 1.
    std::vector<std::vector<SimDefectSite>> tables(cam.model->defectnum);
    tables[0] = {hot[0], hot[1], hot[2], hot[4]};
    tables[1] = {{4, 6}};
    DefectList* list = NewCallerList(tables);
    ASSERT_EQ(ExtWriteDefect(cam.h, list, 0), ZECAM_S_OK);
    ASSERT_EQ(DllResetDefect(cam.h), ZECAM_S_OK);
    DefectList* back = nullptr;
    ASSERT_EQ(ExtReadDefect(cam.h, &back), ZECAM_S_OK);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back[0].count, list[0].count);
    for (uint32_t i = 0; i < list[0].count; ++i)
        EXPECT_EQ(Sorted(back[1 + i].table), Sorted(list[1 + i].table)) << i;
    ExtFreeDefect(back);
    ExtFreeDefect(list);
    // The serial number stays in the record's trailer.
    char serial[32] = {};
    EXPECT_EQ(Zecam_get_SerialNumber(cam.h, serial), ZECAM_S_OK);
    EXPECT_STREQ(serial, "SN2401011");

    ASSERT_GE(Zecam_put_Option(cam.h, ZECAM_OPTION_Raw, 1), 0);
    ASSERT_EQ(Zecam_put_eSize(cam.h, 0), ZECAM_S_OK);
    ASSERT_EQ(Zecam_StartPullModeWithCallback(cam.h, nullptr, nullptr), ZECAM_S_OK);
    std::vector<uint8_t> frame(size_t(w) * h);
    OrbcamFrameInfoV4 info{};
    ASSERT_EQ(cam.waitRaw(frame, info), ZECAM_S_OK);
    std::vector<uint8_t> expected = cam.firmware->expectedFrame(info.seq);
    Correct(expected, w, h, tables[0]);
    EXPECT_EQ(frame[size_t(h / 2) * w + w / 2], 255); // left out: still hot
    EXPECT_EQ(std::memcmp(frame.data(), expected.data(), frame.size()), 0);
    ASSERT_EQ(Zecam_Stop(cam.h), ZECAM_S_OK);
}

} // namespace
} // namespace zecam::test
