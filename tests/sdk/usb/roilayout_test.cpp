// The layout of several regions in one frame: side by side (CalcRoiN) and as a grid (GridRoiN).
#include "usb/roilayout.h"

#include <gtest/gtest.h>

#include <vector>

namespace zecam {
namespace {

// Checks the geometry of multi-region readout using plain rectangles and no device. A single
// region is first tested against the frame, then several regions are packed into one output
// rectangle, either along both axes at once or as a grid of columns and rows. Rectangles have
// exclusive right and bottom edges, so this helper turns a position and size into edges by adding
// them: R(64, 200, 128, 100) ends at 192 and 300.
CamRect R(int x, int y, int w, int h) {
    return CamRect{x, y, x + w, y + h};
}

TEST(CheckRoiRegion, InsideTheFrameWithoutWrapping) {
    struct Case {
        unsigned x, y, w, h;
        // A region may touch the frame's edge: 1910 + 10 is exactly 1920 and passes, while 1912 +
        // 16 = 1928 does not.
        HRESULT result;
    } const cases[] = {
        {0, 0, 1920, 1080, ZECAM_S_OK},
        {1910, 1070, 10, 10, ZECAM_S_OK},
        {0, 0, 0, 10, ZECAM_E_INVALIDARG},
        {1912, 0, 16, 10, ZECAM_E_INVALIDARG},
        {0, 1072, 10, 16, ZECAM_E_INVALIDARG},
        {0xFFFFFF00u, 0, 256, 10, ZECAM_E_INVALIDARG}, // x + width wraps to 0
        {0, 0xFFFFFFF0u, 10, 32, ZECAM_E_INVALIDARG},  // y + height wraps to 16
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckRoiRegion("test", 0, c.x, c.y, c.w, c.h, 1920, 1080), c.result) << c.x << ", " << c.y;
}

TEST(CalcRoiN, RealRectangleOfTheRegions) {
    struct Case {
        const char* name;
        std::vector<CamRect> regions;
        uint16_t ax, ay, sx, sy;
        HRESULT result;
        // Gaps between regions vanish in the result. For the second case the widths 100 + 60 give
        // 160 and the heights 50 + 40 give 90, starting at the first region's corner. A range that
        // both regions share counts once: in the first case x stays 64 to 192 while the heights
        // add up to 200. A single region comes back unchanged, even though its left edge of 10 is
        // off the alignment of 8.
        CamRect real;
    } const cases[] = {
        {"shared x range, y ranges stacked",
         {R(64, 0, 128, 100), R(64, 200, 128, 100)},
         1,
         1,
         1,
         1,
         ZECAM_S_OK,
         CamRect{64, 0, 192, 200}},
        {"side by side in both",
         {R(0, 0, 100, 50), R(200, 100, 60, 40)},
         1,
         1,
         1,
         1,
         ZECAM_S_OK,
         CamRect{0, 0, 160, 90}},
        {"x ranges overlap", {R(0, 0, 100, 50), R(50, 100, 100, 50)}, 1, 1, 1, 1, ZECAM_E_INVALIDARG, {}},
        {"y ranges overlap", {R(0, 0, 100, 50), R(200, 40, 100, 50)}, 1, 1, 1, 1, ZECAM_E_INVALIDARG, {}},
        {"left off the x alignment", {R(4, 0, 64, 8), R(100, 16, 64, 8)}, 8, 1, 1, 1, ZECAM_E_INVALIDARG, {}},
        {"width off the x step", {R(0, 0, 60, 8), R(96, 16, 64, 8)}, 4, 1, 16, 1, ZECAM_E_INVALIDARG, {}},
        {"height off the y step", {R(0, 0, 64, 6), R(128, 16, 64, 8)}, 1, 2, 1, 4, ZECAM_E_INVALIDARG, {}},
        {"one region", {R(10, 20, 30, 40)}, 8, 8, 8, 8, ZECAM_S_OK, CamRect{10, 20, 40, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CamRect real{};
        EXPECT_EQ(CalcRoiN(real, c.regions.data(), unsigned(c.regions.size()), c.ax, c.ay, c.sx, c.sy),
                  c.result);
        if (c.result == ZECAM_S_OK) {
            EXPECT_EQ(real.left, c.real.left);
            EXPECT_EQ(real.top, c.real.top);
            EXPECT_EQ(real.right, c.real.right);
            EXPECT_EQ(real.bottom, c.real.bottom);
        }
    }
    CamRect untouched{1, 2, 3, 4};
    // No regions is a success that leaves the output as it was, and the null pointer is accepted
    // with a count of 0.
    EXPECT_EQ(CalcRoiN(untouched, nullptr, 0, 1, 1, 1, 1), ZECAM_S_OK);
    EXPECT_EQ(untouched.right, 3);
}

TEST(GridRoiN, ThreeColumnsTwoRowsAndMismatches) {
    std::vector<CamRect> grid;
    // Regions are listed row by row, so index r * 3 + c holds row r and column c. Index 4 is
    // therefore the middle of the second row and index 5 its last cell.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) grid.push_back(R(c * 200, r * 300, 100, 150));
    std::vector<CamRect> columns, rows;
    ASSERT_EQ(GridRoiN(grid.data(), 6, columns, rows), ZECAM_S_OK);
    ASSERT_EQ(columns.size(), 3u);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(columns[2].left, 400);
    EXPECT_EQ(columns[2].right, 500);
    EXPECT_EQ(rows[1].top, 300);
    EXPECT_EQ(rows[1].bottom, 450);

    std::vector<CamRect> rowMismatch = grid;
    rowMismatch[4].left += 8; // second row, middle column: not its column's x range
    // Both edges move by 8, which keeps the width at 100. The mismatch is in position alone, and
    // it is still refused.
    rowMismatch[4].right += 8;
    EXPECT_EQ(GridRoiN(rowMismatch.data(), 6, columns, rows), ZECAM_E_INVALIDARG);
    std::vector<CamRect> colMismatch = grid;
    colMismatch[5].bottom += 2; // shares the row's top, not its bottom
    EXPECT_EQ(GridRoiN(colMismatch.data(), 6, columns, rows), ZECAM_E_INVALIDARG);
    // Five regions leave the second row one cell short of the first row's three.
    EXPECT_EQ(GridRoiN(grid.data(), 5, columns, rows), ZECAM_E_INVALIDARG); // not whole rows
}

} // namespace
} // namespace zecam
