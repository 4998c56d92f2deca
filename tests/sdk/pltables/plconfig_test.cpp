/*
 * Checks that two signed gains survive packing into one 32-bit word, and that the block keeps this
 * word at byte 40, one little-endian 16-bit half per gain.
 */
#include "pixel/plconfig.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zecam {
namespace {

TEST(PLConfigT, PacksRgbGainsIntoWbA) {
    int32_t packed = PLPackGainRG(200, -3);
    EXPECT_EQ(PLUnpackGainR(packed), 200);
    EXPECT_EQ(PLUnpackGainG(packed), -3);
    PLConfigT block;
    std::memset(&block, 0, sizeof block);
    block.wbA = PLPackGainRG(128, 128);
    uint8_t bytes[4];
    std::memcpy(bytes, reinterpret_cast<const uint8_t*>(&block) + 40, 4);
    EXPECT_EQ(bytes[0], 128);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[2], 128);
    EXPECT_EQ(bytes[3], 0);
}

} // namespace
} // namespace zecam
